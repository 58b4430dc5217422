// The end of the X server under a running window. Xlib's own answer to a lost connection is exit(), whose clean-up
// destroys the window and then waits forever for the dead server to confirm it: the program would hang instead of
// ending. This ends it at once with a message and exit code 1 (SIGPIPE is ignored for it: a write to the closed
// connection must reach this answer instead of killing the process by the signal).
#pragma once

struct SDL_Window;

namespace platform::window {

// Installs the process's answer to a lost X connection.
void XConnection_ExitOnLoss();
// Watches a window for its destruction by another program (its server and connection stay): the errors its
// drawing then raises are taken without Xlib's report, which would end the program with the X error text; one
// line says what happened and XConnection_WindowDestroyed turns true.
void XConnection_WatchWindow(SDL_Window* window);
bool XConnection_WindowDestroyed();

} // namespace platform::window
