// Voices: the source pool, the voice table, allocation with priority stealing, the four ways of starting a sound
// and stopping, immediate or soft.
#include "audio/AudioSystem.h"
#include "audio/Decoding.h"
#include "audio/Mixer.h"
#include "audio/OggAudio.h"
#include "core/Console.h"

namespace {

AudioState& S() { return Audio_State(); }

// Gives the voice a new id on each play, so an id from an earlier play no longer matches once the
// voice is reused.
void CommonSetup(CAudioVoice* v, int32_t soundId, int32_t loop, float priority)
{
    v->id = S().nextVoiceId++;
    v->soundId = static_cast<uint32_t>(soundId);
    v->loop = loop > 0;
    v->priority = priority;
    v->gain = 1.0f;
    v->fadeEndTime = 0;
}

// Reading the mixer's error also clears it. The calls placed before a step therefore flush older
// errors, so that they are not blamed on that step.
void LogError(const char* format)
{
    int32_t error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole->Output(format, error);
}

const char* NameOf(int32_t soundId)
{
    const char* name = Audio_GetSoundName(soundId);
    return name != nullptr ? name : "<undefined>";
}

// The sound a play starts, or null with the play's result in *failure: `missing` when there is no such sound,
// `unloaded` when its audio group is not loaded (each with its message).
CSound* SoundToPlay(int32_t soundId, int32_t missing, int32_t unloaded, int32_t* failure)
{
    CSound* sound = Audio_GetSound(soundId);
    if (sound == nullptr) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        *failure = missing;
        return nullptr;
    }
    if (!AudioGroup::IsLoaded(sound->group)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", NameOf(soundId), sound->group);
        *failure = unloaded;
        return nullptr;
    }
    return sound;
}

} // namespace

// Gives 0 for a null voice or an index outside the pool, so callers need not check first.
int32_t Audio_SourceOf(const CAudioVoice* v)
{
    if (v == nullptr || v->sourceIndex < 0 || v->sourceIndex >= static_cast<int32_t>(S().sources.size())) return 0;
    return S().sources[v->sourceIndex];
}

// Fills the source pool only. Voice records are made later by Audio_AllocateVoice, one for each
// source as it is first needed.
void Audio_CreateSources(int32_t n)
{
    S().channelCount = n;
    S().voiceLimit = n - 1;
    S().sources.assign(static_cast<size_t>(n), 0);
    alGenSources(n, S().sources.data());
    int32_t error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole->Output("Error creating audio sources %d\n", error);
    COggAudio::Get().Init(4, n);
    S().voiceLimit = n;
    error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole->Output("OpenAL error: %d (%s)\n", error, "Audio_CreateSources");
}

// Rebuilds the whole pool, which ends all playing sounds; asking for the current count changes
// nothing. Playback is shut down first, then the sources go, then the pointers to voices, and last
// the voices themselves.
void Audio_SetChannelCount(int32_t n)
{
    if (Audio_Off()) return;
    // The pool holds one mixer source per channel, each mixed in every period: a script's count is bounded
    // (which also keeps the rounding below from wrapping).
    constexpr int32_t kMaxChannels = 4096;
    if (n < 2) n = 2;
    if (n > kMaxChannels) n = kMaxChannels;
    n = n + (n % 4);
    if (n == S().channelCount) return;
    DebugConsole->Output("Audio setting channel count to %d\n", n);
    Audio_StopAll(true);
    COggAudio::Get().Shutdown();
    if (!S().sources.empty()) {
        for (int32_t id : S().sources)
            alSourcei(id, AL_BUFFER, 0);
        alDeleteSources(static_cast<int32_t>(S().sources.size()), S().sources.data());
        S().sources.clear();
    }
    // No emitter may keep a voice record that is about to be freed.
    for (CAudioEmitter* e : S().emitters)
        if (e != nullptr) e->voices.clear();
    for (CSound* q : S().playQueues)
        if (q != nullptr) q->queueVoice = nullptr;
    for (CAudioVoice* v : S().voices)
        delete v;
    S().voices.clear();
    Audio_CreateSources(n);
}

// Finds a voice by the id its play returned. A voice in a soft stop no longer counts, although its
// source may still be running.
CAudioVoice* Audio_FindVoice(int32_t id)
{
    for (CAudioVoice* v : S().voices)
        if (v->active && v->stopping == 0 && static_cast<int64_t>(v->id) == id) return v;
    return nullptr;
}

