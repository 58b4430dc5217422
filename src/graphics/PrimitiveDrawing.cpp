/*
 * Turns drawing calls into vertices written straight into memory handed out by
 * VertexBuilder_Alloc. The calls share g_state, which holds the current colour word, alpha byte,
 * draw offset and circle tables. Plain calls use the stored colour word, colour calls first give
 * their colours the draw alpha, and both then meet in a common routine that takes finished words.
 * User primitives go another way: Graphics_PrimitiveBegin resets a store, the vertex calls append
 * to it, and Graphics_PrimitiveEnd copies it to the batcher, so they must run in that order.
 */
#include "graphics/PrimitiveDrawing.h"

#include "core/RunTimeError.h"
#include "render/ColourUtils.h"
#include "render/PlatformTextures.h"
#include "render/TextureTable.h"
#include "render/VertexBuilder.h"
#include "render/View2D.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// The one instance that setters and drawing calls share. It is defined ahead of g_tablesReady, so
// its member defaults are in place before that initialiser fills the circle tables.
DrawState g_state;

// The draw alpha given to a script colour.
uint32_t WithAlpha(uint32_t colour)
{
    return Colour_WithAlpha(colour, g_state.alphaByte);
}

// n counts vertices, not primitives. The size of 16 has to match ColourVertex, and the caller must
// write all n entries, as nothing here clears them.
ColourVertex* AllocColour(int kind, int n)
{
    return static_cast<ColourVertex*>(VertexBuilder_Alloc(kind, GR_GetWhiteTexture(), 16, n));
}

// The same for vertices of 24 bytes, which also have room for u and v.
TexturedVertex* AllocTextured(int kind, int n)
{
    return static_cast<TexturedVertex*>(VertexBuilder_Alloc(kind, GR_GetWhiteTexture(), 24, n));
}

// The depth is read as each vertex is written, so a depth change affects later shapes only.
void SetColourVertex(ColourVertex& v, float x, float y, uint32_t colour)
{
    v.x = x;
    v.y = y;
    v.z = GR_GetDrawDepth();
    v.colour = colour;
}

// Untextured 24-byte vertices leave their texture coordinates unset.
void SetTexturedVertex(TexturedVertex& v, float x, float y, uint32_t colour)
{
    v.x = x;
    v.y = y;
    v.z = GR_GetDrawDepth();
    v.colour = colour;
}

bool Integral(float v)
{
    return v == std::floor(v);
}

// Hides the corner number in bits 0 and 16, shifting two colour channels by at most one step. For
// 0xFFFFFFFF the results are 0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE and 0xFFFFFFFF, the same values
// whiteCorner starts with.
void BuildCornerColours(uint32_t word, uint32_t out[4])
{
    out[0] = word & ~0x00010001u;
    out[1] = (word & ~0x00010001u) | 0x1u;
    out[2] = (word & ~0x00010001u) | 0x10000u;
    out[3] = word | 0x00010001u;
}

// Adds the draw offset to both ends itself, so callers pass raw coordinates and colour words that
// already hold alpha.
void DrawLineWords(float x1, float y1, float x2, float y2, uint32_t w1, uint32_t w2)
{
    ColourVertex* v = AllocColour(pr_linelist, 2);
    SetColourVertex(v[0], x1 + g_state.offsetX, y1 + g_state.offsetY, w1);
    SetColourVertex(v[1], x2 + g_state.offsetX, y2 + g_state.offsetY, w2);
}

