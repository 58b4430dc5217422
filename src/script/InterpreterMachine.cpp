// The interpreter machine: stack blocks, runs of code entries, the two execution loops, interpreted calls and
// returns, branches, the break instruction's dispatch and the interpreter's error reporting.
#include <cstdarg>
#include <cstdint>

#include "platform/SeamRegistry.h"
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/ArgumentFetch.h"
#include "core/Bucket.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "core/StackTrace.h"
#include "core/WindowMessages.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/ScriptErrors.h"
#include "script/CodeTable.h"
#include "script/CodeVerifier.h"
#include "script/InterpreterFastPaths.h"
#include "script/InterpreterMachine.h"
#include "script/Scripts.h"
#include "script/VMBuffer.h"

const VMOpHandler VM_OpTable[32] = {
    DoPush,     DoPushLocal,  DoPushGlobal,  DoPushBuiltin, DoPushImmediate, DoPop,   DoDup,     DoConv,
    DoMul,      DoDiv,        DoRem,         DoMod,         DoAdd,           DoSub,   DoAnd,     DoOr,
    DoXor,      DoNeg,        DoNot,         DoShl,         DoShr,           DoSet,   DoBranch,  DoBranchTrue,
    DoBranchFalse, DoCall,    DoPushEnv,     DoPopEnv,      DoRet,           DoExit,  DoPopNull, DoPopNull,
};

namespace {

#if TAVRINE_POOLS
CBucket<VM_POOL_BLOCK_SIZE, 0x40000, 0> g_vmBlockPool;
#endif

VMExec* g_currentExec = nullptr;
uint32_t g_branchCount = 0;
// The return counter is one of the interpreter's globals (statistics, as the branch counter); nothing reads it.
uint32_t g_returnCount = 0;
bool g_errorOccurred = false;
const char* (*g_stringAt)(int32_t) = nullptr;
SEAM_REGISTER(g_stringAt);

uint8_t* AllocBlock(int32_t size, bool* pooled)
{
#if TAVRINE_POOLS
    if (size == VM_POOL_BLOCK_SIZE) {
        void* block = g_vmBlockPool.Alloc();
        if (block != nullptr) {
            *pooled = true;
            return static_cast<uint8_t*>(block);
        }
    }
#endif
    *pooled = false;
    return static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(size), false));
}

void FreeBlock(uint8_t* block, bool pooled)
{
#if TAVRINE_POOLS
    if (pooled) {
        g_vmBlockPool.Free(block);
        return;
    }
#endif
    (void)pooled;
    MM_FREE(block);
}

void FreeOwnedLocals(ZBObjectBase* locals)
{
    if (locals != nullptr) locals->FreeAndRecycle(true);
}

// The end of the code: at the base level the run ends (null); in a called script the level returns and a real 0
// is its result (the caller's stack pointer: the loop goes on in the caller).
uint8_t* EndOfCode(VMExec* exec, uint8_t* sp)
{
    if (exec->callDepth <= 0) {
        exec->sp = sp;
        return nullptr;
    }
    // Running off the end of a called script yields 0.
    sp = VM_ReturnFromCall(sp, exec);
    return VM_PushValue(sp, RValue_MakeReal(0.0));
}

// Takes an exception that is unwinding: true when the loop resumes in this context (sp at the handler), false to
// leave the run.
bool ResumeAfterException(VMExec* exec, uint8_t*& sp)
{
    // (The stack pointer goes through a copy so that the loop's own stays in a register.)
    uint8_t* resumed = sp;
    if (!VM_ResumeAtHandler(exec, &resumed)) {
        exec->sp = resumed;
        return false;
    }
    sp = resumed;
    return true;
}

// The debug loop: every word dispatched through the operation table, with the debugger's hooks before each.
void RunDebugLoop(VMExec* exec)
{
    uint8_t* sp = exec->sp;
    for (;;) {
        try {
            for (;;) {
                if (g_PendingException.handlerFound) {
                    if (!ResumeAfterException(exec, sp)) return;
                    continue;
                }
                if (exec->position >= exec->codeSize) {
                    sp = EndOfCode(exec, sp);
                    if (sp == nullptr) return;
                    continue;
                }
                if (sp < exec->stackLimit) sp = VM_EnsureStack(exec, sp, VM_STACK_HEADROOM);
                const int32_t start = exec->position;
                exec->instructionStart = start;
                uint32_t word = VM_Load<uint32_t>(exec->codeBytes + start);
                if (VM_DebugHooks(exec)) word = 0xFF0F0000u;
                const VMOpHandler handler = VM_OpTable[VM_Opcode(word) & 0x1Fu];
                exec->instructionIndex++;
                exec->position = start + VM_InstructionSize(word);
                exec->sp = sp;
                sp = handler(word, sp, exec->codeBytes + start + 4, exec);
            }
        } catch (const ZBQILException& e) {
            sp = exec->sp;
            if (!VM_HasTryHandler()) throw;
            // Hand the exception to the object model's dispatch, which unwinds to the catching try record.
            JS_ThrowValue(&e.Value());
        }
    }
}

