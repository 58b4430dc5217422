/*
 * Reads and writes variables of objects, instances, globals and whole groups of instances. A
 * target is either an object value or a number: -3 for the room's instances, -5 for the global
 * object, 100000 and up for an instance id, and below that an object index. The target functions
 * resolve it and hand reads to Variable_GetOfObject, which chooses between built-in getters, the
 * object's own cell and its prototype chain. Failed reads leave their cause in g_PendingIndexError
 * and g_VariableNoInstance, which ReportReadFailure turns into a message; both must therefore be
 * cleared before a read that reports.
 */
#include "script/VariableAccess.h"

#include "core/GCHeap.h"
#include "core/InstanceWorld.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "core/BuiltinVariables.h"

// Set when a numeric target resolved to no instance. The reporting reads reset it first, so that
// an earlier failure does not choose the message for a later one.
bool g_VariableNoInstance = false;

namespace {

// Separates instances from other objects: built-in ids get special treatment on instances alone,
// while on a plain struct the same id is an ordinary member.
bool IsInstance(const ZBObjectBase* object)
{
    return object != nullptr && object->m_kind == OBJECT_KIND_INSTANCE;
}

// The ids from 0 up to the instance count belong to the built-in variables of instances.
bool IsInstanceBuiltIn(int32_t id)
{
    return id >= 0 && id < Variable_BuiltIn_InstanceCount();
}

// The first cell along the object's prototype chain (its own cells not searched).
RValue* FindInheritedCell(ZBObjectBase* object, int32_t id)
{
    RValue* cell = nullptr;
    for (ZBObjectBase* p = object->m_prototype; cell == nullptr && p != nullptr; p = p->m_prototype)
        cell = p->FindVar(id);
    return cell;
}

// The object's own cell, else the first cell along its prototype chain.
RValue* FindCell(ZBObjectBase* object, int32_t id)
{
    RValue* cell = object->FindVar(id);
    return cell != nullptr ? cell : FindInheritedCell(object, id);
}

// Names the object as the accessed one for the duration of the read and then puts the previous one
// back, so a read nested inside another leaves the outer object in place.
bool ReadCell(ZBObjectBase* object, RValue* cell, int32_t arrayIndex, RValue* result, bool prepareWrite,
              bool copyOnWrite)
{
    ZBObjectBase* previous = VM_AccessedObject;
    VM_AccessedObject = object;
    bool ok = RValue_GetArrayElement(result, cell, AsInstanceArg(object), arrayIndex, prepareWrite, copyOnWrite);
    VM_AccessedObject = previous;
    return ok;
}

// Own cell (already looked up, may be null) or prototype cell; with prepare-write a new own cell holding an empty
// array (so an element write can follow).
bool ReadMemberFrom(ZBObjectBase* object, RValue* own, int32_t id, int32_t arrayIndex, RValue* result,
                    bool prepareWrite, bool copyOnWrite)
{
    RValue* cell = own != nullptr ? own : FindInheritedCell(object, id);
    if (cell == nullptr) {
        // Without prepare-write a missing member is a plain failure, and the object gains no cell.
        if (!prepareWrite) return false;
        cell = object->FindOrAllocVar(id);
        ZBObjectBase* previous = VM_AccessedObject;
        VM_AccessedObject = object;
        RValue_MakeNewArray(cell);
        VM_AccessedObject = previous;
        // The object now refers to a new array, which the collector has to be told about. This
        // comes after the array is made, because before that cell->arr does not hold it.
        GC_WriteBarrier(object, cell->arr);
    }
    return ReadCell(object, cell, arrayIndex, result, prepareWrite, copyOnWrite);
}

// Writes the object's own cell (created when missing; `own` is the cell when the caller already found it).
void WriteOwn(ZBObjectBase* object, int32_t id, int32_t arrayIndex, const RValue* value, RValue* own = nullptr)
{
    // Names the object as owner while the value is stored, since the stored value may be something
    // the collector tracks.
    GCOwnerScope owner(object);
    ZBObjectBase* previous = VM_AccessedObject;
    VM_AccessedObject = object;
    RValue_SetArrayElement(own != nullptr ? own : object->FindOrAllocVar(id), value, AsInstanceArg(object),
                           arrayIndex);
    VM_AccessedObject = previous;
}

// Filter and result of a search, passed through the context pointer of the instance walks. With
// objectIndex left at -1 the first active instance matches.
struct FirstFinder
{
    CInstance* found = nullptr;
    int32_t objectIndex = -1;
    bool inherited = false; // the object or an ancestor has the index; else exactly the index
};

// Returning true continues the walk and false ends it, so found keeps the first match.
bool FindFirstActive(CInstance* instance, void* context)
{
    auto* f = static_cast<FirstFinder*>(context);
    if (!Instance_IsActive(instance)) return true;
    if (f->objectIndex >= 0) {
        int32_t index = Instance_World()->ObjectIndexOf(instance);
        bool match = f->inherited ? Instance_World()->ObjectIsA(index, f->objectIndex) : index == f->objectIndex;
        if (!match) return true;
    }
    f->found = instance;
    return false;
}

// First active instance of an object index: the with-descendants list, else the pending lists.
CInstance* FirstOfObject(int32_t objectIndex, bool inheritedPending)
{
    IInstanceWorld* world = Instance_World();
    if (world == nullptr || !world->ObjectExists(objectIndex)) return nullptr;
    FirstFinder f;
    // No filter is needed here, as this list is already limited to the object and its descendants.
    // The pending lists are not, so the index is set before they are walked.
    world->ForEachWithDescendants(objectIndex, FindFirstActive, &f);
    if (f.found != nullptr) return f.found;
    f.objectIndex = objectIndex;
    // Suppose object 3 descends from object 2 and an instance of 3 is pending. A search for 2
    // accepts it when this is true and passes over it when false.
    f.inherited = inheritedPending;
    world->ForEachPendingObjectChange(FindFirstActive, &f);
    if (f.found != nullptr) return f.found;
    world->ForEachPendingActivation(FindFirstActive, &f);
    return f.found;
}

const char* ObjectNameOr(int32_t objectIndex, const char* fallback)
{
    IInstanceWorld* world = Instance_World();
    const char* name = world != nullptr ? world->ObjectName(objectIndex) : nullptr;
    return name != nullptr ? name : fallback;
}

// Raises the message of a failed read: out of range, no instance, or the caller's own text.
template <typename Fallback> void ReportReadFailure(int32_t target, int32_t id, int32_t arrayIndex, Fallback&& fallback)
{
    if (g_PendingIndexError.pending) {
        // Copied and cleared before the error is raised, so it cannot be reported again by a later
        // read. With index 5, length 3, target 100001, id 7 and array index 5 the text ends in
        // "[5] out of range [3] - 100001.7(7,5)".
        PendingIndexError e = g_PendingIndexError;
        Array_ClearPendingIndexError();
        VM_ThrowError("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", e.index, static_cast<int32_t>(e.length),
                      target, id, id, arrayIndex);
    } else if (g_VariableNoInstance) {
        VM_ThrowError("Unable to find any instance for object index '%d' name '%s'", target,
                      ObjectNameOr(target, "(null)"));
    } else {
        fallback();
    }
}

struct RoomReader
{
    int32_t id;
    int32_t arrayIndex;
    RValue* result;
    bool any = false;
};

// Every path returns true, so the walk covers the whole room and a later hit overwrites an earlier
// one. any records that at least one active instance had the variable, which is what makes the
// whole read succeed.
bool ReadRoomInstance(CInstance* instance, void* context)
{
    auto* r = static_cast<RoomReader*>(context);
    if (!Instance_IsActive(instance)) return true;
    ZBObjectBase* object = AsObjectArg(instance);
    if (IsInstanceBuiltIn(r->id)) {
        if (Variable_GetBuiltIn(instance, r->id, r->arrayIndex, r->result)) r->any = true;
        return true;
    }
    RValue* cell = FindCell(object, r->id);
    // Neither flag is passed on, so reading from the whole room does not create members or prepare
    // arrays.
    if (cell != nullptr && ReadCell(object, cell, r->arrayIndex, r->result, false, false)) r->any = true;
    return true;
}

struct Writer
{
    int32_t id;
    int32_t arrayIndex;
    const RValue* value;
    // -1 accepts each active instance the walk offers; otherwise the object index must be exactly
    // this one, and descendants are skipped.
    int32_t exactObject = -1;
};

bool WriteActive(CInstance* instance, void* context)
{
    auto* w = static_cast<Writer*>(context);
    if (!Instance_IsActive(instance)) return true;
    if (w->exactObject >= 0 && Instance_World()->ObjectIndexOf(instance) != w->exactObject) return true;
    WriteOwn(AsObjectArg(instance), w->id, w->arrayIndex, w->value);
    // Keeps the walk going, so one assignment reaches all the active instances that match.
    return true;
}

} // namespace

