// Buffer sounds (raw PCM bytes of a script buffer played through a mixer buffer of their own) and the queueing
// of buffer sounds on play queues. The mixer buffer holds a copy of the bytes: the script buffer may be resized,
// refilled or reloaded while the mixing thread plays the sound.
#include <cstring>

#include "audio/AudioSystem.h"
#include "audio/Mixer.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "io/BufferTable.h"

namespace {

AudioState& S() { return Audio_State(); }

// Returns the first empty slot, or grows the table by `grow` null entries and returns the first
// new one: a full table of 16 grown by 16 yields slot 16. The slot stays null until the caller
// fills it, so the caller must do that before asking for another. Ids are built from slots, so the
// id of a freed sound comes back later.
size_t TakeSlot(std::vector<CSound*>& table, size_t grow)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == nullptr) return i;
    size_t slot = table.size();
    table.resize(table.size() + grow, nullptr);
    return slot;
}

} // namespace

// Returns the new sound's id, or -1. A wrong format or channel value is reported through `error`,
// the other failures on the console, so callers have to look at both the result and the text. The
// arguments are checked before a slot is taken, so those failures leave nothing to undo.
int32_t Audio_CreateBufferSound(int32_t bufferIndex, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels, const char** error)
{
    *error = nullptr;
    if (format != BUFFER_U8 && format != BUFFER_S16) {
        *error = "audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)";
        return -1;
    }
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (buffer == nullptr) {
        DebugConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", bufferIndex);
        return -1;
    }
    if (buffer->Kind() == BUFFER_GROW) {
        DebugConsole->Output("audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n");
        return -1;
    }
    const int32_t used = buffer->UsedSize();
    if (used == 0) {
        DebugConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", bufferIndex);
        return -1;
    }
    // The rate is clamped rather than refused: 500 becomes 1000 and 96000 becomes 48000. The
    // clamped value is used for the mixer buffer and for the length below.
    rate = rate < 1000 ? 1000 : rate > 48000 ? 48000 : rate;
    if (channels < 0 || channels > 2) {
        *error = "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d";
        return -1;
    }
    if (offset < 0) offset = 0;
    // The sum is made in 64 bits so that a large offset and length cannot overflow. With 1000
    // bytes used, offset 600 and length 500 reach 1100 and are refused.
    if (length < 0 || static_cast<int64_t>(used) < static_cast<int64_t>(offset) + length) {
        DebugConsole->Output("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d "
                             "length %d",
                             offset, length);
        return -1;
    }
    // A length of 0 asks for everything after the offset: 1000 bytes used and offset 600 give 400.
    if (length == 0) length = used - offset;
    // Only the value 1 is stereo; 0 and 2 both make a mono buffer.
    const bool stereo = channels == 1;
    const int32_t mixerFormat = format == BUFFER_U8 ? (stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8)
                                                    : (stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16);
    size_t slot = TakeSlot(S().bufferSounds, 16);
    auto* sound = new CSound();
    S().bufferSounds[slot] = sound;
    int32_t id = 0;
    alGenBuffers(1, &id);
    if (Audio_CheckError("Audio_CreateBufferSound(1)") != AL_NO_ERROR || id == 0) {
        delete sound;
        S().bufferSounds[slot] = nullptr;
        return -1;
    }
    // Until alBufferTakeOwnership below, this block belongs to this function, which is why the
    // failure path frees it itself. Afterwards it belongs to the mixer buffer and must not be
    // freed here.
    auto* copy = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(length), false));
    std::memcpy(copy, buffer->Data() + offset, static_cast<size_t>(length));
    alBufferData(id, mixerFormat, copy, length, rate);
    if (Audio_CheckError("Audio_CreateBufferSound(2)") != AL_NO_ERROR) {
        MM_FREE(copy);
        alDeleteBuffers(1, &id);
        delete sound;
        S().bufferSounds[slot] = nullptr;
        DebugConsole->Output("audio_create_buffer_sound: can't create buffer from this data - please check the "
                             "parameters");
        return -1;
    }
    alBufferTakeOwnership(id);
    sound->mixerBuffer = id;
    sound->channels = stereo ? 2 : 1;
    const int32_t bytesPerSample = format == BUFFER_U8 ? 1 : 2;
    // Bytes become frames, then seconds: 88200 bytes of 16-bit stereo are 22050 frames, which at
    // 44100 Hz last 0.5 seconds.
    sound->length = static_cast<float>(length) / static_cast<float>(bytesPerSample * sound->channels) /
                    static_cast<float>(rate);
    sound->sampleRate = rate;
    sound->bufferIndex = bufferIndex;
    // This reference is given back by Audio_FreeBufferSound, which finds the script buffer again
    // through the stored bufferIndex.
    buffer->AddRef();
    return AUDIO_BUFFER_SOUND_BASE + static_cast<int32_t>(slot);
}

