/*
 * Builds input documents for the tests from fixture files and from the display directives held in
 * the configuration. withDirectives puts the directives right after the root start tag, and
 * resultDocument then inserts the request information at the same place, which moves it in front
 * of them.
 */
#include "Documents.h"

#include "TempDir.h"

#include "BriskCliConfig.h"
#include "Utility.h"

#include <vector>

using VornDiags::BriskCli::BriskCliConfig;
using VornDiags::BriskCli::Utility;

std::string fixture(const std::string& name)
{
    return readFile(std::string(ZORBIX_CLI_TEST_DATA) + "/" + name);
}

std::string withDirectives(const BriskCliConfig& config, const std::string& key,
                           const std::string& document)
{
    const std::string root = key == "RESULT_XSL" ? "<reportMap>" : "<tree>";
    std::vector<std::string> names;
    Utility::tokenize(config.getValue("XML_NODES", key), names, Utility::CHECK_NONE, ",");
    std::string directives;
    int order = 1;
    for (const std::string& name : names)
    {
        const std::string value = config.getValue(name, key);
        // A value is a display name, optionally followed by a bar and a parent: "Name|top" gives
        // Name and top. Without a bar, substr up to npos takes the whole value and the parent is
        // empty.
        const std::string::size_type bar = value.find('|');
        const std::string display = value.substr(0, bar);
        const std::string parent = bar == std::string::npos ? "" : value.substr(bar + 1);
        directives += "<DisplayDirective order=\"" + std::to_string(order++) + "\" elemname=\"" +
                      name + "\" dispname=\"" + display + "\" parentNode=\"" + parent + "\"/>";
    }
    const std::string::size_type at = document.find(root);
    if (at == std::string::npos)
        return document;
    return document.substr(0, at + root.size()) + directives + document.substr(at + root.size());
}

std::string resultDocument(const BriskCliConfig& config)
{
    const std::string root = "<reportMap>";
    std::string document = withDirectives(config, "RESULT_XSL", fixture("result-memory.xml"));
    // The result fixture must contain the plain <reportMap> tag, as the position is used
    // unchecked.
    const std::string::size_type at = document.find(root) + root.size();
    return document.substr(0, at) + fixture("requestinfo-memory.xml") + document.substr(at);
}
