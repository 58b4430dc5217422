// The gesture_* built-ins: their defaults, the units they take and give, that they exist only for game data of the
// newer tool version, and the wrong-kind error of the setters.
#include "InputFixture.h"

#include "input/GestureSettings.h"

namespace {

// Calls the gesture setters and getters by name through the fixture's helpers and checks what they
// return and what lands in the shared settings struct. Whether the functions exist is decided when
// the function table is filled, so SetUp sets the tool flag first and then empties and refills the
// table. The last test clears the flag and repeats that sequence to show the names vanish. The
// settings are global, so they are reset on both sides of each test.
class GestureBuiltinsTest : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        Gesture_ResetSettings();
        // Must come before InitInteractionFunctions, which registers the gesture names only while
        // this flag is set.
        GeneralInfo_Mutable().newerTool = true;
        Code_Function_Free();
        InitInteractionFunctions();
    }
    void TearDown() override
    {
        Gesture_ResetSettings();
        InputFixture::TearDown();
    }
};

TEST_F(GestureBuiltinsTest, GettersGiveTheStartingValues)
{
    struct Case
    {
        const char* getter;
        double value;
    };
    // The comparison is exact, so a value held as a float is written here as 0.1f widened to
    // double; a plain 0.1 would differ in the low digits.
    const Case cases[] = {
        {"gesture_get_drag_time", 0.16},
        {"gesture_get_drag_distance", static_cast<double>(0.1f)},
        {"gesture_get_flick_speed", 2.0},
        {"gesture_get_double_tap_time", 0.1},
        {"gesture_get_double_tap_distance", static_cast<double>(0.1f)},
        {"gesture_get_pinch_distance", static_cast<double>(0.1f)},
        {"gesture_get_pinch_angle_towards", 45.0},
        {"gesture_get_pinch_angle_away", 45.0},
        {"gesture_get_rotate_time", 0.16},
        {"gesture_get_rotate_angle", 5.0},
        {"gesture_get_tap_count", 1.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Real(c.getter, {}), c.value) << c.getter;
}

TEST_F(GestureBuiltinsTest, SettersStoreTimesInMicrosecondsAndDistancesAsFloats)
{
    struct Case
    {
        const char* setter;
        const char* getter;
        double given;
        double read;
    };
    // 1.0000004 s is 1000000.4 microseconds, kept as 1000000 and read back as 1.0. 1e-7 s is 0.1
    // microseconds, kept as 0.
    const Case cases[] = {
        {"gesture_drag_time", "gesture_get_drag_time", 0.5, 0.5},
        {"gesture_double_tap_time", "gesture_get_double_tap_time", 0.25, 0.25},
        {"gesture_rotate_time", "gesture_get_rotate_time", 1.0000004, 1.0},     // truncated to whole microseconds
        {"gesture_drag_time", "gesture_get_drag_time", 1e-7, 0.0},              // below a microsecond
        {"gesture_drag_distance", "gesture_get_drag_distance", 0.3, static_cast<double>(0.3f)},
        {"gesture_flick_speed", "gesture_get_flick_speed", 7.5, 7.5},
        {"gesture_double_tap_distance", "gesture_get_double_tap_distance", 0.2, static_cast<double>(0.2f)},
        {"gesture_pinch_distance", "gesture_get_pinch_distance", -1.0, -1.0}, // no range check
        {"gesture_pinch_angle_towards", "gesture_get_pinch_angle_towards", 30.0, 30.0},
        {"gesture_pinch_angle_away", "gesture_get_pinch_angle_away", 60.0, 60.0},
        {"gesture_rotate_angle", "gesture_get_rotate_angle", 12.5, 12.5},
        {"gesture_tap_count", "gesture_get_tap_count", 0.0, 0.0},
        {"gesture_tap_count", "gesture_get_tap_count", 1.0, 1.0},
    };
    for (const Case& c : cases) {
        Call(c.setter, {R(c.given)});
        EXPECT_EQ(Real(c.getter, {}), c.read) << c.setter << "(" << c.given << ")";
    }
    // Reads the stored field directly, since the getter alone would not show that the fraction was
    // dropped on the way in.
    EXPECT_EQ(Gesture_Settings().rotateTime, 1000000);
}

TEST_F(GestureBuiltinsTest, HugeAndNaNTimesDoNotOverflow)
{
    // Converting a double outside the int64_t range is undefined in C++, so the setter has to
    // clamp: too large gives the maximum, too small the minimum, and NaN gives 0.
    Call("gesture_drag_time", {R(1e300)});
    EXPECT_EQ(Gesture_Settings().dragTime, INT64_MAX);
    Call("gesture_drag_time", {R(-1e300)});
    EXPECT_EQ(Gesture_Settings().dragTime, INT64_MIN);
    Call("gesture_drag_time", {R(std::nan(""))});
    EXPECT_EQ(Gesture_Settings().dragTime, 0);
}

TEST_F(GestureBuiltinsTest, AWrongKindIsARunTimeError)
{
    EXPECT_NE(ErrorOf("gesture_drag_distance", {S("far")}), "");
    EXPECT_NE(ErrorOf("gesture_drag_time", {S("soon")}), "");
    // SetUp put the default back, so reading 0.1f here shows the failed call stopped before
    // writing anything.
    EXPECT_EQ(Real("gesture_get_drag_distance", {}), static_cast<double>(0.1f)) << "unchanged";
}

TEST_F(GestureBuiltinsTest, OlderGameDataHasNoGestureBuiltins)
{
    GeneralInfo_Mutable().newerTool = false;
    Code_Function_Free();
    InitInteractionFunctions();
    int32_t id = -1;
    EXPECT_FALSE(Code_Function_Find("gesture_drag_time", &id));
    EXPECT_FALSE(Code_Function_Find("gesture_get_tap_count", &id));
    // The control: an ordinary input function is still found, so the two misses above come from
    // the flag and not from an empty table.
    EXPECT_TRUE(Code_Function_Find("keyboard_check", &id));
}

} // namespace
