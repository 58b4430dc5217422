// The sequence element members of the layer group (layer_sequence_*): create and destroy sequence elements,
// move, scale and rotate them, and control and query the playback of their instance. They find their room,
// layer and element by the layer group's rules.
#include "sequence/SequenceElementBuiltins.h"

#include <cmath>

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "room/LayerBuiltinSupport.h"
#include "room/LayerServices.h"
#include "room/Layers.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinTable.h"
#include "sequence/SequenceBuiltins.h"
#include "sequence/SequenceInstance.h"

namespace {

// Finds the element named by argument 0 in the target room, or null when there is no room. The
// downcast holds because the lookup is asked for LAYER_ELEMENT_SEQUENCE, so that type must stay in
// step with the cast.
CLayerSequenceElement* SequenceElementArg(RValue* args)
{
    CRoomLayers* room = Layer_GetTargetRoom();
    if (room == nullptr) return nullptr;
    return static_cast<CLayerSequenceElement*>(LayerBuiltin_Element(room, args, 0, LAYER_ELEMENT_SEQUENCE));
}

// Goes from element to running instance through the slot index the element stores. Null therefore
// has two causes, no such element or an element whose instance is not there, and the callers treat
// both alike.
CSequenceInstance* InstanceArg(RValue* args)
{
    CLayerSequenceElement* e = SequenceElementArg(args);
    return e != nullptr ? SequenceInstance_Get(e->m_instanceIndex) : nullptr;
}

// Turns the result into an object reference. The old value is freed before kind and obj are
// overwritten by hand, because writing over them directly would lose whatever the result still
// held.
void SetObject(RValue& result, ZBObjectBase* object)
{
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    result.kind = KIND_OBJECT;
    result.obj = object;
}

// A setter of the element: the diagnostic names the member when the element is not a sequence element.
template <typename Fn> void SetElement(RValue& result, int32_t argc, RValue* args, const char* name, uint32_t bit, Fn set)
{
    // The answer is set to -1 before anything can fail, so the early returns below leave a defined
    // value. A successful set also returns -1, so a script can't tell the two apart by the result.
    LayerBuiltin_SetReal(result, -1.0);
    if (!LayerBuiltin_CountNamed(argc, 2, name)) return;
    CLayerSequenceElement* e = SequenceElementArg(args);
    if (e == nullptr) {
        DebugConsole->Output("%s() - invalid sequence element specified", name);
        return;
    }
    set(*e, Arg_GetFloat(args, 1));
    // The bit is added after the new value is stored and joins those already pending. Position,
    // scale and angle use different bits, while x shares its bit with y and xscale shares its bit
    // with yscale.
    e->m_changed |= bit;
}

// Shared body of the playback getters: missing is what the script sees when the argument count is
// wrong or when no element or instance is found. It is a parameter because -1 is a real answer for
// the head direction.
template <typename Fn> void GetInstanceValue(RValue& result, int32_t argc, RValue* args, const char* name,
                                             double missing, Fn get)
{
    LayerBuiltin_SetReal(result, missing);
    if (!LayerBuiltin_CountNamed(argc, 1, name)) return;
    if (const CSequenceInstance* i = InstanceArg(args)) LayerBuiltin_SetReal(result, get(*i));
}

// Reads from the element itself, not its instance, so position, scale and angle can be queried
// even while the element has no running instance.
template <typename Fn> void GetElementValue(RValue& result, int32_t argc, RValue* args, const char* name, Fn get)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!LayerBuiltin_CountNamed(argc, 1, name)) return;
    if (const CLayerSequenceElement* e = SequenceElementArg(args)) LayerBuiltin_SetReal(result, get(*e));
}

// Arguments are layer, x, y, sequence. Both lookups come before the element is made, so a bad
// layer or sequence raises an error without leaving a half-built element behind.
void F_LayerSequenceCreate(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!LayerBuiltin_CountNamed(argc, 4, "layer_sequence_create")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = room != nullptr ? LayerBuiltin_Layer(room, args, 0) : nullptr;
    if (layer == nullptr) {
        VM_ThrowErrorText("layer_sequence_create() - could not find specified layer in current room");
        return;
    }
    const CSequence* sequence = Sequence_FromValue(args[3]);
    if (sequence == nullptr) {
        VM_ThrowErrorText("layer_sequence_create() - couldn't find specified sequence\n");
        return;
    }
    CLayerSequenceElement* e = Layer_NewSequenceElement();
    e->m_x = static_cast<float>(Arg_GetReal(args, 1));
    e->m_y = static_cast<float>(Arg_GetReal(args, 2));
    // The element keeps the sequence's index, not a pointer. PrepareSequenceElement later copies
    // it into the instance, and no instance is made in this function.
    e->m_sequenceIndex = sequence->m_index;
    LayerBuiltin_SetReal(result, Layer_AddElement(room, layer, e, Layer_TargetIsCurrentRoom(room)));
}

