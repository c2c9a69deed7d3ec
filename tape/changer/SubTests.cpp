/*
 * Runs the library sub-tests, each as a thread function that gets its running-test record as a
 * bare pointer. A function wraps the record in a Run, which finds the device, opens its node,
 * creates the changer object when needed and finally writes the result. The three movement
 * sub-tests share movementOpening for the inventory and movementLoop for the moves, and differ in
 * the codes and the move chooser they pass in. Progress, result and cancel flag are shared with
 * other threads through the record, under gcsMainCriticalSection. A path must call release before
 * end, because end closes the node and marks the record finished.
 */
#include "SubTests.h"
#include "Rondel.h"
#include "tapeplatform/Os.h"

#include <cstdlib>
#include <cstring>
#include <new>

using namespace changer;

namespace
{

// One sub-test's device, node and changer command object, and how it ends.
class Run
{
public:
    // The record is borrowed: Run never frees it, nor the changer object that open stores in it.
    // Only the node belongs to Run.
    explicit Run(void* record) : m_test(static_cast<KELDTest_struct*>(record)) {}
    ~Run()
    {
        // Covers an exit that skipped end. After end the descriptor is already -1, so the node is
        // not closed twice.
        if (m_fd >= 0)
        {
            TapePlatform::os().close(m_fd);
        }
    }

    KELDTest_struct* test() const { return m_test; }
    const KELDDev_struct* dev() const { return m_dev; }
    int fd() const { return m_fd; }
    // Valid only after open(true) has returned 0, since open(false) creates no changer object.
    // reserve and release depend on it too.
    Rondel& changer() const { return *m_test->changer; }

    // Finds the device and opens its node; with a changer object when asked. 0 or the code.
    int open(bool withChanger)
    {
        m_dev = FindDev(m_test->deviceNumber);
        if (m_dev == nullptr)
        {
            return 404;
        }
        m_fd = OpenPort(m_dev->sgIndex);
        if (m_fd < 0)
        {
            return 405;
        }
        // A failure here leaves the node open; the caller's end(406) closes it.
        if (withChanger)
        {
            Rondel* changer = new (std::nothrow) Rondel;
            if (changer == nullptr)
            {
                return 406;
            }
            // The object is complete before its pointer is published, and the lock keeps a reader
            // of the record from seeing the write half done.
            pthread_mutex_lock(&gcsMainCriticalSection);
            m_test->changer = changer;
            pthread_mutex_unlock(&gcsMainCriticalSection);
        }
        return 0;
    }

    void percent(int value)
    {
        pthread_mutex_lock(&gcsMainCriticalSection);
        m_test->percent = value;
        pthread_mutex_unlock(&gcsMainCriticalSection);
    }

    // Sets the result and the finished flag; the node is closed after that.
    void end(int error, int percentAtEnd = -1)
    {
        // Closing comes first, so whoever sees finished set can rely on the node being closed.
        // Setting the descriptor to -1 keeps the destructor from closing that number again, when
        // it might already belong to another open.
        if (m_fd >= 0)
        {
            TapePlatform::os().close(m_fd);
            m_fd = -1;
        }
        pthread_mutex_lock(&gcsMainCriticalSection);
        // The default of -1 leaves the last reported progress standing, so a failure after 35
        // percent still shows 35. Passes that have not reported 100 themselves hand it in here.
        if (percentAtEnd >= 0)
        {
            m_test->percent = percentAtEnd;
        }
        m_test->error = error;
        // Error, percent and finished change under one lock, so a reader holding it never finds
        // finished set with the old error. Nothing may use the record after this: once no sub-test
        // is running, InitVornDiagDLL may empty the list.
        m_test->finished = true;
        pthread_mutex_unlock(&gcsMainCriticalSection);
    }

    bool cancelled()
    {
        // This only polls. A cancel request takes effect when a sub-test next asks, between
        // elements or iterations, so a move under way is completed first.
        pthread_mutex_lock(&gcsMainCriticalSection);
        bool cancelled = !m_test->continueFlag;
        pthread_mutex_unlock(&gcsMainCriticalSection);
        return cancelled;
    }

