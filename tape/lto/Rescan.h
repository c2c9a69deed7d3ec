// Requests to the kernel to forget and probe the devices of a host adapter, written as plain
// text to its SCSI request files; nothing goes through a shell.
#pragma once

#include <scsi/sg.h>

#include <string>

bool extractDataFromString(const std::string& line, sg_scsi_id* id);
bool isDevicePresentInProcScsi(unsigned host, unsigned channel, unsigned id, unsigned lun);
void removeDevicesFromProcScsi(unsigned host, unsigned& highestChannel);
bool rescanBus(unsigned host, unsigned highestChannel);
// A file system or swap lies on the device or one of its partitions, or the device has
// holders: the kernel is not asked to remove or add it.
bool isDeviceMounted(unsigned host, unsigned channel, unsigned id, unsigned lun);
bool linuxRemoveSingleDevice(unsigned host, unsigned channel, unsigned id, unsigned lun);
bool linuxAddSingleDevice(unsigned host, unsigned channel, unsigned id, unsigned lun);
void updateScsiProcOfAttachedLunsForOneDevice(unsigned host, unsigned channel, unsigned id,
                                              unsigned lun);
void updateScsiProcOfAttachedLunsForAllDevices();
