// The script-visible standard objects on the global object, built at every game start, and the "resource"
// struct that maps asset names to their indices.
#pragma once

#include <cstdint>

class ZBObjectBase;

// The standard objects are built on the global object by JS_InitGlobals (script/GlobalObject.h).

// Forgets every standard object of the current heap (its prototypes, the qm object, the shared length
// accessor of arrays): called when the heap that held them is emptied (through core's object hooks), and by
// JS_InitGlobals before it builds.
void JS_ForgetStandardObjects();

// One kind of asset for the "resource" struct: its count, whether index i exists, and its name.
struct ResourceKind
{
    int32_t (*count)();
    bool (*exists)(int32_t index);
    const char* (*name)(int32_t index);
};
// Builds "resource" (flags 1 on the global object): for each kind in the order given, each existing index by
// increasing index, the asset's name holding the index as a real with flags 1; a later name replaces an
// earlier one. Returns the struct (null without a global object).
ZBObjectBase* JS_MakeResourceStruct(const ResourceKind* kinds, int32_t kindCount);
