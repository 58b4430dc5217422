// The parameters of an effect as members of its host: defaults from the description, values stored with room
// layers, and the access of the fx built-ins.
#include "render/EffectRegistry.h"

#include "platform/SeamRegistry.h"
#include "render/Effects.h"

#include "core/CScriptRef.h"
#include "core/GCHeap.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "script/EntryPoints.h"

namespace {

EffectServices g_effectServices;
SEAM_REGISTER(g_effectServices);

// One value of a parameter as a script value: reals for floats, 32-bit integers for ints and bools, the sprite
// index of a sampler's sprite name; undefined for an unknown type.
RValue ParameterValue(int32_t type, const EffectValues& values, size_t i)
{
    // Missing numbers read as 0, so a four-value float parameter given only 1 and 0.5 becomes 1,
    // 0.5, 0, 0. Ints drop their fraction, and any nonzero number makes a bool 1.
    switch (type) {
    case EFFECT_TYPE_FLOAT:
        return RValue_MakeReal(i < values.numbers.size() ? values.numbers[i] : 0.0);
    case EFFECT_TYPE_INT:
        return RValue_MakeInt32(i < values.numbers.size() ? static_cast<int32_t>(values.numbers[i]) : 0);
    case EFFECT_TYPE_BOOL:
        return RValue_MakeInt32(i < values.numbers.size() && values.numbers[i] != 0 ? 1 : 0);
    case EFFECT_TYPE_SAMPLER: {
        const char* name = i < values.texts.size() ? values.texts[i].c_str() : "";
        // Without a sprite lookup service a sampler gets -1; a missing text is looked up as an
        // empty name.
        return RValue_MakeInt32(g_effectServices.spriteFind ? g_effectServices.spriteFind(name) : -1);
    }
    default:
        return RValue_MakeUndefined();
    }
}

// Sets the host's own member of that name from count values: one value, or an array of count values.
void SetMember(ZBObjectBase* host, const char* name, int32_t type, int32_t count, const EffectValues& values)
{
    RValue* cell = host->FindOrAllocVarByName(name);
    // The old value is released before the cell is overwritten, and the cell is left undefined so
    // that it holds nothing stale while the new value is built.
    RValue_Free(cell);
    *cell = RValue_MakeUndefined();
    // A count of 0 or 1 stores a plain value, not an array of one.
    if (count < 2) {
        *cell = ParameterValue(type, values, 0);
        return;
    }
    RValue array = RValue_MakeUndefined();
    RValue_MakeNewArray(&array);
    for (int32_t i = 0; i < count; ++i) {
        RValue element = ParameterValue(type, values, static_cast<size_t>(i));
        // Inside an array an unknown type becomes 0, whereas a single value of unknown type stays
        // undefined.
        if (RValue_Kind(&element) == KIND_UNDEFINED) element = RValue_MakeReal(0);
        RValue_SetArrayElement(&array, &element, nullptr, i);
    }
    *cell = array;
    // The cell now holds the array, so the local is not freed; the barrier tells the collector
    // that the host refers to it.
    GC_WriteBarrier(host, array.arr);
}

const EffectParamInfo* FindParameter(const EffectInfo* info, const char* name)
{
    if (info == nullptr || name == nullptr) return nullptr;
    // Names match exactly, including case, and the first match wins.
    for (const EffectParamInfo& p : info->params)
        if (p.hasName && p.name == name) return &p;
    return nullptr;
}

} // namespace

void Effects_SetServices(const EffectServices& services)
{
    g_effectServices = services;
}

const EffectServices& Effects_Services()
{
    return g_effectServices;
}

void EffectInstance::ApplyDefaults()
{
    if (m_host == nullptr || m_info == nullptr) return;
    // Parameters without a name or a default are skipped, so whatever the host already holds under
    // them stays. Defaults overwrite existing members, so values stored with a layer have to be
    // applied after this call to last.
    for (const EffectParamInfo& p : m_info->params)
        if (p.hasName && p.defaults.present) SetMember(m_host, p.name.c_str(), p.type, p.ValueCount(), p.defaults);
}

void EffectInstance::SetParameterValues(const char* name, int32_t type, int32_t count, const EffectValues& values)
{
    // Needs only the host: the name is not checked against the effect's description, and type and
    // count come from the caller.
    if (m_host == nullptr || name == nullptr) return;
    SetMember(m_host, name, type, count, values);
}

bool EffectInstance::GetParameterNames(RValue* result)
{
    // On failure the caller's result is left untouched; it is released and replaced only once
    // there are names to list.
    if (m_host == nullptr || m_info == nullptr || m_info->params.empty()) return false;
    RValue_Free(result);
    RValue_MakeNewArray(result);
    int32_t i = 0;
    for (const EffectParamInfo& p : m_info->params) {
        RValue text = RValue_MakeUndefined();
        RValue_SetString(&text, p.name.c_str());
        RValue_SetArrayElement(result, &text, nullptr, i++);
        RValue_Free(&text);
    }
    return true;
}

RValue* EffectInstance::GetParameter(const char* name)
{
    if (m_host == nullptr || m_info == nullptr || m_info->params.empty()) return nullptr;
    const EffectParamInfo* p = FindParameter(m_info, name);
    // This is the host's own cell rather than a copy, so writing through it changes the parameter.
    // An unknown name gives null and adds nothing to the host.
    return p ? m_host->FindOrAllocVarByName(p->name.c_str()) : nullptr;
}

// Builds a new object with one member per named parameter, filled from the host's current values.
// Null means there is no host, no description or no parameters.
ZBObjectBase* EffectInstance::GetParameters()
{
    if (m_host == nullptr || m_info == nullptr || m_info->params.empty()) return nullptr;
    RValue made = RValue_MakeUndefined();
    RValue_InitNewObject(&made);
    ZBObjectBase* values = made.obj;
    values->m_className = "EffectParameterObject";
    for (const EffectParamInfo& p : m_info->params) {
        if (!p.hasName) continue;
        bool found = false;
        const RValue* current = Object_FindMemberIfPresent(m_host, p.name.c_str(), &found);
        // Stays undefined when the host lacks the member, so the name still appears in the new
        // object.
        RValue copy = RValue_MakeUndefined();
        if (found && current) RValue_Copy(&copy, current);
        values->AddValue(p.name.c_str(), &copy, 0);
        RValue_Free(&copy);
    }
    return values;
}

bool EffectInstance::SetParameter(const char* name, const RValue* value)
{
    if (m_host == nullptr || m_info == nullptr || m_info->params.empty() || value == nullptr) return false;
    const EffectParamInfo* p = FindParameter(m_info, name);
    // Refusing undescribed names keeps this path from adding unrelated members to the host.
    if (p == nullptr) return false;
    // The value is passed on as it is, without conversion to the parameter's declared type.
    m_host->AddValue(p->name.c_str(), value, 0);
    return true;
}

bool EffectInstance::SetParameters(ZBObjectBase* values)
{
    if (values == nullptr || m_host == nullptr || m_info == nullptr || m_info->params.empty()) return false;
    // Walking the description rather than the given object means that extra members are ignored
    // and parameters absent from it keep their values on the host.
    for (const EffectParamInfo& p : m_info->params) {
        bool found = false;
        const RValue* v = Object_FindMemberIfPresent(values, p.name.c_str(), &found);
        if (found && v != nullptr) m_host->AddValue(p.name.c_str(), v, 0);
    }
    // True means that the effect has parameters to set, even if none of the given members matched.
    return true;
}
