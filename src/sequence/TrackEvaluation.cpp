// Track evaluation: the walk over a sequence's tracks at the head, the parameter tracks with their sample rows,
// the composition of a node with its parent, the key lookups, and the work of graphic and sequence tracks.
#include <algorithm>
#include <cmath>

#include "core/Console.h"
#include "core/GCHeap.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "room/Layers.h"
#include "sequence/AnimCurve.h"
#include "sequence/SequenceInstance.h"
#include "sequence/SpriteSequences.h"

namespace {

// Parameter ids (a parameter track's subType) and their bits.
constexpr uint32_t kParamGain = 0x20, kParamPitch = 0x40, kParamFalloff = 0x80, kParamRotation = 0x80100,
                   kParamColourAdd = 0x200, kParamColourMultiply = 0x100400, kParamPosition = 0x4000,
                   kParamScale = 0x8000, kParamOrigin = 0x10000, kParamImageSpeed = 0x20000,
                   kParamImageIndex = 0x40000, kParamWidth = 0x400000, kParamHeight = 0x800000;

// What one parameter id drives on a node: the bits raised in m_setParams, the flag raised in
// m_overrides, and how its value is read. A default-built target has no bits, and the evaluation
// loop takes that as an id to skip.
struct ParamTarget
{
    // Each id stands for bit 1 << id. Two ids that share a property raise both bits: rotation is
    // 0x80100, which is bit 8 plus bit 19, so either id marks the property as set.
    uint32_t bits = 0;
    uint8_t override = 0;
    bool colourTracks = false; // colour tracks honoured
    bool packed = false;       // a packed colour
    // Two for the x and y pairs (position, scale, origin), where row 0 is x and row 1 is y.
    int rows = 1;
};

ParamTarget ParamOf(int32_t id)
{
    switch (id) {
    case 5: return {kParamGain, 0, false, false, 1};
    case 6: return {kParamPitch, 0, false, false, 1};
    case 7: return {kParamFalloff, 0, false, false, 1};
    case 8:
    case 19: return {kParamRotation, 0, true, false, 1};
    case 9: return {kParamColourAdd, 0, true, true, 1};
    case 10:
    case 20: return {kParamColourMultiply, 0, true, true, 1};
    case 14: return {kParamPosition, 0, true, false, 2};
    case 15: return {kParamScale, 0, true, false, 2};
    case 16: return {kParamOrigin, 0, true, false, 2};
    case 17: return {kParamImageSpeed, 0x04, false, false, 1};
    case 18: return {kParamImageIndex, 0x08, false, false, 1};
    case 22: return {kParamWidth, 0x10, true, false, 1};
    case 23: return {kParamHeight, 0x20, true, false, 1};
    default: return {};
    }
}

// Points into the node itself, so a write through the result changes the property. The colour ids
// have no single float and give null; the caller sends those down its packed branch and
// dereferences the result for the rest without a test.
float* ParamField(TrackEvalNode* n, int32_t id, int row)
{
    switch (id) {
    case 5: return &n->m_gain;
    case 6: return &n->m_pitch;
    case 7: return &n->m_falloff;
    case 8:
    case 19: return &n->m_rotation;
    case 14: return row == 0 ? &n->m_posx : &n->m_posy;
    case 15: return row == 0 ? &n->m_scalex : &n->m_scaley;
    case 16: return row == 0 ? &n->m_xorigin : &n->m_yorigin;
    case 17: return &n->m_imageSpeed;
    case 18: return &n->m_imageIndex;
    case 22: return &n->m_width;
    case 23: return &n->m_height;
    default: return nullptr;
    }
}

// The track at the end of a chain of links (the track itself when it has none; a cycle ends the chain).
CSequenceBaseTrack* LastLinked(CSequenceBaseTrack* track)
{
    CSequenceBaseTrack* t = track;
    // The bound stops a cycle that does not lead back to the start. With A to B to C to A the walk
    // stops at C, while A to B to C to B uses up the 64 steps and gives back A.
    for (int i = 0; i < 64; ++i) {
        CSequenceBaseTrack* next = t->GetLinkedTrack();
        if (next == nullptr || next == track) return t;
        t = next;
    }
    return track;
}

// A parameter track's value for a node property: its own (or its linked track's) evaluation.
bool EvaluateParam(CSequenceParameterTrack* t, int row, float head, float length, bool packed, float* value,
                   uint32_t* colour)
{
    // The caller checked the type of the track it holds, not of the one at the end of the links,
    // so the type is tested again here and the kind of the linked track decides how the value is
    // read.
    auto* source = static_cast<CSequenceParameterTrack*>(LastLinked(t));
    if (source->m_type != SEQ_TRACK_REAL && source->m_type != SEQ_TRACK_COLOUR) return false;
    if (source->m_type == SEQ_TRACK_COLOUR) {
        uint32_t c = 0;
        if (!SequenceColourTrack_Evaluate(source, head, length, &c)) return false;
        // Converted by value, not reinterpreted: a colour of 0x00000100 gives 256.0.
        if (packed) {
            *colour = c;
        } else {
            // A colour track driving a float property gives its packed bits.
            *value = static_cast<float>(c);
        }
        return true;
    }
    float v = 0.0f;
    if (!SequenceParameterTrack_Evaluate(source, row, head, length, &v)) return false;
    // The step through int64_t keeps values above the signed 32-bit range, such as 4278190080.0
    // for 0xFF000000, and makes a negative value wrap, where a direct conversion of it to unsigned
    // would be undefined.
    if (packed)
        *colour = static_cast<uint32_t>(static_cast<int64_t>(v));
    else
        *value = v;
    return true;
}

// The product goes to a temporary first, so the multiplication never writes to a matrix it is
// still reading. The present matrix is the left factor, and its transform is applied before that
// of the right one.
void MatrixMultiplyInPlace(Matrix44* m, const Matrix44& right)
{
    Matrix44 out;
    Matrix44_Multiply(&out, *m, right);
    *m = out;
}

Matrix44 Translation(float x, float y)
{
    Matrix44 m = Matrix44::Identity();
    m.at(3, 0) = x;
    m.at(3, 1) = y;
    return m;
}

// Merges the parent's properties into the node after the node's own tracks were evaluated. A
// property only the parent set is copied; otherwise the two are multiplied, or added for the
// colour offset and image index. When only the node set it, the parent's field still takes part,
// so unset fields have to hold 1 or 0 accordingly. Position, scale, rotation and origin are left
// out because they pass down through the matrices.
void ComposeWithParent(TrackEvalNode* n, const TrackEvalNode* p)
{
    const uint32_t own = n->m_setParams, par = p->m_setParams, only = par & ~own;
    // The node takes over the parent's bits as well, so its own children inherit from the whole
    // chain by looking at their direct parent only.
    n->m_setParams = own | par;
    const uint32_t any = own | par;
    if (any & kParamColourMultiply)
        for (int i = 0; i < 4; ++i)
            n->m_colorMultiply[i] = (only & kParamColourMultiply) ? p->m_colorMultiply[i]
                                                                  : n->m_colorMultiply[i] * p->m_colorMultiply[i];
    if (any & kParamColourAdd)
        for (int i = 0; i < 4; ++i)
            n->m_colorAdd[i] = (only & kParamColourAdd) ? p->m_colorAdd[i] : n->m_colorAdd[i] + p->m_colorAdd[i];
    // A parent gain of 0.5 over a node gain of 0.5 gives 0.25; if the node has no gain track, it
    // gets 0.5.
    auto product = [&](uint32_t bit, float& mine, float theirs) {
        if (any & bit) mine = (only & bit) ? theirs : mine * theirs;
    };
    product(kParamGain, n->m_gain, p->m_gain);
    product(kParamPitch, n->m_pitch, p->m_pitch);
    product(kParamFalloff, n->m_falloff, p->m_falloff);
    product(kParamImageSpeed, n->m_imageSpeed, p->m_imageSpeed);
    if (any & kParamImageIndex)
        n->m_imageIndex = (only & kParamImageIndex) ? p->m_imageIndex : n->m_imageIndex + p->m_imageIndex;
}

// The key span of keyframe i: its length, or to the next keyframe (the sequence's end for the last) when
// stretched.
bool SpanHolds(const CKeyFrameStore* store, int32_t i, float x, float* end)
{
    const Keyframe* k = store->At(i);
    float e;
    if (k->m_stretch) {
        // The sequence length is not known here, so a stretched last keyframe holds every position
        // from its start on, without an upper limit.
        if (i + 1 >= store->GetKeyframeCount()) {
            *end = INFINITY;
            return x >= k->m_frame;
        }
        e = store->At(i + 1)->m_frame;
    } else {
        e = k->m_frame + k->m_length;
    }
    *end = e;
    // The end is exclusive: a key at 10 with length 5 holds 14.9 but not 15, so adjoining keys
    // never both hold a position.
    return x >= k->m_frame && x < e;
}

// Binary search for the keyframe whose span holds x, which needs the keyframes in ascending order
// of frame. It gives the index, -1 for an empty store, or -2 - i for a miss, where i is the last
// keyframe probed. With keys at 0, 10 and 20 of length 5, x = 17 ends at keyframe 1 and returns
// -3.
int32_t FindHolding(const CKeyFrameStore* store, float x)
{
    const int32_t count = store->GetKeyframeCount();
    if (count == 0) return -1;
    int32_t lo = 0, hi = count, mid = count / 2;
    float end = 0.0f;
    // The loop stops once the middle has closed in on lo, before that keyframe has been tested in
    // the last round, hence the test after it. With a single keyframe the loop does not run at
    // all.
    while (mid != lo) {
        if (SpanHolds(store, mid, x, &end)) return mid;
        if (x < store->At(mid)->m_frame)
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    }
    return SpanHolds(store, mid, x, &end) ? mid : -2 - mid;
}

// The messages of the sprite's own sequence that the key's local head crossed, under the sequence instance's
// index. The local heads are those the drawing shows the sprite's frames at (its position in the key times the
// rate of the sprite's sequence against the walked one), folded by the sprite sequence's loop mode.
void QueueGraphicSpriteMessages(const TrackEvalNode* node, const CSequenceInstance* instance, const CSequence* walked,
                                const CSprite* sprite, const CKeyFrameStore* store, int32_t k, float head,
                                float previousHead, float direction)
{
    const CSequence* own = sprite->m_sequence;
    // With the image index overridden (0x08) the sprite's own sequence does not choose the frame,
    // so its head crosses nothing and no messages are due.
    if (own == nullptr || instance == nullptr || (node->m_overrides & 0x08) != 0 || sprite->m_frameCount < 2) return;
    if (SpriteSequence_FramesTrack(own) == nullptr) return;
    const Keyframe* key = store->At(k);
    const float span = KeyFrameStore_GetKeyLength(store, k, walked->m_length);
    const float w = SpriteSequence_PlayRate(own, walked);
    // Clamps a head into the key, then turns the distance from the key's start into the sprite
    // sequence's own time. For a key at 10 with span 20 and a rate of 0.5, head 50 becomes 30,
    // then 20, then 10.
    auto local = [&](float h) { return (std::min(std::max(h, key->m_frame), key->m_frame + span) - key->m_frame) * w; };
    float p = local(head), previous = local(previousHead);
    // With an image speed track the distance covered is the integral of that speed, not the plain
    // distance. A negative m_frameAdvance means no integral was available, and the plain distance
    // stays.
    if ((node->m_overrides & 0x04) != 0 && node->m_frameAdvance >= 0.0f) p = node->m_frameAdvance * w;
    float d = direction;
    p = Sequence_FoldLocalHead(own, p, &d);
    // No direction is asked for here: the one that counts is that of the present head, which d
    // already holds.
    previous = Sequence_FoldLocalHead(own, previous, nullptr);
    float rate = walked->m_playbackSpeed * instance->m_speedScale * w;
    // Speed type 0 is divided by the game speed: 30 at a game speed of 60 becomes 0.5. A game
    // speed of zero gives a rate of 0 rather than a division by zero.
    if (walked->m_playbackSpeedType == 0) {
        const double g = Sequence_GameSpeed();
        rate = g != 0.0 ? static_cast<float>(rate / g) : 0.0f;
    }
    Sequence_QueueBroadcastMessages(own, instance->m_index, rate, d, previous, p);
}

void EvaluateGraphicTrack(TrackEvalNode* node, CSequenceBaseTrack* track, const CSequence* sequence,
                          const CSequenceInstance* instance, float head, float previousHead, float direction,
                          bool reevaluated)
{
    // Cleared first, so every early return below leaves the node without a sprite and not with the
    // one from the previous step.
    node->m_spriteIndex = -1;
    CKeyFrameStore* store = track->GetResolvedKeyframeStore();
    if (store == nullptr) return;
    const int32_t k = KeyFrameStore_FindKeyAt(store, head, sequence->m_length);
    if (k < 0) return;
    auto* key = static_cast<CGraphicTrackKey*>(store->At(k)->FirstKey());
    if (key == nullptr || !Sprite_Exists(key->m_spriteIndex)) return;
    node->m_spriteIndex = key->m_spriteIndex;
    const CSprite* sprite = Sprite_Get(key->m_spriteIndex);
    // Sequence_EvaluateParameterTracks has just zeroed the origin in this case. On a step that
    // keeps the old values the sprite's origin is already included, and adding it again would make
    // the node drift.
    if (reevaluated) {
        if ((node->m_overrides & 0x01) == 0) node->m_xorigin += static_cast<float>(sprite->m_xorigin);
        if ((node->m_overrides & 0x02) == 0) node->m_yorigin += static_cast<float>(sprite->m_yorigin);
    }
    QueueGraphicSpriteMessages(node, instance, sequence, sprite, store, k, head, previousHead, direction);
}

} // namespace

