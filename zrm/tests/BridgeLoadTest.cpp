// The staged libraries as the graphical program loads them: by absolute path through the
// checked loader, every operation of each bridge bound at load.
#include "keyguard/KeyguardBridge.h"
#include "xformutil/XformUtilityBridge.h"
#include "zrm/bridge.h"

#include <common/LibraryLoader.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

using VornDiags::Common::LoadedLibrary;

namespace
{

#define ZRM_NAME(operation) #operation,
const std::vector<std::string> ZRM_OPERATIONS = {ZRM_BRIDGE_OPERATIONS(ZRM_NAME)};
#undef ZRM_NAME

TEST(BridgeLoad, EveryStagedLibraryBindsItsWholeBridge)
{
    const struct
    {
        const char* file;
        std::vector<std::string> operations;
    } libraries[] = {
        {"libZRMInterface.so", ZRM_OPERATIONS},
        {"libKeyguard.so",
         {"Keyguard_setNamespace", "Keyguard_setKeyLockNames", "Keyguard_testAndSet",
          "Keyguard_release", "ProcessUtil_isProcessRunning"}},
        {"libXformUtil.so", {"XformUtility_transform"}},
    };
    EXPECT_EQ(ZRM_OPERATIONS.size(), 21u);
    for (const auto& library : libraries)
    {
        const std::string path = std::string(ZORBIX_STAGE_BIN) + "/" + library.file;
        std::string error;
        const auto loaded = LoadedLibrary::tryLoad(path, library.operations, error);
        ASSERT_NE(loaded, nullptr) << error;
        loaded->keepLoaded(); // as the program does: never unloaded
        for (const std::string& operation : library.operations)
            EXPECT_NE(loaded->symbol(operation), nullptr) << library.file << " " << operation;
    }
    // Typed as the headers declare them.
    std::string error;
    const auto zrm = LoadedLibrary::tryLoad(std::string(ZORBIX_STAGE_BIN) + "/libZRMInterface.so",
                                            {"ZRM_User_hasAllRights"}, error);
    ASSERT_NE(zrm, nullptr) << error;
    zrm->keepLoaded();
    EXPECT_EQ(zrm->function<bool (*)()>("ZRM_User_hasAllRights")(), geteuid() == 0);
}

} // namespace
