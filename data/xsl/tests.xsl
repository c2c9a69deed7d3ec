<?xml version="1.0" encoding="UTF-8"?>
<!-- The tests of a class, each once, in the order they first appear under the devices,
     selected by test-index: a list or a table. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:strip-space elements="*"/>

  <xsl:key name="tests" match="/tree/device/test" use="_Key"/>

  <xsl:template match="/">
    <xsl:call-template name="render">
      <xsl:with-param name="root" select="'tests'"/>
      <xsl:with-param name="model">
        <xsl:for-each select="/tree/device/test[generate-id() = generate-id(key('tests', _Key)[1])]">
          <xsl:variable name="selected">
            <xsl:call-template name="selected">
              <xsl:with-param name="list" select="$test-index"/>
              <xsl:with-param name="position" select="position()"/>
            </xsl:call-template>
          </xsl:variable>
          <xsl:if test="$selected = 1">
            <item kind="test" index="{position()}">
              <xsl:call-template name="fields">
                <xsl:with-param name="nodes" select="."/>
                <xsl:with-param name="index" select="position()"/>
              </xsl:call-template>
            </item>
          </xsl:if>
        </xsl:for-each>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
