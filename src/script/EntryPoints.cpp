/*
 * Turns function ids and compiled routines into method values, calls those values, and steps
 * with-loops over a snapshot of their targets. A call is given either a method object or a number,
 * and a number is first made into a temporary method. With-loops run in the order VM_WithBegin,
 * VM_WithNext until it returns false, then VM_WithEnd. Begin collects the instances into an array
 * owned by the iterator, so the walk reads that array and not the world's own lists. The caller's
 * self and other are saved in the iterator and rewritten through pointers as the loop moves.
 */
#include "script/EntryPoints.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/CScriptRef.h"
#include "core/GCHeap.h"
#include "core/InstanceWorld.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/FunctionObjects.h"
#include "script/BuiltinFunctions.h"
#include "script/CodeTable.h"
#include "script/CompiledGame.h"
#include "script/Scripts.h"

namespace {

// Overwrites the value without releasing what it held, so callers free it first or pass a fresh
// one. It issues no write barrier either: a value stored inside a heap object needs one from the
// caller, as VM_MakeMethod does for the bound self.
void SetObjectValue(RValue* value, ZBObjectBase* object)
{
    value->obj = object;
    value->flags = 0;
    value->kind = KIND_OBJECT;
}

bool IsNumberKind(uint32_t kind)
{
    return kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL;
}

// A method value for a function id; false when the id names no built-in and no script.
bool MethodForId(int32_t id, RValue* out)
{
    // Small ids index the built-in table directly, while script ids are offset by the script base:
    // 100003 means script 3. Ids that fall between the two ranges, or from the extension base
    // upward, end in false.
    if (id >= 0 && id < Code_Function_Count()) {
        const BuiltinFunctionDef* entry = Code_Function_Entry(id);
        CScriptRef* method = CScriptRef_NewNative(entry->routine, entry->argumentCount, false);
        SetObjectValue(out, method);
        return true;
    }
    if (id >= FUNCTION_ID_SCRIPT_BASE && id < FUNCTION_ID_EXTENSION_BASE) {
        CScript* script = Script_Get(id - FUNCTION_ID_SCRIPT_BASE);
        // A script without a compiled routine counts as no function, so the caller raises its
        // error instead of calling through null.
        if (script == nullptr || script->m_compiledEntry == nullptr ||
            script->m_compiledEntry->scriptRoutine == nullptr)
            return false;
        *out = RValue_MakeUndefined();
        VM_MakeMethod(out, script->m_compiledEntry->scriptRoutine, nullptr);
        return true;
    }
    return false;
}

struct Collector
{
    std::vector<CInstance*> instances;
    int32_t exactObject = -1;
};

bool CollectActive(CInstance* instance, void* context)
{
    // Inactive instances are left out while collecting. The return value stays true either way,
    // here and in the other collector.
    if (Instance_IsActive(instance)) static_cast<Collector*>(context)->instances.push_back(instance);
    return true;
}

// Appends an active instance of exactly the collector's object; one already listed moves to the end.
bool CollectExactMoving(CInstance* instance, void* context)
{
    auto* c = static_cast<Collector*>(context);
    if (!Instance_IsActive(instance) || Instance_World()->ObjectIndexOf(instance) != c->exactObject) return true;
    // Removing before appending keeps each instance listed once. With A, B, C collected and B
    // pending, the list becomes A, C, B, and since the walk starts at the end, B is visited first.
    auto it = std::find(c->instances.begin(), c->instances.end(), instance);
    if (it != c->instances.end()) c->instances.erase(it);
    c->instances.push_back(instance);
    return true;
}

// The loop visits the last collected instance first and then walks back to the first one.
int32_t StartWalk(ScriptWithIterator* it, CInstance** self, const std::vector<CInstance*>& order)
{
    int32_t count = static_cast<int32_t>(order.size());
    if (count == 0) return 0;
    *self = order.back();
    // The last instance goes straight into self, so its slot is free for the null that ends the
    // walk. For A, B, C self becomes C and the list is null, A, B with the cursor one past B;
    // VM_WithNext then yields B, A and stops at the null.
    it->list = static_cast<CInstance**>(MM_ALLOC(sizeof(CInstance*) * order.size(), false));
    it->list[0] = nullptr;
    for (int32_t i = 0; i + 1 < count; ++i)
        it->list[i + 1] = order[static_cast<size_t>(i)];
    it->cursor = it->list + count;
    return count;
}

int32_t StartSingle(ScriptWithIterator* it, CInstance** self, CInstance* target)
{
    *self = target;
    // A one-element list holding just the null makes the first VM_WithNext report the end, so the
    // body runs once.
    it->list = static_cast<CInstance**>(MM_ALLOC(sizeof(CInstance*), false));
    it->list[0] = nullptr;
    it->cursor = it->list + 1;
    return 1;
}

} // namespace

