// Built-ins of tile data words, tilemap cells and properties, and the tile and tilemap elements.

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "render/View2D.h"
#include "room/LayerBuiltinSupport.h"
#include "room/LayerDrawing.h"
#include "room/LayerElements.h"
#include "room/LayerServices.h"
#include "room/Tilemaps.h"
#include "script/BuiltinFunctions.h"

namespace {

// Tail of the count message for the routines that word their own error instead of calling Count.
// It starts with the brackets, so a quoted name in front gives "layer_tile_x"() - wrong number of
// arguments.
constexpr const char* WRONG = "() - wrong number of arguments";

// False means the caller must return at once. The callers store their default result before this
// check, so a wrong count still leaves the script a defined value.
bool Count(int32_t argc, int32_t n, const char* name)
{
    return LayerBuiltin_CountNamed(argc, n, name);
}

// Reads a 32-bit tile word through the signed fetch and keeps the bit pattern: the cast works
// modulo 2^32, so -1 becomes 0xFFFFFFFF. Words handed back through LayerBuiltin_SetInt32 as
// negative numbers therefore come in again with the same bits.
uint32_t Word(const RValue* args, int i)
{
    return static_cast<uint32_t>(Arg_GetInt32(args, i));
}

// The tilemap of the element id in argument 0 in the target room; null when missing or not a tilemap.
CLayerTilemapElement* Tilemap(const RValue* args)
{
    // The downcast rests on the element kind passed to the lookup. Change that kind and the cast
    // type together, or the pointer would be used as the wrong element class. A null passes
    // through the cast as null, so callers test the result before use.
    return static_cast<CLayerTilemapElement*>(
        LayerBuiltin_Element(Layer_GetTargetRoom(), args, 0, LAYER_ELEMENT_TILEMAP));
}

// Prints to the console and raises no error, so the script carries on with the default result. It
// returns void, which lets the void built-ins report and leave in one statement, return
// NotFound(name).
void NotFound(const char* name)
{
    DebugConsole->Output("%s() - couldn't find specified tilemap\n", name);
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

// The third macro argument is an expression over data, the local that holds the word from argument
// 0. With the word 0x50000003, bits 28 and 30 are set, so mirror gives 1, flip gives 0 and rotate
// gives 1. Empty means an index field of zero, whatever the other bits hold.
TILE_GET(F_TileGetEmpty, "tilemap_tile_get_empty", (data & TILE_INDEX_MASK) == 0 ? 1 : 0)
TILE_GET(F_TileGetIndex, "tilemap_tile_get_index", data& TILE_INDEX_MASK)
TILE_GET(F_TileGetMirror, "tilemap_tile_get_mirror", (data >> 28) & 1)
TILE_GET(F_TileGetFlip, "tilemap_tile_get_flip", (data >> 29) & 1)
TILE_GET(F_TileGetRotate, "tilemap_tile_get_rotate", (data >> 30) & 1)

void F_TileSetEmpty(BUILTIN_ARGS)
{
    // The -1 stays only when the count is wrong; otherwise it is replaced by the new word.
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "tile_set_empty")) return;
    // Only the index field is cleared and the bits outside it come through unchanged.
    // F_TileGetEmpty gives 1 for the word returned here. The script's own copy is not altered: it
    // has to store the returned word.
    LayerBuiltin_SetInt32(result, static_cast<int32_t>(Word(args, 0) & ~TILE_INDEX_MASK));
}

// The index is not masked: bits above the index field reach the word. Every reader of a cell masks the index
// before it looks a tile up, so such a word is never used to index past a tileset.
void F_TileSetIndex(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    // Works on a plain number and touches no tilemap, so the new word has to go through one of the
    // cell setters before it shows on a map.
    if (!Count(argc, 2, "tile_set_index")) return;
    uint32_t data = Word(args, 0);
    uint32_t index = Word(args, 1);
    // The old index is cleared before the new one is merged in. Without that the two would mix:
    // index 1 or-ed with index 2 would give 3.
    LayerBuiltin_SetInt32(result, static_cast<int32_t>((data & ~TILE_INDEX_MASK) | index));
}

// Makes a setter for one orientation bit of a tile word. The flag counts as true only above 0.5,
// so 1 sets the bit, while 0, 0.5, a negative number or NaN clears it. The bit argument is
// bracketed in the body so that an expression passed for it is inverted as a whole.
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