// Returns 0 for an id that names no buffer sound and 1 once the sound is gone.
int32_t Audio_FreeBufferSound(int32_t id)
{
    int64_t slot = static_cast<int64_t>(id) - AUDIO_BUFFER_SOUND_BASE;
    if (slot < 0 || slot >= static_cast<int64_t>(S().bufferSounds.size()) || S().bufferSounds[slot] == nullptr)
        return 0;
    // Voices playing the sound are stopped before it is deleted, so that none goes on using its
    // mixer buffer.
    for (CAudioVoice* v : S().voices)
        if (static_cast<int64_t>(v->soundId) == id) Audio_StopVoice(v, true);
    CSound* sound = S().bufferSounds[slot];
    if (sound == nullptr) return 1; // freed by the stops above (a queue's finished buffer)
    IBuffer* buffer = Buffer_Get(sound->bufferIndex);
    if (buffer != nullptr) buffer->Release();
    delete sound;
    S().bufferSounds[slot] = nullptr;
    return 1;
}

// Makes a buffer sound from a piece of a script buffer, in the queue's own format, rate and
// channels, and appends its mixer buffer to the source of the queue's voice. The result is the
// voice's id, not the buffer sound's, or -1.
int32_t Audio_QueueSound(int32_t queueId, int32_t bufferIndex, int32_t offset, int32_t length, const char** error)
{
    *error = nullptr;
    if (Audio_Off()) return -1;
    CSound* queue = Audio_IsPlayQueueId(queueId) ? Audio_GetSound(queueId) : nullptr;
    if (queue == nullptr) {
        DebugConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
        return -1;
    }
    CAudioVoice* v = queue->queueVoice;
    // Once the queue has run dry its voice may be taken by another play; that voice plays the queue no more.
    if (v != nullptr && static_cast<int64_t>(v->soundId) != queueId) v = queue->queueVoice = nullptr;
    if (v == nullptr) {
        // The queue takes its voice before any buffer sound exists, so that a queue without a voice changes
        // nothing.
        v = Audio_AllocateVoice(queueId, 10.0f);
        if (v == nullptr) return -1;
    }
    int32_t soundId = Audio_CreateBufferSound(bufferIndex, static_cast<int32_t>(queue->queueFormat), queue->sampleRate,
                                              offset, length, static_cast<int32_t>(queue->queueChannels), error);
    // A failed creation gives -1, which the range test catches. The console message is left out
    // when `error` already holds a text for the caller.
    CSound* sound = Audio_GetSound(soundId);
    if (sound == nullptr || soundId < AUDIO_BUFFER_SOUND_BASE) {
        if (*error == nullptr) DebugConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", soundId);
        return -1;
    }
    const int32_t source = Audio_SourceOf(v);
    // queueVoice is still null only when the voice was allocated in this call, so the source is
    // set up once and later pieces leave it alone. Because the voice is recorded last, a failed
    // buffer sound above leaves the queue without one and the next call allocates again.
    if (queue->queueVoice == nullptr) {
        v->id = S().nextVoiceId++;
        v->soundId = static_cast<uint32_t>(queueId);
        v->gain = 1.0f;
        v->fadeEndTime = 0;
        v->listenerMask = S().listenerMask;
        v->loop = false;
        v->priority = 10.0f;
        alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
        alSourcef(source, AL_GAIN, queue->gain);
        alSourcef(source, AL_PITCH, queue->pitch);
        // A source placed relative to the listener at the origin stays with the listener, so a
        // queue is heard without a direction.
        alSourcei(source, AL_SOURCE_RELATIVE, 1);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alSourcei(source, AL_DISTANCE_MODEL, 0);
        queue->queueVoice = v;
    }
    if (sound->mixerBuffer > 0) {
        alSourceQueueBuffers(source, 1, &sound->mixerBuffer);
        int32_t err = alGetError();
        if (err != AL_NO_ERROR) DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer %d\n", err);
        // Looping stays off because a looping source does not report its queued buffers as
        // processed.
        alSourcei(source, AL_LOOPING, 0);
    }
    int32_t err = alGetError();
    if (err != AL_NO_ERROR) DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound %d\n", err);
    return static_cast<int32_t>(v->id);
}
