#include "core/GCCollect.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/CScriptRef.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/GCReleaseRecord.h"
#include "core/MemoryManager.h"
#include "core/Mutex.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/Thread.h"
#include "core/Timing.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"

namespace {

constexpr int32_t kTimeCheckInterval = 32;
constexpr int32_t kOldGarbageSlack = 256;
constexpr uint8_t kReferrerEntry = 2; // forced byte of a grey entry pushed from generation 0's referrers
// The longest a step works, in microseconds, when the target frame time is shorter.
constexpr int64_t kStepCeilingMicros = 400;
// Grey-list work is counted in objects; an array counts one more for each element it greys, so a step that
// meets large arrays still reads the clock about as often as one that meets small objects.

struct CollectorState
{
    bool enabled = true;
    bool headless = false;
    bool requested = false;
    bool useThread = true;
    bool multithreaded = true;
    int64_t targetFrameTime = 100;
    float stepMinimum = 0.0f; // the average of three units for each object made between steps
    float stepWork = 0.0f;    // this step's minimum: the average, or three units for each object made since the last
    bool stepSeen = false; // a step has run: the registrations since then give the allocation rate
    uint32_t previousAddedTotal = 0;
    int32_t tableAfterOldCollection = -1; // what the last collection of generation 3 or 4 left, of the older objects
    uint32_t addedAtCollectionStart = 0;  // the table's registration count when the collection in progress began
    int32_t nextGeneration = 0;
    int32_t lastGenerationCollected = 0;
    int32_t collectorFrame = 0;
    bool statsValid = false;
    int32_t markedCount = 0;
    uint32_t* liveBits = nullptr;
    int32_t liveWords = 0;
    int64_t startTime = 0;
    int64_t deadline = 0;
    int64_t ceiling = 0; // no step works past this, whatever the step minimum asks
    // Where a collection in progress stands. Everything after marking also works under the time budget: the
    // dispose pass and the sweep (which promotes as it goes) each resume at `cursor`, compaction at its two ends.
    GCPhase phase = GCPhase::Marking;
    int32_t cursor = 0;
    bool compacting = false; // the sweep of a collection of generation 2 or more promotes and compacts
    int32_t compactLow = 0;  // compaction: the lowest entry that may be free
    int32_t compactHigh = 0; // compaction: the highest entry that may hold an object to move
    // Dying arrays stay registered until the sweep has passed every object that may hold them; then references
    // between them are dropped (deadArraysDropped counts those done) and they are freed (deadArraysFreed).
    ZBObjectBase** deadArrays = nullptr;
    int32_t deadArrayCount = 0;
    int32_t deadArrayCapacity = 0;
    int32_t deadArraysDropped = 0;
    int32_t deadArraysFreed = 0;
    // The table holds more than twice what the last collection of generation 3 or 4 left, plus what this step
    // follows: the step works to its ceiling, whatever its minimum, until the collections catch up.
    bool behind = false;
    uint32_t plainMarks = 0; // objects marked where they were greyed (plain data), counted as work by marking
    bool handedOver = false; // the sweep gave the thread something
    bool disposedAny = false;
};

CollectorState g_collector;

// Hand-over to the collector's thread. The main thread writes the list and the batch count, then raises
// `requested`; the thread raises `done` after its last write to the list or the record. Either side touches
// the list and the record only while it owns them (main: done == requested; thread: done < requested).
struct ThreadHandOver
{
    ZBObjectBase** list = nullptr; // the batch handed to the thread
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t batchCount = 0;
    // What the sweep gathers while the thread may still be at the previous batch; handed over, by swapping
    // the two lists, once the thread is idle.
    ZBObjectBase** pending = nullptr;
    int32_t pendingCount = 0;
    int32_t pendingCapacity = 0;
    std::atomic<uint32_t> requested{0};
    std::atomic<uint32_t> done{0};
    GCReleaseRecord record;
    // What the thread freed of the plain kinds (structs, accessors, native properties), kept for reuse as the
    // main thread keeps what it frees: one chain per kind through the objects' recycle links, which the release
    // step puts on the main recycle lists. Written by the thread, read by the main thread, like the record.
    ZBObjectBase* recycledHead[OBJECT_KIND_COUNT] = {};
    ZBObjectBase* recycledTail[OBJECT_KIND_COUNT] = {};
    int32_t recycledCount[OBJECT_KIND_COUNT] = {};
    std::atomic<int32_t> collectionTime{0};
    std::atomic<double> gameSpeed{60.0};
    std::atomic<bool> stop{false};
    Thread* thread = nullptr;
    Mutex* termMutex = nullptr;
    // Remembered sets the main thread is done with, deleted by the thread: giving a large set's memory back to
    // the system costs in proportion to its size, which no step should pay. Like the rest of the collector's
    // state the list lasts for the whole process (sets still waiting at exit stay reachable).
    std::mutex setsLock;
    std::vector<CRememberedSet*>& setsToDelete = *new std::vector<CRememberedSet*>();
};

ThreadHandOver g_handOver;

// Without the collector's thread, retired sets give their memory back a share per step and are deleted once
// that is done. The list lasts for the whole process, like the one handed to the thread.
std::vector<CRememberedSet*>& g_setsToDiscard = *new std::vector<CRememberedSet*>();

void DeleteSetLater(CRememberedSet* set)
{
    if (set == nullptr) return;
    // Its membership bit goes back now, on the main thread; the rest of it may go on the collector's thread.
    set->BeginRetire();
    if (g_handOver.thread == nullptr) {
        g_setsToDiscard.push_back(set);
        return;
    }
    std::lock_guard<std::mutex> guard(g_handOver.setsLock);
    g_handOver.setsToDelete.push_back(set);
}

// A step's share: a megabyte of pages, a quarter at a time.
void DiscardRetiredSets()
{
    size_t budget = size_t{1} << 20;
    while (!g_setsToDiscard.empty() && budget > 0) {
        CRememberedSet* set = g_setsToDiscard.back();
        const size_t share = std::min(budget, size_t{256} << 10);
        budget -= share;
        if (!set->DiscardSome(share)) continue;
        g_setsToDiscard.pop_back();
        delete set;
    }
}

void DeleteHandedSets()
{
    std::vector<CRememberedSet*> sets;
    {
        std::lock_guard<std::mutex> guard(g_handOver.setsLock);
        sets.swap(g_handOver.setsToDelete);
    }
    for (CRememberedSet* set : sets)
        delete set;
}

bool ThreadIdle()
{
    return g_handOver.done.load(std::memory_order_acquire) == g_handOver.requested.load(std::memory_order_acquire);
}

// Appends to a list of objects in memory-manager memory, doubling its room (16 at first) when it is full.
void AppendObject(ZBObjectBase**& list, int32_t& count, int32_t& capacity, ZBObjectBase* object)
{
    if (count == capacity) {
        capacity = capacity == 0 ? 16 : capacity * 2;
        list = static_cast<ZBObjectBase**>(MM_REALLOC(list, sizeof(ZBObjectBase*) * static_cast<size_t>(capacity)));
    }
    list[count++] = object;
}

void AppendToThreadList(ZBObjectBase* object)
{
    AppendObject(g_handOver.pending, g_handOver.pendingCount, g_handOver.pendingCapacity, object);
}

// Once the thread is idle (or, when `wait`, after waiting for it): the release step for its last batch, then
// what the sweep gathered meanwhile becomes its next batch. Each batch is one step's share of a sweep, so the
// release step that follows it stays as small.
void HandOverPending(bool wait)
{
    if (g_handOver.thread == nullptr) return;
    if (g_handOver.pendingCount == 0) {
        // Nothing to hand over: what the thread freed of its last batch still comes back now it is idle, so the
        // objects made meanwhile reuse it instead of new memory (the next batch may be a whole marking away).
        if (g_handOver.count > 0 && ThreadIdle()) GC_ProcessReleaseLists();
        return;
    }
    if (!ThreadIdle()) {
        if (!wait) return;
        while (!ThreadIdle())
            Timing_Sleep(100, false);
    }
    GC_ProcessReleaseLists();
    std::swap(g_handOver.list, g_handOver.pending);
    std::swap(g_handOver.capacity, g_handOver.pendingCapacity);
    g_handOver.count = g_handOver.pendingCount;
    g_handOver.pendingCount = 0;
    g_handOver.batchCount = g_handOver.count;
    g_collector.handedOver = true;
    g_handOver.requested.fetch_add(1, std::memory_order_acq_rel);
}

void AppendDeadArray(ZBObjectBase* array)
{
    AppendObject(g_collector.deadArrays, g_collector.deadArrayCount, g_collector.deadArrayCapacity, array);
}

void ResizeLiveBits(bool clearAll)
{
    int32_t words = (GC_ObjectTable().m_capacity + 31) / 32;
    if (words != g_collector.liveWords) {
        g_collector.liveBits = static_cast<uint32_t*>(
            MM_REALLOC(g_collector.liveBits, sizeof(uint32_t) * static_cast<size_t>(std::max(words, 1))));
        if (words > g_collector.liveWords)
            std::memset(g_collector.liveBits + g_collector.liveWords, 0,
                        sizeof(uint32_t) * static_cast<size_t>(words - g_collector.liveWords));
        g_collector.liveWords = words;
    }
    if (clearAll && words > 0) std::memset(g_collector.liveBits, 0, sizeof(uint32_t) * static_cast<size_t>(words));
}

bool LiveBit(int32_t index)
{
    return index >= 0 && index < g_collector.liveWords * 32 &&
           (g_collector.liveBits[index >> 5] & (1u << (index & 31))) != 0;
}

// The dispose method of an object: for a plain struct without slots whose dispose flag is clear, its
// "dispose" member through the prototype chain when callable; otherwise the object's own dispose method.
bool FindDisposeMethod(ZBObjectBase* object, RValue* method)
{
    *method = RValue_MakeUndefined();
    if (object->m_kind == OBJECT_KIND_STRUCT && object->m_slots == nullptr) {
        if (object->m_flags & OBJECT_FLAG_DISPOSED) return false;
        const int32_t id = ZBObjectBase_DisposeVariable();
        if (id < 0) return false;
        for (ZBObjectBase* level = object; level != nullptr; level = level->m_prototype) {
            const RValue* cell = level->m_variables != nullptr ? level->m_variables->Find(id) : nullptr;
            if (cell == nullptr || (cell->kind & RVALUE_KIND_MASK) == KIND_UNSET) continue;
            if ((cell->kind & RVALUE_KIND_MASK) != KIND_OBJECT || !ScriptRef_IsCallable(*cell)) return false;
            *method = *cell; // borrowed: the object lives through the call
            return true;
        }
        return false;
    }
    RValue own = RValue_MakeUndefined();
    object->GetDisposeMethod(&own);
    bool callable = (own.kind & RVALUE_KIND_MASK) == KIND_OBJECT && ScriptRef_IsCallable(own);
    if (callable) *method = own;
    else {
        GCOwnerScope none(nullptr);
        RValue_Free(&own);
    }
    return callable;
}

void CallDispose(ZBObjectBase* object, const RValue& method)
{
    object->m_flags |= OBJECT_FLAG_DISPOSED;
    RValue result = RValue_MakeUndefined();
    GCOwnerScope none(nullptr);
    ScriptRef_Call(object, nullptr, &result, method, 0, nullptr);
    RValue_Free(&result);
}

// Objects whose release must happen on the main thread: function values, arrays (their elements are released
// through the value layer), the native objects of other areas (kinds 8 and up) and objects owning a native
// object through a pointer value in a slot, whose destructors are not known to be safe on another thread. A
// variable owning one needs no look here: the thread hands it back through its release record, as it does
// strings, and the main thread releases it (so the sweep reads no variable map to decide).
bool FreeOnMainThread(ZBObjectBase* object)
{
    if (object->m_kind == OBJECT_KIND_SCRIPTREF || object->m_kind == OBJECT_KIND_ARRAY ||
        object->m_kind >= OBJECT_KIND_SEQUENCE)
        return true;
    bool onMain = false;
    // Slots are freed where the object is, not through the release record: one owning a native object, or
    // holding an engine array that outlives it (the array's count of holders belongs to the main thread; a dying
    // one was dropped already), keeps the object on the main thread.
    if (object->m_slots != nullptr)
        for (uint32_t i = 0; i < object->m_slotCapacity && !onMain; ++i) {
            const RValue& slot = object->m_slots[i];
            const uint32_t kind = slot.kind & RVALUE_KIND_MASK;
            onMain = kind == KIND_ARRAY || (kind == KIND_PTR && (slot.flags & RVALUE_FLAG_OWNS_NATIVE));
        }
    // Its parts are freed with it.
    ZBObjectBase* parts[2];
    for (int32_t k = object->OwnedParts(parts) - 1; k >= 0 && !onMain; --k)
        onMain = FreeOnMainThread(parts[k]);
    return onMain;
}

// The parts of an object that marking reads. Marking is bound by memory latency (an object, its variable map,
// the map's slots and the cells are separate blocks), so the marking loops ask for these a few objects ahead.
// The helpers are always inlined: the compiler takes a function made of prefetches alone for one without
// effects and drops its calls before it would inline them.
[[gnu::always_inline]] inline void PrefetchHeader(const ZBObjectBase* o)
{
    __builtin_prefetch(o);
}

// A candidate of the sweep: freeing it reads and writes its first three lines (the collector's fields, the
// remembered-set homes and recycle link, the slot counts and the pattern fields), all on one page.
[[gnu::always_inline]] inline void PrefetchForFree(const ZBObjectBase* o)
{
    const char* bytes = reinterpret_cast<const char*>(o);
    __builtin_prefetch(bytes, 1);
    __builtin_prefetch(bytes + 64, 1);
    __builtin_prefetch(bytes + 128, 1);
}

// A candidate of a sweep that hands it to the collector's thread: what leaving the table and the remembered sets
// reads and writes, in its first two lines.
[[gnu::always_inline]] inline void PrefetchForHandOver(const ZBObjectBase* o)
{
    const char* bytes = reinterpret_cast<const char*>(o);
    __builtin_prefetch(bytes, 1);
    __builtin_prefetch(bytes + 64, 1);
}

// The later stages: the variable map of an object whose header has arrived (the line of its fields, which
// tell where its slots are), and then the map's slots.
[[gnu::always_inline]] inline void PrefetchMap(const ZBObjectBase* o)
{
    if (const CVariableMap* map = o->m_variables) __builtin_prefetch(map->Fields());
}

[[gnu::always_inline]] inline void PrefetchMapSlots(const ZBObjectBase* o)
{
    if (const CVariableMap* map = o->m_variables) {
        __builtin_prefetch(map->Slots());
        __builtin_prefetch(reinterpret_cast<const char*>(map->Slots()) + 64);
    }
}

// The variable map of a sweep candidate whose header has arrived, whole: a map of up to eight members holds its
// slots (two lines) before its fields (the third), so one stage asks for all of them.
[[gnu::always_inline]] inline void PrefetchWholeMap(const ZBObjectBase* o)
{
    if (const CVariableMap* map = o->m_variables) {
        const char* bytes = reinterpret_cast<const char*>(map);
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + 64);
        __builtin_prefetch(bytes + 128);
    }
}

