// Variables by name at run time: the rules of the variable_global_*, variable_instance_* and
// variable_struct_* built-ins on one object, and the direct forms compiled code calls.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class CInstance;
class ZBObjectBase;

// The id of a name: a built-in variable index, else an existing user variable id, else -1.
int32_t Variable_ResolveName(const char* name);

bool Variable_GlobalExists(const char* name);
// result: the value, or undefined.
void Variable_GlobalGet(const char* name, RValue* result);
void Variable_GlobalSet(const char* name, const RValue* value);

// Whether the variable exists on any active object the target (a struct value or a target id) names.
bool Variable_TargetExists(const RValue* target, int32_t targetId, const char* name, CInstance* self, CInstance* other);
// The one object a target names (a struct value, else the target id); null when none.
ZBObjectBase* Variable_SingleTarget(const RValue* target, int32_t targetId, CInstance* self, CInstance* other);

// result: the value, or undefined.
void Variable_ObjectGet(ZBObjectBase* object, const char* name, RValue* result);
// Writes the variable; previous (when not null) receives a copy of the value before the write.
void Variable_ObjectSet(ZBObjectBase* object, const char* name, const RValue* value, RValue* previous);
// result: a new array of the names in the object's own variable map, in map order.
void Variable_ObjectNames(ZBObjectBase* object, RValue* result);
int32_t Variable_ObjectNamesCount(ZBObjectBase* object);
void Variable_ObjectRemove(ZBObjectBase* object, const char* name);

// Direct forms of variable_struct_set and variable_struct_remove.
void Variable_StructSet(CInstance* self, CInstance* other, const RValue* target, const RValue* name,
                        const RValue* value);
void Variable_StructRemove(CInstance* self, CInstance* other, const RValue* target, const RValue* name);
