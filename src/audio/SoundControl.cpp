// Steering sounds by id (a sound id stands for every voice of the sound, a voice id for one voice): pausing,
// state tests, gain with timed fades, pitch, track position and listener masks.
#include <algorithm>
#include <cmath>

#include "audio/AudioSystem.h"
#include "audio/Decoding.h"
#include "audio/Mixer.h"
#include "audio/OggAudio.h"
#include "core/Console.h"
#include "core/Timing.h"

namespace {

// Carries out pause, gain, pitch, position and mask requests on running sounds. The range of the
// id picks the path: from AUDIO_VOICE_BASE up it is looked up as one voice, below that it leads to
// a CSound record, whose voices are found by scanning the shared voice list. Voices of sounds that
// use the ogg player are paused, resumed and sought through COggAudio, the others through their
// OpenAL source. Timed gain changes are just recorded here as start, target and times; immediate
// ones go straight to the source.
AudioState& S() { return Audio_State(); }

// The starting 0 matches no OpenAL source state, so a query that writes nothing reads as neither
// playing nor paused.
int32_t SourceState(const CAudioVoice* v)
{
    int32_t state = 0;
    alGetSourcei(Audio_SourceOf(v), AL_SOURCE_STATE, &state);
    return state;
}

// Voices hold a sound id, not a pointer, so the result is null once the id no longer resolves, for
// example for a stream marked destroyed. Callers test it before use.
CSound* SoundOf(const CAudioVoice* v) { return Audio_GetSound(static_cast<int32_t>(v->soundId)); }

// Without an emitter the factor is 1, which leaves the product in Audio_ApplyVoiceGain unchanged.
float EmitterGain(const CAudioVoice* v) { return v->emitter != nullptr ? v->emitter->gain : 1.0f; }

// The end time of a fade of `milliseconds` started at `start`. An end time of 0 or below means no fade to the
// tick, so a negative duration that reaches back past the clock's start ends just after it instead: the fade then
// ends at the next tick with its target, as every negative duration does.
int64_t FadeEnd(int64_t start, int32_t milliseconds)
{
    // Widened to 64 bits before the multiplication: 3,000,000 ms gives 3,000,000,000, too much for
    // 32 bits. With start 500,000 and -2000 ms the sum is -1,500,000, so 1 is returned.
    const int64_t end = start + static_cast<int64_t>(milliseconds) * 1000;
    return end > 0 ? end : 1;
}

} // namespace

void Audio_PauseVoice(CAudioVoice* v)
{
    if (S().noAudio || v == nullptr || !v->active) return;
    CSound* sound = SoundOf(v);
    if (sound == nullptr) return;
    if (sound->UsesOggPlayer()) {
        COggAudio::Get().PauseChannel(v->sourceIndex);
        return;
    }
    // A source that is not playing stays as it is, so only a running one reaches the paused state
    // that Audio_ResumeVoice looks for.
    if (SourceState(v) != AL_PLAYING) return;
    alSourcePause(Audio_SourceOf(v));
    int32_t error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole->Output("Error pausing sound %d error code %d\n", v->soundId, error);
}

void Audio_ResumeVoice(CAudioVoice* v)
{
    if (S().noAudio || v == nullptr || !v->active) return;
    CSound* sound = SoundOf(v);
    if (sound == nullptr) return;
    if (sound->UsesOggPlayer()) {
        COggAudio::Get().ResumeChannel(v->sourceIndex, v);
        return;
    }
    // alSourcePlay restarts a playing source from its beginning and starts a finished one again,
    // so only a paused source may get past this test.
    if (SourceState(v) != AL_PAUSED) return;
    // The call names no source, so it has to come before the alSourcePlay it is meant for.
    alSetPlayMask(v->listenerMask);
    alSourcePlay(Audio_SourceOf(v));
    int32_t error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole->Output("Error resuming sound %d error code %d\n", v->soundId, error);
}

namespace {

// Runs fn on the one voice of a voice id, or on every listed voice of a sound id. Inactive voices
// of the sound are passed too, so fn must test for them itself, and it must not add or remove
// entries of the voice list while the loop walks it.
template <typename Fn> void ForId(int32_t id, Fn&& fn)
{
    if (Audio_Off()) return;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (v != nullptr) fn(v);
        return;
    }
    for (CAudioVoice* v : S().voices)
        if (static_cast<int64_t>(v->soundId) == id) fn(v);
}

} // namespace

