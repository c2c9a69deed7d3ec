// The library clients over the real libraries of the stage, loaded by name with the
// checked loader, in this process. Locks go to a private directory, never /var/tmp.
#include "gui/bridge/InterfaceManager.h"
#include "gui/bridge/Keyguard.h"
#include "gui/bridge/LibraryLoadError.h"
#include "gui/bridge/Request.h"
#include "gui/bridge/User.h"
#include "gui/bridge/XformUtility.h"
#include "gui/ui/AppDebug.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace ZorbixGui;

namespace
{

// At file level because the debug printer is a plain function pointer, which cannot carry a
// captured list.
std::vector<std::string> s_records;

void recordDebug(DebugLevel level, const std::string& message)
{
    s_records.push_back(std::string(debugLevelWord(level)) + " " + message);
}

} // namespace

// One process, one singleton: the failed first load and the retry are one test.
TEST(RealLibraries, ALoadThatFailedIsTriedAgainAndBindsEveryOperation)
{
    setAppDebugPrinter(&recordDebug);
    TempDir empty;
    // The directory exists but is empty, so the load fails on the missing file and the error can
    // be checked for the full path that was tried.
    setLibraryDirectoryForTests(empty.path());
    try
    {
        InterfaceManager::getInstance();
        ADD_FAILURE() << "no library in the directory";
    }
    catch (const LibraryLoadError& error)
    {
        EXPECT_EQ(error.libraryName(), "ZRMInterface");
        EXPECT_NE(std::string(error.what()).find(empty.path() + "/libZRMInterface.so"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_THROW(User(), LibraryLoadError);

    // A request is still made, and says why its library is missing.
    s_records.clear();
    // Unlike User, the constructor does not let the load error out: it logs two records and the
    // request keeps its keys. The first record names the constructor, the second gives the cause.
    Request request("t", "d");
    EXPECT_EQ(request.getAttribute("testKey"), std::optional<std::string>("t"));
    ASSERT_EQ(s_records.size(), 2u);
    EXPECT_EQ(s_records[0],
              "DIAG_ERROR Caught Exception in Request: Request(String testKey, String deviceKey)");
    // rfind with position 0 tests the start of the text; what follows the colon is left open.
    EXPECT_EQ(s_records[1].rfind("DIAG_INFORMATION library ZRMInterface could not be loaded: ", 0),
              0u);

    // The second attempt in the same process must succeed, so the earlier failure must not have
    // been remembered.
    setLibraryDirectoryForTests(ZORBIX_STAGE_BIN);
    InterfaceManager& manager = InterfaceManager::getInstance();
    EXPECT_EQ(ZrmOperations::names().size(), 21u);
// The operation list expands this once for each name, using it both as the member to test and as
// the text of the failure message.
#define ZORBIXGUI_CHECK_BOUND(name) EXPECT_NE(manager.operations().name, nullptr) << #name;
    ZRM_BRIDGE_OPERATIONS(ZORBIXGUI_CHECK_BOUND)
#undef ZORBIXGUI_CHECK_BOUND
    EXPECT_EQ(User().hasAllRights(), ::geteuid() == 0);
    setAppDebugPrinter(nullptr);
}

TEST(RealLibraries, SingleInstanceLockInAPrivateNamespace)
{
    setLibraryDirectoryForTests(ZORBIX_STAGE_BIN);
    TempDir locks;
    Keyguard& keyguard = Keyguard::getInstance();
    keyguard.setNamespace(locks.path());
    // An entry reads "key=file": testAndSet and release take the left part, and the lock appears
    // in the namespace directory under the right part.
    EXPECT_TRUE(keyguard.setKeyLockNames({"jufeljmt=_atknwroexf_"}));
    EXPECT_TRUE(keyguard.testAndSet("jufeljmt"));
    struct stat st;
    ASSERT_EQ(::lstat(locks.file("_atknwroexf_").c_str(), &st), 0);
    // The lock is a named pipe on disk, and it is gone again after release.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(keyguard.testAndSet("jufeljmt")) << "held by this process already";
    EXPECT_TRUE(keyguard.release("jufeljmt"));
    EXPECT_FALSE(locks.exists("_atknwroexf_"));
    EXPECT_TRUE(keyguard.release("jufeljmt")) << "nothing held: nothing to do";
    EXPECT_FALSE(keyguard.setKeyLockNames({"a=missing"}));
    EXPECT_TRUE(Keyguard::exists());
}

TEST(RealLibraries, TransformAppendsOnSuccessAndLeavesTheBufferOnFailure)
{
    setLibraryDirectoryForTests(ZORBIX_STAGE_BIN);
    TempDir dir;
    // The sheet puts the value of the root element "a" in brackets. With text output the ampersand
    // is written plain, so "text &amp; more" becomes "[text & more]".
    const std::string sheet = dir.write(
        "sheet.xsl", "<xsl:stylesheet version=\"1.0\" "
                     "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                     "<xsl:output method=\"text\"/>"
                     "<xsl:template match=\"/\">[<xsl:value-of select=\"/a\"/>]</xsl:template>"
                     "</xsl:stylesheet>");
    XformUtility& xform = XformUtility::getInstance();
    std::string out = "kept:";
    // The value has its own quotes inside the string because XSLT parameters are commonly passed
    // as XPath expressions. The sheet declares no "p", and the call still succeeds.
    EXPECT_EQ(xform.transform(sheet, {{"p", "'ignored'"}}, "<a>text &amp; more</a>", out), 0);
    EXPECT_EQ(out, "kept:[text & more]");
    // Neither a malformed document nor a missing sheet may touch the text already in the buffer.
    EXPECT_NE(xform.transform(sheet, {}, "<a>not closed", out), 0);
    EXPECT_NE(xform.transform(dir.file("missing.xsl"), {}, "<a/>", out), 0);
    EXPECT_EQ(out, "kept:[text & more]");
}