void DrawWideLineWords(float x1, float y1, float x2, float y2, float width, uint32_t w1, uint32_t w2)
{
    float dx = x2 - x1, dy = y2 - y1;
    float len = std::sqrt(dx * dx + dy * dy);
    // A line without length has no direction to widen and would divide by zero, so nothing is
    // drawn.
    if (len == 0.0f) return;
    float h = width / 2.0f;
    // (-px, py) is at right angles to the line and half the width long. For (0,0) to (10,0) with
    // width 4, px is 0 and py is 2, so the band runs from y = -2 to y = 2 before the offset.
    float px = dy * h / len, py = dx * h / len;
    const float ox = g_state.offsetX, oy = g_state.offsetY;
    ColourVertex* v = AllocColour(pr_trianglefan, 4);
    // Goes out along one side and back along the other. Any other order would make the fan's two
    // triangles overlap.
    SetColourVertex(v[0], x1 - px + ox, y1 + py + oy, w1);
    SetColourVertex(v[1], x2 - px + ox, y2 + py + oy, w2);
    SetColourVertex(v[2], x2 + px + ox, y2 - py + oy, w2);
    SetColourVertex(v[3], x1 + px + ox, y1 - py + oy, w1);
}

void DrawTriangleWords(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t w1, uint32_t w2,
                       uint32_t w3, bool outline)
{
    const float ox = g_state.offsetX, oy = g_state.offsetY;
    // The outline is a strip of three edges, so it needs a fourth vertex that repeats the first to
    // close it.
    TexturedVertex* v = AllocTextured(outline ? pr_linestrip : pr_trianglelist, outline ? 4 : 3);
    SetTexturedVertex(v[0], x1 + ox, y1 + oy, w1);
    SetTexturedVertex(v[1], x2 + ox, y2 + oy, w2);
    SetTexturedVertex(v[2], x3 + ox, y3 + oy, w3);
    if (outline) v[3] = v[0];
}

// Sorts the corners and moves whole-number far edges just past the pixel boundary, so 10 becomes
// 10.01. This happens on raw coordinates, before Graphics_DrawRoundRectCore adds the offset.
void OrderForRoundRect(float& x1, float& y1, float& x2, float& y2)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (Integral(x2)) x2 += 0.01f;
    if (Integral(y2)) y2 += 0.01f;
}

void AppendStoreVertex(float x, float y, float u, float v, uint32_t colour)
{
    PrimitiveStore& s = g_state.store;
    // Vertices beyond the capacity are dropped silently, which keeps the fixed array from
    // overflowing.
    if (s.count >= PrimitiveStore_Capacity) return;
    TexturedVertex& tv = s.vertices[s.count++];
    // For a page entry, u and v run from 0 to 1 over the entry's own area and are mapped to the
    // whole page. With sourceX 64, targetWidth 32 and a page 256 wide, u = 0.5 becomes 80 / 256 =
    // 0.3125. Without an entry or a known page size they are stored as given.
    if (s.entry && s.textureWidth > 0.0f && s.textureHeight > 0.0f) {
        u = (static_cast<float>(s.entry->sourceX) + static_cast<float>(s.entry->targetWidth) * u) / s.textureWidth;
        v = (static_cast<float>(s.entry->sourceY) + static_cast<float>(s.entry->targetHeight) * v) / s.textureHeight;
    }
    tv.u = u;
    tv.v = v;
    tv.colour = colour;
    // Stored as passed, without the draw offset.
    tv.x = x;
    tv.y = y;
    tv.z = GR_GetDrawDepth();
}

// The vertex's own alpha, limited to 0 to 1, is used here in place of the draw alpha.
uint32_t StoreColour(uint32_t colour, float alpha)
{
    float a = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    return Colour_WithAlpha(colour, Colour_FloatToByte(a));
}

} // namespace

namespace {
// The circle tables are ready before the start-up runs (drawing without it still works).
const bool g_tablesReady = (Graphics_InitCircleTable(), true);
} // namespace

// Hands out the live state. Writing circlePrecision through it does not refill the tables, and
// alphaByte and colourWord have to change together, so the setters are the way to alter these.
DrawState& Graphics_State()
{
    return g_state;
}

void Graphics_ResetDrawState()
{
    // This also clears both circle tables, the draw offset and any user primitive in progress. The
    // tables must be refilled afterwards, since zero entries would collapse every ellipse onto its
    // centre.
    g_state = DrawState{};
    Graphics_InitCircleTable();
}

