// The main menu driven step by step on the fake clock: the intro's timeline, browsing, the pages and editors, the
// saved settings, the locked Endless entry, the score reset's fixed hold time, and the drawing of every state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameFunctions.h"
#include "LibraryCalls.h"
#include "input/InputState.h"
#include "support/GameDriver.h"

using game::Value;
using librarytest::Call;
using librarytest::ErrorOf;

namespace {

constexpr int32_t kLeft = 37, kRight = 39, kUp = 38, kSpace = 32, kEscape = 27, kR = 82;

class MenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(d.Start()) << d.Error();
        self = d.First(obj_persistent);
        ASSERT_NE(self, nullptr);
        other = self;
        IO_Update();
        // The menu's actions: 2 up, 5 confirm, 6 back, 8 retry, 9 previous, 10 next; the rest bind nothing.
        librarytest::BindKeyboardActions(self, 12, [](int action) {
            return action == 2 ? kUp : action == 5 ? kSpace : action == 6 ? kEscape : action == 8 ? kR
                 : action == 9 ? kLeft : action == 10 ? kRight : -2;
        });
        // The first room's own timer (the move to the next room two updates on) would end the room under the test.
        CALL_BUILTIN(ds_list_clear)(GLOBAL_VAR(__timer_list));
        GLOBAL_VAR(dt) = 1;
        GLOBAL_VAR(layer) = CALL_BUILTIN(layer_get_id)("Instances");
        GLOBAL_VAR(play_sounds) = 0;
        GLOBAL_VAR(play_music) = 0;
        GLOBAL_VAR(music) = -1;
        GLOBAL_VAR(version) = Value::Int32(0);
        GLOBAL_VAR(max_sector) = 0;
        GLOBAL_VAR(sector) = 0;
        GLOBAL_VAR(intro_played) = false;
        GLOBAL_VAR(current_challenge) = "";
        for (const char* id : {"ch_sa_am", "ch_lp_am", "ch_sj", "ch_sa_em", "ch_lp_em", "ch_sd", "ch_oc", "ch_br"})
            d.SetGlobal(id, ""); // this platform's challenge ids are empty
        for (const char* colour : {"color_dark", "color_light", "color_alt", "color_alt2"})
            d.SetGlobal(colour, 0x808080);
        GLOBAL_VAR(enable_shake) = true;
        GLOBAL_VAR(difficulty) = 1;
        GLOBAL_VAR(forced_color) = -1;
        GLOBAL_VAR(colorblind) = -1;
        GLOBAL_VAR(framerate) = 1;
        GLOBAL_VAR(screen_size) = 2;
        GLOBAL_VAR(slow_transitions) = false;
    }
    void TearDown() override
    {
        for (int32_t key : held)
            IO_OnKeyUp(key);
        IO_Update();
    }

    Value Menu() { return CALL_BUILTIN(instance_create_layer)(0, 0, GLOBAL_VAR(layer), obj_menu); }
    // One step of 16 666 us: the clock, the timers and the input as the persistent object runs them, then the
    // menu's Step.
    void Step(const Value& menu, int64_t micros = 16666)
    {
        d.Clock().Advance(micros);
        Call(qil_Script_timer_system_update, self);
        IO_Update();
        Call(qil_Script_input_system_update, self);
        CInstance* me = self;
        std::string error = ErrorOf([&] { WITH(menu) { CALL_BUILTIN(event_perform)(3, 0); } });
        ASSERT_EQ(error, "");
        self = me;
    }
    void Steps(const Value& menu, int n)
    {
        for (int i = 0; i < n; ++i)
            Step(menu);
    }
    void Tap(const Value& menu, int32_t key)
    {
        IO_OnKeyDown(key, false);
        Step(menu);
        IO_OnKeyUp(key);
        Step(menu);
    }
    double State(const Value& menu) { return TARGET_VAR(menu, state).Get().Real(); }
    // Brings a fresh menu (a later visit) to its main page with the title settled.
    Value MainPage()
    {
        GLOBAL_VAR(intro_played) = true;
        Value menu = Menu();
        for (int i = 0; i < 400 && !(State(menu) == 4 && TARGET_VAR(menu, logo_rotation).Get().Real() == 0); ++i)
            Step(menu);
        EXPECT_EQ(State(menu), 4.0);
        return menu;
    }

    GameDriver d;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    std::vector<int32_t> held;
};

