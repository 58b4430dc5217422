#include "audio/OggAudio.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/AudioSystem.h"
#include "audio/Mixer.h"
#include "core/Console.h"
#include "core/Timing.h"

// ---- error texts ----

void Ogg_ReportError(OggErrorText* errors, Mutex* lock, const char* format, ...)
{
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    MutexLock hold(*lock);
    size_t used = std::strlen(errors->text);
    size_t room = sizeof errors->text - 1 - used;
    std::strncat(errors->text, message, room);
    errors->pending = true;
}

void Ogg_PrintErrors(OggErrorText* errors, Mutex* lock, int32_t index)
{
    MutexLock hold(*lock);
    if (!errors->pending) return;
    DebugConsole->Output("ThreadIndex:(%d): %s", index, errors->text);
    errors->text[0] = '\0';
    errors->pending = false;
}

// ---- channel ----

bool SOggChannel::OpenDecoder(OggErrorText* errors, Mutex* lock)
{
    if (sound == nullptr) return false;
    if (!sound->streamed) {
        memory = OggMemory{sound->compressedData, sound->compressedSize, 0};
        int err = sound->compressedData != nullptr
                      ? ov_open_callbacks(&memory, &file, nullptr, 0, OggMem_Callbacks())
                      : -1;
        if (err != 0) {
            Ogg_ReportError(errors, lock, "ov_open_callbacks error %d\n", err);
            return false;
        }
    } else {
        struct Sink
        {
            OggErrorText* errors;
            Mutex* lock;
        } sink{errors, lock};
        auto report = [](void* user, const char* text) {
            auto* s = static_cast<Sink*>(user);
            Ogg_ReportError(s->errors, s->lock, "%s", text);
        };
        if (sound->streamPath == nullptr || !Ogg_OpenFile(sound->streamPath, &file, report, &sink)) return false;
    }
    info = ov_info(&file, -1);
    if (info == nullptr || info->channels < 1 || info->channels > 2) {
        Ogg_ReportError(errors, lock, "ov_open error %d\n", info == nullptr ? -1 : info->channels);
        ov_clear(&file);
        info = nullptr;
        return false;
    }
    return true;
}

void SOggChannel::CloseDecoder()
{
    if (info != nullptr) ov_clear(&file);
    info = nullptr;
}

int32_t SOggChannel::FillBuffer(int32_t buffer, bool looping, OggErrorText* errors, Mutex* lock,
                                const uint8_t** filled)
{
    uint8_t* out = area + half * OGG_HALF_BYTES;
    int32_t got = 0;
    bool rewound = false;
    while (info != nullptr && got < OGG_HALF_BYTES) {
        int section = 0;
        long n = ov_read(&file, reinterpret_cast<char*>(out + got), OGG_HALF_BYTES - got, 0, 2, 1, &section);
        if (n < 0) {
            Ogg_ReportError(errors, lock, "ov_read error: %ld\n", n);
            got = 0;
            break;
        }
        if (n == 0) {
            // A looping stream goes on from its start inside the same block; one rewind per block at most, so
            // that a stream without samples cannot spin.
            if (!looping || rewound) break;
            int err = ov_raw_seek(&file, 0);
            if (err != 0) {
                Ogg_ReportError(errors, lock, "ov_raw_seek error %d\n", err);
                break;
            }
            rewound = true;
            continue;
        }
        rewound = false;
        got += static_cast<int32_t>(n);
    }
    if (got > 0 && buffer > 0)
        alBufferData(buffer, info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, out, got,
                     static_cast<int32_t>(info->rate));
    if (filled != nullptr) *filled = out;
    half ^= 1;
    return got;
}

void SOggChannel::Close()
{
    if (openState == 0) return;
    if (source > 0) {
        alSourceStop(source);
        int32_t queued = 0;
        alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        int32_t ids[8];
        while (queued > 0) {
            int32_t n = queued > 8 ? 8 : queued;
            alSourceUnqueueBuffers(source, n, ids);
            queued -= n;
        }
    }
    CloseDecoder();
    openState = 0;
    __atomic_store_n(&processed, 0, __ATOMIC_RELAXED);
}

// ---- worker ----

