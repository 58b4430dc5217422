// The scrambling of the skeleton and atlas texts inside a skeleton sprite's data, shared by the data tool that
// writes them and the sprite reader that undoes it. Each byte has a key byte added (8-bit arithmetic); the key
// starts at the seed and after every byte becomes key * (key + 1), again in 8 bits. Each text starts from the
// seed.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kSkeletonTextSeed = 0x5B;

inline void Skeleton_ScrambleText(uint8_t* bytes, size_t length)
{
    uint8_t key = kSkeletonTextSeed;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] + key);
        key = static_cast<uint8_t>(key * (key + 1));
    }
}

inline void Skeleton_UnscrambleText(uint8_t* bytes, size_t length)
{
    uint8_t key = kSkeletonTextSeed;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] - key);
        key = static_cast<uint8_t>(key * (key + 1));
    }
}
