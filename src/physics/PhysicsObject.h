// The physics object of an instance: its library body in the room's world (the body's user data is the instance),
// the library fixtures bound to it under per-instance ids, the pixel offset between body and instance and the
// body position at the start of the last world step. Holds the body operations of the force, impulse, material
// and phy_* built-ins. Lengths are metres, angles radians unless stated.
#pragma once

#include <box2d/b2_body.h>

#include <cstdint>

#include "core/CInstance.h"
#include "core/Hash.h"

class CInstance;
class CPhysicsWorld;

struct PhysicsFixtureEntry
{
    b2Fixture* fixture;
};

class CPhysicsObject
{
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body);
    // Deletes the joints on the body and destroys the body in its world (when that world still exists).
    ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    // The next fixture id; the fixture enters the map only when it is one of the body's fixtures.
    int32_t RegisterFixture(b2Fixture* fixture);
    bool RemoveFixture(int32_t id);
    b2Fixture* FindFixture(int32_t id) const;

    float GetDensity(int32_t id) const;
    float GetFriction(int32_t id) const;
    float GetRestitution(int32_t id) const;
    void SetDensity(int32_t id, float value);
    void SetFriction(int32_t id, float value);
    void SetRestitution(int32_t id, float value);

    void ApplyForce(float px, float py, float fx, float fy);
    void ApplyImpulse(float px, float py, float ix, float iy);
    void ApplyLocalForce(float px, float py, float fx, float fy);
    void ApplyLocalImpulse(float px, float py, float ix, float iy);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    void SetLinearVelocity(float vx, float vy);
    void SetAngularVelocity(float degreesPerSecond);
    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void SetMassData(float mass, float centreX, float centreY, float inertia);

    // Debug drawing of the body's circles and polygons and of its joints (k: pixels per metre).
    void DrawDebug(float k) const;
    void DrawDebugJoints(float k) const;

    b2Body* m_body;
    CPhysicsWorld* m_world; // the world that owns the body; null once that world was destroyed
    float m_offsetX = 0.0f, m_offsetY = 0.0f;
    float m_previousX = 0.0f, m_previousY = 0.0f;
    int32_t m_categorySlot = -1;
    int32_t m_nextFixtureId = 0;
    Hash<PhysicsFixtureEntry, HashMixedBuckets> m_fixtures{16};
};


// The instance's physics object is destroyed and cleared (nothing without one).
void Physics_DestroyInstanceObject(CInstance* instance);
// The instance that a body belongs to (null for a body without one).
inline CInstance* Physics_BodyInstance(const b2Body* body)
{
    return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

inline CPhysicsObject* Physics_ObjectOf(const CInstance* instance)
{
    return instance != nullptr ? static_cast<CPhysicsObject*>(instance->m_physicsObject) : nullptr;
}
