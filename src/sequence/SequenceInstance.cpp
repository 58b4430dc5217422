/*
 * Keeps the table of running sequence instances, runs the event functions that scripts attach to
 * sequences, and delivers what playback gathered. Elements refer to instances by slot index, and
 * instances refer to sequences by index, so each use looks the object up again and handles null.
 * Playback fills two lists, messages and moments, which Sequence_DispatchMessages then sends:
 * messages first, moments after. The lists stay filled until SequencePlayback_ClearPending empties
 * them. Because script code can run during any event or delivery, the loops here work on copies
 * and repeat their lookups.
 */
#include "sequence/SequenceInstance.h"
#include "sequence/SequenceScriptView.h"
#include "sequence/SequenceSlotTable.h"

#include <algorithm>
#include <string>

#include "core/CScriptRef.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/RValue.h"
#include "library/DsMap.h"
#include "objectmodel/FunctionObjects.h"
#include "room/EventDispatch.h"
#include "room/InstanceVariables.h"
#include "room/Layers.h"

namespace {

// Slots are reused, so an index identifies an instance only as long as that instance is in the
// table.
SequenceSlotTable<CSequenceInstance> g_seqInstances;

// Both lists hold bare pointers and keep the order in which playback added the entries, which is
// also the delivery order.
std::vector<SequenceMessageEntry> g_seqMessages;
std::vector<SequenceMomentEntry> g_seqMoments;

// Calls a function member of an object unbound, with the instance as self and other.
void CallSequenceMember(ZBObjectBase* holder, const char* name, CSequenceInstance* instance)
{
    // A sequence without this event is normal: a missing member, or one that isn't a script
    // function, is skipped without an error.
    RValue* cell = holder->FindOrAllocVarIfNameKnown(name);
    if (cell == nullptr || RValue_Kind(cell) != KIND_OBJECT || cell->obj == nullptr ||
        cell->obj->m_kind != OBJECT_KIND_SCRIPTREF)
        return;
    auto* function = static_cast<CScriptRef*>(cell->obj);
    // Clears the function's own bound self so that the call uses the instance instead. This
    // changes the shared function object, and the binding is not restored afterwards.
    RValue_Free(&function->m_boundSelf);
    function->m_boundSelf = RValue_MakeReal(0.0);
    RValue callee = RValue_MakeUndefined();
    RValue result = RValue_MakeUndefined();
    {
        // The copy lives in a local and not in a script object, so it is made with no owner set.
        // Holding a copy also keeps the callee usable if the script reassigns the member while it
        // runs.
        GCOwnerScope none(nullptr);
        RValue_Copy(&callee, cell);
    }
    // Frees both values on every way out of the function, including an exception thrown by the
    // script.
    struct Release
    {
        RValue& a;
        RValue& b;
        ~Release()
        {
            RValue_Free(&a);
            RValue_Free(&b);
        }
    } release{callee, result};
    JS_CallValue(instance, &result, &callee, 0, nullptr);
}

// Null means there is no such event, and callers must test for it. Step numbers run 0 step, 1
// begin, 2 end, so (3, 3) gives null.
const char* EventMemberName(int32_t type, int32_t number)
{
    switch (type) {
    case 0: return "event_create";
    case 1: return "event_destroy";
    case 12: return "event_clean_up";
    case 3:
        return number == 0 ? "event_step" : number == 1 ? "event_step_begin" : number == 2 ? "event_step_end" : nullptr;
    default: return nullptr;
    }
}

// Every nested sequence is walked once: a second walk adds no object, and sequences that play each other (or a
// sequence with several keys of one nested sequence) would otherwise be walked once per path, without end.
void CollectObjects(const CSequenceBaseTrack* first, std::vector<int32_t>& out, std::vector<const CSequence*>& walked,
                    int32_t depth)
{
    if (depth > 64) return; // a tree of tracks this deep is not walked further
    // Siblings are handled by the loop and only children, masks and nested sequences recurse, so a
    // long list of tracks doesn't use up the depth limit.
    for (const CSequenceBaseTrack* t = first; t != nullptr; t = t->m_next) {
        if (t->m_type == SEQ_TRACK_INSTANCE || t->m_type == SEQ_TRACK_SEQUENCE) {
            const CKeyFrameStore* store = t->GetKeyframeStore();
            for (int32_t k = 0; store != nullptr && k < store->GetKeyframeCount(); ++k) {
                for (auto& e : *store->At(k)->m_channels) {
                    if (t->m_type == SEQ_TRACK_INSTANCE) {
                        const int32_t object = static_cast<CInstanceTrackKey*>(e.value)->m_objectIndex;
                        // -1 stands for a key without an object. The search keeps each object
                        // once, in the order first met.
                        if (object != -1 && std::find(out.begin(), out.end(), object) == out.end())
                            out.push_back(object);
                    } else if (const CSequence* nested =
                                   Sequence_Get(static_cast<CSequenceTrackKey*>(e.value)->m_sequence)) {
                        if (std::find(walked.begin(), walked.end(), nested) != walked.end()) continue;
                        walked.push_back(nested);
                        CollectObjects(nested->m_firstTrack, out, walked, depth + 1);
                    }
                }
            }
        } else if (t->m_type == SEQ_TRACK_CLIPMASK) {
            // A clip mask track holds its mask and its subject in fields of their own, so the walk
            // over sub-tracks below would not reach them.
            const auto* clip = static_cast<const CSequenceClipMaskTrack*>(t);
            CollectObjects(clip->m_mask, out, walked, depth + 1);
            CollectObjects(clip->m_subject, out, walked, depth + 1);
        }
        CollectObjects(t->m_firstSubTrack, out, walked, depth + 1);
    }
}

} // namespace

