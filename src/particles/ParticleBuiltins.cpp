// The part_* and effect_* built-ins: thin handlers that read their arguments and call one particle operation.
#include "particles/ParticleBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "particles/ParticleEffects.h"
#include "particles/Particles.h"
#include "render/BuiltinTableEntry.h"
#include "room/LayerBuiltinSupport.h"
#include "room/LayerServices.h"
#include "runner/GeneralInfo.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

namespace {

#define PARTICLE_BUILTIN(name)                                                                                        \
    void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
#define PARTICLE_UNUSED (void)result, (void)self, (void)other, (void)argc, (void)args

int32_t I(RValue* args, int index)
{
    return Arg_GetInt32(args, index);
}

float R(RValue* args, int index)
{
    return Arg_GetFloat(args, index);
}

bool B(RValue* args, int index)
{
    return Arg_GetBool(args, index);
}

void SetBool(RValue& result, bool value)
{
    Builtin_SetReal(result, value ? 1.0 : 0.0);
}

// ---- types

PARTICLE_BUILTIN(F_PartTypeCreate)
{
    PARTICLE_UNUSED;
    Builtin_SetReal(result, ParticleType_Create());
}

PARTICLE_BUILTIN(F_PartTypeDestroy)
{
    PARTICLE_UNUSED;
    ParticleType_Destroy(I(args, 0));
}

PARTICLE_BUILTIN(F_PartTypeExists)
{
    PARTICLE_UNUSED;
    SetBool(result, ParticleType_Exists(I(args, 0)));
}

PARTICLE_BUILTIN(F_PartTypeClear)
{
    PARTICLE_UNUSED;
    ParticleType_Reset(I(args, 0));
}

PARTICLE_BUILTIN(F_PartTypeShape)
{
    PARTICLE_UNUSED;
    ParticleType_SetShape(I(args, 0), I(args, 1));
}

PARTICLE_BUILTIN(F_PartTypeSprite)
{
    PARTICLE_UNUSED;
    ParticleType_SetSprite(I(args, 0), I(args, 1), B(args, 2), B(args, 3), B(args, 4));
}

PARTICLE_BUILTIN(F_PartTypeSize)
{
    PARTICLE_UNUSED;
    ParticleType_SetSize(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4));
}

PARTICLE_BUILTIN(F_PartTypeScale)
{
    PARTICLE_UNUSED;
    ParticleType_SetScale(I(args, 0), R(args, 1), R(args, 2));
}

PARTICLE_BUILTIN(F_PartTypeLife)
{
    PARTICLE_UNUSED;
    ParticleType_SetLife(I(args, 0), I(args, 1), I(args, 2));
}

PARTICLE_BUILTIN(F_PartTypeStep)
{
    PARTICLE_UNUSED;
    ParticleType_SetStep(I(args, 0), I(args, 1), I(args, 2));
}

PARTICLE_BUILTIN(F_PartTypeDeath)
{
    PARTICLE_UNUSED;
    ParticleType_SetDeath(I(args, 0), I(args, 1), I(args, 2));
}

PARTICLE_BUILTIN(F_PartTypeSpeed)
{
    PARTICLE_UNUSED;
    ParticleType_SetSpeed(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4));
}

PARTICLE_BUILTIN(F_PartTypeDirection)
{
    PARTICLE_UNUSED;
    ParticleType_SetDirection(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4));
}

PARTICLE_BUILTIN(F_PartTypeOrientation)
{
    PARTICLE_UNUSED;
    ParticleType_SetOrientation(I(args, 0), R(args, 1), R(args, 2), R(args, 3), R(args, 4), B(args, 5));
}

PARTICLE_BUILTIN(F_PartTypeGravity)
{
    PARTICLE_UNUSED;
    ParticleType_SetGravity(I(args, 0), R(args, 1), R(args, 2));
}

PARTICLE_BUILTIN(F_PartTypeColourMix)
{
    PARTICLE_UNUSED;
    ParticleType_SetColourMix(I(args, 0), I(args, 1), I(args, 2));
}

PARTICLE_BUILTIN(F_PartTypeColourRGB)
{
    PARTICLE_UNUSED;
    ParticleType_SetColourRGB(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), I(args, 6));
}

PARTICLE_BUILTIN(F_PartTypeColourHSV)
{
    PARTICLE_UNUSED;
    ParticleType_SetColourHSV(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), I(args, 6));
}

