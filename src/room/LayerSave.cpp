// The save form of a layer: written by the game save for each layer of a saved room and read back by the game
// load. The reader treats the buffer as untrusted: every count is checked against what the buffer still holds.
#include <cstring>
#include <set>
#include <string>

#include "core/MemoryManager.h"
#include "core/ValueSave.h"
#include "room/LayerSave.h"
#include "room/LayerServices.h"
#include "room/Layers.h"

namespace {

// Stores the bit pattern, not a converted number, so the value comes back exactly: 1.0 is written
// as 0x3F800000. ReadF32 is the inverse.
void WriteF32(IValueBuffer* b, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    b->WriteU32(bits);
}

// The buffer's signed 32-bit read is used only to fetch the bits. On failure the output is left
// untouched, as in ReadU32 and ReadFlag.
bool ReadF32(IValueBuffer* b, float* v)
{
    int32_t bits;
    if (!b->ReadS32(&bits)) return false;
    std::memcpy(v, &bits, sizeof *v);
    return true;
}

// Undoes WriteU32 through the signed read: a stored 0xFFFFFFFF arrives as -1 and the cast restores
// it.
bool ReadU32(IValueBuffer* b, uint32_t* v)
{
    int32_t s;
    if (!b->ReadS32(&s)) return false;
    *v = static_cast<uint32_t>(s);
    return true;
}

// Any nonzero value becomes 1, so a flag field never holds anything but 0 or 1 after a load.
bool ReadFlag(IValueBuffer* b, uint8_t* v)
{
    int32_t s;
    if (!b->ReadS32(&s)) return false;
    *v = s != 0 ? 1 : 0;
    return true;
}

// A stored script value as an integer: -1 for a method (which cannot be saved) or anything else that names none.
int32_t SavedScript(const RValue& v)
{
    switch (RValue_Kind(&v)) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: return RValue_ToInt32(&v);
    default: return -1;
    }
}

// Uses -1 for a value that is not a number; Layer_ReadSaved turns -1 back into undefined.
int32_t SavedEffect(const RValue& v)
{
    switch (RValue_Kind(&v)) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: return RValue_ToInt32(&v);
    default: return -1;
    }
}

// Element names are not owned by their elements: a name read from a save lives in this pool for the run.
const char* KeptName(const char* text)
{
    // A set keeps its strings in place as it grows, so the returned pointers stay valid. Equal
    // names share one entry, and the pool is never freed because elements may still point into it.
    static auto* pool = new std::set<std::string>();
    return pool->insert(text).first->c_str();
}

// A count of records of at least `bytes` bytes each that the buffer can still hold.
bool ReadCount(IValueBuffer* b, size_t bytes, int32_t* count)
{
    if (!b->ReadS32(count)) return false;
    // The sign is tested before the cast, and the product is taken in 64 bits so that a huge count
    // cannot wrap to a small one. Three records of 52 bytes need 156 bytes left after the count
    // itself.
    return *count >= 0 && static_cast<uint64_t>(*count) * bytes <= b->Remaining();
}

// Must select exactly the elements that the matching loop in Layer_Serialise writes, since the
// reader relies on this number. That is why backgrounds without data are left out here and skipped
// there.
template <typename T> int32_t CountOf(const CRoomLayer* layer, uint32_t type)
{
    int32_t n = 0;
    for (const CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next)
        if (e->m_type == type && (type != LAYER_ELEMENT_BACKGROUND ||
                                  static_cast<const CLayerBackgroundElement*>(e)->m_data != nullptr))
            ++n;
    return n;
}

// Gives the element a new id, as ids are not part of the save, and puts it on the layer. Its
// fields must be filled in first, because with prepare set it is prepared at once.
void Add(CRoomLayers* room, CRoomLayer* layer, CLayerElement* e, bool prepare)
{
    e->m_id = Layer_TakeElementId();
    if (room != nullptr) {
        Layer_InsertElement(room, layer, e, false);
        if (prepare) Layer_PrepareElement(room, layer, e);
    } else {
        // Without a room the layer keeps its elements in its own list.
        e->m_layer = layer;
        layer->m_elements.PushFront(e);
    }
}

// Returns every element of a layer that belongs to no room to its pool, then the layer.
void DropUnlinkedLayer(CRoomLayers* room, CRoomLayer* layer, bool linked)
{
    // A layer already linked into the room has to be removed through the room, by id. Otherwise it
    // is taken apart by hand below.
    if (linked) {
        Layer_Destroy(room, layer->m_id);
        return;
    }
    // The first element is read afresh each time round, and each one is unlinked before its
    // release so that the list never points to a released element.
    while (CLayerElement* e = layer->m_elements.m_first) {
        layer->m_elements.Remove(e);
        Layer_ReleaseElement(e);
    }
    Layer_ReleaseLayer(layer);
}

} // namespace

