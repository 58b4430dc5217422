// The controller's Step counted step by step: in the gameplay room of the running game the controller's Step is
// performed on its own (no frame runs, so nothing else moves and the time factors stay as the test sets them),
// and the waves, the obstacle, ring and stray-saucer timers and the room's end are checked at exact step counts.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "GameplayRoomFixture.h"

using game::Value;

namespace {

class ControllerStep : public GameplayRoomTest
{
protected:
    void SetUp() override
    {
        GameplayRoomTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(Var("state").Real(), 0);
        GLOBAL_VAR(game_speed) = 1;
        GLOBAL_VAR(dt) = 1;
        GLOBAL_VAR(game_mode) = 0;
        GLOBAL_VAR(sector) = 0;
        GLOBAL_VAR(difficulty) = 1;
        GLOBAL_VAR(tunnel_sides) = 8;
        GLOBAL_VAR(play_sounds) = 0;
        GLOBAL_VAR(play_music) = 0;
    }

    // The controller's Step, n times.
    void Step(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            Perform(3, 0);
    }
    // Keeps the three timers of the Step out of a test of the others.
    void HoldTimers(bool obstacles, bool rings, bool saucers)
    {
        if (obstacles) SetVar("obstacle_counter", 1e9);
        if (rings) SetVar("ring_counter", 1e9);
        if (saucers) SetVar("enemy_counter", 1e9);
    }
    void NextWave(bool first)
    {
        CInstance* self = controller;
        CALL_METHOD(Var("next_wave"))(first);
    }
    Value Wave() { return Var("current_wave"); }
    int Number(int32_t object) { return CALL_BUILTIN(instance_number)(object).I32(); }
    Value Create(int32_t object, double x, double y)
    {
        return CALL_BUILTIN(instance_create_layer)(x, y, GLOBAL_VAR(layer), object);
    }
    void Clear()
    {
        for (int32_t object : {obj_enemyparent, obj_ring, obj_cow, obj_obstacle})
            CALL_BUILTIN(instance_destroy)(object);
    }
};

TEST_F(ControllerStep, OutsideStateZeroNothingMovesAndNothingIsCreated)
{
    GLOBAL_VAR(sector) = 11;
    for (double state : {1.0, 2.0, 3.0, 4.0, 5.0}) {
        SetVar("state", state);
        SetVar("obstacle_counter", 1);
        SetVar("ring_counter", 1);
        SetVar("enemy_counter", 1);
        GLOBAL_VAR(endless_speed) = 0;
        GLOBAL_VAR(game_mode) = 1;
        Step(3);
        EXPECT_EQ(Var("obstacle_counter").Real(), 1) << state;
        EXPECT_EQ(Var("ring_counter").Real(), 1) << state;
        EXPECT_EQ(Var("enemy_counter").Real(), 1) << state;
        EXPECT_EQ(GLOBAL_VAR(endless_speed).Get().Real(), 0) << state;
        EXPECT_EQ(Number(obj_obstacle) + Number(obj_ring) + Number(obj_ufo_random), 0) << state;
    }
    // An undefined state counts as false: the Step runs, the counters expire and each spawns.
    GLOBAL_VAR(game_mode) = 0;
    SetVar("state", Value());
    Step();
    EXPECT_EQ(Var("obstacle_counter").Real(), 240);
    EXPECT_EQ(Var("ring_counter").Real(), 600 * (1 + 11.0 / 96));
    EXPECT_EQ(Var("enemy_counter").Real(), 360);
    EXPECT_EQ(d.Count(obj_obstacle), 1);
    EXPECT_EQ(d.Count(obj_ring), 1);
    EXPECT_EQ(d.Count(obj_ufo_random), 1);
}

TEST_F(ControllerStep, AWaveSpawnsOnceInNextWaveAndThenEveryDelayUntilItsLastButOne)
{
    HoldTimers(true, true, true);
    // Sector 0 opens with wave 0: twelve spawns of one simple saucer, 30 steps apart.
    NextWave(true);
    ASSERT_EQ(Var("current_wave_index").Real(), 0);
    EXPECT_EQ(d.Count(obj_ufo_simple), 1);
    EXPECT_EQ(Wave().Get(VAR_NAME(position)).Real(), 11);
    std::vector<int> spawns;
    int waitingFrom = -1;
    for (int n = 1; n <= 400; ++n) {
        const int before = d.Count(obj_ufo_simple);
        Step();
        if (d.Count(obj_ufo_simple) > before) spawns.push_back(n);
        if (waitingFrom < 0 && Var("wait_for_next_wave").Bool()) waitingFrom = n;
    }
    const std::vector<int> expected = {30, 60, 90, 120, 150, 180, 210, 240, 270, 300};
    EXPECT_EQ(spawns, expected);
    EXPECT_EQ(waitingFrom, 330);
    EXPECT_EQ(d.Count(obj_ufo_simple), 11);
    // Waiting restores the wave's length for its next run; the saucers still fly, so the wave does not change.
    EXPECT_EQ(Wave().Get(VAR_NAME(position)).Real(), 12);
    EXPECT_EQ(Var("current_wave_index").Real(), 0);

    // The field cleared: the next Step starts another wave of the sector (never the same one again) and makes
    // its first spawn.
    CALL_BUILTIN(instance_destroy)(obj_ufo_simple);
    Step();
    EXPECT_FALSE(Var("wait_for_next_wave").Bool());
    EXPECT_EQ(Var("current_wave_index").Real(), 2);
    EXPECT_EQ(Number(obj_enemyparent), 1);
}

TEST_F(ControllerStep, AWaveOfOneMakesOnlyTheSpawnOfNextWave)
{
    HoldTimers(true, true, true);
    GLOBAL_VAR(game_mode) = 3; // the first wave of this mode is the first boss: one spawn, 60 steps of delay
    NextWave(true);
    ASSERT_EQ(Var("current_wave_index").Real(), 8);
    EXPECT_EQ(d.Count(obj_boss), 1);
    Step(59);
    EXPECT_FALSE(Var("wait_for_next_wave").Bool());
    Step();
    EXPECT_TRUE(Var("wait_for_next_wave").Bool());
    Step(100);
    EXPECT_EQ(d.Count(obj_boss), 1);
}

TEST_F(ControllerStep, InModeTwoTheOneWaveNeverEnds)
{
    HoldTimers(false, true, true);
    SetVar("obstacle_counter", 1);
    GLOBAL_VAR(game_mode) = 2;
    NextWave(true);
    ASSERT_EQ(Var("current_wave_index").Real(), 10);
    // Eight sides: a length of 16 and a delay of (16 - 8) x 3 = 24 steps; each spawn places a wave obstacle.
    ASSERT_EQ(d.Count(obj_obstacle_wave), 1);
    Step(24 * 20);
    EXPECT_EQ(d.Count(obj_obstacle_wave), 21);
    EXPECT_FALSE(Var("wait_for_next_wave").Bool());
    EXPECT_EQ(Wave().Get(VAR_NAME(position)).Real(), 15 - 20);
    // Wave 10 and up lets no timed obstacle through, though its counter keeps running.
    EXPECT_EQ(d.Count(obj_obstacle), 0);
    EXPECT_EQ(Var("obstacle_counter").Real(), 240 - (24 * 20 - 1) % 240);
    // Any mode but the sector game runs the endless speed on the frame time.
    EXPECT_EQ(GLOBAL_VAR(endless_speed).Get().Real(), 24 * 20);
}

TEST_F(ControllerStep, TheNextWaveWaitsForTheFieldToClear)
{
    HoldTimers(true, true, true);
    const struct
    {
        double sector;
        int invaders, strays, rings, cows, obstacleWaves;
        bool starts;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, true},  {0, 1, 0, 0, 0, 0, false}, {0, 0, 2, 0, 0, 0, true},
        {30, 1, 0, 0, 0, 0, false}, {31, 1, 0, 0, 0, 0, true}, {31, 2, 0, 0, 0, 0, false},
        {62, 2, 0, 0, 0, 0, false}, {63, 2, 1, 0, 0, 0, true}, {0, 0, 0, 1, 0, 0, false},
        {0, 0, 0, 0, 1, 0, false},  {0, 0, 0, 0, 0, 1, false}, {63, 0, 0, 0, 0, 1, false},
    };
    for (const auto& c : cases) {
        Clear();
        GLOBAL_VAR(sector) = c.sector;
        for (int i = 0; i < c.invaders; ++i)
            Create(obj_invader, 100, 1024);
        for (int i = 0; i < c.strays; ++i)
            Create(obj_ufo_random, 100, 1024);
        for (int i = 0; i < c.rings; ++i)
            Create(obj_ring, 100, 1024);
        for (int i = 0; i < c.cows; ++i)
            Create(obj_cow, 100, 1024);
        for (int i = 0; i < c.obstacleWaves; ++i)
            Create(obj_obstacle_wave, 100, 1024);
        SetVar("wait_for_next_wave", true);
        SetVar("current_wave", -1);
        SetVar("current_wave_index", -1);
        Step();
        EXPECT_EQ(!Var("wait_for_next_wave").Bool(), c.starts) << "sector " << c.sector << " case " << (&c - cases);
        EXPECT_EQ(Var("current_wave_index").Real() != -1, c.starts) << "sector " << c.sector;
    }
}

