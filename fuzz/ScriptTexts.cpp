// The text readers of the script object model on a fresh set of standard objects per input: Date.parse,
// JSON.parse and stringify, parseInt, parseFloat and Number (and the URI functions, which only raise their
// error), new RegExp with exec and test, the String pattern members (split, replace, match, search) with a text
// or a RegExp, Number.prototype's formatting members and the String members over UTF-16 units.
//
// Input: byte 0 chooses the operation, byte 1 is its small parameter (flags, radix, limit, positions), the rest
// are its texts, separated by zero bytes (script texts end at their first zero byte anyway). Each operation
// checks what can be checked cheaply: pieces and matches lie inside their subject, a result text is standard
// UTF-8 where its input was, JSON.stringify of what JSON.parse gave parses again to the same text.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include <pcre.h>

#include "FuzzSupport.h"
#include "core/CInstance.h"
#include "core/CScriptRef.h"
#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/ZBObjectBase.h"
#include "io/Json.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/DateObject.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/JsonObject.h"
#include "objectmodel/Properties.h"
#include "objectmodel/PropertyIterator.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardObjects.h"
#include "objectmodel/StandardSupport.h"
#include "objectmodel/TypeConversion.h"
#include "script/GlobalObject.h"
#include "support/HeapReset.h"

extern ZBObjectBase* g_JSObjectPrototype;
extern ZBObjectBase* g_JSFunctionPrototype;
extern ZBObjectBase* g_JSArrayPrototype;
extern ZBObjectBase* g_JSBooleanPrototype;
extern ZBObjectBase* g_JSNumberPrototype;
extern ZBObjectBase* g_JSStringPrototype;
extern ZBObjectBase* g_JSDatePrototype;
extern ZBObjectBase* g_JSRegExpPrototype;
extern ZBObjectBase* g_JSQmObject;

