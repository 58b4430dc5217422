/*
 * Implements the script functions that find, create, change and destroy room layers, and registers
 * them by name through one table. A typical routine stores a fallback result, checks its argument
 * count, resolves the target room and the layer or element, then calls a Layer_ operation and, if
 * it has something to report, overwrites the fallback. The target room is shared state: once a
 * script chooses one, later calls work on it until it is changed or reset. The forced draw depth
 * is the state kept here, written by one built-in and read by scripts and by other code through
 * the accessors near the end.
 */
#include "room/LayerBuiltins.h"

#include <vector>

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "core/StringValues.h"
#include "room/LayerBuiltinSupport.h"
#include "room/LayerOperations.h"
#include "room/LayerServices.h"
#include "room/Layers.h"
#include "room/ObjectTypes.h"
#include "script/BuiltinFunctions.h"

namespace {

// The flag and the depth are stored independently: the depth is recorded even when a script
// switches forcing off, so a reader has to test the flag before using it.
bool g_depthForced = false;
float g_forcedDepth = 0.0f;

// Differs from CountText only in the error text: this one builds the standard message from the
// function name, while CountText raises the given text as it is. Both return false on a mismatch,
// and the routine must then stop.
bool Count(int32_t argc, int32_t n, const char* name)
{
    return LayerBuiltin_CountNamed(argc, n, name);
}

bool CountText(int32_t argc, int32_t n, const char* text)
{
    return LayerBuiltin_Count(argc, n, text);
}

CRoomLayer* LayerArg(CRoomLayers* room, RValue* args, int index)
{
    return LayerBuiltin_Layer(room, args, index);
}

// The ids as the result, an array of reals.
void SetIds(RValue& result, const std::vector<int32_t>& ids)
{
    LayerBuiltin_SetArray(result, ids.data(), static_cast<int32_t>(ids.size()));
}

void F_LayerGetId(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "layer_get_id")) return;
    // The argument is taken as a name outright. The name-or-id rule of LayerArg doesn't apply
    // here.
    const char* name = Arg_GetString(args, 0);
    CRoomLayer* layer = Layer_FindByName(Layer_GetTargetRoom(), name);
    if (layer != nullptr) LayerBuiltin_SetReal(result, Layer_GetId(layer));
}

void F_LayerGetIdAtDepth(BUILTIN_ARGS)
{
    // The fallback is an array holding the single value -1, not the number -1, so a script can
    // index the result however the call ends. A depth with no matching layer gives [-1]; a depth
    // with layers 3 and 7 gives [3, 7].
    int32_t none = -1;
    LayerBuiltin_SetArray(result, &none, 1);
    CRoomLayers* room = Layer_GetTargetRoom();
    // The room is tested before the argument count, so without a room even a call with the wrong
    // count returns [-1] without this routine raising an error.
    if (room == nullptr) return;
    if (!CountText(argc, 1, "layer_get_id_at_depth() - takes a single argument")) return;
    int32_t depth = Arg_GetInt32(args, 0);
    std::vector<int32_t> ids = Layer_UserLayerIdsAtDepth(room, depth);
    if (!ids.empty()) SetIds(result, ids);
}

void F_LayerGetDepth(BUILTIN_ARGS)
{
    // A layer can itself lie at depth -1, so this result alone doesn't prove the layer is missing;
    // layer_exists answers that.
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "layer_get_depth")) return;
    CRoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_get_depth() - layer not found in current room\n");
        return;
    }
    LayerBuiltin_SetReal(result, Layer_GetDepth(layer));
}

void F_LayerCreate(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    // Only a call without arguments is refused here. Arguments after the second are ignored.
    if (argc < 1) {
        VM_ThrowError("layer_create() - must have at least 1 argument");
        return;
    }
    int32_t depth = Arg_GetInt32(args, 0);
    // An omitted name is passed on as null, so Layer_CreateNamed has to keep accepting null as "no
    // name given".
    const char* name = argc >= 2 ? Arg_GetString(args, 1) : nullptr;
    CRoomLayers* room = Layer_GetTargetRoom();
    // Without a room a layer would belong to nothing and never return to its pool: none is made.
    if (room == nullptr) return;
    LayerBuiltin_SetReal(result, Layer_CreateNamed(room, depth, name));
}