// The loop over the prepared tables (the local pushes and stores it runs itself are of the plain reference form,
// which the loop kind says). The handler array drives it: the loop kind at the word where an instruction
// starts says whether its handler has a short path (a push of a number, a store into a local, an operator or
// comparison of reals, a branch), and such an instruction runs that path here, without the call, whenever it
// applies; each short path ends by dispatching the next instruction itself. Every other instruction, and a short
// path that does not apply, runs its handler with the context brought up to date (the instruction's start, the
// next position and index, the stack pointer); after it the loop takes the context's tables and position again,
// as the handler may have changed them (a call, a return, a jump, an exception). Between handlers the position
// (as a word index) and the stack pointer stay in registers. The word past the last instruction is the end:
// running off the code, a ret or exit at the base level, or an abandoned run.
void RunPrepared(VMExec* exec)
{
    // In VMLoopKind order; a local's push of either form runs the same path.
    static void* const kLabels[] = {
        &&call,       &&end,        &&pushLocal, &&pushLocal,   &&pushArgument, &&pushSelf, &&pushGlobal,
        &&pushOwnGlobal, &&pushDouble, &&pushWord, &&pushImmediate, &&popLocal,   &&add,      &&sub,
        &&mul,        &&set,        &&convIntToVar, &&branch,    &&branchTrue,   &&branchFalse, &&pushTarget,
        &&popSelf,    &&popGlobal,  &&popTarget,
    };
    static_assert(sizeof kLabels / sizeof kLabels[0] == VM_LOOP_POP_TARGET + 1, "a label for every loop kind");
    uint8_t* sp = exec->sp;
    const uint8_t* code = nullptr;
    const uint8_t* kinds = nullptr;
    const uint8_t* limit = nullptr;
    RValue* slots = nullptr;
    uint32_t slotCount = 0;
    int32_t w = 0; // the word index of the instruction
    uint32_t word = 0;
#define VM_DISPATCH() goto* kLabels[kinds[w]]
#define VM_OPERAND() (code + 4 * w + 4)
    for (;;) {
        try {
        reload:
            if (g_PendingException.handlerFound) {
                if (!ResumeAfterException(exec, sp)) return;
                goto reload;
            }
            code = exec->codeBytes;
            kinds = exec->loopKinds;
            limit = exec->stackLimit;
            // The level's own local cells (its locals object changes only in handlers).
            slots = exec->locals != nullptr ? exec->locals->m_slots : nullptr;
            slotCount = slots != nullptr ? exec->locals->m_slotCount : 0;
            w = exec->position >> 2;
            VM_DISPATCH();

        end:
            exec->position = 4 * w;
            VM_SetInstructionIndex(exec);
            sp = EndOfCode(exec, sp);
            if (sp == nullptr) return;
            goto reload;

        // Only the pushes and the handlers take stack room: they go to the growth when less than the headroom is
        // left.
        pushLocal:
            if (sp >= limit &&
                VM_PushNumberCell(VM_SlotIn(slots, slotCount, VM_Load<uint32_t>(VM_OPERAND()) & VM_REF_ID_MASK), sp)) {
                w += 2;
                VM_DISPATCH();
            }
            goto call;
        pushArgument:
            if (sp >= limit && VM_PushNumberCell(VM_ArgumentCell(VM_Load<uint32_t>(VM_OPERAND()), exec), sp)) {
                w += 2;
                VM_DISPATCH();
            }
            goto call;
        pushSelf:
            if (sp >= limit && VM_PushNumberCell(VM_OwnSelfCell(VM_Load<uint32_t>(code + 4 * w),
                                                                VM_Load<uint32_t>(VM_OPERAND()), exec),
                                                 sp)) {
                w += 2;
                VM_DISPATCH();
            }
            goto call;
        pushGlobal:
            if (sp >= limit && VM_PushNumberCell(VM_OwnGlobalCell(VM_Load<uint32_t>(VM_OPERAND())), sp)) {
                w += 2;
                VM_DISPATCH();
            }
            goto call;
        pushOwnGlobal:
            if (sp >= limit &&
                VM_PushNumberCell(VM_OwnGlobalSlot(VM_Load<uint32_t>(VM_OPERAND()) & VM_REF_ID_MASK), sp)) {
                w += 2;
                VM_DISPATCH();
            }
            goto call;
        pushDouble:
            if (sp < limit) goto call;
            sp -= 8;
            std::memcpy(sp, VM_OPERAND(), 8);
            w += 3;
            VM_DISPATCH();
        pushWord:
            if (sp < limit) goto call;
            sp -= 4;
            std::memcpy(sp, VM_OPERAND(), 4);
            w += 2;
            VM_DISPATCH();
        pushImmediate:
            if (sp < limit) goto call;
            sp -= 4;
            VM_Store<int32_t>(sp, VM_ShortField(VM_Load<uint32_t>(code + 4 * w)));
            w += 1;
            VM_DISPATCH();
        popLocal:
            if (VM_TryStoreNumber(VM_SlotIn(slots, slotCount, VM_Load<uint32_t>(VM_OPERAND()) & VM_REF_ID_MASK), sp)) {
                w += 2;
                VM_DISPATCH();
            }
            goto call;
        pushTarget:
            if (VM_TryPushTargetNumber(VM_Load<uint32_t>(code + 4 * w), VM_Load<uint32_t>(VM_OPERAND()), sp)) {
                w += 2;
                VM_DISPATCH();
            }
            goto call;
        popSelf:
            if (VM_TryStoreSelfNumber(VM_Load<uint32_t>(code + 4 * w), VM_Load<uint32_t>(VM_OPERAND()), exec, sp)) {
                w += 2;
                VM_DISPATCH();
            }
            goto call;
        popGlobal:
            if (VM_TryStoreGlobalNumber(VM_Load<uint32_t>(VM_OPERAND()), sp)) {
                w += 2;
                VM_DISPATCH();
            }
            goto call;
        popTarget:
            if (VM_TryStoreTargetNumber(VM_Load<uint32_t>(code + 4 * w), VM_Load<uint32_t>(VM_OPERAND()), sp)) {
                w += 2;
                VM_DISPATCH();
            }
            goto call;
        add:
            if (VM_TryRealOperator(VM_Load<uint32_t>(code + 4 * w), sp, [](double l, double r) { return l + r; })) {
                w += 1;
                VM_DISPATCH();
            }
            goto call;
        sub:
            if (VM_TryRealOperator(VM_Load<uint32_t>(code + 4 * w), sp, [](double l, double r) { return l - r; })) {
                w += 1;
                VM_DISPATCH();
            }
            goto call;
        mul:
            if (VM_TryRealOperator(VM_Load<uint32_t>(code + 4 * w), sp, [](double l, double r) { return l * r; })) {
                w += 1;
                VM_DISPATCH();
            }
            goto call;
        set:
            if (VM_TryCompareReals(VM_Load<uint32_t>(code + 4 * w), sp)) {
                w += 1;
                VM_DISPATCH();
            }
            goto call;
        convIntToVar:
            if (sp < limit) goto call;
            sp = VM_PushValue(sp + 4, RValue_MakeReal(VM_Load<int32_t>(sp)));
            w += 1;
            VM_DISPATCH();
        // The branch whose count pumps the window goes through its handler.
        branch:
            if ((g_branchCount & 0xFFFu) == 0xFFFu) goto call;
            ++g_branchCount;
            w += VM_BranchOffset(VM_Load<uint32_t>(code + 4 * w));
            VM_DISPATCH();
        branchTrue:
            if ((g_branchCount & 0xFFFu) == 0xFFFu) goto call;
            ++g_branchCount;
            sp += 4;
            w += VM_Load<int32_t>(sp - 4) != 0 ? VM_BranchOffset(VM_Load<uint32_t>(code + 4 * w)) : 1;
            VM_DISPATCH();
        branchFalse:
            if ((g_branchCount & 0xFFFu) == 0xFFFu) goto call;
            ++g_branchCount;
            sp += 4;
            w += VM_Load<int32_t>(sp - 4) == 0 ? VM_BranchOffset(VM_Load<uint32_t>(code + 4 * w)) : 1;
            VM_DISPATCH();

        call:
            exec->position = 4 * w;
            VM_SetInstructionIndex(exec);
            if (sp < limit) {
                sp = VM_EnsureStack(exec, sp, VM_STACK_HEADROOM);
                goto reload;
            }
            {
                const int32_t index = exec->instructionIndex;
                word = VM_Load<uint32_t>(code + 4 * w);
                exec->instructionStart = 4 * w;
                exec->instructionIndex = index + 1;
                exec->position = exec->nextStart[index];
                exec->sp = sp;
                sp = exec->handlers[index](word, sp, code + 4 * w + 4, exec);
            }
            goto reload;
        } catch (const ZBQILException& e) {
            sp = exec->sp;
            if (!VM_HasTryHandler()) throw;
            // Hand the exception to the object model's dispatch, which unwinds to the catching try record.
            JS_ThrowValue(&e.Value());
        }
    }
#undef VM_DISPATCH
#undef VM_OPERAND
}

} // namespace

