// What rooms need from the collision tree, the layer system, sequences, backgrounds and physics worlds. The
// collision tree's routines (world) are installed by default; the others at start-up by their owners. A routine
// left null (a test that installs none) means no layers, no background sizes, no physics world.
// Why a table: sequences, backgrounds and physics worlds stand above room (their calls would run upward); the
// tree and layer entries are room's own floor and stay for the tests, which count the tree's calls
// (RoomRecordTest), record the layer lists a room reads (RoomChunkTest) or run rooms without any layers.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;
class CRoomLayer;

struct RoomServices
{
    // ---- collision tree
    void (*treeAddInstance)(CInstance* instance) = nullptr;
    // A new empty tree (the current room was reset).
    void (*treeReset)() = nullptr;
    // Drops the tree before a large cleanup (more than 250 instances), which rebuilds it once afterwards.
    void (*treeDelete)() = nullptr;
    // Builds the tree again from the current room's instances.
    void (*treeRebuild)() = nullptr;

    // ---- layers (newer tool version); the program installs room's own (Layer_InstallRoomServices)
    // Reads the layer records of a ROOM entry into the template; `layerListOffset` is the absolute image offset
    // of the entry's layer list (0: none). False, with a load error (GameData_SetLoadError), when damaged.
    bool (*loadRoomLayers)(CRoom* room, uint32_t layerListOffset) = nullptr;
    // Builds the run-time layers of `destination` from the template's.
    void (*buildRoomLayers)(CRoom* destination, const CRoom* source) = nullptr;
    // Frees every layer of the room (Reset).
    void (*freeRoomLayers)(CRoom* room) = nullptr;
    // Places a new instance on the layer its depth calls for.
    void (*placeInstance)(CRoom* room, CInstance* instance) = nullptr;
    // Adds a new instance to a given layer.
    void (*addInstanceToLayer)(CRoom* room, CRoomLayer* layer, CInstance* instance) = nullptr;
    // Puts an instance made from an instance record on the layer whose instance element carries its id.
    void (*placeRecordInstance)(CRoom* room, CInstance* instance) = nullptr;
    // Takes an instance off its layer.
    void (*removeInstance)(CRoom* room, CInstance* instance) = nullptr;
    // Moves the instance's element to the front (activated) or the back (deactivated) of its layer's list.
    void (*moveInstanceElement)(CRoom* room, CInstance* instance, bool toFront) = nullptr;
    // Advances the animation of background, sprite and tilemap elements (once per step).
    void (*updateSpriteElements)(CRoom* room) = nullptr;
    // Depth of a layer (for CreateInstanceOnLayer).
    float (*layerDepth)(CRoomLayer* layer) = nullptr;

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

// Installs the routines (copied); a null argument goes back to the defaults (the collision tree's routines).
void Room_SetServices(const RoomServices* services);
const RoomServices& Room_Services();

// Gives the camera set its access to the current room (part of Room_InstallServices, room/RoomInstall.h).
void Room_InstallCameraAccess();
