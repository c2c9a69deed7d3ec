// The debug-record and catalogue hooks through which the GTK-free GUI logic
// reports. The application object installs callbacks that write to the debug
// log and look texts up in the message catalogue; tests install recorders.
#pragma once

#include <functional>
#include <string>

namespace ZorbixGui
{

// Levels of a debug record, written as their level words.
enum class DebugLevel
{
    DIAG_INFORMATION,
    DIAG_WARNING,
    DIAG_ERROR
};

inline const char* debugLevelWord(DebugLevel level)
{
    switch (level)
    {
    case DebugLevel::DIAG_INFORMATION:
        return "DIAG_INFORMATION";
    case DebugLevel::DIAG_WARNING:
        return "DIAG_WARNING";
    case DebugLevel::DIAG_ERROR:
        return "DIAG_ERROR";
    }
    return "DIAG_ERROR";
}

// Writes one debug record at a level; must be callable from any thread.
using DebugPrinter = std::function<void(DebugLevel, const std::string&)>;

// Looks a catalogue text up by key; answers the text of the chosen language.
using CatalogueLookup = std::function<std::string(const std::string& key)>;

// Calls the printer when one is set; a missing printer drops the record.
inline void debugPrint(const DebugPrinter& printer, DebugLevel level, const std::string& message)
{
    if (printer)
    {
        printer(level, message);
    }
}

} // namespace ZorbixGui
