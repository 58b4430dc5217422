/*
 * Wraps a Box2D world for one room: it owns the library world, its listener, filter, debug drawing
 * and particles, and binds fixtures to instances. AddFixture checks the input, gives the object
 * type a collision category, and makes or extends the instance's body. Categories and masks live
 * in each fixture's user data, where the contact filter reads them. During a step the listener
 * records contacts; later, while one record is being delivered, the collision getters answer from
 * it. Input that would make the library stop the process is caught by Physics_Check first.
 */
#include "physics/PhysicsWorld.h"

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

#include <cmath>
#include <vector>

#include "core/CInstance.h"
#include "core/FrameTimer.h"
#include "core/RunTimeError.h"
#include "datafile/GeneralInfo.h"
#include "physics/PhysicsAssert.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsFixture.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsParticles.h"
#include "room/EventLists.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"

namespace {

constexpr float kWorldPi = 3.1415927f;

// The offset rotated by the angle; unrotated when it is (0, 0).
b2Vec2 RotatedOffset(float ox, float oy, float angle)
{
    // A zero offset gives exact zeros and skips the trigonometry. Otherwise (10, 0) at an angle of
    // pi/2 gives (0, 10).
    if (ox == 0.0f && oy == 0.0f) return b2Vec2(0.0f, 0.0f);
    const float c = std::cos(angle), s = std::sin(angle);
    return b2Vec2(c * ox - s * oy, s * ox + c * oy);
}

const char* WorldTypeName(const CInstance* instance)
{
    const char* name = Object_GetName(instance->m_objectIndex);
    return name != nullptr ? name : "<undefined>";
}

} // namespace

// ---------------------------------------------------------------- filters and contacts

uint64_t Physics_PackFilter(uint32_t categoryBits, uint32_t maskBits)
{
    // The mask fills the upper 32 bits and the category the lower 32: category 4 with mask 3 packs
    // to 0x0000000300000004. The two readers below rely on this layout.
    return (static_cast<uint64_t>(maskBits) << 32) | categoryBits;
}

uint32_t Physics_FixtureCategory(const b2Fixture* fixture)
{
    return static_cast<uint32_t>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer & 0xFFFFFFFFu);
}

uint32_t Physics_FixtureMask(const b2Fixture* fixture)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer) >> 32);
}

void Physics_SetFixtureFilter(b2Fixture* fixture, uint32_t categoryBits, uint32_t maskBits)
{
    const auto packed = static_cast<uintptr_t>(Physics_PackFilter(categoryBits, maskBits));
    // Refiltering makes the library look at all contacts of the fixture again, so it is skipped
    // when nothing changed. AddFixture counts on this, as it runs over every body for each new
    // one.
    if (fixture->GetUserData().pointer == packed) return;
    fixture->GetUserData().pointer = packed;
    fixture->Refilter(); // contacts already made are judged again
}

bool CRunnerContactFilter::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB)
{
    const b2Filter& a = fixtureA->GetFilterData();
    const b2Filter& b = fixtureB->GetFilterData();
    // A shared group other than 0 decides alone, and the masks are not looked at: a positive group
    // collides, a negative one does not.
    if (a.groupIndex == b.groupIndex && a.groupIndex != 0) return a.groupIndex > 0;
    // Both sides must accept each other. Category 1 with mask 2 meets category 2 with mask 1, but
    // if either mask lacks the other's bit the pair is ignored. A fixture with category 0 and mask
    // 0 meets nothing this way.
    return (Physics_FixtureMask(fixtureA) & Physics_FixtureCategory(fixtureB)) != 0 &&
           (Physics_FixtureCategory(fixtureA) & Physics_FixtureMask(fixtureB)) != 0;
}

void CRunnerContactListener::BeginContact(b2Contact* contact)
{
    // Contacts with a sensor are never solved, so PostSolve is not called for them and this is
    // their only chance to be recorded. Solid pairs are left to PostSolve, which would otherwise
    // record them a second time.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) m_world->RecordContact(contact);
}

void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*)
{
    // Called after the contact is solved, in each library step in which that happens, so a pair
    // that stays in touch is passed on again and again and not just when it begins.
    m_world->RecordContact(contact);
}

// ---------------------------------------------------------------- the world

CPhysicsWorld::CPhysicsWorld(float pixelToMetreScale, int32_t updateSpeed)
    : m_world(new b2World(b2Vec2(0.0f, 10.0f))), m_updateSpeed(updateSpeed), m_pixelToMetreScale(pixelToMetreScale)
{
    // Gravity is (0, 10) until SetGravity is called; CreateRoomWorld does that straight away.
    Init();
}

CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& source)
    : m_world(new b2World(source.m_world->GetGravity())), m_updateSpeed(source.m_updateSpeed),
      m_iterations(source.m_iterations), m_pixelToMetreScale(source.m_pixelToMetreScale)
{
    // Only the settings are carried over. Bodies, joints, categories and recorded contacts stay
    // with the source, so the two worlds share nothing that either destructor could free twice.
    Init();
}

// The part common to both constructors. The library world must already exist, since the listener,
// filter, debug drawing and particles are attached to it here.
void CPhysicsWorld::Init()
{
    m_paused = false;
    m_currentContact = nullptr;
    // Box2D keeps only the pointer and does not own the listener, so the destructor deletes it.
    // The filter is a member and needs no delete.
    m_listener = new CRunnerContactListener(this);
    m_world->SetContactListener(m_listener);
    m_world->SetContactFilter(&m_filter);
    for (PhysicsCollisionCategory& c : m_categories)
        c = PhysicsCollisionCategory{};
    m_debugRender = new CPhysicsDebugRender(this);
    m_world->SetDebugDraw(m_debugRender);
    m_particles = new CPhysicsParticles(m_world);
}

// The order matters: the objects and joints that refer to the library world are taken down while
// it still exists, then the world itself goes, and then the helpers it pointed to.
CPhysicsWorld::~CPhysicsWorld()
{
    m_particles->DestroyAllGroups();
    // Destroying bodies that touch would otherwise call the listener, which is deleted on the next
    // line.
    m_world->SetContactListener(nullptr);
    delete m_listener;
    m_listener = nullptr;
    // Every physics object whose body lives here goes first, with its joints (whatever room it is in: a body must
    // not outlive its world under its instance).
    for (b2Body* body = m_world->GetBodyList(); body != nullptr;) {
        b2Body* next = body->GetNext();
        CInstance* instance = Physics_BodyInstance(body);
        CPhysicsObject* object = Physics_ObjectOf(instance);
        // The comparison makes sure the object really belongs to this body, so an instance that
        // has since been bound to another body keeps it.
        if (object != nullptr && object->m_body == body) Physics_DestroyInstanceObject(instance);
        body = next;
    }
    // Deleting a joint also deletes a gear on it, which may be the next one: the walk starts again after each.
    for (b2Joint* joint = m_world->GetJointList(); joint != nullptr;) {
        if (CPhysicsJoint* record = CPhysicsJoint::FindByLibraryJoint(joint)) {
            DeleteJoint(record->m_id);
            joint = m_world->GetJointList();
        } else {
            // A joint without a record is passed over; the library world frees it together with
            // itself.
            joint = joint->GetNext();
        }
    }
    m_world->SetContactFilter(nullptr);
    m_world->SetDebugDraw(nullptr);
    delete m_world;
    m_world = nullptr;
    delete m_debugRender;
    m_debugRender = nullptr;
    delete m_particles;
    m_particles = nullptr;
}

void CPhysicsWorld::SetGravity(float x, float y)
{
    // Box2D stores what it is given, and gravity that is not a finite number would spread into
    // every dynamic body at the next step.
    if (!Physics_Check(std::isfinite(x) && std::isfinite(y), L"b2IsValid(gravity)")) return;
    m_world->SetGravity(b2Vec2(x, y));
    // Sleeping bodies do not feel gravity, so a body at rest would hang in place after a change.
    // With zero gravity nothing would start to move, so none are woken.
    if (x == 0.0f && y == 0.0f) return;
    for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext())
        if (body->GetType() == b2_dynamicBody && !body->IsAwake()) body->SetAwake(true);
}

// Tells whether the contact being delivered involves this instance. The getters use it so that
// outside a Collision event, or when asked about a third instance, they report no contact.
bool CPhysicsWorld::OwnsContactInstance(const CInstance* instance) const
{
    const PhysicsContactRecord* r = m_currentContact;
    if (r == nullptr || instance == nullptr) return false;
    // A Collision event may have removed either fixture of the record being delivered.
    if (r->fixtureA != nullptr && Physics_BodyInstance(r->fixtureA->GetBody()) == instance) return true;
    return r->fixtureB != nullptr && Physics_BodyInstance(r->fixtureB->GetBody()) == instance;
}

// Adds up the points of all manifolds in the record, so manifolds with 2 and 1 points give 3.
// Valid indices for the two getters below run from 0 to this count less one.
int32_t CPhysicsWorld::GetCollisionPointCount(CInstance* instance) const
{
    if (!OwnsContactInstance(instance)) return 0;
    int32_t total = 0;
    for (int32_t m = 0; m < m_currentContact->manifoldCount; ++m)
        total += m_currentContact->manifolds[m].pointCount;
    return total;
}

