/*
 * Acts on whichever window Window_Platform finds, and keeps the caption, colour and cursor
 * constant in file-level variables so that they can be read back without a window. Position,
 * caption and mouse changes go to the platform window at once. Size and full-screen requests are
 * only recorded in the shared display state, and a reset countdown is started for them. The size
 * limits, the selected cursor and the mouse position live in MainWindowState, which these
 * functions share with the rest of the window code.
 */
#include "render/WindowOperations.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "platform/window/Window.h"
#include "render/DisplayReset.h"
#include "render/GRDevice.h"
#include "render/WindowState.h"

#include <algorithm>
#include <cstring>
#include <vector>

using platform::window::Cursor;

namespace {

// Owned MemoryManager block, null until the first Window_SetCaption. Window_GetCaption hands out
// this very pointer, so a caller's copy of it goes stale at the next set or reset.
char* g_caption = nullptr;
uint32_t g_colour = 0xFF000000u;
int32_t g_cursor = 0;

// Cursor table entries 0 to 15 as platform cursors.
constexpr Cursor EntryCursor[16] = {Cursor::Arrow,   Cursor::None, Cursor::Cross,      Cursor::IBeam,
                                    Cursor::SizeNESW, Cursor::SizeNS, Cursor::SizeNWSE, Cursor::SizeWE,
                                    Cursor::UpArrow, Cursor::Wait, Cursor::Hand,       Cursor::No,
                                    Cursor::AppStarting, Cursor::Help, Cursor::SizeAll, Cursor::None};

// The table entry a cursor constant shows, -1 when it has none (cr_help and unknown values).
int32_t CursorEntry(int32_t constant)
{
    // The result is an index into EntryCursor: -3 gives entry 2, which is Cursor::Cross. The value
    // -20 has no case and so ends at -1.
    switch (constant) {
    case 0: return 0;
    case -1: return 1;
    case -2: return 0;
    case -3: return 2;
    case -4: return 3;
    case -5: return 1;
    case -6: return 4;
    case -7: return 5;
    case -8: return 6;
    case -9: return 7;
    case -10: return 8;
    case -11: return 9;
    case -12: return 10;
    case -13:
    case -14:
    case -15:
    case -16:
    case -17:
    case -18: return 11;
    case -19: return 12;
    case -21: return 10;
    case -22: return 14;
    default: return -1;
    }
}

// Both the game option and the information flag must be on, the same test that Window_ApplyCursor
// makes.
bool ShowCursorOption()
{
    const MainWindowSettings& s = Window_State().settings;
    return s.showCursorOption && (s.infoFlags & WindowInfo_ShowCursor) != 0;
}

// Reads the mode in effect, which can differ from fullScreenWanted after Window_SetFullscreen has
// only asked for a change.
bool InFullScreen() { return GR_Display().fullScreenNow; }

} // namespace

platform::window::Window* Window_Platform()
{
    // The window owned by MainWindowState comes first; the display's window is used only while
    // that pointer is empty.
    if (platform::window::Window* w = Window_State().window.get()) return w;
    return GR_Display().window;
}

void Window_SetCaption(const char* text)
{
    if (!text) text = "";
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(n + 1, false));
    std::memcpy(copy, text, n + 1);
    // The old block is freed only after the new copy is complete, so text may be the pointer that
    // Window_GetCaption returned.
    if (g_caption) MM_FREE(g_caption);
    g_caption = copy;
    if (platform::window::Window* w = Window_Platform()) w->SetCaption(g_caption);
}

const char* Window_GetCaption() { return g_caption; }

// The alpha byte is forced to 0xFF in storage and removed on reading: 0x123456 is kept as
// 0xFF123456 and read back as 0x123456.
void Window_SetColour(uint32_t colour) { g_colour = colour | 0xFF000000u; }
uint32_t Window_GetColour() { return g_colour & 0xFFFFFFu; }