// Brings a head back into a sequence's length by its loop mode. The direction is written only when
// a ping-pong head lies outside the length, so the caller must set it beforehand and may pass
// null. With a length of zero or less, play-once gives 0 and the looping modes return the head as
// it is.
float Sequence_FoldLocalHead(const CSequence* s, float j, float* direction)
{
    const float length = s->m_length;
    switch (s->m_loopmode) {
    case SEQ_LOOP_ONCE: return length > 0.0f ? std::min(std::max(j, 0.0f), length) : 0.0f;
    case SEQ_LOOP_LOOP:
        // fmod keeps the sign of its first argument, so the length is added and the remainder
        // taken again. For length 10, -3 gives 7 and 23 gives 3.
        if (length > 0.0f && (j < 0.0f || j >= length)) j = std::fmod(std::fmod(j, length) + length, length);
        return j;
    case SEQ_LOOP_PINGPONG:
        if (length > 0.0f && (j < 0.0f || j >= length)) {
            const float a = std::fabs(j);
            // Counts the full passes; odd ones run backwards. For length 10, 13 is in pass 1 and
            // becomes 10 - 3 = 7 with direction -1, while 23 is in pass 2 and becomes 3 with
            // direction 1. A negative head is mirrored first.
            const int64_t n = static_cast<int64_t>(a / length);
            j = std::fmod(std::fmod(a, length) + length, length);
            if (n % 2 != 0) {
                j = length - j;
                if (direction != nullptr) *direction = -1.0f;
            } else if (direction != nullptr) {
                *direction = 1.0f;
            }
        }
        return j;
    default: return j;
    }
}

