// The registry of layer effect types: every type is known by its name and described by an EffectInfo (names,
// kind, the shader or constructor script it needs, typed parameters with defaults, ranges and sampler options).
// Descriptions come from the FEDS chunk of the game data, from a global variable named after the type with
// "_info" appended holding a JSON text, or are made from the name alone; effect objects are created from them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInstance;
class EffectInstance;

enum EffectKind : int32_t
{
    EFFECT_KIND_UNKNOWN = 0,
    EFFECT_KIND_FILTER = 1, // a shader run over the layer's finished picture
    EFFECT_KIND_EFFECT = 2, // a struct made by a constructor script, given the layer's callbacks
};

// Parameter types (the numbers stored with room layers).
enum EffectParameterType : int32_t
{
    EFFECT_TYPE_UNKNOWN = 0,
    EFFECT_TYPE_FLOAT = 1,
    EFFECT_TYPE_INT = 2,
    EFFECT_TYPE_BOOL = 3,
    EFFECT_TYPE_SAMPLER = 4,
};

// Values of one parameter: numbers (floats, ints, bools 0 or 1) or sprite names (samplers).
struct EffectValues
{
    bool present = false;
    std::vector<double> numbers;
    std::vector<std::string> texts;
};

struct EffectParamInfo
{
    std::string name;
    bool hasName = false;
    std::string displayName;
    int32_t type = EFFECT_TYPE_UNKNOWN;
    int32_t elements = 0;
    int32_t arraySize = 0; // 0: not an array
    EffectValues defaults, min, max;
    bool repeat = false;
    bool filter = false;

    // elements x arraysize, an arraysize of 0 counting as 1.
    int32_t ValueCount() const { return elements * (arraySize == 0 ? 1 : arraySize); }
};

struct EffectInfo
{
    std::string name;
    bool hasName = false;
    std::string displayName;
    std::string targetName; // the shader (filters) or constructor script (effects)
    int32_t kind = EFFECT_KIND_UNKNOWN;
    std::vector<EffectParamInfo> params;
};

// Fills a description from its JSON text. Invalid JSON raises "JSON parse error"; a text that is not an object
// leaves the description empty.
void EffectInfo_Parse(EffectInfo* info, const char* json);

// Reads the FEDS chunk (entries of type name and JSON description); false when its table lies outside the data.
bool Effect_LoadFEDS(const uint8_t* payload, uint32_t length);

// The description of a type, made and registered when missing; never null. Descriptions live until
// Effects_ClearRegistry, or until a description of the same name replaces them.
EffectInfo* EffectsManager_GetInfo(const char* typeName);
void EffectsManager_AddInfo(const char* typeName, std::unique_ptr<EffectInfo> info);
// Whether the registry holds a description of that name (none is made).
bool EffectsManager_HasInfo(const char* typeName);
void Effects_ClearRegistry();

// The instance that runs effect constructors; null before the game start pass.
void EffectsManager_SetOwnerInstance(CInstance* owner);
CInstance* EffectsManager_OwnerInstance();

// An effect object of the type, with its host (a filter host over the type's shader, or the struct its
// constructor script makes) and the description's defaults; null when the shader or script does not exist or
// the kind is unknown.
EffectInstance* EffectsManager_CreateEffect(const char* typeName);
