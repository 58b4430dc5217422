/*
 * Implements the lifetime, change tracking and lookup of sequences and their tracks. A
 * construction or a touch takes a stamp from one shared counter, and later queries compare stamps
 * to decide whether derived data is stale. Tracks enter an id map as they are built, which lets
 * links between them be stored as ids and resolved on demand. Sequences enter a slot table only
 * when added explicitly. Marking follows the pointers between these objects, so code that stores a
 * new one has to notify the collector as well.
 */
#include "sequence/SequenceModel.h"

#include <algorithm>
#include <cstring>

#include "core/CStringRoutines.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "sequence/AnimCurve.h"
#include "sequence/SequenceScriptView.h"
#include "sequence/Keyframes.h"
#include "sequence/SequenceSlotTable.h"

namespace {

int32_t g_seqChangeCounter = 1;
int32_t g_seqTrackCounter = 0;

// Created on first use and never deleted, so a track destroyed during program teardown can still
// reach the map from its destructor.
HashMap<int32_t, CSequenceBaseTrack*, HashMapMixedKeyOps<int32_t>>& TrackMap()
{
    static HashMap<int32_t, CSequenceBaseTrack*, HashMapMixedKeyOps<int32_t>>* map = new HashMap<int32_t, CSequenceBaseTrack*, HashMapMixedKeyOps<int32_t>>(128);
    return *map;
}

std::vector<CSequenceBaseClass*> g_seqTrackStack;

SequenceSlotTable<CSequence> g_seqTable;

const char* const kSeqEventNames[] = {"event_create",     "event_destroy",  "event_clean_up",
                                      "event_step",       "event_step_begin", "event_step_end",
                                      "event_async_system", "event_broadcast_message"};

struct SeqTrackTypeName
{
    int32_t type;
    const char* name;
};
// In the order the data reader tries them.
const SeqTrackTypeName kSeqTrackTypeNames[] = {
    {SEQ_TRACK_REAL, "RealTrack"},
    {SEQ_TRACK_GRAPHIC, "GraphicTrack"},
    {SEQ_TRACK_INSTANCE, "InstanceTrack"},
    {SEQ_TRACK_COLOUR, "ColourTrack"},
    {SEQ_TRACK_SPRITEFRAMES, "SpriteFramesTrack"},
    {SEQ_TRACK_SEQUENCE, "SequenceTrack"},
    {SEQ_TRACK_AUDIO, "AudioTrack"},
    {SEQ_TRACK_GROUP, "GroupTrack"},
    {SEQ_TRACK_CLIPMASK, "ClipMaskTrack"},
    {SEQ_TRACK_CLIPMASK_MASK, "ClipMask_Mask"},
    {SEQ_TRACK_CLIPMASK_SUBJECT, "ClipMask_Subject"},
    {SEQ_TRACK_STRING, "StringTrack"},
    {SEQ_TRACK_BOOL, "BoolTrack"},
};

// The old string is released before the copy is made, so the text passed in must not point into
// the field being replaced.
void ReplaceText(char*& field, const char* text)
{
    MM_FREE(field);
    field = VM_StrDup(text);
}

} // namespace

int32_t Sequence_ChangeCounter()
{
    return g_seqChangeCounter;
}

// ---------------------------------------------------------------- the base class

CSequenceBaseClass::CSequenceBaseClass() : ZBObjectBase(0, KIND_UNSET)
{
    GC_RegisterObject(this);
    m_stamp = g_seqChangeCounter;
    // Set before the counter advances, so the first ChangedSince always recomputes. The first
    // object gets stamp 1 and recomputed-at 1 while the counter moves to 2.
    m_recomputedAt = g_seqChangeCounter;
    ++g_seqChangeCounter;
}

CSequenceBaseClass::~CSequenceBaseClass()
{
    if (m_tableIndex >= 0) GC_UnregisterObject(this);
}

void CSequenceBaseClass::Free(bool recycle)
{
    PreFree();
    FreeVariables(recycle, nullptr);
    delete this;
}

// PreFree is not called on this path; a track's curves and id are still released, because its
// destructor does that itself.
void CSequenceBaseClass::ThreadFree(bool recycle, GCReleaseRecord* record)
{
    FreeVariables(recycle, record);
    delete this;
}

