// One device fragment of a tree document with the sort key of its name.
#pragma once

#include <cstdint>
#include <string>

namespace ZorbixGui
{

class XmlDevNode
{
public:
    XmlDevNode(std::string location, std::string deviceXml, std::string deviceName);
    virtual ~XmlDevNode() = default;

    // Device order: sort name, then sort index, then location.
    int compareTo(const XmlDevNode& other) const;
    bool equals(const XmlDevNode& other) const { return compareTo(other) == 0; }
    bool operator<(const XmlDevNode& other) const { return compareTo(other) < 0; }
    std::string toString() const;

    std::string _location;
    std::string _deviceXml;
    std::string _deviceName;
    std::string _sortname;
    int32_t _sortindex = 0;
};

} // namespace ZorbixGui
