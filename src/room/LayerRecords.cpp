// Layer records of the ROOM chunk (the layers of a template room), the run-time copy of a room's layers, and
// the run-time parts of elements (bound instances, legacy tile blocks) that exist only while a room runs.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/CInstance.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/StringConversion.h"
#include "datafile/ChunkReading.h"
#include "datafile/GeneralInfo.h"
#include "render/Effects.h"
#include "room/LayerServices.h"
#include "room/Layers.h"

namespace {

// Bounds-checked reading of the layer records.
class RecordReader
{
public:
    // The reader keeps a reference to the span and not a copy, so the span must outlive it.
    explicit RecordReader(const LayerDataSpan& span) : m_span(span) {}

    // The record of `size` bytes at a file offset lies inside the chunk.
    bool InChunk(uint32_t offset, uint64_t size, const char* what)
    {
        // The sum is formed in 64 bits so that a large offset cannot wrap around: 0xFFFFFFF0 plus
        // 32 gives 0x100000010, which fails the test, where 32-bit arithmetic would give 16. The
        // chunk's end is also held against the image size, as the chunk bounds alone do not prove
        // the bytes exist.
        if (offset >= m_span.chunkBegin && static_cast<uint64_t>(offset) + size <= m_span.chunkEnd &&
            m_span.chunkEnd <= m_span.imageSize)
            return true;
        GameData_SetLoadError("ROOM: %s at offset %u (%llu bytes) lies outside the chunk", what, offset,
                              static_cast<unsigned long long>(size));
        return false;
    }

