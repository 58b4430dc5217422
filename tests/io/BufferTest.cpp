#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/MemoryManager.h"
#include "core/StringValues.h"
#include "io/Buffer.h"
#include "io/BufferTable.h"

namespace {

RValue Real(double d)
{
    return RValue_MakeReal(d);
}

std::string Text(const RValue& v)
{
    if (RValue_Kind(&v) != KIND_STRING) return "<not a string>";
    return v.str != nullptr && v.str->Text() != nullptr ? v.str->Text() : "";
}

std::string Bytes(const IBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.Data()), static_cast<size_t>(b.Size()));
}

struct Value
{
    RValue v = RValue_MakeUndefined();
    ~Value() { RValue_Free(&v); }
};

TEST(BufferTest, TypedValuesRoundTripWithTheirReadKinds)
{
    struct Case
    {
        int32_t type;
        double written;
        uint32_t kind;
        double read;
    };
    const Case cases[] = {
        {BUFFER_U8, 300, KIND_INT32, 44},
        {BUFFER_S8, 255, KIND_INT32, -1},
        {BUFFER_U16, 65535, KIND_INT32, 65535},
        {BUFFER_S16, 65535, KIND_INT32, -1},
        {BUFFER_U32, 4294967295.0, KIND_INT64, 4294967295.0},
        {BUFFER_S32, -7, KIND_INT32, -7},
        {BUFFER_F16, 1.5, KIND_REAL, 1.5},
        {BUFFER_F32, 0.25, KIND_REAL, 0.25},
        {BUFFER_F64, 0.1, KIND_REAL, 0.1},
        {BUFFER_BOOL, 5, KIND_INT32, 1},
        {BUFFER_U64, 1099511627776.0, KIND_INT64, 1099511627776.0},
    };
    for (const Case& c : cases) {
        Buffer_Standard b(16, BUFFER_FIXED, 1);
        RValue in = Real(c.written);
        ASSERT_EQ(b.Write(c.type, &in), 0) << c.type;
        EXPECT_EQ(b.Position(), Buffer_SizeOfType(c.type)) << c.type;
        b.Seek(BUFFER_SEEK_START, 0);
        Value out;
        ASSERT_EQ(b.Read(c.type, &out.v), 0) << c.type;
        ASSERT_EQ(RValue_Kind(&out.v), c.kind) << c.type;
        double got = c.kind == KIND_REAL    ? out.v.real
                     : c.kind == KIND_INT64 ? static_cast<double>(out.v.v64)
                                            : out.v.v32;
        EXPECT_EQ(got, c.read) << c.type;
    }
}

TEST(BufferTest, GrowBufferDoublesFromFour)
{
    Buffer_Standard b;
    RValue one = Real(1);
    ASSERT_EQ(b.Write(BUFFER_U8, &one), 0);
    EXPECT_EQ(b.Size(), 4);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(b.Write(BUFFER_U8, &one), 0);
    EXPECT_EQ(b.Size(), 8);
    EXPECT_EQ(b.UsedSize(), 5);
    // Reading past the written end of a grow buffer fails like any other: -1 and the value -3.
    Buffer_Standard g(4, BUFFER_GROW, 1);
    g.Seek(BUFFER_SEEK_START, 3);
    Value out;
    EXPECT_EQ(g.Read(BUFFER_U16, &out.v), -1);
    EXPECT_EQ(out.v.real, -3.0);
}

TEST(BufferTest, FixedBufferAlignsThenRefuses)
{
    Buffer_Standard b(8, BUFFER_FIXED, 4);
    b.Seek(BUFFER_SEEK_START, 6);
    RValue v = Real(1);
    EXPECT_EQ(b.Write(BUFFER_U32, &v), -2);
    EXPECT_EQ(b.Position(), 8);
    // A seek far past the end is kept; the next write and read fail without touching memory.
    Buffer_Standard f(10, BUFFER_FIXED, 1);
    EXPECT_EQ(f.Seek(BUFFER_SEEK_START, 1000), 1000);
    EXPECT_EQ(f.Write(BUFFER_U8, &v), -2);
    Value out;
    EXPECT_EQ(f.Read(BUFFER_U8, &out.v), -1);
    EXPECT_EQ(out.v.real, -3.0);
}

