<?xml version="1.0" encoding="UTF-8"?>
<!-- The devices of a class, selected by device-index: a list or a table. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:exsl="http://exslt.org/common"
    xmlns:set="http://exslt.org/sets"
    exclude-result-prefixes="exsl set">
  <xsl:include href="common.xsl"/>
  <xsl:output method="text" encoding="UTF-8"/>

  <xsl:variable name="device-directives" select="$ordered-directives[@parentNode = 'device']"/>

  <!-- The shipped fields of the device list, rendered straight from the document when
       every picked device has one element of each. -->
  <xsl:variable name="direct"
      select="$signature = '@index-device|device;deviceName|device;deviceLocation|device;deviceStatus|device;'"/>
  <xsl:variable name="every-device" select="string($device-index) = ''"/>
  <xsl:variable name="picked-devices"
      select="/tree[$direct][$every-device]/device |
              /tree[$direct][not($every-device)]/device[contains(concat(',', $device-index, ','), concat(',', position(), ','))]"/>
  <xsl:variable name="device-count" select="count($picked-devices)"/>
  <xsl:variable name="device-names" select="$picked-devices/deviceName"/>
  <xsl:variable name="device-locations" select="$picked-devices/deviceLocation"/>
  <xsl:variable name="device-states" select="$picked-devices/deviceStatus"/>
  <!-- Their distinct texts: blanks and widths are read from these. -->
  <xsl:variable name="distinct-device-names" select="set:distinct($device-names)"/>
  <xsl:variable name="distinct-device-locations" select="set:distinct($device-locations)"/>
  <xsl:variable name="distinct-device-states" select="set:distinct($device-states)"/>
  <xsl:variable name="uniform"
      select="$direct and
              count($device-names) = $device-count and count($picked-devices/deviceName[1]) = $device-count and
              count($device-locations) = $device-count and count($picked-devices/deviceLocation[1]) = $device-count and
              count($device-states) = $device-count and count($picked-devices/deviceStatus[1]) = $device-count"/>
  <xsl:variable name="first-device" select="count($picked-devices[1]/preceding-sibling::device) + 1"/>
  <xsl:variable name="l1" select="string($ordered-directives[1]/@dispname)"/>
  <xsl:variable name="l2" select="string($ordered-directives[2]/@dispname)"/>
  <xsl:variable name="l3" select="string($ordered-directives[3]/@dispname)"/>
  <xsl:variable name="l4" select="string($ordered-directives[4]/@dispname)"/>
  <xsl:variable name="n1" select="string-length($l1)"/>
  <xsl:variable name="n2" select="string-length($l2)"/>
  <xsl:variable name="n3" select="string-length($l3)"/>
  <xsl:variable name="n4" select="string-length($l4)"/>

  <xsl:template match="/">
    <xsl:choose>
      <xsl:when test="$uniform and ($xml-output or $outfmt = 12)">
        <xsl:call-template name="direct-xml"/>
      </xsl:when>
      <xsl:when test="$uniform and $outfmt = 11">
        <xsl:call-template name="direct-table"/>
      </xsl:when>
      <xsl:when test="$uniform">
        <xsl:call-template name="direct-list"/>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="modelled"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The list: the lines aligned over all picked devices; a field without text has no
       line. -->
  <xsl:template name="direct-list">
    <xsl:variable name="f2" select="boolean($distinct-device-names[normalize-space(.) != ''])"/>
    <xsl:variable name="f3" select="boolean($distinct-device-locations[normalize-space(.) != ''])"/>
    <xsl:variable name="f4" select="boolean($distinct-device-states[normalize-space(.) != ''])"/>
    <xsl:variable name="w2" select="$n1 + ($f2 and $n2 > $n1) * ($n2 - $n1)"/>
    <xsl:variable name="w3" select="$w2 + ($f3 and $n3 > $w2) * ($n3 - $w2)"/>
    <xsl:variable name="w" select="$w3 + ($f4 and $n4 > $w3) * ($n4 - $w3)"/>
    <xsl:variable name="p1" select="concat($l1, substring($label-blanks, 1, $w - $n1), ' : ')"/>
    <xsl:variable name="p2" select="concat('&#10;', $l2, substring($label-blanks, 1, $w - $n2), ' : ')"/>
    <xsl:variable name="p3" select="concat('&#10;', $l3, substring($label-blanks, 1, $w - $n3), ' : ')"/>
    <xsl:variable name="p4" select="concat('&#10;', $l4, substring($label-blanks, 1, $w - $n4), ' : ')"/>
    <xsl:variable name="clean"
        select="$every-device and
                not($distinct-device-names[normalize-space(.) = '']) and
                not($distinct-device-locations[normalize-space(.) = '']) and
                not($distinct-device-states[normalize-space(.) = ''])"/>
    <xsl:choose>
      <xsl:when test="$clean">
        <xsl:for-each select="/tree/device">
          <xsl:value-of select="concat(substring('&#10;', 1 div (position() > 1)), $p1, position(),
                                       $p2, normalize-space(deviceName), $p3, normalize-space(deviceLocation),
                                       $p4, normalize-space(deviceStatus), '&#10;')"/>
        </xsl:for-each>
      </xsl:when>
      <xsl:otherwise>
        <xsl:for-each select="/tree/device">
          <xsl:if test="$every-device or contains(concat(',', $device-index, ','), concat(',', position(), ','))">
            <xsl:if test="position() > $first-device">
              <xsl:text>&#10;</xsl:text>
            </xsl:if>
            <xsl:value-of select="concat($p1, position())"/>
            <xsl:if test="normalize-space(deviceName) != ''">
              <xsl:value-of select="concat($p2, normalize-space(deviceName))"/>
            </xsl:if>
            <xsl:if test="normalize-space(deviceLocation) != ''">
              <xsl:value-of select="concat($p3, normalize-space(deviceLocation))"/>
            </xsl:if>
            <xsl:if test="normalize-space(deviceStatus) != ''">
              <xsl:value-of select="concat($p4, normalize-space(deviceStatus))"/>
            </xsl:if>
            <xsl:text>&#10;</xsl:text>
          </xsl:if>
        </xsl:for-each>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The table: a row per picked device; a column that no row fills is left out. -->
  <xsl:template name="direct-table">
    <xsl:variable name="none" select="$device-count = 0"/>
    <xsl:variable name="s2" select="$none or boolean($distinct-device-names[normalize-space(.) != ''])"/>
    <xsl:variable name="s3" select="$none or boolean($distinct-device-locations[normalize-space(.) != ''])"/>
    <xsl:variable name="s4" select="$none or boolean($distinct-device-states[normalize-space(.) != ''])"/>
    <xsl:variable name="c1">
      <xsl:if test="not($none)">
        <xsl:value-of select="string-length(count($picked-devices[last()]/preceding-sibling::device) + 1)"/>
      </xsl:if>
    </xsl:variable>
    <xsl:variable name="c2"><xsl:call-template name="longest"><xsl:with-param name="nodes" select="$distinct-device-names"/></xsl:call-template></xsl:variable>
    <xsl:variable name="c3"><xsl:call-template name="longest"><xsl:with-param name="nodes" select="$distinct-device-locations"/></xsl:call-template></xsl:variable>
    <xsl:variable name="c4"><xsl:call-template name="longest"><xsl:with-param name="nodes" select="$distinct-device-states"/></xsl:call-template></xsl:variable>
    <xsl:variable name="i1" select="number(concat('0', $c1))"/>
    <!-- Each column as wide as its widest cell or label; a column left out pads nothing. -->
    <xsl:variable name="w1" select="$n1 + ($i1 > $n1) * ($i1 - $n1)"/>
    <xsl:variable name="w2" select="$n2 + ($c2 > $n2) * ($c2 - $n2)"/>
    <xsl:variable name="w3" select="$n3 + ($c3 > $n3) * ($c3 - $n3)"/>
    <xsl:variable name="w4" select="$n4 + ($c4 > $n4) * ($c4 - $n4)"/>
    <xsl:variable name="run-text">
      <xsl:call-template name="blanks">
        <xsl:with-param name="count" select="$w1 + $w2 + $w3 + $w4 + 8"/>
      </xsl:call-template>
    </xsl:variable>
    <xsl:variable name="run" select="string($run-text)"/>
    <xsl:variable name="r1" select="substring($run, 1, $w1 + 2)"/>
    <xsl:variable name="r2" select="substring($run, 1, ($w2 + 2) * $s2)"/>
    <xsl:variable name="r3" select="substring($run, 1, ($w3 + 2) * $s3)"/>
    <xsl:variable name="rule-widths">
      <w><xsl:value-of select="$w1"/></w>
      <xsl:if test="$s2"><w><xsl:value-of select="$w2"/></w></xsl:if>
      <xsl:if test="$s3"><w><xsl:value-of select="$w3"/></w></xsl:if>
      <xsl:if test="$s4"><w><xsl:value-of select="$w4"/></w></xsl:if>
    </xsl:variable>
    <!-- A row: each shown cell but the last padded, the blanks at its end cut. -->
    <xsl:call-template name="table-line">
      <xsl:with-param name="text"
          select="concat($l1, substring($r1, $n1 + 1),
                         substring(concat($l2, substring($r2, $n2 + 1)), 1 div $s2),
                         substring(concat($l3, substring($r3, $n3 + 1)), 1 div $s3),
                         substring($l4, 1 div $s4))"/>
    </xsl:call-template>
    <xsl:call-template name="table-line">
      <xsl:with-param name="text">
        <xsl:for-each select="exsl:node-set($rule-widths)/w">
          <xsl:if test="position() > 1"><xsl:text>  </xsl:text></xsl:if>
          <xsl:call-template name="repeat">
            <xsl:with-param name="text" select="'-'"/>
            <xsl:with-param name="count" select="number(.)"/>
          </xsl:call-template>
        </xsl:for-each>
      </xsl:with-param>
    </xsl:call-template>
    <xsl:for-each select="/tree/device">
      <xsl:if test="$every-device or contains(concat(',', $device-index, ','), concat(',', position(), ','))">
        <xsl:variable name="d2" select="normalize-space(deviceName)"/>
        <xsl:variable name="d3" select="normalize-space(deviceLocation)"/>
        <xsl:variable name="d4" select="normalize-space(deviceStatus)"/>
        <xsl:choose>
          <xsl:when test="$d4 != ''">
            <xsl:value-of select="concat(position(), substring($r1, string-length(position()) + 1),
                                         $d2, substring($r2, string-length($d2) + 1),
                                         $d3, substring($r3, string-length($d3) + 1), $d4, '&#10;')"/>
          </xsl:when>
          <xsl:otherwise>
            <xsl:call-template name="table-line">
              <xsl:with-param name="text"
                  select="concat(position(), substring($r1, string-length(position()) + 1),
                                 $d2, substring($r2, string-length($d2) + 1),
                                 $d3, substring($r3, string-length($d3) + 1))"/>
            </xsl:call-template>
          </xsl:otherwise>
        </xsl:choose>
      </xsl:if>
    </xsl:for-each>
  </xsl:template>

  <!-- XML: an element per device and per field. -->
  <xsl:template name="direct-xml">
    <devices>
      <xsl:if test="string($deviceclass) != ''">
        <xsl:attribute name="deviceclass"><xsl:value-of select="$deviceclass"/></xsl:attribute>
      </xsl:if>
      <xsl:for-each select="/tree/device">
        <xsl:if test="$every-device or contains(concat(',', $device-index, ','), concat(',', position(), ','))">
          <device>
            <index-device label="{$l1}"><xsl:value-of select="position()"/></index-device>
            <deviceName label="{$l2}"><xsl:value-of select="normalize-space(deviceName)"/></deviceName>
            <deviceLocation label="{$l3}"><xsl:value-of select="normalize-space(deviceLocation)"/></deviceLocation>
            <deviceStatus label="{$l4}"><xsl:value-of select="normalize-space(deviceStatus)"/></deviceStatus>
          </device>
        </xsl:if>
      </xsl:for-each>
    </devices>
  </xsl:template>

  <!-- Any other set of fields, or a document with a field given twice or not at all. -->
  <xsl:template name="modelled">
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
