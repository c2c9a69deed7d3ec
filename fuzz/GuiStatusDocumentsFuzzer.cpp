// zorbix-gui's request and report readers over any document text: the request reader
// either reads the document or refuses it with XmlReadError, the report reader never lets
// an error out, and every stored report key is the text after its "_Key"'s last "_".
#include "FuzzSupport.h"

#include "gui/xml/StatusDocuments.h"
#include "gui/xml/XmlText.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace ZorbixFuzz;
using namespace ZorbixGui;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string doc(reinterpret_cast<const char*>(data), size);
    RequestSink sink;
    sink.setAttribute = [](const std::string&, const std::string& name, const std::string&)
    { return !name.empty(); };
    sink.isDone = [](const std::string& id) { return id == "1"; };
    sink.updateStatus = [](const std::string& id)
    { expect(id != "1", "a done request was handed to the display", {id}); };
    try
    {
        parseRequests(doc, sink, nullptr);
    }
    catch (const XmlReadError&)
    {
    }
    RequestKeyStore keys;
    size_t stored = 0;
    ReportStore store = [&](const std::string&, const std::string& key, const TextAttributes& r)
    {
        const std::string full = r.value("_Key");
        const size_t underscore = full.rfind('_');
        const std::string expected =
            underscore == std::string::npos ? full : full.substr(underscore + 1);
        expect(key == expected, "report key is not the end of its _Key", {full, key});
        ++stored;
    };
    parseReports(doc, keys, store, nullptr);
    size_t listed = 0;
    for (const std::string& id : keys.ids())
        listed += keys.keys(id)->size();
    expect(listed == stored, "the key store and the stored reports differ", {doc});
    return 0;
}
