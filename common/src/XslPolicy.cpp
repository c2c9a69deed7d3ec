#include <common/XslPolicy.h>

#include <libxslt/transform.h>

namespace VornDiags
{
namespace Common
{

xsltSecurityPrefsPtr newXslSecurityPrefs()
{
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    if (prefs == nullptr)
        return nullptr;
    const xsltSecurityOption forbidden[] = {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                            XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK};
    for (xsltSecurityOption option : forbidden)
    {
        if (xsltSetSecurityPrefs(prefs, option, xsltSecurityForbid) != 0)
        {
            xsltFreeSecurityPrefs(prefs);
            return nullptr;
        }
    }
    return prefs;
}

xmlDocPtr applyStylesheet(xsltStylesheetPtr stylesheet, xmlDocPtr document, const char** parameters)
{
    if (stylesheet == nullptr || document == nullptr)
        return nullptr;
    xsltTransformContextPtr context = xsltNewTransformContext(stylesheet, document);
    xsltSecurityPrefsPtr prefs = newXslSecurityPrefs();
    if (context == nullptr || prefs == nullptr || xsltSetCtxtSecurityPrefs(prefs, context) != 0)
    {
        if (context != nullptr)
            xsltFreeTransformContext(context);
        if (prefs != nullptr)
            xsltFreeSecurityPrefs(prefs);
        return nullptr;
    }
    xmlDocPtr result =
        xsltApplyStylesheetUser(stylesheet, document, parameters, nullptr, nullptr, context);
    if (result != nullptr && context->state != XSLT_STATE_OK)
    {
        xmlFreeDoc(result);
        result = nullptr;
    }
    xsltFreeTransformContext(context);
    xsltFreeSecurityPrefs(prefs);
    return result;
}

} // namespace Common
} // namespace VornDiags
