/*
 * Links sprites to the sequences they own. Installed hooks read, describe and release a sprite's
 * sequence, and others find its start or turn an image number into a head position. Animating a
 * layer's sprite element moves its head, picks the image there and queues the message keyframes it
 * crossed; a later phase broadcasts that queue, then clears it. Queue entries point into the
 * sequences' keyframes, so releasing a sequence must also drop its entries.
 */
#include "sequence/SpriteSequences.h"

#include <cmath>
#include <vector>

#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/InstanceServices.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteSequence.h"
#include "graphics/SpriteTable.h"
#include "room/LayerServices.h"
#include "room/Layers.h"
#include "sequence/Keyframes.h"
#include "sequence/SequenceInstance.h"
#include "sequence/SequenceReader.h"

namespace {

// Shared by all animated elements. The keyframe pointers are borrowed: being queued does not keep
// a keyframe alive.
std::vector<SpriteMessageEntry> g_spriteMessages;

// A sprite record's sequence: read from the image, held by the object container while its sprite keeps it.
CSequence* ReadSpriteRecordSequence(const uint8_t* image, uint32_t size, uint32_t offset, int32_t* xorigin,
                                    int32_t* yorigin, std::string* error)
{
    auto* sequence = new CSequence();
    GCObjectContainer_Add(sequence);
    // The container already holds the sequence here, so it stays alive while the read fills it. On
    // failure the origins are left unwritten, and the sequence is let go rather than deleted,
    // since freeing belongs to the collector.
    if (!Sequence_ReadRecordIn(sequence, image, size, offset)) {
        if (error != nullptr) *error = "record is damaged (it runs past the end of the file or nests too deep)";
        if (GC_GetGlobalContainer() != nullptr) GCObjectContainer_Remove(sequence);
        return nullptr;
    }
    *xorigin = static_cast<int32_t>(sequence->m_xorigin);
    *yorigin = static_cast<int32_t>(sequence->m_yorigin);
    return sequence;
}

void ReleaseSpriteRecordSequence(CSequence* sequence)
{
    // After a heap reset nothing is held any more (and the sequence is gone with the heap).
    if (GC_GetGlobalContainer() == nullptr) return;
    // Messages gathered from it but not yet broadcast (they wait over a room change) go with it: the collector
    // may free its keyframes before the next broadcast.
    const CKeyFrameStore* store = sequence->m_messageEventKeyframes;
    if (store != nullptr && !g_spriteMessages.empty()) {
        // Entries are matched by keyframe address, whichever element queued them, so messages from
        // other sequences stay in the queue.
        std::erase_if(g_spriteMessages, [store](const SpriteMessageEntry& m) {
            for (int32_t i = 0; i < store->GetKeyframeCount(); ++i)
                if (store->At(i) == m.keyframe) return true;
            return false;
        });
    }
    GCObjectContainer_Remove(sequence);
}

void DescribeSpriteRecordSequence(const CSequence* sequence, SpriteSequenceInfo* info)
{
    info->playbackSpeed = sequence->m_playbackSpeed;
    info->playbackSpeedType = sequence->m_playbackSpeedType;
    // Emptied first, so an info that is used again does not keep entries of an earlier sequence.
    info->messages.clear();
    info->frames.clear();
    if (const CKeyFrameStore* store = sequence->m_messageEventKeyframes) {
        for (int32_t i = 0; i < store->GetKeyframeCount(); ++i) {
            const Keyframe* keyframe = store->At(i);
            const auto* key = static_cast<const CMessageEventKey*>(keyframe->FirstKey());
            if (key == nullptr) continue;
            // Each text becomes its own entry: a keyframe at frame 8 with three events gives three
            // entries at frame 8. A null text is kept as an empty one.
            for (const char* text : key->m_events)
                info->messages.push_back({keyframe->m_frame, text != nullptr ? text : ""});
        }
    }
    CSequenceBaseTrack* track = SpriteSequence_FramesTrack(sequence);
    const CKeyFrameStore* frames = track != nullptr ? track->GetResolvedKeyframeStore() : nullptr;
    if (frames != nullptr) {
        for (int32_t i = 0; i < frames->GetKeyframeCount(); ++i) {
            const Keyframe* keyframe = frames->At(i);
            const auto* key = static_cast<const CSpriteFramesTrackKey*>(keyframe->FirstKey());
            // A keyframe without a key still gets an entry, with image -1, so entry i always
            // describes keyframe i. The message loop above skips such keyframes instead.
            info->frames.push_back({keyframe->m_frame, key != nullptr ? key->m_imageIndex : -1});
        }
    }
}

const CSequence* SequenceOfSprite(int32_t spriteIndex)
{
    const CSprite* sprite = Sprite_Get(spriteIndex);
    return sprite != nullptr ? sprite->m_sequence : nullptr;
}

// The start is the frame of the first image keyframe, which need not be 0: with keyframes at 3 and
// 7 it is 3. Without a keyed frames track the position is left untouched.
bool SequenceStartOfSprite(int32_t spriteIndex, float* position)
{
    CSequenceBaseTrack* track = SpriteSequence_KeyedFramesTrack(SequenceOfSprite(spriteIndex));
    if (track == nullptr) return false;
    *position = track->GetResolvedKeyframeStore()->At(0)->m_frame;
    return true;
}

} // namespace

