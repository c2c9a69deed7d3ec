#ifndef VORNDIAGS_XSLUTILITY_H
#define VORNDIAGS_XSLUTILITY_H

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace VornDiags
{

// Applies an XSL style sheet file to an XML text held in memory. One instance
// per process; it leaves libxml2's process-wide parser defaults as it found
// them (each parse names its options), switches libxslt's XInclude processing
// on, refuses network loads for the whole process, and releases the libraries'
// global state only when it is destroyed. Style sheets may read local files
// but never write files, create directories or reach the network; neither
// does parsing. A transformation stopped by an error gives no result.
class XslUtility
{
public:
    // Creates the instance on the first call.
    static XslUtility* getInstance();
    static bool isInitialized();

    // At most 7 parameters, each value an XPath expression (a string value
    // carries its own quotes). 0 when the result was written to the stream;
    // -1 otherwise, with nothing written.
    int32_t transform(const std::string& styleSheetFile,
                      std::map<std::string, std::string> parameters, const std::string& xmlText,
                      std::ostream& out);

    virtual ~XslUtility();

    XslUtility(const XslUtility&) = delete;
    XslUtility& operator=(const XslUtility&) = delete;

private:
    XslUtility();

    static XslUtility* s_pXslUtility;
    static bool s_initialized;
};

} // namespace VornDiags

#endif
