/*
 * Keeps the installed world pointer, without owning it, and answers instance state from its flags.
 */
#include "runner/InstanceWorld.h"

namespace {

IInstanceWorld* g_world = nullptr;

} // namespace

void Instance_SetWorld(IInstanceWorld* world)
{
    g_world = world;
}

IInstanceWorld* Instance_World()
{
    return g_world;
}

bool Instance_IsActive(CInstance* instance)
{
    return instance != nullptr && g_world != nullptr &&
           (g_world->Flags(instance) & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED)) == 0;
}

// Null, or no world, counts as destroyed, and as not active in Instance_IsActive.
bool Instance_IsDestroyed(CInstance* instance)
{
    return instance == nullptr || g_world == nullptr || (g_world->Flags(instance) & INSTANCE_FLAG_DESTROYED) != 0;
}
