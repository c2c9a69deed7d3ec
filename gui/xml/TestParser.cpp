#include "gui/xml/TestParser.h"

#include "gui/xml/XmlText.h"

#include <vector>

namespace ZorbixGui
{

void TestParser::parse(const std::string& testMapXml)
{
    std::vector<std::string> stack;
    std::string text;
    // The key is kept from one test to the next, as a test without a key
    // element would otherwise have none.
    std::string testKey;
    std::string capabilities;
    XmlEvents events;
    events.start = [&](const std::string& name)
    {
        text.clear();
        stack.push_back(name);
    };
    events.text = [&](const std::string& t) { text += t; };
    events.end = [&](const std::string& name)
    {
        stack.pop_back();
        if (stack.size() == 2)
        {
            if (sameName(name, "_Key"))
            {
                testKey = text;
            }
            else if (sameName(name, "testCapabilities"))
            {
                capabilities = text;
            }
        }
        else if (stack.size() == 1 && sameName(name, "test"))
        {
            m_sink(testKey, capabilities);
            capabilities.clear();
        }
        text.clear();
    };
    readXmlEvents(testMapXml, events);
}

} // namespace ZorbixGui
