/*
 * Keeps the layers of a room and the elements on them: it creates, finds, orders and removes both.
 * Layers, elements and tile blocks come from growing pools and go back to them, so an object must
 * be unlinked and its owned memory freed before it is released. Each room has its layers in a list
 * of ascending depth, with maps from ids to layers, elements and instance elements that must
 * change in step with the lists. Instances carry a flag and a layer id that mirror the element
 * holding them. Destroying an instance can run script code, so removal finishes its own
 * bookkeeping first.
 */
#include "room/Layers.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/CInstance.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "core/StringValues.h"
#include "core/ZBObjectBase.h"
#include "datafile/GeneralInfo.h"
#include "room/Cameras.h"
#include "room/LayerServices.h"

// Set back to the default by each Layer_Init call, not just by the first.
uint32_t Layer_GlobalTileMask = TILE_DEFAULT_MASK;

namespace {

int32_t g_nextElementId = 0;
// Rises through Layer_SetHighestLoadedId and is not lowered here. New layer ids start above it, so
// they do not meet the ids of loaded layers.
int32_t g_highestLoadedId = 0;
int32_t g_lastLayerId = 0;

// Layer_PlaceInstance and Layer_UpdateInstanceOrder do nothing when this is false.
bool RoomsHaveLayers()
{
    return GeneralInfo_Get().newerTool;
}

// Folds the letters A to Z alone, by adding 32 ('A' 65 becomes 'a' 97); other bytes, such as those
// of accented UTF-8 letters, must match exactly. Neither argument may be null.
bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return false;
        // Both strings end here, since the two bytes were just found equal.
        if (ca == 0) return true;
    }
}

// Sets the pool's kind on a fresh object.
template <typename T> void SetKind(T* object)
{
    // Layers and tile blocks do not derive from CLayerElement and have no type to set. For
    // elements the type must be right, because Layer_ReleaseElement picks the pool by it.
    if constexpr (std::is_base_of_v<CLayerElement, T>) {
        uint32_t type = LAYER_ELEMENT_UNDEFINED;
        if constexpr (std::is_same_v<T, CLayerBackgroundElement>) type = LAYER_ELEMENT_BACKGROUND;
        if constexpr (std::is_same_v<T, CLayerInstanceElement>) type = LAYER_ELEMENT_INSTANCE;
        if constexpr (std::is_same_v<T, CLayerOldTilemapElement>) type = LAYER_ELEMENT_OLD_TILEMAP;
        if constexpr (std::is_same_v<T, CLayerSpriteElement>) type = LAYER_ELEMENT_SPRITE;
        if constexpr (std::is_same_v<T, CLayerTilemapElement>) type = LAYER_ELEMENT_TILEMAP;
        if constexpr (std::is_same_v<T, CLayerParticleElement>) type = LAYER_ELEMENT_PARTICLE_SYSTEM;
        if constexpr (std::is_same_v<T, CLayerTileElement>) type = LAYER_ELEMENT_TILE;
        if constexpr (std::is_same_v<T, CLayerSequenceElement>) type = LAYER_ELEMENT_SEQUENCE;
        object->m_type = type;
    } else {
        (void)object;
    }
}

} // namespace

// ---- pools --------------------------------------------------------------------------------------------------------

template <typename T> CLayerElementPool<T>::~CLayerElementPool()
{
    // The objects were built inside raw blocks by placement new, so the memory goes back block by
    // block, not object by object.
    for (void* block : m_blocks)
        MM_FREE(block);
}

// Adds one block of m_batch objects to the free list, which is chained through the objects' own
// m_next. Each object goes in at the head, so the last one of the block is handed out first.
template <typename T> void CLayerElementPool<T>::Refill()
{
    int32_t n = m_batch;
    T* block = static_cast<T*>(MM_ALLOC(sizeof(T) * static_cast<size_t>(n), true));
    m_blocks.push_back(block);
    for (int32_t i = 0; i < n; ++i) {
        T* object = new (&block[i]) T();
        SetKind(object);
        object->m_next = m_free;
        m_free = object;
    }
    m_freeCount += n;
    m_allocated += n;
}

// Makes the first batch without doubling the batch size, unlike a refill from Take.
template <typename T> void CLayerElementPool<T>::Prime()
{
    if (m_allocated == 0) Refill();
}

template <typename T> T* CLayerElementPool<T>::Take()
{
    if (m_free == nullptr) {
        Refill();
        // Growth doubles: a pool primed with 32 adds 32 when it first runs dry, for 64 in all,
        // then 64 for 128, and so on.
        m_batch *= 2;
    }
    T* object = m_free;
    m_free = static_cast<T*>(object->m_next);
    // Clears the free-list link, so the object does not appear to have a neighbour when it joins
    // another list.
    object->m_next = nullptr;
    --m_freeCount;
    return object;
}

template <typename T> void CLayerElementPool<T>::Release(T* object)
{
    // Destroying and rebuilding the object in place gives the next Take default values. Memory
    // held through plain pointers must be freed before this, and m_next is overwritten, so the
    // object must already be off its list. A second release of the same object would tie the free
    // list into a loop.
    object->~T();
    new (object) T();
    SetKind(object);
    object->m_next = m_free;
    m_free = object;
    ++m_freeCount;
}

// The pool's members are defined in this source file, so each pooled type needs its instantiation
// here for other sources to link against it.
template class CLayerElementPool<CRoomLayer>;
template class CLayerElementPool<CLayerBackgroundElement>;
template class CLayerElementPool<CLayerInstanceElement>;
template class CLayerElementPool<CLayerOldTilemapElement>;
template class CLayerElementPool<CLayerSpriteElement>;
template class CLayerElementPool<CLayerTilemapElement>;
template class CLayerElementPool<CLayerParticleElement>;
template class CLayerElementPool<CLayerTileElement>;
template class CLayerElementPool<CLayerSequenceElement>;
template class CLayerElementPool<LayerTileBlock>;

