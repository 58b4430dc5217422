// The audio system's own mixer layer: a subset of the OpenAL 1.1 interface (plain functions on integer ids with
// OpenAL's names and enumeration values) over records of its own, mixed in software (SoftwareMixer.cpp) onto one
// output device (OutputDevices.h). The upper audio layers talk to the mixer only through these functions.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/Mutex.h"

// Enumeration values.
constexpr int32_t AL_NONE = 0;
constexpr int32_t AL_NO_ERROR = 0;
constexpr int32_t AL_SOURCE_RELATIVE = 0x202;
constexpr int32_t AL_CONE_INNER_ANGLE = 0x1001;
constexpr int32_t AL_CONE_OUTER_ANGLE = 0x1002;
constexpr int32_t AL_PITCH = 0x1003;
constexpr int32_t AL_POSITION = 0x1004;
constexpr int32_t AL_DIRECTION = 0x1005;
constexpr int32_t AL_VELOCITY = 0x1006;
constexpr int32_t AL_LOOPING = 0x1007;
constexpr int32_t AL_BUFFER = 0x1009;
constexpr int32_t AL_GAIN = 0x100A;
constexpr int32_t AL_MIN_GAIN = 0x100D;
constexpr int32_t AL_MAX_GAIN = 0x100E;
constexpr int32_t AL_ORIENTATION = 0x100F;
constexpr int32_t AL_SOURCE_STATE = 0x1010;
constexpr int32_t AL_INITIAL = 0x1011;
constexpr int32_t AL_PLAYING = 0x1012;
constexpr int32_t AL_PAUSED = 0x1013;
constexpr int32_t AL_STOPPED = 0x1014;
constexpr int32_t AL_BUFFERS_QUEUED = 0x1015;
constexpr int32_t AL_BUFFERS_PROCESSED = 0x1016;
constexpr int32_t AL_REFERENCE_DISTANCE = 0x1020;
constexpr int32_t AL_ROLLOFF_FACTOR = 0x1021;
constexpr int32_t AL_CONE_OUTER_GAIN = 0x1022;
constexpr int32_t AL_MAX_DISTANCE = 0x1023;
constexpr int32_t AL_SEC_OFFSET = 0x1024;
constexpr int32_t AL_SAMPLE_OFFSET = 0x1025;
constexpr int32_t AL_BYTE_OFFSET = 0x1026;
constexpr int32_t AL_SOURCE_TYPE = 0x1027;
constexpr int32_t AL_UNDETERMINED = 0x1030;
constexpr int32_t AL_FREQUENCY = 0x2001;
constexpr int32_t AL_BITS = 0x2002;
constexpr int32_t AL_CHANNELS = 0x2003;
constexpr int32_t AL_SIZE = 0x2004;
constexpr int32_t AL_DOPPLER_FACTOR = 0xC000;
constexpr int32_t AL_DISTANCE_MODEL = 0xD000;
constexpr int32_t AL_INVERSE_DISTANCE = 0xD001;
constexpr int32_t AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr int32_t AL_LINEAR_DISTANCE = 0xD003;
constexpr int32_t AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr int32_t AL_EXPONENT_DISTANCE = 0xD005;
constexpr int32_t AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
constexpr int32_t AL_NO_SPATIALISATION = 0xE000; // the layer's own per-source flag
constexpr int32_t AL_INVALID_NAME = 0xA001;
constexpr int32_t AL_INVALID_ENUM = 0xA002;
constexpr int32_t AL_INVALID_VALUE = 0xA003;
constexpr int32_t ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr int32_t ALC_CAPTURE_SAMPLES = 0x312;
constexpr int32_t ALC_DEVICE_SPECIFIER = 0x1005;