// The value cells of an object whose map slots have arrived (the slots of a larger map are asked for here, and
// its cells wait for them).
[[gnu::always_inline]] inline void PrefetchCells(const ZBObjectBase* o)
{
    const CVariableMap* map = o->m_variables;
    if (map == nullptr) return;
    // Every slot's cell pointer, in use or not: a prefetch never faults, and an empty slot's stale pointer costs a
    // line at most, where testing each slot cost more than the walk.
    const CVariableMap::Entry* slots = map->Slots();
    if (map->Count() == 0) return;
    if (map->Capacity() == 8) {
        // The common small map, unrolled.
        __builtin_prefetch(slots[0].value);
        __builtin_prefetch(slots[1].value);
        __builtin_prefetch(slots[2].value);
        __builtin_prefetch(slots[3].value);
        __builtin_prefetch(slots[4].value);
        __builtin_prefetch(slots[5].value);
        __builtin_prefetch(slots[6].value);
        __builtin_prefetch(slots[7].value);
        return;
    }
    __builtin_prefetch(slots);
    __builtin_prefetch(reinterpret_cast<const char*>(slots) + 64);
    const int32_t capacity = std::min(map->Capacity(), 16);
    for (int32_t k = 0; k < capacity; ++k)
        __builtin_prefetch(slots[k].value);
}

// The parts of a candidate (an empty place is null), freed with it: their headers with its map, then their maps
// and slot blocks with its cells.
[[gnu::always_inline]] inline void PrefetchPartHeaders(const ZBObjectBase* o)
{
    if (const ZBObjectBase* part = o->m_parts[0]) PrefetchForFree(part);
    if (const ZBObjectBase* part = o->m_parts[1]) PrefetchForFree(part);
}

[[gnu::always_inline]] inline void PrefetchPartInside(const ZBObjectBase* part)
{
    PrefetchWholeMap(part);
    if (part->m_slots != nullptr) __builtin_prefetch(part->m_slots);
}

[[gnu::always_inline]] inline void PrefetchPartInsides(const ZBObjectBase* o)
{
    if (const ZBObjectBase* part = o->m_parts[0]) PrefetchPartInside(part);
    if (const ZBObjectBase* part = o->m_parts[1]) PrefetchPartInside(part);
}

[[gnu::always_inline]] inline void PrefetchGreyEntry(int32_t position)
{
    const GCGreyEntry* grey = g_GCState.grey;
    const int32_t count = g_GCState.greyCount;
    if (position + 32 < count) PrefetchHeader(grey[position + 32].object);
    if (position + 24 < count) PrefetchMap(grey[position + 24].object);
    if (position + 16 < count) PrefetchMapSlots(grey[position + 16].object);
    if (position + 8 < count) PrefetchCells(grey[position + 8].object);
}

