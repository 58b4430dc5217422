/*
 * Counts the linked call records and compares that with the interpreter's own count to tell
 * whether compiled code is running.
 */
#include "core/StackTrace.h"

StackTraceFrame* VM_StackTraceHead = nullptr;
int64_t VM_ArrayOwner = 0;
int32_t VM_InterpreterFrameCount = 0;

int32_t VM_StackTraceDepth()
{
    int32_t depth = 0;
    for (const StackTraceFrame* f = VM_StackTraceHead; f != nullptr; f = f->previous)
        ++depth;
    return depth;
}

bool VM_CompiledFunctionRunning()
{
    return VM_StackTraceDepth() > VM_InterpreterFrameCount;
}
