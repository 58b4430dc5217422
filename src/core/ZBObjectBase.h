// Script objects: the common base of every object a script value can hold (structs, the global object,
// instances, function values, weak references, containers, arrays and the native objects of other areas).
// An object holds its variables in a map from variable id to a pooled 16-byte value cell, falls back to its
// prototype on lookups, and is owned by the garbage collector: creators register it (ZBObjectBase_New or a
// subclass constructor) and never delete it themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/RoutineTypes.h"
#include "core/VariableMap.h"

struct RValue;
class ZBObjectBase;
class CWeakRef;
class CVariableMap;
struct GCReleaseRecord;

// Selects the recycle list of ZBObjectBase_New and the special cases of freeing and marking.
enum ObjectKind : int32_t
{
    OBJECT_KIND_STRUCT = 0,         // structs made by scripts, the global object, prototypes, error objects
    OBJECT_KIND_INSTANCE = 1,       // CInstance
    OBJECT_KIND_ACCESSOR = 2,       // accessor pair: variables 0 and 1 hold getter and setter
    OBJECT_KIND_SCRIPTREF = 3,      // CScriptRef, a function value
    OBJECT_KIND_NATIVEPROPERTY = 4, // native property object
    OBJECT_KIND_ARRAY = 5,          // RefDynamicArrayOfRValue
    OBJECT_KIND_WEAKREF = 6,        // CWeakRef
    OBJECT_KIND_CONTAINER = 7,      // GCObjectContainer and the native proxies
    OBJECT_KIND_SEQUENCE = 8,
    OBJECT_KIND_SEQUENCEINSTANCE = 9,
    OBJECT_KIND_SEQUENCETRACK = 10,
    OBJECT_KIND_ANIMCURVE = 11,
    OBJECT_KIND_ANIMCURVECHANNEL = 12,
    OBJECT_KIND_ANIMCURVEPOINT = 13,
    OBJECT_KIND_KEYFRAMESTORE = 14,
    OBJECT_KIND_KEYFRAME = 15,
    OBJECT_KIND_TRACKKEY = 16,
    OBJECT_KIND_UNUSED17 = 17,
    OBJECT_KIND_TRACKEVALNODE = 18,
    OBJECT_KIND_UNUSED19 = 19,
    OBJECT_KIND_NINESLICE = 20,
    OBJECT_KIND_FILTERHOST = 21,
    OBJECT_KIND_EFFECTINSTANCE = 22,
    OBJECT_KIND_COUNT = 23,
};

// ZBObjectBase::flags
constexpr uint32_t OBJECT_FLAG_EXTENSIBLE = 0x1;
constexpr uint32_t OBJECT_FLAG_DISPOSED = 0x2;    // the dispose method has been called
constexpr uint32_t OBJECT_FLAG_CONSTRUCTOR = 0x4; // function values only: usable with new
constexpr uint32_t OBJECT_FLAG_GREY = 0x10;       // on the collector's grey list
// A plain struct whose members held nothing for marking to follow when it was last marked, and that has had
// nothing stored into it through the write barrier since: marking sets its mark without reading its members.
constexpr uint32_t OBJECT_FLAG_PLAIN_DATA = 0x40;
// A part of another object (m_partOwner): not registered with the collector, it lives and dies with its owner.
// The collector takes it for its owner wherever it meets it (marking, the write barrier, weak references); the
// owner's marking scans it and the owner's freeing frees it. Stored into any other object (or reached by marking
// from one), it is detached: registered on its own from then on, as any object.
constexpr uint32_t OBJECT_FLAG_PART = 0x200;
// The owner of parts (m_parts).
constexpr uint32_t OBJECT_FLAG_HAS_PARTS = 0x400;
// Made by a maker that takes its objects back whole (ZBObjectBase_SetWholeRecycling): freed on the main thread with
// the pools on, the object is offered to the maker's test before it is taken apart.
constexpr uint32_t OBJECT_FLAG_MADE_WHOLE = 0x800;
// Two bits of an object made whole that are its maker's own (which of its shapes it was made in); cleared with the
// other flags when the object is freed.
constexpr uint32_t OBJECT_FLAGS_MAKER_SHAPE = 0x3000;
constexpr int32_t OBJECT_MAKER_SHAPE_SHIFT = 12;

// Property hooks of the script object model (installed per object; null when not set).
using GetOwnPropertyHook = void (*)(ZBObjectBase* object, RValue* out, const char* name);
using DeletePropertyHook = void (*)(ZBObjectBase* object, RValue* out, const char* name, bool strict);
using DefineOwnPropertyHook = int (*)(ZBObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);

