// The font built-ins: the font queries of the Graphic group and the font asset built-ins of the Resource group.
#pragma once

#include "render/BuiltinTableEntry.h"

#include <cstddef>

class CInstance;
class ZBObjectBase;
struct RValue;

// Makes `value` a new struct and returns its object (the struct results of the graphics built-ins).
ZBObjectBase* Graphics_NewStruct(RValue& value);

void Builtin_FontGetInfo(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Builtin_FontCacheGlyph(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The Resource group's font built-ins in registration order.
const BuiltinTableEntry* Graphics_FontResourceTable(size_t* count);
