// The storage-library talker over the stand-in vendor library: binding (each case in a
// process of its own, as the bound library is process-wide), the command record, the SCSI
// pass-through header and the tape attempts, read from the stand-in's journal.
#include "FakeClock.h"
#include "InChild.h"
#include "TempDir.h"
#include "TestLibraryDirs.h"

#include "sas/Log2DebugFile.h"
#include "sas/PluginInterface.h"
#include "sas/SASStoreLibTalker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

using Talker::SASStoreLibTalker;
using TestSupport::inChild;

namespace
{

const char* const WORLD = "[scenario s]\n"
                          "[controller 1]\n"
                          "[controller 2]\n"
                          "[controller 0x01000000]\n"
                          "[disk 1 5]\n"
                          "SequenceNumber = 0x1234\n"
                          "[tape 1 9]\n";

std::vector<std::string> journalOf(const std::string& dir)
{
    std::istringstream in(readFile(dir + "/storelib.journal"));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The request part of a journal line, before its status.
std::string request(const std::string& line)
{
    return line.substr(0, line.find(" -> "));
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

void copyStandin(const std::string& dir)
{
    for (const char* name : {"libstorelib.so", "libstorelibir.so"})
        std::filesystem::copy_file(std::string(SAS_STANDIN_DIR) + "/" + name, dir + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
}

class TalkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(::geteuid(), 0u) << "the library is bound only from directories owned by "
                                      "root: run these tests as root";
        copyStandin(m_package.path());
        scenario(WORLD);
        FakeClock::setLocalTime(2008, 3, 7, 14, 5, 9);
    }

    void scenario(const std::string& text) const
    {
        writeFile(m_package.file("storelib.scenario"), text);
    }
    std::vector<std::string> journal() const { return journalOf(m_package.path()); }

    // A request through the talker in a child bound to the package directory.
    static int infoRequest(uint32_t ctrlId)
    {
        std::vector<uint8_t> info(sizeof(MR_CTRL_INFO));
        return SASStoreLibTalker::ProcessLibCommand(SL_CMD_TYPE_CTRL, SL_GET_CTRL_INFO, ctrlId,
                                                    nullptr, info.data(),
                                                    static_cast<uint32_t>(info.size()), 0xFF);
    }

    TempDir m_package;
};

std::string expectStatus(int got, int wanted, const char* what)
{
    if (got == wanted)
        return "";
    std::ostringstream text;
    text << what << ": status " << std::hex << got << " instead of " << wanted << "\n";
    return text.str();
}

TEST_F(TalkerTest, BindsFromThePackageDirectoryAndInitialisesOnce)
{
    EXPECT_EQ(inChild(
                  [&]
                  {
                      Talker::setPackageDirPath(m_package.path().c_str());
                      std::string answer = expectStatus(infoRequest(1), 0, "first");
                      answer += expectStatus(infoRequest(2), 0, "second");
                      return answer;
                  }),
              "");
    const std::vector<std::string> lines = journal();
    ASSERT_EQ(lines.size(), 3u) << joined(lines);
    EXPECT_EQ(request(lines[0]),
              "sl 0/0 ctrl=00000000 ref=0000000000000000 param=00000000 size=68");
    EXPECT_EQ(request(lines[1]),
              "sl 1/0 ctrl=00000001 ref=0000000000000000 param=00000000 size=2048");
    EXPECT_EQ(request(lines[2]),
              "sl 1/0 ctrl=00000002 ref=0000000000000000 param=00000000 size=2048");
}

TEST_F(TalkerTest, AFirstInitialisationRequestIsAnsweredFromTheStoredList)
{
    EXPECT_EQ(inChild(
                  [&]() -> std::string
                  {
                      Talker::setPackageDirPath(m_package.path().c_str());
                      // A short buffer gets the start of the stored list only.
                      uint8_t shortList[6];
                      std::memset(shortList, 0xEE, sizeof shortList);
                      std::string answer = expectStatus(SASStoreLibTalker::ProcessLibCommand(
                                                            0, 0, 0, nullptr, shortList, 4, 0xFF),
                                                        0, "first 0/0");
                      uint32_t count;
                      std::memcpy(&count, shortList, 4);
                      if (count != 2 || shortList[4] != 0xEE)
                          answer += "short list " + std::to_string(count);
                      SL_CTRL_LIST_T list;
                      std::memset(&list, 0xEE, sizeof list);
                      answer += expectStatus(SASStoreLibTalker::ProcessLibCommand(
                                                 0, 0, 0, nullptr, &list, sizeof list, 0xFF),
                                             0, "second 0/0");
                      if (list.count != 2 || list.ctrlId[0] != 1 || list.ctrlId[1] != 2)
                          answer += "list " + std::to_string(list.count);
                      return answer;
                  }),
              "");
    const std::vector<std::string> lines = journal();
    ASSERT_EQ(lines.size(), 2u) << joined(lines);
    EXPECT_EQ(request(lines[0]),
              "sl 0/0 ctrl=00000000 ref=0000000000000000 param=00000000 size=68");
    // Once bound, a 0/0 goes to the library as any request does.
    EXPECT_EQ(request(lines[1]),
              "sl 0/0 ctrl=00000000 ref=0000000000000000 param=00000000 size=68");
}

TEST_F(TalkerTest, IntegratedControllersUseTheirOwnLibrary)
{
    EXPECT_EQ(inChild(
                  [&]
                  {
                      Talker::setPackageDirPath(m_package.path().c_str());
                      std::string answer = expectStatus(infoRequest(0x01000000), 0, "ir");
                      answer += expectStatus(infoRequest(0x00FFFFFF), SL_ERR_INVALID_CTRL, "sl");
                      answer += expectStatus(infoRequest(0x01000000), 0, "ir again");
                      if (SASStoreLibTalker::pProcessLibCommandSL == nullptr ||
                          SASStoreLibTalker::pProcessLibCommandSLIR == nullptr ||
                          SASStoreLibTalker::pProcessLibCommand !=
                              SASStoreLibTalker::pProcessLibCommandSLIR)
                          answer += "entry points";
                      return answer;
                  }),
              "");
    const std::vector<std::string> lines = journal();
    ASSERT_EQ(lines.size(), 5u) << joined(lines);
    EXPECT_EQ(lines[0].substr(0, 7), "ir 0/0 ");
    EXPECT_EQ(lines[1].substr(0, 22), "ir 1/0 ctrl=01000000 r");
    EXPECT_EQ(lines[2].substr(0, 7), "sl 0/0 ");
    EXPECT_EQ(lines[3].substr(0, 22), "sl 1/0 ctrl=00FFFFFF r");
    EXPECT_EQ(lines[4].substr(0, 22), "ir 1/0 ctrl=01000000 r");
}

TEST_F(TalkerTest, FallsBackToTheTrustedLibraryDirectories)
{
    TempDir empty, trusted;
    copyStandin(trusted.path());
    writeFile(trusted.file("storelib.scenario"), WORLD);
    EXPECT_EQ(inChild(
                  [&]
                  {
                      TestLibraryDirs::set({empty.path(), trusted.path()});
                      Talker::setPackageDirPath(empty.path().c_str());
                      return expectStatus(infoRequest(1), 0, "fallback");
                  }),
              "");
    EXPECT_EQ(journalOf(trusted.path()).size(), 2u);
}

TEST_F(TalkerTest, AMissingLibraryIsLookedForAgainOnTheNextRequest)
{
    TempDir later;
    EXPECT_EQ(inChild(
                  [&]
                  {
                      Talker::setPackageDirPath(later.path().c_str());
                      std::string answer =
                          expectStatus(infoRequest(1), SL_ERR_LIB_NOT_BOUND, "missing");
                      copyStandin(later.path());
                      writeFile(later.file("storelib.scenario"), WORLD);
                      answer += expectStatus(infoRequest(1), 0, "present");
                      return answer;
                  }),
              "");
    EXPECT_EQ(journalOf(later.path()).size(), 2u);
}

TEST_F(TalkerTest, ALibraryWithoutTheEntryPointIsNotBound)
{
    TempDir other;
    std::filesystem::copy_file(SAS_NO_ENTRY_POINT, other.file("libstorelib.so"));
    EXPECT_EQ(inChild(
                  [&]
                  {
                      Talker::setPackageDirPath(other.path().c_str());
                      std::string answer =
                          expectStatus(infoRequest(1), SL_ERR_LIB_NOT_BOUND, "no symbol");
                      answer += expectStatus(infoRequest(1), SL_ERR_LIB_NOT_BOUND, "again");
                      return answer;
                  }),
              "");
}

TEST_F(TalkerTest, AFailedInitialisationIsRetriedOnTheNextRequest)
{
    scenario(std::string("[scenario retry]\nStatus 0/0 = 0x8001 0\n[controller 1]\n"));
    EXPECT_EQ(inChild(
                  [&]
                  {
                      Talker::setPackageDirPath(m_package.path().c_str());
                      std::string answer = expectStatus(infoRequest(1), 0x8001, "failed init");
                      answer += expectStatus(infoRequest(1), 0, "retried");
                      answer += expectStatus(infoRequest(1), 0, "bound");
                      return answer;
                  }),
              "");
    const std::vector<std::string> lines = journal();
    ASSERT_EQ(lines.size(), 4u) << joined(lines);
    EXPECT_EQ(lines[0].substr(0, 7), "sl 0/0 ");
    EXPECT_EQ(lines[1].substr(0, 7), "sl 0/0 ");
    EXPECT_EQ(lines[2].substr(0, 7), "sl 1/0 ");
    EXPECT_EQ(lines[3].substr(0, 7), "sl 1/0 ");
}

TEST_F(TalkerTest, PackageDirectoriesThatAreNotLoadedFrom)
{
    struct Case
    {
        const char* what;
        std::function<std::string(const std::string& dir)> prepare; // the packageDir to use
    };
    const std::vector<Case> cases = {
        {"relative",
         [](const std::string& dir)
         {
             ::chdir(dir.c_str());
             return std::string(".");
         }},
        {"empty", [](const std::string&) { return std::string(); }},
        {"directory writable by its group",
         [](const std::string& dir)
         {
             ::chmod(dir.c_str(), 0770);
             return dir;
         }},
        {"directory writable by others",
         [](const std::string& dir)
         {
             ::chmod(dir.c_str(), 0703);
             return dir;
         }},
        {"library writable by others",
         [](const std::string& dir)
         {
             ::chmod((dir + "/libstorelib.so").c_str(), 0646);
             return dir;
         }},
        {"library not owned by root",
         [](const std::string& dir)
         {
             ::chown((dir + "/libstorelib.so").c_str(), 1, 0);
             return dir;
         }},
        {"directory not owned by root",
         [](const std::string& dir)
         {
             ::chown(dir.c_str(), 1, 0);
             return dir;
         }},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        copyStandin(dir.path());
        writeFile(dir.file("storelib.scenario"), WORLD);
        EXPECT_EQ(inChild(
                      [&]
                      {
                          const std::string packageDir = c.prepare(dir.path());
                          Talker::setPackageDirPath(packageDir.c_str());
                          return expectStatus(infoRequest(1), SL_ERR_LIB_NOT_BOUND, c.what);
                      }),
                  "");
        EXPECT_TRUE(journalOf(dir.path()).empty()) << c.what;
    }
    // A null package directory.
    EXPECT_EQ(inChild(
                  []
                  {
                      Talker::setPackageDirPath(nullptr);
                      return expectStatus(infoRequest(1), SL_ERR_LIB_NOT_BOUND, "null");
                  }),
              "");
}

TEST_F(TalkerTest, ALibraryPathOver511CharactersIsRefusedNotCut)
{
    // Nested directories so that dir + "/libstorelib.so" is 511 characters, then 512.
    for (const size_t length : {size_t(511), size_t(512)})
    {
        TempDir root;
        std::string dir = root.path();
        const size_t target = length - std::strlen("/libstorelib.so");
        while (dir.size() < target)
        {
            // Steps that never leave a single character to fill.
            const size_t left = target - dir.size();
            dir += "/" + std::string(left > 201 ? 150 : left - 1, 'd');
            ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0) << dir.size();
        }
        ASSERT_EQ(dir.size(), target);
        copyStandin(dir);
        writeFile(dir + "/storelib.scenario", WORLD);
        const int wanted = length == 511 ? 0 : SL_ERR_LIB_NOT_BOUND;
        EXPECT_EQ(inChild(
                      [&]
                      {
                          Talker::setPackageDirPath(dir.c_str());
                          return expectStatus(infoRequest(1), wanted, "long path");
                      }),
                  "")
            << length;
    }
}

TEST_F(TalkerTest, RecordFieldsOfTheRawCommandExport)
{
    EXPECT_EQ(inChild(
                  [&]
                  {
                      Talker::setPackageDirPath(m_package.path().c_str());
                      uint8_t none[4] = {};
                      doProcessLibCommand(1, 3, 1, 0x11223344, none, 0, 0xFF);
                      doProcessLibCommand(1, 3, 1, 0, none, 0, 7);
                      doProcessLibCommand(1, 22, 1, 5, nullptr, 0, 9);
                      return std::string();
                  }),
              "");
    const std::vector<std::string> lines = journal();
    ASSERT_EQ(lines.size(), 4u) << joined(lines);
    EXPECT_EQ(request(lines[1]), "sl 1/3 ctrl=00000001 ref=4433221100000000 param=00000000 size=0");
    EXPECT_EQ(request(lines[2]), "sl 1/3 ctrl=00000001 ref=0000000000000000 param=07000000 size=0");
    EXPECT_EQ(request(lines[3]),
              "sl 1/22 ctrl=00000001 ref=0500000000000000 param=14000000 size=0");
}

TEST_F(TalkerTest, LocateCarriesTheSequenceNumberOfTheDiskInformation)
{
    EXPECT_EQ(inChild(
                  [&]
                  {
                      Talker::setPackageDirPath(m_package.path().c_str());
                      const uint8_t reference[8] = {5, 0, 0, 0, 3, 0, 0, 0};
                      std::vector<uint8_t> info(512);
                      std::string answer;
                      for (uint8_t cmd : {uint8_t(0), uint8_t(8), uint8_t(9)})
                          answer += expectStatus(SASStoreLibTalker::ProcessLibCommand(
                                                     2, cmd, 1, reference, info.data(), 512, 0xFF),
                                                 0, "locate");
                      // Without the disk information the locate commands are not sent.
                      answer += expectStatus(SASStoreLibTalker::ProcessLibCommand(
                                                 2, 8, 1, reference, nullptr, 512, 0xFF),
                                             3, "no buffer");
                      answer += expectStatus(SASStoreLibTalker::ProcessLibCommand(
                                                 2, 9, 1, reference, info.data(), 4, 0xFF),
                                             3, "short buffer");
                      return answer;
                  }),
              "");
    const std::vector<std::string> lines = journal();
    ASSERT_EQ(lines.size(), 4u) << joined(lines);
    EXPECT_EQ(request(lines[1]),
              "sl 2/0 ctrl=00000001 ref=0500000003000000 param=00000000 size=512");
    EXPECT_EQ(request(lines[2]),
              "sl 2/8 ctrl=00000001 ref=0500341203000000 param=00000000 size=512");
    EXPECT_EQ(request(lines[3]),
              "sl 2/9 ctrl=00000001 ref=0500341203000000 param=00000000 size=512");
}

TEST_F(TalkerTest, PassThroughHeaderAndDataBothWays)
{
    EXPECT_EQ(inChild(
                  [&]() -> std::string
                  {
                      Talker::setPackageDirPath(m_package.path().c_str());
                      const uint8_t diag[6] = {0x1D, 0x12, 0, 0, 8, 0};
                      uint8_t list[8] = {0x80, 0, 0, 4, 1, 2, 1, 0};
                      std::string answer = expectStatus(
                          doSCSIPassThrough(1, 0x70009, const_cast<uint8_t*>(diag), 6, list, 8, 1),
                          0, "send diagnostic");
                      const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
                      uint8_t data[36] = {};
                      answer += expectStatus(
                          SASStoreLibTalker::SCSIPassThrough(1, 9, inquiry, 6, data, 36, 2), 0,
                          "inquiry");
                      if (std::string(reinterpret_cast<char*>(data) + 8, 8) != "STANDIN ")
                          answer += "inquiry data not copied back";
                      return answer;
                  }),
              "");
    const std::vector<std::string> lines = journal();
    ASSERT_EQ(lines.size(), 3u) << joined(lines);
    EXPECT_EQ(lines[1], "sl 6/0 ctrl=00000001 ref=0900000000000000 param=00000000 size=73 "
                        "target=9 dir=1 timeout=300 cdb=1D1200000800 len=8 "
                        "out=8000000401020100 -> 0 scsi=0");
    EXPECT_EQ(request(lines[2]), "sl 6/0 ctrl=00000001 ref=0900000000000000 param=00000000 "
                                 "size=101 target=9 dir=2 timeout=300 cdb=120000002400 len=36");
}

TEST_F(TalkerTest, PassThroughsThatCannotBeSent)
{
    EXPECT_EQ(
        inChild(
            [&]
            {
                Talker::setPackageDirPath(m_package.path().c_str());
                uint8_t cdb[17] = {};
                uint8_t data[8] = {};
                std::string answer;
                answer += expectStatus(
                    SASStoreLibTalker::SCSIPassThrough(1, 9, nullptr, 6, data, 8, 2), 3, "no CDB");
                answer += expectStatus(SASStoreLibTalker::SCSIPassThrough(1, 9, cdb, 0, data, 8, 2),
                                       3, "length 0");
                answer += expectStatus(
                    SASStoreLibTalker::SCSIPassThrough(1, 9, cdb, 17, data, 8, 2), 3, "length 17");
                answer += expectStatus(SASStoreLibTalker::SCSIPassThrough(1, 9, cdb, 6, data, 8, 4),
                                       3, "direction 4");
                answer += expectStatus(
                    SASStoreLibTalker::SCSIPassThrough(1, 9, cdb, 6, nullptr, 8, 2), 3, "no data");
                answer += expectStatus(
                    SASStoreLibTalker::SCSIPassThrough(1, 9, cdb, 6, data, 0xFFFFFFFFu, 2), 3,
                    "overflowing size");
                answer += expectStatus(doSCSIPassThrough(1, 9, nullptr, 6, data, 8, 2), 3,
                                       "export without CDB");
                return answer;
            }),
        "");
    EXPECT_TRUE(journal().empty()) << joined(journal());
}

TEST_F(TalkerTest, TapeTimeOutsByOperationCode)
{
    struct Case
    {
        std::vector<uint8_t> cdb;
        uint32_t length;
        uint8_t direction;
        int timeout;
    };
    const std::vector<Case> cases = {
        {{0x01, 0, 0, 0, 0, 0}, 0, 0, 600},     {{0x11, 0, 0, 0, 0, 0}, 0, 0, 600},
        {{0x1B, 0, 0, 0, 1, 0}, 64, 2, 600},    {{0x19, 0, 0, 0, 0, 0}, 0, 0, 3600},
        {{0x1D, 0x12, 0, 0, 8, 0}, 8, 1, 1800}, {{0x00, 0, 0, 0, 0, 0}, 32, 2, 180},
        {{0x12, 0, 0, 0, 36, 0}, 36, 2, 180},   {{0x1A, 0, 0, 0, 6, 0}, 6, 2, 180},
        {{0x1E, 0, 0, 0, 0, 0}, 0, 0, 180},     {{0x3C, 0, 0, 0, 0, 0}, 0, 0, 180},
        {{0x3D, 0, 0, 0, 0, 0}, 0, 0, 180},     {{0xFF, 0, 0, 0, 0, 0}, 0, 0, 180},
    };
    std::string answers = "[scenario s]\n[controller 1]\n[tape 1 9]\n";
    for (const Case& c : cases)
    {
        char line[64];
        std::snprintf(line, sizeof line, "Answer %02X = good\n", c.cdb[0]);
        answers += line;
    }
    scenario(answers);
    EXPECT_EQ(inChild(
                  [&]
                  {
                      Talker::setPackageDirPath(m_package.path().c_str());
                      GenericSASDevice device{};
                      device.ctrlId = 1;
                      device.deviceId = 0x30009;
                      SASStoreLibTalker talker(device, nullptr);
                      std::string answer;
                      for (const Case& c : cases)
                      {
                          std::vector<uint8_t> data(c.length);
                          uint8_t sense[32];
                          answer +=
                              expectStatus(talker.ScsiCommandForTape(c.cdb.data(), 6, data.data(),
                                                                     c.length, sense, c.direction),
                                           0, "tape command");
                      }
                      return answer;
                  }),
              "");
    const std::vector<std::string> lines = journal();
    ASSERT_EQ(lines.size(), cases.size() + 1) << joined(lines);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_NE(lines[i + 1].find(" target=9 dir=" + std::to_string(cases[i].direction) +
                                    " timeout=" + std::to_string(cases[i].timeout) + " "),
                  std::string::npos)
            << lines[i + 1];
}

TEST_F(TalkerTest, TapeCommandsGetThreeAttempts)
{
    struct Case
    {
        std::string answers;
        int status;
        size_t attempts;
        uint8_t key, asc, ascq;
    };
    const std::vector<Case> cases = {
        {"check 2 3A 00, check 2 04 01, check 6 28 00", 2, 3, 6, 0x28, 0},
        {"check 2 3A 00, good", 0, 2, 0, 0, 0},
        {"good", 0, 1, 0, 0, 0},
        {"status 8", 8, 3, 0, 0, 0},
        {"library 5", 3, 3, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        copyStandin(dir.path());
        writeFile(dir.file("storelib.scenario"),
                  "[scenario s]\n[controller 1]\n[tape 1 9]\nAnswer 00 = " + c.answers + "\n");
        GenericSASDevice device{};
        device.ctrlId = 1;
        device.deviceId = 9;
        device.debugLevel = 1;
        device.debugLogDir = dir.path().c_str();
        device.filePrefix = "tape";
        device.deviceName = "t";
        EXPECT_EQ(inChild(
                      [&]() -> std::string
                      {
                          Talker::setPackageDirPath(dir.path().c_str());
                          SASTest::Log2DebugFile log(&device);
                          SASStoreLibTalker talker(device, &log);
                          const uint8_t tur[6] = {};
                          uint8_t data[32];
                          uint8_t sense[32];
                          std::memset(sense, 0xEE, sizeof sense);
                          const int status = talker.ScsiCommandForTape(tur, 6, data, 32, sense, 2);
                          std::string answer = expectStatus(status, c.status, c.answers.c_str());
                          if (c.key != 0 && (sense[0] != 0x70 || (sense[2] & 0x0F) != c.key ||
                                             sense[12] != c.asc || sense[13] != c.ascq))
                              answer += "sense of the last attempt missing";
                          if (c.status == 0 && sense[0] != 0 && c.attempts == 1)
                              answer += "sense not cleared";
                          return answer;
                      }),
                  "");
        EXPECT_EQ(journalOf(dir.path()).size(), c.attempts + 1) << c.answers;
        const std::string log = readFile(dir.file("tape_t-9.log"));
        size_t failures = 0;
        for (size_t at = 0;
             (at = log.find("07Mar08 14:05:09>  SASStoreLibTalker::ScsiCommandForTape: 0 Failed "
                            "for CtrlId:DeviceId = 1:9\n",
                            at)) != std::string::npos;
             ++at)
            ++failures;
        EXPECT_EQ(failures, c.status == 0 ? c.attempts - 1 : c.attempts) << c.answers;
    }
}

TEST_F(TalkerTest, ATapeCommandWithoutCdbIsNotSent)
{
    GenericSASDevice device{};
    device.ctrlId = 1;
    device.deviceId = 9;
    device.debugLevel = 3;
    device.debugLogDir = m_package.path().c_str();
    device.filePrefix = "tape";
    device.deviceName = "t";
    EXPECT_EQ(inChild(
                  [&]
                  {
                      Talker::setPackageDirPath(m_package.path().c_str());
                      SASTest::Log2DebugFile log(&device);
                      SASStoreLibTalker talker(device, &log);
                      uint8_t sense[32];
                      std::memset(sense, 0xEE, sizeof sense);
                      std::string answer = expectStatus(
                          talker.ScsiCommandForTape(nullptr, 6, nullptr, 0, sense, 0), 3, "no CDB");
                      if (sense[0] != 0 || sense[31] != 0)
                          answer += "sense not cleared";
                      return answer;
                  }),
              "");
    EXPECT_TRUE(journal().empty());
    EXPECT_NE(readFile(m_package.file("tape_t-9.log"))
                  .find("07Mar08 14:05:09>  SASStoreLibTalker::ScsiCommandForTape: CDB buff is "
                        "null ptr\n"),
              std::string::npos);
}

} // namespace