namespace {

// Nested sequences deeper than this are not evaluated (sequences that play each other would nest without end); the
// drawing stops at the same depth.
constexpr int32_t kEvalMaxNesting = 32;
// Raised around each nested walk and lowered by the destructor of PopNested, so it returns to its
// old value however the walk ends.
int32_t g_evalNesting = 0;

// Runs twice for each track. Pass 0 clears the nested sequence and adds its origin to the node,
// which must happen before the node's matrix is built; pass 1 walks the nested tracks once that
// matrix is in place. Both look through the keys the head crossed and act only on active ones.
void EvaluateSequenceTrack(CLayerSequenceElement* element, CSequence* walked, CSequenceInstance* instance,
                           TrackEvalNode* node, Matrix44* matrix, CSequenceBaseTrack* track, float head,
                           float previousHead, float direction, int pass, bool reevaluated, bool force)
{
    if (pass == 0) {
        node->m_sequenceId = -1;
        node->m_sequence = nullptr;
    }
    CKeyFrameStore* store = track->GetResolvedKeyframeStore();
    if (store == nullptr) return;
    int32_t first[2], last[2];
    Sequence_FindCrossedTrackKeys(walked, store, previousHead, head, direction, first, last);
    for (int range = 0; range < 2; ++range) {
        // The crossed keys come as up to two index ranges, and a negative first index marks one
        // that is not in use.
        if (first[range] < 0) continue;
        // A range may run downwards, as from key 3 to key 1. The loop below therefore has no end
        // condition of its own and leaves after handling the last index, which makes both ends
        // inclusive.
        const int32_t step = last[range] >= first[range] ? 1 : -1;
        for (int32_t i = first[range];; i += step) {
            Keyframe* k = store->At(i);
            auto* key = static_cast<CSequenceTrackKey*>(k->FirstKey());
            CSequence* nested = key != nullptr ? Sequence_Get(key->m_sequence) : nullptr;
            if (nested != nullptr) {
                float span = k->m_length;
                if (k->m_stretch)
                    span = i + 1 < store->GetKeyframeCount() ? store->At(i + 1)->m_frame - k->m_frame
                                                             : walked->m_length - k->m_frame;
                // The key is tested against the whole frame of the head: a key at 10 with length 5
                // is active from 10 to 14.9 but not at 9.7.
                const float whole = std::trunc(head);
                const bool active = k->m_frame <= whole && whole < k->m_frame + span;
                if (active && pass == 0 && reevaluated) {
                    if ((node->m_overrides & 0x01) == 0) node->m_xorigin += nested->m_xorigin;
                    if ((node->m_overrides & 0x02) == 0) node->m_yorigin += nested->m_yorigin;
                }
                // The first test on the sequences stops one that plays itself directly; longer
                // cycles, such as A in B in A, are ended by the depth limit.
                if (active && pass == 1 && nested != walked && g_evalNesting < kEvalMaxNesting) {
                    node->m_sequenceId = nested->m_index;
                    node->m_sequence = nested;
                    GC_WriteBarrier(node, nested);
                    float j = std::min(std::max(head, k->m_frame), k->m_frame + span) - k->m_frame;
                    float jp = std::min(std::max(previousHead, k->m_frame), k->m_frame + span) - k->m_frame;
                    float rate = 1.0f;
                    // Converts distance in the key to time in the nested sequence. With speed type
                    // 0 and speeds of 60 nested and 30 outside, the rate is 2, so 5 frames into
                    // the key is frame 10 inside. An outer speed of zero would have no ratio, so
                    // the rate stays 1.
                    if (walked->m_playbackSpeed != 0.0f) {
                        rate = nested->m_playbackSpeed;
                        if (walked->m_playbackSpeedType == 0) rate /= walked->m_playbackSpeed;
                    }
                    j *= rate;
                    jp *= rate;
                    // Taken from how the head moved, not from the outer direction; a head that
                    // stood still counts as forward. The fold below can still overrule it.
                    float localDirection = previousHead > head ? -1.0f : 1.0f;
                    j = Sequence_FoldLocalHead(nested, j, &localDirection);
                    // The path of the nested tracks runs through this keyframe, its key and the nested sequence.
                    SequenceTrackStack_Push(k);
                    SequenceTrackStack_Push(key);
                    SequenceTrackStack_Push(nested);
                    ++g_evalNesting;
                    // Undoes the three pushes and the counter in its destructor, so the track
                    // stack stays balanced even when the walk is left by an exception. A push
                    // added above needs a matching pop here.
                    struct PopNested
                    {
                        ~PopNested()
                        {
                            --g_evalNesting;
                            SequenceTrackStack_Pop();
                            SequenceTrackStack_Pop();
                            SequenceTrackStack_Pop();
                        }
                    } popNested;
                    Sequence_EvaluateTracks(element, nested, instance, &node->m_activeTracks, node, matrix, track,
                                            nested->m_firstTrack, j, jp, localDirection, force);
                }
            }
            if (i == last[range]) break;
        }
    }
}

} // namespace