void Graphics_SetColour(uint32_t colour)
{
    // The top byte of the argument is ignored and the current alpha stays in force.
    g_state.colourWord = (g_state.alphaByte << 24) | (colour & 0xFFFFFF);
}

void Graphics_SetAlpha(float alpha)
{
    // The negated comparison turns NaN into 0 as well, so the cast below gets a value from 0 to
    // 255.
    if (!(alpha > 0.0f)) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    g_state.alphaByte = static_cast<uint32_t>(alpha * 255.0f);
    // The alpha is kept twice, so the packed word is rebuilt to agree with alphaByte.
    g_state.colourWord = (g_state.alphaByte << 24) | (g_state.colourWord & 0xFFFFFF);
}

uint32_t Graphics_GetColour()
{
    return g_state.colourWord;
}
// Returns what the byte kept: 0.5 is stored as 127 and comes back as about 0.498.
float Graphics_GetAlpha()
{
    return static_cast<float>(g_state.alphaByte) / 255.0f;
}

// Stores a multiple of four from 4 to 64, so 30 becomes 28. Rounded rectangles rely on this,
// because each quarter arc must start and end on a table entry. The limit of 64 also keeps the
// last index inside the 68-entry tables.
void Graphics_SetCirclePrecision(int32_t n)
{
    if (n < 4) n = 4;
    if (n > 64) n = 64;
    n &= ~3;
    g_state.circlePrecision = n;
    const float pi = 3.1415927f;
    // The loop includes n, so the last entry repeats the starting angle. Outlines close on it, and
    // filled ellipses can read i + 1 without wrapping.
    for (int32_t i = 0; i <= n; ++i) {
        float a = (2.0f * static_cast<float>(i) * pi) / static_cast<float>(n);
        g_state.cosTable[i] = std::cos(a);
        g_state.sinTable[i] = std::sin(a);
    }
}

int32_t Graphics_GetCirclePrecision()
{
    return g_state.circlePrecision;
}
// The precision equals the member default, so the point of the call is to fill the tables.
void Graphics_InitCircleTable()
{
    Graphics_SetCirclePrecision(24);
}
void Graphics_SetCornerId(bool on)
{
    g_state.cornerId = on;
}

const uint32_t* Graphics_GetQuadColours(uint32_t colour, float alpha)
{
    float scaled = alpha * 255.0f;
    // Limited before the cast, because converting a negative or too large float to an integer is
    // undefined.
    uint32_t byte = scaled > 255.0f ? 255u : (scaled < 0.0f ? 0u : static_cast<uint32_t>(scaled));
    if ((colour & 0xFFFFFF) == 0xFFFFFF) {
        // White is cached and rebuilt only when alpha moves by more than 0.0001. The arrays start
        // out filled for whiteAlpha = 1, so the first opaque request needs no work. Both versions
        // are rebuilt together, which lets cornerId change without another rebuild.
        if (std::fabs(alpha - g_state.whiteAlpha) > 0.0001f) {
            g_state.whiteAlpha = alpha;
            uint32_t word = (byte << 24) | 0xFFFFFF;
            for (uint32_t& w : g_state.whitePlain)
                w = word;
            BuildCornerColours(word, g_state.whiteCorner);
        }
        return g_state.cornerId ? g_state.whiteCorner : g_state.whitePlain;
    }
    uint32_t word = (byte << 24) | (colour & 0xFFFFFF);
    // Other colours are not cached, and this one array is refilled on each such call.
    if (g_state.cornerId)
        BuildCornerColours(word, g_state.other);
    else
        for (uint32_t& w : g_state.other)
            w = word;
    return g_state.other;
}

void Graphics_DrawPoint(float x, float y)
{
    ColourVertex* v = AllocColour(pr_pointlist, 1);
    SetColourVertex(v[0], x + g_state.offsetX, y + g_state.offsetY, g_state.colourWord);
}

void Graphics_DrawPointColour(float x, float y, uint32_t colour)
{
    ColourVertex* v = AllocColour(pr_pointlist, 1);
    SetColourVertex(v[0], x + g_state.offsetX, y + g_state.offsetY, WithAlpha(colour));
}

