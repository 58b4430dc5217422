/*
 * Turns chained calls into the byte code of a test program: an instruction word, then any operand
 * words, each stored low byte first. Nearly every emitter packs its fields with Make and appends
 * through Word and U32, so the byte count is also the position of the next instruction. A label
 * may be used before it is bound, because branches and pushed positions leave a fixup behind.
 * Finish resolves the fixups, so every label used must be bound before it is called.
 */
#include "support/BytecodeAssembler.h"

#include <cstring>
#include <stdexcept>

// Bits 29 and 31 are set when the scope or index is not on the stack, so the plain form has both:
// Ref(5) is 0xA0000005. The mask keeps the id out of the flag bits.
uint32_t BytecodeAssembler::Ref(int32_t id, bool indexOnStack, bool bit28, bool scopeOnStack)
{
    uint32_t r = static_cast<uint32_t>(id) & 0x07FFFFFFu;
    if (!scopeOnStack) r |= 1u << 29;
    if (!indexOnStack) r |= 1u << 31;
    if (bit28) r |= 1u << 28;
    return r;
}

// From the top: opcode (8 bits), type 2 (4), type 1 (4), low field (16). Opcode 0x12 with type 1 =
// 5, type 2 = 2 and low 0x300 gives 0x12250300. The masks stop an oversized field from spilling
// into its neighbour.
uint32_t BytecodeAssembler::Make(uint8_t opcode, uint32_t type1, uint32_t type2, uint32_t low)
{
    return (uint32_t{opcode} << 24) | ((type2 & 0xFu) << 20) | ((type1 & 0xFu) << 16) | (low & 0xFFFFu);
}

BytecodeAssembler::Label BytecodeAssembler::NewLabel()
{
    // The label is its index in this list, and -1 marks it as unbound until Bind stores a
    // position.
    m_labels.push_back(-1);
    return static_cast<Label>(m_labels.size() - 1);
}

BytecodeAssembler& BytecodeAssembler::Bind(Label label)
{
    // A position is looked up only in Finish, so binding a label again moves its earlier uses too.
    m_labels.at(static_cast<size_t>(label)) = Position();
    return *this;
}

BytecodeAssembler& BytecodeAssembler::Word(uint32_t word)
{
    return U32(word);
}

BytecodeAssembler& BytecodeAssembler::U32(uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        m_code.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
}

BytecodeAssembler& BytecodeAssembler::U64(uint64_t value)
{
    // The low half goes first, which keeps all eight bytes in low-to-high order.
    U32(static_cast<uint32_t>(value));
    return U32(static_cast<uint32_t>(value >> 32));
}

BytecodeAssembler& BytecodeAssembler::PushD(double value)
{
    uint64_t bits;
    // Copies the bit pattern, so the operand holds the exact double without a numeric conversion.
    std::memcpy(&bits, &value, 8);
    return Word(Make(VM_OP_PUSH, T_D)).U64(bits);
}

BytecodeAssembler& BytecodeAssembler::PushF(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return Word(Make(VM_OP_PUSH, T_F)).U32(bits);
}

BytecodeAssembler& BytecodeAssembler::PushI(int32_t value)
{
    return Word(Make(VM_OP_PUSH, T_I)).U32(static_cast<uint32_t>(value));
}

BytecodeAssembler& BytecodeAssembler::PushL(int64_t value)
{
    return Word(Make(VM_OP_PUSH, T_L)).U64(static_cast<uint64_t>(value));
}

BytecodeAssembler& BytecodeAssembler::PushB(bool value)
{
    // A bool still takes a whole 32-bit operand.
    return Word(Make(VM_OP_PUSH, T_B)).U32(value ? 1u : 0u);
}

BytecodeAssembler& BytecodeAssembler::PushS(int32_t stringIndex)
{
    return Word(Make(VM_OP_PUSH, T_S)).U32(static_cast<uint32_t>(stringIndex));
}

BytecodeAssembler& BytecodeAssembler::PushDS(int32_t stringIndex)
{
    return Word(Make(VM_OP_PUSH, T_DS)).U32(static_cast<uint32_t>(stringIndex));
}

BytecodeAssembler& BytecodeAssembler::PushE(int16_t value)
{
    // Type 15 carries no operand bytes even with the operand flag.
    return Word(Make(VM_OP_PUSH, T_E, 0, static_cast<uint16_t>(value)));
}