namespace {

// The operations (byte 0 modulo their count); fuzz/SeedWriter.cpp writes its seeds with the same numbers.
enum Operation : uint8_t
{
    OP_DATE_PARSE,
    OP_JSON,
    OP_PARSE_INT,
    OP_NUMBER_TEXT,
    OP_NUMBER_FORMAT,
    OP_REGEXP,
    OP_SPLIT_TEXT,
    OP_SPLIT_REGEXP,
    OP_REPLACE_TEXT,
    OP_REPLACE_REGEXP,
    OP_MATCH_SEARCH,
    OP_UTF16,
    OP_COUNT
};

// Texts longer than these are cut. A pattern that backtracks without end stops at PCRE's match limit, a
// quarter of a second in this build; a search stops at that error, but a split by a pattern counts it as no
// match and runs the matcher again from each byte of its subject, so its subject is cut shorter.
constexpr size_t kMaxText = 2048;
constexpr size_t kMaxPattern = 128;
constexpr size_t kMaxSubject = 256;
constexpr size_t kMaxSplitSubject = 48;

[[noreturn]] void Fail(const char* what, const std::string& detail = std::string())
{
    std::fprintf(stderr, "script_texts: %s [%s]\n", what, detail.c_str());
    std::abort();
}

// Standard UTF-8 (shortest forms, at most U+10FFFF); the code points U+D800 to U+DFFF are taken only when
// `surrogates` is set (the UTF-16 members write a lone half as its own three-byte form).
bool IsUtf8(const std::string& s, bool surrogates)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        int len = 0;
        uint32_t cp = 0, min = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1Fu;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0Fu;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07u;
            min = 0x10000;
        } else {
            return false;
        }
        if (i + static_cast<size_t>(len) > n) return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3Fu);
        }
        if (cp < min || cp > 0x10FFFF || (!surrogates && cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

// Texts as the String members read them: a lead byte gives the sequence's length (two, three or four bytes for
// the top bits 110, 1110, 11110) and the following bytes give their low six bits unexamined; any other byte is
// the character of its own value; a character of value 0 (the end of the text inside a sequence included) ends
// the text. ReadChar reads one character at p: its byte count, 0 (with value 0) at the end.
int ReadChar(const unsigned char* p, uint32_t* cp)
{
    const unsigned char lead = p[0];
    const int len = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    *cp = len == 1 ? lead : lead & (len == 2 ? 0x1Fu : len == 3 ? 0x0Fu : 0x07u);
    if (lead == 0) return 0;
    for (int k = 1; k < len; ++k) {
        if (p[k] == 0) {
            *cp = 0;
            return 0;
        }
        *cp = (*cp << 6) | (p[k] & 0x3Fu);
    }
    return len;
}

// The UTF-16 units of a text: characters above U+FFFF give their surrogate pair.
std::vector<uint16_t> Units(const std::string& s)
{
    std::vector<uint16_t> u;
    const auto* p = reinterpret_cast<const unsigned char*>(s.c_str());
    for (;;) {
        uint32_t cp = 0;
        const int len = ReadChar(p, &cp);
        if (cp == 0) return u; // the end, or a character of value 0 (an overlong form)
        if (cp > 0xFFFF) {
            u.push_back(static_cast<uint16_t>(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF)));
            u.push_back(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            u.push_back(static_cast<uint16_t>(cp));
        }
        p += len;
    }
}

// Standard UTF-8 of one code point (none for 0).
std::string Encode(uint32_t cp)
{
    std::string out;
    if (cp == 0) return out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Units [first, first + count) back to UTF-8: a pair gives its code point, a high surrogate at the end of the
// range or a lone low one its own three bytes, a high surrogate before anything else is dropped.
std::string FromUnits(const std::vector<uint16_t>& u, size_t first, size_t count)
{
    std::string out;
    const size_t end = first + count;
    for (size_t i = first; i < end; ++i) {
        uint32_t cp = u[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < end) {
            if (u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF) continue;
            cp = (cp - 0xD800) * 0x400 + (u[i + 1] - 0xDC00) + 0x10000;
            ++i;
        }
        out += Encode(cp);
    }
    return out;
}

// The first position at or after `from` where t's units stand in s's, or -1.
long FindUnits(const std::vector<uint16_t>& s, const std::vector<uint16_t>& t, long from)
{
    for (long k = from; k + static_cast<long>(t.size()) <= static_cast<long>(s.size()); ++k)
        if (std::equal(t.begin(), t.end(), s.begin() + k)) return k;
    return -1;
}

// One input's standard objects and every value it makes: each value the target holds is released at the end
// (a script error raised on the way included), then the heap is emptied as a test's tear-down empties it.
class Run
{
public:
    Run()
    {
        HeapReset_Start();
        GC_ResetCollector();
        GC_SetMultithreaded(false);
        CInstance_ResetPrototype();
        GC_BeginGameLoad(0);
        GC_EndGameLoad();
        JS_InitPropertyLayer();
        JS_SetScriptErrorObjects(true);
        JS_InitGlobals();
        m_global = GC_GetGlobalObject();
    }
    ~Run()
    {
        for (RValue& v : m_held)
            RValue_Free(&v);
        m_held.clear();
        JS_SetScriptErrorObjects(false);
        g_PendingException.value = RValue_MakeUndefined();
        g_PendingException = PendingException{};
        for (ZBObjectBase*& p : g_JSErrorPrototypes)
            p = nullptr;
        g_JSObjectPrototype = g_JSFunctionPrototype = g_JSArrayPrototype = g_JSBooleanPrototype = nullptr;
        g_JSNumberPrototype = g_JSStringPrototype = g_JSDatePrototype = g_JSRegExpPrototype = nullptr;
        g_JSQmObject = nullptr;
        // Without roots a full collection frees everything, the wrappers' UTF-16 copies and patterns with them.
        GC_DropGlobalObjects();
        GC_Collect(4);
        GC_StopThread();
        GC_ResetCollector();
        HeapFixture_FreeEverything();
        GC_ResetHeap();
        CInstance_ResetPrototype();
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // A value released with the run (the deque keeps addresses as it grows).
    RValue& Hold(RValue v = RValue_MakeUndefined())
    {
        m_held.push_back(v);
        return m_held.back();
    }
    const RValue& Str(const std::string& text)
    {
        RValue& v = Hold();
        RValue_SetString(&v, text.c_str());
        return v;
    }
    static RValue Num(double d) { return RValue_MakeReal(d); }

    static ZBObjectBase* Member(ZBObjectBase* o, const char* name)
    {
        if (o == nullptr) return nullptr;
        RValue v = RValue_MakeOfKind(KIND_UNSET);
        JS_Get(o, &v, name);
        return RValue_Kind(&v) == KIND_OBJECT ? v.obj : nullptr;
    }
    ZBObjectBase* Global(const char* name) { return Member(m_global, name); }

    const RValue& CallFunction(ZBObjectBase* f, ZBObjectBase* self, std::initializer_list<RValue> args)
    {
        std::vector<RValue> argv(args);
        RValue& result = Hold();
        if (f == nullptr) Fail("no function");
        JS_CallFunctionObject(self, self, &result, f, static_cast<int32_t>(argv.size()), argv.data());
        return result;
    }
    // self.name(args...), the member found through self's chain.
    const RValue& Call(const RValue& self, const char* name, std::initializer_list<RValue> args = {})
    {
        ZBObjectBase* s = RValue_Kind(&self) == KIND_OBJECT ? self.obj : nullptr;
        ZBObjectBase* f = Member(s, name);
        if (f == nullptr) Fail("no member", name);
        return CallFunction(f, s, args);
    }
    // 'text'.name(args...) as the interpreter calls it: on the wrapper ToObject makes.
    const RValue& On(const std::string& text, const char* name, std::initializer_list<RValue> args = {})
    {
        RValue& o = Hold(RValue_MakeOfKind(KIND_UNSET));
        F_JS_ToObject(&o, &Str(text));
        return Call(o, name, args);
    }
    const RValue& Construct(ZBObjectBase* f, std::initializer_list<RValue> args)
    {
        std::vector<RValue> argv(args);
        RValue& result = Hold();
        auto* ref = static_cast<CScriptRef*>(f);
        if (ref == nullptr || ref->m_constructHook == nullptr) Fail("no constructor");
        ref->m_constructHook(result, AsInstanceArg(f), nullptr, static_cast<int32_t>(argv.size()), argv.data());
        return result;
    }

    // The text of a string value (the empty text for a string without one); fails on anything else.
    static std::string Text(const RValue& v, const char* what)
    {
        if (RValue_Kind(&v) != KIND_STRING) Fail("not a string", what);
        return v.str != nullptr && v.str->m_text != nullptr ? std::string(v.str->m_text, v.str->m_length) : "";
    }
    static double Real(const RValue& v, const char* what)
    {
        if (RValue_Kind(&v) != KIND_REAL) Fail("not a number", what);
        return v.real;
    }
    // The elements of an Array object as texts (undefined elements as "<undefined>").
    static std::vector<std::string> Elements(const RValue& array, const char* what)
    {
        if (RValue_Kind(&array) != KIND_OBJECT || array.obj == nullptr) Fail("not an array", what);
        std::vector<std::string> out;
        ZBObjectBase* store = JS_ElementStoreOf(array.obj);
        for (uint32_t i = 0; store != nullptr && i < store->m_slotCount; ++i) {
            const RValue& e = store->m_slots[i];
            out.push_back(RValue_Kind(&e) == KIND_UNDEFINED ? std::string("<undefined>") : Text(e, what));
        }
        return out;
    }

    ZBObjectBase* m_global = nullptr;

private:
    std::deque<RValue> m_held;
};

// Runs fn; a script error it raises is a refusal, taken as the interpreter's try record would take it (nothing
// stays pending for the calls after it). True when it was refused.
template <typename Fn> bool Refused(Fn&& fn)
{
    try {
        fn();
    } catch (const ZBQILException&) {
        g_PendingException.value = RValue_MakeUndefined();
        g_PendingException = PendingException{};
        return true;
    }
    return false;
}

// The flags text of a parameter byte: bits 0 to 2 are g, i and m; bit 3 adds a letter that is no flag.
std::string FlagsOf(uint8_t param)
{
    std::string f;
    if (param & 1) f += 'g';
    if (param & 2) f += 'i';
    if (param & 4) f += 'm';
    if (param & 8) f += "gx"[(param >> 4) & 1];
    return f;
}

// A RegExp of the pattern and the flags of the parameter (null when the construction raised its error, which
// then ends the input).
const RValue& NewRegExp(Run& run, const std::string& pattern, uint8_t param)
{
    return run.Construct(run.Global("RegExp"), {run.Str(pattern), run.Str(FlagsOf(param))});
}

// The pattern compiled as the RegExp compiles it, the matcher run directly: the other side of the checks of
// split and replace.
class Pcre
{
public:
    Pcre(const std::string& pattern, uint8_t param)
    {
        int options = PCRE_JAVASCRIPT_COMPAT;
        if (param & 2) options |= PCRE_CASELESS;
        if (param & 4) options |= PCRE_MULTILINE;
        const char* error = nullptr;
        int offset = 0;
        m_re = pcre_compile(pattern.c_str(), options, &error, &offset, nullptr);
        if (m_re != nullptr) m_study = pcre_study(m_re, 0, &error);
    }
    ~Pcre()
    {
        if (m_study != nullptr) pcre_free_study(m_study);
        if (m_re != nullptr) pcre_free(m_re);
    }
    Pcre(const Pcre&) = delete;
    Pcre& operator=(const Pcre&) = delete;
    // The entry count of a match from `start` (a match with more groups than the vector holds has the pairs it
    // holds), or -1; the vector holds 100 ints.
    int Exec(const std::string& s, int start, int* vector) const
    {
        if (m_re == nullptr) return -1;
        const int rc = pcre_exec(m_re, m_study, s.data(), static_cast<int>(s.size()), start, 0, vector, 100);
        return rc == 0 ? 100 / 3 : rc;
    }

private:
    pcre* m_re = nullptr;
    pcre_extra* m_study = nullptr;
};

// A byte range [from, to) of s, empty when it is reversed.
std::string Range(const std::string& s, long from, long to)
{
    return to > from ? s.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)) : std::string();
}

// Date.parse as its steps read: fields in a fixed order, each of a fixed number of ASCII digits, reading
// stopping at the first character that does not fit, the fields read before it kept; an offset that fails
// inside is none.
double DateParseSteps(const std::string& text)
{
    // Characters are read as the String members read them (so an overlong form of a digit is that digit).
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    int year = 1970, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0, ms = 0;
    int sign = 1, offsetHours = 0, offsetMinutes = 0;
    const auto digits = [&p](int n, int* out) {
        int v = 0;
        for (int k = 0; k < n; ++k) {
            uint32_t cp = 0;
            const int len = ReadChar(p, &cp);
            if (cp < '0' || cp > '9') return false;
            v = v * 10 + static_cast<int>(cp - '0');
            p += len;
        }
        *out = v;
        return true;
    };
    const auto literal = [&p](char c) {
        uint32_t cp = 0;
        const int len = ReadChar(p, &cp);
        if (cp != static_cast<uint32_t>(c)) return false;
        p += len;
        return true;
    };
    [&] {
        if (!digits(4, &year) || !literal('-') || !digits(2, &month) || !literal('-') || !digits(2, &day)) return;
        if (!literal('T') || !digits(2, &hours) || !literal(':') || !digits(2, &minutes)) return;
        if (!literal(':') || !digits(2, &seconds) || !literal(':') || !digits(3, &ms)) return;
        uint32_t s = 0;
        const int len = ReadChar(p, &s);
        if (s != '+' && s != '-') return;
        p += len;
        int oh = 0, om = 0;
        if (!digits(2, &oh)) return;
        sign = s == '-' ? -1 : 1;
        offsetHours = oh;
        if (literal(':') && digits(2, &om)) offsetMinutes = om;
    }();
    const double t = JS_DateMakeDate(JS_DateMakeDay(year, month - 1, day), JS_DateMakeTime(hours, minutes, seconds, ms));
    return t + sign * JS_DateMakeTime(offsetHours, offsetMinutes, 0, 0);
}

void DateParse(Run& run, const std::string& text)
{
    ZBObjectBase* date = run.Global("Date");
    const double t = Run::Real(run.Call(JS_ObjectValue(date), "parse", {run.Str(text)}), "Date.parse");
    if (!std::isfinite(t)) Fail("Date.parse is not finite", text);
    if (t != DateParseSteps(text)) Fail("Date.parse differs from its steps", text);
    // The text toISOString writes for a time of the years 1970 to 9999 reads back as that time without its
    // milliseconds.
    if (t >= 0 && t < 253402300800000.0 && t == std::floor(t)) {
        const RValue& d = run.Construct(date, {Run::Num(t)});
        const std::string iso = Run::Text(run.Call(d, "toISOString"), "toISOString");
        const double back = Run::Real(run.Call(JS_ObjectValue(date), "parse", {run.Str(iso)}), "Date.parse");
        if (back != t - std::fmod(t, 1000.0)) Fail("toISOString does not read back", text + " -> " + iso);
    }
    // The constructor reads a text argument the same way.
    const RValue& made = run.Construct(date, {run.Str(text)});
    RValue value = RValue_MakeOfKind(KIND_UNSET);
    if (RValue_Kind(&made) == KIND_OBJECT) JS_Get(made.obj, &value, "[[PrimitiveValue]]");
    if (RValue_Kind(&value) != KIND_REAL || value.real != t) Fail("new Date(text) differs from Date.parse", text);
}

void JsonRoundTrip(Run& run, const std::string& text)
{
    const RValue json = JS_ObjectValue(run.Global("JSON"));
    const RValue& source = run.Str(text);
    const RValue& value = run.Call(json, "parse", {source}); // bad JSON raises its SyntaxError
    const std::string first = Run::Text(run.Call(json, "stringify", {value}), "stringify");
    if (first != Json_Stringify(&value)) Fail("JSON.stringify differs from json_stringify", text);
    // JSON.parse reads standard JSON without json-c's tree: the tree's conversion of the same text reads it too,
    // to the same value.
    RValue& tree = run.Hold();
    const char* sourceText = source.str != nullptr && source.str->m_text != nullptr ? source.str->m_text : "";
    const int sourceLength = source.str != nullptr && source.str->m_text != nullptr ? source.str->m_length : 0;
    if (Refused([&] { JS_JsonParseThroughTree(tree, sourceText, sourceLength); }))
        Fail("JSON.parse read a text its tree route refuses", text);
    if (Json_Stringify(&tree) != first) Fail("JSON.parse and its tree route read different values", text);
    // json_parse reads the same values into structs and arrays: written out, it is the same text. Not for a
    // text with a whole number of 19 digits or more: json-c's tokener saturates one beyond the 64-bit range
    // (18446744073709551615, -9223372036854775808), which json_parse's own reader reads as a double.
    size_t digits = 0, longest = 0;
    for (char c : text) {
        digits = c >= '0' && c <= '9' ? digits + 1 : 0;
        longest = std::max(longest, digits);
    }
    RValue& builtin = run.Hold();
    if (longest < 19 && Json_Parse(text.c_str(), text.size(), &builtin) && Json_Stringify(&builtin) != first)
        Fail("JSON.parse and json_parse read different values", text + " -> " + first + " / " + Json_Stringify(&builtin));
    // What stringify writes reads back; the first round may still change kinds (an int64 of the 32-bit range
    // is written as an integer and read back as a real, which is then written with ".0"), after that the text
    // stays as it is.
    const RValue& again = run.Call(json, "parse", {run.Str(first)});
    const std::string second = Run::Text(run.Call(json, "stringify", {again}), "stringify");
    const RValue& third = run.Call(json, "parse", {run.Str(second)});
    const std::string last = Run::Text(run.Call(json, "stringify", {third}), "stringify");
    if (second != last) Fail("stringify of parse of stringify changed", second + " | " + last);
}

void NumberTexts(Run& run, const std::string& text, uint8_t param)
{
    ZBObjectBase* global = run.m_global;
    const RValue self = JS_ObjectValue(global);
    // parseInt: NaN or a whole number of its 32-bit accumulator.
    const RValue& r = param == 255 ? run.Call(self, "parseInt", {run.Str(text)})
                                   : run.Call(self, "parseInt", {run.Str(text), Run::Num(static_cast<int8_t>(param))});
    const double i = Run::Real(r, "parseInt");
    if (!std::isnan(i) && (i != std::trunc(i) || i < -2147483648.0 || i > 2147483647.0))
        Fail("parseInt out of its range", text);
    // parseFloat: NaN or a finite number, an infinity only from the word (an overflow gives NaN).
    const double f = Run::Real(run.Call(self, "parseFloat", {run.Str(text)}), "parseFloat");
    std::string lower = text;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::isinf(f) && lower.find("inf") == std::string::npos) Fail("parseFloat gave an infinity", text);
    // Number(text) and isNaN(text) agree.
    const RValue& n = run.CallFunction(run.Global("Number"), nullptr, {run.Str(text)});
    const RValue& nan = run.Call(self, "isNaN", {run.Str(text)});
    if (RValue_Kind(&n) == KIND_REAL && RValue_Kind(&nan) == KIND_BOOL && (nan.real != 0) != std::isnan(n.real))
        Fail("isNaN and Number disagree", text);
    run.Call(self, "isFinite", {run.Str(text)});
    // The URI functions are not built: each raises its ReferenceError, whatever the text.
    for (const char* uri : {"decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"})
        if (!Refused([&] { run.Call(self, uri, {run.Str(text)}); })) Fail("a URI function ran", uri);
}

void NumberFormats(Run& run, const uint8_t* bytes, size_t size, uint8_t param)
{
    // The number is the input's raw bytes after the two header bytes (a real of any bit pattern), or an
    // integer of them.
    double x = 0;
    if (size >= 8) {
        std::memcpy(&x, bytes, 8);
    } else {
        int64_t v = 0;
        for (size_t k = 0; k < size; ++k)
            v = v * 256 + bytes[k];
        x = static_cast<double>(v) * (param & 0x80 ? -1 : 1);
    }
    const RValue& number = run.Construct(run.Global("Number"), {Run::Num(x)});
    const int radix = param % 40;
    std::string text;
    const bool refused = Refused([&] { text = Run::Text(run.Call(number, "toString", {Run::Num(radix)}), "toString"); });
    if (refused && radix >= 2 && radix <= 36) Fail("toString refused a radix in range");
    if (radix >= 2 && radix <= 36 && radix != 10 && std::isfinite(x)) {
        // [-] digits [. digits], each digit below the radix; the fraction stops at its cap.
        size_t k = text.size() > 0 && text[0] == '-' ? 1 : 0;
        size_t dot = std::string::npos;
        for (size_t j = k; j < text.size(); ++j) {
            const char c = text[j];
            if (c == '.' && dot == std::string::npos && j > k) {
                dot = j;
                continue;
            }
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : 99;
            if (digit >= radix) Fail("toString(radix) wrote a wrong digit", text);
        }
        if (dot != std::string::npos && text.size() - dot - 1 > 52) Fail("toString(radix) ran past its cap", text);
        // A whole number of the 32-bit range reads back with parseInt in the same radix.
        if (x == std::trunc(x) && std::fabs(x) < 2147483648.0) {
            const RValue& back =
                run.Call(JS_ObjectValue(run.m_global), "parseInt", {run.Str(text), Run::Num(radix)});
            if (Run::Real(back, "parseInt") != x && !(x == 0 && back.real == 0))
                Fail("toString(radix) does not read back", text);
        }
    }
    // A Date of the same time value (not clipped): its ISO text has the fields of a readable date.
    const std::string iso =
        Run::Text(run.Call(run.Construct(run.Global("Date"), {Run::Num(x)}), "toISOString"), "toISOString");
    if (iso.size() < 24 || iso.size() > 40 || iso.back() != 'Z') Fail("an ISO text out of shape", iso);
    const int digits = (param >> 2) % 23; // 21 and 22 are out of range
    for (const char* member : {"toFixed", "toExponential", "toPrecision"})
        Refused([&] {
            const std::string t = Run::Text(run.Call(number, member, {Run::Num(digits)}), member);
            if (t.empty() || t.size() > 400) Fail("a format's text is empty or too long", member);
        });
}

void RegExpExec(Run& run, const std::string& pattern, const std::string& subject, uint8_t param)
{
    const RValue& re = NewRegExp(run, pattern, param);
    if (RValue_Kind(&re) != KIND_OBJECT) Fail("no RegExp and no error");
    // The flags in the order toString writes them (the constructor takes them in any order).
    const std::string flags = FlagsOf(param);
    std::string ordered;
    for (char f : {'g', 'i', 'm'})
        if (flags.find(f) != std::string::npos) ordered += f;
    const std::string shown = Run::Text(run.Call(re, "toString"), "toString");
    if (shown != "/" + pattern + "/" + ordered) Fail("toString", shown);
    // A RegExp made from this one has its source and flags; flags beside it are refused.
    const RValue& copy = run.Construct(run.Global("RegExp"), {re});
    if (Run::Text(run.Call(copy, "toString"), "toString") != shown) Fail("a copy's toString", shown);
    if (!Refused([&] { run.Construct(run.Global("RegExp"), {re, run.Str(flags)}); }))
        Fail("flags beside a RegExp were taken");
    const bool tested = RValue_Kind(&run.Call(re, "test", {run.Str(subject)})) == KIND_BOOL;
    if (!tested) Fail("test gave no bool");
    const bool global = (param & 1) != 0;
    for (int step = 0; step < (global ? 8 : 1); ++step) {
        const RValue& m = run.Call(re, "exec", {run.Str(subject)});
        if (RValue_Kind(&m) == KIND_NULL) break;
        std::vector<std::string> parts = Run::Elements(m, "exec");
        RValue index = RValue_MakeOfKind(KIND_UNSET), last = RValue_MakeOfKind(KIND_UNSET);
        JS_Get(m.obj, &index, "index");
        JS_Get(re.obj, &last, "lastIndex");
        const double at = Run::Real(index, "index"), end = Run::Real(last, "lastIndex");
        if (parts.empty() || at < 0 || end > static_cast<double>(subject.size()) || at > subject.size())
            Fail("exec's match lies outside its subject", pattern + " / " + subject);
        const auto from = static_cast<size_t>(at), to = static_cast<size_t>(end);
        const std::string whole = to > from ? subject.substr(from, to - from) : std::string();
        if (parts[0] != whole) Fail("exec's element 0 is not the text at index", pattern + " / " + subject);
    }
}

uint32_t LimitOf(uint8_t param)
{
    return param >= 0xF0 ? 0xFFFFFFFFu : param % 8;
}

const RValue& Split(Run& run, const std::string& subject, const RValue& separator, uint8_t param)
{
    const uint32_t limit = LimitOf(param);
    return limit == 0xFFFFFFFFu ? run.On(subject, "split", {separator})
                                : run.On(subject, "split", {separator, Run::Num(limit)});
}

void SplitText(Run& run, const std::string& subject, const std::string& separator, uint8_t param)
{
    const std::vector<std::string> pieces = Run::Elements(Split(run, subject, run.Str(separator), param), "split");
    const uint32_t limit = LimitOf(param);
    if (pieces.size() > limit) Fail("split past its limit", subject);
    // The pieces joined by the separator give the subject back, or a start of it when the limit cut them.
    std::string joined;
    for (size_t k = 0; k < pieces.size(); ++k)
        joined += (k > 0 ? separator : std::string()) + pieces[k];
    const bool cut = pieces.size() == limit;
    if (cut ? subject.compare(0, joined.size(), joined) != 0 : (joined != subject && !(subject.empty() && pieces.empty())))
        Fail("split's pieces do not make the subject", subject + " / " + separator);
}

void SplitRegExp(Run& run, const std::string& subject, const std::string& pattern, uint8_t param)
{
    const RValue& re = NewRegExp(run, pattern, param & 0x07);
    const std::vector<std::string> pieces = Run::Elements(Split(run, subject, re, param), "split");
    const uint32_t limit = LimitOf(param);
    if (pieces.size() > limit) Fail("split past its limit", subject);
    // The split's steps: a search from each byte; a match that does not end where the last piece ended gives
    // the text before the match, then the texts of its groups.
    const Pcre pcre(pattern, param & 0x07);
    std::vector<std::string> expected;
    int vector[100];
    const long length = static_cast<long>(subject.size());
    [&] {
        if (limit == 0) return;
        if (subject.empty()) {
            if (pcre.Exec(subject, 0, vector) < 0) expected.push_back(subject);
            return;
        }
        long p = 0, q = 0;
        while (q < length) {
            const int n = pcre.Exec(subject, static_cast<int>(q), vector);
            ++q;
            if (n < 0 || vector[1] == p) continue;
            expected.push_back(Range(subject, p, vector[0]));
            if (expected.size() == limit) return;
            for (int j = 1; j < n; ++j) {
                expected.push_back(vector[2 * j] >= 0 ? Range(subject, vector[2 * j], vector[2 * j + 1]) : "");
                if (expected.size() == limit) return;
            }
            p = q = vector[1];
        }
        expected.push_back(Range(subject, p, length));
    }();
    if (pieces != expected) Fail("split by a pattern", subject + " / " + pattern);
}

// The replacer of the function form of replace, by bits 5 and 6 of the parameter: the template itself (no
// function), the texts of its arguments joined, undefined (which replace refuses) or a raised TypeError. It
// checks the arguments it is given: the entries' texts, then the match's offset inside the subject, then the
// subject.
int g_replacerMode = 0;
std::string g_replacerSubject;
void Replacer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 3 || RValue_Kind(&args[argc - 2]) != KIND_REAL || args[argc - 2].real < 0 ||
        args[argc - 2].real > static_cast<double>(g_replacerSubject.size()) ||
        Run::Text(args[argc - 1], "replacer") != g_replacerSubject)
        Fail("the replacer's arguments", g_replacerSubject);
    if (g_replacerMode == 2) {
        JS_ResultUndefined(result);
        return;
    }
    if (g_replacerMode == 3) {
        JS_ThrowTypeError("refused");
        return;
    }
    std::string joined = "<";
    for (int32_t k = 0; k + 2 < argc; ++k)
        joined += (k > 0 ? "|" : "") + Run::Text(args[k], "replacer");
    JS_ResultString(result, (joined + ">").c_str());
}

