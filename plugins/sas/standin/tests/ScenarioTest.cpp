// The scenario file reader: what each line gives, and the line and reason of every fault.
#include "Scenario.h"

#include <gtest/gtest.h>

namespace
{

using Standin::parseScenario;
using Standin::ScenarioError;

// Checks the text parser from both sides: one scenario that uses every section kind must come back
// as the expected World, and a table of faulty texts must each throw a ScenarioError with the
// right line and message. The first test hands a text to parseScenario and walks the returned
// structure, from controllers to disks and tapes. A Script is tested alone, since its values are
// used up by calling take. The fault table feeds one parameterised test, where a text that parses
// counts as a failure.
TEST(ScenarioTest, ReadsEveryKindOfObject)
{
    // A raw string, so the backslashes reach the parser untouched and the parser itself must
    // decode \", \x21 and \n.
    const Standin::World w = parseScenario(R"(
# comment
TimeScale = 50
[scenario a]
Status 0/0 = 0x8001 0
[controller 0x01000003]
SubsystemId = 0x1F01
BatteryPresent = no
VoltageLow = yes
FullChargeCapacity = 416
FirstSequence = 7
Event = 216 "fan \"failed\"\x21"
DiagnosticEvent = 229 "w"
Tty = 1024 "line\n"
TtyRepeat = yes
Status 01/22 = 57
[disk 0x01000003 4]
SequenceNumber = 9
Status 2/8 = 1 0
[tape 5 6]
Revision = "B5 "
MediumType = 0x3C
Answer 0x00 = check 2 4 1, good
Data 12 = 1 0x80 ff
Seconds 1D = 2.5
Loaded = no
)",
                                           "/d");
    EXPECT_EQ(w.timeScale, 50);
    // With no Journal key, the default file name is joined to the directory given as the second
    // argument.
    EXPECT_EQ(w.journal, "/d/storelib.journal");
    const Standin::Scenario& s = w.scenario;
    EXPECT_EQ(s.name, "a");
    ASSERT_EQ(s.controllers.size(), 2u); // the tape's controller 5 is implied
    const Standin::Controller& c = s.controllers[0];
    EXPECT_EQ(c.id, 0x01000003u);
    EXPECT_EQ(c.subsystemId, 0x1F01);
    EXPECT_FALSE(c.batteryPresent);
    // Only VoltageLow is set, which gives bit 0x02.
    EXPECT_EQ(c.healthBits, 0x02);
    EXPECT_EQ(c.fullChargeCapacity, 416);
    EXPECT_EQ(c.firstSequence, 7u);
    ASSERT_EQ(c.events.size(), 1u);
    EXPECT_EQ(c.events[0].code, 216u);
    EXPECT_EQ(c.events[0].description, "fan \"failed\"!");
    ASSERT_EQ(c.diagnosticEvents.size(), 1u);
    ASSERT_EQ(c.tty.size(), 1u);
    EXPECT_EQ(c.tty[0].text, "line\n");
    EXPECT_TRUE(c.ttyRepeat);
    // The pair written as 01/22 is stored as 1/22; a lookup with the leading zero would throw.
    EXPECT_EQ(c.status.at("1/22").values, std::vector<long>{57});
    EXPECT_EQ(s.controllers[1].id, 5u);
    ASSERT_EQ(s.disks.size(), 1u);
    EXPECT_EQ(s.disks[0].sequenceNumber, 9);
    EXPECT_EQ(s.disks[0].status.at("2/8").values, (std::vector<long>{1, 0}));
    ASSERT_EQ(s.tapes.size(), 1u);
    const Standin::Tape& t = s.tapes[0];
    // The quotes keep the trailing blank as part of the value.
    EXPECT_EQ(t.revision, "B5 ");
    EXPECT_EQ(t.mediumType, 0x3C);
    // The comma splits the value into two answers: `check 2 4 1`, whose second number 4 becomes
    // asc, and then `good`.
    ASSERT_EQ(t.answers.at(0).size(), 2u);
    EXPECT_EQ(t.answers.at(0)[0].kind, Standin::TapeAnswer::Check);
    EXPECT_EQ(t.answers.at(0)[0].asc, 4);
    EXPECT_EQ(t.answers.at(0)[1].kind, Standin::TapeAnswer::Good);
    // Data keys and bytes are hexadecimal with or without 0x: `Data 12` is stored under 0x12 and a
    // bare ff becomes 0xFF.
    EXPECT_EQ(t.data.at(0x12), (std::vector<uint8_t>{1, 0x80, 0xFF}));
    EXPECT_EQ(t.seconds.at(0x1D), 2.5);
    EXPECT_FALSE(t.loaded);
}

