/*
 * Moves, pushes and tunes one instance's Box2D body, and takes it apart when the instance gives it
 * up. Fixture ids lead through one map to the fixtures, so a fixture has to be registered before
 * it can be read, tuned or removed by id. The force, velocity, placement and mass calls test their
 * numbers before touching the body, and those that the library forbids during a step test the
 * world's lock as well. Teardown has a fixed order: joints, then contact records, then the body.
 */
#include "physics/PhysicsObject.h"

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_pulley_joint.h>
#include <box2d/b2_world.h>

#include <cmath>

#include "graphics/PrimitiveDrawing.h"
#include "physics/PhysicsAssert.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"

namespace {

constexpr float kObjectDegToRad = 3.1415927f / 180.0f;

// Box2D does not let bodies or fixtures be rebuilt or moved while a step is running, so callers
// ask here first and give up on false.
bool ObjectUnlocked(const b2Body* body)
{
    return Physics_Check(!body->GetWorld()->IsLocked(), L"m_world->IsLocked() == false");
}

// NaN and both infinities fail; inside a body such a value would spread to whatever it touches.
bool FiniteValues(float a, float b)
{
    return std::isfinite(a) && std::isfinite(b);
}

// Wakes a dynamic body (awake flag, sleep time 0); false for other kinds, which forces and impulses leave alone.
bool WakeDynamic(b2Body* body)
{
    if (body->GetType() != b2_dynamicBody) return false;
    body->SetAwake(true);
    return true;
}

} // namespace

// The previous position starts as the current one, in metres, so a new body shows no movement
// before its first step.
CPhysicsObject::CPhysicsObject(CPhysicsWorld* world, b2Body* body) : m_body(body), m_world(world)
{
    const b2Vec2& p = body->GetPosition();
    m_previousX = p.x;
    m_previousY = p.y;
}

// A null world means the body went with it, so the body pointer must not be followed then.
CPhysicsObject::~CPhysicsObject()
{
    if (m_world != nullptr && m_body != nullptr) {
        // The loop has no step of its own because each branch sets the next edge.
        for (b2JointEdge* edge = m_body->GetJointList(); edge != nullptr;) {
            if (CPhysicsJoint* record = CPhysicsJoint::FindByLibraryJoint(edge->joint)) {
                // Deleting the joint takes its edges off both bodies, and a gear on it goes too (which may be the
                // next edge): the walk starts again from the body's first edge.
                m_world->DeleteJoint(record->m_id);
                edge = m_body->GetJointList();
            } else {
                // A joint without a record is passed over; DestroyBody removes the joints still
                // attached.
                edge = edge->next;
            }
        }
        // Contact records of this step must not keep the fixtures that go with the body.
        for (b2Fixture* f = m_body->GetFixtureList(); f != nullptr; f = f->GetNext())
            m_world->ForgetFixtureContacts(f);
        m_world->DestroyBody(m_body);
    }
    m_body = nullptr;
}

// Each call uses up an id, counting from 0, even when the fixture is not on this body. If that
// happens at id 2, looking up 2 finds nothing and the next fixture gets 3.
int32_t CPhysicsObject::RegisterFixture(b2Fixture* fixture)
{
    int32_t id = m_nextFixtureId++;
    for (b2Fixture* f = m_body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        if (f != fixture) continue;
        m_fixtures.Insert(id, new PhysicsFixtureEntry{fixture});
        break;
    }
    return id;
}

b2Fixture* CPhysicsObject::FindFixture(int32_t id) const
{
    PhysicsFixtureEntry* entry = m_fixtures.Find(id);
    return entry != nullptr ? entry->fixture : nullptr;
}

// Returns false, with nothing changed, for an unknown id or during a step. Contact records are
// dropped before the fixture is destroyed, or they would point at freed memory.
bool CPhysicsObject::RemoveFixture(int32_t id)
{
    b2Fixture* fixture = FindFixture(id);
    if (fixture == nullptr) return false;
    if (!ObjectUnlocked(m_body)) return false;
    // The current room's world may differ from the one that owns the body, so both are told.
    if (CPhysicsWorld* world = Physics_CurrentWorld()) world->ForgetFixtureContacts(fixture);
    if (m_world != nullptr) m_world->ForgetFixtureContacts(fixture);
    m_body->DestroyFixture(fixture);
    // The entry is fetched before its id leaves the map; afterwards nothing would lead to it and
    // it could not be freed.
    PhysicsFixtureEntry* entry = m_fixtures.Find(id);
    m_fixtures.Delete(id);
    delete entry;
    return true;
}

// An id that is not in the map reads as 0, just like a fixture whose density really is 0. The two
// getters below do likewise.
float CPhysicsObject::GetDensity(int32_t id) const
{
    b2Fixture* f = FindFixture(id);
    return f != nullptr ? f->GetDensity() : 0.0f;
}

float CPhysicsObject::GetFriction(int32_t id) const
{
    b2Fixture* f = FindFixture(id);
    return f != nullptr ? f->GetFriction() : 0.0f;
}