namespace {

// The numbers are the first batch sizes, largest for tiles and instances.
struct LayerPools
{
    CLayerElementPool<CRoomLayer> layers{32};
    CLayerElementPool<CLayerBackgroundElement> backgrounds{32};
    CLayerElementPool<CLayerInstanceElement> instances{256};
    CLayerElementPool<CLayerOldTilemapElement> oldTilemaps{32};
    CLayerElementPool<CLayerSpriteElement> sprites{64};
    CLayerElementPool<CLayerTilemapElement> tilemaps{32};
    CLayerElementPool<CLayerParticleElement> particles{32};
    CLayerElementPool<CLayerTileElement> tiles{1024};
    CLayerElementPool<CLayerSequenceElement> sequences{32};
    CLayerElementPool<LayerTileBlock> tileBlocks{32};
};

// Made once and kept for the whole process: pooled objects are never given back while the program runs.
LayerPools* g_pools = nullptr;

LayerPools& Pools()
{
    // The first use creates the pools, so callers need not have run Layer_Init.
    if (g_pools == nullptr) Layer_Init();
    return *g_pools;
}

template <typename P> LayerPoolStats StatsOf(const P& p)
{
    return LayerPoolStats{p.FreeCount(), p.BatchSize(), p.Allocated()};
}

} // namespace

// A repeated call keeps the existing pools and the objects taken from them, and resets just the
// tile mask.
void Layer_Init()
{
    if (g_pools == nullptr) {
        g_pools = new LayerPools();
        // Every pool starts with its first batch.
        LayerPools& p = *g_pools;
        p.layers.Prime();
        p.backgrounds.Prime();
        p.instances.Prime();
        p.oldTilemaps.Prime();
        p.sprites.Prime();
        p.tilemaps.Prime();
        p.particles.Prime();
        p.tiles.Prime();
        p.sequences.Prime();
        p.tileBlocks.Prime();
    }
    Layer_GlobalTileMask = TILE_DEFAULT_MASK;
}

bool Layer_PoolsExist()
{
    return g_pools != nullptr;
}

// Takes an element type or one of the two extra pool constants; another number gives zeros. Asking
// creates the pools when they do not exist yet, which Layer_PoolsExist does not.
LayerPoolStats Layer_PoolStats(int32_t pool)
{
    LayerPools& p = Pools();
    switch (pool) {
    case LAYER_POOL_LAYERS:
        return StatsOf(p.layers);
    case LAYER_ELEMENT_BACKGROUND:
        return StatsOf(p.backgrounds);
    case LAYER_ELEMENT_INSTANCE:
        return StatsOf(p.instances);
    case LAYER_ELEMENT_OLD_TILEMAP:
        return StatsOf(p.oldTilemaps);
    case LAYER_ELEMENT_SPRITE:
        return StatsOf(p.sprites);
    case LAYER_ELEMENT_TILEMAP:
        return StatsOf(p.tilemaps);
    case LAYER_ELEMENT_PARTICLE_SYSTEM:
        return StatsOf(p.particles);
    case LAYER_ELEMENT_TILE:
        return StatsOf(p.tiles);
    case LAYER_ELEMENT_SEQUENCE:
        return StatsOf(p.sequences);
    case LAYER_POOL_TILE_BLOCKS:
        return StatsOf(p.tileBlocks);
    default:
        return LayerPoolStats{0, 0, 0};
    }
}

int32_t Layer_PeekNextElementId()
{
    return g_nextElementId;
}

// Returns the current number and then steps it: the first call gives 0, the next 1. An id is not
// handed back when its element goes.
int32_t Layer_TakeElementId()
{
    return g_nextElementId++;
}

int32_t Layer_HighestLoadedId()
{
    return g_highestLoadedId;
}

void Layer_SetHighestLoadedId(int32_t id)
{
    // Keeps the maximum: 5 followed by 3 leaves 5.
    if (id > g_highestLoadedId) g_highestLoadedId = id;
}

int32_t Layer_LastLayerId()
{
    return g_lastLayerId;
}

CRoomLayer* Layer_TakeLayer()
{
    return Pools().layers.Take();
}

// Frees what the layer holds and returns it to the pool. It does not touch the room's list and
// maps or the layer's elements; Layer_Destroy and MergeInto clear those beforehand.
void Layer_ReleaseLayer(CRoomLayer* layer)
{
    if (layer == nullptr) return;
    // The handle belongs to the collector and can outlive the layer. It is cut off first, so that
    // a later mark does not reach into a recycled layer.
    Layer_GCProxy_Detach(layer->m_scriptHandle);
    layer->m_scriptHandle = nullptr;
    // A name set by ShareName belongs to the game data and is left alone.
    if (layer->m_ownsName) MM_FREE(layer->m_name);
    delete layer->m_effectRecord;
    RValue_Free(&layer->m_beginScript);
    RValue_Free(&layer->m_endScript);
    RValue_Free(&layer->m_effect);
    Pools().layers.Release(layer);
}

// The element comes with its type set but without an id or a layer; Layer_AddElement supplies
// both. An unknown type gives null.
CLayerElement* Layer_NewElement(uint32_t type)
{
    LayerPools& p = Pools();
    switch (type) {
    case LAYER_ELEMENT_BACKGROUND:
        return p.backgrounds.Take();
    case LAYER_ELEMENT_INSTANCE:
        return p.instances.Take();
    case LAYER_ELEMENT_OLD_TILEMAP:
        return p.oldTilemaps.Take();
    case LAYER_ELEMENT_SPRITE:
        return p.sprites.Take();
    case LAYER_ELEMENT_TILEMAP:
        return p.tilemaps.Take();
    case LAYER_ELEMENT_PARTICLE_SYSTEM:
        return p.particles.Take();
    case LAYER_ELEMENT_TILE:
        return p.tiles.Take();
    case LAYER_ELEMENT_SEQUENCE:
        return p.sequences.Take();
    default:
        return nullptr;
    }
}

