// The simulated machine that ships in data/packages, as staged.
#include "TesselTestSupport.h"

#include "marlin/Marlin.h"

#include <dirent.h>

#include <fstream>
#include <set>
#include <sstream>

using namespace TesselTest;

namespace
{

// Both paths are macros that the build must define; they point to the staged program directory and
// the staged packages.
const std::string STAGE_BIN = TESSEL_STAGE_BIN;
const std::string STAGE_PACKAGES = TESSEL_STAGE_PACKAGES;

// Parses each staged .pkg file directly, without the controller, so the tests can inspect data
// that the controller's interface does not hand out. The packages come in directory order, which
// is not sorted, so callers must not rely on positions.
std::vector<Sim::Package> stagedPackages()
{
    std::vector<Sim::Package> out;
    DIR* dir = opendir(STAGE_PACKAGES.c_str());
    // The ASSERT macros need a function returning void, so a directory that cannot be opened is
    // recorded as a failure and the null checks below carry on to an empty result.
    EXPECT_NE(dir, nullptr);
    std::vector<std::string> names;
    while (dir != nullptr)
    {
        dirent* e = readdir(dir);
        if (e == nullptr)
            break;
        // The name is copied at once because a later readdir may overwrite the entry.
        std::string name = e->d_name;
        // A length above 4 leaves out a file called just ".pkg" and keeps the subtraction from
        // going below zero.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pkg") == 0)
            names.push_back(name);
    }
    if (dir != nullptr)
        closedir(dir);
    for (const std::string& name : names)
    {
        std::ifstream in(STAGE_PACKAGES + "/" + name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        Sim::Package p;
        EXPECT_EQ(Sim::parsePackage(text.str(), name, p), "");
        out.push_back(p);
    }
    return out;
}

// Texts written as tokens (capitals, digits and "_", with at least one "_").
bool looksLikeToken(const Sim::Text& t)
{
    // A null text is no token, and neither is a plain word such as "MEMORY", which has no
    // underscore.
    if (!t || t->find('_') == std::string::npos)
        return false;
    for (char c : *t)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The highest %n of a message text.
int highestParameter(const std::string& text)
{
    int n = 0;
    // Writing i + 1 < size() instead of i < size() - 1 matters for an empty text, where the
    // subtraction would wrap around. One digit is read after the percent sign: "Error on %1" gives
    // 1, and a text without parameters gives 0.
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9')
            n = std::max(n, text[i + 1] - '0');
    return n;
}

TEST(ShippedPackages, LoadWithoutMessages)
{
    Sim::reset();
    DiagnosticController* c = DiagnosticController::getInstance();
    testing::internal::CaptureStderr();
    EXPECT_EQ(c->initialize((STAGE_BIN + "/tessel.cfg").c_str()), 0);
    // Any warning about the shipped configuration or a package fails here, even if the start
    // itself succeeds.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    int count = 0;
    c->getNumberOfDiagPackages(count);
    EXPECT_EQ(count, 7);
    EXPECT_DOUBLE_EQ(VornDiags::System::SysUtil::getTimeScale(), 1.0);
    delete c;

    std::set<std::string> classes;
    std::set<std::string> baseNames;
    for (const Sim::Package& p : stagedPackages())
    {
        classes.insert(p.deviceClass);
        // The second member of the insert result is false when the BaseName was already seen. The
        // controller refuses such a package, so the names must be unique.
        EXPECT_TRUE(baseNames.insert(p.baseName).second) << p.baseName;
    }
    EXPECT_EQ(classes,
              (std::set<std::string>{"memory", "cpu", "network", "cddvd", "disk", "raid", "tape"}));
}

TEST(ShippedPackages, EveryTokenHasAnEnglishAndAGermanText)
{
    for (const Sim::Package& p : stagedPackages())
    {
        // Collects the tokens this package must translate; the loops below add to it and the last
        // loop looks each one up in both languages.
        std::set<std::string> tokens{*p.name, *p.description};
        for (const Sim::Device& d : p.devices)
        {
            // These four must be present, but only the class is required to be a token; locations
            // and device names may be plain text.
            EXPECT_TRUE(d.parentLocation && d.location && d.name && d.deviceClass) << d.id;
            tokens.insert(*d.deviceClass);
            // These fields may hold either a token or plain text, so only values that look like
            // tokens need a translation.
            for (const Sim::Text* t : {&d.description, &d.additionalInfo})
                if (looksLikeToken(*t))
                    tokens.insert(**t);
            for (const auto& c : d.characteristics)
                tokens.insert(c.first);
        }
        // For each pair of event type and code, the largest number of parameters that a pass or
        // event supplies with it.
        std::map<std::pair<int, unsigned int>, size_t> parametersUsed;
        for (const Sim::Test& t : p.tests)
        {
            tokens.insert(*t.name);
            tokens.insert(*t.description);
            if (t.tokens.count("LoadWarningString"))
                tokens.insert(t.tokens.at("LoadWarningString"));
            // Passes for single devices count as well, so a message used only in a "run ... on
            // ..." section is not overlooked.
            std::vector<const Sim::Behaviour*> behaviours{&t.behaviour};
            for (const auto& b : t.deviceBehaviours)
                behaviours.push_back(&b.second);
            for (const Sim::Behaviour* b : behaviours)
                for (const Sim::Pass& pass : b->passes)
                {
                    // Indexing creates the entry with 0, so a pair used without parameters still
                    // needs a message.
                    auto& n = parametersUsed[{pass.eventType, pass.code}];
                    n = std::max(n, pass.parameters.size());
                    for (const Sim::Event& e : pass.events)
                    {
                        auto& m = parametersUsed[{e.type, e.code}];
                        m = std::max(m, e.parameters.size());
                    }
                }
        }
        for (const auto& s : p.statusTokens)
            tokens.insert(s.second);
        for (const auto& used : parametersUsed)
        {
            auto m = p.messageTokens.find(used.first);
            // The iterator is used right below, so the test must stop here if the message is not
            // found.
            ASSERT_NE(m, p.messageTokens.end()) << p.fileName << ": no message for "
                                                << used.first.first << " " << used.first.second;
            for (const char* language : {"en", "de"})
            {
                auto text = p.strings.at(language).find(m->second);
                ASSERT_NE(text, p.strings.at(language).end()) << m->second;
                // A text may not refer to more parameters than are ever supplied: with at most two
                // given, %2 is allowed and %3 fails.
                EXPECT_LE(highestParameter(text->second), static_cast<int>(used.second))
                    << p.fileName << " " << language << " " << m->second;
            }
        }
        // Messages that no pass or event uses are added too, so they also need both translations.
        for (const auto& m : p.messageTokens)
            tokens.insert(m.second);
        for (const char* language : {"en", "de"})
            for (const std::string& token : tokens)
                EXPECT_TRUE(p.strings.at(language).count(token))
                    << p.fileName << ": " << token << " has no text in " << language;
    }
}

TEST(ShippedPackages, OfferEveryKindOfTestAndVerdict)
{
    int abortable = 0, notAbortable = 0, suspendable = 0, loadWarnings = 0;
    std::set<int> results;
    for (const Sim::Package& p : stagedPackages())
        for (const Sim::Test& t : p.tests)
        {
            const std::string caps =
                t.tokens.count("TestCapabilities") ? t.tokens.at("TestCapabilities") : "";
            // The conditional chooses which counter to increment. A test with "abort,suspend"
            // counts as abortable here and as suspendable on the next line.
            ++(caps.find("abort") != std::string::npos ? abortable : notAbortable);
            suspendable += caps.find("suspend") != std::string::npos;
            if (t.tokens.count("LoadWarning") && t.tokens.at("LoadWarning") == "true")
            {
                ++loadWarnings;
                EXPECT_TRUE(t.tokens.count("LoadWarningString"));
            }
            EXPECT_LT(t.behaviour.quickPassSeconds, t.behaviour.passSeconds) << *t.name;
            for (const auto* b : {&t.behaviour})
                for (const Sim::Pass& pass : b->passes)
                    results.insert(pass.result);
            for (const auto& b : t.deviceBehaviours)
                for (const Sim::Pass& pass : b.second.passes)
                    results.insert(pass.result);
        }
    EXPECT_GT(abortable, 0);
    EXPECT_GT(notAbortable, 0);
    EXPECT_GT(suspendable, 0);
    EXPECT_EQ(loadWarnings, 1);
    // Equality works both ways: each of the three verdicts must occur, and no other may.
    EXPECT_EQ(results,
              (std::set<int>{Sim::RESULT_PASSED, Sim::RESULT_WARNING, Sim::RESULT_FAILED}));
}

TEST(ShippedPackages, TwoPassesOfEveryMemoryTestTakeAboutTenSimulatedSeconds)
{
    for (const Sim::Package& p : stagedPackages())
    {
        if (p.deviceClass != "memory")
            continue;
        for (const Sim::Device& d : p.devices)
        {
            // Adds up the worst case for one device: enumeration once, then two passes of each
            // test that lists it. For example, 0.5 seconds of enumeration and tests of 3 and 1.5
            // seconds give 0.5 + 6 + 3 = 9.5, within the limit of 10.
            double seconds = p.enumerationSeconds;
            for (const Sim::Test& t : p.tests)
                for (int id : t.deviceIds)
                    if (id == d.id)
                    {
                        // A behaviour given for this device takes the place of the general one, so
                        // its pass time must be used where it exists.
                        auto b = t.deviceBehaviours.find(id);
                        seconds +=
                            2 *
                            (b != t.deviceBehaviours.end() ? b->second : t.behaviour).passSeconds;
                    }
            // The requests of one device run one after the other.
            EXPECT_LE(seconds, 10.0) << *d.location;
        }
    }
}

// Runs every test on every device, as the command-line program's "--run" does for a class.
TEST(ShippedPackages, RunOnTheSimulatedMachine)
{
    Sim::reset();
    DiagnosticController* c = DiagnosticController::getInstance();
    ASSERT_EQ(c->initialize((STAGE_BIN + "/tessel.cfg").c_str()), 0);
    // Set after initialize, because initialize applies the TimeScale of the configuration file.
    Sim::setTimeScale(200);
    VornDiags::Tessel::CallBackObject handle;
    int registration = 0;
    // Registered before anything is queued, so that results of the first tests are not missed.
    c->registerForDiagResults(&handle, registration);
    ASSERT_EQ(c->enumerateAllPackages(), 0);
    int count = 0;
    c->getNumberOfDiagPackages(count);
    int queued = 0;
    for (int k = 1; k <= count; ++k)
    {
        // The id lists come back through a pointer and belong to the caller, hence the deletes at
        // the end of each loop.
        std::vector<int>* tests = nullptr;
        c->getTestIdList(k, tests);
        ASSERT_NE(tests, nullptr);
        for (int t : *tests)
        {
            std::vector<int>* devices = nullptr;
            c->getValidDeviceIdList(k, t, devices);
            ASSERT_NE(devices, nullptr);
            EXPECT_FALSE(devices->empty()) << k << " " << t;
            for (int d : *devices)
            {
                VornDiags::Diag::DiagnosticSettings s;
                s.setRequestedPassCount(2);
                // Reset for each request so that a nonzero id afterwards means this request was
                // accepted; only those are counted.
                unsigned int id = 0;
                EXPECT_EQ(c->queueTest(k, d, {t}, &s, false, id), 0);
                queued += id != 0;
            }
            delete devices;
        }
        delete tests;
    }
    // The results are complete only when nothing is running any more, so a timeout ends the test
    // before they are counted.
    ASSERT_TRUE(Sim::waitUntilIdle(120));
    std::map<int, int> verdicts;
    auto results = takeResults(c, registration);
    for (const auto& r : results)
        ++verdicts[r->getTestResult()];
    // Each request asks for two passes and each pass delivers one result, so 10 accepted requests
    // must give 20 results.
    EXPECT_EQ(results.size(), static_cast<size_t>(2 * queued));
    // Looking up a verdict that never occurred gives 0, so a missing kind fails these comparisons.
    EXPECT_GT(verdicts[Sim::RESULT_PASSED], verdicts[Sim::RESULT_WARNING]);
    EXPECT_GT(verdicts[Sim::RESULT_WARNING], 0);
    EXPECT_GT(verdicts[Sim::RESULT_FAILED], 0);
    delete c;
    Sim::reset();
}

} // namespace
