/*
 * Puts the physics world, fixtures, bodies and joints within reach of scripts as a table of named
 * functions. A shell first resolves what it acts on through the Need helpers or ResolveJointPair,
 * which raise a run-time error and hand back null or false; the shell then returns at once,
 * because a silenced error lets execution continue. After that it reads its remaining arguments,
 * converts pixel lengths with the world's pixel-to-metre scale where it is the one to do so, and
 * passes them to the physics classes. Fixtures and joints are known to scripts by number and
 * looked up again on each call, while the world comes from the current room.
 */
#include "physics/PhysicsBuiltins.h"

#include <box2d/b2_body.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "physics/PhysicsFixture.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsParticleBuiltins.h"
#include "physics/PhysicsWorld.h"
#include "room/InstanceIterator.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "script/BuiltinResults.h"
#include "script/BuiltinTable.h"

namespace {

// Single precision keeps the degree conversion in F_PhysicsTestOverlap in float throughout.
constexpr float kBuiltinPi = 3.1415927f;
// Also used as the tail of a longer message in F_PhysicsPauseEnable, so it has to read well after
// a function name.
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoObject = "The instance does not have an associated physics representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";
constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoJoint = "A joint does not exist";

// Null comes back after the error has been raised, so a caller must test the result and must not
// raise a second error for it.
CPhysicsWorld* NeedWorld()
{
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) VM_ThrowErrorText(kNoWorld);
    return world;
}

// physics_world_gravity, _update_speed and _update_iterations: a room first, then its world.
CPhysicsWorld* NeedRoomAndWorld()
{
    // Tested before the world so that a missing room gets its own message; NeedWorld alone would
    // report a room without physics.
    if (Run_Room == nullptr) {
        VM_ThrowErrorText(kNoRoom);
        return nullptr;
    }
    return NeedWorld();
}

CPhysicsObject* NeedSelfObject(CInstance* self)
{
    CPhysicsObject* object = Physics_ObjectOf(self);
    if (object == nullptr) VM_ThrowErrorText(kNoObject);
    return object;
}

// Takes the fixture id from argument 0, so a shell that uses this helper must have the fixture as
// its first script argument.
CPhysicsFixture* NeedFixture(RValue* args)
{
    CPhysicsFixture* fixture = CPhysicsFixture::Find(Arg_GetInt32(args, 0));
    if (fixture == nullptr) VM_ThrowErrorText(kNoFixture);
    return fixture;
}

// A fixture shape that is given in pixels: the fixture, then the world for its scale.
CPhysicsFixture* NeedFixtureAndWorld(RValue* args, CPhysicsWorld** world)
{
    // The fixture is resolved first: with both missing, the script gets the fixture error alone. A
    // non-null return means that the world pointer is set as well, so callers test one value.
    CPhysicsFixture* fixture = NeedFixture(args);
    if (fixture == nullptr) return nullptr;
    *world = NeedWorld();
    return *world != nullptr ? fixture : nullptr;
}

// Self's physics object and, for the shells that need it, the world.
CPhysicsObject* NeedSelfObjectAndWorld(CInstance* self, CPhysicsWorld** world)
{
    // The same contract as NeedFixtureAndWorld: one error at most, the object's before the
    // world's, and a non-null return guarantees both pointers.
    CPhysicsObject* object = NeedSelfObject(self);
    if (object == nullptr) return nullptr;
    *world = NeedWorld();
    return *world != nullptr ? object : nullptr;
}

// Filters what an instance iterator yields. The kind has to be tested before the static_cast,
// which checks nothing itself, and an instance that is no longer live is dropped so that no
// fixture is bound to it and no overlap is tested against it.
CInstance* IteratedInstance(ZBObjectBase* entry)
{
    if (entry == nullptr || entry->m_kind != OBJECT_KIND_INSTANCE) return nullptr;
    auto* instance = static_cast<CInstance*>(entry);
    return instance->IsLive() ? instance : nullptr;
}

// ---------------------------------------------------------------- world

void F_PhysicsWorldCreate(BUILTIN_ARGS)
{
    // The factor by which pixel lengths are multiplied: with 0.1, a length of 32 pixels reaches
    // the physics classes as 3.2.
    const float scale = Arg_GetFloat(args, 0);
    if (Run_Room == nullptr) {
        VM_ThrowErrorText(kNoRoom);
        return;
    }
    // The conversion drops a fraction: a game speed of 59.94 would give an update speed of 59.
    const auto speed = static_cast<int32_t>(Physics_GameSpeed());
    // A room that already has a world keeps it, and only the scale and update speed change.
    // Lengths converted earlier with the old scale are not converted again here, so a new scale
    // applies to later calls.
    if (auto* world = static_cast<CPhysicsWorld*>(Run_Room->m_physics)) {
        world->m_pixelToMetreScale = scale;
        world->m_updateSpeed = speed;
        return;
    }
    Run_Room->m_physics = new CPhysicsWorld(scale, speed);
    // Set together with the pointer, so that the room's flag agrees with the world it now holds.
    Run_Room->m_physicsWorld = true;
}

