/*
 * Connects rooms and instances to the physics classes. Physics_InstallServices fills the service
 * tables with the routines here, and rooms then hold their world as a void pointer that these
 * routines cast back to CPhysicsWorld. A body starts from the object type's stored settings: they
 * are written to a temporary fixture, the room's world binds that fixture to the instance, and the
 * temporary is deleted. The world step is passed on to PhysicsWorldUpdate for the current room.
 */
#include "physics/PhysicsServices.h"

#include <cmath>

#include "core/CInstance.h"
#include "core/CommandLine.h"
#include "core/GCObjectContainer.h"
#include "core/Console.h"
#include "core/FrameTimer.h"
#include "core/InstanceServices.h"
#include "core/RunTimeError.h"
#include "datafile/GeneralInfo.h"
#include "graphics/SpriteTable.h"
#include "physics/PhysicsAssert.h"
#include "physics/PhysicsFixture.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsVariables.h"
#include "physics/PhysicsWorld.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "room/RoomServices.h"
#include "room/RoomTable.h"

namespace {

void* CreateRoomWorld(float pixelsToMetres, int32_t roomSpeed, float gravityX, float gravityY)
{
    // The update speed: the game speed of the general chunk in files of the newer tool version, else the room's.
    int32_t speed = roomSpeed;
    // The cast drops the fraction, so a game speed of 59.9 gives an update speed of 59.
    if (GeneralInfo_Get().newerTool) speed = static_cast<int32_t>(g_FrameTimer.GetFPS());
    auto* world = new CPhysicsWorld(pixelsToMetres, speed);
    world->SetGravity(gravityX, gravityY);
    return world;
}

void* CopyRoomWorld(void* world)
{
    // The copy constructor takes gravity, speeds and scale but no bodies, so the copy starts empty
    // and its instances need bodies of their own.
    return new CPhysicsWorld(*static_cast<CPhysicsWorld*>(world));
}

void FreeRoomWorld(void* world)
{
    // The cast is needed for the destructor to run, which also destroys the physics objects still
    // bound to this world.
    delete static_cast<CPhysicsWorld*>(world);
}

const char* BodyTypeName(const CObjectDef* type)
{
    return type->m_name != nullptr ? type->m_name : "<undefined>";
}

// The shape of the type's settings on a fixture; false when the type's shape data cannot make one.
bool TypeShape(CPhysicsFixture* fixture, const CObjectDef* type, const CInstance* instance, float s, float* offsetX,
               float* offsetY)
{
    const std::vector<float>& v = type->m_physicsShapePoints;
    // Points are stored as x, y pairs, so five floats count as two points and the last float is
    // ignored.
    const int32_t count = static_cast<int32_t>(v.size() / 2);
    const float xs = instance->m_imageXScale, ys = instance->m_imageYScale;
    if (type->m_shape == 0) {
        // The circle reads v[0], v[1] and v[2], and two pairs guarantee that those exist.
        if (count < 2) {
            VM_ThrowError("Corrupt shape data for %s\n", BodyTypeName(type));
            return false;
        }
        if (std::fabs(xs - ys) >= 0.0001f) {
            VM_ThrowError("Image scale for physics object using circle collision should not vary across axes: %s\n",
                          BodyTypeName(type));
            return false;
        }
        // The radius goes to metres but the offset stays in pixels. With v = (8, 8, 8, 0), a scale
        // of 2 and s = 0.1, the radius is 1.6 and the offset is (-16, -16).
        fixture->SetCircleShape(s * v[2] * xs);
        *offsetX = -v[0] * xs;
        *offsetY = -v[1] * xs;
        return true;
    }
    if (type->m_shape == 1 || type->m_shape == 2) {
        fixture->SetPolygonShape();
        // Mirroring on one axis reverses the winding of the points, so they are then added
        // backwards: four points go in as 3, 2, 1, 0. Two negative scales amount to a half turn
        // and keep the order.
        const bool reverse = xs * ys < 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t k = reverse ? count - 1 - i : i;
            fixture->AddPoint(s * v[2 * k] * xs, s * v[2 * k + 1] * ys);
        }
    }
    return true;
}

} // namespace

