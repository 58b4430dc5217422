/*
 * Keeps one description per effect type name and builds effect objects from them. JSON text, from
 * the FEDS chunk or a global variable, goes through EffectInfo_Parse, which reads each parameter
 * with ReadParameter and its defaults and ranges with ReadValues. EffectsManager_GetInfo serves a
 * stored description first and makes one only when the name is absent. EffectsManager_CreateEffect
 * uses the kind to pick a shader or a constructor script, wraps the resulting host in an
 * EffectInstance and applies the defaults. Struct constructors run with the shared owner instance
 * as self, so it has to be set first.
 */
#include "render/EffectRegistry.h"

#include "core/ArgumentFetch.h"
#include "core/CScriptRef.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "datafile/ChunkReading.h"
#include "render/Effects.h"
#include "render/FilterHost.h"
#include "render/Shaders.h"
#include "script/BuiltinFunctions.h"
#include "script/Scripts.h"

#include <json-c/json.h>

#include <cstring>
#include <unordered_map>

namespace {

// The map owns the descriptions, while effect instances and filter hosts keep plain pointers to
// them. An entry must therefore outlive the effects made from it.
std::unordered_map<std::string, std::unique_ptr<EffectInfo>> g_effectInfos;
CInstance* g_effectOwner = nullptr;

// A JSON scalar as a script value, so that the argument fetchers convert (and refuse) it as they do arguments.
RValue JsonScalar(json_object* node)
{
    // Null, arrays and objects stay undefined. Integers pass through double, which is exact up to
    // 2^53.
    RValue v = RValue_MakeUndefined();
    switch (json_object_get_type(node)) {
    case json_type_boolean:
        v = RValue_MakeBool(json_object_get_boolean(node) != 0);
        break;
    case json_type_double:
    case json_type_int:
        v = RValue_MakeReal(json_object_get_double(node));
        break;
    case json_type_string:
        RValue_SetString(&v, json_object_get_string(node));
        break;
    default:
        break;
    }
    return v;
}

// The member's value as text (as a string argument reads it); false when the member is missing.
bool JsonText(json_object* object, const char* key, std::string* out)
{
    json_object* node = nullptr;
    if (!json_object_object_get_ex(object, key, &node)) return false;
    RValue v = JsonScalar(node);
    // A JSON null is found as a member but carries no value, so it counts as missing here instead
    // of reaching the string fetcher. The text is copied before RValue_Free because it may point
    // into the value.
    const char* text = RValue_Kind(&v) == KIND_UNDEFINED ? nullptr : Arg_GetString(&v, 0);
    if (text) *out = text;
    RValue_Free(&v);
    return text != nullptr;
}

// A missing member gives 0. For "arraysize" that means not an array; for "elements" it makes the
// value count 0, so no values are kept.
int32_t JsonInt(json_object* object, const char* key)
{
    json_object* node = nullptr;
    if (!json_object_object_get_ex(object, key, &node)) return 0;
    RValue v = JsonScalar(node);
    const int32_t n = Arg_GetInt32(&v, 0);
    RValue_Free(&v);
    return n;
}

// Appends one value converted by the parameter type; with ranges only numbers are kept (others stay zero).
void AddValue(EffectValues* values, int32_t type, json_object* node, bool range)
{
    RValue v = JsonScalar(node);
    switch (type) {
    case EFFECT_TYPE_FLOAT:
        values->numbers.push_back(Arg_GetFloat(&v, 0));
        break;
    case EFFECT_TYPE_INT:
        values->numbers.push_back(Arg_GetInt32(&v, 0));
        break;
    case EFFECT_TYPE_BOOL:
        // In a range, bools and samplers still add one placeholder per value, so positions in min
        // and max line up with those in the defaults.
        values->numbers.push_back(range ? 0 : (Arg_GetBool(&v, 0) ? 1 : 0));
        break;
    case EFFECT_TYPE_SAMPLER:
        if (range)
            values->texts.emplace_back();
        else
            values->texts.emplace_back(Arg_GetString(&v, 0));
        break;
    default:
        break;
    }
    RValue_Free(&v);
}

// Pads the values to the parameter's value count with zeros (or empty names).
void PadValues(EffectValues* values, int32_t type, int32_t count)
{
    // Samplers fill texts and the other known types fill numbers; an unknown type gets neither.
    // With a count of 4, numbers {1, 0.5} become {1, 0.5, 0, 0}.
    if (type == EFFECT_TYPE_SAMPLER)
        values->texts.resize(static_cast<size_t>(count));
    else if (type != EFFECT_TYPE_UNKNOWN)
        values->numbers.resize(static_cast<size_t>(count), 0.0);
}

// Defaults, min or max: an array of up to C values, or one value for a single-valued parameter.
void ReadValues(json_object* object, const char* key, const char* alternative, const EffectParamInfo& p,
                bool range, EffectValues* out)
{
    const int32_t count = p.ValueCount();
    json_object* node = nullptr;
    json_object* array = nullptr;
    // Both keys are tried for an array before a single value is considered, so an array under the
    // alternative key wins over a scalar under the main one.
    if (json_object_object_get_ex(object, key, &node) && json_object_is_type(node, json_type_array))
        array = node;
    else if (alternative && json_object_object_get_ex(object, alternative, &node) &&
             json_object_is_type(node, json_type_array))
        array = node;
    if (array != nullptr) {
        out->present = true;
        // With elements 2 and arraysize 3 the count is 6: of eight JSON values the first six are
        // kept, and four values get two zeros appended by PadValues.
        const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), json_object_array_length(array));
        for (size_t i = 0; i < n; ++i)
            AddValue(out, p.type, json_object_array_get_idx(array, i), range);
        PadValues(out, p.type, count);
        return;
    }
    // A lone scalar serves only a parameter of exactly one value. For a vector or an array
    // parameter it is ignored and present stays false.
    if (p.elements != 1 || p.arraySize != 0) return;
    json_object* single = nullptr;
    if (!json_object_object_get_ex(object, key, &single) &&
        !(alternative && json_object_object_get_ex(object, alternative, &single)))
        return;
    out->present = true;
    AddValue(out, p.type, single, range);
    PadValues(out, p.type, 1);
}