void F_PhysicsWorldGravity(BUILTIN_ARGS)
{
    // The two components go to the world as given; they are not multiplied by the pixel scale as
    // positions are.
    if (CPhysicsWorld* world = NeedRoomAndWorld()) world->SetGravity(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1));
}

// A speed that would make more than PHYSICS_MAX_SUBSTEPS library steps a game step at the current game speed
// is refused with a run-time error; the world keeps its speed.
void F_PhysicsWorldUpdateSpeed(BUILTIN_ARGS)
{
    CPhysicsWorld* world = NeedRoomAndWorld();
    if (world == nullptr) return;
    const double speed = Arg_GetReal(args, 0);
    const double gameSpeed = Physics_GameSpeed();
    // The limit grows with the game speed: at 60 it is 60 times PHYSICS_MAX_SUBSTEPS. It is capped
    // at INT32_MAX because the speed is stored as an int32, and that cap is the whole limit when
    // the game speed is zero or negative, where a ratio of the two would mean nothing.
    const double most = gameSpeed > 0.0 ? std::min(PHYSICS_MAX_SUBSTEPS * gameSpeed, double{INT32_MAX}) : INT32_MAX;
    // The check works on the double, before any conversion to an integer. The isfinite test is
    // needed for NaN, which would slip through both comparisons. Zero and negative speeds that fit
    // an int32 are accepted.
    if (!std::isfinite(speed) || speed > most || speed < INT32_MIN) {
        // The limit is floored for the message because %.0f rounds to nearest: a limit of 959.6
        // would be printed as 960, a speed that the test above refuses.
        VM_ThrowError("physics_world_update_speed :: update speed %g would make more than %d library steps a game "
                      "step (at most %.0f at game speed %g)",
                      speed, PHYSICS_MAX_SUBSTEPS, std::floor(most), gameSpeed);
        return;
    }
    // The same argument read again as an integer, now known to lie in the int32 range.
    world->m_updateSpeed = Arg_GetInt32(args, 0);
}

// More than PHYSICS_MAX_ITERATIONS iterations a library step are refused with a run-time error.
void F_PhysicsWorldUpdateIterations(BUILTIN_ARGS)
{
    CPhysicsWorld* world = NeedRoomAndWorld();
    if (world == nullptr) return;
    const double iterations = Arg_GetReal(args, 0);
    // The same guard as for the update speed, but with a fixed upper limit that does not depend on
    // the game speed. Zero and negative counts down to INT32_MIN are stored as given.
    if (!std::isfinite(iterations) || iterations > PHYSICS_MAX_ITERATIONS || iterations < INT32_MIN) {
        VM_ThrowError("physics_world_update_iterations :: %g iterations are more than the %d a step may have",
                      iterations, PHYSICS_MAX_ITERATIONS);
        return;
    }
    world->m_iterations = Arg_GetInt32(args, 0);
}

void F_PhysicsWorldDrawDebug(BUILTIN_ARGS)
{
    if (CPhysicsWorld* world = NeedWorld()) world->DrawDebug(Arg_GetUInt32(args, 0));
}

void F_PhysicsPauseEnable(BUILTIN_ARGS)
{
    // Looks the world up directly instead of through NeedWorld, because this error carries the
    // function's name in front of the shared text.
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) {
        VM_ThrowError("physics_pause_enable() %s", kNoWorld);
        return;
    }
    world->m_paused = Arg_GetBool(args, 0);
}

void F_PhysicsDrawDebug(BUILTIN_ARGS)
{
    CPhysicsWorld* world = NeedWorld();
    if (world == nullptr) return;
    // The reciprocal turns metres back into pixels: a scale of 0.1 is passed as 10. An instance
    // without a physics object draws nothing and raises no error, unlike a missing world.
    if (CPhysicsObject* object = Physics_ObjectOf(self)) object->DrawDebug(1.0f / world->m_pixelToMetreScale);
}

// ---------------------------------------------------------------- fixtures

void F_PhysicsFixtureCreate(BUILTIN_ARGS)
{
    // The script receives the id and not the pointer; later calls turn it back into the fixture
    // with CPhysicsFixture::Find.
    Builtin_SetReal(result, CPhysicsFixture::Create()->Id());
}

void F_PhysicsFixtureDelete(BUILTIN_ARGS)
{
    // The lookup serves just to raise the error for an unknown id; the deletion itself goes by
    // number.
    if (NeedFixture(args) != nullptr) CPhysicsFixture::Delete(Arg_GetInt32(args, 0));
}

