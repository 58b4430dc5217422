/*
 * Reduces a frame's pixels to a 256-entry palette and one index byte per pixel. Learn drags a grey
 * ramp of network entries towards sampled pixels: Contest picks the entry, then MoveEntry and
 * MoveNeighbours shift it and those beside it. Finish rounds the network to integers, BuildIndex
 * sorts them by green, and Search walks outwards from a pixel's green. Quantise runs the stages in
 * that order, since each reads what the one before left in the members.
 */
#include "graphics/GifQuantiser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kGqSpecials = 3;
constexpr int32_t kGqCutNetSize = GifQuantiser::NetSize - kGqSpecials;
constexpr int32_t kGqCycles = 100;
constexpr int32_t kGqSamplingFactor = 30;
constexpr int32_t kGqRadiusShift = 6;
// The radius carries six fractional bits so that small cuts aren't lost. 2048 stands for 32
// entries; the first cut takes 2048 / 30 = 68 and leaves 1980, which still counts as 30.
constexpr int32_t kGqInitialRadius = 32 << kGqRadiusShift;
constexpr int32_t kGqRadiusDecrease = 30;
constexpr int32_t kGqInitialAlpha = 1024;
constexpr double kGqBeta = 1.0 / 1024.0;
constexpr double kGqBetaGamma = 1.0;
constexpr double kGqLargest = 3.4028234663852886e38;

inline double GqBlue(uint32_t p)
{
    return static_cast<double>((p >> 16) & 0xFF);
}
inline double GqGreen(uint32_t p)
{
    return static_cast<double>((p >> 8) & 0xFF);
}
inline double GqRed(uint32_t p)
{
    return static_cast<double>(p & 0xFF);
}

} // namespace

namespace {

// Presents a plain run of pixels as a one-row surface. The width is at least 1 because At divides
// by it; a height of 0 is what marks an empty run.
GifFramePixels RowOf(const uint32_t* pixels, int32_t count)
{
    GifFramePixels row;
    row.surface = pixels;
    row.surfaceWidth = row.width = std::max(count, 1);
    row.surfaceHeight = row.height = count > 0 ? 1 : 0;
    return row;
}

} // namespace

GifQuantiser::GifQuantiser(const uint32_t* pixels, int32_t count) : GifQuantiser(RowOf(pixels, count)) {}

GifQuantiser::GifQuantiser(const GifFramePixels& frame)
    : m_frame(frame), m_count(frame.width > 0 && frame.height > 0 ? frame.width * frame.height : 0)
{
    std::memset(m_network, 0, sizeof m_network);
    std::memset(m_colourMap, 0, sizeof m_colourMap);
    std::memset(m_greenIndex, 0, sizeof m_greenIndex);
    for (int32_t k = 0; k < 3; ++k)
        m_network[1][k] = 255.0;
    // The trainable entries start as an even grey ramp, from 0 at entry 3 to about 254 at entry
    // 255.
    for (int32_t i = kGqSpecials; i < NetSize; ++i) {
        double v = static_cast<double>(i - kGqSpecials) * 255.0 / static_cast<double>(kGqCutNetSize);
        for (int32_t k = 0; k < 3; ++k)
            m_network[i][k] = v;
    }
    for (int32_t i = 0; i < NetSize; ++i) {
        m_bias[i] = 0.0;
        m_frequency[i] = 1.0 / NetSize;
    }
}

// Picks a prime that doesn't divide the pixel count, so the walk reaches every pixel before it
// repeats one. The last case needs no test: a count divisible by 499, 491 and 487 is at least
// 119,319,383, and 503 times that no longer fits in 32 bits.
int32_t GifQuantiser::Step() const
{
    if (m_count % 499 != 0) return 499;
    if (m_count % 491 != 0) return 491;
    if (m_count % 487 != 0) return 487;
    return 503;
}

void GifQuantiser::MoveEntry(int32_t j, double a, double b, double g, double r)
{
    double* n = m_network[j];
    n[0] -= (n[0] - b) * a;
    n[1] -= (n[1] - g) * a;
    n[2] -= (n[2] - r) * a;
}

