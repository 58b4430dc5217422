/*
 * Turns a UTF-8 string into lines of code points, then draws or measures them one by one. The
 * drawing and measuring functions begin with Prepare, which picks the font, stores it in g_active
 * and calls Text_SplitLines. The two drawing templates place each line by the alignment state and
 * hand it to a lambda that calls the matching draw function of the font. The chosen font and
 * alignments persist between calls until a setter or a reset changes them.
 */
#include "graphics/Text.h"

#include "core/Console.h"
#include "core/SupportText.h"
#include "datafile/GeneralInfo.h"
#include "graphics/Font.h"
#include "graphics/PrimitiveDrawing.h"
#include "library/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

int32_t g_font = -1;
// 0 draws from x rightwards, 1 centres each line on x, 2 ends each line at x.
int32_t g_halign = 0;
// 0 puts the first line at y, 1 centres the block of lines on y, 2 places the block above y.
int32_t g_valign = 0;
std::unique_ptr<CFontQM> g_defaultFont;
// The font Text_SplitLines measures with; while it is null every glyph counts as 0 wide.
CFontQM* g_active = nullptr;

constexpr uint32_t CR = 13, LF = 10;

} // namespace

// Code 0 counts as whitespace, so a scan for the end of a word also stops at the end of the text.
// The no-break spaces U+00A0, U+2007 and U+202F are left out, so they hold a word together.
bool Text_IsWhitespace(uint32_t c)
{
    return c == 0 || (c >= 9 && c <= 13) || c == 0x20 || c == 0x85 || c == 0x1680 || c == 0x180E ||
           (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200D) || c == 0x2028 || c == 0x2029 ||
           c == 0x205F || c == 0x3000;
}

CFontQM* Text_ActiveFont()
{
    if (CFontQM* f = Font_Get(g_font)) return f;
    if (!g_defaultFont) {
        // Built in a local first: if MakeBuiltin fails, the half-made font is freed, g_defaultFont
        // stays empty and the next call tries again.
        auto font = std::make_unique<CFontQM>();
        if (!font->MakeBuiltin(!GeneralInfo_Get().newerTool)) return nullptr;
        g_defaultFont = std::move(font);
    }
    return g_defaultFont.get();
}

// A negative W splits at line breaks alone; otherwise lines are also wrapped. With glyphs 10 wide
// and W = 35, "ab cd" is scanned up to sum 40 at 'c', goes back to the space at index 2 and gives
// "ab" and "cd". A line break at the very end adds no empty line.
void Text_SplitLines(const char* text, int32_t W, TextLines* lines)
{
    // Null text leaves the caller's list as it was, while empty text clears it.
    if (!text) return;
    lines->codes.clear();
    lines->starts.clear();
    const bool limited = W >= 0;
    if (!limited) W = 10000000;
    std::string copy(text);
    const int32_t n = Support_HashToNewline(copy.data());
    if (n < 1) return;
    std::vector<uint32_t>& c = lines->codes;
    // One element more than the text: the scans read c[pos + 1] up to index n, and the last line's
    // end mark is written there.
    c.assign(static_cast<size_t>(n) + 1, 0);
    const char* cursor = copy.c_str();
    for (int32_t i = 0; i < n; ++i)
        c[size_t(i)] = UTF8_DecodeChar(&cursor);
    const CFontQM* font = g_active;
    int32_t start = 0, pos = 0, end = 0;
    uint32_t prev = c[0];
    while (start < n) {
        int32_t sum = 0;
        if (!limited) {
            while (pos < n && c[size_t(pos)] != CR && c[size_t(pos)] != LF) {
                prev = c[size_t(pos) + 1];
                ++pos;
            }
        } else {
            // Leading spaces do not count towards the width, but start stays before them, so they
            // remain part of the line.
            while (pos < n && c[size_t(pos)] == 0x20)
                ++pos;
            while (pos < n && sum < W && c[size_t(pos)] != CR && c[size_t(pos)] != LF) {
                sum += font ? font->GetShift(c[size_t(pos)]) : 0;
                prev = c[size_t(pos) + 1];
                ++pos;
            }
        }
        const uint32_t at = c[size_t(pos)];
        // In "a", CR, LF, "b" the CR ends the first line; the next pass begins on the LF with prev
        // still CR and adds nothing. Two LFs in a row do not match, so they leave an empty line
        // between them.
        if ((prev == LF && at == CR) || (prev == CR && at == LF)) {
            end = start; // the second half of a two-code line break
        } else if (!limited) {
            prev = c[size_t(pos)];
            c[size_t(pos)] = 0;
            lines->starts.push_back(size_t(start));
            end = pos;
        } else {
            // A sum above W means the last glyph crossed the edge, so the line ends before it; a
            // sum equal to W still fits.
            end = sum > W ? pos - 1 : pos;
            const uint32_t atEnd = c[size_t(end)];
            if (atEnd == CR || atEnd == LF) {
                c[size_t(end)] = 0;
                // Not even one glyph fits when end is still at start. Going on would make no
                // progress, so splitting stops and the lines found so far are kept.
                lines->starts.push_back(size_t(start));
            } else if (end == start) {
                DebugConsole->Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, W, "");
                return;
            } else {
                // The cut fell inside a word, so go back to the last space (0x20 only) after
                // start.
                if (end != n && !Text_IsWhitespace(c[size_t(end)]) && start < end) {
                    int32_t space = end - 1;
                    while (space > start && c[size_t(space)] != 0x20)
                        --space;
                    if (space > start) {
                        end = space;
                    } else {
                        // A word longer than the width: the line runs to the next whitespace.
                        while (end < n && !Text_IsWhitespace(c[size_t(end)]))
                            ++end;
                    }
                }
                if (start < end) {
                    int32_t cut = end;
                    // Zeroes the whitespace before the cut too, so trailing spaces do not widen
                    // the line and shift its alignment.
                    while (cut > start && Text_IsWhitespace(c[size_t(cut) - 1]))
                        --cut;
                    for (int32_t k = cut; k < end; ++k)
                        c[size_t(k)] = 0;
                }
                c[size_t(end)] = 0;
                lines->starts.push_back(size_t(start));
            }
            pos = end;
        }
        if (!limited) pos = end;
        // Skips the code that was overwritten with 0, be it a space or a line break.
        start = end + 1;
        ++pos;
    }
}

