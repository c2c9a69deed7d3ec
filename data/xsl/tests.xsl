<?xml version="1.0" encoding="UTF-8"?>
<!-- The tests of a class under the index that test-index gives them when a run selects
     them (the position under each device): a test stands once for every index it has,
     in the order of the indexes and then of the devices. A list or a table. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:set="http://exslt.org/sets"
    exclude-result-prefixes="set">
  <xsl:include href="common.xsl"/>
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:strip-space elements="*"/>

  <xsl:variable name="test-directives" select="$ordered-directives[@parentNode = 'test']"/>

  <xsl:template match="/">
    <xsl:call-template name="render">
      <xsl:with-param name="root" select="'tests'"/>
      <xsl:with-param name="model">
        <xsl:call-template name="tests-at"/>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>

  <!-- The tests at index and after, one index at a time until no device has a test there:
       at each index the first test of each key, by a distinct set rather than by a lookup
       per test that costs the size of its group. Tests without a key form one group. -->
  <xsl:template name="tests-at">
    <xsl:param name="index" select="1"/>
    <xsl:variable name="at" select="/tree/device/test[$index]"/>
    <xsl:if test="$at">
      <xsl:variable name="selected">
        <xsl:call-template name="selected">
          <xsl:with-param name="list" select="$test-index"/>
          <xsl:with-param name="position" select="$index"/>
        </xsl:call-template>
      </xsl:variable>
      <xsl:if test="$selected = 1">
        <xsl:for-each select="set:distinct($at/_Key[1])/.. | $at[not(_Key)][1]">
          <item kind="test" index="{$index}">
            <xsl:call-template name="fields">
              <xsl:with-param name="nodes" select="."/>
              <xsl:with-param name="of" select="$test-directives"/>
              <xsl:with-param name="index" select="$index"/>
            </xsl:call-template>
          </item>
        </xsl:for-each>
      </xsl:if>
      <xsl:call-template name="tests-at">
        <xsl:with-param name="index" select="$index + 1"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