void F_LayerDestroy(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "layer_destroy")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_destroy() - layer not found in current room\n");
        return;
    }
    // The argument may have been a name, but destruction works by id, so the id is read back from
    // the layer that was found.
    Layer_Destroy(room, Layer_GetId(layer));
}

void F_LayerDestroyInstances(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!CountText(argc, 1, "layer_destroy_instances() - takes one argument")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    CRoomLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    Layer_DestroyInstances(room, layer);
}

// A missing layer raises a script error here, whereas layer_destroy and layer_get_depth only log
// one. The second argument is an instance id, and its meaning depends on whether the target room
// is the one now running.
void F_LayerAddInstance(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "layer_add_instance")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = LayerArg(room, args, 0);
    int32_t id = Arg_GetInt32(args, 1);
    if (layer == nullptr) {
        VM_ThrowError("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    // In the current room the id must belong to an existing instance, which is moved to the layer.
    // For another room the bare id goes into that room's template, with no lookup here to confirm
    // that such an instance exists.
    if (Layer_TargetIsCurrentRoom(room)) {
        CInstance* instance = CInstance_FindById(id);
        if (instance == nullptr) {
            VM_ThrowError("layer_add_instance() - could not find specified instance");
            return;
        }
        // The instance leaves its old layer before it joins the new one, so that it isn't listed
        // on two layers. With the calls swapped, the removal could take it off the layer it was
        // just given.
        Layer_RemoveInstance(room, instance);
        Layer_AddInstance(room, layer, instance);
        return;
    }
    Layer_AddInstanceToTemplate(room, layer, id);
}

void F_LayerHasInstance(BUILTIN_ARGS)
{
    // A plain "no" is reported as -1, the same as a missing layer or instance. Callers should
    // compare with 1 rather than expect 0.
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "layer_has_instance")) return;
    CRoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
    int32_t value = Arg_GetInt32(args, 1);
    if (layer == nullptr) {
        DebugConsole->Output("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    // The size of the number picks the test: 100000 and up is looked up as one particular
    // instance, anything lower goes to Layer_HoldsInstanceOf. So 100000 asks about a single
    // instance, while 99999, and any negative value, takes the second path.
    if (value >= 100000) {
        CInstance* instance = CInstance_FindById(value);
        if (instance == nullptr) {
            DebugConsole->Output("layer_has_instance() - could not find specified instance\n");
            return;
        }
        if (Layer_HoldsInstance(layer, instance)) LayerBuiltin_SetReal(result, 1.0);
        return;
    }
    if (Layer_HoldsInstanceOf(layer, value)) LayerBuiltin_SetReal(result, 1.0);
}

void F_LayerSetVisible(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "layer_set_visible")) return;
    CRoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
    bool visible = Arg_GetBool(args, 1);
    if (layer == nullptr) {
        DebugConsole->Output("layer_set_visible() - could not find specified layer in current room\n");
        return;
    }
    Layer_SetVisible(layer, visible);
}

void F_LayerGetVisible(BUILTIN_ARGS)
{
    // The fallback is 0 rather than -1, so a hidden layer and a missing layer give the same
    // result; only the console line tells them apart.
    LayerBuiltin_SetReal(result, 0.0);
    if (!Count(argc, 1, "layer_get_visible")) return;
    CRoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_get_visible() - could not find specified layer in current room\n");
        return;
    }
    LayerBuiltin_SetReal(result, Layer_IsVisible(layer) ? 1.0 : 0.0);
}

void F_LayerExists(BUILTIN_ARGS)
{
    // A missing layer is an expected answer here, so unlike layer_get_visible nothing is logged
    // for it.
    LayerBuiltin_SetReal(result, 0.0);
    if (!Count(argc, 1, "layer_exists")) return;
    if (LayerArg(Layer_GetTargetRoom(), args, 0) != nullptr) LayerBuiltin_SetReal(result, 1.0);
}