void Graphics_DrawLine(float x1, float y1, float x2, float y2)
{
    DrawLineWords(x1, y1, x2, y2, g_state.colourWord, g_state.colourWord);
}

void Graphics_DrawLineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2)
{
    DrawLineWords(x1, y1, x2, y2, WithAlpha(colour1), WithAlpha(colour2));
}

void Graphics_DrawLineWidth(float x1, float y1, float x2, float y2, float width)
{
    DrawWideLineWords(x1, y1, x2, y2, width, g_state.colourWord, g_state.colourWord);
}

void Graphics_DrawLineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1,
                                  uint32_t colour2)
{
    DrawWideLineWords(x1, y1, x2, y2, width, WithAlpha(colour1), WithAlpha(colour2));
}

void Graphics_DrawRectangle(float x1, float y1, float x2, float y2, bool outline)
{
    uint32_t c = g_state.colourWord;
    Graphics_DrawRectangleColour(x1, y1, x2, y2, c, c, c, c, outline);
}

void Graphics_DrawRectangleColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2,
                                  uint32_t colour3, uint32_t colour4, bool outline)
{
    // Only the second corner gets the offset, and it does so before sorting. With the default
    // offset of 1, (0,0) to (9,9) spans 0 to 10, and the nudge below makes the far edge 10.01.
    x2 += g_state.offsetX;
    y2 += g_state.offsetY;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (Integral(x2)) x2 += 0.01f;
    if (Integral(y2)) y2 += 0.01f;
    const uint32_t w1 = WithAlpha(colour1), w2 = WithAlpha(colour2), w3 = WithAlpha(colour3), w4 = WithAlpha(colour4);
    // Five vertices suit both kinds: the repeated corner closes the outline's fourth edge, and in
    // the fan it only adds a triangle without area.
    TexturedVertex* v = AllocTextured(outline ? pr_linestrip : pr_trianglefan, 5);
    SetTexturedVertex(v[0], x1, y1, w1);
    SetTexturedVertex(v[1], x2, y1, w2);
    SetTexturedVertex(v[2], x2, y2, w3);
    SetTexturedVertex(v[3], x1, y2, w4);
    v[4] = v[0];
    if (outline) {
        // Line rasterisation can leave out end pixels, so the four corners are drawn again as
        // points.
        TexturedVertex* p = AllocTextured(pr_pointlist, 4);
        SetTexturedVertex(p[0], x1, y1, w1);
        SetTexturedVertex(p[1], x2, y1, w2);
        SetTexturedVertex(p[2], x2, y2, w3);
        SetTexturedVertex(p[3], x1, y2, w4);
    }
}

void Graphics_DrawRoundRect(float x1, float y1, float x2, float y2, float radiusX, float radiusY, bool outline)
{
    OrderForRoundRect(x1, y1, x2, y2);
    Graphics_DrawRoundRectCore(x1, y1, x2, y2, radiusX, radiusY, g_state.colourWord, g_state.colourWord, outline);
}

void Graphics_DrawRoundRectColour(float x1, float y1, float x2, float y2, float radiusX, float radiusY,
                                  uint32_t centreColour, uint32_t edgeColour, bool outline)
{
    OrderForRoundRect(x1, y1, x2, y2);
    Graphics_DrawRoundRectCore(x1, y1, x2, y2, radiusX, radiusY, WithAlpha(centreColour), WithAlpha(edgeColour),
                               outline);
}

