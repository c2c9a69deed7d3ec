// The stand-in vendor library through its entry points: answers at the byte positions the
// callers read, refusals of malformed requests, and the journal of every call.
#include "StandinFixture.h"

namespace
{

// The journal line refuses the request for a reason that holds `reason`.
bool refusedFor(const std::string& line, const std::string& reason)
{
    // The search for the reason starts at this mark, so the same words among the request fields
    // earlier in the line do not count.
    const size_t at = line.find(" refused: ");
    return at != std::string::npos && line.find(reason, at) != std::string::npos;
}

// Controller 7 has no keys of its own and so shows the defaults, while controller 1 departs from
// them. The controller numbered 0x01000002 belongs to the second library. Tests address the disk
// as target 5 and the tape as target 9.
const char* const kWorld = R"(# two controllers of each library
[scenario world]
[controller 1]
SubsystemId = 0x1F02
BatteryPresent = no
BbuAbsentProperty = 1
VoltageLow = yes
TemperatureHigh = yes
FullChargeCapacity = 415
[controller 7]
[controller 0x01000002]
[disk 1 5]
SequenceNumber = 0x1234
[tape 1 9]
Revision = B5A2
MediumType = 3C
)";

// Tests bind the library once and often reuse one record, changing only a field between calls. The
// library keeps state from call to call, such as script positions, logged events and whether a
// tape is loaded, so the order of calls within a test matters.
class StandinTest : public StandinFixture
{
};

TEST_F(StandinTest, InitListsTheControllersOfEachLibraryOnly)
{
    writeScenario(kWorld);
    PFN_ProcessLibCommand sl = bind(false);
    PFN_ProcessLibCommand ir = bind(true);
    ASSERT_TRUE(sl && ir);
    SL_CTRL_LIST_T list{};
    SL_LIB_CMD_PARAM_T p = record(0, 0, 0, &list, sizeof list);
    EXPECT_EQ(sl(&p), 0);
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(list.ctrlId[0], 1u);
    EXPECT_EQ(list.ctrlId[1], 7u);
    SL_CTRL_LIST_T irList{};
    // The same request goes to the second library, with a separate buffer so that its list cannot
    // be mistaken for the first one.
    p.pData = &irList;
    EXPECT_EQ(ir(&p), 0);
    ASSERT_EQ(irList.count, 1u);
    EXPECT_EQ(irList.ctrlId[0], 0x01000002u);
    // Both libraries append to one journal in call order; the first word of a line tells which of
    // them was called.
    const std::vector<std::string> j = journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0],
              "sl 0/0 ctrl=00000000 ref=0000000000000000 param=00000000 size=68 -> 0 count=2");
    EXPECT_EQ(j[1],
              "ir 0/0 ctrl=00000000 ref=0000000000000000 param=00000000 size=68 -> 0 count=1");
}

TEST_F(StandinTest, ScriptedStatusesAnswerOnePerCallAndTheLastRepeats)
{
    // Command 0/0 addresses no controller, so its script stands directly under the scenario, while
    // the one for 1/20 belongs to controller 1.
    writeScenario(
        "[scenario s]\nStatus 0/0 = 0x8001 0\n[controller 1]\nStatus 1/20 = 0 0x800A 5\n");
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    SL_CTRL_LIST_T list{};
    SL_LIB_CMD_PARAM_T init = record(0, 0, 0, &list, sizeof list);
    EXPECT_EQ(sl(&init), 0x8001);
    EXPECT_EQ(sl(&init), 0);
    EXPECT_EQ(sl(&init), 0);
    MR_CTRL_HEALTH health{};
    SL_LIB_CMD_PARAM_T p = record(1, 20, 1, &health, sizeof health);
    // Four calls against three scripted values: the fourth must give 5 again.
    const int expected[] = {0, 0x800A, 5, 5};
    for (int e : expected)
        EXPECT_EQ(sl(&p), e);
}

TEST_F(StandinTest, ControllerQueriesAnswerAtTheBytesTheCallersRead)
{
    writeScenario(kWorld);
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    // The 0xEE fill makes sure that values such as 0x1F02 or the 1 in the property byte were
    // really written by the library.
    std::vector<uint8_t> info(2048, 0xEE), prop(64, 0xEE), health(2070, 0xEE), cap(48, 0xEE);
    SL_LIB_CMD_PARAM_T p = record(1, 0, 1, info.data(), 2048);
    ASSERT_EQ(sl(&p), 0);
    // Joins two bytes, low byte first: 0x02 at offset 6 and 0x1F at offset 7 give 0x1F02.
    EXPECT_EQ(info[6] | info[7] << 8, 0x1F02);
    EXPECT_EQ(info[1456] & 1, 0); // no battery
    p = record(1, 1, 1, prop.data(), 64);
    ASSERT_EQ(sl(&p), 0);
    EXPECT_EQ(prop[20], 1);
    p = record(1, 20, 1, health.data(), 2070);
    ASSERT_EQ(sl(&p), 0);
    // VoltageLow gives 0x02 and TemperatureHigh 0x04, together 0x06.
    EXPECT_EQ(health[2066], 0x06);
    p = record(5, 1, 1, cap.data(), 48);
    ASSERT_EQ(sl(&p), 0);
    EXPECT_EQ(cap[6] | cap[7] << 8, 415);

    // The default controller: subsystem 1F05h, a battery, healthy.
    p = record(1, 0, 7, info.data(), 2048);
    ASSERT_EQ(sl(&p), 0);
    // The buffer still holds controller 1's answer, so 0x1F05 and the set battery bit must come
    // from this second query.
    EXPECT_EQ(info[6] | info[7] << 8, 0x1F05);
    EXPECT_EQ(info[1456] & 1, 1);
    p = record(1, 20, 7, health.data(), 2070);
    ASSERT_EQ(sl(&p), 0);
    EXPECT_EQ(health[2066], 0);
}

