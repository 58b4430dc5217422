// Helpers shared by the script value tests: building values, owning them for a test's lifetime, and catching
// the message of a run-time error.
#pragma once

#include <string>

#include "core/GCHeap.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"

namespace valuetest {

// Short constructors for the value tables.
inline RValue R(double d)
{
    return RValue_MakeReal(d);
}
inline RValue B(double d)
{
    RValue v = RValue_MakeReal(d);
    v.kind = KIND_BOOL;
    return v;
}
inline RValue I(int32_t n)
{
    return RValue_MakeInt32(n);
}
inline RValue L(int64_t n)
{
    return RValue_MakeInt64(n);
}
// A pointer value whose payload holds the given bits.
inline RValue P(int64_t bits)
{
    RValue v = RValue_MakeInt64(bits);
    v.kind = KIND_PTR;
    return v;
}
inline RValue U()
{
    return RValue_MakeUndefined();
}
inline RValue Unset()
{
    return RValue_MakeOfKind(KIND_UNSET);
}

inline RValue Str(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, text);
    return v;
}

inline RValue NullStr()
{
    RValue v = RValue_MakeOfKind(KIND_STRING);
    v.str = nullptr;
    return v;
}

// A new array value that takes over the given values (their references move into the elements).
inline RValue Arr(std::initializer_list<RValue> items)
{
    RValue v = RValue_MakeUndefined();
    RValue_MakeNewArray(&v);
    RefDynamicArrayOfRValue* a = v.arr;
    a->m_owner = 0;
    if (items.size() > 0) a->Resize(static_cast<int32_t>(items.size()));
    int32_t i = 0;
    for (const RValue& item : items) {
        a->m_elements[i++] = item;
        uint32_t k = RValue_Kind(&item);
        if ((k == KIND_ARRAY || k == KIND_OBJECT) && item.ptr != nullptr)
            GC_WriteBarrier(a, static_cast<ZBObjectBase*>(item.ptr));
    }
    return v;
}

// Frees the held value when the test ends.
struct Held
{
    RValue v;
    explicit Held(RValue value) : v(value) {}
    ~Held() { RValue_Free(&v); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    RValue* operator&() { return &v; }
};

// The message of the run-time error that fn raises; "" when it raises none.
template <typename Fn> std::string ErrorOf(Fn&& fn)
{
    try {
        fn();
    } catch (const ZBQILException& e) {
        const RValue& thrown = e.Value();
        if (RValue_Kind(&thrown) != KIND_OBJECT || thrown.obj == nullptr) return "<not an error struct>";
        RValue* m = thrown.obj->FindOrAllocVarByName("message");
        if (m == nullptr || RValue_Kind(m) != KIND_STRING || m->str == nullptr) return "<no message>";
        return m->str->m_text != nullptr ? m->str->m_text : "";
    }
    return "";
}

inline std::string TextOf(const RValue& v)
{
    if (RValue_Kind(&v) != KIND_STRING || v.str == nullptr || v.str->m_text == nullptr) return "<not a string>";
    return v.str->m_text;
}

} // namespace valuetest
