/*
 * Holds the module's global device and sub-test lists and the helpers that search, count, copy and
 * free their records. Each sub-test record owns five element lists, while device records hang off
 * their own global head. A product identification is turned into a model class here, which later
 * decides which inventory command a library gets, and a drive element is traced back to its tape
 * device by SCSI address. No helper takes the mutex itself, so callers must hold it when they
 * touch shared sub-test data. The compile-time checks at the end pin the record layouts.
 */
#include "Records.h"
#include "Rondel.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

pthread_mutex_t gcsMainCriticalSection = PTHREAD_MUTEX_INITIALIZER;

// The index is the test number, so order matters: entry 8 is the inventory test, and
// Rondel::readElements compares testId with that same 8. The null in entry 13 ends the table.
const char* const TestDescs[14] = {"No test 0",
                                   "Communication Test",
                                   "RAM Test",
                                   "Send Diagnostic Test",
                                   "Load Test",
                                   "Media Ready Test",
                                   "Read Write Test",
                                   "Erase Test",
                                   "Inventory Test",
                                   "Slot to Slot Movement Test",
                                   "Slot to Drive Movement Test",
                                   "Slot to IE Movement Test",
                                   "Eject Test",
                                   nullptr};
// Five bytes hold four digits and the terminating zero, so a longer version text would not
// compile.
const char verMajor[5] = "0005";
const char verMinor[5] = "0003";
const char verString[] = "Corvane shared library for Vorn diagnostics version 5.3";

KELDTest_struct* gpKELDFirst = nullptr;
KELDDev_struct* gpKELDDevFirst = nullptr;

// Each identification table must end in a null pointer, because matchesAny has no other way to
// find its end.
const char* const IDM60Library[4] = {"Rondel M60", "QX-418K", "BRN7241-KM", nullptr};
const char* const IDj9300Library[2] = {"Rondel j9300", nullptr};
const char* const IDj460Library[3] = {"Rondel j460", "6102-RKQ", nullptr};

namespace
{

// Prefix match: trailing blanks or further characters in the product identification do not matter.
// The identification need not end in a zero byte, since length bounds every comparison. "Rondel
// M60" has 10 characters, so it can match a 16-byte field but not one cut to 8 bytes.
bool matchesAny(const char* const* table, const uint8_t* productId, size_t length)
{
    for (; *table != nullptr; ++table)
    {
        size_t n = std::strlen(*table);
        if (n <= length && std::memcmp(productId, *table, n) == 0)
        {
            return true;
        }
    }
    return false;
}

} // namespace

int32_t ModelClassOf(const uint8_t* productId, size_t length)
{
    // An identification found in none of the tables keeps the basic class, so an unknown model
    // still gets a usable value.
    int32_t modelClass = MODEL_CLASS_BASIC;
    // Checked in this order; a later match replaces an earlier one.
    if (matchesAny(IDM60Library, productId, length))
    {
        modelClass = MODEL_CLASS_M60;
    }
    if (matchesAny(IDj9300Library, productId, length))
    {
        modelClass = MODEL_CLASS_J9300;
    }
    if (matchesAny(IDj460Library, productId, length))
    {
        modelClass = MODEL_CLASS_J460;
    }
    return modelClass;
}

KELDDev_struct* FindDev(int32_t deviceNumber)
{
    // Device numbers start at 1; zero and negative numbers are turned away before the list is
    // walked.
    if (deviceNumber <= 0)
    {
        return nullptr;
    }
    for (KELDDev_struct* dev = gpKELDDevFirst; dev != nullptr; dev = dev->next)
    {
        if (dev->deviceNumber == deviceNumber)
        {
            return dev;
        }
    }
    return nullptr;
}

KELDDev_struct* GetDriveByTargetId(const KELDDev_struct* changerDev,
                                   const KELDElement_struct* drive)
{
    // An element read without a valid ID still carries a target number, so the flag must be
    // checked before the address is compared.
    if (changerDev == nullptr || drive == nullptr || drive->driveIdValid == 0)
    {
        return nullptr;
    }
    for (KELDDev_struct* dev = gpKELDDevFirst; dev != nullptr; dev = dev->next)
    {
        if (dev->peripheralType == 1 && dev->host == changerDev->host &&
            dev->channel == changerDev->channel && dev->target == drive->driveTarget &&
            dev->lun == drive->driveLun)
        {
            return dev;
        }
    }
    return nullptr;
}

void FreeDeviceList(KELDDev_struct*& list)
{
    while (list != nullptr)
    {
        // The link is read before the record is freed; afterwards it would be gone.
        KELDDev_struct* next = list->next;
        std::free(list);
        list = next;
    }
}

