// The script view of sequences, tracks, keyframe stores and keyframes, and the installation of every class of
// the two families (the routines of keys, evaluation nodes, instances and curves live in their own files).
#include "sequence/SequenceScriptView.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "core/Console.h"
#include "core/GCHeap.h"
#include "sequence/AnimCurve.h"
#include "sequence/Keyframes.h"
#include "sequence/ScriptViewSupport.h"
#include "sequence/SequenceInstance.h"

namespace seqview {

// Shared by the sequence, track and store properties. A missing store reads as -1 instead of
// raising an error.
void ReadKeyframes(RValue& result, CKeyFrameStore* store, const RValue* index)
{
    if (store == nullptr) {
        Builtin_SetReal(result, -1.0);
        return;
    }
    ReadList(result, store->m_keyframes, index, "trying to access index %d from an array with %d elements");
}

// Replaces the content of a store. The whole array is checked before the store is touched, so a
// refused array leaves the old keyframes in place. This relies on VM_ThrowErrorText not returning.
void WriteKeyframes(CKeyFrameStore* store, const RValue* value, const RValue* index)
{
    if (HasIndex(index)) VM_ThrowErrorText("Can't currently set an individual element of the keyframes property");
    // A value that is not an array is ignored without an error and the store stays as it was.
    if (RValue_Kind(value) != KIND_ARRAY || value->arr == nullptr) return;
    const RefDynamicArrayOfRValue* array = value->arr;
    // An array without element storage counts as empty and clears the store.
    const int32_t count = array->m_elements != nullptr ? array->m_length : 0;
    // A keyframe of another key kind would hand the store's readers keys of the wrong class: refused like any
    // other value that is not a keyframe of this store.
    for (int32_t i = 0; i < count; ++i) {
        const RValue* e = &array->m_elements[i];
        const ZBObjectBase* o = RValue_Kind(e) == KIND_OBJECT ? e->obj : nullptr;
        if (o == nullptr || o->m_kind != OBJECT_KIND_KEYFRAME ||
            static_cast<const Keyframe*>(o)->m_keyKind != store->m_keyKind)
            VM_ThrowErrorText("Invalid value found in keyframe array passed to keyframes property");
    }
    // Rounds the capacity up to a power of two: 5 keyframes reserve 8, and an empty array gives 1.
    size_t capacity = 1;
    while (capacity < static_cast<size_t>(count))
        capacity <<= 1;
    store->m_keyframes.clear();
    if (store->m_keyframes.capacity() < capacity) store->m_keyframes.reserve(capacity);
    for (int32_t i = 0; i < count; ++i) {
        // Entries keep the array's order. Playback searches a store by bisection on the frame, so
        // they need to arrive in ascending frame order.
        auto* k = static_cast<Keyframe*>(array->m_elements[i].obj);
        store->m_keyframes.push_back(k);
        // The collector has to learn that the store now refers to this keyframe.
        GC_WriteBarrier(store, k);
    }
}

} // namespace seqview