// ---- slots and values ----

void VM_ReleaseSlot(uint8_t* p)
{
    RValue v = VM_LoadValue(p);
    RValue_Free(&v);
    VM_StoreValue(p, RValue_MakeUndefined());
}

// ---- context state ----

VMExec* VM_CurrentExec()
{
    return g_currentExec;
}

int32_t VM_TotalCallDepth()
{
    int32_t total = 0;
    for (VMExec* e = g_currentExec; e != nullptr; e = e->outer)
        total += e->callDepth + 1;
    return total;
}

uint32_t VM_BranchCount()
{
    return g_branchCount;
}

void VM_SetStringTable(const char* (*stringAt)(int32_t index))
{
    g_stringAt = stringAt;
}

const char* VM_GameString(int32_t index)
{
    return g_stringAt != nullptr ? g_stringAt(index) : nullptr;
}

bool VM_ErrorOccurred()
{
    return g_errorOccurred;
}

void VM_ClearErrorOccurred()
{
    g_errorOccurred = false;
}

void VM_AbandonRun(VMExec* exec)
{
    if (exec == nullptr) return;
    VM_EndAtCodeSize(exec);
    exec->callDepth = 0;
    exec->abandoned = true;
}

void VM_ReportError(VMExec* exec, const char* format, ...)
{
    char message[1024];
    va_list list;
    va_start(list, format);
    std::vsnprintf(message, sizeof message, format, list);
    va_end(list);
    g_errorOccurred = true;
    if (VM_AreErrorsSilenced()) {
        VM_SetErrorNoted(true);
        VM_AbandonRun(exec);
        return;
    }
    Error_Report(message, true, false);
}

