#include "InterruptHandler.h"

#include "BriskCliConstants.h"
#include "BriskCliMain.h"
#include "CliException.h"
#include "CliJobProcessor.h"
#include "CliLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>

namespace VornDiags
{
namespace BriskCli
{

namespace
{

// The byte that tells the interrupt thread to end; every other byte is a signal number.
const unsigned char STOP = 0;

// Written by the signal handler, read by the interrupt thread.
int s_pipe[2] = {-1, -1};
std::thread s_thread;
std::atomic<InterruptHandler::Work> s_work{nullptr};
// Held while an interrupt is handled.
std::mutex s_busy;

void sendByte(unsigned char byte)
{
    while (::write(s_pipe[1], &byte, 1) < 0 && errno == EINTR)
    {
    }
}

// The signals that abort the job: Ctrl-C, and a request to end from outside, which must
// not leave the controller running requests that nobody owns.
sigset_t interruptSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void interruptLoop()
{
    // The one thread that takes the interrupt signals.
    const sigset_t interrupt = interruptSignals();
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);

    for (;;)
    {
        unsigned char byte = STOP;
        const ssize_t got = ::read(s_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == STOP)
            return;
        std::lock_guard<std::mutex> busy(s_busy);
        const InterruptHandler::Work work = s_work.load();
        try
        {
            (work != nullptr ? work : &InterruptHandler::handleInterrupt)(byte);
        }
        catch (const CliException& e)
        {
            logError("Abort failed - " + e.getMessage());
        }
        catch (const std::exception& e)
        {
            logError(std::string("Abort failed - ") + e.what());
        }
    }
}

void closePipe()
{
    for (int& fd : s_pipe)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace

InterruptHandler::InterruptHandler() = default;

InterruptHandler::~InterruptHandler()
{
    stop();
}

InterruptHandler::SignalHandler InterruptHandler::install()
{
    if (s_thread.joinable())
        throw CliException("Interrupt handler installed twice", 1);
    if (::pipe2(s_pipe, O_CLOEXEC) != 0)
        throw CliException("pipe() error in interrupt handler set-up", 1);
    // The handler never waits: a full pipe drops the interrupt.
    ::fcntl(s_pipe[1], F_SETFL, ::fcntl(s_pipe[1], F_GETFL) | O_NONBLOCK);

    // Blocked here before the thread starts, so that the calling thread and every thread it
    // starts later leave the interrupt signals to the interrupt thread.
    const sigset_t interrupt = interruptSignals();
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);

    // Installed before the thread that takes them exists, so that no interrupt finds the
    // default action; the pipe keeps it until the thread reads it.
    struct sigaction action = {};
    action.sa_handler = &InterruptHandler::interruptHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction previous = {};
    struct sigaction previousTerm = {};
    sigaction(SIGINT, &action, &previous);
    sigaction(SIGTERM, &action, &previousTerm);
    // A reader that went away makes writes fail, which the program reports, instead of
    // ending the program in the middle of a run.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    try
    {
        s_thread = std::thread(&interruptLoop);
    }
    catch (const std::system_error&)
    {
        sigaction(SIGINT, &previous, nullptr);
        sigaction(SIGTERM, &previousTerm, nullptr);
        pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
        closePipe();
        throw CliException("pthread_create() error in interrupt handler set-up", 1);
    }
    return previous.sa_handler;
}

void InterruptHandler::stop()
{
    if (!s_thread.joinable())
        return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, nullptr);
    sigaction(SIGTERM, &ignore, nullptr);
    sendByte(STOP);
    s_thread.join();
    closePipe();
}

void InterruptHandler::interruptHandler(int signalNumber)
{
    const int savedErrno = errno;
    if (signalNumber > 0 && signalNumber < 256 && s_pipe[1] >= 0)
        sendByte(static_cast<unsigned char>(signalNumber));
    errno = savedErrno;
}

void InterruptHandler::handleInterrupt(int signalNumber)
{
    if (signalNumber != SIGINT && signalNumber != SIGTERM)
        return;
    std::cout << BriskCliConstants::APP_ABORTING << std::endl;
    CliJobProcessor* processor = BriskCliMain::getInstance()->getProcessor();
    if (processor != nullptr)
        processor->abort();
}

void InterruptHandler::waitUntilIdle()
{
    std::lock_guard<std::mutex> busy(s_busy);
}

void InterruptHandler::setWork(Work work)
{
    s_work.store(work);
}

} // namespace BriskCli
} // namespace VornDiags