TEST_F(StandinTest, UnknownControllersAndTheOtherLibrarysControllersAreInvalid)
{
    writeScenario(kWorld);
    PFN_ProcessLibCommand sl = bind(false);
    PFN_ProcessLibCommand ir = bind(true);
    ASSERT_TRUE(sl && ir);
    std::vector<uint8_t> info(2048);
    SL_LIB_CMD_PARAM_T p = record(1, 0, 3, info.data(), 2048);
    EXPECT_EQ(sl(&p), SL_ERR_INVALID_CTRL);
    // This controller is in the scenario, yet the first library rejects it just like the unknown
    // controller 3; the same record then succeeds through the second library.
    p.ctrlId = 0x01000002;
    EXPECT_EQ(sl(&p), SL_ERR_INVALID_CTRL);
    EXPECT_EQ(ir(&p), 0);
    p.ctrlId = 1;
    EXPECT_EQ(ir(&p), SL_ERR_INVALID_CTRL);
    // The journal writes the status in decimal: 32778 is 0x800A.
    EXPECT_EQ(lastJournal(),
              "ir 1/0 ctrl=00000001 ref=0000000000000000 param=00000000 size=2048 -> 32778");
}

// One bad request for command type/cmd, sent to controller 1 of kWorld. The test builds the record
// from these fields and expects the refusal to contain the reason.
struct Malformed
{
    // Also used as the test's name, so it must be unique and hold only characters GoogleTest
    // allows there.
    const char* what;
    uint8_t type;
    uint8_t cmd;
    uint32_t size;
    bool nullData;
    // Fills the reference with device 5 and level 3. For commands that address no device this is
    // the fault itself, as in InitRef; for others, such as PdSize, it makes the reference right so
    // that only the size is wrong.
    bool refSet;
    const char* reason;
};

class MalformedTest : public StandinFixture, public ::testing::WithParamInterface<Malformed>
{
};

TEST_P(MalformedTest, IsRefusedWithItsReasonInTheJournal)
{
    const Malformed& m = GetParam();
    writeScenario(kWorld);
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    // Larger than any size in the table, so a request that slipped through its check would still
    // write inside the buffer.
    std::vector<uint8_t> buffer(4096);
    SL_LIB_CMD_PARAM_T p = record(m.type, m.cmd, 1, m.nullData ? nullptr : buffer.data(), m.size);
    if (m.refSet)
        setRefWords(p, 5, 3);
    // Command 2/8 needs the disk's sequence number in reference bytes 2-3. It has to be written
    // after setRefWords, which sets those bytes to zero, so that the missing buffer is the only
    // fault left.
    if (m.type == 2 && m.cmd == 8)
    {
        const uint16_t seq = 0x1234;
        std::memcpy(p.deviceRef + 2, &seq, 2);
    }
    EXPECT_EQ(sl(&p), 0x80FF);
    const std::string line = lastJournal();
    EXPECT_TRUE(refusedFor(line, m.reason)) << line;
}

// The command parameter stays zero in every row, which is itself the fault in DiagnosticParam and
// EventsParam. DiagnosticData has that zero parameter too, yet its reported reason must be the
// data size.
INSTANTIATE_TEST_SUITE_P(
    Requests, MalformedTest,
    ::testing::Values(
        Malformed{"InitSize", 0, 0, 64, false, false, "data size 64, expected 68"},
        Malformed{"InitRef", 0, 0, 68, false, true, "device reference not zero"},
        Malformed{"InfoSize", 1, 0, 2047, false, false, "data size 2047, expected 2048"},
        Malformed{"InfoNull", 1, 0, 2048, true, false, "no data buffer"},
        Malformed{"InfoRef", 1, 0, 2048, false, true, "device reference not zero"},
        Malformed{"PropSize", 1, 1, 65, false, false, "data size 65, expected 64"},
        Malformed{"HealthSize", 1, 20, 2048, false, false, "data size 2048, expected 2070"},
        Malformed{"CapacitySize", 5, 1, 64, false, false, "data size 64, expected 48"},
        Malformed{"DiagnosticData", 1, 22, 4, false, true, "data size 4, expected 0"},
        Malformed{"DiagnosticParam", 1, 22, 0, true, true, "command parameter 0, expected 20"},
        Malformed{"PdSize", 2, 0, 256, false, true, "data size 256, expected 512"},
        Malformed{"LocateNull", 2, 8, 512, true, true, "no data buffer"},
        Malformed{"SeqSize", 7, 0, 16, false, true, "data size 16, expected 20"},
        Malformed{"EventsParam", 7, 1, 0, false, false, "command parameter 00000000"},
        Malformed{"FrameSize", 6, 3, 36, false, true, "data size 36"},
        Malformed{"PassThroughShort", 6, 0, 63, false, false, "below the 64-byte header"},
        Malformed{"Unknown", 1, 3, 0, true, false, "unknown command"},
        Malformed{"UnknownType", 9, 0, 0, true, false, "unknown command"}),
    [](const ::testing::TestParamInfo<Malformed>& i) { return i.param.what; });

