// Built-ins of tile data words, tilemap cells and properties, and the tile and tilemap elements.
#include <cmath>

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "render/View2D.h"
#include "room/LayerBuiltinSupport.h"
#include "room/LayerDrawing.h"
#include "room/LayerServices.h"
#include "script/BuiltinFunctions.h"

namespace {

constexpr const char* WRONG = "() - wrong number of arguments";

bool Count(int32_t argc, int32_t n, const char* name)
{
    return LayerBuiltin_CountNamed(argc, n, name);
}

uint32_t Word(const RValue* args, int i)
{
    return static_cast<uint32_t>(Arg_GetInt32(args, i));
}

bool Tileset(int32_t index, LayerTilesetInfo* info)
{
    const LayerServices& s = Layer_Services();
    return s.tileset != nullptr && s.tileset(index, info);
}

CLayerTilemapElement* Tilemap(const RValue* args)
{
    CRoomLayers* room = Layer_GetTargetRoom();
    int32_t id = Arg_GetInt32(args, 0);
    CLayerElement* e = Layer_FindElementById(room, id);
    return e != nullptr && e->m_type == LAYER_ELEMENT_TILEMAP ? static_cast<CLayerTilemapElement*>(e) : nullptr;
}

void NotFound(const char* name)
{
    DebugConsole->Output("%s() - couldn't find specified tilemap\n", name);
}

bool IndexFits(const CLayerTilemapElement* t, uint32_t data, const LayerTilesetInfo& info)
{
    uint32_t index = data & t->m_mask & Layer_GlobalTileMask & TILE_INDEX_MASK;
    return static_cast<int64_t>(index) < info.tileCount;
}

// ---- tile data words --------------------------------------------------------------------------------------------

#define TILE_GET(fn, label, expr)                                                                                      \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (argc != 1) {                                                                                               \
            VM_ThrowError("%s%s", label, WRONG);                                                                       \
            return;                                                                                                    \
        }                                                                                                              \
        uint32_t data = Word(args, 0);                                                                                 \
        LayerBuiltin_SetReal(result, static_cast<double>(expr));                                                       \
    }

TILE_GET(F_TileGetEmpty, "tilemap_tile_get_empty", (data & TILE_INDEX_MASK) == 0 ? 1 : 0)
TILE_GET(F_TileGetIndex, "tilemap_tile_get_index", data& TILE_INDEX_MASK)
TILE_GET(F_TileGetMirror, "tilemap_tile_get_mirror", (data >> 28) & 1)
TILE_GET(F_TileGetFlip, "tilemap_tile_get_flip", (data >> 29) & 1)
TILE_GET(F_TileGetRotate, "tilemap_tile_get_rotate", (data >> 30) & 1)

void F_TileSetEmpty(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "tile_set_empty")) return;
    LayerBuiltin_SetInt32(result, static_cast<int32_t>(Word(args, 0) & ~TILE_INDEX_MASK));
}

// The index is not masked: bits above the index field reach the word. Every reader of a cell masks the index
// before it looks a tile up, so such a word is never used to index past a tileset.
void F_TileSetIndex(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "tile_set_index")) return;
    uint32_t data = Word(args, 0);
    uint32_t index = Word(args, 1);
    LayerBuiltin_SetInt32(result, static_cast<int32_t>((data & ~TILE_INDEX_MASK) | index));
}

#define TILE_SET_BIT(fn, name, bit)                                                                                    \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 2, name)) return;                                                                             \
        uint32_t data = Word(args, 0);                                                                                 \
        float flag = Arg_GetFloat(args, 1);                                                                            \
        data = flag > 0.5f ? (data | (bit)) : (data & ~(bit));                                                         \
        LayerBuiltin_SetInt32(result, static_cast<int32_t>(data));                                                     \
    }

TILE_SET_BIT(F_TileSetMirror, "tile_set_mirror", TILE_MIRROR)
TILE_SET_BIT(F_TileSetFlip, "tile_set_flip", TILE_FLIP)
TILE_SET_BIT(F_TileSetRotate, "tile_set_rotate", TILE_ROTATE)