// The replacement value of a parameter: the template, or a native function running Replacer.
RValue ReplacementOf(Run& run, const std::string& subject, const std::string& tpl, uint8_t param)
{
    g_replacerMode = (param >> 5) & 3;
    g_replacerSubject = subject;
    if (g_replacerMode == 0) return run.Str(tpl);
    return JS_ObjectValue(JS_NewBuiltinFunction(Replacer, 2, false));
}

void ReplaceText(Run& run, const std::string& subject, const std::string& search, const std::string& tpl,
                 uint8_t param)
{
    const RValue replacement = ReplacementOf(run, subject, tpl, param);
    const std::string out = Run::Text(run.On(subject, "replace", {run.Str(search), replacement}), "replace");
    // The first occurrence at a character boundary; the text around it stays.
    size_t at = std::string::npos;
    for (size_t i = 0; !subject.empty() && i < subject.size(); ++i)
        if ((static_cast<unsigned char>(subject[i]) & 0xC0) != 0x80 && subject.compare(i, search.size(), search) == 0) {
            at = i;
            break;
        }
    if (at == std::string::npos) {
        if (out != subject) Fail("replace without an occurrence changed the text", subject);
        return;
    }
    const std::string before = subject.substr(0, at), after = subject.substr(at + search.size());
    if (out.compare(0, before.size(), before) != 0 || out.size() < before.size() + after.size() ||
        out.compare(out.size() - after.size(), after.size(), after) != 0)
        Fail("replace lost the text around the occurrence", subject + " / " + search);
    // A template: $$, $&, $` and $' expand, a $ before anything else (digits too) stays with it.
    if (RValue_Kind(&replacement) != KIND_STRING) return;
    std::string expanded;
    for (size_t k = 0; k < tpl.size(); ++k) {
        if (tpl[k] != '$' || k + 1 == tpl.size()) {
            expanded += tpl[k];
            continue;
        }
        const char d = tpl[++k];
        expanded += d == '$' ? std::string("$") : d == '&' ? search : d == '`' ? before : d == '\'' ? after
                                                                      : std::string("$") + d;
    }
    if (out != before + expanded + after) Fail("replace's template", subject + " / " + search + " / " + tpl);
}