// ---------------------------------------------------------------- key lookups

int32_t KeyFrameStore_FindKeyAt(const CKeyFrameStore* store, float x, float length)
{
    // Gives the index of the keyframe that holds x, or -1 for a missing store, an empty one or a
    // gap. Callers may rely on an index of 0 or more to mean that the store is not null.
    if (store == nullptr) return -1;
    const int32_t found = FindHolding(store, x);
    if (found >= 0) return found;
    if (found == -1) return -1;
    // Undoes the encoding of a miss in FindHolding: -3 gives keyframe 1.
    const int32_t mid = -2 - found;
    const Keyframe* k = store->At(mid);
    // The last keyframe also holds the sequence's end when its span ends exactly there.
    if (mid == store->GetKeyframeCount() - 1 && x == length) {
        // Spans exclude their end, so in a sequence of length 30 a last key at 10 with length 20
        // would lose the final position. At x = 30 its end equals the length and it is still
        // returned.
        const float end = k->m_stretch ? length : k->m_frame + k->m_length;
        if (end == length) return mid;
    }
    return -1;
}

float KeyFrameStore_GetKeyLength(const CKeyFrameStore* store, int32_t index, float length)
{
    if (store == nullptr || index < 0 || index >= store->GetKeyframeCount()) return 0.0f;
    const Keyframe* k = store->At(index);
    if (!k->m_stretch) return k->m_length;
    const float next = index + 1 < store->GetKeyframeCount() ? store->At(index + 1)->m_frame : length;
    // A stretched key stops one frame short of the next: from 10 to 20 the length is 9. A plain
    // key reports its stored length unchanged.
    return next - k->m_frame - 1.0f;
}

