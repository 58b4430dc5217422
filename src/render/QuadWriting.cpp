/*
 * Out-of-line quad helpers: rounding an alpha to its byte, and reserving six batch vertices that
 * the inline writer fills.
 */
#include "render/QuadWriting.h"

#include "render/VertexBuilder.h"
#include "render/View2D.h"

#include <cmath>

namespace quads {

uint32_t AlphaByteRounded(float alpha)
{
    // Alpha 0.5 gives 127.5 and rounds to 128, where AlphaByte truncates to 127.
    float limited = std::fmin(std::fmax(alpha * 255.0f, 0.0f), 255.0f);
    return static_cast<uint32_t>(std::lround(limited));
}

void WriteQuad(GRTexture* texture, const Corner p[4], float uL, float vT, float uR, float vB, const uint32_t c[4])
{
    auto* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglelist, texture, 24, 6));
    if (!v) return;
    WriteQuadVertices(v, p, uL, vT, uR, vB, c, GR_GetDrawDepth());
}

} // namespace quads
