// The physics world of a room: one library world (gravity, bodies, fixtures, joints and contacts go through
// the physics library), the pixel-to-metre scale between room pixels and metres, the contacts of the current
// step, the collision categories of object types and the room's physics particles. Its step replaces the
// ordinary motion of the room's instances and the collision tree's Collision events.
#pragma once

#include <box2d/b2_world.h>
#include <box2d/b2_world_callbacks.h>
#include <box2d/b2_joint.h>

#include <cmath>
#include <cstdint>

#include "physics/PhysicsContactStack.h"

class CInstance;
class CPhysicsFixture;
class CPhysicsJoint;
class CPhysicsObject;
class CPhysicsParticles;
class CPhysicsWorld;
class CRoom;

constexpr int32_t PHYSICS_CATEGORY_COUNT = 32;

struct PhysicsCollisionCategory
{
    int32_t objectIndex = -1; // -1: free
    uint32_t categoryBit = 0;
    uint32_t mask = 0;
};

// The 32-bit collision filter of a fixture, kept in the fixture's user data (the library's own filter bits are
// 16 bits wide): low word category bits, high word mask bits. The group index stays in the library's filter.
uint64_t Physics_PackFilter(uint32_t categoryBits, uint32_t maskBits);
uint32_t Physics_FixtureCategory(const b2Fixture* fixture);
uint32_t Physics_FixtureMask(const b2Fixture* fixture);
void Physics_SetFixtureFilter(b2Fixture* fixture, uint32_t categoryBits, uint32_t maskBits);

// Records contacts: begin contact when a sensor takes part, every post-solve report.
class CRunnerContactListener : public b2ContactListener
{
public:
    explicit CRunnerContactListener(CPhysicsWorld* world) : m_world(world) {}
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact*) override {}
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override;

private:
    CPhysicsWorld* m_world;
};

// The library's collision rule with 32-bit categories: an equal non-zero group index decides (positive: always,
// negative: never); otherwise each fixture's mask must hold the other's category.
class CRunnerContactFilter : public b2ContactFilter
{
public:
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) override;
};

class CPhysicsDebugRender;

class CPhysicsWorld
{
public:
    CPhysicsWorld(float pixelToMetreScale, int32_t updateSpeed);
    // A new world with the source's update speed, iterations, scale and gravity; nothing else.
    CPhysicsWorld(const CPhysicsWorld& source);
    ~CPhysicsWorld();
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    b2World* World() const { return m_world; }

    void SetGravity(float x, float y);
    // Debug drawing of the library world with the script's flags (1 shapes, 2 joints, 4 centres of mass, 8 boxes,
    // 64 pairs; 16 and 32 draw nothing).
    void DrawDebug(uint32_t flags);

    void RecordContact(b2Contact* contact) { m_contacts.Add(contact); }
    void ForgetFixtureContacts(const b2Fixture* fixture)
    {
        m_contacts.ForgetFixture(fixture);
        // The record being delivered has left the stack already; a Collision event may remove its fixtures.
        if (m_currentContact != nullptr) {
            if (m_currentContact->fixtureA == fixture) m_currentContact->fixtureA = nullptr;
            if (m_currentContact->fixtureB == fixture) m_currentContact->fixtureB = nullptr;
        }
    }
    // The current contact as one instance sees it (false / 0 when it takes no part in it).
    bool GetCollisionNormal(CInstance* instance, int32_t index, float* x, float* y) const;
    bool GetCollisionPoint(CInstance* instance, int32_t index, float* x, float* y) const;
    int32_t GetCollisionPointCount(CInstance* instance) const;

    // Collision categories of object types (bodies and fixtures).
    int32_t AssignCollisionCategory(int32_t objectIndex);
    // Binds a fixture description to an instance: its physics object's first body, or one more fixture on it.
    int32_t AddFixture(CPhysicsFixture* fixture, CInstance* instance, float xOffset, float yOffset, bool offsetMode);
    void DestroyBody(b2Body* body);
    bool TestOverlap(CInstance* instance, CInstance* other, float x, float y, float angle) const;

    // Joints: a new record for a library joint made from the definition; deletion by id (false when the id is not
    // registered).
    CPhysicsJoint* CreateJoint(const b2JointDef& def, int32_t kind);
    bool DeleteJoint(int32_t id);

