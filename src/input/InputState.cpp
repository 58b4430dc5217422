/*
 * Turns window messages into an input state that stays steady during a step. The handlers write
 * the message copy and the touch copy as events arrive; IO_Update clears the one-step flags,
 * merges both into the frame copy and then lets the recorder or the dump save or replace it. The
 * checks and getters read the frame copy only. A value written there alone lasts until the next
 * merge replaces it, which is why several setters and clears write the message copy too. Held
 * flags last until a release, pressed and released flags for one update.
 */
#include "input/InputState.h"

#include <cstring>

#include "core/CommandLine.h"
#include "input/Dialogs.h"
#include "input/Gamepad.h"
#include "input/InputRecorder.h"
#include "input/VirtualKeys.h"
#include "library/Utf8.h"
#include "platform/window/Window.h"
#include "render/WindowMapping.h"
#include "render/WindowState.h"

namespace {

// Built before main runs, so the key map already sends each key to itself and lookups work before
// IO_Init.
InputState g_state = [] {
    InputState s{};
    s.firstUpdate = true;
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k)
        s.keyMap[k] = k;
    return s;
}();

PointerRecord g_pointers[IO_POINTER_COUNT] = {};
PointerRecord g_previousPointers[IO_POINTER_COUNT] = {};

// The UTF-8 text of the keyboard string: 1024 characters of at most four bytes and a terminator.
char g_keyboardText[IO_STRING_CAPACITY * 4 + 1] = {};

bool ValidKey(int32_t k)
{
    return k >= 0 && k < IO_KEY_COUNT;
}
// Buttons count from 1 and the flag arrays from 0, hence the button - 1 wherever a valid button is
// used as an index.
bool ValidButton(int32_t b)
{
    return b >= 1 && b <= IO_MOUSE_BUTTONS;
}
bool ValidDevice(int32_t d)
{
    return d >= 0 && d < IO_MOUSE_DEVICES;
}

// A code outside the table is passed through unchanged, and a mapped result may also be out of
// range, so the handlers test the result again.
int32_t MapKey(int32_t code)
{
    return ValidKey(code) ? g_state.keyMap[code] : code;
}

// The message copy knows only device 0. Its position is left alone, so clearing the buttons does
// not move the mouse.
void ClearMessageMouse()
{
    InputMessageCopy& m = g_state.message;
    m.mouseButton = 0;
    m.mouseLastButton = 0;
    std::memset(m.mouseHeld, 0, sizeof m.mouseHeld);
    std::memset(m.mousePressed, 0, sizeof m.mousePressed);
    std::memset(m.mouseReleased, 0, sizeof m.mouseReleased);
    m.wheelUp = m.wheelDown = 0;
}

// Both copies are cleared; with only the frame copy emptied, the next merge would bring the held
// keys back.
void ClearKeyArrays()
{
    InputFrameCopy& f = g_state.frame;
    InputMessageCopy& m = g_state.message;
    std::memset(f.keyHeld, 0, sizeof f.keyHeld);
    std::memset(f.keyPressed, 0, sizeof f.keyPressed);
    std::memset(f.keyReleased, 0, sizeof f.keyReleased);
    std::memset(m.keyHeld, 0, sizeof m.keyHeld);
    std::memset(m.keyPressed, 0, sizeof m.keyPressed);
    std::memset(m.keyReleased, 0, sizeof m.keyReleased);
}

// Whether the operating system reports the key as down now (false without a window).
bool SystemKeyDown(int32_t key)
{
    platform::window::Window* w = Window_State().window.get();
    return w != nullptr && w->IsKeyDown(key);
}

// Key 0: none of the flags set; key 1: some flag set; 2..255: the flag; else false.
bool CheckKeys(const uint8_t* flags, int32_t key)
{
    // With only key 65 set, key 0 gives false, key 1 gives true and key 65 gives true. The flags
    // stored at 0 and 1 count towards the search but cannot be asked for alone.
    if (key == 0 || key == 1) {
        bool any = false;
        for (int32_t k = 0; k < IO_KEY_COUNT && !any; ++k)
            any = flags[k] != 0;
        return key == 1 ? any : !any;
    }
    return key >= 2 && key < IO_KEY_COUNT && flags[key] != 0;
}

