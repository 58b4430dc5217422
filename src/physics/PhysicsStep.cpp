// The world step of a room with a physics world, in place of the ordinary motion and of the collision tree's
// Collision events.
#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>

#include <cmath>

#include "core/CInstance.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsParticles.h"
#include "physics/PhysicsWorld.h"
#include "room/EventDispatch.h"
#include "room/Room.h"

namespace {

constexpr float kStepPi = 3.1415927f;

// Paths move the instances that follow one; bodies that are not dynamic go with them.
void FollowPaths(CPhysicsWorld* world)
{
    if (Run_Room == nullptr) return;
    CInstance* next = nullptr;
    for (CInstance* instance = Run_Room->m_active.head; instance != nullptr; instance = next) {
        // Read before the path advances, since the event below runs game code that may take the
        // instance out of the list.
        next = instance->m_roomNext;
        if (instance->m_pathTimeline == nullptr) continue;
        if (instance->AdvancePath()) PerformEventSafe(instance, instance, EVENT_OTHER, 8);
        // Looked up after the event, which may have made or destroyed the physics object.
        CPhysicsObject* object = Physics_ObjectOf(instance);
        if (object == nullptr || object->m_world != world || object->m_body->GetType() == b2_dynamicBody) continue;
        const float s = world->m_pixelToMetreScale;
        // Instance positions are in pixels and bodies in metres: x = 320 at a scale of 0.1 places
        // the body at 32.
        object->SetPosition(instance->m_x * s, instance->m_y * s);
    }
}

// Empties the queue of contacts recorded during the step and runs the Collision events of both
// instances, each with the other as its partner and the partner's object index as the event
// number.
void DeliverCollisionEvents(CPhysicsWorld* world)
{
    while (PhysicsContactRecord* record = world->m_contacts.Pop()) {
        // A fixture removed since the contact was recorded leaves a null here, for example when an
        // earlier event in this loop removed it.
        if (record->fixtureA == nullptr || record->fixtureB == nullptr) continue;
        b2Body* bodyA = record->fixtureA->GetBody();
        b2Body* bodyB = record->fixtureB->GetBody();
        if (bodyA == nullptr || bodyB == nullptr) continue;
        CInstance* a = Physics_BodyInstance(bodyA);
        CInstance* b = Physics_BodyInstance(bodyB);
        // The contact variables answer from this record, so they have values only while its two
        // events run.
        world->m_currentContact = record;
        if (a != nullptr && b != nullptr && !a->Has(INSTANCE_DOOMED) && !b->Has(INSTANCE_DOOMED)) {
            PerformEventSafe(a, b, EVENT_COLLISION, b->m_objectIndex);
            PerformEventSafe(b, a, EVENT_COLLISION, a->m_objectIndex);
        }
        world->m_currentContact = nullptr;
    }
}

} // namespace

// Runs one game step in a fixed order: paths, saving of old positions, sub-steps, copying bodies
// back to instances, and last the events. The events come after the copy so that game code sees
// every instance at its new place, and after the library's step, during which bodies cannot be
// made or destroyed.
void PhysicsWorldUpdate(CPhysicsWorld* world, double gameSpeed, bool anyPaths)
{
    // Written as a negated comparison so that a speed that is not a number is turned away too.
    if (world == nullptr || !(gameSpeed > 0.0)) return;
    // Comes before the pause test, so instances go on following their paths while the world is
    // paused.
    if (anyPaths) FollowPaths(world);
    if (world->m_paused) return;
    b2World* library = world->World();

    for (b2Body* body = library->GetBodyList(); body != nullptr;) {
        // Taken first, because destroying the physics object below may remove this body from the
        // list.
        b2Body* next = body->GetNext();
        CInstance* instance = Physics_BodyInstance(body);
        CPhysicsObject* object = Physics_ObjectOf(instance);
        if (instance != nullptr && object != nullptr) {
            if (instance->Has(INSTANCE_DOOMED)) {
                Physics_DestroyInstanceObject(instance);
            } else {
                // Kept in metres and taken once before all sub-steps, so phy_position_xprevious
                // gives the place at the start of the game step.
                object->m_previousX = body->GetPosition().x;
                object->m_previousY = body->GetPosition().y;
            }
        }
        body = next;
    }

    // The bodies and the particles advance by the same dt in each sub-step, so neither runs ahead
    // of the other.
    Physics_ForEachSubStep(world->m_updateSpeed, gameSpeed,
                           [&](float dt) {
                               library->Step(dt, world->m_iterations, world->m_iterations);
                               world->m_particles->Step(dt);
                           },
                           PHYSICS_MAX_SUBSTEPS);
    library->ClearForces();

    const float s = world->m_pixelToMetreScale;
    for (b2Body* body = library->GetBodyList(); body != nullptr; body = body->GetNext()) {
        CInstance* instance = Physics_BodyInstance(body);
        CPhysicsObject* object = Physics_ObjectOf(instance);
        if (instance == nullptr || object == nullptr) continue;
        const float angle = body->GetAngle();
        float ox = object->m_offsetX, oy = object->m_offsetY;
        // This undoes the shift that AddFixture gave the body. The offset is in pixels and turns
        // with the body: (10, 0) at a quarter turn of pi/2 becomes (0, 10), which is added after
        // the position has been divided by the scale.
        if (ox != 0.0f || oy != 0.0f) {
            const float c = std::cos(angle), sn = std::sin(angle);
            const float rx = c * ox - sn * oy, ry = sn * ox + c * oy;
            ox = rx;
            oy = ry;
        }
        const b2Vec2& p = body->GetPosition();
        instance->m_x = p.x / s + ox;
        instance->m_y = p.y / s + oy;
        // The image angle runs opposite to the body angle and is in degrees, so a body angle of
        // pi/2 gives -90. AddFixture makes the reverse conversion.
        const float imageAngle = -angle * 180.0f / kStepPi;
        // A changed angle marks the box dirty and queues the tree update itself; otherwise that is done here.
        if (imageAngle != instance->m_imageAngle) {
            instance->SetImageAngle(imageAngle);
        } else {
            instance->m_instanceFlags |= INSTANCE_BBOX_DIRTY;
            instance->SetBBoxDirty();
        }
    }

    DeliverCollisionEvents(world);
}