namespace {

int64_t WorkerThread(Thread* thread)
{
    auto* worker = static_cast<SOggThread*>(thread->m_pUserData);
    for (;;) {
        int64_t started = Timing_Time();
        {
            MutexLock hold(worker->lock);
            if (worker->quit) break;
        }
        worker->Pass();
        int64_t spent = (Timing_Time() - started) / 1000;
        if (spent < 16) Thread_Sleep(static_cast<uint32_t>(16 - spent));
    }
    MutexLock hold(worker->lock);
    for (SOggChannel& c : worker->channels) {
        c.Close();
        c.active = false;
    }
    return 0;
}

// Opens the channel's stream and queues its first two blocks.
void OpenChannel(SOggThread* w, SOggChannel& c, bool loop, int32_t seekMs)
{
    if (!c.OpenDecoder(&w->errors, &w->lock)) {
        MutexLock hold(w->lock);
        c.active = false;
        return;
    }
    c.openState = loop ? 2 : 1;
    __atomic_store_n(&c.processed, 0, __ATOMIC_RELAXED);
    alSourcei(c.source, AL_BUFFER, 0);
    if (alGetError() != AL_NO_ERROR) Ogg_ReportError(&w->errors, &w->lock, "AL Error %x detaching buffer", AL_INVALID_VALUE);
    alSourcei(c.source, AL_LOOPING, 0);
    if (seekMs > 0) ov_time_seek(&c.file, seekMs / 1000.0);
    if (c.FillBuffer(c.buffers[0], loop, &w->errors, &w->lock) == 0) {
        c.Close();
        MutexLock hold(w->lock);
        c.active = false;
        return;
    }
    int32_t count = c.FillBuffer(c.buffers[1], loop, &w->errors, &w->lock) > 0 ? 2 : 1;
    alSourceQueueBuffers(c.source, count, c.buffers);
    alSetPlayMask(c.mask);
    alSourcePlay(c.source);
}

} // namespace

bool SOggThread::Start(int32_t worker, int32_t stride, int32_t count)
{
    const int32_t pool = static_cast<int32_t>(Audio_State().sources.size());
    if (count <= 0 || worker + stride * (count - 1) >= pool) return false;
    index = worker;
    channels.assign(static_cast<size_t>(count), SOggChannel());
    snapshot.assign(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        SOggChannel& c = channels[i];
        c.voiceIndex = worker + i * stride;
        c.source = Audio_State().sources[c.voiceIndex];
        Audio_CheckError("SOggChannel before alGenBuffers");
        alGenBuffers(2, c.buffers);
        Audio_CheckError("SOggChannel alGenBuffers");
        c.buffersGenerated = true;
        c.area = static_cast<uint8_t*>(std::calloc(2, OGG_HALF_BYTES));
    }
    quit = false;
    if (!Thread::Start(&thread, WorkerThread, this, "OggThread", eThreadPriority_TimeCritical)) {
        DebugConsole->Output("Error %d creating ogg thread\n", static_cast<int>(thread.m_lastError));
        for (SOggChannel& c : channels) {
            alDeleteBuffers(2, c.buffers);
            std::free(c.area);
        }
        channels.clear();
        return false;
    }
    running.store(true);
    return true;
}

void SOggThread::Stop()
{
    if (!running.load()) return;
    {
        MutexLock hold(lock);
        quit = true;
    }
    Thread::Wait(&thread);
    running.store(false);
    Ogg_PrintErrors(&errors, &lock, index);
    for (SOggChannel& c : channels) {
        c.CloseDecoder();
        if (c.buffersGenerated) alDeleteBuffers(2, c.buffers);
        std::free(c.area);
        c.area = nullptr;
    }
    channels.clear();
}

void SOggThread::Play(int32_t slot, CSound* sound, bool loop, float seek, uint32_t mask)
{
    SOggChannel& c = channels[slot];
    MutexLock hold(lock);
    c.mask = mask;
    c.command = static_cast<uint8_t>(OGG_CMD_PLAY | (loop ? OGG_CMD_LOOP : 0) | (seek > 0.0f ? OGG_CMD_SEEK : 0));
    c.seekSeconds = seek > 0.0f ? seek : 0.0f;
    c.pendingSound = sound;
    c.active = true;
    alBufferSetName(c.buffers[0], sound->fileName);
    alBufferSetName(c.buffers[1], sound->fileName);
}

