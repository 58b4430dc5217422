// The garbage collector's heap bookkeeping: the object table through which every registered object is
// reachable by index, the five generation records with their remembered sets and index ranges, the write
// barrier every store of an object reference goes through, the grey list, and the owner stack by which a
// value copy that does not know its container finds it. The collection cycle itself builds on this state.
#pragma once

#include <cstdint>

class ZBObjectBase;
class GCObjectContainer;
class CRememberedSet;
struct RValue;

constexpr int GC_GENERATION_COUNT = 5;

class GCObjectTable
{
public:
    GCObjectTable();
    ~GCObjectTable();
    GCObjectTable(const GCObjectTable&) = delete;
    GCObjectTable& operator=(const GCObjectTable&) = delete;

    int32_t Add(ZBObjectBase* object); // stores at a free index, returns it
    void Remove(ZBObjectBase* object); // entry cleared, index back on the free list, table index -1
    ZBObjectBase* Get(int32_t index) const { return (index >= 0 && index < m_capacity) ? m_entries[index] : nullptr; }
    void Reset(); // back to 128 empty entries, all on the free list
    // Compaction: the object at `from` moves to the empty entry `to`; `from` becomes free.
    void Move(int32_t from, int32_t to);

    // An object waiting to be made again (whole recycling) leaves its entry without giving it up: the entry reads
    // empty to every walker of the table and is not counted, but it is held for the object, off the free list (its
    // generation figure kHeldEntry, the object's address in its two free links, which an entry off the list does
    // not use). Taken back, the object enters it again if it is still held for it; compaction moves nothing into
    // a held entry.
    static constexpr uint8_t kHeldEntry = 0xFF;
    void Hold(ZBObjectBase* object);        // a registered object leaves its entry, held for it
    bool Reclaim(ZBObjectBase* object);     // true: back in the entry held for it, counted and added again
    void ReleaseHeld(ZBObjectBase* object); // the entry held for it, if any, goes back on the free list
    bool IsHeld(int32_t index) const { return m_generations[index] == kHeldEntry; }

    ZBObjectBase** m_entries = nullptr;
    // For each entry, its object's generation (set when the object is registered and when the collector promotes
    // it, carried along by moves): the sweep passes entries of older generations, and promotes survivors, without
    // reading their objects.
    uint8_t* m_generations = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    // The empty entries, linked both ways through two arrays beside the entries (-1 ends the list), the one
    // emptied last first: taking one, giving one back and filling a given one (compaction moves objects into
    // empty entries) each cost a few writes, and every empty entry is on the list exactly once.
    int32_t* m_freeNext = nullptr;
    int32_t* m_freePrevious = nullptr;
    int32_t m_freeHead = -1;
    int32_t m_freeCount = 0;
    int32_t m_heldCount = 0; // entries held for waiting objects: neither counted nor free
    uint32_t m_addedTotal = 0; // objects registered since the start (wraps): the collector's allocation rate

private:
    bool HeldFor(const ZBObjectBase* object) const;
    void PushFree(int32_t index);
    void UnlinkFree(int32_t index);
    void Grow(int32_t capacity);
};

class GCGeneration
{
public:
    GCGeneration();
    ~GCGeneration();
    GCGeneration(const GCGeneration&) = delete;
    GCGeneration& operator=(const GCGeneration&) = delete;

    void ExtendRange(int32_t index);
    void RememberObject(ZBObjectBase* object);
    void ForgetObject(ZBObjectBase* object);
    bool IsRemembered(const ZBObjectBase* object) const;
    int32_t RememberedCount() const;
    template <typename Fn> void ForEachRemembered(Fn&& fn) const;
    void AddRoot(ZBObjectBase* object, bool forced);
    void Reset();

