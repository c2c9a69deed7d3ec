// Reader of the stand-in's scenario files (format in README.md).
#include "Scenario.h"

#include <common/TextScan.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace Standin
{
namespace
{

// Includes the carriage return, so lines of a file with CRLF endings split into the same words as
// those with plain newlines.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Blank-separated words; a word in double quotes may hold blanks and the escapes \" \\ \n
// \r \t \xHH.
std::vector<std::string> words(const std::string& s, int line)
{
    // A quote opens quoted text only where a word starts; inside an unquoted word it is an
    // ordinary character. A closing quote ends the word at once, so "a"b gives the two words a and
    // b.
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size())
    {
        if (isBlank(s[i]))
        {
            ++i;
            continue;
        }
        std::string w;
        if (s[i] == '"')
        {
            ++i;
            // Stays false when the text runs out before the closing quote, which is how the check
            // after the loop tells the two ways out of it apart.
            bool closed = false;
            while (i < s.size())
            {
                const char c = s[i++];
                if (c == '"')
                {
                    closed = true;
                    break;
                }
                if (c != '\\')
                {
                    w += c;
                    continue;
                }
                // A backslash as the last character has nothing to escape. Leaving the loop here
                // keeps closed false, so the line is reported as unterminated.
                if (i >= s.size())
                    break;
                const char e = s[i++];
                switch (e)
                {
                case '"':
                case '\\':
                    w += e;
                    break;
                case 'n':
                    w += '\n';
                    break;
                case 'r':
                    w += '\r';
                    break;
                case 't':
                    w += '\t';
                    break;
                case 'x':
                    // Both digits must be present, so the bound is tested before either is read.
                    // \x41 becomes 4 * 16 + 1 = 65, the letter A, and i then moves past the two
                    // digits.
                    if (i + 1 < s.size() && VornDiags::Common::hexDigitValue(s[i]) >= 0 &&
                        VornDiags::Common::hexDigitValue(s[i + 1]) >= 0)
                    {
                        w += static_cast<char>(VornDiags::Common::hexDigitValue(s[i]) * 16 +
                                               VornDiags::Common::hexDigitValue(s[i + 1]));
                        i += 2;
                        break;
                    }
                    throw ScenarioError(line, "bad \\x escape");
                default:
                    throw ScenarioError(line, std::string("unknown escape \\") + e);
                }
            }
            if (!closed)
                throw ScenarioError(line, "unterminated quoted text");
        }
        else
        {
            while (i < s.size() && !isBlank(s[i]))
                w += s[i++];
        }
        // Quoted text is kept even when it holds nothing, so "" counts as a word, while a run of
        // blanks adds none.
        out.push_back(w);
    }
    return out;
}

// Decimal, or hexadecimal after 0x; a leading minus for negative statuses.
long long number(const std::string& w, int line, long long lo, long long hi)
{
    // strtoll reports overflow through errno but leaves it alone on success, so an old value would
    // make a good number look bad.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: 10 is ten and 0x10 is sixteen.
    const long long v = std::strtoll(w.c_str(), &end, 0);
    // An empty word needs its own test, because strtoll returns 0 for it with end at the
    // terminator. The test on end rejects trailing text such as 12ab. The callers' lo and hi, both
    // inclusive, are what make their narrowing casts lossless.
    if (w.empty() || errno != 0 || *end != '\0' || v < lo || v > hi)
        throw ScenarioError(line, "bad number '" + w + "'");
    return v;
}

// Two hexadecimal digits, with or without 0x.
uint8_t hexByte(const std::string& w, int line)
{
    // 0x1A loses its prefix and gives 1 * 16 + 10 = 26; a single F gives 15. A bare 0x is too
    // short to be stripped and then fails on the x.
    std::string d = w;
    if (d.size() > 2 && d[0] == '0' && (d[1] == 'x' || d[1] == 'X'))
        d = d.substr(2);
    if (d.empty() || d.size() > 2 || VornDiags::Common::hexDigitValue(d[0]) < 0 ||
        (d.size() == 2 && VornDiags::Common::hexDigitValue(d[1]) < 0))
        throw ScenarioError(line, "bad hexadecimal byte '" + w + "'");
    return static_cast<uint8_t>(d.size() == 1 ? VornDiags::Common::hexDigitValue(d[0])
                                              : VornDiags::Common::hexDigitValue(d[0]) * 16 +
                                                    VornDiags::Common::hexDigitValue(d[1]));
}

// The spelling is case-sensitive, and other words are errors rather than a silent no.
bool yesNo(const std::string& v, int line)
{
    if (v == "yes" || v == "true")
        return true;
    if (v == "no" || v == "false")
        return false;
    throw ScenarioError(line, "expected yes or no, not '" + v + "'");
}

double seconds(const std::string& v, int line)
{
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    // Written as !(d >= 0) so that NaN, for which each comparison is false, is rejected along with
    // negative values. The upper limit of one day also shuts out infinity.
    if (v.empty() || *end != '\0' || !(d >= 0) || d > 86400)
        throw ScenarioError(line, "bad seconds '" + v + "'");
    return d;
}

// Turns "3 0" into a script that answers 3 on the first take and 0 from then on. An empty value is
// an error here, because a Script without values means that the caller's default applies.
Script script(const std::string& v, int line)
{
    Script s;
    for (const std::string& w : words(v, line))
        s.values.push_back(static_cast<long>(number(w, line, -0x7FFFFFFFLL, 0x7FFFFFFFLL)));
    if (s.values.empty())
        throw ScenarioError(line, "no values");
    return s;
}

// "1/20" -> the same text, checked.
std::string pair(const std::string& w, int line)
{
    const size_t slash = w.find('/');
    if (slash == std::string::npos)
        throw ScenarioError(line, "expected a command pair like 1/20, not '" + w + "'");
    const long t = number(w.substr(0, slash), line, 0, 255);
    const long c = number(w.substr(slash + 1), line, 0, 255);
    // Rebuilding the text from the parsed numbers gives one spelling per pair: 0x1/20 becomes
    // 1/20. The library looks statuses up by a key made of the two decimal numbers, so another
    // spelling would not be found.
    return std::to_string(t) + "/" + std::to_string(c);
}

// The description must be quoted if it holds blanks, since exactly two words are accepted. Its
// length is not limited here; the copy into the event reply cuts it to the field.
Event event(const std::string& v, int line)
{
    const std::vector<std::string> w = words(v, line);
    if (w.size() != 2)
        throw ScenarioError(line, "an event is a code and a quoted description");
    Event e;
    e.code = static_cast<uint32_t>(number(w[0], line, 0, 0xFFFFFFFFLL));
    e.description = w[1];
    return e;
}

// Answers separated by commas: good | check KEY ASC ASCQ [RESPONSE] | status N | library N.
std::vector<TapeAnswer> answers(const std::string& v, int line)
{
    // The text is split at commas first and into words afterwards. An empty item between two
    // commas has no words and ends in the bad answer error; an empty value yields no item at all
    // and is caught after the loop.
    std::vector<TapeAnswer> out;
    std::stringstream items(v);
    std::string item;
    while (std::getline(items, item, ','))
    {
        const std::vector<std::string> w = words(item, line);
        TapeAnswer a;
        if (w.size() == 1 && w[0] == "good")
            a.kind = TapeAnswer::Good;
        else if ((w.size() == 4 || w.size() == 5) && w[0] == "check")
        {
            a.kind = TapeAnswer::Check;
            a.status = 2;
            a.key = hexByte(w[1], line);
            // The sense key is four bits wide in SCSI sense data, while hexByte accepts values up
            // to FF.
            if (a.key > 15)
                throw ScenarioError(line, "a sense key is 0 to F");
            a.asc = hexByte(w[2], line);
            a.ascq = hexByte(w[3], line);
            if (w.size() == 5)
                a.responseCode = hexByte(w[4], line);
        }
        else if (w.size() == 2 && w[0] == "status")
        {
            a.kind = TapeAnswer::Status;
            a.status = static_cast<int>(number(w[1], line, 0, 255));
        }
        else if (w.size() == 2 && w[0] == "library")
        {
            a.kind = TapeAnswer::Library;
            // Starts at 1 because 0 is the library's success status and could not stand for a
            // failed call.
            a.status = static_cast<int>(number(w[1], line, 1, 0x7FFFFFFFLL));
        }
        else
            throw ScenarioError(line,
                                "bad answer '" + VornDiags::Common::trimmed(item, " \t\r") + "'");
        out.push_back(a);
    }
    // The tape code picks an answer with size() - 1, so an empty list must not get into the map.
    if (out.empty())
        throw ScenarioError(line, "no answers");
    return out;
}

// The kind of header read last, which decides what keys are accepted on the lines below it and
// which object they fill.
enum class Section
{
    Top,
    Scenario,
    Controller,
    Disk,
    Tape,
};

// Finds the controller or appends one with default settings. The reference points into the vector,
// so it holds only until another controller is added.
Controller& controllerOf(Scenario& s, uint32_t id)
{
    for (Controller& c : s.controllers)
        if (c.id == id)
            return c;
    s.controllers.emplace_back();
    s.controllers.back().id = id;
    return s.controllers.back();
}

} // namespace