    // Needs a successful open, because it reads the device found there. singleCommand also uses it
    // to tell these two model classes apart.
    bool reservable() const
    {
        return m_dev->modelClass != MODEL_CLASS_J460 && m_dev->modelClass != MODEL_CLASS_J9300;
    }
    // For the two model classes without reservation this returns 0 and sends nothing, so callers
    // treat every model alike.
    int reserve() { return reservable() ? changer().Reserve_Release(m_fd, m_dev, true) : 0; }
    int release() { return reservable() ? changer().Reserve_Release(m_fd, m_dev, false) : 0; }

private:
    KELDTest_struct* m_test;
    const KELDDev_struct* m_dev = nullptr;
    int m_fd = -1;
};

// Lets REQUEST_FAILED reach the host unchanged and turns any other failure into the code of the
// step. With code 442, a result of REQUEST_FAILED stays as it is and any other value becomes 442.
int orRequestFailed(int result, int code)
{
    return result == REQUEST_FAILED ? REQUEST_FAILED : code;
}

// A single command with four tries: communication and self test.
void singleCommand(void* record, bool selfTest)
{
    Run run(record);
    if (int e = run.open(false))
    {
        run.end(e);
        return;
    }
    Command c;
    if (selfTest)
    {
        // 0x1D is SEND DIAGNOSTIC, where 0x04 is the self-test bit and 0x10 the page-format bit.
        // J460 and J9300 get 0x04, the other classes 0x14.
        bool noPageFormat = !run.reservable();
        c.cdb = {0x1D, static_cast<uint8_t>(noPageFormat ? 0x04 : 0x14), 0, 0, 0, 0};
    }
    else
    {
        // INQUIRY with an allocation length of 0x60, that is 96 bytes.
        c.cdb = {0x12, 0, 0, 0, 0x60, 0};
    }
    int result = Send(run.fd(), c);
    if (result == 0)
    {
        run.end(400, 100);
    }
    else
    {
        run.end(result == REQUEST_FAILED ? REQUEST_FAILED : 410);
    }
}

// A working copy of one record list, filled again from it when it runs empty.
struct WorkList
{
    // Points at the record's list head, not at its first element, so each refill reads the head as
    // it is then. The record must therefore outlive the use of this list, though not its
    // destruction, which touches the copy alone.
    KELDElement_struct* const* recordList;
    int32_t type;
    KELDElement_struct* list = nullptr;

    WorkList(KELDElement_struct* const* record, int32_t elementType)
        : recordList(record), type(elementType)
    {
        refill();
    }
    ~WorkList() { RemoveAllElementsFromList(list); }
    // Copying is barred because two objects would free the same list.
    WorkList(const WorkList&) = delete;
    WorkList& operator=(const WorkList&) = delete;