// Adds the offset itself, and uses absolute sizes and midpoints, so it does not depend on the
// order of the corners. Both colour words must already hold their alpha.
void Graphics_DrawRoundRectCore(float x1, float y1, float x2, float y2, float radiusX, float radiusY,
                                uint32_t centreWord, uint32_t edgeWord, bool outline)
{
    x1 += g_state.offsetX;
    y1 += g_state.offsetY;
    x2 += g_state.offsetX;
    y2 += g_state.offsetY;
    const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    // The radii act as full corner widths, capped at the size of the box. With w = 100 and radiusX
    // = 20, hx is 40 and each arc reaches 10 further, which meets the edge at 50. At the cap hx is
    // 0 and the shape becomes an ellipse.
    const float rx = w < radiusX ? w : radiusX, ry = h < radiusY ? h : radiusY;
    const float hx = w / 2.0f - rx / 2.0f, hy = h / 2.0f - ry / 2.0f;
    const int32_t p = g_state.circlePrecision;
    // One centre, four arcs of p / 4 + 1 points and one closing vertex make p + 6, or 30 at
    // precision 24.
    TexturedVertex* v = AllocTextured(outline ? pr_linestrip : pr_trianglefan, p + 6);
    SetTexturedVertex(v[0], cx, cy, centreWord);
    v[0].u = v[0].v = 0.0f;
    int32_t k = 1;
    // Listed in the order of the table angles, starting with the corner where both cosine and sine
    // are positive.
    const float centresX[4] = {cx + hx, cx - hx, cx - hx, cx + hx};
    const float centresY[4] = {cy + hy, cy + hy, cy - hy, cy - hy};
    for (int arc = 0; arc < 4; ++arc)
        for (int32_t i = arc * p / 4; i <= (arc + 1) * p / 4; ++i, ++k) {
            SetTexturedVertex(v[k], centresX[arc] + rx / 2.0f * g_state.cosTable[i],
                              centresY[arc] + ry / 2.0f * g_state.sinTable[i], edgeWord);
            v[k].u = v[k].v = 0.0f;
        }
    v[k] = v[1];
    // An outline must not start at the centre, or the strip would draw a spoke to the edge. The
    // copy makes the first segment zero length instead.
    if (outline) v[0] = v[1];
}

void Graphics_DrawEllipse(float x1, float y1, float x2, float y2, bool outline)
{
    Graphics_DrawEllipseCore(x1, y1, x2, y2, g_state.colourWord, g_state.colourWord, outline);
}

void Graphics_DrawEllipseColour(float x1, float y1, float x2, float y2, uint32_t centreColour, uint32_t edgeColour,
                                bool outline)
{
    Graphics_DrawEllipseCore(x1, y1, x2, y2, WithAlpha(centreColour), WithAlpha(edgeColour), outline);
}

void Graphics_DrawCircle(float x, float y, float radius, bool outline)
{
    Graphics_DrawEllipse(x - radius, y - radius, x + radius, y + radius, outline);
}

void Graphics_DrawCircleColour(float x, float y, float radius, uint32_t centreColour, uint32_t edgeColour, bool outline)
{
    Graphics_DrawEllipseColour(x - radius, y - radius, x + radius, y + radius, centreColour, edgeColour, outline);
}

// The box corners may come in any order, as only absolute sizes and midpoints are used. The centre
// colour has no effect on an outline.
void Graphics_DrawEllipseCore(float x1, float y1, float x2, float y2, uint32_t centreWord, uint32_t edgeWord,
                              bool outline)
{
    x1 += g_state.offsetX;
    y1 += g_state.offsetY;
    x2 += g_state.offsetX;
    y2 += g_state.offsetY;
    const float rx = std::fabs(x1 - x2) / 2.0f, ry = std::fabs(y1 - y2) / 2.0f;
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    const int32_t p = g_state.circlePrecision;
    const float* c = g_state.cosTable;
    const float* s = g_state.sinTable;
    if (outline) {
        ColourVertex* v = AllocColour(pr_linestrip, p + 1);
        for (int32_t i = 0; i <= p; ++i)
            SetColourVertex(v[i], cx + rx * c[i], cy + ry * s[i], edgeWord);
        return;
    }
    // Each slice is a separate triangle from the centre to two neighbouring table points, which
    // makes 72 vertices at precision 24.
    ColourVertex* v = AllocColour(pr_trianglelist, 3 * p);
    for (int32_t i = 0; i < p; ++i) {
        SetColourVertex(v[3 * i], cx, cy, centreWord);
        SetColourVertex(v[3 * i + 1], cx + rx * c[i], cy + ry * s[i], edgeWord);
        SetColourVertex(v[3 * i + 2], cx + rx * c[i + 1], cy + ry * s[i + 1], edgeWord);
    }
}

