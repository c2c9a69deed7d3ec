/*
 * Simulates a SCSI media changer together with simple drives that sit in it. The library keeps a
 * list of addressed elements, and its execute reports them and moves tags between them, while
 * linked drives answer their own commands through their own execute. The two sides meet in a
 * drive's loaded flag: a move into the drive sets it, the drive's UNLOAD clears it, and a move out
 * is refused until then. Both classes guard their state with a mutex; where both are held, the
 * library's is taken first.
 */
#include "tapesim/SimLibrary.h"

#include <algorithm>

namespace TapeSim
{
namespace
{

constexpr std::uint8_t STATUS_CONDITION_MET = 0x04;
// Element descriptor sizes: 12 fixed bytes and 4 trailing bytes, with 36 bytes of volume tag
// between them when tags are requested.
constexpr std::size_t DESCRIPTOR_WITH_TAG = 52;
constexpr std::size_t DESCRIPTOR_WITHOUT_TAG = 16;

Reply invalidElement()
{
    return checkCondition(SK_ILLEGAL_REQUEST, 0x21, 0x01);
}

Reply conflict()
{
    Reply r;
    r.status = STATUS_RESERVATION_CONFLICT;
    return r;
}

// Shared by the library and its drives, which differ in the type byte. The additional length stays
// 91 even when the reply is cut to the allocation.
Bytes inquiry(std::uint8_t type, const std::string& vendor, const std::string& product,
              std::uint32_t allocation)
{
    Bytes d(96, 0);
    d[0] = type;
    d[2] = 0x05;
    d[3] = 0x02;
    d[4] = 96 - 5;
    putText(d, 8, vendor, 8);
    putText(d, 16, product, 16);
    putText(d, 32, "0100", 4);
    d.resize(std::min<std::size_t>(d.size(), allocation));
    return d;
}

} // namespace

SimLibrary::SimLibrary(std::string product, std::string vendor)
    : m_product(std::move(product)), m_vendor(std::move(vendor))
{
}

void SimLibrary::addElement(Element element)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_elements.push_back(std::move(element));
}

// Creates consecutive slots and hands out tags in order. With first address 1000, count 3 and two
// tags, slots 1000 and 1001 get them and 1002 keeps its default tag; surplus tags are ignored.
void SimLibrary::addSlots(int firstAddress, int count, const std::vector<std::string>& tags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < count; ++i)
    {
        Element e;
        e.kind = ElementKind::Slot;
        e.address = firstAddress + i;
        if (static_cast<std::size_t>(i) < tags.size())
        {
            e.tag = tags[static_cast<std::size_t>(i)];
        }
        m_elements.push_back(e);
    }
}

// Copies the element's full state into the drive, so add the element and set its tag before
// linking. Without an element at that address the drive keeps its current flag.
void SimLibrary::linkDrive(int driveAddress, std::shared_ptr<SimLibraryDrive> drive)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Element* e = findLocked(driveAddress))
    {
        // The drive's lock is taken inside the library's, as in moveMedium. Taking them the other
        // way round elsewhere could deadlock.
        std::lock_guard<std::mutex> driveLock(drive->m_mutex);
        drive->m_loaded = e->full();
    }
    m_drives.emplace_back(driveAddress, std::move(drive));
}

void SimLibrary::setTag(int address, const std::string& tag)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Element* e = findLocked(address))
    {
        e->tag = tag;
    }
}

// Returns a copy; an unknown address gives a default Element, not an error.
Element SimLibrary::element(int address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Element& e : m_elements)
    {
        if (e.address == address)
        {
            return e;
        }
    }
    return Element{};
}

std::vector<Element> SimLibrary::elements() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_elements;
}

void SimLibrary::setBeyondLast(BeyondLast answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_beyondLast = answer;
}

void SimLibrary::setStrictStart(bool strict)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strictStart = strict;
}

void SimLibrary::setReserveForms(bool sixByte, bool tenByte)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reserve6 = sixByte;
    m_reserve10 = tenByte;
}

void SimLibrary::setReservedByOther(bool reserved)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reservedByOther = reserved;
}

// The next count moves that pass the checks report success without moving anything, which lets a
// caller test whether a host verifies its moves.
void SimLibrary::setPhantomMoves(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_phantomMoves = count;
}

// Pads with zeros or cuts to exactly 16 bytes, the size that the bounds in WRITE BUFFER rely on.
void SimLibrary::setBuffer(const std::vector<std::uint8_t>& sixteenBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buffer = sixteenBytes;
    m_buffer.resize(16, 0);
}

