// The records of the audio system above the mixer: sounds (assets, buffer sounds, play queues, streams), voices,
// emitters and the listener, with the tables and the global state they live in. Main thread only, except where a
// record says otherwise (the audio-group load thread prepares the sounds of its group).
#pragma once

#include <cstdint>
#include <vector>

class CAudioEmitter;
class CAudioVoice;

// Ranges of the script-visible ids.
constexpr int32_t AUDIO_BUFFER_SOUND_BASE = 100000;
constexpr int32_t AUDIO_PLAY_QUEUE_BASE = 200000;
constexpr int32_t AUDIO_STREAM_BASE = 300000;
constexpr int32_t AUDIO_VOICE_BASE = 400000;

class CSound
{
public:
    char* fileName = nullptr;
    float gain = 1.0f;
    float pitch = 1.0f;
    const uint8_t* audioData = nullptr; // u32 length, then the bytes (inside a loaded file image)
    int32_t bufferIndex = 0;
    int32_t audioIndex = 0;
    int32_t mixerBuffer = -1;
    float fadeStartGain = 0.0f;
    float fadeTargetGain = 0.0f;
    int64_t fadeStartTime = 0;
    int64_t fadeEndTime = 0;
    bool streamed = false;
    bool compressed = false;
    bool decompressOnLoad = false;
    // A decompressOnLoad sound prepared at start-up keeps its Ogg data undecoded until it is first played or its
    // length is asked for (DecodeIfPending): the start does not wait for sounds that may never play.
    bool decodePending = false;
    bool destroyed = false;
    const uint8_t* compressedData = nullptr;
    uint32_t compressedSize = 0;
    char* streamPath = nullptr;
    float length = 0.0f;
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t sampleCount = 0;
    float trackPosition = 0.0f;
    int32_t group = 0;
    uint32_t queueFormat = 0;
    uint32_t queueChannels = 0;
    CAudioVoice* queueVoice = nullptr;
    bool isPlayQueue = false;

    ~CSound() { Release(); }
    bool UsesOggPlayer() const { return streamed || compressed; }
    // Frees the texts and the mixer buffer (when the mixer knows it); the record stays.
    void Release();
    void FreeMixerBuffer();
    // Decodes the Ogg data of a sound whose decoding was put off into its mixer buffer, once (a failure is
    // reported then and the sound stays silent, as a failed decode at start-up leaves it).
    void DecodeIfPending()
    {
        if (decodePending) DecodePending();
    }
    // Starts the sound on a prepared voice; whether the play started.
    bool Play(CAudioVoice* voice);

private:
    void DecodePending();
};

class CAudioVoice
{
public:
    bool loop = false;
    bool active = false;
    int32_t stopping = 0;
    bool oggPlayback = false;
    bool stopped = false;
    int32_t sourceIndex = -1;
    uint32_t id = 0;
    uint32_t soundId = 0;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    uint32_t listenerMask = 1;
    float fadeStartGain = 0.0f;
    float fadeTargetGain = 0.0f;
    int64_t fadeStartTime = 0;
    int64_t fadeEndTime = 0;
    CAudioEmitter* emitter = nullptr;
};

class CAudioEmitter
{
public:
    float position[3] = {};
    float velocity[3] = {};
    bool active = false;
    float falloffReference = 100.0f;
    float falloffMaximum = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
    std::vector<CAudioVoice*> voices;

    void AddVoice(CAudioVoice* voice);
    void RemoveVoice(CAudioVoice* voice);
    void Reset();
};

class CAudioListener
{
public:
    float position[3] = {};
    float velocity[3] = {};
    float orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f};
    float gain = 1.0f;
    bool changed = false;

    void SetPosition(float x, float y, float z);
    void SetVelocity(float x, float y, float z);
    void SetOrientation(float ax, float ay, float az, float ux, float uy, float uz);
    void SetGain(float gain);
    void Apply();
};

// The global state of the audio system.
struct AudioState
{
    bool noAudio = false;      // "-noaudio"
    bool enabled = false;      // the options' audio flag, cleared by "-noaudio"
    int32_t falloffModel = 0;
    CAudioListener* listener = nullptr;
    uint32_t listenerMask = 1; // the mask new voices, plays and emitters take
    std::vector<CSound*> sounds;      // sound assets, slot = id
    std::vector<char*> soundNames;    // their names (null for an empty slot)
    std::vector<CSound*> bufferSounds;
    std::vector<CSound*> playQueues;
    std::vector<CSound*> streams;
    std::vector<CAudioVoice*> voices; // voice i uses source i
    std::vector<int32_t> sources;     // the source pool, one per channel
    int32_t channelCount = 0;
    int32_t voiceLimit = 127;
    uint32_t nextVoiceId = AUDIO_VOICE_BASE + 1;
    std::vector<CAudioEmitter*> emitters;
    uint32_t debugFlags = 0; // the debug view word shared with the overlay (0x10 mixer view, 0x20 sync groups)
};
AudioState& Audio_State();

// Audio is off: the no-audio flag is set or the audio-enabled flag is clear.
bool Audio_Off();