// Each setter returns the changed word and leaves all bits other than its own as they were, so the
// calls can be chained in any order: mirror, then flip, gives the same word as flip, then mirror.
TILE_SET_BIT(F_TileSetMirror, "tile_set_mirror", TILE_MIRROR)
TILE_SET_BIT(F_TileSetFlip, "tile_set_flip", TILE_FLIP)
TILE_SET_BIT(F_TileSetRotate, "tile_set_rotate", TILE_ROTATE)

// ---- tilemap cells ----------------------------------------------------------------------------------------------

void F_TilemapGet(BUILTIN_ARGS)
{
    // The -1 is what the script sees for a missing tilemap and for any lookup that does not end in
    // Done.
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 3, "tilemap_get")) return;
    CLayerTilemapElement* t = Tilemap(args);
    if (t == nullptr) return NotFound("tilemap_get");
    // The cell coordinates are read after the tilemap check, so with a missing tilemap they are
    // not looked at. The pixel built-ins read theirs before that check.
    int32_t x = Arg_GetInt32(args, 1), y = Arg_GetInt32(args, 2);
    uint32_t data = 0;
    TilemapStatus s = Tilemap_GetCell(t, x, y, &data);
    // A tilemap without cells is raised as an error here, while F_TilemapSet only prints a console
    // line for the same status.
    if (s == TilemapStatus::NoCells) {
        VM_ThrowError("tilemap_get() - tilemap element corrupted");
        return;
    }
    // A status other than Done or NoCells leaves the -1 with no message. The word is passed on
    // unsigned, so one with its top bit set arrives as a large positive number and not a negative
    // one.
    if (s == TilemapStatus::Done) LayerBuiltin_SetReal(result, data);
}

void F_TilemapSet(BUILTIN_ARGS)
{
    // False is the answer on every path except a completed write.
    LayerBuiltin_SetBool(result, false);
    // The count is checked by hand because this message has its own wording and line end. The
    // table entry carries BUILTIN_OWN_COUNT_TEXT to match.
    if (argc != 4) {
        VM_ThrowError("tilemap_set() - wrong number of arguments\n");
        return;
    }
    CLayerTilemapElement* t = Tilemap(args);
    if (t == nullptr) return NotFound("tilemap_set");
    // The tile word comes before the cell position in the argument list: argument 1 is the word, 2
    // and 3 are the column and row.
    uint32_t data = Word(args, 1);
    int32_t x = Arg_GetInt32(args, 2), y = Arg_GetInt32(args, 3);
    // The status decides both the message and the result. The two refusals named here are printed
    // and the script goes on.
    switch (Tilemap_SetCell(t, x, y, data)) {
    case TilemapStatus::NoCells:
        DebugConsole->Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    case TilemapStatus::IndexOutsideTileset:
        DebugConsole->Output("tilemap_set() - tile index outside tile set size\n");
        return;
    case TilemapStatus::Done:
        LayerBuiltin_SetBool(result, true);
        return;
    // Statuses without a case of their own end here: the result stays false and nothing is
    // printed.
    default:
        return;
    }
}

// Reports a pixel lookup that found no cell: the tilemap missing or on no layer, its cells or tileset missing
// (raised with the built-in's name, and a line end where that built-in's message has one), or the point outside
// the map (nothing reported). False when a cell was found.
bool PixelLookupFailed(TilemapStatus s, const char* name, bool newline)
{
    switch (s) {
    case TilemapStatus::Done:
    // An index outside the tileset does not count as a failed lookup, because a cell was found at
    // the point. F_TilemapSetAtPixel must test for this status itself after calling here.
    case TilemapStatus::IndexOutsideTileset:
        return false;
    case TilemapStatus::NoLayer:
        NotFound(name);
        return true;
    case TilemapStatus::NoCells:
        // The line end is a parameter so that one routine can serve messages that differ only
        // there: the getters pass false and F_TilemapSetAtPixel passes true.
        VM_ThrowError("%s() - tilemap element corrupted%s", name, newline ? "\n" : "");
        return true;
    case TilemapStatus::NoTileset:
        VM_ThrowError("%s() - could not find tileset for this map%s", name, newline ? "\n" : "");
        return true;
    // A point off the map is an ordinary outcome, so it is silent, yet it still returns true so
    // that the caller keeps its default result.
    case TilemapStatus::Outside:
        return true;
    }
    // Reached only by a status with no case above. It counts as a failure, so a value added to
    // TilemapStatus later is not taken for a found cell until it gets a case.
    return true;
}

