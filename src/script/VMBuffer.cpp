/*
 * Checks a piece of bytecode and builds the tables that drive its execution: a handler and a next
 * position per instruction, and a loop kind per word. Prepare walks the code three times, to count
 * instructions, to fill the tables and to check branch targets. It then enters itself in a cache,
 * from which another buffer of the same size over the same code borrows the tables.
 * VMBuffer_Repatch updates the shared tables when a word of the code changes, as with a
 * breakpoint. Borrowed pointers are good while the owner keeps its tables, so the owner must
 * outlast its borrowers' use of them.
 */
#include "script/VMBuffer.h"

#include <cstdio>
#include <string>
#include <unordered_map>

#include "core/MemoryManager.h"
#include "script/BuiltinFunctions.h"
#include "script/InterpreterFastPaths.h"
#include "script/InterpreterMachine.h"

namespace {

// Code address -> the buffer that prepared (and owns) its tables.
std::unordered_map<const uint8_t*, VMBuffer*>& PreparedCache()
{
    // Allocated once and not deleted, so a buffer destroyed during program exit can still look
    // itself up.
    static auto* cache = new std::unordered_map<const uint8_t*, VMBuffer*>(8);
    return *cache;
}

std::string& PrepareError()
{
    static std::string text;
    return text;
}

// Branches and with-blocks carry a word offset (the leave form of popenv carries none).
bool IsBranchLike(uint32_t word)
{
    const uint32_t opcode = VM_Opcode(word);
    if (opcode == VM_OP_POPENV) return ((word >> 16) & 0xFFu) != 0xF0u;
    return opcode == VM_OP_B || opcode == VM_OP_BT || opcode == VM_OP_BF || opcode == VM_OP_PUSHENV;
}

VMOpHandler ChooseHandler(uint32_t word, const uint8_t* operand)
{
    // An armed breakpoint: the break instruction's handler (the word the breakpoint replaced still gives the
    // instruction's size and the map).
    if (word == VM_BREAK_WORD) return VM_OpTable[0x1F];
    // The table is indexed by the low five bits, so opcodes that differ in the higher bits share
    // an entry. That is why the push test below also compares the full opcode.
    const uint32_t op = VM_Opcode(word) & 0x1Fu;
    if (op == 5 && VM_Type1(word) == VM_TYPE_VARIABLE && VM_Type2(word) == VM_TYPE_VARIABLE &&
        (word & VM_OPERAND_FLAG) != 0 && VM_ShortField(word) == -7)
        return VM_FastPopLocal;
    if (op == 0 && VM_Opcode(word) == 0xC0u) {
        switch (VM_Type1(word)) {
        case VM_TYPE_DOUBLE:
        case VM_TYPE_LONG: return VM_FastPushDouble;
        case VM_TYPE_FLOAT:
        case VM_TYPE_INT:
        case VM_TYPE_BOOL: return VM_FastPushWord;
        case VM_TYPE_VARIABLE:
            switch (VM_ShortField(word)) {
            case -7: return VM_FastPushLocalValue;
            case -13: return VM_FastPushArgument;
            case -1: return VM_FastPushSelfValue;
            case -5: return VM_FastPushGlobalValue;
            case -9: return VM_FastPushTargetValue;
            default: break;
            }
            break;
        default: break;
        }
    }
    if (op == 7 && ((word >> 16) & 0xFFu) == 0x52u && ((word >> 8) & 0xFu) == 0) return VM_FastConvIntToVar;
    // The flag is tested before the operand is loaded: without it the next word may be another
    // instruction or lie past the end of the code.
    if (op == 0x19 && VM_Type1(word) == VM_TYPE_INT && (word & VM_OPERAND_FLAG) != 0) {
        const int32_t id = VM_Load<int32_t>(operand);
        if (id >= 0 && id < FUNCTION_ID_SCRIPT_BASE) return VM_FastCallBuiltin;
        // 499999 takes the script from the stack; 500000 and up are extension functions.
        if (id >= FUNCTION_ID_SCRIPT_BASE && id < FUNCTION_ID_EXTENSION_BASE && id != FUNCTION_ID_EXTENSION_BASE - 1)
            return VM_FastCallScript;
    }
    return VM_OpTable[op];
}

// The instruction a word stands for: an armed breakpoint's word is read as the word it replaced.
uint32_t InstructionWord(const uint8_t* at)
{
    uint32_t word = VM_Load<uint32_t>(at);
    uint32_t saved = 0;
    if (word == VM_BREAK_WORD && VM_BreakpointSavedWord(at, &saved)) return saved;
    return word;
}

} // namespace