int32_t ParameterType(const std::string& text)
{
    if (text == "float") return EFFECT_TYPE_FLOAT;
    if (text == "int") return EFFECT_TYPE_INT;
    if (text == "bool") return EFFECT_TYPE_BOOL;
    if (text == "sampler") return EFFECT_TYPE_SAMPLER;
    return EFFECT_TYPE_UNKNOWN;
}

void ReadParameter(json_object* node, EffectParamInfo* p)
{
    p->hasName = JsonText(node, "name", &p->name);
    JsonText(node, "displayname", &p->displayName);
    // Type and sizes are read before the values, because ReadValues converts by p.type and cuts or
    // pads to p.ValueCount().
    std::string type;
    if (JsonText(node, "type", &type)) p->type = ParameterType(type);
    p->elements = JsonInt(node, "elements");
    p->arraySize = JsonInt(node, "arraysize");
    ReadValues(node, "defaults", "default", *p, false, &p->defaults);
    if (p->type == EFFECT_TYPE_FLOAT || p->type == EFFECT_TYPE_INT || p->type == EFFECT_TYPE_BOOL ||
        p->type == EFFECT_TYPE_SAMPLER) {
        ReadValues(node, "min", nullptr, *p, true, &p->min);
        ReadValues(node, "max", nullptr, *p, true, &p->max);
    }
    std::string options;
    if (p->type == EFFECT_TYPE_SAMPLER && JsonText(node, "options", &options)) {
        size_t start = 0;
        // Words must match exactly, without spaces. For "repeat|filter" the first bar is at 6,
        // giving "repeat"; start becomes 7, no further bar is found, and "filter" is the last
        // word. A trailing bar leaves start equal to the size, which substr accepts and turns into
        // an empty word.
        while (start <= options.size()) {
            const size_t bar = options.find('|', start);
            const std::string word = options.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            if (word == "repeat") p->repeat = true;
            if (word == "filter") p->filter = true;
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
    }
}

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

void EffectInfo_Parse(EffectInfo* info, const char* json)
{
    json_tokener_error error = json_tokener_success;
    json_object* root = json ? json_tokener_parse_verbose(json, &error) : nullptr;
    // A null text is reported the same way as malformed JSON, and the description is left
    // untouched.
    if (json == nullptr || error != json_tokener_success) {
        if (root) json_object_put(root);
        VM_ThrowErrorText("JSON parse error");
        return;
    }
    // The tree is released however the reading ends (a fetcher may raise an error).
    struct Tree
    {
        json_object* root;
        ~Tree() { json_object_put(root); }
    } tree{root};
    // The valid text "null" parses to a null root without an error. It ends here too, since json-c
    // takes a null pointer as the null type and json_object_put accepts it.
    if (!json_object_is_type(root, json_type_object)) return;
    info->hasName = JsonText(root, "name", &info->name);
    JsonText(root, "displayname", &info->displayName);
    std::string type;
    // Any other type, or none, leaves the kind unknown, and EffectsManager_CreateEffect then makes
    // nothing.
    if (JsonText(root, "type", &type)) {
        if (type == "filter") info->kind = EFFECT_KIND_FILTER;
        if (type == "effect") info->kind = EFFECT_KIND_EFFECT;
    }
    // A filter "blur" looks for the shader "blur_shader", while an effect "rain" looks for the
    // script "rain". The name and kind must be known by this point.
    info->targetName = info->kind == EFFECT_KIND_EFFECT ? info->name : info->name + "_shader";
    json_object* params = nullptr;
    if (!json_object_object_get_ex(root, "parameters", &params) || !json_object_is_type(params, json_type_array))
        return;
    const size_t n = json_object_array_length(params);
    for (size_t i = 0; i < n; ++i) {
        json_object* node = json_object_array_get_idx(params, i);
        if (!json_object_is_type(node, json_type_object)) {
            OutputConsole.Output("Malformed parameter in filter/effect %s\n", info->name.c_str());
            // Skipped entries take no slot, so an index into params can be lower than the index in
            // the JSON array. Code that pairs data with parameters has to count along params.
            continue;
        }
        info->params.emplace_back();
        ReadParameter(node, &info->params.back());
    }
}

bool Effect_LoadFEDS(const uint8_t* payload, uint32_t length)
{
    if (length < 8) return true; // no entry count: no entries
    const int32_t count = static_cast<int32_t>(GameData_U32(payload + 4));
    if (count <= 0) return true;
    // The sum is done in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
    // pass the test.
    if (uint64_t(count) * 4 + 8 > length) {
        GameData_SetLoadError("FEDS: the entry table runs past the chunk");
        return false;
    }
    const uint8_t* image = GameData_Image();
    const uint32_t imageSize = GameData_ImageSize();
    for (int32_t i = 0; i < count; ++i) {
        // Table offsets count from the start of the whole file image, not from the chunk. Each
        // leads to 8 bytes, the name offset and then the description offset, and a zero in any of
        // these places means absent.
        const uint32_t offset = GameData_U32(payload + 8 + 4 * uint64_t(i));
        if (offset == 0) continue;
        // A failure stops the loading but does not undo it: entries handled before this one stay
        // registered.
        if (uint64_t(offset) + 8 > imageSize) {
            GameData_SetLoadError("FEDS: entry %d lies outside the file", i);
            return false;
        }
        const char* name = nullptr;
        const char* json = nullptr;
        const uint32_t nameOffset = GameData_U32(image + offset), jsonOffset = GameData_U32(image + offset + 4);
        if (nameOffset != 0 && !GameData_ReadString(nameOffset, &name)) {
            GameData_SetLoadError("FEDS: the name of entry %d lies outside the file", i);
            return false;
        }
        if (jsonOffset != 0 && !GameData_ReadString(jsonOffset, &json)) {
            GameData_SetLoadError("FEDS: the description of entry %d lies outside the file", i);
            return false;
        }
        auto info = std::make_unique<EffectInfo>();
        // An entry without a description is still registered, with an unknown kind.
        // EffectsManager_GetInfo then finds it and tries neither the global variable nor the
        // naming rule.
        if (json != nullptr) EffectInfo_Parse(info.get(), json);
        // An entry without a name is kept under the empty name, where no layer finds it.
        EffectsManager_AddInfo(name ? name : "", std::move(info));
    }
    return true;
}

EffectInfo* EffectsManager_GetInfo(const char* typeName)
{
    const std::string key = typeName ? typeName : "";
    auto it = g_effectInfos.find(key);
    if (it != g_effectInfos.end()) return it->second.get();

    if (ZBObjectBase* global = GC_GetGlobalObject()) {
        // For a type "rain" the global variable is "rain_info". It is consulted only while no
        // description is registered, so a later change to it has no effect until the registry is
        // cleared.
        const std::string variable = key + "_info";
        const int32_t id = Code_Variable_Find(nullptr, variable.c_str());
        bool found = false;
        RValue* cell = id >= 0 ? Object_FindMemberIfPresent(global, variable.c_str(), &found) : nullptr;
        if (found && cell != nullptr) {
            const std::string text = Arg_GetString(cell, 0);
            OutputConsole.Output("Info string found for filter/effect \"%s\":\n%s\n", key.c_str(), text.c_str());
            auto info = std::make_unique<EffectInfo>();
            EffectInfo* raw = info.get();
            // Registering first hands ownership to the map, so raw stays valid even if the parse
            // raises an error. The entry then remains with whatever was filled in, and the next
            // call returns it without parsing again.
            EffectsManager_AddInfo(key.c_str(), std::move(info));
            EffectInfo_Parse(raw, text.c_str());
            return raw;
        }
    }
    auto info = std::make_unique<EffectInfo>();
    info->name = key;
    info->hasName = true;
    info->displayName = key;
    // With nothing but the name to go on, the prefix decides the kind: "_effect_rain" needs a
    // script of that same name, while "_filter_blur" is a filter needing "_filter_blur_shader".
    // Such a description has no parameters, hence no defaults to apply.
    if (StartsWith(key.c_str(), "effect_") || StartsWith(key.c_str(), "_effect_")) {
        info->kind = EFFECT_KIND_EFFECT;
        info->targetName = key;
    } else {
        info->kind = EFFECT_KIND_FILTER;
        info->targetName = key + "_shader";
    }
    EffectInfo* raw = info.get();
    EffectsManager_AddInfo(key.c_str(), std::move(info));
    return raw;
}

void EffectsManager_AddInfo(const char* typeName, std::unique_ptr<EffectInfo> info)
{
    // An earlier description under the same name is destroyed here, so pointers to it must no
    // longer be in use.
    g_effectInfos[typeName ? typeName : ""] = std::move(info);
}

bool EffectsManager_HasInfo(const char* typeName)
{
    // Counting leaves the map unchanged, where indexing would insert a null description that
    // EffectsManager_GetInfo would return.
    return g_effectInfos.count(typeName ? typeName : "") != 0;
}

void Effects_ClearRegistry()
{
    // The filter host prototype pointer is dropped together with the descriptions, so nothing
    // cached here carries over. The owner instance is left as it was.
    g_effectInfos.clear();
    FilterHost_ForgetPrototype();
}

void EffectsManager_SetOwnerInstance(CInstance* owner)
{
    // The pointer is borrowed; whoever sets it must replace or clear it before the instance goes
    // away.
    g_effectOwner = owner;
}

CInstance* EffectsManager_OwnerInstance()
{
    return g_effectOwner;
}

namespace {

// The dispose method of a struct host: its own "cleanup", when it has one.
void Effect_StructDispose(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    Effect_CallHostMethod(AsObjectArg(self), "cleanup", 0, nullptr);
}

// A struct made by the constructor script, with the owner instance as self; null when nothing was made.
ZBObjectBase* ConstructEffectStruct(int32_t scriptId)
{
    int32_t constructor = -1;
    // The struct is made through the built-in that performs "new" on a script, looked up by name
    // on each call. Without it no struct effect can be created.
    if (!Code_Function_Find("@@NewQILObject@@", &constructor) || constructor < 0) return nullptr;
    RValue argument = RValue_MakeInt32(scriptId);
    RValue made = RValue_MakeUndefined();
    VM_CallBuiltinArray(g_effectOwner, nullptr, &made, 1, constructor, &argument);
    // A constructor result that is not an object cannot be a host, so it is released and reported
    // as null.
    if (RValue_Kind(&made) != KIND_OBJECT || made.obj == nullptr) {
        RValue_Free(&made);
        return nullptr;
    }
    ZBObjectBase* host = made.obj;
    // FilterHost gives itself a member of the same name, so both kinds of host are disposed
    // through one entry point.
    host->AddObject("@@Dispose@@", CScriptRef_NewNative(Effect_StructDispose, 0, false), 0);
    // The instance's write barrier takes over the reference the value held.
    return host;
}

} // namespace

EffectInstance* EffectsManager_CreateEffect(const char* typeName)
{
    if (typeName == nullptr) return nullptr;
    EffectInfo* info = EffectsManager_GetInfo(typeName);
    ZBObjectBase* host = nullptr;
    if (info->kind == EFFECT_KIND_EFFECT) {
        const int32_t script = Script_FindByShortName(info->targetName.c_str());
        // The description stays registered even when its script or shader is missing, so a
        // repeated request fails here again without being described anew.
        if (script < 0) return nullptr;
        host = ConstructEffectStruct(script);
    } else if (info->kind == EFFECT_KIND_FILTER) {
        CShader* shader = nullptr;
        // Names are compared exactly and the first matching shader ends the search; slots without
        // a name are passed over.
        for (int32_t i = 0; i < Shader_Count() && shader == nullptr; ++i) {
            const char* name = Shader_GetName(i);
            if (name != nullptr && info->targetName == name) shader = Shader_Get(i);
        }
        if (shader == nullptr) return nullptr;
        host = new FilterHost(shader, info);
    }
    // Reached with null for an unknown kind or when the constructor made no struct.
    if (host == nullptr) return nullptr;
    auto* effect = new EffectInstance(host, info);
    // Defaults become members of the host, which is why the host has to exist first. A filter host
    // reads them back as uniforms on each pass.
    effect->ApplyDefaults();
    return effect;
}
