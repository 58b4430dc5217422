// Running sequences: a CSequenceInstance plays a sequence on a sequence layer element (its head, direction,
// speed, paused and finished state), and its tree of TrackEvalNodes holds each track's evaluated state at the
// head. This header also holds the instance table, the events of sequences, the per-step playback (head
// advance, loop modes, the keyframes a head movement crossed) and the delivery of broadcast messages and moment
// calls gathered by playback.
#pragma once

#include <cstdint>
#include <vector>

#include "render/Matrix44.h"
#include "sequence/Keyframes.h"
#include "sequence/SequenceModel.h"

struct CRoomLayers;
struct CLayerSequenceElement;

// The evaluated state of one track of one playing instance.
class TrackEvalNode : public CSequenceBaseClass
{
public:
    TrackEvalNode();
    bool Mark(uint32_t* liveBits, int32_t bitCount) override;

    CSequenceBaseTrack* m_track = nullptr;
    Matrix44 m_matrix{};
    float m_lastHead = -1.0f;
    uint8_t m_overrides = 0;
    uint32_t m_initialParams = 0;
    uint32_t m_setParams = 0;
    float m_posx = 0.0f, m_posy = 0.0f, m_rotation = 0.0f, m_scalex = 1.0f, m_scaley = 1.0f;
    float m_colorMultiply[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_colorAdd[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_xorigin = 0.0f, m_yorigin = 0.0f;
    float m_gain = 1.0f, m_pitch = 1.0f, m_falloff = 0.0f;
    float m_width = 0.0f, m_height = 0.0f;
    float m_imageIndex = 0.0f, m_imageSpeed = 1.0f;
    float m_frameAdvance = 0.0f;
    int32_t m_spriteIndex = -1; // graphic tracks
    int32_t m_emitterIndex = -1; // audio tracks: the emitter and voice of the active key
    int32_t m_soundIndex = -1;
    int32_t m_instanceId = -4; // instance tracks: the instance the active key shows
    CSequence* m_sequence = nullptr; // sequence tracks: the nested sequence and its index
    int32_t m_sequenceId = -1;
    TrackEvalNode* m_next = nullptr;
    TrackEvalNode* m_parent = nullptr;
    TrackEvalNode* m_activeTracks = nullptr;
};

// A map keyed by the path of the track stack at the moment of a lookup (the sequence, the tracks down to the one
// at hand, its keyframe and key, and so on through nested sequences): one record per key per nesting place. The
// map keeps a copy of each path; a lookup hashes the stack as it stands, without copying it.
template <typename V> class SequencePathMap
{
public:
    struct Entry
    {
        uint32_t hash;
        std::vector<CSequenceBaseClass*> path;
        V value;
    };
    static uint32_t HashOf(const std::vector<CSequenceBaseClass*>& path)
    {
        uint32_t h = 0;
        for (size_t i = 0; i < path.size(); ++i) {
            const uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(path[i]));
            const uint32_t shift = static_cast<uint32_t>((24 - static_cast<int64_t>(i)) % 32 + 32) % 32;
            const uint32_t back = static_cast<uint32_t>((i + 7) % 32);
            h ^= (a << shift) | (a >> back);
        }
        return h & 0x7FFFFFFFu;
    }
    // The record of the stack's current path, null when none.
    V* FindCurrent()
    {
        const std::vector<CSequenceBaseClass*>& path = SequenceTrackStack_View();
        const uint32_t h = HashOf(path);
        for (Entry& e : m_entries)
            if (e.hash == h && e.path == path) return &e.value;
        return nullptr;
    }
    V* AddCurrent(const V& value)
    {
        const std::vector<CSequenceBaseClass*>& path = SequenceTrackStack_View();
        m_entries.push_back({HashOf(path), path, value});
        return &m_entries.back().value;
    }
    void RemoveCurrent()
    {
        const std::vector<CSequenceBaseClass*>& path = SequenceTrackStack_View();
        const uint32_t h = HashOf(path);
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].hash == h && m_entries[i].path == path) {
                m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
    std::vector<Entry>& Entries() { return m_entries; }
    int32_t Count() const { return static_cast<int32_t>(m_entries.size()); }

private:
    std::vector<Entry> m_entries;
};

// The instance an instance key shows: an object type still to be made (objectIndex), or the instance made or
// given for it (instanceId); owned instances are destroyed with the sequence instance.
struct SequenceInstanceRecord
{
    CInstanceTrackKey* key = nullptr;
    int32_t objectIndex = -1;
    int32_t instanceId = -1;
    bool owned = false;
};

// The emitter an audio key plays on and the voice it plays (with the direction the voice was started in).
struct SequenceAudioRecord
{
    int32_t voice = -1;
    int32_t startDirection = 1;
    int32_t emitter = -1;
};

class CSequenceInstance : public CSequenceBaseClass
{
public:
    CSequenceInstance();
    bool Mark(uint32_t* liveBits, int32_t bitCount) override;

