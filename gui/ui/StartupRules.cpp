/*
 * Holds the start-up and window decisions as free functions without shared state, so they work
 * without a display. Texts come from a Catalogue passed in, geometry is integer arithmetic on Rect
 * values, and unusable log settings or files end in exceptions. The results-log path is checked by
 * resultsLogSettings, whereas deleteOldResultsLog checks the file it is given. environmentFacts
 * reads the system, and environmentBlock turns those facts into log lines, which keeps the
 * formatting independent of the machine.
 */
#include "gui/ui/StartupRules.h"

#include "gui/log/XMLFileLog.h"
#include "gui/utils/SystemUtility.h"

#include <common/TextScan.h>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace ZorbixGui
{

namespace
{

// Changes ASCII letters alone, whatever the locale; other bytes, such as those of UTF-8
// characters, stay as they are.
std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Control characters of outside values never reach the log as they are.
std::string printable(const std::string& text)
{
    // Each control byte becomes "?", so "a\nb" gives "a?b" and a value cannot start a new log
    // line. Bytes from 0x80 up pass, which keeps UTF-8 text whole.
    std::string out;
    for (unsigned char c : text)
        out += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
    return out;
}

// The result refers to holder, so the next call with the same holder overwrites it; use or copy it
// before then.
const std::string& requiredText(const Catalogue& catalogue, const std::string& key,
                                std::string& holder)
{
    if (!catalogue.hasKey(key))
        throw std::runtime_error("catalogue key " + key + " missing");
    holder = catalogue.text(key);
    return holder;
}

} // namespace

std::string startupMessageKey(int code)
{
    switch (code)
    {
    case LINK_ERROR:
        return "startup.libraryload.error";
    case NOT_ADMIN:
        return "startup.usertype.error";
    case ENUM_FAILED:
        return "startup.enumeration.failed";
    case LOCKINIT_ERROR:
        return "startup.initialization.failed";
    case GUI_INSTANCE_FOUND:
        return "startup.guiinstance.found";
    case QLN_RUNNING:
        return "startup.qln.running";
    default:
        return "";
    }
}

std::string versionedAppName(const Catalogue& catalogue)
{
    return catalogue.text("application.name") + " " + catalogue.text("application.version.text") +
           " " + catalogue.text("application.version.number");
}

bool operator==(const Rect& a, const Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

Rect centerOnScreen(const Rect& area)
{
    // Multiplying before dividing matters in integers, as 4 / 5 alone would be 0. An area of 1920
    // x 1080 gives 1536 x 864 at (192, 108).
    const int width = area.width * 4 / 5;
    const int height = area.height * 4 / 5;
    return {(area.width - width) / 2, (area.height - height) / 2, width, height};
}

Rect centredIn(const Rect& area, int width, int height)
{
    // 558 x 409 in 1920 x 1080 lands at (681, 335), halves being cut off. A size larger than the
    // area gives a negative position.
    return {(area.width - width) / 2, (area.height - height) / 2, width, height};
}

Rect errorScreenBounds(const Rect& area, bool logoLoaded, int logoWidth, int logoHeight)
{
    if (logoLoaded && logoWidth > 0 && logoHeight > 0)
        return centredIn(area, logoWidth, logoHeight);
    return centredIn(area, 558, 409);
}

std::string closeQuestion(const Catalogue& catalogue, bool testStillRunning, int queuedRequests)
{
    std::string text;
    // Both conditions must hold; otherwise text stays empty and the blank that joins the parts is
    // trimmed below.
    if (testStillRunning && queuedRequests > 0)
        text = catalogue.text("closeapp.executingtest.abort");
    const std::string question = text + " " + catalogue.text("closeapp.exit.question");
    const std::size_t first = question.find_first_not_of(' ');
    // Nothing but blanks means no question, and there is no range to cut out.
    if (first == std::string::npos)
        return "";
    return question.substr(first, question.find_last_not_of(' ') - first + 1);
}

ResultsLogSettings resultsLogSettings(const Catalogue& catalogue)
{
    ResultsLogSettings settings;
    std::string holder;
    // A copy, because holder is used again for the next settings while path is still needed.
    const std::string path = requiredText(catalogue, "application.reslog.path", holder);
    const std::string prefix = "../log/";
    // The prefix alone names no file and is refused too.
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size())
        throw std::runtime_error("application.reslog.path must name a file under ../log: " +
                                 printable(path));
    // Checks the path part by part. The "<=" lets a trailing slash be seen: in "../log/a/" the
    // last round starts at 9, the length, and finds an empty part, which is refused.
    for (std::size_t start = prefix.size(); start <= path.size();)
    {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == ".." || part.empty())
            throw std::runtime_error("application.reslog.path has a bad part: " + printable(path));
        start = end + 1;
    }
    settings.path = path;

    settings.maxBytes =
        XMLFileLog::limitFromMaxKb(requiredText(catalogue, "application.reslog.maxkb", holder));

    // Case and surrounding white space do not matter: " TRUE " switches deletion on. Other values,
    // such as "yes", leave it off without an error.
    settings.deleteAtStartup =
        VornDiags::Common::trimmed(
            lowerCase(requiredText(catalogue, "application.reslog.delete.startup", holder)),
            " \t\r\n") == "true";
    return settings;
}

bool deleteOldResultsLog(const std::string& path)
{
    struct stat st;
    // lstat looks at a link itself and not at its target, so a symbolic link fails the
    // regular-file test below.
    if (::lstat(path.c_str(), &st) != 0)
    {
        // A file that does not exist is the normal case of a first start; other errors, such as a
        // denied directory, are reported.
        if (errno == ENOENT)
            return false;
        throw std::runtime_error(path + " (" + std::strerror(errno) + ")");
    }
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error(path + " is not a regular file; not deleted");
    if (st.st_uid != 0)
        throw std::runtime_error(path + " is not owned by root; not deleted");
    if (::unlink(path.c_str()) != 0)
        throw std::runtime_error(path + " (" + std::strerror(errno) + ")");
    return true;
}

EnvironmentFacts environmentFacts()
{
    EnvironmentFacts facts;
    struct utsname un;
    // When uname fails the three fields stay empty and the block is still written.
    if (::uname(&un) == 0)
    {
        facts.osName = un.sysname;
        facts.osRelease = un.release;
        facts.machine = un.machine;
    }
    for (const auto& [name, value] : SystemUtility::getEnvVars())
        if (name == "LANG" || name.compare(0, 3, "LC_") == 0)
            facts.localeVariables[name] = value;
    char cwd[PATH_MAX];
    // On failure, for example when the path does not fit the buffer, the directory stays empty.
    if (::getcwd(cwd, sizeof cwd) != nullptr)
        facts.workingDirectory = cwd;
    facts.defaultLocale = defaultLocale();
    return facts;
}

// Names and values go through printable, so each returned string stays one line. The variables
// come in the map's sorted order, LANG before the LC_ names.
std::vector<std::string> environmentBlock(const EnvironmentFacts& facts)
{
    const std::string dashes(42, '-');
    std::string pairs = "os.name=" + printable(facts.osName) +
                        ", os.version=" + printable(facts.osRelease) +
                        ", os.arch=" + printable(facts.machine);
    for (const auto& [name, value] : facts.localeVariables)
        pairs += ", " + printable(name) + "=" + printable(value);
    pairs += ", user.dir=" + printable(facts.workingDirectory);
    return {dashes, "Environment Information : ", "{" + pairs + "}" + dashes,
            "Default locale : " + printable(localeText(facts.defaultLocale))};
}

} // namespace ZorbixGui
