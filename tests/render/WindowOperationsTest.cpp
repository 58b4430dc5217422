// Window operations on the headless main window: size requests and the display-reset countdown,
// the full-screen wish, cursors, colour, position, limits, the mouse, the display outputs with
// their overlap, and the window, clipboard and handle built-ins.
#include "core/MemoryManager.h"
#include "core/ValueTestUtil.h"
#include "graphics/WindowBuiltins.h"
#include "input/Gamepad.h"
#include "platform/window/HeadlessWindow.h"
#include "render/DisplayReset.h"
#include "render/GRDevice.h"
#include "render/WindowOperations.h"
#include "runner/MainWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::window::Bounds;
using platform::window::Cursor;
using platform::window::DisplayOutput;

namespace {

// Runs the window operations and their script built-ins against a headless window and checks what
// they leave behind. A request takes one of two paths: size and full-screen changes are recorded
// in the display-reset state and start a countdown, while position, cursor, caption and limits
// show on the window at once. Built-ins are looked up by name in two tables and called with values
// that the helper frees. Window, display and reset state are global, so they are cleared before
// the window is created and again after it is destroyed.
class WindowOperationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetDisplayState();
        MainWindowSettings s;
        s.headless = true;
        s.infoFlags = WindowInfo_ShowCursor;
        Window_Configure(s);
        ASSERT_TRUE(Window_Create(800, 600));
        // The cast is valid because the settings above ask for a headless window.
        window = static_cast<platform::window::HeadlessWindow*>(Window_State().window.get());
        ASSERT_EQ(Window_Platform(), window);
    }
    void TearDown() override
    {
        Window_Destroy();
        Gamepad_Shutdown(); // the pads the window's creation made
        // Limits are put back to zero because the size-limit test sets some, and they would
        // otherwise hold for the next test's window.
        Window_SetSizeLimits(0, 0, 0, 0);
        Window_ResetOperations();
        ResetDisplayState();
    }
    // Gives the reset state its starting values, in which a pending width of -1 means that no size
    // was requested, and takes the display out of full screen with no countdown running.
    static void ResetDisplayState()
    {
        Display_ResetState() = DisplayResetState{};
        GRDisplay& d = GR_Display();
        d.displayResetCountdown = 0;
        d.fullScreenWanted = d.fullScreenNow = false;
        d.window = nullptr;
    }
    // Finds the routine by name, runs it and hands back its result, which the caller must free if
    // it holds a string or an array. The arguments belong to this call and are freed after the
    // routine has run, so they must not be used again. An unknown name fails the test and gives an
    // undefined result.
    static RValue Call(const BuiltinTableEntry* table, size_t n, const char* name, std::vector<RValue> args,
                       std::string* error = nullptr)
    {
        BuiltinRoutine f = nullptr;
        for (size_t i = 0; i < n; ++i)
            if (std::string(table[i].name) == name) f = table[i].routine;
        RValue result = RValue_MakeUndefined();
        EXPECT_NE(f, nullptr) << name;
        if (!f) return result;
        std::string e = valuetest::ErrorOf(
            [&] { f(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data()); });
        // The error text goes out only if the caller passed a string for it; Window and Service do
        // not, so their tests see just the result.
        if (error) *error = e;
        for (RValue& a : args)
            RValue_Free(&a);
        return result;
    }
    static RValue Window(const char* name, std::vector<RValue> args = {})
    {
        size_t n = 0;
        const BuiltinTableEntry* t = Graphics_WindowBuiltinTable(&n);
        return Call(t, n, name, std::move(args));
    }
    static RValue Service(const char* name, std::vector<RValue> args = {})
    {
        size_t n = 0;
        const BuiltinTableEntry* t = Graphics_WindowServiceTable(&n);
        return Call(t, n, name, std::move(args));
    }
    // The string value made here is meant as an argument for Call, which frees it.
    static RValue Text(const char* s)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, s);
        return v;
    }
    // Takes over the value: the text is copied out before the value is freed, so the caller must
    // not free it again. A value of another kind gives a marker text, which a test for an empty
    // string will not accept.
    static std::string TextOf(RValue v)
    {
        std::string s = RValue_Kind(&v) == KIND_STRING && v.str ? v.str->m_text : "<not a string>";
        RValue_Free(&v);
        return s;
    }

    // Borrowed from the window state, which owns it; the pointer is dead once TearDown has
    // destroyed the window.
    platform::window::HeadlessWindow* window = nullptr;
};

