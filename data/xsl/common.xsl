<?xml version="1.0" encoding="UTF-8"?>
<!--
  Shared part of the zorbix style sheets. A sheet first builds a plain model of what it
  shows, then prints it as a list, a table or XML:

    item   kind, index: one device, test or request; holds fields and nested items
    field  name, label, order: one display directive's value; one v per value line,
           v with a label for a group of named values (characteristics)

  The display directives (DisplayDirective elements after the root start tag) decide
  which fields an item has, under which label and in which order.
-->
<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:exsl="http://exslt.org/common"
    xmlns:math="http://exslt.org/math"
    xmlns:set="http://exslt.org/sets"
    xmlns:str="http://exslt.org/strings"
    extension-element-prefixes="exsl"
    exclude-result-prefixes="math set str">

  <!-- 10 list, 11 table, 12 XML -->
  <xsl:param name="outfmt" select="10"/>
  <xsl:param name="deviceclass" select="''"/>
  <xsl:param name="device-index" select="''"/>
  <xsl:param name="test-index" select="''"/>

  <!-- The XML sheets import their text sheet and set this to true. -->
  <xsl:variable name="xml-output" select="false()"/>

  <xsl:variable name="directives" select="/*/DisplayDirective"/>
  <!-- The directives in the order of their fields, sorted once for every item. -->
  <xsl:variable name="ordered-model">
    <xsl:for-each select="$directives">
      <xsl:sort select="@order" data-type="number"/>
      <xsl:copy-of select="."/>
    </xsl:for-each>
  </xsl:variable>
  <xsl:variable name="ordered-directives" select="exsl:node-set($ordered-model)/*"/>
  <!-- The reports with a result, by request: looked up once per request, not searched. -->
  <xsl:key name="results" match="/*/report[testResult]" use="requestKey"/>
  <!-- text (one character) count times: cut from a ready run of it, built only for counts
       beyond that run. -->
  <xsl:variable name="blanks" select="'                                                                                                                                '"/>
  <xsl:variable name="dashes" select="'--------------------------------------------------------------------------------------------------------------------------------'"/>
  <xsl:template name="repeat">
    <xsl:param name="text"/>
    <xsl:param name="count"/>
    <xsl:choose>
      <xsl:when test="not($count >= 1)"/>
      <xsl:when test="$count &lt;= 128 and $text = ' '">
        <xsl:value-of select="substring($blanks, 1, floor($count))"/>
      </xsl:when>
      <xsl:when test="$count &lt;= 128 and $text = '-'">
        <xsl:value-of select="substring($dashes, 1, floor($count))"/>
      </xsl:when>
      <xsl:otherwise>
        <xsl:variable name="half" select="floor($count div 2)"/>
        <xsl:variable name="part">
          <xsl:call-template name="repeat">
            <xsl:with-param name="text" select="$text"/>
            <xsl:with-param name="count" select="$half"/>
          </xsl:call-template>
        </xsl:variable>
        <xsl:value-of select="concat($part, $part)"/>
        <xsl:if test="$count - 2 * $half = 1"><xsl:value-of select="$text"/></xsl:if>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- count blanks. -->
  <xsl:template name="blanks">
    <xsl:param name="count"/>
    <xsl:choose>
      <xsl:when test="$count &lt;= 128">
        <xsl:value-of select="substring($blanks, 1, $count)"/>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="repeat">
          <xsl:with-param name="text" select="' '"/>
          <xsl:with-param name="count" select="$count"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The directives as one text, "elemname|parentNode;" for each in field order. A sheet
       renders the fields it ships with straight from the document when every item has
       exactly one element of each of them; any other set or document (a changed
       configuration, a field given twice or only as an attribute) goes through the item
       model, which gives the same answer more slowly. -->
  <xsl:variable name="signature-text">
    <xsl:for-each select="$ordered-directives">
      <xsl:value-of select="concat(@elemname, '|', @parentNode, ';')"/>
    </xsl:for-each>
  </xsl:variable>
  <xsl:variable name="signature" select="string($signature-text)"/>

  <!-- Blanks enough to pad any label. -->
  <xsl:variable name="label-blanks-text">
    <xsl:for-each select="$directives">
      <xsl:sort select="string-length(@dispname)" data-type="number" order="descending"/>
      <xsl:if test="position() = 1">
        <xsl:call-template name="blanks">
          <xsl:with-param name="count" select="string-length(@dispname)"/>
        </xsl:call-template>
      </xsl:if>
    </xsl:for-each>
  </xsl:variable>
  <xsl:variable name="label-blanks" select="string($label-blanks-text)"/>

  <!-- text as the serializer writes it in an attribute value. -->
  <xsl:template name="attribute-text">
    <xsl:param name="text"/>
    <xsl:value-of select="str:replace(str:replace(str:replace(str:replace(str:replace(str:replace(str:replace(
                          $text, '&amp;', '&amp;amp;'), '&lt;', '&amp;lt;'), '&gt;', '&amp;gt;'), '&quot;', '&amp;quot;'),
                          '&#10;', '&amp;#10;'), '&#13;', '&amp;#13;'), '&#9;', '&amp;#9;')"/>
  </xsl:template>

  <!-- The length of the longest of nodes' normalized texts, 0 when there is none: measured
       once per distinct text, as names and descriptions repeat from device to device. -->
  <xsl:template name="longest">
    <xsl:param name="nodes"/>
    <xsl:variable name="text">
      <xsl:for-each select="set:distinct($nodes)">
        <xsl:sort select="string-length(normalize-space(.))" data-type="number" order="descending"/>
        <xsl:if test="position() = 1"><xsl:value-of select="string-length(normalize-space(.))"/></xsl:if>
      </xsl:for-each>
    </xsl:variable>
    <xsl:value-of select="number(concat('0', $text))"/>
  </xsl:template>

  <!-- A table row of cells (c elements: text, the width to pad to, whether shown), in
       order: shown cells padded, the line without the blanks at its end. For the rows
       that a sheet cannot write as one text. -->
  <xsl:template name="direct-row">
    <xsl:param name="cells"/>
    <xsl:call-template name="table-line">
      <xsl:with-param name="text">
        <xsl:for-each select="exsl:node-set($cells)/c[@shown = 'true']">
          <xsl:value-of select="."/>
          <xsl:call-template name="blanks">
            <xsl:with-param name="count" select="@width - string-length(.)"/>
          </xsl:call-template>
        </xsl:for-each>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>

  <!-- True when the index list is empty or names position. -->
  <xsl:template name="selected">
    <xsl:param name="list"/>
    <xsl:param name="position"/>
    <xsl:if test="string($list) = '' or contains(concat(',', $list, ','), concat(',', $position, ','))">1</xsl:if>
  </xsl:template>

  <!-- The fields of one item: every directive whose parent node is the name of one of
       nodes, in directive order, each filled from that node. -->
  <xsl:template name="fields">
    <xsl:param name="nodes"/>
    <xsl:param name="index" select="''"/>
    <!-- A sheet whose items are of one kind passes the directives of that kind only. -->
    <xsl:param name="of" select="$ordered-directives"/>
    <xsl:for-each select="$of">
      <xsl:variable name="directive" select="."/>
      <xsl:variable name="parent" select="string(@parentNode)"/>
      <xsl:variable name="node" select="$nodes[name() = $parent][1]"/>
      <xsl:if test="$node">
        <field name="{translate(@elemname, '@', '')}" label="{@dispname}" order="{@order}">
          <xsl:choose>
            <xsl:when test="not(starts-with(@elemname, '@'))">
              <xsl:variable name="name" select="string(@elemname)"/>
              <xsl:variable name="elements" select="$node/*[name() = $name]"/>
              <xsl:choose>
                <xsl:when test="$elements">
                  <xsl:for-each select="$elements">
                    <v><xsl:value-of select="normalize-space(.)"/></v>
                  </xsl:for-each>
                </xsl:when>
                <xsl:when test="$node/@*[name() = $name]">
                  <v><xsl:value-of select="normalize-space($node/@*[name() = $name])"/></v>
                </xsl:when>
              </xsl:choose>
            </xsl:when>
            <xsl:when test="starts-with(@elemname, '@index')">
              <v><xsl:value-of select="$index"/></v>
            </xsl:when>
            <xsl:when test="@elemname = '@characteristics'">
              <xsl:for-each select="$node/*[starts-with(name(), 'Dev_Char_N_')]">
                <xsl:sort select="@order" data-type="number"/>
                <xsl:variable name="value" select="concat('Dev_Char_V_', substring-after(name(), 'Dev_Char_N_'))"/>
                <!-- Their texts as if blank text nodes were stripped: the sheets over the
                     large documents do not strip them, which would cost a walk over all. -->
                <v label="{str:concat(.//text()[normalize-space(.) != ''])}">
                  <xsl:value-of select="str:concat($node/*[name() = $value][1]//text()[normalize-space(.) != ''])"/>
                </v>
              </xsl:for-each>
            </xsl:when>
            <!-- These read the document itself, from the node, not from the directive. -->
            <xsl:when test="@elemname = '@passes'">
              <xsl:for-each select="$node">
                <xsl:for-each select="key('results', @ctrlid)/passCount">
                  <xsl:sort select="." data-type="number" order="descending"/>
                  <xsl:if test="position() = 1"><v><xsl:value-of select="."/></v></xsl:if>
                </xsl:for-each>
              </xsl:for-each>
            </xsl:when>
            <xsl:when test="@elemname = '@overall'">
              <xsl:for-each select="$node">
                <v><xsl:call-template name="overall"/></v>
              </xsl:for-each>
            </xsl:when>
            <xsl:when test="$node/*[name() = $directive/@elemname]">
              <xsl:for-each select="$node/*[name() = $directive/@elemname]">
                <v><xsl:value-of select="normalize-space(.)"/></v>
              </xsl:for-each>
            </xsl:when>
            <xsl:when test="$node/@*[name() = $directive/@elemname]">
              <v><xsl:value-of select="normalize-space($node/@*[name() = $directive/@elemname])"/></v>
            </xsl:when>
          </xsl:choose>
        </field>
      </xsl:if>
    </xsl:for-each>
  </xsl:template>

  <!-- True when every directive of of is a plain element (or attribute) or an index: then
       plain-list can print the list from the document itself, without a model. -->
  <xsl:template name="plain">
    <xsl:param name="of"/>
    <xsl:if test="not($xml-output) and $outfmt != 11 and $outfmt != 12 and
                  not($of[starts-with(@elemname, '@') and not(starts-with(@elemname, '@index'))])">1</xsl:if>
  </xsl:template>

  <!-- The list that render prints from the model of items, printed straight from the
       document: items are the nodes of one level (all of their kind under their parent
       when all is true, so that the index is their position), of the directives of that
       level, inner those of the nodes nested under each item, selected by test-index. -->
  <xsl:template name="plain-list">
    <xsl:param name="items"/>
    <xsl:param name="all" select="true()"/>
    <xsl:param name="of"/>
    <xsl:param name="inner" select="/.."/>
    <xsl:param name="inner-name" select="'test'"/>
    <xsl:param name="indent" select="''"/>
    <xsl:if test="$items">
      <!-- The widest label among the directives that some item fills. -->
      <xsl:variable name="width-text">
        <xsl:for-each select="$of">
          <xsl:sort select="string-length(@dispname)" data-type="number" order="descending"/>
          <xsl:variable name="name" select="string(@elemname)"/>
          <xsl:if test="starts-with($name, '@index') or
                        $items[*[name() = $name][normalize-space(.) != ''] or
                               (not(*[name() = $name]) and @*[name() = $name][normalize-space(.) != ''])]">
            <w><xsl:value-of select="string-length(@dispname)"/></w>
          </xsl:if>
        </xsl:for-each>
      </xsl:variable>
      <xsl:variable name="w" select="number(exsl:node-set($width-text)/w[1])"/>
      <xsl:for-each select="$items">
        <xsl:variable name="node" select="."/>
        <xsl:variable name="index">
          <xsl:choose>
            <xsl:when test="$all"><xsl:value-of select="position()"/></xsl:when>
            <xsl:otherwise>
              <xsl:value-of select="count(preceding-sibling::*[name() = name(current())]) + 1"/>
            </xsl:otherwise>
          </xsl:choose>
        </xsl:variable>
        <xsl:if test="position() > 1 or string($indent) != ''">
          <xsl:text>&#10;</xsl:text>
        </xsl:if>
        <xsl:for-each select="$of">
          <xsl:variable name="name" select="string(@elemname)"/>
          <xsl:variable name="label" select="string(@dispname)"/>
          <xsl:variable name="pad" select="$w - string-length($label)"/>
          <xsl:choose>
            <xsl:when test="starts-with($name, '@index') and $pad &lt;= 128">
              <l><xsl:value-of select="concat($indent, $label, substring($blanks, 1, $pad), ' : ', $index, '&#10;')"/></l>
            </xsl:when>
            <xsl:when test="starts-with($name, '@index')">
              <xsl:call-template name="list-line">
                <xsl:with-param name="indent" select="$indent"/>
                <xsl:with-param name="label" select="$label"/>
                <xsl:with-param name="width" select="$w"/>
                <xsl:with-param name="value" select="$index"/>
              </xsl:call-template>
            </xsl:when>
            <xsl:otherwise>
              <xsl:variable name="elements" select="$node/*[name() = $name]"/>
              <xsl:for-each select="$elements[normalize-space(.) != ''] |
                                    $node/@*[not($elements)][name() = $name][normalize-space(.) != '']">
                <xsl:variable name="value" select="normalize-space(.)"/>
                <xsl:choose>
                  <xsl:when test="position() = 1 and $pad &lt;= 128">
                    <l><xsl:value-of select="concat($indent, $label, substring($blanks, 1, $pad), ' : ', $value, '&#10;')"/></l>
                  </xsl:when>
                  <xsl:when test="position() > 1 and $w + 3 &lt;= 128">
                    <l><xsl:value-of select="concat($indent, substring($blanks, 1, $w + 3), $value, '&#10;')"/></l>
                  </xsl:when>
                  <xsl:otherwise>
                    <xsl:call-template name="list-line">
                      <xsl:with-param name="indent" select="$indent"/>
                      <xsl:with-param name="label" select="$label"/>
                      <xsl:with-param name="first" select="position() = 1"/>
                      <xsl:with-param name="width" select="$w"/>
                      <xsl:with-param name="value" select="$value"/>
                    </xsl:call-template>
                  </xsl:otherwise>
                </xsl:choose>
              </xsl:for-each>
            </xsl:otherwise>
          </xsl:choose>
        </xsl:for-each>
        <xsl:if test="$inner">
          <xsl:call-template name="plain-list">
            <xsl:with-param name="items"
                select="*[name() = $inner-name][string($test-index) = '' or
                          contains(concat(',', $test-index, ','), concat(',', position(), ','))]"/>
            <xsl:with-param name="all" select="string($test-index) = ''"/>
            <xsl:with-param name="of" select="$inner"/>
            <xsl:with-param name="indent" select="concat($indent, '    ')"/>
          </xsl:call-template>
        </xsl:if>
      </xsl:for-each>
    </xsl:if>
  </xsl:template>

  <!-- The verdict of the run: the worst result of all requests, as the exit status has it. -->
  <xsl:template name="overall">
    <xsl:variable name="results" select="/*/consolidatedReport/modReport/testResult"/>
    <xsl:choose>
      <xsl:when test="$results[. = 'failed']">failed</xsl:when>
      <xsl:when test="$results[. = 'warning']">warning</xsl:when>
      <xsl:when test="$results[. = 'unknown']">unknown</xsl:when>
      <xsl:otherwise>passed</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Output of a model: list, table or XML. -->
  <xsl:template name="render">
    <xsl:param name="model"/>
    <xsl:param name="root" select="'items'"/>
    <xsl:variable name="m" select="exsl:node-set($model)"/>
    <xsl:choose>
      <xsl:when test="$xml-output or $outfmt = 12">
        <xsl:element name="{$root}">
          <xsl:if test="string($deviceclass) != ''">
            <xsl:attribute name="deviceclass"><xsl:value-of select="$deviceclass"/></xsl:attribute>
          </xsl:if>
          <xsl:apply-templates select="$m/*" mode="xml"/>
        </xsl:element>
      </xsl:when>
      <xsl:when test="$outfmt = 11">
        <xsl:call-template name="table">
          <xsl:with-param name="items" select="$m/item"/>
        </xsl:call-template>
        <xsl:call-template name="list-fields">
          <xsl:with-param name="fields" select="$m/field"/>
          <xsl:with-param name="lead" select="'&#10;'"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="list">
          <xsl:with-param name="items" select="$m/item"/>
        </xsl:call-template>
        <xsl:call-template name="list-fields">
          <xsl:with-param name="fields" select="$m/field"/>
          <xsl:with-param name="lead" select="'&#10;'"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- List: one block per item, "label : value" aligned on the colon, a blank line
       between blocks; nested items follow their parent's fields, indented. -->
  <xsl:template name="list">
    <xsl:param name="items"/>
    <xsl:param name="indent" select="''"/>
    <xsl:if test="$items">
    <!-- One alignment for the blocks of one level, as a number once rather than a text
         read again for every line. -->
    <xsl:variable name="width-text">
      <xsl:call-template name="label-width">
        <xsl:with-param name="fields" select="$items/field"/>
      </xsl:call-template>
    </xsl:variable>
    <xsl:variable name="width" select="number($width-text)"/>
    <xsl:for-each select="$items">
      <xsl:if test="position() > 1 or string($indent) != ''">
        <xsl:text>&#10;</xsl:text>
      </xsl:if>
      <xsl:call-template name="list-fields">
        <xsl:with-param name="fields" select="field"/>
        <xsl:with-param name="indent" select="$indent"/>
        <xsl:with-param name="width" select="$width"/>
      </xsl:call-template>
      <xsl:call-template name="list">
        <xsl:with-param name="items" select="item"/>
        <xsl:with-param name="indent" select="concat($indent, '    ')"/>
      </xsl:call-template>
    </xsl:for-each>
    </xsl:if>
  </xsl:template>

  <!-- The lines of fields; empty fields are left out. -->
  <xsl:template name="list-fields">
    <xsl:param name="fields"/>
    <xsl:param name="indent" select="''"/>
    <xsl:param name="lead" select="''"/>
    <xsl:param name="width">
      <xsl:call-template name="label-width">
        <xsl:with-param name="fields" select="$fields"/>
      </xsl:call-template>
    </xsl:param>
    <xsl:variable name="shown" select="$fields[v[string(.) != '']]"/>
    <xsl:variable name="w" select="number($width)"/>
    <xsl:if test="$shown">
      <xsl:value-of select="$lead"/>
    </xsl:if>
    <xsl:for-each select="$shown">
      <xsl:choose>
        <xsl:when test="v/@label">
          <xsl:for-each select="v[string(.) != '']">
            <xsl:call-template name="list-line">
              <xsl:with-param name="indent" select="$indent"/>
              <xsl:with-param name="label" select="@label"/>
              <xsl:with-param name="width" select="$w"/>
              <xsl:with-param name="value" select="."/>
            </xsl:call-template>
          </xsl:for-each>
        </xsl:when>
        <xsl:otherwise>
          <xsl:variable name="label" select="@label"/>
          <xsl:variable name="pad" select="$w - string-length($label)"/>
          <xsl:for-each select="v[string(.) != '']">
            <!-- The usual line as one text; list-line for the rest. -->
            <xsl:choose>
              <xsl:when test="position() = 1 and $pad &lt;= 128">
                <l><xsl:value-of select="concat($indent, $label, substring($blanks, 1, $pad), ' : ', ., '&#10;')"/></l>
              </xsl:when>
              <xsl:when test="position() > 1 and $w + 3 &lt;= 128">
                <l><xsl:value-of select="concat($indent, substring($blanks, 1, $w + 3), ., '&#10;')"/></l>
              </xsl:when>
              <xsl:otherwise>
                <xsl:call-template name="list-line">
                  <xsl:with-param name="indent" select="$indent"/>
                  <xsl:with-param name="label" select="$label"/>
                  <xsl:with-param name="first" select="position() = 1"/>
                  <xsl:with-param name="width" select="$w"/>
                  <xsl:with-param name="value" select="."/>
                </xsl:call-template>
              </xsl:otherwise>
            </xsl:choose>
          </xsl:for-each>
        </xsl:otherwise>
      </xsl:choose>
    </xsl:for-each>
  </xsl:template>

  <!-- The widest label of the fields that have a value: of a field without named values,
       its own label; of a named value, the value's label. Two passes rather than one over
       their union, whose merge would cost the square of their number. -->
  <xsl:template name="label-width">
    <xsl:param name="fields"/>
    <xsl:variable name="own">
      <xsl:for-each select="$fields[not(v/@label)][v[string(.) != '']]/@label">
        <xsl:sort select="string-length(.)" data-type="number" order="descending"/>
        <xsl:if test="position() = 1"><xsl:value-of select="string-length(.)"/></xsl:if>
      </xsl:for-each>
    </xsl:variable>
    <xsl:variable name="named">
      <xsl:for-each select="$fields/v[string(.) != '']/@label">
        <xsl:sort select="string-length(.)" data-type="number" order="descending"/>
        <xsl:if test="position() = 1"><xsl:value-of select="string-length(.)"/></xsl:if>
      </xsl:for-each>
    </xsl:variable>
    <xsl:choose>
      <xsl:when test="string($own) = ''"><xsl:value-of select="$named"/></xsl:when>
      <xsl:when test="string($named) = '' or number($own) >= number($named)">
        <xsl:value-of select="$own"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$named"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- One list line; a continuation line (first false) has no label and no colon. -->
  <xsl:template name="list-line">
    <xsl:param name="indent"/>
    <xsl:param name="label"/>
    <xsl:param name="first" select="true()"/>
    <xsl:param name="width"/>
    <xsl:param name="value"/>
    <!-- Each line is an element of its own: text added to one long text node would be
         measured again at every addition. -->
    <l>
      <xsl:value-of select="$indent"/>
      <xsl:choose>
        <xsl:when test="$first and $width - string-length($label) &lt;= 128">
          <xsl:value-of select="concat($label, substring($blanks, 1, $width - string-length($label)), ' : ')"/>
        </xsl:when>
        <xsl:when test="$first">
          <xsl:value-of select="$label"/>
          <xsl:call-template name="repeat">
            <xsl:with-param name="text" select="' '"/>
            <xsl:with-param name="count" select="$width - string-length($label)"/>
          </xsl:call-template>
          <xsl:text> : </xsl:text>
        </xsl:when>
        <xsl:otherwise>
          <xsl:call-template name="repeat">
            <xsl:with-param name="text" select="' '"/>
            <xsl:with-param name="count" select="$width + 3"/>
          </xsl:call-template>
        </xsl:otherwise>
      </xsl:choose>
      <xsl:value-of select="$value"/>
      <xsl:text>&#10;</xsl:text>
    </l>
  </xsl:template>

  <!-- Table: a header row, a rule, one row per item (an item with nested items gives a
       row per nested item, its own cells on the first of them only). Columns are as wide
       as their widest cell and two blanks apart. -->
  <xsl:template name="table">
    <xsl:param name="items"/>
    <xsl:variable name="rows-model">
      <xsl:for-each select="$items">
        <xsl:choose>
          <xsl:when test="item">
            <xsl:variable name="parent" select="field"/>
            <xsl:for-each select="item">
              <row>
                <xsl:if test="position() = 1">
                  <xsl:apply-templates select="$parent" mode="cell"/>
                </xsl:if>
                <xsl:apply-templates select="field" mode="cell"/>
              </row>
            </xsl:for-each>
          </xsl:when>
          <xsl:otherwise>
            <row>
              <xsl:apply-templates select="field" mode="cell"/>
            </row>
          </xsl:otherwise>
        </xsl:choose>
      </xsl:for-each>
    </xsl:variable>
    <xsl:variable name="rows" select="exsl:node-set($rows-model)/row"/>
    <xsl:variable name="columns-model">
      <xsl:for-each select="$directives[@parentNode != name(/*)]">
        <xsl:sort select="@order" data-type="number"/>
        <xsl:variable name="order" select="string(@order)"/>
        <!-- A column that no row fills is left out. -->
        <xsl:if test="not($rows) or $rows/cell[@order = $order and string(.) != '']">
        <!-- The widest cell, from the widths the cells carry: one pass, no sort. -->
        <xsl:variable name="widest" select="math:max($rows/cell[@order = $order]/@width)"/>
        <column order="{$order}" label="{@dispname}">
          <xsl:attribute name="width">
            <xsl:choose>
              <xsl:when test="$widest > string-length(@dispname)">
                <xsl:value-of select="$widest"/>
              </xsl:when>
              <xsl:otherwise><xsl:value-of select="string-length(@dispname)"/></xsl:otherwise>
            </xsl:choose>
          </xsl:attribute>
        </column>
        </xsl:if>
      </xsl:for-each>
    </xsl:variable>
    <xsl:variable name="columns" select="exsl:node-set($columns-model)/column"/>
    <xsl:call-template name="table-line">
      <xsl:with-param name="text">
        <!-- Nothing after the last column: the line would lose it again. -->
        <xsl:for-each select="$columns">
          <xsl:value-of select="@label"/>
          <xsl:if test="position() != last()">
            <xsl:call-template name="blanks">
              <xsl:with-param name="count" select="@width - string-length(@label) + 2"/>
            </xsl:call-template>
          </xsl:if>
        </xsl:for-each>
      </xsl:with-param>
    </xsl:call-template>
    <xsl:call-template name="table-line">
      <xsl:with-param name="text">
        <xsl:for-each select="$columns">
          <xsl:call-template name="repeat">
            <xsl:with-param name="text" select="'-'"/>
            <xsl:with-param name="count" select="@width"/>
          </xsl:call-template>
          <xsl:if test="position() != last()"><xsl:text>  </xsl:text></xsl:if>
        </xsl:for-each>
      </xsl:with-param>
    </xsl:call-template>
    <xsl:for-each select="$rows">
      <xsl:variable name="row" select="."/>
      <xsl:call-template name="table-line">
        <xsl:with-param name="text">
          <xsl:for-each select="$columns">
            <xsl:variable name="cell" select="string($row/cell[@order = current()/@order])"/>
            <xsl:variable name="pad" select="@width - string-length($cell) + 2"/>
            <xsl:choose>
              <xsl:when test="position() = last()">
                <xsl:value-of select="$cell"/>
              </xsl:when>
              <xsl:when test="$pad &lt;= 128">
                <xsl:value-of select="concat($cell, substring($blanks, 1, $pad))"/>
              </xsl:when>
              <xsl:otherwise>
                <xsl:value-of select="$cell"/>
                <xsl:call-template name="repeat">
                  <xsl:with-param name="text" select="' '"/>
                  <xsl:with-param name="count" select="$pad"/>
                </xsl:call-template>
              </xsl:otherwise>
            </xsl:choose>
          </xsl:for-each>
        </xsl:with-param>
      </xsl:call-template>
    </xsl:for-each>
  </xsl:template>

  <!-- A cell: the values of a field on one line. -->
  <xsl:template match="field" mode="cell">
    <xsl:variable name="values" select="v[string(.) != '']"/>
    <xsl:choose>
      <xsl:when test="not($values[2]) and not($values/@label)">
        <cell order="{@order}" width="{string-length($values)}"><xsl:value-of select="$values"/></cell>
      </xsl:when>
      <xsl:otherwise>
        <xsl:variable name="text">
          <xsl:for-each select="$values">
            <xsl:if test="position() > 1">; </xsl:if>
            <xsl:if test="@label">
              <xsl:value-of select="@label"/>
              <xsl:text>: </xsl:text>
            </xsl:if>
            <xsl:value-of select="."/>
          </xsl:for-each>
        </xsl:variable>
        <cell order="{@order}" width="{string-length($text)}"><xsl:value-of select="$text"/></cell>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A table line without its trailing blanks. -->
  <xsl:template name="table-line">
    <xsl:param name="text"/>
    <l>
      <xsl:call-template name="rtrim">
        <xsl:with-param name="text" select="string($text)"/>
      </xsl:call-template>
      <xsl:text>&#10;</xsl:text>
    </l>
  </xsl:template>

  <!-- text without the blanks at its end: the run of them is found by halving, not by
       taking one blank off at a time. -->
  <xsl:template name="rtrim">
    <xsl:param name="text"/>
    <xsl:variable name="length" select="string-length($text)"/>
    <xsl:choose>
      <xsl:when test="substring($text, $length) != ' '"><xsl:value-of select="$text"/></xsl:when>
      <xsl:otherwise>
        <xsl:variable name="most">
          <xsl:choose>
            <xsl:when test="$length > 128">128</xsl:when>
            <xsl:otherwise><xsl:value-of select="$length"/></xsl:otherwise>
          </xsl:choose>
        </xsl:variable>
        <xsl:variable name="run">
          <xsl:call-template name="blank-run">
            <xsl:with-param name="text" select="$text"/>
            <xsl:with-param name="length" select="$length"/>
            <xsl:with-param name="low" select="1"/>
            <xsl:with-param name="high" select="number($most)"/>
          </xsl:call-template>
        </xsl:variable>
        <xsl:choose>
          <xsl:when test="$run = 128 and $length > 128">
            <xsl:call-template name="rtrim">
              <xsl:with-param name="text" select="substring($text, 1, $length - 128)"/>
            </xsl:call-template>
          </xsl:when>
          <xsl:otherwise><xsl:value-of select="substring($text, 1, $length - $run)"/></xsl:otherwise>
        </xsl:choose>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The length of the run of blanks that ends text: at least low, at most high. -->
  <xsl:template name="blank-run">
    <xsl:param name="text"/>
    <xsl:param name="length"/>
    <xsl:param name="low"/>
    <xsl:param name="high"/>
    <xsl:choose>
      <xsl:when test="$low >= $high"><xsl:value-of select="$low"/></xsl:when>
      <xsl:otherwise>
        <xsl:variable name="middle" select="ceiling(($low + $high) div 2)"/>
        <xsl:choose>
          <xsl:when test="substring($text, $length - $middle + 1) = substring($blanks, 1, $middle)">
            <xsl:call-template name="blank-run">
              <xsl:with-param name="text" select="$text"/>
              <xsl:with-param name="length" select="$length"/>
              <xsl:with-param name="low" select="$middle"/>
              <xsl:with-param name="high" select="$high"/>
            </xsl:call-template>
          </xsl:when>
          <xsl:otherwise>
            <xsl:call-template name="blank-run">
              <xsl:with-param name="text" select="$text"/>
              <xsl:with-param name="length" select="$length"/>
              <xsl:with-param name="low" select="$low"/>
              <xsl:with-param name="high" select="$middle - 1"/>
            </xsl:call-template>
          </xsl:otherwise>
        </xsl:choose>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- XML: an element per item and per field, named after the directive's element. -->
  <xsl:template match="item" mode="xml">
    <xsl:element name="{@kind}">
      <xsl:apply-templates select="*" mode="xml"/>
    </xsl:element>
  </xsl:template>

  <!-- A field of several values (messages) is repeated once per value; a group of named
       values (characteristics) holds one value element per name. -->
  <xsl:template match="field" mode="xml">
    <xsl:variable name="field" select="."/>
    <xsl:choose>
      <xsl:when test="v/@label">
        <xsl:element name="{@name}">
          <xsl:attribute name="label"><xsl:value-of select="@label"/></xsl:attribute>
          <xsl:for-each select="v">
            <value name="{@label}"><xsl:value-of select="."/></value>
          </xsl:for-each>
        </xsl:element>
      </xsl:when>
      <xsl:when test="count(v) > 1">
        <xsl:for-each select="v">
          <xsl:element name="{$field/@name}">
            <xsl:attribute name="label"><xsl:value-of select="$field/@label"/></xsl:attribute>
            <xsl:value-of select="."/>
          </xsl:element>
        </xsl:for-each>
      </xsl:when>
      <xsl:otherwise>
        <xsl:element name="{@name}">
          <xsl:attribute name="label"><xsl:value-of select="@label"/></xsl:attribute>
          <xsl:value-of select="v"/>
        </xsl:element>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

</xsl:stylesheet>
