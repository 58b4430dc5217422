// The SDL2 audio backend: the default output device, whose callback thread is the mixing thread, and the capture
// devices SDL lists.
#include "platform/audio/AudioBackend.h"

#include <SDL.h>

#include <atomic>
#include <mutex>

#include "platform/Threads.h"

namespace platform {
namespace {

// Holds one output in plain members, so CloseOutput must come before the next OpenOutput; captures
// are a list under m_captureLock and can be open side by side.
class SdlAudioBackend final : public IAudioBackend
{
public:
    bool OpenOutput(const AudioFormat& wanted, AudioFormat* obtained, AudioRenderCallback callback,
                    void* user) override
    {
        if (!InitAudio()) return false;
        // Stored before the device exists because Render reads both on SDL's thread.
        m_callback = callback;
        m_user = user;
        SDL_AudioSpec want{};
        want.freq = wanted.frequency;
        want.format = wanted.isFloat ? AUDIO_F32SYS : AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(wanted.channels);
        want.samples = static_cast<Uint16>(wanted.blockFrames);
        want.callback = &SdlAudioBackend::Render;
        want.userdata = this;
        SDL_AudioSpec have{};
        // Frequency and channel count may follow the device (the mix format); the sample type is one we mix.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                       SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (m_device == 0) {
            // Gives back the reference InitAudio took; CloseOutput will not do it, since it
            // returns early while m_device is 0.
            QuitAudio();
            return false;
        }
        obtained->frequency = have.freq;
        obtained->channels = have.channels;
        obtained->isFloat = have.format == AUDIO_F32SYS;
        obtained->bitsPerSample = obtained->isFloat ? 32 : 16;
        obtained->blockFrames = have.samples;
        // Bytes per frame, by which Render divides: 2 channels * 16 bits / 8 = 4. The device is
        // still paused here, so no callback can see the old value.
        m_frameBytes = obtained->channels * obtained->bitsPerSample / 8;
        return true;
    }
    void StartOutput() override
    {
        if (m_device != 0) SDL_PauseAudioDevice(m_device, 0);
    }
    void StopOutput() override
    {
        if (m_device != 0) SDL_PauseAudioDevice(m_device, 1);
    }
    void CloseOutput() override
    {
        if (m_device == 0) return;
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
        QuitAudio();
    }

    std::vector<std::string> CaptureDeviceNames() override
    {
        std::vector<std::string> names;
        if (!InitAudio()) return names;
        // SDL may answer -1 when it cannot list the devices; the loop then does not run and the
        // list stays empty.
        int n = SDL_GetNumAudioDevices(1);
        for (int i = 0; i < n; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 1);
            // The name is copied because SDL's string need not outlive QuitAudio below.
            if (name != nullptr) names.emplace_back(name);
        }
        QuitAudio();
        return names;
    }
    uint32_t OpenCapture(const std::string& name, const AudioFormat& wanted, AudioFormat* obtained,
                         AudioCaptureCallback callback, void* user) override
    {
        if (!InitAudio()) return 0;
        // On the heap because SDL keeps this address as the callback's user data, while entries of
        // m_captures move when the vector grows.
        auto* capture = new CaptureRecord{callback, user, 0};
        SDL_AudioSpec want{};
        want.freq = wanted.frequency;
        want.format = AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(wanted.channels);
        want.samples = 512;
        want.callback = &SdlAudioBackend::Capture;
        want.userdata = capture;
        SDL_AudioSpec have{};
        // Only the frequency may differ from what was asked; SDL converts the rest, so the samples
        // are 32-bit float whatever `wanted` says of the type.
        SDL_AudioDeviceID id = SDL_OpenAudioDevice(name.c_str(), 1, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (id == 0) {
            delete capture;
            QuitAudio();
            return 0;
        }
        obtained->frequency = have.freq;
        obtained->channels = have.channels;
        obtained->bitsPerSample = 32;
        obtained->isFloat = true;
        // Four bytes per float sample: 4 for mono, 8 for stereo. Must be set before the device is
        // unpaused, because Capture divides by it and it is 0 until now.
        capture->frameBytes = have.channels * 4;
        {
            std::lock_guard<std::mutex> lock(m_captureLock);
            m_captures.push_back({id, capture});
        }
        SDL_PauseAudioDevice(id, 0);
        return id;
    }
    void CloseCapture(uint32_t handle) override
    {
        CaptureRecord* record = nullptr;
        {
            // The lock covers only the search and removal. Closing waits for a running callback,
            // so it happens after the lock is released.
            std::lock_guard<std::mutex> lock(m_captureLock);
            for (size_t i = 0; i < m_captures.size(); ++i)
                if (m_captures[i].id == handle) {
                    record = m_captures[i].record;
                    m_captures.erase(m_captures.begin() + static_cast<long>(i));
                    break;
                }
        }
        // An unknown or already closed handle ends here, so no record is deleted twice and no SDL
        // reference is returned twice.
        if (record == nullptr) return;
        // Close before delete: the capture thread may use the record until this returns.
        SDL_CloseAudioDevice(handle);
        delete record;
        QuitAudio();
    }

private:
    struct CaptureRecord
    {
        AudioCaptureCallback callback;
        void* user;
        int32_t frameBytes;
    };
    struct CaptureEntry
    {
        SDL_AudioDeviceID id;
        CaptureRecord* record;
    };

    // Each open device holds one reference to SDL's audio subsystem, so that the driver is chosen afresh (from
    // SDL_AUDIODRIVER) once every device is closed.
    static bool InitAudio() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }
    static void QuitAudio() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
    static void Render(void* user, Uint8* stream, int len)
    {
        auto* self = static_cast<SdlAudioBackend*>(user);
        // SDL's thread is the mixing thread; it carries the playback thread's name where the system keeps it.
        thread_local bool named = false;
        // Once per thread, not per process: a reopened output can run on a new thread, which needs
        // its own name and priority.
        if (!named) {
            // Cut to 15 bytes, the system then shows "ALCdevice_wasap".
            SetCurrentThreadName("ALCdevice_wasapi playback");
            SetCurrentThreadPriority(ThreadPriority::TimeCritical);
            named = true;
        }
        // SDL counts bytes, the callback frames: 4096 bytes at 4 per frame are 1024 frames.
        self->m_callback(self->m_user, stream, len / self->m_frameBytes);
    }
    static void Capture(void* user, Uint8* stream, int len)
    {
        auto* record = static_cast<CaptureRecord*>(user);
        record->callback(record->user, stream, len / record->frameBytes);
    }

    SDL_AudioDeviceID m_device = 0;
    AudioRenderCallback m_callback = nullptr;
    void* m_user = nullptr;
    int32_t m_frameBytes = 4;
    std::mutex m_captureLock;
    std::vector<CaptureEntry> m_captures;
};

SdlAudioBackend g_sdlBackend;
// Null means that none is installed and g_sdlBackend serves. Installed backends are not owned:
// they are never deleted here and must outlive their use.
std::atomic<IAudioBackend*> g_backend{nullptr};

} // namespace

IAudioBackend& AudioBackend()
{
    IAudioBackend* backend = g_backend.load();
    return backend != nullptr ? *backend : g_sdlBackend;
}

IAudioBackend* SetAudioBackend(IAudioBackend* backend)
{
    IAudioBackend* previous = g_backend.exchange(backend);
    // Never null, so a caller can hand the result back later to restore what was in force.
    return previous != nullptr ? previous : &g_sdlBackend;
}

} // namespace platform
