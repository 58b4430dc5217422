// Audio tracks: each audio key of a playing sequence has an emitter of its own (made on the instance's first
// playback step); the key under the head plays its sound on it from the position the head implies, follows the
// track's gain, pitch and place, and stops when the head leaves the key, jumps against the way it started or
// stands still.
#include <algorithm>

#include "audio/AudioSystem.h"
#include "sequence/SequenceInstance.h"
#include "sequence/TrackWalkBudget.h"

namespace {

// Depth limit for ActivateAudioList. Clip-mask lists, nested sequences and sub-tracks each add one
// level; depth 32 is still walked, 33 returns at once.
constexpr int32_t kAudioTrackMaxNesting = 32;

// Scope guard for the track stack: the destructor pops on early returns and continues too.
// FindCurrent and AddCurrent take no key, so the path on this stack is what tells one audio record
// from another. Copying is deleted because a copy would pop a second time.
struct AudioTrackPush
{
    explicit AudioTrackPush(CSequenceBaseClass* object) { SequenceTrackStack_Push(object); }
    ~AudioTrackPush() { SequenceTrackStack_Pop(); }
    AudioTrackPush(const AudioTrackPush&) = delete;
    AudioTrackPush& operator=(const AudioTrackPush&) = delete;
};

// Gives audio keys their emitters under the path track, keyframe, key. Sequence_EvaluateAudioTrack
// has to reach a key by the same path to find its record, so a change in what is pushed here must
// be made there too.
void ActivateAudioList(CSequenceInstance* instance, CSequenceBaseTrack* first, int32_t depth, CTrackWalkBudget& budget)
{
    if (depth > kAudioTrackMaxNesting) return;
    for (CSequenceBaseTrack* track = first; track != nullptr; track = track->m_next) {
        if (!budget.Take()) return;
        AudioTrackPush pushTrack(track);
        CKeyFrameStore* store = track->GetKeyframeStore();
        if (track->m_type == SEQ_TRACK_AUDIO && store != nullptr) {
            for (int32_t k = 0; k < store->GetKeyframeCount(); ++k) {
                if (!budget.Take()) return;
                Keyframe* keyframe = store->At(k);
                AudioTrackPush pushKeyframe(keyframe);
                for (auto& e : *keyframe->m_channels) {
                    auto* key = static_cast<CAudioTrackKey*>(e.value);
                    if (key == nullptr || key->m_keyKind != SEQ_KEY_AUDIO || key->m_soundIndex == -1) continue;
                    AudioTrackPush pushKey(key);
                    // A key that already has a record keeps it, so activating again creates no
                    // second emitter.
                    if (instance->m_audioMap.FindCurrent() != nullptr) continue;
                    const int32_t emitter = Audio_CreateEmitter();
                    // Without an emitter no record is added, and the evaluation then passes over
                    // the key.
                    if (emitter == -1) continue;
                    SequenceAudioRecord r;
                    r.emitter = emitter;
                    instance->m_audioMap.AddCurrent(r);
                }
            }
        } else if (track->m_type == SEQ_TRACK_CLIPMASK) {
            auto* clip = static_cast<CSequenceClipMaskTrack*>(track);
            ActivateAudioList(instance, clip->m_mask, depth + 1, budget);
            ActivateAudioList(instance, clip->m_subject, depth + 1, budget);
        } else if (track->m_type == SEQ_TRACK_SEQUENCE && store != nullptr) {
            for (int32_t k = 0; k < store->GetKeyframeCount(); ++k) {
                if (!budget.Take()) return;
                Keyframe* keyframe = store->At(k);
                AudioTrackPush pushKeyframe(keyframe);
                for (auto& e : *keyframe->m_channels) {
                    auto* key = static_cast<CSequenceTrackKey*>(e.value);
                    if (key == nullptr || key->m_keyKind != SEQ_KEY_SEQUENCE) continue;
                    CSequence* nested = Sequence_Get(key->m_sequence);
                    // A nested sequence already on the path is not walked again (it would branch without end).
                    if (nested == nullptr || SequenceTrackStack_Holds(nested)) continue;
                    AudioTrackPush pushKey(key), pushSequence(nested);
                    ActivateAudioList(instance, nested->m_firstTrack, depth + 1, budget);
                }
            }
        }
        ActivateAudioList(instance, track->m_firstSubTrack, depth + 1, budget);
    }
}

void StopVoice(SequenceAudioRecord* r)
{
    if (r->voice != -1) Audio_StopSound(r->voice);
    r->voice = -1;
}

} // namespace

void CSequenceInstance::ActivateAudioTracks(CSequenceBaseTrack* first)
{
    CTrackWalkBudget budget("audio tracks");
    ActivateAudioList(this, first, 0, budget);
}