void Graphics_DrawTriangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    uint32_t c = g_state.colourWord;
    DrawTriangleWords(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void Graphics_DrawTriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour1,
                                 uint32_t colour2, uint32_t colour3, bool outline)
{
    DrawTriangleWords(x1, y1, x2, y2, x3, y3, WithAlpha(colour1), WithAlpha(colour2), WithAlpha(colour3), outline);
}

void Graphics_DrawArrow(float x1, float y1, float x2, float y2, float size)
{
    float dx = x2 - x1, dy = y2 - y1;
    float len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0f) return;
    // The head is never longer than the line itself.
    float s = len < size ? len : size;
    // (hx, hy) points along the line with length s. The head's base lies s behind the tip and
    // reaches s / 3 to each side: for (0,0) to (30,0) with size 12 its corners are (18,4) and
    // (18,-4).
    float hx = dx * s / len, hy = dy * s / len;
    uint32_t c = g_state.colourWord;
    DrawLineWords(x1, y1, x2, y2, c, c);
    DrawTriangleWords(x2 - hx - hy / 3.0f, y2 - hy + hx / 3.0f, x2, y2, x2 - hx + hy / 3.0f, y2 - hy - hx / 3.0f, c, c,
                      c, false);
}

// Two triangles sharing a diagonal fill the whole button, light at the top left and dark at the
// bottom right when it is up. The face is drawn last, inset by 2, and leaves only a bevelled rim
// of them visible.
void Graphics_DrawButton(float x1, float y1, float x2, float y2, bool up)
{
    uint32_t light = up ? 0xFFFFFFu : 0x808080u, dark = up ? 0x808080u : 0xFFFFFFu;
    Graphics_DrawTriangleColour(x1, y1, x2, y1, x1, y2, light, light, light, false);
    Graphics_DrawTriangleColour(x1, y2, x2, y1, x2, y2, dark, dark, dark, false);
    uint32_t c = g_state.colourWord;
    Graphics_DrawRectangleColour(x1 + 2.0f, y1 + 2.0f, x2 - 2.0f, y2 - 2.0f, c, c, c, c, false);
}

