/*
 * Sets up libxml2 and libxslt once per process, however many callers reach initialize, and runs
 * that set-up before each parse.
 */
#include "CliXmlLibrary.h"

#include <common/XmlParse.h>
#include <common/XslPolicy.h>

#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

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
    Common::refuseNetworkLoads();
    xsltSetXIncludeDefault(1);
    Common::readOnlyRegularFiles();
}

} // namespace

CliXmlLibrary::CliXmlLibrary()
{
    initialize();
}

CliXmlLibrary::~CliXmlLibrary()
{
    // libxslt is built on libxml2, so it is released first. The once flag stays set, so a later
    // initialize would set nothing up again: this object has to outlive all parsing.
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
    return Common::parseXmlText(text);
}

xmlDocPtr CliXmlLibrary::parseToRead(const std::string& text)
{
    initialize();
    return Common::parseXmlTextToRead(text);
}

} // namespace BriskCli
} // namespace VornDiags
