/*
 * Opens its own connection to the X server, walks the root window's direct children and stops at
 * the first viewable one whose title matches. Each call connects and disconnects afresh, so no
 * state is kept between calls.
 */
#include "support/ShownWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// A window can go between the listing and the questions about it: the server's complaint is no failure here.
int IgnoreError(Display*, XErrorEvent*)
{
    // Xlib's default handler would end the process; it ignores the value returned here.
    return 0;
}

bool HasTitle(Display* display, Window window, const std::string& title)
{
    const Atom utf8Name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool same = false;
    if (XGetWindowProperty(display, window, utf8Name, 0, 4096, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        same = title == std::string(reinterpret_cast<const char*>(data), count);
        XFree(data);
        return same;
    }
    // Reached only when the UTF-8 name is absent or unreadable: a window that has one is judged by
    // it alone.
    data = nullptr;
    if (XGetWindowProperty(display, window, XA_WM_NAME, 0, 4096, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        // The count is in items, which equal bytes only in format 8.
        same = format == 8 && title == std::string(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return same;
}

} // namespace

bool XServer_WindowShown(const std::string& title)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    // The error handler is shared by the whole process, so the earlier one is kept and put back.
    XErrorHandler before = XSetErrorHandler(IgnoreError);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool shown = false;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count && !shown; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            shown = HasTitle(display, children[i], title);
        }
    }
    if (children != nullptr) XFree(children);
    // Makes the server's outstanding errors arrive while the ignoring handler is still installed.
    XSync(display, False);
    XSetErrorHandler(before);
    XCloseDisplay(display);
    return shown;
}