void F_PhysicsFixtureSetCircleShape(BUILTIN_ARGS)
{
    CPhysicsWorld* world = nullptr;
    // The radius is the one length here: 16 pixels at a scale of 0.1 become 1.6.
    if (CPhysicsFixture* f = NeedFixtureAndWorld(args, &world))
        f->SetCircleShape(Arg_GetFloat(args, 1) * world->m_pixelToMetreScale);
}

void F_PhysicsFixtureSetBoxShape(BUILTIN_ARGS)
{
    CPhysicsWorld* world = nullptr;
    if (CPhysicsFixture* f = NeedFixtureAndWorld(args, &world)) {
        const float s = world->m_pixelToMetreScale;
        // Both sizes are scaled but not halved or otherwise adjusted, so SetBoxShape gets them in
        // the script's own meaning.
        f->SetBoxShape(Arg_GetFloat(args, 1) * s, Arg_GetFloat(args, 2) * s);
    }
}

void F_PhysicsFixtureSetEdgeShape(BUILTIN_ARGS)
{
    CPhysicsWorld* world = nullptr;
    if (CPhysicsFixture* f = NeedFixtureAndWorld(args, &world)) {
        const float s = world->m_pixelToMetreScale;
        // Two end points as x, y pairs, all four values converted with the same factor.
        f->SetEdgeShape(Arg_GetFloat(args, 1) * s, Arg_GetFloat(args, 2) * s, Arg_GetFloat(args, 3) * s,
                        Arg_GetFloat(args, 4) * s);
    }
}

void F_PhysicsFixtureSetPolygonShape(BUILTIN_ARGS)
{
    // No world is needed because no lengths are given yet. The points follow through
    // physics_fixture_add_point, which does the scaling and therefore does need one.
    if (CPhysicsFixture* f = NeedFixture(args)) f->SetPolygonShape();
}

void F_PhysicsFixtureSetChainShape(BUILTIN_ARGS)
{
    if (CPhysicsFixture* f = NeedFixture(args)) f->SetChainShape(Arg_GetBool(args, 1));
}

void F_PhysicsFixtureAddPoint(BUILTIN_ARGS)
{
    CPhysicsWorld* world = nullptr;
    CPhysicsFixture* f = NeedFixtureAndWorld(args, &world);
    if (f == nullptr) return;
    const float s = world->m_pixelToMetreScale;
    // The fixture itself judges the point, already converted to metres; a false return means it
    // was refused, which is reported to the script as an error.
    if (!f->AddPoint(Arg_GetFloat(args, 1) * s, Arg_GetFloat(args, 2) * s))
        VM_ThrowErrorText("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 "
                          "points");
}

void F_PhysicsFixtureSetDensity(BUILTIN_ARGS)
{
    if (CPhysicsFixture* f = NeedFixture(args)) f->SetDensity(Arg_GetFloat(args, 1));
}

void F_PhysicsFixtureSetRestitution(BUILTIN_ARGS)
{
    if (CPhysicsFixture* f = NeedFixture(args)) f->SetRestitution(Arg_GetFloat(args, 1));
}

void F_PhysicsFixtureSetFriction(BUILTIN_ARGS)
{
    if (CPhysicsFixture* f = NeedFixture(args)) f->SetFriction(Arg_GetFloat(args, 1));
}

void F_PhysicsFixtureSetCollisionGroup(BUILTIN_ARGS)
{
    if (CPhysicsFixture* f = NeedFixture(args)) f->SetCollisionGroup(Arg_GetInt32(args, 1));
}

void F_PhysicsFixtureSetSensor(BUILTIN_ARGS)
{
    if (CPhysicsFixture* f = NeedFixture(args)) f->SetSensor(Arg_GetBool(args, 1));
}

void F_PhysicsFixtureSetAwake(BUILTIN_ARGS)
{
    // Stored on the fixture alone; this shell does not touch the body of an instance.
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_awake = Arg_GetBool(args, 1);
}

void F_PhysicsFixtureSetLinearDamping(BUILTIN_ARGS)
{
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_linearDamping = Arg_GetFloat(args, 1);
}

void F_PhysicsFixtureSetAngularDamping(BUILTIN_ARGS)
{
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_angularDamping = Arg_GetFloat(args, 1);
}

void F_PhysicsFixtureSetKinematic(BUILTIN_ARGS)
{
    // A one-way switch: there is no argument to turn it off, and no other function in this table
    // clears the flag.
    if (CPhysicsFixture* f = NeedFixture(args)) f->m_kinematic = true;
}

void F_PhysicsFixtureBind(BUILTIN_ARGS)
{
    // The script passes the fixture first and the target second, while Physics_BindFixture takes
    // the target first, hence the swapped indices. The plain form binds without an offset.
    Builtin_SetReal(result, Physics_BindFixture(self, other, Arg_GetInt32(args, 1), Arg_GetInt32(args, 0), 0.0f, 0.0f));
}

