/*
 * Turns a target number into the objects it stands for and passes them to a callback. Self, other
 * and the global object are handled directly, without needing an instance world. Other targets go
 * through the world and VisitActive, which filters them and forwards the callback's wish to stop.
 * Target_First is built on the same walk.
 */
#include "library/TargetInstances.h"

#include "core/GCHeap.h"
#include "core/InstanceWorld.h"
#include "core/RoutineTypes.h"
#include "core/ZBObjectBase.h"

namespace {

struct Walk
{
    // Borrowed from the caller of Target_ForEach, so a Walk must not outlive that call.
    const std::function<bool(ZBObjectBase*)>* visit;
    bool stopped;
};

bool VisitActive(CInstance* instance, void* context)
{
    Walk* walk = static_cast<Walk*>(context);
    // Skips an inactive instance but lets the walk go on.
    if (!Instance_IsActive(instance)) return true;
    if (!(*walk->visit)(AsObjectArg(instance))) {
        walk->stopped = true;
        return false;
    }
    return true;
}

} // namespace

void Target_ForEach(int32_t target, CInstance* self, CInstance* other, const std::function<bool(ZBObjectBase*)>& visit)
{
    switch (target) {
    case TARGET_SELF:
        if (self != nullptr) visit(AsObjectArg(self));
        return;
    case TARGET_OTHER:
        if (other != nullptr) visit(AsObjectArg(other));
        return;
    case TARGET_GLOBAL:
        if (GC_GetGlobalObject() != nullptr) visit(GC_GetGlobalObject());
        return;
    default:
        break;
    }
    IInstanceWorld* world = Instance_World();
    if (world == nullptr || target == TARGET_NOONE || target < TARGET_GLOBAL) return;
    Walk walk{&visit, false};
    if (target == TARGET_ALL) {
        world->ForEachRoomInstance(VisitActive, &walk);
    } else if (target >= 100000) {
        // Numbers from 100000 up are looked up as instance ids, smaller ones as objects.
        CInstance* instance = world->FindById(target);
        if (instance != nullptr) VisitActive(instance, &walk);
    } else if (target >= 0 && world->ObjectExists(target)) {
        world->ForEachWithDescendants(target, VisitActive, &walk);
    }
}

ZBObjectBase* Target_First(int32_t target, CInstance* self, CInstance* other)
{
    ZBObjectBase* first = nullptr;
    Target_ForEach(target, self, other, [&first](ZBObjectBase* object) {
        first = object;
        // Returning false ends the walk after one object; without any, the result stays null.
        return false;
    });
    return first;
}
