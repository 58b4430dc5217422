// Virtual keys: rectangles in GUI coordinates that press a key (or a mouse button of device 0) while a pointer
// is down over them, and that can be drawn as plain white rectangles over the game. They come from the game's
// options file or from scripts; the table is created by IO_Init and freed by IO_End.
#pragma once

#include <cstdint>

class IniFile;
class IBuffer;

constexpr int32_t VIRTUAL_KEY_TABLE_SIZE = 128;
constexpr int16_t VIRTUAL_KEY_IN_USE = 1;
constexpr int16_t VIRTUAL_KEY_VISIBLE = 2;
// The tag that opens the block a game save carries.
constexpr int32_t VIRTUAL_KEY_SAVE_TAG = 852;

struct VirtualKey
{
    int16_t flags;
    int16_t slot;
    int32_t left, top;
    int32_t right, bottom;
    int32_t width, height;
    int32_t u, v;
    int32_t key;
    int32_t button; // used when key is 0: mouse button 1..5 of device 0
};

// The table (size 0 and no records before VirtualKey_CreateTable).
int32_t VirtualKey_TableSize();
VirtualKey* VirtualKey_Table();
void VirtualKey_CreateTable();
void VirtualKey_FreeTable();

// The first slot whose flags are 0, or null.
VirtualKey* VirtualKey_Alloc();
// Clears the flags of a valid slot.
void VirtualKey_Free(int32_t slot);
// Clears the flags of every slot (room end); the other fields stay.
void VirtualKey_ClearAll();

// Takes the IO_VIRTUAL_BUTTONS and IO_BUTTON_n sections of the options.
void VirtualKeys_LoadOptions(const IniFile& ini);
// The key code a KEY text gives, and the button a BUTTON text gives.
int32_t VirtualKeys_KeyFromText(const char* text);
int32_t VirtualKeys_ButtonFromText(const char* text);

// Touches from the previous-frame pointer records, merged into the frame copy's key and mouse flags.
void VirtualKeys_Update();
// Draws the visible keys over the window.
void VirtualKeys_Draw();
// The window-pixel rectangles (x1, y1, x2, y2 per visible key) the drawing emits, for a GUI size, letterbox
// offsets and window size; returns the number of keys written (at most `capacity`).
int32_t VirtualKeys_WindowRects(int32_t guiWidth, int32_t guiHeight, int32_t letterboxLeft, int32_t letterboxTop,
                                int32_t windowWidth, int32_t windowHeight, float (*out)[4], int32_t capacity);

// The block of a game save: tag, count and every slot.
void IO_SaveVirtualKeys(IBuffer* buffer);
bool IO_LoadVirtualKeys(IBuffer* buffer);
// Reads the same block as IO_LoadVirtualKeys and changes nothing but the buffer's position.
bool IO_CheckVirtualKeys(IBuffer* buffer);
