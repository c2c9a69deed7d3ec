// Drive identification, generation, expected durations and the wait for a ready drive.
#pragma once

#include "ScsiTarget.h"

#include <cstdint>

// The text that the system maker's drives carry in their vendor-specific identification
// data (page 0xDC bytes 8-11 and their buffer data), and the value of standard INQUIRY
// byte 41 on its generation 3 drives.
constexpr char VORN_MAKER_MARK[] = "VORN";
constexpr std::uint8_t VORN_GENERATION3_MARK = 0x56;

std::uint8_t getGenerationOfDrive(ScsiTarget* drive);
bool isVornDrive(ScsiTarget* drive);
double getTestDuration(int deviceNumber, int key);
// TEST UNIT READY until the drive is ready, gives up, or the sub-test of `handle` is
// cancelled: then WAIT_CANCELLED, else WAIT_DONE (0).
constexpr int WAIT_DONE = 0;
constexpr int WAIT_CANCELLED = 4;
int wait4Ready(int handle, ScsiTarget* drive);