    // These reads do no checking of their own; the range must have passed InChunk first.
    uint32_t U32(uint32_t offset) const { return GameData_U32(m_span.image + offset); }
    int32_t I32(uint32_t offset) const { return static_cast<int32_t>(U32(offset)); }
    float F32(uint32_t offset) const
    {
        // The bits are copied with memcpy because reading an integer through a float pointer would
        // break the aliasing rules.
        uint32_t bits = U32(offset);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    // A text at a file offset: null for 0; false when it does not end inside the image.
    bool Text(uint32_t offset, const char** out, const char* what)
    {
        *out = nullptr;
        if (offset == 0) return true;
        // Texts may lie anywhere in the image, not just in the ROOM chunk. The search for the
        // terminator is limited to the bytes left in the image, so the pointer handed out is a
        // complete C string inside the image, which must stay loaded as long as the pointer is
        // used.
        if (offset < m_span.imageSize && std::memchr(m_span.image + offset, 0, m_span.imageSize - offset) != nullptr) {
            *out = reinterpret_cast<const char*>(m_span.image + offset);
            return true;
        }
        GameData_SetLoadError("ROOM: %s text at offset %u lies outside the game data", what, offset);
        return false;
    }

    // A counted list of file offsets {count, offsets}; false when it does not fit the chunk.
    bool List(uint32_t offset, uint32_t* count, const char* what)
    {
        // Two steps, because the count itself has to be inside the chunk before it can be used to
        // size the rest. A count of 3 then needs 4 + 12 = 16 bytes. The offsets in the list are
        // not checked here; callers check each record they lead to.
        if (!InChunk(offset, 4, what)) return false;
        *count = U32(offset);
        return InChunk(offset, 4 + 4ull * *count, what);
    }

    const uint8_t* At(uint32_t offset) const { return m_span.image + offset; }

private:
    const LayerDataSpan& m_span;
};

// Splits a packed colour into the low 24 bits and an opacity from the top byte: 0x80FF0000 gives
// blend 0xFF0000 and alpha 128 / 255, about 0.502.
void SetColour(uint32_t colour, uint32_t* blend, float* alpha)
{
    *blend = colour & 0xFFFFFF;
    *alpha = static_cast<float>(colour >> 24) / 255.0f;
}

// The type constant and T must belong together, since the cast does not verify it.
template <typename T> T* NewElementOf(uint32_t type)
{
    return static_cast<T*>(Layer_NewElement(type));
}

// Element ids are not in the file: each loaded element draws the next one here, before it is
// inserted. Layer ids, in contrast, come from the record.
void AddLoaded(CRoomLayers* room, CRoomLayer* layer, CLayerElement* element)
{
    element->m_id = Layer_TakeElementId();
    Layer_InsertElement(room, layer, element, false);
}

bool LoadBackground(RecordReader& r, uint32_t at, CRoomLayers* room, CRoomLayer* layer)
{
    // The 76 bytes are the 36-byte header shared by the layer records and ten 4-byte fields at 36
    // to 72. The check precedes the allocations, so a refused record leaves nothing behind.
    if (!r.InChunk(at, 76, "background layer")) return false;
    auto* e = NewElementOf<CLayerBackgroundElement>(LAYER_ELEMENT_BACKGROUND);
    e->m_name = layer->m_name;
    auto* d = new LayerBackgroundData();
    d->visible = r.I32(at + 36) != 0;
    d->foreground = r.I32(at + 40) != 0;
    d->spriteIndex = r.I32(at + 44);
    d->htiled = r.I32(at + 48) != 0;
    d->vtiled = r.I32(at + 52) != 0;
    d->stretch = r.I32(at + 56) != 0;
    SetColour(r.U32(at + 60), &d->blend, &d->alpha);
    d->imageIndex = r.F32(at + 64);
    d->animationSpeed = r.F32(at + 68);
    d->speedType = r.I32(at + 72);
    e->m_data = d;
    AddLoaded(room, layer, e);
    return true;
}

bool LoadInstances(RecordReader& r, uint32_t at, CRoomLayers* room, CRoomLayer* layer)
{
    if (!r.InChunk(at, 40, "instance layer")) return false;
    // Read as signed so that a damaged count shows up as negative instead of as a huge number.
    // InChunk reports its own failure, but the negative case never reaches it and needs its own
    // message. Three ids need 40 + 12 = 52 bytes.
    int32_t n = r.I32(at + 36);
    if (n < 0 || !r.InChunk(at, 40 + 4ull * static_cast<uint32_t>(n), "instance layer ids")) {
        if (n < 0) GameData_SetLoadError("ROOM: instance layer at offset %u has a negative count %d", at, n);
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        auto* e = NewElementOf<CLayerInstanceElement>(LAYER_ELEMENT_INSTANCE);
        // Only the id is stored. The instance itself is looked up and bound later by
        // Layer_PrepareElement, once the room runs.
        e->m_instanceId = r.I32(at + 40 + 4 * static_cast<uint32_t>(i));
        AddLoaded(room, layer, e);
    }
    return true;
}

bool LoadAssets(RecordReader& r, uint32_t at, CRoomLayers* room, CRoomLayer* layer)
{
    if (!r.InChunk(at, 48, "asset layer")) return false;
    // Offsets of three independent lists; 0 means the layer has no list of that kind. Elements are
    // created tiles first, then sprites, then sequences.
    uint32_t tiles = r.U32(at + 36), sprites = r.U32(at + 40), sequences = r.U32(at + 44);
    uint32_t count = 0;
    if (tiles != 0) {
        if (!r.List(tiles, &count, "legacy tile list")) return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t t = r.U32(tiles + 4 + 4 * i);
            // Each record is checked before its element is created. When a later record fails, the
            // elements made so far already belong to the layer and are not lost.
            if (!r.InChunk(t, 48, "legacy tile")) return false;
            auto* e = NewElementOf<CLayerTileElement>(LAYER_ELEMENT_TILE);
            // Positions are whole numbers in the file and floats in the element, whereas the
            // scales below are stored as floats.
            e->m_x = static_cast<float>(r.I32(t + 0));
            e->m_y = static_cast<float>(r.I32(t + 4));
            e->m_backgroundIndex = r.I32(t + 8);
            e->m_sourceLeft = r.I32(t + 12);
            e->m_sourceTop = r.I32(t + 16);
            e->m_width = r.I32(t + 20);
            e->m_height = r.I32(t + 24);
            e->m_xscale = r.F32(t + 36);
            e->m_yscale = r.F32(t + 40);
            SetColour(r.U32(t + 44), &e->m_blend, &e->m_alpha);
            e->m_extra = 0.0f;
            e->m_visible = 1;
            AddLoaded(room, layer, e);
        }
    }
    if (sprites != 0) {
        if (!r.List(sprites, &count, "sprite list")) return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t s = r.U32(sprites + 4 + 4 * i);
            if (!r.InChunk(s, 44, "sprite record")) return false;
            const char* name;
            // The name is resolved before the element is made, so a bad text offset can return
            // without an element to release.
            if (!r.Text(r.U32(s), &name, "sprite name")) return false;
            auto* e = NewElementOf<CLayerSpriteElement>(LAYER_ELEMENT_SPRITE);
            e->m_name = name;
            e->m_spriteIndex = r.I32(s + 4);
            e->m_x = static_cast<float>(r.I32(s + 8));
            e->m_y = static_cast<float>(r.I32(s + 12));
            e->m_xscale = r.F32(s + 16);
            e->m_yscale = r.F32(s + 20);
            SetColour(r.U32(s + 24), &e->m_blend, &e->m_alpha);
            e->m_animationSpeed = r.F32(s + 28);
            e->m_speedType = r.I32(s + 32);
            e->m_imageIndex = r.F32(s + 36);
            // The head starts at the image index, so both describe the same frame from the
            // beginning.
            e->m_headPosition = e->m_imageIndex;
            e->m_angle = r.F32(s + 40);
            AddLoaded(room, layer, e);
        }
    }
    if (sequences != 0) {
        if (!r.List(sequences, &count, "sequence list")) return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t s = r.U32(sequences + 4 + 4 * i);
            if (!r.InChunk(s, 44, "sequence record")) return false;
            const char* name;
            if (!r.Text(r.U32(s), &name, "sequence name")) return false;
            auto* e = NewElementOf<CLayerSequenceElement>(LAYER_ELEMENT_SEQUENCE);
            e->m_name = name;
            e->m_sequenceIndex = r.I32(s + 4);
            e->m_x = static_cast<float>(r.I32(s + 8));
            e->m_y = static_cast<float>(r.I32(s + 12));
            e->m_xscale = r.F32(s + 16);
            e->m_yscale = r.F32(s + 20);
            SetColour(r.U32(s + 24), &e->m_blend, &e->m_alpha);
            e->m_speedScale = r.F32(s + 28);
            e->m_kept = r.U32(s + 32);
            e->m_headPosition = r.F32(s + 36);
            e->m_angle = r.F32(s + 40);
            AddLoaded(room, layer, e);
        }
    }
    return true;
}

