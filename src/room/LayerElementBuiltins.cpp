// Built-ins of background and sprite elements: create, destroy, find, and one setter and getter per field.
#include "core/ArgumentFetch.h"
#include "core/RunTimeError.h"
#include "room/LayerBuiltinSupport.h"
#include "room/LayerElements.h"
#include "room/LayerServices.h"
#include "script/BuiltinFunctions.h"

namespace {

// Wraps the shared argument count test. On false the caller returns at once, so callers put their
// fallback value in result before calling it.
bool Count(int32_t argc, int32_t n, const char* name)
{
    return LayerBuiltin_CountNamed(argc, n, name);
}

// The background data of a background element found by Rule 3; null when missing.
LayerBackgroundData* Background(RValue* args)
{
    // The target room is asked for on every call, so an id is looked up in whichever room is the
    // target at that moment.
    return LayerBackground_Data(LayerBuiltin_Element(Layer_GetTargetRoom(), args, 0, LAYER_ELEMENT_BACKGROUND));
}

// The sprite element that argument 0 names in the target room, or null. The downcast rests on the
// kind passed to the lookup: with another kind there, the pointer would be used as the wrong
// struct.
CLayerSpriteElement* Sprite(RValue* args)
{
    return static_cast<CLayerSpriteElement*>(
        LayerBuiltin_Element(Layer_GetTargetRoom(), args, 0, LAYER_ELEMENT_SPRITE));
}

// Adds a background element with the sprite from argument 1 to the layer from argument 0 and
// returns what Layer_AddBackgroundElement gives. The order is count, layer, sprite, element, so
// each check comes before anything is added to the room.
void F_LayerBackgroundCreate(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "layer_background_create")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = LayerBuiltin_Layer(room, args, 0);
    // A missing layer raises an error here, unlike in layer_background_get_id, which answers it
    // with -1. The return keeps the null layer from reaching Layer_AddBackgroundElement.
    if (layer == nullptr) {
        VM_ThrowError("layer_background_create() - could not find specified layer in current room");
        return;
    }
    // Read before the element is made, so that a wrong argument leaves no element behind.
    int32_t sprite = Arg_GetInt32(args, 1);
    LayerBuiltin_SetReal(result, Layer_AddBackgroundElement(room, layer, sprite));
}

// Scripts pass layer, x, y, sprite, while Layer_AddSpriteElement takes the sprite before the
// position. For layer_sprite_create(layer, 10, 20, spr) the sprite comes from index 3, x = 10 from
// index 1 and y = 20 from index 2.
void F_LayerSpriteCreate(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 4, "layer_sprite_create")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = LayerBuiltin_Layer(room, args, 0);
    // Tested before the other arguments are read, so with both a missing layer and a wrong sprite
    // argument, the layer error comes first.
    if (layer == nullptr) {
        VM_ThrowError("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    // Read in this order, before the element is made, so that a wrong argument leaves no element behind.
    int32_t sprite = Arg_GetInt32(args, 3);
    float x = Arg_GetFloat(args, 1);
    float y = Arg_GetFloat(args, 2);
    LayerBuiltin_SetReal(result, Layer_AddSpriteElement(room, layer, sprite, x, y));
}

// The whole call, result and argc included, goes to the helper shared with layer_sprite_destroy.
// No element kind is passed along; only the script name differs.
void F_LayerBackgroundDestroy(BUILTIN_ARGS)
{
    LayerBuiltin_DestroyElement(result, argc, args, "layer_background_destroy");
}

void F_LayerSpriteDestroy(BUILTIN_ARGS)
{
    LayerBuiltin_DestroyElement(result, argc, args, "layer_sprite_destroy");
}

// Common body of the two exists built-ins, which differ in script name and element kind. The
// search gets the layer, the id and the kind, so an id that finds nothing under those three leaves
// the 0 set at the start. A wrong argument count gives 0 as well.
void Exists(RValue& result, int32_t argc, RValue* args, const char* name, uint32_t type)
{
    LayerBuiltin_SetReal(result, 0.0);
    if (!Count(argc, 2, name)) return;
    CRoomLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    // Read whether or not a layer was found. The search below is given the layer untested, so it
    // has to accept null.
    int32_t id = Arg_GetInt32(args, 1);
    if (Layer_FindElementOnLayer(layer, id, type) != nullptr) LayerBuiltin_SetReal(result, 1.0);
}

void F_LayerBackgroundExists(BUILTIN_ARGS)
{
    Exists(result, argc, args, "layer_background_exists", LAYER_ELEMENT_BACKGROUND);
}

void F_LayerSpriteExists(BUILTIN_ARGS)
{
    Exists(result, argc, args, "layer_sprite_exists", LAYER_ELEMENT_SPRITE);
}

// Takes no element name: the layer's own name is the search key, so a layer called "sky" yields
// the background element called "sky". A missing layer leaves -1, since Layer_GetName is reached
// only with a layer.
void F_LayerBackgroundGetId(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "layer_background_get_id")) return;
    CRoomLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    // The background named as its layer.
    if (layer != nullptr)
        LayerBuiltin_SetReal(result, Layer_FindElementNamed(layer, Layer_GetName(layer), LAYER_ELEMENT_BACKGROUND));
}

