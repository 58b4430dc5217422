/*
 * Gives scripts the phy_* variables by reading and writing the Box2D body behind an instance. Each
 * variable has a small getter, and some a setter, that passes a lambda to one of four shared
 * templates; the template finds the instance, its physics object and, for lengths, the current
 * world, and handles the cases where one is absent. Lengths are pixels outside and metres inside,
 * joined by the world's scale. The contact variables read the contact whose Collision events are
 * being delivered. The table at the end ties names to functions, and PhysicsVariables_Provide
 * hands it over.
 */
#include "physics/PhysicsVariables.h"

#include <box2d/b2_body.h>

#include <cmath>

#include "core/CInstance.h"
#include "core/InstanceServices.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RoutineTypes.h"
#include "core/RunTimeError.h"
#include "physics/PhysicsAssert.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "room/Room.h"
#include "script/BuiltinVariableValues.h"

namespace {

constexpr float kVariablePi = 3.1415927f;

// Checks the object's kind before it is treated as an instance, since a variable can be read on
// other kinds of object. Gives null for those, which the callers turn into a failed access.
CInstance* PhysicsSelf(CInstance* self)
{
    ZBObjectBase* object = AsObjectArg(self);
    return object != nullptr && object->m_kind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

// Script numbers are converted to a double first and then narrowed to the float that Box2D works
// with, so very fine digits are lost.
float ValueFloat(const RValue* value)
{
    return static_cast<float>(BuiltinVarValues::ToReal(value));
}

bool ResultReal(RValue* result, double value)
{
    return BuiltinVarValues::SetReal(result, value);
}

// Returns true because an undefined value is still a successful read; false is kept for a self
// that is not an instance and for script errors.
bool ResultUndefined(RValue* result)
{
    *result = RValue_MakeUndefined();
    return true;
}

// Finds the type's name for error messages through the instance services, which may not be
// installed. Any gap, whether no routine, no type or no name, gives the same placeholder, so the
// result can go straight into a format string.
const char* PhysicsTypeName(const CInstance* instance)
{
    InstanceObjectTypeInfo info;
    const InstanceServices& services = Instance_Services();
    if (services.getObjectType != nullptr && services.getObjectType(instance->m_objectIndex, &info) &&
        info.name != nullptr)
        return info.name;
    return "<undefined>";
}

// Getters: body values that need no scale; undefined without a physics object.
template <typename Fn> bool BodyGetter(CInstance* self, RValue* result, Fn&& read)
{
    // The lambda is called only once the physics object is known to exist, so the lambdas use the
    // body without tests of their own.
    CInstance* inst = PhysicsSelf(self);
    if (inst == nullptr) return false;
    CPhysicsObject* object = Physics_ObjectOf(inst);
    if (object == nullptr) return ResultUndefined(result);
    return ResultReal(result, read(*object, *object->m_body));
}

// Getters of lengths: also undefined without a current room with a world.
template <typename Fn> bool LengthGetter(CInstance* self, RValue* result, Fn&& read)
{
    CInstance* inst = PhysicsSelf(self);
    if (inst == nullptr) return false;
    CPhysicsObject* object = Physics_ObjectOf(inst);
    // The scale comes from the current room's world, so these values are in that room's pixels.
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (object == nullptr || world == nullptr) return ResultUndefined(result);
    return ResultReal(result, read(*object, *object->m_body, world->m_pixelToMetreScale));
}

// Setters that need only the physics object.
template <typename Fn> bool ObjectSetter(CInstance* self, const RValue* value, Fn&& write)
{
    // Reports an error when physics is absent, where the matching getter quietly gives undefined:
    // reading is harmless, but a write that has no effect would be hard to notice.
    CInstance* inst = PhysicsSelf(self);
    if (inst == nullptr) return false;
    CPhysicsObject* object = Physics_ObjectOf(inst);
    if (object == nullptr) {
        VM_ThrowError("Can not set the physics property for object \"%s\", as physics have not been enabled for this "
                      "object.",
                      PhysicsTypeName(inst));
        return false;
    }
    // The lock is tested on the body's own world, so no current room is needed. Box2D refuses
    // several of these changes, such as enabling or disabling a body, while its step is running.
    if (!Physics_Check(!object->m_body->GetWorld()->IsLocked(), L"m_world->IsLocked() == false")) return false;
    write(*object, *object->m_body, ValueFloat(value));
    return true;
}

// Setters of lengths and velocities: nothing without a room, errors without a world or a physics object.
template <typename Fn> bool RoomSetter(CInstance* self, const RValue* value, Fn&& write)
{
    CInstance* inst = PhysicsSelf(self);
    if (inst == nullptr) return false;
    // Without a room the write is dropped and still counts as done, so this test has to come
    // before the world test, which raises an error.
    if (Run_Room == nullptr) return true;
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) {
        VM_ThrowError("Can not set any physics properties as physics has not been in this room.");
        return false;
    }
    // Looked up only after the world, so in a room without physics the message is about the room
    // and not about the object.
    CPhysicsObject* object = Physics_ObjectOf(inst);
    if (object == nullptr) {
        VM_ThrowError("Can not set the physics property for object \"%s\", as physics have not been enabled for this "
                      "object.",
                      PhysicsTypeName(inst));
        return false;
    }
    // The lambda gets the script's value in pixels together with the scale, and does the
    // multiplication itself.
    write(*object, *object->m_body, ValueFloat(value), world->m_pixelToMetreScale);
    return true;
}

// Game steps per second as a float, used to change between velocity per second and speed per step.
float StepSpeed()
{
    return static_cast<float>(Physics_GameSpeed());
}

bool GV_PhyRotation(CInstance* self, int32_t, RValue* result)
{
    // Body radians to degrees with the sign kept. The step negates the same angle for the image,
    // so a body at pi/2 reads 90 here while the instance's image angle is -90.
    return BodyGetter(self, result, [](CPhysicsObject&, b2Body& b) { return b.GetAngle() * 180.0f / kVariablePi; });
}
bool SV_PhyRotation(CInstance* self, int32_t, const RValue* value)
{
    // The script's value is passed to SetRotation as it is, with no conversion here.
    return ObjectSetter(self, value, [](CPhysicsObject& o, b2Body&, float v) { o.SetRotation(v); });
}

bool GV_PhyPositionX(CInstance* self, int32_t, RValue* result)
{
    // This is the body's origin, which is not always the instance's x: a body made with an offset
    // stands away from it. A body at 32 metres with a scale of 0.1 reads 320.
    return LengthGetter(self, result, [](CPhysicsObject&, b2Body& b, float s) { return b.GetPosition().x / s; });
}
bool GV_PhyPositionY(CInstance* self, int32_t, RValue* result)
{
    return LengthGetter(self, result, [](CPhysicsObject&, b2Body& b, float s) { return b.GetPosition().y / s; });
}
bool SV_PhyPositionX(CInstance* self, int32_t, const RValue* value)
{
    // The body can only be placed as a whole, so the other coordinate is read back from it. That
    // one is already in metres and must not be scaled again.
    return RoomSetter(self, value,
                      [](CPhysicsObject& o, b2Body& b, float v, float s) { o.SetPosition(v * s, b.GetPosition().y); });
}
bool SV_PhyPositionY(CInstance* self, int32_t, const RValue* value)
{
    // Mirrors the x setter: x is kept in metres as the body has it, and only the new y is scaled.
    return RoomSetter(self, value,
                      [](CPhysicsObject& o, b2Body& b, float v, float s) { o.SetPosition(b.GetPosition().x, v * s); });
}

bool GV_PhyAngularVelocity(CInstance* self, int32_t, RValue* result)
{
    // Converted from radians to degrees per second. There is no length in it, so no world or scale
    // is needed.
    return BodyGetter(self, result,
                      [](CPhysicsObject&, b2Body& b) { return b.GetAngularVelocity() * 180.0f / kVariablePi; });
}
bool SV_PhyAngularVelocity(CInstance* self, int32_t, const RValue* value)
{
    return ObjectSetter(self, value, [](CPhysicsObject& o, b2Body&, float v) { o.SetAngularVelocity(v); });
}

bool GV_PhyLinearVelocityX(CInstance* self, int32_t, RValue* result)
{
    // Pixels per second: 5 metres per second at a scale of 0.1 reads 50.
    return LengthGetter(self, result, [](CPhysicsObject&, b2Body& b, float s) { return b.GetLinearVelocity().x / s; });
}
bool GV_PhyLinearVelocityY(CInstance* self, int32_t, RValue* result)
{
    return LengthGetter(self, result, [](CPhysicsObject&, b2Body& b, float s) { return b.GetLinearVelocity().y / s; });
}
bool SV_PhyLinearVelocityX(CInstance* self, int32_t, const RValue* value)
{
    return RoomSetter(self, value, [](CPhysicsObject& o, b2Body& b, float v, float s) {
        // Only the x part is replaced. The y part comes from the body, already in metres per
        // second, so setting x and then y in a script gives the same result as the other order.
        o.SetLinearVelocity(v * s, b.GetLinearVelocity().y);
    });
}
bool SV_PhyLinearVelocityY(CInstance* self, int32_t, const RValue* value)
{
    return RoomSetter(self, value, [](CPhysicsObject& o, b2Body& b, float v, float s) {
        o.SetLinearVelocity(b.GetLinearVelocity().x, v * s);
    });
}

bool GV_PhySpeedX(CInstance* self, int32_t, RValue* result)
{
    // Pixels per game step, so the velocity is divided by the scale and by the game speed: 6
    // metres per second at a scale of 0.1 and 60 steps per second reads 1.
    return LengthGetter(self, result,
                        [](CPhysicsObject&, b2Body& b, float s) { return b.GetLinearVelocity().x / s / StepSpeed(); });
}
bool GV_PhySpeedY(CInstance* self, int32_t, RValue* result)
{
    return LengthGetter(self, result,
                        [](CPhysicsObject&, b2Body& b, float s) { return b.GetLinearVelocity().y / s / StepSpeed(); });
}
bool SV_PhySpeedX(CInstance* self, int32_t, const RValue* value)
{
    return RoomSetter(self, value, [](CPhysicsObject& o, b2Body& b, float v, float s) {
        // The inverse of the getter: 1 pixel per step times 0.1 times 60 gives 6 metres per
        // second. The value is turned into a velocity at once, so a later change of game speed
        // alters what phy_speed_x reads but not how the body moves.
        o.SetLinearVelocity(v * s * StepSpeed(), b.GetLinearVelocity().y);
    });
}
bool SV_PhySpeedY(CInstance* self, int32_t, const RValue* value)
{
    return RoomSetter(self, value, [](CPhysicsObject& o, b2Body& b, float v, float s) {
        o.SetLinearVelocity(b.GetLinearVelocity().x, v * s * StepSpeed());
    });
}

bool GV_PhyAngularDamping(CInstance* self, int32_t, RValue* result)
{
    return BodyGetter(self, result, [](CPhysicsObject&, b2Body& b) { return b.GetAngularDamping(); });
}
bool SV_PhyAngularDamping(CInstance* self, int32_t, const RValue* value)
{
    // Goes to the body directly and replaces the damping that the body took from its first fixture
    // when it was made.
    return ObjectSetter(self, value, [](CPhysicsObject&, b2Body& b, float v) { b.SetAngularDamping(v); });
}
bool GV_PhyLinearDamping(CInstance* self, int32_t, RValue* result)
{
    return BodyGetter(self, result, [](CPhysicsObject&, b2Body& b) { return b.GetLinearDamping(); });
}
bool SV_PhyLinearDamping(CInstance* self, int32_t, const RValue* value)
{
    return ObjectSetter(self, value, [](CPhysicsObject&, b2Body& b, float v) { b.SetLinearDamping(v); });
}

bool GV_PhyBullet(CInstance* self, int32_t, RValue* result)
{
    return BodyGetter(self, result, [](CPhysicsObject&, b2Body& b) { return b.IsBullet() ? 1.0 : 0.0; });
}
bool SV_PhyBullet(CInstance* self, int32_t, const RValue* value)
{
    // Values above 0.5 switch the flag on, so 1 is on while 0 and exactly 0.5 are off. The other
    // two flag setters use the same limit.
    return ObjectSetter(self, value, [](CPhysicsObject&, b2Body& b, float v) { b.SetBullet(v > 0.5f); });
}
bool GV_PhyFixedRotation(CInstance* self, int32_t, RValue* result)
{
    return BodyGetter(self, result, [](CPhysicsObject&, b2Body& b) { return b.IsFixedRotation() ? 1.0 : 0.0; });
}
bool SV_PhyFixedRotation(CInstance* self, int32_t, const RValue* value)
{
    // Box2D also clears the angular velocity and works out the mass data again when this flag
    // changes, so the spin does not return when rotation is freed later.
    return ObjectSetter(self, value, [](CPhysicsObject&, b2Body& b, float v) { b.SetFixedRotation(v > 0.5f); });
}
bool GV_PhyActive(CInstance* self, int32_t, RValue* result)
{
    return BodyGetter(self, result, [](CPhysicsObject&, b2Body& b) { return b.IsEnabled() ? 1.0 : 0.0; });
}
bool SV_PhyActive(CInstance* self, int32_t, const RValue* value)
{
    // Disabling a body takes it out of collision and simulation and ends its contacts; its
    // position and fixtures stay, so it can be enabled again.
    return ObjectSetter(self, value, [](CPhysicsObject&, b2Body& b, float v) { b.SetEnabled(v > 0.5f); });
}

bool GV_PhyMass(CInstance* self, int32_t, RValue* result)
{
    // Box2D gives static and kinematic bodies a mass of 0, so a fixture with zero density leads to
    // 0 here.
    return BodyGetter(self, result, [](CPhysicsObject&, b2Body& b) { return b.GetMass(); });
}
bool GV_PhyInertia(CInstance* self, int32_t, RValue* result)
{
    // About the body origin: the library's figure is the centre's inertia plus mass × |local centre|².
    return BodyGetter(self, result, [](CPhysicsObject&, b2Body& b) { return b.GetInertia(); });
}
bool GV_PhyComX(CInstance* self, int32_t, RValue* result)
{
    // The centre of mass in room pixels. It equals phy_position_x only while the shapes are
    // balanced around the body's origin, and otherwise it circles that origin as the body turns.
    return LengthGetter(self, result, [](CPhysicsObject&, b2Body& b, float s) { return b.GetWorldCenter().x / s; });
}
bool GV_PhyComY(CInstance* self, int32_t, RValue* result)
{
    return LengthGetter(self, result, [](CPhysicsObject&, b2Body& b, float s) { return b.GetWorldCenter().y / s; });
}
bool GV_PhySpeed(CInstance* self, int32_t, RValue* result)
{
    return LengthGetter(self, result, [](CPhysicsObject&, b2Body& b, float s) {
        // Both parts are brought to pixels per step before the length is taken. With 1.8 and 2.4
        // metres per second, a scale of 0.1 and 60 steps per second they are 0.3 and 0.4, which
        // gives 0.5.
        const float g = StepSpeed();
        const float x = b.GetLinearVelocity().x / s / g, y = b.GetLinearVelocity().y / s / g;
        return std::sqrt(x * x + y * y);
    });
}
bool GV_PhyDynamic(CInstance* self, int32_t, RValue* result)
{
    // A static body reads 0 both here and in phy_kinematic, which is how a script can tell the
    // third kind.
    return BodyGetter(self, result, [](CPhysicsObject&, b2Body& b) { return b.GetType() == b2_dynamicBody ? 1.0 : 0.0; });
}
bool GV_PhyKinematic(CInstance* self, int32_t, RValue* result)
{
    return BodyGetter(self, result,
                      [](CPhysicsObject&, b2Body& b) { return b.GetType() == b2_kinematicBody ? 1.0 : 0.0; });
}
bool GV_PhySleeping(CInstance* self, int32_t, RValue* result)
{
    // Reversed on purpose: Box2D stores whether the body is awake, while the variable says whether
    // it sleeps.
    return BodyGetter(self, result, [](CPhysicsObject&, b2Body& b) { return b.IsAwake() ? 0.0 : 1.0; });
}
bool GV_PhyPositionXPrevious(CInstance* self, int32_t, RValue* result)
{
    // PhysicsWorldUpdate saves this in metres just before it steps the world. While the world is
    // paused it is not renewed and keeps the value of the last step that ran.
    return LengthGetter(self, result, [](CPhysicsObject& o, b2Body&, float s) { return o.m_previousX / s; });
}
bool GV_PhyPositionYPrevious(CInstance* self, int32_t, RValue* result)
{
    return LengthGetter(self, result, [](CPhysicsObject& o, b2Body&, float s) { return o.m_previousY / s; });
}

bool GV_PhyCollisionPoints(CInstance* self, int32_t, RValue* result)
{
    // Cannot use the shared templates, because the count comes from the world and the instance and
    // not from the body.
    CInstance* inst = PhysicsSelf(self);
    if (inst == nullptr) return false;
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (Physics_ObjectOf(inst) == nullptr || world == nullptr) return ResultUndefined(result);
    // The world answers 0 unless a contact of this very instance is being delivered, so scripts
    // can loop up to the count without a test.
    return ResultReal(result, world->GetCollisionPointCount(inst));
}

// The contact-point variables: the array index picks the point (no index: point 0); a negative one is an error.
enum class ContactValue
{
    PointX,
    PointY,
    NormalX,
    NormalY,
};

// Shared by the four contact variables: which picks the value, and name appears only in the error
// text. The room, the index and the world are tested in that order, so a negative index is an
// error even in a room without physics.
bool ContactGetter(CInstance* self, int32_t index, RValue* result, ContactValue which, const char* name)
{
    CInstance* inst = PhysicsSelf(self);
    if (inst == nullptr) return false;
    if (Physics_ObjectOf(inst) == nullptr || Run_Room == nullptr) return ResultUndefined(result);
    // Done before the sign test, so that a plain read such as phy_collision_x becomes point 0 and
    // is not rejected.
    if (index == ARRAY_INDEX_NONE) index = 0;
    if (index < 0) {
        VM_ThrowError("Invalid index passed to %s %d", name, index);
        return false;
    }
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) return ResultUndefined(result);
    float x = 0.0f, y = 0.0f;
    const bool normal = which == ContactValue::NormalX || which == ContactValue::NormalY;
    // The world gives x and y together; the half that was not asked for is dropped below.
    const bool found =
        normal ? world->GetCollisionNormal(inst, index, &x, &y) : world->GetCollisionPoint(inst, index, &x, &y);
    if (!found) return true; // the result stays as the caller preset it
    const bool first = which == ContactValue::PointX || which == ContactValue::NormalX;
    return ResultReal(result, first ? x : y);
}

