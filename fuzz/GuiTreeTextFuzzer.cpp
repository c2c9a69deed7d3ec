// zorbix-gui's tree text operations over any document text: the repair either refuses a
// fragment whose element lacks its closing tag or leaves every device with a name and a
// location; the sort puts the devices in strictly ascending device order; the nesting keeps
// exactly the devices the sort keeps.
#include "FuzzSupport.h"

#include "gui/xml/XmlDevNode.h"
#include "gui/xml/XmlUtil.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace ZorbixFuzz;
using ZorbixGui::XmlDevNode;
using ZorbixGui::XmlFragmentError;
using ZorbixGui::XmlUtil;

namespace
{

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// The device fragments of a document in order, as the operations find them.
std::vector<std::string> fragments(const std::string& xml)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (true)
    {
        size_t begin = xml.find("<device>", pos);
        if (begin == std::string::npos)
            break;
        size_t end = xml.find("</device>", begin + 1);
        if (end == std::string::npos)
            break;
        out.push_back(xml.substr(begin, end + 9 - begin));
        pos = end + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string xml(reinterpret_cast<const char*>(data), size);
    std::string issues;
    std::string repaired;
    try
    {
        repaired = XmlUtil::preProcess(xml, issues);
    }
    catch (const XmlFragmentError&)
    {
        return 0;
    }
    expect(repaired.rfind(XmlUtil::DOCUMENT_HEAD, 0) == 0, "repair lost the head", {xml});
    expect(repaired.find("</tree>") != std::string::npos, "repair lost the tail", {xml});

    std::vector<XmlDevNode> nodes;
    try
    {
        for (const std::string& f : fragments(repaired))
        {
            bool name = false;
            bool location = false;
            std::string n = XmlUtil::elementValue(f, "deviceName", name);
            std::string l = XmlUtil::elementValue(f, "deviceLocation", location);
            expect(name && location, "a repaired device lacks its name or location", {xml, f});
        }
        std::string sorted = XmlUtil::sortDTXmlByDeviceName(repaired, issues);
        for (const std::string& f :
             fragments(sorted.substr(std::string(XmlUtil::DOCUMENT_HEAD).size())))
        {
            bool found = false;
            std::string n = XmlUtil::elementValue(f, "deviceName", found);
            std::string l = XmlUtil::elementValue(f, "deviceLocation", found);
            nodes.emplace_back(l, f, n);
        }
        for (size_t i = 1; i < nodes.size(); ++i)
            expect(nodes[i - 1].compareTo(nodes[i]) < 0, "sorted devices out of order",
                   {xml, nodes[i - 1].toString(), nodes[i].toString()});
        std::string nested = XmlUtil::nestDeviceXmlFragments(repaired, issues);
        expect(count(nested, "<device>") == count(sorted, "<device>"),
               "nesting kept other devices than sorting", {xml, sorted, nested});
    }
    catch (const XmlFragmentError&)
    {
        // A fragment cut inside a name or location element by the fragment rule itself.
    }
    return 0;
}
