// Joints: ids, the value codes (with the rope made of a distance joint and springs given as frequency and damping
// ratio), the checks on limits and ratios, and deletion with a body or by script.
#include <gtest/gtest.h>

#include <box2d/b2_distance_joint.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_weld_joint.h>
#include <box2d/b2_wheel_joint.h>

#include <cmath>
#include <string>

#include "PhysicsGameFixture.h"
#include "physics/PhysicsJoint.h"

namespace {

// Creates joints through the script built-ins between three box bodies, then checks them from both
// sides: what a script reads by value code, and what the Box2D joint found by id holds. The set-up
// places a and b as movable boxes and c as a static one, and the helpers turn built-in calls into
// joint ids and numbers. Lengths are the thing to watch: scripts read them in pixels at 0.1 metres
// each, while a written length reaches the library unscaled. The gear tests reuse the same bodies
// to check that no id or library joint outlives what it depends on.
class PhysicsJointGame : public PhysicsGameFixture
{
protected:
    // The order matters: the object type must exist before AddPhysicsRoom marks every type as
    // using physics, and the instances can be fetched and bound only once the game has started.
    // The type has no sprite, so no body comes from its own settings and Bind supplies each one.
    // Half extents of 5 pixels make boxes 1 m wide; density 0 makes c static.
    void SetUp() override
    {
        PhysicsGameFixture::SetUp();
        thing = D().AddObject("obj_thing", {});
        AddPhysicsRoom({{thing, 100, 100}, {thing, 164, 100}, {thing, 300, 100}});
        StartGame();
        a = D().Instances(thing)[0];
        b = D().Instances(thing)[1];
        c = D().Instances(thing)[2];
        Bind(BoxFixture(5, 5, 1.0f), a);
        Bind(BoxFixture(5, 5, 1.0f), b);
        Bind(BoxFixture(5, 5, 0.0f), c);
    }
    // The anchors lie on the two instances' positions, so the starting length is 164 - 100 = 64
    // pixels, or 6.4 m in the library.
    int32_t Distance()
    {
        return static_cast<int32_t>(CallReal("physics_joint_distance_create",
                                             {Real(a->m_id), Real(b->m_id), Real(100), Real(100), Real(164), Real(100),
                                              Real(0)},
                                             a));
    }
    // The anchor at x = 132 is midway between a and b. Limits are passed in degrees with the limit
    // switched on; the 10 and 2 that follow are what codes 10 and 7 read back.
    int32_t Revolute(double lower, double upper)
    {
        return static_cast<int32_t>(CallReal("physics_joint_revolute_create",
                                             {Real(a->m_id), Real(b->m_id), Real(132), Real(100), Real(lower),
                                              Real(upper), Real(1), Real(10), Real(2), Real(0), Real(0)},
                                             a));
    }
    double Get(int32_t joint, int32_t code) { return CallReal("physics_joint_get_value", {Real(joint), Real(code)}); }
    void Set(int32_t joint, int32_t code, double v) { Call("physics_joint_set_value", {Real(joint), Real(code), Real(v)}); }

