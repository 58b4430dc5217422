// Play queues (one voice whose source plays a chain of buffer sounds, reporting each finished buffer with an
// audio-playback event) and streams (Ogg Vorbis files played through the Ogg layer).
#include <cstring>
#include <string>

#include "audio/AudioText.h"
#include "audio/AudioSystem.h"
#include "audio/Mixer.h"
#include "audio/OggAudio.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "io/AsyncRequests.h"
#include "io/LoadSave.h"
#include "library/DsMap.h"

int32_t Audio_FreeBufferSound(int32_t id);

namespace {

AudioState& S() { return Audio_State(); }


// The first empty slot of a table, or a new one (the table grows by `grow` slots).
size_t TakeSlot(std::vector<CSound*>& table, size_t grow)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == nullptr) return i;
    size_t slot = table.size();
    table.resize(table.size() + grow, nullptr);
    return slot;
}

void PostPlayback(int32_t queueId, int32_t buffer, bool shutdown)
{
    int32_t map = DsMap_CreateWithPairs(3, "queue_id", static_cast<double>(queueId), nullptr, "buffer_id",
                                        static_cast<double>(buffer), nullptr, "queue_shutdown", shutdown ? 1.0 : 0.0,
                                        nullptr);
    Async_QueueEvent(map, 74);
}

// The script buffer of the buffer sound that owns a mixer buffer, or -1. The buffer sound is freed as a script
// would free it, which gives up its hold on the script buffer (the script may delete the buffer after the event).
int32_t ReleaseFinished(int32_t mixerBuffer)
{
    for (size_t i = 0; i < S().bufferSounds.size(); ++i) {
        CSound* s = S().bufferSounds[i];
        if (s != nullptr && s->mixerBuffer == mixerBuffer) {
            int32_t b = s->bufferIndex;
            Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + static_cast<int32_t>(i));
            return b;
        }
    }
    return -1;
}

} // namespace

void Audio_ProcessQueue(CAudioVoice* v, int32_t queueId, bool shutdown)
{
    if (v == nullptr) return;
    const int32_t source = Audio_SourceOf(v);
    int32_t k = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &k);
    for (int32_t i = 0; i < k; ++i) {
        int32_t id = 0;
        alSourceUnqueueBuffers(source, 1, &id);
        int32_t b = ReleaseFinished(id);
        if (Audio_IsPlayQueueId(static_cast<int32_t>(v->soundId))) PostPlayback(queueId, b, shutdown);
    }
}

int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels, const char** error)
{
    *error = nullptr;
    if (channels < 0 || channels > 2) {
        *error = "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d";
        return -1;
    }
    if (rate < 1000) rate = 1000;
    if (format != 1 && format != 4) {
        *error = "audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)";
        return -1;
    }
    size_t slot = TakeSlot(S().playQueues, 1);
    auto* q = new CSound();
    q->mixerBuffer = -1;
    q->channels = 1;
    q->length = 0.0f;
    q->sampleRate = rate > 48000 ? 48000 : rate;
    q->queueFormat = static_cast<uint32_t>(format);
    q->queueChannels = static_cast<uint32_t>(channels);
    q->isPlayQueue = true;
    S().playQueues[slot] = q;
    const int32_t id = AUDIO_PLAY_QUEUE_BASE + static_cast<int32_t>(slot);
    DebugConsole->Output("create queue %d\n", id);
    return id;
}

int32_t Audio_FreePlayQueue(int32_t id)
{
    int64_t slot = static_cast<int64_t>(id) - AUDIO_PLAY_QUEUE_BASE;
    if (slot < 0 || slot >= static_cast<int64_t>(S().playQueues.size()) || S().playQueues[slot] == nullptr) return 0;
    CSound* q = S().playQueues[slot];
    CAudioVoice* v = q->queueVoice;
    // A voice that another play has taken since the queue ran dry is left to that play.
    if (v != nullptr && static_cast<int64_t>(v->soundId) == id) {
        const int32_t source = Audio_SourceOf(v);
        alSourcePlay(source);
        alSourceStop(source);
        int32_t k = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &k);
        for (int32_t i = 0; i < k; ++i) {
            int32_t buffer = 0;
            alSourceUnqueueBuffers(source, 1, &buffer);
            int32_t b = ReleaseFinished(buffer);
            if (Audio_IsPlayQueueId(static_cast<int32_t>(v->soundId))) PostPlayback(id, b, true);
        }
        Audio_StopVoice(v, true);
    }
    delete q;
    S().playQueues[slot] = nullptr;
    return 1;
}

int32_t Audio_CreateStream(const char* name)
{
    std::string path;
    if (LoadSave_ExistsInSaveArea(name)) {
        LoadSave_TranslateSavePath(path, name);
    } else if (LoadSave_ExistsInBundle(name)) {
        LoadSave_TranslateBundlePath(path, name);
    } else {
        DebugConsole->Output("audio_create_stream : could not file file '%s'\n", name);
        return -1;
    }
    size_t slot = TakeSlot(S().streams, 1);
    auto* s = new CSound();
    s->mixerBuffer = 0;
    s->channels = 1;
    s->length = 0.0f;
    s->streamed = true;
    s->compressed = true;
    s->fileName = Audio_CopyText(path.c_str());
    s->streamPath = Audio_CopyText(path.c_str());
    S().streams[slot] = s;
    const int32_t id = AUDIO_STREAM_BASE + static_cast<int32_t>(slot);
    DebugConsole->Output("create stream %d\n", id);
    return id;
}

int32_t Audio_DestroyStream(int32_t id)
{
    if (!Audio_IsStreamId(id)) {
        DebugConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    int64_t slot = static_cast<int64_t>(id) - AUDIO_STREAM_BASE;
    if (slot >= static_cast<int64_t>(S().streams.size()) || S().streams[slot] == nullptr) return -1;
    for (CAudioVoice* v : S().voices)
        if (static_cast<int64_t>(v->soundId) == id) Audio_StopVoice(v, true);
    S().streams[slot]->destroyed = true;
    return 1;
}