bool CSequenceBaseClass::ChangedSince(int32_t s)
{
    // Any change in the model advances the counter, so an equal value proves nothing has changed
    // since the last recompute. With recomputed-at 7 and counter 9 the stamp is recomputed once,
    // and further calls skip it until the counter reaches 10.
    if (m_recomputedAt < g_seqChangeCounter) {
        RecomputeStamp();
        m_recomputedAt = g_seqChangeCounter;
    }
    return s < m_stamp;
}

int32_t CSequenceBaseClass::Touch()
{
    // The stamp takes the value before the increment, so the counter stays above it and the next
    // ChangedSince recomputes. At counter 9 the stamp becomes 9 and 10 is returned;
    // ChangedSince(8) is then true.
    m_stamp = g_seqChangeCounter;
    return ++g_seqChangeCounter;
}

void Sequence_PushGrey(ZBObjectBase* object)
{
    if (object != nullptr) GC_PushGrey(object, false);
}

// ---------------------------------------------------------------- tracks

bool SequenceTrackType_HasKeys(int32_t type)
{
    // Accepts 1 to 7, 13 and 14. The clip mask types (8 to 10) and groups (11) hold no keys.
    return (type >= SEQ_TRACK_GRAPHIC && type <= SEQ_TRACK_SEQUENCE) || type == SEQ_TRACK_SPRITEFRAMES ||
           type == SEQ_TRACK_INSTANCE;
}

const char* SequenceTrackType_ModelName(int32_t type)
{
    for (const SeqTrackTypeName& e : kSeqTrackTypeNames)
        if (e.type == type) return e.name;
    return nullptr;
}

int32_t SequenceTrackType_FromModelName(const char* name)
{
    if (name == nullptr) return SEQ_TRACK_NONE;
    for (const SeqTrackTypeName& e : kSeqTrackTypeNames)
        if (std::strcmp(e.name, name) == 0) return e.type;
    return SEQ_TRACK_NONE;
}

CSequenceBaseTrack* SequenceTrack_Create(int32_t type)
{
    CSequenceBaseTrack* track;
    // Real and colour tracks need the sample rows and clip masks need their mask and subject
    // pointers; the other types get by with the base class and differ only in m_type.
    if (type == SEQ_TRACK_REAL || type == SEQ_TRACK_COLOUR) {
        track = new CSequenceParameterTrack();
    } else if (type == SEQ_TRACK_CLIPMASK) {
        track = new CSequenceClipMaskTrack();
    } else {
        track = new CSequenceBaseTrack();
    }
    track->m_type = type;
    SequenceScriptView_Install(track);
    const int32_t keyKind = SequenceKeyKind_ForTrack(type);
    // A negative kind means the type has no keys; the store then stays null, and callers of
    // GetKeyframeStore must expect that.
    if (keyKind >= 0) track->SetKeyframeStore(new CKeyFrameStore(keyKind));
    return track;
}

CSequenceBaseTrack::CSequenceBaseTrack()
{
    m_kind = OBJECT_KIND_SEQUENCETRACK;
    m_trackId = g_seqTrackCounter++;
    // The map holds a plain pointer that Mark never follows, so the entry must be removed before
    // the track's memory goes.
    TrackMap().Insert(m_trackId, this);
}

CSequenceBaseTrack::~CSequenceBaseTrack()
{
    // A track deleted without the collector (a test, a failed build) still leaves the map and its curves.
    ReleaseCurvesAndId();
    MM_FREE(m_name);
    // The map stores only pointers; the track owns the tags and has to delete them before the map
    // itself.
    if (m_tags != nullptr) {
        for (auto& e : *m_tags)
            delete e.value;
        delete m_tags;
    }
}

// Runs up to three times for one track: from Free, from the PreFree that the base Free calls, and
// from the destructor. Repeats do nothing, since the first run empties both vectors and removes
// the map entry.
void CSequenceBaseTrack::ReleaseCurvesAndId()
{
    // The slot recorded when the curve was appended is compared by address: the curve itself may be gone.
    for (size_t i = 0; i < m_curves.size(); ++i)
        if (m_curves[i] != nullptr && AnimCurveTable_Get(m_curveSlots[i]) == m_curves[i])
            AnimCurveTable_Remove(m_curveSlots[i]);
    m_curves.clear();
    m_curveSlots.clear();
    CSequenceBaseTrack** found = TrackMap().FindValue(m_trackId);
    if (found != nullptr && *found == this) TrackMap().Delete(m_trackId);
}

