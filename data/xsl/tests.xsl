<?xml version="1.0" encoding="UTF-8"?>
<!-- The tests of a class under the index that test-index gives them when a run selects
     them (the position under each device): a test stands once for every index it has,
     in the order of the indexes and then of the devices. A list or a table. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:exsl="http://exslt.org/common" xmlns:set="http://exslt.org/sets"
    exclude-result-prefixes="exsl set">
  <xsl:include href="common.xsl"/>
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:strip-space elements="*"/>

  <xsl:variable name="test-directives" select="$ordered-directives[@parentNode = 'test']"/>
  <xsl:variable name="document" select="/"/>

  <xsl:template match="/">
    <!-- One pass per index (up to the most tests a device has): the first test of each
         key among the tests at that index, by a distinct set rather than by a lookup per
         test that costs the size of its group. Tests without a key form one group. -->
    <xsl:variable name="widest">
      <xsl:for-each select="/tree/device">
        <xsl:sort select="count(test)" data-type="number" order="descending"/>
        <xsl:if test="position() = 1"><xsl:copy-of select="test"/></xsl:if>
      </xsl:for-each>
    </xsl:variable>
    <xsl:call-template name="render">
      <xsl:with-param name="root" select="'tests'"/>
      <xsl:with-param name="model">
        <xsl:for-each select="exsl:node-set($widest)/test">
          <xsl:variable name="index" select="position()"/>
          <xsl:variable name="at" select="$document/tree/device/test[$index]"/>
          <xsl:for-each select="set:distinct($at/_Key[1])/.. | $at[not(_Key)][1]">
          <xsl:variable name="selected">
            <xsl:call-template name="selected">
              <xsl:with-param name="list" select="$test-index"/>
              <xsl:with-param name="position" select="$index"/>
            </xsl:call-template>
          </xsl:variable>
          <xsl:if test="$selected = 1">
            <item kind="test" index="{$index}">
              <xsl:call-template name="fields">
                <xsl:with-param name="nodes" select="."/>
                <xsl:with-param name="of" select="$test-directives"/>
                <xsl:with-param name="index" select="$index"/>
              </xsl:call-template>
            </item>
          </xsl:if>
          </xsl:for-each>
        </xsl:for-each>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
