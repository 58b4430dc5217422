/*
 * Passes three moments in the main window's life on to the gamepad and joystick code: before it is
 * made, once it exists, and when a device comes or goes.
 */
#include "input/InputDevices.h"

#include "core/CommandLine.h"
#include "input/DirectInputPads.h"
#include "input/Gamepad.h"
#include "room/EventDispatch.h"

void IO_PrepareWindow()
{
    DInput_CreatePool();
}

void IO_AttachWindow()
{
    DInput_Init();
}

void IO_OnDeviceChange()
{
    XInput_CheckDevices();
    // The switch stops only this step; the XInput check and the joystick probe run either way.
    if (!g_CommandLine.noDirectInput) DInput_Reenumerate();
    Joystick_Probe(); // which legacy joysticks are there now
}
