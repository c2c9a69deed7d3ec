// Shared set-up of the module's tests: a fresh simulated bus, the logger pointed at a
// private file, and hex helpers.
#pragma once

#include "Logger.h"
#include "ScsiCommand.h"
#include "tapesim/Bus.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace TapeTest
{

// "12 01 80" from bytes.
inline std::string hex(const unsigned char* bytes, std::size_t length)
{
    std::string text;
    char part[4];
    for (std::size_t i = 0; i < length; ++i)
    {
        std::snprintf(part, sizeof part, i ? " %02X" : "%02X", bytes[i]);
        text += part;
    }
    return text;
}
inline std::string hex(const std::vector<std::uint8_t>& bytes)
{
    return hex(bytes.data(), bytes.size());
}
inline std::string cdbOf(const ScsiCommand& c)
{
    return hex(c.getCdb(), c.getCdbLength());
}

inline std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    unsigned value;
    while (in >> std::hex >> value)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

inline std::string readText(const std::string& path)
{
    return readFile(path);
}

inline std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Every test: an empty bus at a fixed wall clock in UTC, the logger at debug level writing
// to a private file.
class TapeTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        TapeSim::bus().reset();
        TapeSim::bus().setTimeScale(0);
        m_savedLevel = logger->getLogLevel();
        m_savedName = logger->getFileName();
        logger->setFileName(m_dir.file("module.log"));
        logger->setLogLevel(LOG_LEVEL_DEBUG);
    }
    void TearDown() override
    {
        logger->setLogLevel(m_savedLevel);
        logger->setFileName(m_savedName);
    }
    std::string logText() const { return readText(m_dir.file("module.log")); }
    std::vector<std::string> logLines() const { return linesOf(logText()); }
    // The log lines without their time text: prefix and message.
    std::vector<std::string> logMessages() const
    {
        std::vector<std::string> messages;
        for (const std::string& line : logLines())
        {
            auto open = line.find(" '");
            auto close = line.find("' ", open + 2);
            if (open == std::string::npos || close == std::string::npos)
                continue;
            messages.push_back(line.substr(0, open) + " " + line.substr(close + 2));
        }
        return messages;
    }
    bool logHas(const std::string& message) const
    {
        for (const std::string& m : logMessages())
            if (m == message)
                return true;
        return false;
    }

    TempDir m_dir;
    logLevels m_savedLevel = LOG_LEVEL_ERROR;
    std::string m_savedName;
};

} // namespace TapeTest
