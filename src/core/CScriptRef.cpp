#include "core/CScriptRef.h"

#include "core/GCHeap.h"
#include "objectmodel/FunctionObjects.h"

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
    return JS_NewBuiltinFunction(routine, argumentCount, constructor);
}

bool ScriptRef_IsCallable(const RValue& value)
{
    return (value.kind & RVALUE_KIND_MASK) == KIND_OBJECT && value.obj != nullptr &&
           value.obj->m_kind == OBJECT_KIND_SCRIPTREF;
}

bool ScriptRef_Call(ZBObjectBase* self, ZBObjectBase* other, RValue* result, const RValue& function, int32_t argc,
                    RValue* args)
{
    if (!ScriptRef_IsCallable(function)) return false;
    JS_CallFunctionObject(self, other, result, function.obj, argc, args);
    return true;
}
