#include "core/CScriptRef.h"

#include <vector>

#include "core/GCHeap.h"

namespace {

ZBObjectBase* g_functionPrototype = nullptr;

}  // namespace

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

void CScriptRef_SetFunctionPrototype(ZBObjectBase* prototype)
{
    g_functionPrototype = prototype;
}

CScriptRef* CScriptRef_NewNative(BuiltinRoutine routine, int32_t argumentCount, bool constructor)
{
    CScriptRef* function = CScriptRef_New();
    function->m_nativeRoutine = routine;
    function->m_className = "Function";
    ZBObjectBase_InstallDefaultHooks(function);
    function->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    if (constructor) function->m_flags |= OBJECT_FLAG_CONSTRUCTOR;
    if (g_functionPrototype != nullptr) {
        function->m_prototype = g_functionPrototype;
        GC_WriteBarrier(function, g_functionPrototype);
    }
    function->AddReal("length", static_cast<double>(argumentCount), 0);
    return function;
}

namespace {

CScriptRef* FunctionOf(const RValue& value)
{
    if ((value.kind & RVALUE_KIND_MASK) != KIND_OBJECT || value.obj == nullptr) return nullptr;
    if (value.obj->m_kind != OBJECT_KIND_SCRIPTREF) return nullptr;
    return static_cast<CScriptRef*>(value.obj);
}

}  // namespace

bool ScriptRef_IsCallable(const RValue& value)
{
    CScriptRef* f = FunctionOf(value);
    return f != nullptr && (f->m_compiledRoutine != nullptr || f->m_nativeRoutine != nullptr ||
                            f->m_callHook != nullptr || f->m_script != nullptr);
}

bool ScriptRef_Call(ZBObjectBase* self, ZBObjectBase* other, RValue* result, const RValue& function, int32_t argc,
                    RValue* args)
{
    CScriptRef* f = FunctionOf(function);
    if (f == nullptr) return false;
    if ((f->m_boundSelf.kind & RVALUE_KIND_MASK) == KIND_OBJECT && f->m_boundSelf.obj != nullptr)
        self = f->m_boundSelf.obj;
    if (f->m_compiledRoutine != nullptr) {
        std::vector<RValue*> pointers(static_cast<size_t>(argc > 0 ? argc : 0));
        for (int32_t i = 0; i < argc; ++i) pointers[static_cast<size_t>(i)] = &args[i];
        f->m_compiledRoutine(AsInstanceArg(self), AsInstanceArg(other), result, argc,
                             pointers.empty() ? nullptr : pointers.data());
        return true;
    }
    if (f->m_nativeRoutine != nullptr) {
        f->m_nativeRoutine(*result, AsInstanceArg(self), AsInstanceArg(other), argc, args);
        return true;
    }
    if (f->m_callHook != nullptr) {
        f->m_callHook(self, other, result, f, argc, args);
        return true;
    }
    return false;
}
