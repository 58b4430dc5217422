// Drawing one line of a font: glyph quads from the font's page (with the edge outset around each glyph), or the
// frames of a sprite font; plain, with four corner colours, scaled and turned.
#include "graphics/Font.h"
#include "graphics/PrimitiveDrawing.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "graphics/TexturePageQuads.h"
#include "render/ColourUtils.h"
#include "render/TextureTable.h"
#include "render/TexturedQuads.h"
#include "render/VertexBuilder.h"
#include "render/View2D.h"

#include <cmath>

namespace {

// The gradient position of a glyph: 0 when the line has no advance at all (no division by zero).
float Ratio(float r, float total)
{
    return total != 0.0f ? r / total : 0.0f;
}

// The sum is cut to a whole number after every glyph, not once at the end: three shifts of 5 at xs
// 1.5 give 7, 14 and 21, not 22.5. Kerning is left out, as it is in the callers' running position.
int32_t TotalAdvance(const CFontQM& font, const uint32_t* codes, float xs)
{
    int32_t s = 0;
    for (; *codes; ++codes)
        s = static_cast<int32_t>(s + font.GetShift(*codes) * xs);
    return s;
}

} // namespace

// A glyph whose texture or vertices can't be had is dropped, and the caller goes on with the line.
// L, T, R and B must already include the one-pixel border that the source rectangle adds around
// the glyph.
void CFontQM::DrawGlyphQuad(const FontGlyph* g, float L, float T, float R, float B, uint32_t colour, float alpha) const
{
    const CTexture* t = m_entry ? Texture_Get(m_entry->texture) : Texture_Get(m_texture);
    if (!t) return;
    auto* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglelist, t->texture, 24, 6));
    if (!v) return;
    const float e = m_edgeOutset;
    const float sx = m_entry ? m_entry->sourceX : 0.0f, sy = m_entry ? m_entry->sourceY : 0.0f;
    // The outset widens the source rectangle only when there is a page entry; with the font's own
    // texture it is zero here, though the corners below still move out by e.
    const float ee = m_entry ? e : 0.0f;
    // One pixel is taken on each side: a glyph at x 10 with w 8 reads from 9 to 19, the w + 2 that
    // callers size their quads by. The texel size turns pixels into texture coordinates.
    const float uL = (sx + g->x - 1 - ee) * t->texelWidth, vT = (sy + g->y - 1 - ee) * t->texelHeight;
    const float uR = (sx + g->x + g->w + 1 + ee) * t->texelWidth, vB = (sy + g->y + g->h + 1 + ee) * t->texelHeight;
    const uint32_t* c = Graphics_GetQuadColours(colour, alpha);
    const float z = GR_GetDrawDepth();
    const TexturedVertex tl{uL, vT, c[0], L - e, T - e, z}, tr{uR, vT, c[1], R + e, T - e, z};
    const TexturedVertex br{uR, vB, c[2], R + e, B + e, z}, bl{uL, vB, c[3], L - e, B + e, z};
    v[0] = tl;
    v[1] = tr;
    v[2] = br;
    v[3] = br;
    v[4] = bl;
    v[5] = tl;
}

void CFontQM::DrawText(float x, float y, const uint32_t* codes, uint32_t colour, float alpha) const
{
    const float xs = m_xscale, ys = m_yscale;
    const float y0 = y - m_ascenderOffset * ys;
    // A sprite font keeps the frame number in g->w, so that field is no width here. Kerning isn't
    // applied on this path, and a space advances without drawing.
    if (m_spriteIndex >= 0) {
        CSprite* sprite = Sprite_Get(m_spriteIndex);
        if (!sprite) return;
        for (; *codes; ++codes) {
            const FontGlyph* g = GetGlyph(*codes);
            if (!g) continue;
            if (*codes != 32) sprite->Draw(g->w, x + g->offset * xs, y0, xs, ys, 0, colour, alpha);
            x += g->shift * xs;
        }
        return;
    }
    if (!m_entry && m_texture < 0) return;
    const FontGlyph* prev = nullptr;
    for (; *codes; ++codes) {
        const FontGlyph* g = GetGlyph(*codes);
        if (!g) {
            // A code without a glyph breaks the pair, so the next glyph isn't kerned against the
            // one before the gap. The other methods here leave prev as it was.
            prev = nullptr;
            continue;
        }
        if (prev) {
            if (const int16_t* k = FindKerning(prev->character, g)) x += k[1] * xs;
        }
        // The border pixel is taken off unscaled here, while the upright path of
        // DrawTextTransformed scales it: with x 100, offset 3 and scale 2 the left edge is 105
        // here and 104 there.
        const float L = x + g->offset * xs - 1, T = y0 - 1;
        DrawGlyphQuad(g, L, T, L + (g->w + 2) * xs, T + (g->h + 2) * ys, colour, alpha);
        x += g->shift * xs;
        prev = g;
    }
}

