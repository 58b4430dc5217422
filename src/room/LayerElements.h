// The work of the element built-ins on tile, sprite and background elements: making them on a layer and the
// fields scripts read and write. The built-ins read their arguments and report errors; these routines do the rest.
#pragma once

#include <cstdint>

#include "room/Layers.h"

// ---- tile elements ------------------------------------------------------------------------------------------------

// Where a new tile element shows which part of which sprite.
struct LayerTilePlacement
{
    int32_t spriteIndex = -1;
    float x = 0.0f;
    float y = 0.0f;
    int32_t sourceLeft = 0;
    int32_t sourceTop = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// A new visible tile element on the layer, prepared when the room runs; its element id.
int32_t Layer_AddTileElement(CRoomLayers* room, CRoomLayer* layer, const LayerTilePlacement& placement);

// The fields of a tile element scripts read and write, as reals.
enum class LayerTileField
{
    Sprite,
    X,
    Y,
    XScale,
    YScale,
    Blend, // written from a real truncated toward zero; one outside the 64-bit range stores 0
    Alpha,
    Visible, // written: 0 hides, anything else shows; read: 1 or 0
};
double LayerTile_Get(const CLayerTileElement* tile, LayerTileField field);
void LayerTile_Set(CLayerTileElement* tile, LayerTileField field, double value);
// The part of the sprite shown: left, top, width, height.
void LayerTile_SetRegion(CLayerTileElement* tile, int32_t left, int32_t top, int32_t width, int32_t height);
void LayerTile_GetRegion(const CLayerTileElement* tile, int32_t region[4]);
