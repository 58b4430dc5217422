// The members of Array.prototype. The generic members (join, toLocaleString, pop, push of several values,
// shift, reverse, slice, splice) go through the property operations by decimal name and so work on
// array-like objects too; the others walk the element store directly. Members that read the store of a
// self without one (not an Array) see an empty array.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/GCHeap.h"
#include "core/HeldValues.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "core/ValueText.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/Comparison.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/ObjectReflection.h"
#include "objectmodel/Properties.h"
#include "objectmodel/PropertyIterator.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardObjects.h"
#include "objectmodel/StandardSupport.h"
#include "objectmodel/TypeConversion.h"

void JS_InitArrayPrototypeMembers(ZBObjectBase* prototype);

namespace {

// The decimal name of an element. The generic members count past 2^32 - 1 on an array-like object whose
// length is near it (push, splice): such a position keeps its own name instead of wrapping to a low one.
struct ApName
{
    char text[24];
    explicit ApName(uint64_t k)
    {
        // The usual index goes through the quick index text; only the positions past 2^32 - 1 need the formatter.
        if (k <= UINT32_MAX)
            JS_IndexText(static_cast<uint32_t>(k), text);
        else
            std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(k));
    }
};

uint32_t ApLength(ZBObjectBase* s)
{
    HeldValue v;
    JS_GetOwned(s, &v.v, "length");
    if (RValue_Kind(&v.v) == KIND_UNSET) v.v = RValue_MakeUndefined();
    return Arg_GetUInt32(&v.v, 0);
}

// Get(self, k): through the hooks and the chain, getters called; an owned copy.
void ApGet(ZBObjectBase* s, uint64_t k, HeldValue* out)
{
    RValue_Free(&out->v);
    out->v = RValue_MakeOfKind(KIND_UNSET);
    JS_GetOwned(s, &out->v, ApName(k).text);
}

bool ApExists(ZBObjectBase* s, uint64_t k)
{
    ApName name(k);
    RValue v = RValue_MakeOfKind(KIND_UNSET);
    JS_GetOwnProperty(s, &v, name.text);
    if (RValue_Kind(&v) == KIND_UNSET && s->m_prototype != nullptr) JS_GetProperty(s->m_prototype, &v, name.text);
    return RValue_Kind(&v) != KIND_UNSET;
}

void ApPut(ZBObjectBase* s, uint64_t k, const RValue* v)
{
    JS_Put(s, ApName(k).text, v, false);
}

void ApDelete(ZBObjectBase* s, uint64_t k)
{
    RValue out = RValue_MakeUndefined();
    JS_DefaultDeleteProperty(s, &out, ApName(k).text, true);
}

void ApPutLength(ZBObjectBase* s, double n)
{
    RValue v = RValue_MakeReal(n);
    JS_Put(s, "length", &v, false);
}

// Element `from` moves to `to`; a missing one deletes `to`.
void ApMove(ZBObjectBase* s, uint64_t from, uint64_t to)
{
    if (ApExists(s, from)) {
        HeldValue v;
        ApGet(s, from, &v);
        ApPut(s, to, &v.v);
    } else {
        ApDelete(s, to);
    }
}

// The store of self, or null when self has none.
ZBObjectBase* ApStore(CInstance* self)
{
    return JS_ElementStoreOf(AsObjectArg(self));
}

uint32_t ApCount(ZBObjectBase* store)
{
    return store != nullptr ? store->m_slotCount : 0;
}

bool ApIsHole(const RValue* cell)
{
    return RValue_Kind(cell) == KIND_UNSET;
}

// The member routines.

void ApToString(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    if (s == nullptr) return;
    HeldValue join;
    JS_GetOwned(s, &join.v, "join");
    const RValue& f = join.v;
    if (RValue_Kind(&f) == KIND_OBJECT && JS_IsFunctionObject(f.obj)) {
        JS_CallFunctionObject(s, s, &result, f.obj, 0, nullptr);
        return;
    }
    if (RValue_Kind(&f) != KIND_UNSET) JS_IsCallable(&f);
    JS_ObjectProtoToString(result, self, other, 0, nullptr);
}

// The objects whose join or toLocaleString is under way, innermost last (main thread only).
std::vector<ZBObjectBase*> g_apJoining;

struct ApJoiningScope
{
    explicit ApJoiningScope(ZBObjectBase* s) { g_apJoining.push_back(s); }
    ~ApJoiningScope() { g_apJoining.pop_back(); }
    ApJoiningScope(const ApJoiningScope&) = delete;
    ApJoiningScope& operator=(const ApJoiningScope&) = delete;
};

