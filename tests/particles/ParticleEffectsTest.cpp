// The built-in effects: the private systems and types, the time scale, the numbers of each kind and size.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "particles/ParticleEffects.h"
#include "particles/ParticleFixture.h"
#include "room/Room.h"

namespace {

// These tests check the ready-made effects, which share two systems, one below and one above, and
// a fixed set of particle types made when first needed. An effect call picks a system, sets up the
// types of its kind for the current time scale and adds the particles. The tests therefore set the
// frame timer and the counted frames first, create an effect, then read the types and particles
// back. Some effects also read the current room, which the tests supply as a local object; the
// tear-down clears that pointer before the base fixture cleans up.
class ParticleEffectsTest : public ParticleFixture
{
protected:
    void TearDown() override
    {
        Run_Room = nullptr;
        ParticleFixture::TearDown();
    }

    // e = 1: at most 30 steps per second.
    void AtThirtySteps()
    {
        // Speed and counted frames must agree, since the time scale uses both. At a scale of 1 the
        // effects' numbers appear unscaled.
        g_FrameTimer.SetFPS(30.0);
        CountFrames(30);
    }

    const CParticleSystem& System(bool below) const
    {
        // The result is dereferenced unchecked, so the systems must exist by now, through an
        // effect call or Effect_EnsureSystems.
        return *ParticleSystem_Get(below ? Effect_SystemBelow() : Effect_SystemAbove());
    }
};

TEST_F(ParticleEffectsTest, TheFirstEffectMakesTwoSystemsAndThirtyFiveTypesAfterTheScriptsOwn)
{
    // A type made beforehand shows that the effect types take the ids after it, from own + 1 to
    // own + 35.
    int32_t own = ParticleType_Create();
    Effect_Create(true, 99, 0, 0, 1, 0); // a kind outside 0..11 still sets them up
    EXPECT_EQ(ParticleSystem_CountExisting(), 2);
    EXPECT_EQ(ParticleType_CountExisting(), 1 + EFFECT_TYPE_COUNT);
    EXPECT_EQ(Effect_Type(0), own + 1);
    EXPECT_EQ(Effect_Type(34), own + 35);
    // An unknown kind goes through the set-up but adds no particles.
    EXPECT_EQ(System(true).particleCount + System(false).particleCount, 0);

    // Newer data files: depth 50 behind the graphics and -15000 in front, each on an automatic layer there.
    UpdateActiveLists();
    EXPECT_FLOAT_EQ(System(true).depth, 50.0f);
    EXPECT_FLOAT_EQ(System(false).depth, -15000.0f);
    ASSERT_NE(LayerOf(Effect_SystemBelow()), nullptr);
    EXPECT_EQ(LayerOf(Effect_SystemBelow())->m_depth, 50);
    EXPECT_EQ(LayerOf(Effect_SystemAbove())->m_depth, -15000);

    // Destroyed types and systems are made again by the next effect.
    Particle_ResetAll();
    // The reset removed the script's own type as well, so the count is now the effect types alone.
    Effect_Create(false, EFFECT_RING, 0, 0, 1, 0);
    EXPECT_EQ(ParticleType_CountExisting(), EFFECT_TYPE_COUNT);
    EXPECT_EQ(System(false).particleCount, 1);
}

TEST_F(ParticleEffectsTest, OlderDataFilesPutTheEffectSystemsAtPlusAndMinusAHundredThousand)
{
    GeneralInfo_Mutable().newerTool = false;
    // This makes the systems without creating an effect.
    Effect_EnsureSystems();
    EXPECT_FLOAT_EQ(System(true).depth, 100000.0f);
    EXPECT_FLOAT_EQ(System(false).depth, -100000.0f);
}

// The expected scale is 30 divided by the steps per second, and at most 1. The steps are the game
// speed, or the counted frames where these fall clearly short of it: at speed 60, 45 frames give
// 30 / 45, but 55 are close enough to count as 60 and give 0.5. The fraction of a speed is
// dropped, so 120.9 with 118 frames gives 30 / 120 = 0.25.
struct TimeScaleCase
{
    bool newer;
    double speed; // frame timer (newer) or room speed (older); 0 older: no room
    int32_t frames;
    float expected;
};

TEST_F(ParticleEffectsTest, TheTimeScaleFollowsTheGameSpeedAndTheFramesCounted)
{
    const TimeScaleCase cases[] = {
        {true, 60, 60, 0.5f},          {true, 30, 60, 1.0f},          {true, 60, 30, 1.0f},
        {true, 60, 31, 30.0f / 31.0f}, {true, 60, 45, 30.0f / 45.0f}, {true, 60, 55, 0.5f},
        {true, 120.9, 118, 0.25f},     {false, 60, 60, 0.5f},         {false, 0, 60, 1.0f},
        // A game speed beyond the range of int32 counts as the greatest one: the frames counted set the scale.
        {true, 1e12, 60, 0.5f},        {true, 3e9, 100, 0.3f},        {true, 2147483647.9, 40, 0.75f},
        {true, std::numeric_limits<double>::infinity(), 60, 0.5f},
    };
    CRoom r;
    for (const TimeScaleCase& c : cases) {
        GeneralInfo_Mutable().newerTool = c.newer;
        // For older files the timer is set to 0, so the expected scale can come from the room
        // speed alone.
        g_FrameTimer.SetFPS(c.newer ? c.speed : 0.0);
        r.m_speed = c.newer ? 0 : static_cast<int32_t>(c.speed); // a room speed only where it is read
        Run_Room = c.newer || c.speed > 0 ? &r : nullptr;
        CountFrames(c.frames);
        EXPECT_FLOAT_EQ(Effect_TimeScale(), c.expected) << c.newer << " " << c.speed << " " << c.frames;
    }
    // The room is a local of this test, so the global pointer is cleared before it goes away.
    Run_Room = nullptr;
}

TEST_F(ParticleEffectsTest, ASmallExplosionAtSixtyStepsMovesAtHalfSpeedForTwiceTheSteps)
{
    g_FrameTimer.SetFPS(60.0);
    CountFrames(60);
    Effect_Create(false, EFFECT_EXPLOSION, 100, 80, 0, 0x00FFFF);
    const CParticleType* main = ParticleType_Get(Effect_Type(0));
    // The scale is 0.5 here. Two steps at speed 1 cover what one step at speed 2 covers at thirty
    // steps per second, and 20 to 30 steps last a third to half of a second.
    EXPECT_FLOAT_EQ(main->speedMin, 1.0f);
    EXPECT_FLOAT_EQ(main->speedMax, 1.0f);
    EXPECT_FLOAT_EQ(main->speedIncrement, -0.05f);
    EXPECT_EQ(main->lifeMin, 20);
    EXPECT_EQ(main->lifeMax, 30);
    EXPECT_FLOAT_EQ(main->sizeIncrement, 0.025f);
    EXPECT_EQ(ParticleType_Get(Effect_Type(1))->lifeMin, 30);

    const CParticleSystem& s = System(false);
    // Twenty coloured particles come first and the single centre particle is added last, at index
    // 20.
    ASSERT_EQ(s.particleCount, 21);
    for (int32_t i = 0; i < 20; ++i) {
        const CParticle& p = *s.particles[i];
        EXPECT_EQ(p.type, Effect_Type(0));
        EXPECT_EQ(p.colour, 0x00FFFFu);
        EXPECT_GE(p.life, 20);
        EXPECT_LE(p.life, 30);
        EXPECT_FLOAT_EQ(p.x, 100.0f);
        EXPECT_FLOAT_EQ(p.size, 0.1f);
    }
    EXPECT_EQ(s.particles[20]->type, Effect_Type(1));
    EXPECT_EQ(s.particles[20]->colour, 0u) << "the centre is black";
    EXPECT_FLOAT_EQ(s.particles[20]->speed, 0.0f);
}

TEST_F(ParticleEffectsTest, SizesOtherThanSmallAndLargeAreMedium)
{
    AtThirtySteps();
    for (int32_t size : {1, 5, -1}) {
        // Emptying the systems in each round keeps the ring of the last size out of the count.
        Effect_ClearAll();
        Effect_Create(true, EFFECT_RING, 0, 0, size, 0);
        ASSERT_EQ(System(true).particleCount, 1);
        EXPECT_EQ(System(true).particles[0]->type, Effect_Type(7)) << size;
    }
    const CParticleType* ring = ParticleType_Get(Effect_Type(7));
    EXPECT_FLOAT_EQ(ring->sizeIncrement, 0.25f);
    EXPECT_EQ(ring->lifeMin, 13);
    EXPECT_EQ(ring->lifeMax, 15);
    EXPECT_EQ(ring->shape, 6);
    Effect_Create(true, EFFECT_FIREWORK, 0, 0, 2, 0);
    // The ring of the last round is still there at index 0, so the 250 firework particles start at
    // index 1.
    EXPECT_EQ(System(true).particleCount, 1 + 250);
    EXPECT_EQ(System(true).particles[1]->type, Effect_Type(13)) << "the firework's one type";
}

TEST_F(ParticleEffectsTest, ASmallSmokeScattersItsSixParticlesOverTenByTenPixels)
{
    AtThirtySteps();
    Effect_Create(true, EFFECT_SMOKE, 50, 40, 0, 0x808080);
    const CParticleSystem& s = System(true);
    ASSERT_EQ(s.particleCount, 6);
    for (int32_t i = 0; i < 6; ++i) {
        const CParticle& p = *s.particles[i];
        // The whole-number offsets run from -5 to 4, ten values on each axis: 45 to 54 around x 50
        // and 35 to 44 around y 40.
        EXPECT_GE(p.x, 45.0f);
        EXPECT_LE(p.x, 54.0f);
        EXPECT_GE(p.y, 35.0f);
        EXPECT_LE(p.y, 44.0f);
        EXPECT_EQ(p.x, std::floor(p.x)) << "whole-pixel offsets";
        EXPECT_EQ(p.life, 25);
    }
    Effect_Create(true, EFFECT_SMOKE_UP, 50, 40, 2, 0);
    // The second effect goes into the same system, so its 16 particles follow the six of the first
    // and begin at index 6.
    const CParticle& up = *s.particles[6];
    EXPECT_FLOAT_EQ(up.direction, 90.0f);
    EXPECT_GE(up.speed, 6.0f);
    EXPECT_LE(up.speed, 7.0f);
    EXPECT_EQ(s.particleCount, 6 + 16);
}

TEST_F(ParticleEffectsTest, ClearingEmptiesBothSystemsAndTheNextEffectReusesThem)
{
    AtThirtySteps();
    Effect_Create(true, EFFECT_STAR, 0, 0, 0, 0);
    Effect_Create(false, EFFECT_SPARK, 0, 0, 0, 0);
    // The ids are kept to show that clearing removes particles but neither the systems nor the
    // types.
    const int32_t below = Effect_SystemBelow(), above = Effect_SystemAbove(), firstType = Effect_Type(0);
    Effect_ClearAll();
    EXPECT_EQ(ParticleSystem_ParticleCount(below), 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(above), 0);
    Effect_Create(true, EFFECT_FLARE, 0, 0, 0, 0);
    EXPECT_EQ(Effect_SystemBelow(), below);
    EXPECT_EQ(Effect_Type(0), firstType);
    EXPECT_EQ(ParticleSystem_CountExisting(), 2);
    EXPECT_EQ(ParticleType_CountExisting(), EFFECT_TYPE_COUNT);
    EXPECT_EQ(ParticleSystem_ParticleCount(below), 1);
}

TEST_F(ParticleEffectsTest, ASecondCallReconfiguresTheTypeOfTheParticlesStillAlive)
{
    AtThirtySteps();
    Effect_Create(true, EFFECT_CLOUD, 0, 0, 0, 0);
    EXPECT_EQ(ParticleType_Get(Effect_Type(30))->lifeMin, 100);
    g_FrameTimer.SetFPS(60.0);
    CountFrames(60);
    Effect_Create(true, EFFECT_CLOUD, 0, 0, 0, 0);
    // Halving the time scale doubles the life from 100 to 200 steps.
    EXPECT_EQ(ParticleType_Get(Effect_Type(30))->lifeMin, 200);
    // Both clouds carry the same type id, so the older one now refers to the new settings too.
    EXPECT_EQ(System(true).particles[0]->type, System(true).particles[1]->type);
}

TEST_F(ParticleEffectsTest, RainAndSnowCoverTheCurrentRoomAndNeedOne)
{
    AtThirtySteps();
    Run_Room = nullptr;
    Effect_Create(true, EFFECT_RAIN, 0, 0, 1, 0);
    EXPECT_EQ(System(true).particleCount, 0) << "no room, no rain";
    CRoom r;
    r.m_width = 320;
    r.m_height = 200;
    Run_Room = &r;
    Effect_Create(true, EFFECT_RAIN, 0, 0, 1, 0xFF0000);
    const CParticleSystem& s = System(true);
    ASSERT_EQ(s.particleCount, 5);
    for (int32_t i = 0; i < 5; ++i) {
        const CParticle& p = *s.particles[i];
        EXPECT_GE(p.x, 0.0f);
        // Drops start across 1.2 times the room's width, 320 x 1.2 = 384, and 10 to 30 pixels
        // above its top. Direction 260 leans left of straight down (270), so those starting beyond
        // the right edge drift into the room.
        EXPECT_LT(p.x, 384.0f);
        EXPECT_GE(p.y, -30.0f);
        EXPECT_LT(p.y, -10.0f);
        EXPECT_EQ(p.life, 40);
        EXPECT_FLOAT_EQ(p.direction, 260.0f);
    }
    EXPECT_TRUE(ParticleType_Get(Effect_Type(33))->relative);
    Effect_Create(true, EFFECT_SNOW, 0, 0, 2, 0);
    EXPECT_EQ(s.particleCount, 5 + 7);
    // The five raindrops come first, so index 5 is the first flake. Its life is 200 x 0.5 / 1 =
    // 100 steps.
    EXPECT_EQ(s.particles[5]->life, 100);
    EXPECT_GE(s.particles[5]->x, -60.0f);
}

TEST_F(ParticleEffectsTest, SnowOverARoomTooTallForALifeLivesTheLongestLife)
{
    g_FrameTimer.SetFPS(120.0);
    CountFrames(120);
    ASSERT_FLOAT_EQ(Effect_TimeScale(), 0.25f);
    CRoom r;
    r.m_width = 320;
    r.m_height = 2000000000; // round(height x 0.5 / 0.25) steps: beyond the range of a life
    Run_Room = &r;
    Effect_Create(true, EFFECT_SNOW, 0, 0, 0, 0);
    Run_Room = nullptr;
    const CParticleType* snow = ParticleType_Get(Effect_Type(34));
    // 2000000000 x 0.5 / 0.25 is 4000000000 steps, above the int32 limit of 2147483647, so the
    // life is held at that limit.
    EXPECT_EQ(snow->lifeMin, INT32_MAX);
    EXPECT_EQ(snow->lifeMax, INT32_MAX);
    const CParticleSystem& s = System(true);
    ASSERT_EQ(s.particleCount, 1);
    EXPECT_EQ(s.particles[0]->life, INT32_MAX);
    // One update shows that the greatest life does not wrap round and end the particle at once.
    ParticleSystem_Update(Effect_SystemBelow());
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_SystemBelow()), 1) << "it lives on";
}

} // namespace
