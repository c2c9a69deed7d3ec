// Carries out the one job that the command grammar parsed: show, show all, the help of a
// class, or a test run.
#ifndef ZORBIX_CLI_CLIJOBPROCESSOR_H
#define ZORBIX_CLI_CLIJOBPROCESSOR_H

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace ZRMInterface
{
class LocalizeBase;
}

namespace VornDiags
{
namespace BriskCli
{

class BriskCliConfig;
class CliJobInfo;

class CliJobProcessor
{
public:
    // Over the program's configuration, standard output and standard error; a test run
    // records its verdict with the main object.
    CliJobProcessor();
    // Over a given configuration (not owned), output streams and help directory; the
    // verdict is only kept (hasVerdict, getVerdict).
    CliJobProcessor(const BriskCliConfig& config, std::ostream& out, std::ostream& err,
                    const std::string& helpDirectory);
    virtual ~CliJobProcessor();

    CliJobProcessor(const CliJobProcessor&) = delete;
    CliJobProcessor& operator=(const CliJobProcessor&) = delete;

    // Runs the job by its kind; show and run jobs only while no update package is being
    // installed. Returns the exit status.
    int process(const CliJobInfo& job);

    // Enumerates the class and returns its device-to-test tree.
    std::string enumerate(const std::string& deviceClass);
    // Enumerates the class and returns its device-to-test tree with, in each device and
    // test element, only the fields that the style sheets of xslKey read.
    std::string enumerateDeviceTests(const std::string& deviceClass, const std::string& xslKey);
    // The same without the tests of its devices.
    std::string enumerateDevices(const std::string& deviceClass, const std::string& xslKey);
    // Enumerates the class and returns what a show of tests reads of its tree: at each
    // position under a device, the first test of each key (as the document reads keys
    // back) with the fields that the sheets of "TEST_XSL" read; a later one of the same key
    // at the same position as its key alone, and none after a device's last first test,
    // nor a device without one.
    std::string enumerateTests(const std::string& deviceClass);
    int showDevicesTests(const CliJobInfo& job);
    // The document with the display directives of the section xslKey after its root tag.
    std::string addDisplayDirectives(const std::string& xslKey, std::string xml) const;
    int showAll(const CliJobInfo& job);
    int deviceTestHelp(const CliJobInfo& job);
    int runTests(const CliJobInfo& job);
    static std::string insertRequestInfo(const std::string& document,
                                         const std::string& requestInfo);

    // The interrupt: on the first call, aborts the incomplete requests of more than one
    // pass or of a test that can abort, and ends the selection of a run. Any thread may
    // call it; it waits while the run queues a request, so a request queued meanwhile is
    // aborted too. Always 0.
    int abort();

    // Whether a request of the request map has completed (the poller waits for it, the
    // interrupt leaves such a request alone).
    static bool isRequestComplete(const ZRMInterface::LocalizeBase& request);

    // The progress thread's hand-over: the report is set before progress complete.
    void setReport(const std::string& report);
    void setProgressComplete(bool complete);
    bool isProgressComplete() const;
    void setReportEmpty(bool empty);
    std::string getReport() const;
    bool isReportEmpty() const;

    bool hasVerdict() const;
    int getVerdict() const;

private:
    std::map<std::string, std::string> styleParameters(const CliJobInfo& job) const;
    // Renders xml to standard output; false (nothing written) when the engine failed.
    bool render(const std::string& processType, const std::map<std::string, std::string>& params,
                const std::string& xml);
    void recordVerdict(int status);

    std::string m_reportXml;
    std::atomic<bool> m_progressComplete;
    std::atomic<bool> m_abortRequested;
    std::atomic<bool> m_reportEmpty;
    std::atomic<bool> m_requestsQueued;

    // Queueing a request and the interrupt's aborts exclude each other.
    std::mutex m_queueMutex;

    const BriskCliConfig& m_config;
    std::ostream& m_out;
    std::ostream& m_err;
    const std::string m_helpDirectory;
    const bool m_ownProgram; // the verdict goes to the main object
    bool m_verdictSet;
    int m_verdict;
};

} // namespace BriskCli
} // namespace VornDiags

#endif
