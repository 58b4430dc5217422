/*
 * Reads, stores and fills tilemap cells, which lie row by row in one array with cell (x, y) at x +
 * y * width. Access by cell checks the bounds directly, while access by room pixel first passes
 * through one shared lookup that turns the point into a column and row. That lookup asks for the
 * tileset's facts anew each time, so a changed tileset index counts from the next call. Storing a
 * single cell tests its tile index, but clearing does not. Size changes go through
 * Layer_SetTilemapSize, which may leave the element with other cells.
 */
#include "room/Tilemaps.h"

#include <cmath>

#include "core/MemoryManager.h"

namespace {

bool TilemapIndexFits(const CLayerTilemapElement* t, uint32_t data, const LayerTilesetInfo& info)
{
    // The masks apply to this test alone: callers store the word as given, so bits outside the
    // masks neither cause a refusal nor get lost. With 16 tiles, index 15 fits and 16 does not.
    uint32_t index = data & t->m_mask & Layer_GlobalTileMask & TILE_INDEX_MASK;
    return static_cast<int64_t>(index) < info.tileCount;
}

// The cell of a column and row the pixel lookup gave, kept inside the map against rounding at its far edges.
int64_t TilemapClampedCell(const CLayerTilemapElement* t, int32_t col, int32_t row)
{
    col = col < 0 ? 0 : (col >= t->m_width ? t->m_width - 1 : col);
    row = row < 0 ? 0 : (row >= t->m_height ? t->m_height - 1 : row);
    // Widened before the multiplication, since row times width can exceed 32 bits on a large map.
    return col + static_cast<int64_t>(row) * t->m_width;
}

// The pixel lookup with the tileset facts it used.
TilemapStatus TilemapCellAtPixel(const CLayerTilemapElement* t, float px, float py, int32_t* col, int32_t* row,
                                 LayerTilesetInfo* info)
{
    // These checks come first because the code below reads the layer's position and divides by the
    // tile size. Their order also decides which answer is given when several things are missing.
    if (t->m_layer == nullptr) return TilemapStatus::NoLayer;
    if (t->m_cells == nullptr) return TilemapStatus::NoCells;
    if (!Tilemap_TilesetInfo(t, info) || info->tileWidth <= 0 || info->tileHeight <= 0) return TilemapStatus::NoTileset;
    // The map's position is relative to its layer, so both offsets come off the room pixel. With
    // the map at 32, its layer at 8 and tiles 16 wide, pixel 75 gives dx 35 and column 2.
    float dx = px - (t->m_x + t->m_layer->m_x);
    float dy = py - (t->m_y + t->m_layer->m_y);
    // Written as negated comparisons so that a NaN coordinate also counts as Outside. The far
    // edges are exclusive: 10 columns of 16 pixels take dx from 0 to just under 160.
    if (!(dx >= 0.0f) || !(dy >= 0.0f) || dx >= static_cast<float>(info->tileWidth) * t->m_width ||
        dy >= static_cast<float>(info->tileHeight) * t->m_height)
        return TilemapStatus::Outside;
    *col = static_cast<int32_t>(std::floor((1.0f / info->tileWidth) * dx));
    *row = static_cast<int32_t>(std::floor((1.0f / info->tileHeight) * dy));
    return TilemapStatus::Done;
}

} // namespace

bool Layer_TilesetInfo(int32_t tilesetIndex, LayerTilesetInfo* info)
{
    const LayerServices& s = Layer_Services();
    // Without a tileset service, every tileset counts as missing.
    return s.tileset != nullptr && s.tileset(tilesetIndex, info);
}

bool Tilemap_TilesetInfo(const CLayerTilemapElement* tilemap, LayerTilesetInfo* info)
{
    return Layer_TilesetInfo(tilemap->m_tilesetIndex, info);
}

bool Tilemap_HasCells(const CLayerTilemapElement* tilemap)
{
    return tilemap->m_cells != nullptr;
}

TilemapStatus Tilemap_GetCell(const CLayerTilemapElement* t, int32_t x, int32_t y, uint32_t* data)
{
    if (t->m_cells == nullptr) return TilemapStatus::NoCells;
    // On any answer but Done the caller's word stays untouched.
    if (x < 0 || y < 0 || x >= t->m_width || y >= t->m_height) return TilemapStatus::Outside;
    *data = t->m_cells[x + static_cast<int64_t>(y) * t->m_width];
    return TilemapStatus::Done;
}

TilemapStatus Tilemap_SetCell(CLayerTilemapElement* t, int32_t x, int32_t y, uint32_t data)
{
    if (t->m_cells == nullptr) return TilemapStatus::NoCells;
    if (x < 0 || y < 0 || x >= t->m_width || y >= t->m_height) return TilemapStatus::Outside;
    LayerTilesetInfo info;
    // A missing tileset lets the word through unchecked here, whereas Tilemap_SetAtPixel needs the
    // tile size and answers NoTileset.
    if (Tilemap_TilesetInfo(t, &info) && !TilemapIndexFits(t, data, info)) return TilemapStatus::IndexOutsideTileset;
    t->m_cells[x + static_cast<int64_t>(y) * t->m_width] = data;
    return TilemapStatus::Done;
}

