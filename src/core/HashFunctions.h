// Key hashes shared by the runner's hash maps. Each returns the full 32-bit hash;
// the maps keep the low 31 bits of it (see HashMap_StoredHash).
#pragma once

#include <cstddef>
#include <cstdint>

// The x86 32-bit variant of MurmurHash3 over `length` bytes.
uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed);

// Int keys of maps whose slot order scripts see (variable maps, whose order is the order of a struct's names;
// tag and channel lists): key * 0x9E3779B1 + 1, wrapping in 32 bits. Maps that no script or file walks use
// Hash_MixInt.
inline uint32_t Hash_Int(int32_t key)
{
    return static_cast<uint32_t>(key) * 0x9E3779B1u + 1u;
}

// 64-bit keys (event keys): the high 32 bits of key * 0x9E3779B97F4A7C55 (wrapping), plus 1.
inline uint32_t Hash_Int64(uint64_t key)
{
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C55ull) >> 32) + 1u;
}

// Int keys of maps whose order no script or file sees (ids, indices, keys made of fields): key times
// 0x9E3779B97F4A7C15 in 64 bits, its two halves xor-ed. The low half spreads dense keys, the high half brings
// every key bit into the low bits that pick a slot, so keys that are multiples of a power of two spread as well
// (Hash_Int leaves a multiple of 2^k with k zero low bits, which piles such keys onto a few slots).
inline uint32_t Hash_Mix64(uint64_t key)
{
    const uint64_t product = key * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(product ^ (product >> 32));
}

inline uint32_t Hash_MixInt(uint32_t key)
{
    return Hash_Mix64(key);
}

// Pointer keys: Hash_Mix64 of the address, so blocks at any alignment or stride spread over the slots.
inline uint32_t Hash_Pointer(const void* address)
{
    return Hash_Mix64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)));
}

// C-text keys: MurmurHash3 of the bytes up to the NUL, seed 0. A null text hashes like the empty text.
uint32_t Hash_CString(const char* text);

// Byte-wise equality up to and including the NUL. Two null texts are equal; null never equals a text.
bool Equal_CString(const char* a, const char* b);

// The hash a map stores for a key hash: bit 31 cleared. A stored hash of 0 marks an empty slot,
// so the one key hash that would store as 0 is stored as 1 instead; keys are always compared in
// full after the stored hashes match, so this never makes two keys equal.
inline int32_t HashMap_StoredHash(uint32_t hash)
{
    int32_t stored = static_cast<int32_t>(hash & 0x7FFFFFFFu);
    return stored != 0 ? stored : 1;
}