// The object an element holds, for greying it: its header, and the remembered-set homes behind it, which a
// rebuilding collection writes when it records the reference.
[[gnu::always_inline]] inline void PrefetchValueObject(const RValue& v)
{
    const uint32_t kind = v.kind & RVALUE_KIND_MASK;
    if ((kind == KIND_ARRAY || kind == KIND_OBJECT || kind == KIND_ACCESSOR) && v.ptr != nullptr) {
        const auto* object = static_cast<const ZBObjectBase*>(v.ptr);
        __builtin_prefetch(&object->m_lastMarkedPass, 1);
        if (g_GCState.rebuildBelow > 0) __builtin_prefetch(&object->m_homes[ZBObjectBase::kRememberedHomes - 1], 1);
    }
}

bool Spend(int32_t& work, int32_t units, bool finish);

// Marks one grey entry's object; the elements of an array it marks are greyed afterwards by ScanArray.
void MarkEntry(const GCGreyEntry& entry)
{
    ZBObjectBase* object = entry.object;
    if (entry.forced) g_GCState.forceNextMark = true;
    g_GCState.markingParent = object;
    g_GCState.markingParentGeneration = object->m_generation;
    bool markedNow = object->Mark(g_collector.liveBits, GC_ObjectTable().m_capacity);
    g_GCState.forceNextMark = false;
    object->m_flags &= ~OBJECT_FLAG_GREY;
    if (markedNow) {
        if (entry.forced != kReferrerEntry) ++g_collector.markedCount;
        if (object->m_kind == OBJECT_KIND_ARRAY) {
            g_GCState.scanningArray = object;
            g_GCState.scanningIndex = 0;
        }
    }
    g_GCState.markingParent = nullptr;
    g_GCState.markingParentGeneration = -1;
}

// Greys the objects held by the elements of the array being scanned, 64 at a time, one unit of work each.
// The elements are read again for every share: the array may have been resized between steps (what was
// stored into it meanwhile was greyed by the write barrier, the array being marked). Returns false when the
// budget ran out first.
bool ScanArray(int32_t& work, bool finish)
{
    constexpr int32_t kShare = 64;
    while (ZBObjectBase* object = g_GCState.scanningArray) {
        auto* array = static_cast<RefDynamicArrayOfRValue*>(object);
        const RValue* elements = array->m_elements;
        const int32_t length = array->m_length;
        const int32_t begin = g_GCState.scanningIndex;
        const int32_t end = std::min(length, begin + kShare);
        g_GCState.markingParent = object;
        g_GCState.markingParentGeneration = object->m_generation;
        for (int32_t i = begin; i < end; ++i) {
            if (i + 16 < length) PrefetchValueObject(elements[i + 16]);
            GC_PushGreyValue(&elements[i]);
        }
        g_GCState.markingParent = nullptr;
        g_GCState.markingParentGeneration = -1;
        g_GCState.scanningIndex = end;
        if (end >= length) g_GCState.scanningArray = nullptr;
        if (Spend(work, std::max(end - begin, 1), finish)) return false;
    }
    return true;
}

// Marks what is on the grey list without a budget: objects greyed after marking ended (by a dispose method or
// a store) are reachable, and so is everything they reach.
void DrainGreyList()
{
    int32_t work = 0;
    for (;;) {
        ScanArray(work, true);
        if (g_GCState.greyProcessed >= g_GCState.greyCount) break;
        GCGreyEntry entry = g_GCState.grey[g_GCState.greyProcessed];
        MarkEntry(entry);
        ++g_GCState.greyProcessed;
    }
}

// Whether an object is a candidate of the collection in progress: in the sweep range, not marked, of a
// collected generation, and registered before the collection began.
bool Dying(const ZBObjectBase* o, int32_t g)
{
    int32_t t = o->m_tableIndex;
    return t >= g_GCState.sweepStart && t < g_GCState.sweepEnd && !LiveBit(t) && o->m_generation <= g &&
           o->m_creationEpoch < g_GCState.collectionCounter;
}

// The budget of a step, for marking and the passes after it: `units` more work done. The clock is read each
// time the work passes a multiple of kTimeCheckInterval. Once the step has done L units it ends past its
// deadline; below L, or while the table is past its bound, it ends past the ceiling: a step minimum that has
// grown with the allocation rate still does not make a long pause. (One unit can cost a microsecond or more
// when it frees an object or misses the cache several times: reading the clock less often below L let steps
// overshoot the ceiling by hundreds of microseconds.)
bool Spend(int32_t& work, int32_t units, bool finish)
{
    const int32_t before = work;
    work += units;
    if (finish) return false;
    if (work / kTimeCheckInterval == before / kTimeCheckInterval) return false;
    const bool minimumDone = static_cast<float>(work) >= g_collector.stepWork && !g_collector.behind;
    const int64_t limit = minimumDone ? g_collector.deadline : g_collector.ceiling;
    return Timing_Time() > limit;
}

// The sweep's look-ahead: the candidates found from the cursor on, in order, at most 16, looking at most 256
// entries further at each call. Entries between them were no candidates when looked at, and cannot have become
// candidates since (an object registered meanwhile reads as marked, generation figures only rise, marks are never
// cleared). Freeing an object reads it, its variable map, the map's slots and its cells, and its parts, one after
// the other: the look-ahead asks for each of these some candidates before the cursor reaches them. Prefetching
// only, reading each candidate again from the table at every stage (what was freed meanwhile is not read): the
// sweep decides at the cursor. Held by one step's sweep: the table may change between steps.
struct SweepLookAhead
{
    int32_t cursor = 0; // the next entry to look at
    int32_t head = 0;
    int32_t count = 0;
    int32_t limit = 0; // the sweep's end
    int32_t generation = 0;
    // The sweep hands plain structs to the collector's thread and no dispose method can exist: such a
    // candidate's map and cells are never read here, so the look-ahead asks for its header alone.
    bool headersOnly = false;
    bool compacting = false;
    int32_t index[16] = {};
};

// Looking reads a bitmap word at a time and only the entries whose bit is clear: a run of marked objects costs
// one word, a run of dying ones the table entry and its generation figure each.
[[gnu::always_inline]] inline void FillLookAhead(SweepLookAhead& a, const GCObjectTable& table, int32_t i)
{
    if (a.cursor < i) a.cursor = i;
    const int32_t limit = std::min(a.limit, std::max(a.cursor, i + 1) + 256);
    const int32_t g = a.generation;
    while (a.count < 16 && a.cursor < limit) {
        const int32_t k = a.cursor;
        const int32_t base = k & ~31;
        const int32_t end = std::min(base + 32, limit);
        // The bitmap covers every index the sweep passes: it is sized to the table at each step's start, and an
        // object registered during the collection has its bit set (and the bitmap grown) at once.
        assert(base >= 0 && (base >> 5) < g_collector.liveWords);
        const uint32_t live = g_collector.liveBits[base >> 5];
        uint32_t range = ~0u << (k - base);
        if (end - base < 32) range &= (1u << (end - base)) - 1;
        if (a.compacting) {
            // Survivors the sweep will promote: their generation field is written.
            for (uint32_t marked = live & range; marked != 0; marked &= marked - 1) {
                const int32_t j = base + __builtin_ctz(marked);
                if (table.m_entries[j] != nullptr && table.m_generations[j] < g - 1)
                    __builtin_prefetch(&table.m_entries[j]->m_generation, 1);
            }
        }
        uint32_t unmarked = ~live & range;
        int32_t count = a.count;
        int32_t j = k;
        while (unmarked != 0 && count < 16) {
            j = base + __builtin_ctz(unmarked);
            unmarked &= unmarked - 1;
            const ZBObjectBase* o = table.m_entries[j];
            if (o == nullptr || table.m_generations[j] > g) continue;
            // Handed to the thread, an object's third line (slot counts, pattern and scope fields) is written there.
            if (a.headersOnly) PrefetchForHandOver(o);
            else PrefetchForFree(o);
            a.index[(a.head + count) & 15] = j;
            ++count;
        }
        a.count = count;
        a.cursor = unmarked == 0 ? end : j + 1;
    }
}

// What the cursor passed without reaching (a bitmap word that filled up meanwhile) leaves the look-ahead.
void DropLookAheadBefore(SweepLookAhead& a, int32_t i)
{
    while (a.count > 0 && a.index[a.head] < i) {
        a.head = (a.head + 1) & 15;
        --a.count;
    }
}