TEST_F(ControllerStep, ObstaclesComeEvery240StepsOnASideCentre)
{
    HoldTimers(false, true, true);
    ASSERT_EQ(Var("obstacle_counter").Real(), 240);
    Step(239);
    EXPECT_EQ(d.Count(obj_obstacle), 0);
    Step();
    ASSERT_EQ(d.Count(obj_obstacle), 1);
    CInstance* obstacle = d.First(obj_obstacle);
    EXPECT_EQ(d.Variable(obstacle, "y").Real(), 1024);
    const double side = d.Variable(obstacle, "x").Real() * 8 / 256 - 0.5;
    EXPECT_NEAR(side, std::round(side), 1e-4) << d.Variable(obstacle, "x").Real(); // x is held in single precision
    EXPECT_EQ(Var("obstacle_counter").Real(), 240);

    // At double game speed the counter runs out in half the steps.
    GLOBAL_VAR(game_speed) = 2;
    Step(119);
    EXPECT_EQ(d.Count(obj_obstacle), 1);
    Step();
    EXPECT_EQ(d.Count(obj_obstacle), 2);

    // During the boss waves and later ones the counter runs and resets, and no obstacle comes.
    GLOBAL_VAR(game_speed) = 1;
    for (double index : {8.0, 9.0, 13.0}) {
        SetVar("current_wave_index", index);
        SetVar("obstacle_counter", 1);
        Step();
        EXPECT_EQ(d.Count(obj_obstacle), 2) << index;
        EXPECT_EQ(Var("obstacle_counter").Real(), 240) << index;
    }
    SetVar("current_wave_index", 7);
    SetVar("obstacle_counter", 0); // already run out when the Step begins: reset and spawned at once
    Step();
    EXPECT_EQ(d.Count(obj_obstacle), 3);
}