// Sample formats.
constexpr int32_t AL_FORMAT_MONO8 = 0x1100;
constexpr int32_t AL_FORMAT_MONO16 = 0x1101;
constexpr int32_t AL_FORMAT_STEREO8 = 0x1102;
constexpr int32_t AL_FORMAT_STEREO16 = 0x1103;
constexpr int32_t AL_FORMAT_QUAD8 = 0x1204;
constexpr int32_t AL_FORMAT_QUAD16 = 0x1205;
constexpr int32_t AL_FORMAT_QUAD32 = 0x1206;
constexpr int32_t AL_FORMAT_51CHN8 = 0x120A;
constexpr int32_t AL_FORMAT_51CHN16 = 0x120B;
constexpr int32_t AL_FORMAT_51CHN32 = 0x120C;
constexpr int32_t AL_FORMAT_61CHN8 = 0x120D;
constexpr int32_t AL_FORMAT_61CHN16 = 0x120E;
constexpr int32_t AL_FORMAT_61CHN32 = 0x120F;
constexpr int32_t AL_FORMAT_71CHN8 = 0x1210;
constexpr int32_t AL_FORMAT_71CHN16 = 0x1211;
constexpr int32_t AL_FORMAT_71CHN32 = 0x1212;
constexpr int32_t AL_FORMAT_QUAD8_LOKI = 0x10004;
constexpr int32_t AL_FORMAT_QUAD16_LOKI = 0x10005;
constexpr int32_t AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr int32_t AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr int32_t AL_FORMAT_MONO_DOUBLE = 0x10012;
constexpr int32_t AL_FORMAT_STEREO_DOUBLE = 0x10013;

int32_t AL_BytesFromFormat(int32_t format);
int32_t AL_ChannelsFromFormat(int32_t format);

struct ALCdevice_struct;
struct ALbuffer;

// The parameters of one source for one mix: the gain of each output speaker, then the Doppler pitch factor.
struct ALuGains
{
    float gains[9] = {};
    float dopplerPitch = 1.0f;
};

