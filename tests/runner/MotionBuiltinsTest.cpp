// Motion built-ins through the registry: the bounce table, the advanced bounce, contact and outside step counts,
// snapping, wrapping, heading for a point, and random placement in a full room and over empty ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Random.h"
#include "room/CollisionFixture.h"

namespace {

class MotionBuiltins : public CollisionFixture
{
protected:
    void SetUp() override
    {
        CollisionFixture::SetUp();
        wall = AddType({}, 0, OBJECT_SOLID);
        mover = AddType({}, 0);
    }
    int32_t wall = -1, mover = -1;
};

TEST_F(MotionBuiltins, PlainBounceTable)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<float, float>> walls;
        float hspeed, vspeed;
    };
    // The mover stands at (0, 0) with a 16 x 16 box and speeds (3, 2).
    const Case cases[] = {
        {"wall right: h blocked, v free", {{18, -20}, {18, -4}, {18, 12}}, -3, 2},
        {"walls right and below", {{18, -20}, {18, -4}, {18, 12}, {-10, 17}, {2, 17}}, -3, -2},
        {"floor below: h free, v blocked", {{-10, 17}, {6, 17}}, 3, -2},
        {"all free", {}, 3, 2},
        {"only the diagonal blocked", {{18, 17}}, -3, -2},
    };
    for (const Case& c : cases) {
        std::vector<CInstance*> made;
        for (auto [x, y] : c.walls)
            made.push_back(Spawn(x, y, wall));
        CInstance* m = Spawn(0, 0, mover);
        m->SetHSpeed(3);
        m->SetVSpeed(2);
        Call("move_bounce_solid", {R(0)}, m);
        EXPECT_FLOAT_EQ(m->m_hspeed, c.hspeed) << c.what;
        EXPECT_FLOAT_EQ(m->m_vspeed, c.vspeed) << c.what;
        EXPECT_FLOAT_EQ(m->m_x, 0.0f) << c.what;
        made.push_back(m);
        for (CInstance* i : made)
            i->m_instanceFlags |= INSTANCE_DOOMED; // out of the way of the next case
    }
}

TEST_F(MotionBuiltins, StuckInstanceGoesBackThenBounces)
{
    Spawn(8, 0, wall);
    CInstance* m = Spawn(0, 0, mover);
    m->m_xPrevious = -30;
    m->m_yPrevious = 0;
    m->SetHSpeed(3);
    Call("move_bounce_solid", {R(0)}, m);
    EXPECT_FLOAT_EQ(m->m_x, -30.0f);
    EXPECT_FLOAT_EQ(m->m_hspeed, 3.0f); // free at -27: no reversal

    // The advanced bounce always turns a stuck instance.
    CInstance* n = Spawn(0, 40, mover);
    Spawn(8, 40, wall);
    n->m_xPrevious = -100;
    n->m_yPrevious = 40;
    n->SetDirection(0);
    n->SetSpeed(4);
    Call("move_bounce_solid", {R(1)}, n);
    EXPECT_FLOAT_EQ(n->m_x, -100.0f);
    EXPECT_FLOAT_EQ(n->m_direction, 180.0f); // free all round: a = -10, b = 10, 180 - 0
}

TEST_F(MotionBuiltins, AdvancedBounceOffAWallHeadOn)
{
    for (float y : {-40.0f, -24.0f, -8.0f, 8.0f, 24.0f})
        Spawn(18, y, wall);
    CInstance* m = Spawn(0, 0, mover);
    m->SetDirection(0);
    m->SetSpeed(4);
    Call("move_bounce_all", {R(1)}, m);
    // Probes at +-10 .. +-50 degrees reach the wall; +-60 are free: the new direction is -60 + 60 + 180 - 0.
    EXPECT_NEAR(m->m_direction, 180.0f, 1e-3);
    // Moving away from a wall: the first probes are free and nothing changes.
    CInstance* free = Spawn(300, 300, mover);
    free->SetDirection(45);
    free->SetSpeed(4);
    Call("move_bounce_all", {R(1)}, free);
    EXPECT_FLOAT_EQ(free->m_direction, 45.0f);
}

TEST_F(MotionBuiltins, ContactStepCounts)
{
    struct Case
    {
        double maximum;
        float x;
    };
    const Case cases[] = {{0, 1000}, {-5, 1000}, {3.5, 4}, {2.5, 2}, {10, 10}};
    for (const Case& c : cases) {
        CInstance* m = Spawn(0, 0, mover);
        Call("move_contact_solid", {R(0), R(c.maximum)}, m);
        EXPECT_FLOAT_EQ(m->m_x, c.x) << "maximum " << c.maximum;
        m->m_instanceFlags |= INSTANCE_DOOMED;
    }
    // Stops touching the wall: box 0..15 reaches 34..49 next to a wall at 50.
    Spawn(50, 0, wall);
    CInstance* m = Spawn(0, 0, mover);
    Call("move_contact_solid", {R(0), R(0)}, m);
    EXPECT_FLOAT_EQ(m->m_x, 34.0f);
    // Not free where it stands: no move.
    CInstance* inside = Spawn(45, 0, mover);
    Call("move_contact_solid", {R(0), R(0)}, inside);
    EXPECT_FLOAT_EQ(inside->m_x, 45.0f);
    // move_contact_all also stops at instances that are not solid.
    Spawn(0, 100, mover);
    CInstance* up = Spawn(0, 200, mover);
    Call("move_contact_all", {R(90), R(0)}, up);
    EXPECT_FLOAT_EQ(up->m_y, 116.0f);
}