// Derives the kind from the handler, so ChooseHandler has to run first. The loop's short path
// steps over a fixed number of bytes, hence a handler whose instruction has another size gets
// VM_LOOP_CALL, as does one that is not listed. The word at + 4 is loaded after the size proved to
// be 8, which keeps the load inside the instruction.
VMLoopKind VM_LoopKindFor(VMOpHandler handler, uint32_t word, const uint8_t* at)
{
    const int32_t size = VM_InstructionSize(word);
    struct Entry
    {
        VMOpHandler handler;
        VMLoopKind kind;
        int32_t size; // the instruction's bytes the loop's short path steps over
    };
    static const Entry kinds[] = {
        {VM_FastPushLocalValue, VM_LOOP_PUSH_LOCAL, 8},   {DoPushLocal, VM_LOOP_PUSH_OWN_LOCAL, 8},
        {VM_FastPushArgument, VM_LOOP_PUSH_ARGUMENT, 8},  {VM_FastPushSelfValue, VM_LOOP_PUSH_SELF, 8},
        {VM_FastPushGlobalValue, VM_LOOP_PUSH_GLOBAL, 8}, {DoPushGlobal, VM_LOOP_PUSH_OWN_GLOBAL, 8},
        {VM_FastPushDouble, VM_LOOP_PUSH_DOUBLE, 12},     {VM_FastPushWord, VM_LOOP_PUSH_WORD, 8},
        {DoPushImmediate, VM_LOOP_PUSH_IMMEDIATE, 4},     {VM_FastPopLocal, VM_LOOP_POP_LOCAL, 8},
        {DoAdd, VM_LOOP_ADD, 4},                          {DoSub, VM_LOOP_SUB, 4},
        {DoMul, VM_LOOP_MUL, 4},                          {DoSet, VM_LOOP_SET, 4},
        {VM_FastConvIntToVar, VM_LOOP_CONV_INT_TO_VAR, 4}, {DoBranch, VM_LOOP_BRANCH, 4},
        {DoBranchTrue, VM_LOOP_BRANCH_TRUE, 4},           {DoBranchFalse, VM_LOOP_BRANCH_FALSE, 4},
        {VM_FastPushTargetValue, VM_LOOP_PUSH_TARGET, 8},
    };
    // The stores of a value into a member of self, a global or a member of the struct on top (pop.v.v, plain).
    if (handler == DoPop && size == 8 && ((word >> 16) & 0xFFu) == 0x55u &&
        (VM_Load<uint32_t>(at + 4) & VM_REF_FLAGS_MASK) == VM_REF_PLAIN) {
        switch (VM_ShortField(word)) {
        case -1: return VM_LOOP_POP_SELF;
        case -5: return VM_LOOP_POP_GLOBAL;
        case -9: return VM_LOOP_POP_TARGET;
        default: return VM_LOOP_CALL;
        }
    }
    for (const Entry& e : kinds) {
        if (e.handler != handler) continue;
        if (e.size != size) return VM_LOOP_CALL;
        // For these two kinds the reference must also be plain; other flags go through the handler
        // call.
        if ((e.kind == VM_LOOP_PUSH_LOCAL || e.kind == VM_LOOP_POP_LOCAL) &&
            (VM_Load<uint32_t>(at + 4) & VM_REF_FLAGS_MASK) != VM_REF_PLAIN)
            return VM_LOOP_CALL;
        return e.kind;
    }
    return VM_LOOP_CALL;
}

// Call this after the word at the address has changed. It walks the whole cache because buffers
// with different start addresses can cover the same word, and it writes into the tables in place,
// so borrowers see the change too. Sizes and offsets are left alone: a breakpoint's word is read
// as the word it replaced, so the instruction boundaries do not move.
void VMBuffer_Repatch(const uint8_t* address)
{
    for (auto& [code, owner] : PreparedCache()) {
        if (address < code || address >= code + owner->m_codeSize || owner->m_handlers == nullptr) continue;
        const int32_t at = static_cast<int32_t>(address - code);
        if (at % 4 != 0) continue;
        // An operand word maps to -1 and has no handler to replace.
        const int32_t n = owner->m_offsetMap[at / 4];
        if (n < 0) continue;
        owner->m_handlers[n] = ChooseHandler(VM_Load<uint32_t>(address), address + 4);
        owner->m_loopKinds[at / 4] =
            VM_LoopKindFor(owner->m_handlers[n], InstructionWord(address), address);
    }
}

VMBuffer::VMBuffer(const uint8_t* code, int32_t size, bool ownsCode)
    : m_codeSize(size > 0 ? size : 0), m_code(code), m_ownsCode(ownsCode)
{
}

VMBuffer::~VMBuffer()
{
    // The tables go before the code: the cache is keyed by the code's address, and a later block
    // at that address would otherwise find this entry.
    FreePrepared();
    if (m_ownsCode) MM_FREE(const_cast<uint8_t*>(m_code));
}

