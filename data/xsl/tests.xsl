<?xml version="1.0" encoding="UTF-8"?>
<!-- The tests of a class under the index that test-index gives them when a run selects
     them (the position under each device): a test stands once for every index it has,
     in the order of the indexes and then of the devices. A list or a table. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:exsl="http://exslt.org/common" exclude-result-prefixes="exsl">
  <xsl:include href="common.xsl"/>
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:strip-space elements="*"/>

  <xsl:key name="test-by-id" match="/tree/device/test" use="generate-id()"/>

  <xsl:variable name="test-directives" select="$ordered-directives[@parentNode = 'test']"/>
  <xsl:variable name="document" select="/"/>

  <xsl:template match="/">
    <!-- Every test as a record of its index (the position among its device's tests), key
         and place in the document, sorted by index, key and place: the first of each index
         and key is then the one whose neighbour before it differs, found in one pass
         rather than by a lookup that costs the size of its group. -->
    <xsl:variable name="records-model">
      <xsl:for-each select="/tree/device/test">
        <r i="{count(preceding-sibling::test) + 1}" k="{_Key}" n="{position()}" id="{generate-id()}"/>
      </xsl:for-each>
    </xsl:variable>
    <xsl:variable name="sorted-model">
      <xsl:for-each select="exsl:node-set($records-model)/r">
        <xsl:sort select="@i" data-type="number"/>
        <xsl:sort select="@k"/>
        <xsl:sort select="@n" data-type="number"/>
        <xsl:copy-of select="."/>
      </xsl:for-each>
    </xsl:variable>
    <xsl:variable name="firsts" select="exsl:node-set($sorted-model)/r[not(@i = preceding-sibling::r[1]/@i and @k = preceding-sibling::r[1]/@k)]"/>
    <xsl:call-template name="render">
      <xsl:with-param name="root" select="'tests'"/>
      <xsl:with-param name="model">
        <xsl:for-each select="$firsts">
          <xsl:sort select="@i" data-type="number"/>
          <xsl:sort select="@n" data-type="number"/>
          <xsl:variable name="index" select="number(@i)"/>
          <xsl:variable name="id" select="string(@id)"/>
          <xsl:variable name="selected">
            <xsl:call-template name="selected">
              <xsl:with-param name="list" select="$test-index"/>
              <xsl:with-param name="position" select="$index"/>
            </xsl:call-template>
          </xsl:variable>
          <xsl:if test="$selected = 1">
            <item kind="test" index="{$index}">
              <!-- key() reads the document of its context: the test from the tree. -->
              <xsl:for-each select="$document">
                <xsl:call-template name="fields">
                  <xsl:with-param name="nodes" select="key('test-by-id', $id)"/>
                  <xsl:with-param name="of" select="$test-directives"/>
                  <xsl:with-param name="index" select="$index"/>
                </xsl:call-template>
              </xsl:for-each>
            </item>
          </xsl:if>
        </xsl:for-each>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
