// The fixture of the tests that follow Arrays through collections: values held as a script's global variables,
// weak references that tell whether an object was freed, and an Array's two parts.
#pragma once

#include <string>

#include "StandardFixture.h"
#include "core/CWeakRef.h"
#include "core/GCHeap.h"

class HeldArraysFixture : public StandardFixture
{
protected:
    // A member of the global object, as a script's global variable.
    void Hold(const std::string& name, const RValue& value)
    {
        RValue v = value;
        JS_Put(m_global, name.c_str(), &v, false);
    }
    void Drop(const std::string& name) { Hold(name, RValue_MakeUndefined()); }
    // A weak reference to the object, itself held by the global object.
    CWeakRef* WeakTo(ZBObjectBase* target)
    {
        auto* weak = new CWeakRef();
        weak->Retarget(target);
        Hold("weak" + std::to_string(m_weakCount++), Obj(weak));
        return weak;
    }
    static bool Alive(const CWeakRef* weak) { return weak->m_target != nullptr && !GC_IsCondemned(weak->m_target); }
    static ZBObjectBase* Companion(const RValue& a) { return a.obj->FindVar(0)->obj; }
    static ZBObjectBase* Store(const RValue& a) { return JS_ElementStoreOf(a.obj); }
    // A chain of 5000 structs held by the global object, so that marking spans many steps; returns its last link.
    ZBObjectBase* HeldChain()
    {
        ZBObjectBase* link = JS_NewPlainObject();
        Hold("chain", Obj(link));
        for (int i = 0; i < 5000; ++i) {
            ZBObjectBase* next = JS_NewPlainObject();
            RValue nv = Obj(next);
            JS_Put(link, "next", &nv, false);
            link = next;
        }
        return link;
    }

    int m_weakCount = 0;
};
