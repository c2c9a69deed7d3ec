/*
 * Copies a controller's TTY log into the output file, chunk by chunk. Each pass of the loop in
 * runTest clears one buffer, reads into it at the current offset, checks the byte count the
 * controller gives, moves the offset on and writes the text. A short chunk ends the log; a failed
 * command, an oversized count, a write error or the size limit ends the test earlier.
 */
#include "SASControllerTTYLogTest.h"

#include <cstring>
#include <new>

namespace SASTest
{

const TestTraits SASControllerTTYLogTest::TRAITS = {"SASControllerTTYLogTest", LogKind::Formatter,
                                                    false, true};

SASControllerTTYLogTest::SASControllerTTYLogTest(SASProgressCallback callback, void* context,
                                                 GenericSASDevice* device)
    : TestObject(TRAITS, callback, context, device)
{
}

PluginResult SASControllerTTYLogTest::runTest(int /*testParameter*/)
{
    log("Controller TTY Log Test: Entering runTest()\n", LOG_DETAIL);
    // One byte more than the reply, so that its text always ends in a NUL.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[TTY_BUFFER_SIZE]);
    // The cast is unchecked, so m_debugLog must really hold a SASLogFormatter; TRAITS names
    // LogKind::Formatter for it.
    SASLogFormatter* output = static_cast<SASLogFormatter*>(m_debugLog.get());
    if (buffer == nullptr || output == nullptr)
    {
        log("SASControllerTTYLogTest failed to allocate memory for ttylog\n", LOG_DETAIL);
        return doReturn(MSG_CONTROLLER_FAILED, TEST_WARNING, EVENT_ERROR);
    }
    uint8_t reference[8];
    deviceReference(reference);
    // Starts at a full chunk to enter the loop. A log of exactly two chunks takes three reads, the
    // last returning 0 bytes.
    uint32_t count = MR_TTY_CHUNK;
    uint32_t offset = 0;
    while (count >= MR_TTY_CHUNK)
    {
        // Bounds the loop if the controller keeps sending full chunks. Text written so far stays,
        // and the result is a warning.
        if (offset >= MAX_TTY_LOG_BYTES)
        {
            log("SASControllerTTYLogTest::TTY log cut at %u bytes\n", LOG_FAILURE, offset);
            return doReturn(MSG_CONTROLLER_WARNING, TEST_WARNING, EVENT_WARNING);
        }
        // Without this, a short reply could be followed by the tail of the chunk before it, as the
        // text is passed on without a length.
        std::memset(buffer.get(), 0, TTY_BUFFER_SIZE);
        SL_DCMD_FRAME_T frame;
        std::memset(&frame, 0, sizeof frame);
        frame.replySize = sizeof(MR_TTY_LOG_REPLY);
        frame.opcode = MR_DCMD_CTRL_TTY_LOG_READ;
        frame.flags = MR_DCMD_FRAME_FLAGS;
        frame.readOffset = offset;
        frame.pReply = buffer.get();
        const int status = Talker::SASStoreLibTalker::ProcessLibCommand(
            SL_CMD_TYPE_PASSTHRU, SL_DCMD_PASSTHRU, m_device.ctrlId, reference, &frame,
            sizeof frame, Talker::NO_PARAMETER);
        if (status != SL_SUCCESS)
        {
            log("SASControllerTTYLogTest::Get TTY Log Failed: %x\n", LOG_DETAIL, status);
            return doReturn(MSG_CONTROLLER_FAILED, TEST_FAILED, EVENT_ERROR);
        }
        MR_TTY_LOG_REPLY reply;
        std::memcpy(&reply, buffer.get(), sizeof reply);
        count = reply.count;
        // Must come before the offset moves, or the next read would skip text that never fitted in
        // the reply.
        if (count > sizeof reply.text)
        {
            log("SASControllerTTYLogTest::Get TTY Log returned %u bytes, more than its buffer "
                "holds\n",
                LOG_FAILURE, count);
            return doReturn(MSG_CONTROLLER_FAILED, TEST_FAILED, EVENT_ERROR);
        }
        offset += count;
        const char* text =
            reinterpret_cast<const char*>(buffer.get()) + offsetof(MR_TTY_LOG_REPLY, text);
        if (output->log2OutputFile(text) == -1)
            return doReturn(MSG_OUTPUT_FILE_FAILED, TEST_FAILED, EVENT_ERROR);
    }
    return doReturn(MSG_TEST_PASSED, TEST_PASSED, EVENT_INFORMATION);
}

} // namespace SASTest
