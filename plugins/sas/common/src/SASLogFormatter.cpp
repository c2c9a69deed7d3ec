/*
 * Adds a plain-text output file to the debug log it inherits. The file is opened by the first
 * write or an explicit open, gets text without time prefix or size limit, and is closed on
 * destruction, while success in opening it is noted in the debug log.
 */
#include "sas/SASLogFormatter.h"

#include "sas/OSSpecifics.h"
#include "sas/SharedLogFile.h"

#include <common/RegularFile.h>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace SASTest
{

std::string outputFilePath(const GenericSASDevice& device, const struct tm& local)
{
    std::string path = std::string(device.outputDir != nullptr ? device.outputDir : "") + "/" +
                       fileNamePart(device.filePrefix) + "_" +
                       sanitisedDeviceName(device.deviceName);
    // Controllers write the same file on every run; other devices get one per run.
    if (device.deviceType < 1 || device.deviceType > 3)
    {
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "_%02d%s%02d_%02d%02d%02d", local.tm_mday,
                      monthName(local.tm_mon), (local.tm_year + 1900) % 100, local.tm_hour,
                      local.tm_min, local.tm_sec);
        path += stamp;
    }
    return path + ".txt";
}

SASLogFormatter::SASLogFormatter(GenericSASDevice* device)
    : Log2DebugFile(device), m_formatterDevice(device)
{
}

SASLogFormatter::~SASLogFormatter()
{
    closeOutputFiles();
}

int SASLogFormatter::openOutputFile(int kind)
{
    // An open file is returned whatever kind is asked for; the kind matters only for opening.
    if (m_outputFd >= 0)
        return m_outputFd;
    if (kind != OUTPUT_TEXT_FILE || m_formatterDevice == nullptr)
        return -1;
    m_outputPath = outputFilePath(*m_formatterDevice, OSSpecifics::localTimeNow());
    // A record without a directory names no file (not one in the root directory).
    // Only a regular file, as for the debug log.
    std::string why;
    if (m_formatterDevice->outputDir != nullptr && m_outputPath.size() < PATH_MAX)
        m_outputFd = VornDiags::Common::openRegularFile(
            m_outputPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0640, why);
    if (m_outputFd < 0)
    {
        std::printf("Open failed on output file: %s\n", m_outputPath.c_str());
        std::fflush(stdout);
        return -1;
    }
    log2DebugFile("Open succeeded on output file: %s\n", LOG_FAILURE, m_outputPath.c_str());
    return m_outputFd;
}

int SASLogFormatter::log2OutputFile(const char* text)
{
    // A failed open is tried again on the next call. The open comes before the null test, so a
    // null text still creates the file.
    if (m_outputFd < 0 && openOutputFile(OUTPUT_TEXT_FILE) < 0)
        return -1;
    if (text == nullptr)
        return 0;
    // Text beyond MAX_MESSAGE_LENGTH bytes is cut without notice, and no newline is added, unlike
    // in the debug log.
    return VornDiags::Common::writeAll(m_outputFd, text, ::strnlen(text, MAX_MESSAGE_LENGTH)) ? 0
                                                                                              : -1;
}

void SASLogFormatter::closeOutputFiles()
{
    if (m_outputFd >= 0)
        ::close(m_outputFd);
    // Makes a second close do nothing and lets a later write open a file again.
    m_outputFd = -1;
}

} // namespace SASTest
