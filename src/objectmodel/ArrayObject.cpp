#include "objectmodel/ArrayObject.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/ArgumentFetch.h"
#include "core/CScriptRef.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/GCWriteBarrier.h"
#include "core/MemoryManager.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"
#include "objectmodel/PropertyIterator.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardSupport.h"
#include "objectmodel/TypeConversion.h"

ZBObjectBase* g_JSArrayPrototype = nullptr;

namespace {
ZBObjectBase* g_arrayLengthPair = nullptr;
} // namespace

// Members of Array.prototype (ArrayPrototype.cpp).
void JS_InitArrayPrototypeMembers(ZBObjectBase* prototype);

namespace {

// The largest element count a store may reach through the constructor, "length" or an index write: a store
// of 2^32 cells would ask for 64 GB and stop the process, so requests past 2^26 cells (1 GB) are refused with
// a RangeError instead.
constexpr uint32_t kMaxStoreCells = 1u << 26;

// Grows the cells to at least `capacity`, new cells unset.
void AoReserve(ZBObjectBase* store, uint32_t capacity)
{
    if (capacity <= store->m_slotCapacity && store->m_slots != nullptr) return;
    uint32_t old = store->m_slots != nullptr ? store->m_slotCapacity : 0;
    store->m_slots = static_cast<RValue*>(
        MM_REALLOC(store->m_slots, sizeof(RValue) * static_cast<size_t>(capacity > 0 ? capacity : 1)));
    for (uint32_t i = old; i < capacity; ++i)
        store->m_slots[i] = RValue_MakeOfKind(KIND_UNSET);
    store->m_slotCapacity = capacity;
}

void AoLengthGetter(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    ZBObjectBase* store = JS_HasClass(s, "Array") ? JS_ElementStoreOf(s) : nullptr;
    JS_ResultReal(result, store != nullptr ? static_cast<double>(store->m_slotCount) : 0.0);
}

void AoLengthSetter(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    if (argc < 1 || !JS_HasClass(s, "Array")) return;
    ZBObjectBase* store = JS_ElementStoreOf(s);
    if (store == nullptr) return;
    uint32_t n = Arg_GetUInt32(args, 0);
    if (n > kMaxStoreCells) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    uint32_t c = store->m_slotCapacity;
    if (n < c) {
        for (uint32_t i = n; i < c; ++i) {
            RValue_Free(&store->m_slots[i]);
            store->m_slots[i] = RValue_MakeOfKind(KIND_UNSET);
        }
        store->m_slots = static_cast<RValue*>(MM_REALLOC(store->m_slots, sizeof(RValue) * (n > 0 ? n : 1)));
    } else if (n > c) {
        store->m_slots = static_cast<RValue*>(MM_REALLOC(store->m_slots, sizeof(RValue) * static_cast<size_t>(n)));
        for (uint32_t i = c; i < n; ++i)
            store->m_slots[i] = RValue_MakeUndefined();
    }
    store->m_slotCapacity = n;
    store->m_slotCount = n;
}

// Array constructor, for call and new.
void AoConstruct(BUILTIN_ARGS)
{
    if (argc == 1 && (RValue_Kind(&args[0]) == KIND_REAL || RValue_Kind(&args[0]) == KIND_INT32 ||
                      RValue_Kind(&args[0]) == KIND_INT64)) {
        double x;
        bool refused;
        if (RValue_Kind(&args[0]) == KIND_REAL) {
            x = Arg_GetReal(args, 0);
            refused = std::isnan(x) || x < 0 || x > 4294967295.0 || x != std::floor(x);
        } else {
            auto u = static_cast<uint64_t>(Arg_GetInt64(args, 0));
            refused = u > 0xFFFFFFFFull;
            x = static_cast<double>(u);
        }
        // The length must also fit a store this process can hold.
        if (refused || x > kMaxStoreCells) {
            JS_ThrowRangeError("NoMessage");
            return;
        }
        auto n = static_cast<uint32_t>(x);
        JS_NewArray(&result, n);
        JS_ElementStoreOf(result.obj)->m_slotCount = n; // every element a hole
        return;
    }
    JS_NewArray(&result, static_cast<uint32_t>(argc > 0 ? argc : 0));
    ZBObjectBase* store = JS_ElementStoreOf(result.obj);
    for (int32_t i = 0; i < argc; ++i)
        JS_ArraySetElement(store, static_cast<uint32_t>(i), &args[i]);
}

void AoIsArray(BUILTIN_ARGS)
{
    JS_ResultBool(result, argc >= 1 && JS_HasClass(JS_ObjectOf(&args[0]), "Array"));
}

// The element put shared by the define-own hook and JS_ArrayPut.
int AoPutIndex(ZBObjectBase* object, int32_t index, const RValue* value)
{
    ZBObjectBase* store = JS_ElementStoreOf(object);
    if (store == nullptr) return 1;
    if (static_cast<uint32_t>(index) >= kMaxStoreCells) {
        JS_ThrowRangeError("NoMessage");
        return 1;
    }
    return JS_ArraySetElement(store, static_cast<uint32_t>(index), value);
}

// An element store holding no element: every cell up to its capacity unset.
inline void AoEmptyStore(ZBObjectBase* store)
{
    for (uint32_t i = 0; i < store->m_slotCapacity; ++i)
        store->m_slots[i] = RValue_MakeOfKind(KIND_UNSET);
    store->m_slotCount = 0;
}

// The header every array has: the Array's prototype, class and hooks in place of the Object's.
inline void AoSetArrayHeader(ZBObjectBase* array)
{
    array->m_prototype = g_JSArrayPrototype;
    array->m_className = "Array";
    array->m_getOwnProperty = JS_ArrayGetOwnProperty;
    array->m_deleteProperty = JS_DefaultDeleteProperty;
    array->m_defineOwnProperty = JS_ArrayDefineOwnProperty;
}

} // namespace