// ---- tilemap cells ----------------------------------------------------------------------------------------------

void F_TilemapGet(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 3, "tilemap_get")) return;
    CLayerTilemapElement* t = Tilemap(args);
    if (t == nullptr) return NotFound("tilemap_get");
    int32_t x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    if (t->m_cells == nullptr) {
        VM_ThrowError("tilemap_get() - tilemap element corrupted");
        return;
    }
    if (x < 0 || y < 0 || x >= t->m_width || y >= t->m_height) return;
    LayerBuiltin_SetReal(result, t->m_cells[x + static_cast<int64_t>(y) * t->m_width]);
}

void F_TilemapSet(BUILTIN_ARGS)
{
    LayerBuiltin_SetBool(result, false);
    if (argc != 4) {
        VM_ThrowError("tilemap_set() - wrong number of arguments\n");
        return;
    }
    CLayerTilemapElement* t = Tilemap(args);
    if (t == nullptr) return NotFound("tilemap_set");
    uint32_t data = Word(args, 1);
    int32_t x = Arg_GetInt32(args, 2), y = Arg_GetInt32(args, 3);
    if (t->m_cells == nullptr) {
        DebugConsole->Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    if (x < 0 || y < 0 || x >= t->m_width || y >= t->m_height) return;
    LayerTilesetInfo info;
    if (Tileset(t->m_tilesetIndex, &info) && !IndexFits(t, data, info)) {
        DebugConsole->Output("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    t->m_cells[x + static_cast<int64_t>(y) * t->m_width] = data;
    LayerBuiltin_SetBool(result, true);
}

// The cell under a point of a tilemap on a layer; false with nothing reported when the point is outside. Raises
// the corrupted and tileset errors with the built-in's name.
enum class PixelStatus
{
    NotFound,
    Failed,
    Outside,
    Inside
};

PixelStatus CellAtPixel(const RValue* args, int xArg, const char* name, bool newline, CLayerTilemapElement** out,
                        int32_t* col, int32_t* row, LayerTilesetInfo* info)
{
    CLayerTilemapElement* t = Tilemap(args);
    float px = Arg_GetFloat(args, xArg), py = Arg_GetFloat(args, xArg + 1);
    if (t == nullptr || t->m_layer == nullptr) return PixelStatus::NotFound;
    if (t->m_cells == nullptr) {
        VM_ThrowError("%s() - tilemap element corrupted%s", name, newline ? "\n" : "");
        return PixelStatus::Failed;
    }
    if (!Tileset(t->m_tilesetIndex, info) || info->tileWidth <= 0 || info->tileHeight <= 0) {
        VM_ThrowError("%s() - could not find tileset for this map%s", name, newline ? "\n" : "");
        return PixelStatus::Failed;
    }
    float dx = px - (t->m_x + t->m_layer->m_x);
    float dy = py - (t->m_y + t->m_layer->m_y);
    if (!(dx >= 0.0f) || !(dy >= 0.0f) || dx >= static_cast<float>(info->tileWidth) * t->m_width ||
        dy >= static_cast<float>(info->tileHeight) * t->m_height)
        return PixelStatus::Outside;
    *col = static_cast<int32_t>(std::floor((1.0f / info->tileWidth) * dx));
    *row = static_cast<int32_t>(std::floor((1.0f / info->tileHeight) * dy));
    *out = t;
    return PixelStatus::Inside;
}

int64_t ClampedCell(const CLayerTilemapElement* t, int32_t col, int32_t row)
{
    col = col < 0 ? 0 : (col >= t->m_width ? t->m_width - 1 : col);
    row = row < 0 ? 0 : (row >= t->m_height ? t->m_height - 1 : row);
    return col + static_cast<int64_t>(row) * t->m_width;
}

void F_TilemapGetAtPixel(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 3, "tilemap_get_at_pixel")) return;
    CLayerTilemapElement* t;
    int32_t col, row;
    LayerTilesetInfo info;
    PixelStatus s = CellAtPixel(args, 1, "tilemap_get_at_pixel", false, &t, &col, &row, &info);
    if (s == PixelStatus::NotFound) return NotFound("tilemap_get_at_pixel");
    if (s != PixelStatus::Inside) return;
    LayerBuiltin_SetReal(result, t->m_cells[ClampedCell(t, col, row)]);
}

void F_TilemapSetAtPixel(BUILTIN_ARGS)
{
    LayerBuiltin_SetBool(result, false);
    if (!Count(argc, 4, "tilemap_set_at_pixel")) return;
    uint32_t data = Word(args, 1);
    CLayerTilemapElement* t;
    int32_t col, row;
    LayerTilesetInfo info;
    PixelStatus s = CellAtPixel(args, 2, "tilemap_set_at_pixel", true, &t, &col, &row, &info);
    if (s == PixelStatus::NotFound) return NotFound("tilemap_set_at_pixel");
    if (s != PixelStatus::Inside) return;
    if (!IndexFits(t, data, info)) {
        DebugConsole->Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    t->m_cells[ClampedCell(t, col, row)] = data;
    LayerBuiltin_SetBool(result, true);
}

#define CELL_AT_PIXEL(fn, name, value)                                                                                 \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 3, name)) return;                                                                             \
        CLayerTilemapElement* t;                                                                                       \
        int32_t col, row;                                                                                              \
        LayerTilesetInfo info;                                                                                         \
        PixelStatus s = CellAtPixel(args, 1, name, false, &t, &col, &row, &info);                                      \
        if (s == PixelStatus::NotFound) return NotFound(name);                                                         \
        if (s != PixelStatus::Inside) return;                                                                          \
        LayerBuiltin_SetReal(result, value);                                                                           \
    }

CELL_AT_PIXEL(F_TilemapGetCellXAtPixel, "tilemap_get_cell_x_at_pixel", col)
CELL_AT_PIXEL(F_TilemapGetCellYAtPixel, "tilemap_get_cell_y_at_pixel", row)

void F_TilemapClear(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "tilemap_clear")) return;
    CLayerTilemapElement* t = Tilemap(args);
    uint32_t data = Word(args, 1);
    if (t == nullptr || t->m_layer == nullptr) return;
    if (t->m_cells == nullptr) {
        VM_ThrowError("tilemap_clear() - tilemap element corrupted");
        return;
    }
    int64_t n = static_cast<int64_t>(t->m_width) * t->m_height;
    // Cells in the loaded game data are made the map's own before they change.
    if (!t->m_ownsCells && n > 0) Layer_SetTilemapSize(t, t->m_width, t->m_height);
    for (int64_t i = 0; i < n; ++i)
        t->m_cells[i] = data;
}

