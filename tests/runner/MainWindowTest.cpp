#include "platform/window/HeadlessWindow.h"
#include "render/GRDevice.h"
#include "runner/MainWindow.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using platform::window::Event;
using platform::window::EventType;

namespace {

TEST(WindowFitTest, SizesAreFittedToTheScreen)
{
    struct Case
    {
        int32_t w, h;
        uint32_t flags;
        int32_t expectW, expectH;
    };
    const int32_t frame = WindowFrameHeight;
    const Case cases[] = {
        {4000, 3000, WindowInfo_ScaleToFit, static_cast<int32_t>(1920 * ((1080.0 - frame) / 1440.0)), 1080 - frame},
        {4000, 3000, 0, 1920, 1080 - frame},
        {4000, 3000, WindowInfo_ScaleToFit | WindowInfo_Borderless, 1920, 1440},
        {800, 1200, WindowInfo_ScaleToFit, static_cast<int32_t>(800 * ((1080.0 - frame) / 1200.0)), 1080 - frame},
        {800, 600, WindowInfo_ScaleToFit, 800, 600},
        {1920, 1080 - frame, 0, 1920, 1080 - frame},
    };
    for (const Case& c : cases) {
        int32_t w = c.w, h = c.h;
        Window_FitSize(&w, &h, 1920, 1080, c.flags, frame);
        EXPECT_EQ(w, c.expectW) << c.w << "x" << c.h << " flags " << c.flags;
        EXPECT_EQ(h, c.expectH) << c.w << "x" << c.h << " flags " << c.flags;
    }
    EXPECT_EQ(static_cast<int32_t>(1920 * ((1080.0 - frame) / 1440.0)), 1398);
}

TEST(WindowKeyTest, AltAndCtrlGiveTheGenericAndTheSideKey)
{
    struct Case
    {
        int32_t key;
        bool extended;
        std::vector<int32_t> codes;
    };
    const Case cases[] = {{17, true, {17, 0xA3}}, {17, false, {17, 0xA2}}, {18, true, {18, 0xA5}},
                          {18, false, {18, 0xA4}}, {16, false, {16}},      {16, true, {16}},
                          {65, false, {65}},        {13, true, {13}}};
    for (const Case& c : cases) {
        int32_t out[2] = {-1, -1};
        int n = Window_TranslateKey(c.key, c.extended, out);
        ASSERT_EQ(n, static_cast<int>(c.codes.size())) << c.key;
        for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], c.codes[i]) << c.key;
    }
}

TEST(WindowCaptureTest, CaptureFollowsTheCountOfPressedButtons)
{
    MouseCaptureCount c;
    EXPECT_TRUE(c.Press());
    EXPECT_FALSE(c.Press());
    EXPECT_FALSE(c.Release());
    EXPECT_TRUE(c.Release());
    EXPECT_EQ(c.count, 0);
    // A release without a press (a button pressed outside the window) stays at 0.
    EXPECT_TRUE(c.Release());
    EXPECT_EQ(c.count, 0);
    EXPECT_TRUE(c.Press());
}

TEST(WindowAltEnterTest, OnlyEnterWithTheOptionToggles)
{
    EXPECT_TRUE(Window_AltEnterToggles(13, true));
    EXPECT_FALSE(Window_AltEnterToggles(13, false));
    EXPECT_FALSE(Window_AltEnterToggles(32, true));
}

// The window procedure with a headless window and recording input handlers.
std::vector<std::pair<int32_t, uint32_t>> g_downs;
std::vector<std::pair<int32_t, uint32_t>> g_ups;
std::vector<int32_t> g_buttons;
std::vector<uint32_t> g_chars;
int g_releaseAll = 0;

class MainWindowProcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_downs.clear();
        g_ups.clear();
        g_buttons.clear();
        g_chars.clear();
        g_releaseAll = 0;
        WindowInputHandlers h;
        h.keyDown = [](int32_t k, uint32_t m, bool) { g_downs.emplace_back(k, m); };
        h.keyUp = [](int32_t k, uint32_t m) { g_ups.emplace_back(k, m); };
        h.mouseDown = [](int32_t b, int32_t, int32_t) { g_buttons.push_back(b); };
        h.mouseUp = [](int32_t b, int32_t, int32_t) { g_buttons.push_back(-b); };
        h.onChar = [](uint32_t c) { g_chars.push_back(c); };
        h.wheelUp = [](uint32_t, int32_t, int32_t) { return true; };
        h.wheelDown = [](uint32_t, int32_t, int32_t) { return false; };
        h.releaseAll = [] { ++g_releaseAll; };
        Window_SetInputHandlers(h);
        MainWindowSettings s;
        s.headless = true;
        s.displayName = "Tavrine";
        s.infoFlags = WindowInfo_ShowCursor;
        Window_Configure(s);
        Window_State().displayResetCountdown = 0;
        Window_State().resized = false;
        ASSERT_TRUE(Window_Create(800, 600));
        headless = static_cast<platform::window::HeadlessWindow*>(Window_State().window.get());
    }
    void TearDown() override
    {
        Window_Destroy();
        Window_SetInputHandlers(WindowInputHandlers{});
    }
    static Event Key(EventType t, int32_t key, bool extended = false)
    {
        Event e;
        e.type = t;
        e.key = key;
        e.extended = extended;
        return e;
    }
    static Event Mouse(EventType t, int32_t button)
    {
        Event e;
        e.type = t;
        e.button = button;
        return e;
    }
    platform::window::HeadlessWindow* headless = nullptr;
};

TEST_F(MainWindowProcTest, CreationSetsCaptionCursorAndFrameTargetSize)
{
    EXPECT_EQ(headless->GetCaption(), "Tavrine");
    EXPECT_EQ(headless->GetCursor(), platform::window::Cursor::Arrow);
    EXPECT_EQ(GR_GetFrameTargetWidth(), 800);
    EXPECT_EQ(GR_GetFrameTargetHeight(), 600);
}

TEST_F(MainWindowProcTest, CursorFollowsTheShowCursorOption)
{
    Window_SelectCursor(platform::window::Cursor::Hand);
    EXPECT_EQ(headless->GetCursor(), platform::window::Cursor::Hand);
    Window_State().settings.showCursorOption = false;
    Window_SelectCursor(platform::window::Cursor::Cross);
    EXPECT_EQ(headless->GetCursor(), platform::window::Cursor::None);
    Window_State().settings.showCursorOption = true;
    Window_SelectCursor(platform::window::Cursor::Cross);
    EXPECT_EQ(headless->GetCursor(), platform::window::Cursor::Cross);
}

TEST_F(MainWindowProcTest, RightCtrlGivesBothKeysDownAndUp)
{
    EXPECT_EQ(Window_Proc(Key(EventType::KeyDown, 17, true)), 0);
    ASSERT_EQ(g_downs.size(), 2u);
    EXPECT_EQ(g_downs[0].first, 17);
    EXPECT_EQ(g_downs[1].first, 0xA3);
    EXPECT_EQ(g_downs[1].second & 4u, 4u) << "the Ctrl modifier is held";
    Window_Proc(Key(EventType::KeyUp, 17, true));
    ASSERT_EQ(g_ups.size(), 2u);
    EXPECT_EQ(g_ups[0].first, 17);
    EXPECT_EQ(g_ups[1].first, 0xA3);
    EXPECT_EQ(g_ups[1].second, 0u);
    Window_Proc(Key(EventType::KeyDown, 16));
    Window_Proc(Key(EventType::KeyDown, 'A'));
    ASSERT_EQ(g_downs.size(), 4u);
    EXPECT_EQ(g_downs[3], std::make_pair(int32_t('A'), 1u));
}

