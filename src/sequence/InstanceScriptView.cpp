// The script view of playing sequences: the evaluation nodes (a track's evaluated transform, colours and kind
// fields, which scripts may overwrite in their event members) and the sequence instances (head, direction,
// speed, volume and state, the element that plays them).
#include <cmath>

#include "core/Console.h"
#include "core/GCHeap.h"
#include "room/InstanceVariables.h"
#include "room/LayerServices.h"
#include "room/Layers.h"
#include "sequence/ScriptViewSupport.h"
#include "sequence/SequenceInstance.h"

namespace {

using seqview::HasIndex;
using seqview::RefuseIndex;
using seqview::Self;

// ---------------------------------------------------------------- evaluation nodes

void RebuildNodeMatrix(TrackEvalNode* n)
{
    // Recomputes the matrix from the node's fields. The link is one way: NodeSetMatrix writes
    // elements without touching posx, scalex and the rest, so after a direct matrix write the
    // fields and the matrix can disagree until a transform setter runs.
    TrackEvalNode_BuildLocalMatrix(&n->m_matrix, n->m_posx, n->m_posy, n->m_scalex, n->m_scaley, n->m_rotation,
                                   n->m_xorigin, n->m_yorigin);
}

// Getters find the index argument in args[0]; setters have the value in args[0] and the index in
// args[1].
template <float TrackEvalNode::*Field> void NodeGetFloat(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<TrackEvalNode>(self)->*Field);
}

// A transform field: the matrix follows.
template <float TrackEvalNode::*Field> void NodeSetTransform(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    auto* n = Self<TrackEvalNode>(self);
    n->*Field = static_cast<float>(RValue_ToReal(&args[0]));
    RebuildNodeMatrix(n);
}

// The origin takes part in the matrix, so a rebuild follows as for the transform fields. The bit
// in m_overrides also records that a script has set it.
template <float TrackEvalNode::*Field, uint8_t Override> void NodeSetOrigin(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    auto* n = Self<TrackEvalNode>(self);
    n->*Field = static_cast<float>(RValue_ToReal(&args[0]));
    n->m_overrides |= Override;
    RebuildNodeMatrix(n);
}

// For fields that RebuildNodeMatrix does not use, so no rebuild follows. An Override of 0, as
// gain, pitch and falloff pass, leaves m_overrides as it was.
template <float TrackEvalNode::*Field, uint8_t Override> void NodeSetFloat(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    auto* n = Self<TrackEvalNode>(self);
    n->*Field = static_cast<float>(RValue_ToReal(&args[0]));
    n->m_overrides |= Override;
}

// Bits for m_setParams, a separate word from m_overrides. 0x8C100 is 0x80000, 0x8000, 0x4000 and
// 0x100 together; Sequence_EvaluateInstanceTrack tests these to decide whether angle, scale and
// position go to the instance.
constexpr uint32_t kNodeTransformBits = 0x8C100; // position, scale and rotation
constexpr uint32_t kNodeMultiplyBits = 0x100400;
constexpr uint32_t kNodeAddBits = 0x200;

// With an index it yields one number, without one a new array holding copies, so a script that
// changes the returned array does not change the node.
void NodeGetMatrix(BUILTIN_ARGS)
{
    const float* m = Self<TrackEvalNode>(self)->m_matrix.m;
    if (HasIndex(&args[0])) {
        const int64_t i = seqview::IndexOf(&args[0]);
        // The range test uses the full 64-bit index, and narrowing serves just the message. The
        // read below relies on the throw not returning.
        if (i < 0 || i > 15) VM_ThrowError("trying to access index %d from an array with 16 elements", static_cast<int32_t>(i));
        Builtin_SetReal(result, m[i]);
        return;
    }
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    for (int i = 15; i >= 0; --i) {
        RValue v = RValue_MakeReal(m[i]);
        RValue_SetArrayElement(&result, &v, nullptr, i);
    }
}

