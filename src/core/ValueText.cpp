/*
 * Turns script values into text, names their kinds, hashes and compares them, and holds the two
 * growable text builders. RValue_AppendText picks a form by kind and appends to a GrowableText;
 * arrays call it again for each element, and objects run their toString method, which may convert
 * further values. RValue_StructToString writes a struct's members through the same path, and
 * TextBuffer::AppendValue uses it with a scratch text. File-level state shared by the nested calls
 * (nesting depth, container depth, the containers on the path) ends cycles with a warning text and
 * decides whether strings are quoted. Comparison and hashing do not use that state.
 */
#include "core/ValueText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/CScriptRef.h"
#include "core/Console.h"
#include "core/Crc32.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RoutineTypes.h"
#include "core/RunTimeError.h"
#include "core/StringConversion.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"

double g_MathEpsilon = 0.00001;

// ---- GrowableText ----

namespace {

// A text's length is a 32-bit count: room for n more bytes and the terminator past that is refused with a
// run-time error before any size is computed in 32 bits (a sum that wrapped would size the block too small and
// the copy would run past it). Both text builders free their block when the error unwinds through them.
void TextRequireRoom(int64_t used, int64_t n)
{
    // The sum is made in 64 bits and the 1 is the terminator, so the longest text is INT32_MAX - 1
    // bytes. With 2147483640 bytes used, 6 more pass and 7 are refused.
    if (used + n + 1 > INT32_MAX)
        VM_ThrowError("text too large: %lld bytes", static_cast<long long>(used + n));
}

} // namespace


// Overwrites start without freeing it, so a text that already owns a block needs Free first. A
// capacity below 1 becomes 1, which leaves room for the terminator.
void GrowableText::Init(int32_t initialCapacity)
{
    if (initialCapacity < 1) initialCapacity = 1;
    start = static_cast<char*>(MM_ALLOC(static_cast<size_t>(initialCapacity), true));
    cursor = start;
    capacity = initialCapacity;
}

// Grows to double the capacity, or to exactly what is needed when that is more: at capacity 256
// with 250 bytes used, 10 more give 512, while 400 more give 651. The bytes passed in must not lie
// inside this text's own block, because growing can move the block before the copy.
void GrowableText::Append(const char* text, int32_t n)
{
    if (n <= 0) return;
    int32_t used = Length();
    TextRequireRoom(used, n);
    int32_t needed = used + n + 1;
    if (start == nullptr || needed > capacity) {
        int64_t grown = std::min<int64_t>(static_cast<int64_t>(capacity) * 2, INT32_MAX);
        int32_t newCapacity = grown > needed ? static_cast<int32_t>(grown) : needed;
        start = static_cast<char*>(MM_REALLOC(start, static_cast<size_t>(newCapacity)));
        capacity = newCapacity;
        // The block may have moved, so the cursor is rebuilt from the length taken before the
        // reallocation.
        cursor = start + used;
    }
    memcpy(cursor, text, static_cast<size_t>(n));
    cursor += n;
    *cursor = '\0';
}

void GrowableText::Append(const char* text)
{
    if (text != nullptr) Append(text, static_cast<int32_t>(strlen(text)));
}

