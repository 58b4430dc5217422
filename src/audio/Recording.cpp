// Audio recording: capture devices opened as recorders at 16000 Hz mono 16-bit; every frame in which more than a
// tenth of a second has been captured, the samples go to a new script buffer named by an audio-recording event.
#include <cstring>
#include <string>
#include <vector>

#include "audio/AudioSystem.h"
#include "audio/Mixer.h"
#include "audio/OutputDevices.h"
#include "core/Console.h"
#include "io/AsyncRequests.h"
#include "io/BufferTable.h"
#include "library/DsMap.h"

namespace {

// One open capture device. A recorder is created by a successful start and deleted by the stop;
// sampleRate turns its sample count into seconds.
struct CAudioRecorder
{
    int32_t sampleRate = 16000;
    int32_t format = AL_FORMAT_MONO16;
    std::string deviceName;
    bool recording = false;
    ALCdevice_struct* device = nullptr;
};

// The position in this list is the device index callers pass in. Each enumeration rebuilds it, so
// an index may then mean another device.
std::vector<std::string> g_names;
// The position here is the recorder number returned by Audio_StartRecording. Stopped recorders
// leave a null slot instead of being erased, so the other numbers stay valid.
std::vector<CAudioRecorder*> g_recorders;

} // namespace

int32_t Audio_EnumerateRecorders()
{
    g_names.clear();
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    // The names lie end to end, each with its NUL, and an empty name ends the list. A null list
    // counts as empty.
    for (const char* name = list; name != nullptr && *name != '\0'; name += std::strlen(name) + 1)
        g_names.emplace_back(name);
    return static_cast<int32_t>(g_names.size());
}

int32_t Audio_GetRecorderCount() { return Audio_EnumerateRecorders(); }

int32_t Audio_GetRecorderInfo(int32_t i)
{
    const int32_t n = static_cast<int32_t>(g_names.size());
    if (i < 0 || i > n) {
        DebugConsole->Output("audio_get_recorder_info: device %d not available\n", i);
        return -1;
    }
    // The first test lets i == n through, so this one must catch it before g_names[i] is read.
    // With two names, index 2 ends here and index 3 above.
    if (i == n || g_names[i].empty()) {
        DebugConsole->Output("audio_get_recorder_info: device %d no longer attached\n", i);
        return -1;
    }
    return DsMap_CreateWithPairs(5, "name", 0.0, g_names[i].c_str(), "index", static_cast<double>(i), nullptr,
                                 "data_format", 4.0, nullptr, "sample_rate", 16000.0, nullptr, "channels", 0.0, nullptr);
}

int32_t Audio_StartRecording(int32_t i)
{
    const int32_t n = static_cast<int32_t>(g_names.size());
    if (i < 0 || i > n) {
        DebugConsole->Output("audio_start_recording: device %d out of range\n", i);
        return -1;
    }
    if (i == n) {
        DebugConsole->Output("audio_start_recording: device %d not available\n", i);
        return -1;
    }
    // Recorders are matched by name, not by index, because an enumeration may have renumbered the
    // devices.
    CAudioRecorder* r = nullptr;
    for (CAudioRecorder* candidate : g_recorders)
        if (candidate != nullptr && candidate->deviceName == g_names[i]) {
            r = candidate;
            break;
        }
    if (r == nullptr) {
        // Reuses the first empty slot and adds one only when none is free. The slot stays null
        // until the device has opened, so a failed open leaves nothing half built in the table.
        size_t slot = 0;
        while (slot < g_recorders.size() && g_recorders[slot] != nullptr)
            ++slot;
        if (slot == g_recorders.size()) g_recorders.push_back(nullptr);
        r = new CAudioRecorder();
        r->device = alcCaptureOpenDevice(g_names[i].c_str(), 16000, AL_FORMAT_MONO16, 32000);
        Audio_CheckError("alcCaptureOpenDevice");
        if (r->device == nullptr) {
            delete r;
            DebugConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", g_names[i].c_str());
            return -1;
        }
        r->deviceName = g_names[i];
        g_recorders[slot] = r;
    } else if (r->recording) {
        DebugConsole->Output("audio_start_recording: device %d already recording\n", i);
        return -1;
    }
    alcCaptureStart(r->device);
    Audio_CheckError("alcCaptureStart");
    r->recording = true;
    // The caller gets the recorder's slot, which can differ from the device index i and is what
    // Audio_StopRecording expects.
    for (size_t k = 0; k < g_recorders.size(); ++k)
        if (g_recorders[k] == r) return static_cast<int32_t>(k);
    DebugConsole->Output("audio_start_recording: error finding recording device\n");
    return -1;
}

int32_t Audio_StopRecording(int32_t k)
{
    CAudioRecorder* r = k >= 0 && k < static_cast<int32_t>(g_recorders.size()) ? g_recorders[k] : nullptr;
    if (r == nullptr || !r->recording) {
        DebugConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", k);
        return -1;
    }
    // Capture is stopped and closed while the device object still exists; the recorder owns that
    // object and deletes it afterwards.
    alcCaptureStop(r->device);
    alcCaptureCloseDevice(r->device);
    delete r->device;
    delete r;
    g_recorders[k] = nullptr;
    return 0;
}

void Audio_TickRecorders()
{
    for (size_t k = 0; k < g_recorders.size(); ++k) {
        CAudioRecorder* r = g_recorders[k];
        if (r == nullptr || !r->recording) continue;
        // If the query writes nothing, -1 stays and the recorder is skipped below.
        int32_t n = -1;
        alcGetIntegerv(r->device, ALC_CAPTURE_SAMPLES, 1, &n);
        // At 16000 Hz, 1600 samples are exactly 0.1 s and still wait; 1601 are sent.
        if (static_cast<double>(n) / r->sampleRate <= 0.1) continue;
        int32_t index = Buffer_Create(n * 2, BUFFER_FAST, 1);
        IBuffer* buffer = Buffer_Get(index);
        // The samples have not been read yet at this point, so without a buffer they remain in the
        // device for a later tick.
        if (buffer == nullptr) continue;
        // Takes n 16-bit samples, hence the n * 2 bytes in the buffer size and in data_len: 1601
        // samples make 3202 bytes.
        alcCaptureSamples(r->device, buffer->Data(), n);
        buffer->MarkUsed(n * 2 < buffer->Size() ? n * 2 : buffer->Size());
        int32_t map = DsMap_CreateWithPairs(3, "buffer_id", static_cast<double>(index), nullptr, "channel_index",
                                            static_cast<double>(k), nullptr, "data_len", static_cast<double>(n * 2),
                                            nullptr);
        Async_QueueBufferEvent(map, index, 73);
    }
}

// Closes every recorder (the end of the program).
void Audio_FreeRecorders()
{
    // The loop variable is a reference to the slot, so setting it to null changes the table
    // itself.
    for (CAudioRecorder*& r : g_recorders) {
        if (r == nullptr) continue;
        if (r->recording) alcCaptureStop(r->device);
        alcCaptureCloseDevice(r->device);
        delete r->device;
        delete r;
        r = nullptr;
    }
    g_recorders.clear();
    g_names.clear();
}
