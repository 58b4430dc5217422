/*
 * Feeds mixed audio to an output and gathers recorded audio from capture endpoints. On the output
 * side, a callback or the null device's own thread calls ALu_MixData and then ALu_UpdatePositions
 * for each block; the second call moves the sources past what the first rendered, so the order
 * matters. On the capture side, the backend's callback converts packets and writes them to a
 * RingBuffer, which the reader drains through CaptureSamples. Capture devices are found by name in
 * a shared list, so the list has to be enumerated before one is opened.
 */
#include "audio/OutputDevices.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "platform/audio/AudioBackend.h"

// ---- ring buffer ----

RingBuffer::RingBuffer(uint32_t size) : m_data(static_cast<uint8_t*>(MM_ALLOC(size, true))), m_size(size) {}

RingBuffer::~RingBuffer() { MM_FREE(m_data); }

uint32_t RingBuffer::Available()
{
    MutexLock lock(m_lock);
    // Adding m_size first keeps the unsigned subtraction from going below zero once the writer has
    // wrapped: with size 8, read 6 and write 2 this gives (8 + 2 - 6) % 8 = 4 bytes.
    return (m_size + m_write - m_read) % m_size;
}

uint32_t RingBuffer::Read(void* out, uint32_t bytes)
{
    MutexLock lock(m_lock);
    uint32_t count = std::min((m_size + m_write - m_read) % m_size, bytes);
    auto* o = static_cast<uint8_t*>(out);
    // A read that crosses the end is copied in two parts: with size 8, read 6 and count 4, two
    // bytes come from the end and two from the start. Without a wrap the second copy has length 0.
    uint32_t first = std::min(count, m_size - m_read);
    std::memcpy(o, m_data + m_read, first);
    std::memcpy(o + first, m_data, count - first);
    m_read = (m_read + count) % m_size;
    return count;
}

uint32_t RingBuffer::Write(const void* in, uint32_t bytes)
{
    MutexLock lock(m_lock);
    // The extra -1 keeps one byte free, so equal positions can only mean empty. An empty ring of 8
    // takes 7 bytes; a full one gives 0. Bytes that do not fit are not written, and the return
    // value tells the caller how many were.
    uint32_t count = std::min((m_size + m_read - m_write - 1) % m_size, bytes);
    if (count == 0) return 0;
    auto* i = static_cast<const uint8_t*>(in);
    uint32_t first = std::min(count, m_size - m_write);
    std::memcpy(m_data + m_write, i, first);
    std::memcpy(m_data, i + first, count - first);
    m_write = (m_write + count) % m_size;
    return count;
}

// ---- base ----

void ALCdevice_struct::RequestStop()
{
    MutexLock lock(termMutex);
    stopRequested = true;
}

bool ALCdevice_struct::StopRequested()
{
    MutexLock lock(termMutex);
    return stopRequested;
}

// ---- null device ----

namespace {

int64_t NullThread(Thread* thread)
{
    auto* device = static_cast<ALCdevice_null*>(thread->m_pUserData);
    const int64_t update = device->updateSize;
    const int64_t frequency = device->frequency;
    int64_t start = device->startTime;
    while (!device->StopRequested()) {
        // Frames that should have been played since start. At 48000 Hz a block of 1600 frames
        // falls due after about 33.3 ms; until then the thread sleeps in short steps, so it also
        // notices a stop request quickly.
        int64_t due = (Timing_Time() - start) * frequency / 1000000;
        if (due < update) {
            Thread_Sleep(1);
            continue;
        }
        // A thread that wakes late mixes each overdue block in turn. Moving start by one block's
        // duration, rather than to the current time, carries the leftover time into the next
        // round.
        while (due >= update) {
            ALu_MixData(device, device->scratch, device->updateSize, true);
            ALu_UpdatePositions(device, device->updateSize);
            start += update * 1000000 / frequency;
            due -= update;
        }
    }
    return 0;
}

} // namespace

ALCdevice_null::~ALCdevice_null()
{
    // The thread writes into scratch until it ends, so it is told to stop and waited for before
    // the memory is freed.
    RequestStop();
    Thread::Wait(&thread);
    if (scratch != nullptr) MM_FREE(scratch);
}

void ALCdevice_null::StartMixer()
{
    const int32_t channels = AL_ChannelsFromFormat(format);
    // One block in the device's format: 1600 stereo 16-bit frames take 1600 * 2 * 2 = 6400 bytes.
    // The buffer and startTime must be set before the thread starts, because it uses both without
    // a lock.
    scratch = static_cast<uint8_t*>(
        MM_ALLOC(static_cast<size_t>(AL_BytesFromFormat(format)) * channels * updateSize, true));
    ALu_ReserveWork(updateSize, channels);
    startTime = Timing_Time();
    Thread::Start(&thread, NullThread, this, "ALCdevice_null thread", eThreadPriority_Normal);
}

