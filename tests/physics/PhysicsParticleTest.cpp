// Physics particles: the group table, the group definition, the particle records written into buffers and their
// colour packing, region deletion, the particles' motion against fixtures, and the messages of the built-ins.
#include <gtest/gtest.h>

#include <box2d/b2_polygon_shape.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "PhysicsParticleFixture.h"
#include "io/Buffer.h"
#include "io/BufferTable.h"
#include "physics/PhysicsParticles.h"

namespace {

TEST_F(PhysicsParticleGame, TheGroupTableGrowsOneThreeSixTenAndReusesFreedSlots)
{
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(Group([&] { Circle(8); }), i);
        capacities.push_back(Particles().GroupCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 3, 3, 6, 6, 6, 10}));
    Call("physics_particle_group_delete", {Real(0)});
    EXPECT_EQ(CallReal("physics_particle_group_count", {Real(0)}), 0.0);
    EXPECT_EQ(Group([&] { Circle(8); }), 0);
    EXPECT_GT(CallReal("physics_particle_group_count", {Real(0)}), 0.0);
}

TEST_F(PhysicsParticleGame, AGroupTakesTheDefinitionsAngleNegatedAndItsShape)
{
    const int32_t slot = Group([&] { Circle(8); });
    EXPECT_NEAR(CallReal("physics_particle_group_get_angle", {Real(slot)}), -30.0, 1e-4);
    EXPECT_NEAR(CallReal("physics_particle_group_get_x", {Real(slot)}), 100.0, 1e-3);
    EXPECT_NEAR(CallReal("physics_particle_group_get_y", {Real(slot)}), 100.0, 1e-3);
    // Radius 8 pixels (0.8 m) with particles 0.75 m apart: the circle's grid points, centred on the group.
    const double count = CallReal("physics_particle_group_count", {Real(slot)});
    EXPECT_GE(count, 3.0);
    EXPECT_LE(count, 9.0);
    EXPECT_NEAR(CallReal("physics_particle_group_get_centre_x", {Real(slot)}), 100.0, 4.0);
    EXPECT_NEAR(CallReal("physics_particle_group_get_mass", {Real(slot)}), count * 0.75 * 0.75, 1e-4);
    // A box of half extents (0, 5) is a box of (1, 5) pixels.
    Call("physics_particle_group_box", {Real(0), Real(5), Real(0)});
    auto* box = static_cast<b2PolygonShape*>(Particles().Definition().shape);
    EXPECT_NEAR(box->m_vertices[2].x, 0.1f, 1e-6f);
    EXPECT_NEAR(box->m_vertices[2].y, 0.5f, 1e-6f);
    // A polygon takes eight points; a ninth is ignored without a message.
    Call("physics_particle_group_polygon", {Real(0)});
    for (int i = 0; i < 9; ++i) {
        const double a = i * 2 * 3.14159265 / 8;
        Call("physics_particle_group_add_point", {Real(30 * std::cos(a)), Real(30 * std::sin(a)), Real(0)});
    }
    EXPECT_EQ(static_cast<b2PolygonShape*>(Particles().Definition().shape)->m_count, 8);
    EXPECT_GE(CallReal("physics_particle_group_end", {}), 0.0);
    // A polygon of two points cannot be built: the library's polygon check as a run-time error.
    Call("physics_particle_group_polygon", {Real(0)});
    Call("physics_particle_group_add_point", {Real(0), Real(0), Real(0)});
    Call("physics_particle_group_add_point", {Real(10), Real(0), Real(0)});
    EXPECT_EQ(ErrorOf("physics_particle_group_end", {}), "3 <= count && count <= b2_maxPolygonVertices ");
}

