// Control leaving the normal instruction order inside the interpreter: script exceptions and the try records
// that catch them, breakpoints resolved through the breakpoint table, and the debug loop's hooks (polling the
// debugger link, stepping, pausing).
#include <cstring>

#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "objectmodel/ScriptErrors.h"
#include "script/InterpreterMachine.h"
#include "script/Scripts.h"
#include "script/VMBuffer.h"

// Carries a pending script exception to the try record that takes it, and swaps break words in and
// out of prepared code for the debugger. VM_TryHook pushes records onto the running call record;
// the handler search unwinds to one and leaves the target in the g_catch variables, which
// VM_ResumeAtHandler then consumes on the matching interpreter level. Breakpoints are first
// entered in a table, then written by VM_ArmBreakpoints; VM_BreakpointHit lifts them, runs the
// covered instruction and arms them again. VM_DebugHooks shares the debugger state and tells its
// caller when to pause.
VMDebuggerState g_VMDebugger;

namespace {

// Where the pending exception will be caught (set by the handler search).
VMExec* g_catchExec = nullptr;
int32_t g_catchStack = 0; // distance from the block end
int32_t g_catchArgc = 0;
int32_t g_catchArgs = 0; // distance from the block end

// The condition and its strings are kept as the caller's pointers, so they must outlive the entry.
struct Breakpoint
{
    uint32_t savedWord;
    uint8_t* address; // null when free
    int32_t conditionLength;
    const uint8_t* condition;
    const char* const* conditionStrings;
    int32_t conditionStringCount;
};
// Debug_SetBreakpoint stops one short of the table size, so the last entry stays free.
Breakpoint g_breakpoints[VM_BREAKPOINT_TABLE_SIZE] = {};
uint32_t g_pollCounter = 0;
bool g_evaluatingCondition = false;

// The call record that called the given one, or null at the base.
VMCallRecord* CallerRecord(const VMExec* exec, const VMCallRecord* record)
{
    if (record->callerRecord < 0) return nullptr;
    return reinterpret_cast<VMCallRecord*>(VM_FromEnd(exec, record->callerRecord));
}

// The offset map has one entry per 4-byte word, negative where no instruction begins: position 12
// looks at entry 3, while 14 is refused for its alignment.
bool IsInstructionStart(const VMExec* exec, int32_t position)
{
    return position >= 0 && position < exec->codeSize && (position & 3) == 0 && exec->offsetMap != nullptr &&
           exec->offsetMap[position >> 2] >= 0;
}

// The object model's handler search: unwinds the interpreter levels to the try record that takes the pending
// exception and records where the loop resumes.
bool SearchHandler()
{
    // Asked before anything is touched, because the walk below drops call records and could not
    // put them back if no handler turned up.
    if (!VM_HasTryHandler()) return false;
    for (VMExec* e = VM_CurrentExec(); e != nullptr; e = e->outer) {
        for (;;) {
            VMCallRecord* record = VM_Record(e);
            VMTryRecord* t = record->tryRecords;
            if (t != nullptr) {
                // A newest record with both positions used up ends the search of this level, the
                // same rule VM_HasTryHandler applies, so the two walks agree.
                if (t->catchPosition == -1 && t->finallyPosition == -1) break;
                // The catch position first; an exception raised inside the catch block goes to the finally one.
                if (t->catchPosition != -1) {
                    e->position = t->catchPosition;
                    // Each position is spent as it is taken. With catch at 40 and finally at 80, a
                    // first exception resumes at 40, one raised from there at 80, and a third
                    // passes this record by.
                    t->catchPosition = -1;
                } else {
                    e->position = t->finallyPosition;
                    t->finallyPosition = -1;
                }
                VM_SetInstructionIndex(e);
                e->self = t->self;
                e->other = t->other;
                g_catchExec = e;
                g_catchStack = t->stackPosition;
                g_catchArgc = t->argc;
                g_catchArgs = t->argsPosition;
                return true;
            }
            // At depth 0 there is no call left to return from, so the search moves to the
            // enclosing interpreter level.
            if (e->callDepth <= 0) break;
            VM_ReturnFromCall(e->sp, e);
        }
    }
    return false;
}

} // namespace

