// A real SDL window on an X server: the test starts its own Xvfb on a free display when no
// DISPLAY is set, and skips (saying why) only when Xvfb is not installed.
#include "platform/gfx/GLDevice.h"
#include "platform/window/SdlKeymap.h"
#include "platform/window/Window.h"
#include "render/GRDevice.h"
#include "render/PlatformTextures.h"
#include "render/RenderClear.h"
#include "render/RenderStateManager.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "support/XvfbTestSuite.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace platform::gfx;

namespace {

TEST(SdlKeymapTest, KeysTranslateToVirtualKeyCodes)
{
    struct Case
    {
        int32_t scancode, keycode, vk;
        bool extended;
    };
    const Case cases[] = {
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 17, true},    {SDL_SCANCODE_LCTRL, SDLK_LCTRL, 17, false},
        {SDL_SCANCODE_RALT, SDLK_RALT, 18, true},      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 16, false},
        {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 16, false}, {SDL_SCANCODE_A, SDLK_a, 'A', false},
        {SDL_SCANCODE_Q, SDLK_a, 'A', false}, // letters follow the layout
        {SDL_SCANCODE_7, SDLK_7, '7', false},          {SDL_SCANCODE_KP_7, SDLK_KP_7, 103, false},
        {SDL_SCANCODE_F4, SDLK_F4, 115, false},        {SDL_SCANCODE_LEFT, SDLK_LEFT, 37, true},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 13, true}, {SDL_SCANCODE_RETURN, SDLK_RETURN, 13, false},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 27, false}, {SDL_SCANCODE_SPACE, SDLK_SPACE, 32, false},
        {SDL_SCANCODE_F13, SDLK_F13, 124, false},      {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 192, false},
    };
    for (const Case& c : cases) {
        bool ext = !c.extended;
        EXPECT_EQ(platform::window::SdlKeyToVirtualKey(c.scancode, c.keycode, &ext), c.vk) << c.scancode;
        EXPECT_EQ(ext, c.extended) << c.scancode;
    }
}

// A display of the test's own that refuses its first connections (a server still starting, or one too busy to
// accept at once) and then passes every connection on to a real X server. It counts what it refused, so the test
// knows the window met a display that was not there yet, however slow the machine.
class LateDisplay
{
public:
    ~LateDisplay() { Stop(); }

