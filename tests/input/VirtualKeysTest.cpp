// Virtual keys driven the way the main loop drives them: window events through the window procedure, the pointer
// table copied before each frame, then the step's input update; and the script built-ins that make, show and
// free them, the options that declare them, their drawing rectangles and the block of a game save.
#include <gtest/gtest.h>

#include <string>

#include "InputFixture.h"
#include "extension/DeviceInputBuiltins.h"
#include "input/VirtualKeys.h"
#include "io/Buffer.h"
#include "io/IniFile.h"
#include "room/FrameDrawing.h"
#include "script/Constants.h"

namespace {

// Key code 65 is the letter A, the number the option text "A" also gives in
// KeyAndButtonTextsOfTheOptions.
constexpr int32_t kKeyA = 65;

// Window events come in through Move and Button, and the built-ins are called by name through
// Real, Call and ErrorOf. The tests then look at the key states and at the key table itself.
class VirtualKeysTest : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        InitDeviceMouseFunctions();
        Draw_State().guiInverse = Matrix44::Identity(); // window pixels are GUI units
    }
    void TearDown() override
    {
        // The matrix is shared state, and DeviceMouseBuiltinsReadTheDeviceState leaves it scaled
        // and shifted. Without this reset the changed matrix would outlive the test.
        Draw_State().guiInverse = Matrix44::Identity();
        InputFixture::TearDown();
    }
    // One frame of the main loop: the pointer copy, then the step's update.
    void Frame()
    {
        // The copy has to come first, because the keys are checked against the copied pointers. A
        // plain move merged by this Step therefore reaches the keys one frame later.
        IO_CopyPointersToPrevious();
        Step();
    }
    // Returns the handle, which is the table index plus one: the first key gets handle 1 and lies
    // in VirtualKey_Table()[0]. A full table gives -1.
    int32_t Add(int32_t x, int32_t y, int32_t w, int32_t h, int32_t key)
    {
        return static_cast<int32_t>(Real("virtual_key_add", {R(x), R(y), R(w), R(h), R(key)}));
    }
    struct Edges
    {
        bool pressed, held, released;
        // Lets EXPECT_EQ compare all three states at once, so a state that is set when it should
        // not be fails the test too.
        bool operator==(const Edges&) const = default;
    };
    static Edges KeyEdges(int32_t key)
    {
        // Held leaves out the frame of the press, so a key that is both down and just pressed
        // gives {true, false, false}, and the next frame gives {false, true, false}.
        return {IO_KeyPressed(key), IO_KeyDown(key) && !IO_KeyPressed(key), IO_KeyReleased(key)};
    }
};

TEST_F(VirtualKeysTest, AKeyUnderTheLeftButtonIsPressedThenHeldThenReleased)
{
    int32_t handle = Add(100, 100, 50, 40, kKeyA);
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(VirtualKey_Table()[0].flags & VIRTUAL_KEY_VISIBLE, 0) << "not shown until virtual_key_show";
    Call("virtual_key_show", {R(handle)});
    EXPECT_NE(VirtualKey_Table()[0].flags & VIRTUAL_KEY_VISIBLE, 0);

    Frame();
    EXPECT_EQ(KeyEdges(kKeyA), (Edges{false, false, false})) << "nothing touched yet";

    Move(120, 110);
    Button(1, true, 120, 110);
    Frame();
    EXPECT_EQ(KeyEdges(kKeyA), (Edges{true, false, false}));
    Frame();
    EXPECT_EQ(KeyEdges(kKeyA), (Edges{false, true, false}));
    Frame();
    EXPECT_EQ(KeyEdges(kKeyA), (Edges{false, true, false}));

    Button(1, false, 120, 110);
    Frame();
    // The release shows for one frame only; the frame after it has all three states clear again.
    EXPECT_EQ(KeyEdges(kKeyA), (Edges{false, false, true}));
    Frame();
    EXPECT_EQ(KeyEdges(kKeyA), (Edges{false, false, false}));
}

TEST_F(VirtualKeysTest, MovingOffTheKeyWhileHoldingReleasesIt)
{
    Add(0, 0, 50, 50, kKeyA);
    Move(10, 10);
    Button(1, true, 10, 10);
    Frame();
    EXPECT_TRUE(IO_KeyPressed(kKeyA));
    // The button stays down during the move, so the release below comes from the position alone.
    Move(300, 300);
    Frame(); // the pointer moved in this step's merge
    Frame();
    EXPECT_TRUE(IO_KeyReleased(kKeyA));
    EXPECT_FALSE(IO_KeyDown(kKeyA));
}

