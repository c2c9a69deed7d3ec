#include "gui/xml/XmlText.h"

#include <libxml/parser.h>

namespace ZorbixGui
{

namespace
{
std::string escape(const std::string& text, bool quotes)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += quotes ? "&quot;" : "\"";
            break;
        default:
            out += c;
        }
    }
    return out;
}
} // namespace

std::string escapeXmlText(const std::string& text)
{
    return escape(text, false);
}

std::string escapeXmlAttribute(const std::string& text)
{
    return escape(text, true);
}

int xmlReaderOptions()
{
    return XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
}

std::string trimBlanks(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
    {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
    {
        --end;
    }
    return text.substr(begin, end - begin);
}

} // namespace ZorbixGui