TEST_F(ControllerStep, ObstacleSidesIncludeTheBoundWhichWrapsToTheFirstSide)
{
    HoldTimers(false, true, true);
    for (double sides : {8.0, 3.0}) {
        GLOBAL_VAR(tunnel_sides) = sides;
        CALL_BUILTIN(instance_destroy)(obj_obstacle);
        std::set<int> drawn;
        for (int i = 0; i < 200; ++i) {
            SetVar("obstacle_counter", 0);
            Step();
        }
        for (CInstance* obstacle : d.Instances(obj_obstacle)) {
            const double x = d.Variable(obstacle, "x").Real();
            const double side = x * sides / 256 - 0.5;
            ASSERT_NEAR(side, std::round(side), 1e-3) << x;
            drawn.insert(static_cast<int>(std::lround(side)));
        }
        // Every side, and one past the last: the drawn bound lies 128 / sides past the turn.
        std::set<int> all;
        for (int k = 0; k <= static_cast<int>(sides); ++k)
            all.insert(k);
        EXPECT_EQ(drawn, all) << sides;
    }
    // An obstacle past the turn is brought back by one turn to the first side in its End Step.
    GLOBAL_VAR(tunnel_sides) = 8;
    Value obstacle = Create(obj_obstacle, 8.5 * 32, 1024);
    WITH(obstacle) { CALL_BUILTIN(event_perform)(3, 2); }
    EXPECT_NEAR(TARGET_VAR(obstacle, x).Get().Real(), 16, 1e-4);
    for (double edge : {0.0, 256.0}) {
        Value o = Create(obj_obstacle, edge, 1024);
        WITH(o) { CALL_BUILTIN(event_perform)(3, 2); }
        EXPECT_EQ(TARGET_VAR(o, x).Get().Real(), edge);
    }
}

TEST_F(ControllerStep, RingsFollowTheFrameTimeAndTheDifficulty)
{
    HoldTimers(false, false, true);
    ASSERT_EQ(Var("ring_counter").Real(), 600);
    // The frame time runs twice the game speed: rings keep to the frame time, obstacles to the game speed.
    GLOBAL_VAR(dt) = 2;
    Step(299);
    EXPECT_EQ(d.Count(obj_ring), 0);
    EXPECT_EQ(Var("ring_counter").Real(), 2);
    EXPECT_EQ(Var("obstacle_counter").Real(), 240 - 299 % 240);
    Step();
    ASSERT_EQ(d.Count(obj_ring), 1);
    CInstance* ring = d.First(obj_ring);
    EXPECT_EQ(d.Variable(ring, "y").Real(), 1024);
    double playerX;
    {
        CInstance* self = controller;
        playerX = CALL_SCRIPT(get_player_x)().Real();
    }
    EXPECT_LE(std::fabs(d.Variable(ring, "x").Real() - playerX), 256.0 / 3 + 1e-3);
    EXPECT_EQ(Var("ring_counter").Real(), 600);

    const struct
    {
        double difficulty, sector, reset;
    } resets[] = {{0, 0, 600}, {2, 48, 900}, {3, 0, 1200}, {4, 48, 1800}};
    for (const auto& r : resets) {
        GLOBAL_VAR(difficulty) = r.difficulty;
        GLOBAL_VAR(sector) = r.sector;
        SetVar("ring_counter", 0.5);
        Step();
        EXPECT_DOUBLE_EQ(Var("ring_counter").Real(), r.reset) << r.difficulty << " " << r.sector;
    }
    EXPECT_EQ(d.Count(obj_ring), 5);
}

