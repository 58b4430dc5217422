// The game's one top-level window and its window procedure: the platform window's events
// become the input module's messages (keys, characters, mouse buttons, wheel and position), focus,
// closing, full-screen toggling with Alt+Enter, resizing (which starts the display reset
// countdown) and size limits.
#pragma once

#include "platform/window/Window.h"
#include "render/DisplayReset.h"
#include "render/GRDevice.h"

#include <cstdint>
#include <memory>
#include <string>

// General-information flags read by the window code.
enum WindowInfoFlag : uint32_t
{
    WindowInfo_FullScreen = 0x1,
    WindowInfo_ScaleToFit = 0x10, // keep the aspect ratio when the size is limited
    WindowInfo_ShowCursor = 0x20,
    WindowInfo_Sizeable = 0x40,
    WindowInfo_Borderless = 0x4000,
};

// What the window needs to know before it is created.
struct MainWindowSettings
{
    uint32_t infoFlags = 0;
    bool showCursorOption = true; // the show-cursor option of the game
    bool altEnterOption = false;  // Alt+Enter toggles full screen
    std::string displayName;      // the caption
    bool headless = false;        // no real window
};

// State of the main window (one per program pass).
struct MainWindowState
{
    std::unique_ptr<platform::window::Window> window;
    MainWindowSettings settings;
    int32_t requestedWidth = 0, requestedHeight = 0; // client size asked for at creation
    int32_t fullScreenWidth = 0, fullScreenHeight = 0;
    int32_t focus = 0;
    int32_t captureCount = 0;
    int16_t mouseX = 0, mouseY = 0;
    bool resizingInProgress = false;
    // The new client size is the display reset's pending window size, and the countdown is the
    // display's one display-reset countdown: these names only reach them.
    int32_t& newWidth = Display_ResetState().pendingWidth;
    int32_t& newHeight = Display_ResetState().pendingHeight;
    int32_t& displayResetCountdown = GR_Display().displayResetCountdown;
    bool skipFirstSize = true;
    bool resized = false;
    int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    bool quitPosted = false;
    bool destroyed = false;
    platform::window::Cursor cursor = platform::window::Cursor::Arrow;
    bool keyHeld[256] = {};
};

MainWindowState& Window_State();
void Window_Configure(const MainWindowSettings& settings);

// Creates the window (client size width x height, fitted to the screen); false when the
// window cannot be made (logged).
bool Window_Create(int32_t width, int32_t height);
// The window procedure: handles one event; returns 0 where the event was answered, 1 for
// the wheel event the input module did not take.
int32_t Window_Proc(const platform::window::Event& event);
// Pumps the window's pending events through the window procedure; false once a quit was
// posted (the window was closed).
bool Window_ProcessMessages();
void Window_OnKeyDown(int32_t key, bool repeat);
void Window_OnKeyUp(int32_t key);
void Window_BringToFront();
void Window_Destroy();
// The display module's full-screen switch; until it exists, the platform window's own.
void Window_SetFullscreenHandler(void (*handler)(bool on));
void Window_SetSizeLimits(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH);
// Selects the window's cursor (shown in the client area while the show-cursor option is on).
void Window_SelectCursor(platform::window::Cursor cursor);
bool Window_Resized();
void Window_ClearResized();

// --- pure parts of the window code ------------------------------------------------------

// Fits a requested client size to a screen: too wide becomes the screen width (with
// ScaleToFit the height is scaled alike); unless borderless, too high becomes the screen
// height less the frame height (with ScaleToFit the width is scaled alike).
void Window_FitSize(int32_t* width, int32_t* height, int32_t screenWidth, int32_t screenHeight, uint32_t infoFlags,
                    int32_t frameHeight);
// The frame height of a captioned window (caption plus two sizing frames).
constexpr int32_t WindowFrameHeight = 23 + 2 * 4;

// The key codes a key event hands to the input module: Alt and Ctrl give the generic code
// and then the left or right one (0xA4/0xA5, 0xA2/0xA3, by the extended flag); every other
// key gives itself. Returns the number of codes (1 or 2).
int Window_TranslateKey(int32_t key, bool extended, int32_t out[2]);

// Counting of pressed mouse buttons for the mouse capture.
struct MouseCaptureCount
{
    int32_t count = 0;
    // True when the capture must be taken (the first button went down).
    bool Press() { return count++ == 0; }
    // True when the capture must be released (no button is down any more).
    bool Release()
    {
        if (--count <= 0) {
            count = 0;
            return true;
        }
        return false;
    }
};

// The window menu command of Alt+key: true when it toggles full screen (Alt+Enter with the
// option on). Alt+Enter is answered either way, so it never reaches default handling.
bool Window_AltEnterToggles(int32_t param, bool altEnterOption);
