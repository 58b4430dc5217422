// Creating and advancing particles: the seeded run, motion with gravity, alpha and colour over life, emitter
// regions and distributions, spawning and its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/RunTimeError.h"
#include "particles/ParticleFixture.h"
#include "render/ColourUtils.h"

namespace {

// SetUp gives the tests one system without a layer and one type with default values. A test first
// sets the type's properties, then makes particles directly or through an emitter, advances them
// with ParticleSystem_Update and reads the records. The type comes first because a particle takes
// its life, speed and colour from it when it is made. Tests that compare whole runs seed the
// random generator; those that rest on chance accept a wide range around the expected count
// instead.
class ParticleUpdateTest : public ParticleFixture
{
protected:
    void SetUp() override
    {
        ParticleFixture::SetUp();
        GeneralInfo_Mutable().newerTool = false; // no layers needed here
        // Made after the flag is cleared, because creation reads it to decide whether the system
        // gets a layer element.
        system = ParticleSystem_Create(-1, true);
        type = ParticleType_Create();
    }

    int32_t system = -1;
    int32_t type = -1;
};

// FNV-1a over the particle records' fields, in order.
uint64_t Digest(int32_t system)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) {
            // FNV-1a mixes the byte in before it multiplies. The product is meant to overflow,
            // which is well defined for unsigned types.
            h ^= b[i];
            h *= 1099511628211ull;
        }
    };
    const CParticleSystem* s = ParticleSystem_Get(system);
    for (int32_t i = 0; i < s->particleCount; ++i) {
        const CParticle& p = *s->particles[i];
        // The fields are copied into plain arrays so that padding in the record cannot reach the
        // hash. Floats go in by their bits, so even a difference in the last digit of rounding
        // changes the digest, and so does a different order of the particles.
        const float f[] = {p.x, p.y, p.speed, p.direction, p.orientation, p.alpha, p.size};
        const int32_t n[] = {p.type, p.age, p.life, static_cast<int32_t>(p.colour), p.wiggleSeed};
        mix(f, sizeof f);
        mix(n, sizeof n);
    }
    return h;
}

// A burst from an ellipse emitter with most features of a type switched on, then 60 steps.
void BurstAndRun(int32_t system, int32_t type, uint32_t seed)
{
    // Seeded before the burst, so the draws of the burst and of the 60 steps follow one fixed
    // sequence. One extra draw, or two in exchanged order, changes what comes after it.
    Random_Seed(seed);
    ParticleType_SetSize(type, 0.5f, 1.5f, -0.01f, 0.2f);
    ParticleType_SetSpeed(type, 1.0f, 3.0f, -0.02f, 0.5f);
    ParticleType_SetDirection(type, 0.0f, 360.0f, 1.0f, 10.0f);
    ParticleType_SetGravity(type, 0.05f, 270.0f);
    ParticleType_SetOrientation(type, 0.0f, 90.0f, 2.0f, 5.0f, true);
    ParticleType_SetLife(type, 30, 90);
    ParticleType_SetColourHSV(type, 0, 255, 100, 200, 150, 255);
    ParticleType_SetAlpha3(type, 1.0f, 0.7f, 0.0f);
    int32_t e = ParticleEmitter_Create(system);
    // The region is given as xmin, xmax, ymin, ymax, then shape 1, an ellipse, and distribution 1,
    // Gaussian.
    ParticleEmitter_SetRegion(system, e, 100, 200, 50, 150, 1, 1);
    ParticleEmitter_Burst(system, e, type, 200);
    for (int i = 0; i < 60; ++i)
        ParticleSystem_Update(system);
}