// join's walk; sep null for toLocaleString's rules. False when an error was raised. An array that holds itself,
// directly or through other arrays, gives the empty text where it meets itself again: it joined itself without
// end until the stack ran out.
bool ApJoin(ZBObjectBase* s, const char* sep, bool locale, GrowableText* text)
{
    if (std::find(g_apJoining.begin(), g_apJoining.end(), s) != g_apJoining.end()) return true;
    ApJoiningScope joining(s);
    uint32_t n = ApLength(s);
    bool previousMissing = false;
    for (uint32_t k = 0; k < n; ++k) {
        if (k > 0 && !previousMissing) text->Append(sep);
        HeldValue element;
        ApGet(s, k, &element);
        const RValue& e = element.v;
        uint32_t kind = RValue_Kind(&e);
        previousMissing = kind == KIND_UNSET;
        if (kind == KIND_UNSET || kind == KIND_UNDEFINED || kind == KIND_NULL) continue;
        if (!locale) {
            RValue t = RValue_MakeOfKind(KIND_UNSET);
            if (F_JS_ToString(&t, &e) != JS_STATUS_OK) {
                RValue_Free(&t);
                JS_ThrowTypeError("Array.join : toString on element caused exception");
                return false;
            }
            if (t.str != nullptr && t.str->m_text != nullptr) text->Append(t.str->m_text, t.str->m_length);
            RValue_Free(&t);
            continue;
        }
        RValue o = RValue_MakeOfKind(KIND_UNSET);
        if (F_JS_ToObject(&o, &e) != JS_STATUS_OK) {
            RValue_Free(&o);
            JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
            return false;
        }
        HeldValue localeMember;
        JS_GetOwned(o.obj, &localeMember.v, "toLocaleString");
        const RValue& t = localeMember.v;
        if (RValue_Kind(&t) == KIND_OBJECT && JS_IsFunctionObject(t.obj)) {
            RValue r = RValue_MakeUndefined();
            int status = JS_CallFunctionObject(o.obj, o.obj, &r, t.obj, 0, nullptr);
            if (status == 2) {
                RValue_Free(&r);
                return false;
            }
            text->Append(Arg_GetString(&r, 0));
            RValue_Free(&r);
        } else if (RValue_Kind(&t) != KIND_UNSET) {
            JS_IsCallable(&t);
        }
    }
    return true;
}

void ApJoinMember(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    if (s == nullptr) return;
    // Held: an element whose conversion raises an error ends the walk past this routine.
    HeldValue heldSeparator;
    RValue& sepText = heldSeparator.v;
    const char* sep = ",";
    if (argc > 0) {
        if (F_JS_ToString(&sepText, &args[0]) != JS_STATUS_OK) {
            RValue_Free(&sepText);
            JS_ThrowTypeError("Array.join : toString on seperator caused exception");
            return;
        }
        sep = sepText.str != nullptr && sepText.str->m_text != nullptr ? sepText.str->m_text : "";
    }
    GrowableText text;
    text.Init(64);
    bool done = ApJoin(s, sep, false, &text);
    if (done) JS_ResultString(result, text.Text());
}

void ApToLocaleString(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    if (s == nullptr) return;
    GrowableText text;
    text.Init(64);
    if (ApJoin(s, ",", true, &text)) JS_ResultString(result, text.Text());
}

void ApConcat(BUILTIN_ARGS)
{
    JS_NewArray(&result, 0);
    ZBObjectBase* r = JS_ElementStoreOf(result.obj);
    uint32_t i = 0;
    for (int32_t a = -1; a < argc; ++a) {
        RValue item = a < 0 ? (self != nullptr ? JS_ObjectValue(AsObjectArg(self)) : RValue_MakeUndefined()) : args[a];
        ZBObjectBase* o = JS_ObjectOf(&item);
        if (JS_HasClass(o, "Array")) {
            ZBObjectBase* store = JS_ElementStoreOf(o);
            for (uint32_t k = 0; k < ApCount(store); ++k)
                if (!ApIsHole(&store->m_slots[k])) JS_ArraySetElement(r, i++, &store->m_slots[k]);
            continue;
        }
        RValue t = RValue_MakeOfKind(KIND_UNSET);
        if (F_JS_ToString(&t, &item) != JS_STATUS_OK) {
            RValue_Free(&t);
            JS_ThrowTypeError("Array.concat : toString on element caused exception");
            return;
        }
        JS_ArraySetElement(r, i++, &t);
        RValue_Free(&t);
    }
}

