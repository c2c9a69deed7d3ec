/*
 * Runs the controller's diagnostic and merges its status, the events logged since the start and
 * the battery state into one result. runTest reads the newest event number before the diagnostic,
 * because that number is what later separates new events from old ones. The four-argument doReturn
 * then has the result text built and lets the marks found on the way change the verdict. A
 * progress thread runs beside this, and each way out of runTest stops it before making the result.
 * The battery queries and the event list go through query, the other requests through the talker's
 * ProcessLibCommand.
 */
#include "SASControllerSelfTest.h"

#include "sas/OSSpecifics.h"

#include <cstring>
#include <vector>

namespace SASTest
{

const char* const CUT_MARK = "...|";

namespace
{

// Progress follows the clock and not the diagnostic: 50 steps of 2 percent, 2000 ms apart, reach
// 100 percent and end after about 100 seconds.
constexpr int PROGRESS_STEPS = 50;
constexpr int PROGRESS_STEP = 2;
constexpr unsigned int PROGRESS_WAIT_MS = 2000;

constexpr uint32_t EVENT_INFO = 215;
constexpr uint32_t EVENT_ERR = 216;
constexpr uint32_t EVENT_WARN = 229;

constexpr uint16_t SUBSYSTEM_WITH_BBU_1 = 0x1F01;
constexpr uint16_t SUBSYSTEM_WITH_PROPERTIES = 0x1F02;
constexpr uint16_t SUBSYSTEM_WITH_BBU_3 = 0x1F03;
constexpr int LOW_CAPACITY_MAH = 415;

// A null return tells the caller to leave the event out of both the text and the verdict.
const char* markOf(uint32_t code)
{
    switch (code)
    {
    case EVENT_INFO:
        return "^INFO";
    case EVENT_ERR:
        return "^ERR";
    case EVENT_WARN:
        return "^WARN";
    default:
        return nullptr;
    }
}

// Flags are set here and not cleared, so a later "^INFO" can't undo an earlier error.
void noteMark(const std::string& mark, Marks& marks)
{
    if (mark == "^ERR")
        marks.error = true;
    else if (mark == "^WARN")
        marks.warning = true;
}

// A controller's description as a text item: at most its 128 bytes, without the characters
// that mark and split the items.
std::string description(const MR_EVT_DETAIL& event)
{
    // strnlen keeps the read inside the field when the description fills it without a terminating
    // NUL.
    std::string text(event.description, ::strnlen(event.description, sizeof event.description));
    // "Fan^1|ok" would become "Fan1ok"; a stray '^' or '|' would otherwise be read as the start of
    // a mark or the end of an item.
    std::string kept;
    for (char c : text)
        if (c != '^' && c != '|')
            kept += c;
    return kept;
}

} // namespace

const TestTraits SASControllerSelfTest::TRAITS = {"SASControllerSelfTest", LogKind::DebugFile, true,
                                                  true};

SASControllerSelfTest::SASControllerSelfTest(SASProgressCallback callback, void* context,
                                             GenericSASDevice* device)
    : TestObject(TRAITS, callback, context, device)
{
    std::memset(&m_ctrlInfo, 0, sizeof m_ctrlInfo);
    std::memset(&m_ctrlHealth, 0, sizeof m_ctrlHealth);
    std::memset(&m_ctrlProperties, 0, sizeof m_ctrlProperties);
    std::memset(&m_bbuCapacity, 0, sizeof m_bbuCapacity);
}

// Static so that it can be handed to startProgressThread, which is why the object comes in as a
// TestObject pointer. Reporting comes before the wait, so 2 percent is shown at once.
void SASControllerSelfTest::updateProgress(TestObject* test)
{
    SASControllerSelfTest* self = static_cast<SASControllerSelfTest*>(test);
    int32_t percent = 0;
    for (int i = 0; i < PROGRESS_STEPS; ++i)
    {
        percent += PROGRESS_STEP;
        self->reportProgress(percent);
        OSSpecifics::SleepForMS(PROGRESS_WAIT_MS);
    }
}

// newest is assigned whatever the status is, so a caller must check the status before using it.
int SASControllerSelfTest::getEventSequenceInfo(uint32_t& newest)
{
    log("SASControllerSelfTest::getEventSequenceInfo() Entered\n", LOG_DETAIL);
    MR_EVT_LOG_INFO info;
    std::memset(&info, 0, sizeof info);
    uint8_t reference[8];
    deviceReference(reference);
    const int status = Talker::SASStoreLibTalker::ProcessLibCommand(
        SL_CMD_TYPE_EVENT, SL_GET_EVENT_SEQUENCE_INFO, m_device.ctrlId, reference, &info,
        sizeof info, Talker::NO_PARAMETER);
    if (status == SL_ERR_INVALID_CTRL)
        log("SASControllerSelfTest::getEventSequenceInfo() Invalid controller: %d\n", LOG_FAILURE,
            static_cast<int>(m_device.ctrlId));
    else if (status != SL_SUCCESS)
        log("SASControllerSelfTest::getEventSequenceInfo() ProcessLibCommand failed ; nResult = "
            "0x%X\n",
            LOG_FAILURE, static_cast<unsigned int>(status));
    newest = info.newestSeqNum;
    return status;
}

int SASControllerSelfTest::query(uint8_t cmdType, uint8_t cmd, void* data, uint32_t size,
                                 const uint8_t* param)
{
    // Straight to the entry point that the talker bound for this controller.
    if (Talker::SASStoreLibTalker::pProcessLibCommand == nullptr)
        return SL_ERR_LIB_NOT_BOUND;
    SL_LIB_CMD_PARAM_T record;
    // Zeroing covers the fields not set below; with a null param the command parameter stays all
    // zero.
    std::memset(&record, 0, sizeof record);
    record.cmdType = cmdType;
    record.cmd = cmd;
    record.ctrlId = m_device.ctrlId;
    // The full cmdParam size is copied, so a param that isn't null must point to at least that
    // many bytes.
    if (param != nullptr)
        std::memcpy(record.cmdParam, param, sizeof record.cmdParam);
    record.dataSize = size;
    record.pData = data;
    return Talker::SASStoreLibTalker::pProcessLibCommand(&record);
}

// The number of events wanted travels in the first bytes of list, which the caller must have
// filled in; the count argument is not read and the data size sent is 0. The list must be large
// enough for that number of events.
int SASControllerSelfTest::getEventDetails(uint8_t* list, uint32_t /*count*/)
{
    if (m_outputWriter != nullptr)
        m_outputWriter->log2DebugFile("SASControllerLogTest::getEventDetails", LOG_DETAIL);
    const int status = query(SL_CMD_TYPE_EVENT, SL_GET_EVENTS, list, 0, MR_EVT_LIST_PARAM);
    if (status != SL_SUCCESS && m_outputWriter != nullptr)
    {
        if (status == SL_ERR_INVALID_CTRL)
            m_outputWriter->log2DebugFile("getEventDetails: Invalid controller: %d\n", LOG_FAILURE,
                                          static_cast<int>(m_device.ctrlId));
        else
            m_outputWriter->log2DebugFile(
                "getEventDetails: ProcessLibCommand failed ; nResult = 0x%X\n", LOG_FAILURE,
                static_cast<unsigned int>(status));
    }
    return status;
}

int SASControllerSelfTest::GetCtrlHealth()
{
    // Cleared first so that values from an earlier query can't be mistaken for new ones; the other
    // getters that fill a member do the same.
    std::memset(&m_ctrlHealth, 0, sizeof m_ctrlHealth);
    const int status =
        query(SL_CMD_TYPE_CTRL, SL_GET_CTRL_HEALTH, &m_ctrlHealth, sizeof m_ctrlHealth, nullptr);
    if (status != SL_SUCCESS)
        log("SASControllerSelfTest::GetBatteryHealth() \t\t\t\tSL_GET_CTRL_HEALTH failed; rval: "
            "%d\n",
            LOG_DETAIL, status);
    return status;
}

int SASControllerSelfTest::GetCtrlInfo()
{
    std::memset(&m_ctrlInfo, 0, sizeof m_ctrlInfo);
    const int status =
        query(SL_CMD_TYPE_CTRL, SL_GET_CTRL_INFO, &m_ctrlInfo, sizeof m_ctrlInfo, nullptr);
    if (status == SL_ERR_INVALID_CTRL)
        log("SASControllerSelfTest::GetCtrlInfo() \t\t\t\t\t\tSL_GET_CTRL_INFO returns: Invalid "
            "Controller\n",
            LOG_FAILURE);
    else if (status != SL_SUCCESS)
        log("SASControllerSelfTest::GetCtrlInfo() \t\t\t\t\t\tSL_GET_CTRL_INFO failed; rval: %d\n",
            LOG_FAILURE, status);
    return status;
}

int SASControllerSelfTest::GetCtrlProperties()
{
    std::memset(&m_ctrlProperties, 0, sizeof m_ctrlProperties);
    const int status = query(SL_CMD_TYPE_CTRL, SL_GET_CTRL_PROPERTIES, &m_ctrlProperties,
                             sizeof m_ctrlProperties, nullptr);
    if (status != SL_SUCCESS)
    {
        log("SASCtrlDevice::GetCtrlProperties() MR_CTRL_PROP \t\t\tfailed;rval: %d\n", LOG_FAILURE,
            status);
        log("SASControllerSelfTest::GetCtrlProperties() \t\t\t\t\t\t\t Error getting Controller "
            "Perperties - Error %d",
            LOG_FAILURE, status);
    }
    return status;
}

// The -1 for a failed query can't be confused with a low capacity, because GetBatteryHealth tests
// for values from 0 upward.
int SASControllerSelfTest::GetBBUChargeThreshold()
{
    std::memset(&m_bbuCapacity, 0, sizeof m_bbuCapacity);
    const int status = query(SL_CMD_TYPE_BBU, SL_GET_BBU_CAPACITY_INFO, &m_bbuCapacity,
                             sizeof m_bbuCapacity, nullptr);
    if (status != SL_SUCCESS)
    {
        log("SASControllerSelfTest::GetBBUChargeThreshold() SL_GET_BBU_CAPACITY_INFO failed; "
            "rval: %x\n",
            LOG_DETAIL, static_cast<unsigned int>(status));
        return -1;
    }
    log("SASControllerSelfTest::GetBBUChargeThreshold() BBU Full charge capacity: %d mAh\n",
        LOG_DETAIL, m_bbuCapacity.fullChargeCapacity);
    return m_bbuCapacity.fullChargeCapacity;
}

// Health and controller information are both needed before a decision, so a failure of either
// gives -1, which the caller turns into a warning. A return of 0 with an empty report means that
// this controller's battery is not checked.
int SASControllerSelfTest::GetBatteryHealth(std::string& report, Marks& marks)
{
    report.clear();
    if (GetCtrlHealth() != SL_SUCCESS)
    {
        log("SASControllerSelfTest::GetBatteryHealth() GetCtrlHealth failed\n", LOG_FAILURE);
        return -1;
    }
    if (GetCtrlInfo() != SL_SUCCESS)
    {
        log("SASControllerSelfTest::GetBatteryHealth() GetCtrlInfo failed\n", LOG_FAILURE);
        return -1;
    }
    bool checked;
    // The subsystem id decides whether there is a battery to report on. For
    // SUBSYSTEM_WITH_PROPERTIES the properties decide, and if they can't be read the battery
    // counts as not checked: the report stays empty and no warning is raised.
    switch (m_ctrlInfo.pciSubDeviceId)
    {
    case SUBSYSTEM_WITH_BBU_1:
    case SUBSYSTEM_WITH_BBU_3:
        checked = true;
        break;
    case SUBSYSTEM_WITH_PROPERTIES:
        checked = GetCtrlProperties() == SL_SUCCESS && m_ctrlProperties.bbuAbsent == 0;
        break;
    default:
        checked = false;
        break;
    }
    if (!checked)
        return 0;

    std::string mark;
    // A missing unit is reported without asking for its capacity.
    if ((m_ctrlInfo.hwPresent & MR_HW_BBU_PRESENT) == 0)
    {
        report = "Controller Battery Backup Unit missing";
        mark = "^WARN";
    }
    else
    {
        const int capacity = GetBBUChargeThreshold();
        // The limit is inclusive: 415 mAh gives "^ERR", 416 goes on to the state bits, and so does
        // the -1 of a failed query. Capacity is tested first, so its error takes precedence over
        // the voltage and temperature warnings.
        if (capacity >= 0 && capacity <= LOW_CAPACITY_MAH)
        {
            report = "Controller Battery Full Charge Capacity is less than 24 hours. Please "
                     "replace BBU";
            mark = "^ERR";
        }
        else if ((m_ctrlHealth.bbuState & MR_BBU_VOLTAGE_LOW) != 0)
        {
            log("SASControllerSelfTest::GetBatteryHealth()\t\t\t\t\t\t\tLow voltage\n",
                LOG_FAILURE);
            report = "Controller Battery Backup Unit Voltage Low";
            mark = "^WARN";
        }
        else if ((m_ctrlHealth.bbuState & MR_BBU_TEMPERATURE_HIGH) != 0)
        {
            log("SASControllerSelfTest::GetBatteryHealth()\t\t\t\t\t\t\tHigh Temperature\n",
                LOG_FAILURE);
            report = "Controller Battery Backup Unit High Temperature";
            mark = "^WARN";
        }
        else
        {
            log("SASControllerSelfTest::GetBatteryHealth()\t\t\t\t\t\t\tbattery working "
                "normally\n",
                LOG_FAILURE);
            report = "Controller Battery Backup Unit Working Normally";
            mark = "^INFO";
        }
    }
    // The mark goes straight after the text, as in "Controller Battery Backup Unit missing^WARN";
    // the caller adds the closing '|'.
    report += mark;
    noteMark(mark, marks);
    return 0;
}

// Builds the text as event items, newest first, then the battery item. If the list can't be
// allocated or fetched, it returns early and leaves the result text and the marks as they were.
void SASControllerSelfTest::parseControllerEvents(uint32_t start, Marks& marks)
{
    std::string events;
    bool cut = false;
    // Sets aside the terminating NUL, 128 bytes for the battery item and the 4 characters of the
    // cut mark, so events may use RESULT_TEXT_SIZE - 133. The longest battery item, the one about
    // replacing the BBU, takes 86 characters with its mark and '|'. A longer report would need a
    // larger BATTERY_ROOM.
    const size_t eventRoom = RESULT_TEXT_SIZE - 1 - BATTERY_ROOM - std::strlen(CUT_MARK);

    uint32_t newest = 0;
    const int status = getEventSequenceInfo(newest);
    // Only new events count; a newest number below the start means none.
    const uint32_t fresh = status == SL_SUCCESS && newest > start ? newest - start : 0;
    // A start of 100 and a newest of 103 give 3 events; 5000 new ones are capped at 1024. The
    // comparison above precedes the subtraction because the unsigned difference would wrap if the
    // newest number were lower.
    const uint32_t count = fresh < MAX_EVENTS ? fresh : MAX_EVENTS;
    if (count > 0)
    {
        std::vector<uint8_t> list;
        bool allocated = true;
        try
        {
            list.assign(MR_EVT_LIST_SIZE(count), 0);
        }
        catch (const std::bad_alloc&)
        {
            allocated = false;
        }
        if (!allocated)
        {
            log("SASControllerSelfTest::ParseControllerEvents could not allocate memory\n",
                LOG_DETAIL);
            return;
        }
        // The header tells the library how many events to return, so it must be written before
        // getEventDetails is called.
        std::memcpy(list.data(), &count, sizeof count);
        if (getEventDetails(list.data(), count) != SL_SUCCESS)
            return;
        uint32_t returned;
        std::memcpy(&returned, list.data(), sizeof returned);
        // The library overwrites the count; limiting it to what was asked for keeps the loop
        // inside the buffer.
        if (returned > count)
            returned = count;
        // Newest first: the list holds the events in log order.
        for (uint32_t i = returned; i-- > 0;)
        {
            // The loop tests before it decrements, so 3 returned events are visited as 2, 1, 0,
            // and none are visited for 0. Copying into a local avoids reading a structure at an
            // unaligned address in the byte buffer.
            MR_EVT_DETAIL event;
            std::memcpy(&event, list.data() + MR_EVT_LIST_HEADER_SIZE + i * sizeof event,
                        sizeof event);
            const char* mark = markOf(event.code);
            if (mark == nullptr)
                continue;
            // Noted before the room is checked, so an error that no longer fits in the text still
            // decides the verdict.
            noteMark(mark, marks);
            const std::string item = description(event) + mark + "|";
            // After the first item that doesn't fit, no later one is added even if it is short
            // enough, so the text shows an unbroken run of the newest marked events.
            if (!cut && events.size() + item.size() <= eventRoom)
                events += item;
            else
                cut = true;
        }
    }
    if (cut)
        events += CUT_MARK;

    std::string battery;
    // A battery that can't be read doesn't fail the test by itself; it adds a warning item, and
    // the flag is set by hand because noteMark isn't called on this path.
    if (GetBatteryHealth(battery, marks) != 0)
    {
        log("SASControllerSelfTest::GetBatteryHealth failed to get battery status\n", LOG_DETAIL);
        battery = "Battery health information cannot be obtained^WARN";
        marks.warning = true;
    }
    if (!battery.empty())
        events += battery + "|";
    // One byte is kept for the NUL written below, so the copy can't run past the text field.
    const size_t length =
        events.size() < RESULT_TEXT_SIZE - 1 ? events.size() : RESULT_TEXT_SIZE - 1;
    std::memcpy(m_result.text, events.data(), length);
    m_result.text[length] = '\0';
}

// The base overload fills m_result first, then the text is replaced and the marks are applied. An
// error mark turns any verdict into a failure. A warning mark only lowers a pass: after a failed
// diagnostic, "^WARN" leaves TEST_FAILED in place.
PluginResult SASControllerSelfTest::doReturn(int msgCode, int testResult, int eventType,
                                             uint32_t start)
{
    doReturn(msgCode, testResult, eventType);
    Marks marks;
    parseControllerEvents(start, marks);
    if (marks.error)
    {
        m_result.testResult = TEST_FAILED;
        m_result.msgCode = MSG_CONTROLLER_FAILED;
        m_result.eventType = EVENT_ERROR;
    }
    else if (marks.warning && testResult == TEST_PASSED)
    {
        m_result.testResult = TEST_WARNING;
        m_result.msgCode = MSG_CONTROLLER_WARNING;
        m_result.eventType = EVENT_WARNING;
    }
    return m_result;
}

PluginResult SASControllerSelfTest::runTest(int testParameter)
{
    log("Controller Self Test: Entering runTest()\n", LOG_DETAIL);
    // Without the thread only the progress reports are lost; the test goes on.
    if (!startProgressThread(updateProgress))
        log("Controller Self Test: Could not create thread \t\t\t\t\tfor handling progress "
            "update\n",
            LOG_FAILURE);

    uint32_t start = 0;
    // Without a starting number new events can't be told from old ones, so the plain doReturn is
    // used and neither events nor battery are added.
    if (getEventSequenceInfo(start) != SL_SUCCESS)
    {
        log("Controller Self Test: Could not get Controller Events Info\n", LOG_DETAIL);
        terminateThread();
        return doReturn(MSG_CONTROLLER_FAILED, TEST_FAILED, EVENT_ERROR);
    }
    log("%-40s : %ld\n", LOG_DETAIL, "Sequence # of newest event in the log",
        static_cast<long>(start));

    uint8_t reference[8];
    deviceReference(reference);
    // The test parameter is cut to its low byte, so 0x102 is sent as 0x02.
    const int status = Talker::SASStoreLibTalker::ProcessLibCommand(
        SL_CMD_TYPE_CTRL, SL_RUN_CTRL_DIAGNOSTIC, m_device.ctrlId, reference, nullptr, 0,
        static_cast<uint8_t>(testParameter & 0xFF));
    switch (status)
    {
    case SL_SUCCESS:
        log("Controller Self Test Successful\n", LOG_DETAIL);
        terminateThread();
        return doReturn(MSG_TEST_PASSED, TEST_PASSED, EVENT_INFORMATION, start);
    case SL_DIAG_TEST_FAILED:
        log("Controller Self Test One of the diagnostic tests failed\n", LOG_FAILURE);
        terminateThread();
        return doReturn(MSG_CONTROLLER_FAILED, TEST_FAILED, EVENT_ERROR, start);
    // A rejected parameter, like an unexpected status below, gives a warning without the event and
    // battery review.
    case SL_DIAG_INVALID_PARAMETER:
        log("Controller Self Test Invalid input parameter\n", LOG_FAILURE);
        terminateThread();
        return doReturn(MSG_CONTROLLER_FAILED, TEST_WARNING, EVENT_ERROR);
    default:
        terminateThread();
        return doReturn(MSG_CONTROLLER_FAILED, TEST_WARNING, EVENT_ERROR);
    }
}

} // namespace SASTest
