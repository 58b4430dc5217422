// The sequence, animation-curve and effect members of the resource group: sequences and curves as data (read and
// set their fields, list tracks and objects, read a track's keyframes as maps, create and destroy them, make new
// tracks, keyframes, keys, channels and points for scripts to assemble, evaluate a channel), and layer effects
// made, read, set and attached to layers. Registered only for data files of the newer tool version.
#include "sequence/SequenceBuiltins.h"

#include <cstring>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/CStringRoutines.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "datafile/GeneralInfo.h"
#include "library/DsMap.h"
#include "render/EffectRegistry.h"
#include "render/Effects.h"
#include "room/LayerServices.h"
#include "room/Layers.h"
#include "script/BuiltinResults.h"
#include "script/BuiltinTable.h"
#include "sequence/AnimCurve.h"
#include "sequence/Keyframes.h"
#include "sequence/SequenceInstance.h"

// Script calls on sequences, animation curves and layer effects are resolved here to native
// objects, which are then read, changed or handed back as structs. A typical member writes -1 or 0
// into its result first, checks the argument count, resolves its first argument through a shared
// helper, and replaces the result once it has an answer. An early return therefore leaves that
// first value for the script, while invalid input in stricter members raises an error. The state
// behind the calls is the sequence and curve tables, the track map and the target room's layers.
// Registration at the end makes the members callable.
CSequence* Sequence_FromValue(const RValue& value)
{
    // A struct is recognised by its kind tag and returned as it is, with no look at the table.
    // Names and numbers go through Sequence_Get, so they reach a sequence just while it is in the
    // table.
    switch (RValue_Kind(&value)) {
    case KIND_OBJECT:
        return value.obj != nullptr && value.obj->m_kind == OBJECT_KIND_SEQUENCE ? static_cast<CSequence*>(value.obj)
                                                                                 : nullptr;
    case KIND_STRING:
        return Sequence_Get(Sequence_FindByName(value.str != nullptr ? value.str->m_text : nullptr));
    default: {
        // The argument fetch takes a list and a position. The local copy serves as a list of one,
        // read at position 0, and the caller's const value stays untouched.
        RValue copy = value;
        return Sequence_Get(Arg_GetInt32(&copy, 0));
    }
    }
}

// A track is given as a struct or as a number; there is no lookup by name, unlike for sequences.
// The number is a key of the track map, not a position in the sequence's list of tracks.
CSequenceBaseTrack* SequenceTrack_FromValue(const RValue& value)
{
    if (RValue_Kind(&value) == KIND_OBJECT)
        return value.obj != nullptr && value.obj->m_kind == OBJECT_KIND_SEQUENCETRACK
                   ? static_cast<CSequenceBaseTrack*>(value.obj)
                   : nullptr;
    return SequenceTrackMap_Find(RValue_ToInt32(&value));
}

CTrackKeyBase* Keyframe_FirstChannelKey(const Keyframe* keyframe)
{
    // A null keyframe passes through as null, so a caller can test the key alone.
    return keyframe != nullptr ? keyframe->FirstKey() : nullptr;
}

namespace {

// The old value is released before it is overwritten, since the result usually holds the -1 or 0
// set at the start of the member. A null object is not turned into -1 here, so a caller that may
// have none tests for it first.
void SeqSetObject(RValue& result, ZBObjectBase* object)
{
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    result.kind = KIND_OBJECT;
    result.obj = object;
}

// A new array of the numbers, in order.
void SeqSetNumberArray(RValue& result, const std::vector<double>& numbers)
{
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    // Filling runs from the last element down, so the first write already gives the array its full
    // length. The test comes before the decrement: with three numbers i takes 2, 1, 0, and with
    // none the body is skipped and the script gets an empty array.
    for (size_t i = numbers.size(); i-- > 0;) {
        RValue v = RValue_MakeReal(numbers[i]);
        RValue_SetArrayElement(&result, &v, nullptr, static_cast<int32_t>(i));
    }
}

void SeqRequireCount(int32_t argc, int32_t wanted, const char* message)
{
    // The count must match exactly; more arguments are refused just as fewer are.
    if (argc != wanted) VM_ThrowErrorText(message);
}

// ---------------------------------------------------------------- sequences

void F_SequenceCreate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    auto* sequence = new CSequence();
    sequence->m_index = Sequence_AddToTable(sequence);
    // Reading the slot back is the test that the table took the sequence. Whatever index a failed
    // add returns, the lookup would not lead to this object. The index therefore has to be stored
    // before this line.
    if (Sequence_Get(sequence->m_index) != sequence) VM_ThrowErrorText("sequence_create() - could not create new sequence");
    SeqSetObject(result, sequence);
}

void F_SequenceDestroy(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 1, "sequence_destroy() - requires a sequence ID or object");
    CSequence* sequence = Sequence_FromValue(args[0]);
    if (sequence == nullptr) VM_ThrowErrorText("sequence_destroy() - specified sequence not valid");
    // Sequences loaded from the data file are refused; those made at run time can be removed.
    if (sequence->m_fromGameData) VM_ThrowErrorText("sequence_destroy() - can't delete a sequence created in the IDE");
    Sequence_RemoveFromTable(sequence->m_index);
}

