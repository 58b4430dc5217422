/*
 * Implements script String objects: the wrapper, its indexed reads, the constructor and the
 * methods of the prototype. A wrapper keeps its text twice, as UTF-8 for whole-text reads and as a
 * native UTF-16 copy for indexed reads; JS_NewStringObject makes both. Methods that accept any
 * kind of this get its text through JS_StringThisText, and searching and slicing then count in
 * UTF-16 code units on a temporary C_UTF16String. When a conversion fails, the routine returns
 * with its result unwritten, after a TypeError if the value cannot be converted.
 * JS_InitStringObjects has to run before wrappers are made, because each takes g_JSStringPrototype
 * as its prototype.
 */
#include "objectmodel/StringObject.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/GCHeap.h"
#include "core/HeldValues.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/GlobalFunctions.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardSupport.h"
#include "objectmodel/TypeConversion.h"
#include "objectmodel/Utf16String.h"

// Set by JS_InitStringObjects and cleared by JS_ForgetStandardObjects; null outside that span.
ZBObjectBase* g_JSStringPrototype = nullptr;

namespace {

// Null when the object has no UTF-16 copy. The String prototype is such an object: it is given
// only the UTF-8 text.
const C_UTF16String* SoUnits(ZBObjectBase* wrapper)
{
    if (wrapper->m_variables == nullptr) return nullptr;
    bool found = false;
    RValue* cell = Object_FindMemberIfPresent(wrapper, "[[PrimitiveValue_UTF16]]", &found);
    if (!found || RValue_Kind(cell) != KIND_PTR) return nullptr;
    // The cell was filled with a CNativeObject pointer, so the cast goes back through that type;
    // going straight from void* to C_UTF16String would skip any base-class offset.
    return static_cast<const C_UTF16String*>(static_cast<CNativeObject*>(cell->ptr));
}

} // namespace

// A value that is not a string, or a string without text, makes a wrapper of the empty string. The
// caller converts beforehand if it wants something else.
ZBObjectBase* JS_NewStringObject(const RValue* text)
{
    ZBObjectBase* o = JS_NewPlainObject();
    o->m_prototype = g_JSStringPrototype;
    GC_WriteBarrier(o, g_JSStringPrototype);
    o->m_className = "String";
    // Needed for indexed reads: the index members made below hold only undefined, and this hook
    // supplies the characters.
    o->m_getOwnProperty = JS_StringGetOwnProperty;
    const char* t = RValue_Kind(text) == KIND_STRING && text->str != nullptr && text->str->m_text != nullptr
                        ? text->str->m_text
                        : "";
    o->AddString("[[PrimitiveValue]]", t, 0);
    auto* units = new C_UTF16String(t);
    RValue* cell = o->FindOrAllocVarByName("[[PrimitiveValue_UTF16]]");
    RValue_Free(cell);
    // Clears the whole 64-bit payload first, so no old bits remain beside a pointer that is
    // narrower than that.
    cell->v64 = 0;
    cell->ptr = static_cast<CNativeObject*>(units);
    cell->kind = KIND_PTR;
    // With this flag the cell owns units, which is why nothing here deletes it.
    cell->flags = RVALUE_FLAG_OWNS_NATIVE;
    // One placeholder for each code unit makes the indices exist as members: "ab" gets "0" and "1"
    // and length 2. A character beyond U+FFFF takes two units and so two members.
    for (int32_t i = 0; i < units->Count(); ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "%d", i);
        RValue placeholder = RValue_MakeUndefined();
        o->AddValue(name, &placeholder, PROPERTY_ALL);
    }
    o->AddReal("length", units->Count(), 0);
    return o;
}

