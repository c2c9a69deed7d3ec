#include "HelpXmlHelper.h"

#include "BriskCliConstants.h"
#include "XmlUtility.h"

#include <fstream>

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
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return "";
    // The help texts are laid out in lines; the style sheet keeps them.
    std::string out;
    std::string line;
    bool first = true;
    while (std::getline(in, line))
    {
        if (!first)
            out += BriskCliConstants::NEWLINE;
        out += line;
        first = false;
    }
    return out;
}

} // namespace BriskCli
} // namespace VornDiags