void F_SequenceExists(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
    SeqRequireCount(argc, 1, "sequence_exists() - requires a sequence ID or struct");
    if (RValue_Kind(&args[0]) == KIND_OBJECT) {
        const ZBObjectBase* o = args[0].obj;
        // A struct of another kind is not an error for this question: the 0 set above is the
        // answer.
        if (o == nullptr || o->m_kind != OBJECT_KIND_SEQUENCE) return;
        const auto* s = static_cast<const CSequence*>(o);
        // The kind tag alone does not prove existence, because a struct can outlive its table
        // entry. Its index must lead back to the same object: a struct with index 5 exists as long
        // as slot 5 holds that very struct, and no longer once the slot is empty or reused.
        Builtin_SetReal(result, Sequence_Get(s->m_index) == s ? 1.0 : 0.0);
        return;
    }
    Builtin_SetReal(result, Sequence_Get(RValue_ToInt32(&args[0])) != nullptr ? 1.0 : 0.0);
}

// Takes whatever Sequence_FromValue takes, so a name works as well as an index, and a struct comes
// back as itself. A value that leads to no sequence is an error here, whereas the field readers
// below answer -1.
void F_SequenceGet(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 1, "sequence_get() - requires a sequence ID");
    CSequence* sequence = Sequence_FromValue(args[0]);
    if (sequence == nullptr) VM_ThrowErrorText("sequence_get() - specified sequence not valid");
    SeqSetObject(result, sequence);
}

// The sequence argument of a reading or setting member: its count checked, then the sequence or null.
CSequence* SequenceArg(int32_t argc, RValue* args, int32_t count, const char* countMessage)
{
    // A wrong count raises, but an unknown sequence does not: the caller gets null, skips its work
    // and leaves the -1 it has already stored.
    SeqRequireCount(argc, count, countMessage);
    return Sequence_FromValue(args[0]);
}

void F_SequenceGetName(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    // A sequence without a name answers with an empty string, which keeps it apart from the -1 of
    // a sequence that was not found.
    if (CSequence* s = SequenceArg(argc, args, 1, "sequence_get_name() - wrong number of arguments"))
        RValue_SetString(&result, s->m_name != nullptr ? s->m_name : "");
}

void F_SequenceGetLength(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    if (CSequence* s = SequenceArg(argc, args, 1, "sequence_get_length() - wrong number of arguments"))
        Builtin_SetReal(result, s->m_length);
}

void F_SequenceGetFps(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    if (CSequence* s = SequenceArg(argc, args, 1, "sequence_get_fps() - wrong number of arguments"))
        Builtin_SetReal(result, s->m_playbackSpeed);
}

void F_SequenceGetLoopMode(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    if (CSequence* s = SequenceArg(argc, args, 1, "sequence_get_loopmode() - wrong number of arguments"))
        Builtin_SetReal(result, s->m_loopmode);
}

// The four setters from here on leave -1 in the result after a successful write too, so the result
// does not tell a script whether the sequence was found.
void F_SequenceName(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    if (CSequence* s = SequenceArg(argc, args, 2, "sequence_name() - wrong number of arguments"))
        s->SetName(Arg_GetString(args, 1));
}

void F_SequenceLength(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    if (CSequence* s = SequenceArg(argc, args, 2, "sequence_length() - wrong number of arguments")) {
        // The length is read as a whole number, though the field is a float. Zero and negative
        // values are stored as 0: 60 becomes 60.0 and -5 becomes 0.0.
        const int32_t length = Arg_GetInt32(args, 1);
        s->m_length = length > 0 ? static_cast<float>(length) : 0.0f;
    }
}

void F_SequenceFps(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    if (CSequence* s = SequenceArg(argc, args, 2, "sequence_fps() - wrong number of arguments")) {
        const float speed = Arg_GetFloat(args, 1);
        // Speeds keep their fraction, unlike lengths: 0.5 stays 0.5 and -2 becomes 0. Because the
        // test asks for greater than zero, a NaN fails it and is stored as 0 as well.
        s->m_playbackSpeed = speed > 0.0f ? speed : 0.0f;
    }
}

void F_SequenceLoopMode(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    if (CSequence* s = SequenceArg(argc, args, 2, "sequence_loopmode() - wrong number of arguments"))
        s->m_loopmode = Arg_GetInt32(args, 1);
}

// Follows the sibling links alone, so one call lists one level of the tree. It serves both a
// sequence's top tracks and a track's sub-tracks, depending on which first track it is given; a
// null start gives an empty list.
std::vector<double> TrackIds(const CSequenceBaseTrack* first)
{
    std::vector<double> ids;
    for (const CSequenceBaseTrack* t = first; t != nullptr; t = t->m_next)
        ids.push_back(t->m_trackId);
    return ids;
}

