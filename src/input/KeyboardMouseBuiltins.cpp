// Shells of the keyboard and mouse built-ins: argument reading and results; the state is InputState's.
#include "core/ArgumentFetch.h"

#include "core/WindowMessages.h"
#include "input/InputBuiltins.h"
#include "input/InputState.h"
#include "platform/window/Window.h"
#include "render/WindowState.h"

namespace {

// The window state keeps ownership; the pointer is only borrowed and can be null, which each
// caller checks.
platform::window::Window* SystemWindow()
{
    return Window_State().window.get();
}

// Without a window every key reads as up.
bool SystemKeyDown(int32_t key)
{
    platform::window::Window* w = SystemWindow();
    return w != nullptr && w->IsKeyDown(key);
}

// Num Lock is on when it is toggled on and the key is not being held.
bool NumLockOn()
{
    platform::window::Window* w = SystemWindow();
    return w != nullptr && w->IsNumLockOn() && !w->IsKeyDown(VK_NUMLOCK_KEY);
}

// Only the low byte of the key code is sent, so 400 (0x190) goes out as 144 (0x90). Without a
// window nothing is sent.
void SendKey(int32_t key, bool release)
{
    if (platform::window::Window* w = SystemWindow()) w->SendKey(key & 0xFF, release);
}

// The special codes 0 (no key) and 1 (some key) are resolved inside IO_KeyboardCheck, so the
// argument is passed on unchanged here and in the two edge checks below.
void F_KeyboardCheck(BUILTIN_ARGS)
{
    Input_SetReal(result, IO_KeyboardCheck(Arg_GetInt32(args, 0)) ? 1 : 0);
}
void F_KeyboardCheckPressed(BUILTIN_ARGS)
{
    Input_SetReal(result, IO_KeyboardCheckPressed(Arg_GetInt32(args, 0)) ? 1 : 0);
}
void F_KeyboardCheckReleased(BUILTIN_ARGS)
{
    Input_SetReal(result, IO_KeyboardCheckReleased(Arg_GetInt32(args, 0)) ? 1 : 0);
}

// The system's key state now, past the frame copy and the key map.
void F_KeyboardCheckDirect(BUILTIN_ARGS)
{
    int32_t key = Arg_GetInt32(args, 0);
    bool down = false;
    // Key 1 asks for any key and stops at the first one found down. The scan starts at 8 because
    // the lower virtual-key codes include the mouse buttons, which would otherwise count as keys.
    // Key 0 has no "no key" meaning here, unlike in keyboard_check; it goes to the system query
    // like any other code.
    if (key == 1) {
        for (int32_t k = 8; k <= 254 && !down; ++k)
            down = SystemKeyDown(k);
    } else {
        down = SystemKeyDown(key);
    }
    Input_SetReal(result, down ? 1 : 0);
}

// The IO_ function writes its 0 or 1 through the pointer and handles the codes 0 and -1 itself.
// The device is fixed to 0, so touches on devices 1 to 9 are not seen by the mouse checks.
void F_MouseCheckButton(BUILTIN_ARGS)
{
    double value = 0.0;
    IO_MouseCheckButton(&value, Arg_GetInt32(args, 0), 0);
    Input_SetReal(result, value);
}
void F_MouseCheckButtonPressed(BUILTIN_ARGS)
{
    double value = 0.0;
    IO_MouseCheckButtonPressed(&value, Arg_GetInt32(args, 0), 0);
    Input_SetReal(result, value);
}
void F_MouseCheckButtonReleased(BUILTIN_ARGS)
{
    double value = 0.0;
    IO_MouseCheckButtonReleased(&value, Arg_GetInt32(args, 0), 0);
    Input_SetReal(result, value);
}
// The wheel flags are edges of the frame copy, so one is visible for a single step however often a
// script asks.
void F_MouseWheelUp(BUILTIN_ARGS)
{
    Input_SetReal(result, IO_WheelUp(0) ? 1 : 0);
}
void F_MouseWheelDown(BUILTIN_ARGS)
{
    Input_SetReal(result, IO_WheelDown(0) ? 1 : 0);
}

void F_KeyboardGetNumlock(BUILTIN_ARGS)
{
    Input_SetReal(result, NumLockOn() ? 1 : 0);
}
void F_KeyboardSetNumlock(BUILTIN_ARGS)
{
    bool on = Arg_GetBool(args, 0);
    // A key stroke flips the lock instead of setting it, so nothing is sent when the state already
    // matches.
    if (on == NumLockOn()) return;
    SendKey(VK_NUMLOCK_KEY, false);
    // The release completes the stroke; without it the key would stay down, and NumLockOn reads
    // false while it is held.
    SendKey(VK_NUMLOCK_KEY, true);
}
// Goes to the window's key sending and does not write InputState itself, so the frame copy does
// not change within this call.
void F_KeyboardKeyPress(BUILTIN_ARGS)
{
    SendKey(Arg_GetInt32(args, 0), false);
}
void F_KeyboardKeyRelease(BUILTIN_ARGS)
{
    SendKey(Arg_GetInt32(args, 0), true);
}

void F_KeyboardSetMap(BUILTIN_ARGS)
{
    IO_SetKeyMap(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}
void F_KeyboardGetMap(BUILTIN_ARGS)
{
    Input_SetReal(result, IO_GetKeyMap(Arg_GetInt32(args, 0)));
}
// Resets the whole map, not a single key, which is why it takes no argument.
void F_KeyboardUnsetMap(BUILTIN_ARGS)
{
    IO_ResetKeyMap();
}

// The clears pump the pending messages first, so a message still waiting cannot set the state again after them.
void F_KeyboardClear(BUILTIN_ARGS)
{
    int32_t key = Arg_GetInt32(args, 0);
    WindowMessages_Pump();
    IO_ClearKey(key);
}
void F_MouseClear(BUILTIN_ARGS)
{
    int32_t button = Arg_GetInt32(args, 0);
    WindowMessages_Pump();
    // -1 stands for all buttons, as in the mouse checks, and is expanded here to buttons 1 to 5 of
    // device 0. Other values are passed on as they are.
    if (button == -1) {
        for (int32_t b = 1; b <= IO_MOUSE_BUTTONS; ++b)
            IO_ClearMouseButton(b, 0);
    } else {
        IO_ClearMouseButton(button, 0);
    }
}
void F_IoClear(BUILTIN_ARGS)
{
    WindowMessages_Pump();
    IO_Clear();
}

// Built-ins with nothing to do on this platform.
void F_NoEffect(BUILTIN_ARGS) {}

// The last number of a row is the argument count and has to cover the highest index its function
// reads: keyboard_set_map reads arguments 0 and 1, so it has 2. The row order does not matter,
// because registration looks the entries up by name.
const BuiltinTableEntry kTable[] = {
    {"keyboard_get_numlock", F_KeyboardGetNumlock, 0},
    {"keyboard_set_numlock", F_KeyboardSetNumlock, 1},
    {"keyboard_key_press", F_KeyboardKeyPress, 1},
    {"keyboard_key_release", F_KeyboardKeyRelease, 1},
    {"keyboard_set_map", F_KeyboardSetMap, 2},
    {"keyboard_get_map", F_KeyboardGetMap, 1},
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
    {"keyboard_check", F_KeyboardCheck, 1},
    {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
    {"keyboard_check_released", F_KeyboardCheckReleased, 1},
    {"keyboard_check_direct", F_KeyboardCheckDirect, 1},
    {"mouse_check_button", F_MouseCheckButton, 1},
    {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
    {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
    {"mouse_wheel_up", F_MouseWheelUp, 0},
    {"mouse_wheel_down", F_MouseWheelDown, 0},
    {"keyboard_virtual_show", F_NoEffect, 4},
    {"keyboard_virtual_hide", F_NoEffect, 0},
    {"keyboard_virtual_status", F_NoEffect, 0},
    {"keyboard_virtual_height", F_NoEffect, 0},
    {"keyboard_clear", F_KeyboardClear, 1},
    {"mouse_clear", F_MouseClear, 1},
    {"io_clear", F_IoClear, 0},
    {"device_mouse_dbclick_enable", F_NoEffect, 0},
    {"browser_input_capture", F_NoEffect, 1},
};

} // namespace

// The count is computed from the array, so a new row is included without further changes. The
// table has static storage, so pointers to its entries stay valid after the call.
const BuiltinTableEntry* KeyboardMouseBuiltins_Table(size_t* count)
{
    *count = sizeof kTable / sizeof kTable[0];
    return kTable;
}
