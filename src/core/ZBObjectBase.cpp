#include "core/ZBObjectBase.h"

#include "platform/SeamRegistry.h"

#include <cassert>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "core/CScriptRef.h"
#include "core/CWeakRef.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/GCReleaseRecord.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefString.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/Timing.h"
#include "core/ValueText.h"
#include "core/VariableNames.h"

ZBObjectBase* g_JSObjectPrototype = nullptr;

namespace {

// One recycle list per kind, then one per size of kept slot block: a part made with slots (an Array's element
// store) keeps its block of c cells, released and zeroed, on list kSlotBlockLists + c - 1, and the next part asked
// for with c slots takes it whole instead of an allocation.
// Last come the whole lists, of objects kept with their maps, cells and parts (ZBObjectBase_TakeWhole).
constexpr int32_t kKeptSlotBlockCells = 4;
constexpr int32_t kSlotBlockLists = OBJECT_KIND_COUNT;
constexpr int32_t kWholeLists = OBJECT_KIND_COUNT + kKeptSlotBlockCells;
constexpr int32_t kRecycleLists = kWholeLists + OBJECT_WHOLE_LISTS;
ZBObjectBase* g_recycleHeads[kRecycleLists];
int g_recycleCounts[kRecycleLists];
WholeRecycleTest g_wholeTest = nullptr;
SEAM_REGISTER(g_wholeTest);
bool g_gameRunning = false;
void (*g_freePattern)(void*) = nullptr;
SEAM_REGISTER(g_freePattern);
GetOwnPropertyHook g_defaultGetOwn = nullptr;
SEAM_REGISTER(g_defaultGetOwn);
DeletePropertyHook g_defaultDelete = nullptr;
SEAM_REGISTER(g_defaultDelete);
DefineOwnPropertyHook g_defaultDefine = nullptr;
SEAM_REGISTER(g_defaultDefine);

constexpr int32_t kInitialMapCapacity = 8;
constexpr int32_t kNoIndex = static_cast<int32_t>(0x80000000u);

void ClearValue(RValue* v)
{
    v->v64 = 0;
    v->flags = 0;
    v->kind = KIND_UNDEFINED;
}

// Values whose release the collector's thread leaves to the main thread: strings and arrays (their counts are
// shared with live objects) and pointers owning a native object (whose destructor is not known to be safe on
// another thread).
bool ReleasedOnMainThread(const RValue* v)
{
    uint32_t k = v->kind & RVALUE_KIND_MASK;
    return k == KIND_STRING || k == KIND_ARRAY || (k == KIND_PTR && (v->flags & RVALUE_FLAG_OWNS_NATIVE) != 0);
}

// While the collector's sweep frees (ZBObjectBase_BatchTextReleases), the texts that freeing lets go of and that
// other holders keep are released in runs: the holders of one text die together (a game's structs sharing a name,
// a regular expression's results sharing their subject), and each locked decrement waits for every store before
// it. A run of releases of one text is held back here and applied as one decrement when another text comes or
// the batch ends; the text lives until then, as if its holders died a little later. Per thread: only the thread
// that opened the batch defers anything.
struct TextReleaseBatch
{
    bool open = false;
    RefString* text = nullptr;
    int32_t count = 0;
};
thread_local TextReleaseBatch t_textReleases;

void FlushTextReleases(TextReleaseBatch& batch)
{
    if (batch.text == nullptr) return;
    RefString* text = batch.text;
    const int32_t count = batch.count;
    batch.text = nullptr;
    batch.count = 0;
    text->ReleaseMany(count);
}

// RValue_Free, with a text's release batched while a batch is open (a batch holds a text only while open).
inline void ReleaseValue(RValue* v)
{
    if ((v->kind & RVALUE_KIND_MASK) != KIND_STRING || v->str == nullptr) {
        RValue_Free(v);
        return;
    }
    RefString* text = v->str;
    v->str = nullptr;
    TextReleaseBatch& batch = t_textReleases;
    if (text == batch.text) {
        ++batch.count;
        return;
    }
    // Not batched when no batch is open, nor for the last holder, which frees without a locked step anyway.
    if (!batch.open || text->m_refCount.load(std::memory_order_relaxed) == 1) {
        text->Release();
        return;
    }
    FlushTextReleases(batch);
    batch.text = text;
    batch.count = 1;
}

RValue* NewCell(uint32_t kind)
{
    RValue* cell = VarSlotPool_Alloc();
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = kind;
    return cell;
}

} // namespace

// ---------------------------------------------------------------- value cell pool

namespace {

constexpr size_t kPageBytes = 1048608;
constexpr int32_t kCellsPerPage = 0xFFFF;

struct CellPool
{
    RValue* recycled = nullptr; // linked through the first 8 bytes
    int32_t recycledCount = 0;
    RValue* pageFree = nullptr;
    int32_t pageFreeCount = 0;
    std::vector<RValue*>* pages = nullptr; // first cell of each page
};
CellPool g_cells;

// Unused in builds with the pools off (sanitizers).
[[maybe_unused]] RValue*& NextOf(RValue* cell)
{
    return *reinterpret_cast<RValue**>(cell);
}

} // namespace

RValue* VarSlotPool_Alloc()
{
#if TAVRINE_POOLS
    if (g_cells.recycled != nullptr) {
        RValue* cell = g_cells.recycled;
        g_cells.recycled = NextOf(cell);
        --g_cells.recycledCount;
        return cell;
    }
    if (g_cells.pageFree == nullptr) {
        char* block = static_cast<char*>(MM_ALLOC(kPageBytes, false));
        uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 15u) & ~uintptr_t{15};
        RValue* first = reinterpret_cast<RValue*>(aligned);
        if (g_cells.pages == nullptr) g_cells.pages = new std::vector<RValue*>();
        g_cells.pages->push_back(first);
        // Linked so that the last cell of the page is handed out first.
        for (int32_t i = 0; i < kCellsPerPage; ++i) {
            NextOf(first + i) = g_cells.pageFree;
            g_cells.pageFree = first + i;
        }
        g_cells.pageFreeCount += kCellsPerPage;
    }
    RValue* cell = g_cells.pageFree;
    g_cells.pageFree = NextOf(cell);
    --g_cells.pageFreeCount;
    return cell;