void Audio_PauseSound(int32_t id) { ForId(id, Audio_PauseVoice); }
void Audio_ResumeSound(int32_t id) { ForId(id, Audio_ResumeVoice); }

void Audio_PauseAll()
{
    if (Audio_Off()) return;
    for (CAudioVoice* v : S().voices)
        if (v->active) Audio_PauseVoice(v);
}

// Nothing here records which call paused a voice, so voices paused one by one before
// Audio_PauseAll are resumed as well.
void Audio_ResumeAll()
{
    if (Audio_Off()) return;
    for (CAudioVoice* v : S().voices)
        if (v->active) Audio_ResumeVoice(v);
}

// A paused voice counts as playing. For the ogg player the active flag alone decides and the
// source state is not asked.
bool Audio_VoiceIsPlaying(CAudioVoice* v)
{
    if (v == nullptr || !v->active) return false;
    CSound* sound = SoundOf(v);
    if (sound == nullptr) return false;
    if (sound->UsesOggPlayer()) return true;
    int32_t state = SourceState(v);
    return state == AL_PLAYING || state == AL_PAUSED;
}

// Unlike Audio_Exists, this leaves out voices with a non-zero stopping value: such a voice is
// reported as not playing even while its source still runs.
bool Audio_IsPlaying(int32_t id)
{
    if (Audio_Off()) return false;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* v = Audio_FindVoice(id);
        return v != nullptr && v->stopping == 0 && Audio_VoiceIsPlaying(v);
    }
    for (CAudioVoice* v : S().voices)
        if (static_cast<int64_t>(v->soundId) == id && v->stopping == 0 && Audio_VoiceIsPlaying(v)) return true;
    return false;
}

bool Audio_IsPaused(int32_t id)
{
    if (Audio_Off()) return false;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* v = Audio_FindVoice(id);
        return v != nullptr && SourceState(v) == AL_PAUSED;
    }
    for (CAudioVoice* v : S().voices)
        if (v->active && static_cast<int64_t>(v->soundId) == id && SourceState(v) == AL_PAUSED) return true;
    return false;
}

bool Audio_Exists(int32_t id)
{
    if (S().noAudio) return false;
    if (id >= AUDIO_VOICE_BASE) return Audio_VoiceIsPlaying(Audio_FindVoice(id));
    if (id >= AUDIO_PLAY_QUEUE_BASE) return true;
    return id >= 0 && id < Audio_GetSoundCount() && Audio_GetSound(id) != nullptr;
}

// The source gets the product of three gains: voice 0.5, sound 0.8 and emitter 0.5 give 0.2. A
// change to one factor therefore means computing the whole product again. Voices being stopped are
// skipped, so a gain change does not disturb their level, and a negative source index means there
// is no source to set.
void Audio_ApplyVoiceGain(CAudioVoice* v)
{
    if (v == nullptr || !v->active || v->stopping != 0 || v->sourceIndex < 0) return;
    CSound* sound = S().noAudio ? nullptr : SoundOf(v);
    float soundGain = sound != nullptr ? sound->gain : 1.0f;
    alSourcef(Audio_SourceOf(v), AL_GAIN, v->gain * soundGain * EmitterGain(v));
}

void Audio_ApplySoundGain(int32_t soundId)
{
    for (CAudioVoice* v : S().voices)
        if (static_cast<int64_t>(v->soundId) == soundId) Audio_ApplyVoiceGain(v);
}

// With a duration, the gain itself stays untouched and only the fade fields are filled in. With 0
// ms the gain is set and sent to the source at once.
void Audio_SetVoiceGain(CAudioVoice* v, float gain, int32_t milliseconds)
{
    if (v == nullptr) return;
    if (milliseconds != 0) {
        v->fadeTargetGain = gain;
        // The fade starts from the present gain, so one that replaces a running fade continues
        // from the level reached so far.
        v->fadeStartGain = v->gain;
        v->fadeStartTime = Timing_Time();
        v->fadeEndTime = FadeEnd(v->fadeStartTime, milliseconds);
        return;
    }
    // The second test matters when the requested gain equals the present one during a fade: if a
    // fade to 0 has just reached 0.5 and 0.5 is asked for, the fade must still be cancelled or it
    // would carry on down.
    if (gain != v->gain || v->fadeEndTime != 0) {
        v->gain = gain;
        v->fadeEndTime = 0;
        Audio_ApplyVoiceGain(v);
    }
}