void ApPush(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    if (s == nullptr) return;
    ZBObjectBase* store = JS_HasClass(s, "Array") ? JS_ElementStoreOf(s) : nullptr;
    if (store != nullptr && argc == 1) {
        JS_ArraySetElement(store, store->m_slotCount, &args[0]);
        JS_ResultReal(result, store->m_slotCount);
        return;
    }
    uint64_t n = ApLength(s);
    for (int32_t j = 0; j < argc; ++j)
        ApPut(s, n++, &args[j]);
    JS_ResultReal(result, static_cast<double>(n));
    ApPutLength(s, static_cast<double>(n));
}

void ApPop(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    if (s == nullptr) return;
    uint32_t n = ApLength(s);
    if (n == 0) {
        JS_ResultUndefined(result);
        return;
    }
    HeldValue last;
    ApGet(s, n - 1, &last);
    JS_ResultCopy(result, &last.v);
    ApDelete(s, n - 1);
    ApPutLength(s, n - 1);
}

void ApShift(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    if (s == nullptr) return;
    uint32_t n = ApLength(s);
    if (n == 0) {
        JS_ResultUndefined(result);
        ApPutLength(s, 0);
        return;
    }
    HeldValue first;
    ApGet(s, 0, &first);
    JS_ResultCopy(result, &first.v);
    for (uint32_t k = 1; k < n; ++k)
        ApMove(s, k, k - 1);
    ApDelete(s, n - 1);
    ApPutLength(s, n - 1);
}

void ApReverse(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    if (s == nullptr) return;
    uint32_t n = ApLength(s);
    for (uint32_t lower = 0; lower < n / 2; ++lower) {
        uint32_t upper = n - lower - 1;
        bool lowerExists = ApExists(s, lower), upperExists = ApExists(s, upper);
        HeldValue lv, uv;
        ApGet(s, lower, &lv);
        ApGet(s, upper, &uv);
        if (lowerExists && upperExists) {
            ApPut(s, lower, &uv.v);
            ApPut(s, upper, &lv.v);
        } else if (lowerExists) {
            ApPut(s, upper, &lv.v);
            ApDelete(s, lower);
        } else if (upperExists) {
            ApPut(s, lower, &uv.v);
            ApDelete(s, upper);
        }
    }
    JS_ResultObject(result, s);
}

void ApUnshift(BUILTIN_ARGS)
{
    ZBObjectBase* store = ApStore(self);
    uint32_t length = ApCount(store);
    JS_ResultReal(result, static_cast<double>(length) + (argc > 0 ? argc : 0));
    if (store == nullptr || argc < 1) return;
    uint32_t total = length + static_cast<uint32_t>(argc);
    if (store->m_slotCapacity < total || store->m_slots == nullptr) {
        store->m_slots = static_cast<RValue*>(MM_REALLOC(store->m_slots, sizeof(RValue) * total));
        store->m_slotCapacity = total;
    }
    std::memmove(store->m_slots + argc, store->m_slots, sizeof(RValue) * length);
    store->m_slotCount = total;
    GCOwnerScope owner(store);
    for (int32_t j = 0; j < argc; ++j) {
        store->m_slots[j] = RValue_MakeOfKind(KIND_UNSET);
        RValue copy = args[j];
        RValue_Copy(&store->m_slots[j], &copy);
        // Flags 6 like every other element write: an argument's own flags word (0 for most values) would make
        // the element read-only to later assignments.
        store->m_slots[j].flags = 6;
    }
}

// Index arguments of slice and splice: negative counts from the end.
uint32_t ApRelative(int32_t v, uint32_t n)
{
    if (v < 0) return static_cast<uint32_t>(std::max<int64_t>(static_cast<int64_t>(n) + v, 0));
    return std::min(static_cast<uint32_t>(v), n);
}

void ApDefineOn(ZBObjectBase* r, uint64_t j, const RValue* v)
{
    RValue d = *v;
    d.flags = PROPERTY_ALL;
    JS_ArrayDefineOwnProperty(r, ApName(j).text, &d, false);
}

void ApSlice(BUILTIN_ARGS)
{
    JS_NewArray(&result, 0);
    ZBObjectBase* r = result.obj;
    ZBObjectBase* s = AsObjectArg(self);
    if (s == nullptr) return;
    uint32_t n = ApLength(s);
    uint32_t start = argc > 0 ? ApRelative(Arg_GetInt32(args, 0), n) : 0;
    uint32_t end = argc > 1 ? ApRelative(Arg_GetInt32(args, 1), n) : n;
    for (uint32_t j = 0; start + j < end; ++j) {
        if (!ApExists(s, start + j)) continue;
        HeldValue v;
        ApGet(s, start + j, &v);
        ApDefineOn(r, j, &v.v);
    }
}

