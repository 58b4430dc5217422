// The instances, object types and current room as the script layer sees them: with-loops, target.variable
// accesses and the intrinsics walk them through this interface. The area that owns rooms, object types and
// instances stands above script and library and implements it (runner/RunnerInstanceWorld.h) and installs it at
// start-up; the interface breaks those upward calls; without it there is no room, no instance and no object
// type (with-loops over instances run nothing, accesses through instance targets find nothing).
#pragma once

#include <cstdint>

class CInstance;

// Instance flag bits that the script layer reads.
constexpr uint32_t INSTANCE_FLAG_DESTROYED = 0x1;
constexpr uint32_t INSTANCE_FLAG_DEACTIVATED = 0x2;

// Returns false to stop the walk.
using InstanceVisitor = bool (*)(CInstance* instance, void* context);

class IInstanceWorld
{
public:
    virtual ~IInstanceWorld() = default;

    virtual bool HasRoom() = 0;
    // The current room's instance list, in list order (inactive instances included).
    virtual void ForEachRoomInstance(InstanceVisitor visit, void* context) = 0;
    // The instance with that id in the instance-id table, whatever its flags; null when none.
    virtual CInstance* FindById(int32_t id) = 0;
    virtual uint32_t Flags(CInstance* instance) = 0;
    virtual int32_t IdOf(CInstance* instance) = 0;
    virtual int32_t ObjectIndexOf(CInstance* instance) = 0;

    virtual bool ObjectExists(int32_t objectIndex) = 0;
    virtual const char* ObjectName(int32_t objectIndex) = 0; // null when none
    // True when the object type is `ancestor` or derives from it.
    virtual bool ObjectIsA(int32_t objectIndex, int32_t ancestor) = 0;
    // The object type's with-descendants instance list (its own instances and those of derived types).
    virtual void ForEachWithDescendants(int32_t objectIndex, InstanceVisitor visit, void* context) = 0;
    // Instances waiting for an object change and for activation, in list order.
    virtual void ForEachPendingObjectChange(InstanceVisitor visit, void* context) = 0;
    virtual void ForEachPendingActivation(InstanceVisitor visit, void* context) = 0;
};

void Instance_SetWorld(IInstanceWorld* world);
IInstanceWorld* Instance_World(); // null when none is installed

// Neither destroyed nor deactivated.
bool Instance_IsActive(CInstance* instance);
bool Instance_IsDestroyed(CInstance* instance);
