#include "audio/AudioChunks.h"

#include "runner/GameData.h"

bool Audio_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    GameData_KeepChunk(ChunkTag("SOND"), payload, length);
    return true;
}

bool AudioGroup_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    GameData_KeepChunk(ChunkTag("AGRP"), payload, length);
    return true;
}

bool Audio_WAVs(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    GameData_KeepChunk(ChunkTag("AUDO"), payload, length);
    return true;
}
