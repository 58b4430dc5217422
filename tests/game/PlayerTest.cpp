// The ship: creation, automatic fire and its volleys, its model, hits, shield and death.
#include <algorithm>
#include <cmath>

#include "DrawRecorder.h"
#include "GameWorldFixture.h"

using game::Value;

namespace {

// Drives a ship by calling its events and methods directly and reads the results from instance
// variables, globals, instance counts and recorded draw calls. SetUp first sets the globals, then
// creates a controller in the state that lets the ship fire, then the ship itself. Most checks
// advance the ship with Step, which leaves the rest of the room alone; the flashing and steering
// tests also run whole frames and update the timers or the input by hand. Tests change the shared
// globals freely, so a value needed later in a test has to be set again.
class PlayerTest : public GameWorldTest
{
protected:
    void SetUp() override
    {
        GameWorldTest::SetUp();
        IdleInput();
        // These come before the ship because its Create event reads them: at difficulty 0 it would
        // start with a shield.
        d.SetGlobal("difficulty", 1);
        d.SetGlobal("player_count", 1);
        d.SetGlobal("last_player_x", 0);
        controller = Create(obj_controller, 0, 0);
        ASSERT_NE(controller, nullptr);
        d.SetVariable(controller, "state", 0);
        ship = Create(obj_player, 40, 16);
        ASSERT_NE(ship, nullptr);
    }
    // Runs the ship's Step event alone, without a frame, so a test can count steps exactly.
    void Step(CInstance* s) { qil_Object_obj_player_Step_0(s, s); }
    int32_t Count(int32_t object) { return CALL_BUILTIN(instance_number)(object).I32(); }
    Value IdOf(CInstance* instance) { return d.Variable(instance, "id"); }
    // The steps (from 1) on which the ship fired within n steps.
    std::vector<int> ShotSteps(int n)
    {
        std::vector<int> out;
        for (int i = 1; i <= n; ++i) {
            const int32_t before = Count(obj_playerbullet);
            Step(ship);
            // A volley of several bullets counts as one shot, because only a rise in the number is
            // noted.
            if (Count(obj_playerbullet) > before) out.push_back(i);
        }
        return out;
    }
    CInstance* controller = nullptr;
    CInstance* ship = nullptr;
};

} // namespace

TEST_F(PlayerTest, CreateGivesAShieldOnEasyOnlyAndRemovesTheSecondShipOfAOnePlayerGame)
{
    EXPECT_EQ(Real(ship, "extra_life"), 0);
    EXPECT_EQ(Real(ship, "z"), 16);
    EXPECT_EQ(Real(ship, "player_index"), 0);
    EXPECT_FALSE(d.Variable(ship, "invincible").Bool());
    d.SetGlobal("difficulty", 0);
    CInstance* easy = Create(obj_player, 0, 16);
    EXPECT_EQ(Real(easy, "extra_life"), 1);
    EXPECT_EQ(Count(obj_player), 2);
    // A ship whose player does not play is gone at once (the room's second ship has player_index 1 before Create).
    d.SetVariable(easy, "player_index", 1);
    // Create has already run once with the default index 0, so it is run again by hand now that
    // the index is 1. With one player the ship removes itself and the count falls from 2 to 1.
    qil_Object_obj_player_Create_0(easy, easy);
    EXPECT_EQ(Count(obj_player), 1);
    d.SetGlobal("player_count", 2);
    CInstance* kept = Create(obj_player, 0, 16);
    d.SetVariable(kept, "player_index", 1);
    qil_Object_obj_player_Create_0(kept, kept);
    EXPECT_EQ(Count(obj_player), 2);
}