// Formats into a small stack buffer first and takes a heap block only when the result does not
// fit. A formatting error (negative count) appends nothing.
void GrowableText::AppendFormat(const char* format, ...)
{
    char small[128];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    // The count leaves out the terminator, so 127 characters is the longest result that fits in
    // the 128 bytes.
    if (n < static_cast<int>(sizeof small)) {
        Append(small, n);
        return;
    }
    char* big = static_cast<char*>(MM_ALLOC(static_cast<size_t>(n) + 1, false));
    // The first pass used up the argument list, so it has to be started again for the second one.
    va_start(args, format);
    vsnprintf(big, static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    Append(big, n);
    MM_FREE(big);
}

// Leaves the null, zero-capacity state, from which Append takes a new block through its null
// check.
void GrowableText::Free()
{
    MM_FREE(start);
    start = cursor = nullptr;
    capacity = 0;
}

// ---- TextBuffer ----

void TextBuffer::Append(const char* text, int32_t n)
{
    if (n <= 0) return;
    TextRequireRoom(length, n);
    if (length + n + 1 > capacity) {
        // Tries one and a half times the capacity (or n for the first block), then one and a half
        // times the new length, then the exact need. An empty buffer given 10 bytes gets 15; 20
        // more need 31, the first try gives 22, so the second gives 45. For a single first byte
        // both tries give 1, and the last step makes it 2.
        int64_t grown = static_cast<int64_t>(capacity != 0 ? capacity : n) * 3 / 2;
        if (grown < length + n + 1) grown = static_cast<int64_t>(length + n) * 3 / 2;
        if (grown < length + n + 1) grown = length + n + 1;
        grown = std::min<int64_t>(grown, INT32_MAX);
        char* fresh = static_cast<char*>(MM_ALLOC(static_cast<size_t>(grown), false));
        if (length > 0) memcpy(fresh, data, static_cast<size_t>(length));
        // The old block goes before the new bytes are copied in below, so the appended text must
        // not point into this buffer.
        MM_FREE(data);
        data = fresh;
        capacity = static_cast<int32_t>(grown);
    }
    memcpy(data + length, text, static_cast<size_t>(n));
    length += n;
    data[length] = '\0';
}

void TextBuffer::Append(const char* text)
{
    if (text != nullptr) Append(text, static_cast<int32_t>(strlen(text)));
}

// Makes room for n more bytes without changing the length, by the same growth steps as Append. The
// new block is terminated at once, so it is a valid text even if nothing is written after; Grow(0)
// on an empty buffer gives a one-byte block holding the empty text.
void TextBuffer::Grow(int32_t n)
{
    TextRequireRoom(length, n);
    if (length + n + 1 <= capacity) return;
    int64_t grown = static_cast<int64_t>(capacity != 0 ? capacity : n) * 3 / 2;
    if (grown < length + n + 1) grown = static_cast<int64_t>(length + n) * 3 / 2;
    if (grown < length + n + 1) grown = length + n + 1;
    grown = std::min<int64_t>(grown, INT32_MAX);
    // One allocator for every block of the buffer: Append and Free release what Grow made.
    char* fresh = static_cast<char*>(MM_ALLOC(static_cast<size_t>(grown), false));
    if (length > 0) memcpy(fresh, data, static_cast<size_t>(length));
    fresh[length] = '\0';
    MM_FREE(data);
    data = fresh;
    capacity = static_cast<int32_t>(grown);
}

// Undefined is an error here, although RValue_AppendText writes it as "undefined". The value is
// converted into a scratch text first, so an error half way through leaves this buffer as it was.
void TextBuffer::AppendValue(const RValue* value)
{
    if (RValue_Kind(value) == KIND_UNDEFINED) {
        VM_ThrowError("unable to add undefined to a string");
        return;
    }
    GrowableText scratch;
    scratch.Init(256);
    RValue_AppendText(&scratch, value);
    Append(scratch.start, scratch.Length());
    scratch.Free();
}

void TextBuffer::Free()
{
    MM_FREE(data);
    data = nullptr;
    capacity = 0;
    length = 0;
}

// ---- value text ----

namespace {

// Conversion state: depth of nested calls, depth of containers on the current path and the containers on it.
int32_t g_textNesting = 0;
// Above zero while an array or object is being written; strings are then put in quotes.
int32_t g_inContainer = 0;
// Kept sorted by address so that VisitedFind can search by halves. The storage is not released
// between conversions: only the count goes back to zero.
const void** g_visited = nullptr;
int32_t g_visitedCount = 0;
int32_t g_visitedCapacity = 0;

// Returns the first index whose address is not below p, which is also where p has to be inserted
// to keep the order. For a list of 0x10 and 0x30, looking for 0x20 returns 1 with found false.
int32_t VisitedFind(const void* p, bool* found)
{
    int32_t lo = 0, hi = g_visitedCount;
    while (lo < hi) {
        int32_t mid = (lo + hi) / 2;
        if (g_visited[mid] < p) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    *found = lo < g_visitedCount && g_visited[lo] == p;
    return lo;
}

// The caller checks IsVisited first, since a second join would enter the address twice. The
// returned index is what VisitedLeave needs. Capacity grows 10, 15, 22, 33.
int32_t VisitedJoin(const void* p)
{
    bool found;
    int32_t at = VisitedFind(p, &found);
    if (g_visitedCount == g_visitedCapacity) {
        int32_t cap = g_visitedCapacity * 3 / 2;
        if (cap < 10) cap = 10;
        g_visited = static_cast<const void**>(MM_REALLOC(g_visited, static_cast<size_t>(cap) * sizeof(void*)));
        g_visitedCapacity = cap;
    }
    memmove(g_visited + at + 1, g_visited + at, static_cast<size_t>(g_visitedCount - at) * sizeof(void*));
    g_visited[at] = p;
    ++g_visitedCount;
    return at;
}

// Containers must leave in the reverse order of joining. An inner one with a lower address pushes
// the outer entry up by one, and its leaving moves that entry back, so the index the outer one got
// from VisitedJoin is right again. On a mismatch the list is left unchanged.
void VisitedLeave(const void* p, int32_t at)
{
    if (at < 0 || at >= g_visitedCount || g_visited[at] != p) {
        DiagnosticConsole.Output("This should not happen\n");
        return;
    }
    memmove(g_visited + at, g_visited + at + 1, static_cast<size_t>(g_visitedCount - at - 1) * sizeof(void*));
    --g_visitedCount;
}

bool IsVisited(const void* p)
{
    bool found;
    VisitedFind(p, &found);
    return found;
}

// The order of the tests matters: NaN and the infinities are taken out first, and the range test
// comes before the cast to long long, which is undefined outside that range. The upper bound is
// excluded because 2^63 does not fit. Whole numbers print without decimals, and negative zero
// prints as 0.
void AppendReal(GrowableText* text, double d)
{
    if (std::isnan(d)) {
        text->Append("NaN");
    } else if (std::isinf(d)) {
        text->Append(d < 0 ? "-inf" : "inf");
    } else if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
               d == static_cast<double>(static_cast<long long>(d))) {
        text->AppendFormat("%lld", static_cast<long long>(d));
    } else {
        // Two decimals of the exact value, halves rounded away from zero (0.125 gives 0.13). A real lies exactly
        // halfway between two hundredths only when eight times it is an odd integer (so below 2^50); every other
        // real is rounded correctly by the exact conversion.
        double m = std::fabs(d) * 8.0;
        // The largest double has 309 digits before the point; with a sign, the point and two
        // decimals that is 313 characters, so the fixed form fits.
        char digits[400];
        // For 2.375, m is 19, which is odd, and (19 * 25 + 1) / 2 = 238 gives 2.38. For 0.25, m is
        // 2, which is even, so it takes the branch below and gives 0.25.
        if (m < 9007199254740992.0 && m == std::floor(m) && std::fmod(m, 2.0) == 1.0) {
            // |d| = j / 8 with j odd: |d| * 100 = 25 j / 2, a half, rounded up to (25 j + 1) / 2 hundredths.
            uint64_t hundredths = (static_cast<uint64_t>(m) * 25u + 1u) / 2u;
            text->AppendFormat("%s%llu.%02u", d < 0 ? "-" : "", static_cast<unsigned long long>(hundredths / 100u),
                               static_cast<unsigned>(hundredths % 100u));
        } else {
            // to_chars writes no terminator, so one byte is held back for it.
            std::to_chars_result r = std::to_chars(digits, digits + sizeof digits - 1, d, std::chars_format::fixed, 2);
            *r.ptr = '\0';
            text->Append(digits);
        }
    }
}

// The member "toString" of an object or of its prototypes; null when there is none.
RValue* FindMember(ZBObjectBase* o, const char* name)
{
    int32_t id = Code_Variable_Find(nullptr, name);
    // A negative id means the name is not known as a variable, so there is nothing to look up.
    if (id < 0) return nullptr;
    // The limit of 256 steps ends the walk even if the prototype chain loops.
    for (int depth = 0; o != nullptr && depth < 256; o = o->m_prototype, ++depth) {
        RValue* v = o->FindVar(id);
        // An unset cell counts as missing, so the search goes on to the prototype.
        if (v != nullptr && RValue_Kind(v) != KIND_UNSET) return v;
    }
    return nullptr;
}

// An object's text is whatever its toString returns, added without quotes. With no callable
// toString, or with a result that is not a string, nothing is added. The object stays on the
// visited list during the call, so a toString that converts its own object gets the warning text
// instead of endless recursion.
void AppendObject(GrowableText* text, ZBObjectBase* o)
{
    ++g_inContainer;
    if (IsVisited(o)) {
        text->Append("\"Warning: recursive struct found\"");
    } else {
        int32_t at = VisitedJoin(o);
        RValue* member = FindMember(o, "toString");
        if (member != nullptr && JS_IsCallable(member)) {
            // The member pointer leads into the object's variables, which the called script may
            // change, so the call works on a copy of the function.
            RValue fn = RValue_MakeUndefined();
            RValue_Copy(&fn, member);
            RValue result = RValue_MakeUndefined();
            ScriptRef_Call(o, o, &result, fn, 0, nullptr);
            if (RValue_Kind(&result) == KIND_STRING && result.str != nullptr) text->Append(result.str->m_text);
            RValue_Free(&result);
            RValue_Free(&fn);
        }
        VisitedLeave(o, at);
    }
    --g_inContainer;
}

// Writes the elements between "[ " and " ]", separated by commas without spaces: [ 1,2 ]. Only an
// array on the current path counts as recursive; one that appears twice side by side is written
// twice, since it leaves the list after each time.
void AppendArray(GrowableText* text, RValue* value)
{
    ++g_inContainer;
    RefDynamicArrayOfRValue* a = value->arr;
    if (a == nullptr || IsVisited(a)) {
        text->Append("\"Warning: recursive array found\"");
    } else {
        int32_t at = VisitedJoin(a);
        text->Append("[ ");
        RValue element = RValue_MakeUndefined();
        // The length is read again on each round because an element's toString can run a script
        // that resizes the array.
        for (int32_t i = 0; i < a->m_length; ++i) {
            if (i > 0) text->Append(",");
            RValue_GetArrayElement(&element, value, nullptr, i, false, false);
            RValue_AppendText(text, &element);
        }
        RValue_Free(&element);
        text->Append(" ]");
        VisitedLeave(a, at);
    }
    --g_inContainer;
}

// Counts the nested conversions and resets the shared state at the outermost one. An error skips
// the VisitedLeave calls and the container decrements, but the destructor still runs: the
// container depth is cleared when the last level ends, and stale visited entries are dropped when
// the next outermost conversion starts.
struct NestingGuard
{
    NestingGuard()
    {
        if (g_textNesting == 0) g_visitedCount = 0;
        ++g_textNesting;
    }
    ~NestingGuard()
    {
        if (--g_textNesting == 0) g_inContainer = 0;
    }
};

} // namespace

// Converts one value and is entered again for array elements and from toString methods. Kinds
// without a case here, such as the vectors and iterators, add nothing.
void RValue_AppendText(GrowableText* text, const RValue* value)
{
    NestingGuard guard;
    switch (RValue_Kind(value)) {
    case KIND_REAL:
        AppendReal(text, value->real);
        break;
    case KIND_STRING:
        if (value->str != nullptr && value->str->m_text != nullptr) {
            // A string alone is written bare, but inside a container it is quoted: [ "a",1 ].
            // Quotes within the text are not escaped.
            if (g_inContainer > 0) text->Append("\"");
            text->Append(value->str->m_text, value->str->m_length);
            if (g_inContainer > 0) text->Append("\"");
        }
        break;
    case KIND_ARRAY:
        AppendArray(text, const_cast<RValue*>(value));
        break;
    case KIND_PTR:
        if (value->ptr == nullptr) {
            text->Append("null");
        } else {
            text->AppendFormat("%p", value->ptr);
        }
        break;
    case KIND_UNDEFINED:
        text->Append("undefined");
        break;
    case KIND_OBJECT:
        if (value->obj == nullptr) {
            text->Append("null");
        } else {
            AppendObject(text, value->obj);
        }
        break;
    case KIND_INT32:
        text->AppendFormat("%d", value->v32);
        break;
    case KIND_INT64:
        text->AppendFormat("%lld", static_cast<long long>(value->v64));
        break;
    case KIND_BOOL:
        // A bool keeps its value in the real field; anything other than zero counts as true.
        text->Append(value->real == 0.0 ? "0" : "1");
        break;
    case KIND_UNSET:
        VM_ThrowError("STRING argument is unset");
        break;
    default:
        break;
    }
}

// ---- kind names ----

const char* RValue_KindName(const RValue* value)
{
    switch (RValue_Kind(value)) {
    case KIND_REAL:
        return "number";
    case KIND_STRING:
        return "string";
    case KIND_ARRAY:
        return "array";
    case KIND_PTR:
        return "ptr";
    case KIND_VEC3:
        return "vec3";
    case KIND_UNDEFINED:
        return "undefined";
    case KIND_OBJECT:
        // A null object is named "struct" as well; "null" is given only for the null kind.
        return (value->obj != nullptr && JS_IsFunctionObject(value->obj)) ? "method" : "struct";
    case KIND_INT32:
        return "int32";
    case KIND_VEC4:
        return "vec4";
    case KIND_VEC44:
        return "vec44";
    case KIND_INT64:
        return "int64";
    case KIND_ACCESSOR:
        return "accessor";
    case KIND_NULL:
        return "null";
    case KIND_BOOL:
        return "bool";
    case KIND_ITERATOR:
        return "iterator";
    default:
        return "unknown";
    }
}

// ---- hash ----

uint32_t RValue_Hash(const RValue* value)
{
    // Unequal values may share a hash, so a match still needs a comparison: undefined and the
    // int64 value 1 both give 1. A null string gives 0.
    switch (RValue_Kind(value)) {
    case KIND_REAL:
        return static_cast<uint32_t>(Real_ToInt32(value->real));
    case KIND_STRING:
        return value->str != nullptr ? CRC32_String(value->str->m_text) : 0u;
    case KIND_ARRAY:
        // The array object itself, not its element storage: the storage moves when the array grows, and a hash
        // must not change while the array lives.
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value->arr));
    case KIND_UNDEFINED:
        return 1u;
    case KIND_UNSET:
        VM_ThrowError("HASH argument is unset");
        return 0u;
    default:
        return static_cast<uint32_t>(value->v64);
    }
}

