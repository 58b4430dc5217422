// Sound records and their tables, the audio start-up and shut-down, and the preparation of each sound's samples.
#include <cstring>

#include "audio/AudioText.h"
#include "audio/AudioSystem.h"
#include "audio/Decoding.h"
#include "audio/Mixer.h"
#include "audio/OggAudio.h"
#include "audio/OutputDevices.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "io/AsyncRequests.h"
#include "library/DsMap.h"

namespace {

// Holds the shared audio state and the OpenAL device and context, and takes sounds from file entry
// to playable data. Audio_SetSoundCount sizes the tables, Audio_SetSoundSlot fills them,
// Audio_AttachAudioData points the records at their bytes, and Audio_PrepareSounds loads those
// bytes or marks them for later decoding. Look-ups choose a table by the range of the id.
// Audio_Init opens the output and creates listener and sources; Audio_Shutdown takes it all down
// and restores the defaults, so that the audio can be started again.
AudioState g_state;
// Device and context are cleared together, after a failed opening and at shutdown. A null context
// tells the freeing functions that there are no voices to stop.
ALCdevice_struct* g_device = nullptr;
ALCcontext* g_context = nullptr;
// Set by the first attempt even if it fails, so the output is not tried again until Audio_Shutdown
// clears it.
bool g_outputOpened = false;


// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
void FreeText(char*& text)
{
    if (text != nullptr) MM_FREE(text);
    text = nullptr;
}

void DeleteAll(std::vector<CSound*>& table)
{
    for (CSound*& s : table) {
        delete s;
        s = nullptr;
    }
    table.clear();
}

} // namespace

AudioState& Audio_State() { return g_state; }

// noAudio and enabled are separate switches: functions that test noAudio alone, such as
// Audio_GetType, still answer while audio is merely disabled.
bool Audio_Off() { return g_state.noAudio || !g_state.enabled; }

// The id ranges are half open and lie in the order play queues, streams, voices, so the base of
// one range is the end of the one before.
bool Audio_IsPlayQueueId(int32_t id) { return id >= AUDIO_PLAY_QUEUE_BASE && id < AUDIO_STREAM_BASE; }
bool Audio_IsStreamId(int32_t id) { return id >= AUDIO_STREAM_BASE && id < AUDIO_VOICE_BASE; }

void Audio_SetNoAudio(bool noAudio) { g_state.noAudio = noAudio; }
void Audio_SetEnabled(bool enabled) { g_state.enabled = enabled; }

// ---- records ----

void CSound::FreeMixerBuffer()
{
    decodePending = false;
    if (mixerBuffer > 0 && alIsBuffer(mixerBuffer)) {
        alDeleteBuffers(1, &mixerBuffer);
        mixerBuffer = -1;
    }
}

void CSound::DecodePending()
{
    // The flag is cleared before the work and also when there is nothing to decode, so a request
    // is tried once and a failure does not repeat at each use.
    decodePending = false;
    if (compressedData != nullptr && !Audio_State().noAudio) mixerBuffer = DecompressOgg(this);
}

// Frees what the record owns: its two texts and its mixer buffer. audioData and compressedData
// point into loaded data that belongs elsewhere and are left alone.
void CSound::Release()
{
    FreeText(fileName);
    FreeText(streamPath);
    FreeMixerBuffer();
    queueVoice = nullptr;
}

// ---- errors ----

int32_t Audio_CheckError(const char* label)
{
    // alGetError returns the recorded error and clears it, so the error may stem from an earlier
    // call than the label suggests, and a caller that needs it must use the return value.
    int32_t error = alGetError();
    if (error != AL_NO_ERROR) {
        if (label != nullptr) DebugConsole->Output("OpenAL error: %d (%s)\n", error, label);
        else DebugConsole->Output("OpenAL error: %d\n", error);
    }
    return error;
}

void Audio_CheckHardwareError()
{
    int32_t error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole->Output("AL Error : %08x(%d)\n", error, error);
}

// ---- chunk readers' state ----