bool VMBuffer::Prepare()
{
    if (m_handlers != nullptr) return true;
    PrepareError().clear();
    auto& cache = PreparedCache();
    auto found = cache.find(m_code);
    // The size must match as well as the address, since the tables are laid out for one length.
    if (found != cache.end() && found->second != this && found->second->m_codeSize == m_codeSize) {
        m_handlers = found->second->m_handlers;
        m_offsetMap = found->second->m_offsetMap;
        m_nextStart = found->second->m_nextStart;
        m_loopKinds = found->second->m_loopKinds;
        m_instructionCount = found->second->m_instructionCount;
        return true;
    }
    char text[160];
    if (m_code == nullptr || m_codeSize % 4 != 0) {
        std::snprintf(text, sizeof text, "code size %d is not a whole number of words", m_codeSize);
        PrepareError() = text;
        return false;
    }
    // Count the instructions; an instruction whose operand runs past the end is malformed.
    int32_t count = 0;
    // An 8-byte instruction at position 4 of 8 bytes of code would end at 12 and is refused here,
    // before any table is allocated or operand read.
    for (int32_t at = 0; at < m_codeSize;) {
        const uint32_t word = InstructionWord(m_code + at);
        const int32_t size = VM_InstructionSize(word);
        if (at + size > m_codeSize) {
            std::snprintf(text, sizeof text, "the instruction at %d runs past the end of the code", at);
            PrepareError() = text;
            return false;
        }
        at += size;
        ++count;
    }
    const int32_t words = m_codeSize / 4;
    // The extra entry in each table stands for the end of the code. Nothing below writes
    // handlers[count], so its null rests on the block as MM_ALLOC hands it out.
    auto* handlers = static_cast<VMOpHandler*>(MM_ALLOC(sizeof(VMOpHandler) * static_cast<size_t>(count + 1), true));
    auto* map = static_cast<int32_t*>(MM_ALLOC(sizeof(int32_t) * static_cast<size_t>(words + 1), true));
    auto* next = static_cast<int32_t*>(MM_ALLOC(sizeof(int32_t) * static_cast<size_t>(count + 1), true));
    auto* loopKinds = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(words + 1), true));
    for (int32_t i = 0; i < words; ++i)
        map[i] = -1;
    // Gives a branch to the very end a number too. An 8-byte instruction followed by a 4-byte one
    // has 3 words and a count of 2: the map becomes 0, -1, 1, 2 and the next positions 8, 12, 12.
    map[words] = count;
    int32_t n = 0;
    for (int32_t at = 0; at < m_codeSize; ++n) {
        const uint32_t word = InstructionWord(m_code + at);
        map[at / 4] = n;
        // The handler takes the raw word, so an armed breakpoint keeps its own handler, while
        // size, map and loop kind follow the replaced word.
        handlers[n] = ChooseHandler(VM_Load<uint32_t>(m_code + at), m_code + at + 4);
        loopKinds[at / 4] = VM_LoopKindFor(handlers[n], word, m_code + at);
        at += VM_InstructionSize(word);
        next[n] = at;
    }
    next[count] = m_codeSize;
    loopKinds[words] = VM_LOOP_END;
    // Every branch and with-block offset must land on an instruction or at the very end.
    for (int32_t at = 0; at < m_codeSize;) {
        const uint32_t word = InstructionWord(m_code + at);
        if (IsBranchLike(word)) {
            // Computed in 64 bits so that a large offset cannot wrap into range. A branch at 8
            // with offset -2 reaches 0 and passes the range test; with -3 it reaches -4 and is
            // refused.
            const int64_t target = int64_t{at} + int64_t{VM_BranchOffset(word)} * 4;
            if (target < 0 || target > m_codeSize || (target < m_codeSize && map[target / 4] < 0)) {
                std::snprintf(text, sizeof text, "the branch at %d goes to %lld, which is not an instruction", at,
                              static_cast<long long>(target));
                PrepareError() = text;
                // No member has been set yet, so after this the buffer still counts as unprepared.
                MM_FREE(handlers);
                MM_FREE(map);
                MM_FREE(next);
                MM_FREE(loopKinds);
                return false;
            }
        }
        at += VM_InstructionSize(word);
    }
    m_handlers = handlers;
    m_offsetMap = map;
    m_nextStart = next;
    m_loopKinds = loopKinds;
    m_instructionCount = count;
    // Entered last, so other buffers can find only tables that passed the checks.
    cache[m_code] = this;
    return true;
}

void VMBuffer::FreePrepared()
{
    if (m_handlers == nullptr) return;
    auto& cache = PreparedCache();
    auto found = cache.find(m_code);
    // A buffer that borrowed its tables fails this test and just drops its pointers.
    if (found != cache.end() && found->second == this) {
        MM_FREE(m_handlers);
        MM_FREE(m_offsetMap);
        MM_FREE(m_nextStart);
        MM_FREE(m_loopKinds);
        cache.erase(found);
    }
    m_handlers = nullptr;
    m_offsetMap = nullptr;
    m_nextStart = nullptr;
    m_loopKinds = nullptr;
}

const char* VMBuffer_LastPrepareError()
{
    return PrepareError().c_str();
}

int32_t VMBuffer_CacheCount()
{
    return static_cast<int32_t>(PreparedCache().size());
}
