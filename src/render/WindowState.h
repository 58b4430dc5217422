// The state of the game's one top-level window: what it was configured with, its platform window, sizes, focus,
// the mouse capture, its cursor and size limits. The window code of the program (runner/MainWindow.h) creates
// the window and turns its events into input; the window built-ins and the input area read and set this state.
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
};

MainWindowState& Window_State();
void Window_Configure(const MainWindowSettings& settings);
void Window_SetSizeLimits(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH);
// Selects the window's cursor (shown in the client area while the show-cursor option is on).
void Window_SelectCursor(platform::window::Cursor cursor);
// Shows the selected cursor, or none while the show-cursor option or the game's flag is off.
void Window_ApplyCursor();
bool Window_Resized();
void Window_ClearResized();