void GC_PopOwner()
{
    if (GC_OwnerDepth() > 0) GC_PopOwners(1);
}

void VM_MakeMethod(RValue* result, CompiledScriptRoutine routine, ZBObjectBase* boundSelf)
{
    RValue_Free(result);
    CScriptRef* method = CScriptRef_New();
    SetObjectValue(result, method);
    // Without a bound self, VM_CallMethod runs the routine on the caller's self.
    if (boundSelf != nullptr) {
        SetObjectValue(&method->m_boundSelf, boundSelf);
        GC_WriteBarrier(method, boundSelf);
    }
    method->m_compiledRoutine = routine;
    CScript* script = Script_FindByFunction(routine);
    if (script != nullptr) {
        if (script->IsConstructor()) method->m_flags |= OBJECT_FLAG_CONSTRUCTOR;
        // The class name is written when the static struct is first made, so later methods of the
        // same script leave it alone. The field is read again just below and relies on
        // GetStaticObject having filled it.
        if (script->m_staticObject == nullptr) {
            script->GetStaticObject()->m_className = script->m_name;
        }
        method->m_staticObject = script->m_staticObject;
        GC_WriteBarrier(method, method->m_staticObject);
        method->m_name = script->m_name;
    }
}

void RValue_InitNewMethod(RValue* value)
{
    SetObjectValue(value, CScriptRef_New());
}

void RValue_InitNewObject(RValue* value)
{
    // The clamp comes before the unsigned cast, because a count of -1 would otherwise ask for
    // 4294967295 slots.
    uint32_t slots = static_cast<uint32_t>(std::max(0, Code_InstanceVariableCount()));
    SetObjectValue(value, ZBObjectBase_New(slots, KIND_UNSET, OBJECT_KIND_STRUCT, false));
}

RValue* VM_CallMethod(CInstance* self, CInstance* other, RValue* result, int32_t argc, const RValue* callee,
                      RValue** args)
{
    RValue made = RValue_MakeUndefined();
    const RValue* function = callee;
    uint32_t kind = RValue_Kind(callee);
    // A number is resolved to a method first, so both forms of callee share the checks and the
    // call below.
    if (IsNumberKind(kind)) {
        int32_t id = RValue_ToInt32(callee);
        if (!MethodForId(id, &made)) {
            VM_ThrowError("attempting to call invalid function with script index %d", id);
            return result;
        }
        function = &made;
    }
    if (RValue_Kind(function) != KIND_OBJECT || function->obj == nullptr ||
        function->obj->m_kind != OBJECT_KIND_SCRIPTREF) {
        VM_ThrowError("argument is not a method, unable to call");
        return result;
    }
    // The made method lives only in this frame: keep it on the owner stack while it runs.
    GCOwnerScope keep(made.obj);
    auto* method = static_cast<CScriptRef*>(function->obj);
    RValue_Free(result);
    *result = RValue_MakeUndefined();
    // Compiled routines take the array of argument pointers as it stands. A bound self replaces
    // the caller's self, while other is passed on unchanged.
    if (method->m_compiledRoutine != nullptr) {
        CInstance* callSelf = self;
        if (RValue_Kind(&method->m_boundSelf) == KIND_OBJECT && method->m_boundSelf.obj != nullptr)
            callSelf = AsInstanceArg(method->m_boundSelf.obj);
        method->m_compiledRoutine(callSelf, other, result, argc, args);
        return result;
    }
    // The object-model call takes its arguments as one contiguous array of values, so each
    // pointed-to argument is copied and the copies are released after the call. A negative count
    // gives an empty array.
    std::vector<RValue> copies(static_cast<size_t>(std::max(0, argc)));
    {
        GCOwnerScope local(nullptr);
        for (int32_t i = 0; i < argc; ++i) {
            copies[static_cast<size_t>(i)] = RValue_MakeUndefined();
            RValue_Copy(&copies[static_cast<size_t>(i)], args[i]);
        }
    }
    JS_CallFunctionObject(AsObjectArg(self), AsObjectArg(other), result, method, argc, copies.data());
    for (RValue& v : copies) {
        RValue_Free(&v);
        v = RValue_MakeUndefined();
    }
    return result;
}