// Unlike Audio_FindVoice this does not ask for an active voice, so a play queue finds its voice
// again before it has been started.
CAudioVoice* Audio_FindQueueVoice(int32_t soundId)
{
    for (CAudioVoice* v : S().voices)
        if (v->stopping == 0 && static_cast<int64_t>(v->soundId) == soundId) return v;
    return nullptr;
}

// Tries the cheapest choice first: the queue's own voice, then a free or finished one, then a new
// one, and last a voice of lower priority. Returns null when none of these works, and callers must
// handle that.
CAudioVoice* Audio_AllocateVoice(int32_t soundId, float priority)
{
    if (S().noAudio) return nullptr;
    CSound* sound = Audio_GetSound(soundId);
    const bool ogg = sound != nullptr && sound->UsesOggPlayer();
    if (sound != nullptr && sound->isPlayQueue) {
        CAudioVoice* q = Audio_FindQueueVoice(soundId);
        if (q != nullptr) return q;
    }
    for (CAudioVoice* v : S().voices) {
        int32_t source = Audio_SourceOf(v);
        // A play queue with buffers waiting still owns its source even when the voice is not
        // active, so the voice must not be handed out.
        if (Audio_IsPlayQueueId(static_cast<int32_t>(v->soundId))) {
            int32_t queued = 0;
            alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
            if (queued > 0) continue;
        }
        if (!v->active) return v;
        // A voice played through COggAudio is not judged by its source state; while it is active
        // it can only be taken by stealing.
        if (v->oggPlayback) continue;
        int32_t state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        // A paused source is in neither state, so a paused sound keeps its voice.
        if (state == AL_STOPPED || state == AL_INITIAL) {
            Audio_ResetVoice(v);
            return v;
        }
    }
    const int32_t n = static_cast<int32_t>(S().voices.size());
    // The new voice takes the source at its own position in the table. Voices are appended and
    // only removed all together, so no two share a source.
    if (n < S().voiceLimit && n < static_cast<int32_t>(S().sources.size())) {
        auto* v = new CAudioVoice();
        v->listenerMask = S().listenerMask;
        v->sourceIndex = n;
        S().voices.push_back(v);
        return v;
    }
    CAudioVoice* candidate = nullptr;
    // Finds the lowest priority strictly below the new sound's. For a request of 10 against voices
    // of 5, 3 and 3, the threshold drops to 5 and then 3, and the first 3 is taken. Equal priority
    // never steals, and a voice played by COggAudio gives way only to another such sound.
    float threshold = priority;
    for (CAudioVoice* v : S().voices)
        if (v->priority < threshold && (!v->oggPlayback || ogg)) {
            candidate = v;
            threshold = v->priority;
        }
    if (candidate == nullptr) return nullptr;
    Audio_StopVoice(candidate, true);
    return candidate;
}

// Starts the voice in the way the sound needs: a queue whose source is simply started, a stream or
// compressed sound through COggAudio, or a decoded buffer. The caller must have set gain, pitch
// and position on the source before.
bool CSound::Play(CAudioVoice* v)
{
    if (Audio_State().noAudio) return false;
    const int32_t source = Audio_SourceOf(v);
    bool started = false;
    // Must come before the branches, since a sound still waiting to be decoded may have no mixer
    // buffer to test yet.
    DecodeIfPending();
    if (isPlayQueue) {
        alSetPlayMask(v->listenerMask);
        alSourcePlay(source);
        started = true;
    } else if (UsesOggPlayer()) {
        if (streamed && streamPath == nullptr) Audio_ResolveStreamPath(this);
        // The source index doubles as the channel number in COggAudio, which is also what
        // Audio_StopVoice passes to stop it. The final -1 means no sync group.
        started = COggAudio::Get().PlaySound(v->sourceIndex, this, v->loop, trackPosition, v->listenerMask, -1) != -1;
    } else if (mixerBuffer > 0) {
        alSourcei(source, AL_BUFFER, mixerBuffer);
        alBufferSetName(mixerBuffer, fileName);
        LogError("Error setting audio sample buffer %d\n");
        alSourcei(source, AL_LOOPING, v->loop ? 1 : 0);
        alSetPlayMask(v->listenerMask);
        alSourcePlay(source);
        // The start offset is set once the source plays: a play from the stopped state starts at frame 0, which
        // would undo an offset set before it.
        if (trackPosition > 0.0f) {
            alSourcef(source, AL_SEC_OFFSET, trackPosition);
            Audio_CheckError("set track position offset failed");
        }
        started = true;
    }
    if (started) {
        v->stopped = false;
        v->oggPlayback = UsesOggPlayer();
        // Only a started voice is marked active. Otherwise the link to the emitter that
        // Audio_PlaySound made beforehand is undone.
        v->active = true;
    } else if (v->emitter != nullptr) {
        v->emitter->RemoveVoice(v);
        v->emitter = nullptr;
    }
    return started;
}

