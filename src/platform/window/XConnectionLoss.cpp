#include "platform/window/XConnectionLoss.h"

#include <SDL.h>

#include <unistd.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace platform::window {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

int OnConnectionLost(Display*)
{
    // Nothing that talks to the server can run any more, and exit()'s clean-up does: leave without it.
    static const char message[] = "The connection to the X server was lost: the window is gone.\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(1);
}

} // namespace

void XConnection_ExitOnLoss() { XSetIOErrorHandler(OnConnectionLost); }

#else

void XConnection_ExitOnLoss() {}

#endif

} // namespace platform::window
