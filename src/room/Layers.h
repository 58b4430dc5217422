// Layers and layer elements of a room. A room draws everything on layers kept in ascending depth; each layer
// holds an ordered list of elements of eight kinds. Layers and elements come from per-kind pools that grow in
// doubling batches and never shrink. Element ids come from one counter for the whole run; run-time layer ids
// never collide with the ids read from the game data.
//
// Order of the elements of one layer (kept by every insertion): instance elements of active instances first
// (the most recently added first), then every other element, last the instance elements of deactivated
// instances. Drawing walks the layers from the last (highest depth) to the first, each layer's elements from
// the first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/HashMap.h"
#include "core/RValue.h"
#include "core/ZBObjectBase.h"

class CInstance;
class CRoomLayer;

// The layer's collectable handle: keeps the method values stored as its begin and end scripts and its effect
// alive. The global object container roots it while the layer holds it; releasing the layer detaches it and
// the collector frees it.
class Layer_GCProxy : public ZBObjectBase
{
public:
    explicit Layer_GCProxy(CRoomLayer* layer);
    ~Layer_GCProxy() override;

    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
    void Free(bool recycle) override;
    void ThreadFree(bool recycle, GCReleaseRecord* record) override;

    CRoomLayer* m_layer;
};

// Clears the handle's layer and takes it out of the global object container.
void Layer_GCProxy_Detach(Layer_GCProxy* handle);

// Kind of a layer record in the game data; any other value gives a layer without elements.
enum LayerKind : int32_t
{
    LAYER_KIND_BACKGROUND = 1,
    LAYER_KIND_INSTANCES = 2,
    LAYER_KIND_ASSETS = 3,
    LAYER_KIND_TILEMAP = 4,
    LAYER_KIND_EFFECT = 6,
};

// Kind of a run-time element (also what layer_get_element_type returns).
enum LayerElementType : uint32_t
{
    LAYER_ELEMENT_UNDEFINED = 0,
    LAYER_ELEMENT_BACKGROUND = 1,
    LAYER_ELEMENT_INSTANCE = 2,
    LAYER_ELEMENT_OLD_TILEMAP = 3,
    LAYER_ELEMENT_SPRITE = 4,
    LAYER_ELEMENT_TILEMAP = 5,
    LAYER_ELEMENT_PARTICLE_SYSTEM = 6,
    LAYER_ELEMENT_TILE = 7,
    LAYER_ELEMENT_SEQUENCE = 8,
};

constexpr uint32_t TILE_INDEX_MASK = 0x7FFFF;
constexpr uint32_t TILE_MIRROR = 0x10000000;
constexpr uint32_t TILE_FLIP = 0x20000000;
constexpr uint32_t TILE_ROTATE = 0x40000000;
constexpr uint32_t TILE_DEFAULT_MASK = 0x7FFFFFFF;

// Common part of every element.
struct CLayerElement
{
    uint32_t m_type = LAYER_ELEMENT_UNDEFINED;
    int32_t m_id = -1;
    uint8_t m_prepared = 0;
    const char* m_name = nullptr; // not owned: a name in the game data image, or null
    CRoomLayer* m_layer = nullptr;
    CLayerElement* m_next = nullptr;
    CLayerElement* m_prev = nullptr;
};

// Owned by a background element.
struct LayerBackgroundData
{
    uint8_t visible = 0;
    uint8_t foreground = 0;
    int32_t spriteIndex = 0;
    uint8_t htiled = 0;
    uint8_t vtiled = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint8_t stretch = 0;
    uint32_t blend = 0;
    float alpha = 0.0f;
    float imageIndex = 0.0f;
    float animationSpeed = 0.0f;
    int32_t speedType = 0; // 0 frames per second, 1 frames per step
};

struct CLayerBackgroundElement : CLayerElement
{
    LayerBackgroundData* m_data = nullptr;
};

struct CLayerInstanceElement : CLayerElement
{
    int32_t m_instanceId = -1;
    CInstance* m_instance = nullptr; // bound when prepared
};