// Generates a built-in that writes one motion value of a layer. The field argument is placed after
// LayerMotionField::, so it must be the name of an enumerator there. The result is -1 even on
// success, and a missing layer is skipped without a console line.
#define LAYER_FLOAT_SETTER(fn, name, field)                                                                            \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, -1.0);                                                                            \
        if (!Count(argc, 2, name)) return;                                                                             \
        CRoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);                                                  \
        float v = Arg_GetFloat(args, 1);                                                                               \
        if (layer != nullptr) Layer_SetMotion(layer, LayerMotionField::field, v);                                      \
    }

// The reading counterpart of the macro above. Its fallback is 0, so a missing layer reads the same
// as a layer whose value is 0.
#define LAYER_FLOAT_GETTER(fn, name, field)                                                                            \
    void fn(BUILTIN_ARGS)                                                                                              \
    {                                                                                                                  \
        LayerBuiltin_SetReal(result, 0.0);                                                                             \
        if (!Count(argc, 1, name)) return;                                                                             \
        CRoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);                                                  \
        if (layer != nullptr) LayerBuiltin_SetReal(result, Layer_GetMotion(layer, LayerMotionField::field));           \
    }

LAYER_FLOAT_SETTER(F_LayerX, "layer_x", X)
LAYER_FLOAT_SETTER(F_LayerY, "layer_y", Y)
LAYER_FLOAT_SETTER(F_LayerHSpeed, "layer_hspeed", HSpeed)
LAYER_FLOAT_SETTER(F_LayerVSpeed, "layer_vspeed", VSpeed)
LAYER_FLOAT_GETTER(F_LayerGetX, "layer_get_x", X)
LAYER_FLOAT_GETTER(F_LayerGetY, "layer_get_y", Y)
LAYER_FLOAT_GETTER(F_LayerGetHSpeed, "layer_get_hspeed", HSpeed)
LAYER_FLOAT_GETTER(F_LayerGetVSpeed, "layer_get_vspeed", VSpeed)

void SetScript(RValue& result, int32_t argc, RValue* args, const char* name, bool begin)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, name)) return;
    CRoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    bool valid;
    // The script value is stored first and read back only for the validity flag, which the getter
    // writes through its pointer. The returned script itself is dropped, and an invalid value
    // still replaces the earlier one.
    if (begin) {
        layer->SetBeginScript(args[1]);
        layer->GetBeginScript(&valid);
    } else {
        layer->SetEndScript(args[1]);
        layer->GetEndScript(&valid);
    }
    const LayerServices& services = Layer_Services();
    // The service is asked for only when the stored script is valid, so setting an invalid one
    // doesn't trigger it. The hook is optional and may be null.
    if (valid && services.ensureScriptInstance != nullptr) services.ensureScriptInstance();
}

void F_LayerScriptBegin(BUILTIN_ARGS)
{
    SetScript(result, argc, args, "layer_script_begin", true);
}

void F_LayerScriptEnd(BUILTIN_ARGS)
{
    SetScript(result, argc, args, "layer_script_end", false);
}

void GetScript(RValue& result, int32_t argc, RValue* args, const char* name, bool begin)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, name)) return;
    CRoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    // The numeric fallback is released first, so the copy goes into a result that no longer holds
    // a value.
    RValue_Free(&result);
    // Null is passed because the validity flag isn't needed: the script gets back whatever value
    // is stored, valid or not.
    RValue_CopyInto(&result, begin ? &layer->GetBeginScript(nullptr) : &layer->GetEndScript(nullptr));
}

void F_LayerGetScriptBegin(BUILTIN_ARGS)
{
    GetScript(result, argc, args, "layer_get_script_begin", true);
}

void F_LayerGetScriptEnd(BUILTIN_ARGS)
{
    GetScript(result, argc, args, "layer_get_script_end", false);
}

void F_LayerShader(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 2, "layer_shader")) return;
    CRoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
    int32_t shader = Arg_GetInt32(args, 1);
    if (layer != nullptr) Layer_SetShader(layer, shader);
}