void ReplaceRegExp(Run& run, const std::string& subject, const std::string& pattern, const std::string& tpl,
                   uint8_t param)
{
    const RValue& re = NewRegExp(run, pattern, param & 0x07);
    const RValue replacement = ReplacementOf(run, subject, tpl, param);
    const std::string out = Run::Text(run.On(subject, "replace", {re, replacement}), "replace");
    // Without a match the text stays as it is.
    RValue zero = RValue_MakeReal(0);
    JS_Put(re.obj, "lastIndex", &zero, false);
    const RValue& found = run.Call(re, "test", {run.Str(subject)});
    if (RValue_Kind(&found) == KIND_BOOL && found.real == 0 && out != subject)
        Fail("replace without a match changed the text", subject);
    if (RValue_Kind(&replacement) != KIND_STRING) return;
    // The replacement's steps: the matches (one, or up to 100 of a global search that steps past an empty
    // match), each replaced by the template with its entries expanded.
    const Pcre pcre(pattern, param & 0x07);
    struct Match
    {
        std::vector<long> starts, ends;
    };
    std::vector<Match> matches;
    int vector[100];
    const long length = static_cast<long>(subject.size());
    for (long start = 0; start <= length;) {
        const int n = pcre.Exec(subject, static_cast<int>(start), vector);
        if (n < 0) break;
        if (matches.size() < 100) {
            Match m;
            for (int j = 0; j < n; ++j) {
                m.starts.push_back(vector[2 * j]);
                m.ends.push_back(vector[2 * j + 1]);
            }
            matches.push_back(m);
        }
        if ((param & 1) == 0) break;
        start = vector[1] == start ? vector[1] + 1 : vector[1];
    }
    if (matches.empty()) return; // checked above
    const auto entry = [&subject](const Match& m, size_t j) {
        return m.starts[j] >= 0 ? Range(subject, m.starts[j], m.ends[j]) : std::string();
    };
    std::string expected = subject.substr(0, static_cast<size_t>(matches[0].starts[0]));
    for (size_t k = 0; k < matches.size(); ++k) {
        const Match& m = matches[k];
        const size_t n = m.starts.size();
        for (size_t i = 0; i < tpl.size(); ++i) {
            if (tpl[i] != '$' || i + 1 == tpl.size()) {
                expected += tpl[i];
                continue;
            }
            const char d = tpl[++i];
            if (d >= '0' && d <= '9') {
                size_t j = static_cast<size_t>(d - '0');
                if (n >= 10 && i + 1 < tpl.size() && tpl[i + 1] >= '0' && tpl[i + 1] <= '9')
                    j = j * 10 + static_cast<size_t>(tpl[++i] - '0');
                if (j < n) expected += entry(m, j);
            } else if (d == '$') {
                expected += '$';
            } else if (d == '&') {
                expected += entry(m, 0);
            } else if (d == '`') {
                expected += subject.substr(0, static_cast<size_t>(m.starts[0]));
            } else if (d == '\'') {
                expected += subject.substr(static_cast<size_t>(m.ends[0]));
            } else {
                expected += std::string("$") + d;
            }
        }
        expected += Range(subject, m.ends[0], k + 1 < matches.size() ? matches[k + 1].starts[0] : length);
    }
    if (out != expected) Fail("replace by a pattern", subject + " / " + pattern + " / " + tpl);
}