TEST_F(WindowOperationsTest, SizeRequestsRecordThePendingSizeAndStartTheCountdown)
{
    Window_SetSize(0, 600);
    Window_SetSize(640, -1);
    EXPECT_EQ(Display_ResetState().pendingWidth, -1) << "a size that is not positive is ignored";
    EXPECT_EQ(Display_GetResetCountdown(), 0);

    Window_SetSize(800, 600);
    EXPECT_EQ(Display_ResetState().pendingWidth, 800) << "the current size is recorded";
    EXPECT_EQ(Display_GetResetCountdown(), 0) << "but starts no countdown";

    Window_SetSize(1024, 768);
    EXPECT_EQ(Display_ResetState().pendingWidth, 1024);
    EXPECT_EQ(Display_ResetState().pendingHeight, 768);
    EXPECT_EQ(Display_GetResetCountdown(), 10);
    EXPECT_EQ(Window_State().displayResetCountdown, 10) << "one countdown, whatever its name";

    // A new size lifts the countdown to 10 if it is lower, as with 4 below, and leaves a higher
    // one such as 25 alone. The exception is 1, which would otherwise be pushed back to 10.
    Display_SetResetCountdown(1);
    Window_SetSize(640, 480);
    EXPECT_EQ(Display_GetResetCountdown(), 1) << "a reset due this frame is left alone";
    Display_SetResetCountdown(25);
    Window_SetSize(641, 480);
    EXPECT_EQ(Display_GetResetCountdown(), 25);
    Display_SetResetCountdown(4);
    Window_SetSize(642, 480);
    EXPECT_EQ(Display_GetResetCountdown(), 10);

    GR_Display().fullScreenNow = true;
    Display_SetResetCountdown(0);
    Window_SetSize(700, 500);
    EXPECT_EQ(Display_ResetState().pendingWidth, 700);
    EXPECT_EQ(Display_GetResetCountdown(), 0) << "in full screen only the size is recorded";
}

TEST_F(WindowOperationsTest, TheFullScreenWishStartsOneCountdownAndRemembersTheWindowedSize)
{
    // The swap chain gets the same 800 by 600 as the window, so the size to return to is 800 by
    // either measure.
    GR_Display().swapChainWidth = 800;
    GR_Display().swapChainHeight = 600;
    Window_SetFullscreen(true);
    // The getter reports the wish, which is already true while the countdown still stands at 10.
    EXPECT_TRUE(Window_GetFullscreen());
    EXPECT_EQ(Display_GetResetCountdown(), 10);
    EXPECT_EQ(Display_ResetState().returnWidth, 800);
    // With 6 left, a restarted countdown would show as 10. The opposite wish below does restart
    // it.
    Display_SetResetCountdown(6); // frames went by
    Window_SetFullscreen(true);
    EXPECT_EQ(Display_GetResetCountdown(), 6) << "the same wish again starts nothing";
    Window_SetFullscreen(false);
    EXPECT_FALSE(Window_GetFullscreen());
    EXPECT_EQ(Display_GetResetCountdown(), 10);
}

TEST_F(WindowOperationsTest, CursorConstantsAreStoredWhetherOrNotTheyShowAnything)
{
    // Two things are followed here: the number the script set, which is read back as it was given,
    // and the cursor the window shows, which changes only for a number that has a table entry.
    Window_SetCursor(-3);
    EXPECT_EQ(Window_GetCursor(), -3);
    EXPECT_EQ(window->GetCursor(), Cursor::Cross);
    Window_SetCursor(-20);
    EXPECT_EQ(Window_GetCursor(), -20);
    EXPECT_EQ(window->GetCursor(), Cursor::Cross) << "cr_help has no table entry: the cursor shown stays";
    Window_SetCursor(12345);
    EXPECT_EQ(Window_GetCursor(), 12345);
    EXPECT_EQ(window->GetCursor(), Cursor::Cross);
    Window_SetCursor(-1);
    EXPECT_EQ(window->GetCursor(), Cursor::None);
    Window_SetCursor(-21);
    EXPECT_EQ(window->GetCursor(), Cursor::Hand);

    // The cursor shown is still the hand from -21, so a cross here would mean that the option was
    // ignored.
    Window_State().settings.showCursorOption = false;
    Window_SetCursor(-3);
    EXPECT_EQ(Window_GetCursor(), -3);
    EXPECT_EQ(window->GetCursor(), Cursor::Hand) << "with the show-cursor option off nothing is shown";
}