float CPhysicsObject::GetRestitution(int32_t id) const
{
    b2Fixture* f = FindFixture(id);
    return f != nullptr ? f->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetDensity(int32_t id, float value)
{
    b2Fixture* f = FindFixture(id);
    if (f == nullptr) return;
    if (!Physics_Check(std::isfinite(value) && value >= 0.0f, L"b2IsValid(density) && density >= 0.0f")) return;
    if (!ObjectUnlocked(m_body)) return;
    f->SetDensity(value);
    // SetDensity only stores the number. Mass, centre and inertia follow from this call, which
    // also replaces values given through SetMassData.
    m_body->ResetMassData();
}

// Contacts that already exist keep the friction mixed when they began; later ones use the new
// value.
void CPhysicsObject::SetFriction(int32_t id, float value)
{
    if (b2Fixture* f = FindFixture(id)) f->SetFriction(value);
}

void CPhysicsObject::SetRestitution(int32_t id, float value)
{
    if (b2Fixture* f = FindFixture(id)) f->SetRestitution(value);
}

// Point and force are in world axes. The numbers are tested before the body type, so a NaN is
// reported on a static body too.
void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy)
{
    if (!Physics_Check(FiniteValues(px, py) && FiniteValues(fx, fy), L"b2IsValid(force) && b2IsValid(point)")) return;
    if (!WakeDynamic(m_body)) return;
    // The library adds no force to a sleeping body, so WakeDynamic has to come first; the final
    // false only says that no more waking is needed.
    m_body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), false);
}

void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy)
{
    if (!Physics_Check(FiniteValues(px, py) && FiniteValues(ix, iy), L"b2IsValid(impulse) && b2IsValid(point)"))
        return;
    if (!WakeDynamic(m_body)) return;
    m_body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), false);
}

// The point is turned and moved with the body, the force only turned. For a body at (3, 4) rotated
// by 90 degrees, local point (1, 0) becomes (3, 5) and local force (2, 0) becomes (0, 2).
void CPhysicsObject::ApplyLocalForce(float px, float py, float fx, float fy)
{
    b2Vec2 point = m_body->GetWorldPoint(b2Vec2(px, py));
    b2Vec2 force = m_body->GetWorldVector(b2Vec2(fx, fy));
    ApplyForce(point.x, point.y, force.x, force.y);
}

void CPhysicsObject::ApplyLocalImpulse(float px, float py, float ix, float iy)
{
    b2Vec2 point = m_body->GetWorldPoint(b2Vec2(px, py));
    b2Vec2 impulse = m_body->GetWorldVector(b2Vec2(ix, iy));
    ApplyImpulse(point.x, point.y, impulse.x, impulse.y);
}

void CPhysicsObject::ApplyTorque(float torque)
{
    if (!Physics_Check(std::isfinite(torque), L"b2IsValid(torque)")) return;
    if (!WakeDynamic(m_body)) return;
    m_body->ApplyTorque(torque, false);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    if (!Physics_Check(std::isfinite(impulse), L"b2IsValid(impulse)")) return;
    if (!WakeDynamic(m_body)) return;
    m_body->ApplyAngularImpulse(impulse, false);
}

// A static body given a non-zero velocity is made kinematic so that it can move, and stays so
// afterwards; a zero velocity leaves it static.
void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    if (!Physics_Check(FiniteValues(vx, vy), L"b2IsValid(v)")) return;
    const float lengthSquared = vx * vx + vy * vy;
    if (lengthSquared > 0.0f && m_body->GetType() == b2_staticBody) {
        if (!ObjectUnlocked(m_body)) return;
        m_body->SetType(b2_kinematicBody);
    }
    if (m_body->GetType() != b2_staticBody) {
        if (lengthSquared > 0.0f) m_body->SetAwake(true);
        m_body->SetLinearVelocity(b2Vec2(vx, vy));
    }
    // Runs for a zero velocity too, which restarts the sleep timer of a moving kind of body.
    m_body->SetAwake(true);
}

// 90 degrees per second becomes about 1.5708 radians per second. Unlike in SetLinearVelocity, a
// static body keeps its type and does not turn.
void CPhysicsObject::SetAngularVelocity(float degreesPerSecond)
{
    const float w = degreesPerSecond * kObjectDegToRad;
    if (!Physics_Check(std::isfinite(w), L"b2IsValid(w)")) return;
    if (m_body->GetType() != b2_staticBody) {
        if (w != 0.0f) m_body->SetAwake(true);
        m_body->SetAngularVelocity(w);
    }
    m_body->SetAwake(true);
}

// A direct placement in metres: angle and velocity are kept, and the body is woken so that it
// reacts at the new spot.
void CPhysicsObject::SetPosition(float x, float y)
{
    if (!Physics_Check(FiniteValues(x, y), L"b2IsValid(position)") || !ObjectUnlocked(m_body)) return;
    m_body->SetTransform(b2Vec2(x, y), m_body->GetAngle());
    m_body->SetAwake(true);
}

