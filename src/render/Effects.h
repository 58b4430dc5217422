// Effect objects: the value that scripts and layers hold for a layer effect. An EffectInstance points at a host
// object that carries the effect's parameters as ordinary members and answers the layer's callbacks
// ("layer_begin", "layer_end", "step", "room_start", "room_end") as function members. The instance keeps its
// host alive while anything reaches the instance.
#pragma once

#include <cstdint>

#include "core/ZBObjectBase.h"

struct RValue;
struct EffectInfo; // the description of an effect type, owned by the effect registry
struct EffectValues;
struct GRTexture;

class EffectInstance : public ZBObjectBase
{
public:
    // Registers the new instance with the collector, stores the host through the write barrier and takes the
    // next serial. The description may be null.
    explicit EffectInstance(ZBObjectBase* host, EffectInfo* info = nullptr);
    ~EffectInstance() override; // gives the object-table index back when the instance is still registered

    bool Mark(uint32_t* liveBits, int32_t bitCount) override; // also greys the host when it marked the instance
    void Free(bool recycle) override;                         // PreFree, variables, then deletes itself
    void ThreadFree(bool recycle, GCReleaseRecord* record) override;
    void PreFree() override; // clears the host reference, then the base's weak references

    // The host's parameter members set from the description's defaults.
    void ApplyDefaults();
    // One parameter member set from count values of the type (the values stored with a room layer).
    void SetParameterValues(const char* name, int32_t type, int32_t count, const EffectValues& values);
    // Parameter access of the fx built-ins; each needs a host and a description with parameters.
    bool GetParameterNames(RValue* result);
    RValue* GetParameter(const char* name); // the host's member cell, or null for no such parameter
    ZBObjectBase* GetParameters();          // a new struct of copies, or null
    bool SetParameter(const char* name, const RValue* value);
    bool SetParameters(ZBObjectBase* values);

    ZBObjectBase* m_host = nullptr;
    EffectInfo* m_info = nullptr; // borrowed
    int32_t m_serial = 0;
    int32_t m_lastStepPass = -1; // the effects step pass in which the host last ran "step"
};

// The serial counter of effect instances: the first instance made gets 1; after the largest 32-bit value the
// counter continues at 0. The setter is for diagnostics and tests.
int32_t Effect_SerialCounter();
void Effect_SetSerialCounter(int32_t value);

// Whether the value is an object value holding an EffectInstance.
bool Effect_IsEffect(const RValue& value);
// The host of an EffectInstance value; null for any other value.
ZBObjectBase* Effect_GetHost(const RValue& value);
// Calls the host's own set member of that name when it holds a function object, with the host as self and the
// given arguments; the result is dropped. Nothing for a null host or a missing or non-function member. A
// script error raised by the method propagates to the caller.
void Effect_CallHostMethod(ZBObjectBase* host, const char* name, int32_t argc, RValue* args);

// What effects need of the areas above this one: sprites by name (sampler defaults), a sprite's first frame
// texture and size for a sampler (false for no sprite, a vector or a skeleton sprite), and the active camera's
// view position. A routine left null gives -1, nothing bound and (0, 0).
struct EffectServices
{
    int32_t (*spriteFind)(const char* name) = nullptr;
    bool (*spriteTexture)(int32_t sprite, GRTexture** texture, int32_t* width, int32_t* height) = nullptr;
    void (*cameraOffset)(float* x, float* y) = nullptr;
};
void Effects_SetServices(const EffectServices& services);
const EffectServices& Effects_Services();
