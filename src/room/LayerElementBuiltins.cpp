// Built-ins of background and sprite elements: create, destroy, find, and one setter and getter per field.
#include "core/ArgumentFetch.h"
#include "core/RunTimeError.h"
#include "room/LayerBuiltinSupport.h"
#include "room/LayerServices.h"
#include "script/BuiltinFunctions.h"

namespace {

bool Count(int32_t argc, int32_t n, const char* name)
{
    return LayerBuiltin_CountNamed(argc, n, name);
}

bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// The background data of a background element found by Rule 3; null when missing.
LayerBackgroundData* Background(RValue* args)
{
    auto* e = static_cast<CLayerBackgroundElement*>(
        LayerBuiltin_Element(Layer_GetTargetRoom(), args, 0, LAYER_ELEMENT_BACKGROUND));
    return e != nullptr ? e->m_data : nullptr;
}

CLayerSpriteElement* Sprite(RValue* args)
{
    return static_cast<CLayerSpriteElement*>(
        LayerBuiltin_Element(Layer_GetTargetRoom(), args, 0, LAYER_ELEMENT_SPRITE));
}

void F_LayerBackgroundCreate(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "layer_background_create")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (layer == nullptr) {
        VM_ThrowError("layer_background_create() - could not find specified layer in current room");
        return;
    }
    auto* e = static_cast<CLayerBackgroundElement*>(Layer_NewElement(LAYER_ELEMENT_BACKGROUND));
    auto* d = new LayerBackgroundData();
    d->visible = 1;
    d->foreground = 0;
    d->spriteIndex = Arg_GetInt32(args, 1);
    d->htiled = d->vtiled = d->stretch = 0;
    d->xscale = d->yscale = 1.0f;
    d->blend = 0xFFFFFFFF;
    d->alpha = 1.0f;
    d->imageIndex = 0.0f;
    d->animationSpeed = 1.0f;
    d->speedType = 0;
    e->m_data = d;
    LayerBuiltin_SetReal(result, Layer_AddElement(room, layer, e, Layer_TargetIsCurrentRoom(room)));
}

void F_LayerSpriteCreate(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 4, "layer_sprite_create")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (layer == nullptr) {
        VM_ThrowError("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    auto* e = static_cast<CLayerSpriteElement*>(Layer_NewElement(LAYER_ELEMENT_SPRITE));
    e->m_spriteIndex = Arg_GetInt32(args, 3);
    e->m_x = Arg_GetFloat(args, 1);
    e->m_y = Arg_GetFloat(args, 2);
    LayerBuiltin_SetReal(result, Layer_AddElement(room, layer, e, Layer_TargetIsCurrentRoom(room)));
}

void F_LayerBackgroundDestroy(BUILTIN_ARGS)
{
    LayerBuiltin_DestroyElement(result, argc, args, "layer_background_destroy");
}

void F_LayerSpriteDestroy(BUILTIN_ARGS)
{
    LayerBuiltin_DestroyElement(result, argc, args, "layer_sprite_destroy");
}

void Exists(RValue& result, int32_t argc, RValue* args, const char* name, uint32_t type)
{
    LayerBuiltin_SetReal(result, 0.0);
    if (!Count(argc, 2, name)) return;
    CRoomLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    int32_t id = Arg_GetInt32(args, 1);
    if (layer == nullptr) return;
    for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next) {
        if (e->m_id != id) continue;
        if (e->m_type == type) LayerBuiltin_SetReal(result, 1.0);
        return;
    }
}

void F_LayerBackgroundExists(BUILTIN_ARGS)
{
    Exists(result, argc, args, "layer_background_exists", LAYER_ELEMENT_BACKGROUND);
}

void F_LayerSpriteExists(BUILTIN_ARGS)
{
    Exists(result, argc, args, "layer_sprite_exists", LAYER_ELEMENT_SPRITE);
}

// The id of the first element of the layer with that name when it has the type; -1 otherwise.
void FindNamed(RValue& result, CRoomLayer* layer, const char* name, uint32_t type)
{
    if (layer == nullptr || name == nullptr) return;
    for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next) {
        if (e->m_name == nullptr || !EqualNoCase(e->m_name, name)) continue;
        if (e->m_type == type) LayerBuiltin_SetReal(result, e->m_id);
        return;
    }
}

