/*
 * Runs an XSLT style sheet over XML text with libxml2 and libxslt. The constructor, reached
 * through getInstance, sets the process-wide library options before s_initialized lets transform
 * proceed. transform serialises the result into memory first, so a failure up to that point leaves
 * the stream untouched. Each library object sits in a holder, which frees it on every early
 * return. getInstance takes no lock itself; the bridge calls it under its own mutex.
 */
#include "xformutil/XslUtility.h"

#include <common/XmlParse.h>
#include <common/XslPolicy.h>

#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <climits>
#include <cstring>
#include <memory>

namespace VornDiags
{

XslUtility* XslUtility::s_pXslUtility = nullptr;
bool XslUtility::s_initialized = false;

namespace
{

// Seven pairs fill 14 of the 16 slots below, which leaves room for the terminating null.
const size_t MAX_PARAMETERS = 7;
// name, value, ..., and the terminating null entry
const size_t PARAMETER_SLOTS = 16;

struct DocFree
{
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct StylesheetFree
{
    void operator()(xsltStylesheetPtr style) const { xsltFreeStylesheet(style); }
};
struct TextFree
{
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using DocHolder = std::unique_ptr<xmlDoc, DocFree>;
using StylesheetHolder = std::unique_ptr<xsltStylesheet, StylesheetFree>;
using TextHolder = std::unique_ptr<xmlChar, TextFree>;

} // namespace

XslUtility* XslUtility::getInstance()
{
    if (s_pXslUtility == nullptr)
    {
        s_pXslUtility = new XslUtility();
    }
    return s_pXslUtility;
}

bool XslUtility::isInitialized()
{
    return s_initialized;
}

XslUtility::XslUtility()
{
    // libxml2's own defaults stay as the program set them: every parse here names its
    // options. Nothing is ever loaded from the network, by this utility or anyone else.
    VornDiags::Common::refuseNetworkLoads();
    // Covers documents that libxslt loads itself, such as those read through document().
    xsltSetXIncludeDefault(1);
    s_initialized = true;
}

XslUtility::~XslUtility()
{
    xsltCleanupGlobals();
    xmlCleanupParser();
    s_initialized = false;
    // Clearing the pointer lets a later getInstance build a new object.
    if (s_pXslUtility == this)
    {
        s_pXslUtility = nullptr;
    }
}

int32_t XslUtility::transform(const std::string& styleSheetFile,
                              std::map<std::string, std::string> parameters,
                              const std::string& xmlText, std::ostream& out)
{
    if (!s_initialized)
    {
        return -1;
    }
    StylesheetHolder style(
        xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(styleSheetFile.c_str())));

    DocHolder doc(VornDiags::Common::parseXmlText(xmlText));
    if (!doc)
    {
        return -1;
    }

    if (parameters.size() > MAX_PARAMETERS)
    {
        return -1;
    }
    // All null at first, so the list ends itself: two parameters fill slots 0 to 3 and slot 4
    // stays null. The pointers lead into the map, which lives until transform returns.
    const char* params[PARAMETER_SLOTS] = {};
    size_t slot = 0;
    for (const auto& parameter : parameters)
    {
        params[slot++] = parameter.first.c_str();
        params[slot++] = parameter.second.c_str();
    }

    if (!style)
    {
        return -1;
    }
    DocHolder result(VornDiags::Common::applyStylesheet(style.get(), doc.get(), params));
    if (!result)
    {
        return -1;
    }

    xmlChar* saved = nullptr;
    int savedLength = 0;
    // Follows the style sheet's xsl:output settings. An empty result gives status 0 with no text,
    // which counts as success.
    const int saveStatus = xsltSaveResultToString(&saved, &savedLength, result.get(), style.get());
    TextHolder text(saved);
    if (saveStatus != 0)
    {
        return -1;
    }
    if (text && savedLength > 0)
    {
        out.write(reinterpret_cast<const char*>(text.get()), savedLength);
        if (!out)
        {
            return -1;
        }
    }
    return 0;
}

} // namespace VornDiags