bool CheckForRunningTests(int32_t deviceNumber)
{
    for (KELDTest_struct* test = gpKELDFirst; test != nullptr; test = test->next)
    {
        if (test->deviceNumber == deviceNumber && !test->finished)
        {
            return true;
        }
    }
    return false;
}

KELDTest_struct* FindTestByHandle(int32_t handle)
{
    for (KELDTest_struct* test = gpKELDFirst; test != nullptr; test = test->next)
    {
        if (test->handle == handle)
        {
            return test;
        }
    }
    return nullptr;
}

// Recounts from zero over all five lists, so it can be repeated without doubling anything. An
// element must sit in just one list or it is counted twice. Two drives, one of them full, and
// three empty slots give elements 5, fullElements 1, drives 2, fullDrives 1 and slots 3. The
// caller locks the mutex if the record is shared.
void CountElement(KELDTest_struct* test)
{
    test->slots = test->fullSlots = 0;
    test->mailboxes = test->fullMailboxes = 0;
    test->drives = test->fullDrives = 0;
    test->pickers = test->fullPickers = 0;
    test->elements = test->fullElements = 0;
    const KELDElement_struct* lists[] = {test->inventoryList, test->driveList, test->emptyList,
                                         test->fullList, test->pickerList};
    for (const KELDElement_struct* list : lists)
    {
        for (const KELDElement_struct* e = list; e != nullptr; e = e->next)
        {
            bool full = e->full != 0;
            ++test->elements;
            test->fullElements += full;
            switch (e->type)
            {
            case KELD_ELEMENT_PICKER:
                ++test->pickers;
                test->fullPickers += full;
                break;
            case KELD_ELEMENT_SLOT:
                ++test->slots;
                test->fullSlots += full;
                break;
            case KELD_ELEMENT_MAILBOX:
                ++test->mailboxes;
                test->fullMailboxes += full;
                break;
            case KELD_ELEMENT_DRIVE:
                ++test->drives;
                test->fullDrives += full;
                break;
            // An unknown type still counts in elements and fullElements, so the totals can exceed
            // the sum of the four kinds.
            default:
                break;
            }
        }
    }
}

// Copies the elements of one type, or all of them for type 0, into a new list that the caller
// owns. Copies are put in front, so addresses 1, 2, 3 come out as 3, 2, 1. The old value of out is
// overwritten without being freed, so it must be empty beforehand.
int RefillElementList(KELDElement_struct*& out, const KELDElement_struct* source, int32_t type)
{
    KELDElement_struct* head = nullptr;
    int copies = 0;
    for (const KELDElement_struct* e = source; e != nullptr; e = e->next)
    {
        if (type != 0 && e->type != type)
        {
            continue;
        }
        auto* copy = static_cast<KELDElement_struct*>(std::malloc(sizeof(KELDElement_struct)));
        if (copy == nullptr)
        {
            // Out of memory ends the copying but keeps what was made; the returned count tells how
            // many copies there are.
            break;
        }
        *copy = *e;
        copy->next = head;
        head = copy;
        ++copies;
    }
    out = head;
    return copies;
}

// Finds the element by pointer, not by address, and does nothing if it is not in this list.
// Walking the links rather than the elements lets the head be removed like any other entry. The
// caller's pointer is dead afterwards.
void RemoveElementFromList(KELDElement_struct*& list, KELDElement_struct* element)
{
    for (KELDElement_struct** link = &list; *link != nullptr; link = &(*link)->next)
    {
        if (*link == element)
        {
            *link = element->next;
            std::free(element);
            return;
        }
    }
}

void RemoveAllElementsFromList(KELDElement_struct*& list)
{
    while (list != nullptr)
    {
        KELDElement_struct* next = list->next;
        std::free(list);
        list = next;
    }
}

KELDElement_struct* findElementByAddress(KELDElement_struct* list, int32_t address)
{
    for (KELDElement_struct* e = list; e != nullptr; e = e->next)
    {
        if (e->address == address)
        {
            return e;
        }
    }
    return nullptr;
}

size_t ElementListLength(const KELDElement_struct* list)
{
    size_t n = 0;
    for (; list != nullptr; list = list->next)
    {
        ++n;
    }
    return n;
}

KELDElement_struct* ElementAt(KELDElement_struct* list, size_t index)
{
    // An index at or past the end runs the list out and gives null: with three elements, index 2
    // is the last and index 3 is null.
    for (; list != nullptr && index > 0; list = list->next)
    {
        --index;
    }
    return list;
}