bool LoadTilemap(RecordReader& r, uint32_t at, CRoomLayers* room, CRoomLayer* layer)
{
    if (!r.InChunk(at, 48, "tilemap layer")) return false;
    int32_t w = r.I32(at + 40), h = r.I32(at + 44);
    if (w < 0 || h < 0) {
        GameData_SetLoadError("ROOM: tilemap layer at offset %u has a negative size %d x %d", at, w, h);
        return false;
    }
    // Multiplied in 64 bits: 70000 by 70000 is 4900000000, more than 32 bits hold. Even the two
    // largest positive sizes, times 4 bytes, still fit, so the range check below sees the true
    // amount.
    uint64_t cells = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (!r.InChunk(at, 48 + 4 * cells, "tilemap cells")) return false;
    auto* e = NewElementOf<CLayerTilemapElement>(LAYER_ELEMENT_TILEMAP);
    e->m_name = layer->m_name;
    e->m_tilesetIndex = r.I32(at + 36);
    e->m_width = w;
    e->m_height = h;
    const uint8_t* data = r.At(at + 48);
    if (cells == 0) {
        e->m_cells = nullptr;
    } else if ((reinterpret_cast<uintptr_t>(data) & 3) == 0) {
        // The cells stay in the loaded game data.
        e->m_cells = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(data));
        // The element only borrows these cells. The flag keeps Layer_SetTilemapSize from freeing
        // memory inside the game data, and that data must stay loaded while the element uses it.
        e->m_ownsCells = false;
    } else {
        // Cells that are not word-aligned in the file are copied, so that every read of a cell is aligned.
        e->m_cells = static_cast<uint32_t*>(MM_ALLOC(4 * cells, false));
        std::memcpy(e->m_cells, data, 4 * cells);
        e->m_ownsCells = true;
    }
    AddLoaded(room, layer, e);
    return true;
}

// The effect record of an effect layer. Parameter entries of one name stand together and share one value type;
// a record that breaks that is refused, since each run of one name fills one parameter.
bool LoadEffect(RecordReader& r, uint32_t at, CRoomLayer* layer)
{
    // Parameters follow the 44-byte head as entries of 12 bytes: value type, name offset and value
    // offset. Two parameters need 44 + 24 = 68 bytes.
    if (!r.InChunk(at, 44, "effect layer")) return false;
    int32_t count = r.I32(at + 40);
    if (count < 0 || !r.InChunk(at, 44 + 12ull * static_cast<uint32_t>(count), "effect parameters")) {
        if (count < 0) GameData_SetLoadError("ROOM: effect layer at offset %u has a negative count %d", at, count);
        return false;
    }
    // The record is not attached to the layer until the whole of it has been read, so each failing
    // path below has to delete it.
    auto* record = new LayerEffectRecord();
    const char* typeName;
    if (!r.Text(r.U32(at + 36), &typeName, "effect type")) {
        delete record;
        return false;
    }
    if (typeName != nullptr) {
        record->typeName = typeName;
        record->hasTypeName = true;
    }
    uint32_t lastName = 0;
    int32_t lastValueType = -1;
    // Offsets of the names whose run has ended. Names are told apart by file offset and not by
    // their text.
    std::vector<uint32_t> closedNames;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t entry = at + 44 + 12 * static_cast<uint32_t>(i);
        int32_t valueType = r.I32(entry);
        uint32_t nameOffset = r.U32(entry + 4);
        uint32_t valueOffset = r.U32(entry + 8);
        // Skipped entries neither start nor end a run, so two entries of one name may have a
        // skipped one between them.
        if (valueOffset == 0) continue;
        const char* value;
        const char* name;
        if (!r.Text(valueOffset, &value, "effect parameter value") || !r.Text(nameOffset, &name, "effect parameter")) {
            delete record;
            return false;
        }
        // Values that mention an image file are passed over before their type is even looked at.
        if (std::strstr(value, ".png") != nullptr || std::strstr(value, ".jpg") != nullptr) continue;
        if (valueType < 0 || valueType > 2) {
            GameData_SetLoadError("ROOM: effect parameter at offset %u has an unknown value type %d", entry, valueType);
            delete record;
            return false;
        }
        // The test for an empty list matters for a first entry without a name: its offset 0 equals
        // the initial lastName, and without the test it would count as a continuation and reach
        // params.back() on an empty vector.
        bool opens = record->params.empty() || nameOffset != lastName;
        if (opens) {
            // For names in the order A, B, A the third entry opens a run again, finds A among the
            // closed names and is refused. In the order A, A, B nothing is closed until B arrives.
            for (uint32_t closed : closedNames) {
                if (closed == nameOffset) {
                    GameData_SetLoadError("ROOM: effect parameter \"%s\" at offset %u does not stand with the "
                                          "other entries of its name",
                                          name != nullptr ? name : "", entry);
                    delete record;
                    return false;
                }
            }
            if (!record->params.empty()) closedNames.push_back(lastName);
            LayerEffectParam p;
            if (name != nullptr) p.name = name;
            // Types 0 and 1 both become float parameters; they differ only in how many numbers an
            // entry adds, which is why a run that mixes them is refused below.
            p.type = valueType == 2 ? EFFECT_PARAM_SAMPLER : EFFECT_PARAM_FLOAT;
            record->params.push_back(std::move(p));
            lastName = nameOffset;
            lastValueType = valueType;
        } else if (valueType != lastValueType) {
            GameData_SetLoadError("ROOM: effect parameter at offset %u mixes value types %d and %d", entry,
                                  lastValueType, valueType);
            delete record;
            return false;
        }
        LayerEffectParam& p = record->params.back();
        if (valueType == 0) {
            double d = 0.0;
            // Text that is not a number counts as 0, so the entry keeps its place among the
            // values.
            if (!VM_TryStringToReal(value, &d)) d = 0.0;
            p.numbers.push_back(static_cast<float>(d));
            p.valueCount += 1;
        } else if (valueType == 1) {
            float rgba[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            // A value without a leading # leaves four zeros. Otherwise the hexadecimal digits are
            // taken apart from the lowest byte up: "#80FF0000" becomes 0, 0, 1 and about 0.502.
            if (value[0] == '#') {
                char buffer[16];
                std::snprintf(buffer, sizeof buffer, "0x%s", value + 1);
                uint32_t colour = static_cast<uint32_t>(std::strtoull(buffer, nullptr, 16));
                for (int b = 0; b < 4; ++b)
                    rgba[b] = static_cast<float>((colour >> (8 * b)) & 0xFF) / 255.0f;
            }
            p.numbers.insert(p.numbers.end(), rgba, rgba + 4);
            // One colour entry counts as four values, keeping valueCount equal to the size of
            // numbers.
            p.valueCount += 4;
        } else {
            // Type 2 values are kept as text and are not interpreted here.
            p.texts.emplace_back(value);
            p.valueCount += 1;
        }
    }
    // The layer owns its record, so one that is already there is freed before it is replaced;
    // deleting a null pointer does nothing.
    delete layer->m_effectRecord;
    layer->m_effectRecord = record;
    return true;
}

} // namespace

