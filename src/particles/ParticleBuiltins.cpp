// The part_* and effect_* built-ins: thin handlers that read their arguments and call one particle operation.
#include "particles/ParticleBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "particles/ParticleEffects.h"
#include "particles/Particles.h"
#include "room/LayerBuiltinSupport.h"
#include "room/LayerServices.h"
#include "datafile/GeneralInfo.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"
#include "script/BuiltinTable.h"

namespace {

// The index is not compared with argc here, so a handler may only ask for indices that the
// argument count in its table row covers.
int32_t PartInt(RValue* args, int index)
{
    return Arg_GetInt32(args, index);
}

float PartReal(RValue* args, int index)
{
    return Arg_GetFloat(args, index);
}

bool PartBool(RValue* args, int index)
{
    return Arg_GetBool(args, index);
}

// Script booleans travel as reals, so true becomes 1.0 and false 0.0.
void PartSetBool(RValue& result, bool value)
{
    Builtin_SetReal(result, value ? 1.0 : 0.0);
}

// ---- types

void F_PartTypeCreate(BUILTIN_ARGS)
{
    // The script gets the index of the new type as a real. It hands that number back as argument 0
    // of the other part_type handlers.
    Builtin_SetReal(result, ParticleType_Create());
}

// Like the setters below, this handler leaves result untouched, so a script that reads a return
// value sees whatever the caller had put there.
void F_PartTypeDestroy(BUILTIN_ARGS)
{
    ParticleType_Destroy(PartInt(args, 0));
}

void F_PartTypeExists(BUILTIN_ARGS)
{
    PartSetBool(result, ParticleType_Exists(PartInt(args, 0)));
}

void F_PartTypeClear(BUILTIN_ARGS)
{
    ParticleType_Reset(PartInt(args, 0));
}

void F_PartTypeShape(BUILTIN_ARGS)
{
    // No range check happens here. When a particle's type has no existing sprite and a shape below
    // 0 or from PARTICLE_SHAPE_COUNT up, the drawing of its system stops at that particle, and
    // those after it are not drawn either.
    ParticleType_SetShape(PartInt(args, 0), PartInt(args, 1));
}

void F_PartTypeSprite(BUILTIN_ARGS)
{
    // In drawing, a sprite that exists takes precedence over the type's shape, and the shape is
    // used again once the sprite is gone. A sprite without frames ends the drawing of the system.
    ParticleType_SetSprite(PartInt(args, 0), PartInt(args, 1), PartBool(args, 2), PartBool(args, 3), PartBool(args, 4));
}

void F_PartTypeSize(BUILTIN_ARGS)
{
    // The four reals are minimum, maximum, change per step and wiggle. Speed, direction and
    // orientation use the same order, so a swapped pair would still compile and go unnoticed.
    ParticleType_SetSize(PartInt(args, 0), PartReal(args, 1), PartReal(args, 2), PartReal(args, 3), PartReal(args, 4));
}

void F_PartTypeScale(BUILTIN_ARGS)
{
    // Drawing multiplies each particle's size by these factors, so size 2 with scales 1 and 0.5
    // draws at 2 across and 1 down.
    ParticleType_SetScale(PartInt(args, 0), PartReal(args, 1), PartReal(args, 2));
}

void F_PartTypeLife(BUILTIN_ARGS)
{
    ParticleType_SetLife(PartInt(args, 0), PartInt(args, 1), PartInt(args, 2));
}

void F_PartTypeStep(BUILTIN_ARGS)
{
    ParticleType_SetStep(PartInt(args, 0), PartInt(args, 1), PartInt(args, 2));
}

void F_PartTypeDeath(BUILTIN_ARGS)
{
    ParticleType_SetDeath(PartInt(args, 0), PartInt(args, 1), PartInt(args, 2));
}

void F_PartTypeSpeed(BUILTIN_ARGS)
{
    ParticleType_SetSpeed(PartInt(args, 0), PartReal(args, 1), PartReal(args, 2), PartReal(args, 3), PartReal(args, 4));
}

void F_PartTypeDirection(BUILTIN_ARGS)
{
    ParticleType_SetDirection(PartInt(args, 0), PartReal(args, 1), PartReal(args, 2), PartReal(args, 3),
                              PartReal(args, 4));
}

void F_PartTypeOrientation(BUILTIN_ARGS)
{
    // Argument 5 is a flag, unlike the four reals before it: when set, drawing adds the particle's
    // direction to its angle, so the image turns with the movement.
    ParticleType_SetOrientation(PartInt(args, 0), PartReal(args, 1), PartReal(args, 2), PartReal(args, 3),
                                PartReal(args, 4), PartBool(args, 5));
}

void F_PartTypeGravity(BUILTIN_ARGS)
{
    // The amount comes first and the direction, in degrees, second.
    ParticleType_SetGravity(PartInt(args, 0), PartReal(args, 1), PartReal(args, 2));
}

void F_PartTypeColourMix(BUILTIN_ARGS)
{
    ParticleType_SetColourMix(PartInt(args, 0), PartInt(args, 1), PartInt(args, 2));
}

void F_PartTypeColourRGB(BUILTIN_ARGS)
{
    // All seven arguments are fetched as integers, the type index first and then three pairs,
    // passed on in script order.
    ParticleType_SetColourRGB(PartInt(args, 0), PartInt(args, 1), PartInt(args, 2), PartInt(args, 3), PartInt(args, 4),
                              PartInt(args, 5), PartInt(args, 6));
}

void F_PartTypeColourHSV(BUILTIN_ARGS)
{
    ParticleType_SetColourHSV(PartInt(args, 0), PartInt(args, 1), PartInt(args, 2), PartInt(args, 3), PartInt(args, 4),
                              PartInt(args, 5), PartInt(args, 6));
}

void F_PartTypeColour1(BUILTIN_ARGS)
{
    ParticleType_SetColour1(PartInt(args, 0), PartInt(args, 1));
}

void F_PartTypeColour2(BUILTIN_ARGS)
{
    ParticleType_SetColour2(PartInt(args, 0), PartInt(args, 1), PartInt(args, 2));
}

void F_PartTypeColour3(BUILTIN_ARGS)
{
    ParticleType_SetColour3(PartInt(args, 0), PartInt(args, 1), PartInt(args, 2), PartInt(args, 3));
}

void F_PartTypeAlpha1(BUILTIN_ARGS)
{
    ParticleType_SetAlpha1(PartInt(args, 0), PartReal(args, 1));
}

void F_PartTypeAlpha2(BUILTIN_ARGS)
{
    ParticleType_SetAlpha2(PartInt(args, 0), PartReal(args, 1), PartReal(args, 2));
}

void F_PartTypeAlpha3(BUILTIN_ARGS)
{
    ParticleType_SetAlpha3(PartInt(args, 0), PartReal(args, 1), PartReal(args, 2), PartReal(args, 3));
}

void F_PartTypeBlend(BUILTIN_ARGS)
{
    // Drawing switches the blend mode when neighbouring particles differ in this flag and sets it
    // back to 0 at the end of the system.
    ParticleType_SetBlend(PartInt(args, 0), PartBool(args, 1));
}

// ---- systems

void F_PartSystemCreate(BUILTIN_ARGS)
{
    // The -1 stands where F_PartSystemCreateLayer passes a layer id, so this system is tied to no
    // particular layer. The true is the persistent flag, which a script cannot choose through this
    // call.
    Builtin_SetReal(result, ParticleSystem_Create(-1, true));
}

void F_PartSystemDestroy(BUILTIN_ARGS)
{
    ParticleSystem_Destroy(PartInt(args, 0));
}

void F_PartSystemExists(BUILTIN_ARGS)
{
    PartSetBool(result, ParticleSystem_Exists(PartInt(args, 0)));
}

void F_PartSystemClear(BUILTIN_ARGS)
{
    ParticleSystem_Reset(PartInt(args, 0), true);
}

void F_PartSystemDrawOrder(BUILTIN_ARGS)
{
    ParticleSystem_SetDrawOrder(PartInt(args, 0), PartBool(args, 1));
}

void F_PartSystemDepth(BUILTIN_ARGS)
{
    ParticleSystem_SetDepth(PartInt(args, 0), PartReal(args, 1));
}

void F_PartSystemPosition(BUILTIN_ARGS)
{
    // Drawing adds the system's position to that of each particle, so moving a system also shifts
    // particles that are already alive: a particle at 5 in a system at 100 appears at 105.
    ParticleSystem_SetPosition(PartInt(args, 0), PartReal(args, 1), PartReal(args, 2));
}

void F_PartSystemAutomaticUpdate(BUILTIN_ARGS)
{
    ParticleSystem_SetAutomaticUpdate(PartInt(args, 0), PartBool(args, 1));
}

void F_PartSystemAutomaticDraw(BUILTIN_ARGS)
{
    ParticleSystem_SetAutomaticDraw(PartInt(args, 0), PartBool(args, 1));
}

void F_PartSystemUpdate(BUILTIN_ARGS)
{
    ParticleSystem_Update(PartInt(args, 0));
}

// An explicit draw ignores the automaticDraw flag, which the depth-ordered room drawing does
// check. A system excluded from that drawing can therefore still be drawn by the script at a
// moment it picks.
void F_PartSystemDrawit(BUILTIN_ARGS)
{
    ParticleSystem_Draw(PartInt(args, 0));
}

void F_PartSystemCreateLayer(BUILTIN_ARGS)
{
    // The failure value is stored first, so the early return for an unknown layer leaves -1 as the
    // result.
    Builtin_SetReal(result, -1.0);
    CRoomLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    // The count is tested before argument 1 is read, so a call with the layer alone does not reach
    // past its arguments and makes a system that is not persistent.
    const bool persistent = argc >= 2 && PartBool(args, 1);
    Builtin_SetReal(result, ParticleSystem_Create(layer->m_id, persistent));
}

void F_PartSystemGetLayer(BUILTIN_ARGS)
{
    Builtin_SetReal(result, ParticleSystem_GetLayer(PartInt(args, 0)));
}

// The layer is argument 1 here, not 0 as in F_PartSystemCreateLayer. The system index is read only
// once the layer has been found, and the result is -1 in both cases.
void F_PartSystemLayer(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    CRoomLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 1);
    if (layer != nullptr) ParticleSystem_SetLayer(PartInt(args, 0), layer->m_id);
}

