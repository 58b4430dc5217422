// The text-heavy standard objects next to what they wrap: JSON.parse and JSON.stringify of a 1 MB document
// against the json_parse/json_stringify built-ins' routines and json-c itself, and RegExp.prototype.exec
// stepping through 1 MB of text against pcre_exec called directly on the same pattern.
#include <benchmark/benchmark.h>
#include <json-c/json.h>
#include <pcre.h>

#include <string>

#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/ZBObjectBase.h"
#include "io/Json.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/JsonObject.h"
#include "objectmodel/Properties.h"
#include "objectmodel/RegExpObject.h"
#include "objectmodel/StandardObjects.h"
#include "objectmodel/StandardSupport.h"

namespace {

// About 1 MB of JSON: an array of records with numbers, texts, a nested array and a flag.
const std::string& Document()
{
    static std::string text = [] {
        std::string s = "[";
        for (int i = 0; s.size() < (1u << 20); ++i) {
            if (i > 0) s += ",";
            s += "{\"id\": " + std::to_string(i) + ", \"name\": \"enemy_" + std::to_string(i % 97) +
                 "\", \"x\": " + std::to_string(i * 1.25) + ", \"tags\": [1, 2, 3], \"alive\": true}";
        }
        return s + "]";
    }();
    return text;
}

// About 1 MB of text with a match every 64 bytes or so.
const std::string& Haystack()
{
    static std::string text = [] {
        std::string s;
        for (int i = 0; s.size() < (1u << 20); ++i)
            s += "the quick brown fox jumps over the lazy dog " + std::to_string(i) + " score=" + std::to_string(i * 7) +
                 ";";
        return s;
    }();
    return text;
}

ZBObjectBase* MemberFunction(ZBObjectBase* object, const char* name)
{
    RValue f = RValue_MakeOfKind(KIND_UNSET);
    JS_Get(object, &f, name);
    return f.obj;
}

ZBObjectBase* JsonObject()
{
    static ZBObjectBase* json = [] {
        ZBObjectBase* holder = JS_NewPlainObject();
        JS_InitArrayObjects(nullptr);
        JS_InitJsonObject(holder);
        RValue v = RValue_MakeOfKind(KIND_UNSET);
        JS_Get(holder, &v, "JSON");
        return v.obj;
    }();
    return json;
}

void JsonObjectParse(benchmark::State& state)
{
    ZBObjectBase* parse = MemberFunction(JsonObject(), "parse");
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, Document().c_str());
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        static_cast<CScriptRef*>(parse)->m_nativeRoutine(result, nullptr, nullptr, 1, &text);
        benchmark::DoNotOptimize(result.obj);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Document().size()));
}
BENCHMARK(JsonObjectParse)->Unit(benchmark::kMillisecond);

// json_parse's reading (Json_Parse) or one of its routes, over the document.
template <bool (*Parse)(const char*, size_t, RValue*)> void ParseDocumentWith(benchmark::State& state)
{
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        Parse(Document().c_str(), Document().size(), &result);
        benchmark::DoNotOptimize(result.v64);
        RValue_Free(&result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Document().size()));
}

void JsonBuiltinParse(benchmark::State& state)
{
    ParseDocumentWith<Json_Parse>(state);
}
BENCHMARK(JsonBuiltinParse)->Unit(benchmark::kMillisecond);

// The same document through json-c's tree and its conversion, the route json_parse takes for texts the direct
// reader leaves to json-c.
void JsonBuiltinParseThroughTree(benchmark::State& state)
{
    ParseDocumentWith<Json_ParseThroughTree>(state);
}
BENCHMARK(JsonBuiltinParseThroughTree)->Unit(benchmark::kMillisecond);

void JsonCParse(benchmark::State& state)
{
    for (auto _ : state) {
        json_object* tree = json_tokener_parse(Document().c_str());
        benchmark::DoNotOptimize(tree);
        json_object_put(tree);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Document().size()));
}
BENCHMARK(JsonCParse)->Unit(benchmark::kMillisecond);

