// Text operations on the library's tree documents: repair of unnamed and
// unlocated devices, the two sorts in device order with duplicates dropped,
// and the connection tree that nests devices by location. They search for
// tags; they do not parse. Every operation only appends to the issues buffer.
#pragma once

#include "gui/utils/DebugPrint.h"

#include <stdexcept>
#include <string>

namespace ZorbixGui
{

// A fragment whose element has an opening tag but no closing tag after it.
class XmlFragmentError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class XmlUtil
{
public:
    virtual ~XmlUtil() = default;

    static std::string preProcess(const std::string& xml, std::string& issues);
    static std::string sortDTXmlByDeviceName(const std::string& xml, std::string& issues);
    static std::string sortTDXmlByDeviceName(const std::string& xml, std::string& issues);
    // Problems are written through the printer at DIAG_ERROR; no device is
    // dropped except a duplicate: one without a parent goes to the top level.
    static std::string nestDeviceXmlFragments(const std::string& xml, std::string& issues,
                                              const DebugPrinter& printer = nullptr);

    // The value of an element in a fragment: text between its first opening
    // tag and the first closing tag after it. found is false when the element
    // is absent; a missing closing tag throws XmlFragmentError.
    static std::string elementValue(const std::string& fragment, const std::string& name,
                                    bool& found);

    static constexpr const char* DOCUMENT_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree>";
    static constexpr const char* DOCUMENT_TAIL = "</tree>";
};

} // namespace ZorbixGui