CLayerParticleElement* Layer_NewParticleSystemElement()
{
    return Pools().particles.Take();
}

CLayerSequenceElement* Layer_NewSequenceElement()
{
    return Pools().sequences.Take();
}

namespace {

// Frees what an element owns (background data, legacy tile list and blocks, owned cells).
void FreeElementData(CLayerElement* element)
{
    switch (element->m_type) {
    case LAYER_ELEMENT_BACKGROUND: {
        auto* e = static_cast<CLayerBackgroundElement*>(element);
        delete e->m_data;
        e->m_data = nullptr;
        break;
    }
    case LAYER_ELEMENT_OLD_TILEMAP: {
        auto* e = static_cast<CLayerOldTilemapElement*>(element);
        // Only the array is freed here; the blocks are pool objects and go back one by one.
        MM_FREE(e->m_tiles);
        e->m_tiles = nullptr;
        for (LayerTileBlock* b = e->m_firstBlock; b != nullptr;) {
            // The next block is read first, because releasing a block puts it on the free list and
            // changes its m_next.
            LayerTileBlock* next = b->m_next;
            Layer_ReleaseTileBlock(b);
            b = next;
        }
        e->m_firstBlock = e->m_lastBlock = nullptr;
        e->m_blockCount = 0;
        break;
    }
    case LAYER_ELEMENT_TILEMAP: {
        auto* e = static_cast<CLayerTilemapElement*>(element);
        // Cells the element does not own stay allocated; the element just drops its pointer to
        // them.
        if (e->m_ownsCells) MM_FREE(e->m_cells);
        e->m_cells = nullptr;
        break;
    }
    default:
        break;
    }
}

} // namespace

// Frees the element's data and returns it to the pool of its type. The element must be out of its
// layer's list and the room's maps by now, since the pool reuses its link and resets its fields.
void Layer_ReleaseElement(CLayerElement* element)
{
    if (element == nullptr) return;
    FreeElementData(element);
    LayerPools& p = Pools();
    switch (element->m_type) {
    case LAYER_ELEMENT_BACKGROUND:
        p.backgrounds.Release(static_cast<CLayerBackgroundElement*>(element));
        break;
    case LAYER_ELEMENT_INSTANCE:
        p.instances.Release(static_cast<CLayerInstanceElement*>(element));
        break;
    case LAYER_ELEMENT_OLD_TILEMAP:
        p.oldTilemaps.Release(static_cast<CLayerOldTilemapElement*>(element));
        break;
    case LAYER_ELEMENT_SPRITE:
        p.sprites.Release(static_cast<CLayerSpriteElement*>(element));
        break;
    case LAYER_ELEMENT_TILEMAP:
        p.tilemaps.Release(static_cast<CLayerTilemapElement*>(element));
        break;
    case LAYER_ELEMENT_PARTICLE_SYSTEM:
        p.particles.Release(static_cast<CLayerParticleElement*>(element));
        break;
    case LAYER_ELEMENT_TILE:
        p.tiles.Release(static_cast<CLayerTileElement*>(element));
        break;
    case LAYER_ELEMENT_SEQUENCE:
        p.sequences.Release(static_cast<CLayerSequenceElement*>(element));
        break;
    default:
        break;
    }
}

LayerTileBlock* Layer_TakeTileBlock()
{
    return Pools().tileBlocks.Take();
}

void Layer_ReleaseTileBlock(LayerTileBlock* block)
{
    if (block != nullptr) Pools().tileBlocks.Release(block);
}

// ---- lists ------------------------------------------------------------------------------------------------------

void LayerIdList::Add(int32_t id)
{
    // Keeps the ids unique, so Remove can stop at the first match.
    if (!Contains(id)) ids.push_back(id);
}

void LayerIdList::Remove(int32_t id)
{
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == id) {
            // The last id fills the gap, so the order is not kept: taking 4 out of 4, 7, 9 leaves
            // 9, 7.
            ids[i] = ids.back();
            ids.pop_back();
            return;
        }
    }
}

bool LayerIdList::Contains(int32_t id) const
{
    for (int32_t v : ids)
        if (v == id) return true;
    return false;
}

CRoomLayers::~CRoomLayers()
{
    Layer_ClearRoomLayers(this);
}

// ---- layer scripts and names --------------------------------------------------------------------------------------

namespace {

bool IsFunctionValue(const RValue& v)
{
    if (RValue_Kind(&v) != KIND_OBJECT || v.obj == nullptr) return false;
    return v.obj->m_kind == OBJECT_KIND_SCRIPTREF;
}

// Returns the value it was given, valid or not, and reports through valid, which may be null. A
// number counts as a script from 0 upwards, so -1 means none; an object counts when it is a script
// reference.
const RValue& ScriptOf(const RValue& v, bool* valid)
{
    bool ok;
    switch (RValue_Kind(&v)) {
    case KIND_OBJECT:
        ok = IsFunctionValue(v);
        break;
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
        ok = RValue_ToInt64(&v) >= 0;
        break;
    default:
        ok = false;
        break;
    }
    if (valid != nullptr) *valid = ok;
    return v;
}

// Stores a copy of a value in one of the layer's slots; an object value gives the layer its handle first, and
// the store runs with the handle as the collector's owner.
void StoreValue(CRoomLayer* layer, RValue* slot, const RValue& value)
{
    // The handle is made just when an object is first stored. It then stays with the layer until
    // Layer_ReleaseLayer, so later stores of plain numbers also run with it as owner.
    if (RValue_Kind(&value) == KIND_OBJECT && layer->m_scriptHandle == nullptr)
        layer->m_scriptHandle = new Layer_GCProxy(layer);
    if (layer->m_scriptHandle != nullptr) GC_PushOwner(layer->m_scriptHandle);
    // The copy is taken before the slot lets go of what it held, which may be the very value stored.
    RValue copy;
    RValue_CopyInto(&copy, &value);
    RValue_Free(slot);
    *slot = copy;
    // Must undo the push above under the same condition, or the collector's owner stack would be
    // left uneven.
    if (layer->m_scriptHandle != nullptr) GC_PopOwners(1);
}

void StoreScript(CRoomLayer* layer, RValue* slot, const RValue& value, const char* name)
{
    Script_CheckReference(value, name); // stored anyway while errors are silenced
    StoreValue(layer, slot, value);
}

} // namespace