#else
    // Without pools every cell is its own block, so the address sanitizer sees each one.
    return static_cast<RValue*>(MM_ALLOC(sizeof(RValue), true));
#endif
}

void VarSlotPool_Free(RValue* cell)
{
#if TAVRINE_POOLS
    NextOf(cell) = g_cells.recycled;
    g_cells.recycled = cell;
    ++g_cells.recycledCount;
#else
    MM_FREE(cell);
#endif
}

void VarSlotPool_FreeList(RValue* head, RValue* tail, int32_t count)
{
    if (head == nullptr) return;
#if TAVRINE_POOLS
    NextOf(tail) = g_cells.recycled;
    g_cells.recycled = head;
    g_cells.recycledCount += count;
#else
    (void)count;
    for (RValue* cell = head;;) {
        RValue* next = cell == tail ? nullptr : NextOf(cell);
        MM_FREE(cell);
        if (next == nullptr) break;
        cell = next;
    }
#endif
}

size_t VarSlotPool_FreeBytes()
{
    return static_cast<size_t>(g_cells.pageFreeCount + g_cells.recycledCount) * sizeof(RValue);
}

const void* VarSlotPool_PageOf(const RValue* cell)
{
    if (g_cells.pages == nullptr) return nullptr;
    for (RValue* first : *g_cells.pages)
        if (cell >= first && cell < first + kCellsPerPage) return first;
    return nullptr;
}

// ---------------------------------------------------------------- settings

void ZBObjectBase_SetGameRunning(bool running)
{
    g_gameRunning = running;
}

bool ZBObjectBase_IsGameRunning()
{
    return g_gameRunning;
}

void ZBObjectBase_SetPatternFree(void (*freePattern)(void*))
{
    g_freePattern = freePattern;
}

void ZBObjectBase_SetDefaultHooks(GetOwnPropertyHook getOwn, DeletePropertyHook del, DefineOwnPropertyHook define)
{
    g_defaultGetOwn = getOwn;
    g_defaultDelete = del;
    g_defaultDefine = define;
}

void ZBObjectBase_InstallDefaultHooks(ZBObjectBase* object)
{
    object->m_getOwnProperty = g_defaultGetOwn;
    object->m_deleteProperty = g_defaultDelete;
    object->m_defineOwnProperty = g_defaultDefine;
}

// ---------------------------------------------------------------- construction and destruction

ZBObjectBase::ZBObjectBase(uint32_t slotCount, uint32_t defaultCellKind)
    : m_creationEpoch(g_GCState.collectionCounter), m_slotCount(slotCount), m_slotCapacity(slotCount),
      m_defaultCellKind(defaultCellKind)
{
}

ZBObjectBase::~ZBObjectBase()
{
    // Parts go with their owner (an owner freed by the collector has given them back already).
    ZBObjectBase* parts[2];
    const int32_t partCount = OwnedParts(parts);
    m_flags &= ~OBJECT_FLAG_HAS_PARTS;
    m_parts[0] = m_parts[1] = nullptr;
    for (int32_t k = 0; k < partCount; ++k) {
        parts[k]->m_flags &= ~OBJECT_FLAG_PART;
        parts[k]->m_partOwner = nullptr;
        delete parts[k];
    }
    if (m_slots != nullptr) {
        for (uint32_t i = 0; i < m_slotCapacity; ++i)
            ReleaseValue(&m_slots[i]);
        MM_FREE(m_slots);
        m_slots = nullptr;
    }
    if (m_variables != nullptr) {
        m_variables->ForEach([](int32_t, RValue* cell) {
            RValue_Free(cell);
            ClearValue(cell);
            VarSlotPool_Free(cell);
        });
        delete m_variables;
        m_variables = nullptr;
    }
    PreFree();
    m_prototype = nullptr;
    if (g_freePattern != nullptr) {
        if (m_pattern != nullptr) g_freePattern(m_pattern);
        if (m_patternStudy != nullptr) g_freePattern(m_patternStudy);
    }
    m_pattern = m_patternStudy = nullptr;
}

// ---------------------------------------------------------------- lookups

RValue* ZBObjectBase::GetOrAddVariable(int32_t variableId)
{
    if (m_slots != nullptr && variableId >= 0 && static_cast<uint32_t>(variableId) < m_slotCount)
        return &m_slots[variableId];
    if (m_variables == nullptr) m_variables = new CVariableMap(kInitialMapCapacity);
    if (RValue* own = m_variables->Find(variableId)) return own;
    if (m_prototype != nullptr && m_prototype->m_variables != nullptr) {
        if (RValue* inherited = m_prototype->m_variables->Find(variableId)) return inherited;
    }
    RValue* cell = NewCell(m_defaultCellKind);
    m_variables->Insert(variableId, cell);
    return cell;
}

RValue* ZBObjectBase::GetOrAddOwnVariable(int32_t variableId)
{
    if (m_slots != nullptr && variableId >= 0 && static_cast<uint32_t>(variableId) < m_slotCount)
        return &m_slots[variableId];
    if (m_variables == nullptr) m_variables = new CVariableMap(kInitialMapCapacity);
    if (RValue* own = m_variables->Find(variableId)) return own;
    RValue* cell = NewCell(m_defaultCellKind);
    if (m_prototype != nullptr && m_prototype->m_variables != nullptr) {
        if (const RValue* inherited = m_prototype->m_variables->Find(variableId)) {
            cell->kind = inherited->kind;
            cell->flags = inherited->flags;
            if (RValue_IsRefKind(inherited->kind & RVALUE_KIND_MASK)) {
                GCOwnerScope owner(this);
                RValue_CopyPayload(cell, inherited);
            } else {
                cell->v64 = inherited->v64;
            }
        }
    }
    m_variables->Insert(variableId, cell);
    return cell;
}

RValue* ZBObjectBase::FindOrAllocVar(int32_t variableId)
{
    if (m_slots != nullptr && variableId >= 0 && static_cast<uint32_t>(variableId) < m_slotCount)
        return &m_slots[variableId];
    if (m_variables == nullptr) m_variables = new CVariableMap(kInitialMapCapacity);
    if (RValue* own = m_variables->Find(variableId)) return own;
    RValue* cell = NewCell(m_defaultCellKind);
    m_variables->Insert(variableId, cell);
    return cell;
}

