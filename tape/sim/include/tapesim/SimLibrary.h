// A simulated tape library (SCSI medium changer) and the drives inside it.
//
// The library answers INQUIRY (peripheral type 8), TEST UNIT READY, RESERVE and RELEASE in
// their 6- and 10-byte forms, READ ELEMENT STATUS, MOVE MEDIUM, INITIALIZE ELEMENT STATUS
// (and its per-element vendor form E7h), READ and WRITE BUFFER (mode 2, buffer 2, 16 bytes)
// and SEND DIAGNOSTIC, as a real changer would; the bus turns its answers into sg_io_hdr
// fields. READ ELEMENT STATUS data are cut to the CDB's allocation length, so the host sees
// the rest of its buffer as resid.
//
// A drive element can be linked to a SimLibraryDrive, the drive's own node: a cartridge
// moved into the drive is loaded, and must be unloaded (LOAD UNLOAD on the drive's node)
// before the library can take it out.
#pragma once

#include "tapesim/Device.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TapeSim
{

enum class ElementKind : std::uint8_t
{
    Picker = 1,
    Slot = 2,
    Mailbox = 3,
    Drive = 4,
};

struct Element
{
    ElementKind kind = ElementKind::Slot;
    int address = 0;
    std::string tag; // volume tag of the cartridge; empty: the element is empty
    bool access = true;
    // Drives: what the descriptor reports about the drive's SCSI address.
    bool idValid = true;
    bool luValid = false;
    int target = 0;
    int lun = 0;
    // Where the cartridge came from (set by MOVE MEDIUM); -1: not known.
    int source = -1;
    bool full() const { return !tag.empty(); }
};

// How the library answers a READ ELEMENT STATUS whose start lies beyond the last element of
// the type asked for.
enum class BeyondLast
{
    InvalidAddress, // CHECK CONDITION, ILLEGAL REQUEST, 21h/01h
    NoElements,     // GOOD with a header of 0 elements
};

class SimLibraryDrive;

class SimLibrary : public Device
{
public:
    explicit SimLibrary(std::string product = "SIMLIB 8000", std::string vendor = "SIMCORP");

    // The inventory. Addresses are unique across all kinds.
    void addElement(Element element);
    void addSlots(int firstAddress, int count, const std::vector<std::string>& tags = {});
    void linkDrive(int driveAddress, std::shared_ptr<SimLibraryDrive> drive);
    // A cartridge changed by hand (empty tag: taken out).
    void setTag(int address, const std::string& tag);
    Element element(int address) const;
    std::vector<Element> elements() const;

    // Behaviour.
    void setBeyondLast(BeyondLast answer);
    // A READ ELEMENT STATUS start below the type's first element that names no element is
    // an invalid element address (default: the elements from there on are reported).
    void setStrictStart(bool strict);
    // The forms of RESERVE/RELEASE the library knows; an unknown one is an invalid opcode.
    void setReserveForms(bool sixByte, bool tenByte);
    // Another initiator holds a reservation: RESERVE and MOVE MEDIUM end in conflict.
    void setReservedByOther(bool reserved);
    // The next `count` MOVE MEDIUM commands answer GOOD but move nothing.
    void setPhantomMoves(int count);
    void setBuffer(const std::vector<std::uint8_t>& sixteenBytes);
    // WRITE BUFFER stores only this many bytes correctly (the rest read back inverted).
    void setBrokenBuffer(bool broken);

    // What happened.
    bool reserved() const;
    std::vector<std::uint8_t> buffer() const;
    int moves() const;
    int initializeCalls() const;
    // The highest number of elements any single READ ELEMENT STATUS reported.
    int largestReport() const;

    Reply execute(const Command& command) override;

private:
    friend class SimLibraryDrive;
    Reply readElementStatus(const Command& command);
    Reply moveMedium(const Command& command);
    Reply reserveRelease(const Command& command);
    Element* findLocked(int address);

    mutable std::mutex m_mutex; // guards everything below; also taken by linked drives
    std::string m_product;
    std::string m_vendor;
    std::vector<Element> m_elements;
    std::vector<std::pair<int, std::shared_ptr<SimLibraryDrive>>> m_drives;
    BeyondLast m_beyondLast = BeyondLast::InvalidAddress;
    bool m_strictStart = false;
    bool m_reserve6 = true;
    bool m_reserve10 = true;
    bool m_reservedByOther = false;
    bool m_reserved = false;
    int m_phantomMoves = 0;
    std::vector<std::uint8_t> m_buffer = std::vector<std::uint8_t>(16, 0);
    bool m_brokenBuffer = false;
    int m_moves = 0;
    int m_initializeCalls = 0;
    int m_largestReport = 0;
};

// A tape drive inside a SimLibrary, on a node of its own: INQUIRY (type 1), TEST UNIT READY,
// PREVENT ALLOW MEDIUM REMOVAL and LOAD UNLOAD.
class SimLibraryDrive : public Device
{
public:
    explicit SimLibraryDrive(std::string product = "SIMDRIVE LTO");

    // LOAD UNLOAD answers CONDITION MET this many times before it unloads.
    void setUnloadConditionMet(int times);
    // Removal prevented: the library cannot take the cartridge until ALLOW.
    void setPreventRemoval(bool prevent);
    bool loaded() const;
    bool preventRemoval() const;
    int unloads() const;

    Reply execute(const Command& command) override;

private:
    friend class SimLibrary;
    mutable std::mutex m_mutex;
    std::string m_product;
    bool m_loaded = false;
    bool m_prevent = false;
    int m_conditionMet = 0;
    int m_unloads = 0;
};

} // namespace TapeSim
