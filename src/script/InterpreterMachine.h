// What the interpreter's handler files share: the call and try records, the stack slot accessors and the
// handlers of each group. Only the interpreter's own files (its handlers, the code buffers and the verifier)
// include it; other areas reach the context and the rest through script/Interpreter.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/RValue.h"
#include "script/Interpreter.h"
#include "script/VMBuffer.h"

class CCode;
class VMBuffer;
class ZBObjectBase;
struct VMTryRecord;

constexpr uint32_t VM_CALL_RECORD_CHECK = 0xAABBCCDDu;
constexpr int32_t VM_POOL_BLOCK_SIZE = 0x8000;
constexpr int32_t VM_DEBUG_BLOCK_SIZE = 0x4000;
constexpr int32_t VM_BLOCK_GROWTH = 0x4000;
// Room that every instruction may use below the stack pointer without a check of its own; the loop grows the
// block before an instruction when less is left. Instructions that push more (dup, bound arguments) check.
constexpr int32_t VM_STACK_HEADROOM = 1024;
// The width of a value slot on the stack (a whole RValue: payload, flags and kind).
constexpr int32_t VM_VALUE_SLOT = 16;
static_assert(VM_VALUE_SLOT == sizeof(RValue), "a value slot holds one RValue");

// One level of interpreted calls; the level's arguments follow it directly and its value stack grows down
// from it. Links into the stack block are distances from the block's end, so a block can grow by copying.
// (No per-call word is saved: nothing reads one.)
struct VMCallRecord
{
    uint32_t check;
    int32_t callerPosition;
    int32_t callerArgc;
    int32_t callerRecord; // distance from the block end, -1 for none
    int32_t callerLocalsShared;
    int32_t callerArgs; // distance from the block end
    int32_t returnTop;  // distance from the block end of the address just above the callee's arguments
    ZBObjectBase* callerSelf;
    ZBObjectBase* callerOther;
    CCode* callerCode;
    VMBuffer* callerBuffer;
    const VMBuffer* callerLineTable;
    const char* callerSource;
    const char* callerName;
    VMTryRecord* tryRecords;
    ZBObjectBase* callerLocals;
    ZBObjectBase* savedPrototype;
    bool constructorBody;
    bool profiled;
    int32_t callerLocalsOwed;
    uint64_t padding; // keeps the record a multiple of 16 bytes
};
static_assert(sizeof(VMCallRecord) % 16 == 0, "call records keep the arguments above them 16-byte aligned");

struct VMTryRecord
{
    VMTryRecord* next;
    ZBObjectBase* self;
    ZBObjectBase* other;
    int32_t stackPosition; // distance from the block end (stays right when the block grows)
    int32_t catchPosition;
    int32_t finallyPosition;
    int32_t argc;
    int32_t argsPosition; // distance from the block end
};


// ---- stack slots (any multiple of 4 bytes: read and written by copy) ----
template <typename T> inline T VM_Load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> inline void VM_Store(uint8_t* p, const T& v)
{
    std::memcpy(p, &v, sizeof v);
}
inline RValue VM_LoadValue(const uint8_t* p)
{
    return VM_Load<RValue>(p);
}
inline void VM_StoreValue(uint8_t* p, const RValue& v)
{
    VM_Store<RValue>(p, v);
}
// The kind of the value in a 16-byte slot. A value slot lies wherever the slots above it leave it, 4-byte aligned
// under a bool, int or float, so its fields are read by copy, never through an RValue pointer.
inline uint32_t VM_SlotKind(const uint8_t* p)
{
    return VM_Load<uint32_t>(p + offsetof(RValue, kind)) & RVALUE_KIND_MASK;
}
// The operands of a typed operator on a real value below and a real value, a 32-bit integer or a double on top
// (type 2 in the high nibble of the word's type byte, type 1 in the low): the two numbers and the top's width.
// False for any other pair of types, or when a value slot does not hold a real.
inline bool VM_RealPairOperands(uint32_t word, const uint8_t* sp, double* left, double* right, int32_t* width)
{
    switch ((word >> 16) & 0xFFu) {
    case 0x55:
        if (VM_SlotKind(sp) != KIND_REAL) return false;
        *right = VM_Load<double>(sp);
        *width = VM_VALUE_SLOT;
        break;
    case 0x52: *right = VM_Load<int32_t>(sp); *width = 4; break;
    case 0x50: *right = VM_Load<double>(sp); *width = 8; break;
    default: return false;
    }
    const uint8_t* below = sp + *width;
    if (VM_SlotKind(below) != KIND_REAL) return false;
    *left = VM_Load<double>(below);
    return true;
}
// Releases the value in a 16-byte slot and leaves undefined there.
void VM_ReleaseSlot(uint8_t* p);
inline uint8_t* VM_PushValue(uint8_t* sp, const RValue& v)
{
    sp -= VM_VALUE_SLOT;
    VM_StoreValue(sp, v);
    return sp;
}

inline uint8_t* VM_BlockEnd(const VMExec* exec)
{
    return exec->block + exec->blockSize;
}
inline int32_t VM_DistanceFromEnd(const VMExec* exec, const void* p)
{
    return static_cast<int32_t>(VM_BlockEnd(exec) - static_cast<const uint8_t*>(p));
}
inline uint8_t* VM_FromEnd(const VMExec* exec, int32_t distance)
{
    return VM_BlockEnd(exec) - distance;
}
inline VMCallRecord* VM_Record(const VMExec* exec)
{
    return reinterpret_cast<VMCallRecord*>(exec->callRecord);
}

