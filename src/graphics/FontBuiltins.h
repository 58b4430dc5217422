// The font built-ins: the font queries of the Graphic group and the font asset built-ins of the Resource group.
#pragma once

#include "script/BuiltinTable.h"

#include <cstddef>

class CInstance;
class ZBObjectBase;
struct RValue;

// Makes `value` a new struct and returns its object (the struct results of the graphics built-ins).
ZBObjectBase* Graphics_NewStruct(RValue& value);

void Builtin_FontGetInfo(BUILTIN_ARGS);
void Builtin_FontCacheGlyph(BUILTIN_ARGS);
// The Resource group's font built-ins in registration order.
const BuiltinTableEntry* Graphics_FontResourceTable(size_t* count);
