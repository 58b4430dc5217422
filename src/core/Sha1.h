// SHA-1 digest: reset, feed bytes, read the five 32-bit words of the digest.
#pragma once

#include <cstddef>
#include <cstdint>

struct SHA1Context
{
    uint32_t digest[5];
    uint64_t length; // bytes fed
    uint8_t block[64];
    int32_t blockUsed;
    bool computed;
};

void SHA1_Reset(SHA1Context* context);
void SHA1_Input(SHA1Context* context, const void* bytes, size_t length);
// Finishes the digest (further input is ignored until the next reset); the words are in context->digest.
void SHA1_Result(SHA1Context* context);