TEST_F(ParticleUpdateTest, ASeededBurstAndSixtyStepsReproduceExactly)
{
    BurstAndRun(system, type, 777);
    const int32_t count = ParticleSystem_ParticleCount(system);
    const uint64_t first = Digest(system);
    // Every particle that is left is younger than its life and its fields follow the type.
    const CParticleSystem* s = ParticleSystem_Get(system);
    for (int32_t i = 0; i < count; ++i) {
        const CParticle& p = *s->particles[i];
        // The particles come from one burst and have lived through the same 60 steps. One whose
        // life was 60 or less has been removed by now, so a longer life is required of the rest.
        EXPECT_EQ(p.age, 60);
        EXPECT_GT(p.life, 60);
        EXPECT_LE(p.life, 90);
        EXPECT_GE(p.direction, 0.0f);
        // Directions are brought back into one turn, although the type adds a degree per step and
        // gravity bends the path as well.
        EXPECT_LT(p.direction, 360.0f);
        // A particle that starts at size 0.5 and loses 0.01 per step would be at -0.1 after 60
        // steps without a stop at zero.
        EXPECT_GE(p.size, 0.0f);
    }
    // Lives are uniform in 30..90: about half of them exceed 60.
    EXPECT_GT(count, 60);
    // With whole lives equally likely, 30 of the 61 values exceed 60, so about 98 of 200 particles
    // are expected. The standard deviation is near 7, which puts both limits more than five
    // deviations away.
    EXPECT_LT(count, 140);

    // The second run has to start from the same empty system. The type needs no cleaning, since
    // BurstAndRun sets the same properties again.
    ParticleSystem_ClearParticles(system);
    ParticleEmitter_DestroyAll(system);
    BurstAndRun(system, type, 777);
    EXPECT_EQ(ParticleSystem_ParticleCount(system), count);
    EXPECT_EQ(Digest(system), first) << "the same seed gives the same particles";

    ParticleSystem_ClearParticles(system);
    ParticleEmitter_DestroyAll(system);
    BurstAndRun(system, type, 778);
    // Guards the check above: a digest that did not depend on the seed would pass it for nothing.
    EXPECT_NE(Digest(system), first);
}

TEST_F(ParticleUpdateTest, TheGoldenSeededRunStaysTheSame)
{
    // Recorded from this engine; a change here changes what every seeded game shows.
    BurstAndRun(system, type, 2024);
    // The count comes first: if it holds and the digest does not, the same number of particles
    // survived but their fields or order changed.
    EXPECT_EQ(ParticleSystem_ParticleCount(system), 96);
    EXPECT_EQ(Digest(system), 0xfd0146dbb14f9dcdull);
}

// Gravity is added to the speed before the particle moves. The first step therefore moves it by 1,
// from 10 to 11, and the second by 2, to 13; moving first would leave it at 11 after two steps.
// Direction 270 is downwards, where y grows.
TEST_F(ParticleUpdateTest, GravityFromRestGivesSpeedOneThenTwoDownwards)
{
    ParticleType_SetGravity(type, 1.0f, 270.0f);
    ParticleSystem_CreateParticles(system, 10, 10, type, 1);
    ParticleSystem_Update(system);
    CParticle& p = Particle(system, 0);
    EXPECT_FLOAT_EQ(p.speed, 1.0f);
    EXPECT_NEAR(p.direction, 270.0f, 1e-3);
    EXPECT_NEAR(p.y, 11.0f, 1e-4);
    EXPECT_NEAR(p.x, 10.0f, 1e-4);
    ParticleSystem_Update(system);
    EXPECT_FLOAT_EQ(p.speed, 2.0f);
    EXPECT_NEAR(p.y, 13.0f, 1e-4);
    EXPECT_NEAR(p.yprevious, 11.0f, 1e-4);
}

TEST_F(ParticleUpdateTest, AlphaTwoFadesLinearlyThroughAHalfAtHalfLife)
{
    ParticleType_SetAlpha2(type, 1.0f, 0.0f);
    ParticleType_SetLife(type, 20, 20);
    ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    EXPECT_FLOAT_EQ(Particle(system, 0).alpha, 1.0f);
    // Stops at age 19, where alpha is 0.05. The next step brings the age to the life of 20 and
    // removes the particle, so there is no record left on which to read alpha 0.
    for (int age = 1; age < 20; ++age) {
        ParticleSystem_Update(system);
        EXPECT_NEAR(Particle(system, 0).alpha, 1.0f - age / 20.0f, 1e-6) << "age " << age;
    }
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_ParticleCount(system), 0) << "removed in the pass its age reaches its life";
}

