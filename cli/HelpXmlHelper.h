// Builds the help document of a device class from its help files.
#ifndef ZORBIX_CLI_HELPXMLHELPER_H
#define ZORBIX_CLI_HELPXMLHELPER_H

#include <string>
#include <vector>

namespace VornDiags
{
namespace BriskCli
{

class HelpXmlHelper
{
public:
    // baseDirectory holds the help files.
    explicit HelpXmlHelper(const std::string& baseDirectory);
    virtual ~HelpXmlHelper();

    // The XML declaration, "<help>", each file's text without its own declaration followed
    // by a line end, and "</help>".
    std::string buildHelpXml(const std::vector<std::string>& fileNames) const;

    // The file's lines, joined by line ends; the empty text when it cannot be opened.
    std::string readFile(const std::string& path) const;

private:
    std::string m_baseDirectory;
};

} // namespace BriskCli
} // namespace VornDiags

#endif
