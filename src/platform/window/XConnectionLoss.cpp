#include "platform/window/XConnectionLoss.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>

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

std::atomic<unsigned long> g_watched{0};
std::atomic<bool> g_destroyed{false};
XErrorHandler g_otherErrors = nullptr;
bool g_errorHandlerInstalled = false;

int OnXError(Display* display, XErrorEvent* error)
{
    const bool aboutTheWindow = error->error_code == BadDrawable || error->error_code == BadWindow;
    if (aboutTheWindow && g_watched.load() != 0 && error->resourceid == g_watched.load()) {
        if (!g_destroyed.exchange(true)) {
            static const char message[] = "The window was destroyed by another program: the game ends.\n";
            ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
            (void)ignored;
        }
        return 0;
    }
    // Once the window is gone, what still draws to it fails the same way: nothing more to say.
    if (g_destroyed.load() && (aboutTheWindow || error->error_code == BadMatch)) return 0;
    return g_otherErrors != nullptr ? g_otherErrors(display, error) : 0;
}

} // namespace

void XConnection_ExitOnLoss()
{
    XSetIOErrorHandler(OnConnectionLost);
    // The X library writes with writev(), which raises SIGPIPE once the server's end has closed: its default
    // action would kill the program by the signal before the library sees the error and reaches the handler
    // above. Ignored, the write fails with EPIPE and the loss ends the game with its line and exit code 1.
    signal(SIGPIPE, SIG_IGN);
}

void XConnection_WatchWindow(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    g_watched.store(static_cast<unsigned long>(info.info.x11.window));
    g_destroyed.store(false);
    if (!g_errorHandlerInstalled) {
        g_otherErrors = XSetErrorHandler(OnXError);
        g_errorHandlerInstalled = true;
    }
}

bool XConnection_WindowDestroyed() { return g_destroyed.load(); }

#else

void XConnection_ExitOnLoss() {}
void XConnection_WatchWindow(SDL_Window*) {}
bool XConnection_WindowDestroyed() { return false; }

#endif

} // namespace platform::window
