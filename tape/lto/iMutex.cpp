/*
 * Wraps an error-checking pthread mutex and turns its errors into small codes; m_initOk keeps
 * Lock, Unlock and the destructor away from a mutex whose initialisation failed.
 */
#include "iMutex.h"

#include <cerrno>

iMutex::iMutex()
{
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0)
        return;
    if (pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK) == 0)
        m_initOk = pthread_mutex_init(&m_mutex, &attributes) == 0;
    // The mutex does not need the attributes once it is initialised.
    pthread_mutexattr_destroy(&attributes);
}

iMutex::~iMutex()
{
    if (m_initOk)
        pthread_mutex_destroy(&m_mutex);
}

int iMutex::Lock()
{
    if (!m_initOk)
        return 5;
    int rc = pthread_mutex_lock(&m_mutex);
    if (rc == 0)
        return 0;
    return rc == EDEADLK ? 2 : 5;
}

int iMutex::Unlock()
{
    if (!m_initOk)
        return 5;
    int rc = pthread_mutex_unlock(&m_mutex);
    if (rc == 0)
        return 0;
    return rc == EPERM ? 4 : 5;
}
