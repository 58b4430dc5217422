// Reading and writing script variables by id (and optional array index) on one object, and on whatever a
// target value or target id names: self, all, noone, global, an instance id or an object index.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class ZBObjectBase;
class CInstance;

// On one object. Instance built-ins (ids below the instance built-in count) go to their routines only when the
// object is an instance; on a struct the same id is an ordinary member.
bool Variable_GetOfObject(ZBObjectBase* object, int32_t id, int32_t arrayIndex, RValue* result, bool prepareWrite,
                          bool copyOnWrite);
bool Variable_SetOfObject(ZBObjectBase* object, int32_t id, int32_t arrayIndex, const RValue* value);
// A value that is neither an array nor an object (struct, method or property): a variable holding it is read and
// written whole by copy, needing no array owner, property routine or collector barrier.
inline bool Variable_IsPlainValue(const RValue* v)
{
    const uint32_t k = RValue_Kind(v);
    return k != KIND_ARRAY && k != KIND_OBJECT;
}
// Direct routine calls for built-in ids up to 9999 (false above or for an unregistered id; result preset unset).
bool Variable_GetBuiltIn(CInstance* self, int32_t index, int32_t arrayIndex, RValue* result);
bool Variable_SetBuiltIn(CInstance* self, int32_t index, int32_t arrayIndex, const RValue* value);

// Through a target value or id; failures raise the messages of the access.
bool Variable_GetOfTarget(const RValue* target, int32_t id, int32_t arrayIndex, RValue* result, bool prepareWrite,
                          bool copyOnWrite);
bool Variable_SetOfTarget(const RValue* target, int32_t id, int32_t arrayIndex, const RValue* value);
bool Variable_GetOfTargetId(int32_t target, int32_t id, int32_t arrayIndex, RValue* result, bool prepareWrite,
                            bool copyOnWrite);
bool Variable_SetOfTargetId(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value);
// Plain reads without write preparation.
bool Variable_GetOfTargetSimple(const RValue* target, int32_t id, int32_t arrayIndex, RValue* result);
bool VM_GetInstanceVariable(int32_t target, int32_t id, int32_t arrayIndex, RValue* result);

// Lookups over the instance world.
CInstance* Instance_FindById(int32_t id); // null for negative or unknown ids
bool Object_Exists(int32_t objectIndex);
// The one instance a target names for compiled code; raises "Unable to find any instance for object index
// '%d' name '%s'" and returns null when there is none.
CInstance* Instance_FindFirstOfId(int32_t target);

// Set when a target named no instance; read to choose the message.
extern bool g_VariableNoInstance;
