// Ctrl-C (SIGINT) or SIGTERM while zorbix runs. The signal handler only hands the interrupt
// over to a thread of the program, which prints the abort message and aborts the running
// job's requests; an interrupt never ends the program. SIGPIPE is ignored, so that output
// that a reader no longer takes is reported as a failed write.
#ifndef ZORBIX_CLI_INTERRUPTHANDLER_H
#define ZORBIX_CLI_INTERRUPTHANDLER_H

namespace VornDiags
{
namespace BriskCli
{

class InterruptHandler
{
public:
    using SignalHandler = void (*)(int);
    using Work = void (*)(int);

    InterruptHandler();
    // Stops the interrupt thread.
    virtual ~InterruptHandler();

    InterruptHandler(const InterruptHandler&) = delete;
    InterruptHandler& operator=(const InterruptHandler&) = delete;

    // Starts the interrupt thread and installs interruptHandler for SIGINT and SIGTERM, and
    // ignores SIGPIPE; returns the previous handler of SIGINT. Every other thread that the
    // calling thread starts afterwards keeps both blocked, so that only the interrupt thread
    // is disturbed by them. Call it before
    // any other thread exists. Throws CliException when the thread cannot be started.
    SignalHandler install();

    // Waits for the interrupt thread to finish the interrupt in hand and ends it; later
    // interrupts are ignored. Safe to call twice.
    void stop();

    // The signal handler: passes the signal number to the interrupt thread, nothing else.
    static void interruptHandler(int signalNumber);

    // The work of one interrupt, on the interrupt thread: for SIGINT and SIGTERM, the abort
    // message and, when a job processor is registered with the main object, its abort.
    static void handleInterrupt(int signalNumber);

    // Returns once no interrupt is being handled. The job clears its processor's
    // registration, then calls this before it deletes the processor.
    static void waitUntilIdle();

    // Test seam: what the interrupt thread does with each interrupt (handleInterrupt
    // unless set; null restores it).
    static void setWork(Work work);
};

} // namespace BriskCli
} // namespace VornDiags

#endif
