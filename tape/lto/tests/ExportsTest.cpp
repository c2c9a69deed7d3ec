// The built module exports its interface and nothing else, and loads and unloads cleanly.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#ifndef TAPECHECK_LIBRARY
#error "TAPECHECK_LIBRARY names the built libtapecheck.so"
#endif

namespace
{

const std::set<std::string> FUNCTIONS = {
    "InitVornDiagDLL",    "CleanupVornDiagDLL",   "GetDllVersion", "ActivateLogging",
    "GetUniqueDeviceNum", "GetDeviceScsiAddress", "StartSubTest",  "GetSubTestStatus",
    "GetSubtestError",    "CancelSubTest",
};
const std::set<std::string> DATA = {"logger", "locker", "init", "deviceController"};

TEST(ExportsTest, TheDynamicSymbolTableHoldsTheInterfaceOnly)
{
    std::string command = std::string("nm -D --defined-only '") + TAPECHECK_LIBRARY + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> functions, data;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe))
    {
        char address[64], type[8], name[2048];
        if (std::sscanf(line, "%63s %7s %2047s", address, type, name) != 3)
            continue;
        if (std::strcmp(type, "T") == 0)
            functions.insert(name);
        else
            data.insert(name);
    }
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(functions, FUNCTIONS);
    EXPECT_EQ(data, DATA);
}

TEST(ExportsTest, EveryFunctionBindsAndTheModuleUnloads)
{
    void* module = ::dlopen(TAPECHECK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    for (const std::string& name : FUNCTIONS)
        EXPECT_NE(::dlsym(module, name.c_str()), nullptr) << name;
    for (const std::string& name : DATA)
        EXPECT_NE(::dlsym(module, name.c_str()), nullptr) << name;
    // The logger was set up at load time, before the interface's own objects.
    void* const* loggerPointer = static_cast<void* const*>(::dlsym(module, "logger"));
    ASSERT_NE(loggerPointer, nullptr);
    EXPECT_NE(*loggerPointer, nullptr);
    // Calls that touch no device: the version, and the status of a record never used.
    auto version = reinterpret_cast<void (*)(char*)>(::dlsym(module, "GetDllVersion"));
    char out[9] = {};
    version(out);
    EXPECT_STREQ(out, "00030052");
    auto status = reinterpret_cast<int (*)(int, int*)>(::dlsym(module, "GetSubTestStatus"));
    int percent = 5;
    EXPECT_EQ(status(3, &percent), 0); // just loaded: the record is zero
    EXPECT_EQ(percent, 0);
    EXPECT_EQ(status(-4, &percent), -1);
    EXPECT_EQ(::dlclose(module), 0);
}

} // namespace
