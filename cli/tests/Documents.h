// Documents as the job processor hands them to the style sheets, for the tests.
#ifndef ZORBIX_CLI_TESTS_DOCUMENTS_H
#define ZORBIX_CLI_TESTS_DOCUMENTS_H

#include <string>

namespace VornDiags
{
namespace BriskCli
{
class BriskCliConfig;
}
} // namespace VornDiags

// A file of cli/tests/data.
std::string fixture(const std::string& name);

// The document with the display directives of section key inserted after its root start
// tag, as the show and run jobs insert them.
std::string withDirectives(const VornDiags::BriskCli::BriskCliConfig& config,
                           const std::string& key, const std::string& document);

// The result document of the run fixture: request information, directives, consolidated
// report and reports, as the run job renders it.
std::string resultDocument(const VornDiags::BriskCli::BriskCliConfig& config);

#endif
