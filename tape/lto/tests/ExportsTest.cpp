// The built module exports its interface and nothing else, and loads and unloads cleanly.
#include "DynamicSymbols.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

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
    TestSupport::DynamicSymbols exported = TestSupport::dynamicExports(TAPECHECK_LIBRARY);
    EXPECT_EQ(exported.functions, FUNCTIONS);
    EXPECT_EQ(exported.data, DATA);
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