TEST_F(MotionBuiltins, OutsideMovesUntilFree)
{
    Spawn(8, 0, wall);
    CInstance* m = Spawn(0, 0, mover);
    Call("move_outside_solid", {R(180), R(0)}, m);
    EXPECT_FLOAT_EQ(m->m_x, -8.0f);
    CInstance* free = Spawn(0, 300, mover);
    Call("move_outside_all", {R(180), R(0)}, free);
    EXPECT_FLOAT_EQ(free->m_x, 0.0f);
    CInstance* limited = Spawn(0, 0, mover);
    Call("move_outside_solid", {R(180), R(3)}, limited);
    EXPECT_FLOAT_EQ(limited->m_x, -3.0f);
}

TEST_F(MotionBuiltins, WrapSnapAndMotion)
{
    CInstance* m = Spawn(-1, 10, mover);
    Call("move_wrap", {R(1), R(0), R(0)}, m);
    EXPECT_FLOAT_EQ(m->m_x, 639.0f);
    m->SetPosition(641, 10);
    Call("move_wrap", {R(1), R(0), R(0)}, m);
    EXPECT_FLOAT_EQ(m->m_x, 1.0f);
    m->SetPosition(10, 490);
    Call("move_wrap", {R(1), R(1), R(5)}, m);
    EXPECT_FLOAT_EQ(m->m_y, 0.0f);
    m->SetPosition(10, 482);
    Call("move_wrap", {R(0), R(1), R(5)}, m);
    EXPECT_FLOAT_EQ(m->m_y, 482.0f); // inside the margin

    m->SetPosition(23, 41);
    Call("move_snap", {R(16), R(0)}, m);
    EXPECT_FLOAT_EQ(m->m_x, 16.0f);
    EXPECT_FLOAT_EQ(m->m_y, 41.0f);
    m->SetPosition(24, 40);
    Call("move_snap", {R(16), R(16)}, m);
    EXPECT_FLOAT_EQ(m->m_x, 32.0f); // 1.5 to the even neighbour 2
    EXPECT_FLOAT_EQ(m->m_y, 32.0f); // 2.5 to 2

    Call("motion_set", {R(90), R(5)}, m);
    EXPECT_NEAR(m->m_vspeed, -5.0f, 1e-4);
    EXPECT_NEAR(m->m_hspeed, 0.0f, 1e-4);
    Call("motion_add", {R(0), R(5)}, m);
    EXPECT_NEAR(m->m_direction, 45.0f, 1e-3);

    // Aimed at its own position while moving: speeds go to 0, the direction with them, then the speed applies
    // to the right.
    m->SetPosition(100, 100);
    Call("move_towards_point", {R(100), R(100), R(3)}, m);
    EXPECT_FLOAT_EQ(m->m_direction, 0.0f);
    EXPECT_FLOAT_EQ(m->m_hspeed, 3.0f);
    Call("move_towards_point", {R(100), R(50), R(2)}, m);
    EXPECT_NEAR(m->m_vspeed, -2.0f, 1e-4);

    EXPECT_THROW(Call("move_contact_solid", {R(0), R(0)}), ZBQILException);
    EXPECT_THROW(Call("move_snap", {R(8), R(8)}), ZBQILException);
}

TEST_F(MotionBuiltins, RandomPlacement)
{
    Random_Seed(42);
    // A 64 x 64 room filled with solid 16 x 16 instances: no free place, the instance stays.
    room.m_width = 64;
    room.m_height = 64;
    for (int gx = 0; gx < 4; ++gx)
        for (int gy = 0; gy < 4; ++gy)
            Spawn(gx * 16.0f, gy * 16.0f, wall);
    CInstance* m = Spawn(200, 200, mover);
    Call("move_random", {R(0), R(0)}, m);
    EXPECT_FLOAT_EQ(m->m_x, 200.0f);
    EXPECT_FLOAT_EQ(m->m_y, 200.0f);

    // An empty room of the instance's own width: the ranges are empty and the only place is (0, 0).
    for (CInstance* i : instances)
        i->m_instanceFlags |= INSTANCE_DOOMED;
    CRoom narrow;
    narrow.m_width = 15;
    narrow.m_height = 10; // smaller than the instance: a reversed range
    Run_Room = &narrow;
    CInstance* lone = narrow.CreateInstance(300, 300, 0, mover);
    Call("move_random", {R(0), R(0)}, lone);
    EXPECT_FLOAT_EQ(lone->m_x, 0.0f);
    EXPECT_FLOAT_EQ(lone->m_y, 0.0f);
    narrow.DestroyActiveInstances();
    Run_Room = &room;

    // A free room: the place is inside the room and on the grid.
    room.m_width = 640;
    room.m_height = 480;
    CInstance* snapped = Spawn(500, 500, mover);
    for (CInstance* i : instances)
        if (i != snapped) i->m_instanceFlags |= INSTANCE_DOOMED;
    Call("move_random", {R(32), R(16)}, snapped);
    EXPECT_GE(snapped->m_x, 0.0f);
    EXPECT_LE(snapped->m_x, 640.0f - 15.0f);
    EXPECT_EQ(std::fmod(snapped->m_x, 32.0f), 0.0f);
    EXPECT_EQ(std::fmod(snapped->m_y, 16.0f), 0.0f);
    EXPECT_FALSE(snapped->m_x == 500.0f && snapped->m_y == 500.0f);
}

} // namespace
