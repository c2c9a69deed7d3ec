// Reader of the test map document: hands each test's key and capabilities
// text on, in document order.
#pragma once

#include <functional>
#include <string>

namespace ZorbixGui
{

class TestParser
{
public:
    using CapabilitiesSink =
        std::function<void(const std::string& testKey, const std::string& capabilities)>;

    explicit TestParser(CapabilitiesSink sink) : m_sink(std::move(sink)) {}
    virtual ~TestParser() = default;

    // Throws XmlReadError for a document that cannot be read (also the empty
    // text); tests read before the error have been handed on.
    void parse(const std::string& testMapXml);

private:
    CapabilitiesSink m_sink;
};

} // namespace ZorbixGui
