/*
 * Ties an effect object to its host for garbage collection and lets native code call the host's
 * function members. The instance registers itself on construction, greys the host whenever it is
 * marked, and drops the reference without deleting the host when it is freed.
 * Effect_CallHostMethod is the common route for callbacks, whether the host is a script struct or
 * a native filter.
 */
#include "render/Effects.h"

#include <limits>

#include "core/GCHeap.h"
#include "core/RValue.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/TypeConversion.h"

namespace {

int32_t g_serialCounter = 0;

int32_t NextSerial()
{
    // The wrap is explicit because overflowing a signed integer is undefined in C++.
    g_serialCounter = g_serialCounter == std::numeric_limits<int32_t>::max() ? 0 : g_serialCounter + 1;
    return g_serialCounter;
}

} // namespace

EffectInstance::EffectInstance(ZBObjectBase* host, EffectInfo* info) : ZBObjectBase(0, KIND_UNSET)
{
    GC_RegisterObject(this);
    m_kind = OBJECT_KIND_EFFECTINSTANCE;
    m_host = host;
    GC_WriteBarrier(this, host);
    m_info = info;
    m_serial = NextSerial();
    m_lastStepPass = -1;
}

EffectInstance::~EffectInstance()
{
    m_host = nullptr;
    // A negative index means the instance has already left the object table and must not be
    // unregistered twice.
    if (m_tableIndex >= 0) GC_UnregisterObject(this);
}

bool EffectInstance::Mark(uint32_t* liveBits, int32_t bitCount)
{
    // When the base declines to mark, the host is not pushed either.
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    GC_PushGrey(m_host, false);
    return true;
}

void EffectInstance::Free(bool recycle)
{
    PreFree();
    FreeVariables(recycle, nullptr);
    delete this;
}

void EffectInstance::ThreadFree(bool recycle, GCReleaseRecord* record)
{
    ZBObjectBase::ThreadFree(recycle, record);
    delete this;
}

void EffectInstance::PreFree()
{
    m_host = nullptr;
    ZBObjectBase::PreFree();
}

int32_t Effect_SerialCounter()
{
    return g_serialCounter;
}

void Effect_SetSerialCounter(int32_t value)
{
    g_serialCounter = value;
}

bool Effect_IsEffect(const RValue& value)
{
    return RValue_Kind(&value) == KIND_OBJECT && value.obj != nullptr &&
           value.obj->m_kind == OBJECT_KIND_EFFECTINSTANCE;
}

ZBObjectBase* Effect_GetHost(const RValue& value)
{
    if (!Effect_IsEffect(value)) return nullptr;
    return static_cast<EffectInstance*>(value.obj)->m_host;
}

void Effect_CallHostMethod(ZBObjectBase* host, const char* name, int32_t argc, RValue* args)
{
    bool found = false;
    const RValue* member = Object_FindMemberIfPresent(host, name, &found);
    // Callbacks are optional, so a missing or non-function member is passed over silently.
    if (!found || RValue_Kind(member) != KIND_OBJECT || !JS_IsFunctionObject(member->obj)) return;
    // The method is called through a copy: it may overwrite its own member while it runs.
    struct Values
    {
        RValue callee = RValue_MakeUndefined();
        RValue result = RValue_MakeUndefined();
        // The destructor releases both values even when a script error leaves JS_CallValue.
        ~Values()
        {
            RValue_Free(&result);
            RValue_Free(&callee);
        }
    } values;
    {
        GCOwnerScope none(nullptr);
        RValue_Copy(&values.callee, member);
    }
    JS_CallValue(host, &values.result, &values.callee, argc, args);
}
