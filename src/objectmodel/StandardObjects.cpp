#include "objectmodel/StandardObjects.h"

#include "core/GCHeap.h"
#include "objectmodel/ScriptErrors.h"

void JS_InitGlobals()
{
    ZBObjectBase* global = GC_GetGlobalObject();
    if (global == nullptr) return;
    // The error prototypes and their constructors; the other standard objects join this order as they are built.
    JS_InitErrorObjects(global);
}