void JsonObjectStringify(benchmark::State& state)
{
    ZBObjectBase* parse = MemberFunction(JsonObject(), "parse");
    ZBObjectBase* stringify = MemberFunction(JsonObject(), "stringify");
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, Document().c_str());
    RValue value = RValue_MakeUndefined();
    static_cast<CScriptRef*>(parse)->m_nativeRoutine(value, nullptr, nullptr, 1, &text);
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        static_cast<CScriptRef*>(stringify)->m_nativeRoutine(result, nullptr, nullptr, 1, &value);
        benchmark::DoNotOptimize(result.str);
        RValue_Free(&result);
    }
}
BENCHMARK(JsonObjectStringify)->Unit(benchmark::kMillisecond);

void JsonBuiltinStringify(benchmark::State& state)
{
    RValue value = RValue_MakeUndefined();
    Json_Parse(Document().c_str(), Document().size(), &value);
    size_t length = 0;
    for (auto _ : state) {
        std::string text = Json_Stringify(&value);
        benchmark::DoNotOptimize(text.data());
        length = text.size();
    }
    state.counters["bytes"] = static_cast<double>(length);
}
BENCHMARK(JsonBuiltinStringify)->Unit(benchmark::kMillisecond);

void JsonCStringify(benchmark::State& state)
{
    json_object* tree = json_tokener_parse(Document().c_str());
    for (auto _ : state) {
        const char* text = json_object_to_json_string_ext(tree, JSON_C_TO_STRING_SPACED);
        benchmark::DoNotOptimize(text);
        // json-c keeps the text in the tree; drop it so every round writes it anew.
        json_object* copy = nullptr;
        json_object_deep_copy(tree, &copy, nullptr);
        json_object_put(tree);
        tree = copy;
    }
    json_object_put(tree);
}
BENCHMARK(JsonCStringify)->Unit(benchmark::kMillisecond);

// json-c writing the tree of the very value the built-in writes, its doubles in the built-in's "%.32g": the
// same document, the same number text and the same spaced layout.
void JsonCStringifySameTree(benchmark::State& state)
{
    RValue value = RValue_MakeUndefined();
    Json_Parse(Document().c_str(), Document().size(), &value);
    json_object* tree = Json_FromValue(&value);
    json_c_set_serialization_double_format("%.32g", JSON_C_OPTION_GLOBAL);
    size_t length = 0;
    for (auto _ : state) {
        const char* text = json_object_to_json_string_length(tree, JSON_C_TO_STRING_SPACED, &length);
        benchmark::DoNotOptimize(text);
    }
    json_c_set_serialization_double_format(nullptr, JSON_C_OPTION_GLOBAL);
    json_object_put(tree);
    state.counters["bytes"] = static_cast<double>(length);
}
BENCHMARK(JsonCStringifySameTree)->Unit(benchmark::kMillisecond);

const char* const kPattern = "score=(\\d+);";

// A global RegExp of the pattern.
RValue NewGlobalRegExp()
{
    RValue pattern = RValue_MakeUndefined(), flags = RValue_MakeUndefined();
    RValue_SetString(&pattern, kPattern);
    RValue_SetString(&flags, "g");
    RValue regexp = RValue_MakeUndefined();
    JS_RegExpConstruct(&regexp, &pattern, &flags);
    RValue_Free(&pattern);
    RValue_Free(&flags);
    return regexp;
}

// One global scan of the subject from its start, as a script loops over exec; the number of matches.
int64_t ScanAll(const RValue& regexp, const RValue& subject)
{
    int64_t matches = 0;
    RValue zero = RValue_MakeReal(0);
    JS_Put(regexp.obj, "lastIndex", &zero, false);
    for (;;) {
        RValue m = RValue_MakeUndefined();
        JS_RegExpExec(m, regexp.obj, &subject);
        if (RValue_Kind(&m) != KIND_OBJECT) break;
        ++matches;
    }
    return matches;
}