// Walks the same levels and call records as the handler search but changes nothing, so it can be
// asked before deciding to throw.
bool VM_HasTryHandler()
{
    for (VMExec* e = VM_CurrentExec(); e != nullptr; e = e->outer) {
        for (VMCallRecord* r = VM_Record(e); r != nullptr; r = CallerRecord(e, r)) {
            if (r->tryRecords == nullptr) continue;
            if (r->tryRecords->catchPosition != -1 || r->tryRecords->finallyPosition != -1) return true;
            break;
        }
    }
    return false;
}

// Returns false on a level the search did not choose, leaving the target in place for the level it
// belongs to; on a match the target is consumed, so a second call returns false.
bool VM_ResumeAtHandler(VMExec* exec, uint8_t** sp)
{
    if (g_catchExec != exec) return false;
    g_catchExec = nullptr;
    // The stack grows downwards, so the exception value takes the 16-byte slot below the recorded
    // top: with a recorded distance of 160 it starts 176 bytes from the block end.
    uint8_t* p = VM_FromEnd(exec, g_catchStack) - 16;
    RValue value = RValue_MakeUndefined();
    RValue_Copy(&value, &g_PendingException.value);
    VM_StoreValue(p, value);
    g_PendingException.handlerFound = false;
    // The unwinding may have left calls that had their own arguments, so those in force when the
    // try block was entered come back, both here and for the script functions.
    exec->argc = g_catchArgc;
    exec->args = reinterpret_cast<RValue*>(VM_FromEnd(exec, g_catchArgs));
    Script_SetCurrentArguments(exec->argc, exec->args);
    *sp = p;
    exec->sp = p;
    return true;
}

void VM_TryHook(int32_t catchPosition, int32_t finallyPosition, int32_t hookArgc)
{
    VMExec* exec = VM_CurrentExec();
    if (exec == nullptr) return;
    // A position of -1 means the block has no such part. Others are checked now, since the handler
    // search later jumps to them unchecked.
    if ((catchPosition != -1 && !IsInstructionStart(exec, catchPosition)) ||
        (finallyPosition != -1 && !IsInstructionStart(exec, finallyPosition))) {
        VM_ThrowError("try block positions %d and %d are not instructions of %s", catchPosition, finallyPosition,
                      exec->codeName);
        return;
    }
    // The new record goes to the head of the list, so the innermost try block is the one found
    // first.
    auto* t = static_cast<VMTryRecord*>(MM_ALLOC(sizeof(VMTryRecord), true));
    VMCallRecord* record = VM_Record(exec);
    t->next = record->tryRecords;
    t->self = exec->self;
    t->other = exec->other;
    // The stack as it is once the hook's own call has consumed its arguments.
    t->stackPosition = VM_DistanceFromEnd(exec, exec->sp + 16 * hookArgc);
    t->catchPosition = catchPosition;
    t->finallyPosition = finallyPosition;
    t->argc = exec->argc;
    t->argsPosition = VM_DistanceFromEnd(exec, exec->args);
    record->tryRecords = t;
}

// Drops the innermost record, whether or not its positions were used; without one it does nothing.
void VM_TryUnhook()
{
    VMExec* exec = VM_CurrentExec();
    if (exec == nullptr) return;
    VMCallRecord* record = VM_Record(exec);
    VMTryRecord* t = record->tryRecords;
    if (t == nullptr) return;
    record->tryRecords = t->next;
    MM_FREE(t);
}

void VM_FreeTryRecords(VMCallRecord* record)
{
    while (record->tryRecords != nullptr) {
        VMTryRecord* t = record->tryRecords;
        record->tryRecords = t->next;
        MM_FREE(t);
    }
}

void VM_InstallExceptions()
{
    JS_SetHandlerSearch(SearchHandler);
}

// ---- breakpoints ----