void F_TilemapGetAtPixel(BUILTIN_ARGS)
{
    // Stays -1 for a missing tilemap and for any lookup that PixelLookupFailed rejects, including
    // a point outside the map.
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 3, "tilemap_get_at_pixel")) return;
    CLayerTilemapElement* t = Tilemap(args);
    // Both coordinates are fetched before the null test, so a wrong coordinate argument is dealt
    // with ahead of the missing tilemap message. Moving the test up would change which of the two
    // the script sees first.
    float px = Arg_GetFloat(args, 1), py = Arg_GetFloat(args, 2);
    if (t == nullptr) return NotFound("tilemap_get_at_pixel");
    uint32_t data = 0;
    // The lookup runs first and fills data; its status goes straight into the check. The word is
    // used only when the check returns false, so the zero that data starts with is not handed out
    // after a failure.
    if (PixelLookupFailed(Tilemap_GetAtPixel(t, px, py, &data), "tilemap_get_at_pixel", false)) return;
    LayerBuiltin_SetReal(result, data);
}

void F_TilemapSetAtPixel(BUILTIN_ARGS)
{
    LayerBuiltin_SetBool(result, false);
    if (!Count(argc, 4, "tilemap_set_at_pixel")) return;
    // The word is fetched before the tilemap is looked up, and the point after it. This order
    // settles which problem is met first when several arguments are wrong.
    uint32_t data = Word(args, 1);
    CLayerTilemapElement* t = Tilemap(args);
    float px = Arg_GetFloat(args, 2), py = Arg_GetFloat(args, 3);
    if (t == nullptr) return NotFound("tilemap_set_at_pixel");
    TilemapStatus s = Tilemap_SetAtPixel(t, px, py, data);
    // This check must come before the index test below: it handles the statuses where no cell was
    // found, and leaves just Done and IndexOutsideTileset to tell apart.
    if (PixelLookupFailed(s, "tilemap_set_at_pixel", true)) return;
    if (s == TilemapStatus::IndexOutsideTileset) {
        DebugConsole->Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    // Reached only with Done, so true means the word was accepted for the cell.
    LayerBuiltin_SetBool(result, true);
}

// Makes a getter for one coordinate of the cell under a pixel. A single lookup fills both col and
// row, and the value argument names which of these two locals becomes the result, so it must be
// spelled exactly as one of them.
#define CELL_AT_PIXEL(fn, name, value)                                                                                 \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 3, name)) return;                                                                             \
        CLayerTilemapElement* t = Tilemap(args);                                                                       \
        float px = Arg_GetFloat(args, 1), py = Arg_GetFloat(args, 2);                                                  \
        if (t == nullptr) return NotFound(name);                                                                       \
        int32_t col = 0, row = 0;                                                                                      \
        if (PixelLookupFailed(Tilemap_CellAtPixel(t, px, py, &col, &row), name, false)) return;                        \
        LayerBuiltin_SetReal(result, value);                                                                           \
    }

// Both share one lookup and its failure rules, so for the same point they either both give a
// coordinate or both give -1.
CELL_AT_PIXEL(F_TilemapGetCellXAtPixel, "tilemap_get_cell_x_at_pixel", col)
CELL_AT_PIXEL(F_TilemapGetCellYAtPixel, "tilemap_get_cell_y_at_pixel", row)

void F_TilemapClear(BUILTIN_ARGS)
{
    // The result is -1 on success as well as on failure, so a script cannot read the outcome from
    // it.
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "tilemap_clear")) return;
    CLayerTilemapElement* t = Tilemap(args);
    // Fetched before the null test, so a wrong word argument is met even when the tilemap does not
    // exist.
    uint32_t data = Word(args, 1);
    // A missing tilemap is passed over silently here, unlike in the cell getters and setters,
    // which print a line.
    if (t == nullptr) return;
    if (Tilemap_Clear(t, data) == TilemapStatus::NoCells) VM_ThrowError("tilemap_clear() - tilemap element corrupted");
}

void F_TilemapGetFrame(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "tilemap_get_frame")) return;
    CLayerTilemapElement* t = Tilemap(args);
    if (t == nullptr) return NotFound("tilemap_get_frame");
    // The frame is read through the same field access as the size and position getters. It is
    // written out by hand because a missing tilemap is reported here, while TILEMAP_GETTER stays
    // silent.
    LayerBuiltin_SetReal(result, Tilemap_Get(t, TilemapField::Frame));
}