void F_SequenceGetTracks(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    // The script receives track ids, not structs, and can pass them to the track members, which
    // look numbers up in the track map. A sequence without tracks gives an empty array; -1 means
    // that the sequence was not found.
    if (CSequence* s = SequenceArg(argc, args, 1, "sequence_get_tracks() - wrong number of arguments"))
        SeqSetNumberArray(result, TrackIds(s->m_firstTrack));
}

void F_SequenceGetObjects(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    if (CSequence* s = SequenceArg(argc, args, 1, "sequence_get_objects() - wrong number of arguments")) {
        std::vector<double> objects;
        for (int32_t o : Sequence_GetObjects(s))
            objects.push_back(o);
        SeqSetNumberArray(result, objects);
    }
}

// ---------------------------------------------------------------- tracks

CSequenceBaseTrack* TrackArg(int32_t argc, RValue* args, int32_t count, const char* countMessage)
{
    SeqRequireCount(argc, count, countMessage);
    return SequenceTrack_FromValue(args[0]);
}

// A track without a keyframe store counts as having 0 keyframes. The keyframe reader below depends
// on this: an index that is below the count also proves that the store is there.
int32_t TrackKeyframeCount(CSequenceBaseTrack* track)
{
    const CKeyFrameStore* store = track->GetResolvedKeyframeStore();
    return store != nullptr ? store->GetKeyframeCount() : 0;
}

void F_SequenceTrackGetName(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    if (CSequenceBaseTrack* t = TrackArg(argc, args, 1, "sequence_track_get_name() - wrong number of arguments"))
        RValue_SetString(&result, t->m_name != nullptr ? t->m_name : "");
}

void F_SequenceTrackGetType(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    if (CSequenceBaseTrack* t = TrackArg(argc, args, 1, "sequence_track_get_type() - wrong number of arguments"))
        Builtin_SetReal(result, t->m_type);
}

void F_SequenceTrackGetTracks(BUILTIN_ARGS)
{
    // An unknown track answers 0 here rather than -1. A track that exists but has no sub-tracks
    // gives an empty array instead.
    Builtin_SetReal(result, 0.0);
    if (CSequenceBaseTrack* t = TrackArg(argc, args, 1, "sequence_track_get_tracks() - wrong number of arguments"))
        SeqSetNumberArray(result, TrackIds(t->m_firstSubTrack));
}

void F_SequenceTrackGetNumKeyframes(BUILTIN_ARGS)
{
    // 0 stands both for an unknown track and for a track without keyframes.
    Builtin_SetReal(result, 0.0);
    if (CSequenceBaseTrack* t =
            TrackArg(argc, args, 1, "sequence_track_get_numkeyframes() - wrong number of arguments"))
        Builtin_SetReal(result, TrackKeyframeCount(t));
}

void F_SequenceTrackGetAnimCurves(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    if (CSequenceBaseTrack* t = TrackArg(argc, args, 1, "sequence_track_get_animcurves() - wrong number of arguments")) {
        std::vector<double> indices;
        for (const CAnimCurve* c : t->m_curves)
            indices.push_back(c != nullptr ? c->m_index : -1);
        // An empty slot in the track's curve list is reported as -1 rather than left out, so
        // positions in the array match positions in the list. Curves with indices 3 and 7 around
        // an empty slot give 3, -1, 7.
        SeqSetNumberArray(result, indices);
    }
}

// The index of a real key's curve: an owned curve of the track with that index, or a curve of the table.
int32_t RealKeyCurveIndex(const CSequenceBaseTrack* track, const CRealTrackKey* key)
{
    if (key->m_curveIndex == -1) return -1;
    // An embedded curve belongs to the track, so its index is looked for among the track's own
    // curves. Asking the table could find an unrelated curve that has the same number.
    if (key->m_hasEmbeddedCurve != 0) {
        for (const CAnimCurve* c : track->m_curves)
            if (c != nullptr && c->m_index == key->m_curveIndex) return c->m_index;
        return -1;
    }
    // The key stores a bare number, which can outlast the curve. If a key names curve 4 and slot 4
    // of the table is now empty, the script gets -1 instead of an index that leads nowhere.
    return AnimCurveTable_Get(key->m_curveIndex) != nullptr ? key->m_curveIndex : -1;
}

