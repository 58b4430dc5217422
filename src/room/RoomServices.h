// What rooms need from sequences, backgrounds and physics worlds, which stand above room (their calls would run
// upward): their owners install the routines at start-up. A routine left null (a test that installs none) means
// no room sequences, no background sizes, no physics world. The collision tree and the layers are room's own and
// called without a seam (RoomOwnRoutines.h).
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

struct RoomServices
{
    // ---- sequences: reads the legacy sequence list of a ROOM entry (format 3 or more).
    bool (*loadRoomSequences)(CRoom* room, uint32_t sequenceListOffset) = nullptr;

    // ---- backgrounds: size of a background; false when it does not exist.
    bool (*backgroundSize)(int32_t index, int32_t* width, int32_t* height) = nullptr;

    // ---- physics worlds
    void* (*physicsCreate)(float pixelsToMetres, int32_t speed, float gravityX, float gravityY) = nullptr;
    void* (*physicsCopy)(void* world) = nullptr;
    void (*physicsFree)(void* world) = nullptr;
    void (*physicsCreateBody)(CInstance* instance, CRoom* room) = nullptr;
};

// Installs the routines (copied); a null argument empties them.
void Room_SetServices(const RoomServices* services);
const RoomServices& Room_Services();