// A member of a native class: name and the routines of its native property object (built-in signature: self is
// the property's owner, the first argument the value or the index).
struct NativeClassMember
{
    const char* name;
    BuiltinRoutine getter;
    BuiltinRoutine setter;
};

// Root class: the slot array and the two abstract lookups.
class CInstanceBase
{
public:
    RValue* m_slots = nullptr; // values addressed directly by variable id; never allocated by this system's creators

    virtual ~CInstanceBase() = default;
    virtual RValue* GetOrAddVariable(int32_t variableId) = 0;
    virtual RValue* GetOrAddOwnVariable(int32_t variableId) = 0;
};

class ZBObjectBase : public CInstanceBase
{
public:
    // What the collector reads of every object it reaches or frees comes first: with the slot array and the
    // virtual table, one cache line (pool blocks are aligned to their size).
    CVariableMap* m_variables = nullptr; // variable id -> value cell, created on first use (capacity 8)
    ZBObjectBase* m_prototype = nullptr;
    uint32_t m_lastMarkedPass = 0;
    uint32_t m_flags = OBJECT_FLAG_EXTENSIBLE;
    int32_t m_generation = 0;
    int32_t m_tableIndex = -1;
    int32_t m_kind = OBJECT_KIND_STRUCT;
    uint32_t m_creationEpoch = 0;
    // One bit for each remembered set that may hold the object (the sets' own bits): the collector's sets are
    // searched only where the object's bit is set.
    uint32_t m_rememberedIn = 0;
    uint32_t m_weakRefCount = 0;
    // Up to three remembered sets keep this object's position in the object itself, each naming the set by its
    // claim (0 = none): an object is mostly in one set or two (its generation's and the next one's, whose set
    // moved up ahead of it), and a collection rebuilds each set in a new one. A set emptied or deleted in one go
    // takes a new claim or none, so the claims its former members still carry name no live set and nothing needs
    // undoing.
    struct RememberedHome
    {
        uint64_t claim = 0;
        int32_t position = -1;
    };
    static constexpr int32_t kRememberedHomes = 3;
    RememberedHome m_homes[kRememberedHomes];
    CWeakRef** m_weakRefs = nullptr; // weak references that point at this object
    ZBObjectBase* m_recycleNext = nullptr; // next object on the recycle list of its kind
    uint32_t m_slotCount = 0;
    uint32_t m_slotCapacity = 0;
    uint32_t m_defaultCellKind;
    void* m_pattern = nullptr;      // compiled regular expression of a RegExp object
    void* m_patternStudy = nullptr; // its study data
    // The next object a name look-up of interpreted code consults after this one (the scope chain); null ends it.
    ZBObjectBase* m_outerScope = nullptr;
    const char* m_className = nullptr;
    // The parts this object owns (OBJECT_FLAG_HAS_PARTS); an empty place is null. In the third line with the
    // other fields freeing reads, so the sweep's look-ahead finds them among what it fetches.
    ZBObjectBase* m_parts[2] = {nullptr, nullptr};
    GetOwnPropertyHook m_getOwnProperty = nullptr;
    DeletePropertyHook m_deleteProperty = nullptr;
    DefineOwnPropertyHook m_defineOwnProperty = nullptr;
    // The object this one is a part of (OBJECT_FLAG_PART); null otherwise.
    ZBObjectBase* m_partOwner = nullptr;

    ZBObjectBase(uint32_t slotCount, uint32_t defaultCellKind);

    // Virtual operations, in slot order (slot 0 is the deleting destructor).
    ~ZBObjectBase() override;
    RValue* GetOrAddVariable(int32_t variableId) override;           // own, else the prototype's, else a new own cell
    RValue* GetOrAddOwnVariable(int32_t variableId) override;        // own, else a new own cell copying the prototype's
    virtual bool Mark(uint32_t* liveBits, int32_t bitCount);         // marks and greys what it references
    virtual bool MarkOnlyThis(uint32_t* liveBits, int32_t bitCount); // marks the object alone
    virtual void MarkChildren();                                     // MarkOnlyThis on prototype and held objects
    virtual void Free(bool recycle);                                 // PreFree, then FreeVariables
    virtual void ThreadFree(bool recycle, GCReleaseRecord* record);  // FreeVariables with a release record
    virtual void PreFree();                                          // clears the weak references to this object
    virtual void GetDisposeMethod(RValue* result);                   // the own "@@Dispose@@" member

