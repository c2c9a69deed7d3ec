// libmarlin: the diagnostic framework that the controller and its front ends share.
//
// Ownership: every text, list, event and result that the framework or the controller
// hands to a caller through a pointer out-parameter is the caller's. Texts (char*) are
// allocated with new[] and released with delete[]; lists, events and results are
// allocated with new and released with delete. A null pointer means "none".
// Objects handed out by pointer or reference that are not said to be the caller's stay
// with their owner.
//
// Every operation may be called from several threads at once.
#ifndef MARLIN_MARLIN_H
#define MARLIN_MARLIN_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace VornDiags
{
namespace Diag
{

// The settings a test request is queued with.
class DiagnosticSettings
{
public:
    DiagnosticSettings();
    virtual ~DiagnosticSettings();

    void setRequestedPassCount(int passes);
    void setRunTime(unsigned int seconds); // 4294967295: no limit
    void setHaltOnError(bool halt);
    void setQuickTestMode(bool quick);
    void setStressMode(bool stress);
    void setReportStatusMessage(bool report);
    void setLogEvents(bool log);
    void setParameterPointer(void* parameter);

    int getRequestedPassCount() const;
    unsigned int getRunTime() const;
    bool getHaltOnError() const;
    bool getQuickTestMode() const;
    bool getStressMode() const;
    bool getReportStatusMessage() const;
    bool getLogEvents() const;
    void* getParameterPointer() const;

private:
    int m_passes;
    unsigned int m_runTime;
    bool m_haltOnError;
    bool m_quickTestMode;
    bool m_stressMode;
    bool m_reportStatusMessage;
    bool m_logEvents;
    void* m_parameter;
};

// Event types: 0 information, 1 warning, 2 error, anything else unknown.
class DiagnosticEvent
{
public:
    DiagnosticEvent(unsigned int requestId, int passCount, int eventType, unsigned int eventCode,
                    std::vector<std::string> parameters);
    virtual ~DiagnosticEvent();

    unsigned int getTestRequestId() const;
    int getPassCount() const;
    int getEventType() const;
    unsigned int getEventCode() const;
    std::vector<std::string> getParamVector() const;

private:
    unsigned int m_requestId;
    int m_passCount;
    int m_eventType;
    unsigned int m_eventCode;
    std::vector<std::string> m_parameters;
};

// The result of one pass. Results: 0 passed, 1 warning, 2 failed, anything else unknown.
// Times are ctime-style texts ("Mon Dec 19 12:34:56 2011\n").
class DiagnosticResult : public DiagnosticEvent
{
public:
    DiagnosticResult(unsigned int requestId, int passCount, int eventType, unsigned int eventCode,
                     std::vector<std::string> parameters, int testResult, std::string startTime,
                     std::string completionTime);
    ~DiagnosticResult() override;

    int getTestResult() const;
    std::string getTestStartTime() const;
    std::string getTestCompletionTime() const;

private:
    int m_testResult;
    std::string m_startTime;
    std::string m_completionTime;
};

} // namespace Diag

namespace DeviceEnum
{

// What a diagnostic package knows of one device. Texts stay the device's; null is none.
class IDevice
{
public:
    virtual ~IDevice();

    virtual const char* getDeviceParentLocation() const = 0;
    virtual const char* getDeviceLocation() const = 0;
    virtual const char* getDeviceName() const = 0;
    virtual const char* getDeviceDescription() const = 0;
    virtual const char* getDeviceAdditionalHWInfo() const = 0;
    virtual const char* getDeviceClass() const = 0;
    virtual int getDeviceType() const = 0;
    // Appends the characteristic keys, in the device's order, to keys.
    virtual void getCharacteristicKeys(std::vector<std::string>& keys) const = 0;
    // True and the value (the caller's, delete[]) when the device has a value for key.
    virtual bool getCharacteristic(const std::string& key, char*& value) const = 0;
};

} // namespace DeviceEnum

namespace System
{

class SysUtil
{
public:
    // Reads key of [section] from an ini-style file: "[name]" starts a section,
    // "key=value" sets a key (names are case-sensitive; the value is everything after the
    // first "=", with only the line end removed), lines starting with "#" or ";" are
    // comments. The first occurrence of a key in a section counts. value receives the
    // text, or is left empty when the file, section or key is missing. flags is reserved
    // (callers pass -1). Returns 0 when the key was found, -1 otherwise.
    static int ReadCfgFile(const char* section, const char* key, std::string& value,
                           const char* fileName, int flags);

    static unsigned int getMachineId();
    static std::string getOs();

    // The framework's clock: wall-clock seconds since the epoch, running faster by the
    // time scale (1 unless the controller's configuration says otherwise), so that tests
    // can run long simulated work quickly. Both the controller and its front ends measure
    // and sleep through it.
    static time_t now();
    static void sleepForSeconds(int seconds);
    static void sleepForMilliseconds(int64_t milliseconds);
    static void setTimeScale(double scale);
    static double getTimeScale();
};

// Test seams of the framework: fixed answers for the machine id and operating system.
namespace Testing
{
void setMachineId(unsigned int id);
void setOs(const std::string& os);
void clearOverrides();
} // namespace Testing

} // namespace System
} // namespace VornDiags

#endif
