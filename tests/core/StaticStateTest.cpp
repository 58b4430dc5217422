#include "core/MemoryManager.h"
#include "core/Random.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Copied during static initialisation, before any test can reseed or set up anything.
const Well512State g_generatorAtStart = g_Well512;
const bool g_poolsAtStart = MemoryManager_PoolsEnabled();

TEST(StaticState, GeneratorStartsSeededWithZero)
{
    Well512State expected;
    Well512_Seed(expected, 0);
    EXPECT_EQ(g_generatorAtStart.seed, 0u);
    EXPECT_EQ(g_generatorAtStart.index, 0u);
    EXPECT_EQ(std::memcmp(g_generatorAtStart.state, expected.state, sizeof expected.state), 0);
}

TEST(StaticState, MemoryManagerStartsWithoutPools) { EXPECT_FALSE(g_poolsAtStart); }

} // namespace