void ApSplice(BUILTIN_ARGS)
{
    JS_NewArray(&result, 0);
    ZBObjectBase* r = result.obj;
    ZBObjectBase* s = AsObjectArg(self);
    if (s == nullptr) return;
    // Positions in 64 bits: with items inserted near a length of 2^32 - 1 they pass it.
    const uint64_t n = ApLength(s);
    const uint64_t start = argc > 0 ? ApRelative(Arg_GetInt32(args, 0), static_cast<uint32_t>(n)) : 0;
    int64_t dcWanted = argc > 1 ? Arg_GetInt32(args, 1) : 0;
    const auto dc = static_cast<uint64_t>(std::min<int64_t>(std::max<int64_t>(dcWanted, 0), static_cast<int64_t>(n - start)));
    const uint64_t m = argc > 2 ? static_cast<uint64_t>(argc - 2) : 0;
    for (uint64_t j = 0; j < dc; ++j) {
        if (!ApExists(s, start + j)) continue;
        HeldValue v;
        ApGet(s, start + j, &v);
        ApDefineOn(r, j, &v.v);
    }
    if (m < dc) {
        for (uint64_t j = start; j < n - dc; ++j)
            ApMove(s, j + dc, j + m);
        for (uint64_t j = n; j > n - dc + m; --j)
            ApDelete(s, j - 1);
    } else if (m > dc) {
        for (uint64_t j = n - dc; j > start; --j)
            ApMove(s, j + dc - 1, j + m - 1);
    }
    for (uint64_t j = 0; j < m; ++j)
        ApPut(s, start + j, &args[2 + j]);
    ApPutLength(s, static_cast<double>(n) - dc + m);
}

void ApIndexOf(BUILTIN_ARGS)
{
    JS_ResultReal(result, -1);
    ZBObjectBase* store = ApStore(self);
    uint32_t n = ApCount(store);
    if (n == 0) return;
    const RValue* search = JS_Arg(argc, args, 0);
    auto i = static_cast<uint32_t>(argc > 1 ? Arg_GetInt32(args, 1) : 0);
    for (; i < n; ++i)
        if (JS_StrictEquals(search, &store->m_slots[i])) {
            JS_ResultReal(result, i);
            return;
        }
}

void ApLastIndexOf(BUILTIN_ARGS)
{
    JS_ResultReal(result, -1);
    ZBObjectBase* store = ApStore(self);
    uint32_t n = ApCount(store);
    if (n == 0) return;
    const RValue* search = JS_Arg(argc, args, 0);
    int64_t i = argc > 1 ? std::min<int64_t>(Arg_GetInt32(args, 1), static_cast<int64_t>(n) - 1) : n - 1;
    for (; i >= 0; --i)
        if (JS_StrictEquals(search, &store->m_slots[i])) {
            JS_ResultReal(result, static_cast<double>(i));
            return;
        }
}

enum ApWalk
{
    AP_EVERY,
    AP_SOME,
    AP_FOREACH,
    AP_MAP,
    AP_FILTER,
};

const char* const kApWalkNames[] = {"every", "some", "forEach", "map", "filter"};

void ApRaiseWalk(const char* prefix, const char* member)
{
    char message[128];
    std::snprintf(message, sizeof message, "%s%s", prefix, member);
    JS_ThrowTypeError(message);
}

