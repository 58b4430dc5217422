#include "objectmodel/RegExpObject.h"

#include <pcre.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/HeldValues.h"
#include "core/VariableMap.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/Properties.h"
#include "objectmodel/PropertyIterator.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardSupport.h"
#include "objectmodel/TypeConversion.h"
#include "platform/Threads.h"

ZBObjectBase* g_JSRegExpPrototype = nullptr;

namespace {

// PCRE's matcher recurses on the thread's stack, a frame for each point it may have to go back to: a repeated
// group over a long subject ((a|b)*c over 10,000 letters a) asks for more frames than any thread's stack holds.
// Every search is given a recursion limit that keeps the frames within half of the stack left below the caller
// (whatever thread it runs on, and however deep the script's calls are), and the library's own bound on the
// steps of one search against patterns that backtrack without end. A search that runs into either ends as no
// match, with the line of its error on the debug console.
constexpr unsigned long kReMatchLimit = 10000000;
// The stack taken to be left where the system does not tell a thread's bounds.
constexpr size_t kReStackWhenUnknown = size_t{1} << 20;

struct ReMatcherFrames
{
    // The stack one recursion is taken to use, with room to spare, as a power of two: 2^shift bytes.
    unsigned shift = 11;
    bool onStack = true; // false for a library built to keep its frames on the heap
};

const ReMatcherFrames& ReFrames()
{
    static const ReMatcherFrames frames = [] {
        ReMatcherFrames f;
        int onStack = 1;
        if (pcre_config(PCRE_CONFIG_STACKRECURSE, &onStack) == 0) f.onStack = onStack != 0;
        // Called this way the library answers the size of its matcher's frame, negated. Twice that is taken, for
        // the calls a frame makes below itself, rounded up to a power of two.
        const int rc = pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
        if (rc < -64 && rc > -65536) {
            f.shift = 0;
            while ((size_t{1} << f.shift) < 2 * static_cast<size_t>(-rc))
                ++f.shift;
        }
        return f;
    }();
    return frames;
}

// The lowest address of the calling thread's stack, asked for once per thread (1 when the system does not tell).
thread_local uintptr_t t_reStackLow = 0;

[[gnu::noinline]] uintptr_t ReStackLowOfThisThread()
{
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const size_t below = platform::StackBytesBelow(__builtin_frame_address(0));
    t_reStackLow = below != 0 ? here - below : 1;
    return t_reStackLow;
}

// The recursion limit of a search started here.
[[gnu::always_inline]] inline unsigned long ReRecursionLimit()
{
    const ReMatcherFrames& frames = ReFrames();
    if (!frames.onStack) [[unlikely]]
        return kReMatchLimit;
    uintptr_t low = t_reStackLow;
    if (low == 0) [[unlikely]]
        low = ReStackLowOfThisThread();
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const size_t below = low != 1 && here > low ? here - low : kReStackWhenUnknown;
    const size_t limit = (below / 2) >> frames.shift;
    return limit > 0 ? static_cast<unsigned long>(limit) : 1;
}

constexpr unsigned long kReLimitFlags = PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;

} // namespace

void* JS_RegExpNewExtra(void* study)
{
    // A pattern with nothing to study gets a block of its own, from the library's allocator as study data is (both
    // are given back with pcre_free).
    auto* extra = static_cast<pcre_extra*>(study);
    if (extra == nullptr) {
        extra = static_cast<pcre_extra*>(pcre_malloc(sizeof(pcre_extra)));
        if (extra == nullptr) return nullptr;
        std::memset(extra, 0, sizeof(pcre_extra));
    }
    extra->flags |= kReLimitFlags;
    extra->match_limit = kReMatchLimit;
    return extra;
}

