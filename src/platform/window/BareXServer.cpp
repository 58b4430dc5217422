#include "platform/window/BareXServer.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <vector>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace platform::window {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

bool X11Of(SDL_Window* window, Display** display, ::Window* xwindow)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return *display != nullptr && *xwindow != 0;
}

// A window-manager check window may name a window that no longer exists (its manager has gone): reading it then
// raises an X error, which must not end the program.
bool g_xError = false;
int NoteXError(Display*, XErrorEvent*)
{
    g_xError = true;
    return 0;
}

// The 32-bit items (at most `most`) of a property of the given type; none when it is missing or of another type.
std::vector<unsigned long> PropertyItems(Display* display, ::Window on, Atom property, Atom wanted, long most)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, on, property, 0, most, False, wanted, &type, &format, &count, &after, &data) ==
            Success &&
        type == wanted && format == 32 && data) {
        const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data) XFree(data);
    return items;
}

// The window named by a one-window property, or 0.
::Window WindowProperty(Display* display, ::Window on, Atom property)
{
    const std::vector<unsigned long> items = PropertyItems(display, on, property, XA_WINDOW, 1);
    return items.size() == 1 ? static_cast<::Window>(items[0]) : 0;
}

bool AtomListed(Display* display, ::Window on, Atom property, Atom wanted)
{
    const std::vector<unsigned long> atoms = PropertyItems(display, on, property, XA_ATOM, 4096);
    return std::find(atoms.begin(), atoms.end(), wanted) != atoms.end();
}

} // namespace

bool BareX_NeedsOwnPlacement(SDL_Window* window)
{
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!X11Of(window, &display, &xwindow)) return false;
    // A manager that follows the desktop protocol names its check window on the root window and on that window
    // itself, and lists the full-screen state among the ones it supports.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
    if (check == None || supported == None || fullscreen == None) return true;
    const ::Window root = DefaultRootWindow(display);
    XSync(display, False);
    g_xError = false;
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(NoteXError);
    const ::Window manager = WindowProperty(display, root, check);
    const bool alive = manager != 0 && WindowProperty(display, manager, check) == manager;
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!alive || g_xError) return true;
    return !AtomListed(display, root, supported, fullscreen);
}

bool BareX_Place(SDL_Window* window, const SDL_Rect& rect)
{
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!X11Of(window, &display, &xwindow) || rect.w <= 0 || rect.h <= 0) return false;
    XMoveResizeWindow(display, xwindow, rect.x, rect.y, static_cast<unsigned>(rect.w), static_cast<unsigned>(rect.h));
    XRaiseWindow(display, xwindow);
    XSync(display, False);
    return true;
}

bool BareX_GetPlacement(SDL_Window* window, SDL_Rect* rect)
{
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!X11Of(window, &display, &xwindow)) return false;
    XWindowAttributes attributes;
    ::Window child = 0;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(display, xwindow, &attributes) ||
        !XTranslateCoordinates(display, xwindow, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return false;
    *rect = SDL_Rect{x, y, attributes.width, attributes.height};
    return true;
}

#else

bool BareX_NeedsOwnPlacement(SDL_Window*) { return false; }
bool BareX_Place(SDL_Window*, const SDL_Rect&) { return false; }
bool BareX_GetPlacement(SDL_Window*, SDL_Rect*) { return false; }

#endif

} // namespace platform::window