TEST_F(MenuTest, TheFirstVisitRunsTheIntroOnItsTimers)
{
    Value menu = Menu();
    EXPECT_TRUE(GLOBAL_VAR(intro_played).Get().Bool());
    // States 1, 2, 3 and 4 at 500, 2000, 3000 and 4500 ms after creation.
    std::vector<std::pair<double, int>> changes;
    double last = State(menu);
    for (int step = 1; step <= 300; ++step) {
        Step(menu);
        if (State(menu) != last) {
            changes.emplace_back(State(menu), step);
            last = State(menu);
        }
    }
    ASSERT_EQ(changes.size(), 4u);
    const int expected[] = {500, 2000, 3000, 4500};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(changes[i].first, static_cast<double>(i + 1));
        // The step in which the clock first reaches the time (16 666 us per step).
        EXPECT_EQ(changes[i].second, static_cast<int>((expected[i] * 1000 + 16665) / 16666)) << i;
    }
    EXPECT_EQ(TARGET_VAR(menu, intro_scale).Get().Real(), 1.0);
    EXPECT_NEAR(TARGET_VAR(menu, intro_alpha).Get().Real(), 0.0, 1e-9);
}

TEST_F(MenuTest, ALaterVisitStartsAtTheTitle)
{
    GLOBAL_VAR(intro_played) = true;
    Value menu = Menu();
    EXPECT_EQ(State(menu), 3.0);
    int reached = -1;
    for (int step = 1; step <= 120 && reached < 0; ++step) {
        Step(menu);
        if (State(menu) == 4) reached = step;
    }
    EXPECT_EQ(reached, (1500 * 1000 + 16665) / 16666);
}

TEST_F(MenuTest, BrowsingWrapsAndMovesTheWheelByAWholeTurn)
{
    Value menu = MainPage();
    ASSERT_EQ(TARGET_VAR(menu, option).Get().Real(), 0.0);
    TARGET_VAR(menu, option_pos) = 0.5;
    IO_OnKeyDown(kLeft, false);
    Step(menu);
    IO_OnKeyUp(kLeft);
    EXPECT_EQ(TARGET_VAR(menu, option).Get().Real(), 5.0);
    // The wrap lifts the position by the six entries to 6.5, then it eases a quarter of the way to 5: 6.125.
    EXPECT_NEAR(TARGET_VAR(menu, option_pos).Get().Real(), 6.125, 1e-9);
    // Next wraps to 0 and lowers it by six to 0.125; eased twice by a quarter towards 0: 0.09375, then 0.0703125.
    Tap(menu, kRight);
    EXPECT_EQ(TARGET_VAR(menu, option).Get().Real(), 0.0);
    EXPECT_NEAR(TARGET_VAR(menu, option_pos).Get().Real(), 0.0703125, 1e-9);
}

TEST_F(MenuTest, EndlessIsLockedBelowSectorTenAndStartsAGameAfterIt)
{
    Value menu = MainPage();
    TARGET_VAR(menu, option) = 2;
    GLOBAL_VAR(max_sector) = 8;
    Tap(menu, kSpace);
    EXPECT_EQ(State(menu), 4.0);
    EXPECT_STREQ(TARGET_VAR(menu, item).Get().At(2).Text(), "GET TO SECTOR 10\nTO UNLOCK");
    GLOBAL_VAR(max_sector) = 9;
    Tap(menu, kSpace);
    EXPECT_EQ(State(menu), 7.0);
    EXPECT_EQ(GLOBAL_VAR(game_mode).Get().Real(), 1.0);
    EXPECT_EQ(GLOBAL_VAR(player_count).Get().Real(), 1.0);
    EXPECT_EQ(TARGET_VAR(obj_persistent, transition).Get().Real(), 1.0);
}

TEST_F(MenuTest, ArcadeGoesThroughTheSectorChoiceToTheGame)
{
    Value menu = MainPage();
    GLOBAL_VAR(max_sector) = 3;
    Tap(menu, kSpace); // Arcade
    EXPECT_EQ(State(menu), 5.0);
    Tap(menu, kRight);
    Tap(menu, kRight);
    EXPECT_EQ(GLOBAL_VAR(sector).Get().Real(), 2.0);
    EXPECT_EQ(GLOBAL_VAR(starting_sector).Get().Real(), 2.0);
    EXPECT_EQ(GLOBAL_VAR(current_color).Get().Real(), 2.0);
    for (int i = 0; i < 3; ++i)
        Tap(menu, kRight); // held at max_sector
    EXPECT_EQ(GLOBAL_VAR(sector).Get().Real(), 3.0);
    Tap(menu, kSpace);
    EXPECT_EQ(State(menu), 6.0);
    EXPECT_EQ(GLOBAL_VAR(player_count).Get().Real(), 1.0);
    EXPECT_EQ(GLOBAL_VAR(game_mode).Get().Real(), 0.0);
    EXPECT_EQ(TARGET_VAR(obj_persistent, transition).Get().Real(), 1.0);
}

