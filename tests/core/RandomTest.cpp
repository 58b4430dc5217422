/*
 * Checks the random number generator against fixed numbers and against a second implementation
 * that shares no code with it. Random_Seed, Random_Next, Random_Int and Random_Real work on one
 * global state, so a test seeds it before drawing and does not depend on what ran earlier. To
 * predict a scaled or bounded result, a test seeds a local Well512State alike and steps it once
 * per call, which also shows that each call uses exactly one draw.
 */
#include "core/Random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

// A second, separately written WELL512a: the generator as usually published,
// a ring of sixteen words with named taps and the matrix steps spelled out.
class ReferenceWell512
{
public:
    explicit ReferenceWell512(uint32_t seed)
    {
        uint32_t x = seed;
        for (int k = 0; k < 16; ++k) {
            // The shifted word, not the full product, feeds the next round, so every word stays
            // below 65536. From seed 0 the words begin 38, 162, 567.
            x = static_cast<uint32_t>((static_cast<uint64_t>(x) * 214013u + 2531011u) & 0xFFFFFFFFu) >> 16;
            v[k] = x;
        }
    }
    uint32_t Next()
    {
        auto shl = [](uint32_t w, int t) { return static_cast<uint32_t>(w << t); };
        // The four words are read before anything is written, because the step overwrites two of
        // them: slot r and slot r - 1.
        uint32_t v0 = v[r], vm1 = v[(r + 13) % 16], vm2 = v[(r + 9) % 16], vrm1 = v[(r + 15) % 16];
        uint32_t z0 = vrm1;
        uint32_t z1 = (v0 ^ shl(v0, 16)) ^ (vm1 ^ shl(vm1, 15));
        uint32_t z2 = vm2 ^ (vm2 >> 11);
        uint32_t newV1 = z1 ^ z2;
        uint32_t newV0 = (z0 ^ shl(z0, 2)) ^ (z1 ^ shl(z1, 18)) ^ shl(z2, 28) ^ (newV1 ^ (shl(newV1, 5) & 0xDA442D24u));
        v[r] = newV1;
        // Adding 15 modulo 16 moves one slot back without the unsigned index going below zero.
        r = (r + 15) % 16;
        v[r] = newV0;
        return newV0;
    }

private:
    uint32_t v[16];
    unsigned r = 0;
};

TEST(Random, SeedFillsWordsFromTheCongruentialGenerator)
{
    Random_Seed(0);
    // x = (x * 214013 + 2531011) >> 16 from x = 0: 2531011 >> 16 = 38, (38 * 214013 + 2531011) >> 16 = 162.
    EXPECT_EQ(g_Well512.state[0], 38u);
    EXPECT_EQ(g_Well512.state[1], 162u);
    EXPECT_EQ(g_Well512.index, 0u);
    EXPECT_EQ(g_Well512.seed, 0u);
    for (uint32_t w : g_Well512.state) EXPECT_LT(w, 65536u);

    Random_Seed(77);
    EXPECT_EQ(g_Well512.seed, 77u);
}

// Literal outputs catch a change to the seeding or the step even if the reference class were
// changed in the same way.
TEST(Random, GoldenSequences)
{
    struct Case
    {
        uint32_t seed;
        uint32_t first[5];
    } cases[] = {
        {0, {3473694700u, 3873705934u, 1301109006u, 3997463045u, 2359719656u}},
        {1, {2919988226u, 2546849733u, 2232964317u, 3524868171u, 3653090644u}},
    };
    for (const Case& c : cases) {
        Random_Seed(c.seed);
        for (uint32_t expected : c.first) EXPECT_EQ(Random_Next(), expected) << "seed " << c.seed;
    }
}

TEST(Random, MatchesTheReferenceGeneratorOverLongRuns)
{
    for (uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
        ReferenceWell512 ref(seed);
        Random_Seed(seed);
        // 5000 draws go round the sixteen words more than 300 times. ASSERT stops at the first
        // mismatch, which the message locates by seed and draw.
        for (int k = 0; k < 5000; ++k) ASSERT_EQ(Random_Next(), ref.Next()) << "seed " << seed << " draw " << k;
    }
}

TEST(Random, ReseedingRepeatsTheSequence)
{
    Random_Seed(1234);
    uint32_t a[8];
    for (uint32_t& x : a) x = Random_Next();
    Random_Seed(1234);
    for (uint32_t x : a) EXPECT_EQ(Random_Next(), x);
}

TEST(Random, InitialStateIsSeedZero)
{
    Well512State fresh;
    Well512_Seed(fresh, 0);
    Well512State copy = fresh;
    // A generator seeded with 0 behaves as the one set up before the program starts.
    Random_Seed(0);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(Well512_Next(copy), Random_Next());
}

TEST(Random, IntTakesTheDrawModuloTheBound)
{
    struct Case
    {
        int32_t n;
        // The bound is the magnitude of n, held unsigned because that of INT_MIN, 2^31, does not
        // fit in int32_t.
        uint32_t bound;
    } cases[] = {{10, 10}, {-10, 10}, {1, 1}, {INT_MAX, 0x7FFFFFFFu}, {INT_MIN, 0x80000000u}};
    for (const Case& c : cases) {
        Random_Seed(99);
        Well512State mirror;
        Well512_Seed(mirror, 99);
        for (int k = 0; k < 50; ++k) {
            uint32_t expected = Well512_Next(mirror) % c.bound;
            ASSERT_EQ(Random_Int(c.n), expected) << "n " << c.n;
        }
    }
}

// A modulo by zero is undefined in C++, so a bound of 0 must give 0 without reaching it.
TEST(Random, IntOfZeroDoesNotDivide)
{
    Random_Seed(5);
    EXPECT_EQ(Random_Int(0), 0u);
}

TEST(Random, RealScalesTheDraw)
{
    Random_Seed(3);
    Well512State mirror;
    Well512_Seed(mirror, 3);
    for (int k = 0; k < 200; ++k) {
        double unit = Random_Real(1.0);
        EXPECT_GE(unit, 0.0);
        EXPECT_LT(unit, 1.0);
        // Dividing by 2^32 keeps even the largest draw, 2^32 - 1, below 1.
        EXPECT_DOUBLE_EQ(unit, Well512_Next(mirror) / 4294967296.0);
    }
    double scaled = Random_Real(50.0);
    EXPECT_DOUBLE_EQ(scaled, Well512_Next(mirror) / 4294967296.0 * 50.0);
}

} // namespace
