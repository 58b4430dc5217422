/*
 * Builds the keys, keyframes and stores of the sequence model, keeps them alive for the garbage
 * collector and tracks their changes. A store inserts keyframes in frame order, and each keyframe
 * owns a map from channel to key. Marking runs down from store to keyframe to key, and on to the
 * curves and sequences that keys name by number. Change stamps travel the other way: a store takes
 * the newest stamp of its keyframes, and a keyframe that of its keys or their curves. Texts are
 * private copies that their key frees.
 */
#include "sequence/Keyframes.h"

#include "core/CStringRoutines.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "sequence/AnimCurve.h"
#include "sequence/SequenceScriptView.h"

namespace {

// Indexed by SequenceKeyKind, so the order must follow the enum. The last name, the general one,
// serves the moment key. The array size is fixed by the enum, so a forgotten name would compile
// and leave a null at the end.
const char* const kSeqKeyClassNames[SEQ_KEY_KIND_COUNT] = {
    "SequenceGraphicKeyframeData", "SequenceSpriteFramesKeyframeData", "SequenceInstanceKeyframeData",
    "SequenceSequenceKeyframeData", "SequenceAudioKeyframeData",       "SequenceBoolKeyframeData",
    "SequenceStringKeyframeData",   "SequenceRealKeyframeData",        "SequenceColourKeyframeData",
    "SequenceMessageEventKeyframeData", "SequenceKeyframeData",
};

} // namespace

// No track type leads to the message or moment kinds; stores of those have to be given their kind
// directly.
int32_t SequenceKeyKind_ForTrack(int32_t trackType)
{
    switch (trackType) {
    case SEQ_TRACK_GRAPHIC: return SEQ_KEY_GRAPHIC;
    case SEQ_TRACK_AUDIO: return SEQ_KEY_AUDIO;
    case SEQ_TRACK_REAL: return SEQ_KEY_REAL;
    case SEQ_TRACK_COLOUR: return SEQ_KEY_COLOUR;
    case SEQ_TRACK_BOOL: return SEQ_KEY_BOOL;
    case SEQ_TRACK_STRING: return SEQ_KEY_STRING;
    case SEQ_TRACK_SEQUENCE: return SEQ_KEY_SEQUENCE;
    case SEQ_TRACK_SPRITEFRAMES: return SEQ_KEY_SPRITEFRAMES;
    case SEQ_TRACK_INSTANCE: return SEQ_KEY_INSTANCE;
    default: return -1;
    }
}

const char* SequenceKeyKind_ClassName(int32_t keyKind)
{
    return keyKind >= 0 && keyKind < SEQ_KEY_KIND_COUNT ? kSeqKeyClassNames[keyKind] : nullptr;
}

CTrackKeyBase::CTrackKeyBase(int32_t keyKind) : m_keyKind(keyKind)
{
    m_kind = OBJECT_KIND_TRACKKEY;
    // This runs before the derived class sets its fields, so the install can rely on m_keyKind but
    // not on the values of the key.
    SequenceScriptView_Install(this);
}

bool CSequenceTrackKey::Mark(uint32_t* liveBits, int32_t bitCount)
{
    // A false from the base ends the marking here, and the caller gets the same answer.
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    // The key holds a number, which the collector can't follow, so the sequence is looked up and
    // pushed by hand.
    Sequence_PushGrey(Sequence_Get(m_sequence));
    return true;
}

CStringTrackKey::~CStringTrackKey()
{
    MM_FREE(m_value);
}

void CStringTrackKey::SetValue(const char* text)
{
    // The old text is freed before the new one is copied, so text must not point into m_value.
    MM_FREE(m_value);
    m_value = VM_StrDup(text);
}

bool CCurveTrackKey::Mark(uint32_t* liveBits, int32_t bitCount)
{
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    // Both links are pushed without looking at m_hasEmbeddedCurve, so a curve stays alive
    // whichever way the key refers to it.
    Sequence_PushGrey(AnimCurveTable_Get(m_curveIndex));
    Sequence_PushGrey(m_embeddedCurve);
    return true;
}

void CCurveTrackKey::SetEmbeddedCurve(CAnimCurve* curve)
{
    m_embeddedCurve = curve;
    GC_WriteBarrier(this, curve);
}

CMessageEventKey::~CMessageEventKey()
{
    for (char* text : m_events)
        MM_FREE(text);
}

void CMessageEventKey::AddEvent(const char* text)
{
    m_events.push_back(VM_StrDup(text));
}

CMomentEventKey::CMomentEventKey() : CTrackKeyBase(SEQ_KEY_MOMENT)
{
    AddReal("event", -1.0, 0);
}

CMomentEventKey::~CMomentEventKey()
{
    MM_FREE(m_eventName);
}

void CMomentEventKey::SetEventName(const char* text)
{
    MM_FREE(m_eventName);
    m_eventName = VM_StrDup(text);
}