void F_PhysicsFixtureBindExt(BUILTIN_ARGS)
{
    // The offsets are handed on exactly as the script gave them; any conversion is left to the
    // world's AddFixture.
    Builtin_SetReal(result, Physics_BindFixture(self, other, Arg_GetInt32(args, 1), Arg_GetInt32(args, 0),
                                                Arg_GetFloat(args, 2), Arg_GetFloat(args, 3)));
}

// ---------------------------------------------------------------- instance bodies

void F_PhysicsApplyForce(BUILTIN_ARGS)
{
    CPhysicsWorld* world = nullptr;
    if (CPhysicsObject* o = NeedSelfObjectAndWorld(self, &world)) {
        const float s = world->m_pixelToMetreScale;
        // Only the point of application is a length and gets scaled; the force components pass
        // unchanged. At a scale of 0.1, the arguments (100, 50, 3, 0) apply (3, 0) at (10, 5).
        o->ApplyForce(Arg_GetFloat(args, 0) * s, Arg_GetFloat(args, 1) * s, Arg_GetFloat(args, 2),
                      Arg_GetFloat(args, 3));
    }
}

void F_PhysicsApplyImpulse(BUILTIN_ARGS)
{
    CPhysicsWorld* world = nullptr;
    if (CPhysicsObject* o = NeedSelfObjectAndWorld(self, &world)) {
        const float s = world->m_pixelToMetreScale;
        // Scaled as in F_PhysicsApplyForce: the point is converted and the impulse is not.
        o->ApplyImpulse(Arg_GetFloat(args, 0) * s, Arg_GetFloat(args, 1) * s, Arg_GetFloat(args, 2),
                        Arg_GetFloat(args, 3));
    }
}

void F_PhysicsApplyLocalForce(BUILTIN_ARGS)
{
    CPhysicsWorld* world = nullptr;
    if (CPhysicsObject* o = NeedSelfObjectAndWorld(self, &world)) {
        const float s = world->m_pixelToMetreScale;
        // The point is given in pixels here too, so it needs the same conversion although the call
        // is the local variant.
        o->ApplyLocalForce(Arg_GetFloat(args, 0) * s, Arg_GetFloat(args, 1) * s, Arg_GetFloat(args, 2),
                           Arg_GetFloat(args, 3));
    }
}

void F_PhysicsApplyLocalImpulse(BUILTIN_ARGS)
{
    CPhysicsWorld* world = nullptr;
    if (CPhysicsObject* o = NeedSelfObjectAndWorld(self, &world)) {
        const float s = world->m_pixelToMetreScale;
        o->ApplyLocalImpulse(Arg_GetFloat(args, 0) * s, Arg_GetFloat(args, 1) * s, Arg_GetFloat(args, 2),
                             Arg_GetFloat(args, 3));
    }
}

void F_PhysicsApplyTorque(BUILTIN_ARGS)
{
    // A torque has no position to convert, so the world is not asked for and its absence raises no
    // error here.
    if (CPhysicsObject* o = NeedSelfObject(self)) o->ApplyTorque(Arg_GetFloat(args, 0));
}

void F_PhysicsApplyAngularImpulse(BUILTIN_ARGS)
{
    CPhysicsWorld* world = nullptr;
    // The world is resolved for its check alone, as the value is not scaled. Without a world the
    // script gets the error and no impulse is applied, which differs from F_PhysicsApplyTorque.
    if (CPhysicsObject* o = NeedSelfObjectAndWorld(self, &world)) o->ApplyAngularImpulse(Arg_GetFloat(args, 0));
}

void F_PhysicsMassProperties(BUILTIN_ARGS)
{
    CPhysicsWorld* world = nullptr;
    if (CPhysicsObject* o = NeedSelfObjectAndWorld(self, &world)) {
        const float s = world->m_pixelToMetreScale;
        // Arguments 1 and 2 are lengths and are scaled; the first and last go through as given.
        o->SetMassData(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1) * s, Arg_GetFloat(args, 2) * s,
                       Arg_GetFloat(args, 3));
    }
}

void F_PhysicsGetDensity(BUILTIN_ARGS)
{
    // Written before the lookup, so that the script reads -1 instead of a leftover value when the
    // instance has no physics object and the error is silenced.
    Builtin_SetReal(result, -1.0);
    if (CPhysicsObject* o = NeedSelfObject(self)) Builtin_SetReal(result, o->GetDensity(Arg_GetInt32(args, 0)));
}

void F_PhysicsGetFriction(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    // Argument 0 is the number of a fixture on this object, which the object resolves itself;
    // NeedFixture is not involved.
    if (CPhysicsObject* o = NeedSelfObject(self)) Builtin_SetReal(result, o->GetFriction(Arg_GetInt32(args, 0)));
}

