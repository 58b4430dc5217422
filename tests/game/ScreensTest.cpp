// The high-score and credits screens: their lists and pages, the eased page position, damaged tables, and leaving
// for the main menu; driven one step at a time with real key presses through the input library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameFunctions.h"
#include "LibraryCalls.h"
#include "input/InputState.h"
#include "support/GameDriver.h"

using game::Value;
using librarytest::Call;

namespace {

constexpr int32_t kLeft = 37, kRight = 39, kSpace = 32, kEscape = 27;

class ScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(d.Start()) << d.Error();
        self = d.First(obj_persistent);
        ASSERT_NE(self, nullptr);
        other = self;
        IO_Update();
        // Actions are numbered from 0: those the screens do not read bind nothing (-2).
        librarytest::BindKeyboardActions(self, 10, [](int action) {
            return action == 5 ? kSpace : action == 6 ? kEscape : action == 9 ? kLeft : action == 10 ? kRight : -2;
        });
        GLOBAL_VAR(dt) = 1;
        GLOBAL_VAR(layer) = CALL_BUILTIN(layer_get_id)("Instances");
        GLOBAL_VAR(play_sounds) = 1;
        GLOBAL_VAR(play_music) = 1;
    }
    void TearDown() override
    {
        for (int32_t key : held)
            IO_OnKeyUp(key);
        IO_Update();
    }

    // A table whose entries are given as (name, points), added in this order.
    Value Table(const std::vector<std::pair<std::string, double>>& entries)
    {
        Value table = CALL_BUILTIN(ds_priority_create)();
        for (const auto& [name, points] : entries) {
            Value entry = game::Struct({MEMBER(name, name), MEMBER(points, points), MEMBER(starting_sector, -1),
                                        MEMBER(ending_sector, -1), MEMBER(time, -1), MEMBER(chains, -1)});
            CALL_BUILTIN(ds_priority_add)(table, CALL_BUILTIN(json_stringify)(entry), points);
        }
        return table;
    }
    Value Screen(int32_t object)
    {
        if (GLOBAL_VAR(scores_1p).Get().IsUnset()) GLOBAL_VAR(scores_1p) = CALL_SCRIPT(create_high_score_table)("");
        if (GLOBAL_VAR(scores_2p).Get().IsUnset()) GLOBAL_VAR(scores_2p) = CALL_SCRIPT(create_high_score_table)("");
        if (GLOBAL_VAR(scores_endless).Get().IsUnset())
            GLOBAL_VAR(scores_endless) = CALL_SCRIPT(create_high_score_table)("");
        return CALL_BUILTIN(instance_create_layer)(0, 0, GLOBAL_VAR(layer), object);
    }
    // One step: keys already changed, the input layer and the library update, then the screen's Step.
    void Step(const Value& screen)
    {
        IO_Update();
        Call(qil_Script_input_system_update, self);
        CInstance* me = self;
        std::string error = librarytest::ErrorOf([&] { WITH(screen) { CALL_BUILTIN(event_perform)(3, 0); } });
        EXPECT_EQ(error, "");
        self = me;
    }
    void Press(int32_t key)
    {
        IO_OnKeyDown(key, false);
        held.push_back(key);
    }
    void Release(int32_t key)
    {
        IO_OnKeyUp(key);
        held.erase(std::remove(held.begin(), held.end(), key), held.end());
    }
    std::vector<std::string> Names(const Value& list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < CALL_BUILTIN(ds_list_size)(list).I32(); ++i)
            out.emplace_back(CALL_BUILTIN(ds_list_find_value)(list, i).Get(VAR_NAME(name)).Text());
        return out;
    }

    GameDriver d;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    std::vector<int32_t> held;
};

TEST_F(ScreensTest, TheHighScoreListsTakeTheBestEightInRemovalOrder)
{
    GLOBAL_VAR(scores_1p) = Table({{"P90", 90},
                                   {"P80", 80},
                                   {"P70", 70},
                                   {"P60", 60},
                                   {"P55", 55},
                                   {"A", 50},
                                   {"B", 50},
                                   {"C", 50},
                                   {"LOW", 10}});
    GLOBAL_VAR(scores_2p) = CALL_SCRIPT(create_high_score_table)("");
    GLOBAL_VAR(scores_endless) = CALL_SCRIPT(create_high_score_table)("");
    Value screen = Screen(obj_highscores);
    Value lists = TARGET_VAR(screen, scores_list);
    EXPECT_EQ(Names(lists.At(0)), (std::vector<std::string>{"P90", "P80", "P70", "P60", "P55", "C", "A", "B"}));
    EXPECT_EQ(Names(lists.At(1)),
              (std::vector<std::string>{"ZEPH", "KLON", "BRIO", "HALO", "NOVA", "JADE", "ONYX", "QUIX"}));
    // The global table keeps all its entries.
    EXPECT_EQ(CALL_BUILTIN(ds_priority_size)(GLOBAL_VAR(scores_1p)).Real(), 9.0);
}