void CheckButtons(double* result, const uint8_t (*flags)[IO_MOUSE_BUTTONS], int32_t button, int32_t device)
{
    static const uint8_t kNone[IO_MOUSE_BUTTONS] = {};
    // A device out of range reads as a row without buttons, so button 0 answers 1.0 for it and the
    // other values answer 0.0.
    const uint8_t* row = ValidDevice(device) ? flags[device] : kNone;
    bool any = false;
    for (int32_t b = 0; b < IO_MOUSE_BUTTONS; ++b)
        any = any || row[b] != 0;
    if (button == 0)
        *result = any ? 0.0 : 1.0;
    else if (button == -1)
        *result = any ? 1.0 : 0.0;
    else if (ValidButton(button))
        *result = row[button - 1] != 0 ? 1.0 : 0.0;
    else
        *result = 0.0;
}

// The touch devices: only a device a finger holds, or let go of since the last update, is written, so devices no
// finger uses keep what the frame copy holds (a recorded frame, a setter).
void MergeTouches()
{
    InputFrameCopy& f = g_state.frame;
    InputTouchCopy& t = g_state.touches;
    for (int32_t d = 1; d < IO_MOUSE_DEVICES; ++d) {
        // After a release has been merged once, its flag is cleared below and the device is
        // skipped from then on.
        if (!t.down[d] && !t.pressed[d] && !t.released[d]) continue;
        f.rawX[d] = t.x[d];
        f.rawY[d] = t.y[d];
        f.mouseHeld[d][0] = t.down[d];
        // The two one-step flags are only ever raised here; IO_Update has cleared the frame's
        // flags beforehand.
        if (t.pressed[d]) f.mousePressed[d][0] = 1;
        if (t.released[d]) f.mouseReleased[d][0] = 1;
        f.mouseButton[d] = t.down[d] ? 1 : 0;
        f.mouseLastButton[d] = 1;
        // The same state values that the mouse handlers give pointer 0 for button 1.
        g_pointers[d].state = t.down[d] ? static_cast<int32_t>(0x80000003u) : 0;
        g_pointers[d].x = t.x[d];
        g_pointers[d].y = t.y[d];
        g_pointers[d].zero = 0;
        // Taken over now, so a press or release shows in one update only.
        t.pressed[d] = 0;
        t.released[d] = 0;
    }
}

// The device a finger holds, or -1.
int32_t TouchDevice(int64_t finger)
{
    // The search starts at 1 because device 0 is the mouse. The down flag must be tested along
    // with the finger, since a released device still holds its last finger number.
    const InputTouchCopy& t = g_state.touches;
    for (int32_t d = 1; d < IO_MOUSE_DEVICES; ++d)
        if (t.down[d] && t.finger[d] == finger) return d;
    return -1;
}

} // namespace

// The reference can be written through: the recorder and the dump fill the frame copy this way.
InputState& IO_State()
{
    return g_state;
}
PointerRecord* IO_Pointers()
{
    return g_pointers;
}
PointerRecord* IO_PreviousPointers()
{
    return g_previousPointers;
}
void IO_CopyPointersToPrevious()
{
    std::memcpy(g_previousPointers, g_pointers, sizeof g_pointers);
}

// ---- lifetime and per step ----------------------------------------------------------------------------------

void IO_Init()
{
    // The dump is opened here, so the command-line settings must be in place before this call. The
    // window is handed a function that reads raw positions from the frame copy, so it sees
    // played-back positions as well.
    std::memset(g_previousPointers, 0, sizeof g_previousPointers);
    IO_Clear();
    IO_ResetKeyMap();
    InputDump_Open(g_CommandLine.inputFile, g_CommandLine.recordInput, g_CommandLine.playbackInput);
    VirtualKey_CreateTable();
    Window_SetDeviceMouseSource(IO_GetDeviceRawPosition);
}

void IO_End()
{
    Gamepad_Shutdown();
    InputDump_Close();
    VirtualKey_FreeTable();
}

