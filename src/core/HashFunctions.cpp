/*
 * Hashes byte ranges and C strings to 32 bits and compares C strings for equality. Input is mixed
 * four bytes at a time, then the one to three left over, then the length, and a final scramble
 * spreads the result over all bits.
 */
#include "core/HashFunctions.h"

#include <cstring>

namespace {

// r must lie between 1 and 31, since a shift by 32 is undefined.
inline uint32_t Rotl32(uint32_t x, int r)
{
    return (x << r) | (x >> (32 - r));
}

inline uint32_t Fmix32(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

} // namespace

uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    const size_t blocks = length / 4;
    const uint32_t c1 = 0xCC9E2D51u;
    const uint32_t c2 = 0x1B873593u;
    uint32_t h1 = seed;

    for (size_t i = 0; i < blocks; ++i) {
        const uint8_t* p = bytes + i * 4;
        // Assembling the word byte by byte gives the same hash on any byte order and needs no
        // alignment.
        uint32_t k1 = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                      (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        k1 *= c1;
        k1 = Rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = Rotl32(h1, 13);
        h1 = h1 * 5u + 0xE6546B64u;
    }

    const uint8_t* tail = bytes + blocks * 4;
    uint32_t k1 = 0;
    // The cases fall through to gather the leftover bytes: 61 62 63 (hex) become 0x636261.
    switch (length & 3) {
    case 3:
        k1 ^= static_cast<uint32_t>(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k1 ^= static_cast<uint32_t>(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k1 ^= tail[0];
        k1 *= c1;
        k1 = Rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        break;
    default:
        break;
    }

    // Zero bytes in the tail leave h1 unchanged, so the length tells such inputs apart.
    h1 ^= static_cast<uint32_t>(length);
    return Fmix32(h1);
}

uint32_t Hash_CString(const char* text)
{
    if (!text) text = "";
    return MurmurHash3_x86_32(text, std::strlen(text), 0);
}

bool Equal_CString(const char* a, const char* b)
{
    if (a == b) return true;
    if (!a || !b) return false;
    return std::strcmp(a, b) == 0;
}
