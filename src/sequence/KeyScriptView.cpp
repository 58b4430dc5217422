// The script view of keys: the channel every key has, and the values of each key class (sprites, sounds, objects,
// nested sequences, texts, reals and colours with their curves, message texts).
#include <cmath>

#include "core/GCHeap.h"
#include "sequence/AnimCurve.h"
#include "sequence/Keyframes.h"
#include "sequence/ScriptViewSupport.h"

namespace {

using seqview::HasIndex;
using seqview::RefuseIndex;
using seqview::Self;

// Getters receive the optional array index in args[0]. Setters receive the new value there, so
// their index moves to args[1]. Mixing up the two slots would test the value as if it were an
// index.
void KeyGetChannel(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CTrackKeyBase>(self)->m_channel);
}
void KeySetChannel(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    Self<CTrackKeyBase>(self)->m_channel = RValue_ToInt32(&args[0]);
}

// The field is a template argument, so each instantiation is a plain function that fits a member
// table and needs no extra data to know which field it reads.
template <typename K, int32_t K::*Field> void KeyGetInt(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<K>(self)->*Field);
}
// The converted number is stored as it comes; nothing here checks that it names an existing
// sprite, sound or object.
template <typename K, int32_t K::*Field> void KeySetInt(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    Self<K>(self)->*Field = RValue_ToInt32(&args[0]);
}

void BoolKeyGetValue(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CBoolTrackKey>(self)->m_value != 0 ? 1.0 : 0.0);
}
void BoolKeySetValue(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    // Stored as exactly 0 or 1, whatever number the script passed.
    Self<CBoolTrackKey>(self)->m_value = RValue_ToBool(&args[0]) ? 1 : 0;
}

void StringKeyGetValue(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    seqview::SetString(result, Self<CStringTrackKey>(self)->m_value);
}
void StringKeySetValue(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    // The key owns m_value and its destructor releases it with MM_FREE, so whatever is stored
    // there must be a separate block from the same allocator.
    seqview::ReplaceText(Self<CStringTrackKey>(self)->m_value, &args[0]);
}

// A value written to a real or colour key replaces its curve.
void RemoveCurve(CCurveTrackKey* key)
{
    // The three fields go together. CurveKeyGetCurve falls back to the index when there is no
    // embedded curve, so a leftover index would still bring back the old curve.
    key->m_hasEmbeddedCurve = 0;
    key->m_embeddedCurve = nullptr;
    key->m_curveIndex = -1;
}

void RealKeyGetValue(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    Builtin_SetReal(result, Self<CRealTrackKey>(self)->m_value);
}
void RealKeySetValue(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    auto* key = Self<CRealTrackKey>(self);
    // The key keeps a float, so a script reads back the rounded number: 0.1 returns as about
    // 0.1000000015.
    key->m_value = static_cast<float>(RValue_ToReal(&args[0]));
    RemoveCurve(key);
}

void CurveKeyGetCurve(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    auto* key = Self<CCurveTrackKey>(self);
    // An embedded curve wins over the index, but it takes both the flag and the pointer; with
    // either one missing the lookup goes to the curve table.
    if (key->m_hasEmbeddedCurve != 0 && key->m_embeddedCurve != nullptr) {
        seqview::SetObject(result, key->m_embeddedCurve);
        return;
    }
    seqview::SetObject(result, AnimCurveTable_Get(key->m_curveIndex));
}

