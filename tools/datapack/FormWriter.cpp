/*
 * Builds a FORM file of tagged, length-prefixed, little-endian chunks in two stages. While chunks
 * are being filled, the code only appends payload bytes and records alignment points and fixups,
 * because file positions are not known yet; strings from all chunks share one table. Build then
 * lays out the chunks and the string table, inserts the padding, and finally resolves the fixups
 * to absolute file offsets. ListChunks reads the chunk headers of such a file back.
 */
#include "datapack/FormWriter.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace datapack {

void ChunkWriter::U16(uint16_t v)
{
    m_bytes.push_back(static_cast<uint8_t>(v));
    m_bytes.push_back(static_cast<uint8_t>(v >> 8));
}

void ChunkWriter::U32(uint32_t v)
{
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ChunkWriter::U64(uint64_t v)
{
    for (int i = 0; i < 8; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ChunkWriter::F32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

void ChunkWriter::F64(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    U64(bits);
}

void ChunkWriter::Bytes(const void* data, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + n);
}

void ChunkWriter::AlignTo(uint32_t alignment)
{
    // No padding is added here. Alignment is measured from the start of the file, so Build inserts
    // the zeros, and positions within the chunk stay those of the unpadded payload.
    if (alignment <= 1) return;
    m_pads.push_back(Pad{static_cast<uint32_t>(m_bytes.size()), alignment});
}

void ChunkWriter::StringRef(const std::string& text)
{
    m_owner.Intern(text);
    // The fixup keeps the text itself, and the zero word holds the place until Build knows where
    // the string lies.
    m_fixups.push_back(Fixup{static_cast<uint32_t>(m_bytes.size()), true, text, {}});
    U32(0);
}

void ChunkWriter::OffsetOf(const Label& label)
{
    if (!label.valid()) throw std::invalid_argument("datapack: offset of an invalid label");
    m_fixups.push_back(Fixup{static_cast<uint32_t>(m_bytes.size()), false, {}, label});
    U32(0);
}

void ChunkWriter::PatchLabel(uint32_t at, const Label& label)
{
    if (!label.valid()) throw std::invalid_argument("datapack: offset of an invalid label");
    if (at + 4 > m_bytes.size()) throw std::out_of_range("datapack: patch outside the chunk");
    // Build applies fixups after copying the payload, so a label set here overrides whatever
    // PatchU32 put in the same slot.
    m_fixups.push_back(Fixup{at, false, {}, label});
}

void ChunkWriter::PatchU32(uint32_t at, uint32_t v)
{
    if (at + 4 > m_bytes.size()) throw std::out_of_range("datapack: patch outside the chunk");
    for (int i = 0; i < 4; ++i) m_bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

FormWriter::FormWriter() = default;
FormWriter::~FormWriter() = default;

ChunkWriter& FormWriter::Chunk(const std::string& tag)
{
    if (tag.size() != 4) throw std::invalid_argument("datapack: chunk tag must have four characters: " + tag);
    if (tag == "STRG") throw std::invalid_argument("datapack: the string table is written by the writer");
    // Chunks reach the file in the order of these calls, and repeating a tag starts another chunk.
    // Each writer is allocated separately, so the returned reference survives growth of m_chunks.
    m_chunks.push_back(std::make_unique<ChunkWriter>(*this, static_cast<int>(m_chunks.size()), tag));
    return *m_chunks.back();
}

// The slot is the number of chunks created so far, which places the table before the next one; a
// later call replaces the choice.
void FormWriter::StringTableHere() { m_stringTableSlot = static_cast<int>(m_chunks.size()); }

void FormWriter::AddString(const std::string& text) { Intern(text); }

uint32_t FormWriter::StringIndex(const std::string& text)
{
    Intern(text);
    return static_cast<uint32_t>(m_stringIndex.at(text));
}

void FormWriter::Intern(const std::string& text)
{
    // A repeated text fails to emplace and keeps its first index, so it is stored once and its
    // index stays equal to its position in m_stringOrder.
    if (m_stringIndex.emplace(text, m_stringOrder.size()).second) m_stringOrder.push_back(text);
}

std::vector<uint8_t> FormWriter::Build()
{
    std::vector<uint8_t> out;
    auto put32 = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto append32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };

    out.insert(out.end(), {'F', 'O', 'R', 'M', 0, 0, 0, 0});

    // Absolute start of each chunk's payload, and for each chunk the map from
    // payload offsets (before alignment padding) to file offsets.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> shifts(m_chunks.size());
    std::vector<uint32_t> payloadStart(m_chunks.size(), 0);
    std::vector<uint32_t> stringOffset(m_stringOrder.size(), 0);

    const int stringSlot = m_stringTableSlot < 0 ? static_cast<int>(m_chunks.size()) : m_stringTableSlot;
    auto writeStrings = [&]() {
        // Without strings the STRG chunk is left out entirely.
        if (m_stringOrder.empty()) return;
        out.insert(out.end(), {'S', 'T', 'R', 'G', 0, 0, 0, 0});
        size_t lengthAt = out.size() - 4;
        size_t start = out.size();
        append32(static_cast<uint32_t>(m_stringOrder.size()));
        size_t table = out.size();
        out.resize(out.size() + 4 * m_stringOrder.size());
        for (size_t i = 0; i < m_stringOrder.size(); ++i) {
            while (out.size() % 4) out.push_back(0);
            put32(table + 4 * i, static_cast<uint32_t>(out.size()));
            append32(static_cast<uint32_t>(m_stringOrder[i].size()));
            // String references point at the characters, while the table entry points at the
            // length word before them: a length at 100 gives table entry 100 and reference 104.
            stringOffset[i] = static_cast<uint32_t>(out.size());
            out.insert(out.end(), m_stringOrder[i].begin(), m_stringOrder[i].end());
            out.push_back(0);
        }
        put32(lengthAt, static_cast<uint32_t>(out.size() - start));
    };

    std::vector<std::vector<uint8_t>> laidOut(m_chunks.size());
    // One extra step past the last chunk lets the string table come at the very end.
    for (size_t c = 0; c <= m_chunks.size(); ++c) {
        if (static_cast<int>(c) == stringSlot) writeStrings();
        if (c == m_chunks.size()) break;
        ChunkWriter& chunk = *m_chunks[c];
        out.insert(out.end(), chunk.m_tag.begin(), chunk.m_tag.end());
        size_t lengthAt = out.size();
        append32(0);
        payloadStart[c] = static_cast<uint32_t>(out.size());
        size_t pad = 0;
        uint32_t src = 0;
        // Copies the payload piece by piece between alignment points. Each shift pair holds a
        // payload offset and the total padding inserted before the bytes from there on.
        for (const auto& p : chunk.m_pads) {
            out.insert(out.end(), chunk.m_bytes.begin() + src, chunk.m_bytes.begin() + p.at);
            shifts[c].push_back({src, static_cast<uint32_t>(pad)});
            src = p.at;
            while (out.size() % p.alignment) {
                out.push_back(0);
                ++pad;
            }
        }
        shifts[c].push_back({src, static_cast<uint32_t>(pad)});
        out.insert(out.end(), chunk.m_bytes.begin() + src, chunk.m_bytes.end());
        put32(lengthAt, static_cast<uint32_t>(out.size() - payloadStart[c]));
    }

    auto fileOffset = [&](int chunk, uint32_t local) {
        uint32_t pad = 0;
        // Pairs are in ascending order, so the last match wins. With a payload at file offset 20
        // and a 16-byte alignment at local offset 6, six zeros go in: local 4 maps to 24, and
        // local 6 maps to 32, past the padding.
        for (const auto& [from, p] : shifts[chunk])
            if (local >= from) pad = p;
        return payloadStart[chunk] + local + pad;
    };

    // Runs only after everything is laid out, so references may point forward or into other
    // chunks. The slot's own position needs the same padding correction as its target.
    for (size_t c = 0; c < m_chunks.size(); ++c) {
        for (const auto& f : m_chunks[c]->m_fixups) {
            uint32_t value = f.isString ? stringOffset[m_stringIndex.at(f.text)] : fileOffset(f.label.chunk, f.label.offset);
            put32(fileOffset(static_cast<int>(c), f.at), value);
        }
    }
    // The FORM length leaves out the eight bytes of its own tag and length.
    put32(4, static_cast<uint32_t>(out.size() - 8));
    return out;
}

bool FormWriter::WriteFile(const std::string& path)
{
    std::vector<uint8_t> bytes = Build();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and a failing close also makes the result
    // false.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

std::vector<ChunkInfo> ListChunks(const std::vector<uint8_t>& file)
{
    auto rd = [&file](size_t at) {
        return static_cast<uint32_t>(file[at]) | static_cast<uint32_t>(file[at + 1]) << 8 |
               static_cast<uint32_t>(file[at + 2]) << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
    };
    std::vector<ChunkInfo> chunks;
    if (file.size() < 8 || std::memcmp(file.data(), "FORM", 4) != 0) return chunks;
    size_t at = 8;
    while (at + 8 <= file.size()) {
        uint32_t len = rd(at + 4);
        // A length running past the end of the file stops the scan, but the chunks found before it
        // are still returned.
        if (at + 8 + len > file.size()) break;
        chunks.push_back({std::string(reinterpret_cast<const char*>(&file[at]), 4), static_cast<uint32_t>(at + 8), len});
        at += 8 + len;
    }
    return chunks;
}

// Returns the position of each zeroed slot, ready for PatchLabel. The count word comes first, so
// in an empty chunk the slots start at 4.
std::vector<uint32_t> OffsetTable(ChunkWriter& c, size_t n)
{
    c.U32(static_cast<uint32_t>(n));
    std::vector<uint32_t> at;
    for (size_t i = 0; i < n; ++i) {
        at.push_back(static_cast<uint32_t>(c.Size()));
        c.U32(0);
    }
    return at;
}

} // namespace datapack
