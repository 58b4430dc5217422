/*
 * Turns WAV and Ogg Vorbis data into mixer buffers and reads the format and length of Ogg sounds.
 * WAV data is walked chunk by chunk to find its samples, which go to the mixer where they lie. Ogg
 * data in memory reaches the decoder through read, seek and tell callbacks over an OggMemory, and
 * is either decoded whole into a new block or opened just to be measured. Streamed sounds are
 * measured from a file, whose path is resolved first if it is not yet known. Functions that make a
 * buffer return 0 on failure.
 */
#include "audio/AudioText.h"
#include "audio/Decoding.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/AudioSystem.h"
#include "audio/Mixer.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "io/LoadSave.h"

namespace {

// Builds the value from single little-endian bytes, so the pointer needs no alignment: 44 AC 00 00
// in hex gives 44100.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }


} // namespace

// Accepts the first data chunk that follows a format chunk and skips chunks of other kinds. The
// samples pointer refers into `data`, which must outlive its use. On false, `info` may be partly
// filled.
bool WAV_Parse(const uint8_t* data, uint32_t size, WavInfo* info)
{
    if (data == nullptr || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    // Positions are 64-bit so that adding a chunk size near the 32-bit limit cannot wrap and pass
    // the bounds test.
    uint64_t at = 12;
    while (at + 8 <= size) {
        const uint8_t* chunk = data + at;
        uint32_t chunkSize = U32(chunk + 4);
        uint64_t body = at + 8;
        if (body + chunkSize > size) return false; // a chunk that runs past the data
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Only format tag 1, plain PCM, is taken, and the 16 bytes required cover every field
            // read below.
            if (chunkSize < 16 || U16(chunk + 8) != 1) return false;
            info->channels = U16(chunk + 10);
            info->frequency = static_cast<int32_t>(U32(chunk + 12));
            info->bits = U16(chunk + 22);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return false;
            info->samples = chunk + 8;
            info->size = chunkSize;
            return true;
        }
        // Chunks start on even offsets, so an odd size is followed by a padding byte: a 5-byte
        // chunk with its body at 20 puts the next one at 26.
        at = body + chunkSize + (chunkSize & 1u);
    }
    return false;
}

// Gives the mixer the caller's samples without handing over ownership, so the caller still answers
// for that memory. Every failure after the buffer is generated deletes it again.
int32_t AL_CreateBufferFromPCM(const void* data, uint32_t size, int32_t channels, int32_t bits, int32_t frequency)
{
    int32_t id = 0;
    alGenBuffers(1, &id);
    if (alGetError() != AL_NO_ERROR || id == 0 || (channels != 1 && channels != 2)) {
        if (id != 0) alDeleteBuffers(1, &id);
        return 0;
    }
    int32_t format = 0;
    if (bits == 16) format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    else if (bits == 8) format = channels == 1 ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8;
    // A format of 0 means a bit depth other than 8 or 16. The size limit is there because
    // alBufferData takes a signed 32-bit size.
    if (format == 0 || size > 0x7FFFFFFFu) {
        alDeleteBuffers(1, &id);
        return 0;
    }
    alBufferData(id, format, data, static_cast<int32_t>(size), frequency);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &id);
        return 0;
    }
    return id;
}

int32_t WAV_LoadToBuffer(const uint8_t* data, uint32_t size)
{
    WavInfo info;
    if (!WAV_Parse(data, size, &info)) return 0;
    return AL_CreateBufferFromPCM(info.samples, info.size, info.channels, info.bits, info.frequency);
}

// Copies what is left at most: with 100 bytes remaining, a request for 4096 returns 100 and the
// next one 0, which the decoder takes as the end. The result counts bytes, which equals the item
// count for an item size of 1.
size_t OggMem_Read(void* out, size_t size, size_t count, void* source)
{
    auto* m = static_cast<OggMemory*>(source);
    size_t n = std::min<size_t>(m->size - m->position, size * count);
    std::memcpy(out, m->data + m->position, n);
    m->position += static_cast<uint32_t>(n);
    return n;
}

// Moving exactly to the end succeeds, which lets the decoder find the size by seeking there and
// asking for the position. Beyond the end the position stops at the size and the call fails;
// before the start it fails without moving. The position therefore never exceeds the size, which
// the subtraction in OggMem_Read relies on.
int OggMem_Seek(void* source, ogg_int64_t offset, int whence)
{
    auto* m = static_cast<OggMemory*>(source);
    int64_t position;
    switch (whence) {
    case SEEK_SET: position = offset; break;
    case SEEK_CUR: position = static_cast<int64_t>(m->position) + offset; break;
    case SEEK_END: position = static_cast<int64_t>(m->size) + offset; break;
    default: return -1;
    }
    if (position < 0) return -1;
    if (position > static_cast<int64_t>(m->size)) {
        m->position = m->size;
        return -1;
    }
    m->position = static_cast<uint32_t>(position);
    return 0;
}

// Nothing to close: the OggMemory and its bytes belong to whoever opened the decoder.
int OggMem_Close(void*) { return 0; }

long OggMem_Tell(void* source) { return static_cast<long>(static_cast<OggMemory*>(source)->position); }

ov_callbacks OggMem_Callbacks()
{
    ov_callbacks callbacks;
    callbacks.read_func = OggMem_Read;
    callbacks.seek_func = OggMem_Seek;
    callbacks.close_func = OggMem_Close;
    callbacks.tell_func = OggMem_Tell;
    return callbacks;
}