void Window_SetCursor(int32_t constant)
{
    g_cursor = constant;
    int32_t entry = CursorEntry(constant);
    // The constant is already stored, so Window_GetCursor reports it even when it has no entry or
    // the option is off; the cursor on screen then stays as it was.
    if (entry < 0 || !ShowCursorOption()) return;
    Window_SelectCursor(EntryCursor[entry]);
}

int32_t Window_GetCursor() { return g_cursor; }

bool Window_GetFullscreen() { return GR_Display().fullScreenWanted; }

void Window_SetFullscreen(bool on)
{
    GRDisplay& d = GR_Display();
    // A repeated request must not restart the countdown or overwrite the saved return size with
    // the full-screen one.
    if (d.fullScreenWanted == on) return;
    if (on) {
        // The windowed size to come back to.
        DisplayResetState& r = Display_ResetState();
        r.returnWidth = d.swapChainWidth;
        r.returnHeight = d.swapChainHeight;
    }
    d.fullScreenWanted = on;
    Display_SetResetCountdown(10);
}

int32_t Window_GetClientWidth()
{
    platform::window::Window* w = Window_Platform();
    if (!w) {
        DebugConsole->Output("GetClientRect failed (%d)\n", 1400);
        return 0;
    }
    int32_t cw = 0;
    w->GetClientSize(&cw, nullptr);
    return cw;
}

// Gives 0 without a window, like the width query, but logs nothing.
int32_t Window_GetClientHeight()
{
    platform::window::Window* w = Window_Platform();
    if (!w) return 0;
    int32_t ch = 0;
    w->GetClientSize(nullptr, &ch);
    return ch;
}

int32_t Window_GetX()
{
    int32_t x = 0;
    if (platform::window::Window* w = Window_Platform()) w->GetPosition(&x, nullptr);
    return x;
}

int32_t Window_GetY()
{
    int32_t y = 0;
    if (platform::window::Window* w = Window_Platform()) w->GetPosition(nullptr, &y);
    return y;
}

void Window_SetPosition(int32_t x, int32_t y)
{
    // In full screen the request is dropped, not kept for later.
    if (InFullScreen()) return;
    // The platform window places its client area; the frame around it follows.
    if (platform::window::Window* w = Window_Platform()) w->SetPosition(x, y);
}

void Window_SetSize(int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0) return;
    DisplayResetState& r = Display_ResetState();
    // Stored before the tests below, so the pending size is kept even when full screen means that
    // no countdown is started.
    r.pendingWidth = w;
    r.pendingHeight = h;
    platform::window::Window* win = Window_Platform();
    if (!win) {
        DebugConsole->Output("GetClientRect failed (%d)\n", 1400);
    } else {
        // A request for the size the window already has starts no reset. Once the display runs on this window,
        // that size is the one the display last applied (the swap chain's): the client size the platform window
        // reports is updated only when the window's resize event is handled, so right after a resize it can still
        // hold the size from before, and a request for that earlier size would be taken as done and dropped.
        const GRDisplay& d = GR_Display();
        int32_t cw = 0, ch = 0;
        if (d.window == win && d.swapChainWidth > 0 && d.swapChainHeight > 0) {
            cw = d.swapChainWidth;
            ch = d.swapChainHeight;
        } else {
            win->GetClientSize(&cw, &ch);
        }
        // With a swap chain of 800x600 and a platform window still reporting 640x480, a request
        // for 640x480 is compared with 800x600 and goes through.
        if (cw == w && ch == h) return;
    }
    if (InFullScreen()) return;
    int32_t countdown = Display_GetResetCountdown();
    // A countdown of 1 is not pushed back and one above 10 is not shortened: 4 becomes 10, while 1
    // and 30 stay.
    if (countdown <= 10 && countdown != 1) Display_SetResetCountdown(10);
}

void Window_SetRectangle(int32_t x, int32_t y, int32_t w, int32_t h)
{
    Window_SetPosition(x, y);
    Window_SetSize(w, h);
    Display_ResetState().rectangleSet = true;
}

