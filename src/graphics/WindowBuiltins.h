// The window built-ins (caption, colour, cursor, full screen, position and size, size limits,
// mouse, display outputs) and the clipboard and handle built-ins: thin shells over the window
// operations of the render back end.
#pragma once

#include "script/BuiltinTable.h"

#include <cstddef>

const BuiltinTableEntry* Graphics_WindowBuiltinTable(size_t* count);
// Registers the window table with the built-in registry.
void InitWindowFunctions();
// clipboard_has_text, clipboard_get_text, clipboard_set_text, window_handle and window_device:
// registered by the library as placeholders and bound here (after the library's registration).
const BuiltinTableEntry* Graphics_WindowServiceTable(size_t* count);
void BindWindowServiceFunctions();