void F_TilemapGetMask(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "tilemap_get_mask")) return;
    CLayerTilemapElement* t = Tilemap(args);
    if (t == nullptr) return NotFound("tilemap_get_mask");
    // Gives this tilemap's own mask. The mask shared by all tilemaps is a separate value, read by
    // F_TilemapGetGlobalMask.
    LayerBuiltin_SetReal(result, Tilemap_Get(t, TilemapField::Mask));
}

void F_TilemapSetMask(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "tilemap_set_mask")) return;
    CLayerTilemapElement* t = Tilemap(args);
    // Read as unsigned so that masks using the top bit keep their value. The read comes before the
    // null test, as in the setters made by TILEMAP_SETTER.
    uint32_t mask = Arg_GetUInt32(args, 1);
    if (t == nullptr) return NotFound("tilemap_set_mask");
    Tilemap_SetMask(t, mask);
}

void F_TilemapGetGlobalMask(BUILTIN_ARGS)
{
    // The one built-in here that looks at neither argc nor args; its table entry lists zero
    // arguments. The value is read straight from the global.
    LayerBuiltin_SetReal(result, Layer_GlobalTileMask);
}

void F_TilemapSetGlobalMask(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "tilemap_set_global_mask")) return;
    // Writes a global and needs no tilemap or room, so the value stays in place until something
    // writes it again.
    Layer_GlobalTileMask = Arg_GetUInt32(args, 0);
}

// Makes a getter that passes one TilemapField to Tilemap_Get. The field argument is pasted after
// TilemapField::, so it must be the name of an enumerator. A missing tilemap leaves -1 without a
// message.
#define TILEMAP_GETTER(fn, name, field)                                                                                \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 1, name)) return;                                                                             \
        CLayerTilemapElement* t = Tilemap(args);                                                                       \
        if (t == nullptr) return;                                                                                      \
        LayerBuiltin_SetReal(result, Tilemap_Get(t, TilemapField::field));                                             \
    }

// Only the script name and the field differ between these. Another plain field needs one line here
// and a row in the table below.
TILEMAP_GETTER(F_TilemapGetWidth, "tilemap_get_width", Width)
TILEMAP_GETTER(F_TilemapGetHeight, "tilemap_get_height", Height)
TILEMAP_GETTER(F_TilemapGetX, "tilemap_get_x", X)
TILEMAP_GETTER(F_TilemapGetY, "tilemap_get_y", Y)
TILEMAP_GETTER(F_TilemapGetTileset, "tilemap_get_tileset", Tileset)

#define TILE_SIZE_GETTER(fn, name, field)                                                                              \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 1, name)) return;                                                                             \
        CLayerTilemapElement* t = Tilemap(args);                                                                       \
        if (t == nullptr) return;                                                                                      \
        LayerTilesetInfo info;                                                                                         \
        if (!Tilemap_TilesetInfo(t, &info)) {                                                                          \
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
    // The null test comes first and short-circuits, so the setter is not called without a tilemap.
    // A missing tilemap is silent, a refused width prints a line, and the result is -1 in each
    // case.
    if (t != nullptr && !Tilemap_SetWidth(t, w)) DebugConsole->Output("tilemap_set_width() - tilemap size too large\n");
}

void F_TilemapSetHeight(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "tilemap_set_height")) return;
    CLayerTilemapElement* t = Tilemap(args);
    int32_t h = Arg_GetInt32(args, 1);
    // Same rules as for the width: silent without a tilemap, one printed line when the height is
    // refused.
    if (t != nullptr && !Tilemap_SetHeight(t, h))
        DebugConsole->Output("tilemap_set_height() - tilemap size too large\n");
}

// Setters of a tilemap field: the value is read first (its errors come before the tilemap check), then
// stored when the tilemap exists.
#define TILEMAP_SETTER(fn, name, TYPE, READ, SET)                                                                      \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 2, name)) return;                                                                             \
        CLayerTilemapElement* t = Tilemap(args);                                                                       \
        TYPE v = READ(args, 1);                                                                                        \
        if (t != nullptr) SET(t, v);                                                                                   \
    }

// The fourth argument is the fetch function and must match the type in the third; the fifth is
// called with the tilemap and the value. The result is -1 even when the value was stored, so these
// are called for their effect alone.
TILEMAP_SETTER(F_TilemapTileset, "tilemap_tileset", int32_t, Arg_GetInt32, Tilemap_SetTileset)
TILEMAP_SETTER(F_TilemapX, "tilemap_x", float, Arg_GetFloat, Tilemap_SetX)
TILEMAP_SETTER(F_TilemapY, "tilemap_y", float, Arg_GetFloat, Tilemap_SetY)

