/*
 * Binds the C functions of a shared library into a table and offers them to the program through
 * one process-wide object. The first getInstance call fills the table, from the library or from a
 * test's loader, under a mutex of its own. After that the methods forward to table entries. Calls
 * that return a document, and queueing, hold the object's lock, while initialization, enumeration
 * and the progress values do not. Texts received from the library are copied into strings and
 * handed back to it for freeing.
 */
#include "gui/bridge/InterfaceManager.h"

#include "gui/bridge/LibraryLoadError.h"
#include "gui/bridge/Request.h"

#include "common/LibraryLoader.h"

#include <memory>

namespace ZorbixGui
{

namespace
{

std::mutex s_instanceMutex;
std::unique_ptr<InterfaceManager> s_instance;    // guarded by s_instanceMutex
std::function<ZrmOperations()> s_loaderForTests; // guarded by s_instanceMutex

const char* const LOADING_NAME = "ZRMInterface";

} // namespace

std::vector<std::string> ZrmOperations::names()
{
    return {
#define ZORBIXGUI_ZRM_NAME(name) #name,
        ZRM_BRIDGE_OPERATIONS(ZORBIXGUI_ZRM_NAME)
#undef ZORBIXGUI_ZRM_NAME
    };
}

// The operation list that names() turns into strings also drives the binding below, so an entry
// added to the list is both requested and bound.
ZrmOperations ZrmOperations::load()
{
    std::unique_ptr<VornDiags::Common::LoadedLibrary> library;
    // The path lookup sits inside the try as well, so its failure also reaches callers as
    // LibraryLoadError.
    try
    {
        library = VornDiags::Common::LoadedLibrary::load(libraryPath(LOADING_NAME), names());
    }
    catch (const std::exception& error)
    {
        throw LibraryLoadError(LOADING_NAME, error.what());
    }
    // The handle is a local that goes away on return, while the function pointers live on in the
    // table; the library has to stay mapped for them.
    library->keepLoaded();
    ZrmOperations operations;
// The pointer type comes from the declared prototype. decltype does not evaluate its operand, so
// this creates no link-time dependency on the library.
#define ZORBIXGUI_ZRM_BIND(name) operations.name = library->function<decltype(&::name)>(#name);
    ZRM_BRIDGE_OPERATIONS(ZORBIXGUI_ZRM_BIND)
#undef ZORBIXGUI_ZRM_BIND
    return operations;
}

InterfaceManager& InterfaceManager::getInstance()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_instance)
    {
        // The loader runs with s_instanceMutex held, and the mutex is not recursive: a loader must
        // not call getInstance or setLoaderForTests.
        ZrmOperations operations = s_loaderForTests ? s_loaderForTests() : ZrmOperations::load();
        // The constructor is private, which std::make_unique could not reach.
        s_instance.reset(new InterfaceManager(operations));
    }
    return *s_instance;
}

// The loader is consulted only while no instance exists; set later, it has no effect.
void InterfaceManager::setLoaderForTests(std::function<ZrmOperations()> loader)
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    s_loaderForTests = std::move(loader);
}

InterfaceManager::InterfaceManager(ZrmOperations operations) : m_operations(operations) {}

// Takes ownership of a text from the library: copies it first, then frees it with the library's
// own function, since the memory came from there. Null becomes an empty string and is not freed.
std::string InterfaceManager::takeText(char* text) const
{
    if (text == nullptr)
        return "";
    std::string copy(text);
    m_operations.ZRM_freeText(text);
    return copy;
}

void InterfaceManager::initialize(const std::string& language)
{
    m_operations.ZRM_InterfaceManager_initialize(language.c_str());
}

void InterfaceManager::enumerateAll()
{
    m_operations.ZRM_InterfaceManager_enumerateAll();
}

// Takes no lock, so progress can be polled while another thread is inside a document call.
int InterfaceManager::getEnumerationProgress()
{
    return m_operations.ZRM_InterfaceManager_getEnumerationProgress();
}

int InterfaceManager::getDeviceCreationProgress()
{
    return m_operations.ZRM_InterfaceManager_getDeviceCreationProgress();
}

std::string InterfaceManager::getDeviceTestTree()
{
    // Held until the result string is built, so the library call, the copy and the free form one
    // step.
    std::lock_guard<std::mutex> lock(m_lock);
    return takeText(m_operations.ZRM_InterfaceManager_getDeviceTestTree());
}

std::string InterfaceManager::getTestDeviceTree()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return takeText(m_operations.ZRM_InterfaceManager_getTestDeviceTree());
}

std::string InterfaceManager::getDeviceObjects()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return takeText(m_operations.ZRM_InterfaceManager_getDeviceObjects());
}

std::string InterfaceManager::getTestObjects()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return takeText(m_operations.ZRM_InterfaceManager_getTestObjects());
}

std::string InterfaceManager::getRequestObjects()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return takeText(m_operations.ZRM_InterfaceManager_getRequestObjects());
}

std::string InterfaceManager::getReportObjects()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return takeText(m_operations.ZRM_InterfaceManager_getReportObjects());
}

int InterfaceManager::queue(Request& request)
{
    // Stays held during request.queue(), which therefore must not call back into a method that
    // takes this lock. The key is written before another thread can queue.
    std::lock_guard<std::mutex> lock(m_lock);
    const int id = request.queue();
    request.setAttribute("_Key", std::to_string(id));
    return id;
}

} // namespace ZorbixGui
