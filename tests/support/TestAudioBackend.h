// An audio backend for tests: the output device does not run by itself; the test pumps it block by block (the
// test thread is then the mixing thread) and reads the samples it produced. Capture devices are a list of names
// whose packets the test feeds. While it exists it is the backend in force.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/AudioBackend.h"

class TestAudioBackend final : public platform::IAudioBackend
{
public:
    // The format the output device obtains (16-bit stereo 48000 Hz unless changed before the device opens).
    explicit TestAudioBackend(platform::AudioFormat format = DefaultFormat());
    ~TestAudioBackend() override;
    TestAudioBackend(const TestAudioBackend&) = delete;
    TestAudioBackend& operator=(const TestAudioBackend&) = delete;

    static platform::AudioFormat DefaultFormat();

    // When set, opening the output fails (as with no sound server).
    bool failOutput = false;
    std::vector<std::string> captureNames;

    bool OutputOpen() const { return m_callback != nullptr; }
    bool OutputStarted() const { return m_started; }
    // Runs the render callback for `frames` frames and returns the bytes it wrote.
    std::vector<uint8_t> Pump(int32_t frames);
    // The same for a 16-bit device, as samples.
    std::vector<int16_t> PumpS16(int32_t frames);

    // Delivers a packet of float frames to an open capture device (the first one when handle is 0).
    void FeedCapture(const std::vector<float>& samples, int32_t frames, uint32_t handle = 0);
    platform::AudioFormat captureFormat; // the format capture devices obtain (mono float 16000 Hz by default)
    int openCaptures() const { return static_cast<int>(m_captures.size()); }

    bool OpenOutput(const platform::AudioFormat& wanted, platform::AudioFormat* obtained,
                    platform::AudioRenderCallback callback, void* user) override;
    void StartOutput() override { m_started = true; }
    void StopOutput() override { m_started = false; }
    void CloseOutput() override;
    std::vector<std::string> CaptureDeviceNames() override { return captureNames; }
    uint32_t OpenCapture(const std::string& name, const platform::AudioFormat& wanted,
                         platform::AudioFormat* obtained, platform::AudioCaptureCallback callback,
                         void* user) override;
    void CloseCapture(uint32_t handle) override;

private:
    struct Capture
    {
        uint32_t handle;
        platform::AudioCaptureCallback callback;
        void* user;
    };
    platform::AudioFormat m_format;
    platform::AudioRenderCallback m_callback = nullptr;
    void* m_user = nullptr;
    bool m_started = false;
    std::vector<Capture> m_captures;
    uint32_t m_nextHandle = 1;
    platform::IAudioBackend* m_previous;
};
