// Drive settings that take a MODE SENSE and a MODE SELECT: data compression, the write
// cache (buffered mode) and the block length.  The object carries the outcome of the command
// that decided each operation, so a failure is inspected on it as on any command.
#pragma once

#include "ScsiCommand.h"

class ScsiTarget;

class TapeMetaCommands : public ScsiCommand
{
public:
    explicit TapeMetaCommands(ScsiTarget* target);

    ReturnCode getCompression(bool* enabled);
    ReturnCode setCompression(bool enable);
    ReturnCode getWriteCache(bool* enabled);
    ReturnCode setWriteCache(bool enable);
    ReturnCode getBlockLength(unsigned long& length);
    ReturnCode setBlockLength(unsigned long length, unsigned long* previous);
    void takeoverCmdData(ScsiCommand& other);

private:
    enum class Change
    {
        Compression,
        WriteCache
    };
    ReturnCode changeSetting(Change change, bool enable);
    // Where the mode page starts in returned mode data, after the header and whatever block
    // descriptor the drive returned; 0 when the data hold no whole data-compression page.
    static unsigned locatePage(const ScsiCommand& sense, unsigned* pageEnd);
    ReturnCode refuseLayout(const char* operation, const ScsiCommand& sense);
    // Mode sense with the block descriptor, which must be whole: the current block length.
    ReturnCode readBlockLength(const char* operation, ScsiCommand& sense, unsigned long& length);

    ScsiTarget& m_target;
};
