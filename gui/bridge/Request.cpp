/*
 * Holds a test request's attributes and hands the request to the library for queueing, aborting,
 * suspending and resuming. The library gets no copy of the attributes: each operation passes a
 * small object with a getter and a context pointer, and the library reads values back through it.
 * Each read takes the request's mutex for a moment, so no operation may hold that mutex while it
 * calls the library.
 */
#include "gui/bridge/Request.h"

#include "gui/bridge/InterfaceManager.h"
#include "gui/ui/AppDebug.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ZorbixGui
{

namespace
{

// The library's view of a request: a getter that copies one attribute with malloc.
char* copyAttribute(void* context, const char* name)
{
    // The getter is called from the library through a C interface, so no exception may leave it.
    try
    {
        const Request* request = static_cast<const Request*>(context);
        const std::optional<std::string> value = request->getAttribute(name == nullptr ? "" : name);
        // The value is a local copy that ends with this block, hence the duplicate. A missing
        // attribute and a failed allocation both give null.
        return value ? ::strdup(value->c_str()) : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

// A decimal integer; 0 when the text is not one.
int decimal(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return 0;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old error would otherwise reject
    // a good number.
    errno = 0;
    const long value = std::strtol(text->c_str(), &end, 10);
    // "3" gives 3, while "3x" stops at the x and gives 0. The range check matters where long is
    // wider than int.
    if (*end != '\0' || errno != 0 || value > INT32_MAX || value < INT32_MIN)
        return 0;
    return static_cast<int>(value);
}

} // namespace

Request::Request(const std::string& testKey, const std::string& deviceKey)
{
    try
    {
        m_manager = &InterfaceManager::getInstance();
    }
    catch (const std::exception& error)
    {
        appDebug(DebugLevel::DIAG_ERROR,
                 "Caught Exception in Request: Request(String testKey, String deviceKey)");
        appDebug(DebugLevel::DIAG_INFORMATION, error.what());
    }
    setAttribute("testKey", testKey);
    setAttribute("deviceKey", deviceKey);
}

void Request::setAttribute(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_attributeMap[name] = value;
}

std::optional<std::string> Request::getAttribute(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_attributeMap.find(name);
    if (found == m_attributeMap.end())
        return std::nullopt;
    return found->second;
}

InterfaceManager& Request::manager()
{
    // A second try for a request whose constructor could not get the manager; this time the
    // exception reaches the caller.
    if (m_manager == nullptr)
        m_manager = &InterfaceManager::getInstance();
    return *m_manager;
}

int Request::queue()
{
    const ZRM_RequestObject object{&copyAttribute, this};
    return manager().operations().ZRM_Request_queue(&object);
}

void Request::abort()
{
    const ZRM_RequestObject object{&copyAttribute, this};
    manager().operations().ZRM_Request_abort(&object);
}

void Request::suspend()
{
    const ZRM_RequestObject object{&copyAttribute, this};
    manager().operations().ZRM_Request_suspend(&object);
}

void Request::resume()
{
    const ZRM_RequestObject object{&copyAttribute, this};
    manager().operations().ZRM_Request_resume(&object);
}

bool Request::abortIfSupported(const CapabilitiesLookup& capabilities)
{
    const std::string testKey = getAttribute("testKey").value_or("");
    const std::string caps = capabilities ? capabilities(testKey) : std::string();
    if (getAttribute("isComplete").value_or("") == "true")
        return true;
    // With "runPasses" at "3" the request may be aborted even if the test lacks the capability; at
    // "1", or without the attribute, the capability decides.
    if (caps.find("abort") != std::string::npos || decimal(getAttribute("runPasses")) > 1)
    {
        abort();
        return true;
    }
    return false;
}

bool Request::equals(const Request& other) const
{
    // Both branches copy one attribute at a time and never hold two requests' mutexes together, so
    // comparing two requests in opposite directions cannot deadlock.
    if (&other == this)
        return getAttribute("testKey").has_value() && getAttribute("deviceKey").has_value();
    const std::optional<std::string> testKey = other.getAttribute("testKey");
    const std::optional<std::string> deviceKey = other.getAttribute("deviceKey");
    return testKey && deviceKey && getAttribute("testKey") == testKey &&
           getAttribute("deviceKey") == deviceKey;
}

} // namespace ZorbixGui