void F_TilemapGetFrame(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "tilemap_get_frame")) return;
    CLayerTilemapElement* t = Tilemap(args);
    if (t == nullptr) return NotFound("tilemap_get_frame");
    LayerBuiltin_SetReal(result, t->m_animationFrame);
}

void F_TilemapGetMask(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "tilemap_get_mask")) return;
    CLayerTilemapElement* t = Tilemap(args);
    if (t == nullptr) return NotFound("tilemap_get_mask");
    LayerBuiltin_SetReal(result, t->m_mask);
}

void F_TilemapSetMask(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "tilemap_set_mask")) return;
    CLayerTilemapElement* t = Tilemap(args);
    uint32_t mask = Arg_GetUInt32(args, 1);
    if (t == nullptr) return NotFound("tilemap_set_mask");
    t->m_mask = mask;
}

void F_TilemapGetGlobalMask(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, Layer_GlobalTileMask);
}

void F_TilemapSetGlobalMask(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "tilemap_set_global_mask")) return;
    Layer_GlobalTileMask = Arg_GetUInt32(args, 0);
}

#define TILEMAP_GETTER(fn, name, expr)                                                                                 \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 1, name)) return;                                                                             \
        CLayerTilemapElement* t = Tilemap(args);                                                                       \
        if (t == nullptr) return;                                                                                      \
        LayerBuiltin_SetReal(result, expr);                                                                            \
    }