void F_PhysicsGetRestitution(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    if (CPhysicsObject* o = NeedSelfObject(self)) Builtin_SetReal(result, o->GetRestitution(Arg_GetInt32(args, 0)));
}

void F_PhysicsSetDensity(BUILTIN_ARGS)
{
    // The result is 0 whether or not the density was set, so a script cannot tell success from it.
    Builtin_SetReal(result, 0.0);
    if (CPhysicsObject* o = NeedSelfObject(self)) o->SetDensity(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1));
}

void F_PhysicsSetFriction(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
    // A negative friction is raised to 0, so -0.5 is stored as 0. The density and restitution
    // shells pass their values without such a limit.
    if (CPhysicsObject* o = NeedSelfObject(self))
        o->SetFriction(Arg_GetInt32(args, 0), std::max(Arg_GetFloat(args, 1), 0.0f));
}

void F_PhysicsSetRestitution(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
    if (CPhysicsObject* o = NeedSelfObject(self)) o->SetRestitution(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1));
}

void F_PhysicsTestOverlap(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
    // The object is required but not kept: TestOverlap below takes the instance. This check comes
    // before the world's, which decides the error raised when both are missing.
    if (NeedSelfObject(self) == nullptr) return;
    int32_t target = Arg_GetInt32(args, 3);
    // Translates the script's number for self into a real instance id before the iterator sees it.
    // This reads self, which is why it comes after the check of the calling instance.
    if (target == -1) target = self->m_id;
    CPhysicsWorld* world = NeedWorld();
    if (world == nullptr) return;
    const float s = world->m_pixelToMetreScale;
    const float x = Arg_GetFloat(args, 0) * s, y = Arg_GetFloat(args, 1) * s;
    // Degrees to radians: 90 becomes about 1.5708. The sign is kept, so any change of turning
    // direction is left to TestOverlap.
    const float angle = Arg_GetFloat(args, 2) * kBuiltinPi / 180.0f;
    CInstanceIterator it;
    it.Init(target, self, other, false);
    while (ZBObjectBase* entry = it.Current()) {
        // The iterator moves on before the entry is handled, so that nothing done with the entry
        // comes between reading it and stepping past it.
        it.Next();
        CInstance* instance = IteratedInstance(entry);
        // The first overlap settles the answer, and the remaining targets are not tested.
        if (instance != nullptr && world->TestOverlap(self, instance, x, y, angle)) {
            Builtin_SetReal(result, 1.0);
            return;
        }
    }
}

void F_PhysicsRemoveFixture(BUILTIN_ARGS)
{
    // Stays -1 when no target has a physics object, which keeps that case apart from 0, a removal
    // that failed.
    Builtin_SetReal(result, -1.0);
    if (Physics_CurrentWorld() == nullptr) {
        VM_ThrowErrorText(kNoBindWorld);
        return;
    }
    // Read once, since the same fixture number is tried on each target.
    const int32_t id = Arg_GetInt32(args, 1);
    CInstanceIterator it;
    it.Init(Arg_GetInt32(args, 0), self, other, false);
    while (ZBObjectBase* entry = it.Current()) {
        it.Next();
        CPhysicsObject* object = Physics_ObjectOf(IteratedInstance(entry));
        // Each object overwrites the result, so the last one decides: removals that succeed,
        // succeed and fail give 0.
        if (object != nullptr) Builtin_SetReal(result, object->RemoveFixture(id) ? 1.0 : 0.0);
    }
}

// ---------------------------------------------------------------- joints

// The two instances of a joint shell and their physics objects; null after the error when they cannot be had.
struct JointPair
{
    // To be used only after ResolveJointPair has returned true; after a false return, any of the
    // three pointers may still be null.
    CPhysicsWorld* world;
    CPhysicsObject* a;
    CPhysicsObject* b;
};