TEST_F(StandinTest, DiagnosticAppendsItsEventsAndTheEventListIsTheNewestOldestFirst)
{
    writeScenario("[scenario s]\n[controller 1]\nFirstSequence = 100\n"
                  "Event = 215 \"old event\"\n"
                  "Status 1/22 = 57\n"
                  "DiagnosticEvent = 229 \"warned\"\n"
                  "DiagnosticEvent = 216 \"failed ^ERR|\"\n");
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    MR_EVT_LOG_INFO info{};
    SL_LIB_CMD_PARAM_T seq = record(7, 0, 1, &info, sizeof info);
    setRefWords(seq, 4, 3);
    ASSERT_EQ(sl(&seq), 0);
    // One event, numbered from FirstSequence, makes 100 the newest.
    EXPECT_EQ(info.newestSeqNum, 100u);

    SL_LIB_CMD_PARAM_T diag = record(1, 22, 1, nullptr, 0);
    setRefWords(diag, 4, 3);
    // The diagnostic command is accepted only with 20 in its parameter; the journal shows the
    // bytes as 14000000.
    const uint32_t twenty = 20;
    std::memcpy(diag.cmdParam, &twenty, 4);
    // A scripted status does not stop the diagnostic's effect: the call returns 57 and its two
    // events are still added, moving the newest number from 100 to 102.
    EXPECT_EQ(sl(&diag), 57);
    ASSERT_EQ(sl(&seq), 0);
    EXPECT_EQ(info.newestSeqNum, 102u);

    std::vector<uint8_t> list(MR_EVT_LIST_SIZE(2), 0);
    // The first word of the buffer works both ways: it carries the number of entries wanted into
    // the call and the count back out.
    const uint32_t asked = 2;
    std::memcpy(list.data(), &asked, 4);
    // The data size is 0 for this command, so the library learns the room available only from the
    // number in the buffer.
    SL_LIB_CMD_PARAM_T events = record(7, 1, 1, list.data(), 0);
    std::memcpy(events.cmdParam, MR_EVT_LIST_PARAM, 4);
    ASSERT_EQ(sl(&events), 0);
    auto* l = reinterpret_cast<MR_EVT_LIST*>(list.data());
    ASSERT_EQ(l->count, 2u);
    // The log holds events 100, 101 and 102. Asking for two leaves out 100 and returns 101 first,
    // then 102.
    EXPECT_EQ(l->event[0].code, 229u);
    EXPECT_STREQ(l->event[0].description, "warned");
    EXPECT_EQ(l->event[0].seqNum, 101u);
    uint32_t code1;
    // Reads the second entry by raw offset to pin the layout: an 8-byte list header, 256 bytes for
    // each entry, the code 8 bytes into the entry and the description 128 bytes in.
    std::memcpy(&code1, list.data() + 8 + 256 + 8, 4);
    EXPECT_EQ(code1, 216u);
    EXPECT_STREQ(reinterpret_cast<char*>(list.data() + 8 + 256 + 128), "failed ^ERR|");

    const std::vector<std::string> j = journal();
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j[0],
              "sl 7/0 ctrl=00000001 ref=0400000003000000 param=00000000 size=20 -> 0 newest=100");
    // events=3 counts the whole log after the call, the old event included, not just the two that
    // were added.
    EXPECT_EQ(j[1],
              "sl 1/22 ctrl=00000001 ref=0400000003000000 param=14000000 size=0 -> 57 events=3");
    EXPECT_EQ(
        j[3],
        "sl 7/1 ctrl=00000001 ref=0000000000000000 param=FFFF0000 size=0 asked=2 -> 0 count=2");
}

