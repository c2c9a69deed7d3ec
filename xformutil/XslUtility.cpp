#include "xformutil/XslUtility.h"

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

const size_t MAX_PARAMETERS = 7;
// name, value, ..., and the terminating null entry
const size_t PARAMETER_SLOTS = 16;

// The text is parsed as the process-wide defaults say (entities substituted,
// external DTDs loaded), but never from the network.
const int XML_TEXT_OPTIONS = XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_NONET;

xsltSecurityPrefsPtr s_securityPrefs = nullptr;
xmlExternalEntityLoader s_previousLoader = nullptr;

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

// Style sheets, the documents they load, their DTDs and XIncludes: local
// files may be read, nothing may be written and the network is out of reach.
bool restrictLibraries()
{
    s_previousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    s_securityPrefs = xsltNewSecurityPrefs();
    if (s_securityPrefs == nullptr)
    {
        return false;
    }
    const xsltSecurityOption forbidden[] = {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                            XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK};
    for (xsltSecurityOption option : forbidden)
    {
        if (xsltSetSecurityPrefs(s_securityPrefs, option, xsltSecurityForbid) != 0)
        {
            return false;
        }
    }
    xsltSetDefaultSecurityPrefs(s_securityPrefs);
    return true;
}

void removeRestrictions()
{
    xsltSetDefaultSecurityPrefs(nullptr);
    if (s_securityPrefs != nullptr)
    {
        xsltFreeSecurityPrefs(s_securityPrefs);
        s_securityPrefs = nullptr;
    }
    if (s_previousLoader != nullptr)
    {
        xmlSetExternalEntityLoader(s_previousLoader);
        s_previousLoader = nullptr;
    }
}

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
    xmlSubstituteEntitiesDefault(1);
    xmlLoadExtDtdDefaultValue = 1;
    xsltSetXIncludeDefault(1);
    // Without its restrictions the utility does not transform at all.
    s_initialized = restrictLibraries();
}

XslUtility::~XslUtility()
{
    removeRestrictions();
    xsltCleanupGlobals();
    xmlCleanupParser();
    s_initialized = false;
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

    const size_t length = std::strlen(xmlText.c_str());
    if (length > static_cast<size_t>(INT_MAX))
    {
        return -1;
    }
    DocHolder doc(xmlReadMemory(xmlText.c_str(), static_cast<int>(length), nullptr, nullptr,
                                XML_TEXT_OPTIONS));
    if (!doc)
    {
        return -1;
    }

    if (parameters.size() > MAX_PARAMETERS)
    {
        return -1;
    }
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
    DocHolder result(xsltApplyStylesheet(style.get(), doc.get(), params));
    if (!result)
    {
        return -1;
    }

    xmlChar* saved = nullptr;
    int savedLength = 0;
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