    // Takes a free display number (its lock file and socket) and starts passing connections on to `server`'s socket
    // once `refusals` connections were refused.
    bool Start(const std::string& server, int refusals, std::string* error)
    {
        m_server = "/tmp/.X11-unix/X" + server.substr(server.find(':') + 1);
        m_refusals = refusals;
        for (int number = 170 + static_cast<int>(getpid() % 200); number < 1000 && m_listener < 0; ++number) {
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
            if (fd < 0) continue;
            const std::string pid = std::to_string(getpid()) + "\n";
            const std::string padded = std::string(pid.size() < 11 ? 11 - pid.size() : 0, ' ') + pid;
            const bool written = write(fd, padded.data(), padded.size()) == static_cast<ssize_t>(padded.size());
            close(fd);
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            const int listener = written ? Listen(path) : -1;
            if (listener < 0) {
                unlink(lock.c_str());
                continue;
            }
            m_listener = listener;
            m_lock = lock;
            m_path = path;
            m_name = ":" + std::to_string(number);
        }
        if (m_listener < 0 || pipe(m_wake) != 0) {
            *error = "no free display number for the late display";
            return false;
        }
        m_thread = std::thread([this] { Serve(); });
        return true;
    }
    void Stop()
    {
        if (m_thread.joinable()) {
            const char stop = 1;
            if (write(m_wake[1], &stop, 1) != 1) std::abort();
            m_thread.join();
        }
        for (int* fd : {&m_wake[0], &m_wake[1], &m_listener})
            if (*fd >= 0) close(*fd), *fd = -1;
        for (const std::pair<int, int>& p : m_pairs)
            close(p.first), close(p.second);
        m_pairs.clear();
        if (!m_path.empty()) unlink(m_path.c_str());
        if (!m_lock.empty()) unlink(m_lock.c_str());
        m_path.clear();
        m_lock.clear();
    }
    const std::string& Name() const { return m_name; }
    int Refused() const { return m_refused.load(); }

private:
    static int Listen(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    int ConnectToServer() const
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_server.c_str());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        if (fd >= 0) close(fd);
        return -1;
    }
    // Passes what one side sent to the other; false once either side has closed.
    static bool Pass(int from, int to)
    {
        char bytes[65536];
        const ssize_t n = read(from, bytes, sizeof bytes);
        if (n <= 0) return false;
        for (ssize_t at = 0; at < n;) {
            const ssize_t sent = write(to, bytes + at, static_cast<size_t>(n - at));
            if (sent <= 0) return false;
            at += sent;
        }
        return true;
    }
    void Serve()
    {
        for (;;) {
            std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const std::pair<int, int>& p : m_pairs) {
                fds.push_back({p.first, POLLIN, 0});
                fds.push_back({p.second, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents != 0) return;
            // The pairs that were polled; one accepted now joins at the next turn.
            std::vector<std::pair<int, int>> kept;
            for (size_t i = 0; i < m_pairs.size(); ++i) {
                const pollfd& a = fds[2 + 2 * i];
                const pollfd& b = fds[3 + 2 * i];
                bool open = true;
                if (a.revents != 0) open = Pass(a.fd, b.fd);
                if (open && b.revents != 0) open = Pass(b.fd, a.fd);
                if (open) {
                    kept.push_back(m_pairs[i]);
                } else {
                    close(m_pairs[i].first);
                    close(m_pairs[i].second);
                }
            }
            m_pairs.swap(kept);
            if (fds[1].revents != 0) {
                const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0 && m_refused.load() < m_refusals) {
                    close(client);
                    m_refused.fetch_add(1);
                } else if (client >= 0) {
                    const int upstream = ConnectToServer();
                    if (upstream >= 0)
                        m_pairs.emplace_back(client, upstream);
                    else
                        close(client);
                }
            }
        }
    }

    std::string m_server, m_name, m_path, m_lock;
    int m_refusals = 0;
    std::atomic<int> m_refused{0};
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::vector<std::pair<int, int>> m_pairs; // (the window's side, the server's side)
    std::thread m_thread;
};