namespace {

// pcre_exec with the limits (JS_RegExpPcreExec), inline in the searches of this file.
[[gnu::always_inline]] inline int RePcreExec(void* compiled, void* study, const char* text, int32_t length,
                                             int32_t start, int* vector, int32_t vectorSize)
{
    auto* own = static_cast<pcre_extra*>(study);
    if (own != nullptr && (own->flags & kReLimitFlags) == kReLimitFlags) [[likely]] {
        // A RegExp's own block (JS_RegExpNewExtra) takes this search's recursion limit.
        own->match_limit_recursion = ReRecursionLimit();
        return pcre_exec(static_cast<const pcre*>(compiled), own, text, length, start, 0, vector, vectorSize);
    }
    // Any other study data is copied with the limits of this search.
    pcre_extra extra{};
    if (own != nullptr) extra = *own;
    extra.flags |= kReLimitFlags;
    extra.match_limit = kReMatchLimit;
    extra.match_limit_recursion = ReRecursionLimit();
    return pcre_exec(static_cast<const pcre*>(compiled), &extra, text, length, start, 0, vector, vectorSize);
}

} // namespace

int JS_RegExpPcreExec(void* compiled, void* study, const char* text, int32_t length, int32_t start, int* vector,
                      int32_t vectorSize)
{
    return RePcreExec(compiled, study, text, length, start, vector, vectorSize);
}