bool Layer_LoadRoomLayers(CRoomLayers* room, const LayerDataSpan& span, uint32_t listOffset)
{
    // No room or no layer list is a valid, empty result and not an error.
    if (room == nullptr || listOffset == 0) return true;
    // The layers and elements made below come from the pools, which have to exist first.
    if (!Layer_PoolsExist()) Layer_Init();
    RecordReader r(span);
    uint32_t count;
    if (!r.List(listOffset, &count, "layer list")) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = r.U32(listOffset + 4 + 4 * i);
        // The 36-byte header is common to the kinds of layer; the loader for the kind then checks
        // the larger size it needs.
        if (!r.InChunk(at, 36, "layer record")) return false;
        const char* name;
        if (!r.Text(r.U32(at), &name, "layer name")) return false;
        CRoomLayer* layer = Layer_TakeLayer();
        // The name is shared and not copied: it points into the game data image.
        layer->ShareName(name);
        layer->m_id = r.I32(at + 4);
        layer->m_depth = r.I32(at + 12);
        layer->m_x = r.F32(at + 16);
        layer->m_y = r.F32(at + 20);
        layer->m_hspeed = r.F32(at + 24);
        layer->m_vspeed = r.F32(at + 28);
        layer->m_visible = r.I32(at + 32) != 0;
        // The layer joins the room first, so that a damaged record later on leaves nothing unowned.
        Layer_LinkByDepth(room, layer);
        Layer_SetHighestLoadedId(layer->m_id);
        bool ok = true;
        // The kind decides which loader reads the bytes after the header. An unknown kind is not
        // an error and leaves a layer without elements.
        switch (r.I32(at + 8)) {
        case LAYER_KIND_BACKGROUND:
            ok = LoadBackground(r, at, room, layer);
            break;
        case LAYER_KIND_INSTANCES:
            ok = LoadInstances(r, at, room, layer);
            break;
        case LAYER_KIND_ASSETS:
            ok = LoadAssets(r, at, room, layer);
            break;
        case LAYER_KIND_TILEMAP:
            ok = LoadTilemap(r, at, room, layer);
            break;
        case LAYER_KIND_EFFECT:
            ok = LoadEffect(r, at, layer);
            break;
        default:
            break;
        }
        // Loading stops at the first bad record. The layers linked so far, including this one,
        // stay in the room for the caller to clear.
        if (!ok) return false;
    }
    return true;
}

// ---- the run-time copy ------------------------------------------------------------------------------------------

