// What an X server shows, asked of the server itself (DISPLAY): kept apart from the tests so that Xlib's macros
// meet no test code.
#pragma once

#include <string>

// True when a window right under the root (the top level of a server without a window manager) of exactly that title
// (its UTF-8 name, else its plain name) is mapped and viewable. False when the display cannot be opened.
bool XServer_WindowShown(const std::string& title);
