// The audio system's once-per-frame update, run by the frame before the game step.
#include "audio/AudioSystem.h"
#include "audio/Mixer.h"
#include "audio/OggAudio.h"
#include "audio/OutputDevices.h"
#include "core/Console.h"
#include "core/Timing.h"

void Audio_ProcessQueue(CAudioVoice* v, int32_t queueId, bool shutdown);
void Audio_TickRecorders();

namespace {

// Moves a fade along a straight line in time; ends it after its end time.
void AdvanceFade(float& gain, float startGain, float targetGain, int64_t startTime, int64_t& endTime, int64_t now)
{
    if (endTime <= 0) return;
    // At exactly endTime the straight line already gives the target gain, so the fade is closed on
    // the first tick after it. Setting endTime to 0 marks that no fade is running, which the first
    // test looks for.
    if (now > endTime) {
        gain = targetGain;
        endTime = 0;
        return;
    }
    // Fading from 1.0 to 0.0 between times 1000 and 3000, a tick at 1500 gets f = 0.25 and a gain
    // of 0.75.
    float f = static_cast<float>(static_cast<double>(now - startTime) / static_cast<double>(endTime - startTime));
    gain = startGain + (targetGain - startGain) * f;
}

void FadeSounds(std::vector<CSound*>& table, int64_t now)
{
    for (CSound* s : table)
        if (s != nullptr) AdvanceFade(s->gain, s->fadeStartGain, s->fadeTargetGain, s->fadeStartTime, s->fadeEndTime, now);
}

} // namespace

void Audio_Tick()
{
    if (Audio_Off()) return;
    AudioState& state = Audio_State();
    int64_t expected = 0;
    // Stores the current time only while the value is still 0; a time already there is left as it
    // is.
    ALu_LastMixTime.compare_exchange_strong(expected, Timing_Time());
    const int64_t T = Timing_Time();
    AL_PlayTimeStamp.store(T, std::memory_order_relaxed);
    AudioGroup::Update();
    if (state.listener != nullptr) state.listener->Apply();
    int32_t error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole->Output("OpenAL error: %d (%s)\n", error, "Audio_Tick Start");
    COggAudio::Get().Update();

    // Sound fades move before the voice loop because that loop multiplies each voice's gain by its
    // sound's gain; run later, sound fades would be heard one tick late.
    FadeSounds(state.sounds, T);
    FadeSounds(state.bufferSounds, T);
    FadeSounds(state.playQueues, T);

    for (CAudioVoice* v : state.voices) {
        if (!v->active) continue;
        // A stopping voice counts ticks instead of fading: from 1 it goes to 2, then to 3, where
        // it is stopped at once. Its gain is not written meanwhile.
        if (v->stopping != 0) {
            v->stopping += 1;
            if (v->stopping == 3) Audio_StopVoice(v, true);
            else if (v->stopping > 3) v->stopping = 0;
            continue;
        }
        AdvanceFade(v->gain, v->fadeStartGain, v->fadeTargetGain, v->fadeStartTime, v->fadeEndTime, T);
        if (v->sourceIndex >= 0) {
            CSound* sound = state.noAudio ? nullptr : Audio_GetSound(static_cast<int32_t>(v->soundId));
            // The three gains multiply, and a missing sound or emitter counts as 1.0. Sound 0.5,
            // voice 0.8 and emitter 0.5 give a source gain of 0.2.
            float g = (sound != nullptr ? sound->gain : 1.0f) * v->gain * (v->emitter != nullptr ? v->emitter->gain : 1.0f);
            alSourcef(Audio_SourceOf(v), AL_GAIN, g);
        }
    }

    for (CAudioEmitter* e : state.emitters) {
        if (e == nullptr || !e->active) continue;
        // The loop variable refers to the slot in the emitter's list, so nulling it below empties
        // the slot without moving the others during the walk.
        for (CAudioVoice*& v : e->voices) {
            if (v == nullptr) continue;
            CSound* sound = Audio_GetSound(static_cast<int32_t>(v->soundId));
            const int32_t source = Audio_SourceOf(v);
            int32_t sourceState = 0;
            alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
            // A sound played through the Ogg player keeps its voice whatever the source state
            // says. Other sounds keep it only while the source is playing or paused.
            if (v->active && sound != nullptr &&
                (sound->UsesOggPlayer() || sourceState == AL_PLAYING || sourceState == AL_PAUSED)) {
                alSource3f(source, AL_POSITION, e->position[0], e->position[1], e->position[2]);
                alSource3f(source, AL_VELOCITY, e->velocity[0], e->velocity[1], e->velocity[2]);
                int32_t err = alGetError();
                if (err != AL_NO_ERROR) DebugConsole->Output("Error updating audio emitter %d\n", err);
            } else {
                v->active = false;
                v->stopping = 0;
                v->stopped = false;
                // The voice must forget its emitter before the slot is cleared, since the slot is
                // the pointer used to reach the voice.
                v->emitter = nullptr;
                v = nullptr;
            }
        }
    }


    Audio_TickRecorders();

    // Only the first voice found that carries the queue's id and is not stopping is processed, so
    // a queue is handled at most once per tick. The queue in slot 3 has id 200003.
    for (size_t i = 0; i < state.playQueues.size(); ++i) {
        if (state.playQueues[i] == nullptr) continue;
        const int32_t id = AUDIO_PLAY_QUEUE_BASE + static_cast<int32_t>(i);
        for (CAudioVoice* v : state.voices)
            if (v->stopping == 0 && static_cast<int64_t>(v->soundId) == id) {
                Audio_ProcessQueue(v, id, false);
                break;
            }
    }
    error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole->Output("OpenAL error: %d (%s)\n", error, "Audio_Tick End");
}
