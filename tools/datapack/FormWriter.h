// Writer of game data files: a "FORM" container of four-character chunks with
// little-endian 32-bit payload lengths. Texts are kept in one string table (the
// STRG chunk) and referenced by absolute file offsets, which are only known once
// the file is laid out; every such reference is patched by Build().
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace datapack {

// A position inside one chunk's payload; resolved to an absolute file offset at layout.
struct Label
{
    int chunk = -1;
    uint32_t offset = 0;
    bool valid() const { return chunk >= 0; }
};

class FormWriter;

// The payload of one chunk. Plain values are appended little-endian; string and
// label references are appended as placeholders and patched at layout.
class ChunkWriter
{
public:
    ChunkWriter(FormWriter& owner, int index, std::string tag) : m_owner(owner), m_index(index), m_tag(std::move(tag)) {}

    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v);
    void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
    void F32(float v);
    void F64(double v);
    void Bytes(const void* data, size_t n);
    void Zeros(size_t n) { m_bytes.insert(m_bytes.end(), n, 0); }
    // Pads with zero bytes until the absolute file offset of the next byte is a
    // multiple of `alignment` (resolved at layout, since chunks may move).
    void AlignTo(uint32_t alignment);

    // u32 absolute offset of the text in the string table; an empty optional text writes 0.
    void StringRef(const std::string& text);
    void NullRef() { U32(0); }
    // u32 absolute offset of a label (in this or another chunk).
    void OffsetOf(const Label& label);

    // Label at the current end of this chunk's payload.
    Label Here() const { return Label{m_index, static_cast<uint32_t>(m_bytes.size())}; }
    // Makes the u32 already written at a payload offset the absolute offset of a label (tables written before
    // the records they point to).
    void PatchLabel(uint32_t at, const Label& label);
    // Overwrites a u32 already written at a payload offset.
    void PatchU32(uint32_t at, uint32_t v);

    size_t Size() const { return m_bytes.size(); }
    const std::string& Tag() const { return m_tag; }

private:
    friend class FormWriter;
    struct Fixup
    {
        uint32_t at;
        bool isString;
        std::string text;
        Label label;
    };
    struct Pad
    {
        uint32_t at;
        uint32_t alignment;
    };
    FormWriter& m_owner;
    int m_index;
    std::string m_tag;
    std::vector<uint8_t> m_bytes;
    std::vector<Fixup> m_fixups;
    std::vector<Pad> m_pads;
};

class FormWriter
{
public:
    FormWriter();
    ~FormWriter();

    // Starts a chunk; chunks are written in the order they are begun. The tag
    // must have four characters. The STRG chunk is written automatically.
    ChunkWriter& Chunk(const std::string& tag);
    // Places the string table at this position in the chunk order (default: last).
    void StringTableHere();
    // A text that must appear in the string table even when nothing refers to it.
    void AddString(const std::string& text);
    // The text's entry number in the string table (added when new): what a code's string push names.
    uint32_t StringIndex(const std::string& text);

    // Lays the file out, patches every reference and returns the bytes.
    std::vector<uint8_t> Build();
    // Build() and write the bytes to a file; false when the file cannot be written.
    bool WriteFile(const std::string& path);

private:
    friend class ChunkWriter;
    std::vector<std::unique_ptr<ChunkWriter>> m_chunks;
    std::vector<std::string> m_stringOrder;
    std::map<std::string, size_t> m_stringIndex;
    int m_stringTableSlot = -1;
    void Intern(const std::string& text);
};

// A counted table of record offsets written before the records (count, then n zero words): the payload positions
// of the offset words, for PatchLabel once each record is written.
std::vector<uint32_t> OffsetTable(ChunkWriter& c, size_t n);

// Reads back a built file's chunk list: (tag, absolute payload offset, length).
struct ChunkInfo
{
    std::string tag;
    uint32_t offset;
    uint32_t length;
};
std::vector<ChunkInfo> ListChunks(const std::vector<uint8_t>& file);

} // namespace datapack