TEST_F(ParticleUpdateTest, ThreeColoursGiveTheMiddleColourAtHalfLife)
{
    ParticleType_SetColour3(type, 0x0000FF, 0x00FF00, 0xFF0000);
    ParticleType_SetLife(type, 10, 10);
    ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    EXPECT_EQ(Particle(system, 0).colour, 0x0000FFu);
    for (int i = 0; i < 5; ++i)
        ParticleSystem_Update(system);
    EXPECT_EQ(Particle(system, 0).colour, 0x00FF00u);
    ParticleSystem_Update(system);
    // Age 6 of 10 lies in the second half of the life, one step out of five past the middle: (6 -
    // 5) / 5 = 0.2 of the way from the second colour to the third.
    EXPECT_EQ(Particle(system, 0).colour, Colour_Merge(0x00FF00, 0xFF0000, 0.2f));
}

TEST_F(ParticleUpdateTest, RandomColourModesStayInTheirRanges)
{
    ParticleType_SetColourRGB(type, 10, 20, 100, 100, 200, 250);
    ParticleSystem_CreateParticles(system, 0, 0, type, 50);
    for (int32_t i = 0; i < 50; ++i) {
        // Red is in the lowest byte, then green, then blue. Green has equal limits and so must be
        // exactly 100.
        uint32_t c = Particle(system, i).colour;
        EXPECT_GE(c & 0xFF, 10u);
        EXPECT_LE(c & 0xFF, 20u);
        EXPECT_EQ((c >> 8) & 0xFF, 100u);
        // The shift is not masked, so this range also proves that nothing is stored above the blue
        // byte.
        EXPECT_GE(c >> 16, 200u);
        EXPECT_LE(c >> 16, 250u);
    }
    ParticleSystem_ClearParticles(system);
    ParticleType_SetColourMix(type, 0x000000, 0x0000FF);
    ParticleSystem_CreateParticles(system, 0, 0, type, 20);
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(Particle(system, i).colour & 0xFFFF00u, 0u) << "a mix of black and red is red only";
}

TEST_F(ParticleUpdateTest, ACreatedParticleTakesTheGivenColourUnlessItsTypeChangesColourOverLife)
{
    ParticleSystem_CreateParticlesColour(system, 5, 6, type, 0x123456, 3);
    ASSERT_EQ(ParticleSystem_ParticleCount(system), 3);
    // The step matters: the update must leave the given colour in place for a type with a single
    // colour. The default speed of 0 keeps x at 5.
    ParticleSystem_Update(system);
    EXPECT_EQ(Particle(system, 2).colour, 0x123456u);
    EXPECT_FLOAT_EQ(Particle(system, 0).x, 5.0f);

    // An unknown system and an unknown type both create nothing and raise no error.
    ParticleSystem_CreateParticles(99, 0, 0, type, 3);
    ParticleSystem_CreateParticles(system, 0, 0, 99, 3);
    EXPECT_EQ(ParticleSystem_ParticleCount(system), 3);
}

TEST_F(ParticleUpdateTest, TheArrayGrowsByAHundredAboveTheLiveCountOrToABurstsExactNeed)
{
    // Particles are added one at a time here. The array grows when it is full, to the live count
    // plus 100: at 0 to 100, and at 100 to 200.
    ParticleSystem_CreateParticles(system, 0, 0, type, 150);
    const CParticleSystem* s = ParticleSystem_Get(system);
    EXPECT_EQ(s->particleCount, 150);
    EXPECT_EQ(s->particleCapacity, 200) << "grown to 100, then to 100 + 100";
    int32_t e = ParticleEmitter_Create(system);
    // The burst knows its need beforehand: 150 + 70 = 220 is more than 200, so the array grows to
    // just that. Adding one by one would have taken it to 300.
    ParticleEmitter_Burst(system, e, type, 70);
    EXPECT_EQ(s->particleCapacity, 220);
    EXPECT_EQ(s->particleCount, 220);
}

// Shape 3 is the line from (0, 0) to (100, 50), so y is half of x. This holds only if both
// coordinates come from the same random position along the line.
TEST_F(ParticleUpdateTest, ALineEmitterPlacesEveryParticleOnItsDiagonal)
{
    int32_t e = ParticleEmitter_Create(system);
    ParticleEmitter_SetRegion(system, e, 0, 100, 0, 50, 3, 0);
    ParticleEmitter_Burst(system, e, type, 100);
    ASSERT_EQ(ParticleSystem_ParticleCount(system), 100);
    for (int32_t i = 0; i < 100; ++i) {
        const CParticle& p = Particle(system, i);
        EXPECT_NEAR(p.y, p.x / 2.0f, 1e-4);
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LE(p.x, 100.0f);
    }
}

