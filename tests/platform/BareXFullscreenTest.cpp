// Full screen on an X server of the test's own with no window manager: the SDL window must cover the display
// itself and go back to its place and size when it leaves full screen. A window manager is "started" by writing the
// properties a running one leaves on the root window, to check that the window then leaves the placing to it.
#include <gtest/gtest.h>

#include "platform/window/BareXServer.h"
#include "platform/window/Window.h"
#include "support/XvfbDisplay.h"

// Xlib's macros (None, Bool, ...) come after the test framework, whose names they would replace.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace {

struct Geometry
{
    int x = -1, y = -1, width = 0, height = 0;
    bool mapped = false;
    bool operator==(const Geometry& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height && mapped == o.mapped;
    }
};

std::ostream& operator<<(std::ostream& out, const Geometry& g)
{
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y << (g.mapped ? " mapped" : " unmapped");
}

class BareXFullscreenTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A server of the test's own: a desktop's window manager would answer the full-screen requests itself.
        s_display.Start(&s_skip, &s_error, true);
        if (s_skip.empty() && s_error.empty()) setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    static void TearDownTestSuite()
    {
        unsetenv("SDL_VIDEODRIVER");
        s_display.Stop();
    }

    void SetUp() override
    {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(s_error.empty()) << s_error;
    }
    void TearDown() override
    {
        if (m_display) ForgetManager();
        m_window.reset();
    }

    void Open(int x, int y, int width, int height, bool visible)
    {
        platform::window::WindowDesc desc;
        desc.title = "bare full screen";
        desc.x = x;
        desc.y = y;
        desc.width = width;
        desc.height = height;
        desc.visible = visible;
        std::string error;
        m_window = platform::window::CreateSdlWindow(desc, &error);
        ASSERT_NE(m_window, nullptr) << error;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_EQ(SDL_GetWindowWMInfo(Sdl(), &info), SDL_TRUE) << SDL_GetError();
        ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
        m_display = info.info.x11.display;
        m_xwindow = info.info.x11.window;
    }

    SDL_Window* Sdl() const { return static_cast<SDL_Window*>(m_window->NativeHandle()); }
    Atom Intern(const char* name) const { return XInternAtom(m_display, name, False); }

    // Where the server has the window (its parent is the root window: nobody reparents it).
    Geometry Server() const
    {
        XSync(m_display, False);
        XWindowAttributes a;
        Geometry g;
        if (!XGetWindowAttributes(m_display, m_xwindow, &a)) return g;
        g.x = a.x;
        g.y = a.y;
        g.width = a.width;
        g.height = a.height;
        g.mapped = a.map_state == IsViewable;
        return g;
    }

    Geometry WholeScreen() const
    {
        const ::Screen* s = DefaultScreenOfDisplay(m_display);
        return Geometry{0, 0, WidthOfScreen(s), HeightOfScreen(s), true};
    }

    // The properties a running window manager keeps: its check window, named on the root window and on itself,
    // and the states it supports. `gone` destroys the check window again, as when its manager has ended.
    void AdvertiseManager(bool listsFullscreen, bool gone)
    {
        const ::Window root = DefaultRootWindow(m_display);
        m_checkWindow = XCreateSimpleWindow(m_display, root, 0, 0, 1, 1, 0, 0, 0);
        const Atom check = Intern("_NET_SUPPORTING_WM_CHECK");
        const unsigned long id = m_checkWindow;
        XChangeProperty(m_display, root, check, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&id), 1);
        XChangeProperty(m_display, m_checkWindow, check, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&id), 1);
        const unsigned long states[] = {Intern("_NET_WM_STATE"), Intern("_NET_WM_STATE_MAXIMIZED_VERT"),
                                        Intern(listsFullscreen ? "_NET_WM_STATE_FULLSCREEN" : "_NET_WM_STATE_ABOVE")};
        XChangeProperty(m_display, root, Intern("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states), 3);
        if (gone) {
            XDestroyWindow(m_display, m_checkWindow);
            m_checkWindow = 0;
        }
        XSync(m_display, False);
    }

    void ForgetManager()
    {
        const ::Window root = DefaultRootWindow(m_display);
        XDeleteProperty(m_display, root, Intern("_NET_SUPPORTING_WM_CHECK"));
        XDeleteProperty(m_display, root, Intern("_NET_SUPPORTED"));
        if (m_checkWindow) XDestroyWindow(m_display, m_checkWindow);
        m_checkWindow = 0;
        XSync(m_display, False);
    }

    static inline XvfbDisplay s_display;
    static inline std::string s_skip;
    static inline std::string s_error;
    std::unique_ptr<platform::window::Window> m_window;
    Display* m_display = nullptr;
    ::Window m_xwindow = 0;
    ::Window m_checkWindow = 0;
};

