/*
 * Records timing bars during a frame and, at its end, turns them and some text into vertices for
 * the shared vertex builder. Control runs from DebugOverlay_BeginFrame through nested timer pairs
 * to DebugOverlay_Draw, which closes the frame's first bar, derives the rate, takes clicks and
 * then draws between DebugOverlay_BeginDraw and DebugOverlay_EndDraw. Bars, flags, tap progress
 * and saved render state sit in one static record reached through O(), while the two audio bits
 * sit in the audio state. The printing routines expand their format first and then all go through
 * DebugOverlay_DrawText, which makes one textured quad per visible glyph.
 */
#include "overlay/DebugOverlay.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/AudioDebugView.h"
#include "audio/AudioRecords.h"
#include "core/Timing.h"
#include "datafile/GeneralInfo.h"
#include "graphics/BuiltinFontData.h"
#include "graphics/PrimitiveDrawing.h"
#include "input/InputState.h"
#include "io/GameOptions.h"
#include "render/GRDevice.h"
#include "render/Matrix44.h"
#include "render/MatrixStore.h"
#include "render/PlatformTextures.h"
#include "render/RenderStateManager.h"
#include "render/TextureTable.h"
#include "render/VertexBuilder.h"
#include "render/WindowOperations.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"

namespace {

constexpr int32_t kFirstGlyph = 32;
constexpr int32_t kLastGlyph = 136;
// The size of the font image in pixels, by which DebugOverlay_DrawText divides glyph positions to
// get texture coordinates.
constexpr float kFontWidth = 256.0f;
constexpr float kFontHeight = 128.0f;
constexpr size_t kPrintBuffer = 2048;
constexpr uint32_t kAudioBits = DEBUG_OVERLAY_AUDIO | DEBUG_OVERLAY_SYNC_GROUPS;

// The render states the overlay's drawing changes: depth test, cull mode and two more it switches off.
constexpr int kStateDepthTest = 1;
constexpr int kStateCull = 8;
constexpr int kStateBlend = 12;
constexpr int kStateOff13 = 13;
constexpr int kStateOff21 = 21;

// The hidden tap sequences: the banner opens after tapping the four corners and then the centre column from top to
// bottom; the menu after tapping the top row from left to right and back.
const DebugTap kBannerTaps[] = {{0, 0, 1}, {9, 0, 1}, {9, 9, 1}, {0, 9, 1}, {5, 0, 1}, {5, 5, 1}, {5, 9, 1}};
// The right-hand cell stands twice because the way back starts there, so it must be tapped twice.
// HandleClicks passes the lengths 7 and 8 as plain numbers, which must follow any change to these
// tables.
const DebugTap kMenuTaps[] = {{0, 0, 1}, {3, 0, 1}, {6, 0, 1}, {9, 0, 1}, {9, 0, 1}, {6, 0, 1}, {3, 0, 1}, {0, 0, 1}};

struct Overlay
{
    uint32_t flags = 0;
    bool frameBegun = false;
    int64_t frameStart = 0;
    DebugTimingBar bars[DEBUG_OVERLAY_MAX_BARS] = {};
    int32_t barCount = 0;
    // A stack of pointers into bars, innermost last. Each push goes with a newly added bar, so it
    // cannot grow deeper than barCount.
    DebugTimingBar* open[DEBUG_OVERLAY_MAX_BARS] = {};
    int32_t openDepth = 0;
    float measuredRate = 0.0f;
    int32_t drawnFrames = 0;
    int32_t fontTexture = -1;
    // Shared by both sequences, which is why DebugOverlay_FeedTap checks it against the length of
    // the one being fed.
    int32_t tapProgress = 0;
    bool debuggerHolds = false; // the debugger link holds the game: the bars stand still
    // Saved by BeginDraw.
    Matrix44 savedView;
    Matrix44 savedProjection;
    // In the order depth test, cull, 21, 13; DebugOverlay_EndDraw relies on these indexes. There
    // is one set only, so BeginDraw and EndDraw pairs must not be nested.
    uint32_t savedStates[4] = {};
};

// The record is built on the first call and then lives on, so flags set before DebugOverlay_Init
// are kept.
Overlay& O()
{
    static Overlay overlay;
    return overlay;
}

// Gives the four bytes of a glyph: left, top, width and height in the font image, the width also
// being the advance. Codes outside the range or beyond the table give null, which callers must
// handle; '@' (64) is entry 32.
const uint8_t* Glyph(int32_t code)
{
    if (code < kFirstGlyph || code > kLastGlyph || code - kFirstGlyph >= kLegacyFontGlyphCount) return nullptr;
    return kLegacyFontGlyphs[code - kFirstGlyph];
}

GRTexture* FontTexture()
{
    Overlay& o = O();
    // Made on first use. If creation leaves the id negative, the next call tries again.
    if (o.fontTexture < 0)
        o.fontTexture = Texture_CreateFromFontImage(kLegacyFontImage, static_cast<int32_t>(kLegacyFontImageSize));
    const CTexture* t = o.fontTexture >= 0 ? Texture_Get(o.fontTexture) : nullptr;
    return t != nullptr ? t->texture : nullptr;
}

int32_t BackBufferWidth()
{
    return GR_Display().swapChainWidth;
}
int32_t BackBufferHeight()
{
    return GR_Display().swapChainHeight;
}

// The untextured quad of a timing bar or rectangle, as two triangles.
void Quad(float x0, float y0, float x1, float y1, float z, uint32_t colour)
{
    auto* v = static_cast<ColourVertex*>(VertexBuilder_Alloc(pr_trianglelist, GR_GetWhiteTexture(), 16, 6));
    if (v == nullptr) return;
    // The two triangles share the diagonal from (x0, y0) to (x1, y1), so those two corners appear
    // twice.
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int i = 0; i < 6; ++i)
        v[i] = ColourVertex{corners[i][0], corners[i][1], z, colour};
}

