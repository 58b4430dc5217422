#include "core/ObjectHooks.h"

ObjectHooks g_ObjectHooks;

void ObjectHooks_Install(const ObjectHooks& hooks)
{
    g_ObjectHooks = hooks;
}