TEST(ScenarioTest, ScriptsRepeatTheirLastValue)
{
    Standin::Script s;
    // An empty script returns the caller's fallback, here 4.
    EXPECT_EQ(s.take(4), 4);
    s.values = {1, 2};
    EXPECT_EQ(s.take(4), 1);
    EXPECT_EQ(s.take(4), 2);
    // The last value is never used up, so the fallback does not come back once a script has had
    // values.
    EXPECT_EQ(s.take(4), 2);
}

struct Fault
{
    const char* text;
    // Counted from 1; 0 marks the faults that belong to no single line, such as a Use that names
    // no scenario.
    int line;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup. Printing through std::string gives a quoted
// text with its newlines escaped, so a failing case stays on one line.
void PrintTo(const Fault& f, std::ostream* os)
{
    *os << testing::PrintToString(std::string(f.text));
}

class ScenarioFaultTest : public ::testing::TestWithParam<Fault>
{
};

TEST_P(ScenarioFaultTest, NamesItsLineAndReason)
{
    try
    {
        parseScenario(GetParam().text, "/d");
        // Reached only when no exception was thrown; without it an accepted faulty text would pass
        // unnoticed.
        ADD_FAILURE() << "accepted";
    }
    catch (const ScenarioError& e)
    {
        EXPECT_EQ(e.line, GetParam().line);
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

// 0x10000 and 70000 are both too large for 16 bits, so they probe the range check rather than the
// number syntax. Cases are named by index, so a row inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Faults, ScenarioFaultTest,
    ::testing::Values(
        Fault{"", 0, "no [scenario NAME] in the file"},
        Fault{"[controller 1]\n", 1, "[controller] outside a [scenario NAME]"},
        Fault{"[scenario a]\n[scenario a]\n", 2, "scenario a given twice"},
        Fault{"[scenario a]\n[controller 1]\n[controller 1]\n", 3, "controller 1 given twice"},
        Fault{"[scenario a]\n[robot 1]\n", 2, "unknown section [robot 1]"},
        Fault{"[scenario a\n", 1, "a section header ends in ]"},
        Fault{"[scenario a]\nTimeScale = 2\n", 2, "unknown key TimeScale here"},
        Fault{"TimeScale = 0\n", 1, "TimeScale must be above 0"},
        Fault{"TimeScale = fast\n", 1, "bad seconds 'fast'"},
        Fault{"[scenario a]\n[controller 1]\nSubsystemId = 0x10000\n", 3, "bad number '0x10000'"},
        Fault{"[scenario a]\n[controller 1]\nBatteryPresent = maybe\n", 3,
              "expected yes or no, not 'maybe'"},
        Fault{"[scenario a]\n[controller 1]\nEvent = 216\n", 3,
              "an event is a code and a quoted description"},
        Fault{"[scenario a]\n[controller 1]\nEvent = 216 \"open\n", 3, "unterminated quoted text"},
        Fault{"[scenario a]\n[controller 1]\nEvent = 216 \"\\q\"\n", 3, "unknown escape \\q"},
        Fault{"[scenario a]\n[controller 1]\nStatus 1 = 0\n", 3,
              "expected a command pair like 1/20, not '1'"},
        Fault{"[scenario a]\n[controller 1]\nStatus 1/20 =\n", 3, "no values"},
        Fault{"[scenario a]\n[controller 1]\nTty = 5 \""
              "\"\nTty = x \"a\"\n",
              4, "bad number 'x'"},
        Fault{"[scenario a]\n[tape 1 2]\nAnswer 00 = check 2 4\n", 3, "bad answer 'check 2 4'"},
        Fault{"[scenario a]\n[tape 1 2]\nAnswer 00 = check 12 4 1\n", 3, "a sense key is 0 to F"},
        Fault{"[scenario a]\n[tape 1 2]\nAnswer 00 = library 0\n", 3, "bad number '0'"},
        Fault{"[scenario a]\n[tape 1 2]\nData 12 = 100\n", 3, "bad hexadecimal byte '100'"},
        Fault{"[scenario a]\n[tape 1 70000]\n", 2, "bad number '70000'"},
        Fault{"[scenario a]\n[disk 1 2]\nRevision = A\n", 3, "unknown key Revision here"},
        Fault{"[scenario a]\nColour\n", 2, "expected Key = value"},
        Fault{"[scenario a]\n[tape 1 2]\nVendor = two words\n", 3, "Vendor takes one value"},
        Fault{"Use = b\n[scenario a]\n", 0, "Use names no scenario: b"}),
    [](const ::testing::TestParamInfo<Fault>& i) { return "Case" + std::to_string(i.index); });

} // namespace
