// Element and attribute names shared by the GUI's XML code, and the element
// writer of report documents.
#pragma once

#include <string>

namespace ZorbixGui
{

// Holds the element and attribute names as compile-time constants and builds simple elements from
// them, so that code that writes a name and code that looks it up use the same spelling. Some
// names also serve as keys of a row's value map: in StatusResults.cpp the presence of ID tells a
// pass row from an event row, and KEY leads to the stored report. There is no instance state; the
// constants and toXML are used through the class name.
class XMLStrings
{
public:
    virtual ~XMLStrings() = default;

    static constexpr const char* OPENXMLTAG = "<";
    static constexpr const char* OPENENDXMLTAG = "</";
    static constexpr const char* CLOSEXMLTAG = ">";
    static constexpr const char* KEY = "_Key";
    static constexpr const char* TYPE = "_Type";
    static constexpr const char* ID = "ID";
    static constexpr const char* DONE = "done";
    static constexpr const char* RESULTMAP = "resultMap";
    static constexpr const char* RESULT = "result";
    static constexpr const char* EVENT = "event";
    static constexpr const char* PASS = "pass";
    static constexpr const char* PASSCOUNT = "passCount";
    static constexpr const char* RUNPASSES = "runPasses";
    static constexpr const char* QUICKMODE = "quickMode";
    static constexpr const char* STRESSMODE = "stressMode";
    static constexpr const char* REQUEST = "request";
    // Top rows write their ID under this name and other rows under PASSID; getResultXML makes the
    // choice.
    static constexpr const char* REQUESTID = "requestID";
    static constexpr const char* PASSID = "passID";
    static constexpr const char* DEVICENAME = "deviceName";
    static constexpr const char* DEVICEDESCRIPTION = "deviceDescription";
    static constexpr const char* TESTNAME = "testName";
    static constexpr const char* TESTDESCRIPTION = "testDescription";
    static constexpr const char* TESTRESULT = "testResult";
    static constexpr const char* REPORTMSG = "reportMessage";
    static constexpr const char* EVENTTYPE = "eventType";
    static constexpr const char* REPORTEVENTCODE = "reportEventCode";
    static constexpr const char* DEVICELOCATION = "deviceLocation";
    static constexpr const char* DEVICEADDITIONALINFORMATION = "deviceAdditionalInformation";
    static constexpr const char* DEVICESTATUS = "deviceStatus";
    static constexpr const char* DEVICESTATUSCODE = "deviceStatusCode";
    static constexpr const char* REQUESTSTATUS = "requestStatus";
    static constexpr const char* DIAGSTATUS = "diagnosticStatus";
    static constexpr const char* PERCENTCOMPLETE = "percentComplete";
    static constexpr const char* ISCOMPLETE = "isComplete";
    // TRUE and FALSE are ordinary identifiers here, so a header that defines them as macros must
    // not take effect before this class.
    static constexpr const char* TRUE = "true";
    static constexpr const char* FALSE = "false";
    static constexpr const char* SIMULATOR = "SIMULATOR";
    static constexpr const char* CHECKDISABLED = "checkDisabled";
    static constexpr const char* DEVICEKEY = "deviceKey";
    static constexpr const char* TESTKEY = "testKey";
    // A well-formed document with one root element, so readXmlEvents accepts it, whereas it throws
    // for an empty string.
    static constexpr const char* EMPTYXML_PLACEHOLDER =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><empty></empty>";

    // "<key>value</key>" with nothing escaped; callers escape values that
    // come from outside.
    static std::string toXML(const std::string& key, const std::string& value)
    {
        // The key is written into both tags, so it must be a bare element name; an attribute in it
        // would be repeated in the closing tag.
        return std::string(OPENXMLTAG) + key + CLOSEXMLTAG + value + OPENENDXMLTAG + key +
               CLOSEXMLTAG;
    }
};

} // namespace ZorbixGui