TEST_F(VirtualKeysTest, AKeyWithoutACodePressesItsMouseButton)
{
    // The record is filled by hand: its rectangle runs from (0, 0) to (20, 20), its key code is 0
    // and its button is 2. The slot number is carried over from the allocated record because the
    // whole struct is assigned.
    VirtualKey* k = VirtualKey_Alloc();
    ASSERT_NE(k, nullptr);
    *k = VirtualKey{VIRTUAL_KEY_IN_USE, k->slot, 0, 0, 20, 20, 20, 20, 0, 0, 0, 2};
    // The left button goes down inside the rectangle, but what the game sees pressed is button 2
    // of device 0, the one named in the record.
    Button(1, true, 5, 5);
    Frame();
    EXPECT_TRUE(IO_MouseButtonPressed(2, 0));
    EXPECT_FALSE(IO_MouseButtonPressed(3, 0));
}

TEST_F(VirtualKeysTest, OnlyTheFirstThirtyTwoSlotsReactButLaterOnesAreStillDrawn)
{
    // These take handles 1 to 40, so the key under the pointer gets handle 41, which is slot 40
    // and past the 32 slots that react.
    for (int32_t i = 0; i < 40; ++i)
        Add(1000, 1000, 10, 10, 0); // far from the pointer
    int32_t handle = Add(0, 0, 100, 100, kKeyA);
    EXPECT_EQ(handle, 41);
    Call("virtual_key_show", {R(handle)});
    Button(1, true, 10, 10);
    Frame();
    Frame();
    EXPECT_FALSE(IO_KeyDown(kKeyA));
    EXPECT_FALSE(IO_KeyPressed(kKeyA));

    float rects[4][4];
    // One rectangle is counted because the forty other keys were never shown. The GUI and the
    // window have the same size here, so the right edge stays at 100.
    ASSERT_EQ(VirtualKeys_WindowRects(640, 480, 0, 0, 640, 480, rects, 4), 1);
    EXPECT_FLOAT_EQ(rects[0][2], 100.0f);
}

TEST_F(VirtualKeysTest, HandlesOutsideTheTableAreRunTimeErrorsAndAFullTableGivesMinusOne)
{
    for (const char* name : {"virtual_key_delete", "virtual_key_show", "virtual_key_hide"}) {
        // Handles count from 1, so 0 and the table size plus one are the nearest values outside
        // the range on either side.
        EXPECT_EQ(ErrorOf(name, {R(0)}), "Illegal virtual key handle") << name;
        EXPECT_EQ(ErrorOf(name, {R(VIRTUAL_KEY_TABLE_SIZE + 1)}), "Illegal virtual key handle") << name;
    }
    for (int32_t i = 0; i < VIRTUAL_KEY_TABLE_SIZE; ++i)
        ASSERT_EQ(Add(0, 0, 1, 1, 0), i + 1);
    // A full table is reported by the return value, not by a run-time error as a bad handle is.
    EXPECT_EQ(Add(0, 0, 1, 1, 0), -1);
    Call("virtual_key_delete", {R(7)});
    EXPECT_EQ(Add(0, 0, 1, 1, 0), 7) << "the freed slot is taken again";
}

TEST_F(VirtualKeysTest, RoomEndFreesEveryKeyAndKeepsTheirFields)
{
    int32_t handle = Add(3, 4, 5, 6, kKeyA);
    Call("virtual_key_show", {R(handle)});
    VirtualKey_ClearAll();
    EXPECT_EQ(VirtualKey_Table()[0].flags, 0);
    // The right edge is still 3 + 5 = 8: clearing resets the flags and leaves the rectangle in the
    // record.
    EXPECT_EQ(VirtualKey_Table()[0].right, 8);
    float rects[1][4];
    EXPECT_EQ(VirtualKeys_WindowRects(640, 480, 0, 0, 640, 480, rects, 1), 0);
    // The point (4, 5) lies inside the old rectangle, so only the cleared flags keep the key from
    // being pressed.
    Button(1, true, 4, 5);
    Frame();
    Frame();
    EXPECT_FALSE(IO_KeyPressed(kKeyA));
}

