#include "CliMutex.h"

#include <sched.h>

#include <cstdlib>

namespace
{
const int TRY_COUNT = 5;
}

CliMutex::CliMutex()
{
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0 ||
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK) != 0 ||
        pthread_mutex_init(&m_mutex, &attributes) != 0)
    {
        // Without its mutex the logger could interleave lines; nothing sensible remains.
        std::abort();
    }
    pthread_mutexattr_destroy(&attributes);
}

CliMutex::~CliMutex()
{
    pthread_mutex_lock(&m_mutex);
    pthread_mutex_unlock(&m_mutex);
    pthread_mutex_destroy(&m_mutex);
}

void CliMutex::lock()
{
    for (int i = 0; i < TRY_COUNT; ++i)
    {
        const bool locked = pthread_mutex_trylock(&m_mutex) == 0;
        sched_yield();
        if (locked)
            return;
    }
    sched_yield();
    // A thread that already holds the mutex gets EDEADLK here instead of hanging.
    pthread_mutex_lock(&m_mutex);
}

void CliMutex::unlock()
{
    // EPERM for a thread that does not hold the mutex: nothing happens.
    pthread_mutex_unlock(&m_mutex);
}