namespace {

// The manifold that holds point k of the record and the point's place in it; false when none does.
bool FindContactPoint(const PhysicsContactRecord& r, int32_t k, int32_t* manifold, int32_t* point)
{
    if (k < 0) return false;
    int32_t before = 0;
    for (int32_t m = 0; m < r.manifoldCount; ++m) {
        // The running total turns a flat index into a manifold and a place in it. With 2 and 1
        // points and k = 2, the first total is 2, which is not above k; the second is 3, so the
        // result is manifold 1, point 0.
        const int32_t total = before + r.manifolds[m].pointCount;
        if (total > k) {
            *manifold = m;
            *point = k - before;
            return true;
        }
        before = total;
    }
    return false;
}

} // namespace

// All points of a manifold share one normal, so the place within the manifold is not used. A
// normal is a direction, so it is not divided by the scale.
bool CPhysicsWorld::GetCollisionNormal(CInstance* instance, int32_t index, float* x, float* y) const
{
    int32_t m = 0, p = 0;
    if (!OwnsContactInstance(instance) || !FindContactPoint(*m_currentContact, index, &m, &p)) return false;
    *x = m_currentContact->manifolds[m].world.normalX;
    *y = m_currentContact->manifolds[m].world.normalY;
    return true;
}

bool CPhysicsWorld::GetCollisionPoint(CInstance* instance, int32_t index, float* x, float* y) const
{
    int32_t m = 0, p = 0;
    if (!OwnsContactInstance(instance) || !FindContactPoint(*m_currentContact, index, &m, &p)) return false;
    // The stored points are in metres and are turned into room pixels. There are two fields
    // because a Box2D manifold holds at most two points.
    const PhysicsWorldManifold& w = m_currentContact->manifolds[m].world;
    *x = (p == 0 ? w.point0X : w.point1X) / m_pixelToMetreScale;
    *y = (p == 0 ? w.point0Y : w.point1Y) / m_pixelToMetreScale;
    return true;
}

// ---------------------------------------------------------------- categories and binding

int32_t CPhysicsWorld::AssignCollisionCategory(int32_t objectIndex)
{
    std::vector<int32_t> partners;
    const int32_t partnerCount = Object_CollisionPartners(objectIndex, &partners);
    // A type without collision partners needs no category. The caller then uses category 0 and
    // mask 0, and no slot is spent.
    if (partnerCount == 0) return -1;
    int32_t o = objectIndex;
    // Climbs to the highest ancestor that has the same number of partners, so that related types
    // share one slot. If a child, its parent and its grandparent have 3, 3 and 2 partners, the
    // child uses the parent's slot.
    for (;;) {
        CObjectDef* type = Object_FindByIndex(o);
        CObjectDef* parent = type != nullptr ? type->m_parent : nullptr;
        // Stops at a parent that is no longer the type registered under its own index.
        if (parent == nullptr || Object_FindByIndex(parent->m_index) != parent) break;
        if (Object_CollisionPartners(parent->m_index, nullptr) != partnerCount) break;
        o = parent->m_index;
    }
    int32_t slot = -1;
    for (int32_t k = 0; k < PHYSICS_CATEGORY_COUNT && slot < 0; ++k)
        if (m_categories[k].objectIndex == o) slot = k;
    for (int32_t k = 0; k < PHYSICS_CATEGORY_COUNT && slot < 0; ++k) {
        if (m_categories[k].objectIndex != -1) continue;
        // Each slot has one bit, so slot 5 gets 32. Masks are 32 bits wide, which limits the
        // number of slots to 32. The objectIndex of -1 marks a free slot.
        m_categories[k] = PhysicsCollisionCategory{o, 1u << k, 0u};
        slot = k;
    }
    if (slot < 0) {
        const char* name = Object_GetName(o);
        VM_ThrowError("Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                      "collision overheads where possible.",
                      name != nullptr ? name : "<undefined>");
        return -1;
    }
    // The bits are set on both sides, because ShouldCollide wants both to agree. A partner without
    // an entry yet is passed over and gets linked when its own call names this entry's type. A
    // type that lists itself ends up with its own bit in its mask.
    for (int32_t p : partners) {
        for (PhysicsCollisionCategory& e : m_categories) {
            if (e.objectIndex != p) continue;
            m_categories[slot].mask |= e.categoryBit;
            e.mask |= m_categories[slot].categoryBit;
        }
    }
    return slot;
}

