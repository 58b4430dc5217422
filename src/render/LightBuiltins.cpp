/*
 * Script functions for lighting: each handler converts its script arguments, passes them to the
 * light table in Lights and, where a light index is taken, turns a refused one into a script
 * error. No light state lives here, so reads go back to the same table that the writes changed.
 * InitLightFunctions hands the static list of names, handlers and argument counts to
 * Code_Function_AddTable.
 */
#include "render/LightBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "render/Lights.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

namespace {
const char* const kIndexError = "Light index out of range - must be between 0 and 7 (inclusive)";

} // namespace

void F_DrawLightDefineDirection(BUILTIN_ARGS)
{
    int32_t index = Arg_GetInt32(args, 0);
    float dx = Arg_GetFloat(args, 1), dy = Arg_GetFloat(args, 2), dz = Arg_GetFloat(args, 3);
    // The cast keeps the 32 bits as they are, so a colour that arrives as -1 is passed on as
    // 0xFFFFFFFF.
    uint32_t colour = static_cast<uint32_t>(Arg_GetInt32(args, 4));
    if (!Light_DefineDirection(index, dx, dy, dz, colour)) VM_ThrowErrorText(kIndexError);
}

void F_DrawLightDefinePoint(BUILTIN_ARGS)
{
    int32_t index = Arg_GetInt32(args, 0);
    float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2), z = Arg_GetFloat(args, 3);
    float range = Arg_GetFloat(args, 4);
    uint32_t colour = static_cast<uint32_t>(Arg_GetInt32(args, 5));
    if (!Light_DefinePoint(index, x, y, z, range, colour)) VM_ThrowErrorText(kIndexError);
}

void F_DrawLightEnable(BUILTIN_ARGS)
{
    int32_t index = Arg_GetInt32(args, 0);
    bool enable = Arg_GetBool(args, 1);
    if (!Light_Enable(index, enable)) VM_ThrowErrorText(kIndexError);
}

void F_DrawLightGet(BUILTIN_ARGS)
{
    // Tested before args[0] is read, so a call without arguments never touches the argument list.
    if (argc != 1) {
        VM_ThrowErrorText("draw_light_get() - wrong number of arguments - should take light index");
        return;
    }
    int32_t index = Arg_GetInt32(args, 0);
    // Light_Get serves only as the range test. Light_GetValues writes nothing for a bad index,
    // which would leave the local array uninitialised.
    if (!Light_Get(index)) {
        VM_ThrowErrorText("draw_light_get() - light index out of range");
        return;
    }
    double values[7];
    Light_GetValues(index, values);
    // The old result is released before the new array takes its place, and the array is sized
    // before its elements are assigned.
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    result.arr->Resize(7);
    for (int i = 0; i < 7; ++i)
        result.arr->m_elements[i] = RValue_MakeReal(values[i]);
}

void F_DrawLightDefineAmbient(BUILTIN_ARGS)
{
    Light_DefineAmbient(static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}

void F_DrawLightGetAmbient(BUILTIN_ARGS)
{
    // A double holds every 32-bit value exactly, so no colour bits are lost.
    Builtin_SetReal(result, static_cast<double>(Light_GetAmbient()));
}

void F_DrawSetLighting(BUILTIN_ARGS)
{
    Light_SetLighting(Arg_GetBool(args, 0));
}

void F_DrawGetLighting(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Light_GetLighting() ? 1.0 : 0.0);
}

const BuiltinTableEntry* Light_BuiltinTable(size_t* count)
{
    // Static because the caller receives a pointer to it that must outlive this call.
    static const BuiltinTableEntry table[] = {
        {"draw_light_define_direction", F_DrawLightDefineDirection, 5},
        {"draw_light_define_point", F_DrawLightDefinePoint, 6},
        {"draw_light_enable", F_DrawLightEnable, 2},
        {"draw_light_get", F_DrawLightGet, 1, 1, BUILTIN_OWN_COUNT_TEXT},
        {"draw_light_define_ambient", F_DrawLightDefineAmbient, 1},
        {"draw_light_get_ambient", F_DrawLightGetAmbient, 0},
        {"draw_set_lighting", F_DrawSetLighting, 1},
        {"draw_get_lighting", F_DrawGetLighting, 0},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

void InitLightFunctions()
{
    size_t count = 0;
    const BuiltinTableEntry* table = Light_BuiltinTable(&count);
    Code_Function_AddTable(table, count);
}
