// A small assembler for interpreter bytecode, so that test programs read as instruction listings:
//
//   BytecodeAssembler a;
//   auto loop = a.NewLabel();
//   a.PushI(0).PopLocal(kI)
//    .Bind(loop).PushLocal(kI).PushI(10).Set(CMP_LT, T_V, T_I).Bf(end) ...
//
// Type arguments are the interpreter's type codes; binary operators and comparisons take the left operand's
// type first (the value below the top), then the right operand's (the top).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/Interpreter.h"

class BytecodeAssembler
{
public:
    using Label = int32_t;
    static constexpr uint32_t T_D = VM_TYPE_DOUBLE, T_F = VM_TYPE_FLOAT, T_I = VM_TYPE_INT, T_L = VM_TYPE_LONG,
                              T_B = VM_TYPE_BOOL, T_V = VM_TYPE_VARIABLE, T_S = VM_TYPE_STRING,
                              T_DS = VM_TYPE_DEBUG_STRING, T_DEL = VM_TYPE_DELETE, T_U = VM_TYPE_UNDEFINED,
                              T_E = VM_TYPE_IMMEDIATE;
    enum Compare
    {
        CMP_LT = 1,
        CMP_LE = 2,
        CMP_EQ = 3,
        CMP_NE = 4,
        CMP_GE = 5,
        CMP_GT = 6,
    };

    // The 32-bit variable reference: the scope in the word (bit 29), no array index (bit 31) unless
    // indexOnStack, bit 28 for prepare-write (push) or undeletable (pop).
    static uint32_t Ref(int32_t id, bool indexOnStack = false, bool bit28 = false, bool scopeOnStack = false);

    Label NewLabel();
    BytecodeAssembler& Bind(Label label);
    int32_t Position() const { return static_cast<int32_t>(m_code.size()); }

    // Raw words and operands (for malformed code).
    BytecodeAssembler& Word(uint32_t word);
    BytecodeAssembler& U32(uint32_t value);
    BytecodeAssembler& U64(uint64_t value);

    // Constants.
    BytecodeAssembler& PushD(double value);
    BytecodeAssembler& PushF(float value);
    BytecodeAssembler& PushI(int32_t value);
    BytecodeAssembler& PushL(int64_t value);
    BytecodeAssembler& PushB(bool value);
    BytecodeAssembler& PushS(int32_t stringIndex);
    BytecodeAssembler& PushDS(int32_t stringIndex);
    BytecodeAssembler& PushE(int16_t value); // push.e: the word's own 16-bit field
    BytecodeAssembler& PushPosition(Label label); // push.i of a label's byte position (try-block positions)
    BytecodeAssembler& PushImm(int16_t value); // push.i
    // Variables: scope in the word's 16-bit field, reference operand.
    BytecodeAssembler& PushVar(int16_t scope, uint32_t ref);
    BytecodeAssembler& PushV(int16_t scope); // pushv: no operand
    BytecodeAssembler& PushLocal(int32_t id);
    BytecodeAssembler& PushGlobal(int32_t id);
    BytecodeAssembler& PushBuiltin(int32_t id);
    // pop of a value of type `valueType` (type 2) into a variable; valueFirst: type 1 = int (value on top).
    BytecodeAssembler& Pop(int16_t scope, uint32_t ref, uint32_t valueType = T_V, bool valueFirst = false);
    BytecodeAssembler& PopLocal(int32_t id) { return Pop(-7, Ref(id)); }
    BytecodeAssembler& PopSwap(uint32_t type, int8_t j, int8_t k);

    BytecodeAssembler& Binary(uint8_t opcode, uint32_t left, uint32_t right, uint32_t kind = 0, uint32_t low = 0);
    BytecodeAssembler& Add(uint32_t l, uint32_t r) { return Binary(VM_OP_ADD, l, r); }
    BytecodeAssembler& Sub(uint32_t l, uint32_t r) { return Binary(VM_OP_SUB, l, r); }
    BytecodeAssembler& Mul(uint32_t l, uint32_t r) { return Binary(VM_OP_MUL, l, r); }
    BytecodeAssembler& Div(uint32_t l, uint32_t r) { return Binary(VM_OP_DIV, l, r); }
    BytecodeAssembler& Unary(uint8_t opcode, uint32_t type, uint32_t kind = 0);
    BytecodeAssembler& Conv(uint32_t from, uint32_t to, uint32_t kind = 0);
    BytecodeAssembler& Set(uint32_t kind, uint32_t left, uint32_t right);
    BytecodeAssembler& Dup(uint32_t type, int32_t extra = 0);
    BytecodeAssembler& DupSwap(uint32_t type, int32_t a, int32_t b);
    BytecodeAssembler& Popz(uint32_t type);

    BytecodeAssembler& B(Label target);
    BytecodeAssembler& Bt(Label target);
    BytecodeAssembler& Bf(Label target);
    BytecodeAssembler& Call(int32_t functionId, int32_t argc);
    BytecodeAssembler& CallV(int32_t argc);
    BytecodeAssembler& PushEnv(Label end, bool structForm = false);
    BytecodeAssembler& PopEnv(Label body);
    BytecodeAssembler& PopEnvLeave();
    BytecodeAssembler& Ret(uint32_t type);
    BytecodeAssembler& Exit();
    BytecodeAssembler& Break(int16_t subCode);

    // The code with every label resolved (an unbound label is a test fault and throws).
    std::vector<uint8_t> Finish() const;

private:
    BytecodeAssembler& Branch(uint8_t opcode, Label target, uint32_t extraBits = 0);
    static uint32_t Make(uint8_t opcode, uint32_t type1, uint32_t type2 = 0, uint32_t low = 0);

    std::vector<uint8_t> m_code;
    std::vector<int32_t> m_labels;
    struct Fixup
    {
        int32_t at;
        Label label;
        bool absolute; // the operand word holds the label's byte position
    };
    std::vector<Fixup> m_fixups;
};