void CSequenceBaseTrack::Free(bool recycle)
{
    ReleaseCurvesAndId();
    CSequenceBaseClass::Free(recycle);
}

void CSequenceBaseTrack::PreFree()
{
    ReleaseCurvesAndId();
    ZBObjectBase::PreFree();
}

bool CSequenceBaseTrack::Mark(uint32_t* liveBits, int32_t bitCount)
{
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    for (CAnimCurve* curve : m_curves)
        Sequence_PushGrey(curve);
    // m_lastSubTrack needs no push of its own, because it is reached from m_firstSubTrack through
    // the m_next chain.
    Sequence_PushGrey(m_parent);
    Sequence_PushGrey(m_firstSubTrack);
    Sequence_PushGrey(m_next);
    Sequence_PushGrey(m_keyframeStore);
    // A link counts as a reference too: pushing the target and the resolved store keeps alive what
    // the link tag's cached pointer refers to.
    Sequence_PushGrey(GetResolvedKeyframeStore());
    Sequence_PushGrey(GetLinkedTrack());
    return true;
}

TrackTag* CSequenceBaseTrack::FindTag(int32_t kind) const
{
    if (m_tags == nullptr) return nullptr;
    TrackTag** tag = m_tags->FindValue(kind);
    return tag != nullptr ? *tag : nullptr;
}

void CSequenceBaseTrack::AddTag(TrackTag* tag)
{
    if (m_tags == nullptr) m_tags = new HashMap<int32_t, TrackTag*, HashMapMixedKeyOps<int32_t>>(8);
    // The track takes ownership of the new tag and deletes the old one of that kind here, so the
    // tag passed in must not be the one already held.
    RemoveTag(tag->kind);
    m_tags->Insert(tag->kind, tag);
}

void CSequenceBaseTrack::RemoveTag(int32_t kind)
{
    if (m_tags == nullptr) return;
    TrackTag** tag = m_tags->FindValue(kind);
    if (tag == nullptr) return;
    delete *tag;
    m_tags->Delete(kind);
}

CSequenceBaseTrack* CSequenceBaseTrack::GetLinkedTrack()
{
    auto* link = static_cast<TagLink*>(FindTag(TRACK_TAG_LINK));
    if (link == nullptr) return nullptr;
    // Only a hit is cached. An id that names no track yet is looked up again on the next call, so
    // a link may be set before its target exists.
    if (link->linkedTrack == nullptr) link->linkedTrack = SequenceTrackMap_Find(link->linkedTrackId);
    return link->linkedTrack;
}

CKeyFrameStore* CSequenceBaseTrack::GetResolvedKeyframeStore()
{
    // A chain of links is short; one that comes back to a track on it is treated as no link at all.
    CSequenceBaseTrack* chain[16];
    int32_t length = 0;
    std::vector<CSequenceBaseTrack*> longChain;
    CSequenceBaseTrack* track = this;
    for (;;) {
        CSequenceBaseTrack* linked = track->GetLinkedTrack();
        if (linked == nullptr) return track->GetKeyframeStore();
        // This track is never put on the chain, so a loop back to it needs its own test. For links
        // A to B to C to B, the chain holds B and C when B turns up again, and A's own store is
        // returned.
        if (linked == this) return GetKeyframeStore();
        bool seen = false;
        for (int32_t i = 0; i < length && !seen; ++i)
            seen = chain[i] == linked;
        for (CSequenceBaseTrack* t : longChain)
            seen = seen || t == linked;
        if (seen) return GetKeyframeStore();
        // The first 16 linked tracks fit the fixed array, so only a longer chain allocates memory.
        if (length < 16)
            chain[length++] = linked;
        else
            longChain.push_back(linked);
        track = linked;
    }
}

void CSequenceBaseTrack::SetName(const char* name)
{
    ReplaceText(m_name, name);
}

void CSequenceBaseTrack::SetKeyframeStore(CKeyFrameStore* store)
{
    m_keyframeStore = store;
    // Tells the collector about the new reference; without it, a mark already under way could miss
    // the store.
    GC_WriteBarrier(this, store);
}