// A legacy tile as the game data stores it (48 bytes).
struct LegacyTileRecord
{
    int32_t x, y, backgroundIndex, sourceLeft, sourceTop, sourceWidth, sourceHeight, depth, tileId;
    float xscale, yscale;
    uint32_t colour; // blend colour in the low 24 bits, alpha 0..255 in the top byte
};
static_assert(sizeof(LegacyTileRecord) == 48, "legacy tile record layout");

struct LayerTileEntry
{
    float x, y;
    int32_t backgroundIndex, sourceLeft, sourceTop, sourceWidth, sourceHeight;
    float depth;
    int32_t tileId;
    float xscale, yscale;
    uint32_t blend;
    float alpha;
    uint8_t visible;
};

constexpr int32_t LAYER_TILE_BLOCK_ENTRIES = 32;

struct LayerTileBlock
{
    LayerTileEntry entries[LAYER_TILE_BLOCK_ENTRIES];
    int32_t count = 0;
    LayerTileBlock* m_next = nullptr;
    LayerTileBlock* m_prev = nullptr;
};

struct CLayerOldTilemapElement : CLayerElement
{
    LegacyTileRecord* m_tiles = nullptr; // owned array of m_tileListCount records
    int32_t m_tileListCount = 0;
    int32_t m_tileCount = 0;
    LayerTileBlock* m_firstBlock = nullptr; // filled when prepared
    LayerTileBlock* m_lastBlock = nullptr;
    int32_t m_blockCount = 0;
};

struct CLayerSpriteElement : CLayerElement
{
    int32_t m_spriteIndex = -1;
    float m_headPosition = 0.0f;
    float m_headDirection = 1.0f;
    float m_imageIndex = 0.0f;
    float m_animationSpeed = 1.0f;
    int32_t m_speedType = 0;
    float m_xscale = 1.0f;
    float m_yscale = 1.0f;
    float m_angle = 0.0f;
    uint32_t m_blend = 0xFFFFFFFF;
    float m_alpha = 1.0f;
    float m_x = 0.0f;
    float m_y = 0.0f;
};

struct CLayerTilemapElement : CLayerElement
{
    int32_t m_tilesetIndex = -1;
    float m_x = 0.0f;
    float m_y = 0.0f;
    int32_t m_width = 0;
    int32_t m_height = 0;
    float m_animationFrame = 0.0f;
    uint32_t* m_cells = nullptr; // width x height words, row-major
    bool m_ownsCells = false;    // false: the cells lie in the loaded game data
    uint32_t m_mask = TILE_DEFAULT_MASK;
};

struct CLayerParticleElement : CLayerElement
{
    int32_t m_systemId = -1;
};

struct CLayerTileElement : CLayerElement
{
    uint8_t m_visible = 1;
    int32_t m_backgroundIndex = -1;
    float m_x = 0.0f;
    float m_y = 0.0f;
    int32_t m_width = 0;
    int32_t m_height = 0;
    float m_xscale = 1.0f;
    float m_yscale = 1.0f;
    float m_extra = 0.0f;
    uint32_t m_blend = 0xFFFFFFFF;
    float m_alpha = 1.0f;
    int32_t m_sourceLeft = 0;
    int32_t m_sourceTop = 0;
};

// Sequence elements keep their kind and data; the sequence system drives them.
struct CLayerSequenceElement : CLayerElement
{
    int32_t m_sequenceIndex = -1;
    int32_t m_instanceIndex = -1;
    float m_speedScale = 1.0f;
    uint32_t m_kept = 0;
    float m_xscale = 1.0f;
    float m_yscale = 1.0f;
    float m_angle = 0.0f;
    uint32_t m_blend = 0xFFFFFFFF;
    float m_alpha = 1.0f;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_headPosition = 0.0f;
    uint32_t m_changed = 0; // parameter bits changed by the layer_sequence_* setters, cleared by playback
};

// Parameter types of layer effects.
enum EffectParamType : int32_t
{
    EFFECT_PARAM_FLOAT = 1,
    EFFECT_PARAM_INT = 2,
    EFFECT_PARAM_BOOL = 3,
    EFFECT_PARAM_SAMPLER = 4,
};