void Audio_ReadSoundEntry(CSound* s, const uint8_t* entry, const uint8_t* image, uint32_t)
{
    // Puts the value together byte by byte, lowest first, so neither alignment nor the machine's
    // byte order matters: 2C 01 00 00 gives 300.
    auto u32 = [](const uint8_t* p) {
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    };
    uint32_t fileNameOffset = u32(entry + 12);
    // The offset counts from the start of the image, and 0 means no name. The text is copied
    // because Release frees it.
    s->fileName = fileNameOffset != 0 ? Audio_CopyText(reinterpret_cast<const char*>(image + fileNameOffset)) : nullptr;
    uint32_t gainBits = u32(entry + 20);
    // The bits are copied, not converted: 0x3F800000 becomes 1.0. Casting the integer would give a
    // huge number instead.
    std::memcpy(&s->gain, &gainBits, 4);
    s->pitch = 1.0f;
    s->group = static_cast<int32_t>(u32(entry + 28));
    s->audioIndex = static_cast<int32_t>(u32(entry + 32));
    s->fadeStartGain = s->fadeTargetGain = 0.0f;
    s->fadeStartTime = s->fadeEndTime = 0;
    s->audioData = nullptr;
    s->mixerBuffer = 0;
    // A length not above 0 means "not known yet" and makes Audio_GetSoundLength work it out.
    s->length = -1.0f;
    s->sampleRate = 0;
    s->sampleCount = 0;
    s->channels = 1;
    s->trackPosition = 0.0f;
    s->compressedData = nullptr;
    s->compressedSize = 0;
    s->streamPath = nullptr;
    int32_t kind = static_cast<int32_t>(u32(entry + 4));
    s->streamed = s->compressed = s->decompressOnLoad = s->decodePending = false;
    // Kinds 1 to 100 are streamed and compressed, 102 stays compressed in memory, and 103 is
    // decoded into a buffer. Other values, such as 0 or 101, leave the flags false, and
    // Audio_PrepareSoundData then loads the data as WAV.
    if ((kind >= 1 && kind <= 99) || kind == 100) {
        s->streamed = true;
        s->compressed = true;
    } else if (kind == 102) {
        s->compressed = true;
    } else if (kind == 103) {
        s->decompressOnLoad = true;
    }
}

// Takes over the record and copies the name. The old record is deleted first, so the new one must
// not be the same object. For a slot out of range nothing is taken over and the record stays with
// the caller.
void Audio_SetSoundSlot(int32_t slot, CSound* sound, const char* name)
{
    if (slot < 0 || static_cast<size_t>(slot) >= g_state.sounds.size()) return;
    delete g_state.sounds[slot];
    g_state.sounds[slot] = sound;
    FreeText(g_state.soundNames[slot]);
    g_state.soundNames[slot] = Audio_CopyText(name);
}

// Deletes the old records and names and gives both tables the same size, which lets
// Audio_SetSoundSlot check the slot against just one of them. The count must not be negative, as
// the cast would turn it into an enormous size.
void Audio_SetSoundCount(int32_t count)
{
    DeleteAll(g_state.sounds);
    for (char*& name : g_state.soundNames)
        FreeText(name);
    g_state.sounds.assign(static_cast<size_t>(count), nullptr);
    g_state.soundNames.assign(static_cast<size_t>(count), nullptr);
}

void Audio_FreeSounds()
{
    // Voices are stopped while their sounds can still be looked up; without a context there is
    // nothing to stop.
    if (g_context != nullptr) Audio_StopAll(true);
    Audio_SetSoundCount(0);
}

void Audio_AttachAudioData(int32_t group, const uint8_t* const* entries, uint32_t entryCount)
{
    for (CSound* s : g_state.sounds) {
        if (s == nullptr) continue;
        if (!AudioGroup::HasGroups()) s->group = 0;
        if (s->group != group) continue;
        // An index outside the entries, such as -1, gives null, and Audio_PrepareSoundData passes
        // over such a sound.
        s->audioData = s->audioIndex >= 0 && static_cast<uint32_t>(s->audioIndex) < entryCount
                           ? entries[s->audioIndex]
                           : nullptr;
    }
}

// ---- look-ups ----

CSound* Audio_GetSound(int32_t id)
{
    auto in = [](std::vector<CSound*>& table, int64_t slot) -> CSound* {
        return slot >= 0 && slot < static_cast<int64_t>(table.size()) ? table[slot] : nullptr;
    };
    if (id >= 0 && id < static_cast<int32_t>(g_state.sounds.size())) return g_state.sounds[id];
    if (id >= AUDIO_BUFFER_SOUND_BASE && id < AUDIO_PLAY_QUEUE_BASE)
        return in(g_state.bufferSounds, id - AUDIO_BUFFER_SOUND_BASE);
    if (Audio_IsPlayQueueId(id)) return in(g_state.playQueues, id - AUDIO_PLAY_QUEUE_BASE);
    if (Audio_IsStreamId(id)) {
        CSound* s = in(g_state.streams, id - AUDIO_STREAM_BASE);
        // A destroyed stream may still sit in its table but is treated as absent.
        return s != nullptr && !s->destroyed ? s : nullptr;
    }
    return nullptr;
}

