// The end of the X server under a running window. Xlib's own answer to a lost connection is exit(), whose clean-up
// destroys the window and then waits forever for the dead server to confirm it: the program would hang instead of
// ending. This ends it at once with a message and exit code 1.
#pragma once

namespace platform::window {

// Installs the process's answer to a lost X connection.
void XConnection_ExitOnLoss();

} // namespace platform::window