namespace {

void ReFreePattern(void* block)
{
    // Compiled patterns and study data both come from PCRE's allocator.
    pcre_free(block);
}

struct ReFreeInstaller
{
    ReFreeInstaller() { ZBObjectBase_SetPatternFree(ReFreePattern); }
};
ReFreeInstaller g_reFreeInstaller;

bool ReTruth(ZBObjectBase* o, const char* name)
{
    HeldValue held; // let go of also when the conversion raises an error
    const RValue& v = held.v;
    JS_GetOwned(o, &held.v, name);
    return RValue_Kind(&v) != KIND_UNSET && RValue_Kind(&v) != KIND_UNDEFINED && RValue_Kind(&v) != KIND_NULL &&
           JS_ToBoolean(&v);
}

std::string ReText(const RValue* v)
{
    if (RValue_Kind(v) != KIND_STRING || v->str == nullptr || v->str->m_text == nullptr) return "";
    return v->str->m_text;
}

// The text of a value through ToString; status of the conversion.
int ReToString(const RValue* value, std::string* text)
{
    RValue t = RValue_MakeOfKind(KIND_UNSET);
    int status = F_JS_ToString(&t, value);
    if (status == JS_STATUS_OK) *text = ReText(&t);
    RValue_Free(&t);
    return status;
}

RValue* ReOwnDataCell(ZBObjectBase* r, VariableIdCache& nameId, const char* name);

// The ids of the RegExp's own members, looked up once per name-table version.
constinit VariableIdCache g_reGlobalId;
constinit VariableIdCache g_reLastIndexId;

// A lastIndex cell that takes a new number in place, its flags kept, as the Put would store it: writable and
// holding a number.
bool ReTakesLastIndexInPlace(const RValue* cell)
{
    return cell != nullptr && (cell->flags & PROPERTY_WRITABLE) != 0 && RValue_Kind(cell) == KIND_REAL;
}

void RePutLastIndex(ZBObjectBase* r, double value, bool throwFlag)
{
    RValue* cell = ReOwnDataCell(r, g_reLastIndexId, "lastIndex");
    if (ReTakesLastIndexInPlace(cell)) {
        cell->real = value;
        return;
    }
    RValue v = RValue_MakeReal(value);
    JS_Put(r, "lastIndex", &v, throwFlag);
}


ZBObjectBase* ReSelf(CInstance* self)
{
    ZBObjectBase* r = AsObjectArg(self);
    if (!JS_HasClass(r, "RegExp")) {
        JS_ThrowTypeError("NoMessage");
        return nullptr;
    }
    return r;
}

// The subject of exec and test; false after an error.
bool ReSubject(const RValue* argument, std::string* text)
{
    int status = ReToString(argument, text);
    if (status == JS_STATUS_CANNOT_CONVERT)
        JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
    return status == JS_STATUS_OK;
}

// An own member of a RegExp holding a value (not an accessor), or null. "global" and "lastIndex" are made by the
// constructor as members that cannot be deleted nor turned into accessors, so for an object with a compiled
// pattern this cell is what a JS_Get reads and a JS_Put writes (while it stays writable).
RValue* ReOwnDataCell(ZBObjectBase* r, VariableIdCache& nameId, const char* name)
{
    if (r == nullptr || r->m_pattern == nullptr) return nullptr;
    const int32_t id = Code_Variable_FindCached(nameId, name);
    RValue* cell = id >= 0 ? r->FindVar(id) : nullptr;
    if (cell == nullptr || RValue_Kind(cell) == KIND_UNSET || JS_IsAccessorProperty(cell)) return nullptr;
    return cell;
}

// The usual start, read directly: a global flag and a whole lastIndex in range, which the conversions of
// ReStartOf give back unchanged; false for anything else.
[[gnu::always_inline]] inline bool ReDirectStart(const RValue& global, const RValue& last, int32_t* start)
{
    if (RValue_Kind(&global) == KIND_BOOL && RValue_Kind(&last) == KIND_REAL && last.real >= 0.0 &&
        last.real <= 2147483647.0 && last.real == static_cast<double>(static_cast<int32_t>(last.real))) {
        *start = global.real != 0.0 ? static_cast<int32_t>(last.real) : 0;
        return true;
    }
    return false;
}

// The start of a search from the RegExp's "global" and "lastIndex" values.
int32_t ReStartOf(const RValue& global, const RValue& last)
{
    int32_t start = 0;
    if (ReDirectStart(global, last, &start)) return start;
    // An object without "lastIndex" (RegExp.prototype) starts at 0.
    uint32_t kind = RValue_Kind(&last);
    int32_t lastIndex = kind == KIND_UNSET || kind == KIND_UNDEFINED ? 0 : Arg_GetInt32(&last, 0);
    RValue g = RValue_Kind(&global) == KIND_UNSET ? RValue_MakeBool(false) : global;
    return Arg_GetBool(&g, 0) ? lastIndex : 0;
}

int32_t ReStart(ZBObjectBase* r)
{
    const RValue* globalCell = ReOwnDataCell(r, g_reGlobalId, "global");
    const RValue* lastCell = ReOwnDataCell(r, g_reLastIndexId, "lastIndex");
    RValue last = RValue_MakeOfKind(KIND_UNSET);
    RValue global = RValue_MakeOfKind(KIND_UNSET);
    if (lastCell != nullptr && globalCell != nullptr) {
        last = *lastCell;
        global = *globalCell;
    } else {
        // Values of our own, let go of also when a conversion of ReStartOf raises an error.
        HeldValue ownLast, ownGlobal;
        JS_GetOwned(r, &ownLast.v, "lastIndex");
        JS_GetOwned(r, &ownGlobal.v, "global");
        return ReStartOf(ownGlobal.v, ownLast.v);
    }
    return ReStartOf(global, last);
}

// What exec reads and writes of a RegExp on every call, found once while the RegExp's member map keeps its
// stamp (no cell has left the map since, so the cells found are still its members): the cells of "global"
// and "lastIndex", and the pattern's group count. A scan stepping through a text calls exec on one RegExp
// again and again; each call then checks the cells' contents only.
struct ReExecCells
{
    const ZBObjectBase* object = nullptr;
    const CVariableMap* map = nullptr;
    uint64_t stamp = 0;
    const void* pattern = nullptr;
    RValue* global = nullptr;
    RValue* lastIndex = nullptr;
    int groups = 0;
};
thread_local ReExecCells t_reExecCells;

// ReExecCellsOf past a miss: the cells found and remembered.
[[gnu::noinline]] const ReExecCells* ReExecCellsFind(ZBObjectBase* r)
{
    ReExecCells& c = t_reExecCells;
    c = ReExecCells{};
    const int32_t globalId = Code_Variable_FindCached(g_reGlobalId, "global");
    const int32_t lastId = Code_Variable_FindCached(g_reLastIndexId, "lastIndex");
    RValue* global = globalId >= 0 ? r->FindVar(globalId) : nullptr;
    RValue* last = lastId >= 0 ? r->FindVar(lastId) : nullptr;
    // A member still missing is not remembered: adding it later keeps the stamp.
    if (global == nullptr || last == nullptr || r->m_variables == nullptr) return nullptr;
    int groups = 0;
    pcre_fullinfo(static_cast<pcre*>(r->m_pattern), static_cast<pcre_extra*>(r->m_patternStudy), PCRE_INFO_CAPTURECOUNT,
                  &groups);
    c.object = r;
    c.map = r->m_variables;
    c.stamp = r->m_variables->Stamp();
    c.pattern = r->m_pattern;
    c.global = global;
    c.lastIndex = last;
    c.groups = groups;
    return &c;
}

// The cells of a RegExp with a compiled pattern whose "global" and "lastIndex" are own members; null for
// any other object (exec then takes the general way).
[[gnu::always_inline]] inline const ReExecCells* ReExecCellsOf(ZBObjectBase* r)
{
    const ReExecCells& c = t_reExecCells;
    if (r == nullptr) return nullptr;
    // A remembered object has a map and a compiled pattern (c.map and c.pattern are not null).
    if (c.object == r && r->m_variables == c.map && c.map->Stamp() == c.stamp && c.pattern == r->m_pattern) [[likely]]
        return &c;
    if (r->m_pattern == nullptr) return nullptr;
    return ReExecCellsFind(r);
}

void ReConstructRoutine(BUILTIN_ARGS)
{
    JS_RegExpConstruct(&result, JS_Arg(argc, args, 0), JS_Arg(argc, args, 1));
}

void ReExecRoutine(BUILTIN_ARGS)
{
    ZBObjectBase* r = ReSelf(self);
    if (r == nullptr) return;
    JS_RegExpExec(result, r, JS_Arg(argc, args, 0));
}

void ReTestRoutine(BUILTIN_ARGS)
{
    ZBObjectBase* r = ReSelf(self);
    if (r == nullptr) return;
    std::string s;
    if (!ReSubject(JS_Arg(argc, args, 0), &s)) return;
    int vector[30];
    int n = JS_RegExpSearch(r, s.c_str(), static_cast<int32_t>(s.size()), ReStart(r), vector, 30);
    JS_ResultBool(result, n >= 0);
}

void ReToStringRoutine(BUILTIN_ARGS)
{
    ZBObjectBase* r = ReSelf(self);
    if (r == nullptr) return;
    RValue source = RValue_MakeOfKind(KIND_UNSET);
    JS_GetOwned(r, &source, "source");
    std::string text = "/";
    std::string sourceText;
    if (RValue_Kind(&source) != KIND_UNSET) ReToString(&source, &sourceText);
    RValue_Free(&source);
    text += sourceText + "/";
    if (ReTruth(r, "global")) text += "g";
    if (ReTruth(r, "ignoreCase")) text += "i";
    if (ReTruth(r, "multiline")) text += "m";
    JS_ResultString(result, text.c_str());
}

} // namespace

