// The framework's configuration reader over any file: it finds exactly what the
// documented format says. Input: the section name, a line feed, the key, a line feed,
// then the file's content.
#include "FuzzSupport.h"

#include "marlin/Marlin.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace ZorbixFuzz;

namespace
{

// The next line of text from pos, without its line feed; a NUL ends it as it ends a C text.
std::string takeLine(const std::string& text, std::size_t& pos)
{
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos)
        end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end < text.size() ? end + 1 : end;
    return line.substr(0, line.find('\0'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t pos = 0;
    const std::string section = takeLine(input, pos);
    const std::string key = takeLine(input, pos);
    const std::string content = input.substr(pos);
    ScratchFile::write(content);

    std::string value;
    const int rc = VornDiags::System::SysUtil::ReadCfgFile(section.c_str(), key.c_str(), value,
                                                           ScratchFile::path().c_str(), -1);
    const std::optional<std::string> expected = referenceCfgValue(content, section, key);
    expect(rc == (expected ? 0 : -1), "found where the format finds nothing, or the other way",
           {section, key, content, value});
    expect(value == expected.value_or(std::string()), "value differs",
           {section, key, value, expected.value_or("(none)")});
    return 0;
}