TEST_F(StandinTest, EventListWritesNoMoreEntriesThanAskedWhateverCountItReports)
{
    // EventCount replaces only the count that is reported; the buffer below has room for a single
    // entry.
    std::string s = "[scenario s]\n[controller 1]\nEventCount = 1000\n";
    for (int i = 0; i < 5; ++i)
        s += "Event = " + std::to_string(215 + i) + " \"e\"\n";
    // A description of 128 bytes keeps no terminator.
    s += "Event = 216 \"" + std::string(130, 'x') + "\"\n";
    writeScenario(s);
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    // The 16 extra bytes of 0xAB act as a guard zone behind the one entry asked for.
    std::vector<uint8_t> list(MR_EVT_LIST_SIZE(1) + 16, 0xAB);
    const uint32_t asked = 1;
    std::memcpy(list.data(), &asked, 4);
    SL_LIB_CMD_PARAM_T events = record(7, 1, 1, list.data(), 0);
    std::memcpy(events.cmdParam, MR_EVT_LIST_PARAM, 4);
    ASSERT_EQ(sl(&events), 0);
    auto* l = reinterpret_cast<MR_EVT_LIST*>(list.data());
    EXPECT_EQ(l->count, 1000u);
    // The last event of the scenario is the newest, so it fills the only place.
    EXPECT_EQ(l->event[0].code, 216u);
    // The field is full and has no terminator, so the length is given; reading it as a C string
    // would run past the entry. The last two of the 130 characters are cut off.
    EXPECT_EQ(std::string(l->event[0].description, 128), std::string(128, 'x'));
    for (size_t i = MR_EVT_LIST_SIZE(1); i < list.size(); ++i)
        EXPECT_EQ(list[i], 0xAB) << i;
}

TEST_F(StandinTest, NewestSequenceCanBeScriptedPerCall)
{
    // The controller has no events at all, and the second value is lower than the first: scripted
    // numbers are returned as they stand, not checked against the log.
    writeScenario("[scenario s]\n[controller 1]\nNewestSequence = 50 40\n");
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    MR_EVT_LOG_INFO info{};
    SL_LIB_CMD_PARAM_T seq = record(7, 0, 1, &info, sizeof info);
    ASSERT_EQ(sl(&seq), 0);
    EXPECT_EQ(info.newestSeqNum, 50u);
    ASSERT_EQ(sl(&seq), 0);
    EXPECT_EQ(info.newestSeqNum, 40u);
}

SL_DCMD_FRAME_T ttyFrame(uint32_t offset, void* reply)
{
    // Zeroes the reserved bytes too, since the library refuses a frame that has any of them set.
    SL_DCMD_FRAME_T f{};
    f.replySize = 1036;
    f.opcode = MR_DCMD_CTRL_TTY_LOG_READ;
    f.flags = 2;
    f.readOffset = offset;
    f.pReply = reply;
    return f;
}

TEST_F(StandinTest, TtyRepliesComeOnePerCallThenAnEmptyOne)
{
    // The number before the text is the count to report, not the text's length: "first" is
    // reported as 1024. The escape \x00 takes exactly two digits, so the b after it remains a
    // letter and the second text is three bytes long.
    writeScenario("[scenario s]\n[controller 1]\nTty = 1024 \"first\"\nTty = 3 \"a\\x00b\"\n");
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    std::vector<uint8_t> reply(1037, 0);
    SL_DCMD_FRAME_T frame = ttyFrame(0, reply.data());
    SL_LIB_CMD_PARAM_T p = record(6, 3, 1, &frame, sizeof frame);
    setRefWords(p, 2, 1);
    auto* r = reinterpret_cast<MR_TTY_LOG_REPLY*>(reply.data());
    ASSERT_EQ(sl(&p), 0);
    EXPECT_EQ(r->count, 1024u);
    EXPECT_STREQ(r->text, "first");
    // Cleared between calls so that text left from the previous reply cannot satisfy the next
    // check.
    std::fill(reply.begin(), reply.end(), 0);
    frame.readOffset = 1024;
    ASSERT_EQ(sl(&p), 0);
    EXPECT_EQ(r->count, 3u);
    // Both sides are given a length because the text holds a zero byte, where a C string
    // comparison would stop.
    EXPECT_EQ(std::string(r->text, 3), std::string("a\0b", 3));
    std::fill(reply.begin(), reply.end(), 0);
    // The offset is still 1024, yet the reply changes: replies advance with each call and not with
    // the offset asked for.
    ASSERT_EQ(sl(&p), 0);
    EXPECT_EQ(r->count, 0u);
    const std::vector<std::string> j = journal();
    ASSERT_EQ(j.size(), 3u);
    // The frame contains a pointer, so its size depends on the platform and is not written out as
    // a number.
    const std::string size = std::to_string(sizeof(SL_DCMD_FRAME_T));
    EXPECT_EQ(j[0], "sl 6/3 ctrl=00000001 ref=0200000001000000 param=00000000 size=" + size +
                        " offset=0 -> 0 count=1024");
    EXPECT_EQ(j[1], "sl 6/3 ctrl=00000001 ref=0200000001000000 param=00000000 size=" + size +
                        " offset=1024 -> 0 count=3");
}

