/*
 * Writes one room layer to a value buffer and builds a layer again from such data. Layer_Serialise
 * puts out the layer settings, then four groups in a fixed order (backgrounds, tilemaps, sprites,
 * tiles), each a count followed by its records. Layer_ReadSaved takes the same fields in the same
 * order, so a change to one side must be matched in the other. Reading goes through a
 * SavedDataReader, whose Ok state is tested before an element is kept. Elements come from the
 * layer pools and end up in the room or back in their pool, which Keep decides.
 */
#include "room/LayerSaveState.h"

#include <cstring>
#include <set>
#include <string>

#include "core/MemoryManager.h"
#include "core/ValueSave.h"
#include "room/LayerDrawing.h"
#include "room/Layers.h"
#include "room/SavedDataReader.h"

namespace {

// Smallest saved size of one element of each kind, for bounding counts by the bytes left.
constexpr size_t BACKGROUND_BYTES = 13 * 4;
constexpr size_t TILEMAP_MIN_BYTES = 8 * 4 + 1;
// Ten fields of four bytes make 40, so 100 bytes left can hold two sprite records at most. The
// sizes must change together with the records written below.
constexpr size_t SPRITE_BYTES = 10 * 4;
constexpr size_t TILE_BYTES = 13 * 4;

// Element names point into the game data or live for the whole run: names read back from a save are kept here.
const char* InternName(const char* text)
{
    // The nodes of a set do not move when others are added, and nothing is erased here, so the
    // returned pointer stays good for the rest of the run. A name seen before gives the same
    // pointer again.
    static std::set<std::string> names;
    return names.insert(text).first->c_str();
}

// True for the kinds that hold a plain number; a script held as a function object is refused.
// SavedInteger applies the test to the effect value as well.
bool IsScriptIndex(const RValue& value)
{
    uint32_t kind = RValue_Kind(&value);
    return kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL;
}

// -1 stands for a value with no number to save, such as undefined or a function object.
// Layer_ReadSaved turns an effect of -1 back into undefined.
int32_t SavedInteger(const RValue& value)
{
    return IsScriptIndex(value) ? RValue_ToInt32(&value) : -1;
}

// Uses the same type test as the write loops, so the count put ahead of a group equals the number
// of records that follow it.
int32_t CountOf(const CRoomLayer* layer, uint32_t type)
{
    int32_t n = 0;
    for (const CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next)
        if (e->m_type == type) ++n;
    return n;
}

// Adds a read element to the layer (new id), or releases it when there is no room to keep it in.
void Keep(CRoomLayers* room, CRoomLayer* layer, CLayerElement* element, bool currentRoom)
{
    // Without a room the records are still read, which moves the buffer past them, but each
    // element goes straight back to its pool.
    if (room == nullptr) {
        Layer_ReleaseElement(element);
        return;
    }
    // Tile elements are added unprepared even in the current room.
    bool prepare = currentRoom && element->m_type != LAYER_ELEMENT_TILE;
    Layer_AddElement(room, layer, element, prepare);
}

} // namespace

