#include "HelpXmlHelper.h"

#include "BriskCliConstants.h"
#include "CliLog.h"
#include "Utility.h"
#include "XmlUtility.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace VornDiags
{
namespace BriskCli
{

HelpXmlHelper::HelpXmlHelper(const std::string& baseDirectory) : m_baseDirectory(baseDirectory) {}

HelpXmlHelper::~HelpXmlHelper() = default;

std::string HelpXmlHelper::buildHelpXml(const std::vector<std::string>& fileNames) const
{
    std::string out = BriskCliConstants::XML_HEADER_UTF8 + "<help>";
    for (const std::string& name : fileNames)
    {
        const std::string path = m_baseDirectory + BriskCliConstants::s_pathSeparator + name;
        out += XmlUtility::stripXmlHeader(readFile(path));
        out += BriskCliConstants::NEWLINE;
    }
    out += "</help>";
    return out;
}

std::string HelpXmlHelper::readFile(const std::string& path) const
{
    std::string text;
    std::string why;
    if (!Utility::readRegularFile(path, text, why))
    {
        // A missing file only leaves its text out; anything else in its place is named.
        if (why != std::strerror(ENOENT))
        {
            const std::string message = "Help file " + path + " cannot be read: " + why;
            logError(message);
            std::cerr << "zorbix: " << message << std::endl;
        }
        return "";
    }
    // The help texts are laid out in lines, which the style sheet keeps; the last line
    // end goes, as a line-by-line reading drops it.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace BriskCli
} // namespace VornDiags