void VM_StoreArgumentsObject(ZBObjectBase* locals, ZBObjectBase* argumentsObject)
{
    RValue* slot0 = locals->FindOrAllocVar(0);
    RValue v = RValue_MakeUndefined();
    v.obj = argumentsObject;
    v.kind = KIND_OBJECT;
    RValue_Copy(slot0, &v);
    slot0->flags = 5;
    GC_WriteBarrier(locals, argumentsObject);
}

ZBObjectBase* VM_MakeOwedLocals(VMExec* exec)
{
    exec->locals = VM_NewLocals(exec->localsOwed);
    exec->localsOwed = -1;
    exec->localsShared = 0;
    return exec->locals;
}

ZBObjectBase* VM_CaptureLocals()
{
    VMExec* exec = g_currentExec;
    if (exec == nullptr || VM_Locals(exec) == nullptr) return nullptr;
    exec->localsShared = 1;
    return exec->locals;
}

ZBObjectBase* VM_NewLocals(int32_t slotCount)
{
    // The code's locals are cells 0 .. count - 1: a slot array of that size, read and written without a search.
    ZBObjectBase* locals = ZBObjectBase_New(static_cast<uint32_t>(slotCount > 0 ? slotCount : 0), KIND_UNSET,
                                            OBJECT_KIND_STRUCT, slotCount > 0);
    locals->m_className = "Locals";
    locals->m_prototype = nullptr;
    return locals;
}

void VM_RefreshHandlersSlow(VMExec* exec)
{
    // Tables of code that cannot be prepared: no instruction, the entry past the end (null) at once.
    static VMOpHandler noInstructions[1] = {nullptr};
    static const uint8_t noInstructionKinds[1] = {VM_LOOP_END};
    VMBuffer* buffer = exec->buffer;
    if (buffer == nullptr) return;
    if (!buffer->IsPrepared()) buffer->Prepare();
    if (buffer->IsPrepared()) {
        VM_TakePreparedTables(exec, buffer);
        return;
    }
    exec->handlers = noInstructions;
    exec->loopKinds = noInstructionKinds;
    exec->offsetMap = nullptr;
    exec->nextStart = nullptr;
    exec->codeBytes = buffer->m_code;
    exec->codeSize = 0;
    exec->instructionIndex = 0;
}

// ---- the stack block ----

uint8_t* VM_EnsureStack(VMExec* exec, uint8_t* sp, int32_t needed)
{
    if (sp - exec->block >= needed) return sp;
    int32_t oldSize = exec->blockSize;
    int32_t newSize = oldSize + VM_BLOCK_GROWTH;
    while (newSize - (VM_BlockEnd(exec) - sp) < needed)
        newSize += VM_BLOCK_GROWTH;
    bool pooled = false;
    uint8_t* block = AllocBlock(newSize, &pooled);
    std::memcpy(block + (newSize - oldSize), exec->block, static_cast<size_t>(oldSize));
    uint8_t* oldBlock = exec->block;
    const ptrdiff_t delta = (block + newSize) - (oldBlock + oldSize);
    auto moved = [&](auto* p) {
        using P = decltype(p);
        return p == nullptr ? p : reinterpret_cast<P>(reinterpret_cast<uint8_t*>(p) + delta);
    };
    RValue* current = Script_CurrentArguments();
    const uint8_t* c = reinterpret_cast<const uint8_t*>(current);
    if (c >= oldBlock && c < oldBlock + oldSize)
        Script_SetCurrentArguments(Script_CurrentArgumentCount(), moved(current));
    exec->callRecord = moved(exec->callRecord);
    exec->args = moved(exec->args);
    FreeBlock(oldBlock, exec->poolBlock);
    exec->block = block;
    exec->stackLimit = block + VM_STACK_HEADROOM;
    exec->blockSize = newSize;
    exec->poolBlock = pooled;
    sp += delta;
    exec->sp = sp;
    return sp;
}

// ---- runs ----