TEST(BufferTest, WrapBufferCarriesThePhase)
{
    Buffer_Standard b(10, BUFFER_WRAP, 4);
    RValue v = Real(0x04030201);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(b.Write(BUFFER_U32, &v), 0);
    EXPECT_EQ(b.Phase(), 2);
    EXPECT_EQ(b.Position(), 2);
    const uint8_t expected[10] = {3, 4, 3, 4, 1, 2, 3, 4, 1, 2};
    EXPECT_EQ(std::memcmp(b.Data(), expected, 10), 0);
    // A two-byte read at the last byte of an alignment-1 wrap buffer takes its second byte from offset 0.
    Buffer_Standard w(4, BUFFER_WRAP, 1);
    RValue bytes[4] = {Real(0xAA), Real(2), Real(3), Real(0xBB)};
    for (auto& x : bytes)
        w.Write(BUFFER_U8, &x);
    w.Seek(BUFFER_SEEK_START, 3);
    Value out;
    ASSERT_EQ(w.Read(BUFFER_U16, &out.v), 0);
    EXPECT_EQ(out.v.v32, 0xAABB);
    EXPECT_EQ(w.Position(), 1);
}

TEST(BufferTest, HugeSeeksNeitherOverflowNorGrowWithoutBound)
{
    RValue v = Real(1);
    Buffer_Standard grow(0, BUFFER_GROW, 1);
    grow.Seek(BUFFER_SEEK_START, 0x7FFFFFF0);
    EXPECT_EQ(grow.Write(BUFFER_F64, &v), -2);
    EXPECT_EQ(grow.Write(BUFFER_U8, &v), -2);
    EXPECT_EQ(grow.Size(), 0);
    grow.Seek(BUFFER_SEEK_RELATIVE, 0x7FFFFFFF);
    EXPECT_EQ(grow.Position(), 0x7FFFFFFF);
    Buffer_Standard wrap(10, BUFFER_WRAP, 4);
    wrap.Seek(BUFFER_SEEK_RELATIVE, 0x7FFFFFF3);
    EXPECT_LT(wrap.Position(), 10);
    EXPECT_GE(wrap.Position(), 0);
    EXPECT_EQ(wrap.Resize(-5), -1);
    EXPECT_EQ(wrap.Resize(BUFFER_MAX_SIZE + 1), -1);
    EXPECT_EQ(wrap.Size(), 10);
}

TEST(BufferTest, TextsStringsAndPeekPoke)
{
    Buffer_Standard b(10, BUFFER_FIXED, 1);
    RValue abc;
    RValue_InitString(&abc, "abc");
    ASSERT_EQ(b.Write(BUFFER_TEXT, &abc), 0);
    EXPECT_EQ(b.Position(), 3);
    b.Seek(BUFFER_SEEK_START, 0);
    Value out;
    ASSERT_EQ(b.Read(BUFFER_TEXT, &out.v), 0);
    EXPECT_EQ(Text(out.v), "abc");
    EXPECT_EQ(b.Position(), 4);
    RValue_Free(&abc);

    Buffer_Standard s;
    EXPECT_EQ(s.WriteString(nullptr), 0);
    EXPECT_EQ(s.UsedSize(), 2);
    EXPECT_EQ(s.Data()[0], 4);
    EXPECT_EQ(s.Data()[1], 0);

    Buffer_Standard p(8, BUFFER_FIXED, 8);
    RValue v = Real(513);
    p.Poke(6, BUFFER_U16, &v);
    EXPECT_EQ(p.UsedSize(), 8);
    p.Poke(7, BUFFER_U16, &v); // does not fit: ignored
    Value peek;
    p.Peek(6, BUFFER_U16, &peek.v);
    EXPECT_EQ(peek.v.v32, 513);
    Value untouched;
    untouched.v = Real(42);
    p.Peek(-1, BUFFER_U8, &untouched.v);
    p.Peek(7, BUFFER_U16, &untouched.v);
    EXPECT_EQ(untouched.v.real, 42.0);
    EXPECT_EQ(p.Position(), 0);
}

