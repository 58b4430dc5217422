#include "render/QuadWriting.h"

#include "render/VertexBuilder.h"
#include "render/View2D.h"

#include <cmath>

namespace quads {

uint32_t AlphaByte(float alpha)
{
    float scaled = alpha * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<uint32_t>(scaled);
}

uint32_t AlphaByteRounded(float alpha)
{
    float limited = std::fmin(std::fmax(alpha * 255.0f, 0.0f), 255.0f);
    return static_cast<uint32_t>(std::lround(limited));
}

void Place(float px, float py, float dx, float dy, float w, float h, float angle, float threshold, Corner out[4])
{
    const float ox[4] = {dx, dx + w, dx + w, dx};
    const float oy[4] = {dy, dy, dy + h, dy + h};
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i)
            out[i] = {px + ox[i], py + oy[i]};
        return;
    }
    float s = std::sin(angle), c = std::cos(angle);
    for (int i = 0; i < 4; ++i)
        out[i] = {px + c * ox[i] + s * oy[i], py - s * ox[i] + c * oy[i]};
}

void WriteQuad(GRTexture* texture, const Corner p[4], float uL, float vT, float uR, float vB, const uint32_t c[4])
{
    auto* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglelist, texture, 24, 6));
    if (!v) return;
    float z = GR_GetDrawDepth();
    const float u[4] = {uL, uR, uR, uL};
    const float vv[4] = {vT, vT, vB, vB};
    static const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        int k = order[i];
        v[i] = TexturedVertex{u[k], vv[k], c[k], p[k].x, p[k].y, z};
    }
}

} // namespace quads
