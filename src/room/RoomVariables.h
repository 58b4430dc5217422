// The global built-in variables of the current room: room size, caption, speed and persistence, the instance
// list, the room order's ends, the legacy backgrounds and the eight views.
#pragma once

// Hands the room's getters and setters to the built-in variable table (after Variable_BuiltIn_Init).
void RoomVariables_Provide();