RValue* ZBObjectBase::FindVar(int32_t variableId)
{
    if (m_slots != nullptr && variableId >= 0 && static_cast<uint32_t>(variableId) < m_slotCount)
        return &m_slots[variableId];
    if (m_variables == nullptr) m_variables = new CVariableMap(kInitialMapCapacity);
    return m_variables->Find(variableId);
}

bool ZBObjectBase::HasVariable(const char* name)
{
    bool found = false;
    Object_FindMemberIfPresent(this, name, &found);
    return found;
}

RValue* Object_FindMemberIfPresent(ZBObjectBase* object, const char* name, bool* found)
{
    *found = false;
    if (object == nullptr || name == nullptr || object->m_variables == nullptr) return nullptr;
    int32_t id = Code_Variable_Find(nullptr, name);
    if (id < 0) return nullptr;
    RValue* cell = object->m_variables->Find(id);
    if (cell == nullptr || (cell->kind & RVALUE_KIND_MASK) == KIND_UNSET) return nullptr;
    *found = true;
    return cell;
}

RValue* ZBObjectBase::FindOrAllocVarByName(const char* name)
{
    return FindOrAllocVar(Code_Variable_GetId(name));
}

RValue* ZBObjectBase::FindOrAllocVarIfNameKnown(const char* name)
{
    int32_t id = Code_Variable_Find(nullptr, name);
    return id < 0 ? nullptr : FindOrAllocVar(id);
}

int32_t ZBObjectBase::VariableMapCapacity() const
{
    return m_variables != nullptr ? m_variables->Capacity() : 0;
}

int32_t ZBObjectBase::VariableCount() const
{
    return m_variables != nullptr ? m_variables->Count() : 0;
}

// ---------------------------------------------------------------- named-member setters

namespace {

// The cell of a named member with what it held given back, or null for an object that is not extensible.
RValue* ReleasedMemberCellById(ZBObjectBase* object, int32_t id)
{
    if (!object->IsExtensible()) return nullptr;
    // The setters write values as they are given, some kinds without the write barrier.
    object->m_flags &= ~OBJECT_FLAG_PLAIN_DATA;
    RValue* cell = object->FindOrAllocVar(id);
    RValue_Free(cell);
    return cell;
}

RValue* ReleasedMemberCell(ZBObjectBase* object, const char* name)
{
    if (!object->IsExtensible()) return nullptr;
    return ReleasedMemberCellById(object, Code_Variable_GetId(name));
}

} // namespace

void ZBObjectBase::AddString(const char* name, const char* text, uint32_t propertyFlags)
{
    RValue* cell = ReleasedMemberCell(this, name);
    if (cell == nullptr) return;
    ClearValue(cell);
    RValue_SetString(cell, text);
    cell->flags = propertyFlags;
}

void ZBObjectBase::AddValue(const char* name, const RValue* value, uint32_t propertyFlags)
{
    RValue* cell = ReleasedMemberCell(this, name);
    if (cell == nullptr) return;
    GCOwnerScope owner(this);
    uint32_t kind = value->kind & RVALUE_KIND_MASK;
    cell->kind = value->kind;
    if (RValue_IsRefKind(kind)) {
        RValue_CopyPayload(cell, value);
    } else {
        cell->v64 = value->v64;
    }
    cell->flags = propertyFlags;
}

void ZBObjectBase::AddInt(const char* name, int32_t value, uint32_t propertyFlags)
{
    AddReal(name, static_cast<double>(value), propertyFlags);
}

void ZBObjectBase::AddReal(const char* name, double value, uint32_t propertyFlags)
{
    RValue* cell = ReleasedMemberCell(this, name);
    if (cell == nullptr) return;
    cell->real = value;
    cell->kind = KIND_REAL;
    cell->flags = propertyFlags;
}

void ZBObjectBase::AddObject(const char* name, ZBObjectBase* object, uint32_t propertyFlags)
{
    if (!IsExtensible()) return;
    AddObjectById(Code_Variable_GetId(name), object, propertyFlags);
}

void ZBObjectBase::AddObjectById(int32_t variableId, ZBObjectBase* object, uint32_t propertyFlags)
{
    RValue* cell = ReleasedMemberCellById(this, variableId);
    if (cell == nullptr) return;
    cell->obj = object;
    cell->kind = KIND_OBJECT;
    cell->flags = propertyFlags;
    GC_WriteBarrier(this, object);
}

void ZBObjectBase::AddPointer(const char* name, void* pointer, uint32_t propertyFlags)
{
    RValue* cell = ReleasedMemberCell(this, name);
    if (cell == nullptr) return;
    cell->ptr = pointer;
    cell->kind = KIND_PTR;
    cell->flags = propertyFlags;
}

void ZBObjectBase::AddInt64(const char* name, int64_t value, uint32_t propertyFlags)
{
    RValue* cell = ReleasedMemberCell(this, name);
    if (cell == nullptr) return;
    cell->v64 = value;
    cell->kind = KIND_INT64;
    cell->flags = propertyFlags;
}

void ZBObjectBase::AddBool(const char* name, int value, uint32_t propertyFlags)
{
    RValue* cell = ReleasedMemberCell(this, name);
    if (cell == nullptr) return;
    cell->real = (value & 0xFF) != 0 ? 1.0 : 0.0;
    cell->kind = KIND_BOOL;
    cell->flags = propertyFlags;
}

bool ZBObjectBase::AddNewMembers(const CVariableMap::Layout& layout, const RValue* values)
{
    if (m_slots != nullptr) return false;
    if (m_variables == nullptr) m_variables = new CVariableMap(kInitialMapCapacity);
    const bool filled = m_variables->FillEmptyWith(layout, [values](int32_t k) {
        RValue* cell = VarSlotPool_Alloc();
        *cell = values[k];
        return cell;
    });
    if (!filled) return false;
    // As after the setters: marking reads the members again.
    m_flags &= ~OBJECT_FLAG_PLAIN_DATA;
    return true;
}

// ---------------------------------------------------------------- copies and weak references

RValue* ZBObjectBase::AssignVariable(int32_t variableId, const RValue* value)
{
    RValue* cell = GetOrAddOwnVariable(variableId);
    GCOwnerScope owner(this);
    RValue_Assign(cell, value);
    return cell;
}

