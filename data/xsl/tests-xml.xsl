<?xml version="1.0" encoding="UTF-8"?>
<!-- What tests.xsl shows, as an indented XML document. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="tests.xsl"/>
  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>
  <xsl:variable name="xml-output" select="true()"/>
</xsl:stylesheet>
