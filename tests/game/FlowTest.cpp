// The game flow on the driver: the persistent manager's start-up, settings and per-step duties, the controller's
// game from its start through a sector change, the pause and the results with the score saved to "data.json".
#include <fstream>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "GameFunctions.h"
#include "ScriptErrors.h"
#include "core/CInstance.h"
#include "support/GameDriver.h"

using game::Value;

namespace {

constexpr int32_t kEnter = 13;
constexpr int32_t kAlt = 18;
constexpr int32_t kSpace = 32;

GameDriver::Settings WithSave(const std::string& text)
{
    GameDriver::Settings s;
    s.saveFile = text;
    return s;
}

// The save file as a struct.
Value Saved(GameDriver& d)
{
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    return CALL_BUILTIN(json_parse)(d.SaveFileText());
}

void ExpectDefaultSettings(GameDriver& d)
{
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    EXPECT_EQ(d.Global("screen_size").Real(), 0);
    EXPECT_EQ(d.Global("play_music").Real(), 1);
    EXPECT_EQ(d.Global("play_sounds").Real(), 1);
    EXPECT_EQ(d.Global("difficulty").Real(), 1);
    EXPECT_EQ(d.Global("forced_color").Real(), -1);
    EXPECT_TRUE(d.Global("enable_shake").Bool());
    EXPECT_FALSE(d.Global("slow_transitions").Bool());
    EXPECT_EQ(d.Global("colorblind").Real(), -1);
    EXPECT_EQ(d.Global("framerate").Real(), 1);
    EXPECT_EQ(d.Global("max_sector").Real(), 0);
    EXPECT_STREQ(d.Global("last_name").Text(), "");
    EXPECT_STREQ(d.Global("current_challenge").Text(), "");
    for (const char* best : {"max_score_1p", "max_score_2p", "max_score_endless"})
        EXPECT_EQ(d.Global(best).Real(), 0) << best;
    for (const char* table : {"scores_1p", "scores_2p", "scores_endless"}) {
        Value t = d.Global(table);
        EXPECT_EQ(CALL_BUILTIN(ds_priority_size)(t).Real(), 8) << table;
        EXPECT_EQ(CALL_BUILTIN(ds_priority_find_priority)(t, CALL_BUILTIN(ds_priority_find_max)(t)).Real(), 50000)
            << table;
    }
}

// Numbers the save's JSON may hold that are no numbers a setting can take: NaN and the infinities in every
// numeric member give that member's default, and the game runs on.
TEST(PersistentManager, NotANumberAndInfinityInTheSaveGiveTheDefaults)
{
    for (const char* value : {"NaN", "Infinity", "-Infinity"}) {
        std::string text = "{";
        for (const char* key : {"screen_size", "music", "sounds", "difficulty", "theme", "shake", "slow_transitions",
                                "colorblind_mode", "framerate", "sector", "max_score_1p", "max_score_2p",
                                "max_score_endless"})
            text += std::string(text.size() > 1 ? "," : "") + "\"" + key + "\":" + value;
        text += "}";
        GameDriver d(WithSave(text));
        ASSERT_TRUE(d.Start()) << d.Error() << " for " << text;
        ExpectDefaultSettings(d);
        EXPECT_EQ(d.Global("forced_color").Real(), -1) << value;
        EXPECT_EQ(d.RunFrames(60), 60) << value;
        EXPECT_TRUE(d.Running()) << value;
    }
}

// A save that cannot be read is kept beside the new one as data.json.bad, not overwritten by the next save.
TEST(PersistentManager, AnUnreadableSaveIsKeptAsBad)
{
    const std::string damaged = "{\"sector\":12.0,\"mus";
    GameDriver d(WithSave(damaged));
    ASSERT_TRUE(d.Start()) << d.Error();
    ExpectDefaultSettings(d);
    const std::string bad = d.SaveFilePath() + ".bad";
    std::ifstream in(bad);
    ASSERT_TRUE(in.good()) << "no " << bad;
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, damaged);
    EXPECT_EQ(d.SaveFileText(), "") << "the damaged save is still in its place";
}

TEST(PersistentManager, FirstStartRunsOnTheDefaultsAndWritesNoFile)
{
    GameDriver d;
    ASSERT_TRUE(d.Start()) << d.Error();
    EXPECT_EQ(d.Global("version").Kind(), static_cast<uint32_t>(KIND_INT64));
    EXPECT_EQ(d.Global("version").I64(), 0);
    ExpectDefaultSettings(d);
    d.RunFrames(10);
    EXPECT_EQ(d.SaveFileText(), "");
}

