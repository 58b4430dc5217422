/*
 * Implements the script functions that read and change the GPU state, and registers them along
 * with the matrix and light functions. A typical routine stores a default result, checks its
 * argument count, converts the arguments and then reads or writes RenderStateManager, directly or
 * through the GpuState functions. Setters leave their default as the result, so scripts get -1
 * from them whether or not the call took effect. Shared helpers cover the sampler functions, which
 * come in pairs: a plain form and an _ext form that takes a stage. Init3DFunctions registers the
 * rows in a fixed order that depends on the layout of the tables.
 */
#include "render/GpuStateBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "render/GpuState.h"
#include "render/LightBuiltins.h"
#include "render/MatrixBuiltins.h"
#include "render/MatrixStack.h"
#include "render/RenderLog.h"
#include "render/RenderStateManager.h"
#include "render/VertexBuilder.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

#include <cstring>

namespace {

// Turns the result into a new array of n reals. Callers may already have stored a number in it
// through Start; that value is released before the array is made.
void SetArray(RValue& result, const double* values, int32_t n)
{
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    result.arr->Resize(n);
    for (int32_t i = 0; i < n; ++i)
        result.arr->m_elements[i] = RValue_MakeReal(values[i]);
}

// Stores the initial result and checks the argument count; false (error raised) on a wrong count.
bool Start(RValue& result, double initial, int32_t argc, int32_t wanted, const char* message)
{
    // The default is stored before the count is checked, so the result is defined on the error
    // path too.
    Builtin_SetReal(result, initial);
    // The error call may come back here, which is why false is returned and callers must leave at
    // once.
    if (argc != wanted) {
        VM_ThrowErrorText(message);
        return false;
    }
    return true;
}

// Has to run on the signed value: after the cast to unsigned that the state calls need, -1 would
// be a huge stage number.
bool ValidStage(int32_t stage)
{
    return stage >= 0 && stage < SamplerStageCount;
}

uint32_t Render(int32_t index)
{
    return RenderStateManager::GetRenderState(static_cast<uint32_t>(index));
}

uint32_t Sampler(int32_t stage, int32_t state)
{
    return RenderStateManager::GetSamplerState(static_cast<uint32_t>(stage), static_cast<uint32_t>(state));
}

// Used by the plain setter forms. The plain getters read back stage 0 only, which agrees with this
// as long as no _ext setter has changed a single stage.
void SetEveryStage(int32_t state, uint32_t value)
{
    for (uint32_t stage = 0; stage < SamplerStageCount; ++stage)
        RenderStateManager::SetSamplerState(stage, static_cast<uint32_t>(state), value);
}

// Elements of a single array argument of exactly (or, with atLeast, at least) n values;
// null otherwise.
const RValue* ArrayArgument(const RValue& v, int32_t n, bool atLeast)
{
    if (RValue_Kind(&v) != KIND_ARRAY || v.arr == nullptr) return nullptr;
    int32_t length = v.arr->m_length;
    // With n = 2, an array of 3 passes when atLeast is set and fails when an exact length is asked
    // for.
    if (atLeast ? length < n : length != n) return nullptr;
    return v.arr->m_elements;
}

// The values of a setter that takes n arguments or one array of n values: the argument array
// itself or the array's elements; null after raising the matching message.
const RValue* ListArguments(int32_t argc, const RValue* args, int32_t n, bool atLeast, const char* countMessage,
                            const char* arrayMessage)
{
    // The count is tested before the kind of the argument, so n separate arguments are used as
    // they are. Both forms give the caller a plain run of values to index from 0.
    if (argc == n) return args;
    if (argc != 1) {
        VM_ThrowErrorText(countMessage);
        return nullptr;
    }
    // One argument that is not a suitable array gets the array message, while any other wrong
    // count gets the count message above.
    const RValue* values = ArrayArgument(args[0], n, atLeast);
    if (values == nullptr) VM_ThrowErrorText(arrayMessage);
    return values;
}

// ---- getters ----

// A render-state getter that takes no arguments: the state as a flag or as its value.
template <int State, bool AsFlag> void RenderGetter(RValue& result, int32_t argc, const char* message)
{
    // The state index and the flag choice are template arguments, so each getter below is a single
    // call that differs only in them and in its message.
    if (!Start(result, 0, argc, 0, message)) return;
    uint32_t v = Render(State);
    // As a flag, any nonzero word reads as 1. This matters for states whose setter stores the
    // script's integer unchanged: blend enable set to 5 still reads back as 1.
    Builtin_SetReal(result, AsFlag ? (v != 0 ? 1.0 : 0.0) : static_cast<double>(v));
}

void F_GpuGetBlendEnable(BUILTIN_ARGS)
{
    (void)args;
    // The arguments are not used, but their count is still checked, so passing one raises the
    // message and leaves the result at 0.
    RenderGetter<RS_AlphaBlendEnable, true>(result, argc, "gpu_get_blendenable() - shouldn't take any arguments");
}
void F_GpuGetZTestEnable(BUILTIN_ARGS)
{
    (void)args;
    RenderGetter<RS_ZEnable, true>(result, argc, "gpu_get_ztestenable() - shouldn't take any arguments");
}
void F_GpuGetZFunc(BUILTIN_ARGS)
{
    (void)args;
    // A comparison number, not a flag, so it is returned exactly as the state holds it.
    RenderGetter<RS_ZFunc, false>(result, argc, "gpu_get_zfunc() - shouldn't take any arguments");
}
void F_GpuGetZWriteEnable(BUILTIN_ARGS)
{
    (void)args;
    RenderGetter<RS_ZWriteEnable, true>(result, argc, "gpu_get_zwriteenable() - shouldn't take any arguments");
}
void F_GpuGetCullMode(BUILTIN_ARGS)
{
    (void)args;
    RenderGetter<RS_CullMode, false>(result, argc, "gpu_get_cullmode() - shouldn't take any arguments");
}
void F_GpuGetAlphaTestEnable(BUILTIN_ARGS)
{
    (void)args;
    RenderGetter<RS_AlphaTestEnable, true>(result, argc, "gpu_get_alphatestenable() - shouldn't take any arguments");
}
void F_GpuGetAlphaTestRef(BUILTIN_ARGS)
{
    (void)args;
    RenderGetter<RS_AlphaRef, false>(result, argc, "gpu_get_alphatestref() - shouldn't take any arguments");
}
void F_GpuGetBlendModeSrc(BUILTIN_ARGS)
{
    (void)args;
    // The four single-factor getters return the raw factor. Scripts that need several at once can
    // use the array getters below.
    RenderGetter<RS_SrcBlend, false>(result, argc, "gpu_get_blendmode_src() - shouldn't take any arguments");
}
void F_GpuGetBlendModeDest(BUILTIN_ARGS)
{
    (void)args;
    RenderGetter<RS_DestBlend, false>(result, argc, "gpu_get_blendmode_dest() - shouldn't take any arguments");
}
void F_GpuGetBlendModeSrcAlpha(BUILTIN_ARGS)
{
    (void)args;
    RenderGetter<RS_SrcBlendAlpha, false>(result, argc, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments");
}
void F_GpuGetBlendModeDestAlpha(BUILTIN_ARGS)
{
    (void)args;
    RenderGetter<RS_DestBlendAlpha, false>(result, argc,
                                           "gpu_get_blendmode_destalpha() - shouldn't take any arguments");
}

void F_GpuGetBlendMode(BUILTIN_ARGS)
{
    (void)args;
    // The starting -1 is also what GpuState_GetBlendMode gives when the factors match no mode, so
    // a script sees the same number for both.
    if (!Start(result, -1, argc, 0, "gpu_get_blendmode() - shouldn't take any arguments")) return;
    Builtin_SetReal(result, GpuState_GetBlendMode());
}

void F_GpuGetBlendModeExt(BUILTIN_ARGS)
{
    (void)args;
    if (!Start(result, -1, argc, 0, "gpu_get_blendmode_ext() - shouldn't take any arguments")) return;
    double v[2] = {static_cast<double>(Render(RS_SrcBlend)), static_cast<double>(Render(RS_DestBlend))};
    // Source then destination, the order gpu_set_blendmode_ext takes, so the array can be passed
    // back to it as its single argument.
    SetArray(result, v, 2);
}

void F_GpuGetBlendModeExtSepAlpha(BUILTIN_ARGS)
{
    (void)args;
    if (!Start(result, -1, argc, 0, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments")) return;
    // Colour pair first, then alpha pair. gpu_set_blendmode_ext_sepalpha reads its four values in
    // this order, so a saved array restores the factors.
    double v[4] = {static_cast<double>(Render(RS_SrcBlend)), static_cast<double>(Render(RS_DestBlend)),
                   static_cast<double>(Render(RS_SrcBlendAlpha)), static_cast<double>(Render(RS_DestBlendAlpha))};
    SetArray(result, v, 4);
}

void F_GpuGetColourWriteEnable(BUILTIN_ARGS)
{
    (void)args;
    if (!Start(result, 0, argc, 0, "gpu_get_colorwriteenable_r() - shouldn't take any arguments")) return;
    uint32_t mask = Render(RS_ColorWriteEnable);
    // One element per mask bit in the order red, green, blue, alpha: a mask of 9 gives 1, 0, 0, 1.
    // The setter accepts the same array.
    double v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = (mask >> i) & 1u;
    SetArray(result, v, 4);
}

void F_GpuGetFog(BUILTIN_ARGS)
{
    (void)args;
    (void)argc;
    // No argument count is checked here, unlike in the getters above. The order is enable, colour,
    // start, end, as gpu_set_fog expects, so the array can be handed back to it. The colour
    // includes the alpha byte that GpuState_SetFog adds, and the two distances are converted from
    // their stored bits.
    double v[4] = {Render(RS_FogEnable) != 0 ? 1.0 : 0.0, static_cast<double>(Render(RS_FogColor)),
                   GpuState_AsFloat(Render(RS_FogStart)), GpuState_AsFloat(Render(RS_FogEnd))};
    SetArray(result, v, 4);
}

// A sampler-state getter: stage 0 without arguments, the given stage with one (the _ext
// forms); the state's value, equality test or float value.
enum class Read
{
    // Suits the filter state, where the setters store 1 for linear.
    EqualsOne,
    // Suits the address state, where 0 means repeat, so the stored value has to be inverted for
    // the script.
    EqualsZero,
    // Returns the stored word as an unsigned integer, for the mip filter, anisotropy and mip
    // enable states.
    Value,
    // For the states kept as float bits: mip bias, lowest mip and highest mip.
    Float,
};

void SamplerGetter(RValue& result, int32_t argc, const RValue* args, bool ext, double initial, int32_t state, Read read,
                   const char* message)
{
    if (!Start(result, initial, argc, ext ? 1 : 0, message)) return;
    // The argument is converted only in the _ext form; the plain form was checked to have none, so
    // there would be nothing to read.
    int32_t stage = ext ? Arg_GetInt32(args, 0) : 0;
    // A stage outside the range raises no error. The script gets the starting value: 0 for the
    // filter and repeat getters, -1 for the others.
    if (!ValidStage(stage)) return;
    uint32_t v = Sampler(stage, state);
    switch (read) {
    case Read::EqualsOne:
        // Only an exact 1 counts as linear; any other stored filter value reads as 0.
        Builtin_SetReal(result, v == 1 ? 1.0 : 0.0);
        break;
    case Read::EqualsZero:
        // A stored 0 gives 1 (repeat), and a stored 1 (clamp) gives 0.
        Builtin_SetReal(result, v == 0 ? 1.0 : 0.0);
        break;
    case Read::Value:
        Builtin_SetReal(result, static_cast<double>(v));
        break;
    case Read::Float:
        // The word 0x3F000000 comes back as 0.5; read as an integer it would be 1056964608.
        Builtin_SetReal(result, GpuState_AsFloat(v));
        break;
    }
}

// Makes a function with the common builtin signature, so the table can hold its address while the
// work stays in SamplerGetter. The macro is undefined again before the table.
#define SAMPLER_GETTER(fn, ext, initial, state, read, message)                                                         \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        SamplerGetter(result, argc, args, ext, initial, state, read, message);                                         \
    }

// The filter getters look at the magnification filter alone and the repeat getters at the U
// address alone. That is enough after the matching _ext setters, which write both states of each
// pair, but a map import can set them apart.
SAMPLER_GETTER(F_GpuGetTexFilter, false, 0, SS_MagFilter, Read::EqualsOne,
               "gpu_get_texfilter() - shouldn't take any arguments")
SAMPLER_GETTER(F_GpuGetTexFilterExt, true, 0, SS_MagFilter, Read::EqualsOne,
               "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index")
SAMPLER_GETTER(F_GpuGetTexRepeat, false, 0, SS_AddressU, Read::EqualsZero,
               "gpu_get_texrepeat() - shouldn't take any arguments")
SAMPLER_GETTER(F_GpuGetTexRepeatExt, true, 0, SS_AddressU, Read::EqualsZero,
               "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index")
SAMPLER_GETTER(F_GpuGetTexMipFilter, false, -1, SS_MipFilter, Read::Value,
               "gpu_get_texmipfilter() - shouldn't take any arguments")
SAMPLER_GETTER(F_GpuGetTexMipFilterExt, true, -1, SS_MipFilter, Read::Value,
               "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index")
SAMPLER_GETTER(F_GpuGetTexMipBias, false, -1, SS_MipBias, Read::Float,
               "gpu_get_texmipbias() - shouldn't take any parameters")
SAMPLER_GETTER(F_GpuGetTexMipBiasExt, true, -1, SS_MipBias, Read::Float,
               "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index")
SAMPLER_GETTER(F_GpuGetTexMinMip, false, -1, SS_MinMip, Read::Float,
               "gpu_get_texminmip() - shouldn't take any parameters")
SAMPLER_GETTER(F_GpuGetTexMinMipExt, true, -1, SS_MinMip, Read::Float,
               "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index")
SAMPLER_GETTER(F_GpuGetTexMaxMip, false, -1, SS_MaxMip, Read::Float,
               "gpu_get_texmaxmip() - shouldn't take any parameters")
SAMPLER_GETTER(F_GpuGetTexMaxMipExt, true, -1, SS_MaxMip, Read::Float,
               "gpu_get_texmaxmip_ext() - should take stage index")
SAMPLER_GETTER(F_GpuGetTexMaxAniso, false, -1, SS_MaxAniso, Read::Value,
               "gpu_get_texmaxaniso() - shouldn't take any parameters")
SAMPLER_GETTER(F_GpuGetTexMaxAnisoExt, true, -1, SS_MaxAniso, Read::Value,
               "gpu_get_texmaxaniso_ext() - should take stage index")
SAMPLER_GETTER(F_GpuGetTexMipEnable, false, -1, SS_MipEnable, Read::Value,
               "gpu_get_texmipenable() - shouldn't take any parameters")
SAMPLER_GETTER(F_GpuGetTexMipEnableExt, true, -1, SS_MipEnable, Read::Value,
               "gpu_get_texmipenable_ext() - should take stage index")

// ---- setters ----

bool SetterStart(RValue& result, int32_t argc, int32_t wanted, const char* message)
{
    // Fixes the starting result at -1. The setters that accept an array do not come through here,
    // because more than one argument count is valid for them; they store the -1 themselves.
    return Start(result, -1, argc, wanted, message);
}

void F_GpuSetBlendEnable(BUILTIN_ARGS)
{
    if (!SetterStart(result, argc, 1,
                     "gpu_set_blendenable() - wrong number of parameters (takes a single true\\false parameter)"))
        return;
    // The integer is stored as given, without reduction to 0 or 1, so a map export shows the
    // script's own number while the getter shows a flag.
    RenderStateManager::SetRenderState(RS_AlphaBlendEnable, static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}

void F_GpuSetZTestEnable(BUILTIN_ARGS)
{
    if (!SetterStart(result, argc, 1,
                     "gpu_set_ztestenable() - wrong number of parameters (takes a single true\\false parameter)"))
        return;
    // Stored unreduced as well, in contrast to the depth write and alpha test switches, which are
    // stored as 0 or 1.
    RenderStateManager::SetRenderState(RS_ZEnable, static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}

void F_GpuSetZWriteEnable(BUILTIN_ARGS)
{
    if (!SetterStart(result, argc, 1,
                     "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\\false parameter)"))
        return;
    // Converted as a boolean, so the stored word, and with it an exported map, holds only 0 or 1.
    RenderStateManager::SetRenderState(RS_ZWriteEnable, Arg_GetBool(args, 0) ? 1u : 0u);
}

void F_GpuSetAlphaTestEnable(BUILTIN_ARGS)
{
    if (!SetterStart(result, argc, 1,
                     "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\\false parameter)"))
        return;
    RenderStateManager::SetRenderState(RS_AlphaTestEnable, Arg_GetBool(args, 0) ? 1u : 0u);
}

void F_GpuSetAlphaTestRef(BUILTIN_ARGS)
{
    if (!SetterStart(result, argc, 1,
                     "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) "
                     "parameter)"))
        return;
    RenderStateManager::SetRenderState(RS_AlphaRef, static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}

void F_GpuSetZFunc(BUILTIN_ARGS)
{
    if (!SetterStart(result, argc, 1, "gpu_set_zfunc() - should be passed a single parameter")) return;
    // Passed on in the engine's own numbering, which gpu_get_zfunc returns unchanged.
    RenderStateManager::SetRenderState(RS_ZFunc, static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}

void F_GpuSetCullMode(BUILTIN_ARGS)
{
    if (!SetterStart(result, argc, 1, "gpu_set_cullmode() - should be passed a single parameter")) return;
    RenderStateManager::SetRenderState(RS_CullMode, static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}

void F_GpuSetBlendMode(BUILTIN_ARGS)
{
    if (!SetterStart(result, argc, 1, "gpu_set_blendmode() - should be passed a single parameter")) return;
    // A mode number outside 1 to 3 ends with factors 5 and 6, so 7 behaves like 0 and reads back
    // as 0.
    GpuState_SetBlendMode(Arg_GetInt32(args, 0));
}

void F_GpuSetBlendModeExt(BUILTIN_ARGS)
{
    // The count is judged by ListArguments, so the result is set here first and stays -1 when that
    // raises an error.
    Builtin_SetReal(result, -1);
    // This is the one list setter that accepts longer arrays; extra elements are ignored. An array
    // of four from gpu_get_blendmode_ext_sepalpha therefore works, and its first two values, the
    // colour factors, are used for alpha too.
    const RValue* v = ListArguments(argc, args, 2, true, "gpu_set_blendmode_ext() - should be passed two parameters",
                                    "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
    if (v == nullptr) return;
    // Both factors are converted before any state is written.
    uint32_t src = static_cast<uint32_t>(Arg_GetInt32(v, 0));
    uint32_t dest = static_cast<uint32_t>(Arg_GetInt32(v, 1));
    GpuState_SetBlendModeExt(src, dest);
}

void F_GpuSetBlendModeExtSepAlpha(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    // Exactly four values are needed, either as four arguments or in one array; an array of five
    // is refused.
    const RValue* v =
        ListArguments(argc, args, 4, false, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                      "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    uint32_t f[4];
    for (int i = 0; i < 4; ++i)
        f[i] = static_cast<uint32_t>(Arg_GetInt32(v, i));
    // Colour source, colour destination, alpha source, alpha destination. Swapping the pairs here
    // would break the round trip with the array getter.
    GpuState_SetBlendModeExtSepAlpha(f[0], f[1], f[2], f[3]);
}

void F_GpuSetColourWriteEnable(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    const RValue* v =
        ListArguments(argc, args, 4, false, "gpu_set_colourwriteenable() - should be passed four parameters",
                      "gpu_set_colourwriteenable() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    // Each channel is read as a boolean, so a script may pass any true value; 1, 1, 1, 0 becomes
    // mask 7 and leaves alpha unwritten.
    bool r = Arg_GetBool(v, 0), g = Arg_GetBool(v, 1), b = Arg_GetBool(v, 2), a = Arg_GetBool(v, 3);
    GpuState_SetColourWriteEnable(r, g, b, a);
}

void F_GpuSetFog(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    // The four values are required even when fog is being turned off, although only the first then
    // has an effect.
    const RValue* v = ListArguments(argc, args, 4, false,
                                    "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, "
                                    "start, end))",
                                    "gpu_set_fog() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    bool enable = Arg_GetBool(v, 0);
    // Read as unsigned because a colour taken from gpu_get_fog has its top byte set and lies above
    // the signed 32-bit range.
    uint32_t colour = Arg_GetUInt32(v, 1);
    float start = Arg_GetFloat(v, 2);
    float end = Arg_GetFloat(v, 3);
    // With enable false only the switch is written, so the colour and distances set earlier stay
    // in place and gpu_get_fog still reports them.
    GpuState_SetFog(enable, colour, start, end);
}

void F_GpuSetTexFilter(BUILTIN_ARGS)
{
    if (!SetterStart(result, argc, 1, "gpu_set_texfilter() - should be passed a single parameter")) return;
    // Goes through the manager's call for all filters, not through SetEveryStage as the other
    // plain sampler setters do.
    RenderStateManager::SetAllTextureFilters(Arg_GetBool(args, 0));
}

void F_GpuSetTexFilterExt(BUILTIN_ARGS)
{
    if (!SetterStart(result, argc, 2,
                     "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"))
        return;
    int32_t stage = Arg_GetInt32(args, 0);
    uint32_t linear = Arg_GetBool(args, 1) ? 1u : 0u;
    // A bad stage is ignored without an error. Left out, a negative stage would become a very
    // large unsigned index in the calls below.
    if (!ValidStage(stage)) return;
    // Magnification and minification are set together, which keeps the getter, which reads only
    // the first, true for both.
    RenderStateManager::SetSamplerState(static_cast<uint32_t>(stage), SS_MagFilter, linear);
    RenderStateManager::SetSamplerState(static_cast<uint32_t>(stage), SS_MinFilter, linear);
}

void F_GpuSetTexRepeat(BUILTIN_ARGS)
{
    if (!SetterStart(result, argc, 1, "gpu_set_texrepeat() - should be passed a single parameter")) return;
    // The script's sense is the opposite of the stored one: repeat true stores 0 and repeat false
    // stores 1.
    uint32_t clamp = Arg_GetBool(args, 0) ? 0u : 1u;
    // Both axes get the same value on each stage. The getter reads only U, so V must not be left
    // behind.
    SetEveryStage(SS_AddressU, clamp);
    SetEveryStage(SS_AddressV, clamp);
}

void F_GpuSetTexRepeatExt(BUILTIN_ARGS)
{
    if (!SetterStart(result, argc, 2,
                     "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"))
        return;
    int32_t stage = Arg_GetInt32(args, 0);
    // Same inversion as in the plain form, so that gpu_get_texrepeat_ext returns what was set
    // here.
    uint32_t clamp = Arg_GetBool(args, 1) ? 0u : 1u;
    if (!ValidStage(stage)) return;
    RenderStateManager::SetSamplerState(static_cast<uint32_t>(stage), SS_AddressU, clamp);
    RenderStateManager::SetSamplerState(static_cast<uint32_t>(stage), SS_AddressV, clamp);
}

// A sampler-state setter: every stage with one argument, or (stage, value) for the _ext
// forms; the value as an integer or as float bits.
void SamplerSetter(RValue& result, int32_t argc, const RValue* args, bool ext, int32_t state, bool isFloat,
                   const char* message)
{
    if (!SetterStart(result, argc, ext ? 2 : 1, message)) return;
    int32_t stage = ext ? Arg_GetInt32(args, 0) : 0;
    // The value follows the stage in the _ext form, so it moves from position 0 to position 1.
    int at = ext ? 1 : 0;
    // Float states must be stored as bits: a mip bias of 0.5 becomes 0x3F000000. Converted as an
    // integer it could not keep its fraction, and the float getter would misread the word.
    uint32_t value =
        isFloat ? GpuState_FloatBits(Arg_GetFloat(args, at)) : static_cast<uint32_t>(Arg_GetInt32(args, at));
    // The plain form never uses the stage variable; its 0 is only a placeholder.
    if (!ext) {
        SetEveryStage(state, value);
    } else if (ValidStage(stage)) {
        // Reached only with a valid stage. For any other stage nothing is written, and the script
        // still sees -1 and no error.
        RenderStateManager::SetSamplerState(static_cast<uint32_t>(stage), static_cast<uint32_t>(state), value);
    }
}

// Counterpart of the getter macro. The setters for filter, repeat and anisotropy are written out
// by hand because they write two states or check a range.
#define SAMPLER_SETTER(fn, ext, state, isFloat, message)                                                               \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        SamplerSetter(result, argc, args, ext, state, isFloat, message);                                               \
    }

// The isFloat argument has to agree with the flag in the sampler key table of GpuState.cpp and
// with the Read kind of the matching getter. If one of them differed, a number stored as an
// integer would be read as float bits, or the other way round.
SAMPLER_SETTER(F_GpuSetTexMipFilter, false, SS_MipFilter, false,
               "gpu_set_texmipfilter() - should be passed a single parameter")
SAMPLER_SETTER(F_GpuSetTexMipFilterExt, true, SS_MipFilter, false,
               "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)")
SAMPLER_SETTER(F_GpuSetTexMipBias, false, SS_MipBias, true,
               "gpu_set_texmipbias() - should be passed a single parameter")
SAMPLER_SETTER(F_GpuSetTexMipBiasExt, true, SS_MipBias, true,
               "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)")
SAMPLER_SETTER(F_GpuSetTexMinMip, false, SS_MinMip, true, "gpu_set_texminmip() - should be passed a single parameter")
SAMPLER_SETTER(F_GpuSetTexMinMipExt, true, SS_MinMip, true,
               "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)")
SAMPLER_SETTER(F_GpuSetTexMaxMip, false, SS_MaxMip, true, "gpu_set_texmaxmip() - should be passed a single parameter")
SAMPLER_SETTER(F_GpuSetTexMaxMipExt, true, SS_MaxMip, true,
               "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)")
SAMPLER_SETTER(F_GpuSetTexMipEnable, false, SS_MipEnable, false,
               "gpu_set_texmipenable() - should be passed a single parameter")
SAMPLER_SETTER(F_GpuSetTexMipEnableExt, true, SS_MipEnable, false,
               "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)")

const char* const kAnisoRange = "gpu_set_tex_max_aniso() - value must be between 1 and 16";

void F_GpuSetTexMaxAniso(BUILTIN_ARGS)
{
    if (!SetterStart(result, argc, 1, "gpu_set_texmaxaniso() - should be passed a single parameter")) return;
    int32_t value = Arg_GetInt32(args, 0);
    // Both ends are allowed, so 1 and 16 are stored while 0 and 17 are refused.
    if (value < 1 || value > 16) {
        // An out-of-range value is only logged. The script carries on and the old setting stays on
        // each stage, unlike a wrong argument count, which raises an error.
        Render_Log("%s", kAnisoRange);
        return;
    }
    SetEveryStage(SS_MaxAniso, static_cast<uint32_t>(value));
}

void F_GpuSetTexMaxAnisoExt(BUILTIN_ARGS)
{
    if (!SetterStart(result, argc, 2,
                     "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"))
        return;
    int32_t stage = Arg_GetInt32(args, 0);
    int32_t value = Arg_GetInt32(args, 1);
    // The stage is tested before the value, so a call that is wrong in both respects returns
    // without a log line.
    if (!ValidStage(stage)) return;
    if (value < 1 || value > 16) {
        Render_Log("%s", kAnisoRange);
        return;
    }
    RenderStateManager::SetSamplerState(static_cast<uint32_t>(stage), SS_MaxAniso, static_cast<uint32_t>(value));
}

// ---- stack, maps and flushes ----

void F_GpuPushState(BUILTIN_ARGS)
{
    (void)result;
    (void)argc;
    (void)args;
    // Leaves the script result untouched, as does the pop below; neither checks its argument
    // count.
    RenderStateManager::PushState();
}

void F_GpuPopState(BUILTIN_ARGS)
{
    (void)result;
    (void)argc;
    (void)args;
    // Meant to follow a gpu_push_state; nothing in this routine checks that one was made.
    RenderStateManager::PopState();
}

void F_GpuGetState(BUILTIN_ARGS)
{
    (void)argc;
    (void)args;
    // Gives the result a defined number before the export runs. The export itself also returns -1
    // when its map cannot be found.
    Builtin_SetReal(result, -1);
    // Each call makes a new ds_map that nothing here destroys, so the script that receives the
    // index has to do that.
    Builtin_SetReal(result, GpuState_ExportToMap());
}

void F_GpuSetState(BUILTIN_ARGS)
{
    if (!SetterStart(result, argc, 1, "gpu_set_state() - wrong number of arguments - should take ds_map")) return;
    // An error is raised only when the index names no map. Entries with unknown keys or values
    // that are not numbers are passed over in silence.
    if (!GpuState_ImportFromMap(Arg_GetInt32(args, 0))) VM_ThrowErrorText("gpu_set_state() - ds_map index is invalid");
}

void F_DrawFlush(BUILTIN_ARGS)
{
    (void)argc;
    (void)args;
    // The two flush routines return 0, not the -1 of the state setters.
    Builtin_SetReal(result, 0);
    VertexBuilder_Flush();
}

void F_DrawTextureFlush(BUILTIN_ARGS)
{
    (void)argc;
    (void)args;
    Builtin_SetReal(result, 0);
    // Draws the pending batch as well, so a script need not call draw_flush before it.
    GpuState_FlushTextures();
}

#undef SAMPLER_GETTER
#undef SAMPLER_SETTER

// The first two rows must stay the two flushes, because Init3DFunctions registers them by position
// and starts the remaining rows at index 2. Several names share one routine: both spellings of
// colour, and texfilter and texrepeat with and without the extra underscore. A count of -1 marks
// the setters that take either separate arguments or one array; their routines sort out the count
// themselves.
const BuiltinTableEntry kGpuTable[] = {
    {"draw_texture_flush", F_DrawTextureFlush, 0},
    {"draw_flush", F_DrawFlush, 0},
    {"gpu_set_blendenable", F_GpuSetBlendEnable, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_ztestenable", F_GpuSetZTestEnable, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_zfunc", F_GpuSetZFunc, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_zwriteenable", F_GpuSetZWriteEnable, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_fog", F_GpuSetFog, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_cullmode", F_GpuSetCullMode, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_blendmode", F_GpuSetBlendMode, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_blendmode_ext", F_GpuSetBlendModeExt, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_blendmode_ext_sepalpha", F_GpuSetBlendModeExtSepAlpha, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_colorwriteenable", F_GpuSetColourWriteEnable, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_colourwriteenable", F_GpuSetColourWriteEnable, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_alphatestenable", F_GpuSetAlphaTestEnable, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_alphatestref", F_GpuSetAlphaTestRef, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_texfilter", F_GpuSetTexFilter, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_texfilter_ext", F_GpuSetTexFilterExt, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_texrepeat", F_GpuSetTexRepeat, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_texrepeat_ext", F_GpuSetTexRepeatExt, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_filter", F_GpuSetTexFilter, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_filter_ext", F_GpuSetTexFilterExt, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_repeat", F_GpuSetTexRepeat, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_repeat_ext", F_GpuSetTexRepeatExt, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_mip_filter", F_GpuSetTexMipFilter, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_mip_filter_ext", F_GpuSetTexMipFilterExt, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_mip_bias", F_GpuSetTexMipBias, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_mip_bias_ext", F_GpuSetTexMipBiasExt, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_min_mip", F_GpuSetTexMinMip, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_min_mip_ext", F_GpuSetTexMinMipExt, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_max_mip", F_GpuSetTexMaxMip, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_max_mip_ext", F_GpuSetTexMaxMipExt, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_max_aniso", F_GpuSetTexMaxAniso, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_max_aniso_ext", F_GpuSetTexMaxAnisoExt, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_mip_enable", F_GpuSetTexMipEnable, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_set_tex_mip_enable_ext", F_GpuSetTexMipEnableExt, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_blendenable", F_GpuGetBlendEnable, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_ztestenable", F_GpuGetZTestEnable, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_zfunc", F_GpuGetZFunc, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_zwriteenable", F_GpuGetZWriteEnable, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_fog", F_GpuGetFog, 0},
    {"gpu_get_cullmode", F_GpuGetCullMode, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_blendmode", F_GpuGetBlendMode, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_blendmode_ext", F_GpuGetBlendModeExt, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_blendmode_ext_sepalpha", F_GpuGetBlendModeExtSepAlpha, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_blendmode_src", F_GpuGetBlendModeSrc, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_blendmode_dest", F_GpuGetBlendModeDest, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_blendmode_srcalpha", F_GpuGetBlendModeSrcAlpha, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_blendmode_destalpha", F_GpuGetBlendModeDestAlpha, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_colorwriteenable", F_GpuGetColourWriteEnable, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_colourwriteenable", F_GpuGetColourWriteEnable, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_alphatestenable", F_GpuGetAlphaTestEnable, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_alphatestref", F_GpuGetAlphaTestRef, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_texfilter", F_GpuGetTexFilter, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_texfilter_ext", F_GpuGetTexFilterExt, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_texrepeat", F_GpuGetTexRepeat, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_texrepeat_ext", F_GpuGetTexRepeatExt, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_filter", F_GpuGetTexFilter, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_filter_ext", F_GpuGetTexFilterExt, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_repeat", F_GpuGetTexRepeat, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_repeat_ext", F_GpuGetTexRepeatExt, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_mip_filter", F_GpuGetTexMipFilter, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_mip_filter_ext", F_GpuGetTexMipFilterExt, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_mip_bias", F_GpuGetTexMipBias, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_mip_bias_ext", F_GpuGetTexMipBiasExt, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_min_mip", F_GpuGetTexMinMip, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_min_mip_ext", F_GpuGetTexMinMipExt, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_max_mip", F_GpuGetTexMaxMip, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_max_mip_ext", F_GpuGetTexMaxMipExt, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_max_aniso", F_GpuGetTexMaxAniso, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_max_aniso_ext", F_GpuGetTexMaxAnisoExt, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_mip_enable", F_GpuGetTexMipEnable, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_get_tex_mip_enable_ext", F_GpuGetTexMipEnableExt, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"gpu_push_state", F_GpuPushState, 0},
    {"gpu_pop_state", F_GpuPopState, 0},
    {"gpu_get_state", F_GpuGetState, 0},
    {"gpu_set_state", F_GpuSetState, 1, 1, BUILTIN_OWN_COUNT_TEXT},
};

// The light names in their registration order.
const char* const kLightOrder[] = {
    "draw_light_define_ambient", "draw_light_define_direction", "draw_light_define_point", "draw_light_enable",
    "draw_set_lighting",         "draw_light_get_ambient",      "draw_light_get",          "draw_get_lighting",
};

// Registering one row at a time lets Init3DFunctions weave three tables together in its own order.
void AddRow(const BuiltinTableEntry& row)
{
    Code_Function_AddTable(&row, 1);
}

} // namespace

// Gives the rows in table order and stores their number through count, which therefore must not be
// null.
const BuiltinTableEntry* GpuState_BuiltinTable(size_t* count)
{
    *count = sizeof kGpuTable / sizeof kGpuTable[0];
    return kGpuTable;
}

BuiltinRoutine GpuState_FindBuiltin(const char* name)
{
    // A linear search for the exact name. It covers the rows of this table alone, so matrix and
    // light names give null.
    for (const BuiltinTableEntry& e : kGpuTable)
        if (std::strcmp(e.name, name) == 0) return e.routine;
    return nullptr;
}

void Init3DFunctions()
{
    // The matrix names up to matrix_transform_vertex, the two flushes, the matrix stack, the
    // gpu_* names, then the lights.
    size_t matrixCount = 0;
    const BuiltinTableEntry* matrix = Matrix_BuiltinTable(&matrixCount);
    // Declared outside the loops because the second matrix loop continues where the first one
    // stopped.
    size_t i = 0;
    // Stops at the first name that begins with the 13 characters of "matrix_stack_". If there were
    // none, this loop would register the whole matrix table and the later one would add nothing.
    for (; i < matrixCount && std::strncmp(matrix[i].name, "matrix_stack_", 13) != 0; ++i)
        AddRow(matrix[i]);
    // The flushes go between the two parts of the matrix table, which is why they are taken out of
    // the loop over this table.
    AddRow(kGpuTable[0]);
    AddRow(kGpuTable[1]);
    // Registers all that is left from the stopping point on, without testing the names again, so
    // the order inside the matrix table decides which part a row falls into.
    for (; i < matrixCount; ++i)
        AddRow(matrix[i]);
    // Starting at 2 keeps the two flushes from being registered a second time.
    for (size_t g = 2; g < sizeof kGpuTable / sizeof kGpuTable[0]; ++g)
        AddRow(kGpuTable[g]);
    size_t lightCount = 0;
    const BuiltinTableEntry* lights = Light_BuiltinTable(&lightCount);
    // The order comes from the name list, not from the light table. A listed name without a row is
    // skipped silently, and a row whose name is not listed is not registered, so a new light
    // function needs an entry in both places.
    for (const char* name : kLightOrder)
        for (size_t l = 0; l < lightCount; ++l)
            if (std::strcmp(lights[l].name, name) == 0)
                AddRow(lights[l]);
    // Besides registering names, this function empties the matrix stack, so calling it again would
    // also discard whatever the stack held.
    MatrixStack_Clear();
}
