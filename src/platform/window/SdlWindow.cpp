// The real window over SDL2. The window is made with an OpenGL 3.3 core context in mind:
// the GPU stand-in creates its context on it.
#include "platform/window/BareXServer.h"
#include "platform/window/SdlKeymap.h"
#include "platform/window/Window.h"
#include "platform/window/XConnectionLoss.h"

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <string>

namespace platform::window {

namespace {

// The keys whose virtual-key code is also the control character they type.
bool IsControlCharacterKey(int32_t key)
{
    return key == 8 || key == 9 || key == 13 || key == 27;
}

class SdlWindow final : public Window
{
public:
    SdlWindow(SDL_Window* w) : m_window(w), m_id(SDL_GetWindowID(w)) {}
    ~SdlWindow() override
    {
        for (SDL_Cursor* c : m_cursors)
            if (c) SDL_FreeCursor(c);
        // A window another program destroyed is not destroyed again (the server would answer with an error that
        // Xlib reports as the program ends): its records go with the process.
        if (XConnection_WindowDestroyed()) return;
        SDL_DestroyWindow(m_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool IsHeadless() const override { return false; }
    void* NativeHandle() const override { return m_window; }

    bool PollEvent(Event* out) override
    {
        if (!m_destroyedReported && XConnection_WindowDestroyed()) {
            m_destroyedReported = true;
            Event gone;
            gone.type = EventType::Destroyed;
            m_pending.push_back(gone);
        }
        while (m_pending.empty()) {
            SDL_Event e;
            if (!SDL_PollEvent(&e)) return false;
            Translate(e);
        }
        *out = m_pending.front();
        m_pending.pop_front();
        return true;
    }

    void SetCaption(const std::string& text) override { SDL_SetWindowTitle(m_window, text.c_str()); }
    std::string GetCaption() const override { return SDL_GetWindowTitle(m_window); }
    void GetClientSize(int32_t* w, int32_t* h) const override
    {
        int ww = 0, hh = 0;
        SDL_GetWindowSize(m_window, &ww, &hh);
        if (w) *w = ww;
        if (h) *h = hh;
    }
    void SetClientSize(int32_t w, int32_t h) override { SDL_SetWindowSize(m_window, w, h); }
    void GetPosition(int32_t* x, int32_t* y) const override
    {
        int xx = 0, yy = 0;
        SDL_GetWindowPosition(m_window, &xx, &yy);
        if (x) *x = xx;
        if (y) *y = yy;
    }
    void SetPosition(int32_t x, int32_t y) override { SDL_SetWindowPosition(m_window, x, y); }
    void SetSizeLimits(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) override
    {
        SDL_SetWindowMinimumSize(m_window, minW > 0 ? minW : 0, minH > 0 ? minH : 0);
        SDL_SetWindowMaximumSize(m_window, maxW > 0 ? maxW : 0, maxH > 0 ? maxH : 0);
    }
    void Show() override
    {
        SDL_ShowWindow(m_window);
        if (IsFullscreen() && BareX_NeedsOwnPlacement(m_window)) BareX_Place(m_window, DisplayRect());
    }
    void Hide() override { SDL_HideWindow(m_window); }
    bool IsVisible() const override { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_SHOWN) != 0; }
    void Minimize() override { SDL_MinimizeWindow(m_window); }
    void Restore() override { SDL_RestoreWindow(m_window); }
    void BringToFront() override
    {
        SDL_ShowWindow(m_window);
        SDL_RaiseWindow(m_window);
    }
    bool HasFocus() const override { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_INPUT_FOCUS) != 0; }

