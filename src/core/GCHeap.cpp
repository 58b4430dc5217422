#include "core/GCHeap.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cstring>

#include "core/CInstance.h"
#include "core/GCCollect.h"
#include "core/GCObjectContainer.h"
#include "core/GCWriteBarrier.h"
#include "core/MemoryManager.h"
#include "core/ObjectHooks.h"
#include "core/RValue.h"
#include "core/ZBObjectBase.h"

GCState g_GCState;

namespace {

constexpr int32_t kInitialTableCapacity = 128;

struct OwnerStack
{
    ZBObjectBase** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
OwnerStack g_owners;
uint32_t g_unbracketedStores = 0;

// Created on first use so that nothing depends on the order of static initialisation. Once made, the pointer is
// read without the guard of a first-use static (registration reads it for every object it makes).
std::atomic<GCGeneration*> g_generations{nullptr};

[[gnu::cold, gnu::noinline]] GCGeneration* MakeGenerations()
{
    static GCGeneration* generations = new GCGeneration[GC_GENERATION_COUNT];
    g_generations.store(generations, std::memory_order_release);
    return generations;
}

inline GCGeneration* Generations()
{
    GCGeneration* generations = g_generations.load(std::memory_order_acquire);
    return generations != nullptr ? generations : MakeGenerations();
}

std::atomic<GCObjectTable*> g_objectTable{nullptr};

[[gnu::cold, gnu::noinline]] GCObjectTable& MakeObjectTable()
{
    static GCObjectTable* table = new GCObjectTable();
    g_objectTable.store(table, std::memory_order_release);
    return *table;
}

bool InSweepRange(int32_t index)
{
    return index >= g_GCState.sweepStart && index < g_GCState.sweepEnd;
}

} // namespace

// ---------------------------------------------------------------- object table

GCObjectTable::GCObjectTable()
{
    Reset();
}

GCObjectTable::~GCObjectTable()
{
    MM_FREE(m_entries);
    MM_FREE(m_generations);
    MM_FREE(m_freeNext);
    MM_FREE(m_freePrevious);
}

void GCObjectTable::Reset()
{
    MM_FREE(m_entries);
    MM_FREE(m_generations);
    MM_FREE(m_freeNext);
    MM_FREE(m_freePrevious);
    m_entries = nullptr;
    m_generations = nullptr;
    m_freeNext = m_freePrevious = nullptr;
    m_capacity = 0;
    m_count = 0;
    m_freeHead = -1;
    m_freeCount = 0;
    m_heldCount = 0;
    Grow(kInitialTableCapacity); // index 0 is taken first
}

// Adds the entries up to `capacity`, empty; the lowest new index is taken first.
void GCObjectTable::Grow(int32_t capacity)
{
    const int32_t old = m_capacity;
    const size_t added = static_cast<size_t>(capacity - old);
    m_entries = static_cast<ZBObjectBase**>(MM_REALLOC(m_entries, sizeof(ZBObjectBase*) * static_cast<size_t>(capacity)));
    std::memset(m_entries + old, 0, sizeof(ZBObjectBase*) * added);
    m_generations = static_cast<uint8_t*>(MM_REALLOC(m_generations, static_cast<size_t>(capacity)));
    std::memset(m_generations + old, 0, added);
    m_freeNext = static_cast<int32_t*>(MM_REALLOC(m_freeNext, sizeof(int32_t) * static_cast<size_t>(capacity)));
    m_freePrevious =
        static_cast<int32_t*>(MM_REALLOC(m_freePrevious, sizeof(int32_t) * static_cast<size_t>(capacity)));
    m_capacity = capacity;
    for (int32_t i = capacity - 1; i >= old; --i)
        PushFree(i);
}

void GCObjectTable::PushFree(int32_t index)
{
    m_freeNext[index] = m_freeHead;
    m_freePrevious[index] = -1;
    if (m_freeHead >= 0) m_freePrevious[m_freeHead] = index;
    m_freeHead = index;
    ++m_freeCount;
}

void GCObjectTable::UnlinkFree(int32_t index)
{
    const int32_t previous = m_freePrevious[index];
    const int32_t next = m_freeNext[index];
    if (previous >= 0) m_freeNext[previous] = next;
    else m_freeHead = next;
    if (next >= 0) m_freePrevious[next] = previous;
    --m_freeCount;
}

int32_t GCObjectTable::Add(ZBObjectBase* object)
{
    if (m_freeHead < 0) {
        int32_t capacity = m_capacity * 3 / 2;
        if (capacity <= m_capacity) capacity = m_capacity + 1;
        Grow(capacity);
    }
    const int32_t index = m_freeHead;
    UnlinkFree(index);
    m_entries[index] = object;
    ++m_count;
    ++m_addedTotal;
    object->m_tableIndex = index;
    return index;
}

void GCObjectTable::Remove(ZBObjectBase* object)
{
    int32_t index = object->m_tableIndex;
    if (index < 0 || index >= m_capacity || m_entries[index] != object) {
        object->m_tableIndex = -1;
        return;
    }
    m_entries[index] = nullptr;
    PushFree(index);
    --m_count;
    object->m_tableIndex = -1;
}

void GCObjectTable::Move(int32_t from, int32_t to)
{
    ZBObjectBase* object = m_entries[from];
    UnlinkFree(to);
    m_entries[to] = object;
    m_generations[to] = m_generations[from];
    m_entries[from] = nullptr;
    object->m_tableIndex = to;
    PushFree(from);
}

bool GCObjectTable::HeldFor(const ZBObjectBase* object) const
{
    const int32_t index = object->m_tableIndex;
    const auto address = reinterpret_cast<uintptr_t>(object);
    return index >= 0 && index < m_capacity && m_entries[index] == nullptr && m_generations[index] == kHeldEntry &&
           m_freeNext[index] == static_cast<int32_t>(static_cast<uint32_t>(address)) &&
           m_freePrevious[index] == static_cast<int32_t>(static_cast<uint32_t>(address >> 32));
}

void GCObjectTable::Hold(ZBObjectBase* object)
{
    const int32_t index = object->m_tableIndex;
    if (index < 0 || index >= m_capacity || m_entries[index] != object) {
        object->m_tableIndex = -1;
        return;
    }
    const auto address = reinterpret_cast<uintptr_t>(object);
    m_entries[index] = nullptr;
    m_generations[index] = kHeldEntry;
    m_freeNext[index] = static_cast<int32_t>(static_cast<uint32_t>(address));
    m_freePrevious[index] = static_cast<int32_t>(static_cast<uint32_t>(address >> 32));
    --m_count;
    ++m_heldCount;
}

bool GCObjectTable::Reclaim(ZBObjectBase* object)
{
    if (!HeldFor(object)) return false;
    m_entries[object->m_tableIndex] = object;
    --m_heldCount;
    ++m_count;
    ++m_addedTotal;
    return true;
}

void GCObjectTable::ReleaseHeld(ZBObjectBase* object)
{
    if (HeldFor(object)) {
        m_generations[object->m_tableIndex] = 0;
        --m_heldCount;
        PushFree(object->m_tableIndex);
    }
    object->m_tableIndex = -1;
}

GCObjectTable& GC_ObjectTable()
{
    GCObjectTable* table = g_objectTable.load(std::memory_order_acquire);
    return table != nullptr ? *table : MakeObjectTable();
}

// ---------------------------------------------------------------- generations

GCGeneration::GCGeneration()
    : m_remembered(new CRememberedSet(16)), m_referrers(new CRememberedSet(16)), m_lowestIndex(INT_MAX), m_highestIndex(-1), m_lastCollectionFrame(-1),
      m_survivalBaseline(4096.0f)
{
}

GCGeneration::~GCGeneration()
{
    delete m_remembered;
    delete m_previousRemembered;
    delete m_referrers;
    delete m_previousReferrers;
    MM_FREE(m_roots);
}

void GCGeneration::ExtendRange(int32_t index)
{
    m_lowestIndex = std::min(m_lowestIndex, index);
    m_highestIndex = std::max(m_highestIndex, index);
}

void GCGeneration::RememberObject(ZBObjectBase* object)
{
    if (object != nullptr) m_remembered->Insert(object);
}

void GCGeneration::ForgetObject(ZBObjectBase* object)
{
    if (object == nullptr || !(object->m_flags & OBJECT_FLAG_REMEMBERED)) return;
    // A removal moves no other member, so a walk of the set under way still finds every member it has not reached.
    m_remembered->Remove(object);
    if (m_previousRemembered != nullptr) m_previousRemembered->Remove(object);
    if (this != &GC_Generation(0)) return;
    m_referrers->Remove(object);
    if (m_previousReferrers != nullptr) m_previousReferrers->Remove(object);
}

bool GCGeneration::IsRemembered(const ZBObjectBase* object) const
{
    return m_remembered->Contains(object);
}

int32_t GCGeneration::RememberedCount() const
{
    return m_remembered->Count();
}

void GCGeneration::AddRoot(ZBObjectBase* object, bool forced)
{
    if (object == nullptr) return;
    if (!forced && object->m_generation != m_number) return;
    if (m_rootCount == m_rootCapacity) {
        m_rootCapacity = m_rootCapacity == 0 ? 1 : m_rootCapacity * 2;
        m_roots = static_cast<ZBObjectBase**>(MM_REALLOC(m_roots, sizeof(ZBObjectBase*) * m_rootCapacity));
    }
    m_roots[m_rootCount++] = object;
}

void GCGeneration::Reset()
{
    m_rootCount = 0;
    m_remembered->Clear();
    delete m_previousRemembered;
    m_previousRemembered = nullptr;
    m_referrers->Clear();
    delete m_previousReferrers;
    m_previousReferrers = nullptr;
    m_lowestIndex = INT_MAX;
    m_highestIndex = -1;
    m_lastCollectionFrame = -1;
    m_baselineMarked = m_baselineFreed = m_markedCount = m_freedCount = 0;
    m_survivalBaseline = 4096.0f;
    m_timeMicros = 0;
}

GCGeneration& GC_Generation(int generation)
{
    return Generations()[generation];
}

// ---------------------------------------------------------------- registration

namespace {

// A registration's own part, once the object is in its entry.
inline void EnterGeneration(GCObjectTable& table, ZBObjectBase* object, int32_t index)
{
    // A recycled object keeps the pass of its last marking; a reset heap counts collections from the start again,
    // and that pass would read as marked by (or as later than) a collection of the new count. No collection has
    // the pass 0.
    object->m_lastMarkedPass = 0;
    object->m_generation = g_GCState.newObjectGeneration;
    object->m_creationEpoch = g_GCState.collectionCounter;
    table.m_generations[index] = static_cast<uint8_t>(object->m_generation);
    GC_Generation(object->m_generation).ExtendRange(index);
    // Not one of the candidates of a collection in progress: its entry reads as marked to the sweep.
    if (g_GCState.collectionInProgress) GC_MarkNewEntry(index);
}

// What leaving the table asks before the entry goes: an object freed outside the collector leaves the remembered
// sets with the table (a later collection would otherwise push it as a root after it is gone).
inline void LeaveCollector(ZBObjectBase* object)
{
    if (object->m_flags & OBJECT_FLAG_REMEMBERED) GC_ForgetObject(object);
    if (object == g_GCState.scanningArray) g_GCState.scanningArray = nullptr;
}

} // namespace

void GC_RegisterObject(ZBObjectBase* object)
{
    GCObjectTable& table = GC_ObjectTable();
    EnterGeneration(table, object, table.Add(object));
}

void GC_RegisterAgain(ZBObjectBase* object)
{
    GCObjectTable& table = GC_ObjectTable();
    EnterGeneration(table, object, table.Reclaim(object) ? object->m_tableIndex : table.Add(object));
}

void GC_UnregisterObject(ZBObjectBase* object)
{
    if (object == nullptr || object->m_tableIndex < 0) return;
    LeaveCollector(object);
    GC_ObjectTable().Remove(object);
}

void GC_HoldObjectEntry(ZBObjectBase* object)
{
    if (object == nullptr || object->m_tableIndex < 0) return;
    LeaveCollector(object);
    GC_ObjectTable().Hold(object);
}

void GC_ReleaseHeldEntry(ZBObjectBase* object)
{
    if (object->m_tableIndex >= 0) GC_ObjectTable().ReleaseHeld(object);
}

int32_t GC_GetNewObjectGeneration()
{
    return g_GCState.newObjectGeneration;
}

void GC_SetNewObjectGeneration(int32_t generation)
{
    g_GCState.newObjectGeneration = generation;
}

// ---------------------------------------------------------------- barrier and grey list

bool GC_IsMarked(const ZBObjectBase* object)
{
    return object->m_lastMarkedPass == g_GCState.collectionCounter;
}

namespace {

// B may still be freed by the collection in progress: inside the sweep range, unmarked, young enough, and
// registered before the collection began. An object made since is none of its candidates, like one outside
// the range: greying it would only trace what the barrier already greyed when it was stored there.
bool CollectableInProgress(const ZBObjectBase* b)
{
    return InSweepRange(b->m_tableIndex) && b->m_lastMarkedPass < g_GCState.collectionCounter &&
           b->m_generation <= g_GCState.collectingGeneration && b->m_creationEpoch < g_GCState.collectionCounter;
}

// The remembered-set entries of a reference from a to b, b counted in generation `young` and a in `old`: b in
// young's set (and a among generation 0's referrers when young is 0), a in every set strictly between young and
// old that lies below `limit`.
void RememberReference(ZBObjectBase* a, ZBObjectBase* b, int32_t young, int32_t old, int32_t limit)
{
    GCGeneration* generations = Generations();
    generations[young].RememberObject(b);
    if (young == 0) generations[0].m_referrers->Insert(a);
    for (int32_t k = young + 1; k < old && k < limit; ++k)
        generations[k].RememberObject(a);
}

// The barrier while promotion resumes across steps: either object may still move up one generation (when its
// generation is below the limit), so b is remembered for every pair of final generations in which a is older.
void PromotionBarrier(ZBObjectBase* a, ZBObjectBase* b)
{
    const int32_t limit = g_GCState.promotingBelow;
    const int32_t aMax = a->m_generation + (a->m_generation < limit ? 1 : 0);
    const int32_t bLow = b->m_generation;
    const int32_t bHigh = b->m_generation + (b->m_generation < limit ? 1 : 0);
    for (int32_t bg = bLow; bg <= bHigh && bg < GC_GENERATION_COUNT; ++bg)
        if (aMax > bg) RememberReference(a, b, bg, aMax, GC_GENERATION_COUNT);
}

// A reference that the marking of a collection of generation g found from an older object a to b: remembered
// in the sets below g that the write barrier would have put it in.
void RememberFoundReference(ZBObjectBase* a, ZBObjectBase* b)
{
    RememberReference(a, b, b->m_generation, a->m_generation, g_GCState.rebuildBelow);
    if (g_GCState.promotingBelow > 0) PromotionBarrier(a, b);
}

// A store that involves a part: a store into a part is one into its owner (a becomes the owner); a part stored
// into its owner (or into another part of it) stays a part and needs nothing more (false); stored anywhere else
// it is detached.
[[gnu::noinline]] bool ResolvePartStore(ZBObjectBase*& a, ZBObjectBase* b)
{
    if (a->m_flags & OBJECT_FLAG_PART) a = a->m_partOwner;
    if (!(b->m_flags & OBJECT_FLAG_PART)) return true;
    if (b->m_partOwner != a) {
        GC_DetachPart(b);
        return true;
    }
    if (a->m_flags & OBJECT_FLAG_PLAIN_DATA) a->m_flags &= ~OBJECT_FLAG_PLAIN_DATA;
    return false;
}

} // namespace

namespace {

bool g_checkPlainData = false;
uint32_t g_plainDataFaults = 0;

} // namespace

bool GC_IsPlainData(ZBObjectBase* object)
{
    if (!(object->m_flags & OBJECT_FLAG_PLAIN_DATA)) return false;
    if (!g_checkPlainData) return true;
    bool plain = true;
    object->ForEachVariable([&plain](int32_t, RValue* cell) {
        const uint32_t kind = cell->kind & RVALUE_KIND_MASK;
        if (kind == KIND_ARRAY || kind == KIND_OBJECT || kind == KIND_ACCESSOR) plain = false;
    });
    if (plain) return true;
    ++g_plainDataFaults;
    object->m_flags &= ~OBJECT_FLAG_PLAIN_DATA;
    return false;
}

void GC_SetPlainDataCheck(bool on)
{
    g_checkPlainData = on;
}

uint32_t GC_TakePlainDataFaults()
{
    const uint32_t faults = g_plainDataFaults;
    g_plainDataFaults = 0;
    return faults;
}

void GC_PushGrey(ZBObjectBase* object, bool forced)
{
    if (object == nullptr) return;
    if (object->m_flags & OBJECT_FLAG_PART) {
        // Marked with its owner when the owner's marking reaches it; reached from anywhere else, it is on its own.
        if (object->m_partOwner == g_GCState.markingParent) return;
        GC_DetachPart(object);
    }
    // A reference from the object being marked to a younger one, into a generation whose remembered set is
    // being rebuilt, is remembered as the write barrier remembered it when it was stored.
    if (g_GCState.markingParentGeneration > object->m_generation && object->m_generation < g_GCState.rebuildBelow)
        RememberFoundReference(g_GCState.markingParent, object);
    if (object->m_flags & OBJECT_FLAG_GREY) return;
    if (GC_IsMarked(object)) return;
    if (!forced && object->m_generation > g_GCState.markingGenerationLimit) return;
    if (!forced && (object->m_flags & OBJECT_FLAG_PLAIN_DATA) && object->m_slots == nullptr &&
        object->m_weakRefCount == 0 && GC_IsPlainData(object)) {
        GC_MarkPlainData(object);
        return;
    }
    object->m_flags |= OBJECT_FLAG_GREY;
    if (g_GCState.greyCount == g_GCState.greyCapacity) {
        g_GCState.greyCapacity = g_GCState.greyCapacity == 0 ? 1 : g_GCState.greyCapacity * 2;
        g_GCState.grey = static_cast<GCGreyEntry*>(
            MM_REALLOC(g_GCState.grey, sizeof(GCGreyEntry) * static_cast<size_t>(g_GCState.greyCapacity)));
    }
    g_GCState.grey[g_GCState.greyCount++] = GCGreyEntry{object, 0, static_cast<uint8_t>(forced ? 1 : 0)};
}

bool GC_PushGreyValue(const RValue* value)
{
    uint32_t kind = value->kind & RVALUE_KIND_MASK;
    if (kind != KIND_ARRAY && kind != KIND_OBJECT && kind != KIND_ACCESSOR) return false;
    if (value->ptr != nullptr) GC_PushGrey(static_cast<ZBObjectBase*>(value->ptr), false);
    return true;
}

[[gnu::noinline]] void GC_WriteBarrierFull(ZBObjectBase* a, ZBObjectBase* b)
{
    if (((a->m_flags | b->m_flags) & OBJECT_FLAG_PART) != 0) [[unlikely]]
        if (!ResolvePartStore(a, b)) return;
    if (a->m_flags & OBJECT_FLAG_PLAIN_DATA) a->m_flags &= ~OBJECT_FLAG_PLAIN_DATA;
    if (b == g_GCState.disposingObject && a != b) g_GCState.disposingObjectStored = true;
    bool greyed = false;
    const bool inProgress = g_GCState.collectionInProgress;
    // A container that marking will not scan (already marked, outside the swept range, or made during the
    // collection, which marking never reaches unless greyed) greys what is stored into it.
    if (inProgress && CollectableInProgress(b) &&
        (GC_IsMarked(a) || !InSweepRange(a->m_tableIndex) || a->m_creationEpoch >= g_GCState.collectionCounter)) {
        GC_PushGrey(b, false);
        greyed = true;
    }
    if (a->m_generation > b->m_generation) {
        RememberReference(a, b, b->m_generation, a->m_generation, GC_GENERATION_COUNT);
        if (inProgress && !greyed && CollectableInProgress(b)) GC_PushGrey(b, false);
    }
    if (g_GCState.promotingBelow > 0) PromotionBarrier(a, b);
}

void GC_WriteBarrier(ZBObjectBase* a, ZBObjectBase* b)
{
    GC_WriteBarrierInline(a, b);
}

void GC_DetachPart(ZBObjectBase* part)
{
    ZBObjectBase* owner = part->m_partOwner;
    part->m_flags &= ~OBJECT_FLAG_PART;
    part->m_partOwner = nullptr;
    if (owner == nullptr) return;
    for (ZBObjectBase*& place : owner->m_parts)
        if (place == part) place = nullptr;
    if (owner->m_parts[0] == nullptr && owner->m_parts[1] == nullptr) owner->m_flags &= ~OBJECT_FLAG_HAS_PARTS;
    // Registered in its owner's generation. Made part of the collection in progress, its entry reads as live; when
    // its owner's marking has scanned it already it reads as marked too.
    GC_RegisterObject(part);
    GCObjectTable& table = GC_ObjectTable();
    part->m_generation = owner->m_generation;
    table.m_generations[part->m_tableIndex] = static_cast<uint8_t>(part->m_generation);
    GC_Generation(part->m_generation).ExtendRange(part->m_tableIndex);
    if (GC_IsMarked(owner)) part->m_lastMarkedPass = owner->m_lastMarkedPass;
    // What it references was remembered for its owner: it is remembered for the part itself now.
    GC_WriteBarrier(part, part->m_prototype);
    GC_WriteBarrier(part, part->m_outerScope);
    auto remember = [part](const RValue* cell) {
        const uint32_t kind = cell->kind & RVALUE_KIND_MASK;
        if ((kind == KIND_ARRAY || kind == KIND_OBJECT || kind == KIND_ACCESSOR) && cell->ptr != nullptr)
            GC_WriteBarrier(part, static_cast<ZBObjectBase*>(cell->ptr));
    };
    part->ForEachVariable([&remember](int32_t, RValue* cell) { remember(cell); });
    if (part->m_slots != nullptr)
        for (uint32_t i = 0; i < part->m_slotCount; ++i)
            remember(&part->m_slots[i]);
    GC_WriteBarrier(owner, part);
}

void GC_ForgetObject(ZBObjectBase* object)
{
    if (object == nullptr) return;
    // The sets of a promoting collection move up whole, ahead of (or without) their objects: an object may be
    // in a set above its own generation, so it leaves every set. Never remembered, it is in none.
    if (!(object->m_flags & OBJECT_FLAG_REMEMBERED)) return;
    for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g)
        GC_Generation(g).ForgetObject(object);
    // In no set now: a later forget (the object's unregistering after the sweep's) has nothing to look up.
    object->m_flags &= ~OBJECT_FLAG_REMEMBERED;
    object->m_rememberedIn = 0;
    for (ZBObjectBase::RememberedHome& home : object->m_homes)
        home = ZBObjectBase::RememberedHome{};
}