// Whether entry i (the cursor's, the entry after the last one asked about or skipped past) was found a candidate; if so it leaves the look-ahead, which finds more and
// advances each later stage by one candidate.
[[gnu::always_inline]] inline bool TakeLookAhead(SweepLookAhead& a, const GCObjectTable& table, int32_t i)
{
    if (a.count == 0) {
        if (a.cursor > i) return false;
        FillLookAhead(a, table, i);
        if (a.count == 0) return false;
    }
    if (a.index[a.head] != i) return false;
    a.head = (a.head + 1) & 15;
    --a.count;
    // Found a few at a time: the header's lines are asked for 8 to 16 candidates ahead.
    if (a.count <= 8) FillLookAhead(a, table, i + 1);
    auto at = [&](int32_t position) -> const ZBObjectBase* {
        if (position >= a.count) return nullptr;
        const ZBObjectBase* o = table.m_entries[a.index[(a.head + position) & 15]];
        if (o == nullptr) return nullptr;
        const bool headerOnly = a.headersOnly && o->m_kind == OBJECT_KIND_STRUCT && o->m_slots == nullptr &&
                                (o->m_flags & OBJECT_FLAG_PLAIN_DATA) != 0;
        return headerOnly ? nullptr : o;
    };
    if (const ZBObjectBase* o = at(8)) {
        PrefetchWholeMap(o);
        PrefetchPartHeaders(o);
    }
    if (const ZBObjectBase* o = at(3)) {
        PrefetchCells(o);
        PrefetchPartInsides(o);
    }
    return true;
}

// Whether the bitmap word of an index (at a word boundary) has every bit set: 32 marked indices at once.
bool FullWordAt(int32_t i)
{
    return (i & 31) == 0 && (i >> 5) < g_collector.liveWords && g_collector.liveBits[i >> 5] == 0xFFFFFFFFu;
}

void ChooseNextGeneration(int32_t c)
{
    GCGeneration& G = GC_Generation(c);
    int32_t next = 0;
    if (G.m_baselineMarked == 0) {
        next = 0;
    } else if (G.m_markedCount <= 200 && G.m_timeMicros <= 500) {
        next = 0;
    } else {
        bool promote = false;
        int32_t denominator = G.m_baselineMarked - G.m_baselineFreed;
        double growth = denominator > 0 ? static_cast<double>(G.m_markedCount - G.m_freedCount) / denominator : 0.0;
        if (growth > 2.0) promote = true;
        if (!promote && c < 3 && G.m_markedCount > 0 && G.m_survivalBaseline == 0.0f) promote = true;
        if (c < 3 && G.m_markedCount > 0 && G.m_survivalBaseline > 0.0f) {
            double x = static_cast<double>(G.m_freedCount) / G.m_markedCount;
            if (!promote && x < 4.0 && x / G.m_survivalBaseline < 0.5) promote = true;
            G.m_survivalBaseline *= 1.1f;
        }
        if (!promote && (c == 1 || c == 2)) {
            int64_t younger = GC_Generation(c - 1).m_timeMicros;
            if (younger > 0 && static_cast<double>(G.m_timeMicros) / younger > 2.0) promote = true;
        }
        next = promote ? c + 1 : 0;
    }
    if (next >= 4) {
        next = 3;
        GC_Generation(3).m_baselineMarked = GC_Generation(3).m_markedCount;
    }
    // Objects that die after reaching the older generations are freed only by collections of those. When young
    // collections keep their survivors few, the statistics above never ask for one, and the old garbage would
    // grow without end: once the table holds a quarter more than the last collection of generation 3 or more
    // left of the objects that existed when it began, the next collection is of generation 3.
    if (c >= 3)
        g_collector.tableAfterOldCollection = std::max<int32_t>(
            0, GC_ObjectTable().m_count -
                   static_cast<int32_t>(GC_ObjectTable().m_addedTotal - g_collector.addedAtCollectionStart));
    // The rule holds right after such a collection too, counting what was made while it ran: a collection of
    // generation 3 frees the young garbage along with the old, so none of either waits for a young one first.
    const int32_t left = g_collector.tableAfterOldCollection;
    if (left >= 0 && next < 3 && GC_ObjectTable().m_count > left + left / 4 + kOldGarbageSlack) next = 3;
    g_collector.nextGeneration = next;
}

// Every step moves a share of the members of any remembered set whose map is growing, so a growth started by
// the write barrier ends even when few insertions follow. The share is bounded by time as well as by count: an
// insertion into a new map's untouched memory can cost a page fault, and a thousand of them could take
// milliseconds. Each growing set moves at least one piece per step.
void GrowRememberedSetsAlong()
{
    constexpr int32_t kPiece = 64;
    constexpr int32_t kMostPieces = 16;
    constexpr int64_t kShareMicros = 100;
    const int64_t until = Timing_Time() + kShareMicros;
    for (int32_t k = 0; k < GC_GENERATION_COUNT; ++k) {
        GCGeneration& gen = GC_Generation(k);
        for (CRememberedSet* set : {gen.m_remembered, gen.m_previousRemembered, gen.m_referrers, gen.m_previousReferrers}) {
            if (set == nullptr) continue;
            for (int32_t piece = 0; piece < kMostPieces && set->Growing(); ++piece) {
                set->MoveSome(kPiece);
                if (Timing_Time() > until) break;
            }
        }
    }
}

void ShrinkRememberedSets(int32_t generation)
{
    // The pointer sets keep their own capacity policy; an empty set is cleared so it starts small again.
    for (int32_t i = 0; i < generation; ++i)
        if (GC_Generation(i).RememberedCount() == 0) GC_Generation(i).m_remembered->Clear();
}

// Moves every entry of the younger generation's remembered set into the older one's and empties the younger.
// The smaller set is inserted into the larger one (the sets are swapped first when the younger is larger), so
// the work is that of the smaller set; the larger set's map grows a few entries at a time as it fills.
void PromoteRememberedSet(GCGeneration& young, GCGeneration& older)
{
    if (young.RememberedCount() == 0) return;
    if (young.RememberedCount() > older.RememberedCount()) std::swap(young.m_remembered, older.m_remembered);
    young.ForEachRemembered([&older](ZBObjectBase* object) { older.RememberObject(object); });
    young.m_remembered->Clear();
}

// Remembered sets of the generations below the collected one are rebuilt by its marking: each starts empty and
// receives what the write barrier and the marked objects' references put there. The sets as they were are kept
// until marking completes: a collection abandoned before then puts both together again.
void BeginRebuild(int32_t g)
{
    const int32_t below = std::max(g, 1);
    for (int32_t k = 0; k < below; ++k) {
        GCGeneration& gen = GC_Generation(k);
        gen.m_previousRemembered = gen.m_remembered;
        gen.m_remembered = new CRememberedSet(16);
    }
    GCGeneration& youngest = GC_Generation(0);
    youngest.m_previousReferrers = youngest.m_referrers;
    youngest.m_referrers = new CRememberedSet(16);
    g_GCState.rebuildBelow = below;
}

// Marking is complete: the rebuilt sets hold every reference from a live older object, and the old ones go.
// References stored or revived until the collection ends keep being recorded.
void CompleteRebuild()
{
    for (int32_t k = 0; k < GC_GENERATION_COUNT; ++k) {
        GCGeneration& gen = GC_Generation(k);
        DeleteSetLater(gen.m_previousRemembered);
        gen.m_previousRemembered = nullptr;
        DeleteSetLater(gen.m_previousReferrers);
        gen.m_previousReferrers = nullptr;
    }
}

// The collection ends or is abandoned. Abandoned while marking, a rebuilt set is incomplete: its members join
// the set as it was.
void EndRebuild()
{
    auto restore = [](CRememberedSet*& current, CRememberedSet*& previous) {
        if (previous == nullptr) return;
        CRememberedSet* rebuilt = current;
        current = previous;
        previous = nullptr;
        rebuilt->ForEach([current](ZBObjectBase* object) { current->Insert(object); });
        delete rebuilt;
    };
    for (int32_t k = 0; k < GC_GENERATION_COUNT; ++k) {
        GCGeneration& gen = GC_Generation(k);
        restore(gen.m_remembered, gen.m_previousRemembered);
        restore(gen.m_referrers, gen.m_previousReferrers);
    }
    g_GCState.rebuildBelow = 0;
}

// The thread's end of freeing a plain object: its variables released into the record with its map kept (cleared),
// then the object put on the thread's chain of its kind. Without pools every object goes back to the heap.
void ThreadFreePlain(ZBObjectBase* object)
{
#if TAVRINE_POOLS
    object->ThreadFree(true, &g_handOver.record);
    object->m_className = nullptr;
    const int32_t kind = object->m_kind;
    object->m_recycleNext = g_handOver.recycledHead[kind];
    if (object->m_recycleNext == nullptr) g_handOver.recycledTail[kind] = object;
    g_handOver.recycledHead[kind] = object;
    ++g_handOver.recycledCount[kind];
#else
    object->ThreadFree(false, &g_handOver.record);
    delete object;
#endif
}

