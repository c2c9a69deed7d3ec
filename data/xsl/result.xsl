<?xml version="1.0" encoding="UTF-8"?>
<!-- The result of a test run: per request its device, test and consolidated report (the
     verdict and the event messages of the worst pass), then the verdict of the run. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:strip-space elements="*"/>

  <xsl:key name="consolidated" match="/reportMap/consolidatedReport/modReport" use="@ctrlid"/>

  <xsl:template match="/">
    <xsl:call-template name="render">
      <xsl:with-param name="root" select="'result'"/>
      <xsl:with-param name="model">
        <xsl:for-each select="/reportMap/requestInfo">
          <item kind="request" index="{position()}">
            <xsl:call-template name="fields">
              <xsl:with-param name="nodes"
                  select=". | device | test | key('consolidated', @ctrlid)"/>
              <xsl:with-param name="index" select="position()"/>
            </xsl:call-template>
          </item>
        </xsl:for-each>
        <xsl:call-template name="fields">
          <xsl:with-param name="nodes" select="/reportMap"/>
        </xsl:call-template>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
