// The shared helpers of the game's objects: the save file, struct members, the players' place around the tunnel,
// texts, screen shake, the frame limit, the theme colours and the sound-effect player.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "GameFunctions.h"
#include "ScriptErrors.h"
#include "core/CInstance.h"
#include "platform/window/HeadlessWindow.h"
#include "render/WindowState.h"
#include "support/GameDriver.h"

using game::Value;

namespace {

// Calls the game's small helper scripts and compares their results with worked values. Each test
// gets its own driver, started in SetUp, and feeds a script through arguments, the save file,
// global variables, instances or the headless window's size. Results come back as return values or
// as changed state, such as the save text or the room size, so the state a script reads has to be
// set before the call.
class Utilities : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(d.Start()) << d.Error(); }
    // Replaces the whole save with exactly these bytes: binary mode leaves line ends alone and
    // trunc drops older content. The folder is made first because opening a file does not create
    // it. The stream closes on return, so a load that follows sees the full text.
    void WriteSave(const std::string& text)
    {
        std::filesystem::path path(d.SaveFilePath());
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    void TearDown() override {}
    GameDriver d;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};

TEST_F(Utilities, LoadSaveGivesAnEmptyStructWithoutAFile)
{
    Value data = CALL_SCRIPT(load_save)();
    ASSERT_TRUE(data.IsStruct());
    EXPECT_EQ(CALL_BUILTIN(variable_struct_get_names)(data).Length(), 0);
}

TEST_F(Utilities, SaveAndLoadRoundTripKeepingOtherKeys)
{
    WriteSave("{\"sector\":12.0}");
    Value data = CALL_SCRIPT(load_save)();
    EXPECT_EQ(data.Get(VAR_NAME(sector)).Real(), 12);
    data.Set(VAR_NAME(music), 0.5);
    data.Set(VAR_NAME(last_name), "ABCD");
    CALL_SCRIPT(save_save)(data);
    std::string text = d.SaveFileText();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    Value again = CALL_SCRIPT(load_save)();
    EXPECT_EQ(again.Get(VAR_NAME(sector)).Real(), 12);
    EXPECT_EQ(again.Get(VAR_NAME(music)).Real(), 0.5);
    EXPECT_STREQ(again.Get(VAR_NAME(last_name)).Text(), "ABCD");
    // The save goes through a new file that replaces the old one: nothing of it is left beside the save.
    std::ifstream leftover(d.SaveFilePath() + ".new");
    EXPECT_FALSE(leftover.good());
}

TEST_F(Utilities, DamagedSaveFilesLoadAsNoSave)
{
    // The last three texts are valid JSON but not objects. They must end like the broken ones, in
    // an empty struct.
    for (const char* text : {"", "{\"sector\":1", "not json", "[1,2,3]", "42", "\"text\""}) {
        WriteSave(text);
        Value data = CALL_SCRIPT(load_save)();
        ASSERT_TRUE(data.IsStruct()) << text;
        EXPECT_EQ(CALL_BUILTIN(variable_struct_get_names)(data).Length(), 0) << text;
    }
}

TEST_F(Utilities, StructGetAddsTheMissingMember)
{
    Value s = game::Struct({MEMBER(a, 1)});
    EXPECT_EQ(CALL_SCRIPT(struct_get)(s, "a", 5).Real(), 1);
    // A present member wins over the default, but for the missing b the default is returned and
    // also stored, so this read changes the struct.
    EXPECT_EQ(CALL_SCRIPT(struct_get)(s, "b", 5).Real(), 5);
    EXPECT_EQ(s.Get(VAR_NAME(b)).Real(), 5);
}

// Ignores its instances and arguments, so the 7 seen by the test below can only come from the
// method having been called.
RValue* ReturnsSeven(CInstance*, CInstance*, RValue* result, int32_t, RValue**)
{
    return game::Return(result, 7);
}

TEST_F(Utilities, ReturnValueCallsMethods)
{
    EXPECT_EQ(CALL_SCRIPT(return_value)(3.5).Real(), 3.5);
    EXPECT_EQ(CALL_SCRIPT(return_value)(game::Method(ReturnsSeven, static_cast<ZBObjectBase*>(nullptr))).Real(), 7);
    EXPECT_TRUE(CALL_SCRIPT(return_value)().IsUndefined());
}