void F_SequenceTrackGetKeyframe(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    CSequenceBaseTrack* track =
        TrackArg(argc, args, 2, "sequence_track_get_keyframe() - wrong number of arguments");
    const int32_t n = Arg_GetInt32(args, 1);
    // The order of the tests matters: the track must be known before its keyframes are counted.
    // Once n is below the count, the store cannot be null, which is why it is used unchecked
    // afterwards. With three keyframes, 0 to 2 pass and 3 leaves the -1.
    if (track == nullptr || n < 0 || n >= TrackKeyframeCount(track)) return;
    const Keyframe* k = track->GetResolvedKeyframeStore()->At(n);
    if (k == nullptr) return;
    const int32_t type = track->m_type;
    // Unsupported types are turned away before the map is made, so no map is left behind that the
    // script has no id for. A type added here also needs a case in the second switch if its key
    // has values to report.
    switch (type) {
    case SEQ_TRACK_GRAPHIC:
    case SEQ_TRACK_AUDIO:
    case SEQ_TRACK_REAL:
    case SEQ_TRACK_COLOUR:
    case SEQ_TRACK_BOOL:
    case SEQ_TRACK_STRING:
    case SEQ_TRACK_SEQUENCE:
    case SEQ_TRACK_INSTANCE: break;
    default: return; // clip masks, groups and sprite frames give no map
    }
    // The first number counts the pairs. Each pair takes three items: a name, a number and a text,
    // where a null text means that the number is the value. A changed pair needs the count and the
    // three items kept in step.
    const int32_t map = DsMap_CreateWithPairs(4, "key", static_cast<double>(k->m_frame), nullptr, "length",
                                              static_cast<double>(k->m_length), nullptr, "stretch",
                                              k->m_stretch ? 1.0 : 0.0, nullptr, "disabled",
                                              k->m_disabled ? 1.0 : 0.0, nullptr);
    // The map id is handed over before the key is examined, so the early return below still gives
    // the script the general fields.
    Builtin_SetReal(result, map);
    // A keyframe without keys has nothing more to report: the map holds the four keys every keyframe has.
    const CTrackKeyBase* key = Keyframe_FirstChannelKey(k);
    // The casts in the cases below are chosen by the track's type, not by the key. They are valid
    // because this line has made sure that the key is of the kind that belongs to that type.
    if (key == nullptr || key->m_keyKind != SequenceKeyKind_ForTrack(type)) return;
    switch (type) {
    case SEQ_TRACK_GRAPHIC:
        DsMap_TryAddReal(map, "sprite_index", static_cast<const CGraphicTrackKey*>(key)->m_spriteIndex);
        break;
    case SEQ_TRACK_AUDIO: {
        const auto* a = static_cast<const CAudioTrackKey*>(key);
        DsMap_TryAddReal(map, "sound_index", a->m_soundIndex);
        DsMap_TryAddReal(map, "emitter_index", a->m_emitterIndex);
        DsMap_TryAddReal(map, "mode", a->m_playbackMode);
        break;
    }
    case SEQ_TRACK_REAL: {
        const auto* r = static_cast<const CRealTrackKey*>(key);
        DsMap_TryAddReal(map, "value", r->m_value);
        // The curve index goes through the check above rather than straight from the key, so a
        // curve that can no longer be found is reported as -1.
        DsMap_TryAddReal(map, "curve_index", RealKeyCurveIndex(track, r));
        break;
    }
    case SEQ_TRACK_COLOUR:
        DsMap_TryAddReal(map, "value", static_cast<const CColorTrackKey*>(key)->m_colour);
        break;
    case SEQ_TRACK_BOOL:
        // The stored value may be any non-zero number for true; the script sees exactly 1 or 0.
        DsMap_TryAddReal(map, "value", static_cast<const CBoolTrackKey*>(key)->m_value != 0 ? 1.0 : 0.0);
        break;
    case SEQ_TRACK_STRING: {
        const char* text = static_cast<const CStringTrackKey*>(key)->m_value;
        // A text value is passed in the pair list at creation, so the four-pair map is dropped and
        // one with five pairs is built. The text belongs to the key, not to the map, and so is
        // still there after the map has gone.
        DsMap_Destroy(map);
        // The result has to be written again, because the id stored earlier belongs to the map
        // just destroyed.
        Builtin_SetReal(result, DsMap_CreateWithPairs(5, "key", static_cast<double>(k->m_frame), nullptr, "length",
                                                      static_cast<double>(k->m_length), nullptr, "stretch",
                                                      k->m_stretch ? 1.0 : 0.0, nullptr, "disabled",
                                                      k->m_disabled ? 1.0 : 0.0, nullptr, "value", 0.0,
                                                      text != nullptr ? text : ""));
        break;
    }
    case SEQ_TRACK_SEQUENCE:
        DsMap_TryAddReal(map, "sequence_index", static_cast<const CSequenceTrackKey*>(key)->m_sequence);
        break;
    case SEQ_TRACK_INSTANCE:
        DsMap_TryAddReal(map, "object_index", static_cast<const CInstanceTrackKey*>(key)->m_objectIndex);
        break;
    default: break;
    }
}

// The type argument of the three creation members.
int32_t TypeArg(int32_t argc, RValue* args, const char* countMessage)
{
    SeqRequireCount(argc, 1, countMessage);
    return Arg_GetInt32(args, 0);
}

// The first test is a range over the numeric values of the track types. A new type numbered
// between the graphic and group types would thus become creatable without a change here.
bool TrackTypeCanBeMade(int32_t type)
{
    return (type >= SEQ_TRACK_GRAPHIC && type <= SEQ_TRACK_GROUP) || type == SEQ_TRACK_SPRITEFRAMES ||
           type == SEQ_TRACK_INSTANCE;
}