TILEMAP_GETTER(F_TilemapGetWidth, "tilemap_get_width", t->m_width)
TILEMAP_GETTER(F_TilemapGetHeight, "tilemap_get_height", t->m_height)
TILEMAP_GETTER(F_TilemapGetX, "tilemap_get_x", t->m_x)
TILEMAP_GETTER(F_TilemapGetY, "tilemap_get_y", t->m_y)
TILEMAP_GETTER(F_TilemapGetTileset, "tilemap_get_tileset", t->m_tilesetIndex)

#define TILE_SIZE_GETTER(fn, name, field)                                                                              \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 1, name)) return;                                                                             \
        CLayerTilemapElement* t = Tilemap(args);                                                                       \
        if (t == nullptr) return;                                                                                      \
        LayerTilesetInfo info;                                                                                         \
        if (!Tileset(t->m_tilesetIndex, &info)) {                                                                      \
            VM_ThrowError("%s() - could not find tileset for this map", name);                                         \
            return;                                                                                                    \
        }                                                                                                              \
        LayerBuiltin_SetReal(result, info.field);                                                                      \
    }

TILE_SIZE_GETTER(F_TilemapGetTileWidth, "tilemap_get_tile_width", tileWidth)
TILE_SIZE_GETTER(F_TilemapGetTileHeight, "tilemap_get_tile_height", tileHeight)

void F_TilemapSetWidth(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "tilemap_set_width")) return;
    CLayerTilemapElement* t = Tilemap(args);
    int32_t w = Arg_GetInt32(args, 1);
    if (t != nullptr && !Layer_SetTilemapSize(t, w, t->m_height))
        DebugConsole->Output("tilemap_set_width() - tilemap size too large\n");
}

void F_TilemapSetHeight(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "tilemap_set_height")) return;
    CLayerTilemapElement* t = Tilemap(args);
    int32_t h = Arg_GetInt32(args, 1);
    if (t != nullptr && !Layer_SetTilemapSize(t, t->m_width, h))
        DebugConsole->Output("tilemap_set_height() - tilemap size too large\n");
}

// Setters of a tilemap field: the value is read first (its errors come before the tilemap check), then
// stored when the tilemap exists.
#define TILEMAP_SETTER(fn, name, TYPE, READ, FIELD)                                                                    \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 2, name)) return;                                                                             \
        CLayerTilemapElement* t = Tilemap(args);                                                                       \
        TYPE v = READ(args, 1);                                                                                        \
        if (t != nullptr) t->FIELD = v;                                                                                \
    }

TILEMAP_SETTER(F_TilemapTileset, "tilemap_tileset", int32_t, Arg_GetInt32, m_tilesetIndex)
TILEMAP_SETTER(F_TilemapX, "tilemap_x", float, Arg_GetFloat, m_x)
TILEMAP_SETTER(F_TilemapY, "tilemap_y", float, Arg_GetFloat, m_y)

// Positions handed to drawing stay in a range whose whole-pixel conversions cannot overflow.
float DrawCoordinate(float v)
{
    constexpr float limit = 268435456.0f; // 2^28
    if (!(v > -limit)) return -limit;
    return v < limit ? v : limit;
}

void F_DrawTile(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 5, "draw_tile")) return;
    int32_t tileset = Arg_GetInt32(args, 0);
    uint32_t data = Word(args, 1);
    int32_t frame = Arg_GetInt32(args, 2);
    float x = Arg_GetFloat(args, 3), y = Arg_GetFloat(args, 4);
    LayerTilesetInfo info;
    if (!Tileset(tileset, &info)) {
        DebugConsole->Output("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    if (static_cast<int64_t>(data & TILE_INDEX_MASK) >= info.tileCount) {
        DebugConsole->Output("draw_tile() - tile index outside tile set count\n");
        return;
    }
    Tile_Draw(tileset, data, frame, DrawCoordinate(x), DrawCoordinate(y), GR_GetDrawDepth());
}

