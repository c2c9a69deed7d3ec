<?xml version="1.0" encoding="UTF-8"?>
<!-- The saved configuration (a device map whose first device carries the locale) as a page:
     one row per device with its status picture and its characteristics. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
    <xsl:include href="labels.xsl"/>
    <xsl:output method="html" encoding="UTF-8" indent="yes"
                doctype-public="-//W3C//DTD HTML 4.01//EN"
                doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>

    <xsl:variable name="lang" select="string((//locale)[1])"/>

    <xsl:template match="/">
        <xsl:variable name="title">
            <xsl:call-template name="label">
                <xsl:with-param name="key">config.title</xsl:with-param>
                <xsl:with-param name="lang" select="$lang"/>
            </xsl:call-template>
        </xsl:variable>
        <html lang="{$lang}">
            <xsl:call-template name="head">
                <xsl:with-param name="title" select="$title"/>
            </xsl:call-template>
            <body class="config">
                <xsl:call-template name="banner">
                    <xsl:with-param name="title" select="$title"/>
                </xsl:call-template>
                <xsl:apply-templates select="deviceMap"/>
                <xsl:if test="not(deviceMap/device)">
                    <p class="empty">
                        <xsl:call-template name="label">
                            <xsl:with-param name="key">nodevices</xsl:with-param>
                            <xsl:with-param name="lang" select="$lang"/>
                        </xsl:call-template>
                    </p>
                </xsl:if>
            </body>
        </html>
    </xsl:template>

    <xsl:template match="deviceMap">
        <h2>
            <xsl:call-template name="label">
                <xsl:with-param name="key">devices</xsl:with-param>
                <xsl:with-param name="lang" select="$lang"/>
            </xsl:call-template>
        </h2>
        <p class="count">
            <xsl:call-template name="label">
                <xsl:with-param name="key">count</xsl:with-param>
                <xsl:with-param name="lang" select="$lang"/>
            </xsl:call-template>
            <xsl:text> </xsl:text>
            <xsl:value-of select="count(device)"/>
        </p>
        <table class="devices">
            <thead>
                <tr>
                    <xsl:call-template name="th"><xsl:with-param name="key">device</xsl:with-param></xsl:call-template>
                    <xsl:call-template name="th"><xsl:with-param name="key">class</xsl:with-param></xsl:call-template>
                    <xsl:call-template name="th"><xsl:with-param name="key">location</xsl:with-param></xsl:call-template>
                    <xsl:call-template name="th"><xsl:with-param name="key">status</xsl:with-param></xsl:call-template>
                    <xsl:call-template name="th"><xsl:with-param name="key">description</xsl:with-param></xsl:call-template>
                    <xsl:call-template name="th"><xsl:with-param name="key">characteristics</xsl:with-param></xsl:call-template>
                </tr>
            </thead>
            <tbody>
                <xsl:apply-templates select="device">
                    <xsl:sort select="deviceClass"/>
                    <xsl:sort select="deviceLocation"/>
                </xsl:apply-templates>
            </tbody>
        </table>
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

    <xsl:template match="device">
        <tr>
            <xsl:attribute name="class">
                <xsl:choose>
                    <xsl:when test="position() mod 2 = 0">even</xsl:when>
                    <xsl:otherwise>odd</xsl:otherwise>
                </xsl:choose>
            </xsl:attribute>
            <td class="name"><xsl:value-of select="deviceName"/></td>
            <td><xsl:value-of select="deviceClass"/></td>
            <td class="location"><xsl:value-of select="deviceLocation"/></td>
            <td class="status">
                <xsl:call-template name="picture">
                    <xsl:with-param name="word">
                        <xsl:choose>
                            <xsl:when test="deviceStatusCode = '0'">passed</xsl:when>
                            <xsl:otherwise>warning</xsl:otherwise>
                        </xsl:choose>
                    </xsl:with-param>
                    <xsl:with-param name="lang" select="$lang"/>
                    <xsl:with-param name="text" select="string(deviceStatus)"/>
                </xsl:call-template>
            </td>
            <td>
                <xsl:value-of select="deviceDescription"/>
                <xsl:if test="string(deviceAdditionalInformation) != ''">
                    <div class="info"><xsl:value-of select="deviceAdditionalInformation"/></div>
                </xsl:if>
            </td>
            <td>
                <xsl:if test="*[starts-with(name(), 'Dev_Char_N_')]">
                    <table class="characteristics">
                        <xsl:for-each select="*[starts-with(name(), 'Dev_Char_N_')]">
                            <xsl:sort select="@order" data-type="number"/>
                            <xsl:variable name="k" select="substring-after(name(), 'Dev_Char_N_')"/>
                            <tr>
                                <td class="key"><xsl:value-of select="."/></td>
                                <td><xsl:value-of select="../*[name() = concat('Dev_Char_V_', $k)]"/></td>
                            </tr>
                        </xsl:for-each>
                    </table>
                </xsl:if>
            </td>
        </tr>
    </xsl:template>
</xsl:stylesheet>