void CSequenceBaseTrack::AppendCurve(CAnimCurve* curve)
{
    if (m_curves.size() == m_curves.capacity()) m_curves.reserve(m_curves.empty() ? 1 : m_curves.size() * 2);
    m_curves.push_back(curve);
    // Kept parallel to m_curves, with -1 standing in for a null curve. The curve must already be
    // in the curve table, because release finds it again through the slot recorded here.
    m_curveSlots.push_back(curve != nullptr ? curve->m_index : -1);
    GC_WriteBarrier(this, curve);
}

// Pushing A, B, C yields the order C, B, A with A as the last. The track must not be in another
// list: its old links are overwritten, not unhooked.
void CSequenceBaseTrack::PushSubTrackFront(CSequenceBaseTrack* track)
{
    track->m_parent = this;
    GC_WriteBarrier(track, this);
    track->m_previous = nullptr;
    track->m_next = m_firstSubTrack;
    GC_WriteBarrier(track, m_firstSubTrack);
    if (m_firstSubTrack != nullptr) {
        m_firstSubTrack->m_previous = track;
        GC_WriteBarrier(m_firstSubTrack, track);
    } else {
        m_lastSubTrack = track;
    }
    m_firstSubTrack = track;
    GC_WriteBarrier(this, track);
}

CSequenceParameterTrack::Sample& CSequenceParameterTrack::AppendRowSample(int32_t row)
{
    Row& r = m_rows[static_cast<size_t>(row)];
    if (r.samples.size() == r.samples.capacity()) r.samples.reserve(r.samples.empty() ? 1 : r.samples.size() * 2);
    r.samples.push_back(Sample{0.0f, 0.0f});
    // The first append takes the count from -1 to 1, which marks the row as built. The returned
    // reference holds only until the next append to this row, which may move the samples.
    r.count = static_cast<int32_t>(r.samples.size());
    return r.samples.back();
}

bool CSequenceParameterTrack::StoreChangedSince(int32_t stamp)
{
    return m_keyframeStore != nullptr && m_keyframeStore->ChangedSince(stamp);
}

int32_t CSequenceParameterTrack::StoreStamp() const
{
    // Stamps start at 1, so -1 lies below any real stamp and cannot be mistaken for one.
    return m_keyframeStore != nullptr ? m_keyframeStore->m_stamp : -1;
}

bool CSequenceClipMaskTrack::Mark(uint32_t* liveBits, int32_t bitCount)
{
    if (!CSequenceBaseTrack::Mark(liveBits, bitCount)) return false;
    // For a linked clip mask the base Mark has already pushed the target track, so the mask and
    // subject are pushed only when there is no link.
    if (GetLinkedTrack() == nullptr) {
        Sequence_PushGrey(m_mask);
        Sequence_PushGrey(m_subject);
    }
    return true;
}

// ---------------------------------------------------------------- sequences

const char* SequenceEvent_Name(int32_t index)
{
    // The upper bound is inclusive because the table has one name more than SEQUENCE_EVENT_COUNT:
    // 7 gives "event_broadcast_message" and 8 gives null.
    return index >= 0 && index <= SEQUENCE_EVENT_COUNT ? kSeqEventNames[index] : nullptr;
}

CSequence::CSequence()
{
    m_kind = OBJECT_KIND_SEQUENCE;
    SequenceScriptView_Install(this);
    for (const char* name : kSeqEventNames)
        AddReal(name, -1.0, 0);
    m_messageEventKeyframes = new CKeyFrameStore(SEQ_KEY_MESSAGE);
    GC_WriteBarrier(this, m_messageEventKeyframes);
    m_momentKeyframes = new CKeyFrameStore(SEQ_KEY_MOMENT);
    GC_WriteBarrier(this, m_momentKeyframes);
}

// m_index is 0 until the sequence is added to the table, so the comparison with the slot's holder
// stops a sequence that was never added from emptying slot 0.
CSequence::~CSequence()
{
    // A sequence freed while the table still names it (the heap torn down whole) leaves its slot.
    if (Sequence_Get(m_index) == this) g_seqTable.Forget(m_index);
    MM_FREE(m_name);
}