const RValue& CRoomLayer::GetBeginScript(bool* valid) const
{
    return ScriptOf(m_beginScript, valid);
}

const RValue& CRoomLayer::GetEndScript(bool* valid) const
{
    return ScriptOf(m_endScript, valid);
}

void CRoomLayer::SetBeginScript(const RValue& value)
{
    StoreScript(this, &m_beginScript, value, "layer_script_begin");
}

void CRoomLayer::SetEndScript(const RValue& value)
{
    StoreScript(this, &m_endScript, value, "layer_script_end");
}

// Goes without the script reference check that the two script setters make.
void CRoomLayer::SetEffectValue(const RValue& value)
{
    StoreValue(this, &m_effect, value);
}

// ---- the collectable handle ---------------------------------------------------------------------------------------

Layer_GCProxy::Layer_GCProxy(CRoomLayer* layer) : ZBObjectBase(0, KIND_UNSET), m_layer(layer)
{
    m_kind = OBJECT_KIND_CONTAINER;
    GC_RegisterObject(this);
    GCObjectContainer_Add(this);
}

Layer_GCProxy::~Layer_GCProxy() = default;

bool Layer_GCProxy::Mark(uint32_t* liveBits, int32_t bitCount)
{
    // When the base class answers false, the layer's values are not pushed.
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    // Null once the layer has been released.
    if (m_layer != nullptr) {
        GC_PushGreyValue(&m_layer->m_beginScript);
        GC_PushGreyValue(&m_layer->m_endScript);
        GC_PushGreyValue(&m_layer->m_effect);
    }
    return true;
}

void Layer_GCProxy::Free(bool recycle)
{
    FreeVariables(recycle, nullptr);
    // The handle deletes itself, so the pointer must not be used after Free or ThreadFree.
    delete this;
}

void Layer_GCProxy::ThreadFree(bool recycle, GCReleaseRecord* record)
{
    FreeVariables(recycle, record);
    delete this;
}

// Does not delete the handle: it cuts the link to the layer and leaves the container, and the
// object itself goes later through Free or ThreadFree.
void Layer_GCProxy_Detach(Layer_GCProxy* handle)
{
    if (handle == nullptr) return;
    handle->m_layer = nullptr;
    GCObjectContainer_Remove(handle);
}

void CRoomLayer::SetName(const char* name)
{
    // The old name goes before the new one is copied, so the argument must not point into the name
    // this layer owns. Null leaves the layer unnamed.
    if (m_ownsName) MM_FREE(m_name);
    m_name = nullptr;
    m_ownsName = false;
    if (name == nullptr) return;
    size_t n = std::strlen(name);
    m_name = static_cast<char*>(MM_ALLOC(n + 1, false));
    std::memcpy(m_name, name, n + 1);
    m_ownsName = true;
}

// Keeps the pointer without copying, so the text must last as long as the layer uses it. The cast
// only fits the field's type; with m_ownsName false the text is not freed.
void CRoomLayer::ShareName(const char* gameDataName)
{
    if (m_ownsName) MM_FREE(m_name);
    m_name = const_cast<char*>(gameDataName);
    m_ownsName = false;
}

// ---- creation -----------------------------------------------------------------------------------------------------

void Layer_LinkByDepth(CRoomLayers* room, CRoomLayer* layer)
{
    if (room == nullptr || layer == nullptr) return;
    // Finds the first layer of greater depth and links in front of it, which puts the new layer
    // behind those of equal depth. In 0, 100, 200 a new 100 lands just before 200. With no greater
    // layer it goes last.
    CRoomLayer* greater = room->m_layers.m_first;
    while (greater != nullptr && greater->m_depth <= layer->m_depth)
        greater = greater->m_next;
    room->m_layers.InsertAfter(greater != nullptr ? greater->m_prev : room->m_layers.m_last, layer);
    // The map is keyed by the id, so the id must be set before linking.
    room->m_layerMap.Insert(layer->m_id, layer);
}

namespace {

// Picks an id above both the last one made here and the highest loaded one: with 12 and 40 the new
// layer gets 41, the next 42. A null room gives a layer that is linked nowhere and remains the
// caller's.
CRoomLayer* NewRuntimeLayer(CRoomLayers* room, int32_t depth)
{
    CRoomLayer* layer = Layer_TakeLayer();
    int32_t base = g_lastLayerId > g_highestLoadedId ? g_lastLayerId : g_highestLoadedId;
    layer->m_id = base + 1;
    g_lastLayerId = layer->m_id;
    layer->m_depth = depth;
    if (room != nullptr) Layer_LinkByDepth(room, layer);
    return layer;
}

} // namespace

CRoomLayer* Layer_Create(CRoomLayers* room, int32_t depth, const char* name)
{
    CRoomLayer* layer = NewRuntimeLayer(room, depth);
    layer->SetName(name);
    return layer;
}

// An automatic layer is shared by instances and elements of its depth, and is destroyed when the
// removal of an instance leaves it empty.
CRoomLayer* Layer_CreateAuto(CRoomLayers* room, int32_t depth)
{
    CRoomLayer* layer = NewRuntimeLayer(room, depth);
    layer->m_automatic = 1;
    return layer;
}

