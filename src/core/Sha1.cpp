/*
 * Turns bytes fed in pieces of any length into a SHA-1 digest kept in the caller's context, so
 * separate contexts don't affect each other. Reset must come first, since it sets the starting
 * words and zeroes the counters. Input collects bytes in the 64-byte block and folds it into the
 * digest whenever it fills; Result pads what is left, folds it in and marks the digest as
 * finished.
 */
#include "core/Sha1.h"

#include <cstring>

namespace {

uint32_t Rotl(uint32_t v, int n)
{
    return (v << n) | (v >> (32 - n));
}

void ProcessBlock(SHA1Context* c)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t{c->block[4 * i]} << 24) | (uint32_t{c->block[4 * i + 1]} << 16) |
               (uint32_t{c->block[4 * i + 2]} << 8) | c->block[4 * i + 3];
    for (int i = 16; i < 80; ++i)
        w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = c->digest[0], b = c->digest[1], d3 = c->digest[2], d = c->digest[3], e = c->digest[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & d3) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ d3 ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & d3) | (b & d) | (d3 & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ d3 ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = d3;
        d3 = Rotl(b, 30);
        b = a;
        a = t;
    }
    c->digest[0] += a;
    c->digest[1] += b;
    c->digest[2] += d3;
    c->digest[3] += d;
    c->digest[4] += e;
    c->blockUsed = 0;
}

} // namespace

void SHA1_Reset(SHA1Context* c)
{
    c->digest[0] = 0x67452301;
    c->digest[1] = 0xEFCDAB89;
    c->digest[2] = 0x98BADCFE;
    c->digest[3] = 0x10325476;
    c->digest[4] = 0xC3D2E1F0;
    c->length = 0;
    c->blockUsed = 0;
    c->computed = false;
}

void SHA1_Input(SHA1Context* c, const void* bytes, size_t length)
{
    if (c->computed || bytes == nullptr) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        c->block[c->blockUsed++] = p[i];
        if (c->blockUsed == 64) ProcessBlock(c);
    }
    c->length += length;
}

void SHA1_Result(SHA1Context* c)
{
    if (c->computed) return;
    uint64_t bits = c->length * 8;
    c->block[c->blockUsed++] = 0x80;
    // The length needs the last 8 bytes of a block. With 55 bytes left the marker makes 56 and the
    // length still fits; with 56 it makes 57, so this block is zero-filled and processed, and the
    // length goes into another.
    if (c->blockUsed > 56) {
        while (c->blockUsed < 64)
            c->block[c->blockUsed++] = 0;
        ProcessBlock(c);
    }
    while (c->blockUsed < 56)
        c->block[c->blockUsed++] = 0;
    // The bit count goes in most significant byte first, as SHA-1 requires.
    for (int i = 7; i >= 0; --i)
        c->block[c->blockUsed++] = static_cast<uint8_t>(bits >> (8 * i));
    ProcessBlock(c);
    c->computed = true;
}