namespace {

// Makes an element with the same id and name but no layer yet; the caller inserts it. Storage such
// as background data, tile lists and cells is duplicated, so changes in the running room do not
// reach the template. Bound instances are not carried over, only their ids.
CLayerElement* CopyElement(const CLayerElement* src)
{
    CLayerElement* dst = Layer_NewElement(src->m_type);
    // A type for which Layer_NewElement makes nothing gives null, and Layer_BuildRoomLayers then
    // leaves that element out.
    if (dst == nullptr) return nullptr;
    dst->m_id = src->m_id;
    dst->m_name = src->m_name;
    switch (src->m_type) {
    case LAYER_ELEMENT_BACKGROUND: {
        auto* s = static_cast<const CLayerBackgroundElement*>(src);
        if (s->m_data != nullptr)
            static_cast<CLayerBackgroundElement*>(dst)->m_data = new LayerBackgroundData(*s->m_data);
        break;
    }
    case LAYER_ELEMENT_INSTANCE:
        static_cast<CLayerInstanceElement*>(dst)->m_instanceId =
            static_cast<const CLayerInstanceElement*>(src)->m_instanceId;
        break;
    case LAYER_ELEMENT_OLD_TILEMAP: {
        auto* s = static_cast<const CLayerOldTilemapElement*>(src);
        auto* d = static_cast<CLayerOldTilemapElement*>(dst);
        if (s->m_tiles != nullptr && s->m_tileListCount > 0) {
            size_t bytes = sizeof(LegacyTileRecord) * static_cast<size_t>(s->m_tileListCount);
            d->m_tiles = static_cast<LegacyTileRecord*>(MM_ALLOC(bytes, false));
            std::memcpy(d->m_tiles, s->m_tiles, bytes);
            d->m_tileListCount = s->m_tileListCount;
        }
        // Tile blocks are copied one by one and appended at the tail, so the chain keeps its
        // order.
        for (const LayerTileBlock* b = s->m_firstBlock; b != nullptr; b = b->m_next) {
            LayerTileBlock* copy = Layer_TakeTileBlock();
            std::memcpy(copy->entries, b->entries, sizeof copy->entries);
            copy->count = b->count;
            copy->m_prev = d->m_lastBlock;
            copy->m_next = nullptr;
            if (d->m_lastBlock != nullptr)
                d->m_lastBlock->m_next = copy;
            else
                d->m_firstBlock = copy;
            d->m_lastBlock = copy;
            ++d->m_blockCount;
        }
        d->m_tileCount = s->m_tileCount;
        // Copied blocks already hold the tiles. Marking the element prepared stops
        // Layer_PrepareElement from building blocks from m_tiles as well, which would add the
        // tiles a second time.
        if (d->m_blockCount > 0) d->m_prepared = 1;
        break;
    }
    case LAYER_ELEMENT_SPRITE: {
        auto* s = static_cast<const CLayerSpriteElement*>(src);
        auto* d = static_cast<CLayerSpriteElement*>(dst);
        d->m_spriteIndex = s->m_spriteIndex;
        d->m_imageIndex = s->m_imageIndex;
        d->m_animationSpeed = s->m_animationSpeed;
        d->m_speedType = s->m_speedType;
        d->m_xscale = s->m_xscale;
        d->m_yscale = s->m_yscale;
        d->m_angle = s->m_angle;
        d->m_blend = s->m_blend;
        d->m_alpha = s->m_alpha;
        d->m_x = s->m_x;
        d->m_y = s->m_y;
        // Taken from the image index, not from the source's head, so the copy starts at the frame
        // it shows.
        d->m_headPosition = s->m_imageIndex;
        break;
    }
    case LAYER_ELEMENT_TILEMAP: {
        auto* s = static_cast<const CLayerTilemapElement*>(src);
        auto* d = static_cast<CLayerTilemapElement*>(dst);
        d->m_tilesetIndex = s->m_tilesetIndex;
        d->m_x = s->m_x;
        d->m_y = s->m_y;
        d->m_width = s->m_width;
        d->m_height = s->m_height;
        d->m_animationFrame = s->m_animationFrame;
        // Widened before multiplying, so the product is not formed in 32-bit integers. The copy
        // gets cells of its own even where the source only borrows them from the game data, since
        // a running room may write to them.
        size_t cells = static_cast<size_t>(s->m_width) * static_cast<size_t>(s->m_height);
        if (s->m_cells != nullptr && cells > 0) {
            d->m_cells = static_cast<uint32_t*>(MM_ALLOC(4 * cells, false));
            std::memcpy(d->m_cells, s->m_cells, 4 * cells);
            d->m_ownsCells = true;
        }
        break;
    }
    case LAYER_ELEMENT_PARTICLE_SYSTEM:
        static_cast<CLayerParticleElement*>(dst)->m_systemId =
            static_cast<const CLayerParticleElement*>(src)->m_systemId;
        break;
    case LAYER_ELEMENT_TILE: {
        auto* s = static_cast<const CLayerTileElement*>(src);
        auto* d = static_cast<CLayerTileElement*>(dst);
        // The assignment below copies the whole object, including the base part with its id, layer
        // and list links. The base is saved first and put back afterwards, or the copy would carry
        // the source's links.
        CLayerElement common = *d;
        *d = *s;
        static_cast<CLayerElement&>(*d) = common;
        break;
    }
    case LAYER_ELEMENT_SEQUENCE: {
        auto* s = static_cast<const CLayerSequenceElement*>(src);
        auto* d = static_cast<CLayerSequenceElement*>(dst);
        CLayerElement common = *d;
        *d = *s;
        static_cast<CLayerElement&>(*d) = common;
        // The one field that does not follow the source: the copy starts with it cleared.
        d->m_changed = 0;
        break;
    }
    default:
        break;
    }
    return dst;
}

} // namespace