void IO_Update()
{
    InputFrameCopy& f = g_state.frame;
    // Clears the one-step flags of all devices. Held flags stay, because no new message arrives
    // while a key simply remains down.
    std::memset(f.keyPressed, 0, sizeof f.keyPressed);
    std::memset(f.keyReleased, 0, sizeof f.keyReleased);
    std::memset(f.mousePressed, 0, sizeof f.mousePressed);
    std::memset(f.mouseReleased, 0, sizeof f.mouseReleased);
    std::memset(f.wheelUp, 0, sizeof f.wheelUp);
    std::memset(f.wheelDown, 0, sizeof f.wheelDown);
    // The desktop's asynchronous dialogs stay open while the game goes on: their answers are taken here.
    Dialog_Poll();
    // A dump replaces the whole frame, so the live merge, the gamepads, the virtual keys and the
    // recorder are all left out of this step.
    if (InputDump_Playing()) {
        InputDump_ReadFrame();
        return;
    }
    IO_MergeWindowInput();
    Gamepad_Update();
    VirtualKeys_Update();
    // Runs after the merge and the virtual keys, so a recording holds the finished frame and a
    // playback has the last word over live input. The dump is written after that and so contains
    // played-back frames as well.
    if (InputRecorder_State().recording)
        InputRecorder_RecordFrame();
    else if (InputRecorder_State().playing)
        InputRecorder_PlayFrame();
    InputDump_WriteFrame();
}

void IO_MergeWindowInput()
{
    InputFrameCopy& f = g_state.frame;
    InputMessageCopy& m = g_state.message;
    // On the first merge the message copy starts from the frame copy, so values set there before
    // the first update are not overwritten with zeros. The mouse position is not copied and stays
    // as the messages left it.
    if (g_state.firstUpdate) {
        g_state.firstUpdate = false;
        m.lastChar = f.lastChar;
        std::memcpy(m.keyString, f.keyString, sizeof m.keyString);
        m.lastKey = f.lastKey;
        m.currentKey = f.currentKey;
        std::memcpy(m.keyHeld, f.keyHeld, sizeof m.keyHeld);
        std::memcpy(m.keyPressed, f.keyPressed, sizeof m.keyPressed);
        std::memcpy(m.keyReleased, f.keyReleased, sizeof m.keyReleased);
        m.mouseLastButton = f.mouseLastButton[0];
        m.mouseButton = f.mouseButton[0];
        std::memcpy(m.mouseHeld, f.mouseHeld[0], sizeof m.mouseHeld);
        std::memcpy(m.mousePressed, f.mousePressed[0], sizeof m.mousePressed);
        std::memcpy(m.mouseReleased, f.mouseReleased[0], sizeof m.mouseReleased);
        m.wheelUp = f.wheelUp[0];
        m.wheelDown = f.wheelDown[0];
    }

    // Without a window the last known cursor position stays.
    if (platform::window::Window* w = Window_State().window.get())
        w->GetCursorScreenPos(&f.cursorScreenX, &f.cursorScreenY);
    f.mouseX = m.mouseX;
    f.mouseY = m.mouseY;
    f.rawX[0] = m.mouseX;
    f.rawY[0] = m.mouseY;
    g_pointers[0].x = m.mouseX;
    g_pointers[0].y = m.mouseY;
    g_pointers[0].zero = 0;

    // The side-specific shift keys come from the system's key state, not from messages.
    for (int32_t key : {VK_LSHIFT_KEY, VK_RSHIFT_KEY}) {
        // Must run before the held flags are copied below, because the frame still has the
        // previous step's state here. With left shift going down, before is false and pressed
        // becomes 1; in the next step before is true and pressed is 0; when it goes up, released
        // is 1 for one update.
        bool held = SystemKeyDown(key);
        bool before = f.keyHeld[key] != 0;
        if (held && m.keyHeld[VK_SHIFT_KEY]) {
            m.keyHeld[key] = 1;
            m.keyReleased[key] = 0;
            m.keyPressed[key] = before ? 0 : 1;
        } else {
            m.keyHeld[key] = 0;
            m.keyPressed[key] = 0;
            m.keyReleased[key] = before ? 1 : 0;
        }
    }

    f.lastChar = m.lastChar;
    std::memcpy(f.keyString, m.keyString, sizeof f.keyString);
    f.lastKey = m.lastKey;
    f.currentKey = m.currentKey;
    std::memcpy(f.keyHeld, m.keyHeld, sizeof f.keyHeld);
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
        // Flags are added and zeros are not copied, so a second merge within one step cannot lose
        // a press that the first one brought.
        if (m.keyPressed[k]) f.keyPressed[k] = 1;
        if (m.keyReleased[k]) f.keyReleased[k] = 1;
    }
    f.mouseLastButton[0] = m.mouseLastButton;
    f.mouseButton[0] = m.mouseButton;
    std::memcpy(f.mouseHeld[0], m.mouseHeld, sizeof m.mouseHeld);
    f.wheelUp[0] = m.wheelUp;
    f.wheelDown[0] = m.wheelDown;
    for (int32_t b = 0; b < IO_MOUSE_BUTTONS; ++b) {
        if (m.mousePressed[b]) f.mousePressed[0][b] = 1;
        if (m.mouseReleased[b]) f.mouseReleased[0][b] = 1;
    }

    // These have been delivered and must go, or the same press would be reported again in each
    // step. The held flags stay, since only a release message ends them.
    std::memset(m.keyPressed, 0, sizeof m.keyPressed);
    std::memset(m.keyReleased, 0, sizeof m.keyReleased);
    std::memset(m.mousePressed, 0, sizeof m.mousePressed);
    std::memset(m.mouseReleased, 0, sizeof m.mouseReleased);
    m.wheelUp = m.wheelDown = 0;

    MergeTouches();
}

