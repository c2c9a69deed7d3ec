// The program's text log. One logger per process, reached through getLogger. The logger
// writes every line it is given; callers check getLevel first (information lines only
// above level 1, error lines at level 0 and above).
#ifndef ZORBIX_CLI_CLILOGGING_H
#define ZORBIX_CLI_CLILOGGING_H

#include <common/LineLog.h>

#include <atomic>
#include <ctime>
#include <string>

namespace VornDiags
{
namespace BriskCli
{

class CliLogging
{
public:
    static const char* const ERROR_PREFIX;
    static const char* const WARNING_PREFIX;
    static const char* const INFO_PREFIX;

    // Opens the log file right away when the target asks for it.
    CliLogging(const std::string& fileName, int level, int target);
    virtual ~CliLogging();

    CliLogging(const CliLogging&) = delete;
    CliLogging& operator=(const CliLogging&) = delete;

    void open();
    void close();

    void info(const std::string& message);
    void info(const char* message);
    void error(const std::string& message);
    void error(const char* message);
    void warning(const std::string& message);
    void warning(const char* message);

    int getLevel() const;
    void setLevel(int level);

    bool isOpen() const;

    static void setLogger(CliLogging* logger);
    static CliLogging* getLogger();

    // Test seam: the clock that stamps the lines (the wall clock unless set); it is the
    // clock of every line log of the process.
    using ClockFunction = time_t (*)();
    static void setClock(ClockFunction clock);

    // The message as it goes into a line: control characters written as escapes, so
    // that no message can start a line of its own.
    static std::string escapeControls(const std::string& message);

private:
    void writeLine(const char* prefix, const std::string& message);

    std::string m_fileName;
    int m_target;
    std::atomic<int> m_level;
    Common::LineLog m_log; // the open log file, one write per line

    static std::atomic<CliLogging*> s_pLogger;
};

} // namespace BriskCli
} // namespace VornDiags

#endif
