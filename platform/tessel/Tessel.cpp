#include "tessel/Tessel.h"

#include "Controller.h"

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

DiagnosticController* s_instance = nullptr;

} // namespace

DiagnosticController* DiagnosticController::getInstance()
{
    std::lock_guard<std::mutex> guard(instanceMutex());
    if (s_instance == nullptr)
        s_instance = new Internal::Controller;
    return s_instance;
}

DiagnosticController::~DiagnosticController()
{
    std::lock_guard<std::mutex> guard(instanceMutex());
    if (s_instance == this)
        s_instance = nullptr;
}

namespace Internal
{

Controller* currentController()
{
    std::lock_guard<std::mutex> guard(instanceMutex());
    return static_cast<Controller*>(s_instance);
}

void forgetController(DiagnosticController* controller)
{
    std::lock_guard<std::mutex> guard(instanceMutex());
    if (s_instance == controller)
        s_instance = nullptr;
}

} // namespace Internal
} // namespace Tessel
} // namespace VornDiags