namespace {

using seqview::HasIndex;
using seqview::RefuseIndex;
using seqview::Self;

// ---------------------------------------------------------------- prototypes

enum SeqViewClass : int32_t
{
    // The values index both kSeqViewClasses and g_seqViewPrototypes, so a new entry needs its row
    // in the names table at the same position.
    VIEW_CURVE,
    VIEW_CHANNEL,
    VIEW_POINT,
    VIEW_SEQUENCE,
    VIEW_TRACK,
    VIEW_CLIPMASK_TRACK,
    VIEW_REAL_TRACK,
    VIEW_COLOUR_TRACK,
    VIEW_KEYFRAME,
    VIEW_STORE,
    VIEW_EVALNODE,
    VIEW_INSTANCE,
    VIEW_KEY_FIRST, // one class per key kind from here
    // Key kinds occupy the values from VIEW_KEY_FIRST upwards, so the prototype array grows with
    // SEQ_KEY_KIND_COUNT by itself.
    VIEW_CLASS_COUNT = VIEW_KEY_FIRST + SEQ_KEY_KIND_COUNT
};

// One slot for each view class. SequenceScriptView_Install passes the slot's address, so objects
// of one class share a prototype.
ZBObjectBase* g_seqViewPrototypes[VIEW_CLASS_COUNT] = {};

// ---------------------------------------------------------------- sequences

void SeqGetName(BUILTIN_ARGS)
{
    // A getter receives the array index as its first argument; a setter receives the value first
    // and the index second. Properties that hold a single value refuse an index.
    RefuseIndex(&args[0]);
    seqview::SetString(result, Self<CSequence>(self)->m_name);
}
void SeqSetName(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    seqview::ReplaceText(Self<CSequence>(self)->m_name, &args[0]);
}

void SeqGetLoopMode(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CSequence>(self)->m_loopmode);
}
void SeqSetLoopMode(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    const int32_t mode = RValue_ToInt32(&args[0]);
    // An out-of-range mode is reported and the old one kept, so playback does not meet a mode
    // written here that it has no case for.
    if (mode < SEQ_LOOP_ONCE || mode > SEQ_LOOP_PINGPONG) {
        DiagnosticConsole.Output("Trying to set loopmode property of sequence to out-of-bounds value %f\n",
                                 RValue_ToReal(&args[0]));
        return;
    }
    Self<CSequence>(self)->m_loopmode = mode;
}

void SeqGetSpeed(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CSequence>(self)->m_playbackSpeed);
}
void SeqSetSpeed(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    Self<CSequence>(self)->m_playbackSpeed = static_cast<float>(RValue_ToReal(&args[0]));
}

void SeqGetSpeedType(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CSequence>(self)->m_playbackSpeedType);
}
void SeqSetSpeedType(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    const int32_t type = RValue_ToInt32(&args[0]);
    // Type 0 makes playback divide the speed by the game speed; type 1 is used as frames per step.
    if (type < 0 || type > 1) {
        DiagnosticConsole.Output("Trying to set playbackSpeedType property of sequence to out-of-bounds value %f\n",
                                 RValue_ToReal(&args[0]));
        return;
    }
    Self<CSequence>(self)->m_playbackSpeedType = type;
}

void SeqGetLength(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CSequence>(self)->m_length);
}
void SeqSetLength(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    const float length = static_cast<float>(RValue_ToReal(&args[0]));
    // A negative length becomes 0 without a message, unlike the loop mode and the speed type,
    // which report a bad value and keep the old one.
    Self<CSequence>(self)->m_length = length < 0.0f ? 0.0f : length;
}

// The field is a template argument, so each instantiation is a plain function that fits the member
// table.
template <float CSequence::*Field> void SeqGetFloat(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CSequence>(self)->*Field);
}
template <float CSequence::*Field> void SeqSetFloat(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    Self<CSequence>(self)->*Field = static_cast<float>(RValue_ToReal(&args[0]));
}

void SeqSetVolume(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    const float volume = static_cast<float>(RValue_ToReal(&args[0]));
    // Testing for greater than zero turns NaN into 0 along with negative values, which a test for
    // less than zero would let through.
    Self<CSequence>(self)->m_volume = volume > 0.0f ? volume : 0.0f;
}

template <CKeyFrameStore* CSequence::*Field> void SeqGetEventKeyframes(BUILTIN_ARGS)
{
    // The two event properties are read as whole arrays; reading a single element is refused here,
    // before the shared reader sees the index.
    RefuseIndex(&args[0]);
    seqview::ReadKeyframes(result, Self<CSequence>(self)->*Field, &args[0]);
}
template <CKeyFrameStore* CSequence::*Field> void SeqSetEventKeyframes(BUILTIN_ARGS)
{
    CKeyFrameStore* store = Self<CSequence>(self)->*Field;
    // Reading a missing store gives -1, but writing to one raises an error, since WriteKeyframes
    // uses the store without a check.
    if (store == nullptr) VM_ThrowErrorText("Sequence data is corrupted");
    seqview::WriteKeyframes(store, &args[0], &args[1]);
}

