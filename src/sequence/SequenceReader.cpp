// The SEQN chunk: sequences, their tracks (nested), tags, embedded curves and keys, read into the sequence model.
#include "sequence/SequenceReader.h"

#include <cstring>

#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/RValue.h"
#include "library/TypeFunctions.h"
#include "datafile/ChunkReading.h"
#include "script/BuiltinFunctions.h"
#include "script/Scripts.h"
#include "sequence/AnimCurve.h"
#include "sequence/Keyframes.h"

namespace {

// One pass over a sequence record. A track of a model name that names no track class has a layout nobody can
// know, so the rest of its sequence record is left unread (`lost`).
struct SeqRecordReader
{
    // Depths 0 to 255 are read and 256 fails the record, which bounds the recursion of ReadTrack.
    static constexpr int32_t kMaxTrackDepth = 256;
    // Shared with the caller by reference. The loops of this reader stop once c.ok is false, and
    // Sequence_ReadRecordIn returns that flag.
    SeqReadCursor& c;
    // Stops the reading like a failed cursor, but leaves c.ok true, so the sequence counts as
    // loaded with what was read so far.
    bool lost = false;
    // Borrowed from the sequence being read, for the message about an unknown track model.
    const char* sequenceName = nullptr;

    // Reads the channel number and then the fields of the key kind, in record order. The key is
    // returned even when the cursor failed on the way; ReadKeyframe then throws away the map it
    // was put in.
    CTrackKeyBase* ReadChannel(int32_t keyKind)
    {
        const int32_t channel = c.I32();
        CTrackKeyBase* key = SequenceKey_Create(keyKind);
        key->m_channel = channel;
        switch (keyKind) {
        case SEQ_KEY_MESSAGE: {
            auto* k = static_cast<CMessageEventKey*>(key);
            const int32_t n = c.I32();
            // Each event name takes four bytes in the record, so an impossible count is refused
            // before the loop. The product is 64-bit because a count of 1073741824 times 4 no
            // longer fits 32 bits.
            if (n > 0 && !c.Has(uint64_t(n) * 4)) c.ok = false;
            for (int32_t i = 0; i < n && c.ok; ++i)
                k->AddEvent(c.String());
            break;
        }
        case SEQ_KEY_MOMENT:
            // The word still has to be consumed, or the name would be read from the wrong
            // position.
            c.U32(); // not read
            static_cast<CMomentEventKey*>(key)->SetEventName(c.String());
            break;
        case SEQ_KEY_GRAPHIC: static_cast<CGraphicTrackKey*>(key)->m_spriteIndex = c.I32(); break;
        case SEQ_KEY_AUDIO: {
            auto* k = static_cast<CAudioTrackKey*>(key);
            k->m_soundIndex = c.I32();
            k->m_emitterIndex = c.I32();
            k->m_playbackMode = c.I32();
            break;
        }
        case SEQ_KEY_REAL:
        // Real and colour keys differ in their first word only and share the curve fields after
        // it.
        case SEQ_KEY_COLOUR: {
            auto* k = static_cast<CCurveTrackKey*>(key);
            if (keyKind == SEQ_KEY_REAL)
                static_cast<CRealTrackKey*>(key)->m_value = c.F32();
            else
                static_cast<CColorTrackKey*>(key)->m_colour = c.U32();
            k->m_hasEmbeddedCurve = c.I32();
            k->m_curveIndex = c.I32();
            // The curve record follows inline only when the flag is set. Reading it without the
            // flag would consume the next channel.
            if (c.ok && k->m_hasEmbeddedCurve != 0) {
                CAnimCurve* curve = AnimCurve_ReadRecord(c, false);
                if (curve != nullptr) k->SetEmbeddedCurve(curve);
            }
            break;
        }
        // Only the low byte counts, so a stored 256 reads as 0.
        case SEQ_KEY_BOOL: static_cast<CBoolTrackKey*>(key)->m_value = static_cast<uint8_t>(c.U32() & 0xFFu); break;
        case SEQ_KEY_STRING: static_cast<CStringTrackKey*>(key)->SetValue(c.String()); break;
        case SEQ_KEY_SEQUENCE: static_cast<CSequenceTrackKey*>(key)->m_sequence = c.I32(); break;
        case SEQ_KEY_SPRITEFRAMES: static_cast<CSpriteFramesTrackKey*>(key)->m_imageIndex = c.I32(); break;
        case SEQ_KEY_INSTANCE: static_cast<CInstanceTrackKey*>(key)->m_objectIndex = c.I32(); break;
        default: break;
        }
        return key;
    }

