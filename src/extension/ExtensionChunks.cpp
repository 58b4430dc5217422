/*
 * Hands the EXTN payload to GameData_KeepChunk unparsed and reports success.
 */
#include "extension/ExtensionChunks.h"

#include "runner/GameData.h"

bool Extension_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    GameData_KeepChunk(ChunkTag("EXTN"), payload, length);
    return true;
}
