// The keyboard and mouse state: window events reach the message copy through the window procedure, and each
// step's update makes them the frame copy that scripts read for exactly one step.
#include "InputFixture.h"

namespace {

// Feeds key, character, mouse and focus events to the input state and checks what the IO_ getters,
// script built-ins and script variables then return. Most tests send events through the fixture's
// helpers, call Step() to publish them, and read the result; a further Step() without events shows
// which values expire and which persist. A few write the shared IO_State() directly to set up what
// the helpers do not. The position of each Step() is part of the case: events before the same
// Step() are seen together, and checks without one show what takes effect at once.
class KeyboardMouseStateTest : public InputFixture
{
};

TEST_F(KeyboardMouseStateTest, KeyPressedAndReleasedBetweenStepsShowsBothEdgesForOneStep)
{
    KeyDown('A');
    KeyUp('A');
    Step();
    EXPECT_TRUE(IO_KeyPressed('A'));
    EXPECT_TRUE(IO_KeyReleased('A'));
    EXPECT_FALSE(IO_KeyDown('A'));
    Step();
    EXPECT_FALSE(IO_KeyPressed('A'));
    EXPECT_FALSE(IO_KeyReleased('A'));
}

// Unlike a key, a mouse button released before the step loses its pressed edge, so a click that
// fits between two steps shows only as a release. The last button still remembers it, while the
// current button is back to 0.
TEST_F(KeyboardMouseStateTest, MouseButtonPressedAndReleasedBetweenStepsShowsOnlyReleased)
{
    Button(1, true, 5, 6);
    Button(1, false, 5, 6);
    Step();
    EXPECT_FALSE(IO_MouseButtonPressed(1, 0));
    EXPECT_TRUE(IO_MouseButtonReleased(1, 0));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    EXPECT_EQ(IO_GetMouseLastButton(0), 1);
    EXPECT_EQ(IO_GetMouseButton(0), 0);
}

TEST_F(KeyboardMouseStateTest, HeldKeyIsPressedOnlyInItsFirstStepDespiteRepeats)
{
    KeyDown('W');
    Step();
    EXPECT_TRUE(IO_KeyPressed('W'));
    EXPECT_TRUE(IO_KeyDown('W'));
    KeyDown('W', true);
    KeyDown('W', true);
    Step();
    EXPECT_FALSE(IO_KeyPressed('W'));
    EXPECT_TRUE(IO_KeyDown('W'));
    KeyUp('W');
    Step();
    EXPECT_TRUE(IO_KeyReleased('W'));
    EXPECT_FALSE(IO_KeyDown('W'));
}

TEST_F(KeyboardMouseStateTest, CurrentKeyFallsBackToThePreviousHeldKey)
{
    // A held, B pressed and released before it repeats: A becomes the current key again.
    KeyDown('A');
    KeyDown('B');
    KeyUp('B');
    Step();
    EXPECT_EQ(IO_GetKey(), 'A');
    // The fallback changes only the current key; the last key stays the one most recently pressed,
    // even after its release.
    EXPECT_EQ(IO_GetLastKey(), 'B');
    KeyUp('A');
    Step();
    EXPECT_EQ(IO_GetKey(), 0);

    // Once B repeats it is its own previous key: releasing it leaves no current key though A is held.
    KeyDown('A');
    KeyDown('B');
    KeyDown('B', true);
    KeyUp('B');
    Step();
    EXPECT_EQ(IO_GetKey(), 0);
    EXPECT_TRUE(IO_KeyDown('A'));
}

TEST_F(KeyboardMouseStateTest, KeyboardStringTakesCharactersAndBackspace)
{
    Char(8); // backspace on an empty string
    // The string grows to "hix", the 8 removes the x, and "!" makes it "hi!".
    Type({'h', 'i', 'x', 8, '!'});
    Char(13); // a control character: not stored, but the last character
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "hi!");
    EXPECT_EQ(IO_GetLastChar(), 13);
    EXPECT_EQ(VariableText("keyboard_string"), "hi!");
    EXPECT_EQ(VariableText("keyboard_lastchar"), "\r");
}

TEST_F(KeyboardMouseStateTest, KeyboardStringRestartsAtItsLimit)
{
    // 1022 characters plus the 'b' make 1023, the longest string typing reaches. The 'b' differs
    // from the rest so that "bc" proves which character was carried over.
    for (int i = 0; i < 1022; ++i)
        Char('a');
    Char('b'); // the 1023rd character
    Step();
    EXPECT_EQ(std::string(IO_GetKeyboardString()).size(), 1023u);
    Char('c');
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "bc") << "the string restarts as its last character and the new one";
}

TEST_F(KeyboardMouseStateTest, CharactersOutsideTheBasicPlaneStayValidUtf8)
{
    Type({0x1F600, 'x', 0xE9});
    Step();
    // The three characters take 4, 1 and 2 bytes. The two backspaces below must therefore remove 2
    // bytes and then 1, leaving the 4-byte character whole.
    EXPECT_STREQ(IO_GetKeyboardString(), "\xF0\x9F\x98\x80x\xC3\xA9");
    Char(8);
    Char(8);
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "\xF0\x9F\x98\x80") << "one backspace removes one character";
}

