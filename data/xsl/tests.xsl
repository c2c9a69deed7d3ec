<?xml version="1.0" encoding="UTF-8"?>
<!-- The tests of a class under the index that test-index gives them when a run selects
     them (the position under each device): a test stands once for every index it has,
     in the order of the indexes and then of the devices. A list or a table. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:strip-space elements="*"/>

  <xsl:key name="tests" match="/tree/device/test"
           use="concat(count(preceding-sibling::test) + 1, ' ', _Key)"/>

  <xsl:variable name="test-directives" select="$ordered-directives[@parentNode = 'test']"/>

  <xsl:template match="/">
    <xsl:call-template name="render">
      <xsl:with-param name="root" select="'tests'"/>
      <xsl:with-param name="model">
        <xsl:for-each select="/tree/device/test[generate-id() = generate-id(key('tests', concat(count(preceding-sibling::test) + 1, ' ', _Key))[1])]">
          <xsl:sort select="count(preceding-sibling::test) + 1" data-type="number"/>
          <xsl:variable name="index" select="count(preceding-sibling::test) + 1"/>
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
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
