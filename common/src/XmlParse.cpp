/*
 * Parses XML held in a string into a libxml2 document, substituting entities, loading external
 * DTDs and refusing network fetches.
 */
#include <common/XmlParse.h>

#include <libxml/parser.h>
#include <libxml/xmlIO.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace VornDiags
{
namespace Common
{

const int XML_PARSE_OPTIONS = XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_NONET;
const int XML_STRICT_READ_OPTIONS = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

namespace
{

xmlDocPtr parseWith(const std::string& text, int options)
{
    // The text ends at its first NUL, so "<a>x</a>\0<b>" parses as "<a>x</a>".
    const size_t length = std::strlen(text.c_str());
    // xmlReadMemory takes its length as an int; a longer text would be cut or turn negative in the
    // cast.
    if (length > static_cast<size_t>(INT_MAX))
        return nullptr;
    return xmlReadMemory(text.c_str(), static_cast<int>(length), nullptr, nullptr, options);
}

} // namespace

xmlDocPtr parseXmlText(const std::string& text)
{
    return parseWith(text, XML_PARSE_OPTIONS);
}

xmlDocPtr parseXmlTextToRead(const std::string& text)
{
    return parseWith(text, XML_PARSE_OPTIONS | XML_PARSE_COMPACT);
}

void refuseNetworkLoads()
{
    static std::once_flag s_done;
    std::call_once(s_done, [] { xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader); });
}

} // namespace Common
} // namespace VornDiags
