// Ten seconds of one seeded game, from the gameplay room's start: the opening states, the first wave, a sector
// change forced once that wave is out, the pause opened and closed by Enter during the change, the last player's
// death, the name typed on the results and the score saved to "data.json"; and no request to the web service, as
// the platform is not the web one even though the launch parameters name a challenge.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "FakeHttpTransport.h"
#include "GameFunctions.h"
#include "ScriptErrors.h"
#include "core/CInstance.h"
#include "support/GameDriver.h"

using game::Value;

namespace {

constexpr int32_t kEnter = 13;
constexpr int32_t kSpace = 32;

TEST(GameplayScenario, TenSecondsThroughTheOpeningASectorChangeThePauseAndASavedResult)
{
    FakeHttpTransport transport;
    GameDriver::Settings settings;
    settings.seed = 1;
    settings.arguments = {"game=g-1", "challenge=c1", "track=t1"};
    GameDriver d(settings);
    ASSERT_TRUE(d.Start()) << d.Error();
    ASSERT_TRUE(d.RunUntil([&] { return d.RoomIndex() == rm_menu; }, 10));
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    CALL_BUILTIN(room_goto)(rm_gameplay);
    ASSERT_TRUE(d.RunUntil([&] { return d.RoomIndex() == rm_gameplay; }, 5));
    CInstance* controller = d.First(obj_controller);
    ASSERT_NE(controller, nullptr);
    const int64_t start = d.Frame();

    // The controller's states as they change, read after every frame in which it is active. A state 3 that ends
    // in the frame it began (the tunnel is already fully shown) is seen by what its end does: the ring, obstacle
    // and saucer counters start again.
    std::vector<int> states{static_cast<int>(d.Variable(controller, "state").Real())};
    std::vector<int64_t> restarts; // frames (from the room's start) in which the counters started again
    double ring = d.Variable(controller, "ring_counter").Real();
    auto run = [&](int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) {
            ASSERT_EQ(d.RunFrames(1), 1);
            if (d.Count(obj_controller) == 0) continue;
            int s = static_cast<int>(d.Variable(controller, "state").Real());
            double r = d.Variable(controller, "ring_counter").Real();
            if (r > ring) {
                restarts.push_back(d.Frame() - start);
                if (states.back() == s) {
                    states.push_back(3);
                    states.push_back(s);
                }
            }
            ring = r;
            if (s != states.back()) states.push_back(s);
        }
    };
    auto runUntil = [&](const std::function<bool()>& done, int32_t limit) {
        for (int32_t i = 0; i < limit && !done(); ++i)
            run(1);
        return done();
    };
    auto state = [&] { return d.Variable(controller, "state").Real(); };

    // The opening: state 3 after 2000 ms shows the tunnel (already shown) and play goes on in state 0; the
    // sector's first wave comes 2000 ms later.
    ASSERT_EQ(state(), 0);
    ASSERT_TRUE(runUntil([&] { return d.Variable(controller, "current_wave_index").Real() == 0; }, 300));
    EXPECT_EQ(states, (std::vector<int>{0, 3, 0}));
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_NEAR(static_cast<double>(restarts[0]), 120, 2);
    EXPECT_NEAR(static_cast<double>(d.Frame() - start), 240, 3);
    EXPECT_EQ(d.Global("sector").Real(), 0);
    EXPECT_EQ(d.Count(obj_player), 1);

    // The sector is forced to its end: its enemies go, sector 1 begins with the tunnel fading out.
    {
        CInstance* self = controller;
        EXPECT_NO_SCRIPT_ERROR(CALL_METHOD(d.Variable(controller, "next_sector"))());
    }
    EXPECT_EQ(d.Global("sector").Real(), 1);
    EXPECT_EQ(d.Count(obj_enemyparent), 0);
    run(5);

