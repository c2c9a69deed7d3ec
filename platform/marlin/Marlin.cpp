/*
 * Implements plain holders for a test run's settings, events and results, and system helpers for
 * configuration lookup, machine identity, time and sleeping. Time runs on a process-wide framework
 * clock: it starts from the wall clock at its first use and then advances with the steady clock
 * multiplied by a scale. Reading the time, sleeping and changing the scale all go through that
 * clock's mutex. Machine id and operating system name come from the host unless the testing
 * functions have stored an override, which is kept under a second mutex.
 */
#include "marlin/Marlin.h"

#include "../RegularFile.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

namespace VornDiags
{
namespace Diag
{

// The run time default, all bits set, is the value the controller treats as no limit, so default
// settings ask for one pass, unbounded in time.
DiagnosticSettings::DiagnosticSettings()
    : m_passes(1), m_runTime(0xFFFFFFFFu), m_haltOnError(false), m_quickTestMode(false),
      m_stressMode(false), m_reportStatusMessage(false), m_logEvents(false), m_parameter(nullptr)
{
}

DiagnosticSettings::~DiagnosticSettings() = default;

void DiagnosticSettings::setRequestedPassCount(int passes)
{
    m_passes = passes;
}
void DiagnosticSettings::setRunTime(unsigned int seconds)
{
    m_runTime = seconds;
}
void DiagnosticSettings::setHaltOnError(bool halt)
{
    m_haltOnError = halt;
}
void DiagnosticSettings::setQuickTestMode(bool quick)
{
    m_quickTestMode = quick;
}
void DiagnosticSettings::setStressMode(bool stress)
{
    m_stressMode = stress;
}
void DiagnosticSettings::setReportStatusMessage(bool report)
{
    m_reportStatusMessage = report;
}
void DiagnosticSettings::setLogEvents(bool log)
{
    m_logEvents = log;
}
void DiagnosticSettings::setParameterPointer(void* parameter)
{
    m_parameter = parameter;
}
int DiagnosticSettings::getRequestedPassCount() const
{
    return m_passes;
}
unsigned int DiagnosticSettings::getRunTime() const
{
    return m_runTime;
}
bool DiagnosticSettings::getHaltOnError() const
{
    return m_haltOnError;
}
bool DiagnosticSettings::getQuickTestMode() const
{
    return m_quickTestMode;
}
bool DiagnosticSettings::getStressMode() const
{
    return m_stressMode;
}
bool DiagnosticSettings::getReportStatusMessage() const
{
    return m_reportStatusMessage;
}
bool DiagnosticSettings::getLogEvents() const
{
    return m_logEvents;
}
void* DiagnosticSettings::getParameterPointer() const
{
    return m_parameter;
}

DiagnosticEvent::DiagnosticEvent(unsigned int requestId, int passCount, int eventType,
                                 unsigned int eventCode, std::vector<std::string> parameters)
    : m_requestId(requestId), m_passCount(passCount), m_eventType(eventType),
      m_eventCode(eventCode), m_parameters(std::move(parameters))
{
}

DiagnosticEvent::~DiagnosticEvent() = default;

unsigned int DiagnosticEvent::getTestRequestId() const
{
    return m_requestId;
}
int DiagnosticEvent::getPassCount() const
{
    return m_passCount;
}
int DiagnosticEvent::getEventType() const
{
    return m_eventType;
}
unsigned int DiagnosticEvent::getEventCode() const
{
    return m_eventCode;
}
// Returns a copy, so a caller can change the list without affecting the event.
std::vector<std::string> DiagnosticEvent::getParamVector() const
{
    return m_parameters;
}

// The first five arguments go to the event base, so a result can be read through the event getters
// too; only the outcome and the two time texts are kept here.
DiagnosticResult::DiagnosticResult(unsigned int requestId, int passCount, int eventType,
                                   unsigned int eventCode, std::vector<std::string> parameters,
                                   int testResult, std::string startTime,
                                   std::string completionTime)
    : DiagnosticEvent(requestId, passCount, eventType, eventCode, std::move(parameters)),
      m_testResult(testResult), m_startTime(std::move(startTime)),
      m_completionTime(std::move(completionTime))
{
}

DiagnosticResult::~DiagnosticResult() = default;

int DiagnosticResult::getTestResult() const
{
    return m_testResult;
}
std::string DiagnosticResult::getTestStartTime() const
{
    return m_startTime;
}
std::string DiagnosticResult::getTestCompletionTime() const
{
    return m_completionTime;
}

} // namespace Diag

namespace DeviceEnum
{
IDevice::~IDevice() = default;
} // namespace DeviceEnum

namespace System
{
namespace
{

// Anchor, scale and flag belong together and are read or changed only with the mutex held.
struct Clock
{
    std::mutex mutex;
    double scale = 1.0;
    // The framework time at anchorReal; moving the anchor on every change of scale keeps
    // the clock monotonic.
    double anchorSeconds = 0;
    std::chrono::steady_clock::time_point anchorReal;
    bool anchored = false;

