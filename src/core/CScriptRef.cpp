/*
 * Builds function values and answers whether a value is one. Creating native functions and calling
 * go through g_ObjectHooks, so this code does not depend on the object model directly. The
 * callable tests rest on the object's kind, which the constructor sets, and not on which routine
 * pointer is filled.
 */
#include "core/CScriptRef.h"

#include "core/GCHeap.h"
#include "core/ObjectHooks.h"
#include "core/RunTimeError.h"

CScriptRef::CScriptRef(uint32_t slotCount, uint32_t defaultCellKind) : ZBObjectBase(slotCount, defaultCellKind)
{
    m_kind = OBJECT_KIND_SCRIPTREF;
    m_scope = RValue_MakeOfKind(KIND_UNSET);
    m_boundSelf = RValue_MakeOfKind(KIND_UNSET);
    GC_RegisterObject(this);
}

CScriptRef::~CScriptRef() = default;

bool CScriptRef::Mark(uint32_t* liveBits, int32_t bitCount)
{
    // When the base declines, the references below are not pushed either. They are fields of this
    // class, so a new object reference added to it must be pushed here too, or the collector
    // cannot see it through this object.
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    GC_PushGreyValue(&m_scope);
    GC_PushGreyValue(&m_boundSelf);
    GC_PushGrey(m_staticObject, false);
    return true;
}

CScriptRef* CScriptRef_New()
{
    return new CScriptRef(0, KIND_UNSET);
}

CScriptRef* CScriptRef_NewNative(BuiltinRoutine routine, int32_t argumentCount, bool constructor)
{
    // The fallback below ignores the argument count and the constructor flag.
    if (g_ObjectHooks.newNativeFunction != nullptr)
        return g_ObjectHooks.newNativeFunction(routine, argumentCount, constructor);
    CScriptRef* f = CScriptRef_New();
    f->m_nativeRoutine = routine;
    return f;
}

bool ScriptRef_IsCallable(const RValue& value)
{
    // The mask drops the bits outside the kind before the comparison.
    return (value.kind & RVALUE_KIND_MASK) == KIND_OBJECT && value.obj != nullptr &&
           value.obj->m_kind == OBJECT_KIND_SCRIPTREF;
}

bool ScriptRef_Call(ZBObjectBase* self, ZBObjectBase* other, RValue* result, const RValue& function, int32_t argc,
                    RValue* args)
{
    if (!ScriptRef_IsCallable(function)) return false;
    if (g_ObjectHooks.callFunction != nullptr)
        g_ObjectHooks.callFunction(self, other, result, function.obj, argc, args);
    // True says only that the value was a function value; without a hook nothing runs and the
    // result stays untouched.
    return true;
}

bool JS_IsFunctionObject(const ZBObjectBase* object)
{
    return object != nullptr && object->m_kind == OBJECT_KIND_SCRIPTREF;
}

bool JS_IsCallable(const RValue* value)
{
    uint32_t k = RValue_Kind(value);
    switch (k) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_UNDEFINED:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL:
    case KIND_UNSET:
        return false;
    case KIND_OBJECT:
        return JS_IsFunctionObject(value->obj);
    default:
        VM_ThrowError("unhandled type for JS_IsCallable %d", static_cast<int>(k));
        return false;
    }
}
