/*
 * Creates, reads, changes and destroys library joints for callers that hold integer ids. The
 * PhysicsJoint_Create functions share one path: check bodies and numbers, wake both bodies, fill a
 * library definition and hand it to CPhysicsWorld::CreateJoint, which makes the library joint and
 * registers a record for it. A refused creation returns -1. Record and library joint point at each
 * other, through m_joint and the user data, so DeleteJoint removes both together. GetValue and
 * SetValue address properties by a numeric code and choose the library class from m_kind, so that
 * field must match the real joint.
 */
#include "physics/PhysicsJoint.h"

#include <box2d/b2_body.h>
#include <box2d/b2_distance_joint.h>
#include <box2d/b2_friction_joint.h>
#include <box2d/b2_gear_joint.h>
#include <box2d/b2_prismatic_joint.h>
#include <box2d/b2_pulley_joint.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_weld_joint.h>
#include <box2d/b2_wheel_joint.h>
#include <box2d/b2_world.h>

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "core/Hash.h"
#include "physics/PhysicsAssert.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"

namespace {

constexpr int32_t kJointBuckets = 512;
constexpr float kJointPi = 3.1415927f;

// Built on the first call and shared by all worlds, so a joint id is unique across worlds and not
// just within one.
Hash<CPhysicsJoint, HashMixedBuckets>* JointRegistry()
{
    static Hash<CPhysicsJoint, HashMixedBuckets>* registry = new Hash<CPhysicsJoint, HashMixedBuckets>(kJointBuckets);
    return registry;
}

// Starts at 1 and goes up only after the library has made a joint. DeleteAll leaves it alone, so
// old ids are not given out again.
int32_t g_nextJointId = 1;

bool JointFinite(std::initializer_list<float> values)
{
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// The finite test also rejects positive infinity, which the comparison alone would let through.
bool NonNegative(float value)
{
    return std::isfinite(value) && value >= 0.0f;
}

// The checks every creation makes: both bodies in this world, two different bodies, finite arguments.
bool JointBodiesFit(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, std::initializer_list<float> values)
{
    // Missing arguments return false quietly, without a report, and must be caught before the
    // checks below read through the pointers.
    if (world == nullptr || a == nullptr || b == nullptr) return false;
    if (!Physics_Check(a->m_world == world && b->m_world == world && a->m_body != nullptr && b->m_body != nullptr,
                       L"bodyA->GetWorld() == bodyB->GetWorld() == this"))
        return false;
    if (!Physics_Check(a->m_body != b->m_body, L"def->bodyA != def->bodyB")) return false;
    // The library refuses to create joints while a step is running, for example from inside a
    // contact callback, so this is tested before a definition is built.
    if (!Physics_Check(!world->World()->IsLocked(), L"IsLocked() == false")) return false;
    return Physics_Check(JointFinite(values), L"b2IsValid(def)");
}

// A value of 0 is accepted for both, and ApplySpring gives frequency 0 its own meaning for each
// joint kind.
bool SpringFits(float frequency, float dampingRatio)
{
    return Physics_Check(NonNegative(frequency) && NonNegative(dampingRatio),
                         L"b2IsValid(frequencyHz) && frequencyHz >= 0.0f && dampingRatio >= 0.0f");
}

// The library does not wake bodies when a joint is created, so two sleeping bodies would ignore
// the new joint until something else disturbed them. The creation functions call this after their
// checks, so a refused joint leaves the bodies as they were.
void WakeBoth(CPhysicsObject* a, CPhysicsObject* b)
{
    a->m_body->SetAwake(true);
    b->m_body->SetAwake(true);
}

// Turns room pixels into metres: with a scale of 0.1 the point (50, 20) becomes (5, 2).
b2Vec2 Scaled(const CPhysicsWorld* world, float x, float y)
{
    return b2Vec2(x * world->m_pixelToMetreScale, y * world->m_pixelToMetreScale);
}

// Ids start at 1, so -1 cannot be mistaken for a joint.
int32_t Made(CPhysicsJoint* record)
{
    return record != nullptr ? record->m_id : -1;
}

} // namespace

// Returns null, with no record and no id used up, when the library makes no joint. The kind is
// stored next to the library's own type because a rope and a distance joint are both
// b2DistanceJoint and differ only in this value.
CPhysicsJoint* CPhysicsWorld::CreateJoint(const b2JointDef& def, int32_t kind)
{
    b2Joint* joint = m_world->CreateJoint(&def);
    if (joint == nullptr) return nullptr;
    auto* record = new CPhysicsJoint();
    record->m_world = this;
    record->m_joint = joint;
    record->m_id = g_nextJointId++;
    record->m_kind = kind;
    // This back link lets FindByLibraryJoint get from a library joint to its record.
    joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(record);
    JointRegistry()->Insert(record->m_id, record);
    return record;
}

// Returns false for an unknown id, which includes one that was already deleted. The id leaves the
// registry first, so lookups made during the rest of the work no longer find this record.
bool CPhysicsWorld::DeleteJoint(int32_t id)
{
    CPhysicsJoint* record = JointRegistry()->Find(id);
    if (record == nullptr) return false;
    JointRegistry()->Delete(id);
    // The joint lives in the library world it was made in, which need not be this one.
    if (record->m_world != nullptr && record->m_joint != nullptr) {
        b2World* library = record->m_world->World();
        // A gear keeps the bodies of the joints it couples without being attached to all of them: when one of its
        // joints goes, the gear goes first, or it would step with a body that may be destroyed later.
        if (record->m_kind == PHYSICS_JOINT_REVOLUTE || record->m_kind == PHYSICS_JOINT_PRISMATIC) {
            for (b2Joint* j = library->GetJointList(); j != nullptr;) {
                // Read before the gear is destroyed, since j is freed by then and could not lead
                // to the next joint.
                b2Joint* next = j->GetNext();
                if (j->GetType() == e_gearJoint) {
                    auto* gear = static_cast<b2GearJoint*>(j);
                    if (gear->GetJoint1() == record->m_joint || gear->GetJoint2() == record->m_joint) {
                        // A gear with a record goes through DeleteJoint so that its id and record
                        // disappear as well. That nested call skips this search, because a gear is
                        // itself neither revolute nor prismatic. A gear without a record is
                        // destroyed directly.
                        if (CPhysicsJoint* geared = CPhysicsJoint::FindByLibraryJoint(j))
                            record->m_world->DeleteJoint(geared->m_id);
                        else
                            library->DestroyJoint(j);
                    }
                }
                j = next;
            }
        }
        library->DestroyJoint(record->m_joint);
    }
    delete record;
    return true;
}

CPhysicsJoint* CPhysicsJoint::Find(int32_t id)
{
    return JointRegistry()->Find(id);
}

// Returns null for a null joint and for one whose user data holds no registered record, so callers
// can tell the joints made here from others.
CPhysicsJoint* CPhysicsJoint::FindByLibraryJoint(const b2Joint* joint)
{
    if (joint == nullptr) return nullptr;
    // The record keeps itself in the library joint's user data; it is checked against the registry.
    auto* record = reinterpret_cast<CPhysicsJoint*>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
    if (record == nullptr || JointRegistry()->Find(record->m_id) != record) return nullptr;
    return record;
}

void CPhysicsJoint::DeleteAll()
{
    JointRegistry()->Clear();
}

// Prefers the scale of the current world and uses the joint's own world only when none is current.
// The fallback of 1 covers a missing world and a scale of 0, so GetValue can divide by the result:
// at 0.1 an anchor at 5 metres reads as 50 pixels.
float CPhysicsJoint::Scale() const
{
    const CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) world = m_world;
    return world != nullptr && world->m_pixelToMetreScale != 0.0f ? world->m_pixelToMetreScale : 1.0f;
}