// Copies the chain of m_next pointers into a vector, in list order, for the array readers. A null
// first track gives an empty list.
std::vector<CSequenceBaseTrack*> TrackList(CSequenceBaseTrack* first)
{
    std::vector<CSequenceBaseTrack*> list;
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->m_next)
        list.push_back(t);
    return list;
}

// Also used when the sub-tracks of a track are written, so both properties raise the same
// messages.
const seqview::ListWriteTexts kSeqTracksTexts = {
    "Can't currently set an individual element of the tracks property",
    "Invalid array passed to tracks property",
    "Entry %d in array passed to tracks property is not a track",
};

// Unlinks every track of a list, so that the tracks dropped from it hold no stale neighbours.
void UnlinkTracks(CSequenceBaseTrack* first)
{
    for (CSequenceBaseTrack* t = first; t != nullptr;) {
        // The next pointer must be saved before it is cleared, or the walk would end after the
        // first track.
        CSequenceBaseTrack* next = t->m_next;
        t->m_next = t->m_previous = nullptr;
        t = next;
    }
}

void SeqGetTracks(BUILTIN_ARGS)
{
    seqview::ReadList(result, TrackList(Self<CSequence>(self)->m_firstTrack), &args[0],
                      "trying to access index %d from an array with %d elements");
}
void SeqSetTracks(BUILTIN_ARGS)
{
    std::vector<ZBObjectBase*> tracks;
    // Nothing is changed until the whole array has passed. A track listed twice is refused because
    // it has one m_next and one m_previous: linking it in again would cut the list or close it
    // into a ring.
    if (!seqview::CheckListWrite(&args[0], &args[1], OBJECT_KIND_SEQUENCETRACK, kSeqTracksTexts, &tracks,
                                 [](ZBObjectBase* o, const std::vector<ZBObjectBase*>& taken) {
                                     return !seqview::AlreadyTaken(o, taken);
                                 }))
        return;
    auto* sequence = Self<CSequence>(self);
    // The old list has to be taken apart before the new one is built, since the same tracks may
    // appear in both and would bring their old neighbours along.
    UnlinkTracks(sequence->m_firstTrack);
    sequence->m_firstTrack = sequence->m_lastTrack = nullptr;
    for (ZBObjectBase* o : tracks)
        sequence->PushTrackFront(static_cast<CSequenceBaseTrack*>(o));
}

// Each row gives the script name, the getter and the setter. The plain float fields use the
// template pair; volume takes its getter from there but has its own setter for the clamp.
const NativeClassMember kSequenceMembers[] = {
    {"name", SeqGetName, SeqSetName},
    {"loopmode", SeqGetLoopMode, SeqSetLoopMode},
    {"playbackSpeed", SeqGetSpeed, SeqSetSpeed},
    {"playbackSpeedType", SeqGetSpeedType, SeqSetSpeedType},
    {"length", SeqGetLength, SeqSetLength},
    {"xorigin", SeqGetFloat<&CSequence::m_xorigin>, SeqSetFloat<&CSequence::m_xorigin>},
    {"yorigin", SeqGetFloat<&CSequence::m_yorigin>, SeqSetFloat<&CSequence::m_yorigin>},
    {"volume", SeqGetFloat<&CSequence::m_volume>, SeqSetVolume},
    {"messageEventKeyframes", SeqGetEventKeyframes<&CSequence::m_messageEventKeyframes>,
     SeqSetEventKeyframes<&CSequence::m_messageEventKeyframes>},
    {"momentKeyframes", SeqGetEventKeyframes<&CSequence::m_momentKeyframes>,
     SeqSetEventKeyframes<&CSequence::m_momentKeyframes>},
    {"tracks", SeqGetTracks, SeqSetTracks},
};

// ---------------------------------------------------------------- tracks

void TrackGetType(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CSequenceBaseTrack>(self)->m_type);
}

void TrackGetName(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    seqview::SetString(result, Self<CSequenceBaseTrack>(self)->m_name);
}
void TrackSetName(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    auto* track = Self<CSequenceBaseTrack>(self);
    seqview::ReplaceText(track->m_name, &args[0]);
    // The sub-type follows the name: renaming a track to "position" sets it to 14, and a name
    // outside the table sets it to 0. The script has no setter for the sub-type itself.
    track->m_subType = SequenceTrack_SubTypeFromName(track->m_name);
}

