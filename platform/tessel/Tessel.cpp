/*
 * Implements a timed lock and access to the one shared DiagnosticController. getInstance creates a
 * Controller on first use and publishes it through an atomic pointer; the base destructor or
 * forgetController clears that pointer, after which getInstance makes a new one. One mutex
 * serialises creation and clearing.
 */
#include "tessel/Tessel.h"

#include "Controller.h"

#include <atomic>
#include <chrono>

namespace VornDiags
{
namespace Tessel
{

const int TesselConstants::mSconlDefaultLockTimeOut = 30000;

TesselLock::TesselLock(int defaultTimeOutMs) : m_defaultTimeOut(defaultTimeOutMs) {}

TesselLock::~TesselLock() = default;

int TesselLock::lock()
{
    return lock(m_defaultTimeOut);
}

int TesselLock::lock(int timeOutMs)
{
    // A negative timeout waits without limit, 0 tries without waiting, and a result of 1 means the
    // mutex was not obtained.
    if (timeOutMs < 0)
    {
        m_mutex.lock();
        return 0;
    }
    return m_mutex.try_lock_for(std::chrono::milliseconds(timeOutMs)) ? 0 : 1;
}

int TesselLock::unlock()
{
    m_mutex.unlock();
    return 0;
}

CallBackObject::CallBackObject() = default;
CallBackObject::~CallBackObject() = default;
DiagnosticPackage::~DiagnosticPackage() = default;
PackageTestInfo::~PackageTestInfo() = default;
DiagDevice::~DiagDevice() = default;
TestRequest::~TestRequest() = default;

namespace
{

std::mutex& instanceMutex()
{
    static std::mutex m;
    return m;
}

// Changed under instanceMutex; read without it where an instance exists, as the object
// library asks for it before nearly every call.
std::atomic<DiagnosticController*> s_instance{nullptr};

} // namespace

DiagnosticController* DiagnosticController::getInstance()
{
    if (DiagnosticController* c = s_instance.load(std::memory_order_acquire))
        return c;
    // Checks again under the mutex: of two threads that both saw null, the second finds the first
    // one's controller. The release store pairs with the acquire load above, so the lock-free path
    // sees a fully built object.
    std::lock_guard<std::mutex> guard(instanceMutex());
    if (s_instance.load(std::memory_order_relaxed) == nullptr)
        s_instance.store(new Internal::Controller, std::memory_order_release);
    return s_instance.load(std::memory_order_relaxed);
}

DiagnosticController::~DiagnosticController()
{
    std::lock_guard<std::mutex> guard(instanceMutex());
    if (s_instance.load() == this)
        s_instance.store(nullptr);
}

namespace Internal
{

// Returns null when there is no instance, where getInstance would create one. The cast relies on
// getInstance storing nothing but a Controller.
Controller* currentController()
{
    std::lock_guard<std::mutex> guard(instanceMutex());
    return static_cast<Controller*>(s_instance.load());
}

void forgetController(DiagnosticController* controller)
{
    std::lock_guard<std::mutex> guard(instanceMutex());
    if (s_instance.load() == controller)
        s_instance.store(nullptr);
}

} // namespace Internal
} // namespace Tessel
} // namespace VornDiags