namespace {

struct RunSetup
{
    CCode* code;
    VMBuffer* buffer;
    ZBObjectBase* self;
    ZBObjectBase* other;
    ZBObjectBase* locals;
    int32_t argc;
    RValue* args;
    ZBObjectBase* argumentsObject;
    int32_t blockSize;
    bool debugLoop;
    const char* const* strings;
    int32_t stringCount;
    bool freeLocals; // false: the locals are left to the collector (the debugger's evaluations)
};

int32_t DeclaredArguments(const CCode* code)
{
    return code != nullptr ? code->m_argumentCount : 0;
}

void RunCodeWith(const RunSetup& s, RValue* result)
{
    if (s.buffer == nullptr || !s.buffer->Prepare()) {
        VM_ReportError(g_currentExec, "malformed bytecode in %s: %s",
                       s.code != nullptr && s.code->m_name != nullptr ? s.code->m_name : "<debugger code>",
                       VMBuffer_LastPrepareError());
        return;
    }
    int32_t depth = 0;
    for (VMExec* e = g_currentExec; e != nullptr; e = e->outer)
        ++depth;
    if (depth >= VM_MAX_NESTED_RUNS || VM_TotalCallDepth() >= VM_MAX_CALL_DEPTH) {
        VM_ThrowError("Stack overflow detected ");
        return;
    }

    const int32_t declared = DeclaredArguments(s.code);
    const int32_t argc = s.argc > declared ? s.argc : declared;
    // The block holds every argument laid out at its top, the base record below them and the room the first
    // instructions use: a block of the usual size is enough up to some two thousand arguments, and grows by
    // whole steps beyond (a code entry may declare up to 8,191, and a call may pass as many as an array holds).
    const int64_t needed =
        int64_t{VM_VALUE_SLOT} * (int64_t{argc} + 1) + static_cast<int64_t>(sizeof(VMCallRecord)) + VM_STACK_HEADROOM;
    if (needed > INT32_MAX - VM_BLOCK_GROWTH) {
        VM_ThrowError("Stack overflow detected ");
        return;
    }
    int32_t blockSize = s.blockSize;
    if (needed > blockSize) {
        const int64_t steps = (needed - blockSize + VM_BLOCK_GROWTH - 1) / VM_BLOCK_GROWTH;
        blockSize += static_cast<int32_t>(steps) * VM_BLOCK_GROWTH;
    }

    VMExec exec;
    exec.blockSize = blockSize;
    exec.block = AllocBlock(blockSize, &exec.poolBlock);
    exec.stackLimit = exec.block + VM_STACK_HEADROOM;
    // Arguments at the top of the block (one value below its end), then the base record.
    uint8_t* end = VM_BlockEnd(&exec) - VM_VALUE_SLOT;
    RValue* args = reinterpret_cast<RValue*>(end - VM_VALUE_SLOT * argc);
    for (int32_t i = 0; i < argc; ++i) {
        args[i] = RValue_MakeUndefined();
        if (i < s.argc && s.args != nullptr) RValue_Copy(&args[i], &s.args[i]);
    }
    const int32_t savedArgc = Script_CurrentArgumentCount();
    RValue* savedArgs = Script_CurrentArguments();
    Script_SetCurrentArguments(argc, args);

    auto* record = reinterpret_cast<VMCallRecord*>(reinterpret_cast<uint8_t*>(args) - sizeof(VMCallRecord));
    std::memset(static_cast<void*>(record), 0, sizeof(VMCallRecord));
    record->check = VM_CALL_RECORD_CHECK;
    record->callerRecord = -1;
    record->callerArgc = argc;
    record->callerArgs = VM_DistanceFromEnd(&exec, args);
    record->returnTop = VM_DistanceFromEnd(&exec, end);
    // The block may grow during the run: the base record and the arguments are found again by distance.
    const int32_t baseDistance = VM_DistanceFromEnd(&exec, record);
    const int32_t argsDistance = record->callerArgs;

    exec.self = s.self;
    exec.other = s.other;
    exec.code = s.code;
    exec.buffer = s.buffer;
    exec.codeBytes = s.buffer->m_code;
    exec.codeSize = s.buffer->m_codeSize;
    exec.codeName = s.code != nullptr && s.code->m_name != nullptr ? s.code->m_name : "";
    exec.source = s.code != nullptr && s.code->m_source != nullptr ? s.code->m_source : "";
    exec.lineTable = s.code != nullptr ? s.code->m_lineTable : nullptr;
    exec.position = 0;
    exec.callDepth = 0;
    exec.callRecord = reinterpret_cast<uint8_t*>(record);
    exec.args = args;
    exec.argc = argc;
    exec.strings = s.strings;
    exec.stringCount = s.stringCount;
    exec.debugLoop = s.debugLoop;
    exec.outer = g_currentExec;
    exec.outerDepth = VM_TotalCallDepth();
    if (g_currentExec != nullptr) g_currentExec->inner = &exec;
    g_currentExec = &exec;
    VM_RefreshHandlers(&exec);

    if (s.locals != nullptr) {
        exec.locals = s.locals;
        exec.localsShared = 1;
    } else if (s.code != nullptr && (s.code->m_codeFlags & CODE_FLAG_NO_LOCALS) != 0) {
        exec.localsShared = 1;
    } else {
        // Made at the first use: code that never reads or writes a local costs no object.
        exec.localsOwed = s.code != nullptr ? s.code->m_localsCount : 0;
        exec.localsShared = 0;
    }
    if (s.argumentsObject != nullptr && VM_Locals(&exec) != nullptr)
        VM_StoreArgumentsObject(exec.locals, s.argumentsObject);
    const int64_t savedOwner = VM_ArrayOwner;
    VM_ArrayOwner = static_cast<int64_t>(reinterpret_cast<intptr_t>(s.self));
    exec.sp = exec.callRecord;

    auto finish = [&](bool copyBack) {
        g_currentExec = exec.outer;
        if (exec.outer != nullptr) exec.outer->inner = nullptr;
        // Whatever levels are still open (an abandoned run) give back their locals.
        RValue* runArgs = reinterpret_cast<RValue*>(VM_FromEnd(&exec, argsDistance));
        for (int32_t i = 0; i < argc; ++i) {
            if (copyBack && i < s.argc && s.args != nullptr) RValue_Copy(&s.args[i], &runArgs[i]);
            RValue_Free(&runArgs[i]);
        }
        Script_SetCurrentArguments(savedArgc, savedArgs);
        Arg_ResetStringBuffer();
        VM_ArrayOwner = savedOwner;
        if (exec.localsShared == 0 && s.freeLocals) FreeOwnedLocals(exec.locals);
        exec.locals = nullptr;
        FreeBlock(exec.block, exec.poolBlock);
    };

    try {
        if (s.debugLoop)
            RunDebugLoop(&exec);
        else
            RunPrepared(&exec);
    } catch (...) {
        finish(false);
        throw;
    }
    // The value left on top of the base level, if any, is the result (however the run ended: a ret, an exit
    // or the end of the code). A run abandoned after an error, or left by an exception, has no result.
    uint8_t* base = VM_FromEnd(&exec, baseDistance);
    if (result != nullptr && exec.sp != nullptr && base - exec.sp >= VM_VALUE_SLOT && !exec.abandoned &&
        !g_PendingException.handlerFound && (s.code == nullptr || s.code->m_resultOnTop)) {
        RValue top = VM_LoadValue(exec.sp);
        RValue_Free(result);
        *result = top;
        VM_StoreValue(exec.sp, RValue_MakeUndefined());
    }
    finish(!g_PendingException.handlerFound);
}

} // namespace