// Plays without a place in the world. Returns the voice id, 0 when the sound does not exist, and
// -1 when its group is not loaded or no voice can be had.
int32_t Audio_PlaySimpleSound(int32_t soundId, float priority, int32_t loop)
{
    if (Audio_Off()) return -1;
    int32_t failure = 0;
    CSound* sound = SoundToPlay(soundId, 0, -1, &failure);
    if (sound == nullptr) return failure;
    CAudioVoice* v = Audio_AllocateVoice(soundId, priority);
    // A queue that is already playing is refused here, before CommonSetup would give its voice a
    // new id and make the one in use invalid.
    if (v != nullptr && Audio_IsPlayQueueId(soundId)) {
        int32_t state = 0;
        alGetSourcei(Audio_SourceOf(v), AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) return -1;
    }
    if (v == nullptr) return -1;
    LogError("Error before playing sample %d\n");
    CommonSetup(v, soundId, loop > 0 ? loop : 1, priority);
    // CommonSetup was passed at least 1 and so always set the flag; the caller's own wish is put
    // back here. With loop 0 the flag goes from true to false.
    v->loop = loop > 0;
    v->listenerMask = S().listenerMask;
    const int32_t source = Audio_SourceOf(v);
    alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
    alSourcef(source, AL_GAIN, sound->gain);
    alSourcef(source, AL_PITCH, sound->pitch);
    // A position relative to the listener and equal to zero keeps the sound centred on the
    // listener wherever it moves.
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    sound->Play(v);
    LogError("Error playing simple sound %d\n");
    return static_cast<int32_t>(v->id);
}

// Here 0 stands both for a missing sound and for a group that is not loaded; -1 means no voice was
// available or audio is off.
int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float reference, float maximum, float factor,
                          int32_t loop, float priority)
{
    if (Audio_Off()) return -1;
    int32_t failure = 0;
    CSound* sound = SoundToPlay(soundId, 0, 0, &failure);
    if (sound == nullptr) return failure;
    CAudioVoice* v = Audio_AllocateVoice(soundId, priority);
    if (v == nullptr) return -1;
    CommonSetup(v, soundId, loop, priority);
    LogError("Error prior to playing sample %d\n");
    const int32_t source = Audio_SourceOf(v);
    // Sources are reused, and a simple sound may have left this one relative to the listener, so
    // the setting is written on each play.
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_GAIN, sound->gain);
    alSourcef(source, AL_PITCH, sound->pitch);
    LogError("Error setting audio sample buffer %d\n");
    alSourcef(source, AL_MAX_DISTANCE, maximum);
    alSourcei(source, AL_DISTANCE_MODEL, Audio_FalloffToAL());
    LogError("Error playing sample %d\n");
    alSourcef(source, AL_REFERENCE_DISTANCE, reference);
    alSourcef(source, AL_ROLLOFF_FACTOR, factor);
    alSource3f(source, AL_POSITION, x, y, z);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    LogError("Error updating audio sample position %d\n");
    sound->Play(v);
    return static_cast<int32_t>(v->id);
}

// Plays on an emitter, taking over its falloff, position and velocity as they are now. The emitter
// is checked before a voice is allocated, so a bad emitter never costs another sound its voice.
int32_t Audio_PlaySound(int32_t emitterId, int32_t soundId, int32_t loop, float priority)
{
    if (Audio_Off()) return -1;
    LogError("Error prior to playing sample 2 %d\n");
    if (emitterId < 0 || emitterId >= static_cast<int32_t>(S().emitters.size())) return -1;
    CAudioEmitter* emitter = S().emitters[emitterId];
    if (emitter == nullptr || !emitter->active) {
        DebugConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitterId);
        return -1;
    }
    int32_t failure = 0;
    CSound* sound = SoundToPlay(soundId, 0, 0, &failure);
    if (sound == nullptr) return failure;
    CAudioVoice* v = Audio_AllocateVoice(soundId, priority);
    if (v == nullptr) return -1;
    CommonSetup(v, soundId, loop, priority);
    // The link is made before Play, because Play removes it again if the sound does not start.
    emitter->AddVoice(v);
    LogError("Error prior to playing sample %d\n");
    const int32_t source = Audio_SourceOf(v);
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_MAX_DISTANCE, emitter->falloffMaximum);
    alSourcei(source, AL_DISTANCE_MODEL, Audio_FalloffToAL());
    // Gains and pitches multiply: a sound at 0.5 on an emitter at 0.8 plays at 0.4.
    alSourcef(source, AL_GAIN, sound->gain * emitter->gain);
    alSourcef(source, AL_PITCH, emitter->pitch * sound->pitch);
    alSourcef(source, AL_REFERENCE_DISTANCE, emitter->falloffReference);
    alSourcef(source, AL_ROLLOFF_FACTOR, emitter->falloffFactor);
    alSource3f(source, AL_POSITION, emitter->position[0], emitter->position[1], emitter->position[2]);
    alSource3f(source, AL_VELOCITY, emitter->velocity[0], emitter->velocity[1], emitter->velocity[2]);
    sound->Play(v);
    LogError("Error playing sample %d\n");
    return static_cast<int32_t>(v->id);
}