void TrackGetSubType(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CSequenceBaseTrack>(self)->m_subType);
}

void TrackGetTraits(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    // The result is overwritten directly below instead of through a setter helper, so its old
    // content is released first. Traits are returned as a 32-bit integer, where the neighbouring
    // getters return a real.
    RValue_Free(&result);
    result = RValue_MakeInt32(Self<CSequenceBaseTrack>(self)->m_traits);
}
void TrackSetTraits(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    Self<CSequenceBaseTrack>(self)->m_traits = RValue_ToInt32(&args[0]);
}

void TrackGetSubTracks(BUILTIN_ARGS)
{
    // A track's children form a chain of the same kind as a sequence's tracks, so the same helper
    // lists them.
    seqview::ReadList(result, TrackList(Self<CSequenceBaseTrack>(self)->m_firstSubTrack), &args[0],
                      "trying to access index %d from an array with %d elements");
}

// Whether `track` is `candidate` or lies below it: making it a sub-track of itself would nest it without end.
bool TrackContains(CSequenceBaseTrack* candidate, CSequenceBaseTrack* track, int32_t depth = 0)
{
    // If A holds B and the script tries to put A below B, the candidate is A and the track is B.
    // The walk finds B among A's children and the write is refused.
    if (candidate == track) return true;
    if (depth > 256) return true; // a tree this deep is refused rather than walked further
    for (CSequenceBaseTrack* t = candidate->m_firstSubTrack; t != nullptr; t = t->m_next)
        if (TrackContains(t, track, depth + 1)) return true;
    return false;
}

void TrackSetSubTracks(BUILTIN_ARGS)
{
    auto* track = Self<CSequenceBaseTrack>(self);
    std::vector<ZBObjectBase*> tracks;
    // Besides duplicates, this refuses the track itself and tracks that contain it. Without that
    // test the tree would hold a cycle, and recursive walks over sub-tracks would not end by
    // themselves.
    if (!seqview::CheckListWrite(&args[0], &args[1], OBJECT_KIND_SEQUENCETRACK, kSeqTracksTexts, &tracks,
                                 [track](ZBObjectBase* o, const std::vector<ZBObjectBase*>& taken) {
                                     return !seqview::AlreadyTaken(o, taken) &&
                                            !TrackContains(static_cast<CSequenceBaseTrack*>(o), track);
                                 }))
        return;
    // Runs after the check, so a refused write leaves the old children linked.
    UnlinkTracks(track->m_firstSubTrack);
    track->m_firstSubTrack = track->m_lastSubTrack = nullptr;
    // Pushed from the last so that the list keeps the array's order.
    for (size_t i = tracks.size(); i-- > 0;)
        track->PushSubTrackFront(static_cast<CSequenceBaseTrack*>(tracks[i]));
}

// The tags record the negative state, so the property is the reverse of the tag: visible reads 1
// while the track has no invisible tag, and enabled works the same way with the disable tag.
template <int32_t Kind> void TrackGetTagFlag(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CSequenceBaseTrack>(self)->FindTag(Kind) == nullptr ? 1.0 : 0.0);
}
template <int32_t Kind> void TrackSetTagFlag(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    auto* track = Self<CSequenceBaseTrack>(self);
    const bool on = RValue_ToBool(&args[0]);
    const bool current = track->FindTag(Kind) == nullptr;
    // Writing the current state does nothing, which keeps a second tag of the same kind from being
    // added.
    if (on == current) return;
    if (on) track->RemoveTag(Kind);
    else track->AddTag(new TrackTag(Kind));
}

void TrackGetLinked(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CSequenceBaseTrack>(self)->GetLinkedTrack() != nullptr ? 1.0 : 0.0);
}
void TrackGetLinkedTrack(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    seqview::SetObject(result, Self<CSequenceBaseTrack>(self)->GetLinkedTrack());
}

