// Helpers shared by the fuzz targets: reading operands out of the input, the text an XML
// parser reads back from escaped text, a reference reader of configuration files, a
// private scratch file, and failing loudly so that the fuzzer keeps the input.
#ifndef ZORBIX_FUZZ_FUZZSUPPORT_H
#define ZORBIX_FUZZ_FUZZSUPPORT_H

#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZorbixFuzz
{

// Reports what went wrong, with the texts involved, and aborts.
[[noreturn]] void fail(const std::string& what, const std::vector<std::string>& texts = {});

inline void expect(bool ok, const std::string& what, const std::vector<std::string>& texts = {})
{
    if (!ok)
        fail(what, texts);
}

// Operands taken one after the other from the front of the input; past its end every
// read gives zero or the empty text.
class ByteReader
{
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos >= m_size; }
    std::uint8_t byte();
    std::uint32_t word();
    // A length byte, then that many bytes.
    std::string text();
    // An entry of the list chosen by the next byte.
    const std::string& pick(const std::vector<std::string>& choices);

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// The text an XML parser reports for raw after encodeXmlText(raw) has been written as
// element content (attribute false) or as a quoted attribute value (attribute true),
// worked out from the escaping rule itself:
// - "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and references "&#N;" / "&#xH;" to
//   characters that XML allows stand for their character; any other "&" is itself;
// - forbidden control characters, U+FFFE, U+FFFF and every maximal ill-formed UTF-8
//   subsequence read as U+FFFD;
// - a carriage return, alone or before a line feed, reads as one line feed (line-end
//   normalization), and in an attribute value tab, line feed and carriage return read
//   as spaces; characters from references are not normalized.
std::string xmlReadBack(const std::string& raw, bool attribute);

// The UTF-8 bytes of a code point.
std::string utf8(std::uint32_t codePoint);

// A parsed document, or null when the text is not well-formed; freed on destruction.
class XmlDocument
{
public:
    explicit XmlDocument(const std::string& text);
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    xmlDocPtr get() const { return m_doc; }
    xmlNodePtr root() const;

private:
    xmlDocPtr m_doc;
};

std::string nodeName(xmlNodePtr node);
// The text content of node (every text below it, references replaced).
std::string nodeText(xmlNodePtr node);
// The value of an attribute of node, or nothing when it has none of that name.
std::optional<std::string> nodeAttribute(xmlNodePtr node, const char* name);
// The element children of node, in document order.
std::vector<xmlNodePtr> elementChildren(xmlNodePtr node);

// What SysUtil::ReadCfgFile finds for key in [section] of a file holding content, read
// line by line from its documented format; nothing when the key is not there.
std::optional<std::string> referenceCfgValue(const std::string& content, const std::string& section,
                                             const std::string& key);
// The non-empty items of a comma-separated list.
std::vector<std::string> commaItems(const std::string& list);

// A file in a private directory made for this process (removed at exit with all that
// the targets made in it), rewritten for every input.
class ScratchFile
{
public:
    // The private directory.
    static const std::string& directory();
    static const std::string& path();
    static void write(const std::uint8_t* data, std::size_t size);
    static void write(const std::string& content);
};

// A byte string shown with C escapes, for failure messages.
std::string printable(const std::string& text);

} // namespace ZorbixFuzz

#endif
