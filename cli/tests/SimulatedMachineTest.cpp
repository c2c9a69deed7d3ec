// The parser and the style sheets over tree documents that the object-model library
// builds from the simulated machine in the staged tree.
#include "BriskCliConfig.h"
#include "CliJobInfo.h"
#include "CliXmlLibrary.h"
#include "CliXslEngine.h"
#include "DeviceTestParser.h"
#include "Documents.h"
#include "StageCopy.h"
#include "TempDir.h"

#include "zrm/interface.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

using namespace VornDiags::BriskCli;

namespace
{

class SimulatedMachineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_config = new BriskCliConfig("zorbix.cfg");
        m_config->load();
        m_facade = ZRMInterface::InterfaceManager::getInstance("en");
        // A failure here skips the test body, but GoogleTest still calls TearDown, so both objects
        // are deleted.
        ASSERT_EQ(0, m_facade->getInitializeResult());
    }
    void TearDown() override
    {
        delete m_facade;
        delete m_config;
    }

    // As zorbix does it: one class enumerated by a fresh library.
    std::string tree(const std::string& deviceClass)
    {
        // The instance that SetUp or an earlier call obtained goes first, and m_facade then holds
        // the new one, so TearDown deletes the last instance and none is deleted twice.
        delete m_facade;
        m_facade = ZRMInterface::InterfaceManager::getInstance("en");
        // The static call below takes only the language, so the class has to be enumerated before
        // it.
        m_facade->enumerateByPackageClass({deviceClass});
        return ZRMInterface::InterfaceManager::getXMLDeviceTestTree("en");
    }

    std::string render(const std::string& type, const std::map<std::string, std::string>& p,
                       const std::string& xml)
    {
        CliXslEngine engine(*m_config);
        std::ostringstream out;
        engine.process(type, p, xml, out);
        return out.str();
    }

    WorkingDirectory m_cwd{stageCopyBin()};
    BriskCliConfig* m_config = nullptr;
    ZRMInterface::InterfaceManager* m_facade = nullptr;
};

// ASSERT_FALSE returns from this helper alone; the calling test goes on with its next answer. The
// last character is checked separately because getline yields the same last line with or without a
// line end.
void expectCleanLines(const std::string& text, const std::string& what)
{
    ASSERT_FALSE(text.empty()) << what;
    EXPECT_EQ('\n', text.back()) << what;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);)
    {
        ++number;
        EXPECT_TRUE(line.empty() || line.back() != ' ')
            << what << " line " << number << ": '" << line << "'";
    }
}

} // namespace

TEST_F(SimulatedMachineTest, ParserReadsEveryClass)
{
    for (const std::string& deviceClass : m_config->getDeviceClasses())
    {
        const std::string xml = tree(deviceClass);
        DeviceTestMap map;
        // The constructor fills the map: it is read right after, with no other call on the parser.
        DeviceTestParser parser(xml, &map);
        ASSERT_FALSE(map.empty()) << deviceClass << "\n" << xml;
        for (const auto& device : map)
        {
            EXPECT_FALSE(device.second.empty()) << deviceClass << ": " << device.first;
            // Every device and test key that was filed stands in the document.
            EXPECT_NE(std::string::npos, xml.find("<_Key>" + device.first + "</_Key>"))
                << device.first;
            for (const std::string& test : device.second)
                EXPECT_NE(std::string::npos, xml.find("<_Key>" + test + "</_Key>")) << test;
        }
    }
}

TEST_F(SimulatedMachineTest, MemoryModulesAndTheirTests)
{
    DeviceTestMap map;
    DeviceTestParser parser(tree("memory"), &map);
    const std::vector<std::string> tests = {"memdiag__1", "memdiag__2", "memdiag__3"};
    const DeviceTestMap expected = {{"System Board!DIMM_A1", tests},
                                    {"System Board!DIMM_A2", tests},
                                    {"System Board!DIMM_B1", tests},
                                    {"System Board!DIMM_B2", tests}};
    // Comparing whole maps also fails on an additional device or on test keys in another order.
    EXPECT_EQ(expected, map);
}

TEST_F(SimulatedMachineTest, EverySheetOverEveryClass)
{
    for (const std::string& deviceClass : m_config->getDeviceClasses())
    {
        const std::string xml = tree(deviceClass);
        for (const char* key : {"DEVICE_XSL", "DEVICEDETAILS_XSL", "TEST_XSL", "DEVICETEST_XSL"})
        {
            // One document per key serves both text formats and the XML sheet; only the type and
            // the parameters change between the renderings.
            const std::string document = withDirectives(*m_config, key, xml);
            const std::string what = deviceClass + " " + key;
            for (int format : {CliJobInfo::LST_FORMAT, CliJobInfo::TBL_FORMAT})
            {
                // Parameter values are expressions: the format is a bare number, while a text such
                // as the class needs quotes, which xpathString adds.
                const std::map<std::string, std::string> p = {
                    {"outfmt", std::to_string(format)},
                    {"deviceclass", CliXslEngine::xpathString(deviceClass)}};
                expectCleanLines(render(key, p, document), what + " " + std::to_string(format));
            }
            const std::string out = render(std::string(key) + "_XMLFMT",
                                           {{"outfmt", "12"}, {"deviceclass", "'x'"}}, document);
            xmlDocPtr parsed = CliXmlLibrary::parse(out);
            // EXPECT goes on after a failed parse, and xmlFreeDoc accepts the null pointer it then
            // gets.
            EXPECT_NE(nullptr, parsed) << what << "\n" << out;
            xmlFreeDoc(parsed);
        }
    }
}
