// Sound data to mixer buffers: RIFF/WAVE data used in place, Ogg Vorbis decoded whole to 16-bit PCM, the one-time
// probe of a stream's length and format, and the input callbacks through which the Vorbis decoder reads memory.
#pragma once

#include <cstdint>
#include <string>

#include <vorbis/vorbisfile.h>

class CSound;

// The PCM samples of a WAV: where they are, and their format. False for data the parser rejects.
struct WavInfo
{
    const uint8_t* samples = nullptr;
    uint32_t size = 0;
    int32_t channels = 0;
    int32_t bits = 0;
    int32_t frequency = 0;
};
bool WAV_Parse(const uint8_t* data, uint32_t size, WavInfo* info);
// A new mixer buffer over the WAV's samples (not copied), or 0.
int32_t WAV_LoadToBuffer(const uint8_t* data, uint32_t size);
int32_t AL_CreateBufferFromPCM(const void* data, uint32_t size, int32_t channels, int32_t bits, int32_t frequency);

// Memory input of the decoder: the bytes and a read position.
struct OggMemory
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
};
size_t OggMem_Read(void* out, size_t size, size_t count, void* source);
int OggMem_Seek(void* source, ogg_int64_t offset, int whence);
int OggMem_Close(void* source);
long OggMem_Tell(void* source);
ov_callbacks OggMem_Callbacks();

// Receives the messages of a decoding step (the debug console, or a streaming thread's error text).
using OggErrorSink = void (*)(void* user, const char* text);
// Opens a file for the decoder; the decoder owns it on success.
bool Ogg_OpenFile(const char* path, OggVorbis_File* file, OggErrorSink sink, void* user);

// A new buffer holding the whole sound decoded to 16-bit PCM (owned by the buffer), or 0.
int32_t DecompressOgg(CSound* sound);
// Fills the sound's length, rate, channels and frame count from its Ogg data or file.
void COggAudio_ReadInfo(CSound* sound);
// The stream path of a streamed sound: its file name in the bundle, when it exists there.
void Audio_ResolveStreamPath(CSound* sound);
