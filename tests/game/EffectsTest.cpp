// Player bullets, particles, floating score texts, the collectible ring and the swirl enemy.
#include <cmath>

#include "DrawRecorder.h"
#include "GameWorldFixture.h"
#include "library/MathFunctions.h"

using game::Value;

namespace {

// Kept at file level because TestNextSector is a plain function with no fixture to reach; SetUp
// sets it back to zero.
int g_nextSectorCalls = 0;
int g_enemyDeaths = 0;

// Stands for the controller's next_sector in the ring tests: ends the sector's level as the controller does.
RValue* TestNextSector(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    (void)self;
    (void)other;
    (void)argc;
    (void)args;
    ++g_nextSectorCalls;
    // Whatever the ring's collect routine does after this call already sees level 0.
    GLOBAL_VAR(level) = 0;
    // Handed back as it came: the caller gets no new value from this routine.
    return result;
}

// Fixture for tests that create instances and call their compiled event routines by hand, one
// event at a time, instead of running whole game frames. A test therefore sees just the events it
// calls: movement done in an end step does not happen until EndStep is called. Drawing is checked
// by calling the draw event while a DrawRecorder lives.
class EffectsTest : public GameWorldTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the values below win over whatever it leaves in these
        // globals.
        GameWorldTest::SetUp();
        d.SetGlobal("difficulty", 1);
        d.SetGlobal("player_count", 1);
        d.SetGlobal("game_mode", 0);
        d.SetGlobal("sector", 0);
        d.SetGlobal("dt", 1);
        d.SetGlobal("game_score", 0);
        // The counters outlive a test, so without this the expected counts would depend on which
        // tests ran before.
        g_nextSectorCalls = 0;
        g_enemyDeaths = 0;
    }
    // Reads the id from the instance even after its destruction, so the pointer must stay readable
    // for the rest of the test.
    bool Exists(CInstance* instance) { return CALL_BUILTIN(instance_exists)(d.Variable(instance, "id")).Bool(); }
    // Runs the event on the instance until it is destroyed; the number of the step that destroyed it (0: never).
    int StepsToDestroy(void (*event)(CInstance*, CInstance*), CInstance* instance, int limit)
    {
        // Existence is tested after each event, so 1 means that the first call destroyed the
        // instance. The limit must be at least the expected step, or a late end is reported as 0.
        for (int i = 1; i <= limit; ++i) {
            event(instance, instance);
            if (!Exists(instance)) return i;
        }
        return 0;
    }
    int32_t Count(int32_t object) { return CALL_BUILTIN(instance_number)(object).I32(); }
    // Destroyed texts are filtered out, since the driver's list is not relied on to hold live
    // instances only.
    std::vector<CInstance*> LiveTexts()
    {
        std::vector<CInstance*> out;
        for (CInstance* s : d.Instances(obj_score))
            if (Exists(s)) out.push_back(s);
        return out;
    }
    // The wording of the live texts, in the order of the driver's list, so a test can compare the
    // whole set at once.
    std::vector<std::string> Texts()
    {
        std::vector<std::string> out;
        for (CInstance* s : d.Instances(obj_score))
            if (Exists(s)) out.emplace_back(d.Variable(s, "text").Text());
        return out;
    }
};

} // namespace

// ---- player bullets ----

TEST_F(EffectsTest, ABulletFliesEightAStepAndEndsBeyondDepth512)
{
    CInstance* b = Create(obj_playerbullet, 10, 16);
    EXPECT_EQ(Real(b, "size"), 0);
    EXPECT_EQ(Real(b, "xspeed"), 0);
    EXPECT_EQ(Real(b, "z"), 0);
    // 16 + 8 * 62 = 512 is still within range; step 63 reaches 520 and ends the bullet.
    EXPECT_EQ(StepsToDestroy(qil_Object_obj_playerbullet_Step_0, b, 100), 63);
    CInstance* late = Create(obj_playerbullet, 10, 505);
    // 505 + 8 = 513 is already beyond 512.
    EXPECT_EQ(StepsToDestroy(qil_Object_obj_playerbullet_Step_0, late, 5), 1);
    // At speed 0 nothing moves.
    d.SetGlobal("game_speed", 0);
    CInstance* still = Create(obj_playerbullet, 10, 100);
    // A drift is set so that an unchanged x shows the sideways speed is stopped too, not merely
    // absent.
    d.SetVariable(still, "xspeed", 1);
    qil_Object_obj_playerbullet_Step_0(still, still);
    EndStep(still);
    EXPECT_EQ(Real(still, "y"), 100);
    EXPECT_EQ(Real(still, "x"), 10);
}

