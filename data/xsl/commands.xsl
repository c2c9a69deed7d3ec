<?xml version="1.0" encoding="UTF-8"?>
<!-- The supported device classes, each with its description, aligned on the colon. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:strip-space elements="*"/>

  <xsl:template match="/">
    <xsl:variable name="width">
      <xsl:for-each select="/commandhelp/command">
        <xsl:sort select="string-length(@name)" data-type="number" order="descending"/>
        <xsl:if test="position() = 1"><xsl:value-of select="string-length(@name)"/></xsl:if>
      </xsl:for-each>
    </xsl:variable>
    <xsl:for-each select="/commandhelp/command">
      <xsl:value-of select="@name"/>
      <xsl:if test="normalize-space(@desc) != ''">
        <xsl:call-template name="repeat">
          <xsl:with-param name="count" select="$width - string-length(@name)"/>
        </xsl:call-template>
        <xsl:text> : </xsl:text>
        <xsl:value-of select="normalize-space(@desc)"/>
      </xsl:if>
      <xsl:text>&#10;</xsl:text>
    </xsl:for-each>
  </xsl:template>
  <xsl:template name="repeat">
    <xsl:param name="count"/>
    <xsl:if test="$count >= 1">
      <xsl:text> </xsl:text>
      <xsl:call-template name="repeat">
        <xsl:with-param name="count" select="$count - 1"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