void JS_ForgetArrayLengthAccessor()
{
    g_arrayLengthPair = nullptr;
}

ZBObjectBase* JS_NewElementStore(uint32_t capacity, ZBObjectBase* owner)
{
    ZBObjectBase* store = owner != nullptr ? ZBObjectBase_NewPart(owner, capacity, KIND_UNSET, true)
                                           : ZBObjectBase_New(capacity, KIND_UNSET, OBJECT_KIND_STRUCT, true);
    store->m_prototype = nullptr;
    store->m_className = nullptr;
    AoEmptyStore(store);
    return store;
}

void JS_NewArray(RValue* out, uint32_t capacity)
{
    JS_NewArrayWithMembers(out, capacity, nullptr, nullptr, 0);
}

ZBObjectBase* JS_NewArrayWithStore(RValue* out, uint32_t capacity)
{
    return JS_NewArrayWithMembers(out, capacity, nullptr, nullptr, 0);
}

namespace {

// The member layouts of new arrays, one per run of keys ("length", internal slots 0 and 1, then the extra
// members of the maker), each prepared once: every array of a run is laid out the same.
constexpr int32_t kArrayBaseMembers = 3;
constexpr int32_t kArrayLayouts = 4;
constinit CVariableMap::Layout g_arrayLayouts[kArrayLayouts];
constinit int32_t g_arrayLayoutNext = 0;
// The layout JS_NewArrayWithMembers found last, or -1.
constinit int32_t g_arrayLayoutLast = -1;
// Raised each time JS_NewArrayWithMembers looks a layout up (the look-up may prepare one in place of another): a
// maker's memo stands while it is unchanged.
constinit uint32_t g_arrayLayoutsVersion = 1;

// Whether a layout holds the run of "length", the internal slots and the maker's keys. Every layout is prepared
// from such a run (AoLayoutOf is called by JS_NewArrayWithMembers only), so keys 1 and 2 are the internal slots'
// in each: "length" and the maker's keys are compared.
inline bool AoLayoutIsRun(const CVariableMap::Layout& layout, int32_t lengthKey, const int32_t* ids, int32_t count)
{
    if (layout.count != kArrayBaseMembers + count || layout.keys[0] != lengthKey) return false;
    for (int32_t k = 0; k < count; ++k)
        if (layout.keys[kArrayBaseMembers + k] != ids[k]) return false;
    return true;
}

// What a map laid out by a layout holds in the slots the layout uses: each slot's key and stored hash as one word
// (the slot's bytes after its cell pointer), so that a dying object's map is compared a word a key.
struct AoShape
{
    int32_t count = 0;
    int32_t slots[CVariableMap::Layout::kMaxKeys] = {};
    uint64_t words[CVariableMap::Layout::kMaxKeys] = {};
};
static_assert(offsetof(CVariableMap::Entry, hash) == offsetof(CVariableMap::Entry, key) + 4,
              "a slot's key and stored hash are one word");

inline uint64_t AoSlotWord(const CVariableMap::Entry& e)
{
    uint64_t word;
    std::memcpy(&word, &e.key, sizeof word);
    return word;
}

void AoShapeFrom(AoShape& shape, const CVariableMap::Layout& layout)
{
    shape.count = layout.count;
    for (int32_t k = 0; k < layout.count; ++k) {
        shape.slots[k] = layout.slots[k];
        CVariableMap::Entry e{};
        e.key = layout.keys[k];
        e.hash = layout.hashes[k];
        shape.words[k] = AoSlotWord(e);
    }
}

constinit AoShape g_arrayShapes[kArrayLayouts];

// A dead array still as it was made, with a store of at most kWholeStoreCells cells, waits whole (on the list of
// its layout's index) for the next array of its layout; a store of another size is resized for it.
constexpr uint32_t kWholeStoreCells = 4;
static_assert(kArrayLayouts <= OBJECT_WHOLE_LISTS, "a whole list for every layout");
static_assert((static_cast<uint32_t>(kArrayLayouts - 1) << OBJECT_MAKER_SHAPE_SHIFT & ~OBJECT_FLAGS_MAKER_SHAPE) == 0,
              "the layout's index fits the maker's flag bits");

// The layout of a run of keys, or -1 for a run no layout can take. A layout prepared for another run gives up
// the arrays waiting whole in its shape.
int32_t AoLayoutOf(const int32_t* keys, int32_t count)
{
    for (int32_t j = 0; j < kArrayLayouts; ++j)
        if (g_arrayLayouts[j].Holds(keys, count)) return j;
    const int32_t j = g_arrayLayoutNext;
    ZBObjectBase_DiscardWhole(j);
    const bool prepared = g_arrayLayouts[j].Prepare(keys, count);
    AoShapeFrom(g_arrayShapes[j], g_arrayLayouts[j]);
    if (!prepared) return -1;
    g_arrayLayoutNext = (g_arrayLayoutNext + 1) % kArrayLayouts;
    return j;
}

// Whether an object's map holds exactly the layout's keys, each in the slot the layout gives it (the default
// capacity, nothing else in it): then it is the map the layout fills, whatever happened to it in between. Its
// cells, one a key, are added to `kept` as they are found.
[[gnu::always_inline]] inline bool AoHoldsExactly(const ZBObjectBase* object, const AoShape& shape,
                                                  WholeKeptCells* kept)
{
    const CVariableMap* map = object->m_variables;
    if (map == nullptr || shape.count == 0 || map->Capacity() != CVariableMap::kInlineCapacity ||
        map->Count() != shape.count)
        return false;
    const CVariableMap::Entry* slots = map->Slots();
    RValue** cells = kept->cells + kept->count;
    // Unrolled (a layout has at most kMaxKeys keys): the loop's own steps cost as much as a key's comparison.
#pragma GCC unroll 5
    for (int32_t k = 0; k < shape.count; ++k) {
        const CVariableMap::Entry& entry = slots[shape.slots[k]];
        if (AoSlotWord(entry) != shape.words[k]) return false;
        cells[k] = entry.value;
    }
    kept->count += shape.count;
    return true;
}

// A part of the array that is still only that: its own, owning nothing, with no compiled pattern.
inline bool AoIsPlainPartOf(const ZBObjectBase* part, const ZBObjectBase* array)
{
    return part != nullptr && (part->m_flags & (OBJECT_FLAG_PART | OBJECT_FLAG_HAS_PARTS)) == OBJECT_FLAG_PART &&
           part->m_partOwner == array && part->m_pattern == nullptr && part->m_patternStudy == nullptr &&
           part->m_kind == OBJECT_KIND_STRUCT;
}

// The companion layout the arrays waiting whole were laid out by: when it is prepared again (the name's id
// changed), they are given up, so that every array waiting has its companion's member where the layout says.
constinit int32_t g_wholeCompanionKey = -1;
constinit AoShape g_wholeCompanionShape;

[[gnu::noinline]] void AoAdoptCompanionLayout(int32_t key)
{
    for (int32_t list = 0; list < kArrayLayouts; ++list)
        ZBObjectBase_DiscardWhole(list);
    g_wholeCompanionKey = key;
    AoShapeFrom(g_wholeCompanionShape, g_JSCompanionLayout);
}

inline void AoFollowCompanionLayout()
{
    const int32_t key = g_JSCompanionLayout.count == 1 ? g_JSCompanionLayout.keys[0] : -1;
    if (key != g_wholeCompanionKey) [[unlikely]]
        AoAdoptCompanionLayout(key);
}

// The whole test of a dying array (ZBObjectBase_SetWholeRecycling): its whole list when it, its companion and its
// element store are what JS_NewArrayWithMembers makes of the layout it was made from (in its maker's flag bits).
// Everything else of them is written again when the array is taken back, so only their shape is looked at: the
// members of the array and of the companion (keys and slots: a member added or removed shows), the two parts
// still its own in their places, and a store with no members and a slot block of at most kWholeStoreCells. The
// member cells of the array and the companion and the store's cells go to `kept`.
int32_t AoWholeListOf(ZBObjectBase* array, WholeKeptCells* kept)
{
    static_assert(2 * CVariableMap::Layout::kMaxKeys + kWholeStoreCells <= WholeKeptCells::kMaxCells,
                  "room for both maps' cells and the store's");
    if (array->m_kind != OBJECT_KIND_STRUCT || array->m_slots != nullptr || array->m_pattern != nullptr ||
        array->m_patternStudy != nullptr || !(array->m_flags & OBJECT_FLAG_HAS_PARTS))
        return -1;
    const ZBObjectBase* companion = array->m_parts[0];
    const ZBObjectBase* store = array->m_parts[1];
    if (!AoIsPlainPartOf(companion, array) || !AoIsPlainPartOf(store, array)) return -1;
    AoFollowCompanionLayout();
    if (companion->m_slots != nullptr || !AoHoldsExactly(companion, g_wholeCompanionShape, kept)) return -1;
    if (store->m_slots == nullptr || store->m_slotCapacity > kWholeStoreCells ||
        (store->m_variables != nullptr && store->m_variables->Count() != 0))
        return -1;
    const int32_t j = static_cast<int32_t>((array->m_flags & OBJECT_FLAGS_MAKER_SHAPE) >> OBJECT_MAKER_SHAPE_SHIFT);
    if (!AoHoldsExactly(array, g_arrayShapes[j], kept)) return -1;
    RValue** cells = kept->cells + kept->count;
    for (uint32_t i = 0; i < store->m_slotCapacity; ++i)
        cells[i] = &store->m_slots[i];
    kept->count += static_cast<int32_t>(store->m_slotCapacity);
    return j;
}

// The members' cells of a map of the shape take the values, as FillEmptyWith would have placed them. The map
// keeps its stamp: every key keeps its cell.
void AoRefillCells(ZBObjectBase* object, const AoShape& shape, const RValue* values)
{
    const CVariableMap::Entry* slots = object->m_variables->Slots();
    for (int32_t k = 0; k < shape.count; ++k)
        *slots[shape.slots[k]].value = values[k];
}

// An array waiting whole of the layout, made a new one with a store of the capacity: registered, its header, companion and
// store set as JS_NewArrayWithMembers sets a new array's, and its members refilled. Null when none waits. (Its
// map and its companion's are laid out by the layouts of now: a layout prepared again gives up the arrays laid
// out by the old one.)
ZBObjectBase* AoTakeWhole(int32_t layoutIndex, uint32_t capacity, RValue* members)
{
    if (g_wholeRecycleHeads[layoutIndex] == nullptr) return nullptr;
    AoFollowCompanionLayout();
    ZBObjectBase* array = ZBObjectBase_TakeWhole(layoutIndex);
    if (array == nullptr) return nullptr;
    ZBObjectBase* companion = array->m_parts[0];
    ZBObjectBase* store = array->m_parts[1];
    const AoShape& shape = g_arrayShapes[layoutIndex];
    GC_RegisterAgain(array);
    array->m_flags = OBJECT_FLAG_EXTENSIBLE | OBJECT_FLAG_HAS_PARTS | OBJECT_FLAG_MADE_WHOLE |
                     (static_cast<uint32_t>(layoutIndex) << OBJECT_MAKER_SHAPE_SHIFT);
    array->m_kind = OBJECT_KIND_STRUCT;
    array->m_defaultCellKind = KIND_UNSET;
    array->m_slotCount = array->m_slotCapacity = 0;
    array->m_outerScope = nullptr;
    AoSetArrayHeader(array);
    ZBObjectBase_RenewParts(array, KIND_UNSET);
    companion->m_prototype = g_JSObjectPrototype;
    const RValue constructor = JS_ObjectValue(array, 6);
    AoRefillCells(companion, g_wholeCompanionShape, &constructor);
    if (store->m_slotCapacity != capacity) {
        // A block of the size a new store of this capacity gets (at least one cell).
        store->m_slots = static_cast<RValue*>(
            MM_REALLOC(store->m_slots, sizeof(RValue) * static_cast<size_t>(capacity > 0 ? capacity : 1)));
        store->m_slotCapacity = capacity;
    }
    AoEmptyStore(store);
    members[1] = JS_ObjectValue(companion, 0);
    members[2] = JS_ObjectValue(store, 0);
    AoRefillCells(array, shape, members);
    GC_WriteBarrierInline(array, g_JSArrayPrototype);
    // The companion's prototype is remembered for the array, as for a new companion.
    GC_WriteBarrierInline(array, g_JSObjectPrototype);
    return array;
}

} // namespace