TEST(BufferTest, HalfFloats)
{
    const std::pair<double, uint16_t> cases[] = {
        {65504, 0x7BFF}, {65520, 0x7C00}, {100000, 0x7C00}, {1, 0x3C00}, {-0.0, 0x8000}, {1e-10, 0}, {NAN, 0x7E00},
    };
    for (const auto& [in, half] : cases)
        EXPECT_EQ(Buffer_FloatToHalf(in), half) << in;
    EXPECT_EQ(Buffer_HalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(Buffer_HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_TRUE(std::isinf(Buffer_HalfToFloat(0xFC00)));
}

TEST(BufferTest, FillResizeAndCopy)
{
    Buffer_Standard f(10, BUFFER_FIXED, 1);
    std::memset(f.Data(), 0xEE, 10);
    RValue v = Real(0x01020304);
    f.Fill(0, 10, BUFFER_U32, &v, -1, true);
    const uint8_t filled[10] = {4, 3, 2, 1, 4, 3, 2, 1, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(f.Data(), filled, 10), 0);

    // Alignment 4 from offset 1: a gap to 4, then elements at 4 and 8 with the gaps zeroed.
    Buffer_Standard a(12, BUFFER_FIXED, 4);
    std::memset(a.Data(), 0xEE, 12);
    RValue one = Real(9);
    a.Fill(1, -1, BUFFER_U8, &one, -1, true);
    const uint8_t aligned[12] = {0xEE, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0};
    EXPECT_EQ(std::memcmp(a.Data(), aligned, 12), 0);

    f.Seek(BUFFER_SEEK_START, 9);
    EXPECT_EQ(f.Resize(5), 5);
    EXPECT_EQ(f.Position(), 0);
    EXPECT_EQ(f.UsedSize(), 5);

    Buffer_Standard src(4, BUFFER_WRAP, 1);
    std::memcpy(src.Data(), "wxyz", 4);
    Buffer_Standard dst(0, BUFFER_GROW, 1);
    src.Copy(2, 6, &dst, 1);
    EXPECT_EQ(dst.Size(), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst.Data()) + 1, 6), "yzwxyz");
    EXPECT_EQ(dst.UsedSize(), 7);
    EXPECT_EQ(IBuffer_CopyMemory(&dst, "ab", 0, 0, -1, 0, true, false, false), -1);
}

TEST(BufferTest, BytesOfTheInMemoryFiles)
{
    Buffer_Standard g(0, BUFFER_GROW, 1);
    EXPECT_EQ(g.WriteBytes("hello", 1, 5), 5);
    EXPECT_EQ(g.Size(), 5);
    g.Seek(BUFFER_SEEK_START, 3);
    char out[8] = {};
    EXPECT_EQ(g.ReadBytes(out, 1, 8), 2);
    EXPECT_STREQ(out, "lo");
    EXPECT_EQ(g.ReadBytes(out, 1, 8), 0);
    Buffer_Standard w(3, BUFFER_WRAP, 1);
    EXPECT_EQ(w.WriteBytes("abcd", 1, 4), 4);
    EXPECT_EQ(Bytes(w), "dbc");
}

TEST(BufferTest, FastBufferTakesBytesOnly)
{
    Buffer_Fast b(2, BUFFER_FAST, 1);
    RValue v = Real(7);
    Value out;
    EXPECT_EQ(b.Read(BUFFER_S8, &out.v), -4);
    EXPECT_EQ(out.v.real, 0.0);
    EXPECT_EQ(b.Write(BUFFER_U16, &v), -4);
    EXPECT_EQ(b.Write(BUFFER_U8, &v), 0);
    EXPECT_EQ(b.Write(BUFFER_U8, &v), 0);
    EXPECT_EQ(b.Write(BUFFER_U8, &v), -2);
    b.Seek(BUFFER_SEEK_START, 0);
    ASSERT_EQ(b.Read(BUFFER_U8, &out.v), 0);
    EXPECT_EQ(RValue_Kind(&out.v), KIND_REAL);
    EXPECT_EQ(out.v.real, 7.0);
}

