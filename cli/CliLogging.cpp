#include "CliLogging.h"

#include <sys/stat.h>

#include <iostream>

namespace VornDiags
{
namespace BriskCli
{

const char* const CliLogging::ERROR_PREFIX = "[ERROR] ";
const char* const CliLogging::WARNING_PREFIX = "[WARNING] ";
const char* const CliLogging::INFO_PREFIX = "[INFO] ";

std::atomic<CliLogging*> CliLogging::s_pLogger{nullptr};

CliLogging::CliLogging(const std::string& fileName, int level, int target)
    : m_fileName(fileName), m_target(target), m_level(level)
{
    open();
}

CliLogging::~CliLogging() = default;

void CliLogging::open()
{
    if (static_cast<unsigned int>(m_target) > 2 || m_log.isOpen())
        return;
    // On standard error, so that standard output holds nothing but the answer.
    std::cerr << "Starting log..." << std::endl;
    // Appending only, never through a symbolic link, and not readable by everyone; only a
    // regular file, so that a FIFO planted under its name cannot hold the program.
    if (!m_log.open(m_fileName, S_IRUSR | S_IWUSR | S_IRGRP))
        std::cerr << "CliLogging: Cannot open log file " << m_fileName << std::endl;
}

void CliLogging::close()
{
    std::cerr << "Stopping log..." << std::endl;
    m_log.write("Closing log...\n");
    m_log.close();
}

void CliLogging::info(const std::string& message)
{
    writeLine(INFO_PREFIX, message);
}
void CliLogging::info(const char* message)
{
    writeLine(INFO_PREFIX, message ? message : "");
}
void CliLogging::error(const std::string& message)
{
    writeLine(ERROR_PREFIX, message);
}
void CliLogging::error(const char* message)
{
    writeLine(ERROR_PREFIX, message ? message : "");
}
void CliLogging::warning(const std::string& message)
{
    writeLine(WARNING_PREFIX, message);
}
void CliLogging::warning(const char* message)
{
    writeLine(WARNING_PREFIX, message ? message : "");
}

int CliLogging::getLevel() const
{
    return m_level.load();
}

void CliLogging::setLevel(int level)
{
    m_level.store(level);
}

bool CliLogging::isOpen() const
{
    return m_log.isOpen();
}

void CliLogging::setLogger(CliLogging* logger)
{
    s_pLogger.store(logger);
}

CliLogging* CliLogging::getLogger()
{
    return s_pLogger.load();
}

void CliLogging::setClock(ClockFunction clock)
{
    Common::LineLog::setClock(clock);
}

std::string CliLogging::escapeControls(const std::string& message)
{
    return Common::LineLog::escapeControls(message);
}

void CliLogging::writeLine(const char* prefix, const std::string& message)
{
    if (!m_log.isOpen())
        return;
    std::string line = "[";
    line += Common::LineLog::ctimeText(Common::LineLog::now());
    line += "]   ";
    line += prefix;
    line += escapeControls(message);
    line += '\n';
    // One write per line: appended whole, also beside another process's lines.
    m_log.write(line);
}

} // namespace BriskCli
} // namespace VornDiags