void SOggThread::Pass()
{
    {
        MutexLock hold(lock);
        for (size_t i = 0; i < channels.size(); ++i) {
            SOggChannel& c = channels[i];
            snapshot[i] = c.command;
            c.command = 0;
            if (c.pendingSound != nullptr) {
                c.sound = c.pendingSound;
                c.pendingSound = nullptr;
            }
            __atomic_store_n(&c.seekMs, static_cast<int32_t>(c.seekSeconds * 1000.0f), __ATOMIC_RELAXED);
        }
    }
    for (size_t i = 0; i < channels.size(); ++i) {
        SOggChannel& c = channels[i];
        uint8_t command = snapshot[i];
        if (command == 0 && c.openState == 0) continue;
        const bool play = (command & OGG_CMD_PLAY) != 0;
        const bool stop = command == OGG_CMD_STOP;
        if (play || stop) {
            c.Close();
            if (stop) {
                MutexLock hold(lock);
                c.active = false;
            }
        }
        if (play) {
            OpenChannel(this, c, (command & OGG_CMD_LOOP) != 0, (command & OGG_CMD_SEEK) != 0 ? c.seekMs : 0);
        } else if ((command & OGG_CMD_SEEK) != 0 && c.openState != 0) {
            // A seek alone: the queue starts again from the new position, paused when the source was.
            int32_t state = 0;
            alGetSourcei(c.source, AL_SOURCE_STATE, &state);
            alSourceStop(c.source);
            int32_t queued = 0;
            alGetSourcei(c.source, AL_BUFFERS_QUEUED, &queued);
            int32_t ids[2];
            if (queued > 0) alSourceUnqueueBuffers(c.source, queued > 2 ? 2 : queued, ids);
            __atomic_store_n(&c.processed, 0, __ATOMIC_RELAXED);
            ov_time_seek(&c.file, c.seekMs / 1000.0);
            const bool looping = c.openState == 2;
            if (c.FillBuffer(c.buffers[0], looping, &errors, &lock) == 0) {
                c.Close();
                MutexLock hold(lock);
                c.active = false;
            } else {
                int32_t count = c.FillBuffer(c.buffers[1], looping, &errors, &lock) > 0 ? 2 : 1;
                alSourceQueueBuffers(c.source, count, c.buffers);
                alSetPlayMask(c.mask);
                alSourcePlay(c.source);
                alSourcef(c.source, AL_SAMPLE_OFFSET, 0.0f);
                if (state == AL_PAUSED) alSourcePause(c.source);
            }
        }
        if (c.openState == 0) continue;
        int32_t done = 0;
        alGetSourcei(c.source, AL_BUFFERS_PROCESSED, &done);
        for (int32_t k = 0; k < done; ++k) {
            int32_t id = 0;
            alSourceUnqueueBuffers(c.source, 1, &id);
            __atomic_fetch_add(&c.processed, 1, __ATOMIC_RELAXED);
            if (c.openState == 3) continue;
            if (c.FillBuffer(id, c.openState == 2, &errors, &lock) == 0) c.openState = 3;
            else alSourceQueueBuffers(c.source, 1, &id);
        }
        int32_t state = 0;
        alGetSourcei(c.source, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED) {
            if (c.openState == 3) {
                c.Close();
                MutexLock hold(lock);
                c.active = false;
            } else {
                alSetPlayMask(c.mask);
                alSourcePlay(c.source);
            }
        }
    }
}

// ---- manager ----

COggAudio& COggAudio::Get()
{
    static COggAudio instance;
    return instance;
}

void COggAudio::Init(int32_t workerCount, int32_t channelCount)
{
    Shutdown();
    m_workerCount = workerCount;
    m_channelsPerWorker = channelCount / workerCount;
    for (int32_t w = 0; w < workerCount; ++w) {
        auto* worker = new SOggThread();
        worker->index = w;
        m_workers.push_back(worker);
    }
}

SOggThread* COggAudio::WorkerOf(int32_t channel, int32_t* slot)
{
    if (channel < 0 || m_workers.empty()) return nullptr;
    int32_t w = channel % m_workerCount;
    *slot = channel / m_workerCount;
    if (*slot >= m_channelsPerWorker) return nullptr;
    SOggThread* worker = m_workers[w];
    if (!worker->running.load() && !worker->Start(w, m_workerCount, m_channelsPerWorker)) return nullptr;
    return worker;
}

int32_t COggAudio::PlaySound(int32_t channel, CSound* sound, bool loop, float seek, uint32_t mask, int32_t syncGroup)
{
    if (sound->streamed && sound->streamPath == nullptr) {
        DebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                             sound->fileName != nullptr ? sound->fileName : "");
        return -1;
    }
    if (syncGroup >= 0) return SyncGroupAddSound(syncGroup, sound, loop, seek, mask);
    int32_t slot = 0;
    SOggThread* worker = WorkerOf(channel, &slot);
    if (worker == nullptr) return -1;
    worker->Play(slot, sound, loop, seek, mask);
    return slot;
}