// The fallback of 0 avoids a division by zero. The library multiplies its impulses by this value,
// so reaction and motor forces then read as 0.
float CPhysicsJoint::StepRate() const
{
    return m_world != nullptr && m_world->m_updateSpeed != 0 ? 1.0f / static_cast<float>(m_world->m_updateSpeed)
                                                             : 0.0f;
}

// A spring of frequency 0 is rigid: the distance stays at its length. Above 0 the length is a spring's rest
// length with no limits.
void CPhysicsJoint::ApplySpring()
{
    float stiffness = 0.0f, damping = 0.0f;
    b2Body* a = m_joint->GetBodyA();
    b2Body* b = m_joint->GetBodyB();
    switch (m_kind) {
    case PHYSICS_JOINT_DISTANCE: {
        auto* j = static_cast<b2DistanceJoint*>(m_joint);
        if (m_frequency > 0.0f) {
            b2LinearStiffness(stiffness, damping, m_frequency, m_dampingRatio, a, b);
            j->SetMinLength(0.0f);
            j->SetMaxLength(FLT_MAX);
        } else {
            // The library clamps the minimum to the current maximum, so the maximum has to be
            // opened first. Going from length 2 to 5 with the maximum still at 2 would leave the
            // minimum at 2. The last call then closes the range to a single length.
            j->SetMaxLength(FLT_MAX);
            j->SetMinLength(j->GetLength());
            j->SetMaxLength(j->GetLength());
        }
        j->SetStiffness(stiffness);
        j->SetDamping(damping);
        break;
    }
    case PHYSICS_JOINT_WHEEL: {
        auto* j = static_cast<b2WheelJoint*>(m_joint);
        // With frequency 0 both values stay 0, and the wheel moves freely along its axis with no
        // spring.
        if (m_frequency > 0.0f) b2LinearStiffness(stiffness, damping, m_frequency, m_dampingRatio, a, b);
        j->SetStiffness(stiffness);
        j->SetDamping(damping);
        break;
    }
    case PHYSICS_JOINT_WELD: {
        auto* j = static_cast<b2WeldJoint*>(m_joint);
        // A weld resists turning, so the angular conversion is used, which works with the
        // rotational inertia of the bodies. At frequency 0 the library holds the angle rigidly.
        if (m_frequency > 0.0f) b2AngularStiffness(stiffness, damping, m_frequency, m_dampingRatio, a, b);
        j->SetStiffness(stiffness);
        j->SetDamping(damping);
        break;
    }
    default:
        break;
    }
}