TEST_F(EffectsTest, BulletsDriftAfterTheWrapAndLeaveBehindTheViewer)
{
    CInstance* b = Create(obj_playerbullet, 255.5, 100);
    CALL_METHOD(d.Variable(b, "set_speed"))(1, 0);
    EXPECT_EQ(Real(b, "xspeed"), 1);
    EndStep(b);
    EXPECT_FLOAT_EQ(static_cast<float>(Real(b, "x")), 256.5f); // the drift comes after this step's wrap
    EndStep(b);
    // The wrap first turns 256.5 into 0.5, then the drift adds 1.
    EXPECT_FLOAT_EQ(static_cast<float>(Real(b, "x")), 1.5f);
    CALL_METHOD(d.Variable(b, "set_speed"))(0.5, 0.25);
    // The second argument is a spread around the first: 0.5 with 0.25 gives a speed from 0.25 to
    // 0.75. The result is not fixed, so only the bounds are checked.
    EXPECT_GE(Real(b, "xspeed"), 0.25);
    EXPECT_LE(Real(b, "xspeed"), 0.75);
    d.SetVariable(b, "y", -129);
    EndStep(b);
    EXPECT_FALSE(Exists(b));
}

TEST_F(EffectsTest, ABulletIsALineBelowSizeOneAndABarFromOne)
{
    // Kind 2 with two vertices is the line, kind 5 with four is the bar.
    struct Case
    {
        double size;
        int kind;
        size_t vertices;
    };
    // 0.999995 already counts as 1 and gives the bar, so the choice must use a comparison with a
    // tolerance.
    const Case cases[] = {{0, 2, 2}, {0.5, 2, 2}, {0.999995, 5, 4}, {1, 5, 4}, {2, 5, 4}};
    CInstance* b = Create(obj_playerbullet, 64, 200);
    d.SetVariable(b, "z", 10);
    for (const Case& c : cases) {
        d.SetVariable(b, "size", c.size);
        DrawRecorder rec;
        qil_Object_obj_playerbullet_Other_10(b, b);
        auto prims = rec.Primitives();
        // Fatal on failure, because the lines below index the first primitive.
        ASSERT_EQ(prims.size(), 1u) << c.size;
        EXPECT_EQ(prims[0].kind, c.kind) << c.size;
        ASSERT_EQ(prims[0].vertices.size(), c.vertices) << c.size;
        EXPECT_EQ(rec.Named("draw_set_colour").front().args[0], 0xFFFFFF);
        // 16777215 equals 0xFFFFFF, so the colour is white both for the shape and after it.
        EXPECT_EQ(rec.Named("draw_set_colour").back().args[0], 16777215);
        // A line has no width, while a bar of size 2 reaches 1 to each side, which puts its first
        // corner at x = 63.
        const double half = c.vertices == 2 ? 0 : c.size / 2;
        // The expected point goes through the game's own projection, so this checks the corner
        // handed to it and not the projection. Depth 184 is 16 nearer than the bullet's 200.
        Value corner = NEW(Coords, 64 - half, 184, 10);
        EXPECT_NEAR(prims[0].vertices[0].first, corner.Get(VAR_NAME(x)).Real(), 1e-3) << c.size;
        EXPECT_NEAR(prims[0].vertices[0].second, corner.Get(VAR_NAME(y)).Real(), 1e-3) << c.size;
    }
}

// ---- particles ----