// Takes one element or an array of exactly 16. The length is checked before the first store, so an
// array of the wrong size leaves the matrix untouched.
void NodeSetMatrix(BUILTIN_ARGS)
{
    auto* n = Self<TrackEvalNode>(self);
    float* m = n->m_matrix.m;
    if (HasIndex(&args[1])) {
        const int64_t i = seqview::IndexOf(&args[1]);
        if (i < 0 || i > 15) VM_ThrowError("Trying to access index %d from an array with 16 elements", static_cast<int32_t>(i));
        m[i] = static_cast<float>(RValue_ToReal(&args[0]));
    } else {
        const RValue* v = &args[0];
        // Other kinds of value become null here and end in the same error as an array of the wrong
        // length.
        const RefDynamicArrayOfRValue* array = RValue_Kind(v) == KIND_ARRAY ? v->arr : nullptr;
        if (array == nullptr || array->m_length != 16 || array->m_elements == nullptr)
            VM_ThrowErrorText("Invalid array passed to matrix property");
        for (int i = 0; i < 16; ++i)
            m[i] = static_cast<float>(RValue_ToReal(&array->m_elements[i]));
    }
    // Either form of write counts as setting position, scale and rotation, so an instance track
    // then applies all three to its instance.
    n->m_setParams |= kNodeTransformBits;
}

// The colours are held red, green, blue, alpha; a whole read lists alpha first, an element read and every write
// take them red first.
template <float (TrackEvalNode::*Field)[4]> void NodeGetColour(BUILTIN_ARGS)
{
    const float* c = Self<TrackEvalNode>(self)->*Field;
    if (HasIndex(&args[0])) {
        const int64_t i = seqview::IndexOf(&args[0]);
        if (i < 0 || i > 3) VM_ThrowError("trying to access index %d from an array with 4 elements", static_cast<int32_t>(i));
        Builtin_SetReal(result, c[i]);
        return;
    }
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    // Held values 1, 0.5, 0.25, 0.8 come back as 0.8, 1, 0.5, 0.25, while reading index 0 alone
    // gives 1.
    const float ordered[4] = {c[3], c[0], c[1], c[2]};
    for (int i = 3; i >= 0; --i) {
        RValue v = RValue_MakeReal(ordered[i]);
        RValue_SetArrayElement(&result, &v, nullptr, i);
    }
}

// Takes one element with an index, an array of four, or a number with one byte per channel. Field
// and Bits let both colour properties share the code, and arrayMessage is the error for an array
// of the wrong length.
template <float (TrackEvalNode::*Field)[4], uint32_t Bits> void NodeWriteColour(CInstance* self, RValue* args, const char* arrayMessage)
{
    auto* n = Self<TrackEvalNode>(self);
    float* c = n->*Field;
    if (HasIndex(&args[1])) {
        const int64_t i = seqview::IndexOf(&args[1]);
        if (i < 0 || i > 3) VM_ThrowError("Trying to access index %d from an array with 4 elements", static_cast<int32_t>(i));
        c[i] = static_cast<float>(RValue_ToReal(&args[0]));
        return;
    }
    const RValue* v = &args[0];
    if (RValue_Kind(v) == KIND_ARRAY) {
        const RefDynamicArrayOfRValue* array = v->arr;
        if (array == nullptr || array->m_length != 4 || array->m_elements == nullptr) VM_ThrowErrorText(arrayMessage);
        for (int i = 0; i < 4; ++i)
            c[i] = static_cast<float>(RValue_ToReal(&array->m_elements[i]));
    } else {
        // The lowest byte is red: 0x80FF0040 gives red 64/255, about 0.25, green 0, blue 1 and
        // alpha 128/255, about 0.5. Alpha is the top byte, so a plain 24-bit colour sets it to 0.
        const uint32_t packed = static_cast<uint32_t>(RValue_ToInt64(v));
        for (int i = 0; i < 4; ++i)
            c[i] = static_cast<float>(((packed >> (8 * i)) & 0xFFu) / 255.0);
    }
    n->m_setParams |= Bits;
}

// The multiply bits are the ones Sequence_EvaluateInstanceTrack tests before it writes an
// instance's blend and alpha.
void NodeSetMultiply(BUILTIN_ARGS)
{
    NodeWriteColour<&TrackEvalNode::m_colorMultiply, kNodeMultiplyBits>(self, args,
                                                                        "Invalid array passed to colorMultiply property");
}
void NodeSetAdd(BUILTIN_ARGS)
{
    NodeWriteColour<&TrackEvalNode::m_colorAdd, kNodeAddBits>(self, args, "Invalid array passed to colorAdd property");
}