TEST_F(PhysicsParticleGame, ParticleRecordsGoIntoTheBufferAtItsPositionWhichStays)
{
    Particle(10, 20, 0, 0x0000FF, 1);  // pure red
    Particle(30, 40, 0, 0x804020, 0.5);
    const int32_t id = static_cast<int32_t>(CallReal("buffer_create", {Real(64), Real(0), Real(1)}));
    IBuffer* buffer = Buffer_Get(id);
    ASSERT_NE(buffer, nullptr);
    buffer->Seek(BUFFER_SEEK_START, 10);
    EXPECT_EQ(CallReal("physics_particle_get_data", {Real(id), Real(2 | 8)}), -1.0);
    EXPECT_EQ(buffer->Position(), 10);
    auto peek = [&](int32_t offset, int32_t type) {
        RValue v = RValue_MakeReal(-99);
        buffer->Peek(offset, type, &v);
        return RValue_ToReal(&v);
    };
    EXPECT_FLOAT_EQ(static_cast<float>(peek(10, BUFFER_F32)), 10.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(peek(14, BUFFER_F32)), 20.0f);
    EXPECT_EQ(static_cast<uint32_t>(peek(18, BUFFER_U32)), 0xFFFF0000u);
    EXPECT_FLOAT_EQ(static_cast<float>(peek(22, BUFFER_F32)), 30.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(peek(26, BUFFER_F32)), 40.0f);
    EXPECT_EQ(static_cast<uint32_t>(peek(30, BUFFER_U32)), (127u << 24) | (0x20u << 16) | (0x40u << 8) | 0x80u);
    EXPECT_EQ(peek(34, BUFFER_U8), 0.0); // 2 × 12 bytes and no more
    // One particle, every field: flags, position, velocity, colour, category.
    EXPECT_EQ(CallReal("physics_particle_get_data_particle", {Real(1), Real(id), Real(31)}), -1.0);
    EXPECT_EQ(peek(10, BUFFER_U32), 0.0);
    EXPECT_FLOAT_EQ(static_cast<float>(peek(14, BUFFER_F32)), 30.0f);
    // An index past the particles writes nothing, and still answers -1.
    buffer->Seek(BUFFER_SEEK_START, 40);
    EXPECT_EQ(CallReal("physics_particle_get_data_particle", {Real(5), Real(id), Real(2)}), -1.0);
    EXPECT_EQ(peek(40, BUFFER_U8), 0.0);
    EXPECT_EQ(ErrorOf("physics_particle_get_data", {Real(999), Real(2)}), "Illegal Buffer Index");
}

TEST_F(PhysicsParticleGame, DeletedParticlesGoAtTheNextStepAndEmptiedGroupsFreeTheirSlots)
{
    Particle(10, 10);
    Particle(50, 10);
    Particle(90, 10, 0, 0xFFFFFF, 1, 3);
    const int32_t slot = Group([&] { Circle(8); }, 300, 100);
    const double groupCount = CallReal("physics_particle_group_count", {Real(slot)});
    Call("physics_pause_enable", {Real(0)});
    Call("physics_particle_delete_region_circle", {Real(10), Real(10), Real(5)});
    Call("physics_particle_delete", {Real(1)});
    EXPECT_EQ(CallReal("physics_particle_count", {}), 3.0 + groupCount); // still there until the step
    D().RunFrames(1);
    EXPECT_EQ(CallReal("physics_particle_count", {}), 1.0 + groupCount);
    // The group's range moved down with the deletion; the group's own particles are intact.
    EXPECT_EQ(CallReal("physics_particle_group_count", {Real(slot)}), groupCount);
    Call("physics_particle_delete_region_box", {Real(300), Real(100), Real(50), Real(50)});
    D().RunFrames(1);
    EXPECT_EQ(CallReal("physics_particle_count", {}), 1.0);
    EXPECT_EQ(Particles().Group(slot), nullptr); // the emptied group went with its slot
    EXPECT_EQ(Particles().UserData()[0], 3);
}

TEST_F(PhysicsParticleGame, JoinedGroupsBecomeOneAndFlagsAreSetByCategory)
{
    const int32_t a = Group([&] { Circle(8); }, 100, 100);
    const int32_t b = Group([&] { Circle(8); }, 200, 100);
    Particle(10, 10, 0, 0, 1, 4);
    const double na = CallReal("physics_particle_group_count", {Real(a)});
    const double nb = CallReal("physics_particle_group_count", {Real(b)});
    Call("physics_particle_group_join", {Real(a), Real(b)});
    EXPECT_EQ(CallReal("physics_particle_group_count", {Real(a)}), na + nb);
    EXPECT_EQ(CallReal("physics_particle_group_count", {Real(b)}), 0.0);
    EXPECT_NEAR(CallReal("physics_particle_group_get_centre_x", {Real(a)}), 150.0, 1.0);
    Call("physics_particle_set_category_flags", {Real(4), Real(PHYSICS_PARTICLE_WALL)});
    int32_t walls = 0;
    for (int32_t i = 0; i < Particles().Count(); ++i)
        walls += Particles().Flags()[i] == PHYSICS_PARTICLE_WALL ? 1 : 0;
    EXPECT_EQ(walls, 1);
    Call("physics_particle_set_category_flags", {Real(0), Real(0)});
    EXPECT_EQ(Particles().Flags()[Particles().Count() - 1], 0u);
}

