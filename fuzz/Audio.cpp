// Sound files: RIFF/WAVE data parsed and handed to the mixer in place, and Ogg Vorbis data probed for its length
// and format and decoded whole, as the sound assets and buffer sounds are. The first byte picks the reader.
#include <cstdlib>

#include "FuzzSupport.h"
#include "audio/AudioRecords.h"
#include "audio/AudioSystem.h"
#include "audio/Decoding.h"
#include "audio/Mixer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    Audio_SetNoAudio(false);
    Audio_SetEnabled(true);
    Audio_Init();
    std::atexit([] { Audio_Shutdown(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20) return 0;
    const uint8_t* bytes = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    if (data[0] % 2 == 0) {
        WavInfo info;
        if (WAV_Parse(bytes, length, &info)) {
            // The samples lie inside the data given.
            if (info.samples < bytes || info.samples + info.size > bytes + length) __builtin_trap();
        }
        int32_t id = WAV_LoadToBuffer(bytes, length);
        if (id > 0) alDeleteBuffers(1, &id);
    } else {
        CSound sound;
        sound.compressedData = bytes;
        sound.compressedSize = length;
        COggAudio_ReadInfo(&sound);
        int32_t id = DecompressOgg(&sound);
        if (id > 0) alDeleteBuffers(1, &id);
        sound.compressedData = nullptr;
        sound.compressedSize = 0;
    }
    (void)alGetError();
    return 0;
}
