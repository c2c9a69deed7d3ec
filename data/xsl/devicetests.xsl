<?xml version="1.0" encoding="UTF-8"?>
<!-- The devices of a class with the tests each can run, selected by device-index and
     test-index (a test's index counts within its device): a list or a table. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:exsl="http://exslt.org/common"
    xmlns:set="http://exslt.org/sets"
    exclude-result-prefixes="exsl set">
  <xsl:include href="common.xsl"/>
  <xsl:output method="text" encoding="UTF-8"/>

  <xsl:variable name="device-directives" select="$ordered-directives[@parentNode = 'device']"/>
  <xsl:variable name="test-directives" select="$ordered-directives[@parentNode = 'test']"/>

  <!-- The shipped fields, rendered straight from the document when every picked device
       and test has one element of each. -->
  <xsl:variable name="direct"
      select="$signature = concat('@index-device|device;deviceName|device;deviceLocation|device;',
                                  'deviceStatus|device;@index-test|test;testName|test;testDescription|test;')"/>
  <xsl:variable name="every-device" select="string($device-index) = ''"/>
  <xsl:variable name="every-test" select="string($test-index) = ''"/>
  <!-- Global variables are all worked out before the first output: each test is looked at
       by a path, never by a predicate per test, unless tests are picked. -->
  <xsl:variable name="picked-devices"
      select="/tree[$direct][$every-device]/device |
              /tree[$direct][not($every-device)]/device[contains(concat(',', $device-index, ','), concat(',', position(), ','))]"/>
  <xsl:variable name="picked-tests"
      select="$picked-devices[$every-test]/test |
              $picked-devices[not($every-test)]/test[contains(concat(',', $test-index, ','), concat(',', position(), ','))]"/>
  <xsl:variable name="device-count" select="count($picked-devices)"/>
  <xsl:variable name="test-count" select="count($picked-tests)"/>
  <!-- The elements of each field, collected once. -->
  <xsl:variable name="device-names" select="$picked-devices/deviceName"/>
  <xsl:variable name="device-locations" select="$picked-devices/deviceLocation"/>
  <xsl:variable name="device-states" select="$picked-devices/deviceStatus"/>
  <xsl:variable name="test-names" select="$picked-tests/testName"/>
  <xsl:variable name="test-descriptions" select="$picked-tests/testDescription"/>
  <!-- Their distinct texts: blanks, markup and widths are read from these. -->
  <xsl:variable name="distinct-device-names" select="set:distinct($device-names)"/>
  <xsl:variable name="distinct-device-locations" select="set:distinct($device-locations)"/>
  <xsl:variable name="distinct-device-states" select="set:distinct($device-states)"/>
  <xsl:variable name="distinct-test-names" select="set:distinct($test-names)"/>
  <xsl:variable name="distinct-test-descriptions" select="set:distinct($test-descriptions)"/>
  <!-- Exactly one element of a field on every node: as many elements as nodes, and as many
       first elements. -->
  <xsl:variable name="uniform"
      select="$direct and
              count($device-names) = $device-count and count($picked-devices/deviceName[1]) = $device-count and
              count($device-locations) = $device-count and count($picked-devices/deviceLocation[1]) = $device-count and
              count($device-states) = $device-count and count($picked-devices/deviceStatus[1]) = $device-count and
              count($test-names) = $test-count and count($picked-tests/testName[1]) = $test-count and
              count($test-descriptions) = $test-count and count($picked-tests/testDescription[1]) = $test-count"/>
  <!-- The position of the first picked device: the blank line comes before the others. -->
  <xsl:variable name="first-device" select="count($picked-devices[1]/preceding-sibling::device) + 1"/>
  <xsl:variable name="l1" select="string($ordered-directives[1]/@dispname)"/>
  <xsl:variable name="l2" select="string($ordered-directives[2]/@dispname)"/>
  <xsl:variable name="l3" select="string($ordered-directives[3]/@dispname)"/>
  <xsl:variable name="l4" select="string($ordered-directives[4]/@dispname)"/>
  <xsl:variable name="l5" select="string($ordered-directives[5]/@dispname)"/>
  <xsl:variable name="l6" select="string($ordered-directives[6]/@dispname)"/>
  <xsl:variable name="l7" select="string($ordered-directives[7]/@dispname)"/>
  <xsl:variable name="n1" select="string-length($l1)"/>
  <xsl:variable name="n2" select="string-length($l2)"/>
  <xsl:variable name="n3" select="string-length($l3)"/>
  <xsl:variable name="n4" select="string-length($l4)"/>
  <xsl:variable name="n5" select="string-length($l5)"/>
  <xsl:variable name="n6" select="string-length($l6)"/>
  <xsl:variable name="n7" select="string-length($l7)"/>
  <!-- The labels as shipped: then the clean list and XML write them as literal text, which
       costs less per row than reading them from variables. -->
  <xsl:variable name="shipped-labels"
      select="concat($l1, '|', $l2, '|', $l3, '|', $l4, '|', $l5, '|', $l6, '|', $l7) =
              'Device Index|Device Name|Location|Status|Test Index|Test Name|Description'"/>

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

  <!-- The list: the device lines aligned over all devices, the test lines over the tests of
       their device. -->
  <!-- True when besides every field has a text on every device and test, already without
       blanks to collapse: then the lines and widths are the same for every device, no
       table row ends in blanks, and the texts are written as they stand. Checked
       once per distinct text. Not a global variable: those are all worked out, wanted or
       not. -->
  <xsl:template name="clean">
    <xsl:if test="$uniform and $every-device and $every-test and $test-count > 0 and
              not($distinct-device-names[normalize-space(.) = '']) and
              not($distinct-device-locations[normalize-space(.) = '']) and
              not($distinct-device-states[normalize-space(.) = '']) and
              not($distinct-test-names[normalize-space(.) = '']) and
              not($distinct-test-descriptions[normalize-space(.) = '']) and
              not($distinct-device-names[. != normalize-space(.)]) and
              not($distinct-device-locations[. != normalize-space(.)]) and
              not($distinct-device-states[. != normalize-space(.)]) and
              not($distinct-test-names[. != normalize-space(.)]) and
              not($distinct-test-descriptions[. != normalize-space(.)])">1</xsl:if>
  </xsl:template>

  <xsl:template name="direct-list">
    <xsl:variable name="clean"><xsl:call-template name="clean"/></xsl:variable>
    <xsl:choose>
      <xsl:when test="$clean = 1">
        <xsl:call-template name="clean-list"/>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="direct-list-any"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The list of a clean document: one text per device and per test. -->
  <xsl:template name="clean-list">
    <xsl:variable name="w2" select="$n1 + ($n2 > $n1) * ($n2 - $n1)"/>
    <xsl:variable name="w3" select="$w2 + ($n3 > $w2) * ($n3 - $w2)"/>
    <xsl:variable name="w" select="$w3 + ($n4 > $w3) * ($n4 - $w3)"/>
    <xsl:variable name="t2" select="$n5 + ($n6 > $n5) * ($n6 - $n5)"/>
    <xsl:variable name="t" select="$t2 + ($n7 > $t2) * ($n7 - $t2)"/>
    <xsl:variable name="p1" select="concat($l1, substring($label-blanks, 1, $w - $n1), ' : ')"/>
    <xsl:variable name="p2" select="concat('&#10;', $l2, substring($label-blanks, 1, $w - $n2), ' : ')"/>
    <xsl:variable name="p3" select="concat('&#10;', $l3, substring($label-blanks, 1, $w - $n3), ' : ')"/>
    <xsl:variable name="p4" select="concat('&#10;', $l4, substring($label-blanks, 1, $w - $n4), ' : ')"/>
    <xsl:variable name="q5" select="concat('&#10;    ', $l5, substring($label-blanks, 1, $t - $n5), ' : ')"/>
    <xsl:variable name="q6" select="concat('&#10;    ', $l6, substring($label-blanks, 1, $t - $n6), ' : ')"/>
    <xsl:variable name="q7" select="concat('&#10;    ', $l7, substring($label-blanks, 1, $t - $n7), ' : ')"/>
    <xsl:choose>
      <xsl:when test="$shipped-labels">
        <xsl:for-each select="/tree/device">
          <xsl:if test="position() > 1"><xsl:text>&#10;</xsl:text></xsl:if>
          <xsl:text>Device Index : </xsl:text><xsl:value-of select="position()"/>
          <xsl:text>&#10;Device Name  : </xsl:text><xsl:value-of select="deviceName"/>
          <xsl:text>&#10;Location     : </xsl:text><xsl:value-of select="deviceLocation"/>
          <xsl:text>&#10;Status       : </xsl:text><xsl:value-of select="deviceStatus"/>
          <xsl:text>&#10;</xsl:text>
          <xsl:for-each select="test">
            <xsl:text>&#10;    Test Index  : </xsl:text><xsl:value-of select="position()"/>
            <xsl:text>&#10;    Test Name   : </xsl:text><xsl:value-of select="testName"/>
            <xsl:text>&#10;    Description : </xsl:text><xsl:value-of select="testDescription"/>
            <xsl:text>&#10;</xsl:text>
          </xsl:for-each>
        </xsl:for-each>
      </xsl:when>
      <xsl:otherwise>
        <xsl:for-each select="/tree/device">
          <xsl:value-of select="concat(substring('&#10;', 1 div (position() > 1)), $p1, position(),
                                       $p2, deviceName, $p3, deviceLocation,
                                       $p4, deviceStatus, '&#10;')"/>
          <xsl:for-each select="test">
            <xsl:value-of select="concat($q5, position(), $q6, testName,
                                         $q7, testDescription, '&#10;')"/>
          </xsl:for-each>
        </xsl:for-each>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="direct-list-any">
    <xsl:variable name="w2" select="$n1 + (boolean($picked-devices[normalize-space(deviceName) != '']) and $n2 > $n1) * ($n2 - $n1)"/>
    <xsl:variable name="w3" select="$w2 + (boolean($picked-devices[normalize-space(deviceLocation) != '']) and $n3 > $w2) * ($n3 - $w2)"/>
    <xsl:variable name="w" select="$w3 + (boolean($picked-devices[normalize-space(deviceStatus) != '']) and $n4 > $w3) * ($n4 - $w3)"/>
    <xsl:variable name="p1" select="concat($l1, substring($label-blanks, 1, $w - $n1), ' : ')"/>
    <xsl:variable name="p2" select="concat($l2, substring($label-blanks, 1, $w - $n2), ' : ')"/>
    <xsl:variable name="p3" select="concat($l3, substring($label-blanks, 1, $w - $n3), ' : ')"/>
    <xsl:variable name="p4" select="concat($l4, substring($label-blanks, 1, $w - $n4), ' : ')"/>
    <xsl:for-each select="/tree/device">
      <xsl:if test="$every-device or contains(concat(',', $device-index, ','), concat(',', position(), ','))">
        <xsl:if test="position() > $first-device">
          <xsl:text>&#10;</xsl:text>
        </xsl:if>
        <xsl:value-of select="concat($p1, position(), '&#10;')"/>
        <xsl:if test="normalize-space(deviceName) != ''">
          <xsl:value-of select="concat($p2, normalize-space(deviceName), '&#10;')"/>
        </xsl:if>
        <xsl:if test="normalize-space(deviceLocation) != ''">
          <xsl:value-of select="concat($p3, normalize-space(deviceLocation), '&#10;')"/>
        </xsl:if>
        <xsl:if test="normalize-space(deviceStatus) != ''">
          <xsl:value-of select="concat($p4, normalize-space(deviceStatus), '&#10;')"/>
        </xsl:if>
        <xsl:variable name="tests"
            select="test[$every-test or contains(concat(',', $test-index, ','), concat(',', position(), ','))]"/>
        <xsl:if test="$tests">
          <xsl:variable name="t2" select="$n5 + (boolean($tests[normalize-space(testName) != '']) and $n6 > $n5) * ($n6 - $n5)"/>
          <xsl:variable name="t" select="$t2 + (boolean($tests[normalize-space(testDescription) != '']) and $n7 > $t2) * ($n7 - $t2)"/>
          <xsl:variable name="q5" select="concat('&#10;    ', $l5, substring($label-blanks, 1, $t - $n5), ' : ')"/>
          <xsl:variable name="q6" select="concat('    ', $l6, substring($label-blanks, 1, $t - $n6), ' : ')"/>
          <xsl:variable name="q7" select="concat('    ', $l7, substring($label-blanks, 1, $t - $n7), ' : ')"/>
          <xsl:choose>
            <!-- The usual device: every test picked, each with every line. -->
            <xsl:when test="$every-test and not($tests[normalize-space(testName) = '' or normalize-space(testDescription) = ''])">
              <xsl:for-each select="$tests">
                <xsl:value-of select="concat($q5, position(), '&#10;', $q6, normalize-space(testName), '&#10;',
                                             $q7, normalize-space(testDescription), '&#10;')"/>
              </xsl:for-each>
            </xsl:when>
            <xsl:otherwise>
          <xsl:for-each select="test">
            <xsl:if test="$every-test or contains(concat(',', $test-index, ','), concat(',', position(), ','))">
              <xsl:value-of select="concat($q5, position(), '&#10;')"/>
              <xsl:if test="normalize-space(testName) != ''">
                <xsl:value-of select="concat($q6, normalize-space(testName), '&#10;')"/>
              </xsl:if>
              <xsl:if test="normalize-space(testDescription) != ''">
                <xsl:value-of select="concat($q7, normalize-space(testDescription), '&#10;')"/>
              </xsl:if>
            </xsl:if>
          </xsl:for-each>
            </xsl:otherwise>
          </xsl:choose>
        </xsl:if>
      </xsl:if>
    </xsl:for-each>
  </xsl:template>

  <!-- The table: a row per picked test, the device's cells on the first row of its tests; a
       device without picked tests has a row of its own. -->
  <xsl:template name="direct-table">
    <xsl:variable name="clean"><xsl:call-template name="clean"/></xsl:variable>
    <xsl:choose>
      <xsl:when test="$clean = 1">
        <xsl:call-template name="clean-table"/>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="direct-table-any"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The table of a clean document: every column shown, one text per row. -->
  <xsl:template name="clean-table">
    <xsl:variable name="i5">
      <xsl:for-each select="/tree/device">
        <xsl:sort select="count(test)" data-type="number" order="descending"/>
        <xsl:if test="position() = 1"><xsl:value-of select="string-length(count(test))"/></xsl:if>
      </xsl:for-each>
    </xsl:variable>
    <xsl:variable name="c2"><xsl:call-template name="longest"><xsl:with-param name="nodes" select="$distinct-device-names"/></xsl:call-template></xsl:variable>
    <xsl:variable name="c3"><xsl:call-template name="longest"><xsl:with-param name="nodes" select="$distinct-device-locations"/></xsl:call-template></xsl:variable>
    <xsl:variable name="c4"><xsl:call-template name="longest"><xsl:with-param name="nodes" select="$distinct-device-states"/></xsl:call-template></xsl:variable>
    <xsl:variable name="c6"><xsl:call-template name="longest"><xsl:with-param name="nodes" select="$distinct-test-names"/></xsl:call-template></xsl:variable>
    <xsl:variable name="c7"><xsl:call-template name="longest"><xsl:with-param name="nodes" select="$distinct-test-descriptions"/></xsl:call-template></xsl:variable>
    <xsl:variable name="c1" select="string-length($device-count)"/>
    <xsl:variable name="c5" select="number(concat('0', $i5))"/>
    <xsl:variable name="w1" select="$n1 + ($c1 > $n1) * ($c1 - $n1)"/>
    <xsl:variable name="w2" select="$n2 + ($c2 > $n2) * ($c2 - $n2)"/>
    <xsl:variable name="w3" select="$n3 + ($c3 > $n3) * ($c3 - $n3)"/>
    <xsl:variable name="w4" select="$n4 + ($c4 > $n4) * ($c4 - $n4)"/>
    <xsl:variable name="w5" select="$n5 + ($c5 > $n5) * ($c5 - $n5)"/>
    <xsl:variable name="w6" select="$n6 + ($c6 > $n6) * ($c6 - $n6)"/>
    <xsl:variable name="w7" select="$n7 + ($c7 > $n7) * ($c7 - $n7)"/>
    <xsl:variable name="rule-widths">
      <w><xsl:value-of select="$w1"/></w><w><xsl:value-of select="$w2"/></w>
      <w><xsl:value-of select="$w3"/></w><w><xsl:value-of select="$w4"/></w>
      <w><xsl:value-of select="$w5"/></w><w><xsl:value-of select="$w6"/></w>
      <w><xsl:value-of select="$w7"/></w>
    </xsl:variable>
    <xsl:variable name="run-text">
      <xsl:call-template name="blanks">
        <xsl:with-param name="count" select="$w1 + $w2 + $w3 + $w4 + $w5 + $w6 + $w7 + 14"/>
      </xsl:call-template>
    </xsl:variable>
    <xsl:variable name="run" select="string($run-text)"/>
    <!-- The blanks that pad each column: a cell takes as many off them as it is long. -->
    <xsl:variable name="r1" select="substring($run, 1, $w1 + 2)"/>
    <xsl:variable name="r2" select="substring($run, 1, $w2 + 2)"/>
    <xsl:variable name="r3" select="substring($run, 1, $w3 + 2)"/>
    <xsl:variable name="r4" select="substring($run, 1, $w4 + 2)"/>
    <xsl:variable name="r5" select="substring($run, 1, $w5 + 2)"/>
    <xsl:variable name="r6" select="substring($run, 1, $w6 + 2)"/>
    <xsl:variable name="lead" select="substring($run, 1, $w1 + $w2 + $w3 + $w4 + 8)"/>
    <xsl:variable name="k1" select="$w1 + 2"/>
    <xsl:variable name="k2" select="$w2 + 2"/>
    <xsl:variable name="k3" select="$w3 + 2"/>
    <xsl:variable name="k4" select="$w4 + 2"/>
    <xsl:variable name="k5" select="$w5 + 2"/>
    <xsl:variable name="k6" select="$w6 + 2"/>
    <xsl:variable name="first-index" select="concat('1', substring($r5, 2))"/>
    <xsl:call-template name="table-line">
      <xsl:with-param name="text"
          select="concat($l1, substring($r1, $n1 + 1), $l2, substring($r2, $n2 + 1), $l3, substring($r3, $n3 + 1),
                         $l4, substring($r4, $n4 + 1), $l5, substring($r5, $n5 + 1), $l6, substring($r6, $n6 + 1), $l7)"/>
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
    <!-- A cell padded by cutting it with its blanks to their length: its text is read
         once. -->
    <xsl:for-each select="/tree/device">
      <xsl:variable name="d" select="concat(substring(concat(position(), $r1), 1, $k1),
                                            substring(concat(deviceName, $r2), 1, $k2),
                                            substring(concat(deviceLocation, $r3), 1, $k3))"/>
      <xsl:choose>
        <xsl:when test="test">
          <xsl:for-each select="test[1]">
            <xsl:value-of select="concat($d, substring(concat(../deviceStatus, $r4), 1, $k4), $first-index,
                                         substring(concat(testName, $r6), 1, $k6),
                                         testDescription, '&#10;')"/>
          </xsl:for-each>
          <xsl:for-each select="test[1]/following-sibling::test">
            <xsl:value-of select="concat($lead, substring(concat(position() + 1, $r5), 1, $k5),
                                         substring(concat(testName, $r6), 1, $k6),
                                         testDescription, '&#10;')"/>
          </xsl:for-each>
        </xsl:when>
        <xsl:otherwise>
          <xsl:value-of select="concat($d, deviceStatus, '&#10;')"/>
        </xsl:otherwise>
      </xsl:choose>
    </xsl:for-each>
  </xsl:template>

  <xsl:template name="direct-table-any">
    <xsl:variable name="none" select="not($picked-devices)"/>
    <xsl:variable name="s1" select="true()"/>
    <xsl:variable name="s2" select="$none or boolean($picked-devices[normalize-space(deviceName) != ''])"/>
    <xsl:variable name="s3" select="$none or boolean($picked-devices[normalize-space(deviceLocation) != ''])"/>
    <xsl:variable name="s4" select="$none or boolean($picked-devices[normalize-space(deviceStatus) != ''])"/>
    <xsl:variable name="s5" select="$none or boolean($picked-tests)"/>
    <xsl:variable name="s6" select="$none or boolean($picked-tests[normalize-space(testName) != ''])"/>
    <xsl:variable name="s7" select="$none or boolean($picked-tests[normalize-space(testDescription) != ''])"/>
    <xsl:variable name="i1">
      <xsl:choose>
        <xsl:when test="$none">0</xsl:when>
        <xsl:otherwise>
          <xsl:value-of select="string-length(count($picked-devices[last()]/preceding-sibling::device) + 1)"/>
        </xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="i5">
      <xsl:for-each select="$picked-devices">
        <xsl:sort select="count(test[$every-test or contains(concat(',', $test-index, ','), concat(',', position(), ','))][last()]/preceding-sibling::test)"
                  data-type="number" order="descending"/>
        <xsl:if test="position() = 1 and $picked-tests">
          <xsl:value-of select="string-length(count(test[$every-test or contains(concat(',', $test-index, ','), concat(',', position(), ','))][last()]/preceding-sibling::test) + 1)"/>
        </xsl:if>
      </xsl:for-each>
    </xsl:variable>
    <xsl:variable name="c2"><xsl:call-template name="longest"><xsl:with-param name="nodes" select="$picked-devices/deviceName"/></xsl:call-template></xsl:variable>
    <xsl:variable name="c3"><xsl:call-template name="longest"><xsl:with-param name="nodes" select="$picked-devices/deviceLocation"/></xsl:call-template></xsl:variable>
    <xsl:variable name="c4"><xsl:call-template name="longest"><xsl:with-param name="nodes" select="$picked-devices/deviceStatus"/></xsl:call-template></xsl:variable>
    <xsl:variable name="c6"><xsl:call-template name="longest"><xsl:with-param name="nodes" select="$picked-tests/testName"/></xsl:call-template></xsl:variable>
    <xsl:variable name="c7"><xsl:call-template name="longest"><xsl:with-param name="nodes" select="$picked-tests/testDescription"/></xsl:call-template></xsl:variable>
    <!-- Each column as wide as its widest cell or label, and two blanks; 0 when left out. -->
    <xsl:variable name="w1" select="($n1 + (number($i1) > $n1) * (number($i1) - $n1)) * $s1"/>
    <xsl:variable name="w2" select="($n2 + ($c2 > $n2) * ($c2 - $n2)) * $s2"/>
    <xsl:variable name="w3" select="($n3 + ($c3 > $n3) * ($c3 - $n3)) * $s3"/>
    <xsl:variable name="w4" select="($n4 + ($c4 > $n4) * ($c4 - $n4)) * $s4"/>
    <xsl:variable name="w5" select="($n5 + (number(concat('0', $i5)) > $n5) * (number(concat('0', $i5)) - $n5)) * $s5"/>
    <xsl:variable name="w6" select="($n6 + ($c6 > $n6) * ($c6 - $n6)) * $s6"/>
    <xsl:variable name="w7" select="($n7 + ($c7 > $n7) * ($c7 - $n7)) * $s7"/>
    <xsl:variable name="run-text">
      <xsl:call-template name="blanks">
        <xsl:with-param name="count" select="$w1 + $w2 + $w3 + $w4 + $w5 + $w6 + $w7 + 14"/>
      </xsl:call-template>
    </xsl:variable>
    <xsl:variable name="run" select="string($run-text)"/>
    <xsl:variable name="p1" select="($w1 + 2) * $s1"/>
    <xsl:variable name="p2" select="($w2 + 2) * $s2"/>
    <xsl:variable name="p3" select="($w3 + 2) * $s3"/>
    <xsl:variable name="p4" select="($w4 + 2) * $s4"/>
    <xsl:variable name="p5" select="($w5 + 2) * $s5"/>
    <xsl:variable name="p6" select="($w6 + 2) * $s6"/>
    <xsl:variable name="lead" select="substring($run, 1, $p1 + $p2 + $p3 + $p4)"/>
    <xsl:call-template name="direct-row">
      <xsl:with-param name="cells">
        <c shown="{$s1}" width="{$p1}"><xsl:value-of select="$l1"/></c>
        <c shown="{$s2}" width="{$p2}"><xsl:value-of select="$l2"/></c>
        <c shown="{$s3}" width="{$p3}"><xsl:value-of select="$l3"/></c>
        <c shown="{$s4}" width="{$p4}"><xsl:value-of select="$l4"/></c>
        <c shown="{$s5}" width="{$p5}"><xsl:value-of select="$l5"/></c>
        <c shown="{$s6}" width="{$p6}"><xsl:value-of select="$l6"/></c>
        <c shown="{$s7}" width="0"><xsl:value-of select="$l7"/></c>
      </xsl:with-param>
    </xsl:call-template>
    <xsl:call-template name="direct-row">
      <xsl:with-param name="cells">
        <c shown="{$s1}" width="{$p1}"><xsl:call-template name="repeat"><xsl:with-param name="text" select="'-'"/><xsl:with-param name="count" select="$w1"/></xsl:call-template></c>
        <c shown="{$s2}" width="{$p2}"><xsl:call-template name="repeat"><xsl:with-param name="text" select="'-'"/><xsl:with-param name="count" select="$w2"/></xsl:call-template></c>
        <c shown="{$s3}" width="{$p3}"><xsl:call-template name="repeat"><xsl:with-param name="text" select="'-'"/><xsl:with-param name="count" select="$w3"/></xsl:call-template></c>
        <c shown="{$s4}" width="{$p4}"><xsl:call-template name="repeat"><xsl:with-param name="text" select="'-'"/><xsl:with-param name="count" select="$w4"/></xsl:call-template></c>
        <c shown="{$s5}" width="{$p5}"><xsl:call-template name="repeat"><xsl:with-param name="text" select="'-'"/><xsl:with-param name="count" select="$w5"/></xsl:call-template></c>
        <c shown="{$s6}" width="{$p6}"><xsl:call-template name="repeat"><xsl:with-param name="text" select="'-'"/><xsl:with-param name="count" select="$w6"/></xsl:call-template></c>
        <c shown="{$s7}" width="0"><xsl:call-template name="repeat"><xsl:with-param name="text" select="'-'"/><xsl:with-param name="count" select="$w7"/></xsl:call-template></c>
      </xsl:with-param>
    </xsl:call-template>
    <xsl:for-each select="/tree/device">
      <xsl:if test="$every-device or contains(concat(',', $device-index, ','), concat(',', position(), ','))">
        <xsl:variable name="d1" select="position()"/>
        <xsl:variable name="d2" select="normalize-space(deviceName)"/>
        <xsl:variable name="d3" select="normalize-space(deviceLocation)"/>
        <xsl:variable name="d4" select="normalize-space(deviceStatus)"/>
        <xsl:variable name="tests"
            select="test[$every-test or contains(concat(',', $test-index, ','), concat(',', position(), ','))]"/>
        <xsl:variable name="first-test" select="count($tests[1]/preceding-sibling::test) + 1"/>
        <xsl:if test="not($tests)">
          <xsl:call-template name="direct-row">
            <xsl:with-param name="cells">
              <c shown="{$s1}" width="{$p1}"><xsl:value-of select="$d1"/></c>
              <c shown="{$s2}" width="{$p2}"><xsl:value-of select="$d2"/></c>
              <c shown="{$s3}" width="{$p3}"><xsl:value-of select="$d3"/></c>
              <c shown="{$s4}" width="{$p4}"><xsl:value-of select="$d4"/></c>
            </xsl:with-param>
          </xsl:call-template>
        </xsl:if>
        <xsl:choose>
          <!-- The usual device: every test picked, each with a description, so that no row
               ends in blanks. -->
          <xsl:when test="$every-test and $tests and not($tests[normalize-space(testDescription) = ''])">
            <xsl:for-each select="$tests[1]">
              <xsl:value-of select="concat($d1, substring($run, 1, $p1 - string-length($d1)),
                                           $d2, substring($run, 1, $p2 - string-length($d2)),
                                           $d3, substring($run, 1, $p3 - string-length($d3)),
                                           $d4, substring($run, 1, $p4 - string-length($d4)),
                                           1, substring($run, 1, $p5 - 1),
                                           normalize-space(testName),
                                           substring($run, 1, $p6 - string-length(normalize-space(testName))),
                                           normalize-space(testDescription), '&#10;')"/>
            </xsl:for-each>
            <xsl:for-each select="$tests[position() > 1]">
              <xsl:value-of select="concat($lead, position() + 1, substring($run, 1, $p5 - string-length(position() + 1)),
                                           normalize-space(testName),
                                           substring($run, 1, $p6 - string-length(normalize-space(testName))),
                                           normalize-space(testDescription), '&#10;')"/>
            </xsl:for-each>
          </xsl:when>
          <xsl:otherwise>
        <xsl:for-each select="test">
          <xsl:if test="$every-test or contains(concat(',', $test-index, ','), concat(',', position(), ','))">
            <xsl:variable name="e6" select="normalize-space(testName)"/>
            <xsl:variable name="e7" select="normalize-space(testDescription)"/>
            <xsl:choose>
              <xsl:when test="$e7 != '' and position() = $first-test">
                <xsl:value-of select="concat($d1, substring($run, 1, $p1 - string-length($d1)),
                                             $d2, substring($run, 1, $p2 - string-length($d2)),
                                             $d3, substring($run, 1, $p3 - string-length($d3)),
                                             $d4, substring($run, 1, $p4 - string-length($d4)),
                                             position(), substring($run, 1, $p5 - string-length(position())),
                                             $e6, substring($run, 1, $p6 - string-length($e6)),
                                             $e7, '&#10;')"/>
              </xsl:when>
              <xsl:when test="$e7 != ''">
                <xsl:value-of select="concat($lead,
                                             position(), substring($run, 1, $p5 - string-length(position())),
                                             $e6, substring($run, 1, $p6 - string-length($e6)),
                                             $e7, '&#10;')"/>
              </xsl:when>
              <xsl:otherwise>
                <xsl:variable name="first" select="position() = $first-test"/>
                <xsl:call-template name="direct-row">
                  <xsl:with-param name="cells">
                    <c shown="{$s1}" width="{$p1}"><xsl:if test="$first"><xsl:value-of select="$d1"/></xsl:if></c>
                    <c shown="{$s2}" width="{$p2}"><xsl:if test="$first"><xsl:value-of select="$d2"/></xsl:if></c>
                    <c shown="{$s3}" width="{$p3}"><xsl:if test="$first"><xsl:value-of select="$d3"/></xsl:if></c>
                    <c shown="{$s4}" width="{$p4}"><xsl:if test="$first"><xsl:value-of select="$d4"/></xsl:if></c>
                    <c shown="{$s5}" width="{$p5}"><xsl:value-of select="position()"/></c>
                    <c shown="{$s6}" width="{$p6}"><xsl:value-of select="$e6"/></c>
                    <c shown="{$s7}" width="0"><xsl:value-of select="$e7"/></c>
                  </xsl:with-param>
                </xsl:call-template>
              </xsl:otherwise>
            </xsl:choose>
          </xsl:if>
        </xsl:for-each>
          </xsl:otherwise>
        </xsl:choose>
      </xsl:if>
    </xsl:for-each>
  </xsl:template>

  <!-- XML: an element per device, per test and per field. -->
  <xsl:template name="direct-xml">
    <xsl:variable name="clean"><xsl:call-template name="clean"/></xsl:variable>
    <xsl:choose>
      <xsl:when test="$clean = 1 and
                      not($distinct-device-names[contains(., '&amp;') or contains(., '&lt;') or contains(., '&gt;')]) and
                      not($distinct-device-locations[contains(., '&amp;') or contains(., '&lt;') or contains(., '&gt;')]) and
                      not($distinct-device-states[contains(., '&amp;') or contains(., '&lt;') or contains(., '&gt;')]) and
                      not($distinct-test-names[contains(., '&amp;') or contains(., '&lt;') or contains(., '&gt;')]) and
                      not($distinct-test-descriptions[contains(., '&amp;') or contains(., '&lt;') or contains(., '&gt;')])">
        <xsl:call-template name="clean-xml"/>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="direct-xml-any"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The XML of a clean document whose texts need no escaping: the elements under the
       root written as text, laid out as the serializer lays out the elements, one text per
       device and per test. -->
  <xsl:template name="clean-xml">
    <xsl:variable name="e1"><xsl:call-template name="attribute-text"><xsl:with-param name="text" select="$l1"/></xsl:call-template></xsl:variable>
    <xsl:variable name="e2"><xsl:call-template name="attribute-text"><xsl:with-param name="text" select="$l2"/></xsl:call-template></xsl:variable>
    <xsl:variable name="e3"><xsl:call-template name="attribute-text"><xsl:with-param name="text" select="$l3"/></xsl:call-template></xsl:variable>
    <xsl:variable name="e4"><xsl:call-template name="attribute-text"><xsl:with-param name="text" select="$l4"/></xsl:call-template></xsl:variable>
    <xsl:variable name="e5"><xsl:call-template name="attribute-text"><xsl:with-param name="text" select="$l5"/></xsl:call-template></xsl:variable>
    <xsl:variable name="e6"><xsl:call-template name="attribute-text"><xsl:with-param name="text" select="$l6"/></xsl:call-template></xsl:variable>
    <xsl:variable name="e7"><xsl:call-template name="attribute-text"><xsl:with-param name="text" select="$l7"/></xsl:call-template></xsl:variable>
    <xsl:variable name="d1" select="concat('&#10;  &lt;device&gt;&#10;    &lt;index-device label=&quot;', $e1, '&quot;&gt;')"/>
    <xsl:variable name="d2" select="concat('&lt;/index-device&gt;&#10;    &lt;deviceName label=&quot;', $e2, '&quot;&gt;')"/>
    <xsl:variable name="d3" select="concat('&lt;/deviceName&gt;&#10;    &lt;deviceLocation label=&quot;', $e3, '&quot;&gt;')"/>
    <xsl:variable name="d4" select="concat('&lt;/deviceLocation&gt;&#10;    &lt;deviceStatus label=&quot;', $e4, '&quot;&gt;')"/>
    <xsl:variable name="t1" select="concat('&#10;    &lt;test&gt;&#10;      &lt;index-test label=&quot;', $e5, '&quot;&gt;')"/>
    <xsl:variable name="t2" select="concat('&lt;/index-test&gt;&#10;      &lt;testName label=&quot;', $e6, '&quot;&gt;')"/>
    <xsl:variable name="t3" select="concat('&lt;/testName&gt;&#10;      &lt;testDescription label=&quot;', $e7, '&quot;&gt;')"/>
    <devices>
      <xsl:if test="string($deviceclass) != ''">
        <xsl:attribute name="deviceclass"><xsl:value-of select="$deviceclass"/></xsl:attribute>
      </xsl:if>
      <xsl:choose>
        <xsl:when test="$shipped-labels">
          <xsl:for-each select="/tree/device">
            <xsl:text disable-output-escaping="yes">&#10;  &lt;device&gt;&#10;    &lt;index-device label="Device Index"&gt;</xsl:text>
            <xsl:value-of select="position()"/>
            <xsl:text disable-output-escaping="yes">&lt;/index-device&gt;&#10;    &lt;deviceName label="Device Name"&gt;</xsl:text>
            <xsl:value-of disable-output-escaping="yes" select="deviceName"/>
            <xsl:text disable-output-escaping="yes">&lt;/deviceName&gt;&#10;    &lt;deviceLocation label="Location"&gt;</xsl:text>
            <xsl:value-of disable-output-escaping="yes" select="deviceLocation"/>
            <xsl:text disable-output-escaping="yes">&lt;/deviceLocation&gt;&#10;    &lt;deviceStatus label="Status"&gt;</xsl:text>
            <xsl:value-of disable-output-escaping="yes" select="deviceStatus"/>
            <xsl:text disable-output-escaping="yes">&lt;/deviceStatus&gt;</xsl:text>
            <xsl:for-each select="test">
              <xsl:text disable-output-escaping="yes">&#10;    &lt;test&gt;&#10;      &lt;index-test label="Test Index"&gt;</xsl:text>
              <xsl:value-of select="position()"/>
              <xsl:text disable-output-escaping="yes">&lt;/index-test&gt;&#10;      &lt;testName label="Test Name"&gt;</xsl:text>
              <xsl:value-of disable-output-escaping="yes" select="testName"/>
              <xsl:text disable-output-escaping="yes">&lt;/testName&gt;&#10;      &lt;testDescription label="Description"&gt;</xsl:text>
              <xsl:value-of disable-output-escaping="yes" select="testDescription"/>
              <xsl:text disable-output-escaping="yes">&lt;/testDescription&gt;&#10;    &lt;/test&gt;</xsl:text>
            </xsl:for-each>
            <xsl:text disable-output-escaping="yes">&#10;  &lt;/device&gt;</xsl:text>
          </xsl:for-each>
        </xsl:when>
        <xsl:otherwise>
          <xsl:for-each select="/tree/device">
            <xsl:value-of disable-output-escaping="yes"
                select="concat($d1, position(), $d2, deviceName, $d3, deviceLocation,
                               $d4, deviceStatus, '&lt;/deviceStatus&gt;')"/>
            <xsl:for-each select="test">
              <xsl:value-of disable-output-escaping="yes"
                  select="concat($t1, position(), $t2, testName, $t3, testDescription,
                                 '&lt;/testDescription&gt;&#10;    &lt;/test&gt;')"/>
            </xsl:for-each>
            <xsl:value-of disable-output-escaping="yes" select="'&#10;  &lt;/device&gt;'"/>
          </xsl:for-each>
        </xsl:otherwise>
      </xsl:choose>
      <xsl:text>&#10;</xsl:text>
    </devices>
  </xsl:template>

  <xsl:template name="direct-xml-any">
    <devices>
      <xsl:if test="string($deviceclass) != ''">
        <xsl:attribute name="deviceclass"><xsl:value-of select="$deviceclass"/></xsl:attribute>
      </xsl:if>
      <xsl:choose>
        <xsl:when test="$every-device">
          <xsl:for-each select="/tree/device">
            <xsl:call-template name="xml-device"/>
          </xsl:for-each>
        </xsl:when>
        <xsl:otherwise>
          <xsl:for-each select="/tree/device">
            <xsl:if test="contains(concat(',', $device-index, ','), concat(',', position(), ','))">
              <xsl:call-template name="xml-device"/>
            </xsl:if>
          </xsl:for-each>
        </xsl:otherwise>
      </xsl:choose>
    </devices>
  </xsl:template>

  <!-- The current device, at position() among all devices. -->
  <xsl:template name="xml-device">
    <device>
      <index-device label="{$l1}"><xsl:value-of select="position()"/></index-device>
      <deviceName label="{$l2}"><xsl:value-of select="normalize-space(deviceName)"/></deviceName>
      <deviceLocation label="{$l3}"><xsl:value-of select="normalize-space(deviceLocation)"/></deviceLocation>
      <deviceStatus label="{$l4}"><xsl:value-of select="normalize-space(deviceStatus)"/></deviceStatus>
      <xsl:choose>
        <xsl:when test="$every-test">
          <xsl:for-each select="test">
            <test>
              <index-test label="{$l5}"><xsl:value-of select="position()"/></index-test>
              <testName label="{$l6}"><xsl:value-of select="normalize-space(testName)"/></testName>
              <testDescription label="{$l7}"><xsl:value-of select="normalize-space(testDescription)"/></testDescription>
            </test>
          </xsl:for-each>
        </xsl:when>
        <xsl:otherwise>
          <xsl:for-each select="test">
            <xsl:if test="contains(concat(',', $test-index, ','), concat(',', position(), ','))">
              <test>
                <index-test label="{$l5}"><xsl:value-of select="position()"/></index-test>
                <testName label="{$l6}"><xsl:value-of select="normalize-space(testName)"/></testName>
                <testDescription label="{$l7}"><xsl:value-of select="normalize-space(testDescription)"/></testDescription>
              </test>
            </xsl:if>
          </xsl:for-each>
        </xsl:otherwise>
      </xsl:choose>
    </device>
  </xsl:template>

  <!-- Any other set of fields, or a document with a field given twice or not at all. -->
  <xsl:template name="modelled">
    <xsl:variable name="plain">
      <xsl:call-template name="plain">
        <xsl:with-param name="of" select="$device-directives | $test-directives"/>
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
          <xsl:with-param name="inner" select="$test-directives"/>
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
                  <xsl:for-each select="test">
                    <xsl:variable name="test-selected">
                      <xsl:call-template name="selected">
                        <xsl:with-param name="list" select="$test-index"/>
                        <xsl:with-param name="position" select="position()"/>
                      </xsl:call-template>
                    </xsl:variable>
                    <xsl:if test="$test-selected = 1">
                      <item kind="test" index="{position()}">
                        <xsl:call-template name="fields">
                          <xsl:with-param name="nodes" select="."/>
                          <xsl:with-param name="of" select="$test-directives"/>
                          <xsl:with-param name="index" select="position()"/>
                        </xsl:call-template>
                      </item>
                    </xsl:if>
                  </xsl:for-each>
                </item>
              </xsl:if>
            </xsl:for-each>
          </xsl:with-param>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
