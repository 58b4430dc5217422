// Three minutes of play from the gameplay room on a fixed seed, steered by a small pilot that looks at the field
// every frame the way a player would: it keeps clear of what would hit the ship, fetches rings and cows, and lines
// up with enemies so that the ship's automatic fire hits them. The run must survive, pass at least two sectors and
// end in exactly the same state when played again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "GameFunctions.h"
#include "GameScript.h"
#include "core/CInstance.h"
#include "core/Random.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/GRDevice.h"
#include "support/GameDriver.h"

using game::Value;

namespace {

constexpr int32_t kRight = 39, kLeft = 37;
constexpr int kSteps = 60 * 180;

// The signed distance from a to b around the tunnel's turn of 256 units, in [-128, 128).
double Around(double a, double b)
{
    double d = std::fmod(b - a + 128, 256);
    if (d < 0) d += 256;
    return d - 128;
}

struct Box
{
    double x, y, halfW, halfH, vx, vy, ay;
};

class Pilot
{
public:
    explicit Pilot(GameDriver& d) : m_d(d) {}

    // Chooses the steering of the next frame and presses the keys for it.
    void Steer()
    {
        CInstance* ship = m_d.First(obj_player);
        if (ship == nullptr) return;
        const Box me = BoxOf(ship, false);
        const double speed = 1.5 * m_d.Global("game_speed").Real();
        m_before.swap(m_now);
        m_now.clear();
        std::vector<Box> threats;
        for (int32_t object : {obj_enemybullet, obj_invader, obj_ufo_back, obj_ufo_simple, obj_ufo, obj_ufo_random,
                               obj_cube, obj_boss, obj_boss2, obj_obstacle, obj_obstacle_wave})
            for (CInstance* i : m_d.Instances(object))
                threats.push_back(BoxOf(i, true));

        // Where each threat will be over the next second: its last motion carried on, with the change of its depth
        // speed (saucers brake and turn) for up to half a second.
        constexpr int kHorizon = 60;
        std::vector<std::pair<double, double>> path(threats.size() * (kHorizon + 1));
        for (size_t k = 0; k < threats.size(); ++k) {
            const Box& t = threats[k];
            for (int s = 0; s <= kHorizon; ++s) {
                const double a = std::min(s, 30);
                path[k * (kHorizon + 1) + s] = {t.x + t.vx * s, t.y + t.vy * s + 0.5 * t.ay * a * a};
            }
        }
        // How long each first move keeps the ship clear: the move is held for a while and then followed by any
        // move, and the best of those plans counts for it.
        int clear[3];
        for (int m = -1; m <= 1; ++m) {
            int bestPlan = 0;
            for (int hold : {2, 5, 10, 18, 30, kHorizon}) {
                for (int then = -1; then <= 1 && bestPlan <= kHorizon; ++then) {
                    if (hold == kHorizon && then != 0) continue;
                    int first = kHorizon + 1;
                    for (size_t k = 0; k < threats.size(); ++k) {
                        const Box& t = threats[k];
                        for (int s = 0; s < first; ++s) {
                            const double x = me.x + speed * (m * std::min(s, hold) + then * std::max(0, s - hold));
                            const auto& [tx, ty] = path[k * (kHorizon + 1) + s];
                            if (std::fabs(Around(x, tx)) < me.halfW + t.halfW + 3 &&
                                std::fabs(ty - me.y) < me.halfH + t.halfH + 4)
                                first = s;
                        }
                    }
                    bestPlan = std::max(bestPlan, first);
                }
            }
            clear[m + 1] = bestPlan;
        }
        const int best = *std::max_element(clear, clear + 3);
        const double want = Goal(me);
        const int prefer = want > 1 ? 1 : want < -1 ? -1 : 0;
        // A fully safe way towards the goal if there is one; otherwise the safest, keeping to the move already made.
        auto first = [&](std::initializer_list<int> moves, int atLeast) {
            for (int m : moves)
                if (clear[m + 1] >= atLeast) return m;
            return 0;
        };
        const int move = best > kHorizon ? first({prefer, m_pressed, 0, 1, -1}, best) : first({m_pressed, 0, 1, -1}, best);
        Press(move);
    }

private:
    // The collision box around the instance's position, and its motion since the last frame.
    Box BoxOf(CInstance* i, bool track)
    {
        const double x = m_d.Variable(i, "x").Real(), y = m_d.Variable(i, "y").Real();
        const double l = m_d.Variable(i, "bbox_left").Real(), r = m_d.Variable(i, "bbox_right").Real() + 1;
        const double t = m_d.Variable(i, "bbox_top").Real(), b = m_d.Variable(i, "bbox_bottom").Real() + 1;
        Box box{x, y, (r - l) / 2, (b - t) / 2, 0, 0, 0}; // the sprites' origins are their centres
        if (track) {
            const int32_t id = i->m_id;
            auto it = m_before.find(id);
            if (it != m_before.end()) {
                const Motion& was = it->second;
                box.vx = Around(was.x, x);
                box.vy = y - was.y;
                if (was.moved) box.ay = box.vy - was.vy;
            }
            m_now[id] = Motion{x, y, box.vy, it != m_before.end()};
        }
        return box;
    }