ZBObjectBase* JS_NewArrayWithMembers(RValue* out, uint32_t capacity, const int32_t* ids, const RValue* values,
                                     int32_t count, JSArrayLayoutMemo* memo)
{
    // One accessor pair serves every array of a game (it lives as long as Array.prototype): its halves read
    // and write the store of the self they are called on. Without the standard objects each array has its own.
    ZBObjectBase* lengthPair = g_arrayLengthPair;
    if (g_JSArrayPrototype == nullptr || lengthPair == nullptr) {
        lengthPair = JS_NewBuiltinAccessorPair(AoLengthGetter, AoLengthSetter);
        if (g_JSArrayPrototype != nullptr) {
            GCObjectContainer_Add(lengthPair);
            g_arrayLengthPair = lengthPair;
        }
    }
    // The members in one go, laid out as adding them one by one in this order would: "length", the internal
    // slots, then the maker's own.
    constinit static VariableIdCache lengthId;
    const int32_t total = kArrayBaseMembers + (count > 0 ? count : 0);
    int32_t layoutIndex = -1;
    // Members 1 and 2 (the parts) are filled in once the parts are known.
    RValue members[CVariableMap::Layout::kMaxKeys];
    members[0] = JS_ObjectValue(lengthPair, 6);
    if (total <= CVariableMap::Layout::kMaxKeys) {
        for (int32_t k = 0; k < count; ++k)
            members[kArrayBaseMembers + k] = values[k];
        if (memo != nullptr && memo->layoutsVersion == g_arrayLayoutsVersion &&
            memo->namesVersion == g_codeVariableNamesVersion) [[likely]] {
            layoutIndex = memo->layout;
        } else {
            const int32_t lengthKey = Code_Variable_GetIdCached(lengthId, "length");
            // Most often the run of the array made last: its layout is tested first.
            layoutIndex = g_arrayLayoutLast;
            if (layoutIndex < 0 ||
                !AoLayoutIsRun(g_arrayLayouts[layoutIndex], lengthKey, ids, total - kArrayBaseMembers)) {
                int32_t keys[CVariableMap::Layout::kMaxKeys] = {lengthKey, 0, 1};
                for (int32_t k = 0; k < count; ++k)
                    keys[kArrayBaseMembers + k] = ids[k];
                ++g_arrayLayoutsVersion;
                layoutIndex = g_arrayLayoutLast = AoLayoutOf(keys, total);
            }
            if (memo != nullptr) *memo = JSArrayLayoutMemo{g_arrayLayoutsVersion, g_codeVariableNamesVersion, layoutIndex};
        }
    }
    ZBObjectBase* array = nullptr;
    ZBObjectBase* store = nullptr;
#if TAVRINE_POOLS
    // An array of this layout and size that died as it was made is taken back whole.
    if (layoutIndex >= 0 &&
        (array = AoTakeWhole(layoutIndex, capacity, members)) != nullptr) {
        store = array->m_parts[1];
        RValue_Free(out);
        *out = JS_ObjectValue(array);
    }
#endif
    if (array == nullptr) {
        // A plain object's set-up with the Array's header in place of the Object's.
        array = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        RValue_Free(out);
        *out = JS_ObjectValue(array);
        AoSetArrayHeader(array);
        GC_WriteBarrier(array, g_JSArrayPrototype);
        // The companion and the element store are parts of the array: made, marked and freed with it (stored
        // into their own array, they need no write barrier). The companion's prototype, Object.prototype, is
        // remembered for the array.
        ZBObjectBase* companion = JS_NewCompanion(array, true);
        store = JS_NewElementStore(capacity, array);
        members[1] = JS_ObjectValue(companion, 0);
        members[2] = JS_ObjectValue(store, 0);
        if (layoutIndex >= 0 && array->AddNewMembers(g_arrayLayouts[layoutIndex], members)) {
            // Made from a layout: a dead one still as made can be taken back whole.
            array->m_flags |= OBJECT_FLAG_MADE_WHOLE | (static_cast<uint32_t>(layoutIndex) << OBJECT_MAKER_SHAPE_SHIFT);
        } else {
            array->AddObjectById(Code_Variable_GetIdCached(lengthId, "length"), lengthPair, 6);
            *JS_InternalSlot(array, 0) = JS_ObjectValue(companion, 0);
            *JS_InternalSlot(array, 1) = JS_ObjectValue(store, 0);
            for (int32_t k = 0; k < count; ++k) {
                RValue* cell = array->FindOrAllocVar(ids[k]);
                RValue_Free(cell);
                *cell = values[k];
            }
        }
    }
    GC_WriteBarrierInline(array, lengthPair);
    for (int32_t k = 0; k < count; ++k)
        if (RValue_Kind(&values[k]) == KIND_OBJECT || RValue_Kind(&values[k]) == KIND_ACCESSOR)
            GC_WriteBarrierInline(array, values[k].obj);
    return store;
}