TEST_F(EffectsTest, AParticleShrinksAwayInItsLife)
{
    CInstance* p = Create(obj_particle, 30, 500);
    EXPECT_EQ(Real(p, "life"), 32);
    EXPECT_EQ(Real(p, "color"), -1);
    for (int i = 1; i <= 5; ++i) {
        // This event moves the particle 8 nearer per call, from 500 down to 460 after five.
        qil_Object_obj_particle_Step_2(p, p);
        EXPECT_FLOAT_EQ(static_cast<float>(Real(p, "y")), static_cast<float>(500 - 8 * i));
    }
    EXPECT_EQ(Real(p, "z"), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(Real(p, "x")), 30);
    // The five moves above used up none of the life: a life of 32 still takes 32 calls of this
    // other event.
    EXPECT_EQ(StepsToDestroy(qil_Object_obj_particle_Step_0, p, 100), 32);
    CInstance* slow = Create(obj_particle, 30, 500);
    d.SetVariable(slow, "life", 10);
    d.SetGlobal("game_speed", 0.5);
    // At half speed each call uses half a unit of life, so 10 units last 20 calls.
    EXPECT_EQ(StepsToDestroy(qil_Object_obj_particle_Step_0, slow, 100), 20);
}

TEST_F(EffectsTest, AParticleHopsUnderItsGravityAndWraps)
{
    CInstance* p = Create(obj_particle, 0, 500);
    d.SetVariable(p, "z", 10);
    d.SetVariable(p, "zspeed", 2);
    d.SetVariable(p, "grav", 0.125);
    qil_Object_obj_particle_Step_2(p, p);
    // Gravity acts before the move: the speed drops to 2 - 0.125 = 1.875, then 10 + 1.875 =
    // 11.875. Moving first would give 12.
    EXPECT_DOUBLE_EQ(Real(p, "z"), 11.875);
    // On the wall it never rises, whatever its speed.
    CInstance* flat = Create(obj_particle, 0, 500);
    d.SetVariable(flat, "zspeed", 5);
    qil_Object_obj_particle_Step_2(flat, flat);
    EXPECT_EQ(Real(flat, "z"), 0);
    // Values outside 0 to 256 shift by 256: -3 becomes 253 and 258.5 becomes 2.5. Both edges stay
    // as they are, so 256 is not turned into 0.
    const std::pair<double, double> wraps[] = {{-3, 253}, {258.5, 2.5}, {256, 256}, {0, 0}};
    for (auto [from, to] : wraps) {
        d.SetVariable(flat, "x", from);
        qil_Object_obj_particle_Step_2(flat, flat);
        EXPECT_FLOAT_EQ(static_cast<float>(Real(flat, "x")), static_cast<float>(to)) << from;
    }
    d.SetGlobal("game_speed", 0);
    d.SetVariable(p, "xspeed", 1);
    // Taken after the earlier moves, as the reference for a frozen game in which both events must
    // change none of the three.
    const double y = Real(p, "y"), z = Real(p, "z"), scale = Real(p, "scale");
    qil_Object_obj_particle_Step_0(p, p);
    qil_Object_obj_particle_Step_2(p, p);
    EXPECT_EQ(Real(p, "y"), y);
    EXPECT_EQ(Real(p, "z"), z);
    EXPECT_EQ(Real(p, "scale"), scale);
}

TEST_F(EffectsTest, AParticleIsItsSpriteInItsThemeColour)
{
    CInstance* p = Create(obj_particle, 64, 0);
    d.SetVariable(p, "color", 2);
    d.SetVariable(p, "scale", 0.5);
    DrawRecorder rec;
    qil_Object_obj_particle_Other_10(p, p);
    auto s = rec.Named("draw_sprite_ext");
    ASSERT_EQ(s.size(), 1u);
    // The arguments are sprite, subimage, x, y, x scale, y scale, rotation, colour and alpha. At
    // depth 0 the drawn scale equals the particle's own 0.5.
    EXPECT_EQ(s[0].args[1], 0);
    EXPECT_DOUBLE_EQ(s[0].args[4], 0.5);
    EXPECT_DOUBLE_EQ(s[0].args[6], 90);
    EXPECT_EQ(s[0].args[7], 0x00FF00);
    EXPECT_EQ(s[0].args[8], 1);
}

// ---- floating score texts ----