// Positions handed to drawing stay in a range whose whole-pixel conversions cannot overflow.
float DrawCoordinate(float v)
{
    // A power of two, so the float holds it exactly. It is well inside the 32-bit range, which
    // leaves room to add tile offsets to a clamped position.
    constexpr float limit = 268435456.0f; // 2^28
    // Written as a negated comparison so that NaN is caught too: every comparison with NaN is
    // false, so it becomes -limit here. The plainer v <= -limit would let it through.
    if (!(v > -limit)) return -limit;
    // NaN is already gone at this point, so one comparison is enough. Positive infinity and
    // anything from 2^28 up become the limit: 300000000 gives 268435456, while 100 stays 100.
    return v < limit ? v : limit;
}

void F_DrawTile(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 5, "draw_tile")) return;
    // This built-in takes a tileset index and not a tilemap element, so it works without any room
    // or layer.
    int32_t tileset = Arg_GetInt32(args, 0);
    uint32_t data = Word(args, 1);
    int32_t frame = Arg_GetInt32(args, 2);
    float x = Arg_GetFloat(args, 3), y = Arg_GetFloat(args, 4);
    LayerTilesetInfo info;
    // The tileset's information is needed for the range test below, so the lookup must succeed
    // before info is read.
    if (!Layer_TilesetInfo(tileset, &info)) {
        DebugConsole->Output("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    // Only the index field is compared, so orientation bits do not push a tile out of range.
    // Comparing as signed 64-bit avoids mixing signed and unsigned values. With a tileCount of 16,
    // index 15 is drawn and index 16 is refused.
    if (static_cast<int64_t>(data & TILE_INDEX_MASK) >= info.tileCount) {
        DebugConsole->Output("draw_tile() - tile index outside tile set count\n");
        return;
    }
    // The position is clamped only here, at the hand-over, and the tile is drawn at the depth
    // current at the time of the call.
    Tile_Draw(tileset, data, frame, DrawCoordinate(x), DrawCoordinate(y), GR_GetDrawDepth());
}

void F_DrawTilemap(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 3, "draw_tilemap")) return;
    CLayerTilemapElement* t = Tilemap(args);
    // The position comes from the arguments and is passed on as given, apart from the clamp; the
    // tilemap's own x and y are not read here.
    float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    if (t == nullptr) return NotFound("draw_tilemap");
    // Tested before drawing so that a map without cells ends in a script error and does not reach
    // the draw routine.
    if (!Tilemap_HasCells(t)) {
        VM_ThrowError("draw_tilemap() - tilemap element corrupted");
        return;
    }
    // The whole map is drawn; the view clips what lies outside it.
    const int32_t cull[4] = {-(1 << 29), -(1 << 29), 1 << 29, 1 << 29};
    // The cull bounds lie at 2^29 either way, twice the 2^28 limit of DrawCoordinate, so even a
    // clamped position leaves 2^28 pixels before the bound.
    Layer_DrawTilemap(cull, nullptr, t, DrawCoordinate(x), DrawCoordinate(y), GR_GetDrawDepth());
}

void F_SequenceInstanceExists(BUILTIN_ARGS)
{
    LayerBuiltin_SetBool(result, false);
    if (!Count(argc, 1, "sequence_instance_exists")) return;
    int32_t sequence = Arg_GetInt32(args, 0);
    // The argument is read before the room is searched, and the answer covers the target room
    // only.
    LayerBuiltin_SetBool(result, Layer_SequenceInstanceExists(Layer_GetTargetRoom(), sequence));
}

// ---- tile and tilemap elements ----------------------------------------------------------------------------------

