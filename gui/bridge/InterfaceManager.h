// Client of libZRMInterface: the documents, progress values and queueing of the object
// model, as texts and integers.
#pragma once

#include "gui/bridge/ZrmOperations.h"

#include <functional>
#include <mutex>
#include <string>

namespace ZorbixGui
{

class Request;

class InterfaceManager
{
public:
    // The singleton; the first call loads libZRMInterface. A failed load raises
    // LibraryLoadError and stores nothing, so the next call tries again.
    static InterfaceManager& getInstance();

    // Tests in the same process bind other operations (before the first getInstance).
    static void setLoaderForTests(std::function<ZrmOperations()> loader);

    virtual ~InterfaceManager() = default;

    // Creates the library's facade with this language for the life of the process.
    void initialize(const std::string& language);
    void enumerateAll();
    int getEnumerationProgress();
    int getDeviceCreationProgress();

    // Serialised on this object's lock, one at a time across all threads.
    std::string getDeviceTestTree();
    std::string getTestDeviceTree();
    std::string getDeviceObjects();
    std::string getTestObjects();
    std::string getRequestObjects();
    std::string getReportObjects();
    // Queues the request and stores the id as its "_Key" (also 0); returns the id.
    int queue(Request& request);

    const ZrmOperations& operations() const { return m_operations; }

private:
    explicit InterfaceManager(ZrmOperations operations);
    std::string takeText(char* text) const;

    const ZrmOperations m_operations;
    std::mutex m_lock; // serialises the documents and queueing
};

} // namespace ZorbixGui
