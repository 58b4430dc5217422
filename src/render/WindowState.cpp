/*
 * Holds the program's single MainWindowState and passes cursor and size-limit changes on to its
 * platform window, or just records them while there is none.
 */
#include "render/WindowState.h"

namespace {

MainWindowState g_windowState;

} // namespace

MainWindowState& Window_State() { return g_windowState; }
void Window_Configure(const MainWindowSettings& settings) { g_windowState.settings = settings; }

void Window_ApplyCursor()
{
    // With no window the selection only stays in the state, so this must be called again once one
    // exists.
    if (!g_windowState.window) return;
    bool show = g_windowState.settings.showCursorOption && (g_windowState.settings.infoFlags & WindowInfo_ShowCursor);
    g_windowState.window->SetCursor(show ? g_windowState.cursor : platform::window::Cursor::None);
}

void Window_SetSizeLimits(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH)
{
    MainWindowState& w = g_windowState;
    w.minWidth = minW;
    w.minHeight = minH;
    w.maxWidth = maxW;
    w.maxHeight = maxH;
    if (w.window) w.window->SetSizeLimits(minW, minH, maxW, maxH);
}

// Recorded even while hidden, so a later Window_ApplyCursor can show it.
void Window_SelectCursor(platform::window::Cursor cursor)
{
    g_windowState.cursor = cursor;
    Window_ApplyCursor();
}

bool Window_Resized() { return g_windowState.resized; }
void Window_ClearResized() { g_windowState.resized = false; }
