// One test request of the program: text attributes under the request's own lock. The
// library reads "testKey", "deviceKey", "quickMode", "runPasses" and "_Key" back from it.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ZorbixGui
{

class InterfaceManager;

class Request final
{
public:
    // The capabilities text of a test key (the main window's table).
    using CapabilitiesLookup = std::function<std::string(const std::string& testKey)>;

    // Fetches the InterfaceManager singleton; a failure is logged and the request is
    // still made with its two keys.
    Request(const std::string& testKey, const std::string& deviceKey);
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    void setAttribute(const std::string& name, const std::string& value);
    std::optional<std::string> getAttribute(const std::string& name) const;

    // Library operations; only InterfaceManager::queue calls queue().
    int queue();
    void abort();
    void suspend();
    void resume();

    // Aborts when allowed: true when complete (no library call), or when the test can
    // abort or runs more than one pass (aborted); false otherwise.
    bool abortIfSupported(const CapabilitiesLookup& capabilities);

    // Same "testKey" and "deviceKey", both present, byte for byte.
    bool equals(const Request& other) const;

private:
    InterfaceManager& manager();

    mutable std::mutex m_mutex; // guards m_attributeMap
    std::map<std::string, std::string> m_attributeMap;
    InterfaceManager* m_manager = nullptr;
};

} // namespace ZorbixGui