void F_LayerGetShader(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!Count(argc, 1, "layer_get_shader")) return;
    CRoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
    if (layer != nullptr) LayerBuiltin_SetReal(result, Layer_GetShader(layer));
}

// Affects the later built-ins that ask for the target room, not just the next one. The routine
// reads its argument without looking at argc, so it relies on the count of 1 in its table entry.
// The result is left untouched.
void F_LayerSetTargetRoom(BUILTIN_ARGS)
{
    (void)result;
    Layer_SetTargetRoom(Arg_GetInt32(args, 0));
}

void F_LayerGetTargetRoom(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, Layer_GetTargetRoomIndex());
}

void F_LayerResetTargetRoom(BUILTIN_ARGS)
{
    (void)result;
    // The same value Layer_ResetBuiltinState uses to drop a room chosen by a script.
    Layer_SetTargetRoom(-1);
}

void F_LayerGetAll(BUILTIN_ARGS)
{
    // Without a room the script receives the number -1, not an array, so it has to check the
    // result before indexing it.
    LayerBuiltin_SetReal(result, -1.0);
    if (!CountText(argc, 0, "layer_get_all() - doesn't take any arguments")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    // A room with no user layers gives an array of length 0: the count passed on is 0 and the
    // copying loop doesn't run.
    SetIds(result, Layer_UserLayerIds(room));
}

void F_LayerGetAllElements(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!CountText(argc, 1, "layer_get_all_elements() - takes one argument")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    CRoomLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    // A layer without elements gives an array of length 0, which is distinct from the -1 of a
    // layer that wasn't found.
    SetIds(result, Layer_ElementIds(layer));
}

void F_LayerGetName(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!CountText(argc, 1, "layer_get_name() - takes a layer name or ID")) return;
    CRoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    const char* name = Layer_GetName(layer);
    // A null name is replaced by a literal, so RValue_SetString isn't handed a null pointer. A
    // missing layer has already returned with the number -1, so the kind of the result separates
    // the two cases.
    RValue_SetString(&result, name != nullptr ? name : "");
}

void F_LayerDepth(BUILTIN_ARGS)
{
    // The result remains -1 after a successful change as well, so it carries no information about
    // the outcome.
    LayerBuiltin_SetReal(result, -1.0);
    if (!CountText(argc, 2, "layer_depth() - wrong number of parameters")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    CRoomLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_depth() - can't find specified layer\n");
        return;
    }
    int32_t depth = Arg_GetInt32(args, 1);
    Layer_ChangeDepth(room, layer, depth);
}

// The element of a built-in that takes any element type; writes the diagnostics of a missing room or element.
CLayerElement* AnyElement(RValue* args, const char* name, CRoomLayers** roomOut)
{
    CRoomLayers* room = Layer_GetTargetRoom();
    // Stored before the null test, so the caller's pointer is set on each path, including the
    // failing ones.
    if (roomOut != nullptr) *roomOut = room;
    if (room == nullptr) {
        // The id is converted even though there is no room to search, so the argument goes through
        // the same conversion as in the normal case. The value is dropped.
        Arg_GetInt32(args, 0);
        DebugConsole->Output("%s() - room is invalid\n", name);
        return nullptr;
    }
    // Type 0 switches the type filter off, so an element of any type matches.
    CLayerElement* e = LayerBuiltin_Element(room, args, 0, 0);
    if (e == nullptr) DebugConsole->Output("%s() - can't find specified element\n", name);
    return e;
}

void F_LayerGetElementLayer(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!CountText(argc, 1, "layer_get_element_layer() - takes a single parameter")) return;
    CLayerElement* e = AnyElement(args, "layer_get_element_layer", nullptr);
    if (e == nullptr) return;
    CRoomLayer* layer = Layer_ElementLayer(e);
    // An element can be found in the room and still have no layer, so this case is reported
    // separately from an unknown element.
    if (layer == nullptr) {
        DebugConsole->Output("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    LayerBuiltin_SetReal(result, Layer_GetId(layer));
}

void F_LayerGetElementType(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!CountText(argc, 1, "layer_get_element_type() - takes a single parameter")) return;
    CLayerElement* e = AnyElement(args, "layer_get_element_type", nullptr);
    if (e != nullptr) LayerBuiltin_SetReal(result, Layer_ElementType(e));
}