// Mean distance from the region's centre, relative to its half size, of an ellipse burst.
float MeanRadius(int32_t system, int32_t type, int32_t distribution)
{
    ParticleSystem_ClearParticles(system);
    int32_t e = ParticleEmitter_Create(system);
    // The region is centred on the origin with a half size of 100, so a particle's distance from
    // (0, 0) divided by 100 is its relative radius.
    ParticleEmitter_SetRegion(system, e, -100, 100, -100, 100, 1, distribution);
    ParticleEmitter_Burst(system, e, type, 2000);
    // The particles stay when their emitter goes, so they can still be measured below.
    ParticleEmitter_Destroy(system, e);
    float sum = 0.0f;
    const int32_t n = ParticleSystem_ParticleCount(system);
    for (int32_t i = 0; i < n; ++i) {
        const CParticle& p = *ParticleSystem_Get(system)->particles[i];
        const float r = std::sqrt(p.x * p.x + p.y * p.y) / 100.0f;
        EXPECT_LE(r, 1.0001f) << "inside the ellipse";
        sum += r;
    }
    return sum / static_cast<float>(n);
}

TEST_F(ParticleUpdateTest, GaussianEmittersGatherAtTheCentreAndInverseGaussianAtTheBorder)
{
    const float linear = MeanRadius(system, type, 0);
    const float gaussian = MeanRadius(system, type, 1);
    const float inverse = MeanRadius(system, type, 2);
    // In a uniform disk the share of particles at radius r grows with r, which gives a mean radius
    // of 2/3. With 2000 particles the mean strays by about 0.005, well inside 0.03.
    EXPECT_NEAR(linear, 2.0f / 3.0f, 0.03f) << "uniform over a disk";
    EXPECT_LT(gaussian, linear - 0.15f);
    EXPECT_GT(inverse, linear + 0.1f);
}

// A count of -4 means one particle with a chance of 1 in 4, so 400 bursts give about 100. The
// deviation is near 9. No step is run between the bursts, so none of the particles can age and
// die.
TEST_F(ParticleUpdateTest, ANegativeBurstCountIsAChanceOfOne)
{
    int32_t e = ParticleEmitter_Create(system);
    for (int i = 0; i < 400; ++i)
        ParticleEmitter_Burst(system, e, type, -4);
    const int32_t n = ParticleSystem_ParticleCount(system);
    EXPECT_GT(n, 70);
    EXPECT_LT(n, 130);
}

TEST_F(ParticleUpdateTest, ANegativeStepCountSpawnsInAboutAQuarterOfTheSteps)
{
    int32_t child = ParticleType_Create();
    // Both lives are far longer than the 400 steps, so what was spawned is still there to be
    // counted.
    ParticleType_SetLife(child, 1000, 1000);
    ParticleType_SetLife(type, 1000, 1000);
    ParticleType_SetStep(type, -4, child);
    ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    for (int i = 0; i < 400; ++i)
        ParticleSystem_Update(system);
    // Leaves out the parent. The children's type has no step spawn of its own, so their number
    // grows only through the one parent.
    const int32_t children = ParticleSystem_ParticleCount(system) - 1;
    EXPECT_GT(children, 70);
    EXPECT_LT(children, 130);
}

TEST_F(ParticleUpdateTest, DeathSpawnsAppearWhereTheParticleDied)
{
    int32_t child = ParticleType_Create();
    ParticleType_SetLife(child, 50, 50);
    ParticleType_SetLife(type, 3, 3);
    // Speed 2 takes the particle to x = 2 and then 4. In the third step its age reaches 3 and it
    // dies before moving again, so the children appear at 4, not 6.
    ParticleType_SetSpeed(type, 2, 2, 0, 0);
    ParticleType_SetDeath(type, 5, child);
    ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    for (int i = 0; i < 3; ++i)
        ParticleSystem_Update(system);
    ASSERT_EQ(ParticleSystem_ParticleCount(system), 5);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Particle(system, i).type, child);
        EXPECT_FLOAT_EQ(Particle(system, i).x, 4.0f) << "two steps of motion before the death";
        EXPECT_EQ(Particle(system, i).age, 1) << "made in the pass and aged in it too";
    }
}