void MatchSearch(Run& run, const std::string& subject, const std::string& pattern, uint8_t param)
{
    const RValue& re = NewRegExp(run, pattern, param & 0x07);
    const RValue& matched = run.On(subject, "match", {re});
    if (RValue_Kind(&matched) != KIND_NULL) {
        const std::vector<std::string> parts = Run::Elements(matched, "match");
        if ((param & 1) != 0 && parts.size() > subject.size() + 1) Fail("more matches than positions", subject);
        for (const std::string& p : parts)
            if (p != "<undefined>" && p.size() > subject.size()) Fail("a match longer than the subject", subject);
    }
    const double at = Run::Real(run.On(subject, "search", {re}), "search");
    // The steps on PCRE directly: search is the first match's start; a global match collects each match's
    // whole text, stepping one byte past a match that ends where the one before it ended.
    const Pcre pcre(pattern, param & 0x07);
    int vector[100];
    const int first = pcre.Exec(subject, 0, vector);
    if (at != (first >= 0 ? vector[0] : -1)) Fail("search", pattern + " / " + subject);
    if ((param & 1) != 0) {
        std::vector<std::string> expected;
        long last = 0, previous = 0;
        const long length = static_cast<long>(subject.size());
        while (last <= length && pcre.Exec(subject, static_cast<int>(last), vector) >= 0) {
            last = vector[1];
            if (last == previous) ++last;
            previous = last;
            expected.push_back(Range(subject, vector[0], vector[1]));
        }
        const std::vector<std::string> parts =
            RValue_Kind(&matched) == KIND_NULL ? std::vector<std::string>() : Run::Elements(matched, "match");
        if (parts != expected || (RValue_Kind(&matched) == KIND_NULL) != expected.empty())
            Fail("a global match", pattern + " / " + subject);
    } else if ((first < 0) != (RValue_Kind(&matched) == KIND_NULL)) {
        Fail("search and match disagree", pattern + " / " + subject);
    }
    // A pattern given as a text is made into a RegExp by match itself.
    run.On(subject, "match", {run.Str(pattern)});
}