struct ALsource
{
    ALsource* next = nullptr;
    ALsource* prev = nullptr;
    ALbuffer* queueHead = nullptr;
    ALbuffer* queueTail = nullptr;
    int32_t buffersQueued = 0;
    int32_t buffersProcessed = 0;
    uint32_t listenerMask = 1;
    int32_t id = 0;
    int32_t state = AL_INITIAL;
    bool justStarted = false;
    bool noSpatialisation = false;
    ALuGains gainsInEffect;
    int64_t playTimeStamp = 0;
    uint32_t framesToMix = 0;
    float pitch = 1.0f;
    float appliedGain = 1.0f;
    float gain = 1.0f;
    float coneOuterGain = 0.0f;
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float coneInnerAngle = 360.0f;
    float coneOuterAngle = 360.0f;
    float referenceDistance = 1.0f;
    float maxDistance = 3.4028235e38f;
    float rolloffFactor = 1.0f;
    float position[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    bool relative = false;
    bool looping = false;
    int32_t distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t readPosition = 0;
    uint32_t readFraction = 0;
    float dopplerFactor = 1.0f;
    ALbuffer* currentBuffer = nullptr;
    int32_t sourceType = AL_UNDETERMINED;
    float mixPitch = 1.0f;
};

struct ALbuffer
{
    ALbuffer* next = nullptr;
    ALbuffer* prev = nullptr;
    ALbuffer* queueNext = nullptr;
    ALbuffer* queuePrev = nullptr;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t format = 0;
    int32_t frequency = 0;
    int32_t originalFormat = 0;
    int32_t originalSize = 0;
    int32_t frameSize = 0;
    uint32_t loopStart = 0;
    uint32_t frames = 0;
    int32_t useCount = 0;
    uint32_t flags = 0; // bit 0: the buffer owns its data
    int32_t id = 0;
    char* label = nullptr;
};

struct ALCcontext
{
    int32_t lastError = AL_NO_ERROR;
    int32_t distanceModel = AL_INVERSE_DISTANCE;
    float listenerPosition[3] = {};
    float listenerVelocity[3] = {};
    float up[3] = {0.0f, 1.0f, 0.0f};
    float at[3] = {0.0f, 0.0f, -1.0f};
    float listenerGain = 1.0f;
    float dopplerFactor = 1.0f;
    float dopplerVelocity = 1.0f;
    float speedOfSound = 343.3f;
    uint32_t playMask = 1;
    Mutex lock{"ALC"};
    ALsource* sourceHead = nullptr;
    ALsource* sourceTail = nullptr;
    int32_t nextSourceId = 1;
    ALsource* freeSources = nullptr; // deleted records, linked through next
    ALbuffer* bufferHead = nullptr;
    ALbuffer* bufferTail = nullptr;
    int32_t nextBufferId = 1;
    ALCdevice_struct* device = nullptr;
};

// Written once per frame by the audio tick: the time `alSourcePlay` stamps on the sources it starts. Atomic: the
// streaming and sync-group threads start their sources while the tick writes it.
extern std::atomic<int64_t> AL_PlayTimeStamp;

// Context and device.
ALCdevice_struct* alcOpenDevice(const char* name);
bool alcCloseDevice(ALCdevice_struct* device);
ALCcontext* alcCreateContext(ALCdevice_struct* device);
void alcDestroyContext(ALCcontext* context);
bool alcMakeContextCurrent(ALCcontext* context);
ALCcontext* alcGetCurrentContext();
void alcGetIntegerv(ALCdevice_struct* device, int32_t parameter, int32_t size, int32_t* out);
const char* alcGetString(ALCdevice_struct* device, int32_t parameter);
ALCdevice_struct* alcCaptureOpenDevice(const char* name, uint32_t frequency, int32_t format, int32_t bufferSize);
void alcCaptureStart(ALCdevice_struct* device);
void alcCaptureStop(ALCdevice_struct* device);
void alcCaptureSamples(ALCdevice_struct* device, void* out, int32_t count);
bool alcCaptureCloseDevice(ALCdevice_struct* device);

// Errors: the layer's single last error, reset when read.
int32_t alGetError();
// Stores an error as the layer's last error (and the current context's).
void AL_SetError(int32_t error);

// Listener.
void alListener3f(int32_t parameter, float x, float y, float z);
void alListenerf(int32_t parameter, float value);
void alListenerfv(int32_t parameter, const float* values);
void alDistanceModel(int32_t model);

// Sources.
void alGenSources(int32_t n, int32_t* ids);
void alDeleteSources(int32_t n, const int32_t* ids);
void alSourcePlay(int32_t id);
void alSourcePause(int32_t id);
void alSourceStop(int32_t id);
void alSetPlayMask(uint32_t mask);
void alSourceSetMask(int32_t id, uint32_t mask);
void alSourceQueueBuffers(int32_t id, int32_t n, const int32_t* buffers);
void alSourceUnqueueBuffers(int32_t id, int32_t n, int32_t* buffers);
void alSource3f(int32_t id, int32_t parameter, float x, float y, float z);
void alSourcef(int32_t id, int32_t parameter, float value);
void alSourcei(int32_t id, int32_t parameter, int32_t value);
void alGetSourcef(int32_t id, int32_t parameter, float* out);
void alGetSourcei(int32_t id, int32_t parameter, int32_t* out);
float ALsource_GetSecOffset(const ALsource* source);

// Buffers.
void alGenBuffers(int32_t n, int32_t* ids);
void alDeleteBuffers(int32_t n, const int32_t* ids);
bool alIsBuffer(int32_t id);
void alBufferData(int32_t id, int32_t format, const void* data, int32_t size, int32_t frequency);
void alBufferTakeOwnership(int32_t id);
void alBufferSetName(int32_t id, const char* text);
void alGetBufferi(int32_t id, int32_t parameter, int32_t* out);

// Look-ups for the mixer, the debug view and tests; the caller holds the context lock.
ALsource* AL_FindSource(ALCcontext* context, int32_t id);
ALbuffer* AL_FindBuffer(ALCcontext* context, int32_t id);