// Gives a fractional image index, or -1 when no keyframe holds x or no key is found in it.
float SpriteFramesTrack_GetImageIndex(CSequenceBaseTrack* track, float x)
{
    CKeyFrameStore* store = track != nullptr ? track->GetResolvedKeyframeStore() : nullptr;
    if (store == nullptr) return -1.0f;
    const int32_t i = FindHolding(store, x);
    if (i < 0) return -1.0f;
    const Keyframe* k = store->At(i);
    const Keyframe* n = i + 1 < store->GetKeyframeCount() ? store->At(i + 1) : nullptr;
    auto* a = static_cast<CSpriteFramesTrackKey*>(k->FirstKey());
    auto* b = n != nullptr ? static_cast<CSpriteFramesTrackKey*>(n->FirstKey()) : nullptr;
    // Blends towards the next keyframe's image: image 2 at frame 10 and image 3 at frame 20 give
    // 2.5 at frame 15.
    if (a != nullptr && b != nullptr)
        return static_cast<float>(a->m_imageIndex) +
               (x - k->m_frame) / (n->m_frame - k->m_frame) * static_cast<float>(b->m_imageIndex - a->m_imageIndex);
    // With no next key to aim at, the index grows by one over the key's length: image 7 at frame
    // 10 with length 4 gives 7.5 at frame 12. A length of zero counts as 1 to avoid dividing by
    // it.
    if (a != nullptr)
        return static_cast<float>(a->m_imageIndex) + (x - k->m_frame) / (k->m_length != 0.0f ? k->m_length : 1.0f);
    if (b != nullptr) return static_cast<float>(b->m_imageIndex);
    return -1.0f;
}

// ---------------------------------------------------------------- sample rows

void SequenceParameterTrack_EvaluateCurves(CSequenceParameterTrack* track, int32_t row, float length)
{
    // Rebuilds one row of samples from the track's own keyframes. A plain key adds one point, or
    // two when its value is held over a span; a curve key has its curve sampled into the row; a
    // key with nothing for the row is skipped. Colour rows hold values from 0 to 1, with row 0 as
    // alpha and rows 1 to 3 as red, green and blue.
    const bool colour = track->m_type == SEQ_TRACK_COLOUR;
    // One frame past the end of the sequence, the point to which a stretched last key reaches.
    const float e = length + 1.0f;
    if (static_cast<int32_t>(track->m_rows.size()) < row + 1) track->m_rows.resize(static_cast<size_t>(row + 1));
    // Taken after the resize, which may move the rows and would leave an earlier reference
    // dangling.
    CSequenceParameterTrack::Row& out = track->m_rows[static_cast<size_t>(row)];
    out.samples.clear();
    out.count = 0;
    CKeyFrameStore* store = track->GetKeyframeStore();
    const int32_t count = store != nullptr ? store->GetKeyframeCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const Keyframe* k = store->At(i);
        auto* key = static_cast<CCurveTrackKey*>(k->FindKey(row));
        // When a keyframe has no key for this row, its first key with a curve serves instead, so a
        // curve stored under one channel can drive the other rows too.
        if (key == nullptr)
            for (auto& entry : *k->m_channels) {
                auto* candidate = static_cast<CCurveTrackKey*>(entry.value);
                if (candidate->m_curveIndex != -1 || candidate->m_embeddedCurve != nullptr) {
                    key = candidate;
                    break;
                }
            }
        if (key == nullptr) continue;
        const bool last = i + 1 >= count;
        const float nextFrame = last ? 0.0f : store->At(i + 1)->m_frame;
        if (key->m_curveIndex != -1 || key->m_hasEmbeddedCurve != 0) {
            CAnimCurve* curve = key->m_hasEmbeddedCurve != 0 ? key->m_embeddedCurve : AnimCurveTable_Get(key->m_curveIndex);
            if (curve == nullptr) {
                DiagnosticConsole.Output("Could not find anim curve.\n");
                continue;
            }
            float span = k->m_length;
            if (k->m_stretch) {
                if (last) {
                    if (!(e > 0.0f)) continue;
                    span = e - k->m_frame;
                } else if (nextFrame > k->m_frame) {
                    span = nextFrame - k->m_frame;
                }
            }
            span = std::trunc(span);
            if (curve->m_channels.empty()) continue;
            // A curve with fewer channels than the row needs repeats its last one: row 3 of a
            // curve with one channel uses channel 0.
            const int32_t c = std::min(row, static_cast<int32_t>(curve->m_channels.size()) - 1);
            curve->SampleChannel(track, c, row, k->m_frame, span, colour ? 1.0f / 255.0f : 1.0f);
            continue;
        }
        float value;
        if (colour) {
            const uint32_t c = static_cast<CColorTrackKey*>(key)->m_colour;
            // Alpha sits in the top byte and red in the lowest. For 0x80FF4020, row 0 reads 0x80
            // (about 0.5) and row 1 reads 0x20 (about 0.125). SequenceColourTrack_Evaluate packs
            // with the same layout.
            const int shift = row == 0 ? 24 : (row - 1) * 8;
            value = static_cast<float>((c >> shift) & 0xFFu) / 255.0f;
        } else {
            value = static_cast<CRealTrackKey*>(key)->m_value;
        }
        // A held colour ends one frame before its span does: stretched from 0 to 10 it holds until
        // 9, which leaves a frame to blend into the next key. A held number runs up to the next
        // key's frame and changes there at once.
        const float hold = colour ? 1.0f : 0.0f;
        CSequenceParameterTrack::Sample& s = track->AppendRowSample(row);
        s.x = k->m_frame;
        s.y = value;
        // Stays at -1 when the key covers no more than one frame. Such a key gives a single point,
        // and an interpolating track then runs straight from it to the next key.
        float end = -1.0f;
        if (k->m_stretch && !last) {
            if (nextFrame > k->m_frame + 1.0f) end = nextFrame - hold;
        } else if (k->m_stretch) {
            if (e - k->m_frame > 1.0f) end = e;
        } else if (k->m_length > 1.0f) {
            end = k->m_frame + k->m_length - hold;
        }
        if (end >= 0.0f) {
            // The first sample is already filled in at this point, because appending may move the
            // samples and make the reference s invalid.
            CSequenceParameterTrack::Sample& h = track->AppendRowSample(row);
            h.x = end;
            h.y = value;
        }
    }
    out.count = static_cast<int32_t>(track->m_rows[static_cast<size_t>(row)].samples.size());
}