// The key kind of a keyframe type number (the track types with keys, then 15 messages and 16 moments); -1.
int32_t KeyKindOfType(int32_t type)
{
    if (type == 15) return SEQ_KEY_MESSAGE;
    if (type == 16) return SEQ_KEY_MOMENT;
    // Types without keys are filtered out before the mapping is asked, so they end as -1, which
    // both callers turn into an error.
    return SequenceTrackType_HasKeys(type) ? SequenceKeyKind_ForTrack(type) : -1;
}

void F_SequenceTrackNew(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    const int32_t type = TypeArg(argc, args, "sequencetrack_new() - requires a type parameter");
    if (!TrackTypeCanBeMade(type)) VM_ThrowErrorText("Unsupported track type");
    // Nothing here links the new track to a sequence; the script gets it as a loose struct to put
    // in place.
    SeqSetObject(result, SequenceTrack_Create(type));
}

void F_SequenceKeyframeNew(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    const int32_t kind = KeyKindOfType(TypeArg(argc, args, "sequencekeyframe_new() - requires a type parameter"));
    if (kind < 0) VM_ThrowErrorText("Unsupported keyframe type");
    // The keyframe is built with the key kind, not with the type number the script passed; the two
    // numberings are kept apart by KeyKindOfType.
    SeqSetObject(result, new Keyframe(kind));
}

// Makes a single key, the data that goes into a keyframe. It translates its argument in the same
// way as the keyframe member above, so the same type number given to both yields a keyframe and a
// key of the same kind.
void F_SequenceKeyframeDataNew(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    const int32_t kind = KeyKindOfType(TypeArg(argc, args, "sequencekeyframedata_new() - requires a type parameter"));
    if (kind < 0) VM_ThrowErrorText("Unsupported keyframe type");
    SeqSetObject(result, SequenceKey_Create(kind));
}

void F_SequenceInstanceOverrideObject(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 3, "sequence_instance_override_object() - wrong number of arguments");
    const RValue& v = args[0];
    CSequenceInstance* instance = RValue_Kind(&v) == KIND_OBJECT && v.obj != nullptr &&
                                          v.obj->m_kind == OBJECT_KIND_SEQUENCEINSTANCE
                                      ? static_cast<CSequenceInstance*>(v.obj)
                                      : nullptr;
    // The instance refers to its sequence by index, so the lookup is repeated here. An instance
    // whose sequence has left the table gives null and raises the same error as a value that is no
    // instance.
    CSequence* sequence = instance != nullptr ? Sequence_Get(instance->m_sequence) : nullptr;
    if (sequence == nullptr) VM_ThrowErrorText("sequence_instance_override_object() - specified sequence instance is not valid");
    const int32_t object = Arg_GetInt32(args, 1), replacement = Arg_GetInt32(args, 2);
    SequenceTrackStack_Push(sequence);
    // The destructor takes the sequence off the track stack on every way out of the scope, an
    // exception from the call below included. Without it the stack would keep an entry that has no
    // matching pop.
    struct Pop
    {
        ~Pop() { SequenceTrackStack_Pop(); }
    } pop;
    instance->ActivateInstanceTracks(sequence->m_firstTrack, object, replacement, -1);
}

// ---------------------------------------------------------------- curves

// A curve struct or a curve index; null when none.
CAnimCurve* CurveFromValue(const RValue& value)
{
    // There is no lookup by name for curves. A struct is accepted even if it is not in the table,
    // which lets a script read a curve that belongs to a track.
    if (RValue_Kind(&value) == KIND_OBJECT)
        return value.obj != nullptr && value.obj->m_kind == OBJECT_KIND_ANIMCURVE ? static_cast<CAnimCurve*>(value.obj)
                                                                                  : nullptr;
    return AnimCurveTable_Get(RValue_ToInt32(&value));
}

// Having an index is not enough, since curves owned by a track carry one too. The table entry must
// be this same object; null counts as not in the table, which spares callers a separate test.
bool CurveInTable(const CAnimCurve* curve)
{
    return curve != nullptr && AnimCurveTable_Get(curve->m_index) == curve;
}

void F_AnimCurveCreate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    CAnimCurve* curve = AnimCurve_Add();
    if (curve == nullptr) VM_ThrowErrorText("animcurve_create() - could not create new curve");
    SeqSetObject(result, curve);
}

void F_AnimCurveDestroy(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 1, "animcurve_destroy() - requires a curve ID or object");
    CAnimCurve* curve = CurveFromValue(args[0]);
    // This is stricter than the reading members because removal works by index. A struct from
    // outside the table could carry the number of some other curve, and that curve would be
    // removed in its place.
    if (!CurveInTable(curve)) VM_ThrowErrorText("animcurve_destroy() - specified curve not valid");
    if (curve->m_builtIn) VM_ThrowErrorText("animcurve_destroy() - can't delete a curve created in the IDE");
    AnimCurveTable_Remove(curve->m_index);
}