// Only the first track is looked at; a sprite frames track further along does not count.
CSequenceBaseTrack* SpriteSequence_FramesTrack(const CSequence* sequence)
{
    if (sequence == nullptr || sequence->m_firstTrack == nullptr) return nullptr;
    return sequence->m_firstTrack->m_type == SEQ_TRACK_SPRITEFRAMES ? sequence->m_firstTrack : nullptr;
}

// A non-null result promises a resolved store with at least one keyframe, which is why callers
// read the store and its entry 0 without checking again.
CSequenceBaseTrack* SpriteSequence_KeyedFramesTrack(const CSequence* sequence)
{
    CSequenceBaseTrack* track = SpriteSequence_FramesTrack(sequence);
    if (track == nullptr) return nullptr;
    const CKeyFrameStore* store = track->GetResolvedKeyframeStore();
    return store != nullptr && store->GetKeyframeCount() > 0 ? track : nullptr;
}

// The result is -1 when there is no keyed track, no keyframe at the head, or a keyframe without a
// key.
float SpriteSequence_KeyImageAt(const CSequence* sequence, float head)
{
    CSequenceBaseTrack* track = SpriteSequence_KeyedFramesTrack(sequence);
    if (track == nullptr) return -1.0f;
    const CKeyFrameStore* store = track->GetResolvedKeyframeStore();
    const int32_t k = KeyFrameStore_FindKeyAt(store, head, sequence->m_length);
    if (k < 0) return -1.0f;
    auto* key = static_cast<CSpriteFramesTrackKey*>(store->At(k)->FirstKey());
    return key != nullptr ? static_cast<float>(key->m_imageIndex) : -1.0f;
}

float SpriteSequence_PlayRate(const CSequence* own, const CSequence* shown)
{
    // Both speeds in frames per second (a speed per step times the game speed), so that the rate is the same
    // whichever way each sequence counts.
    const double g = Sequence_GameSpeed();
    // A missing shown sequence, or one with speed 0, counts as speed 1, which keeps the division
    // below meaningful. Example: with a game speed of 60, an own speed of 30 per second against a
    // shown speed of 1 per step gives 30 / 60 = 0.5.
    double drawn = shown != nullptr && shown->m_playbackSpeed != 0.0f ? shown->m_playbackSpeed : 1.0;
    if (shown != nullptr && shown->m_playbackSpeedType != 0) drawn *= g;
    double speed = own->m_playbackSpeed;
    if (own->m_playbackSpeedType != 0) speed *= g;
    return drawn != 0.0 ? static_cast<float>(speed / drawn) : 0.0f;
}

// ---------------------------------------------------------------- sprite messages

void Sequence_QueueBroadcastMessages(const CSequence* sequence, int32_t id, float rate, float direction, float p,
                                     float q)
{
    if (sequence == nullptr) return;
    const CKeyFrameStore* store = sequence->m_messageEventKeyframes;
    if (store == nullptr || store->GetKeyframeCount() == 0) return;
    // The search gets a positive rate, with the sign moved into the direction: rate -2 with
    // direction 1 becomes rate 2 with direction -1.
    if (rate < 0.0f) {
        rate = -rate;
        direction = -direction;
    }
    int32_t first[2], last[2];
    const float hint = rate > 0.0f ? 1.0f / rate : 0.0f;
    KeyFrameStore_FindCrossedKeys(store, sequence->m_loopmode, hint, sequence->m_length, p, q, direction, first, last,
                                  true, false);
    // The crossed keys come back as up to two index ranges; a negative first index marks an unused
    // one.
    for (int range = 0; range < 2; ++range) {
        if (first[range] < 0) continue;
        // A range may run downwards and includes both ends: first 4 and last 2 queue keys 4, 3 and
        // 2, in that order. The end test therefore comes after the push, and equal ends queue one
        // key.
        const int32_t step = last[range] >= first[range] ? 1 : -1;
        for (int32_t i = first[range];; i += step) {
            g_spriteMessages.push_back({store->At(i), id});
            if (i == last[range]) break;
        }
    }
}

