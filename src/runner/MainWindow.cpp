/*
 * Creates the game's window and turns its events into input calls and state changes. Window_Create
 * fits, opens and attaches the window; Window_ProcessMessages then drains its events into
 * Window_Proc, which hands keys, mouse, touches and wheel to the input module. The functions share
 * the state from Window_State(). Closing only posts a quit, and a resize only starts a countdown,
 * so neither the teardown nor the display reset happens inside an event.
 */
#include "runner/MainWindow.h"

#include "core/Console.h"
#include "extension/PauseEvent.h"
#include "input/Dialogs.h"
#include "input/InputDevices.h"
#include "input/InputState.h"
#include "platform/window/HeadlessWindow.h"
#include "render/DisplayReset.h"
#include "render/GRDevice.h"
#include "render/WindowOperations.h"
#include "runner/RunState.h"

using platform::window::Event;
using platform::window::EventType;

namespace {

// Whether the display module switches full screen (set once the start-up has its graphics); until then the
// platform window switches itself.
bool g_displaySwitchesFullscreen = false;

// Both ways need graphics or a window to act on; with the platform way and no window the call does
// nothing.
void SetFullscreen(bool on)
{
    if (g_displaySwitchesFullscreen)
        Window_SetFullscreen(on);
    else if (Window_State().window)
        Window_State().window->SetFullscreen(on);
}

bool InFullScreen() { return Window_State().window && Window_State().window->IsFullscreen(); }

void OnSize(const Event& e)
{
    MainWindowState& w = Window_State();
    // Sizes that come from a display change in progress or from full screen are not the user's,
    // and only size kinds 0 and 2 count.
    if (GR_Display().resizing || InFullScreen() || (e.sizeKind != 0 && e.sizeKind != 2)) return;
    // Window_Create sets this flag, so the first size that gets here, reported for the new window,
    // does not start a reset.
    if (w.skipFirstSize) {
        w.skipFirstSize = false;
        return;
    }
    w.resized = true;
    // A window that reports sizes late can report the display's own resize after the reset that made it; taking
    // that for the user's would put the size back over a later one.
    if (Display_TakeOwnWindowSize(e.width, e.height)) return;
    // While a countdown runs, further sizes change neither its target nor its count; the end of a
    // drag in Window_Proc does set both again.
    if (w.displayResetCountdown <= 0) {
        Display_NoteUserWindowSize();
        // One zero side makes both sides -1, so 800 x 0 is not stored as a usable size.
        if (e.width == 0 || e.height == 0) {
            w.newWidth = w.newHeight = -1;
        } else {
            w.newWidth = e.width;
            w.newHeight = e.height;
        }
        w.displayResetCountdown = 10;
    }
}

void OnFocusGained()
{
    MainWindowState& w = Window_State();
    // The non-client activation: take the focus; a full screen that is wanted but not in
    // force is reset.
    if (w.focus == 0) w.focus = 1;
    if (GR_Display().fullScreenWanted && !InFullScreen()) {
        DiagnosticConsole.Output("Trying to reset display as we're not in fullscreen\n");
        w.displayResetCountdown = 10;
    }
    // Undoes the Minimize that OnFocusLost makes in full screen.
    if (InFullScreen() && w.window) w.window->Restore();
}

// Keys and buttons let go while another window has the focus send no release here, so what is held
// is cleared now; otherwise it would stay down after the return.
void OnFocusLost()
{
    MainWindowState& w = Window_State();
    IO_ClearKeyboardState();
    IO_ClearMouseDevice(0);
    IO_ReleaseTouches(); // fingers lifted meanwhile would never be told
    w.focus = 0;
    Platform_RegisterPauseEvent();
    // A full screen gives way to other programs; the program's own dialogs show above it, and a minimised window
    // would stay minimised once they close.
    if (InFullScreen() && w.window && !Dialog_DesktopShowing()) w.window->Minimize();
}

} // namespace

void Window_UseDisplayFullscreen(bool on) { g_displaySwitchesFullscreen = on; }

// Width is fitted first, then the height that results. With ScaleToFit and a frame of 31, 1600 x
// 1200 on a 1280 x 800 screen first becomes 1280 x 960; 769 rows are available, so it ends as 1025
// x 769.
void Window_FitSize(int32_t* width, int32_t* height, int32_t screenWidth, int32_t screenHeight, uint32_t infoFlags,
                    int32_t frameHeight)
{
    bool scale = (infoFlags & WindowInfo_ScaleToFit) != 0;
    if (*width > screenWidth) {
        // Uses the old width for the ratio, so it must come before the width is overwritten.
        if (scale) *height = static_cast<int32_t>(*height * (static_cast<double>(screenWidth) / *width));
        *width = screenWidth;
    }
    if (!(infoFlags & WindowInfo_Borderless)) {
        int32_t available = screenHeight - frameHeight;
        if (*height > available) {
            if (scale) *width = static_cast<int32_t>(*width * (static_cast<double>(available) / *height));
            *height = available;
        }
    }
}