// Writes the layer's own fields, then four sections in fixed order: backgrounds, tilemaps, sprites
// and tiles, each led by its count. Elements of other types, such as instances, are not written.
// Field order and widths must match Layer_ReadSaved exactly, because the data carries no tags; a
// change here needs the same change there, including the record sizes passed to ReadCount.
void Layer_Serialise(const CRoomLayer* layer, IValueBuffer* b)
{
    b->WriteS32(layer->m_id);
    // A missing name is written as an empty string, which the reader turns back into null.
    b->WriteString(layer->m_name != nullptr ? layer->m_name : "");
    b->WriteS32(layer->m_depth);
    WriteF32(b, layer->m_x);
    WriteF32(b, layer->m_y);
    WriteF32(b, layer->m_hspeed);
    WriteF32(b, layer->m_vspeed);
    b->WriteS32(layer->m_visible ? 1 : 0);
    b->WriteS32(layer->m_automatic ? 1 : 0);
    b->WriteS32(SavedScript(layer->m_beginScript));
    b->WriteS32(SavedScript(layer->m_endScript));
    b->WriteS32(SavedEffect(layer->m_effect));
    b->WriteS32(layer->m_shader);

    b->WriteS32(CountOf<CLayerBackgroundElement>(layer, LAYER_ELEMENT_BACKGROUND));
    for (const CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next) {
        if (e->m_type != LAYER_ELEMENT_BACKGROUND) continue;
        const LayerBackgroundData* d = static_cast<const CLayerBackgroundElement*>(e)->m_data;
        if (d == nullptr) continue;
        b->WriteS32(d->visible), b->WriteS32(d->foreground), b->WriteS32(d->spriteIndex);
        b->WriteS32(d->htiled), b->WriteS32(d->vtiled);
        WriteF32(b, d->xscale), WriteF32(b, d->yscale);
        b->WriteS32(d->stretch), b->WriteS32(static_cast<int32_t>(d->blend));
        WriteF32(b, d->alpha), WriteF32(b, d->imageIndex), WriteF32(b, d->animationSpeed);
        b->WriteS32(d->speedType);
    }
    b->WriteS32(CountOf<CLayerTilemapElement>(layer, LAYER_ELEMENT_TILEMAP));
    for (const CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next) {
        if (e->m_type != LAYER_ELEMENT_TILEMAP) continue;
        auto* t = static_cast<const CLayerTilemapElement*>(e);
        b->WriteS32(t->m_tilesetIndex);
        b->WriteString(t->m_name != nullptr ? t->m_name : "");
        WriteF32(b, t->m_x), WriteF32(b, t->m_y);
        // A tilemap without cells is saved as 0 by 0, whatever its size fields say, so the loop
        // below writes no cells and the reader expects none.
        int32_t w = t->m_cells != nullptr ? t->m_width : 0, h = t->m_cells != nullptr ? t->m_height : 0;
        b->WriteS32(w), b->WriteS32(h);
        WriteF32(b, t->m_animationFrame);
        // The product is taken in 64 bits, since width times height could overflow 32. The cells
        // come before the mask, and the reader counts on that when it checks the space left.
        for (int64_t i = 0; i < static_cast<int64_t>(w) * h; ++i) b->WriteU32(t->m_cells[i]);
        b->WriteU32(t->m_mask);
    }
    b->WriteS32(CountOf<CLayerSpriteElement>(layer, LAYER_ELEMENT_SPRITE));
    for (const CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next) {
        if (e->m_type != LAYER_ELEMENT_SPRITE) continue;
        auto* s = static_cast<const CLayerSpriteElement*>(e);
        b->WriteS32(s->m_spriteIndex);
        WriteF32(b, s->m_animationSpeed);
        b->WriteS32(s->m_speedType);
        WriteF32(b, s->m_xscale), WriteF32(b, s->m_yscale), WriteF32(b, s->m_angle);
        b->WriteU32(s->m_blend);
        WriteF32(b, s->m_alpha), WriteF32(b, s->m_x), WriteF32(b, s->m_y);
    }
    b->WriteS32(CountOf<CLayerTileElement>(layer, LAYER_ELEMENT_TILE));
    for (const CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next) {
        if (e->m_type != LAYER_ELEMENT_TILE) continue;
        auto* t = static_cast<const CLayerTileElement*>(e);
        b->WriteS32(t->m_visible), b->WriteS32(t->m_backgroundIndex);
        WriteF32(b, t->m_x), WriteF32(b, t->m_y);
        b->WriteS32(t->m_width), b->WriteS32(t->m_height);
        WriteF32(b, t->m_xscale), WriteF32(b, t->m_yscale), WriteF32(b, t->m_extra);
        b->WriteU32(t->m_blend);
        WriteF32(b, t->m_alpha);
        b->WriteS32(t->m_sourceLeft), b->WriteS32(t->m_sourceTop);
    }
}