// Searches by the name in argument 1 instead of the layer's own. The name is read even when no
// layer was found, and the outcome of the search replaces the -1 in either case.
void F_LayerSpriteGetId(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "layer_sprite_get_id")) return;
    CRoomLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    const char* name = Arg_GetString(args, 1);
    LayerBuiltin_SetReal(result, Layer_FindElementNamed(layer, name, LAYER_ELEMENT_SPRITE));
}

// Setters of a field: the value is read once the element is found.
#define BG_SETTER(fn, name, FIELD, READ)                                                                               \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 2, name)) return;                                                                             \
        LayerBackgroundData* d = Background(args);                                                                     \
        if (d == nullptr) return;                                                                                      \
        LayerBackground_Set(d, LayerBackgroundField::FIELD, READ(args, 1));                                            \
    }

// These setters leave -1 in result on every path, success included, so a script cannot tell from
// it whether the field was set. The last column picks how argument 1 is converted: flags as bool,
// scales, alpha, index and speed as float, blend and sprite as 32-bit integer. A new field needs a
// line here and a row in the table below.
BG_SETTER(F_LayerBackgroundVisible, "layer_background_visible", Visible, Arg_GetBool)
BG_SETTER(F_LayerBackgroundHTiled, "layer_background_htiled", HTiled, Arg_GetBool)
BG_SETTER(F_LayerBackgroundVTiled, "layer_background_vtiled", VTiled, Arg_GetBool)
BG_SETTER(F_LayerBackgroundStretch, "layer_background_stretch", Stretch, Arg_GetBool)
BG_SETTER(F_LayerBackgroundXScale, "layer_background_xscale", XScale, Arg_GetFloat)
BG_SETTER(F_LayerBackgroundYScale, "layer_background_yscale", YScale, Arg_GetFloat)
BG_SETTER(F_LayerBackgroundBlend, "layer_background_blend", Blend, Arg_GetInt32)
BG_SETTER(F_LayerBackgroundAlpha, "layer_background_alpha", Alpha, Arg_GetFloat)
BG_SETTER(F_LayerBackgroundIndex, "layer_background_index", Index, Arg_GetFloat)
BG_SETTER(F_LayerBackgroundSpeed, "layer_background_speed", Speed, Arg_GetFloat)
BG_SETTER(F_LayerBackgroundSprite, "layer_background_sprite", Sprite, Arg_GetInt32)

#define BG_GETTER(fn, name, dflt, FIELD)                                                                               \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 1, name)) return;                                                                             \
        LayerBuiltin_SetReal(result, dflt);                                                                            \
        LayerBackgroundData* d = Background(args);                                                                     \
        if (d == nullptr) return;                                                                                      \
        LayerBuiltin_SetReal(result, LayerBackground_Get(d, LayerBackgroundField::FIELD));                             \
    }

BG_GETTER(F_LayerBackgroundGetVisible, "layer_background_get_visible", 1.0, Visible)
BG_GETTER(F_LayerBackgroundGetSprite, "layer_background_get_sprite", -1.0, Sprite)
BG_GETTER(F_LayerBackgroundGetHTiled, "layer_background_get_htiled", 0.0, HTiled)
BG_GETTER(F_LayerBackgroundGetVTiled, "layer_background_get_vtiled", 0.0, VTiled)
BG_GETTER(F_LayerBackgroundGetXScale, "layer_background_get_xscale", 1.0, XScale)
BG_GETTER(F_LayerBackgroundGetYScale, "layer_background_get_yscale", 1.0, YScale)
BG_GETTER(F_LayerBackgroundGetStretch, "layer_background_get_stretch", 0.0, Stretch)
BG_GETTER(F_LayerBackgroundGetBlend, "layer_background_get_blend", 0.0, Blend)
BG_GETTER(F_LayerBackgroundGetAlpha, "layer_background_get_alpha", 0.0, Alpha)
BG_GETTER(F_LayerBackgroundGetIndex, "layer_background_get_index", -1.0, Index)
BG_GETTER(F_LayerBackgroundGetSpeed, "layer_background_get_speed", 0.0, Speed)

