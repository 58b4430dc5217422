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

#include "support/XvfbDisplay.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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

// A display that takes its first connection only a moment after the window is asked for (a server still
// starting, or one too busy to accept at once): the window waits for it instead of failing or falling back to a
// driver that shows nothing.
TEST(SdlWindowDisplayTest, ADisplayThatComesUpLateStillGetsTheWindow)
{
    const std::string xvfb = XvfbDisplay::FindProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    int number = 170 + static_cast<int>(getpid() % 200);
    while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0 ||
           access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0)
        ++number;
    const std::string display = ":" + std::to_string(number);
    const char* oldDisplay = std::getenv("DISPLAY");
    const std::string keptDisplay = oldDisplay != nullptr ? oldDisplay : "";
    const char* oldDriver = std::getenv("SDL_VIDEODRIVER");
    const std::string keptDriver = oldDriver != nullptr ? oldDriver : "";
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    pid_t server = 0;
    std::thread starter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::vector<std::string> words = {xvfb, display, "-nolisten", "tcp", "-screen", "0", "640x480x24"};
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn(&server, xvfb.c_str(), nullptr, nullptr, argv.data(), environ);
    });
    platform::window::WindowDesc wd;
    std::string error;
    auto window = platform::window::CreateSdlWindow(wd, &error);
    starter.join();
    EXPECT_NE(window, nullptr) << error;
    window.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    if (oldDisplay != nullptr)
        setenv("DISPLAY", keptDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
    if (oldDriver != nullptr) setenv("SDL_VIDEODRIVER", keptDriver.c_str(), 1);
}

class SdlWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_display.Start(&s_skip, &s_error); }
    static void TearDownTestSuite() { s_display.Stop(); }

    void SetUp() override
    {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(s_error.empty()) << s_error;
    }

    static inline XvfbDisplay s_display;
    static inline std::string s_skip;
    static inline std::string s_error;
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
