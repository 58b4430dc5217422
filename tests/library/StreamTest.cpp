/*
 * Checks the byte layout of CStream through its hex text, then its reads, seeks and growth, and
 * finally ZDecompressStream on blocks packed with zlib. Reads and writes share one position, so a
 * test that reads back what it wrote seeks to the start first. Streams filled by FromHex already
 * stand at 0. Text returned by ToHex or ReadString belongs to the caller and is freed with
 * MM_FREE.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "library/Stream.h"

namespace {

// Copies the text before freeing it and turns a null result into "<null>", so a comparison fails
// readably instead of crashing.
std::string HexOf(const CStream& s)
{
    char* text = s.ToHex();
    std::string out = text != nullptr ? text : "<null>";
    if (text != nullptr) MM_FREE(text);
    return out;
}

TEST(StreamTest, IntegerAndDoubleAreLittleEndianInUpperCaseHex)
{
    CStream s;
    s.WriteInt32(1);
    s.WriteDouble(1.5);
    // 1.5 is 0x3FF8000000000000, so its last two bytes in memory are F8 and 3F.
    EXPECT_EQ(HexOf(s), "01000000000000000000F83F");
}

TEST(StreamTest, GrowthDoublesTheBlock)
{
    CStream s;
    s.WriteInt32(7);
    EXPECT_EQ(s.GetSize(), 4);
    s.WriteInt32(8);
    EXPECT_EQ(s.GetSize(), 8);
    s.WriteInt32(9);
    // GetSize reports the block, not the bytes written: the third integer needs 12 bytes, and the
    // block goes from 8 to 16.
    EXPECT_EQ(s.GetSize(), 16);
    // Only the written part becomes text.
    EXPECT_EQ(HexOf(s), "070000000800000009000000");
}

TEST(StreamTest, FromHexDecodesPairsUntilTheFirstBadPair)
{
    // Decoding stops at the first bad pair and doesn't skip it, so "zz01" gives no bytes. A single
    // digit at the end counts as a bad pair.
    struct Case
    {
        const char* text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0aFF", {0x0A, 0xFF}},
        {"0aFG", {0x0A}},
        {"0aF", {0x0A}},
        {"zz01", {}},
    };
    for (const Case& c : cases) {
        CStream s;
        s.FromHex(c.text);
        ASSERT_EQ(s.GetSize(), static_cast<int32_t>(c.bytes.size())) << c.text;
        EXPECT_EQ(s.GetPosition(), 0);
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(s.Data()[i], c.bytes[i]) << c.text;
    }
}

TEST(StreamTest, ToHexOfAnUnwrittenStreamIsNoText)
{
    CStream s(16);
    EXPECT_EQ(s.ToHex(), nullptr);
}

TEST(StreamTest, ShortReadsGiveZeroAndKeepThePosition)
{
    CStream s;
    s.FromHex("0102");
    // Reads of a fixed width take all their bytes or none, so two bytes are too few and the
    // position stays at 0. ReadBytes instead delivers what is left and returns that count.
    EXPECT_EQ(s.ReadInt32(), 0);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.ReadInt64(), 0);
    EXPECT_EQ(s.ReadDouble(), 0.0);
    uint8_t buffer[8] = {};
    EXPECT_EQ(s.ReadBytes(buffer, 8), 2);
    EXPECT_EQ(buffer[1], 0x02);
    EXPECT_EQ(s.ReadBytes(buffer, 8), 0);
}

TEST(StreamTest, EmptyStringWritesOnlyItsLengthAndReadsAsNoText)
{
    CStream s;
    s.WriteString("");
    EXPECT_EQ(HexOf(s), "00000000");
    s.Seek(0, 0);
    // A length of 0 reads as null, not as an empty string, so callers must handle null after
    // writing "".
    EXPECT_EQ(s.ReadString(), nullptr);
}

TEST(StreamTest, StringRoundTripsWithoutTerminator)
{
    CStream s;
    s.WriteString("abc");
    EXPECT_EQ(HexOf(s), "03000000616263");
    s.Seek(0, 0);
    int32_t length = 0;
    char* text = s.ReadString(&length);
    ASSERT_NE(text, nullptr);
    // The stream holds no terminator; ReadString adds one to its copy, and the reported length
    // leaves it out.
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(length, 3);
    MM_FREE(text);
}

TEST(StreamTest, DamagedStringLengthsNeverCopyOutsideTheData)
{
    struct Case
    {
        const char* hex;
        const char* expected; // null: no text
    } cases[] = {
        {"FFFFFFFF41424344", nullptr}, // negative length
        {"00000080414243", nullptr},   // most negative length
        {"FFFFFF7F4142", "AB"},        // huge length: only the bytes present
        {"0A000000", ""},              // length without any bytes
        {"0500", ""},                  // two bytes of prefix: length 5, nothing left
    };
    for (const Case& c : cases) {
        CStream s;
        s.FromHex(c.hex);
        char* text = s.ReadString();
        if (c.expected == nullptr) {
            EXPECT_EQ(text, nullptr) << c.hex;
        } else {
            ASSERT_NE(text, nullptr) << c.hex;
            EXPECT_STREQ(text, c.expected) << c.hex;
        }
        EXPECT_LE(s.GetPosition(), s.GetSize()) << c.hex;
        if (text != nullptr) MM_FREE(text);
    }
}

TEST(StreamTest, SeekBasesAndUnknownBase)
{
    CStream s(10);
    // Base 0 counts from the start, 1 from the current position and 2 from the end, so -3 lands on
    // 10 - 3 = 7. An unknown base leaves the position alone.
    EXPECT_EQ(s.Seek(4, 0), 4);
    EXPECT_EQ(s.Seek(2, 1), 6);
    EXPECT_EQ(s.Seek(-3, 2), 7);
    EXPECT_EQ(s.Seek(100, 5), 7);
}

// compressBound gives the largest possible size, compress2 replaces it with the real one, and the
// buffer is cut down to that.
std::vector<uint8_t> Deflate(const std::string& text)
{
    uLongf size = compressBound(text.size());
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 6), Z_OK);
    out.resize(size);
    return out;
}

TEST(StreamTest, ZDecompressStreamInflatesALengthPrefixedBlock)
{
    std::string text;
    for (int i = 0; text.size() < 100000; ++i)
        text += "line " + std::to_string(i) + "\n";
    std::vector<uint8_t> packed = Deflate(text);
    CStream source;
    // The prefix holds the packed size, not the size of the text that comes out.
    source.WriteInt32(static_cast<int32_t>(packed.size()));
    source.WriteBytes(packed.data(), static_cast<int64_t>(packed.size()));
    source.Seek(0, 0);
    CStream* out = ZDecompressStream(&source);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetPosition(), 0);
    // The block may be larger than the text, so the size is only a lower bound and the comparison
    // stops at the text's length.
    ASSERT_GE(out->GetSize(), static_cast<int32_t>(text.size()));
    EXPECT_EQ(std::memcmp(out->Data(), text.data(), text.size()), 0);
    delete out;
}

TEST(StreamTest, ZDecompressStreamRefusesDamagedData)
{
    std::vector<uint8_t> packed = Deflate(std::string(5000, 'x'));
    struct Case
    {
        const char* name;
        // 0 means the real data size is written. The truncated case thus has a prefix that matches
        // its 10 bytes, and the refusal comes from the incomplete zlib data.
        int32_t prefix;
        size_t keep;
        bool corrupt;
    } cases[] = {
        {"truncated", 0, 10, false},
        {"corrupt", 0, 0, true},
        {"negative length", -5, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data = packed;
        if (c.keep != 0) data.resize(c.keep);
        // The first two bytes are the zlib header; flipping bytes 3 and 4 damages the compressed
        // data behind it.
        if (c.corrupt) data[3] ^= 0xFF, data[4] ^= 0xFF;
        CStream source;
        source.WriteInt32(c.prefix != 0 ? c.prefix : static_cast<int32_t>(data.size()));
        source.WriteBytes(data.data(), static_cast<int64_t>(data.size()));
        source.Seek(0, 0);
        CStream* out = ZDecompressStream(&source);
        EXPECT_EQ(out, nullptr) << c.name;
        delete out;
    }
}

} // namespace
