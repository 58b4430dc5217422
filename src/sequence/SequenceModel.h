// The sequence object model: every sequence, track, keyframe store, keyframe, key and curve is a collectable
// script object with a change stamp, so that data derived from the tree (curve samples, the sample rows of
// parameter tracks) is rebuilt only when something below it changed. The collector owns every object of the
// family from its construction; no object of the family deletes another one.
#pragma once

#include <cstdint>
#include <vector>

#include "core/HashMap.h"
#include "core/ZBObjectBase.h"

class CAnimCurve;
class CKeyFrameStore;

// The one change counter of the model: starts at 1 and only increases.
int32_t Sequence_ChangeCounter();

class CSequenceBaseClass : public ZBObjectBase
{
public:
    CSequenceBaseClass();
    ~CSequenceBaseClass() override;

    void Free(bool recycle) override;                               // FreeVariables, then delete
    void ThreadFree(bool recycle, GCReleaseRecord* record) override; // the same with the thread's release list

    // Raises the stamp to the newest stamp found below the object (nothing here).
    virtual void RecomputeStamp() {}
    // RecomputeStamp at most once per counter value, then stamp > s.
    bool ChangedSince(int32_t s);
    // The stamp takes the counter, the counter advances; the new counter value.
    int32_t Touch();

    int32_t m_stamp;
    int32_t m_recomputedAt;
};

// Grey-pushes a child of the model (nothing for null).
void Sequence_PushGrey(ZBObjectBase* object);

enum SequenceTrackType : int32_t
{
    SEQ_TRACK_NONE = 0,
    SEQ_TRACK_GRAPHIC = 1,
    SEQ_TRACK_AUDIO = 2,
    SEQ_TRACK_REAL = 3,
    SEQ_TRACK_COLOUR = 4,
    SEQ_TRACK_BOOL = 5,
    SEQ_TRACK_STRING = 6,
    SEQ_TRACK_SEQUENCE = 7,
    SEQ_TRACK_CLIPMASK = 8,
    SEQ_TRACK_CLIPMASK_MASK = 9,
    SEQ_TRACK_CLIPMASK_SUBJECT = 10,
    SEQ_TRACK_GROUP = 11,
    SEQ_TRACK_SPRITEFRAMES = 13,
    SEQ_TRACK_INSTANCE = 14,
};

// Tags a track carries, at most one of each kind.
enum TrackTagKind : int32_t
{
    TRACK_TAG_LINK = 0,
    TRACK_TAG_INVISIBLE = 1,
    TRACK_TAG_DISABLE = 2,
};

class CSequenceBaseTrack;

struct TrackTag
{
    explicit TrackTag(int32_t k) : kind(k) {}
    virtual ~TrackTag() = default;
    int32_t kind;
};
struct TagLink : TrackTag
{
    explicit TagLink(int32_t id) : TrackTag(TRACK_TAG_LINK), linkedTrackId(id) {}
    int32_t linkedTrackId;
    CSequenceBaseTrack* linkedTrack = nullptr; // resolved on first lookup
};

class CSequenceBaseTrack : public CSequenceBaseClass
{
public:
    CSequenceBaseTrack();
    ~CSequenceBaseTrack() override;

    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
    void Free(bool recycle) override;
    void PreFree() override;

    // The store of the track's own keys (null for the kinds without keys).
    CKeyFrameStore* GetKeyframeStore() const { return m_keyframeStore; }
    // The track the link tag names (looked up and cached), null when unlinked or the id names no track.
    CSequenceBaseTrack* GetLinkedTrack();
    // The store at the end of the chain of links: that of the first track without a link. A chain that leads
    // back to a track already on it counts as no link, and the track's own store is used.
    CKeyFrameStore* GetResolvedKeyframeStore();

    // Tag map operations.
    TrackTag* FindTag(int32_t kind) const;
    void AddTag(TrackTag* tag); // replaces a tag of the same kind
    void RemoveTag(int32_t kind);
    bool IsVisible() const { return FindTag(TRACK_TAG_INVISIBLE) == nullptr; }
    bool IsEnabled() const { return FindTag(TRACK_TAG_DISABLE) == nullptr; }

    void SetName(const char* name); // a copy (null for none)
    void SetKeyframeStore(CKeyFrameStore* store);
    void AppendCurve(CAnimCurve* curve);
    // Puts a sub-track at the front of this track's sub-tracks.
    void PushSubTrackFront(CSequenceBaseTrack* track);

    int32_t m_trackId;
    int32_t m_type = SEQ_TRACK_NONE;
    char* m_name = nullptr;
    int32_t m_subType = 0;
    int32_t m_traits = 0;
    bool m_initialOnly = false;
    std::vector<CAnimCurve*> m_curves; // embedded curves, held in the curve table and owned by the track
    std::vector<int32_t> m_curveSlots; // their slots in the curve table when appended
    CSequenceBaseTrack* m_parent = nullptr;
    CSequenceBaseTrack* m_firstSubTrack = nullptr;
    CSequenceBaseTrack* m_lastSubTrack = nullptr;
    HashMap<int32_t, TrackTag*, HashMapMixedKeyOps<int32_t>>* m_tags = nullptr;
    CSequenceBaseTrack* m_next = nullptr;
    CSequenceBaseTrack* m_previous = nullptr;
    CKeyFrameStore* m_keyframeStore = nullptr;

private:
    void ReleaseCurvesAndId();
};

