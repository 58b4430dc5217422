// What the tests do on the X server from a connection of their own: destroying another client's window, and turning
// the server's key repeat off.
#pragma once

// Destroys the window of that id on the X server named by DISPLAY; false when the server cannot be reached.
bool ForeignWindow_Destroy(unsigned long window);
// Turns key repeat off on the X server named by DISPLAY (it stays off for every client until the server ends), so a
// key a test holds down while it waits for what the key did is never repeated; false when the server cannot be
// reached.
bool XServer_KeyRepeatOff();