void F_LayerBackgroundGetId(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "layer_background_get_id")) return;
    CRoomLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (layer != nullptr) FindNamed(result, layer, layer->m_name, LAYER_ELEMENT_BACKGROUND);
}

void F_LayerSpriteGetId(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "layer_sprite_get_id")) return;
    CRoomLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    const char* name = Arg_GetString(args, 1);
    FindNamed(result, layer, name, LAYER_ELEMENT_SPRITE);
}

#define BG_SETTER(fn, name, stmt)                                                                                      \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 2, name)) return;                                                                             \
        LayerBackgroundData* d = Background(args);                                                                     \
        if (d == nullptr) return;                                                                                      \
        stmt;                                                                                                          \
    }

BG_SETTER(F_LayerBackgroundVisible, "layer_background_visible", d->visible = Arg_GetBool(args, 1))
BG_SETTER(F_LayerBackgroundHTiled, "layer_background_htiled", d->htiled = Arg_GetBool(args, 1))
BG_SETTER(F_LayerBackgroundVTiled, "layer_background_vtiled", d->vtiled = Arg_GetBool(args, 1))
BG_SETTER(F_LayerBackgroundStretch, "layer_background_stretch", d->stretch = Arg_GetBool(args, 1))
BG_SETTER(F_LayerBackgroundXScale, "layer_background_xscale", d->xscale = Arg_GetFloat(args, 1))
BG_SETTER(F_LayerBackgroundYScale, "layer_background_yscale", d->yscale = Arg_GetFloat(args, 1))
BG_SETTER(F_LayerBackgroundBlend, "layer_background_blend", d->blend = static_cast<uint32_t>(Arg_GetInt32(args, 1)))
BG_SETTER(F_LayerBackgroundAlpha, "layer_background_alpha", d->alpha = Arg_GetFloat(args, 1))
BG_SETTER(F_LayerBackgroundIndex, "layer_background_index", d->imageIndex = Arg_GetFloat(args, 1))
BG_SETTER(F_LayerBackgroundSpeed, "layer_background_speed", d->animationSpeed = Arg_GetFloat(args, 1))
BG_SETTER(F_LayerBackgroundSprite, "layer_background_sprite", d->spriteIndex = Arg_GetInt32(args, 1))

#define BG_GETTER(fn, name, dflt, expr)                                                                                \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 1, name)) return;                                                                             \
        LayerBuiltin_SetReal(result, dflt);                                                                            \
        LayerBackgroundData* d = Background(args);                                                                     \
        if (d == nullptr) return;                                                                                      \
        LayerBuiltin_SetReal(result, expr);                                                                            \
    }

BG_GETTER(F_LayerBackgroundGetVisible, "layer_background_get_visible", 1.0, d->visible ? 1 : 0)
BG_GETTER(F_LayerBackgroundGetSprite, "layer_background_get_sprite", -1.0, d->spriteIndex)
BG_GETTER(F_LayerBackgroundGetHTiled, "layer_background_get_htiled", 0.0, d->htiled ? 1 : 0)
BG_GETTER(F_LayerBackgroundGetVTiled, "layer_background_get_vtiled", 0.0, d->vtiled ? 1 : 0)
BG_GETTER(F_LayerBackgroundGetXScale, "layer_background_get_xscale", 1.0, d->xscale)
BG_GETTER(F_LayerBackgroundGetYScale, "layer_background_get_yscale", 1.0, d->yscale)
BG_GETTER(F_LayerBackgroundGetStretch, "layer_background_get_stretch", 0.0, d->stretch ? 1 : 0)
BG_GETTER(F_LayerBackgroundGetBlend, "layer_background_get_blend", 0.0, static_cast<int32_t>(d->blend))
BG_GETTER(F_LayerBackgroundGetAlpha, "layer_background_get_alpha", 0.0, d->alpha)
BG_GETTER(F_LayerBackgroundGetIndex, "layer_background_get_index", -1.0, d->imageIndex)
BG_GETTER(F_LayerBackgroundGetSpeed, "layer_background_get_speed", 0.0, d->animationSpeed)

