// The program's main object: owns the configuration for the life of the process, names
// the job processor of the running job, keeps the verdict a test run records, and shuts
// the object-model library down when it is deleted.
#ifndef ZORBIX_CLI_BRISKCLIMAIN_H
#define ZORBIX_CLI_BRISKCLIMAIN_H

#include <atomic>
#include <string>

namespace VornDiags
{
namespace BriskCli
{

class BriskCliConfig;
class CliJobInfo;
class CliJobProcessor;

class BriskCliMain
{
public:
    // The first call creates the main object, which reads zorbix.cfg from the working
    // directory.
    static BriskCliMain* getInstance();

    // Deletes the configuration, then the library facade (creating it first when no job
    // did), which shuts the diagnostic controller down.
    virtual ~BriskCliMain();

    BriskCliMain(const BriskCliMain&) = delete;
    BriskCliMain& operator=(const BriskCliMain&) = delete;

    static BriskCliConfig* getConfig();

    // The processor of the running job, or null; readable from any thread. The job sets
    // it before the processor works and clears it before the processor is deleted.
    CliJobProcessor* getProcessor() const;
    void setProcessor(CliJobProcessor* processor);

    // The command line: the usage, an error text or the job; returns the status.
    int run(int argc, char* argv[]);
    // The job under the lock of its device class; returns the status.
    int runJob(const CliJobInfo& job);
    // Loads the lock-name entries of the configuration; false (and the reason on standard
    // error) when the lock library refuses them.
    bool setupLocks();
    static void printUsage();
    // The text of usage error 1, 2 or 3 and a line end; nothing for another code.
    static void printUsageError(int code);
    static void printMessage(const std::string& text);

    void setExitStatus(int status);
    bool hasExitStatus() const;
    int getExitStatus() const;

private:
    BriskCliMain();

    std::atomic<CliJobProcessor*> m_processor;
    int m_exitStatus;
    bool m_exitStatusSet;

    static std::atomic<BriskCliMain*> s_pInstance;
    static BriskCliConfig* s_pConfig;
};

} // namespace BriskCli
} // namespace VornDiags

#endif
