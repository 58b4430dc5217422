// The "Gamepad.." group of built-ins and its registration, which also loads the mapping database and the
// XInput-shaped back end.
#pragma once

void InitGamepadFunctions();
