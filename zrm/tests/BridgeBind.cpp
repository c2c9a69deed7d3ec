// Loads libZRMInterface by name, as the graphical program does at start-up, and binds
// every bridge operation; exits 101 when the library cannot be loaded or an operation is
// missing. An optional argument names another library to load instead.
#include "zrm/bridge.h"

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv)
{
    const char* library = argc > 1 ? argv[1] : "libZRMInterface.so";
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        std::fprintf(stderr, "cannot load %s: %s\n", library, dlerror());
        return 101;
    }
    int bound = 0, missing = 0;
#define ZRM_BIND(name)                                                                             \
    if (dlsym(handle, #name) != nullptr)                                                           \
        ++bound;                                                                                   \
    else                                                                                           \
    {                                                                                              \
        std::fprintf(stderr, "%s has no operation %s\n", library, #name);                          \
        ++missing;                                                                                 \
    }
    ZRM_BRIDGE_OPERATIONS(ZRM_BIND)
#undef ZRM_BIND
    if (missing != 0)
        return 101;

    // One call through the bound operations: a text handed out and given back.
    auto getOs = reinterpret_cast<decltype(&ZRM_SystemInterface_getOs)>(
        dlsym(handle, "ZRM_SystemInterface_getOs"));
    auto freeText = reinterpret_cast<decltype(&ZRM_freeText)>(dlsym(handle, "ZRM_freeText"));
    char* os = getOs();
    if (os == nullptr)
        return 1;
    std::printf("bound %d operations; os %s\n", bound, os);
    freeText(os);
    return 0;
}