void F_LayerTilemapCreate(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 6, "layer_tilemap_create")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    // The layer is looked up in the same room that later receives the element, so room and layer
    // always belong together in the call below.
    CRoomLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (layer == nullptr) {
        VM_ThrowError("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    // The tileset is fetched ahead of the position although it follows it in the argument list.
    // The fetch order decides which wrong argument is met first.
    int32_t tileset = Arg_GetInt32(args, 3);
    float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    int32_t w = Arg_GetInt32(args, 4), h = Arg_GetInt32(args, 5);
    // Multiplied in 64 bits because a 32-bit product can wrap: 65536 by 65536 is 2^32, which would
    // come out as 0 and pass the limit. Two positive 32-bit sizes always fit in 64 bits.
    uint64_t cells = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // The sign tests are needed beside the limit: a negative size turns into a huge unsigned
    // number, and the product of two negatives can look small. For -2 by -3 it wraps round to 6.
    if (w <= 0 || h <= 0 || cells > LAYER_TILEMAP_MAX_CELLS) {
        DebugConsole->Output("layer_tilemap_create() - invalid tilemap size %d x %d\n", w, h);
        return;
    }
    // Nothing is created before this point, so every earlier return leaves the room as it was.
    LayerBuiltin_SetReal(result, Layer_AddTilemapElement(room, layer, tileset, x, y, w, h));
}

void F_LayerTileCreate(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 8, "layer_tile_create")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = LayerBuiltin_Layer(room, args, 0);
    // A missing layer is only printed here, while F_LayerTilemapCreate raises an error for it.
    if (layer == nullptr) {
        DebugConsole->Output("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    // Read in this order, before the element is made, so that a wrong argument leaves no element behind.
    LayerTilePlacement p;
    // The struct is filled by field name because script order and field order differ: argument 3
    // is the sprite, 1 and 2 the position, 4 and 5 the source corner, 6 and 7 the size.
    p.spriteIndex = Arg_GetInt32(args, 3);
    p.x = Arg_GetFloat(args, 1);
    p.y = Arg_GetFloat(args, 2);
    p.sourceLeft = Arg_GetInt32(args, 4);
    p.sourceTop = Arg_GetInt32(args, 5);
    p.width = Arg_GetInt32(args, 6);
    p.height = Arg_GetInt32(args, 7);
    LayerBuiltin_SetReal(result, Layer_AddTileElement(room, layer, p));
}

void F_LayerTileDestroy(BUILTIN_ARGS)
{
    // The count, the lookup and the result are all left to the shared helper, so nothing is set
    // here first. The name is passed for its messages.
    LayerBuiltin_DestroyElement(result, argc, args, "layer_tile_destroy");
}

void F_LayerTilemapDestroy(BUILTIN_ARGS)
{
    // Goes through the same helper as layer_tile_destroy, so a change to that helper reaches both
    // built-ins.
    LayerBuiltin_DestroyElement(result, argc, args, "layer_tilemap_destroy");
}

void F_LayerTileExists(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, 0.0);
    // Two counts are valid, which Count cannot express, so the test is written out. The table
    // entry takes any number for the same reason.
    if (argc != 1 && argc != 2) {
        VM_ThrowError("layer_tile_exists() - takes one or two parameters");
        return;
    }
    CRoomLayers* room = Layer_GetTargetRoom();
    if (argc == 1) {
        int32_t id = Arg_GetInt32(args, 0);
        // With one argument the id is searched in the whole target room, with no layer named.
        LayerBuiltin_SetReal(result, Layer_FindElementById(room, id) != nullptr ? 1.0 : 0.0);
        return;
    }
    CRoomLayer* layer = LayerBuiltin_Layer(room, args, 0);
    CLayerElement* e = Layer_FindElementOnLayer(layer, Arg_GetInt32(args, 1), LAYER_ELEMENT_TILE);
    // The two-argument form asks for an element of the tile kind on that one layer.
    LayerBuiltin_SetReal(result, e != nullptr ? 1.0 : 0.0);
}

void F_LayerTilemapExists(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, 0.0);
    if (!Count(argc, 2, "layer_tilemap_exists")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = LayerBuiltin_Layer(room, args, 0);
    // Fetched before the layer test, so a wrong id argument is met even when the layer does not
    // exist.
    int32_t id = Arg_GetInt32(args, 1);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    CLayerElement* e = Layer_FindElementOnLayer(layer, id, LAYER_ELEMENT_TILEMAP);
    // An id that exists but belongs to another layer, or to an element of another kind, gives 0.
    // The answer is a real 1 or 0, not a boolean.
    LayerBuiltin_SetReal(result, e != nullptr ? 1.0 : 0.0);
}

void F_LayerTilemapGetId(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "layer_tilemap_get_id")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = LayerBuiltin_Layer(room, args, 0);
    // The layer has to exist before its name can be read for the search below, so this return must
    // stay ahead of it.
    if (layer == nullptr) {
        DebugConsole->Output("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    // The tilemap named as its layer.
    LayerBuiltin_SetReal(result, Layer_FindElementNamed(layer, Layer_GetName(layer), LAYER_ELEMENT_TILEMAP));
}

// Counterpart of Tilemap for single tile elements. The kind passed to the lookup is what makes the
// downcast valid, and null means there is no such tile in the target room.
CLayerTileElement* TileElement(const RValue* args)
{
    return static_cast<CLayerTileElement*>(LayerBuiltin_Element(Layer_GetTargetRoom(), args, 0, LAYER_ELEMENT_TILE));
}

// Setters of a tile element field: the value is read once the element is found.
#define TILE_SETTER(fn, name, FIELD, READ)                                                                             \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (argc != 2) {                                                                                               \
            VM_ThrowError("\"%s\"%s", name, WRONG);                                                                    \
            return;                                                                                                    \
        }                                                                                                              \
        CLayerTileElement* t = TileElement(args);                                                                      \
        if (t == nullptr) return;                                                                                      \
        LayerTile_Set(t, LayerTileField::FIELD, READ(args, 1));                                                        \
    }

