// The object model's escaping rule is the system's one rule, kept in the common library.
#ifndef ZRM_XMLTEXT_H
#define ZRM_XMLTEXT_H

#include <common/XmlText.h>

namespace ZRMInterface
{
using VornDiags::Common::appendXmlText;
using VornDiags::Common::encodeXmlText;
} // namespace ZRMInterface

#endif
