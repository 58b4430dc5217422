// The keyboard and mouse built-ins through the function table, on state made by window events.
#include "InputFixture.h"

#include "script/Constants.h"

namespace {

// Calls the keyboard and mouse built-ins by name and checks what they return for known window
// events. A typical test sends key, button or wheel events, runs a Step to bring them into the
// frame state, and reads that state through the script functions. Two routes differ: the direct
// key check and num lock go to the headless window itself, and synthesised or pushed events wait
// until ProcessMessages runs or a clear pumps them. The last test covers which functions are
// registered and in what order.
class KeyboardMouseBuiltinsTest : public InputFixture
{
};

TEST_F(KeyboardMouseBuiltinsTest, NoKeyAndAnyKeyChecks)
{
    struct Case
    {
        const char* name;
        // 0 asks for no key and 1 for any key; other values are key codes.
        double key;
        double expected;
    };
    // Step 1: 'A' released, nothing held or pressed.
    KeyDown('A');
    Step();
    KeyUp('A');
    Step();
    // 'A' went up in this step, so the released check gives 0 for none and 1 for any. Codes 256
    // and -1 lie outside 0 to 255 and read as 0.
    const Case released[] = {
        {"keyboard_check", 0, 1},
        {"keyboard_check", 1, 0},
        {"keyboard_check_pressed", 0, 1},
        {"keyboard_check_pressed", 1, 0},
        {"keyboard_check_released", 0, 0},
        {"keyboard_check_released", 1, 1},
        {"keyboard_check_released", 'A', 1},
        {"keyboard_check", 256, 0},
        {"keyboard_check", -1, 0},
    };
    for (const Case& c : released)
        EXPECT_EQ(Real(c.name, {R(c.key)}), c.expected) << c.name << " " << c.key;
    // Step 2: 'B' pressed and held.
    KeyDown('B');
    Step();
    // Nothing was released in this step, so the released check for none is 1 again, although 'A'
    // went up one step earlier.
    const Case pressed[] = {
        {"keyboard_check", 0, 0},          {"keyboard_check", 1, 1},           {"keyboard_check", 'B', 1},
        {"keyboard_check_pressed", 0, 0},  {"keyboard_check_pressed", 1, 1},   {"keyboard_check_pressed", 'B', 1},
        {"keyboard_check_released", 0, 1}, {"keyboard_check_pressed", 300, 0},
    };
    for (const Case& c : pressed)
        EXPECT_EQ(Real(c.name, {R(c.key)}), c.expected) << c.name << " " << c.key;
}

TEST_F(KeyboardMouseBuiltinsTest, MouseChecksWithNoneAndAny)
{
    // For the mouse, 0 asks for none and -1 for any, where the keyboard uses 0 and 1. The two
    // cannot both hold; the pair is (none, any).
    auto both = [this](const char* name) {
        double none = Real(name, {R(0)});
        double any = Real(name, {R(-1)});
        EXPECT_FALSE(none == 1 && any == 1) << name;
        return std::make_pair(none, any);
    };
    Step();
    EXPECT_EQ(both("mouse_check_button"), std::make_pair(1.0, 0.0));
    Button(3, true);
    Step();
    EXPECT_EQ(both("mouse_check_button"), std::make_pair(0.0, 1.0));
    EXPECT_EQ(both("mouse_check_button_pressed"), std::make_pair(0.0, 1.0));
    EXPECT_EQ(Real("mouse_check_button", {R(3)}), 1);
    EXPECT_EQ(Real("mouse_check_button", {R(1)}), 0);
    EXPECT_EQ(Real("mouse_check_button", {R(6)}), 0);
    Button(3, false);
    Step();
    EXPECT_EQ(both("mouse_check_button_released"), std::make_pair(0.0, 1.0));
    EXPECT_EQ(both("mouse_check_button"), std::make_pair(1.0, 0.0));
    // Starts at -1, so a call that wrote nothing would fail the check. Button 0 asks for none,
    // hence 1 when all is clear.
    double value = -1;
    IO_MouseCheckButton(&value, 0, 11);
    EXPECT_EQ(value, 1) << "a device outside 0..9 reads as all clear";
}

TEST_F(KeyboardMouseBuiltinsTest, WheelBuiltins)
{
    Wheel(120);
    Step();
    EXPECT_EQ(Real("mouse_wheel_up", {}), 1);
    EXPECT_EQ(Real("mouse_wheel_down", {}), 0);
    // The wheel flag lasts one step; with no new event this one clears it.
    Step();
    EXPECT_EQ(Real("mouse_wheel_up", {}), 0);
}

TEST_F(KeyboardMouseBuiltinsTest, DirectCheckAsksTheSystemPastTheKeyMap)
{
    // Sets what the window answers when asked, apart from the KeyDown event below, which feeds the
    // step state.
    window->SetKeyDown(37, true); // the physical left key
    Call("keyboard_set_map", {R(37), R('A')});
    KeyDown(37);
    Step();
    EXPECT_EQ(Real("keyboard_check_direct", {R(37)}), 1);
    EXPECT_EQ(Real("keyboard_check", {R(37)}), 0);
    EXPECT_EQ(Real("keyboard_check", {R('A')}), 1);
    EXPECT_EQ(Real("keyboard_check_direct", {R(1)}), 1);
    EXPECT_EQ(Real("keyboard_check_direct", {R(0)}), 0) << "code 0 is asked for itself, unlike vk_nokey";
    // No key-up event is sent; the system's answer alone makes the direct check for any key read
    // 0.
    window->SetKeyDown(37, false);
    EXPECT_EQ(Real("keyboard_check_direct", {R(1)}), 0);
}

TEST_F(KeyboardMouseBuiltinsTest, SynthesisedKeysArriveLikeRealOnes)
{
    // 0x141 & 0xFF is 0x41, or 65. The press waits as a message: ProcessMessages takes it to the
    // window procedure, and a Step after that makes it visible.
    Call("keyboard_key_press", {R(0x141)}); // the low byte: 'A'
    Step();
    EXPECT_EQ(Real("keyboard_check_pressed", {R('A')}), 0) << "nothing before the message is dispatched";
    ProcessMessages();
    Step();
    EXPECT_EQ(Real("keyboard_check_pressed", {R('A')}), 1);
    Call("keyboard_key_release", {R('A')});
    ProcessMessages();
    Step();
    EXPECT_EQ(Real("keyboard_check_released", {R('A')}), 1);
}

TEST_F(KeyboardMouseBuiltinsTest, NumLockIsToggledOnlyWhenItDiffers)
{
    window->SetNumLock(true);
    EXPECT_EQ(Real("keyboard_get_numlock", {}), 1);
    Call("keyboard_set_numlock", {R(1)});
    EXPECT_EQ(window->SentKeyCount(), 0);
    // The lock is on and 0 asks for off, so a toggle is sent, counted as two keys; the matching
    // request above sent none.
    Call("keyboard_set_numlock", {R(0)});
    EXPECT_EQ(window->SentKeyCount(), 2);
    EXPECT_EQ(Real("keyboard_get_numlock", {}), 0);
}

TEST_F(KeyboardMouseBuiltinsTest, ClearsPumpPendingMessagesFirst)
{
    KeyDown('A');
    Step();
    // PushEvent leaves the event waiting, while the KeyDown helper hands it over at once.
    // keyboard_clear runs the pump installed in SetUp, so 'C' goes down and is then cleared; in
    // the opposite order it would stay down.
    window->PushEvent([] {
        platform::window::Event e;
        e.type = platform::window::EventType::KeyDown;
        e.key = 'C';
        return e;
    }());
    Call("keyboard_clear", {R('C')});
    Step();
    EXPECT_FALSE(IO_KeyDown('C')) << "the waiting key-down was applied before the clear";
    EXPECT_TRUE(IO_KeyDown('A'));
    // The clear shows at once, with no Step in between.
    Call("keyboard_clear", {R('A')});
    EXPECT_FALSE(IO_KeyDown('A'));

    Button(1, true);
    Button(2, true);
    Step();
    Call("mouse_clear", {R(1)});
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    EXPECT_TRUE(IO_MouseButtonDown(2, 0));
    // -1 clears whatever buttons are left, here button 2.
    Call("mouse_clear", {R(-1)});
    EXPECT_FALSE(IO_MouseButtonDown(2, 0));
}

TEST_F(KeyboardMouseBuiltinsTest, GroupOrderAndTheNewerToolsVirtualKeyboard)
{
    const char* order[] = {"splash_set_caption", "show_info",        "highscore_name", "keyboard_get_numlock",
                           "keyboard_check",     "mouse_wheel_down", "keyboard_clear", "browser_input_capture"};
    // Below any valid id, so the first name passes; each later name must have a higher id than the
    // one before.
    int32_t last = -1;
    for (const char* name : order) {
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
        EXPECT_GT(id, last) << name;
        last = id;
    }
    int32_t id = -1;
    EXPECT_FALSE(Code_Function_Find("keyboard_virtual_show", &id)) << "older tool version";
    // The flag matters while functions are registered, so the table is emptied and filled again
    // around setting it. GeneralInfo_Reset in TearDown undoes the flag.
    Code_Function_Free();
    GeneralInfo_Mutable().newerTool = true;
    InitInteractionFunctions();
    int32_t show = -1, wheel = -1, clear = -1;
    ASSERT_TRUE(Code_Function_Find("keyboard_virtual_show", &show));
    ASSERT_TRUE(Code_Function_Find("mouse_wheel_down", &wheel));
    ASSERT_TRUE(Code_Function_Find("keyboard_clear", &clear));
    EXPECT_TRUE(wheel < show && show < clear);
    RValue r = Call("keyboard_virtual_status", {});
    EXPECT_EQ(RValue_Kind(&r), KIND_UNDEFINED);
}

} // namespace
