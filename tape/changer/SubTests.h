// The library sub-tests, each the body of a sub-test thread given its running-test record.
#ifndef TAPE_CHANGER_SUBTESTS_H
#define TAPE_CHANGER_SUBTESTS_H

#include "Records.h"

void* CommunicationTestThread(void* record);
void* RAMTestThread(void* record);
void* DiagnosticTestThread(void* record);
void* InventoryTestThread(void* record);
void* SlotToSlotTestThread(void* record);
void* SlotToDriveTestThread(void* record);
void* SlotToIETestThread(void* record);
void* EjectTestThread(void* record);

// The thread function of a test id, or null for an id the module does not run.
using SubTestFunction = void* (*)(void*);
SubTestFunction SubTestFor(int testId);

#endif