// Does not unlink the record, so it must already be off gpKELDFirst. The changer object comes from
// new and needs its full type from Rondel.h, whereas the record and its elements are released with
// free.
void FreeTestRecord(KELDTest_struct* test)
{
    RemoveAllElementsFromList(test->inventoryList);
    RemoveAllElementsFromList(test->driveList);
    RemoveAllElementsFromList(test->pickerList);
    RemoveAllElementsFromList(test->emptyList);
    RemoveAllElementsFromList(test->fullList);
    delete test->changer;
    std::free(test);
}

// The records' layouts are part of the exported interface: hosts read them through the list
// heads. One table per pointer size.
namespace
{
constexpr bool WIDE = sizeof(void*) == 8;
// Picks the expected offset for the pointer size being built: the first number for 32 bits, the
// second for 64.
constexpr size_t at(size_t narrow, size_t wide)
{
    return WIDE ? wide : narrow;
}
} // namespace

static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "32- or 64-bit pointers");
static_assert(sizeof(pthread_t) == sizeof(void*), "pthread_t is pointer-sized");
static_assert(offsetof(KELDDev_struct, channel) == 0);
static_assert(offsetof(KELDDev_struct, host) == 4);
static_assert(offsetof(KELDDev_struct, target) == 8);
static_assert(offsetof(KELDDev_struct, lun) == 12);
static_assert(offsetof(KELDDev_struct, deviceNumber) == 16);
static_assert(offsetof(KELDDev_struct, sgIndex) == 20);
static_assert(offsetof(KELDDev_struct, modelClass) == 24);
// Seven 4-byte fields end at 28; a 64-bit pointer needs a multiple of 8 and so moves to 32.
static_assert(offsetof(KELDDev_struct, next) == at(28, 32));
static_assert(offsetof(KELDDev_struct, peripheralType) == at(32, 40));
static_assert(sizeof(KELDDev_struct) == at(36, 48));

static_assert(offsetof(KELDElement_struct, address) == 0);
static_assert(offsetof(KELDElement_struct, type) == 4);
static_assert(offsetof(KELDElement_struct, full) == 8);
static_assert(offsetof(KELDElement_struct, driveTarget) == 12);
static_assert(offsetof(KELDElement_struct, volumeTag) == 16);
static_assert(offsetof(KELDElement_struct, source) == 52);
static_assert(offsetof(KELDElement_struct, next) == 56);
static_assert(offsetof(KELDElement_struct, driveIdValid) == at(60, 64));
static_assert(offsetof(KELDElement_struct, driveLun) == at(64, 68));
static_assert(sizeof(KELDElement_struct) == at(68, 72));

static_assert(offsetof(KELDTest_struct, thread) == 0);
static_assert(offsetof(KELDTest_struct, handle) == at(4, 8));
static_assert(offsetof(KELDTest_struct, error) == at(8, 12));
static_assert(offsetof(KELDTest_struct, percent) == at(12, 16));
static_assert(offsetof(KELDTest_struct, deviceNumber) == at(16, 20));
static_assert(offsetof(KELDTest_struct, testId) == at(20, 24));
static_assert(offsetof(KELDTest_struct, continueFlag) == at(24, 28));
// The two flags take one byte each, and two bytes of padding follow before the next 4-byte field.
// Widening a flag would shift the fields after it.
static_assert(offsetof(KELDTest_struct, finished) == at(25, 29));
static_assert(offsetof(KELDTest_struct, slots) == at(28, 32));
static_assert(offsetof(KELDTest_struct, fullSlots) == at(32, 36));
static_assert(offsetof(KELDTest_struct, mailboxes) == at(36, 40));
static_assert(offsetof(KELDTest_struct, fullMailboxes) == at(40, 44));
static_assert(offsetof(KELDTest_struct, drives) == at(44, 48));
static_assert(offsetof(KELDTest_struct, fullDrives) == at(48, 52));
static_assert(offsetof(KELDTest_struct, pickers) == at(52, 56));
static_assert(offsetof(KELDTest_struct, fullPickers) == at(56, 60));
static_assert(offsetof(KELDTest_struct, elements) == at(60, 64));
static_assert(offsetof(KELDTest_struct, fullElements) == at(64, 68));
static_assert(offsetof(KELDTest_struct, parameter) == at(68, 72));
static_assert(offsetof(KELDTest_struct, changer) == at(72, 80));
static_assert(offsetof(KELDTest_struct, inventoryList) == at(76, 88));
static_assert(offsetof(KELDTest_struct, driveList) == at(80, 96));
static_assert(offsetof(KELDTest_struct, pickerList) == at(84, 104));
static_assert(offsetof(KELDTest_struct, emptyList) == at(88, 112));
static_assert(offsetof(KELDTest_struct, fullList) == at(92, 120));
static_assert(offsetof(KELDTest_struct, next) == at(96, 128));
static_assert(sizeof(KELDTest_struct) == at(100, 136));
