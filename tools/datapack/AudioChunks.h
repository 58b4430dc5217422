// Writers of the audio chunks: SOND (sound entries), AGRP (audio group names), AUDO (embedded audio files), and
// the audio-group files ("audiogroup<n>.dat") whose AUDO list holds the data of one group's sounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datapack/FormWriter.h"

namespace datapack {

struct Sound
{
    bool present = true; // false leaves an empty slot
    std::string name;
    int32_t kind = 101;  // 0 and 101 plain WAV; 1..100 streamed; 102 compressed; 103 decompressed on load
    std::string fileName;
    float gain = 1.0f;
    float pitch = 1.0f; // written, never read
    int32_t group = 0;
    int32_t audioIndex = 0;
};
void WriteSOND(FormWriter& form, const std::vector<Sound>& sounds);

// Names of the audio groups; an empty name writes an entry without a name.
void WriteAGRP(FormWriter& form, const std::vector<std::string>& names);

// The AUDO list: one entry per file (its bytes, a RIFF/WAVE file or an Ogg Vorbis stream).
void WriteAUDO(FormWriter& form, const std::vector<std::vector<uint8_t>>& files);

// An audio-group file: eight header bytes, then an AUDO chunk whose entry offsets count from the file's start.
std::vector<uint8_t> BuildAudioGroupFile(const std::vector<std::vector<uint8_t>>& files);

// A RIFF/WAVE file of 8- or 16-bit PCM samples (bytes as given).
std::vector<uint8_t> BuildWav(int32_t channels, int32_t frequency, int32_t bits, const std::vector<uint8_t>& samples);

} // namespace datapack