// Affects later writes: their bytes are stored inverted, so 0x5A reads back as 0xA5. Contents
// already stored are not changed.
void SimLibrary::setBrokenBuffer(bool broken)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_brokenBuffer = broken;
}

bool SimLibrary::reserved() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reserved;
}

std::vector<std::uint8_t> SimLibrary::buffer() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buffer;
}

int SimLibrary::moves() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_moves;
}

int SimLibrary::initializeCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initializeCalls;
}

int SimLibrary::largestReport() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_largestReport;
}

// The caller must hold m_mutex. The pointer refers into m_elements and may dangle once an element
// is added, so do not keep it after releasing the lock.
Element* SimLibrary::findLocked(int address)
{
    for (Element& e : m_elements)
    {
        if (e.address == address)
        {
            return &e;
        }
    }
    return nullptr;
}

// No lock is taken for the whole switch, because the handlers called from it lock m_mutex
// themselves and a second lock would deadlock.
Reply SimLibrary::execute(const Command& c)
{
    switch (c.opcode())
    {
    case 0x00: // TEST UNIT READY
        return good();
    case 0x12: // INQUIRY
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return good(inquiry(0x08, m_vendor, m_product, static_cast<std::uint32_t>(c.cdb[4])));
    }
    case 0x16:
    case 0x17:
    case 0x56:
    case 0x57:
        return reserveRelease(c);
    case 0x07: // INITIALIZE ELEMENT STATUS
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_initializeCalls;
        return good();
    }
    case 0xE7: // INITIALIZE ELEMENT STATUS of one range of elements (vendor form)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int address = static_cast<int>(getBe(c.cdb, 2, 2));
        // Checks the starting address and changes nothing; this form is not counted in
        // m_initializeCalls.
        return findLocked(address) != nullptr ? good() : invalidElement();
    }
    case 0xB8:
        return readElementStatus(c);
    case 0xA5:
        return moveMedium(c);
    case 0x1D: // SEND DIAGNOSTIC: the self test passes
        return (c.cdb[1] & 0x04) != 0 ? good() : invalidCdbField();
    case 0x3C: // READ BUFFER
    {
        if (c.cdb.size() < 10 || (c.cdb[1] & 0x1F) != 0x02 || c.cdb[2] != 0x02)
        {
            return invalidCdbField();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        Bytes data = m_buffer;
        // Returns at most 16 bytes, or fewer if the command asks for fewer.
        data.resize(std::min<std::size_t>(16, getBe(c.cdb, 6, 3)));
        return good(data);
    }
    case 0x3B: // WRITE BUFFER
    {
        if (c.cdb.size() < 10 || (c.cdb[1] & 0x1F) != 0x02 || c.cdb[2] != 0x02)
        {
            return invalidCdbField();
        }
        std::size_t length = getBe(c.cdb, 6, 3);
        if (length > 16 || c.dataOut.size() < length)
        {
            return invalidCdbField();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::size_t i = 0; i < length; ++i)
        {
            m_buffer[i] = m_brokenBuffer ? static_cast<std::uint8_t>(~c.dataOut[i]) : c.dataOut[i];
        }
        Reply r;
        r.dataOutTaken = static_cast<std::uint32_t>(length);
        return r;
    }
    default:
        return invalidOpcode();
    }
}

// Handles the 6-byte and 10-byte forms alike. A form switched off by setReserveForms looks like an
// unknown opcode, so a host can be made to try the other one. Release succeeds even when nothing
// was reserved.
Reply SimLibrary::reserveRelease(const Command& c)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool tenByte = c.opcode() == 0x56 || c.opcode() == 0x57;
    if ((tenByte && !m_reserve10) || (!tenByte && !m_reserve6))
    {
        return invalidOpcode();
    }
    bool reserve = c.opcode() == 0x16 || c.opcode() == 0x56;
    if (reserve)
    {
        if (m_reservedByOther)
        {
            return conflict();
        }
        m_reserved = true;
    }
    else
    {
        m_reserved = false;
    }
    return good();
}

