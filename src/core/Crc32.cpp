/*
 * Computes a table-driven CRC-32 a byte at a time; the other hash functions all end in
 * CRC32_Continue, which fetches the table built on first use.
 */
#include "core/Crc32.h"

#include <cstring>

namespace {

struct Crc32Table
{
    uint32_t entries[256];
    Crc32Table()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Eight shifts, one per bit: entry 128 shifts down to 1 in seven steps, and the eighth
            // leaves 0xEDB88320.
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            entries[i] = c;
        }
    }
};

const Crc32Table& Table()
{
    static const Crc32Table table; // built once, thread-safe
    return table;
}

} // namespace

void CRC32_InitTable()
{
    (void)Table();
}

uint32_t CRC32_Buffer(const void* data, size_t length)
{
    return CRC32_Continue(0xFFFFFFFFu, data, length);
}

uint32_t CRC32_Continue(uint32_t crc, const void* data, size_t length)
{
    const Crc32Table& t = Table();
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // With a length of 0 the data is not touched and the running value comes back unchanged.
    for (size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ t.entries[(crc ^ p[i]) & 0xFFu];
    return crc;
}

uint32_t CRC32_String(const char* text)
{
    if (text == nullptr) return 0xFFFFFFFFu;
    return CRC32_Buffer(text, strlen(text));
}