// Maps each bar's times, relative to the frame start, onto the drawing width. At a width of 1280,
// a bar from 8333 to 16667 microseconds spans about x = 160 to 320; one that runs past a fifteenth
// of a second leaves the right edge. All bars share one depth and the depth test is off, so later
// bars cover "Total", which is drawn first.
void DrawBars()
{
    Overlay& o = O();
    const float w = static_cast<float>(Window_GetRenderWidth());
    for (int32_t i = 0; i < o.barCount; ++i) {
        const DebugTimingBar& bar = o.bars[i];
        const float x0 = static_cast<float>(bar.start - o.frameStart) / DEBUG_OVERLAY_TIME_SCALE * w;
        const float x1 = static_cast<float>(bar.end - o.frameStart) / DEBUG_OVERLAY_TIME_SCALE * w;
        Quad(x0, 10.0f, x1, 20.0f, 0.5f, bar.colour);
    }
    // Quarter marks: each quarter of the width is one sixtieth of a second.
    const int32_t quarter = Window_GetRenderWidth() / 4;
    // Five marks of two ends each. The quarter is a whole number, so at a width of 1366 the last
    // mark stands at 4 * 341 = 1364.
    auto* v = static_cast<ColourVertex*>(VertexBuilder_Alloc(pr_linelist, GR_GetWhiteTexture(), 16, 10));
    if (v == nullptr) return;
    for (int i = 0; i < 5; ++i) {
        const float x = static_cast<float>(quarter * i);
        v[2 * i] = ColourVertex{x, 8.0f, 0.4f, 0xFFFFFFFFu};
        v[2 * i + 1] = ColourVertex{x, 20.0f, 0.4f, 0xFFFFFFFFu};
    }
}