    int32_t thing = -1;
    CInstance* a = nullptr;
    CInstance* b = nullptr;
    CInstance* c = nullptr;
};

TEST_F(PhysicsJointGame, IdsCountUpAndADeletedIdIsGone)
{
    // Only the difference between the ids is fixed, not their values, so the test does not depend
    // on how many joints were made earlier.
    const int32_t first = Distance();
    const int32_t second = Distance();
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_NE(CPhysicsJoint::Find(first), nullptr);
    EXPECT_TRUE(World()->DeleteJoint(first));
    // Deleting an id a second time reports false and leaves the second joint alone, hence the
    // count of 1 below.
    EXPECT_FALSE(World()->DeleteJoint(first));
    EXPECT_EQ(CPhysicsJoint::Find(first), nullptr);
    EXPECT_EQ(World()->World()->GetJointCount(), 1);
}

TEST_F(PhysicsJointGame, DistanceLengthReadsInPixelsAndWritesInMetres)
{
    const int32_t j = Distance();
    EXPECT_NEAR(Get(j, 15), 64.0, 1e-4);
    EXPECT_NEAR(Get(j, 0), 100.0, 1e-4);
    // Code 3 is not the second anchor's x, which would read 164; both anchors have y = 100.
    EXPECT_NEAR(Get(j, 3), 100.0, 1e-4);
    // Reading divides by the scale but writing does not multiply by it: 64 is stored as 64 m and
    // comes back as 64 / 0.1 = 640 pixels.
    Set(j, 15, 64);
    EXPECT_FLOAT_EQ(static_cast<b2DistanceJoint*>(CPhysicsJoint::Find(j)->m_joint)->GetLength(), 64.0f);
    EXPECT_NEAR(Get(j, 15), 640.0, 1e-2);
    // Codes of other kinds read 0 and write nothing.
    Set(j, 7, 5);
    EXPECT_EQ(Get(j, 7), 0.0);
    EXPECT_EQ(Get(j, 25), 0.0);
    EXPECT_EQ(Get(j, -1), 0.0);
}

TEST_F(PhysicsJointGame, ARigidDistanceHoldsItsLengthAndASpringOneLetsGo)
{
    const int32_t j = Distance();
    // Without gravity the impulse is the only thing that moves the pair, so the length measured
    // later shows the joint's work alone.
    Call("physics_world_gravity", {Real(0), Real(0)});
    auto* joint = static_cast<b2DistanceJoint*>(CPhysicsJoint::Find(j)->m_joint);
    // Equal minimum and maximum lengths are what make the joint rigid; with no frequency given
    // there is no spring to hold it.
    EXPECT_FLOAT_EQ(joint->GetMinLength(), joint->GetLength());
    EXPECT_FLOAT_EQ(joint->GetMaxLength(), joint->GetLength());
    // The impulse pushes b straight away from a. After 30 frames the distance must still be 6.4 m,
    // give or take 0.05.
    Call("physics_apply_impulse", {Real(164), Real(100), Real(5), Real(0)}, b);
    D().RunFrames(30);
    EXPECT_NEAR(joint->GetCurrentLength(), 6.4f, 0.05f);
    // The frequency and the damping ratio come back as they were given; the library holds stiffness and damping.
    Set(j, 18, 2.5);
    // The ratio is set after the frequency, so the damping has to be worked out again from both
    // values, whichever of them was written last.
    Set(j, 17, 0.25);
    EXPECT_FLOAT_EQ(static_cast<float>(Get(j, 18)), 2.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(Get(j, 17)), 0.25f);
    EXPECT_GT(joint->GetStiffness(), 0.0f);
    EXPECT_GT(joint->GetDamping(), 0.0f);
    // A spring can stretch only if the upper length limit is lifted; left equal to the length, it
    // would keep the joint rigid whatever the stiffness.
    EXPECT_GT(joint->GetMaxLength(), 1e30f);
    // Frequency 0 means rigid again: the stiffness goes and the upper limit returns to the length.
    Set(j, 18, 0);
    EXPECT_FLOAT_EQ(joint->GetStiffness(), 0.0f);
    EXPECT_FLOAT_EQ(joint->GetMaxLength(), joint->GetLength());
    // The expected text is compared exactly, including the space at its end.
    EXPECT_EQ(ErrorOf("physics_joint_set_value", {Real(j), Real(18), Real(-1)}),
              "b2IsValid(frequencyHz) && frequencyHz >= 0.0f && dampingRatio >= 0.0f ");
}

TEST_F(PhysicsJointGame, ARopeKeepsBodiesWithinItsLengthButLetsThemCloser)
{
    // The anchors are 200 pixels apart and the rope is 250 long, so it starts with 50 pixels (5 m)
    // of slack. The far end is the static c, so only a moves.
    const int32_t j = static_cast<int32_t>(CallReal(
        "physics_joint_rope_create",
        {Real(a->m_id), Real(c->m_id), Real(100), Real(100), Real(300), Real(100), Real(250), Real(0)}, a));
    ASSERT_GT(j, 0);
    EXPECT_EQ(CPhysicsJoint::Find(j)->m_kind, PHYSICS_JOINT_ROPE);
    EXPECT_NEAR(Get(j, 22), 250.0, 1e-3);
    // The library object is a distance joint, yet the value codes go by m_kind, so the length code
    // of a distance joint reads 0 here.
    EXPECT_EQ(Get(j, 15), 0.0); // not a distance joint to the script
    Call("physics_world_gravity", {Real(0), Real(0)});
    // Pushed away from the anchor, a stops at the rope's length (25 m at scale 0.1 is 250 pixels).
    Call("physics_apply_impulse", {Real(100), Real(100), Real(-20), Real(0)}, a);
    D().RunFrames(120);
    auto* rope = static_cast<b2DistanceJoint*>(CPhysicsJoint::Find(j)->m_joint);
    EXPECT_NEAR(rope->GetCurrentLength(), 25.0f, 0.1f);
    // Pushed towards it, it comes closer freely.
    Call("physics_apply_impulse", {Real(a->m_x), Real(100), Real(40), Real(0)}, a);
    D().RunFrames(20);
    EXPECT_LT(rope->GetCurrentLength(), 24.0f);
    // As with the distance joint, the written length is taken in metres: 5 stays 5.
    Set(j, 22, 5);
    EXPECT_FLOAT_EQ(rope->GetMaxLength(), 5.0f);
}

TEST_F(PhysicsJointGame, RevoluteLimitsReadInDegreesAndRefuseACrossedPair)
{
    const int32_t j = Revolute(-45, 30);
    ASSERT_GT(j, 0);
    EXPECT_NEAR(Get(j, 19), -45.0, 1e-4);
    EXPECT_NEAR(Get(j, 20), 30.0, 1e-4);
    EXPECT_EQ(Get(j, 21), 1.0);
    // The switch is a number compared with one half: 0.5 itself turns the limits off, 0.51 turns
    // them on.
    Set(j, 21, 0.5);
    EXPECT_EQ(Get(j, 21), 0.0);
    Set(j, 21, 0.51);
    EXPECT_EQ(Get(j, 21), 1.0);
    EXPECT_NEAR(Get(j, 7), 2.0, 1e-6);
    EXPECT_NEAR(Get(j, 10), 10.0, 1e-6);
    // A lower limit above the upper one is refused before the library sees it.
    EXPECT_EQ(ErrorOf("physics_joint_set_value", {Real(j), Real(19), Real(60)}), "lower <= upper ");
    EXPECT_NEAR(Get(j, 19), -45.0, 1e-4);
    EXPECT_EQ(ErrorOf("physics_joint_revolute_create",
                      {Real(a->m_id), Real(b->m_id), Real(132), Real(100), Real(10), Real(-10), Real(1), Real(0),
                       Real(0), Real(0), Real(0)},
                      a),
              "def->lowerAngle <= def->upperAngle ");
}

TEST_F(PhysicsJointGame, WheelAndWeldSpringsKeepTheirFrequencies)
{
    // The last values before the final 0 are the frequency 4 and the damping ratio 0.7, which must
    // read back as given although the library stores stiffness and damping.
    const int32_t wheel = static_cast<int32_t>(
        CallReal("physics_joint_wheel_create",
                 {Real(a->m_id), Real(b->m_id), Real(164), Real(100), Real(0), Real(1), Real(1), Real(20), Real(3),
                  Real(4), Real(0.7), Real(0)},
                 a));
    ASSERT_GT(wheel, 0);
    EXPECT_FLOAT_EQ(static_cast<float>(Get(wheel, 18)), 4.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(Get(wheel, 17)), 0.7f);
    EXPECT_GT(static_cast<b2WheelJoint*>(CPhysicsJoint::Find(wheel)->m_joint)->GetStiffness(), 0.0f);
    const int32_t weld = static_cast<int32_t>(CallReal(
        "physics_joint_weld_create",
        {Real(a->m_id), Real(b->m_id), Real(132), Real(100), Real(90), Real(2), Real(0.5), Real(0)}, a));
    ASSERT_GT(weld, 0);
    EXPECT_NEAR(Get(weld, 8), -3.1415927 / 2, 1e-5); // the reference angle, negated and in radians
    EXPECT_FLOAT_EQ(static_cast<float>(Get(weld, 18)), 2.0f);
    EXPECT_GT(static_cast<b2WeldJoint*>(CPhysicsJoint::Find(weld)->m_joint)->GetStiffness(), 0.0f);
}

TEST_F(PhysicsJointGame, GearsTakeOnlyRevoluteAndPrismaticJoints)
{
    const int32_t r = Revolute(-10, 10);
    const int32_t d = Distance();
    // A joint of the wrong kind gives -1 without an error, while an id that does not exist raises
    // one. Neither attempt may leave a gear behind, so the count stays at the two joints made
    // above.
    EXPECT_EQ(CallReal("physics_joint_gear_create", {Real(a->m_id), Real(b->m_id), Real(r), Real(d), Real(1)}, a), -1.0);
    EXPECT_EQ(ErrorOf("physics_joint_gear_create", {Real(a->m_id), Real(b->m_id), Real(r), Real(999), Real(1)}, a),
              "A joint does not exist");
    const int32_t count = World()->World()->GetJointCount();
    EXPECT_EQ(count, 2);
}

TEST_F(PhysicsJointGame, PulleyRatiosAndFrictionForcesAreChecked)
{
    // The ratio is the next to last argument; 0 is refused here and 1 accepted below.
    EXPECT_EQ(ErrorOf("physics_joint_pulley_create",
                      {Real(a->m_id), Real(b->m_id), Real(100), Real(0), Real(164), Real(0), Real(0), Real(0), Real(0),
                       Real(0), Real(0), Real(0)},
                      a),
              "ratio > b2_epsilon ");
    const int32_t p = static_cast<int32_t>(CallReal("physics_joint_pulley_create",
                                                    {Real(a->m_id), Real(b->m_id), Real(100), Real(0), Real(164),
                                                     Real(0), Real(0), Real(0), Real(0), Real(0), Real(1), Real(0)},
                                                    a));
    ASSERT_GT(p, 0);
    // Each rope length runs from a ground point at y = 0 down to a body at y = 100, hence 100
    // pixels on both sides.
    EXPECT_NEAR(Get(p, 15), 100.0, 1e-3);
    EXPECT_NEAR(Get(p, 16), 100.0, 1e-3);
    const int32_t f = static_cast<int32_t>(CallReal(
        "physics_joint_friction_create", {Real(a->m_id), Real(b->m_id), Real(132), Real(100), Real(3), Real(4), Real(0)}, a));
    EXPECT_EQ(Get(f, 24), 3.0);
    EXPECT_EQ(Get(f, 23), 4.0);
    EXPECT_EQ(ErrorOf("physics_joint_set_value", {Real(f), Real(24), Real(-1)}), "b2IsValid(force) && force >= 0.0f ");
    // The refused force leaves the earlier value in place.
    EXPECT_EQ(Get(f, 24), 3.0);
    // A joint of a body with itself is refused too.
    EXPECT_EQ(ErrorOf("physics_joint_distance_create",
                      {Real(a->m_id), Real(a->m_id), Real(0), Real(0), Real(1), Real(1), Real(0)}, a),
              "def->bodyA != def->bodyB ");
}

TEST_F(PhysicsJointGame, AnInstanceWithoutABodyNamesTheJointKind)
{
    int32_t other = D().AddObject("obj_other", {});
    (void)other;
    CPhysicsObject* saved = Physics_ObjectOf(b);
    // Clearing the pointer only hides the body from the built-in; the body stays in the world, so
    // the pointer is put back at the end.
    b->m_physicsObject = nullptr;
    EXPECT_EQ(ErrorOf("physics_joint_rope_create",
                      {Real(a->m_id), Real(b->m_id), Real(0), Real(0), Real(0), Real(0), Real(5), Real(0)}, a),
              "physics_rope_distance_create: An instance does not have an associated physics representation");
    b->m_physicsObject = saved;
}

TEST_F(PhysicsJointGame, DestroyingABodyDeletesItsJoints)
{
    const int32_t d = Distance();
    const int32_t r = Revolute(-10, 10);
    // Box2D destroys a body's joints along with it, so their ids must be dropped at the same time
    // or a lookup would return a joint whose library object is gone.
    Physics_DestroyInstanceObject(b);
    EXPECT_EQ(CPhysicsJoint::Find(d), nullptr);
    EXPECT_EQ(CPhysicsJoint::Find(r), nullptr);
    EXPECT_EQ(World()->World()->GetJointCount(), 0);
    EXPECT_EQ(ErrorOf("physics_joint_get_value", {Real(d), Real(0)}), "A joint does not exist");
}

} // namespace

