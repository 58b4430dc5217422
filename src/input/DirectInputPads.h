// DirectInput-shaped gamepads: the enumerated devices (without the controllers the XInput side serves), their
// objects, the per-step poll with points of view turned into hat directions, the controller mapping applied to
// mapped devices, and the pool of eight records that serve slots 4 to 11.
#pragma once

#include <cstdint>

class CGamepad;

constexpr int32_t DINPUT_POOL_SIZE = 8;
constexpr int32_t DINPUT_MAX_OBJECTS = 256;

// The eight pool records and the stack of free ones (the first taken is record 0).
void DInput_CreatePool();
// Enumerates and sets up the devices, then Gamepad_Init; the number of devices set up, -1 on failure.
int32_t DInput_Init();
// Gives the first n devices their records; slots[0 .. n-1] receive pool records 0 .. n-1.
void DInput_AssignPads(CGamepad** slots, int32_t n);
void DInput_Poll();
void DInput_Reenumerate();
void DInput_Shutdown();
int32_t DInput_TranslateButton(int32_t code);
int32_t DInput_TranslateAxis(int32_t code);
// Hat directions (1 up, 2 right, 4 down, 8 left) of a point-of-view value.
int32_t DInput_HatFromPov(uint32_t pov);
// The number of devices in the list.
int32_t DInput_DeviceCount();
