// Any bytes, escaped by the object model's rule, stand as element content and as quoted
// attribute values in a document that libxml2 parses and reads back as the rule says;
// escaped text is not escaped again.
#include "FuzzSupport.h"

#include <common/XmlText.h>

#include <cstddef>
#include <cstdint>
#include <string>

using namespace ZorbixFuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::string escaped = VornDiags::Common::encodeXmlText(raw);

    expect(VornDiags::Common::encodeXmlText(escaped) == escaped, "escaped text was escaped again",
           {raw, escaped, VornDiags::Common::encodeXmlText(escaped)});

    const std::string content = "<a>" + escaped + "</a>";
    XmlDocument contentDoc(content);
    expect(contentDoc.root() != nullptr, "escaped text does not parse as content", {raw, content});
    expect(nodeText(contentDoc.root()) == xmlReadBack(raw, false), "content reads back differently",
           {raw, nodeText(contentDoc.root()), xmlReadBack(raw, false)});

    const std::string attributes = "<a v=\"" + escaped + "\" w='" + escaped + "'/>";
    XmlDocument attributeDoc(attributes);
    expect(attributeDoc.root() != nullptr, "escaped text does not parse as attribute values",
           {raw, attributes});
    const std::string expected = xmlReadBack(raw, true);
    for (const char* name : {"v", "w"})
    {
        const std::string value = nodeAttribute(attributeDoc.root(), name).value_or("(none)");
        expect(value == expected, std::string("attribute ") + name + " reads back differently",
               {raw, value, expected});
    }
    return 0;
}