// every, some, forEach, map and filter.
void ApWalkMember(ApWalk walk, RValue& result, CInstance* self, int32_t argc, RValue* args)
{
    const char* member = kApWalkNames[walk];
    if (walk == AP_EVERY) JS_ResultBool(result, false);
    if (walk == AP_SOME) JS_ResultBool(result, true);
    if (walk == AP_FOREACH) JS_ResultUndefined(result);
    ZBObjectBase* store = ApStore(self);
    uint32_t n = ApCount(store);
    if (argc < 1 || !JS_IsCallable(&args[0])) {
        ApRaiseWalk("Could not call comparison function from Array.prototype.", member);
        return;
    }
    ZBObjectBase* thisArg = argc > 1 ? JS_ObjectOf(&args[1]) : nullptr;
    ZBObjectBase* r = nullptr;
    if (walk == AP_MAP || walk == AP_FILTER) {
        JS_NewArray(&result, 0);
        r = result.obj;
    }
    for (uint32_t i = 0; i < n; ++i) {
        // The callback may shrink the array: each cell is read afresh from the store.
        store = ApStore(self);
        if (store == nullptr || i >= store->m_slotCount) break;
        if (ApIsHole(&store->m_slots[i])) {
            if (walk == AP_MAP) {
                RValue hole = store->m_slots[i];
                JS_ArrayPut(r, &hole, ApName(i).text);
            }
            continue;
        }
        if (RValue_Kind(&args[0]) != KIND_OBJECT || !JS_IsFunctionObject(args[0].obj)) {
            ApRaiseWalk("Type error occurred in function called by Array.prototype.", member);
            return;
        }
        HeldValue element(&store->m_slots[i]);
        RValue argv[3] = {element.v, RValue_MakeReal(i), JS_ObjectValue(AsObjectArg(self))};
        RValue out = RValue_MakeUndefined();
        int status = JS_CallFunctionObject(thisArg, thisArg, &out, args[0].obj, 3, argv);
        if (status == 2) {
            RValue_Free(&out);
            return;
        }
        if (walk == AP_MAP) {
            JS_ArrayPut(r, &out, ApName(i).text);
        } else if (walk == AP_EVERY || walk == AP_SOME || walk == AP_FILTER) {
            bool truth = JS_ToBoolean(&out);
            if (walk == AP_EVERY && !truth) {
                RValue_Free(&out);
                return;
            }
            if (walk == AP_SOME && truth) {
                RValue_Free(&out);
                return;
            }
            if (walk == AP_FILTER && truth) {
                store = ApStore(self);
                if (store != nullptr && i < store->m_slotCount) {
                    ZBObjectBase* rs = JS_ElementStoreOf(r);
                    JS_ArraySetElement(rs, rs->m_slotCount, &store->m_slots[i]);
                }
            }
        }
        RValue_Free(&out);
    }
    if (walk == AP_EVERY) JS_ResultBool(result, true);
    if (walk == AP_SOME) JS_ResultBool(result, false);
}

void ApEvery(BUILTIN_ARGS)
{
    ApWalkMember(AP_EVERY, result, self, argc, args);
}
void ApSome(BUILTIN_ARGS)
{
    ApWalkMember(AP_SOME, result, self, argc, args);
}
void ApForEach(BUILTIN_ARGS)
{
    ApWalkMember(AP_FOREACH, result, self, argc, args);
}
void ApMap(BUILTIN_ARGS)
{
    ApWalkMember(AP_MAP, result, self, argc, args);
}
void ApFilter(BUILTIN_ARGS)
{
    ApWalkMember(AP_FILTER, result, self, argc, args);
}

// reduce and reduceRight. An empty array without an initial value gives unset without reading any cell.
void ApReduce(bool right, RValue& result, CInstance* self, int32_t argc, RValue* args)
{
    const char* member = right ? "reduceRight" : "reduce";
    ZBObjectBase* store = ApStore(self);
    uint32_t n = ApCount(store);
    if (argc < 1 || !JS_IsCallable(&args[0])) {
        ApRaiseWalk("Could not call comparison function from Array.prototype.", member);
        return;
    }
    HeldValue acc;
    int64_t i;
    if (argc > 1) {
        acc.Set(&args[1]);
        i = right ? static_cast<int64_t>(n) - 1 : 0;
    } else {
        if (n == 0) {
            RValue_Free(&result);
            result = RValue_MakeOfKind(KIND_UNSET);
            return;
        }
        acc.Set(&store->m_slots[right ? n - 1 : 0]);
        i = right ? static_cast<int64_t>(n) - 2 : 1;
    }
    for (; right ? i >= 0 : i < static_cast<int64_t>(n); i += right ? -1 : 1) {
        store = ApStore(self);
        if (store == nullptr || static_cast<uint64_t>(i) >= store->m_slotCount) {
            if (right) continue;
            break;
        }
        if (ApIsHole(&store->m_slots[i])) continue;
        if (RValue_Kind(&args[0]) != KIND_OBJECT || !JS_IsFunctionObject(args[0].obj)) {
            ApRaiseWalk("Type error occurred in function called by Array.prototype.", member);
            return;
        }
        HeldValue element(&store->m_slots[i]);
        RValue argv[4] = {acc.v, element.v, RValue_MakeReal(static_cast<double>(i)),
                          JS_ObjectValue(AsObjectArg(self))};
        RValue out = RValue_MakeUndefined();
        int status = JS_CallFunctionObject(nullptr, nullptr, &out, args[0].obj, 4, argv);
        if (status == 2) {
            RValue_Free(&out);
            return;
        }
        acc.Set(&out);
        RValue_Free(&out);
    }
    JS_ResultCopy(result, &acc.v);
}