void F_LayerElementMove(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!CountText(argc, 2, "layer_element_move() - takes two parameters")) return;
    // Needs no initial value: AnyElement writes it before returning, and an element that isn't
    // null implies a room that isn't null.
    CRoomLayers* room;
    CLayerElement* e = AnyElement(args, "layer_element_move", &room);
    if (e == nullptr) return;
    // The target is looked up by id only. A layer name, which LayerArg would accept, isn't
    // resolved here.
    CRoomLayer* target = Layer_FindById(room, Arg_GetInt32(args, 1));
    if (target == nullptr) {
        DebugConsole->Output("layer_element_move() - can't find target layer\n");
        return;
    }
    // The result is still -1 after the move, just as it is when the target is missing.
    Layer_MoveElement(room, e, target);
}

void F_LayerInstanceGetInstance(BUILTIN_ARGS)
{
    // The fallback is -4 here, unlike the -1 of the other element queries. An unknown id gives it,
    // and so does an element of another type, because the lookup below treats a type mismatch as
    // not found.
    LayerBuiltin_SetReal(result, -4.0);
    if (!Count(argc, 1, "layer_instance_get_instance")) return;
    CLayerElement* e = LayerBuiltin_Element(Layer_GetTargetRoom(), args, 0, LAYER_ELEMENT_INSTANCE);
    if (e != nullptr) LayerBuiltin_SetReal(result, Layer_ElementInstanceId(e));
}

void F_LayerForceDrawDepth(BUILTIN_ARGS)
{
    (void)result;
    // A wrong count returns before either global is written, so the earlier forcing state stays in
    // effect.
    if (!CountText(argc, 2, "layer_force_draw_depth() - takes two parameters")) return;
    bool force = Arg_GetBool(args, 0);
    // The depth is read as an integer before it becomes a float, so a fraction isn't kept.
    float depth = static_cast<float>(Arg_GetInt32(args, 1));
    g_depthForced = force;
    // Limits the depth to -16000 to 16000: 20000 is stored as 16000, -20000 as -16000, and 300
    // stays 300. This happens whether or not forcing is being switched on.
    g_forcedDepth = depth < -16000.0f ? -16000.0f : (depth > 16000.0f ? 16000.0f : depth);
}

void F_LayerIsDrawDepthForced(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, g_depthForced ? 1.0 : 0.0);
}

void F_LayerGetForcedDepth(BUILTIN_ARGS)
{
    // Gives the limited depth, not the one the script passed, and gives it even while forcing is
    // off. Before the first layer_force_draw_depth call it is 0.
    LayerBuiltin_SetReal(result, g_forcedDepth);
}

void F_InstanceDeactivateLayer(BUILTIN_ARGS)
{
    // The result is 0 whether or not the layer was found, and a missing layer isn't logged.
    // instance_activate_layer behaves the same way.
    LayerBuiltin_SetReal(result, 0.0);
    if (!Count(argc, 1, "instance_deactivate_layer")) return;
    CRoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
    if (layer != nullptr) Layer_DeactivateInstances(layer);
}

void F_InstanceActivateLayer(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, 0.0);
    if (!Count(argc, 1, "instance_activate_layer")) return;
    CRoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
    if (layer != nullptr) Layer_ActivateInstances(layer);
}

} // namespace

#undef LAYER_FLOAT_SETTER
#undef LAYER_FLOAT_GETTER

bool Layer_IsDrawDepthForced()
{
    return g_depthForced;
}

// Meaningful only while Layer_IsDrawDepthForced returns true. The value lies between -16000 and
// 16000, since it is written only by the limiting assignment and by the reset to 0.
float Layer_ForcedDrawDepth()
{
    return g_forcedDepth;
}

