// Destroying a window from a connection of the test's own.
#pragma once

// Destroys the window of that id on the X server named by DISPLAY; false when the server cannot be reached.
bool ForeignWindow_Destroy(unsigned long window);