// The places of "CLOSE" and of the two menu lines are matched by the click areas in HandleClicks;
// move them together.
void DrawBanner()
{
    const float w = static_cast<float>(Window_GetRenderWidth());
    const uint32_t white = 0xFFFFFFFFu;
    DebugOverlay_DrawRect(0.0f, 0.0f, w, 100.0f, 0xC0000000u);
    DebugOverlay_PrintCentred(40.0f, w, white, "Zubo Games Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908",
                              (Object_OverlayFlags() & 0x80000000u) != 0 ? '*' : ' ');
    const GeneralInfo& info = GeneralInfo_Get();
    if (info.projectName != nullptr)
        DebugOverlay_PrintCentred(54.0f, w, white, "Game : %s v%d.%d", info.projectName, Options_Get().versionMajor,
                                  Options_Get().versionMinor);
    DebugOverlay_Print(w - 80.0f, 80.0f, white, "CLOSE");
    // The menu is drawn only as part of the banner. Its timings line can read the record's own
    // flags, but the audio line needs DebugOverlay_Flags, because that bit is kept in the audio
    // state.
    if ((O().flags & DEBUG_OVERLAY_MENU) != 0) {
        DebugOverlay_Print(10.0f, 10.0f, white, "FPS : %s", (O().flags & DEBUG_OVERLAY_TIMINGS) != 0 ? "ON" : "OFF");
        DebugOverlay_Print(10.0f, 30.0f, white, "AUDIO : %s",
                           (DebugOverlay_Flags() & DEBUG_OVERLAY_AUDIO) != 0 ? "ON" : "OFF");
    }
}

// The overlay's mouse position: the window mouse scaled from the back buffer to the room (or view 0's port).
void OverlayMouse(int32_t* x, int32_t* y)
{
    // The 64-bit type keeps the products below from overflowing. With a back buffer 1920 wide and
    // a room 640 wide, mouse x 960 becomes 320; without a room the position stays as it is.
    int64_t w = BackBufferWidth(), h = BackBufferHeight();
    const int64_t bw = w > 0 ? w : 1, bh = h > 0 ? h : 1;
    if (Run_Room != nullptr) {
        w = Run_Room->m_width;
        h = Run_Room->m_height;
        const CRoomView* view = Run_Room->m_views[0];
        if (Run_Room->m_viewsEnabled && view != nullptr && view->visible) {
            w = view->portWidth;
            h = view->portHeight;
        }
    }
    *x = static_cast<int32_t>(w * Window_GetMouseX() / bw);
    *y = static_cast<int32_t>(h * Window_GetMouseY() / bh);
}

// Turns a position into a cell of the 10 x 10 grid and sets the bit once the sequence is complete.
// At a width of 1280, x = 639 is column 4 and x = 640 column 5; x = 1280 would be column 10, which
// DebugOverlay_FeedTap ignores.
void Tap(const DebugTap* sequence, int32_t length, int32_t mx, int32_t my, uint32_t bit)
{
    const float rw = static_cast<float>(Window_GetRenderWidth() > 0 ? Window_GetRenderWidth() : 1);
    const float rh = static_cast<float>(Window_GetRenderHeight() > 0 ? Window_GetRenderHeight() : 1);
    const int32_t column = static_cast<int32_t>(static_cast<float>(mx) / rw * 10.0f);
    const int32_t row = static_cast<int32_t>(static_cast<float>(my) / rh * 10.0f);
    if (DebugOverlay_FeedTap(sequence, length, column, row)) O().flags |= bit;
}

void HandleClicks()
{
    if (!IO_MouseButtonReleased(1, 0)) return;
    Overlay& o = O();
    int32_t mx = 0, my = 0;
    OverlayMouse(&mx, &my);
    const int32_t w = Window_GetRenderWidth();
    // While the banner is closed a click can only count towards opening it. The return keeps the
    // tap that opens it from also counting for the menu.
    if ((o.flags & DEBUG_OVERLAY_BANNER) == 0) {
        Tap(kBannerTaps, 7, mx, my, DEBUG_OVERLAY_BANNER);
        return;
    }
    // At a width of 1280 this is x from 1201 to 1263. The menu bit goes too, so a banner opened
    // again starts without its menu.
    if (w - 80 < mx && mx < w - 16 && my >= 81 && my <= 95) o.flags &= ~(DEBUG_OVERLAY_BANNER | DEBUG_OVERLAY_MENU);
    if ((o.flags & DEBUG_OVERLAY_MENU) == 0) {
        Tap(kMenuTaps, 8, mx, my, DEBUG_OVERLAY_MENU);
    } else if (mx >= 11 && mx <= 73) {
        // The rows match the menu lines printed at y = 10 and y = 30.
        if (my >= 11 && my <= 25) o.flags ^= DEBUG_OVERLAY_TIMINGS;
        if (my >= 31 && my <= 45) Audio_State().debugFlags ^= DEBUG_OVERLAY_AUDIO;
    }
}