void F_DrawTilemap(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 3, "draw_tilemap")) return;
    CLayerTilemapElement* t = Tilemap(args);
    float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    if (t == nullptr) return NotFound("draw_tilemap");
    if (t->m_cells == nullptr) {
        VM_ThrowError("draw_tilemap() - tilemap element corrupted");
        return;
    }
    // The whole map is drawn; the view clips what lies outside it.
    const int32_t cull[4] = {-(1 << 29), -(1 << 29), 1 << 29, 1 << 29};
    Layer_DrawTilemap(cull, nullptr, t, DrawCoordinate(x), DrawCoordinate(y), GR_GetDrawDepth());
}

void F_SequenceInstanceExists(BUILTIN_ARGS)
{
    LayerBuiltin_SetBool(result, false);
    if (!Count(argc, 1, "sequence_instance_exists")) return;
    int32_t sequence = Arg_GetInt32(args, 0);
    CRoomLayers* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    for (int32_t id : room->m_sequenceElementIds.ids) {
        CLayerElement* e = Layer_FindElementById(room, id);
        if (e != nullptr && e->m_type == LAYER_ELEMENT_SEQUENCE &&
            static_cast<CLayerSequenceElement*>(e)->m_sequenceIndex == sequence) {
            LayerBuiltin_SetBool(result, true);
            return;
        }
    }
}

// ---- tile and tilemap elements ----------------------------------------------------------------------------------

void F_LayerTilemapCreate(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 6, "layer_tilemap_create")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (layer == nullptr) {
        VM_ThrowError("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    int32_t tileset = Arg_GetInt32(args, 3);
    float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    int32_t w = Arg_GetInt32(args, 4), h = Arg_GetInt32(args, 5);
    uint64_t cells = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (w <= 0 || h <= 0 || cells > LAYER_TILEMAP_MAX_CELLS) {
        DebugConsole->Output("layer_tilemap_create() - invalid tilemap size %d x %d\n", w, h);
        return;
    }
    auto* t = static_cast<CLayerTilemapElement*>(Layer_NewElement(LAYER_ELEMENT_TILEMAP));
    t->m_tilesetIndex = tileset;
    t->m_x = x;
    t->m_y = y;
    t->m_width = w;
    t->m_height = h;
    t->m_cells = static_cast<uint32_t*>(MM_ALLOC(4 * cells, true));
    t->m_ownsCells = true;
    LayerBuiltin_SetReal(result, Layer_AddElement(room, layer, t, Layer_TargetIsCurrentRoom(room)));
}

void F_LayerTileCreate(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 8, "layer_tile_create")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    auto* t = static_cast<CLayerTileElement*>(Layer_NewElement(LAYER_ELEMENT_TILE));
    t->m_backgroundIndex = Arg_GetInt32(args, 3);
    t->m_x = Arg_GetFloat(args, 1);
    t->m_y = Arg_GetFloat(args, 2);
    t->m_sourceLeft = Arg_GetInt32(args, 4);
    t->m_sourceTop = Arg_GetInt32(args, 5);
    t->m_width = Arg_GetInt32(args, 6);
    t->m_height = Arg_GetInt32(args, 7);
    t->m_visible = 1;
    LayerBuiltin_SetReal(result, Layer_AddElement(room, layer, t, Layer_TargetIsCurrentRoom(room)));
}

void F_LayerTileDestroy(BUILTIN_ARGS)
{
    LayerBuiltin_DestroyElement(result, argc, args, "layer_tile_destroy");
}

void F_LayerTilemapDestroy(BUILTIN_ARGS)
{
    LayerBuiltin_DestroyElement(result, argc, args, "layer_tilemap_destroy");
}

