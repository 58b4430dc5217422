// The pattern members of String.prototype: match, replace, search and split, with a RegExp (matched by PCRE)
// or a plain text as the pattern. Every position is a byte offset into the UTF-8 text.
//
// Deliberate difference from ECMAScript: a global replace by a regular expression replaces at most the first
// 100 matches.
#include <pcre.h>

#include <string>
#include <vector>

#include "core/GCHeap.h"
#include "core/HeldValues.h"
#include "core/RunTimeError.h"
#include "core/ValueText.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"
#include "objectmodel/PropertyIterator.h"
#include "objectmodel/RegExpObject.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardSupport.h"
#include "objectmodel/StringObject.h"
#include "objectmodel/TypeConversion.h"
#include "objectmodel/Utf16String.h"

namespace {

constexpr int kSpMaxReplaced = 100;

struct SpEntry
{
    int32_t start;
    int32_t end;
    std::string text;
};
using SpMatch = std::vector<SpEntry>;

// The RegExp of an argument: itself, or one constructed from it; null when none results.
ZBObjectBase* SpRegExpOf(const RValue* argument, RValue* holder)
{
    ZBObjectBase* o = JS_ObjectOf(argument);
    if (JS_HasClass(o, "RegExp")) return o;
    const RValue undefined = RValue_MakeUndefined();
    JS_RegExpConstruct(holder, argument, &undefined);
    return JS_ObjectOf(holder);
}

// Whether a script error was raised since the routine began and a try record took it: the routine then ends
// at once (its result is not used) instead of going on with what the failed step left.
bool SpRaised()
{
    return g_PendingException.handlerFound;
}

bool SpTruth(ZBObjectBase* o, const char* name)
{
    HeldValue held; // let go of also when the conversion raises an error
    JS_GetOwned(o, &held.v, name);
    return RValue_Kind(&held.v) != KIND_UNSET && JS_ToBoolean(&held.v);
}

void SpAppendString(ZBObjectBase* array, const std::string& text, uint32_t flags)
{
    ZBObjectBase* store = JS_ElementStoreOf(array);
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, text.c_str());
    JS_ArraySetElement(store, store->m_slotCount, &v);
    store->m_slots[store->m_slotCount - 1].flags = flags;
    RValue_Free(&v);
}

uint32_t SpCount(ZBObjectBase* array)
{
    ZBObjectBase* store = JS_ElementStoreOf(array);
    return store != nullptr ? store->m_slotCount : 0;
}

SpMatch SpRecord(const std::string& s, const int* vector, int n)
{
    SpMatch m(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        m[j].start = vector[2 * j];
        m[j].end = vector[2 * j + 1];
        if (m[j].start >= 0 && m[j].end >= m[j].start) m[j].text = s.substr(m[j].start, m[j].end - m[j].start);
    }
    return m;
}

// The text of a replacement value as the text builder writes it; false after raising the run-time error.
bool SpAppendValue(std::string* out, const RValue* value)
{
    if (RValue_Kind(value) == KIND_UNDEFINED) {
        VM_ThrowError("unable to add undefined to a string");
        return false;
    }
    GrowableText text;
    text.Init(64);
    RValue_AppendText(&text, value);
    out->append(text.Text(), static_cast<size_t>(text.Length()));
    return true;
}

// Calls the replacer with the arguments and appends the text of what it answers; false after an error.
bool SpCallReplacer(std::string* out, const RValue* replacement, HeldValues* argv)
{
    ZBObjectBase* scope = GC_GetGlobalObject();
    HeldValue answer;
    answer.v = RValue_MakeUndefined();
    const int status = JS_CallFunctionObject(scope, scope, &answer.v, replacement->obj,
                                             static_cast<int32_t>(argv->values.size()), argv->values.data());
    return status != JS_STATUS_EXCEPTION && SpAppendValue(out, &answer.v);
}