// The audio panels draw through the overlay's own text and rectangle routines.
class OverlayAudioCanvas final : public AudioDebugCanvas
{
public:
    int32_t PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* text) override
    {
        // The text goes through "%s" so that a percent sign in it is not read as a format.
        return DebugOverlay_PrintOutlined(x, y, outline, colour, "%s", text);
    }
    void DrawRect(float x, float y, float width, float height, uint32_t colour) override
    {
        DebugOverlay_DrawRect(x, y, width, height, colour);
    }
    int32_t TextWidth(const char* text) override { return DebugOverlay_TextWidth(text, -1); }
    float LineHeight() override { return DebugOverlay_LineHeight(); }
};

// Printf-style text is expanded into a buffer of 2048 bytes; longer text is cut there.
struct PrintText
{
    char text[kPrintBuffer];
    // The size passed includes the terminator, so at most 2047 characters are kept.
    PrintText(const char* format, va_list args) { std::vsnprintf(text, sizeof text, format, args); }
};

} // namespace

// The audio bits of the word live in the audio state, which audio_debug and audio_sync_group_debug write; the
// overlay reads and writes them there, so the menu, the command line and the built-ins share one word.
uint32_t DebugOverlay_Flags()
{
    return (O().flags & ~kAudioBits) | (Audio_State().debugFlags & kAudioBits);
}

void DebugOverlay_SetFlags(uint32_t flags)
{
    O().flags = flags & ~kAudioBits;
    // The whole word is replaced, so bits of debugFlags other than the two audio bits are cleared
    // as well.
    Audio_State().debugFlags = flags & kAudioBits;
}

void DebugOverlay_SetDebuggerHolds(bool holds)
{
    O().debuggerHolds = holds;
}

void DebugOverlay_ShowTimings(bool on)
{
    if (on)
        O().flags |= DEBUG_OVERLAY_TIMINGS;
    else
        O().flags &= ~DEBUG_OVERLAY_TIMINGS;
}

// Flags, measured rate and drawn-frame count are left alone. The font id is forgotten without
// being freed, so DebugOverlay_Shutdown has to run before a repeated start-up.
void DebugOverlay_Init()
{
    Overlay& o = O();
    o.openDepth = 0;
    o.barCount = 0;
    o.frameBegun = false;
    o.tapProgress = 0;
    o.fontTexture = -1; // the texture table of a new pass holds no font yet
}

void DebugOverlay_Shutdown()
{
    Overlay& o = O();
    if (o.fontTexture >= 0) Texture_Free(o.fontTexture);
    o.fontTexture = -1;
}

void DebugOverlay_BeginFrame()
{
    Overlay& o = O();
    // Must be set before the DebugOverlay_BeginTimer call below, which would otherwise begin the
    // frame again without end.
    o.frameBegun = true;
    o.openDepth = 0;
    o.frameStart = Timing_Time();
    o.barCount = 0;
    VertexBuilder_ResetStats();
    // With barCount just reset this becomes bar 0, the one DebugOverlay_Draw measures.
    DebugOverlay_BeginTimer(0xFF000080u, "Total");
}

void DebugOverlay_BeginTimer(uint32_t colour, const char* label)
{
    Overlay& o = O();
    // A timer opened outside a frame starts one, so "Total" takes bar 0 and this timer bar 1.
    if (!o.frameBegun) DebugOverlay_BeginFrame();
    if (o.barCount >= DEBUG_OVERLAY_MAX_BARS) return;
    DebugTimingBar& bar = o.bars[o.barCount++];
    bar.start = Timing_Time();
    // A bar that is never closed keeps zero length.
    bar.end = bar.start;
    bar.colour = colour;
    // Only the pointer is kept, so the label must outlive the record; a string literal does.
    bar.label = label;
    o.open[o.openDepth++] = &bar;
}

// Closes the bar opened last, so timers must be closed in the reverse order of their opening.
void DebugOverlay_EndTimer()
{
    Overlay& o = O();
    if (o.openDepth > 0) o.open[--o.openDepth]->end = Timing_Time();
}

