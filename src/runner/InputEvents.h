// Keyboard and mouse events: once per game step the frame copy of the input state becomes Keyboard, Key Press
// and Key Release events per key code and Mouse events for buttons, the pointer entering or leaving instances
// and the wheel.
#pragma once

#include <cstdint>

void HandleKeyboard();
void HandleMouse();

// One event pass each.
void PerformKeyboardEvent(int32_t number);
void PerformKeyPressEvent(int32_t number);
void PerformKeyReleaseEvent(int32_t number);
// Mouse event `number` for the instances under the pointer (the position read by HandleMouse).
void PerformMouseEventAtPointer(int32_t number);
// Mouse event `number` for every instance that has it.
void PerformMouseEventAll(int32_t number);
// Mouse Enter and Mouse Leave from each instance's mouse-inside state.
void UpdateMouseEnterLeave();
