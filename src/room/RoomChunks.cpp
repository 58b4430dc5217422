#include "room/RoomChunks.h"

#include "runner/GameData.h"

bool Room_Load(const uint8_t* payload, uint32_t length, const uint8_t*)
{
    GameData_KeepChunk(ChunkTag("ROOM"), payload, length);
    return true;
}