// Reads line by line, with the latest header deciding where a key goes: each key fills the last
// element of the matching vector in the last scenario. All scenarios are parsed and checked, even
// those not in use, and the chosen one is copied into the World at the end. The first error ends
// the parse by exception, so a caller gets a complete World or none.
World parseScenario(const std::string& text, const std::string& directory)
{
    World world;
    world.directory = directory;
    std::string journal = "storelib.journal";
    std::string use;
    std::vector<Scenario> scenarios;
    Section section = Section::Top;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw))
    {
        ++line;
        const std::string s = VornDiags::Common::trimmed(raw, " \t\r");
        // Only a # at the start of a line makes a comment; further along it is part of the value.
        if (s.empty() || s[0] == '#')
            continue;
        if (s[0] == '[')
        {
            if (s.back() != ']')
                throw ScenarioError(line, "a section header ends in ]");
            // The header goes through words as well, so a scenario name with blanks can be written
            // in quotes, as in [scenario "two tapes"].
            const std::vector<std::string> w = words(s.substr(1, s.size() - 2), line);
            if (w.size() == 2 && w[0] == "scenario")
            {
                // Names must be unique because Use selects a scenario by name.
                for (const Scenario& sc : scenarios)
                    if (sc.name == w[1])
                        throw ScenarioError(line, "scenario " + w[1] + " given twice");
                scenarios.emplace_back();
                scenarios.back().name = w[1];
                section = Section::Scenario;
                continue;
            }
            // Controllers, disks and tapes are stored in the last scenario, so one must exist
            // before back() is called.
            if (scenarios.empty())
                throw ScenarioError(line,
                                    "[" + (w.empty() ? "" : w[0]) + "] outside a [scenario NAME]");
            Scenario& sc = scenarios.back();
            if (w.size() == 2 && w[0] == "controller")
            {
                const uint32_t id = static_cast<uint32_t>(number(w[1], line, 0, 0xFFFFFFFFLL));
                // Disk and tape headers add their controller too, so a controller header that
                // follows a device of the same controller is also turned down here. With the id
                // known to be new, controllerOf appends, and the keys below can rely on
                // controllers.back().
                for (const Controller& c : sc.controllers)
                    if (c.id == id)
                        throw ScenarioError(line, "controller " + w[1] + " given twice");
                controllerOf(sc, id);
                section = Section::Controller;
            }
            else if (w.size() == 3 && (w[0] == "disk" || w[0] == "tape"))
            {
                const uint32_t ctrl = static_cast<uint32_t>(number(w[1], line, 0, 0xFFFFFFFFLL));
                const uint16_t dev = static_cast<uint16_t>(number(w[2], line, 0, 0xFFFF));
                if (w[0] == "disk")
                {
                    sc.disks.emplace_back();
                    sc.disks.back().ctrlId = ctrl;
                    sc.disks.back().id = dev;
                    section = Section::Disk;
                }
                else
                {
                    sc.tapes.emplace_back();
                    sc.tapes.back().ctrlId = ctrl;
                    sc.tapes.back().target = dev;
                    section = Section::Tape;
                }
                controllerOf(sc, ctrl); // a device implies its controller
            }
            else
                throw ScenarioError(line, "unknown section " + s);
            continue;
        }
        // The split is at the first equals sign, so a value may contain more of them.
        const size_t eq = s.find('=');
        if (eq == std::string::npos)
            throw ScenarioError(line, "expected Key = value");
        const std::vector<std::string> keyWords =
            words(VornDiags::Common::trimmed(s.substr(0, eq), " \t\r"), line);
        const std::string value = VornDiags::Common::trimmed(s.substr(eq + 1), " \t\r");
        if (keyWords.empty())
            throw ScenarioError(line, "no key");
        const std::string& key = keyWords[0];
        const std::string arg = keyWords.size() > 1 ? keyWords[1] : "";
        // Only these four keys take an argument, as in Status 1/20 or Answer 12. Whether the key
        // fits the current section is decided in the switch below.
        if (keyWords.size() > 2 || (keyWords.size() == 2 && key != "Status" && key != "Answer" &&
                                    key != "Data" && key != "Seconds"))
            throw ScenarioError(line, "unknown key " +
                                          VornDiags::Common::trimmed(s.substr(0, eq), " \t\r"));
        auto unknown = [&]() { return ScenarioError(line, "unknown key " + key + " here"); };
        // Takes the value as exactly one word with its quotes removed, so a product name with a
        // blank has to be quoted.
        auto single = [&]()
        {
            const std::vector<std::string> w = words(value, line);
            if (w.size() != 1)
                throw ScenarioError(line, key + " takes one value");
            return w[0];
        };
        switch (section)
        {
        case Section::Top:
            if (key == "Use")
                use = single();
            else if (key == "Journal")
                journal = single();
            else if (key == "TimeScale")
            {
                world.timeScale = seconds(single(), line);
                // Simulated waits are divided by this factor, so 0 cannot be accepted although
                // seconds allows it.
                if (world.timeScale <= 0)
                    throw ScenarioError(line, "TimeScale must be above 0");
            }
            else
                throw unknown();
            break;
        case Section::Scenario:
            // Pair 0/0 initialises the library and is answered without a controller, so its
            // statuses belong to the scenario. Those of the other pairs are given under a
            // controller or disk.
            if (key == "Status" && arg == "0/0")
                scenarios.back().libraryStatus[arg] = script(value, line);
            else
                throw unknown();
            break;
        case Section::Controller:
        {
            // The section is Controller only right after a header appended a new controller, so
            // the last one is the one meant.
            Controller& c = scenarios.back().controllers.back();
            if (key == "SubsystemId")
                c.subsystemId = static_cast<uint16_t>(number(single(), line, 0, 0xFFFF));
            else if (key == "BatteryPresent")
                c.batteryPresent = yesNo(single(), line);
            else if (key == "BbuAbsentProperty")
                c.bbuAbsentProperty = static_cast<uint8_t>(number(single(), line, 0, 255));
            else if (key == "VoltageLow")
                c.healthBits =
                    yesNo(single(), line) ? (c.healthBits | 0x02) : (c.healthBits & ~0x02);
            else if (key == "TemperatureHigh")
                c.healthBits =
                    yesNo(single(), line) ? (c.healthBits | 0x04) : (c.healthBits & ~0x04);
            else if (key == "FullChargeCapacity")
                c.fullChargeCapacity = static_cast<uint16_t>(number(single(), line, 0, 0xFFFF));
            else if (key == "DiagnosticSeconds")
                c.diagnosticSeconds = seconds(single(), line);
            else if (key == "FirstSequence")
                c.firstSequence = static_cast<uint32_t>(number(single(), line, 0, 0xFFFFFFFFLL));
            else if (key == "Event")
                c.events.push_back(event(value, line));
            else if (key == "DiagnosticEvent")
                c.diagnosticEvents.push_back(event(value, line));
            else if (key == "NewestSequence")
                c.newestSequence = script(value, line);
            else if (key == "EventCount")
                c.eventCount = script(value, line);
            else if (key == "Tty")
            {
                const std::vector<std::string> w = words(value, line);
                if (w.size() != 2)
                    throw ScenarioError(line, "Tty is a byte count and a quoted text");
                TtyReply r;
                r.count = static_cast<uint32_t>(number(w[0], line, 0, 0xFFFFFFFFLL));
                r.text = w[1];
                // The library copies the whole text into the caller's reply without another check,
                // so this limit is what keeps the copy inside the 1028 bytes after the reply's
                // first eight.
                if (r.text.size() > 1028)
                    throw ScenarioError(line, "a Tty text holds at most 1028 bytes");
                c.tty.push_back(r);
            }
            else if (key == "TtyRepeat")
                c.ttyRepeat = yesNo(single(), line);
            else if (key == "Status" && !arg.empty())
                c.status[pair(arg, line)] = script(value, line);
            else
                throw unknown();
            break;
        }
        case Section::Disk:
        {
            Disk& d = scenarios.back().disks.back();
            if (key == "SequenceNumber")
                d.sequenceNumber = static_cast<uint16_t>(number(single(), line, 0, 0xFFFF));
            else if (key == "Status" && !arg.empty())
                d.status[pair(arg, line)] = script(value, line);
            else
                throw unknown();
            break;
        }
        case Section::Tape:
        {
            Tape& t = scenarios.back().tapes.back();
            if (key == "Vendor")
                t.vendor = single();
            else if (key == "Product")
                t.product = single();
            else if (key == "Revision")
                t.revision = single();
            else if (key == "MediumType")
                t.mediumType = hexByte(single(), line);
            else if (key == "Loaded")
                t.loaded = yesNo(single(), line);
            else if (key == "Answer" && !arg.empty())
                t.answers[hexByte(arg, line)] = answers(value, line);
            else if (key == "Data" && !arg.empty())
            {
                // An empty value is accepted and stores an empty vector, which replaces the built
                // reply by no data.
                std::vector<uint8_t> bytes;
                for (const std::string& w : words(value, line))
                    bytes.push_back(hexByte(w, line));
                t.data[hexByte(arg, line)] = bytes;
            }
            else if (key == "Seconds" && !arg.empty())
                t.seconds[hexByte(arg, line)] = seconds(single(), line);
            else
                throw unknown();
            break;
        }
        }
    }
    if (scenarios.empty())
        throw ScenarioError(line, "no [scenario NAME] in the file");
    // Without Use, the first scenario in the file is the one in effect.
    if (use.empty())
        world.scenario = scenarios.front();
    else
    {
        bool found = false;
        for (const Scenario& sc : scenarios)
            if (sc.name == use)
            {
                world.scenario = sc;
                found = true;
            }
        if (!found)
            throw ScenarioError(0, "Use names no scenario: " + use);
    }
    // A relative path is taken from the scenario's directory and not from the process's working
    // directory: with directory /opt/x, a.log becomes /opt/x/a.log.
    world.journal = !journal.empty() && journal[0] == '/' ? journal : directory + "/" + journal;
    return world;
}

} // namespace Standin