TEST_F(EffectsTest, AScoreTextHoldsThenFliesPastTheViewer)
{
    struct Case
    {
        double z;
        bool waitLonger;
        int release; // the Step in which the flight starts
    };
    // The longer wait adds 61 steps at both heights: 113 - 52 and 116 - 55. At height 64 the text
    // flies in its first step even when told to wait longer.
    const Case cases[] = {{16, false, 52}, {16, true, 113}, {0, false, 55}, {0, true, 116}, {64, true, 1}};
    for (const Case& c : cases) {
        // Adds 1000 for the longer wait, so a failure marked 1016 is the case at height 16 with
        // the flag set.
        SCOPED_TRACE(c.z + (c.waitLonger ? 1000 : 0));
        CInstance* s = Create(obj_score, 0, 16);
        d.SetVariable(s, "z", c.z);
        d.SetVariable(s, "wait_longer", c.waitLonger);
        int released = 0;
        for (int i = 1; i <= 200 && released == 0; ++i) {
            qil_Object_obj_score_Step_0(s, s);
            // A depth speed other than 0 is the sign that the hold is over.
            if (Real(s, "yspeed") != 0) released = i;
            // Growing by 1/32 a step, the text reaches full size in step 32. The case at height 64
            // leaves the loop before this.
            if (i == 32) { EXPECT_EQ(Real(s, "scale"), 1); }
        }
        EXPECT_EQ(released, c.release);
        // Counting the release Step as the first of the flight, a text made at depth 16 ends in the 48th.
        if (c.z == 16) { EXPECT_EQ(StepsToDestroy(qil_Object_obj_score_Step_0, s, 100) + 1, 48); }
        CALL_BUILTIN(instance_destroy)(d.Variable(s, "id"));
    }
}

TEST_F(EffectsTest, AScoreTextPopsOpenWithABounceCentredOnItsPoint)
{
    CInstance* s = Create(obj_score, 64, 100);
    d.SetVariable(s, "text", "LV 2");
    d.SetVariable(s, "color", 3);
    {
        DrawRecorder rec;
        qil_Object_obj_score_Other_10(s, s);
        // Horizontal centring is still in force after drawing, while the vertical setting is put
        // back to 0.
        EXPECT_EQ(rec.Named("draw_set_halign").back().args[0], 1);
        EXPECT_EQ(rec.Named("draw_set_valign").front().args[0], 1);
        EXPECT_EQ(rec.Named("draw_set_valign").back().args[0], 0);
        EXPECT_EQ(rec.Named("draw_set_colour").front().args[0], 0xFF00FF);
        EXPECT_EQ(rec.Named("draw_set_colour").back().args[0], 16777215);
    }
    d.SetGlobal("game_speed", 2);
    d.SetVariable(s, "scale", 0.99);
    qil_Object_obj_score_Step_0(s, s);
    // At speed 2 a step adds 2/32, so 0.99 grows to 1.0525. This overshoot past full size is the
    // bounce, and the next step settles it at exactly 1.
    EXPECT_DOUBLE_EQ(Real(s, "scale"), 0.99 + 2.0 / 32);
    qil_Object_obj_score_Step_0(s, s);
    EXPECT_EQ(Real(s, "scale"), 1);
}

// ---- collectible ring ----