// Answers in three ways: a value, KIND_UNDEFINED for an index past the end or a wrapper without
// units, and KIND_UNSET for a name that is not a canonical index.
void JS_StringGetOwnProperty(ZBObjectBase* object, RValue* out, const char* name)
{
    JS_DefaultGetOwnProperty(object, out, name);
    // A member with a real value wins. Undefined does not count as an answer, because the index
    // placeholders hold exactly that and must lead on to the units.
    if (RValue_Kind(out) != KIND_UNSET && RValue_Kind(out) != KIND_UNDEFINED) return;
    *out = RValue_MakeOfKind(KIND_UNSET);
    int32_t index = 0;
    if (!JS_IsIndexName(name, &index)) return;
    char canonical[12];
    std::snprintf(canonical, sizeof canonical, "%u", static_cast<uint32_t>(index));
    // Only the canonical spelling names a character: "07" parses to 7 but prints as "7", so it is
    // refused. Values from 2^31 on arrive negative and are refused as well.
    if (std::strcmp(canonical, name) != 0 || index < 0) return;
    const C_UTF16String* units = SoUnits(object);
    if (units == nullptr || index >= units->Count()) {
        *out = RValue_MakeUndefined();
        return;
    }
    // The answer is a new string: the hook hands out values it does not keep, so it lives in a cell of the
    // wrapper's own that is replaced by the next such read.
    RValue* scratch = object->FindOrAllocVarByName("[[IndexRead]]");
    // Because out shares this cell's string, a caller that wants to keep the value must take its
    // own copy before the next indexed read of the same wrapper. The first such read also adds the
    // cell to the wrapper's members.
    units->ToString(scratch, index, 1);
    // Set after ToString has filled the cell and before the cell is copied, so that out carries
    // the flag too.
    scratch->flags = PROPERTY_ENUMERABLE;
    *out = *scratch;
}

// ---------------------------------------------------------------- String.prototype

