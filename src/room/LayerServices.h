// What the layer system needs of areas outside it: destroying an instance with its events (the runner), sprite
// frame counts and tileset facts (graphics), the self instance of layer scripts (object types). Each owning area
// installs its routines at start-up; a routine left null means the thing does not exist: no such sprite or
// tileset, and an instance that cannot be destroyed stays.
#pragma once

#include <cstdint>

class CInstance;
struct CRoomLayers;
struct CLayerSequenceElement;
struct CLayerSpriteElement;

struct LayerTilesetInfo
{
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t tileCount = 0;
    int32_t frameCount = 1;      // animation frames of the tileset
    int64_t frameTimeMicros = 0; // time of one animation frame
};

struct LayerServices
{
    // Destroys the instance with its Destroy and CleanUp events.
    void (*destroyInstance)(CInstance* instance) = nullptr;
    // Frames of a sprite; 0 when the sprite does not exist.
    int32_t (*spriteFrameCount)(int32_t spriteIndex) = nullptr;
    // Facts of a tileset; false when it does not exist.
    bool (*tileset)(int32_t tilesetIndex, LayerTilesetInfo* out) = nullptr;
    // Makes the self instance of layer scripts when it does not exist yet.
    void (*ensureScriptInstance)() = nullptr;
    // Sequence elements: gives a prepared element of the current room its running sequence instance (false when
    // none could be made), and takes it away again (clean-up event, then the instance is destroyed).
    bool (*prepareSequenceElement)(CRoomLayers* room, CLayerSequenceElement* element) = nullptr;
    void (*releaseSequenceElement)(CRoomLayers* room, CLayerSequenceElement* element) = nullptr;
    // Registers the layer_sequence_* members in their place of the layer group.
    void (*registerSequenceElementFunctions)() = nullptr;
    // Sprite elements whose sprite has a sequence of its own: one step of the element through that sequence
    // (false when the sprite has none, and the element animates plainly), and the head at which the element shows
    // an image index, which is wrapped into the key count (false when the sprite has no keyed frames track).
    bool (*animateSequenceSprite)(CLayerSpriteElement* element, double fps) = nullptr;
    bool (*sequenceSpriteHead)(int32_t spriteIndex, float* imageIndex, float* head) = nullptr;
};

// Installs the routines (copied); null removes every routine.
void Layer_SetServices(const LayerServices* services);
const LayerServices& Layer_Services();

// The layers of the current room (Run_Room); null when no room runs.
CRoomLayers* Layer_CurrentRoom();
// The layers of the template of a room index (the room table); null when the index names no room.
CRoomLayers* Layer_RoomTemplate(int32_t roomIndex);

// The room the layer, tilemap and tile built-ins act on: the target room's template when one is set and
// exists, else the current room; null when neither exists.
CRoomLayers* Layer_GetTargetRoom();
bool Layer_TargetIsCurrentRoom(const CRoomLayers* room);
void Layer_SetTargetRoom(int32_t roomIndex);
int32_t Layer_GetTargetRoomIndex();
