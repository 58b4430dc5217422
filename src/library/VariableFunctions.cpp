/*
 * Reads, writes, lists and removes variables by name on the global object, instances and structs.
 * A name becomes an id, with built-in names ahead of user names, and the id decides the route: the
 * variable layer for the global object and low ids, the object's own cells for the rest. Reads
 * start from an unset value, which shows whether anything was found and is turned into undefined
 * before it reaches the caller. The direct forms at the end take plain values instead of an
 * argument list and end in the same object routines.
 */
#include "library/VariableFunctions.h"

#include "core/ArgumentFetch.h"
#include "core/BuiltinVariables.h"
#include "core/GCHeap.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "library/LibrarySupport.h"
#include "library/TargetInstances.h"
#include "library/TypeFunctions.h"
#include "script/GlobalVariables.h"
#include "script/VariableAccess.h"

namespace {

bool IsSetValue(const RValue* v)
{
    return RValue_Kind(v) != KIND_UNSET;
}

// Keeps the internal unset marker from reaching scripts.
void FinishAsUndefined(RValue* result)
{
    if (!IsSetValue(result)) *result = RValue_MakeUndefined();
}

// The caller must set result to unset beforehand if it wants to detect a missing variable. The
// null owner scope is there because the value goes to a result outside the object.
bool ReadOfObject(ZBObjectBase* object, int32_t id, RValue* result)
{
    GCOwnerScope none(nullptr);
    return Variable_GetOfObject(object, id, ARRAY_INDEX_NONE, result, false, false);
}

} // namespace

int32_t Variable_ResolveName(const char* name)
{
    if (name == nullptr) return -1;
    int32_t id = Variable_BuiltIn_Find(name);
    return id >= 0 ? id : Code_Variable_Find(nullptr, name);
}

bool Variable_GlobalExists(const char* name)
{
    ZBObjectBase* global = GC_GetGlobalObject();
    int32_t id = Variable_ResolveName(name);
    if (id < 0 || global == nullptr) return false;
    // Both a failed read and one that leaves the probe unset mean that the variable does not
    // exist.
    RValue value = RValue_MakeOfKind(KIND_UNSET);
    bool exists = ReadOfObject(global, id, &value) && IsSetValue(&value);
    RValue_Free(&value);
    return exists;
}

void Variable_GlobalGet(const char* name, RValue* result)
{
    RValue_Free(result);
    *result = RValue_MakeOfKind(KIND_UNSET);
    ZBObjectBase* global = GC_GetGlobalObject();
    int32_t builtin = Variable_BuiltIn_Find(name);
    if (global != nullptr) {
        // User names are looked up without being required to exist; an unknown one reads as
        // undefined. Built-in ids below the instance count are not read from the global object and
        // also give undefined.
        if (builtin < 0) {
            int32_t id = Code_Variable_Find(nullptr, name);
            if (id >= 0) ReadOfObject(global, id, result);
        } else if (builtin >= Variable_BuiltIn_InstanceCount()) {
            ReadOfObject(global, builtin, result);
        }
    }
    FinishAsUndefined(result);
}

void Variable_GlobalSet(const char* name, const RValue* value)
{
    // Uses the same split as Variable_GlobalGet. A name of a built-in below the instance count is
    // ignored, with no error.
    int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin < 0) {
        Variable_SetGlobal(Code_Variable_GetId(name), ARRAY_INDEX_NONE, value);
    } else if (builtin >= Variable_BuiltIn_InstanceCount()) {
        ZBObjectBase* global = GC_GetGlobalObject();
        if (global != nullptr) Variable_SetOfObject(global, builtin, ARRAY_INDEX_NONE, value);
    }
}

bool Variable_TargetExists(const RValue* target, int32_t targetId, const char* name, CInstance* self, CInstance* other)
{
    // A struct is checked through its own and its prototype's cells, and targetId is not used.
    if (RValue_Kind(target) == KIND_OBJECT) return Variable_ExistsInObject(target->obj, name);
    bool exists = false;
    int32_t id = Variable_ResolveName(name);
    if (id < 0) return false;
    Target_ForEach(targetId, self, other, [&](ZBObjectBase* object) {
        RValue value = RValue_MakeOfKind(KIND_UNSET);
        exists = ReadOfObject(object, id, &value) && IsSetValue(&value);
        RValue_Free(&value);
        // Returning false ends the walk at the first object that has the variable, so a later
        // object cannot overwrite a true answer. With no objects the answer stays false.
        return !exists;
    });
    return exists;
}

ZBObjectBase* Variable_SingleTarget(const RValue* target, int32_t targetId, CInstance* self, CInstance* other)
{
    // The object pointer may be null, and so may the lookup below, so callers have to handle a
    // null result.
    if (RValue_Kind(target) == KIND_OBJECT) return target->obj;
    return Target_First(targetId, self, other);
}