int JS_ArraySetElement(ZBObjectBase* store, uint32_t index, const RValue* value)
{
    GCOwnerScope owner(store);
    if (index >= store->m_slotCapacity || store->m_slots == nullptr) {
        uint64_t grown = static_cast<uint64_t>(store->m_slotCapacity) * 3 / 2;
        if (grown <= index) grown = static_cast<uint64_t>(index) + 1;
        AoReserve(store, static_cast<uint32_t>(grown));
    }
    if (index >= store->m_slotCount) {
        for (uint32_t i = store->m_slotCount; i < index; ++i)
            if (RValue_Kind(&store->m_slots[i]) == KIND_UNSET) store->m_slots[i] = RValue_MakeUndefined();
        store->m_slotCount = index + 1;
    }
    RValue* cell = &store->m_slots[index];
    RValue copy = *value;
    RValue_Copy(cell, &copy);
    cell->flags = 6;
    return 1;
}

int JS_ArrayGetIndexed(const RValue* value, const RValue* key, RValue* out)
{
    ZBObjectBase* o = JS_ObjectOf(value);
    if (o == nullptr) return 0;
    if (JS_HasClass(o, "Array")) {
        RValue_Free(out);
        *out = RValue_MakeUndefined();
        if (RValue_Kind(key) == KIND_UNDEFINED) return 1;
        // A real key is truncated toward zero; one beyond any count (a huge key, the infinities) reads past the
        // end, and NaN reads element 0. It is range-tested as a real: converting it would be undefined.
        int64_t i = 0;
        if (RValue_Kind(key) != KIND_REAL) {
            i = Arg_GetInt32(key, 0);
        } else if (!std::isnan(key->real)) {
            const double t = std::trunc(key->real);
            i = t < 0 ? -1 : (t >= 4294967296.0 ? INT64_MAX : static_cast<int64_t>(t));
        }
        ZBObjectBase* store = JS_ElementStoreOf(o);
        if (store != nullptr && i >= 0 && static_cast<uint64_t>(i) < store->m_slotCount)
            JS_ResultCopy(*out, &store->m_slots[i]);
        return 1;
    }
    if (RValue_Kind(key) != KIND_STRING || key->str == nullptr || key->str->m_text == nullptr) return 0;
    RValue* cell = o->FindOrAllocVarIfNameKnown(key->str->m_text);
    if (cell == nullptr) return 0;
    JS_ResultCopy(*out, cell);
    return 1;
}