void VM_RunCode(CCode* code, ZBObjectBase* self, ZBObjectBase* other, RValue* result, ZBObjectBase* locals,
                int32_t argc, RValue* args, ZBObjectBase* argumentsObject)
{
    if (code == nullptr) return;
    if (code->m_vmCode == nullptr) {
        if (code->m_bytecode == nullptr || code->m_bytecodeLength <= 0) return;
        code->m_vmCode = new VMBuffer(code->m_bytecode, code->m_bytecodeLength, false);
    }
    RunSetup s{code,
               code->m_vmCode,
               self,
               other,
               locals,
               argc,
               args,
               argumentsObject,
               VM_POOL_BLOCK_SIZE,
               g_VMDebugger.connected,
               nullptr,
               0,
               true};
    RunCodeWith(s, result);
}

bool VM_EvaluateBuffer(VMBuffer* buffer, const char* const* strings, int32_t stringCount, ZBObjectBase* self,
                       ZBObjectBase* other, RValue* result, ZBObjectBase* locals)
{
    ErrorSilenceScope silence;
    g_errorOccurred = false;
    // The code comes from outside the game: it runs only when the walk proves that every instruction reads
    // inside the code, its tables and the values it finds on the stack.
    std::string why;
    if (buffer == nullptr || !VM_VerifyCode(buffer->m_code, buffer->m_codeSize, strings != nullptr ? stringCount : 0,
                                            &why))
        return false;
    RunSetup s{nullptr, buffer, self, other, locals, 0, nullptr, nullptr, VM_DEBUG_BLOCK_SIZE, true,
               strings, stringCount, false};
    try {
        RunCodeWith(s, result);
    } catch (const ZBQILException&) {
        g_errorOccurred = true;
    }
    bool ok = !g_errorOccurred;
    g_errorOccurred = false;
    return ok;
}

// ---- calls and returns ----