// Both bounds are exclusive, so entry 3 is the lowest that can move and the reserved ones stay
// put. The pull weakens with distance: at rad 4 the three neighbours on each side get a, 15/16 a
// and 12/16 a.
void GifQuantiser::MoveNeighbours(int32_t rad, int32_t j, double a, double b, double g, double r)
{
    int32_t hi = std::min(j + rad, NetSize);
    int32_t lo = std::max(j - rad, kGqSpecials - 1);
    int32_t up = j + 1, down = j - 1;
    double radSquared = static_cast<double>(rad) * rad;
    for (int32_t m = 0; up < hi || down > lo; ++m) {
        double w = (radSquared - static_cast<double>(m) * m) * a / radSquared;
        if (up < hi) MoveEntry(up++, w, b, g, r);
        if (down > lo) MoveEntry(down--, w, b, g, r);
    }
}

// Finds two winners. The nearest entry gains frequency and loses bias, but the one returned is
// nearest after subtracting bias. Entries that seldom win build up bias until they are chosen,
// which keeps the whole network in use.
int32_t GifQuantiser::Contest(double b, double g, double r)
{
    double bestDistance = kGqLargest, bestBiasedDistance = kGqLargest;
    int32_t best = -1, bestBiased = -1;
    for (int32_t i = kGqSpecials; i < NetSize; ++i) {
        const double* n = m_network[i];
        double dist = std::fabs(n[0] - b) + std::fabs(n[1] - g) + std::fabs(n[2] - r);
        if (dist < bestDistance) {
            bestDistance = dist;
            best = i;
        }
        double biased = dist - m_bias[i];
        if (biased < bestBiasedDistance) {
            bestBiasedDistance = biased;
            bestBiased = i;
        }
        m_frequency[i] -= m_frequency[i] * kGqBeta;
        m_bias[i] += m_frequency[i] * kGqBetaGamma;
    }
    m_frequency[best] += kGqBeta;
    m_bias[best] -= kGqBetaGamma;
    return bestBiased;
}

void GifQuantiser::Learn()
{
    const int32_t alphaDivisor = 30 + (kGqSamplingFactor - 1) / 3;
    // A 640 x 480 frame gives 10,240 samples and an interval of 102, hence 100 decreases.
    const int32_t samples = m_count / kGqSamplingFactor;
    // Frames of fewer than 3,000 pixels take fewer than 100 samples; they shrink alpha and the radius after
    // every sample instead of dividing by a zero interval.
    const int32_t interval = std::max(samples / kGqCycles, 1);
    int32_t alpha = kGqInitialAlpha;
    int32_t radius = kGqInitialRadius;
    int32_t rad = radius >> kGqRadiusShift;
    if (rad < 2) rad = 0;
    const int32_t step = Step();
    m_decreases = 0;

    int32_t pos = 0;
    for (int32_t i = 0; i < samples; ++i) {
        uint32_t p = m_frame.At(pos);
        double b = GqBlue(p), g = GqGreen(p), r = GqRed(p);
        // This must come before the search of the reserved entries, so the first sample matches
        // one of them and trains nothing.
        if (i == 0) {
            m_network[kGqSpecials - 1][0] = b;
            m_network[kGqSpecials - 1][1] = g;
            m_network[kGqSpecials - 1][2] = r;
        }
        int32_t j = -1;
        for (int32_t k = 0; k < kGqSpecials; ++k) {
            const double* n = m_network[k];
            if (n[0] == b && n[1] == g && n[2] == r) {
                j = k;
                break;
            }
        }
        if (j < 0) j = Contest(b, g, r);
        if (j >= kGqSpecials) {
            double a = static_cast<double>(alpha) / kGqInitialAlpha;
            MoveEntry(j, a, b, g, r);
            if (rad > 0) MoveNeighbours(rad, j, a, b, g, r);
        }
        pos += step;
        while (pos >= m_count)
            pos -= m_count;
        if ((i + 1) % interval == 0) {
            alpha -= alpha / alphaDivisor;
            radius -= radius / kGqRadiusDecrease;
            rad = radius >> kGqRadiusShift;
            if (rad < 2) rad = 0;
            ++m_decreases;
        }
    }
    m_alpha = alpha;
    m_radius = radius;
}

void GifQuantiser::Finish()
{
    for (int32_t j = 0; j < NetSize; ++j) {
        for (int32_t k = 0; k < 3; ++k) {
            int32_t v = static_cast<int32_t>(m_network[j][k] + 0.5);
            m_colourMap[j][k] = std::clamp(v, 0, 255);
        }
        m_colourMap[j][3] = j;
    }
}

