/*
 * Holds the rules that the type, method and weak-reference built-ins rely on, working on values
 * and objects without touching argument lists. Function ids and method objects are translated both
 * ways: Method_ResolveFunction goes from an id or object to a script or built-in,
 * Method_MakeForScript builds a method object from a script, and Method_GetIndex finds the id
 * again. Both directions depend on a script reference carrying either a script or a compiled
 * routine. Failure is reported through return values such as null, -1, false or found == false,
 * and no errors are raised here.
 */
#include "library/TypeFunctions.h"

#include <cstring>

#include "core/BuiltinVariables.h"
#include "core/CScriptRef.h"
#include "core/CWeakRef.h"
#include "core/GCHeap.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "library/LibrarySupport.h"
#include "script/BuiltinFunctions.h"
#include "script/CompiledGame.h"
#include "script/Scripts.h"
#include "script/VariableAccess.h"

const char* Type_InstanceOfName(const ZBObjectBase* object)
{
    if (object == nullptr) return nullptr;
    switch (object->m_kind) {
    case OBJECT_KIND_INSTANCE:
        return "instance";
    case OBJECT_KIND_ACCESSOR:
        return "accessor";
    case OBJECT_KIND_SCRIPTREF:
        return "function";
    case OBJECT_KIND_WEAKREF:
        return "weakref";
    case OBJECT_KIND_STRUCT:
        break;
    default:
        return nullptr;
    }
    const char* name = object->m_className;
    // A struct without a class name is either the global object or one whose origin is not known.
    if (name == nullptr) return object == GC_GetGlobalObject() ? "global" : "<unknown>";
    // The script prefix has to go first, because the struct test below looks at the start of what
    // remains. The result points into m_className, so it is no longer-lived than that text.
    if (std::strncmp(name, SCRIPT_NAME_PREFIX, SCRIPT_NAME_PREFIX_LENGTH) == 0) name += SCRIPT_NAME_PREFIX_LENGTH;
    // The 12 is the length of the marker. A name such as ___struct___7 therefore gives "struct",
    // whatever follows the marker.
    if (std::strncmp(name, "___struct___", 12) == 0) return "struct";
    return name;
}

bool Type_IsMatrix(const RValue* value)
{
    uint32_t kind = RValue_Kind(value);
    if (kind == KIND_VEC44) return true;
    // The length test runs before the loop, so 16 elements are known to exist when they are read.
    // A single bool or string among them makes the answer false.
    if (kind != KIND_ARRAY || value->arr == nullptr || value->arr->m_length != 16) return false;
    for (int32_t i = 0; i < 16; ++i) {
        uint32_t k = RValue_Kind(&value->arr->m_elements[i]);
        if (k != KIND_REAL && k != KIND_INT32 && k != KIND_INT64) return false;
    }
    return true;
}

WeakRefScan WeakRef_ScanRange(const RValue* elements, int32_t length, int32_t start, int32_t count)
{
    // The sums are done in 64 bits, so a large start plus a large count cannot overflow.
    int64_t s = start;
    int64_t c = count;
    int64_t first = s < 0 ? 0 : s;
    if (first >= length) return WEAKREF_SCAN_UNDEFINED;
    // A negative start uses up part of the count: start -2, count 5, length 10 scans elements 0 to
    // 2. A range beyond the end is cut: start 8, count 5, length 10 scans 8 and 9. Start -5 with
    // count 3 gives -2, hence undefined.
    int64_t n = (s + c < length) ? c + (s < 0 ? s : 0) : length - first;
    if (n <= 0) return WEAKREF_SCAN_UNDEFINED;
    bool invalid = false;
    bool alive = false;
    for (int64_t i = first; i < first + n; ++i) {
        const RValue* e = &elements[i];
        if (RValue_Kind(e) != KIND_OBJECT || e->obj == nullptr || e->obj->m_kind != OBJECT_KIND_WEAKREF) {
            invalid = true;
            continue;
        }
        if (static_cast<const CWeakRef*>(e->obj)->m_target != nullptr) alive = true;
    }
    // One invalid element outweighs live ones, so [live, 5] is undefined and not true.
    if (invalid) return WEAKREF_SCAN_UNDEFINED;
    return alive ? WEAKREF_SCAN_TRUE : WEAKREF_SCAN_FALSE;
}

namespace {

CompiledScriptRoutine ScriptRoutine(const CScript* script)
{
    return script->m_compiledEntry != nullptr ? script->m_compiledEntry->scriptRoutine : nullptr;
}

} // namespace

// Looks for the id by comparing the reference with the tables, since it stores no id itself. A
// script or compiled routine is searched for among the scripts only; the native routine is tried
// when both are null.
int32_t Method_GetIndex(const ZBObjectBase* method)
{
    if (method == nullptr || method->m_kind != OBJECT_KIND_SCRIPTREF) return -1;
    const CScriptRef* ref = static_cast<const CScriptRef*>(method);
    if (ref->m_script != nullptr || ref->m_compiledRoutine != nullptr) {
        for (int32_t i = Script_Count() - 1; i >= 0; --i) {
            const CScript* s = Script_Get(i);
            if (s == nullptr) continue;
            // When m_script is null, m_compiledRoutine is known to be set, so scripts whose
            // routine is null cannot match by accident.
            bool match = ref->m_script != nullptr ? s == ref->m_script : ScriptRoutine(s) == ref->m_compiledRoutine;
            if (match) return i + FUNCTION_ID_SCRIPT_BASE;
        }
        return -1;
    }
    if (ref->m_nativeRoutine != nullptr) {
        for (int32_t i = Code_Function_Count() - 1; i >= 0; --i) {
            const BuiltinFunctionDef* entry = Code_Function_Entry(i);
            if (entry != nullptr && entry->routine == ref->m_nativeRoutine) return i;
        }
    }
    return -1;
}

