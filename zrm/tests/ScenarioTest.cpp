// One small machine printed as every map and tree document, byte for byte.
#include "XmlCheck.h"
#include "ZrmTestSupport.h"

using namespace ZrmTest;
using TestSupport::isWellFormed;
using ZRMInterface::InterfaceManager;
using ZRMInterface::Map;

namespace
{

// Builds data that takes the different paths of the printing code: names with and without a text,
// characters that XML must escape, a device without a parent, a test without devices and a
// disabled test. The constants below are the exact output for it, so a change here needs the
// matching change there.
Sim::Machine scenarioMachine()
{
    Sim::Package p;
    p.baseName = "memory";
    p.name = "MEM_NAME";
    p.description = "MEM_DESC"; // no text: the token stands
    p.deviceClass = "memory";
    p.tokens["Mnemonic"] = "MEM";
    // Names are looked up here when a document is printed. CACHE_NAME, TEST_NONE and "Speed" are
    // left out on purpose of the lookup: they appear as they are.
    p.strings["en"] = {{"MEM_NAME", "System Memory"},
                       {"DIMM_NAME", "DIMM & <Module>"},
                       {"STATUS_OK", "OK"},
                       {"Size", "Capacity"},
                       {"TEST_QUICK", "Quick check"},
                       {"TEST_FULL", "Full \"pattern\" test"},
                       {"WARN_FULL", "May take 'hours'"},
                       {"MSG_ECC", "ECC errors on %1: %2"}};
    // The DIMM sets no status code and prints 0, which finds this token and then the text "OK".
    // The cache has code 3, for which there is no token, so its deviceStatus is empty.
    p.statusTokens[0] = "STATUS_OK";
    // Messages are found by event type and code together. The second entry serves the result
    // report of a passed test; having no text, it prints as MSG_PASS.
    p.messageTokens[{Sim::EVENT_WARNING, 5}] = "MSG_ECC";
    p.messageTokens[{Sim::EVENT_INFORMATION, 0}] = "MSG_PASS";

    Sim::Device dimm;
    dimm.id = 1;
    dimm.parentLocation = "System Board";
    dimm.location = "DIMM_A1";
    dimm.name = "DIMM_NAME";
    dimm.additionalInfo = "DIMM_INFO";
    dimm.deviceClass = "memory";
    // className gets no element of its own, but its place still counts: Size becomes number 1 with
    // order 0 and Speed number 3 with order 2.
    dimm.characteristics = {{"Size", "16 GB"}, {"className", "DIMM"}, {"Speed", "3200 MT/s"}};
    Sim::Device cache;
    cache.id = 2;
    // With no parent location the key is just "Cache", without a "!".
    cache.location = "Cache";
    cache.name = "CACHE_NAME";
    cache.deviceClass = "memory";
    cache.statusCode = 3;
    p.devices = {dimm, cache};

    Sim::Test quick;
    quick.id = 1;
    quick.name = "TEST_QUICK";
    quick.description = "TEST_QUICK_DESC";
    // LoadWarning becomes testAlert. Being false here, it goes without a testAlertString.
    quick.tokens = {{"Mnemonic", "QCK"}, {"TestCapabilities", "abort"}, {"LoadWarning", "false"}};
    quick.deviceIds = {1};
    Sim::Pass pass;
    // The two arguments fill %1 and %2 of MSG_ECC. The second holds angle brackets to show that
    // arguments are escaped too.
    pass.events = {{Sim::EVENT_WARNING, 5, {"DIMM_A1", "<3>"}}};
    quick.behaviour.passes = {pass};
    // No tokens and no devices: the alert, capabilities and mnemonic elements are missing from
    // TEST_2, and no test-on-device link is made.
    Sim::Test none;
    none.id = 2;
    none.name = "TEST_NONE";
    Sim::Test full;
    // Id 10 makes the key order differ from the numeric order: "memory__10" sorts before
    // "memory__2".
    full.id = 10;
    full.name = "TEST_FULL";
    // A disabled test is still listed and linked to its device; only testDisabled changes.
    full.disabled = true;
    full.tokens = {{"TestCapabilities", "abort suspend"},
                   {"LoadWarning", "true"},
                   {"LoadWarningString", "WARN_FULL"}};
    full.deviceIds = {1};
    p.tests = {quick, none, full};

    Sim::Machine machine;
    machine.packages = {p};
    return machine;
}

const std::string DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The end tag is left off here and in the test and device constants, so that a tree can put child
// elements in before closing. The elements come in two sorted groups: first those that need no
// translation, then the translated ones.
const std::string PACKAGE = "<package><_Key>memory</_Key><packageFileBaseName>memory"
                            "</packageFileBaseName><packageIndex>1</packageIndex>"
                            "<packageMnemonic>MEM</packageMnemonic>"
                            "<packageDescription>MEM_DESC</packageDescription>"
                            "<packageName>System Memory</packageName>";

const std::string TEST_1 = "<test><_Key>memory__1</_Key><packageKey>memory</packageKey>"
                           "<testAlert>false</testAlert><testCapabilities>abort"
                           "</testCapabilities><testDisabled>false</testDisabled>"
                           "<testIndexInPackage>1</testIndexInPackage><testMnemonic>QCK"
                           "</testMnemonic><testDescription>TEST_QUICK_DESC</testDescription>"
                           "<testName>Quick check</testName>";
// A missing description still prints as an empty element, unlike the missing tokens, which print
// nothing.
const std::string TEST_2 = "<test><_Key>memory__2</_Key><packageKey>memory</packageKey>"
                           "<testDisabled>false</testDisabled><testIndexInPackage>2"
                           "</testIndexInPackage><testDescription></testDescription>"
                           "<testName>TEST_NONE</testName>";
// There is no testMnemonic because this test has no Mnemonic token. The apostrophes and quotes of
// its texts are escaped.
const std::string TEST_10 = "<test><_Key>memory__10</_Key><packageKey>memory</packageKey>"
                            "<testAlert>true</testAlert><testCapabilities>abort suspend"
                            "</testCapabilities><testDisabled>true</testDisabled>"
                            "<testIndexInPackage>10</testIndexInPackage><testAlertString>May "
                            "take &apos;hours&apos;</testAlertString><testDescription>"
                            "</testDescription><testName>Full &quot;pattern&quot; test</testName>";

const std::string CACHE = "<device><_Key>Cache</_Key><deviceLocation>Cache</deviceLocation>"
                          "<deviceStatusCode>3</deviceStatusCode><deviceAdditionalInformation>"
                          "</deviceAdditionalInformation><deviceClass>memory</deviceClass>"
                          "<deviceDescription></deviceDescription><deviceName>CACHE_NAME"
                          "</deviceName><deviceStatus></deviceStatus>";
// Sorting is by character code, so the capital D of Dev_Char_V_1 comes before the underscore of
// _Key, and that before the small letters.
const std::string DIMM = "<device><Dev_Char_V_1>16 GB</Dev_Char_V_1><Dev_Char_V_3>3200 MT/s"
                         "</Dev_Char_V_3><_Key>System Board!DIMM_A1</_Key><deviceLocation>"
                         "System Board!DIMM_A1</deviceLocation><deviceStatusCode>0"
                         "</deviceStatusCode><Dev_Char_N_1 order=\"0\">Capacity</Dev_Char_N_1>"
                         "<Dev_Char_N_3 order=\"2\">Speed</Dev_Char_N_3>"
                         "<deviceAdditionalInformation>DIMM_INFO</deviceAdditionalInformation>"
                         "<deviceClass>memory</deviceClass><deviceDescription>"
                         "</deviceDescription><deviceName>DIMM &amp; &lt;Module&gt;</deviceName>"
                         "<deviceStatus>OK</deviceStatus>";

// The link's key is the test key, "__" and the device key. Nothing is nested in a link, so these
// two constants include their end tag.
const std::string TOD_1 = "<testOnDevice><_Key>memory__1__System Board!DIMM_A1</_Key>"
                          "<deviceIndexInPackage>1</deviceIndexInPackage><deviceKey>System "
                          "Board!DIMM_A1</deviceKey><testKey>memory__1</testKey></testOnDevice>";
const std::string TOD_10 = "<testOnDevice><_Key>memory__10__System Board!DIMM_A1</_Key>"
                           "<deviceIndexInPackage>1</deviceIndexInPackage><deviceKey>System "
                           "Board!DIMM_A1</deviceKey><testKey>memory__10</testKey>"
                           "</testOnDevice>";

// Clock-dependent texts replaced by a mark.
std::string withoutTimes(std::string xml)
{
    // For each name, whatever stands between its start and end tag becomes "T":
    // <elapsedSeconds>12</elapsedSeconds> turns into <elapsedSeconds>T</elapsedSeconds>. Each
    // start tag must have its end tag.
    for (const std::string name : {"testStartTime", "testCompletionTime", "elapsedSeconds"})
    {
        const std::string open = "<" + name + ">", close = "</" + name + ">";
        // The search goes on behind the start tag just handled, so every occurrence is replaced
        // once and the loop ends.
        for (std::size_t at = xml.find(open); at != std::string::npos;
             at = xml.find(open, at + open.size()))
        {
            const std::size_t begin = at + open.size();
            xml.replace(begin, xml.find(close, begin) - begin, "T");
        }
    }
    return xml;
}

// Has no SetUp, as the tests start different machines.
class Scenario : public Library
{
};

TEST_F(Scenario, EveryDocumentByteForByte)
{
    start(scenarioMachine());

    EXPECT_EQ(m_facade->getPackageMap().toXML(""),
              "<packageMap>" + PACKAGE + "</package>" + "</packageMap>");
    // Key order: "memory__1" is the beginning of "memory__10" and so comes first, and "memory__2"
    // comes last.
    EXPECT_EQ(m_facade->getTestMap().toXML(""), "<testMap>" + TEST_1 + "</test>" + TEST_10 +
                                                    "</test>" + TEST_2 + "</test></testMap>");
    EXPECT_EQ(m_facade->getDeviceMap().toXML(""),
              "<deviceMap>" + CACHE + "</device>" + DIMM + "</device></deviceMap>");
    // Here test 10 comes first. The keys differ after "memory__1", where "0" sorts before the "_"
    // that leads on to the device key.
    EXPECT_EQ(m_facade->getTestOnDeviceMap().toXML(""),
              "<testOnDeviceMap>" + TOD_10 + TOD_1 + "</testOnDeviceMap>");

    // Under the device, test 10 comes before test 1 (its key continues with a digit).
    const std::string deviceTree = InterfaceManager::getXMLDeviceTestTree("en");
    // The cache has no tests but stays in the tree as an empty device.
    EXPECT_EQ(deviceTree, DECLARATION + "<tree>" + CACHE + "</device>" + DIMM + TEST_10 +
                              "</test>" + TEST_1 + "</test></device></tree>");
    const std::string testTree = InterfaceManager::getXMLTestDeviceTree("en");
    // Test 2 is missing because a test without any device is left out of this tree.
    EXPECT_EQ(testTree, DECLARATION + "<tree>" + TEST_1 + DIMM + "</device></test>" + TEST_10 +
                            DIMM + "</device></test></tree>");
    const std::string packageTree = InterfaceManager::getXMLPackageTestDeviceTree("en");
    // The package tree does list test 2, with nothing inside it.
    EXPECT_EQ(packageTree, DECLARATION + "<tree>" + PACKAGE + TEST_1 + DIMM + "</device></test>" +
                               TEST_10 + DIMM + "</device></test>" + TEST_2 +
                               "</test></package></tree>");
    for (const std::string& tree : {deviceTree, testTree, packageTree})
        EXPECT_TRUE(isWellFormed(tree));

    // An empty map prints as an empty string, not as an empty requestMap element.
    EXPECT_EQ(m_facade->getRequestMap().toXML(""), "");
    EXPECT_EQ(m_facade->getReportMap().toXML(""), "");

    // A request queued while the controller holds it waiting, then let run to its end.
    Sim::holdRequests(true);
    ZRMInterface::Request request(
        ZRMInterface::TestOnDevice(
            m_facade->getTestOnDeviceMap().getObject("memory__1__System Board!DIMM_A1")),
        "1", "request");
    // Differs from the default "true", so the documents below show that the queued value is
    // printed.
    request.setAttribute("quickMode", "false");
    const unsigned int id = request.queue();
    // The documents below contain this id in their keys, so any other value would make them all
    // fail.
    ASSERT_EQ(id, 1u);
    // While the request is held its elapsed time is exactly 0, so this text can be compared
    // without withoutTimes.
    const std::string waiting =
        "<requestMap><request><_Key>1</_Key><diagnosticStatus>ready</diagnosticStatus>"
        "<elapsedSeconds>0</elapsedSeconds><haltOnError>true</haltOnError><isComplete>false"
        "</isComplete><logEvents>true</logEvents><passCount>0</passCount><percentComplete>0"
        "</percentComplete><quickMode>false</quickMode><reportStatus>true</reportStatus>"
        "<requestStatus>wait</requestStatus><runPasses>1</runPasses><runSeconds>-1"
        "</runSeconds><sequenceKey>1</sequenceKey><stressMode>false</stressMode>"
        "<testOnDeviceKey>memory__1__System Board!DIMM_A1</testOnDeviceKey></request>"
        "</requestMap>";
    EXPECT_EQ(m_facade->getRequestMap().toXML(""), waiting);

    Sim::holdRequests(false);
    ASSERT_TRUE(Sim::waitUntilIdle(30));
    // Compared with the waiting document only the two statuses, isComplete, passCount,
    // percentComplete and the elapsed time have changed; the settings stay as queued.
    EXPECT_EQ(withoutTimes(m_facade->getRequestMap().toXML("")),
              "<requestMap><request><_Key>1</_Key><diagnosticStatus>completed</diagnosticStatus>"
              "<elapsedSeconds>T</elapsedSeconds><haltOnError>true</haltOnError><isComplete>true"
              "</isComplete><logEvents>true</logEvents><passCount>1</passCount>"
              "<percentComplete>100</percentComplete><quickMode>false</quickMode>"
              "<reportStatus>true</reportStatus><requestStatus>completed</requestStatus>"
              "<runPasses>1</runPasses><runSeconds>-1</runSeconds><sequenceKey>1</sequenceKey>"
              "<stressMode>false</stressMode><testOnDeviceKey>memory__1__System Board!DIMM_A1"
              "</testOnDeviceKey></request></requestMap>");

    // Kept as a string because reading the map uses the reports up; the checks that follow share
    // this one reading.
    const std::string reports = m_facade->getReportMap().toXML("");
    // The event has number 1 and the result number 2. Only the result carries a testResult and the
    // start and completion times.
    EXPECT_EQ(withoutTimes(reports),
              "<reportMap><report><_Key>1__1__1</_Key><eventType>warning</eventType>"
              "<passCount>1</passCount><reportEventCode>5</reportEventCode><requestKey>1"
              "</requestKey><sequenceKey>1__1</sequenceKey><reportMessage>ECC errors on "
              "DIMM_A1: &lt;3&gt;</reportMessage></report>"
              "<report><_Key>1__1__2</_Key><eventType>information</eventType><passCount>1"
              "</passCount><reportEventCode>0</reportEventCode><requestKey>1</requestKey>"
              "<sequenceKey>1__2</sequenceKey><testCompletionTime>T</testCompletionTime>"
              "<testResult>passed</testResult><testStartTime>T</testStartTime><reportMessage>"
              "MSG_PASS</reportMessage></report></reportMap>");
    EXPECT_TRUE(isWellFormed(reports));
    EXPECT_EQ(m_facade->getReportMap().toXML(""), "");
}

TEST_F(Scenario, NoPackages)
{
    start(Sim::Machine());
    // Initialization reports a failure, yet the calls below must still return complete, if empty,
    // documents.
    EXPECT_NE(m_facade->getInitializeResult(), 0);
    for (const std::string& tree : {InterfaceManager::getXMLDeviceTestTree("en"),
                                    InterfaceManager::getXMLTestDeviceTree("en"),
                                    InterfaceManager::getXMLPackageTestDeviceTree("en")})
        EXPECT_EQ(tree, DECLARATION + "<tree></tree>");
    EXPECT_EQ(m_facade->getDeviceMap().toXML(""), "");
    // With no devices to create, progress counts as finished instead of staying at 0.
    EXPECT_EQ(m_facade->getDeviceCreationProgress(), 100);
}

TEST_F(Scenario, DanglingLinksWriteNothing)
{
    start(scenarioMachine());
    // Also makes the library build and store the links while the DIMM is still there. Without this
    // call before the device is hidden, there would be no dangling links to test.
    ASSERT_EQ(m_facade->getTestOnDeviceMap().getObjectCount(), 2u);
    // The DIMM leaves the rebuilt device map while the stored links still name it.
    controller().hideDevice(1, 1);
    // Tests 1 and 10 are linked to the DIMM alone, so with it gone neither has a device left and
    // both drop out.
    EXPECT_EQ(InterfaceManager::getXMLTestDeviceTree("en"), DECLARATION + "<tree></tree>");
    EXPECT_EQ(InterfaceManager::getXMLDeviceTestTree("en"),
              DECLARATION + "<tree>" + CACHE + "</device></tree>");
    // Here the tests stay, each without a device inside, because this tree lists a package's tests
    // whether or not they have one.
    EXPECT_EQ(InterfaceManager::getXMLPackageTestDeviceTree("en"),
              DECLARATION + "<tree>" + PACKAGE + TEST_1 + "</test>" + TEST_10 + "</test>" + TEST_2 +
                  "</test></package></tree>");
}

} // namespace
