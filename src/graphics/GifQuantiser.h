// The colour learner behind recorded GIF frames: a one-dimensional self-organising map of 256 colours
// trained on a sample of a frame's pixels (taken with a prime step), with three reserved entries (black,
// white and the first sampled colour), then sorted by green with an index by green value so that every
// pixel of the frame finds its nearest entry quickly. The same pixels always give the same palette.
#pragma once

#include <cstdint>

// A frame's pixels as the learner reads them: frame pixel (column j, row i) is the surface pixel at (x + j, y + i)
// when that lies inside the surface, else 0 (black). Nothing is copied: the frame costs no memory of its own, only
// the surface's pixels do.
struct GifFramePixels
{
    const uint32_t* surface = nullptr; // surfaceWidth x surfaceHeight pixels, row by row
    int32_t surfaceWidth = 0, surfaceHeight = 0;
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0; // the frame

    // Pixel k of the frame, counted row by row.
    uint32_t At(int64_t k) const
    {
        const int64_t sx = x + k % width, sy = y + k / width;
        if (sx < 0 || sy < 0 || sx >= surfaceWidth || sy >= surfaceHeight) return 0u;
        return surface[sy * surfaceWidth + sx];
    }
};

class GifQuantiser
{
public:
    static constexpr int32_t NetSize = 256;
    // The smallest frame the learner accepts (smaller ones are refused by the caller).
    static constexpr int32_t MinPixels = 503;

    // Reads `count` pixels (red in bits 0-7, green 8-15, blue 16-23), which must outlive the learner, and
    // initialises the network.
    GifQuantiser(const uint32_t* pixels, int32_t count);
    // The same for a frame cut from a surface; the frame has width x height pixels (fewer than 2^31).
    explicit GifQuantiser(const GifFramePixels& frame);

    void Learn();
    // Rounds the network into the colour map (blue, green, red, network position).
    void Finish();
    void BuildIndex();
    // The colour-map position nearest to (b, g, r); valid after BuildIndex.
    int32_t Search(int32_t b, int32_t g, int32_t r) const;
    // The position of the best biased entry for (b, g, r); updates frequencies and biases.
    int32_t Contest(double b, double g, double r);

    // Learn, Finish and BuildIndex; then the palette as red, green, blue bytes (3 x 256) and the index of
    // every pixel.
    void Quantise(uint8_t palette[3 * NetSize], uint8_t* indices);

    // Read-only views for checks.
    const double* Entry(int32_t i) const { return m_network[i]; }
    const int32_t* MapEntry(int32_t i) const { return m_colourMap[i]; }
    int32_t Step() const;
    int32_t Alpha() const { return m_alpha; }
    int32_t Radius() const { return m_radius; }
    int32_t Decreases() const { return m_decreases; }

private:
    void MoveEntry(int32_t j, double a, double b, double g, double r);
    void MoveNeighbours(int32_t rad, int32_t j, double a, double b, double g, double r);

    double m_network[NetSize][3]; // blue, green, red
    int32_t m_colourMap[NetSize][4];
    int32_t m_greenIndex[NetSize];
    double m_bias[NetSize];
    double m_frequency[NetSize];
    GifFramePixels m_frame;
    int32_t m_count;
    // What the last Learn ended with.
    int32_t m_alpha = 0, m_radius = 0, m_decreases = 0;
};
