// The tag table of the chunk walk: which reader gets which chunk.
#pragma once

#include <cstdint>

#include "datafile/ChunkReading.h"

enum class ChunkAction : uint8_t
{
    Read,           // hand the chunk to its reader
    OlderHeader,    // GEN7 / GENL: compatibility level 700, then the GEN8 reader
    AudioGroups,    // read only when the audio-group option is set
    EmbeddedImages, // the embedded images (the particle textures are taken from them)
    NineSlice,      // logged, not read
    Skip,           // read by the header pass or not used
};

struct ChunkTableEntry
{
    uint32_t tag;
    ChunkAction action;
    ChunkReaderRoutine reader;
};

// The entry of a tag, or null for an unknown tag.
const ChunkTableEntry* ChunkTable_Find(uint32_t tag);
// Runs the entry's action on a chunk; false when its reader fails.
bool ChunkTable_Run(const ChunkTableEntry& entry, const uint8_t* payload, uint32_t length, const uint8_t* image);