// A kind field: the field for a node of that track type, else the fallback.
template <int32_t TrackEvalNode::*Field, int32_t Type, int32_t Fallback> void NodeGetKindField(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    auto* n = Self<TrackEvalNode>(self);
    // A node with no track, or a track of another type, yields the fallback whatever the field
    // holds: spriteIndex on an audio node reads -1, instanceID reads -4.
    const bool ofType = n->m_track != nullptr && n->m_track->m_type == Type;
    Builtin_SetReal(result, ofType ? n->*Field : Fallback);
}

void NodeGetSequence(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    auto* n = Self<TrackEvalNode>(self);
    const bool ofType = n->m_track != nullptr && n->m_track->m_type == SEQ_TRACK_SEQUENCE;
    seqview::SetObject(result, ofType ? n->m_sequence : nullptr);
}
void NodeGetTrack(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    seqview::SetObject(result, Self<TrackEvalNode>(self)->m_track);
}
void NodeGetParent(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    seqview::SetObject(result, Self<TrackEvalNode>(self)->m_parent);
}

// Copies the pointers of a linked list into a vector so that ReadList can count and index them.
// The nodes themselves are not copied, and a null first gives an empty vector.
std::vector<TrackEvalNode*> NodeList(TrackEvalNode* first)
{
    std::vector<TrackEvalNode*> list;
    for (TrackEvalNode* n = first; n != nullptr; n = n->m_next)
        list.push_back(n);
    return list;
}

// Follows the m_next chain of this node's own list, so grandchildren are not included; a script
// reaches them through the child's activeTracks.
void NodeGetActiveTracks(BUILTIN_ARGS)
{
    seqview::ReadList(result, NodeList(Self<TrackEvalNode>(self)->m_activeTracks), &args[0],
                      "trying to access index %d from an array with %d elements");
}

using TEN = TrackEvalNode;

// Rows hold name, getter and setter, with nullptr where there is no setter. The override arguments
// are single bits that must stay distinct: 0x01 and 0x02 for the origin, 0x04 and 0x08 for image
// speed and index, 0x10 and 0x20 for width and height. Both spellings of a colour share one pair
// of handlers.
const NativeClassMember kNodeMembers[] = {
    {"posx", NodeGetFloat<&TEN::m_posx>, NodeSetTransform<&TEN::m_posx>},
    {"posy", NodeGetFloat<&TEN::m_posy>, NodeSetTransform<&TEN::m_posy>},
    {"rotation", NodeGetFloat<&TEN::m_rotation>, NodeSetTransform<&TEN::m_rotation>},
    {"scalex", NodeGetFloat<&TEN::m_scalex>, NodeSetTransform<&TEN::m_scalex>},
    {"scaley", NodeGetFloat<&TEN::m_scaley>, NodeSetTransform<&TEN::m_scaley>},
    {"xorigin", NodeGetFloat<&TEN::m_xorigin>, NodeSetOrigin<&TEN::m_xorigin, 0x01>},
    {"yorigin", NodeGetFloat<&TEN::m_yorigin>, NodeSetOrigin<&TEN::m_yorigin, 0x02>},
    {"gain", NodeGetFloat<&TEN::m_gain>, NodeSetFloat<&TEN::m_gain, 0>},
    {"pitch", NodeGetFloat<&TEN::m_pitch>, NodeSetFloat<&TEN::m_pitch, 0>},
    {"falloff", NodeGetFloat<&TEN::m_falloff>, NodeSetFloat<&TEN::m_falloff, 0>},
    {"width", NodeGetFloat<&TEN::m_width>, NodeSetFloat<&TEN::m_width, 0x10>},
    {"height", NodeGetFloat<&TEN::m_height>, NodeSetFloat<&TEN::m_height, 0x20>},
    {"imageindex", NodeGetFloat<&TEN::m_imageIndex>, NodeSetFloat<&TEN::m_imageIndex, 0x08>},
    {"imagespeed", NodeGetFloat<&TEN::m_imageSpeed>, NodeSetFloat<&TEN::m_imageSpeed, 0x04>},
    {"matrix", NodeGetMatrix, NodeSetMatrix},
    {"colormultiply", NodeGetColour<&TEN::m_colorMultiply>, NodeSetMultiply},
    {"colourmultiply", NodeGetColour<&TEN::m_colorMultiply>, NodeSetMultiply},
    {"coloradd", NodeGetColour<&TEN::m_colorAdd>, NodeSetAdd},
    {"colouradd", NodeGetColour<&TEN::m_colorAdd>, NodeSetAdd},
    {"spriteIndex", NodeGetKindField<&TEN::m_spriteIndex, SEQ_TRACK_GRAPHIC, -1>, nullptr},
    {"emitterIndex", NodeGetKindField<&TEN::m_emitterIndex, SEQ_TRACK_AUDIO, -1>, nullptr},
    {"soundIndex", NodeGetKindField<&TEN::m_soundIndex, SEQ_TRACK_AUDIO, -1>, nullptr},
    {"instanceID", NodeGetKindField<&TEN::m_instanceId, SEQ_TRACK_INSTANCE, -4>, nullptr},
    {"sequenceID", NodeGetKindField<&TEN::m_sequenceId, SEQ_TRACK_SEQUENCE, -1>, nullptr},
    {"sequence", NodeGetSequence, nullptr},
    {"track", NodeGetTrack, nullptr},
    {"parent", NodeGetParent, nullptr},
    {"activeTracks", NodeGetActiveTracks, nullptr},
};

