/*
 * dynamicExports() loads the whole file, checks the ELF magic and picks 32- or 64-bit record types
 * by the class byte. scan() then walks the section headers to each dynamic symbol table and sorts
 * the names it keeps into functions and data. The records are read in place from the buffer, in
 * the host's byte order.
 */
#include "DynamicSymbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <type_traits>
#include <vector>

namespace TestSupport
{

std::set<std::string> DynamicSymbols::all() const
{
    std::set<std::string> out = functions;
    out.insert(data.begin(), data.end());
    return out;
}

namespace
{

template <typename Ehdr, typename Shdr, typename Sym>
void scan(const std::vector<char>& file, DynamicSymbols& out)
{
    if (file.size() < sizeof(Ehdr))
    {
        return;
    }
    const auto* ehdr = reinterpret_cast<const Ehdr*>(file.data());
    // The section header table must end within the file: 10 headers of 64 bytes at offset 1000
    // need at least 1640 bytes.
    if (ehdr->e_shoff + std::size_t{ehdr->e_shnum} * sizeof(Shdr) > file.size())
    {
        return;
    }
    const auto* sections = reinterpret_cast<const Shdr*>(file.data() + ehdr->e_shoff);
    for (int i = 0; i < ehdr->e_shnum; ++i)
    {
        // For a symbol table, sh_link is the index of the section with its names; st_name is an
        // offset into that section.
        if (sections[i].sh_type != SHT_DYNSYM || sections[i].sh_link >= ehdr->e_shnum)
        {
            continue;
        }
        const char* names = file.data() + sections[sections[i].sh_link].sh_offset;
        const auto* syms = reinterpret_cast<const Sym*>(file.data() + sections[i].sh_offset);
        std::size_t n = sections[i].sh_size / sizeof(Sym);
        for (std::size_t k = 0; k < n; ++k)
        {
            // Binding is the high four bits and type the low four: 0x12 gives 1 (STB_GLOBAL) and 2
            // (STT_FUNC).
            unsigned bind = syms[k].st_info >> 4;
            unsigned type = syms[k].st_info & 0xF;
            std::string name = names + syms[k].st_name;
            bool sanitizer = name.rfind("__odr_asan", 0) == 0;
            // An undefined symbol is an import, and a local one is not visible to other modules.
            if (syms[k].st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                sanitizer)
            {
                continue;
            }
            (type == STT_FUNC || type == STT_GNU_IFUNC ? out.functions : out.data).insert(name);
        }
    }
}

} // namespace

DynamicSymbols dynamicExports(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DynamicSymbols out;
    // The size is tested first so that the magic and the class byte can be read; a file that did
    // not open is empty and stops here.
    if (file.size() <= EI_CLASS || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
    {
        return out;
    }
    if (file[EI_CLASS] == ELFCLASS64)
    {
        scan<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file, out);
    }
    else
    {
        scan<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file, out);
    }
    return out;
}

} // namespace TestSupport
