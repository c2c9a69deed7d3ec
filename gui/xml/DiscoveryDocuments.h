// The documents discovery keeps for the views and the configuration tab, and
// the table of test capabilities. Written by the discovery thread, read by the
// display thread; every operation holds the store's lock.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ZorbixGui
{

class DiscoveryDocuments
{
public:
    static constexpr int GROUPBYCONNECTION = 0;
    static constexpr int GROUPBYDEVICE = 1;
    static constexpr int GROUPBYTEST = 2;
    static constexpr int CONFIGURATION = 100;

    virtual ~DiscoveryDocuments() = default;

    void setConnectedDeviceXML(const std::string& xml);
    void setDeviceXML(const std::string& xml);
    void setTestXML(const std::string& xml);
    void setConfigXML(const std::string& xml);
    // The document of a view number; the empty document for an unknown
    // number; none for a view whose document was never set.
    std::optional<std::string> getXML(int view) const;

    void setCapabilities(const std::string& testKey, const std::string& capabilities);
    // None for an absent or unknown key.
    std::optional<std::string> getCapabilities(const std::string& testKey) const;

private:
    mutable std::mutex m_lock; // guards every member below
    std::optional<std::string> m_connectedDeviceXML;
    std::optional<std::string> m_deviceXML;
    std::optional<std::string> m_testXML;
    std::optional<std::string> m_configXML;
    std::map<std::string, std::string> m_capabilitiesMap;
};

// The discovery bar: phase 1 shows half the enumeration progress; once it
// reaches 100 the next value shows 50 plus half the device-creation progress.
class EnumProgressMapping
{
public:
    // One pass of the progress thread: asks the getter of the current phase.
    template <typename EnumGetter, typename CreationGetter>
    int next(EnumGetter enumerationProgress, CreationGetter deviceCreationProgress)
    {
        if (m_phase == 1)
        {
            int e = enumerationProgress();
            if (e == 100)
            {
                m_phase = 2;
            }
            return e / 2;
        }
        return deviceCreationProgress() / 2 + 50;
    }
    int phase() const { return m_phase; }

private:
    int m_phase = 1;
};

// The discovery window's close requests: a close before discovery ends asks
// the cancel question once; a second request while it is open is ignored.
class EnumCloseGuard
{
public:
    enum class Decision
    {
        Close, // discovery has ended (or was cancelled): let the window close
        Ask,   // show the cancel question, then call answered()
        Ignore // the question is already open
    };
    Decision closeRequested()
    {
        if (m_done)
        {
            return Decision::Close;
        }
        if (m_asking)
        {
            return Decision::Ignore;
        }
        m_asking = true;
        return Decision::Ask;
    }
    // Yes cancels discovery (the window may close); No keeps it running.
    void answered(bool yes)
    {
        m_asking = false;
        if (yes)
        {
            m_cancel = true;
            m_done = true;
        }
    }
    // The completion step of discovery.
    void completed() { m_done = true; }
    bool done() const { return m_done; }
    bool cancelled() const { return m_cancel; }
    bool asking() const { return m_asking; }

private:
    bool m_done = false;
    bool m_cancel = false;
    bool m_asking = false;
};

// The progress thread's loop: until done, one mapped value handed to the
// window, then a pause of 1000 ms.
template <typename Done, typename EnumGetter, typename CreationGetter, typename Update,
          typename Sleep>
void runEnumProgress(Done getDone, EnumGetter enumerationProgress,
                     CreationGetter deviceCreationProgress, Update updateProgress,
                     Sleep sleepMillis)
{
    EnumProgressMapping mapping;
    while (!getDone())
    {
        updateProgress(mapping.next(enumerationProgress, deviceCreationProgress));
        sleepMillis(1000);
    }
}

} // namespace ZorbixGui
