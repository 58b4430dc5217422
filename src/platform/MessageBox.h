// Modal message boxes. A box is shown only when a display is there, dialogs are allowed and the window library
// draws on screen (not SDL's "offscreen" or "dummy" video driver); otherwise the caller's text goes to the
// standard error stream and the call returns at once, so an unattended run never waits for a click.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Dialogs off for the whole process (the runner sets it for "-headless"; the environment variable
// TAVRINE_NO_DIALOGS does the same for test and CI runs).
void SetDialogsAllowed(bool allowed);
bool AreDialogsAllowed();
// Whether the environment names a desktop display (X or Wayland) to show windows on.
bool DisplayPresent();
// Whether SDL's video driver (the one in use, or the one SDL_VIDEODRIVER names first before video starts) draws
// nowhere visible: "offscreen" or "dummy".
bool WindowLibraryDrawsOffScreen();

// Told just before a box is shown (true) and just after it has closed (false), while the box blocks the calling
// thread: the debugger link keeps answering its debugger from a thread of its own meanwhile. Null: nobody.
using ModalHook = void (*)(bool opening);
void SetModalHook(ModalHook hook);

// Marks the time something modal blocks the calling thread (a message box, or a dialog provider answering a
// modal question): the hook hears the outermost scope open and close, once each, however scopes nest.
class ModalScope
{
public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
};

// Shows a box with the buttons (left to right) and returns the index of the chosen one; -1 when no box could be
// shown (no display, dialogs off, drawing off screen) -- the text has then been written to the standard error
// stream.
int ShowMessageBox(const std::string& caption, const std::string& text, const std::vector<std::string>& buttons);

} // namespace platform