// The third argument names a LayerTileField and the last is the fetch function. Blend and visible
// are fetched as floats as well; a float holds whole numbers exactly up to 16777216, so a 24-bit
// colour comes through unchanged. A missing tile is skipped silently.
TILE_SETTER(F_LayerTileChange, "layer_tile_change", Sprite, Arg_GetInt32)
TILE_SETTER(F_LayerTileX, "layer_tile_x", X, Arg_GetFloat)
TILE_SETTER(F_LayerTileY, "layer_tile_y", Y, Arg_GetFloat)
TILE_SETTER(F_LayerTileXScale, "layer_tile_xscale", XScale, Arg_GetFloat)
TILE_SETTER(F_LayerTileYScale, "layer_tile_yscale", YScale, Arg_GetFloat)
TILE_SETTER(F_LayerTileAlpha, "layer_tile_alpha", Alpha, Arg_GetFloat)
TILE_SETTER(F_LayerTileBlend, "layer_tile_blend", Blend, Arg_GetFloat)
TILE_SETTER(F_LayerTileVisible, "layer_tile_visible", Visible, Arg_GetFloat)

void F_LayerTileRegion(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 5, "layer_tile_region")) return;
    CLayerTileElement* t = TileElement(args);
    // Comes before the four reads, so for a missing tile the region arguments are not looked at.
    if (t == nullptr) return;
    int32_t left = Arg_GetInt32(args, 1);
    int32_t top = Arg_GetInt32(args, 2);
    int32_t width = Arg_GetInt32(args, 3);
    int32_t height = Arg_GetInt32(args, 4);
    // All four values are fetched before this single call, so the region is replaced as a whole
    // and not number by number.
    LayerTile_SetRegion(t, left, top, width, height);
}

// Makes a getter whose fallback differs by field. The fallback is stored first and stays when the
// count is wrong or the tile is missing, so a script gets a usable value without any message for
// the missing tile.
#define TILE_GETTER(fn, name, dflt, FIELD)                                                                             \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, dflt);                                                                            \
        if (argc != 1) {                                                                                               \
            VM_ThrowError("\"%s\"%s", name, WRONG);                                                                    \
            return;                                                                                                    \
        }                                                                                                              \
        CLayerTileElement* t = TileElement(args);                                                                      \
        if (t == nullptr) return;                                                                                      \
        LayerBuiltin_SetReal(result, LayerTile_Get(t, LayerTileField::FIELD));                                         \
    }

// The fallbacks suit the field: -1 for the sprite, 1 for the scales so that multiplying by them
// changes nothing, and 0 for the rest.
TILE_GETTER(F_LayerTileGetSprite, "layer_tile_get_sprite", -1.0, Sprite)
TILE_GETTER(F_LayerTileGetX, "layer_tile_get_x", 0.0, X)
TILE_GETTER(F_LayerTileGetY, "layer_tile_get_y", 0.0, Y)
TILE_GETTER(F_LayerTileGetXScale, "layer_tile_get_xscale", 1.0, XScale)
TILE_GETTER(F_LayerTileGetYScale, "layer_tile_get_yscale", 1.0, YScale)
TILE_GETTER(F_LayerTileGetBlend, "layer_tile_get_blend", 0.0, Blend)
TILE_GETTER(F_LayerTileGetAlpha, "layer_tile_get_alpha", 0.0, Alpha)
TILE_GETTER(F_LayerTileGetVisible, "layer_tile_get_visible", 0.0, Visible)