void F_AnimCurveExists(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
    // A call without arguments answers 0 instead of raising an error.
    if (argc < 1) return;
    if (RValue_Kind(&args[0]) == KIND_OBJECT) {
        const ZBObjectBase* o = args[0].obj;
        // Null, a struct of another kind and a curve outside the table all give 0. The kind is
        // tested before the cast.
        Builtin_SetReal(result, o != nullptr && o->m_kind == OBJECT_KIND_ANIMCURVE &&
                                        CurveInTable(static_cast<const CAnimCurve*>(o))
                                    ? 1.0
                                    : 0.0);
        return;
    }
    Builtin_SetReal(result, AnimCurveTable_Get(RValue_ToInt32(&args[0])) != nullptr ? 1.0 : 0.0);
}

void F_AnimCurveGet(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 1, "animcurve_get() - requires a curve ID");
    CAnimCurve* curve = CurveFromValue(args[0]);
    if (curve == nullptr) VM_ThrowErrorText("animcurve_get() - specified curve not valid");
    SeqSetObject(result, curve);
}

// The channel of that name (exact, unnamed channels skipped); its index or -1.
int32_t ChannelIndexByName(const CAnimCurve* curve, const char* name)
{
    for (size_t i = 0; i < curve->m_channels.size(); ++i) {
        const CAnimCurveChannel* c = curve->m_channels[i];
        // The comparison is case-sensitive, and the first match wins when two channels share a
        // name. A null name matches nothing and ends as -1.
        if (c != nullptr && c->m_name != nullptr && name != nullptr && std::strcmp(c->m_name, name) == 0)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void F_AnimCurveGetChannel(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 2, "animcurve_get_channel() - wrong number of arguments");
    CAnimCurve* curve;
    // The two forms fail differently: a struct that is null or of the wrong kind raises an error,
    // while a number that leads to no curve quietly leaves -1.
    if (RValue_Kind(&args[0]) == KIND_OBJECT) {
        curve = CurveFromValue(args[0]);
        if (curve == nullptr)
            VM_ThrowErrorText(
                "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
    } else {
        curve = AnimCurveTable_Get(RValue_ToInt32(&args[0]));
        if (curve == nullptr) return;
    }
    if (RValue_Kind(&args[1]) == KIND_STRING) {
        const int32_t i = ChannelIndexByName(curve, Arg_GetString(args, 1));
        // An unknown name leaves -1, whereas a bad index raises further down. The slot needs no
        // null test here, because the search skips empty ones.
        if (i >= 0) SeqSetObject(result, curve->m_channels[static_cast<size_t>(i)]);
        return;
    }
    const int32_t i = Arg_GetInt32(args, 1);
    // Valid indices run from 0 to one less than the number of channels: with two channels, 0 and 1
    // pass and 2 raises. The size is cast to a signed number so that both sides compare as the
    // same type.
    if (i < 0 || i >= static_cast<int32_t>(curve->m_channels.size()))
        VM_ThrowErrorText("animcurve_get_channel() - specified channel index out of range");
    CAnimCurveChannel* channel = curve->m_channels[static_cast<size_t>(i)];
    if (channel == nullptr) VM_ThrowErrorText("animcurve_get_channel() - specified channel is invalid");
    SeqSetObject(result, channel);
}

void F_AnimCurveGetChannelIndex(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 2, "animcurve_get_channel_index() - wrong number of arguments");
    CAnimCurve* curve = CurveFromValue(args[0]);
    if (curve == nullptr) VM_ThrowErrorText("animcurve_get_channel_index() - specified curve not valid");
    if (RValue_Kind(&args[1]) != KIND_STRING)
        VM_ThrowErrorText("animcurve_get_channel_index() - requires a channel name");
    // A name that no channel has is a normal answer of -1; an unknown curve or a second argument
    // that is not a string raises an error.
    Builtin_SetReal(result, ChannelIndexByName(curve, Arg_GetString(args, 1)));
}

void F_AnimCurveChannelEvaluate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
    SeqRequireCount(argc, 2, "animcurvechannel_evaluate() - wrong number of arguments");
    const RValue& v = args[0];
    // The channel is used directly, with no curve needed, so a channel made by a script and not
    // yet attached can be evaluated. The kind test has to come before the cast below.
    if (RValue_Kind(&v) != KIND_OBJECT || v.obj == nullptr || v.obj->m_kind != OBJECT_KIND_ANIMCURVECHANNEL)
        VM_ThrowErrorText("animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
    Builtin_SetReal(result, static_cast<CAnimCurveChannel*>(v.obj)->Evaluate(Arg_GetFloat(args, 1)));
}

void F_AnimCurveChannelNew(BUILTIN_ARGS)
{
    // No -1 is stored first, because there is no path that ends without a new object. The channel
    // starts out belonging to no curve.
    SeqSetObject(result, new CAnimCurveChannel());
}

void F_AnimCurvePointNew(BUILTIN_ARGS)
{
    SeqSetObject(result, new CCurvePoint());
}

// ---------------------------------------------------------------- effects

EffectInstance* EffectArg(const RValue& value)
{
    // The cast depends on Effect_IsEffect, so every effect argument should come through here
    // rather than be cast in place.
    return Effect_IsEffect(value) ? static_cast<EffectInstance*>(value.obj) : nullptr;
}

void F_FxCreate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 1, "fx_create() - wrong number of arguments");
    const char* name = Arg_GetString(args, 0);
    // Only a described type makes an effect (an unknown name would leave an empty description behind).
    if (!EffectsManager_HasInfo(name)) return;
    // If no effect could be made, the script keeps the -1 and no error is raised.
    if (EffectInstance* effect = EffectsManager_CreateEffect(name)) SeqSetObject(result, effect);
}