// The first element of the layer with that id, or null.
CLayerElement* ElementOnLayer(CRoomLayer* layer, int32_t id)
{
    if (layer == nullptr) return nullptr;
    for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next)
        if (e->m_id == id) return e;
    return nullptr;
}

void F_LayerTileExists(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, 0.0);
    if (argc != 1 && argc != 2) {
        VM_ThrowError("layer_tile_exists() - takes one or two parameters");
        return;
    }
    CRoomLayers* room = Layer_GetTargetRoom();
    if (argc == 1) {
        int32_t id = Arg_GetInt32(args, 0);
        LayerBuiltin_SetReal(result, Layer_FindElementById(room, id) != nullptr ? 1.0 : 0.0);
        return;
    }
    CRoomLayer* layer = LayerBuiltin_Layer(room, args, 0);
    CLayerElement* e = ElementOnLayer(layer, Arg_GetInt32(args, 1));
    LayerBuiltin_SetReal(result, e != nullptr && e->m_type == LAYER_ELEMENT_TILE ? 1.0 : 0.0);
}

void F_LayerTilemapExists(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, 0.0);
    if (!Count(argc, 2, "layer_tilemap_exists")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = LayerBuiltin_Layer(room, args, 0);
    int32_t id = Arg_GetInt32(args, 1);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    CLayerElement* e = ElementOnLayer(layer, id);
    LayerBuiltin_SetReal(result, e != nullptr && e->m_type == LAYER_ELEMENT_TILEMAP ? 1.0 : 0.0);
}

void F_LayerTilemapGetId(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "layer_tilemap_get_id")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    if (layer->m_name == nullptr) return;
    for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next) {
        if (e->m_name == nullptr) continue;
        const char* a = e->m_name;
        const char* b = layer->m_name;
        bool same = true;
        for (;; ++a, ++b) {
            char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
            char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
            if (ca != cb) {
                same = false;
                break;
            }
            if (ca == 0) break;
        }
        if (!same) continue;
        if (e->m_type == LAYER_ELEMENT_TILEMAP) LayerBuiltin_SetReal(result, e->m_id);
        return;
    }
}

CLayerTileElement* TileElement(const RValue* args)
{
    return static_cast<CLayerTileElement*>(LayerBuiltin_Element(Layer_GetTargetRoom(), args, 0, LAYER_ELEMENT_TILE));
}

#define TILE_SETTER(fn, name, stmt)                                                                                    \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (argc != 2) {                                                                                               \
            VM_ThrowError("\"%s\"%s", name, WRONG);                                                                    \
            return;                                                                                                    \
        }                                                                                                              \
        CLayerTileElement* t = TileElement(args);                                                                      \
        if (t == nullptr) return;                                                                                      \
        stmt;                                                                                                          \
    }

TILE_SETTER(F_LayerTileChange, "layer_tile_change", t->m_backgroundIndex = Arg_GetInt32(args, 1))
TILE_SETTER(F_LayerTileX, "layer_tile_x", t->m_x = Arg_GetFloat(args, 1))
TILE_SETTER(F_LayerTileY, "layer_tile_y", t->m_y = Arg_GetFloat(args, 1))
TILE_SETTER(F_LayerTileXScale, "layer_tile_xscale", t->m_xscale = Arg_GetFloat(args, 1))
TILE_SETTER(F_LayerTileYScale, "layer_tile_yscale", t->m_yscale = Arg_GetFloat(args, 1))
TILE_SETTER(F_LayerTileAlpha, "layer_tile_alpha", t->m_alpha = Arg_GetFloat(args, 1))
TILE_SETTER(F_LayerTileBlend, "layer_tile_blend", {
    float f = Arg_GetFloat(args, 1);
    // Truncated toward zero; values outside the 64-bit range keep no meaningful bits and store 0.
    t->m_blend = std::isfinite(f) && std::fabs(f) < 9.2e18f ? static_cast<uint32_t>(static_cast<int64_t>(f)) : 0u;
})
TILE_SETTER(F_LayerTileVisible, "layer_tile_visible", t->m_visible = Arg_GetFloat(args, 1) == 0.0f ? 0 : 1)