namespace {

// Reads a row at x, rebuilding the samples first when they are absent or out of date. Returns
// false, with the output untouched, when the row has no samples.
bool EvaluateRow(CSequenceParameterTrack* track, int32_t r, float x, float length, float* out)
{
    const int32_t rows = static_cast<int32_t>(track->m_rows.size());
    bool rebuild = r >= rows || track->m_rows[static_cast<size_t>(r)].count <= 0;
    // Comparing the stores is tied to the global change counter: while the counter stands still,
    // later reads skip StoreChangedSince and use the samples as they are.
    if (!rebuild && track->m_recomputedAt < Sequence_ChangeCounter()) {
        track->m_recomputedAt = Sequence_ChangeCounter();
        rebuild = track->StoreChangedSince(track->m_stamp);
    }
    if (rebuild) {
        // All built rows share one stamp, so they are rebuilt together; refreshing only row r
        // would leave the others stale but marked as current. Rows with a count of -1 are passed
        // over unless asked for. The test i >= rows comes first because such rows may not exist
        // yet and must not be indexed.
        const int32_t upTo = std::max(rows, r + 1);
        for (int32_t i = 0; i < upTo; ++i)
            if (i >= rows || i == r || track->m_rows[static_cast<size_t>(i)].count != -1)
                SequenceParameterTrack_EvaluateCurves(track, i, length);
        track->m_stamp = std::max(track->m_stamp, track->StoreStamp());
    }
    const auto& samples = track->m_rows[static_cast<size_t>(r)].samples;
    const size_t n = samples.size();
    if (n == 0) return false;
    // Outside the samples the nearest end value holds; nothing is extrapolated.
    if (x < samples.front().x) {
        *out = samples.front().y;
        return true;
    }
    if (x > samples.back().x) {
        *out = samples.back().y;
        return true;
    }
    // Keeps samples[lo].x <= x, with x below samples[hi].x or hi at the end. Where two samples
    // share a position the later one wins, so a held number gives way to the next key exactly on
    // that key's frame.
    size_t lo = 0, hi = n;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (samples[mid].x <= x)
            lo = mid;
        else
            hi = mid;
    }
    // Samples (0, 10) and (10, 20) give 14 at x = 4 when interpolating, and 10 otherwise.
    if (track->m_interpolation != 0 && lo + 1 < n) {
        const float dx = samples[lo + 1].x - samples[lo].x;
        const float t = dx > 0.0f ? (x - samples[lo].x) / dx : 0.0f;
        *out = (1.0f - t) * samples[lo].y + t * samples[lo + 1].y;
    } else {
        *out = samples[lo].y;
    }
    return true;
}

// Looks at the track's own store and does not follow links; EvaluateParam resolves those before it
// gets here.
bool CanEvaluate(CSequenceParameterTrack* track)
{
    const CKeyFrameStore* store = track->GetKeyframeStore();
    return track->IsEnabled() && store != nullptr && store->GetKeyframeCount() > 0;
}

} // namespace

bool SequenceParameterTrack_Evaluate(CSequenceParameterTrack* track, int32_t row, float x, float length, float* out)
{
    if (track == nullptr || !CanEvaluate(track)) return false;
    return EvaluateRow(track, row, x, length, out);
}

bool SequenceColourTrack_Evaluate(CSequenceParameterTrack* track, float x, float length, uint32_t* out)
{
    if (track == nullptr || !CanEvaluate(track)) return false;
    uint32_t packed = 0;
    static const int kShift[4] = {24, 0, 8, 16}; // row 0 alpha to byte 3, rows 1..3 red, green, blue
    for (int row = 0; row < 4; ++row) {
        float v = 1.0f;
        // One row without a value fails the whole colour, and the output is written only after all
        // four succeed, so the caller's default survives.
        if (!EvaluateRow(track, row, x, length, &v)) return false;
        // Truncates rather than rounds: 0.5 gives 127. Values above 1 are capped at 255 so they
        // cannot spill into the neighbouring byte.
        uint32_t byte = static_cast<uint32_t>(static_cast<int32_t>(v * 255.0f));
        if (byte >= 255u) byte = 255u;
        packed |= byte << kShift[row];
    }
    *out = packed;
    return true;
}

// Gives the area under a row's samples between a and b. It does not build the samples: the row
// must have been evaluated before, otherwise the call returns false.
bool SequenceParameterTrack_IntegrateRow(CSequenceParameterTrack* track, int32_t row, float a, float b, float length,
                                         float* out)
{
    (void)length;
    if (track == nullptr || !CanEvaluate(track)) return false;
    if (row < 0 || row >= static_cast<int32_t>(track->m_rows.size())) return false;
    const auto& s = track->m_rows[static_cast<size_t>(row)].samples;
    if (track->m_rows[static_cast<size_t>(row)].count <= 0 || s.empty()) return false;
    // Written as a negated comparison so that a NaN bound ends here too, along with empty and
    // reversed ranges.
    if (!(b - a > 0.0f)) {
        *out = 0.0f;
        return true;
    }
    if (s.size() == 1) {
        *out = (b - a) * s[0].y;
        return true;
    }
    // The area is the part before the first sample, the pieces between samples and the part after
    // the last, with the end values held outside. A negative total is returned as 0, which keeps
    // it apart from the -1 that marks a missing integral in m_frameAdvance.
    double sum = 0.0;
    if (a < s.front().x) sum += (std::min(b, s.front().x) - a) * double(s.front().y);
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        const float x0 = s[i].x, x1 = s[i + 1].x;
        const float lo = std::max(a, x0), hi = std::min(b, x1);
        if (!(hi > lo)) continue;
        const double l = hi - lo;
        if (track->m_interpolation == 1 && x1 > x0) {
            const double slope = (s[i + 1].y - s[i].y) / double(x1 - x0);
            const double d = lo - x0;
            // The area of a sloped piece, starting from the value at lo. Between samples (0, 0)
            // and (10, 10), the range 2 to 6 has slope 1, l = 4 and d = 2, giving 8 + 8 = 16.
            sum += slope / 2.0 * l * l + (s[i].y + slope * d) * l;
        } else {
            sum += l * s[i].y;
        }
    }
    if (b > s.back().x) sum += (b - std::max(a, s.back().x)) * double(s.back().y);
    *out = sum < 0.0 ? 0.0f : static_cast<float>(sum);
    return true;
}