TEST_F(ParticleUpdateTest, AChainOfShortLivedDeathSpawnsEndsWithinTheStep)
{
    // Every particle dies in the pass it is made in and makes two of its own kind.
    ParticleType_SetLife(type, 1, 1);
    ParticleType_SetDeath(type, 2, type);
    ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    ParticleSystem_Update(system);
    // One particle leaves two, those leave four, so generation g has 2^g particles. The earlier
    // generations are dead and removed, and what remains is the last one alone, not yet advanced.
    const int32_t bound = 1 << PARTICLE_SPAWN_GENERATIONS;
    EXPECT_EQ(ParticleSystem_ParticleCount(system), bound) << "the generation past the bound waits for the next step";
    for (int32_t i = 0; i < bound; ++i)
        ASSERT_EQ(Particle(system, i).age, 0);
    // With a death count of 0 the chain ends: the waiting particles reach their life of 1 in the
    // next step and leave nothing behind.
    ParticleType_SetDeath(type, 0, type);
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_ParticleCount(system), 0);
}

TEST_F(ParticleUpdateTest, AStepTypeEqualToTheOwnTypeIsAScriptErrorAndTheDeadAreStillRemoved)
{
    ParticleType_SetLife(type, 1, 1);
    int32_t stepper = ParticleType_Create();
    ParticleType_SetStep(stepper, 1, stepper);
    // These two are made before the stepper and so come ahead of it in the array: they have
    // already died when the stepper raises the error. The removal of the dead has to happen even
    // though the exception leaves the update.
    ParticleSystem_CreateParticles(system, 0, 0, type, 2);
    ParticleSystem_CreateParticles(system, 0, 0, stepper, 1);
    bool thrown = false;
    try {
        ParticleSystem_Update(system);
    } catch (const ZBQILException&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    ASSERT_EQ(ParticleSystem_ParticleCount(system), 1);
    EXPECT_EQ(Particle(system, 0).type, stepper);
}

TEST_F(ParticleUpdateTest, EmitterStreamsCreateParticlesAfterThePassesAndAutomaticUpdateChoosesTheSystems)
{
    int32_t e = ParticleEmitter_Create(system);
    ParticleEmitter_SetRegion(system, e, 0, 10, 0, 10, 0, 0);
    ParticleEmitter_SetStream(system, e, type, 3);
    ParticleSystem_UpdateAll();
    // The stream is served after the existing particles are advanced, so the new ones do not age
    // in the step that makes them.
    ASSERT_EQ(ParticleSystem_ParticleCount(system), 3);
    EXPECT_EQ(Particle(system, 0).age, 0) << "first advanced in the next step";
    // With the automatic update off, UpdateAll passes the system over entirely: nothing ages and
    // the stream adds nothing.
    ParticleSystem_SetAutomaticUpdate(system, false);
    ParticleSystem_UpdateAll();
    EXPECT_EQ(ParticleSystem_ParticleCount(system), 3);
    // A direct update does not look at that flag. It ages the first three particles and then lets
    // the stream add three more.
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_ParticleCount(system), 6);
    EXPECT_EQ(Particle(system, 0).age, 1);
}

TEST_F(ParticleUpdateTest, WigglesMoveWithoutChangingTheStoredSpeed)
{
    ParticleType_SetSpeed(type, 2, 2, 0, 1);
    ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    ParticleSystem_Update(system);
    const CParticle& p = Particle(system, 0);
    EXPECT_FLOAT_EQ(p.speed, 2.0f);
    // Repeats the engine's wiggle formula: the age, here 1, plus four times the seed runs through
    // a cycle of 20 steps. Divided by 5 and folded back at 2, it becomes a wave between 0 and 2.
    const int32_t n = 1 + 4 * p.wiggleSeed;
    float t = static_cast<float>(n % 20) / 5.0f;
    if (t > 2.0f) t = 4.0f - t;
    // Less 1, the wave lies between -1 and 1 and is added to the speed for the move only. With
    // seed 3, n is 13, 13 / 5 = 2.6 folds to 1.4, and x becomes 2 + 0.4 = 2.4.
    EXPECT_NEAR(p.x, 2.0f + (t - 1.0f), 1e-4);
}

} // namespace