// The second slot is written only when 2 is returned, so callers must loop over the count. Right
// Ctrl (17, extended) gives 17 and 0xA3; the letter A gives just 65.
int Window_TranslateKey(int32_t key, bool extended, int32_t out[2])
{
    out[0] = key;
    if (key == 18) {
        out[1] = extended ? 0xA5 : 0xA4;
        return 2;
    }
    if (key == 17) {
        out[1] = extended ? 0xA3 : 0xA2;
        return 2;
    }
    return 1;
}

bool Window_AltEnterToggles(int32_t param, bool altEnterOption) { return param == 13 && altEnterOption; }

bool Window_Create(int32_t width, int32_t height)
{
    MainWindowState& w = Window_State();
    const MainWindowSettings& s = w.settings;
    IO_PrepareWindow();
    platform::window::DisplayInfo screen;
    // A failed query may have filled part of the struct, so it is replaced with the defaults.
    if (!platform::window::QueryDisplay(s.headless, &screen)) screen = platform::window::DisplayInfo{};

    Window_FitSize(&width, &height, screen.width, screen.height, s.infoFlags, WindowFrameHeight);
    platform::window::WindowDesc desc;
    desc.width = width;
    desc.height = height;
    // Full screen also drops the border, and a window without border is never resizable, whatever
    // the flags say.
    desc.borderless = (s.infoFlags & (WindowInfo_Borderless | WindowInfo_FullScreen)) != 0;
    desc.resizable = (s.infoFlags & WindowInfo_Sizeable) != 0 && !desc.borderless;
    // Centres the client size on the screen: 1280 wide on 1920 gives x = 320.
    desc.x = (screen.width - width) / 2;
    desc.y = (screen.height - height) / 2;
    if (s.infoFlags & WindowInfo_FullScreen) {
        w.fullScreenWidth = width;
        w.fullScreenHeight = height;
    }
    DebugConsole->Output("AdjustWindowRectEx\n");
    DebugConsole->Output("RegisterClassEx\n");
    DebugConsole->Output("CreateWindowEx\n");
    if (s.headless) {
        w.window = platform::window::CreateHeadlessWindow(desc);
    } else {
        std::string error;
        w.window = platform::window::CreateSdlWindow(desc, &error);
        // The detailed reason is printed only when there is one; the general failure line below
        // follows in either case.
        if (!w.window && !error.empty()) OutputConsole.Output("%s\n", error.c_str());
    }
    if (!w.window) {
        OutputConsole.Output("Failed to create mainwindow\n");
        return false;
    }
    // The flags are reset only now that a window exists, so a failed attempt leaves the earlier
    // state in place.
    w.requestedWidth = width;
    w.requestedHeight = height;
    w.destroyed = false;
    w.quitPosted = false;
    w.skipFirstSize = true;
    w.window->SetCaption(s.displayName);
    // The window may not get the size that was asked for, so the frame target follows the client
    // size it reports.
    int32_t cw = width, ch = height;
    w.window->GetClientSize(&cw, &ch);
    GR_SetFrameTargetSize(cw, ch);
    w.cursor = platform::window::Cursor::Arrow;
    Window_ApplyCursor();
    // Limits are kept in the state, so ones set before the window existed take effect here.
    // Without a positive value none is applied.
    if (w.minWidth > 0 || w.minHeight > 0 || w.maxWidth > 0 || w.maxHeight > 0)
        w.window->SetSizeLimits(w.minWidth, w.minHeight, w.maxWidth, w.maxHeight);
    // Comes last, when the window has its caption, cursor and limits.
    IO_AttachWindow();
    return true;
}

void Window_OnKeyDown(int32_t key, bool repeat)
{
    IO_OnKeyDown(key, repeat);
}

void Window_OnKeyUp(int32_t key)
{
    IO_OnKeyUp(key);
}

