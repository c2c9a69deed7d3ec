#include "CliXmlLibrary.h"

#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace VornDiags
{
namespace BriskCli
{

namespace
{

std::once_flag s_initialized;

void setUp()
{
    xmlInitParser();
    xsltInit();
    exsltRegisterAll();
    // No document, DTD or entity is ever fetched over the network.
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    xsltSetXIncludeDefault(1);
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