// Returns both kinds of script-controlled state to their starting point, the forced depth and the
// chosen target room, so that neither carries over into what runs next.
void Layer_ResetBuiltinState()
{
    g_depthForced = false;
    g_forcedDepth = 0.0f;
    Layer_SetTargetRoom(-1);
}

// Each row gives the script name, the routine and the argument count, which must agree with the
// check inside the routine. Rows marked BUILTIN_OWN_COUNT_TEXT are those whose routine words its
// own count error; a routine that moves between Count and CountText needs its row changed too. The
// target room and forced depth queries don't check argc at all and depend on the count given here.
const BuiltinTableEntry kLayerBuiltins[] = {
    {"layer_get_id", F_LayerGetId, 1},
    {"layer_get_id_at_depth", F_LayerGetIdAtDepth, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_get_depth", F_LayerGetDepth, 1},
    // One or two arguments: the table takes any number and the routine checks its own.
    {"layer_create", F_LayerCreate, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_destroy", F_LayerDestroy, 1},
    {"layer_destroy_instances", F_LayerDestroyInstances, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_add_instance", F_LayerAddInstance, 2},
    {"layer_has_instance", F_LayerHasInstance, 2},
    {"layer_set_visible", F_LayerSetVisible, 2},
    {"layer_get_visible", F_LayerGetVisible, 1},
    {"layer_exists", F_LayerExists, 1},
    {"layer_x", F_LayerX, 2},
    {"layer_y", F_LayerY, 2},
    {"layer_get_x", F_LayerGetX, 1},
    {"layer_get_y", F_LayerGetY, 1},
    {"layer_hspeed", F_LayerHSpeed, 2},
    {"layer_vspeed", F_LayerVSpeed, 2},
    {"layer_get_hspeed", F_LayerGetHSpeed, 1},
    {"layer_get_vspeed", F_LayerGetVSpeed, 1},
    {"layer_script_begin", F_LayerScriptBegin, 2},
    {"layer_script_end", F_LayerScriptEnd, 2},
    {"layer_shader", F_LayerShader, 2},
    {"layer_get_script_begin", F_LayerGetScriptBegin, 1},
    {"layer_get_script_end", F_LayerGetScriptEnd, 1},
    {"layer_get_shader", F_LayerGetShader, 1},
    {"layer_set_target_room", F_LayerSetTargetRoom, 1},
    {"layer_get_target_room", F_LayerGetTargetRoom, 0},
    {"layer_reset_target_room", F_LayerResetTargetRoom, 0},
    {"layer_get_all", F_LayerGetAll, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_get_all_elements", F_LayerGetAllElements, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_get_name", F_LayerGetName, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_depth", F_LayerDepth, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_get_element_layer", F_LayerGetElementLayer, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_get_element_type", F_LayerGetElementType, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_element_move", F_LayerElementMove, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_force_draw_depth", F_LayerForceDrawDepth, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0},
    {"layer_get_forced_depth", F_LayerGetForcedDepth, 0},
    {"instance_activate_layer", F_InstanceActivateLayer, 1},
    {"instance_deactivate_layer", F_InstanceDeactivateLayer, 1},
    {"layer_instance_get_instance", F_LayerInstanceGetInstance, 1},
};

// First stage of registration: the layer table, then the background, sprite and tilemap functions.
// The remaining tilemap, tile and sequence functions wait for InitLayerFunctionsAfterTilesets.
void InitLayerFunctions()
{
    Code_Function_AddTable(kLayerBuiltins);
    InitLayerElementFunctions();
    InitLayerSpriteElementFunctions();
    InitTilemapElementFunctions();
    InitTilemapFunctions();
}

void InitLayerFunctionsAfterTilesets()
{
    InitTilemapFunctionsAfterTilesets();
    InitTileElementFunctions();
    // The sequence element functions come through an optional service, so the services must be
    // filled in before this runs. If the hook is null they are skipped, while the sequence query
    // function below is still registered.
    if (Layer_Services().registerSequenceElementFunctions != nullptr)
        Layer_Services().registerSequenceElementFunctions();
    InitSequenceQueryFunction();
}
