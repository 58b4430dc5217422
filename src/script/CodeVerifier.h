// The check that code from outside the game (a debugger's watch expression or breakpoint condition) must pass
// before the interpreter runs it. The interpreter trusts compiled code: its handlers read operands, stack slots
// and table entries as the instruction word says. The walk proves, for every path through the code, that each
// instruction is one the interpreter knows in a form that it handles, that its operand lies inside the code,
// that every branch goes forward and lands on an instruction start (or at the very end), so that the code ends, that every string, variable and
// function index names an entry of its table, and that every value an instruction takes from the stack is
// there and has the slot type the instruction reads it as (so no pointer is made from plain bits).
#pragma once

#include <cstdint>
#include <string>

// Code longer than this is refused (a watch or condition is a short expression).
constexpr int32_t VM_VERIFY_MAX_CODE = 0x10000;
// Deepest value stack the walk follows, in slots.
constexpr int32_t VM_VERIFY_MAX_DEPTH = 512;

// Code of the game's own data file: the same walk, with what whole games hold besides expressions: loops
// (branches back), with-blocks, calls of function values, array element writes and the frame's exception
// handling. Limits sized for whole games.
constexpr int32_t VM_VERIFY_MAX_GAME_CODE = 0x1000000;
constexpr int32_t VM_VERIFY_MAX_GAME_DEPTH = 4096;

struct VMVerifyOptions
{
    bool gameCode = false; // false: sent code (the debugger's expressions)
    int32_t maxCode = VM_VERIFY_MAX_CODE;
    int32_t maxDepth = VM_VERIFY_MAX_DEPTH;
};
inline VMVerifyOptions VM_GameCodeVerifyOptions()
{
    return VMVerifyOptions{true, VM_VERIFY_MAX_GAME_CODE, VM_VERIFY_MAX_GAME_DEPTH};
}

// What the walk found out about code that passed.
struct VMVerifyFacts
{
    // Every way the run can end (exit, the end of the code) leaves a full value on top or less than one value's
    // bytes: the top 16 bytes may be taken as the run's result. False when one ends inside a with-block.
    bool resultOnTop = true;
};

// True when the code may run; otherwise false with the reason (the first fault found, with its code offset).
// debugStringCount is the size of the string list that type-7 pushes index.
bool VM_VerifyCode(const uint8_t* code, int32_t size, int32_t debugStringCount, std::string* why,
                   const VMVerifyOptions& options = VMVerifyOptions{}, VMVerifyFacts* facts = nullptr);
// The first fault's code offset of the last failed walk (-1 when the walk did not fail at an instruction).
int32_t VM_LastVerifyOffset();
