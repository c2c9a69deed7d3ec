// Small builders of the XML texts that zorbix writes itself.
#ifndef ZORBIX_CLI_XMLUTILITY_H
#define ZORBIX_CLI_XMLUTILITY_H

#include <string>
#include <utility>
#include <vector>

namespace VornDiags
{
namespace BriskCli
{

class BriskCliConfig;

class XmlUtility
{
public:
    virtual ~XmlUtility();

    // The command help document: one "command" element (name, desc) per supported device
    // class of the configuration, in its order.
    static std::string getCommandHelpXml(const BriskCliConfig& config);

    // "<name>content</name>"; content is written as given.
    static std::string wrapElement(const std::string& name, const std::string& content);

    // An empty element with the attributes in the order given, their values escaped.
    static std::string
    emptyElement(const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& attributes);

    // The part of text after the first XML declaration; text unchanged without one.
    static std::string stripXmlHeader(const std::string& text);

    // document with text inserted right after the first occurrence of tag; the document
    // unchanged when it holds no tag.
    static std::string insertAfter(const std::string& document, const std::string& tag,
                                   const std::string& text);
};

} // namespace BriskCli
} // namespace VornDiags

#endif