void ApReduceLeft(BUILTIN_ARGS)
{
    ApReduce(false, result, self, argc, args);
}
void ApReduceRight(BUILTIN_ARGS)
{
    ApReduce(true, result, self, argc, args);
}

// ---------------------------------------------------------------- sort

// Elements with precomputed text keys (default comparator over values whose text needs no script code). The
// first eight bytes of the key, big-endian and zero-padded, decide most comparisons without reading the text.
struct ApKeyed
{
    uint64_t prefix;
    const char* key; // null: undefined (sorts last)
    int32_t length;
    uint32_t index; // the element's place before the sort
};

uint64_t ApPrefix(const char* key, int32_t length)
{
    uint64_t p = 0;
    for (int32_t i = 0; i < 8; ++i)
        p = (p << 8) | (i < length ? static_cast<unsigned char>(key[i]) : 0u);
    return p;
}

int ApCompareKeys(const ApKeyed& x, const ApKeyed& y)
{
    if (x.key == nullptr) return 1;
    if (y.key == nullptr) return -1;
    if (x.prefix != y.prefix) return x.prefix < y.prefix ? -1 : 1;
    int c = std::memcmp(x.key, y.key, static_cast<size_t>(std::min(x.length, y.length)));
    if (c == 0) c = x.length - y.length;
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The default comparator over any values: texts compared byte by byte, undefined last.
int ApDefaultCompare(const RValue* x, const RValue* y)
{
    if (RValue_Kind(x) == KIND_UNDEFINED) return 1;
    if (RValue_Kind(y) == KIND_UNDEFINED) return -1;
    // Held: the second conversion may raise an error past this routine, and the first text is let go of then.
    HeldValue heldX, heldY;
    RValue& tx = heldX.v;
    RValue& ty = heldY.v;
    int status = F_JS_ToString(&tx, x);
    if (status == JS_STATUS_OK) status = F_JS_ToString(&ty, y);
    int r = 0;
    if (status == JS_STATUS_CANNOT_CONVERT) {
        r = JS_SORT_CANNOT_COMPARE;
    } else if (status != JS_STATUS_OK) {
        r = JS_SORT_EXCEPTION;
    } else {
        const char* ka = tx.str != nullptr && tx.str->m_text != nullptr ? tx.str->m_text : "";
        const char* kb = ty.str != nullptr && ty.str->m_text != nullptr ? ty.str->m_text : "";
        int32_t la = tx.str != nullptr && tx.str->m_text != nullptr ? tx.str->m_length : 0;
        int32_t lb = ty.str != nullptr && ty.str->m_text != nullptr ? ty.str->m_length : 0;
        r = ApCompareKeys(ApKeyed{ApPrefix(ka, la), ka, la, 0}, ApKeyed{ApPrefix(kb, lb), kb, lb, 0});
    }
    return r;
}

int ApUserCompare(const RValue* f, const RValue* x, const RValue* y)
{
    if (RValue_Kind(f) != KIND_OBJECT || !JS_IsFunctionObject(f->obj)) return JS_SORT_CANNOT_COMPARE;
    RValue argv[2] = {*x, *y};
    RValue out = RValue_MakeUndefined();
    int status = JS_CallFunctionObject(nullptr, nullptr, &out, f->obj, 2, argv);
    if (status == 2) {
        RValue_Free(&out);
        return JS_SORT_EXCEPTION;
    }
    double d = 0;
    switch (RValue_Kind(&out)) {
    case KIND_REAL:
    case KIND_BOOL:
        d = out.real;
        break;
    case KIND_INT32:
        d = out.v32;
        break;
    case KIND_INT64:
        d = static_cast<double>(out.v64);
        break;
    default:
        break; // a result that is no number counts as equal
    }
    RValue_Free(&out);
    d = std::trunc(d);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// Quicksort with the middle element as pivot, not stable. Elements equal to the pivot are gathered around it,
// so an array of many equal values sorts in n log n time, and the smaller side is sorted first by recursion
// while the larger one continues in the loop, so the depth stays logarithmic.
template <typename T, typename Compare> int ApQuickSort(T* cells, int64_t lo, int64_t hi, Compare& compare)
{
    while (lo < hi) {
        std::swap(cells[lo], cells[(lo + hi) / 2]);
        T pivot = cells[lo];
        int64_t lt = lo, i = lo + 1, gt = hi;
        while (i <= gt) {
            int r = compare(cells[i], pivot);
            if (r == JS_SORT_EXCEPTION || r == JS_SORT_CANNOT_COMPARE) return r;
            if (r < 0) {
                std::swap(cells[lt++], cells[i++]);
            } else if (r > 0) {
                std::swap(cells[i], cells[gt--]);
            } else {
                ++i;
            }
        }
        if (lt - lo < hi - gt) {
            int s = ApQuickSort(cells, lo, lt - 1, compare);
            if (s != 0) return s;
            lo = gt + 1;
        } else {
            int s = ApQuickSort(cells, gt + 1, hi, compare);
            if (s != 0) return s;
            hi = lt - 1;
        }
    }
    return 0;
}

// Whether the text of every value is known without running script code.
bool ApAllPlain(const RValue* cells, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        uint32_t k = RValue_Kind(&cells[i]);
        if (k == KIND_OBJECT || k == KIND_ARRAY) return false;
    }
    return true;
}

int ApSortPlain(RValue* cells, int32_t lo, int32_t hi)
{
    int32_t n = hi - lo + 1;
    // The work areas are kept from sort to sort: a large sort does not fault in fresh pages each time.
    static thread_local std::vector<ApKeyed> keyed;
    static thread_local std::vector<char> numbers;
    keyed.resize(static_cast<size_t>(n));
    int32_t numberCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t k = RValue_Kind(&cells[lo + i]);
        if (k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64) ++numberCount;
    }
    numbers.resize(static_cast<size_t>(numberCount) * 32 + 1);
    char* w = numbers.data();
    for (int32_t i = 0; i < n; ++i) {
        RValue* c = &cells[lo + i];
        ApKeyed& e = keyed[static_cast<size_t>(i)];
        e.index = static_cast<uint32_t>(i);
        switch (RValue_Kind(c)) {
        case KIND_UNDEFINED:
            e.key = nullptr;
            e.length = 0;
            break;
        case KIND_STRING:
            e.key = c->str != nullptr && c->str->m_text != nullptr ? c->str->m_text : "";
            e.length = c->str != nullptr && c->str->m_text != nullptr ? c->str->m_length : 0;
            break;
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64: {
            double d = RValue_Kind(c) == KIND_REAL    ? c->real
                       : RValue_Kind(c) == KIND_INT32 ? c->v32
                                                      : static_cast<double>(c->v64);
            e.length = JS_NumberToText(d, w, 32);
            e.key = w;
            w += 32;
            break;
        }
        case KIND_NULL:
            e.key = "null";
            e.length = 4;
            break;
        case KIND_BOOL:
            e.key = c->real != 0.0 ? "true" : "false";
            e.length = c->real != 0.0 ? 4 : 5;
            break;
        default: // a hole and the other kinds convert as F_JS_ToString gives them
            e.key = "[[unknown]]";
            e.length = 11;
            break;
        }
        if (e.key != nullptr) e.prefix = ApPrefix(e.key, e.length);
    }
    // No script code runs and the keys order totally: the order of equal keys is the only freedom an unstable
    // sort has, so any sort gives the quicksort's result. Undefined values go last; the others are sorted as
    // 16-byte (prefix, index) pairs, the texts read only when two prefixes are equal.
    struct Slot
    {
        uint64_t prefix;
        uint32_t index;
    };
    static thread_local std::vector<Slot> slots;
    static thread_local std::vector<uint32_t> undefinedAt;
    slots.clear();
    undefinedAt.clear();
    for (const ApKeyed& e : keyed) {
        if (e.key == nullptr)
            undefinedAt.push_back(e.index);
        else
            slots.push_back({e.prefix, e.index});
    }
    const ApKeyed* table = keyed.data();
    std::sort(slots.begin(), slots.end(), [table](const Slot& x, const Slot& y) {
        if (x.prefix != y.prefix) return x.prefix < y.prefix;
        return ApCompareKeys(table[x.index], table[y.index]) < 0;
    });
    size_t at = 0;
    for (const Slot& slot : slots)
        keyed[at++].length = static_cast<int32_t>(slot.index); // reused as the order: keyed is not read again
    for (uint32_t u : undefinedAt)
        keyed[at++].length = static_cast<int32_t>(u);
    for (ApKeyed& e : keyed)
        e.index = static_cast<uint32_t>(e.length);
    static thread_local std::vector<RValue> before;
    before.assign(cells + lo, cells + lo + n);
    for (int32_t i = 0; i < n; ++i)
        cells[lo + i] = before[keyed[static_cast<size_t>(i)].index];
    // Areas beyond a quarter million elements are not kept for the next sort.
    if (keyed.capacity() > (1u << 18)) {
        std::vector<ApKeyed>().swap(keyed);
        std::vector<char>().swap(numbers);
        std::vector<Slot>().swap(slots);
        std::vector<RValue>().swap(before);
    }
    return 0;
}

} // namespace