BytecodeAssembler& BytecodeAssembler::PushPosition(Label label)
{
    Word(Make(VM_OP_PUSH, T_I));
    // Recorded after the instruction word, so the fixup points at the operand, which Finish
    // replaces whole; the zero below only holds its place.
    m_fixups.push_back(Fixup{Position(), label, true});
    return U32(0);
}

BytecodeAssembler& BytecodeAssembler::PushImm(int16_t value)
{
    return Word(Make(VM_OP_PUSH_IMMEDIATE, T_I, 0, static_cast<uint16_t>(value)));
}

BytecodeAssembler& BytecodeAssembler::PushVar(int16_t scope, uint32_t ref)
{
    return Word(Make(VM_OP_PUSH, T_V, 0, static_cast<uint16_t>(scope))).U32(ref);
}

BytecodeAssembler& BytecodeAssembler::PushV(int16_t scope)
{
    return Word(Make(VM_OP_PUSHV, T_V, 0, static_cast<uint16_t>(scope)));
}

BytecodeAssembler& BytecodeAssembler::PushLocal(int32_t id)
{
    // Scope -7 becomes 0xFFF9 in the low field. PopLocal uses the same scope and reference, so
    // both reach the same variable for one id.
    return Word(Make(VM_OP_PUSH_LOCAL, T_V, 0, static_cast<uint16_t>(-7))).U32(Ref(id));
}

BytecodeAssembler& BytecodeAssembler::PushGlobal(int32_t id)
{
    return Word(Make(VM_OP_PUSH_GLOBAL, T_V, 0, static_cast<uint16_t>(-5))).U32(Ref(id));
}

BytecodeAssembler& BytecodeAssembler::PushBuiltin(int32_t id)
{
    return Word(Make(VM_OP_PUSH_BUILTIN, T_V, 0, static_cast<uint16_t>(-6))).U32(Ref(id));
}

BytecodeAssembler& BytecodeAssembler::Pop(int16_t scope, uint32_t ref, uint32_t valueType, bool valueFirst)
{
    return Word(Make(VM_OP_POP, valueFirst ? T_I : T_V, valueType, static_cast<uint16_t>(scope))).U32(ref);
}

BytecodeAssembler& BytecodeAssembler::PopSwap(uint32_t type, int8_t j, int8_t k)
{
    // Going through uint8_t keeps a negative j from filling the upper bits: j = -1 and k = 2 give
    // 0x02FF.
    const uint32_t low = static_cast<uint8_t>(j) | (uint32_t{static_cast<uint8_t>(k)} << 8);
    return Word(Make(VM_OP_POPV, T_E, type, low));
}

BytecodeAssembler& BytecodeAssembler::Binary(uint8_t opcode, uint32_t left, uint32_t right, uint32_t kind,
                                             uint32_t low)
{
    // The right operand, on top of the stack, goes into type 1 and the left into type 2, hence the
    // swapped order. Kind takes bits 8 to 11, which the mask clears in low: kind 3 with low 0x12
    // gives 0x0312.
    return Word(Make(opcode, right, left, ((kind & 0xFu) << 8) | (low & 0xF0FFu)));
}

BytecodeAssembler& BytecodeAssembler::Unary(uint8_t opcode, uint32_t type, uint32_t kind)
{
    return Word(Make(opcode, type, 0, (kind & 0xFu) << 8));
}

BytecodeAssembler& BytecodeAssembler::Conv(uint32_t from, uint32_t to, uint32_t kind)
{
    return Word(Make(VM_OP_CONV, from, to, (kind & 0xFu) << 8));
}

BytecodeAssembler& BytecodeAssembler::Set(uint32_t kind, uint32_t left, uint32_t right)
{
    return Word(Make(VM_OP_SET, right, left, (kind & 0xFu) << 8));
}

BytecodeAssembler& BytecodeAssembler::Dup(uint32_t type, int32_t extra)
{
    // Bit 15 is masked off because it selects the swapping form that DupSwap emits.
    return Word(Make(VM_OP_DUP, type, 0, static_cast<uint32_t>(extra) & 0x7FFFu));
}