void Utf16Members(Run& run, const std::string& s, const std::string& t, uint8_t param)
{
    // Every member is checked against the units of its text as the members read them.
    const std::vector<uint16_t> units = Units(s), tUnits = Units(t);
    const long n = static_cast<long>(units.size()), m = static_cast<long>(tUnits.size());
    const RValue& wrapper = run.Construct(run.Global("String"), {run.Str(s)});
    RValue length = RValue_MakeOfKind(KIND_UNSET);
    JS_Get(wrapper.obj, &length, "length");
    if (Run::Real(length, "length") != static_cast<double>(n)) Fail("length in units", s);
    const int a = (param & 0x0F) - 4, b = (param >> 4) - 4;
    const uint16_t unit = a >= 0 && a < n ? units[a] : 0;
    if (Run::Real(run.On(s, "charCodeAt", {Run::Num(a)}), "charCodeAt") != unit) Fail("charCodeAt", s);
    const std::string one = Run::Text(run.On(s, "charAt", {Run::Num(a)}), "charAt");
    if (one != Encode(unit)) Fail("charAt", s);
    // The wrapper's index member reads the same unit.
    if (a >= 0 && a < n) {
        char name[12];
        std::snprintf(name, sizeof name, "%d", a);
        RValue member = RValue_MakeOfKind(KIND_UNSET);
        JS_Get(wrapper.obj, &member, name);
        if (Run::Text(member, "index member") != one) Fail("an index member differs from charAt", s);
    }
    // slice counts negative positions from the end; substring clamps both and takes them in either order.
    const auto fromEnd = [n](long v) { return v < 0 ? std::max(0L, n + v) : std::min(v, n); };
    const auto clamp = [n](long v) { return std::max(0L, std::min(v, n)); };
    const long s0 = fromEnd(a), s1 = fromEnd(b);
    if (Run::Text(run.On(s, "slice", {Run::Num(a), Run::Num(b)}), "slice") !=
        (s1 > s0 ? FromUnits(units, s0, s1 - s0) : std::string()))
        Fail("slice", s);
    if (Run::Text(run.On(s, "slice", {Run::Num(a)}), "slice") != FromUnits(units, s0, n - s0)) Fail("slice", s);
    const long c0 = std::min(clamp(a), clamp(b)), c1 = std::max(clamp(a), clamp(b));
    if (Run::Text(run.On(s, "substring", {Run::Num(a), Run::Num(b)}), "substring") != FromUnits(units, c0, c1 - c0))
        Fail("substring", s);
    // indexOf from a start clamped to the text; lastIndexOf from min(start, n - m) down.
    const long start = clamp(a);
    const long first = m == 0 ? start : FindUnits(units, tUnits, start);
    if (Run::Real(run.On(s, "indexOf", {run.Str(t), Run::Num(a)}), "indexOf") != first)
        Fail("indexOf", s + " / " + t);
    long last = -1;
    if (b >= 0 && m <= n) {
        if (m == 0) {
            last = std::min<long>(b, n);
        } else {
            for (long k = std::min<long>(b, n - m); k >= 0 && last < 0; --k)
                if (std::equal(tUnits.begin(), tUnits.end(), units.begin() + k)) last = k;
        }
    }
    if (Run::Real(run.On(s, "lastIndexOf", {run.Str(t), Run::Num(b)}), "lastIndexOf") != last)
        Fail("lastIndexOf", s + " / " + t);
    // trim takes off TAB, LF, FF, CR, space, U+00A0, U+2028 and U+2029 at both ends, in characters as read.
    {
        const auto* p = reinterpret_cast<const unsigned char*>(s.c_str());
        size_t keptFrom = std::string::npos, keptTo = 0;
        for (size_t i = 0;;) {
            uint32_t cp = 0;
            const int len = ReadChar(p + i, &cp);
            if (cp == 0) break;
            const bool white = cp == 9 || cp == 10 || cp == 12 || cp == 13 || cp == 32 || cp == 0xA0 || cp == 0x2028 ||
                               cp == 0x2029;
            if (!white) {
                if (keptFrom == std::string::npos) keptFrom = i;
                keptTo = i + static_cast<size_t>(len);
            }
            i += static_cast<size_t>(len);
        }
        const std::string trimmed = keptFrom == std::string::npos ? std::string() : s.substr(keptFrom, keptTo - keptFrom);
        if (Run::Text(run.On(s, "trim"), "trim") != trimmed) Fail("trim", s);
    }
    for (const char* mapping : {"toLowerCase", "toUpperCase"}) {
        const std::string mapped = Run::Text(run.On(s, mapping), mapping);
        if (IsUtf8(s, false) && !IsUtf8(mapped, false)) Fail("a mapping wrote no UTF-8", s);
    }
    const int order = std::strcmp(s.c_str(), t.c_str());
    if (Run::Real(run.On(s, "localeCompare", {run.Str(t)}), "localeCompare") != (order < 0 ? -1 : order > 0 ? 1 : 0))
        Fail("localeCompare", s);
    if (Run::Text(run.On(s, "concat", {run.Str(t), Run::Num(a)}), "concat") != s + t + std::to_string(a))
        Fail("concat", s);
    // fromCharCode of the units t's bytes make in pairs: pairs join, a high surrogate before anything else is
    // dropped, unit 0 ends the text.
    std::vector<RValue> codes;
    std::vector<uint16_t> made16;
    for (size_t k = 0; k + 1 < t.size() && codes.size() < 64; k += 2) {
        const auto u = static_cast<uint16_t>(static_cast<unsigned char>(t[k]) * 256 + static_cast<unsigned char>(t[k + 1]));
        codes.push_back(Run::Num(u));
        made16.push_back(u);
    }
    RValue& made = run.Hold();
    ZBObjectBase* string = run.Global("String");
    JS_CallFunctionObject(string, string, &made, Run::Member(string, "fromCharCode"),
                          static_cast<int32_t>(codes.size()), codes.data());
    std::string expected;
    for (size_t k = 0; k < made16.size() && made16[k] != 0; ++k) {
        const bool high = made16[k] >= 0xD800 && made16[k] <= 0xDBFF;
        if (high && k + 1 < made16.size() && (made16[k + 1] < 0xDC00 || made16[k + 1] > 0xDFFF)) continue;
        expected += FromUnits(made16, k, high && k + 1 < made16.size() ? 2 : 1);
        if (high && k + 1 < made16.size()) ++k;
    }
    if (Run::Text(made, "fromCharCode") != expected) Fail("fromCharCode", t);
}

