/*
 * Gives the fuzz targets their common tools: decoding of fuzzer bytes, small reference models,
 * libxml2 access, a scratch file and failure reporting. A target feeds the same input to the
 * program's code and to a model such as xmlReadBack or referenceCfgValue, then compares the two. A
 * mismatch ends in fail, which aborts the process so that the fuzzing engine notices the input.
 * The scratch file has one path for the whole process and is overwritten by each write, so inputs
 * must be handled one after another.
 */
#include "FuzzSupport.h"

#include "TempDir.h"

#include <libxml/parser.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ZorbixFuzz
{

// Does not return. Because abort runs no destructors, the scratch directory stays on disk after a
// failure.
void fail(const std::string& what, const std::vector<std::string>& texts)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    for (const std::string& text : texts)
        std::fprintf(stderr, "  \"%s\"\n", printable(text).c_str());
    std::fflush(stderr);
    std::abort();
}

// ---- ByteReader

std::uint8_t ByteReader::byte()
{
    // Past the end this yields 0 instead of failing, so any input is a complete program: counts
    // read there become 0 and their loops end.
    return atEnd() ? 0 : m_data[m_pos++];
}

// The first byte is the most significant: 01 02 03 04 gives 0x01020304. With only 01 left, the
// missing bytes count as zero and the result is 0x01000000.
std::uint32_t ByteReader::word()
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | byte();
    return value;
}

// A length byte comes first, so a text has at most 255 bytes. It is cut to what is left: a length
// of 5 with two bytes remaining gives those two. The text may contain NUL bytes.
std::string ByteReader::text()
{
    const std::size_t length = byte();
    const std::size_t available = atEnd() ? 0 : m_size - m_pos;
    const std::size_t taken = length < available ? length : available;
    std::string out(reinterpret_cast<const char*>(m_data) + m_pos, taken);
    m_pos += taken;
    return out;
}

// The list must not be empty, because its size is the divisor. The returned reference points into
// the list: byte 7 over five choices gives the element at index 2.
const std::string& ByteReader::pick(const std::vector<std::string>& choices)
{
    return choices[byte() % choices.size()];
}

// ---- What a parser reads back

