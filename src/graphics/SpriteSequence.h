// A sprite's own sequence: the timing of its frames and the messages they carry. Sequences belong to the
// sequence area, which lies above this one, so that area installs the routines a sprite needs of it: reading
// the sequence record a sprite record points at, letting a sequence go when its sprite is freed, and describing
// the sequence for the sprite's description. Without them (an area test that installs nothing) a sprite record's
// sequence is not read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CSequence;

// What a sprite's description tells of its sequence. The texts belong to the sequence's keys: use them before
// the sequence can be let go.
struct SpriteSequenceInfo
{
    double playbackSpeed = -1.0;
    int32_t playbackSpeedType = -1;
    struct Message
    {
        float frame;      // the position of the message's key
        const char* text; // never null
    };
    std::vector<Message> messages; // each message of each message key, in key order
    struct Frame
    {
        float frame; // the key's position
        int32_t imageIndex;
    };
    std::vector<Frame> frames; // one per key of the frames track
};

struct SpriteSequenceServices
{
    // Reads the sequence record at `offset` of the image (size bytes): a new sequence, kept alive for the sprite,
    // with its origin truncated to integers. Null with the reason in *error when the record does not fit.
    CSequence* (*read)(const uint8_t* image, uint32_t size, uint32_t offset, int32_t* xorigin, int32_t* yorigin,
                       std::string* error) = nullptr;
    // No longer held for a sprite (the collector frees it once nothing refers to it).
    void (*release)(CSequence* sequence) = nullptr;
    // Fills *info from the sequence.
    void (*describe)(const CSequence* sequence, SpriteSequenceInfo* info) = nullptr;
};

// Installs the routines (copied); null removes them.
void Sprite_SetSequenceServices(const SpriteSequenceServices* services);
const SpriteSequenceServices& Sprite_SequenceServices();