// Spreads the four colours over the whole line rather than over each glyph: c1 to c2 runs along
// the top, c4 to c3 along the bottom. The line is therefore measured first, and every glyph takes
// the slice its shift covers.
void CFontQM::DrawTextColour(float x, float y, const uint32_t* codes, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, float alpha) const
{
    const float xs = m_xscale, ys = m_yscale;
    const float y0 = y - m_ascenderOffset * ys;
    const float total = static_cast<float>(TotalAdvance(*this, codes, xs));
    CSprite* sprite = m_spriteIndex >= 0 ? Sprite_Get(m_spriteIndex) : nullptr;
    if (m_spriteIndex >= 0 && !sprite) return;
    float r = 0;
    const FontGlyph* prev = nullptr;
    for (; *codes; ++codes) {
        const FontGlyph* g = GetGlyph(*codes);
        if (!g) continue;
        if (prev && !sprite) {
            if (const int16_t* k = FindKerning(prev->character, g)) x += k[1] * xs;
        }
        // With shifts of 10 and 30 at scale 1 the total is 40, so the first glyph runs from 0 to
        // 0.25 and the second from 0.25 to 1. One glyph's right colours are the next one's left,
        // which keeps the gradient seamless.
        const float t0 = Ratio(r, total), t1 = Ratio(g->shift * xs + r, total);
        const uint32_t tl = Colour_Merge(c1, c2, t0), tr = Colour_Merge(c1, c2, t1);
        const uint32_t br = Colour_Merge(c4, c3, t1), bl = Colour_Merge(c4, c3, t0);
        if (sprite) {
            if (*codes != 32)
                sprite->DrawGeneral(g->w, 0, 0, static_cast<float>(sprite->m_width),
                                    static_cast<float>(sprite->m_height), x + g->offset * xs, y0, xs, ys, 0, tl, tr,
                                    br, bl, alpha);
        } else if (m_entry) {
            TPE_DrawGeneral(m_entry, g->x - 1.0f, g->y - 1.0f, g->w + 2.0f, g->h + 2.0f, x + g->offset - 1, y0 - 1, xs,
                            ys, 0, tl, tr, br, bl, alpha);
        } else {
            Texture_DrawGeneral(m_texture, g->x - 1.0f, g->y - 1.0f, g->w + 2.0f, g->h + 2.0f, x + g->offset - 1,
                                y0 - 1, 1, 1, 0, tl, tr, br, bl, alpha);
        }
        x += g->shift * xs;
        r += g->shift * xs;
        prev = g;
    }
}

// The scales passed in replace the font's own m_xscale and m_yscale, which aren't read here.
void CFontQM::DrawTextTransformed(float x, float y, const uint32_t* codes, float xs, float ys, float angle,
                                  uint32_t colour, float alpha) const
{
    CSprite* sprite = m_spriteIndex >= 0 ? Sprite_Get(m_spriteIndex) : nullptr;
    if (m_spriteIndex >= 0 && !sprite) return;
    const FontGlyph* prev = nullptr;
    if (std::fabs(angle) < 0.001f) {
        const float y0 = y - m_ascenderOffset * ys;
        for (; *codes; ++codes) {
            const FontGlyph* g = GetGlyph(*codes);
            if (!g) continue;
            if (prev && !sprite) {
                if (const int16_t* k = FindKerning(prev->character, g)) x += k[1] * xs;
            }
            if (sprite) {
                if (*codes != 32) sprite->Draw(g->w, x + g->offset * xs, y0, xs, ys, angle, colour, alpha);
            } else {
                const float L = x + (g->offset - 1) * xs, T = y0 - ys;
                DrawGlyphQuad(g, L, T, L + (g->w + 2) * xs, T + (g->h + 2) * ys, colour, alpha);
            }
            x += g->shift * xs;
            prev = g;
        }
        return;
    }
    const float theta = angle * 0.017453292f, sn = std::sin(theta), cs = std::cos(theta);
    // The ascender offset is applied along the turned vertical: at 90 degrees it moves x0 left by
    // ys times the offset and leaves y0 alone, where at 0 it would lift y0.
    float x0 = x - sn * ys * m_ascenderOffset, y0 = y - cs * ys * m_ascenderOffset;
    // These are the steps along the baseline per unscaled pixel, b in x and a in y. a is
    // subtracted because y grows downwards: at 90 degrees and xs 1, a shift of 10 takes y0 up by
    // 10.
    const float a = sn * xs, b = cs * xs;
    const CTexture* t = m_entry ? Texture_Get(m_entry->texture) : Texture_Get(m_texture);
    for (; *codes; ++codes) {
        const FontGlyph* g = GetGlyph(*codes);
        if (!g) continue;
        if (prev && !sprite) {
            if (const int16_t* k = FindKerning(prev->character, g)) {
                x0 += k[1] * b;
                y0 -= k[1] * a;
            }
        }
        if (sprite) {
            if (*codes != 32) sprite->Draw(g->w, x0 + g->offset * b, y0 - g->offset * a, xs, ys, angle, colour, alpha);
        } else if (t) {
            auto* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglelist, t->texture, 24, 6));
            // Getting no vertices ends the line here; DrawGlyphQuad would drop just the one glyph.
            if (!v) return;
            const float e = m_edgeOutset, ee = m_entry ? e : 0.0f;
            const float px = x0 + g->offset * b - 1, py = y0 - g->offset * a + 1;
            // q is the far end of the top edge, and (dx, dy) leads from the top edge to the bottom
            // one. At 90 degrees with scale 1, w 8 and h 12, q lies 10 above p and the bottom edge
            // 14 to the right.
            const float qx = px + (g->w + 2) * xs * cs, qy = py - (g->w + 2) * xs * sn;
            const float dx = (g->h + 2) * ys * sn, dy = (g->h + 2) * ys * cs;
            const float sx = m_entry ? m_entry->sourceX : 0.0f, sy = m_entry ? m_entry->sourceY : 0.0f;
            const float uL = (sx + g->x - 1 - ee) * t->texelWidth, vT = (sy + g->y - 1 - ee) * t->texelHeight;
            const float uR = (sx + g->x + g->w + 1 + ee) * t->texelWidth;
            const float vB = (sy + g->y + g->h + 1 + ee) * t->texelHeight;
            const uint32_t* c = Graphics_GetQuadColours(colour, alpha);
            const float z = GR_GetDrawDepth();
            const TexturedVertex tl{uL, vT, c[0], px - e, py - e, z}, tr{uR, vT, c[1], qx - e, qy - e, z};
            const TexturedVertex br{uR, vB, c[2], qx + dx + e, qy + dy + e, z}, bl{uL, vB, c[3], px + dx + e, py + dy + e, z};
            v[0] = tl;
            v[1] = tr;
            v[2] = br;
            v[3] = br;
            v[4] = bl;
            v[5] = tl;
        }
        x0 += g->shift * b;
        y0 -= g->shift * a;
        prev = g;
    }
}