PARTICLE_BUILTIN(F_PartTypeColour1)
{
    PARTICLE_UNUSED;
    ParticleType_SetColour1(I(args, 0), I(args, 1));
}

PARTICLE_BUILTIN(F_PartTypeColour2)
{
    PARTICLE_UNUSED;
    ParticleType_SetColour2(I(args, 0), I(args, 1), I(args, 2));
}

PARTICLE_BUILTIN(F_PartTypeColour3)
{
    PARTICLE_UNUSED;
    ParticleType_SetColour3(I(args, 0), I(args, 1), I(args, 2), I(args, 3));
}

PARTICLE_BUILTIN(F_PartTypeAlpha1)
{
    PARTICLE_UNUSED;
    ParticleType_SetAlpha1(I(args, 0), R(args, 1));
}

PARTICLE_BUILTIN(F_PartTypeAlpha2)
{
    PARTICLE_UNUSED;
    ParticleType_SetAlpha2(I(args, 0), R(args, 1), R(args, 2));
}

PARTICLE_BUILTIN(F_PartTypeAlpha3)
{
    PARTICLE_UNUSED;
    ParticleType_SetAlpha3(I(args, 0), R(args, 1), R(args, 2), R(args, 3));
}

PARTICLE_BUILTIN(F_PartTypeBlend)
{
    PARTICLE_UNUSED;
    ParticleType_SetBlend(I(args, 0), B(args, 1));
}

// ---- systems

PARTICLE_BUILTIN(F_PartSystemCreate)
{
    PARTICLE_UNUSED;
    Builtin_SetReal(result, ParticleSystem_Create(-1, true));
}

PARTICLE_BUILTIN(F_PartSystemDestroy)
{
    PARTICLE_UNUSED;
    ParticleSystem_Destroy(I(args, 0));
}

PARTICLE_BUILTIN(F_PartSystemExists)
{
    PARTICLE_UNUSED;
    SetBool(result, ParticleSystem_Exists(I(args, 0)));
}

PARTICLE_BUILTIN(F_PartSystemClear)
{
    PARTICLE_UNUSED;
    ParticleSystem_Reset(I(args, 0), true);
}

PARTICLE_BUILTIN(F_PartSystemDrawOrder)
{
    PARTICLE_UNUSED;
    ParticleSystem_SetDrawOrder(I(args, 0), B(args, 1));
}

PARTICLE_BUILTIN(F_PartSystemDepth)
{
    PARTICLE_UNUSED;
    ParticleSystem_SetDepth(I(args, 0), R(args, 1));
}

PARTICLE_BUILTIN(F_PartSystemPosition)
{
    PARTICLE_UNUSED;
    ParticleSystem_SetPosition(I(args, 0), R(args, 1), R(args, 2));
}

PARTICLE_BUILTIN(F_PartSystemAutomaticUpdate)
{
    PARTICLE_UNUSED;
    ParticleSystem_SetAutomaticUpdate(I(args, 0), B(args, 1));
}

PARTICLE_BUILTIN(F_PartSystemAutomaticDraw)
{
    PARTICLE_UNUSED;
    ParticleSystem_SetAutomaticDraw(I(args, 0), B(args, 1));
}

PARTICLE_BUILTIN(F_PartSystemUpdate)
{
    PARTICLE_UNUSED;
    ParticleSystem_Update(I(args, 0));
}

PARTICLE_BUILTIN(F_PartSystemDrawit)
{
    PARTICLE_UNUSED;
    ParticleSystem_Draw(I(args, 0));
}

PARTICLE_BUILTIN(F_PartSystemCreateLayer)
{
    PARTICLE_UNUSED;
    Builtin_SetReal(result, -1.0);
    CRoomLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    const bool persistent = argc >= 2 && B(args, 1);
    Builtin_SetReal(result, ParticleSystem_Create(layer->m_id, persistent));
}

PARTICLE_BUILTIN(F_PartSystemGetLayer)
{
    PARTICLE_UNUSED;
    Builtin_SetReal(result, ParticleSystem_GetLayer(I(args, 0)));
}

PARTICLE_BUILTIN(F_PartSystemLayer)
{
    PARTICLE_UNUSED;
    Builtin_SetReal(result, -1.0);
    CRoomLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 1);
    if (layer != nullptr) ParticleSystem_SetLayer(I(args, 0), layer->m_id);
}

