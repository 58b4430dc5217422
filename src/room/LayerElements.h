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

// ---- background elements ----------------------------------------------------------------------------------------

// A new visible background element of the sprite on the layer (untiled, unstretched, scale 1, white, opaque,
// image 0 at one frame a second), prepared when the room runs; its element id.
int32_t Layer_AddBackgroundElement(CRoomLayers* room, CRoomLayer* layer, int32_t spriteIndex);
// The data of a background element; null for a null element or one without data.
LayerBackgroundData* LayerBackground_Data(CLayerElement* element);

// The fields of a background scripts read and write, as reals.
enum class LayerBackgroundField
{
    Visible, // written: 0 hides, anything else shows; read: 1 or 0 (as the three flags below)
    HTiled,
    VTiled,
    Stretch,
    XScale,
    YScale,
    Blend, // written from a 32-bit integer; read as a signed 32-bit integer
    Alpha,
    Index,
    Speed,
    Sprite,
};
double LayerBackground_Get(const LayerBackgroundData* data, LayerBackgroundField field);
void LayerBackground_Set(LayerBackgroundData* data, LayerBackgroundField field, double value);

// ---- sprite elements --------------------------------------------------------------------------------------------

// A new sprite element at (x, y) on the layer, prepared when the room runs; its element id.
int32_t Layer_AddSpriteElement(CRoomLayers* room, CRoomLayer* layer, int32_t spriteIndex, float x, float y);

// The fields of a sprite element scripts read and write, as reals.
enum class LayerSpriteField
{
    Sprite,
    Index, // LayerSprite_SetImageIndex writes it as a script does, moving a sequence's head with it
    Speed,
    XScale,
    YScale,
    Angle,
    Blend, // written from a 32-bit integer; read unsigned
    Alpha,
    X,
    Y,
};
double LayerSprite_Get(const CLayerSpriteElement* sprite, LayerSpriteField field);
void LayerSprite_Set(CLayerSpriteElement* sprite, LayerSpriteField field, double value);
// Shows an image index; on a sprite whose frames are timed by a sequence of its own the head moves to it, and
// the index is wrapped into the key count.
void LayerSprite_SetImageIndex(CLayerSpriteElement* sprite, float imageIndex);