// Writing a word into prepared code also gives its instruction the handler of the new word, so that the
// plain loop (which takes handlers from the prepared tables) runs what the code now says.
void VM_ArmBreakpoints()
{
    if (g_VMDebugger.breakpointsSuspended) return;
    for (Breakpoint& b : g_breakpoints) {
        if (b.address == nullptr) continue;
        // The saved word was taken when the breakpoint was set and is not read again here, so
        // arming twice does not lose the original instruction.
        VM_Store<uint32_t>(b.address, VM_BREAK_WORD);
        VMBuffer_Repatch(b.address);
    }
}

// Works even while breakpoints are suspended, and writing back a word already in place changes
// nothing.
void VM_DisarmBreakpoints()
{
    for (Breakpoint& b : g_breakpoints) {
        if (b.address == nullptr) continue;
        VM_Store<uint32_t>(b.address, b.savedWord);
        VMBuffer_Repatch(b.address);
    }
}

void VM_ClearBreakpoint(uint8_t* address)
{
    for (Breakpoint& b : g_breakpoints) {
        if (b.address == address && address != nullptr) {
            // While disarmed, the code already holds its own word and needs no write.
            if (VM_Load<uint32_t>(address) == VM_BREAK_WORD) {
                VM_Store<uint32_t>(address, b.savedWord);
                VMBuffer_Repatch(address);
            }
            b = Breakpoint{};
        }
    }
}

bool VM_BreakpointSavedWord(const uint8_t* address, uint32_t* word)
{
    for (const Breakpoint& b : g_breakpoints) {
        if (b.address != nullptr && b.address == address) {
            *word = b.savedWord;
            return true;
        }
    }
    return false;
}

// Records the breakpoint without changing the code; the break word appears at the next
// VM_ArmBreakpoints. False means a null address, a duplicate or a full table.
bool Debug_SetBreakpoint(uint8_t* address, int32_t conditionLength, const uint8_t* condition,
                         const char* const* conditionStrings, int32_t conditionStringCount)
{
    if (address == nullptr) return false;
    // A separate pass, because a duplicate may sit behind an entry that has since been freed.
    for (int32_t i = 0; i < VM_BREAKPOINT_TABLE_SIZE - 1; ++i)
        if (g_breakpoints[i].address == address) return false;
    for (int32_t i = 0; i < VM_BREAKPOINT_TABLE_SIZE - 1; ++i) {
        Breakpoint& b = g_breakpoints[i];
        if (b.address != nullptr) continue;
        b.address = address;
        b.savedWord = VM_Load<uint32_t>(address);
        b.conditionLength = condition != nullptr ? conditionLength : 0;
        b.condition = condition;
        b.conditionStrings = condition != nullptr ? conditionStrings : nullptr;
        b.conditionStringCount = b.conditionStrings != nullptr ? conditionStringCount : 0;
        return true;
    }
    return false;
}

// Forgets the entries without writing to the code. Armed words must be put back with
// VM_DisarmBreakpoints first, since the saved words are lost here.
void Debug_ClearBreakpoints()
{
    for (Breakpoint& b : g_breakpoints)
        b = Breakpoint{};
}

void Debug_ResetBreakpoints()
{
    Debug_ClearBreakpoints();
    g_pollCounter = 0;
}

int32_t VM_BreakpointCount()
{
    int32_t n = 0;
    for (const Breakpoint& b : g_breakpoints)
        if (b.address != nullptr) ++n;
    return n;
}

uint32_t VM_PollCounter()
{
    return g_pollCounter;
}

void VM_ResetPollCounter()
{
    g_pollCounter = 0;
}

// A condition that fails to evaluate counts as met, so the breakpoint still stops. Otherwise the
// result must be a number above 0.5: 1 stops, 0.5 does not, and a string or undefined counts as 0.
bool Debug_CheckCondition(const uint8_t* code, int32_t length, ZBObjectBase* self, ZBObjectBase* other,
                          const char* const* strings, int32_t stringCount, ZBObjectBase* locals)
{
    VMBuffer buffer(code, length, false);
    RValue result = RValue_MakeUndefined();
    // The earlier value is restored rather than false, so a nested evaluation does not switch the
    // hooks back on for the outer one.
    const bool previous = g_evaluatingCondition;
    g_evaluatingCondition = true;
    const bool ok = VM_EvaluateBuffer(&buffer, strings, stringCount, self, other, &result, locals);
    g_evaluatingCondition = previous;
    const uint32_t k = RValue_Kind(&result);
    double value = 0;
    if (k == KIND_REAL || k == KIND_BOOL || k == KIND_INT32 || k == KIND_INT64) value = RValue_ToReal(&result);
    RValue_Free(&result);
    return !ok || value > 0.5;
}

