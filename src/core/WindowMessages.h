// The two services of the main window that code below it needs: pumping the window's waiting messages, and
// showing a text in the program's message box. The window and its message box live above every area that asks
// (the pump in runner, the box in io), so each is one routine the owner installs at start-up and every caller
// reaches through here.
#pragma once

// Processes the window's waiting messages; nothing when no pump is installed. Callers keep their own rules about
// when to pump (the precise sleep only on the main thread, the interpreter every 4,096 branches).
void WindowMessages_Pump();
// Installs the pump (null: none). Runner installs its ProcessMessages at start-up.
void WindowMessages_SetPump(void (*pump)());

// Shows the text in the program's message box; false, with nothing shown, when no box is installed (the caller
// then writes the text to its own log).
bool WindowMessages_ShowBox(const char* text);
// Installs the message box (null: none). io installs its ShowMessageBox at start-up.
void WindowMessages_SetBox(void (*show)(const char* text));