// An unknown id ends quietly with -1.
void F_LayerSequenceDestroy(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!LayerBuiltin_CountNamed(argc, 1, "layer_sequence_destroy")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    const int32_t id = Arg_GetInt32(args, 0);
    CLayerElement* e = Layer_FindElementById(room, id);
    if (e == nullptr) return;
    // The destroy event runs while the element and its instance can still be found, so the script
    // can query them. For elements of another type this step is skipped. A missing instance is
    // accepted too, since Sequence_PerformEvent ignores null.
    if (e->m_type == LAYER_ELEMENT_SEQUENCE)
        Sequence_PerformEvent(SequenceInstance_Get(static_cast<CLayerSequenceElement*>(e)->m_instanceIndex), 1, 0);
    // Removal goes by id and not through e, because the script just run may have changed the
    // room's elements and left that pointer stale.
    Layer_RemoveElement(room, id, true, false);
}

// Answers for one layer: an element that exists on a different layer of the room gives 0.
void F_LayerSequenceExists(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, 0.0);
    if (!LayerBuiltin_CountNamed(argc, 2, "layer_sequence_exists")) return;
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = room != nullptr ? LayerBuiltin_Layer(room, args, 0) : nullptr;
    if (layer == nullptr) return;
    const int32_t id = Arg_GetInt32(args, 1);
    for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next)
        if (e->m_id == id) {
            // The search stops at the first match of the id, whatever its type, so the id of a
            // sprite or other element answers 0.
            LayerBuiltin_SetReal(result, e->m_type == LAYER_ELEMENT_SEQUENCE ? 1.0 : 0.0);
            return;
        }
}

void F_LayerSequenceX(BUILTIN_ARGS)
{
    SetElement(result, argc, args, "layer_sequence_x", 0x4000, [](CLayerSequenceElement& e, float v) { e.m_x = v; });
}
void F_LayerSequenceY(BUILTIN_ARGS)
{
    SetElement(result, argc, args, "layer_sequence_y", 0x4000, [](CLayerSequenceElement& e, float v) { e.m_y = v; });
}
void F_LayerSequenceAngle(BUILTIN_ARGS)
{
    SetElement(result, argc, args, "layer_sequence_angle", 0x80000,
               [](CLayerSequenceElement& e, float v) { e.m_angle = v; });
}
void F_LayerSequenceXScale(BUILTIN_ARGS)
{
    SetElement(result, argc, args, "layer_sequence_xscale", 0x8000,
               [](CLayerSequenceElement& e, float v) { e.m_xscale = v; });
}
void F_LayerSequenceYScale(BUILTIN_ARGS)
{
    SetElement(result, argc, args, "layer_sequence_yscale", 0x8000,
               [](CLayerSequenceElement& e, float v) { e.m_yscale = v; });
}

// Moves the head to a position clamped to 0..length. With a length of 60, -5 becomes 0 and 75
// becomes 60.
void F_LayerSequenceHeadPos(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!LayerBuiltin_CountNamed(argc, 2, "layer_sequence_headpos")) return;
    CSequenceInstance* i = InstanceArg(args);
    if (i == nullptr) return;
    float v = Arg_GetFloat(args, 1);
    // Written as a negated test so that NaN, which fails every comparison, also ends up as 0.
    if (!(v > 0.0f)) v = 0.0f;
    // The upper bound needs the sequence. If it can't be found, the position is limited from below
    // alone.
    if (const CSequence* s = Sequence_Get(i->m_sequence))
        if (!(v < s->m_length)) v = s->m_length;
    // Both positions get the same value, so the jump doesn't remain as a distance travelled
    // between the previous and the current head.
    i->m_headPosition = i->m_previousHeadPosition = v;
}

// Keeps the sign and drops the size: 2.5 gives 1 and -3 gives -1. Zero and NaN match neither
// branch and leave the direction as it was, so the stored direction set here is never 0.
void F_LayerSequenceHeadDir(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!LayerBuiltin_CountNamed(argc, 2, "layer_sequence_headdir")) return;
    CSequenceInstance* i = InstanceArg(args);
    if (i == nullptr) return;
    const float v = Arg_GetFloat(args, 1);
    if (v > 0.0f)
        i->m_headDirection = 1.0f;
    else if (v < 0.0f)
        i->m_headDirection = -1.0f;
}

void F_LayerSequencePause(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!LayerBuiltin_CountNamed(argc, 1, "layer_sequence_pause")) return;
    if (CSequenceInstance* i = InstanceArg(args)) i->Pause();
}

