#pragma once

#include "core/GCHeap.h"
#include "core/RValue.h"
#include <cstddef>
#include <vector>

// A value of a native routine's own (references taken), let go of however the routine ends: by a return or by a
// thrown script error. A routine that reads a value it does not own and then runs code that may let go of the
// value's holder (a getter, a setter, a callee) keeps it in one of these.
struct HeldValue
{
    RValue v = RValue_MakeOfKind(KIND_UNSET);
    HeldValue() = default;
    explicit HeldValue(const RValue* from) { Set(from); }
    ~HeldValue() { RValue_Free(&v); }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
    void Set(const RValue* from)
    {
        RValue copy = *from;
        GCOwnerScope local(nullptr);
        RValue_Copy(&v, &copy);
    }
};

// A run of such values, each undefined at first and let go of however the routine ends.
struct HeldValues
{
    std::vector<RValue> values;
    explicit HeldValues(size_t count) : values(count, RValue_MakeUndefined()) {}
    ~HeldValues()
    {
        for (RValue& value : values)
            RValue_Free(&value);
    }
    HeldValues(const HeldValues&) = delete;
    HeldValues& operator=(const HeldValues&) = delete;
};