TEST_F(WindowOperationsTest, CaptionAndColourRoundTrip)
{
    // Before a caption is set the getter gives null. Setting null afterwards stores an empty text,
    // so from then on the getter gives "" instead.
    EXPECT_EQ(Window_GetCaption(), nullptr);
    Window_SetCaption("Tavrine");
    EXPECT_STREQ(Window_GetCaption(), "Tavrine");
    EXPECT_EQ(window->GetCaption(), "Tavrine");
    Window_SetCaption(nullptr);
    EXPECT_STREQ(Window_GetCaption(), "");
    EXPECT_EQ(TextOf(Window("window_get_caption")), "");

    Window_SetColour(0x123456);
    EXPECT_EQ(Window_GetColour(), 0x123456u);
    Window_SetColour(0xAB123456u);
    EXPECT_EQ(Window_GetColour(), 0x123456u) << "the alpha byte is not part of the colour";
}

TEST_F(WindowOperationsTest, PositionPlacesTheClientAreaExceptInFullScreen)
{
    Window_SetPosition(120, 45);
    EXPECT_EQ(Window_GetX(), 120);
    EXPECT_EQ(Window_GetY(), 45);
    GR_Display().fullScreenNow = true;
    // Both calls are ignored in full screen, so the position stays at 120 from the call above.
    Window_SetPosition(5, 5);
    Window_Center();
    EXPECT_EQ(Window_GetX(), 120);
    GR_Display().fullScreenNow = false;
    GR_Display().displayWidth = 1920;
    GR_Display().displayHeight = 1080;
    Window_Center();
    // Centring splits the space left over on the display: (1920 - 800) / 2 = 560 across and (1080
    // - 600) / 2 = 240 down. The client size does not change.
    EXPECT_EQ(Window_GetX(), (1920 - 800) / 2);
    EXPECT_EQ(Window_GetY(), (1080 - 600) / 2);
    EXPECT_EQ(Window_GetClientWidth(), 800);
    EXPECT_EQ(Window_GetClientHeight(), 600);

    // The position changes at once, but the size is only recorded as pending, with a flag marking
    // that it came from a rectangle.
    Window_SetRectangle(10, 20, 300, 200);
    EXPECT_EQ(Window_GetX(), 10);
    EXPECT_EQ(Display_ResetState().pendingWidth, 300);
    EXPECT_TRUE(Display_ResetState().rectangleSet);
}

TEST_F(WindowOperationsTest, SizeLimitsReachTheWindow)
{
    Window_SetMaxWidth(500);
    Window_SetMinHeight(700);
    EXPECT_EQ(Window_State().maxWidth, 500);
    EXPECT_EQ(Window_State().minHeight, 700);
    // The limits act without a size request: the client area shrinks from 800 to 500 across and
    // grows from 600 to 700 down.
    EXPECT_EQ(Window_GetClientWidth(), 500);
    EXPECT_EQ(Window_GetClientHeight(), 700);
}

TEST_F(WindowOperationsTest, TheMouseIsMovedOnlyWhileTheWindowIsActive)
{
    Window_SetPosition(100, 50);
    // A known starting point, so that the ignored move below can be told from one that happened.
    window->SetCursorScreenPos(1, 1);
    Window_SetMousePosition(10, 20);
    int32_t x = 0, y = 0;
    window->GetCursorScreenPos(&x, &y);
    EXPECT_EQ(x, 1);
    window->BringToFront(); // gives the focus
    Window_SetMousePosition(10, 20);
    window->GetCursorScreenPos(&x, &y);
    // The position is relative to the client area, which starts at (100, 50): 100 + 10 = 110 and
    // 50 + 20 = 70.
    EXPECT_EQ(x, 110);
    EXPECT_EQ(y, 70);
}