// Resumes a paused instance and restarts a finished one. Play() returns at once when the instance
// isn't paused, but the finished check below still runs, so a sequence that ran to its end can be
// replayed without pausing it first.
void F_LayerSequencePlay(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!LayerBuiltin_CountNamed(argc, 1, "layer_sequence_play")) return;
    CSequenceInstance* i = InstanceArg(args);
    if (i == nullptr) return;
    i->Play();
    if (!i->m_finished) return;
    i->m_finished = false;
    // A restart begins at the end the head travels away from. Playing backward with a length of 60
    // it starts at 59, one frame inside the end; playing forward it starts at 0.
    if (i->m_headDirection < 0.0f) {
        if (const CSequence* s = Sequence_Get(i->m_sequence))
            i->m_headPosition = i->m_previousHeadPosition = s->m_length - 1.0f;
    } else {
        i->m_headPosition = i->m_previousHeadPosition = 0.0f;
    }
}

// The factor is stored as given, without limits. It changes the running instance and not the
// element's own m_speedScale, which is the value a newly prepared instance starts from.
void F_LayerSequenceSpeedScale(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!LayerBuiltin_CountNamed(argc, 2, "layer_sequence_speedscale")) return;
    if (CSequenceInstance* i = InstanceArg(args)) i->m_speedScale = Arg_GetFloat(args, 1);
}

void F_LayerSequenceGetX(BUILTIN_ARGS)
{
    GetElementValue(result, argc, args, "layer_sequence_get_x", [](const CLayerSequenceElement& e) { return e.m_x; });
}
void F_LayerSequenceGetY(BUILTIN_ARGS)
{
    GetElementValue(result, argc, args, "layer_sequence_get_y", [](const CLayerSequenceElement& e) { return e.m_y; });
}
void F_LayerSequenceGetAngle(BUILTIN_ARGS)
{
    GetElementValue(result, argc, args, "layer_sequence_get_angle",
                    [](const CLayerSequenceElement& e) { return e.m_angle; });
}
void F_LayerSequenceGetXScale(BUILTIN_ARGS)
{
    GetElementValue(result, argc, args, "layer_sequence_get_xscale",
                    [](const CLayerSequenceElement& e) { return e.m_xscale; });
}
void F_LayerSequenceGetYScale(BUILTIN_ARGS)
{
    GetElementValue(result, argc, args, "layer_sequence_get_yscale",
                    [](const CLayerSequenceElement& e) { return e.m_yscale; });
}
void F_LayerSequenceGetHeadPos(BUILTIN_ARGS)
{
    GetInstanceValue(result, argc, args, "layer_sequence_get_headpos", -1.0,
                     [](const CSequenceInstance& i) { return i.m_headPosition; });
}
// Falls back to 1, because -1 would read as a sequence playing backward.
void F_LayerSequenceGetHeadDir(BUILTIN_ARGS)
{
    GetInstanceValue(result, argc, args, "layer_sequence_get_headdir", 1.0,
                     [](const CSequenceInstance& i) { return i.m_headDirection; });
}
void F_LayerSequenceGetSpeedScale(BUILTIN_ARGS)
{
    GetInstanceValue(result, argc, args, "layer_sequence_get_speedscale", -1.0,
                     [](const CSequenceInstance& i) { return i.m_speedScale; });
}
// The length is reached through the running instance, so an element without one gives -1 even
// though it knows its sequence index.
void F_LayerSequenceGetLength(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!LayerBuiltin_CountNamed(argc, 1, "layer_sequence_get_length")) return;
    const CSequenceInstance* i = InstanceArg(args);
    if (const CSequence* s = i != nullptr ? Sequence_Get(i->m_sequence) : nullptr) LayerBuiltin_SetReal(result, s->m_length);
}
// Three answers are possible: 1 paused, 0 not paused, -1 no instance. Scripts that compare with 0
// can tell a running sequence from a missing one.
void F_LayerSequenceIsPaused(BUILTIN_ARGS)
{
    GetInstanceValue(result, argc, args, "layer_sequence_is_paused", -1.0,
                     [](const CSequenceInstance& i) { return i.m_paused ? 1.0 : 0.0; });
}
void F_LayerSequenceIsFinished(BUILTIN_ARGS)
{
    GetInstanceValue(result, argc, args, "layer_sequence_is_finished", -1.0,
                     [](const CSequenceInstance& i) { return i.m_finished ? 1.0 : 0.0; });
}
// Hands the script the live object, not a copy or an index, so what it changes through the
// reference affects the playing instance.
void F_LayerSequenceGetInstance(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!LayerBuiltin_CountNamed(argc, 1, "layer_sequence_get_instance")) return;
    if (CSequenceInstance* i = InstanceArg(args)) SetObject(result, i);
}
// Returns the shared sequence object, which other instances with the same sequence index resolve
// to as well.
void F_LayerSequenceGetSequence(BUILTIN_ARGS)
{
    LayerBuiltin_SetReal(result, -1.0);
    if (!LayerBuiltin_CountNamed(argc, 1, "layer_sequence_get_sequence")) return;
    const CSequenceInstance* i = InstanceArg(args);
    if (CSequence* s = i != nullptr ? Sequence_Get(i->m_sequence) : nullptr) SetObject(result, s);
}