// Shared first half of the joint creators: arguments 0 and 1 name the instances, and kind is the
// function name put into the error. The checks run in a fixed order (instances, their objects, the
// gear's joints, the world), and the first failure raises its error and ends the call. A caller
// that passes gear1 must pass gear2 too, as both are written once gear1 is non-null.
bool ResolveJointPair(CInstance* self, CInstance* other, RValue* args, const char* kind, JointPair* pair,
                      CPhysicsJoint** gear1 = nullptr, CPhysicsJoint** gear2 = nullptr)
{
    const int32_t first = Arg_GetInt32(args, 0);
    // The number may be an instance id, an object index, or -1 or -2 for self and other, as
    // Physics_FindInstance sorts out.
    CInstance* a = Physics_FindInstance(first, self, other);
    if (a == nullptr) {
        VM_ThrowError("Unable to find instance: %d", first);
        return false;
    }
    const int32_t second = Arg_GetInt32(args, 1);
    CInstance* b = Physics_FindInstance(second, self, other);
    if (b == nullptr) {
        VM_ThrowError("Unable to find instance: %d", second);
        return false;
    }
    pair->a = Physics_ObjectOf(a);
    pair->b = Physics_ObjectOf(b);
    pair->world = Physics_CurrentWorld();
    if (pair->a == nullptr || pair->b == nullptr) {
        // With no world at all, that is the more useful thing to report, so the message about the
        // instance is kept for rooms that do have one.
        if (pair->world != nullptr)
            VM_ThrowError("%s: An instance does not have an associated physics representation", kind);
        else
            VM_ThrowErrorText(kNoWorld);
        return false;
    }
    // For gear joints alone, whose arguments 2 and 3 are the ids of two existing joints.
    if (gear1 != nullptr) {
        *gear1 = CPhysicsJoint::Find(Arg_GetInt32(args, 2));
        *gear2 = CPhysicsJoint::Find(Arg_GetInt32(args, 3));
        if (*gear1 == nullptr || *gear2 == nullptr) {
            VM_ThrowErrorText(kNoJoint);
            return false;
        }
    }
    // Reached when both objects exist although there is no current world; the creators use the
    // world without testing it.
    if (pair->world == nullptr) {
        VM_ThrowErrorText(kNoWorld);
        return false;
    }
    return true;
}

// Shorthand for the long argument lists below, where the index shows the position in the script
// call.
float F(RValue* args, int index)
{
    return Arg_GetFloat(args, index);
}

bool B(RValue* args, int index)
{
    return Arg_GetBool(args, index);
}

void F_PhysicsJointDistanceCreate(BUILTIN_ARGS)
{
    // Set first, as in the other joint creators, so that a failed call leaves -1, and replaced by
    // the new joint's number on success.
    Builtin_SetReal(result, -1.0);
    JointPair p{};
    if (!ResolveJointPair(self, other, args, "physics_joint_distance_create", &p)) return;
    // The script's arguments from index 2 on go in order to the creating function, unscaled.
    Builtin_SetReal(result,
                    PhysicsJoint_CreateDistance(p.world, p.a, p.b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), B(args, 6)));
}

void F_PhysicsJointRopeCreate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    JointPair p{};
    if (!ResolveJointPair(self, other, args, "physics_rope_distance_create", &p)) return;
    Builtin_SetReal(result, PhysicsJoint_CreateRope(p.world, p.a, p.b, F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                                    F(args, 6), B(args, 7)));
}

void F_PhysicsJointRevoluteCreate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    JointPair p{};
    if (!ResolveJointPair(self, other, args, "physics_joint_revolute_create", &p)) return;
    // Flags sit between the numbers, at indices 6, 9 and 10, so B and F have to follow the
    // parameter order exactly.
    Builtin_SetReal(result, PhysicsJoint_CreateRevolute(p.world, p.a, p.b, F(args, 2), F(args, 3), F(args, 4),
                                                        F(args, 5), B(args, 6), F(args, 7), F(args, 8), B(args, 9),
                                                        B(args, 10)));
}

void F_PhysicsJointPrismaticCreate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    JointPair p{};
    if (!ResolveJointPair(self, other, args, "physics_joint_prismatic_create", &p)) return;
    // The longest list: indices 2 to 12, with flags at 8, 11 and 12.
    Builtin_SetReal(result, PhysicsJoint_CreatePrismatic(p.world, p.a, p.b, F(args, 2), F(args, 3), F(args, 4),
                                                         F(args, 5), F(args, 6), F(args, 7), B(args, 8), F(args, 9),
                                                         F(args, 10), B(args, 11), B(args, 12)));
}

void F_PhysicsJointPulleyCreate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    JointPair p{};
    if (!ResolveJointPair(self, other, args, "physics_joint_pulley_create", &p)) return;
    Builtin_SetReal(result, PhysicsJoint_CreatePulley(p.world, p.a, p.b, F(args, 2), F(args, 3), F(args, 4),
                                                      F(args, 5), F(args, 6), F(args, 7), F(args, 8), F(args, 9),
                                                      F(args, 10), B(args, 11)));
}

void F_PhysicsJointWheelCreate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    JointPair p{};
    if (!ResolveJointPair(self, other, args, "physics_joint_wheel_create", &p)) return;
    Builtin_SetReal(result, PhysicsJoint_CreateWheel(p.world, p.a, p.b, F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                                     B(args, 6), F(args, 7), F(args, 8), F(args, 9), F(args, 10),
                                                     B(args, 11)));
}