namespace {

// An instance element not yet bound to an instance is neither active nor deactivated, so both this
// test and the next are false for it.
bool IsActiveBoundInstance(const CLayerElement* e)
{
    if (e->m_type != LAYER_ELEMENT_INSTANCE) return false;
    const CInstance* inst = static_cast<const CLayerInstanceElement*>(e)->m_instance;
    return inst != nullptr && !inst->Has(INSTANCE_DEACTIVATED);
}

bool IsDeactivatedBoundInstance(const CLayerElement* e)
{
    if (e->m_type != LAYER_ELEMENT_INSTANCE) return false;
    const CInstance* inst = static_cast<const CLayerInstanceElement*>(e)->m_instance;
    return inst != nullptr && inst->Has(INSTANCE_DEACTIVATED);
}

void UnmapElement(CRoomLayers* room, CLayerElement* element)
{
    room->m_elementMap.Delete(element->m_id);
    // Without this, Layer_FindElementById could return the released element from its cache.
    if (room->m_elementCache == element) room->m_elementCache = nullptr;
}

} // namespace

// Links an element that already has its id and enters it in the maps. An instance goes to the
// front, another element right behind the leading run of active instances, and append puts either
// at the end. With A and B active in front of a tile, a new sprite lands between B and the tile.
void Layer_InsertElement(CRoomLayers* room, CRoomLayer* layer, CLayerElement* element, bool append)
{
    if (room == nullptr || layer == nullptr || element == nullptr) return;
    CLayerElementList& list = layer->m_elements;
    if (append) {
        list.PushBack(element);
    } else if (element->m_type == LAYER_ELEMENT_INSTANCE) {
        list.PushFront(element);
    } else {
        // Stays null when no active instance leads the list, which inserts at the front.
        CLayerElement* after = nullptr;
        for (CLayerElement* e = list.m_first; e != nullptr && IsActiveBoundInstance(e); e = e->m_next)
            after = e;
        list.InsertAfter(after, element);
    }
    element->m_layer = layer;
    room->m_elementMap.Insert(element->m_id, element);
    if (element->m_type == LAYER_ELEMENT_INSTANCE) {
        auto* ie = static_cast<CLayerInstanceElement*>(element);
        // Instance elements are also found by instance id, which Layer_AddInstance uses to meet
        // elements that wait for their instance.
        room->m_instanceMap.Insert(ie->m_instanceId, ie);
    }
}

// Gives the element a new id and returns it, or -1 when an argument is missing, in which case the
// element still belongs to the caller. Preparation comes after linking, when the layer and the
// maps already know the element.
int32_t Layer_AddElement(CRoomLayers* room, CRoomLayer* layer, CLayerElement* element, bool prepare)
{
    if (room == nullptr || layer == nullptr || element == nullptr) return -1;
    element->m_id = Layer_TakeElementId();
    Layer_InsertElement(room, layer, element, false);
    if (prepare) Layer_PrepareElement(room, layer, element);
    return element->m_id;
}

int32_t Layer_AddElementAtDepth(CRoomLayers* room, int32_t depth, CLayerElement* element, bool prepare,
                                bool automaticOnly)
{
    if (room == nullptr || element == nullptr) return -1;
    CRoomLayer* chosen = nullptr;
    // The list ascends by depth, so the search can stop at the first greater depth.
    for (CRoomLayer* l = room->m_layers.m_first; l != nullptr && l->m_depth <= depth; l = l->m_next) {
        if (l->m_depth == depth && (!automaticOnly || l->m_automatic)) {
            chosen = l;
            break;
        }
    }
    if (chosen == nullptr) {
        // Nothing was added, so the caller still owns the element. A layer is created just for
        // requests limited to automatic layers.
        if (!automaticOnly) return -1;
        chosen = Layer_CreateAuto(room, depth);
    }
    return Layer_AddElement(room, chosen, element, prepare);
}

// ---- instances ----------------------------------------------------------------------------------------------------

void Layer_AddInstance(CRoomLayers* room, CRoomLayer* layer, CInstance* instance)
{
    // An instance already on a layer is left where it is; Layer_OnInstanceDepthChanged takes it
    // off before placing it again.
    if (room == nullptr || layer == nullptr || instance == nullptr || instance->Has(INSTANCE_ON_LAYER)) return;
    // There may be an element with this instance id that has no instance bound yet. It is reused,
    // which keeps its element id and, on the same layer, its place in the order.
    CLayerInstanceElement** found = room->m_instanceMap.FindValue(instance->m_id);
    CLayerInstanceElement* element = found != nullptr ? *found : nullptr;
    bool reused = element != nullptr;
    if (element != nullptr && element->m_instance != nullptr) {
        DebugConsole->Output("Attempting to add instance %d multiple times to a layer\n", instance->m_id);
        return;
    }
    if (element == nullptr) {
        element = static_cast<CLayerInstanceElement*>(Layer_NewElement(LAYER_ELEMENT_INSTANCE));
        element->m_id = Layer_TakeElementId();
        element->m_instanceId = instance->m_id;
    }
    element->m_instance = instance;
    element->m_prepared = 1;
    instance->m_instanceFlags |= INSTANCE_ON_LAYER;
    instance->m_layer = layer->m_id;
    // The layer's depth replaces the instance's own: placed on a layer of depth 100, an instance
    // with depth 100.9 gets 100.
    instance->m_depth = static_cast<float>(layer->m_depth);
    bool deactivated = instance->Has(INSTANCE_DEACTIVATED_APPLIED);
    if (reused && element->m_layer != layer) {
        // An unbound element waiting on another layer moves to the layer the instance now names, so that the
        // instance's layer id and its element's layer agree.
        if (element->m_layer != nullptr) element->m_layer->m_elements.Remove(element);
        element->m_layer = nullptr;
        // The element is on no list now, so it takes the insertion path below like a new one.
        reused = false;
    }
    if (!reused) {
        Layer_InsertElement(room, layer, element, deactivated);
    } else if (deactivated && element->m_layer != nullptr) {
        // An element already on the right layer moves only for a deactivated instance, which
        // belongs at the end.
        element->m_layer->m_elements.Remove(element);
        element->m_layer->m_elements.PushBack(element);
    }
}