namespace {

// On failure text keeps its old content. statusOut lets the caller tell JS_STATUS_CANNOT_CONVERT,
// for which it raises a TypeError itself, from other failures, after which it just returns.
bool SoToText(const RValue* value, std::string* text, int* statusOut = nullptr)
{
    RValue t = RValue_MakeOfKind(KIND_UNSET);
    int status = F_JS_ToString(&t, value);
    if (statusOut != nullptr) *statusOut = status;
    if (status == JS_STATUS_OK) *text = t.str != nullptr && t.str->m_text != nullptr ? t.str->m_text : "";
    RValue_Free(&t);
    return status == JS_STATUS_OK;
}

// ToInteger as a 32-bit integer, beyond the range the nearest 32-bit value.
int32_t SoInteger(const RValue* v)
{
    // The limits are tested before the cast, because converting a double outside the range of
    // int32_t is undefined in C++. So 1e10 becomes 2147483647 and minus infinity becomes
    // INT32_MIN.
    double d = F_JS_ToInteger(v);
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

void SoUnitsResult(RValue& result, const C_UTF16String& units, int32_t first, int32_t count)
{
    units.ToString(&result, first, count);
}

// Code unit u as a one-unit string (fromCharCode of it).
void SoUnitString(RValue& result, uint32_t unit)
{
    // Room for the four bytes of the longest UTF-8 sequence and a terminator; the zero fill
    // supplies the terminator.
    char text[5] = {};
    UTF8_EncodeCodePoint(unit, text);
    JS_ResultString(result, text);
}

// Makes no bounds check: at + t.Count() must not exceed s.Count(). The search loops of SoIndexOf
// and SoLastIndexOf keep to that.
bool SoUnitsEqual(const C_UTF16String& s, int32_t at, const C_UTF16String& t)
{
    return std::memcmp(s.Units() + at, t.Units(), sizeof(uint16_t) * static_cast<size_t>(t.Count())) == 0;
}

// The text of this and of argument 0; false after an error.
bool SoThisAndArgument(CInstance* self, int32_t argc, RValue* args, std::string* s, std::string* t)
{
    // this is converted before the argument, so when both would fail the error comes from this.
    if (!JS_StringThisText(self, s)) return false;
    int status = 0;
    if (SoToText(JS_Arg(argc, args, 0), t, &status)) return true;
    if (status == JS_STATUS_CANNOT_CONVERT) JS_ThrowTypeError("NoMessage");
    return false;
}

void SoCall(BUILTIN_ARGS)
{
    // No argument, or an unset one, gives the empty string. An undefined argument is not caught
    // here and goes through the conversion like other values.
    if (argc < 1 || RValue_Kind(&args[0]) == KIND_UNSET) {
        JS_ResultString(result, "");
        return;
    }
    std::string text;
    int status = 0;
    if (SoToText(&args[0], &text, &status)) {
        // A call without new answers with a plain string; only SoConstruct makes a wrapper.
        JS_ResultString(result, text.c_str());
    } else if (status == JS_STATUS_CANNOT_CONVERT) {
        JS_ThrowTypeError("NoMessage");
    }
}

void SoConstruct(BUILTIN_ARGS)
{
    HeldValue text; // let go of also when the conversion raises an error
    // Starts as the empty string, so that new String() without arguments wraps "".
    RValue_SetString(&text.v, "");
    if (argc > 0) {
        int status = F_JS_ToString(&text.v, &args[0]);
        if (status == JS_STATUS_CANNOT_CONVERT) JS_ThrowTypeError("Could not convert argument to a string in new String");
        // Covers both kinds of failure: after the TypeError above, and after another failing
        // status, for which nothing is raised here. No wrapper is made in either case.
        if (status != JS_STATUS_OK) return;
    }
    JS_ResultObject(result, JS_NewStringObject(&text.v));
}

// Serves both toString and valueOf. Unlike charAt or concat it does not convert this: an object of
// another class raises a TypeError.
void SoToString(BUILTIN_ARGS)
{
    ZBObjectBase* s = AsObjectArg(self);
    if (!JS_HasClass(s, "String")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    bool found = false;
    RValue* cell = Object_FindMemberIfPresent(s, "[[PrimitiveValue]]", &found);
    JS_ResultString(result, found && RValue_Kind(cell) == KIND_STRING && cell->str != nullptr && cell->str->m_text != nullptr
                                ? cell->str->m_text
                                : "");
}

// The code unit of this's text at ToInteger(argument 0) (0 outside the text); false after an error.
bool SoUnitAt(CInstance* self, int32_t argc, RValue* args, uint16_t* unit)
{
    std::string s;
    if (!JS_StringThisText(self, &s)) return false;
    // The position first: its conversion may raise an error, and the text below is made only to be read.
    const int32_t position = SoInteger(JS_Arg(argc, args, 0));
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, s.c_str());
    *unit = UTF8_CodeUnitAt(&text, position);
    RValue_Free(&text);
    return true;
}

void SoCharAt(BUILTIN_ARGS)
{
    uint16_t unit = 0;
    // For a character beyond U+FFFF the unit is one surrogate half, so the result is not the whole
    // character.
    if (SoUnitAt(self, argc, args, &unit)) SoUnitString(result, unit);
}

void SoCharCodeAt(BUILTIN_ARGS)
{
    uint16_t unit = 0;
    if (SoUnitAt(self, argc, args, &unit)) JS_ResultReal(result, unit);
}

void SoConcat(BUILTIN_ARGS)
{
    std::string s;
    if (!JS_StringThisText(self, &s)) return;
    // Arguments are converted from left to right, and result is written only after the last one,
    // so a failure midway leaves no partial text.
    for (int32_t i = 0; i < argc; ++i) {
        std::string piece;
        int status = 0;
        if (!SoToText(&args[i], &piece, &status)) {
            if (status == JS_STATUS_CANNOT_CONVERT) JS_ThrowTypeError("NoMessage");
            return;
        }
        s += piece;
    }
    JS_ResultString(result, s.c_str());
}

void SoIndexOf(BUILTIN_ARGS)
{
    std::string s, t;
    if (!SoThisAndArgument(self, argc, args, &s, &t)) return;
    C_UTF16String su(s.c_str()), tu(t.c_str());
    int32_t n = su.Count(), m = tu.Count();
    int32_t start = argc > 1 ? SoInteger(&args[1]) : 0;
    // Brings the start into 0..n, so the loop below never begins outside the text.
    start = start < 0 ? 0 : (start > n ? n : start);
    // An empty search text matches at the start position itself: "abc".indexOf("", 9) gives 3, the
    // clamped start.
    if (m == 0) {
        JS_ResultReal(result, start);
        return;
    }
    // "banana".indexOf("an", 2) fails at 2 ("na") and answers 3. When the search text is longer
    // than the text, the loop does not run and the answer is -1.
    for (int32_t k = start; k + m <= n; ++k)
        if (SoUnitsEqual(su, k, tu)) {
            JS_ResultReal(result, k);
            return;
        }
    JS_ResultReal(result, -1);
}

void SoLastIndexOf(BUILTIN_ARGS)
{
    std::string s, t;
    if (!SoThisAndArgument(self, argc, args, &s, &t)) return;
    C_UTF16String su(s.c_str()), tu(t.c_str());
    int32_t n = su.Count(), m = tu.Count();
    int64_t start = argc > 1 ? SoInteger(&args[1]) : n;
    if (start < 0 || m > n) {
        JS_ResultReal(result, -1);
        return;
    }
    if (m == 0) {
        // The empty text is found at the start position, or at the end if that lies beyond it:
        // "abc".lastIndexOf("") gives 3.
        JS_ResultReal(result, static_cast<double>(std::min<int64_t>(start, n)));
        return;
    }
    // Starts no later than n - m, the last place where the whole search text fits. For "banana"
    // and "an" that is 6 - 2 = 4; 4 fails and 3 matches.
    for (int64_t k = std::min<int64_t>(start, n - m); k >= 0; --k)
        if (SoUnitsEqual(su, static_cast<int32_t>(k), tu)) {
            JS_ResultReal(result, static_cast<double>(k));
            return;
        }
    JS_ResultReal(result, -1);
}

void SoLocaleCompare(BUILTIN_ARGS)
{
    std::string s, t;
    if (!SoThisAndArgument(self, argc, args, &s, &t)) return;
    // Compares bytes, with no rules of a language: "a" (97) sorts after "B" (66), giving 1. strcmp
    // promises only a sign, so the answer is reduced to -1, 0 or 1.
    int c = std::strcmp(s.c_str(), t.c_str());
    JS_ResultReal(result, c < 0 ? -1 : (c > 0 ? 1 : 0));
}

// A position of slice: negative counts from the end.
int32_t SoFromEnd(int32_t v, int32_t n)
{
    // With n = 5, -2 gives 3, -9 gives 0 and 9 gives 5. n is not negative, so n + v cannot
    // overflow even for INT32_MIN.
    if (v < 0) return n + v < 0 ? 0 : n + v;
    return v > n ? n : v;
}

void SoSlice(BUILTIN_ARGS)
{
    std::string s;
    if (!JS_StringThisText(self, &s)) return;
    C_UTF16String units(s.c_str());
    int32_t n = units.Count();
    int32_t start = SoFromEnd(SoInteger(JS_Arg(argc, args, 0)), n);
    // A missing or undefined end means the end of the text; it must be caught before SoInteger,
    // which would turn it into a number.
    int32_t end = argc < 2 || RValue_Kind(&args[1]) == KIND_UNDEFINED ? n : SoFromEnd(SoInteger(&args[1]), n);
    // "hello".slice(1, -1) has start 1 and end 4, so 3 units: "ell". An end at or before the start
    // gives the empty string; the two are not swapped as in SoSubstring.
    SoUnitsResult(result, units, start, end > start ? end - start : 0);
}

void SoSubstring(BUILTIN_ARGS)
{
    std::string s;
    if (!JS_StringThisText(self, &s)) return;
    C_UTF16String units(s.c_str());
    int32_t n = units.Count();
    // Negative positions become 0 here, where SoSlice counts them from the end.
    auto clamp = [n](int32_t v) { return v < 0 ? 0 : (v > n ? n : v); };
    int32_t a = clamp(SoInteger(JS_Arg(argc, args, 0)));
    int32_t b = argc < 2 || RValue_Kind(&args[1]) == KIND_UNDEFINED ? n : clamp(SoInteger(&args[1]));
    // The smaller position is always the start: "hello".substring(4, 1) takes 3 units from 1,
    // "ell", just as substring(1, 4) does.
    SoUnitsResult(result, units, std::min(a, b), std::abs(b - a));
}

// Maps one code point to one code point, so a mapping that would need several characters is not
// made. Both directions share this loop.
void SoCase(bool upper, RValue& result, CInstance* self)
{
    std::string s;
    if (!JS_StringThisText(self, &s)) return;
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(s.c_str());
    for (;;) {
        uint32_t cp = 0;
        int n = UTF8_DecodeLenient(p, &cp);
        // The terminator decodes to 0 and ends the loop; p must not be moved past it.
        if (cp == 0) break;
        p += n;
        auto mapped = static_cast<uint32_t>(upper ? utf8proc_toupper(static_cast<utf8proc_int32_t>(cp))
                                                  : utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
        // U+00DF has no simple upper-case mapping in Unicode's tables (only the full one to "SS"); the library
        // answers U+1E9E, the capital that lower-cases to it.
        if (cp == 0xDF) mapped = cp;
        char bytes[5] = {};
        // Built as a new text because the mapped character may take another number of bytes:
        // U+0131 has two, its capital "I" one.
        out.append(bytes, static_cast<size_t>(UTF8_EncodeCodePoint(mapped, bytes)));
    }
    JS_ResultString(result, out.c_str());
}

void SoToLowerCase(BUILTIN_ARGS)
{
    SoCase(false, result, self);
}
void SoToUpperCase(BUILTIN_ARGS)
{
    SoCase(true, result, self);
}

// The list that trim alone uses; a change to JS_IsWhiteSpace does not reach it.
bool SoTrimmed(uint32_t cp)
{
    return cp == 9 || cp == 10 || cp == 12 || cp == 13 || cp == 32 || cp == 0xA0 || cp == 0x2028 || cp == 0x2029;
}

void SoTrim(BUILTIN_ARGS)
{
    std::string s;
    if (!JS_StringThisText(self, &s)) return;
    const auto* base = reinterpret_cast<const unsigned char*>(s.c_str());
    const unsigned char* p = base;
    // Byte offsets of the first kept character and of the end of the last one. s.size() stands for
    // "none yet", which no kept character can have as its offset. For " a b " they end as 1 and 4,
    // so three bytes, "a b", remain; for blanks alone they stay 5 and 0 in a text of five, giving
    // "".
    size_t firstKept = s.size(), endKept = 0;
    while (*p != 0) {
        uint32_t cp = 0;
        int n = UTF8_DecodeLenient(p, &cp);
        if (cp == 0) break;
        if (!SoTrimmed(cp)) {
            if (firstKept == s.size()) firstKept = static_cast<size_t>(p - base);
            // Moved on at every kept character, so white space between words is included once a
            // later character follows it.
            endKept = static_cast<size_t>(p - base) + static_cast<size_t>(n);
        }
        p += n;
    }
    JS_ResultString(result, firstKept < endKept ? s.substr(firstKept, endKept - firstKept).c_str() : "");
}

void SoFromCharCode(BUILTIN_ARGS)
{
    // All arguments are converted before any is encoded, because a surrogate pair is spread over
    // two of them.
    std::vector<uint32_t> units;
    for (int32_t i = 0; i < argc; ++i) {
        RValue n = RValue_MakeOfKind(KIND_UNSET);
        F_JS_ToNumber(&n, &args[i], false);
        // The conversion may answer with a 64-bit integer or a real, which lie in different
        // fields.
        double d = RValue_Kind(&n) == KIND_INT64 ? static_cast<double>(n.v64) : n.real;
        RValue_Free(&n);
        uint32_t u = 0;
        // NaN and the infinities keep the unit 0.
        if (std::isfinite(d) && d != 0) {
            double t = std::trunc(d);
            auto wide = (t > -9.2e18 && t < 9.2e18) ? static_cast<int64_t>(t) : 0;
            // Keeps the low 16 bits, so numbers wrap: 65601 gives 65 ("A") and -1 gives 65535.
            u = static_cast<uint32_t>(static_cast<uint64_t>(wide) & 0xFFFF);
        }
        units.push_back(u);
    }
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        // A zero unit ends the text, which is handed on as a zero-terminated string: units 65, 0,
        // 66 give "A".
        if (u == 0) break;
        uint32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
            uint32_t low = units[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) continue; // dropped
            // Joins the two halves: 0xD83D and 0xDE00 give 0x3D * 0x400 + 0x200 + 0x10000 =
            // 0x1F600. The low half is then skipped, or it would be encoded a second time.
            cp = (u - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
            ++i;
        }
        char bytes[5] = {};
        out.append(bytes, static_cast<size_t>(UTF8_EncodeCodePoint(cp, bytes)));
    }
    JS_ResultString(result, out.c_str());
}

} // namespace

// A null self is converted as undefined. On false, text is unchanged and the caller returns
// without writing its result.
bool JS_StringThisText(CInstance* self, std::string* text)
{
    RValue thisValue = self != nullptr ? JS_ObjectValue(AsObjectArg(self)) : RValue_MakeUndefined();
    int status = 0;
    if (SoToText(&thisValue, text, &status)) return true;
    if (status == JS_STATUS_CANNOT_CONVERT) JS_ThrowTypeError("NoMessage");
    return false;
}

bool JS_IsWhiteSpace(uint32_t cp)
{
    // Settled before the category lookup, which would also accept other control characters such as
    // U+0001.
    if (cp <= 0xA0) return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0;
    if (cp == 0x2028) return true;
    // Past the last Unicode code point there is no category to look up.
    if (cp > 0x10FFFF) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
        return true;
    default:
        return false;
    }
}