    bool IsKeyDown(int32_t vk) const override
    {
        if (vk >= 1 && vk <= 6 && vk != 3) {
            static const int kButtons[] = {0, SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, 0, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1,
                                           SDL_BUTTON_X2};
            return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON(kButtons[vk])) != 0;
        }
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        auto down = [&](SDL_Scancode sc) { return sc < count && keys[sc] != 0; };
        switch (vk) {
        case 0xA0: return down(SDL_SCANCODE_LSHIFT);
        case 0xA1: return down(SDL_SCANCODE_RSHIFT);
        case 0xA2: return down(SDL_SCANCODE_LCTRL);
        case 0xA3: return down(SDL_SCANCODE_RCTRL);
        case 0xA4: return down(SDL_SCANCODE_LALT);
        case 0xA5: return down(SDL_SCANCODE_RALT);
        default: break;
        }
        if (vk <= 0 || vk > 255) return false;
        for (int sc = 0; sc < count; ++sc) {
            if (!keys[sc]) continue;
            bool ext = false;
            if (SdlKeyToVirtualKey(sc, SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc)), &ext) == vk) return true;
        }
        return false;
    }
    bool IsNumLockOn() const override { return (SDL_GetModState() & KMOD_NUM) != 0; }
    void SendKey(int32_t vk, bool release) override
    {
        vk &= 0xFF;
        if (vk == 0x90 && !release) SDL_SetModState(static_cast<SDL_Keymod>(SDL_GetModState() ^ KMOD_NUM));
        Event e;
        e.type = release ? EventType::KeyUp : EventType::KeyDown;
        e.key = vk;
        Push(e);
    }

    void SetCursor(Cursor cursor) override
    {
        m_cursor = cursor;
        if (cursor == Cursor::None) {
            SDL_ShowCursor(SDL_DISABLE);
            return;
        }
        SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
        switch (cursor) {
        case Cursor::Cross: id = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
        case Cursor::IBeam: id = SDL_SYSTEM_CURSOR_IBEAM; break;
        case Cursor::SizeNESW: id = SDL_SYSTEM_CURSOR_SIZENESW; break;
        case Cursor::SizeNS: id = SDL_SYSTEM_CURSOR_SIZENS; break;
        case Cursor::SizeNWSE: id = SDL_SYSTEM_CURSOR_SIZENWSE; break;
        case Cursor::SizeWE: id = SDL_SYSTEM_CURSOR_SIZEWE; break;
        case Cursor::Wait: id = SDL_SYSTEM_CURSOR_WAIT; break;
        case Cursor::Hand: id = SDL_SYSTEM_CURSOR_HAND; break;
        case Cursor::No: id = SDL_SYSTEM_CURSOR_NO; break;
        case Cursor::AppStarting: id = SDL_SYSTEM_CURSOR_WAITARROW; break;
        case Cursor::SizeAll: id = SDL_SYSTEM_CURSOR_SIZEALL; break;
        default: id = SDL_SYSTEM_CURSOR_ARROW; break; // the up arrow and help cursors too
        }
        if (!m_cursors[id]) m_cursors[id] = SDL_CreateSystemCursor(id);
        if (m_cursors[id]) SDL_SetCursor(m_cursors[id]);
        SDL_ShowCursor(SDL_ENABLE);
    }
    Cursor GetCursor() const override { return m_cursor; }
    void SetMouseCapture(bool on) override { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }
    void GetCursorScreenPos(int32_t* x, int32_t* y) const override
    {
        int xx = 0, yy = 0;
        SDL_GetGlobalMouseState(&xx, &yy);
        if (x) *x = xx;
        if (y) *y = yy;
    }
    void SetCursorScreenPos(int32_t x, int32_t y) override { SDL_WarpMouseGlobal(x, y); }

    bool SetFullscreen(bool on) override
    {
        const bool was = IsFullscreen();
        const bool ownPlacement = BareX_NeedsOwnPlacement(m_window);
        if (on && !was && ownPlacement && !BareX_GetPlacement(m_window, &m_windowed)) m_windowed = SDL_Rect{0, 0, 0, 0};
        if (SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
        // With no window manager to do it, the window covers its display itself, and goes back to where and how
        // large it was when it leaves full screen.
        if (ownPlacement) {
            if (on)
                BareX_Place(m_window, DisplayRect());
            else if (was && m_windowed.w > 0 && m_windowed.h > 0)
                BareX_Place(m_window, m_windowed);
        }
        return true;
    }
    bool IsFullscreen() const override { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

    Bounds GetDisplayBounds() const override
    {
        const SDL_Rect r = DisplayRect();
        return Bounds{r.x, r.y, r.w, r.h};
    }
    int32_t GetRefreshRate() const override
    {
        SDL_DisplayMode mode;
        int index = SDL_GetWindowDisplayIndex(m_window);
        if (SDL_GetCurrentDisplayMode(index < 0 ? 0 : index, &mode) != 0 || mode.refresh_rate <= 0) return 60;
        return mode.refresh_rate;
    }

    std::string GetClipboardText() const override
    {
        char* text = SDL_GetClipboardText();
        std::string s = text ? text : "";
        SDL_free(text);
        return s;
    }
    void SetClipboardText(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }
    bool HasClipboardText() const override { return SDL_HasClipboardText() == SDL_TRUE; }

    std::vector<DisplayOutput> GetOutputs() const override
    {
        std::vector<DisplayOutput> out;
        int count = SDL_GetNumVideoDisplays();
        for (int i = 0; i < count; ++i) {
            SDL_Rect r{0, 0, 0, 0};
            if (SDL_GetDisplayBounds(i, &r) != 0) continue;
            DisplayOutput o;
            o.desktop = Bounds{r.x, r.y, r.w, r.h};
            SDL_DisplayMode mode;
            if (SDL_GetCurrentDisplayMode(i, &mode) == 0 && mode.refresh_rate > 0) o.refreshRate = mode.refresh_rate;
            const char* name = SDL_GetDisplayName(i);
            o.name = name ? name : "";
            out.push_back(o);
        }
        return out;
    }
    int32_t GetOutputIndex() const override { return SDL_GetWindowDisplayIndex(m_window); }
    // SDL offers no wait for a vertical blank apart from the swap itself.
    bool WaitForVBlank(int32_t) override { return false; }
    double GetCompositionRefreshRate() const override { return 0.0; }

private:
    SDL_Rect DisplayRect() const
    {
        SDL_Rect r{0, 0, 640, 480};
        int index = SDL_GetWindowDisplayIndex(m_window);
        SDL_GetDisplayBounds(index < 0 ? 0 : index, &r);
        return r;
    }

    static uint32_t Modifiers()
    {
        uint32_t mods = 0;
        SDL_Keymod km = SDL_GetModState();
        if (km & KMOD_SHIFT) mods |= Mod_Shift;
        if (km & KMOD_ALT) mods |= Mod_Alt;
        if (km & KMOD_CTRL) mods |= Mod_Ctrl;
        uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
        if (buttons & SDL_BUTTON(SDL_BUTTON_LEFT)) mods |= Mod_LeftButton;
        if (buttons & SDL_BUTTON(SDL_BUTTON_RIGHT)) mods |= Mod_RightButton;
        if (buttons & SDL_BUTTON(SDL_BUTTON_MIDDLE)) mods |= Mod_MiddleButton;
        return mods;
    }

    void Push(const Event& e) { m_pending.push_back(e); }

    void Translate(const SDL_Event& e)
    {
        Event ev;
        switch (e.type) {
        case SDL_QUIT:
            ev.type = EventType::Close;
            Push(ev);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.windowID != m_id) break;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: ev.type = EventType::Close; break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: ev.type = EventType::FocusGained; break;
            case SDL_WINDOWEVENT_FOCUS_LOST: ev.type = EventType::FocusLost; break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_RESTORED:
                ev.type = EventType::Resized;
                GetClientSize(&ev.width, &ev.height);
                ev.sizeKind = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MAXIMIZED) ? 2 : 0;
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                ev.type = EventType::Resized;
                ev.sizeKind = 1;
                break;
            default: break;
            }
            if (ev.type != EventType::None) Push(ev);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (e.key.windowID != m_id && e.key.windowID != 0) break;
            ev.key = SdlKeyToVirtualKey(e.key.keysym.scancode, e.key.keysym.sym, &ev.extended);
            if (ev.key == 0) break;
            ev.type = e.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp;
            ev.repeat = e.key.repeat != 0;
            ev.alt = (e.key.keysym.mod & KMOD_ALT) != 0 || ev.key == 18;
            ev.modifiers = Modifiers();
            Push(ev);
            // SDL makes text only of printable characters: Backspace, Tab, Enter and Escape give their control
            // character after the key, as a character message would (each repeat too, none with Alt held).
            if (e.type == SDL_KEYDOWN && !ev.alt && IsControlCharacterKey(ev.key)) {
                Event c;
                c.type = EventType::Char;
                c.codepoint = static_cast<uint32_t>(ev.key);
                Push(c);
            }
            // Alt+Enter raises the menu command of the window after the key itself.
            if (e.type == SDL_KEYDOWN && ev.key == 13 && (e.key.keysym.mod & KMOD_ALT)) {
                Event menu;
                menu.type = EventType::SysKeyMenu;
                menu.param = 13;
                Push(menu);
            }
            break;
        }
        case SDL_TEXTINPUT: {
            // One event per code point of the UTF-8 text.
            const unsigned char* s = reinterpret_cast<const unsigned char*>(e.text.text);
            while (*s) {
                uint32_t cp = *s;
                int extra = 0;
                if (cp >= 0xF0) {
                    cp &= 0x07;
                    extra = 3;
                } else if (cp >= 0xE0) {
                    cp &= 0x0F;
                    extra = 2;
                } else if (cp >= 0xC0) {
                    cp &= 0x1F;
                    extra = 1;
                }
                ++s;
                for (int i = 0; i < extra && (*s & 0xC0) == 0x80; ++i, ++s) cp = (cp << 6) | (*s & 0x3F);
                Event c;
                c.type = EventType::Char;
                c.codepoint = cp;
                Push(c);
            }
            break;
        }
        case SDL_MOUSEMOTION:
            // SDL's copy of a touch as the mouse: the finger comes as a touch of its own, and the mouse stays the
            // mouse (a tap would otherwise be seen twice, by the mouse and by the finger).
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            ev.type = EventType::MouseMove;
            ev.x = e.motion.x;
            ev.y = e.motion.y;
            Push(ev);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            ev.type = e.type == SDL_MOUSEBUTTONDOWN ? EventType::MouseDown : EventType::MouseUp;
            switch (e.button.button) {
            case SDL_BUTTON_LEFT: ev.button = 1; break;
            case SDL_BUTTON_RIGHT: ev.button = 2; break;
            case SDL_BUTTON_MIDDLE: ev.button = 3; break;
            case SDL_BUTTON_X1: ev.button = 4; break;
            case SDL_BUTTON_X2: ev.button = 5; break;
            default: return;
            }
            ev.x = e.button.x;
            ev.y = e.button.y;
            Push(ev);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            if (e.tfinger.windowID != 0 && e.tfinger.windowID != m_id) break;
            // SDL's copy of the mouse as a finger (when asked for): the mouse is device 0 already.
            if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
            ev.type = e.type == SDL_FINGERDOWN ? EventType::TouchDown
                      : e.type == SDL_FINGERUP ? EventType::TouchUp
                                               : EventType::TouchMove;
            // A finger is told apart by its device and its number on that device.
            ev.finger = static_cast<int64_t>((static_cast<uint64_t>(e.tfinger.touchId) << 32) ^
                                             static_cast<uint64_t>(e.tfinger.fingerId));
            // SDL gives the place as a fraction of the window.
            int32_t w = 0, h = 0;
            GetClientSize(&w, &h);
            ev.x = static_cast<int32_t>(std::lround(e.tfinger.x * static_cast<float>(w)));
            ev.y = static_cast<int32_t>(std::lround(e.tfinger.y * static_cast<float>(h)));
            Push(ev);
            break;
        }
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
            int dy = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
            if (dy == 0) break;
            ev.type = EventType::Wheel;
            ev.wheelDelta = dy * 120;
            SDL_GetMouseState(&ev.x, &ev.y);
            ev.modifiers = Modifiers();
            Push(ev);
            break;
        }
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
            ev.type = EventType::DeviceChange;
            Push(ev);
            break;
        default: break;
        }
    }

    SDL_Window* m_window;
    uint32_t m_id;
    bool m_destroyedReported = false;
    std::deque<Event> m_pending;
    SDL_Cursor* m_cursors[SDL_NUM_SYSTEM_CURSORS] = {};
    Cursor m_cursor = Cursor::Arrow;
    SDL_Rect m_windowed{0, 0, 0, 0}; // where the window was before it took the whole display itself
};