bool Variable_GetBuiltIn(CInstance* self, int32_t index, int32_t arrayIndex, RValue* result)
{
    // The result is released and unset before any check, so a failed read does not leave an old
    // value behind. It must therefore hold a valid value on entry.
    RValue_Free(result);
    *result = RValue_MakeOfKind(KIND_UNSET);
    if (index < 0 || index >= BUILTIN_VARIABLE_ID_LIMIT) return false;
    const BuiltinVariableDef* entry = Variable_BuiltIn_Entry(index);
    if (entry == nullptr) return false;
    // Saved and restored around the getter, so that a getter which reads another built-in variable
    // finds its own index again afterwards. The setter below does the same.
    int32_t previous = g_CurrentBuiltinVariable;
    g_CurrentBuiltinVariable = index;
    bool ok = entry->getter(self, arrayIndex, result);
    g_CurrentBuiltinVariable = previous;
    return ok;
}

bool Variable_SetBuiltIn(CInstance* self, int32_t index, int32_t arrayIndex, const RValue* value)
{
    if (index < 0 || index >= BUILTIN_VARIABLE_ID_LIMIT) return false;
    const BuiltinVariableDef* entry = Variable_BuiltIn_Entry(index);
    // A read-only entry has no routine to call, whatever the caller checked.
    if (entry == nullptr || entry->setter == nullptr) return false;
    int32_t previous = g_CurrentBuiltinVariable;
    g_CurrentBuiltinVariable = index;
    bool ok = entry->setter(self, arrayIndex, value);
    g_CurrentBuiltinVariable = previous;
    return ok;
}

