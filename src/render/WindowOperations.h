// The operations behind the window built-ins: caption, background colour, cursor, full-screen
// switch, position and size (applied later by the display reset), size limits, client-area and
// mouse queries, and the display outputs with their overlap with a rectangle. They act on the
// main window (the device's window, else the runner's main window).
#pragma once

#include <cstdint>

namespace platform::window {
class Window;
}

// The window these operations act on (null before one exists).
platform::window::Window* Window_Platform();

void Window_SetCaption(const char* text);
const char* Window_GetCaption();
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();
void Window_SetCursor(int32_t constant);
int32_t Window_GetCursor();
bool Window_GetFullscreen();
void Window_SetFullscreen(bool on);
int32_t Window_GetClientWidth();
int32_t Window_GetClientHeight();
int32_t Window_GetX();
int32_t Window_GetY();
void Window_SetPosition(int32_t x, int32_t y);
void Window_SetSize(int32_t w, int32_t h);
void Window_SetRectangle(int32_t x, int32_t y, int32_t w, int32_t h);
void Window_Center();
void Window_SetMinWidth(int32_t w);
void Window_SetMinHeight(int32_t h);
void Window_SetMaxWidth(int32_t w);
void Window_SetMaxHeight(int32_t h);
int32_t Window_GetMouseX();
int32_t Window_GetMouseY();
void Window_SetMousePosition(int32_t x, int32_t y);
int32_t Window_GetRenderWidth();
int32_t Window_GetRenderHeight();
// 8 doubles per display output into a new MemoryManager block (the caller frees it): the
// overlap of (x1, y1)-(x2, y2) with the output (zero when none), then the output's left, top,
// right and bottom. Returns the number of outputs (0 and no block when there are none).
int32_t Window_GetVisibleRects(double x1, double y1, double x2, double y2, double** out);

// Back to the start values (caption none, colour black, cursor 0, no limits).
void Window_ResetOperations();