uint8_t* VM_BreakpointHit(uint32_t, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    const int32_t start = exec->instructionStart;
    uint8_t* address = const_cast<uint8_t*>(exec->codeBytes) + start;
    bool stop = true;
    if (g_VMDebugger.conditionsEnabled) {
        for (int32_t i = 0; i < VM_BREAKPOINT_TABLE_SIZE - 1; ++i) {
            const Breakpoint& b = g_breakpoints[i];
            if (b.address != address) continue;
            if (b.condition != nullptr && b.conditionLength > 0)
                stop = Debug_CheckCondition(b.condition, b.conditionLength, exec->self, exec->other,
                                            b.conditionStrings, b.conditionStringCount, VM_Locals(exec));
            break;
        }
    }
    if (stop && g_VMDebugger.suspendProfiler != nullptr) g_VMDebugger.suspendProfiler();
    exec->position = start;
    // Lifting the break words lets the debugger see the real code, and makes the load below fetch
    // the covered instruction instead of the break word.
    VM_DisarmBreakpoints();
    if (stop && g_VMDebugger.connected && g_VMDebugger.breakLoop != nullptr) g_VMDebugger.breakLoop();
    // The instruction the break word stood for: the position and the instruction index move past it together
    // (past its operand too), as the loop would have moved them for the instruction itself.
    const uint32_t word = VM_Load<uint32_t>(exec->codeBytes + start);
    exec->position = start + VM_InstructionSize(word);
    VM_SetInstructionIndex(exec);
    uint8_t* result = sp;
    // A break word still here has no table entry behind it and is stepped over. The mask keeps the
    // handler index within 0 to 31.
    if (word != VM_BREAK_WORD) result = VM_OpTable[VM_Opcode(word) & 0x1Fu](word, sp, exec->codeBytes + start + 4, exec);
    VM_ArmBreakpoints();
    return result;
}

bool VM_DebugHooks(VMExec* exec)
{
    // A condition's own instructions must neither poll the debugger nor use up a pending step or
    // pause.
    if (g_evaluatingCondition) return false;
    VMDebuggerState& d = g_VMDebugger;
    // The clock is read on every 20001st counted call, which keeps its cost out of the loop; the
    // tick then also needs more than half a second since the last one.
    if (d.connected && d.pollEnabled && ++g_pollCounter > 20000) {
        g_pollCounter = 0;
        const int64_t now = d.nowMicros != nullptr ? d.nowMicros() : 0;
        if (now - d.lastPollMicros > 500000 && d.tick != nullptr) {
            d.lastPollMicros = now;
            d.tick();
        }
    }
    bool stop = d.pauseRequested;
    if (!stop && d.stepMode != -1 && d.sourceLine != nullptr) {
        const char* source = nullptr;
        const int32_t line = d.sourceLine(exec, &source);
        const int32_t depth = VM_TotalCallDepth();
        // Nothing stops within the starting line. With stepDepth 3, mode 1 runs through a call at
        // depth 4 and stops on a new line at depth 3 or less; mode 2 also wants a different
        // source.
        if (source != d.stepSource || line != d.stepLine) {
            if (d.stepMode == 0)
                stop = true;
            else if (d.stepMode == 1)
                stop = depth <= d.stepDepth;
            else if (d.stepMode == 2)
                stop = depth <= d.stepDepth && source != d.stepSource;
        }
    }
    if (!stop) return false;
    // Both requests are used up by one stop, so the debugger has to ask again for the next.
    d.pauseRequested = false;
    d.stepMode = -1;
    return true;
}