void Layer_BuildRoomLayers(CRoomLayers* destination, const CRoomLayers* source)
{
    if (destination == nullptr || source == nullptr) return;
    // Removes what the destination held before. The list of effect layers is emptied separately,
    // because Layer_ClearRoomLayers does not touch it.
    Layer_ClearRoomLayers(destination);
    destination->m_effectLayerIds.ids.clear();
    bool needScriptInstance = false;
    // The source list is already in order, so adding each copy at the back keeps that order
    // without sorting by depth again.
    for (const CRoomLayer* s = source->m_layers.m_first; s != nullptr; s = s->m_next) {
        CRoomLayer* l = Layer_TakeLayer();
        l->m_id = s->m_id;
        l->m_depth = s->m_depth;
        l->m_x = s->m_x;
        l->m_y = s->m_y;
        l->m_hspeed = s->m_hspeed;
        l->m_vspeed = s->m_vspeed;
        l->m_visible = s->m_visible;
        // The layer joins the room before its scripts are checked, so that a raised error leaves nothing unowned.
        destination->m_layers.PushBack(l);
        // The copy has the same id as its template layer, so ids known from the template find the
        // matching layer in the running room.
        destination->m_layerMap.Insert(l->m_id, l);
        if (s->m_ownsName)
            l->SetName(s->m_name);
        else
            l->ShareName(s->m_name);
        l->SetBeginScript(s->m_beginScript);
        l->SetEndScript(s->m_endScript);
        l->SetEffectValue(s->m_effect);
        if (Effect_IsEffect(s->m_effect)) destination->m_effectLayerIds.Add(l->m_id);
        l->m_shader = s->m_shader;
        // A deep copy, because each layer deletes its own record; a shared pointer would be freed
        // twice.
        if (s->m_effectRecord != nullptr) l->m_effectRecord = new LayerEffectRecord(*s->m_effectRecord);
        bool validBegin, validEnd;
        // The getters are called for the validity flag alone. One valid begin or end script on one
        // layer is enough to need the script instance.
        l->GetBeginScript(&validBegin);
        l->GetEndScript(&validEnd);
        needScriptInstance = needScriptInstance || validBegin || validEnd;
        for (const CLayerElement* e = s->m_elements.m_first; e != nullptr; e = e->m_next) {
            CLayerElement* copy = CopyElement(e);
            if (copy != nullptr) Layer_InsertElement(destination, l, copy, false);
        }
    }
    // Asked for once after the loop, however many layers have scripts, and only if the service is
    // installed.
    if (needScriptInstance && Layer_Services().ensureScriptInstance != nullptr) Layer_Services().ensureScriptInstance();
}

namespace {

// Spreads the flat tile list over a chain of fixed-size blocks. The element must have no blocks
// yet, because the slot is computed from i alone: tile 0 opens the first block, and tile
// LAYER_TILE_BLOCK_ENTRIES opens the second at slot 0.
void PrepareOldTilemap(CLayerOldTilemapElement* e)
{
    e->m_tileCount = e->m_tileListCount;
    for (int32_t i = 0; i < e->m_tileListCount; ++i) {
        if (i % LAYER_TILE_BLOCK_ENTRIES == 0) {
            LayerTileBlock* b = Layer_TakeTileBlock();
            b->count = 0;
            b->m_prev = e->m_lastBlock;
            b->m_next = nullptr;
            if (e->m_lastBlock != nullptr)
                e->m_lastBlock->m_next = b;
            else
                e->m_firstBlock = b;
            e->m_lastBlock = b;
            ++e->m_blockCount;
        }
        // The source record is left unchanged, so the blocks can be released and built again from
        // the same list.
        const LegacyTileRecord& t = e->m_tiles[i];
        LayerTileEntry& entry = e->m_lastBlock->entries[i % LAYER_TILE_BLOCK_ENTRIES];
        entry.x = static_cast<float>(t.x);
        entry.y = static_cast<float>(t.y);
        entry.backgroundIndex = t.backgroundIndex;
        entry.sourceLeft = t.sourceLeft;
        entry.sourceTop = t.sourceTop;
        entry.sourceWidth = t.sourceWidth;
        entry.sourceHeight = t.sourceHeight;
        entry.depth = static_cast<float>(t.depth);
        entry.tileId = t.tileId;
        entry.xscale = t.xscale;
        entry.yscale = t.yscale;
        SetColour(t.colour, &entry.blend, &entry.alpha);
        entry.visible = 1;
        // Raised per tile, so the last block ends with just the number of entries in use, while
        // earlier blocks are full.
        ++e->m_lastBlock->count;
    }
    e->m_prepared = 1;
}

// Callback for CInstance_ForEachInIdMap; the context is the room. Instances that an element has
// already claimed carry the flag and are left where they are.
void PlaceIfOffLayer(CInstance* instance, void* context)
{
    if (!instance->Has(INSTANCE_ON_LAYER)) Layer_PlaceInstance(static_cast<CRoomLayers*>(context), instance);
}

} // namespace