// Prefers the layer the instance names; if the room lacks it, the first automatic layer of the
// instance's depth; failing that, a new automatic one. Layers that are not automatic are passed
// over in the search by depth.
void Layer_PlaceInstance(CRoomLayers* room, CInstance* instance)
{
    if (!RoomsHaveLayers() || room == nullptr || instance == nullptr || instance->Has(INSTANCE_ON_LAYER)) return;
    CRoomLayer* chosen = instance->m_layer != -1 ? Layer_FindById(room, instance->m_layer) : nullptr;
    if (chosen == nullptr) {
        // The fraction is cut off, because layer depths are whole numbers: 100.9 looks for depth
        // 100.
        int32_t d = static_cast<int32_t>(instance->m_depth);
        for (CRoomLayer* l = room->m_layers.m_first; l != nullptr && l->m_depth <= d; l = l->m_next) {
            if (l->m_depth == d && l->m_automatic) {
                chosen = l;
                break;
            }
        }
        if (chosen == nullptr) chosen = Layer_CreateAuto(room, d);
    }
    Layer_AddInstance(room, chosen, instance);
}

void Layer_RemoveInstance(CRoomLayers* room, CInstance* instance)
{
    if (instance == nullptr || !instance->Has(INSTANCE_ON_LAYER)) return;
    CRoomLayer* layer = Layer_FindById(room, instance->m_layer);
    if (layer != nullptr) {
        Layer_RemoveInstanceFromLayer(room, layer, instance);
    } else {
        // The layer no longer exists, so just the instance's own marks are cleared.
        instance->m_layer = -1;
        instance->m_instanceFlags &= ~INSTANCE_ON_LAYER;
    }
}

// Takes the instance off without destroying it. Nothing changes when the room has no element for
// it or the element sits on another layer.
void Layer_RemoveInstanceFromLayer(CRoomLayers* room, CRoomLayer* layer, CInstance* instance)
{
    if (room == nullptr || layer == nullptr || instance == nullptr || !instance->Has(INSTANCE_ON_LAYER)) return;
    CLayerInstanceElement** found = room->m_instanceMap.FindValue(instance->m_id);
    if (found == nullptr || (*found)->m_layer == nullptr) return;
    CLayerInstanceElement* element = *found;
    if (element->m_layer != layer) {
        DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instance->m_id,
                             layer->m_id);
        return;
    }
    // The maps are cleared while the element still holds its id; releasing it resets its fields.
    UnmapElement(room, element);
    room->m_instanceMap.Delete(instance->m_id);
    layer->m_elements.Remove(element);
    Layer_ReleaseElement(element);
    instance->m_instanceFlags &= ~INSTANCE_ON_LAYER;
    instance->m_layer = -1;
    // This can release the layer, so callers must not use their layer pointer afterwards.
    if (layer->m_automatic && layer->m_elements.m_count == 0) Layer_Destroy(room, layer->m_id);
}

// A change under 20 shifts an automatic layer that holds this instance alone, instead of making a
// new one: from 100 to 110 the layer moves along, from 100 to 130 the instance is taken off and
// placed anew.
void Layer_OnInstanceDepthChanged(CRoomLayers* room, CInstance* instance)
{
    if (room == nullptr || instance == nullptr || !instance->Has(INSTANCE_ON_LAYER)) return;
    CRoomLayer* layer = Layer_FindById(room, instance->m_layer);
    if (layer == nullptr) return;
    int32_t d = static_cast<int32_t>(instance->m_depth);
    // Compares whole depths, so 100.5 on a layer of depth 100 changes nothing.
    if (d == layer->m_depth) return;
    if (std::fabs(instance->m_depth - static_cast<float>(layer->m_depth)) < 20.0f && layer->m_automatic &&
        layer->m_elements.m_count == 1) {
        CLayerElement* only = layer->m_elements.m_first;
        if (only->m_type == LAYER_ELEMENT_INSTANCE && static_cast<CLayerInstanceElement*>(only)->m_instance == instance)
            Layer_SetDepth(room, layer, d, true);
        return;
    }
    Layer_RemoveInstanceFromLayer(room, layer, instance);
    // The removal can return early with the flag still set, and Layer_PlaceInstance refuses a
    // flagged instance. The id of -1 makes it choose by depth instead of going back to the old
    // layer.
    instance->m_instanceFlags &= ~INSTANCE_ON_LAYER;
    instance->m_layer = -1;
    Layer_PlaceInstance(room, instance);
}

// Relinks the element after its instance was switched on or off: active ones to the front,
// deactivated ones to the end. Layer_InsertElement counts on this when it looks for the leading
// run of active instances.
void Layer_UpdateInstanceOrder(CRoomLayers* room, CInstance* instance)
{
    if (!RoomsHaveLayers() || room == nullptr || instance == nullptr || !instance->Has(INSTANCE_ON_LAYER)) return;
    CRoomLayer* layer = Layer_FindById(room, instance->m_layer);
    if (layer == nullptr) return;
    CLayerInstanceElement** found = room->m_instanceMap.FindValue(instance->m_id);
    if (found == nullptr || (*found)->m_layer != layer) return;
    CLayerInstanceElement* element = *found;
    layer->m_elements.Remove(element);
    if (instance->Has(INSTANCE_DEACTIVATED))
        layer->m_elements.PushBack(element);
    else
        layer->m_elements.PushFront(element);
}