// ---------------------------------------------------------------- parameters and the walk

void Sequence_EvaluateParameterTracks(CSequenceBaseTrack* track, float head, float length, TrackEvalNode* node,
                                      uint32_t mask)
{
    // These bits outlast an evaluation and mark properties whose initial-only track was already
    // applied, so that track is skipped and the field keeps its value. The mask drops those that
    // must be applied again. The origin is always among them, because its fields are zeroed next.
    node->m_initialParams &= mask & ~kParamOrigin;
    node->m_xorigin = node->m_yorigin = 0.0f;
    node->m_setParams = 0;
    node->m_overrides = 0;
    for (CSequenceBaseTrack* sub = track->m_firstSubTrack; sub != nullptr; sub = sub->m_next) {
        if ((sub->m_type != SEQ_TRACK_REAL && sub->m_type != SEQ_TRACK_COLOUR) || !sub->IsEnabled()) continue;
        auto* t = static_cast<CSequenceParameterTrack*>(sub);
        const int32_t id = t->m_subType;
        // The bit of this one id, which for a shared property is only part of target.bits: id 8
        // gives 0x100 out of 0x80100. The modulo keeps the shift within 32 bits.
        const uint32_t b = 1u << (static_cast<uint32_t>(id) % 32u);
        if (t->m_initialOnly) {
            if (node->m_initialParams & b) continue;
            if ((node->m_setParams & b) == 0) node->m_initialParams |= b;
        } else {
            // An ordinary track takes over the property, so an older initial-only mark must not
            // linger.
            node->m_initialParams &= ~b;
        }
        const ParamTarget target = ParamOf(id);
        if (target.bits == 0 || (t->m_type == SEQ_TRACK_COLOUR && !target.colourTracks)) continue;
        // An initial-only track does not replace a value that an earlier sub-track set in this
        // evaluation.
        if (t->m_initialOnly && (node->m_setParams & target.bits) != 0) continue;
        if (target.packed) {
            // The neutral colours, nothing added and everything multiplied by one. They stay in
            // force when EvaluateParam fails, which is why its result is not checked.
            uint32_t colour = id == 9 ? 0u : 0xFFFFFFFFu;
            float unused = 0.0f;
            EvaluateParam(t, 0, head, length, true, &unused, &colour);
            float* dest = id == 9 ? node->m_colorAdd : node->m_colorMultiply;
            for (int c = 0; c < 4; ++c)
                dest[c] = static_cast<float>((colour >> (8 * c)) & 0xFFu) / 255.0f;
        } else {
            for (int row = 0; row < target.rows; ++row) {
                float* field = ParamField(node, id, row);
                float v = *field;
                uint32_t unused = 0;
                if (EvaluateParam(t, row, head, length, false, &v, &unused)) *field = v;
            }
        }
        // Raised even when no value could be read; a float field then simply keeps what it held.
        node->m_setParams |= target.bits;
        node->m_overrides |= target.override;
        if (id == 17) {
            // Marks the advance as unknown until an integral is found, so a value from an earlier
            // key is not used again.
            node->m_frameAdvance = -1.0f;
            if (track->m_type == SEQ_TRACK_GRAPHIC || track->m_type == SEQ_TRACK_INSTANCE) {
                CKeyFrameStore* store = track->GetResolvedKeyframeStore();
                const int32_t k = KeyFrameStore_FindKeyAt(store, head, length);
                float advance = 0.0f;
                // The frames covered since the key began: a steady speed of 0.5 over 20 frames
                // gives 10. This comes after EvaluateParam, which builds the samples it
                // integrates. The test on k comes first and also rules out a null store.
                if (k >= 0 && SequenceParameterTrack_IntegrateRow(t, 0, store->At(k)->m_frame, head, length, &advance))
                    node->m_frameAdvance = advance;
            }
        }
    }
    // The loop may have raised barred bits again. Clearing them makes those initial-only tracks
    // run at the next evaluation too.
    node->m_initialParams &= mask & ~kParamOrigin;
}

// The order matters: move the origin to zero, scale, rotate, then move to the position, so that
// scaling and turning happen around the origin. With origin (8, 8), scale 2, no rotation and
// position (100, 50), point (8, 8) lands on (100, 50) and (10, 8) on (104, 50).
void TrackEvalNode_BuildLocalMatrix(Matrix44* out, float posx, float posy, float scalex, float scaley,
                                    float rotation, float xorigin, float yorigin)
{
    Matrix44 m = Translation(-xorigin, -yorigin);
    Matrix44 scale = Matrix44::Identity();
    scale.at(0, 0) = scalex;
    scale.at(1, 1) = scaley;
    MatrixMultiplyInPlace(&m, scale);
    Matrix44 rotate;
    Matrix44_BuildRotationZ(&rotate, rotation);
    MatrixMultiplyInPlace(&m, rotate);
    MatrixMultiplyInPlace(&m, Translation(posx, posy));
    *out = m;
}