    void refill()
    {
        RemoveAllElementsFromList(list);
        RefillElementList(list, *recordList, type);
    }
    size_t length() const { return ElementListLength(list); }
    // Since remove refills at once, this is true only when the record's list has no element of
    // this type, not merely because a round has been used up.
    bool empty() const { return list == nullptr; }
    KELDElement_struct* random() const
    {
        // An empty list gives null, which also keeps the modulo from dividing by zero. Choosers
        // pass that null on as no move possible.
        size_t n = length();
        return n == 0 ? nullptr : ElementAt(list, static_cast<size_t>(std::rand()) % n);
    }
    // Taking used elements out makes each one come up once before any repeats. With three
    // elements, the third removal empties the list and the refill brings all three back. The
    // pointer must not be used afterwards.
    void remove(KELDElement_struct* e)
    {
        RemoveElementFromList(list, e);
        if (list == nullptr)
        {
            refill();
        }
    }
};

// One iteration's choice. A chooser that returns true must have set all four pointers: the loop
// moves between the elements and then strikes each from the list it was drawn from.
struct Move
{
    KELDElement_struct* source = nullptr;
    KELDElement_struct* destination = nullptr;
    WorkList* sourceList = nullptr;
    WorkList* destinationList = nullptr;
};

// Full with the tag at `full`, and `empty` reported empty.
bool placed(Run& run, const KELDElement_struct* full, const KELDElement_struct* empty,
            const uint8_t* tag)
{
    // Both ends are checked, since a cartridge seen at its target does not prove that the other
    // element reports empty. A null tag asks for an empty element. The second check is skipped
    // when the first fails.
    return run.changer().CheckALocation(run.fd(), run.dev(), full->address, tag) &&
           run.changer().CheckALocation(run.fd(), run.dev(), empty->address, nullptr);
}

// The result codes that differ between the movement sub-tests. With releaseChecked false a failed
// release is ignored; otherwise it ends the sub-test with 409.
struct MovementCodes
{
    int inventory;
    int move;
    int check;
    bool releaseChecked;
};

// The frame of the three movement sub-tests: `choose` picks iteration k's move (false: no
// move possible, which ends the sub-test with `noMove`).
template <typename Choose>
void movementLoop(Run& run, int32_t sum, const MovementCodes& codes, int noMove, Choose choose)
{
    KELDTest_struct* t = run.test();
    // Up to five cartridges get one round trip each and the parameter is ignored. Above that the
    // parameter decides, with 10 for zero: a sum of 4 gives 4 round trips, a sum of 8 gives 10, or
    // 25 if the parameter is 25.
    int32_t repeats = sum > 5 ? (t->parameter != 0 ? t->parameter : 10) : sum;
    int32_t moves = 2 * repeats;
    // Having nothing to move counts as a pass.
    if (repeats <= 0)
    {
        run.end(400, 100);
        return;
    }
    if (run.cancelled())
    {
        run.end(402);
        return;
    }
    for (int32_t k = 0; k < repeats; ++k)
    {
        Move m;
        if (!choose(k, m))
        {
            run.end(noMove);
            return;
        }
        // The tag is copied before the first move, so both checks compare with the same bytes
        // whatever happens to the element in between.
        uint8_t tag[KELD_VOLUME_TAG_LENGTH];
        std::memcpy(tag, m.source->volumeTag, sizeof tag);
        int result = run.reserve();
        if (result != 0)
        {
            run.end(408);
            return;
        }
        // The reservation is held across both moves of the iteration.
        result = run.changer().MoveMedia(run.fd(), run.dev(), m.source, m.destination);
        if (result != 0)
        {
            run.release();
            run.end(orRequestFailed(result, codes.move));
            return;
        }
        // Each iteration is two moves. With 3 repeats, moves is 6 and the steps read 16, 33, 50,
        // 66, 83 and 100.
        run.percent(static_cast<int>((2 * int64_t{k} + 1) * 100 / moves));
        if (!placed(run, m.destination, m.source, tag))
        {
            run.release();
            run.end(codes.check);
            return;
        }
        // Bringing the cartridge back keeps the library as the inventory found it. That is why the
        // working lists can be refilled from the record without a new inventory.
        result = run.changer().MoveMedia(run.fd(), run.dev(), m.destination, m.source);
        if (result != 0)
        {
            run.release();
            run.end(orRequestFailed(result, codes.move));
            return;
        }
        run.percent(static_cast<int>((2 * int64_t{k} + 2) * 100 / moves));
        if (!placed(run, m.source, m.destination, tag))
        {
            run.release();
            run.end(codes.check);
            return;
        }
        if (run.release() != 0 && codes.releaseChecked)
        {
            run.end(409);
            return;
        }
        // Removal waits until both moves and checks are done, because the elements are still
        // needed up to here.
        m.sourceList->remove(m.source);
        m.destinationList->remove(m.destination);
        // Completion is tested before cancellation, so a cancel that arrives during the last
        // iteration still ends as a pass.
        if (k + 1 == repeats)
        {
            run.end(400, 100);
            return;
        }
        if (run.cancelled())
        {
            run.end(402);
            return;
        }
    }
}

// Opening, inventory and the picker check of the movement and eject sub-tests.
bool movementOpening(Run& run, int inventoryCode)
{
    // On false the sub-test has already been ended with its code, and the caller must just return.
    // On true the record's counts and lists are loaded and the changer object exists.
    if (int e = run.open(true))
    {
        run.end(e);
        return false;
    }
    if (!run.changer().LoadElementGlobals(run.fd(), run.dev(), run.test()))
    {
        run.end(inventoryCode);
        return false;
    }
    // A cartridge left in a picker would be in the way of any move, so the sub-test stops before
    // the first one.
    if (run.test()->fullPickers > 0)
    {
        run.end(460);
        return false;
    }
    return true;
}

} // namespace

void* CommunicationTestThread(void* record)
{
    singleCommand(record, false);
    return nullptr;
}

void* DiagnosticTestThread(void* record)
{
    singleCommand(record, true);
    return nullptr;
}

