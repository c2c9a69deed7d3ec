/*
 * Turns a line-based text description into simulated tape libraries, drives, disks and faults on
 * the shared bus, and later reports what became of them. Each line is split into words, sorted
 * into positional and key=value arguments, and handled according to its first word. Statements
 * about elements or library behaviour act on the most recent library line, so that line has to
 * come first. The loaded libraries stay in a static list, which the report reads together with the
 * command log of the bus.
 */
#include "tapesim/LibraryScenario.h"
#include "tapesim/Bus.h"
#include "tapesim/SimLibrary.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace TapeSim
{
namespace
{

// Thrown by the parsing helpers without a position; loadLibraryScenario catches it and puts the
// line number in front.
struct Bad
{
    std::string text;
};

// A node that answers INQUIRY with peripheral type 0 and TEST UNIT READY.
class PlainDisk : public Device
{
public:
    // Opcodes other than these two end in CHECK CONDITION with an ILLEGAL REQUEST key.
    Reply execute(const Command& c) override
    {
        if (c.opcode() == 0x00)
        {
            return good();
        }
        if (c.opcode() == 0x12)
        {
            Bytes d(36, 0);
            // Additional length counts the bytes after byte 4: 36 - 5 = 31.
            d[4] = 31;
            putText(d, 8, "SIMCORP", 8);
            putText(d, 16, "SIMDISK", 16);
            // An INQUIRY reply may not exceed the allocation length in CDB byte 4, so a request
            // for 5 bytes gets just the header up to the length byte.
            d.resize(std::min<std::size_t>(d.size(), c.cdb[4]));
            return good(d);
        }
        return checkCondition(SK_ILLEGAL_REQUEST, 0x20, 0x00);
    }
};

// Splits a line at blanks outside quotes. Quotes are removed and may open inside a word, so a"b
// c"d becomes the single word ab cd. An unquoted # ends the line even in the middle of a word.
std::vector<std::string> tokens(const std::string& line)
{
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    // Tells whether a word has begun, which current alone cannot show: a pair of quotes with
    // nothing between them still yields an empty word.
    bool any = false;
    for (char ch : line)
    {
        if (ch == '"')
        {
            quoted = !quoted;
            any = true;
        }
        else if (!quoted && ch == '#')
        {
            break;
        }
        else if (!quoted && (ch == ' ' || ch == '\t' || ch == '\r'))
        {
            if (any)
            {
                out.push_back(current);
            }
            current.clear();
            any = false;
        }
        else
        {
            current += ch;
            any = true;
        }
    }
    if (quoted)
    {
        throw Bad{"unterminated quote"};
    }
    // The last word has no blank after it, so it is stored here.
    if (any)
    {
        out.push_back(current);
    }
    return out;
}

long number(const std::string& text)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    // Base 0 takes the base from the prefix: 0x10 is 16, 010 is 8 and 10 is ten.
    long value = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0)
    {
        throw Bad{"'" + text + "' is not a number"};
    }
    return value;
}

// key=value arguments after the positional ones.
struct Options
{
    std::map<std::string, std::string> values;
    std::vector<std::string> positional;

    Options(const std::vector<std::string>& t)
    {
        // Word 0 is the statement name, so arguments start at 1.
        for (size_t i = 1; i < t.size(); ++i)
        {
            // The split is at the first =, so a value may itself contain one. Quotes are already
            // gone by now, which means a quoted word with = in it also becomes a key. A repeated
            // key keeps its last value.
            size_t eq = t[i].find('=');
            if (eq == std::string::npos)
            {
                positional.push_back(t[i]);
            }
            else
            {
                values[t[i].substr(0, eq)] = t[i].substr(eq + 1);
            }
        }
    }
    bool has(const std::string& key) const { return values.count(key) != 0; }
    std::string text(const std::string& key, const std::string& fallback) const
    {
        auto it = values.find(key);
        return it == values.end() ? fallback : it->second;
    }
    long num(const std::string& key) const
    {
        auto it = values.find(key);
        if (it == values.end())
        {
            throw Bad{"missing " + key + "="};
        }
        return number(it->second);
    }
    // The fallback covers an absent key only; a value that is present but malformed still throws.
    long num(const std::string& key, long fallback) const { return has(key) ? num(key) : fallback; }
    long at(size_t index, const char* what) const
    {
        if (index >= positional.size())
        {
            throw Bad{std::string("missing ") + what};
        }
        return number(positional[index]);
    }
};

