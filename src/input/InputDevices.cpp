#include "input/InputDevices.h"

void IO_PrepareWindow() {}

void IO_AttachWindow() {}

void IO_OnDeviceChange() {}