void F_PhysicsJointGearCreate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    JointPair p{};
    CPhysicsJoint* j1 = nullptr;
    CPhysicsJoint* j2 = nullptr;
    // A true return also guarantees that both joints were found, so they are passed on without
    // another test.
    if (!ResolveJointPair(self, other, args, "physics_joint_gear_create", &p, &j1, &j2)) return;
    // The remaining number is at index 4 because 2 and 3 were used up as joint ids.
    Builtin_SetReal(result, PhysicsJoint_CreateGear(p.world, p.a, p.b, j1, j2, F(args, 4)));
}

void F_PhysicsJointWeldCreate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    JointPair p{};
    if (!ResolveJointPair(self, other, args, "physics_joint_weld_create", &p)) return;
    Builtin_SetReal(result, PhysicsJoint_CreateWeld(p.world, p.a, p.b, F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                                    F(args, 6), B(args, 7)));
}

void F_PhysicsJointFrictionCreate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    JointPair p{};
    if (!ResolveJointPair(self, other, args, "physics_joint_friction_create", &p)) return;
    Builtin_SetReal(result, PhysicsJoint_CreateFriction(p.world, p.a, p.b, F(args, 2), F(args, 3), F(args, 4),
                                                        F(args, 5), B(args, 6)));
}

// Finds the joint by number without asking for a world, so these joint shells do not raise the
// missing-world error.
CPhysicsJoint* NeedJoint(RValue* args)
{
    CPhysicsJoint* joint = CPhysicsJoint::Find(Arg_GetInt32(args, 0));
    if (joint == nullptr) VM_ThrowErrorText(kNoJoint);
    return joint;
}

void F_PhysicsJointEnableMotor(BUILTIN_ARGS)
{
    if (CPhysicsJoint* j = NeedJoint(args)) j->EnableMotor(Arg_GetBool(args, 1));
}

void F_PhysicsJointGetValue(BUILTIN_ARGS)
{
    // Argument 1 selects which value to read. No default is written first, so after an unknown
    // joint id the result stays as the caller left it.
    if (CPhysicsJoint* j = NeedJoint(args)) Builtin_SetReal(result, j->GetValue(Arg_GetInt32(args, 1)));
}

void F_PhysicsJointSetValue(BUILTIN_ARGS)
{
    if (CPhysicsJoint* j = NeedJoint(args)) j->SetValue(Arg_GetInt32(args, 1), Arg_GetFloat(args, 2));
}

void F_PhysicsJointDelete(BUILTIN_ARGS)
{
    // The id goes to the world unchecked by this shell; NeedJoint is not used, so the
    // missing-joint error is not raised here.
    if (CPhysicsWorld* world = NeedWorld()) world->DeleteJoint(Arg_GetInt32(args, 0));
}