void JS_RegExpConstruct(RValue* result, const RValue* pattern, const RValue* flags)
{
    std::string patternText, flagsText;
    ZBObjectBase* p = JS_ObjectOf(pattern);
    if (JS_HasClass(p, "RegExp")) {
        if (RValue_Kind(flags) != KIND_UNDEFINED) {
            JS_ThrowTypeError("flags is not undefined at RegExp construction");
            return;
        }
        RValue source = RValue_MakeOfKind(KIND_UNSET);
        JS_GetOwned(p, &source, "source");
        if (RValue_Kind(&source) != KIND_UNSET) ReToString(&source, &patternText);
        RValue_Free(&source);
        if (ReTruth(p, "global")) flagsText += "g";
        if (ReTruth(p, "ignoreCase")) flagsText += "i";
        if (ReTruth(p, "multiline")) flagsText += "m";
    } else {
        if (RValue_Kind(pattern) != KIND_UNDEFINED) {
            int status = ReToString(pattern, &patternText);
            if (status == JS_STATUS_CANNOT_CONVERT)
                JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
            if (status != JS_STATUS_OK) return;
        }
        if (RValue_Kind(flags) != KIND_UNDEFINED) {
            int status = ReToString(flags, &flagsText);
            if (status == JS_STATUS_CANNOT_CONVERT)
                JS_ThrowTypeError("Could not convert flags argument to a string in new RegExp");
            if (status != JS_STATUS_OK) return;
        }
    }
    bool global = false, ignoreCase = false, multiline = false;
    for (char c : flagsText) {
        bool* flag = c == 'g' ? &global : c == 'i' ? &ignoreCase : c == 'm' ? &multiline : nullptr;
        if (flag == nullptr || *flag) {
            JS_ThrowSyntaxError("malformed flags in RegExp");
            return;
        }
        *flag = true;
    }
    int options = PCRE_JAVASCRIPT_COMPAT;
    if (ignoreCase) options |= PCRE_CASELESS;
    if (multiline) options |= PCRE_MULTILINE;
    const char* error = nullptr;
    int errorOffset = 0;
    pcre* compiled = pcre_compile(patternText.c_str(), options, &error, &errorOffset, nullptr);
    if (compiled == nullptr) {
        JS_ThrowSyntaxError(error != nullptr ? error : "NoMessage");
        return;
    }
    const char* studyError = nullptr;
    // The study data, or a block of its own when there is nothing to study, carries the matcher's limits.
    void* study = JS_RegExpNewExtra(pcre_study(compiled, 0, &studyError));
    ZBObjectBase* r = JS_NewPlainObject();
    r->m_prototype = g_JSRegExpPrototype;
    GC_WriteBarrier(r, g_JSRegExpPrototype);
    r->m_className = "RegExp";
    r->m_pattern = compiled;
    r->m_patternStudy = study;
    r->AddString("source", patternText.c_str(), 0);
    r->AddBool("global", global, 0);
    r->AddBool("ignoreCase", ignoreCase, 0);
    r->AddBool("multiline", multiline, 0);
    r->AddReal("lastIndex", 0, PROPERTY_WRITABLE);
    RValue_Free(result);
    *result = JS_ObjectValue(r);
}

