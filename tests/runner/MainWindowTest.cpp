/*
 * Checks the game window without a real one, first through the helpers that hold its decisions and
 * then through the window procedure. The helpers for size, key codes, mouse capture and Alt+Enter
 * are called with plain values. For the procedure, a fixture configures and creates a headless
 * window, and the tests hand it events directly or through the window's queue. Results are read
 * back from the window state, the headless window and the input module's message copy. These
 * states are global, so the fixture resets them around each test.
 */
#include "input/Gamepad.h"
#include "input/InputState.h"
#include "platform/window/HeadlessWindow.h"
#include "render/GRDevice.h"
#include "runner/MainWindow.h"
#include "support/InputReset.h"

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
    // With scaling, 4000 x 3000 first becomes 1920 x 1440 by width, then shrinks again until the
    // height fits under the frame. Without it, each side is cut on its own and the proportions are
    // lost. Borderless stops after the width, so 1440 remains although the screen has 1080. A size
    // that fits exactly is left alone.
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
    // Pins the computed expectation to a number: with a frame of 31 it is 1920 * 1049 / 1440 =
    // 1398.67, cut to 1398. Another whole frame height would give another result.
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
    // Keys 17 and 18 are Ctrl and Alt. The extended bit picks the right-hand code, 0xA3 or 0xA5,
    // over the left-hand 0xA2 or 0xA4. Shift, 16, gives one code whatever the bit says.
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
    // Press answers true only for the first button down, and Release only when none is left, which
    // are the moments to take and to give up the capture.
    EXPECT_TRUE(c.Press());
    EXPECT_FALSE(c.Press());
    EXPECT_FALSE(c.Release());
    EXPECT_TRUE(c.Release());
    EXPECT_EQ(c.count, 0);
    // A release without a press (a button pressed outside the window) stays at 0.
    EXPECT_TRUE(c.Release());
    EXPECT_EQ(c.count, 0);
    // Had the extra release taken the count to -1, this press would only bring it back to 0 and
    // would not pass for the first.
    EXPECT_TRUE(c.Press());
}

TEST(WindowAltEnterTest, OnlyEnterWithTheOptionToggles)
{
    EXPECT_TRUE(Window_AltEnterToggles(13, true));
    EXPECT_FALSE(Window_AltEnterToggles(13, false));
    EXPECT_FALSE(Window_AltEnterToggles(32, true));
}

// The window procedure with a headless window; the input module's message copy shows what reached it.
class MainWindowProcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InputReset_All();
        MainWindowSettings s;
        s.headless = true;
        s.displayName = "Tavrine";
        s.infoFlags = WindowInfo_ShowCursor;
        Window_Configure(s);
        // The window state outlives a test, so a countdown or resize left by an earlier one is
        // cleared before the window is created.
        Window_State().displayResetCountdown = 0;
        Window_State().resized = false;
        ASSERT_TRUE(Window_Create(800, 600));
        // The cast holds because the headless setting above decides which window is made. The
        // window state owns it, so this pointer is good only until Window_Destroy.
        headless = static_cast<platform::window::HeadlessWindow*>(Window_State().window.get());
    }
    void TearDown() override
    {
        Window_Destroy();
        Gamepad_Shutdown(); // the pads the window's creation made
        InputReset_All();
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
    // With the option off, any cursor asked for turns into None. Switching it on changes nothing
    // by itself here; the next selection applies it.
    Window_State().settings.showCursorOption = false;
    Window_SelectCursor(platform::window::Cursor::Cross);
    EXPECT_EQ(headless->GetCursor(), platform::window::Cursor::None);
    Window_State().settings.showCursorOption = true;
    Window_SelectCursor(platform::window::Cursor::Cross);
    EXPECT_EQ(headless->GetCursor(), platform::window::Cursor::Cross);
}