// Script name, shell and argument count. The count is one more than the highest index the shell
// reads, or 0 if it reads none: the gear joint reads up to index 4 and has 5. A shell that gains
// an argument needs its entry changed with it.
const BuiltinTableEntry kPhysicsFunctions[] = {
    {"physics_world_create", F_PhysicsWorldCreate, 1},
    {"physics_world_gravity", F_PhysicsWorldGravity, 2},
    {"physics_world_update_speed", F_PhysicsWorldUpdateSpeed, 1},
    {"physics_world_update_iterations", F_PhysicsWorldUpdateIterations, 1},
    {"physics_world_draw_debug", F_PhysicsWorldDrawDebug, 1},
    {"physics_pause_enable", F_PhysicsPauseEnable, 1},
    {"physics_draw_debug", F_PhysicsDrawDebug, 0},
    {"physics_fixture_create", F_PhysicsFixtureCreate, 0},
    {"physics_fixture_delete", F_PhysicsFixtureDelete, 1},
    {"physics_fixture_set_circle_shape", F_PhysicsFixtureSetCircleShape, 2},
    {"physics_fixture_set_box_shape", F_PhysicsFixtureSetBoxShape, 3},
    {"physics_fixture_set_edge_shape", F_PhysicsFixtureSetEdgeShape, 5},
    {"physics_fixture_set_polygon_shape", F_PhysicsFixtureSetPolygonShape, 1},
    {"physics_fixture_set_chain_shape", F_PhysicsFixtureSetChainShape, 2},
    {"physics_fixture_add_point", F_PhysicsFixtureAddPoint, 3},
    {"physics_fixture_set_density", F_PhysicsFixtureSetDensity, 2},
    {"physics_fixture_set_restitution", F_PhysicsFixtureSetRestitution, 2},
    {"physics_fixture_set_friction", F_PhysicsFixtureSetFriction, 2},
    {"physics_fixture_set_collision_group", F_PhysicsFixtureSetCollisionGroup, 2},
    {"physics_fixture_set_sensor", F_PhysicsFixtureSetSensor, 2},
    {"physics_fixture_set_awake", F_PhysicsFixtureSetAwake, 2},
    {"physics_fixture_set_linear_damping", F_PhysicsFixtureSetLinearDamping, 2},
    {"physics_fixture_set_angular_damping", F_PhysicsFixtureSetAngularDamping, 2},
    {"physics_fixture_set_kinematic", F_PhysicsFixtureSetKinematic, 1},
    {"physics_fixture_bind", F_PhysicsFixtureBind, 2},
    {"physics_fixture_bind_ext", F_PhysicsFixtureBindExt, 4},
    {"physics_apply_force", F_PhysicsApplyForce, 4},
    {"physics_apply_impulse", F_PhysicsApplyImpulse, 4},
    {"physics_apply_local_force", F_PhysicsApplyLocalForce, 4},
    {"physics_apply_local_impulse", F_PhysicsApplyLocalImpulse, 4},
    {"physics_apply_torque", F_PhysicsApplyTorque, 1},
    {"physics_apply_angular_impulse", F_PhysicsApplyAngularImpulse, 1},
    {"physics_mass_properties", F_PhysicsMassProperties, 4},
    {"physics_get_density", F_PhysicsGetDensity, 1},
    {"physics_get_friction", F_PhysicsGetFriction, 1},
    {"physics_get_restitution", F_PhysicsGetRestitution, 1},
    {"physics_set_density", F_PhysicsSetDensity, 2},
    {"physics_set_friction", F_PhysicsSetFriction, 2},
    {"physics_set_restitution", F_PhysicsSetRestitution, 2},
    {"physics_test_overlap", F_PhysicsTestOverlap, 4},
    {"physics_remove_fixture", F_PhysicsRemoveFixture, 2},
    {"physics_joint_distance_create", F_PhysicsJointDistanceCreate, 7},
    {"physics_joint_rope_create", F_PhysicsJointRopeCreate, 8},
    {"physics_joint_revolute_create", F_PhysicsJointRevoluteCreate, 11},
    {"physics_joint_prismatic_create", F_PhysicsJointPrismaticCreate, 13},
    {"physics_joint_pulley_create", F_PhysicsJointPulleyCreate, 12},
    {"physics_joint_wheel_create", F_PhysicsJointWheelCreate, 12},
    {"physics_joint_gear_create", F_PhysicsJointGearCreate, 5},
    {"physics_joint_weld_create", F_PhysicsJointWeldCreate, 8},
    {"physics_joint_friction_create", F_PhysicsJointFrictionCreate, 7},
    {"physics_joint_enable_motor", F_PhysicsJointEnableMotor, 2},
    {"physics_joint_get_value", F_PhysicsJointGetValue, 2},
    {"physics_joint_set_value", F_PhysicsJointSetValue, 3},
    {"physics_joint_delete", F_PhysicsJointDelete, 1},
};

} // namespace

// Adds one fixture to every live instance the target stands for, so an object with three such
// instances gets three AddFixture calls. Both bind functions end here. The result is what the last
// call returned, or -1 when there was no instance to bind to or a check failed.
int32_t Physics_BindFixture(ZBObjectBase* self, ZBObjectBase* other, int32_t target, int32_t fixtureId, float xOffset,
                            float yOffset)
{
    // Checked before the world, so an unknown fixture is reported first when both are missing.
    CPhysicsFixture* fixture = CPhysicsFixture::Find(fixtureId);
    if (fixture == nullptr) {
        VM_ThrowErrorText(kNoFixture);
        return -1;
    }
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) {
        VM_ThrowErrorText(kNoBindWorld);
        return -1;
    }
    int32_t bound = -1;
    CInstanceIterator it;
    it.Init(target, self, other, false);
    while (ZBObjectBase* entry = it.Current()) {
        it.Next();
        if (CInstance* instance = IteratedInstance(entry)) bound = world->AddFixture(fixture, instance, xOffset, yOffset, false);
    }
    return bound;
}

// Turns a script number into a single instance, as a joint end needs just one. Numbers from 100000
// up are instance ids; those below, apart from -1 and -2, are object indices and give the first
// instance in that object's list. So 100005 finds that very instance, while 7 finds the first
// instance of object 7. Null means an unknown object or one without instances.
CInstance* Physics_FindInstance(int32_t number, CInstance* self, CInstance* other)
{
    if (number == -1) return self;
    if (number == -2) return other;
    if (number >= 100000) return CInstance_FindById(number);
    CObjectDef* type = Object_FindByIndex(number);
    return type != nullptr && !type->m_instances.empty() ? type->m_instances.front() : nullptr;
}

void InitPhysicsFunctions()
{
    // The table has static storage, so it outlives this call even if the registry refers to it
    // instead of copying it.
    Code_Function_AddTable(kPhysicsFunctions);
    InitPhysicsParticleFunctions();
}
