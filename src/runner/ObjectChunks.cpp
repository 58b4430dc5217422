/*
 * Hands the OBJT payload to GameData_KeepChunk without parsing it, and always reports success.
 */
#include "runner/ObjectChunks.h"

#include "runner/GameData.h"

bool Object_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    GameData_KeepChunk(ChunkTag("OBJT"), payload, length);
    return true;
}