    // One keyframe record into a store. Event keyframes (sequenceLength >= 0) sit at the sequence's length when
    // within 0.0002 below it and have no length.
    void ReadKeyframe(CKeyFrameStore* store, int32_t keyKind, float sequenceLength)
    {
        float frame = c.F32();
        float length = c.F32();
        const bool stretch = c.U32() != 0;
        const bool disabled = c.U32() != 0;
        const int32_t channels = c.I32();
        // Left before the map is allocated, so there is nothing to free. The same check is
        // repeated after the channels.
        if (!c.ok) return;
        if (sequenceLength >= 0.0f) {
            // With a length of 60, a frame of 59.9999 becomes 60, which is where the end of the
            // sequence is compared exactly during playback. Track keys pass -1 as the length and
            // keep their frame and length as stored.
            if (sequenceLength - 0.0002f < frame && frame < sequenceLength) frame = sequenceLength;
            length = 0.0f;
        }
        auto* map = new KeyChannelMap(1);
        for (int32_t i = 0; i < channels && c.ok; ++i) {
            CTrackKeyBase* key = ReadChannel(keyKind);
            // A later record of the same channel replaces the earlier key, which is left to the collector.
            map->Insert(key->m_channel, key);
        }
        // On success the store takes over the map; when the cursor failed or the store refused the
        // keyframe, it still belongs to this method and is deleted.
        if (!c.ok || !store->AddKeyframe(frame, length, stretch, disabled, map)) {
            delete map;
            return;
        }
        // Real keys refer to curves in the table by index, so the collector is told here about the
        // curves this store now depends on.
        if (keyKind == SEQ_KEY_REAL)
            for (auto& e : *map)
                GC_WriteBarrier(store, AnimCurveTable_Get(static_cast<CRealTrackKey*>(e.value)->m_curveIndex));
    }

    // A negative count reads nothing, and a failed cursor ends the loop early.
    void ReadKeyframes(CKeyFrameStore* store, int32_t keyKind, float sequenceLength)
    {
        const int32_t count = c.I32();
        for (int32_t i = 0; i < count && c.ok; ++i)
            ReadKeyframe(store, keyKind, sequenceLength);
    }

