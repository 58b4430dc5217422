// Instance tracks: the instances a playing sequence puts on stage (made for it on its first playback step, or
// taken from the game through an override), shown and driven while their key is active, hidden otherwise,
// released when the sequence pauses or finishes and destroyed with it when it made them.
#include <cmath>

#include "core/CInstance.h"
#include "core/GCHeap.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "room/InstanceOperations.h"
#include "room/Layers.h"
#include "sequence/SequenceInstance.h"
#include "sequence/SpriteSequences.h"
#include "sequence/TrackWalkBudget.h"

namespace {

// An instance track that drives only the image speed of an instance whose sprite has a sequence of its own: the
// frame is that sequence's key at the node's frame advance, at the rate of the sprite's sequence against the walked
// one and folded by its loop mode.
void FollowSpriteSequence(CInstance* shown, const TrackEvalNode* node, const CSequence* walked)
{
    const CSprite* sprite = Sprite_Get(shown->m_spriteIndex);
    const CSequence* own = sprite != nullptr ? sprite->m_sequence : nullptr;
    // A sprite without a sequence, or a negative frame advance, leaves the image index alone.
    if (own == nullptr || node->m_frameAdvance < 0.0f) return;
    // A frame advance of 10 at a play rate of 0.5 gives a local head of 5 before folding.
    const float r = Sequence_FoldLocalHead(own, node->m_frameAdvance * SpriteSequence_PlayRate(own, walked), nullptr);
    if (SpriteSequence_KeyedFramesTrack(own) != nullptr) shown->m_imageIndex = SpriteSequence_KeyImageAt(own, r);
}

// Shared by evaluations until Sequence_SetEvaluationLayerOffset is called again. The offset is not
// added to the position in this code; a non-zero value just makes Sequence_EvaluateInstanceTrack
// write the position on that pass.
float g_evalLayerX = 0.0f, g_evalLayerY = 0.0f;

constexpr int32_t kInstTrackMaxNesting = 32;

// Scope guard for the track stack, whose path tells the instance records apart, as FindCurrent
// takes no key. Popping in the destructor covers the continues and early returns.
struct InstTrackPush
{
    explicit InstTrackPush(CSequenceBaseClass* object) { SequenceTrackStack_Push(object); }
    ~InstTrackPush() { SequenceTrackStack_Pop(); }
    InstTrackPush(const InstTrackPush&) = delete;
    InstTrackPush& operator=(const InstTrackPush&) = delete;
};

// A live instance of that id (not marked for destruction), else null.
CInstance* LiveInstance(int32_t id)
{
    if (id < 0) return nullptr;
    CInstance* instance = CInstance_FindById(id);
    return instance != nullptr && !instance->Has(INSTANCE_DOOMED) ? instance : nullptr;
}

// The barrier tells the collector about the pointer just stored in the instance.
void TakeIntoSequence(CInstance* instance, CSequenceInstance* owner)
{
    instance->m_instanceFlags |= INSTANCE_IN_SEQUENCE;
    instance->m_sequenceInstance = owner;
    GC_WriteBarrier(instance, owner);
}

// Creates the instance at 0, 0; Sequence_EvaluateInstanceTrack moves it once a position is set.
// The result can be null, which both callers test.
CInstance* MakeInstance(int32_t objectIndex, int32_t layerId, CSequenceInstance* owner)
{
    return layerId == -1 ? Instance_CreateAtDepth(objectIndex, 0.0f, 0.0f, 0.0f, owner)
                         : Instance_CreateOnLayer(objectIndex, 0.0f, 0.0f, layerId, owner);
}

// The inputs that stay the same during one walk. overrideObject picks the keys to replace: -3
// matches each key that reaches ActivateKey, another value the keys of that object. replacement is
// an object index below 10000 and an instance id from there up.
struct ActivationArgs
{
    CSequenceInstance* instance;
    int32_t overrideObject;
    int32_t replacement;
    int32_t layerId;
};

// An override replaces the record and makes nothing yet; a record with an object but no instance
// gets its instance; a key without a record gets an instance of its own object. A record that
// already has an instance is left as it is, so repeated activation makes no duplicates.
void ActivateKey(const ActivationArgs& a, CInstanceTrackKey* key)
{
    SequencePathMap<SequenceInstanceRecord>& map = a.instance->m_instanceMap;
    if (a.overrideObject == -3 || a.overrideObject == key->m_objectIndex) {
        if (SequenceInstanceRecord* old = map.FindCurrent()) {
            // An instance the sequence made is destroyed; one taken from the game is let go and
            // lives on.
            if (old->owned)
                if (CInstance* made = LiveInstance(old->instanceId)) Instance_Destroy(made);
            map.RemoveCurrent();
        }
        SequenceInstanceRecord r;
        r.key = key;
        // A replacement of 42 is stored as an object to create in a later activation without a
        // matching override. 100005 is taken as an existing instance, and owned is not set, so
        // releasing it does not destroy it.
        if (a.replacement < 10000) {
            r.objectIndex = a.replacement;
            r.owned = true;
        } else {
            r.instanceId = a.replacement;
        }
        map.AddCurrent(r);
        return;
    }
    if (SequenceInstanceRecord* r = map.FindCurrent()) {
        if (r->objectIndex != -1 && r->instanceId == -1) {
            // Copied before the creation, because the creation events may change the map and leave
            // r dangling.
            const int32_t object = r->objectIndex;
            if (CInstance* made = MakeInstance(object, a.layerId, a.instance)) {
                // The creation events may have changed the map: look the record up again.
                if (SequenceInstanceRecord* again = map.FindCurrent()) again->instanceId = made->m_id;
            }
        }
        return;
    }
    // If the creation fails no record is added, so a later activation tries the key again.
    if (CInstance* made = MakeInstance(key->m_objectIndex, a.layerId, a.instance)) {
        SequenceInstanceRecord r;
        r.key = key;
        r.instanceId = made->m_id;
        r.owned = true;
        map.AddCurrent(r);
    }
}

// Records are stored under the path track, keyframe, key, preceded by the enclosing tracks and
// nested sequences, and the evaluation has to run with the same path to find them. The depth limit
// and the shared budget end the walk early, leaving the keys not reached without records.
void ActivateList(const ActivationArgs& a, CSequenceBaseTrack* first, int32_t depth, CTrackWalkBudget& budget)
{
    if (depth > kInstTrackMaxNesting) return;
    for (CSequenceBaseTrack* track = first; track != nullptr; track = track->m_next) {
        if (!budget.Take()) return;
        InstTrackPush pushTrack(track);
        CKeyFrameStore* store = track->GetKeyframeStore();
        if (track->m_type == SEQ_TRACK_INSTANCE && store != nullptr) {
            for (int32_t k = 0; k < store->GetKeyframeCount(); ++k) {
                if (!budget.Take()) return;
                Keyframe* keyframe = store->At(k);
                InstTrackPush pushKeyframe(keyframe);
                for (auto& e : *keyframe->m_channels) {
                    auto* key = static_cast<CInstanceTrackKey*>(e.value);
                    if (key == nullptr || key->m_keyKind != SEQ_KEY_INSTANCE || key->m_objectIndex == -1) continue;
                    InstTrackPush pushKey(key);
                    ActivateKey(a, key);
                }
            }
        } else if (track->m_type == SEQ_TRACK_CLIPMASK) {
            auto* clip = static_cast<CSequenceClipMaskTrack*>(track);
            ActivateList(a, clip->m_mask, depth + 1, budget);
            ActivateList(a, clip->m_subject, depth + 1, budget);
        } else if (track->m_type == SEQ_TRACK_SEQUENCE && store != nullptr) {
            for (int32_t k = 0; k < store->GetKeyframeCount(); ++k) {
                if (!budget.Take()) return;
                Keyframe* keyframe = store->At(k);
                InstTrackPush pushKeyframe(keyframe);
                for (auto& e : *keyframe->m_channels) {
                    auto* key = static_cast<CSequenceTrackKey*>(e.value);
                    if (key == nullptr || key->m_keyKind != SEQ_KEY_SEQUENCE) continue;
                    CSequence* nested = Sequence_Get(key->m_sequence);
                    // A nested sequence already on the path is not walked again (it would branch without end).
                    if (nested == nullptr || SequenceTrackStack_Holds(nested)) continue;
                    InstTrackPush pushKey(key), pushSequence(nested);
                    ActivateList(a, nested->m_firstTrack, depth + 1, budget);
                }
            }
        }
        ActivateList(a, track->m_firstSubTrack, depth + 1, budget);
    }
}

} // namespace