// ---------------------------------------------------------------- owner stack

void GC_PushOwner(ZBObjectBase* object)
{
    if (g_owners.count == g_owners.capacity) {
        g_owners.capacity = g_owners.capacity == 0 ? 1 : g_owners.capacity * 2;
        g_owners.items = static_cast<ZBObjectBase**>(
            MM_REALLOC(g_owners.items, sizeof(ZBObjectBase*) * static_cast<size_t>(g_owners.capacity)));
    }
    g_owners.items[g_owners.count++] = object;
}

int32_t GC_PopOwners(int32_t count)
{
    if (count > 0) g_owners.count = count >= g_owners.count ? 0 : g_owners.count - count;
    return g_owners.count;
}

ZBObjectBase* GC_GetOwner()
{
    return g_owners.count > 0 ? g_owners.items[g_owners.count - 1] : nullptr;
}

int32_t GC_OwnerDepth()
{
    return g_owners.count;
}

ZBObjectBase* GC_OwnerAt(int32_t index)
{
    return index >= 0 && index < g_owners.count ? g_owners.items[index] : nullptr;
}

GCOwnerScope::GCOwnerScope(ZBObjectBase* container)
{
    GC_PushOwner(container);
    m_depth = g_owners.count;
}

GCOwnerScope::~GCOwnerScope()
{
    // Inner code must leave the stack as it found it: an extra pop would have removed this scope's container.
    assert(g_owners.count == m_depth && "owner stack unbalanced inside a GCOwnerScope");
    g_owners.count = m_depth - 1;
}

