// The collision-tree and layer routines a room calls. They are room's own (CollisionTree_* and the layer system's
// room routines, LayerRoomHooks.h), so the program never installs them: a room starts with them. They are kept
// in a table only as a test entry point: a test replaces them to count the tree's calls, to record the layer
// lists a room reads, or to run rooms without layers.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;
class CRoomLayer;

struct RoomOwnRoutines
{
    // ---- collision tree
    void (*treeAddInstance)(CInstance* instance) = nullptr;
    // A new empty tree (the current room was reset).
    void (*treeReset)() = nullptr;
    // Drops the tree before a large cleanup (more than 250 instances), which rebuilds it once afterwards.
    void (*treeDelete)() = nullptr;
    // Builds the tree again from the current room's instances.
    void (*treeRebuild)() = nullptr;

    // ---- layers (newer tool version)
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
};

// The routines in force: room's own unless a test replaced them. A null routine does nothing.
const RoomOwnRoutines& Room_OwnRoutines();
// Room's own routines (what a room starts with).
RoomOwnRoutines Room_DefaultOwnRoutines();
// Test entry point, never called by the program: replaces the routines (copied); null goes back to room's own.
void Room_ReplaceOwnRoutines(const RoomOwnRoutines* routines);
