// The game's one top-level window and its window procedure: the platform window's events
// become the input module's messages (keys, characters, mouse buttons, wheel and position), focus,
// closing, full-screen toggling with Alt+Enter, resizing (which starts the display reset
// countdown) and size limits.
#pragma once

#include "platform/window/Window.h"
#include "render/WindowState.h"

#include <cstdint>
#include <memory>
#include <string>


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
// Whether Alt+Enter goes through the display module's full-screen switch (Window_SetFullscreen, which resets
// the graphics for the new size): RunnerStartUp turns it on once the window and its graphics exist, and off
// again as it frees them. While off, the platform window switches itself.
void Window_UseDisplayFullscreen(bool on);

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