TEST_F(KeyboardMouseStateTest, KeyboardStringAssignmentPersistsAndIsCut)
{
    SetVariable("keyboard_string", S("z\xC3\xA9"));
    Step();
    EXPECT_EQ(VariableText("keyboard_string"), "z\xC3\xA9") << "the assignment writes both copies";
    Char('!');
    Step();
    EXPECT_EQ(VariableText("keyboard_string"), "z\xC3\xA9!");
    std::string longText(1100, 'q');
    SetVariable("keyboard_string", S(longText.c_str()));
    // An assignment is cut at 1024, one more than typing reaches, and no step is needed to read it
    // back.
    EXPECT_EQ(VariableText("keyboard_string"), std::string(1024, 'q'));
    SetVariable("keyboard_string", R(5)); // not a text: empties it
    EXPECT_EQ(VariableText("keyboard_string"), "");
}

TEST_F(KeyboardMouseStateTest, VariableAssignmentsFollowTheirRanges)
{
    KeyDown('K');
    Step();
    // 300 and -1 are outside the accepted key codes, so both assignments leave 'K' in place.
    SetVariable("keyboard_key", R(300));
    EXPECT_EQ(VariableReal("keyboard_key"), 'K');
    SetVariable("keyboard_key", R(-1));
    EXPECT_EQ(VariableReal("keyboard_key"), 'K');
    SetVariable("keyboard_key", R(40));
    EXPECT_EQ(VariableReal("keyboard_key"), 40);
    // K is still held in the message copy, so this update overwrites the assigned 40 in the frame
    // copy.
    Step();
    EXPECT_EQ(VariableReal("keyboard_key"), 'K') << "keyboard_key lasts until the next update";

    SetVariable("keyboard_lastkey", R(77));
    Step();
    EXPECT_EQ(VariableReal("keyboard_lastkey"), 77) << "keyboard_lastkey writes both copies";
    EXPECT_EQ(VariableReal("keyboard_key"), 0) << "and clears the message copy's current key";

    Button(2, true);
    Step();
    SetVariable("mouse_button", R(0));
    EXPECT_EQ(VariableReal("mouse_button"), 2) << "only buttons 1 to 5 are taken";
    SetVariable("mouse_button", R(5));
    EXPECT_EQ(VariableReal("mouse_button"), 5);
    SetVariable("mouse_lastbutton", R(6));
    EXPECT_EQ(VariableReal("mouse_lastbutton"), 2);

    SetVariable("keyboard_lastchar", S("Qx"));
    Step();
    EXPECT_EQ(VariableText("keyboard_lastchar"), "Q");
}

TEST_F(KeyboardMouseStateTest, KeyMapRecordsKeysUnderTheirMappedCode)
{
    Call("keyboard_set_map", {R('A'), R('B')});
    EXPECT_EQ(Real("keyboard_get_map", {R('A')}), 'B');
    EXPECT_EQ(Real("keyboard_get_map", {R(300)}), 300);
    KeyDown('A');
    Step();
    EXPECT_TRUE(IO_KeyDown('B'));
    EXPECT_FALSE(IO_KeyDown('A'));
    EXPECT_EQ(IO_GetLastKey(), 'B');
    // The release is sent while the map still stands, so the press and its release go through the
    // same mapping.
    KeyUp('A');
    Call("keyboard_unset_map", {});
    KeyDown('A');
    Step();
    EXPECT_TRUE(IO_KeyDown('A'));
}

TEST_F(KeyboardMouseStateTest, LosingTheFocusClearsKeysAndMouseButNotTheString)
{
    KeyDown('A');
    Button(1, true);
    Char('s');
    Step();
    // Without this check the expectations after the focus loss would also pass if the key had
    // never registered.
    ASSERT_TRUE(IO_KeyDown('A'));
    platform::window::Event lost;
    lost.type = platform::window::EventType::FocusLost;
    Send(lost);
    EXPECT_FALSE(IO_KeyDown('A')) << "both copies are cleared at once";
    EXPECT_EQ(IO_GetLastKey(), 0);
    Step();
    EXPECT_FALSE(IO_KeyDown('A'));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    EXPECT_STREQ(IO_GetKeyboardString(), "s");
}

TEST_F(KeyboardMouseStateTest, IoClearLeavesOtherMouseDevices)
{
    InputFrameCopy& f = IO_State().frame;
    // The held array counts buttons from 0 while mouseButton stores them from 1, so both lines
    // mean button 1 of device 3. The values must outlast the Step() below as well as io_clear.
    f.mouseHeld[3][0] = 1;
    f.mouseButton[3] = 1;
    KeyDown('A');
    Button(1, true);
    Char('s');
    Step();
    Call("io_clear", {});
    EXPECT_FALSE(IO_KeyDown('A'));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_TRUE(IO_MouseButtonDown(1, 3));
    EXPECT_EQ(IO_GetMouseButton(3), 1);
    Step();
    EXPECT_FALSE(IO_KeyDown('A')) << "the message copy was cleared too";
}

