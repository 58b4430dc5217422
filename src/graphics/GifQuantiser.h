// The colour learner behind recorded GIF frames: a one-dimensional self-organising map of 256 colours
// trained on a sample of a frame's pixels (taken with a prime step), with three reserved entries (black,
// white and the first sampled colour), then sorted by green with an index by green value so that every
// pixel of the frame finds its nearest entry quickly. The same pixels always give the same palette.
#pragma once

#include <cstdint>
#include <vector>

class GifQuantiser
{
public:
    static constexpr int32_t NetSize = 256;
    // The smallest frame the learner accepts (smaller ones are refused by the caller).
    static constexpr int32_t MinPixels = 503;

    // Copies `count` pixels (red in bits 0-7, green 8-15, blue 16-23) and initialises the network.
    GifQuantiser(const uint32_t* pixels, int32_t count);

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
    std::vector<uint32_t> m_pixels;
    int32_t m_count;
    // What the last Learn ended with.
    int32_t m_alpha = 0, m_radius = 0, m_decreases = 0;
};
