// The keyboard and mouse state of the input module. It is kept twice: the message copy, written by the window
// procedure's handlers while events are pumped, and the frame copy, which IO_Update rebuilds from it once per
// game step and which every reader uses. Edges (pressed, released, wheel) collected between two steps are
// therefore visible for exactly one step, and a key pressed and released between two steps shows as both.
#pragma once

#include <cstdint>

constexpr int32_t IO_KEY_COUNT = 256;
constexpr int32_t IO_MOUSE_DEVICES = 10;
constexpr int32_t IO_MOUSE_BUTTONS = 5; // 1 left, 2 right, 3 middle, 4 and 5 the extra buttons
constexpr int32_t IO_STRING_CAPACITY = 1024;
constexpr int32_t IO_POINTER_COUNT = 128;

// Virtual-key codes the module treats specially.
constexpr int32_t VK_BACKSPACE_CHAR = 8;
constexpr int32_t VK_SHIFT_KEY = 0x10;
constexpr int32_t VK_LSHIFT_KEY = 0xA0;
constexpr int32_t VK_RSHIFT_KEY = 0xA1;
constexpr int32_t VK_NUMLOCK_KEY = 0x90;

struct InputFrameCopy
{
    uint8_t keyHeld[IO_KEY_COUNT];
    uint8_t keyPressed[IO_KEY_COUNT];
    uint8_t keyReleased[IO_KEY_COUNT];
    int32_t currentKey;
    int32_t lastKey;
    int32_t lastChar;
    uint32_t keyString[IO_STRING_CAPACITY + 1];
    int32_t mouseButton[IO_MOUSE_DEVICES];
    int32_t mouseLastButton[IO_MOUSE_DEVICES];
    uint8_t mouseHeld[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
    uint8_t mousePressed[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
    uint8_t mouseReleased[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
    uint8_t wheelUp[IO_MOUSE_DEVICES];
    uint8_t wheelDown[IO_MOUSE_DEVICES];
    int32_t mouseX, mouseY;
    int32_t rawX[IO_MOUSE_DEVICES];
    int32_t rawY[IO_MOUSE_DEVICES];
    int32_t cursorScreenX, cursorScreenY;
    // Set only from a recorded frame; the keyboard events read them as "some key is held/pressed/released".
    uint8_t anyHeld, anyPressed, anyReleased;
};

struct InputMessageCopy
{
    uint8_t keyHeld[IO_KEY_COUNT];
    uint8_t keyPressed[IO_KEY_COUNT];
    uint8_t keyReleased[IO_KEY_COUNT];
    int32_t currentKey;
    int32_t lastKey;
    int32_t lastChar;
    int32_t previousKey; // the current key before the last key-down
    uint32_t keyString[IO_STRING_CAPACITY + 1];
    // Mouse device 0 only.
    int32_t mouseButton;
    int32_t mouseLastButton;
    uint8_t mouseHeld[IO_MOUSE_BUTTONS];
    uint8_t mousePressed[IO_MOUSE_BUTTONS];
    uint8_t mouseReleased[IO_MOUSE_BUTTONS];
    uint8_t wheelUp, wheelDown;
    int32_t mouseX, mouseY;
};

// One pointer record: a negative state (bit 31) means the pointer is down. Record 0 follows the mouse.
struct PointerRecord
{
    int32_t state;
    int32_t x, y;
    int32_t extra;
    int32_t zero;
};

// The touches, written by the touch handlers: each finger on the window holds one of the mouse devices 1..9
// (device 0 stays the mouse) with its button 1 while it is down.
struct InputTouchCopy
{
    int64_t finger[IO_MOUSE_DEVICES]; // the finger holding each device while down[d] is set
    uint8_t down[IO_MOUSE_DEVICES];
    uint8_t pressed[IO_MOUSE_DEVICES];
    uint8_t released[IO_MOUSE_DEVICES];
    int32_t x[IO_MOUSE_DEVICES], y[IO_MOUSE_DEVICES];
};

struct InputState
{
    InputFrameCopy frame;
    InputMessageCopy message;
    InputTouchCopy touches;
    int32_t stringLength; // code units before the terminator, shared by both copies
    int32_t keyMap[IO_KEY_COUNT];
    bool firstUpdate;
};

InputState& IO_State();
// The pointer table and the copy of it that the main loop takes before each frame.
PointerRecord* IO_Pointers();
// The virtual keys consume the down state of the copy's records.
PointerRecord* IO_PreviousPointers();
void IO_CopyPointersToPrevious();

// ---- lifetime and per step ----
void IO_Init();
void IO_Update();
void IO_End();
// Rebuilds the frame copy's keyboard and mouse part from the message copy (step 3 of IO_Update).
void IO_MergeWindowInput();

// ---- handlers of the window procedure (message copy) ----
void IO_OnKeyDown(int32_t code, bool repeat);
void IO_OnKeyUp(int32_t code);
// One character as a Unicode code point; 8 is backspace, other codes below 32 are not stored.
void IO_OnChar(uint32_t code);
void IO_OnMouseButtonDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseButtonUp(int32_t button, int32_t x, int32_t y);
// Both report the event as handled.
bool IO_OnWheelUp();
bool IO_OnWheelDown();
void IO_OnMouseMove(int32_t x, int32_t y);
// A finger down on the window takes the lowest free device of 1..9 (none free: the finger is not followed), moves
// and lifts; x and y in client pixels. The next input update shows the device's button 1 held, pressed and
// released as it does the mouse's, and the device's position.
void IO_OnTouchDown(int64_t finger, int32_t x, int32_t y);
void IO_OnTouchMove(int64_t finger, int32_t x, int32_t y);
void IO_OnTouchUp(int64_t finger, int32_t x, int32_t y);
// Lifts every finger (the window lost the focus, so their lifting may never be told).
void IO_ReleaseTouches();

// ---- clearing ----
void IO_Clear();
void IO_ClearKeyboardState();
void IO_ClearMouseDevice(int32_t device);
void IO_ClearMouseButton(int32_t button, int32_t device);
void IO_ClearKey(int32_t key);

// ---- accessors (frame copy); out-of-range arguments read as 0 and are ignored by setters ----
bool IO_KeyDown(int32_t key);
bool IO_KeyPressed(int32_t key);
bool IO_KeyReleased(int32_t key);
bool IO_MouseButtonDown(int32_t button, int32_t device);
bool IO_MouseButtonPressed(int32_t button, int32_t device);
bool IO_MouseButtonReleased(int32_t button, int32_t device);
bool IO_WheelUp(int32_t device);
bool IO_WheelDown(int32_t device);
int32_t IO_GetMouseButton(int32_t device);
int32_t IO_GetMouseLastButton(int32_t device);
void IO_SetMouseButton(int32_t value, int32_t device);
void IO_SetMouseLastButton(int32_t value, int32_t device);
int32_t IO_GetKey();
void IO_SetKey(int32_t value);
int32_t IO_GetLastKey();
void IO_SetLastKey(int32_t value);
int32_t IO_GetLastChar();
void IO_SetLastChar(int32_t code);
// The frame copy's string as UTF-8, in a buffer of this module that the next call reuses.
const char* IO_GetKeyboardString();
// Null empties the string; otherwise at most 1024 characters of the UTF-8 text.
void IO_SetKeyboardString(const char* text);
int32_t IO_GetKeyMap(int32_t key);
void IO_SetKeyMap(int32_t key, int32_t code);
void IO_ResetKeyMap();
// The window-client position of mouse device 0..9 (0 for other devices).
int32_t IO_GetDeviceRawX(int32_t device);
int32_t IO_GetDeviceRawY(int32_t device);
void IO_GetDeviceRawPosition(int32_t device, int32_t* x, int32_t* y);

// ---- checks with the no-key/any-key and no-button/any-button codes ----
// Key 0: no key held; key 1: some key held; 2..255: that key; anything else false.
bool IO_KeyboardCheck(int32_t key);
bool IO_KeyboardCheckPressed(int32_t key);
bool IO_KeyboardCheckReleased(int32_t key);
// Button 0: none of 1..5 has the flag; -1: any has it; 1..5: that button; else 0. Results are 0 or 1.
void IO_MouseCheckButton(double* result, int32_t button, int32_t device);
void IO_MouseCheckButtonPressed(double* result, int32_t button, int32_t device);
void IO_MouseCheckButtonReleased(double* result, int32_t button, int32_t device);