// Goes through the element list anew for each of the four types, so a mixed list comes out grouped
// by type. Element ids are not written, since reading hands out new ones.
void Layer_Serialise(const CRoomLayer* layer, IValueBuffer* buffer)
{
    buffer->WriteS32(layer->m_id);
    // A null name and an empty one are written alike, and both come back as null.
    buffer->WriteString(layer->m_name != nullptr ? layer->m_name : "");
    buffer->WriteS32(layer->m_depth);
    for (float v : {layer->m_x, layer->m_y, layer->m_hspeed, layer->m_vspeed})
        ValueBuffer_WriteF32(buffer, v);
    buffer->WriteS32(layer->m_visible ? 1 : 0);
    buffer->WriteS32(layer->m_automatic ? 1 : 0);
    buffer->WriteS32(SavedInteger(layer->m_beginScript));
    buffer->WriteS32(SavedInteger(layer->m_endScript));
    buffer->WriteS32(SavedInteger(layer->m_effect));
    buffer->WriteS32(layer->m_shader);

    buffer->WriteS32(CountOf(layer, LAYER_ELEMENT_BACKGROUND));
    for (const CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next) {
        if (e->m_type != LAYER_ELEMENT_BACKGROUND) continue;
        const LayerBackgroundData* d = static_cast<const CLayerBackgroundElement*>(e)->m_data;
        LayerBackgroundData none;
        // An element without data is part of the count too, so a record of default values is
        // written for it; skipping it would shift everything the reader takes afterwards.
        if (d == nullptr) d = &none;
        buffer->WriteS32(d->visible);
        buffer->WriteS32(d->foreground);
        buffer->WriteS32(d->spriteIndex);
        buffer->WriteS32(d->htiled);
        buffer->WriteS32(d->vtiled);
        ValueBuffer_WriteF32(buffer, d->xscale);
        ValueBuffer_WriteF32(buffer, d->yscale);
        buffer->WriteS32(d->stretch);
        // The bits pass through a signed integer and are cast back on reading: 0xFFFFFFFF travels
        // as -1 and returns unchanged.
        buffer->WriteS32(static_cast<int32_t>(d->blend));
        ValueBuffer_WriteF32(buffer, d->alpha);
        ValueBuffer_WriteF32(buffer, d->imageIndex);
        ValueBuffer_WriteF32(buffer, d->animationSpeed);
        buffer->WriteS32(d->speedType);
    }

    buffer->WriteS32(CountOf(layer, LAYER_ELEMENT_TILEMAP));
    for (const CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next) {
        if (e->m_type != LAYER_ELEMENT_TILEMAP) continue;
        const auto* t = static_cast<const CLayerTilemapElement*>(e);
        buffer->WriteS32(t->m_tilesetIndex);
        buffer->WriteString(t->m_name != nullptr ? t->m_name : "");
        ValueBuffer_WriteF32(buffer, t->m_x);
        ValueBuffer_WriteF32(buffer, t->m_y);
        // Without a cell array both sizes are saved as 0, which tells the reader that no cells
        // follow.
        int32_t width = t->m_cells != nullptr ? t->m_width : 0;
        int32_t height = t->m_cells != nullptr ? t->m_height : 0;
        buffer->WriteS32(width);
        buffer->WriteS32(height);
        ValueBuffer_WriteF32(buffer, t->m_animationFrame);
        // The product is formed in 64 bits: 70000 by 70000 cells is 4,900,000,000, past the 32-bit
        // range.
        int64_t cells = static_cast<int64_t>(width) * height;
        for (int64_t i = 0; i < cells; ++i)
            buffer->WriteU32(t->m_cells[i]);
        buffer->WriteU32(t->m_mask);
    }

    buffer->WriteS32(CountOf(layer, LAYER_ELEMENT_SPRITE));
    for (const CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next) {
        if (e->m_type != LAYER_ELEMENT_SPRITE) continue;
        const auto* s = static_cast<const CLayerSpriteElement*>(e);
        buffer->WriteS32(s->m_spriteIndex);
        ValueBuffer_WriteF32(buffer, s->m_animationSpeed);
        buffer->WriteS32(s->m_speedType);
        ValueBuffer_WriteF32(buffer, s->m_xscale);
        ValueBuffer_WriteF32(buffer, s->m_yscale);
        ValueBuffer_WriteF32(buffer, s->m_angle);
        buffer->WriteU32(s->m_blend);
        ValueBuffer_WriteF32(buffer, s->m_alpha);
        ValueBuffer_WriteF32(buffer, s->m_x);
        ValueBuffer_WriteF32(buffer, s->m_y);
    }

    buffer->WriteS32(CountOf(layer, LAYER_ELEMENT_TILE));
    for (const CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next) {
        if (e->m_type != LAYER_ELEMENT_TILE) continue;
        const auto* t = static_cast<const CLayerTileElement*>(e);
        buffer->WriteS32(t->m_visible);
        buffer->WriteS32(t->m_backgroundIndex);
        ValueBuffer_WriteF32(buffer, t->m_x);
        ValueBuffer_WriteF32(buffer, t->m_y);
        buffer->WriteS32(t->m_width);
        buffer->WriteS32(t->m_height);
        ValueBuffer_WriteF32(buffer, t->m_xscale);
        ValueBuffer_WriteF32(buffer, t->m_yscale);
        ValueBuffer_WriteF32(buffer, t->m_extra);
        buffer->WriteU32(t->m_blend);
        ValueBuffer_WriteF32(buffer, t->m_alpha);
        buffer->WriteS32(t->m_sourceLeft);
        buffer->WriteS32(t->m_sourceTop);
    }
}