void COggAudio::PauseChannel(int32_t channel)
{
    int32_t slot = 0;
    SOggThread* worker = WorkerOf(channel, &slot);
    if (worker == nullptr) return;
    SOggChannel& c = worker->channels[slot];
    int32_t state = 0;
    alGetSourcei(c.source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) {
        alSourcePause(c.source);
    } else if (state != AL_PAUSED) {
        MutexLock hold(worker->lock);
        c.command |= OGG_CMD_PAUSE;
    }
}

void COggAudio::ResumeChannel(int32_t channel, CAudioVoice* voice)
{
    int32_t slot = 0;
    SOggThread* worker = WorkerOf(channel, &slot);
    if (worker == nullptr) return;
    SOggChannel& c = worker->channels[slot];
    int32_t state = 0;
    alGetSourcei(c.source, AL_SOURCE_STATE, &state);
    if (state == AL_PAUSED) {
        alSetPlayMask(voice != nullptr ? voice->listenerMask : 1);
        alSourcePlay(c.source);
    } else if (state != AL_PLAYING) {
        MutexLock hold(worker->lock);
        c.command &= static_cast<uint8_t>(~OGG_CMD_PAUSE);
    }
}

void COggAudio::SeekChannel(int32_t channel, float seconds)
{
    int32_t slot = 0;
    SOggThread* worker = WorkerOf(channel, &slot);
    if (worker == nullptr) return;
    MutexLock hold(worker->lock);
    worker->channels[slot].command |= OGG_CMD_SEEK;
    worker->channels[slot].seekSeconds = seconds;
}

void COggAudio::StopChannel(int32_t channel)
{
    int32_t slot = 0;
    SOggThread* worker = WorkerOf(channel, &slot);
    if (worker == nullptr) return;
    MutexLock hold(worker->lock);
    worker->channels[slot].command = OGG_CMD_STOP;
}

SOggChannel* COggAudio::FindChannel(int32_t channel, int32_t syncGroup)
{
    if (syncGroup >= 0) return SyncGroupMember(syncGroup, channel);
    if (channel < 0 || m_workers.empty()) return nullptr;
    int32_t w = channel % m_workerCount, slot = channel / m_workerCount;
    SOggThread* worker = m_workers[w];
    if (!worker->running.load() || slot >= static_cast<int32_t>(worker->channels.size())) return nullptr;
    return &worker->channels[slot];
}

bool COggAudio::ChannelActive(int32_t channel)
{
    if (channel < 0 || m_workers.empty()) return false;
    SOggThread* worker = m_workers[channel % m_workerCount];
    int32_t slot = channel / m_workerCount;
    if (!worker->running.load() || slot >= static_cast<int32_t>(worker->channels.size())) return false;
    MutexLock hold(worker->lock);
    return worker->channels[slot].active;
}

void COggAudio::Update()
{
    AudioState& state = Audio_State();
    for (SOggThread* worker : m_workers) {
        if (!worker->running.load()) continue;
        Ogg_PrintErrors(&worker->errors, &worker->lock, worker->index);
        for (SOggChannel& c : worker->channels) {
            if (c.voiceIndex < 0 || c.voiceIndex >= static_cast<int32_t>(state.voices.size())) continue;
            CAudioVoice* v = state.voices[c.voiceIndex];
            if (v == nullptr || !v->active || !v->oggPlayback) continue;
            bool active;
            {
                MutexLock hold(worker->lock);
                active = c.active;
            }
            if (!active) Audio_ResetVoice(v);
        }
    }
    for (size_t i = state.streams.size(); i-- > 0;) {
        CSound* s = state.streams[i];
        if (s == nullptr || !s->destroyed) continue;
        bool used = false;
        for (SOggThread* worker : m_workers) {
            if (!worker->running.load()) continue;
            MutexLock hold(worker->lock);
            for (SOggChannel& c : worker->channels)
                used = used || (c.active && (c.sound == s || c.pendingSound == s));
        }
        // A sync group keeps its members' records until the group is destroyed: its thread opens them again at
        // every start of the group, and the tick reads their gains.
        if (used || SyncGroupsHold(s)) continue;
        delete s; // releases the record's texts
        state.streams[i] = nullptr;
    }
    UpdateSyncGroups();
}

void COggAudio::Shutdown()
{
    for (SOggThread* worker : m_workers) {
        worker->Stop();
        delete worker;
    }
    m_workers.clear();
    FreeSyncGroups();
}
