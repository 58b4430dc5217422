// The entry points that compiled game code calls besides built-ins by index and variable access: method values
// are made and called, struct constructors link new structs to their static objects, and with-loops walk the
// instances or the struct a target names.
#pragma once

#include <cstdint>

#include "core/RValue.h"
#include "core/RoutineTypes.h"

class ZBObjectBase;

// Set on a struct once its class name was given by a constructor (a parent constructor then keeps it).
constexpr uint32_t OBJECT_FLAG_CLASSNAME_SET = 0x100;

// Makes result a new method value for a compiled routine, bound to `boundSelf` when not null. A routine of a
// script gets the script's static struct (and the constructor flag for a constructor script).
void VM_MakeMethod(RValue* result, CompiledScriptRoutine routine, ZBObjectBase* boundSelf);
// Makes value a new empty method object (the caller fills in the routine); nothing is released.
void RValue_InitNewMethod(RValue* value);
// Makes value a new empty struct with as many slots as the instance variable count; nothing is released.
void RValue_InitNewObject(RValue* value);
// Calls a method value, or a number taken as a function id (built-in index or 100000 + script index).
RValue* VM_CallMethod(CInstance* self, CInstance* other, RValue* result, int32_t argc, const RValue* callee,
                      RValue** args);
// The static struct of a function id (100000 + script index, or 100000 + code index); null for other ids.
ZBObjectBase* VM_GetStaticObject(int32_t functionId);
ZBObjectBase* VM_GetPrototype(ZBObjectBase* object);
void VM_SetPrototype(ZBObjectBase* object, ZBObjectBase* prototype);
void VM_SetClassName(ZBObjectBase* object, const char* name);
// One pop of the collector's owner stack, never below empty.
void GC_PopOwner();

// The state of one with-loop, kept on the compiled function's stack.
struct ScriptWithIterator
{
    CInstance* savedSelf;
    CInstance* savedOther;
    CInstance** list; // instances still to visit, last to visit first; element 0 is null
    CInstance** cursor;
};

// Begins a with-loop over a target value: returns the number of visits (the body runs when above 0; -1 for
// noone, global and local), makes self the first visited object and other the code that started the loop.
int32_t VM_WithBegin(ScriptWithIterator* iterator, CInstance** self, CInstance** other, const RValue* target);
bool VM_WithNext(ScriptWithIterator* iterator, CInstance** self, CInstance** other);
// Frees the list and restores self and other; always called after VM_WithBegin.
void VM_WithEnd(ScriptWithIterator* iterator, CInstance** self, CInstance** other);
