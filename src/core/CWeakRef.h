// Weak references: a reference that leaves its target collectable and reads undefined once the target has
// been freed. A weak reference with a target is listed exactly once in the target's weak-reference list.
#pragma once

#include "core/ZBObjectBase.h"

class CWeakRef : public ZBObjectBase
{
public:
    CWeakRef();
    ~CWeakRef() override;

    void Free(bool recycle) override;
    void ThreadFree(bool recycle, GCReleaseRecord* record) override;
    void PreFree() override; // leaves the target's list, then clears its own weak references

    // Leaves the old target's list when the target changes; the caller then calls target->AddWeakRef(this).
    void SetTarget(ZBObjectBase* target);
    // SetTarget followed by AddWeakRef on the new target (a null target only detaches).
    void Retarget(ZBObjectBase* target);

    ZBObjectBase* m_target = nullptr;
};

// Getter of the "ref" member: the target as an object value, or undefined once it is gone.
void WeakRef_GetRef(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