uint8_t* VM_CallScript(CScript* script, int32_t argc, uint8_t* sp, VMExec* exec, ZBObjectBase* locals,
                       ZBObjectBase* argumentsObject)
{
    CCode* code = script != nullptr ? script->GetCode() : nullptr;
    if (code != nullptr && code->m_vmCode == nullptr && code->m_bytecode != nullptr && code->m_bytecodeLength > 0)
        code->m_vmCode = new VMBuffer(code->m_bytecode, code->m_bytecodeLength, false);
    if (script == nullptr || code == nullptr || code->m_vmCode == nullptr) {
        if (script == nullptr) VM_ReportError(exec, "call to non-existent script\n");
        // Undefined in place of the arguments.
        for (int32_t i = 0; i < argc; ++i)
            VM_ReleaseSlot(sp + VM_VALUE_SLOT * i);
        sp += VM_VALUE_SLOT * argc;
        return VM_PushValue(sp, RValue_MakeUndefined());
    }
    if (!code->m_vmCode->IsPrepared() && !code->m_vmCode->Prepare()) {
        VM_ReportError(exec, "malformed bytecode in %s: %s", code->m_name != nullptr ? code->m_name : "<script>",
                       VMBuffer_LastPrepareError());
        for (int32_t i = 0; i < argc; ++i)
            VM_ReleaseSlot(sp + VM_VALUE_SLOT * i);
        sp += VM_VALUE_SLOT * argc;
        return VM_PushValue(sp, RValue_MakeUndefined());
    }
    // The total depth over all contexts: the outer ones cannot change while this one runs.
    if (exec->outerDepth + exec->callDepth + 1 >= VM_MAX_CALL_DEPTH) {
        VM_ThrowError("Stack overflow detected ");
        return sp;
    }
    const int32_t declared = DeclaredArguments(code);
    const int32_t count = argc > declared ? argc : declared;
    // Room for the padded arguments, the record and the callee's first pushes.
    const int32_t needed =
        VM_VALUE_SLOT * (count - argc + 1) + static_cast<int32_t>(sizeof(VMCallRecord)) + VM_STACK_HEADROOM;
    if (sp - exec->block < needed) sp = VM_EnsureStack(exec, sp, needed);

    uint8_t* top = sp + VM_VALUE_SLOT * argc;
    // The callee's arguments: 16-byte aligned (they are handed to built-ins as an array), the given ones first.
    uint8_t* argStart = top - VM_VALUE_SLOT * count;
    argStart -= reinterpret_cast<uintptr_t>(argStart) & 15u;
    if (argStart != sp) std::memmove(argStart, sp, static_cast<size_t>(VM_VALUE_SLOT * argc));
    for (int32_t i = argc; i < count; ++i)
        VM_StoreValue(argStart + VM_VALUE_SLOT * i, RValue_MakeUndefined());

    auto* record = reinterpret_cast<VMCallRecord*>(argStart - sizeof(VMCallRecord));
    // Every field is written below; the ones only some calls set start cleared.
    record->tryRecords = nullptr;
    record->savedPrototype = nullptr;
    record->constructorBody = false;
    record->profiled = false;
    record->padding = 0;
    record->check = VM_CALL_RECORD_CHECK;
    record->callerPosition = exec->position;
    record->callerArgc = exec->argc;
    record->callerRecord = VM_DistanceFromEnd(exec, exec->callRecord);
    record->callerLocalsShared = exec->localsShared;
    record->callerArgs = VM_DistanceFromEnd(exec, exec->args);
    record->returnTop = VM_DistanceFromEnd(exec, top);
    record->callerSelf = exec->self;
    record->callerOther = exec->other;
    record->callerCode = exec->code;
    record->callerBuffer = exec->buffer;
    record->callerLineTable = exec->lineTable;
    record->callerSource = exec->source;
    record->callerName = exec->codeName;
    record->callerLocals = exec->locals;
    record->callerLocalsOwed = exec->localsOwed;
    if (script->IsConstructor() && exec->self != nullptr) {
        record->constructorBody = true;
        record->savedPrototype = exec->self->m_prototype;
        exec->self->m_prototype = code->GetStaticObject();
    }

    auto* calleeArgs = reinterpret_cast<RValue*>(argStart);
    Script_SetCurrentArguments(count, calleeArgs);
    exec->code = code;
    exec->buffer = code->m_vmCode;
    exec->codeName = code->m_name != nullptr ? code->m_name : "";
    exec->lineTable = code->m_lineTable;
    exec->source = code->m_source != nullptr ? code->m_source : "";
    exec->callRecord = reinterpret_cast<uint8_t*>(record);
    exec->args = calleeArgs;
    exec->argc = count;
    exec->position = 0;
    VM_RefreshHandlers(exec);
    VM_ArrayOwner = static_cast<int64_t>(reinterpret_cast<intptr_t>(exec->self));

    exec->localsOwed = -1;
    if ((code->m_codeFlags & CODE_FLAG_NO_LOCALS) != 0 && locals == nullptr) {
        exec->locals = nullptr;
        exec->localsShared = 1;
    } else if (locals != nullptr) {
        exec->locals = locals;
        exec->localsShared = 1;
    } else {
        exec->locals = nullptr; // made at the first use
        exec->localsOwed = code->m_localsCount;
        exec->localsShared = 0;
    }
    if (argumentsObject != nullptr && VM_Locals(exec) != nullptr)
        VM_StoreArgumentsObject(exec->locals, argumentsObject);
    exec->callDepth++;
    exec->sp = exec->callRecord;
    return exec->callRecord;
}

uint8_t* VM_ReturnFromCall(uint8_t* sp, VMExec* exec)
{
    (void)sp;
    ++g_returnCount;
    VMCallRecord* record = VM_Record(exec);
    if (record->check != VM_CALL_RECORD_CHECK) {
        VM_AbandonRun(exec);
        Error_Report("internal error: the interpreter's call record is damaged", true, false);
        return exec->callRecord;
    }
    exec->callDepth--;
    uint8_t* top = VM_FromEnd(exec, record->returnTop);
    if (record->callerCode == nullptr && record->callerRecord < 0) return top;

    if (record->constructorBody && exec->self != nullptr) exec->self->m_prototype = record->savedPrototype;
    // Release the callee's arguments.
    for (int32_t i = 0; i < exec->argc; ++i) {
        RValue_Free(&exec->args[i]);
        exec->args[i] = RValue_MakeUndefined();
    }
    if (exec->localsShared == 0) FreeOwnedLocals(exec->locals);
    if (record->tryRecords != nullptr) VM_FreeTryRecords(record);

    exec->self = record->callerSelf;
    exec->other = record->callerOther;
    exec->code = record->callerCode;
    exec->position = record->callerPosition;
    exec->buffer = record->callerBuffer;
    exec->lineTable = record->callerLineTable;
    exec->source = record->callerSource;
    exec->codeName = record->callerName;
    exec->callRecord = VM_FromEnd(exec, record->callerRecord);
    exec->locals = record->callerLocals;
    exec->localsShared = record->callerLocalsShared;
    exec->localsOwed = record->callerLocalsOwed;
    exec->args = reinterpret_cast<RValue*>(VM_FromEnd(exec, record->callerArgs));
    exec->argc = record->callerArgc;
    VM_RefreshHandlers(exec);
    Script_SetCurrentArguments(exec->argc, exec->args);
    VM_ArrayOwner = static_cast<int64_t>(reinterpret_cast<intptr_t>(exec->self));
    exec->sp = top;
    return top;
}