// Selection sort by green that fills the index as it goes. A green that occurs maps to the middle
// of its run, a missing one to the first entry above it: if positions 10 to 13 hold green 40 and
// 14 holds 43, then 40 gives 12, while 41 and 42 give 14.
void GifQuantiser::BuildIndex()
{
    int32_t previous = 0, start = 0;
    for (int32_t i = 0; i < NetSize; ++i) {
        int32_t p = i;
        int32_t smallest = m_colourMap[i][1];
        for (int32_t k = i + 1; k < NetSize; ++k) {
            if (m_colourMap[k][1] < smallest) {
                smallest = m_colourMap[k][1];
                p = k;
            }
        }
        if (p != i) {
            for (int32_t c = 0; c < 4; ++c)
                std::swap(m_colourMap[i][c], m_colourMap[p][c]);
        }
        if (smallest != previous) {
            m_greenIndex[previous] = (start + i) >> 1;
            for (int32_t k = previous + 1; k < smallest; ++k)
                m_greenIndex[k] = i;
            previous = smallest;
            start = i;
        }
    }
    m_greenIndex[previous] = (start + NetSize - 1) >> 1;
    for (int32_t k = previous + 1; k < NetSize; ++k)
        m_greenIndex[k] = NetSize - 1;
}

int32_t GifQuantiser::Search(int32_t b, int32_t g, int32_t r) const
{
    int32_t i = m_greenIndex[std::clamp(g, 0, 255)];
    int32_t j = i - 1;
    // Larger than any distance between byte colours (at most 765), so the first entry weighed is
    // accepted.
    int32_t bestDistance = 1000;
    int32_t best = -1;
    // Weighs entry k, whose green lies greenDistance from g (signed, away from the search start); false once
    // entries in that direction can be no nearer.
    auto consider = [&](int32_t k, int32_t greenDistance) {
        if (greenDistance >= bestDistance) return false;
        const int32_t* e = m_colourMap[k];
        int32_t dist = std::abs(greenDistance) + std::abs(e[0] - b);
        if (dist < bestDistance) {
            dist += std::abs(e[2] - r);
            if (dist < bestDistance) {
                bestDistance = dist;
                best = k;
            }
        }
        return true;
    };
    while (i < NetSize || j >= 0) {
        if (i < NetSize) i = consider(i, m_colourMap[i][1] - g) ? i + 1 : NetSize;
        if (j >= 0) j = consider(j, g - m_colourMap[j][1]) ? j - 1 : -1;
    }
    return best;
}

void GifQuantiser::Quantise(uint8_t palette[3 * NetSize], uint8_t* indices)
{
    Learn();
    Finish();
    BuildIndex();
    // Palette order is the sorted order, which is why a position from Search serves directly as a
    // pixel's index.
    for (int32_t k = 0; k < NetSize; ++k) {
        palette[3 * k] = static_cast<uint8_t>(m_colourMap[k][2]);
        palette[3 * k + 1] = static_cast<uint8_t>(m_colourMap[k][1]);
        palette[3 * k + 2] = static_cast<uint8_t>(m_colourMap[k][0]);
    }
    if (m_count == 0) return;
    auto indexOf = [this](uint32_t p) {
        int32_t best = Search(static_cast<int32_t>((p >> 16) & 0xFF), static_cast<int32_t>((p >> 8) & 0xFF),
                              static_cast<int32_t>(p & 0xFF));
        return static_cast<uint8_t>(std::max(best, 0));
    };
    // Every frame pixel outside the surface is black: its index is searched once. Inside, each row's run of
    // surface pixels is mapped one by one.
    const GifFramePixels& f = m_frame;
    const uint8_t black = indexOf(0u);
    std::memset(indices, black, static_cast<size_t>(m_count));
    // Columns of the frame that the surface covers: with x -10, a frame 100 wide and a surface 50
    // wide, they run from 10 up to but not including 60.
    const int64_t left = std::max<int64_t>(0, -int64_t{f.x});
    const int64_t right = std::min<int64_t>(f.width, int64_t{f.surfaceWidth} - f.x);
    for (int64_t i = 0; i < f.height && left < right; ++i) {
        const int64_t sy = int64_t{f.y} + i;
        if (sy < 0 || sy >= f.surfaceHeight) continue;
        const uint32_t* row = f.surface + sy * f.surfaceWidth + f.x;
        uint8_t* out = indices + i * f.width;
        for (int64_t j = left; j < right; ++j)
            out[j] = indexOf(row[j]);
    }
}