// ---- handlers -----------------------------------------------------------------------------------------------

void IO_OnKeyDown(int32_t code, bool repeat)
{
    // The map is applied to both down and up, so they meet at the same code as long as the map is
    // not changed while the key is held.
    int32_t k = MapKey(code);
    if (!ValidKey(k)) return;
    InputMessageCopy& m = g_state.message;
    // Remembered so that IO_OnKeyUp can fall back to it. A repeat message makes the previous key
    // equal to the current one.
    m.previousKey = m.currentKey;
    m.currentKey = k;
    m.lastKey = k;
    // A key that is already held, or a repeat, gives no new press.
    if (!m.keyHeld[k] && !repeat) m.keyPressed[k] = 1;
    m.keyHeld[k] = 1;
}

void IO_OnKeyUp(int32_t code)
{
    int32_t k = MapKey(code);
    if (!ValidKey(k)) return;
    InputMessageCopy& m = g_state.message;
    if (k == m.currentKey) {
        int32_t p = m.previousKey;
        // Returns to the earlier key if that is still held: hold 65, then press 66, and releasing
        // 66 makes 65 current again. If 66 has repeated meanwhile, the previous key is 66 itself
        // and the current key becomes 0.
        m.currentKey = (ValidKey(p) && m.keyHeld[p] && p != k) ? p : 0;
    }
    // The pressed flag is left set, so a key tapped between two updates shows as pressed and
    // released but not as held. Mouse buttons differ: their release drops the press.
    m.keyHeld[k] = 0;
    m.keyReleased[k] = 1;
}

void IO_OnChar(uint32_t code)
{
    InputMessageCopy& m = g_state.message;
    m.lastChar = static_cast<int32_t>(code);
    int32_t& length = g_state.stringLength;
    // When the string is full, its last character moves to the front and the text starts over from
    // there: at length 1023 the character at 1022 goes to 0 and the new one to 1. This leaves room
    // for the terminator below.
    if (length >= IO_STRING_CAPACITY - 1) {
        m.keyString[0] = m.keyString[length - 1];
        length = 1;
    }
    if (code == VK_BACKSPACE_CHAR) {
        // Backspace on an empty string does nothing. Other codes below 32 change only lastChar and
        // are not added to the text.
        if (length > 0) --length;
    } else if (code >= 32) {
        m.keyString[length++] = code;
    }
    m.keyString[length] = 0;
}

void IO_OnMouseButtonDown(int32_t button, int32_t x, int32_t y)
{
    if (!ValidButton(button)) return;
    InputMessageCopy& m = g_state.message;
    m.mouseLastButton = button;
    m.mouseButton = button;
    if (!m.mouseHeld[button - 1]) m.mousePressed[button - 1] = 1;
    m.mouseHeld[button - 1] = 1;
    // Only button 1 drives pointer 0; the others change just the button flags.
    if (button == 1) {
        g_pointers[0].state = static_cast<int32_t>(0x80000003u);
        g_pointers[0].x = x;
        g_pointers[0].y = y;
        g_pointers[0].zero = 0;
    }
}

