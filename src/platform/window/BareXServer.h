// Full screen on an X server that no window manager serves. SDL asks for a full-screen window through the
// desktop's window-manager protocol, so with nobody to answer (a bare server such as Xvfb alone) the window keeps
// its size and place while SDL already reports the display's size. These place the window themselves there.
#pragma once

#include <SDL.h>

namespace platform::window {

// True when the window lives on an X server with no running window manager that follows full-screen requests;
// false on other video drivers and where such a manager runs.
bool BareX_NeedsOwnPlacement(SDL_Window* window);

// Moves the window to (x, y) and sizes it to w × h pixels of the root window, raises it and waits until the server
// has done so. False when the window is not an X window.
bool BareX_Place(SDL_Window* window, const SDL_Rect& rect);

// Where the server has the window now, in root-window pixels (SDL's own idea of it may still wait for events not
// yet pumped). False when the window is not an X window.
bool BareX_GetPlacement(SDL_Window* window, SDL_Rect* rect);

} // namespace platform::window
