/*
 * Runs one discovery pass in a fixed order: enumerate, prepare the device tree for two views,
 * prepare the test tree for the third, then read the capabilities. Each view is stored as soon as
 * it is ready, so a later failure does not undo it. The raw and processed texts are logged along
 * the way.
 */
#include "gui/xml/DiscoverySteps.h"

#include "gui/xml/TestParser.h"
#include "gui/xml/XmlUtil.h"

namespace ZorbixGui
{

namespace
{
void steps(const DiscoverySource& source, DiscoveryDocuments& documents,
           const DebugPrinter& printer)
{
    auto info = [&](const std::string& m) { debugPrint(printer, DebugLevel::DIAG_INFORMATION, m); };
    auto issuesIfAny = [&](const std::string& heading, const std::string& issues)
    {
        if (!issues.empty())
        {
            debugPrint(printer, DebugLevel::DIAG_ERROR, heading);
            debugPrint(printer, DebugLevel::DIAG_ERROR, issues);
        }
    };

    // The source's functions are called unchecked; an empty one throws std::bad_function_call,
    // which runDiscovery handles like other failures.
    source.enumerateAll();
    std::string dt = source.getDeviceTestTree();
    info("ZRMENGINE DEVICETESTXML : ");
    info(dt);

    std::string issues;
    dt = XmlUtil::preProcess(dt, issues);
    issuesIfAny("Issues for DEVICETESTXML : ", issues);
    info("PREPROCESSED DEVICETESTXML : ");
    info(dt);

    // Cleared before each call so that no heading can log issues left from an earlier step.
    issues.clear();
    std::string sorted = XmlUtil::sortDTXmlByDeviceName(dt, issues);
    issuesIfAny("Potential duplicates for DEVICETESTXML : ", issues);
    info("AFTER SORTING, DEVICETESTXML : ");
    info(sorted);
    documents.setDeviceXML(sorted);

    issues.clear();
    // Nesting starts from the preprocessed tree, not from the sorted one.
    std::string nested = XmlUtil::nestDeviceXmlFragments(dt, issues, printer);
    issuesIfAny("Potential duplicates for DEVICETESTNESTEDXML : ", issues);
    info("AFTER SORTING, DEVICETESTNESTEDXML : ");
    info(nested);
    documents.setConnectedDeviceXML(nested);

    std::string td = source.getTestDeviceTree();
    info("ZRMENGINE TESTDEVICEXML");
    info(td);
    issues.clear();
    td = XmlUtil::preProcess(td, issues);
    issuesIfAny("Issues for TESTDEVICEXML : ", issues);
    info("PREPROCESSED TESTDEVICEXML : ");
    info(td);
    issues.clear();
    td = XmlUtil::sortTDXmlByDeviceName(td, issues);
    issuesIfAny("Potential duplicates for TESTDEVICEXML : ", issues);
    info("AFTER SORTING, TESTDEVICEXML");
    info(td);
    documents.setTestXML(td);

    std::string tm = source.getTestObjects();
    // All three views are stored by now, so a failure here leaves them in place.
    TestParser parser([&](const std::string& key, const std::string& caps)
                      { documents.setCapabilities(key, caps); });
    parser.parse(tm);
    info("TESTXML");
    info(tm);
}
} // namespace

void runDiscovery(const DiscoverySource& source, DiscoveryDocuments& documents,
                  const DebugPrinter& printer)
{
    try
    {
        steps(source, documents, printer);
    }
    catch (const std::exception& e)
    {
        // Without a passesThrough function every std::exception is logged and swallowed. The bare
        // throw hands on the original exception with its type intact.
        if (source.passesThrough && source.passesThrough(e))
        {
            throw;
        }
        debugPrint(printer, DebugLevel::DIAG_ERROR, "Caught Exception in EnumThread");
        debugPrint(printer, DebugLevel::DIAG_INFORMATION, e.what());
    }
}

} // namespace ZorbixGui
