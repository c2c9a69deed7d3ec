<?xml version="1.0" encoding="UTF-8"?>
<!-- The tests of a class under the index that test-index gives them when a run selects
     them (the position under each device): a test stands once for every index it has,
     in the order of the indexes and then of the devices. A list or a table. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:dyn="http://exslt.org/dynamic"
    xmlns:exsl="http://exslt.org/common"
    xmlns:math="http://exslt.org/math"
    xmlns:set="http://exslt.org/sets"
    exclude-result-prefixes="dyn exsl math set">
  <xsl:include href="common.xsl"/>
  <xsl:output method="text" encoding="UTF-8"/>

  <xsl:variable name="test-directives" select="$ordered-directives[@parentNode = 'test']"/>

  <!-- The shipped fields are rendered straight from the document when no shown test has a
       field twice or any attribute; a first pass over the indexes finds that out and the
       widths of the fields' texts. -->
  <xsl:variable name="direct"
      select="$signature = concat('@index-test|test;testName|test;testDescription|test;',
                                  'testCapabilities|test;testAlertString|test;')"/>
  <xsl:variable name="survey-model">
    <xsl:if test="$direct">
      <level simple="1" w1="0" w2="0" w3="0" w4="0" w5="0" items="0"/>
      <xsl:call-template name="tests-at">
        <xsl:with-param name="phase" select="'survey'"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:variable>
  <xsl:variable name="levels" select="exsl:node-set($survey-model)/level"/>
  <xsl:variable name="plain" select="$direct and not($levels[@simple = 0])"/>
  <xsl:variable name="any-item" select="boolean($levels[@items = 1])"/>
  <!-- The longest text of each field (0 when no shown test has one), the labels. -->
  <xsl:variable name="c1" select="math:max($levels/@w1)"/>
  <xsl:variable name="c2" select="math:max($levels/@w2)"/>
  <xsl:variable name="c3" select="math:max($levels/@w3)"/>
  <xsl:variable name="c4" select="math:max($levels/@w4)"/>
  <xsl:variable name="c5" select="math:max($levels/@w5)"/>
  <xsl:variable name="l1" select="string($test-directives[1]/@dispname)"/>
  <xsl:variable name="l2" select="string($test-directives[2]/@dispname)"/>
  <xsl:variable name="l3" select="string($test-directives[3]/@dispname)"/>
  <xsl:variable name="l4" select="string($test-directives[4]/@dispname)"/>
  <xsl:variable name="l5" select="string($test-directives[5]/@dispname)"/>
  <xsl:variable name="n1" select="string-length($l1)"/>
  <xsl:variable name="n2" select="string-length($l2)"/>
  <xsl:variable name="n3" select="string-length($l3)"/>
  <xsl:variable name="n4" select="string-length($l4)"/>
  <xsl:variable name="n5" select="string-length($l5)"/>

  <xsl:template match="/">
    <xsl:choose>
      <xsl:when test="$plain and ($xml-output or $outfmt = 12)">
        <tests>
          <xsl:if test="string($deviceclass) != ''">
            <xsl:attribute name="deviceclass"><xsl:value-of select="$deviceclass"/></xsl:attribute>
          </xsl:if>
          <xsl:call-template name="tests-at">
            <xsl:with-param name="phase" select="'xml'"/>
          </xsl:call-template>
        </tests>
      </xsl:when>
      <xsl:when test="$plain and $outfmt = 11">
        <xsl:call-template name="direct-table"/>
      </xsl:when>
      <xsl:when test="$plain">
        <xsl:call-template name="tests-at">
          <xsl:with-param name="phase" select="'list'"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="render">
          <xsl:with-param name="root" select="'tests'"/>
          <xsl:with-param name="model">
            <xsl:call-template name="tests-at"/>
          </xsl:with-param>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The tests at index and after, one index at a time until no device has a test there:
       at each index the first test of each key, by a distinct set rather than by a lookup
       per test that costs the size of its group. Tests without a key form one group, and
       so do keys of blanks alone, as if blank text had been stripped (which this sheet
       does not do: a walk over the whole document). The tests at an index are taken by
       that index as a number in the path, which the path engine counts to directly, rather
       than by a position test per test. phase says what is made of them (see items-at);
       started, whether a test came before. -->
  <xsl:template name="tests-at">
    <xsl:param name="index" select="1"/>
    <xsl:param name="phase" select="'model'"/>
    <xsl:param name="started" select="false()"/>
    <xsl:variable name="at" select="dyn:evaluate(concat('/tree/device/test[', $index, ']'))"/>
    <xsl:if test="$at">
      <xsl:variable name="selected">
        <xsl:call-template name="selected">
          <xsl:with-param name="list" select="$test-index"/>
          <xsl:with-param name="position" select="$index"/>
        </xsl:call-template>
      </xsl:variable>
      <xsl:if test="$selected = 1">
        <xsl:variable name="keys" select="$at/_Key[1]"/>
        <xsl:variable name="groups" select="set:distinct($keys)"/>
        <xsl:choose>
          <!-- Looked for only when there is one: a test per test otherwise. -->
          <xsl:when test="count($keys) != count($at)">
            <xsl:call-template name="items-at">
              <xsl:with-param name="items"
                  select="$groups[normalize-space(.) != '']/.. | $groups[normalize-space(.) = ''][1]/.. |
                          $at[not(_Key)][1]"/>
              <xsl:with-param name="index" select="$index"/>
              <xsl:with-param name="phase" select="$phase"/>
              <xsl:with-param name="started" select="$started"/>
            </xsl:call-template>
          </xsl:when>
          <xsl:otherwise>
            <xsl:call-template name="items-at">
              <xsl:with-param name="items"
                  select="$groups[normalize-space(.) != '']/.. | $groups[normalize-space(.) = ''][1]/.."/>
              <xsl:with-param name="index" select="$index"/>
              <xsl:with-param name="phase" select="$phase"/>
              <xsl:with-param name="started" select="$started"/>
            </xsl:call-template>
          </xsl:otherwise>
        </xsl:choose>
      </xsl:if>
      <!-- A selected index always has a test to show. -->
      <xsl:call-template name="tests-at">
        <xsl:with-param name="index" select="$index + 1"/>
        <xsl:with-param name="phase" select="$phase"/>
        <xsl:with-param name="started" select="$started or $selected = 1"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>

  <!-- What phase makes of the tests shown at index: "model", items of the model; "survey",
       a level element (whether they are simple, the longest text of each field); "list",
       "table" and "xml", their output. -->
  <xsl:template name="items-at">
    <xsl:param name="items"/>
    <xsl:param name="index"/>
    <xsl:param name="phase"/>
    <xsl:param name="started"/>
    <xsl:choose>
      <xsl:when test="$phase = 'model'">
        <xsl:for-each select="$items">
          <xsl:call-template name="test-item">
            <xsl:with-param name="index" select="$index"/>
          </xsl:call-template>
        </xsl:for-each>
      </xsl:when>
      <xsl:when test="$phase = 'survey'">
        <level items="1">
          <xsl:attribute name="simple">
            <xsl:value-of select="number(not($items[@* or testName[2] or testDescription[2] or
                                                    testCapabilities[2] or testAlertString[2]]))"/>
          </xsl:attribute>
          <xsl:attribute name="w1"><xsl:value-of select="string-length($index)"/></xsl:attribute>
          <xsl:attribute name="w2">
            <xsl:call-template name="longest"><xsl:with-param name="nodes" select="$items/testName"/></xsl:call-template>
          </xsl:attribute>
          <xsl:attribute name="w3">
            <xsl:call-template name="longest"><xsl:with-param name="nodes" select="$items/testDescription"/></xsl:call-template>
          </xsl:attribute>
          <xsl:attribute name="w4">
            <xsl:call-template name="longest"><xsl:with-param name="nodes" select="$items/testCapabilities"/></xsl:call-template>
          </xsl:attribute>
          <xsl:attribute name="w5">
            <xsl:call-template name="longest"><xsl:with-param name="nodes" select="$items/testAlertString"/></xsl:call-template>
          </xsl:attribute>
        </level>
      </xsl:when>
      <xsl:when test="$phase = 'list'">
        <xsl:variable name="head" select="concat($p1, $index, '&#10;')"/>
        <xsl:for-each select="$items">
          <xsl:if test="$started or position() > 1">
            <xsl:text>&#10;</xsl:text>
          </xsl:if>
          <xsl:value-of select="$head"/>
          <xsl:if test="normalize-space(testName) != ''">
            <xsl:value-of select="concat($p2, normalize-space(testName), '&#10;')"/>
          </xsl:if>
          <xsl:if test="normalize-space(testDescription) != ''">
            <xsl:value-of select="concat($p3, normalize-space(testDescription), '&#10;')"/>
          </xsl:if>
          <xsl:if test="normalize-space(testCapabilities) != ''">
            <xsl:value-of select="concat($p4, normalize-space(testCapabilities), '&#10;')"/>
          </xsl:if>
          <xsl:if test="normalize-space(testAlertString) != ''">
            <xsl:value-of select="concat($p5, normalize-space(testAlertString), '&#10;')"/>
          </xsl:if>
        </xsl:for-each>
      </xsl:when>
      <xsl:when test="$phase = 'table'">
        <xsl:variable name="first" select="substring(concat($index, $r1), 1, $k1)"/>
        <xsl:for-each select="$items">
          <xsl:variable name="text"
              select="concat($first, substring(concat(normalize-space(testName), $r2), 1, $k2),
                             substring(concat(normalize-space(testDescription), $r3), 1, $k3),
                             substring(concat(normalize-space(testCapabilities), $r4), 1, $k4),
                             substring(concat(normalize-space(testAlertString), $r5), 1, $k5))"/>
          <xsl:choose>
            <xsl:when test="substring($text, string-length($text)) != ' '">
              <xsl:value-of select="concat($text, '&#10;')"/>
            </xsl:when>
            <xsl:otherwise>
              <xsl:call-template name="table-line">
                <xsl:with-param name="text" select="$text"/>
              </xsl:call-template>
            </xsl:otherwise>
          </xsl:choose>
        </xsl:for-each>
      </xsl:when>
      <xsl:otherwise>
        <xsl:for-each select="$items">
          <test>
            <index-test label="{$l1}"><xsl:value-of select="$index"/></index-test>
            <testName label="{$l2}"><xsl:value-of select="normalize-space(testName)"/></testName>
            <testDescription label="{$l3}"><xsl:value-of select="normalize-space(testDescription)"/></testDescription>
            <testCapabilities label="{$l4}"><xsl:value-of select="normalize-space(testCapabilities)"/></testCapabilities>
            <testAlertString label="{$l5}"><xsl:value-of select="normalize-space(testAlertString)"/></testAlertString>
          </test>
        </xsl:for-each>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The list: labels aligned on the widest of the index and of the fields that some shown
       test fills. -->
  <xsl:variable name="w2" select="$n1 + ($c2 > 0 and $n2 > $n1) * ($n2 - $n1)"/>
  <xsl:variable name="w3" select="$w2 + ($c3 > 0 and $n3 > $w2) * ($n3 - $w2)"/>
  <xsl:variable name="w4" select="$w3 + ($c4 > 0 and $n4 > $w3) * ($n4 - $w3)"/>
  <xsl:variable name="w" select="$w4 + ($c5 > 0 and $n5 > $w4) * ($n5 - $w4)"/>
  <xsl:variable name="p1" select="concat($l1, substring($label-blanks, 1, $w - $n1), ' : ')"/>
  <xsl:variable name="p2" select="concat($l2, substring($label-blanks, 1, $w - $n2), ' : ')"/>
  <xsl:variable name="p3" select="concat($l3, substring($label-blanks, 1, $w - $n3), ' : ')"/>
  <xsl:variable name="p4" select="concat($l4, substring($label-blanks, 1, $w - $n4), ' : ')"/>
  <xsl:variable name="p5" select="concat($l5, substring($label-blanks, 1, $w - $n5), ' : ')"/>

  <!-- The table: a column for the index and for each field that some shown test fills
       (every column when none is shown), as wide as its widest text or label. A cell is
       padded by cutting it with its blanks to their length; a hidden column's cut is
       empty, and the last column has no blanks. -->
  <xsl:variable name="s2" select="not($any-item) or $c2 > 0"/>
  <xsl:variable name="s3" select="not($any-item) or $c3 > 0"/>
  <xsl:variable name="s4" select="not($any-item) or $c4 > 0"/>
  <xsl:variable name="s5" select="not($any-item) or $c5 > 0"/>
  <xsl:variable name="t1" select="$n1 + ($c1 > $n1) * ($c1 - $n1)"/>
  <xsl:variable name="t2" select="$n2 + ($c2 > $n2) * ($c2 - $n2)"/>
  <xsl:variable name="t3" select="$n3 + ($c3 > $n3) * ($c3 - $n3)"/>
  <xsl:variable name="t4" select="$n4 + ($c4 > $n4) * ($c4 - $n4)"/>
  <xsl:variable name="t5" select="$n5 + ($c5 > $n5) * ($c5 - $n5)"/>
  <!-- The last column shown: 1 to 5. -->
  <xsl:variable name="last"
      select="5 * $s5 + 4 * (not($s5) and $s4) + 3 * (not($s5 or $s4) and $s3) +
              2 * (not($s5 or $s4 or $s3) and $s2) + not($s5 or $s4 or $s3 or $s2)"/>
  <xsl:variable name="run-text">
    <xsl:call-template name="blanks">
      <xsl:with-param name="count" select="$t1 + $t2 + $t3 + $t4 + $t5 + 2"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:variable name="run" select="string($run-text)"/>
  <xsl:variable name="r1" select="substring($run, 1, ($last != 1) * ($t1 + 2))"/>
  <xsl:variable name="r2" select="substring($run, 1, ($last != 2) * ($t2 + 2))"/>
  <xsl:variable name="r3" select="substring($run, 1, ($last != 3) * ($t3 + 2))"/>
  <xsl:variable name="r4" select="substring($run, 1, ($last != 4) * ($t4 + 2))"/>
  <xsl:variable name="r5" select="''"/>
  <xsl:variable name="k1" select="$t1 + 2"/>
  <xsl:variable name="k2" select="$s2 * ($t2 + 2)"/>
  <xsl:variable name="k3" select="$s3 * ($t3 + 2)"/>
  <xsl:variable name="k4" select="$s4 * ($t4 + 2)"/>
  <xsl:variable name="k5" select="$s5 * ($t5 + 2)"/>

  <xsl:template name="direct-table">
    <xsl:call-template name="table-line">
      <xsl:with-param name="text"
          select="concat(substring(concat($l1, $r1), 1, $k1), substring(concat($l2, $r2), 1, $k2),
                         substring(concat($l3, $r3), 1, $k3), substring(concat($l4, $r4), 1, $k4),
                         substring(concat($l5, $r5), 1, $k5))"/>
    </xsl:call-template>
    <xsl:call-template name="table-line">
      <xsl:with-param name="text">
        <xsl:call-template name="repeat">
          <xsl:with-param name="text" select="'-'"/>
          <xsl:with-param name="count" select="$t1"/>
        </xsl:call-template>
        <xsl:if test="$s2">
          <xsl:text>  </xsl:text>
          <xsl:call-template name="repeat">
            <xsl:with-param name="text" select="'-'"/>
            <xsl:with-param name="count" select="$t2"/>
          </xsl:call-template>
        </xsl:if>
        <xsl:if test="$s3">
          <xsl:text>  </xsl:text>
          <xsl:call-template name="repeat">
            <xsl:with-param name="text" select="'-'"/>
            <xsl:with-param name="count" select="$t3"/>
          </xsl:call-template>
        </xsl:if>
        <xsl:if test="$s4">
          <xsl:text>  </xsl:text>
          <xsl:call-template name="repeat">
            <xsl:with-param name="text" select="'-'"/>
            <xsl:with-param name="count" select="$t4"/>
          </xsl:call-template>
        </xsl:if>
        <xsl:if test="$s5">
          <xsl:text>  </xsl:text>
          <xsl:call-template name="repeat">
            <xsl:with-param name="text" select="'-'"/>
            <xsl:with-param name="count" select="$t5"/>
          </xsl:call-template>
        </xsl:if>
      </xsl:with-param>
    </xsl:call-template>
    <xsl:call-template name="tests-at">
      <xsl:with-param name="phase" select="'table'"/>
    </xsl:call-template>
  </xsl:template>

  <!-- The current test as an item at index. -->
  <xsl:template name="test-item">
    <xsl:param name="index"/>
    <item kind="test" index="{$index}">
      <xsl:call-template name="fields">
        <xsl:with-param name="nodes" select="."/>
        <xsl:with-param name="of" select="$test-directives"/>
        <xsl:with-param name="index" select="$index"/>
      </xsl:call-template>
    </item>
  </xsl:template>
</xsl:stylesheet>
