// The current room as the game loop and event dispatch see it. Only what they read so far; the room record,
// its layers, views and instance lists grow with the room area.
#pragma once

#include <cstdint>

class CRoom {
public:
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_persistent = false;
};

// The room being played; null before the first room starts and after the game ends.
extern CRoom* Run_Room;