// Kinds without a motor return before the bodies are touched. For the others both bodies are woken
// even when the motor already has the requested state.
void CPhysicsJoint::EnableMotor(bool on)
{
    if (m_kind != PHYSICS_JOINT_REVOLUTE && m_kind != PHYSICS_JOINT_PRISMATIC && m_kind != PHYSICS_JOINT_WHEEL) return;
    m_joint->GetBodyA()->SetAwake(true);
    m_joint->GetBodyB()->SetAwake(true);
    if (m_kind == PHYSICS_JOINT_REVOLUTE) static_cast<b2RevoluteJoint*>(m_joint)->EnableMotor(on);
    if (m_kind == PHYSICS_JOINT_PRISMATIC) static_cast<b2PrismaticJoint*>(m_joint)->EnableMotor(on);
    if (m_kind == PHYSICS_JOINT_WHEEL) static_cast<b2WheelJoint*>(m_joint)->EnableMotor(on);
}

// Codes that do not apply to the joint's kind return 0, which a caller cannot tell from a real 0.
// Anchors, lengths and translations are divided by the scale and come back in pixels, while
// forces, torques and speeds stay in the library's units.
float CPhysicsJoint::GetValue(int32_t code) const
{
    const float scale = Scale();
    const float rate = StepRate();
    b2Joint* j = m_joint;
    // The joint as its kind's class (only where the kind matches).
    auto revolute = [j] { return static_cast<b2RevoluteJoint*>(j); };
    // These casts are unchecked, so each use below is guarded by a test of m_kind.
    auto prismatic = [j] { return static_cast<b2PrismaticJoint*>(j); };
    auto wheel = [j] { return static_cast<b2WheelJoint*>(j); };
    switch (code) {
    case 0:
        return j->GetAnchorA().x / scale;
    case 1:
        return j->GetAnchorA().y / scale;
    case 2:
        return j->GetAnchorB().x / scale;
    case 3:
        return j->GetAnchorB().y / scale;
    case 4:
        return j->GetReactionForce(rate).x;
    case 5:
        return j->GetReactionForce(rate).y;
    case 6:
        return j->GetReactionTorque(rate);
    case 7:
        if (m_kind == PHYSICS_JOINT_REVOLUTE) return revolute()->GetMotorSpeed();
        if (m_kind == PHYSICS_JOINT_PRISMATIC) return prismatic()->GetMotorSpeed();
        if (m_kind == PHYSICS_JOINT_WHEEL) return wheel()->GetMotorSpeed();
        return 0.0f;
    // Both angles are in radians, unlike the limits at codes 19 and 20. A weld reports its stored
    // reference angle, which PhysicsJoint_CreateWeld negates: 90 at creation reads as about -1.57.
    case 8:
        if (m_kind == PHYSICS_JOINT_REVOLUTE) return revolute()->GetJointAngle();
        if (m_kind == PHYSICS_JOINT_WELD) return static_cast<b2WeldJoint*>(j)->GetReferenceAngle();
        return 0.0f;
    case 9:
        if (m_kind == PHYSICS_JOINT_REVOLUTE) return revolute()->GetMotorTorque(rate);
        if (m_kind == PHYSICS_JOINT_WHEEL) return wheel()->GetMotorTorque(rate);
        return 0.0f;
    case 10:
        if (m_kind == PHYSICS_JOINT_REVOLUTE) return revolute()->GetMaxMotorTorque();
        if (m_kind == PHYSICS_JOINT_WHEEL) return wheel()->GetMaxMotorTorque();
        return 0.0f;
    case 11:
        if (m_kind == PHYSICS_JOINT_PRISMATIC) return prismatic()->GetJointTranslation() / scale;
        if (m_kind == PHYSICS_JOINT_WHEEL) return wheel()->GetJointTranslation() / scale;
        return 0.0f;
    case 12:
        if (m_kind == PHYSICS_JOINT_PRISMATIC) return prismatic()->GetJointSpeed();
        if (m_kind == PHYSICS_JOINT_WHEEL) return wheel()->GetJointLinearSpeed();
        return 0.0f;
    case 13:
        return m_kind == PHYSICS_JOINT_PRISMATIC ? prismatic()->GetMotorForce(rate) : 0.0f;
    case 14:
        return m_kind == PHYSICS_JOINT_PRISMATIC ? prismatic()->GetMaxMotorForce() : 0.0f;
    // A rope is not accepted here although it is a distance joint in the library; its length is
    // read with code 22.
    case 15:
        if (m_kind == PHYSICS_JOINT_DISTANCE) return static_cast<b2DistanceJoint*>(j)->GetLength() / scale;
        if (m_kind == PHYSICS_JOINT_PULLEY) return static_cast<b2PulleyJoint*>(j)->GetLengthA() / scale;
        return 0.0f;
    case 16:
        return m_kind == PHYSICS_JOINT_PULLEY ? static_cast<b2PulleyJoint*>(j)->GetLengthB() / scale : 0.0f;
    // Read from the record, because the library joint holds only the stiffness and damping derived
    // from these two.
    case 17:
    case 18:
        if (m_kind == PHYSICS_JOINT_DISTANCE || m_kind == PHYSICS_JOINT_WHEEL || m_kind == PHYSICS_JOINT_WELD)
            return code == 17 ? m_dampingRatio : m_frequency;
        return 0.0f;
    case 19:
        // Limits are converted from radians to degrees, so 1.5708 reads as about 90.
        return m_kind == PHYSICS_JOINT_REVOLUTE ? revolute()->GetLowerLimit() * 180.0f / kJointPi : 0.0f;
    case 20:
        return m_kind == PHYSICS_JOINT_REVOLUTE ? revolute()->GetUpperLimit() * 180.0f / kJointPi : 0.0f;
    case 21:
        return m_kind == PHYSICS_JOINT_REVOLUTE ? (revolute()->IsLimitEnabled() ? 1.0f : 0.0f) : 0.0f;
    case 22:
        return m_kind == PHYSICS_JOINT_ROPE ? static_cast<b2DistanceJoint*>(j)->GetMaxLength() / scale : 0.0f;
    case 23:
        return m_kind == PHYSICS_JOINT_FRICTION ? static_cast<b2FrictionJoint*>(j)->GetMaxTorque() : 0.0f;
    case 24:
        return m_kind == PHYSICS_JOINT_FRICTION ? static_cast<b2FrictionJoint*>(j)->GetMaxForce() : 0.0f;
    default:
        return 0.0f;
    }
}