void F_LayerTileRegion(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 5, "layer_tile_region")) return;
    CLayerTileElement* t = TileElement(args);
    if (t == nullptr) return;
    t->m_sourceLeft = Arg_GetInt32(args, 1);
    t->m_sourceTop = Arg_GetInt32(args, 2);
    t->m_width = Arg_GetInt32(args, 3);
    t->m_height = Arg_GetInt32(args, 4);
}

#define TILE_GETTER(fn, name, dflt, expr)                                                                              \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, dflt);                                                                            \
        if (argc != 1) {                                                                                               \
            VM_ThrowError("\"%s\"%s", name, WRONG);                                                                    \
            return;                                                                                                    \
        }                                                                                                              \
        CLayerTileElement* t = TileElement(args);                                                                      \
        if (t == nullptr) return;                                                                                      \
        LayerBuiltin_SetReal(result, expr);                                                                            \
    }

TILE_GETTER(F_LayerTileGetSprite, "layer_tile_get_sprite", -1.0, t->m_backgroundIndex)
TILE_GETTER(F_LayerTileGetX, "layer_tile_get_x", 0.0, t->m_x)
TILE_GETTER(F_LayerTileGetY, "layer_tile_get_y", 0.0, t->m_y)
TILE_GETTER(F_LayerTileGetXScale, "layer_tile_get_xscale", 1.0, t->m_xscale)
TILE_GETTER(F_LayerTileGetYScale, "layer_tile_get_yscale", 1.0, t->m_yscale)
TILE_GETTER(F_LayerTileGetBlend, "layer_tile_get_blend", 0.0, t->m_blend)
TILE_GETTER(F_LayerTileGetAlpha, "layer_tile_get_alpha", 0.0, t->m_alpha)
TILE_GETTER(F_LayerTileGetVisible, "layer_tile_get_visible", 0.0, t->m_visible ? 1 : 0)

void F_LayerTileGetRegion(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "layer_tile_get_region")) return;
    CLayerTileElement* t = TileElement(args);
    if (t == nullptr) return;
    int32_t region[4] = {t->m_sourceLeft, t->m_sourceTop, t->m_width, t->m_height};
    LayerBuiltin_SetArray(result, region, 4);
}

} // namespace

const BuiltinTableEntry kTilemapBuiltins[] = {
    {"tilemap_tileset", F_TilemapTileset, 2},
    {"tilemap_x", F_TilemapX, 2},
    {"tilemap_y", F_TilemapY, 2},
    {"tilemap_set", F_TilemapSet, 4},
    {"tilemap_set_at_pixel", F_TilemapSetAtPixel, 4},
};

