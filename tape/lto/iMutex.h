// A process-private, error-checking mutex: Lock reports a deadlock (the caller holds it
// already) and Unlock reports a caller that does not hold it.
#pragma once

#include <pthread.h>

class iMutex
{
public:
    iMutex();
    ~iMutex();
    iMutex(const iMutex&) = delete;
    iMutex& operator=(const iMutex&) = delete;

    int Lock();   // 0 locked, 2 deadlock, 5 other error
    int Unlock(); // 0 unlocked, 4 not the owner, 5 other error
    bool IsInitOk() const { return m_initOk; }

private:
    pthread_mutex_t m_mutex;
    bool m_initOk = false;
};

// Holds an iMutex for a scope.
class iMutexLock
{
public:
    explicit iMutexLock(iMutex& mutex) : m_mutex(mutex) { m_locked = m_mutex.Lock() == 0; }
    ~iMutexLock()
    {
        if (m_locked)
            m_mutex.Unlock();
    }
    iMutexLock(const iMutexLock&) = delete;
    iMutexLock& operator=(const iMutexLock&) = delete;

private:
    iMutex& m_mutex;
    bool m_locked;
};
