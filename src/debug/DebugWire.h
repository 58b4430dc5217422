// The byte forms of the debugger link: a writer that appends little-endian words and strings to a reply, and a
// reader over a request that never reads past its end (a short request reads as zeros and is marked short).
// A string on the wire is a u32 holding the text length + 1, the text and a NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class DebugWriter
{
public:
    explicit DebugWriter(std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

    void U8(uint8_t v) { Raw(&v, 1); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void S32(int32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    void U64(uint64_t v) { Raw(&v, 8); }
    // The text, or the empty text for null.
    void String(const char* text) { StringOf(text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0); }
    // The text, or "<null>" for null.
    void NamedString(const char* text) { String(text != nullptr ? text : "<null>"); }
    void StringOf(const char* text, size_t length)
    {
        U32(static_cast<uint32_t>(length + 1));
        Raw(text, length);
        U8(0);
    }
    void Raw(const void* data, size_t size)
    {
        if (size == 0 || m_over) return;
        if (m_bytes.size() > m_limit || size > m_limit - m_bytes.size()) {
            // Past the limit nothing more is written: the entry being written is taken back by its writer.
            m_over = true;
            return;
        }
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
    }
    size_t Position() const { return m_bytes.size(); }
    // The bytes the reply's entries may reach (no bound unless set), and whether n more still fit in it.
    void SetBudget(size_t bytes) { m_budget = bytes; }
    size_t Budget() const { return m_budget; }
    bool Room(size_t n) const { return m_bytes.size() <= m_budget && n <= m_budget - m_bytes.size(); }
    // While a limit is set, a write that would pass it writes nothing and marks the writer as over it.
    void SetLimit(size_t bytes)
    {
        m_limit = bytes;
        m_over = false;
    }
    size_t Limit() const { return m_limit; }
    bool Over() const { return m_over; }
    // Takes back everything written from `at` on.
    void Rewind(size_t at)
    {
        if (at < m_bytes.size()) m_bytes.resize(at);
    }
    // A word written earlier (a count or the length), at its offset.
    void PatchU32(size_t offset, uint32_t v)
    {
        if (offset + 4 <= m_bytes.size()) std::memcpy(m_bytes.data() + offset, &v, 4);
    }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t>& m_bytes;
    size_t m_budget = SIZE_MAX;
    size_t m_limit = SIZE_MAX;
    bool m_over = false;
};

// Writes one entry's answer within the reply's budget: an answer that would end past it is taken back and the
// entry answered by `missing` instead, as an entry that names nothing is. The request then amplifies no further
// than its missing answers, whatever the entries ask for.
template <typename Write, typename Missing> void Debug_WithinBudget(DebugWriter& out, Write&& write, Missing&& missing)
{
    const size_t at = out.Position();
    const size_t limit = out.Limit();
    out.SetLimit(out.Budget() < limit ? out.Budget() : limit);
    write();
    const bool over = out.Over();
    out.SetLimit(limit);
    if (!over) return;
    out.Rewind(at);
    missing();
}

class DebugReader
{
public:
    DebugReader(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(bytes != nullptr ? size : 0) {}

    uint8_t U8() { return Get<uint8_t>(); }
    uint32_t U32() { return Get<uint32_t>(); }
    int32_t S32() { return Get<int32_t>(); }
    uint64_t U64() { return Get<uint64_t>(); }
    double F64() { return Get<double>(); }
    // Bytes of a length-prefixed piece (u32 length, then the bytes): a pointer into the request and its length,
    // or null when the request is shorter than it says.
    const uint8_t* Piece(uint32_t* length)
    {
        const uint32_t n = U32();
        const uint8_t* p = Take(n);
        *length = p != nullptr ? n : 0;
        return p;
    }
    const uint8_t* Take(size_t n)
    {
        if (m_short || n > m_size - m_at) {
            m_short = true;
            m_at = m_size;
            return nullptr;
        }
        const uint8_t* p = m_bytes + m_at;
        m_at += n;
        return p;
    }
    void Skip(size_t n) { Take(n); }
    bool Short() const { return m_short; }
    size_t Left() const { return m_size - m_at; }
    size_t Position() const { return m_at; }

private:
    template <typename T> T Get()
    {
        T v{};
        if (m_short || sizeof(T) > m_size - m_at) {
            m_short = true;
            m_at = m_size;
            return v;
        }
        std::memcpy(&v, m_bytes + m_at, sizeof(T));
        m_at += sizeof(T);
        return v;
    }

    const uint8_t* m_bytes;
    size_t m_size;
    size_t m_at = 0;
    bool m_short = false;
};

// A list counted before its items: a placeholder word, the items, then the count written in place.
class DebugCountedList
{
public:
    explicit DebugCountedList(DebugWriter& out) : m_out(out), m_at(out.Position()) { out.U32(0); }
    ~DebugCountedList() { m_out.PatchU32(m_at, m_count); }
    DebugCountedList(const DebugCountedList&) = delete;
    DebugCountedList& operator=(const DebugCountedList&) = delete;
    void Add() { ++m_count; }

private:
    DebugWriter& m_out;
    size_t m_at;
    uint32_t m_count = 0;
};