DebugTimerScope::DebugTimerScope(uint32_t colour, const char* label)
{
    DebugOverlay_BeginTimer(colour, label);
}

void DebugTimerScope::End()
{
    if (!m_open) return;
    // Cleared first so that the destructor, running after an explicit End, does not close a bar
    // belonging to someone else.
    m_open = false;
    DebugOverlay_EndTimer();
}

void DebugOverlay_Draw()
{
    Overlay& o = O();
    if (!o.frameBegun) DebugOverlay_BeginFrame();
    // Closes only the innermost bar, so the phases must have closed theirs by now. If one is still
    // open, "Total" keeps zero length and the rate becomes 0.
    if (o.openDepth > 0) DebugOverlay_EndTimer();
    const int64_t total = o.bars[0].end - o.bars[0].start;
    // Times are in microseconds: a total of 20000 gives 50 frames per second.
    const float rate = total > 0 ? 1000000.0f / static_cast<float>(total) : 0.0f;
    o.openDepth = 0;
    // Counts calls, including those where the flags or a zero size leave nothing to draw.
    ++o.drawnFrames;
    // Clicks come before the flags are read below, so a switch shows in this same picture.
    HandleClicks();
    // The line shows the rate published by the previous frame.
    const float shown = o.measuredRate;
    o.measuredRate = rate;
    const uint32_t flags = DebugOverlay_Flags();
    // A back buffer or drawing area of size 0 (headless, minimised) has nothing to draw on; the divisions of the
    // mouse and tap scales are guarded as well.
    if ((flags & (DEBUG_OVERLAY_TIMINGS | DEBUG_OVERLAY_BANNER | kAudioBits)) != 0 && BackBufferWidth() > 0 &&
        BackBufferHeight() > 0 && Window_GetRenderWidth() > 0 && Window_GetRenderHeight() > 0) {
        DebugOverlay_BeginDraw();
        if ((flags & DEBUG_OVERLAY_TIMINGS) != 0) {
            // The bars stand still while the debugger holds the game.
            if (!o.debuggerHolds) DrawBars();
            // The counts run from the reset in DebugOverlay_BeginFrame and are copied before this
            // line of text requests vertices of its own.
            const VertexBuilderStats stats = VertexBuilder_GetStats();
            DebugOverlay_PrintOutlined(0.0f, 0.0f, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%d)(%d)",
                                       static_cast<int32_t>(shown), static_cast<int32_t>(stats.requests),
                                       static_cast<int32_t>(stats.submits));
        }
        if ((flags & DEBUG_OVERLAY_BANNER) != 0) DrawBanner();
        if ((flags & kAudioBits) != 0) {
            OverlayAudioCanvas canvas;
            Audio_DrawDebugView(canvas);
        }
        DebugOverlay_EndDraw();
    }
    // Lets the next timer begin a new frame by itself. The bars and their count stay readable
    // until then.
    o.frameBegun = false;
}

float DebugOverlay_MeasuredRate()
{
    return O().measuredRate;
}
int32_t DebugOverlay_DrawnFrames()
{
    return O().drawnFrames;
}
int32_t DebugOverlay_BarCount()
{
    return O().barCount;
}
// Points into the live record: only the first DebugOverlay_BarCount entries belong to the frame,
// and the next frame overwrites them.
const DebugTimingBar* DebugOverlay_Bars()
{
    return O().bars;
}

float DebugOverlay_LineHeight()
{
    const uint8_t* at = Glyph('@');
    return at != nullptr ? static_cast<float>(at[3]) + 2.0f : 15.0f;
}

// Widths are unscaled. Characters without a glyph add nothing, and that includes tabs, which
// DebugOverlay_DrawText does advance.
int32_t DebugOverlay_TextWidth(const char* text, int32_t maxCharacters)
{
    if (text == nullptr) return 0;
    int32_t n = static_cast<int32_t>(std::strlen(text));
    if (maxCharacters >= 0 && maxCharacters < n) n = maxCharacters;
    int32_t width = 0;
    for (int32_t i = 0; i < n; ++i)
        if (const uint8_t* g = Glyph(static_cast<uint8_t>(text[i]))) width += g[2];
    return width;
}