// A curve object is owned (outside the table) or referred to by its index; a number naming a curve of the table
// refers to it; anything else is refused, so the key never names a curve that is not there.
void CurveKeySetCurve(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    auto* key = Self<CCurveTrackKey>(self);
    const RValue* v = &args[0];
    CAnimCurve* curve = nullptr;
    // An object of another kind leaves curve null, as does a value that is neither object nor
    // number, so the single check below covers every refusal.
    if (RValue_Kind(v) == KIND_OBJECT) {
        if (v->obj != nullptr && v->obj->m_kind == OBJECT_KIND_ANIMCURVE) curve = static_cast<CAnimCurve*>(v->obj);
    } else if (RValue_Kind(v) == KIND_REAL || RValue_Kind(v) == KIND_INT32 || RValue_Kind(v) == KIND_INT64 ||
               RValue_Kind(v) == KIND_BOOL) {
        curve = AnimCurveTable_Get(RValue_ToInt32(v));
    }
    // The next line dereferences curve, so this relies on the throw not returning. No field of the
    // key has been touched yet.
    if (curve == nullptr) VM_ThrowErrorText("Invalid curve passed to curve property of keyframe channel");
    // Index -1 marks a curve that is not in the table. Such a curve can't be found again by
    // number, so the key has to hold the pointer itself.
    if (curve->m_index == -1) {
        key->m_hasEmbeddedCurve = 1;
        key->m_curveIndex = -1;
        key->SetEmbeddedCurve(curve);
    } else {
        // For a table curve the number is enough, and the old embedded pointer is dropped so that
        // the key no longer keeps that curve alive.
        key->m_hasEmbeddedCurve = 0;
        key->m_embeddedCurve = nullptr;
        key->m_curveIndex = curve->m_index;
        // The key stores no pointer here, yet its Mark reaches the curve through the index, so the
        // collector is told of this link as well.
        GC_WriteBarrier(key, curve);
    }
}

// Colour channels in the order scripts see them (alpha first) and their bit positions in the packed colour.
constexpr int kColourKeyShifts[4] = {24, 0, 8, 16};

// Gives one channel when an index is passed, otherwise a new array of four, in the order alpha,
// then the bytes at bits 0, 8 and 16. Channels are scaled to 0..1: the packed colour 0xFF0000FF
// reads as 1, 1, 0, 0.
void ColourKeyGetColour(BUILTIN_ARGS)
{
    const uint32_t c = Self<CColorTrackKey>(self)->m_colour;
    auto channel = [c](int i) {
        return static_cast<double>(static_cast<float>(static_cast<double>((c >> kColourKeyShifts[i]) & 0xFFu) / 255.0));
    };
    if (HasIndex(&args[0])) {
        const int64_t i = seqview::IndexOf(&args[0]);
        // The range is tested on the 64-bit index, before any narrowing; 4294967296 cut to 32 bits
        // would pass as 0.
        if (i < 0 || i > 3) VM_ThrowError("trying to access index %d from an array with 4 elements", static_cast<int32_t>(i));
        Builtin_SetReal(result, channel(static_cast<int>(i)));
        return;
    }
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    // Filling from the last element down makes the first write claim all four slots; the later
    // ones land inside the array.
    for (int i = 3; i >= 0; --i) {
        RValue v = RValue_MakeReal(channel(i));
        RValue_SetArrayElement(&result, &v, nullptr, i);
    }
}

// Takes either an array of four channels in the getter's order or one packed number, and in both
// cases drops the key's curve afterwards.
void ColourKeySetColour(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    auto* key = Self<CColorTrackKey>(self);
    const RValue* v = &args[0];
    if (RValue_Kind(v) == KIND_ARRAY) {
        const RefDynamicArrayOfRValue* array = v->arr;
        if (array == nullptr || array->m_length != 4 || array->m_elements == nullptr)
            VM_ThrowErrorText("Invalid array passed to color property");
        uint32_t c = 0;
        for (int i = 0; i < 4; ++i) {
            const double channel = RValue_ToReal(&array->m_elements[i]);
            // The product is truncated, not rounded, and its low byte kept: 0.5 gives 127.5 and is
            // stored as 127, 1.0 gives 255. Values above 1 wrap instead of clamping, so 2.0 gives
            // 510 and is stored as 254.
            const uint32_t byte = static_cast<uint32_t>(static_cast<int64_t>(channel * 255.0)) & 0xFFu;
            c |= byte << kColourKeyShifts[i];
        }
        // Assigned once the four channels are converted, so the key never holds a half-built
        // colour.
        key->m_colour = c;
    } else {
        // Read as 64 bits because a packed colour with high alpha, such as 0xFF0000FF
        // (4278190335), is too large for a signed 32-bit integer.
        key->m_colour = static_cast<uint32_t>(RValue_ToInt64(v));
    }
    RemoveCurve(key);
}