// Selects elements by type, starting address and count, then writes them as one page per type. The
// start is a lower bound, not an index: slots 1000 to 1009 with start 1005 and count 3 give 1005
// to 1007.
Reply SimLibrary::readElementStatus(const Command& c)
{
    if (c.cdb.size() < 12)
    {
        return invalidCdbField();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    bool volTag = (c.cdb[1] & 0x10) != 0;
    int typeCode = c.cdb[1] & 0x0F;
    int start = static_cast<int>(getBe(c.cdb, 2, 2));
    int count = static_cast<int>(getBe(c.cdb, 4, 2));
    std::size_t allocation = getBe(c.cdb, 7, 3);
    if (typeCode > 4)
    {
        return invalidCdbField();
    }

    std::vector<const Element*> ofType;
    for (const Element& e : m_elements)
    {
        if (typeCode == 0 || static_cast<int>(e.kind) == typeCode)
        {
            ofType.push_back(&e);
        }
    }
    // Sorting matters twice: the range checks below use the first and last entry as the address
    // limits, and the count must take the lowest addresses first.
    std::sort(ofType.begin(), ofType.end(),
              [](const Element* a, const Element* b) { return a->address < b->address; });
    if (typeCode == 0)
    {
        // All types: the start must name an element.
        bool known = std::any_of(ofType.begin(), ofType.end(),
                                 [&](const Element* e) { return e->address == start; });
        if (!known)
        {
            return invalidElement();
        }
    }
    else if (!ofType.empty() && start > ofType.back()->address)
    {
        // With the other setting the request goes on, no element matches and the reply is a bare
        // 8-byte header with zero counts.
        if (m_beyondLast == BeyondLast::InvalidAddress)
        {
            return invalidElement();
        }
    }
    else if (m_strictStart && !ofType.empty() && start < ofType.front()->address &&
             findLocked(start) == nullptr)
    {
        return invalidElement();
    }

    std::vector<const Element*> chosen;
    for (const Element* e : ofType)
    {
        if (e->address >= start && static_cast<int>(chosen.size()) < count)
        {
            chosen.push_back(e);
        }
    }
    // Records the number of elements selected, before the reply is cut to the allocation length.
    m_largestReport = std::max(m_largestReport, static_cast<int>(chosen.size()));

    std::size_t descLength = volTag ? DESCRIPTOR_WITH_TAG : DESCRIPTOR_WITHOUT_TAG;
    Bytes data(8, 0);
    putBe(data, 0, chosen.empty() ? 0 : static_cast<std::uint64_t>(chosen.front()->address), 2);
    putBe(data, 2, chosen.size(), 2);
    // One page per element type, in the order of the type codes.
    for (int kind = 1; kind <= 4; ++kind)
    {
        std::vector<const Element*> page;
        for (const Element* e : chosen)
        {
            if (static_cast<int>(e->kind) == kind)
            {
                page.push_back(e);
            }
        }
        if (page.empty())
        {
            continue;
        }
        // Each page has its own 8-byte header with the descriptor length and the total descriptor
        // bytes. Three tagged elements give 3 * 52 = 156.
        std::size_t at = data.size();
        data.resize(at + 8, 0);
        data[at] = static_cast<std::uint8_t>(kind);
        data[at + 1] = volTag ? 0x80 : 0x00;
        putBe(data, at + 2, descLength, 2);
        putBe(data, at + 5, descLength * page.size(), 3);
        for (const Element* e : page)
        {
            std::size_t d = data.size();
            data.resize(d + descLength, 0);
            putBe(data, d, static_cast<std::uint64_t>(e->address), 2);
            data[d + 2] =
                static_cast<std::uint8_t>((e->full() ? 0x01 : 0) | (e->access ? 0x08 : 0));
            if (e->kind == ElementKind::Drive)
            {
                data[d + 6] = static_cast<std::uint8_t>((e->idValid ? 0x20 : 0) |
                                                        (e->luValid ? 0x10 : 0) | (e->lun & 7));
                data[d + 7] = static_cast<std::uint8_t>(e->target);
            }
            // A negative source means the origin is unknown, so the valid bit stays clear and the
            // address stays zero.
            if (e->full() && e->source >= 0)
            {
                data[d + 9] = 0x80;
                putBe(data, d + 10, static_cast<std::uint64_t>(e->source), 2);
            }
            if (volTag && e->full())
            {
                putText(data, d + 12, e->tag, 32);
                // The last four tag bytes are the sequence number, zero here.
            }
        }
    }
    // The count leaves out the 8-byte report header: one page of three tagged elements gives 8 +
    // 156 = 164. It is set before the cut, so a host can ask for the header first and size its
    // next request from it.
    putBe(data, 5, data.size() - 8, 3);
    if (data.size() > allocation)
    {
        data.resize(allocation);
    }
    return good(data);
}

// Runs all checks before changing anything. The source and destination must be existing elements
// other than pickers, the source full and the destination empty; a move onto the same address
// therefore fails as destination full.
Reply SimLibrary::moveMedium(const Command& c)
{
    if (c.cdb.size() < 12)
    {
        return invalidCdbField();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_reservedByOther)
    {
        return conflict();
    }
    int from = static_cast<int>(getBe(c.cdb, 4, 2));
    int to = static_cast<int>(getBe(c.cdb, 6, 2));
    Element* source = findLocked(from);
    Element* destination = findLocked(to);
    if (source == nullptr || destination == nullptr || source->kind == ElementKind::Picker ||
        destination->kind == ElementKind::Picker)
    {
        return invalidElement();
    }
    if (!source->full())
    {
        return checkCondition(SK_ILLEGAL_REQUEST, 0x3B, 0x0E); // medium source element empty
    }
    if (destination->full())
    {
        return checkCondition(SK_ILLEGAL_REQUEST, 0x3B, 0x0D); // destination element full
    }
    std::shared_ptr<SimLibraryDrive> fromDrive;
    std::shared_ptr<SimLibraryDrive> toDrive;
    for (auto& [address, drive] : m_drives)
    {
        if (address == from)
        {
            fromDrive = drive;
        }
        if (address == to)
        {
            toDrive = drive;
        }
    }
    // A linked drive can hold back its cartridge in two ways. The loaded check comes first, so a
    // threaded tape is reported even when removal is also prevented.
    if (fromDrive)
    {
        std::lock_guard<std::mutex> driveLock(fromDrive->m_mutex);
        if (fromDrive->m_loaded)
        {
            // The drive still holds the tape threaded: it must be unloaded first.
            return checkCondition(SK_ILLEGAL_REQUEST, 0x3B, 0x90);
        }
        if (fromDrive->m_prevent)
        {
            return checkCondition(SK_ILLEGAL_REQUEST, 0x53, 0x02); // medium removal prevented
        }
    }
    // Counts moves reported as successful, phantom ones included; refused moves do not get this
    // far.
    ++m_moves;
    if (m_phantomMoves > 0)
    {
        --m_phantomMoves;
        return good();
    }
    // The tag moves and the destination remembers where it came from: after a move from slot 1000
    // to a drive, the drive element reports source 1000. The emptied element loses both values.
    destination->tag = source->tag;
    destination->source = from;
    source->tag.clear();
    source->source = -1;
    if (toDrive)
    {
        std::lock_guard<std::mutex> driveLock(toDrive->m_mutex);
        // The library threads the tape as part of the move, which is why the drive's own LOAD has
        // nothing to do. From now on the drive needs an UNLOAD before the cartridge can leave.
        toDrive->m_loaded = true;
    }
    Reply r;
    r.duration = std::chrono::milliseconds(8000);
    return r;
}

SimLibraryDrive::SimLibraryDrive(std::string product) : m_product(std::move(product)) {}

// Makes the next unloads answer CONDITION MET and leave the tape threaded. With times 1, the first
// UNLOAD has no effect and the second one works.
void SimLibraryDrive::setUnloadConditionMet(int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_conditionMet = times;
}

void SimLibraryDrive::setPreventRemoval(bool prevent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_prevent = prevent;
}

bool SimLibraryDrive::loaded() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loaded;
}