// Gives an element what it needs while the room runs. A prepared element is skipped, so calling
// this again is harmless. When an instance or sequence cannot be found or created, the element
// stays unprepared and a later call can try again.
void Layer_PrepareElement(CRoomLayers* room, CRoomLayer* layer, CLayerElement* element)
{
    if (room == nullptr || layer == nullptr || element == nullptr || element->m_prepared) return;
    // The test assumes the type constants run in one unbroken range from background to sequence.
    if (element->m_type < LAYER_ELEMENT_BACKGROUND || element->m_type > LAYER_ELEMENT_SEQUENCE) return;
    switch (element->m_type) {
    case LAYER_ELEMENT_INSTANCE: {
        auto* ie = static_cast<CLayerInstanceElement*>(element);
        if (ie->m_instanceId < 0) return;
        CInstance* instance = CInstance_FindById(ie->m_instanceId);
        if (instance == nullptr) return;
        // The instance may still be held by another element, perhaps on another layer of this
        // room. That element is removed first, so that one instance is never bound to two elements
        // at once.
        if (instance->Has(INSTANCE_ON_LAYER) && instance->m_layer != -1) {
            CRoomLayer* old = nullptr;
            for (CRoomLayer* l = room->m_layers.m_first; l != nullptr; l = l->m_next)
                if (l->m_id == instance->m_layer) {
                    old = l;
                    break;
                }
            if (old != nullptr) {
                for (CLayerElement* e = old->m_elements.m_first; e != nullptr; e = e->m_next) {
                    // Compares the bound pointer and not the id, so an element that merely names
                    // this instance but has not been prepared does not match.
                    if (e != element && e->m_type == LAYER_ELEMENT_INSTANCE &&
                        static_cast<CLayerInstanceElement*>(e)->m_instance == instance) {
                        old->m_elements.Remove(e);
                        room->m_elementMap.Delete(e->m_id);
                        // The cache must not keep pointing at the element about to be released.
                        if (room->m_elementCache == e) room->m_elementCache = nullptr;
                        Layer_ReleaseElement(e);
                        break;
                    }
                }
            }
        }
        ie->m_instance = instance;
        // Entered after the old element has gone, so that the map leads to the element that now
        // holds the instance.
        room->m_instanceMap.Insert(ie->m_instanceId, ie);
        instance->m_instanceFlags |= INSTANCE_ON_LAYER;
        instance->m_layer = layer->m_id;
        ie->m_prepared = 1;
        return;
    }
    case LAYER_ELEMENT_OLD_TILEMAP:
        PrepareOldTilemap(static_cast<CLayerOldTilemapElement*>(element));
        return;
    case LAYER_ELEMENT_SEQUENCE: {
        auto* se = static_cast<CLayerSequenceElement*>(element);
        const LayerServices& services = Layer_Services();
        if (services.prepareSequenceElement == nullptr || !services.prepareSequenceElement(room, se)) {
            DebugConsole->Output("Couldn't create new sequence instance for layer element\n");
            return;
        }
        room->m_sequenceElementIds.Add(element->m_id);
        element->m_prepared = 1;
        return;
    }
    // Other kinds need no further work and are just marked.
    default:
        element->m_prepared = 1;
        return;
    }
}

void Layer_PrepareRoom(CRoomLayers* room)
{
    // Applies only to game data with the newerTool flag; for other data the room's layers are left
    // unprepared.
    if (room == nullptr || !GeneralInfo_Get().newerTool) return;
    for (CRoomLayer* l = room->m_layers.m_first; l != nullptr; l = l->m_next) {
        for (CLayerElement* e = l->m_elements.m_first; e != nullptr;) {
            CLayerElement* next = e->m_next;
            Layer_PrepareElement(room, l, e);
            e = next;
        }
    }
    // Must follow the loop above: preparing elements is what sets INSTANCE_ON_LAYER. Run earlier,
    // this would also place instances whose own element was still waiting.
    CInstance_ForEachInIdMap(PlaceIfOffLayer, room);
    // Last, when the layers hold their instances. Layer_DeactivateInstances and
    // Layer_ActivateInstances stop at the first instance in the other state and so depend on the
    // deactivated ones being at the end.
    for (CRoomLayer* l = room->m_layers.m_first; l != nullptr; l = l->m_next)
        Layer_MoveDeactivatedToEnd(l);
}

