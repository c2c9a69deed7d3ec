// Reader of package files (format in data/packages/README.md).
#include "tessel/Simulation.h"

#include <common/TextScan.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace VornDiags
{
namespace Tessel
{
namespace Simulation
{
namespace
{

// A problem at a line; carries the text that names it.
struct ParseError : std::runtime_error
{
    // A line of 0 means the problem belongs to the file as a whole. parsePackage then leaves the
    // number out of its message.
    ParseError(int line, const std::string& what) : std::runtime_error(what), line(line) {}
    int line;
};

// Only space and tab separate words. Any other control byte inside a line counts as part of a
// word.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Needed for the error messages, since operator+ does not join a std::string and a string_view.
std::string str(std::string_view v)
{
    return std::string(v);
}

// Appends the quoted text starting at s[pos] == '"' to out; pos ends after the closing quote.
void readQuoted(std::string_view s, size_t& pos, int line, std::string& out)
{
    // The caller has already seen the opening quote at pos, so it is stepped over unchecked.
    ++pos;
    while (pos < s.size())
    {
        // The bytes up to the next quote or escape go over as they are.
        size_t plain = pos;
        while (plain < s.size() && s[plain] != '"' && s[plain] != '\\')
            ++plain;
        out.append(s.data() + pos, plain - pos);
        pos = plain;
        // Leaving the loop here or after a lone backslash at the end of the line leads to the
        // "unterminated" error below. The only normal way out is the closing quote.
        if (pos >= s.size())
            break;
        char c = s[pos++];
        if (c == '"')
            return;
        if (pos >= s.size())
            break;
        // The byte after a backslash is consumed together with it, so an escaped quote does not
        // end the text.
        char e = s[pos++];
        switch (e)
        {
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x':
        {
            // A digit beyond the end of the line counts as -1, so a cut-off escape such as \x4 is
            // refused instead of being read out of bounds.
            int hi = pos < s.size() ? Common::hexDigitValue(s[pos]) : -1;
            int lo = pos + 1 < s.size() ? Common::hexDigitValue(s[pos + 1]) : -1;
            if (hi < 0 || lo < 0)
                throw ParseError(line, "\\x needs two hexadecimal digits");
            // For \x41 this is 4 * 16 + 1 = 65, the letter A. Every byte value can be written this
            // way, including NUL.
            out += static_cast<char>(hi * 16 + lo);
            pos += 2;
            break;
        }
        default:
            throw ParseError(line, std::string("unknown escape \\") + e);
        }
    }
    throw ParseError(line, "unterminated quoted text");
}

// The words of a line: runs of non-blank bytes, or quoted texts. A word is a view into the
// line, or into the words' own copy where quotes and escapes had to be undone; the views
// hold until the next split.
class Words
{
public:
    // Replaces the words of the previous split, so views taken from those must no longer be used.
    // The bytes behind s have to outlive the words, because unquoted words point straight into
    // them.
    void split(std::string_view s, int line)
    {
        m_words.clear();
        m_unquoted.clear();
        size_t pos = 0;
        while (true)
        {
            while (pos < s.size() && isBlank(s[pos]))
                ++pos;
            if (pos >= s.size())
                return;
            // A quoted text is a word even when it is empty, so "" adds an empty word while a run
            // of blanks adds none.
            if (s[pos] == '"')
            {
                // A deque, so that the texts already viewed stay where they are.
                m_unquoted.emplace_back();
                readQuoted(s, pos, line, m_unquoted.back());
                m_words.push_back(m_unquoted.back());
                // Refuses input like "a"b, which would otherwise pass silently as two words
                // without a blank between them.
                if (pos < s.size() && !isBlank(s[pos]))
                    throw ParseError(line, "blank expected after quoted text");
                continue;
            }
            size_t b = pos;
            while (pos < s.size() && !isBlank(s[pos]))
            {
                // A quote may only open a word. In a"b it is an error and not an ordinary
                // character.
                if (s[pos] == '"')
                    throw ParseError(line, "quote inside a word");
                ++pos;
            }
            m_words.push_back(s.substr(b, pos - b));
        }
    }

    // Splits the key of an entry line: the part before its first '=' outside quotes. Returns
    // where that '=' is (npos without one). A key without quotes, the usual one, is split in
    // the pass that finds the '='.
    size_t splitKey(std::string_view t, int line)
    {
        // For the line error 12 = X the loop collects the words error and 12 and returns 9, the
        // position of the '='. It stops there, so quotes in the value never reach the check for a
        // quoted key.
        m_words.clear();
        m_unquoted.clear();
        size_t start = std::string_view::npos;
        for (size_t i = 0; i < t.size(); ++i)
        {
            const char c = t[i];
            // Starts over from the beginning of the line. The words gathered so far are dropped by
            // the split in splitQuotedKey, so none appears twice.
            if (c == '"')
                return splitQuotedKey(t, line);
            if (c == '=' || isBlank(c))
            {
                // start is npos between words, so several blanks in a row, or a blank before the
                // '=', add no empty word.
                if (start != std::string_view::npos)
                    m_words.push_back(t.substr(start, i - start));
                start = std::string_view::npos;
                if (c == '=')
                    return i;
            }
            else if (start == std::string_view::npos)
                start = i;
        }
        // Without an '=' the last word is still open when the text ends and has to be added here.
        if (start != std::string_view::npos)
            m_words.push_back(t.substr(start));
        return std::string_view::npos;
    }

    size_t size() const { return m_words.size(); }
    bool empty() const { return m_words.empty(); }
    std::string_view operator[](size_t i) const { return m_words[i]; }
    std::vector<std::string_view>::const_iterator begin() const { return m_words.begin(); }
    std::vector<std::string_view>::const_iterator end() const { return m_words.end(); }

private:
    size_t splitQuotedKey(std::string_view t, int line)
    {
        // Looks for the '=' first and leaves the checking of quotes to split. An unterminated
        // quote hides every later '=', so the whole line goes to split, which reports it.
        size_t eq = std::string_view::npos;
        bool quoted = false;
        for (size_t i = 0; i < t.size(); ++i)
        {
            // Steps over the byte after a backslash inside quotes, so that \" does not toggle the
            // quoted state. Outside quotes a backslash has no special meaning.
            if (t[i] == '\\' && quoted)
                ++i;
            else if (t[i] == '"')
                quoted = !quoted;
            else if (t[i] == '=' && !quoted)
            {
                eq = i;
                break;
            }
        }
        split(eq == std::string_view::npos ? t : t.substr(0, eq), line);
        return eq;
    }

    std::vector<std::string_view> m_words;
    // Holds the unescaped texts that entries of m_words may point into, so the two are cleared
    // together.
    std::deque<std::string> m_unquoted;
};

// A value: the trimmed rest of the line, or one quoted text.
std::string readValue(std::string_view raw, int line)
{
    // Quotes and '#' inside a value that does not start with a quote are kept literally. Quoting
    // is the way to keep leading or trailing blanks or to use escapes.
    std::string_view v = Common::trimmedView(raw);
    if (v.empty() || v[0] != '"')
        return str(v);
    size_t pos = 0;
    std::string out;
    readQuoted(v, pos, line, out);
    // Only blanks may follow the closing quote. This check keeps a value to a single quoted text.
    if (!Common::trimmedView(v.substr(pos)).empty())
        throw ParseError(line, "text after the closing quote");
    return out;
}

// Both limits are inclusive. The limits passed by the callers lie within the type they cast the
// result to, so those casts lose nothing.
long long readInteger(std::string_view text, int line, const char* what, long long min,
                      long long max)
{
    if (text.empty())
        throw ParseError(line, std::string(what) + " missing");
    // strtoll reads up to a NUL, as it did from a copy of the word.
    const std::string s(text);
    // The base is fixed and not left to strtoll, so a leading zero does not mean octal: 010 is
    // ten.
    int base = 10;
    size_t skip = 0;
    // A bare 0x has only two characters and stays decimal. strtoll then stops at the x, and the
    // check of *end refuses it.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    {
        base = 16;
        skip = 2;
    }
    const char* digits = s.c_str() + skip;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(digits, &end, base);
    // errno catches values too large for long long, which strtoll would clamp to its limit. A
    // leading plus or blank is refused explicitly, because strtoll itself accepts both. Text
    // without digits leaves end at its start and fails on *end.
    if (s.size() == skip || *end != '\0' || errno != 0 || v < min || v > max ||
        (digits[0] == '+' || isBlank(digits[0])))
        throw ParseError(line, std::string(what) + " is not a number from " + std::to_string(min) +
                                   " to " + std::to_string(max) + ": \"" + s + "\"");
    return v;
}

double readSeconds(const std::string& s, int line, std::string_view what)
{
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // strtod also reads words such as inf and nan, and turns an overflow like 1e999 into infinity.
    // isfinite refuses all of these; a NaN would slip through v < 0, since comparisons with it are
    // false.
    if (s.empty() || *end != '\0' || !std::isfinite(v) || v < 0 || isBlank(s[0]))
        throw ParseError(line,
                         str(what) + " is not a number of seconds (0 or more): \"" + s + "\"");
    return v;
}

// The spelling must match exactly, so True or 1 is an error.
bool readBool(const std::string& s, int line, std::string_view what)
{
    if (s == "true")
        return true;
    if (s == "false")
        return false;
    throw ParseError(line, str(what) + " must be true or false: \"" + s + "\"");
}

int readResult(std::string_view s, int line)
{
    if (s == "passed")
        return RESULT_PASSED;
    if (s == "warning")
        return RESULT_WARNING;
    if (s == "failed")
        return RESULT_FAILED;
    // The first character decides between number and word. A misspelled word therefore gets the
    // message that lists the accepted words, and a malformed number gets the one from readInteger.
    if (!s.empty() && (s[0] == '-' || (s[0] >= '0' && s[0] <= '9')))
        return static_cast<int>(readInteger(s, line, "result", INT32_MIN, INT32_MAX));
    throw ParseError(line,
                     "result must be passed, warning, failed or a number: \"" + str(s) + "\"");
}

int readEventType(std::string_view s, int line)
{
    if (s == "information")
        return EVENT_INFORMATION;
    if (s == "warning")
        return EVENT_WARNING;
    if (s == "error")
        return EVENT_ERROR;
    // Same choice as in readResult: whatever starts like a number is judged by readInteger.
    if (!s.empty() && (s[0] == '-' || (s[0] >= '0' && s[0] <= '9')))
        return static_cast<int>(readInteger(s, line, "event type", INT32_MIN, INT32_MAX));
    throw ParseError(line, "event type must be information, warning, error or a number: \"" +
                               str(s) + "\"");
}

unsigned int readCode(std::string_view s, int line, const char* what)
{
    // The upper limit fits in long long, so codes with the top bit set survive: 0x80000000 becomes
    // 2147483648 and not a negative number.
    return static_cast<unsigned int>(readInteger(s, line, what, 0, UINT32_MAX));
}

// Gives a Pass its event type. Results written as numbers come through here too, so a number equal
// to one of the three constants is treated like its word.
int eventTypeOfResult(int result)
{
    switch (result)
    {
    case RESULT_PASSED:
        return EVENT_INFORMATION;
    case RESULT_WARNING:
        return EVENT_WARNING;
    case RESULT_FAILED:
        return EVENT_ERROR;
    default:
        return 3;
    }
}

// A run section as read. It is kept aside until finish, because the test and device it names may
// be described further down in the file.
struct RunSection
{
    int line = 0;
    int testId = 0;
    int deviceId = 0; // 0: every device
    // Optional, so that "not given", which inherits from the test, differs from an explicit 0.
    std::optional<double> passSeconds;
    std::optional<double> quickPassSeconds;
    // Left empty, the run inherits the passes of the test's behaviour.
    std::vector<Pass> passes;
};

// What a test section says beyond the Test itself, held until finish can fill in defaults. Entry i
// belongs to entry i of the package's tests.
struct TestExtra
{
    int devicesLine = 0;
    // Tells an empty Devices list, which means no device, from a missing one, which means every
    // device of the package.
    bool devicesGiven = false;
    std::optional<double> passSeconds;
    std::optional<double> quickPassSeconds;
};

// The keys of a section that may appear once in it, as bits of Parser::m_seen.
enum OnceKey : unsigned int
{
    // Sections that share a key name also share its bit. That works because the seen bits are
    // cleared at every header; two different keys of one section need different bits.
    KEY_BASE_NAME = 1u << 0,
    KEY_NAME = 1u << 1,
    KEY_DESCRIPTION = 1u << 2,
    KEY_DEVICE_CLASS = 1u << 3,
    KEY_ENUMERATION_SECONDS = 1u << 4,
    KEY_PARENT_LOCATION = 1u << 5,
    KEY_LOCATION = 1u << 6,
    KEY_ADDITIONAL_INFO = 1u << 7,
    KEY_CLASS = 1u << 8,
    KEY_TYPE = 1u << 9,
    KEY_STATUS = 1u << 10,
    KEY_DISABLED = 1u << 11,
    KEY_DEVICES = 1u << 12,
    KEY_PASS_SECONDS = 1u << 13,
    KEY_QUICK_PASS_SECONDS = 1u << 14,
};

// Reads the text line by line into the package. What needs the whole file, such as references
// between sections and inherited timings, waits in m_testExtras and m_runs for finish. State is
// never reset as a whole, so one object serves one parse.
class Parser
{
public:
    explicit Parser(Package& out) : m_out(out) {}

    void parse(std::string_view text)
    {
        int line = 0;
        size_t pos = 0;
        while (pos < text.size())
        {
            size_t newline = text.find('\n', pos);
            // The last line may lack its newline.
            if (newline == std::string_view::npos)
                newline = text.size();
            std::string_view raw = text.substr(pos, newline - pos);
            pos = newline + 1;
            ++line;
            // Accepts files with CRLF line ends. Only one carriage return is removed.
            if (!raw.empty() && raw.back() == '\r')
                raw.remove_suffix(1);
            std::string_view t = Common::trimmedView(raw);
            // A '#' starts a comment only as the first non-blank character of a line. Later in a
            // line it is part of the key or value.
            if (t.empty() || t[0] == '#')
                continue;
            if (t[0] == '[')
                section(t, line);
            else
                entry(t, line);
        }
        // The last device has no following header to hand over its characteristics, so it is done
        // here.
        endDevice();
        finish();
    }

private:
    // The kind of section that entry lines currently belong to.
    enum Kind
    {
        // Holds only before the first header, since section either sets another kind or throws.
        NONE,
        PACKAGE,
        DEVICE,
        TEST,
        RUN,
        STRINGS,
        STATUS,
        MESSAGES
    };

    void section(std::string_view t, int line)
    {
        // Must run before a new device is appended, because the characteristics go to the last
        // device in the list.
        endDevice();
        if (t.back() != ']')
            throw ParseError(line, "section header without closing ]");
        // A lone [ has already failed the check for the closing bracket, so t has at least two
        // characters and the length cannot wrap around.
        m_key.split(t.substr(1, t.size() - 2), line);
        const Words& w = m_key;
        if (w.empty())
            throw ParseError(line, "empty section header");
        // Once-only keys are counted per section.
        m_seen = 0;
        // Otherwise the lines of a second [strings] section would land in the table of the
        // previous language.
        m_table = nullptr;
        const std::string_view name = w[0];
        std::string id(name);
        if (name == "package" && w.size() == 1)
        {
            m_kind = PACKAGE;
            m_hasPackage = true;
        }
        else if (name == "device" && w.size() == 2)
        {
            m_kind = DEVICE;
            // Ids start at 1, which leaves 0 free to mean every device in a run section.
            const int deviceId =
                static_cast<int>(readInteger(w[1], line, "device id", 1, INT32_MAX));
            // Compared as numbers, so [device 7] and [device 0x7] clash.
            if (!m_deviceIds.insert(deviceId).second)
                throw ParseError(line, "device " + str(w[1]) + " is described twice");
            m_out.devices.emplace_back().id = deviceId;
        }
        else if (name == "test" && w.size() == 2)
        {
            m_kind = TEST;
            const int testId = static_cast<int>(readInteger(w[1], line, "test id", 1, INT32_MAX));
            for (const Test& other : m_out.tests)
                if (other.id == testId)
                    throw ParseError(line, "test " + str(w[1]) + " is described twice");
            m_out.tests.emplace_back().id = testId;
            // Appended together with the test to keep the two lists in step.
            m_testExtras.emplace_back();
        }
        else if (name == "run" && (w.size() == 2 || (w.size() == 4 && w[2] == "on")))
        {
            // [run 5] applies to all devices of test 5, while [run 5 on 2] applies to device 2
            // alone. Their keys are (5, 0) and (5, 2), so both may appear, each once.
            m_kind = RUN;
            RunSection run;
            run.line = line;
            run.testId = static_cast<int>(readInteger(w[1], line, "test id", 1, INT32_MAX));
            if (w.size() == 4)
                run.deviceId = static_cast<int>(readInteger(w[3], line, "device id", 1, INT32_MAX));
            if (!m_runKeys.emplace(run.testId, run.deviceId).second)
                throw ParseError(line, "section " + str(t) + " appears twice");
            m_runs.push_back(std::move(run));
        }
        else if (name == "strings" && w.size() == 2)
        {
            m_kind = STRINGS;
            m_language = w[1];
            // The language is part of the id, so each language gets at most one section while
            // different languages stand side by side.
            id = "strings " + m_language;
        }
        else if (name == "status" && w.size() == 1)
            m_kind = STATUS;
        else if (name == "messages" && w.size() == 1)
            m_kind = MESSAGES;
        else
            throw ParseError(line, "unknown section " + str(t));
        // Devices, tests and runs may repeat by name and have been checked by id above. The other
        // sections may appear once per id.
        if (m_kind != DEVICE && m_kind != TEST && m_kind != RUN &&
            !m_sections.insert(std::move(id)).second)
            throw ParseError(line, "section " + str(t) + " appears twice");
        m_sectionName = t;
    }

    // Marks a key that may appear once in its section.
    void once(unsigned int bit, std::string_view key, int line)
    {
        // Meant for keys with a single value. Token and Characteristic check their own names for
        // duplicates, and Pass and Event may repeat.
        if ((m_seen & bit) != 0)
            throw ParseError(line, str(key) + " given twice in " + m_sectionName);
        m_seen |= bit;
    }

    void entry(std::string_view t, int line)
    {
        const size_t eq = m_key.splitKey(t, line);
        const Words& key = m_key;
        // Catches lines such as "= x". From here on key[0] exists, which the entry methods rely
        // on.
        if (key.empty())
            throw ParseError(line, "key missing before =");
        const bool hasValue = eq != std::string_view::npos;
        // With nothing after the '=' the value is empty but still counts as given.
        const std::string_view rawValue = hasValue ? t.substr(eq + 1) : std::string_view();
        if (m_kind == NONE)
            throw ParseError(line, "line outside any section");
        // A characteristic may stand without a value; every other line needs its '='.
        if (!hasValue && !(m_kind == DEVICE && key[0] == "Characteristic"))
            throw ParseError(line, "= expected after " + str(key[0]));
        switch (m_kind)
        {
        case PACKAGE:
            packageEntry(key, rawValue, line);
            break;
        case DEVICE:
            deviceEntry(key, hasValue, rawValue, line);
            break;
        case TEST:
            testEntry(key, rawValue, line);
            break;
        case RUN:
            runEntry(key, rawValue, line);
            break;
        case STRINGS:
        {
            if (key.size() != 1)
                throw ParseError(line, "one token expected before =");
            // Looked up on the first line only, so a section without lines creates no language in
            // the package. Pointers to map elements stay valid while other languages are added.
            if (m_table == nullptr)
                m_table = &m_out.strings[m_language];
            std::string text = readValue(rawValue, line);
            if (!m_table->emplace(key[0], std::move(text)).second)
                throw ParseError(line, "token " + str(key[0]) + " given twice in " + m_sectionName);
            break;
        }
        case STATUS:
        {
            if (key.size() != 1)
                throw ParseError(line, "status code expected before =");
            // The number is the key, so 16 and 0x10 are the same status code.
            const unsigned int code = readCode(key[0], line, "status code");
            std::string token = readValue(rawValue, line);
            if (!m_out.statusTokens.emplace(code, std::move(token)).second)
                throw ParseError(line, "status code " + str(key[0]) + " given twice");
            break;
        }
        case MESSAGES:
        {
            if (key.size() != 2)
                throw ParseError(line, "event type and code expected before =");
            // The code is read first: of two bad words, the code's is the problem named.
            const unsigned int code = readCode(key[1], line, "event code");
            // The number behind a word is stored, so a message given once by word and once by the
            // equal number counts as a duplicate.
            const int type = readEventType(key[0], line);
            std::string token = readValue(rawValue, line);
            if (!m_out.messageTokens.emplace(std::make_pair(type, code), std::move(token)).second)
                throw ParseError(line,
                                 "message of " + str(key[0]) + " " + str(key[1]) + " given twice");
            break;
        }
        case NONE:
            break;
        }
    }

    // Guards the keys that take no name of their own. Callers must handle two-word keys such as
    // Token before calling it.
    static void oneWord(const Words& key, int line)
    {
        if (key.size() != 1)
            throw ParseError(line, "unknown key " + str(key[0]));
    }

    // Shared by package and test sections, each passing its own map. The same token name may
    // therefore occur once in each of them.
    void tokenEntry(std::map<std::string, std::string>& tokens, const Words& key,
                    std::string_view rawValue, int line)
    {
        if (key.size() != 2)
            throw ParseError(line, "Token needs one token name before =");
        std::string value = readValue(rawValue, line);
        if (!tokens.emplace(key[1], std::move(value)).second)
            throw ParseError(line, "Token " + str(key[1]) + " given twice in " + m_sectionName);
    }

    void packageEntry(const Words& key, std::string_view rawValue, int line)
    {
        const std::string_view k = key[0];
        if (k == "Token")
            return tokenEntry(m_out.tokens, key, rawValue, line);
        oneWord(key, line);
        if (k == "BaseName")
        {
            once(KEY_BASE_NAME, k, line);
            m_out.baseName = readValue(rawValue, line);
            // Refused here while the line is known. finish covers the case in which the key never
            // appears.
            if (m_out.baseName.empty())
                throw ParseError(line, "BaseName is empty");
        }
        else if (k == "Name")
        {
            once(KEY_NAME, k, line);
            // An empty value still sets the name, whereas a missing key leaves it unset and
            // getPackageName returns null.
            m_out.name = readValue(rawValue, line);
        }
        else if (k == "Description")
        {
            once(KEY_DESCRIPTION, k, line);
            m_out.description = readValue(rawValue, line);
        }
        else if (k == "DeviceClass")
        {
            once(KEY_DEVICE_CLASS, k, line);
            m_out.deviceClass = readValue(rawValue, line);
            if (m_out.deviceClass.empty())
                throw ParseError(line, "DeviceClass is empty");
        }
        else if (k == "EnumerationSeconds")
        {
            once(KEY_ENUMERATION_SECONDS, k, line);
            m_out.enumerationSeconds = readSeconds(readValue(rawValue, line), line, k);
        }
        else
            throw ParseError(line, "unknown key " + str(k) + " in [package]");
    }

    // The device's characteristics are gathered in m_characteristics and handed to the
    // device when its section ends, so that its list is allocated once.
    void endDevice()
    {
        // Also covers headers that follow a section other than a device, and the time before any
        // device exists, when devices.back() would be invalid.
        if (m_characteristics.empty())
            return;
        m_out.devices.back().characteristics.assign(
            std::make_move_iterator(m_characteristics.begin()),
            std::make_move_iterator(m_characteristics.end()));
        // The strings have been moved out, so the entries must go before the next device. The
        // vector keeps its capacity for that one.
        m_characteristics.clear();
    }

    void deviceEntry(const Words& key, bool hasValue, std::string_view rawValue, int line)
    {
        Device& d = m_out.devices.back();
        const std::string_view k = key[0];
        if (k == "Characteristic")
        {
            if (key.size() != 2)
                throw ParseError(line, "Characteristic needs one key");
            // Checked against the gathered list, because the device's own list is not filled until
            // its section ends.
            for (const auto& c : m_characteristics)
                if (c.first == key[1])
                    throw ParseError(line, "Characteristic " + str(key[1]) + " given twice");
            // "Characteristic X" stores a null text, while "Characteristic X =" stores an empty
            // one.
            m_characteristics.emplace_back(key[1],
                                           hasValue ? Text(readValue(rawValue, line)) : Text());
            return;
        }
        oneWord(key, line);
        // Which field the key names, if any; an unknown key is refused after its value is read.
        Text* field = nullptr;
        // Stays 0 for an unknown key. Type and Status have a bit but no field, because they are
        // numbers and are converted further down.
        unsigned int bit = 0;
        if (k == "ParentLocation")
            field = &d.parentLocation, bit = KEY_PARENT_LOCATION;
        else if (k == "Location")
            field = &d.location, bit = KEY_LOCATION;
        else if (k == "Name")
            field = &d.name, bit = KEY_NAME;
        else if (k == "Description")
            field = &d.description, bit = KEY_DESCRIPTION;
        else if (k == "AdditionalInfo")
            field = &d.additionalInfo, bit = KEY_ADDITIONAL_INFO;
        else if (k == "Class")
            field = &d.deviceClass, bit = KEY_CLASS;
        else if (k == "Type")
            bit = KEY_TYPE;
        else if (k == "Status")
            bit = KEY_STATUS;
        if (bit != 0)
            once(bit, k, line);
        std::string v = readValue(rawValue, line);
        if (field != nullptr)
            *field = std::move(v);
        else if (bit == KEY_TYPE)
            d.type = static_cast<int>(readInteger(v, line, "Type", INT32_MIN, INT32_MAX));
        else if (bit == KEY_STATUS)
            d.statusCode = readCode(v, line, "Status");
        else
            throw ParseError(line, "unknown key " + str(k) + " in " + m_sectionName);
    }

    void testEntry(const Words& key, std::string_view rawValue, int line)
    {
        Test& test = m_out.tests.back();
        // section appends to both lists at once, so this is the record of the same test.
        TestExtra& extra = m_testExtras.back();
        const std::string_view k = key[0];
        if (k == "Token")
            return tokenEntry(test.tokens, key, rawValue, line);
        oneWord(key, line);
        if (k == "Name")
        {
            once(KEY_NAME, k, line);
            test.name = readValue(rawValue, line);
        }
        else if (k == "Description")
        {
            once(KEY_DESCRIPTION, k, line);
            test.description = readValue(rawValue, line);
        }
        else if (k == "Disabled")
        {
            once(KEY_DISABLED, k, line);
            test.disabled = readBool(readValue(rawValue, line), line, k);
        }
        else if (k == "Devices")
        {
            once(KEY_DEVICES, k, line);
            extra.devicesGiven = true;
            extra.devicesLine = line;
            // The value is a list of words, as in Devices = 1 2 3, and not one text for readValue.
            m_value.split(rawValue, line);
            test.deviceIds.reserve(test.deviceIds.size() + m_value.size());
            // Only the range is checked here, since a device may be described after the test.
            // finish looks the ids up. A repeated id is kept as written.
            for (std::string_view w : m_value)
                test.deviceIds.push_back(
                    static_cast<int>(readInteger(w, line, "device id", 1, INT32_MAX)));
        }
        else if (k == "PassSeconds")
        {
            once(KEY_PASS_SECONDS, k, line);
            extra.passSeconds = readSeconds(readValue(rawValue, line), line, k);
        }
        else if (k == "QuickPassSeconds")
        {
            once(KEY_QUICK_PASS_SECONDS, k, line);
            extra.quickPassSeconds = readSeconds(readValue(rawValue, line), line, k);
        }
        else
            throw ParseError(line, "unknown key " + str(k) + " in " + m_sectionName);
    }

    // Copies the words from first on, because the views die at the next split.
    static std::vector<std::string> parametersOf(const Words& w, size_t first)
    {
        std::vector<std::string> out;
        // first may lie beyond the end: "Pass = passed" has one word and first is 2. The unsigned
        // subtraction would then wrap to a huge size.
        if (first < w.size())
            out.reserve(w.size() - first);
        for (size_t i = first; i < w.size(); ++i)
            out.emplace_back(w[i]);
        return out;
    }

    void runEntry(const Words& key, std::string_view rawValue, int line)
    {
        RunSection& run = m_runs.back();
        const std::string_view k = key[0];
        oneWord(key, line);
        if (k == "Pass")
        {
            const Words& w = m_value;
            m_value.split(rawValue, line);
            if (w.empty())
                throw ParseError(line, "Pass needs a result");
            // "Pass = failed 12 disk 3" gives RESULT_FAILED, the event type EVENT_ERROR, code 12
            // and the parameters disk and 3. Without a second word the code keeps the default of
            // Pass.
            Pass pass;
            pass.result = readResult(w[0], line);
            pass.eventType = eventTypeOfResult(pass.result);
            if (w.size() > 1)
                pass.code = readCode(w[1], line, "result code");
            pass.parameters = parametersOf(w, 2);
            run.passes.push_back(std::move(pass));
        }
        else if (k == "Event")
        {
            // An event belongs to the latest Pass above it, so the order of lines matters and
            // there must be one already.
            if (run.passes.empty())
                throw ParseError(line, "Event before the first Pass of " + m_sectionName);
            const Words& w = m_value;
            m_value.split(rawValue, line);
            if (w.size() < 2)
                throw ParseError(line, "Event needs a type and a code");
            Event e;
            e.type = readEventType(w[0], line);
            e.code = readCode(w[1], line, "event code");
            e.parameters = parametersOf(w, 2);
            run.passes.back().events.push_back(std::move(e));
        }
        else if (k == "PassSeconds")
        {
            once(KEY_PASS_SECONDS, k, line);
            run.passSeconds = readSeconds(readValue(rawValue, line), line, k);
        }
        else if (k == "QuickPassSeconds")
        {
            once(KEY_QUICK_PASS_SECONDS, k, line);
            run.quickPassSeconds = readSeconds(readValue(rawValue, line), line, k);
        }
        else
            throw ParseError(line, "unknown key " + str(k) + " in " + m_sectionName);
    }

    // Runs after the last line, when every section is known. Tests must be completed before the
    // runs, because a run starts from its test's behaviour and checks its device list.
    void finish()
    {
        // Problems of absence have no line to point at, hence the 0.
        if (!m_hasPackage)
            throw ParseError(0, "no [package] section");
        if (m_out.baseName.empty())
            throw ParseError(0, "[package] has no BaseName");
        if (m_out.deviceClass.empty())
            throw ParseError(0, "[package] has no DeviceClass");
        for (size_t i = 0; i < m_out.tests.size(); ++i)
        {
            Test& test = m_out.tests[i];
            const TestExtra& extra = m_testExtras[i];
            // Filled in only now, so that devices described after the test are included.
            if (!extra.devicesGiven)
            {
                test.deviceIds.reserve(m_out.devices.size());
                for (const Device& d : m_out.devices)
                    test.deviceIds.push_back(d.id);
            }
            for (int id : test.deviceIds)
                if (!m_deviceIds.count(id))
                    throw ParseError(extra.devicesLine, "test " + std::to_string(test.id) +
                                                            " names device " + std::to_string(id) +
                                                            ", which is not described");
            // With neither key given a pass takes 1 second and a quick one 0.25. PassSeconds = 8
            // alone gives 8 and 2.
            test.behaviour.passSeconds = extra.passSeconds.value_or(1.0);
            test.behaviour.quickPassSeconds =
                extra.quickPassSeconds.value_or(test.behaviour.passSeconds / 4);
        }
        // Runs for every device first, so that a device's own run inherits their passes.
        for (int pass = 0; pass < 2; ++pass)
            for (const RunSection& run : m_runs)
            {
                // The first round takes the runs with device 0, the second those with a device of
                // their own. The order of the sections in the file therefore makes no difference.
                if ((run.deviceId == 0) != (pass == 0))
                    continue;
                Test* test = nullptr;
                for (Test& t : m_out.tests)
                    if (t.id == run.testId)
                        test = &t;
                if (test == nullptr)
                    throw ParseError(run.line, "run of test " + std::to_string(run.testId) +
                                                   ", which is not described");
                // Works on a copy. In the second round it already contains what the run for every
                // device has changed.
                Behaviour b = test->behaviour;
                if (run.passSeconds)
                {
                    b.passSeconds = *run.passSeconds;
                    // A new pass time replaces an inherited quick time as well. If the test has 8
                    // and 1 and the run says only PassSeconds = 4, the quick time becomes 1 from 4
                    // / 4, not from the test; with PassSeconds = 2 it would be 0.5.
                    if (!run.quickPassSeconds)
                        b.quickPassSeconds = b.passSeconds / 4;
                }
                if (run.quickPassSeconds)
                    b.quickPassSeconds = *run.quickPassSeconds;
                // The run's passes replace the inherited list as a whole; they are not appended to
                // it.
                if (!run.passes.empty())
                    b.passes = run.passes;
                if (run.deviceId == 0)
                {
                    // Changes the test's general behaviour, from which the second round then
                    // starts.
                    test->behaviour = std::move(b);
                    continue;
                }
                // Being described in the package is not enough: the device must be among those
                // this test runs on.
                bool valid = false;
                for (int id : test->deviceIds)
                    valid = valid || id == run.deviceId;
                if (!valid)
                    throw ParseError(run.line, "test " + std::to_string(run.testId) +
                                                   " does not run on device " +
                                                   std::to_string(run.deviceId));
                // Cannot overwrite another run, since section has refused a second one for the
                // same test and device.
                test->deviceBehaviours[run.deviceId] = std::move(b);
            }
    }

    Package& m_out;
    Kind m_kind = NONE;
    // The header as written in the file, for the messages about its later lines.
    std::string m_sectionName;
    std::string m_language;
    // The table of the current [strings] section, once it has a line.
    std::map<std::string, std::string>* m_table = nullptr;
    bool m_hasPackage = false;
    unsigned int m_seen = 0; // OnceKey bits of the current section
    std::set<std::string> m_sections;
    // Serves both the check for duplicates and the lookup of ids named by tests.
    std::set<int> m_deviceIds;
    std::set<std::pair<int, int>> m_runKeys; // test id, device id (0: every device)
    std::vector<TestExtra> m_testExtras;
    std::vector<RunSection> m_runs;
    std::vector<std::pair<std::string, Text>> m_characteristics; // of the current device
    Words m_key;   // the words of the current header or key
    // Separate from m_key, because the key's words are still in use while the value is split, and
    // a split ends the views of the words before it.
    Words m_value; // the words of the current value, where it is a list
};

} // namespace

// Returns an empty string on success and otherwise the message naming the file and, where known,
// the line. Only a ParseError becomes a message; other exceptions, such as a failed allocation,
// pass through to the caller.
std::string parsePackage(const std::string& text, const std::string& fileName, Package& out)
{
    // Parsing fills a local package, so a file with a problem leaves out as it was.
    Package parsed;
    parsed.fileName = fileName;
    try
    {
        Parser(parsed).parse(text);
    }
    catch (const ParseError& e)
    {
        if (e.line > 0)
            return fileName + ":" + std::to_string(e.line) + ": " + e.what();
        return fileName + ": " + e.what();
    }
    out = std::move(parsed);
    return std::string();
}

} // namespace Simulation
} // namespace Tessel
} // namespace VornDiags
