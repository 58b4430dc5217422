// The enemies, bullets, obstacles, the cow and the bosses, driven event by event at a game speed of exactly 1 in a
// room of the running game, so that step counts can be checked exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "GameFunctions.h"
#include "GameScript.h"
#include "core/CInstance.h"
#include "support/GameDriver.h"

using game::Value;

namespace {

// Each TEST_F gets its own fixture object, so its own driver and room. The tests run no frames
// after SetUp: instances move or collide when a test performs their events, and whatever is not
// stepped stays where it was created. That is why bullets can be counted without them flying off,
// and why one step of one enemy can be looked at alone.
class EnemyTest : public ::testing::Test
{
protected:
    // Start comes first because the layer lookup and the globals need a running room. A failed
    // ASSERT here returns from SetUp, and the test framework then skips the test body. Speed and
    // frame time of 1 make every per-step figure below a plain number.
    void SetUp() override
    {
        ASSERT_TRUE(driver.Start()) << driver.Error();
        GLOBAL_VAR(game_speed) = 1;
        GLOBAL_VAR(dt) = 1;
        GLOBAL_VAR(layer) = CALL_BUILTIN(layer_get_id)("Instances");
        GLOBAL_VAR(tunnel_sides) = 8;
        GLOBAL_VAR(game_score) = 0;
        GLOBAL_VAR(shake) = 0;
        GLOBAL_VAR(play_sounds) = 0;
        GLOBAL_VAR(play_music) = 0;
        GLOBAL_VAR(difficulty) = 1;
        // The place a boss heads for when there is no ship, as in these tests; the seam test
        // overrides it.
        GLOBAL_VAR(last_player_x) = 8;
        GLOBAL_VAR(curve) = 0;
        GLOBAL_VAR(twist) = 0;
        GLOBAL_VAR(view_rot) = 0;
        GLOBAL_VAR(view_x) = 0;
        GLOBAL_VAR(view_y) = 32;
        // The colour names are strings in a loop, so they go through SetGlobal, while GLOBAL_VAR
        // is given the name itself.
        for (const char* colour : {"color_dark", "color_light", "color_alt", "color_alt2"})
            driver.SetGlobal(colour, 0xFFFFFF);
    }

    // Places the instance on the layer looked up in SetUp, so it can be used after that lookup and
    // not before.
    Value Create(int32_t object, double x, double y)
    {
        return CALL_BUILTIN(instance_create_layer)(x, y, GLOBAL_VAR(layer), object);
    }
    bool Exists(const Value& instance) { return static_cast<bool>(CALL_BUILTIN(instance_exists)(instance)); }
    // Get and Set reach the variable through the instance value, so a test can read or change an
    // enemy's state between two events without entering a WITH block.
    Value Get(const Value& instance, const game::Var& name) { return game::TargetRef(instance, name).Get(); }
    void Set(const Value& instance, const game::Var& name, const Value& v) { game::TargetRef(instance, name) = v; }
    // One step of the instance's own events: Step, then End Step, as the frame runs them.
    void StepOnce(const Value& instance)
    {
        // Performs events 3/0 and 3/2 on this one instance. Existence is tested before each event
        // because a Step can itself destroy the instance, as an obstacle's does at its removal
        // depth. Loops can therefore go on calling this after the instance is gone.
        if (!Exists(instance)) return;
        WITH(instance) { CALL_BUILTIN(event_perform)(3, 0); }
        if (!Exists(instance)) return;
        WITH(instance) { CALL_BUILTIN(event_perform)(3, 2); }
    }
    int Count(int32_t object) { return CALL_BUILTIN(instance_number)(object).I32(); }
    // Collects the instances into a vector first, so that a caller walks a fixed list rather than
    // the live numbering, which shifts when an instance is destroyed.
    std::vector<Value> All(int32_t object)
    {
        std::vector<Value> out;
        for (int i = 0; i < Count(object); ++i)
            out.push_back(CALL_BUILTIN(instance_find)(object, i));
        return out;
    }

