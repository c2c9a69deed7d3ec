/*
 * Runs a subclass's run method on a POSIX thread. start packs the object and its argument into a
 * CliThreadArgument, and proxyRun unpacks them on the new thread and calls run. m_joinable records
 * whether a thread is still owed a join or a detach; it is a plain bool, so start, join and
 * destruction belong on one thread. Call join before a second start, which overwrites the handle.
 */
#include "CliThread.h"

#include "CliException.h"

#include <sched.h>

#include <atomic>

namespace VornDiags
{
namespace BriskCli
{

namespace
{

std::atomic<CliThread::CreateFunction> s_create{nullptr};

int createThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                 void* argument)
{
    const CliThread::CreateFunction create = s_create.load();
    return create != nullptr ? create(thread, attributes, routine, argument)
                             : pthread_create(thread, attributes, routine, argument);
}

} // namespace

CliThread::CliThread() : m_thread(), m_started(false), m_joinable(false) {}

CliThread::~CliThread()
{
    if (m_joinable)
        pthread_detach(m_thread);
}

void CliThread::start(void* argument)
{
    // Every failing call counts, whatever its code.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        throw CliException("pthread_attr_init() in thread creation", 1);
    m_started = true;
    if (pthread_attr_setschedpolicy(&attributes, SCHED_OTHER) != 0)
    {
        pthread_attr_destroy(&attributes);
        throw CliException("pthread_attr_setschedpolicy() error in thread creation", 1);
    }
    // Ownership passes to proxyRun once the thread exists; if creation fails, proxyRun never runs
    // and start deletes it.
    CliThreadArgument* threadArgument = new CliThreadArgument(this, argument);
    if (createThread(&m_thread, &attributes, &CliThread::proxyRun, threadArgument) != 0)
    {
        pthread_attr_destroy(&attributes);
        delete threadArgument;
        throw CliException("pthread_create() error in thread creation", 1);
    }
    m_joinable = true;
    pthread_attr_destroy(&attributes);
}

void CliThread::join()
{
    if (!m_joinable)
        return;
    // Cleared so that neither a second join nor the destructor touches the handle again: using it
    // after pthread_join is undefined.
    m_joinable = false;
    pthread_join(m_thread, nullptr);
}

void* CliThread::proxyRun(void* argument)
{
    CliThreadArgument* threadArgument = static_cast<CliThreadArgument*>(argument);
    CliThread* thread = threadArgument->getThread();
    void* runArgument = threadArgument->getArgument();
    // Both pointers were copied out, so the carrier can go before run, however long run takes.
    delete threadArgument;
    thread->run(runArgument);
    return nullptr;
}

pthread_t* CliThread::getHandle()
{
    return &m_thread;
}

void CliThread::setCreateFunction(CreateFunction create)
{
    s_create.store(create);
}

CliThreadArgument::CliThreadArgument(CliThread* thread, void* argument)
    : m_thread(thread), m_argument(argument)
{
}

CliThreadArgument::~CliThreadArgument()
{
    m_thread = nullptr;
    m_argument = nullptr;
}

CliThread* CliThreadArgument::getThread() const
{
    return m_thread;
}

void* CliThreadArgument::getArgument() const
{
    return m_argument;
}

} // namespace BriskCli
} // namespace VornDiags