void TrackGetKeyframes(BUILTIN_ARGS)
{
    // Goes through the resolved store, the same one that the setter below and the record reader
    // fill.
    seqview::ReadKeyframes(result, Self<CSequenceBaseTrack>(self)->GetResolvedKeyframeStore(), &args[0]);
}
void TrackSetKeyframes(BUILTIN_ARGS)
{
    CKeyFrameStore* store = Self<CSequenceBaseTrack>(self)->GetResolvedKeyframeStore();
    // WriteKeyframes reads the store's key kind at once, so a missing store has to be refused
    // before the call.
    if (store == nullptr) VM_ThrowErrorText("Track data is corrupted");
    seqview::WriteKeyframes(store, &args[0], &args[1]);
}

template <CSequenceBaseTrack* CSequenceClipMaskTrack::*Field> void ClipGetPart(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    seqview::SetObject(result, Self<CSequenceClipMaskTrack>(self)->*Field);
}
template <CSequenceBaseTrack* CSequenceClipMaskTrack::*Field, int32_t Type> void ClipSetPart(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    const RValue* v = &args[0];
    ZBObjectBase* o = RValue_Kind(v) == KIND_OBJECT ? v->obj : nullptr;
    // The kind is tested before the cast, and the track type after it, so the mask takes only a
    // mask track and the subject only a subject track. The template argument also selects the
    // message.
    if (o == nullptr || o->m_kind != OBJECT_KIND_SEQUENCETRACK || static_cast<CSequenceBaseTrack*>(o)->m_type != Type)
        VM_ThrowErrorText(Type == SEQ_TRACK_CLIPMASK_MASK ? "Attempting to set mask track to an invalid value"
                                                          : "Attempting to set subject track to an invalid value");
    auto* clip = Self<CSequenceClipMaskTrack>(self);
    clip->*Field = static_cast<CSequenceBaseTrack*>(o);
    // The barrier follows the assignment, so the collector knows of the part through the clip
    // track.
    GC_WriteBarrier(clip, o);
}

void TrackGetInterpolation(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    // The cast holds because this accessor is listed in kParameterTrackMembers alone, which is
    // installed for real and colour tracks.
    Builtin_SetReal(result, Self<CSequenceParameterTrack>(self)->m_interpolation);
}
void TrackSetInterpolation(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    const int32_t mode = RValue_ToInt32(&args[0]);
    // Only modes 0 and 1 are accepted; another value is reported and the old mode stays.
    if (mode < 0 || mode > 1) {
        DiagnosticConsole.Output("Trying to set interpolation property of track to out-of-bounds value %f\n",
                                 RValue_ToReal(&args[0]));
        return;
    }
    Self<CSequenceParameterTrack>(self)->m_interpolation = mode;
}

// The members common to the track classes. A native class gets a single table, so the clip mask
// and parameter tables repeat these rows and add their own. Rows with a null setter have no
// routine for writing.
#define SEQVIEW_TRACK_MEMBERS                                                                                          \
    {"type", TrackGetType, nullptr}, {"name", TrackGetName, TrackSetName}, {"subType", TrackGetSubType, nullptr},      \
        {"traits", TrackGetTraits, TrackSetTraits}, {"tracks", TrackGetSubTracks, TrackSetSubTracks},                  \
        {"visible", TrackGetTagFlag<TRACK_TAG_INVISIBLE>, TrackSetTagFlag<TRACK_TAG_INVISIBLE>},                       \
        {"enabled", TrackGetTagFlag<TRACK_TAG_DISABLE>, TrackSetTagFlag<TRACK_TAG_DISABLE>},                           \
        {"linked", TrackGetLinked, nullptr}, {"linkedTrack", TrackGetLinkedTrack, nullptr},                            \
        {"keyframes", TrackGetKeyframes, TrackSetKeyframes}

const NativeClassMember kTrackMembers[] = {SEQVIEW_TRACK_MEMBERS};
const NativeClassMember kClipMaskTrackMembers[] = {
    SEQVIEW_TRACK_MEMBERS,
    {"mask", ClipGetPart<&CSequenceClipMaskTrack::m_mask>,
     ClipSetPart<&CSequenceClipMaskTrack::m_mask, SEQ_TRACK_CLIPMASK_MASK>},
    {"subject", ClipGetPart<&CSequenceClipMaskTrack::m_subject>,
     ClipSetPart<&CSequenceClipMaskTrack::m_subject, SEQ_TRACK_CLIPMASK_SUBJECT>},
};
const NativeClassMember kParameterTrackMembers[] = {
    SEQVIEW_TRACK_MEMBERS,
    {"interpolation", TrackGetInterpolation, TrackSetInterpolation},
};

