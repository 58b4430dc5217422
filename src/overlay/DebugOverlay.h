// The debug overlay: drawn over the finished picture at the end of every rendered frame. Each frame it records
// coloured timing bars that the frame loop opens and closes around its phases, measures the real frame rate and
// counts drawn frames; when switched on it draws the bars with a frame-rate line, a banner with version lines, a
// small toggle menu (both opened by hidden tap sequences) and leaves the audio views to the audio area. Its text
// is drawn with the runner's small debug font.
//
// The flag word: 0x1 the banner, 0x2 the timing bars and the frame-rate line, 0x8 the toggle menu, 0x10 the audio
// view, 0x20 the audio sync-group view. It starts at 0; "-debug" and the start-up options' debug switch make it
// 0x2, "-audiodebug" adds 0x10, and show_debug_overlay sets or clears 0x2. It survives room and game changes.
// Everything here runs on the main thread.
#pragma once

#include <cstdint>

constexpr uint32_t DEBUG_OVERLAY_BANNER = 0x1;
constexpr uint32_t DEBUG_OVERLAY_TIMINGS = 0x2;
constexpr uint32_t DEBUG_OVERLAY_MENU = 0x8;
constexpr uint32_t DEBUG_OVERLAY_AUDIO = 0x10;
constexpr uint32_t DEBUG_OVERLAY_SYNC_GROUPS = 0x20;

constexpr int32_t DEBUG_OVERLAY_MAX_BARS = 1024;
// Microseconds that span the whole drawing width: one fifteenth of a second.
constexpr float DEBUG_OVERLAY_TIME_SCALE = 66666.664f;

uint32_t DebugOverlay_Flags();
void DebugOverlay_SetFlags(uint32_t flags);
// Set by the debugger link while it holds the game paused: the timing bars are not drawn then.
void DebugOverlay_SetDebuggerHolds(bool holds);
// show_debug_overlay: the timing bars on or off, the other bits untouched.
void DebugOverlay_ShowTimings(bool on);

struct DebugTimingBar
{
    int64_t start;
    int64_t end;
    uint32_t colour;
    const char* label;
};

// Graphics start-up: the frame record emptied (the font texture is made on first drawing).
void DebugOverlay_Init();
// Lets go of the font texture.
void DebugOverlay_Shutdown();
// Start of a rendered frame: bars reset, batcher statistics reset, the "Total" bar opened.
void DebugOverlay_BeginFrame();
// Opens a bar (beginning a frame first when none has begun); ignored once a frame holds 1024 bars.
void DebugOverlay_BeginTimer(uint32_t colour, const char* label);
// Closes the innermost open bar; nothing when none is open.
void DebugOverlay_EndTimer();
// A bar open for the life of the scope or until End, whichever comes first (for phases with early returns).
class DebugTimerScope
{
public:
    DebugTimerScope(uint32_t colour, const char* label);
    ~DebugTimerScope() { End(); }
    DebugTimerScope(const DebugTimerScope&) = delete;
    DebugTimerScope& operator=(const DebugTimerScope&) = delete;
    void End();

private:
    bool m_open = true;
};
// End of a rendered frame: closes "Total", measures the rate, handles overlay clicks and draws what the flags ask.
void DebugOverlay_Draw();

// The frame record, for the frame-rate variable and tests.
float DebugOverlay_MeasuredRate();
int32_t DebugOverlay_DrawnFrames();
int32_t DebugOverlay_BarCount();
const DebugTimingBar* DebugOverlay_Bars();

// The height of a line of debug text: the height of '@' plus 2.
float DebugOverlay_LineHeight();
// The sum of the advances of at most maxCharacters characters (a negative maximum: the whole text).
int32_t DebugOverlay_TextWidth(const char* text, int32_t maxCharacters);
// Text in the debug font at (x, y); returns its width in pixels. Needs the overlay's drawing set-up.
int32_t DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text,
                              int32_t maxCharacters);
int32_t DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void DebugOverlay_DrawRect(float x, float y, float width, float height, uint32_t colour);
// 2D drawing over the back buffer for other drawers; EndDraw restores what BeginDraw changed.
void DebugOverlay_BeginDraw();
void DebugOverlay_EndDraw();

// One tap of a hidden sequence at a cell of the 10 x 10 grid over the drawing area (column, row); true when the
// tap completes the sequence. Cells outside the grid are ignored; a wrong cell starts the sequence again.
struct DebugTap
{
    uint8_t column, row, tolerance;
};
bool DebugOverlay_FeedTap(const DebugTap* sequence, int32_t length, int32_t column, int32_t row);
