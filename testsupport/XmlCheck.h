// Well-formedness checks of generated XML through libxml2.
#ifndef TESTSUPPORT_XMLCHECK_H
#define TESTSUPPORT_XMLCHECK_H

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <optional>
#include <string>

namespace TestSupport
{

// The text content of the root element when xml parses as a well-formed document.
inline std::optional<std::string> parsedText(const std::string& xml)
{
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "check.xml", "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr)
        return std::nullopt;
    std::optional<std::string> text;
    if (xmlNodePtr root = xmlDocGetRootElement(doc))
    {
        xmlChar* content = xmlNodeGetContent(root);
        text = content == nullptr ? std::string() : reinterpret_cast<const char*>(content);
        xmlFree(content);
    }
    xmlFreeDoc(doc);
    return text;
}

inline bool isWellFormed(const std::string& xml)
{
    return parsedText(xml).has_value();
}

// A test name made of a case description: letters and digits kept, the rest "_".
inline std::string caseName(const std::string& what)
{
    std::string name;
    for (char c : what)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

} // namespace TestSupport

#endif