// Walks a list of sibling tracks and keeps a parallel list of nodes, created on the first visit
// and reused later. For each track it evaluates the parameters, builds the node's matrix, merges
// the parent's properties, does the work of the track's type and then descends into its
// sub-tracks. Parents must be finished before their children, which read the parent's properties
// and matrix.
void Sequence_EvaluateTracks(CLayerSequenceElement* element, CSequence* sequence, CSequenceInstance* instance,
                             TrackEvalNode** slot, CSequenceBaseClass* parentObject, Matrix44* matrix,
                             CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* first, float head,
                             float previousHead, float direction, bool force)
{
    (void)parentTrack;
    for (CSequenceBaseTrack* track = first; track != nullptr; track = track->m_next) {
        // Relies on the order of the type constants: everything from SEQ_TRACK_REAL to
        // SEQ_TRACK_STRING is skipped. Skipped and disabled tracks take no node and do not move
        // the slot on.
        if ((track->m_type >= SEQ_TRACK_REAL && track->m_type <= SEQ_TRACK_STRING) || !track->IsEnabled()) continue;
        SequenceTrackStack_Push(track);
        struct Pop
        {
            ~Pop() { SequenceTrackStack_Pop(); }
        } pop;
        TrackEvalNode* node = *slot;
        if (node == nullptr) {
            node = new TrackEvalNode();
            // At the top of the walk the owner is not a node, so m_parent is not set and no parent
            // properties are merged. Each pointer stored in a collected object is followed by a
            // write barrier.
            if (parentObject->m_kind == OBJECT_KIND_TRACKEVALNODE) {
                node->m_parent = static_cast<TrackEvalNode*>(parentObject);
                GC_WriteBarrier(node, parentObject);
            }
            *slot = node;
            GC_WriteBarrier(parentObject, node);
        }
        node->m_track = track;
        GC_WriteBarrier(node, track);
        TrackEvalNode* parentNode = node->m_parent;
        // At an unchanged head the node keeps its values, unless the caller forces a new
        // evaluation because something above it changed.
        const bool reevaluated = force || node->m_lastHead != head;
        if (reevaluated) {
            // Clears a child's initial-only bit when the parent has the property set other than as
            // initial-only. Otherwise the child would skip its own track, leave its bit unset and
            // have ComposeWithParent replace its value with the parent's instead of combining
            // them.
            const uint32_t mask =
                parentNode != nullptr ? (~parentNode->m_setParams) | parentNode->m_initialParams : 0xFFFFFFFFu;
            Sequence_EvaluateParameterTracks(track, head, sequence->m_length, node, mask);
            node->m_lastHead = head;
        }
        // Comes before the matrix is built, because it adds the sprite's origin to the node. It
        // also runs when the node keeps its values, since it queues messages for the head's
        // movement.
        if (track->m_type == SEQ_TRACK_GRAPHIC)
            EvaluateGraphicTrack(node, track, sequence, instance, head, previousHead, direction, reevaluated);
        if (track->m_type == SEQ_TRACK_SEQUENCE)
            EvaluateSequenceTrack(element, sequence, instance, node, matrix, track, head, previousHead, direction, 0,
                                  reevaluated, force);
        if (reevaluated) {
            TrackEvalNode_BuildLocalMatrix(&node->m_matrix, node->m_posx, node->m_posy, node->m_scalex,
                                           node->m_scaley, node->m_rotation, node->m_xorigin, node->m_yorigin);
            if (parentNode != nullptr) {
                // The parent's matrix subtracts its origin, so the child is shifted by it
                // beforehand: with a parent origin of (16, 16), a child at (0, 0) lands on the
                // parent's position. A set trait bit on the parent's track leaves the shift out.
                if (parentNode->m_track == nullptr || (parentNode->m_track->m_traits & 1) == 0)
                    MatrixMultiplyInPlace(&node->m_matrix, Translation(parentNode->m_xorigin, parentNode->m_yorigin));
                // Done only on a new evaluation, because the fields then hold the node's own
                // values; repeating it would apply the parent's factors twice.
                ComposeWithParent(node, parentNode);
            }
        }
        // One matrix is shared by the whole recursion. It holds this node's world transform while
        // its children are walked and must be put back before the next sibling.
        const Matrix44 saved = *matrix;
        Matrix44 world;
        Matrix44_Multiply(&world, node->m_matrix, saved);
        *matrix = world;
        // Here the force argument is reevaluated, so the nested nodes, whose values include this
        // node's, are recomputed whenever it was.
        if (track->m_type == SEQ_TRACK_SEQUENCE)
            EvaluateSequenceTrack(element, sequence, instance, node, matrix, track, head, previousHead, direction, 1,
                                  reevaluated, reevaluated);
        if (track->m_type == SEQ_TRACK_INSTANCE)
            Sequence_EvaluateInstanceTrack(element, sequence, instance, node, *matrix, track, head);
        if (track->m_type == SEQ_TRACK_AUDIO)
            Sequence_EvaluateAudioTrack(sequence, instance, node, *matrix, track, head, previousHead, direction);
        if (track->m_firstSubTrack != nullptr)
            Sequence_EvaluateTracks(element, sequence, instance, &node->m_activeTracks, node, matrix, track,
                                    track->m_firstSubTrack, head, previousHead, direction, reevaluated);
        *matrix = saved;
        slot = &node->m_next;
    }
}
