// What a built shared library exports: the defined global and weak names of its dynamic
// symbol table, read from the ELF file itself (32- or 64-bit).
#ifndef TESTSUPPORT_DYNAMICSYMBOLS_H
#define TESTSUPPORT_DYNAMICSYMBOLS_H

#include <set>
#include <string>

namespace TestSupport
{

struct DynamicSymbols
{
    std::set<std::string> functions;
    std::set<std::string> data; // every other defined kind
    std::set<std::string> all() const;
};

// AddressSanitizer's own markers of instrumented globals are left out; an unreadable or
// non-ELF file gives empty sets.
DynamicSymbols dynamicExports(const std::string& path);

} // namespace TestSupport

#endif