// Also serves as the range check for sg numbers: some callers discard the path and rely on the
// throw.
std::string nodePath(long sg)
{
    if (sg < 0 || sg > 255)
    {
        throw Bad{"sg index out of 0..255"};
    }
    return "/dev/sg" + std::to_string(sg);
}

// Lists the libraries in the order they were loaded, each with its node path. The shared pointers
// keep them alive after loading so that the report can read their final state.
std::vector<std::pair<std::string, std::shared_ptr<SimLibrary>>>& libraries()
{
    static std::vector<std::pair<std::string, std::shared_ptr<SimLibrary>>> all;
    return all;
}

} // namespace

// Returns false at the first bad line, with the reason in error if the caller passed one.
// Statements before that line have already taken effect and are not undone. The library list is
// emptied first, but nodes and faults already on the bus are not removed here.
bool loadLibraryScenario(const std::string& text, std::string* error)
{
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    std::shared_ptr<SimLibrary> library;
    ScsiAddress libraryAddress;
    libraries().clear();
    try
    {
        while (std::getline(in, line))
        {
            // Counted before blank and comment lines are skipped, so that messages match the line
            // numbers of the text.
            ++lineNumber;
            std::vector<std::string> t = tokens(line);
            if (t.empty())
            {
                continue;
            }
            Options o(t);
            const std::string& what = t[0];
            if (what == "library")
            {
                library = std::make_shared<SimLibrary>(o.text("product", "SIMLIB 8000"));
                libraryAddress = {static_cast<int>(o.num("host")),
                                  static_cast<int>(o.num("channel")), static_cast<int>(o.num("id")),
                                  static_cast<int>(o.num("lun"))};
                std::string path = nodePath(o.num("sg"));
                // 0x08 is the SCSI peripheral type for a medium changer.
                bus().addGeneric(static_cast<int>(o.num("sg")), libraryAddress, 0x08, library);
                libraries().emplace_back(path, library);
                continue;
            }
            if (what == "disk")
            {
                // Called for its range check alone, before the bus is touched.
                nodePath(o.num("sg"));
                bus().addGeneric(static_cast<int>(o.num("sg")),
                                 {static_cast<int>(o.num("host")),
                                  static_cast<int>(o.num("channel")), static_cast<int>(o.num("id")),
                                  static_cast<int>(o.num("lun"))},
                                 0x00, std::make_shared<PlainDisk>());
                continue;
            }
            // Like disk, fault is handled ahead of the library check below and may appear before
            // any library line.
            if (what == "fault")
            {
                Fault f;
                f.opcode = static_cast<int>(o.num("opcode", -1));
                f.node = o.text("node", "");
                f.skip = static_cast<int>(o.num("skip", 0));
                f.times = static_cast<int>(o.num("times", 1));
                f.requestErrno = static_cast<int>(o.num("errno", 0));
                if (o.has("status"))
                {
                    f.status = static_cast<std::uint8_t>(o.num("status"));
                }
                if (o.has("sense"))
                {
                    std::string s = o.text("sense", "");
                    size_t a = s.find('/');
                    // If the first slash is missing, the search starts at npos and fails too, so
                    // one test covers both. For 0x03/0x11/0x00, a is 4 and b is 9, and the parts
                    // are 0x03, 0x11 and 0x00. A third slash would end up in the last part, which
                    // number rejects.
                    size_t b = s.find('/', a == std::string::npos ? a : a + 1);
                    if (a == std::string::npos || b == std::string::npos)
                    {
                        throw Bad{"sense is KEY/ASC/ASCQ"};
                    }
                    f.sense =
                        fixedSense(static_cast<std::uint8_t>(number(s.substr(0, a))),
                                   static_cast<std::uint8_t>(number(s.substr(a + 1, b - a - 1))),
                                   static_cast<std::uint8_t>(number(s.substr(b + 1))));
                }
                bus().addFault(f);
                continue;
            }
            // The statements from here on change the current library. An unknown word before the
            // first library line also gets this message.
            if (!library)
            {
                throw Bad{"'" + what + "' before any library"};
            }
            if (what == "picker" || what == "mailbox")
            {
                Element e;
                e.kind = what == "picker" ? ElementKind::Picker : ElementKind::Mailbox;
                e.address = static_cast<int>(o.at(0, "address"));
                if (o.positional.size() > 1)
                {
                    e.tag = o.positional[1];
                }
                library->addElement(e);
            }
            else if (what == "slots")
            {
                int first = static_cast<int>(o.at(0, "first address"));
                int count = static_cast<int>(o.at(1, "count"));
                if (count < 0 || count > 0x10000)
                {
                    throw Bad{"slot count out of range"};
                }
                // Safe to skip two entries, since both at calls above would have thrown if either
                // were missing. The line slots 0x1000 3 A B gives first 4096, count 3 and the tags
                // A and B.
                std::vector<std::string> tags(o.positional.begin() + 2, o.positional.end());
                library->addSlots(first, count, tags);
            }
            else if (what == "drive")
            {
                Element e;
                e.kind = ElementKind::Drive;
                e.address = static_cast<int>(o.at(0, "address"));
                e.target = static_cast<int>(o.num("id"));
                e.tag = o.text("tag", "");
                e.source = static_cast<int>(o.num("source", -1));
                e.idValid = o.num("idvalid", 1) != 0;
                library->addElement(e);
                nodePath(o.num("sg"));
                // One drive object is given to both the library and the bus, so the two work on
                // the same state.
                auto drive = std::make_shared<SimLibraryDrive>();
                library->linkDrive(e.address, drive);
                // The drive takes host and channel from its library and uses its own id with LUN
                // 0: under a library on host 1, channel 0, id=4 gives 1, 0, 4, 0. Type 0x01 is a
                // sequential-access device.
                bus().addGeneric(static_cast<int>(o.num("sg")),
                                 {libraryAddress.host, libraryAddress.channel, e.target, 0}, 0x01,
                                 drive);
            }
            else if (what == "beyond-last")
            {
                // A missing word becomes empty text, which the check below turns into the usual
                // error.
                std::string v = o.positional.empty() ? "" : o.positional[0];
                if (v != "invalid" && v != "empty")
                {
                    throw Bad{"beyond-last is invalid or empty"};
                }
                library->setBeyondLast(v == "invalid" ? BeyondLast::InvalidAddress
                                                      : BeyondLast::NoElements);
            }
            else if (what == "reserve-forms")
            {
                std::string v = o.positional.empty() ? "" : o.positional[0];
                if (v != "six" && v != "ten" && v != "both")
                {
                    throw Bad{"reserve-forms is six, ten or both"};
                }
                // Each flag is on unless the other form was asked for alone: six gives true and
                // false, ten gives false and true, both gives true twice.
                library->setReserveForms(v != "ten", v != "six");
            }
            else if (what == "reserved-by-other")
            {
                library->setReservedByOther(true);
            }
            else if (what == "phantom-moves")
            {
                library->setPhantomMoves(static_cast<int>(o.at(0, "count")));
            }
            else
            {
                throw Bad{"unknown statement '" + what + "'"};
            }
        }
    }
    catch (const Bad& bad)
    {
        if (error != nullptr)
        {
            *error = "line " + std::to_string(lineNumber) + ": " + bad.text;
        }
        return false;
    }
    return true;
}

// Writes one line per full element and a reserved line for each library, then the command counts.
std::string libraryScenarioReport()
{
    std::ostringstream out;
    for (const auto& [path, library] : libraries())
    {
        for (const Element& e : library->elements())
        {
            if (e.full())
            {
                // std::hex stays in force on the stream, so it is switched back before anything
                // else is written.
                out << "element " << path << " 0x" << std::hex << e.address << std::dec << " "
                    << e.tag << "\n";
            }
        }
        out << "reserved " << path << " " << (library->reserved() ? 1 : 0) << "\n";
    }
    // The map sorts by node and then opcode, so the output does not depend on the order in which
    // commands arrived. Two INQUIRY commands logged for /dev/sg3 give "commands /dev/sg3 0x12 2".
    std::map<std::pair<std::string, int>, int> counts;
    for (const LoggedCommand& c : bus().commands())
    {
        ++counts[{c.node, c.opcode()}];
    }
    for (const auto& [key, count] : counts)
    {
        char opcode[8];
        std::snprintf(opcode, sizeof opcode, "0x%02X", key.second);
        out << "commands " << key.first << " " << opcode << " " << count << "\n";
    }
    return out.str();
}

} // namespace TapeSim