namespace
{

// The well-formed UTF-8 sequences: lead bytes, length, and the range of the second byte
// (further bytes are 80..BF).
struct Utf8Form
{
    unsigned char firstLead, lastLead;
    std::size_t length;
    unsigned char low, high;
};

// The narrowed second bytes shut out forms that are otherwise shaped correctly: E0 from A0 and F0
// from 90 exclude overlong forms, ED up to 9F excludes surrogates, and F4 up to 8F stops at
// U+10FFFF. Leads without a row, such as C0, C1 and F5 to FF, never begin a sequence.
const Utf8Form UTF8_FORMS[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

const std::string FFFD = "\xEF\xBF\xBD";

bool allowedInXml(std::uint32_t c)
{
    if (c < 0x20)
        return c == 0x9 || c == 0xA || c == 0xD;
    if (c >= 0xD800 && c <= 0xDFFF)
        return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// The code point of the reference "&#...;" at pos and its length, when it is one to a
// character that XML allows.
bool characterReference(const std::string& raw, std::size_t pos, std::uint32_t& codePoint,
                        std::size_t& length)
{
    if (raw.compare(pos, 2, "&#") != 0)
        return false;
    std::size_t i = pos + 2;
    // Only a lower-case x marks a hex reference. With "&#X41;" the X is then met as a non-digit
    // and the reference is refused.
    const bool hex = i < raw.size() && raw[i] == 'x';
    if (hex)
        ++i;
    const char* digitSet = hex ? "0123456789abcdefABCDEF" : "0123456789";
    const std::size_t end = raw.find_first_not_of(digitSet, i);
    if (end == std::string::npos || end == i || raw[end] != ';')
        return false;
    std::string digits = raw.substr(i, end - i);
    // Strips leading zeros but keeps the last digit, so "0000065" becomes "65" and "000" becomes
    // "0", which is refused later as NUL.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // Eight digits fit in 32 bits in either base, so neither the conversion nor the cast below can
    // lose anything.
    if (digits.size() > 8)
        return false;
    const unsigned long value = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
    if (!allowedInXml(static_cast<std::uint32_t>(value)) || value > 0x10FFFF)
        return false;
    codePoint = static_cast<std::uint32_t>(value);
    length = end + 1 - pos;
    return true;
}

} // namespace

// Does not check its argument. As an example, 0xE9 takes the two-byte branch: 0xC0 | 3 gives C3
// and 0x80 | 0x29 gives A9.
std::string utf8(std::uint32_t c)
{
    std::string out;
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Predicts what a parser returns once raw has been escaped and parsed. It goes through the text
// once and never rescans its output, so "&#38;#60;" gives "&#60;" and not "<". Each branch moves
// forward by at least one byte. The attribute flag matters only for tabs and line ends, which
// become spaces there.
std::string xmlReadBack(const std::string& raw, bool attribute)
{
    static const struct
    {
        const char* entity;
        char character;
    } ENTITIES[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    std::size_t i = 0;
    while (i < raw.size())
    {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == '&')
        {
            bool done = false;
            for (const auto& e : ENTITIES)
            {
                const std::size_t n = std::strlen(e.entity);
                if (raw.compare(i, n, e.entity) == 0)
                {
                    out += e.character;
                    i += n;
                    done = true;
                    break;
                }
            }
            std::uint32_t codePoint = 0;
            std::size_t length = 0;
            if (!done && characterReference(raw, i, codePoint, length))
            {
                out += utf8(codePoint);
                i += length;
                done = true;
            }
            if (!done)
            {
                // Any other ampersand stands for itself. Only that one byte is used up, so the
                // text behind it is read normally: "&amp" without a semicolon comes back
                // unchanged.
                out += '&';
                ++i;
            }
            continue;
        }
        if (c >= 0x80)
        {
            const Utf8Form* form = nullptr;
            for (const Utf8Form& f : UTF8_FORMS)
                if (c >= f.firstLead && c <= f.lastLead)
                    form = &f;
            // Starts at 1 for the lead byte, so a byte that begins no sequence is replaced alone.
            // For E2 82 '<' the count reaches 2: one replacement covers both bytes and '<' is read
            // next. For ED A0 80 it stays at 1 each time, which gives three replacements.
            std::size_t good = 1; // bytes of the sequence that fit its form
            while (form != nullptr && good < form->length && i + good < raw.size())
            {
                const unsigned char next = static_cast<unsigned char>(raw[i + good]);
                const unsigned char low = good == 1 ? form->low : 0x80;
                const unsigned char high = good == 1 ? form->high : 0xBF;
                if (next < low || next > high)
                    break;
                ++good;
            }
            if (form == nullptr || good < form->length)
                out += FFFD;
            else
            {
                const std::string sequence = raw.substr(i, good);
                // U+FFFE and U+FFFF are the only well-formed sequences XML forbids.
                out += sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF" ? FFFD : sequence;
            }
            i += good;
            continue;
        }
        if (c == '\r')
        {
            // A carriage return before a line feed adds nothing, because the line feed produces
            // the single line end on the next round. Alone, it counts as a line end itself.
            if (i + 1 >= raw.size() || raw[i + 1] != '\n')
                out += attribute ? ' ' : '\n';
        }
        else if (c == '\t' || c == '\n')
            out += attribute ? ' ' : static_cast<char>(c);
        else if (c < 0x20)
            out += FFFD;
        else
            out += static_cast<char>(c);
        ++i;
    }
    return out;
}

// ---- libxml2

XmlDocument::XmlDocument(const std::string& text)
    : m_doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "fuzz.xml", "UTF-8",
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING))
{
}

XmlDocument::~XmlDocument()
{
    if (m_doc != nullptr)
        xmlFreeDoc(m_doc);
}

// The node belongs to the document and is valid only as long as this object lives. Text that could
// not be parsed gives null.
xmlNodePtr XmlDocument::root() const
{
    return m_doc == nullptr ? nullptr : xmlDocGetRootElement(m_doc);
}

std::string nodeName(xmlNodePtr node)
{
    return node->name == nullptr ? std::string() : reinterpret_cast<const char*>(node->name);
}

std::string nodeText(xmlNodePtr node)
{
    // libxml2 returns a copy that the caller has to free, so it is first taken over into a string.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content == nullptr ? std::string() : reinterpret_cast<char*>(content);
    xmlFree(content);
    return text;
}

// An attribute that is absent gives nothing, while one that is present but empty gives an empty
// string.
std::optional<std::string> nodeAttribute(xmlNodePtr node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr)
        return std::nullopt;
    std::string text = reinterpret_cast<char*>(value);
    xmlFree(value);
    return text;
}