void Graphics_DrawHealthbar(float x1, float y1, float x2, float y2, float amount, uint32_t backColour,
                            uint32_t lowColour, uint32_t middleColour, uint32_t highColour, int32_t direction,
                            bool showBack, bool showBorder)
{
    // Drawn before the amount is looked at, so an empty bar still shows its back and border.
    if (showBack) {
        Graphics_DrawRectangleColour(x1, y1, x2, y2, backColour, backColour, backColour, backColour, false);
        if (showBorder) Graphics_DrawRectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    if (amount < 0.0f) amount = 0.0f;
    if (amount > 100.0f) amount = 100.0f;
    if (amount == 0.0f) return;
    float f = amount / 100.0f;
    // Moves one edge so that the bar grows from the opposite side. For x from 0 to 200 and amount
    // 25, the default case ends at 50, while direction 1 starts at 150. Directions 2 and 3 grow
    // from y1 and y2.
    switch (direction) {
    case 1:
        x1 = x2 - (x2 - x1) * f;
        break;
    case 2:
        y2 = y1 + (y2 - y1) * f;
        break;
    case 3:
        y1 = y2 - (y2 - y1) * f;
        break;
    default:
        x2 = x1 + (x2 - x1) * f;
        break;
    }
    // The colour runs from low to middle over the first half and from middle to high over the
    // second. Amounts 25 and 75 each use a factor of 0.5 within their half.
    uint32_t colour = amount > 50.0f ? Colour_Merge(middleColour, highColour, (amount - 50.0f) / 50.0f)
                                     : Colour_Merge(lowColour, middleColour, amount / 50.0f);
    Graphics_DrawRectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, false);
    // This border follows the filled part, not the full bar.
    if (showBorder) Graphics_DrawRectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

void Graphics_PrimitiveBegin(int32_t kind, TextureHandle texture)
{
    PrimitiveStore& s = g_state.store;
    s.kind = kind;
    // The reset comes before the texture is classified, so an earlier primitive's vertices and
    // page data cannot carry over, even when the handle is rejected.
    s.count = 0;
    s.textureId = static_cast<int32_t>(texture);
    s.entry = nullptr;
    s.textureWidth = s.textureHeight = 0.0f;
    int32_t index = -1;
    const TexturePageEntry* entry = nullptr;
    switch (TextureHandle_Classify(texture, &index, &entry)) {
    case TextureHandleKind::Index:
        s.textureId = index;
        break;
    case TextureHandleKind::None:
        s.textureId = -1;
        break;
    case TextureHandleKind::Entry: {
        s.entry = entry;
        s.textureId = entry->texture;
        // If the page has no texture object, the sizes stay 0 and AppendStoreVertex leaves the
        // coordinates unmapped. The entry pointer is read by each later vertex call, so it must
        // stay valid until the primitive is complete.
        if (GRTexture* t = Texture_GetGRTexture(entry->texture)) {
            s.textureWidth = static_cast<float>(t->width);
            s.textureHeight = static_cast<float>(t->height);
        }
        break;
    }
    case TextureHandleKind::Illegal:
        // Set before the error is raised, so the store is left without a texture whether or not
        // that call returns.
        s.textureId = -1;
        VM_ThrowErrorText("Illegal texture supplied.");
        break;
    }
}

void Graphics_PrimitiveVertex(float x, float y)
{
    AppendStoreVertex(x, y, 0.0f, 0.0f, g_state.colourWord);
}

void Graphics_PrimitiveVertexColour(float x, float y, uint32_t colour, float alpha)
{
    AppendStoreVertex(x, y, 0.0f, 0.0f, StoreColour(colour, alpha));
}

void Graphics_PrimitiveVertexTexture(float x, float y, float u, float v)
{
    AppendStoreVertex(x, y, u, v, g_state.colourWord);
}

void Graphics_PrimitiveVertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha)
{
    AppendStoreVertex(x, y, u, v, StoreColour(colour, alpha));
}

// The store is read but not emptied, so a second call without a new begin would submit the same
// vertices again.
void Graphics_PrimitiveEnd()
{
    const PrimitiveStore& s = g_state.store;
    int32_t n = s.count, primitives = 0;
    switch (s.kind) {
    case pr_pointlist:
        primitives = n;
        break;
    case pr_linelist:
        primitives = n / 2;
        break;
    case pr_linestrip:
        // Strips and fans share vertices, so a short one gives zero or a negative count, which the
        // check below turns away.
        primitives = n - 1;
        break;
    case pr_trianglelist:
        primitives = n / 3;
        break;
    case pr_trianglestrip:
    case pr_trianglefan:
        primitives = n - 2;
        break;
    default:
        return;
    }
    if (primitives < 1) return;
    // Only whole primitives go to the batcher: it appends later lists of the same kind to this one, so a vertex
    // left over from an unfinished line or triangle would join the next primitive's vertices into a wrong shape.
    if (s.kind == pr_linelist) n = primitives * 2;
    // Seven vertices hold two whole triangles, so n becomes 6 and the last vertex is left behind.
    if (s.kind == pr_trianglelist) n = primitives * 3;
    // An id of -1 or a texture that is no longer valid gives null here, where the built-in shapes
    // pass the white texture.
    GRTexture* texture = Texture_IsValid(s.textureId) ? Texture_GetGRTexture(s.textureId) : nullptr;
    void* p = VertexBuilder_Alloc(s.kind, texture, 24, n);
    // The copy is only right while sizeof(TexturedVertex) equals the 24 bytes requested above.
    std::memcpy(p, s.vertices, static_cast<size_t>(n) * sizeof(TexturedVertex));
}
