#include "core/CWeakRef.h"

#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"

CWeakRef::CWeakRef() : ZBObjectBase(0, KIND_UNSET)
{
    m_flags = OBJECT_FLAG_EXTENSIBLE;
    GC_RegisterObject(this);
    m_kind = OBJECT_KIND_WEAKREF;
    // A plain struct first (the Object prototype and the default hooks), then its own class name.
    m_prototype = g_JSObjectPrototype;
    GC_WriteBarrier(this, g_JSObjectPrototype);
    ZBObjectBase_InstallDefaultHooks(this);
    m_className = "WeakRef";
    if (IsExtensible()) {
        ZBObjectBase* property = NativeProperty_Create(this, WeakRef_GetRef, nullptr);
        if (property != nullptr) AddObject("ref", property, 0);
    }
}

CWeakRef::~CWeakRef()
{
    // The base destructor cannot reach this class's PreFree: leave the target's list here.
    if (m_target != nullptr) {
        m_target->RemoveWeakRef(this);
        m_target = nullptr;
    }
}

void CWeakRef::Free(bool recycle)
{
    PreFree();
    FreeVariables(recycle, nullptr);
    delete this;
}

void CWeakRef::ThreadFree(bool recycle, GCReleaseRecord* record)
{
    FreeVariables(recycle, record);
    delete this;
}

void CWeakRef::PreFree()
{
    if (m_target != nullptr) {
        m_target->RemoveWeakRef(this);
        m_target = nullptr;
    }
    ZBObjectBase::PreFree();
}

void CWeakRef::SetTarget(ZBObjectBase* target)
{
    if (m_target != nullptr && m_target != target) m_target->RemoveWeakRef(this);
    m_target = target;
}

void CWeakRef::Retarget(ZBObjectBase* target)
{
    // Pointing at the current target again must not list the weak reference twice.
    bool changed = m_target != target;
    SetTarget(target);
    if (changed && target != nullptr) target->AddWeakRef(this);
}

void WeakRef_GetRef(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    if (argc > 0) {
        int64_t index = RValue_ToInt64(&args[0]);
        if (index != static_cast<int64_t>(static_cast<int32_t>(0x80000000u)) && index != 0x80000000LL) {
            VM_ThrowError("trying to index a property which is not an array");
            return;
        }
    }
    CWeakRef* weak = static_cast<CWeakRef*>(AsObjectArg(self));
    RValue_Free(&result);
    // A target the collector has found unreachable reads as gone already: handing it out would make it
    // reachable again while the sweep frees the objects around it.
    if (weak != nullptr && weak->m_target != nullptr && !GC_IsCondemned(weak->m_target)) {
        result.v64 = 0;
        result.obj = weak->m_target;
        result.flags = 0;
        result.kind = KIND_OBJECT;
    } else {
        result = RValue_MakeUndefined();
    }
}