// Turns the body about its origin, which stays in place, not about its centre of mass.
void CPhysicsObject::SetRotation(float degrees)
{
    const float angle = degrees * kObjectDegToRad;
    if (!Physics_Check(std::isfinite(angle), L"b2IsValid(angle)") || !ObjectUnlocked(m_body)) return;
    m_body->SetTransform(m_body->GetPosition(), angle);
    m_body->SetAwake(true);
}

// The inertia is given about the body's origin. With mass 2 and centre (3, 0) the shift to the
// centre takes 2 * 9 = 18, so an inertia of 20 leaves 2 and passes, while 18 leaves 0 and is
// refused.
void CPhysicsObject::SetMassData(float mass, float centreX, float centreY, float inertia)
{
    if (!Physics_Check(std::isfinite(mass) && FiniteValues(centreX, centreY) && std::isfinite(inertia),
                       L"b2IsValid(massData)") ||
        !ObjectUnlocked(m_body))
        return;
    b2MassData data;
    data.mass = mass;
    data.center.Set(centreX, centreY);
    data.I = inertia;
    // These are the conditions under which the library uses the inertia; otherwise the value needs
    // no such test.
    if (m_body->GetType() == b2_dynamicBody && inertia > 0.0f && !m_body->IsFixedRotation()) {
        // The library takes the inertia about the centre and asserts that what remains is positive.
        const float m = mass > 0.0f ? mass : 1.0f;
        if (!Physics_Check(inertia - m * b2Dot(data.center, data.center) > 0.0f, L"m_I > 0.0f")) return;
    }
    m_body->SetMassData(&data);
}

void CPhysicsObject::DrawDebug(float k) const
{
    const b2Transform& xf = m_body->GetTransform();
    const b2Vec2& p = m_body->GetPosition();
    for (const b2Fixture* f = m_body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            const float r = shape->m_radius;
            Graphics_DrawEllipse((p.x - r) * k, (p.y - r) * k, (p.x + r) * k, (p.y + r) * k, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            auto* polygon = static_cast<const b2PolygonShape*>(shape);
            for (int32_t i = 0; i < polygon->m_count; ++i) {
                b2Vec2 a = b2Mul(xf, polygon->m_vertices[i]);
                // The modulo closes the outline: with 4 vertices the last edge runs from 3 back to
                // 0.
                b2Vec2 b = b2Mul(xf, polygon->m_vertices[(i + 1) % polygon->m_count]);
                Graphics_DrawLine(a.x * k, a.y * k, b.x * k, b.y * k);
            }
        }
    }
    DrawDebugJoints(k);
}

// Joints are reached through the body's own edge list, so a joint between two drawn bodies is
// drawn from both.
void CPhysicsObject::DrawDebugJoints(float k) const
{
    const b2Vec2& p = m_body->GetPosition();
    for (const b2JointEdge* edge = m_body->GetJointList(); edge != nullptr; edge = edge->next) {
        b2Joint* joint = edge->joint;
        b2Vec2 a = joint->GetAnchorA();
        b2Vec2 b = joint->GetAnchorB();
        switch (joint->GetType()) {
        case e_revoluteJoint:
            // The 2 is added after scaling, so the cross stays 4 pixels wide whatever k is.
            Graphics_DrawLine(a.x * k - 2.0f, a.y * k - 2.0f, a.x * k + 2.0f, a.y * k + 2.0f);
            Graphics_DrawLine(a.x * k - 2.0f, a.y * k + 2.0f, a.x * k + 2.0f, a.y * k - 2.0f);
            break;
        case e_prismaticJoint:
            Graphics_DrawLine(a.x * k, a.y * k, p.x * k, p.y * k);
            break;
        case e_distanceJoint:
            Graphics_DrawLine(a.x * k, a.y * k, b.x * k, b.y * k);
            break;
        case e_pulleyJoint: {
            auto* pulley = static_cast<b2PulleyJoint*>(joint);
            // A body draws the rope on its own side only, from its anchor to the matching ground
            // anchor; the line between the two ground anchors is drawn from either side.
            const bool first = joint->GetBodyA() == m_body;
            b2Vec2 own = first ? a : b;
            b2Vec2 ground = first ? pulley->GetGroundAnchorA() : pulley->GetGroundAnchorB();
            Graphics_DrawLine(own.x * k, own.y * k, ground.x * k, ground.y * k);
            b2Vec2 ga = pulley->GetGroundAnchorA(), gb = pulley->GetGroundAnchorB();
            Graphics_DrawLine(ga.x * k, ga.y * k, gb.x * k, gb.y * k);
            break;
        }
        default:
            break;
        }
    }
}

void Physics_DestroyInstanceObject(CInstance* instance)
{
    if (instance == nullptr || instance->m_physicsObject == nullptr) return;
    auto* object = static_cast<CPhysicsObject*>(instance->m_physicsObject);
    // Cleared before the delete, so code reached from the destructor finds no half-destroyed
    // object on the instance.
    instance->m_physicsObject = nullptr;
    delete object;
}