void JS_ArrayGetOwnProperty(ZBObjectBase* object, RValue* out, const char* name)
{
    int32_t index = 0;
    ZBObjectBase* store = JS_ElementStoreOf(object);
    if (store == nullptr || !JS_IsIndexName(name, &index)) {
        JS_DefaultGetOwnProperty(object, out, name);
        return;
    }
    // Past the length an index reads as present and undefined; a hole reads as unset, so the look-up goes on.
    if (index >= 0 && static_cast<uint32_t>(index) < store->m_slotCount)
        *out = store->m_slots[index];
    else
        *out = RValue_MakeUndefined();
}

int JS_ArrayDefineOwnProperty(ZBObjectBase* object, const char* name, RValue* descriptor, bool throwFlag)
{
    int32_t index = 0;
    if (JS_ElementStoreOf(object) != nullptr && JS_IsIndexName(name, &index))
        return AoPutIndex(object, index, descriptor);
    return JS_DefaultDefineOwnProperty(object, name, descriptor, throwFlag);
}

int JS_ArrayPut(ZBObjectBase* object, RValue* descriptor, const char* name)
{
    int32_t index = 0;
    if (JS_ElementStoreOf(object) != nullptr && JS_IsIndexName(name, &index))
        return AoPutIndex(object, index, descriptor);
    return JS_DefineOwnProperty(object, name, descriptor, false);
}

