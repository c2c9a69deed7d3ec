/*
 * Binds the lock library on first use and passes each lock call on to its function pointers.
 * getInstance builds the one object under the instance mutex, and the constructor sets the
 * namespace before a caller can name or take a key. From then on the lock calls take only the
 * object's own mutex, so a slow library call holds up other lock calls but not a plain exists()
 * query.
 */
#include "gui/bridge/Keyguard.h"

#include "gui/bridge/LibraryLoadError.h"

#include "common/LibraryLoader.h"

#include <memory>

namespace ZorbixGui
{

const char* const Keyguard::LOCK_NAMESPACE = "/var/tmp";

namespace
{

std::mutex s_instanceMutex;
std::unique_ptr<Keyguard> s_instance;                 // guarded by s_instanceMutex
std::function<KeyguardOperations()> s_loaderForTests; // guarded by s_instanceMutex

const char* const LOADING_NAME = "Keyguard";

} // namespace

KeyguardOperations KeyguardOperations::load()
{
    std::unique_ptr<VornDiags::Common::LoadedLibrary> library;
    try
    {
        library = VornDiags::Common::LoadedLibrary::load(
            libraryPath(LOADING_NAME), {"Keyguard_setNamespace", "Keyguard_setKeyLockNames",
                                        "Keyguard_testAndSet", "Keyguard_release"});
    }
    catch (const std::exception& error)
    {
        // Whatever the loader throws becomes one type that also carries the library's name, so
        // callers need a single catch.
        throw LibraryLoadError(LOADING_NAME, error.what());
    }
    // The pointers returned below outlive this local handle, so the library has to stay mapped
    // once the handle is gone.
    library->keepLoaded();
    KeyguardOperations operations;
    operations.setNamespace = library->function<Keyguard_setNamespace_fn>("Keyguard_setNamespace");
    operations.setKeyLockNames =
        library->function<Keyguard_setKeyLockNames_fn>("Keyguard_setKeyLockNames");
    operations.testAndSet = library->function<Keyguard_testAndSet_fn>("Keyguard_testAndSet");
    operations.release = library->function<Keyguard_release_fn>("Keyguard_release");
    return operations;
}

Keyguard& Keyguard::getInstance()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_instance)
    {
        // If loading throws, s_instance stays null and the next call tries again from the start.
        KeyguardOperations operations =
            s_loaderForTests ? s_loaderForTests() : KeyguardOperations::load();
        s_instance.reset(new Keyguard(operations));
    }
    return *s_instance;
}

bool Keyguard::exists()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    return s_instance != nullptr;
}

// Has an effect only until the singleton exists, since getInstance consults the loader just once
// it finds none. An empty function brings back the real loader.
void Keyguard::setLoaderForTests(std::function<KeyguardOperations()> loader)
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    s_loaderForTests = std::move(loader);
}

Keyguard::Keyguard(KeyguardOperations operations) : m_operations(operations)
{
    setNamespace(LOCK_NAMESPACE);
}

void Keyguard::setNamespace(const std::string& directory)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_operations.setNamespace(directory.c_str());
}

bool Keyguard::setKeyLockNames(const std::vector<std::string>& entries)
{
    // These pointers borrow the text of entries, which the caller keeps alive until the call
    // returns. An empty list is passed on with a count of 0.
    std::vector<const char*> texts;
    for (const std::string& entry : entries)
        texts.push_back(entry.c_str());
    std::lock_guard<std::mutex> lock(m_lock);
    return m_operations.setKeyLockNames(texts.data(), texts.size());
}

bool Keyguard::testAndSet(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_operations.testAndSet(key.c_str());
}

bool Keyguard::release(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_operations.release(key.c_str());
}

} // namespace ZorbixGui