// ---------------------------------------------------------------- nodes and instances

TrackEvalNode::TrackEvalNode()
{
    m_kind = OBJECT_KIND_TRACKEVALNODE;
    SequenceScriptView_Install(this);
}

bool TrackEvalNode::Mark(uint32_t* liveBits, int32_t bitCount)
{
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    Sequence_PushGrey(m_track);
    // The nested sequence is reported for sequence tracks alone, the one kind of track that uses
    // this field.
    if (m_track != nullptr && m_track->m_type == SEQ_TRACK_SEQUENCE) Sequence_PushGrey(m_sequence);
    Sequence_PushGrey(m_next);
    Sequence_PushGrey(m_parent);
    Sequence_PushGrey(m_activeTracks);
    return true;
}

CSequenceInstance::CSequenceInstance()
{
    m_kind = OBJECT_KIND_SEQUENCEINSTANCE;
    SequenceScriptView_Install(this);
}

// The sequence is stored as an index, which the collector can't follow, so it is resolved to an
// object on each marking. A new object pointer in this class would need a push here as well.
bool CSequenceInstance::Mark(uint32_t* liveBits, int32_t bitCount)
{
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    Sequence_PushGrey(Sequence_Get(m_sequence));
    Sequence_PushGrey(m_rootNode);
    return true;
}

// The guard makes repeated calls harmless. Besides stopping the voices, a pause takes the
// instances out of the sequence.
void CSequenceInstance::Pause()
{
    if (m_paused) return;
    m_paused = true;
    PauseAudio(true);
    SetInstancesInSequence(false);
}

// Resumes the flag and the voices. The instances that Pause took out are not put back by this
// call.
void CSequenceInstance::Play()
{
    if (!m_paused) return;
    m_paused = false;
    PauseAudio(false);
}

CSequenceInstance* SequenceInstance_Create()
{
    auto* instance = new CSequenceInstance();
    instance->m_index = g_seqInstances.Add(instance);
    return instance;
}

// Lets go of instances and audio before leaving the table. The object itself is not deleted here,
// as its memory is managed by the collector.
void SequenceInstance_Destroy(CSequenceInstance* instance)
{
    if (instance == nullptr) return;
    instance->ReleaseInstances();
    instance->ReleaseAudio();
    // The slot is emptied only if it still holds this very instance. If slot 3 has since been
    // given to another one, a late second call must not remove the newcomer.
    if (SequenceInstance_Get(instance->m_index) == instance) g_seqInstances.Remove(instance->m_index);
}

CSequenceInstance* SequenceInstance_Get(int32_t slot)
{
    return g_seqInstances.Get(slot);
}

int32_t SequenceInstance_Count()
{
    return g_seqInstances.count;
}

void SequenceInstance_Shutdown()
{
    // The gathered lists are emptied along with the table because they point at instances and
    // keyframes.
    g_seqInstances.Clear();
    g_seqMessages.clear();
    g_seqMoments.clear();
}

// ---------------------------------------------------------------- events

void Sequence_PerformEvent(CSequenceInstance* instance, int32_t type, int32_t number)
{
    // Unlike the room version below, this one doesn't look at paused or finished, so create,
    // destroy and clean-up events reach a stopped instance too.
    const char* name = EventMemberName(type, number);
    if (instance == nullptr || name == nullptr) return;
    CSequence* sequence = Sequence_Get(instance->m_sequence);
    if (sequence != nullptr) CallSequenceMember(sequence, name, instance);
}

