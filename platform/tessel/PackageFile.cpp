// Reader of package files (format in data/packages/README.md).
#include "tessel/Simulation.h"

#include <common/TextScan.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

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
    ParseError(int line, const std::string& what) : std::runtime_error(what), line(line) {}
    int line;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
std::string readQuoted(const std::string& s, size_t& pos, int line)
{
    std::string out;
    ++pos;
    while (pos < s.size())
    {
        char c = s[pos++];
        if (c == '"')
            return out;
        if (c != '\\')
        {
            out += c;
            continue;
        }
        if (pos >= s.size())
            break;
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
            int hi = pos < s.size() ? Common::hexDigitValue(s[pos]) : -1;
            int lo = pos + 1 < s.size() ? Common::hexDigitValue(s[pos + 1]) : -1;
            if (hi < 0 || lo < 0)
                throw ParseError(line, "\\x needs two hexadecimal digits");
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

// Splits s into words: runs of non-blank bytes, or quoted texts.
std::vector<std::string> splitWords(const std::string& s, int line)
{
    std::vector<std::string> words;
    size_t pos = 0;
    while (true)
    {
        while (pos < s.size() && isBlank(s[pos]))
            ++pos;
        if (pos >= s.size())
            return words;
        if (s[pos] == '"')
        {
            words.push_back(readQuoted(s, pos, line));
            if (pos < s.size() && !isBlank(s[pos]))
                throw ParseError(line, "blank expected after quoted text");
            continue;
        }
        size_t b = pos;
        while (pos < s.size() && !isBlank(s[pos]))
        {
            if (s[pos] == '"')
                throw ParseError(line, "quote inside a word");
            ++pos;
        }
        words.push_back(s.substr(b, pos - b));
    }
}

// A value: the trimmed rest of the line, or one quoted text.
std::string readValue(const std::string& raw, int line)
{
    std::string v = Common::trimmed(raw);
    if (v.empty() || v[0] != '"')
        return v;
    size_t pos = 0;
    std::string out = readQuoted(v, pos, line);
    if (!Common::trimmed(v.substr(pos)).empty())
        throw ParseError(line, "text after the closing quote");
    return out;
}

long long readInteger(const std::string& s, int line, const std::string& what, long long min,
                      long long max)
{
    if (s.empty())
        throw ParseError(line, what + " missing");
    int base = 10;
    std::string digits = s;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    {
        base = 16;
        digits = s.substr(2);
    }
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(digits.c_str(), &end, base);
    if (digits.empty() || *end != '\0' || errno != 0 || v < min || v > max ||
        (digits[0] == '+' || isBlank(digits[0])))
        throw ParseError(line, what + " is not a number from " + std::to_string(min) + " to " +
                                   std::to_string(max) + ": \"" + s + "\"");
    return v;
}

double readSeconds(const std::string& s, int line, const std::string& what)
{
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || !std::isfinite(v) || v < 0 || isBlank(s[0]))
        throw ParseError(line, what + " is not a number of seconds (0 or more): \"" + s + "\"");
    return v;
}

bool readBool(const std::string& s, int line, const std::string& what)
{
    if (s == "true")
        return true;
    if (s == "false")
        return false;
    throw ParseError(line, what + " must be true or false: \"" + s + "\"");
}

int readResult(const std::string& s, int line)
{
    if (s == "passed")
        return RESULT_PASSED;
    if (s == "warning")
        return RESULT_WARNING;
    if (s == "failed")
        return RESULT_FAILED;
    if (!s.empty() && (s[0] == '-' || (s[0] >= '0' && s[0] <= '9')))
        return static_cast<int>(readInteger(s, line, "result", INT32_MIN, INT32_MAX));
    throw ParseError(line, "result must be passed, warning, failed or a number: \"" + s + "\"");
}

int readEventType(const std::string& s, int line)
{
    if (s == "information")
        return EVENT_INFORMATION;
    if (s == "warning")
        return EVENT_WARNING;
    if (s == "error")
        return EVENT_ERROR;
    if (!s.empty() && (s[0] == '-' || (s[0] >= '0' && s[0] <= '9')))
        return static_cast<int>(readInteger(s, line, "event type", INT32_MIN, INT32_MAX));
    throw ParseError(line,
                     "event type must be information, warning, error or a number: \"" + s + "\"");
}

unsigned int readCode(const std::string& s, int line, const std::string& what)
{
    return static_cast<unsigned int>(readInteger(s, line, what, 0, UINT32_MAX));
}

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

struct RunSection
{
    int line = 0;
    int testId = 0;
    int deviceId = 0; // 0: every device
    std::optional<double> passSeconds;
    std::optional<double> quickPassSeconds;
    std::vector<Pass> passes;
};

struct TestExtra
{
    int devicesLine = 0;
    bool devicesGiven = false;
    std::optional<double> passSeconds;
    std::optional<double> quickPassSeconds;
};

class Parser
{
public:
    explicit Parser(Package& out) : m_out(out) {}

    void parse(const std::string& text)
    {
        std::istringstream in(text);
        std::string raw;
        int line = 0;
        while (std::getline(in, raw))
        {
            ++line;
            if (!raw.empty() && raw.back() == '\r')
                raw.pop_back();
            std::string t = Common::trimmed(raw);
            if (t.empty() || t[0] == '#')
                continue;
            if (t[0] == '[')
                section(t, line);
            else
                entry(t, line);
        }
        finish();
    }

private:
    enum Kind
    {
        NONE,
        PACKAGE,
        DEVICE,
        TEST,
        RUN,
        STRINGS,
        STATUS,
        MESSAGES
    };

    void section(const std::string& t, int line)
    {
        if (t.back() != ']')
            throw ParseError(line, "section header without closing ]");
        std::vector<std::string> w = splitWords(t.substr(1, t.size() - 2), line);
        if (w.empty())
            throw ParseError(line, "empty section header");
        m_seen.clear();
        const std::string& name = w[0];
        std::string id = name;
        if (name == "package" && w.size() == 1)
        {
            m_kind = PACKAGE;
            m_hasPackage = true;
        }
        else if (name == "device" && w.size() == 2)
        {
            m_kind = DEVICE;
            Device d;
            d.id = static_cast<int>(readInteger(w[1], line, "device id", 1, INT32_MAX));
            for (const Device& other : m_out.devices)
                if (other.id == d.id)
                    throw ParseError(line, "device " + w[1] + " is described twice");
            m_out.devices.push_back(d);
        }
        else if (name == "test" && w.size() == 2)
        {
            m_kind = TEST;
            Test test;
            test.id = static_cast<int>(readInteger(w[1], line, "test id", 1, INT32_MAX));
            for (const Test& other : m_out.tests)
                if (other.id == test.id)
                    throw ParseError(line, "test " + w[1] + " is described twice");
            m_out.tests.push_back(test);
            m_testExtras.emplace_back();
        }
        else if (name == "run" && (w.size() == 2 || (w.size() == 4 && w[2] == "on")))
        {
            m_kind = RUN;
            RunSection run;
            run.line = line;
            run.testId = static_cast<int>(readInteger(w[1], line, "test id", 1, INT32_MAX));
            if (w.size() == 4)
                run.deviceId = static_cast<int>(readInteger(w[3], line, "device id", 1, INT32_MAX));
            for (const RunSection& other : m_runs)
                if (other.testId == run.testId && other.deviceId == run.deviceId)
                    throw ParseError(line, "section " + t + " appears twice");
            m_runs.push_back(run);
        }
        else if (name == "strings" && w.size() == 2)
        {
            m_kind = STRINGS;
            m_language = w[1];
            id = "strings " + w[1];
        }
        else if (name == "status" && w.size() == 1)
            m_kind = STATUS;
        else if (name == "messages" && w.size() == 1)
            m_kind = MESSAGES;
        else
            throw ParseError(line, "unknown section " + t);
        if (m_kind != DEVICE && m_kind != TEST && m_kind != RUN && !m_sections.insert(id).second)
            throw ParseError(line, "section " + t + " appears twice");
        m_sectionName = t;
    }

    // Marks a key that may appear once in its section.
    void once(const std::string& key, int line)
    {
        if (!m_seen.insert(key).second)
            throw ParseError(line, key + " given twice in " + m_sectionName);
    }

    void entry(const std::string& t, int line)
    {
        size_t eq = std::string::npos;
        bool quoted = false;
        for (size_t i = 0; i < t.size(); ++i)
        {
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
        std::vector<std::string> key =
            splitWords(eq == std::string::npos ? t : t.substr(0, eq), line);
        if (key.empty())
            throw ParseError(line, "key missing before =");
        const bool hasValue = eq != std::string::npos;
        const std::string rawValue = hasValue ? t.substr(eq + 1) : std::string();
        if (m_kind == NONE)
            throw ParseError(line, "line outside any section");
        if (!hasValue && !(m_kind == DEVICE && key[0] == "Characteristic"))
            throw ParseError(line, "= expected after " + key[0]);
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
            auto& table = m_out.strings[m_language];
            if (!table.emplace(key[0], readValue(rawValue, line)).second)
                throw ParseError(line, "token " + key[0] + " given twice in " + m_sectionName);
            break;
        }
        case STATUS:
        {
            if (key.size() != 1)
                throw ParseError(line, "status code expected before =");
            unsigned int code = readCode(key[0], line, "status code");
            if (!m_out.statusTokens.emplace(code, readValue(rawValue, line)).second)
                throw ParseError(line, "status code " + key[0] + " given twice");
            break;
        }
        case MESSAGES:
        {
            if (key.size() != 2)
                throw ParseError(line, "event type and code expected before =");
            auto k =
                std::make_pair(readEventType(key[0], line), readCode(key[1], line, "event code"));
            if (!m_out.messageTokens.emplace(k, readValue(rawValue, line)).second)
                throw ParseError(line, "message of " + key[0] + " " + key[1] + " given twice");
            break;
        }
        case NONE:
            break;
        }
    }

    static void oneWord(const std::vector<std::string>& key, int line)
    {
        if (key.size() != 1)
            throw ParseError(line, "unknown key " + key[0]);
    }

    void tokenEntry(std::map<std::string, std::string>& tokens, const std::vector<std::string>& key,
                    const std::string& rawValue, int line)
    {
        if (key.size() != 2)
            throw ParseError(line, "Token needs one token name before =");
        if (!tokens.emplace(key[1], readValue(rawValue, line)).second)
            throw ParseError(line, "Token " + key[1] + " given twice in " + m_sectionName);
    }

    void packageEntry(const std::vector<std::string>& key, const std::string& rawValue, int line)
    {
        const std::string& k = key[0];
        if (k == "Token")
            return tokenEntry(m_out.tokens, key, rawValue, line);
        oneWord(key, line);
        once(k, line);
        if (k == "BaseName")
        {
            m_out.baseName = readValue(rawValue, line);
            if (m_out.baseName.empty())
                throw ParseError(line, "BaseName is empty");
        }
        else if (k == "Name")
            m_out.name = readValue(rawValue, line);
        else if (k == "Description")
            m_out.description = readValue(rawValue, line);
        else if (k == "DeviceClass")
        {
            m_out.deviceClass = readValue(rawValue, line);
            if (m_out.deviceClass.empty())
                throw ParseError(line, "DeviceClass is empty");
        }
        else if (k == "EnumerationSeconds")
            m_out.enumerationSeconds = readSeconds(readValue(rawValue, line), line, k);
        else
            throw ParseError(line, "unknown key " + k + " in [package]");
    }

    void deviceEntry(const std::vector<std::string>& key, bool hasValue,
                     const std::string& rawValue, int line)
    {
        Device& d = m_out.devices.back();
        const std::string& k = key[0];
        if (k == "Characteristic")
        {
            if (key.size() != 2)
                throw ParseError(line, "Characteristic needs one key");
            for (const auto& c : d.characteristics)
                if (c.first == key[1])
                    throw ParseError(line, "Characteristic " + key[1] + " given twice");
            d.characteristics.emplace_back(key[1],
                                           hasValue ? Text(readValue(rawValue, line)) : Text());
            return;
        }
        oneWord(key, line);
        once(k, line);
        std::string v = readValue(rawValue, line);
        if (k == "ParentLocation")
            d.parentLocation = v;
        else if (k == "Location")
            d.location = v;
        else if (k == "Name")
            d.name = v;
        else if (k == "Description")
            d.description = v;
        else if (k == "AdditionalInfo")
            d.additionalInfo = v;
        else if (k == "Class")
            d.deviceClass = v;
        else if (k == "Type")
            d.type = static_cast<int>(readInteger(v, line, "Type", INT32_MIN, INT32_MAX));
        else if (k == "Status")
            d.statusCode = readCode(v, line, "Status");
        else
            throw ParseError(line, "unknown key " + k + " in " + m_sectionName);
    }

    void testEntry(const std::vector<std::string>& key, const std::string& rawValue, int line)
    {
        Test& test = m_out.tests.back();
        TestExtra& extra = m_testExtras.back();
        const std::string& k = key[0];
        if (k == "Token")
            return tokenEntry(test.tokens, key, rawValue, line);
        oneWord(key, line);
        once(k, line);
        if (k == "Name")
            test.name = readValue(rawValue, line);
        else if (k == "Description")
            test.description = readValue(rawValue, line);
        else if (k == "Disabled")
            test.disabled = readBool(readValue(rawValue, line), line, k);
        else if (k == "Devices")
        {
            extra.devicesGiven = true;
            extra.devicesLine = line;
            for (const std::string& w : splitWords(rawValue, line))
                test.deviceIds.push_back(
                    static_cast<int>(readInteger(w, line, "device id", 1, INT32_MAX)));
        }
        else if (k == "PassSeconds")
            extra.passSeconds = readSeconds(readValue(rawValue, line), line, k);
        else if (k == "QuickPassSeconds")
            extra.quickPassSeconds = readSeconds(readValue(rawValue, line), line, k);
        else
            throw ParseError(line, "unknown key " + k + " in " + m_sectionName);
    }

    void runEntry(const std::vector<std::string>& key, const std::string& rawValue, int line)
    {
        RunSection& run = m_runs.back();
        const std::string& k = key[0];
        oneWord(key, line);
        if (k == "Pass")
        {
            std::vector<std::string> w = splitWords(rawValue, line);
            if (w.empty())
                throw ParseError(line, "Pass needs a result");
            Pass pass;
            pass.result = readResult(w[0], line);
            pass.eventType = eventTypeOfResult(pass.result);
            if (w.size() > 1)
                pass.code = readCode(w[1], line, "result code");
            pass.parameters.assign(w.begin() + std::min<size_t>(2, w.size()), w.end());
            run.passes.push_back(pass);
        }
        else if (k == "Event")
        {
            if (run.passes.empty())
                throw ParseError(line, "Event before the first Pass of " + m_sectionName);
            std::vector<std::string> w = splitWords(rawValue, line);
            if (w.size() < 2)
                throw ParseError(line, "Event needs a type and a code");
            Event e;
            e.type = readEventType(w[0], line);
            e.code = readCode(w[1], line, "event code");
            e.parameters.assign(w.begin() + 2, w.end());
            run.passes.back().events.push_back(e);
        }
        else if (k == "PassSeconds")
        {
            once(k, line);
            run.passSeconds = readSeconds(readValue(rawValue, line), line, k);
        }
        else if (k == "QuickPassSeconds")
        {
            once(k, line);
            run.quickPassSeconds = readSeconds(readValue(rawValue, line), line, k);
        }
        else
            throw ParseError(line, "unknown key " + k + " in " + m_sectionName);
    }

    void finish()
    {
        if (!m_hasPackage)
            throw ParseError(0, "no [package] section");
        if (m_out.baseName.empty())
            throw ParseError(0, "[package] has no BaseName");
        if (m_out.deviceClass.empty())
            throw ParseError(0, "[package] has no DeviceClass");
        std::set<int> deviceIds;
        for (const Device& d : m_out.devices)
            deviceIds.insert(d.id);
        for (size_t i = 0; i < m_out.tests.size(); ++i)
        {
            Test& test = m_out.tests[i];
            const TestExtra& extra = m_testExtras[i];
            if (!extra.devicesGiven)
                for (const Device& d : m_out.devices)
                    test.deviceIds.push_back(d.id);
            for (int id : test.deviceIds)
                if (!deviceIds.count(id))
                    throw ParseError(extra.devicesLine, "test " + std::to_string(test.id) +
                                                            " names device " + std::to_string(id) +
                                                            ", which is not described");
            test.behaviour.passSeconds = extra.passSeconds.value_or(1.0);
            test.behaviour.quickPassSeconds =
                extra.quickPassSeconds.value_or(test.behaviour.passSeconds / 4);
        }
        // Runs for every device first, so that a device's own run inherits their passes.
        for (int pass = 0; pass < 2; ++pass)
            for (const RunSection& run : m_runs)
            {
                if ((run.deviceId == 0) != (pass == 0))
                    continue;
                Test* test = nullptr;
                for (Test& t : m_out.tests)
                    if (t.id == run.testId)
                        test = &t;
                if (test == nullptr)
                    throw ParseError(run.line, "run of test " + std::to_string(run.testId) +
                                                   ", which is not described");
                Behaviour b = test->behaviour;
                if (run.passSeconds)
                {
                    b.passSeconds = *run.passSeconds;
                    if (!run.quickPassSeconds)
                        b.quickPassSeconds = b.passSeconds / 4;
                }
                if (run.quickPassSeconds)
                    b.quickPassSeconds = *run.quickPassSeconds;
                if (!run.passes.empty())
                    b.passes = run.passes;
                if (run.deviceId == 0)
                {
                    test->behaviour = b;
                    continue;
                }
                bool valid = false;
                for (int id : test->deviceIds)
                    valid = valid || id == run.deviceId;
                if (!valid)
                    throw ParseError(run.line, "test " + std::to_string(run.testId) +
                                                   " does not run on device " +
                                                   std::to_string(run.deviceId));
                test->deviceBehaviours[run.deviceId] = b;
            }
    }

    Package& m_out;
    Kind m_kind = NONE;
    std::string m_sectionName;
    std::string m_language;
    bool m_hasPackage = false;
    std::set<std::string> m_seen;
    std::set<std::string> m_sections;
    std::vector<TestExtra> m_testExtras;
    std::vector<RunSection> m_runs;
};

} // namespace

std::string parsePackage(const std::string& text, const std::string& fileName, Package& out)
{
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
