/*
 * Stores the SCPT chunk's bytes under their tag, without parsing them.
 */
#include "script/ScriptChunks.h"

#include "runner/GameData.h"

bool Script_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    GameData_KeepChunk(ChunkTag("SCPT"), payload, length);
    return true;
}