// Unknown codes and codes that do not fit the joint's kind are ignored. Where a value is checked,
// a failed check is reported and leaves the joint as it was.
void CPhysicsJoint::SetValue(int32_t code, float value)
{
    b2Joint* j = m_joint;
    auto revolute = [j] { return static_cast<b2RevoluteJoint*>(j); };
    const bool finite = std::isfinite(value);
    switch (code) {
    case 7:
        if (m_kind != PHYSICS_JOINT_REVOLUTE && m_kind != PHYSICS_JOINT_PRISMATIC && m_kind != PHYSICS_JOINT_WHEEL)
            return;
        if (!Physics_Check(finite, L"b2IsValid(speed)")) return;
        // A sleeping pair would not react to the new speed, so both bodies are woken first.
        j->GetBodyA()->SetAwake(true);
        j->GetBodyB()->SetAwake(true);
        if (m_kind == PHYSICS_JOINT_REVOLUTE) revolute()->SetMotorSpeed(value);
        if (m_kind == PHYSICS_JOINT_PRISMATIC) static_cast<b2PrismaticJoint*>(j)->SetMotorSpeed(value);
        if (m_kind == PHYSICS_JOINT_WHEEL) static_cast<b2WheelJoint*>(j)->SetMotorSpeed(value);
        return;
    case 10:
        if (m_kind != PHYSICS_JOINT_REVOLUTE && m_kind != PHYSICS_JOINT_WHEEL) return;
        if (!Physics_Check(finite, L"b2IsValid(torque)")) return;
        if (m_kind == PHYSICS_JOINT_REVOLUTE) revolute()->SetMaxMotorTorque(value);
        if (m_kind == PHYSICS_JOINT_WHEEL) static_cast<b2WheelJoint*>(j)->SetMaxMotorTorque(value);
        return;
    case 14:
        if (m_kind != PHYSICS_JOINT_PRISMATIC || !Physics_Check(finite, L"b2IsValid(force)")) return;
        static_cast<b2PrismaticJoint*>(j)->SetMaxMotorForce(value);
        return;
    case 15:
        if (m_kind != PHYSICS_JOINT_DISTANCE || !Physics_Check(finite, L"b2IsValid(length)")) return;
        static_cast<b2DistanceJoint*>(j)->SetLength(value);
        // SetLength alone leaves the limits at the old length. For a rigid joint this call moves
        // both of them to the new one.
        ApplySpring();
        return;
    case 17:
    case 18:
        if (m_kind != PHYSICS_JOINT_DISTANCE && m_kind != PHYSICS_JOINT_WHEEL && m_kind != PHYSICS_JOINT_WELD) return;
        // The new value is tested together with the stored other one, before the record changes,
        // so the record keeps a pair that ApplySpring can use.
        if (!SpringFits(code == 18 ? value : m_frequency, code == 17 ? value : m_dampingRatio)) return;
        (code == 17 ? m_dampingRatio : m_frequency) = value;
        ApplySpring();
        return;
    case 19:
    case 20: {
        if (m_kind != PHYSICS_JOINT_REVOLUTE) return;
        const float angle = value * kJointPi / 180.0f;
        // One limit is replaced and the other is read back from the joint, so the order of two
        // calls matters. To move limits of 0 and 45 degrees to 90 and 120, the upper one has to be
        // set first, since 90 against 45 fails the check.
        const float lower = code == 19 ? angle : revolute()->GetLowerLimit();
        const float upper = code == 20 ? angle : revolute()->GetUpperLimit();
        if (!Physics_Check(finite && lower <= upper, L"lower <= upper")) return;
        revolute()->SetLimits(lower, upper);
        return;
    }
    case 21:
        // Turns the number into a switch: 1 enables the limit, while 0, 0.5 and NaN disable it.
        if (m_kind == PHYSICS_JOINT_REVOLUTE) revolute()->EnableLimit(value > 0.5f);
        return;
    case 22: {
        if (m_kind != PHYSICS_JOINT_ROPE || !Physics_Check(finite, L"b2IsValid(maxLength)")) return;
        auto* rope = static_cast<b2DistanceJoint*>(j);
        // The length follows the maximum, as it does when a rope is created; the minimum is not
        // touched, so the rope can still go slack.
        rope->SetLength(value);
        rope->SetMaxLength(value);
        return;
    }
    case 23:
        if (m_kind != PHYSICS_JOINT_FRICTION || !Physics_Check(NonNegative(value), L"b2IsValid(torque) && torque >= 0.0f"))
            return;
        static_cast<b2FrictionJoint*>(j)->SetMaxTorque(value);
        return;
    case 24:
        if (m_kind != PHYSICS_JOINT_FRICTION || !Physics_Check(NonNegative(value), L"b2IsValid(force) && force >= 0.0f"))
            return;
        static_cast<b2FrictionJoint*>(j)->SetMaxForce(value);
        return;
    default:
        return;
    }
}