const BuiltinTableEntry kTilemapAfterTilesetBuiltins[] = {
    {"tilemap_get_tileset", F_TilemapGetTileset, 1},
    {"tilemap_get_tile_width", F_TilemapGetTileWidth, 1},
    {"tilemap_get_tile_height", F_TilemapGetTileHeight, 1},
    {"tilemap_get_width", F_TilemapGetWidth, 1},
    {"tilemap_get_height", F_TilemapGetHeight, 1},
    {"tilemap_set_width", F_TilemapSetWidth, 2},
    {"tilemap_set_height", F_TilemapSetHeight, 2},
    {"tilemap_get_x", F_TilemapGetX, 1},
    {"tilemap_get_y", F_TilemapGetY, 1},
    {"tilemap_get", F_TilemapGet, 3},
    {"tilemap_get_at_pixel", F_TilemapGetAtPixel, 3},
    {"tilemap_get_cell_x_at_pixel", F_TilemapGetCellXAtPixel, 3},
    {"tilemap_get_cell_y_at_pixel", F_TilemapGetCellYAtPixel, 3},
    {"tilemap_clear", F_TilemapClear, 2},
    {"draw_tilemap", F_DrawTilemap, 3},
    {"draw_tile", F_DrawTile, 5},
    {"tilemap_set_global_mask", F_TilemapSetGlobalMask, 1},
    {"tilemap_get_global_mask", F_TilemapGetGlobalMask, 0},
    {"tilemap_set_mask", F_TilemapSetMask, 2},
    {"tilemap_get_mask", F_TilemapGetMask, 1},
    {"tilemap_get_frame", F_TilemapGetFrame, 1},
    {"tile_set_empty", F_TileSetEmpty, 1},
    {"tile_set_index", F_TileSetIndex, 2},
    {"tile_set_flip", F_TileSetFlip, 2},
    {"tile_set_mirror", F_TileSetMirror, 2},
    {"tile_set_rotate", F_TileSetRotate, 2},
    {"tile_get_empty", F_TileGetEmpty, 1},
    {"tile_get_index", F_TileGetIndex, 1},
    {"tile_get_flip", F_TileGetFlip, 1},
    {"tile_get_mirror", F_TileGetMirror, 1},
    {"tile_get_rotate", F_TileGetRotate, 1},
};

void InitTilemapFunctions()
{
    Code_Function_AddTable(kTilemapBuiltins);
}

void InitTilemapFunctionsAfterTilesets()
{
    Code_Function_AddTable(kTilemapAfterTilesetBuiltins);
}

const BuiltinTableEntry kTileElementBuiltins[] = {
    // One or two arguments: the table takes any number and the routine checks its own.
    {"layer_tile_exists", F_LayerTileExists, -1},
    {"layer_tile_create", F_LayerTileCreate, 8},
    {"layer_tile_destroy", F_LayerTileDestroy, 1},
    {"layer_tile_change", F_LayerTileChange, 2},
    {"layer_tile_xscale", F_LayerTileXScale, 2},
    {"layer_tile_yscale", F_LayerTileYScale, 2},
    {"layer_tile_blend", F_LayerTileBlend, 2},
    {"layer_tile_alpha", F_LayerTileAlpha, 2},
    {"layer_tile_x", F_LayerTileX, 2},
    {"layer_tile_y", F_LayerTileY, 2},
    {"layer_tile_region", F_LayerTileRegion, 5},
    {"layer_tile_visible", F_LayerTileVisible, 2},
    {"layer_tile_get_sprite", F_LayerTileGetSprite, 1},
    {"layer_tile_get_xscale", F_LayerTileGetXScale, 1},
    {"layer_tile_get_yscale", F_LayerTileGetYScale, 1},
    {"layer_tile_get_blend", F_LayerTileGetBlend, 1},
    {"layer_tile_get_alpha", F_LayerTileGetAlpha, 1},
    {"layer_tile_get_x", F_LayerTileGetX, 1},
    {"layer_tile_get_y", F_LayerTileGetY, 1},
    {"layer_tile_get_region", F_LayerTileGetRegion, 1},
    {"layer_tile_get_visible", F_LayerTileGetVisible, 1},
};

void InitTileElementFunctions()
{
    Code_Function_AddTable(kTileElementBuiltins);
}

const BuiltinTableEntry kTilemapElementBuiltins[] = {
    {"layer_tilemap_get_id", F_LayerTilemapGetId, 1},
    {"layer_tilemap_exists", F_LayerTilemapExists, 2},
    {"layer_tilemap_create", F_LayerTilemapCreate, 6},
    {"layer_tilemap_destroy", F_LayerTilemapDestroy, 1},
};

void InitTilemapElementFunctions()
{
    Code_Function_AddTable(kTilemapElementBuiltins);
}

const BuiltinTableEntry kSequenceQueryBuiltins[] = {
    {"sequence_instance_exists", F_SequenceInstanceExists, 1},
};

void InitSequenceQueryFunction()
{
    Code_Function_AddTable(kSequenceQueryBuiltins);
}
