// Audio output and capture devices of the machine, shaped after the shared-mode endpoints the mixer was written
// against: an output endpoint whose own thread asks for a number of frames and takes exactly that many, and
// capture endpoints that deliver packets of samples. The backend in force can be swapped: tests install one that
// they pump block by block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Asked for and obtained output formats. Samples are interleaved; 16-bit signed or 32-bit float.
struct AudioFormat
{
    int32_t frequency = 48000;
    int32_t channels = 2;
    int32_t bitsPerSample = 16;
    bool isFloat = false;
    int32_t blockFrames = 1024; // frames the device asks for at a time
};

// Called on the device's thread: fill exactly `frames` frames at `out` in the obtained format.
using AudioRenderCallback = void (*)(void* user, uint8_t* out, int32_t frames);
// Called on the capture thread with `frames` frames of the obtained capture format.
using AudioCaptureCallback = void (*)(void* user, const uint8_t* data, int32_t frames);

class IAudioBackend
{
public:
    virtual ~IAudioBackend() = default;
    // Opens the default output endpoint, paused. False when there is none (no sound server, no driver).
    virtual bool OpenOutput(const AudioFormat& wanted, AudioFormat* obtained, AudioRenderCallback callback,
                            void* user) = 0;
    // Starts or pauses the callbacks of the open output.
    virtual void StartOutput() = 0;
    virtual void StopOutput() = 0;
    // Closes the output; no callback runs after this returns.
    virtual void CloseOutput() = 0;

    // Names of the active capture endpoints.
    virtual std::vector<std::string> CaptureDeviceNames() = 0;
    // Opens a capture endpoint by name and starts delivering packets; returns a handle above 0, or 0.
    virtual uint32_t OpenCapture(const std::string& name, const AudioFormat& wanted, AudioFormat* obtained,
                                 AudioCaptureCallback callback, void* user) = 0;
    virtual void CloseCapture(uint32_t handle) = 0;
};

// The backend in force: the installed one, else the SDL2 backend.
IAudioBackend& AudioBackend();
// Installs a backend (null restores the SDL2 backend); returns the one in force before.
IAudioBackend* SetAudioBackend(IAudioBackend* backend);

} // namespace platform