bool Ogg_OpenFile(const char* path, OggVorbis_File* file, OggErrorSink sink, void* user)
{
    FILE* f = std::fopen(path, "rb");
    char text[512];
    if (f == nullptr) {
        if (sink != nullptr) {
            std::snprintf(text, sizeof text, "Could not open Ogg file %s\n", path);
            sink(user, text);
        }
        return false;
    }
    int err = ov_open(f, file, nullptr, 0);
    if (err != 0) {
        // The decoder takes over the file only when ov_open succeeds, so a failed open closes it
        // here. After success ov_clear closes it.
        std::fclose(f);
        if (sink != nullptr) {
            std::snprintf(text, sizeof text, "ov_open error %d\n", err);
            sink(user, text);
        }
        return false;
    }
    return true;
}

// Decodes in one go and returns the new buffer's id, or 0 when there is no data, the stream is
// refused or the mixer reports an error.
int32_t DecompressOgg(CSound* sound)
{
    if (sound->compressedData == nullptr || sound->compressedSize == 0) return 0;
    const char* name = sound->fileName != nullptr ? sound->fileName : "";
    DebugConsole->Output("Decoding ogg %s ...\n", name);
    OggMemory memory{sound->compressedData, sound->compressedSize, 0};
    OggVorbis_File file;
    int err = ov_open_callbacks(&memory, &file, nullptr, 0, OggMem_Callbacks());
    if (err != 0) {
        DebugConsole->Output("Error %d opening ogg stream for %s\n", err, name);
        return 0;
    }
    vorbis_info* info = ov_info(&file, -1);
    ogg_int64_t total = ov_pcm_total(&file, -1);
    // Every channel counts: a stream of more than two channels is refused rather than cut short and played as
    // stereo.
    if (info == nullptr || info->channels < 1 || info->channels > 2 || total < 0 ||
        total * info->channels * 2 > 0x7FFFFFFF) {
        DebugConsole->Output("Error %d opening ogg stream for %s\n", info == nullptr ? -1 : info->channels, name);
        ov_clear(&file);
        return 0;
    }
    const int32_t channels = info->channels;
    const int32_t size = static_cast<int32_t>(total * channels * 2);
    auto* block = static_cast<uint8_t*>(MM_ALLOC(size > 0 ? size : 1, false));
    int32_t read = 0;
    int section = 0;
    while (read < size) {
        // One call returns only part of the sound, so the loop goes on until the block is full,
        // the data ends or an error comes. The arguments ask for little-endian, 2-byte, signed
        // samples.
        long n = ov_read(&file, reinterpret_cast<char*>(block + read), size - read, 0, 2, 1, &section);
        if (n < 0) {
            DebugConsole->Output("ov_read error: %ld\n", n);
            break;
        }
        if (n == 0) break;
        read += static_cast<int32_t>(n);
    }
    if (read != size) DebugConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", read, size);
    int32_t id = 0;
    alGenBuffers(1, &id);
    // Passes the bytes really decoded, not the expected size, so a decode that broke off gives a
    // shorter sound without the unwritten tail of the block.
    alBufferData(id, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, block, read, static_cast<int32_t>(info->rate));
    if (Audio_CheckError("DecompressOgg: alBufferData") != AL_NO_ERROR) {
        alDeleteBuffers(1, &id);
        MM_FREE(block);
        id = 0;
    } else {
        alBufferTakeOwnership(id);
    }
    ov_clear(&file);
    return id;
}

// Replaces the stream path only when the file exists in the bundle and its translated path is
// under 1024 characters; otherwise the old value stays, possibly null.
void Audio_ResolveStreamPath(CSound* sound)
{
    if (sound->fileName == nullptr) return;
    std::string path;
    LoadSave_TranslateBundlePath(path, sound->fileName);
    if (path.size() >= 1024 || !LoadSave_ExistsInBundle(sound->fileName)) return;
    if (sound->streamPath != nullptr) MM_FREE(sound->streamPath);
    sound->streamPath = Audio_CopyText(path.c_str());
}

// Opens the sound only to measure it and decodes no samples into a buffer. When it cannot be
// opened, the length and format fields keep their earlier values.
void COggAudio_ReadInfo(CSound* sound)
{
    OggVorbis_File file;
    OggMemory memory{sound->compressedData, sound->compressedSize, 0}; // lives until the decoder is closed
    if (sound->streamed) {
        if (sound->streamPath == nullptr) Audio_ResolveStreamPath(sound);
        if (sound->streamPath == nullptr) {
            std::string path;
            if (sound->fileName != nullptr) LoadSave_TranslateBundlePath(path, sound->fileName);
            DebugConsole->Output("can't find file for %s at %s\n", sound->fileName != nullptr ? sound->fileName : "",
                                 path.c_str());
            return;
        }
        if (!Ogg_OpenFile(sound->streamPath, &file, nullptr, nullptr)) return;
    } else if (sound->compressedData == nullptr ||
               ov_open_callbacks(&memory, &file, nullptr, 0, OggMem_Callbacks()) != 0) {
        return;
    }
    vorbis_info* info = ov_info(&file, -1);
    ogg_int64_t total = ov_pcm_total(&file, -1);
    if (info != nullptr) {
        // The total counts frames, not single samples, so channels play no part: 132300 frames at
        // 44100 Hz are 3 seconds. OV_EINVAL means the length cannot be known and gives 0.
        sound->length = total == OV_EINVAL ? 0.0f : static_cast<float>(total) / static_cast<float>(info->rate);
        sound->sampleRate = static_cast<int32_t>(info->rate);
        sound->channels = info->channels;
        sound->sampleCount = total < 0 ? 0 : total;
    }
    ov_clear(&file);
}