void IO_OnMouseButtonUp(int32_t button, int32_t x, int32_t y)
{
    if (!ValidButton(button)) return;
    InputMessageCopy& m = g_state.message;
    // The current button becomes 0 even if another button is still held; the held flags tell that.
    m.mouseButton = 0;
    m.mouseHeld[button - 1] = 0;
    m.mousePressed[button - 1] = 0;
    m.mouseReleased[button - 1] = 1;
    if (button == 1) {
        g_pointers[0].state = 0;
        g_pointers[0].x = x;
        g_pointers[0].y = y;
        g_pointers[0].zero = 0;
    }
}

// A flag and not a count, so several notches between two updates show as one.
bool IO_OnWheelUp()
{
    g_state.message.wheelUp = 1;
    return true;
}

bool IO_OnWheelDown()
{
    g_state.message.wheelDown = 1;
    return true;
}

// The new position reaches scripts only with the next merge.
void IO_OnMouseMove(int32_t x, int32_t y)
{
    g_state.message.mouseX = x;
    g_state.message.mouseY = y;
}

void IO_OnTouchDown(int64_t finger, int32_t x, int32_t y)
{
    InputTouchCopy& t = g_state.touches;
    // A finger that already holds a device keeps it; otherwise the lowest free one from 1 up is
    // taken. Fingers 7 and 8 get devices 1 and 2, and once 7 is lifted the next new finger gets
    // device 1.
    int32_t d = TouchDevice(finger);
    for (int32_t free = 1; d < 0 && free < IO_MOUSE_DEVICES; ++free)
        if (!t.down[free]) d = free;
    // With no device free the finger is ignored, and its moves and release find no device either.
    if (d < 0) return;
    if (!t.down[d]) t.pressed[d] = 1;
    t.down[d] = 1;
    t.finger[d] = finger;
    t.x[d] = x;
    t.y[d] = y;
}

void IO_OnTouchMove(int64_t finger, int32_t x, int32_t y)
{
    int32_t d = TouchDevice(finger);
    if (d < 0) return;
    g_state.touches.x[d] = x;
    g_state.touches.y[d] = y;
}

void IO_OnTouchUp(int64_t finger, int32_t x, int32_t y)
{
    int32_t d = TouchDevice(finger);
    if (d < 0) return;
    InputTouchCopy& t = g_state.touches;
    t.down[d] = 0;
    t.pressed[d] = 0; // as a mouse button: down and up between two updates shows only as released
    t.released[d] = 1;
    t.x[d] = x;
    t.y[d] = y;
}

// Lets go of all fingers at their last positions. Unlike in IO_OnTouchUp the pressed flag is kept,
// so a touch that began since the last update shows as both pressed and released.
void IO_ReleaseTouches()
{
    InputTouchCopy& t = g_state.touches;
    for (int32_t d = 1; d < IO_MOUSE_DEVICES; ++d) {
        if (!t.down[d]) continue;
        t.down[d] = 0;
        t.released[d] = 1;
    }
}

// ---- clearing -----------------------------------------------------------------------------------------------

void IO_Clear()
{
    InputFrameCopy& f = g_state.frame;
    InputMessageCopy& m = g_state.message;
    // The length must go with the two strings, or the next character would be stored at its old
    // index, behind the terminator. Touch devices, positions and the key map are not changed.
    // previousKey may go stale, as IO_OnKeyUp checks that the key is still held before using it.
    g_state.stringLength = 0;
    f.keyString[0] = 0;
    m.keyString[0] = 0;
    f.currentKey = f.lastKey = f.lastChar = 0;
    m.currentKey = m.lastKey = m.lastChar = 0;
    f.anyHeld = f.anyPressed = f.anyReleased = 0;
    ClearKeyArrays();
    ClearMessageMouse();
    f.mouseButton[0] = f.mouseLastButton[0] = 0;
    std::memset(f.mouseHeld[0], 0, sizeof f.mouseHeld[0]);
    std::memset(f.mousePressed[0], 0, sizeof f.mousePressed[0]);
    std::memset(f.mouseReleased[0], 0, sizeof f.mouseReleased[0]);
    f.wheelUp[0] = f.wheelDown[0] = 0;
}

void IO_ClearKeyboardState()
{
    InputFrameCopy& f = g_state.frame;
    InputMessageCopy& m = g_state.message;
    // The keyboard part of IO_Clear, but the typed text and its length are kept.
    f.currentKey = f.lastKey = f.lastChar = 0;
    m.currentKey = m.lastKey = m.lastChar = 0;
    f.anyHeld = f.anyPressed = f.anyReleased = 0;
    ClearKeyArrays();
}