bool Variable_GetOfObject(ZBObjectBase* object, int32_t id, int32_t arrayIndex, RValue* result, bool prepareWrite,
                          bool copyOnWrite)
{
    RValue_Free(result);
    *result = RValue_MakeOfKind(KIND_UNSET);
    if (object == nullptr) return false;
    // Built-in ids are tested first, so on an instance they go to the getter and member cells with
    // the same id are not consulted.
    if (IsInstance(object) && IsInstanceBuiltIn(id))
        return Variable_GetBuiltIn(AsInstanceArg(object), id, arrayIndex, result);
    RValue* own = object->FindVar(id);
    // The common case of a whole, plain value is copied directly. Arrays, indexed reads and
    // inherited members take the longer way, with the cell already found passed along to save a
    // second lookup. A false return raises no message here; that is left to the caller.
    if (own != nullptr && arrayIndex == ARRAY_INDEX_NONE && Variable_IsPlainValue(own)) {
        RValue_Copy(result, own);
        return true;
    }
    return ReadMemberFrom(object, own, id, arrayIndex, result, prepareWrite, copyOnWrite);
}

// Tries the cases from special to general: a built-in, a plain value over a plain own cell, a
// native property on the prototype chain, a new plain member, and last the full write. An ordinary
// inherited cell is not changed: if the prototype holds 10 and 5 is written, the object gets its
// own cell with 5 and the prototype keeps 10.
bool Variable_SetOfObject(ZBObjectBase* object, int32_t id, int32_t arrayIndex, const RValue* value)
{
    if (object == nullptr) return false;
    if (IsInstance(object) && IsInstanceBuiltIn(id)) {
        const BuiltinVariableDef* entry = Variable_BuiltIn_Entry(id);
        if (entry == nullptr || !entry->settable) {
            VM_ThrowError("unable to set built in variable %s\n", Variable_BuiltIn_Name(id));
            return false;
        }
        return Variable_SetBuiltIn(AsInstanceArg(object), id, arrayIndex, value);
    }
    RValue* own = object->FindVar(id);
    const bool wholePlain = arrayIndex == ARRAY_INDEX_NONE && Variable_IsPlainValue(value);
    // Both values must be plain, because the direct copy sets no owner and skips the array
    // handling.
    if (own != nullptr && wholePlain && Variable_IsPlainValue(own)) {
        RValue_Copy(own, value);
        return true;
    }
    // Searched only when the object has no cell of its own, since an own cell hides whatever the
    // prototypes hold.
    RValue* inherited = own == nullptr ? FindInheritedCell(object, id) : nullptr;
    // A native property on a prototype receives the write itself, with this object passed as the
    // instance; creating an own cell would hide the property from later accesses.
    if (inherited != nullptr && NativeProperty_Is(inherited)) {
        GCOwnerScope owner(object);
        RValue_SetArrayElement(inherited, value, AsInstanceArg(object), arrayIndex);
        return true;
    }
    if (own == nullptr && wholePlain) {
        // A new member holding a plain value: a copy into a new cell, which references nothing the collector
        // tracks, so no owner or barrier is involved.
        RValue_Copy(object->FindOrAllocVar(id), value);
        return true;
    }
    WriteOwn(object, id, arrayIndex, value, own);
    return true;
}

