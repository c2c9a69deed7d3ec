// The module's lists: devices, running sub-tests and inventory elements, and the mutex that
// guards the running-test list and every record's result fields.
#ifndef TAPE_CHANGER_RECORDS_H
#define TAPE_CHANGER_RECORDS_H

#include "changercheck.h"

#include <cstddef>
#include <cstdint>

// Guards gpKELDFirst and each record's error, percent, continue and finished fields.
// Statically initialised and never destroyed while the module is loaded.
extern pthread_mutex_t gcsMainCriticalSection;

// The model class that a product identification (INQUIRY bytes 16 on, length bytes) selects.
int32_t ModelClassOf(const uint8_t* productId, size_t length);

KELDDev_struct* FindDev(int32_t deviceNumber);
// The tape device (type 1) that a drive element of this changer names, or null: only when the
// element's ID is valid, on the changer's host and channel with the element's target and LUN.
KELDDev_struct* GetDriveByTargetId(const KELDDev_struct* changerDev,
                                   const KELDElement_struct* drive);
// Frees every device record; the list becomes empty.
void FreeDeviceList(KELDDev_struct*& list);

// True when a record of this device number is not finished. Caller holds the mutex.
bool CheckForRunningTests(int32_t deviceNumber);
// Looks a handle up in gpKELDFirst; caller holds the mutex.
KELDTest_struct* FindTestByHandle(int32_t handle);

void CountElement(KELDTest_struct* test);
int RefillElementList(KELDElement_struct*& out, const KELDElement_struct* source, int32_t type);
void RemoveElementFromList(KELDElement_struct*& list, KELDElement_struct* element);
void RemoveAllElementsFromList(KELDElement_struct*& list);
KELDElement_struct* findElementByAddress(KELDElement_struct* list, int32_t address);
size_t ElementListLength(const KELDElement_struct* list);
// The index-th element counted from the head, or null.
KELDElement_struct* ElementAt(KELDElement_struct* list, size_t index);

// Frees a running-test record with its element lists and changer command object.
void FreeTestRecord(KELDTest_struct* test);

#endif
