// A sprite's own sequence: the timing of its frames and the messages they carry. Sequences belong to the
// sequence area, which lies above this one, so that area installs the two routines a sprite needs of it: reading
// the sequence record a sprite record points at, and letting a sequence go when its sprite is freed. Without
// them (an area test that installs nothing) a sprite record's sequence is not read.
#pragma once

#include <cstdint>
#include <string>

class CSequence;

struct SpriteSequenceServices
{
    // Reads the sequence record at `offset` of the image (size bytes): a new sequence, kept alive for the sprite,
    // with its origin truncated to integers. Null with the reason in *error when the record does not fit.
    CSequence* (*read)(const uint8_t* image, uint32_t size, uint32_t offset, int32_t* xorigin, int32_t* yorigin,
                       std::string* error) = nullptr;
    // No longer held for a sprite (the collector frees it once nothing refers to it).
    void (*release)(CSequence* sequence) = nullptr;
};

// Installs the routines (copied); null removes them.
void Sprite_SetSequenceServices(const SpriteSequenceServices* services);
const SpriteSequenceServices& Sprite_SequenceServices();