// ---- particles

void F_PartParticlesCreate(BUILTIN_ARGS)
{
    ParticleSystem_CreateParticles(PartInt(args, 0), PartReal(args, 1), PartReal(args, 2), PartInt(args, 3),
                                   PartInt(args, 4));
}

void F_PartParticlesCreateColour(BUILTIN_ARGS)
{
    // The colour sits before the count, so the count moves from argument 4 in
    // F_PartParticlesCreate to argument 5 here. The cast keeps the 32 bits as they are: -1 becomes
    // 0xFFFFFFFF.
    ParticleSystem_CreateParticlesColour(PartInt(args, 0), PartReal(args, 1), PartReal(args, 2), PartInt(args, 3),
                                         static_cast<uint32_t>(PartInt(args, 4)), PartInt(args, 5));
}

void F_PartParticlesClear(BUILTIN_ARGS)
{
    ParticleSystem_ClearParticles(PartInt(args, 0));
}

void F_PartParticlesCount(BUILTIN_ARGS)
{
    Builtin_SetReal(result, ParticleSystem_ParticleCount(PartInt(args, 0)));
}

// ---- emitters

void F_PartEmitterCreate(BUILTIN_ARGS)
{
    // An emitter belongs to a system, so the index returned here is meaningful only together with
    // that system. The other emitter handlers take the system as argument 0 and, except for
    // destroy all, the emitter as argument 1.
    Builtin_SetReal(result, ParticleEmitter_Create(PartInt(args, 0)));
}

