// A thread of zorbix: a subclass gives run, start creates the POSIX thread that calls it
// with the argument given, and join waits for it to end.
#ifndef ZORBIX_CLI_CLITHREAD_H
#define ZORBIX_CLI_CLITHREAD_H

#include <pthread.h>

namespace VornDiags
{
namespace BriskCli
{

class CliThread
{
public:
    CliThread();
    // The creator joins the thread before it destroys the object; a thread that was not
    // joined is detached here, so that its resources go when it ends.
    virtual ~CliThread();

    CliThread(const CliThread&) = delete;
    CliThread& operator=(const CliThread&) = delete;

    virtual void run(void* argument) = 0;

    // Creates the thread. Throws CliException (code 1) when the attributes or the thread
    // cannot be made; nothing runs then.
    void start(void* argument);
    // Waits until the thread has ended; returns at once when none was created or it was
    // joined already.
    void join();

    // The start routine of every thread: argument is the CliThreadArgument.
    static void* proxyRun(void* argument);

    pthread_t* getHandle();

    // Test seam: the call that creates the thread (pthread_create unless set; null
    // restores it).
    using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static void setCreateFunction(CreateFunction create);

private:
    pthread_t m_thread;
    bool m_started;
    bool m_joinable; // a thread was created and not joined yet
};

// What travels from start to the new thread.
class CliThreadArgument
{
public:
    CliThreadArgument(CliThread* thread, void* argument);
    virtual ~CliThreadArgument();

    CliThread* getThread() const;
    void* getArgument() const;

private:
    CliThread* m_thread; // not owned
    void* m_argument;    // not owned
};

} // namespace BriskCli
} // namespace VornDiags

#endif