// Only asks the thread to stop; it may still be finishing a block when this returns. The
// destructor does the waiting.
void ALCdevice_null::StopMixer() { RequestStop(); }

// ---- output endpoint ----

namespace {

int32_t FormatFor(const platform::AudioFormat& f)
{
    auto pick = [&](int32_t mono, int32_t stereo, int32_t quad, int32_t c51, int32_t c61, int32_t c71) {
        switch (f.channels) {
        case 2: return stereo;
        case 4: return quad;
        case 6: return c51;
        case 7: return c61;
        case 8: return c71;
        default: return mono;
        }
    };
    // Float is tested first because a float format also has a bit count, which must not select an
    // integer format.
    if (f.isFloat)
        return pick(AL_FORMAT_MONO_FLOAT32, AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_QUAD32, AL_FORMAT_51CHN32,
                    AL_FORMAT_61CHN32, AL_FORMAT_71CHN32);
    if (f.bitsPerSample == 16)
        return pick(AL_FORMAT_MONO16, AL_FORMAT_STEREO16, AL_FORMAT_QUAD16, AL_FORMAT_51CHN16, AL_FORMAT_61CHN16,
                    AL_FORMAT_71CHN16);
    if (f.bitsPerSample == 8)
        return pick(AL_FORMAT_MONO8, AL_FORMAT_STEREO8, AL_FORMAT_QUAD8, AL_FORMAT_51CHN8, AL_FORMAT_61CHN8,
                    AL_FORMAT_71CHN8);
    return AL_FORMAT_STEREO_FLOAT32;
}

// The endpoint's render callback: the mixing thread. Mixes exactly the frames asked for; silence while the mixer
// has no context.
void RenderOutput(void* user, uint8_t* out, int32_t frames)
{
    auto* device = static_cast<ALCdevice_struct*>(user);
    // ALu_MixData returns without touching out when there is no context, so the block has to be
    // cleared beforehand.
    std::memset(out, 0,
                static_cast<size_t>(frames) * AL_BytesFromFormat(device->format) * AL_ChannelsFromFormat(device->format));
    ALu_MixData(device, out, frames, true);
    ALu_UpdatePositions(device, frames);
}

} // namespace

ALCdevice_struct* ALCdevice_CreateOutput() { return new ALCdevice_wasapi(); }

ALCdevice_wasapi::~ALCdevice_wasapi()
{
    if (open) platform::AudioBackend().CloseOutput();
}