TEST_F(StandinTest, TtyRepeatIsAnEndlessLog)
{
    writeScenario("[scenario s]\n[controller 1]\nTty = 1024 \"x\"\nTtyRepeat = yes\n");
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    std::vector<uint8_t> reply(1037, 0);
    SL_DCMD_FRAME_T frame = ttyFrame(0, reply.data());
    SL_LIB_CMD_PARAM_T p = record(6, 3, 1, &frame, sizeof frame);
    // One scripted reply serves all five calls; without TtyRepeat the second call would already
    // report a count of 0.
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_EQ(sl(&p), 0);
        EXPECT_EQ(reinterpret_cast<MR_TTY_LOG_REPLY*>(reply.data())->count, 1024u);
    }
}

TEST_F(StandinTest, TtyFrameFieldsAreChecked)
{
    writeScenario("[scenario s]\n[controller 1]\nTty = 10 \"x\"\n");
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    std::vector<uint8_t> reply(1037, 0);
    // Each entry breaks one field of an otherwise valid frame. The opcode appears in the reason in
    // memory order, so 0x01090100 reads 00010901.
    struct Case
    {
        void (*spoil)(SL_DCMD_FRAME_T&);
        const char* reason;
    } cases[] = {
        {[](SL_DCMD_FRAME_T& f) { f.replySize = 1024; }, "reply size 1024, expected 1036"},
        {[](SL_DCMD_FRAME_T& f) { f.opcode = 0x01090100; }, "frame opcode 00010901"},
        {[](SL_DCMD_FRAME_T& f) { f.flags = 0; }, "frame bytes 8-27"},
        {[](SL_DCMD_FRAME_T& f) { f.reserved2[3] = 1; }, "frame bytes 8-27"},
        {[](SL_DCMD_FRAME_T& f) { f.pReply = nullptr; }, "no reply buffer"},
    };
    for (const Case& c : cases)
    {
        // Built anew in each round so that one case's damage does not carry over into the next.
        SL_DCMD_FRAME_T frame = ttyFrame(0, reply.data());
        c.spoil(frame);
        SL_LIB_CMD_PARAM_T p = record(6, 3, 1, &frame, sizeof frame);
        EXPECT_EQ(sl(&p), 0x80FF);
        EXPECT_TRUE(refusedFor(lastJournal(), c.reason)) << lastJournal();
    }
}

TEST_F(StandinTest, LocateCarriesTheSequenceNumberOfTheDiskInformation)
{
    writeScenario(kWorld);
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    std::vector<uint8_t> pd(512, 0);
    SL_LIB_CMD_PARAM_T p = record(2, 0, 1, pd.data(), 512);
    setRefWords(p, 5, 2);
    ASSERT_EQ(sl(&p), 0);
    EXPECT_EQ(pd[0] | pd[1] << 8, 5);
    // Bytes 2-3 of the disk information hold the sequence number that the locate commands must
    // send back.
    EXPECT_EQ(pd[2] | pd[3] << 8, 0x1234);

    p.cmd = 8;
    EXPECT_EQ(sl(&p), 0x80FF) << "the reference still holds the debug level's bytes";
    // Copies 34 12 into reference bytes 2-3 and leaves the level word alone, which turns the
    // reference into 0500341202000000. Both locate commands then pass.
    std::memcpy(p.deviceRef + 2, pd.data() + 2, 2);
    EXPECT_EQ(sl(&p), 0);
    p.cmd = 9;
    EXPECT_EQ(sl(&p), 0);

    SL_LIB_CMD_PARAM_T other = record(2, 0, 1, pd.data(), 512);
    setRefWords(other, 6, 0);
    // Disk 6 is not in the scenario. The request is well formed, so it gets the status 0x800C and
    // not the refusal status 0x80FF.
    EXPECT_EQ(sl(&other), 0x800C);

    const std::vector<std::string> j = journal();
    ASSERT_EQ(j.size(), 5u);
    EXPECT_EQ(j[0],
              "sl 2/0 ctrl=00000001 ref=0500000002000000 param=00000000 size=512 -> 0 seq=4660");
    // 33023 is 0x80FF in decimal, and 4660 is 0x1234.
    EXPECT_EQ(j[1], "sl 2/8 ctrl=00000001 ref=0500000002000000 param=00000000 size=512 -> 33023 "
                    "refused: sequence number 0, expected 4660");
    EXPECT_EQ(j[2],
              "sl 2/8 ctrl=00000001 ref=0500341202000000 param=00000000 size=512 -> 0 locate=on");
    EXPECT_EQ(j[3],
              "sl 2/9 ctrl=00000001 ref=0500341202000000 param=00000000 size=512 -> 0 locate=off");
}