TEST_F(VirtualKeysTest, KeyAndButtonTextsOfTheOptions)
{
    // VK_ and MB_ texts are looked up among the built-in constants, so the table is filled afresh
    // before the first lookup.
    Code_Constant_Free();
    Code_Constant_InitBuiltIns();
    struct Case
    {
        const char* text;
        int32_t key;
    };
    // The VK_ prefix has to be in capitals. "vk_enter" is therefore taken as plain text and gives
    // its first character, 'v', while an unknown VK_ name or an MB_ name gives 0.
    for (const Case& c : {Case{"A", 65}, Case{" A", 0}, Case{"VK_SPACE", 32}, Case{"vk_enter", 'v'},
                          Case{"VK_NOSUCHKEY", 0}, Case{"MB_LEFT", 0}, Case{"", 0}})
        EXPECT_EQ(VirtualKeys_KeyFromText(c.text), c.key) << c.text;
    EXPECT_EQ(VirtualKeys_ButtonFromText("MB_RIGHT"), 2);
    EXPECT_EQ(VirtualKeys_ButtonFromText("mb_right"), 0) << "only a text beginning with MB_ names a button";
    EXPECT_EQ(VirtualKeys_ButtonFromText("LEFT"), 0);

    IniFile ini;
    std::string text = "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2\nTEXTURE=pad\n"
                       "[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\nU=5\nV=6\nKEY=VK_SPACE\n"
                       "[IO_BUTTON_1]\nX=1\nY=2\nW=3\nH=4\nKEY=MB_LEFT\nBUTTON=MB_MIDDLE\n";
    ini.ParseText(text.c_str(), text.size());
    VirtualKeys_LoadOptions(ini);
    const VirtualKey& a = VirtualKey_Table()[0];
    // The flags hold the in-use bit and nothing else, so a key declared in the options is not
    // visible at first.
    EXPECT_EQ(a.flags, VIRTUAL_KEY_IN_USE);
    // The options give a width and a height, the table holds edges: 10 + 30 = 40 and, below, 20 +
    // 40 = 60.
    EXPECT_EQ(a.right, 40);
    EXPECT_EQ(a.bottom, 60);
    EXPECT_EQ(a.u, 5);
    EXPECT_EQ(a.v, 6);
    EXPECT_EQ(a.key, 32);
    const VirtualKey& b = VirtualKey_Table()[1];
    // MB_LEFT is no key name, so the code is 0 and the key acts through its button, as in
    // AKeyWithoutACodePressesItsMouseButton.
    EXPECT_EQ(b.key, 0);
    EXPECT_EQ(b.button, 3);
    EXPECT_EQ(VirtualKey_Table()[2].flags, 0);
    Code_Constant_Free();
}

TEST_F(VirtualKeysTest, DrawingRectanglesFollowTheGuiSizeAndTheLetterbox)
{
    int32_t handle = Add(80, 60, 160, 120, kKeyA);
    Call("virtual_key_show", {R(handle)});
    Add(0, 0, 10, 10, 0); // not shown
    float rects[4][4];
    // A 320x240 GUI on a 640x480 window whose picture starts 40 pixels from the left and 20 from the top.
    ASSERT_EQ(VirtualKeys_WindowRects(320, 240, 40, 20, 640, 480, rects, 4), 1);
    // The margin is taken off both sides, leaving 640 - 2 * 40 = 560 by 480 - 2 * 20 = 440 pixels
    // for the GUI. The rectangle becomes (180, 130) to (460, 350).
    EXPECT_FLOAT_EQ(rects[0][0], 80.0f / 320.0f * 560.0f + 40.0f);
    EXPECT_FLOAT_EQ(rects[0][1], 60.0f / 240.0f * 440.0f + 20.0f);
    EXPECT_FLOAT_EQ(rects[0][2], 240.0f / 320.0f * 560.0f + 40.0f);
    EXPECT_FLOAT_EQ(rects[0][3], 180.0f / 240.0f * 440.0f + 20.0f);
}

TEST_F(VirtualKeysTest, TheSaveBlockRestoresEverySlotAndRefusesAnotherTag)
{
    Add(1, 2, 3, 4, kKeyA);
    Add(5, 6, 7, 8, 0);
    Call("virtual_key_show", {R(2)});
    Call("virtual_key_delete", {R(1)}); // a free slot keeps its fields
    VirtualKey saved[VIRTUAL_KEY_TABLE_SIZE];
    std::copy(VirtualKey_Table(), VirtualKey_Table() + VIRTUAL_KEY_TABLE_SIZE, saved);

    Buffer_Standard buffer(64, BUFFER_GROW, 1);
    IO_SaveVirtualKeys(&buffer);
    // The 8 bytes are the tag and the slot count, 4 bytes each. A record takes 44 bytes: two
    // 16-bit values and ten 32-bit ones.
    EXPECT_EQ(buffer.UsedSize(), 8 + VIRTUAL_KEY_TABLE_SIZE * 44);

    // The table is thrown away and made anew, so the values compared below can only come from the
    // buffer.
    VirtualKey_FreeTable();
    VirtualKey_CreateTable();
    buffer.Seek(BUFFER_SEEK_START, 0);
    ASSERT_TRUE(IO_LoadVirtualKeys(&buffer));
    ASSERT_EQ(VirtualKey_TableSize(), VIRTUAL_KEY_TABLE_SIZE);
    for (int32_t i = 0; i < VIRTUAL_KEY_TABLE_SIZE; ++i) {
        const VirtualKey &a = saved[i], &b = VirtualKey_Table()[i];
        EXPECT_TRUE(a.flags == b.flags && a.slot == b.slot && a.left == b.left && a.top == b.top &&
                    a.right == b.right && a.bottom == b.bottom && a.width == b.width && a.height == b.height &&
                    a.key == b.key && a.button == b.button)
            << "slot " << i;
    }

    Buffer_Standard other(16, BUFFER_GROW, 1);
    RValue v = RValue_MakeReal(853);
    other.Write(BUFFER_S32, &v);
    other.Seek(BUFFER_SEEK_START, 0);
    EXPECT_FALSE(IO_LoadVirtualKeys(&other));
    // Position 4 is just behind the 32-bit tag.
    EXPECT_EQ(other.Position(), 4) << "nothing read after the tag";
}