void JS_ArgumentsGetOwnProperty(ZBObjectBase* object, RValue* out, const char* name)
{
    int32_t index = 0;
    ZBObjectBase* store = JS_ElementStoreOf(object);
    if (store != nullptr && JS_IsIndexName(name, &index) && index >= 0 &&
        static_cast<uint32_t>(index) < store->m_slotCount) {
        *out = store->m_slots[index];
        return;
    }
    JS_DefaultGetOwnProperty(object, out, name);
}

int JS_ArgumentsPut(ZBObjectBase* object, RValue* descriptor, const char* name)
{
    int32_t index = 0;
    ZBObjectBase* store = JS_ElementStoreOf(object);
    if (store != nullptr && JS_IsIndexName(name, &index) && index >= 0 &&
        static_cast<uint32_t>(index) < store->m_slotCount) {
        GCOwnerScope owner(store);
        RValue* cell = &store->m_slots[index];
        RValue copy = *descriptor;
        RValue_Copy(cell, &copy);
        return 1;
    }
    JS_DefineOwnProperty(object, name, descriptor, false);
    return 1;
}

void JS_InitArrayObjects(ZBObjectBase* globalObject)
{
    ZBObjectBase* prototype = JS_NewStandardPrototype("[[Array]]");
    g_JSArrayPrototype = prototype;
    JS_ForgetArrayLengthAccessor(); // made again on the game's heap with the first array
    JS_InitArrayPrototypeMembers(prototype);
    CScriptRef* ctor = JS_NewConstructor(AoConstruct, AoConstruct, 0, prototype, 0);
    JS_AddMethod(ctor, "isArray", AoIsArray, 0, 0);
    prototype->AddObject("constructor", ctor, 0);
    if (globalObject != nullptr) globalObject->AddObject("Array", ctor, 0);
    JS_SetElementPutRoutines(JS_ArrayPut, JS_ArgumentsPut);
    ZBObjectBase_SetWholeRecycling(AoWholeListOf);
}