void JS_RegExpReportError(int code, const char* unknownErrorText)
{
    switch (code) {
    case PCRE_ERROR_NULL:
        DebugConsole->Output("PCRE_ERROR_NULL error\n");
        break;
    case PCRE_ERROR_BADOPTION:
        DebugConsole->Output("PCRE_ERROR_BADOPTION error\n");
        break;
    case PCRE_ERROR_BADMAGIC:
        DebugConsole->Output("PCRE_ERROR_BADMAGIC error\n");
        break;
    case PCRE_ERROR_UNKNOWN_NODE:
        DebugConsole->Output("PCRE_ERROR_UNKNOWN_NODE error\n");
        break;
    case PCRE_ERROR_NOMEMORY:
        DebugConsole->Output("PCRE_ERROR_NOMEMORY error\n");
        break;
    default:
        DebugConsole->Output("%s", unknownErrorText);
        break;
    }
}

namespace {

// The search of JS_RegExpSearch on a compiled pattern.
[[gnu::always_inline]] inline int ReSearchCompiled(pcre* compiled, pcre_extra* study, const char* text, int32_t length,
                                                  int32_t start, int* vector, int32_t vectorSize,
                                                  const char* unknownErrorText)
{
    // pcre_exec already scans forward from the start: one call answers the whole search.
    if (start < 0 || start > length) return -1;
    int rc = RePcreExec(compiled, study, text, length, start, vector, vectorSize);
    // 0 is a match with more groups than the vector holds: its first third is filled, a pair for each of the
    // whole match and the first groups, and those are the entries there are.
    if (rc > 0) [[likely]]
        return rc;
    if (rc == 0) return vectorSize / 3;
    if (rc != PCRE_ERROR_NOMATCH) JS_RegExpReportError(rc, unknownErrorText);
    // A matcher error ends the search as no match: searching on would meet the same error again and again.
    return -1;
}

} // namespace

int JS_RegExpSearch(ZBObjectBase* regexp, const char* text, int32_t length, int32_t start, int* vector,
                    int32_t vectorSize, const char* unknownErrorText)
{
    auto* compiled = static_cast<pcre*>(regexp != nullptr ? regexp->m_pattern : nullptr);
    if (compiled == nullptr) return -1; // RegExp.prototype and other objects without a pattern match nothing
    return ReSearchCompiled(compiled, static_cast<pcre_extra*>(regexp->m_patternStudy), text, length, start, vector,
                            vectorSize, unknownErrorText);
}

int JS_RegExp_MatchFrom(ZBObjectBase* regexp, const char* text, int32_t length, int* vector, int32_t vectorSize,
                        int32_t* entries, int32_t start)
{
    int n = JS_RegExpSearch(regexp, text, length, start, vector, vectorSize);
    if (n < 0) {
        RePutLastIndex(regexp, 0, false);
        return -1;
    }
    *entries = n;
    RePutLastIndex(regexp, vector[1], true);
    return vector[1];
}

