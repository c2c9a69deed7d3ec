<?xml version="1.0" encoding="UTF-8"?>
<!-- The tests of a class under the index that test-index gives them when a run selects
     them (the position under each device): a test stands once for every index it has,
     in the order of the indexes and then of the devices. A list or a table. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:exsl="http://exslt.org/common" exclude-result-prefixes="exsl">
  <xsl:include href="common.xsl"/>
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:strip-space elements="*"/>

  <xsl:key name="tests" match="/tree/device/test"
           use="concat(count(preceding-sibling::test) + 1, ' ', _Key)"/>

  <xsl:variable name="test-directives" select="$ordered-directives[@parentNode = 'test']"/>

  <xsl:template match="/">
    <!-- The first test of each index and key, in document order, with its index: the
         position among its device's tests, taken once rather than counted again. -->
    <xsl:variable name="firsts-model">
      <xsl:for-each select="/tree/device">
        <xsl:for-each select="test">
          <xsl:if test="generate-id() = generate-id(key('tests', concat(position(), ' ', _Key))[1])">
            <first index="{position()}"><xsl:copy-of select="."/></first>
          </xsl:if>
        </xsl:for-each>
      </xsl:for-each>
    </xsl:variable>
    <xsl:call-template name="render">
      <xsl:with-param name="root" select="'tests'"/>
      <xsl:with-param name="model">
        <xsl:for-each select="exsl:node-set($firsts-model)/first">
          <xsl:sort select="@index" data-type="number"/>
          <xsl:variable name="index" select="number(@index)"/>
          <xsl:variable name="selected">
            <xsl:call-template name="selected">
              <xsl:with-param name="list" select="$test-index"/>
              <xsl:with-param name="position" select="$index"/>
            </xsl:call-template>
          </xsl:variable>
          <xsl:if test="$selected = 1">
            <item kind="test" index="{$index}">
              <xsl:call-template name="fields">
                <xsl:with-param name="nodes" select="test"/>
                <xsl:with-param name="of" select="$test-directives"/>
                <xsl:with-param name="index" select="$index"/>
              </xsl:call-template>
            </item>
          </xsl:if>
        </xsl:for-each>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