void SpExpandTemplate(std::string* out, const std::string& tpl, const std::string& s, const SpMatch& m)
{
    const int32_t n = static_cast<int32_t>(m.size());
    for (size_t i = 0; i < tpl.size(); ++i) {
        char c = tpl[i];
        if (c != '$' || i + 1 >= tpl.size()) {
            *out += c;
            continue;
        }
        char d = tpl[i + 1];
        if (d == '$') {
            *out += '$';
            ++i;
        } else if (d == '&') {
            *out += m[0].text;
            ++i;
        } else if (d == '`') {
            *out += s.substr(0, static_cast<size_t>(m[0].start));
            ++i;
        } else if (d == '\'') {
            *out += s.substr(static_cast<size_t>(m[0].end));
            ++i;
        } else if (d >= '0' && d <= '9') {
            int entry = d - '0';
            ++i;
            if (n >= 10 && i + 1 < tpl.size() && tpl[i + 1] >= '0' && tpl[i + 1] <= '9') {
                entry = entry * 10 + (tpl[i + 1] - '0');
                ++i;
            }
            if (entry < n) *out += m[entry].text;
        } else {
            *out += c;
            *out += d;
            ++i;
        }
    }
}

// The result of the regular-expression form of replace; false after an error.
bool SpExpandReplacement(std::string* out, const std::string& s, bool function, const RValue* replacement,
                         const std::vector<SpMatch>& matches, const std::string& tpl)
{
    *out = s.substr(0, static_cast<size_t>(matches[0][0].start));
    for (size_t k = 0; k < matches.size(); ++k) {
        const SpMatch& m = matches[k];
        if (function) {
            // The replacer's arguments and its result are let go of however the call ends, a raised error
            // included.
            HeldValues argv(m.size() + 2);
            for (size_t j = 0; j < m.size(); ++j)
                RValue_SetString(&argv.values[j], m[j].text.c_str());
            argv.values[m.size()] = RValue_MakeReal(m[0].start);
            RValue_SetString(&argv.values[m.size() + 1], s.c_str());
            if (!SpCallReplacer(out, replacement, &argv)) return false;
        } else {
            SpExpandTemplate(out, tpl, s, m);
        }
        size_t from = static_cast<size_t>(m[0].end);
        size_t to = k + 1 < matches.size() ? static_cast<size_t>(matches[k + 1][0].start) : s.size();
        if (to > from) *out += s.substr(from, to - from);
    }
    return true;
}

// The first occurrence of p in s at a code-point boundary, or npos.
size_t SpFind(const std::string& s, const std::string& p)
{
    if (s.empty()) return std::string::npos;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (s.compare(i, p.size(), p) == 0) return i;
    }
    return std::string::npos;
}

bool SpText(const RValue* v, std::string* text)
{
    RValue t = RValue_MakeOfKind(KIND_UNSET);
    int status = F_JS_ToString(&t, v);
    if (status == JS_STATUS_OK) *text = t.str != nullptr && t.str->m_text != nullptr ? t.str->m_text : "";
    RValue_Free(&t);
    if (status == JS_STATUS_CANNOT_CONVERT) JS_ThrowTypeError("NoMessage");
    return status == JS_STATUS_OK;
}

} // namespace

int32_t JS_SplitMatch(const std::string& text, int32_t position, const std::string& separator)
{
    if (position < 0 || static_cast<size_t>(position) + separator.size() > text.size()) return -1;
    if (text.compare(static_cast<size_t>(position), separator.size(), separator) != 0) return -1;
    return position + static_cast<int32_t>(separator.size());
}

void JS_StringMatch(BUILTIN_ARGS)
{
    std::string s;
    if (!JS_StringThisText(self, &s)) return;
    RValue holder = RValue_MakeUndefined();
    ZBObjectBase* r = SpRegExpOf(JS_Arg(argc, args, 0), &holder);
    if (r == nullptr) return;
    // The subject's text is held however match ends: the flag read, exec and the lastIndex reads may raise.
    HeldValue subject;
    RValue_SetString(&subject.v, s.c_str());
    const bool global = SpTruth(r, "global");
    if (SpRaised()) return;
    if (!global) {
        JS_RegExpExec(result, r, &subject.v);
        return;
    }
    RValue zero = RValue_MakeReal(0);
    JS_Put(r, "lastIndex", &zero, false);
    RValue array = RValue_MakeUndefined();
    JS_NewArray(&array, 0);
    int32_t previous = 0;
    for (;;) {
        RValue found = RValue_MakeUndefined();
        JS_RegExpExec(found, r, &subject.v);
        // A raised error a try record takes (a lastIndex exec cannot write) ends the scan: searching on from a
        // lastIndex that does not move would never end.
        if (SpRaised()) return;
        if (RValue_Kind(&found) != KIND_OBJECT || found.obj == nullptr) {
            RValue_Free(&found);
            break;
        }
        int32_t lastIndex = 0;
        {
            HeldValue last; // let go of also when the conversion raises an error
            JS_GetOwned(r, &last.v, "lastIndex");
            lastIndex = RValue_Kind(&last.v) == KIND_UNSET ? 0 : RValue_ToInt32(&last.v);
        }
        if (lastIndex == previous) {
            RValue next = RValue_MakeReal(lastIndex + 1.0);
            JS_Put(r, "lastIndex", &next, false);
            previous = lastIndex + 1;
        } else {
            previous = lastIndex;
        }
        ZBObjectBase* store = JS_ElementStoreOf(found.obj);
        if (store != nullptr && store->m_slotCount > 0) {
            ZBObjectBase* target = JS_ElementStoreOf(array.obj);
            JS_ArraySetElement(target, target->m_slotCount, &store->m_slots[0]);
            target->m_slots[target->m_slotCount - 1].flags = PROPERTY_ALL;
        }
    }
    RValue_Free(&result);
    result = SpCount(array.obj) > 0 ? array : RValue_MakeOfKind(KIND_NULL);
}

