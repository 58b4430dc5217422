// The global built-in variables of the current room, read and written through the built-in variable table.
#include <cmath>
#include <memory>
#include <string>

#include "core/BuiltinVariables.h"
#include "core/FrameTimer.h"
#include "core/RefString.h"
#include "core/RunTimeError.h"
#include "datafile/GeneralInfo.h"
#include "render/GRDevice.h"
#include "room/Room.h"
#include "room/RoomOwnRoutines.h"
#include "room/RoomServices.h"
#include "room/RoomTable.h"
#include "room/RoomVariables.h"
#include "script/BuiltinVariableList.h"
#include "script/VariableAccess.h"
#include "support/InstanceFixture.h"

namespace {

// Run_Room stays null until a test points it at the fixture's room, so each test chooses whether
// there is a current room. The helpers go by variable name through the built-in table, the
// instance argument being null because these variables are global.
class RoomVariablesTest : public InstanceFixture
{
protected:
    std::unique_ptr<CRoom> room;

    void SetUp() override
    {
        InstanceFixture::SetUp();
        GeneralInfo_Reset();
        RoomServices none;
        Room_SetServices(&none);
        RoomOwnRoutines noTreeOrLayers;
        Room_ReplaceOwnRoutines(&noTreeOrLayers);
        // The table has to be set up before RoomVariables_Provide can put the room getters and
        // setters into it.
        Variable_BuiltIn_Init();
        RoomVariables_Provide();
        Room_LastInstanceId = 100000;
        room = std::make_unique<CRoom>();
    }
    void TearDown() override
    {
        // The global pointer is cleared first so that it does not point at a destroyed room during
        // the rest of the teardown.
        Run_Room = nullptr;
        room.reset();
        Room_Free();
        Room_SetServices(nullptr);
        Room_ReplaceOwnRoutines(nullptr);
        Variable_FreeBuiltIns();
        // The room speed test changes the frame timer and the newerTool setting; both are put back
        // here so that they do not reach later tests.
        g_FrameTimer = CFrameTimer{};
        GeneralInfo_Reset();
        InstanceFixture::TearDown();
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. An unknown
    // name is reported, and its negative id is still returned.
    static int32_t Id(const char* name)
    {
        int32_t id = Variable_BuiltIn_Find(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }
    RValue Get(const char* name, int32_t index = ARRAY_INDEX_NONE)
    {
        RValue v = RValue_MakeUndefined();
        EXPECT_TRUE(Variable_GetBuiltIn(nullptr, Id(name), index, &v)) << name;
        return v;
    }
    // The kind is checked before the number is used, since v.real means something only for a real.
    // A failure is recorded but does not stop the test.
    double Read(const char* name, int32_t index = ARRAY_INDEX_NONE)
    {
        RValue v = Get(name, index);
        EXPECT_EQ(v.kind & RVALUE_KIND_MASK, static_cast<uint32_t>(KIND_REAL)) << name;
        return v.real;
    }
    std::string ReadText(const char* name)
    {
        RValue v = Get(name);
        EXPECT_EQ(v.kind & RVALUE_KIND_MASK, static_cast<uint32_t>(KIND_STRING)) << name;
        // The text is copied into a std::string before the value is freed, as the characters
        // belong to the value's string. A missing string or text reads as "".
        std::string text = v.str != nullptr && v.str->m_text != nullptr ? v.str->m_text : "";
        RValue_Free(&v);
        return text;
    }
    // Returns the result unchecked, so a test can also write to a variable that is not settable.
    // Exceptions from a setter pass through to the caller.
    bool Write(const char* name, double value, int32_t index = ARRAY_INDEX_NONE)
    {
        RValue v = RValue_MakeReal(value);
        return Variable_SetBuiltIn(nullptr, Id(name), index, &v);
    }
};

TEST_F(RoomVariablesTest, RoomVariablesAreProvidedWithTheirIds)
{
    EXPECT_EQ(Id("room_first"), 115);
    EXPECT_EQ(Id("instance_count"), 129);
    EXPECT_EQ(Id("view_camera"), 173);
    const char* readOnly[] = {"room_first",  "room_last",        "instance_count",
                              "instance_id", "background_width", "background_height"};
    for (const char* name : readOnly) {
        const BuiltinVariableDef* e = Variable_BuiltIn_Entry(Id(name));
        EXPECT_FALSE(e->settable) << name;
        // A read-only variable must still have a real getter, not the placeholder that stands for
        // an unavailable one.
        EXPECT_NE(e->getter, Variable_BuiltIn_Unavailable) << name;
    }
    for (const char* name : {"room_width", "room_speed", "background_alpha", "view_xview", "view_surface_id"}) {
        const BuiltinVariableDef* e = Variable_BuiltIn_Entry(Id(name));
        EXPECT_TRUE(e->settable) << name;
        EXPECT_NE(e->setter, Variable_BuiltIn_UnavailableSet) << name;
    }
}

// The default is not the same everywhere: many getters give -1, but background sizes and
// view_camera give 0 and instance_id gives -4.
TEST_F(RoomVariablesTest, WithoutARoomGettersGiveTheirDefaultsAndSettersDoNothing)
{
    struct Case
    {
        const char* name;
        double expected;
    } cases[] = {{"room_width", -1},           {"room_height", -1},        {"instance_count", -1},
                 {"room_persistent", -1},      {"room_speed", -1},         {"background_colour", -1},
                 {"background_showcolor", -1}, {"background_visible", -1}, {"background_x", -1},
                 {"background_width", 0},      {"background_height", 0},   {"view_enabled", -1},
                 {"view_xview", -1},           {"view_wport", -1},         {"view_surface_id", -1},
                 {"view_camera", 0},           {"instance_id", -4}};
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.name, 0), c.expected) << c.name;
        // A write may fail only where the table marks the variable as not settable; the other
        // setters must accept the value even though there is no room to store it in.
        EXPECT_TRUE(Write(c.name, 5, 0) || !Variable_BuiltIn_Entry(Id(c.name))->settable) << c.name;
    }
    EXPECT_EQ(ReadText("room_caption"), "");
}

// Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4, 6.5 gives 6 and 10.5 gives 10.
// Flags turn on only above one half, so 0.5 and -1 read back as 0 while 0.6 reads as 1. Positions
// such as background_x and view_xview keep their fraction, but view_xport is a whole number.
TEST_F(RoomVariablesTest, SettersRoundAndStoreIntoTheCurrentRoom)
{
    Run_Room = room.get();
    struct Case
    {
        const char* name;
        int32_t index;
        double written;
        double readBack;
    } cases[] = {
        {"room_width", -1, 2.5, 2},
        {"room_height", -1, 3.5, 4},
        {"room_persistent", -1, 1, 1},
        {"room_persistent", -1, -1, 0},
        {"background_colour", -1, 255.4, 255},
        {"background_showcolour", -1, 0, 0},
        {"background_visible", 2, 0.5, 0},
        {"background_visible", 2, 0.6, 1},
        {"background_x", 3, 12.25, 12.25},
        {"background_index", 4, 6.5, 6},
        {"background_blend", 1, 65535, 65535},
        {"background_alpha", 7, 0.5, 0.5},
        {"background_htiled", 0, 0, 0},
        {"view_enabled", -1, 1, 1},
        {"view_xview", 9, 17.5, 17.5},
        {"view_xport", 3, 10.5, 10},
        {"view_hborder", 2, -3, -3},
        {"view_object", 5, 42, 42},
        {"view_surface_id", 1, 8, 8},
        {"view_camera", 6, 3, 3},
        {"view_angle", 4, 45, 45},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Write(c.name, c.written, c.index)) << c.name;
        EXPECT_EQ(Read(c.name, c.index), c.readBack) << c.name << " " << c.written;
    }
    // The fields are checked directly as well, since a getter and a setter that share the same
    // mistake would still agree with each other. The view index does not wrap: with 8 views, 9
    // would wrap to view 1, yet the value lands in view 0.
    EXPECT_EQ(room->m_width, 2);
    EXPECT_EQ(room->m_colour, 255u);
    EXPECT_EQ(room->m_backgrounds[3]->x, 12.25f);
    EXPECT_EQ(room->m_backgrounds[4]->backgroundIndex, 6);
    // Index 9 selects view 0.
    EXPECT_EQ(room->m_views[0]->viewX, 17.5f);
    EXPECT_EQ(room->m_views[3]->portX, 10);
    EXPECT_EQ(room->m_views[6]->cameraId, 3);
}

TEST_F(RoomVariablesTest, ViewRectangleSettersDirtyTheCullRectangle)
{
    // The flag is cleared before each probe, so a set flag can come only from the write that
    // follows. Size and port position must set it; the border must not.
    GR_Display().cullDirty = false;
    Write("view_wview", 100, 0); // without a room too
    EXPECT_TRUE(GR_Display().cullDirty);
    Run_Room = room.get();
    GR_Display().cullDirty = false;
    Write("view_hborder", 4, 0);
    EXPECT_FALSE(GR_Display().cullDirty);
    Write("view_yport", 4, 0);
    EXPECT_TRUE(GR_Display().cullDirty);
}

