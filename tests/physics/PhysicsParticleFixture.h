// Fixture of the physics particle tests: a physics room with one instance of obj_thing at (100, 300), and the
// particle and group built-ins called the way a script calls them.
#pragma once

#include <box2d/b2_math.h>

#include <functional>
#include <vector>

#include "PhysicsGameFixture.h"
#include "io/Buffer.h"
#include "io/BufferTable.h"
#include "physics/PhysicsParticles.h"

class PhysicsParticleGame : public PhysicsGameFixture
{
protected:
    void SetUp() override
    {
        PhysicsGameFixture::SetUp();
        thing = D().AddObject("obj_thing", {});
        AddPhysicsRoom({{thing, 100, 300}});
        StartGame();
    }
    // A group of the given shape set up by the shell (after group_begin at (x, y) with angle 30, category 7).
    int32_t Group(const std::function<void()>& shape, double x = 100, double y = 100)
    {
        Call("physics_particle_group_begin", {Real(0), Real(0), Real(x), Real(y), Real(30), Real(0), Real(0), Real(0),
                                              Real(0x00FF00), Real(1), Real(1), Real(7)});
        shape();
        return static_cast<int32_t>(CallReal("physics_particle_group_end", {}));
    }
    void Circle(double r) { Call("physics_particle_group_circle", {Real(r), Real(0)}); }
    int32_t Particle(double x, double y, uint32_t flags = 0, int32_t colour = 0xFFFFFF, double alpha = 1,
                     int32_t category = 0)
    {
        return static_cast<int32_t>(
            CallReal("physics_particle_create",
                     {Real(flags), Real(x), Real(y), Real(0), Real(0), Real(colour), Real(alpha), Real(category)}));
    }
    void Box(double halfWidth, double halfHeight)
    {
        Call("physics_particle_group_box", {Real(halfWidth), Real(halfHeight), Real(0)});
    }
    // A group at rest and unturned, of the given particle flags, colour and strength.
    int32_t FlaggedGroup(uint32_t flags, const std::function<void()>& shape, double x, double y,
                         int32_t colour = 0xFFFFFF, double strength = 1)
    {
        Call("physics_particle_group_begin", {Real(flags), Real(0), Real(x), Real(y), Real(0), Real(0), Real(0),
                                              Real(0), Real(colour), Real(1), Real(strength), Real(0)});
        shape();
        return static_cast<int32_t>(CallReal("physics_particle_group_end", {}));
    }
    int32_t MovingParticle(uint32_t flags, double x, double y, double vx, double vy, int32_t colour = 0xFFFFFF)
    {
        return static_cast<int32_t>(CallReal("physics_particle_create", {Real(flags), Real(x), Real(y), Real(vx),
                                                                         Real(vy), Real(colour), Real(1), Real(0)}));
    }
    CPhysicsParticles& Particles() { return *World()->m_particles; }

    // The records of every particle (slot -1) or of a group's particles, as the data built-ins write them: one
    // field per record, 2 the position (pixels), 8 the colour (alpha, red, green, blue from the top byte down).
    IBuffer* ReadBack(int32_t slot, uint32_t field, int32_t* count)
    {
        if (m_readBuffer < 0)
            m_readBuffer = static_cast<int32_t>(CallReal("buffer_create", {Real(64), Real(1), Real(1)}));
        IBuffer* buffer = Buffer_Get(m_readBuffer);
        *count = static_cast<int32_t>(slot < 0 ? CallReal("physics_particle_count", {})
                                               : CallReal("physics_particle_group_count", {Real(slot)}));
        if (slot < 0)
            Call("physics_particle_get_data", {Real(m_readBuffer), Real(field)});
        else
            Call("physics_particle_group_get_data", {Real(slot), Real(m_readBuffer), Real(field)});
        return buffer;
    }
    std::vector<b2Vec2> PositionsOf(int32_t slot = -1)
    {
        int32_t n = 0;
        IBuffer* buffer = ReadBack(slot, 2, &n);
        std::vector<b2Vec2> out;
        for (int32_t i = 0; i < n; ++i)
            out.emplace_back(static_cast<float>(Peek(buffer, 8 * i, BUFFER_F32)),
                             static_cast<float>(Peek(buffer, 8 * i + 4, BUFFER_F32)));
        return out;
    }
    std::vector<uint32_t> ColoursOf(int32_t slot = -1)
    {
        int32_t n = 0;
        IBuffer* buffer = ReadBack(slot, 8, &n);
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < n; ++i)
            out.push_back(static_cast<uint32_t>(Peek(buffer, 4 * i, BUFFER_U32)));
        return out;
    }
    static double Peek(IBuffer* buffer, int32_t offset, int32_t type)
    {
        RValue v = RValue_MakeReal(-99);
        buffer->Peek(offset, type, &v);
        return RValue_ToReal(&v);
    }

    int32_t m_readBuffer = -1;

    int32_t thing = -1;
};
