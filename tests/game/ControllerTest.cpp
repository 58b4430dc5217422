// One game on the driver: the controller's start, its waves and a sector change, the pause opened and closed from
// the keyboard, and the results with the score saved; and the controller's methods on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "GameFunctions.h"
#include "GameplayRoomFixture.h"
#include "ScriptErrors.h"
#include "core/CInstance.h"
#include "support/GameDriver.h"

using game::Value;

namespace {

constexpr int32_t kEnter = 13;
constexpr int32_t kAlt = 18;
constexpr int32_t kSpace = 32;
constexpr int32_t kEscape = 27;

// A game started in the gameplay room (the shared fixture), played on by whole frames.
class Controller : public GameplayRoomTest
{
protected:
    int32_t FramesUntil(const std::function<bool()>& f, int32_t limit)
    {
        for (int32_t n = 1; n <= limit; ++n) {
            if (d.RunFrames(1) != 1) return -1;
            if (f()) return n;
        }
        return -1;
    }
    Value Saved()
    {
        return CALL_BUILTIN(json_parse)(d.SaveFileText());
    }
};

TEST_F(Controller, AGameRunsFromItsStartThroughASectorPauseAndResults)
{
    // Sector 0 of the sector game: controls help, a straight tunnel, 8 sides, the first ring after 600.
    EXPECT_EQ(Var("state").Real(), 0);
    EXPECT_EQ(Var("controls_state").Real(), 1);
    EXPECT_EQ(Var("ring_counter").Real(), 600);
    EXPECT_EQ(d.Global("curve").Real(), 0);
    EXPECT_EQ(d.Global("twist").Real(), 0);
    EXPECT_EQ(d.Global("tunnel_sides").Real(), 8);
    EXPECT_EQ(d.Global("view_y").Real(), 32);
    EXPECT_EQ(d.Global("layer").Real(), CALL_BUILTIN(layer_get_id)("Instances").Real());
    EXPECT_EQ(d.Count(obj_player), 1);
    EXPECT_EQ(Var("current_wave_index").Real(), -1);

    // 2000 ms after the start the timer sets state 3, the tunnel is already shown and play resumes in state 0;
    // the sector's first wave (wave 0 in sector 0) starts 2000 ms after that.
    int32_t frames = FramesUntil([&] { return Var("current_wave_index").Real() != -1; }, 400);
    EXPECT_NEAR(frames, 240, 3);
    EXPECT_EQ(Var("state").Real(), 0);
    EXPECT_EQ(Var("current_wave_index").Real(), 0);
    EXPECT_EQ(d.Count(obj_ufo_simple), 1);

    // The wave's enemies gone, the sector is completed: the tunnel fades, reshapes to sector 1's 6 sides and
    // fades in, and sector 1 opens with its first wave.
    CALL_BUILTIN(instance_destroy)(obj_ufo_simple);
    d.RunFrames(1);
    {
        CInstance* self = controller;
        EXPECT_NO_SCRIPT_ERROR(CALL_METHOD(Var("next_sector"))());
    }
    EXPECT_EQ(Var("state").Real(), 1);
    EXPECT_EQ(d.Global("sector").Real(), 1);
    EXPECT_EQ(d.Global("level").Real(), 0);
    EXPECT_EQ(Var("current_wave_index").Real(), -1);
    frames = FramesUntil([&] { return Var("state").Real() == 2; }, 120);
    EXPECT_NEAR(frames, 60, 2);
    ASSERT_GT(FramesUntil([&] { return Var("state").Real() == 3; }, 600), 0);
    EXPECT_EQ(d.Global("tunnel_sides").Real(), 6);
    ASSERT_GT(FramesUntil([&] { return Var("state").Real() == 0; }, 120), 0);
    EXPECT_EQ(d.Global("current_color").Real(), 1);
    frames = FramesUntil([&] { return Var("current_wave_index").Real() != -1; }, 200);
    EXPECT_NEAR(frames, 120, 2);
    EXPECT_EQ(Var("current_wave_index").Real(), 0);

    // Enter opens the pause: the controller is frozen; Enter again closes it and the same press opens no other.
    d.Tap(kEnter);
    d.RunFrames(1);
    EXPECT_EQ(d.Count(obj_pause), 1);
    EXPECT_EQ(d.Count(obj_controller), 0);
    EXPECT_EQ(d.Count(obj_persistent), 1);
    d.RunFrames(10);
    d.Tap(kEnter);
    d.RunFrames(1);
    EXPECT_EQ(d.Count(obj_pause), 0);
    EXPECT_EQ(d.Count(obj_controller), 1);
    d.RunFrames(2);
    EXPECT_EQ(d.Count(obj_pause), 0);

    // The last player dies: 3000 ms later the results take a name; "AB CDE" is typed as "ABCD".
    WITH(obj_player)
    {
        EXPECT_NO_SCRIPT_ERROR(CALL_METHOD(SELF_VAR(die))());
    }
    ASSERT_GT(FramesUntil([&] { return Var("state").Real() == 4; }, 240), 0);
    d.TypeText("AB CDE");
    d.RunFrames(8);
    EXPECT_STREQ(Var("name").Text(), "ABCD");
    EXPECT_STREQ(d.Variable(controller, "keyboard_string").Text(), "ABCD");
    d.Tap(kSpace);
    d.RunFrames(1);
    EXPECT_EQ(Var("state").Real(), 5);
    Value saved = Saved();
    ASSERT_TRUE(saved.IsStruct()) << d.SaveFileText();
    EXPECT_STREQ(saved.Get(VAR_NAME(last_name)).Text(), "ABCD");
    EXPECT_EQ(saved.Get(VAR_NAME(sector)).Real(), 1);
    EXPECT_EQ(saved.Get(VAR_NAME(max_score_1p)).Real(), Var("multiplied_score").Real());
    EXPECT_TRUE(saved.Get(VAR_NAME(scores_1p)).IsString());
    EXPECT_TRUE(saved.Get(VAR_NAME(scores_2p)).IsUnset());
    EXPECT_EQ(d.Global("max_sector").Real(), 1);
    // The table now holds the defaults and the new entry.
    EXPECT_EQ(CALL_BUILTIN(ds_priority_size)(d.Global("scores_1p")).Real(), 9);
}

TEST_F(Controller, AltEnterTogglesTheWindowWithoutOpeningThePause)
{
    d.RunFrames(5);
    d.KeyDown(kAlt);
    d.Tap(kEnter);
    d.RunFrames(2);
    d.KeyUp(kAlt);
    d.RunFrames(1);
    EXPECT_EQ(d.Count(obj_pause), 0);
    EXPECT_EQ(d.Global("screen_size").Real(), 3);
}

TEST_F(Controller, SkippingTheNameWritesNoFile)
{
    d.SetGlobal("sector", 3);
    d.SetVariable(controller, "state", 4);
    d.RunFrames(2);
    d.Tap(kEscape);
    d.RunFrames(1);
    EXPECT_EQ(Var("state").Real(), 5);
    EXPECT_EQ(d.Global("max_sector").Real(), 3);
    EXPECT_EQ(d.SaveFileText(), "");
}

TEST_F(Controller, EasyScoresAreMarkedAndTheBestNeverDrops)
{
    d.SetGlobal("difficulty", 0);
    d.SetGlobal("max_score_1p", 900);
    d.SetGlobal("game_score", 500);
    {
        CInstance* self = controller;
        CALL_METHOD(Var("set_multiplied_score"))();
    }
    d.SetVariable(controller, "state", 4);
    d.RunFrames(1);
    d.SetVariable(controller, "name", "ACE");
    d.SetVariable(controller, "keyboard_string", "ACE");
    d.Tap(kSpace);
    d.RunFrames(1);
    Value saved = Saved();
    ASSERT_TRUE(saved.IsStruct());
    EXPECT_EQ(saved.Get(VAR_NAME(max_score_1p)).Real(), 900);
    // The new entry is the table's one of 500 points (the defaults have none).
    Value copy = CALL_BUILTIN(ds_priority_create)();
    CALL_BUILTIN(ds_priority_copy)(copy, d.Global("scores_1p"));
    Value entry;
    while (CALL_BUILTIN(ds_priority_size)(copy).Real() > 0) {
        Value e = CALL_BUILTIN(json_parse)(CALL_BUILTIN(ds_priority_delete_min)(copy));
        if (e.Get(VAR_NAME(points)).Real() == 500) entry = e;
    }
    CALL_BUILTIN(ds_priority_destroy)(copy);
    ASSERT_TRUE(entry.IsStruct());
    EXPECT_STREQ(entry.Get(VAR_NAME(name)).Text(), "ACE*");
    EXPECT_EQ(entry.Get(VAR_NAME(starting_sector)).Real(), 0);
    EXPECT_EQ(entry.Get(VAR_NAME(chains)).Real(), -1);
}

TEST_F(Controller, MethodsPickWavesAndScores)
{
    CInstance* self = controller;
    // next_wave(true) takes the list's first wave even when it was just played; next_wave(false) never repeats.
    d.SetGlobal("sector", 8);
    CALL_METHOD(Var("next_wave"))(true);
    EXPECT_EQ(Var("current_wave_index").Real(), 12);
    CALL_METHOD(Var("next_wave"))(true);
    EXPECT_EQ(Var("current_wave_index").Real(), 12);
    for (int i = 0; i < 20; ++i) {
        double before = Var("current_wave_index").Real();
        CALL_METHOD(Var("next_wave"))(false);
        EXPECT_NE(Var("current_wave_index").Real(), before);
    }
    d.SetGlobal("sector", 14);
    CALL_METHOD(Var("next_wave"))(true);
    EXPECT_EQ(Var("current_wave_index").Real(), 1);
    d.SetGlobal("game_mode", Value::Int64(3));
    CALL_METHOD(Var("next_wave"))(true);
    EXPECT_EQ(Var("current_wave_index").Real(), 8);
    CALL_METHOD(Var("next_wave"))(false);
    EXPECT_EQ(Var("current_wave_index").Real(), 9);
    d.SetGlobal("game_mode", Value::Int64(0));
    // Started in sector 3 and ended in sector 7: a multiplier of 1.4.
    d.SetGlobal("starting_sector", 3);
    d.SetGlobal("sector", 7);
    d.SetGlobal("game_score", 1000);
    CALL_METHOD(Var("set_multiplied_score"))();
    EXPECT_DOUBLE_EQ(Var("multiplier").Real(), 1.4);
    EXPECT_EQ(Var("multiplied_score").Real(), 1400);
    double flash = Var("cursor_flash").Real();
    CALL_METHOD(Var("flash_cursor"))();
    CALL_METHOD(Var("flash_cursor"))();
    EXPECT_EQ(Var("cursor_flash").Real(), flash);
}

// The controller's start for each kind of game: the sector and the tunnel's sides and colour, the controls help
// and the timer that ends the opening, the bends, the first ring's wait and a fresh game state.
TEST_F(Controller, EachKindOfGameStartsItsOwnWay)
{
    struct Case
    {
        double mode, startingSector, challenge;
        double sector, controlsState, openingMs, ringCounter;
        bool straight;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 1, 2000, 600, true},     // the first sector: the help, a straight tunnel
        {0, 3, 0, 3, 0, 50, 618.75, false},   // a later sector: no help, bends
        {0, 0, 2, 0, 1, 3000, 600, true},     // a challenge from the first sector
        {0, 3, 2, 3, 1, 3000, 618.75, false}, // a challenge from a later one
        {1, 5, 0, 0, 0, 50, 600, false},      // the endless game: sector 0 of random sides and colour
    };
    const double bends[] = {0, 0.125, 0.25, 0.5, 0.75, 1};
    const double twists[] = {0, 0.125, 0.25, 1};
    auto among = [](double v, const auto& magnitudes) {
        for (double m : magnitudes)
            if (v == m || v == -m) return true;
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.startingSector) + " " +
                     std::to_string(c.challenge));
        d.SetGlobal("game_mode", c.mode);
        d.SetGlobal("starting_sector", c.startingSector);
        d.SetGlobal("challenge_type", c.challenge);
        d.SetGlobal("max_sector", 5);
        d.SetGlobal("level", 4);
        d.SetGlobal("game_score", 99);
        d.SetGlobal("endless_speed", 7);
        SetVar("state", 5);
        SetVar("name", "OLD");
        SetVar("multiplier", 1.6);
        Perform(0, 0);
        EXPECT_EQ(d.Global("sector").Real(), c.sector);
        EXPECT_EQ(d.Global("starting_sector").Real(), c.mode ? 0 : c.startingSector);
        Value sides = d.Global("sector_sides");
        if (c.mode) {
            bool known = false;
            for (int32_t k = 0; k < 13; ++k)
                known = known || sides.At(k).Real() == d.Global("tunnel_sides").Real();
            EXPECT_TRUE(known) << d.Global("tunnel_sides").Real();
            double colour = d.Global("current_color").Real();
            EXPECT_TRUE(colour >= 0 && colour <= 5 && colour == std::floor(colour)) << colour;
        } else {
            EXPECT_EQ(d.Global("tunnel_sides").Real(), sides.At(static_cast<int32_t>(c.sector)).Real());
            EXPECT_EQ(d.Global("current_color").Real(), c.sector);
        }
        EXPECT_EQ(d.Global("view_y").Real(), std::min(d.Global("tunnel_sides").Real(), 8.0) * 4);
        EXPECT_EQ(Var("controls_state").Real(), c.controlsState);
        Value timers = d.Global("__timer_list");
        Value opening = CALL_BUILTIN(ds_list_find_value)(timers, CALL_BUILTIN(ds_list_size)(timers) - Value(1));
        EXPECT_EQ(opening.Get(VAR_NAME(initial_duration)).Real(), c.openingMs);
        EXPECT_EQ(opening.Get(VAR_NAME(arguments)).At(0).Real(), 3); // set_state(3)
        if (c.straight) {
            EXPECT_EQ(d.Global("curve").Real(), 0);
            EXPECT_EQ(d.Global("twist").Real(), 0);
        } else {
            EXPECT_TRUE(among(d.Global("curve").Real(), bends)) << d.Global("curve").Real();
            EXPECT_TRUE(among(d.Global("twist").Real(), twists)) << d.Global("twist").Real();
        }
        EXPECT_EQ(Var("ring_counter").Real(), c.ringCounter);
        EXPECT_EQ(d.Global("level").Real(), 0);
        EXPECT_EQ(Var("level_display").Real(), 0);
        EXPECT_EQ(d.Global("game_score").Real(), 0);
        EXPECT_EQ(d.Global("endless_speed").Real(), 0);
        EXPECT_EQ(Var("state").Real(), 0);
        EXPECT_EQ(Var("multiplier").Real(), 1);
        EXPECT_STREQ(Var("name").Text(), "");
        EXPECT_TRUE(Var("next_wave").IsMethod());
    }
}