TEST_F(EffectsTest, ACollectedRingRaisesTheLevelByOneAboveItsRoundedUpValue)
{
    struct Case
    {
        double mode, level, sector, difficulty;
        double expected;
        const char* text;
    };
    // The level is rounded up and raised by one: 2.2 becomes 3, then 4. In mode 0 a small part is
    // then taken off, leaving 4 - 1/1050, yet the text still says LV 4. Mode 1 keeps the whole
    // number.
    const Case cases[] = {
        {0, 0, 0, 1, 1 - 1.0 / 1050, "LV 1"},
        {0, 0.4, 0, 1, 2 - 1.0 / 1050, "LV 2"},
        {0, 2.2, 0, 1, 4 - 1.0 / 1050, "LV 4"},
        {0, 1, 96, 3, 2 - 1.0 / (2100 * 2), "LV 2"},
        {1, 0, 0, 1, 1, "LV 1"},
        {1, 2.5, 0, 1, 4, "LV 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // Given an object instead of an id, this removes all score texts, so the list compared
        // below holds only this ring's.
        CALL_BUILTIN(instance_destroy)(obj_score);
        d.SetGlobal("game_mode", c.mode);
        d.SetGlobal("level", c.level);
        d.SetGlobal("sector", c.sector);
        d.SetGlobal("difficulty", c.difficulty);
        CInstance* ring = Create(obj_ring, 40, 100);
        d.SetVariable(ring, "z", 20);
        CALL_METHOD(d.Variable(ring, "collect"))();
        EXPECT_NEAR(d.Global("level").Real(), c.expected, 1e-12);
        ASSERT_EQ(Texts(), std::vector<std::string>{c.text});
        CInstance* text = LiveTexts().at(0);
        EXPECT_EQ(Real(text, "color"), 3);
        // The text takes the height of the ring, not a fixed one.
        EXPECT_EQ(Real(text, "z"), 20);
        // A second touch does nothing.
        CALL_METHOD(d.Variable(ring, "collect"))();
        EXPECT_NEAR(d.Global("level").Real(), c.expected, 1e-12);
        EXPECT_EQ(Texts().size(), 1u);
        CALL_BUILTIN(instance_destroy)(d.Variable(ring, "id"));
    }
}

TEST_F(EffectsTest, TheTopLevelCompletesTheSectorOrPaysTheEndlessBonus)
{
    CInstance* controller = Create(obj_controller, 0, 0);
    // The controller's routine is swapped for the counting one, so the call can be seen without a
    // real change of sector.
    d.SetVariable(controller, "next_sector", game::Method(TestNextSector, static_cast<ZBObjectBase*>(nullptr)));
    d.SetVariable(controller, "maintain_counter", 0);
    // 3.6 rounds up to 4, and one more would pass the top level. In the test above, 2.2 ended just
    // under 4 and completed nothing.
    d.SetGlobal("level", 3.6);
    CInstance* ring = Create(obj_ring, 40, 100);
    Create(obj_enemybullet, 0, 300);
    CALL_METHOD(d.Variable(ring, "collect"))();
    EXPECT_EQ(g_nextSectorCalls, 1);
    EXPECT_EQ(Texts(), std::vector<std::string>{"SECTOR\nCOMPLETE"});
    EXPECT_TRUE(Exists(ring));

    CALL_BUILTIN(instance_destroy)(obj_score);
    d.SetGlobal("game_mode", 1);
    d.SetGlobal("level", 3);
    CInstance* endless = Create(obj_ring, 40, 100);
    // The enemy bullet outlived the sector's completion, so its removal below can be put down to
    // the endless bonus alone.
    EXPECT_EQ(Count(obj_enemybullet), 1);
    CALL_METHOD(d.Variable(endless, "collect"))();
    EXPECT_EQ(d.Global("level").Real(), 4);
    EXPECT_EQ(d.Global("game_score").Real(), 50);
    EXPECT_EQ(Real(controller, "maintain_counter"), 1);
    EXPECT_EQ(Count(obj_enemybullet), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"LV 4"});
    // Still the one call from the first half: the endless bonus does not end the sector.
    EXPECT_EQ(g_nextSectorCalls, 1);
}

TEST_F(EffectsTest, AMissedRingResetsTheLevelInEndlessModeOnly)
{
    CInstance* ship = Create(obj_player, 70, 16);
    // An unusual height, so that the reset text's z of 18 can only have come from the ship.
    d.SetVariable(ship, "z", 18);
    d.SetGlobal("level", 2);
    CInstance* sectorRing = Create(obj_ring, 70, -121);
    // One step takes the ring from -121 to -129, where it is removed. Outside endless mode that
    // costs nothing.
    EXPECT_EQ(StepsToDestroy(qil_Object_obj_ring_Step_0, sectorRing, 3), 1);
    EXPECT_EQ(d.Global("level").Real(), 2);
    EXPECT_TRUE(Texts().empty());

    d.SetGlobal("game_mode", 1);
    CInstance* collected = Create(obj_ring, 70, -121);
    // A ring already collected may leave the same way without counting as missed.
    d.SetVariable(collected, "collected", true);
    EXPECT_EQ(StepsToDestroy(qil_Object_obj_ring_Step_0, collected, 3), 1);
    EXPECT_EQ(d.Global("level").Real(), 2);

    CInstance* missed = Create(obj_ring, 70, -121);
    EXPECT_EQ(StepsToDestroy(qil_Object_obj_ring_Step_0, missed, 3), 1);
    EXPECT_EQ(d.Global("level").Real(), 0);
    EXPECT_EQ(d.Global("shake").Real(), 8);
    ASSERT_EQ(Texts(), std::vector<std::string>{"LV RESET"});
    CInstance* text = d.Instances(obj_score)[0];
    EXPECT_EQ(Real(text, "z"), 18);
    EXPECT_EQ(Real(text, "color"), 2);
}

