// The one way the system's programs and libraries parse XML documents.
#ifndef COMMON_XMLPARSE_H
#define COMMON_XMLPARSE_H

#include <libxml/tree.h>

#include <string>

namespace VornDiags
{
namespace Common
{

// The parser options of every document the system reads: entities substituted and
// external DTDs loaded from local files, never anything from the network. Given with
// each parse, so that libxml2's process-wide defaults stay as the process set them.
extern const int XML_PARSE_OPTIONS;

// The parser options of the graphical program's readers: no network, no DTD loading and
// no entity substitution, so no external entity is ever read, and libxml2's own messages
// kept quiet (each reader reports its failures itself). Its documents never need a DTD.
extern const int XML_STRICT_READ_OPTIONS;

// A document parsed from text up to its first NUL byte with XML_PARSE_OPTIONS; null
// when it does not parse. The caller frees it with xmlFreeDoc.
xmlDocPtr parseXmlText(const std::string& text);
// The same for a document that is only read, never changed (the input of a style sheet):
// its small texts are kept inside their nodes, which makes a large document quicker to read
// and to free.
xmlDocPtr parseXmlTextToRead(const std::string& text);

// Makes libxml2 refuse, process-wide and for good, every external entity, DTD, import,
// include or document that would come over the network, also for loads that are not
// given XML_PARSE_OPTIONS (style sheets and what they load). Idempotent and safe to call
// from several threads.
void refuseNetworkLoads();

} // namespace Common
} // namespace VornDiags

#endif