void RegExpExecGlobal(benchmark::State& state)
{
    if (g_JSArrayPrototype == nullptr) JS_InitArrayObjects(nullptr);
    RValue regexp = NewGlobalRegExp();
    RValue subject = RValue_MakeUndefined();
    RValue_SetString(&subject, Haystack().c_str());
    int64_t matches = 0;
    for (auto _ : state)
        matches += ScanAll(regexp, subject);
    state.counters["matches"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
}
BENCHMARK(RegExpExecGlobal)->Unit(benchmark::kMillisecond);

void PcreExecDirect(benchmark::State& state)
{
    const char* error = nullptr;
    int offset = 0;
    pcre* compiled = pcre_compile(kPattern, PCRE_JAVASCRIPT_COMPAT, &error, &offset, nullptr);
    pcre_extra* study = pcre_study(compiled, 0, &error);
    const std::string& s = Haystack();
    int64_t matches = 0;
    for (auto _ : state) {
        int start = 0;
        int vector[100];
        while (pcre_exec(compiled, study, s.c_str(), static_cast<int>(s.size()), start, 0, vector, 100) > 0) {
            // The same work per match as exec: the whole match and its group as texts.
            std::string whole(s, static_cast<size_t>(vector[0]), static_cast<size_t>(vector[1] - vector[0]));
            std::string group(s, static_cast<size_t>(vector[2]), static_cast<size_t>(vector[3] - vector[2]));
            benchmark::DoNotOptimize(whole.data());
            benchmark::DoNotOptimize(group.data());
            start = vector[1];
            ++matches;
        }
    }
    state.counters["matches"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
    pcre_free_study(study);
    pcre_free(compiled);
}
BENCHMARK(PcreExecDirect)->Unit(benchmark::kMillisecond);

// A heap of its own as a game has it (the memory manager's pools on, the collector and the standard objects
// started again), the global RegExp held by the global container, and the subject.
void StartGameScan(RValue& regexp, RValue& subject)
{
    MemoryManager_Init();
    GC_ResetCollector();
    GC_ResetHeap();
    GC_BeginGameLoad(0);
    GC_EndGameLoad();
    JS_ForgetStandardObjects();
    JS_InitArrayObjects(nullptr);
    regexp = NewGlobalRegExp();
    GCObjectContainer_Add(regexp.obj);
    subject = RValue_MakeUndefined();
    RValue_SetString(&subject, Haystack().c_str());
}

// The same global scan as a game runs it: the memory manager's pools on, and the collector taking back the
// round's match arrays at its end (counted in the time, as a game pays for them in its frames). Last of the
// file with the one after it: each starts a heap of its own, which the benchmarks above would not find their
// objects in.
void RegExpExecGlobalCollected(benchmark::State& state)
{
    RValue regexp = RValue_MakeUndefined();
    RValue subject = RValue_MakeUndefined();
    StartGameScan(regexp, subject);
    int64_t matches = 0;
    for (auto _ : state) {
        matches += ScanAll(regexp, subject);
        GC_CollectAll();
    }
    state.counters["matches"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
    RValue_Free(&subject);
}
BENCHMARK(RegExpExecGlobalCollected)->Unit(benchmark::kMillisecond);

// The collection alone of the same scan's match arrays: the scan runs outside the timing. (The scan leaves the
// arrays' lines out of the cache much as a game's frame would, so this is the collector's share of the time above.)
void RegExpScanCollectionAlone(benchmark::State& state)
{
    RValue regexp = RValue_MakeUndefined();
    RValue subject = RValue_MakeUndefined();
    StartGameScan(regexp, subject);
    int64_t matches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        matches += ScanAll(regexp, subject);
        state.ResumeTiming();
        GC_CollectAll();
    }
    state.counters["matches"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
    RValue_Free(&subject);
}
BENCHMARK(RegExpScanCollectionAlone)->Unit(benchmark::kMicrosecond);

// JSON.parse of the document as a game runs it: the memory manager's pools on, and the collector taking back each
// round's objects at its end (as json-c's tree is freed in each round of JsonCParse). A heap of its own, as the
// two scans above.
void JsonObjectParseInGame(benchmark::State& state)
{
    MemoryManager_Init();
    GC_ResetCollector();
    GC_ResetHeap();
    GC_BeginGameLoad(0);
    GC_EndGameLoad();
    JS_ForgetStandardObjects();
    ZBObjectBase* holder = JS_NewPlainObject();
    GCObjectContainer_Add(holder);
    JS_InitArrayObjects(nullptr);
    JS_InitJsonObject(holder);
    RValue json = RValue_MakeOfKind(KIND_UNSET);
    JS_Get(holder, &json, "JSON");
    ZBObjectBase* parse = MemberFunction(json.obj, "parse");
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, Document().c_str());
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        static_cast<CScriptRef*>(parse)->m_nativeRoutine(result, nullptr, nullptr, 1, &text);
        benchmark::DoNotOptimize(result.obj);
        GC_CollectAll();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Document().size()));
    RValue_Free(&text);
}
BENCHMARK(JsonObjectParseInGame)->Unit(benchmark::kMillisecond);

} // namespace