// The key holds a number, not a pointer, so the sequence is looked up afresh on each read.
void SequenceKeyGetSequence(BUILTIN_ARGS)
{
    RefuseIndex(&args[0]);
    seqview::SetObject(result, Sequence_Get(Self<CSequenceTrackKey>(self)->m_sequence));
}
void SequenceKeySetSequence(BUILTIN_ARGS)
{
    RefuseIndex(&args[1]);
    auto* key = Self<CSequenceTrackKey>(self);
    const RValue* v = &args[0];
    // Stays -1, the value for no sequence, when the object passed is not a sequence; the lookup
    // below then decides.
    int32_t index = -1;
    if (RValue_Kind(v) == KIND_OBJECT) {
        if (v->obj != nullptr && v->obj->m_kind == OBJECT_KIND_SEQUENCE) index = static_cast<CSequence*>(v->obj)->m_index;
    } else {
        index = RValue_ToInt32(v);
    }
    CSequence* sequence = Sequence_Get(index);
    if (sequence == nullptr) VM_ThrowErrorText("Invalid sequence passed to sequence property of keyframe channel");
    key->m_sequence = index;
    // CSequenceTrackKey::Mark reaches the sequence through its number, so the new link is reported
    // although no pointer is stored.
    GC_WriteBarrier(key, sequence);
}

// With an index it gives one text, otherwise a new array of the texts. Scripts that change this
// array don't change the key; they have to assign it back.
void MessageKeyGetEvents(BUILTIN_ARGS)
{
    const std::vector<char*>& events = Self<CMessageEventKey>(self)->m_events;
    const int32_t count = static_cast<int32_t>(events.size());
    if (HasIndex(&args[0])) {
        const int64_t i = seqview::IndexOf(&args[0]);
        if (i < 0 || i >= count)
            VM_ThrowError("Trying to access entry %d in an array with %d elements", static_cast<int32_t>(i), count);
        seqview::SetString(result, events[static_cast<size_t>(i)]);
        return;
    }
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    for (int32_t i = count - 1; i >= 0; --i) {
        RValue text = RValue_MakeUndefined();
        // An event added without a text is held as null and appears in the array as an empty
        // string.
        RValue_SetString(&text, events[static_cast<size_t>(i)] != nullptr ? events[static_cast<size_t>(i)] : "");
        RValue_SetArrayElement(&result, &text, nullptr, i);
        // The local is released in each round, once the array has taken the text; otherwise one
        // string reference per event would be left behind.
        RValue_Free(&text);
    }
}

void MessageKeySetEvents(BUILTIN_ARGS)
{
    if (HasIndex(&args[1])) VM_ThrowErrorText("Can't currently set an individual element of the events property");
    const RValue* v = &args[0];
    // A value that is not an array is ignored without an error and the events stay as they were.
    if (RValue_Kind(v) != KIND_ARRAY || v->arr == nullptr) return;
    const RefDynamicArrayOfRValue* array = v->arr;
    if (array->m_length > 0 && array->m_elements == nullptr)
        VM_ThrowErrorText("Invalid array passed to events property");
    // The entries are all checked before the old list is touched, so a bad one at any position
    // leaves the key's events whole.
    for (int32_t i = 0; i < array->m_length; ++i) {
        const RValue* e = &array->m_elements[i];
        if (RValue_Kind(e) != KIND_STRING || e->str == nullptr || e->str->m_text == nullptr)
            VM_ThrowError("Entry %d in array passed to events property is not a string", i);
    }
    auto* key = Self<CMessageEventKey>(self);
    // The vector holds bare pointers to texts the key owns; clear() alone would drop them without
    // freeing them.
    for (char* text : key->m_events)
        MM_FREE(text);
    key->m_events.clear();
    for (int32_t i = 0; i < array->m_length; ++i)
        key->AddEvent(array->m_elements[i].str->m_text);
}

// Each key kind hands out one flat table, so the shared channel entry is repeated in every table
// through this macro.
#define SEQVIEW_CHANNEL {"channel", KeyGetChannel, KeySetChannel}