void Physics_CreateInstanceBody(CInstance* instance, CRoom* room)
{
    if (instance == nullptr || room == nullptr || room->m_physics == nullptr) return;
    CObjectDef* type = Object_FindByIndex(instance->m_objectIndex);
    if (type == nullptr || !type->m_usesPhysics || Sprite_Get(instance->m_spriteIndex) == nullptr) return;
    auto* world = static_cast<CPhysicsWorld*>(room->m_physics);
    if (type->m_physicsShapePoints.empty()) {
        DebugConsole->Output("Physics data with no vertices found, ignoring\n");
        return;
    }
    CPhysicsFixture* fixture = CPhysicsFixture::Create();
    float ox = 0.0f, oy = 0.0f;
    if (TypeShape(fixture, type, instance, world->m_pixelToMetreScale, &ox, &oy)) {
        fixture->m_linearDamping = type->m_linearDamping;
        fixture->m_angularDamping = type->m_angularDamping;
        fixture->SetSensor(type->m_sensor);
        fixture->SetCollisionGroup(type->m_collisionGroup);
        fixture->SetDensity(type->m_density);
        fixture->SetRestitution(type->m_restitution);
        fixture->SetFriction(type->m_friction);
        fixture->m_awake = type->m_awake;
        if (type->m_kinematic) fixture->m_kinematic = true;
        // In offset mode the offset moves the body and is remembered by the physics object,
        // instead of shifting the shape.
        world->AddFixture(fixture, instance, ox, oy, true);
    }
    // The fixture was only a carrier for the settings. Box2D clones the shape when it binds one,
    // so this one is deleted whether or not the binding worked.
    CPhysicsFixture::Delete(fixture->Id());
}

void Physics_RebuildInstanceBody(CInstance* instance, CRoom* room)
{
    // The old object must go first, because AddFixture adds to the body of an instance that
    // already has one instead of making a new body.
    Physics_DestroyInstanceObject(instance);
    Physics_CreateInstanceBody(instance, room);
}

void Physics_FreeRegistries()
{
    CPhysicsFixture::DeleteAll();
    CPhysicsJoint::DeleteAll();
}

void Physics_SetTemplateWorldSpeeds(int32_t gameSpeed)
{
    for (int32_t i = 0; i < Room_Number(); ++i) {
        CRoom* room = Room_Data(i);
        if (room != nullptr && room->m_physics != nullptr) static_cast<CPhysicsWorld*>(room->m_physics)->m_updateSpeed = gameSpeed;
    }
}

void Physics_StepRoomWorld(double speed, bool anyPath)
{
    PhysicsWorldUpdate(Physics_CurrentWorld(), speed, anyPath);
}

void Physics_InstallServices()
{
    // The present table is copied, changed and set again, so entries that belong to other areas
    // keep their values.
    RoomServices rooms = Room_Services();
    rooms.physicsCreate = CreateRoomWorld;
    rooms.physicsCopy = CopyRoomWorld;
    rooms.physicsFree = FreeRoomWorld;
    rooms.physicsCreateBody = Physics_CreateInstanceBody;
    Room_SetServices(&rooms);

    InstanceServices instances = Instance_Services();
    instances.destroyPhysicsObject = Physics_DestroyInstanceObject;
    // Run_Room is read at the time of the call, so the body goes into whichever room is current
    // then; with no room nothing is made.
    instances.createPhysicsObject = [](CInstance* instance) { Physics_CreateInstanceBody(instance, Run_Room); };
    Instance_SetServices(&instances);
    // An instance leaving the object container (its destruction) loses its physics object with it.
    GCObjectContainer_SetInstanceRemovalHook([](ZBObjectBase* object) {
        auto* instance = static_cast<CInstance*>(object);
        if (instance->m_physicsObject != nullptr) Physics_DestroyInstanceObject(instance);
    });

    if (g_CommandLine.physicsAssertHandler) Physics_SetAssertHandler();
}