void F_PartEmitterDestroy(BUILTIN_ARGS)
{
    ParticleEmitter_Destroy(PartInt(args, 0), PartInt(args, 1));
}

void F_PartEmitterDestroyAll(BUILTIN_ARGS)
{
    ParticleEmitter_DestroyAll(PartInt(args, 0));
}

void F_PartEmitterExists(BUILTIN_ARGS)
{
    PartSetBool(result, ParticleEmitter_Exists(PartInt(args, 0), PartInt(args, 1)));
}

void F_PartEmitterClear(BUILTIN_ARGS)
{
    ParticleEmitter_Clear(PartInt(args, 0), PartInt(args, 1));
}

void F_PartEmitterRegion(BUILTIN_ARGS)
{
    // Four reals describe the region and two integers follow. Fetching the last two as reals would
    // still compile, through an implicit conversion.
    ParticleEmitter_SetRegion(PartInt(args, 0), PartInt(args, 1), PartReal(args, 2), PartReal(args, 3),
                              PartReal(args, 4), PartReal(args, 5), PartInt(args, 6), PartInt(args, 7));
}

void F_PartEmitterBurst(BUILTIN_ARGS)
{
    ParticleEmitter_Burst(PartInt(args, 0), PartInt(args, 1), PartInt(args, 2), PartInt(args, 3));
}

