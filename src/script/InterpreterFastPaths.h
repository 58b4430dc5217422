// The short paths of the instructions loaded code runs most: a number copied from a local, an argument, a member
// of self or a global; a number stored into a local; constants; the typed operators and comparisons of reals. Each
// is an inline test-and-do that either does the instruction's whole work or leaves the stack as it was, so that
// the instruction's handler (and the general path behind it) decides. The handlers try them first, and the
// execution loop runs them in place for the instructions whose prepared handler is one of those (their loop
// kind), without the call. Interpreter-only.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/GCHeap.h"
#include "core/ValueText.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "script/InterpreterMachine.h"

// What the execution loop does for an instruction, by its prepared handler: run the handler (VM_LOOP_CALL), end
// the code (the word past the last instruction), or one of the short paths in place (falling back to the handler
// when it does not apply). One byte per word of the code, at the word where each instruction starts, kept in step
// with the handler array.
enum VMLoopKind : uint8_t
{
    VM_LOOP_CALL = 0,
    VM_LOOP_END,
    VM_LOOP_PUSH_LOCAL,      // push.v of a local (the plain reference form)
    VM_LOOP_PUSH_OWN_LOCAL,  // push.l (pushloc)
    VM_LOOP_PUSH_ARGUMENT,   // push.v of an argument of the running level
    VM_LOOP_PUSH_SELF,       // push.v of a member of self
    VM_LOOP_PUSH_GLOBAL,     // push.v of a global (the plain reference form)
    VM_LOOP_PUSH_OWN_GLOBAL, // push.g (pushglb)
    VM_LOOP_PUSH_DOUBLE,     // push.d, push.l
    VM_LOOP_PUSH_WORD,       // push.i, push.b with an operand
    VM_LOOP_PUSH_IMMEDIATE,  // push.i of the word's 16-bit field
    VM_LOOP_POP_LOCAL,       // pop.v.v into a local
    VM_LOOP_ADD,
    VM_LOOP_SUB,
    VM_LOOP_MUL,
    VM_LOOP_SET,
    VM_LOOP_CONV_INT_TO_VAR,
    VM_LOOP_BRANCH,
    VM_LOOP_BRANCH_TRUE,
    VM_LOOP_BRANCH_FALSE,
    VM_LOOP_PUSH_TARGET,     // push.v of a member of the struct or instance on top
    VM_LOOP_POP_SELF,        // pop.v.v into a member of self
    VM_LOOP_POP_GLOBAL,      // pop.v.v into a global
    VM_LOOP_POP_TARGET,      // pop.v.v into a member of the struct or instance on top
};

// The loop kind of a prepared handler for the instruction word at `at` (a short path steps over the size its form
// has, and the local pushes and stores take the plain reference form; any other is run by the handler).
VMLoopKind VM_LoopKindFor(VMOpHandler handler, uint32_t word, const uint8_t* at);

// A reference whose scope is in the word, with no array index and no write preparation (bits 31 and 29 set, 30
// and 28 clear): the form of a plain read or store of one named variable.
constexpr uint32_t VM_REF_FLAGS_MASK = 0xF0000000u;
constexpr uint32_t VM_REF_PLAIN = 0xA0000000u;
constexpr uint32_t VM_REF_ID_MASK = 0x07FFFFFFu;

// Real, int32, int64 and bool: the kinds a cell holds without a reference, as a bit set over kinds 0 to 31.
constexpr uint32_t VM_NUMBER_KINDS = (1u << KIND_REAL) | (1u << KIND_INT32) | (1u << KIND_INT64) | (1u << KIND_BOOL);

inline bool VM_IsNumberKind(uint32_t kind)
{
    const uint32_t k = kind & RVALUE_KIND_MASK;
    return k == KIND_REAL || (k < 32 && ((VM_NUMBER_KINDS >> k) & 1u) != 0); // reals, the most, tested first
}

// Pushes a cell holding a number as it is (what the general read leaves for it); false for any other cell.
inline bool VM_PushNumberCell(const RValue* cell, uint8_t*& sp)
{
    if (cell == nullptr || !VM_IsNumberKind(cell->kind)) return false;
    sp -= VM_VALUE_SLOT;
    std::memcpy(sp, cell, VM_VALUE_SLOT);
    return true;
}

