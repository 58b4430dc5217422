// What the standard objects share: the routine shape of their members, results, class tests, index names,
// companion objects and the making of prototypes, constructors and member functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/CScriptRef.h"
#include "core/RValue.h"
#include "core/RoutineTypes.h"
#include "core/VariableMap.h"

class ZBObjectBase;

// Results: the old value is released first.
void JS_ResultReal(RValue& result, double d);
void JS_ResultBool(RValue& result, bool b);
void JS_ResultString(RValue& result, const char* text);
void JS_ResultObject(RValue& result, ZBObjectBase* object);
void JS_ResultUndefined(RValue& result);
// A copy with a reference of its own (strings and arrays), made outside any container.
void JS_ResultCopy(RValue& result, const RValue* value);

// Argument i, or undefined when fewer were given.
const RValue* JS_Arg(int32_t argc, const RValue* args, int32_t i);

bool JS_HasClass(const ZBObjectBase* object, const char* className);
// The object a value holds, or null.
ZBObjectBase* JS_ObjectOf(const RValue* value);

// A property name of ASCII digits only (not empty) whose value is at most 2^32 - 2; that value as a signed
// 32-bit integer in *index (so values from 2^31 on read as negative).
bool JS_IsIndexName(const char* name, int32_t* index);
// The decimal text of an index (at least 12 bytes).
void JS_IndexText(uint32_t index, char* buffer);

// The companion object of a standard object: a plain object whose "constructor" (flags 6) is the object
// itself, held in internal slot 0 as an object value with the given flags. As a part, it lives and dies with
// the object (see OBJECT_FLAG_PART) unless a reference to it is stored elsewhere.
void JS_AttachCompanion(ZBObjectBase* object, uint32_t slotFlags, bool asPart = false);
// The companion alone, for a maker that stores it into internal slot 0 itself (with the write barrier of that
// store).
ZBObjectBase* JS_NewCompanion(ZBObjectBase* object, bool asPart);
// Where a companion's one member lies in its map (the layout JS_NewCompanion fills it from), prepared again for
// the name's id of the moment; g_JSCompanionLayout is the layout as last prepared (the companions made since were
// laid out by it).
const CVariableMap::Layout& JS_CompanionLayout();
extern CVariableMap::Layout g_JSCompanionLayout;
// A prototype of a standard object: a plain object with that class name, prototype Object.prototype.
ZBObjectBase* JS_NewStandardPrototype(const char* className);
// A native function object as member `name` of target with the given attribute flags.
CScriptRef* JS_AddMethod(ZBObjectBase* target, const char* name, BuiltinRoutine routine, int32_t length,
                         uint32_t flags);
// Rows of member tables: each becomes a native function object of that "length".
struct JSMethodRow
{
    const char* name;
    BuiltinRoutine routine;
    int32_t length;
};
void JS_AddMethods(ZBObjectBase* target, const JSMethodRow* rows, size_t count, uint32_t flags);
template <size_t N> inline void JS_AddMethods(ZBObjectBase* target, const JSMethodRow (&rows)[N], uint32_t flags)
{
    JS_AddMethods(target, rows, N, flags);
}
// A constructor: a native function object whose call routine is `call` and whose construct hook is
// `construct` (none when null); internal slot 0 holds the prototype (object value with slotFlags).
CScriptRef* JS_NewConstructor(BuiltinRoutine call, BuiltinRoutine construct, int32_t length, ZBObjectBase* prototype,
                              uint32_t slotFlags);
// Stores an object value under a name with the given flags (through the defaulting of AddObject).
void JS_AddObjectMember(ZBObjectBase* target, const char* name, ZBObjectBase* value, uint32_t flags);