void ALCdevice_wasapi::OpenPlayback(const char*)
{
    platform::AudioFormat wanted;
    wanted.frequency = 48000;
    wanted.channels = 2;
    wanted.bitsPerSample = 32;
    wanted.isFloat = true;
    wanted.blockFrames = 512;
    platform::AudioFormat obtained;
    // The device itself is the callback's user pointer, so it must outlive the open endpoint. On
    // failure open stays false and the start, stop and close calls skip the backend.
    if (!platform::AudioBackend().OpenOutput(wanted, &obtained, RenderOutput, this)) {
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    open = true;
    // The obtained format counts, not the wanted one: the mixer derives its resampling step from
    // frequency and its sample layout from format.
    frequency = obtained.frequency;
    format = FormatFor(obtained);
    updateSize = obtained.blockFrames;
    // The work buffers are sized before the first callback, so the mixing thread does not allocate.
    ALu_ReserveWork(std::max(obtained.blockFrames, 4096), AL_ChannelsFromFormat(format));
}

// Nothing to do here: the endpoint is started by StartMixer.
void ALCdevice_wasapi::StartPlayback() {}

void ALCdevice_wasapi::StopPlayback()
{
    if (open) platform::AudioBackend().StopOutput();
}

void ALCdevice_wasapi::StartMixer()
{
    if (!open) return;
    platform::AudioBackend().StartOutput();
    started = true;
}

void ALCdevice_wasapi::StopMixer()
{
    RequestStop();
    if (open) platform::AudioBackend().StopOutput();
}

// ---- capture ----

namespace {

// Names packed one after another, shared by enumeration and opening. The pointer handed out refers
// to this array, so the next enumeration overwrites what it shows.
char g_captureList[1024];

void CaptureCallback(void* user, const uint8_t* data, int32_t frames)
{
    auto* device = static_cast<ALCdevice_capture_wasapi*>(user);
    device->ConvertPacket(reinterpret_cast<const float*>(data), frames);
}

} // namespace

const char* ALCdevice_capture_EnumerateDevices()
{
    std::memset(g_captureList, 0, sizeof g_captureList);
    size_t used = 0;
    std::vector<std::string> names = platform::AudioBackend().CaptureDeviceNames();
    for (size_t i = 0; i < names.size(); ++i) {
        // Leaves at least one zero byte after the last name to end the list: from an empty list, a
        // name of 1022 characters fits and one of 1023 does not.
        if (used + names[i].size() + 1 >= sizeof g_captureList) {
            DebugConsole->Output("out of space for device string %d\n", static_cast<int>(i));
            break;
        }
        std::memcpy(g_captureList + used, names[i].c_str(), names[i].size() + 1);
        used += names[i].size() + 1;
    }
    return g_captureList;
}

ALCdevice_struct* ALCdevice_capture_Open(const char* name)
{
    bool found = false;
    for (const char* entry = g_captureList; *entry != '\0'; entry += std::strlen(entry) + 1)
        if (name != nullptr && std::strcmp(entry, name) == 0) {
            found = true;
            break;
        }
    if (!found) {
        DebugConsole->Output("could not find device %s\n", name != nullptr ? name : "");
        return nullptr;
    }
    auto* device = new ALCdevice_capture_wasapi();
    // The name must be set first, since OpenCapture passes it to the backend. The 32000 samples
    // requested are two seconds at 16000 Hz.
    device->name = name;
    device->OpenCapture(16000, 32000);
    if (device->handle == 0) {
        delete device;
        return nullptr;
    }
    return device;
}

ALCdevice_capture_wasapi::~ALCdevice_capture_wasapi()
{
    // The endpoint is closed before the ring is deleted because its callback writes there.
    // CloseCapture zeroes handle, so an earlier close is not repeated.
    if (handle != 0) platform::AudioBackend().CloseCapture(handle);
    delete ring;
}

void ALCdevice_capture_wasapi::OpenCapture(int32_t frequency, int32_t size)
{
    captureFrequency = frequency;
    platform::AudioFormat wanted;
    wanted.frequency = frequency;
    wanted.channels = 1;
    wanted.bitsPerSample = 32;
    wanted.isFloat = true;
    platform::AudioFormat obtained;
    // Two bytes per 16-bit sample. The ring exists before the endpoint opens, since packets may
    // arrive at once.
    ring = new RingBuffer(static_cast<uint32_t>(size) * 2);
    handle = platform::AudioBackend().OpenCapture(name, wanted, &obtained, CaptureCallback, this);
    if (handle == 0) {
        DebugConsole->Output("m_pDevice->Activate failed with return 0x%08x\n", 0x80004005u);
        return;
    }
    rate = obtained.frequency;
    channels = obtained.channels;
    bitsPerSample = obtained.bitsPerSample;
    // Set last, so that a callback that sees ready also sees the rate and channel count stored
    // above.
    ready.store(true);
}

void ALCdevice_capture_wasapi::CloseCapture()
{
    if (handle != 0) platform::AudioBackend().CloseCapture(handle);
    handle = 0;
}

void ALCdevice_capture_wasapi::CaptureSamples(void* out, int32_t count)
{
    // When fewer samples are waiting, the rest of out is left as it was; ask AvailableSamples
    // first.
    if (ring != nullptr && count > 0) ring->Read(out, static_cast<uint32_t>(count) * 2);
}

int32_t ALCdevice_capture_wasapi::AvailableSamples()
{
    return ring != nullptr ? static_cast<int32_t>(ring->Available() / 2) : 0;
}

void ALCdevice_capture_wasapi::ConvertPacket(const float* data, int32_t frames)
{
    if (!ready.load() || ring == nullptr || frames <= 0) return;
    if (channels != 1 && channels != 2) {
        DebugConsole->Output("Unhandled input format : %d channels, %d bits per sample\n", channels, bitsPerSample);
        return;
    }
    // Source frames per output sample with 14 fraction bits: 48000 Hz gives 3.0 * 16384 = 49152,
    // so 480 frames become 160 samples. Frames are picked without interpolation.
    const uint32_t step = static_cast<uint32_t>(static_cast<float>(rate) / 16000.0f * 16384.0f);
    if (step == 0) return;
    // Read once, so a packet is wholly sound or wholly silence even if capturing changes
    // meanwhile.
    const bool live = capturing.load();
    uint64_t position = 0;
    const uint64_t end = static_cast<uint64_t>(frames) << 14;
    int32_t n = 0;
    while (position < end) {
        if (n >= 2048) return; // a packet larger than the output area is discarded whole
        size_t frame = static_cast<size_t>(position >> 14);
        float x = 0.0f;
        if (live) x = channels == 1 ? data[frame] * 32767.0f
                                    : (data[frame * 2] * 32767.0f + data[frame * 2 + 1] * 32767.0f) * 0.5f;
        output[n++] = static_cast<int16_t>(std::max(-32768.0f, std::min(32767.0f, x)));
        position += step;
    }
    ring->Write(output, static_cast<uint32_t>(n) * 2);
}
