#include "CliXmlLibrary.h"

#include "Utility.h"

#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/uri.h>
#include <libxml/xinclude.h>
#include <libxml/xmlIO.h>
#include <libxslt/documents.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>

namespace VornDiags
{
namespace BriskCli
{

namespace
{

std::once_flag s_initialized;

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
    if (path.empty() || !Utility::readRegularFile(path, text, why) ||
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
        parser->dict = dict;
        xmlDictReference(dict);
    }
    xmlDocPtr document = xmlCtxtReadMemory(parser, text.data(), static_cast<int>(text.size()),
                                           reinterpret_cast<const char*>(uri), nullptr, options);
    xmlFreeParserCtxt(parser);
    if (document != nullptr && (options & XML_PARSE_XINCLUDE) != 0 &&
        xmlXIncludeProcessFlags(document, options) < 0)
    {
        xmlFreeDoc(document);
        return nullptr;
    }
    return document;
}

void setUp()
{
    xmlInitParser();
    xsltInit();
    exsltRegisterAll();
    // No document, DTD or entity is ever fetched over the network.
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    xsltSetXIncludeDefault(1);
    xsltSetLoaderFunc(&loadRegularFile);
}

} // namespace

CliXmlLibrary::CliXmlLibrary()
{
    initialize();
}

CliXmlLibrary::~CliXmlLibrary()
{
    xsltCleanupGlobals();
    xmlCleanupParser();
}

void CliXmlLibrary::initialize()
{
    std::call_once(s_initialized, setUp);
}

xmlDocPtr CliXmlLibrary::parse(const std::string& text)
{
    initialize();
    const size_t length = std::strlen(text.c_str());
    if (length > static_cast<size_t>(INT_MAX))
        return nullptr;
    return xmlReadMemory(text.c_str(), static_cast<int>(length), nullptr, nullptr,
                         XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_NONET);
}

} // namespace BriskCli
} // namespace VornDiags
