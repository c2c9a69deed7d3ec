// The simulated world of the tape tests: one package directory with the stand-in vendor
// library for the whole process (the bound library is process-wide), a drive at
// controller 1, target 9 whose scenario each test replaces, and readers of the stand-in's
// journal and of the test's debug log.
#ifndef SAS_TAPE_TESTS_TAPEWORLD_H
#define SAS_TAPE_TESTS_TAPEWORLD_H

#include "FakeClock.h"
#include "TempDir.h"
#include "TestLibraryDirs.h"

#include "sas/SASStoreLibTalker.h"
#include "sas/SASTypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TapeWorld
{

// The lines of the file at path.
inline std::vector<std::string> readLines(const std::string& path)
{
    return linesOf(readFile(path));
}

class PackageDirectory : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_dir = std::make_unique<TempDir>();
        path() = m_dir->path();
        for (const char* name : {"libstorelib.so", "libstorelibir.so"})
            std::filesystem::copy_file(std::string(SAS_STANDIN_DIR) + "/" + name,
                                       path() + "/" + name);
        Talker::setPackageDirPath(path().c_str());
        TestLibraryDirs::set({}); // no fallback: the package directory or nothing
    }

    void TearDown() override { m_dir.reset(); }

    static std::string& path()
    {
        static std::string s;
        return s;
    }

private:
    std::unique_ptr<TempDir> m_dir;
};

inline ::testing::Environment* const g_packageDirectory =
    ::testing::AddGlobalTestEnvironment(new PackageDirectory);

// Progress reports of a run, from any thread.
struct Progress
{
    std::mutex mutex; // guards everything below
    std::vector<int> percents;
    std::vector<int> states;
    bool returned = false;
    int afterReturn = 0;

    static void callback(void* context, SASTest::DiagStatus status)
    {
        auto* p = static_cast<Progress*>(context);
        std::lock_guard<std::mutex> guard(p->mutex);
        p->percents.push_back(status.percentComplete);
        p->states.push_back(status.state);
        if (p->returned)
            ++p->afterReturn;
    }
};

class Fixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int counter = 0;
        m_dir = PackageDirectory::path();
        m_logDir = m_dir + "/test" + std::to_string(++counter);
        std::filesystem::create_directory(m_logDir);
        m_journal = m_logDir + "/journal";
        m_device = GenericSASDevice{};
        m_device.deviceType = 71;
        m_device.ctrlId = 1;
        m_device.deviceId = 9;
        m_device.debugLevel = 3;
        m_device.debugLogDir = m_logDir.c_str();
        m_device.outputDir = m_logDir.c_str();
        m_device.packageDir = m_dir.c_str();
        m_device.deviceName = "Tape0";
        m_device.filePrefix = "tape";
        FakeClock::reset();
    }

    // The drive at controller 1, target 9, with these lines in its section.
    void drive(const std::string& lines)
    {
        const std::string next = m_dir + "/next.scenario";
        writeFile(next, "Journal = " + m_journal + "\n[scenario s]\n[tape 1 9]\n" + lines);
        std::filesystem::rename(next, m_dir + "/storelib.scenario");
    }

    // The 6/0 lines of the journal, from "target=" on.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const std::string& l : readLines(m_journal))
        {
            const size_t at = l.find("target=");
            if (l.compare(0, 7, "sl 6/0 ") == 0 && at != std::string::npos)
                out.push_back(l.substr(at));
        }
        return out;
    }

    // The operation codes of the 6/0 commands, as journalled ("00", "1B", ...).
    std::vector<std::string> operations() const
    {
        std::vector<std::string> out;
        for (const std::string& c : commands())
        {
            const size_t at = c.find("cdb=");
            out.push_back(c.substr(at + 4, 2));
        }
        return out;
    }

    // The debug log's messages without their time prefix.
    std::vector<std::string> logMessages() const
    {
        std::vector<std::string> out;
        for (const std::string& l : readLines(m_logDir + "/tape_Tape0-9.log"))
            out.push_back(l.size() >= 19 ? l.substr(19) : l);
        return out;
    }

    // Whether a message was logged (its final newline is the line's end).
    bool logged(std::string message) const
    {
        if (!message.empty() && message.back() == '\n')
            message.pop_back();
        for (const std::string& m : logMessages())
            if (m == message)
                return true;
        return false;
    }

    std::string m_dir;
    std::string m_logDir;
    std::string m_journal;
    GenericSASDevice m_device{};
};

} // namespace TapeWorld

#endif