#define SPRITE_SETTER(fn, name, FIELD, READ)                                                                           \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 2, name)) return;                                                                             \
        CLayerSpriteElement* s = Sprite(args);                                                                         \
        if (s == nullptr) return;                                                                                      \
        LayerSprite_Set(s, LayerSpriteField::FIELD, READ(args, 1));                                                    \
    }

SPRITE_SETTER(F_LayerSpriteChange, "layer_sprite_change", Sprite, Arg_GetInt32)
SPRITE_SETTER(F_LayerSpriteSpeed, "layer_sprite_speed", Speed, Arg_GetFloat)
SPRITE_SETTER(F_LayerSpriteXScale, "layer_sprite_xscale", XScale, Arg_GetFloat)
SPRITE_SETTER(F_LayerSpriteYScale, "layer_sprite_yscale", YScale, Arg_GetFloat)
SPRITE_SETTER(F_LayerSpriteAngle, "layer_sprite_angle", Angle, Arg_GetFloat)
SPRITE_SETTER(F_LayerSpriteBlend, "layer_sprite_blend", Blend, Arg_GetInt32)
SPRITE_SETTER(F_LayerSpriteAlpha, "layer_sprite_alpha", Alpha, Arg_GetFloat)
SPRITE_SETTER(F_LayerSpriteX, "layer_sprite_x", X, Arg_GetFloat)
SPRITE_SETTER(F_LayerSpriteY, "layer_sprite_y", Y, Arg_GetFloat)

void F_LayerSpriteIndex(BUILTIN_ARGS)
{
    // Unlike the macro setters, this one leaves 0 in result, on every path.
    LayerBuiltin_SetReal(result, 0.0);
    if (!Count(argc, 2, "layer_sprite_index")) return;
    CLayerSpriteElement* s = Sprite(args);
    if (s == nullptr) return;
    // Goes through LayerSprite_SetImageIndex rather than LayerSprite_Set, so the setter macro does
    // not fit it. The getter still reads the Index field in the common way.
    LayerSprite_SetImageIndex(s, Arg_GetFloat(args, 1));
}

// Getters set result in up to three stages, so each way out has its own value: -1 for a wrong
// argument count, dflt for a missing element, then the field itself. On a missing element
// layer_sprite_get_xscale gives 1 and layer_sprite_get_angle gives 0. The background getters above
// are built the same way.
#define SPRITE_GETTER(fn, name, dflt, FIELD)                                                                           \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 1, name)) return;                                                                             \
        LayerBuiltin_SetReal(result, dflt);                                                                            \
        CLayerSpriteElement* s = Sprite(args);                                                                         \
        if (s == nullptr) return;                                                                                      \
        LayerBuiltin_SetReal(result, LayerSprite_Get(s, LayerSpriteField::FIELD));                                     \
    }

// The third column answers for a missing element: 1 for the scales, -1 for sprite and index, 0 for
// the rest. A 0 or 1 therefore does not prove that the element exists. The macro qualifies the
// field with LayerSpriteField, so Sprite here does not clash with the function Sprite it calls.
SPRITE_GETTER(F_LayerSpriteGetSprite, "layer_sprite_get_sprite", -1.0, Sprite)
SPRITE_GETTER(F_LayerSpriteGetIndex, "layer_sprite_get_index", -1.0, Index)
SPRITE_GETTER(F_LayerSpriteGetSpeed, "layer_sprite_get_speed", 0.0, Speed)
SPRITE_GETTER(F_LayerSpriteGetXScale, "layer_sprite_get_xscale", 1.0, XScale)
SPRITE_GETTER(F_LayerSpriteGetYScale, "layer_sprite_get_yscale", 1.0, YScale)
SPRITE_GETTER(F_LayerSpriteGetAngle, "layer_sprite_get_angle", 0.0, Angle)
SPRITE_GETTER(F_LayerSpriteGetBlend, "layer_sprite_get_blend", 0.0, Blend)
SPRITE_GETTER(F_LayerSpriteGetAlpha, "layer_sprite_get_alpha", 0.0, Alpha)
SPRITE_GETTER(F_LayerSpriteGetX, "layer_sprite_get_x", 0.0, X)
SPRITE_GETTER(F_LayerSpriteGetY, "layer_sprite_get_y", 0.0, Y)

} // namespace

#undef BG_SETTER
#undef BG_GETTER
#undef SPRITE_SETTER
#undef SPRITE_GETTER