int32_t PhysicsJoint_CreateDistance(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x1, float y1,
                                    float x2, float y2, bool collide)
{
    if (!JointBodiesFit(world, a, b, {x1, y1, x2, y2})) return -1;
    WakeBoth(a, b);
    b2DistanceJointDef def;
    // Initialize measures the length between the two anchors. With a scale of 0.1, anchors at
    // (0,0) and (30,40) pixels give 5 metres, and both limits are then set to that.
    def.Initialize(a->m_body, b->m_body, Scaled(world, x1, y1), Scaled(world, x2, y2));
    // Frequency 0: a rigid distance.
    def.minLength = def.length;
    def.maxLength = def.length;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collide;
    return Made(world->CreateJoint(def, PHYSICS_JOINT_DISTANCE));
}

int32_t PhysicsJoint_CreateRope(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x1, float y1,
                                float x2, float y2, float maxLength, bool collide)
{
    if (!JointBodiesFit(world, a, b, {x1, y1, x2, y2, maxLength})) return -1;
    WakeBoth(a, b);
    b2DistanceJointDef def;
    def.bodyA = a->m_body;
    def.bodyB = b->m_body;
    // The definition is filled by hand because Initialize would take the length from the current
    // anchor distance instead of maxLength. The anchors therefore have to be turned into each
    // body's local frame here.
    def.localAnchorA = a->m_body->GetLocalPoint(Scaled(world, x1, y1));
    def.localAnchorB = b->m_body->GetLocalPoint(Scaled(world, x2, y2));
    // A rope only keeps the bodies from moving further apart than its length.
    def.length = maxLength * world->m_pixelToMetreScale;
    def.minLength = 0.0f;
    // Minimum 0 and maximum at the full length leave a range in which the joint does nothing. With
    // stiffness 0 there is no spring pulling towards the rest length either: 200 pixels at 0.1
    // means free movement up to 20 metres.
    def.maxLength = def.length;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collide;
    return Made(world->CreateJoint(def, PHYSICS_JOINT_ROPE));
}