void JS_StringSearch(BUILTIN_ARGS)
{
    std::string s;
    if (!JS_StringThisText(self, &s)) return;
    RValue holder = RValue_MakeUndefined();
    ZBObjectBase* r = SpRegExpOf(JS_Arg(argc, args, 0), &holder);
    if (r == nullptr) return;
    int vector[30];
    int n = JS_RegExpSearch(r, s.c_str(), static_cast<int32_t>(s.size()), 0, vector, 30, "unknown error\n");
    JS_ResultReal(result, n >= 0 ? vector[0] : -1);
}

void JS_StringReplace(BUILTIN_ARGS)
{
    std::string s;
    if (!JS_StringThisText(self, &s)) return;
    const RValue* search = JS_Arg(argc, args, 0);
    const RValue* replacement = JS_Arg(argc, args, 1);
    ZBObjectBase* r = JS_ObjectOf(search);
    bool function = JS_IsCallable(replacement);
    if (JS_HasClass(r, "RegExp")) {
        bool global = SpTruth(r, "global");
        if (SpRaised()) return;
        std::string tpl;
        if (!function) {
            std::string unused;
            if (!SpText(replacement, &unused)) return;
            if (!SpAppendValue(&tpl, replacement)) return;
        }
        std::vector<SpMatch> matches;
        int vector[100];
        const auto length = static_cast<int32_t>(s.size());
        if (global) {
            RValue zero = RValue_MakeReal(0);
            JS_Put(r, "lastIndex", &zero, false);
            int32_t start = 0;
            for (;;) {
                int32_t entries = 0;
                int32_t end = JS_RegExp_MatchFrom(r, s.c_str(), length, vector, 100, &entries, start);
                if (SpRaised()) return; // a lastIndex it cannot write: no replacer runs after the error
                if (end < 0) break;
                if (matches.size() < kSpMaxReplaced) matches.push_back(SpRecord(s, vector, entries));
                start = end == start ? end + 1 : end;
                if (start > length) break;
            }
        } else {
            int32_t entries = 0;
            if (JS_RegExp_MatchFrom(r, s.c_str(), length, vector, 100, &entries, 0) >= 0)
                matches.push_back(SpRecord(s, vector, entries));
            if (SpRaised()) return;
        }
        // A match that filled no entry (a vector too small) cannot be replaced.
        for (size_t i = matches.size(); i-- > 0;)
            if (matches[i].empty()) matches.erase(matches.begin() + static_cast<std::ptrdiff_t>(i));
        if (matches.empty()) {
            JS_ResultString(result, s.c_str());
            return;
        }
        std::string out;
        if (SpExpandReplacement(&out, s, function, replacement, matches, tpl)) JS_ResultString(result, out.c_str());
        return;
    }
    std::string p;
    if (!SpText(search, &p)) return;
    size_t at = SpFind(s, p);
    if (at == std::string::npos) {
        JS_ResultString(result, s.c_str());
        return;
    }
    std::string out = s.substr(0, at);
    if (function) {
        HeldValues argv(3);
        RValue_SetString(&argv.values[0], p.c_str());
        argv.values[1] = RValue_MakeReal(static_cast<double>(at));
        RValue_SetString(&argv.values[2], s.c_str());
        if (!SpCallReplacer(&out, replacement, &argv)) return;
    } else {
        std::string tpl;
        if (!SpText(replacement, &tpl)) return;
        for (size_t i = 0; i < tpl.size(); ++i) {
            if (tpl[i] != '$' || i + 1 >= tpl.size()) {
                out += tpl[i];
                continue;
            }
            char d = tpl[++i];
            if (d == '$')
                out += '$';
            else if (d == '&')
                out += p;
            else if (d == '\'')
                out += s.substr(at + p.size());
            else if (d == '`')
                out += s.substr(0, at);
            else {
                out += '$';
                out += d;
            }
        }
    }
    out += s.substr(at + p.size());
    JS_ResultString(result, out.c_str());
}