// The group's thread mixes its members into one source, so no voice is allocated here and -1 is
// passed as the source index. Only sounds that COggAudio can decode are accepted.
int32_t Audio_PlayInSyncGroup(int32_t syncGroup, int32_t soundId)
{
    if (Audio_Off()) return -1;
    int32_t failure = 0;
    CSound* sound = SoundToPlay(soundId, -1, -1, &failure);
    if (sound == nullptr) return failure;
    if (!sound->UsesOggPlayer()) {
        DebugConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (sound->streamPath == nullptr) Audio_ResolveStreamPath(sound);
    return COggAudio::Get().PlaySound(-1, sound, false, 0.0f, 1, syncGroup);
}

void Audio_ResetVoice(CAudioVoice* v);

// An immediate stop ends the sound now; a soft one only silences and marks the voice. Inactive
// voices are ignored unless they belong to a play queue, whose source can be in use without the
// voice being active.
void Audio_StopVoice(CAudioVoice* v, bool immediate)
{
    if (S().noAudio || v == nullptr) return;
    if (!v->active && !Audio_IsPlayQueueId(static_cast<int32_t>(v->soundId))) return;
    const int32_t source = Audio_SourceOf(v);
    if (immediate) {
        v->stopped = true;
        CSound* sound = Audio_GetSound(static_cast<int32_t>(v->soundId));
        if (sound != nullptr && sound->UsesOggPlayer()) {
            // The channel is stopped by COggAudio, and the voice is not reset here as it is in the
            // other branch.
            COggAudio::Get().StopChannel(v->sourceIndex);
        } else {
            alSourceStop(source);
            int32_t error = alGetError();
            if (error != AL_NO_ERROR) DebugConsole->Output("Error stopping sound %d error code %d\n", v->soundId, error);
            Audio_ResetVoice(v);
        }
        return;
    }
    if (v->stopping != 0) return;
    // The very low priority makes this voice the first choice for stealing, and the stopping mark
    // hides it from both look-ups. A second soft stop returns above and changes nothing.
    v->stopping = 1;
    v->gain = 0.0f;
    v->priority = -1e9f;
    alSourcef(source, AL_GAIN, 0.0f);
}

void Audio_ProcessQueue(CAudioVoice* v, int32_t queueId, bool shutdown);

// Makes the voice free for reuse: unlinks it from its emitter, shuts down any play queue and
// detaches the buffer. The source must already be stopped, as the mixer refuses to change the
// buffer of a playing or paused one.
void Audio_ResetVoice(CAudioVoice* v)
{
    v->active = false;
    v->stopping = 0;
    v->stopped = false;
    if (v->emitter != nullptr) {
        v->emitter->RemoveVoice(v);
        v->emitter = nullptr;
    }
    Audio_ProcessQueue(v, static_cast<int32_t>(v->soundId), true);
    alSourcei(Audio_SourceOf(v), AL_BUFFER, 0);
}

// Ids below AUDIO_VOICE_BASE name a sound and stop every voice playing it; others name a single
// voice. An unknown voice id gives null, which Audio_StopVoice ignores.
void Audio_StopSound(int32_t id)
{
    if (Audio_Off()) return;
    if (id < AUDIO_VOICE_BASE) {
        for (CAudioVoice* v : S().voices)
            if (static_cast<int64_t>(v->soundId) == id && !v->stopped) Audio_StopVoice(v, false);
        return;
    }
    Audio_StopVoice(Audio_FindVoice(id), false);
}

// Stopping never removes entries from the voice table, so it can be walked while voices are being
// stopped.
void Audio_StopAll(bool immediate)
{
    if (Audio_Off()) return;
    for (CAudioVoice* v : S().voices)
        Audio_StopVoice(v, immediate);
}