void ZBObjectBase::CopyVariablesFrom(const ZBObjectBase* source)
{
    if (source->m_variables == nullptr) return;
    // Values are copied cell by cell, some kinds without a barrier: marking reads the copy's members again.
    m_flags &= ~OBJECT_FLAG_PLAIN_DATA;
    m_variables = new CVariableMap(kInitialMapCapacity);
    GCOwnerScope owner(this);
    source->m_variables->ForEach([this](int32_t id, RValue* from) {
        RValue* cell = NewCell(from->kind);
        cell->flags = from->flags;
        if (RValue_IsRefKind(from->kind & RVALUE_KIND_MASK)) {
            RValue_CopyPayload(cell, from);
        } else {
            cell->v64 = from->v64;
        }
        m_variables->Insert(id, cell);
    });
}

void ZBObjectBase::AddWeakRef(CWeakRef* weakRef)
{
    m_weakRefs = static_cast<CWeakRef**>(MM_REALLOC(m_weakRefs, sizeof(CWeakRef*) * (m_weakRefCount + 1)));
    m_weakRefs[m_weakRefCount++] = weakRef;
}

void ZBObjectBase::RemoveWeakRef(CWeakRef* weakRef)
{
    for (uint32_t i = 0; i < m_weakRefCount; ++i) {
        if (m_weakRefs[i] == weakRef) {
            m_weakRefs[i] = m_weakRefs[m_weakRefCount - 1];
            --m_weakRefCount;
            return;
        }
    }
}

// ---------------------------------------------------------------- native classes

namespace {

// Objects whose text is being built, so that a struct that holds itself prints a warning instead of recursing.
std::vector<const ZBObjectBase*>& TextVisited()
{
    static std::vector<const ZBObjectBase*>* visited = new std::vector<const ZBObjectBase*>();
    return *visited;
}

void AppendMemberValue(GrowableText* text, RValue* cell)
{
    uint32_t kind = cell->kind & RVALUE_KIND_MASK;
    if (kind == KIND_UNDEFINED) {
        text->Append("undefined");
        return;
    }
    if (kind == KIND_OBJECT && cell->obj != nullptr) {
        for (const ZBObjectBase* seen : TextVisited())
            if (seen == cell->obj) {
                text->Append("\"Warning: recursive struct found\"");
                return;
            }
    }
    RValue value = RValue_MakeUndefined();
    RValue_GetArrayElement(&value, cell, nullptr, kNoIndex, false, false);
    if ((value.kind & RVALUE_KIND_MASK) == KIND_UNDEFINED) {
        VM_ThrowError("unable to add undefined to a string");
        return;
    }
    RValue_AppendText(text, &value);
    RValue_Free(&value);
}

} // namespace

void NativeClass_ToString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    ZBObjectBase* object = AsObjectArg(self);
    GrowableText text;
    text.Init(256);
    text.Append("{ ");
    std::vector<const ZBObjectBase*>& visited = TextVisited();
    size_t mark = visited.size();
    visited.push_back(object);
    try {
        bool firstLevel = true;
        for (ZBObjectBase* level = object; level != nullptr; level = level->m_prototype) {
            if (!firstLevel) text.Append(", ");
            firstLevel = false;
            bool firstEntry = true;
            level->ForEachVariable([&](int32_t id, RValue* cell) {
                if ((cell->kind & RVALUE_KIND_MASK) == KIND_UNSET) return;
                if (!firstEntry) text.Append(", ");
                firstEntry = false;
                text.Append(Code_Variable_GetName(nullptr, -1, id));
                text.Append(" : ");
                AppendMemberValue(&text, cell);
            });
        }
    } catch (...) {
        visited.resize(mark);
        text.Free();
        throw;
    }
    visited.resize(mark);
    text.Append(" }");
    RValue_SetString(&result, text.Text());
    text.Free();
}

void ZBObjectBase::InitNativeClass(ZBObjectBase** prototypeHolder, const char* className,
                                   const char* prototypeClassName, const NativeClassMember* members, int memberCount)
{
    m_flags |= OBJECT_FLAG_EXTENSIBLE;
    m_className = className;
    ZBObjectBase_InstallDefaultHooks(this);
    if (prototypeHolder == nullptr) return;

    if (*prototypeHolder == nullptr) {
        ZBObjectBase* proto = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        proto->m_flags |= OBJECT_FLAG_EXTENSIBLE;
        proto->m_prototype = nullptr;
        proto->m_className = prototypeClassName;
        proto->AddObject("toString", CScriptRef_NewNative(NativeClass_ToString, 0, false), 6);
        proto->m_getOwnProperty = g_defaultGetOwn;
        for (int i = 0; i < memberCount; ++i) {
            int32_t id = Code_Variable_FindBuiltIn(members[i].name);
            if (id < 0) id = Code_Variable_GetId(members[i].name);
            RValue* cell = proto->FindOrAllocVar(id);
            RValue_Free(cell);
            ClearValue(cell);
            if (ZBObjectBase* property = NativeProperty_Create(nullptr, members[i].getter, members[i].setter)) {
                cell->obj = property;
                cell->kind = KIND_OBJECT;
                cell->flags = 0;
                GC_WriteBarrier(proto, property);
            }
        }
        GCObjectContainer_Add(proto);
        *prototypeHolder = proto;
    }
    m_prototype = *prototypeHolder;
    GC_WriteBarrier(this, m_prototype);
}

// ---------------------------------------------------------------- marking

bool ZBObjectBase::MarkOnlyThis(uint32_t* liveBits, int32_t bitCount)
{
    if (m_lastMarkedPass == g_GCState.collectionCounter) return false;
    m_lastMarkedPass = g_GCState.collectionCounter;
    if (liveBits != nullptr && m_tableIndex >= 0 && m_tableIndex < bitCount)
        liveBits[m_tableIndex >> 5] |= 1u << (m_tableIndex & 31);
    return true;
}