    GameDriver driver;
    // The script macros work with names self and other in scope; these members supply them to
    // every test, and WITH gives the events their own instance.
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};

TEST_F(EnemyTest, DieAwardsPointsAndBurstsParticlesByReward)
{
    // The reward sets points and particles together, and points are given for a player's kill
    // alone. Without a reward the kill counts 1 point and 32 particles. The counts fit 32 + 96 *
    // (reward - 1) / 249 rounded down: 50 gives 32 + 18.89, so 50, and 250 gives the full 128.
    // Rows with a life range of 0 to 1e9 leave the lifetime open.
    const struct
    {
        Value byPlayer;
        Value reward;
        double points;
        int particles;
        double lifeLow, lifeHigh;
    } cases[] = {
        {true, Value(), 1, 32, 24, 32},  {false, Value(), 0, 32, 24, 32}, {true, 250, 250, 128, 120, 160},
        {false, 250, 0, 128, 120, 160}, {true, 4, 4, 33, 0, 1e9},         {true, 10, 10, 35, 0, 1e9},
        {true, 50, 50, 50, 0, 1e9},      {true, 249, 249, 127, 0, 1e9},   {true, 3, 3, 32, 0, 1e9},
    };
    for (const auto& c : cases) {
        GLOBAL_VAR(game_score) = 0;
        // Destroying by object removes all its instances, so each row counts the particles of its
        // own death.
        CALL_BUILTIN(instance_destroy)(obj_particle);
        Value enemy = Create(obj_invader, 100, 500);
        CALL_METHOD(Get(enemy, VAR_NAME(die)))(c.byPlayer, c.reward);
        EXPECT_FALSE(Exists(enemy));
        EXPECT_EQ(GLOBAL_VAR(game_score).Get().Real(), c.points) << c.reward.Real();
        std::vector<Value> particles = All(obj_particle);
        EXPECT_EQ(static_cast<int>(particles.size()), c.particles) << c.reward.Real();
        for (const Value& p : particles) {
            double life = Get(p, VAR_NAME(life)).Real();
            EXPECT_GE(life, c.lifeLow);
            EXPECT_LT(life, c.lifeHigh);
            EXPECT_EQ(Get(p, VAR_NAME(color)).Real(), 2.0);
            EXPECT_EQ(Get(p, VAR_NAME(z)).Real(), 16.0);
        }
    }
}

TEST_F(EnemyTest, EnemiesLeaveOutsideThePlayingDepthsAndWrapXstart)
{
    // Both limits are inclusive: an enemy exactly at 1024 or -128 stays and half a unit beyond is
    // removed. With yspeed at 0 the End Step does not move the enemy away from the depth under
    // test.
    const struct
    {
        double y;
        bool stays;
    } depths[] = {{1024, true}, {1024.5, false}, {-128, true}, {-128.5, false}};
    for (const auto& d : depths) {
        Value enemy = Create(obj_ufo_simple, 100, d.y);
        Set(enemy, VAR_NAME(yspeed), 0);
        Set(enemy, VAR_NAME(counter), -1); // no sway
        WITH(enemy) { CALL_BUILTIN(event_perform)(3, 2); }
        EXPECT_EQ(Exists(enemy), d.stays) << d.y;
        if (d.stays && d.y == 1024) { EXPECT_EQ(Get(enemy, VAR_NAME(alpha)).Real(), 0.0); }
        CALL_BUILTIN(instance_destroy)(enemy);
    }
    // The fade-in with depth: transparent at the far end, opaque from 896 nearer.
    const std::pair<double, double> fades[] = {{1000, 0.1875}, {960, 0.5}, {928, 0.75}, {896, 1}, {500, 1}};
    // The expected values follow (1024 - y) / 128, held at 1: 1000 gives 24 / 128 = 0.1875 and 896
    // gives 128 / 128. Eighths and sixteenths are exact in binary, so the comparison needs no wide
    // tolerance.
    for (const auto& [y, alpha] : fades) {
        Value enemy = Create(obj_ufo_simple, 100, y);
        Set(enemy, VAR_NAME(yspeed), 0);
        Set(enemy, VAR_NAME(counter), -1);
        WITH(enemy) { CALL_BUILTIN(event_perform)(3, 2); }
        EXPECT_DOUBLE_EQ(Get(enemy, VAR_NAME(alpha)).Real(), alpha) << y;
        CALL_BUILTIN(instance_destroy)(enemy);
    }
    // A turn is 256 units wide. The wrap adds or subtracts one turn and leaves 256 itself alone,
    // so 256 does not become 0 as it would with a remainder.
    const std::pair<double, double> xs[] = {{-10, 246}, {266, 10}, {256, 256}};
    for (const auto& [from, to] : xs) {
        Value enemy = Create(obj_invader, 100, 500);
        Set(enemy, VAR_NAME(xstart), from);
        WITH(enemy) { CALL_BUILTIN(event_perform)(3, 2); }
        EXPECT_EQ(Get(enemy, VAR_NAME(xstart)).Real(), to) << from;
        CALL_BUILTIN(instance_destroy)(enemy);
    }
}

TEST_F(EnemyTest, ABulletAcrossTheSeamHitsAndOneBulletKillsOneEnemy)
{
    // At 2 and 254 the two are 252 apart on the plain axis but 4 apart around the turn, so the hit
    // test must look across the seam. The enemy's End Step does the test; the bullet needs no step
    // of its own.
    Value enemy = Create(obj_invader, 2, 500);
    Value bullet = Create(obj_playerbullet, 254, 500);
    WITH(enemy) { CALL_BUILTIN(event_perform)(3, 2); }
    EXPECT_FALSE(Exists(enemy));
    EXPECT_FALSE(Exists(bullet));
    EXPECT_EQ(GLOBAL_VAR(game_score).Get().Real(), 1.0);

    Value first = Create(obj_invader, 100, 600);
    Value second = Create(obj_invader, 100, 600);
    // Both enemies stand on the bullet. The first End Step destroys it along with its enemy, so
    // the second enemy finds nothing to be hit by; the order of the two calls decides which one
    // dies.
    Create(obj_playerbullet, 100, 600);
    WITH(first) { CALL_BUILTIN(event_perform)(3, 2); }
    WITH(second) { CALL_BUILTIN(event_perform)(3, 2); }
    EXPECT_FALSE(Exists(first));
    EXPECT_TRUE(Exists(second));
}

TEST_F(EnemyTest, EnemyBulletLifetime)
{
    Value bullet = Create(obj_enemybullet, 100, 1000);
    // The bullet comes 4 units nearer a step: 1000 - 4 * 282 = -128, the last depth that still
    // counts as inside. The next step takes it to -132 and removes it.
    for (int step = 1; step <= 282; ++step)
        StepOnce(bullet);
    ASSERT_TRUE(Exists(bullet));
    EXPECT_EQ(Get(bullet, VAR_NAME(y)).Real(), -128.0);
    StepOnce(bullet);
    EXPECT_FALSE(Exists(bullet));
}

TEST_F(EnemyTest, SaucerSpeedLawsHoldAtTheirLimits)
{
    Value back = Create(obj_ufo_back, 100, -128);
    for (int n = 1; n <= 152; ++n) {
        StepOnce(back);
        if (!Exists(back)) break;
        // The turning point: the saucer starts at the near edge flying away, and after 96 steps
        // its speed has fallen to zero before it comes back.
        if (n == 96) { EXPECT_NEAR(Get(back, VAR_NAME(yspeed)).Real(), 0.0, 1e-9); }
    }
    // The back saucer flew away and came back; it is removed at the near edge, so follow it on a fresh one.
    Value held = Create(obj_ufo_back, 100, 500);
    // Starts beyond the limit on purpose: one Step must pull -7.5 back to -7. The End Step is left
    // out, as the speed law alone is of interest.
    Set(held, VAR_NAME(yspeed), -7.5);
    WITH(held) { CALL_BUILTIN(event_perform)(3, 0); }
    EXPECT_EQ(Get(held, VAR_NAME(yspeed)).Real(), -7.0);

    Value simple = Create(obj_ufo_simple, 100, 1024);
    Set(simple, VAR_NAME(dir), 1);
    // By step 61 the approach has reached its limit of 6 a step. The sway is 8 * sin(pi * n / 64),
    // so at 61 the offset from xstart is about 1.17.
    for (int n = 1; n <= 61; ++n)
        StepOnce(simple);
    EXPECT_EQ(Get(simple, VAR_NAME(yspeed)).Real(), -6.0);
    EXPECT_NEAR(Get(simple, VAR_NAME(x)).Real() - Get(simple, VAR_NAME(xstart)).Real(),
                8 * std::sin(3.141592653589793 * 61 / 64),
                1e-4); // x is held in single precision

    Value ufo = Create(obj_ufo, 100, 1024);
    // Stays -1 if the state never changes, so a saucer that never enters its loop fails the
    // comparison with 97. The loop ends at the first change, which makes the step number exact.
    int loopStep = -1;
    for (int n = 1; n <= 120 && loopStep < 0; ++n) {
        StepOnce(ufo);
        if (Get(ufo, VAR_NAME(state)).Real() == 1) loopStep = n;
    }
    EXPECT_EQ(loopStep, 97);
}

TEST_F(EnemyTest, ObstacleScaleAndRemovalDepth)
{
    Value obstacle = Create(obj_obstacle, 16, 1024);
    EXPECT_EQ(Get(obstacle, VAR_NAME(image_xscale)).Real(), 2.0);
    int removed = -1;
    // The obstacle moves 8 a step: after 144 steps it is at 1024 - 1152 = -128, still inside the
    // limit, and step 145 takes it to -136. After 16 steps it is at 896, where the fade-in ends.
    for (int n = 1; n <= 150 && removed < 0; ++n) {
        StepOnce(obstacle);
        if (n == 16) { EXPECT_EQ(Get(obstacle, VAR_NAME(alpha)).Real(), 1.0); }
        if (!Exists(obstacle)) removed = n;
    }
    EXPECT_EQ(removed, 145);

    // The removal depth depends on the number of sides and fits -(128 + 8 / sides): -129 for 8
    // sides, -130.666... for 3. One Step moves this obstacle from -130.6 to -138.6, past it.
    GLOBAL_VAR(tunnel_sides) = 3;
    Value wide = Create(obj_obstacle, 16, -130.6);
    WITH(wide) { CALL_BUILTIN(event_perform)(3, 0); }
    EXPECT_FALSE(Exists(wide)); // -138.6 is below -130.666...
}

TEST_F(EnemyTest, CubeFiresOnItsRhythmAndBreaksAway)
{
    Value cube = Create(obj_cube, 100, 1024);
    std::vector<int> shots;
    int before = 0;
    for (int n = 1; n <= 601; ++n) {
        StepOnce(cube);
        // The bullets are never stepped, so none leaves and a rise in the count marks a shot in
        // this very step.
        int now = Count(obj_enemybullet);
        if (now > before) shots.push_back(n);
        before = now;
        // The cube still hovers after step 600 and breaks away in step 601, the last one of the
        // loop.
        if (n == 600) { EXPECT_FALSE(Get(cube, VAR_NAME(move)).Bool()); }
    }
    ASSERT_GE(shots.size(), 2u);
    EXPECT_EQ(shots[0], 65);
    EXPECT_EQ(shots[1] - shots[0], 46);
    EXPECT_TRUE(Get(cube, VAR_NAME(move)).Bool());
}

TEST_F(EnemyTest, TheCowGivesOneShieldAndBurstsAfterRising)
{
    Value cow = Create(obj_cow, 100, 100);
    // collect sets the shield of whatever touched the cow; a struct stands in for the ship here.
    Value player = game::Struct({MEMBER(extra_life, 1)});
    CALL_METHOD(Get(cow, VAR_NAME(collect)))(player);
    CALL_METHOD(Get(cow, VAR_NAME(collect)))(player);
    EXPECT_EQ(player.Get(VAR_NAME(extra_life)).Real(), 1.0);
    EXPECT_TRUE(Get(cow, VAR_NAME(collected)).Bool());
    // Fixes the starting height, since the number of steps until the burst is counted from it.
    Set(cow, VAR_NAME(z), 16);
    int burst = -1;
    for (int n = 1; n <= 80 && burst < 0; ++n) {
        StepOnce(cow);
        if (!Exists(cow)) burst = n;
    }
    EXPECT_EQ(burst, 61);
    std::vector<Value> particles = All(obj_particle);
    EXPECT_EQ(particles.size(), 16u);
    for (const Value& p : particles)
        EXPECT_EQ(Get(p, VAR_NAME(color)).Real(), 3.0);
}

TEST_F(EnemyTest, TheBossFallsOnThe201stHitLeavingOneCowAnd250Points)
{
    Value boss = Create(obj_boss, 100, 500);
    // Life runs from 200 down to 0 and a boss at 0 still stands; it is the next hit that destroys
    // it. The hits are called directly, without bullets, so nothing else happens between them.
    for (int hit = 1; hit <= 200; ++hit)
        CALL_METHOD(Get(boss, VAR_NAME(get_hurt)))();
    EXPECT_TRUE(Exists(boss));
    EXPECT_EQ(Get(boss, VAR_NAME(life)).Real(), 0.0);
    CALL_METHOD(Get(boss, VAR_NAME(get_hurt)))();
    EXPECT_FALSE(Exists(boss));
    EXPECT_EQ(GLOBAL_VAR(game_score).Get().Real(), 250.0);
    EXPECT_EQ(Count(obj_cow), 1);
    ASSERT_EQ(Count(obj_score), 1);
    Value text = CALL_BUILTIN(instance_find)(obj_score, 0);
    EXPECT_STREQ(Get(text, VAR_NAME(text)).Text(), "+250");
    EXPECT_TRUE(Get(text, VAR_NAME(wait_longer)).Bool());
    // The same 128 particles as for an ordinary enemy killed with a reward of 250.
    EXPECT_EQ(Count(obj_particle), 128);
}

TEST_F(EnemyTest, BossVolleysFollowItsLife)
{
    // Life falls into three bands: above 150, 50 to 150 and below 50. The rows at 151, 150, 50 and
    // 49 pin both borders, where 150 and 50 belong to the middle band. The weaker the boss, the
    // longer the pause; the first volley comes at step 121 in every band.
    const struct
    {
        int32_t object;
        double life;
        int first;
        int period;
        int bullets;
    } cases[] = {{obj_boss, 200, 121, 19, 2},  {obj_boss, 100, 121, 25, 2},  {obj_boss, 40, 121, 28, 2},
                 {obj_boss, 150, 121, 25, 2},  {obj_boss, 50, 121, 25, 2},   {obj_boss, 151, 121, 19, 2},
                 {obj_boss, 49, 121, 28, 2},   {obj_boss2, 150, 121, 65, 5}, {obj_boss2, 50, 121, 65, 5},
                 {obj_boss2, 200, 121, 49, 5}, {obj_boss2, 100, 121, 65, 5}, {obj_boss2, 40, 121, 73, 5}};
    for (const auto& c : cases) {
        // Cleared at the start of a case and not at its end, so that the bullets of the last case,
        // a second boss, remain for the drift check after the loop.
        CALL_BUILTIN(instance_destroy)(obj_enemybullet);
        Value boss = Create(c.object, 100, 1024);
        Set(boss, VAR_NAME(life), c.life);
        std::vector<int> volleys;
        int before = 0;
        // 200 steps are enough for the slowest case: volleys at 121 and 121 + 73 = 194.
        for (int n = 1; n <= 200; ++n) {
            // Step alone is performed, so the boss takes no hits and keeps the life set above.
            WITH(boss) { CALL_BUILTIN(event_perform)(3, 0); }
            int now = Count(obj_enemybullet);
            if (now > before) {
                volleys.push_back(n);
                EXPECT_EQ(now - before, c.bullets);
            }
            before = now;
        }
        ASSERT_GE(volleys.size(), 2u) << c.life;
        EXPECT_EQ(volleys[0], c.first) << c.life;
        EXPECT_EQ(volleys[1] - volleys[0], c.period) << c.life;
        CALL_BUILTIN(instance_destroy)(boss);
    }
    // The second boss's fan drifts -1, -0.5, 0, 0.5 and 1.
    std::vector<double> drifts;
    for (const Value& b : All(obj_enemybullet))
        drifts.push_back(Get(b, VAR_NAME(xspeed)).Real());
    // The last case leaves several whole fans mixed together; sorting brings the outermost drifts
    // to the two ends.
    std::sort(drifts.begin(), drifts.end());
    ASSERT_GE(drifts.size(), 5u);
    EXPECT_EQ(drifts.front(), -1.0);
    EXPECT_EQ(drifts.back(), 1.0);
}

TEST_F(EnemyTest, EveryModelDrawsWithoutAnError)
{
    // The models are drawn by user event 0, which is event type 7 with number 10. An exception is
    // turned into text, so one model that fails is reported by its object number and the others
    // are still tried.
    for (int32_t object : {obj_invader, obj_ufo_back, obj_ufo_simple, obj_ufo, obj_ufo_random, obj_cube, obj_obstacle,
                           obj_obstacle_wave, obj_enemybullet, obj_cow, obj_boss, obj_boss2}) {
        Value instance = Create(object, 100, 300);
        std::string error;
        try {
            WITH(instance) { CALL_BUILTIN(event_perform)(7, 10); }
        } catch (...) {
            error = "raised";
        }
        EXPECT_EQ(error, "") << object;
        CALL_BUILTIN(instance_destroy)(instance);
    }
}

TEST_F(EnemyTest, AnEnemyShotWhileCrashingDiesTwiceForOnePoint)
{
    // die() alone is a death without points.
    Value quiet = Create(obj_invader, 100, 500);
    // With no arguments the death counts as not caused by the player, and the missing reward gives
    // the basic 32 particles.
    CALL_METHOD(Get(quiet, VAR_NAME(die)))();
    EXPECT_EQ(GLOBAL_VAR(game_score).Get().Real(), 0);
    EXPECT_EQ(Count(obj_particle), 32);
    CALL_BUILTIN(instance_destroy)(obj_particle);

    // Shot and touching an obstacle in the same End Step: the shot's death only. The destroyed enemy is no longer
    // found by collision tests, its own included, so the crash test after it finds nothing and the death's
    // effects are not made a second time.
    Create(obj_obstacle, 100, 500);
    Value enemy = Create(obj_invader, 100, 500);
    Create(obj_playerbullet, 100, 500);
    WITH(enemy) { CALL_BUILTIN(event_perform)(3, 2); }
    EXPECT_FALSE(Exists(enemy));
    EXPECT_EQ(Count(obj_playerbullet), 0);
    EXPECT_EQ(GLOBAL_VAR(game_score).Get().Real(), 1);
    EXPECT_EQ(Count(obj_particle), 32);
    // Touching an obstacle alone is a crash without points.
    CALL_BUILTIN(instance_destroy)(obj_particle);
    // The obstacle created above was never stepped, so it still stands at this place. The score
    // stays at the 1 point of the earlier shot.
    Value crash = Create(obj_invader, 100, 500);
    WITH(crash) { CALL_BUILTIN(event_perform)(3, 2); }
    EXPECT_FALSE(Exists(crash));
    EXPECT_EQ(GLOBAL_VAR(game_score).Get().Real(), 1);
    EXPECT_EQ(Count(obj_particle), 32);
}

TEST_F(EnemyTest, TheInvaderFallsTwelveAStepWhateverTheTimeFactors)
{
    // Game speed and frame time are both changed from 1, and to different values, so each
    // influence can be told apart: y falls by 12 regardless, while x moves 0.5 * 4 = 2.
    GLOBAL_VAR(game_speed) = 2;
    GLOBAL_VAR(dt) = 4;
    Value invader = Create(obj_invader, 100, 500);
    Set(invader, VAR_NAME(xspeed), 0.5);
    StepOnce(invader);
    EXPECT_EQ(Get(invader, VAR_NAME(y)).Real(), 488);
    EXPECT_EQ(Get(invader, VAR_NAME(x)).Real(), 102); // the drift follows the frame time
    // An invader whose xspeed is left as created does not drift, even with the longer frame time.
    Value still = Create(obj_invader, 100, 500);
    StepOnce(still);
    EXPECT_EQ(Get(still, VAR_NAME(x)).Real(), 100);
}

TEST_F(EnemyTest, SimpleSaucerSwaysEightUnitsEachWayOver128Steps)
{
    for (double dir : {1.0, -1.0, 0.0}) {
        Value saucer = Create(obj_ufo_simple, 100, 1024);
        Set(saucer, VAR_NAME(dir), dir);
        for (int n = 1; n <= 128; ++n) {
            StepOnce(saucer);
            const double offset = Get(saucer, VAR_NAME(x)).Real() - Get(saucer, VAR_NAME(xstart)).Real();
            // One sway takes 128 steps: at 32 it is furthest towards dir, at 64 back in the
            // middle, at 96 furthest the other way and at 128 back again. With dir 0 every
            // expected offset is 0. Steps between these quarters are not compared.
            const double expected = n == 32 ? 8 * dir : n == 96 ? -8 * dir : 0;
            if (n % 32 == 0) {
                EXPECT_NEAR(offset, expected, 1e-4) << dir << " " << n;
            }
        }
        CALL_BUILTIN(instance_destroy)(saucer);
    }
    // A back saucer standing exactly at -128 stays; just below, it leaves.
    for (const auto& [y, stays] : {std::pair{-128.0, true}, {-128.001, false}}) {
        Value back = Create(obj_ufo_back, 100, y);
        Set(back, VAR_NAME(yspeed), 0);
        WITH(back) { CALL_BUILTIN(event_perform)(3, 2); }
        EXPECT_EQ(Exists(back), stays) << y;
        CALL_BUILTIN(instance_destroy)(back);
    }
}

TEST_F(EnemyTest, TheSaucersLoopDriftIsHeldAtOneAndAHalf)
{
    for (int32_t object : {obj_ufo, obj_ufo_random}) {
        for (double dir : {1.0, -1.0, 0.0}) {
            Value saucer = Create(object, 100, 500);
            Set(saucer, VAR_NAME(dir), dir);
            // Puts the saucer straight into its loop phase, and a zero yspeed keeps it from
            // leaving the playing depths meanwhile.
            Set(saucer, VAR_NAME(state), 1);
            Set(saucer, VAR_NAME(yspeed), 0);
            double x = Get(saucer, VAR_NAME(x)).Real();
            for (int n = 1; n <= 48; ++n) {
                // The two events are performed separately because xspeed has to be read between
                // them: Step sets the drift and End Step applies it to x.
                WITH(saucer) { CALL_BUILTIN(event_perform)(3, 0); }
                const double xspeed = Get(saucer, VAR_NAME(xspeed)).Real();
                EXPECT_LE(std::fabs(xspeed), 1.5 + 1e-5) << n;
                WITH(saucer) { CALL_BUILTIN(event_perform)(3, 2); }
                // x moves by the drift only (and the wrap into the turn).
                double expected = x + xspeed;
                if (expected > 256) expected -= 256;
                if (expected < 0) expected += 256;
                EXPECT_NEAR(Get(saucer, VAR_NAME(x)).Real(), expected, 1e-3) << n;
                x = Get(saucer, VAR_NAME(x)).Real();
            }
            // After 48 steps the drift sits exactly on its limit in the direction of dir, and the
            // saucer is still in the same phase.
            EXPECT_EQ(Get(saucer, VAR_NAME(xspeed)).Real(), 1.5 * dir) << object << " " << dir;
            EXPECT_EQ(Get(saucer, VAR_NAME(state)).Real(), 1);
            CALL_BUILTIN(instance_destroy)(saucer);
        }
    }
    // At a game speed of 0 the saucer stands still in its phase.
    GLOBAL_VAR(game_speed) = 0;
    Value frozen = Create(obj_ufo, 100, 700);
    Set(frozen, VAR_NAME(dir), 1);
    for (int n = 0; n < 10; ++n)
        StepOnce(frozen);
    EXPECT_EQ(Get(frozen, VAR_NAME(y)).Real(), 700);
    EXPECT_EQ(Get(frozen, VAR_NAME(x)).Real(), 100);
    EXPECT_EQ(Get(frozen, VAR_NAME(counter)).Real(), 0);
    // An unknown state leaves the Step without effect while the End Step still moves it.
    GLOBAL_VAR(game_speed) = 1;
    // The same saucer is reused, so its counter is still 0 and its place still 100, 700; one End
    // Step moves it by its speeds to 101, 698.
    Set(frozen, VAR_NAME(state), 7);
    Set(frozen, VAR_NAME(xspeed), 1);
    Set(frozen, VAR_NAME(yspeed), -2);
    StepOnce(frozen);
    EXPECT_EQ(Get(frozen, VAR_NAME(counter)).Real(), 0);
    EXPECT_EQ(Get(frozen, VAR_NAME(x)).Real(), 101);
    EXPECT_EQ(Get(frozen, VAR_NAME(y)).Real(), 698);
}

TEST_F(EnemyTest, ObstacleLeavesBelowItsDepthAndClearsOneBulletAStep)
{
    // With 8 sides the removal depth is -129: an obstacle reaching exactly -129 stays.
    for (const auto& [from, stays] : {std::pair{-121.0, true}, {-121.5, false}}) {
        Value obstacle = Create(obj_obstacle, 16, from);
        WITH(obstacle) { CALL_BUILTIN(event_perform)(3, 0); }
        EXPECT_EQ(Exists(obstacle), stays) << from;
        CALL_BUILTIN(instance_destroy)(obstacle);
    }
    // Of two bullets touching it, one goes per Step.
    Value wall = Create(obj_obstacle, 48, 600);
    Create(obj_playerbullet, 48, 592);
    Create(obj_enemybullet, 48, 592);
    GLOBAL_VAR(game_speed) = 0; // the wall stays where both bullets touch it
    // The sum of both bullet kinds is checked, so it does not matter which of them goes first. Two
    // Steps are needed to clear both.
    WITH(wall) { CALL_BUILTIN(event_perform)(3, 0); }
    EXPECT_EQ(Count(obj_playerbullet) + Count(obj_enemybullet), 1);
    WITH(wall) { CALL_BUILTIN(event_perform)(3, 0); }
    EXPECT_EQ(Count(obj_playerbullet) + Count(obj_enemybullet), 0);
    EXPECT_EQ(Get(wall, VAR_NAME(y)).Real(), 600);
}

TEST_F(EnemyTest, TheCubeHoversCirclingAndFreezesAtGameSpeedZero)
{
    Value cube = Create(obj_cube, 100, 1024);
    Set(cube, VAR_NAME(xspeed), 1);
    Set(cube, VAR_NAME(dir), 1);
    bool checkedBullet = false;
    for (int n = 1; n <= 600; ++n) {
        // Read before the Step and compared after it: the bullet must start from this same x and
        // y, so the cube's own movement has to come in the End Step.
        const double x = Get(cube, VAR_NAME(x)).Real(), y = Get(cube, VAR_NAME(y)).Real();
        const int before = Count(obj_enemybullet);
        WITH(cube) { CALL_BUILTIN(event_perform)(3, 0); }
        if (!checkedBullet && Count(obj_enemybullet) > before) {
            // The bullet leaves from the cube's place after its Step, 8 units nearer, at its height.
            Value bullet = CALL_BUILTIN(instance_find)(obj_enemybullet, 0);
            EXPECT_EQ(Get(bullet, VAR_NAME(x)).Real(), x);
            EXPECT_NEAR(Get(bullet, VAR_NAME(y)).Real(), y - 8, 1e-3);
            EXPECT_EQ(Get(bullet, VAR_NAME(z)).Real(), Get(cube, VAR_NAME(z)).Real());
            checkedBullet = true;
        }
        WITH(cube) { CALL_BUILTIN(event_perform)(3, 2); }
        // The inherited wrap into the turn comes first, then the drift.
        const double wrapped = x > 256 ? x - 256 : x;
        EXPECT_NEAR(Get(cube, VAR_NAME(x)).Real(), wrapped + 1, 1e-3) << n;
    }
    EXPECT_TRUE(checkedBullet);
    // The cube nears depth 256 ever more slowly. The figure fits closing 1/64 of the remaining
    // distance each step: 768 * (63/64)^600 is about 0.06.
    EXPECT_NEAR(Get(cube, VAR_NAME(y)).Real(), 256.06, 0.01);
    EXPECT_FALSE(Get(cube, VAR_NAME(move)).Bool());
    // After breaking away the drift grows by dir / 16 on top of the spawn's speed.
    StepOnce(cube);
    EXPECT_TRUE(Get(cube, VAR_NAME(move)).Bool());
    EXPECT_EQ(Get(cube, VAR_NAME(xspeed)).Real(), 1 + 1.0 / 16);
    EXPECT_EQ(Get(cube, VAR_NAME(yspeed)).Real(), -1.0 / 16);

    GLOBAL_VAR(game_speed) = 0;
    Value still = Create(obj_cube, 100, 1024);
    for (int n = 0; n < 100; ++n)
        StepOnce(still);
    // Nothing counts down at speed 0, so the starting values can be read here: 600 steps of
    // hovering and 64 before the first shot, which match the break-away in step 601 and the shot
    // in step 65.
    EXPECT_EQ(Get(still, VAR_NAME(y)).Real(), 1024);
    EXPECT_EQ(Get(still, VAR_NAME(counter)).Real(), 600);
    EXPECT_EQ(Get(still, VAR_NAME(bullet_counter)).Real(), 64);
}

TEST_F(EnemyTest, TheCowRisesFallsBackAndShrinksWhenCollected)
{
    Value cow = Create(obj_cow, 100, 300);
    Set(cow, VAR_NAME(xspeed), 0);
    // yspeed starts at 4 and loses 1/32 a step before it is applied, so n steps move the cow by 4n
    // - n(n + 1) / 64. That is 254 after both 127 and 128 steps, as the speed is 0 in step 128,
    // and 0 after 255, back at the start.
    for (int n = 1; n <= 255; ++n) {
        StepOnce(cow);
        if (n == 127 || n == 128) {
            EXPECT_NEAR(Get(cow, VAR_NAME(y)).Real(), 554, 1e-3) << n;
        }
    }
    EXPECT_NEAR(Get(cow, VAR_NAME(y)).Real(), 300, 1e-3);
    EXPECT_NEAR(Get(cow, VAR_NAME(yspeed)).Real(), 4 - 255.0 / 32, 1e-9);

    Value rising = Create(obj_cow, 100, 100);
    CALL_METHOD(Get(rising, VAR_NAME(collect)))(game::Struct({MEMBER(extra_life, 0)}));
    Set(rising, VAR_NAME(z), 16);
    int grown = -1, shrinking = -1;
    for (int n = 1; n <= 60; ++n) {
        StepOnce(rising);
        // The test for -1 keeps the first step at which each condition holds. Shrinking begins in
        // the same step in which the cow reaches height 56.
        if (grown < 0 && Get(rising, VAR_NAME(z)).Real() >= 56) grown = n;
        if (shrinking < 0 && Get(rising, VAR_NAME(scale)).Real() < 1) shrinking = n;
        if (n == 32) {
            EXPECT_EQ(Get(rising, VAR_NAME(text_scale)).Real(), 1);
            EXPECT_EQ(Get(rising, VAR_NAME(shake)).Real(), 0);
        }
    }
    EXPECT_EQ(grown, 54);
    EXPECT_EQ(shrinking, 54);
    EXPECT_TRUE(Exists(rising));
}

TEST_F(EnemyTest, TheBossFlashesAfterAHitAndIgnoresObstacles)
{
    Value boss = Create(obj_boss, 100, 500);
    Create(obj_obstacle, 100, 500);
    Create(obj_playerbullet, 100, 500);
    Create(obj_playerbullet, 100, 500);
    std::vector<double> hurt;
    for (int n = 0; n < 9; ++n) {
        WITH(boss) { CALL_BUILTIN(event_perform)(3, 2); }
        hurt.push_back(Get(boss, VAR_NAME(hurt)).Real());
        if (n == 0) {
            // Two bullets in one step: one is spent and counted, the other waits.
            EXPECT_EQ(Get(boss, VAR_NAME(life)).Real(), 199);
            EXPECT_EQ(Count(obj_playerbullet), 1);
            // The bullet left over would hit in the next End Step, take another life and start the
            // flash again, which would spoil the countdown.
            CALL_BUILTIN(instance_destroy)(obj_playerbullet);
        }
    }
    // The step of the hit already ends at 7, and the count then stops at 0 rather than going
    // negative.
    EXPECT_EQ(hurt, (std::vector<double>{7, 6, 5, 4, 3, 2, 1, 0, 0}));
    EXPECT_TRUE(Exists(boss));
    EXPECT_EQ(Get(boss, VAR_NAME(life)).Real(), 199);

    // The sector change removes a boss without its reward.
    CALL_METHOD(Get(boss, VAR_NAME(die)))(false);
    EXPECT_FALSE(Exists(boss));
    EXPECT_EQ(Count(obj_cow), 0);
    EXPECT_EQ(Count(obj_score), 0);
    EXPECT_EQ(GLOBAL_VAR(game_score).Get().Real(), 0);
}

TEST_F(EnemyTest, TheFirstBossFollowsThePlayerAcrossTheSeamAndStopsShortOfItsDepth)
{
    GLOBAL_VAR(last_player_x) = 10; // no ship: the boss heads for the last place of one
    // From 250 to 10 the way up across the seam is 16 units and the way down 240, so the boss must
    // take the wrap.
    Value boss = Create(obj_boss, 250, 1024);
    bool crossed = false;
    double lastY = 1024;
    for (int n = 1; n <= 600; ++n) {
        const double before = Get(boss, VAR_NAME(x)).Real();
        StepOnce(boss);
        const double x = Get(boss, VAR_NAME(x)).Real();
        EXPECT_TRUE(x >= 0 && x <= 256) << x;
        // With upward movement, x can become smaller only by wrapping from 256 to the start of the
        // turn.
        if (x < before) crossed = true;
        if (!crossed) {
            EXPECT_GE(x, before) << n; // up to the seam, never back down through 130
        }
        const double y = Get(boss, VAR_NAME(y)).Real();
        // The approach never goes back and stays strictly short of 320, even after 600 steps.
        EXPECT_GT(y, 320) << n;
        EXPECT_LE(y, lastY);
        lastY = y;
    }
    EXPECT_TRUE(crossed);
    EXPECT_NEAR(Get(boss, VAR_NAME(x)).Real(), 10, 0.5);

    // A second boss never starts without a direction.
    for (int i = 0; i < 16; ++i) {
        Value second = Create(obj_boss2, 100, 1024);
        EXPECT_EQ(std::fabs(Get(second, VAR_NAME(dir)).Real()), 1);
        CALL_BUILTIN(instance_destroy)(second);
    }
}


} // namespace