// Gives null for a number outside the enum, so callers with an unchecked kind must test the
// result.
CTrackKeyBase* SequenceKey_Create(int32_t keyKind)
{
    switch (keyKind) {
    case SEQ_KEY_GRAPHIC: return new CGraphicTrackKey();
    case SEQ_KEY_SPRITEFRAMES: return new CSpriteFramesTrackKey();
    case SEQ_KEY_INSTANCE: return new CInstanceTrackKey();
    case SEQ_KEY_SEQUENCE: return new CSequenceTrackKey();
    case SEQ_KEY_AUDIO: return new CAudioTrackKey();
    case SEQ_KEY_BOOL: return new CBoolTrackKey();
    case SEQ_KEY_STRING: return new CStringTrackKey();
    case SEQ_KEY_REAL: return new CRealTrackKey();
    case SEQ_KEY_COLOUR: return new CColorTrackKey();
    case SEQ_KEY_MESSAGE: return new CMessageEventKey();
    case SEQ_KEY_MOMENT: return new CMomentEventKey();
    default: return nullptr;
    }
}

// ---------------------------------------------------------------- keyframes

Keyframe::Keyframe(int32_t keyKind) : m_keyKind(keyKind), m_channels(new KeyChannelMap(1))
{
    m_kind = OBJECT_KIND_KEYFRAME;
    SequenceScriptView_Install(this);
}

Keyframe::~Keyframe()
{
    // The map belongs to the keyframe, but the keys in it are collected objects and are not
    // deleted here.
    delete m_channels;
}

bool Keyframe::Mark(uint32_t* liveBits, int32_t bitCount)
{
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    for (auto& e : *m_channels)
        Sequence_PushGrey(e.value);
    return true;
}

void Keyframe::RecomputeStamp()
{
    // Children are compared with the stamp held on entry while m_stamp climbs to the highest one
    // found: from 5, keys stamped 9 and 7 give 9.
    const int32_t s = m_stamp;
    for (auto& e : *m_channels) {
        if (e.value == nullptr) continue;
        if (m_keyKind == SEQ_KEY_REAL) {
            // A real track's keyframe follows the table curves its keys name, not the keys themselves.
            CAnimCurve* curve = AnimCurveTable_Get(static_cast<CRealTrackKey*>(e.value)->m_curveIndex);
            if (curve != nullptr && curve->ChangedSince(s) && curve->m_stamp > m_stamp) m_stamp = curve->m_stamp;
        } else if (e.value->ChangedSince(s) && e.value->m_stamp > m_stamp) {
            m_stamp = e.value->m_stamp;
        }
    }
}

CTrackKeyBase* Keyframe::FirstKey() const
{
    // Returns in the first round; the map's own order decides which key that is, not the channel
    // number.
    for (auto& e : *m_channels)
        return e.value;
    return nullptr;
}

CTrackKeyBase* Keyframe::FindKey(int32_t channel) const
{
    CTrackKeyBase** key = m_channels->FindValue(channel);
    return key != nullptr ? *key : nullptr;
}

// ---------------------------------------------------------------- stores

CKeyFrameStore::CKeyFrameStore(int32_t keyKind) : m_keyKind(keyKind)
{
    m_kind = OBJECT_KIND_KEYFRAMESTORE;
    SequenceScriptView_Install(this);
}

bool CKeyFrameStore::Mark(uint32_t* liveBits, int32_t bitCount)
{
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    for (Keyframe* k : m_keyframes)
        Sequence_PushGrey(k);
    return true;
}

void CKeyFrameStore::RecomputeStamp()
{
    const int32_t s = m_stamp;
    for (Keyframe* k : m_keyframes)
        if (k != nullptr && k->ChangedSince(s) && k->m_stamp > m_stamp) m_stamp = k->m_stamp;
}

int32_t CKeyFrameStore::UpperBound(float f) const
{
    // Binary search that moves past equal frames. With frames 0, 10, 20 and f = 10, mid 1 is not
    // greater, so lo becomes 2; mid 2 is greater, so hi becomes 2 and the result is 2.
    size_t lo = 0, hi = m_keyframes.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (m_keyframes[mid]->m_frame > f)
            hi = mid;
        else
            lo = mid + 1;
    }
    return static_cast<int32_t>(lo);
}

bool CKeyFrameStore::AddKeyframe(float frame, float length, bool stretch, bool disabled, KeyChannelMap* channels)
{
    const int32_t at = UpperBound(frame);
    // UpperBound steps past an equal frame, so a duplicate can sit nowhere but just before the
    // insert position.
    if (at > 0 && m_keyframes[static_cast<size_t>(at - 1)]->m_frame == frame) return false;
    if (m_keyframes.size() == m_keyframes.capacity())
        m_keyframes.reserve(m_keyframes.empty() ? 1 : m_keyframes.size() * 2);
    Keyframe* k = new Keyframe(m_keyKind);
    k->m_frame = frame;
    k->m_length = length;
    k->m_stretch = stretch;
    k->m_disabled = disabled;
    if (channels != nullptr) {
        // The new keyframe came with an empty map of its own, which must go before the caller's
        // map takes its place. The keys in that map are new links of this keyframe, hence a
        // barrier for each.
        delete k->m_channels;
        k->m_channels = channels;
        for (auto& e : *channels)
            GC_WriteBarrier(k, e.value);
    }
    // Inserting at the position found keeps the list sorted, which UpperBound depends on.
    m_keyframes.insert(m_keyframes.begin() + at, k);
    GC_WriteBarrier(this, k);
    k->Touch();
    Touch();
    return true;
}
