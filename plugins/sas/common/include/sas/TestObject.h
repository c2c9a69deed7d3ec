// The common skeleton of the six test objects and the run sequence of the plug-ins'
// exported run, Cleanup and abortTest.
//
// A test class derives from TestObject, passes its name and kind of log to it, and adds
// runTest(int) (and abortTest() where its plug-in forwards the abort). Every outcome of a
// test is a result record built by doReturn.
#ifndef SAS_TESTOBJECT_H
#define SAS_TESTOBJECT_H

#include "sas/Log2DebugFile.h"
#include "sas/SASLogFormatter.h"
#include "sas/SASStoreLibTalker.h"
#include "sas/SASTypes.h"
#include <common/CBoundary.h>

#include <pthread.h>

#include <cstdarg>
#include <memory>
#include <new>

namespace SASTest
{

enum class LogKind
{
    DebugFile, // a Log2DebugFile
    Formatter, // a SASLogFormatter, which also writes the output file
};

struct TestTraits
{
    const char* className; // without namespace, as the log lines name it
    LogKind logKind;       // of the debug log
    bool withOutputWriter; // a second writer on the same record (controller self test)
    bool logsTalkerCheck;  // the controller and disk tests log isTalkerValid
};

class TestObject
{
public:
    virtual ~TestObject();
    TestObject(const TestObject&) = delete;
    TestObject& operator=(const TestObject&) = delete;

    // The one way a test builds its result.
    PluginResult doReturn(int msgCode, int testResult, int eventType);
    bool isTalkerValid();
    // The test object into the talker's and the test's own record copies.
    void setTestPointer();

    int32_t state() const { return m_state; }
    bool isDone() const { return m_done; }
    const char* className() const { return m_traits.className; }

protected:
    TestObject(const TestTraits& traits, SASProgressCallback callback, void* context,
               GenericSASDevice* device);

    void log(const char* format, int level, ...) noexcept __attribute__((format(printf, 2, 4)));
    // {running, percent} through the host's callback, when there is one.
    void reportProgress(int32_t percent);
    // The tape tests' progress: the talker's percentage set to percent, then reported.
    void reportTalkerProgress(int32_t percent);
    // The record's device reference: its deviceId and debugLevel words.
    void deviceReference(uint8_t reference[8]) const;

    // Runs body(this) on the test's progress thread; false when it cannot be started.
    bool startProgressThread(void (*body)(TestObject*));
    // Waits for the progress thread to end and logs its exit code; nothing when none runs.
    void terminateThread();

    const TestTraits m_traits;
    bool m_done = false;
    int32_t m_reserved = 0;
    SASProgressCallback m_callback = nullptr;
    void* m_context = nullptr;
    int32_t m_state = 0;
    GenericSASDevice m_device;
    std::unique_ptr<Talker::SASStoreLibTalker> m_talker;
    std::unique_ptr<Log2DebugFile> m_debugLog;
    PluginResult m_result;
    std::unique_ptr<SASLogFormatter> m_outputWriter;

private:
    static void* proxyUpdateProgress(void* test);
    pthread_t m_progressThread{};
    bool m_progressRunning = false;
    void (*m_progressBody)(TestObject*) = nullptr;
};

PluginResult makeResult(int testResult, int msgCode, int eventType);

// The objects this plug-in created and has not destroyed, so that Cleanup, abortTest and a
// second run touch only those.
void registerTestObject(TestObject* test);
// Removes test from the live objects; false when it is not one.
bool unregisterTestObject(void* test);
// Calls work(test) under the registry's lock when test is live.
void withLiveTestObject(void* test, void (*work)(TestObject*));

// run: builds the test object, checks the talker and runs the test.
template <class Test>
PluginResult runPlugin(GenericSASDevice* device, int parameter, SASProgressCallback callback,
                       void* context, int talkerInvalidCode, int failureCode) noexcept
{
    const PluginResult notCreated = makeResult(TEST_FAILED, MSG_OBJECT_NOT_CREATED, EVENT_ERROR);
    if (device == nullptr)
        return notCreated;
    // A second run without Cleanup: the earlier object goes first.
    if (unregisterTestObject(device->testObject))
        delete static_cast<TestObject*>(device->testObject);
    device->testObject = nullptr;
    Test* test = VornDiags::Common::guardedCall<Test*>(
        nullptr, [&] { return new (std::nothrow) Test(callback, context, device); });
    if (test == nullptr)
        return notCreated;
    VornDiags::Common::guardedCall([&] { registerTestObject(test); });
    device->testObject = test;
    return VornDiags::Common::guardedCall(makeResult(TEST_FAILED, failureCode, EVENT_ERROR),
                                          [&]
                                          {
                                              if (!test->isTalkerValid())
                                                  return test->doReturn(talkerInvalidCode,
                                                                        TEST_WARNING, EVENT_ERROR);
                                              test->setTestPointer();
                                              return test->runTest(parameter);
                                          });
}

// Cleanup: destroys the test object of the record and clears testObject.
void cleanupPlugin(GenericSASDevice* device) noexcept;

// abortTest of the plug-ins that hand it to the test object.
template <class Test>
void abortPlugin(GenericSASDevice* device) noexcept
{
    if (device == nullptr)
        return;
    VornDiags::Common::guardedCall(
        [&]
        {
            withLiveTestObject(device->testObject,
                               [](TestObject* test) { static_cast<Test*>(test)->abortTest(); });
        });
}

} // namespace SASTest

#endif