bool Variable_GetOfTarget(const RValue* target, int32_t id, int32_t arrayIndex, RValue* result, bool prepareWrite,
                          bool copyOnWrite)
{
    if (RValue_Kind(target) != KIND_OBJECT)
        return Variable_GetOfTargetId(RValue_ToInt32(target), id, arrayIndex, result, prepareWrite, copyOnWrite);
    ZBObjectBase* object = target->obj;
    IInstanceWorld* world = Instance_World();
    // Serves the messages alone: the object index for an instance, and -1 for a struct or when
    // there is no world.
    int32_t messageId = (IsInstance(object) && world != nullptr) ? world->ObjectIndexOf(AsInstanceArg(object)) : -1;
    Array_ClearPendingIndexError();
    g_VariableNoInstance = false;
    if (Variable_GetOfObject(object, id, arrayIndex, result, prepareWrite, copyOnWrite)) return true;
    ReportReadFailure(messageId, id, arrayIndex, [&] {
        VM_ThrowError("Unable to get variable %s from object %p\n", Code_Variable_GetName(nullptr, messageId, id),
                      static_cast<void*>(object));
    });
    return false;
}

bool Variable_GetOfTargetId(int32_t target, int32_t id, int32_t arrayIndex, RValue* result, bool prepareWrite,
                            bool copyOnWrite)
{
    Array_ClearPendingIndexError();
    g_VariableNoInstance = false;
    RValue_Free(result);
    *result = RValue_MakeOfKind(KIND_UNSET);
    bool ok = false;
    IInstanceWorld* world = Instance_World();
    if (target == -3) {
        // The room walk reports through r.any. A miss leaves g_VariableNoInstance clear, so
        // without a pending index error the general "Variable Get" text is raised.
        RoomReader r{id, arrayIndex, result};
        if (world != nullptr && world->HasRoom()) world->ForEachRoomInstance(ReadRoomInstance, &r);
        ok = r.any;
    } else if (target == -5) {
        ok = Variable_GetOfObject(GC_GetGlobalObject(), id, arrayIndex, result, prepareWrite, copyOnWrite);
    } else if (target == -4) {
        *result = RValue_MakeUndefined();
        // Target -4 counts as a successful read of undefined, so no message is raised.
        return true;
    } else if (target >= 100000) {
        // An instance's built-in variables (x, y, speed ...) are read through their getters, as for self.
        CInstance* instance = Instance_FindById(target);
        if (instance != nullptr && !Instance_IsDestroyed(instance))
            ok = Variable_GetOfObject(AsObjectArg(instance), id, arrayIndex, result, prepareWrite, copyOnWrite);
        else
            g_VariableNoInstance = true;
    } else if (target >= 0) {
        // Pending instances match by exact object index here, whereas VM_GetInstanceVariable also
        // accepts descendants. Negative targets without a branch above reach the failure report
        // with ok still false.
        CInstance* instance = FirstOfObject(target, false);
        if (instance != nullptr)
            ok = Variable_GetOfObject(AsObjectArg(instance), id, arrayIndex, result, prepareWrite, copyOnWrite);
        else
            g_VariableNoInstance = true;
    }
    if (ok) return true;
    ReportReadFailure(target, id, arrayIndex,
                      [&] { VM_ThrowError("Variable Get %d (%d, %d)", target, id, arrayIndex); });
    return false;
}

bool Variable_SetOfTarget(const RValue* target, int32_t id, int32_t arrayIndex, const RValue* value)
{
    if (RValue_Kind(target) == KIND_OBJECT) return Variable_SetOfObject(target->obj, id, arrayIndex, value);
    return Variable_SetOfTargetId(RValue_ToInt32(target), id, arrayIndex, value);
}

