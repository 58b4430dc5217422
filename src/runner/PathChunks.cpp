#include "runner/PathChunks.h"

#include "runner/GameData.h"

bool Path_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    GameData_KeepChunk(ChunkTag("PATH"), payload, length);
    return true;
}