// Cell `id` of a slot array of `count` cells (none without the array), or null.
inline RValue* VM_SlotIn(RValue* slots, uint32_t count, uint32_t id)
{
    return id < count ? &slots[id] : nullptr;
}

// Cell `id` of the code's own locals (the slot array of the level's locals object), or null.
inline RValue* VM_OwnLocalSlot(const VMExec* exec, uint32_t id)
{
    const ZBObjectBase* locals = exec->locals;
    if (locals == nullptr || locals->m_slots == nullptr || id >= locals->m_slotCount) return nullptr;
    return &locals->m_slots[id];
}

// The own local cell a plain reference names, or null.
inline RValue* VM_OwnLocalCell(uint32_t ref, const VMExec* exec)
{
    if ((ref & VM_REF_FLAGS_MASK) != VM_REF_PLAIN) return nullptr;
    return VM_OwnLocalSlot(exec, ref & VM_REF_ID_MASK);
}

// The cell of an argument of the running level (argument scope, depth 0, no index), or null.
inline const RValue* VM_ArgumentCell(uint32_t ref, const VMExec* exec)
{
    if ((ref & 0xF000FF00u) != VM_REF_PLAIN) return nullptr;
    const int32_t slot = static_cast<int32_t>(ref & 0xFFu);
    return slot < exec->argc ? &exec->args[slot] : nullptr;
}

// The own cell of a user variable of self named in the word (scope -1, plain reference), or null.
inline RValue* VM_OwnSelfCell(uint32_t word, uint32_t ref, const VMExec* exec)
{
    if (VM_ShortField(word) != -1 || (ref & VM_REF_FLAGS_MASK) != VM_REF_PLAIN || exec->self == nullptr) return nullptr;
    const int32_t id = static_cast<int32_t>(ref & VM_REF_ID_MASK);
    if (id < VARIABLE_ID_USER_BASE) return nullptr; // an instance's built-in variables have their own routines
    return exec->self->FindVar(id);
}

// The existing cell of global variable `id`, or null.
inline RValue* VM_OwnGlobalSlot(uint32_t id)
{
    ZBObjectBase* global = GC_GetGlobalObject();
    return global != nullptr ? global->FindVar(static_cast<int32_t>(id)) : nullptr;
}

// The existing cell of a global a plain reference names, or null.
inline RValue* VM_OwnGlobalCell(uint32_t ref)
{
    if ((ref & VM_REF_FLAGS_MASK) != VM_REF_PLAIN) return nullptr;
    return VM_OwnGlobalSlot(ref & VM_REF_ID_MASK);
}

// The own cell of a user variable of the object a value on the stack names (scope -9 in the word, plain
// reference), or null (the general path then reads the target as it does).
inline RValue* VM_OwnTargetCell(uint32_t word, uint32_t ref, const uint8_t* targetSlot)
{
    if (VM_ShortField(word) != -9 || (ref & VM_REF_FLAGS_MASK) != VM_REF_PLAIN) return nullptr;
    const int32_t id = static_cast<int32_t>(ref & VM_REF_ID_MASK);
    if (id < VARIABLE_ID_USER_BASE) return nullptr;
    if (VM_SlotKind(targetSlot) != KIND_OBJECT) return nullptr;
    ZBObjectBase* target = VM_Load<ZBObjectBase*>(targetSlot);
    return target != nullptr ? target->FindVar(id) : nullptr;
}

// A member holding a number of the struct or instance on top takes the target's place (its reference released).
inline bool VM_TryPushTargetNumber(uint32_t word, uint32_t ref, uint8_t* sp)
{
    const RValue* own = VM_OwnTargetCell(word, ref, sp);
    if (own == nullptr || !VM_IsNumberKind(own->kind)) return false;
    RValue target = VM_LoadValue(sp);
    RValue_Free(&target);
    std::memcpy(sp, own, VM_VALUE_SLOT);
    return true;
}