    // Lookups.
    RValue* FindOrAllocVar(int32_t variableId); // own cell, created with the default kind; no prototype
    RValue* FindVar(int32_t variableId);        // own cell or null; creates the empty map when missing
    bool HasVariable(const char* name);
    RValue* FindOrAllocVarByName(const char* name);
    RValue* FindOrAllocVarIfNameKnown(const char* name);
    bool IsExtensible() const { return (m_flags & OBJECT_FLAG_EXTENSIBLE) != 0; }

    // Named-member setters used by native code; they ignore objects that are not extensible.
    void AddString(const char* name, const char* text, uint32_t propertyFlags);
    void AddValue(const char* name, const RValue* value, uint32_t propertyFlags);
    void AddInt(const char* name, int32_t value, uint32_t propertyFlags);
    void AddReal(const char* name, double value, uint32_t propertyFlags);
    void AddObject(const char* name, ZBObjectBase* object, uint32_t propertyFlags);
    // AddObject under a variable id the caller has looked up already.
    void AddObjectById(int32_t variableId, ZBObjectBase* object, uint32_t propertyFlags);
    void AddPointer(const char* name, void* pointer, uint32_t propertyFlags);
    void AddInt64(const char* name, int64_t value, uint32_t propertyFlags);
    void AddBool(const char* name, int value, uint32_t propertyFlags);

    // Makes every member of an object that has none yet (nor a slot array) in one go, laid out as inserts of the
    // layout's keys in order would lay them out: the member of key k takes values[k] as it stands (kind, payload
    // and flags; a reference moves in). False, with nothing done, for an object with members or slots. The
    // caller runs the write barrier for the objects the values hold.
    bool AddNewMembers(const CVariableMap::Layout& layout, const RValue* values);

    // The store of compiled code into a member: own cell (copying the prototype's), then the assignment with
    // this object on the owner stack, so that the barrier of the copy cannot be skipped.
    RValue* AssignVariable(int32_t variableId, const RValue* value);

    void CopyVariablesFrom(const ZBObjectBase* source);
    void AddWeakRef(CWeakRef* weakRef);
    void RemoveWeakRef(CWeakRef* weakRef); // the last entry takes its place
    void InitNativeClass(ZBObjectBase** prototypeHolder, const char* className, const char* prototypeClassName,
                         const NativeClassMember* members, int memberCount);
    void FreeVariables(bool recycle, GCReleaseRecord* record);
    // Greys what a part of this object references, on this object's behalf (its Mark).
    static void MarkPartOf(ZBObjectBase* part);
    static void FreePart(ZBObjectBase* part, bool recycle, GCReleaseRecord* record);
    // Frees an object that nothing reaches. Returns false when the object's dispose method stored a reference
    // to it: the object then stays registered (dispose flag set) and is left to a later collection.
    bool FreeAndRecycle(bool recycle);

    // The parts this object owns, in `parts`; returns their count (0 to 2).
    int32_t OwnedParts(ZBObjectBase* parts[2]) const;

    // Iteration over the own variable map: calls fn(variableId, cell) for every cell in map order.
    template <typename Fn> void ForEachVariable(Fn&& fn);
    int32_t VariableMapCapacity() const; // 0 without a map
    int32_t VariableCount() const;       // 0 without a map
};

// The value cell of an own member of that name whose value is set, with *found = true; null with *found = false
// when the object is null or has no such member. The prototype is not searched.
RValue* Object_FindMemberIfPresent(ZBObjectBase* object, const char* name, bool* found);

// A registered object of the given kind, recycled when one of that kind waits, else new.
ZBObjectBase* ZBObjectBase_New(uint32_t slotCount, uint32_t defaultCellKind, int32_t kind, bool allocateSlots);
// An unregistered object owned by `owner` (OBJECT_FLAG_PART), recycled or new like ZBObjectBase_New; the owner
// stores it in its internal member 0 or 1 and frees it with itself.
ZBObjectBase* ZBObjectBase_NewPart(ZBObjectBase* owner, uint32_t slotCount, uint32_t defaultCellKind,
                                   bool allocateSlots);
// The parts that stayed with their owner (an object kept whole) set up as ZBObjectBase_NewPart sets up a new one:
// their headers show nothing of their previous life; their maps, cells and slot blocks stay as they are.
void ZBObjectBase_RenewParts(ZBObjectBase* owner, uint32_t defaultCellKind);
// Opens (true) or closes (false) a batch of text releases on the calling thread: while it is open, freeing an
// object lowers the count of a text that other holders keep once for a run of its releases instead of once each;
// closing it applies what is held back. The collector's sweep opens one for each of its steps.
void ZBObjectBase_BatchTextReleases(bool open);
// Deletes everything on the recycle lists.
void ZBObjectBase_FreeRecyclePools();
// Puts a chain of freed objects of one kind, linked through their recycle links from head to tail, at the front of
// that kind's recycle list (the collector's release step hands over what its thread freed).
void ZBObjectBase_AdoptRecycled(int32_t kind, ZBObjectBase* head, ZBObjectBase* tail, int32_t count);
// Destroys recycled objects, list by list, until the lists are empty or more than budgetMicros have passed
// (the clock is read after every 8th object of a list). Returns what is left of the budget (0 or more).
int64_t ZBObjectBase_DrainRecycled(int64_t budgetMicros);
// Objects waiting on the recycle list of a kind (for diagnostics and tests).
int ZBObjectBase_RecycledCount(int32_t kind);