void Variable_ObjectGet(ZBObjectBase* object, const char* name, RValue* result)
{
    RValue_Free(result);
    *result = RValue_MakeOfKind(KIND_UNSET);
    int32_t id = Variable_ResolveName(name);
    if (object != nullptr && id >= 0) {
        // This condition and its opposite in Variable_ObjectSet must agree, or a value could be
        // written by one route and read by the other.
        if (object == GC_GetGlobalObject() || id <= Variable_BuiltIn_InstanceCount()) {
            ReadOfObject(object, id, result);
        } else {
            RValue* cell = object->FindVar(id);
            // The prototype is consulted only if the object has no cell of its own, so an own
            // variable hides the prototype's.
            if (cell == nullptr && object->m_prototype != nullptr) cell = object->m_prototype->FindVar(id);
            if (cell != nullptr) Library_CopyValue(result, cell);
        }
    }
    FinishAsUndefined(result);
}

void Variable_ObjectSet(ZBObjectBase* object, const char* name, const RValue* value, RValue* previous)
{
    if (object == nullptr || name == nullptr) return;
    int32_t id = Variable_BuiltIn_Find(name);
    if (id < 0) id = Code_Variable_GetId(name);
    if (object != GC_GetGlobalObject() && id > Variable_BuiltIn_InstanceCount()) {
        // Makes the object the owner while its cell is found or created and then written.
        GCOwnerScope owner(object);
        RValue* cell = object->FindOrAllocVar(id);
        // The old value has to be taken before the cell is overwritten below. It belongs to the
        // caller, so the owner is set to none for the copy. A freshly made, still unset cell gives
        // undefined.
        if (previous != nullptr) {
            GCOwnerScope none(nullptr);
            RValue_Free(previous);
            *previous = RValue_MakeUndefined();
            RValue_Copy(previous, cell);
            FinishAsUndefined(previous);
        }
        RValue_SetArrayElement(cell, value, nullptr, ARRAY_INDEX_NONE);
        return;
    }
    if (previous != nullptr) {
        RValue_Free(previous);
        *previous = RValue_MakeOfKind(KIND_UNSET);
        // On this route too the old value is read before the write.
        ReadOfObject(object, id, previous);
        FinishAsUndefined(previous);
    }
    Variable_SetOfObject(object, id, ARRAY_INDEX_NONE, value);
}

void Variable_ObjectNames(ZBObjectBase* object, RValue* result)
{
    // The array is made before the null check, so the caller gets a valid, empty array when there
    // is no object.
    RValue_MakeNewArray(result);
    if (object == nullptr) return;
    int32_t next = 0;
    object->ForEachVariable([&](int32_t id, RValue*) {
        RValue text = RValue_MakeUndefined();
        RValue_SetString(&text, Code_Variable_GetName(nullptr, 0, id));
        // The names fill indexes 0, 1, 2 and so on in the order in which ForEachVariable visits
        // them.
        RValue_SetArrayElementNoCopy(result, &text, nullptr, next++);
        RValue_Free(&text);
    });
}

int32_t Variable_ObjectNamesCount(ZBObjectBase* object)
{
    return object != nullptr ? object->VariableCount() : -1;
}

// Removes from the object's own table only; a variable of the same name on the prototype stays and
// becomes visible to reads.
void Variable_ObjectRemove(ZBObjectBase* object, const char* name)
{
    if (object == nullptr || object->m_variables == nullptr) return;
    int32_t id = Variable_ResolveName(name);
    if (id < 0) return;
    RValue* cell = object->m_variables->Find(id);
    if (cell == nullptr) {
        // A name that is also a built-in's: its user variable.
        id = Code_Variable_Find(nullptr, name);
        if (id < 0) return;
        cell = object->m_variables->Find(id);
        if (cell == nullptr) return;
    }
    // The value is released while the cell is still in the table, then the entry is deleted, and
    // the cell itself goes last because the pool may reuse it.
    RValue_Free(cell);
    *cell = RValue_MakeUndefined();
    object->m_variables->Delete(id);
    // Only a cell that lies in a pool page is handed back to the pool.
    if (VarSlotPool_PageOf(cell) != nullptr) VarSlotPool_Free(cell);
}

namespace {

// Target and name of the direct forms: a struct value or a target id, and the name's text.
ZBObjectBase* DirectTarget(CInstance* self, CInstance* other, const RValue* target)
{
    // Follows the same rule as Variable_SingleTarget, but converts the id straight from the value,
    // as there is no argument list.
    if (RValue_Kind(target) == KIND_OBJECT) return target->obj;
    return Target_First(RValue_ToInt32(target), self, other);
}

const char* NameText(const RValue* name)
{
    // The single value is treated as an argument list of one, hence index 0.
    return Arg_GetString(name, 0);
}

} // namespace

void Variable_StructSet(CInstance* self, CInstance* other, const RValue* target, const RValue* name,
                        const RValue* value)
{
    // C++ does not fix which of the two calls runs first, so neither may depend on the other.
    Variable_ObjectSet(DirectTarget(self, other, target), NameText(name), value, nullptr);
}

void Variable_StructRemove(CInstance* self, CInstance* other, const RValue* target, const RValue* name)
{
    Variable_ObjectRemove(DirectTarget(self, other, target), NameText(name));
}
