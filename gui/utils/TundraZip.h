// Zip archive writer over zlib's raw deflate: local headers, data
// descriptors, the central directory and DOS times, written by us.
#pragma once

#include "gui/utils/DebugPrint.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZorbixGui
{

// The archive could not be created or written, or there was nothing to add.
class TundraZipError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TundraZip
{
public:
    explicit TundraZip(const std::string& zipfilename, DebugPrinter printer = nullptr);
    virtual ~TundraZip() = default;

    // A file whose entry is named by its path as given (a leading "/" is
    // dropped; a name with a ".." part is refused when the archive is written).
    void addFile(const std::string& path);
    // A file stored under another entry name.
    void addFile(const std::string& path, const std::string& entryName);
    // Bytes made in memory (a rendered page) under an entry name.
    void addData(const std::string& entryName, const std::string& bytes);

    // Writes the archive through a temporary file beside it and renames it
    // over the archive path. Answers the entries that could not be added
    // (missing files, refused names); throws TundraZipError for an empty list
    // or when the archive cannot be written.
    std::vector<std::string> createZipFile();

    // Called with the size of every read of a file (at most 512 bytes).
    void setReadObserver(std::function<void(size_t)> observer) { m_onRead = std::move(observer); }

    // The DOS date (high 16 bits) and time (low 16 bits) of a local time;
    // times before 1980 become 1980-01-01 00:00.
    static uint32_t dosDateTime(std::time_t when);

private:
    struct Item
    {
        std::string path; // empty for data
        std::string entryName;
        std::string data;
    };

    std::vector<Item> m_filelist;
    std::string m_zipfilename;
    int32_t m_compressionLevel = -1;
    DebugPrinter m_printer;
    std::function<void(size_t)> m_onRead;
};

} // namespace ZorbixGui