MethodFunction Method_ResolveFunction(const RValue* function)
{
    MethodFunction f{false, nullptr, 0, nullptr};
    if (RValue_Kind(function) == KIND_OBJECT) {
        const ZBObjectBase* o = function->obj;
        // Only script references resolve. The native routine is not consulted, so a reference that
        // holds nothing else comes back as not found.
        if (o == nullptr || o->m_kind != OBJECT_KIND_SCRIPTREF) return f;
        const CScriptRef* ref = static_cast<const CScriptRef*>(o);
        CScript* script = ref->m_script;
        if (script == nullptr && ref->m_compiledRoutine != nullptr)
            script = Script_FindByFunction(ref->m_compiledRoutine);
        f.script = script;
        f.found = script != nullptr;
        return f;
    }
    int32_t id = RValue_ToInt32(function);
    if (id == -1) return f;
    // The low 24 bits select the function, and bit 24 is tested separately below. The id 0x1000005
    // has low 5 and picks built-in 5 if the table is that long.
    int32_t low = id & 0xFFFFFF;
    if (low < Code_Function_Count()) {
        const BuiltinFunctionDef* entry = Code_Function_Entry(low);
        if (entry == nullptr) return f;
        f.builtin = entry->routine;
        f.builtinArgumentCount = entry->argumentCount;
        f.found = true;
        return f;
    }
    // With bit 24 set, an id outside the built-in table is not tried as a script.
    if ((id & 0x1000000) != 0) return f;
    // Script ids come in two ranges: below the base they are code indexes, from the base up they
    // are script table indexes, so 100003 asks for script 3. The built-in table was tried before
    // either.
    f.script = low < FUNCTION_ID_SCRIPT_BASE ? Script_FindByCodeIndex(low) : Script_Get(low - FUNCTION_ID_SCRIPT_BASE);
    f.found = f.script != nullptr;
    return f;
}

void Method_MakeForScript(RValue* result, CScript* script, ZBObjectBase* boundSelf)
{
    RValue_Free(result);
    CScriptRef* method = CScriptRef_New();
    *result = Library_ObjectValue(method);
    method->m_className = "method";
    method->m_prototype = Script_GetMethodPrototype();
    // Each object stored into the method is followed by a write barrier, which tells the collector
    // about the new reference. A new object field here needs the same.
    if (method->m_prototype != nullptr) GC_WriteBarrier(method, method->m_prototype);
    method->m_name = script->m_name;
    // GetStaticObject has to run before m_staticObject is copied into the method, for scripts that
    // do not have the object yet. It is given the script's name as its class name at that point.
    if (script->m_staticObject == nullptr) script->GetStaticObject()->m_className = script->m_name;
    method->m_staticObject = script->m_staticObject;
    GC_WriteBarrier(method, method->m_staticObject);
    if (boundSelf != nullptr) {
        method->m_boundSelf = Library_ObjectValue(boundSelf);
        GC_WriteBarrier(method, boundSelf);
    }
    // Exactly one way of finding the script is recorded: the script itself if it has code, else
    // its compiled routine. Method_GetIndex and Method_ResolveFunction handle both.
    if (script->GetCode() != nullptr)
        method->m_script = script;
    else
        method->m_compiledRoutine = ScriptRoutine(script);
    if (script->IsConstructor()) method->m_flags |= OBJECT_FLAG_CONSTRUCTOR;
}

namespace {

// The own cell of the id, else the prototype's.
bool HasOwnOrPrototypeCell(ZBObjectBase* object, int32_t id)
{
    // Lets callers pass an id from a failed lookup without testing it. The search below goes one
    // prototype deep and no further.
    if (id < 0) return false;
    if (object->FindVar(id) != nullptr) return true;
    return object->m_prototype != nullptr && object->m_prototype->FindVar(id) != nullptr;
}

} // namespace

bool Variable_ExistsInObject(ZBObjectBase* object, const char* name)
{
    if (object == nullptr || name == nullptr) return false;
    int32_t userId = Code_Variable_Find(nullptr, name);
    int32_t id = Variable_BuiltIn_Find(name);
    // The built-in id wins where a name has both. The user id is kept for the second try at the
    // end.
    if (id < 0) id = userId;
    if (id < 0) return false;
    if (object->m_kind == OBJECT_KIND_INSTANCE) {
        RValue value = RValue_MakeOfKind(KIND_UNSET);
        GCOwnerScope none(nullptr);
        bool ok = Variable_GetOfObject(object, id, ARRAY_INDEX_NONE, &value, false, false);
        // The probe starts as unset, so a read that reports success but leaves it unset still
        // counts as missing.
        bool exists = ok && RValue_Kind(&value) != KIND_UNSET;
        RValue_Free(&value);
        return exists;
    }
    if (HasOwnOrPrototypeCell(object, id)) return true;
    // A struct can hold a user variable whose name is also a built-in's, so the user id gets its
    // own try. Equal ids are not looked up twice.
    return userId != id && HasOwnOrPrototypeCell(object, userId);
}

void DumpMemory_AddEntry(ZBObjectBase* object, const char* name, int64_t count)
{
    if (object != nullptr) object->AddInt64(name, count, 0);
}