namespace {

// Greys what an object's header, members, slots and weak references reference; true when its outer scope or a
// member holds a reference (what the plain-data shortcut asks).
[[gnu::always_inline]] inline bool PushReferencesOf(ZBObjectBase* object)
{
    GC_PushGrey(object->m_prototype, false);
    GC_PushGrey(object->m_outerScope, false);
    bool holdsReferences = object->m_outerScope != nullptr;
    object->ForEachVariable([&holdsReferences](int32_t, RValue* cell) { holdsReferences |= GC_PushGreyValue(cell); });
    if (object->m_slots != nullptr)
        for (uint32_t i = 0; i < object->m_slotCount; ++i)
            GC_PushGreyValue(&object->m_slots[i]);
    for (uint32_t i = 0; i < object->m_weakRefCount; ++i)
        GC_PushGrey(reinterpret_cast<ZBObjectBase*>(object->m_weakRefs[i]), false);
    return holdsReferences;
}

} // namespace

bool ZBObjectBase::Mark(uint32_t* liveBits, int32_t bitCount)
{
    if (!g_GCState.forceNextMark && m_generation > g_GCState.markingGenerationLimit) return false;
    g_GCState.forceNextMark = false;
    if (m_lastMarkedPass == g_GCState.collectionCounter) return false;
    m_lastMarkedPass = g_GCState.collectionCounter;
    m_flags &= ~OBJECT_FLAG_DISPOSED;
    if (liveBits != nullptr && m_tableIndex >= 0 && m_tableIndex < bitCount)
        liveBits[m_tableIndex >> 5] |= 1u << (m_tableIndex & 31);
    bool holdsReferences = PushReferencesOf(this);
    // The parts are marked with their owner: what they reference is greyed on the owner's behalf (the write
    // barrier remembers the owner for stores into them).
    if (m_flags & OBJECT_FLAG_HAS_PARTS) {
        holdsReferences = true;
        for (ZBObjectBase* part : m_parts)
            if (part != nullptr) MarkPartOf(part);
    }
    // Only the members are left out of the flag's shortcut: the prototype, the slots and the weak references are
    // read from the header each time. Kinds with a marking of their own never take it.
    if (!holdsReferences && m_kind == OBJECT_KIND_STRUCT && typeid(*this) == typeid(ZBObjectBase))
        m_flags |= OBJECT_FLAG_PLAIN_DATA;
    else
        m_flags &= ~OBJECT_FLAG_PLAIN_DATA;
    return true;
}

void ZBObjectBase::MarkPartOf(ZBObjectBase* part)
{
    part->m_lastMarkedPass = g_GCState.collectionCounter;
    part->m_flags &= ~OBJECT_FLAG_DISPOSED;
    PushReferencesOf(part);
}

int32_t ZBObjectBase::OwnedParts(ZBObjectBase* parts[2]) const
{
    if (!(m_flags & OBJECT_FLAG_HAS_PARTS)) return 0;
    int32_t count = 0;
    for (ZBObjectBase* part : m_parts)
        if (part != nullptr) parts[count++] = part;
    return count;
}

void ZBObjectBase::MarkChildren()
{
    if (m_prototype != nullptr) m_prototype->MarkOnlyThis(nullptr, 0);
    if (m_outerScope != nullptr) m_outerScope->MarkOnlyThis(nullptr, 0);
    ForEachVariable([](int32_t, RValue* cell) {
        uint32_t kind = cell->kind & RVALUE_KIND_MASK;
        if ((kind == KIND_OBJECT || kind == KIND_ACCESSOR) && cell->obj != nullptr) cell->obj->MarkOnlyThis(nullptr, 0);
    });
}

// ---------------------------------------------------------------- freeing

void ZBObjectBase::Free(bool recycle)
{
    PreFree();
    FreeVariables(recycle, nullptr);
}

void ZBObjectBase::ThreadFree(bool recycle, GCReleaseRecord* record)
{
    FreeVariables(recycle, record);
}

namespace {

// The weak references pointing at an object read as gone, and their list is given back.
void ClearWeakRefsTo(ZBObjectBase* object)
{
    for (uint32_t i = 0; i < object->m_weakRefCount; ++i)
        object->m_weakRefs[i]->m_target = nullptr;
    MM_FREE(object->m_weakRefs);
    object->m_weakRefs = nullptr;
    object->m_weakRefCount = 0;
}

} // namespace

void ZBObjectBase::PreFree()
{
    // Weak references to a part read as gone with those to its owner.
    if (m_flags & OBJECT_FLAG_HAS_PARTS)
        for (ZBObjectBase* part : m_parts)
            if (part != nullptr && part->m_weakRefs != nullptr) ClearWeakRefsTo(part);
    if (m_weakRefs != nullptr) ClearWeakRefsTo(this);
}

void ZBObjectBase::GetDisposeMethod(RValue* result)
{
    result->v64 = 0;
    result->flags = 0;
    result->kind = KIND_UNSET;
    if (!g_gameRunning) return;
    bool found = false;
    const RValue* member = Object_FindMemberIfPresent(this, "@@Dispose@@", &found);
    if (!found) return;
    GCOwnerScope none(nullptr);
    RValue_Copy(result, member);
}

void ZBObjectBase::FreeVariables(bool recycle, GCReleaseRecord* record)
{
    ZBObjectBase* parts[2];
    const int32_t partCount = OwnedParts(parts);
    m_flags &= ~OBJECT_FLAG_HAS_PARTS;
    m_parts[0] = m_parts[1] = nullptr;
    if (m_slots != nullptr) {
        // The block goes with its values: they are released, not cleared.
        for (uint32_t i = 0; i < m_slotCapacity; ++i)
            RValue_Free(&m_slots[i]);
        MM_FREE(m_slots);
        m_slots = nullptr;
    }
    m_slotCount = 0;
    m_slotCapacity = 0;

    if (CVariableMap* map = m_variables) {
        // A recycled object keeps a map of the first size (cleared); a larger one goes.
        const bool keepMap = recycle && map->Capacity() <= kInitialMapCapacity;
        if (record != nullptr) {
            map->DrainCells([record](RValue* cell) {
                if (ReleasedOnMainThread(cell)) {
                    GCReleaseRecord_DeferValue(record, cell, true);
                    return;
                }
                RValue_Free(cell);
                ClearValue(cell);
                GCReleaseRecord_AddCell(record, cell);
            });
        } else {
            // One walk releases the values, empties the map and links the cells, which join the pool's free
            // cells as one list.
            RValue* head = nullptr;
            RValue* tail = nullptr;
            int32_t count = 0;
            map->DrainCells([&](RValue* cell) {
                ReleaseValue(cell);
                cell->flags = 0;
                cell->kind = KIND_UNDEFINED;
                *reinterpret_cast<RValue**>(cell) = head;
                if (head == nullptr) tail = cell;
                head = cell;
                ++count;
            });
            VarSlotPool_FreeList(head, tail, count);
        }
        if (!keepMap) {
            delete map;
            m_variables = nullptr;
        }
    }

    if (g_freePattern != nullptr) {
        if (m_pattern != nullptr) g_freePattern(m_pattern);
        if (m_patternStudy != nullptr) g_freePattern(m_patternStudy);
    }
    m_pattern = m_patternStudy = nullptr;
    m_prototype = nullptr;
    m_outerScope = nullptr;
    for (int32_t k = 0; k < partCount; ++k)
        FreePart(parts[k], recycle, record);
}