#undef SEQVIEW_TRACK_MEMBERS

// ---------------------------------------------------------------- stores and keyframes

void StoreGetKeyframes(BUILTIN_ARGS)
{
    // The store object offers the same list as the keyframes property of its track, through the
    // same two helpers.
    seqview::ReadKeyframes(result, Self<CKeyFrameStore>(self), &args[0]);
}
void StoreSetKeyframes(BUILTIN_ARGS)
{
    seqview::WriteKeyframes(Self<CKeyFrameStore>(self), &args[0], &args[1]);
}

const NativeClassMember kStoreMembers[] = {
    {"keyframes", StoreGetKeyframes, StoreSetKeyframes},
};

template <float Keyframe::*Field> void KeyframeGetFloat(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<Keyframe>(self)->*Field);
}
template <float Keyframe::*Field> void KeyframeSetFloat(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    // Changes this keyframe alone: its place in the store stays the same when the frame changes,
    // so the frame has to remain between those of its neighbours.
    Self<Keyframe>(self)->*Field = static_cast<float>(RValue_ToReal(&args[0]));
}
template <bool Keyframe::*Field> void KeyframeGetBool(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<Keyframe>(self)->*Field ? 1.0 : 0.0);
}
template <bool Keyframe::*Field> void KeyframeSetBool(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    Self<Keyframe>(self)->*Field = RValue_ToBool(&args[0]);
}

void KeyframeGetChannels(BUILTIN_ARGS)
{
    // The channels live in a map by channel number but appear to scripts as an array.
    const KeyChannelMap& map = *Self<Keyframe>(self)->m_channels;
    if (HasIndex(&args[0])) {
        const int64_t n = seqview::IndexOf(&args[0]);
        // Compared as a 64-bit number, so a huge index is not first cut down to one that looks
        // valid.
        if (n < 0 || n >= map.Count())
            VM_ThrowError("trying to access index %d from an array with %d elements", static_cast<int32_t>(n),
                          map.Count());
        int64_t place = 0;
        for (auto& e : map)
            if (place++ == n) {
                seqview::SetObject(result, e.value);
                return;
            }
        return;
    }
    std::vector<CTrackKeyBase*> keys;
    for (auto& e : map)
        keys.push_back(e.value);
    // Puts the keys in ascending channel order, so the array does not depend on how the map
    // happens to store them.
    std::sort(keys.begin(), keys.end(),
              [](const CTrackKeyBase* a, const CTrackKeyBase* b) { return a->m_channel < b->m_channel; });
    seqview::ReadList(result, keys, &args[0], "trying to access index %d from an array with %d elements");
}

void KeyframeSetChannels(BUILTIN_ARGS)
{
    auto* keyframe = Self<Keyframe>(self);
    const seqview::ListWriteTexts texts = {
        "Can't currently set an individual element of the channels property",
        "Invalid array passed to channels property",
        "Entry %d in array passed to channels property is not an keyframe channel",
    };
    std::vector<ZBObjectBase*> keys;
    // A key of another kind than the keyframe's would be read as the wrong class: refused like a non-key.
    if (!seqview::CheckListWrite(&args[0], &args[1], OBJECT_KIND_TRACKKEY, texts, &keys,
                                 [keyframe](ZBObjectBase* o, const std::vector<ZBObjectBase*>&) {
                                     return static_cast<CTrackKeyBase*>(o)->m_keyKind == keyframe->m_keyKind;
                                 }))
        return;
    // The old keys are dropped only after the new array has passed as a whole.
    keyframe->m_channels->Clear();
    for (ZBObjectBase* o : keys) {
        auto* key = static_cast<CTrackKeyBase*>(o);
        // The channel comes from the key, not from its position in the array. If two entries both
        // have channel 0, the later one takes the place of the earlier and the keyframe ends with
        // one key for it.
        if (CTrackKeyBase** held = keyframe->m_channels->FindValue(key->m_channel)) *held = key;
        else keyframe->m_channels->Insert(key->m_channel, key);
        GC_WriteBarrier(keyframe, key);
    }
}