TEST(PersistentManager, SettingsComeFromTheSaveFile)
{
    GameDriver d(WithSave("{\"sector\":12.0,\"music\":0.3,\"screen_size\":2.0,\"theme\":4.0,\"last_name\":\"ZED\"}"));
    ASSERT_TRUE(d.Start()) << d.Error();
    EXPECT_EQ(d.Global("max_sector").Real(), 12);
    EXPECT_EQ(d.Global("play_music").Real(), 0.3);
    EXPECT_EQ(d.Global("screen_size").Real(), 2);
    EXPECT_EQ(d.Global("forced_color").Real(), 4);
    EXPECT_STREQ(d.Global("last_name").Text(), "ZED");
    EXPECT_EQ(d.Global("difficulty").Real(), 1);
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    EXPECT_FALSE(CALL_BUILTIN(window_get_fullscreen)().Bool());
}

TEST(PersistentManager, DamagedSaveFilesStartOnTheDefaults)
{
    const char* files[] = {
        "",
        "{\"sector\":12.0,\"mus",
        "this is not json",
        "[1,2]",
        // Every key of the wrong kind or out of range.
        "{\"screen_size\":\"big\",\"music\":7.0,\"sounds\":-1.0,\"difficulty\":\"hard\",\"theme\":-0.5,"
        "\"shake\":\"yes\",\"slow_transitions\":[1],\"colorblind_mode\":9.0,\"framerate\":\"fast\",\"sector\":-3.0,"
        "\"last_name\":5.0,\"scores_1p\":3.0,\"scores_2p\":{},\"scores_endless\":true,\"max_score_1p\":\"x\","
        "\"max_score_2p\":-5.0,\"max_score_endless\":[]}",
    };
    for (const char* text : files) {
        GameDriver d(WithSave(text));
        ASSERT_TRUE(d.Start()) << d.Error() << " for " << text;
        ExpectDefaultSettings(d);
        // The per-step duties use the settings: they run on.
        EXPECT_EQ(d.RunFrames(60), 60) << text;
        EXPECT_TRUE(d.Running()) << text;
    }
}

// The start-up's drawing settings: eight-sided circles, no depth buffers for new surfaces, the game's font.
TEST(PersistentManager, TheStartUpSetsUpDrawing)
{
    GameDriver d;
    ASSERT_TRUE(d.Start()) << d.Error();
    CInstance* self = d.First(obj_persistent);
    CInstance* other = self;
    EXPECT_EQ(CALL_BUILTIN(draw_get_circle_precision)().Real(), 8);
    EXPECT_TRUE(CALL_BUILTIN(surface_get_depth_disable)().Bool());
    EXPECT_EQ(CALL_BUILTIN(draw_get_font)().Real(), d.Global("font").Real());
}

// The start-up binds both players' controls (keys and gamepad inputs, no mouse button) and links the arrows and
// the stick's up and down to the previous and next actions.
TEST(PersistentManager, TheStartUpBindsBothPlayersControls)
{
    GameDriver d;
    ASSERT_TRUE(d.Start()) << d.Error();
    CInstance* self = d.First(obj_persistent);
    CInstance* other = self;
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(CALL_SCRIPT(input_system_get_player_count)().Real(), 2);
    struct Binding
    {
        int32_t player, action, key, button;
    };
    const Binding bindings[] = {
        {0, 0, 37, 32783}, {0, 1, 39, 32784}, {0, 2, 38, 32781},  {0, 3, 40, 32782},  {0, 4, -4, 32779},
        {0, 5, 32, 32769}, {0, 6, 27, 32770}, {0, 7, 13, 32778},  {0, 8, 82, 32777},  {0, 9, -4, 100},
        {0, 10, -4, 101},  {0, 11, -4, 102},  {0, 12, -4, 103},   {1, 0, 65, 32783},  {1, 1, 68, 32784},
        {1, 2, 87, 32781}, {1, 3, 83, 32782}, {1, 4, -4, 32779},  {1, 5, 32, 32769},  {1, 6, 27, 32770},
        {1, 7, 13, 32778},
    };
    for (const Binding& b : bindings) {
        SCOPED_TRACE(std::to_string(b.player) + ":" + std::to_string(b.action));
        EXPECT_EQ(CALL_SCRIPT(input_action_get_keyboard_key)(b.action, b.player).Real(), b.key);
        EXPECT_EQ(CALL_SCRIPT(input_action_get_gamepad_button)(b.action, b.player).Real(), b.button);
        EXPECT_EQ(CALL_SCRIPT(input_action_get_mouse_button)(b.action, b.player).Real(), -2);
    }
    EXPECT_EQ(CALL_SCRIPT(input_action_get_keyboard_key)(8, 1).Real(), -1); // player 2 cannot retry
    EXPECT_EQ(CALL_BUILTIN(ds_grid_height)(d.Global("__input_state").At(1)).Real(), 13);
    Value links = d.Global("__action_link");
    EXPECT_EQ(CALL_BUILTIN(ds_map_size)(links).Real(), 6);
    const int32_t linked[][2] = {{11, 9}, {12, 10}, {0, 9}, {1, 10}, {2, 9}, {3, 10}};
    for (const auto& l : linked)
        EXPECT_EQ(CALL_BUILTIN(ds_map_find_value)(links, l[0]).Real(), l[1]) << l[0];
}