const char* Audio_GetSoundName(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_state.soundNames.size()) return nullptr;
    return g_state.soundNames[index];
}

int32_t Audio_GetSoundCount() { return static_cast<int32_t>(g_state.sounds.size()); }

const char* Audio_GetName(int32_t id)
{
    if (Audio_Off()) return "<undefined>";
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* v = Audio_FindVoice(id);
        // If the voice is gone, -1 fails the range test in Audio_GetSoundName and the result is
        // "<undefined>".
        id = v != nullptr ? static_cast<int32_t>(v->soundId) : -1;
    }
    const char* name = Audio_GetSoundName(id);
    return name != nullptr ? name : "<undefined>";
}

// The search does not stop at a match, so of equal names the last wins: slots 2 and 7 give 7. No
// match, or a null name, gives -1.
int32_t Audio_FindSoundByName(const char* name)
{
    int32_t found = -1;
    for (size_t i = 0; i < g_state.soundNames.size(); ++i)
        if (g_state.soundNames[i] != nullptr && name != nullptr && std::strcmp(g_state.soundNames[i], name) == 0)
            found = static_cast<int32_t>(i);
    return found;
}

int32_t Audio_GetType(int32_t id)
{
    if (g_state.noAudio) return -1;
    CSound* s = Audio_GetSound(id);
    if (s == nullptr) return -1;
    return s->streamed ? 1 : 0;
}

// Returns seconds, or a value not above 0 while the length is unknown. A length once found is kept
// in the record, so the sound is measured only once.
float Audio_GetSoundLength(int32_t id)
{
    if (Audio_Off()) return -1.0f;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (v == nullptr) return -1.0f;
        id = static_cast<int32_t>(v->soundId);
    }
    CSound* s = Audio_GetSound(id);
    if (s == nullptr) return -1.0f;
    if (s->length > 0.0f) return s->length;
    // The length of a decoded sound is measured from its mixer buffer, so a waiting decode has to
    // run first.
    s->DecodeIfPending();
    if (s->UsesOggPlayer()) {
        COggAudio_ReadInfo(s);
    } else if (s->mixerBuffer > 0) {
        int32_t size = 0, bits = 0, channels = 0, frequency = 0;
        alGetBufferi(s->mixerBuffer, AL_SIZE, &size);
        alGetBufferi(s->mixerBuffer, AL_BITS, &bits);
        alGetBufferi(s->mixerBuffer, AL_CHANNELS, &channels);
        alGetBufferi(s->mixerBuffer, AL_FREQUENCY, &frequency);
        // These limits also keep the divisions below valid: fewer than 8 bits would make bits / 8
        // zero.
        if (alGetError() != AL_NO_ERROR || channels <= 0 || bits < 8 || frequency <= 0) return -1.0f;
        // 176,400 bytes in stereo at 16 bits are 176,400 / 2 / 2 = 44,100 frames, which is 1 s at
        // 44,100 Hz.
        uint32_t frames = static_cast<uint32_t>(size) / static_cast<uint32_t>(channels) / static_cast<uint32_t>(bits / 8);
        s->length = static_cast<float>(frames) / static_cast<float>(frequency);
    }
    return s->length;
}

// ---- start-up ----

bool Audio_OpenOutput()
{
    if (g_outputOpened) return false;
    g_outputOpened = true;
    g_device = alcOpenDevice(nullptr);
    g_context = alcCreateContext(g_device);
    // A half-finished opening is undone, context before device, so both pointers end up null.
    if (g_context == nullptr || !alcMakeContextCurrent(g_context)) {
        alcDestroyContext(g_context);
        g_context = nullptr;
        alcCloseDevice(g_device);
        g_device = nullptr;
        return false;
    }
    return true;
}