const NativeClassMember kKeyframeMembers[] = {
    {"frame", KeyframeGetFloat<&Keyframe::m_frame>, KeyframeSetFloat<&Keyframe::m_frame>},
    {"length", KeyframeGetFloat<&Keyframe::m_length>, KeyframeSetFloat<&Keyframe::m_length>},
    {"stretch", KeyframeGetBool<&Keyframe::m_stretch>, KeyframeSetBool<&Keyframe::m_stretch>},
    {"disabled", KeyframeGetBool<&Keyframe::m_disabled>, KeyframeSetBool<&Keyframe::m_disabled>},
    {"channels", KeyframeGetChannels, KeyframeSetChannels},
};

// ---------------------------------------------------------------- installation

struct SeqViewClassInfo
{
    const char* className;
    const char* prototypeName;
};

// Indexed by SeqViewClass, so the rows must stay in the order of the enumeration. Key classes have
// no row; their names are derived when they are installed.
const SeqViewClassInfo kSeqViewClasses[VIEW_KEY_FIRST] = {
    {"AnimationCurve", "AnimationCurvePrototype"},
    {"AnimationCurveChannel", "AnimationCurveChannelPrototype"},
    {"CurvePoint", "CurvePointPrototype"},
    {"Sequence", "SequencePrototype"},
    {"SequenceTrack", "SequenceTrackPrototype"},
    {"SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype"},
    {"SequenceRealTrack", "SequenceRealTrackPrototype"},
    {"SequenceColourTrack", "SequenceColourPrototype"},
    {"SequenceKeyframe", "SequenceKeyframePrototype"},
    {"SequenceKeyframeStore", "SequenceKeyframeStorePrototype"},
    {"SequenceEvalNode", "SequenceEvalNodePrototype"},
    {"SequenceInstance", "SequenceInstancePrototype"},
};

// N is deduced from the table itself, so the member count follows when a row is added.
template <size_t N> const NativeClassMember* Members(const NativeClassMember (&table)[N], int* count)
{
    *count = static_cast<int>(N);
    return table;
}

// Maps an object to its view class, or to -1 when it has no script view. Tracks are divided
// further by type and keys by key kind.
int32_t ViewClassOf(const ZBObjectBase* object)
{
    switch (object->m_kind) {
    case OBJECT_KIND_ANIMCURVE: return VIEW_CURVE;
    case OBJECT_KIND_ANIMCURVECHANNEL: return VIEW_CHANNEL;
    case OBJECT_KIND_ANIMCURVEPOINT: return VIEW_POINT;
    case OBJECT_KIND_SEQUENCE: return VIEW_SEQUENCE;
    case OBJECT_KIND_SEQUENCETRACK:
        switch (static_cast<const CSequenceBaseTrack*>(object)->m_type) {
        case SEQ_TRACK_CLIPMASK: return VIEW_CLIPMASK_TRACK;
        case SEQ_TRACK_REAL: return VIEW_REAL_TRACK;
        case SEQ_TRACK_COLOUR: return VIEW_COLOUR_TRACK;
        // Track types without members of their own share the general track class.
        default: return VIEW_TRACK;
        }
    case OBJECT_KIND_KEYFRAME: return VIEW_KEYFRAME;
    case OBJECT_KIND_KEYFRAMESTORE: return VIEW_STORE;
    case OBJECT_KIND_TRACKEVALNODE: return VIEW_EVALNODE;
    case OBJECT_KIND_SEQUENCEINSTANCE: return VIEW_INSTANCE;
    case OBJECT_KIND_TRACKKEY: {
        const int32_t kind = static_cast<const CTrackKeyBase*>(object)->m_keyKind;
        // The range check keeps an unknown key kind from indexing past the end of
        // g_seqViewPrototypes.
        return kind >= 0 && kind < SEQ_KEY_KIND_COUNT ? VIEW_KEY_FIRST + kind : -1;
    }
    default: return -1;
    }
}

} // namespace