void Audio_SetSoundGain(int32_t id, float gain, int32_t milliseconds)
{
    if (Audio_Off()) return;
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0; a
    // plain gain < 0 would let it through.
    if (!(gain >= 0.0f)) gain = 0.0f;
    if (id >= AUDIO_VOICE_BASE) {
        Audio_SetVoiceGain(Audio_FindVoice(id), gain, milliseconds);
        return;
    }
    CSound* s = Audio_GetSound(id);
    if (s == nullptr) return;
    if (milliseconds != 0) {
        s->fadeTargetGain = gain;
        s->fadeStartGain = s->gain;
        s->fadeStartTime = Timing_Time();
        s->fadeEndTime = FadeEnd(s->fadeStartTime, milliseconds);
        return;
    }
    // As for a voice, an equal gain still has to end a running fade. The new value is then
    // multiplied into the sound's voices.
    if (gain != s->gain || s->fadeEndTime != 0) {
        s->gain = gain;
        s->fadeEndTime = 0;
        Audio_ApplySoundGain(id);
    }
}

void Audio_SetSoundPitch(int32_t id, float pitch)
{
    if (Audio_Off() || std::isnan(pitch)) return; // a pitch that is not a number has no place in the range
    // Zero and negative pitches become 0.0039, since OpenAL accepts only positive ones, and 1000
    // becomes 256.
    pitch = std::clamp(pitch, 0.0039f, 256.0f);
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (v == nullptr) return;
        v->pitch = pitch;
        if (v->sourceIndex >= 0) alSourcef(Audio_SourceOf(v), AL_PITCH, pitch);
        return;
    }
    CSound* s = Audio_GetSound(id);
    if (s != nullptr) s->pitch = pitch;
    // The emitter's pitch is multiplied in after the clamp: 2.0 on an emitter with pitch 1.5 sends
    // 3.0 to the source.
    for (CAudioVoice* v : S().voices)
        if (static_cast<int64_t>(v->soundId) == id && v->active && v->stopping == 0)
            alSourcef(Audio_SourceOf(v), AL_PITCH, v->emitter != nullptr ? pitch * v->emitter->pitch : pitch);
}

// During a fade this is the gain as it stands now, not the target, and for a voice it leaves out
// the sound and emitter factors. An id that is not found gives 0.
float Audio_GetSoundGain(int32_t id)
{
    if (Audio_Off()) return 0.0f;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* v = Audio_FindVoice(id);
        return v != nullptr ? v->gain : 0.0f;
    }
    CSound* s = Audio_GetSound(id);
    return s != nullptr ? s->gain : 0.0f;
}

float Audio_GetSoundPitch(int32_t id)
{
    if (Audio_Off()) return 1.0f;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* v = Audio_FindVoice(id);
        return v != nullptr ? v->pitch : 1.0f;
    }
    CSound* s = Audio_GetSound(id);
    return s != nullptr ? s->pitch : 1.0f;
}

