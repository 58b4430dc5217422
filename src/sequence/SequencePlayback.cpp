// Per-step playback: every sequence element of the room advances its instance's head by the sequence's speed,
// folds it by the loop mode, evaluates its tracks and gathers the message and moment keyframes the head crossed.
#include <algorithm>

#include "platform/SeamRegistry.h"
#include <cmath>

#include "core/FrameTimer.h"
#include "room/Layers.h"
#include "sequence/SequenceInstance.h"

// The pending lists are emptied once at the start of a room update, filled while the elements are
// walked, and handed on by Sequence_DispatchMessages after the last element. Dispatching therefore
// starts with the keyframes of the whole room already gathered.
void SequencePlayback_ClearPending();
void SequencePlayback_AddMessage(Keyframe* keyframe, int32_t elementId);
void SequencePlayback_AddMoment(Keyframe* keyframe, CSequenceInstance* instance);

namespace {

double DefaultGameSpeed()
{
    return g_FrameTimer.GetFPS();
}
// Sequence_SetGameSpeedSource puts the default back when given null, so callers invoke the pointer
// without a check.
double (*g_seqGameSpeed)() = DefaultGameSpeed;
SEAM_REGISTER(g_seqGameSpeed);

// Folds h into 0 up to but not including length, for negative values too. fmod keeps the sign of
// its first argument: with length 10, -3 stays -3, becomes 7 after the addition, and the second
// fmod leaves 7. For h = 13 the sum is 3 + 10, which the second fmod brings back to 3.
float FloatWrapPlayback(float h, float length)
{
    // Written as a negation so that a NaN length is caught together with zero and negative ones; h
    // then comes back unchanged instead of becoming NaN.
    if (!(length > 0.0f)) return h;
    return std::fmod(std::fmod(h, length) + length, length);
}

// The last keyframe whose frame is not above x (inclusive) or below x (exclusive); -1 when none.
int32_t LastAtOrBelow(const CKeyFrameStore* store, float x, bool inclusive)
{
    // Bisection, so the store must be in ascending frame order. lo ends as the number of keys that
    // pass the test. With frames 0, 10, 20 and x = 10 the inclusive search returns 1 and the
    // exclusive one 0.
    int32_t lo = 0, hi = store->GetKeyframeCount();
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        const float f = store->At(mid)->m_frame;
        if (inclusive ? f <= x : f < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo - 1;
}

// Rebuilds the step size and the real direction of travel from the sequence and its instance, has
// KeyFrameStore_FindCrossedKeys turn the head's movement into up to two index ranges, and adds
// their keyframes to the pending lists.
void Collect(CSequenceInstance* instance, CSequence* sequence, CKeyFrameStore* store, int32_t elementId, double g,
             bool moments)
{
    if (store == nullptr || store->GetKeyframeCount() == 0) return;
    float r = sequence->m_playbackSpeed;
    // Speed type 0 counts frames per second and is divided by the game speed: 30 at a game speed
    // of 60 gives 0.5 frames per step.
    if (sequence->m_playbackSpeedType == 0) r = static_cast<float>(r / g);
    if (instance->m_speedScale != 0.0f) r *= instance->m_speedScale;
    float d = instance->m_headDirection;
    // From here r is a magnitude and d is the way the head really moved. A negative speed with a
    // head direction of 1 therefore searches backwards.
    if (r < 0.0f) {
        r = -r;
        d = -d;
    }
    int32_t first[2], last[2];
    // The step size is passed as its reciprocal, which the ping-pong case inverts again.
    KeyFrameStore_FindCrossedKeys(store, sequence->m_loopmode, 1.0f / r, sequence->m_length,
                                  instance->m_previousHeadPosition, instance->m_headPosition, d, first, last, true,
                                  instance->m_wrapped);
    // Slot 0 is skipped when it is empty and slot 1 is visited when it is filled. With both at -1
    // the loop would run from 1 to 0, so it does not run.
    for (int range = first[0] == -1 ? 1 : 0; range <= (first[1] != -1 ? 1 : 0); ++range) {
        if (first[range] < 0) continue;
        // Ranges found for a backward move come with first above last, so stepping down yields the
        // keyframes in the order the head met them.
        const int32_t step = last[range] >= first[range] ? 1 : -1;
        for (int32_t i = first[range];; i += step) {
            if (moments)
                SequencePlayback_AddMoment(store->At(i), instance);
            else
                SequencePlayback_AddMessage(store->At(i), elementId);
            // Tested after the keyframe is added, so a range of a single key is still collected.
            if (i == last[range]) break;
        }
    }
}

} // namespace

void Sequence_SetGameSpeedSource(double (*fps)())
{
    g_seqGameSpeed = fps != nullptr ? fps : DefaultGameSpeed;
}

double Sequence_GameSpeed()
{
    return g_seqGameSpeed();
}

// Brings a head that has already been moved back into the sequence. Only ping-pong changes the
// direction, and only play-once can report finished.
void Sequence_ApplyLoopMode(const CSequence* sequence, float* head, float* direction, bool* finished, bool* wrapped)
{
    *finished = false;
    *wrapped = false;
    const float length = sequence->m_length;
    float h = *head;
    switch (sequence->m_loopmode) {
    case SEQ_LOOP_ONCE:
        if (h <= 0.0f) {
            h = 0.0f;
            // The direction decides: a head resting at 0 and moving forward is at its start, not
            // finished.
            if (*direction < 0.0f) *finished = *wrapped = true;
        }
        // Not an else: a sequence of length 0 clamped at 0 has reached its end as well, and finishes forward.
        if (h >= length) {
            h = length;
            if (*direction > 0.0f) *finished = *wrapped = true;
        }
        break;
    case SEQ_LOOP_LOOP:
        if (h < 0.0f || h >= length) {
            *wrapped = true;
            h = FloatWrapPlayback(h, length);
        }
        break;
    case SEQ_LOOP_PINGPONG:
        // Reflects the head at both ends. With length 10, a head at 12 gives n = 1 and a remainder
        // of 2, so it lands on 8 going backwards; a head at -3 gives n = 0 and lands on 3 going
        // forwards.
        if (h < 0.0f || h >= length) {
            h = std::fabs(h);
            const int64_t n = length > 0.0f ? static_cast<int64_t>(h / length) : 0;
            h = FloatWrapPlayback(h, length);
            if (n % 2 != 0) {
                h = length - h;
                *direction = -1.0f;
            } else {
                *direction = 1.0f;
            }
            *wrapped = true;
        }
        break;
    default: break;
    }
    *head = h;
}

// Finds the keys between a and b, with first and last swapped when a > b. The end the head has
// just reached is left open, so a forward move 3 to 5 leaves a key at 5 to the move 5 to 7. With
// inclusiveEnd that end is closed at the limit, or at 0 when moving backwards, because no later
// move may pick it up. On false, first and last are untouched.
bool KeyFrameStore_FindKeysInRange(const CKeyFrameStore* store, float a, float b, int32_t* first, int32_t* last,
                                   float direction, bool inclusiveEnd, float limit)
{
    const int32_t count = store != nullptr ? store->GetKeyframeCount() : 0;
    if (count == 0) return false;
    const float lo = std::min(a, b), hi = std::max(a, b);
    bool lowerInclusive, upperInclusive;
    if (direction > 0.0f) {
        lowerInclusive = true;
        upperInclusive = inclusiveEnd && hi == limit;
    } else {
        upperInclusive = true;
        lowerInclusive = inclusiveEnd && lo == 0.0f;
    }
    const float firstFrame = store->At(0)->m_frame;
    if (upperInclusive ? firstFrame > hi : firstFrame >= hi) return false;
    const Keyframe* lastKey = store->At(count - 1);
    // A stretched last key is not bounded by its length, so the range cannot lie behind it.
    if (!lastKey->m_stretch) {
        const float e = lastKey->m_frame + lastKey->m_length;
        if (lo > e || (!lowerInclusive && e == lo)) return false;
    }
    int32_t f = std::max(0, LastAtOrBelow(store, lo, true));
    const Keyframe* fk = store->At(f);
    const float fEnd = fk->m_frame + fk->m_length;
    // A key that began before the range still counts while its length reaches into it: frame 2
    // with length 3 ends at 5 and is found for 4 to 6. With length 0 it has ended at 2 and the
    // next key is taken.
    if (lo > fEnd || (!lowerInclusive && lo == fEnd)) ++f;
    const int32_t l = LastAtOrBelow(store, hi, upperInclusive);
    if (l < f) return false;
    if (a > b) {
        *first = l;
        *last = f;
    } else {
        *first = f;
        *last = l;
    }
    return true;
}

// Slot 0 receives the stretch before a fold or turn and slot 1 the stretch after it; an unused
// slot stays -1. p is the previous head, q the new one.
bool KeyFrameStore_FindCrossedKeys(const CKeyFrameStore* store, int32_t mode, float hint, float length, float p,
                                   float q, float d, int32_t first[2], int32_t last[2], bool E, bool W)
{
    first[0] = first[1] = last[0] = last[1] = -1;
    bool found = false;
    auto range = [&](int i, float a, float b, float dir, bool e, float limit) {
        // The search stands left of the or, so the second range is still filled in after the first
        // has found something.
        found = KeyFrameStore_FindKeysInRange(store, a, b, &first[i], &last[i], dir, e, limit) || found;
    };
    switch (mode) {
    case SEQ_LOOP_ONCE: range(0, p, q, d, E, length); break;
    case SEQ_LOOP_LOOP:
        if (d > 0.0f) {
            if (!W && p <= q) {
                range(0, p, q, d, E, length);
            } else {
                if (!(E && p == length)) range(0, p, length, d, E, length);
                range(1, 0.0f, q, d, E, length);
            }
        } else {
            if (!W && q <= p) {
                range(0, p, q, d, E, length);
            } else {
                if (!(E && p == 0.0f)) range(0, p, 0.0f, d, E, length);
                range(1, length, q, d, E, length);
            }
        }
        break;
    case SEQ_LOOP_PINGPONG: {
        const float s = hint > 0.0f ? 1.0f / hint : 0.0f;
        if (d > 0.0f) {
            // A turn can leave q above p, but then the head has covered less than a full step.
            // With a step of 4, a head at 1 moving back reaches -3 and is reflected to 3: a
            // distance of 2, below 3.96, so the path is split at 0. The factor 0.99 leaves room
            // for rounding.
            if (!W && p <= q && q - p >= 0.99f * s) {
                range(0, p, q, d, false, -1.0f);
            } else {
                // Before the turn the head ran the other way, hence -d. The turning point is left
                // open here and closed in the next range, so a key on it is found once.
                if (!(E && p <= 0.0f)) range(0, p, 0.0f, -d, false, -1.0f);
                range(1, 0.0f, q, d, E, length);
            }
        } else {
            if (!W && q <= p && p - q >= 0.99f * s) {
                range(0, p, q, d, false, -1.0f);
            } else {
                if (!(E && length <= p)) range(0, p, length, -d, false, -1.0f);
                range(1, length, q, d, E, length);
            }
        }
        break;
    }
    default: return false;
    }
    return found;
}

bool Sequence_FindCrossedTrackKeys(const CSequence* sequence, const CKeyFrameStore* store, float p, float q,
                                   float direction, int32_t first[2], int32_t last[2])
{
    float r = sequence->m_playbackSpeed, d = direction;
    if (r < 0.0f) {
        r = -r;
        d = -d;
    }
    return KeyFrameStore_FindCrossedKeys(store, sequence->m_loopmode, r, sequence->m_length, p, q, d, first, last,
                                         false, false);
}

void Sequence_UpdateRoom(CRoomLayers* room)
{
    if (room == nullptr) return;
    SequencePlayback_ClearPending();
    const double g = g_seqGameSpeed();
    // A copy, so the walk does not depend on the room's list staying unchanged while elements are
    // evaluated.
    const std::vector<int32_t> ids = room->m_sequenceElementIds.ids;
    for (int32_t id : ids) {
        CRoomLayer* layer = nullptr;
        CLayerElement* e = Layer_FindElementById(room, id, &layer);
        if (e == nullptr || e->m_type != LAYER_ELEMENT_SEQUENCE) continue;
        auto* element = static_cast<CLayerSequenceElement*>(e);
        CSequenceInstance* instance = SequenceInstance_Get(element->m_instanceIndex);
        if (instance == nullptr) continue;
        // A changed element gets one more pass even when finished or paused, so that its tracks
        // are evaluated again. A paused instance that has not started also gets a first pass,
        // which activates its tracks.
        if (element->m_changed == 0 && (instance->m_finished || (instance->m_paused && instance->m_started)))
            continue;
        instance->m_wrapped = false;
        CSequence* sequence = Sequence_Get(instance->m_sequence);
        if (sequence == nullptr) {
            instance->m_started = true;
            continue;
        }
        // Paths of the instance and audio maps start at the played sequence.
        SequenceTrackStack_Push(sequence);
        // The destructor pops on each way out of this loop pass, which keeps push and pop paired.
        struct PopSequence
        {
            ~PopSequence() { SequenceTrackStack_Pop(); }
        } popSequence;
        if (!instance->m_started) {
            instance->ActivateAudioTracks(sequence->m_firstTrack);
            instance->ActivateInstanceTracks(sequence->m_firstTrack, -1, -1, layer != nullptr ? layer->m_id : -1);
        }
        instance->m_started = true;
        // Must be taken before the head moves, since evaluation and keyframe collection both work
        // on the pair of positions.
        instance->m_previousHeadPosition = instance->m_headPosition;
        // m_finished is overwritten below. The old value keeps a finished sequence that is merely
        // evaluated again from collecting its end keyframes or releasing its instances a second
        // time.
        const bool wasFinished = instance->m_finished;
        if (!instance->m_paused && !instance->m_finished) {
            float v = sequence->m_playbackSpeed;
            if (sequence->m_playbackSpeedType == 0) v = static_cast<float>(static_cast<double>(v) / g);
            instance->m_headPosition += instance->m_speedScale * instance->m_headDirection * v;
        }
        bool finished = false, wrapped = false;
        Sequence_ApplyLoopMode(sequence, &instance->m_headPosition, &instance->m_headDirection, &finished, &wrapped);
        instance->m_wrapped = wrapped;
        Matrix44 m = Matrix44::Identity();
        const float lx = layer != nullptr ? layer->m_x : 0.0f, ly = layer != nullptr ? layer->m_y : 0.0f;
        if (sequence->m_xorigin != 0.0f || sequence->m_yorigin != 0.0f || element->m_x != 0.0f ||
            element->m_y != 0.0f || element->m_angle != 0.0f || lx != 0.0f || ly != 0.0f ||
            element->m_xscale != 1.0f || element->m_yscale != 1.0f)
            TrackEvalNode_BuildLocalMatrix(&m, lx + element->m_x, ly + element->m_y, element->m_xscale,
                                           element->m_yscale, element->m_angle, sequence->m_xorigin,
                                           sequence->m_yorigin);
        Sequence_SetEvaluationLayerOffset(lx, ly);
        Sequence_EvaluateTracks(element, sequence, instance, &instance->m_rootNode, instance, &m, nullptr,
                                sequence->m_firstTrack, instance->m_headPosition, instance->m_previousHeadPosition,
                                instance->m_headDirection, false);
        // A paused or already finished head has not moved, so a keyframe under it must not be
        // collected again.
        if (!instance->m_paused && !wasFinished) {
            Collect(instance, sequence, sequence->m_messageEventKeyframes, element->m_id, g, false);
            Collect(instance, sequence, sequence->m_momentKeyframes, element->m_id, g, true);
        }
        // A play-once sequence that reached its end lets its instances go.
        if (finished && !wasFinished) instance->SetInstancesInSequence(false);
        instance->m_finished = finished;
        element->m_changed = 0;
    }
    Sequence_DispatchMessages(room);
}