bool GV_PhyCollisionX(CInstance* self, int32_t index, RValue* result)
{
    return ContactGetter(self, index, result, ContactValue::PointX, "phy_collision_x");
}
bool GV_PhyCollisionY(CInstance* self, int32_t index, RValue* result)
{
    return ContactGetter(self, index, result, ContactValue::PointY, "phy_collision_y");
}
bool GV_PhyColNormalX(CInstance* self, int32_t index, RValue* result)
{
    return ContactGetter(self, index, result, ContactValue::NormalX, "phy_col_normal_x");
}
bool GV_PhyColNormalY(CInstance* self, int32_t index, RValue* result)
{
    return ContactGetter(self, index, result, ContactValue::NormalY, "phy_col_normal_y");
}

// Each row joins a script name to its getter and setter. Rows with a null setter are values that
// Box2D or the step works out, such as mass and contact points, for which there is nothing to
// write.
const BuiltinVarValues::Provision kPhysicsVariables[] = {
    {"phy_rotation", GV_PhyRotation, SV_PhyRotation},
    {"phy_position_x", GV_PhyPositionX, SV_PhyPositionX},
    {"phy_position_y", GV_PhyPositionY, SV_PhyPositionY},
    {"phy_angular_velocity", GV_PhyAngularVelocity, SV_PhyAngularVelocity},
    {"phy_linear_velocity_x", GV_PhyLinearVelocityX, SV_PhyLinearVelocityX},
    {"phy_linear_velocity_y", GV_PhyLinearVelocityY, SV_PhyLinearVelocityY},
    {"phy_speed_x", GV_PhySpeedX, SV_PhySpeedX},
    {"phy_speed_y", GV_PhySpeedY, SV_PhySpeedY},
    {"phy_angular_damping", GV_PhyAngularDamping, SV_PhyAngularDamping},
    {"phy_linear_damping", GV_PhyLinearDamping, SV_PhyLinearDamping},
    {"phy_bullet", GV_PhyBullet, SV_PhyBullet},
    {"phy_fixed_rotation", GV_PhyFixedRotation, SV_PhyFixedRotation},
    {"phy_active", GV_PhyActive, SV_PhyActive},
    {"phy_mass", GV_PhyMass, nullptr},
    {"phy_inertia", GV_PhyInertia, nullptr},
    {"phy_com_x", GV_PhyComX, nullptr},
    {"phy_com_y", GV_PhyComY, nullptr},
    {"phy_speed", GV_PhySpeed, nullptr},
    {"phy_dynamic", GV_PhyDynamic, nullptr},
    {"phy_kinematic", GV_PhyKinematic, nullptr},
    {"phy_sleeping", GV_PhySleeping, nullptr},
    {"phy_position_xprevious", GV_PhyPositionXPrevious, nullptr},
    {"phy_position_yprevious", GV_PhyPositionYPrevious, nullptr},
    {"phy_collision_points", GV_PhyCollisionPoints, nullptr},
    {"phy_collision_x", GV_PhyCollisionX, nullptr},
    {"phy_collision_y", GV_PhyCollisionY, nullptr},
    {"phy_col_normal_x", GV_PhyColNormalX, nullptr},
    {"phy_col_normal_y", GV_PhyColNormalY, nullptr},
};

} // namespace

void PhysicsVariables_Provide()
{
    // The table is passed without a count, so a new row needs no other change here.
    BuiltinVarValues::ProvideAll(kPhysicsVariables);
}
