// zorbix.cfg: read once at start-up for the lists the program keeps (style sheets, device
// classes, lock-name entries), and on demand for every other value.
#ifndef ZORBIX_CLI_BRISKCLICONFIG_H
#define ZORBIX_CLI_BRISKCLICONFIG_H

#include <map>
#include <string>
#include <vector>

namespace VornDiags
{
namespace BriskCli
{

class BriskCliConfig
{
public:
    // The first call creates and loads the configuration from fileName; later calls return
    // the same instance whatever they pass.
    static BriskCliConfig* getInstance(const std::string& fileName);

    // A configuration over fileName that is not loaded yet; getInstance is the program's
    // way to one, tests build their own.
    explicit BriskCliConfig(const std::string& fileName);
    virtual ~BriskCliConfig();

    BriskCliConfig(const BriskCliConfig&) = delete;
    BriskCliConfig& operator=(const BriskCliConfig&) = delete;

    // The value of key in section, read from the file now; empty when missing.
    std::string getValue(const std::string& key, const std::string& section) const;

    void load();
    // After load: empty when the file could be read, otherwise a line that names the file
    // and says why it could not.
    std::string getLoadProblem() const;

    bool isSupportedDeviceClass(const std::string& name) const;
    std::vector<std::string> getDeviceClasses() const;
    std::string getXslFile(const std::string& xslType) const;
    std::string getBaseDirectory() const;
    std::string getXslPath() const;
    std::vector<std::string> getLockEntries() const;

private:
    std::string m_configFile;
    std::map<std::string, std::string> m_xslFiles;
    std::vector<std::string> m_deviceClasses;
    std::vector<std::string> m_lockEntries;
    std::string m_loadProblem;

    static BriskCliConfig* s_pInstance;
};

} // namespace BriskCli
} // namespace VornDiags

#endif