    // The way to the thing worth reaching: a ring or a cow on its way, else the nearest enemy ahead to shoot.
    double Goal(const Box& me)
    {
        double best = 1e9, dx = 0;
        for (int32_t object : {obj_ring, obj_cow}) {
            for (CInstance* i : m_d.Instances(object)) {
                const double y = m_d.Variable(i, "y").Real();
                if (y < me.y || m_d.Variable(i, "collected").Bool()) continue;
                if (y < best) {
                    best = y;
                    dx = Around(me.x, m_d.Variable(i, "x").Real());
                }
            }
        }
        if (best < 1e9) return dx;
        for (int32_t object : {obj_invader, obj_ufo_simple, obj_ufo, obj_ufo_random, obj_cube, obj_boss, obj_boss2}) {
            for (CInstance* i : m_d.Instances(object)) {
                const double y = m_d.Variable(i, "y").Real();
                if (y < me.y + 48 || y > 1000) continue;
                if (y < best) {
                    best = y;
                    dx = Around(me.x, m_d.Variable(i, "x").Real());
                }
            }
        }
        return dx;
    }

    void Press(int move)
    {
        if (move == m_pressed) return;
        if (m_pressed == 1) m_d.KeyUp(kRight);
        if (m_pressed == -1) m_d.KeyUp(kLeft);
        if (move == 1) m_d.KeyDown(kRight);
        if (move == -1) m_d.KeyDown(kLeft);
        m_pressed = move;
    }

    GameDriver& m_d;
    struct Motion
    {
        double x, y, vy;
        bool moved; // vy is known
    };
    std::map<int32_t, Motion> m_before, m_now;
    int m_pressed = 0;
};

struct RunResult
{
    int64_t steps = 0;
    double score = 0, sector = 0, level = 0;
    std::string state;
    Well512State rng{};
    double seconds = 0;
};

RunResult Play(uint32_t seed)
{
    GameDriver::Settings settings;
    settings.seed = seed;
    settings.saveFile = "{\"music\":0,\"sounds\":0}";
    GameDriver d(settings);
    RunResult r;
    EXPECT_TRUE(d.Start()) << d.Error();
    EXPECT_TRUE(d.RunUntil([&] { return d.RoomIndex() == rm_menu; }, 10));
    {
        CInstance* self = d.First(obj_persistent);
        CInstance* other = self;
        CALL_BUILTIN(room_goto)(rm_gameplay);
    }
    EXPECT_TRUE(d.RunUntil([&] { return d.RoomIndex() == rm_gameplay; }, 5));
    EXPECT_EQ(d.Global("difficulty").Real(), 1);
    Pilot pilot(d);
    const auto start = std::chrono::steady_clock::now();
    while (r.steps < kSteps && d.Count(obj_player) > 0) {
        pilot.Steer();
        if (d.RunFrames(1) != 1) break;
        ++r.steps;
        // The recording device keeps every call it is given; nothing here reads them, so the record starts empty
        // each frame instead of growing for the whole run.
        if (auto* recorder = dynamic_cast<platform::gfx::RecordingDevice*>(GR_D3D_Device())) recorder->ClearCalls();
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.score = d.Global("game_score").Real();
    r.sector = d.Global("sector").Real();
    r.level = d.Global("level").Real();
    r.state = d.StateDump();
    r.rng = g_Well512;
    return r;
}

TEST(SeededRun, ThreeMinutesFromTheGameplayRoomPassTwoSectorsTheSameWayTwice)
{
    const RunResult first = Play(7);
    EXPECT_EQ(first.steps, kSteps) << "the ship was lost; sector " << first.sector << " score " << first.score;
    EXPECT_GE(first.sector, 2) << "score " << first.score;
    EXPECT_GT(first.score, 0);
    const RunResult second = Play(7);
    EXPECT_EQ(second.steps, first.steps);
    EXPECT_EQ(second.score, first.score);
    EXPECT_EQ(second.sector, first.sector);
    EXPECT_EQ(second.level, first.level);
    EXPECT_EQ(second.rng.index, first.rng.index);
    EXPECT_EQ(std::memcmp(second.rng.state, first.rng.state, sizeof first.rng.state), 0);
    EXPECT_TRUE(second.state == first.state) << "the two runs' states differ";
    std::printf("seeded run: %lld steps, sector %g, score %g, %.2f s and %.2f s\n",
                static_cast<long long>(first.steps), first.sector, first.score, first.seconds, second.seconds);
}

} // namespace