TEST_F(MainWindowProcTest, TwoButtonsKeepTheCaptureUntilBothAreUp)
{
    Window_Proc(Mouse(EventType::MouseDown, 1));
    Window_Proc(Mouse(EventType::MouseDown, 2));
    EXPECT_TRUE(headless->MouseCaptured());
    Window_Proc(Mouse(EventType::MouseUp, 1));
    EXPECT_TRUE(headless->MouseCaptured());
    Window_Proc(Mouse(EventType::MouseUp, 2));
    EXPECT_FALSE(headless->MouseCaptured());
    EXPECT_EQ(g_buttons, (std::vector<int32_t>{1, 2, -1, -2}));
}

TEST_F(MainWindowProcTest, AltEnterTogglesOnlyWithTheOption)
{
    Event menu;
    menu.type = EventType::SysKeyMenu;
    menu.param = 13;
    EXPECT_EQ(Window_Proc(menu), 0);
    EXPECT_FALSE(headless->IsFullscreen());
    Window_State().settings.altEnterOption = true;
    EXPECT_EQ(Window_Proc(menu), 0);
    EXPECT_TRUE(headless->IsFullscreen());
    Window_Proc(menu);
    EXPECT_FALSE(headless->IsFullscreen());
}

TEST_F(MainWindowProcTest, ResizingStartsTheDisplayResetCountdown)
{
    Event size;
    size.type = EventType::Resized;
    size.width = 1024;
    size.height = 768;
    Window_Proc(size);
    EXPECT_FALSE(Window_Resized()) << "the first size message after creation is skipped";
    Window_Proc(size);
    EXPECT_TRUE(Window_Resized());
    EXPECT_EQ(Window_State().displayResetCountdown, 10);
    EXPECT_EQ(Window_State().newWidth, 1024);
    size.width = 500;
    Window_Proc(size);
    EXPECT_EQ(Window_State().newWidth, 1024) << "a running countdown keeps the first size";
    Window_State().displayResetCountdown = 0;
    size.sizeKind = 1; // minimised
    Window_Proc(size);
    EXPECT_EQ(Window_State().displayResetCountdown, 0);
    size.sizeKind = 2;
    size.width = 0;
    Window_Proc(size);
    EXPECT_EQ(Window_State().newWidth, -1);
    EXPECT_EQ(Window_State().newHeight, -1);
}

TEST_F(MainWindowProcTest, FocusCharactersWheelAndClose)
{
    headless->PushEvent(Event{EventType::FocusGained});
    EXPECT_TRUE(Window_ProcessMessages());
    EXPECT_EQ(Window_State().focus, 1);
    Event lost;
    lost.type = EventType::FocusLost;
    Window_Proc(lost);
    EXPECT_EQ(Window_State().focus, 0);
    EXPECT_EQ(g_releaseAll, 1);
    Event ch;
    ch.type = EventType::Char;
    ch.codepoint = 0x20AC;
    Window_Proc(ch);
    EXPECT_EQ(g_chars, std::vector<uint32_t>{0x20AC});
    Event wheel;
    wheel.type = EventType::Wheel;
    wheel.wheelDelta = 120;
    EXPECT_EQ(Window_Proc(wheel), 0);
    wheel.wheelDelta = -120;
    EXPECT_EQ(Window_Proc(wheel), 1) << "a wheel event the input module did not take";
    Event move;
    move.type = EventType::MouseMove;
    move.x = 70000;
    move.y = -5;
    Window_Proc(move);
    EXPECT_EQ(Window_State().mouseX, static_cast<int16_t>(70000));
    EXPECT_EQ(Window_State().mouseY, -5);
    headless->PushEvent(Event{EventType::Close});
    EXPECT_FALSE(Window_ProcessMessages());
}

TEST_F(MainWindowProcTest, AltF4ClosesTheWindow)
{
    Event f4 = Key(EventType::KeyDown, 115);
    f4.alt = true;
    Window_Proc(f4);
    EXPECT_TRUE(Window_State().quitPosted);
    EXPECT_TRUE(g_downs.empty());
}

} // namespace