void F_FxGetName(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 1, "fx_get_name() - wrong number of arguments");
    EffectInstance* effect = EffectArg(args[0]);
    if (effect == nullptr) VM_ThrowErrorText("fx_get_name() - parameter should be an FX object");
    // An effect without a description has an empty name.
    RValue_SetString(&result, effect->m_info != nullptr ? effect->m_info->name.c_str() : "");
}

void F_FxGetParameterNames(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 1, "fx_get_parameter_names() - wrong number of arguments");
    EffectInstance* effect = EffectArg(args[0]);
    if (effect == nullptr) VM_ThrowErrorText("fx_get_parameter_names() - parameter should be an FX object");
    effect->GetParameterNames(&result);
}

void F_FxGetParameter(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 2, "fx_get_parameter() - wrong number of arguments");
    EffectInstance* effect = EffectArg(args[0]);
    if (effect == nullptr) VM_ThrowErrorText("fx_get_parameter() - first parameter should be an FX object");
    // The cell remains the effect's own, so the script gets a copy in its result. A parameter that
    // is not found leaves -1.
    if (const RValue* cell = effect->GetParameter(Arg_GetString(args, 1))) RValue_Copy(&result, cell);
}

void F_FxGetParameters(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 1, "fx_get_parameters() - wrong number of arguments");
    EffectInstance* effect = EffectArg(args[0]);
    if (effect == nullptr) VM_ThrowErrorText("fx_get_parameters() - parameter should be an FX object");
    if (ZBObjectBase* values = effect->GetParameters()) SeqSetObject(result, values);
}

void F_FxSetParameter(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    // The number of values is open, so the test is for a minimum: the effect, the parameter name
    // and at least one value.
    if (argc < 3) VM_ThrowErrorText("fx_set_parameter() - wrong number of arguments");
    EffectInstance* effect = EffectArg(args[0]);
    if (effect == nullptr) VM_ThrowErrorText("fx_set_parameter() - first parameter should be an FX object");
    const char* name = Arg_GetString(args, 1);
    // A single value is passed on as it is, so a script can give a number or a ready-made array
    // without its being wrapped in another one.
    if (argc == 3) {
        effect->SetParameter(name, &args[2]);
        return;
    }
    RValue array = RValue_MakeUndefined();
    RValue_MakeNewArray(&array);
    // Several values become one array, filled from the end. With five arguments, args[4], args[3]
    // and args[2] go to elements 2, 1 and 0, so the order the script wrote is kept.
    for (int32_t i = argc - 1; i >= 2; --i)
        RValue_SetArrayElement(&array, &args[i], nullptr, i - 2);
    // The array is a local value that has to be released by hand. Doing it in a destructor covers
    // the normal end and an exception from SetParameter alike.
    struct Release
    {
        RValue& v;
        ~Release() { RValue_Free(&v); }
    } release{array};
    effect->SetParameter(name, &array);
}

void F_FxSetParameters(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 2, "fx_set_parameters() - wrong number of arguments");
    EffectInstance* effect = EffectArg(args[0]);
    if (effect == nullptr) VM_ThrowErrorText("fx_set_parameters() - first parameter should be an FX object");
    // The kind and the pointer are tested separately, because a value can be of object kind and
    // still hold null.
    if (RValue_Kind(&args[1]) != KIND_OBJECT || args[1].obj == nullptr)
        VM_ThrowErrorText("fx_set_parameters() - second parameter should be a parameter struct");
    effect->SetParameters(args[1].obj);
}

CRoomLayer* FxLayerArg(CRoomLayers* room, const RValue& value)
{
    // Without a target room the answer is the same null as for an unknown layer, so the callers
    // test the layer alone. A string is taken as a layer name, anything else as a layer id.
    if (room == nullptr) return nullptr;
    if (RValue_Kind(&value) == KIND_STRING) {
        RValue copy = value;
        return Layer_FindByName(room, Arg_GetString(&copy, 0));
    }
    return Layer_FindById(room, RValue_ToInt32(&value));
}

void F_LayerSetFx(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 2, "layer_set_fx() - wrong number of arguments");
    // The effect is checked before the layer is looked up, so a wrong second argument raises an
    // error even if the layer does not exist.
    if (!Effect_IsEffect(args[1])) VM_ThrowErrorText("layer_set_fx() - second parameter should be an FX object");
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = FxLayerArg(room, args[0]);
    if (layer == nullptr) return;
    layer->SetEffectValue(args[1]);
    // The room keeps a list of the layers that have effects next to the value stored in each
    // layer. Both are updated together here and in the clearing member; a found layer also proves
    // that the room is not null.
    room->m_effectLayerIds.Add(layer->m_id);
}

