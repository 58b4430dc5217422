/*
 * Builds small containers in memory and reads the finished bytes back to check lengths, chunk
 * order, shared strings and offsets. Apart from the check of refused tags, the tests fill chunks
 * through the reference Chunk returns, call Build and find the payloads again with ListChunks.
 * Offsets to texts and labels count from the start of the file, so the readers apply them to the
 * whole buffer.
 */
#include "datapack/FormWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t Rd32(const std::vector<uint8_t>& f, size_t at)
{
    uint32_t v;
    std::memcpy(&v, &f[at], 4);
    return v;
}

std::string TextAt(const std::vector<uint8_t>& f, uint32_t at) { return std::string(reinterpret_cast<const char*>(&f[at])); }

TEST(FormWriter, ContainerLengthAndChunkOrder)
{
    datapack::FormWriter w;
    w.Chunk("GEN8").U32(0x11223344);
    w.Chunk("OPTN");  // empty chunk still written
    auto file = w.Build();
    ASSERT_EQ(std::memcmp(file.data(), "FORM", 4), 0);
    EXPECT_EQ(Rd32(file, 4) + 8, file.size());
    auto chunks = datapack::ListChunks(file);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].tag, "GEN8");
    EXPECT_EQ(chunks[0].length, 4u);
    EXPECT_EQ(Rd32(file, chunks[0].offset), 0x11223344u);
    EXPECT_EQ(chunks[1].tag, "OPTN");
    EXPECT_EQ(chunks[1].length, 0u);
}

TEST(FormWriter, StringReferencesPointAtNulTerminatedTexts)
{
    datapack::FormWriter w;
    auto& c = w.Chunk("SCPT");
    c.StringRef("alpha");
    c.StringRef("beta");
    c.StringRef("alpha");  // shared entry
    auto file = w.Build();
    auto chunks = datapack::ListChunks(file);
    // The string chunk comes last without having been asked for, because a text was referenced.
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].tag, "STRG");
    uint32_t a = Rd32(file, chunks[0].offset), b = Rd32(file, chunks[0].offset + 4), a2 = Rd32(file, chunks[0].offset + 8);
    EXPECT_EQ(TextAt(file, a), "alpha");
    EXPECT_EQ(TextAt(file, b), "beta");
    EXPECT_EQ(a, a2);
    EXPECT_EQ(Rd32(file, chunks[1].offset), 2u);        // count
    EXPECT_EQ(Rd32(file, a - 4), 5u);                    // length in front of the text
}

TEST(FormWriter, LabelsAndAlignmentResolveToFileOffsets)
{
    datapack::FormWriter w;
    auto& head = w.Chunk("TXTR");
    head.U8(7);  // makes the following payload unaligned
    auto& data = w.Chunk("DATA");
    data.U8(1);
    data.AlignTo(16);
    datapack::Label blob = data.Here();
    data.U32(0xCAFEBABE);
    // The offset is written into a chunk that lies before its target, so its value can only be
    // settled once the layout is known.
    head.OffsetOf(blob);
    w.StringTableHere();
    auto file = w.Build();
    auto chunks = datapack::ListChunks(file);
    ASSERT_EQ(chunks.size(), 2u);
    // One byte is skipped: the U8 that stands before the offset.
    uint32_t target = Rd32(file, chunks[0].offset + 1);
    EXPECT_EQ(target % 16, 0u);
    EXPECT_EQ(Rd32(file, target), 0xCAFEBABEu);
}

TEST(FormWriter, RejectsBadTags)
{
    datapack::FormWriter w;
    EXPECT_THROW(w.Chunk("GEN"), std::invalid_argument);
    // The writer makes the string chunk itself, so its tag is refused although it has four
    // characters.
    EXPECT_THROW(w.Chunk("STRG"), std::invalid_argument);
}

} // namespace
