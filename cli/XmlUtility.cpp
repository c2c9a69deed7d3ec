/*
 * Builds and edits XML as plain strings, without a parser. Only attribute values are escaped;
 * names, element content and inserted text are copied as given, so callers must pass pieces that
 * are already valid XML.
 */
#include "XmlUtility.h"

#include "BriskCliConfig.h"
#include "BriskCliConstants.h"

#include "Utility.h"

namespace VornDiags
{
namespace BriskCli
{

XmlUtility::~XmlUtility() = default;

std::string XmlUtility::getCommandHelpXml(const BriskCliConfig& config)
{
    std::string out = BriskCliConstants::s_xmlHeader + "<commandhelp>";
    for (const std::string& deviceClass : config.getDeviceClasses())
        out += emptyElement("command", {{"name", deviceClass},
                                        {"desc", config.getValue(deviceClass, "DeviceClasses")}});
    out += "</commandhelp>";
    return out;
}

std::string XmlUtility::wrapElement(const std::string& name, const std::string& content)
{
    return "<" + name + ">" + content + "</" + name + ">";
}

std::string
XmlUtility::emptyElement(const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& attributes)
{
    std::string out = "<" + name;
    for (const auto& attribute : attributes)
        out += " " + attribute.first + "=\"" + Utility::encodeForXml(attribute.second) + "\"";
    out += "/>";
    return out;
}

std::string XmlUtility::stripXmlHeader(const std::string& text)
{
    const std::string& header = BriskCliConstants::XML_HEADER_UTF8;
    // The declaration is matched as exact text, so one written with other quotes or spacing is not
    // found. Anything standing before it is dropped along with it.
    const std::string::size_type at = text.find(header);
    return at == std::string::npos ? text : text.substr(at + header.size());
}

std::string XmlUtility::insertAfter(const std::string& document, const std::string& tag,
                                    const std::string& text)
{
    // With document "<a><b/></a>", tag "<a>" and text "x" the result is "<a>x<b/></a>". A start
    // tag carrying attributes does not match "<a>".
    const std::string::size_type at = document.find(tag);
    if (at == std::string::npos)
        return document;
    const std::string::size_type end = at + tag.size();
    return document.substr(0, end) + text + document.substr(end);
}

} // namespace BriskCli
} // namespace VornDiags
