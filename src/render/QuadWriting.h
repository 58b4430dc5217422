// Shared steps of the textured-quad primitives: alpha bytes, placing the four corners of a
// rectangle about a pivot (turned when the angle is not below a threshold) and writing one quad
// of two triangles into the vertex batch. The steps are inline: the particle systems run them
// for every particle of every frame.
#pragma once

#include <cmath>
#include <cstdint>

#include "render/VertexBuilder.h"

struct GRTexture;

namespace quads {

struct Corner
{
    float x, y;
};

// Alpha 0..1 to its byte: truncated, limited to 0..255.
inline uint32_t AlphaByte(float alpha)
{
    const float scaled = alpha * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<uint32_t>(scaled);
}
// Alpha 0..1 to its byte: limited to 0..255 first, then rounded to nearest.
uint32_t AlphaByteRounded(float alpha);
inline uint32_t SingleWord(uint32_t colour, float alpha)
{
    return (AlphaByte(alpha) << 24) | (colour & 0xFFFFFF);
}

// The corners of a w x h rectangle whose top-left lies at (dx, dy) from the pivot (px, py): TL, TR, BR, BL.
inline void Place(float px, float py, float dx, float dy, float w, float h, float angle, float threshold,
                  Corner out[4])
{
    const float ox[4] = {dx, dx + w, dx + w, dx};
    const float oy[4] = {dy, dy, dy + h, dy + h};
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i)
            out[i] = {px + ox[i], py + oy[i]};
        return;
    }
    const float s = std::sin(angle), c = std::cos(angle);
    for (int i = 0; i < 4; ++i)
        out[i] = {px + c * ox[i] + s * oy[i], py - s * ox[i] + c * oy[i]};
}

// Writes the six vertices TL, TR, BR, BR, BL, TL at depth z into v, with the corner colours c[0..3] of TL, TR,
// BR, BL.
inline void WriteQuadVertices(TexturedVertex* v, const Corner p[4], float uL, float vT, float uR, float vB,
                              const uint32_t c[4], float z)
{
    // Each vertex from its values, not copied from the one written before: reading back a vertex just stored
    // would wait for the stores.
    v[0] = TexturedVertex{uL, vT, c[0], p[0].x, p[0].y, z};
    v[1] = TexturedVertex{uR, vT, c[1], p[1].x, p[1].y, z};
    v[2] = TexturedVertex{uR, vB, c[2], p[2].x, p[2].y, z};
    v[3] = TexturedVertex{uR, vB, c[2], p[2].x, p[2].y, z};
    v[4] = TexturedVertex{uL, vB, c[3], p[3].x, p[3].y, z};
    v[5] = TexturedVertex{uL, vT, c[0], p[0].x, p[0].y, z};
}

// The six vertices of WriteQuadVertices through the vertex batch, at the current drawing depth.
void WriteQuad(GRTexture* texture, const Corner p[4], float uL, float vT, float uR, float vB, const uint32_t c[4]);

} // namespace quads