void IO_ClearMouseDevice(int32_t device)
{
    if (!ValidDevice(device)) return;
    InputFrameCopy& f = g_state.frame;
    f.mouseButton[device] = f.mouseLastButton[device] = 0;
    std::memset(f.mouseHeld[device], 0, sizeof f.mouseHeld[device]);
    std::memset(f.mousePressed[device], 0, sizeof f.mousePressed[device]);
    std::memset(f.mouseReleased[device], 0, sizeof f.mouseReleased[device]);
    f.wheelUp[device] = f.wheelDown[device] = 0;
    // Only device 0 has a message copy. The touch copy is not cleared, so a finger still down
    // makes its device held again at the next merge.
    if (device == 0) ClearMessageMouse();
}

void IO_ClearMouseButton(int32_t button, int32_t device)
{
    if (!ValidButton(button) || !ValidDevice(device)) return;
    InputFrameCopy& f = g_state.frame;
    // Only the three flags go; the current and last button numbers keep their values.
    f.mouseHeld[device][button - 1] = f.mousePressed[device][button - 1] = f.mouseReleased[device][button - 1] = 0;
    if (device == 0) {
        InputMessageCopy& m = g_state.message;
        m.mouseHeld[button - 1] = m.mousePressed[button - 1] = m.mouseReleased[button - 1] = 0;
    }
}

void IO_ClearKey(int32_t key)
{
    if (!ValidKey(key)) return;
    InputFrameCopy& f = g_state.frame;
    InputMessageCopy& m = g_state.message;
    // Both copies, so the merge cannot set the key again. currentKey and lastKey may still name it
    // afterwards.
    f.keyHeld[key] = f.keyPressed[key] = f.keyReleased[key] = 0;
    m.keyHeld[key] = m.keyPressed[key] = m.keyReleased[key] = 0;
}

// ---- accessors ----------------------------------------------------------------------------------------------

bool IO_KeyDown(int32_t key)
{
    // A plain lookup, where 0 and 1 are ordinary indexes; IO_KeyboardCheck gives these two a
    // special meaning.
    return ValidKey(key) && g_state.frame.keyHeld[key] != 0;
}
bool IO_KeyPressed(int32_t key)
{
    return ValidKey(key) && g_state.frame.keyPressed[key] != 0;
}
bool IO_KeyReleased(int32_t key)
{
    return ValidKey(key) && g_state.frame.keyReleased[key] != 0;
}

bool IO_MouseButtonDown(int32_t button, int32_t device)
{
    return ValidButton(button) && ValidDevice(device) && g_state.frame.mouseHeld[device][button - 1] != 0;
}
bool IO_MouseButtonPressed(int32_t button, int32_t device)
{
    return ValidButton(button) && ValidDevice(device) && g_state.frame.mousePressed[device][button - 1] != 0;
}
bool IO_MouseButtonReleased(int32_t button, int32_t device)
{
    return ValidButton(button) && ValidDevice(device) && g_state.frame.mouseReleased[device][button - 1] != 0;
}
bool IO_WheelUp(int32_t device)
{
    return ValidDevice(device) && g_state.frame.wheelUp[device] != 0;
}
bool IO_WheelDown(int32_t device)
{
    return ValidDevice(device) && g_state.frame.wheelDown[device] != 0;
}

int32_t IO_GetMouseButton(int32_t device)
{
    return ValidDevice(device) ? g_state.frame.mouseButton[device] : 0;
}
int32_t IO_GetMouseLastButton(int32_t device)
{
    return ValidDevice(device) ? g_state.frame.mouseLastButton[device] : 0;
}
void IO_SetMouseButton(int32_t value, int32_t device)
{
    // A button number out of range is ignored, so 0 cannot be set this way. For device 0 the next
    // merge puts the message value back.
    if (ValidButton(value) && ValidDevice(device)) g_state.frame.mouseButton[device] = value;
}
void IO_SetMouseLastButton(int32_t value, int32_t device)
{
    if (ValidButton(value) && ValidDevice(device)) g_state.frame.mouseLastButton[device] = value;
}