int32_t PhysicsJoint_CreateRevolute(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                    float lowerAngle, float upperAngle, bool limit, float maxMotorTorque,
                                    float motorSpeed, bool motor, bool collide)
{
    if (!JointBodiesFit(world, a, b, {x, y, lowerAngle, upperAngle, maxMotorTorque, motorSpeed})) return -1;
    // Angles arrive in degrees and the library wants radians: 90 becomes about 1.5708.
    const float lower = lowerAngle * kJointPi / 180.0f;
    const float upper = upperAngle * kJointPi / 180.0f;
    // Required even when limit is false, since both angles are stored in the joint and can be
    // enabled later through code 21.
    if (!Physics_Check(lower <= upper, L"def->lowerAngle <= def->upperAngle")) return -1;
    WakeBoth(a, b);
    b2RevoluteJointDef def;
    // Takes the current angle between the bodies as zero, so the limits count from the pose at
    // creation.
    def.Initialize(a->m_body, b->m_body, Scaled(world, x, y));
    def.enableLimit = limit;
    def.lowerAngle = lower;
    def.upperAngle = upper;
    def.enableMotor = motor;
    def.motorSpeed = motorSpeed;
    def.maxMotorTorque = maxMotorTorque;
    def.collideConnected = collide;
    return Made(world->CreateJoint(def, PHYSICS_JOINT_REVOLUTE));
}

