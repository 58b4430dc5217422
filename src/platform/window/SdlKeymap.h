// Translation of SDL key codes into the Windows-style virtual-key codes of window events.
#pragma once

#include <cstdint>

namespace platform::window {

// The virtual-key code of an SDL scancode (layout-independent keys) or keycode (letters and
// digits follow the keyboard layout); 0 when the key has none. extended is set for the keys
// that carry the extended-key flag (right Ctrl and Alt, the navigation block, keypad Enter
// and divide, the system keys).
int32_t SdlKeyToVirtualKey(int32_t scancode, int32_t keycode, bool* extended);

} // namespace platform::window