// Undoes Layer_PrepareElement but keeps the element on its layer, ready to be prepared again. An
// element that was never prepared has nothing to release and is skipped.
void Layer_ReleaseElementRuntime(CRoomLayers* room, CLayerElement* element)
{
    if (element == nullptr || !element->m_prepared) return;
    switch (element->m_type) {
    case LAYER_ELEMENT_INSTANCE: {
        auto* ie = static_cast<CLayerInstanceElement*>(element);
        // Looked up by id instead of through m_instance, because the instance may no longer exist;
        // then only the element's side is reset.
        CInstance* instance = CInstance_FindById(ie->m_instanceId);
        if (instance != nullptr) {
            instance->m_instanceFlags &= ~INSTANCE_ON_LAYER;
            instance->m_layer = -1;
        }
        ie->m_instance = nullptr;
        break;
    }
    case LAYER_ELEMENT_OLD_TILEMAP: {
        auto* e = static_cast<CLayerOldTilemapElement*>(element);
        for (LayerTileBlock* b = e->m_firstBlock; b != nullptr;) {
            // Read before the block goes back to the pool, after which its links are no longer
            // ours to follow.
            LayerTileBlock* next = b->m_next;
            b->count = 0;
            Layer_ReleaseTileBlock(b);
            b = next;
        }
        // The chain is reset to empty, as PrepareOldTilemap appends to whatever is there. The tile
        // list in m_tiles stays.
        e->m_firstBlock = e->m_lastBlock = nullptr;
        e->m_blockCount = 0;
        break;
    }
    case LAYER_ELEMENT_SEQUENCE:
        if (Layer_Services().releaseSequenceElement != nullptr)
            Layer_Services().releaseSequenceElement(room, static_cast<CLayerSequenceElement*>(element));
        // The service gets the room even when it is null; only the id list needs a real one.
        if (room != nullptr) room->m_sequenceElementIds.Remove(element->m_id);
        break;
    default:
        break;
    }
    element->m_prepared = 0;
}

// Releases the run-time parts of the whole room while leaving its layers and elements in place,
// unlike Layer_ClearRoomLayers, which removes them too.
void Layer_ReleaseRoomRuntime(CRoomLayers* room)
{
    if (room == nullptr) return;
    for (CRoomLayer* l = room->m_layers.m_first; l != nullptr; l = l->m_next)
        for (CLayerElement* e = l->m_elements.m_first; e != nullptr; e = e->m_next)
            Layer_ReleaseElementRuntime(room, e);
}

void Layer_ClearRoomLayers(CRoomLayers* room)
{
    if (room == nullptr) return;
    // Takes the first layer until none is left, and within it the first element, so no pointer to
    // a removed item has to be carried over. Elements go before their layer because removing them
    // needs it.
    while (CRoomLayer* layer = room->m_layers.m_first) {
        while (layer->m_elements.m_first != nullptr)
            Layer_RemoveElementFromLayer(room, layer, layer->m_elements.m_first, false);
        room->m_layers.Remove(layer);
        Layer_ReleaseLayer(layer);
    }
    // The maps are started afresh at their present capacity, which drops entries that would point
    // at released layers and elements.
    room->m_layerMap.Init(room->m_layerMap.Capacity());
    room->m_elementMap.Init(room->m_elementMap.Capacity());
    room->m_instanceMap.Init(room->m_instanceMap.Capacity());
    room->m_elementCache = nullptr;
    room->m_sequenceElementIds.ids.clear();
}

// Resizes the grid and keeps the cells that lie in both the old and the new size, anchored at the
// top left. False means a null tilemap or too many cells, and in both cases nothing has been
// changed.
bool Layer_SetTilemapSize(CLayerTilemapElement* tilemap, int32_t width, int32_t height)
{
    if (tilemap == nullptr) return false;
    if (width == tilemap->m_width && height == tilemap->m_height) return true;
    // Zero and negative sizes become 1, so the grid has at least one cell. This also makes the
    // conversion to unsigned below harmless.
    if (width < 2) width = 1;
    if (height < 2) height = 1;
    uint64_t cells = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (cells > LAYER_TILEMAP_MAX_CELLS) return false;
    auto* grid = static_cast<uint32_t*>(MM_ALLOC(4 * cells, true));
    // Going from 4 x 3 to 6 x 2 copies 2 rows of 4 cells. Rows are copied singly because their
    // starts differ: row 1 begins at cell 4 in the old grid and at cell 6 in the new one.
    int32_t rows = height < tilemap->m_height ? height : tilemap->m_height;
    int32_t cols = width < tilemap->m_width ? width : tilemap->m_width;
    if (tilemap->m_cells != nullptr && cols > 0)
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(grid + static_cast<size_t>(y) * width,
                        tilemap->m_cells + static_cast<size_t>(y) * tilemap->m_width, 4 * static_cast<size_t>(cols));
    // Freed only after the copy has read from it, and only when the element owns it; borrowed
    // cells belong to the game data.
    if (tilemap->m_ownsCells) MM_FREE(tilemap->m_cells);
    tilemap->m_cells = grid;
    tilemap->m_ownsCells = true;
    // The size changes last, since the copy above still needs the old width to find each row.
    tilemap->m_width = width;
    tilemap->m_height = height;
    return true;
}