void CSequenceInstance::ActivateInstanceTracks(CSequenceBaseTrack* first, int32_t overrideObject, int32_t replacement,
                                               int32_t layerId)
{
    CTrackWalkBudget budget("instance tracks");
    ActivateList({this, overrideObject, replacement, layerId}, first, 0, budget);
}

// Links or unlinks the instances without destroying them. The records keep their ids, so a later
// call with true claims the same instances again.
void CSequenceInstance::SetInstancesInSequence(bool inSequence)
{
    for (auto& e : m_instanceMap.Entries()) {
        CInstance* instance = LiveInstance(e.value.instanceId);
        if (instance == nullptr) continue;
        if (inSequence) {
            TakeIntoSequence(instance, this);
        } else {
            instance->m_instanceFlags &= ~INSTANCE_IN_SEQUENCE;
            instance->m_sequenceInstance = nullptr;
        }
    }
}

// The ids are cleared in the map before the first Destroy, so a nested call finds nothing left to
// release.
void CSequenceInstance::ReleaseInstances()
{
    // A copy of the ids: the Destroy events may reach this instance again.
    std::vector<std::pair<int32_t, bool>> held;
    for (auto& e : m_instanceMap.Entries()) {
        held.emplace_back(e.value.instanceId, e.value.owned);
        e.value.instanceId = -1;
    }
    for (auto [id, owned] : held) {
        // Looked up at this point because the Destroy event of an earlier instance may have
        // removed this one.
        CInstance* instance = LiveInstance(id);
        if (instance == nullptr) continue;
        // Unlinked before destruction, so the Destroy event already sees the instance outside the
        // sequence.
        instance->m_instanceFlags &= ~INSTANCE_IN_SEQUENCE;
        instance->m_sequenceInstance = nullptr;
        if (owned) Instance_Destroy(instance);
    }
}

