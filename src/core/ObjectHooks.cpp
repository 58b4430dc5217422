/*
 * Holds the single hook table; installing replaces it whole, empty entries included.
 */
#include "core/ObjectHooks.h"

#include "platform/SeamRegistry.h"

ObjectHooks g_ObjectHooks;
SEAM_REGISTER(g_ObjectHooks);

void ObjectHooks_Install(const ObjectHooks& hooks)
{
    g_ObjectHooks = hooks;
}