// ---- particles

PARTICLE_BUILTIN(F_PartParticlesCreate)
{
    PARTICLE_UNUSED;
    ParticleSystem_CreateParticles(I(args, 0), R(args, 1), R(args, 2), I(args, 3), I(args, 4));
}

PARTICLE_BUILTIN(F_PartParticlesCreateColour)
{
    PARTICLE_UNUSED;
    ParticleSystem_CreateParticlesColour(I(args, 0), R(args, 1), R(args, 2), I(args, 3),
                                         static_cast<uint32_t>(I(args, 4)), I(args, 5));
}

PARTICLE_BUILTIN(F_PartParticlesClear)
{
    PARTICLE_UNUSED;
    ParticleSystem_ClearParticles(I(args, 0));
}

PARTICLE_BUILTIN(F_PartParticlesCount)
{
    PARTICLE_UNUSED;
    Builtin_SetReal(result, ParticleSystem_ParticleCount(I(args, 0)));
}

// ---- emitters

PARTICLE_BUILTIN(F_PartEmitterCreate)
{
    PARTICLE_UNUSED;
    Builtin_SetReal(result, ParticleEmitter_Create(I(args, 0)));
}

PARTICLE_BUILTIN(F_PartEmitterDestroy)
{
    PARTICLE_UNUSED;
    ParticleEmitter_Destroy(I(args, 0), I(args, 1));
}

PARTICLE_BUILTIN(F_PartEmitterDestroyAll)
{
    PARTICLE_UNUSED;
    ParticleEmitter_DestroyAll(I(args, 0));
}

PARTICLE_BUILTIN(F_PartEmitterExists)
{
    PARTICLE_UNUSED;
    SetBool(result, ParticleEmitter_Exists(I(args, 0), I(args, 1)));
}

PARTICLE_BUILTIN(F_PartEmitterClear)
{
    PARTICLE_UNUSED;
    ParticleEmitter_Clear(I(args, 0), I(args, 1));
}

PARTICLE_BUILTIN(F_PartEmitterRegion)
{
    PARTICLE_UNUSED;
    ParticleEmitter_SetRegion(I(args, 0), I(args, 1), R(args, 2), R(args, 3), R(args, 4), R(args, 5), I(args, 6),
                              I(args, 7));
}

PARTICLE_BUILTIN(F_PartEmitterBurst)
{
    PARTICLE_UNUSED;
    ParticleEmitter_Burst(I(args, 0), I(args, 1), I(args, 2), I(args, 3));
}

PARTICLE_BUILTIN(F_PartEmitterStream)
{
    PARTICLE_UNUSED;
    ParticleEmitter_SetStream(I(args, 0), I(args, 1), I(args, 2), I(args, 3));
}

// ---- effects

PARTICLE_BUILTIN(F_EffectCreateBelow)
{
    PARTICLE_UNUSED;
    Effect_Create(true, I(args, 0), R(args, 1), R(args, 2), I(args, 3), I(args, 4));
}

PARTICLE_BUILTIN(F_EffectCreateAbove)
{
    PARTICLE_UNUSED;
    Effect_Create(false, I(args, 0), R(args, 1), R(args, 2), I(args, 3), I(args, 4));
}

PARTICLE_BUILTIN(F_EffectClear)
{
    PARTICLE_UNUSED;
    Effect_ClearAll();
}

#undef PARTICLE_BUILTIN
#undef PARTICLE_UNUSED

