// Runs the storage controller's own diagnostic and reviews its event log and battery.
#ifndef SAS_SASCONTROLLERSELFTEST_H
#define SAS_SASCONTROLLERSELFTEST_H

#include "sas/TestObject.h"

#include <cstdint>
#include <string>

namespace SASTest
{

// The most new events asked for in one run: more than the result text can show.
constexpr uint32_t MAX_EVENTS = 1024;
// Room kept at the end of the result text for the battery report.
constexpr size_t BATTERY_ROOM = 128;
// Ends a result text whose event items did not all fit.
extern const char* const CUT_MARK;

// The marks found in what the test collected, whatever of it the text shows.
struct Marks
{
    bool error = false;
    bool warning = false;
};

class SASControllerSelfTest : public TestObject
{
public:
    SASControllerSelfTest(SASProgressCallback callback, void* context, GenericSASDevice* device);
    ~SASControllerSelfTest() override = default;

    // The controller diagnostic, then the events it logged and the battery state.
    PluginResult runTest(int testParameter);
    // Changes nothing a running test can observe.
    void abortTest() {}
    // The result with the events since start and the battery report in its text, and the
    // verdict their marks give.
    PluginResult doReturn(int msgCode, int testResult, int eventType, uint32_t start);
    using TestObject::doReturn;

    static const TestTraits TRAITS;

private:
    static void updateProgress(TestObject* test);
    // 7/0: the newest sequence number; the library status.
    int getEventSequenceInfo(uint32_t& newest);
    // 7/1 for count events into list (MR_EVT_LIST_SIZE(count) bytes).
    int getEventDetails(uint8_t* list, uint32_t count);
    // Fills the result text from the events since start and the battery report.
    void parseControllerEvents(uint32_t start, Marks& marks);
    // 0 with the report (possibly empty), or -1.
    int GetBatteryHealth(std::string& report, Marks& marks);
    int GetCtrlHealth();
    int GetCtrlInfo();
    int GetCtrlProperties();
    // The full-charge capacity in mAh, or -1 when it cannot be read.
    int GetBBUChargeThreshold();
    // The direct library request of the controller queries.
    int query(uint8_t cmdType, uint8_t cmd, void* data, uint32_t size, const uint8_t* param);

    MR_CTRL_INFO m_ctrlInfo;
    MR_CTRL_HEALTH m_ctrlHealth;
    MR_CTRL_PROP m_ctrlProperties;
    MR_BBU_CAPACITY_INFO m_bbuCapacity;
};

} // namespace SASTest

#endif