void JS_StringSplit(BUILTIN_ARGS)
{
    std::string s;
    if (!JS_StringThisText(self, &s)) return;
    JS_NewArray(&result, 0);
    ZBObjectBase* a = result.obj;
    const RValue* separator = JS_Arg(argc, args, 0);
    uint32_t lim = 0xFFFFFFFFu;
    if (argc > 1 && RValue_Kind(&args[1]) != KIND_UNDEFINED) {
        RValue n = RValue_MakeOfKind(KIND_UNSET);
        const int status = F_JS_ToUint32(&n, &args[1]);
        if (status == JS_STATUS_CANNOT_CONVERT) JS_ThrowTypeError("NoMessage");
        if (status != JS_STATUS_OK) return;
        lim = static_cast<uint32_t>(n.real);
    }
    if (argc < 1 || RValue_Kind(separator) == KIND_UNDEFINED) {
        SpAppendString(a, s, 6);
        return;
    }
    ZBObjectBase* r = JS_ObjectOf(separator);
    bool regexp = JS_HasClass(r, "RegExp");
    std::string text;
    if (!regexp && !SpText(separator, &text)) return;
    if (lim == 0) return;
    const auto length = static_cast<int32_t>(s.size());
    if (!regexp) {
        if (s.empty()) {
            if (JS_SplitMatch(s, 0, text) < 0) SpAppendString(a, s, 6);
            return;
        }
        int32_t p = 0, q = 0;
        while (q != length) {
            int32_t e = JS_SplitMatch(s, q, text);
            if (e < 0 || e == p) {
                ++q;
                continue;
            }
            SpAppendString(a, s.substr(p, q - p), 6);
            if (SpCount(a) == lim) return;
            p = q = e;
        }
        SpAppendString(a, s.substr(p), 6);
        return;
    }
    int vector[100];
    void* compiled = r->m_pattern;
    void* study = r->m_patternStudy;
    if (s.empty()) {
        const int n = compiled != nullptr ? JS_RegExpPcreExec(compiled, study, "", 0, 0, vector, 100) : -1;
        if (n < PCRE_ERROR_NOMATCH) JS_RegExpReportError(n, "unkown error\n");
        if (n < 0) SpAppendString(a, s, 6);
        return;
    }
    int32_t p = 0, q = 0;
    // A matcher error (a limit reached) is reported once for the split, not once for each byte it searches from.
    bool reported = false;
    while (q < length) {
        int n = compiled != nullptr ? JS_RegExpPcreExec(compiled, study, s.c_str(), length, q, vector, 100) : -1;
        ++q;
        if (n < PCRE_ERROR_NOMATCH && !reported) {
            JS_RegExpReportError(n, "unkown error\n");
            reported = true;
        }
        if (n == 0) n = 100 / 3; // more groups than the vector holds: the pairs it holds are filled
        if (n < 0) continue;     // no match, and matcher errors, count as no match
        int32_t start = vector[0], end = vector[1];
        if (end == p) continue;
        // The text from the previous piece's end to the match: none when the match's reported start lies before
        // that end (a \K inside a lookbehind sets it back over text already taken).
        SpAppendString(a, start > p ? s.substr(p, start - p) : std::string(), 6);
        if (SpCount(a) == lim) return;
        for (int j = 1; j < n; ++j) {
            int32_t gs = vector[2 * j], ge = vector[2 * j + 1];
            SpAppendString(a, gs >= 0 && ge >= gs ? s.substr(gs, ge - gs) : std::string(), 6);
            if (SpCount(a) == lim) return;
        }
        p = q = end;
    }
    SpAppendString(a, s.substr(p), 6);
}