TEST_F(PlayerTest, TheCadenceFollowsTheLevel)
{
    struct Case
    {
        double level;
        int interval;
        int bullets; // per volley
    };
    // Levels between the whole ones take the interval of the next one up, so 0.5 fires like 1. The
    // comparison has a small tolerance: 3.000005 still counts as 3 and keeps 24 steps instead of
    // dropping to 8. Below 0 the ship fires like level 0, and above 4 like level 4.
    const Case cases[] = {{0, 20, 1}, {1, 12, 1}, {2, 20, 2}, {3, 24, 3}, {4, 8, 2}, {7, 8, 2}, {-1, 20, 1},
                          {0.5, 12, 1}, {3.000005, 24, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        CALL_BUILTIN(instance_destroy)(obj_playerbullet);
        // Time left over from the case before would bring the first shot forward, so each case
        // starts from an empty timer.
        d.SetVariable(ship, "shoot_timer", 0);
        d.SetGlobal("level", c.level);
        // The shot falls on the step after the interval is full: an interval of 20 gives steps 21,
        // 41 and 61.
        std::vector<int> expected = {c.interval + 1, 2 * c.interval + 1, 3 * c.interval + 1};
        EXPECT_EQ(ShotSteps(3 * c.interval + 1), expected);
        EXPECT_EQ(Count(obj_playerbullet), 3 * c.bullets);
    }
}

TEST_F(PlayerTest, TheShipFiresOnlyWhileTheControllerRunsTheWaves)
{
    d.SetVariable(controller, "state", 1);
    // A hundred steps would hold four volleys even at the slowest interval, 24: steps 25, 49, 73
    // and 97.
    EXPECT_TRUE(ShotSteps(100).empty());
    // The timer stands still too, so no shot is saved up for the moment firing is allowed again.
    EXPECT_EQ(Real(ship, "shoot_timer"), 0);
    // A change of speed changes the cadence from the next step; the remainder carries over.
    d.SetVariable(controller, "state", 0);
    d.SetGlobal("game_speed", 2);
    // At speed 2 the timer holds 20 after ten steps, and the shot on step 11 leaves 22 - 20 = 2.
    // Nine more steps bring it back to 20, so step 21 fires and leaves 2 again.
    EXPECT_EQ(ShotSteps(21), (std::vector<int>{11, 21}));
    EXPECT_DOUBLE_EQ(Real(ship, "shoot_timer"), 2);
}

TEST_F(PlayerTest, TheShipBobsAroundItsHeight)
{
    // z = 16 + 2 sin(current_time / 512), the sine in radians, at a few clock readings.
    const std::pair<int64_t, double> heights[] = {{8192, 15.424193366669869},
                                                  {8996, 14.084402672863156},
                                                  {10000, 17.26021878059274},
                                                  {12000, 14.015466557868761}};
    for (auto [ms, z] : heights) {
        // At 8192 ms the angle is 8192 / 512 = 16 radians, whose sine is about -0.2879, so z is 16
        // - 0.5758 = 15.4242. The height follows from the clock alone and does not build up from
        // step to step, so the readings can jump.
        d.SetCurrentTime(ms);
        Step(ship);
        EXPECT_NEAR(Real(ship, "z"), z, 1e-9) << ms;
    }
}

TEST_F(PlayerTest, EachLevelFiresItsVolley)
{
    struct Bullet
    {
        // dx is the offset from the ship's x. spread is the furthest xspeed may stray at random
        // from the value given; 0 means it must match exactly.
        double dx, size, xspeed, spread;
    };
    struct Case
    {
        double level;
        std::vector<Bullet> bullets;
    };
    const Case cases[] = {
        {4, {{-2, 2, 0, 0}, {2, 2, 0, 0}}},
        {3, {{-2, 2, -0.25, 0}, {0, 2, 0, 0}, {2, 2, 0.25, 0}}},
        {2, {{-1, 1, -0.125, 0.015625}, {1, 1, 0.125, 0.015625}}},
        {1, {{0, 1.5, 0, 0.03125}}},
        {0, {{0, 0, 0, 0.125}}},
        {-2, {{0, 0, 0, 0.125}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // Bullets of earlier cases stay in the room, so the new volley is found as those not in
        // this list.
        const std::vector<CInstance*> before = d.Instances(obj_playerbullet);
        // A height other than the 16 the ship was created with shows that bullets take the ship's
        // height at the moment of firing.
        d.SetVariable(ship, "z", 13);
        d.SetGlobal("level", c.level);
        const double xBefore = Real(ship, "x"), yBefore = Real(ship, "y");
        CALL_METHOD(d.Variable(ship, "shoot"))();
        std::vector<CInstance*> made;
        for (CInstance* b : d.Instances(obj_playerbullet))
            if (std::find(before.begin(), before.end(), b) == before.end()) made.push_back(b);
        // This must stop the test on a mismatch, because the loop below uses the same index for
        // both lists. It also relies on the bullets being listed in the order of the table.
        ASSERT_EQ(made.size(), c.bullets.size());
        for (size_t i = 0; i < made.size(); ++i) {
            const Bullet& b = c.bullets[i];
            EXPECT_FLOAT_EQ(static_cast<float>(Real(made[i], "x")), static_cast<float>(xBefore + b.dx)) << i;
            EXPECT_FLOAT_EQ(static_cast<float>(Real(made[i], "y")), static_cast<float>(yBefore + 16)) << i;
            EXPECT_EQ(Real(made[i], "z"), 13);
            EXPECT_EQ(Real(made[i], "size"), b.size) << i;
            if (b.spread == 0)
                EXPECT_EQ(Real(made[i], "xspeed"), b.xspeed) << i;
            else
                EXPECT_LE(std::fabs(Real(made[i], "xspeed") - b.xspeed), b.spread) << i;
        }
    }
}

TEST_F(PlayerTest, TheModelIsAnArrowheadAndTheShieldFourTurningRings)
{
    CInstance* self = ship;
    {
        DrawRecorder rec;
        qil_Object_obj_player_Other_10(ship, ship);
        auto prims = rec.Primitives();
        ASSERT_EQ(prims.size(), 1u);
        EXPECT_EQ(prims[0].kind, 3);
        EXPECT_EQ(prims[0].vertices.size(), 5u);
        // The outline closes on its first point, so five vertices make four corners.
        EXPECT_EQ(prims[0].vertices.front(), prims[0].vertices.back());
        EXPECT_EQ(rec.Named("draw_set_colour").front().args[0], 0xFFFFFF); // player 0: the light colour
        EXPECT_EQ(rec.Named("draw_set_colour").back().args[0], 16777215);
    }
    d.SetVariable(ship, "extra_life", 1);
    d.SetVariable(ship, "player_index", 1);
    DrawRecorder rec;
    qil_Object_obj_player_Other_10(ship, ship);
    auto prims = rec.Primitives();
    // One primitive is the ship's model and the other four are the rings.
    ASSERT_EQ(prims.size(), 5u);
    for (size_t i = 1; i < 5; ++i) {
        // Eight corners and the first one repeated to close the ring.
        EXPECT_EQ(prims[i].vertices.size(), 9u);
        EXPECT_EQ(prims[i].vertices.front(), prims[i].vertices.back());
        EXPECT_NEAR(prims[i].alphas.front(), 1.0 / 3, 1e-7);
    }
    // The rings are drawn at a third of full opacity, so alpha and colour have to be put back or
    // whatever is drawn next would take them over.
    EXPECT_EQ(rec.Named("draw_set_alpha").back().args[0], 1);
    EXPECT_EQ(rec.Named("draw_set_colour").front().args[0], CALL_BUILTIN(merge_color)(0xFFFFFF, 0xFF00FF, 0.5).Real());
    EXPECT_EQ(rec.Named("draw_set_colour").back().args[0], 16777215);
}

TEST_F(PlayerTest, AShieldedHitCostsTheShieldAndTheLevel)
{
    d.SetVariable(ship, "extra_life", 1);
    d.SetGlobal("level", 2.5);
    CALL_METHOD(d.Variable(ship, "get_hit"))();
    // The whole level goes, fraction included, not just one step of it.
    EXPECT_EQ(d.Global("level").Real(), 0);
    EXPECT_EQ(Real(ship, "extra_life"), 0);
    EXPECT_TRUE(d.Variable(ship, "invincible").Bool());
    EXPECT_EQ(d.Global("shake").Real(), 64);
    std::vector<CInstance*> texts = d.Instances(obj_score);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(std::string(d.Variable(texts[0], "text").Text()), "SHIELD\nLOST");
    EXPECT_EQ(Real(texts[0], "color"), 2);
    EXPECT_EQ(Real(texts[0], "z"), Real(ship, "z"));
    EXPECT_FALSE(d.Variable(texts[0], "wait_longer").Bool());
    // flash toggles the visibility; end_flashing leaves the ship visible and vulnerable.
    CALL_METHOD(d.Variable(ship, "flash"))();
    EXPECT_FALSE(d.Variable(ship, "visible").Bool());
    CALL_METHOD(d.Variable(ship, "end_flashing"))();
    EXPECT_TRUE(d.Variable(ship, "visible").Bool());
    EXPECT_FALSE(d.Variable(ship, "invincible").Bool());
}

TEST_F(PlayerTest, AnUnshieldedHitKillsTheShipWithItsBurstAndText)
{
    d.SetGlobal("player_count", 2);
    CInstance* second = Create(obj_player, 200, 16);
    d.SetVariable(second, "player_index", 1);
    // The first ship was created at height 16, so 17 in the text and the sparks shows that they
    // come from the ship that was hit.
    d.SetVariable(second, "z", 17);
    // A marker value: had the death been reported, the ship's own x of 200 would have replaced it.
    d.SetGlobal("last_player_x", 99);
    CALL_METHOD(d.Variable(second, "get_hit"))();
    EXPECT_EQ(Count(obj_player), 1);
    EXPECT_EQ(d.Global("last_player_x").Real(), 99); // another ship plays on: the controller is not told
    std::vector<CInstance*> texts = d.Instances(obj_score);
    ASSERT_EQ(texts.size(), 1u);
    // The text counts players from 1, so index 1 reads as player 2.
    EXPECT_EQ(std::string(d.Variable(texts[0], "text").Text()), "PLAYER 2 OUT!");
    EXPECT_TRUE(d.Variable(texts[0], "wait_longer").Bool());
    EXPECT_EQ(Real(texts[0], "z"), 17);
    std::vector<CInstance*> sparks = d.Instances(obj_particle);
    ASSERT_EQ(sparks.size(), 32u);
    for (CInstance* p : sparks) {
        EXPECT_EQ(Real(p, "color"), 1);
        EXPECT_EQ(Real(p, "grav"), 0.125);
        EXPECT_EQ(Real(p, "z"), 17);
        EXPECT_FLOAT_EQ(static_cast<float>(Real(p, "x")), 200);
        // Speeds and lifetimes are random, so these check ranges instead of values.
        EXPECT_LE(std::fabs(Real(p, "xspeed")), 1.5);
        EXPECT_LE(std::fabs(Real(p, "yspeed")), 1.5);
        EXPECT_GE(Real(p, "zspeed"), 2);
        EXPECT_LE(Real(p, "zspeed"), 5);
        EXPECT_GE(Real(p, "life"), 16);
        EXPECT_LE(Real(p, "life"), 32);
    }
}

// A ship touching an enemy bullet and an enemy in the same step takes one hit: the first ends the step's tests.
TEST_F(PlayerTest, TwoHazardsInOneStepCostOneHit)
{
    // The hit tests need the collision masks of the game's sprites in the data file.
    if (!CALL_BUILTIN(sprite_exists)(1).Bool() || !CALL_BUILTIN(sprite_exists)(9).Bool())
        GTEST_SKIP() << "no collision masks in data.win";
    auto hazards = [&](double x) {
        CInstance* bullet = Create(obj_enemybullet, x, 16);
        d.SetVariable(bullet, "mask_index", 9);
        CInstance* enemy = Create(obj_swirl, x, 16);
        return std::pair{bullet, enemy};
    };
    // A shield is worth a hit even against two hazards at once.
    d.SetVariable(ship, "extra_life", 1);
    auto [bullet, enemy] = hazards(40);
    Step(ship);
    EXPECT_EQ(Count(obj_player), 1);
    EXPECT_EQ(Real(ship, "extra_life"), 0);
    EXPECT_TRUE(d.Variable(ship, "invincible").Bool());
    // The bullet is used up while the enemy survives, which shows that the bullet is tested first
    // and that its hit ends the tests.
    EXPECT_FALSE(CALL_BUILTIN(instance_exists)(IdOf(bullet)).Bool());
    EXPECT_TRUE(CALL_BUILTIN(instance_exists)(IdOf(enemy)).Bool());
    ASSERT_EQ(d.Instances(obj_score).size(), 1u);
    EXPECT_EQ(std::string(d.Variable(d.Instances(obj_score)[0], "text").Text()), "SHIELD\nLOST");

    // In Co-Op a ship without a shield dies once: one burst, and the other ship plays on.
    d.SetGlobal("player_count", 2);
    d.SetGlobal("last_player_x", 99);
    CInstance* second = Create(obj_player, 160, 16);
    d.SetVariable(second, "player_index", 1);
    // These lie at the second ship's x, far from the first ship at 40, so only the second is hit.
    hazards(160);
    Step(second);
    EXPECT_EQ(Count(obj_player), 1);
    // One burst is 32 sparks; a second hit in the same step would have made 64.
    EXPECT_EQ(d.Instances(obj_particle).size(), 32u);
    EXPECT_EQ(d.Global("last_player_x").Real(), 99);
}

TEST_F(PlayerTest, AnInvincibleShipPassesThroughHazards)
{
    if (!CALL_BUILTIN(sprite_exists)(1).Bool() || !CALL_BUILTIN(sprite_exists)(9).Bool())
        GTEST_SKIP() << "no collision masks in data.win";
    d.SetVariable(ship, "invincible", true);
    CInstance* bullet = Create(obj_enemybullet, 40, 16);
    d.SetVariable(bullet, "mask_index", 9);
    Step(ship);
    EXPECT_EQ(Count(obj_player), 1);
    // The bullet is not used up either: it flies on through the ship.
    EXPECT_TRUE(CALL_BUILTIN(instance_exists)(IdOf(bullet)).Bool());
    EXPECT_TRUE(d.Instances(obj_score).empty());
}

// After a shield loss the ship blinks every 100 ms for 4 s, untouchable, then stays visible and vulnerable.
TEST_F(PlayerTest, ALostShieldFlashesTheShipForFourSeconds)
{
    Create(obj_tunnel, 0, 0); // the controller's End Step fades the tunnel
    d.SetVariable(ship, "extra_life", 1);
    CALL_METHOD(d.Variable(ship, "get_hit"))();
    const double start = d.Variable(ship, "current_time").Real();
    int toggles = 0;
    bool visible = true, ended = false;
    double endedAt = 0;
    // At sixty frames a second this allows five seconds, one more than the flashing lasts.
    for (int frame = 0; frame < 300 && !ended; ++frame) {
        d.RunFrames(1);
        CALL_SCRIPT(timer_system_update)();
        const bool now = d.Variable(ship, "visible").Bool();
        // A blink lasts about six frames, so looking once a frame misses none.
        if (now != visible) ++toggles;
        visible = now;
        if (!d.Variable(ship, "invincible").Bool()) {
            ended = true;
            endedAt = d.Variable(ship, "current_time").Real() - start;
        }
    }
    ASSERT_TRUE(ended);
    // The end can be noticed up to one frame late, and a frame lasts just under 17 ms.
    EXPECT_NEAR(endedAt, 4000, 17);
    EXPECT_TRUE(d.Variable(ship, "visible").Bool());
    EXPECT_GE(toggles, 38); // 39 blinks in 4 s, the last one undone by the end
    // An odd number of blinks leaves the ship hidden, so making it visible at the end adds one
    // more change: 39 + 1 = 40.
    EXPECT_LE(toggles, 40);
    // The blinking timer is gone: later steps leave the ship visible.
    for (int frame = 0; frame < 30; ++frame) {
        // Thirty frames are half a second, long enough for five more blinks if the timer still
        // ran.
        d.RunFrames(1);
        CALL_SCRIPT(timer_system_update)();
        EXPECT_TRUE(d.Variable(ship, "visible").Bool());
    }
}

// Steering: the arrows for player 0, A and D for player 1; a one-player ship answers both.
TEST_F(PlayerTest, TheShipSteersWithItsPlayersKeys)
{
    CALL_SCRIPT(input_system_init)(2);
    for (int32_t p = 0; p < 2; ++p) {
        // The first two entries are the left and right keys: 37 and 39 are the arrows, 65 and 68
        // are A and D.
        const int32_t keys[8] = {p == 0 ? 37 : 65, p == 0 ? 39 : 68, -2, -2, -2, 32, 27, 13};
        for (int32_t action = 0; action < 8; ++action)
            CALL_SCRIPT(input_action_add)(p, action, keys[action]);
    }
    CALL_SCRIPT(input_system_start)();
    Create(obj_tunnel, 0, 0); // the controller's End Step fades the tunnel
    // In this state the ship does not fire, so the steps only steer.
    d.SetVariable(controller, "state", 1);
    struct Case
    {
        double players;
        std::vector<int32_t> keys;
        double dx;
    };
    // Opposite keys cancel out, and two keys for the same direction do not add up: the right arrow
    // with D still gives 1.5, not 3. With two players D belongs to the other ship, so this one
    // stays put.
    const Case cases[] = {{1, {39}, 1.5},     {1, {37}, -1.5}, {1, {37, 39}, 0}, {1, {68}, 1.5},
                          {1, {39, 68}, 1.5}, {1, {65}, -1.5}, {2, {68}, 0},     {2, {39}, 1.5}};
    for (const Case& c : cases) {
        // Packs the case into one number for failure messages: one player holding 37 and 39 gives
        // 37 + 2000 + 10000 = 12037.
        SCOPED_TRACE(c.keys.front() + 1000 * c.keys.size() + 10000 * c.players);
        d.SetGlobal("player_count", c.players);
        for (int32_t k : c.keys)
            d.KeyDown(k);
        d.RunFrames(1);
        CALL_SCRIPT(input_system_update)();
        // Read after the frame, so that any movement during the frame itself is left out and the
        // difference is that of the single Step below.
        const double x = Real(ship, "x");
        Step(ship);
        EXPECT_NEAR(Real(ship, "x") - x, c.dx, 1e-4);
        for (int32_t k : c.keys)
            d.KeyUp(k);
        // The release has to reach the input system before the next case, or this case's keys
        // would still count as held.
        d.RunFrames(1);
        CALL_SCRIPT(input_system_update)();
    }
    // The step scales with the game speed.
    d.SetGlobal("game_speed", 0.5);
    d.KeyDown(39);
    d.RunFrames(1);
    CALL_SCRIPT(input_system_update)();
    const double x = Real(ship, "x");
    Step(ship);
    // Half speed halves the step: 1.5 * 0.5 = 0.75.
    EXPECT_NEAR(Real(ship, "x") - x, 0.75, 1e-4);
}
