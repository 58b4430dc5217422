// The whole game on the driver: from the first room through the intro and the menu into an Arcade game, played
// (steering right all the way) to game over, the name "ABCD" typed and saved, and the high-score screen listing it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameFunctions.h"
#include "GameScript.h"
#include "core/CInstance.h"
#include "support/GameDriver.h"

using game::Value;

namespace {

constexpr int32_t kRight = 39, kLeft = 37, kSpace = 32, kEscape = 27;

double StateOf(GameDriver& d, int32_t object)
{
    CInstance* i = d.First(object);
    return i != nullptr ? d.Variable(i, "state").Real() : -1;
}

TEST(EndToEnd, AnArcadeGameFromTheMenuToASavedHighScore)
{
    GameDriver::Settings settings;
    settings.saveFile = "{\"music\":0,\"sounds\":0,\"screen_size\":2}";
    GameDriver d(settings);
    ASSERT_TRUE(d.Start()) << d.Error();

    // The first room moves on to the menu, whose intro ends on the main page.
    ASSERT_TRUE(d.RunUntil([&] { return d.RoomIndex() == rm_menu && StateOf(d, obj_menu) == 4; }, 600));
    ASSERT_TRUE(d.RunUntil([&] { return d.Variable(d.First(obj_menu), "logo_rotation").Real() == 0; }, 600));
    // An Arcade table of eight entries without points, so that any score of the game makes the best eight.
    {
        CInstance* self = d.First(obj_persistent);
        CInstance* other = self;
        Value table = CALL_BUILTIN(ds_priority_create)();
        for (int i = 0; i < 8; ++i)
            CALL_BUILTIN(ds_priority_add)(table,
                                          "{\"name\":\"ZERO\",\"points\":0,\"starting_sector\":-1,\"ending_sector\":-1,"
                                          "\"time\":-1,\"chains\":-1}",
                                          0);
        d.SetGlobal("scores_1p", table);
    }
    d.Tap(kSpace, 2); // Arcade Mode
    d.RunFrames(4);
    ASSERT_EQ(StateOf(d, obj_menu), 5);
    d.Tap(kSpace, 2); // start at sector 1
    ASSERT_TRUE(d.RunUntil([&] { return d.RoomIndex() == rm_gameplay; }, 600));
    EXPECT_EQ(d.Global("player_count").Real(), 1);
    EXPECT_EQ(d.Count(obj_player), 1);

    // Play: steer right until the ship is lost and the results open.
    d.KeyDown(kRight);
    ASSERT_TRUE(d.RunUntil([&] { return StateOf(d, obj_controller) == 4; }, 60 * 120));
    d.KeyUp(kRight);
    d.RunFrames(30);
    EXPECT_EQ(d.Count(obj_player), 0);

    // The name entry takes four characters; confirm saves the score.
    d.TypeText("ABCD");
    d.RunFrames(10);
    EXPECT_STREQ(d.Variable(d.First(obj_controller), "name").Text(), "ABCD");
    d.Tap(kSpace, 2);
    ASSERT_TRUE(d.RunUntil([&] { return StateOf(d, obj_controller) == 5; }, 60));
    const std::string saved = d.SaveFileText();
    EXPECT_NE(saved.find("\"last_name\": \"ABCD\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"scores_1p\""), std::string::npos) << saved;
    EXPECT_STREQ(d.Global("last_name").Text(), "ABCD");
    EXPECT_GT(d.Global("game_score").Real(), 0);

    // Back to the menu, then to the high-score screen, whose Arcade page lists the new entry.
    d.Tap(kEscape, 2);
    ASSERT_TRUE(d.RunUntil([&] { return d.RoomIndex() == rm_menu && StateOf(d, obj_menu) == 4; }, 600));
    ASSERT_TRUE(d.RunUntil([&] { return d.Variable(d.First(obj_menu), "logo_rotation").Real() == 0; }, 600));
    d.Tap(kLeft, 2); // from Arcade Mode back round to High Scores
    d.RunFrames(4);
    d.Tap(kSpace, 2);
    ASSERT_TRUE(d.RunUntil([&] { return d.RoomIndex() == rm_highscores; }, 600));
    d.RunFrames(2);
    CInstance* screen = d.First(obj_highscores);
    ASSERT_NE(screen, nullptr);
    CInstance* self = screen;
    CInstance* other = screen;
    Value list = d.Variable(screen, "scores_list").At(0);
    std::vector<std::string> names;
    for (int i = 0; i < CALL_BUILTIN(ds_list_size)(list).I32(); ++i)
        names.emplace_back(CALL_BUILTIN(ds_list_find_value)(list, i).Get(VAR_NAME(name)).Text());
    EXPECT_NE(std::find(names.begin(), names.end(), "ABCD"), names.end());
}

} // namespace
