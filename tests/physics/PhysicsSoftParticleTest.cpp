// Physics particles that act on each other beyond pressure: springs that keep a pair at its distance, elastic
// triads that keep a body's shape, surface tension that holds a drop together, colour mixing where particles
// touch, and the bonds going with the particles that are destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "PhysicsParticleFixture.h"

namespace {

constexpr uint32_t kSpring = 1u << 3;
constexpr uint32_t kElastic = 1u << 4;
constexpr uint32_t kTensile = 1u << 7;
constexpr uint32_t kColourMixing = 1u << 8;

b2Vec2 Centroid(const std::vector<b2Vec2>& points)
{
    b2Vec2 c(0.0f, 0.0f);
    for (const b2Vec2& p : points)
        c += p;
    return (1.0f / static_cast<float>(points.size())) * c;
}

// The largest distance of a particle from where the rest shape puts it, once the shape is moved and turned to fit
// best (pixels).
float ShapeError(const std::vector<b2Vec2>& rest, const std::vector<b2Vec2>& now)
{
    const b2Vec2 c0 = Centroid(rest), c1 = Centroid(now);
    float s = 0.0f, c = 0.0f;
    for (size_t i = 0; i < rest.size(); ++i) {
        s += b2Cross(rest[i] - c0, now[i] - c1);
        c += b2Dot(rest[i] - c0, now[i] - c1);
    }
    const b2Rot turn(std::atan2(s, c));
    float worst = 0.0f;
    for (size_t i = 0; i < rest.size(); ++i)
        worst = std::max(worst, (b2Mul(turn, rest[i] - c0) - (now[i] - c1)).Length());
    return worst;
}

float Width(const std::vector<b2Vec2>& points)
{
    float lo = points[0].x, hi = points[0].x;
    for (const b2Vec2& p : points) {
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
    }
    return hi - lo;
}

// Every spring at its rest distance and every triad at its rest shape while the particles lie still: a bond that
// kept an index of a particle that moved (or went) would join two others.
void ExpectBondsAtRest(const CPhysicsParticles& particles, const char* when)
{
    SCOPED_TRACE(when);
    const b2Vec2* p = particles.Positions();
    for (const PhysicsParticlePair& pair : particles.Pairs()) {
        ASSERT_LT(std::max(pair.a, pair.b), particles.Count());
        EXPECT_NEAR((p[pair.b] - p[pair.a]).Length(), pair.distance, 1e-4f) << pair.a << "-" << pair.b;
    }
    for (const PhysicsParticleTriad& t : particles.Triads()) {
        ASSERT_LT(std::max({t.a, t.b, t.c}), particles.Count());
        const b2Vec2 centroid = (1.0f / 3.0f) * (p[t.a] + p[t.b] + p[t.c]);
        EXPECT_NEAR((p[t.a] - centroid - t.pa).Length(), 0.0f, 1e-4f);
        EXPECT_NEAR((p[t.b] - centroid - t.pb).Length(), 0.0f, 1e-4f);
        EXPECT_NEAR((p[t.c] - centroid - t.pc).Length(), 0.0f, 1e-4f);
    }
}

int32_t BondsOf(const CPhysicsParticles& particles, int32_t index, int32_t* triads)
{
    int32_t pairs = 0;
    *triads = 0;
    for (const PhysicsParticlePair& pair : particles.Pairs())
        pairs += pair.a == index || pair.b == index ? 1 : 0;
    for (const PhysicsParticleTriad& t : particles.Triads())
        *triads += t.a == index || t.b == index || t.c == index ? 1 : 0;
    return pairs;
}

// A box of 9 by 9 particles (7.5 pixels apart) falls 80 pixels onto a floor: the impact squashes it, and its
// triads bring it back to its shape (sagging a little under its own weight), where a box of plain particles, or
// of elastic ones in a group of strength 0, flows apart.
TEST_F(PhysicsParticleGame, AnElasticBoxDroppedOnAFixtureComesBackToItsShape)
{
    Bind(BoxFixture(400, 10, 0.0f), D().First(thing)); // a static floor with its top at y = 290
    const auto box = [&] { Box(30, 30); };
    const int32_t elastic = FlaggedGroup(kElastic, box, 100, 180);
    const int32_t plain = FlaggedGroup(0, box, 300, 180);
    const int32_t weak = FlaggedGroup(kElastic, box, 500, 180, 0xFFFFFF, 0);
    const std::vector<b2Vec2> restElastic = PositionsOf(elastic), restPlain = PositionsOf(plain);
    const std::vector<b2Vec2> restWeak = PositionsOf(weak);
    ASSERT_EQ(restElastic.size(), 81u);
    // A square grid cut into two triangles a square, for each of the two elastic boxes.
    EXPECT_EQ(Particles().Triads().size(), 2u * 128u);
    EXPECT_TRUE(Particles().Pairs().empty());
    float squashed = 0.0f;
    for (int32_t frame = 0; frame < 120; ++frame) {
        D().RunFrames(1);
        squashed = std::max(squashed, ShapeError(restElastic, PositionsOf(elastic)));
    }
    EXPECT_GT(squashed, 8.0f); // the landing did deform it
    D().RunFrames(300);
    for (int32_t frame = 0; frame < 60; ++frame) {
        D().RunFrames(1);
        const std::vector<b2Vec2> now = PositionsOf(elastic);
        ASSERT_LT(ShapeError(restElastic, now), 5.0f) << "frame " << frame;
        for (const b2Vec2& p : now)
            ASSERT_LT(p.y, 290.0f);
    }
    EXPECT_NEAR(Centroid(PositionsOf(elastic)).y, 257.0f, 5.0f); // resting on the floor
    EXPECT_NEAR(Centroid(PositionsOf(elastic)).x, 100.0f, 5.0f); // where it fell: as stiff against either shear
    EXPECT_GT(ShapeError(restPlain, PositionsOf(plain)), 30.0f);
    EXPECT_GT(ShapeError(restWeak, PositionsOf(weak)), 30.0f);
}

// Two spring particles 8 pixels apart (within a particle diameter of 10) fly apart at 120 pixels a second, and a
// row of three spins about its middle: the springs hold them at their distance. A group of strength 0 has
// springs that hold nothing; without a world's gravity nothing else moves them.
TEST_F(PhysicsParticleGame, ASpringPairKeepsItsDistance)
{
    Call("physics_particle_set_gravity_scale", {Real(0)});
    const int32_t a = MovingParticle(kSpring, 100, 100, -60, 0);
    const int32_t b = MovingParticle(kSpring, 108, 100, 60, 0);
    auto spinningRow = [&](double x, double strength) {
        Call("physics_particle_group_begin", {Real(kSpring), Real(0), Real(x), Real(300), Real(0), Real(0), Real(0),
                                              Real(180), Real(0xFFFFFF), Real(1), Real(strength), Real(0)});
        Box(8, 1);
        return static_cast<int32_t>(CallReal("physics_particle_group_end", {}));
    };
    const int32_t held = spinningRow(300, 1);
    const int32_t loose = spinningRow(600, 0);
    ASSERT_EQ(CallReal("physics_particle_group_count", {Real(held)}), 3.0);
    D().RunFrames(60);
    // The two made together became one spring; each row has two, between neighbours 7.5 pixels apart.
    ASSERT_EQ(Particles().Pairs().size(), 5u);
    const std::vector<b2Vec2> p = PositionsOf();
    EXPECT_NEAR((p[static_cast<size_t>(b)] - p[static_cast<size_t>(a)]).Length(), 8.0f, 0.8f);
    const std::vector<b2Vec2> row = PositionsOf(held);
    EXPECT_NEAR((row[1] - row[0]).Length(), 7.5f, 0.8f);
    EXPECT_NEAR((row[2] - row[1]).Length(), 7.5f, 0.8f);
    const std::vector<b2Vec2> apart = PositionsOf(loose);
    EXPECT_GT((apart[2] - apart[0]).Length(), 30.0f);
    // The flags read back as they were given.
    int32_t n = 0;
    IBuffer* flags = ReadBack(held, 1, &n);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(Peek(flags, 4 * i, BUFFER_U32), static_cast<double>(kSpring));
}

// Two drops of radius 30 pixels spin at 90 degrees a second with nothing else acting on them: the plain one flies
// apart, the tensile one holds together.
TEST_F(PhysicsParticleGame, ATensileDropStaysTogetherWhereAPlainOneSpreads)
{
    Call("physics_particle_set_gravity_scale", {Real(0)});
    auto spinningDrop = [&](uint32_t flags, double x) {
        Call("physics_particle_group_begin", {Real(flags), Real(0), Real(x), Real(200), Real(0), Real(0), Real(0),
                                              Real(90), Real(0xFFFFFF), Real(1), Real(1), Real(0)});
        Circle(30);
        return static_cast<int32_t>(CallReal("physics_particle_group_end", {}));
    };
    const int32_t tensile = spinningDrop(kTensile, 200);
    const int32_t plain = spinningDrop(0, 700);
    const float start = Width(PositionsOf(tensile));
    ASSERT_NEAR(start, Width(PositionsOf(plain)), 1.0f);
    for (int32_t second = 0; second < 4; ++second) {
        D().RunFrames(60);
        EXPECT_LT(Width(PositionsOf(tensile)), start + 8.0f) << "second " << second;
    }
    EXPECT_GT(Width(PositionsOf(plain)), 3.0f * start);
}

// One-particle groups 5 pixels apart, red and blue: each step every channel of each moves the share (the mixing
// strength 0.5 times the weaker group's strength, at most 1) of half the difference towards the other's.
TEST_F(PhysicsParticleGame, TouchingColourMixingParticlesMixAtTheirStrength)
{
    struct Case
    {
        const char* what;
        uint32_t flagsA, flagsB;
        double strengthA, strengthB;
        uint32_t redA; // after one step; blue is the mirror
    };
    Call("physics_particle_set_gravity_scale", {Real(0)});
    for (const Case& c : {Case{"strength 1", kColourMixing, kColourMixing, 1, 1, 192},
                          Case{"the weaker of 1 and 0.5", kColourMixing, kColourMixing, 1, 0.5, 224},
                          Case{"meeting in the middle", kColourMixing, kColourMixing, 4, 4, 128},
                          Case{"strength 0", kColourMixing, kColourMixing, 0, 1, 255},
                          Case{"one that does not mix", kColourMixing, 0, 1, 1, 255}}) {
        SCOPED_TRACE(c.what);
        const auto one = [&] { Box(1, 1); };
        const int32_t a = FlaggedGroup(c.flagsA, one, 100, 100, 0x0000FF, c.strengthA);
        const int32_t b = FlaggedGroup(c.flagsB, one, 105, 100, 0xFF0000, c.strengthB);
        ASSERT_EQ(CallReal("physics_particle_group_count", {Real(a)}), 1.0);
        ASSERT_EQ(CallReal("physics_particle_group_count", {Real(b)}), 1.0);
        D().RunFrames(1);
        const uint32_t colourA = ColoursOf(a)[0], colourB = ColoursOf(b)[0];
        EXPECT_EQ((colourA >> 16) & 0xFF, c.redA);
        EXPECT_EQ(colourA & 0xFF, 255 - c.redA); // blue
        EXPECT_EQ((colourB >> 16) & 0xFF, 255 - c.redA);
        EXPECT_EQ(colourB & 0xFF, c.redA);
        EXPECT_EQ(colourA >> 24, 255u);
        Call("physics_particle_group_delete", {Real(a)});
        Call("physics_particle_group_delete", {Real(b)});
        D().RunFrames(1);
    }
}

// Two boxes side by side, red and blue: the colours spread across where they touch, the red shared out between
// them and the far sides least changed.
TEST_F(PhysicsParticleGame, TwoTouchingGroupsMixTowardsEachOthersColour)
{
    Call("physics_particle_set_gravity_scale", {Real(0)});
    const auto box = [&] { Box(15, 15); };
    const int32_t red = FlaggedGroup(kColourMixing, box, 100, 100, 0x0000FF);
    const int32_t blue = FlaggedGroup(kColourMixing, box, 130, 100, 0xFF0000);
    D().RunFrames(30);
    auto meanRed = [&](int32_t slot) {
        double sum = 0;
        const std::vector<uint32_t> colours = ColoursOf(slot);
        for (uint32_t c : colours)
            sum += (c >> 16) & 0xFF;
        return sum / static_cast<double>(colours.size());
    };
    EXPECT_LT(meanRed(red), 250.0);
    EXPECT_GT(meanRed(blue), 5.0);
    EXPECT_NEAR(meanRed(red) + meanRed(blue), 255.0, 2.0); // rounding only
    const std::vector<b2Vec2> where = PositionsOf(blue);
    const std::vector<uint32_t> colours = ColoursOf(blue);
    for (size_t i = 0; i < where.size(); ++i) {
        if (where[i].x > 140.0f) {
            EXPECT_LT((colours[i] >> 16) & 0xFF, 128u) << "far side particle " << i;
        }
    }
}

// Bonds go with their particles: a deleted group's springs and triads, a deleted particle's own; the rest keep
// their particles as the indices move down, and a join keeps both groups' bonds and bonds them where they touch.
TEST_F(PhysicsParticleGame, DestroyingParticlesAndGroupsRemovesTheirBonds)
{
    Call("physics_particle_set_gravity_scale", {Real(0)});
    const uint32_t flags = kSpring | kElastic;
    const auto box = [&] { Box(15, 15); };
    const int32_t first = FlaggedGroup(flags, box, 100, 100);
    const size_t pairsFirst = Particles().Pairs().size(), triadsFirst = Particles().Triads().size();
    ASSERT_GT(pairsFirst, 0u);
    ASSERT_GT(triadsFirst, 0u);
    const int32_t second = FlaggedGroup(flags, box, 300, 100);
    const size_t pairsSecond = Particles().Pairs().size() - pairsFirst;
    const size_t triadsSecond = Particles().Triads().size() - triadsFirst;
    Call("physics_particle_group_delete", {Real(first)});
    D().RunFrames(1);
    EXPECT_EQ(Particles().Pairs().size(), pairsSecond);
    EXPECT_EQ(Particles().Triads().size(), triadsSecond);
    ExpectBondsAtRest(Particles(), "after the group's deletion");

    // A particle inside the box takes its springs and triads with it.
    const int32_t middle = static_cast<int32_t>(CallReal("physics_particle_group_count", {Real(second)})) / 2;
    int32_t itsTriads = 0;
    const int32_t itsPairs = BondsOf(Particles(), middle, &itsTriads);
    EXPECT_EQ(itsPairs, 4);
    EXPECT_GT(itsTriads, 0);
    Call("physics_particle_delete", {Real(middle)});
    D().RunFrames(1);
    EXPECT_EQ(Particles().Pairs().size(), pairsSecond - static_cast<size_t>(itsPairs));
    EXPECT_EQ(Particles().Triads().size(), triadsSecond - static_cast<size_t>(itsTriads));
    ExpectBondsAtRest(Particles(), "after the particle's deletion");

    // A box beside it on the right (its particles one spacing away), joined to it: bonds of both, and new ones across
    // the seam.
    const size_t before = Particles().Pairs().size(), triadsBefore = Particles().Triads().size();
    const int32_t third = FlaggedGroup(flags, box, 337.5, 100);
    const size_t pairsThird = Particles().Pairs().size() - before;
    const size_t triadsThird = Particles().Triads().size() - triadsBefore;
    Call("physics_particle_group_join", {Real(third), Real(second)});
    EXPECT_GT(Particles().Pairs().size(), before + pairsThird);
    EXPECT_GT(Particles().Triads().size(), triadsBefore + triadsThird);
    ExpectBondsAtRest(Particles(), "after the join");
    D().RunFrames(1);
    ExpectBondsAtRest(Particles(), "a step after the join");
    Call("physics_particle_group_delete", {Real(third)});
    D().RunFrames(1);
    EXPECT_TRUE(Particles().Pairs().empty());
    EXPECT_TRUE(Particles().Triads().empty());
    EXPECT_EQ(CallReal("physics_particle_count", {}), 0.0);
}

// Particles made together at one point are a heap with no shape or spacing to keep: only its last few (each with
// at most 64 partners after it) are bonded, by springs; it gets no triads. Bonding every one of them to every
// other would take the square of the heap's size in springs and its cube in time.
TEST_F(PhysicsParticleGame, AHeapOfElasticParticlesAtOnePointGetsFewBonds)
{
    Call("physics_particle_set_gravity_scale", {Real(0)});
    for (int32_t i = 0; i < 300; ++i)
        MovingParticle(kSpring | kElastic, 100, 100, 0, 0);
    D().RunFrames(2);
    EXPECT_EQ(Particles().Count(), 300);
    EXPECT_EQ(Particles().Pairs().size(), 64u * 65u / 2u);
    EXPECT_TRUE(Particles().Triads().empty());
}

} // namespace
