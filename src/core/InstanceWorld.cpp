/*
 * Keeps one global world pointer, which it never frees, and answers both state tests from flags
 * read through it at each call.
 */
#include "core/InstanceWorld.h"

#include "platform/SeamRegistry.h"

namespace {

IInstanceWorld* g_installedInstanceWorld = nullptr;
SEAM_REGISTER(g_installedInstanceWorld);

} // namespace

void Instance_SetWorld(IInstanceWorld* world)
{
    g_installedInstanceWorld = world;
}

IInstanceWorld* Instance_World()
{
    return g_installedInstanceWorld;
}

bool Instance_IsActive(CInstance* instance)
{
    return instance != nullptr && g_installedInstanceWorld != nullptr &&
           (g_installedInstanceWorld->Flags(instance) & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED)) == 0;
}

// Not the inverse of Instance_IsActive: flags 0x2 alone make both false, while a null instance or
// no world counts as destroyed.
bool Instance_IsDestroyed(CInstance* instance)
{
    return instance == nullptr || g_installedInstanceWorld == nullptr ||
           (g_installedInstanceWorld->Flags(instance) & INSTANCE_FLAG_DESTROYED) != 0;
}