int32_t PhysicsJoint_CreatePrismatic(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                     float axisX, float axisY, float lower, float upper, bool limit,
                                     float maxMotorForce, float motorSpeed, bool motor, bool collide)
{
    if (!JointBodiesFit(world, a, b, {x, y, axisX, axisY, lower, upper, maxMotorForce, motorSpeed})) return -1;
    const float s = world->m_pixelToMetreScale;
    // Compared after scaling, because these are the values the library receives; -50 and 50 pixels
    // at 0.1 become -5 and 5 metres.
    if (!Physics_Check(lower * s <= upper * s, L"def->lowerTranslation <= def->upperTranslation")) return -1;
    WakeBoth(a, b);
    b2PrismaticJointDef def;
    // The axis is a direction in world space, so it is not scaled; Initialize turns it into the
    // first body's frame.
    def.Initialize(a->m_body, b->m_body, Scaled(world, x, y), b2Vec2(axisX, axisY));
    def.enableLimit = limit;
    def.lowerTranslation = lower * s;
    def.upperTranslation = upper * s;
    def.enableMotor = motor;
    def.maxMotorForce = maxMotorForce;
    def.motorSpeed = motorSpeed;
    def.collideConnected = collide;
    return Made(world->CreateJoint(def, PHYSICS_JOINT_PRISMATIC));
}

int32_t PhysicsJoint_CreatePulley(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float groundX1,
                                  float groundY1, float groundX2, float groundY2, float localX1, float localY1,
                                  float localX2, float localY2, float ratio, bool collide)
{
    if (!JointBodiesFit(world, a, b,
                        {groundX1, groundY1, groundX2, groundY2, localX1, localY1, localX2, localY2, ratio}))
        return -1;
    // The library asserts on a ratio this small, so zero and negative ratios are refused here.
    if (!Physics_Check(ratio > b2_epsilon, L"ratio > b2_epsilon")) return -1;
    WakeBoth(a, b);
    // The local anchors are taken as metres as they are.
    b2Vec2 anchorA = b2Mul(a->m_body->GetTransform(), b2Vec2(localX1, localY1));
    b2Vec2 anchorB = b2Mul(b->m_body->GetTransform(), b2Vec2(localX2, localY2));
    b2PulleyJointDef def;
    // The rope lengths on both sides are measured here, from the ground anchors to the body
    // anchors as they stand now.
    def.Initialize(a->m_body, b->m_body, Scaled(world, groundX1, groundY1), Scaled(world, groundX2, groundY2), anchorA,
                   anchorB, ratio);
    def.collideConnected = collide;
    return Made(world->CreateJoint(def, PHYSICS_JOINT_PULLEY));
}

