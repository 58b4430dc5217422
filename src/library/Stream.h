// CStream: a growable little-endian byte stream with one position. The data-structure text format writes its
// values into one and turns the written bytes into upper-case hexadecimal text; readers decode such text back
// into a stream. Reads past the end give zeros or an empty text and never fail loudly.
#pragma once

#include <cstdint>

class CStream
{
public:
    CStream() = default;
    explicit CStream(int64_t capacity) { Init(capacity); }
    ~CStream() { Free(); }
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // Position 0, size = capacity, a zero-filled block of that size (none for 0). Frees an owned block first.
    void Init(int64_t capacity);
    // Frees the block unless it belongs to someone else; size 0.
    void Free();
    // Makes the stream a view of someone else's bytes: never freed or reallocated by Free.
    void InitExternal(const void* data, int64_t size);

    int32_t GetSize() const { return static_cast<int32_t>(m_size); }
    int32_t GetPosition() const { return static_cast<int32_t>(m_position); }
    int64_t Remaining() const { return m_size > m_position ? m_size - m_position : 0; }
    const uint8_t* Data() const { return m_data; }
    // Base 0 absolute, 1 relative, 2 from the size; any other base changes nothing. No clamping.
    int32_t Seek(int64_t offset, int base);

    int32_t ReadBytes(void* destination, int64_t count);
    int32_t ReadInt32();
    int64_t ReadInt64();
    double ReadDouble();
    // A new memory-manager text (NUL-terminated) that the caller frees with MM_FREE, or null for a length of 0,
    // a negative length or nothing left to read. *length receives the bytes copied (0 when null).
    char* ReadString(int32_t* length = nullptr);

    int32_t WriteBytes(const void* bytes, int64_t count);
    void WriteInt32(int32_t value);
    void WriteInt64(int64_t value);
    void WriteDouble(double value);
    // Length (0 for null) then the bytes, no terminator.
    void WriteString(const char* text);
    void WriteString(const char* text, int32_t length);

    // A new memory-manager text of two upper-case hex digits per byte before the position (caller frees it),
    // or null when the position is 0.
    char* ToHex() const;
    // Decodes pairs of hex digits from the start of the text up to the first pair that is not two digits;
    // size = bytes decoded, position 0. A null or empty text changes nothing.
    void FromHex(const char* text);

private:
    // Makes room for `count` bytes at the position: grows to max(2 x size, position + count), zero-filled.
    bool Reserve(int64_t count);

    bool m_external = false;
    int64_t m_size = 0;
    int64_t m_position = 0;
    uint8_t* m_data = nullptr;
};

// Inflates zlib data read from the input at its position (16 KB at a time) and appends the bytes to the output
// at its position. 0 at the end of the zlib stream, -3 for corrupt or truncated data, -4 when zlib runs out of
// memory, -1 when the output cannot grow.
int CStream_InflateFrom(CStream* input, CStream* output);
// Reads a 32-bit length L at the source's position, then inflates the next L bytes (or, for L = 0, the whole
// source). A new stream at position 0 that the caller deletes, or null when inflation fails.
CStream* ZDecompressStream(CStream* source);