namespace {

// The font and the lines of one text operation; false when there is no font at all.
bool Prepare(const char* text, int32_t width, TextLines* lines, CFontQM** font)
{
    *font = Text_ActiveFont();
    // Must be set before the split, which takes its glyph widths from g_active.
    g_active = *font;
    if (!*font) return false;
    Text_SplitLines(text, width, lines);
    return true;
}

} // namespace

namespace {

// Lines drawn one under another, s apart (the font's line height when negative), placed by the alignment.
template <typename DrawLine>
void DrawAlignedLines(float x, float y, const char* text, int32_t s, int32_t width, DrawLine draw)
{
    TextLines lines;
    CFontQM* font;
    if (!Prepare(text, width, &lines, &font)) return;
    if (s < 0) s = font->LineHeight();
    const int32_t n = static_cast<int32_t>(lines.Count());
    if (g_valign == 1) y -= static_cast<float>((s * n) / 2);
    if (g_valign == 2) y -= static_cast<float>(s * n);
    for (size_t i = 0; i < lines.Count(); ++i) {
        const uint32_t* line = lines.Line(i);
        // An empty line draws nothing but still moves y down by s.
        if (*line) {
            float dx = 0;
            const int32_t w = font->TextWidth(line);
            if (g_halign == 1) dx = static_cast<float>(-(w / 2));
            if (g_halign == 2) dx = static_cast<float>(-w);
            draw(*font, x + dx, y, line);
        }
        y += static_cast<float>(s);
    }
}

} // namespace

void Text_Draw(float x, float y, const char* text, int32_t s, int32_t width)
{
    DrawAlignedLines(x, y, text, s, width, [](const CFontQM& f, float lx, float ly, const uint32_t* line) {
        f.DrawText(lx, ly, line, Graphics_GetColour(), Graphics_GetAlpha());
    });
}

void Text_DrawColour(float x, float y, const char* text, int32_t s, int32_t width, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha)
{
    DrawAlignedLines(x, y, text, s, width, [&](const CFontQM& f, float lx, float ly, const uint32_t* line) {
        f.DrawTextColour(lx, ly, line, c1, c2, c3, c4, alpha);
    });
}