bool SimLibraryDrive::preventRemoval() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_prevent;
}

int SimLibraryDrive::unloads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unloads;
}

Reply SimLibraryDrive::execute(const Command& c)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (c.opcode())
    {
    case 0x00:
        // After an UNLOAD this reports no medium, although the library's element stays full until
        // the cartridge is moved away.
        return m_loaded ? good() : checkCondition(SK_NOT_READY, 0x3A, 0x00);
    case 0x12:
        return good(inquiry(0x01, "SIMCORP", m_product, static_cast<std::uint32_t>(c.cdb[4])));
    case 0x1E: // PREVENT ALLOW MEDIUM REMOVAL
        // Either of the two low bits prevents removal. The flag is checked when the library moves
        // the cartridge out, not by UNLOAD here.
        m_prevent = (c.cdb[4] & 0x03) != 0;
        return good();
    case 0x1B: // LOAD UNLOAD
        if ((c.cdb[4] & 0x01) != 0)
        {
            return good(); // load: the library loads on move
        }
        if (m_conditionMet > 0)
        {
            --m_conditionMet;
            Reply r;
            r.status = STATUS_CONDITION_MET;
            return r;
        }
        // Reached by completed unloads; those answered with CONDITION MET are not counted.
        ++m_unloads;
        m_loaded = false;
        return good();
    default:
        return invalidOpcode();
    }
}

} // namespace TapeSim