// A start while the play music runs keeps that music (at the chosen volume); without it, the music starts.
TEST_F(Controller, TheStartKeepsOrStartsThePlayMusic)
{
    Value music = d.Global("music");
    ASSERT_TRUE(CALL_BUILTIN(audio_is_playing)(15).Bool());
    Perform(0, 0);
    EXPECT_EQ(d.Global("music").Real(), music.Real());
    CALL_BUILTIN(audio_stop_sound)(15);
    ASSERT_FALSE(CALL_BUILTIN(audio_is_playing)(15).Bool());
    Perform(0, 0);
    EXPECT_TRUE(CALL_BUILTIN(audio_is_playing)(15).Bool());
    EXPECT_NE(d.Global("music").Real(), music.Real());
    EXPECT_TRUE(CALL_BUILTIN(audio_is_playing)(d.Global("music")).Bool());
}

TEST_F(Controller, LevelRunsDownAndAnnouncesItsLoss)
{
    d.SetGlobal("level", 3.0);
    d.RunFrames(1);
    double dt = d.Global("dt").Real();
    EXPECT_NEAR(d.Global("level").Real(), 3.0 - dt / 1050, 1e-12);
    EXPECT_EQ(d.Count(obj_score), 1);
    d.SetGlobal("level", 2.5);
    d.RunFrames(1);
    EXPECT_EQ(d.Count(obj_score), 1);
}

} // namespace
