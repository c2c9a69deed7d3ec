// Renders an XML text through the style sheet that the configuration names for a
// process type, with at most seven parameters.
#ifndef ZORBIX_CLI_CLIXSLENGINE_H
#define ZORBIX_CLI_CLIXSLENGINE_H

#include <libxslt/xsltInternals.h>

#include <map>
#include <ostream>
#include <string>

namespace VornDiags
{
namespace BriskCli
{

class BriskCliConfig;

class CliXslEngine
{
public:
    // Over the program's configuration.
    CliXslEngine();
    // Over a given configuration (not owned).
    explicit CliXslEngine(const BriskCliConfig& config);
    virtual ~CliXslEngine();

    CliXslEngine(const CliXslEngine&) = delete;
    CliXslEngine& operator=(const CliXslEngine&) = delete;

    // Writes the rendering of xml to out. Parameter values are XPath expressions: a text
    // meant as a string must come quoted (xpathString). Throws CliException with code 5
    // (no style sheet configured), 7 (xml does not parse), 8 (more than seven parameters)
    // or 9 (the transformation or saving failed); nothing is written then.
    void process(const std::string& processType, std::map<std::string, std::string> parameters,
                 const std::string& xml, std::ostream& out);

    // text as an XPath string literal, whatever quotes it holds.
    static std::string xpathString(const std::string& text);

private:
    void loadStylesheet(const std::string& fileName);
    void releaseStylesheet();

    xsltStylesheetPtr m_stylesheet;
    const BriskCliConfig& m_config;
};

} // namespace BriskCli
} // namespace VornDiags

#endif