int32_t DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text,
                              int32_t maxCharacters)
{
    if (text == nullptr) return 0;
    int32_t n = static_cast<int32_t>(std::strlen(text));
    if (maxCharacters >= 0 && maxCharacters < n) n = maxCharacters;
    GRTexture* texture = FontTexture();
    // The pen starts on a whole pixel, the fraction being cut off.
    float penX = static_cast<float>(static_cast<int32_t>(x));
    const float penY = static_cast<float>(static_cast<int32_t>(y));
    if (n == 0 || texture == nullptr) return 0;
    // Reserves a quad of six vertices for each character; those not needed are handed back after
    // the loop.
    auto* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglelist, texture, 24, 6 * n));
    if (v == nullptr) return 0;
    int32_t used = 0;
    for (int32_t i = 0; i < n; ++i) {
        // The unsigned cast keeps bytes above 127 from becoming negative codes.
        const int32_t code = static_cast<uint8_t>(text[i]);
        if (code == '\t') {
            // Tab stops lie at multiples of 64 from the left edge of the drawing area, not from
            // the start of the text: a pen at 70 moves to 128, while one at 64 stays.
            penX = static_cast<float>(static_cast<int32_t>((penX + 63.0f) / 64.0f) * 64);
            continue;
        }
        const uint8_t* g = Glyph(code);
        if (g == nullptr) continue; // no glyph: nothing drawn, no advance
        const float advance = static_cast<float>(g[2]) * xscale;
        // A space moves the pen without using a quad.
        if (code != ' ') {
            const float x1 = penX + advance, y1 = penY + static_cast<float>(g[3]) * yscale;
            const float u0 = g[0] / kFontWidth, v0 = g[1] / kFontHeight;
            const float u1 = (g[0] + g[2]) / kFontWidth, v1 = (g[1] + g[3]) / kFontHeight;
            // Quads are packed without gaps by counting used rather than i, which leaves the spare
            // vertices in one run at the end.
            TexturedVertex* q = v + 6 * used++;
            q[0] = TexturedVertex{u0, v0, colour, penX, penY, 0.7f};
            q[1] = TexturedVertex{u1, v0, colour, x1, penY, 0.7f};
            q[2] = TexturedVertex{u1, v1, colour, x1, y1, 0.7f};
            q[3] = q[2];
            q[4] = TexturedVertex{u0, v1, colour, penX, y1, 0.7f};
            q[5] = q[0];
        }
        penX += advance;
    }
    // For "ab c" 24 vertices were reserved and 18 filled, so 6 go back.
    VertexBuilder_ReturnVerts(6 * (n - used));
    return static_cast<int32_t>(penX - x);
}

int32_t DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...)
{
    if (format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    const PrintText p(format, args);
    va_end(args);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, p.text, -1);
}

int32_t DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...)
{
    if (format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    const PrintText p(format, args);
    va_end(args);
    // The added 1 makes a half pixel round up once DebugOverlay_DrawText cuts the fraction: width
    // 1280 and text 101 give 590 instead of 589.
    const float x = (width + 1.0f - static_cast<float>(DebugOverlay_TextWidth(p.text, -1))) * 0.5f;
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, p.text, -1);
}

int32_t DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    if (format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    const PrintText p(format, args);
    va_end(args);
    // Four copies shifted diagonally by one pixel form the outline. They are drawn first so that
    // the text itself covers them, and the 2 added to the result stands for the outline's pixel on
    // either side.
    const float offsets[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& d : offsets)
        DebugOverlay_DrawText(x + d[0], y + d[1], 1.0f, 1.0f, outline, p.text, -1);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, p.text, -1) + 2;
}

void DebugOverlay_DrawRect(float x, float y, float width, float height, uint32_t colour)
{
    auto* v = static_cast<ColourVertex*>(VertexBuilder_Alloc(pr_trianglestrip, GR_GetWhiteTexture(), 16, 4));
    if (v == nullptr) return;
    // A strip needs this zigzag order, left bottom, left top, right bottom, right top, for its two
    // triangles to fill the rectangle.
    v[0] = ColourVertex{x, y + height, 0.0f, colour};
    v[1] = ColourVertex{x, y, 0.0f, colour};
    v[2] = ColourVertex{x + width, y + height, 0.0f, colour};
    v[3] = ColourVertex{x + width, y, 0.0f, colour};
}

