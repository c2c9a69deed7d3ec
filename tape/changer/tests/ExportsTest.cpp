// The built libchangercheck exports its interface and nothing else, and a host can bind
// every function and datum by name.
#include "DynamicSymbols.h"
#include "changercheck.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{

#define NAME(x) #x,
const std::set<std::string> FUNCTIONS = {CHANGERCHECK_FUNCTIONS(NAME)};
const std::set<std::string> DATA = {CHANGERCHECK_DATA(NAME)};
const std::set<std::string> INTERFACE = {CHANGERCHECK_FUNCTIONS(NAME) CHANGERCHECK_DATA(NAME)};
#undef NAME

TEST(ChangercheckExports, ExactlyTheInterface)
{
    TestSupport::DynamicSymbols exported = TestSupport::dynamicExports(CHANGERCHECK_LIBRARY);
    EXPECT_EQ(INTERFACE, exported.all());
    // Each name with its kind: a function is not exported as data or the other way round.
    EXPECT_EQ(FUNCTIONS, exported.functions);
    EXPECT_EQ(DATA, exported.data);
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