TEST_F(ScreensTest, ATableThatDoesNotReadShowsTheDefaults)
{
    const std::vector<Value> damaged = {
        Table({{"ONE", 1}, {"TWO", 2}, {"THREE", 3}}),       // fewer than eight
        CALL_SCRIPT(create_high_score_table)("not a table"), // empty
    };
    Value notJson = CALL_SCRIPT(create_high_score_table)("");
    CALL_BUILTIN(ds_priority_add)(notJson, "this is no entry", 99999);
    Value wrongShape = CALL_SCRIPT(create_high_score_table)("");
    CALL_BUILTIN(ds_priority_add)(wrongShape, "{\"name\":3}", 99999);
    for (const Value& table : {damaged[0], damaged[1], notJson, wrongShape}) {
        GLOBAL_VAR(scores_1p) = table;
        GLOBAL_VAR(scores_2p) = table;
        GLOBAL_VAR(scores_endless) = table;
        Value screen = Screen(obj_highscores);
        EXPECT_EQ(Names(TARGET_VAR(screen, scores_list).Get().At(0)),
                  (std::vector<std::string>{"ZEPH", "KLON", "BRIO", "HALO", "NOVA", "JADE", "ONYX", "QUIX"}));
        CALL_BUILTIN(instance_destroy)(screen);
    }
}

TEST_F(ScreensTest, PagesTurnWithoutWrappingAndThePositionEases)
{
    Value screen = Screen(obj_highscores);
    Press(kRight);
    Step(screen);
    EXPECT_EQ(TARGET_VAR(screen, page).Get().Real(), 1.0);
    EXPECT_DOUBLE_EQ(TARGET_VAR(screen, page_pos).Get().Real(), 0.25);
    Release(kRight);
    Step(screen);
    EXPECT_DOUBLE_EQ(TARGET_VAR(screen, page_pos).Get().Real(), 0.4375);
    Step(screen);
    EXPECT_DOUBLE_EQ(TARGET_VAR(screen, page_pos).Get().Real(), 0.578125);
    // Previous twice: back to 0, then nothing more.
    for (int i = 0; i < 2; ++i) {
        Press(kLeft);
        Step(screen);
        Release(kLeft);
        Step(screen);
    }
    EXPECT_EQ(TARGET_VAR(screen, page).Get().Real(), 0.0);
}

TEST_F(ScreensTest, LeavingAsksThePersistentObjectForTheMenuOnce)
{
    for (int32_t object : {obj_highscores, obj_credits}) {
        Value screen = Screen(object);
        Press(kEscape);
        Step(screen);
        Release(kEscape);
        EXPECT_EQ(TARGET_VAR(screen, state).Get().Real(), 1.0);
        EXPECT_EQ(TARGET_VAR(obj_persistent, transition).Get().Real(), 4.0);
        EXPECT_EQ(TARGET_VAR(obj_persistent, myroom).Get().Real(), static_cast<double>(rm_menu));
        // Later presses do nothing: the page stays.
        Press(kRight);
        Step(screen);
        Release(kRight);
        EXPECT_EQ(TARGET_VAR(screen, page).Get().Real(), 0.0);
        CALL_BUILTIN(instance_destroy)(screen);
    }
}

TEST_F(ScreensTest, TheCreditsHaveTwoPages)
{
    Value screen = Screen(obj_credits);
    EXPECT_STREQ(TARGET_VAR(screen, page_title).Get().At(1).Text(), "Credits");
    EXPECT_EQ(std::string(TARGET_VAR(screen, text).Get().At(1).Text()).rfind("Vosk:\nProgramming, Design, Art", 0), 0u);
    for (int i = 0; i < 3; ++i) {
        Press(kRight);
        Step(screen);
        Release(kRight);
        Step(screen);
    }
    EXPECT_EQ(TARGET_VAR(screen, page).Get().Real(), 1.0);
}

TEST_F(ScreensTest, BothScreensDrawEveryPageWithoutAnError)
{
    for (const char* colour : {"color_dark", "color_light", "color_alt", "color_alt2"})
        d.SetGlobal(colour, 0x808080);
    GLOBAL_VAR(scores_1p) =
        Table({{"", 0}, {"BIG", 1234567}, {"C", 5}, {"D", 4}, {"E", 3}, {"F", 2}, {"G", 1}, {"H", 0}});
    for (int32_t object : {obj_highscores, obj_credits}) {
        Value screen = Screen(object);
        for (double pos : {0.0, 0.5, 2.0}) {
            TARGET_VAR(screen, page_pos) = pos;
            std::string error = librarytest::ErrorOf([&] { WITH(screen) { CALL_BUILTIN(event_perform)(8, 0); } });
            EXPECT_EQ(error, "") << object << " at " << pos;
        }
        CALL_BUILTIN(instance_destroy)(screen);
    }
}

} // namespace