// For a sound id this is the position stored by Audio_SetTrackPos, not that of a running voice.
// Queue ids are resolved to the queue's voice first; a position is then worked out from the
// voice's source.
float Audio_GetTrackPos(int32_t id)
{
    CAudioVoice* v = nullptr;
    if (id >= AUDIO_VOICE_BASE) {
        v = Audio_FindVoice(id);
    } else if (Audio_IsPlayQueueId(id)) {
        v = Audio_FindQueueVoice(id);
    } else if (id >= 0) {
        CSound* s = Audio_GetSound(id);
        return s != nullptr ? s->trackPosition : 0.0f;
    }
    if (v == nullptr) return 0.0f;
    CSound* sound = SoundOf(v);
    if (sound == nullptr) return 0.0f;
    const int32_t source = Audio_SourceOf(v);
    if (sound->UsesOggPlayer()) {
        if (v->stopped) return 0.0f;
        // The sample rate divides the position below, so it is read from the stream if not yet
        // known. If it stays unknown, the function returns 0 before dividing.
        if (sound->sampleRate <= 0) COggAudio_ReadInfo(sound);
        int32_t offset = 0;
        alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
        Audio_CheckError("Audio_GetTrackPos");
        SOggChannel* c = COggAudio::Get().FindChannel(v->sourceIndex, -1);
        if (c == nullptr || sound->sampleRate <= 0) return 0.0f;
        int32_t processed = 0;
        alGetSourcei(c->source, AL_BUFFERS_PROCESSED, &processed);
        const int32_t channels = sound->channels > 0 ? sound->channels : 1;
        // Frames in one block, at 2 bytes per sample and channel: a block of 4096 bytes in stereo
        // would hold 1024 frames.
        const int64_t frames = OGG_HALF_BYTES / (channels * 2);
        // The worker's count is its own; read it once (a block old at most).
        const int64_t b = __atomic_load_n(&c->processed, __ATOMIC_RELAXED) + processed;
        // Frames of finished blocks plus the offset, in seconds, plus the point last sought to.
        // With 1024 frames a block, 43 blocks, offset 68 and 44100 Hz that is 44100 / 44100 = 1 s;
        // a seekMs of 2500 makes it 3.5 s.
        float position = static_cast<float>(frames * b + offset) / static_cast<float>(sound->sampleRate) +
                         __atomic_load_n(&c->seekMs, __ATOMIC_RELAXED) / 1000.0f;
        // With a length of 10 s, 23 s becomes 3 s for a looping voice and 10 s for a one-shot. An
        // unknown length, not above 0, leaves the position as counted.
        if (sound->length > 0.0f && position > sound->length)
            position = v->loop ? std::fmod(position, sound->length) : sound->length;
        return position;
    }
    float seconds = 0.0f;
    alGetSourcef(source, AL_SEC_OFFSET, &seconds);
    return seconds;
}

void Audio_SetTrackPos(int32_t id, float seconds)
{
    if (seconds < 0.0f) seconds = 0.0f;
    if (Audio_IsPlayQueueId(id)) {
        DebugConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    if (id < 0) return;
    if (id < AUDIO_VOICE_BASE) {
        CSound* s = Audio_GetSound(id);
        // An unknown length is -1, so the comparison fails and nothing is stored; NaN fails it
        // too.
        if (s != nullptr && seconds < Audio_GetSoundLength(id)) s->trackPosition = seconds;
        return;
    }
    CAudioVoice* v = Audio_FindVoice(id);
    if (v == nullptr) return;
    CSound* sound = SoundOf(v);
    // A position at or past the end of a sound of known length wraps into it for a looping voice and is the end
    // for a one-shot (which then ends), as the mixer would play it; it is brought inside here because the mixer
    // counts its read position in 32 bits and winds a looping source back one pass at a time. A position that is
    // not a finite number leaves the voice where it is.
    if (!std::isfinite(seconds)) return;
    const float length = Audio_GetSoundLength(id);
    // With a length of 8 s, 21 s becomes 5 s for a looping voice and 8 s for a one-shot.
    if (length > 0.0f && seconds >= length) seconds = v->loop ? std::fmod(seconds, length) : length;
    if (sound != nullptr && sound->UsesOggPlayer()) {
        COggAudio::Get().SeekChannel(v->sourceIndex, seconds);
    } else if (Audio_VoiceIsPlaying(v)) {
        alSourcef(Audio_SourceOf(v), AL_SEC_OFFSET, seconds);
        Audio_CheckError("Set track position failed");
    }
}

// Ids that lead to no voice report mask 1, the lowest bit alone.
uint32_t Audio_GetVoiceListenerMask(int32_t id)
{
    CAudioVoice* v = id >= AUDIO_VOICE_BASE ? Audio_FindVoice(id) : nullptr;
    return v != nullptr ? v->listenerMask : 1u;
}

// The mask is kept in the voice as well as sent to the source, because Audio_ResumeVoice hands the
// stored value to alSetPlayMask.
void Audio_SetVoiceListenerMask(int32_t id, uint32_t mask)
{
    CAudioVoice* v = id >= AUDIO_VOICE_BASE ? Audio_FindVoice(id) : nullptr;
    if (v == nullptr) return;
    v->listenerMask = mask;
    alSourceSetMask(Audio_SourceOf(v), mask);
}
