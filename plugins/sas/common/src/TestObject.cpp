/*
 * Holds the common part of a device test: its log, its talker, progress reports, one worker thread
 * and the result handed back. The constructor builds log and talker from the device,
 * startProgressThread may launch the worker, and doReturn fills in the stored result. Beside that,
 * a set of live objects behind one mutex lets code with an untyped pointer check it before use.
 * registerTestObject adds an object, withLiveTestObject runs work on it under the lock, and
 * cleanupPlugin takes it out and deletes it; neither of the last two touches an object that is not
 * in the set.
 */
#include "sas/TestObject.h"

#include <cstring>
#include <mutex>
#include <set>

namespace SASTest
{

namespace
{

std::mutex s_liveMutex; // guards s_live and the objects' lifetime during withLiveTestObject
std::set<void*> s_live;

} // namespace

PluginResult makeResult(int testResult, int msgCode, int eventType)
{
    PluginResult result;
    std::memset(&result, 0, sizeof result);
    result.testResult = testResult;
    result.msgCode = msgCode;
    result.eventType = eventType;
    return result;
}

void registerTestObject(TestObject* test)
{
    std::lock_guard<std::mutex> lock(s_liveMutex);
    s_live.insert(test);
}

// True means that this very call took the pointer out, so of two callers with the same pointer
// only one gets to delete the object.
bool unregisterTestObject(void* test)
{
    if (test == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(s_liveMutex);
    return s_live.erase(test) != 0;
}

// The mutex stays held while work runs, which keeps cleanupPlugin from deleting the object
// meanwhile. It is not recursive, so work must not register, unregister or clean up a test object:
// the thread would wait for itself.
void withLiveTestObject(void* test, void (*work)(TestObject*))
{
    std::lock_guard<std::mutex> lock(s_liveMutex);
    if (test != nullptr && s_live.count(test) != 0)
        work(static_cast<TestObject*>(test));
}

void cleanupPlugin(GenericSASDevice* device) noexcept
{
    if (device == nullptr || device->testObject == nullptr)
        return;
    VornDiags::Common::guardedCall(
        [&]
        {
            // Removal has to come before the delete: it waits for a running withLiveTestObject to
            // finish, and later calls no longer find the pointer. If the pointer is not in the
            // set, object and field both stay as they are.
            if (unregisterTestObject(device->testObject))
            {
                delete static_cast<TestObject*>(device->testObject);
                device->testObject = nullptr;
            }
        });
}

TestObject::TestObject(const TestTraits& traits, SASProgressCallback callback, void* context,
                       GenericSASDevice* device)
    : m_traits(traits)
{
    // The log is created first because log() drops its messages while m_debugLog is null. A failed
    // nothrow allocation leaves the pointer null instead of throwing.
    if (traits.logKind == LogKind::Formatter)
        m_debugLog.reset(new (std::nothrow) SASLogFormatter(device));
    else
        m_debugLog.reset(new (std::nothrow) Log2DebugFile(device));
    if (traits.withOutputWriter)
        m_outputWriter.reset(new (std::nothrow) SASLogFormatter(device));
    log("%s Constructor\n", LOG_DETAIL, traits.className);
    log("ctrlId = %d\n", LOG_DETAIL, static_cast<int>(device->ctrlId));
    log("deviceId = %d\n", LOG_DETAIL, static_cast<int>(device->deviceId));
    Talker::setPackageDirPath(device->packageDir);
    m_callback = callback;
    m_context = context;
    // The talker below is built from this copy, so the copy must be filled first.
    m_device = *device;
    m_state = DIAG_RUNNING;
    std::memset(&m_result, 0, sizeof m_result);
    m_talker.reset(new (std::nothrow) Talker::SASStoreLibTalker(m_device, m_debugLog.get()));
    if (m_talker == nullptr)
        log("StoreLibtalker NULL", LOG_FAILURE);
}

TestObject::~TestObject()
{
    // The worker may still use talker and log, so it is joined before they go. The talker goes
    // before the log because it was given a plain pointer to it.
    terminateThread();
    log("%s Destructor\n", LOG_DETAIL, m_traits.className);
    m_talker.reset();
    m_debugLog.reset();
    m_outputWriter.reset();
}

void TestObject::log(const char* format, int level, ...) noexcept
{
    if (m_debugLog == nullptr)
        return;
    va_list args;
    va_start(args, level);
    m_debugLog->vlog2DebugFile(format, level, args);
    va_end(args);
}

void TestObject::reportProgress(int32_t percent)
{
    if (m_callback != nullptr)
        m_callback(m_context, DiagStatus{DIAG_RUNNING, percent});
}

void TestObject::reportTalkerProgress(int32_t percent)
{
    // Needs a talker, so check isTalkerValid first. The callback gets the value read back from the
    // talker, not the argument.
    m_talker->setPercentComplete(percent);
    reportProgress(m_talker->getPercentComplete());
}

void TestObject::deviceReference(uint8_t reference[8]) const
{
    std::memcpy(reference, &m_device.deviceId, 4);
    std::memcpy(reference + 4, &m_device.debugLevel, 4);
}

void* TestObject::proxyUpdateProgress(void* test)
{
    TestObject* self = static_cast<TestObject*>(test);
    self->log("%s::proxyUpdateProgress()\n", LOG_DETAIL, self->m_traits.className);
    self->log("%s::updateProgress() thread id: %lu\n", LOG_DETAIL, self->m_traits.className,
              static_cast<unsigned long>(::pthread_self()));
    VornDiags::Common::guardedCall([&] { self->m_progressBody(self); });
    return nullptr;
}

bool TestObject::startProgressThread(void (*body)(TestObject*))
{
    if (m_progressRunning)
        return false;
    // Must be stored before the thread is created, since proxyUpdateProgress reads it from the new
    // thread.
    m_progressBody = body;
    m_progressRunning =
        ::pthread_create(&m_progressThread, nullptr, proxyUpdateProgress, this) == 0;
    return m_progressRunning;
}

void TestObject::terminateThread()
{
    if (!m_progressRunning)
        return;
    // Nothing here asks the worker to stop; the join waits until its body returns by itself. Until
    // then, and even after the body has ended, m_progressRunning stays true and
    // startProgressThread refuses a second thread.
    void* exitCode = nullptr;
    ::pthread_join(m_progressThread, &exitCode);
    m_progressRunning = false;
    log("%s::terminateThread() thread exit code: %ld\n", LOG_DETAIL, m_traits.className,
        static_cast<long>(reinterpret_cast<intptr_t>(exitCode)));
}

PluginResult TestObject::doReturn(int msgCode, int testResult, int eventType)
{
    log("%s::doReturn\n", LOG_DETAIL, m_traits.className);
    m_done = true;
    m_state = DIAG_RESULT_BUILT;
    // Only these three fields change; the rest of m_result keeps what it held, zero since the
    // constructor unless set elsewhere.
    m_result.msgCode = msgCode;
    m_result.testResult = testResult;
    m_result.eventType = eventType;
    log("%s::doReturn returning\n", LOG_DETAIL, m_traits.className);
    return m_result;
}

bool TestObject::isTalkerValid()
{
    if (m_talker != nullptr)
    {
        if (m_traits.logsTalkerCheck)
            log("%s::isTalkerValid() Talker is instatiated\n", LOG_DETAIL, m_traits.className);
        return true;
    }
    if (m_traits.logsTalkerCheck)
        log("%s::isTalkerValid() Talker invalid\n", LOG_FAILURE, m_traits.className);
    return false;
}

void TestObject::setTestPointer()
{
    // This marks the object's own copy of the device; the structure passed to the constructor is
    // not changed here.
    m_device.testObject = this;
    if (m_talker != nullptr)
        m_talker->setTestPointer(this);
}

} // namespace SASTest