TEST_F(KeyboardMouseStateTest, SideSpecificShiftFollowsTheSystemKeyState)
{
    // The key event names only the general shift key; the side comes from the window's key state,
    // which must be set before the step reads it.
    window->SetKeyDown(VK_LSHIFT_KEY, true);
    KeyDown(VK_SHIFT_KEY);
    Step();
    EXPECT_TRUE(IO_KeyDown(VK_LSHIFT_KEY));
    EXPECT_TRUE(IO_KeyPressed(VK_LSHIFT_KEY));
    EXPECT_FALSE(IO_KeyDown(VK_RSHIFT_KEY));
    Step();
    EXPECT_TRUE(IO_KeyDown(VK_LSHIFT_KEY));
    EXPECT_FALSE(IO_KeyPressed(VK_LSHIFT_KEY));
    window->SetKeyDown(VK_LSHIFT_KEY, false);
    KeyUp(VK_SHIFT_KEY);
    Step();
    EXPECT_FALSE(IO_KeyDown(VK_LSHIFT_KEY));
    EXPECT_TRUE(IO_KeyReleased(VK_LSHIFT_KEY));
    Step();
    EXPECT_FALSE(IO_KeyReleased(VK_LSHIFT_KEY));
}

TEST_F(KeyboardMouseStateTest, WheelAndPositionReachTheFrameCopy)
{
    Move(120, 45);
    Wheel(120);
    Step();
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_FALSE(IO_WheelDown(0));
    EXPECT_EQ(IO_GetDeviceRawX(0), 120);
    EXPECT_EQ(IO_GetDeviceRawY(0), 45);
    EXPECT_EQ(VariableReal("mouse_x"), 120) << "no room: the window position";
    EXPECT_EQ(VariableReal("mouse_y"), 45);
    EXPECT_EQ(IO_Pointers()[0].x, 120);
    Wheel(-240);
    Step();
    EXPECT_FALSE(IO_WheelUp(0));
    EXPECT_TRUE(IO_WheelDown(0));
    // Wheel flags last one step, like key edges: no new wheel event clears the down flag.
    Step();
    EXPECT_FALSE(IO_WheelDown(0));
}

// There is no Step() here: the pointer record changes as soon as the button event is handled.
TEST_F(KeyboardMouseStateTest, LeftButtonDrivesPointerRecordZero)
{
    Button(1, true, 30, 40);
    EXPECT_EQ(static_cast<uint32_t>(IO_Pointers()[0].state), 0x80000003u);
    EXPECT_EQ(IO_Pointers()[0].x, 30);
    Button(2, true, 50, 60);
    EXPECT_EQ(IO_Pointers()[0].x, 30) << "only the left button writes the record";
    Button(1, false, 31, 41);
    EXPECT_EQ(IO_Pointers()[0].state, 0);
    EXPECT_EQ(IO_Pointers()[0].y, 41);
}

TEST_F(KeyboardMouseStateTest, FirstUpdateAlignsTheMessageCopyWithTheFrameCopy)
{
    InputState& state = IO_State();
    // With this flag set, the next update takes the frame copy as its source. Q, held only there,
    // survives, while Z, held only in the message copy, is dropped.
    state.firstUpdate = true;
    state.frame.keyHeld['Q'] = 1;
    state.frame.currentKey = 'Q';
    state.frame.mouseButton[0] = 2;
    state.frame.mouseHeld[0][1] = 1;
    state.message.keyHeld['Z'] = 1;
    Step();
    EXPECT_TRUE(IO_KeyDown('Q')) << "the frame copy's state survives the first update";
    EXPECT_FALSE(IO_KeyDown('Z'));
    EXPECT_EQ(IO_GetKey(), 'Q');
    EXPECT_TRUE(IO_MouseButtonDown(2, 0));
    EXPECT_FALSE(state.firstUpdate);
    // The release yields an edge and clears the current key because the first update carried Q
    // into the message copy.
    KeyUp('Q');
    Step();
    EXPECT_TRUE(IO_KeyReleased('Q'));
    EXPECT_EQ(IO_GetKey(), 0);
}

TEST_F(KeyboardMouseStateTest, OutOfRangeArgumentsReadAsZero)
{
    KeyDown(300); // outside the arrays: ignored
    Step();
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_FALSE(IO_KeyDown(-1));
    // Buttons run from 1 to 5, so 6 is the first one past the end. A bad device index gives zero
    // in the same way, even with a valid button.
    EXPECT_FALSE(IO_MouseButtonDown(6, 0));
    EXPECT_FALSE(IO_MouseButtonDown(1, 10));
    EXPECT_FALSE(IO_WheelUp(-1));
    EXPECT_EQ(IO_GetMouseButton(12), 0);
    EXPECT_EQ(IO_GetDeviceRawX(10), 0);
}

} // namespace