struct LayerEffectParam
{
    std::string name;
    int32_t type = 0;
    int32_t valueCount = 0;
    std::vector<float> numbers;     // float and int parameters (ints stored as their value)
    std::vector<std::string> texts; // sampler parameters
};

// The effect type and parameter values read from the game data, from which the layer's effect is made.
struct LayerEffectRecord
{
    std::string typeName;
    bool hasTypeName = false;
    std::vector<LayerEffectParam> params;
};

// A doubly linked list threaded through its nodes' m_next and m_prev, with its count.
template <typename Node> struct LayerChain
{
    Node* m_first = nullptr;
    Node* m_last = nullptr;
    int32_t m_count = 0;

    void PushFront(Node* n) { InsertAfter(nullptr, n); }
    void PushBack(Node* n) { InsertAfter(m_last, n); }
    // after null: front
    void InsertAfter(Node* after, Node* n)
    {
        n->m_prev = after;
        n->m_next = after != nullptr ? after->m_next : m_first;
        if (n->m_next != nullptr)
            n->m_next->m_prev = n;
        else
            m_last = n;
        if (after != nullptr)
            after->m_next = n;
        else
            m_first = n;
        ++m_count;
    }
    void Remove(Node* n)
    {
        if (n->m_prev != nullptr)
            n->m_prev->m_next = n->m_next;
        else
            m_first = n->m_next;
        if (n->m_next != nullptr)
            n->m_next->m_prev = n->m_prev;
        else
            m_last = n->m_prev;
        n->m_next = n->m_prev = nullptr;
        --m_count;
    }
};

struct CLayerElementList : LayerChain<CLayerElement>
{
};

class CRoomLayer
{
public:
    int32_t m_id = -1;
    int32_t m_depth = 0;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_hspeed = 0.0f;
    float m_vspeed = 0.0f;
    uint8_t m_visible = 1;
    uint8_t m_beingDestroyed = 0;
    uint8_t m_automatic = 0;
    char* m_name = nullptr; // owned when m_ownsName, else in the game data image
    bool m_ownsName = false;
    RValue m_beginScript = RValue_MakeReal(-1.0);
    RValue m_endScript = RValue_MakeReal(-1.0);
    RValue m_effect = RValue_MakeUndefined();
    LayerEffectRecord* m_effectRecord = nullptr; // owned
    int32_t m_shader = -1;
    CLayerElementList m_elements;
    CRoomLayer* m_next = nullptr;
    CRoomLayer* m_prev = nullptr;
    Layer_GCProxy* m_scriptHandle = nullptr; // made when an object value is first stored

    // The stored begin/end script and whether it names a script: an index of 0 or more, or a function value.
    const RValue& GetBeginScript(bool* valid) const;
    const RValue& GetEndScript(bool* valid) const;
    // Stores a copy; a value that is not a script reference raises "<name> :: invalid script reference" (and is
    // stored anyway when errors are silenced).
    void SetBeginScript(const RValue& value);
    void SetEndScript(const RValue& value);
    // Stores a copy of an effect value (an effect object or undefined), without checks.
    void SetEffectValue(const RValue& value);
    void SetName(const char* name);           // owned copy (null: none)
    void ShareName(const char* gameDataName); // not owned
};

struct CLayerList : LayerChain<CRoomLayer>
{
};

// A growable list of ids, each at most once; removal moves the last id into the gap.
struct LayerIdList
{
    std::vector<int32_t> ids;
    void Add(int32_t id);
    void Remove(int32_t id);
    bool Contains(int32_t id) const;
};

// The layer part of a room: its layers in ascending depth and the maps that find them.
struct CRoomLayers
{
    CLayerList m_layers;
    HashMap<int32_t, CRoomLayer*, HashMapMixedKeyOps<int32_t>> m_layerMap{128};
    HashMap<int32_t, CLayerElement*, HashMapMixedKeyOps<int32_t>> m_elementMap{128};
    CLayerElement* m_elementCache = nullptr;
    HashMap<int32_t, CLayerInstanceElement*, HashMapMixedKeyOps<int32_t>> m_instanceMap{128};
    LayerIdList m_sequenceElementIds;
    LayerIdList m_effectLayerIds;