void F_PartEmitterStream(BUILTIN_ARGS)
{
    ParticleEmitter_SetStream(PartInt(args, 0), PartInt(args, 1), PartInt(args, 2), PartInt(args, 3));
}

// ---- effects

void F_EffectCreateBelow(BUILTIN_ARGS)
{
    // The leading true selects the lower of the two shared effect systems and false the upper one.
    // The script names no system, because Effect_Create makes both on demand.
    Effect_Create(true, PartInt(args, 0), PartReal(args, 1), PartReal(args, 2), PartInt(args, 3), PartInt(args, 4));
}

void F_EffectCreateAbove(BUILTIN_ARGS)
{
    Effect_Create(false, PartInt(args, 0), PartReal(args, 1), PartReal(args, 2), PartInt(args, 3), PartInt(args, 4));
}

void F_EffectClear(BUILTIN_ARGS)
{
    // Removes the particles of both effect systems but keeps the systems and their types for the
    // next effect.
    Effect_ClearAll();
}

// In each row the number is one more than the highest argument index its handler reads, so a
// handler that gains an argument needs its row changed too. The color and colour spellings share
// one handler.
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

// These rows do not depend on the tool version. The three that work with layers are kept in a
// separate table so that they can be left out.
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

// Both spellings of the coloured variant lead to the same handler, so their argument counts must
// stay equal.
const BuiltinTableEntry kParticleFunctions[] = {
    {"part_particles_create", F_PartParticlesCreate, 5},
    {"part_particles_create_color", F_PartParticlesCreateColour, 6},
    {"part_particles_create_colour", F_PartParticlesCreateColour, 6},
    {"part_particles_clear", F_PartParticlesClear, 1},
    {"part_particles_count", F_PartParticlesCount, 1},
};

// Region has the longest argument list of the group: system, emitter, four reals and two integers
// make eight.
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

// Below and above take the same five arguments, so a script can switch between them by changing
// the name alone.
const BuiltinTableEntry kEffectFunctions[] = {
    {"effect_create_below", F_EffectCreateBelow, 5},
    {"effect_create_above", F_EffectCreateAbove, 5},
    {"effect_clear", F_EffectClear, 0},
};

} // namespace

// The data file's general info must be loaded before this runs, because the version flag is read
// during the call and a later change adds nothing.
void InitParticleFunctions()
{
    Code_Function_AddTable(kParticleTypeFunctions);
    Code_Function_AddTable(kParticleSystemFunctions);
    // With the flag false the three layer names are not registered here.
    if (GeneralInfo_Get().newerTool) Code_Function_AddTable(kParticleLayerFunctions);
    Code_Function_AddTable(kParticleFunctions);
    Code_Function_AddTable(kParticleEmitterFunctions);
    Code_Function_AddTable(kEffectFunctions);
}
