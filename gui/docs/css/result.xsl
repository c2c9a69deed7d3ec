<?xml version="1.0" encoding="UTF-8"?>
<!-- The saved results (a result map whose first result carries the locale) as a page: one
     row per request with its verdict picture, under it its passes and their events. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
    <xsl:include href="labels.xsl"/>
    <xsl:output method="html" encoding="UTF-8" indent="yes"
                doctype-public="-//W3C//DTD HTML 4.01//EN"
                doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>

    <xsl:variable name="lang" select="string((//locale)[1])"/>

    <!-- A request's verdict: the worst word of its own result and its passes' results;
         an abort outranks everything, as in the results tree. -->
    <xsl:template name="worst">
        <xsl:param name="words"/>
        <xsl:variable name="w" select="concat(' ', normalize-space($words), ' ')"/>
        <xsl:choose>
            <xsl:when test="contains($w, ' aborted ')">aborted</xsl:when>
            <xsl:when test="contains($w, ' failed ')">failed</xsl:when>
            <xsl:when test="contains($w, ' warning ')">warning</xsl:when>
            <xsl:when test="contains($w, ' passed ')">passed</xsl:when>
            <xsl:otherwise>unknown</xsl:otherwise>
        </xsl:choose>
    </xsl:template>

    <!-- The program's own word: a "warning" with event code 1 is an abort. -->
    <xsl:template name="word">
        <xsl:param name="node"/>
        <xsl:choose>
            <xsl:when test="$node/testResult = 'warning' and $node/reportEventCode = '1'">aborted</xsl:when>
            <xsl:when test="$node/testResult"><xsl:value-of select="$node/testResult"/></xsl:when>
            <xsl:otherwise><xsl:value-of select="$node/eventType"/></xsl:otherwise>
        </xsl:choose>
    </xsl:template>

    <xsl:template match="/">
        <xsl:variable name="title">
            <xsl:call-template name="label">
                <xsl:with-param name="key">result.title</xsl:with-param>
                <xsl:with-param name="lang" select="$lang"/>
            </xsl:call-template>
        </xsl:variable>
        <html lang="{$lang}">
            <xsl:call-template name="head">
                <xsl:with-param name="title" select="$title"/>
            </xsl:call-template>
            <body class="results">
                <xsl:call-template name="banner">
                    <xsl:with-param name="title" select="$title"/>
                </xsl:call-template>
                <xsl:choose>
                    <xsl:when test="resultMap/result">
                        <xsl:apply-templates select="resultMap"/>
                    </xsl:when>
                    <xsl:otherwise>
                        <p class="empty">
                            <xsl:call-template name="label">
                                <xsl:with-param name="key">none</xsl:with-param>
                                <xsl:with-param name="lang" select="$lang"/>
                            </xsl:call-template>
                        </p>
                    </xsl:otherwise>
                </xsl:choose>
            </body>
        </html>
    </xsl:template>

    <xsl:template name="th">
        <xsl:param name="key"/>
        <th>
            <xsl:call-template name="label">
                <xsl:with-param name="key" select="$key"/>
                <xsl:with-param name="lang" select="$lang"/>
            </xsl:call-template>
        </th>
    </xsl:template>

    <xsl:template match="resultMap">
        <h2>
            <xsl:call-template name="label">
                <xsl:with-param name="key">summary</xsl:with-param>
                <xsl:with-param name="lang" select="$lang"/>
            </xsl:call-template>
        </h2>
        <table class="results">
            <thead>
                <tr>
                    <xsl:call-template name="th"><xsl:with-param name="key">request</xsl:with-param></xsl:call-template>
                    <xsl:call-template name="th"><xsl:with-param name="key">device</xsl:with-param></xsl:call-template>
                    <xsl:call-template name="th"><xsl:with-param name="key">test</xsl:with-param></xsl:call-template>
                    <xsl:call-template name="th"><xsl:with-param name="key">verdict</xsl:with-param></xsl:call-template>
                    <xsl:call-template name="th"><xsl:with-param name="key">message</xsl:with-param></xsl:call-template>
                </tr>
            </thead>
            <xsl:apply-templates select="result"/>
        </table>
    </xsl:template>

    <xsl:template match="result">
        <xsl:variable name="own">
            <xsl:call-template name="word"><xsl:with-param name="node" select="."/></xsl:call-template>
        </xsl:variable>
        <xsl:variable name="words">
            <xsl:value-of select="$own"/>
            <xsl:for-each select="pass[passID]">
                <xsl:text> </xsl:text>
                <xsl:call-template name="word"><xsl:with-param name="node" select="."/></xsl:call-template>
            </xsl:for-each>
        </xsl:variable>
        <xsl:variable name="verdict">
            <xsl:call-template name="worst"><xsl:with-param name="words" select="$words"/></xsl:call-template>
        </xsl:variable>
        <tbody class="request">
            <tr class="top">
                <td class="id"><xsl:value-of select="requestID"/></td>
                <td class="name"><xsl:value-of select="deviceName"/></td>
                <td><xsl:value-of select="testName"/></td>
                <td class="verdict">
                    <xsl:call-template name="picture">
                        <xsl:with-param name="word" select="$verdict"/>
                        <xsl:with-param name="lang" select="$lang"/>
                    </xsl:call-template>
                </td>
                <td class="message"><xsl:value-of select="reportMessage"/></td>
            </tr>
            <xsl:apply-templates select="pass"/>
        </tbody>
    </xsl:template>
    <xsl:template match="pass[passID]">
        <xsl:variable name="word">
            <xsl:call-template name="word"><xsl:with-param name="node" select="."/></xsl:call-template>
        </xsl:variable>
        <tr class="pass">
            <td class="id">
                <xsl:call-template name="label">
                    <xsl:with-param name="key">pass</xsl:with-param>
                    <xsl:with-param name="lang" select="$lang"/>
                </xsl:call-template>
                <xsl:text> </xsl:text>
                <xsl:value-of select="passID"/>
            </td>
            <td><xsl:value-of select="deviceName"/></td>
            <td><xsl:value-of select="testName"/></td>
            <td class="verdict">
                <xsl:call-template name="picture">
                    <xsl:with-param name="word" select="$word"/>
                    <xsl:with-param name="lang" select="$lang"/>
                </xsl:call-template>
            </td>
            <td class="message"><xsl:value-of select="reportMessage"/></td>
        </tr>
        <xsl:apply-templates select="event"/>
    </xsl:template>

    <!-- The events of a one-pass request stand in a pass element without its own result. -->
    <xsl:template match="pass">
        <xsl:apply-templates select="event"/>
    </xsl:template>

    <xsl:template match="event">
        <tr class="event">
            <td colspan="3"></td>
            <td class="verdict">
                <xsl:call-template name="picture">
                    <xsl:with-param name="word" select="string(eventType)"/>
                    <xsl:with-param name="lang" select="$lang"/>
                </xsl:call-template>
            </td>
            <td class="message"><xsl:value-of select="reportMessage"/></td>
        </tr>
    </xsl:template>
</xsl:stylesheet>