namespace {

// A gear couples two joints that each hold a dynamic body to the static one (c); the gear itself is attached only
// to the two dynamic bodies but keeps pointers to the others, so it must not outlive either joint.
class PhysicsGearGame : public PhysicsJointGame
{
protected:
    // The static body comes first and the anchor is the given x at y = 100, the place where a or b
    // started. Limits and motor are off, leaving a plain hinge.
    int32_t Hinge(CInstance* body, double x)
    {
        return static_cast<int32_t>(CallReal("physics_joint_revolute_create",
                                             {Real(c->m_id), Real(body->m_id), Real(x), Real(100), Real(0), Real(0),
                                              Real(0), Real(0), Real(0), Real(0), Real(0)},
                                             c));
    }
    // Needs a world without joints and bodies on all three instances: the count of 3 is the two
    // hinges plus the gear.
    void MakeGear()
    {
        j1 = Hinge(a, 100);
        j2 = Hinge(b, 164);
        ASSERT_GT(j1, 0);
        ASSERT_GT(j2, 0);
        gear = static_cast<int32_t>(
            CallReal("physics_joint_gear_create", {Real(a->m_id), Real(b->m_id), Real(j1), Real(j2), Real(1)}, a));
        ASSERT_GT(gear, 0);
        ASSERT_EQ(World()->World()->GetJointCount(), 3);
    }
    int32_t j1 = -1, j2 = -1, gear = -1;
};

TEST_F(PhysicsGearGame, AGearGoesWithEitherOfItsJoints)
{
    struct Case
    {
        const char* what;
        int which; // 0: delete joint 1 by script, 1: delete joint 2 by script, 2: destroy the static body, 3: body a
    };
    for (const Case& k : {Case{"joint 1 deleted", 0}, Case{"joint 2 deleted", 1}, Case{"static body destroyed", 2},
                          Case{"geared body destroyed", 3}}) {
        SCOPED_TRACE(k.what);
        // Bodies destroyed by an earlier case are bound anew, so that the cases can run in one
        // world and in any order.
        if (Physics_ObjectOf(c) == nullptr) Bind(BoxFixture(5, 5, 0.0f), c);
        if (Physics_ObjectOf(a) == nullptr) Bind(BoxFixture(5, 5, 1.0f), a);
        MakeGear();
        if (k.which == 0) Call("physics_joint_delete", {Real(j1)});
        if (k.which == 1) Call("physics_joint_delete", {Real(j2)});
        if (k.which == 2) Physics_DestroyInstanceObject(c);
        if (k.which == 3) Physics_DestroyInstanceObject(a);
        EXPECT_EQ(CPhysicsJoint::Find(gear), nullptr);
        EXPECT_EQ(ErrorOf("physics_joint_get_value", {Real(gear), Real(0)}), "A joint does not exist");
        // Walks the library's own list as well, because a missing id alone would not show that the
        // gear has left the world.
        for (b2Joint* j = World()->World()->GetJointList(); j != nullptr; j = j->GetNext())
            EXPECT_NE(j->GetType(), e_gearJoint);
        // The world steps with what is left.
        D().RunFrames(2);
        // Removes the hinges that survived: one when a single hinge or body a was taken away, none
        // when the static body went, since it held both. The next MakeGear relies on this.
        for (int32_t id : {j1, j2})
            if (CPhysicsJoint::Find(id) != nullptr) Call("physics_joint_delete", {Real(id)});
        EXPECT_EQ(World()->World()->GetJointCount(), 0);
    }
}

} // namespace