    // The caller must hold the mutex. The first call takes the wall clock as anchor; later ones
    // add scaled steady time, so wall clock adjustments no longer matter. With scale 10, three
    // real seconds after the anchor read as 30.
    double nowLocked()
    {
        auto real = std::chrono::steady_clock::now();
        if (!anchored)
        {
            anchorSeconds =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
            anchorReal = real;
            anchored = true;
        }
        return anchorSeconds + std::chrono::duration<double>(real - anchorReal).count() * scale;
    }
};

Clock& clock()
{
    static Clock c;
    return c;
}

// Optionals tell "not set" from a set value, so 0 and an empty text are valid overrides.
struct Overrides
{
    std::mutex mutex;
    std::optional<unsigned int> machineId;
    std::optional<std::string> os;
};

Overrides& overrides()
{
    static Overrides o;
    return o;
}

} // namespace

// Returns 0 with the text after the first matching key, or -1 with an empty value. Nothing is
// trimmed: spaces round the key or the '=' count.
int SysUtil::ReadCfgFile(const char* section, const char* key, std::string& value,
                         const char* fileName, int /*flags*/)
{
    value.clear();
    if (section == nullptr || key == nullptr || fileName == nullptr)
        return -1;
    std::string text;
    std::string why;
    if (!Platform::readRegularFile(fileName, text, why))
        return -1;
    std::istringstream in(text);
    const std::string wantedSection(section);
    const std::string wantedKey(key);
    bool inSection = false;
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[')
        {
            const auto close = line.find(']');
            // A heading without ']' ends the current section. A section that appears twice is
            // searched in both places, since reading goes on until the key is found.
            inSection = close != std::string::npos && line.substr(1, close - 1) == wantedSection;
            continue;
        }
        if (!inSection)
            continue;
        const auto eq = line.find('=');
        // Comparing exactly the text before the first '=' rules out keys that merely start alike;
        // for "a=b=c" the key is "a" and the value "b=c".
        if (eq == std::string::npos || line.compare(0, eq, wantedKey) != 0)
            continue;
        value = line.substr(eq + 1);
        return 0;
    }
    return -1;
}

unsigned int SysUtil::getMachineId()
{
    {
        std::lock_guard<std::mutex> guard(overrides().mutex);
        if (overrides().machineId)
            return *overrides().machineId;
    }
    return static_cast<unsigned int>(gethostid());
}

std::string SysUtil::getOs()
{
    {
        std::lock_guard<std::mutex> guard(overrides().mutex);
        if (overrides().os)
            return *overrides().os;
    }
    // Joins kernel name and release with a space; an empty text means uname failed.
    struct utsname name;
    if (uname(&name) != 0)
        return std::string();
    return std::string(name.sysname) + " " + name.release;
}

// The cast drops the fraction, so the result is the last whole framework second.
time_t SysUtil::now()
{
    std::lock_guard<std::mutex> guard(clock().mutex);
    return static_cast<time_t>(clock().nowLocked());
}

void SysUtil::sleepForSeconds(int seconds)
{
    if (seconds > 0)
        sleepForMilliseconds(static_cast<int64_t>(seconds) * 1000);
}

// The argument is in framework time: 1000 ms at scale 10 sleep 100 real ms. The scale is read
// once, so a later change does not shorten a sleep already under way.
void SysUtil::sleepForMilliseconds(int64_t milliseconds)
{
    if (milliseconds <= 0)
        return;
    const double scale = getTimeScale();
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds / scale));
}

// Zero, negative and NaN scales become 1.0; the negated comparison is what catches NaN.
void SysUtil::setTimeScale(double scale)
{
    if (!(scale > 0))
        scale = 1.0;
    std::lock_guard<std::mutex> guard(clock().mutex);
    Clock& c = clock();
    // The time must be read under the old scale before the new one is stored, or the seconds
    // already passed would be rescaled and the clock would jump.
    const double nowSeconds = c.nowLocked();
    c.anchorSeconds = nowSeconds;
    c.anchorReal = std::chrono::steady_clock::now();
    c.scale = scale;
}

double SysUtil::getTimeScale()
{
    std::lock_guard<std::mutex> guard(clock().mutex);
    return clock().scale;
}

namespace Testing
{

void setMachineId(unsigned int id)
{
    std::lock_guard<std::mutex> guard(overrides().mutex);
    overrides().machineId = id;
}

void setOs(const std::string& os)
{
    std::lock_guard<std::mutex> guard(overrides().mutex);
    overrides().os = os;
}

void clearOverrides()
{
    std::lock_guard<std::mutex> guard(overrides().mutex);
    overrides().machineId.reset();
    overrides().os.reset();
}

} // namespace Testing
} // namespace System
} // namespace VornDiags