void Window_Center()
{
    if (InFullScreen()) return;
    platform::window::Window* w = Window_Platform();
    if (!w) return;
    int32_t cw = 0, ch = 0;
    w->GetClientSize(&cw, &ch);
    // Centres the client area, without counting the frame: 1280x720 on a 1920x1080 display goes to
    // (320, 180). A client area larger than the display gives negative coordinates.
    w->SetPosition((Display_GetWidth() - cw) / 2, (Display_GetHeight() - ch) / 2);
}

// The platform window takes all four limits together, so each of these setters passes the other
// three on unchanged.
void Window_SetMinWidth(int32_t v)
{
    MainWindowState& s = Window_State();
    Window_SetSizeLimits(v, s.minHeight, s.maxWidth, s.maxHeight);
}
void Window_SetMinHeight(int32_t v)
{
    MainWindowState& s = Window_State();
    Window_SetSizeLimits(s.minWidth, v, s.maxWidth, s.maxHeight);
}
void Window_SetMaxWidth(int32_t v)
{
    MainWindowState& s = Window_State();
    Window_SetSizeLimits(s.minWidth, s.minHeight, v, s.maxHeight);
}
void Window_SetMaxHeight(int32_t v)
{
    MainWindowState& s = Window_State();
    Window_SetSizeLimits(s.minWidth, s.minHeight, s.maxWidth, v);
}

int32_t Window_GetMouseX() { return Window_State().mouseX; }
int32_t Window_GetMouseY() { return Window_State().mouseY; }

void Window_SetMousePosition(int32_t x, int32_t y)
{
    platform::window::Window* w = Window_Platform();
    // Without focus the call does nothing, so a game in the background does not move the user's
    // pointer.
    if (!w || !w->HasFocus()) return;
    int32_t left = 0, top = 0;
    w->GetPosition(&left, &top);
    // Turns client coordinates into screen ones: with the window at (100, 50), the point (10, 20)
    // becomes (110, 70).
    w->SetCursorScreenPos(left + x, top + y);
}

int32_t Window_GetRenderWidth()
{
    int32_t w = 0;
    Graphics_GetScreenSize(&w, nullptr);
    return w;
}

int32_t Window_GetRenderHeight()
{
    int32_t h = 0;
    Graphics_GetScreenSize(nullptr, &h);
    return h;
}

int32_t Window_GetVisibleRects(double x1, double y1, double x2, double y2, double** out)
{
    *out = nullptr;
    platform::window::Window* w = Window_Platform();
    if (!w) return 0;
    std::vector<platform::window::DisplayOutput> outputs = w->GetOutputs();
    if (outputs.empty()) return 0;
    // The block has to start zeroed, because the first four values of an output without overlap
    // are not written below.
    auto* values = static_cast<double*>(MM_ALLOC(outputs.size() * 8 * sizeof(double), true));
    for (size_t n = 0; n < outputs.size(); ++n) {
        const platform::window::Bounds& b = outputs[n].desktop;
        // Widened to double before adding, so that position plus size cannot overflow an int.
        double left = b.x, top = b.y, right = static_cast<double>(b.x) + b.width,
               bottom = static_cast<double>(b.y) + b.height;
        double* v = values + n * 8;
        v[4] = left;
        v[5] = top;
        v[6] = right;
        v[7] = bottom;
        // Strict comparisons, so rectangles that only share an edge do not overlap. For an output
        // of (0, 0)-(1920, 1080), the rectangle (1800, 100)-(2000, 200) gives (1800, 100)-(1920,
        // 200).
        if (x2 > left && x1 < right && y2 > top && y1 < bottom) {
            v[0] = std::max(x1, left);
            v[1] = std::max(y1, top);
            v[2] = std::min(x2, right);
            v[3] = std::min(y2, bottom);
        }
    }
    *out = values;
    return static_cast<int32_t>(outputs.size());
}

void Window_ResetOperations()
{
    if (g_caption) MM_FREE(g_caption);
    // Cleared after the free so that the next Window_SetCaption does not free the block again.
    g_caption = nullptr;
    g_colour = 0xFF000000u;
    g_cursor = 0;
}