void ZBObjectBase_BatchTextReleases(bool open)
{
    TextReleaseBatch& batch = t_textReleases;
    if (!open) FlushTextReleases(batch);
    batch.open = open;
}

// Looked up again only when the name map has changed: every struct freed asks for it.
int32_t ZBObjectBase_DisposeVariable()
{
    // Version 0 is the empty name table, where the name is unknown.
    static uint32_t version = 0;
    static int32_t id = -1;
    const uint32_t now = Code_Variable_NamesVersion();
    if (now != version) {
        id = Code_Variable_Find(nullptr, "dispose");
        version = now;
    }
    return id;
}

namespace {

// The "dispose" member through the prototype chain.
bool FindDisposeMember(ZBObjectBase* object, RValue* out)
{
    const int32_t id = ZBObjectBase_DisposeVariable();
    if (id < 0) return false;
    for (ZBObjectBase* level = object; level != nullptr; level = level->m_prototype) {
        if (level->m_variables == nullptr) continue;
        const RValue* cell = level->m_variables->Find(id);
        if (cell == nullptr || (cell->kind & RVALUE_KIND_MASK) == KIND_UNSET) continue;
        *out = *cell; // borrowed: the object is alive for the whole call
        return true;
    }
    return false;
}

// Unused in builds with the pools off (sanitizers), where every object goes back to the allocator.
[[maybe_unused]] void PushRecycled(ZBObjectBase* object, int32_t list)
{
    object->m_recycleNext = g_recycleHeads[list];
    g_recycleHeads[list] = object;
    ++g_recycleCounts[list];
}

[[maybe_unused]] void PushRecycled(ZBObjectBase* object)
{
    PushRecycled(object, object->m_kind);
}

// A value of an object kept whole released: a cell or slot that held a text, an engine array or a native object
// reads undefined. Only the kinds that hold something to give back are released and cleared: the others hold
// nothing that the value written next, or the object's deletion, would release.
[[gnu::always_inline]] inline void ReleaseKeptValue(RValue* v)
{
    if ((v->kind & RVALUE_KIND_MASK) - KIND_STRING <= KIND_PTR - KIND_STRING) {
        ReleaseValue(v);
        ClearValue(v);
    }
}

// The header of an object kept whole no longer names what it referenced; its map, cells and slot block stay.
[[gnu::always_inline]] inline void ForgetKeptHeader(ZBObjectBase* object)
{
    object->m_slotCount = 0;
    object->m_generation = 0;
    object->m_prototype = nullptr;
    object->m_outerScope = nullptr;
    object->m_className = nullptr;
}

// A dying object that its maker's test found as made waits whole on a list: its table entry held for it, the weak
// references to it and its parts read as gone, the values of the cells the test handed back released; the parts
// stay its own.
[[maybe_unused]] void KeepWhole(ZBObjectBase* object, int32_t list, const WholeKeptCells& kept)
{
    if (object->m_tableIndex >= 0) GC_HoldObjectEntry(object);
    // Made whole, it is of the base class (the makers' objects are): the weak references to it and its parts go.
    // Their counts are read, in the headers' first lines, rather than the lists' addresses in the second ones, which
    // keeping a part does not touch otherwise (a list left empty is given back when the object is deleted).
    ZBObjectBase* const* parts = object->m_parts;
    if (object->m_weakRefCount != 0 || (parts[0] != nullptr && parts[0]->m_weakRefCount != 0) ||
        (parts[1] != nullptr && parts[1]->m_weakRefCount != 0)) [[unlikely]]
        object->ZBObjectBase::PreFree();
    for (int32_t k = 0; k < kept.count; ++k)
        ReleaseKeptValue(kept.cells[k]);
    ForgetKeptHeader(object);
    for (ZBObjectBase* part : object->m_parts)
        if (part != nullptr) ForgetKeptHeader(part);
    object->m_flags = OBJECT_FLAG_EXTENSIBLE | OBJECT_FLAG_HAS_PARTS;
    PushRecycled(object, list);
}

// An object that waited whole deleted: the table entry held for it is given up.
void DeleteKeptWhole(ZBObjectBase* object)
{
    GC_ReleaseHeldEntry(object);
    delete object;
}

// An object of a recycle list deleted as its list asks.
void DeleteRecycled(int32_t list, ZBObjectBase* object)
{
    if (list >= kWholeLists) DeleteKeptWhole(object);
    else delete object;
}

} // namespace

// A part given back with its owner: on the collector's thread (a release record) it is deleted there, as its
// owner is; on the main thread it goes to the recycle list like a freed struct.
void ZBObjectBase::FreePart(ZBObjectBase* part, bool recycle, GCReleaseRecord* record)
{
    part->m_flags = OBJECT_FLAG_EXTENSIBLE;
    part->m_partOwner = nullptr;
    part->m_className = nullptr;
    part->m_generation = 0;
    if (record != nullptr) {
        part->FreeVariables(false, record);
        delete part;
        return;
    }
    if (part->m_weakRefs != nullptr) ClearWeakRefsTo(part); // its parts' go as FreeVariables frees them
#if TAVRINE_POOLS
    if (recycle && part->m_slots != nullptr && part->m_slotCapacity >= 1 &&
        part->m_slotCapacity <= static_cast<uint32_t>(kKeptSlotBlockCells)) {
        // The slot block stays with the part, its values released and its bytes zeroed as a new block's are.
        RValue* block = part->m_slots;
        const uint32_t capacity = part->m_slotCapacity;
        for (uint32_t i = 0; i < capacity; ++i)
            RValue_Free(&block[i]);
        std::memset(static_cast<void*>(block), 0, sizeof(RValue) * capacity);
        part->m_slots = nullptr;
        part->FreeVariables(true, nullptr);
        part->m_slots = block;
        part->m_slotCapacity = capacity;
        PushRecycled(part, kSlotBlockLists + static_cast<int32_t>(capacity) - 1);
        return;
    }
    part->FreeVariables(recycle, nullptr);
    if (recycle) PushRecycled(part);
    else delete part;
#else
    (void)recycle;
    part->FreeVariables(false, nullptr);
    delete part;
#endif
}