TEST_F(WindowOperationsTest, VisibleRectanglesGiveTheOverlapWithEachOutput)
{
    DisplayOutput left, right;
    left.desktop = Bounds{0, 0, 1920, 1080};
    right.desktop = Bounds{1920, -100, 1280, 1024};
    window->SetOutputs({left, right});
    double* v = nullptr;
    // The return value counts outputs, not numbers. Each output fills eight doubles: left, top,
    // right and bottom of the overlap, then the same four edges of the output itself.
    ASSERT_EQ(Window_GetVisibleRects(1800, 100, 2000, 200, &v), 2);
    ASSERT_NE(v, nullptr);
    // The rectangle crosses the border at 1920, so the left output gets 1800 to 1920 and the right
    // one 1920 to 2000. The right output's far edges are 1920 + 1280 = 3200 and -100 + 1024 = 924.
    const double want[16] = {1800, 100, 1920, 200, 0, 0, 1920, 1080, 1920, 100, 2000, 200, 1920, -100, 3200, 924};
    for (int i = 0; i < 16; ++i)
        EXPECT_DOUBLE_EQ(v[i], want[i]) << i;
    // The array belongs to the caller and must go back to the memory manager before the pointer is
    // used for another call.
    MM_FREE(v);

    RValue a = Window("window_get_visible_rects", {RValue_MakeReal(-500), RValue_MakeReal(-500),
                                                   RValue_MakeReal(-100), RValue_MakeReal(-100)});
    ASSERT_EQ(RValue_Kind(&a), KIND_ARRAY);
    ASSERT_EQ(a.arr->m_length, 16);
    // This rectangle misses both outputs. The overlap is then four zeros, but the output's own
    // edges are still filled in, so the array keeps its 16 entries.
    const double off[16] = {0, 0, 0, 0, 0, 0, 1920, 1080, 0, 0, 0, 0, 1920, -100, 3200, 924};
    for (int i = 0; i < 16; ++i)
        EXPECT_DOUBLE_EQ(RValue_ToReal(&a.arr->m_elements[i]), off[i]) << i;
    RValue_Free(&a);

    // Touching edges do not overlap.
    ASSERT_EQ(Window_GetVisibleRects(1920, 0, 1930, 10, &v), 2);
    // Index 2 is the right edge of the overlap with the left output, which ends at 1920 where the
    // rectangle begins. Index 10 is the same edge for the right output, 8 + 2, and reaches 1930.
    EXPECT_DOUBLE_EQ(v[2], 0.0);
    EXPECT_DOUBLE_EQ(v[10], 1930.0);
    MM_FREE(v);
}

TEST_F(WindowOperationsTest, TheClipboardBuiltinsUseTheWindowsClipboard)
{
    // The text has a letter outside ASCII, so the round trip also shows that multi-byte characters
    // survive.
    RValue r = Service("clipboard_set_text", {Text("héllo")});
    EXPECT_EQ(window->GetClipboardText(), "héllo");
    RValue_Free(&r);
    r = Service("clipboard_has_text");
    EXPECT_EQ(r.real, 1.0);
    EXPECT_EQ(TextOf(Service("clipboard_get_text")), "héllo");
    r = Service("clipboard_set_text", {Text("")});
    RValue_Free(&r);
    r = Service("clipboard_has_text");
    EXPECT_EQ(r.real, 0.0) << "setting the empty text empties the clipboard";
    EXPECT_EQ(TextOf(Service("clipboard_get_text")), "");

    r = Service("window_handle");
    // The handle keeps its pointer kind even when it is null, so a script gets a pointer value and
    // not undefined.
    EXPECT_EQ(RValue_Kind(&r), KIND_PTR);
    EXPECT_EQ(r.ptr, nullptr) << "a headless window has no native handle";
    r = Service("window_device");
    EXPECT_EQ(RValue_Kind(&r), KIND_PTR);
    EXPECT_EQ(r.ptr, GR_D3D_Device());
}

TEST_F(WindowOperationsTest, WindowBuiltinsReachTheOperations)
{
    RValue r = Window("window_set_size", {RValue_MakeReal(0), RValue_MakeReal(600)});
    // The zero width passed through the built-in is dropped by the same check as a direct call, so
    // nothing is pending.
    EXPECT_EQ(Display_ResetState().pendingWidth, -1);
    r = Window("window_set_cursor", {RValue_MakeReal(-20)});
    r = Window("window_get_cursor");
    EXPECT_EQ(r.real, -20.0);
    r = Window("window_set_colour", {RValue_MakeReal(0x123456)});
    // Set under one spelling and read under the other: both names reach the same stored colour.
    r = Window("window_get_color");
    EXPECT_EQ(r.real, double(0x123456));
    r = Window("window_get_visible");
    // Yes-or-no answers come back as the reals 1 and 0.
    EXPECT_EQ(r.real, 1.0);
    r = Window("window_get_stayontop");
    EXPECT_EQ(r.real, 0.0);
    r = Window("window_get_width");
    EXPECT_EQ(r.real, 800.0);
    r = Window("window_set_fullscreen", {RValue_MakeReal(1)});
    r = Window("window_get_fullscreen");
    EXPECT_EQ(r.real, 1.0);
}

} // namespace
