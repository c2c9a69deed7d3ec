#include <common/XmlText.h>

#include <cstddef>
#include <cstdint>

namespace VornDiags
{
namespace Common
{
namespace
{

const char REPLACEMENT[] = "\xEF\xBF\xBD"; // U+FFFD

bool isXmlChar(std::uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

int digitValue(unsigned char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A character reference ("&#...;") that names a character XML allows.
struct NumericReference
{
    std::size_t length = 0;      // of the whole reference as written, 0 when there is none
    std::size_t digits = 0;      // where its digits start
    std::size_t significant = 0; // where its first digit other than a leading zero stands
};

NumericReference numericReference(const std::string& text, std::size_t pos)
{
    NumericReference found;
    const std::size_t n = text.size();
    std::size_t i = pos + 2; // behind "&#"
    const bool hex = i < n && text[i] == 'x';
    if (hex)
        ++i;
    const std::size_t digits = i;
    std::uint32_t value = 0;
    for (int d; i < n && (d = digitValue(static_cast<unsigned char>(text[i]), hex)) >= 0; ++i)
    {
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        if (value > 0x10FFFF)
            value = 0x110000; // out of range however many digits follow
    }
    if (i == digits || i >= n || text[i] != ';' || !isXmlChar(value))
        return found;
    found.length = i + 1 - pos;
    found.digits = digits;
    found.significant = digits;
    while (text[found.significant] == '0')
        ++found.significant; // the value is not 0, so a digit other than 0 follows
    return found;
}

bool startsWith(const std::string& text, std::size_t pos, const char* prefix, std::size_t length)
{
    return text.compare(pos, length, prefix, length) == 0;
}

// Appends what an "&" at pos stands for and returns how many bytes of text it took: an
// entity as it is, a character reference without leading zeros (libxml2 refuses some
// long ones that name allowed characters), any other "&" as "&amp;".
std::size_t appendAmpersand(std::string& out, const std::string& text, std::size_t pos)
{
    static const struct
    {
        const char* text;
        std::size_t length;
    } entities[] = {{"&amp;", 5}, {"&lt;", 4}, {"&gt;", 4}, {"&quot;", 6}, {"&apos;", 6}};
    for (const auto& entity : entities)
    {
        if (startsWith(text, pos, entity.text, entity.length))
        {
            out.append(entity.text, entity.length);
            return entity.length;
        }
    }
    if (pos + 1 < text.size() && text[pos + 1] == '#')
    {
        const NumericReference reference = numericReference(text, pos);
        if (reference.length != 0)
        {
            out.append(text, pos, reference.digits - pos);
            out.append(text, reference.significant, pos + reference.length - reference.significant);
            return reference.length;
        }
    }
    out += "&amp;";
    return 1;
}

// Length of the well-formed UTF-8 sequence that starts at pos (lead byte 0x80 or above);
// otherwise 0, with bad set to the length of the maximal ill-formed subpart to replace.
std::size_t utf8SequenceLength(const std::string& text, std::size_t pos, std::size_t& bad,
                               std::uint32_t& codePoint)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    }
    else
    {
        bad = 1;
        return 0;
    }
    codePoint = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length; ++k)
    {
        const std::size_t i = pos + k;
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (i >= text.size() || byte(i) < lo || byte(i) > hi)
        {
            bad = k;
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    return length;
}

// A byte that every document carries as it is.
bool isPlain(unsigned char c)
{
    return (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'') ||
           c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::string encodeXmlText(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    appendXmlText(out, text);
    return out;
}

void appendXmlText(std::string& out, const std::string& text)
{
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n)
    {
        std::size_t plain = i;
        while (plain < n && isPlain(static_cast<unsigned char>(text[plain])))
            ++plain;
        if (plain > i)
        {
            out.append(text, i, plain - i);
            i = plain;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80)
        {
            std::size_t bad = 0;
            std::uint32_t codePoint = 0;
            const std::size_t length = utf8SequenceLength(text, i, bad, codePoint);
            if (length == 0 || codePoint == 0xFFFE || codePoint == 0xFFFF)
            {
                out += REPLACEMENT;
                i += length == 0 ? bad : length;
            }
            else
            {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        std::size_t length = 1;
        switch (c)
        {
        case '&':
            length = appendAmpersand(out, text, i);
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += REPLACEMENT;
            else
                out += static_cast<char>(c);
        }
        i += length;
    }
}

} // namespace Common
} // namespace VornDiags