const std::vector<SpriteMessageEntry>& Sequence_PendingSpriteMessages()
{
    return g_spriteMessages;
}

void Sequence_DispatchSpriteMessages(CRoomLayers* room)
{
    // A copy: a broadcast's events may animate sprites that gather more.
    const std::vector<SpriteMessageEntry> messages = g_spriteMessages;
    for (const SpriteMessageEntry& m : messages)
        Sequence_BroadcastMessageKeyframe(room, m.keyframe, m.id, "sprite event");
}

void Sequence_ClearSpriteMessages()
{
    g_spriteMessages.clear();
}

// ---------------------------------------------------------------- sprite elements

bool SpriteSequence_AnimateElement(CLayerSpriteElement* element, double fps)
{
    const CSprite* sprite = Sprite_Get(element->m_spriteIndex);
    const CSequence* sequence = sprite != nullptr ? sprite->m_sequence : nullptr;
    if (sequence == nullptr) return false;
    // Type 1 counts frames per step, so nothing is divided. Otherwise the speed is per second: 30
    // at 60 fps moves the head 0.5 frames, before the element's own speed and direction apply.
    const double g = sprite->m_playbackSpeedType == 1 ? 1.0 : fps;
    const float previous = element->m_headPosition;
    // With an fps of 0 a per-second speed leaves the head where it is, and the rate below becomes
    // 0 as well.
    if (g != 0.0)
        element->m_headPosition = static_cast<float>(static_cast<double>(element->m_headPosition) +
                                                     static_cast<double>(sprite->m_playbackSpeed) / g *
                                                         element->m_headDirection * element->m_animationSpeed);
    bool finished = false, wrapped = false;
    // May change both position and direction, so it must run before the image and the crossed
    // messages are looked up.
    Sequence_ApplyLoopMode(sequence, &element->m_headPosition, &element->m_headDirection, &finished, &wrapped);
    // Without a frames track the element keeps its image index; with one, a head that meets no key
    // sets it to -1.
    if (SpriteSequence_FramesTrack(sequence) != nullptr)
        element->m_imageIndex = SpriteSequence_KeyImageAt(sequence, element->m_headPosition);
    // The head moved by the sprite's speed times the element's speed this step.
    const float rate = g != 0.0 ? static_cast<float>(sprite->m_playbackSpeed / g * element->m_animationSpeed) : 0.0f;
    Sequence_QueueBroadcastMessages(sequence, element->m_id, rate, element->m_headDirection, previous,
                                    element->m_headPosition);
    return true;
}

// The whole part of the value picks a keyframe and the fraction a place within its length. With 4
// keyframes, 5.25 wraps to 1.25; if keyframe 1 starts at frame 10 and lasts 4, the head becomes
// 11. The caller's value is replaced by the wrapped one; on false neither output is written.
bool SpriteSequence_HeadForImage(int32_t spriteIndex, float* v, float* head)
{
    CSequenceBaseTrack* track = SpriteSequence_KeyedFramesTrack(SequenceOfSprite(spriteIndex));
    if (track == nullptr) return false;
    const CKeyFrameStore* store = track->GetResolvedKeyframeStore();
    const int32_t count = store->GetKeyframeCount();
    // A value that is not a finite number names no key: the head goes to the first one.
    float wrapped = std::isfinite(*v) ? FloatWrap(*v, static_cast<float>(count)) : 0.0f;
    int32_t k = static_cast<int32_t>(wrapped);
    if (k >= count) k = count - 1; // a wrap that rounds up to the count
    if (k < 0) k = 0;
    const Keyframe* key = store->At(k);
    *head = key->m_frame + (wrapped - std::trunc(wrapped)) * key->m_length;
    *v = wrapped;
    return true;
}

void SpriteSequences_InstallServices()
{
    SpriteSequenceServices sprites;
    sprites.read = ReadSpriteRecordSequence;
    sprites.release = ReleaseSpriteRecordSequence;
    sprites.describe = DescribeSpriteRecordSequence;
    Sprite_SetSequenceServices(&sprites);

    // Layer and instance services are fetched, amended and set again, which keeps the entries
    // installed by others; the sprite services above are filled from a new struct.
    LayerServices layers = Layer_Services();
    layers.animateSequenceSprite = SpriteSequence_AnimateElement;
    layers.sequenceSpriteHead = SpriteSequence_HeadForImage;
    Layer_SetServices(&layers);

    InstanceServices instances = Instance_Services();
    instances.spriteSequenceStart = SequenceStartOfSprite;
    Instance_SetServices(&instances);
}
