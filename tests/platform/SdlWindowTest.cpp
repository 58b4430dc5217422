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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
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
//
// It cannot hang the test: every socket is non-blocking and each direction of a connection has a buffer of its
// own, so bytes one side cannot take yet wait there while the other direction keeps moving (a blocking write to
// one side stopped the whole loop, and Stop waited on it). A side that leaves while the other still sends to it
// ends its connection only (a plain write to it raised SIGPIPE, which ended the test program and left its X server
// behind). It serves for a bounded time, and Stop always returns.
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
            const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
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
        if (m_listener < 0 || pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
            *error = "no free display number for the late display";
            return false;
        }
        m_until = std::chrono::steady_clock::now() + kServeFor;
        m_stop.store(false);
        m_thread = std::thread([this] { Serve(); });
        return true;
    }
    void Stop()
    {
        if (m_thread.joinable()) {
            // The thread also looks at the flag at least once a second: a wake byte that does not fit (the pipe
            // already holds one) is not needed.
            m_stop.store(true);
            const char stop = 1;
            [[maybe_unused]] const ssize_t woken = write(m_wake[1], &stop, 1);
            m_thread.join();
        }
        // The serving thread closed its connections before it ended.
        for (int* fd : {&m_wake[0], &m_wake[1], &m_listener})
            if (*fd >= 0) close(*fd), *fd = -1;
        if (!m_path.empty()) unlink(m_path.c_str());
        if (!m_lock.empty()) unlink(m_lock.c_str());
        m_path.clear();
        m_lock.clear();
    }
    const std::string& Name() const { return m_name; }
    int Refused() const { return m_refused.load(); }

private:
    // Long past what opening a window takes on a loaded machine; after it the connections are dropped, and a
    // window still waiting on them fails instead of waiting for good.
    static constexpr std::chrono::seconds kServeFor{120};
    // Bytes held for one direction of a connection before the proxy stops reading the side that sends them.
    static constexpr size_t kHeldBytes = 1 << 20;

    // Bytes read from one side that the other side has yet to take: those before `at` are sent already.
    struct Held
    {
        std::string bytes;
        size_t at = 0;
        size_t Size() const { return bytes.size() - at; }
        bool Full() const { return Size() >= kHeldBytes; }
    };
    // One connection: the window's socket, the server's socket, and the bytes each side has yet to be sent.
    struct Link
    {
        int window = -1, server = -1;
        Held toWindow, toServer;
    };

    static int Listen(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // The server's socket, or -1 (also when its queue of connections is full: a non-blocking connect does not
    // wait for room in it).
    int ConnectToServer() const
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_server.c_str());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        if (fd >= 0) close(fd);
        return -1;
    }
    // Reads what `from` has into `held`, up to the buffer's bound; false once `from` has closed or failed.
    static bool Take(int from, Held* held)
    {
        char bytes[65536];
        // What was sent goes once it is half the buffer, so the bytes move only now and then.
        if (held->at > held->bytes.size() / 2) {
            held->bytes.erase(0, held->at);
            held->at = 0;
        }
        while (!held->Full()) {
            const ssize_t n = read(from, bytes, std::min(sizeof bytes, kHeldBytes - held->Size()));
            if (n > 0) {
                held->bytes.append(bytes, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }
    // Writes what `to` can take of `held`; false once `to` has closed or failed (no signal: a window that left
    // while the server still sent to it ends its link, not the test program).
    static bool Give(int to, Held* held)
    {
        while (held->Size() > 0) {
            const ssize_t sent = send(to, held->bytes.data() + held->at, held->Size(), MSG_NOSIGNAL);
            if (sent > 0) {
                held->at += static_cast<size_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR) continue;
            return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        held->bytes.clear();
        held->at = 0;
        return true;
    }
    static short Wanted(const Held& toSend, const Held& toTake)
    {
        return static_cast<short>((toTake.Full() ? 0 : POLLIN) | (toSend.Size() > 0 ? POLLOUT : 0));
    }
    // Moves what one connection's sides are ready for; false once either side has closed or failed.
    static bool Move(Link* link, short windowEvents, short serverEvents)
    {
        const short gone = POLLERR | POLLHUP | POLLNVAL;
        bool open = true;
        if (windowEvents & (POLLIN | gone)) open = Take(link->window, &link->toServer);
        if (open && (serverEvents & (POLLIN | gone))) open = Take(link->server, &link->toWindow);
        // Sent at once: what was just read can mostly go on without another turn of the loop.
        if (open) open = Give(link->server, &link->toServer);
        if (open) open = Give(link->window, &link->toWindow);
        // A side that hung up was read to its end above unless its buffer was full: gone either way.
        if (open && ((windowEvents | serverEvents) & gone)) open = false;
        return open;
    }
    void Accept()
    {
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) return;
        if (m_refused.load() < m_refusals) {
            close(client);
            m_refused.fetch_add(1);
            return;
        }
        const int upstream = ConnectToServer();
        if (upstream < 0) {
            close(client);
            return;
        }
        Link link;
        link.window = client;
        link.server = upstream;
        m_links.push_back(std::move(link));
    }
    void Serve()
    {
        std::vector<pollfd> fds;
        while (!m_stop.load()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_until -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            fds = {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const Link& link : m_links) {
                fds.push_back({link.window, Wanted(link.toWindow, link.toServer), 0});
                fds.push_back({link.server, Wanted(link.toServer, link.toWindow), 0});
            }
            const int timeout = static_cast<int>(std::min<int64_t>(left.count(), 1000));
            if (poll(fds.data(), fds.size(), timeout) <= 0) continue;
            if (fds[0].revents != 0) break;
            // The links that were polled; one accepted now joins at the next turn.
            std::vector<Link> kept;
            for (size_t i = 0; i < m_links.size(); ++i) {
                Link& link = m_links[i];
                if (Move(&link, fds[2 + 2 * i].revents, fds[3 + 2 * i].revents)) {
                    kept.push_back(std::move(link));
                } else {
                    close(link.window);
                    close(link.server);
                }
            }
            m_links.swap(kept);
            if (fds[1].revents != 0) Accept();
        }
        // Stopped, or served long enough: the window's side sees its connections end.
        for (Link& link : m_links)
            close(link.window), close(link.server);
        m_links.clear();
    }

    std::string m_server, m_name, m_path, m_lock;
    int m_refusals = 0;
    std::atomic<int> m_refused{0};
    std::atomic<bool> m_stop{false};
    std::chrono::steady_clock::time_point m_until;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::vector<Link> m_links; // touched by the serving thread only while it runs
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