// Whole recycling. A maker whose objects are always made the same (an Array with its parts) installs a test that
// looks at a dying object of its making (OBJECT_FLAG_MADE_WHOLE) and answers which of the whole lists it may wait
// on, or -1 when anything of it differs from what the maker makes. An object that passes keeps its variable map,
// its cells and its parts with their maps and slot blocks; only its values are released (a cell or slot that held
// a text, an engine array or a native object reads undefined), its weak references cleared and its collector
// registration given up (its table entry is held for it: ZBObjectBase_TakeWhole's maker registers it there again).
// The maker takes it back with ZBObjectBase_TakeWhole, registers it and writes every cell and slot again. Main
// thread, pools on only; the lists are emptied with the others (ZBObjectBase_DrainRecycled,
// ZBObjectBase_FreeRecyclePools).
constexpr int32_t OBJECT_WHOLE_LISTS = 8;
// What a test that lets an object pass hands back: every cell of the object and of its parts that holds a value,
// member cells of their maps and cells of their slot blocks (the shape it has just proven says where they are),
// so that keeping it releases those without walking the maps and blocks.
struct WholeKeptCells
{
    static constexpr int32_t kMaxCells = 16;
    int32_t count = 0;
    RValue* cells[kMaxCells];
};
using WholeRecycleTest = int32_t (*)(ZBObjectBase* object, WholeKeptCells* kept);
void ZBObjectBase_SetWholeRecycling(WholeRecycleTest test);
// The first object waiting on a whole list, taken off it (unregistered, values released), or null.
ZBObjectBase* ZBObjectBase_TakeWhole(int32_t list);
// The heads of the whole lists (null: none waits), for a maker's look before it asks.
extern ZBObjectBase* const* const g_wholeRecycleHeads;
// Deletes what waits on a whole list (its maker's layout for it changed).
void ZBObjectBase_DiscardWhole(int32_t list);
int ZBObjectBase_WholeCount(int32_t list);

// The native toString of native prototypes: "{ name : value, ... }" over the object and its prototype chain.
void NativeClass_ToString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// Frees a compiled regular expression or its study data (installed by the object model).
void ZBObjectBase_SetPatternFree(void (*freePattern)(void*));
// Object.prototype: the prototype of plain structs, core's weak references among them. The object model sets it
// when it builds its standard objects and forgets it with them; null before.
extern ZBObjectBase* g_JSObjectPrototype;

// The default property hooks of the object model, installed by InitNativeClass and the prototypes.
void ZBObjectBase_SetDefaultHooks(GetOwnPropertyHook getOwn, DeletePropertyHook del, DefineOwnPropertyHook define);
void ZBObjectBase_InstallDefaultHooks(ZBObjectBase* object);
// A new prototype struct: class "[[Method]]", no prototype, extensible, a native toString giving the struct text,
// the default get-own hook only; kept alive in the global object container.
ZBObjectBase* ZBObjectBase_NewPrototype();

// The id of the user variable "dispose", or -1 while no such name is known.
int32_t ZBObjectBase_DisposeVariable();

// True while the game runs (game start to game end); only then is an "@@Dispose@@" member reported.
void ZBObjectBase_SetGameRunning(bool running);
bool ZBObjectBase_IsGameRunning();

// The value cell pool: 16-byte cells from 1 MB pages of 65,535 cells, recycled through a free list.
RValue* VarSlotPool_Alloc();
void VarSlotPool_Free(RValue* cell);
// Frees a list of count cells linked through their first 8 bytes, from head to tail (the tail's link is not
// read): with the pools on the list joins the free cells whole.
void VarSlotPool_FreeList(RValue* head, RValue* tail, int32_t count);
size_t VarSlotPool_FreeBytes();
// Address of the page a cell was carved from, or null for a cell of another origin.
const void* VarSlotPool_PageOf(const RValue* cell);

template <typename Fn> void ZBObjectBase::ForEachVariable(Fn&& fn)
{
    if (m_variables != nullptr) m_variables->ForEach(fn);
}