// Reads a typed slot into a value and returns the address past the slot.
const uint8_t* VM_SlotToValue(const uint8_t* slot, uint32_t type, RValue* out);

// Makes room: grows the block when fewer than `needed` bytes are left below sp (sp moves with the contents).
uint8_t* VM_EnsureStack(VMExec* exec, uint8_t* sp, int32_t needed);

// Slot 0 of a locals object holds the arguments object of its call (property flags 5).
void VM_StoreArgumentsObject(ZBObjectBase* locals, ZBObjectBase* argumentsObject);
void VM_InstallMachine();
void VM_InstallExceptions();

// Ends the current run after an error with errors silenced (position at the code size, depth 0).
void VM_AbandonRun(VMExec* exec);

// Calls.
uint8_t* VM_CallScript(CScript* script, int32_t argc, uint8_t* sp, VMExec* exec, ZBObjectBase* locals,
                       ZBObjectBase* argumentsObject);
uint8_t* VM_ReturnFromCall(uint8_t* sp, VMExec* exec);
// The instruction index of the context's position, from the offset map.
inline void VM_SetInstructionIndex(VMExec* exec)
{
    exec->instructionIndex = exec->offsetMap != nullptr ? exec->offsetMap[exec->position >> 2] : 0;
}
// Moves the context to the end of its code (position at the code size, the index past the last instruction).
inline void VM_EndAtCodeSize(VMExec* exec)
{
    exec->position = exec->codeSize;
    VM_SetInstructionIndex(exec);
}
// Takes the tables of a prepared buffer and the index of the context's position.
inline void VM_TakePreparedTables(VMExec* exec, const VMBuffer* buffer)
{
    exec->handlers = buffer->m_handlers;
    exec->offsetMap = buffer->m_offsetMap;
    exec->nextStart = buffer->m_nextStart;
    exec->loopKinds = buffer->m_loopKinds;
    exec->codeBytes = buffer->m_code;
    exec->codeSize = buffer->m_codeSize;
    VM_SetInstructionIndex(exec);
}
void VM_RefreshHandlersSlow(VMExec* exec);
// Takes the handler array, offset map and instruction index of the context's buffer after a switch of code.
inline void VM_RefreshHandlers(VMExec* exec)
{
    const VMBuffer* buffer = exec->buffer;
    if (buffer != nullptr && buffer->IsPrepared())
        VM_TakePreparedTables(exec, buffer);
    else
        VM_RefreshHandlersSlow(exec);
}

// Handlers of each group.
uint8_t* DoPush(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoPushLocal(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoPushGlobal(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoPushBuiltin(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoPushImmediate(uint32_t, uint8_t*, const uint8_t*, VMExec*);
// Dedicated pushes of the forms loaded code carries (push.v of a local, an argument, a member of self, a global,
// a member of the struct or instance on top;
// push.d, push.i and push.b constants), chosen at preparation; each falls back to DoPush where it does not apply.
uint8_t* VM_FastPushLocalValue(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* VM_FastPushArgument(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* VM_FastPushSelfValue(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* VM_FastPushGlobalValue(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* VM_FastPushTargetValue(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* VM_FastPushDouble(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* VM_FastPushWord(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoPop(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* VM_FastPopLocal(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoDup(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoConv(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* VM_FastConvIntToVar(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoMul(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoDiv(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoRem(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoMod(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoAdd(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoSub(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoAnd(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoOr(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoXor(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoNeg(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoNot(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoShl(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoShr(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoSet(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoBranch(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoBranchTrue(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoBranchFalse(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoCall(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* VM_FastCallBuiltin(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* VM_FastCallScript(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoPushEnv(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoPopEnv(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoRet(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoExit(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoPopNull(uint32_t, uint8_t*, const uint8_t*, VMExec*);
uint8_t* DoBreak(uint32_t, uint8_t*, const uint8_t*, VMExec*);
// The array and static sub-codes of break (-1 to -10).
uint8_t* VM_BreakVariableOp(uint32_t word, uint8_t* sp, VMExec* exec);
// The breakpoint hit (break sub-code 0), with the position past the break word.
uint8_t* VM_BreakpointHit(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);

// The slot a binary operator (mul .. shr) leaves for its word: -1 for the strict form (a 16-byte value, or the
// operands' full values), else the typed form's result width (4, 8 or 16).
int32_t VM_BinaryResultWidth(uint32_t word);
// Exceptions inside a loop: true when the loop resumes at a catch position (sp set), false to leave the run.
bool VM_ResumeAtHandler(VMExec* exec, uint8_t** sp);
// Frees the try records of a call record.
void VM_FreeTryRecords(VMCallRecord* record);
// The hooks of the debug loop before an instruction: true when it must stop at a synthetic breakpoint.
bool VM_DebugHooks(VMExec* exec);
// The word a breakpoint at the address replaced (false when no breakpoint is set there).
bool VM_BreakpointSavedWord(const uint8_t* address, uint32_t* word);
// After a word of code was rewritten (a breakpoint armed or disarmed): the prepared tables that cover the address
// take the handler of the word now there.
void VMBuffer_Repatch(const uint8_t* address);
// Resets the per-instruction poll counter (with the breakpoint table).
void VM_ResetPollCounter();