// Real and colour tracks: the interpolation flag and the sample rows built from their keys' curves.
class CSequenceParameterTrack : public CSequenceBaseTrack
{
public:
    CSequenceParameterTrack() = default;

    struct Sample
    {
        float x, y;
    };
    struct Row
    {
        int32_t count = -1; // -1: never built
        std::vector<Sample> samples;
    };
    // Appends a zeroed pair to an existing row and returns it.
    Sample& AppendRowSample(int32_t row);
    bool StoreChangedSince(int32_t stamp);
    int32_t StoreStamp() const;

    int32_t m_interpolation = 0;
    std::vector<Row> m_rows;
};

class CSequenceClipMaskTrack : public CSequenceBaseTrack
{
public:
    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
    CSequenceBaseTrack* m_mask = nullptr;
    CSequenceBaseTrack* m_subject = nullptr;
};

// Whether tracks of the type hold keys.
bool SequenceTrackType_HasKeys(int32_t type);
// The model name of a track type ("RealTrack" ...), null for a type without one.
const char* SequenceTrackType_ModelName(int32_t type);
// The type of a model name, SEQ_TRACK_NONE when unknown.
int32_t SequenceTrackType_FromModelName(const char* name);
// A new track of the type: its class, type, store (for the types with keys) and script class.
CSequenceBaseTrack* SequenceTrack_Create(int32_t type);

// Names of the sequence's event members, in event-index order (0 to 6), then "event_broadcast_message".
constexpr int32_t SEQUENCE_EVENT_COUNT = 7;
const char* SequenceEvent_Name(int32_t index); // null outside 0..7

class CSequence : public CSequenceBaseClass
{
public:
    CSequence();
    ~CSequence() override;

    bool Mark(uint32_t* liveBits, int32_t bitCount) override;

    void SetName(const char* name);
    // Puts a track at the front of the top-level tracks.
    void PushTrackFront(CSequenceBaseTrack* track);

    int32_t m_index = 0;
    char* m_name = nullptr;
    int32_t m_loopmode = 0;
    float m_playbackSpeed = 30.0f;
    int32_t m_playbackSpeedType = 0;
    float m_length = 0.0f;
    float m_xorigin = 0.0f, m_yorigin = 0.0f;
    float m_volume = 1.0f;
    bool m_fromGameData = false;
    CKeyFrameStore* m_messageEventKeyframes = nullptr;
    CKeyFrameStore* m_momentKeyframes = nullptr;
    CSequenceBaseTrack* m_firstTrack = nullptr;
    CSequenceBaseTrack* m_lastTrack = nullptr;
    HashMap<int32_t, int32_t> m_eventScripts{128}; // event index -> function id
};

// ---------------------------------------------------------------- global tables of the model

// Track ids: the next id a track takes (starts at 0; never reset).
int32_t SequenceTrack_NextId();
// The track with that id, null when none (a freed track never stays in the map).
CSequenceBaseTrack* SequenceTrackMap_Find(int32_t trackId);
int32_t SequenceTrackMap_Count();
void SequenceTrackMap_Destroy(); // releases the map's storage (program exit)

// The sequences, tracks, keyframes and keys whose evaluation or drawing is in progress, innermost last.
void SequenceTrackStack_Push(CSequenceBaseClass* object);
void SequenceTrackStack_Pop();
int32_t SequenceTrackStack_Count();
std::vector<CSequenceBaseClass*> SequenceTrackStack_Copy();
const std::vector<CSequenceBaseClass*>& SequenceTrackStack_View();
// Whether the object lies on the path being walked (a nested sequence met again there plays itself).
bool SequenceTrackStack_Holds(const CSequenceBaseClass* object);

// The sequence table: slot = index, the first free slot reused. Each held sequence is kept alive by the global
// object container.
int32_t Sequence_AddToTable(CSequence* sequence); // its slot
CSequence* Sequence_Get(int32_t index);            // null outside the table or for an empty slot
bool Sequence_Exists(int32_t index);
int32_t Sequence_FindByName(const char* name); // first named match in slot order, -1
const char* Sequence_GetName(int32_t index);   // null outside, empty or unnamed
int32_t Sequence_SlotCount();
int32_t Sequence_HeldCount();
// Empties a slot (the sequence leaves the container and is left to the collector); false for an empty slot.
bool Sequence_RemoveFromTable(int32_t index);
// Ends the game: every sequence leaves its table and the container; the table is emptied.
void Sequence_Shutdown();
// Binds the sequences' event scripts and moment keys to method values (once per game preparation).
bool Sequence_BindEventScripts();
