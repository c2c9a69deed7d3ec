// The rules of start-up and of the main window that need no display: start-up codes and
// their messages, the versioned name, padded titles, window geometry, the close question,
// the results-log settings and the environment block of the debug log.
#pragma once

#include "gui/ui/Catalogue.h"
#include "gui/ui/LocaleChoice.h"

#include <map>
#include <string>
#include <vector>

namespace ZorbixGui
{

enum StartupCode
{
    STARTUP_OK = 0,
    LINK_ERROR = 101,
    NOT_ADMIN = 102,
    ENUM_FAILED = 103,
    LOCKINIT_ERROR = 110,
    GUI_INSTANCE_FOUND = 111,
    QLN_RUNNING = 112,
};

// The catalogue key of a start-up code's message; "" for 0 or an unknown code.
std::string startupMessageKey(int code);

// "application.name", " ", "application.version.text", " ", "application.version.number".
std::string versionedAppName(const Catalogue& catalogue);

struct Rect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
bool operator==(const Rect& a, const Rect& b);

// The main window's normal size and place: four fifths of the work area (each value), then
// centred: ((area width - width) / 2, (area height - height) / 2).
Rect centerOnScreen(const Rect& workArea);
// A window of the given size centred on the work area.
Rect centredIn(const Rect& workArea, int width, int height);
// The error screen: the size of the logo picture when it is loaded, else 558 x 409.
Rect errorScreenBounds(const Rect& workArea, bool logoLoaded, int logoWidth, int logoHeight);

// The close question: ("closeapp.executingtest.abort" when a test still runs and a request
// is queued) + " " + "closeapp.exit.question", without leading and trailing blanks.
std::string closeQuestion(const Catalogue& catalogue, bool testStillRunning, int queuedRequests);

// The results log's settings from the catalogue.
struct ResultsLogSettings
{
    std::string path;
    int maxBytes = 0;
    bool deleteAtStartup = false;
};
// Throws std::exception naming the bad key or value: a missing key, a path that is not
// a relative path under "../log" or holds a ".." part, a limit that is not a positive
// decimal number of kilobytes whose bytes fit 32 bits.
ResultsLogSettings resultsLogSettings(const Catalogue& catalogue);
// Removes the file when it is a regular file owned by root (never through a link); true
// when it was removed, false when there was nothing to remove. Throws naming the reason
// when it cannot or must not be removed.
bool deleteOldResultsLog(const std::string& path);

// The environment block: a line of 42 "-", "Environment Information : ", the line
// "{name=value, ...}" directly followed by 42 "-", and "Default locale : ll_CC".
struct EnvironmentFacts
{
    std::string osName;
    std::string osRelease;
    std::string machine;
    std::map<std::string, std::string> localeVariables; // LANG and LC_* that are set
    std::string workingDirectory;
    LocaleName defaultLocale;
};
EnvironmentFacts environmentFacts();
std::vector<std::string> environmentBlock(const EnvironmentFacts& facts);

} // namespace ZorbixGui
