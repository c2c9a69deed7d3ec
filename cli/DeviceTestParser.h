// Reads the device-to-test tree into the map from each device key to the keys of the
// tests that can run on it.
#ifndef ZORBIX_CLI_DEVICETESTPARSER_H
#define ZORBIX_CLI_DEVICETESTPARSER_H

#include <libxml/tree.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace VornDiags
{
namespace BriskCli
{

// Device keys in byte order; each list in document order.
using DeviceTestMap = std::map<std::string, std::vector<std::string>>;

class DeviceTestParser
{
public:
    // Parses the whole tree and adds its devices and tests to deviceTests (not owned).
    // Throws CliException (code 7) when the text does not parse or its root is not "tree".
    DeviceTestParser(const std::string& xml, DeviceTestMap* deviceTests);
    virtual ~DeviceTestParser();

    DeviceTestParser(const DeviceTestParser&) = delete;
    DeviceTestParser& operator=(const DeviceTestParser&) = delete;

private:
    void parseNode(xmlDocPtr document, xmlNodePtr element);
    void startElement(const std::string& name);
    void characters(const std::string& text);
    void endElement(const std::string& name);

    std::string m_text;
    std::string m_deviceKey;
    std::deque<std::string> m_elements;
    DeviceTestMap* m_deviceTests;
};

} // namespace BriskCli
} // namespace VornDiags

#endif
