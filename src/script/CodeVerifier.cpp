#include "script/CodeVerifier.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/BuiltinVariables.h"
#include "core/VariableNames.h"
#include "script/BuiltinFunctions.h"
#include "script/InterpreterMachine.h"
#include "script/Scripts.h"

namespace {

int32_t g_lastOffset = -1;

// What a stack slot holds, as far as the handlers that read it care: plain 4 or 8 bytes, a string reference
// (8 bytes) or a full 16-byte value.
enum VerifySlotKind : uint8_t
{
    VSLOT_R4,
    VSLOT_R8,
    VSLOT_STRING,
    VSLOT_VALUE,
    VSLOT_ENV, // a with-block's saved self and other and its instance list (any number of words)
};

// One slot; a 4-byte integer pushed as a constant keeps its value (a variable reference may take its scope from
// such a constant).
struct VerifySlot
{
    VerifySlotKind kind;
    bool known;
    int32_t value;
    bool operator==(const VerifySlot& o) const
    {
        return kind == o.kind && known == o.known && (!known || value == o.value);
    }
};

using VerifyStack = std::vector<VerifySlot>; // back() is the top

// Scopes that change what a variable reference takes from the stack.
constexpr int32_t kVerifyScopeStackTarget = -9;
constexpr int32_t kVerifyScopeContainerKey = -10;
constexpr int32_t kVerifyScopeArgumentSlot = -13; // the id is a slot and depth, not a variable
constexpr int32_t kVerifyScopeLocal = -7;         // the id names a cell of the locals object (any id is one)

// The slot a typed value of that type code occupies (-1: no such slot).
int KindOfType(uint32_t type)
{
    switch (type) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_LONG: return VSLOT_R8;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT:
    case VM_TYPE_BOOL: return VSLOT_R4;
    case VM_TYPE_VARIABLE: return VSLOT_VALUE;
    case VM_TYPE_STRING: return VSLOT_STRING;
    default: return -1;
    }
}