int32_t Layer_GetInstanceLayerId(CRoomLayers* room, int32_t instanceId)
{
    if (room == nullptr) return -1;
    CLayerInstanceElement** found = room->m_instanceMap.FindValue(instanceId);
    if (found == nullptr || (*found)->m_layer == nullptr) return -1;
    return (*found)->m_layer->m_id;
}

// ---- lookup -------------------------------------------------------------------------------------------------------

CRoomLayer* Layer_FindById(CRoomLayers* room, int32_t id)
{
    if (room == nullptr) return nullptr;
    CRoomLayer** found = room->m_layerMap.FindValue(id);
    return found != nullptr ? *found : nullptr;
}

// Returns the first match in depth order, so of two layers with one name the one of smaller depth
// is found.
CRoomLayer* Layer_FindByName(CRoomLayers* room, const char* name)
{
    if (room == nullptr || name == nullptr) return nullptr;
    for (CRoomLayer* l = room->m_layers.m_first; l != nullptr; l = l->m_next)
        if (l->m_name != nullptr && EqualNoCase(l->m_name, name)) return l;
    return nullptr;
}

CLayerElement* Layer_FindElementById(CRoomLayers* room, int32_t id, CRoomLayer** layerOut)
{
    if (room == nullptr) return nullptr;
    CLayerElement* element = nullptr;
    // The cache holds the last element found, which makes repeated calls for one id cheap. A
    // failed search leaves it unchanged.
    if (room->m_elementCache != nullptr && room->m_elementCache->m_id == id) {
        element = room->m_elementCache;
    } else {
        CLayerElement** found = room->m_elementMap.FindValue(id);
        if (found != nullptr) {
            element = *found;
            room->m_elementCache = element;
        }
    }
    // When nothing is found, layerOut keeps the value the caller gave it.
    if (element != nullptr && layerOut != nullptr) *layerOut = element->m_layer;
    return element;
}

// A type of 0 accepts an element of whatever kind.
CLayerElement* Layer_FindElementOfType(CRoomLayers* room, int32_t id, uint32_t type)
{
    CLayerElement* e = Layer_FindElementById(room, id);
    if (e != nullptr && type != 0 && e->m_type != type) return nullptr;
    return e;
}

CLayerElement* Layer_FindElementOnLayer(CRoomLayer* layer, int32_t id, uint32_t type)
{
    if (layer == nullptr) return nullptr;
    for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next)
        if (e->m_id == id) return e->m_type == type ? e : nullptr;
    return nullptr;
}

// The first element of that name settles the result: if it has another type, the answer is -1 and
// the search does not go on.
int32_t Layer_FindElementNamed(const CRoomLayer* layer, const char* name, uint32_t type)
{
    if (layer == nullptr || name == nullptr) return -1;
    for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next)
        if (e->m_name != nullptr && EqualNoCase(e->m_name, name)) return e->m_type == type ? e->m_id : -1;
    return -1;
}

bool Layer_SequenceInstanceExists(CRoomLayers* room, int32_t sequenceIndex)
{
    if (room == nullptr) return false;
    for (int32_t id : room->m_sequenceElementIds.ids) {
        // Ids that no longer lead to an element are passed over.
        CLayerElement* e = Layer_FindElementById(room, id);
        if (e != nullptr && e->m_type == LAYER_ELEMENT_SEQUENCE &&
            static_cast<CLayerSequenceElement*>(e)->m_sequenceIndex == sequenceIndex)
            return true;
    }
    return false;
}

const char* Layer_GetName(const CRoomLayer* layer)
{
    return layer->m_name;
}

// ---- removal ------------------------------------------------------------------------------------------------------

void Layer_RemoveElementFromLayer(CRoomLayers* room, CRoomLayer* layer, CLayerElement* element, bool destroyInstance)
{
    // The room may be null; the map updates are then left out.
    if (layer == nullptr || element == nullptr) return;
    // Unmapped first, so a lookup made while the runtime part is released no longer finds the
    // element.
    if (room != nullptr) UnmapElement(room, element);
    Layer_ReleaseElementRuntime(room, element);
    int32_t doomedId = -1;
    if (element->m_type == LAYER_ELEMENT_INSTANCE) {
        auto* ie = static_cast<CLayerInstanceElement*>(element);
        if (room != nullptr) {
            CLayerInstanceElement** mapped = room->m_instanceMap.FindValue(ie->m_instanceId);
            // Deletes the entry only if it leads to this element, so that another element under
            // the same instance id keeps its own.
            if (mapped != nullptr && *mapped == ie) room->m_instanceMap.Delete(ie->m_instanceId);
        }
        // The bound instance is touched only while it still exists (a freed instance has left the id map).
        CInstance* bound = ie->m_instance != nullptr ? CInstance_FindById(ie->m_instanceId) : nullptr;
        if (bound != nullptr && bound == ie->m_instance) {
            bound->m_instanceFlags &= ~INSTANCE_ON_LAYER;
            bound->m_layer = -1;
        }
        // Only the id is kept, since the element is released before the instance is destroyed. An
        // instance id of -14 does not lead to a destroy call.
        if (destroyInstance && ie->m_instanceId != -14) doomedId = ie->m_instanceId;
    }
    layer->m_elements.Remove(element);
    Layer_ReleaseElement(element);
    // The Destroy event runs once the element is gone, so that script code run by it finds a consistent layer.
    if (doomedId != -1) {
        // Looked up afresh, as the pointer held by the element may be out of date. The instance's
        // layer flag is already cleared, so a Layer_RemoveInstance call made while it is destroyed
        // returns at once.
        CInstance* instance = CInstance_FindById(doomedId);
        const LayerServices& services = Layer_Services();
        if (instance != nullptr && services.destroyInstance != nullptr) services.destroyInstance(instance);
    }
}

