<?xml version="1.0" encoding="UTF-8"?>
<!-- The devices of a class, selected by device-index: a list or a table. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="text" encoding="UTF-8"/>

  <xsl:variable name="device-directives" select="$ordered-directives[@parentNode = 'device']"/>

  <xsl:template match="/">
    <xsl:variable name="plain">
      <xsl:call-template name="plain">
        <xsl:with-param name="of" select="$device-directives"/>
      </xsl:call-template>
    </xsl:variable>
    <xsl:choose>
      <xsl:when test="$plain = 1">
        <xsl:call-template name="plain-list">
          <xsl:with-param name="items"
              select="/tree/device[string($device-index) = '' or
                      contains(concat(',', $device-index, ','), concat(',', position(), ','))]"/>
          <xsl:with-param name="all" select="string($device-index) = ''"/>
          <xsl:with-param name="of" select="$device-directives"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="render">
          <xsl:with-param name="root" select="'devices'"/>
          <xsl:with-param name="model">
            <xsl:for-each select="/tree/device">
              <xsl:variable name="selected">
                <xsl:call-template name="selected">
                  <xsl:with-param name="list" select="$device-index"/>
                  <xsl:with-param name="position" select="position()"/>
                </xsl:call-template>
              </xsl:variable>
              <xsl:if test="$selected = 1">
                <item kind="device" index="{position()}">
                  <xsl:call-template name="fields">
                    <xsl:with-param name="nodes" select="."/>
                    <xsl:with-param name="of" select="$device-directives"/>
                    <xsl:with-param name="index" select="position()"/>
                  </xsl:call-template>
                </item>
              </xsl:if>
            </xsl:for-each>
          </xsl:with-param>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
