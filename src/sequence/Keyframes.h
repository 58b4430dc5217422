// Keys, keyframes and keyframe stores of the sequence model. A store is a list of keyframes sorted by frame; a
// keyframe has a position, a length and two flags, and holds one key per channel; a key holds the values of one
// kind (a sprite index, a sound, a real, a colour, a text ...). A store holds keys of one kind only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/HashMap.h"
#include "sequence/SequenceModel.h"

class CAnimCurve;

enum SequenceKeyKind : int32_t
{
    SEQ_KEY_GRAPHIC,
    SEQ_KEY_SPRITEFRAMES,
    SEQ_KEY_INSTANCE,
    SEQ_KEY_SEQUENCE,
    SEQ_KEY_AUDIO,
    SEQ_KEY_BOOL,
    SEQ_KEY_STRING,
    SEQ_KEY_REAL,
    SEQ_KEY_COLOUR,
    SEQ_KEY_MESSAGE,
    SEQ_KEY_MOMENT,
    SEQ_KEY_KIND_COUNT
};

// The key kind of a track type's store; -1 for the types without keys.
int32_t SequenceKeyKind_ForTrack(int32_t trackType);
// The script class name of a key kind ("SequenceGraphicKeyframeData" ...).
const char* SequenceKeyKind_ClassName(int32_t keyKind);

class CTrackKeyBase : public CSequenceBaseClass
{
public:
    explicit CTrackKeyBase(int32_t keyKind);
    int32_t m_keyKind;
    int32_t m_channel = -1;
};

class CGraphicTrackKey : public CTrackKeyBase
{
public:
    CGraphicTrackKey() : CTrackKeyBase(SEQ_KEY_GRAPHIC) {}
    int32_t m_spriteIndex = -1;
};
class CSpriteFramesTrackKey : public CTrackKeyBase
{
public:
    CSpriteFramesTrackKey() : CTrackKeyBase(SEQ_KEY_SPRITEFRAMES) {}
    int32_t m_imageIndex = 0;
};
class CInstanceTrackKey : public CTrackKeyBase
{
public:
    CInstanceTrackKey() : CTrackKeyBase(SEQ_KEY_INSTANCE) {}
    int32_t m_objectIndex = -1;
};
class CSequenceTrackKey : public CTrackKeyBase
{
public:
    CSequenceTrackKey() : CTrackKeyBase(SEQ_KEY_SEQUENCE) {}
    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
    int32_t m_sequence = -1;
};
class CAudioTrackKey : public CTrackKeyBase
{
public:
    CAudioTrackKey() : CTrackKeyBase(SEQ_KEY_AUDIO) {}
    int32_t m_soundIndex = -1;
    int32_t m_emitterIndex = -1;
    int32_t m_playbackMode = 0;
};
class CBoolTrackKey : public CTrackKeyBase
{
public:
    CBoolTrackKey() : CTrackKeyBase(SEQ_KEY_BOOL) {}
    uint8_t m_value = 0;
};
class CStringTrackKey : public CTrackKeyBase
{
public:
    CStringTrackKey() : CTrackKeyBase(SEQ_KEY_STRING) {}
    ~CStringTrackKey() override;
    void SetValue(const char* text); // a copy (null for none)
    char* m_value = nullptr;
};
// Real and colour keys: a value and, optionally, a curve of the curve table or one of their own.
class CCurveTrackKey : public CTrackKeyBase
{
public:
    explicit CCurveTrackKey(int32_t keyKind) : CTrackKeyBase(keyKind) {}
    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
    void SetEmbeddedCurve(CAnimCurve* curve);
    int32_t m_hasEmbeddedCurve = 0;
    int32_t m_curveIndex = -1;
    CAnimCurve* m_embeddedCurve = nullptr;
};
class CRealTrackKey : public CCurveTrackKey
{
public:
    CRealTrackKey() : CCurveTrackKey(SEQ_KEY_REAL) {}
    float m_value = 0.0f;
};
class CColorTrackKey : public CCurveTrackKey
{
public:
    CColorTrackKey() : CCurveTrackKey(SEQ_KEY_COLOUR) {}
    uint32_t m_colour = 0xFFFFFFFFu; // byte 3 alpha
};
class CMessageEventKey : public CTrackKeyBase
{
public:
    CMessageEventKey() : CTrackKeyBase(SEQ_KEY_MESSAGE) {}
    ~CMessageEventKey() override;
    void AddEvent(const char* text); // a copy (null for none)
    std::vector<char*> m_events;
};
// A moment key names a script; once the scripts are bound its member "event" holds a method value (-1 before).
class CMomentEventKey : public CTrackKeyBase
{
public:
    CMomentEventKey();
    ~CMomentEventKey() override;
    void SetEventName(const char* text);
    char* m_eventName = nullptr;
};

// A new key of a kind with the defaults of its class.
CTrackKeyBase* SequenceKey_Create(int32_t keyKind);

// The channel map of a keyframe: channel number -> key.
using KeyChannelMap = HashMap<int32_t, CTrackKeyBase*>;

class Keyframe : public CSequenceBaseClass
{
public:
    explicit Keyframe(int32_t keyKind);
    ~Keyframe() override;
    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
    void RecomputeStamp() override;

    // The key of the first used entry of the channel map (null without keys).
    CTrackKeyBase* FirstKey() const;
    CTrackKeyBase* FindKey(int32_t channel) const;

    int32_t m_keyKind;
    float m_frame = 0.0f;
    float m_length = 0.0f;
    bool m_stretch = false;
    bool m_disabled = false;
    KeyChannelMap* m_channels;
};

class CKeyFrameStore : public CSequenceBaseClass
{
public:
    explicit CKeyFrameStore(int32_t keyKind);
    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
    void RecomputeStamp() override;

    int32_t GetKeyframeCount() const { return static_cast<int32_t>(m_keyframes.size()); }
    Keyframe* At(int32_t i) const { return m_keyframes[static_cast<size_t>(i)]; }
    // Adds a keyframe that takes over the channel map (keys must be of the store's kind). False, with nothing
    // changed and the map left to the caller, when a keyframe at exactly that frame is held already.
    bool AddKeyframe(float frame, float length, bool stretch, bool disabled, KeyChannelMap* channels);
    // Index of the first keyframe with frame > f (the count when none).
    int32_t UpperBound(float f) const;

    int32_t m_keyKind;
    std::vector<Keyframe*> m_keyframes;
};