int32_t Window_Proc(const Event& e)
{
    MainWindowState& w = Window_State();
    int32_t codes[2];
    switch (e.type) {
    case EventType::Close: w.quitPosted = true; return 0;
    case EventType::Destroyed:
        // As when the X server goes: the game ends, and the run counts as failed.
        w.quitPosted = true;
        g_RunState.exitCode = 1;
        return 0;
    case EventType::Resized: OnSize(e); return 0;
    case EventType::FocusGained: OnFocusGained(); return 0;
    case EventType::FocusLost: OnFocusLost(); return 0;
    case EventType::KeyDown: {
        // Alt+F4 is left to default handling, which closes the window.
        if (e.key == 115 && e.alt) {
            // Returns before the translation, so the input module never sees this F4.
            w.quitPosted = true;
            return 0;
        }
        int n = Window_TranslateKey(e.key, e.extended, codes);
        for (int i = 0; i < n; ++i) Window_OnKeyDown(codes[i], e.repeat);
        return 0;
    }
    case EventType::KeyUp: {
        // Translated the same way as the press, so the generic code and the left or right one are
        // both released.
        int n = Window_TranslateKey(e.key, e.extended, codes);
        for (int i = 0; i < n; ++i) Window_OnKeyUp(codes[i]);
        return 0;
    }
    case EventType::Char:
        IO_OnChar(e.codepoint);
        return 0;
    case EventType::SysKeyMenu:
        // Toggles from the window's actual state, not from a remembered wish.
        if (Window_AltEnterToggles(e.param, w.settings.altEnterOption)) SetFullscreen(!InFullScreen());
        return 0;
    case EventType::MouseMove:
        w.mouseX = static_cast<int16_t>(e.x);
        w.mouseY = static_cast<int16_t>(e.y);
        IO_OnMouseMove(w.mouseX, w.mouseY);
        return 0;
    case EventType::MouseDown: {
        // Capture lasts from the first press to the last release, so a drag that leaves the window
        // is still followed. Two buttons count 0, 1, 2 and back: only the first press takes it and
        // only the last release gives it up.
        MouseCaptureCount c{w.captureCount};
        if (c.Press() && w.window) w.window->SetMouseCapture(true);
        w.captureCount = c.count;
        IO_OnMouseButtonDown(e.button, e.x, e.y);
        return 0;
    }
    case EventType::MouseUp: {
        MouseCaptureCount c{w.captureCount};
        // A release without a counted press also ends the capture and leaves the count at 0, never
        // below.
        if (c.Release() && w.window) w.window->SetMouseCapture(false);
        w.captureCount = c.count;
        IO_OnMouseButtonUp(e.button, e.x, e.y);
        return 0;
    }
    case EventType::TouchDown: IO_OnTouchDown(e.finger, e.x, e.y); return 0;
    case EventType::TouchMove: IO_OnTouchMove(e.finger, e.x, e.y); return 0;
    case EventType::TouchUp: IO_OnTouchUp(e.finger, e.x, e.y); return 0;
    // A delta of 0 is not offered to the input module and returns 1, as an untaken wheel step
    // does.
    case EventType::Wheel: {
        bool taken = false;
        if (e.wheelDelta > 0) taken = IO_OnWheelUp();
        if (e.wheelDelta < 0) taken = IO_OnWheelDown();
        return taken ? 0 : 1;
    }
    case EventType::SizeMoveBegin: w.resizingInProgress = true; return 0;
    case EventType::SizeMoveEnd:
        // An end without a begin is ignored. The final client size, at least 1 x 1, replaces
        // whatever OnSize noted during the drag, and the countdown starts over.
        if (w.resizingInProgress) {
            w.resizingInProgress = false;
            w.resized = true;
            int32_t cw = 1, ch = 1;
            if (w.window) w.window->GetClientSize(&cw, &ch);
            w.newWidth = cw > 1 ? cw : 1;
            w.newHeight = ch > 1 ? ch : 1;
            w.displayResetCountdown = 10;
            Display_NoteUserWindowSize();
            // The user placed the window: the display reset does not centre it.
            Display_ResetState().rectangleSet = true;
        }
        return 0;
    case EventType::DeviceChange:
        IO_OnDeviceChange();
        return 0;
    default: return 0;
    }
}

// A posted quit does not stop the loop: the events still waiting are handled first and the quit is
// reported afterwards. The loop condition uses w.window each time, so no handler may destroy the
// window.
bool Window_ProcessMessages()
{
    MainWindowState& w = Window_State();
    if (!w.window) return !w.quitPosted;
    Event e;
    while (w.window->PollEvent(&e)) Window_Proc(e);
    return !w.quitPosted;
}

void Window_BringToFront()
{
    if (Window_State().window) Window_State().window->BringToFront();
}

// The capture count is cleared so that the first press in a later window takes the capture again.
void Window_Destroy()
{
    Window_State().window.reset();
    Window_State().destroyed = true;
    Window_State().captureCount = 0;
}