TEST_F(EffectsTest, ARingSpinsFallsAndFadesInWithDepth)
{
    CInstance* ring = Create(obj_ring, 10, 500);
    EXPECT_EQ(Real(ring, "z"), 16);
    EXPECT_TRUE(Real(ring, "avoid_dir") == 1 || Real(ring, "avoid_dir") == -1);
    qil_Object_obj_ring_Step_0(ring, ring);
    EXPECT_EQ(Real(ring, "dir"), 2.8125);
    EXPECT_FLOAT_EQ(static_cast<float>(Real(ring, "y")), 492);
    d.SetVariable(ring, "collected", true);
    qil_Object_obj_ring_Step_0(ring, ring);
    // Once collected, the ring turns twice as far per step: 5.625 instead of 2.8125.
    EXPECT_EQ(Real(ring, "dir"), 2.8125 + 5.625);
    EXPECT_EQ(Real(ring, "scale"), 1.25);
    // The alpha is (1024 - depth) / 128 held between 0 and 1: depth 960 gives 64 / 128 = 0.5, 896
    // gives 1, and 1100 stays at 0 instead of going negative.
    const std::pair<double, double> fades[] = {{960, 0.5}, {1024, 0}, {1100, 0}, {896, 1}, {0, 1}};
    for (auto [depth, alpha] : fades) {
        d.SetVariable(ring, "y", depth);
        EndStep(ring);
        EXPECT_DOUBLE_EQ(Real(ring, "alpha"), alpha) << depth;
    }
    d.SetVariable(ring, "x", -1);
    EndStep(ring);
    EXPECT_FLOAT_EQ(static_cast<float>(Real(ring, "x")), 255);
}

TEST_F(EffectsTest, TheRingIsAClosedHexagonWiderWhereItStandsHigher)
{
    CInstance* ring = Create(obj_ring, 100, 0);
    d.SetVariable(ring, "alpha", 0.75);
    DrawRecorder rec;
    qil_Object_obj_ring_Other_10(ring, ring);
    auto prims = rec.Primitives();
    ASSERT_EQ(prims.size(), 1u);
    EXPECT_EQ(prims[0].kind, 3);
    // Six corners plus the first one again, which closes the strip.
    ASSERT_EQ(prims[0].vertices.size(), 7u);
    EXPECT_EQ(prims[0].vertices.front(), prims[0].vertices.back());
    EXPECT_EQ(prims[0].alphas.front(), 0.75);
    // Side offsets paired with heights, around a centre at height 16. The offsets fit 16 or 8
    // times (1 + height / 192): at the top 8 * (1 + 50.641 / 192) = 10.110, at the bottom 8 * (1 -
    // 18.641 / 192) = 7.223.
    const double table[6][2] = {{17.333, 16}, {7.223, -18.641}, {-7.223, -18.641},
                                {-17.333, 16}, {-10.110, 50.641}, {10.110, 50.641}};
    for (int i = 0; i < 6; ++i) {
        Value p = NEW(Coords, 100 + table[i][0], 0, table[i][1]);
        EXPECT_NEAR(prims[0].vertices[i].first, p.Get(VAR_NAME(x)).Real(), 0.01) << i;
        EXPECT_NEAR(prims[0].vertices[i].second, p.Get(VAR_NAME(y)).Real(), 0.01) << i;
    }
    EXPECT_EQ(rec.Named("draw_set_colour").front().args[0], 0xFF00FF);
    EXPECT_EQ(rec.Named("draw_set_colour").back().args[0], 16777215);
    // The alpha goes back to 1, so the ring's fade does not spill over into whatever is drawn
    // next.
    EXPECT_EQ(rec.Named("draw_set_alpha").back().args[0], 1);
}

// ---- swirl ----