int JS_ArraySortCells(RValue* cells, int32_t lo, int32_t hi, const RValue* comparator)
{
    if (lo >= hi) return 0;
    if (comparator == nullptr) {
        if (ApAllPlain(cells + lo, hi - lo + 1)) return ApSortPlain(cells, lo, hi);
        auto compare = [](const RValue& x, const RValue& y) { return ApDefaultCompare(&x, &y); };
        return ApQuickSort(cells, lo, hi, compare);
    }
    auto compare = [comparator](const RValue& x, const RValue& y) { return ApUserCompare(comparator, &x, &y); };
    return ApQuickSort(cells, lo, hi, compare);
}

namespace {

void ApSort(BUILTIN_ARGS)
{
    const RValue* comparator = nullptr;
    if (argc > 0) {
        if (!JS_IsCallable(&args[0])) {
            JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
            return;
        }
        comparator = &args[0];
    }
    ZBObjectBase* store = ApStore(self);
    uint32_t n = ApCount(store);
    int status = 0;
    if (n > 1 && comparator == nullptr && ApAllPlain(store->m_slots, static_cast<int32_t>(n))) {
        // No script code runs: the cells are sorted where they are.
        status = JS_ArraySortCells(store->m_slots, 0, static_cast<int32_t>(n) - 1, nullptr);
    } else if (n > 1) {
        // Script code runs during the sort and may change the array: the sort works on copies holding their own
        // references, which replace the cells afterwards as far as the array still reaches. The copies are held:
        // an error raised by the comparator or a conversion past this routine lets go of them.
        HeldValues held(n);
        std::vector<RValue>& work = held.values;
        {
            GCOwnerScope local(nullptr);
            for (uint32_t i = 0; i < n; ++i) {
                work[i] = RValue_MakeOfKind(KIND_UNSET);
                RValue copy = store->m_slots[i];
                RValue_Copy(&work[i], &copy);
            }
        }
        status = JS_ArraySortCells(work.data(), 0, static_cast<int32_t>(n) - 1, comparator);
        store = ApStore(self);
        uint32_t reach = status == 0 ? std::min(n, ApCount(store)) : 0;
        {
            GCOwnerScope owner(store);
            for (uint32_t i = 0; i < reach; ++i) {
                uint32_t flags = store->m_slots[i].flags;
                RValue_Free(&store->m_slots[i]);
                store->m_slots[i] = work[i]; // takes over the copy's reference
                store->m_slots[i].flags = flags;
                work[i] = RValue_MakeUndefined();
            }
        }
    }
    if (status == JS_SORT_EXCEPTION) return;
    if (status == JS_SORT_CANNOT_COMPARE) {
        JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
        return;
    }
    if (self != nullptr) JS_ResultObject(result, AsObjectArg(self));
}

} // namespace

void JS_InitArrayPrototypeMembers(ZBObjectBase* p)
{
    const JSMethodRow members[] = {
        {"toString", ApToString, 0},    {"toLocaleString", ApToLocaleString, 0},
        {"concat", ApConcat, 1},        {"join", ApJoinMember, 0},
        {"pop", ApPop, 0},              {"push", ApPush, 1},
        {"reverse", ApReverse, 0},      {"shift", ApShift, 0},
        {"slice", ApSlice, 2},          {"sort", ApSort, 1},
        {"splice", ApSplice, 2},        {"unshift", ApUnshift, 1},
        {"indexOf", ApIndexOf, 1},      {"lastIndexOf", ApLastIndexOf, 1},
        {"every", ApEvery, 1},          {"some", ApSome, 1},
        {"forEach", ApForEach, 1},      {"map", ApMap, 1},
        {"filter", ApFilter, 1},        {"reduce", ApReduceLeft, 1},
        {"reduceRight", ApReduceRight, 1},
    };
    JS_AddMethods(p, members, 6);
}
