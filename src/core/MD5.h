// The MD5 message digest (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>

struct MD5Context
{
    uint32_t bitCount[2]; // low word first
    uint32_t state[4];
    uint8_t block[64];
    uint8_t digest[16];
};

void MD5_Init(MD5Context* context);
void MD5_Update(MD5Context* context, const void* bytes, size_t length);
void MD5_Final(MD5Context* context);
void MD5_Transform(uint32_t state[4], const uint8_t block[64]);
// The digest as 32 lower-case hexadecimal characters and a terminating NUL.
void MD5_ToHex(const uint8_t digest[16], char out[33]);
