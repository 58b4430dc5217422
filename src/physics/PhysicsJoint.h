// Joints made by scripts: each library joint is wrapped in a record with a run-wide id (the first is 1, never
// reused) in a global registry, and read and changed through numbered value codes. Creation takes room pixels
// and degrees and converts them with the world's scale. The rope joint of the script interface is a distance
// joint with a maximum length and no minimum; spring frequencies and damping ratios are turned into the
// library's stiffness and damping and kept to be read back.
#pragma once

#include <cstdint>

class b2Joint;
class CPhysicsObject;
class CPhysicsWorld;

// Joint kinds in the library's numbering (rope keeps its own number).
enum PhysicsJointKind : int32_t
{
    PHYSICS_JOINT_REVOLUTE = 1,
    PHYSICS_JOINT_PRISMATIC = 2,
    PHYSICS_JOINT_DISTANCE = 3,
    PHYSICS_JOINT_PULLEY = 4,
    PHYSICS_JOINT_GEAR = 6,
    PHYSICS_JOINT_WHEEL = 7,
    PHYSICS_JOINT_WELD = 8,
    PHYSICS_JOINT_FRICTION = 9,
    PHYSICS_JOINT_ROPE = 10,
};

class CPhysicsJoint
{
public:
    static CPhysicsJoint* Find(int32_t id);
    static CPhysicsJoint* FindByLibraryJoint(const b2Joint* joint);
    // Every joint record left (end of the program): the records go, the library joints stay with their worlds.
    static void DeleteAll();

    void EnableMotor(bool on);
    float GetValue(int32_t code) const;
    void SetValue(int32_t code, float value);

    CPhysicsWorld* m_world = nullptr;
    b2Joint* m_joint = nullptr;
    int32_t m_id = 0;
    int32_t m_kind = 0;
    float m_frequency = 0.0f;    // distance, wheel and weld springs: hertz as given
    float m_dampingRatio = 0.0f; // and the damping ratio as given

    // The kept frequency and damping ratio as the library's stiffness and damping (a distance of frequency 0 is
    // rigid).
    void ApplySpring();

private:
    float Scale() const;
    float StepRate() const;
};

// Creation (pixels and degrees; the physics objects of the two instances). Each returns the new joint's id, or -1
// when the request was refused (a failed check, or a gear on joints that are neither revolute nor prismatic).
int32_t PhysicsJoint_CreateDistance(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x1, float y1,
                                    float x2, float y2, bool collide);
int32_t PhysicsJoint_CreateRope(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x1, float y1,
                                float x2, float y2, float maxLength, bool collide);
int32_t PhysicsJoint_CreateRevolute(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                    float lowerAngle, float upperAngle, bool limit, float maxMotorTorque,
                                    float motorSpeed, bool motor, bool collide);
int32_t PhysicsJoint_CreatePrismatic(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                     float axisX, float axisY, float lower, float upper, bool limit,
                                     float maxMotorForce, float motorSpeed, bool motor, bool collide);
int32_t PhysicsJoint_CreatePulley(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float groundX1,
                                  float groundY1, float groundX2, float groundY2, float localX1, float localY1,
                                  float localX2, float localY2, float ratio, bool collide);
int32_t PhysicsJoint_CreateWheel(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                 float axisX, float axisY, bool motor, float maxMotorTorque, float motorSpeed,
                                 float frequency, float dampingRatio, bool collide);
int32_t PhysicsJoint_CreateGear(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1,
                                CPhysicsJoint* joint2, float ratio);
int32_t PhysicsJoint_CreateWeld(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                float referenceAngle, float frequency, float dampingRatio, bool collide);
int32_t PhysicsJoint_CreateFriction(CPhysicsWorld* world, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                    float maxForce, float maxTorque, bool collide);
