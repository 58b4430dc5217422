// Shared steps of the textured-quad primitives: alpha bytes, placing the four corners of a
// rectangle about a pivot (turned when the angle is not below a threshold) and writing one quad
// of two triangles into the vertex batch.
#pragma once

#include <cstdint>

struct GRTexture;

namespace quads {

struct Corner
{
    float x, y;
};

// Alpha 0..1 to its byte: truncated, limited to 0..255.
uint32_t AlphaByte(float alpha);
// Alpha 0..1 to its byte: limited to 0..255 first, then rounded to nearest.
uint32_t AlphaByteRounded(float alpha);
inline uint32_t SingleWord(uint32_t colour, float alpha)
{
    return (AlphaByte(alpha) << 24) | (colour & 0xFFFFFF);
}

// The corners of a w x h rectangle whose top-left lies at (dx, dy) from the pivot (px, py): TL, TR, BR, BL.
void Place(float px, float py, float dx, float dy, float w, float h, float angle, float threshold, Corner out[4]);

// Six vertices TL, TR, BR, BR, BL, TL with the corner colours c[0..3] of TL, TR, BR, BL.
void WriteQuad(GRTexture* texture, const Corner p[4], float uL, float vT, float uR, float vB, const uint32_t c[4]);

} // namespace quads