// ---- comparison ----

namespace {

// NaN gives 0, since both tests fail; callers that must tell it from equality test for it first.
inline int32_t Sign(double d)
{
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}
// Compares instead of subtracting, so the extremes of int64 cannot overflow.
template <typename T> inline int32_t SignExact(T l, T r)
{
    return l < r ? -1 : (l > r ? 1 : 0);
}

// The kinds whose value is held in the real field, which lets RValue_Compare read that field for
// both.
inline bool IsRealish(uint32_t k)
{
    return k == KIND_REAL || k == KIND_BOOL;
}
inline bool IsInt(uint32_t k)
{
    return k == KIND_INT32 || k == KIND_INT64;
}
inline bool IsNumberish(uint32_t k)
{
    return k == KIND_REAL || k == KIND_BOOL || k == KIND_INT32 || k == KIND_INT64;
}

const char* TextOf(const RValue* v)
{
    return (v->str != nullptr) ? v->str->m_text : nullptr;
}

// Real against string, in the given order; a failed parse gives 1.
int32_t CompareRealString(double real, const RValue* str, bool realLeft, bool report)
{
    const char* t = TextOf(str);
    double parsed;
    if (t == nullptr || !VM_TryStringToReal(t, &parsed)) {
        // With report off, text that does not parse simply compares as 1, whichever side it is on.
        if (report) VM_ThrowError("unable to convert string \"%s\" to float", t != nullptr ? t : "");
        return 1;
    }
    double l = realLeft ? real : parsed;
    double r = realLeft ? parsed : real;
    // Equal infinities must be caught before the subtraction, which would turn them into NaN and
    // give 1.
    if (std::isinf(l) && std::isinf(r) && ((l < 0) == (r < 0))) return 0;
    double d = l - r;
    if (std::isnan(d)) return 1;
    // No epsilon applies against a string: 1.000001 against "1" gives 1.
    if (d == 0) return 0;
    return Sign(d);
}

// Works in 64-bit integers throughout, so large values lose no digits. intLeft restores the
// operand order: 5 against "7" gives -1, and "7" against 5 gives 1.
int32_t CompareIntString(int64_t n, const RValue* str, bool intLeft, bool report)
{
    const char* t = TextOf(str);
    int64_t parsed;
    if (t == nullptr || !VM_TryStringToInt64(t, &parsed)) {
        if (report) VM_ThrowError("unable to convert string \"%s\" to int64", t != nullptr ? t : "");
        return 1;
    }
    return intLeft ? SignExact(n, parsed) : SignExact(parsed, n);
}

int32_t CompareBoolString(double b, const RValue* str, bool boolLeft, bool report)
{
    const char* t = TextOf(str);
    bool parsed;
    if (t == nullptr || !VM_TryStringToBool(t, &parsed)) {
        if (report) VM_ThrowError("unable to convert string \"%s\" to bool", t != nullptr ? t : "");
        return 1;
    }
    int64_t bi = Real_ToInt64(b);
    int64_t si = parsed ? 1 : 0;
    return boolLeft ? SignExact(bi, si) : SignExact(si, bi);
}

// Only for the two integer kinds: whatever is not an int32 is read through the 64-bit field.
int64_t IntOf(const RValue* v)
{
    return RValue_Kind(v) == KIND_INT32 ? static_cast<int64_t>(v->v32) : v->v64;
}

} // namespace