ZBObjectBase* VM_GetStaticObject(int32_t functionId)
{
    // Scripts are tried before code entries for the same index: 100005 asks for script 5 and falls
    // back to code index 5 when there is no such script.
    if (functionId < FUNCTION_ID_SCRIPT_BASE) return nullptr;
    CScript* script = Script_Get(functionId - FUNCTION_ID_SCRIPT_BASE);
    if (script != nullptr) return script->GetStaticObject();
    CCode* code = CodeEntry_FindByCodeIndex(functionId - FUNCTION_ID_SCRIPT_BASE);
    return code != nullptr ? code->GetStaticObject() : nullptr;
}

ZBObjectBase* VM_GetPrototype(ZBObjectBase* object)
{
    return object != nullptr ? object->m_prototype : nullptr;
}

void VM_SetPrototype(ZBObjectBase* object, ZBObjectBase* prototype)
{
    if (object == nullptr) return;
    object->m_prototype = prototype;
    // The barrier tells the collector about the new reference; clearing the prototype to null adds
    // none.
    if (prototype != nullptr) GC_WriteBarrier(object, prototype);
}

void VM_SetClassName(ZBObjectBase* object, const char* name)
{
    if (object == nullptr) return;
    // The first name given here wins, because the flag blocks later ones. VM_MakeMethod writes a
    // static struct's name without setting the flag, so a later call here can still replace that
    // name.
    if ((object->m_flags & OBJECT_FLAG_CLASSNAME_SET) == 0) object->m_className = name;
    object->m_flags |= OBJECT_FLAG_CLASSNAME_SET;
}

int32_t VM_WithBegin(ScriptWithIterator* it, CInstance** self, CInstance** other, const RValue* target)
{
    it->savedSelf = *self;
    it->savedOther = *other;
    // Set before any early return, so that VM_WithNext and VM_WithEnd find a defined state even
    // when nothing was collected.
    it->list = nullptr;
    it->cursor = nullptr;
    int32_t count = 0;
    uint32_t kind = RValue_Kind(target);
    IInstanceWorld* world = Instance_World();
    if (kind == KIND_OBJECT) {
        if (target->obj == nullptr) return 0;
        count = StartSingle(it, self, AsInstanceArg(target->obj));
    } else if (IsNumberKind(kind) || kind == KIND_STRING) {
        int32_t id = RValue_ToInt32(target);
        // Numeric targets split by range: negative ids are the special names, 0 to 99999 are
        // object indices, and 100000 upward are instance ids. A negative id not listed here gives
        // zero visits.
        if (id == -1 || id == -6) {
            count = StartSingle(it, self, *self);
        } else if (id == -2) {
            // Self and other trade places: with self A and other B, the body runs with self B and
            // other A.
            count = StartSingle(it, self, it->savedOther);
        } else if (id == -3) {
            Collector c;
            if (world != nullptr && world->HasRoom()) world->ForEachRoomInstance(CollectActive, &c);
            count = StartWalk(it, self, c.instances);
        } else if (id == -4 || id == -5 || id == -7) {
            return -1;
        } else if (id >= 100000) {
            CInstance* instance = world != nullptr ? world->FindById(id) : nullptr;
            if (instance != nullptr && Instance_IsActive(instance)) count = StartSingle(it, self, instance);
        } else if (id >= 0) {
            if (world == nullptr || !world->ObjectExists(id)) return 0;
            Collector c;
            c.exactObject = id;
            world->ForEachWithDescendants(id, CollectActive, &c);
            // The pending lists are added after the regular walk so that instances waiting to join
            // this object are included. They match the exact object index, whereas the walk above
            // also takes descendants.
            world->ForEachPendingObjectChange(CollectExactMoving, &c);
            world->ForEachPendingActivation(CollectExactMoving, &c);
            count = StartWalk(it, self, c.instances);
        }
    } else {
        VM_ThrowError("invalid with reference");
        return 0;
    }
    // Other changes only when the body will run, and it takes the saved self because self already
    // points at the first target.
    if (count >= 1) *other = it->savedSelf;
    return count;
}

bool VM_WithNext(ScriptWithIterator* it, CInstance** self, CInstance**)
{
    // This test covers both a loop that never got a list and one whose cursor has already reached
    // the null, so further calls keep returning false without stepping before the array.
    if (it->list == nullptr || it->cursor == it->list) return false;
    --it->cursor;
    if (*it->cursor == nullptr) return false;
    *self = *it->cursor;
    return true;
}

void VM_WithEnd(ScriptWithIterator* it, CInstance** self, CInstance** other)
{
    MM_FREE(it->list);
    // With the list cleared, a stray VM_WithNext after the end returns false instead of reading
    // freed memory.
    it->list = nullptr;
    it->cursor = nullptr;
    *self = it->savedSelf;
    *other = it->savedOther;
}
