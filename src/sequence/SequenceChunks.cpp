/*
 * Each loader files its chunk's raw payload and length under its own tag through
 * GameData_KeepChunk, decoding nothing itself, and returns true whatever the bytes hold, even for
 * a zero length.
 */
#include "sequence/SequenceChunks.h"

#include "runner/GameData.h"

// The image pointer stays unnamed because it is not read; the parameter keeps the signature shared
// by these loaders.
bool Language_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    GameData_KeepChunk(ChunkTag("LANG"), payload, length);
    return true;
}

bool TimeLine_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    GameData_KeepChunk(ChunkTag("TMLN"), payload, length);
    return true;
}

bool AnimCurve_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    GameData_KeepChunk(ChunkTag("ACRV"), payload, length);
    return true;
}

bool Sequence_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    GameData_KeepChunk(ChunkTag("SEQN"), payload, length);
    return true;
}

bool Tags_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    GameData_KeepChunk(ChunkTag("TAGS"), payload, length);
    return true;
}