void Layer_RemoveElement(CRoomLayers* room, int32_t elementId, bool destroyEmptyAutoLayer, bool destroyInstance)
{
    CLayerElement* element = Layer_FindElementById(room, elementId);
    if (element == nullptr || element->m_layer == nullptr) return;
    CRoomLayer* layer = element->m_layer;
    Layer_RemoveElementFromLayer(room, layer, element, destroyInstance);
    // Destroying the instance can run code that removes this layer. The lookup confirms that the
    // room still has this very layer under that id; the pointer itself stays readable because
    // pools keep their memory.
    if (destroyEmptyAutoLayer && layer->m_automatic && layer->m_elements.m_count == 0 &&
        Layer_FindById(room, layer->m_id) == layer)
        Layer_Destroy(room, layer->m_id);
}

void Layer_Destroy(CRoomLayers* room, int32_t layerId)
{
    CRoomLayer* layer = Layer_FindById(room, layerId);
    // Events run by the element removals below can ask to destroy the same layer again; the mark
    // makes the inner call return and leaves the work to the outer one.
    if (layer == nullptr || layer->m_beingDestroyed) return;
    layer->m_beingDestroyed = 1;
    // Takes the first element anew on each turn instead of holding a next pointer, because a
    // Destroy event may change the list. Elements added meanwhile are removed too.
    while (layer->m_elements.m_first != nullptr)
        Layer_RemoveElementFromLayer(room, layer, layer->m_elements.m_first, true);
    // The layer stays findable until its elements are gone, and leaves the list, the map and the
    // effect ids before its id is reset by the release.
    room->m_layers.Remove(layer);
    room->m_layerMap.Delete(layer->m_id);
    room->m_effectLayerIds.Remove(layer->m_id);
    Layer_ReleaseLayer(layer);
}

// ---- depth and order ----------------------------------------------------------------------------------------------

void Layer_MoveDeactivatedToEnd(CRoomLayer* layer)
{
    if (layer == nullptr) return;
    CLayerElementList& list = layer->m_elements;
    // From the last element to the first; an element moved to the end is not visited again.
    for (CLayerElement* e = list.m_last; e != nullptr;) {
        // Read before the move, because PushBack changes the links. In D1, A, D2 with both D
        // deactivated, D2 moves first and D1 after it, giving A, D2, D1.
        CLayerElement* prev = e->m_prev;
        if (IsDeactivatedBoundInstance(e)) {
            list.Remove(e);
            list.PushBack(e);
        }
        e = prev;
    }
}

namespace {

// Moves the elements of one layer behind those of another and releases the emptied layer, so the
// caller's pointer to it is dead afterwards. The element map needs no change, as the elements stay
// the same objects.
void MergeInto(CRoomLayers* room, CRoomLayer* moving, CRoomLayer* into)
{
    for (CLayerElement* e = moving->m_elements.m_first; e != nullptr; e = e->m_next) {
        e->m_layer = into;
        if (e->m_type == LAYER_ELEMENT_INSTANCE) {
            CInstance* inst = static_cast<CLayerInstanceElement*>(e)->m_instance;
            if (inst != nullptr) inst->m_layer = into->m_id;
        }
    }
    CLayerElementList& dst = into->m_elements;
    CLayerElementList& src = moving->m_elements;
    // Joins the two chains at their ends without relinking each element. An empty source is
    // skipped, as it would set the last pointer to null.
    if (src.m_first != nullptr) {
        src.m_first->m_prev = dst.m_last;
        if (dst.m_last != nullptr)
            dst.m_last->m_next = src.m_first;
        else
            dst.m_first = src.m_first;
        dst.m_last = src.m_last;
        dst.m_count += src.m_count;
    }
    // The elements belong to the other layer now, so the old list must forget them before its
    // layer is released.
    src = CLayerElementList{};
    // The join can leave deactivated instances in the middle, in front of the elements just added.
    Layer_MoveDeactivatedToEnd(into);
    room->m_layers.Remove(moving);
    room->m_layerMap.Delete(moving->m_id);
    room->m_effectLayerIds.Remove(moving->m_id);
    Layer_ReleaseLayer(moving);
}

} // namespace

// Changes the depth and relinks the layer only if its place in the ascending list is no longer
// right. Merging happens just on the way to a greater depth; after it the layer is gone, so a
// caller that passes merge must not go on using the pointer.
void Layer_SetDepth(CRoomLayers* room, CRoomLayer* layer, int32_t depth, bool merge)
{
    if (room == nullptr || layer == nullptr || layer->m_depth == depth) return;
    bool smaller = depth < layer->m_depth;
    layer->m_depth = depth;
    CLayerList& list = room->m_layers;
    if (smaller) {
        CRoomLayer* l = layer->m_prev;
        // Also passes layers of equal depth, so a lowered layer lands in front of them: in 10, 20,
        // 30, setting 30 to 20 puts it between 10 and the old 20.
        while (l != nullptr && l->m_depth >= depth)
            l = l->m_prev;
        if (l == layer->m_prev) return;
        list.Remove(layer);
        list.InsertAfter(l, layer);
        return;
    }
    for (CRoomLayer* l = layer->m_next; l != nullptr; l = l->m_next) {
        if (l->m_depth > depth) {
            // The next layer is already deeper, so the place is right.
            if (l == layer->m_next) return;
            list.Remove(layer);
            list.InsertAfter(l->m_prev, layer);
            return;
        }
        // Both layers must be automatic. Otherwise the walk goes on and the layer ends up behind
        // those of equal depth.
        if (l->m_depth == depth && merge && l->m_automatic && layer->m_automatic) {
            MergeInto(room, layer, l);
            return;
        }
    }
    // No deeper layer follows, so the place is at the end, where the layer may already be.
    if (list.m_last == layer) return;
    list.Remove(layer);
    list.PushBack(layer);
}
