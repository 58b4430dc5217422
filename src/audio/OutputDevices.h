// The mixer's devices: the output endpoint (its render callback is the mixing thread), the silent null device
// (a timer-driven thread that mixes at real-time pace and discards the result), and capture devices that feed a
// ring buffer of 16000 Hz mono 16-bit samples. The machine's endpoints come from the platform audio backend.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "audio/Mixer.h"
#include "core/Mutex.h"
#include "core/Thread.h"

// A byte ring of fixed size; one byte always stays free.
class RingBuffer
{
public:
    explicit RingBuffer(uint32_t size);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    uint32_t Read(void* out, uint32_t bytes);
    uint32_t Write(const void* in, uint32_t bytes);
    uint32_t Available();

private:
    Mutex m_lock{"ZBRingBufferMutex"};
    uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
};

struct ALCdevice_struct
{
    int32_t format = AL_FORMAT_STEREO16;
    int32_t frequency = 48000;
    int32_t updateSize = 1600;
    uint32_t listenerMask = 1;
    int32_t speakerCount = 2;
    int32_t speakerMap[9] = {};
    float panningTable[512][9] = {};
    Thread thread;
    Mutex termMutex{"TermMutex"};
    bool stopRequested = false; // guarded by termMutex

    virtual ~ALCdevice_struct() = default;
    virtual void OpenPlayback(const char*) {}
    virtual void StopPlayback() {}
    virtual void StartPlayback() {}
    virtual void StartMixer() {}
    virtual void StopMixer() {}
    virtual void OpenCapture(int32_t, int32_t) {}
    virtual void CloseCapture() {}
    virtual void StartCapture() {}
    virtual void StopCapture() {}
    virtual void CaptureSamples(void*, int32_t) {}
    virtual int32_t AvailableSamples() { return 0; }

    // Sets the stop flag under the thread's lock; read by the thread between blocks.
    void RequestStop();
    bool StopRequested();
};

// The silent device: "ALCdevice_null thread" mixes blocks of the update size as real time passes.
struct ALCdevice_null : ALCdevice_struct
{
    uint8_t* scratch = nullptr;
    // Timing_Time when the mixer started: the device's timeline counts from here, however late the scheduler
    // first runs its thread.
    int64_t startTime = 0;
    ~ALCdevice_null() override;
    void StartMixer() override;
    void StopMixer() override;
};

// The default output endpoint of the platform backend. The backend's render callback is the mixing thread; it
// mixes exactly the frames the endpoint asks for.
struct ALCdevice_wasapi : ALCdevice_struct
{
    bool open = false;
    bool started = false;
    ~ALCdevice_wasapi() override;
    void OpenPlayback(const char* name) override;
    void StopPlayback() override;
    void StartPlayback() override;
    void StartMixer() override;
    void StopMixer() override;
};

// A capture endpoint: its packets are converted to 16000 Hz mono 16-bit and written to the ring buffer (silence
// while capturing is off).
struct ALCdevice_capture_wasapi : ALCdevice_struct
{
    uint32_t handle = 0;
    std::string name;
    int32_t captureFrequency = 16000;
    int32_t rate = 16000; // rate of the packets the endpoint delivers
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    std::atomic<bool> capturing{false};
    std::atomic<bool> ready{false}; // the obtained format is known; packets before it are dropped
    RingBuffer* ring = nullptr;
    int16_t output[2048] = {};

    ~ALCdevice_capture_wasapi() override;
    void OpenCapture(int32_t frequency, int32_t size) override;
    void CloseCapture() override;
    void StartCapture() override { capturing.store(true); }
    void StopCapture() override { capturing.store(false); }
    void CaptureSamples(void* out, int32_t count) override;
    int32_t AvailableSamples() override;
    // Converts one packet (float samples of the obtained format) and writes it to the ring.
    void ConvertPacket(const float* data, int32_t frames);
};

// A new output device of the endpoint kind (not yet opened).
ALCdevice_struct* ALCdevice_CreateOutput();
// The capture device list: NUL-ended names, ended by an empty name.
const char* ALCdevice_capture_EnumerateDevices();
// Opens the capture device of that name from the list, or null ("could not find device %s\n").
ALCdevice_struct* ALCdevice_capture_Open(const char* name);

// The software mixer (SoftwareMixer.cpp) and the speaker setup (Speakers.cpp).
void ALu_MixData(ALCdevice_struct* device, void* out, int32_t frames, bool spatialise);
void ALu_UpdatePositions(ALCdevice_struct* device, int32_t frames);
void ALu_CalcSourceParams(ALsource* source, ALCcontext* context, ALCdevice_struct* device, float gain, ALuGains* out,
                          bool spatialise);
float ALu_ChannelCoefficient(int32_t sourceChannels, int32_t deviceChannels, int32_t sourceChannel,
                             int32_t deviceChannel);
void ALu_ApplyGains(int32_t sourceChannels, const float* source, int32_t deviceChannels, float* dst, float* start,
                    const float* target, int32_t ramp, int32_t offset, int32_t frames);
int32_t ALu_PanIndex(float forward, float right);
void ALu_Normalize(float* v);
void ALu_SetupSpeakers(ALCdevice_struct* device);
// Grows the mixer's work buffers for blocks of `frames` frames on `channels` device channels, so that the mixing
// thread does not allocate while it runs.
void ALu_ReserveWork(int32_t frames, int32_t channels);
// Microseconds (Timing_Time) at the end of the last mix; 0 before the first.
extern std::atomic<int64_t> ALu_LastMixTime;