// Used for kinds without a case in KeyMembers. One is the moment key, which gets its "event"
// member from its own constructor instead.
const NativeClassMember kKeyBaseMembers[] = {SEQVIEW_CHANNEL};
const NativeClassMember kGraphicKeyMembers[] = {
    SEQVIEW_CHANNEL,
    {"spriteIndex", KeyGetInt<CGraphicTrackKey, &CGraphicTrackKey::m_spriteIndex>,
     KeySetInt<CGraphicTrackKey, &CGraphicTrackKey::m_spriteIndex>},
};
const NativeClassMember kSpriteFramesKeyMembers[] = {
    SEQVIEW_CHANNEL,
    {"imageIndex", KeyGetInt<CSpriteFramesTrackKey, &CSpriteFramesTrackKey::m_imageIndex>,
     KeySetInt<CSpriteFramesTrackKey, &CSpriteFramesTrackKey::m_imageIndex>},
};
const NativeClassMember kInstanceKeyMembers[] = {
    SEQVIEW_CHANNEL,
    {"objectIndex", KeyGetInt<CInstanceTrackKey, &CInstanceTrackKey::m_objectIndex>,
     KeySetInt<CInstanceTrackKey, &CInstanceTrackKey::m_objectIndex>},
};
const NativeClassMember kSequenceKeyMembers[] = {
    SEQVIEW_CHANNEL,
    {"sequence", SequenceKeyGetSequence, SequenceKeySetSequence},
};
const NativeClassMember kAudioKeyMembers[] = {
    SEQVIEW_CHANNEL,
    {"soundIndex", KeyGetInt<CAudioTrackKey, &CAudioTrackKey::m_soundIndex>,
     KeySetInt<CAudioTrackKey, &CAudioTrackKey::m_soundIndex>},
    {"emitterIndex", KeyGetInt<CAudioTrackKey, &CAudioTrackKey::m_emitterIndex>,
     KeySetInt<CAudioTrackKey, &CAudioTrackKey::m_emitterIndex>},
    {"playbackMode", KeyGetInt<CAudioTrackKey, &CAudioTrackKey::m_playbackMode>,
     KeySetInt<CAudioTrackKey, &CAudioTrackKey::m_playbackMode>},
};
const NativeClassMember kBoolKeyMembers[] = {SEQVIEW_CHANNEL, {"value", BoolKeyGetValue, BoolKeySetValue}};
const NativeClassMember kStringKeyMembers[] = {SEQVIEW_CHANNEL, {"value", StringKeyGetValue, StringKeySetValue}};
// The curve functions work on CCurveTrackKey, the common base of real and colour keys, so both
// tables can use them.
const NativeClassMember kRealKeyMembers[] = {
    SEQVIEW_CHANNEL,
    {"value", RealKeyGetValue, RealKeySetValue},
    {"curve", CurveKeyGetCurve, CurveKeySetCurve},
};
// Both spellings lead to the same functions and so to the same field.
const NativeClassMember kColourKeyMembers[] = {
    SEQVIEW_CHANNEL,
    {"curve", CurveKeyGetCurve, CurveKeySetCurve},
    {"color", ColourKeyGetColour, ColourKeySetColour},
    {"colour", ColourKeyGetColour, ColourKeySetColour},
};
const NativeClassMember kMessageKeyMembers[] = {SEQVIEW_CHANNEL, {"events", MessageKeyGetEvents, MessageKeySetEvents}};

#undef SEQVIEW_CHANNEL

// The count is deduced from the array itself, so adding a member to a table needs no second edit.
template <size_t N> const NativeClassMember* KeyTable(const NativeClassMember (&table)[N], int* count)
{
    *count = static_cast<int>(N);
    return table;
}

} // namespace

const NativeClassMember* seqview::KeyMembers(int32_t keyKind, int* count)
{
    // The functions in a table treat self as the class of that kind, so each case must pair a kind
    // with the table written for its class. A new kind left out here would show its channel and
    // nothing else.
    switch (keyKind) {
    case SEQ_KEY_GRAPHIC: return KeyTable(kGraphicKeyMembers, count);
    case SEQ_KEY_SPRITEFRAMES: return KeyTable(kSpriteFramesKeyMembers, count);
    case SEQ_KEY_INSTANCE: return KeyTable(kInstanceKeyMembers, count);
    case SEQ_KEY_SEQUENCE: return KeyTable(kSequenceKeyMembers, count);
    case SEQ_KEY_AUDIO: return KeyTable(kAudioKeyMembers, count);
    case SEQ_KEY_BOOL: return KeyTable(kBoolKeyMembers, count);
    case SEQ_KEY_STRING: return KeyTable(kStringKeyMembers, count);
    case SEQ_KEY_REAL: return KeyTable(kRealKeyMembers, count);
    case SEQ_KEY_COLOUR: return KeyTable(kColourKeyMembers, count);
    case SEQ_KEY_MESSAGE: return KeyTable(kMessageKeyMembers, count);
    default: return KeyTable(kKeyBaseMembers, count);
    }
}

