/*
 * Splits a device name into a text part and a trailing number, so that "Disk 9" sorts before "Disk
 * 10". The constructor computes this key once, and compareTo, on which equals and operator< rest,
 * then works from the stored key and the location.
 */
#include "gui/xml/XmlDevNode.h"

#include <limits>

namespace ZorbixGui
{

namespace
{
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Decimal digits as a number; a suffix longer than 32 bits can hold saturates.
int64_t saturatingValue(const std::string& digits)
{
    // Capping inside the loop keeps value far below the int64_t limit, however many digits follow.
    const int64_t cap = std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (char c : digits)
    {
        value = value * 10 + (c - '0');
        if (value > cap)
        {
            return cap;
        }
    }
    return value;
}

int compareText(const std::string& a, const std::string& b)
{
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
} // namespace

// The sort name is copied from the member, as the parameter has been moved from by then; this
// needs _deviceName to be declared before _sortname.
XmlDevNode::XmlDevNode(std::string location, std::string deviceXml, std::string name)
    : _location(std::move(location)), _deviceXml(std::move(deviceXml)),
      _deviceName(std::move(name)), _sortname(_deviceName)
{
    const std::string& deviceName = _deviceName;
    if (deviceName.empty() || !isDigit(deviceName.back()))
    {
        return;
    }
    std::string minor;
    std::string major;
    bool inMinor = true;
    bool spaceSeen = false;
    // Reads backwards from the last character: digits go to minor until a colon, then to major.
    // The first character is not examined, so a name made of digits alone finds no space and keeps
    // its whole text as sort name.
    for (size_t i = deviceName.size() - 1; i > 0; --i)
    {
        char c = deviceName[i];
        if (isDigit(c))
        {
            (inMinor ? minor : major).insert(0, 1, c);
        }
        else if (c == ':')
        {
            inMinor = false;
        }
        else
        {
            spaceSeen = c == ' ';
            break;
        }
    }
    if (spaceSeen && !minor.empty())
    {
        // "Slot 3:12" gives 12 + 100 * 3 = 312 and the sort name "Slot ", the cut being 2 + 1 + 1
        // characters.
        int64_t index = saturatingValue(minor) + 100 * saturatingValue(major);
        int64_t cap = std::numeric_limits<int32_t>::max();
        _sortindex = static_cast<int32_t>(index > cap ? cap : index);
        size_t cut = minor.size() + (major.empty() ? 0 : major.size() + 1);
        _sortname = deviceName.substr(0, deviceName.size() - cut);
    }
}

// The XML takes no part, so "Disk 1" and "Disk 01" at one location are equal whatever their
// fragments hold.
int XmlDevNode::compareTo(const XmlDevNode& other) const
{
    int c = compareText(_sortname, other._sortname);
    if (c != 0)
    {
        return c;
    }
    if (_sortindex != other._sortindex)
    {
        return _sortindex < other._sortindex ? -1 : 1;
    }
    return compareText(_location, other._location);
}

std::string XmlDevNode::toString() const
{
    return "Device Name : " + _deviceName + " | Device Location : " + _location +
           " | Device XML : " + _deviceXml;
}

} // namespace ZorbixGui