// A number into a member of self that holds a number: what the general store does for it, without the search
// through the scopes.
inline bool VM_TryStoreSelfNumber(uint32_t word, uint32_t ref, const VMExec* exec, uint8_t*& sp)
{
    if (!VM_IsNumberKind(VM_Load<uint32_t>(sp + 12))) return false;
    RValue* own = VM_OwnSelfCell(word, ref, exec);
    if (own == nullptr || !VM_IsNumberKind(own->kind)) return false;
    std::memcpy(static_cast<void*>(own), sp, VM_VALUE_SLOT);
    sp += VM_VALUE_SLOT;
    return true;
}

// A number into a global that holds a number: the general store keeps the cell's flags.
inline bool VM_TryStoreGlobalNumber(uint32_t ref, uint8_t*& sp)
{
    if (!VM_IsNumberKind(VM_Load<uint32_t>(sp + 12))) return false;
    RValue* own = VM_OwnGlobalCell(ref);
    if (own == nullptr || !VM_IsNumberKind(own->kind)) return false;
    const uint32_t flags = own->flags;
    std::memcpy(static_cast<void*>(own), sp, VM_VALUE_SLOT);
    own->flags = flags;
    sp += VM_VALUE_SLOT;
    return true;
}

// A number into a member holding a number of the struct or instance on top (the value below it); the target's
// reference is released.
inline bool VM_TryStoreTargetNumber(uint32_t word, uint32_t ref, uint8_t*& sp)
{
    if (!VM_IsNumberKind(VM_Load<uint32_t>(sp + 28))) return false;
    RValue* own = VM_OwnTargetCell(word, ref, sp);
    if (own == nullptr || !VM_IsNumberKind(own->kind)) return false;
    RValue target = VM_LoadValue(sp);
    std::memcpy(static_cast<void*>(own), sp + VM_VALUE_SLOT, VM_VALUE_SLOT);
    RValue_Free(&target);
    sp += 2 * VM_VALUE_SLOT;
    return true;
}

// A number on top into a local cell that holds a number or nothing: no reference to take or release.
inline bool VM_TryStoreNumber(RValue* cell, uint8_t*& sp)
{
    if (cell == nullptr || !VM_IsNumberKind(VM_Load<uint32_t>(sp + 12))) return false;
    const uint32_t c = cell->kind & RVALUE_KIND_MASK;
    if (!VM_IsNumberKind(c) && c != KIND_UNSET && c != KIND_UNDEFINED) return false;
    std::memcpy(static_cast<void*>(cell), sp, VM_VALUE_SLOT);
    sp += VM_VALUE_SLOT;
    return true;
}

// The typed operators on a real value below and a real value, a 32-bit integer or a double on top: what game code
// does most (counters, positions, sums). The result is the real value the general path gives; every other pair,
// and the strict forms, take the general path.
template <typename Combine> inline bool VM_TryRealOperator(uint32_t word, uint8_t*& sp, Combine&& combine)
{
    if ((word & 0x0F00u) != 0) return false;
    double left = 0, right = 0;
    int32_t width = 0;
    if (!VM_RealPairOperands(word, sp, &left, &right, &width)) return false;
    sp += width;
    VM_StoreValue(sp, RValue_MakeReal(combine(left, right)));
    return true;
}

// A typed comparison (kinds 1 to 6) of a real value below with a real value, a 32-bit integer or a double on top
// whose difference is a number: the epsilon comparison of the general path without building its operands.
inline bool VM_TryCompareReals(uint32_t word, uint8_t*& sp)
{
    const uint32_t kind = VM_KindField(word);
    if (kind < 1 || kind > 6) return false;
    double left = 0, right = 0;
    int32_t width = 0;
    if (!VM_RealPairOperands(word, sp, &left, &right, &width)) return false;
    const double d = left - right;
    if (d != d) return false; // infinities and NaNs keep their rules
    const double e = g_MathEpsilon;
    bool result = false;
    switch (kind) {
    case 1: result = d < -e; break;
    case 2: result = d <= e; break;
    case 3: result = -e <= d && d <= e; break;
    case 4: result = d < -e || d > e; break;
    case 5: result = d >= -e; break;
    default: result = d > e; break;
    }
    sp += width + VM_VALUE_SLOT - 4;
    VM_Store<int32_t>(sp, result ? 1 : 0);
    return true;
}