int64_t ThreadMain(Thread* thread)
{
    (void)thread;
    bool first = true;
    int64_t previousE = 0, sleep = 0;
    bool firstSleep = true;
    while (!g_handOver.stop.load(std::memory_order_acquire)) {
        int64_t e = Timing_Time();
        int64_t deadline = e;
        bool hasWork = !ThreadIdle();
        if (!first) {
            int64_t s = static_cast<int64_t>(g_handOver.gameSpeed.load(std::memory_order_relaxed));
            if (s <= 1) s = 1;
            int64_t period = 1000000 / s;
            int64_t wait = hasWork ? std::min(period, e - previousE) : period;
            deadline = e + std::min<int64_t>(wait, 40000);
        }
        DeleteHandedSets();
        if (hasWork) {
            for (int32_t i = 0; i < g_handOver.batchCount; ++i) {
                ZBObjectBase* object = g_handOver.list[i];
                // Kinds 0, 2 and 4 are plain objects, kept for reuse; instances, weak references and containers
                // delete themselves in their ThreadFree.
                if (object->m_kind == OBJECT_KIND_STRUCT || object->m_kind == OBJECT_KIND_ACCESSOR ||
                    object->m_kind == OBJECT_KIND_NATIVEPROPERTY)
                    ThreadFreePlain(object);
                else
                    object->ThreadFree(false, &g_handOver.record);
            }
            g_handOver.done.fetch_add(1, std::memory_order_acq_rel);
        }
        if (!first) {
            int64_t now = Timing_Time();
            if (hasWork) g_handOver.collectionTime.store(static_cast<int32_t>(now - e), std::memory_order_relaxed);
            int64_t remaining = deadline - now;
            if (firstSleep) {
                sleep = 0;
                firstSleep = false;
            } else if (sleep > remaining * 0.7) {
                sleep = static_cast<int64_t>(remaining * 0.7);
            } else {
                sleep = sleep + static_cast<int64_t>((remaining - sleep) * 0.02);
            }
            if (sleep < 0) sleep = 0;
            // A short plain sleep; work handed over meanwhile waits at most this long.
            Timing_Sleep(std::max<int64_t>(sleep, 200), false);
        } else {
            Timing_Sleep(200, false);
        }
        previousE = e;
        first = false;
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------- settings

void GC_SetEnabled(bool enabled)
{
    g_collector.enabled = enabled;
}
bool GC_IsEnabled()
{
    return g_collector.enabled;
}
void GC_SetHeadless(bool headless)
{
    g_collector.headless = headless;
    if (headless) g_collector.enabled = false;
}
void GC_RequestCollection()
{
    g_collector.requested = true;
    g_collector.nextGeneration = 3;
}
void GC_SetMultithreaded(bool on)
{
    g_collector.multithreaded = on;
}

bool GC_IsMultithreaded()
{
    return g_collector.multithreaded;
}
bool GC_UsesThread()
{
    return g_collector.useThread && g_handOver.thread != nullptr;
}
void GC_SetTargetFrameTime(int64_t microseconds)
{
    g_collector.targetFrameTime = microseconds < 0 ? 0 : microseconds;
}
int64_t GC_GetTargetFrameTime()
{
    return g_collector.targetFrameTime;
}
int32_t GC_NextGeneration()
{
    return g_collector.nextGeneration;
}
void GC_ScheduleGeneration(int32_t generation)
{
    if (generation >= 0 && generation <= 4) g_collector.nextGeneration = generation;
}
bool GC_CollectionInProgress()
{
    return g_GCState.collectionInProgress;
}
void GC_SetGameSpeed(double framesPerSecond)
{
    g_handOver.gameSpeed.store(framesPerSecond, std::memory_order_relaxed);
}

GCStats GC_GetStats()
{
    GCStats stats{};
    stats.valid = g_collector.statsValid;
    stats.generationCollected = g_collector.lastGenerationCollected;
    stats.frame = g_collector.collectorFrame;
    stats.collectionTime = g_handOver.collectionTime.load(std::memory_order_relaxed);
    if (g_collector.statsValid) {
        const GCGeneration& G = GC_Generation(g_collector.lastGenerationCollected);
        stats.marked = G.m_markedCount;
        stats.freed = G.m_freedCount;
        stats.timeMicros = G.m_timeMicros;
    }
    return stats;
}

// ---------------------------------------------------------------- thread

void GC_StartThread()
{
    if (g_handOver.thread != nullptr) return;
    if (g_handOver.termMutex == nullptr) g_handOver.termMutex = new Mutex("TermMutex");
    g_handOver.thread = new Thread();
    g_handOver.stop.store(false);
    Thread::Start(g_handOver.thread, ThreadMain, nullptr, "GC Thread", eThreadPriority_Normal);
    // Stopped and joined at process exit, before the clock and the heap it uses are torn down.
    static bool exitHandler = false;
    if (!exitHandler) {
        exitHandler = true;
        std::atexit([] {
            g_handOver.stop.store(true, std::memory_order_release);
            if (g_handOver.thread != nullptr) Thread::Wait(g_handOver.thread);
        });
    }
}

void GC_StopThread()
{
    if (g_handOver.thread == nullptr) return;
    GC_WaitForThread();
    g_handOver.stop.store(true, std::memory_order_release);
    Thread::Wait(g_handOver.thread);
    delete g_handOver.thread;
    g_handOver.thread = nullptr;
    DeleteHandedSets();
    g_handOver.stop.store(false, std::memory_order_release);
}

bool GC_ThreadStarted()
{
    return g_handOver.thread != nullptr;
}

uint32_t GC_ThreadRequested()
{
    return g_handOver.requested.load(std::memory_order_acquire);
}

uint32_t GC_ThreadDone()
{
    return g_handOver.done.load(std::memory_order_acquire);
}

void GC_ProcessReleaseLists()
{
    GCReleaseRecord_Release(&g_handOver.record);
    for (int32_t kind = 0; kind < OBJECT_KIND_COUNT; ++kind) {
        if (g_handOver.recycledHead[kind] == nullptr) continue;
        ZBObjectBase_AdoptRecycled(kind, g_handOver.recycledHead[kind], g_handOver.recycledTail[kind],
                                   g_handOver.recycledCount[kind]);
        g_handOver.recycledHead[kind] = g_handOver.recycledTail[kind] = nullptr;
        g_handOver.recycledCount[kind] = 0;
    }
    // Objects gathered by a sweep since are on the pending list, handed over separately.
    g_handOver.count = 0;
    g_handOver.batchCount = 0;
}

void GC_WaitForThread()
{
    while (!ThreadIdle())
        Timing_Sleep(100, false);
    GC_ProcessReleaseLists();
    if (g_handOver.pendingCount > 0) {
        HandOverPending(true);
        while (!ThreadIdle())
            Timing_Sleep(100, false);
        GC_ProcessReleaseLists();
    }
}

// ---------------------------------------------------------------- the cycle

namespace {

// The dispose pass: a dispose method may make objects reachable again, so a collection that called one is
// abandoned at the end of the pass and the objects are reconsidered by a later one. Returns false while the
// pass is unfinished (budget spent).
bool RunDisposePass(int32_t g, bool finish, int32_t& work)
{
    GCObjectTable& table = GC_ObjectTable();
    DrainGreyList();
    while (g_collector.cursor < g_GCState.sweepEnd) {
        if (FullWordAt(g_collector.cursor)) {
            g_collector.cursor += 32;
            if (Spend(work, 1, finish)) return false;
            continue;
        }
        int32_t i = g_collector.cursor++;
        ZBObjectBase* object = LiveBit(i) ? nullptr : table.Get(i);
        if (object != nullptr && Dying(object, g)) {
            RValue method;
            if (!(object->m_flags & OBJECT_FLAG_DISPOSED) && FindDisposeMethod(object, &method)) {
                CallDispose(object, method);
                g_collector.disposedAny = true;
            } else {
                // Looked for while its prototypes are whole: freeing it does not look again, when the sweep may
                // have freed a prototype dying with it already.
                object->m_flags |= OBJECT_FLAG_DISPOSED;
            }
            // The parts an object owns die with it and are in no table: their dispose methods run with its own.
            ZBObjectBase* parts[2];
            for (int32_t p = 0, count = object->OwnedParts(parts); p < count; ++p)
                if (!(parts[p]->m_flags & OBJECT_FLAG_DISPOSED) && FindDisposeMethod(parts[p], &method)) {
                    CallDispose(parts[p], method);
                    g_collector.disposedAny = true;
                }
        }
        if (Spend(work, 1, finish)) return false;
    }
    DrainGreyList();
    return true;
}

void DropDyingArray(RValue* v, int32_t g)
{
    if ((v->kind & RVALUE_KIND_MASK) == KIND_ARRAY && v->arr != nullptr && Dying(v->arr, g)) {
        v->ptr = nullptr;
        v->kind = KIND_UNDEFINED;
    }
}

// Arrays die with the objects that hold them. A dying object's references to dying arrays are dropped before
// it is freed, so no release lowers the count of an array that is freed in the same collection; the dying
// arrays themselves are freed once the sweep has passed everything that may hold them.
void DropDyingArrays(ZBObjectBase* object, int32_t g)
{
    object->ForEachVariable([g](int32_t, RValue* cell) { DropDyingArray(cell, g); });
    if (object->m_slots != nullptr)
        for (uint32_t k = 0; k < object->m_slotCapacity; ++k)
            DropDyingArray(&object->m_slots[k], g);
    if (object->m_kind == OBJECT_KIND_ARRAY) {
        auto* array = static_cast<RefDynamicArrayOfRValue*>(object);
        for (int32_t k = 0; k < array->m_length; ++k)
            DropDyingArray(&array->m_elements[k], g);
    }
    // Its parts are freed with it.
    ZBObjectBase* parts[2];
    for (int32_t k = object->OwnedParts(parts) - 1; k >= 0; --k)
        DropDyingArrays(parts[k], g);
}

// Promotion of one surviving object of the swept range (collections of generation 2 and up): an object of a
// generation below g - 1 moves up one generation, and its generation's index range takes the entry in again.
// The entry's generation figure is always its object's own (both are set at registration and at promotion, and
// a move carries the figure along), so the figure decides and the object is only written: reading each young
// survivor's header here cost a cache miss per object, a large share of a promoting sweep's time.
void PromoteSurvivor(ZBObjectBase* object, int32_t i, int32_t g)
{
    GCObjectTable& table = GC_ObjectTable();
    int32_t generation = table.m_generations[i];
    assert(generation == object->m_generation);
    if (generation < g - 1) {
        object->m_generation = ++generation;
        table.m_generations[i] = static_cast<uint8_t>(generation);
    }
    GC_Generation(generation).ExtendRange(i);
}

// Compaction, once the sweep has freed everything dead: objects from the top of the range move down into the
// free entries at its bottom until the two ends meet, so the survivors fill the low end of the range. Only the
// objects that move are written, each once; a moved object keeps reading as marked. Returns false while
// unfinished.
bool RunCompaction(bool finish, int32_t& work)
{
    GCObjectTable& table = GC_ObjectTable();
    int32_t& low = g_collector.compactLow;
    int32_t& high = g_collector.compactHigh;
    high = std::min(high, table.m_capacity - 1);
    // Passing an entry reads the table alone: 32 of them count as one unit, like a full bitmap word in the sweep.
    int32_t passed = 0;
    while (low < high) {
        // The passes up to the next unit, in one run over the entries.
        const ZBObjectBase* const* entries = table.m_entries;
        const uint8_t* generations = table.m_generations;
        const int32_t room = 32 - (passed & 31);
        int32_t left = room, lo = low, hi = high;
        while (left > 0 && lo < hi) {
            // An entry held for an object waiting to be made again is no place to move into.
            if (entries[lo] != nullptr || generations[lo] == GCObjectTable::kHeldEntry) {
                ++lo;
                --left;
                continue;
            }
            // An empty entry at the bottom: the empty ones at the top are passed down to an object to move.
            int32_t n = std::min(left, hi - lo);
            const int32_t before = n;
            while (n > 0 && entries[hi] == nullptr) {
                --hi;
                --n;
            }
            left -= before - n;
            if (n > 0) break;
        }
        low = lo;
        high = hi;
        passed += room - left;
        if (left == 0) {
            if (Spend(work, 1, finish)) return false;
            continue;
        }
        if (low >= high) break;
        if (high - 8 > low)
            if (ZBObjectBase* ahead = table.m_entries[high - 8]) __builtin_prefetch(&ahead->m_tableIndex, 1);
        table.Move(high, low);
        if ((low >> 5) < g_collector.liveWords) g_collector.liveBits[low >> 5] |= 1u << (low & 31);
        GC_Generation(table.m_generations[low]).ExtendRange(low);
        ++low;
        --high;
        if (Spend(work, 1, finish)) return false;
    }
    return true;
}

// Whether FreeAndRecycle may call the object's dispose method: a plain struct whose dispose pass did not flag
// it, once the name "dispose" exists (`disposeNamed`: looked up by the sweep's step and again after a dispose
// method ran in it, since only script code makes a name).
bool FreeMayCallDispose(const ZBObjectBase* object, bool disposeNamed)
{
    return disposeNamed && object->m_kind == OBJECT_KIND_STRUCT && object->m_slots == nullptr &&
           (object->m_flags & OBJECT_FLAG_DISPOSED) == 0;
}

// Frees one dying object of the sweep. Returns false when it stays (its dispose method was called).
bool SweepObject(ZBObjectBase* object, int32_t i, int32_t g, bool useThread, bool disposeNamed)
{
    if (object->m_tableIndex != i)
        DebugConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", object->m_tableIndex, i);
    // Its remembered-set entries may have moved up a generation without it (the sets of a promoting collection
    // move up whole, objects made meanwhile stay), so every set is cleared of it.
    if (object->m_flags & OBJECT_FLAG_REMEMBERED) GC_ForgetObject(object);
    if (object->m_kind == OBJECT_KIND_ARRAY) {
        // Freed at the end of the sweep; until then it stays registered so later holders see it dying. Its own
        // references to dying arrays are dropped there, with those of the other dying arrays.
        AppendDeadArray(object);
        return true;
    }
    if (!useThread || FreeOnMainThread(object)) {
        // Released here, before any dying array is freed (they go once the sweep has passed every object that may
        // hold them), a reference to one only lowers a count nothing reads again: nothing needs dropping first,
        // unless freeing calls a dispose method that may keep the object, and it then must not hold them.
        if (FreeMayCallDispose(object, disposeNamed)) DropDyingArrays(object, g);
        // Without the name no dispose method exists: flagged as the dispose pass flags what it found none for,
        // freeing does not look for one.
        else if (!disposeNamed) object->m_flags |= OBJECT_FLAG_DISPOSED;
        // False when its dispose method kept it: it stays registered, a survivor of this sweep.
        return object->FreeAndRecycle(true);
    }
    if (!GC_IsPlainData(object)) DropDyingArrays(object, g);
    RValue method;
    if (FindDisposeMethod(object, &method)) {
        CallDispose(object, method);
        return false;
    }
    object->PreFree();
    GC_UnregisterObject(object); // leaves the table and every remembered set
    AppendToThreadList(object);
    return true;
}

// Collections of generation 2 and up promote and compact while they sweep: the range becomes that of every
// collected generation now (objects registered during marking included, which are not candidates), the
// generations' ranges are rebuilt from the survivors, and the write barrier remembers for either generation an
// object may still end in (GCState::promotingBelow).
void BeginSweep(int32_t g, GCGeneration* G)
{
    g_collector.phase = GCPhase::Sweeping;
    G->m_freedCount = 0;
    g_collector.handedOver = false;
    g_collector.deadArrayCount = g_collector.deadArraysDropped = g_collector.deadArraysFreed = 0;
    g_collector.compacting = g > 1;
    if (g_collector.compacting) {
        int32_t lo = INT_MAX, hi = -1;
        for (int32_t k = 0; k <= g; ++k) {
            lo = std::min(lo, GC_Generation(k).m_lowestIndex);
            hi = std::max(hi, GC_Generation(k).m_highestIndex);
            GC_Generation(k).m_lowestIndex = INT_MAX;
            GC_Generation(k).m_highestIndex = -1;
        }
        if (hi >= 0) {
            g_GCState.sweepStart = std::min(g_GCState.sweepStart, lo);
            g_GCState.sweepEnd = std::max(g_GCState.sweepEnd, std::min(hi, GC_ObjectTable().m_capacity - 1) + 1);
        }
        ResizeLiveBits(false);
        // Remembered sets move up with their generations; the objects follow as the sweep passes them.
        for (int32_t k = g - 2; k >= 0; --k)
            PromoteRememberedSet(GC_Generation(k), GC_Generation(k + 1));
        g_GCState.promotingBelow = g - 1;
        g_collector.compactLow = g_GCState.sweepStart;
        g_collector.compactHigh = g_GCState.sweepEnd - 1;
    }
    g_collector.cursor = g_GCState.sweepStart;
}

// The sweep: frees the dying objects of the range, on the main thread or by handing them to the collector's
// thread a step's share at a time, and for generations 2 and up promotes the survivors as it passes them and
// then compacts the range. Without compaction, whole bitmap words of marked objects are skipped at once.
// Returns false while unfinished.
bool RunSweep(int32_t g, bool finish, GCGeneration* G, int32_t& work)
{
    GCObjectTable& table = GC_ObjectTable();
    // A thread still at its last batch while the share gathered after it waits too has fallen a step behind (it
    // is starved of time on a loaded machine): this step frees its share here, under the step's budget, so the
    // garbage does not pile up waiting for it and the sweep keeps pace. It is handed work again once it is idle.
    const bool useThread = GC_UsesThread() && (g_handOver.pendingCount == 0 || ThreadIdle());
    const bool compacting = g_collector.compacting;
    const uint32_t counter = g_GCState.collectionCounter;
    bool disposeNamed = ZBObjectBase_DisposeVariable() >= 0;
    // The table may have changed since the last step: the look-ahead starts again at the cursor.
    SweepLookAhead ahead;
    ahead.cursor = g_collector.cursor;
    ahead.limit = g_GCState.sweepEnd;
    ahead.generation = g;
    ahead.compacting = compacting;
    ahead.headersOnly = useThread && !disposeNamed;
    while (g_collector.cursor < g_GCState.sweepEnd) {
        const int32_t i = g_collector.cursor;
        if (!compacting && FullWordAt(i)) {
            g_collector.cursor += 32;
            DropLookAheadBefore(ahead, g_collector.cursor);
            if (Spend(work, 1, finish)) return false;
            continue;
        }
        // Every entry costs a unit. The entries up to the end of this bitmap word, or up to the unit that reads the
        // clock, are passed with one reading of it at the end: the step ends where it would entry by entry.
        const int32_t stop = std::min({(i | 31) + 1, g_GCState.sweepEnd, i + 32 - (work & 31)});
        for (int32_t k = i; k < stop; ++k) {
            // What the look-ahead passed over was no candidate; the survivors of a compacting sweep are promoted.
            if (!TakeLookAhead(ahead, table, k)) {
                if (compacting)
                    if (ZBObjectBase* object = table.m_entries[k]) PromoteSurvivor(object, k, g);
                continue;
            }
            ZBObjectBase* object = table.m_entries[k];
            if (object == nullptr) continue;
            bool stays = true;
            if ((g_collector.liveBits[k >> 5] & (1u << (k & 31))) == 0 && object->m_generation <= g &&
                object->m_creationEpoch < counter) {
                // Past this entry whatever freeing it does (a dispose method that raises an error included).
                g_collector.cursor = k + 1;
                if (SweepObject(object, k, g, useThread, disposeNamed)) {
                    ++G->m_freedCount;
                    stays = false;
                } else {
                    disposeNamed = ZBObjectBase_DisposeVariable() >= 0; // the dispose method that ran may have made it
                }
            }
            if (stays && compacting) PromoteSurvivor(object, k, g);
        }
        g_collector.cursor = stop;
        work += stop - i - 1;
        if (Spend(work, 1, finish)) return false;
    }
    // The dying arrays: references between them dropped while all are still there, then freed.
    while (g_collector.deadArraysDropped < g_collector.deadArrayCount) {
        ZBObjectBase* array = g_collector.deadArrays[g_collector.deadArraysDropped++];
        DropDyingArrays(array, g);
        if (Spend(work, 1 + static_cast<RefDynamicArrayOfRValue*>(array)->m_length / 32, finish)) return false;
    }
    while (g_collector.deadArraysFreed < g_collector.deadArrayCount) {
        g_collector.deadArrays[g_collector.deadArraysFreed++]->FreeAndRecycle(true);
        if (Spend(work, 1, finish)) return false;
    }
    return !compacting || RunCompaction(finish, work);
}

void AbandonCollection()
{
    g_GCState.scanningArray = nullptr;
    for (int32_t i = g_GCState.greyProcessed; i < g_GCState.greyCount; ++i)
        g_GCState.grey[i].object->m_flags &= ~OBJECT_FLAG_GREY;
    g_GCState.greyCount = g_GCState.greyProcessed = 0;
    g_GCState.collectionInProgress = false;
    g_GCState.rememberedPushed = -1;
    g_GCState.sweepStart = g_GCState.sweepEnd = 0;
    g_GCState.markingGenerationLimit = 5;
    EndRebuild();
    g_collector.phase = GCPhase::Marking;
}

} // namespace

void GC_MarkNewEntry(int32_t index)
{
    if (index < 0) return;
    if (index >= g_collector.liveWords * 32) ResizeLiveBits(false);
    if ((index >> 5) < g_collector.liveWords) g_collector.liveBits[index >> 5] |= 1u << (index & 31);
}

void GC_MarkPlainData(ZBObjectBase* object)
{
    // The base class's own marking, as the object's would run it (a plain struct is of that class).
    object->ZBObjectBase::MarkOnlyThis(g_collector.liveBits, GC_ObjectTable().m_capacity);
    object->m_flags &= ~OBJECT_FLAG_DISPOSED;
    ++g_collector.markedCount;
    ++g_collector.plainMarks;
    if (ZBObjectBase* prototype = object->m_prototype) {
        ZBObjectBase* const parent = g_GCState.markingParent;
        const int32_t parentGeneration = g_GCState.markingParentGeneration;
        g_GCState.markingParent = object;
        g_GCState.markingParentGeneration = object->m_generation;
        GC_PushGrey(prototype, false);
        g_GCState.markingParent = parent;
        g_GCState.markingParentGeneration = parentGeneration;
    }
}

GCPhase GC_CollectionPhase()
{
    return g_collector.phase;
}

bool GC_IsCondemned(const ZBObjectBase* object)
{
    if (object == nullptr || !g_GCState.collectionInProgress) return false;
    if (object->m_flags & OBJECT_FLAG_PART) object = object->m_partOwner; // it dies with its owner
    if (g_collector.phase != GCPhase::Sweeping) return false;
    return Dying(object, g_GCState.collectingGeneration);
}

namespace {

// Begins a collection of generation g and all younger ones: the sweep range spans their index ranges, the grey
// list starts empty, and the remembered sets below g begin their rebuild.
void StartCollection(int32_t g)
{
    GCObjectTable& table = GC_ObjectTable();
    ResizeLiveBits(true);
    ++g_GCState.collectionCounter;
    g_GCState.collectingGeneration = g;
    GC_Generation(g).m_timeMicros = 0;
    int32_t lo = INT_MAX, hi = -1;
    for (int32_t k = 0; k <= g; ++k) {
        lo = std::min(lo, GC_Generation(k).m_lowestIndex);
        hi = std::max(hi, GC_Generation(k).m_highestIndex);
    }
    g_GCState.sweepStart = hi >= 0 ? lo : 0;
    g_GCState.sweepEnd = hi >= 0 ? hi + 1 : 0;
    g_collector.addedAtCollectionStart = table.m_addedTotal;
    for (int32_t i = g_GCState.greyProcessed; i < g_GCState.greyCount; ++i)
        g_GCState.grey[i].object->m_flags &= ~OBJECT_FLAG_GREY;
    g_GCState.greyCount = 0;
    g_GCState.greyProcessed = 0;
    g_GCState.scanningArray = nullptr;
    g_GCState.collectionInProgress = true;
    g_collector.phase = GCPhase::Marking;
    g_collector.markedCount = 0;
    g_GCState.markingGenerationLimit = g;
    // The remembered set is pushed forced by the marking steps, a share at a time under the budget; the
    // members it has now are walked, members added later have been greyed by the write barrier.
    g_GCState.rememberedPushed = 0;
    g_GCState.rememberedEnd = g == 0 ? GC_Generation(0).m_referrers->Extent() : GC_Generation(g).m_remembered->Extent();
    BeginRebuild(g);
}

// The step's budget: its deadline and ceiling, the shares of remembered-set growth and retired-set release it
// always pays, the thread's hand-over, and the step minimum from the allocation rate.
void BeginStepBudget(bool finish)
{
    const GCObjectTable& table = GC_ObjectTable();
    g_collector.startTime = Timing_Time();
    g_collector.deadline = g_collector.startTime + g_collector.targetFrameTime;
    GrowRememberedSetsAlong();
    DiscardRetiredSets();
    g_collector.ceiling = g_collector.startTime + std::max(g_collector.targetFrameTime, kStepCeilingMicros);
    if (GC_UsesThread()) HandOverPending(finish);

    // The step minimum follows the allocation rate: the objects registered since the previous step. (The growth
    // of the table count would read as no allocation in every step whose sweep freed more than was made, and
    // the collector would fall behind exactly when it has garbage to free.) A step works at least three units
    // for each of those objects too: the average takes a few hundred steps to follow a rise of the rate, and the
    // first steps of a game, or those after a burst, would leave their garbage waiting meanwhile.
    const uint32_t added = table.m_addedTotal - g_collector.previousAddedTotal;
    g_collector.stepWork = g_collector.stepMinimum;
    if (g_collector.stepSeen) {
        g_collector.stepMinimum =
            (1.0f - 0.02f) * g_collector.stepMinimum + static_cast<float>(added) * 3.0f * 0.02f;
        g_collector.stepWork = std::max(g_collector.stepMinimum, static_cast<float>(added) * 3.0f);
    }
    g_collector.stepSeen = true;
    g_collector.previousAddedTotal = table.m_addedTotal;
    const int32_t left = g_collector.tableAfterOldCollection;
    g_collector.behind = left > 0 && static_cast<int64_t>(table.m_count) > 2 * static_cast<int64_t>(left) + added;
}

// Marking, under the budget: the roots, the remembered set's members, then the grey list until it is empty.
// Once it is, and the collector's thread has freed what it was given, the rebuilt remembered sets take over and
// the dispose pass begins. Returns false while marking is unfinished.
bool RunMarking(int32_t g, GCGeneration* G, bool finish, int32_t& work)
{
    // Roots: objects held by native code on the owner stack (empty between game steps).
    G->m_rootCount = 0;
    for (int32_t i = 0; i < GC_OwnerDepth(); ++i)
        G->AddRoot(GC_OwnerAt(i), true);
    for (int32_t i = 0; i < G->m_rootCount; ++i)
        GC_PushGrey(G->m_roots[i], true);

    // Members of the remembered set go onto the grey list forced, one unit of work each. Generation 0 has
    // no older generation's objects in its set: its collection takes the older objects that reference its
    // objects instead, so a generation-0 object that none of them references any more is not kept.
    const CRememberedSet* walked = g == 0 ? GC_Generation(0).m_previousReferrers : G->m_remembered;
    while (g_GCState.rememberedPushed >= 0 &&
           g_GCState.rememberedPushed < std::min(g_GCState.rememberedEnd, walked->Extent())) {
        const int32_t greyBefore = g_GCState.greyCount;
        GC_PushGrey(walked->At(g_GCState.rememberedPushed++), true);
        // A referrer is scanned for its generation-0 objects; it is not one of the collection's objects
        // and is not counted as marked by it.
        if (g == 0 && g_GCState.greyCount > greyBefore) g_GCState.grey[greyBefore].forced = kReferrerEntry;
        if (Spend(work, 1, finish)) return false;
    }
    for (;;) {
        if (!ScanArray(work, finish)) return false;
        if (g_GCState.greyProcessed >= g_GCState.greyCount) break;
        PrefetchGreyEntry(g_GCState.greyProcessed);
        GCGreyEntry entry = g_GCState.grey[g_GCState.greyProcessed];
        // An object's members that hold plain data are marked while it is: one unit of work each.
        const uint32_t plainBefore = g_collector.plainMarks;
        MarkEntry(entry);
        ++g_GCState.greyProcessed;
        if (Spend(work, 1 + static_cast<int32_t>(g_collector.plainMarks - plainBefore), finish)) return false;
    }

    if (GC_UsesThread()) {
        if (!finish && !ThreadIdle()) return false;
        // Objects the last sweep gathered while the thread was busy go to it now, and marking ends at a later
        // step once it is idle again: waiting here for it to free them would hold this step for as long as
        // the batch takes.
        if (!finish && g_handOver.pendingCount > 0) {
            HandOverPending(false);
            return false;
        }
        GC_WaitForThread();
    }
    CompleteRebuild();
    g_collector.useThread = g_collector.multithreaded;
    g_GCState.markingGenerationLimit = 5;
    g_GCState.rememberedPushed = -1;
    g_collector.phase = GCPhase::Disposing;
    g_collector.cursor = g_GCState.sweepStart;
    g_collector.disposedAny = false;
    // A dispose method is a member named "dispose" or "@@Dispose@@": while neither name exists, no object
    // can have one and the pass has nothing to find.
    if (ZBObjectBase_DisposeVariable() < 0 && Code_Variable_Find(nullptr, "@@Dispose@@") < 0)
        g_collector.cursor = g_GCState.sweepEnd;
    return true;
}

// How the dispose step of a collection ended.
enum class DisposeOutcome
{
    Unfinished, // the budget ran out: the pass resumes next step
    Abandoned,  // a dispose method ran: the collection is abandoned and its objects reconsidered later
    Done        // nothing was disposed: the sweep has begun
};

DisposeOutcome RunDisposing(int32_t g, GCGeneration* G, bool finish, int32_t& work)
{
    if (!RunDisposePass(g, finish, work)) return DisposeOutcome::Unfinished;
    if (g_collector.disposedAny) {
        AbandonCollection();
        return DisposeOutcome::Abandoned;
    }
    BeginSweep(g, G);
    return DisposeOutcome::Done;
}

// The sweep's step: objects greyed meanwhile are reachable (new objects, or stores of reachable ones) and are
// marked first so the grey list does not grow while the sweep runs; then the sweep's share, and what it gathered
// goes to the collector's thread. Returns false while the sweep is unfinished.
bool RunSweepStep(int32_t g, GCGeneration* G, bool finish, int32_t& work)
{
    DrainGreyList();
    bool swept;
    {
        // Texts that many dying objects share are released a run at a time, within the step.
        struct BatchScope
        {
            BatchScope() { ZBObjectBase_BatchTextReleases(true); }
            ~BatchScope() { ZBObjectBase_BatchTextReleases(false); }
        } batch;
        swept = RunSweep(g, finish, G, work);
    }
    if (GC_UsesThread()) HandOverPending(finish);
    if (!swept) return false;
    if (GC_UsesThread() && !g_collector.handedOver) g_handOver.collectionTime.store(0, std::memory_order_relaxed);
    if (g_collector.compacting) {
        g_GCState.promotingBelow = 0;
        g_collector.compacting = false;
    }
    return true;
}

// The collection is complete: the generation's figures (which the choice of the next generation reads), and the
// collector's state back to no collection in progress.
void FinishCollection(int32_t g, GCGeneration* G, int32_t frame)
{
    const int64_t now = Timing_Time();
    // The baseline is the first collection of the generation; one that marked nothing is no baseline (every
    // later growth would be measured against nothing, and the generation would never be promoted), so the next
    // collection that marks something takes its place.
    if (G->m_lastCollectionFrame == -1 || G->m_baselineMarked == 0) {
        G->m_baselineFreed = G->m_freedCount;
        G->m_baselineMarked = g_collector.markedCount;
    } else if (frame > G->m_lastCollectionFrame + 1) {
        bool olderLater = false;
        for (int32_t k = g + 1; k < GC_GENERATION_COUNT; ++k)
            if (GC_Generation(k).m_lastCollectionFrame > G->m_lastCollectionFrame) olderLater = true;
        if (olderLater) {
            G->m_baselineMarked = g_collector.markedCount;
            G->m_survivalBaseline = g_collector.markedCount == 0
                                        ? 4096.0f
                                        : static_cast<float>(G->m_freedCount) / g_collector.markedCount;
        }
    }
    G->m_lastCollectionFrame = frame;
    G->m_markedCount = g_collector.markedCount;
    G->m_timeMicros += now - g_collector.startTime;

    g_GCState.collectionInProgress = false;
    g_GCState.sweepStart = g_GCState.sweepEnd = 0;
    g_GCState.greyCount = g_GCState.greyProcessed = 0;
    EndRebuild();
    g_collector.phase = GCPhase::Marking;
    g_collector.statsValid = true;
}

} // namespace

void GC_MarkAndSweep(int32_t g, int32_t frame, bool finish)
{
    if (!g_GCState.collectionInProgress) {
        if (g > 4 || g < 0) return;
        StartCollection(g);
    } else {
        ResizeLiveBits(false);
        g = g_GCState.collectingGeneration;
    }
    GCGeneration* G = &GC_Generation(g);
    BeginStepBudget(finish);

    // A step that ends before the collection does adds its time to the generation's.
    auto suspend = [G]() { G->m_timeMicros += Timing_Time() - g_collector.startTime; };
    int32_t work = 0;
    if (g_collector.phase == GCPhase::Marking && !RunMarking(g, G, finish, work)) {
        suspend();
        return;
    }
    if (g_collector.phase == GCPhase::Disposing) {
        const DisposeOutcome outcome = RunDisposing(g, G, finish, work);
        if (outcome == DisposeOutcome::Unfinished) suspend();
        if (outcome != DisposeOutcome::Done) return;
    }
    if (!RunSweepStep(g, G, finish, work)) {
        suspend();
        return;
    }
    FinishCollection(g, G, frame);
}

void GC_Collect(int32_t generation)
{
    g_collector.statsValid = false;
    if (!g_collector.enabled && !g_collector.requested) return;
    bool finish = false;
    const int32_t wanted = generation >= 0 ? generation : g_collector.nextGeneration;
    if (g_collector.requested || generation >= 0) {
        if (g_GCState.collectionInProgress && g_collector.phase == GCPhase::Sweeping) {
            // Freeing has begun: the objects still waiting for the sweep may refer to ones already freed, so
            // the collection is completed instead of abandoned (a new marking would not see them as dead).
            int32_t c = g_GCState.collectingGeneration;
            GC_MarkAndSweep(c, g_collector.collectorFrame, true);
            g_collector.lastGenerationCollected = c;
            ChooseNextGeneration(c);
            ++g_collector.collectorFrame;
        }
        if (g_GCState.collectionInProgress) AbandonCollection();
        finish = true;
    }
    g_collector.requested = false;
    int32_t g;
    if (!g_GCState.collectionInProgress) {
        g = wanted;
        g_collector.nextGeneration = g;
        ShrinkRememberedSets(g);
    } else {
        g = g_GCState.collectingGeneration;
    }
    GC_MarkAndSweep(g, g_collector.collectorFrame, finish);
    if (g_GCState.collectionInProgress || !g_collector.statsValid) return;
    g_collector.lastGenerationCollected = g;
    ChooseNextGeneration(g);
    ++g_collector.collectorFrame;
}

void GC_CollectAll()
{
    if (g_collector.headless) return;
    bool wasEnabled = g_collector.enabled;
    g_collector.enabled = true;
    GC_Collect(4);
    g_collector.enabled = wasEnabled;
    if (GC_UsesThread()) GC_WaitForThread();
}

void GC_ResetCollector()
{
    if (g_GCState.collectionInProgress) AbandonCollection();
    if (g_handOver.thread != nullptr) GC_WaitForThread();
    MM_FREE(g_collector.liveBits);
    MM_FREE(g_collector.deadArrays);
    for (CRememberedSet* set : g_setsToDiscard)
        delete set;
    g_setsToDiscard.clear();
    g_GCState.promotingBelow = 0;
    bool multithreaded = true;
    g_collector = CollectorState{};
    g_collector.multithreaded = multithreaded;
    g_handOver.collectionTime.store(0);
}
