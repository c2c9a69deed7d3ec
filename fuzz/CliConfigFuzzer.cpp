// zorbix.cfg of any content: loading it keeps the lists the file names (style sheets,
// device classes, lock-name entries) exactly as the format reads them. Input: the file.
#include "FuzzSupport.h"

#include "BriskCliConfig.h"
#include "Utility.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace ZorbixFuzz;
using VornDiags::BriskCli::BriskCliConfig;

namespace
{

// The value the reader gives for key, which it takes as a C text: up to its first NUL.
std::string valueOf(const std::string& content, const std::string& section, const std::string& key)
{
    return referenceCfgValue(content, section, key.substr(0, key.find('\0')))
        .value_or(std::string());
}

// The items one to a line, for failure messages.
std::string lines(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += item + "\n";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);
    ScratchFile::write(content);
    BriskCliConfig config(ScratchFile::path());
    config.load();

    const std::vector<std::string> classes =
        commaItems(valueOf(content, "GlobalSettings", "CLI_DEVICE_CLASS_LIST"));
    expect(config.getDeviceClasses() == classes, "device classes differ",
           {lines(config.getDeviceClasses()), lines(classes)});
    for (const std::string& name : classes)
    {
        const std::string lower = VornDiags::BriskCli::Utility::toLower(name);
        const bool listed = std::find(classes.begin(), classes.end(), lower) != classes.end();
        expect(config.isSupportedDeviceClass(name) == listed, "device class support differs",
               {name});
    }

    std::vector<std::string> locks;
    for (const std::string& key : commaItems(valueOf(content, "ResourceLock", "all")))
        locks.push_back(key + "=" + valueOf(content, "ResourceLock", key));
    expect(config.getLockEntries() == locks, "lock-name entries differ",
           {lines(config.getLockEntries()), lines(locks)});

    for (const std::string& type : commaItems(valueOf(content, "XslInfo", "XFORMER_TYPES")))
        expect(config.getXslFile(type) == valueOf(content, "XslInfo", type), "style sheet differs",
               {type, config.getXslFile(type)});
    expect(config.getXslPath() == valueOf(content, "GlobalSettings", "CLI_XSLPATH"),
           "style sheet path differs", {config.getXslPath()});
    return 0;
}