// ---------------------------------------------------------------- sequence instances

void InstGetSequence(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    auto* instance = Self<CSequenceInstance>(self);
    // An index that names no sequence is handed back as a plain number.
    if (CSequence* s = Sequence_Get(instance->m_sequence)) seqview::SetObject(result, s);
    else Builtin_SetReal(result, instance->m_sequence);
}

// Takes a sequence object or an index. A bad value prints a console message and leaves the
// instance unchanged instead of raising an error. A change of sequence does not touch the head or
// the instance and audio records here.
void InstSetSequence(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    auto* instance = Self<CSequenceInstance>(self);
    const RValue* v = &args[0];
    int32_t index;
    if (RValue_Kind(v) == KIND_OBJECT) {
        if (v->obj == nullptr) {
            DiagnosticConsole.Output("sequence property - invalid sequence specified\n");
            return;
        }
        // The kind has to be checked before the static_cast below, which checks nothing itself.
        if (v->obj->m_kind != OBJECT_KIND_SEQUENCE) {
            DiagnosticConsole.Output("sequence property - specified object is not a sequence\n");
            return;
        }
        index = static_cast<CSequence*>(v->obj)->m_index;
    } else {
        index = RValue_ToInt32(v);
        if (Sequence_Get(index) == nullptr) {
            DiagnosticConsole.Output("sequence property - specified sequence does not exist\n");
            return;
        }
    }
    instance->m_sequence = index;
    // m_sequence is a number, not a pointer, so the barrier is given the sequence object that the
    // index names.
    GC_WriteBarrier(instance, Sequence_Get(index));
    DiagnosticConsole.Output("setting sequence ID %d!!!\n", index);
}

template <float CSequenceInstance::*Field> void InstGetFloat(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CSequenceInstance>(self)->*Field);
}

// Clamps the head to the sequence: with a length of 60, 75 becomes 60 and -5 becomes 0. When the
// instance's sequence does not exist there is no upper limit.
void InstSetHead(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    auto* instance = Self<CSequenceInstance>(self);
    float head = static_cast<float>(RValue_ToReal(&args[0]));
    // Written as a negated test so that NaN, which fails the comparison, also becomes 0.
    if (!(head >= 0.0f)) head = 0.0f;
    if (const CSequence* s = Sequence_Get(instance->m_sequence)) head = std::min(head, s->m_length);
    // Moving both heads leaves no distance between them; an audio track evaluated in that state
    // restarts its voice at the new place.
    instance->m_headPosition = instance->m_previousHeadPosition = head;
}

// Keeps the sign alone, so -3 is stored as -1. Zero and NaN leave the direction as it was.
void InstSetDirection(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    const double d = RValue_ToReal(&args[0]);
    if (d > 0.0) Self<CSequenceInstance>(self)->m_headDirection = 1.0f;
    else if (d < 0.0) Self<CSequenceInstance>(self)->m_headDirection = -1.0f;
}