// Returns 0 for equal, otherwise 1 or -1, and -2 for undefined against a number or object. Many
// unequal pairs give 1 from both sides, such as two different arrays, so the sign is a real order
// only for some kinds. The report flag covers failed string parsing and illegal array use; unset
// operands raise their error regardless.
int32_t RValue_Compare(const RValue* left, const RValue* right, double epsilon, bool report)
{
    uint32_t lk = RValue_Kind(left);
    uint32_t rk = RValue_Kind(right);

    if (IsRealish(lk) && IsRealish(rk)) {
        double d = left->real - right->real;
        if (std::isnan(d)) {
            // The difference of two equal infinities is NaN, yet they count as equal. With any
            // other NaN, twice a positive epsilon lands outside the tolerance and gives 1.
            if (std::isinf(left->real) && std::isinf(right->real)) return 0;
            d = 2 * epsilon;
        }
        return std::fabs(d) <= epsilon ? 0 : Sign(d);
    }
    if ((lk == KIND_REAL && rk == KIND_INT32) || (lk == KIND_INT32 && rk == KIND_REAL)) {
        // Both sides are narrowed to float, which has 24 bits of precision: the int32 16777217
        // equals the real 16777216 here.
        float l = lk == KIND_REAL ? static_cast<float>(left->real) : static_cast<float>(left->v32);
        float r = rk == KIND_REAL ? static_cast<float>(right->real) : static_cast<float>(right->v32);
        float d = l - r;
        return std::fabs(d) <= epsilon ? 0 : Sign(d);
    }
    if ((lk == KIND_REAL && rk == KIND_INT64) || (lk == KIND_INT64 && rk == KIND_REAL)) {
        // An int64 beyond 2^53 is rounded on its way to double, so neighbouring integers can
        // compare equal to the same real.
        double l = lk == KIND_REAL ? left->real : static_cast<double>(left->v64);
        double r = rk == KIND_REAL ? right->real : static_cast<double>(right->v64);
        double d = l - r;
        return std::fabs(d) <= epsilon ? 0 : Sign(d);
    }
    if (lk == KIND_BOOL && rk == KIND_INT32) return SignExact(Real_ToInt32(left->real), right->v32);
    if (lk == KIND_INT32 && rk == KIND_BOOL) return SignExact(left->v32, Real_ToInt32(right->real));
    if (lk == KIND_BOOL && rk == KIND_INT64) return SignExact(Real_ToInt64(left->real), right->v64);
    if (lk == KIND_INT64 && rk == KIND_BOOL) return SignExact(left->v64, Real_ToInt64(right->real));
    if (IsInt(lk) && IsInt(rk)) {
        if (lk == KIND_INT32 && rk == KIND_INT32) return SignExact(left->v32, right->v32);
        return SignExact(IntOf(left), IntOf(right));
    }
    if (lk == KIND_REAL && rk == KIND_STRING) return CompareRealString(left->real, right, true, report);
    if (lk == KIND_STRING && rk == KIND_REAL) return CompareRealString(right->real, left, false, report);
    if (IsInt(lk) && rk == KIND_STRING) return CompareIntString(IntOf(left), right, true, report);
    if (lk == KIND_STRING && IsInt(rk)) return CompareIntString(IntOf(right), left, false, report);
    if (lk == KIND_BOOL && rk == KIND_STRING) return CompareBoolString(left->real, right, true, report);
    if (lk == KIND_STRING && rk == KIND_BOOL) return CompareBoolString(right->real, left, false, report);
    if (lk == KIND_STRING && rk == KIND_STRING) {
        const char* l = TextOf(left);
        const char* r = TextOf(right);
        bool le = l == nullptr || *l == '\0';
        bool re = r == nullptr || *r == '\0';
        if (le && re) return 0;
        // One empty text against a non-empty one gives 1 from either side, not an order; a null
        // text counts as empty.
        if (le || re) return 1;
        int c = strcmp(l, r);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Arrays are equal only when they are the same object; contents are not looked at, and two
    // null arrays differ.
    if (lk == KIND_ARRAY && rk == KIND_ARRAY) return (left->arr != nullptr && left->arr == right->arr) ? 0 : 1;
    // Undefined equals an array value only when that value holds no array.
    if (lk == KIND_ARRAY && rk == KIND_UNDEFINED) return left->arr != nullptr ? 1 : 0;
    if (lk == KIND_UNDEFINED && rk == KIND_ARRAY) return right->arr != nullptr ? 1 : 0;
    if ((lk == KIND_ARRAY && (IsNumberish(rk) || rk == KIND_OBJECT)) ||
        (rk == KIND_ARRAY && (IsNumberish(lk) || lk == KIND_OBJECT))) {
        if (report) VM_ThrowError("Illegal array use");
        return 1;
    }
    if ((lk == KIND_PTR && rk == KIND_PTR) || (lk == KIND_OBJECT && rk == KIND_OBJECT)) {
        if (left->ptr == right->ptr) return 0;
        // The lower address orders as the greater one.
        return reinterpret_cast<uintptr_t>(left->ptr) < reinterpret_cast<uintptr_t>(right->ptr) ? 1 : -1;
    }
    if (lk == KIND_UNDEFINED && rk == KIND_UNDEFINED) return 0;
    if ((lk == KIND_UNDEFINED && (IsNumberish(rk) || rk == KIND_OBJECT)) ||
        (rk == KIND_UNDEFINED && (IsNumberish(lk) || lk == KIND_OBJECT))) {
        // A separate result, so that a caller can tell "not comparable" from an ordinary "less".
        return -2;
    }
    auto unsetPartner = [](uint32_t k) {
        return IsNumberish(k) || k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_UNSET;
    };
    if ((lk == KIND_UNSET && unsetPartner(rk)) || (rk == KIND_UNSET && unsetPartner(lk))) {
        VM_ThrowError("Cannot compare unset variables");
        return 0;
    }
    // Pairs not handled above, such as a string against undefined, are unequal: 1, or -1 when the
    // left side is a real.
    return lk != KIND_REAL ? 1 : -1;
}

// ---------------------------------------------------------------- struct text

void RValue_StructToString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    // Writes the members as { a : 1, b : 2 }, and an empty struct as "{  }". Strings are quoted
    // only when the call comes from within a container's conversion, because RValue_AppendText
    // decides that by the container depth. The result is set only after every member has been
    // written, so an error leaves it untouched.
    ZBObjectBase* object = AsObjectArg(self);
    GrowableText text;
    text.Init(128);
    text.Append("{ ");
    // Static because nested structs come back here through their own toString: the list then holds
    // the structs of all the calls still running. Each call remembers the size it found and cuts
    // the list back to it.
    static std::vector<const ZBObjectBase*> visiting;
    size_t mark = visiting.size();
    visiting.push_back(object);
    bool first = true;
    try {
        object->ForEachVariable([&](int32_t id, RValue* cell) {
            uint32_t k = RValue_Kind(cell);
            if (k == KIND_UNSET) return;
            if (!first) text.Append(", ");
            first = false;
            text.Append(Code_Variable_GetName(nullptr, -1, id));
            text.Append(" : ");
            if (k == KIND_UNDEFINED) {
                text.Append("undefined");
                return;
            }
            // A member that refers to a struct still being written, this one or an outer one, gets
            // the warning instead of another descent.
            if (k == KIND_OBJECT)
                for (const ZBObjectBase* seen : visiting)
                    if (seen == cell->obj) {
                        text.Append("\"Warning: recursive struct found\"");
                        return;
                    }
            // Writing the value can run a script that changes this struct's variables, so the
            // conversion works on a copy and not on the cell.
            RValue copy = RValue_MakeUndefined();
            {
                GCOwnerScope local(nullptr);
                RValue_Copy(&copy, cell);
            }
            RValue_AppendText(&text, &copy);
            RValue_Free(&copy);
        });
    } catch (...) {
        // The list outlives the call, so entries left behind by an error would make later
        // conversions report recursion that is not there.
        visiting.resize(mark);
        text.Free();
        throw;
    }
    visiting.resize(mark);
    text.Append(" }");
    RValue_SetString(&result, text.Text());
    text.Free();
}
