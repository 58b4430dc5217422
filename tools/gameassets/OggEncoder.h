// Ogg Vorbis files from float PCM, encoded with libvorbisenc at a fixed stream serial number, so that the same
// samples always give the same bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace gameassets {

// `samples` interleaved when channels is 2; quality as libvorbisenc's VBR quality (-0.1 .. 1). Empty on failure.
std::vector<uint8_t> EncodeOggVorbis(const std::vector<float>& samples, int channels, int rate, float quality,
                                     int serial);

// The decoded file's largest sample magnitude (1 is full scale); -1 when the file does not decode.
double DecodedPeak(const std::vector<uint8_t>& file);

// As EncodeOggVorbis, but when the decoded sound would come too close to full scale (the encoder rings at hard
// edges) the samples are turned down and encoded again, so the file never clips when played.
std::vector<uint8_t> EncodeOggVorbisUnclipped(std::vector<float> samples, int channels, int rate, float quality,
                                              int serial);

} // namespace gameassets
