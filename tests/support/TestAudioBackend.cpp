/*
 * Stands in for the platform's audio device by calling the registered callbacks directly on the
 * caller's thread. The constructor installs the object as the backend and the destructor puts the
 * previous one back, so nested instances must be destroyed in reverse order. OpenOutput stores the
 * render callback that Pump later invokes; OpenCapture adds an entry that FeedCapture looks up by
 * handle.
 */
#include "TestAudioBackend.h"

#include <cstring>

TestAudioBackend::TestAudioBackend(platform::AudioFormat format) : m_format(format)
{
    captureFormat.frequency = 16000;
    captureFormat.channels = 1;
    captureFormat.bitsPerSample = 32;
    captureFormat.isFloat = true;
    m_previous = platform::SetAudioBackend(this);
}

TestAudioBackend::~TestAudioBackend() { platform::SetAudioBackend(m_previous); }

platform::AudioFormat TestAudioBackend::DefaultFormat()
{
    platform::AudioFormat f;
    f.frequency = 48000;
    f.channels = 2;
    f.bitsPerSample = 16;
    f.isFloat = false;
    f.blockFrames = 480;
    return f;
}

bool TestAudioBackend::OpenOutput(const platform::AudioFormat&, platform::AudioFormat* obtained,
                                  platform::AudioRenderCallback callback, void* user)
{
    // On failure neither the obtained format nor the stored callback is touched.
    if (failOutput) return false;
    *obtained = m_format;
    m_callback = callback;
    m_user = user;
    return true;
}

void TestAudioBackend::CloseOutput()
{
    // OutputOpen tests this pointer, and Pump skips the call once it is null.
    m_callback = nullptr;
    m_user = nullptr;
    m_started = false;
}

std::vector<uint8_t> TestAudioBackend::Pump(int32_t frames)
{
    // At the default format 480 frames take 480 * 2 * 2 = 1920 bytes. Bytes the callback leaves
    // unwritten stay 0xCD, so they differ from silence.
    std::vector<uint8_t> out(static_cast<size_t>(frames) * m_format.channels * (m_format.bitsPerSample / 8), 0xCD);
    if (m_callback != nullptr) m_callback(m_user, out.data(), frames);
    return out;
}

std::vector<int16_t> TestAudioBackend::PumpS16(int32_t frames)
{
    std::vector<uint8_t> bytes = Pump(frames);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

uint32_t TestAudioBackend::OpenCapture(const std::string& name, const platform::AudioFormat&,
                                       platform::AudioFormat* obtained, platform::AudioCaptureCallback callback,
                                       void* user)
{
    bool known = false;
    for (const std::string& n : captureNames)
        known = known || n == name;
    // Handles count up from 1, which leaves 0 to mean failure here and "the first open capture" in
    // FeedCapture.
    if (!known) return 0;
    *obtained = captureFormat;
    m_captures.push_back({m_nextHandle, callback, user});
    return m_nextHandle++;
}

void TestAudioBackend::CloseCapture(uint32_t handle)
{
    for (size_t i = 0; i < m_captures.size(); ++i)
        if (m_captures[i].handle == handle) {
            // Erasing keeps the opening order, so handle 0 then reaches the oldest capture still
            // open.
            m_captures.erase(m_captures.begin() + static_cast<long>(i));
            return;
        }
}

void TestAudioBackend::FeedCapture(const std::vector<float>& samples, int32_t frames, uint32_t handle)
{
    for (const Capture& c : m_captures)
        if (handle == 0 || c.handle == handle) {
            c.callback(c.user, reinterpret_cast<const uint8_t*>(samples.data()), frames);
            return;
        }
}