TilemapStatus Tilemap_CellAtPixel(const CLayerTilemapElement* t, float px, float py, int32_t* column, int32_t* row)
{
    LayerTilesetInfo info;
    return TilemapCellAtPixel(t, px, py, column, row, &info);
}

TilemapStatus Tilemap_GetAtPixel(const CLayerTilemapElement* t, float px, float py, uint32_t* data)
{
    int32_t col, row;
    LayerTilesetInfo info;
    TilemapStatus s = TilemapCellAtPixel(t, px, py, &col, &row, &info);
    if (s == TilemapStatus::Done) *data = t->m_cells[TilemapClampedCell(t, col, row)];
    return s;
}

TilemapStatus Tilemap_SetAtPixel(CLayerTilemapElement* t, float px, float py, uint32_t data)
{
    int32_t col, row;
    LayerTilesetInfo info;
    TilemapStatus s = TilemapCellAtPixel(t, px, py, &col, &row, &info);
    // The column, row and tileset facts may be unset unless the lookup answered Done, so this
    // return must stay ahead of their use.
    if (s != TilemapStatus::Done) return s;
    if (!TilemapIndexFits(t, data, info)) return TilemapStatus::IndexOutsideTileset;
    t->m_cells[TilemapClampedCell(t, col, row)] = data;
    return TilemapStatus::Done;
}

TilemapStatus Tilemap_Clear(CLayerTilemapElement* t, uint32_t data)
{
    if (t->m_layer == nullptr) return TilemapStatus::NoLayer;
    if (t->m_cells == nullptr) return TilemapStatus::NoCells;
    int64_t n = static_cast<int64_t>(t->m_width) * t->m_height;
    // Asked to own cells that lie in the loaded game data; at an unchanged size the resize keeps them where they
    // are, so they are written in place as tilemap_set writes them.
    if (!t->m_ownsCells && n > 0) Layer_SetTilemapSize(t, t->m_width, t->m_height);
    // The cell pointer is read from the element after the resize call, so one fetched before it
    // must not be used here.
    for (int64_t i = 0; i < n; ++i)
        t->m_cells[i] = data;
    return TilemapStatus::Done;
}

double Tilemap_Get(const CLayerTilemapElement* t, TilemapField field)
{
    switch (field) {
    case TilemapField::Width:
        return t->m_width;
    case TilemapField::Height:
        return t->m_height;
    case TilemapField::X:
        return t->m_x;
    case TilemapField::Y:
        return t->m_y;
    case TilemapField::Tileset:
        return t->m_tilesetIndex;
    case TilemapField::Mask:
        return t->m_mask;
    case TilemapField::Frame:
        return t->m_animationFrame;
    }
    // Reached only for a value that names no field. A position can be -1 too, so the result alone
    // does not tell the two apart.
    return -1.0;
}

void Tilemap_SetTileset(CLayerTilemapElement* tilemap, int32_t tilesetIndex)
{
    // Cells already stored are not tested against the new tileset, so their indexes may lie beyond
    // its tile count.
    tilemap->m_tilesetIndex = tilesetIndex;
}

void Tilemap_SetX(CLayerTilemapElement* tilemap, float x)
{
    tilemap->m_x = x;
}

void Tilemap_SetY(CLayerTilemapElement* tilemap, float y)
{
    tilemap->m_y = y;
}

void Tilemap_SetMask(CLayerTilemapElement* tilemap, uint32_t mask)
{
    // Stored words stay as they are; the new mask counts in later index tests.
    tilemap->m_mask = mask;
}

bool Tilemap_SetWidth(CLayerTilemapElement* tilemap, int32_t width)
{
    return Layer_SetTilemapSize(tilemap, width, tilemap->m_height);
}

bool Tilemap_SetHeight(CLayerTilemapElement* tilemap, int32_t height)
{
    return Layer_SetTilemapSize(tilemap, tilemap->m_width, height);
}

int32_t Layer_AddTilemapElement(CRoomLayers* room, CRoomLayer* layer, int32_t tilesetIndex, float x, float y,
                                int32_t width, int32_t height)
{
    // Both factors are widened first: 65536 by 65536 would wrap to 0 in 32 bits.
    const uint64_t cells = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    auto* t = static_cast<CLayerTilemapElement*>(Layer_NewElement(LAYER_ELEMENT_TILEMAP));
    t->m_tilesetIndex = tilesetIndex;
    t->m_x = x;
    t->m_y = y;
    t->m_width = width;
    t->m_height = height;
    t->m_cells = static_cast<uint32_t*>(MM_ALLOC(4 * cells, true));
    // Set together with the allocation, because Tilemap_Clear reads this flag to decide whether to
    // ask for own cells.
    t->m_ownsCells = true;
    return Layer_AddElement(room, layer, t, Layer_TargetIsCurrentRoom(room));
}