// Stored without a clamp, so zero and negative scales get through; Sequence_EvaluateAudioTrack
// therefore has to test its rate before dividing by it.
void InstSetSpeedScale(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    Self<CSequenceInstance>(self)->m_speedScale = static_cast<float>(RValue_ToReal(&args[0]));
}

// Negative values and NaN become 0. There is no upper limit, and the value multiplies into the
// gain of the audio tracks.
void InstSetVolume(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    const float v = static_cast<float>(RValue_ToReal(&args[0]));
    Self<CSequenceInstance>(self)->m_volume = v > 0.0f ? v : 0.0f;
}

template <bool CSequenceInstance::*Field> void InstGetFlag(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CSequenceInstance>(self)->*Field ? 1.0 : 0.0);
}

void InstGetActiveTracks(BUILTIN_ARGS)
{
    seqview::ReadList(result, NodeList(Self<CSequenceInstance>(self)->m_rootNode), &args[0],
                      "trying to access index %d from an array with %d elements");
}

// Whether the element is a sequence element playing the instance.
bool PlaysInstance(const CLayerElement* e, int32_t instanceIndex)
{
    return e != nullptr && e->m_type == LAYER_ELEMENT_SEQUENCE &&
           static_cast<const CLayerSequenceElement*>(e)->m_instanceIndex == instanceIndex;
}

// m_elementId is a cache. The element it names is checked first, since it may be gone or play
// another instance by now; if the check fails the layers are searched and the result, or -1, is
// stored.
void InstGetElementId(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    auto* instance = Self<CSequenceInstance>(self);
    CRoomLayers* room = Layer_CurrentRoom();
    if (room != nullptr && instance->m_elementId != -1 &&
        PlaysInstance(Layer_FindElementById(room, instance->m_elementId), instance->m_index)) {
        Builtin_SetReal(result, instance->m_elementId);
        return;
    }
    instance->m_elementId = -1;
    // The break leaves just the element loop. The layer loop ends through its own test of
    // m_elementId, so the reset to -1 above has to come first.
    if (room != nullptr)
        for (CRoomLayer* layer = room->m_layers.m_first; layer != nullptr && instance->m_elementId == -1;
             layer = layer->m_next)
            for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next)
                if (PlaysInstance(e, instance->m_index)) {
                    instance->m_elementId = e->m_id;
                    break;
                }
    Builtin_SetReal(result, instance->m_elementId);
}

// Answered without looking at self, so it reads the same through whichever sequence instance a
// script uses; event_data works likewise.
void InstGetAsyncLoad(BUILTIN_ARGS)
{
    (void)self;
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, InstanceVariables_AsyncLoad());
}
void InstGetEventData(BUILTIN_ARGS)
{
    (void)self;
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, InstanceVariables_EventData());
}

using CSI = CSequenceInstance;

// The paused and finished rows have no setter, so this table offers no way to write them.
const NativeClassMember kInstanceMembers[] = {
    {"sequence", InstGetSequence, InstSetSequence},
    {"headPosition", InstGetFloat<&CSI::m_headPosition>, InstSetHead},
    {"headDirection", InstGetFloat<&CSI::m_headDirection>, InstSetDirection},
    {"speedScale", InstGetFloat<&CSI::m_speedScale>, InstSetSpeedScale},
    {"volume", InstGetFloat<&CSI::m_volume>, InstSetVolume},
    {"paused", InstGetFlag<&CSI::m_paused>, nullptr},
    {"finished", InstGetFlag<&CSI::m_finished>, nullptr},
    {"activeTracks", InstGetActiveTracks, nullptr},
    {"elementID", InstGetElementId, nullptr},
    {"async_load", InstGetAsyncLoad, nullptr},
    {"event_data", InstGetEventData, nullptr},
};

} // namespace

// The table has static lifetime, so the returned pointer stays valid and must not be freed. The
// count comes from the table's size, so a new row needs no change here.
const NativeClassMember* seqview::EvalNodeMembers(int* count)
{
    *count = static_cast<int>(sizeof kNodeMembers / sizeof kNodeMembers[0]);
    return kNodeMembers;
}

const NativeClassMember* seqview::InstanceMembers(int* count)
{
    *count = static_cast<int>(sizeof kInstanceMembers / sizeof kInstanceMembers[0]);
    return kInstanceMembers;
}