void CFontQM::DrawTextTransformedColour(float x, float y, const uint32_t* codes, float xs, float ys, float angle,
                                        uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const
{
    CSprite* sprite = m_spriteIndex >= 0 ? Sprite_Get(m_spriteIndex) : nullptr;
    if (m_spriteIndex >= 0 && !sprite) return;
    // The total and r are both measured at m_xscale, not at the xs passed in. The scale cancels in
    // the ratio, so the two must stay alike: at m_xscale 2, shifts of 10 and 30 put the first
    // boundary at 20 / 80.
    const float total = static_cast<float>(TotalAdvance(*this, codes, m_xscale));
    const float theta = angle * 3.1415927f / 180.0f, sn = std::sin(theta), cs = std::cos(theta);
    float x0 = x - sn * ys * m_ascenderOffset, y0 = y - cs * ys * m_ascenderOffset;
    const float a = sn * xs, b = cs * xs;
    float r = 0;
    const FontGlyph* prev = nullptr;
    for (; *codes; ++codes) {
        const FontGlyph* g = GetGlyph(*codes);
        if (!g) continue;
        if (prev && !sprite) {
            if (const int16_t* k = FindKerning(prev->character, g)) {
                y0 -= k[1] * a;
                x0 += k[1] * b;
            }
        }
        const float t0 = Ratio(r, total), t1 = Ratio(g->shift * m_xscale + r, total);
        const uint32_t tl = Colour_Merge(c1, c2, t0), tr = Colour_Merge(c1, c2, t1);
        const uint32_t br = Colour_Merge(c4, c3, t1), bl = Colour_Merge(c4, c3, t0);
        if (sprite) {
            if (*codes != 32)
                sprite->DrawGeneral(g->w, 0, 0, static_cast<float>(sprite->m_width),
                                    static_cast<float>(sprite->m_height), x0 + g->offset * b, y0 - g->offset * a, xs,
                                    ys, angle, tl, tr, br, bl, alpha);
        } else {
            // The source rectangle starts one pixel left of the glyph, so the position steps back
            // by one along the baseline. The page and texture calls below take theta in radians,
            // whereas the sprite call takes degrees.
            const float o = g->offset - 1.0f;
            const float gx = x0 + o * b - a, gy = y0 - b - o * a;
            if (m_entry)
                TPE_DrawGeneral(m_entry, g->x - 1.0f, g->y - 1.0f, g->w + 2.0f, g->h + 2.0f, gx, gy, xs, ys, theta, tl,
                                tr, br, bl, alpha);
            else
                Texture_DrawGeneral(m_texture, g->x - 1.0f, g->y - 1.0f, g->w + 2.0f, g->h + 2.0f, gx, gy, xs, ys,
                                    theta, tl, tr, br, bl, alpha);
        }
        y0 -= g->shift * a;
        x0 += g->shift * b;
        r += g->shift * m_xscale;
        prev = g;
    }
}