namespace {

// As DrawAlignedLines, but the lines step along the rotated vertical and the alignment shifts run
// along the rotated line.
template <typename DrawLine>
void DrawTransformedLines(float x, float y, const char* text, int32_t s, int32_t width, float xs, float ys, float angle,
                          DrawLine draw)
{
    TextLines lines;
    CFontQM* font;
    if (!Prepare(text, width, &lines, &font)) return;
    const float theta = angle * 3.1415927f / 180.0f, sn = std::sin(theta), cs = std::cos(theta);
    if (s < 0) s = font->LineHeight();
    // The step from one line to the next. At angle 0 it is (0, ys * s); at 90 with ys = 2 and s =
    // 10 it is about (20, 0), so the next line lies to the right.
    const float dx = sn * ys * s, dy = cs * ys * s;
    const float n = static_cast<float>(lines.Count());
    if (g_valign == 1) {
        x -= n * dx * 0.5f;
        y -= n * dy * 0.5f;
    } else if (g_valign == 2) {
        x -= n * dx;
        y -= n * dy;
    }
    // The font's own scale goes only to the draw call; line steps and alignment shifts use xs and
    // ys alone.
    const float X = xs * font->m_xscale, Y = ys * font->m_yscale;
    for (size_t i = 0; i < lines.Count(); ++i) {
        const uint32_t* line = lines.Line(i);
        if (*line) {
            float f = 0;
            const float w = static_cast<float>(font->TextWidth(line));
            if (g_halign == 1) f = -(w * xs * 0.5f);
            if (g_halign == 2) f = -(w * xs);
            draw(*font, x + f * cs, y - f * sn, line, X, Y);
        }
        x += dx;
        y += dy;
    }
}

} // namespace

void Text_DrawTransformed(float x, float y, const char* text, int32_t s, int32_t width, float xs, float ys,
                          float angle)
{
    const uint32_t colour = Graphics_GetColour();
    const float alpha = Graphics_GetAlpha();
    DrawTransformedLines(x, y, text, s, width, xs, ys, angle,
                         [&](const CFontQM& f, float lx, float ly, const uint32_t* line, float X, float Y) {
                             f.DrawTextTransformed(lx, ly, line, X, Y, angle, colour, alpha);
                         });
}

void Text_DrawTransformedColour(float x, float y, const char* text, int32_t s, int32_t width, float xs, float ys,
                                float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    DrawTransformedLines(x, y, text, s, width, xs, ys, angle,
                         [&](const CFontQM& f, float lx, float ly, const uint32_t* line, float X, float Y) {
                             f.DrawTextTransformedColour(lx, ly, line, X, Y, angle, c1, c2, c3, c4, alpha);
                         });
}

// The widest line, unscaled; the separation is ignored because it does not affect width.
int32_t Text_Width(const char* text, int32_t, int32_t width)
{
    TextLines lines;
    CFontQM* font;
    if (!Prepare(text, width, &lines, &font)) return 0;
    int32_t widest = 0;
    for (size_t i = 0; i < lines.Count(); ++i)
        widest = std::max(widest, font->TextWidth(lines.Line(i)));
    return widest;
}

int32_t Text_Height(const char* text, int32_t s, int32_t width)
{
    TextLines lines;
    CFontQM* font;
    if (!Prepare(text, width, &lines, &font)) return 0;
    // Without this, Count() - 1 would wrap around for an empty list.
    if (lines.Count() == 0) return 0;
    if (s < 0) s = font->LineHeight();
    // The last line counts with its full height: 3 lines of height 20 set 15 apart give 20 + 2 *
    // 15 = 50.
    return font->LineHeight() + s * static_cast<int32_t>(lines.Count() - 1);
}

void Text_SetFont(int32_t font)
{
    // An index that names no font is not stored; the setting falls back to -1, the default font.
    if (Font_Exists(font)) {
        g_font = font;
        return;
    }
    Text_ActiveFont();
    g_font = -1;
}
int32_t Text_GetFont()
{
    return g_font;
}
void Text_SetHAlign(int32_t align)
{
    // Values other than 1 and 2 become 0.
    g_halign = (align == 1 || align == 2) ? align : 0;
}
int32_t Text_GetHAlign()
{
    return g_halign;
}
void Text_SetVAlign(int32_t align)
{
    g_valign = (align == 1 || align == 2) ? align : 0;
}
int32_t Text_GetVAlign()
{
    return g_valign;
}

void Text_ResetState()
{
    g_font = -1;
    g_halign = g_valign = 0;
    g_active = nullptr;
}

void Text_ResetFont()
{
    g_font = -1;
    g_active = nullptr;
}

void Text_Free()
{
    g_defaultFont.reset();
    // g_active may still point at the font just destroyed, so the reset that clears it has to
    // follow.
    Text_ResetState();
}