    CRoomLayers() = default;
    ~CRoomLayers(); // every layer and element back to its pool; instances are not destroyed
    CRoomLayers(const CRoomLayers&) = delete;
    CRoomLayers& operator=(const CRoomLayers&) = delete;
};

// A pool of one kind: a free list refilled in batches, each batch twice the size of the one before.
template <typename T> class CLayerElementPool
{
public:
    explicit CLayerElementPool(int32_t firstBatch) : m_batch(firstBatch) {}
    CLayerElementPool(const CLayerElementPool&) = delete;
    CLayerElementPool& operator=(const CLayerElementPool&) = delete;
    ~CLayerElementPool();

    // Allocates the first batch; the batch size stays, so the next refill brings as many again.
    void Prime();
    T* Take();               // refills first when empty, then doubles the batch size
    void Release(T* object); // reset to fresh values, front of the pool
    int32_t FreeCount() const { return m_freeCount; }
    int32_t BatchSize() const { return m_batch; }
    int64_t Allocated() const { return m_allocated; }

private:
    T* m_free = nullptr;
    int32_t m_freeCount = 0;
    int32_t m_batch;
    int64_t m_allocated = 0;
    std::vector<void*> m_blocks;

    void Refill();
};

// Pool figures for one kind (a LayerElementType, or 0 for layers, 9 for tile blocks).
struct LayerPoolStats
{
    int32_t freeCount;
    int32_t batchSize;
    int64_t allocated;
};
constexpr int32_t LAYER_POOL_LAYERS = 0;
constexpr int32_t LAYER_POOL_TILE_BLOCKS = 9;
LayerPoolStats Layer_PoolStats(int32_t pool);

// ---- the layer system -------------------------------------------------------------------------------------------

// Creates the pools on the first call; every call resets the global tile mask to 0x7FFFFFFF.
void Layer_Init();
bool Layer_PoolsExist();
extern uint32_t Layer_GlobalTileMask;

// Id counters (process-wide, never reset while the program runs).
int32_t Layer_PeekNextElementId();
int32_t Layer_TakeElementId();
int32_t Layer_HighestLoadedId();
void Layer_SetHighestLoadedId(int32_t id); // raises only
int32_t Layer_LastLayerId();

// Fresh objects from the pools and their return.
CRoomLayer* Layer_TakeLayer();
void Layer_ReleaseLayer(CRoomLayer* layer); // frees what it owns, resets it, front of the pool
CLayerElement* Layer_NewElement(uint32_t type);
// A fresh particle-system element (system id -1) for the caller to fill and add.
CLayerParticleElement* Layer_NewParticleSystemElement();
// A fresh sequence element (sequence and instance -1, scales 1, speed scale 1) for the caller to fill and add.
CLayerSequenceElement* Layer_NewSequenceElement();
void Layer_ReleaseElement(CLayerElement* element); // resets to fresh values, front of its pool
LayerTileBlock* Layer_TakeTileBlock();
void Layer_ReleaseTileBlock(LayerTileBlock* block);

// ---- operations -------------------------------------------------------------------------------------------------

CRoomLayer* Layer_Create(CRoomLayers* room, int32_t depth, const char* name);
CRoomLayer* Layer_CreateAuto(CRoomLayers* room, int32_t depth);
// Links a layer after every layer of smaller or equal depth and enters it in the layer-id map.
void Layer_LinkByDepth(CRoomLayers* room, CRoomLayer* layer);
void Layer_InsertElement(CRoomLayers* room, CRoomLayer* layer, CLayerElement* element, bool append);
int32_t Layer_AddElement(CRoomLayers* room, CRoomLayer* layer, CLayerElement* element, bool prepare);
int32_t Layer_AddElementAtDepth(CRoomLayers* room, int32_t depth, CLayerElement* element, bool prepare,
                                bool automaticOnly);