TEST_F(ControllerStep, StraySaucersComeFromSectorElevenOutsideTheFirstAndLateWaves)
{
    HoldTimers(true, true, false);
    ASSERT_EQ(Var("enemy_counter").Real(), 360);
    GLOBAL_VAR(sector) = 11;
    Step(359);
    EXPECT_EQ(d.Count(obj_ufo_random), 0);
    Step();
    ASSERT_EQ(d.Count(obj_ufo_random), 1);
    EXPECT_EQ(Var("enemy_counter").Real(), 360);

    const struct
    {
        double sector, index;
        bool comes;
    } cases[] = {{11, -1, true}, {11, 2, true},   {40, 9, true},   {10, 2, false},
                 {11, 0, false}, {11, 1, false},  {11, 10, false}, {11, 13, false}};
    for (const auto& c : cases) {
        CALL_BUILTIN(instance_destroy)(obj_ufo_random);
        GLOBAL_VAR(sector) = c.sector;
        SetVar("current_wave_index", c.index);
        SetVar("enemy_counter", 1);
        Step();
        EXPECT_EQ(d.Count(obj_ufo_random), c.comes ? 1 : 0) << c.sector << " " << c.index;
        EXPECT_EQ(Var("enemy_counter").Real(), 360);
    }
    // Each comes from the far end on either turning direction.
    std::set<double> dirs;
    SetVar("current_wave_index", -1);
    GLOBAL_VAR(sector) = 11;
    for (int i = 0; i < 40; ++i) {
        SetVar("enemy_counter", 0);
        Step();
    }
    for (CInstance* saucer : d.Instances(obj_ufo_random)) {
        EXPECT_EQ(d.Variable(saucer, "y").Real(), 1024);
        const double x = d.Variable(saucer, "x").Real();
        EXPECT_TRUE(x >= 0 && x < 256) << x;
        dirs.insert(d.Variable(saucer, "dir").Real());
    }
    EXPECT_EQ(dirs, (std::set<double>{-1, 1}));
}

TEST_F(ControllerStep, RoomEndHandsTheSectorToTheMenuOnlyWhenLeavingForIt)
{
    for (bool leaving : {false, true}) {
        GLOBAL_VAR(starting_sector) = 2;
        GLOBAL_VAR(sector) = 7;
        GLOBAL_VAR(current_challenge) = "abc";
        GLOBAL_VAR(challenge_type) = 4;
        SetVar("can_reset_values", leaving);
        Perform(7, 5);
        EXPECT_EQ(GLOBAL_VAR(starting_sector).Get().Real(), leaving ? 7 : 2);
        EXPECT_STREQ(GLOBAL_VAR(current_challenge).Get().Text(), leaving ? "" : "abc");
        EXPECT_EQ(GLOBAL_VAR(challenge_type).Get().Real(), leaving ? 0 : 4);
    }
}

} // namespace

TEST_F(ControllerStep, TheResultsCountThePointsScoredAfterTheLastShipsDeath)
{
    GLOBAL_VAR(game_mode) = 0;
    GLOBAL_VAR(starting_sector) = 0;
    GLOBAL_VAR(sector) = 2;
    GLOBAL_VAR(game_score) = 100;
    WITH(Id()) { CALL_METHOD(SELF_VAR(set_multiplied_score))(); }
    EXPECT_EQ(Var("multiplied_score").Real(), 120.0);
    // A shot still flying when the last ship went down hits an enemy before the results open.
    GLOBAL_VAR(game_score) = 105;
    WITH(Id()) { CALL_METHOD(SELF_VAR(set_state))(4); }
    EXPECT_EQ(Var("state").Real(), 4.0);
    EXPECT_EQ(Var("multiplier").Real(), 1.2);
    EXPECT_EQ(Var("multiplied_score").Real(), 126.0);
    // Other states leave the final score alone.
    GLOBAL_VAR(game_score) = 200;
    WITH(Id()) { CALL_METHOD(SELF_VAR(set_state))(5); }
    EXPECT_EQ(Var("multiplied_score").Real(), 126.0);
}