bool CSequence::Mark(uint32_t* liveBits, int32_t bitCount)
{
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    Sequence_PushGrey(m_messageEventKeyframes);
    Sequence_PushGrey(m_momentKeyframes);
    for (CSequenceBaseTrack* t = m_firstTrack; t != nullptr; t = t->m_next)
        Sequence_PushGrey(t);
    return true;
}

void CSequence::SetName(const char* name)
{
    ReplaceText(m_name, name);
}

// Links like PushSubTrackFront but leaves m_parent alone, so a new top-level track keeps a null
// parent.
void CSequence::PushTrackFront(CSequenceBaseTrack* track)
{
    track->m_previous = nullptr;
    track->m_next = m_firstTrack;
    GC_WriteBarrier(track, m_firstTrack);
    if (m_firstTrack != nullptr) {
        m_firstTrack->m_previous = track;
        GC_WriteBarrier(m_firstTrack, track);
    } else {
        m_lastTrack = track;
    }
    m_firstTrack = track;
    GC_WriteBarrier(this, track);
}

// ---------------------------------------------------------------- global tables

int32_t SequenceTrack_NextId()
{
    return g_seqTrackCounter;
}

CSequenceBaseTrack* SequenceTrackMap_Find(int32_t trackId)
{
    CSequenceBaseTrack** found = TrackMap().FindValue(trackId);
    return found != nullptr ? *found : nullptr;
}

int32_t SequenceTrackMap_Count()
{
    return TrackMap().Count();
}

void SequenceTrackMap_Destroy()
{
    TrackMap().Init(128);
}

void SequenceTrackStack_Push(CSequenceBaseClass* track)
{
    if (g_seqTrackStack.size() == g_seqTrackStack.capacity())
        g_seqTrackStack.reserve(g_seqTrackStack.empty() ? 1 : g_seqTrackStack.size() * 2);
    g_seqTrackStack.push_back(track);
}

// Removes whatever is innermost without checking which object it is, so each push needs its
// matching pop in reverse order. An empty stack is left as it is.
void SequenceTrackStack_Pop()
{
    if (!g_seqTrackStack.empty()) g_seqTrackStack.pop_back();
}

int32_t SequenceTrackStack_Count()
{
    return static_cast<int32_t>(g_seqTrackStack.size());
}

std::vector<CSequenceBaseClass*> SequenceTrackStack_Copy()
{
    return g_seqTrackStack;
}

// A live reference: a push or pop while iterating over it can invalidate iterators. Use
// SequenceTrackStack_Copy where the stack may change meanwhile.
const std::vector<CSequenceBaseClass*>& SequenceTrackStack_View()
{
    return g_seqTrackStack;
}

bool SequenceTrackStack_Holds(const CSequenceBaseClass* object)
{
    return std::find(g_seqTrackStack.begin(), g_seqTrackStack.end(), object) != g_seqTrackStack.end();
}

int32_t Sequence_AddToTable(CSequence* sequence)
{
    // The slot is written back into the sequence because its destructor and Sequence_FindByName
    // both rely on m_index.
    sequence->m_index = g_seqTable.Add(sequence);
    return sequence->m_index;
}

CSequence* Sequence_Get(int32_t index)
{
    return g_seqTable.Get(index);
}

bool Sequence_Exists(int32_t index)
{
    return Sequence_Get(index) != nullptr;
}

int32_t Sequence_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (CSequence* s : g_seqTable.slots)
        if (s != nullptr && s->m_name != nullptr && std::strcmp(s->m_name, name) == 0) return s->m_index;
    return -1;
}

const char* Sequence_GetName(int32_t index)
{
    // The returned text belongs to the sequence and is gone once it is renamed or destroyed.
    const CSequence* s = Sequence_Get(index);
    return s != nullptr ? s->m_name : nullptr;
}

int32_t Sequence_SlotCount()
{
    return g_seqTable.SlotCount();
}

int32_t Sequence_HeldCount()
{
    return g_seqTable.count;
}

bool Sequence_RemoveFromTable(int32_t index)
{
    return g_seqTable.Remove(index);
}

void Sequence_Shutdown()
{
    // The change and track id counters are not reset, so stamps and ids carry on from their last
    // values in a later game.
    g_seqTable.Clear();
    g_seqTrackStack.clear();
    // The classes' prototypes go with the heap the game ran on.
    SequenceScriptView_ForgetPrototypes();
}