TEST_F(StandinTest, TapeAnswersFollowTheScriptThenTheDrivesState)
{
    // The optional fourth number of a check is the response code, which is 0x70 when left out.
    // `status 8` sets the SCSI status alone, while `library 0x8010` becomes the return value of
    // the call itself.
    writeScenario("[scenario s]\n[tape 1 9]\n"
                  "Answer 00 = check 2 04 01, check 6 28 00 72, status 8, library 0x8010, good\n");
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    // The result of one call: the library's return value, the SCSI status, then the sense bytes at
    // offsets 0, 2, 12 and 13.
    struct Expect
    {
        int status;
        uint8_t scsi;
        uint8_t response, key, asc, ascq;
    } expected[] = {
        {0, 2, 0x70, 2, 0x04, 0x01}, {0, 2, 0x72, 6, 0x28, 0x00}, {0, 8, 0, 0, 0, 0},
        {0x8010, 0, 0, 0, 0, 0},     {0, 0, 0, 0, 0, 0},          {0, 0, 0, 0, 0, 0},
    };
    for (const Expect& e : expected)
    {
        // A new request for each call, because the library refuses one whose sense area still
        // holds an earlier answer.
        PassThrough pt = passThrough(1, 9, {0, 0, 0, 0, 0, 0}, 32, SL_DIR_IN);
        EXPECT_EQ(sl(&pt.record), e.status);
        EXPECT_EQ(pt.header().scsiStatus, e.scsi);
        EXPECT_EQ(pt.header().sense[0], e.response);
        EXPECT_EQ(pt.header().sense[2], e.key);
        EXPECT_EQ(pt.header().sense[12], e.asc);
        EXPECT_EQ(pt.header().sense[13], e.ascq);
        if (e.scsi == 2)
        {
            // Additional sense length: 24 bytes follow the first eight, 32 in all.
            EXPECT_EQ(pt.header().sense[7], 24);
        }
    }
    const std::vector<std::string> j = journal();
    ASSERT_EQ(j.size(), 6u);
    const std::string head = "sl 6/0 ctrl=00000001 ref=0900000000000000 param=00000000 size=97 "
                             "target=9 dir=2 timeout=180 cdb=000000000000 len=32 -> ";
    EXPECT_EQ(j[0], head + "0 scsi=2 sense=70/02/04/01");
    EXPECT_EQ(j[1], head + "0 scsi=2 sense=72/06/28/00");
    EXPECT_EQ(j[2], head + "0 scsi=8");
    // 32784 is 0x8010. After a library failure the line carries no SCSI status.
    EXPECT_EQ(j[3], head + "32784 library");
    EXPECT_EQ(j[4], head + "0 scsi=0");
}

TEST_F(StandinTest, TapeCommandsChangeTheDrive)
{
    writeScenario(kWorld);
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    // Sends one command to the tape and returns the status with a copy of the request, whose
    // header and data hold the reply. The drive's state lives in the library, so each command
    // below builds on those before it.
    auto send = [&](std::vector<uint8_t> cdb, uint32_t len, uint8_t dir)
    {
        PassThrough pt = passThrough(1, 9, cdb, len, dir);
        const int status = sl(&pt.record);
        return std::make_pair(status, pt);
    };
    auto tur = send({0, 0, 0, 0, 0, 0}, 32, SL_DIR_IN);
    EXPECT_EQ(tur.second.header().scsiStatus, 0);
    // Byte 4 of command 1Eh set to 1 prevents removal of the medium, and 0 allows it again.
    auto prevent = send({0x1E, 0, 0, 0, 1, 0}, 0, SL_DIR_IN);
    EXPECT_EQ(prevent.second.header().scsiStatus, 0);
    auto unload = send({0x1B, 0, 0, 0, 0, 0}, 0, SL_DIR_IN);
    EXPECT_EQ(unload.second.header().scsiStatus, 2) << "removal is prevented";
    // ASC 53h reports that removal is prevented. The same unload succeeds once the 1Eh command
    // with a zero has been sent.
    EXPECT_EQ(unload.second.header().sense[12], 0x53);
    send({0x1E, 0, 0, 0, 0, 0}, 0, SL_DIR_IN);
    unload = send({0x1B, 0, 0, 0, 0, 0}, 0, SL_DIR_IN);
    EXPECT_EQ(unload.second.header().scsiStatus, 0);
    tur = send({0, 0, 0, 0, 0, 0}, 32, SL_DIR_IN);
    EXPECT_EQ(tur.second.header().scsiStatus, 2);
    EXPECT_EQ(tur.second.header().sense[12], 0x3A) << "no medium";
    // Commands that need a tape fail with the same ASC 3Ah as long as nothing is loaded.
    auto rewind = send({0x01, 0, 0, 0, 0, 0}, 0, SL_DIR_IN);
    EXPECT_EQ(rewind.second.header().sense[12], 0x3A);
    // Byte 4 of command 1Bh chooses the direction: 1 loads, 0 unloads.
    auto load = send({0x1B, 0, 0, 0, 1, 0}, 64, SL_DIR_IN);
    EXPECT_EQ(load.second.header().scsiStatus, 0);
    tur = send({0, 0, 0, 0, 0, 0}, 32, SL_DIR_IN);
    EXPECT_EQ(tur.second.header().scsiStatus, 0);

    // The allocation length 0x24 equals the 36 data bytes; a larger one would be refused.
    auto inquiry = send({0x12, 0, 0, 0, 0x24, 0}, 36, SL_DIR_IN);
    ASSERT_EQ(inquiry.first, 0);
    // Device type 1 is a sequential-access device, which is how a tape drive identifies itself.
    EXPECT_EQ(inquiry.second.data()[0], 0x01);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry.second.data()) + 32, 4), "B5A2");
    EXPECT_EQ(inquiry.second.buffer.back(), 0) << "the spare byte stays clear";
    auto mode = send({0x1A, 0, 0, 0, 6, 0}, 6, SL_DIR_IN);
    EXPECT_EQ(mode.second.data()[1], 0x3C);
    auto unknown = send({0x08, 0, 0, 0, 1, 0}, 0, SL_DIR_IN);
    // A command the library does not know is answered as a drive would, with sense key 5, illegal
    // request, and ASC 20h, invalid operation code.
    EXPECT_EQ(unknown.second.header().sense[2], 5);
    EXPECT_EQ(unknown.second.header().sense[12], 0x20);
}