void DebugOverlay_BeginDraw()
{
    Overlay& o = O();
    // Vertices already queued belong to the picture below and must be drawn before the matrices
    // and states change.
    VertexBuilder_Flush();
    RenderStateManager::PushState();
    o.savedStates[0] = RenderStateManager::GetRenderState(kStateDepthTest);
    o.savedStates[1] = RenderStateManager::GetRenderState(kStateCull);
    o.savedStates[2] = RenderStateManager::GetRenderState(kStateOff21);
    o.savedStates[3] = RenderStateManager::GetRenderState(kStateOff13);
    GR_GetMatrix(MATRIX_VIEW, &o.savedView);
    GR_GetMatrix(MATRIX_PROJECTION, &o.savedProjection);
    const int32_t w = BackBufferWidth(), h = BackBufferHeight();
    const float fw = static_cast<float>(w > 0 ? w : 1), fh = static_cast<float>(h > 0 ? h : 1);
    Graphics_SetViewport(0, 0, w, h);
    Matrix44 projection;
    // The negative height turns the y axis over, so y grows downwards as the text and rectangle
    // routines expect.
    Matrix44_BuildOrtho(&projection, fw, -fh, 1.0f, 32000.0f);
    GR_SetMatrix(MATRIX_PROJECTION, projection);
    Matrix44 view = Matrix44::Identity();
    // Moves the origin from the centre to the top left corner: for 1280 x 720 by -640 and -360,
    // each with a tiny correction. The depth shift of 16000 puts the overlay's small z values well
    // between the planes at 1 and 32000.
    view.at(3, 0) = -static_cast<float>(w / 2) - 1.0f / fw;
    view.at(3, 1) = -static_cast<float>(h / 2) + 1.0f / fh;
    view.at(3, 2) = 16000.0f;
    GR_SetMatrix(MATRIX_VIEW, view);
    GR_SetMatrix(MATRIX_WORLD, Matrix44::Identity());
    for (int state : {kStateCull, kStateDepthTest, kStateOff21, kStateOff13})
        RenderStateManager::SetRenderState(state, 0);
    RenderStateManager::SetRenderState(kStateBlend, 1);
}

void DebugOverlay_EndDraw()
{
    Overlay& o = O();
    // The overlay's own vertices must go out while its matrices and states are still set.
    VertexBuilder_Flush();
    RenderStateManager::SetRenderState(kStateCull, o.savedStates[1]);
    RenderStateManager::SetRenderState(kStateDepthTest, o.savedStates[0]);
    RenderStateManager::SetRenderState(kStateOff21, o.savedStates[2]);
    RenderStateManager::SetRenderState(kStateOff13, o.savedStates[3]);
    RenderStateManager::SetRenderState(kStateBlend, 1);
    GR_SetMatrix(MATRIX_VIEW, o.savedView);
    GR_SetMatrix(MATRIX_PROJECTION, o.savedProjection);
    // Balances the PushState in DebugOverlay_BeginDraw, so each begin needs exactly one end.
    RenderStateManager::PopState();
}

bool DebugOverlay_FeedTap(const DebugTap* sequence, int32_t length, int32_t column, int32_t row)
{
    Overlay& o = O();
    if (column < 0 || column > 9 || row < 0 || row > 9 || length <= 0) return false;
    // Progress left by the longer sequence can reach past the shorter one: 7 from the menu's eight
    // taps is no index into the banner's seven.
    if (o.tapProgress >= length) o.tapProgress = 0;
    const DebugTap& want = sequence[o.tapProgress];
    const int32_t dc = column - want.column, dr = row - want.row;
    // The tolerance holds for column and row separately: {5, 0, 1} accepts columns 4 to 6 in rows
    // 0 and 1.
    if ((dc < 0 ? -dc : dc) <= want.tolerance && (dr < 0 ? -dr : dr) <= want.tolerance) {
        if (++o.tapProgress == length) {
            o.tapProgress = 0;
            return true;
        }
        return false;
    }
    // The wrong tap is not tried as a first tap; the sequence starts with the next one.
    o.tapProgress = 0;
    return false;
}