const BuiltinTableEntry kParticleTypeFunctions[] = {
    {"part_type_create", F_PartTypeCreate, 0},
    {"part_type_destroy", F_PartTypeDestroy, 1},
    {"part_type_exists", F_PartTypeExists, 1},
    {"part_type_clear", F_PartTypeClear, 1},
    {"part_type_shape", F_PartTypeShape, 2},
    {"part_type_sprite", F_PartTypeSprite, 5},
    {"part_type_size", F_PartTypeSize, 5},
    {"part_type_scale", F_PartTypeScale, 3},
    {"part_type_life", F_PartTypeLife, 3},
    {"part_type_step", F_PartTypeStep, 3},
    {"part_type_death", F_PartTypeDeath, 3},
    {"part_type_speed", F_PartTypeSpeed, 5},
    {"part_type_direction", F_PartTypeDirection, 5},
    {"part_type_orientation", F_PartTypeOrientation, 6},
    {"part_type_gravity", F_PartTypeGravity, 3},
    {"part_type_color_mix", F_PartTypeColourMix, 3},
    {"part_type_color_rgb", F_PartTypeColourRGB, 7},
    {"part_type_color_hsv", F_PartTypeColourHSV, 7},
    {"part_type_color1", F_PartTypeColour1, 2},
    {"part_type_color2", F_PartTypeColour2, 3},
    {"part_type_color3", F_PartTypeColour3, 4},
    {"part_type_colour_mix", F_PartTypeColourMix, 3},
    {"part_type_colour_rgb", F_PartTypeColourRGB, 7},
    {"part_type_colour_hsv", F_PartTypeColourHSV, 7},
    {"part_type_colour1", F_PartTypeColour1, 2},
    {"part_type_colour2", F_PartTypeColour2, 3},
    {"part_type_colour3", F_PartTypeColour3, 4},
    {"part_type_alpha1", F_PartTypeAlpha1, 2},
    {"part_type_alpha2", F_PartTypeAlpha2, 3},
    {"part_type_alpha3", F_PartTypeAlpha3, 4},
    {"part_type_blend", F_PartTypeBlend, 2},
};

const BuiltinTableEntry kParticleSystemFunctions[] = {
    {"part_system_create", F_PartSystemCreate, 0},
    {"part_system_destroy", F_PartSystemDestroy, 1},
    {"part_system_exists", F_PartSystemExists, 1},
    {"part_system_clear", F_PartSystemClear, 1},
    {"part_system_draw_order", F_PartSystemDrawOrder, 2},
    {"part_system_depth", F_PartSystemDepth, 2},
    {"part_system_position", F_PartSystemPosition, 3},
    {"part_system_automatic_update", F_PartSystemAutomaticUpdate, 2},
    {"part_system_automatic_draw", F_PartSystemAutomaticDraw, 2},
    {"part_system_update", F_PartSystemUpdate, 1},
    {"part_system_drawit", F_PartSystemDrawit, 1},
};

// Only for data files of the newer tool version, whose systems sit on layers.
const BuiltinTableEntry kParticleLayerFunctions[] = {
    {"part_system_create_layer", F_PartSystemCreateLayer, 2},
    {"part_system_get_layer", F_PartSystemGetLayer, 1},
    {"part_system_layer", F_PartSystemLayer, 2},
};

const BuiltinTableEntry kParticleFunctions[] = {
    {"part_particles_create", F_PartParticlesCreate, 5},
    {"part_particles_create_color", F_PartParticlesCreateColour, 6},
    {"part_particles_create_colour", F_PartParticlesCreateColour, 6},
    {"part_particles_clear", F_PartParticlesClear, 1},
    {"part_particles_count", F_PartParticlesCount, 1},
};

const BuiltinTableEntry kParticleEmitterFunctions[] = {
    {"part_emitter_create", F_PartEmitterCreate, 1},
    {"part_emitter_destroy", F_PartEmitterDestroy, 2},
    {"part_emitter_destroy_all", F_PartEmitterDestroyAll, 1},
    {"part_emitter_exists", F_PartEmitterExists, 2},
    {"part_emitter_clear", F_PartEmitterClear, 2},
    {"part_emitter_region", F_PartEmitterRegion, 8},
    {"part_emitter_burst", F_PartEmitterBurst, 4},
    {"part_emitter_stream", F_PartEmitterStream, 4},
};

const BuiltinTableEntry kEffectFunctions[] = {
    {"effect_create_below", F_EffectCreateBelow, 5},
    {"effect_create_above", F_EffectCreateAbove, 5},
    {"effect_clear", F_EffectClear, 0},
};

template <size_t N> void RegisterParticleTable(const BuiltinTableEntry (&table)[N])
{
    for (const BuiltinTableEntry& e : table)
        Code_Function_Add(e.name, e.routine, e.argumentCount, 1);
}

} // namespace

void InitParticleFunctions()
{
    RegisterParticleTable(kParticleTypeFunctions);
    RegisterParticleTable(kParticleSystemFunctions);
    if (GeneralInfo_Get().newerTool) RegisterParticleTable(kParticleLayerFunctions);
    RegisterParticleTable(kParticleFunctions);
    RegisterParticleTable(kParticleEmitterFunctions);
    RegisterParticleTable(kEffectFunctions);
}