void* RAMTestThread(void* record)
{
    static const uint8_t PATTERN[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                        0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    Run run(record);
    // The model is looked up before anything is opened, so other classes pass without a command
    // being sent. open repeats the lookup to set Run's own device.
    const KELDDev_struct* dev = FindDev(run.test()->deviceNumber);
    if (dev == nullptr)
    {
        run.end(404);
        return nullptr;
    }
    if (dev->modelClass != MODEL_CLASS_BASIC)
    {
        run.end(400, 100);
        return nullptr;
    }
    if (int e = run.open(true))
    {
        run.end(e);
        return nullptr;
    }
    run.percent(0);
    if (run.reserve() != 0)
    {
        run.end(408);
        return nullptr;
    }
    uint8_t saved[16];
    uint8_t readBack[16];
    // Stays 400 unless a step below fails. Failures fall through to the common release and end at
    // the bottom, so the reservation is given back on each path after reserve.
    int result = 400;
    int r = run.changer().ReadRAM(run.fd(), dev, saved);
    if (r != 0)
    {
        result = orRequestFailed(r, 415);
    }
    else
    {
        run.percent(20);
        r = run.changer().WriteRAM(run.fd(), dev, PATTERN);
        if (r != 0)
        {
            result = orRequestFailed(r, 416);
        }
        else
        {
            run.percent(40);
            r = run.changer().ReadRAM(run.fd(), dev, readBack);
            if (r != 0)
            {
                result = orRequestFailed(r, 417);
            }
            else
            {
                run.percent(60);
                bool same = std::memcmp(readBack, PATTERN, sizeof PATTERN) == 0;
                if (same)
                {
                    run.percent(80);
                }
                // The old contents go back also after a mismatch.
                r = run.changer().WriteRAM(run.fd(), dev, saved);
                // A mismatch outranks a failed restore: if both happen the host gets 418, not 416.
                if (!same)
                {
                    result = 418;
                }
                else if (r != 0)
                {
                    result = orRequestFailed(r, 416);
                }
                else
                {
                    run.percent(100);
                }
            }
        }
    }
    run.release();
    run.end(result);
    return nullptr;
}

void* InventoryTestThread(void* record)
{
    Run run(record);
    if (int e = run.open(true))
    {
        run.end(e);
        return nullptr;
    }
    KELDTest_struct* t = run.test();
    if (!run.changer().LoadElementGlobals(run.fd(), run.dev(), t))
    {
        run.end(437, 100);
        return nullptr;
    }
    // Only slots and mailboxes are visited, so only they count towards progress. With four of them
    // the reports are 0, 25, 50 and 75, and the final end sets 100.
    int32_t total = t->slots + t->mailboxes;
    int32_t done = 0;
    for (KELDElement_struct* e = t->inventoryList; e != nullptr; e = e->next)
    {
        if (e->type == KELD_ELEMENT_SLOT || e->type == KELD_ELEMENT_MAILBOX)
        {
            run.percent(total > 0 ? static_cast<int>(int64_t{done} * 100 / total) : 0);
            Command c;
            // Addresses one element, high byte first: 0x1005 becomes 0x10, 0x05. The command goes
            // out just before the check of the same element, which is then compared with what the
            // inventory recorded.
            c.cdb = {0xE7,
                     0x01,
                     static_cast<uint8_t>(e->address >> 8),
                     static_cast<uint8_t>(e->address),
                     0,
                     0,
                     0,
                     0x01,
                     0,
                     static_cast<uint8_t>(run.dev()->modelClass == MODEL_CLASS_BASIC ? 0x80 : 0)};
            c.timeoutMs = LONG_TIMEOUT_MS;
            if (Send(run.fd(), c) != 0 ||
                !run.changer().CheckALocation(run.fd(), run.dev(), e->address,
                                              e->full ? e->volumeTag : nullptr))
            {
                run.end(438);
                return nullptr;
            }
            ++done;
        }
        // Asked after every element of the list, pickers and drives included. Unlike in
        // movementLoop, a cancel seen after the last element still gives 402.
        if (run.cancelled())
        {
            run.end(402);
            return nullptr;
        }
    }
    run.end(400, 100);
    return nullptr;
}

void* SlotToSlotTestThread(void* record)
{
    Run run(record);
    if (!movementOpening(run, 439))
    {
        return nullptr;
    }
    KELDTest_struct* t = run.test();
    // Without an empty slot or mailbox there is no destination. This comes before the next test,
    // so a library with neither slots nor mailboxes gives 440 rather than 441.
    if (t->fullSlots == t->slots && t->fullMailboxes == t->mailboxes)
    {
        run.end(440, 100);
        return nullptr;
    }
    if (t->fullSlots + t->fullMailboxes == 0)
    {
        run.end(441);
        return nullptr;
    }
    WorkList full(&t->fullList, 0);
    WorkList empty(&t->emptyList, 0);
    // The chooser draws both ends at random from the store. Slots and mailboxes are mixed, so
    // either may be source or destination.
    movementLoop(run, static_cast<int32_t>(full.length()), {439, 442, 444, true}, 441,
                 [&](int32_t, Move& m)
                 {
                     m.source = full.random();
                     m.destination = empty.random();
                     m.sourceList = &full;
                     m.destinationList = &empty;
                     return m.source != nullptr && m.destination != nullptr;
                 });
    return nullptr;
}

void* SlotToDriveTestThread(void* record)
{
    Run run(record);
    if (!movementOpening(run, 446))
    {
        return nullptr;
    }
    KELDTest_struct* t = run.test();
    int32_t fullStore = t->fullSlots + t->fullMailboxes;
    bool storeFull = t->fullSlots == t->slots && t->fullMailboxes == t->mailboxes;
    if (fullStore + t->fullDrives == 0)
    {
        run.end(448);
        return nullptr;
    }
    if (storeFull && t->fullDrives == t->drives)
    {
        run.end(447);
        return nullptr;
    }
    // With every drive full, a cartridge from the store has nowhere to go. If the store is empty
    // the sub-test goes on and unloads drives instead.
    if (fullStore > 0 && t->fullDrives == t->drives)
    {
        run.end(694);
        return nullptr;
    }
    // A full drive may be drawn as source, and it needs an empty store element to unload into.
    if (t->fullDrives > 0 && storeFull)
    {
        run.end(447);
        return nullptr;
    }
    WorkList full(&t->fullList, 0);
    WorkList empty(&t->emptyList, 0);
    WorkList drives(&t->driveList, 0);
    auto fullDriveFrom = [&](KELDElement_struct* start) -> KELDElement_struct*
    {
        // Forward along the list from the chosen drive, wrapping around to the head.
        for (KELDElement_struct* e = start; e != nullptr; e = e->next)
        {
            if (e->full)
            {
                return e;
            }
        }
        // Stops at the start element, so each drive is looked at once. For drives A, B, C and a
        // start at B, the order is B, C, A.
        for (KELDElement_struct* e = drives.list; e != start; e = e->next)
        {
            if (e->full)
            {
                return e;
            }
        }
        return nullptr;
    };
    movementLoop(run, static_cast<int32_t>(full.length()) + t->fullDrives, {446, 449, 451, false},
                 448,
                 [&](int32_t, Move& m)
                 {
                     KELDElement_struct* drive = drives.random();
                     // With no cartridge in the store an empty drive is of no use, so the search
                     // goes on for a full one. If the store has cartridges, either kind of drive
                     // will do.
                     if (full.empty() && drive != nullptr && !drive->full)
                     {
                         drive = fullDriveFrom(drive);
                         if (drive == nullptr)
                         {
                             // Every full drive of this round was used: start a new round.
                             drives.refill();
                             // The refill frees the old copies, so the search must start from the
                             // new head and not from the drive drawn before.
                             drive = fullDriveFrom(drives.list);
                         }
                     }
                     if (drive == nullptr)
                     {
                         return false;
                     }
                     // The drive's state sets the direction: a full one is unloaded to the store
                     // and brought back, an empty one is loaded from the store and unloaded again.
                     if (drive->full)
                     {
                         m.source = drive;
                         m.sourceList = &drives;
                         m.destination = empty.random();
                         m.destinationList = &empty;
                     }
                     else
                     {
                         m.source = full.random();
                         m.sourceList = &full;
                         m.destination = drive;
                         m.destinationList = &drives;
                     }
                     return m.source != nullptr && m.destination != nullptr;
                 });
    return nullptr;
}

void* SlotToIETestThread(void* record)
{
    Run run(record);
    if (!movementOpening(run, 439))
    {
        return nullptr;
    }
    KELDTest_struct* t = run.test();
    if (t->mailboxes == 0 || t->fullMailboxes == t->mailboxes)
    {
        run.end(459);
        return nullptr;
    }
    // A cartridge in a mailbox could only go to a slot, and none is empty.
    if (t->fullMailboxes > 0 && t->fullSlots == t->slots)
    {
        run.end(440);
        return nullptr;
    }
    if (t->fullMailboxes == 0 && t->fullSlots == 0)
    {
        run.end(441);
        return nullptr;
    }
    WorkList fullSlots(&t->fullList, KELD_ELEMENT_SLOT);
    WorkList emptySlots(&t->emptyList, KELD_ELEMENT_SLOT);
    WorkList fullMailboxes(&t->fullList, KELD_ELEMENT_MAILBOX);
    WorkList emptyMailboxes(&t->emptyList, KELD_ELEMENT_MAILBOX);
    // Kept outside the chooser so that the direction alternates from one iteration to the next.
    bool toMailbox = true;
    movementLoop(run, static_cast<int32_t>(fullSlots.length()) + t->fullMailboxes,
                 {439, 442, 444, true}, 441,
                 [&](int32_t, Move& m)
                 {
                     // If the wanted direction has no source or no destination, the loop flips it
                     // and tries the other. With cartridges in mailboxes only, each iteration ends
                     // up going from mailbox to slot.
                     for (int attempt = 0; attempt < 2; ++attempt, toMailbox = !toMailbox)
                     {
                         WorkList& from = toMailbox ? fullSlots : fullMailboxes;
                         WorkList& to = toMailbox ? emptyMailboxes : emptySlots;
                         if (!from.empty() && !to.empty())
                         {
                             m.source = from.random();
                             m.destination = to.random();
                             m.sourceList = &from;
                             m.destinationList = &to;
                             toMailbox = !toMailbox; // the next iteration goes the other way
                             return true;
                         }
                     }
                     return false;
                 });
    return nullptr;
}

void* EjectTestThread(void* record)
{
    Run run(record);
    if (!movementOpening(run, 453))
    {
        return nullptr;
    }
    KELDTest_struct* t = run.test();
    WorkList emptySlots(&t->emptyList, KELD_ELEMENT_SLOT);
    WorkList emptyMailboxes(&t->emptyList, KELD_ELEMENT_MAILBOX);
    // Here the parameter is the drive's element address, not a repeat count.
    KELDElement_struct* drive = findElementByAddress(t->driveList, t->parameter);
    if (drive == nullptr)
    {
        run.end(454, 100);
        return nullptr;
    }
    if (!drive->full)
    {
        run.end(458, 100);
        return nullptr;
    }
    if (emptySlots.empty() && emptyMailboxes.empty())
    {
        run.end(455, 100);
        return nullptr;
    }
    if (run.cancelled())
    {
        run.end(402);
        return nullptr;
    }
    // The working copies run in inventory order (the record lists run newest first).
    KELDElement_struct* destination = findElementByAddress(emptyMailboxes.list, drive->source);
    // The order of preference is the element the cartridge came from, be it mailbox or slot, then
    // the last empty slot, and the first empty mailbox only when no slot is empty.
    if (destination == nullptr)
    {
        if (emptySlots.empty())
        {
            destination = emptyMailboxes.list;
        }
        else
        {
            destination = findElementByAddress(emptySlots.list, drive->source);
            if (destination == nullptr)
            {
                destination = ElementAt(emptySlots.list, emptySlots.length() - 1);
            }
        }
    }
    if (destination == nullptr)
    {
        run.end(455, 100);
        return nullptr;
    }
    uint8_t tag[KELD_VOLUME_TAG_LENGTH];
    std::memcpy(tag, drive->volumeTag, sizeof tag);
    if (run.reserve() != 0)
    {
        run.end(408);
        return nullptr;
    }
    // Best effort: without a device tied to this drive the step is skipped, its outcome is not
    // looked at, and the move is tried in any case.
    if (const KELDDev_struct* driveDev = GetDriveByTargetId(run.dev(), drive))
    {
        run.changer().AllowMediumRemovalFromDrive(driveDev);
    }
    int result = run.changer().MoveMedia(run.fd(), run.dev(), drive, destination);
    if (result != 0)
    {
        run.release();
        run.end(orRequestFailed(result, 456));
        return nullptr;
    }
    // There is just one move and no way back, so the reservation ends before the check. The
    // cartridge stays at the destination.
    if (run.release() != 0)
    {
        run.end(409);
        return nullptr;
    }
    if (!placed(run, destination, drive, tag))
    {
        run.end(457);
        return nullptr;
    }
    run.end(400, 100);
    return nullptr;
}

// Ids 0 and 4 to 7 have an entry in TestDescs but no function here, so they give null like any
// unknown id.
SubTestFunction SubTestFor(int testId)
{
    switch (testId)
    {
    case 1:
        return CommunicationTestThread;
    case 2:
        return RAMTestThread;
    case 3:
        return DiagnosticTestThread;
    case 8:
        return InventoryTestThread;
    case 9:
        return SlotToSlotTestThread;
    case 10:
        return SlotToDriveTestThread;
    case 11:
        return SlotToIETestThread;
    case 12:
        return EjectTestThread;
    default:
        return nullptr;
    }
}