TEST_F(MenuTest, TheOptionsPageWaitsForItsListAndSavesOnReturn)
{
    d.SetGlobal("unrelated_key_check", 0);
    // A save file with a key the settings do not own.
    Call(qil_Script_save_save, self, {game::Struct({MEMBER(last_name, "ABCD")})});
    Value menu = MainPage();
    TARGET_VAR(menu, option) = 3;
    Tap(menu, kSpace);
    ASSERT_EQ(State(menu), 9.0);
    // The list settles (floor(options_dist * 4) == 48) only after a while: an early confirm does nothing.
    Tap(menu, kSpace);
    EXPECT_EQ(State(menu), 9.0);
    Steps(menu, 60);
    TARGET_VAR(menu, option) = 2;
    Tap(menu, kSpace);
    EXPECT_EQ(State(menu), 13.0); // the difficulty editor
    Tap(menu, kRight);
    Tap(menu, kRight);
    Tap(menu, kRight); // 1 -> 2 -> 3 -> wraps to 0
    EXPECT_EQ(GLOBAL_VAR(difficulty).Get().Real(), 0.0);
    Tap(menu, kEscape);
    EXPECT_EQ(State(menu), 9.0);
    Tap(menu, kEscape); // save and return
    EXPECT_EQ(State(menu), 4.0);
    EXPECT_EQ(TARGET_VAR(menu, option).Get().Real(), 3.0);
    Value data = Call(qil_Script_load_save, self);
    EXPECT_EQ(data.Get(VAR_NAME(difficulty)).Real(), 0.0);
    EXPECT_EQ(data.Get(VAR_NAME(screen_size)).Real(), 2.0);
    EXPECT_STREQ(data.Get(VAR_NAME(last_name)).Text(), "ABCD");
    for (const game::Var* key : {&VAR_NAME(music), &VAR_NAME(sounds), &VAR_NAME(theme), &VAR_NAME(shake),
                                 &VAR_NAME(slow_transitions), &VAR_NAME(colorblind_mode), &VAR_NAME(framerate)})
        EXPECT_FALSE(data.Get(*key).IsUnset()) << key->name;
}

TEST_F(MenuTest, TheEditorsWrapOrHoldAtTheirEnds)
{
    Value menu = MainPage();
    GLOBAL_VAR(max_sector) = 0;
    const struct
    {
        double state;
        const char* global;
        double from;
        int key;
        double to;
    } cases[] = {
        {14, "colorblind", 2, kRight, -1}, {14, "colorblind", -1, kLeft, 2}, {14, "colorblind", 3, kLeft, 2},
        {10, "forced_color", -1, kLeft, -1}, {10, "forced_color", 0, kRight, 0}, {15, "framerate", 4, kRight, 0},
        {13, "difficulty", 4, kLeft, 3},    {12, "play_sounds", 0, kLeft, 1},
    };
    for (const auto& c : cases) {
        TARGET_VAR(menu, state) = c.state;
        d.SetGlobal(c.global, c.from);
        Tap(menu, c.key);
        EXPECT_NEAR(d.Global(c.global).Real(), c.to, 1e-9) << c.global << " from " << c.from;
    }
    // Ten steps down from full music reach 0; the eleventh wraps to 1.
    TARGET_VAR(menu, state) = 11;
    GLOBAL_VAR(play_music) = 1;
    for (int i = 0; i < 10; ++i)
        Tap(menu, kLeft);
    EXPECT_EQ(Compare(GLOBAL_VAR(play_music).Get(), Value(0)), 0);
    Tap(menu, kLeft);
    EXPECT_EQ(Compare(GLOBAL_VAR(play_music).Get(), Value(1)), 0);
}

TEST_F(MenuTest, TheScoreResetNeedsBothKeysHeldForAFixedTime)
{
    for (double dt : {1.0, 60.0 / 144.0}) {
        Value menu = MainPage();
        TARGET_VAR(menu, state) = 9;
        Call(qil_Script_save_save, self, {game::Struct({MEMBER(sector, 12), MEMBER(music, 0.5)})});
        GLOBAL_VAR(dt) = dt;
        IO_OnKeyDown(kR, false);
        IO_OnKeyDown(kUp, false);
        // Two seconds of steps of this length (120 sixtieths), minus one: no reset yet.
        const int steps = static_cast<int>(120 / dt);
        for (int i = 0; i < steps - 1 && State(menu) == 9; ++i)
            Step(menu, static_cast<int64_t>(dt * 16666));
        EXPECT_EQ(State(menu), 9.0) << dt;
        Steps(menu, 3);
        EXPECT_EQ(State(menu), 17.0) << dt;
        IO_OnKeyUp(kR);
        IO_OnKeyUp(kUp);
        Step(menu);
        Value data = Call(qil_Script_load_save, self);
        EXPECT_EQ(data.Get(VAR_NAME(sector)).Real(), 0.0);
        EXPECT_STREQ(data.Get(VAR_NAME(scores_1p)).Text(), "");
        EXPECT_EQ(data.Get(VAR_NAME(music)).Real(), 0.5);
        CALL_BUILTIN(instance_destroy)(menu);
        GLOBAL_VAR(dt) = 1;
    }
}

