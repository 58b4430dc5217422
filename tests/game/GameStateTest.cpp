// The global game state after the script-file bodies ran: the start values, the sector tables and the fourteen
// waves with their spawn patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "GameFunctions.h"
#include "core/CInstance.h"
#include "core/Random.h"
#include "support/GameDriver.h"

using game::Value;

namespace {

std::vector<double> Numbers(const Value& array)
{
    std::vector<double> out;
    for (int32_t i = 0; i < array.Length(); ++i)
        out.push_back(array.At(i).Real());
    return out;
}

class GameState : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(d.Start()) << d.Error(); }
    GameDriver d;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};

TEST_F(GameState, TheBodiesSetEveryGlobalToItsStartValue)
{
    struct Row
    {
        const char* name;
        double value;
    } rows[] = {{"shake", 0},         {"tunnel_sides", 8}, {"starting_sector", 0}, {"sector", 0},
                {"level", 0},         {"current_color", 0}, {"view_x", 0},         {"view_y", 32},
                {"view_rot", 0},      {"curve", 0},         {"twist", 0},          {"layer", -1},
                {"music", -1},        {"player_count", 1},  {"last_player_x", 8},  {"game_score", 0},
                {"endless_speed", 0}};
    for (const Row& r : rows) {
        Value v = d.Global(r.name);
        ASSERT_TRUE(v.IsNumber()) << r.name;
        EXPECT_EQ(v.Real(), r.value) << r.name;
    }
    EXPECT_EQ(d.Global("game_mode").Kind(), static_cast<uint32_t>(KIND_INT64));
    EXPECT_EQ(d.Global("game_mode").I64(), 0);
    EXPECT_EQ(d.Global("challenge_type").Kind(), static_cast<uint32_t>(KIND_INT64));
    EXPECT_EQ(d.Global("challenge_type").I64(), 0);
    for (const char* id : {"ch_sd", "ch_sj", "ch_sa_em", "ch_sa_am", "ch_oc", "ch_lp_em", "ch_lp_am", "ch_br"}) {
        std::string text = d.Global(id).Text();
        ASSERT_EQ(text.size(), 36u) << id;
        for (size_t i = 0; i < text.size(); ++i) {
            bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            char c = text[i];
            EXPECT_TRUE(dash ? c == '-' : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) << id << " " << text;
        }
    }
}