namespace {

// The ids of the match result's own members, looked up once per name-table version.
constinit VariableIdCache g_reIndexId;
constinit VariableIdCache g_reInputId;

// The match result of a search of s (the text of `text`, or the empty text when it has none) that found n
// entries of a pattern of `groups` groups: an Array of the whole match and each group's text (undefined past
// the entries) with "index" and "input" (sharing the subject's string). The new Array is made with "index" and
// "input" among its first members (one layout for every match), and its element store, made with room for every
// group, takes the texts without growing.
[[gnu::always_inline]] inline void ReMatchResult(RValue& result, RefString* text, const char* s, const int* vector,
                                                int n, int groups)
{
    RValue members[2] = {RValue_MakeReal(vector[0]), RValue_MakeOfKind(KIND_STRING)};
    members[1].str = text;
    if (text != nullptr) text->AddRef();
    members[0].flags = members[1].flags = PROPERTY_ALL;
    const uint32_t count = static_cast<uint32_t>(groups + 1);
    // The result takes the array at once: were it the subject's value, "input" holds the text from here on.
    constinit static JSArrayLayoutMemo layout;
    const int32_t ids[2] = {Code_Variable_GetIdCached(g_reIndexId, "index"),
                            Code_Variable_GetIdCached(g_reInputId, "input")};
    ZBObjectBase* store = JS_NewArrayWithMembers(&result, count, ids, members, 2, &layout);
    if (store->m_slots == nullptr || store->m_slotCapacity < count) [[unlikely]] {
        // A store without room (not expected of a new one) grows through the ordinary set.
        RValue undefined = RValue_MakeUndefined();
        JS_ArraySetElement(store, count - 1, &undefined);
    }
    // The cells of a new store hold nothing (unset, or undefined past a growth): they are written over.
    RValue* cells = store->m_slots;
    const int filled = n < groups + 1 ? n : groups + 1;
    int j = 0;
    for (; j < filled; ++j) {
        // A captured text as pcre_get_substring gives it: the bytes up to the end of the group or its first zero
        // byte; a group that took no part gives the empty text.
        const int from = vector[2 * j], to = vector[2 * j + 1];
        const bool took = from >= 0 && to > from;
        cells[j].str = RefString::CreateToFirstZero(took ? s + from : s, took ? to - from : 0);
        cells[j].flags = PROPERTY_ALL;
        cells[j].kind = KIND_STRING;
    }
    for (; j <= groups; ++j) {
        cells[j] = RValue_MakeUndefined();
        cells[j].flags = PROPERTY_ALL;
    }
    if (store->m_slotCount < count) store->m_slotCount = count;
    // "length" is the element count, groups + 1, already: its Put would store the same number.
}

// exec on any subject and any RegExp: a subject that is not a text is converted into a text of our own, let go
// however exec ends (a conversion may throw), and a start that cannot be read directly is read the general way.
[[gnu::noinline]] void ReExecGeneral(RValue& result, ZBObjectBase* r, const RValue* subject)
{
    HeldValue own; // a value exec holds while it runs
    RValue& converted = own.v;
    RefString* text = nullptr;
    if (RValue_Kind(subject) == KIND_STRING && subject->str != nullptr) {
        // ToString of a text is the text itself.
        text = subject->str;
    } else {
        const int status = F_JS_ToString(&converted, subject);
        if (status != JS_STATUS_OK) {
            if (status == JS_STATUS_CANNOT_CONVERT)
                JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
            return;
        }
        text = RValue_Kind(&converted) == KIND_STRING ? converted.str : nullptr;
    }
    const char* s = text != nullptr && text->m_text != nullptr ? text->m_text : "";
    const int32_t length = text != nullptr && text->m_text != nullptr ? text->m_length : 0;
    int vector[100];
    // While "global" and "lastIndex" are a flag and a whole number in their own cells, the start is read from the
    // cells and lastIndex written back into its cell as the Put would (nothing between runs script code, so the
    // cells stay).
    const ReExecCells* cells = ReExecCellsOf(r);
    RValue* lastCell = nullptr;
    int32_t start = 0;
    if (cells != nullptr && ReDirectStart(*cells->global, *cells->lastIndex, &start)) {
        lastCell = cells->lastIndex;
    } else {
        // Reading the start any other way may run script code (a getter, a conversion's valueOf). That code may
        // let go of the subject's last other holder (a bound function's arguments): the search then reads a text
        // of our own reference, let go at the end. It may also run exec on another RegExp, which takes the
        // remembered cells: the group count is then read from the pattern.
        if (RValue_Kind(&converted) == KIND_UNSET) RValue_Copy(&converted, subject);
        start = ReStart(r);
        cells = nullptr;
    }
    int n = JS_RegExpSearch(r, s, length, start, vector, 100);
    const bool inPlace = ReTakesLastIndexInPlace(lastCell);
    if (n < 0) {
        if (inPlace)
            lastCell->real = 0;
        else
            RePutLastIndex(r, 0, false);
        RValue_Free(&result);
        result = RValue_MakeOfKind(KIND_NULL);
        return;
    }
    int groups = 0;
    if (cells != nullptr)
        groups = cells->groups;
    else
        pcre_fullinfo(static_cast<pcre*>(r->m_pattern), static_cast<pcre_extra*>(r->m_patternStudy),
                      PCRE_INFO_CAPTURECOUNT, &groups);
    if (inPlace) {
        lastCell->real = vector[1];
    } else {
        // The Put's error, raised while the subject may be only borrowed: the text is held for the result.
        if (RValue_Kind(&converted) == KIND_UNSET) RValue_Copy(&converted, subject);
        RePutLastIndex(r, vector[1], true);
    }
    ReMatchResult(result, text, s, vector, n, groups);
}

} // namespace