// Binds a fixture to an instance and returns the new fixture's id, or -1 if a check fails. The
// checks come before any change to the library world, so a failure leaves no half-made body. With
// offsetMode a new body is moved by the offset and the object remembers it; without it the shape
// is moved instead. An instance that already has a body just gets one more fixture, and its shape
// is always the part that moves.
int32_t CPhysicsWorld::AddFixture(CPhysicsFixture* fixture, CInstance* instance, float xOffset, float yOffset,
                                  bool offsetMode)
{
    if (fixture == nullptr || instance == nullptr) return -1;
    // Must come before the shape is read, since the lines after it test and use the finished
    // shape.
    if (!fixture->Finalise(instance)) return -1;
    if (fixture->Shape() == nullptr) {
        VM_ThrowError("No fixture shape data present for %s\n", WorldTypeName(instance));
        return -1;
    }
    if (!Physics_CheckShape(fixture->Shape())) return -1;
    // A copy, so the category put into its user data below does not change the caller's fixture.
    b2FixtureDef def = fixture->Definition();
    if (!Physics_Check(std::isfinite(def.density) && def.density >= 0.0f, L"def->density >= 0.0f")) return -1;
    if (!Physics_Check(!m_world->IsLocked(), L"IsLocked() == false")) return -1;
    // Degrees to radians with the sign turned, since the image angle runs the other way: 90 gives
    // -pi/2.
    const float angle = -instance->m_imageAngle * kWorldPi / 180.0f;
    if (!Physics_Check(std::isfinite(angle) && std::isfinite(instance->m_x) && std::isfinite(instance->m_y) &&
                           std::isfinite(xOffset) && std::isfinite(yOffset),
                       L"b2IsValid(position) && b2IsValid(angle)"))
        return -1;
    // In metres (and with the offset turned by the angle, which keeps each part within |x offset| + |y offset|) the
    // body's place and the shape's shift stay numbers: a scale that is huge or not a number would give the library
    // a position it stops the process on.
    const float reachX = (std::fabs(instance->m_x) + std::fabs(xOffset) + std::fabs(yOffset)) * m_pixelToMetreScale;
    const float reachY = (std::fabs(instance->m_y) + std::fabs(xOffset) + std::fabs(yOffset)) * m_pixelToMetreScale;
    if (!Physics_Check(std::isfinite(m_pixelToMetreScale) && std::isfinite(reachX) && std::isfinite(reachY),
                       L"bd->position.IsValid()"))
        return -1;
    // A new body takes the fixture's damping, which the library would stop the process on when it is not a
    // number or below 0.
    if (Physics_ObjectOf(instance) == nullptr &&
        (!Physics_Check(std::isfinite(fixture->m_angularDamping) && fixture->m_angularDamping >= 0.0f,
                        L"b2IsValid(bd->angularDamping) && bd->angularDamping >= 0.0f") ||
         !Physics_Check(std::isfinite(fixture->m_linearDamping) && fixture->m_linearDamping >= 0.0f,
                        L"b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f")))
        return -1;

    const int32_t slot = AssignCollisionCategory(instance->m_objectIndex);
    const uint32_t category = slot >= 0 ? m_categories[slot].categoryBit : 0u;
    const uint32_t mask = slot >= 0 ? m_categories[slot].mask : 0u;
    def.userData.pointer = static_cast<uintptr_t>(Physics_PackFilter(category, mask));
    // Density decides first: anything above 0 is dynamic even when the kinematic flag is set. With
    // zero density the flag chooses between kinematic and static.
    b2BodyType kind = def.density > 0.0f ? b2_dynamicBody : fixture->m_kinematic ? b2_kinematicBody : b2_staticBody;
    const float s = m_pixelToMetreScale;
    b2Shape* shape = const_cast<b2Shape*>(def.shape);

    if (CPhysicsObject* object = Physics_ObjectOf(instance)) {
        // The body's kind changes only when it has no fixtures left, so adding a second fixture
        // with another density does not turn a static body into a dynamic one.
        if (object->m_body->GetFixtureList() == nullptr) object->m_body->SetType(kind);
        const b2Vec2 d = RotatedOffset(xOffset * s, yOffset * s, angle);
        // CreateFixture clones the shape, so it is shifted only for that call and then shifted
        // back. The caller can then bind the same fixture again without the offsets adding up.
        Physics_TranslateShape(shape, d.x, d.y);
        b2Fixture* made = object->m_body->CreateFixture(&def);
        Physics_TranslateShape(shape, -d.x, -d.y);
        return object->RegisterFixture(made);
    }

    b2BodyDef body;
    body.type = kind;
    body.angle = angle;
    const b2Vec2 r = offsetMode ? RotatedOffset(xOffset, yOffset, angle) : b2Vec2(0.0f, 0.0f);
    // The body is set back by the rotated offset, and the step adds it again. With x = 100, an
    // offset of -16, angle 0 and a scale of 0.1, the body stands at 11.6 metres and the instance
    // still reads 100.
    body.position.Set((instance->m_x - r.x) * s, (instance->m_y - r.y) * s);
    body.linearDamping = fixture->m_linearDamping;
    body.angularDamping = fixture->m_angularDamping;
    body.allowSleep = true;
    body.awake = fixture->m_awake;
    // The body holds the bare address of its instance, so it must be gone before the instance is
    // freed. The removal hook in PhysicsServices.cpp sees to that.
    body.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    b2Vec2 moved(0.0f, 0.0f);
    if (!offsetMode) moved = RotatedOffset(xOffset * s, yOffset * s, angle);
    b2Body* made = m_world->CreateBody(&body);
    Physics_TranslateShape(shape, moved.x, moved.y);
    b2Fixture* first = made->CreateFixture(&def);
    Physics_TranslateShape(shape, -moved.x, -moved.y);
    auto* object = new CPhysicsObject(this, made);
    if (offsetMode) {
        // Kept in pixels, because the step adds it after converting the body's position back to
        // pixels.
        object->m_offsetX = xOffset;
        object->m_offsetY = yOffset;
    }
    object->m_categorySlot = slot;
    // Set before the loop below, which reaches each body's object through its instance and would
    // otherwise miss the new one.
    instance->m_physicsObject = object;
    const int32_t id = object->RegisterFixture(first);

    // Categories may have gained mask bits: every bound fixture takes its type's current entry.
    for (b2Body* b = m_world->GetBodyList(); b != nullptr; b = b->GetNext()) {
        CPhysicsObject* other = Physics_ObjectOf(Physics_BodyInstance(b));
        // Bodies whose type has no category keep their empty filter, and -1 must not be used as an
        // index into the table.
        if (other == nullptr || other->m_body != b || other->m_categorySlot < 0) continue;
        const PhysicsCollisionCategory& e = m_categories[other->m_categorySlot];
        for (b2Fixture* f = b->GetFixtureList(); f != nullptr; f = f->GetNext())
            Physics_SetFixtureFilter(f, e.categoryBit, e.mask);
    }
    return id;
}