TEST_F(StandinTest, SendDiagnosticJournalsItsParameterList)
{
    writeScenario(kWorld);
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    PassThrough pt = passThrough(1, 9, {0x1D, 0x12, 0, 0, 8, 0}, 8, SL_DIR_OUT, 1800);
    const uint8_t list[] = {0x80, 0, 0, 4, 1, 2, 1, 0};
    // For a data-out command the bytes must be in place behind the header before the call. The
    // journal repeats them in hexadecimal after out=, and its size is 64 + 8 + 1 = 73.
    std::memcpy(pt.data(), list, 8);
    EXPECT_EQ(sl(&pt.record), 0);
    EXPECT_EQ(lastJournal(), "sl 6/0 ctrl=00000001 ref=0900000000000000 param=00000000 size=73 "
                             "target=9 dir=1 timeout=1800 cdb=1D1200000800 len=8 "
                             "out=8000000401020100 -> 0 scsi=0");
}

TEST_F(StandinTest, PassThroughRequestsAreChecked)
{
    writeScenario(kWorld);
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    // Each entry spoils a valid 36-byte INQUIRY request. An empty reason marks a well-formed
    // request that gets an ordinary error status, so the journal is not searched. The length case
    // must show its full sum: in 32 bits, 64 + 4294967295 + 1 would wrap round to 64.
    struct Case
    {
        const char* what;
        void (*spoil)(PassThrough&);
        int status;
        const char* reason;
    } cases[] = {
        {"no CDB", [](PassThrough& p) { p.header().cdbLength = 0; }, 0x80FF, "CDB length 0"},
        {"long CDB", [](PassThrough& p) { p.header().cdbLength = 17; }, 0x80FF, "CDB length 17"},
        {"size", [](PassThrough& p) { p.record.dataSize -= 1; }, 0x80FF, "expected 64 + 36 + 1"},
        {"length", [](PassThrough& p) { p.header().dataLength = 0xFFFFFFFF; }, 0x80FF,
         "expected 64 + 4294967295 + 1"},
        {"byte 2", [](PassThrough& p) { p.header().lun1 = 0; }, 0x80FF, "header bytes 2-7"},
        {"direction", [](PassThrough& p) { p.header().direction = 4; }, 0x80FF, "direction 4"},
        {"reference", [](PassThrough& p) { p.record.deviceRef[4] = 1; }, 0x80FF,
         "device reference is not the target"},
        {"target", [](PassThrough& p) { p.header().targetId = 8; }, 0x80FF,
         "device reference is not the target"},
        {"sense", [](PassThrough& p) { p.header().sense[0] = 0x70; }, 0x80FF, "not cleared"},
        {"data out", [](PassThrough& p) { p.header().direction = SL_DIR_OUT; }, 0x80FF,
         "data-in command sent with direction 1"},
        {"allocation", [](PassThrough& p) { p.header().cdb[4] = 37; }, 0x80FF,
         "allocation length 37 over data length 36"},
        {"no tape",
         [](PassThrough& p)
         {
             // Header and reference change together; with only one of them changed the mismatch
             // would be refused before the missing tape mattered.
             p.header().targetId = 8;
             p.record.deviceRef[0] = 8;
         },
         0x800C, ""},
        {"no controller", [](PassThrough& p) { p.record.ctrlId = 3; }, SL_ERR_INVALID_CTRL, ""},
    };
    for (const Case& c : cases)
    {
        PassThrough pt = passThrough(1, 9, {0x12, 0, 0, 0, 0x24, 0}, 36, SL_DIR_IN);
        c.spoil(pt);
        EXPECT_EQ(sl(&pt.record), c.status) << c.what;
        if (*c.reason)
        {
            EXPECT_TRUE(refusedFor(lastJournal(), c.reason)) << c.what << ": " << lastJournal();
        }
    }
}

