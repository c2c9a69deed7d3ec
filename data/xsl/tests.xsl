<?xml version="1.0" encoding="UTF-8"?>
<!-- The tests of a class under the index that test-index gives them when a run selects
     them (the position under each device): a test stands once for every index it has,
     in the order of the indexes and then of the devices. A list or a table. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:dyn="http://exslt.org/dynamic"
    xmlns:set="http://exslt.org/sets"
    exclude-result-prefixes="dyn set">
  <xsl:include href="common.xsl"/>
  <xsl:output method="text" encoding="UTF-8"/>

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
       per test that costs the size of its group. Tests without a key form one group, and
       so do keys of blanks alone, as if blank text had been stripped (which this sheet
       does not do: a walk over the whole document). The tests at an index are taken by
       that index as a number in the path, which the path engine counts to directly, rather
       than by a position test per test. -->
  <xsl:template name="tests-at">
    <xsl:param name="index" select="1"/>
    <xsl:variable name="at" select="dyn:evaluate(concat('/tree/device/test[', $index, ']'))"/>
    <xsl:if test="$at">
      <xsl:variable name="selected">
        <xsl:call-template name="selected">
          <xsl:with-param name="list" select="$test-index"/>
          <xsl:with-param name="position" select="$index"/>
        </xsl:call-template>
      </xsl:variable>
      <xsl:if test="$selected = 1">
        <xsl:variable name="keys" select="$at/_Key[1]"/>
        <xsl:variable name="groups" select="set:distinct($keys)"/>
        <xsl:choose>
          <!-- Looked for only when there is one: a test per test otherwise. -->
          <xsl:when test="count($keys) != count($at)">
            <xsl:for-each select="$groups[normalize-space(.) != '']/.. | $groups[normalize-space(.) = ''][1]/.. |
                                  $at[not(_Key)][1]">
              <xsl:call-template name="test-item">
                <xsl:with-param name="index" select="$index"/>
              </xsl:call-template>
            </xsl:for-each>
          </xsl:when>
          <xsl:otherwise>
            <xsl:for-each select="$groups[normalize-space(.) != '']/.. | $groups[normalize-space(.) = ''][1]/..">
              <xsl:call-template name="test-item">
                <xsl:with-param name="index" select="$index"/>
              </xsl:call-template>
            </xsl:for-each>
          </xsl:otherwise>
        </xsl:choose>
      </xsl:if>
      <xsl:call-template name="tests-at">
        <xsl:with-param name="index" select="$index + 1"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>

  <!-- The current test as an item at index. -->
  <xsl:template name="test-item">
    <xsl:param name="index"/>
    <item kind="test" index="{$index}">
      <xsl:call-template name="fields">
        <xsl:with-param name="nodes" select="."/>
        <xsl:with-param name="of" select="$test-directives"/>
        <xsl:with-param name="index" select="$index"/>
      </xsl:call-template>
    </item>
  </xsl:template>
</xsl:stylesheet>