    // Enter opens the pause: everything but the pause, the manager and the background stands still.
    d.Tap(kEnter);
    run(1);
    EXPECT_EQ(d.Count(obj_pause), 1);
    EXPECT_EQ(d.Count(obj_controller), 0);
    EXPECT_EQ(d.Count(obj_player), 0);
    EXPECT_EQ(d.Count(obj_persistent), 1);
    run(20);
    EXPECT_EQ(d.Count(obj_pause), 1);
    // Enter again closes it, and the same press opens no new pause.
    d.Tap(kEnter);
    run(1);
    EXPECT_EQ(d.Count(obj_pause), 0);
    EXPECT_EQ(d.Count(obj_controller), 1);
    EXPECT_EQ(d.Count(obj_player), 1);
    run(2);
    EXPECT_EQ(d.Count(obj_pause), 0);

    // The tunnel reshapes to sector 1's six sides; the ship is lost during the change.
    ASSERT_TRUE(runUntil([&] { return state() == 2; }, 120));
    WITH(obj_player)
    {
        EXPECT_NO_SCRIPT_ERROR(CALL_METHOD(SELF_VAR(die))());
    }
    run(1);
    EXPECT_EQ(d.Count(obj_player), 0);

    // 3000 ms after the death the results ask for a name; "AB CDE" is typed, kept as "ABCD", and Space saves it.
    ASSERT_TRUE(runUntil([&] { return state() == 4; }, 200));
    d.TypeText("AB CDE");
    run(8);
    EXPECT_STREQ(d.Variable(controller, "name").Text(), "ABCD");
    d.Tap(kSpace);
    run(1);
    EXPECT_EQ(state(), 5);
    EXPECT_EQ(states, (std::vector<int>{0, 3, 0, 1, 2, 3, 0, 4, 5}));
    EXPECT_EQ(restarts.size(), 2u);
    EXPECT_EQ(d.Global("tunnel_sides").Real(), 6);
    EXPECT_LE(d.Frame() - start, 600) << "the scenario stays within ten seconds of play";

    // The save holds the one-player keys the game writes, and nothing of the other tables.
    Value saved = CALL_BUILTIN(json_parse)(d.SaveFileText());
    ASSERT_TRUE(saved.IsStruct()) << d.SaveFileText();
    EXPECT_STREQ(saved.Get(VAR_NAME(last_name)).Text(), "ABCD");
    EXPECT_EQ(saved.Get(VAR_NAME(sector)).Real(), 1);
    const double score = d.Variable(controller, "multiplied_score").Real();
    EXPECT_EQ(saved.Get(VAR_NAME(max_score_1p)).Real(), score);
    ASSERT_TRUE(saved.Get(VAR_NAME(scores_1p)).IsString());
    EXPECT_TRUE(saved.Get(VAR_NAME(scores_2p)).IsUnset());
    EXPECT_TRUE(saved.Get(VAR_NAME(scores_endless)).IsUnset());
    EXPECT_TRUE(saved.Get(VAR_NAME(max_score_endless)).IsUnset());
    // The saved table reads back with the new entry: sector 0 to 1, no chains.
    Value table = CALL_BUILTIN(ds_priority_create)();
    CALL_BUILTIN(ds_priority_read)(table, saved.Get(VAR_NAME(scores_1p)));
    Value entry;
    while (CALL_BUILTIN(ds_priority_size)(table).Real() > 0) {
        Value e = CALL_BUILTIN(json_parse)(CALL_BUILTIN(ds_priority_delete_max)(table));
        if (Value(e.Get(VAR_NAME(name))).IsString() && std::string(e.Get(VAR_NAME(name)).Text()) == "ABCD") entry = e;
    }
    CALL_BUILTIN(ds_priority_destroy)(table);
    ASSERT_TRUE(entry.IsStruct());
    EXPECT_EQ(entry.Get(VAR_NAME(points)).Real(), score);
    EXPECT_EQ(entry.Get(VAR_NAME(starting_sector)).Real(), 0);
    EXPECT_EQ(entry.Get(VAR_NAME(ending_sector)).Real(), 1);
    EXPECT_EQ(entry.Get(VAR_NAME(chains)).Real(), -1);

    // The challenge's score goes to the web service only on the web platform: nothing was sent.
    run(30);
    EXPECT_TRUE(transport.Requests().empty());
}

} // namespace