// The number in each row equals the count its function checks through LayerBuiltin_CountNamed.
// Change both together when a member gains or loses an argument.
const BuiltinTableEntry kSequenceElementFunctions[] = {
    {"layer_sequence_create", F_LayerSequenceCreate, 4},
    {"layer_sequence_destroy", F_LayerSequenceDestroy, 1},
    {"layer_sequence_exists", F_LayerSequenceExists, 2},
    {"layer_sequence_x", F_LayerSequenceX, 2},
    {"layer_sequence_y", F_LayerSequenceY, 2},
    {"layer_sequence_angle", F_LayerSequenceAngle, 2},
    {"layer_sequence_xscale", F_LayerSequenceXScale, 2},
    {"layer_sequence_yscale", F_LayerSequenceYScale, 2},
    {"layer_sequence_headpos", F_LayerSequenceHeadPos, 2},
    {"layer_sequence_headdir", F_LayerSequenceHeadDir, 2},
    {"layer_sequence_pause", F_LayerSequencePause, 1},
    {"layer_sequence_play", F_LayerSequencePlay, 1},
    {"layer_sequence_speedscale", F_LayerSequenceSpeedScale, 2},
    {"layer_sequence_get_x", F_LayerSequenceGetX, 1},
    {"layer_sequence_get_y", F_LayerSequenceGetY, 1},
    {"layer_sequence_get_angle", F_LayerSequenceGetAngle, 1},
    {"layer_sequence_get_xscale", F_LayerSequenceGetXScale, 1},
    {"layer_sequence_get_yscale", F_LayerSequenceGetYScale, 1},
    {"layer_sequence_get_headpos", F_LayerSequenceGetHeadPos, 1},
    {"layer_sequence_get_headdir", F_LayerSequenceGetHeadDir, 1},
    {"layer_sequence_get_sequence", F_LayerSequenceGetSequence, 1},
    {"layer_sequence_get_instance", F_LayerSequenceGetInstance, 1},
    {"layer_sequence_is_paused", F_LayerSequenceIsPaused, 1},
    {"layer_sequence_is_finished", F_LayerSequenceIsFinished, 1},
    {"layer_sequence_get_speedscale", F_LayerSequenceGetSpeedScale, 1},
    {"layer_sequence_get_length", F_LayerSequenceGetLength, 1},
};

void RegisterSequenceElementFunctions()
{
    Code_Function_AddTable(kSequenceElementFunctions);
}

// Gives an element its running instance, starting from the element's sequence, head position and
// speed scale. These are copied once, so later changes to the element's fields don't reach the
// instance.
bool PrepareSequenceElement(CRoomLayers* room, CLayerSequenceElement* element)
{
    (void)room;
    CSequenceInstance* instance = SequenceInstance_Create();
    instance->m_sequence = element->m_sequenceIndex;
    // With the previous head equal to the head, the instance starts without any movement behind
    // it.
    instance->m_headPosition = instance->m_previousHeadPosition = element->m_headPosition;
    instance->m_speedScale = element->m_speedScale;
    // The element must know the slot before the create event runs. Otherwise a script calling the
    // layer_sequence_* members from that event would find no instance.
    element->m_instanceIndex = instance->m_index;
    Sequence_PerformEvent(instance, 0, 0);
    return true;
}

// Undoes PrepareSequenceElement. It may be called for an element that has no instance, in which
// case it just leaves the index at -1.
void ReleaseSequenceElement(CRoomLayers* room, CLayerSequenceElement* element)
{
    (void)room;
    CSequenceInstance* instance = SequenceInstance_Get(element->m_instanceIndex);
    // The link is cut before the clean-up event, so a script looking the instance up through the
    // element no longer finds it and a nested release stops at the null check. The local pointer
    // carries the event and the destruction.
    element->m_instanceIndex = -1;
    if (instance == nullptr) return;
    // The clean-up event has to precede SequenceInstance_Destroy, as it runs with the instance as
    // self and may still use what the instance holds.
    Sequence_PerformEvent(instance, 12, 0);
    SequenceInstance_Destroy(instance);
}

} // namespace

// Works on a copy of the current services and replaces three entries, so services installed by
// others are kept. Starting from an empty struct would wipe them.
void SequenceElements_InstallServices()
{
    LayerServices services = Layer_Services();
    services.prepareSequenceElement = PrepareSequenceElement;
    services.releaseSequenceElement = ReleaseSequenceElement;
    services.registerSequenceElementFunctions = RegisterSequenceElementFunctions;
    Layer_SetServices(&services);
}