TEST(PersistentManager, StepTimeSpeedAndTheFirstRoomChange)
{
    GameDriver d;
    ASSERT_TRUE(d.Start()) << d.Error();
    EXPECT_EQ(d.RoomIndex(), rm_init);
    // Game Start leaves the first room by a frame timer of 2, which runs out in its third update, without a
    // transition.
    d.RunFrames(2);
    EXPECT_EQ(d.RoomIndex(), rm_init);
    d.RunFrames(1);
    EXPECT_EQ(d.RoomIndex(), rm_menu);
    EXPECT_NEAR(d.Global("dt").Real(), 16666.0 * 60 / 1e6, 1e-12);
    d.SetGlobal("sector", 1);
    d.SetGlobal("level", 0);
    d.SetGlobal("difficulty", 1);
    d.SetGlobal("endless_speed", 0);
    d.RunFrames(1);
    double dt = d.Global("dt").Real();
    EXPECT_NEAR(d.Global("game_speed").Real(), dt * 0.9521484375, 1e-12);
    d.SetGlobal("sector", 10);
    d.SetGlobal("level", 6);
    d.SetGlobal("difficulty", 4);
    d.RunFrames(1);
    EXPECT_NEAR(d.Global("game_speed").Real(), dt * 2.9267578125, 1e-12);
    d.SetGlobal("sector", 0);
    d.SetGlobal("level", 0);
    d.SetGlobal("difficulty", 1);
    // Uncovering takes 24 steps; then a request from a fully shown screen changes the room in its 29th step.
    d.RunFrames(30);
    CInstance* manager = d.First(obj_persistent);
    EXPECT_EQ(d.Variable(manager, "position").Real(), 1);
    CInstance* self = manager;
    CInstance* other = manager;
    CALL_SCRIPT(transition_next)();
    int32_t steps = 0;
    while (d.RoomIndex() == rm_menu && steps < 60) {
        d.RunFrames(1);
        ++steps;
    }
    EXPECT_EQ(steps, 29);
    EXPECT_EQ(d.RoomIndex(), rm_gameplay);
}

TEST(PersistentManager, LongStepsCountAsFourFrames)
{
    GameDriver::Settings s;
    s.frameMicros = 200000;
    GameDriver d(s);
    ASSERT_TRUE(d.Start()) << d.Error();
    d.RunFrames(3);
    EXPECT_EQ(d.Global("dt").Real(), 4);
}

TEST(PersistentManager, AltEnterTogglesFullScreenAndSavesIt)
{
    GameDriver d(WithSave("{\"screen_size\":2.0,\"sector\":4.0}"));
    ASSERT_TRUE(d.Start()) << d.Error();
    d.RunFrames(5);
    d.KeyDown(kAlt);
    d.Tap(kEnter);
    d.RunFrames(3);
    EXPECT_EQ(d.Global("screen_size").Real(), 0);
    EXPECT_EQ(Saved(d).Get(VAR_NAME(screen_size)).Real(), 0) << d.SaveFileText();
    EXPECT_EQ(Saved(d).Get(VAR_NAME(sector)).Real(), 4) << d.SaveFileText();
    d.Tap(kEnter);
    d.RunFrames(3);
    d.KeyUp(kAlt);
    EXPECT_EQ(d.Global("screen_size").Real(), 3);
    EXPECT_EQ(Saved(d).Get(VAR_NAME(screen_size)).Real(), 3) << d.SaveFileText();
}

TEST(PersistentManager, ShakeDiesAway)
{
    GameDriver d;
    ASSERT_TRUE(d.Start()) << d.Error();
    d.RunFrames(3);
    d.SetGlobal("shake", 0.5);
    d.RunFrames(1);
    double dt = d.Global("dt").Real();
    EXPECT_NEAR(d.Global("shake").Real(), 0.5 - dt * 0.75, 1e-12);
    d.RunFrames(1);
    EXPECT_EQ(d.Global("shake").Real(), 0);
    d.SetGlobal("enable_shake", false);
    d.SetGlobal("shake", 5);
    d.RunFrames(1);
    EXPECT_EQ(d.Global("shake").Real(), 0);
}

} // namespace