void F_LayerGetFx(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 1, "layer_get_fx() - wrong number of arguments");
    CRoomLayer* layer = FxLayerArg(Layer_GetTargetRoom(), args[0]);
    // A layer that has no effect answers -1, the same as a layer that was not found.
    if (layer != nullptr && Effect_IsEffect(layer->m_effect)) RValue_Copy(&result, &layer->m_effect);
}

void F_LayerClearFx(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    SeqRequireCount(argc, 1, "layer_clear_fx() - wrong number of arguments");
    CRoomLayers* room = Layer_GetTargetRoom();
    CRoomLayer* layer = FxLayerArg(room, args[0]);
    if (layer == nullptr) return;
    // Storing undefined takes the effect off the layer, after which the layer id leaves the room's
    // list. This undoes both steps of layer_set_fx.
    layer->SetEffectValue(RValue_MakeUndefined());
    room->m_effectLayerIds.Remove(layer->m_id);
}

// The number after the function is its argument count. Where a function also checks the count
// itself, the two have to be changed together.
const BuiltinTableEntry kSequenceFunctions[] = {
    {"sequence_create", F_SequenceCreate, 0},
    {"sequence_destroy", F_SequenceDestroy, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"sequence_exists", F_SequenceExists, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"sequence_get", F_SequenceGet, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"sequence_get_name", F_SequenceGetName, 1},
    {"sequence_get_length", F_SequenceGetLength, 1},
    {"sequence_get_fps", F_SequenceGetFps, 1},
    {"sequence_get_loopmode", F_SequenceGetLoopMode, 1},
    {"sequence_name", F_SequenceName, 2},
    {"sequence_length", F_SequenceLength, 2},
    {"sequence_fps", F_SequenceFps, 2},
    {"sequence_loopmode", F_SequenceLoopMode, 2},
    {"sequence_get_tracks", F_SequenceGetTracks, 1},
    {"sequence_get_objects", F_SequenceGetObjects, 1},
    {"sequence_track_get_name", F_SequenceTrackGetName, 1},
    {"sequence_track_get_type", F_SequenceTrackGetType, 1},
    {"sequence_track_get_tracks", F_SequenceTrackGetTracks, 1},
    {"sequence_track_get_numkeyframes", F_SequenceTrackGetNumKeyframes, 1},
    {"sequence_track_get_animcurves", F_SequenceTrackGetAnimCurves, 1},
    {"sequence_track_get_keyframe", F_SequenceTrackGetKeyframe, 2},
    {"sequence_track_new", F_SequenceTrackNew, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"sequence_keyframe_new", F_SequenceKeyframeNew, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"sequence_keyframedata_new", F_SequenceKeyframeDataNew, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"sequence_instance_override_object", F_SequenceInstanceOverrideObject, 3},
};
const BuiltinTableEntry kAnimCurveFunctions[] = {
    {"animcurve_create", F_AnimCurveCreate, 0},
    {"animcurve_destroy", F_AnimCurveDestroy, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"animcurve_exists", F_AnimCurveExists, 1},
    {"animcurve_get", F_AnimCurveGet, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"animcurve_get_channel", F_AnimCurveGetChannel, 2},
    {"animcurve_get_channel_index", F_AnimCurveGetChannelIndex, 2},
    {"animcurve_channel_evaluate", F_AnimCurveChannelEvaluate, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"animcurve_channel_new", F_AnimCurveChannelNew, 0},
    {"animcurve_point_new", F_AnimCurvePointNew, 0},
};
// The entry for fx_set_parameter has -1 as its count because it takes a varying number of values;
// the function checks its own minimum of three.
const BuiltinTableEntry kEffectFunctions[] = {
    {"fx_create", F_FxCreate, 1},
    {"fx_get_name", F_FxGetName, 1},
    {"fx_get_parameter_names", F_FxGetParameterNames, 1},
    {"fx_get_parameter", F_FxGetParameter, 2},
    {"fx_get_parameters", F_FxGetParameters, 1},
    {"fx_set_parameter", F_FxSetParameter, -1},
    {"fx_set_parameters", F_FxSetParameters, 2},
    {"layer_set_fx", F_LayerSetFx, 2},
    {"layer_get_fx", F_LayerGetFx, 1},
    {"layer_clear_fx", F_LayerClearFx, 1},
};

} // namespace

void InitSequenceResourceFunctions()
{
    // The data file's general information must already be loaded when this runs, since it decides
    // whether the three tables are added.
    if (!GeneralInfo_Get().newerTool) return;
    Code_Function_AddTable(kSequenceFunctions);
    Code_Function_AddTable(kAnimCurveFunctions);
    Code_Function_AddTable(kEffectFunctions);
}