void GC_WriteBarrierFromOwner(ZBObjectBase* stored)
{
    if (stored == nullptr) return;
    if (stored == g_GCState.disposingObject) g_GCState.disposingObjectStored = true;
    if (g_owners.count == 0) {
        // No bracket at all: a store into an object would lose its barrier here. Native code that copies into
        // its own locals says so with GCOwnerScope(nullptr).
        ++g_unbracketedStores;
        return;
    }
    GC_WriteBarrier(g_owners.items[g_owners.count - 1], stored);
}

uint32_t GC_UnbracketedStoreCount()
{
    return g_unbracketedStores;
}

// ---------------------------------------------------------------- load and end of game

void GC_BeginGameLoad(uint32_t globalSlotCount)
{
    for (int g = 0; g < GC_GENERATION_COUNT; ++g)
        GC_Generation(g).m_number = g;
    g_GCState.newObjectGeneration = GC_GENERATION_COUNT - 1;
    ZBObjectBase* global = ZBObjectBase_New(globalSlotCount, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    g_GCState.globalObject = global;
    GCObjectContainer_SetDefaultSlotCount(globalSlotCount);
    GCObjectContainer* container = new GCObjectContainer();
    global->AddObject("ObjectContainer", container, 0);
    g_GCState.globalContainer = container;
    GC_Generation(GC_GENERATION_COUNT - 1).RememberObject(global);
}

void GC_EndGameLoad()
{
    g_GCState.newObjectGeneration = 0;
}

ZBObjectBase* GC_GetGlobalObject()
{
    return g_GCState.globalObject;
}

GCObjectContainer* GC_GetGlobalContainer()
{
    return g_GCState.globalContainer;
}

void GC_DropGlobalObjects()
{
    // No longer a root: it leaves the remembered set of its own generation. It stays in the younger ones' sets,
    // where it stands for the young objects it holds, so they live as long as it does and die with it in the
    // next collection of its generation (a younger collection freeing them would leave it pointing at freed
    // objects).
    if (ZBObjectBase* global = g_GCState.globalObject)
        GC_Generation(std::min(global->m_generation, GC_GENERATION_COUNT - 1)).ForgetObject(global);
    g_GCState.globalObject = nullptr;
    g_GCState.globalContainer = nullptr;
    // The object model's standard objects live in the global container and go with it, as does the instances'
    // prototype.
    ObjectHooks_ForgetStandardObjects();
    CInstance_ResetPrototype();
}

void GC_ResetGenerations()
{
    for (int g = 0; g < GC_GENERATION_COUNT; ++g)
        GC_Generation(g).Reset();
}

void GC_Shutdown() {}

void GC_ResetHeap()
{
    // The standard objects and the instances' prototype belonged to the heap that is emptied.
    ObjectHooks_ForgetStandardObjects();
    CInstance_ResetPrototype();
    GC_ObjectTable().Reset();
    GC_ResetGenerations();
    MM_FREE(g_GCState.grey);
    g_GCState = GCState{};
    g_owners.count = 0;
    g_unbracketedStores = 0;
}