bool ZBObjectBase::FreeAndRecycle(bool recycle)
{
    if (m_kind == OBJECT_KIND_SCRIPTREF) {
        GC_UnregisterObject(this);
        PreFree();
        delete this;
        return true;
    }

    // The dispose method runs while the object is still registered and whole, and the write barrier watches
    // for a store of the object meanwhile: an object that dispose made reachable again is not freed here.
    if (m_kind == OBJECT_KIND_STRUCT && m_slots == nullptr && (m_flags & OBJECT_FLAG_DISPOSED) == 0) {
        RValue method;
        if (FindDisposeMember(this, &method) && (method.kind & RVALUE_KIND_MASK) == KIND_OBJECT &&
            ScriptRef_IsCallable(method)) {
            m_flags |= OBJECT_FLAG_DISPOSED;
            ZBObjectBase* previous = g_GCState.disposingObject;
            bool previousStored = g_GCState.disposingObjectStored;
            g_GCState.disposingObject = this;
            g_GCState.disposingObjectStored = false;
            RValue callee = RValue_MakeUndefined();
            RValue result = RValue_MakeUndefined();
            bool stored = false;
            try {
                GCOwnerScope none(nullptr);
                RValue_Copy(&callee, &method);
                ScriptRef_Call(this, nullptr, &result, callee, 0, nullptr);
            } catch (...) {
                stored = g_GCState.disposingObjectStored;
                g_GCState.disposingObject = previous;
                g_GCState.disposingObjectStored = previousStored;
                RValue_Free(&result);
                RValue_Free(&callee);
                throw;
            }
            stored = g_GCState.disposingObjectStored;
            g_GCState.disposingObject = previous;
            g_GCState.disposingObjectStored = previousStored;
            RValue_Free(&result);
            RValue_Free(&callee);
            if (stored) return false;
        }
    }

#if TAVRINE_POOLS
    if (recycle && (m_flags & OBJECT_FLAG_MADE_WHOLE) && g_wholeTest != nullptr) {
        WholeKeptCells kept;
        const int32_t list = g_wholeTest(this, &kept);
        if (list >= 0 && list < OBJECT_WHOLE_LISTS) {
            KeepWhole(this, kWholeLists + list, kept);
            return true;
        }
    }
#endif

    if (m_tableIndex >= 0) {
        GC_UnregisterObject(this);
        m_generation = 0;
    }
    m_className = nullptr;
    m_prototype = nullptr;
    m_outerScope = nullptr;
    // The parts are still owned: Free gives them back.
    m_flags = OBJECT_FLAG_EXTENSIBLE | (m_flags & OBJECT_FLAG_HAS_PARTS);

    if (m_kind == OBJECT_KIND_STRUCT || m_kind == OBJECT_KIND_ACCESSOR || m_kind == OBJECT_KIND_NATIVEPROPERTY) {
#if TAVRINE_POOLS
        Free(recycle);
        PushRecycled(this);
#else
        // Without pools a freed object really goes back to the heap, so a stale pointer is caught.
        (void)recycle;
        Free(false);
        delete this;
#endif
    } else if (typeid(*this) == typeid(ZBObjectBase)) {
        // A plain base object made with another kind has no class of its own to delete it in Free.
        Free(recycle);
        delete this;
    } else {
        Free(recycle);
    }
    return true;
}

// ---------------------------------------------------------------- creation and the recycle lists

namespace {

// What a recycled object's header keeps of its previous life cleared: nothing of it shows (the creator installs its
// own hooks).
inline void ResetRecycledHeader(ZBObjectBase* object, uint32_t defaultCellKind)
{
    object->m_defaultCellKind = defaultCellKind;
    object->m_prototype = nullptr;
    object->m_outerScope = nullptr;
    object->m_getOwnProperty = nullptr;
    object->m_deleteProperty = nullptr;
    object->m_defineOwnProperty = nullptr;
}

// A part's own fields as its owner's new part has them: unmarked, of its owner's generation, made now.
inline void SetPartFields(ZBObjectBase* part, ZBObjectBase* owner)
{
    part->m_lastMarkedPass = 0;
    part->m_generation = owner->m_generation;
    part->m_creationEpoch = g_GCState.collectionCounter;
    part->m_flags = OBJECT_FLAG_EXTENSIBLE | OBJECT_FLAG_PART;
    part->m_partOwner = owner;
}

// A recycled object of the kind, reset, or a new one; not registered.
ZBObjectBase* TakeOrMakeObject(uint32_t slotCount, uint32_t defaultCellKind, int32_t kind, bool allocateSlots)
{
    ZBObjectBase* object = nullptr;
    // A struct asked for with slots takes one that kept a block of that size, else one of its kind.
    int32_t list = kind >= 0 && kind < OBJECT_KIND_COUNT ? kind : -1;
    if (allocateSlots && kind == OBJECT_KIND_STRUCT && slotCount >= 1 &&
        slotCount <= static_cast<uint32_t>(kKeptSlotBlockCells) &&
        g_recycleHeads[kSlotBlockLists + static_cast<int32_t>(slotCount) - 1] != nullptr)
        list = kSlotBlockLists + static_cast<int32_t>(slotCount) - 1;
    if (list >= 0 && g_recycleHeads[list] != nullptr) {
        object = g_recycleHeads[list];
        g_recycleHeads[list] = object->m_recycleNext;
        --g_recycleCounts[list];
        if (object->m_slotCapacity < slotCount) {
            uint32_t oldCapacity = object->m_slotCapacity;
            object->m_slotCapacity = slotCount;
            if (allocateSlots && object->m_slots != nullptr) {
                object->m_slots =
                    static_cast<RValue*>(MM_REALLOC(object->m_slots, sizeof(RValue) * static_cast<size_t>(slotCount)));
                std::memset(object->m_slots + oldCapacity, 0, sizeof(RValue) * (slotCount - oldCapacity));
            }
        }
        object->m_slotCount = slotCount;
        object->m_kind = kind;
        object->m_recycleNext = nullptr;
        ResetRecycledHeader(object, defaultCellKind);
        if (defaultCellKind != KIND_UNDEFINED && object->m_slots != nullptr)
            for (uint32_t i = 0; i < slotCount; ++i)
                object->m_slots[i].kind = defaultCellKind;
    } else {
        object = new ZBObjectBase(slotCount, defaultCellKind);
        object->m_kind = kind;
    }
    if (allocateSlots && object->m_slots == nullptr) {
        object->m_slots = static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * (slotCount > 0 ? slotCount : 1), true));
        object->m_slotCapacity = slotCount;
        if (defaultCellKind != KIND_UNDEFINED)
            for (uint32_t i = 0; i < slotCount; ++i)
                object->m_slots[i].kind = defaultCellKind;
    }
    return object;
}

} // namespace