void Layer_AddInstance(CRoomLayers* room, CRoomLayer* layer, CInstance* instance);
void Layer_PlaceInstance(CRoomLayers* room, CInstance* instance);
void Layer_RemoveInstance(CRoomLayers* room, CInstance* instance);
void Layer_RemoveInstanceFromLayer(CRoomLayers* room, CRoomLayer* layer, CInstance* instance);
void Layer_OnInstanceDepthChanged(CRoomLayers* room, CInstance* instance);
void Layer_UpdateInstanceOrder(CRoomLayers* room, CInstance* instance);
int32_t Layer_GetInstanceLayerId(CRoomLayers* room, int32_t instanceId);

CRoomLayer* Layer_FindById(CRoomLayers* room, int32_t id);
CRoomLayer* Layer_FindByName(CRoomLayers* room, const char* name); // ASCII case-insensitive
CLayerElement* Layer_FindElementById(CRoomLayers* room, int32_t id, CRoomLayer** layerOut = nullptr);
// The element of that id; null when missing or, with a type other than 0, of another type.
CLayerElement* Layer_FindElementOfType(CRoomLayers* room, int32_t id, uint32_t type);
// The layer's first element with that id when it has the type; null otherwise (and for a null layer).
CLayerElement* Layer_FindElementOnLayer(CRoomLayer* layer, int32_t id, uint32_t type);
// The id of the layer's first element of that name (ASCII case-insensitive) when it has the type; -1 when that
// element has another type, no element has the name, or the layer or the name is null.
int32_t Layer_FindElementNamed(const CRoomLayer* layer, const char* name, uint32_t type);
// True when one of the room's sequence elements plays that sequence (false for a null room).
bool Layer_SequenceInstanceExists(CRoomLayers* room, int32_t sequenceIndex);
const char* Layer_GetName(const CRoomLayer* layer); // null when it has none

void Layer_RemoveElementFromLayer(CRoomLayers* room, CRoomLayer* layer, CLayerElement* element, bool destroyInstance);
void Layer_RemoveElement(CRoomLayers* room, int32_t elementId, bool destroyEmptyAutoLayer, bool destroyInstance);
void Layer_Destroy(CRoomLayers* room, int32_t layerId);

void Layer_SetDepth(CRoomLayers* room, CRoomLayer* layer, int32_t depth, bool merge);
void Layer_MoveDeactivatedToEnd(CRoomLayer* layer);

// ---- run-time layers of a room ----------------------------------------------------------------------------------

// Where the layer records of a room lie: the loaded game data image and the ROOM chunk's payload range
// (file offsets). Every record must lie inside the chunk; texts inside the image.
struct LayerDataSpan
{
    const uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    uint32_t chunkBegin = 0;
    uint32_t chunkEnd = 0;
};

// Reads the layer list at a file offset into a template room; false (with a load error) when a count or offset
// does not fit. An offset of 0 reads nothing.
bool Layer_LoadRoomLayers(CRoomLayers* room, const LayerDataSpan& span, uint32_t listOffset);
void Layer_BuildRoomLayers(CRoomLayers* destination, const CRoomLayers* source);
void Layer_PrepareRoom(CRoomLayers* room);
void Layer_PrepareElement(CRoomLayers* room, CRoomLayer* layer, CLayerElement* element);
void Layer_ReleaseElementRuntime(CRoomLayers* room, CLayerElement* element);
void Layer_ReleaseRoomRuntime(CRoomLayers* room);
void Layer_ClearRoomLayers(CRoomLayers* room);

// The largest cell count of a tilemap made or resized at run time (256 MiB of cells); larger asks are refused
// instead of exhausting memory.
constexpr uint64_t LAYER_TILEMAP_MAX_CELLS = 1ull << 26;

// Resizes a tilemap keeping the overlapping cells; a width or height below 2 becomes 1. False (and nothing
// changed) when the new size has more than LAYER_TILEMAP_MAX_CELLS cells.
bool Layer_SetTilemapSize(CLayerTilemapElement* tilemap, int32_t width, int32_t height);
