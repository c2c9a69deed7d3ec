// The XML and XSL libraries are set up once when zorbix starts and released once when it
// ends: main holds one CliXmlLibrary for the life of the program. Loading never reaches
// the network, and style sheets may neither write files, create directories nor use the
// network.
#ifndef ZORBIX_CLI_CLIXMLLIBRARY_H
#define ZORBIX_CLI_CLIXMLLIBRARY_H

#include <libxml/tree.h>

#include <string>

namespace VornDiags
{
namespace BriskCli
{

class CliXmlLibrary
{
public:
    CliXmlLibrary();  // initialise
    ~CliXmlLibrary(); // release the libraries' global state

    CliXmlLibrary(const CliXmlLibrary&) = delete;
    CliXmlLibrary& operator=(const CliXmlLibrary&) = delete;

    // Idempotent set-up; also run by the parser and the engine, so that they work before
    // main's object exists.
    static void initialize();

    // A document parsed from text up to its first NUL byte, with entities substituted and
    // external DTDs loaded from local files only; null when it does not parse.
    static xmlDocPtr parse(const std::string& text);
    // The same for a document that is only read, never changed (Common::parseXmlTextToRead).
    static xmlDocPtr parseToRead(const std::string& text);
};

} // namespace BriskCli
} // namespace VornDiags

#endif
