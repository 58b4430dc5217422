// Destroys a window of another client, as a program other than the game would (the X server and the game's
// connection stay): kept apart from the tests so that Xlib's macros meet no test code.
#include "ForeignWindowDestroy.h"

#include <X11/Xlib.h>

bool ForeignWindow_Destroy(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XDestroyWindow(display, static_cast<Window>(window));
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

bool XServer_KeyRepeatOff()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XAutoRepeatOff(display);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}