TEST_F(EffectsTest, ASwirlLoopsTowardTheViewer)
{
    struct Case
    {
        double dir, speed;
        double dx, dy;
    };
    // A step turns the heading by pi/64, moves 4 along it and drifts 4 nearer. At speed 1 this
    // gives 4 * sin(pi/64) = 0.196 sideways and about -0.005 in depth. At speed 2 both the turn
    // and the lengths double. With dir 0 only the drift is left.
    const Case cases[] = {
        {1, 1, 4 * std::sin(MATH_PI / 64), 4 * std::cos(MATH_PI / 64) - 4},
        {-1, 1, -4 * std::sin(MATH_PI / 64), -4 * std::cos(MATH_PI / 64) - 4},
        {0, 1, 0, -4},
        {1, 2, 8 * std::sin(MATH_PI / 32), 8 * std::cos(MATH_PI / 32) - 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir * 10 + c.speed);
        d.SetGlobal("game_speed", c.speed);
        CInstance* s = Create(obj_swirl, 100, 600);
        d.SetVariable(s, "dir", c.dir);
        qil_Object_obj_swirl_Step_0(s, s);
        EXPECT_NEAR(Real(s, "x") - 100, c.dx, 1e-4);
        EXPECT_NEAR(Real(s, "y") - 600, c.dy, 1e-4);
    }
}

TEST_F(EffectsTest, AFasterGameNeverTakesASwirlDeeperThanItsStart)
{
    // The depth drift follows the game speed like the loop does: a swirl made at 1024 stays within the depth
    // range the enemies live in, at any speed.
    for (double speed : {1.0, 1.0012, 1.01, 1.5, 3.0}) {
        d.SetGlobal("game_speed", speed);
        CInstance* s = Create(obj_swirl, 100, 1024);
        d.SetVariable(s, "dir", 1);
        double deepest = 0;
        // At speed 1 a full loop takes 128 steps of pi/64, so 200 steps cover the whole circle at
        // each speed listed.
        for (int i = 0; i < 200; ++i) {
            qil_Object_obj_swirl_Step_0(s, s);
            deepest = std::max(deepest, Real(s, "y"));
        }
        // The margin is for rounding only. At speed 1.5, a drift left at 4 against a loop move of
        // 6 would take the first step almost 2 deeper.
        EXPECT_LE(deepest, 1024.0001) << speed;
    }
}

TEST_F(EffectsTest, TheSwirlModelHasTwentyFourVertices)
{
    CInstance* s = Create(obj_swirl, 100, 300);
    d.SetVariable(s, "alpha", 0.25);
    for (double dir : {0.0, 1.0, -1.0}) {
        d.SetVariable(s, "dir", dir);
        // Each recorder must end before the next is made: they share one active pointer, and the
        // destructor clears it and puts the real routines back.
        DrawRecorder rec;
        qil_Object_obj_swirl_Other_10(s, s);
        auto prims = rec.Primitives();
        ASSERT_EQ(prims.size(), 1u);
        EXPECT_EQ(prims[0].kind, 3);
        EXPECT_EQ(prims[0].vertices.size(), 24u);
        EXPECT_EQ(prims[0].alphas.front(), 0.25);
        EXPECT_EQ(rec.Named("draw_set_colour").front().args[0], 0x00FF00);
        EXPECT_EQ(rec.Named("draw_set_colour").back().args[0], 16777215);
        EXPECT_EQ(rec.Named("draw_set_alpha").back().args[0], 1);
    }
    // Without spin the first vertex lies 32 below and 12 + (z - 32) / 12 to the side of the centre, at angle 0.
    d.SetVariable(s, "dir", 0);
    DrawRecorder rec;
    qil_Object_obj_swirl_Other_10(s, s);
    // The centre stands at height 48, so 32 below it is 16 and the side offset is 12 + (48 - 32) /
    // 12 = 13.333.
    Value first = NEW(Coords, 100 + 12 + 16.0 / 12, 300, 16);
    EXPECT_NEAR(rec.Primitives()[0].vertices[0].first, first.Get(VAR_NAME(x)).Real(), 1e-3);
    EXPECT_NEAR(rec.Primitives()[0].vertices[0].second, first.Get(VAR_NAME(y)).Real(), 1e-3);
}