// How often, and how far apart, a named display is asked again when SDL could not reach it.
constexpr int kDisplayAttempts = 10;
constexpr uint32_t kDisplayRetryMs = 500;

// False for SDL's drivers that draw nowhere visible, unless SDL_VIDEODRIVER names the one in use.
bool ShowsOnScreen(const char* driver)
{
    if (driver == nullptr) return false;
    const std::string name = driver;
    if (name != "offscreen" && name != "dummy") return true;
    // The variable may list several drivers, separated by commas.
    const char* wanted = std::getenv("SDL_VIDEODRIVER");
    const std::string list = std::string(",") + (wanted ? wanted : "") + ",";
    return list.find("," + name + ",") != std::string::npos;
}

// SDL's video, started to ask about the display, is kept for the window that follows instead of being ended and
// started again (each start connects to the X server anew); the first window takes this reference over.
bool g_videoHeldForWindow = false;

} // namespace

bool QueryDisplay(bool headless, DisplayInfo* out)
{
    DisplayInfo info;
    if (headless) {
        *out = info;
        return true;
    }
    if (!g_videoHeldForWindow) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        g_videoHeldForWindow = true;
    }
    SDL_Rect r;
    if (SDL_GetDisplayBounds(0, &r) == 0) {
        info.width = r.w;
        info.height = r.h;
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) info.refreshRate = mode.refresh_rate;
    *out = info;
    return true;
}