// A challenge named at the launch picks its mode and kind and goes to the game 2500 ms later instead of running the
// intro; an unknown name, or an endless challenge before the endless game is open (sector 10), runs the intro.
TEST_F(MenuTest, ALaunchChallengeChoosesItsGameInsteadOfTheIntro)
{
    const char* ids[] = {"ch_sa_am", "ch_lp_am", "ch_sj", "ch_sa_em", "ch_lp_em", "ch_sd", "ch_oc", "ch_br"};
    for (const char* id : ids)
        d.SetGlobal(id, std::string("id-") + id);
    const std::vector<double> intro = {500, 500, 2000, 3000, 3500, 4500};
    const std::vector<double> toGame = {500, 500, 2500};
    struct Case
    {
        const char* challenge;
        double maxSector;
        double mode, type;
        std::vector<double> timers;
    };
    const Case cases[] = {
        {"id-ch_sa_am", 0, 0, 1, toGame}, {"id-ch_lp_am", 0, 0, 2, toGame}, {"id-ch_sj", 0, 0, 4, toGame},
        {"id-ch_sa_em", 9, 1, 1, toGame}, {"id-ch_lp_em", 9, 1, 2, toGame}, {"id-ch_sd", 12, 1, 3, toGame},
        {"id-ch_oc", 0, 2, 5, toGame},    {"id-ch_br", 0, 3, 6, toGame},    {"id-ch_sd", 8, 0, 0, intro},
        {"id-unknown", 0, 0, 0, intro},   {"", 0, 0, 0, intro},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.challenge) + " " + std::to_string(c.maxSector));
        CALL_BUILTIN(ds_list_clear)(GLOBAL_VAR(__timer_list));
        GLOBAL_VAR(intro_played) = false;
        GLOBAL_VAR(current_challenge) = c.challenge;
        GLOBAL_VAR(max_sector) = c.maxSector;
        GLOBAL_VAR(game_mode) = 0;
        GLOBAL_VAR(challenge_type) = 0;
        GLOBAL_VAR(difficulty) = 3;
        Value menu = Menu();
        EXPECT_EQ(GLOBAL_VAR(game_mode).Get().Real(), c.mode);
        EXPECT_EQ(GLOBAL_VAR(challenge_type).Get().Real(), c.type);
        std::vector<double> timers;
        Value list = GLOBAL_VAR(__timer_list).Get();
        for (int32_t i = 0; i < CALL_BUILTIN(ds_list_size)(list).I32(); ++i)
            timers.push_back(CALL_BUILTIN(ds_list_find_value)(list, i).Get(VAR_NAME(initial_duration)).Real());
        EXPECT_EQ(timers, c.timers);
        const bool toTheGame = c.timers == toGame;
        EXPECT_EQ(GLOBAL_VAR(difficulty).Get().Real(), toTheGame ? 1 : 3);
        if (toTheGame) {
            Value last = CALL_BUILTIN(ds_list_find_value)(list, 2);
            EXPECT_EQ(last.Get(VAR_NAME(arguments)).At(0).Real(), rm_gameplay);
        }
        if (c.maxSector == 8) EXPECT_STREQ(GLOBAL_VAR(current_challenge).Get().Text(), "");
        CALL_BUILTIN(instance_destroy)(menu);
    }
}

TEST_F(MenuTest, EveryStateDrawsWithoutAnError)
{
    Value menu = Menu();
    for (double state : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 8.0, 9.0, 11.0, 16.0, 17.0}) {
        TARGET_VAR(menu, state) = state;
        std::string error = ErrorOf([&] { WITH(menu) { CALL_BUILTIN(event_perform)(8, 0); } });
        EXPECT_EQ(error, "") << "state " << state;
    }
    // Without the screen-size row (another platform variant) the options list has eight rows.
    GLOBAL_VAR(version) = Value::Int32(2);
    Value other8 = Menu();
    EXPECT_EQ(TARGET_VAR(other8, item2).Get().Length(), 8);
    TARGET_VAR(other8, state) = 9;
    EXPECT_EQ(ErrorOf([&] { WITH(other8) { CALL_BUILTIN(event_perform)(8, 0); } }), "");
    // A theme or palette index an edited save file holds is drawn, not raised.
    GLOBAL_VAR(forced_color) = 99;
    GLOBAL_VAR(colorblind) = 17;
    EXPECT_EQ(ErrorOf([&] { WITH(menu) { CALL_BUILTIN(event_perform)(8, 0); } }), "");
}

} // namespace
