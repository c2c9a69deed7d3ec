// A non-recursive mutex that yields a few times before it blocks. Only the thread that
// holds it can unlock it; an unlock from any other thread is ignored.
#ifndef ZORBIX_CLI_CLIMUTEX_H
#define ZORBIX_CLI_CLIMUTEX_H

#include <pthread.h>

class CliMutex
{
public:
    CliMutex();
    virtual ~CliMutex();

    CliMutex(const CliMutex&) = delete;
    CliMutex& operator=(const CliMutex&) = delete;

    virtual void lock();
    virtual void unlock();

private:
    // An error-checking mutex: the library itself knows the owner, so a stray unlock is
    // refused without reading any field of ours outside the lock.
    pthread_mutex_t m_mutex;
};

#endif