void JS_InitStringObjects(ZBObjectBase* globalObject)
{
    // The class name differs from the "String" of the wrappers, so JS_HasClass does not take the
    // prototype for a wrapper.
    ZBObjectBase* prototype = JS_NewStandardPrototype("[[String]]");
    g_JSStringPrototype = prototype;
    prototype->AddReal("length", 0, 0);
    prototype->AddString("[[PrimitiveValue]]", "", 0);
    // Constructor and prototype refer to each other: the constructor holds the prototype in slot
    // 0, and the prototype gets its "constructor" member next.
    CScriptRef* ctor = JS_NewConstructor(SoCall, SoConstruct, 1, prototype, 0);
    prototype->AddObject("constructor", ctor, 0);
    // The number is the function's reported "length", not a limit on arguments: indexOf has 1 yet
    // reads a second argument through argc.
    const JSMethodRow members[] = {
        {"toString", SoToString, 0},         {"valueOf", SoToString, 0},
        {"charAt", SoCharAt, 1},             {"charCodeAt", SoCharCodeAt, 1},
        {"concat", SoConcat, 1},             {"indexOf", SoIndexOf, 1},
        {"lastIndexOf", SoLastIndexOf, 1},   {"localeCompare", SoLocaleCompare, 1},
        {"match", JS_StringMatch, 1},        {"replace", JS_StringReplace, 2},
        {"search", JS_StringSearch, 1},      {"slice", SoSlice, 2},
        {"split", JS_StringSplit, 2},        {"substring", SoSubstring, 2},
        {"toLowerCase", SoToLowerCase, 0},   {"toLocaleLowerCase", JS_Unimplemented, 0},
        {"toUpperCase", SoToUpperCase, 0},   {"toLocaleUpperCase", JS_Unimplemented, 0},
        {"trim", SoTrim, 0},
    };
    JS_AddMethods(prototype, members, 6);
    // Placed on the constructor and not the prototype, as it works from its arguments alone and
    // does not use this.
    JS_AddMethod(ctor, "fromCharCode", SoFromCharCode, 1, 0);
    // Without a global object the prototype and constructor are still made and g_JSStringPrototype
    // is set; only the name "String" is missing.
    if (globalObject != nullptr) globalObject->AddObject("String", ctor, 0);
}
