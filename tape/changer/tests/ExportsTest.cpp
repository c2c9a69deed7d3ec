// The built libchangercheck exports its interface and nothing else, and a host can bind
// every function and datum by name.
#include "changercheck.h"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{

// Names of the defined global symbols in the ELF file's dynamic symbol table.
std::set<std::string> dynamicExports(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> out;
    if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
    {
        return out;
    }
    auto scan = [&](auto* ehdr, auto* shdrType, auto* symType)
    {
        using Shdr = std::remove_pointer_t<decltype(shdrType)>;
        using Sym = std::remove_pointer_t<decltype(symType)>;
        const auto* sections = reinterpret_cast<const Shdr*>(file.data() + ehdr->e_shoff);
        for (int i = 0; i < ehdr->e_shnum; ++i)
        {
            if (sections[i].sh_type != SHT_DYNSYM)
            {
                continue;
            }
            const char* names = file.data() + sections[sections[i].sh_link].sh_offset;
            const auto* syms = reinterpret_cast<const Sym*>(file.data() + sections[i].sh_offset);
            size_t n = sections[i].sh_size / sizeof(Sym);
            for (size_t k = 0; k < n; ++k)
            {
                unsigned bind = syms[k].st_info >> 4;
                std::string name = names + syms[k].st_name;
                // AddressSanitizer's own markers of instrumented globals are not ours.
                bool sanitizer = name.rfind("__odr_asan", 0) == 0;
                if (syms[k].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK) &&
                    !sanitizer)
                {
                    out.insert(name);
                }
            }
        }
    };
    if (file[EI_CLASS] == ELFCLASS64)
    {
        scan(reinterpret_cast<const Elf64_Ehdr*>(file.data()), static_cast<Elf64_Shdr*>(nullptr),
             static_cast<Elf64_Sym*>(nullptr));
    }
    else
    {
        scan(reinterpret_cast<const Elf32_Ehdr*>(file.data()), static_cast<Elf32_Shdr*>(nullptr),
             static_cast<Elf32_Sym*>(nullptr));
    }
    return out;
}

#define NAME(x) #x,
const std::set<std::string> INTERFACE = {CHANGERCHECK_FUNCTIONS(NAME) CHANGERCHECK_DATA(NAME)};
#undef NAME

TEST(ChangercheckExports, ExactlyTheInterface)
{
    EXPECT_EQ(INTERFACE, dynamicExports(CHANGERCHECK_LIBRARY));
    EXPECT_EQ(18u, INTERFACE.size()) << "nine functions and nine data";
}

TEST(ChangercheckExports, BindsByNameAndAnswers)
{
    void* module = dlopen(CHANGERCHECK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << dlerror();
#define BIND(x) EXPECT_NE(nullptr, dlsym(module, #x)) << #x;
    CHANGERCHECK_FUNCTIONS(BIND)
    CHANGERCHECK_DATA(BIND)
#undef BIND
    auto version = reinterpret_cast<void (*)(char*)>(dlsym(module, "GetDllVersion"));
    char out[9];
    std::memset(out, 'x', sizeof out);
    version(out);
    EXPECT_EQ(std::string("00050003x"), std::string(out, 9));
    auto descs = static_cast<const char* const*>(dlsym(module, "TestDescs"));
    EXPECT_STREQ("Inventory Test", descs[8]);
    EXPECT_EQ(nullptr, descs[13]);
    auto major = static_cast<const char*>(dlsym(module, "verMajor"));
    EXPECT_STREQ("0005", major);
    auto devices = static_cast<KELDDev_struct**>(dlsym(module, "gpKELDDevFirst"));
    EXPECT_EQ(nullptr, *devices);
    auto status = reinterpret_cast<int (*)(int, int*)>(dlsym(module, "GetSubTestStatus"));
    int percent = 9;
    EXPECT_EQ(3, status(1, &percent));
    EXPECT_EQ(0, percent);
    dlclose(module);
}

} // namespace