    // Physics particles (room pixels, pixels per second and degrees; PhysicsWorldParticles.cpp).
    int32_t CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour, float alpha,
                           int32_t category);
    void DeleteParticle(int32_t index);
    void DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    void DeleteParticlesInCircle(float x, float y, float radius);
    // At most the first 8 points (pixels, x then y).
    void DeleteParticlesInPolygon(const float* points, int32_t count);
    void SetParticleFlags(int32_t index, uint32_t flags);
    void SetCategoryParticleFlags(int32_t category, uint32_t flags);
    void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx, float vy,
                            float angularVelocity, int32_t colour, float alpha, float strength, int32_t category);
    void SetParticleGroupCircle(float radius);
    void SetParticleGroupBox(float halfWidth, float halfHeight);
    void SetParticleGroupPolygon();
    void AddParticleGroupPoint(float x, float y);
    int32_t EndParticleGroup();
    void JoinParticleGroups(int32_t slotA, int32_t slotB);
    void DeleteParticleGroup(int32_t slot);
    int32_t GetParticleGroupCount(int32_t slot) const;
    uint32_t GetParticleGroupFlags(int32_t slot) const;
    void SetParticleGroupFlags(int32_t slot, uint32_t flags);
    float GetParticleGroupX(int32_t slot) const;
    float GetParticleGroupY(int32_t slot) const;
    float GetParticleGroupCentreX(int32_t slot) const;
    float GetParticleGroupCentreY(int32_t slot) const;
    float GetParticleGroupVelX(int32_t slot) const;
    float GetParticleGroupVelY(int32_t slot) const;
    float GetParticleGroupAngle(int32_t slot) const;
    float GetParticleGroupAngularVelocity(int32_t slot) const;
    float GetParticleGroupMass(int32_t slot) const;
    float GetParticleGroupInertia(int32_t slot) const;
    // Particle records into a buffer at its position, which stays where it was (flags pick the fields: 1 flags,
    // 2 position, 4 velocity, 8 colour, 16 category).
    void WriteParticleData(class IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t end) const;
    void WriteAllParticleData(class IBuffer* buffer, uint32_t dataFlags) const;
    void WriteGroupParticleData(int32_t slot, class IBuffer* buffer, uint32_t dataFlags) const;
    void WriteOneParticleData(int32_t index, class IBuffer* buffer, uint32_t dataFlags) const;
    // Particles as sprite quads through the vertex batcher (PhysicsParticleDrawing.cpp).
    void DrawParticleSprites(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subImage);
    void DrawParticleSpritesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subImage, float xScale,
                                float yScale, float angle, uint32_t colour, float alpha);

    CPhysicsContactStack m_contacts;
    PhysicsContactRecord* m_currentContact = nullptr;
    b2World* m_world = nullptr;
    CPhysicsDebugRender* m_debugRender = nullptr;
    CRunnerContactListener* m_listener = nullptr;
    CRunnerContactFilter m_filter;
    CPhysicsParticles* m_particles = nullptr;
    int32_t m_updateSpeed = 60;
    int32_t m_iterations = 10;
    float m_pixelToMetreScale = 0.1f;
    bool m_paused = false;
    PhysicsCollisionCategory m_categories[PHYSICS_CATEGORY_COUNT];

private:
    void Init();
    bool OwnsContactInstance(const CInstance* instance) const;
};

// The world step: paths, the library step in sub-steps of the update speed, positions back to the instances and
// the Collision events of the step's contacts.
void PhysicsWorldUpdate(CPhysicsWorld* world, double gameSpeed, bool anyPaths);

// The most library steps one game step makes, and the most velocity and position iterations of a library step.
// physics_world_update_speed refuses a speed above PHYSICS_MAX_SUBSTEPS times the game speed and
// physics_world_update_iterations more than PHYSICS_MAX_ITERATIONS; when the game speed falls after the speed was
// set, the world still steps at most PHYSICS_MAX_SUBSTEPS times a game step (the rest of the step's time is
// dropped), so no setting makes a frame endless.
constexpr int32_t PHYSICS_MAX_SUBSTEPS = 100;
constexpr int32_t PHYSICS_MAX_ITERATIONS = 100;

// The library steps of one game step: n = update speed / game speed; while n > 0, a step of 1 / update speed
// (n > 1) or n / update speed, then n - 1; at most maxSteps of them.
template <typename Fn>
void Physics_ForEachSubStep(int32_t updateSpeed, double gameSpeed, Fn&& step, int64_t maxSteps = INT64_MAX)
{
    if (!(gameSpeed > 0.0)) return;
    const float rate = static_cast<float>(updateSpeed);
    const float n = rate / static_cast<float>(gameSpeed);
    if (!std::isfinite(n)) return;
    // The steps are counted: from 2^24 on, taking 1 from the float would leave it as it was. Below that, n - k is
    // exactly the value the repeated subtraction gives.
    for (int64_t k = 0; k < maxSteps && static_cast<double>(k) < static_cast<double>(n); ++k) {
        const auto left = static_cast<float>(static_cast<double>(n) - static_cast<double>(k));
        step(left > 1.0f ? 1.0f / rate : left / rate);
    }
}

// The current room's world (null without a room or a world).
CPhysicsWorld* Physics_CurrentWorld();
// The game speed of the step: the frame timer's speed in files of the newer tool version, else the room speed.
double Physics_GameSpeed();