void CPhysicsWorld::DestroyBody(b2Body* body)
{
    if (body == nullptr) return;
    // The library cannot remove a body during its step; in that case the body stays where it is.
    if (!Physics_Check(!m_world->IsLocked(), L"IsLocked() == false")) return;
    m_world->DestroyBody(body);
}

bool CPhysicsWorld::TestOverlap(CInstance* instance, CInstance* other, float x, float y, float angle) const
{
    CPhysicsObject* a = Physics_ObjectOf(instance);
    CPhysicsObject* b = Physics_ObjectOf(other);
    if (a == nullptr || b == nullptr) return false;
    // Places the first instance at the given position and angle without moving its body, while the
    // other is tested where it stands. The values go to the library unscaled, so they must be in
    // metres and radians.
    const b2Transform test(b2Vec2(x, y), b2Rot(angle));
    // Each fixture of one body is tested against each of the other, and the first overlap ends the
    // search. Categories, masks and groups play no part.
    for (b2Fixture* fa = a->m_body->GetFixtureList(); fa != nullptr; fa = fa->GetNext())
        for (b2Fixture* fb = b->m_body->GetFixtureList(); fb != nullptr; fb = fb->GetNext())
            if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, test, b->m_body->GetTransform())) return true;
    return false;
}

// ---------------------------------------------------------------- access

CPhysicsWorld* Physics_CurrentWorld()
{
    // Null both without a room and in a room without physics, so callers need one test for the two
    // cases.
    return Run_Room != nullptr ? static_cast<CPhysicsWorld*>(Run_Room->m_physics) : nullptr;
}

double Physics_GameSpeed()
{
    // Follows the same choice as CreateRoomWorld, the frame timer or the room's speed. The
    // fallback of 60 keeps the result above zero when there is no room, as the speed variables
    // divide by it.
    if (GeneralInfo_Get().newerTool) return g_FrameTimer.GetFPS();
    return Run_Room != nullptr ? static_cast<double>(Run_Room->m_speed) : 60.0;
}
