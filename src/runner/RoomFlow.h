// Game and room start and end: Run_Start enters the main loop, Run_GameStart prepares the game and starts the
// first room, SwitchRoom ends one room and starts another, Run_GameEnd ends the current room with the game-end
// events and frees the rooms. Persistent rooms keep their run-time copy while the game is elsewhere; persistent
// instances move with the game from room to room (and merge into the kept copy of the same id on return).
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

// What room start and end need from areas outside the runner (layers, cameras, input, audio,
// extensions, physics). A routine left null (a test that installs none) means its part does nothing.
struct RoomFlowServices
{
    // Layers of the current room (newer tool version). layerNameOf gives the name of the instance's layer when
    // it is on a layer that is not a dynamic one (null otherwise).
    const char* (*layerNameOf)(CRoom* room, CInstance* instance) = nullptr;
    int32_t (*layerFindByName)(CRoom* room, const char* name) = nullptr;          // -1 when none
    int32_t (*layerCreate)(CRoom* room, const char* name, float depth) = nullptr; // the new layer's id
    void (*layerPlaceInstance)(CRoom* room, int32_t layerId, CInstance* instance) = nullptr;
    void (*layerRemoveInstance)(CRoom* room, CInstance* instance) = nullptr; // keeps its layer id
    float (*layerDepth)(CRoom* room, int32_t layerId) = nullptr;
    void (*layerBuildRoom)(CRoom* room) = nullptr; // the room's run-time layers are ready (room start)
    void (*layerEndRoom)(CRoom* room) = nullptr;
    // Cameras: room start and room end (after each view camera's kept flag was set).
    void (*camerasRoomStart)(CRoom* room) = nullptr;
    void (*cameraSetKept)(int32_t cameraId, bool kept) = nullptr;
    void (*camerasRoomEnd)(CRoom* room) = nullptr;
    // Particle systems: the private effect systems are emptied at every room start; systems leave the room's
    // layers at room end (before the layers end) and come back once the new room's layers are built.
    void (*effectsClear)() = nullptr;
    void (*particlesRoomEnd)() = nullptr;
    void (*particlesRoomStart)() = nullptr;
    // Physics bodies of instances that move between rooms.
    void (*rebuildPhysicsBody)(CInstance* instance, CRoom* room) = nullptr;
    void (*destroyPhysicsBody)(CInstance* instance) = nullptr;
};
void Run_SetRoomFlowServices(const RoomFlowServices& services);
const RoomFlowServices& Run_RoomFlowServices();

// The current room's index (-1 before the first room and after the game end).
int32_t Run_CurrentRoomIndex();
// A loaded saved game names the current room itself.
void Run_SetCurrentRoomIndex(int32_t index);
// True once the current room's start has finished.
bool Run_RoomStarted();

void Run_Start();
void Run_GameStart();
void Run_GameEnd();
void SwitchRoom(int32_t index);
void Run_RoomStart(int32_t index, bool gameStart);
void Run_RoomEnd(bool gameEnd);
void Run_SetCurrentRoom(CRoom* room);
// Shut-down: destroys the carried instances and empties the list.
void Run_ClearPersistentInstances();
// A loaded saved game replaced every instance: the carried list lets go of the old ones without touching them.
void Run_ForgetCarried();
void Run_ResetTiming();

// The persistent instances carried from the room being left to the next one (room end fills the list, room
// start empties it). Room copies skip instance records of these ids.
int32_t Run_CarriedCount();
CInstance* Run_CarriedAt(int32_t index);
bool Run_IsCarriedOverId(int32_t id);