// Returns false for a negative target other than -3 and -5. A missing instance, object or room is
// not a failure: nothing is written and the result is true, so a caller cannot tell from it
// whether a write took place.
bool Variable_SetOfTargetId(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value)
{
    IInstanceWorld* world = Instance_World();
    Writer w{id, arrayIndex, value};
    if (target == -3) {
        if (world != nullptr && world->HasRoom()) world->ForEachRoomInstance(WriteActive, &w);
        return true;
    }
    if (target == -5) return Variable_SetOfObject(GC_GetGlobalObject(), id, arrayIndex, value);
    if (target < 0) return false;
    if (target >= 100000) {
        CInstance* instance = Instance_FindById(target);
        if (instance != nullptr && !Instance_IsDestroyed(instance))
            WriteOwn(AsObjectArg(instance), id, arrayIndex, value);
        return true;
    }
    if (world == nullptr || !world->ObjectExists(target)) return true;
    world->ForEachWithDescendants(target, WriteActive, &w);
    // Set after the first walk, which is meant to include descendants. The pending object changes
    // walked next are then limited to instances whose index equals the target.
    w.exactObject = target;
    world->ForEachPendingObjectChange(WriteActive, &w);
    return true;
}

// Objects are read without raising a message, so a false result is all the caller learns. Numbers
// go through VM_GetInstanceVariable, which does raise one, and the remaining kinds fail quietly.
bool Variable_GetOfTargetSimple(const RValue* target, int32_t id, int32_t arrayIndex, RValue* result)
{
    uint32_t kind = RValue_Kind(target);
    if (kind == KIND_OBJECT) return Variable_GetOfObject(target->obj, id, arrayIndex, result, false, false);
    if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL)
        return VM_GetInstanceVariable(RValue_ToInt32(target), id, arrayIndex, result);
    return false;
}

// Reads from a single instance even for -3, where the first active one in the room is taken;
// Variable_GetOfTargetId visits them all instead. Other negative targets, -5 included, select no
// instance and end in the "Unable to find any instance" message. In that case the result is left
// as it was.
bool VM_GetInstanceVariable(int32_t target, int32_t id, int32_t arrayIndex, RValue* result)
{
    g_VariableNoInstance = false;
    Array_ClearPendingIndexError();
    IInstanceWorld* world = Instance_World();
    CInstance* instance = nullptr;
    if (target == -3) {
        FirstFinder f;
        if (world != nullptr && world->HasRoom()) world->ForEachRoomInstance(FindFirstActive, &f);
        instance = f.found;
    } else if (target >= 100000) {
        instance = Instance_FindById(target);
        if (Instance_IsDestroyed(instance)) instance = nullptr;
    } else if (target >= 0) {
        instance = FirstOfObject(target, true);
    }
    bool ok = false;
    if (instance == nullptr)
        g_VariableNoInstance = true;
    else
        ok = Variable_GetOfObject(AsObjectArg(instance), id, arrayIndex, result, false, false);
    if (ok) return true;
    ReportReadFailure(target, id, arrayIndex,
                      [&] { VM_ThrowError("Variable Get %d (%d, %d)", target, id, arrayIndex); });
    return false;
}

CInstance* Instance_FindById(int32_t id)
{
    IInstanceWorld* world = Instance_World();
    if (id < 0 || world == nullptr) return nullptr;
    return world->FindById(id);
}

bool Object_Exists(int32_t objectIndex)
{
    IInstanceWorld* world = Instance_World();
    return world != nullptr && objectIndex >= 0 && world->ObjectExists(objectIndex);
}

// Prefers pending instances over listed ones. If the object's list yields A, the pending object
// changes B and the pending activations nothing, B is returned; a match among the activations
// would replace B. The pending lists are consulted only after the list gave an active instance,
// whereas FirstOfObject turns to them when it gave none.
CInstance* Instance_FindFirstOfId(int32_t target)
{
    IInstanceWorld* world = Instance_World();
    if (world != nullptr && target >= 0 && target < 100000 && world->ObjectExists(target)) {
        FirstFinder f;
        world->ForEachWithDescendants(target, FindFirstActive, &f);
        if (f.found != nullptr) {
            CInstance* first = f.found;
            FirstFinder pending;
            pending.objectIndex = target;
            pending.inherited = true;
            world->ForEachPendingObjectChange(FindFirstActive, &pending);
            if (pending.found != nullptr) first = pending.found;
            pending.found = nullptr;
            world->ForEachPendingActivation(FindFirstActive, &pending);
            if (pending.found != nullptr) first = pending.found;
            return first;
        }
    }
    // Reached by instance ids and also by object indices without a listed active instance, which
    // are then tried as ids before the error is raised. Callers must expect null if VM_ThrowError
    // returns.
    if (target >= 0) {
        CInstance* instance = Instance_FindById(target);
        if (instance != nullptr) return instance;
    }
    VM_ThrowError("Unable to find any instance for object index '%d' name '%s'", target,
                  ObjectNameOr(target, "(null)"));
    return nullptr;
}