// Built-in functions that steer the running frame's exception handling with code positions taken from the
// stack; sent code may not call them.
bool IsFrameIntrinsic(const char* name)
{
    static const char* const kNames[] = {"@@try_hook@@", "@@try_unhook@@", "@@finish_catch@@",
                                         "@@finish_finally@@"};
    for (const char* n : kNames)
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

// The typed operators whose 8-byte result is a string: two strings joined, a string repeated by a count (left
// and right are the declared types below and on top).
bool TypedStringResult(uint32_t opcode, uint32_t left, uint32_t right)
{
    if (opcode == VM_OP_ADD) return left == VM_TYPE_STRING && right == VM_TYPE_STRING;
    if (opcode == VM_OP_MUL)
        return right == VM_TYPE_STRING && (left == VM_TYPE_DOUBLE || left == VM_TYPE_FLOAT || left == VM_TYPE_INT);
    return false;
}

// What a slot kind holds, as a refusal names it.
const char* SlotText(int kind)
{
    switch (kind) {
    case VSLOT_R4: return "a 4-byte slot (type i, f or b)";
    case VSLOT_R8: return "an 8-byte number (type d or l)";
    case VSLOT_STRING: return "a string (type s)";
    case VSLOT_VALUE: return "a value (type v)";
    default: return "a with-block's record";
    }
}

// The bytes a slot takes on the stack (a with-block's record is never moved by bytes).
int32_t SlotBytes(int kind)
{
    switch (kind) {
    case VSLOT_R4: return 4;
    case VSLOT_R8:
    case VSLOT_STRING: return 8;
    case VSLOT_VALUE: return 16;
    default: return -1;
    }
}

// The instruction's name as the assembly text writes it, with its type letters.
std::string InstructionText(uint32_t word)
{
    static const char kLetters[] = "dfilbvs";
    auto letter = [](uint32_t t) { return t < 7 ? std::string(1, kLetters[t]) : t == 15 ? "e" : std::to_string(t); };
    const std::string t1 = letter(VM_Type1(word)), t2 = letter(VM_Type2(word));
    switch (VM_Opcode(word)) {
    case VM_OP_PUSH: return "push." + t1;
    case VM_OP_PUSH_LOCAL: return "pushloc";
    case VM_OP_PUSH_GLOBAL: return "pushglb";
    case VM_OP_PUSH_BUILTIN: return "pushbltn";
    case VM_OP_PUSH_IMMEDIATE: return "pushi.e";
    case VM_OP_POP:
    case VM_OP_POPV: return "pop." + t1 + "." + t2;
    case VM_OP_DUP: return "dup." + t1;
    case VM_OP_CONV: return "conv." + t1 + "." + t2;
    case VM_OP_MUL: return "mul." + t1 + "." + t2;
    case VM_OP_DIV: return "div." + t1 + "." + t2;
    case VM_OP_REM: return "rem." + t1 + "." + t2;
    case VM_OP_MOD: return "mod." + t1 + "." + t2;
    case VM_OP_ADD: return "add." + t1 + "." + t2;
    case VM_OP_SUB: return "sub." + t1 + "." + t2;
    case VM_OP_AND: return "and." + t1 + "." + t2;
    case VM_OP_OR: return "or." + t1 + "." + t2;
    case VM_OP_XOR: return "xor." + t1 + "." + t2;
    case VM_OP_NEG: return "neg." + t1;
    case VM_OP_NOT: return "not." + t1;
    case VM_OP_SHL: return "shl." + t1 + "." + t2;
    case VM_OP_SHR: return "shr." + t1 + "." + t2;
    case VM_OP_SET: return "cmp." + t1 + "." + t2;
    case VM_OP_B: return "b";
    case VM_OP_BT: return "bt";
    case VM_OP_BF: return "bf";
    case VM_OP_CALL: return "call";
    case VM_OP_CALLV: return "callv";
    case VM_OP_PUSHENV: return "pushenv";
    case VM_OP_POPENV: return "popenv";
    case VM_OP_RET: return "ret." + t1;
    case VM_OP_EXIT: return "exit";
    case VM_OP_POPZ: return "popz." + t1;
    case VM_OP_BREAK: return "break " + std::to_string(VM_ShortField(word));
    default: {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", word);
        return "instruction " + std::string(text);
    }
    }
}

class CodeWalk
{
public:
    CodeWalk(const uint8_t* code, int32_t size, int32_t strings, std::string* why, const VMVerifyOptions& options,
             VMVerifyFacts* facts)
        : m_code(code), m_size(size), m_strings(strings), m_why(why), m_options(options), m_facts(facts)
    {
    }

    bool Run()
    {
        if (m_code == nullptr || m_size <= 0) return Fail(0, "the code is empty");
        if (m_size % 4 != 0) return Fail(0, "the code size %d is not a whole number of words", m_size);
        if (m_size > m_options.maxCode) return Fail(0, "the code is %d bytes long (at most %d)", m_size,
                                                    m_options.maxCode);
        if (!Scan()) return false;
        m_work.emplace_back(0, VerifyStack{});
        while (!m_work.empty()) {
            auto [at, stack] = std::move(m_work.back());
            m_work.pop_back();
            if (!WalkFrom(at, std::move(stack))) return false;
        }
        return true;
    }

private:
    bool Fail(int32_t at, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        char text[320];
        va_list list;
        va_start(list, format);
        std::vsnprintf(text, sizeof text, format, list);
        va_end(list);
        if (m_why != nullptr) *m_why = "at " + std::to_string(at) + ": " + text;
        g_lastOffset = at;
        return false;
    }

    uint32_t WordAt(int32_t at) const
    {
        uint32_t w;
        std::memcpy(&w, m_code + at, 4);
        return w;
    }

    bool IsBranch(uint32_t word) const
    {
        const uint32_t op = VM_Opcode(word);
        if (op == VM_OP_B || op == VM_OP_BT || op == VM_OP_BF) return true;
        // With-blocks carry offsets too (game code only; the leave form of popenv has none).
        if (!m_options.gameCode) return false;
        if (op == VM_OP_POPENV) return ((word >> 16) & 0xFFu) != 0xF0u;
        return op == VM_OP_PUSHENV;
    }

    // Instruction starts (every instruction and operand inside the code) and branch targets.
    bool Scan()
    {
        m_start.assign(static_cast<size_t>(m_size / 4 + 1), 0);
        for (int32_t at = 0; at < m_size;) {
            const int32_t size = VM_InstructionSize(WordAt(at));
            if (size > m_size - at) return Fail(at, "the instruction's operand runs past the end of the code");
            m_start[static_cast<size_t>(at / 4)] = 1;
            at += size;
        }
        m_start[static_cast<size_t>(m_size / 4)] = 1;
        for (int32_t at = 0; at < m_size; at += VM_InstructionSize(WordAt(at))) {
            const uint32_t word = WordAt(at);
            if (!IsBranch(word)) continue;
            const int64_t target = int64_t{at} + int64_t{VM_BranchOffset(word)} * 4;
            // An expression branches forward only: code that could go round a loop could hold the game for ever.
            // The game's own code has its loops.
            if (target <= at && !m_options.gameCode)
                return Fail(at, "the branch goes back to %lld", static_cast<long long>(target));
            if (target < 0 || target > m_size || m_start[static_cast<size_t>(target / 4)] == 0)
                return Fail(at, "the branch goes to %lld, which is not an instruction of the code",
                            static_cast<long long>(target));
            m_targets.emplace(static_cast<int32_t>(target), VerifyStack{});
        }
        return true;
    }

    // ---- the value stack ----

    bool Pop(VerifyStack& s, int kind, int32_t at, VerifySlot* out = nullptr)
    {
        if (s.empty()) return Fail(at, "the instruction takes a value from an empty stack");
        if (s.back().kind != kind) {
            // What converts one into the other, when a conversion can.
            const char* hint = "";
            if (s.back().kind == VSLOT_VALUE && kind != VSLOT_ENV)
                hint = kind == VSLOT_R4 ? " (conv.v.b, conv.v.i or conv.v.f makes one of it)"
                       : kind == VSLOT_R8 ? " (conv.v.d or conv.v.l makes one of it)"
                                          : " (conv.v.s makes one of it)";
            else if (kind == VSLOT_VALUE && s.back().kind != VSLOT_ENV)
                hint = s.back().kind == VSLOT_R4   ? " (conv.b.v, conv.i.v or conv.f.v makes a value of it)"
                       : s.back().kind == VSLOT_R8 ? " (conv.d.v or conv.l.v makes a value of it)"
                                                   : " (conv.s.v makes a value of it)";
            return Fail(at, "%s expects %s on top of the stack, and finds %s there%s", InstructionText(m_word).c_str(),
                        SlotText(kind), SlotText(s.back().kind), hint);
        }
        if (out != nullptr) *out = s.back();
        s.pop_back();
        return true;
    }
    bool PopType(VerifyStack& s, uint32_t type, int32_t at)
    {
        const int kind = KindOfType(type);
        if (kind < 0) return Fail(at, "the instruction takes a value of type %u", type);
        return Pop(s, kind, at);
    }
    // What the operators' full-value read takes: a typed slot, or nothing for type 9.
    bool PopAsValue(VerifyStack& s, uint32_t type, int32_t at)
    {
        if (type == VM_TYPE_UNDEFINED) return true;
        return PopType(s, type, at);
    }
    bool Push(VerifyStack& s, int kind, int32_t at, bool known = false, int32_t value = 0)
    {
        if (static_cast<int32_t>(s.size()) >= m_options.maxDepth)
            return Fail(at, "the value stack grows deeper than %d slots", m_options.maxDepth);
        s.push_back(VerifySlot{static_cast<VerifySlotKind>(kind), known, value});
        return true;
    }
    bool PushType(VerifyStack& s, uint32_t type, int32_t at)
    {
        const int kind = KindOfType(type);
        if (kind < 0) return Fail(at, "the instruction makes a value of type %u", type);
        return Push(s, kind, at);
    }

    // ---- tables ----

    bool VariableInRange(int32_t id) const
    {
        return (id >= 0 && id < Variable_BuiltIn_Count()) ||
               (id >= VARIABLE_ID_USER_BASE && id < Code_Variable_UserIdEnd());
    }

    // What a variable reference takes from the stack (index, scope, then the target or container and key).
    bool ReferencePops(uint32_t word, uint32_t ref, bool forPush, VerifyStack& s, int32_t at)
    {
        const int32_t id = static_cast<int32_t>(ref & 0x07FFFFFFu);
        const bool b28 = (ref & (1u << 28)) != 0;
        const bool scopeInWord = (ref & (1u << 29)) != 0;
        const bool instance = (ref & (1u << 30)) != 0;
        const bool noIndex = (ref & (1u << 31)) != 0;
        const bool popIndex = !noIndex || (forPush && b28);
        if (popIndex && !Pop(s, VSLOT_R4, at)) return false;
        int32_t scope = 0;
        if (scopeInWord) {
            scope = VM_ShortField(word) + (instance ? 100000 : 0);
        } else {
            VerifySlot slot{};
            if (!Pop(s, VSLOT_R4, at, &slot)) return false;
            if (!slot.known) return Fail(at, "the variable's scope is computed while the code runs");
            scope = slot.value;
        }
        if (scope == kVerifyScopeStackTarget && !Pop(s, VSLOT_VALUE, at)) return false;
        if (scope == kVerifyScopeContainerKey && (!Pop(s, VSLOT_VALUE, at) || !Pop(s, VSLOT_VALUE, at))) return false;
        if (scope != kVerifyScopeArgumentSlot && scope != kVerifyScopeLocal && !VariableInRange(id))
            return Fail(at, "variable %d is not in the variable tables", id);
        return true;
    }

    // A built-in, a script, the script whose id argument 0 holds (499999), or an extension function (from
    // 500000: an index no extension gives calls nothing and yields undefined).
    bool FunctionInRange(int32_t id, int32_t argc, int32_t at)
    {
        if (id >= 0 && id < FUNCTION_ID_SCRIPT_BASE) {
            const BuiltinFunctionDef* entry = Code_Function_Entry(id);
            if (entry == nullptr) return Fail(at, "function %d is not in the function table", id);
            if (IsFrameIntrinsic(entry->name) && !m_options.gameCode)
                return Fail(at, "%s may not be called here", entry->name);
            return true;
        }
        if (id >= FUNCTION_ID_SCRIPT_BASE && id - FUNCTION_ID_SCRIPT_BASE < Script_Count()) return true;
        if (id == FUNCTION_ID_EXTENSION_BASE - 1) {
            if (argc < 1) return Fail(at, "a call of the script whose id is argument 0 has no arguments");
            return true;
        }
        if (id >= FUNCTION_ID_EXTENSION_BASE) return true;
        return Fail(at, "function %d is not a built-in function, a script or an extension function", id);
    }

    // ---- one instruction ----

    enum class Next
    {
        Fall,
        Jump,
        End,
        Fail,
    };

    Next Step(int32_t at, VerifyStack& s, int32_t* target)
    {
        const uint32_t word = WordAt(at);
        m_word = word;
        const int32_t size = VM_InstructionSize(word);
        const uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
        const uint8_t* operand = m_code + at + 4;
        const auto ok = [](bool good) { return good ? Next::Fall : Next::Fail; };
        switch (VM_Opcode(word)) {
        case VM_OP_PUSH:
            switch (t1) {
            case VM_TYPE_DOUBLE:
            case VM_TYPE_FLOAT:
            case VM_TYPE_LONG:
            case VM_TYPE_BOOL: return ok(PushType(s, t1, at));
            case VM_TYPE_INT: return ok(Push(s, VSLOT_R4, at, true, VM_Load<int32_t>(operand)));
            case VM_TYPE_VARIABLE:
                return ok(ReferencePops(word, VM_Load<uint32_t>(operand), true, s, at) && Push(s, VSLOT_VALUE, at));
            case VM_TYPE_STRING:
                if (VM_GameString(VM_Load<int32_t>(operand)) == nullptr)
                    return ok(Fail(at, "string %d is not in the game's string table", VM_Load<int32_t>(operand)));
                return ok(Push(s, VSLOT_STRING, at));
            case VM_TYPE_DEBUG_STRING: {
                const int32_t n = VM_Load<int32_t>(operand);
                if (n < 0 || n >= m_strings) return ok(Fail(at, "string %d is not in the code's string list", n));
                return ok(Push(s, VSLOT_STRING, at));
            }
            case VM_TYPE_IMMEDIATE: return ok(Push(s, VSLOT_R4, at, true, VM_ShortField(word)));
            default: return ok(Fail(at, "push of type %u", t1));
            }
        case VM_OP_PUSH_LOCAL:
        case VM_OP_PUSH_GLOBAL:
        case VM_OP_PUSH_BUILTIN: {
            if (size < 8) return ok(Fail(at, "the variable push has no operand"));
            const int32_t id = static_cast<int32_t>(VM_Load<uint32_t>(operand) & 0x07FFFFFFu);
            const bool inRange = VM_Opcode(word) == VM_OP_PUSH_BUILTIN ? id < Variable_BuiltIn_Count()
                                 : VM_Opcode(word) == VM_OP_PUSH_LOCAL   ? true
                                                                         : VariableInRange(id);
            if (!inRange) return ok(Fail(at, "variable %d is not in the variable tables", id));
            return ok(Push(s, VSLOT_VALUE, at));
        }
        case VM_OP_PUSH_IMMEDIATE: return ok(Push(s, VSLOT_R4, at, true, VM_ShortField(word)));
        case VM_OP_POPV:
            if (t1 != VM_TYPE_IMMEDIATE) return ok(NotAllowed(at, word));
            return ok(PopSwap(word, s, at));
        case VM_OP_POP: {
            if (t1 == VM_TYPE_IMMEDIATE) return ok(PopSwap(word, s, at));
            if (t1 != VM_TYPE_INT && t1 != VM_TYPE_VARIABLE) return ok(Fail(at, "pop of type %u", t1));
            // The delete form takes no value and leaves a value (true or false) in its place.
            if (t1 == VM_TYPE_VARIABLE && t2 == VM_TYPE_DELETE)
                return ok(ReferencePops(word, VM_Load<uint32_t>(operand), false, s, at) && Push(s, VSLOT_VALUE, at));
            const bool valueType = t2 == VM_TYPE_DOUBLE || t2 == VM_TYPE_INT || t2 == VM_TYPE_LONG ||
                                   t2 == VM_TYPE_BOOL || t2 == VM_TYPE_VARIABLE || t2 == VM_TYPE_STRING;
            if (!valueType && !(t1 == VM_TYPE_VARIABLE && t2 == VM_TYPE_UNDEFINED))
                return ok(Fail(at, "pop of a value of type %u", t2));
            const uint32_t ref = VM_Load<uint32_t>(operand);
            if (t1 == VM_TYPE_INT) return ok(PopType(s, t2, at) && ReferencePops(word, ref, false, s, at));
            if (!ReferencePops(word, ref, false, s, at)) return Next::Fail;
            return ok(t2 == VM_TYPE_UNDEFINED || PopType(s, t2, at));
        }
        case VM_OP_DUP: return ok(Dup(word, s, at));
        case VM_OP_CONV:
            if ((VM_KindField(word) & 3u) != 0)
                return ok(PopAsValue(s, t1, at) &&
                          Push(s, (VM_KindField(word) & 1u) != 0 ? VSLOT_R4 : VSLOT_VALUE, at));
            if (t1 == VM_TYPE_INT && t2 == VM_TYPE_VARIABLE) {
                // An integer constant made a value keeps its value (the positions a try block hands its hook).
                VerifySlot from{};
                return ok(Pop(s, VSLOT_R4, at, &from) && Push(s, VSLOT_VALUE, at, from.known, from.value));
            }
            return ok(PopType(s, t1, at) && PushType(s, t2, at));
        case VM_OP_MUL:
        case VM_OP_DIV:
        case VM_OP_REM:
        case VM_OP_MOD:
        case VM_OP_ADD:
        case VM_OP_SUB:
        case VM_OP_AND:
        case VM_OP_OR:
        case VM_OP_XOR:
        case VM_OP_SHL:
        case VM_OP_SHR: {
            const int32_t width = VM_BinaryResultWidth(word);
            if (width < 0) return ok(PopAsValue(s, t1, at) && PopAsValue(s, t2, at) && Push(s, VSLOT_VALUE, at));
            int kind = width == 16 ? VSLOT_VALUE : width == 8 ? VSLOT_R8 : VSLOT_R4;
            if (width == 8 && TypedStringResult(VM_Opcode(word), t2, t1)) kind = VSLOT_STRING;
            return ok(PopType(s, t1, at) && PopType(s, t2, at) && Push(s, kind, at));
        }
        case VM_OP_NEG:
        case VM_OP_NOT: {
            const uint32_t selector = VM_KindField(word);
            if (selector == 1 || selector == 2) {
                const bool flag = VM_Opcode(word) == VM_OP_NOT && selector == 1;
                return ok(PopAsValue(s, t1, at) && Push(s, flag ? VSLOT_R4 : VSLOT_VALUE, at));
            }
            if (t1 == VM_TYPE_STRING) return ok(PopType(s, t1, at) && Push(s, VSLOT_VALUE, at));
            return ok(PopType(s, t1, at) && PushType(s, t1, at));
        }
        case VM_OP_SET:
            if (VM_KindField(word) >= 7)
                return ok(PopAsValue(s, t1, at) && PopAsValue(s, t2, at) && Push(s, VSLOT_R4, at));
            return ok(PopType(s, t1, at) && PopType(s, t2, at) && Push(s, VSLOT_R4, at));
        case VM_OP_B: *target = at + VM_BranchOffset(word) * 4; return Next::Jump;
        case VM_OP_BT:
        case VM_OP_BF:
            if (!Pop(s, VSLOT_R4, at)) return Next::Fail;
            m_work.emplace_back(at + VM_BranchOffset(word) * 4, s);
            return Next::Fall;
        case VM_OP_CALLV: {
            // A function value, the self to call it with, then the arguments.
            if (!m_options.gameCode) return ok(NotAllowed(at, word));
            const int32_t argc = static_cast<int32_t>(word & 0xFFFFu);
            if (!Pop(s, VSLOT_VALUE, at) || !Pop(s, VSLOT_VALUE, at)) return Next::Fail;
            for (int32_t i = 0; i < argc; ++i)
                if (!Pop(s, VSLOT_VALUE, at)) return Next::Fail;
            return ok(Push(s, VSLOT_VALUE, at));
        }
        case VM_OP_PUSHENV: {
            if (!m_options.gameCode) return ok(NotAllowed(at, word));
            if ((word & 0x00800000u) != 0) {
                if (!Pop(s, VSLOT_VALUE, at)) return Next::Fail;
            } else {
                VerifySlot target{};
                if (!Pop(s, VSLOT_R4, at, &target)) return Next::Fail;
                // A target taken from the stack as a value (-9) comes with that value below it.
                if (!target.known) return ok(Fail(at, "the with-block's target is computed while the code runs"));
                if (target.value == kVerifyScopeStackTarget && !Pop(s, VSLOT_VALUE, at)) return Next::Fail;
            }
            if (!Push(s, VSLOT_ENV, at)) return Next::Fail;
            // No instance to run for: straight to the block's popenv, with the block's record.
            m_work.emplace_back(at + VM_BranchOffset(word) * 4, s);
            return Next::Fall;
        }
        case VM_OP_POPENV: {
            if (!m_options.gameCode) return ok(NotAllowed(at, word));
            if (s.empty() || s.back().kind != VSLOT_ENV) return ok(Fail(at, "popenv outside a with-block"));
            if (((word >> 16) & 0xFFu) != 0xF0u) m_work.emplace_back(at + VM_BranchOffset(word) * 4, s);
            s.pop_back();
            return Next::Fall;
        }
        case VM_OP_CALL: {
            if (t1 != VM_TYPE_INT) return ok(Fail(at, "call of type %u", t1));
            const int32_t id = VM_Load<int32_t>(operand);
            const int32_t argc = static_cast<int32_t>(word & 0xFFFFu);
            if (!FunctionInRange(id, argc, at)) return Next::Fail;
            VerifySlot first[2]{};
            for (int32_t i = 0; i < argc; ++i)
                if (!Pop(s, VSLOT_VALUE, at, i < 2 ? &first[i] : nullptr)) return Next::Fail;
            if (!Push(s, VSLOT_VALUE, at)) return Next::Fail;
            if (m_options.gameCode && IsTryHook(id) && !TryPositions(first, argc, s, at)) return Next::Fail;
            return Next::Fall;
        }
        case VM_OP_RET:
            if (t1 != VM_TYPE_IMMEDIATE && !PopType(s, t1, at)) return Next::Fail;
            return Next::End;
        case VM_OP_EXIT: return EndOfRun(s, at) ? Next::End : Next::Fail;
        case VM_OP_POPZ: return ok(PopType(s, t1, at));
        case VM_OP_BREAK: return ok(Break(word, s, at));
        default: return ok(NotAllowed(at, word));
        }
    }

    bool NotAllowed(int32_t at, uint32_t word)
    {
        if (m_options.gameCode) return Fail(at, "instruction %08x is not one that game code may use", word);
        return Fail(at, "instruction %08x is not one that sent code may use", word);
    }
    bool BreakNotAllowed(int32_t at, uint32_t word)
    {
        if (m_options.gameCode) return Fail(at, "break %d is not one that game code may use", VM_ShortField(word));
        return Fail(at, "break %d is not one that sent code may use", VM_ShortField(word));
    }

    // The pop swap form: the top slot (of the width type 2 gives, none for other types) goes below the next j*4
    // bytes, then k*4 bytes leave the top. Both must be whole slots of this walk's stack: a swap that reached
    // below it, split a slot or moved the top above the last value would have the interpreter read bytes that
    // hold no value.
    bool PopSwap(uint32_t word, VerifyStack& s, int32_t at)
    {
        const uint32_t t2 = VM_Type2(word);
        const int32_t width = t2 == VM_TYPE_DOUBLE || t2 == VM_TYPE_LONG || t2 == VM_TYPE_STRING ? 8
                              : t2 == VM_TYPE_VARIABLE                                           ? 16
                              : t2 == VM_TYPE_FLOAT || t2 == VM_TYPE_INT || t2 == VM_TYPE_BOOL   ? 4
                                                                                                 : 0;
        const int32_t j = static_cast<int8_t>(word & 0xFFu) * 4;
        const int32_t k = static_cast<int8_t>((word >> 8) & 0xFFu) * 4;
        if (j < 0 || k < 0)
            return Fail(at, "the pop swap form moves %d and %d bytes, which must not be negative", j, k);
        if (width > 0) {
            if (s.empty()) return Fail(at, "the instruction takes a value from an empty stack");
            if (SlotBytes(s.back().kind) != width)
                return Fail(at, "%s moves %d bytes from the top of the stack, and finds %s there",
                            InstructionText(word).c_str(), width, SlotText(s.back().kind));
            size_t below = 0;
            int32_t bytes = 0;
            while (bytes < j) {
                if (below + 1 >= s.size())
                    return Fail(at, "%s moves the top below %d bytes, more than the stack holds under it",
                                InstructionText(word).c_str(), j);
                const int32_t w = SlotBytes(s[s.size() - 2 - below].kind);
                if (w < 0)
                    return Fail(at, "%s moves the top below a with-block's record", InstructionText(word).c_str());
                bytes += w;
                ++below;
            }
            if (bytes != j)
                return Fail(at, "%s moves the top below %d bytes, which end inside a stack slot",
                            InstructionText(word).c_str(), j);
            std::rotate(s.end() - 1 - static_cast<std::ptrdiff_t>(below), s.end() - 1, s.end());
        }
        int32_t dropped = 0;
        while (dropped < k) {
            if (s.empty() || SlotBytes(s.back().kind) < 0)
                return Fail(at, "%s drops %d bytes, more than the stack's values above a with-block or its bottom",
                            InstructionText(word).c_str(), k);
            dropped += SlotBytes(s.back().kind);
            s.pop_back();
        }
        if (dropped != k)
            return Fail(at, "%s drops %d bytes, which end inside a stack slot", InstructionText(word).c_str(), k);
        return true;
    }

    // A run that ends (exit, or the end of the code) hands the top 16 bytes to its caller as the result when
    // that much is left: they must be one full value, not typed slots that would be read as one.
    bool EndOfRun(const VerifyStack& s, int32_t at)
    {
        int32_t bytes = 0;
        for (const VerifySlot& slot : s)
            bytes += slot.kind == VSLOT_R4 ? 4 : slot.kind == VSLOT_VALUE ? 16 : slot.kind == VSLOT_ENV ? 24 : 8;
        if (bytes < 16 || s.back().kind == VSLOT_VALUE) return true;
        // Leaving the game's code from inside a with-block: its record is on top, so this code has no result.
        if (s.back().kind == VSLOT_ENV && m_options.gameCode) {
            if (m_facts != nullptr) m_facts->resultOnTop = false;
            return true;
        }
        return Fail(at, "the code ends with a typed slot on top, which would be taken as its result");
    }

    static bool IsTryHook(int32_t id)
    {
        const BuiltinFunctionDef* entry = id >= 0 && id < FUNCTION_ID_SCRIPT_BASE ? Code_Function_Entry(id) : nullptr;
        return entry != nullptr && std::strcmp(entry->name, "@@try_hook@@") == 0;
    }

    // A try block's catch and finally positions: the code there runs when an exception is caught, with the stack
    // as the hook's call left it (the exception value in place of the call's result). Each must be a constant
    // instruction position of this code (or -1), and the code from there is walked like any other.
    bool TryPositions(const VerifySlot* positions, int32_t argc, const VerifyStack& s, int32_t at)
    {
        if (argc != 2) return Fail(at, "the try hook takes 2 arguments, not %d", argc);
        for (int k = 0; k < 2; ++k) {
            if (!positions[k].known) return Fail(at, "the try block's positions are computed while the code runs");
            const int32_t p = positions[k].value;
            if (p == -1) continue;
            if (p < 0 || p >= m_size || p % 4 != 0 || m_start[static_cast<size_t>(p / 4)] == 0)
                return Fail(at, "the try block's position %d is not an instruction of the code", p);
            m_targets.emplace(p, VerifyStack{});
            m_work.emplace_back(p, s);
        }
        return true;
    }

    bool Dup(uint32_t word, VerifyStack& s, int32_t at)
    {
        const uint32_t type = VM_Type1(word);
        const uint32_t field = word & 0xFFFFu;
        const int32_t n = static_cast<int32_t>(s.size());
        if ((field & 0x8000u) == 0) {
            const int kind = KindOfType(type);
            if (kind < 0) return Fail(at, "dup of type %u", type);
            const int32_t count = static_cast<int32_t>(field & 0x7FFFu) + 1;
            if (count > n) return Fail(at, "dup of %d slots from a stack of %d", count, n);
            if (n + count > m_options.maxDepth)
                return Fail(at, "the value stack grows deeper than %d slots", m_options.maxDepth);
            for (int32_t k = n - count; k < n; ++k)
                if (s[static_cast<size_t>(k)].kind != kind)
                    return Fail(at, "%s copies %d slots, each %s, and finds %s among them",
                                InstructionText(word).c_str(), count, SlotText(kind),
                                SlotText(s[static_cast<size_t>(k)].kind));
            for (int32_t k = n - count; k < n; ++k)
                s.push_back(s[static_cast<size_t>(k)]);
            return true;
        }
        int kind = -1;
        if (type == VM_TYPE_INT) kind = VSLOT_R4;
        if (type == VM_TYPE_VARIABLE) kind = VSLOT_VALUE;
        if (kind < 0) return Fail(at, "swap of type %u", type);
        const int32_t a = static_cast<int32_t>(field & 0x7FFu);
        const int32_t b = static_cast<int32_t>((field >> 11) & 0xFu);
        if (a == 0 || b == 0) return true;
        if (a + b > n) return Fail(at, "swap of %d and %d slots from a stack of %d", a, b, n);
        for (int32_t k = n - a - b; k < n; ++k)
            if (s[static_cast<size_t>(k)].kind != kind)
                return Fail(at, "%s swaps slots, each %s, and finds %s among them", InstructionText(word).c_str(),
                            SlotText(kind), SlotText(s[static_cast<size_t>(k)].kind));
        // The top a slots go below the next b.
        std::rotate(s.begin() + (n - a - b), s.begin() + (n - a), s.end());
        return true;
    }

    bool Break(uint32_t word, VerifyStack& s, int32_t at)
    {
        switch (VM_ShortField(word)) {
        case VM_BREAK_CHKINDEX:
            if (s.empty() || s.back().kind != VSLOT_R4) return Fail(at, "chkindex without an index on top");
            return true;
        case VM_BREAK_PUSHAF: return Pop(s, VSLOT_R4, at) && Pop(s, VSLOT_VALUE, at) && Push(s, VSLOT_VALUE, at);
        case VM_BREAK_SETOWNER: return Pop(s, VSLOT_R4, at);
        case VM_BREAK_POPAF:
            if (!m_options.gameCode) return BreakNotAllowed(at, word);
            return Pop(s, VSLOT_R4, at) && Pop(s, VSLOT_VALUE, at) && Pop(s, VSLOT_VALUE, at);
        case VM_BREAK_PUSHAC:
            if (!m_options.gameCode) return BreakNotAllowed(at, word);
            return Pop(s, VSLOT_R4, at) && Pop(s, VSLOT_VALUE, at) && Push(s, VSLOT_VALUE, at);
        case VM_BREAK_ISSTATICOK: return Push(s, VSLOT_R4, at);
        case VM_BREAK_SETSTATIC:
        case VM_BREAK_SAVEAREF:
        case VM_BREAK_RESTOREAREF: return true;
        case VM_BREAK_ISNULLISH:
            if (s.empty() || s.back().kind != VSLOT_VALUE) return Fail(at, "isnullish without a value on top");
            return Push(s, VSLOT_R4, at);
        default: return BreakNotAllowed(at, word);
        }
    }

    // Arrival at a branch target: the stack must have the same shape on every way in; constants that differ
    // become unknown. False when nothing changed (the code from here was walked with this stack already).
    bool Arrive(int32_t at, VerifyStack& s, bool* failed)
    {
        *failed = false;
        auto found = m_targets.find(at);
        if (found == m_targets.end()) return true;
        auto& seen = m_seen[at];
        VerifyStack& stored = found->second;
        if (!seen) {
            seen = true;
            stored = s;
            return true;
        }
        if (stored.size() != s.size()) {
            *failed = true;
            return Fail(at, "the stack differs in depth on two ways into the instruction");
        }
        bool changed = false;
        for (size_t k = 0; k < s.size(); ++k) {
            VerifySlot& a = stored[k];
            const VerifySlot& b = s[k];
            if (a.kind != b.kind) {
                *failed = true;
                return Fail(at, "the stack differs in type on two ways into the instruction");
            }
            if (a.known && (!b.known || a.value != b.value)) {
                a.known = false;
                changed = true;
            }
        }
        if (!changed) return false;
        s = stored;
        return true;
    }

    bool WalkFrom(int32_t at, VerifyStack s)
    {
        for (;;) {
            if (++m_steps > 4 * int64_t{m_options.maxCode}) return Fail(at, "the code's paths are too many to follow");
            bool failed = false;
            if (!Arrive(at, s, &failed)) return !failed;
            if (at >= m_size) return EndOfRun(s, at);
            int32_t target = 0;
            switch (Step(at, s, &target)) {
            case Next::Fall: at += VM_InstructionSize(WordAt(at)); break;
            case Next::Jump: at = target; break;
            case Next::End: return true;
            case Next::Fail: return false;
            }
        }
    }

    const uint8_t* m_code;
    int32_t m_size;
    int32_t m_strings;
    std::string* m_why;
    VMVerifyOptions m_options;
    VMVerifyFacts* m_facts;
    uint32_t m_word = 0; // the instruction being walked
    std::vector<uint8_t> m_start;
    std::unordered_map<int32_t, VerifyStack> m_targets;
    std::unordered_map<int32_t, bool> m_seen;
    std::vector<std::pair<int32_t, VerifyStack>> m_work;
    int64_t m_steps = 0;
};

} // namespace

bool VM_VerifyCode(const uint8_t* code, int32_t size, int32_t debugStringCount, std::string* why,
                   const VMVerifyOptions& options, VMVerifyFacts* facts)
{
    if (why != nullptr) why->clear();
    g_lastOffset = -1;
    if (facts != nullptr) *facts = VMVerifyFacts{};
    CodeWalk walk(code, size, debugStringCount, why, options, facts);
    return walk.Run();
}

int32_t VM_LastVerifyOffset()
{
    return g_lastOffset;
}
