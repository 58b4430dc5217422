// Helpers for hand-written and generated compiled game functions: they keep the stack-trace chain, the array
// owner, the collector's owner stack and with-loops right on every exit (exceptions included), and give safe
// access to arguments. Typical script body:
//
//   RValue* qil_Script_Wave(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
//   {
//       CompiledFrame frame("qil_Script_Wave", self);
//       frame.Line(3);
//       const RValue& count = CompiledArgument(argc, args, 0);
//       for (CompiledWithLoop with(self, other, target); with.Next();) { ... }
//       return result;
//   }
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/GCHeap.h"
#include "core/RValue.h"
#include "core/StackTrace.h"
#include "script/BuiltinFunctions.h"
#include "script/EntryPoints.h"

// Links a stack-trace record for the function and makes self the array owner; the record is unlinked on
// every exit. The array owner is not restored (compiled functions leave it as they set it).
class CompiledFrame
{
public:
    CompiledFrame(const char* frameName, CInstance* self) : m_scope(frameName, 0)
    {
        VM_ArrayOwner = static_cast<int64_t>(reinterpret_cast<intptr_t>(self));
    }
    void Line(int32_t line) { m_scope.SetLine(line); }

private:
    StackTraceScope m_scope;
};

// Keeps `container` on the collector's owner stack while values are stored into it.
using CompiledOwnerGuard = GCOwnerScope;

// Argument n of a script call, or undefined when the caller passed fewer.
inline const RValue& CompiledArgument(int32_t argc, RValue** args, int32_t n)
{
    static const RValue undefined = RValue_MakeUndefined();
    return (n >= 0 && n < argc && args != nullptr && args[n] != nullptr) ? *args[n] : undefined;
}

// A with-loop: the body runs once per visited instance (or struct) with self and other changed; both are
// restored when the loop object goes away, however the body is left.
class CompiledWithLoop
{
public:
    CompiledWithLoop(CInstance*& self, CInstance*& other, const RValue& target) : m_self(self), m_other(other)
    {
        m_count = VM_WithBegin(&m_iterator, &m_self, &m_other, &target);
    }
    ~CompiledWithLoop() { VM_WithEnd(&m_iterator, &m_self, &m_other); }
    CompiledWithLoop(const CompiledWithLoop&) = delete;
    CompiledWithLoop& operator=(const CompiledWithLoop&) = delete;

    // True while there is an instance to visit (the first call hands out the first one).
    bool Next()
    {
        if (m_first) {
            m_first = false;
            return m_count > 0;
        }
        return VM_WithNext(&m_iterator, &m_self, &m_other);
    }
    int32_t Count() const { return m_count; }

private:
    CInstance*& m_self;
    CInstance*& m_other;
    ScriptWithIterator m_iterator{};
    int32_t m_count = 0;
    bool m_first = true;
};

// Calls built-in `index` with the given values (the caller keeps them).
inline RValue* CompiledCallBuiltin(CInstance* self, CInstance* other, RValue* result, int32_t index,
                                   std::initializer_list<RValue*> args)
{
    return VM_CallBuiltin(self, other, result, static_cast<int32_t>(args.size()), index,
                          const_cast<RValue**>(args.begin()));
}

// Calls a method value (or function id) with the given values.
inline RValue* CompiledCallMethod(CInstance* self, CInstance* other, RValue* result, const RValue& callee,
                                  std::initializer_list<RValue*> args)
{
    return VM_CallMethod(self, other, result, static_cast<int32_t>(args.size()), &callee,
                         const_cast<RValue**>(args.begin()));
}

// Releases a local value on every exit.
class CompiledLocal
{
public:
    CompiledLocal() : m_value(RValue_MakeUndefined()) {}
    ~CompiledLocal() { RValue_Free(&m_value); }
    CompiledLocal(const CompiledLocal&) = delete;
    CompiledLocal& operator=(const CompiledLocal&) = delete;
    RValue* operator&() { return &m_value; }
    RValue& operator*() { return m_value; }
    RValue* operator->() { return &m_value; }

private:
    RValue m_value;
};