void F_LayerTileGetRegion(BUILTIN_ARGS)
{
    // A script can get two kinds of value from this built-in: the number -1 when the count is
    // wrong or the tile is missing, otherwise an array of four numbers.
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "layer_tile_get_region")) return;
    CLayerTileElement* t = TileElement(args);
    if (t == nullptr) return;
    int32_t region[4];
    LayerTile_GetRegion(t, region);
    // The length must match the size of the local buffer above, which LayerTile_GetRegion has to
    // have filled completely by now.
    LayerBuiltin_SetArray(result, region, 4);
}

} // namespace

#undef TILE_GET
#undef TILE_SET_BIT
#undef CELL_AT_PIXEL
#undef TILEMAP_GETTER
#undef TILE_SIZE_GETTER
#undef TILEMAP_SETTER
#undef TILE_SETTER
#undef TILE_GETTER

// Each row pairs a script name with its routine and argument count. BUILTIN_OWN_COUNT_TEXT marks
// the routines in these tables that word their own wrong-count message; rows for routines that
// call Count go without it. Keep the flag and the routine in step.
const BuiltinTableEntry kTilemapBuiltins[] = {
    {"tilemap_tileset", F_TilemapTileset, 2},
    {"tilemap_x", F_TilemapX, 2},
    {"tilemap_y", F_TilemapY, 2},
    {"tilemap_set", F_TilemapSet, 4, 1, BUILTIN_OWN_COUNT_TEXT},
    {"tilemap_set_at_pixel", F_TilemapSetAtPixel, 4},
};

// Kept apart from the table above so that it can be registered at a different moment. The counts
// here repeat those tested inside the routines, so changing how many arguments a built-in takes
// means editing both places.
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
    {"tile_get_empty", F_TileGetEmpty, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"tile_get_index", F_TileGetIndex, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"tile_get_flip", F_TileGetFlip, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"tile_get_mirror", F_TileGetMirror, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"tile_get_rotate", F_TileGetRotate, 1, 1, BUILTIN_OWN_COUNT_TEXT},
};

// Registers only the five setters of the first table; the remaining tilemap and tile word
// built-ins come with InitTilemapFunctionsAfterTilesets. A caller needs both for the full set.
void InitTilemapFunctions()
{
    Code_Function_AddTable(kTilemapBuiltins);
}

// Separate from InitTilemapFunctions so that the caller controls where these rows fall in the
// order of registration.
void InitTilemapFunctionsAfterTilesets()
{
    Code_Function_AddTable(kTilemapAfterTilesetBuiltins);
}

// Built-ins for single tile elements placed on a layer. The rows made by TILE_SETTER and
// TILE_GETTER carry the own-text flag, while create, destroy and the two region routines do not.
const BuiltinTableEntry kTileElementBuiltins[] = {
    // One or two arguments: the table takes any number and the routine checks its own.
    {"layer_tile_exists", F_LayerTileExists, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_create", F_LayerTileCreate, 8},
    {"layer_tile_destroy", F_LayerTileDestroy, 1},
    {"layer_tile_change", F_LayerTileChange, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_xscale", F_LayerTileXScale, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_yscale", F_LayerTileYScale, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_blend", F_LayerTileBlend, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_alpha", F_LayerTileAlpha, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_x", F_LayerTileX, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_y", F_LayerTileY, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_region", F_LayerTileRegion, 5},
    {"layer_tile_visible", F_LayerTileVisible, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_get_sprite", F_LayerTileGetSprite, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_get_xscale", F_LayerTileGetXScale, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_get_yscale", F_LayerTileGetYScale, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_get_blend", F_LayerTileGetBlend, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_get_alpha", F_LayerTileGetAlpha, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_get_x", F_LayerTileGetX, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_get_y", F_LayerTileGetY, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_tile_get_region", F_LayerTileGetRegion, 1},
    {"layer_tile_get_visible", F_LayerTileGetVisible, 1, 1, BUILTIN_OWN_COUNT_TEXT},
};

// No length is passed, so a row added to the table needs no change here.
void InitTileElementFunctions()
{
    Code_Function_AddTable(kTileElementBuiltins);
}

// These treat a tilemap as an element of a layer: finding, creating and removing it. Its cells and
// properties are handled by the tilemap tables above.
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

// A table of one row, so that this query is registered by the same route as the others but at a
// moment of its own.
const BuiltinTableEntry kSequenceQueryBuiltins[] = {
    {"sequence_instance_exists", F_SequenceInstanceExists, 1},
};

void InitSequenceQueryFunction()
{
    Code_Function_AddTable(kSequenceQueryBuiltins);
}
