/*
 * Walks a parsed libxml2 tree and turns it into start, text and end calls, from which endElement
 * alone decides what to store. The constructor does all the work: it hands each device below the
 * root to parseNode and frees the document before it returns. The stack of open element names
 * gives the depth that tells a device's _Key from a test's. m_deviceKey carries the current device
 * on to its tests, so a device's _Key must come before its test elements.
 */
#include "DeviceTestParser.h"

#include "CliException.h"
#include "CliLog.h"
#include "CliXmlLibrary.h"

#include <libxml/parser.h>

namespace VornDiags
{
namespace BriskCli
{

namespace
{

const int PARSE_ERROR = 7;

std::string nameOf(xmlNodePtr node)
{
    return node->name != nullptr ? reinterpret_cast<const char*>(node->name) : std::string();
}

} // namespace

DeviceTestParser::DeviceTestParser(const std::string& xml, DeviceTestMap* deviceTests)
    : m_deviceTests(deviceTests)
{
    xmlDocPtr document = CliXmlLibrary::parse(xml);
    if (document == nullptr)
    {
        const std::string message = "DeviceTestParset : Error with xmlParseMemory()";
        logError(message);
        throw CliException(message, PARSE_ERROR);
    }
    xmlNodePtr root = xmlDocGetRootElement(document);
    if (root == nullptr || nameOf(root) != "tree")
    {
        xmlFreeDoc(document);
        logError("Error during parsing enumeration xml : No <tree> root node found");
        throw CliException("Error during parsing memory stream in DeviceTestParser", PARSE_ERROR);
    }
    startElement(nameOf(root));
    for (xmlNodePtr child = root->children; child != nullptr; child = child->next)
    {
        if (nameOf(child) == "device")
            parseNode(document, child);
    }
    characters("");
    endElement(nameOf(root));
    xmlFreeDoc(document);
}

DeviceTestParser::~DeviceTestParser() = default;

void DeviceTestParser::parseNode(xmlDocPtr document, xmlNodePtr element)
{
    startElement(nameOf(element));
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next)
    {
        if (child->type == XML_ELEMENT_NODE && nameOf(child) == "test")
        {
            parseNode(document, child);
            continue;
        }
        startElement(nameOf(child));
        // White space between elements also comes through here, as a text node without children;
        // the null result becomes an empty text.
        xmlChar* text = xmlNodeListGetString(document, child->children, 1);
        characters(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        endElement(nameOf(child));
        xmlFree(text);
    }
    endElement(nameOf(element));
}

void DeviceTestParser::startElement(const std::string& name)
{
    // Drops the text of the element before, since characters() only appends.
    m_text.clear();
    m_elements.push_back(name);
}

void DeviceTestParser::characters(const std::string& text)
{
    m_text += text;
}

void DeviceTestParser::endElement(const std::string& name)
{
    if (!m_elements.empty())
        m_elements.pop_back();
    // The depth is taken after the pop, so it counts the parents still open: tree and device make
    // 2 for a device's _Key; tree, device and test make 3 for a test's.
    const size_t depth = m_elements.size();
    if (depth == 2 && name == "_Key")
    {
        // The key of a device: an entry already there keeps its tests.
        m_deviceTests->emplace(m_text, std::vector<std::string>());
        m_deviceKey = m_text;
    }
    else if (depth == 3 && name == "_Key")
    {
        const auto device = m_deviceTests->find(m_deviceKey);
        if (device != m_deviceTests->end())
            device->second.push_back(m_text);
        else
            logInfo("No test vector found for " + m_deviceKey);
    }
    else if (depth == 1 && name == "device")
    {
        m_deviceKey.clear();
    }
}

} // namespace BriskCli
} // namespace VornDiags
