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

#include <libxml/xmlreader.h>
#include <strings.h>

#include <memory>

namespace ZorbixGui
{

namespace
{
struct ReaderDeleter
{
    void operator()(xmlTextReader* r) const { xmlFreeTextReader(r); }
};

std::string lastError(const std::string& fallback)
{
    const xmlError* e = xmlGetLastError();
    if (e != nullptr && e->message != nullptr)
    {
        std::string m = e->message;
        while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
        {
            m.pop_back();
        }
        return m + " (line " + std::to_string(e->line) + ")";
    }
    return fallback;
}
} // namespace

void readXmlEvents(const std::string& document, const XmlEvents& events)
{
    if (document.empty())
    {
        throw XmlReadError("empty document");
    }
    xmlResetLastError();
    std::unique_ptr<xmlTextReader, ReaderDeleter> reader(xmlReaderForMemory(
        document.data(), static_cast<int>(document.size()), nullptr, "UTF-8", xmlReaderOptions()));
    if (!reader)
    {
        throw XmlReadError("cannot create the XML reader");
    }
    int status;
    bool sawRoot = false;
    while ((status = xmlTextReaderRead(reader.get())) == 1)
    {
        int type = xmlTextReaderNodeType(reader.get());
        const xmlChar* raw = nullptr;
        switch (type)
        {
        case XML_READER_TYPE_ELEMENT:
        {
            sawRoot = true;
            raw = xmlTextReaderConstName(reader.get());
            std::string name = raw ? reinterpret_cast<const char*>(raw) : "";
            bool empty = xmlTextReaderIsEmptyElement(reader.get()) == 1;
            if (events.start)
            {
                events.start(name);
            }
            if (empty && events.end)
            {
                events.end(name);
            }
            break;
        }
        case XML_READER_TYPE_END_ELEMENT:
            raw = xmlTextReaderConstName(reader.get());
            if (events.end)
            {
                events.end(raw ? reinterpret_cast<const char*>(raw) : "");
            }
            break;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
            raw = xmlTextReaderConstValue(reader.get());
            if (events.text && raw != nullptr)
            {
                events.text(reinterpret_cast<const char*>(raw));
            }
            break;
        case XML_READER_TYPE_ENTITY_REFERENCE:
            throw XmlReadError("entity references are not read");
        default:
            break;
        }
    }
    if (status != 0 || !sawRoot)
    {
        throw XmlReadError(lastError("malformed document"));
    }
}

bool sameName(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

} // namespace ZorbixGui