// Each row binds a script name to its function and an argument count. The functions have internal
// linkage, so a row is what makes one reachable from outside. Where a function tests the count
// itself, both numbers must agree: the setters check 2 and the getters 1. layer_background_sprite
// and layer_background_change share one function, so its count test gets the name
// layer_background_sprite for both.
const BuiltinTableEntry kLayerElementBuiltins[] = {
    {"layer_background_get_id", F_LayerBackgroundGetId, 1},
    {"layer_background_exists", F_LayerBackgroundExists, 2},
    {"layer_background_create", F_LayerBackgroundCreate, 2},
    {"layer_background_destroy", F_LayerBackgroundDestroy, 1},
    {"layer_background_visible", F_LayerBackgroundVisible, 2},
    {"layer_background_htiled", F_LayerBackgroundHTiled, 2},
    {"layer_background_vtiled", F_LayerBackgroundVTiled, 2},
    {"layer_background_xscale", F_LayerBackgroundXScale, 2},
    {"layer_background_yscale", F_LayerBackgroundYScale, 2},
    {"layer_background_stretch", F_LayerBackgroundStretch, 2},
    {"layer_background_blend", F_LayerBackgroundBlend, 2},
    {"layer_background_alpha", F_LayerBackgroundAlpha, 2},
    {"layer_background_index", F_LayerBackgroundIndex, 2},
    {"layer_background_speed", F_LayerBackgroundSpeed, 2},
    {"layer_background_sprite", F_LayerBackgroundSprite, 2},
    {"layer_background_change", F_LayerBackgroundSprite, 2},
    {"layer_background_get_visible", F_LayerBackgroundGetVisible, 1},
    {"layer_background_get_sprite", F_LayerBackgroundGetSprite, 1},
    {"layer_background_get_htiled", F_LayerBackgroundGetHTiled, 1},
    {"layer_background_get_vtiled", F_LayerBackgroundGetVTiled, 1},
    {"layer_background_get_xscale", F_LayerBackgroundGetXScale, 1},
    {"layer_background_get_yscale", F_LayerBackgroundGetYScale, 1},
    {"layer_background_get_stretch", F_LayerBackgroundGetStretch, 1},
    {"layer_background_get_blend", F_LayerBackgroundGetBlend, 1},
    {"layer_background_get_alpha", F_LayerBackgroundGetAlpha, 1},
    {"layer_background_get_index", F_LayerBackgroundGetIndex, 1},
    {"layer_background_get_speed", F_LayerBackgroundGetSpeed, 1},
};

// Registers the background rows only; the sprite rows need InitLayerSpriteElementFunctions as
// well.
void InitLayerElementFunctions()
{
    Code_Function_AddTable(kLayerElementBuiltins);
}

// The sprite rows, under the same rules as the background table. Setter and getter names do not
// always pair up: layer_sprite_change writes the field that layer_sprite_get_sprite reads.
const BuiltinTableEntry kLayerSpriteElementBuiltins[] = {
    {"layer_sprite_get_id", F_LayerSpriteGetId, 2},
    {"layer_sprite_exists", F_LayerSpriteExists, 2},
    {"layer_sprite_create", F_LayerSpriteCreate, 4},
    {"layer_sprite_destroy", F_LayerSpriteDestroy, 1},
    {"layer_sprite_change", F_LayerSpriteChange, 2},
    {"layer_sprite_index", F_LayerSpriteIndex, 2},
    {"layer_sprite_speed", F_LayerSpriteSpeed, 2},
    {"layer_sprite_xscale", F_LayerSpriteXScale, 2},
    {"layer_sprite_yscale", F_LayerSpriteYScale, 2},
    {"layer_sprite_angle", F_LayerSpriteAngle, 2},
    {"layer_sprite_blend", F_LayerSpriteBlend, 2},
    {"layer_sprite_alpha", F_LayerSpriteAlpha, 2},
    {"layer_sprite_x", F_LayerSpriteX, 2},
    {"layer_sprite_y", F_LayerSpriteY, 2},
    {"layer_sprite_get_sprite", F_LayerSpriteGetSprite, 1},
    {"layer_sprite_get_index", F_LayerSpriteGetIndex, 1},
    {"layer_sprite_get_speed", F_LayerSpriteGetSpeed, 1},
    {"layer_sprite_get_xscale", F_LayerSpriteGetXScale, 1},
    {"layer_sprite_get_yscale", F_LayerSpriteGetYScale, 1},
    {"layer_sprite_get_angle", F_LayerSpriteGetAngle, 1},
    {"layer_sprite_get_blend", F_LayerSpriteGetBlend, 1},
    {"layer_sprite_get_alpha", F_LayerSpriteGetAlpha, 1},
    {"layer_sprite_get_x", F_LayerSpriteGetX, 1},
    {"layer_sprite_get_y", F_LayerSpriteGetY, 1},
};

// Independent of InitLayerElementFunctions: neither calls the other, so both have to run for the
// full set of element built-ins.
void InitLayerSpriteElementFunctions()
{
    Code_Function_AddTable(kLayerSpriteElementBuiltins);
}