    CRememberedSet* m_remembered;
    // While a collection of an older generation rebuilds this set from what its marking finds, the set as it
    // was when that collection began; null otherwise.
    CRememberedSet* m_previousRemembered = nullptr;
    // Generation 0 only: the older objects that had a generation-0 object stored into them. A collection of
    // generation 0 scans these instead of taking every remembered generation-0 object as a root, so an object
    // that no older object references any more is collected; marking rebuilds the set like the remembered ones.
    CRememberedSet* m_referrers;
    CRememberedSet* m_previousReferrers = nullptr;
    ZBObjectBase** m_roots = nullptr;
    int32_t m_rootCount = 0;
    int32_t m_rootCapacity = 0;
    int32_t m_number = 0;
    int32_t m_lowestIndex;
    int32_t m_highestIndex;
    int32_t m_lastCollectionFrame;
    int32_t m_baselineMarked = 0;
    int32_t m_baselineFreed = 0;
    int32_t m_markedCount = 0;
    int32_t m_freedCount = 0;
    float m_survivalBaseline;
    int64_t m_timeMicros = 0;
};

struct GCGreyEntry
{
    ZBObjectBase* object;
    uint8_t valueFlag; // always 0
    uint8_t forced;
};

// Collector state shared with the collection cycle.
struct GCState
{
    uint32_t collectionCounter = 1;    // raised when a collection begins
    bool collectionInProgress = false; // an incremental collection spans several steps
    int32_t collectingGeneration = 0;
    int32_t sweepStart = 0; // [sweepStart, sweepEnd): the indices the collection in progress sweeps
    int32_t sweepEnd = 0;
    int32_t markingGenerationLimit = 5; // generation limit applied by marking; 5 = none
    int32_t newObjectGeneration = 0;    // 4 while the game data is read, else 0
    ZBObjectBase* globalObject = nullptr;
    GCObjectContainer* globalContainer = nullptr;
    GCGreyEntry* grey = nullptr;
    int32_t greyCount = 0;
    int32_t greyCapacity = 0;
    int32_t greyProcessed = 0;
    // The object whose dispose method runs outside the collector, and whether a reference to it was stored
    // meanwhile (then it must not be freed).
    ZBObjectBase* disposingObject = nullptr;
    bool disposingObjectStored = false;
    // Set by the collector before the Mark of a forced grey entry: that Mark ignores the generation limit once.
    bool forceNextMark = false;
    // While marking pushes the collecting generation's remembered set over several steps: the positions of it
    // walked so far; -1 when no such walk is under way. The positions in use when the collection began are
    // walked (rememberedEnd): members added later by the write barrier have been greyed by it (one that takes a
    // position freed below rememberedEnd is pushed as well, which keeps nothing the barrier did not).
    int32_t rememberedPushed = -1;
    int32_t rememberedEnd = 0;
    // While a collection of generation g marks, the remembered sets of generations 0 to g - 1 (and of
    // generation 0 when g is 0) are rebuilt from the references its marking finds (every reference into them
    // from a live object is traced), so members that no older object references any more leave them.
    // rebuildBelow = max (g, 1) then, else 0.
    int32_t rebuildBelow = 0;
    // The generation of the object whose Mark is running (-1 outside a Mark): the references it pushes are the
    // ones the rebuild records.
    int32_t markingParentGeneration = -1;
    ZBObjectBase* markingParent = nullptr;
    // An array whose elements marking greys a share at a time (so a large array does not make a long step),
    // and the next element; null when none. An array freed meanwhile is dropped from here when unregistered.
    ZBObjectBase* scanningArray = nullptr;
    int32_t scanningIndex = 0;
    // While promotion and compaction resume across steps: objects of generations below this may still move up
    // one generation, so the write barrier remembers as if either generation were possible. 0 = none.
    int32_t promotingBelow = 0;
};

extern GCState g_GCState;
GCObjectTable& GC_ObjectTable();
GCGeneration& GC_Generation(int generation);