TEST(BufferTest, DigestsAndEncodings)
{
    Buffer_Standard abc(3, BUFFER_FIXED, 1);
    std::memcpy(abc.Data(), "abc", 3);
    abc.MarkUsed(3);
    Value out;
    abc.SHA1(&out.v, 0, -1);
    EXPECT_EQ(Text(out.v), "a9993e364706816aba3e25717850c26c9cd0d89d");
    abc.MD5(&out.v, 0, -1);
    EXPECT_EQ(Text(out.v), "900150983cd24fb0d6963f7d28e17f72");
    abc.MD5(&out.v, 0, 0);
    EXPECT_EQ(Text(out.v), "d41d8cd98f00b204e9800998ecf8427e");
    abc.Base64Encode(&out.v, 0, -1);
    EXPECT_EQ(Text(out.v), "YWJj");
    abc.Base64Encode(&out.v, 1, -1);
    EXPECT_EQ(Text(out.v), "YmM=");

    CRC32_InitTable();
    Buffer_Standard zero(1, BUFFER_FIXED, 1);
    zero.CRC32(&out.v, 0, -1);
    EXPECT_EQ(out.v.real, static_cast<double>(~0xD202EF8Du));

    // Digests of a wrap buffer run on from offset 0: bytes 8, 9, 0, 1.
    Buffer_Standard w(10, BUFFER_WRAP, 1);
    std::memcpy(w.Data(), "ABCDEFGHIJ", 10);
    Buffer_Standard joined(4, BUFFER_FIXED, 1);
    std::memcpy(joined.Data(), "IJAB", 4);
    Value a, b;
    w.MD5(&a.v, 8, 4);
    joined.MD5(&b.v, 0, -1);
    EXPECT_EQ(Text(a.v), Text(b.v));

    Buffer_Standard dec(0, BUFFER_GROW, 1);
    EXPECT_EQ(dec.Base64Decode("YWJj", 0, -1), 1);
    EXPECT_EQ(dec.Size(), 3);
    EXPECT_EQ(dec.UsedSize(), 3);
    EXPECT_EQ(dec.Base64Decode("", 0, -1), 0);
}