std::unique_ptr<Window> CreateSdlWindow(const WindowDesc& desc, std::string* error)
{
    // A display that is named but refuses or is slow to take a connection makes SDL fail, or fall back to a driver
    // that shows nothing: the display is asked again for a few seconds before either counts.
    const char* named = std::getenv("DISPLAY");
    const bool displayNamed = named != nullptr && *named != '\0';
    bool started = false;
    for (int attempt = 0;; ++attempt) {
        started = g_videoHeldForWindow || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        g_videoHeldForWindow = false;
        if (started && ShowsOnScreen(SDL_GetCurrentVideoDriver())) break;
        if (!displayNamed || attempt + 1 >= kDisplayAttempts) break;
        if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Delay(kDisplayRetryMs);
    }
    if (!started) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    // Without a display SDL falls back to a video driver that shows nothing, and the game would run unseen
    // with nobody able to stop it: such a driver serves only when it was asked for by name.
    if (!ShowsOnScreen(SDL_GetCurrentVideoDriver())) {
        if (error)
            *error = std::string("no display to show the window on (SDL chose its \"") + SDL_GetCurrentVideoDriver() +
                     "\" video driver; set SDL_VIDEODRIVER to use it on purpose)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    if (std::string(SDL_GetCurrentVideoDriver()) == "x11") XConnection_ExitOnLoss();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    int x = desc.x >= 0 ? desc.x : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    int y = desc.y >= 0 ? desc.y : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    SDL_Window* w = SDL_CreateWindow(desc.title.c_str(), x, y, desc.width, desc.height, flags);
    if (!w) {
        if (error) *error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_StartTextInput();
    if (std::string(SDL_GetCurrentVideoDriver()) == "x11") XConnection_WatchWindow(w);
    return std::make_unique<SdlWindow>(w);
}

} // namespace platform::window