void Sequence_PerformEventForRoom(CRoomLayers* room, int32_t type, int32_t number)
{
    const char* name = nullptr;
    if (type == 3)
        name = EventMemberName(type, number);
    else if (type == 7 && number == 75)
        name = "event_async_system";
    else if (type == 7 && number == 76)
        name = "event_broadcast_message";
    if (room == nullptr || name == nullptr) return;
    // A copy: an event may add or remove sequence elements.
    const std::vector<int32_t> ids = room->m_sequenceElementIds.ids;
    for (int32_t id : ids) {
        // Looked up anew for each id, since an earlier event in this loop may have removed the
        // element or its instance.
        CLayerElement* e = Layer_FindElementById(room, id);
        if (e == nullptr || e->m_type != LAYER_ELEMENT_SEQUENCE) continue;
        CSequenceInstance* instance = SequenceInstance_Get(static_cast<CLayerSequenceElement*>(e)->m_instanceIndex);
        if (instance == nullptr || instance->m_paused || instance->m_finished) continue;
        CSequence* sequence = Sequence_Get(instance->m_sequence);
        if (sequence != nullptr) CallSequenceMember(sequence, name, instance);
    }
}

std::vector<int32_t> Sequence_GetObjects(const CSequence* sequence)
{
    std::vector<int32_t> out;
    // The starting sequence counts as walked from the outset, so one that nests itself is not
    // entered again.
    std::vector<const CSequence*> walked{sequence};
    if (sequence != nullptr) CollectObjects(sequence->m_firstTrack, out, walked, 0);
    return out;
}

// ---------------------------------------------------------------- gathered messages

const std::vector<SequenceMessageEntry>& Sequence_PendingMessages()
{
    return g_seqMessages;
}

const std::vector<SequenceMomentEntry>& Sequence_PendingMoments()
{
    return g_seqMoments;
}

void SequencePlayback_ClearPending()
{
    g_seqMessages.clear();
    g_seqMoments.clear();
}

void SequencePlayback_AddMessage(Keyframe* keyframe, int32_t elementId)
{
    g_seqMessages.push_back({keyframe, elementId});
}

void SequencePlayback_AddMoment(Keyframe* keyframe, CSequenceInstance* instance)
{
    g_seqMoments.push_back({keyframe, instance});
}

void Sequence_BroadcastMessageKeyframe(CRoomLayers* room, Keyframe* keyframe, int32_t id, const char* eventType)
{
    auto* key = keyframe != nullptr ? static_cast<CMessageEventKey*>(keyframe->FirstKey()) : nullptr;
    if (key == nullptr) return;
    // The texts as the key holds them now: an event may write the key's texts (freeing these) while they are sent.
    std::vector<std::string> texts;
    texts.reserve(key->m_events.size());
    for (const char* text : key->m_events)
        texts.emplace_back(text != nullptr ? text : "");
    for (const std::string& text : texts) {
        // Each entry is a name, a number and a text. A null text marks a numeric entry, which is
        // how element_id is passed.
        const int32_t map = DsMap_CreateWithPairs(3, "event_type", 0.0, eventType, "element_id",
                                                  static_cast<double>(id), nullptr, "message", 0.0, text.c_str());
        InstanceVariables_SetEventData(map);
        // Ends the event data after each text, even when a handler throws. It destroys the map
        // that is current at that moment and sets -1, so the next text starts with none.
        struct Reset
        {
            ~Reset()
            {
                const int32_t current = InstanceVariables_EventData();
                if (current >= 0) DsMap_Destroy(current);
                InstanceVariables_SetEventData(-1);
            }
        } reset;
        // Playing sequences hear the message before the room's instances do, and both read the
        // same map.
        Sequence_PerformEventForRoom(room, 7, 76);
        const int64_t pass = EventPass_Begin();
        EventPass_ForEachListed(EVENT_OTHER, 76, pass,
                                [](CInstance* instance) { PerformEventSafe(instance, instance, EVENT_OTHER, 76); });
    }
}

void Sequence_DispatchMessages(CRoomLayers* room)
{
    // Copies: the events may start another pass.
    const std::vector<SequenceMessageEntry> messages = g_seqMessages;
    for (const SequenceMessageEntry& m : messages)
        Sequence_BroadcastMessageKeyframe(room, m.keyframe, m.elementId, "sequence event");
    // This copy is taken after the messages went out, so it reflects any change their handlers
    // caused to the list.
    const std::vector<SequenceMomentEntry> moments = g_seqMoments;
    for (const SequenceMomentEntry& m : moments) {
        if (m.keyframe == nullptr || m.instance == nullptr) continue;
        // The function called belongs to the key, not to the sequence, and runs with the playing
        // instance as self. Only the keyframe's first key is used.
        CTrackKeyBase* key = m.keyframe->FirstKey();
        if (key != nullptr) CallSequenceMember(key, "event", m.instance);
    }
}
