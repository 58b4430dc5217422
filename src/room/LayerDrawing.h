// Drawing one view of the current room: layer by layer from the highest depth to the lowest (each layer wrapped in
// its effect calls, shader and begin and end scripts, each element drawn by its kind), or, for a room without layers,
// the legacy way: background slots, then instances, legacy tiles and particle systems merged by depth, then
// foregrounds.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class CInstance;
class CRoom;
class CRoomLayer;
struct CLayerElement;
struct CLayerTilemapElement;

// One view of the current room with the given cull rectangle (left, top, right, bottom).
void DrawTheRoom(const int32_t cull[4]);
void Draw_Layers(const int32_t cull[4]);
void Draw_LegacyMerged(const int32_t cull[4]);
void Draw_LegacyInstancesAndParticles(const int32_t cull[4]);

// Runs a layer's begin or end script with event_object = the layer id and event_type / event_number as given.
void Layer_RunScript(int32_t layerId, const RValue& value, int32_t type, int32_t number);
// Calls the named method of the layer's effect host (when its effect value has a host) with the layer id as its
// one argument, while event_object = the layer id and event_type / event_number are as given; the three are put
// back afterwards, also when the method raises an error.
void Layer_CallEffectMethod(const CRoomLayer* layer, const char* name, int32_t type, int32_t number);
void Layer_ApplyShader(int32_t shader);
void Layer_ResetShader(int32_t shader);
void Layer_DrawBackgroundElement(const int32_t cull[4], CRoomLayer* layer, CLayerElement* element);
// With a layer, the element's own position plus the layer's offset at the current draw depth; without one, the
// given position and depth.
void Layer_DrawTilemap(const int32_t cull[4], CRoomLayer* layer, CLayerTilemapElement* element, float x, float y,
                       float depth);
// One tile (draw_tile). Nothing for tile index 0, a missing tileset or an empty frame.
void Tile_Draw(int32_t tileset, uint32_t data, int32_t frame, float x, float y, float depth);

// Sorts the room's legacy tiles by descending depth (stable).
void Room_SortTilesByDepth(CRoom* room);

// Draws an instance: its Draw event when its type has one, else its sprite.
void Draw_Instance(CInstance* instance);
// The instance whose Draw event runs now; null otherwise.
CInstance* Draw_CurrentInstance();

// The self instance of layer scripts in data files without script objects: created on first use (an instance of
// the internal object type at (0, 0), id 0), released with Layer_ReleaseScriptInstance (room end, game end).
CInstance* Layer_ScriptInstance();
CInstance* Layer_ExistingScriptInstance(); // null when none has been made
void Layer_ReleaseScriptInstance();
