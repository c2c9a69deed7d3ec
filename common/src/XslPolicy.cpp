/*
 * Runs XSLT transformations under restrictions and decides how libxslt reads its files.
 * applyStylesheet gives each run a fresh context with preferences that forbid writing files,
 * creating directories and using the network. Separately, readOnlyRegularFiles installs a loader
 * for the whole process that turns a URI into a local path, reads that file into memory and parses
 * it from there. It has to be called before the first style sheet is loaded for that sheet to go
 * through the loader.
 */
#include <common/XslPolicy.h>

#include <common/RegularFile.h>

#include <libxml/parser.h>
#include <libxml/uri.h>
#include <libxml/xinclude.h>
#include <libxslt/documents.h>
#include <libxslt/transform.h>

#include <climits>
#include <mutex>
#include <string>

namespace VornDiags
{
namespace Common
{

namespace
{

// The file of a local URI ("file:" or a plain path, with %-escapes); empty for any other.
std::string localPath(const xmlChar* uri)
{
    std::string text = uri != nullptr ? reinterpret_cast<const char*>(uri) : "";
    if (text.compare(0, 7, "file://") == 0)
        text.erase(0, 7);
    else if (text.compare(0, 5, "file:") == 0)
        text.erase(0, 5);
    else if (text.find("://") != std::string::npos)
        return "";
    char* unescaped = xmlURIUnescapeString(text.c_str(), 0, nullptr);
    if (unescaped == nullptr)
        return "";
    // Copied so that libxml2's buffer can be freed here.
    std::string path(unescaped);
    xmlFree(unescaped);
    return path;
}

// Loads style sheets and the documents they read as libxslt's own loader does, but reads
// the file itself only when it is a regular file: a FIFO in its place neither hangs the
// program nor feeds it.
xmlDocPtr loadRegularFile(const xmlChar* uri, xmlDictPtr dict, int options, void* /*context*/,
                          xsltLoadType /*type*/)
{
    const std::string path = localPath(uri);
    std::string text;
    std::string why;
    if (path.empty() || !readRegularFile(path, text, why) ||
        text.size() > static_cast<size_t>(INT_MAX))
    {
        xmlGenericError(xmlGenericErrorContext, "cannot read %s: %s\n",
                        reinterpret_cast<const char*>(uri),
                        why.empty() ? "not a local file" : why.c_str());
        return nullptr;
    }
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (parser == nullptr)
        return nullptr;
    if (dict != nullptr)
    {
        // A style sheet's documents share its dictionary.
        if (parser->dict != nullptr)
            xmlDictFree(parser->dict);
        // Freeing the parser drops one reference to its dictionary. The added reference pays for
        // that, so the caller's own stays valid.
        parser->dict = dict;
        xmlDictReference(dict);
    }
    // The original URI goes along as the document's base, against which relative references in it
    // are resolved.
    xmlDocPtr document = xmlCtxtReadMemory(parser, text.data(), static_cast<int>(text.size()),
                                           reinterpret_cast<const char*>(uri), nullptr, options);
    xmlFreeParserCtxt(parser);
    if (document != nullptr && (options & XML_PARSE_XINCLUDE) != 0 &&
        xmlXIncludeProcessFlags(document, options) < 0)
    {
        // A failed inclusion leaves a half-processed tree, which is dropped rather than handed on.
        xmlFreeDoc(document);
        return nullptr;
    }
    return document;
}

} // namespace

xsltSecurityPrefsPtr newXslSecurityPrefs()
{
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    if (prefs == nullptr)
        return nullptr;
    const xsltSecurityOption forbidden[] = {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                            XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK};
    for (xsltSecurityOption option : forbidden)
    {
        // One option that cannot be set discards the whole object, so a caller gets either all
        // four prohibitions or null.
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
    // Either allocation may have failed, so each is freed only if it exists.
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
    // libxslt can return a tree although the run failed or was stopped, for instance by a
    // terminating xsl:message. Only the context's state tells, so it is checked before the context
    // is freed.
    if (result != nullptr && context->state != XSLT_STATE_OK)
    {
        xmlFreeDoc(result);
        result = nullptr;
    }
    xsltFreeTransformContext(context);
    // The context points to the preferences without owning them, so they go after it.
    xsltFreeSecurityPrefs(prefs);
    return result;
}

void readOnlyRegularFiles()
{
    static std::once_flag s_done;
    std::call_once(s_done, [] { xsltSetLoaderFunc(&loadRegularFile); });
}

} // namespace Common
} // namespace VornDiags