// Picks the names and the member table for the object's view class and passes them on with the
// class's prototype slot. An object without a view is left as it is.
void SequenceScriptView_Install(ZBObjectBase* object)
{
    const int32_t view = ViewClassOf(object);
    if (view < 0) return;
    int count = 0;
    const NativeClassMember* members = nullptr;
    const char* className;
    const char* prototypeName;
    if (view >= VIEW_KEY_FIRST) {
        const int32_t keyKind = view - VIEW_KEY_FIRST;
        members = seqview::KeyMembers(keyKind, &count);
        className = SequenceKeyKind_ClassName(keyKind);
        // The prototype names of the key classes are their class names with "Prototype" appended.
        static char names[SEQ_KEY_KIND_COUNT][64];
        // Built the first time a key kind is installed and reused afterwards; static storage
        // starts zeroed, so an empty first character means not built yet. The buffer is static
        // because a pointer to it is handed on and has to outlive this call. Names longer than 63
        // characters would be cut.
        if (names[keyKind][0] == '\0') snprintf(names[keyKind], sizeof names[keyKind], "%sPrototype", className);
        prototypeName = names[keyKind];
    } else {
        className = kSeqViewClasses[view].className;
        prototypeName = kSeqViewClasses[view].prototypeName;
        switch (view) {
        case VIEW_CURVE: members = seqview::CurveMembers(&count); break;
        case VIEW_CHANNEL: members = seqview::ChannelMembers(&count); break;
        case VIEW_POINT: members = seqview::PointMembers(&count); break;
        case VIEW_SEQUENCE: members = Members(kSequenceMembers, &count); break;
        case VIEW_TRACK: members = Members(kTrackMembers, &count); break;
        case VIEW_CLIPMASK_TRACK: members = Members(kClipMaskTrackMembers, &count); break;
        // Real and colour tracks share one member table but keep separate class names and
        // prototypes.
        case VIEW_REAL_TRACK:
        case VIEW_COLOUR_TRACK: members = Members(kParameterTrackMembers, &count); break;
        case VIEW_KEYFRAME: members = Members(kKeyframeMembers, &count); break;
        case VIEW_STORE: members = Members(kStoreMembers, &count); break;
        case VIEW_EVALNODE: members = seqview::EvalNodeMembers(&count); break;
        case VIEW_INSTANCE: members = seqview::InstanceMembers(&count); break;
        default: break;
        }
    }
    // The slot is passed by address, not by value, so that the prototype can be stored for the
    // next object of the class.
    object->InitNativeClass(&g_seqViewPrototypes[view], className, prototypeName, members, count);
}

void SequenceScriptView_ForgetPrototypes()
{
    // Only the pointers are cleared; nothing is freed here. The slots are then as empty as at
    // program start, and a later install does not meet a prototype from before.
    for (ZBObjectBase*& p : g_seqViewPrototypes)
        p = nullptr;
}

// Compares without regard to case, so "Position" and "position" both give 14. A null or unlisted
// name gives 0, which no table entry uses.
int32_t SequenceTrack_SubTypeFromName(const char* name)
{
    struct SubTypeName
    {
        const char* name;
        int32_t subType;
    };
    static const SubTypeName kSubTypes[] = {
        {"gain", 5},         {"pitch", 6},           {"falloff", 7},      {"rotation", 8},
        {"blend_add", 9},    {"blend_multiply", 10}, {"mask", 12},        {"subject", 13},
        {"position", 14},    {"scale", 15},          {"origin", 16},      {"image_speed", 17},
        {"image_index", 18}, {"image_angle", 19},    {"image_blend", 20},
    };
    // strcasecmp must not be given a null pointer, and TrackSetName passes the track's name on
    // without a check of its own.
    if (name == nullptr) return 0;
    for (const SubTypeName& e : kSubTypes)
        if (strcasecmp(e.name, name) == 0) return e.subType;
    return 0;
}