// Registration of a new object: table index, new-object generation, creation epoch, generation range.
void GC_RegisterObject(ZBObjectBase* object);
// Takes a registered object out of the table (table index -1) and out of every remembered set; nothing for an
// unregistered one.
void GC_UnregisterObject(ZBObjectBase* object);
// Whole recycling: GC_UnregisterObject with the table entry held for the object (GCObjectTable::Hold);
// GC_RegisterObject of such an object, in its held entry when that is still held for it; and the held entry given
// up when the object is deleted instead.
void GC_HoldObjectEntry(ZBObjectBase* object);
void GC_RegisterAgain(ZBObjectBase* object);
void GC_ReleaseHeldEntry(ZBObjectBase* object);

int32_t GC_GetNewObjectGeneration();
void GC_SetNewObjectGeneration(int32_t generation);

// Required after every store of a reference to `stored` into a field or variable of `container`.
void GC_WriteBarrier(ZBObjectBase* container, ZBObjectBase* stored);
// Makes a part (OBJECT_FLAG_PART) an object of its own: registered in its owner's generation, no longer freed
// with the owner, what it references remembered as for any object. Called where a part is stored into, or
// reached by marking from, anything other than its owner.
void GC_DetachPart(ZBObjectBase* part);
// ForgetObject on generations 0 up to the object's own; used before freeing outside the collector.
void GC_ForgetObject(ZBObjectBase* object);
// Puts an object on the grey list unless it is grey, marked in this collection, or (not forced) too old.
void GC_PushGrey(ZBObjectBase* object, bool forced);
// Whether an object is flagged as plain data. With the check on (the test suites turn it on) the flag is also
// checked against the object's members: a member of a kind that marking follows counts as a fault, and the
// object loses the flag and is marked and freed the long way.
bool GC_IsPlainData(ZBObjectBase* object);
void GC_SetPlainDataCheck(bool on);
// The faults counted since the last call, and the count back to 0.
uint32_t GC_TakePlainDataFaults();
bool GC_IsMarked(const ZBObjectBase* object);
// GC_PushGrey (not forced) of the object held by an array, object or accessor value.
// Returns whether the value is of a kind marking follows (whether or not it greyed anything).
bool GC_PushGreyValue(const RValue* value);

// Owner stack.
void GC_PushOwner(ZBObjectBase* object);
int32_t GC_PopOwners(int32_t count);
ZBObjectBase* GC_GetOwner();
int32_t GC_OwnerDepth();
ZBObjectBase* GC_OwnerAt(int32_t index); // 0 = bottom of the stack; null outside

// Brackets a store of values into `container`: pushes it on construction, pops it on every exit. A null
// container marks copies into native locals, which need no barrier.
class GCOwnerScope
{
public:
    explicit GCOwnerScope(ZBObjectBase* container);
    ~GCOwnerScope();
    GCOwnerScope(const GCOwnerScope&) = delete;
    GCOwnerScope& operator=(const GCOwnerScope&) = delete;

private:
    int32_t m_depth;
};

// Barrier of a value copy that does not know its container: the container is the top of the owner stack.
// A copy of an object reference with an empty owner stack is a missing bracket: it asserts in debug builds
// and is counted, so tests and diagnostics can see it.
void GC_WriteBarrierFromOwner(ZBObjectBase* stored);
uint32_t GC_UnbracketedStoreCount();

// Load and end of game.
// Makes the global object (kind 0) and the global object container while the game data is read: sets the
// generation numbers and the new-object generation 4, stores the container in "ObjectContainer" and
// remembers the global object in generation 4.
void GC_BeginGameLoad(uint32_t globalSlotCount);
void GC_EndGameLoad(); // new-object generation back to 0
ZBObjectBase* GC_GetGlobalObject();
GCObjectContainer* GC_GetGlobalContainer();
void GC_DropGlobalObjects();
void GC_ResetGenerations();
void GC_Shutdown();

// Whole-heap reset for a fresh start (tests and a game restart after every object was freed).
void GC_ResetHeap();

#include "core/RememberedSet.h"

template <typename Fn> void GCGeneration::ForEachRemembered(Fn&& fn) const
{
    m_remembered->ForEach(fn);
}