void Audio_Init()
{
    if (!g_state.noAudio) {
        Audio_OpenOutput();
        Audio_CheckHardwareError();
    }
    if (g_state.noAudio) {
        g_state.enabled = false;
        return;
    }
    if (!g_state.enabled) return;
    if (g_state.listener == nullptr) g_state.listener = new CAudioListener();
    // One source more than the voice limit: 127 gives 128. Listener and sources that already exist
    // are kept, so a repeated call does not create them twice.
    if (g_state.sources.empty()) Audio_CreateSources(g_state.voiceLimit + 1);
    alDistanceModel(AL_INVERSE_DISTANCE);
    g_state.listener->SetPosition(0.0f, 0.0f, 0.0f);
    g_state.listener->SetOrientation(0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    int32_t error = alGetError();
    if (error != AL_NO_ERROR) DebugConsole->Output("OpenAL error: %d (%s)\n", error, "Audio_Init");
}

// Turns the attached bytes into something playable, by the flags Audio_ReadSoundEntry has set.
// Sounds without data or from another group are passed over. Unless deferDecode is set, a sound to
// be decompressed is decoded here and now.
void Audio_PrepareSoundData(CSound* s, int32_t group, bool deferDecode)
{
    if (g_state.noAudio || s->audioData == nullptr) return;
    if (!AudioGroup::HasGroups()) s->group = 0;
    else if (group != s->group) return;
    if (s->streamed) {
        FreeText(s->streamPath);
        return;
    }
    const uint8_t* p = s->audioData;
    // The data starts with its length in 4 bytes, lowest first, and the samples follow.
    // compressedData points right into this block, which must therefore outlive its use.
    uint32_t length = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    const uint8_t* data = p + 4;
    if (s->decompressOnLoad) {
        s->compressedData = data;
        s->compressedSize = length;
        s->decodePending = deferDecode;
        if (!deferDecode) s->mixerBuffer = DecompressOgg(s);
    } else if (s->compressed) {
        s->compressedData = data;
        s->compressedSize = length;
    } else {
        int32_t buffer = WAV_LoadToBuffer(data, length);
        // The buffer is stored only after a load without error, so a failed one leaves the
        // record's buffer number as it was.
        if (alGetError() == AL_NO_ERROR && buffer != 0) s->mixerBuffer = buffer;
    }
}

void Audio_PrepareSounds()
{
    if (Audio_Off()) return;
    // Comes first because Audio_PrepareSoundData compares the groups of the sounds; the loop then
    // prepares group 0 alone.
    AudioGroup::AssignSounds();
    // Decoding waits for each sound's first play: most of a game's sounds are not heard in its first frames.
    for (CSound* s : g_state.sounds)
        if (s != nullptr) Audio_PrepareSoundData(s, 0, true);
}

void Audio_PostSystemStatus()
{
    int32_t map = DsMap_CreateWithPairs(2, "event_type", 0.0, "audio_system_status", "status", 0.0, "available");
    Async_QueueEvent(map, 75);
}

void Audio_FreeRecorders();

// Takes things down in order of use: voices stop first, then the ogg player and groups go, then
// sources, voices, emitters and sound records, and last the device and context.
void Audio_Shutdown()
{
    Audio_FreeRecorders();
    if (g_context != nullptr) Audio_StopAll(true);
    COggAudio::Get().Shutdown();
    AudioGroup::Free();
    if (!g_state.sources.empty()) {
        // OpenAL refuses to delete a buffer that is still attached to a source, so the sources let
        // go of theirs before the sound records are deleted.
        for (int32_t id : g_state.sources)
            alSourcei(id, AL_BUFFER, 0);
        alDeleteSources(static_cast<int32_t>(g_state.sources.size()), g_state.sources.data());
    }
    g_state.sources.clear();
    for (CAudioVoice*& v : g_state.voices)
        delete v;
    g_state.voices.clear();
    for (CAudioEmitter*& e : g_state.emitters)
        delete e;
    g_state.emitters.clear();
    Audio_SetSoundCount(0);
    DeleteAll(g_state.bufferSounds);
    DeleteAll(g_state.playQueues);
    DeleteAll(g_state.streams);
    delete g_state.listener;
    g_state.listener = nullptr;
    g_state.channelCount = 0;
    // Back to the default, so the next Audio_Init creates 128 sources unless the limit is changed
    // before.
    g_state.voiceLimit = 127;
    g_state.falloffModel = 0;
    g_state.listenerMask = 1;
    g_state.debugFlags = 0;
    if (g_device != nullptr || g_context != nullptr) {
        alcMakeContextCurrent(nullptr);
        alcCloseDevice(g_device); // ends the mixing thread before the context goes
        alcDestroyContext(g_context);
        g_device = nullptr;
        g_context = nullptr;
    }
    g_outputOpened = false;
    // Drops an error left by the teardown, which the check in the next Audio_Init would otherwise
    // report.
    alGetError();
}