// The voice stops before its emitter is freed, and the -1 left behind makes a second call skip the
// entry.
void CSequenceInstance::ReleaseAudio()
{
    for (auto& e : m_audioMap.Entries()) {
        if (e.value.emitter < 0) continue;
        StopVoice(&e.value);
        Audio_FreeEmitter(e.value.emitter);
        e.value.emitter = -1;
    }
}

// Voices already in the wanted state are left alone. Pausing here keeps the voice for resuming,
// whereas an evaluation with m_paused set stops it.
void CSequenceInstance::PauseAudio(bool pause)
{
    for (auto& e : m_audioMap.Entries()) {
        const int32_t voice = e.value.voice;
        if (voice == -1) continue;
        if (pause && !Audio_IsPaused(voice)) Audio_PauseSound(voice);
        if (!pause && Audio_IsPaused(voice)) Audio_ResumeSound(voice);
    }
}

// Expects the track and its ancestors on the track stack already, as it pushes just the keyframe
// and the key. Keys away from the head are visited too, because their voices have to be stopped.
void Sequence_EvaluateAudioTrack(CSequence* sequence, CSequenceInstance* instance, TrackEvalNode* node,
                                 const Matrix44& world, CSequenceBaseTrack* track, float head, float previousHead,
                                 float direction)
{
    node->m_emitterIndex = -1;
    node->m_soundIndex = -1;
    CKeyFrameStore* store = track->GetResolvedKeyframeStore();
    if (store == nullptr || instance == nullptr) return;
    const float gain = instance->m_volume * node->m_gain * sequence->m_volume;
    const float pitch = node->m_pitch;
    const float x = world.m[12], y = world.m[13];
    const bool silent = instance->m_paused || instance->m_finished || !track->IsVisible();
    // -1 equals no keyframe number, so a paused, finished or hidden track stops the voices of its
    // keys in the loop below.
    const int32_t active = silent ? -1 : KeyFrameStore_FindKeyAt(store, head, sequence->m_length);
    for (int32_t k = 0; k < store->GetKeyframeCount(); ++k) {
        Keyframe* keyframe = store->At(k);
        AudioTrackPush pushKeyframe(keyframe);
        for (auto& e : *keyframe->m_channels) {
            auto* key = static_cast<CAudioTrackKey*>(e.value);
            if (key == nullptr || key->m_keyKind != SEQ_KEY_AUDIO) continue;
            AudioTrackPush pushKey(key);
            SequenceAudioRecord* r = instance->m_audioMap.FindCurrent();
            if (r == nullptr) continue;
            if (k != active) {
                StopVoice(r);
                continue;
            }
            // A voice plays on while the head moves the way it started; a jump back, a turn or a still head
            // starts it again where the head now is.
            if (r->voice != -1 && (static_cast<float>(r->startDirection) * direction <= 0.0f ||
                                   (head - previousHead) * static_cast<float>(r->startDirection) <= 0.0f))
                StopVoice(r);
            if (r->voice == -1) {
                r->startDirection = static_cast<int32_t>(direction);
                const int32_t voice = Audio_PlaySound(r->emitter, key->m_soundIndex, key->m_playbackMode == 0 ? 1 : 0, 1.0f);
                // A failed play (0 or -1) is no voice: stopping "0" would stop every play of sound 0.
                r->voice = voice > 0 ? voice : -1;
                if (r->voice != -1) {
                    // Frames into the sound. For a key at frame 10 with length 20 and the head at
                    // 25, forward gives 25 - 10 = 15; backward counts from the last frame, 20 - 1
                    // + 10 - 25 = 4. A head at 29.5 would give -0.5 and is held at 0.
                    const float offset = r->startDirection > 0
                                             ? head - keyframe->m_frame
                                             : std::max(0.0f, keyframe->m_length - 1.0f + keyframe->m_frame - head);
                    // Scales frames to a track position: 15 frames at a rate of 30 give 0.5. A
                    // rate of zero or less is not divided by, and the frame count goes through as
                    // it is.
                    const float rate = sequence->m_playbackSpeed * instance->m_speedScale;
                    Audio_SetTrackPos(r->voice, rate > 0.0f ? offset / rate : offset);
                }
            }
            // Applied on each evaluation while there is a voice, so changes of volume, pitch and
            // transform reach a sound that is already playing.
            if (r->voice != -1) {
                Audio_EmitterGain(r->emitter, gain);
                Audio_EmitterPitch(r->emitter, pitch);
                Audio_EmitterPosition(r->emitter, x, y, 0.0f);
            }
            // m_soundIndex takes the voice, not the asset index, and is -1 when the play failed.
            node->m_emitterIndex = r->emitter;
            node->m_soundIndex = r->voice;
        }
    }
}