// The CRC-32 of a wrap buffer's range that covers its bytes many times over is carried across the pieces: the
// range is never copied out whole, so a count of many times the memory left to the process still gives the value
// of the bytes laid out end to end.
TEST(BufferTest, Crc32OfALongWrapRangeNeedsNoCopyOfIt)
{
    CRC32_InitTable();
    Buffer_Standard w(10, BUFFER_WRAP, 1);
    std::memcpy(w.Data(), "ABCDEFGHIJ", 10);
    const int32_t offset = 7;
    const int32_t count = (1 << 27) + 3;
    std::vector<uint8_t> laidOut(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        laidOut[static_cast<size_t>(i)] = w.Data()[(offset + i) % 10];
    const uint32_t expected = CRC32_Buffer(laidOut.data(), laidOut.size());
    laidOut = std::vector<uint8_t>();

    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for 64 MB more than the process holds now: half of what a copy of the range takes.
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
        rlimit area{limit, limit};
        setrlimit(RLIMIT_AS, &area);
        try {
            Value out;
            w.CRC32(&out.v, offset, count);
            const double value = out.v.real;
            (void)!write(channel[1], &value, sizeof value);
        } catch (...) {
        }
        _exit(0);
    }
    close(channel[1]);
    double value = -1;
    const bool got = read(channel[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(got) << "the child ended without a value, status " << status;
    EXPECT_EQ(value, static_cast<double>(expected));

    // Over a short range the pieces give the bytes 8, 9, 0, 1 in that order.
    Buffer_Standard joined(4, BUFFER_FIXED, 1);
    std::memcpy(joined.Data(), "IJAB", 4);
    Value a, b;
    w.CRC32(&a.v, 8, 4);
    joined.CRC32(&b.v, 0, -1);
    EXPECT_EQ(a.v.real, b.v.real);
}

TEST(BufferTest, CompressionRoundTripAndDamagedInput)
{
    Buffer_Standard src(1000, BUFFER_FIXED, 1);
    for (int i = 0; i < 1000; ++i)
        src.Data()[i] = static_cast<uint8_t>(i % 7);
    src.MarkUsed(1000);
    int32_t packedLength = 0;
    uint8_t* packed = src.Compress(0, -1, &packedLength);
    ASSERT_NE(packed, nullptr);
    EXPECT_LT(packedLength, 1000);
    Buffer_Standard z(packed, packedLength, BUFFER_GROW, 1, true);
    z.MarkUsed(packedLength);
    int32_t length = 0;
    uint8_t* back = z.Decompress(&length);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(length, 1000);
    EXPECT_EQ(std::memcmp(back, src.Data(), 1000), 0);
    MM_FREE(back);

    Buffer_Standard junk(100, BUFFER_FIXED, 1);
    std::memset(junk.Data(), 0x41, 100);
    junk.MarkUsed(100);
    EXPECT_EQ(junk.Decompress(&length), nullptr);
    EXPECT_EQ(length, 0);
    // A truncated stream is refused too.
    Buffer_Standard cut(packed, packedLength / 2, BUFFER_FIXED, 1, false);
    cut.MarkUsed(packedLength / 2);
    EXPECT_EQ(cut.Decompress(&length), nullptr);
}

// Buffers made over bytes already in memory (the network's received packets): a fixed buffer of exactly those
// bytes that behaves as a made one, whose block is freed whole whatever offset its data starts at (the sanitizer
// build reports a free of the wrong address or a leak).
TEST(BufferTest, BuffersOverAReadBlockAndCopiesBehaveAsMadeOnes)
{
    Buffer_FreeAll();
    for (int32_t offset : {0, 12}) {
        SCOPED_TRACE(offset);
        auto* block = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(offset) + 5, false));
        std::memcpy(block + offset, "hello", 5);
        int32_t index = Buffer_CreateOverBlock(block, offset, 5);
        IBuffer* b = Buffer_Get(index);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Data(), block + offset);
        EXPECT_EQ(b->Size(), 5);
        EXPECT_EQ(b->UsedSize(), 5);
        EXPECT_EQ(b->Kind(), BUFFER_FIXED);
        EXPECT_EQ(b->Alignment(), 1);
        Value first;
        EXPECT_EQ(b->Read(BUFFER_U8, &first.v), 0);
        EXPECT_EQ(first.v.v32, 'h');
        // Fixed: a write past the end is refused.
        EXPECT_EQ(b->Seek(BUFFER_SEEK_START, 5), 5);
        RValue one = RValue_MakeReal(1);
        EXPECT_EQ(b->Write(BUFFER_U8, &one), -2);
        // A resize moves the bytes to a block of the buffer's own and lets the read block go.
        EXPECT_EQ(b->Resize(8), 5);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b->Data()), 5), "hello");
        EXPECT_EQ(b->Data()[7], 0);
        Buffer_Free(index);
        // Freed as it stands, without a resize.
        block = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(offset) + 3, false));
        std::memcpy(block + offset, "abc", 3);
        Buffer_Free(Buffer_CreateOverBlock(block, offset, 3));
    }
    const int32_t copy = Buffer_CreateCopy("bytes", 5);
    ASSERT_NE(Buffer_Get(copy), nullptr);
    EXPECT_EQ(Buffer_Get(copy)->Size(), 5);
    EXPECT_EQ(Buffer_Get(copy)->UsedSize(), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(copy)->Data()), 5), "bytes");
    // An empty copy is an empty made buffer, with data to point at.
    const int32_t empty = Buffer_CreateCopy(nullptr, 0);
    ASSERT_NE(Buffer_Get(empty), nullptr);
    EXPECT_EQ(Buffer_Get(empty)->Size(), 0);
    EXPECT_NE(Buffer_Get(empty)->Data(), nullptr);
    Buffer_FreeAll();
}