// Rebuilds one layer from the form Layer_Serialise writes, and returns null if the data is short
// or invalid, after dropping all that was built so far. With a room, the layer is linked into it;
// with a null room, it stands alone and holds its elements in its own list. The currentRoom flag
// decides whether backgrounds, tilemaps and sprites are also prepared as they are added.
CRoomLayer* Layer_ReadSaved(CRoomLayers* room, IValueBuffer* b, bool currentRoom)
{
    CRoomLayer* layer = Layer_TakeLayer();
    // Tells the failure path which way to dispose of the layer, so it must change at the moment
    // the layer joins the room.
    bool linked = false;
    auto fail = [&]() -> CRoomLayer* {
        DropUnlinkedLayer(room, layer, linked);
        return nullptr;
    };
    const char* name = nullptr;
    int32_t length = 0, automatic = 0, begin = -1, end = -1, effect = -1;
    // The reads run left to right and stop at the first failure, so this order is the file order.
    if (!b->ReadS32(&layer->m_id) || !b->ReadString(&name, &length) || !b->ReadS32(&layer->m_depth) ||
        !ReadF32(b, &layer->m_x) || !ReadF32(b, &layer->m_y) || !ReadF32(b, &layer->m_hspeed) ||
        !ReadF32(b, &layer->m_vspeed) || !ReadFlag(b, &layer->m_visible) || !b->ReadS32(&automatic) ||
        !b->ReadS32(&begin) || !b->ReadS32(&end) || !b->ReadS32(&effect) || !b->ReadS32(&layer->m_shader))
        return fail();
    layer->m_automatic = automatic != 0 ? 1 : 0;
    layer->SetName(length > 0 ? name : nullptr);
    layer->SetBeginScript(RValue_MakeReal(begin));
    layer->SetEndScript(RValue_MakeReal(end));
    // The reverse of SavedEffect: -1 means no effect and becomes undefined.
    layer->SetEffectValue(effect != -1 ? RValue_MakeInt32(effect) : RValue_MakeUndefined());
    bool validBegin, validEnd;
    layer->GetBeginScript(&validBegin);
    layer->GetEndScript(&validEnd);
    const LayerServices& services = Layer_Services();
    // Layer scripts need an instance to run as, so it is requested while loading, and only if the
    // layer has a valid begin or end script.
    if ((validBegin || validEnd) && services.ensureScriptInstance != nullptr) services.ensureScriptInstance();
    if (room != nullptr) {
        // A saved id that the room already uses would leave two layers under one key: refused.
        if (Layer_FindById(room, layer->m_id) != nullptr) return fail();
        // Linked before any element is read, because Add inserts elements through the room. From
        // here on a failure must go through Layer_Destroy.
        Layer_LinkByDepth(room, layer);
        linked = true;
    }

    int32_t count;
    // Thirteen fields of four bytes each, 52 bytes per background.
    if (!ReadCount(b, 13 * 4, &count)) return fail();
    for (int32_t i = 0; i < count; ++i) {
        auto* d = new LayerBackgroundData();
        int32_t blend;
        bool ok = ReadFlag(b, &d->visible) && ReadFlag(b, &d->foreground) && b->ReadS32(&d->spriteIndex) &&
                  ReadFlag(b, &d->htiled) && ReadFlag(b, &d->vtiled) && ReadF32(b, &d->xscale) &&
                  ReadF32(b, &d->yscale) && ReadFlag(b, &d->stretch) && b->ReadS32(&blend) &&
                  ReadF32(b, &d->alpha) && ReadF32(b, &d->imageIndex) && ReadF32(b, &d->animationSpeed) &&
                  b->ReadS32(&d->speedType);
        if (!ok) {
            // The data is not yet attached to an element, so dropping the layer would not reach it
            // and it is deleted here.
            delete d;
            return fail();
        }
        d->blend = static_cast<uint32_t>(blend);
        auto* e = static_cast<CLayerBackgroundElement*>(Layer_NewElement(LAYER_ELEMENT_BACKGROUND));
        e->m_data = d;
        Add(room, layer, e, currentRoom);
    }
    // Seven four-byte fields take 28 of these 33 bytes, which leaves five as the least a name can
    // take. Cells are not included, as their number is known only once a record's size has been
    // read.
    if (!ReadCount(b, 8 * 4 + 1, &count)) return fail();
    for (int32_t i = 0; i < count; ++i) {
        auto* t = static_cast<CLayerTilemapElement*>(Layer_NewElement(LAYER_ELEMENT_TILEMAP));
        const char* mapName = nullptr;
        int32_t nameLength = 0;
        bool ok = b->ReadS32(&t->m_tilesetIndex) && b->ReadString(&mapName, &nameLength) && ReadF32(b, &t->m_x) &&
                  ReadF32(b, &t->m_y) && b->ReadS32(&t->m_width) && b->ReadS32(&t->m_height) &&
                  ReadF32(b, &t->m_animationFrame);
        // The sizes are looked at only if they were read, and negative ones are ruled out before
        // the unsigned casts, which would turn them into huge numbers.
        uint64_t cells = ok && t->m_width >= 0 && t->m_height >= 0
                             ? static_cast<uint64_t>(t->m_width) * static_cast<uint64_t>(t->m_height)
                             : 0;
        // Checked before allocating, so a false size cannot cause a large allocation. The extra 4
        // bytes are the mask: a map of 20 by 15 has 300 cells and needs 1204 bytes left.
        ok = ok && t->m_width >= 0 && t->m_height >= 0 && cells <= LAYER_TILEMAP_MAX_CELLS &&
             4 * cells + 4 <= b->Remaining();
        if (ok && cells > 0) {
            t->m_cells = static_cast<uint32_t*>(MM_ALLOC(4 * cells, true));
            // Set straight after the allocation, before a failed cell read can hand the element to
            // Layer_ReleaseElement.
            t->m_ownsCells = true;
            for (uint64_t c = 0; ok && c < cells; ++c) ok = ReadU32(b, &t->m_cells[c]);
        }
        ok = ok && ReadU32(b, &t->m_mask);
        if (!ok) {
            // The element is not on the layer until Add, so it has to be released separately
            // before the layer is dropped. Sprites and tiles follow the same rule.
            Layer_ReleaseElement(t);
            return fail();
        }
        // The text just read belongs to the buffer, and the element does not own its name, so the
        // pooled copy is stored. An empty name leaves the field as it was.
        if (nameLength > 0) t->m_name = KeptName(mapName);
        Add(room, layer, t, currentRoom);
    }
    // Ten fields of four bytes each, 40 bytes per sprite.
    if (!ReadCount(b, 10 * 4, &count)) return fail();
    for (int32_t i = 0; i < count; ++i) {
        auto* s = static_cast<CLayerSpriteElement*>(Layer_NewElement(LAYER_ELEMENT_SPRITE));
        bool ok = b->ReadS32(&s->m_spriteIndex) && ReadF32(b, &s->m_animationSpeed) && b->ReadS32(&s->m_speedType) &&
                  ReadF32(b, &s->m_xscale) && ReadF32(b, &s->m_yscale) && ReadF32(b, &s->m_angle) &&
                  ReadU32(b, &s->m_blend) && ReadF32(b, &s->m_alpha) && ReadF32(b, &s->m_x) && ReadF32(b, &s->m_y);
        if (!ok) {
            Layer_ReleaseElement(s);
            return fail();
        }
        Add(room, layer, s, currentRoom);
    }
    // Thirteen four-byte fields again, so 52 bytes per tile.
    if (!ReadCount(b, 13 * 4, &count)) return fail();
    for (int32_t i = 0; i < count; ++i) {
        auto* t = static_cast<CLayerTileElement*>(Layer_NewElement(LAYER_ELEMENT_TILE));
        bool ok = ReadFlag(b, &t->m_visible) && b->ReadS32(&t->m_backgroundIndex) && ReadF32(b, &t->m_x) &&
                  ReadF32(b, &t->m_y) && b->ReadS32(&t->m_width) && b->ReadS32(&t->m_height) &&
                  ReadF32(b, &t->m_xscale) && ReadF32(b, &t->m_yscale) && ReadF32(b, &t->m_extra) &&
                  ReadU32(b, &t->m_blend) && ReadF32(b, &t->m_alpha) && b->ReadS32(&t->m_sourceLeft) &&
                  b->ReadS32(&t->m_sourceTop);
        if (!ok) {
            Layer_ReleaseElement(t);
            return fail();
        }
        // Tiles are added without the prepare step, even in the current room.
        Add(room, layer, t, false);
    }
    // Reached only when all four sections were read in full. Without a room, the returned pointer
    // is the caller's only hold on the layer.
    return layer;
}