    // Reads a track and, by recursion, its sub-tracks. After a failure inside its content the
    // track is still returned, so the parent keeps what was read; null means that there is no
    // track to attach.
    CSequenceBaseTrack* ReadTrack(int32_t depth = 0)
    {
        // Sub-tracks nest without a bound in the data; a record nested deeper than any sequence is damaged.
        if (depth >= kMaxTrackDepth) {
            c.ok = false;
            return nullptr;
        }
        const char* model = c.String();
        if (!c.ok) return nullptr;
        const int32_t type =
            model != nullptr && std::strlen(model) >= 2 ? SequenceTrackType_FromModelName(model + 2) : SEQ_TRACK_NONE;
        if (type == SEQ_TRACK_NONE) {
            DiagnosticConsole.Output("SEQN: unknown track model \"%s\" in sequence \"%s\"; the rest of the sequence "
                                     "is not read\n",
                                     model != nullptr ? model : "", sequenceName != nullptr ? sequenceName : "");
            lost = true;
            return nullptr;
        }
        CSequenceBaseTrack* track = SequenceTrack_Create(type);
        track->SetName(c.String());
        track->m_subType = c.I32();
        track->m_traits = c.I32();
        track->m_initialOnly = c.U32() != 0;
        const int32_t tagCount = c.I32();
        const int32_t curveCount = c.I32();
        const int32_t subTrackCount = c.I32();
        for (int32_t i = 0; i < tagCount && c.ok; ++i) {
            const int32_t kind = c.I32();
            // Only a link tag has a further word in the record; the other two kinds consist of the
            // kind alone.
            if (kind == TRACK_TAG_LINK)
                track->AddTag(new TagLink(c.I32()));
            else if (kind == TRACK_TAG_INVISIBLE || kind == TRACK_TAG_DISABLE)
                track->AddTag(new TrackTag(kind));
        }
        for (int32_t i = 0; i < curveCount && c.ok; ++i) {
            const char* curveModel = c.String();
            if (curveModel == nullptr || std::strcmp(curveModel, "QMAnimCurve") != 0) continue;
            CAnimCurve* curve = AnimCurve_ReadRecord(c, true);
            if (curve != nullptr) track->AppendCurve(curve);
        }
        // An unknown model in one sub-track also ends its siblings, because where the next record
        // starts is no longer known.
        for (int32_t i = 0; i < subTrackCount && c.ok && !lost; ++i) {
            CSequenceBaseTrack* sub = ReadTrack(depth + 1);
            if (sub != nullptr) track->PushSubTrackFront(sub);
        }
        // The cursor no longer stands on this track's keyframes, so they must not be read.
        if (!c.ok || lost) return track;
        const int32_t keyKind = SequenceKeyKind_ForTrack(type);
        if (keyKind < 0) return track;
        // The strings and words before may leave the cursor unaligned; the keyframe data starts at
        // the next multiple of four.
        c.Align4();
        CKeyFrameStore* store = track->GetResolvedKeyframeStore();
        // These two track types have an interpolation word in front of their keys, and the cast
        // relies on the same test.
        if (type == SEQ_TRACK_REAL || type == SEQ_TRACK_COLOUR)
            static_cast<CSequenceParameterTrack*>(track)->m_interpolation = c.I32();
        ReadKeyframes(store, keyKind, -1.0f);
        return track;
    }

    // Fills the sequence in record order: header, message keyframes, tracks, event scripts, moment
    // keyframes. The length has to be known before the event keyframes, which are fitted to it.
    void ReadSequence(CSequence* s)
    {
        s->SetName(c.String());
        sequenceName = s->m_name;
        s->m_loopmode = c.I32();
        s->m_playbackSpeed = c.F32();
        s->m_playbackSpeedType = c.I32();
        s->m_length = c.F32();
        s->m_xorigin = static_cast<float>(c.I32());
        s->m_yorigin = static_cast<float>(c.I32());
        s->m_volume = c.F32();
        if (!c.ok) return;
        ReadKeyframes(s->m_messageEventKeyframes, SEQ_KEY_MESSAGE, s->m_length);
        const int32_t trackCount = c.I32();
        for (int32_t i = 0; i < trackCount && c.ok && !lost; ++i) {
            CSequenceBaseTrack* track = ReadTrack();
            if (track != nullptr) s->PushTrackFront(track);
        }
        if (!c.ok || lost) return;
        const int32_t bindings = c.I32();
        for (int32_t i = 0; i < bindings && c.ok; ++i) {
            const int32_t event = c.I32();
            const char* script = c.String();
            // Event and script name have both been consumed by now, so a skipped binding leaves
            // the cursor on the next one.
            if (script == nullptr || script[0] == '\0' || event < 0 || event >= SEQUENCE_EVENT_COUNT) continue;
            int32_t id = -1;
            // A name that resolves to no function is dropped. Only the id is kept here;
            // Sequence_BindEventScripts turns it into a method.
            if (Code_Function_Find(script, &id)) s->m_eventScripts.Insert(event, id);
        }
        ReadKeyframes(s->m_momentKeyframes, SEQ_KEY_MOMENT, s->m_length);
    }
};

// A method value for a callable id (scripts only), unbound.
bool MakeSequenceMethod(int32_t id, RValue* out)
{
    *out = RValue_MakeUndefined();
    // Script ids lie between the two bases and are turned into script indices by subtracting the
    // lower one. Ids outside that span are refused, so out stays undefined.
    if (id < FUNCTION_ID_SCRIPT_BASE || id >= FUNCTION_ID_EXTENSION_BASE) return false;
    CScript* script = Script_Get(id - FUNCTION_ID_SCRIPT_BASE);
    if (script == nullptr) return false;
    Method_MakeForScript(out, script, nullptr);
    return RValue_Kind(out) == KIND_OBJECT;
}

} // namespace