// Direct children only, in document order. Text between elements, such as indentation, is skipped.
std::vector<xmlNodePtr> elementChildren(xmlNodePtr node)
{
    std::vector<xmlNodePtr> children;
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            children.push_back(child);
    return children;
}

// ---- Configuration files

std::optional<std::string> referenceCfgValue(const std::string& content, const std::string& section,
                                             const std::string& key)
{
    bool inSection = false;
    std::size_t start = 0;
    while (start < content.size())
    {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        // Removes one carriage return, so files with CRLF line ends read the same as those with
        // LF.
        if (!line.empty() && line[line.size() - 1] == '\r')
            line.erase(line.size() - 1);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[')
        {
            const std::size_t close = line.find(']');
            // Each header sets the state anew, so a section that appears twice is searched both
            // times. Text behind the bracket is ignored, and a header without a closing bracket
            // matches no section.
            inSection = close != std::string::npos && line.substr(1, close - 1) == section;
        }
        else if (inSection)
        {
            const std::size_t eq = line.find('=');
            // Nothing is trimmed: "key = 1" defines "key " with the value " 1". The first match
            // wins, and the value may itself contain "=", so "a=b=c" gives "b=c".
            if (eq != std::string::npos && line.substr(0, eq) == key)
                return line.substr(eq + 1);
        }
    }
    return std::nullopt;
}

std::vector<std::string> commaItems(const std::string& list)
{
    std::vector<std::string> items;
    std::string item;
    // The added comma closes the last item without extra code after the loop. Empty items are
    // dropped, so ",a,,b" gives "a" and "b", and an empty list gives none. Spaces stay part of an
    // item.
    for (char c : list + ",")
    {
        if (c != ',')
        {
            item += c;
            continue;
        }
        if (!item.empty())
            items.push_back(item);
        item.clear();
    }
    return items;
}

// ---- Scratch file

namespace
{

// Made at the first use; removed with everything in it when the process exits.
const TempDir& scratchDirectory()
{
    static const TempDir s_directory;
    return s_directory;
}

} // namespace

const std::string& ScratchFile::directory()
{
    return scratchDirectory().path();
}

const std::string& ScratchFile::path()
{
    static const std::string s_file = scratchDirectory().file("input");
    return s_file;
}

void ScratchFile::write(const std::uint8_t* data, std::size_t size)
{
    std::FILE* out = std::fopen(path().c_str(), "wb");
    // Opening with "wb" has already emptied the file, so a size of 0 needs no write. The result of
    // fclose counts too, because buffered data may reach the disk only then.
    if (out == nullptr || (size != 0 && std::fwrite(data, 1, size, out) != size) ||
        std::fclose(out) != 0)
        fail("cannot write the scratch file", {path()});
}

void ScratchFile::write(const std::string& content)
{
    write(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
}

// Backslashes are escaped as well, so a printed "\x0A" always means the byte and never four typed
// characters.
std::string printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
    {
        if (c == '\\' || c == '"')
        {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
        {
            // Room for the backslash, the x, two hex digits and the closing NUL.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

} // namespace ZorbixFuzz