TEST_F(StandinTest, ScriptedDataReplacesTheBuiltReply)
{
    // The key 12 is the INQUIRY operation code in hexadecimal, so these five bytes take the place
    // of the reply the library would build. Byte 32, where the revision would start, therefore
    // stays zero.
    writeScenario("[scenario s]\n[tape 1 2]\nData 12 = 01 80 05 02 1F\n");
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    PassThrough pt = passThrough(1, 2, {0x12, 0, 0, 0, 0x24, 0}, 36, SL_DIR_IN);
    ASSERT_EQ(sl(&pt.record), 0);
    EXPECT_EQ(pt.data()[4], 0x1F);
    EXPECT_EQ(pt.data()[32], 0) << "only the five given bytes";
}

TEST_F(StandinTest, UseChoosesTheScenarioAndJournalMayBeNamed)
{
    // Use and Journal stand before the first section. The journal name is relative and ends up in
    // the scenario's directory, replacing the default file.
    writeScenario("Use = second\nJournal = calls.txt\n[scenario first]\n[controller 1]\n"
                  "[scenario second]\n[controller 2]\n");
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    SL_CTRL_LIST_T list{};
    SL_LIB_CMD_PARAM_T p = record(0, 0, 0, &list, sizeof list);
    ASSERT_EQ(sl(&p), 0);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.ctrlId[0], 2u);
    EXPECT_TRUE(std::filesystem::exists(m_dir + "/calls.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/storelib.journal"));
}

TEST_F(StandinTest, WithoutAReadableScenarioEveryCallIsRefused)
{
    writeScenario("[scenario s]\n[controller 1]\nColour = red\n");
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    SL_CTRL_LIST_T list{};
    SL_LIB_CMD_PARAM_T p = record(0, 0, 0, &list, sizeof list);
    // Capturing starts after bind and still sees the message, so the scenario is read on a call
    // and not when the library is loaded.
    testing::internal::CaptureStderr();
    EXPECT_EQ(sl(&p), 0x80FF);
    EXPECT_EQ(sl(&p), 0x80FF);
    const std::string err = testing::internal::GetCapturedStderr();
    // An exact comparison: two calls were refused, but the fault is printed once.
    EXPECT_EQ(err,
              "storelib stand-in: " + m_dir + "/storelib.scenario:3: unknown key Colour here\n");
    // The default journal is still written when the scenario cannot be parsed, and it gives the
    // reason there.
    EXPECT_NE(lastJournal().find("refused: no scenario: "), std::string::npos);
    // A null record is refused with the same status and must not crash.
    EXPECT_EQ(sl(nullptr), 0x80FF);
}

TEST_F(StandinTest, AReplacedScenarioStartsAgainFromItsBeginning)
{
    writeScenario("[scenario s]\n[controller 1]\nStatus 1/20 = 5 6\n");
    PFN_ProcessLibCommand sl = bind();
    ASSERT_TRUE(sl);
    MR_CTRL_HEALTH health{};
    SL_LIB_CMD_PARAM_T p = record(1, 20, 1, &health, sizeof health);
    EXPECT_EQ(sl(&p), 5);
    EXPECT_EQ(sl(&p), 6);
    // Written aside and renamed over the old file, as the tests replace it.
    std::ofstream(m_dir + "/next") << "[scenario t]\n[controller 1]\nStatus 1/20 = 7 0\n";
    // The rename puts the complete new file in place in one step, so a call cannot meet a
    // half-written scenario. The stream above is already closed by then.
    std::filesystem::rename(m_dir + "/next", m_dir + "/storelib.scenario");
    // The new script starts at its first value, although the old one had already been used to its
    // end.
    EXPECT_EQ(sl(&p), 7);
    EXPECT_EQ(sl(&p), 0);
    std::filesystem::remove(m_dir + "/storelib.scenario");
    testing::internal::CaptureStderr();
    // Once the file is gone the calls are refused; the scenario read earlier does not stay in
    // force.
    EXPECT_EQ(sl(&p), 0x80FF);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read "), std::string::npos);
}

TEST(StandinExports, EachLibraryExportsItsEntryPointOnly)
{
    for (const char* name : {"libstorelib.so", "libstorelibir.so"})
    {
        // Lists the defined dynamic symbols, keeps global and weak ones by their type letter, and
        // drops names that start with an underscore, such as _init and _fini. It looks at the
        // built libraries themselves, so no fixture is needed.
        const std::string cmd = std::string("nm -D --defined-only ") + SAS_STANDIN_DIR + "/" +
                                name + " | awk '$2 ~ /[TDBRVW]/ {print $3}' | grep -v '^_' | sort";
        FILE* f = popen(cmd.c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::string out;
        char buf[256];
        // Pieces are appended as they come, so a symbol name longer than the buffer is still put
        // together whole.
        while (fgets(buf, sizeof buf, f))
            out += buf;
        pclose(f);
        // The entire output is compared, so one additional exported name fails the test just as a
        // missing entry point does.
        EXPECT_EQ(out, std::string(name) == "libstorelib.so" ? "ProcessLibCommand\n"
                                                             : "ProcessLibCommandIR\n");
    }
}

} // namespace