ZBObjectBase* ZBObjectBase_New(uint32_t slotCount, uint32_t defaultCellKind, int32_t kind, bool allocateSlots)
{
    ZBObjectBase* object = TakeOrMakeObject(slotCount, defaultCellKind, kind, allocateSlots);
    GC_RegisterObject(object);
    // A new plain struct holds nothing yet: until something is stored into it through the write barrier,
    // marking has no members of it to read.
    object->m_flags = OBJECT_FLAG_EXTENSIBLE;
    if (kind == OBJECT_KIND_STRUCT && object->m_slots == nullptr && typeid(*object) == typeid(ZBObjectBase))
        object->m_flags |= OBJECT_FLAG_PLAIN_DATA;
    return object;
}

ZBObjectBase* ZBObjectBase_NewPart(ZBObjectBase* owner, uint32_t slotCount, uint32_t defaultCellKind,
                                   bool allocateSlots)
{
    ZBObjectBase* part = TakeOrMakeObject(slotCount, defaultCellKind, OBJECT_KIND_STRUCT, allocateSlots);
    SetPartFields(part, owner);
    ZBObjectBase*& place = owner->m_parts[0] == nullptr ? owner->m_parts[0] : owner->m_parts[1];
    assert(place == nullptr && "an object owns at most two parts");
    place = part;
    owner->m_flags |= OBJECT_FLAG_HAS_PARTS;
    return part;
}

void ZBObjectBase_RenewParts(ZBObjectBase* owner, uint32_t defaultCellKind)
{
    for (ZBObjectBase* part : owner->m_parts) {
        if (part == nullptr) continue;
        ResetRecycledHeader(part, defaultCellKind);
        part->m_className = nullptr;
        SetPartFields(part, owner);
    }
}

void ZBObjectBase_FreeRecyclePools()
{
    for (int kind = 0; kind < kRecycleLists; ++kind) {
        ZBObjectBase* object = g_recycleHeads[kind];
        while (object != nullptr) {
            ZBObjectBase* next = object->m_recycleNext;
            DeleteRecycled(kind, object);
            object = next;
        }
        g_recycleHeads[kind] = nullptr;
        g_recycleCounts[kind] = 0;
    }
}

void ZBObjectBase_AdoptRecycled(int32_t kind, ZBObjectBase* head, ZBObjectBase* tail, int32_t count)
{
    if (head == nullptr || tail == nullptr || kind < 0 || kind >= OBJECT_KIND_COUNT) return;
    tail->m_recycleNext = g_recycleHeads[kind];
    g_recycleHeads[kind] = head;
    g_recycleCounts[kind] += count;
}

int64_t ZBObjectBase_DrainRecycled(int64_t budgetMicros)
{
    int64_t start = Timing_Time();
    for (int kind = 0; kind < kRecycleLists; ++kind) {
        int32_t destroyed = 0;
        while (g_recycleHeads[kind] != nullptr) {
            ZBObjectBase* object = g_recycleHeads[kind];
            g_recycleHeads[kind] = object->m_recycleNext;
            --g_recycleCounts[kind];
            DeleteRecycled(kind, object);
            // The clock is read only every 8 objects.
            if ((++destroyed & 7) == 0 && Timing_Time() - start > budgetMicros) {
                int64_t left = budgetMicros - (Timing_Time() - start);
                return left > 0 ? left : 0;
            }
        }
    }
    int64_t left = budgetMicros - (Timing_Time() - start);
    return left > 0 ? left : 0;
}

int ZBObjectBase_RecycledCount(int32_t kind)
{
    return (kind >= 0 && kind < OBJECT_KIND_COUNT) ? g_recycleCounts[kind] : 0;
}

ZBObjectBase* const* const g_wholeRecycleHeads = &g_recycleHeads[kWholeLists];

void ZBObjectBase_SetWholeRecycling(WholeRecycleTest test)
{
    g_wholeTest = test;
}

ZBObjectBase* ZBObjectBase_TakeWhole(int32_t list)
{
    if (list < 0 || list >= OBJECT_WHOLE_LISTS) return nullptr;
    ZBObjectBase*& head = g_recycleHeads[kWholeLists + list];
    ZBObjectBase* object = head;
    if (object == nullptr) return nullptr;
    head = object->m_recycleNext;
    --g_recycleCounts[kWholeLists + list];
    object->m_recycleNext = nullptr;
    return object;
}

void ZBObjectBase_DiscardWhole(int32_t list)
{
    while (ZBObjectBase* object = ZBObjectBase_TakeWhole(list))
        DeleteKeptWhole(object);
}

int ZBObjectBase_WholeCount(int32_t list)
{
    return (list >= 0 && list < OBJECT_WHOLE_LISTS) ? g_recycleCounts[kWholeLists + list] : 0;
}

ZBObjectBase* ZBObjectBase_NewPrototype()
{
    ZBObjectBase* object = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    object->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    object->m_prototype = nullptr;
    object->m_className = "[[Method]]";
    object->AddObject("toString", CScriptRef_NewNative(RValue_StructToString, 0, false), 6);
    ZBObjectBase_InstallDefaultHooks(object);
    object->m_deleteProperty = nullptr;
    object->m_defineOwnProperty = nullptr;
    GCObjectContainer_Add(object);
    return object;
}