TEST_F(PhysicsParticleGame, ParticlesFallAndComeToRestOnAFixture)
{
    Bind(BoxFixture(400, 10, 0.0f), D().First(thing)); // a static floor with its top at y = 290
    const int32_t slot = Group([&] { Circle(20); }, 100, 200);
    const double count = CallReal("physics_particle_group_count", {Real(slot)});
    ASSERT_GT(count, 10.0);
    ASSERT_EQ(World()->World()->GetBodyCount(), 1);
    D().RunFrames(240);
    EXPECT_EQ(CallReal("physics_particle_count", {}), count);
    const b2Vec2* p = Particles().Positions();
    for (int32_t i = 0; i < Particles().Count(); ++i) {
        EXPECT_LT(p[i].y * 10.0f, 290.0f) << "particle " << i << " went through the floor";
        EXPECT_GT(p[i].y * 10.0f, 200.0f) << "particle " << i << " did not fall";
    }
    // Nearly at rest: the floor's friction stops them sliding.
    EXPECT_NEAR(CallReal("physics_particle_group_get_vel_y", {Real(slot)}), 0.0, 5.0);
    EXPECT_NEAR(CallReal("physics_particle_group_get_vel_x", {Real(slot)}), 0.0, 5.0);
}

TEST_F(PhysicsParticleGame, SystemParametersReadBackInPixels)
{
    Call("physics_particle_set_radius", {Real(4)});
    EXPECT_NEAR(CallReal("physics_particle_get_radius", {}), 4.0, 1e-5);
    EXPECT_NEAR(Particles().Radius(), 0.4f, 1e-6f);
    Call("physics_particle_set_max_count", {Real(2)});
    EXPECT_EQ(Particle(0, 0), 0);
    EXPECT_EQ(Particle(0, 0), 1);
    EXPECT_EQ(Particle(0, 0), -1); // full
    EXPECT_EQ(CallReal("physics_particle_get_max_count", {}), 2.0);
    Call("physics_particle_set_gravity_scale", {Real(0.5)});
    EXPECT_FLOAT_EQ(static_cast<float>(CallReal("physics_particle_get_gravity_scale", {})), 0.5f);
    EXPECT_EQ(ErrorOf("physics_particle_delete_region_poly", {Real(12345)}),
              "Data structure with index does not exist.");
}

// A group's grid of particles is filled only when it can end: a particle radius of 0, below 0 or too small to move
// on along the shape's coordinates, or a grid of more points than particle indices, makes an empty group.
TEST_F(PhysicsParticleGame, AGroupGridThatCouldNotEndMakesNoParticles)
{
    struct Case
    {
        const char* what;
        double particleRadius, circleRadius;
        bool some;
    };
    for (const Case& c : {Case{"ordinary", 4, 8, true}, Case{"radius 0", 0, 8, false},
                          Case{"negative radius", -4, 8, false}, Case{"radius below the float step", 1e-30, 8, false},
                          Case{"more points than indices", 4, 1e9, false}}) {
        SCOPED_TRACE(c.what);
        Call("physics_particle_set_radius", {Real(c.particleRadius)});
        const int32_t before = Particles().Count();
        const int32_t slot = Group([&] { Circle(c.circleRadius); });
        ASSERT_GE(slot, 0);
        const double count = CallReal("physics_particle_group_count", {Real(slot)});
        EXPECT_EQ(count > 0.0, c.some) << count;
        EXPECT_EQ(Particles().Count() - before, static_cast<int32_t>(count));
        Call("physics_particle_group_delete", {Real(slot)});
    }
    // Particles far beyond the 32-bit range of grid cells (and with a radius of 0) still step.
    D().RunFrames(1); // the deleted groups' particles go
    for (double radius : {4.0, 0.0}) {
        Call("physics_particle_set_radius", {Real(radius)});
        const int32_t before = Particles().Count();
        const int32_t p = Particle(1e30, -1e30);
        const int32_t q = Particle(1e30, -1e30);
        D().RunFrames(1);
        EXPECT_EQ(Particles().Count(), before + 2);
        Call("physics_particle_delete", {Real(p)});
        Call("physics_particle_delete", {Real(q)});
        D().RunFrames(1);
    }
}

TEST_F(PhysicsParticleGame, WithoutAWorldEveryShellNamesItsRoutine)
{
    delete World();
    Run_Room->m_physics = nullptr;
    EXPECT_EQ(ErrorOf("physics_particle_count", {}),
              "physics_particle_count() The current room does not have a physics world representation");
    EXPECT_EQ(ErrorOf("physics_particle_draw", {Real(0), Real(0), Real(0), Real(0)}),
              "physics_particles_draw() The current room does not have a physics world representation");
    EXPECT_EQ(ErrorOf("physics_particle_get_data", {Real(0), Real(0)}),
              "physics_particle_data() The current room does not have a physics world representation");
    EXPECT_EQ(ErrorOf("physics_particle_get_radius", {}),
              "physics_particle_radius() The current room does not have a physics world representation");
}

} // namespace
