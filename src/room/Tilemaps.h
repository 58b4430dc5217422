// The work of the tilemap built-ins on tilemap elements: reading and writing their cells (by cell and by room
// pixel), clearing them, their placement, size and masks, and the facts of their tileset. The built-ins read
// their arguments and report what these routines answer.
#pragma once

#include <cstdint>

#include "room/LayerServices.h"
#include "room/Layers.h"

// What a cell operation found; the built-ins turn each answer into their own message.
enum class TilemapStatus
{
    Done,
    NoLayer,             // the tilemap is on no layer
    NoCells,             // the tilemap has no cells (its element is corrupted or it is 0 by 0)
    NoTileset,           // its tileset does not exist or has tiles of no size
    Outside,             // the cell or point lies outside the map
    IndexOutsideTileset, // the tile index of the word is not a tile of the map's tileset
};

// Facts of a tileset; false when it does not exist.
bool Layer_TilesetInfo(int32_t tilesetIndex, LayerTilesetInfo* info);
// Facts of the tilemap's tileset; false when it does not exist.
bool Tilemap_TilesetInfo(const CLayerTilemapElement* tilemap, LayerTilesetInfo* info);
bool Tilemap_HasCells(const CLayerTilemapElement* tilemap);

// The word of cell (x, y): NoCells, Outside or Done.
TilemapStatus Tilemap_GetCell(const CLayerTilemapElement* tilemap, int32_t x, int32_t y, uint32_t* data);
// Stores the word in cell (x, y): NoCells, Outside, IndexOutsideTileset (when the tileset exists and the word's
// index, under the map's and the global mask, is not one of its tiles) or Done.
TilemapStatus Tilemap_SetCell(CLayerTilemapElement* tilemap, int32_t x, int32_t y, uint32_t data);

// The cell under a room pixel: NoLayer, NoCells, NoTileset, Outside or Done with its column and row.
TilemapStatus Tilemap_CellAtPixel(const CLayerTilemapElement* tilemap, float px, float py, int32_t* column,
                                  int32_t* row);
// The word of the cell under a room pixel (answers as Tilemap_CellAtPixel).
TilemapStatus Tilemap_GetAtPixel(const CLayerTilemapElement* tilemap, float px, float py, uint32_t* data);
// Stores the word in the cell under a room pixel; IndexOutsideTileset when its index is not a tile of the tileset.
TilemapStatus Tilemap_SetAtPixel(CLayerTilemapElement* tilemap, float px, float py, uint32_t data);

// Fills every cell with the word: NoLayer, NoCells or Done.
TilemapStatus Tilemap_Clear(CLayerTilemapElement* tilemap, uint32_t data);

// The fields scripts read, as reals.
enum class TilemapField
{
    Width,
    Height,
    X,
    Y,
    Tileset,
    Mask,
    Frame,
};
double Tilemap_Get(const CLayerTilemapElement* tilemap, TilemapField field);

void Tilemap_SetTileset(CLayerTilemapElement* tilemap, int32_t tilesetIndex);
void Tilemap_SetX(CLayerTilemapElement* tilemap, float x);
void Tilemap_SetY(CLayerTilemapElement* tilemap, float y);
void Tilemap_SetMask(CLayerTilemapElement* tilemap, uint32_t mask);
// New width or height, keeping the other and the overlapping cells; false when the size is too large.
bool Tilemap_SetWidth(CLayerTilemapElement* tilemap, int32_t width);
bool Tilemap_SetHeight(CLayerTilemapElement* tilemap, int32_t height);

// A new tilemap of empty cells on the layer (the size is checked by the caller: 1 to LAYER_TILEMAP_MAX_CELLS
// cells); prepared when the room runs. Its element id.
int32_t Layer_AddTilemapElement(CRoomLayers* room, CRoomLayer* layer, int32_t tilesetIndex, float x, float y,
                                int32_t width, int32_t height);