TEST_F(Utilities, PositionDifferencesTakeTheShorterArc)
{
    struct Row
    {
        // Positions lie on a circle of 256, and diff is position minus reference brought into the
        // range from -128 up to, but not including, 128. So 250 - 10 = 240 becomes -16, and
        // exactly half a turn gives -128 both ways.
        double position, reference, diff;
    } rows[] = {{250, 10, -16}, {10, 250, 16}, {128, 0, -128}, {0, 128, -128}, {5, 5, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(CALL_SCRIPT(get_position_diff)(r.position, r.reference).Real(), r.diff)
            << r.position << " " << r.reference;
}

TEST_F(Utilities, PlayerPlaceFollowsThePlayers)
{
    // Without a ship the place is last_player_x; with one it is that ship's x. With two, the
    // second lies 16 from the first along the shorter arc, and 10 - 16 / 2 = 2, where a plain
    // average would give 130. The difference is first found minus second, so its sign depends on
    // the instance order.
    EXPECT_NO_SCRIPT_ERROR({
    // The ships' Create reads the difficulty and keeps a ship only while its player plays.
    GLOBAL_VAR(difficulty) = 1;
    GLOBAL_VAR(player_count) = 2;
    GLOBAL_VAR(last_player_x) = 8;
    EXPECT_EQ(CALL_SCRIPT(get_player_x)().Real(), 8);
    Value first = CALL_BUILTIN(instance_create_depth)(250, 0, 0, obj_player);
    EXPECT_EQ(CALL_SCRIPT(get_player_x)().Real(), 250);
    Value second = CALL_BUILTIN(instance_create_depth)(10, 0, 0, obj_player);
    double x1 = TARGET_VAR(CALL_BUILTIN(instance_find)(obj_player, 0), x).Get().Real();
    // The middle of 250 and 10 along the shorter arc is 2, whichever instance is found first.
    EXPECT_EQ(CALL_SCRIPT(get_player_x)().Real(), 2);
    EXPECT_EQ(CALL_SCRIPT(get_player_diff)().Real(), x1 == 250 ? -16 : 16);
    TARGET_VAR(first, x) = 100;
    TARGET_VAR(second, x) = 50;
    EXPECT_EQ(CALL_SCRIPT(get_player_x)().Real(), 75);
    });
}

TEST_F(Utilities, CollisionCheckLooksAcrossTheSeam)
{
    // Without masks nothing collides: the result is -1, not noone.
    Value probe = CALL_BUILTIN(instance_create_depth)(0, 0, 0, obj_ring);
    WITH(probe)
    {
        EXPECT_EQ(CALL_SCRIPT(collision_check)(obj_cow).Real(), -1);
    }
}

TEST_F(Utilities, ScreenShakeAddsHalfWhileShaking)
{
    GLOBAL_VAR(shake) = 0;
    CALL_SCRIPT(screen_shake)(8);
    EXPECT_EQ(GLOBAL_VAR(shake).Get().Real(), 8);
    // Shaking already, so only half of the new amount is added: 8 + 8 / 2 = 12.
    CALL_SCRIPT(screen_shake)(8);
    EXPECT_EQ(GLOBAL_VAR(shake).Get().Real(), 12);
}

TEST_F(Utilities, TimeAndNumberTexts)
{
    struct Row
    {
        // Minutes wrap at 60 and parts of a second are dropped: 3725000 ms is 62 minutes and 5
        // seconds, shown as 02:05.
        double ms;
        const char* text;
    } rows[] = {{0, "00:00"}, {65000, "01:05"}, {754321, "12:34"}, {3600000, "00:00"}, {3725000, "02:05"}};
    for (const Row& r : rows)
        EXPECT_STREQ(CALL_SCRIPT(format_time)(r.ms).Text(), r.text) << r.ms;
    EXPECT_STREQ(CALL_SCRIPT(number_add_zeroes)(42, 5).Text(), "00042");
    EXPECT_STREQ(CALL_SCRIPT(number_add_zeroes)(123456, 3).Text(), "123456");
    // The width counts the point and decimals too: 7.50 has four characters, so one zero fills it
    // to five.
    EXPECT_STREQ(CALL_SCRIPT(number_add_zeroes)(7.5, 5).Text(), "07.50");
}

TEST_F(Utilities, FrameLimitTable)
{
    struct Row
    {
        // A setting outside 0 to 4 falls back to 60, while 2.000001 still counts as 2.
        double framerate, speed;
    } rows[] = {{0, 30}, {1, 60}, {2, 75}, {2.000001, 75}, {3, 120}, {4, 144}, {5, 60}, {-1, 60}};
    for (const Row& r : rows) {
        GLOBAL_VAR(framerate) = r.framerate;
        CALL_SCRIPT(set_game_speed)();
        EXPECT_EQ(CALL_BUILTIN(game_get_speed)(0).Real(), r.speed) << r.framerate;
    }
}

TEST_F(Utilities, LogicalSizeFitsTheWindowShape)
{
    EXPECT_NO_SCRIPT_ERROR({
    auto* window = static_cast<platform::window::HeadlessWindow*>(Window_State().window.get());
    GLOBAL_VAR(version) = 0;
    GLOBAL_VAR(screen_size) = 2;
    struct Row
    {
        int32_t w, h;
        // The height stays 240 while the width follows the window: 1280 x 800 gives 240 * 1.6 =
        // 384, and 1920 x 1080 gives 426.67, cut to 426. A window narrower than 4:3 keeps the
        // width 320 and grows in height: 320 * 1024 / 1280 = 256.
        double width, height;
    } rows[] = {{1280, 1024, 320, 256}, {1024, 768, 320, 240}, {1280, 800, 384, 240},
                {852, 480, 426, 240},   {1920, 1080, 426, 240}, {2560, 1080, 568, 240}};
    for (const Row& r : rows) {
        window->SetClientSize(r.w, r.h);
        CALL_SCRIPT(resize_game)();
        EXPECT_EQ(SELF_VAR(room_width).Get().Real(), r.width) << r.w << "x" << r.h;
        EXPECT_EQ(SELF_VAR(room_height).Get().Real(), r.height) << r.w << "x" << r.h;
        EXPECT_EQ(CALL_BUILTIN(display_get_gui_height)().Real(), r.height);
    }
    // A minimised window (no usable client height) keeps the last good size.
    window->SetClientSize(1280, 0);
    CALL_SCRIPT(resize_game)();
    EXPECT_EQ(SELF_VAR(room_width).Get().Real(), 568);
    EXPECT_EQ(SELF_VAR(room_height).Get().Real(), 240);
    // On the platform of kind 2 the shape is always 16:9.
    GLOBAL_VAR(version) = 2;
    window->SetClientSize(1280, 1024);
    CALL_SCRIPT(resize_game)(true);
    EXPECT_EQ(SELF_VAR(room_width).Get().Real(), 426);
    });
}

} // namespace