TEST_F(VirtualKeysTest, ADamagedSaveBlockChangesNothing)
{
    Add(1, 2, 3, 4, kKeyA);
    const int32_t size = VirtualKey_TableSize();
    struct Case
    {
        const char* what;
        int32_t count;
        int32_t records; // records actually present
    };
    const Case cases[] = {
        {"a count above the table's slots", VIRTUAL_KEY_TABLE_SIZE + 1, VIRTUAL_KEY_TABLE_SIZE + 1},
        {"a negative count", -1, 0},
        {"a block cut short", 3, 2},
    };
    // Each block starts with the right tag, so it is the count or the missing records that make
    // the load fail. The last case announces 3 records and holds 2.
    for (const Case& c : cases) {
        Buffer_Standard block(64, BUFFER_GROW, 1);
        RValue v = RValue_MakeReal(VIRTUAL_KEY_SAVE_TAG);
        block.Write(BUFFER_S32, &v);
        v = RValue_MakeReal(c.count);
        block.Write(BUFFER_S32, &v);
        // Every field of every record is 77, so a record copied into the table before the failure
        // would show as a left edge of 77 instead of 1.
        v = RValue_MakeReal(77);
        for (int32_t r = 0; r < c.records; ++r) {
            block.Write(BUFFER_S16, &v);
            block.Write(BUFFER_S16, &v);
            for (int32_t f = 0; f < 10; ++f)
                block.Write(BUFFER_S32, &v);
        }
        block.Seek(BUFFER_SEEK_START, 0);
        EXPECT_FALSE(IO_LoadVirtualKeys(&block)) << c.what;
        EXPECT_EQ(VirtualKey_TableSize(), size) << c.what;
        EXPECT_EQ(VirtualKey_Table()[0].left, 1) << c.what;
        EXPECT_EQ(VirtualKey_Table()[0].key, kKeyA) << c.what;
    }
}

TEST_F(VirtualKeysTest, DeviceMouseBuiltinsReadTheDeviceState)
{
    // The Zubo_ names are registered by a call of their own, and read the same device state as the
    // device_mouse ones.
    InitDeviceMouseAliasFunctions();
    Move(33, 44);
    Button(2, true, 33, 44);
    Step();
    EXPECT_EQ(Real("device_mouse_check_button", {R(0), R(2)}), 1.0);
    EXPECT_EQ(Real("device_mouse_check_button_pressed", {R(0), R(2)}), 1.0);
    EXPECT_EQ(Real("Zubo_MouseCheckButton", {R(0), R(2)}), 1.0);
    EXPECT_EQ(Real("device_mouse_check_button", {R(1), R(2)}), 0.0) << "another device";
    EXPECT_EQ(Real("device_mouse_check_button_released", {R(0), R(2)}), 0.0);
    EXPECT_EQ(Real("device_mouse_raw_x", {R(0)}), 33.0);
    EXPECT_EQ(Real("Zubo_MouseYRaw", {R(0)}), 44.0);
    EXPECT_EQ(Real("device_mouse_raw_x", {R(10)}), 0.0);

    // Halved GUI space shifted by 3: the GUI position is floored.
    Matrix44& m = Draw_State().guiInverse;
    m.at(0, 0) = 0.5f;
    m.at(1, 1) = 0.5f;
    m.at(3, 0) = 3.0f;
    EXPECT_EQ(Real("device_mouse_x_to_gui", {R(0)}), 19.0); // 33 * 0.5 + 3 = 19.5
    // 44 * 0.5 = 22 with no shift, since only the x translation was set.
    EXPECT_EQ(Real("device_mouse_y_to_gui", {R(0)}), 22.0);
    RValue left = Call("device_mouse_x_to_gui", {R(10)});
    EXPECT_EQ(RValue_Kind(&left), KIND_UNDEFINED) << "another device leaves the result";
}

} // namespace
