// The platform window: a top-level window with its event queue, cursor, full screen,
// clipboard and display queries. Two back ends: SDL2 (a real window) and headless (no
// window; events are injected, sizes are remembered).
//
// Keys are reported as Windows-style virtual-key codes (the codes the runner's input
// tables use), with the extended-key flag set for the right-hand Ctrl and Alt keys, the
// cursor and navigation block and the keypad Enter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::window {

enum class EventType
{
    None,
    Close,       // the user asked to close the window
    KeyDown,     // key, extended, repeat, alt (a system key when alt is held)
    KeyUp,       // key, extended, alt
    Char,        // codepoint
    SysKeyMenu,  // Alt+key menu command; param is the character (13 for Alt+Enter)
    MouseMove,   // x, y in client pixels
    MouseDown,   // button 1 left, 2 right, 3 middle, 4 X1, 5 X2; x, y
    MouseUp,     // button; x, y
    Wheel,       // wheelDelta (positive away from the user), x, y, modifiers
    FocusGained, // keyboard focus and activation
    FocusLost,
    Resized,     // width, height of the client area; sizeKind 0 restored, 1 minimised, 2 maximised
    SizeMoveBegin,
    SizeMoveEnd,
    DeviceChange, // a device (gamepad) was added or removed
    Destroyed,    // another program destroyed the window: the game ends as when its X server goes
    TouchDown,    // a finger touched the window: finger (an id kept until it lifts), x, y in client pixels
    TouchMove,    // finger, x, y
    TouchUp,      // finger, x, y
};

// Modifier bits of Event::modifiers (the wheel's key-state mask).
enum Modifier : uint32_t
{
    Mod_Shift = 0x1,
    Mod_Alt = 0x2,
    Mod_Ctrl = 0x4,
    Mod_LeftButton = 0x8,
    Mod_RightButton = 0x10,
    Mod_MiddleButton = 0x20,
};

struct Event
{
    EventType type = EventType::None;
    int32_t key = 0;
    bool extended = false;
    bool repeat = false;
    bool alt = false;
    uint32_t codepoint = 0;
    int32_t param = 0;
    int32_t button = 0;
    int32_t x = 0, y = 0;
    int32_t wheelDelta = 0;
    int32_t width = 0, height = 0;
    int32_t sizeKind = 0;
    uint32_t modifiers = 0;
    int64_t finger = 0;
};

enum class Cursor
{
    None,
    Arrow,
    Cross,
    IBeam,
    SizeNESW,
    SizeNS,
    SizeNWSE,
    SizeWE,
    UpArrow, // no such system cursor here: shown as the arrow
    Wait,
    Hand,
    No,
    AppStarting,
    Help, // no such system cursor here: shown as the arrow
    SizeAll,
};

struct Bounds
{
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// One display output (a monitor of some adapter): its rectangle on the desktop and the refresh
// rate of its current mode (0 when unknown).
struct DisplayOutput
{
    Bounds desktop;
    int32_t refreshRate = 0;
    std::string name;
};

struct WindowDesc
{
    std::string title;
    int32_t x = -1, y = -1; // -1: centred
    int32_t width = 640, height = 480;
    bool borderless = false;
    bool resizable = false;
    bool visible = false; // created hidden; shown at the first present
};

class Window
{
public:
    virtual ~Window() = default;

    virtual bool IsHeadless() const = 0;
    // The SDL window behind a real window (null when headless); only platform code uses it.
    virtual void* NativeHandle() const = 0;

    virtual bool PollEvent(Event* out) = 0;

    virtual void SetCaption(const std::string& text) = 0;
    virtual std::string GetCaption() const = 0;
    virtual void GetClientSize(int32_t* w, int32_t* h) const = 0;
    virtual void SetClientSize(int32_t w, int32_t h) = 0;
    virtual void GetPosition(int32_t* x, int32_t* y) const = 0;
    virtual void SetPosition(int32_t x, int32_t y) = 0;
    // Size limits of the client area; 0 or less means none.
    virtual void SetSizeLimits(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) = 0;

    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
    virtual void Minimize() = 0;
    virtual void Restore() = 0;
    virtual void BringToFront() = 0;
    virtual bool HasFocus() const = 0;

    // The keyboard as the system sees it now, by virtual-key code (the side-specific Shift, Ctrl and Alt codes
    // 0xA0 to 0xA5 included; codes 1 to 6 are the mouse buttons).
    virtual bool IsKeyDown(int32_t virtualKey) const = 0;
    virtual bool IsNumLockOn() const = 0;
    // A synthesised key press or release: it reaches the event queue like a real one (Num Lock toggles).
    virtual void SendKey(int32_t virtualKey, bool release) = 0;

    virtual void SetCursor(Cursor cursor) = 0;
    virtual Cursor GetCursor() const = 0;
    virtual void SetMouseCapture(bool on) = 0;
    // Cursor position in screen coordinates.
    virtual void GetCursorScreenPos(int32_t* x, int32_t* y) const = 0;
    virtual void SetCursorScreenPos(int32_t x, int32_t y) = 0;

    // Full screen is a borderless window covering the display.
    virtual bool SetFullscreen(bool on) = 0;
    virtual bool IsFullscreen() const = 0;

    virtual Bounds GetDisplayBounds() const = 0;
    virtual int32_t GetRefreshRate() const = 0;

    virtual std::string GetClipboardText() const = 0;
    virtual void SetClipboardText(const std::string& text) = 0;
    virtual bool HasClipboardText() const = 0;

    // Every display output of every adapter, adapters in order and each adapter's outputs from
    // its first.
    virtual std::vector<DisplayOutput> GetOutputs() const = 0;
    // The output that shows the window (an index into GetOutputs), -1 when none can be told.
    virtual int32_t GetOutputIndex() const = 0;
    // Blocks until the next vertical blank of an output; false when this output cannot be
    // waited on (the caller then paces by sleeping).
    virtual bool WaitForVBlank(int32_t output) = 0;
    // The refresh rate the desktop compositor reports, 0 when it reports none.
    virtual double GetCompositionRefreshRate() const = 0;
};

// Screen size and refresh rate of the primary display before any window exists.
struct DisplayInfo
{
    int32_t width = 1920;
    int32_t height = 1080;
    int32_t refreshRate = 60;
};
// headless: the fixed headless display; otherwise SDL's primary display (false when SDL's
// video cannot start).
bool QueryDisplay(bool headless, DisplayInfo* out);

// A real window (SDL2 with an OpenGL 3.3 core context possible on it). Null with a message in
// error when SDL's video cannot start or the window cannot be made.
std::unique_ptr<Window> CreateSdlWindow(const WindowDesc& desc, std::string* error);

class HeadlessWindow;
std::unique_ptr<HeadlessWindow> CreateHeadlessWindow(const WindowDesc& desc);

} // namespace platform::window
