/*
 * Turns an XML text into output through a style sheet looked up by process type. process loads the
 * sheet, parses the text, passes the parameters as a C array, applies the sheet and writes the
 * saved result. The sheet sits in m_stylesheet only during that call; the two documents are locals
 * that each failing branch frees before it throws. Output is written only after the whole result
 * has been saved as text, so those failures leave the stream untouched.
 */
#include "CliXslEngine.h"

#include "BriskCliConfig.h"
#include "BriskCliConstants.h"
#include "CliException.h"
#include "CliLog.h"
#include "CliXmlLibrary.h"

#include <common/XslPolicy.h>

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

namespace VornDiags
{
namespace BriskCli
{

namespace
{

const int NO_STYLESHEET = 5;
const int PARSE_ERROR = 7;
const int TOO_MANY_PARAMETERS = 8;
const int RENDER_ERROR = 9;
const size_t PARAMETER_ENTRIES = 16;

} // namespace

CliXslEngine::CliXslEngine()
    : CliXslEngine(*BriskCliConfig::getInstance(BriskCliConstants::s_configFileName))
{
}

// Only a reference to config is kept, so it must outlive the engine.
CliXslEngine::CliXslEngine(const BriskCliConfig& config) : m_stylesheet(nullptr), m_config(config)
{
    CliXmlLibrary::initialize();
}

CliXslEngine::~CliXslEngine()
{
    // Frees a sheet that is still held when an exception, such as one from the output stream, left
    // process early.
    releaseStylesheet();
}

void CliXslEngine::releaseStylesheet()
{
    if (m_stylesheet != nullptr)
        xsltFreeStylesheet(m_stylesheet);
    m_stylesheet = nullptr;
}

void CliXslEngine::loadStylesheet(const std::string& fileName)
{
    const std::string path = m_config.getBaseDirectory() + BriskCliConstants::s_pathSeparator +
                             m_config.getXslPath() + BriskCliConstants::s_pathSeparator + fileName;
    logInfo("Loading CLI xsl file - " + path);
    // Frees any earlier sheet first, since the assignment below would lose its pointer. The new
    // pointer is null when the file cannot be parsed; nothing is thrown here.
    releaseStylesheet();
    m_stylesheet = xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(path.c_str()));
}

void CliXslEngine::process(const std::string& processType,
                           std::map<std::string, std::string> parameters, const std::string& xml,
                           std::ostream& out)
{
    const std::string fileName = m_config.getXslFile(processType);
    if (fileName.empty())
    {
        logError("CliXslEngine::process: xsl file not found. processtype - " + processType);
        throw CliException("Error in getting xsl file from config file", NO_STYLESHEET);
    }
    logInfo("Loading stylesheet - " + fileName);
    loadStylesheet(fileName);

    xmlDocPtr document = CliXmlLibrary::parseToRead(xml);
    if (document == nullptr)
    {
        const std::string message = "CliXslEngine : Error with xmlParseMemory()";
        logError(message);
        releaseStylesheet();
        throw CliException(message, PARSE_ERROR);
    }

    // libxslt expects name, value, name, value and a closing null. The entries point into the
    // strings of parameters, which is this call's own copy and lives until process returns.
    const char* table[PARAMETER_ENTRIES + 1] = {};
    size_t used = 0;
    for (const auto& parameter : parameters)
    {
        logInfo("Setting xsl param, Name : " + parameter.first + " Value : " + parameter.second);
        // With 14 entries used (seven pairs), 14 + 2 is above 15, so the eighth pair is refused;
        // the seventh passes with 12 + 2 = 14.
        if (used + 2 > PARAMETER_ENTRIES - 1)
        {
            const std::string message = "Too many XSL parameters passed";
            logError(message);
            xmlFreeDoc(document);
            releaseStylesheet();
            throw CliException(message, TOO_MANY_PARAMETERS);
        }
        table[used++] = parameter.first.c_str();
        table[used++] = parameter.second.c_str();
    }
    table[used] = nullptr;

    xmlDocPtr result = Common::applyStylesheet(m_stylesheet, document, table);
    if (result == nullptr)
    {
        xmlFreeDoc(document);
        releaseStylesheet();
        const std::string message = "Failed in saving xsltApplyStylesheet()";
        logError(message);
        throw CliException(message, RENDER_ERROR);
    }

    xmlChar* text = nullptr;
    int length = 0;
    // The sheet is needed here too, since its output settings decide how the result is saved. An
    // empty result can succeed with a null text, hence the test before the write.
    if (xsltSaveResultToString(&text, &length, result, m_stylesheet) != 0)
    {
        xmlFree(text);
        xmlFreeDoc(result);
        xmlFreeDoc(document);
        releaseStylesheet();
        const std::string message = "Failed in saving xsltSaveResultToString()";
        logError(message);
        throw CliException(message, RENDER_ERROR);
    }
    // Written before the documents are freed: the allocator's tidying after millions of
    // small frees would otherwise fall on the writing.
    if (text != nullptr && length > 0)
        out.write(reinterpret_cast<const char*>(text), length);
    xmlFree(text);
    xmlFreeDoc(result);
    xmlFreeDoc(document);
    releaseStylesheet();
}

std::string CliXslEngine::xpathString(const std::string& text)
{
    // XPath 1.0 literals have no escape character, so the text is wrapped in the kind of quote it
    // does not contain.
    if (text.find('\'') == std::string::npos)
        return "'" + text + "'";
    if (text.find('"') == std::string::npos)
        return "\"" + text + "\"";
    // Both kinds of quote: concat('...', "'", '...').
    std::string expression = "concat(''";
    // Cuts the text at each single quote and puts that quote back as "'". For a'b"c the pieces are
    // a and b"c, giving concat('', 'a', "'", 'b"c'). The leading '' lets each piece start with a
    // comma, and a quote at the very end just adds an empty last piece.
    std::string::size_type start = 0;
    for (;;)
    {
        const std::string::size_type quote = text.find('\'', start);
        expression +=
            ", '" +
            text.substr(start, quote == std::string::npos ? std::string::npos : quote - start) +
            "'";
        if (quote == std::string::npos)
            break;
        expression += ", \"'\"";
        start = quote + 1;
    }
    return expression + ")";
}

} // namespace BriskCli
} // namespace VornDiags
