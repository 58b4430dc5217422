// Media files made with the encoders of the libraries the runner decodes them with: JPEG, GIF and Ogg Vorbis. For
// the tests of the decoders and the fuzz targets' seed corpora (no test framework needed).
#pragma once

#include <cstdint>
#include <vector>

// A width x height JPEG of one grey (1 component) or RGB (3 components) value everywhere, at quality 100.
std::vector<uint8_t> MakeJpeg(int width, int height, int components, uint8_t value);
// A 4 x 2 GIF with an 8-colour map; index 5 is transparent when asked.
std::vector<uint8_t> MakeGif(bool transparentFive);
// A GIF with a `screenWidth` x `screenHeight` screen, an 8-colour map and one image of `width` x `height` at 0, 0
// whose row y is of colour index y % 8; `interlaced` writes the rows in the four interlaced passes. `rows` limits
// the rows written (a damaged file), -1 writes them all.
std::vector<uint8_t> MakeStripedGif(int screenWidth, int screenHeight, int width, int height, bool interlaced,
                                    int rows = -1);
// Ogg Vorbis data of `frames` frames of a sine at `hz`, made with the Vorbis encoder.
std::vector<uint8_t> EncodeOgg(int32_t channels, int32_t rate, int32_t frames, float hz = 440.0f);
