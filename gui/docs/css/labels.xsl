<?xml version="1.0" encoding="UTF-8"?>
<!-- Shared by the page style sheets: the page's texts in the saved locale's language
     (English when the language has none), the verdict pictures and the page head. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:l="urn:zorbix:labels" exclude-result-prefixes="l">

    <l:labels>
        <l:t k="config.title" en="Zorbix Diagnostics: system configuration" de="Zorbix Diagnostics: Systemkonfiguration"/>
        <l:t k="result.title" en="Zorbix Diagnostics: test results" de="Zorbix Diagnostics: Testergebnisse"/>
        <l:t k="devices" en="Devices" de="Geräte"/>
        <l:t k="device" en="Device" de="Gerät"/>
        <l:t k="class" en="Class" de="Klasse"/>
        <l:t k="location" en="Location" de="Ort"/>
        <l:t k="status" en="Status" de="Zustand"/>
        <l:t k="description" en="Description" de="Beschreibung"/>
        <l:t k="information" en="Additional information" de="Weitere Angaben"/>
        <l:t k="characteristics" en="Characteristics" de="Merkmale"/>
        <l:t k="request" en="Request" de="Auftrag"/>
        <l:t k="test" en="Test" de="Test"/>
        <l:t k="verdict" en="Result" de="Ergebnis"/>
        <l:t k="message" en="Message" de="Meldung"/>
        <l:t k="pass" en="Pass" de="Durchlauf"/>
        <l:t k="count" en="Number of devices:" de="Anzahl der Geräte:"/>
        <l:t k="summary" en="Summary" de="Übersicht"/>
        <l:t k="none" en="No results were saved." de="Es wurden keine Ergebnisse gespeichert."/>
        <l:t k="nodevices" en="No devices were saved." de="Es wurden keine Geräte gespeichert."/>
        <l:t k="passed" en="passed" de="bestanden"/>
        <l:t k="warning" en="warning" de="Warnung"/>
        <l:t k="failed" en="failed" de="fehlgeschlagen"/>
        <l:t k="aborted" en="aborted" de="abgebrochen"/>
        <l:t k="unknown" en="unknown" de="unbekannt"/>
        <l:t k="error" en="error" de="Fehler"/>
        <l:t k="information.event" en="information" de="Information"/>
    </l:labels>

    <xsl:template name="label">
        <xsl:param name="key"/>
        <xsl:param name="lang"/>
        <xsl:variable name="entry" select="document('')/xsl:stylesheet/l:labels/l:t[@k = $key]"/>
        <xsl:choose>
            <xsl:when test="$lang = 'de' and $entry/@de"><xsl:value-of select="$entry/@de"/></xsl:when>
            <xsl:when test="$entry/@en"><xsl:value-of select="$entry/@en"/></xsl:when>
            <xsl:otherwise><xsl:value-of select="$key"/></xsl:otherwise>
        </xsl:choose>
    </xsl:template>

    <!-- The picture of a result word or event type, as the program's picture store names them. -->
    <xsl:template name="picture">
        <xsl:param name="word"/>
        <xsl:param name="lang"/>
        <!-- The text beside the picture; the word's own label when empty. -->
        <xsl:param name="text"/>
        <xsl:variable name="file">
            <xsl:choose>
                <xsl:when test="$word = 'passed'">ok.gif</xsl:when>
                <xsl:when test="$word = 'warning'">warn.gif</xsl:when>
                <xsl:when test="$word = 'failed' or $word = 'error'">fail.gif</xsl:when>
                <xsl:when test="$word = 'aborted'">abort.gif</xsl:when>
                <xsl:when test="$word = 'information'">info.gif</xsl:when>
                <xsl:otherwise>unknown.gif</xsl:otherwise>
            </xsl:choose>
        </xsl:variable>
        <xsl:variable name="label">
            <xsl:call-template name="label">
                <xsl:with-param name="key">
                    <xsl:choose>
                        <xsl:when test="$word = 'information'">information.event</xsl:when>
                        <xsl:when test="$word = 'passed' or $word = 'warning' or $word = 'failed' or $word = 'aborted' or $word = 'error'"><xsl:value-of select="$word"/></xsl:when>
                        <xsl:otherwise>unknown</xsl:otherwise>
                    </xsl:choose>
                </xsl:with-param>
                <xsl:with-param name="lang" select="$lang"/>
            </xsl:call-template>
        </xsl:variable>
        <span class="verdict {substring-before($file, '.')}">
            <!-- As in the results tree, an unknown word has no picture. -->
            <xsl:if test="$file != 'unknown.gif'">
                <img src="images/{$file}" alt="{$label}" title="{$label}" width="16" height="16"/>
                <xsl:text> </xsl:text>
            </xsl:if>
            <xsl:choose>
                <xsl:when test="string($text) != ''"><xsl:value-of select="$text"/></xsl:when>
                <xsl:otherwise><xsl:value-of select="$label"/></xsl:otherwise>
            </xsl:choose>
        </span>
    </xsl:template>

    <xsl:template name="head">
        <xsl:param name="title"/>
        <head>
            <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
            <title><xsl:value-of select="$title"/></title>
            <link rel="stylesheet" type="text/css" href="docs/css/kvr.css"/>
            <link rel="stylesheet" type="text/css" href="docs/css/scheme.css"/>
        </head>
    </xsl:template>

    <xsl:template name="banner">
        <xsl:param name="title"/>
        <div class="banner">
            <img src="images/appicon.gif" alt="" class="logo"/>
            <h1><xsl:value-of select="$title"/></h1>
        </div>
    </xsl:template>
</xsl:stylesheet>
