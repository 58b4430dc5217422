// The bytecode interpreter: runs the code of bytecode code entries and the small code buffers the debugger
// sends (watch expressions, breakpoint conditions). Code is little-endian 32-bit instruction words, each
// optionally followed by one operand, executed on a typed value stack that grows down inside one stack block
// per run. Interpreted calls push their arguments and call records on the same block.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class CCode;
class CScript;
class VMBuffer;
class ZBObjectBase;
struct VMExec;

// The instruction word.
constexpr uint32_t VM_OPERAND_FLAG = 0x40000000u;
inline uint32_t VM_Opcode(uint32_t word)
{
    return word >> 24;
}
inline uint32_t VM_Type1(uint32_t word)
{
    return (word >> 16) & 0xFu;
}
inline uint32_t VM_Type2(uint32_t word)
{
    return (word >> 20) & 0xFu;
}
inline uint32_t VM_KindField(uint32_t word)
{
    return (word >> 8) & 0xFu;
}
inline int32_t VM_ShortField(uint32_t word)
{
    return static_cast<int16_t>(word & 0xFFFFu);
}
// Branch and with-block offsets: a signed 23-bit count of words.
inline int32_t VM_BranchOffset(uint32_t word)
{
    return static_cast<int32_t>(word << 9) >> 9;
}

// Type codes.
enum VMType : uint32_t
{
    VM_TYPE_DOUBLE = 0,
    VM_TYPE_FLOAT = 1,
    VM_TYPE_INT = 2,
    VM_TYPE_LONG = 3,
    VM_TYPE_BOOL = 4,
    VM_TYPE_VARIABLE = 5,
    VM_TYPE_STRING = 6,
    VM_TYPE_DEBUG_STRING = 7,
    VM_TYPE_DELETE = 8,
    VM_TYPE_UNDEFINED = 9,
    VM_TYPE_IMMEDIATE = 15,
};

// Operand bytes after a word of that type 1 with the operand flag, and the width of a stack slot of the type.
constexpr int32_t VM_OPERAND_SIZE[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr int32_t VM_SLOT_SIZE[16] = {8, 4, 4, 8, 4, 16, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0};
inline int32_t VM_InstructionSize(uint32_t word)
{
    return 4 + ((word & VM_OPERAND_FLAG) != 0 ? VM_OPERAND_SIZE[VM_Type1(word)] : 0);
}

// Opcode bytes.
enum VMOpcode : uint8_t
{
    VM_OP_PUSH = 0xC0,
    VM_OP_PUSHV = 0x80,
    VM_OP_PUSH_LOCAL = 0xC1,
    VM_OP_PUSH_GLOBAL = 0xC2,
    VM_OP_PUSH_BUILTIN = 0xC3,
    VM_OP_PUSH_IMMEDIATE = 0x84,
    VM_OP_POP = 0x45,
    VM_OP_POPV = 0x05,
    VM_OP_DUP = 0x86,
    VM_OP_CONV = 0x07,
    VM_OP_MUL = 0x08,
    VM_OP_DIV = 0x09,
    VM_OP_REM = 0x0A,
    VM_OP_MOD = 0x0B,
    VM_OP_ADD = 0x0C,
    VM_OP_SUB = 0x0D,
    VM_OP_AND = 0x0E,
    VM_OP_OR = 0x0F,
    VM_OP_XOR = 0x10,
    VM_OP_NEG = 0x11,
    VM_OP_NOT = 0x12,
    VM_OP_SHL = 0x13,
    VM_OP_SHR = 0x14,
    VM_OP_SET = 0x15,
    VM_OP_B = 0xB6,
    VM_OP_BT = 0xB7,
    VM_OP_BF = 0xB8,
    VM_OP_CALL = 0xD9,
    VM_OP_CALLV = 0x99,
    VM_OP_PUSHENV = 0xBA,
    VM_OP_POPENV = 0xBB,
    VM_OP_RET = 0x9C,
    VM_OP_EXIT = 0x9D,
    VM_OP_POPZ = 0x9E,
    VM_OP_BREAK = 0xFF,
};

// Sub-codes of the break instruction (its signed 16-bit field).
enum VMBreakCode : int32_t
{
    VM_BREAK_BREAKPOINT = 0,
    VM_BREAK_CHKINDEX = -1,
    VM_BREAK_PUSHAF = -2,
    VM_BREAK_POPAF = -3,
    VM_BREAK_PUSHAC = -4,
    VM_BREAK_SETOWNER = -5,
    VM_BREAK_ISSTATICOK = -6,
    VM_BREAK_SETSTATIC = -7,
    VM_BREAK_SAVEAREF = -8,
    VM_BREAK_RESTOREAREF = -9,
    VM_BREAK_ISNULLISH = -10,
};

// Every handler: (instruction word, stack pointer, operand, context) -> new stack pointer.
using VMOpHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec);
extern const VMOpHandler VM_OpTable[32];