    void Pause();
    void Play();
    // The instances of the instance map take part in the sequence (in_sequence set, owner this) or leave it.
    void SetInstancesInSequence(bool inSequence);
    // Fills the instance map from the instance tracks of a track list (nested sequences, clip masks and sub-tracks
    // included): with override object o (-3 every object) the keys of that object are served by replacement b
    // (an object index below 10000, else an instance id); otherwise the keys get their instances, made on layer
    // l (-1: at depth 0) with this instance as owner.
    void ActivateInstanceTracks(CSequenceBaseTrack* first, int32_t overrideObject, int32_t replacement, int32_t layerId);
    // The instances leave the sequence; owned ones are destroyed (the sequence instance is going away).
    void ReleaseInstances();
    // Gives every audio key of a track list (nested sequences, clip masks and sub-tracks included) an emitter.
    void ActivateAudioTracks(CSequenceBaseTrack* first);
    // Stops the voices and frees the emitters of the audio map (the sequence instance is going away).
    void ReleaseAudio();
    // Pauses the playing voices of the audio map, or resumes the paused ones.
    void PauseAudio(bool pause);

    SequencePathMap<SequenceInstanceRecord> m_instanceMap;
    SequencePathMap<SequenceAudioRecord> m_audioMap;

    int32_t m_index = -1;
    TrackEvalNode* m_rootNode = nullptr;
    int32_t m_sequence = -1;
    float m_headPosition = 0.0f;
    float m_previousHeadPosition = 0.0f;
    float m_headDirection = 1.0f;
    float m_speedScale = 1.0f;
    float m_volume = 1.0f;
    bool m_paused = false;
    bool m_finished = false;
    bool m_started = false;
    bool m_wrapped = false;
    int32_t m_elementId = -1;
};

// ---------------------------------------------------------------- the instance table
CSequenceInstance* SequenceInstance_Create(); // in the first free slot, kept by the object container
void SequenceInstance_Destroy(CSequenceInstance* instance);
CSequenceInstance* SequenceInstance_Get(int32_t slot); // null outside the table or for an empty slot
int32_t SequenceInstance_Count();
void SequenceInstance_Shutdown(); // every instance leaves the table and the container

// ---------------------------------------------------------------- events of sequences
// The "event_*" member of the instance's sequence for (type, number): 0 create, 1 destroy, 12 clean-up, 3 with 0
// step, 1 begin step, 2 end step. The member runs (unbound) with the instance as self and other.
void Sequence_PerformEvent(CSequenceInstance* instance, int32_t type, int32_t number);
// The member for (3, 0/1/2), (7, 75) async system or (7, 76) broadcast message, for every sequence element of
// the room whose instance is neither paused nor finished.
void Sequence_PerformEventForRoom(CRoomLayers* room, int32_t type, int32_t number);
// The object indices of the instance tracks of a sequence (nested sequences and clip masks included), each once.
std::vector<int32_t> Sequence_GetObjects(const CSequence* sequence);

// ---------------------------------------------------------------- playback
enum SequenceLoopMode : int32_t
{
    SEQ_LOOP_ONCE = 0,
    SEQ_LOOP_LOOP = 1,
    SEQ_LOOP_PINGPONG = 2,
};
// Folds the head by the sequence's loop mode; whether the instance finished and whether the head wrapped.
void Sequence_ApplyLoopMode(const CSequence* sequence, float* head, float* direction, bool* finished, bool* wrapped);
// The keyframes whose extent meets the interval between a and b (first and last in the direction of travel).
bool KeyFrameStore_FindKeysInRange(const CKeyFrameStore* store, float a, float b, int32_t* first, int32_t* last,
                                   float direction, bool inclusiveEnd, float limit);
// The index ranges of the keyframes a head movement from p to q crossed (two when it wrapped or bounced).
bool KeyFrameStore_FindCrossedKeys(const CKeyFrameStore* store, int32_t mode, float hint, float length, float p,
                                   float q, float direction, int32_t first[2], int32_t last[2], bool inclusiveEnd,
                                   bool wrapped);
// The keys of a track a head movement from p to q crossed, as the sequence plays it: a negative playback speed
// runs the other way, so the search takes the speed's size and the direction turned.
bool Sequence_FindCrossedTrackKeys(const CSequence* sequence, const CKeyFrameStore* store, float p, float q,
                                   float direction, int32_t first[2], int32_t last[2]);
// One playback pass over the room's sequence elements, then the messages and moment calls it gathered.
void Sequence_UpdateRoom(CRoomLayers* room);
// The game speed in steps per second the pass uses (the frame timer's, or a test's).
void Sequence_SetGameSpeedSource(double (*fps)());
double Sequence_GameSpeed();

// What a pass gathered (kept until the next pass; for tests and the debugger).
struct SequenceMessageEntry
{
    Keyframe* keyframe;
    int32_t elementId;
};
struct SequenceMomentEntry
{
    Keyframe* keyframe;
    CSequenceInstance* instance;
};
const std::vector<SequenceMessageEntry>& Sequence_PendingMessages();
const std::vector<SequenceMomentEntry>& Sequence_PendingMoments();
// Broadcasts the gathered messages (each text its own map in event_data), then runs the gathered moments.
void Sequence_DispatchMessages(CRoomLayers* room);
// Broadcasts each text of a message keyframe: a map {"event_type", "element_id" = id, "message"} in event_data,
// the broadcast member of the room's playing sequences, then Other 76 on every instance that has it.
void Sequence_BroadcastMessageKeyframe(CRoomLayers* room, Keyframe* keyframe, int32_t id, const char* eventType);

// ---------------------------------------------------------------- evaluation
// The offset of the layer whose element is being evaluated (instance tracks move their instances when it is not 0).
void Sequence_SetEvaluationLayerOffset(float x, float y);
// The work of an instance track after the transform: the instance of the active key is shown and driven by the
// world matrix and the node's parameters, the instances of the other keys are hidden.
void Sequence_EvaluateInstanceTrack(CLayerSequenceElement* element, CSequence* sequence, CSequenceInstance* instance,
                                    TrackEvalNode* node, const Matrix44& world, CSequenceBaseTrack* track, float head);
// The work of an audio track after the transform: the key under the head plays its sound on its emitter at the
// world position, from the offset the head implies; the voices of the other keys stop.
void Sequence_EvaluateAudioTrack(CSequence* sequence, CSequenceInstance* instance, TrackEvalNode* node,
                                 const Matrix44& world, CSequenceBaseTrack* track, float head, float previousHead,
                                 float direction);
// Walks a track list at the head: nodes (made lazily, positional), parameter tracks, the transform and the work
// of graphic and sequence tracks; recursive over sub-tracks and nested sequences.
void Sequence_EvaluateTracks(CLayerSequenceElement* element, CSequence* sequence, CSequenceInstance* instance,
                             TrackEvalNode** slot, CSequenceBaseClass* parentObject, Matrix44* matrix,
                             CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* first, float head,
                             float previousHead, float direction, bool force);
// The parameters a track's real and colour sub-tracks set on its node.
void Sequence_EvaluateParameterTracks(CSequenceBaseTrack* track, float head, float length, TrackEvalNode* node,
                                      uint32_t mask);
// translate(-origin) x scale x rotateZ x translate(pos).
void TrackEvalNode_BuildLocalMatrix(Matrix44* out, float posx, float posy, float scalex, float scaley,
                                    float rotation, float xorigin, float yorigin);
// The value of row r of a parameter track at x (frames); false without samples, keyframes or when disabled.
bool SequenceParameterTrack_Evaluate(CSequenceParameterTrack* track, int32_t row, float x, float length, float* out);
bool SequenceColourTrack_Evaluate(CSequenceParameterTrack* track, float x, float length, uint32_t* out);
// The integral of row r from a to b; false when the row was never built.
bool SequenceParameterTrack_IntegrateRow(CSequenceParameterTrack* track, int32_t row, float a, float b, float length,
                                         float* out);
// Rebuilds row r from the keys of the track's store.
void SequenceParameterTrack_EvaluateCurves(CSequenceParameterTrack* track, int32_t row, float length);
// Keyframe holding x (the last one also at exactly the length), -1 when none.
int32_t KeyFrameStore_FindKeyAt(const CKeyFrameStore* store, float x, float length);
float KeyFrameStore_GetKeyLength(const CKeyFrameStore* store, int32_t index, float length);
// A local head folded into a nested sequence's length by its loop mode: play once clamps, loop wraps, ping-pong
// mirrors and sets the direction (when given) to -1 on a mirrored pass, else 1.
float Sequence_FoldLocalHead(const CSequence* sequence, float head, float* direction);
// Image index of a sprite-frames track at x, -1 when no keyframe holds it.
float SpriteFramesTrack_GetImageIndex(CSequenceBaseTrack* track, float x);
