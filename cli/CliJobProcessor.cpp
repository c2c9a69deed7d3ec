/*
 * Carries out one parsed job by building an XML document and rendering it through a style sheet.
 * Show jobs enumerate a device class, write a reduced tree and add display directives. A run job
 * matches the selected device and test pairs, queues a request for each, waits until a progress
 * thread hands over the report, then consolidates it, renders it and records a verdict. abort may
 * come from another thread: the queue mutex and the atomic flags order it against queuing. The
 * report text has no lock and must be stored before completion is signalled.
 */
#include "CliJobProcessor.h"

#include "BriskCliConfig.h"
#include "BriskCliConstants.h"
#include "BriskCliMain.h"
#include "CliException.h"
#include "CliJobInfo.h"
#include "CliLog.h"
#include "CliLogging.h"
#include "CliXslEngine.h"
#include "DeviceTestParser.h"
#include "DocumentKeyIndex.h"
#include "HelpXmlHelper.h"
#include "ProgressThread.h"
#include "ReportConsolidator.h"
#include "Utility.h"
#include "XmlUtility.h"

#include "marlin/Marlin.h"
#include "zrm/interface.h"

#include <common/XmlText.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace VornDiags
{
namespace BriskCli
{

namespace
{

const int DOT_SECONDS = 3;
// The wait for the report is cut into steps of this length, so completion is noticed within about
// a tenth of a second and not only at the next dot.
const int DOT_STEP_MS = 100;
const char* const LANGUAGE = "en";

ZRMInterface::InterfaceManager* facade()
{
    return ZRMInterface::InterfaceManager::getInstance(LANGUAGE);
}

bool contains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The list 1, 3 becomes "1,3"; an empty list gives an empty text.
std::string joinNumbers(const std::vector<int>& numbers)
{
    std::string out;
    for (const int n : numbers)
        out += (out.empty() ? "" : ",") + std::to_string(n);
    return out;
}

const BriskCliConfig& programConfig()
{
    // Called for its effect: the constructor of the main object loads the configuration that the
    // next line dereferences.
    BriskCliMain::getInstance();
    return *BriskCliMain::getConfig();
}

// The indexes of the job that the run did not find, in the job's order.
std::vector<int> missing(const std::vector<int>& given, const std::vector<int>& found)
{
    std::vector<int> out;
    for (const int n : given)
    {
        if (!contains(found, n))
            out.push_back(n);
    }
    return out;
}

// What the style sheets of one show key read of each device and test element: the elements
// named by its display directives (the sheets read an attribute of the name only where
// no element has it, which an object's XML never writes), the characteristics of a
// device when a directive shows them, and the key of a test in the show of tests, which
// groups tests by it.
class ShownFields
{
public:
    ShownFields(const BriskCliConfig& config, const std::string& xslKey)
        : m_testKeys(xslKey == "TEST_XSL")
    {
        std::vector<std::string> names;
        // XML_NODES under the sheet's key is a comma-separated list, the same one from which
        // addDisplayDirectives makes its directives, so the fields written and the fields shown
        // stay in step.
        Utility::tokenize(config.getValue("XML_NODES", xslKey), names, Utility::CHECK_NONE, ",");
        for (const std::string& name : names)
        {
            // This one name stands for the whole family of characteristic elements. Other names
            // with a leading "@" ask for attributes and add no element to the filter.
            if (name == "@characteristics")
                m_characteristics = true;
            else if (name.compare(0, 1, "@") != 0)
                m_names.insert(name);
        }
        // The filters capture this object, which is why it cannot be copied: a copy's filters
        // would still read the original. The object must outlive their use.
        m_device = [this](const std::string& name) { return shown(name); };
        m_test = [this](const std::string& name)
        { return shown(name) || (m_testKeys && name == m_keyName); };
    }
    ShownFields(const ShownFields&) = delete;
    ShownFields& operator=(const ShownFields&) = delete;

    const ZRMInterface::LocalizeBase::NameFilter& device() const { return m_device; }
    const ZRMInterface::LocalizeBase::NameFilter& test() const { return m_test; }

private:
    bool shown(const std::string& name) const
    {
        // The comparison covers the first 11 characters, the length of both prefixes, so any
        // characteristic number after them matches.
        return m_names.count(name) != 0 ||
               (m_characteristics && (name.compare(0, 11, "Dev_Char_N_") == 0 ||
                                      name.compare(0, 11, "Dev_Char_V_") == 0));
    }

    // The element name under which a test's key is written; enumerateTests uses the same form for
    // its shortened elements.
    const std::string m_keyName = "_" + ZRMInterface::Base::_KEY;
    const bool m_testKeys;
    std::unordered_set<std::string> m_names;
    bool m_characteristics = false;
    ZRMInterface::LocalizeBase::NameFilter m_device;
    ZRMInterface::LocalizeBase::NameFilter m_test;
};

// The attributes of a link that name its device and its test.
const std::string s_deviceKey("deviceKey");
const std::string s_testKey("testKey");

// The maps of the device-to-test tree of a class, enumerated first, fetched in the order
// in which the tree fetches them.
struct TreeMaps
{
    ZRMInterface::Map tests;
    ZRMInterface::Map devices;
    ZRMInterface::Map links;
};

TreeMaps treeMaps(const std::string& deviceClass)
{
    logInfo("Enumerating device class - " + deviceClass);
    ZRMInterface::InterfaceManager* library = facade();
    // Has to come before the maps are fetched, as they are to hold the objects of this class.
    library->enumerateByPackageClass({deviceClass});
    // The elements of a braced list are fetched in their order.
    return TreeMaps{library->getTestMap(), library->getDeviceMap(), library->getTestOnDeviceMap()};
}

// The device-to-test tree of the maps in the library's order (every device of the map, each
// with the tests that its links name, in the order of the links; no element for an object
// missing from its map), each element with only the fields shown.
std::string fieldTree(const ZRMInterface::Map& tests, const ZRMInterface::Map& devices,
                      const ZRMInterface::Map& links, const ShownFields& fields)
{
    // The keys are read in place: the maps outlive this function's tables.
    std::unordered_map<std::string_view, std::vector<const std::string*>> testsOf;
    const auto linkCount = static_cast<std::int32_t>(links.getObjectCount());
    testsOf.reserve(devices.getObjectCount());
    for (std::int32_t i = 0; i < linkCount; ++i)
    {
        const ZRMInterface::LocalizeBase& link = links.getObject(i);
        // Stores the address of the link's own attribute, not a copy, so the links map must not
        // change while the table is in use. Tests stay in link order.
        testsOf[link.getAttribute(s_deviceKey)].push_back(&link.getAttribute(s_testKey));
    }
    // Each test written once, however many devices can run it; a key that names no test
    // writes nothing, as its empty object does.
    std::unordered_map<std::string_view, std::string> testXml;
    testXml.reserve(tests.getObjectCount());
    std::string tree = BriskCliConstants::XML_HEADER_UTF8 + "<tree>";
    std::string inner;
    const auto deviceCount = static_cast<std::int32_t>(devices.getObjectCount());
    for (std::int32_t d = 0; d < deviceCount; ++d)
    {
        const ZRMInterface::LocalizeBase& device = devices.getObject(d);
        // Emptied for each device; otherwise a device without links would show the tests of the
        // one before it.
        inner.clear();
        const auto found = testsOf.find(device.getKeyValue());
        if (found != testsOf.end())
        {
            for (const std::string* key : found->second)
            {
                // Inserts an empty text only for a key not met before; the flag in second tells
                // whether the XML still has to be made.
                auto text = testXml.try_emplace(*key);
                if (text.second)
                    tests.getObject(*key).appendXML(text.first->second, fields.test(), "");
                inner += text.first->second;
            }
        }
        device.appendXML(tree, fields.device(), inner);
    }
    tree += "</tree>";
    return tree;
}

} // namespace

// The processor of the program itself: it uses the program's configuration and standard streams,
// and m_ownProgram makes recordVerdict pass the verdict on to the main object.
CliJobProcessor::CliJobProcessor()
    : m_progressComplete(false), m_abortRequested(false), m_reportEmpty(false),
      m_requestsQueued(false), m_config(programConfig()), m_out(std::cout), m_err(std::cerr),
      m_helpDirectory(BriskCliConstants::HELP_BASE_DIR), m_ownProgram(true), m_verdictSet(false),
      m_verdict(0)
{
}

// For a caller with its own configuration, streams and help directory. The configuration and
// streams are kept by reference and must outlive the processor; the verdict stays here and is read
// through getVerdict.
CliJobProcessor::CliJobProcessor(const BriskCliConfig& config, std::ostream& out, std::ostream& err,
                                 const std::string& helpDirectory)
    : m_progressComplete(false), m_abortRequested(false), m_reportEmpty(false),
      m_requestsQueued(false), m_config(config), m_out(out), m_err(err),
      m_helpDirectory(helpDirectory), m_ownProgram(false), m_verdictSet(false), m_verdict(0)
{
}

CliJobProcessor::~CliJobProcessor() = default;

// Chooses the operation by the kind of job. Show and run jobs need the library, so they are
// refused while isQlnRunning reports true: they leave the switch by break and reach the message
// below it. The command list and the help are served regardless, and an unknown kind prints
// nothing and returns success.
int CliJobProcessor::process(const CliJobInfo& job)
{
    switch (job.m_option)
    {
    case CliJobInfo::SHOW_OPTION:
        logInfo("Processing SHOW_OPTION");
        if (!Utility::isQlnRunning())
            return showDevicesTests(job);
        break;
    case CliJobInfo::RUN_OPTION:
        logInfo("Processing RUN_OPTION");
        if (!Utility::isQlnRunning())
            return runTests(job);
        break;
    case CliJobInfo::SHOW_ALL:
        logInfo("Processing SHOW_ALL");
        return showAll(job);
    case CliJobInfo::DEVICE_TEST_HELP:
        logInfo("Processing DEVICE_TEST_HELP");
        return deviceTestHelp(job);
    default:
        return BriskCliConstants::EXIT_STATUS_APP_OK;
    }
    m_out << BriskCliConstants::QLN_RUNNING << "\n" << std::flush;
    logError("QLN is running");
    return BriskCliConstants::EXIT_STATUS_APP_ERROR;
}

// Gives the library's own complete tree, which runTests parses for device and test keys; the show
// jobs use the reduced trees below instead.
std::string CliJobProcessor::enumerate(const std::string& deviceClass)
{
    logInfo("Enumerating device class - " + deviceClass);
    facade()->enumerateByPackageClass({deviceClass});
    std::string tree = ZRMInterface::InterfaceManager::getXMLDeviceTestTree(LANGUAGE);
    // The test spares joining a possibly large document into a log text that would not be written.
    if (infoLogged())
        logInfo("Enumerated XML - " + tree);
    return tree;
}

std::string CliJobProcessor::enumerateDeviceTests(const std::string& deviceClass,
                                                  const std::string& xslKey)
{
    const TreeMaps maps = treeMaps(deviceClass);
    // The temporary ShownFields lives until this full expression ends, so its filters stay valid
    // throughout fieldTree.
    std::string tree =
        fieldTree(maps.tests, maps.devices, maps.links, ShownFields(m_config, xslKey));
    if (infoLogged())
        logInfo("Enumerated XML - " + tree);
    return tree;
}

// Fetches only the device map, since a show of devices needs neither links nor tests. Every object
// of the map gets an element with an empty inner part, whether or not tests exist for it.
std::string CliJobProcessor::enumerateDevices(const std::string& deviceClass,
                                              const std::string& xslKey)
{
    logInfo("Enumerating device class - " + deviceClass);
    facade()->enumerateByPackageClass({deviceClass});
    // The device-to-test tree without its tests: what a show of devices reads of it.
    const ZRMInterface::Map devices = facade()->getDeviceMap();
    const ShownFields fields(m_config, xslKey);
    std::string tree = BriskCliConstants::XML_HEADER_UTF8 + "<tree>";
    const auto count = static_cast<std::int32_t>(devices.getObjectCount());
    for (std::int32_t i = 0; i < count; ++i)
        devices.getObject(i).appendXML(tree, fields.device(), "");
    tree += "</tree>";
    if (infoLogged())
        logInfo("Enumerated XML - " + tree);
    return tree;
}

// Writes the tree for a show of tests with each test in full only where its key first appears at a
// given position among a device's tests. Later occurrences become short elements holding the key,
// and those behind a device's last first occurrence are dropped. Example: device A has T1, T2 and
// device B has T1, T3, T2. A is written in full; B gets a short T1, then T3 and T2 in full, since
// T2 is new at position 3. A further device with T1, T2 adds nothing and is left out.
std::string CliJobProcessor::enumerateTests(const std::string& deviceClass)
{
    const TreeMaps maps = treeMaps(deviceClass);
    const ZRMInterface::Map& tests = maps.tests;
    const ZRMInterface::Map& devices = maps.devices;
    const ZRMInterface::Map& links = maps.links;
    const DocumentKeyIndex keys(tests);
    const ShownFields fields(m_config, "TEST_XSL");

    // Keys are read in place: the maps outlive this function's tables.
    const auto testCount = static_cast<std::int32_t>(tests.getObjectCount());
    std::unordered_map<std::string_view, std::int32_t> testIndex;
    testIndex.reserve(static_cast<std::size_t>(testCount));
    for (std::int32_t i = 0; i < testCount; ++i)
        testIndex.emplace(tests.getObject(i).getKeyValue(), i);
    // The group of each test at a position: 0 for a test without a key, else one number
    // per key as it reads back from the document (keys that read back alike share it).
    std::vector<std::int32_t> groupOf(static_cast<std::size_t>(testCount), -1);
    {
        // The views point into texts held by keys, which lives until the function returns. The
        // table itself is needed only to hand out numbers.
        std::unordered_map<std::string_view, std::int32_t> groups;
        for (std::int32_t i = 0; i < testCount; ++i)
        {
            const std::string* readBack = keys.keyAsRead(i);
            if (readBack == nullptr)
                continue;
            // The new number is computed before the insertion, so the first key gets 1, the next
            // new one 2, and 0 stays free for tests without a key. A test whose key has no
            // read-back form was skipped above and keeps -1.
            groupOf[static_cast<std::size_t>(i)] =
                tests.getObject(i).getKeyValue().empty()
                    ? 0
                    : groups.emplace(*readBack, static_cast<std::int32_t>(groups.size()) + 1)
                          .first->second;
        }
    }
    std::unordered_map<std::string_view, std::vector<const ZRMInterface::LocalizeBase*>> linksOf;
    linksOf.reserve(devices.getObjectCount());
    const auto linkCount = static_cast<std::int32_t>(links.getObjectCount());
    for (std::int32_t i = 0; i < linkCount; ++i)
    {
        const ZRMInterface::LocalizeBase& link = links.getObject(i);
        linksOf[link.getAttribute(s_deviceKey)].push_back(&link);
    }

    std::unordered_map<std::int32_t, std::string> testXml;
    // The groups met at each position (1 onwards).
    std::vector<std::unordered_set<std::int32_t>> seen(1);
    std::string tree = BriskCliConstants::XML_HEADER_UTF8 + "<tree>";
    const auto deviceCount = static_cast<std::int32_t>(devices.getObjectCount());
    for (std::int32_t d = 0; d < deviceCount; ++d)
    {
        const ZRMInterface::LocalizeBase& device = devices.getObject(d);
        const auto found = linksOf.find(device.getKeyValue());
        // A device without links cannot bring a first occurrence of a test, so it needs no element
        // here, unlike in fieldTree.
        if (device.isEmpty() || found == linksOf.end())
            continue;
        struct Placed
        {
            const ZRMInterface::LocalizeBase* test;
            const std::string* xml; // null: a later one of its key at its position
        };
        std::vector<Placed> placed;
        // The position, counted from 1, of the last test that is new at its place; 0 means that
        // this device adds none.
        std::size_t lastFirst = 0;
        for (const ZRMInterface::LocalizeBase* link : found->second)
        {
            const auto known = testIndex.find(link->getAttribute(s_testKey));
            if (known == testIndex.end())
                continue; // no element in the tree
            const std::int32_t index = known->second;
            const ZRMInterface::LocalizeBase& test = tests.getObject(index);
            if (test.isEmpty())
                continue;
            const std::int32_t group = groupOf[static_cast<std::size_t>(index)];
            // A group of -1 means that keyAsRead gave null for this test. The reduced tree begun
            // so far is abandoned, and the complete one from fieldTree is returned in its place.
            if (group < 0)
            {
                // Keys that cannot be grouped as the sheet groups them: every test.
                std::string tree = fieldTree(tests, devices, links, fields);
                if (infoLogged())
                    logInfo("Enumerated XML - " + tree);
                return tree;
            }
            // Positions grow by one test at a time, so adding a single set is enough to make the
            // index below valid.
            if (seen.size() <= placed.size() + 1)
                seen.emplace_back();
            // insert reports whether the group is new at this position. The same test at another
            // position counts as new again, because the sets are kept per position.
            const bool first = seen[placed.size() + 1].insert(group).second;
            const std::string* xml = nullptr;
            if (first)
            {
                auto text = testXml.try_emplace(index);
                if (text.second)
                    test.appendXML(text.first->second, fields.test(), "");
                // The address stays good while more tests are added: an unordered_map may rehash,
                // but it does not move its elements.
                xml = &text.first->second;
                lastFirst = placed.size() + 1;
            }
            placed.push_back(Placed{&test, xml});
        }
        if (lastFirst == 0)
            continue;
        tree += "<" + device.getTag() + ">";
        // Stops at the last full element: anything after it would repeat tests already written at
        // the same positions.
        for (std::size_t p = 0; p < lastFirst; ++p)
        {
            const ZRMInterface::LocalizeBase& test = *placed[p].test;
            if (placed[p].xml != nullptr)
            {
                tree += *placed[p].xml;
                continue;
            }
            const std::string& tag = test.getTag();
            // The short form keeps the place of a repeated test, so that the tests after it keep
            // their position within the device.
            tree += "<" + tag + ">";
            if (!test.getKeyValue().empty())
            {
                tree += "<_" + ZRMInterface::Base::_KEY + ">";
                // The key is text from the library and may hold characters that are special in
                // XML, so it goes through the escaping function.
                Common::appendXmlText(tree, test.getKeyValue());
                tree += "</_" + ZRMInterface::Base::_KEY + ">";
            }
            tree += "</" + tag + ">";
        }
        tree += "</" + device.getTag() + ">";
    }
    tree += "</tree>";
    if (infoLogged())
        logInfo("Enumerated XML - " + tree);
    return tree;
}

// The format is passed as a bare number, for example 10 for the list format, while the class is
// text and is turned into an XPath string first.
std::map<std::string, std::string> CliJobProcessor::styleParameters(const CliJobInfo& job) const
{
    return {
        {BriskCliConstants::XSL_PARAM_OUTFMT, std::to_string(job.m_format)},
        {BriskCliConstants::XSL_PARAM_DEVICECLASS, CliXslEngine::xpathString(job.m_deviceClass)}};
}

// Runs one style sheet over the document and writes to the processor's output. It turns a
// CliException into false, so callers only have to map the result to an exit status.
bool CliJobProcessor::render(const std::string& processType,
                             const std::map<std::string, std::string>& params,
                             const std::string& xml)
{
    try
    {
        // The engine writes the answer once, and only when the whole of it was made.
        CliXslEngine engine(m_config);
        engine.process(processType, params, xml, m_out);
    }
    catch (const CliException&)
    {
        // The engine has logged why; nothing of the answer is written.
        return false;
    }
    m_out << std::flush;
    return true;
}

int CliJobProcessor::showDevicesTests(const CliJobInfo& job)
{
    std::map<std::string, std::string> params = styleParameters(job);
    // The parameter is set only for actual numbers. With "all", or without the option, it is
    // absent and names no filter. Indexes 1 and 3 are passed as the string "1,3".
    if (job.m_deviceIndexGiven && !job.m_allDevices)
        params[BriskCliConstants::XSL_PARAM_DEVICEINDEX] =
            CliXslEngine::xpathString(joinNumbers(job.m_deviceIndexes));
    if (job.m_testIndexGiven && !job.m_allTests)
        params[BriskCliConstants::XSL_PARAM_TESTINDEX] =
            CliXslEngine::xpathString(joinNumbers(job.m_testIndexes));

    std::string key;
    switch (job.m_showOption)
    {
    case CliJobInfo::SHOW_OPTION_DEVICE:
        // The key names both the configuration section with the fields and the style sheet, so the
        // details option changes what is fetched as well as how it is shown.
        key = job.m_showDetails ? "DEVICEDETAILS_XSL" : "DEVICE_XSL";
        break;
    case CliJobInfo::SHOW_OPTION_TEST:
        key = "TEST_XSL";
        break;
    case CliJobInfo::SHOW_OPTION_DEVICE_TEST:
        key = "DEVICETEST_XSL";
        break;
    default:
        return BriskCliConstants::EXIT_STATUS_APP_OK;
    }
    // Each sheet gets only what it reads of the tree: a show of devices nothing of the
    // tests, a show of tests only their first occurrences, and each element only the
    // fields of the key.
    const std::string deviceClass = Utility::toLower(job.m_deviceClass);
    std::string tree =
        job.m_showOption == CliJobInfo::SHOW_OPTION_DEVICE ? enumerateDevices(deviceClass, key)
        : job.m_showOption == CliJobInfo::SHOW_OPTION_TEST ? enumerateTests(deviceClass)
                                                           : enumerateDeviceTests(deviceClass, key);
    // Only the name of the sheet takes the XML suffix. The directives are looked up under the
    // plain key, which addDisplayDirectives compares exactly.
    const std::string processType = job.m_format == CliJobInfo::XML_FORMAT ? key + "_XMLFMT" : key;
    return render(processType, params, addDisplayDirectives(key, std::move(tree)))
               ? BriskCliConstants::EXIT_STATUS_APP_OK
               : BriskCliConstants::EXIT_STATUS_APP_ERROR;
}

// Inserts one DisplayDirective element per configured field directly behind the root tag. A key
// that is not listed, or a document without the expected root, comes back unchanged.
std::string CliJobProcessor::addDisplayDirectives(const std::string& xslKey, std::string xml) const
{
    std::string root;
    if (xslKey == "DEVICE_XSL" || xslKey == "TEST_XSL" || xslKey == "DEVICETEST_XSL" ||
        xslKey == "DEVICEDETAILS_XSL")
        root = BriskCliConstants::s_enumRootNode;
    else if (xslKey == "RESULT_XSL")
        root = BriskCliConstants::s_reportRootNode;
    else
        return xml;

    std::vector<std::string> names;
    Utility::tokenize(m_config.getValue("XML_NODES", xslKey), names, Utility::CHECK_NONE, ",");
    std::string directives;
    // Numbers the directives from 1 in the order of the configuration list.
    int order = 1;
    for (const std::string& name : names)
    {
        const std::string value = m_config.getValue(name, xslKey);
        logInfo("PIPESEPARATED_TEXT : " + name + ", DISPLAY TEXT : " + value);
        // A value such as "Serial|Info" gives the display name "Serial" and the parent node
        // "Info". Without a bar, npos makes the whole value the name, and the parent is empty.
        const std::string::size_type bar = value.find('|');
        const std::string displayName = value.substr(0, bar);
        const std::string parentNode = bar == std::string::npos ? "" : value.substr(bar + 1);
        directives +=
            XmlUtility::emptyElement("DisplayDirective", {{"order", std::to_string(order)},
                                                          {"elemname", name},
                                                          {"dispname", displayName},
                                                          {"parentNode", parentNode}});
        ++order;
    }
    const std::string::size_type at = xml.find(root);
    if (at == std::string::npos)
        return xml;
    // Inserted behind the first match of the root text, so the directives come before the devices
    // or results.
    xml.insert(at + root.size(), directives);
    if (infoLogged())
        logInfo("XML with Display Directive - " + xml);
    return xml;
}

int CliJobProcessor::showAll(const CliJobInfo& job)
{
    const std::string commands = XmlUtility::getCommandHelpXml(m_config);
    if (job.m_option != CliJobInfo::SHOW_ALL)
        return BriskCliConstants::EXIT_STATUS_APP_OK;
    if (infoLogged())
        logInfo("Command help XML - " + commands);
    return render("CMD_XSL", {}, commands) ? BriskCliConstants::EXIT_STATUS_APP_OK
                                           : BriskCliConstants::EXIT_STATUS_APP_ERROR;
}

int CliJobProcessor::deviceTestHelp(const CliJobInfo& job)
{
    const HelpXmlHelper helper(m_helpDirectory);
    std::vector<std::string> files;
    // The class name is the configuration key, and its value is a comma-separated list of help
    // files that the helper joins into one document.
    Utility::tokenize(m_config.getValue(job.m_deviceClass, "HelpXml"), files, Utility::CHECK_NONE,
                      ",");
    const std::string help = helper.buildHelpXml(files);
    if (job.m_option != CliJobInfo::DEVICE_TEST_HELP)
        return BriskCliConstants::EXIT_STATUS_APP_OK;
    if (infoLogged())
        logInfo("Device Test help XML - " + help);
    return render("HELP_XSL", {}, help) ? BriskCliConstants::EXIT_STATUS_APP_OK
                                        : BriskCliConstants::EXIT_STATUS_APP_ERROR;
}

std::string CliJobProcessor::insertRequestInfo(const std::string& document,
                                               const std::string& requestInfo)
{
    return XmlUtility::insertAfter(document, BriskCliConstants::s_reportRootNode, requestInfo);
}

// Works in stages: enumerate, select pairs, queue, wait for the report, then consolidate, render
// and record. The returned status says whether the job worked; the test outcome is recorded
// separately, so a run that ends with a test error can still return EXIT_STATUS_APP_OK.
int CliJobProcessor::runTests(const CliJobInfo& job)
{
    const int APP_ERROR = BriskCliConstants::EXIT_STATUS_APP_ERROR;
    const std::string tree = enumerate(Utility::toLower(job.m_deviceClass));
    ZRMInterface::InterfaceManager* library = facade();
    // A run that queues nothing did not test anything: it never ends as a success.
    if (m_abortRequested.load())
        return APP_ERROR;

    DeviceTestMap deviceTests;
    try
    {
        // The parser is made for the work of its constructor, which fills deviceTests or throws.
        DeviceTestParser parser(tree, &deviceTests);
    }
    catch (const CliException&)
    {
        return APP_ERROR;
    }

    if (infoLogged())
        logInfo(std::string("CLI Test Options - QuickMode : ") + (job.m_quickTest ? "1" : "0") +
                " ,Passes : " + std::to_string(job.m_passes) +
                " ,Stress Mode : " + (job.m_passes > 1 ? "1" : "0"));
    const std::string passes = std::to_string(job.m_passes);
    std::vector<int> validDevices;
    std::vector<int> validTests;
    std::string requestInfo;
    std::vector<std::uint32_t> queued;
    // A selected pair that the library cannot give was not tested: the verdict is no success.
    bool pairsMissing = false;

    // One copy of each map for the whole run. Keys come from the tree as the document reads
    // them back, which the escaping rule may have changed: they are looked up the same way.
    const ZRMInterface::Map devices = library->getDeviceMap();
    const ZRMInterface::Map tests = library->getTestMap();
    const ZRMInterface::Map testsOnDevices = library->getTestOnDeviceMap();
    const DocumentKeyIndex deviceIndex(devices);
    const DocumentKeyIndex testIndex(tests);

    int n = 0;
    for (const auto& entry : deviceTests)
    {
        if (m_abortRequested.load())
            break;
        // Counted before the filter, so a skipped device still uses up its number: device-index=3
        // means the third entry, whatever else was selected.
        ++n;
        const std::string& deviceKey = entry.first;
        if (!job.m_allDevices && job.m_deviceIndexGiven)
        {
            logInfo("Device Index is set. Checking current device index = " + std::to_string(n));
            if (!contains(job.m_deviceIndexes, n))
                continue;
            logInfo("Current device is valid [Final validation in test queuing]. Index = " +
                    std::to_string(n));
        }
        const ZRMInterface::LocalizeBase& device = deviceIndex.find(deviceKey);
        const std::string deviceXml = device.toXML("");

        // Starts again for each device, so test-index=2 selects the second test of each selected
        // device, not the second of the whole run.
        int t = 0;
        for (const std::string& testKey : entry.second)
        {
            if (m_abortRequested.load())
                break;
            ++t;
            if (!job.m_allTests && job.m_testIndexGiven)
            {
                logInfo("Test Index is set. Checking current test index = " + std::to_string(t));
                if (!contains(job.m_testIndexes, t))
                    continue;
                // May hold the same number several times, once per device; missing only asks
                // whether it occurs.
                validTests.push_back(t);
                logInfo("Current test is valid. Index = " + std::to_string(t));
            }
            // A device counts as valid only once one of its tests has passed the test filter. A
            // selected device without such a test is named in the warning at the end.
            if (!job.m_allDevices && job.m_deviceIndexGiven && !contains(validDevices, n))
            {
                logInfo("Current device is valid and has an associated test. Index = " +
                        std::to_string(n));
                validDevices.push_back(n);
            }
            const ZRMInterface::LocalizeBase& test = testIndex.find(testKey);
            const std::string testXml = test.toXML("");
            // Built only to obtain the key of the pair; the object that is queued is the one the
            // library holds under that key.
            const ZRMInterface::TestOnDevice pair(ZRMInterface::Test(test),
                                                  ZRMInterface::Device(device), "testOnDevice");
            const ZRMInterface::LocalizeBase& onDevice =
                testsOnDevices.getObject(pair.getKeyValue());
            if (infoLogged())
            {
                logInfo("Device - " + deviceXml);
                logInfo("Test - " + testXml);
                logInfo("TestOnDevice - " + onDevice.toXML(""));
            }
            // A map lookup that fails gives an empty object, so all three are checked before a
            // request is made from them.
            if (device.isEmpty() || test.isEmpty() || onDevice.isEmpty())
            {
                // Queued, it would run whatever numbers the empty objects give.
                const std::string warning = "Warning! Test " + testKey + " on device " + deviceKey +
                                            " was not found; it is not run.";
                m_err << CliLogging::escapeControls(warning) << std::endl;
                logError(warning);
                pairsMissing = true;
                continue;
            }

            ZRMInterface::Request request(ZRMInterface::TestOnDevice(onDevice), "1", "request");
            request.setAttribute("quickMode", job.m_quickTest ? BriskCliConstants::GEN_LC_TRUE
                                                              : BriskCliConstants::GEN_LC_FALSE);
            request.setAttribute("runPasses", passes);
            // The default of -1 leaves the attribute out, and the request then carries only its
            // number of passes.
            if (job.m_runTime > 0)
            {
                // Minutes become seconds, so 5 gives "300". The product is computed in long long,
                // since a large minute count times 60 could overflow an int.
                request.setAttribute("runSeconds",
                                     std::to_string(static_cast<long long>(job.m_runTime) * 60));
                logInfo("Setting runtime minutes for request to " + std::to_string(job.m_runTime));
            }

            unsigned int id = 0;
            {
                // abort sets its flag under the same mutex. Either it comes first and the test
                // below sees the flag, or it comes later and sees m_requestsQueued for a request
                // already queued. Without the lock a request could slip in after abort had looked
                // and would run on.
                std::lock_guard<std::mutex> guard(m_queueMutex);
                if (m_abortRequested.load())
                    continue;
                id = request.queue();
                m_requestsQueued.store(true);
            }
            // The ids let the consolidator relate the report to the requests of this run.
            queued.push_back(id);
            // Ties the control id to the device and test as they were when queued;
            // insertRequestInfo adds these entries to the final report.
            requestInfo += "<requestInfo ctrlid=\"" + std::to_string(id) + "\">" + deviceXml +
                           testXml + "</requestInfo>";
            if (infoLogged())
                logInfo("Request id : " + std::to_string(id) + " for [Test] : " + testKey +
                        " queued on [Device] : " + deviceKey);
        }
    }

    // If something was queued before an abort, the run goes on from here, so that the report of
    // the interrupted tests can still be shown.
    if (!m_requestsQueued.load())
    {
        if (m_abortRequested.load())
        {
            logInfo("Abort flagged during test queuing");
            return APP_ERROR;
        }
        logInfo(BriskCliConstants::RUN_NODEVTEST_FOUND);
        m_out << "\n" << BriskCliConstants::RUN_NODEVTEST_FOUND << "\n" << std::flush;
        return APP_ERROR;
    }

    ProgressThread progress;
    try
    {
        progress.start(this);
    }
    catch (...)
    {
        logError("Progress Thread start failed");
        return APP_ERROR;
    }
    bool dots = false;
    while (!isProgressComplete())
    {
        m_out << "." << std::flush;
        dots = true;
        // A dot every 3 seconds, but the run ends as soon as the report is there.
        for (int step = 0; step < DOT_SECONDS * 1000 / DOT_STEP_MS && !isProgressComplete(); ++step)
            System::SysUtil::sleepForMilliseconds(DOT_STEP_MS);
    }
    // Joined before the report is read, so the thread can no longer write to the string that
    // report refers to.
    progress.join();
    if (dots)
        m_out << "\n" << std::flush;

    const std::string& report = m_reportXml;
    if (infoLogged())
        logInfo("Test Report XML - " + report);
    if (m_reportEmpty.load())
    {
        logInfo("Report XML is empty");
        if (m_abortRequested.load())
            logInfo("Abort flagged and empty report xml found. Exiting app.");
        else
            logError("Empty report for non-abort scenario");
        return APP_ERROR;
    }

    std::int32_t status = 0;
    bool results = false;
    std::string result;
    try
    {
        // m_runTime cannot be used alone here: the passes option also fills it, with the
        // configured maximum. Only a time the user gave is passed on; otherwise -1.
        const std::int32_t minutes = job.m_timeGiven ? job.m_runTime : -1;
        const ReportConsolidator consolidator(report, minutes, queued);
        status = consolidator.getStatus();
        results = consolidator.hasResults();
        logInfo("Status code from ReportConsolidator - " + std::to_string(status));
        // A pair that was never run is an unknown result, whatever the others gave.
        if (pairsMissing && status == 0)
            status = -1;
        // The directives go in first and the request details second; both rely on the report's
        // root tag being present in its plain form.
        result = insertRequestInfo(
            addDisplayDirectives("RESULT_XSL", consolidator.getConsolidatedReport()), requestInfo);
        if (infoLogged())
            logInfo("Modified Report XML - " + result);
    }
    catch (const CliException&)
    {
        return APP_ERROR;
    }
    const std::string processType =
        job.m_format == CliJobInfo::XML_FORMAT ? "RESULT_XSL_XMLFMT" : "RESULT_XSL";
    if (!render(processType, styleParameters(job), result))
        return APP_ERROR;

    // Interrupted before anything reported a result: nothing was tested to the end.
    const bool tested = results || !m_abortRequested.load();
    if (tested)
    {
        // Maps the report status to an exit status: -3 to 2, -2 and -1 to 1, and 0 to 0. Any other
        // value records no verdict.
        if (status == -3)
            recordVerdict(BriskCliConstants::EXIT_STATUS_TEST_ERROR);
        else if (status == -2 || status == -1)
            recordVerdict(BriskCliConstants::EXIT_STATUS_TEST_WARNING);
        else if (status == 0)
            recordVerdict(BriskCliConstants::EXIT_STATUS_TEST_OK);
    }

    if (job.m_deviceIndexGiven)
    {
        // For indexes 1, 4 and 9 of which only 1 was matched, the warning lists "4,9". The answer
        // itself has already been written at this point.
        const std::vector<int> invalid = missing(job.m_deviceIndexes, validDevices);
        if (!invalid.empty())
            m_out << "\nWarning! Invalid device index(es) found - " << joinNumbers(invalid) << "\n";
    }
    if (job.m_testIndexGiven)
    {
        const std::vector<int> invalid = missing(job.m_testIndexes, validTests);
        if (!invalid.empty())
            m_out << "\nWarning! Invalid test index(es) found - " << joinNumbers(invalid) << "\n";
    }
    m_out << std::flush;
    return tested ? BriskCliConstants::EXIT_STATUS_APP_OK : APP_ERROR;
}

// Stops a run from another thread. The mutex is held to the end, so no request can be queued while
// the maps are copied and worked through. It returns 0 in each case.
int CliJobProcessor::abort()
{
    std::lock_guard<std::mutex> guard(m_queueMutex);
    // exchange sets the flag and returns the old value in one step, so a repeated call is
    // recognised and does not abort the requests again.
    const bool earlier = m_abortRequested.exchange(true);
    logInfo(std::string("Setting abort flag to true. Earlier flag setting - ") +
            (earlier ? "true" : "false"));
    // With nothing queued the flag is enough: runTests checks it in both loops and just before
    // queuing.
    if (earlier || !m_requestsQueued.load())
        return 0;

    ZRMInterface::InterfaceManager* library = facade();
    const ZRMInterface::Map requests = library->getRequestMap();
    const ZRMInterface::Map testsOnDevices = library->getTestOnDeviceMap();
    const ZRMInterface::Map tests = library->getTestMap();
    // Waiting requests first: aborting a running one first would let the controller start
    // the next one behind it, which then runs a pass that nobody asked for.
    std::vector<std::int32_t> waiting;
    std::vector<std::int32_t> running;
    const std::int32_t count = static_cast<std::int32_t>(requests.getObjectCount());
    for (std::int32_t i = 0; i < count; ++i)
    {
        const ZRMInterface::LocalizeBase& request = requests.getObject(i);
        // Follows the keys from the request to its device and test pair and from there to the
        // test, whose capabilities tell whether it can be aborted.
        const ZRMInterface::LocalizeBase& onDevice =
            testsOnDevices.getObject(request.getAttribute("testOnDeviceKey"));
        const std::string& capabilities =
            tests.getObject(onDevice.getAttribute("testKey")).getAttribute("testCapabilities");
        const bool abortable = capabilities.find("abort") != std::string::npos;
        // strtol gives 0 for a missing or non-numeric attribute, so such a request counts as
        // having no further passes.
        const long passes = std::strtol(request.getAttribute("runPasses").c_str(), nullptr, 10);
        // A request of several passes is aborted even if its test lacks the capability. A single
        // pass of such a test is left to finish. Any status other than "running" puts the request
        // among the waiting ones.
        if (!isRequestComplete(request) && (passes > 1 || abortable))
            (request.getAttribute("requestStatus") == "running" ? running : waiting).push_back(i);
    }
    for (const std::vector<std::int32_t>* list : {&waiting, &running})
    {
        for (const std::int32_t i : *list)
        {
            const ZRMInterface::LocalizeBase& request = requests.getObject(i);
            logInfo("Aborting request with id - " + request.getKeyValue());
            ZRMInterface::Request(request).abort();
        }
    }
    return 0;
}

bool CliJobProcessor::isRequestComplete(const ZRMInterface::LocalizeBase& request)
{
    // An exact comparison: a missing attribute or another spelling counts as not complete.
    return request.getAttribute("isComplete") == BriskCliConstants::GEN_LC_TRUE;
}

void CliJobProcessor::setReport(const std::string& report)
{
    // A plain string without a lock. It has to be stored before setProgressComplete(true) and left
    // alone afterwards, because the waiting run reads it once completion is seen.
    m_reportXml = report;
}

void CliJobProcessor::setProgressComplete(bool complete)
{
    // The release store pairs with the acquire load in isProgressComplete: whoever sees true also
    // sees the report written before it.
    m_progressComplete.store(complete, std::memory_order_release);
}

bool CliJobProcessor::isProgressComplete() const
{
    return m_progressComplete.load(std::memory_order_acquire);
}

void CliJobProcessor::setReportEmpty(bool empty)
{
    // Like the report, this has to be set before completion is signalled, since runTests reads it
    // right after the wait.
    m_reportEmpty.store(empty);
}

std::string CliJobProcessor::getReport() const
{
    return m_reportXml;
}

bool CliJobProcessor::isReportEmpty() const
{
    return m_reportEmpty.load();
}

// Keeps the verdict in the processor and, for the program's own processor, also hands it to the
// main object. runTests calls it only after the report was rendered.
void CliJobProcessor::recordVerdict(int status)
{
    m_verdictSet = true;
    m_verdict = status;
    if (m_ownProgram)
        BriskCliMain::getInstance()->setExitStatus(status);
}

bool CliJobProcessor::hasVerdict() const
{
    return m_verdictSet;
}

int CliJobProcessor::getVerdict() const
{
    // -1 means that no verdict was recorded; the recorded values are 0, 1 and 2, so the two cannot
    // be confused.
    return m_verdictSet ? m_verdict : -1;
}

} // namespace BriskCli
} // namespace VornDiags
