/*
 * Stores built-in results, checks argument counts and turns script arguments into layers and
 * elements. Each result setter frees the old value before storing the new one, so a built-in can
 * set a fallback first and overwrite it later. When a count check returns false, the caller must
 * return at once, because the arguments it expects may not be there.
 */
#include "room/LayerBuiltinSupport.h"

#include "core/ArgumentFetch.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "room/LayerServices.h"

void LayerBuiltin_SetReal(RValue& result, double value)
{
    RValue_Free(&result);
    result = RValue_MakeReal(value);
}

void LayerBuiltin_SetBool(RValue& result, bool value)
{
    RValue_Free(&result);
    result = RValue_MakeBool(value);
}

void LayerBuiltin_SetInt32(RValue& result, int32_t value)
{
    RValue_Free(&result);
    result = RValue_MakeInt32(value);
}

void LayerBuiltin_SetArray(RValue& result, const int32_t* values, int32_t count)
{
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    result.arr->Resize(count);
    for (int32_t i = 0; i < count; ++i)
        result.arr->m_elements[i] = RValue_MakeReal(values[i]);
}

bool LayerBuiltin_Count(int32_t argc, int32_t count, const char* text)
{
    if (argc == count) return true;
    VM_ThrowErrorText(text);
    return false;
}

bool LayerBuiltin_CountNamed(int32_t argc, int32_t count, const char* name)
{
    if (argc == count) return true;
    VM_ThrowError("%s() - wrong number of arguments", name);
    return false;
}

void LayerBuiltin_DestroyElement(RValue& result, int32_t argc, RValue* args, const char* name)
{
    // The result stays -1 whether or not an element was removed, so scripts can't tell the two
    // apart.
    LayerBuiltin_SetReal(result, -1.0);
    if (!LayerBuiltin_CountNamed(argc, 1, name)) return;
    int32_t id = Arg_GetInt32(args, 0);
    Layer_RemoveElement(Layer_GetTargetRoom(), id, true, false);
}

CRoomLayer* LayerBuiltin_Layer(CRoomLayers* room, const RValue* args, int index)
{
    // The kind of the value decides, not its content: the string "12" is looked up as a name, the
    // number 12 as an id.
    if (RValue_Kind(&args[index]) == KIND_STRING) {
        const char* name = Arg_GetString(args, index);
        return Layer_FindByName(room, name);
    }
    int32_t id = Arg_GetInt32(args, index);
    return Layer_FindById(room, id);
}

CLayerElement* LayerBuiltin_Element(CRoomLayers* room, const RValue* args, int index, uint32_t type)
{
    int32_t id = Arg_GetInt32(args, index);
    return Layer_FindElementOfType(room, id, type);
}