bool Sequence_ReadRecord(CSequence* sequence, uint32_t recordOffset)
{
    return Sequence_ReadRecordIn(sequence, GameData_Image(), GameData_ImageSize(), recordOffset);
}

bool Sequence_ReadRecordIn(CSequence* sequence, const uint8_t* image, uint32_t size, uint32_t recordOffset)
{
    // Offset 0 stands for no record: the sequence keeps its defaults and the read counts as a
    // success.
    if (sequence == nullptr || recordOffset == 0 || image == nullptr) return true;
    if (recordOffset >= size) return false;
    SeqReadCursor c;
    c.image = image;
    c.size = size;
    c.pos = recordOffset;
    // The reader works on this very cursor, so a failure deep in a nested track shows in c.ok
    // below.
    SeqRecordReader reader{c};
    reader.ReadSequence(sequence);
    return c.ok;
}

// Reads the table of record offsets and creates one sequence for each. The first failing record
// ends the load with an error.
bool Sequence_Load(const uint8_t* payload, uint32_t length, const uint8_t* image)
{
    (void)image;
    uint32_t count = 0;
    if (length < 4) {
        GameData_SetLoadError("SEQN: the chunk is too short");
        return false;
    }
    if (!GameData_CheckCountedTable("SEQN", length - 4, payload + 4, 4, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        CSequence* s = new CSequence();
        // The sequence enters the table before its record is read, so a failed one is left there
        // half filled.
        Sequence_AddToTable(s);
        // The offsets start 8 bytes into the payload: the one for i = 2 is at byte 16.
        if (!Sequence_ReadRecord(s, GameData_U32(payload + 8 + 4 * i))) {
            GameData_SetLoadError("SEQN: sequence %u runs past the end of the file", i);
            return false;
        }
        s->m_fromGameData = true;
    }
    return true;
}

// Turns the function ids and names collected while reading into method values on the sequences and
// their moment keys.
bool Sequence_BindEventScripts()
{
    for (int32_t i = 0; i < Sequence_SlotCount(); ++i) {
        CSequence* s = Sequence_Get(i);
        if (s == nullptr) continue;
        for (auto& e : s->m_eventScripts) {
            RValue method = RValue_MakeUndefined();
            if (!MakeSequenceMethod(e.value, &method)) {
                // The local value is freed on this path too; the successful path frees it after
                // handing it to AddValue.
                RValue_Free(&method);
                continue;
            }
            s->AddValue(SequenceEvent_Name(e.key), &method, 0);
            RValue_Free(&method);
        }
        CKeyFrameStore* moments = s->m_momentKeyframes;
        for (int32_t k = 0; k < moments->GetKeyframeCount(); ++k) {
            // Only the first key of a moment keyframe is bound.
            auto* key = static_cast<CMomentEventKey*>(moments->At(k)->FirstKey());
            if (key == nullptr || key->m_eventName == nullptr) continue;
            int32_t id = -1;
            RValue method = RValue_MakeUndefined();
            // The order matters: id is valid only once the name has been found.
            if (Code_Function_Find(key->m_eventName, &id) && MakeSequenceMethod(id, &method)) {
                key->AddReal("event", -1.0, 0);
                key->AddValue("event", &method, 0);
            }
            RValue_Free(&method);
            // The name is dropped whether or not it was resolved, so a second run skips this key
            // at the null check above.
            key->SetEventName(nullptr);
        }
    }
    return true;
}