// ---- control instructions ----

namespace {

void CountBranch()
{
    if ((g_branchCount & 0xFFFu) == 0xFFFu) WindowMessages_Pump();
    ++g_branchCount;
}

void Jump(VMExec* exec, uint32_t word)
{
    exec->position = exec->instructionStart + VM_BranchOffset(word) * 4;
    VM_SetInstructionIndex(exec);
}

} // namespace

uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    CountBranch();
    Jump(exec, word);
    return sp;
}

uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    CountBranch();
    int32_t b = VM_Load<int32_t>(sp);
    sp += 4;
    if (b != 0) Jump(exec, word);
    return sp;
}

uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    CountBranch();
    int32_t b = VM_Load<int32_t>(sp);
    sp += 4;
    if (b == 0) Jump(exec, word);
    return sp;
}

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    const uint32_t type = VM_Type1(word);
    if (type == VM_TYPE_VARIABLE && exec->callDepth > 0) {
        // The common return of a called script: its value slot moves as it is to the caller's result slot.
        RValue value = VM_LoadValue(sp);
        sp = VM_ReturnFromCall(sp + VM_VALUE_SLOT, exec);
        return VM_PushValue(sp, value);
    }
    RValue value = RValue_MakeUndefined();
    if (type == VM_TYPE_IMMEDIATE) {
        // Undefined.
    } else if (type <= VM_TYPE_STRING) {
        sp = const_cast<uint8_t*>(VM_SlotToValue(sp, type, &value));
    }
    if (exec->callDepth <= 0) {
        // The run ends with the value on top, which becomes its result.
        VM_EndAtCodeSize(exec);
        return VM_PushValue(sp, value);
    }
    sp = VM_ReturnFromCall(sp, exec);
    return VM_PushValue(sp, value);
}

uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    if (exec->callDepth <= 0) {
        // Whatever the code left on top stays there and becomes the run's result.
        VM_EndAtCodeSize(exec);
        return sp;
    }
    sp = VM_ReturnFromCall(sp, exec);
    return VM_PushValue(sp, RValue_MakeUndefined());
}

uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    const int32_t code = VM_ShortField(word);
    if (code == VM_BREAK_BREAKPOINT) return VM_BreakpointHit(word, sp, operand, exec);
    if (code >= VM_BREAK_ISNULLISH && code <= VM_BREAK_CHKINDEX) return VM_BreakVariableOp(word, sp, exec);
    VM_ReportError(exec, "Unhandled break instruction %08x", word);
    return sp;
}

// ---- installation ----

namespace {

void RunBytecodeEntry(CCode* code, ZBObjectBase* self, ZBObjectBase* other, RValue* result, int32_t argc)
{
    RValue* args = argc > 0 ? Script_CurrentArguments() : nullptr;
    VM_RunCode(code, self, other, result, nullptr, args != nullptr ? argc : 0, args, nullptr);
}

// Function objects whose body is interpreted: the locals take the closure's scope as their prototype.
void RunFunctionObject(const ScriptCallInfo& call, ZBObjectBase* self, ZBObjectBase* other, RValue* result,
                       int32_t argc, RValue* args)
{
    CCode* code = call.script != nullptr ? call.script->GetCode() : nullptr;
    if (code == nullptr) return;
    ZBObjectBase* locals = nullptr;
    if ((code->m_codeFlags & CODE_FLAG_NO_LOCALS) == 0) {
        locals = VM_NewLocals(code->m_localsCount);
        if (call.scope != nullptr) {
            locals->m_prototype = call.scope;
            GC_WriteBarrier(locals, call.scope);
        }
    }
    VM_RunCode(code, self, other, result, locals, argc, args, call.arguments);
}

bool UsesArguments(CScript* script)
{
    CCode* code = script != nullptr ? script->GetCode() : nullptr;
    return code != nullptr && (code->m_codeFlags & CODE_FLAG_USES_ARGUMENTS) != 0;
}

const char* ScriptNameOf(const CScript* script)
{
    return script->m_name;
}

} // namespace

void VM_InstallMachine()
{
    Code_SetInterpreter(RunBytecodeEntry);
    JS_SetScriptRunner(RunFunctionObject, UsesArguments);
    JS_SetScriptNameQuery(ScriptNameOf);
}

void VM_Install()
{
    VM_InstallMachine();
    VM_InstallExceptions();
}
