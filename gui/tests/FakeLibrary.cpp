/*
 * Provides a table of library operations that answer with fixed texts and numbers. The request
 * operations and two of the others also append a Call to a shared list. install hands the table's
 * factory to InterfaceManager and clears the record, a test then drives the code under test, and
 * calls returns what arrived. One mutex guards the list and the scripted id, so the operations may
 * run on other threads.
 */
#include "FakeLibrary.h"

#include <cstdlib>
#include <cstring>

namespace FakeLibrary
{

namespace
{

std::mutex s_mutex;
std::vector<Call> s_calls;
int s_nextId = 0;

// Reads through the request's own getAttribute callback and releases each result with free, so the
// callback must return malloc memory or null. Null is kept as "(none)", which tells an absent
// attribute from an empty one.
Call readAll(const char* operation, const ZRM_RequestObject* request)
{
    Call call{operation, {}};
    for (const char* name : {"testKey", "deviceKey", "quickMode", "runPasses", "_Key"})
    {
        char* value = request->getAttribute(request->context, name);
        call.read[name] = value != nullptr ? value : "(none)";
        std::free(value);
    }
    return call;
}

void record(const Call& call)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_calls.push_back(call);
}

// The copy comes from malloc because ZRM_freeText below ends in free.
char* text(const char* value)
{
    return ::strdup(value);
}

ZorbixGui::ZrmOperations operations()
{
    ZorbixGui::ZrmOperations ops;
    ops.ZRM_InterfaceManager_initialize = [](const char* language) {
        record({"initialize", {{"language", language}}});
    };
    ops.ZRM_InterfaceManager_enumerateAll = [] { record({"enumerateAll", {}}); };
    ops.ZRM_InterfaceManager_getEnumerationProgress = [] { return 40; };
    ops.ZRM_InterfaceManager_getDeviceCreationProgress = [] { return -1; };
    ops.ZRM_InterfaceManager_getDeviceTestTree = [] { return text("<tree>device</tree>"); };
    ops.ZRM_InterfaceManager_getTestDeviceTree = [] { return text("<tree>test</tree>"); };
    ops.ZRM_InterfaceManager_getPackageTestDeviceTree = [] { return text(""); };
    ops.ZRM_InterfaceManager_getPackageObjects = [] { return text(""); };
    ops.ZRM_InterfaceManager_getTestObjects = [] { return text("<testMap></testMap>"); };
    ops.ZRM_InterfaceManager_getDeviceObjects = [] { return text("<deviceMap></deviceMap>"); };
    ops.ZRM_InterfaceManager_getTestOnDeviceObjects = [] { return text(""); };
    // The return type is spelled out because a bare nullptr would deduce nullptr_t, which does not
    // fit a function returning char*.
    ops.ZRM_InterfaceManager_getRequestObjects = []() -> char* { return nullptr; };
    ops.ZRM_InterfaceManager_getReportObjects = [] { return text(""); };
    ops.ZRM_Request_queue = [](const ZRM_RequestObject* request)
    {
        // record locks s_mutex itself and must finish before the next line locks it, since the
        // mutex is not recursive.
        record(readAll("queue", request));
        std::lock_guard<std::mutex> lock(s_mutex);
        // The id does not count up: every queued request gets the same one until setNextId changes
        // it.
        return s_nextId;
    };
    ops.ZRM_Request_abort = [](const ZRM_RequestObject* request)
    { record(readAll("abort", request)); };
    ops.ZRM_Request_suspend = [](const ZRM_RequestObject* request)
    { record(readAll("suspend", request)); };
    ops.ZRM_Request_resume = [](const ZRM_RequestObject* request)
    { record(readAll("resume", request)); };
    ops.ZRM_User_hasAllRights = [] { return true; };
    ops.ZRM_SystemInterface_getMachineId = [] { return text("machine"); };
    ops.ZRM_SystemInterface_getOs = [] { return text("os"); };
    ops.ZRM_freeText = [](char* value) { std::free(value); };
    return ops;
}

} // namespace

void install()
{
    ZorbixGui::InterfaceManager::setLoaderForTests(&operations);
    reset();
}

void reset()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_calls.clear();
    s_nextId = 0;
}

std::vector<Call> calls()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    // The copy is made under the lock, so a caller can inspect it while more calls arrive.
    return s_calls;
}

void setNextId(int id)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_nextId = id;
}

} // namespace FakeLibrary