TEST_F(GameState, SectorTablesHoldTheirRows)
{
    std::vector<std::vector<double>> sector = {{0, 2},
                                               {0, 0, 0, 2, 4, 10, 10},
                                               {0, 2, 3, 4},
                                               {0, 0, 2, 4, 6, 10, 11, 11},
                                               {1, 2, 8, 8, 8},
                                               {1, 1, 2, 3, 4, 6, 7, 7, 7},
                                               {1, 1, 3, 5, 5, 6, 7, 10, 11},
                                               {1, 2, 3, 4, 5, 6, 12, 12, 12},
                                               {12, 5, 9, 9, 9}};
    std::vector<std::vector<double>> repeating = {{1, 2, 3, 4, 5, 6, 10, 11},    {0, 2, 4, 5, 12, 12, 13, 13},
                                                  {1, 3, 4, 5, 6, 7, 8, 8, 8},   {0, 2, 3, 4, 5, 7, 12, 13},
                                                  {1, 4, 5, 6, 10, 10, 11, 11}, {1, 3, 4, 5, 6, 7, 9, 9, 9}};
    Value sw = d.Global("sector_waves");
    ASSERT_EQ(sw.Length(), 9);
    for (int32_t s = 0; s < 9; ++s)
        EXPECT_EQ(Numbers(sw.At(s)), sector[static_cast<size_t>(s)]) << "sector " << s;
    Value rw = d.Global("repeating_waves");
    ASSERT_EQ(rw.Length(), 6);
    for (int32_t s = 0; s < 6; ++s)
        EXPECT_EQ(Numbers(rw.At(s)), repeating[static_cast<size_t>(s)]) << "element " << s;
    EXPECT_EQ(Numbers(d.Global("endless_wave")),
              (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(Numbers(d.Global("sector_sides")),
              (std::vector<double>{8, 6, 4, 12, 5, 3, 7, 8, 6, 4, 10, 5, 3, 7, 14, 13}));
}

TEST_F(GameState, WavesHoldTheirLengthsAndDelays)
{
    Value waves = d.Global("waves");
    ASSERT_EQ(waves.Length(), 14);
    // Waves 10 and 11 evaluate their functions with the start value of 8 sides.
    double enemies[] = {12, 16, 16, 16, 8, 8, 10.6666666666667, 28, 1, 1, 16, 64.0 / 6, 128, 12};
    double delays[] = {30, 30, 10, 30, 15, 15, 5, 12, 60, 60, 24, 48, 5, 45};
    for (int32_t i = 0; i < 14; ++i) {
        Value w = waves.At(i);
        EXPECT_TRUE(w.Get(VAR_NAME(spawn)).IsMethod()) << i;
        EXPECT_DOUBLE_EQ(w.Get(VAR_NAME(position)).Real(), enemies[i]) << i;
        EXPECT_DOUBLE_EQ(w.Get(VAR_NAME(counter)).Real(), delays[i]) << i;
        EXPECT_EQ(w.Get(VAR_NAME(enemies)).IsMethod(), i == 10 || i == 11) << i;
    }
    // The value functions follow the sides: 3 sides give wave 10 a length of 2.25 and a delay of 52.
    GLOBAL_VAR(tunnel_sides) = 3;
    EXPECT_DOUBLE_EQ(CALL_METHOD(waves.At(10).Get(VAR_NAME(enemies)))().Real(), 2.25);
    EXPECT_DOUBLE_EQ(CALL_METHOD(waves.At(10).Get(VAR_NAME(delay)))().Real(), 52);
    EXPECT_DOUBLE_EQ(CALL_METHOD(waves.At(11).Get(VAR_NAME(enemies)))().Real(), 1.5);
    EXPECT_DOUBLE_EQ(CALL_METHOD(waves.At(11).Get(VAR_NAME(delay)))().Real(), 78);
}

struct Spawned
{
    int32_t object;
    double x, y;
    Value dir, xspeed;
};

class Waves : public GameState
{
protected:
    // Runs wave w's spawn with the given position and player x on the room's instance layer; returns what it made.
    std::vector<Spawned> Spawn(int32_t w, double position, double playerX)
    {
        GLOBAL_VAR(layer) = CALL_BUILTIN(layer_get_id)("Instances");
        Value wave = GLOBAL_VAR(waves).At(w);
        wave.Set(VAR_NAME(position), position);
        std::vector<CInstance*> before = All();
        CALL_METHOD(wave.Get(VAR_NAME(spawn)))(wave, playerX);
        std::vector<CInstance*> made = All();
        std::sort(made.begin(), made.end(), [](CInstance* a, CInstance* b) { return a->m_id < b->m_id; });
        std::vector<Spawned> out;
        for (CInstance* i : made) {
            if (std::find(before.begin(), before.end(), i) != before.end()) continue;
            out.push_back({i->m_objectIndex, d.Variable(i, "x").Real(), d.Variable(i, "y").Real(),
                           d.Variable(i, "dir"), d.Variable(i, "xspeed")});
        }
        return out;
    }
    std::vector<CInstance*> All()
    {
        std::vector<CInstance*> all;
        for (int32_t o : {obj_invader, obj_ufo_back, obj_cube, obj_boss2, obj_ufo_simple, obj_ufo, obj_obstacle_wave,
                          obj_boss, obj_swirl})
            for (CInstance* i : d.Instances(o))
                all.push_back(i);
        return all;
    }
};

TEST_F(Waves, FixedPatternsPlaceTheirObjects)
{
    auto w2 = Spawn(2, 5, 40);
    ASSERT_EQ(w2.size(), 1u);
    EXPECT_EQ(w2[0].object, obj_ufo);
    EXPECT_EQ(w2[0].x, 40);
    EXPECT_EQ(w2[0].y, 1024);
    EXPECT_EQ(w2[0].dir.Real(), 1);

    auto w3 = Spawn(3, 4, 40);
    ASSERT_EQ(w3.size(), 2u);
    EXPECT_EQ(w3[1].x, 168);
    EXPECT_EQ(w3[0].dir.Real(), -1);
    EXPECT_EQ(w3[1].dir.Real(), -1);

    auto w4 = Spawn(4, 8, 40);
    ASSERT_EQ(w4.size(), 2u);
    EXPECT_EQ(w4[0].object, obj_ufo_back);
    EXPECT_EQ(w4[0].x, 136);
    EXPECT_EQ(w4[0].y, -128);
    EXPECT_EQ(w4[0].xspeed.Real(), 1);
    EXPECT_EQ(w4[1].x, 200);
    EXPECT_EQ(w4[1].xspeed.Real(), -1);

    auto w5 = Spawn(5, 8, 40);
    ASSERT_EQ(w5.size(), 2u);
    EXPECT_EQ(w5[0].x, -56);
    EXPECT_EQ(w5[0].xspeed.Real(), 1.875);
    EXPECT_EQ(w5[1].x, 136);
    EXPECT_EQ(w5[1].xspeed.Real(), -1.875);

    // Wave 6 winds its cubes around the tunnel; the fraction of the position is kept (x is stored as a float).
    auto w6 = Spawn(6, 10.6666666666667, 0);
    ASSERT_EQ(w6.size(), 1u);
    EXPECT_EQ(w6[0].object, obj_cube);
    EXPECT_NEAR(w6[0].x, 256.0000000000008, 1e-4);

    auto w8 = Spawn(8, 1, 77);
    ASSERT_EQ(w8.size(), 1u);
    EXPECT_EQ(w8[0].object, obj_boss);
    auto w9 = Spawn(9, 1, 77);
    ASSERT_EQ(w9.size(), 1u);
    EXPECT_EQ(w9[0].object, obj_boss2);

    // Wave 13: a row of five around the players' x (8 while no player exists).
    auto w13 = Spawn(13, 3, 0);
    ASSERT_EQ(w13.size(), 5u);
    double xs[] = {-24, -8, 8, 24, 40};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(w13[i].object, obj_invader);
        EXPECT_EQ(w13[i].x, xs[i]);
    }
}

// The expected numbers are the generator's draws after Random_Seed(7) (and 3 where a pattern chooses), worked out
// by hand from the generator's definition: WELL512 seeded through x = (x * 214013 + 2531011) >> 16; random_range
// takes one draw * 2^-32 * |b - a| + min(a, b), choose one draw modulo the count, irandom(n) two draws forming a
// 63-bit number modulo n + 1. No player exists, so the players' x is 8.
TEST_F(Waves, RandomPatternsDrawInTheirOrder)
{
    Random_Seed(7);
    auto w0 = Spawn(0, 3, 0);
    ASSERT_EQ(w0.size(), 1u);
    EXPECT_EQ(w0[0].object, obj_ufo_simple);
    EXPECT_NEAR(w0[0].x, 63.428944915533066, 1e-4);
    EXPECT_EQ(w0[0].dir.Real(), 1);

    // Wave 1 makes a cube on multiples of 8 with a random sideways speed, drawn after its x.
    const struct
    {
        uint32_t seed;
        double x, xspeed;
    } cubes[] = {{7, 63.428944915533066, -1}, {3, -54.99240070581436, 1}};
    for (const auto& c : cubes) {
        SCOPED_TRACE(c.seed);
        Random_Seed(c.seed);
        auto w1 = Spawn(1, 16, 0);
        ASSERT_EQ(w1.size(), 1u);
        EXPECT_EQ(w1[0].object, obj_cube);
        EXPECT_NEAR(w1[0].x, c.x, 1e-4);
        EXPECT_EQ(w1[0].xspeed.Real(), c.xspeed);
    }
    Random_Seed(7);
    auto w1b = Spawn(1, 15, 0);
    ASSERT_EQ(w1b.size(), 1u);
    EXPECT_EQ(w1b[0].object, obj_ufo_simple);
    EXPECT_NEAR(w1b[0].x, 63.428944915533066, 1e-4);

    // Wave 10: an obstacle at the centre of a random side (side 2 of 8: 80), then on even positions a saucer
    // (direction -1) within a third of a turn.
    Random_Seed(7);
    auto w10 = Spawn(10, 4, 0);
    ASSERT_EQ(w10.size(), 2u);
    EXPECT_EQ(w10[0].object, obj_obstacle_wave);
    EXPECT_EQ(w10[0].x, 80);
    EXPECT_EQ(w10[1].object, obj_ufo_simple);
    EXPECT_NEAR(w10[1].x, 52.23223129908244, 1e-4);
    EXPECT_EQ(w10[1].dir.Real(), -1);
    EXPECT_EQ(Spawn(10, 3, 0).size(), 1u);

    // Wave 11 steps from the players' side, the other way round on odd sides; every fourth position adds a random
    // obstacle (side 2) and every second one a saucer.
    Random_Seed(7);
    auto w11 = Spawn(11, 8, 3);
    ASSERT_EQ(w11.size(), 3u);
    EXPECT_EQ(w11[0].x, (3 - 8 + 0.5) * 32);
    EXPECT_EQ(w11[1].x, 80);
    EXPECT_NEAR(w11[2].x, 41.17417347431183, 1e-4);
    auto w11b = Spawn(11, 5, 2);
    ASSERT_EQ(w11b.size(), 1u);
    EXPECT_EQ(w11b[0].x, (2 + 5 + 0.5) * 32);

    // Wave 12: an invader anywhere around the tunnel, its sideways speed chosen after its x.
    const struct
    {
        uint32_t seed;
        double x, xspeed;
    } invaders[] = {{7, 238.85788983106613, -0.5}, {3, 2.015198588371277, 0.5}};
    for (const auto& c : invaders) {
        SCOPED_TRACE(c.seed);
        Random_Seed(c.seed);
        auto w12 = Spawn(12, 3, 0);
        ASSERT_EQ(w12.size(), 1u);
        EXPECT_NEAR(w12[0].x, c.x, 1e-4);
        EXPECT_EQ(w12[0].xspeed.Real(), c.xspeed);
    }

    // Wave 7: two swirls, the first near the players, the second near the wave's start.
    Random_Seed(7);
    auto w7 = Spawn(7, 2, 100);
    ASSERT_EQ(w7.size(), 2u);
    EXPECT_EQ(w7[0].object, obj_swirl);
    EXPECT_NEAR(w7[0].x, -10.142763771116734, 1e-4);
    EXPECT_NEAR(w7[1].x, 146.38860803842545, 1e-4);
    EXPECT_EQ(w7[1].dir.Real(), -1);
}

TEST_F(Waves, SpawnsWithoutALayerCreateNothing)
{
    Value wave = GLOBAL_VAR(waves).At(2);
    GLOBAL_VAR(layer) = -1;
    CALL_METHOD(wave.Get(VAR_NAME(spawn)))(wave, 10);
    EXPECT_EQ(d.Count(obj_ufo), 0);
}

} // namespace