BytecodeAssembler& BytecodeAssembler::DupSwap(uint32_t type, int32_t a, int32_t b)
{
    // Bits 0 to 10 hold a, bits 11 to 14 hold b, and bit 15 marks the swap: a = 2 and b = 1 give
    // 0x8802.
    const uint32_t low = 0x8000u | (static_cast<uint32_t>(a) & 0x7FFu) | ((static_cast<uint32_t>(b) & 0xFu) << 11);
    return Word(Make(VM_OP_DUP, type, 0, low));
}

BytecodeAssembler& BytecodeAssembler::Popz(uint32_t type)
{
    return Word(Make(VM_OP_POPZ, type));
}

BytecodeAssembler& BytecodeAssembler::Branch(uint8_t opcode, Label target, uint32_t extraBits)
{
    // Recorded before the word is added, so the fixup points at the branch itself, from which the
    // offset is counted. Extra bits must lie at bit 23 or above, as Finish overwrites the lower
    // ones.
    m_fixups.push_back(Fixup{Position(), target, false});
    return Word((uint32_t{opcode} << 24) | extraBits);
}

BytecodeAssembler& BytecodeAssembler::B(Label target)
{
    return Branch(VM_OP_B, target);
}

BytecodeAssembler& BytecodeAssembler::Bt(Label target)
{
    return Branch(VM_OP_BT, target);
}

BytecodeAssembler& BytecodeAssembler::Bf(Label target)
{
    return Branch(VM_OP_BF, target);
}

BytecodeAssembler& BytecodeAssembler::Call(int32_t functionId, int32_t argc)
{
    return Word(Make(VM_OP_CALL, T_I, 0, static_cast<uint32_t>(argc))).U32(static_cast<uint32_t>(functionId));
}

BytecodeAssembler& BytecodeAssembler::CallV(int32_t argc)
{
    return Word(Make(VM_OP_CALLV, T_V, 0, static_cast<uint32_t>(argc)));
}

BytecodeAssembler& BytecodeAssembler::PushEnv(Label end, bool structForm)
{
    // The struct form is marked in bit 23, just above the offset field, so it survives the
    // patching.
    return Branch(VM_OP_PUSHENV, end, structForm ? 0x00800000u : 0u);
}

BytecodeAssembler& BytecodeAssembler::PopEnv(Label body)
{
    return Branch(VM_OP_POPENV, body);
}

BytecodeAssembler& BytecodeAssembler::PopEnvLeave()
{
    // Needs no label: the marker reaches into the offset bits, so a fixup here would destroy it.
    return Word((uint32_t{VM_OP_POPENV} << 24) | 0x00F00000u);
}

BytecodeAssembler& BytecodeAssembler::Ret(uint32_t type)
{
    return Word(Make(VM_OP_RET, type));
}

BytecodeAssembler& BytecodeAssembler::Exit()
{
    return Word(Make(VM_OP_EXIT, T_I));
}

BytecodeAssembler& BytecodeAssembler::Break(int16_t subCode)
{
    return Word(Make(VM_OP_BREAK, 0xF, 0, static_cast<uint16_t>(subCode)));
}

std::vector<uint8_t> BytecodeAssembler::Finish() const
{
    // Patches a copy, so the assembler keeps its placeholders and Finish can be called again after
    // more code is added.
    std::vector<uint8_t> code = m_code;
    for (const Fixup& f : m_fixups) {
        const int32_t target = m_labels.at(static_cast<size_t>(f.label));
        if (target < 0) throw std::logic_error("bytecode assembler: a label was never bound");
        if (f.absolute) {
            const uint32_t position = static_cast<uint32_t>(target);
            std::memcpy(&code[static_cast<size_t>(f.at)], &position, 4);
            continue;
        }
        // The offset counts 4-byte words from the branch: from 8 to 20 it is 3, from 20 back to 8
        // it is -3, stored in 23 bits as 0x7FFFFD.
        const int32_t offset = (target - f.at) / 4;
        uint32_t word = 0;
        std::memcpy(&word, &code[static_cast<size_t>(f.at)], 4);
        word = (word & 0xFF800000u) | (static_cast<uint32_t>(offset) & 0x007FFFFFu);
        std::memcpy(&code[static_cast<size_t>(f.at)], &word, 4);
    }
    return code;
}