void RunOne(const uint8_t* data, size_t size)
{
    const uint8_t op = data[0] % OP_COUNT, param = data[1];
    const uint8_t* rest = data + 2;
    const size_t restSize = size - 2;
    std::vector<std::string> texts;
    size_t from = 0;
    for (size_t k = 0; k <= restSize && texts.size() < 3; ++k)
        if (k == restSize || rest[k] == 0) {
            texts.emplace_back(reinterpret_cast<const char*>(rest + from), std::min(k - from, kMaxText));
            from = k + 1;
        }
    while (texts.size() < 3)
        texts.emplace_back();
    const bool regexp = op == OP_REGEXP || op == OP_SPLIT_REGEXP || op == OP_REPLACE_REGEXP || op == OP_MATCH_SEARCH;
    if (regexp) {
        // Pattern first for exec, the subject first for the String members.
        const bool patternFirst = op == OP_REGEXP;
        texts[patternFirst ? 0 : 1].resize(std::min(texts[patternFirst ? 0 : 1].size(), kMaxPattern));
        const size_t subjectCap = op == OP_SPLIT_REGEXP ? kMaxSplitSubject : kMaxSubject;
        texts[patternFirst ? 1 : 0].resize(std::min(texts[patternFirst ? 1 : 0].size(), subjectCap));
    }
    Run run;
    Fuzz_Refusable([&] {
        switch (op) {
        case OP_DATE_PARSE:
            DateParse(run, texts[0]);
            break;
        case OP_JSON:
            JsonRoundTrip(run, texts[0]);
            break;
        case OP_PARSE_INT:
        case OP_NUMBER_TEXT:
            NumberTexts(run, texts[0], op == OP_PARSE_INT ? param : 255);
            break;
        case OP_NUMBER_FORMAT:
            NumberFormats(run, rest, std::min<size_t>(restSize, 8), param);
            break;
        case OP_REGEXP:
            RegExpExec(run, texts[0], texts[1], param);
            break;
        case OP_SPLIT_TEXT:
            SplitText(run, texts[0], texts[1], param);
            break;
        case OP_SPLIT_REGEXP:
            SplitRegExp(run, texts[0], texts[1], param);
            break;
        case OP_REPLACE_TEXT:
            ReplaceText(run, texts[0], texts[1], texts[2], param);
            break;
        case OP_REPLACE_REGEXP:
            ReplaceRegExp(run, texts[0], texts[1], texts[2], param);
            break;
        case OP_MATCH_SEARCH:
            MatchSearch(run, texts[0], texts[1], param);
            break;
        case OP_UTF16:
            Utf16Members(run, texts[0], texts[1], param);
            break;
        default:
            break;
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    GC_SetMultithreaded(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 3 * kMaxText) return 0;
    RunOne(data, size);
    return 0;
}