// A display that takes its first connection only after refusing some (a server still starting, or one too busy to
// accept at once): the window waits for it instead of failing or falling back to a driver that shows nothing.
TEST(SdlWindowDisplayTest, ADisplayThatComesUpLateStillGetsTheWindow)
{
    XvfbDisplay server;
    std::string skip, error;
    const char* oldDisplay = std::getenv("DISPLAY");
    const std::string keptDisplay = oldDisplay != nullptr ? oldDisplay : "";
    server.Start(&skip, &error, true);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_TRUE(error.empty()) << error;
    const std::string serverDisplay = std::getenv("DISPLAY");
    LateDisplay late;
    ASSERT_TRUE(late.Start(serverDisplay, 2, &error)) << error;
    const char* oldDriver = std::getenv("SDL_VIDEODRIVER");
    const std::string keptDriver = oldDriver != nullptr ? oldDriver : "";
    setenv("DISPLAY", late.Name().c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    platform::window::WindowDesc wd;
    auto window = platform::window::CreateSdlWindow(wd, &error);
    EXPECT_NE(window, nullptr) << error;
    EXPECT_EQ(late.Refused(), 2) << "the window met the display while it refused";
    window.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    late.Stop();
    setenv("DISPLAY", serverDisplay.c_str(), 1);
    server.Stop();
    if (oldDisplay != nullptr)
        setenv("DISPLAY", keptDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
    if (oldDriver != nullptr) setenv("SDL_VIDEODRIVER", keptDriver.c_str(), 1);
}

class SdlWindowTest : public XvfbTestSuite<SdlWindowTest>
{
};

TEST_F(SdlWindowTest, OpensAWindowAndPresentsAFrame)
{
    platform::window::WindowDesc wd;
    wd.title = "Tavrine";
    wd.width = 160;
    wd.height = 120;
    std::string error;
    auto window = platform::window::CreateSdlWindow(wd, &error);
    ASSERT_NE(window, nullptr) << error;
    EXPECT_FALSE(window->IsHeadless());
    EXPECT_EQ(window->GetCaption(), "Tavrine");
    int32_t w = 0, h = 0;
    window->GetClientSize(&w, &h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    platform::window::Bounds display = window->GetDisplayBounds();
    EXPECT_EQ(display.width, 1024);
    EXPECT_GT(window->GetRefreshRate(), 0);
    window->SetClipboardText("clip");
    EXPECT_EQ(window->GetClipboardText(), "clip");
    window->SetCursor(platform::window::Cursor::Help);
    EXPECT_EQ(window->GetCursor(), platform::window::Cursor::Help);

    // The whole frame path on the window's own OpenGL context.
    GR_SetFrameTargetSize(160, 120);
    ASSERT_TRUE(GR_D3D_Init(window.get(), 160, 120, GRInit_VSync | GRInit_ShowOnce));
    EXPECT_NE(std::string(GR_D3D_Device()->GetDescription()).find("OpenGL"), std::string::npos);
    // The window is made hidden; the first present of the start-up shows it.
    EXPECT_FALSE(window->IsVisible());
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(0xFF00FF00u, 1.0f, 0, GRClear_Colour);
    ASSERT_TRUE(End_Frame(true));
    EXPECT_TRUE(window->IsVisible());
    uint8_t px[4] = {};
    ASSERT_EQ(GR_D3D_Device()->ReadPixels(GR_Display().backBuffer, 80, 60, 1, 1, px), result::Ok);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[0], 0);
    // Events flow: a pushed quit arrives as a close request.
    SDL_Event quit;
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    platform::window::Event e;
    bool closed = false;
    while (window->PollEvent(&e)) closed = closed || e.type == platform::window::EventType::Close;
    EXPECT_TRUE(closed);
    Graphics_Shutdown();
    RenderStateManager::Reset();
    window.reset();
}

TEST_F(SdlWindowTest, DisplayOutputsAndTheClipboardOfTheXServer)
{
    platform::window::WindowDesc wd;
    wd.width = 100;
    wd.height = 80;
    std::string error;
    auto window = platform::window::CreateSdlWindow(wd, &error);
    ASSERT_NE(window, nullptr) << error;
    std::vector<platform::window::DisplayOutput> outputs = window->GetOutputs();
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs[0].desktop.width, window->GetDisplayBounds().width);
    EXPECT_GT(outputs[0].desktop.height, 0);
    int32_t index = window->GetOutputIndex();
    EXPECT_GE(index, 0);
    EXPECT_LT(index, static_cast<int32_t>(outputs.size()));
    EXPECT_FALSE(window->WaitForVBlank(index)) << "no blank to wait on apart from the swap";
    EXPECT_EQ(window->GetCompositionRefreshRate(), 0.0);
    window->SetClipboardText("text");
    EXPECT_TRUE(window->HasClipboardText());
}

TEST_F(SdlWindowTest, KeyEventsOfTheWindowCarryVirtualKeys)
{
    platform::window::WindowDesc wd;
    std::string error;
    auto window = platform::window::CreateSdlWindow(wd, &error);
    ASSERT_NE(window, nullptr) << error;
    platform::window::Event e;
    while (window->PollEvent(&e)) {
    }
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(window->NativeHandle()));
    key.key.keysym.scancode = SDL_SCANCODE_RCTRL;
    key.key.keysym.sym = SDLK_RCTRL;
    key.key.keysym.mod = KMOD_RCTRL;
    SDL_PushEvent(&key);
    SDL_Event enter = key;
    enter.key.keysym.scancode = SDL_SCANCODE_RETURN;
    enter.key.keysym.sym = SDLK_RETURN;
    enter.key.keysym.mod = KMOD_LALT;
    SDL_PushEvent(&enter);
    std::vector<platform::window::Event> got;
    while (window->PollEvent(&e))
        if (e.type == platform::window::EventType::KeyDown || e.type == platform::window::EventType::SysKeyMenu)
            got.push_back(e);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].key, 17);
    EXPECT_TRUE(got[0].extended);
    EXPECT_EQ(got[1].key, 13);
    EXPECT_TRUE(got[1].alt);
    EXPECT_EQ(got[2].type, platform::window::EventType::SysKeyMenu);
    EXPECT_EQ(got[2].param, 13);
}

} // namespace