#define SPRITE_SETTER(fn, name, stmt)                                                                                  \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 2, name)) return;                                                                             \
        CLayerSpriteElement* s = Sprite(args);                                                                         \
        if (s == nullptr) return;                                                                                      \
        stmt;                                                                                                          \
    }

SPRITE_SETTER(F_LayerSpriteChange, "layer_sprite_change", s->m_spriteIndex = Arg_GetInt32(args, 1))
SPRITE_SETTER(F_LayerSpriteSpeed, "layer_sprite_speed", s->m_animationSpeed = Arg_GetFloat(args, 1))
SPRITE_SETTER(F_LayerSpriteXScale, "layer_sprite_xscale", s->m_xscale = Arg_GetFloat(args, 1))
SPRITE_SETTER(F_LayerSpriteYScale, "layer_sprite_yscale", s->m_yscale = Arg_GetFloat(args, 1))
SPRITE_SETTER(F_LayerSpriteAngle, "layer_sprite_angle", s->m_angle = Arg_GetFloat(args, 1))
SPRITE_SETTER(F_LayerSpriteBlend, "layer_sprite_blend", s->m_blend = static_cast<uint32_t>(Arg_GetInt32(args, 1)))
SPRITE_SETTER(F_LayerSpriteAlpha, "layer_sprite_alpha", s->m_alpha = Arg_GetFloat(args, 1))
SPRITE_SETTER(F_LayerSpriteX, "layer_sprite_x", s->m_x = Arg_GetFloat(args, 1))
SPRITE_SETTER(F_LayerSpriteY, "layer_sprite_y", s->m_y = Arg_GetFloat(args, 1))

// On a sprite whose frames are timed by a sequence of its own the head moves to the image index, which is
// wrapped into the key count.
void F_LayerSpriteIndex(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, 0.0);
    if (!Count(argc, 2, "layer_sprite_index")) return;
    CLayerSpriteElement* s = Sprite(args);
    if (s == nullptr) return;
    float v = Arg_GetFloat(args, 1);
    const LayerServices& services = Layer_Services();
    float head = 0.0f;
    if (services.sequenceSpriteHead != nullptr && services.sequenceSpriteHead(s->m_spriteIndex, &v, &head))
        s->m_headPosition = head;
    s->m_imageIndex = v;
}

#define SPRITE_GETTER(fn, name, dflt, expr)                                                                            \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 1, name)) return;                                                                             \
        LayerBuiltin_SetReal(result, dflt);                                                                            \
        CLayerSpriteElement* s = Sprite(args);                                                                         \
        if (s == nullptr) return;                                                                                      \
        LayerBuiltin_SetReal(result, expr);                                                                            \
    }

SPRITE_GETTER(F_LayerSpriteGetSprite, "layer_sprite_get_sprite", -1.0, s->m_spriteIndex)
SPRITE_GETTER(F_LayerSpriteGetIndex, "layer_sprite_get_index", -1.0, s->m_imageIndex)
SPRITE_GETTER(F_LayerSpriteGetSpeed, "layer_sprite_get_speed", 0.0, s->m_animationSpeed)
SPRITE_GETTER(F_LayerSpriteGetXScale, "layer_sprite_get_xscale", 1.0, s->m_xscale)
SPRITE_GETTER(F_LayerSpriteGetYScale, "layer_sprite_get_yscale", 1.0, s->m_yscale)
SPRITE_GETTER(F_LayerSpriteGetAngle, "layer_sprite_get_angle", 0.0, s->m_angle)
SPRITE_GETTER(F_LayerSpriteGetBlend, "layer_sprite_get_blend", 0.0, s->m_blend)
SPRITE_GETTER(F_LayerSpriteGetAlpha, "layer_sprite_get_alpha", 0.0, s->m_alpha)
SPRITE_GETTER(F_LayerSpriteGetX, "layer_sprite_get_x", 0.0, s->m_x)
SPRITE_GETTER(F_LayerSpriteGetY, "layer_sprite_get_y", 0.0, s->m_y)

} // namespace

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

void InitLayerElementFunctions()
{
    Code_Function_AddTable(kLayerElementBuiltins);
}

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

void InitLayerSpriteElementFunctions()
{
    Code_Function_AddTable(kLayerSpriteElementBuiltins);
}