TEST_F(RoomVariablesTest, InstanceIdWalksTheActiveList)
{
    Run_Room = room.get();
    // The third argument is 5, -5 and 0, and the walk runs in rising order of it: b, c, a. Index 3
    // is one past the end and gives -4, as do -1 and no index at all.
    CInstance* a = room->CreateInstance(0, 0, 5, -1);
    CInstance* b = room->CreateInstance(0, 0, -5, -1);
    CInstance* c = room->CreateInstance(0, 0, 0, -1);
    EXPECT_EQ(Read("instance_count"), 3);
    struct Case
    {
        int32_t index;
        int32_t id;
    } cases[] = {{-1, -4}, {0, b->m_id}, {1, c->m_id}, {2, a->m_id}, {3, -4}, {ARRAY_INDEX_NONE, -4}};
    for (const Case& k : cases)
        EXPECT_EQ(Read("instance_id", k.index), k.id) << k.index;
}

TEST_F(RoomVariablesTest, RoomSpeedChecksAndStoresByToolVersion)
{
    Run_Room = room.get();
    // The check works on the rounded value, so 0.4 counts as 0 and is refused just like -3. A
    // refused write leaves the room at its starting speed of 30.
    EXPECT_THROW(Write("room_speed", 0.4), ZBQILException);
    EXPECT_THROW(Write("room_speed", -3), ZBQILException);
    EXPECT_EQ(room->m_speed, 30);
    // The stored value is truncated, not rounded: 30.7 becomes 30, although it would round to 31.
    ASSERT_TRUE(Write("room_speed", 30.7));
    EXPECT_EQ(room->m_speed, 30);
    EXPECT_EQ(Read("room_speed"), 30);
    ASSERT_TRUE(Write("room_speed", 0.6)); // rounds to 1: passes, stores 0
    EXPECT_EQ(room->m_speed, 0);

    // With newerTool set, the speed goes to the frame timer with its fraction kept, and the getter
    // reads it from there. The room's own field stays at the 0 left by the write of 0.6.
    GeneralInfo_Mutable().newerTool = true;
    ASSERT_TRUE(Write("room_speed", 30.7));
    EXPECT_DOUBLE_EQ(g_FrameTimer.m_setSpeed, 30.7);
    EXPECT_DOUBLE_EQ(Read("room_speed"), 30.7);
    EXPECT_EQ(room->m_speed, 0);
}

TEST_F(RoomVariablesTest, CaptionIsCopiedFromStringsAndClearedByOtherValues)
{
    Run_Room = room.get();
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "Level 1");
    ASSERT_TRUE(Variable_SetBuiltIn(nullptr, Id("room_caption"), ARRAY_INDEX_NONE, &text));
    // Freeing the source before reading back shows that the room holds its own copy of the text.
    RValue_Free(&text);
    EXPECT_EQ(ReadText("room_caption"), "Level 1");
    ASSERT_NE(room->m_caption, nullptr);
    EXPECT_STREQ(room->m_caption, "Level 1");
    // A number is not turned into text: it clears the caption to null, which the getter then
    // reports as an empty string.
    Write("room_caption", 3);
    EXPECT_EQ(room->m_caption, nullptr);
    EXPECT_EQ(ReadText("room_caption"), "");
}

TEST_F(RoomVariablesTest, RoomOrderEndsAndBackgroundSizes)
{
    Room_Init();
    // The first and last entries count, not the smallest and largest: 4 is first although 1 is
    // lower. Run_Room is still null here, so these two variables need no current room.
    const int32_t order[] = {4, 1, 7};
    Room_OrderStore(order, 3);
    EXPECT_EQ(Read("room_first"), 4);
    EXPECT_EQ(Read("room_last"), 7);

    RoomServices s;
    // Knows only background 2. For others it returns false and leaves the sizes untouched, and the
    // getter must then give 0.
    s.backgroundSize = [](int32_t index, int32_t* w, int32_t* h) {
        if (index != 2) return false;
        *w = 64;
        *h = 32;
        return true;
    };
    Room_SetServices(&s);
    Run_Room = room.get();
    // The index given to background_width picks the room's slot, not the background itself: slot 1
    // names background 2, whose size is 64 by 32.
    room->m_backgrounds[1]->backgroundIndex = 2;
    EXPECT_EQ(Read("background_width", 1), 64);
    EXPECT_EQ(Read("background_height", 1), 32);
    EXPECT_EQ(Read("background_width", 0), 0); // names no background
}

} // namespace