// Code entry flags of bytecode entries (the upper bits of the argument word).
constexpr uint32_t CODE_FLAG_USES_ARGUMENTS = 1;
constexpr uint32_t CODE_FLAG_LOCALS_OUTLIVE = 2;
constexpr uint32_t CODE_FLAG_NO_LOCALS = 4;

// Installs the interpreter: the code table's bytecode runner, the object model's handler search and script
// runner, and the interpreter forms of the intrinsics that need a frame.
void VM_Install();

// Runs the bytecode of a code entry to its end. The arguments are copied into the run's stack block and back
// (unless an exception is unwinding); the value left on top, if any, goes to result. Without a locals object
// one is made and freed at the end.
void VM_RunCode(CCode* code, ZBObjectBase* self, ZBObjectBase* other, RValue* result, ZBObjectBase* locals,
                int32_t argc, RValue* args, ZBObjectBase* argumentsObject);

// A run of a debugger code buffer: string list for type-7 pushes, errors silenced, the debug loop. True when
// no error occurred. Code that fails the verification walk (script/CodeVerifier.h) does not run and is false.
// With locals (those of the paused frame) the code reads and writes them; without, it gets a "Locals" object
// of its own.
bool VM_EvaluateBuffer(VMBuffer* buffer, const char* const* strings, int32_t stringCount, ZBObjectBase* self,
                       ZBObjectBase* other, RValue* result, ZBObjectBase* locals = nullptr);