void JS_RegExpExec(RValue& result, ZBObjectBase* r, const RValue* subject)
{
    // The usual call, a step of a scan through a text: a text subject, read in place ("input" shares its string, so
    // a search stepping through a large text copies nothing of it per match), and a RegExp whose "global" and
    // "lastIndex" are a flag and a whole number in their own cells, lastIndex writable. The start is read from the
    // cells and lastIndex written back into its cell as the Put would. No reference is taken for the search
    // itself: the caller holds the subject, and nothing up to the match runs script code or lets go of values
    // (so the cells stay); the match result's reference is taken as soon as there is a match, before anything
    // else runs. Everything else takes the general way.
    if (RValue_Kind(subject) == KIND_STRING && subject->str != nullptr) [[likely]] {
        const ReExecCells* cells = ReExecCellsOf(r);
        int32_t start = 0;
        if (cells != nullptr && ReDirectStart(*cells->global, *cells->lastIndex, &start) &&
            ReTakesLastIndexInPlace(cells->lastIndex)) [[likely]] {
            RefString* text = subject->str;
            const char* s = text->m_text != nullptr ? text->m_text : "";
            const int32_t length = text->m_text != nullptr ? text->m_length : 0;
            int vector[100];
            const int n = ReSearchCompiled(static_cast<pcre*>(r->m_pattern), static_cast<pcre_extra*>(r->m_patternStudy),
                                           s, length, start, vector, 100, "unkown error\n");
            if (n < 0) {
                cells->lastIndex->real = 0;
                RValue_Free(&result);
                result = RValue_MakeOfKind(KIND_NULL);
                return;
            }
            cells->lastIndex->real = vector[1];
            ReMatchResult(result, text, s, vector, n, cells->groups);
            return;
        }
    }
    ReExecGeneral(result, r, subject);
}

void JS_InitRegExpObjects(ZBObjectBase* globalObject)
{
    ZBObjectBase* prototype = JS_NewStandardPrototype("RegExp");
    g_JSRegExpPrototype = prototype;
    JS_AddMethod(prototype, "toString", ReToStringRoutine, 0, 6);
    JS_AddMethod(prototype, "exec", ReExecRoutine, 1, 6);
    JS_AddMethod(prototype, "test", ReTestRoutine, 1, 6);
    CScriptRef* ctor = JS_NewConstructor(ReConstructRoutine, ReConstructRoutine, 2, prototype, 6);
    prototype->AddObject("constructor", ctor, 0);
    if (globalObject != nullptr) globalObject->AddObject("RegExp", ctor, 0);
}
