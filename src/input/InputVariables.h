// The built-in variables of the keyboard and mouse: mouse_x, mouse_y, mouse_button, mouse_lastbutton,
// keyboard_key, keyboard_lastkey, keyboard_lastchar and keyboard_string.
#pragma once

void InputVariables_Provide();