// The interpreter's run-time error (printf-style). While errors are silenced it ends the current run;
// otherwise it goes to the run-time error report.
void VM_ReportError(VMExec* exec, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Set by VM_ReportError; read and cleared by the debugger's evaluation.
bool VM_ErrorOccurred();
void VM_ClearErrorOccurred();

// The locals object of the running interpreter level for a closure made there (null outside interpreted code):
// from then on the level no longer frees it at its return, the collector does.
ZBObjectBase* VM_CaptureLocals();

// A new "Locals" object without prototype.
ZBObjectBase* VM_NewLocals(int32_t slotCount);

// The context of one interpreter run (it lives on the native stack of the function that starts the run). The
// debugger and the start-up's error report read its fields; only the interpreter writes them.
struct VMExec
{
    VMExec* inner = nullptr;
    VMExec* outer = nullptr;
    uint8_t* block = nullptr;
    uint8_t* stackLimit = nullptr; // block + VM_STACK_HEADROOM: below it the loop grows the block
    int32_t localsShared = 0;
    ZBObjectBase* locals = nullptr;
    // A level whose locals object is made at its first use: the object's slot count, -1 when none is owed. Read
    // the level's locals through VM_Locals.
    int32_t localsOwed = -1;
    ZBObjectBase* self = nullptr;
    ZBObjectBase* other = nullptr;
    CCode* code = nullptr;
    RValue* args = nullptr;
    int32_t argc = 0;
    const uint8_t* codeBytes = nullptr;
    uint8_t* callRecord = nullptr;
    VMBuffer* buffer = nullptr;
    const char* codeName = "";
    const VMBuffer* lineTable = nullptr;
    const char* source = "";
    int32_t blockSize = 0;
    int32_t position = 0;
    int32_t instructionIndex = 0;
    int32_t callDepth = 0;
    int32_t codeSize = 0;
    int32_t instructionStart = 0;
    VMOpHandler* handlers = nullptr;
    const int32_t* offsetMap = nullptr;
    const int32_t* nextStart = nullptr; // the buffer's position after each instruction
    const uint8_t* loopKinds = nullptr; // the buffer's loop kind at each word of the code
    // Beyond the machine's own fields: where the block came from, the debugger's
    // string list for type-7 pushes, and the stack pointer while a handler runs a nested call.
    bool poolBlock = false;
    int32_t outerDepth = 0; // the total call depth of the contexts outside this one (fixed while it runs)
    const char* const* strings = nullptr;
    int32_t stringCount = 0;
    bool debugLoop = false;
    bool abandoned = false; // an error with errors silenced ended the run: nothing on the stack is a result
    uint8_t* sp = nullptr;
};

// The locals object of the context's current level, made (and owned by the level) at its first use when the level
// owes one; null for a level without locals.
ZBObjectBase* VM_MakeOwedLocals(VMExec* exec);
inline ZBObjectBase* VM_Locals(VMExec* exec)
{
    return exec->locals != nullptr || exec->localsOwed < 0 ? exec->locals : VM_MakeOwedLocals(exec);
}

// The innermost running context (null when idle), and the total call depth over all contexts.
VMExec* VM_CurrentExec();
int32_t VM_TotalCallDepth();

// Deepest nesting of interpreted calls and runs; a deeper call raises "Stack overflow detected ".
constexpr int32_t VM_MAX_CALL_DEPTH = 2048;
// Deepest nesting of interpreter runs (native code that starts a run from inside a run), each with its own block.
constexpr int32_t VM_MAX_NESTED_RUNS = VM_MAX_CALL_DEPTH / 16;

// The game's string table (the strings chunk), which typed string pushes index; without it they push null.
void VM_SetStringTable(const char* (*stringAt)(int32_t index));
const char* VM_GameString(int32_t index);

// Calls of native extension functions by index (the extension area installs it; without it they yield
// undefined).
class CInstance;
void VM_SetExtensionCaller(bool (*caller)(CInstance* self, CInstance* other, int32_t index, int32_t argc,
                                          RValue* args, RValue* result));

// The branch counter (statistics and the window pump's pacing).
uint32_t VM_BranchCount();
// Every 4096 branches the interpreter pumps the window's messages (WindowMessages_Pump), so that a long
// interpreted loop keeps the window alive.

// Try records (opened by "@@try_hook@@", closed by "@@try_unhook@@") and the handler search. The hook's record
// remembers the stack as it is once the hook's call (of hookArgc arguments) has returned; positions are code
// offsets of the running code (-1 for none). Outside interpreted code both do nothing.
void VM_TryHook(int32_t catchPosition, int32_t finallyPosition, int32_t hookArgc);
void VM_TryUnhook();
bool VM_HasTryHandler();

// The breakpoint table: 256 entries, the first 255 usable. An armed breakpoint replaces its instruction word
// with 0xFFFF0000. Addresses are code positions inside code that the caller owns and knows to be writable.
constexpr int32_t VM_BREAKPOINT_TABLE_SIZE = 256;
constexpr uint32_t VM_BREAK_WORD = 0xFFFF0000u;
void VM_ArmBreakpoints();
void VM_DisarmBreakpoints();
void VM_ClearBreakpoint(uint8_t* address);
// False when the address is in the table already or no entry is free.
// The condition's code (and the string list its type-7 pushes index) stays the caller's while the entry exists.
bool Debug_SetBreakpoint(uint8_t* address, int32_t conditionLength, const uint8_t* condition,
                         const char* const* conditionStrings = nullptr, int32_t conditionStringCount = 0);
void Debug_ClearBreakpoints();
// As Debug_ClearBreakpoints, and the interpreter's debugger poll counter back to 0 (the start-up of every pass).
void Debug_ResetBreakpoints();
int32_t VM_BreakpointCount();
// The instructions the debug loop has run since it last polled the debugger link (or since the last reset).
uint32_t VM_PollCounter();

// What the debug loop and the breakpoint hit read of the debugger link. The link fills it; the routines are
// null while no debugger exists.
struct VMDebuggerState
{
    bool connected = false;
    bool pollEnabled = false;
    int64_t lastPollMicros = 0;
    int32_t stepMode = -1; // -1 none, 0 into, 1 over, 2 out
    const char* stepSource = nullptr;
    int32_t stepLine = -1;
    int32_t stepDepth = 0;
    bool pauseRequested = false;
    bool conditionsEnabled = false;
    bool breakpointsSuspended = false;
    int64_t (*nowMicros)() = nullptr;
    void (*tick)() = nullptr;                                // polls the connection
    void (*breakLoop)() = nullptr;                           // holds the game at a breakpoint
    int32_t (*sourceLine)(VMExec* exec, const char** source) = nullptr; // line of the instruction start
    void (*suspendProfiler)() = nullptr;
    // Script preparation calls it once before any game code runs: the link waits there for the debugger's first
    // breakpoints (null: no wait).
    void (*startUpWait)() = nullptr;
};
extern VMDebuggerState g_VMDebugger;
// Evaluates a breakpoint condition with errors silenced: true to stop (result above 0.5, or an error).
bool Debug_CheckCondition(const uint8_t* code, int32_t length, ZBObjectBase* self, ZBObjectBase* other,
                          const char* const* strings = nullptr, int32_t stringCount = 0, ZBObjectBase* locals = nullptr);
