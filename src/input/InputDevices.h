// The input module's part in the life of the main window: set-up before and after the window is made, and the
// device-change notice of the window procedure.
#pragma once

// Before the window is created.
void IO_PrepareWindow();
// After the window exists.
void IO_AttachWindow();
// A device was added or removed.
void IO_OnDeviceChange();