void Sequence_SetEvaluationLayerOffset(float x, float y)
{
    g_evalLayerX = x;
    g_evalLayerY = y;
}

// Drives the instance of the key under the head and hides those of the other keys. The caller must
// have the track and its ancestors on the track stack. Properties that neither the track nor the
// element sets are mostly left unwritten, so the instance keeps its own values.
void Sequence_EvaluateInstanceTrack(CLayerSequenceElement* element, CSequence* sequence, CSequenceInstance* instance,
                                    TrackEvalNode* node, const Matrix44& world, CSequenceBaseTrack* track, float head)
{
    node->m_instanceId = -4;
    CKeyFrameStore* store = track->GetResolvedKeyframeStore();
    if (store == nullptr || instance == nullptr) return;
    const float* m = world.m;
    const float m00 = m[0], m01 = m[1], m10 = m[4], m11 = m[5];
    // Angle and scale are read back from the matrix: m00 = 0 and m01 = 1 are 90 degrees and give
    // an angle of -90; m00 = 3 and m01 = 4 give an xscale of 5.
    float angle = std::atan2(m01, m00) * -57.295776f;
    float xscale = std::sqrt(m00 * m00 + m01 * m01), yscale = std::sqrt(m10 * m10 + m11 * m11);
    const float x = m[12], y = m[13];
    // The square roots lose the sign, so a negative determinant is put on one axis. With a node
    // rotation of 0, m00 = -1 and m11 = 1 give an angle of -180, which differs, so x is flipped
    // and the angle becomes -360, the same as 0. With m00 = 1 and m11 = -1 the angle agrees and y
    // is flipped.
    if (m00 * m11 - m10 * m01 < 0.0f) { // a mirrored transform
        if (std::fabs(angle - node->m_rotation) > 0.0001f) {
            angle -= 180.0f;
            xscale = -xscale;
        } else {
            yscale = -yscale;
        }
    }
    const int32_t active = KeyFrameStore_FindKeyAt(store, head, sequence->m_length);
    const uint32_t set = node->m_setParams;
    // Without an element the values are neutral: nothing changed, a white blend and full alpha.
    const uint32_t changed = element != nullptr ? element->m_changed : 0;
    const uint32_t blend = element != nullptr ? element->m_blend : 0xFFFFFFFFu;
    const float elementAlpha = element != nullptr ? element->m_alpha : 1.0f;
    for (int32_t k = 0; k < store->GetKeyframeCount(); ++k) {
        Keyframe* keyframe = store->At(k);
        InstTrackPush pushKeyframe(keyframe);
        for (auto& e : *keyframe->m_channels) {
            if (e.value == nullptr) continue;
            InstTrackPush pushKey(e.value);
            SequenceInstanceRecord* record = instance->m_instanceMap.FindCurrent();
            CInstance* shown = record != nullptr ? LiveInstance(record->instanceId) : nullptr;
            if (shown == nullptr) continue;
            TakeIntoSequence(shown, instance);
            // Hidden, not destroyed, so the same instance comes back with its state when the head
            // returns to the key.
            if (k != active) {
                shown->m_instanceFlags &= ~INSTANCE_VISIBLE;
                continue;
            }
            node->m_instanceId = shown->m_id;
            shown->m_instanceFlags |= INSTANCE_VISIBLE;
            if ((set & 0x4000) != 0 || (changed & 0x4000) != 0 || g_evalLayerX != 0.0f || g_evalLayerY != 0.0f)
                shown->SetPosition(x, y);
            if ((set & 0x80100) != 0 || (changed & 0x80000) != 0) shown->SetImageAngle(angle);
            if (((set | changed) & 0x8000) != 0) {
                shown->SetImageXScale(xscale);
                shown->SetImageYScale(yscale);
            }
            if ((set & 0x100400) != 0 || (blend & 0xFFFFFFu) != 0xFFFFFFu || elementAlpha != 1.0f) {
                uint32_t packed = 0;
                for (int i = 0; i < 3; ++i) {
                    const float factor = (blend & 0xFFFFFFu) == 0xFFFFFFu
                                             ? 1.0f
                                             : static_cast<float>((blend >> (8 * i)) & 0xFFu) / 255.0f;
                    // A multiply of 0.5 under a white blend gives 127.5, cut to 127. Red goes into
                    // the lowest byte, as in NodeWriteColour.
                    const float v = node->m_colorMultiply[i] * factor * 255.0f;
                    packed |= (static_cast<uint32_t>(static_cast<int64_t>(v)) & 0xFFu) << (8 * i);
                }
                shown->m_imageBlend = packed;
                shown->UpdateSimpleDrawFlag();
                shown->m_imageAlpha = elementAlpha * node->m_colorMultiply[3];
                shown->UpdateSimpleDrawFlag();
            }
            if ((set & 0x20000) != 0) shown->m_imageSpeed = node->m_imageSpeed;
            // An image index set on the track wins; with just the speed set, the sprite's own
            // sequence picks the frame.
            if ((set & 0x40000) != 0)
                shown->m_imageIndex = node->m_imageIndex;
            else if ((set & 0x20000) != 0)
                FollowSpriteSequence(shown, node, sequence);
        }
    }
}