int32_t PhysicsJoint_CreateWheel(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                 float axisX, float axisY, bool motor, float maxMotorTorque, float motorSpeed,
                                 float frequency, float dampingRatio, bool collide)
{
    if (!JointBodiesFit(world, a, b, {x, y, axisX, axisY, maxMotorTorque, motorSpeed})) return -1;
    // The frequency and the ratio are missing from the list above because this call tests them for
    // finite values as well as sign.
    if (!SpringFits(frequency, dampingRatio)) return -1;
    WakeBoth(a, b);
    b2WheelJointDef def;
    def.Initialize(a->m_body, b->m_body, Scaled(world, x, y), b2Vec2(axisX, axisY));
    def.enableMotor = motor;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    def.collideConnected = collide;
    CPhysicsJoint* record = world->CreateJoint(def, PHYSICS_JOINT_WHEEL);
    if (record == nullptr) return -1;
    // The spring goes in after creation: ApplySpring reads these two fields and needs the library
    // joint to exist. Both must be set before the call, and they are what codes 17 and 18 return
    // later.
    record->m_frequency = frequency;
    record->m_dampingRatio = dampingRatio;
    record->ApplySpring();
    return record->m_id;
}

// The gear refers to two existing joints and does not own them. DeleteJoint removes the gear
// before either of them goes.
int32_t PhysicsJoint_CreateGear(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1,
                                CPhysicsJoint* joint2, float ratio)
{
    if (joint1 == nullptr || joint2 == nullptr) return -1;
    auto geared = [](const CPhysicsJoint* j) {
        return j->m_kind == PHYSICS_JOINT_REVOLUTE || j->m_kind == PHYSICS_JOINT_PRISMATIC;
    };
    // The library can couple only revolute and prismatic joints, so other kinds are turned away
    // before a definition is made.
    if (!geared(joint1) || !geared(joint2)) return -1;
    if (!JointBodiesFit(world, a, b, {ratio})) return -1;
    // JointBodiesFit looks at the bodies only, so the two joints need their own test for belonging
    // to this world.
    if (!Physics_Check(joint1->m_world == world && joint2->m_world == world, L"joint1->GetWorld() == this")) return -1;
    WakeBoth(a, b);
    b2GearJointDef def;
    def.bodyA = a->m_body;
    def.bodyB = b->m_body;
    def.joint1 = joint1->m_joint;
    def.joint2 = joint2->m_joint;
    def.ratio = ratio;
    def.collideConnected = false;
    return Made(world->CreateJoint(def, PHYSICS_JOINT_GEAR));
}

int32_t PhysicsJoint_CreateWeld(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                float referenceAngle, float frequency, float dampingRatio, bool collide)
{
    if (!JointBodiesFit(world, a, b, {x, y, referenceAngle})) return -1;
    if (!SpringFits(frequency, dampingRatio)) return -1;
    WakeBoth(a, b);
    b2WeldJointDef def;
    def.Initialize(a->m_body, b->m_body, Scaled(world, x, y));
    // Replaces the angle that Initialize took from the bodies' current pose. The argument is in
    // degrees and changes sign, so 90 is stored as about -1.5708.
    def.referenceAngle = -(referenceAngle * kJointPi / 180.0f);
    def.collideConnected = collide;
    CPhysicsJoint* record = world->CreateJoint(def, PHYSICS_JOINT_WELD);
    if (record == nullptr) return -1;
    record->m_frequency = frequency;
    record->m_dampingRatio = dampingRatio;
    // Converts the frequency for the new joint; with 0 the weld stays rigid.
    record->ApplySpring();
    return record->m_id;
}

int32_t PhysicsJoint_CreateFriction(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                    float maxForce, float maxTorque, bool collide)
{
    // The two limits are left out of this list because NonNegative tests them for finite values
    // below.
    if (!JointBodiesFit(world, a, b, {x, y})) return -1;
    if (!Physics_Check(NonNegative(maxForce) && NonNegative(maxTorque), L"b2IsValid(force) && force >= 0.0f"))
        return -1;
    WakeBoth(a, b);
    b2FrictionJointDef def;
    def.Initialize(a->m_body, b->m_body, Scaled(world, x, y));
    // Force and torque are passed on without pixel scaling, so they are in the library's units, as
    // codes 23 and 24 also read and write them.
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    def.collideConnected = collide;
    return Made(world->CreateJoint(def, PHYSICS_JOINT_FRICTION));
}