TEST_F(MainWindowProcTest, RightCtrlGivesBothKeysDownAndUp)
{
    // A reference, not a copy, so each check below sees the state after the latest event.
    const InputMessageCopy& m = IO_State().message;
    EXPECT_EQ(Window_Proc(Key(EventType::KeyDown, 17, true)), 0);
    EXPECT_TRUE(m.keyHeld[17] && m.keyPressed[17]);
    EXPECT_TRUE(m.keyHeld[0xA3] && m.keyPressed[0xA3]);
    EXPECT_FALSE(m.keyHeld[0xA2]);
    EXPECT_EQ(m.lastKey, 0xA3) << "the side-specific call comes after the generic one";
    Window_Proc(Key(EventType::KeyUp, 17, true));
    EXPECT_TRUE(!m.keyHeld[17] && m.keyReleased[17]);
    EXPECT_TRUE(!m.keyHeld[0xA3] && m.keyReleased[0xA3]);
    Window_Proc(Key(EventType::KeyDown, 16));
    Window_Proc(Key(EventType::KeyDown, 'A'));
    EXPECT_TRUE(m.keyHeld[16] && m.keyHeld['A']);
    EXPECT_FALSE(m.keyHeld[0xA0] || m.keyHeld[0xA1]) << "shift gives only the generic key";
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
    const InputMessageCopy& m = IO_State().message;
    // The last button stays at 2 after both are up, while the current button goes back to 0. The
    // arrays count from 0, so button 1 is at index 0.
    EXPECT_EQ(m.mouseLastButton, 2);
    EXPECT_EQ(m.mouseButton, 0);
    EXPECT_TRUE(m.mouseReleased[0] && m.mouseReleased[1] && !m.mouseHeld[0] && !m.mouseHeld[1]);
}

TEST_F(MainWindowProcTest, AltEnterTogglesOnlyWithTheOption)
{
    Event menu;
    menu.type = EventType::SysKeyMenu;
    menu.param = 13;
    EXPECT_EQ(Window_Proc(menu), 0);
    EXPECT_FALSE(headless->IsFullscreen());
    Window_State().settings.altEnterOption = true;
    // The return value is 0 with the option on or off, so only the fullscreen state tells whether
    // the key was acted on.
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
    // The countdown is ended by hand, so that a new one could start. A minimised window must not
    // start it.
    Window_State().displayResetCountdown = 0;
    size.sizeKind = 1; // minimised
    Window_Proc(size);
    EXPECT_EQ(Window_State().displayResetCountdown, 0);
    size.sizeKind = 2;
    size.width = 0;
    Window_Proc(size);
    // One side of 0 makes both sizes -1, even though the height is still 768.
    EXPECT_EQ(Window_State().newWidth, -1);
    EXPECT_EQ(Window_State().newHeight, -1);
}

TEST_F(MainWindowProcTest, FocusCharactersWheelAndClose)
{
    headless->PushEvent(Event{EventType::FocusGained});
    EXPECT_TRUE(Window_ProcessMessages());
    EXPECT_EQ(Window_State().focus, 1);
    const InputMessageCopy& m = IO_State().message;
    // A key and a button are put down first, so that losing the focus has something to let go of.
    Window_Proc(Key(EventType::KeyDown, 'A'));
    Window_Proc(Mouse(EventType::MouseDown, 1));
    Event lost;
    lost.type = EventType::FocusLost;
    Window_Proc(lost);
    EXPECT_EQ(Window_State().focus, 0);
    EXPECT_FALSE(m.keyHeld['A'] || m.keyPressed['A']) << "losing the focus lets go of the keys";
    EXPECT_FALSE(m.mouseHeld[0] || m.mousePressed[0]);
    Event ch;
    ch.type = EventType::Char;
    ch.codepoint = 0x20AC;
    Window_Proc(ch);
    EXPECT_EQ(m.keyString[0], 0x20ACu);
    EXPECT_EQ(m.lastChar, 0x20AC);
    Event wheel;
    wheel.type = EventType::Wheel;
    wheel.wheelDelta = 120;
    EXPECT_EQ(Window_Proc(wheel), 0);
    wheel.wheelDelta = -120;
    EXPECT_EQ(Window_Proc(wheel), 0) << "the input module takes every wheel event";
    // Nothing clears the flags between the two events, so both directions stay set together.
    EXPECT_TRUE(m.wheelUp && m.wheelDown);
    Event move;
    move.type = EventType::MouseMove;
    // Positions are cut to 16 bits: 70000 - 65536 leaves 4464, while -5 keeps its sign.
    move.x = 70000;
    move.y = -5;
    Window_Proc(move);
    EXPECT_EQ(Window_State().mouseX, static_cast<int16_t>(70000));
    EXPECT_EQ(Window_State().mouseY, -5);
    EXPECT_EQ(m.mouseX, static_cast<int16_t>(70000));
    EXPECT_EQ(m.mouseY, -5);
    headless->PushEvent(Event{EventType::Close});
    EXPECT_FALSE(Window_ProcessMessages());
}

TEST_F(MainWindowProcTest, AltF4ClosesTheWindow)
{
    Event f4 = Key(EventType::KeyDown, 115);
    f4.alt = true;
    Window_Proc(f4);
    EXPECT_TRUE(Window_State().quitPosted);
    // The key that closes the window is kept from the input module, so the game does not see F4
    // held or as the last key.
    EXPECT_FALSE(IO_State().message.keyHeld[115]);
    EXPECT_EQ(IO_State().message.lastKey, 0);
}

} // namespace