int32_t IO_GetKey()
{
    return g_state.frame.currentKey;
}
void IO_SetKey(int32_t value)
{
    // As an unsigned number a negative value becomes very large, -1 turning into 4294967295, so
    // one comparison covers both ends. Only the frame copy is set, and the next merge replaces it.
    if (static_cast<uint32_t>(value) < static_cast<uint32_t>(IO_KEY_COUNT)) g_state.frame.currentKey = value;
}

int32_t IO_GetLastKey()
{
    return g_state.frame.lastKey;
}
void IO_SetLastKey(int32_t value)
{
    // Written to both copies so it outlasts the merge. Since the message copy's current key
    // becomes 0, the frame's current key follows at the next merge, not at once.
    g_state.frame.lastKey = value;
    g_state.message.lastKey = value;
    g_state.message.currentKey = 0;
}

int32_t IO_GetLastChar()
{
    return g_state.frame.lastChar;
}
void IO_SetLastChar(int32_t code)
{
    g_state.frame.lastChar = code;
    g_state.message.lastChar = code;
}

const char* IO_GetKeyboardString()
{
    // The result points into one static buffer that the next call overwrites, so a caller that
    // keeps the text must copy it.
    char* out = g_keyboardText;
    const uint32_t* units = g_state.frame.keyString;
    for (int32_t i = 0; i < IO_STRING_CAPACITY && units[i] != 0; ++i)
        UTF8_EncodeChar(&out, units[i]);
    *out = '\0';
    return g_keyboardText;
}

void IO_SetKeyboardString(const char* text)
{
    InputFrameCopy& f = g_state.frame;
    int32_t n = 0;
    // Null counts as empty text. The limit counts characters, not bytes, and the rest of a longer
    // text is dropped.
    if (text != nullptr) {
        const char* cursor = text;
        while (*cursor != '\0' && n < IO_STRING_CAPACITY)
            f.keyString[n++] = UTF8_DecodeChar(&cursor);
    }
    f.keyString[n] = 0;
    // Typing goes on after the new text because the length follows it, and the message copy gets
    // the same text, so the next merge does not undo the change.
    g_state.stringLength = n;
    std::memcpy(g_state.message.keyString, f.keyString, sizeof f.keyString);
}

int32_t IO_GetKeyMap(int32_t key)
{
    return ValidKey(key) ? g_state.keyMap[key] : key;
}
void IO_SetKeyMap(int32_t key, int32_t code)
{
    // The target code is not checked. Mapping a key to a code out of range, such as -1, silences
    // it, because the handlers drop such results.
    if (ValidKey(key)) g_state.keyMap[key] = code;
}
void IO_ResetKeyMap()
{
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k)
        g_state.keyMap[k] = k;
}

int32_t IO_GetDeviceRawX(int32_t device)
{
    return ValidDevice(device) ? g_state.frame.rawX[device] : 0;
}
int32_t IO_GetDeviceRawY(int32_t device)
{
    return ValidDevice(device) ? g_state.frame.rawY[device] : 0;
}
// Both outputs are written in any case, as 0 and 0 for a device out of range, so neither pointer
// may be null.
void IO_GetDeviceRawPosition(int32_t device, int32_t* x, int32_t* y)
{
    *x = IO_GetDeviceRawX(device);
    *y = IO_GetDeviceRawY(device);
}

// ---- checks -------------------------------------------------------------------------------------------------

bool IO_KeyboardCheck(int32_t key)
{
    // The three keyboard checks differ only in the flag array; keys 0 and 1 ask for no key and any
    // key.
    return CheckKeys(g_state.frame.keyHeld, key);
}
bool IO_KeyboardCheckPressed(int32_t key)
{
    return CheckKeys(g_state.frame.keyPressed, key);
}
bool IO_KeyboardCheckReleased(int32_t key)
{
    return CheckKeys(g_state.frame.keyReleased, key);
}

void IO_MouseCheckButton(double* result, int32_t button, int32_t device)
{
    // Writes 1.0 or 0.0 into the result. Buttons count from 1, while 0 asks for no button and -1
    // for any.
    CheckButtons(result, g_state.frame.mouseHeld, button, device);
}
void IO_MouseCheckButtonPressed(double* result, int32_t button, int32_t device)
{
    CheckButtons(result, g_state.frame.mousePressed, button, device);
}
void IO_MouseCheckButtonReleased(double* result, int32_t button, int32_t device)
{
    CheckButtons(result, g_state.frame.mouseReleased, button, device);
}