TEST(BufferTest, TableReusesLowestIndexAndGrows)
{
    Buffer_FreeAll();
    // Freeing keeps the table's size (32 at the first creation, doubling when full): the buffers made here
    // overfill whatever size the tests before left it at.
    int32_t start = 0;
    Buffer_CountLive(&start);
    const int32_t full = std::max(start, 32);
    int32_t first = Buffer_Create(4, BUFFER_GROW, 1);
    EXPECT_EQ(first, 0);
    std::vector<int32_t> made;
    for (int i = 0; i < full; ++i)
        made.push_back(Buffer_Create(1, BUFFER_FIXED, 1));
    int32_t capacity = 0;
    EXPECT_EQ(Buffer_CountLive(&capacity), full + 1);
    EXPECT_EQ(capacity, 2 * full);
    Buffer_Free(5);
    EXPECT_EQ(Buffer_Get(5), nullptr);
    EXPECT_EQ(Buffer_Create(2, BUFFER_FAST, 1), 5);
    EXPECT_NE(dynamic_cast<Buffer_Fast*>(Buffer_Get(5)), nullptr);
    EXPECT_TRUE(Buffer_SetContent(5, "xyz", 3));
    uint8_t* data = nullptr;
    int32_t size = 0;
    ASSERT_TRUE(Buffer_GetContent(5, &data, &size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 3), "xyz");
    MM_FREE(data);
    EXPECT_FALSE(Buffer_GetContent(200, &data, &size));
    Buffer_FreeAll();
    EXPECT_EQ(Buffer_CountLive(nullptr), 0);
}

// Across several growths and words of the table: indices freed in any order come back lowest first, the first
// index past the old capacity follows once every freed one is taken again.
TEST(BufferTest, TableHandsOutFreedIndicesLowestFirstAcrossGrowths)
{
    Buffer_FreeAll();
    int32_t capacity = 0;
    Buffer_CountLive(&capacity);
    const int32_t made = std::max(capacity, 32) * 4 + 7; // past two growths, not on a word's edge
    for (int32_t i = 0; i < made; ++i)
        ASSERT_EQ(Buffer_Create(1, BUFFER_FIXED, 1), i);
    const std::vector<int32_t> freed = {made - 1, 100, 3, 64, 63, 127, 31, 32, 0, 65};
    for (int32_t index : freed)
        Buffer_Free(index);
    std::vector<int32_t> expected = freed;
    std::sort(expected.begin(), expected.end());
    for (int32_t want : expected)
        EXPECT_EQ(Buffer_Create(2, BUFFER_GROW, 1), want);
    EXPECT_EQ(Buffer_Create(1, BUFFER_FIXED, 1), made) << "every freed index is taken: the next one is new";
    Buffer_Free(40);
    Buffer_Free(41);
    EXPECT_EQ(Buffer_Create(1, BUFFER_FIXED, 1), 40);
    EXPECT_EQ(Buffer_Create(1, BUFFER_FIXED, 1), 41);
    Buffer_FreeAll();
    EXPECT_EQ(Buffer_CountLive(nullptr), 0);
}

} // namespace

#include "io/BufferValueStream.h"

namespace {

TEST(BufferValueStreamTest, SavedValuesRoundTripThroughABufferAndStopAtItsEnd)
{
    Buffer_Standard b(0, BUFFER_GROW, 1);
    CBufferValueStream out(&b);
    out.WriteS32(-5);
    out.WriteF64(2.5);
    out.WriteU64(0x0102030405060708ull);
    out.WriteString("room");
    out.WriteString(nullptr);
    EXPECT_EQ(b.UsedSize(), 4 + 8 + 8 + 5 + 1);
    b.Seek(BUFFER_SEEK_START, 0);
    CBufferValueStream in(&b);
    int32_t i = 0;
    double d = 0;
    uint64_t u = 0;
    const char* text = nullptr;
    int32_t length = -1;
    ASSERT_TRUE(in.ReadS32(&i));
    ASSERT_TRUE(in.ReadF64(&d));
    ASSERT_TRUE(in.ReadU64(&u));
    ASSERT_TRUE(in.ReadString(&text, &length));
    EXPECT_EQ(i, -5);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(u, 0x0102030405060708ull);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "room");
    ASSERT_TRUE(in.ReadString(&text, &length));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_FALSE(in.ReadS32(&i));
    // A text without its terminator at the end of the data is refused.
    Buffer_Standard cut(3, BUFFER_FIXED, 1);
    std::memcpy(cut.Data(), "abc", 3);
    cut.MarkUsed(3);
    CBufferValueStream partial(&cut);
    EXPECT_FALSE(partial.ReadString(&text, &length));
}

} // namespace
