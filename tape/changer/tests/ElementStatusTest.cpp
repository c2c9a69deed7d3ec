// READ ELEMENT STATUS data are read page by page, with each page's own descriptor length, and
// only as far as the bytes that were transferred.
#include "ElementStatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace changer
{
namespace
{

using Bytes = std::vector<uint8_t>;

// Stores big-endian, high byte first: 0x1003 at offset 26 becomes 0x10 at 26 and 0x03 at 27. The
// casts drop bits above the sixteenth. Indexing is unchecked, so at + 1 must lie inside the
// buffer.
void put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

void put24(Bytes& b, size_t at, uint32_t v)
{
    // The top byte goes first and put16 writes the lower two, discarding the bits already stored
    // here, so v needs no masking.
    b[at] = static_cast<uint8_t>(v >> 16);
    put16(b, at + 1, v);
}

// Header and one page of `count` descriptors of `descLength` bytes; descriptor i has address
// base + i, FULL and ACCESS, and the tag "T<i>" when the page carries tags.
Bytes report(int type, size_t descLength, int count, int base, bool tags, int headerCount = -1)
{
    // 16 is the 8-byte report header plus the 8-byte page header. The zero fill matters: it ends
    // the tags and leaves the flags that no line sets at off.
    Bytes b(16 + descLength * static_cast<size_t>(count), 0);
    put16(b, 0, static_cast<uint32_t>(base));
    // A negative headerCount makes the header agree with the page; another value lets a test make
    // the two disagree.
    put16(b, 2, static_cast<uint32_t>(headerCount < 0 ? count : headerCount));
    // The byte count leaves out the header's own 8 bytes: one 52-byte descriptor makes a 68-byte
    // buffer and a count of 60.
    put24(b, 5, static_cast<uint32_t>(b.size() - 8));
    b[8] = static_cast<uint8_t>(type);
    b[9] = tags ? 0x80 : 0x00;
    put16(b, 10, static_cast<uint32_t>(descLength));
    put24(b, 13, static_cast<uint32_t>(descLength * static_cast<size_t>(count)));
    for (int i = 0; i < count; ++i)
    {
        size_t d = 16 + descLength * static_cast<size_t>(i);
        put16(b, d, static_cast<uint32_t>(base + i));
        b[d + 2] = 0x09;
        if (tags)
        {
            std::string t = "T" + std::to_string(i);
            // The tag is copied without a terminator and must fit from offset 12 to the
            // descriptor's end, so tagged pages need a descLength well above 12.
            std::memcpy(&b[d + 12], t.data(), t.size());
        }
    }
    return b;
}

TEST(ElementStatus, DriveDescriptorFieldsGoldenBytes)
{
    Bytes b = report(4, 52, 1, 0x0100, true);
    b[16 + 2] = 0x09; // FULL, ACCESS
    // 0x20 and 0x10 are the two valid bits, and the low three bits hold the LUN: 0x32 = 0x20 +
    // 0x10 + 2.
    b[16 + 6] = 0x32; // ID VALID, LU VALID, LUN 2
    b[16 + 7] = 0x05; // target 5
    b[16 + 9] = 0x80; // SVALID
    put16(b, 16 + 10, 0x1003);
    auto d = parseElementStatus(b.data(), b.size());
    ASSERT_EQ(1u, d.size());
    EXPECT_EQ(0x0100, d[0].address);
    EXPECT_EQ(4, d[0].typeCode);
    EXPECT_TRUE(d[0].full);
    EXPECT_TRUE(d[0].access);
    EXPECT_TRUE(d[0].idValid);
    EXPECT_TRUE(d[0].luValid);
    EXPECT_EQ(2, d[0].lun);
    EXPECT_EQ(5, d[0].target);
    EXPECT_TRUE(d[0].sourceValid);
    EXPECT_EQ(0x1003, d[0].source);
    EXPECT_EQ('T', d[0].volumeTag[0]);
    EXPECT_EQ('0', d[0].volumeTag[1]);
    EXPECT_EQ(0, d[0].volumeTag[2]);
}

TEST(ElementStatus, FlagsOffTable)
{
    Bytes b = report(2, 52, 1, 0x1000, true);
    b[16 + 2] = 0x00;
    auto d = parseElementStatus(b.data(), b.size());
    ASSERT_EQ(1u, d.size());
    EXPECT_FALSE(d[0].full);
    EXPECT_FALSE(d[0].access);
    EXPECT_FALSE(d[0].sourceValid);
    EXPECT_FALSE(d[0].idValid);
}

TEST(ElementStatus, UsesThePagesOwnDescriptorLength)
{
    // 56-byte descriptors (a vendor extension): the second element starts at byte 72.
    Bytes b = report(2, 56, 3, 0x1000, true);
    auto d = parseElementStatus(b.data(), b.size());
    ASSERT_EQ(3u, d.size());
    // Steps of 52 would look for this descriptor at byte 68, inside the first one, and read the
    // wrong address.
    EXPECT_EQ(0x1001, d[1].address);
    EXPECT_EQ(0x1002, d[2].address);
    EXPECT_EQ('2', d[2].volumeTag[1]);
}

TEST(ElementStatus, WithoutTagsTheTagStaysZero)
{
    Bytes b = report(2, 16, 2, 0x1000, false);
    // Byte 28 is where a tag would begin, still inside the first descriptor (16 to 31), so a
    // parser that ignored the page's tag bit would return 'X'.
    b[16 + 12] = 'X'; // not a tag: the page has no PVolTag bit
    auto d = parseElementStatus(b.data(), b.size());
    ASSERT_EQ(2u, d.size());
    EXPECT_EQ(0, d[0].volumeTag[0]);
}

TEST(ElementStatus, OnlyTransferredBytesAreRead)
{
    // The headers promise four descriptors in every case; just the transferred length varies. 67
    // bytes end one short of the first descriptor, 68 complete it, and 223 hold three and all but
    // one byte of the fourth.
    Bytes b = report(2, 52, 4, 0x1000, true);
    struct Case
    {
        size_t transferred;
        size_t descriptors;
    } cases[] = {{0, 0},       {7, 0}, {16, 0}, {16 + 51, 0}, {16 + 52, 1}, {16 + 52 * 3 + 51, 3},
                 {b.size(), 4}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.descriptors, parseElementStatus(b.data(), c.transferred).size())
            << c.transferred << " bytes";
    }
}

TEST(ElementStatus, NeverMoreThanTheHeaderReports)
{
    Bytes b = report(2, 52, 4, 0x1000, true, 2);
    EXPECT_EQ(2u, parseElementStatus(b.data(), b.size()).size());
    EXPECT_EQ(2, reportedElementCount(b.data(), b.size()));
    // Seven bytes are less than the 8-byte header, so no count is taken from them although the
    // count field itself is there.
    EXPECT_EQ(0, reportedElementCount(b.data(), 7));
}

TEST(ElementStatus, PageByteCountLimitsItsDescriptors)
{
    Bytes b = report(2, 52, 4, 0x1000, true);
    // 104 bytes end the page after two descriptors, although the header and the buffer still hold
    // four.
    put24(b, 13, 52 * 2); // the page says it holds two
    EXPECT_EQ(2u, parseElementStatus(b.data(), b.size()).size());
}

TEST(ElementStatus, SeveralPagesInOneReport)
{
    Bytes first = report(2, 52, 1, 0x1000, true);
    Bytes second = report(4, 52, 1, 0x0100, true);
    Bytes b(first);
    // The second report's 8-byte header is left out, so its page header follows directly on the
    // first page's last descriptor.
    b.insert(b.end(), second.begin() + 8, second.end());
    put16(b, 2, 2);
    // The joined buffer has 68 + 60 = 128 bytes, so the count becomes 120. With the first report's
    // old values the second page would lie outside the report.
    put24(b, 5, static_cast<uint32_t>(b.size() - 8));
    auto d = parseElementStatus(b.data(), b.size());
    ASSERT_EQ(2u, d.size());
    EXPECT_EQ(2, d[0].typeCode);
    EXPECT_EQ(4, d[1].typeCode);
    EXPECT_EQ(0x0100, d[1].address);
}

TEST(ElementStatus, MoreThan196DescriptorsInOneWindow)
{
    Bytes b = report(2, 52, 256, 0x1000, true);
    auto d = parseElementStatus(b.data(), b.size());
    ASSERT_EQ(256u, d.size());
    // The last of 256 descriptors has address 0x1000 + 255 = 0x10FF.
    EXPECT_EQ(0x10FF, d.back().address);
}

TEST(ElementStatus, ZeroDescriptorLengthEndsTheWalk)
{
    Bytes b = report(2, 52, 2, 0x1000, true);
    // The page still claims 104 bytes, so a walk that advanced by this length would stay on the
    // same descriptor for ever.
    put16(b, 10, 0);
    EXPECT_TRUE(parseElementStatus(b.data(), b.size()).empty());
}

} // namespace
} // namespace changer
