// The call-stack records of compiled code. Every compiled function links a StackTraceFrame on entry (frame
// name, line 0), updates its line before each statement and restores the previous head on every exit,
// exceptions included; StackTraceScope does the linking and unlinking.
#pragma once

#include <cstdint>

struct StackTraceFrame
{
    StackTraceFrame* previous;
    const char* frameName;
    int32_t line; // negative: no line to show
};

// Innermost record, null when no compiled function runs.
extern StackTraceFrame* VM_StackTraceHead;
// Array-owner token compared by array copy-on-write; set to self on entry, not restored on exit.
extern int64_t VM_ArrayOwner;

// Sets the array-owner token for the lifetime of the scope.
class ArrayOwnerScope
{
public:
    explicit ArrayOwnerScope(int64_t token) : m_saved(VM_ArrayOwner) { VM_ArrayOwner = token; }
    ~ArrayOwnerScope() { VM_ArrayOwner = m_saved; }
    ArrayOwnerScope(const ArrayOwnerScope&) = delete;
    ArrayOwnerScope& operator=(const ArrayOwnerScope&) = delete;

private:
    int64_t m_saved;
};

class StackTraceScope
{
public:
    explicit StackTraceScope(const char* frameName, int32_t line = 0) : m_frame{VM_StackTraceHead, frameName, line}
    {
        VM_StackTraceHead = &m_frame;
    }
    ~StackTraceScope() { VM_StackTraceHead = m_frame.previous; }
    StackTraceScope(const StackTraceScope&) = delete;
    StackTraceScope& operator=(const StackTraceScope&) = delete;

    void SetLine(int32_t line) { m_frame.line = line; }
    StackTraceFrame& Frame() { return m_frame; }

private:
    StackTraceFrame m_frame;
};

// Number of records in the chain.
int32_t VM_StackTraceDepth();

// How many records of the chain the interpreter linked around its built-in calls (InterpreterBuiltinFrame);
// every other record belongs to a compiled function.
extern int32_t VM_InterpreterFrameCount;
// True when a compiled function is running: the chain holds a record that the interpreter did not link.
bool VM_CompiledFunctionRunning();

// The record the interpreter links while one of its built-in calls runs: the built-in's name with no line.
class InterpreterBuiltinFrame
{
public:
    explicit InterpreterBuiltinFrame(const char* builtinName) : m_scope(builtinName, -1) { ++VM_InterpreterFrameCount; }
    ~InterpreterBuiltinFrame() { --VM_InterpreterFrameCount; }
    InterpreterBuiltinFrame(const InterpreterBuiltinFrame&) = delete;
    InterpreterBuiltinFrame& operator=(const InterpreterBuiltinFrame&) = delete;

private:
    StackTraceScope m_scope;
};
