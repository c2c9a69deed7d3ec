// The one security policy of every XSL transformation of the system.
#ifndef COMMON_XSLPOLICY_H
#define COMMON_XSLPOLICY_H

#include <libxml/tree.h>
#include <libxslt/security.h>
#include <libxslt/xsltInternals.h>

namespace VornDiags
{
namespace Common
{

// Security preferences under which a style sheet may read local files but neither
// write files, create directories nor reach the network. Null when no memory could be
// had; the caller frees them with xsltFreeSecurityPrefs.
xsltSecurityPrefsPtr newXslSecurityPrefs();

// Applies stylesheet to document with parameters (name, value, ..., null; or null) in a
// transformation context that carries those preferences. Null when the transformation
// fails, is refused, or stops with an error (no half answers). The caller frees the
// result with xmlFreeDoc.
xmlDocPtr applyStylesheet(xsltStylesheetPtr stylesheet, xmlDocPtr document,
                          const char** parameters);

// Makes libxslt, process-wide and for good, read style sheets, their imports and includes
// and the documents they load only from local files that are regular files ("file:" URIs
// or paths): a FIFO or device in a file's place neither hangs the process nor feeds it,
// and no other kind of URI is read. Idempotent and safe to call from several threads.
void readOnlyRegularFiles();

} // namespace Common
} // namespace VornDiags

#endif