bool Layer_ReadSaved(CRoomLayers* room, IValueBuffer* buffer, bool currentRoom)
{
    SavedDataReader in(buffer);
    CRoomLayer* layer = Layer_TakeLayer();
    layer->m_id = in.S32();
    std::string name = in.Text();
    layer->SetName(name.empty() ? nullptr : name.c_str());
    layer->m_depth = in.S32();
    layer->m_x = in.F32();
    layer->m_y = in.F32();
    layer->m_hspeed = in.F32();
    layer->m_vspeed = in.F32();
    layer->m_visible = in.S32() != 0 ? 1 : 0;
    layer->m_automatic = in.S32() != 0 ? 1 : 0;
    int32_t begin = in.S32();
    int32_t end = in.S32();
    int32_t effect = in.S32();
    layer->m_shader = in.S32();
    // A layer id the room already has would shadow that layer in the id map: damaged data.
    if (!in.Ok() || (room != nullptr && Layer_FindById(room, layer->m_id) != nullptr)) {
        // The layer is not linked yet, so returning it to its pool leaves the room as it was.
        Layer_ReleaseLayer(layer);
        return false;
    }
    layer->SetBeginScript(RValue_MakeReal(begin));
    layer->SetEndScript(RValue_MakeReal(end));
    // The value is a number or undefined here, not an object, so the slot is set directly, without
    // the collector handle that SetEffectValue makes for objects.
    RValue_Free(&layer->m_effect);
    layer->m_effect = effect == -1 ? RValue_MakeUndefined() : RValue_MakeInt32(effect);
    if (begin != -1 || end != -1) Layer_ScriptInstance();
    // From here on a failure no longer takes the layer back: it stays in the room with the
    // elements kept so far, and the result is false.
    if (room != nullptr) Layer_LinkByDepth(room, layer);

    int32_t backgrounds = in.Count(BACKGROUND_BYTES);
    for (int32_t i = 0; i < backgrounds && in.Ok(); ++i) {
        auto* d = new LayerBackgroundData();
        d->visible = in.S32() != 0;
        d->foreground = in.S32() != 0;
        d->spriteIndex = in.S32();
        d->htiled = in.S32() != 0;
        d->vtiled = in.S32() != 0;
        d->xscale = in.F32();
        d->yscale = in.F32();
        d->stretch = in.S32() != 0;
        d->blend = static_cast<uint32_t>(in.S32());
        d->alpha = in.F32();
        d->imageIndex = in.F32();
        d->animationSpeed = in.F32();
        d->speedType = in.S32();
        auto* e = static_cast<CLayerBackgroundElement*>(Layer_NewElement(LAYER_ELEMENT_BACKGROUND));
        e->m_data = d;
        if (!in.Ok()) {
            // This also deletes d, which the element owns since m_data was set.
            Layer_ReleaseElement(e);
            break;
        }
        Keep(room, layer, e, currentRoom);
    }

    int32_t tilemaps = in.Count(TILEMAP_MIN_BYTES);
    for (int32_t i = 0; i < tilemaps && in.Ok(); ++i) {
        int32_t tileset = in.S32();
        std::string mapName = in.Text();
        float x = in.F32(), y = in.F32();
        int32_t width = in.S32(), height = in.S32();
        float frame = in.F32();
        // Two positive 32-bit sizes multiply without overflow in 64 bits. A negative size gives 0
        // cells here and is refused by the next test.
        uint64_t cells = width > 0 && height > 0 ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height) : 0;
        // The cells and the mask after them must fit in the bytes left, before memory is taken for
        // them: 10 by 5 cells need 50 * 4 + 4 = 204 bytes.
        if (!in.Ok() || width < 0 || height < 0 || cells > LAYER_TILEMAP_MAX_CELLS ||
            cells * 4 + 4 > buffer->Remaining()) {
            in.Fail();
            break;
        }
        auto* e = static_cast<CLayerTilemapElement*>(Layer_NewElement(LAYER_ELEMENT_TILEMAP));
        e->m_tilesetIndex = tileset;
        e->m_name = mapName.empty() ? nullptr : InternName(mapName.c_str());
        e->m_x = x;
        e->m_y = y;
        e->m_width = width;
        e->m_height = height;
        e->m_animationFrame = frame;
        if (cells > 0) {
            e->m_cells = static_cast<uint32_t*>(MM_ALLOC(cells * 4, true));
            // Makes Layer_ReleaseElement free the array, also on the failure path below.
            e->m_ownsCells = true;
            for (uint64_t c = 0; c < cells; ++c)
                e->m_cells[c] = static_cast<uint32_t>(in.S32());
        }
        e->m_mask = static_cast<uint32_t>(in.S32());
        if (!in.Ok()) {
            Layer_ReleaseElement(e);
            break;
        }
        Keep(room, layer, e, currentRoom);
    }

    int32_t sprites = in.Count(SPRITE_BYTES);
    for (int32_t i = 0; i < sprites && in.Ok(); ++i) {
        auto* e = static_cast<CLayerSpriteElement*>(Layer_NewElement(LAYER_ELEMENT_SPRITE));
        e->m_spriteIndex = in.S32();
        e->m_animationSpeed = in.F32();
        e->m_speedType = in.S32();
        e->m_xscale = in.F32();
        e->m_yscale = in.F32();
        e->m_angle = in.F32();
        e->m_blend = static_cast<uint32_t>(in.S32());
        e->m_alpha = in.F32();
        e->m_x = in.F32();
        e->m_y = in.F32();
        if (!in.Ok()) {
            Layer_ReleaseElement(e);
            break;
        }
        Keep(room, layer, e, currentRoom);
    }

    int32_t tiles = in.Count(TILE_BYTES);
    for (int32_t i = 0; i < tiles && in.Ok(); ++i) {
        auto* e = static_cast<CLayerTileElement*>(Layer_NewElement(LAYER_ELEMENT_TILE));
        e->m_visible = in.S32() != 0 ? 1 : 0;
        e->m_backgroundIndex = in.S32();
        e->m_x = in.F32();
        e->m_y = in.F32();
        e->m_width = in.S32();
        e->m_height = in.S32();
        e->m_xscale = in.F32();
        e->m_yscale = in.F32();
        e->m_extra = in.F32();
        e->m_blend = static_cast<uint32_t>(in.S32());
        e->m_alpha = in.F32();
        e->m_sourceLeft = in.S32();
        e->m_sourceTop = in.S32();
        if (!in.Ok()) {
            Layer_ReleaseElement(e);
            break;
        }
        Keep(room, layer, e, currentRoom);
    }
    // Without a room the layer was not linked and Keep has released its elements, so just the
    // layer itself remains to be returned.
    if (room == nullptr) Layer_ReleaseLayer(layer);
    return in.Ok();
}