TEST_F(BareXFullscreenTest, AShownWindowCoversTheDisplayAndGoesBackToItsPlaceAndSize)
{
    Open(30, 40, 200, 150, true);
    ASSERT_TRUE(platform::window::BareX_NeedsOwnPlacement(Sdl()));
    const Geometry windowed{30, 40, 200, 150, true};
    ASSERT_EQ(Server(), windowed);

    ASSERT_TRUE(m_window->SetFullscreen(true));
    EXPECT_TRUE(m_window->IsFullscreen());
    EXPECT_EQ(Server(), WholeScreen());
    int32_t w = 0, h = 0;
    m_window->GetClientSize(&w, &h);
    EXPECT_EQ(w, WholeScreen().width);
    EXPECT_EQ(h, WholeScreen().height);
    // The display reset switches the window and then its swap chain: the second request must not take the
    // full-screen rectangle for the windowed one.
    ASSERT_TRUE(m_window->SetFullscreen(true));
    EXPECT_EQ(Server(), WholeScreen());

    ASSERT_TRUE(m_window->SetFullscreen(false));
    EXPECT_FALSE(m_window->IsFullscreen());
    EXPECT_EQ(Server(), windowed);
    ASSERT_TRUE(m_window->SetFullscreen(false));
    EXPECT_EQ(Server(), windowed);

    // And again, after a move of the window.
    m_window->SetPosition(60, 70);
    ASSERT_TRUE(m_window->SetFullscreen(true));
    EXPECT_EQ(Server(), WholeScreen());
    ASSERT_TRUE(m_window->SetFullscreen(false));
    EXPECT_EQ(Server(), (Geometry{60, 70, 200, 150, true}));
}

TEST_F(BareXFullscreenTest, AHiddenWindowMadeFullScreenShowsOverTheWholeDisplay)
{
    Open(-1, -1, 320, 180, false);
    ASSERT_TRUE(m_window->SetFullscreen(true));
    EXPECT_FALSE(Server().mapped);
    m_window->Show();
    EXPECT_EQ(Server(), WholeScreen());
    ASSERT_TRUE(m_window->SetFullscreen(false));
    const Geometry back = Server();
    EXPECT_EQ(back.width, 320);
    EXPECT_EQ(back.height, 180);
    EXPECT_TRUE(back.mapped);
}

TEST_F(BareXFullscreenTest, OnlyALiveManagerThatFollowsFullScreenRequestsIsLeftToPlaceTheWindow)
{
    struct Case
    {
        const char* what;
        bool listsFullscreen, gone, ownPlacement;
    };
    const Case cases[] = {
        {"a live manager with the full-screen state", true, false, false},
        {"a live manager without the full-screen state", false, false, true},
        {"the check window of a manager that has ended", true, true, true},
    };
    Open(30, 40, 200, 150, true);
    for (const Case& c : cases) {
        AdvertiseManager(c.listsFullscreen, c.gone);
        EXPECT_EQ(platform::window::BareX_NeedsOwnPlacement(Sdl()), c.ownPlacement) << c.what;
        ForgetManager();
    }
    EXPECT_TRUE(platform::window::BareX_NeedsOwnPlacement(Sdl())) << "nothing advertised";
}

TEST_F(BareXFullscreenTest, WithAManagerTheWindowIsLeftToIt)
{
    Open(30, 40, 200, 150, true);
    AdvertiseManager(true, false);
    ASSERT_TRUE(m_window->SetFullscreen(true));
    EXPECT_TRUE(m_window->IsFullscreen());
    // Nothing here answers the request, so the window stays where it was.
    EXPECT_EQ(Server(), (Geometry{30, 40, 200, 150, true}));
}

} // namespace
