// The interpreter's arithmetic and logic operators: typed pairs, result slots, strings, division by zero and
// the operand messages, and the strict forms.
#include <cmath>
#include <functional>

#include "InterpreterFixture.h"

namespace {

// S(i) pushes an index into this list, so the cases depend on the positions: S(0) is "12", S(3) is
// "10" and S(5) is "3.5".
const char* const kStrings[] = {"12", "ab", "x", "10", "", "3.5"};

class InterpreterArithmetic : public InterpreterFixture
{
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        // The bound 6 is the length of kStrings and has to grow with it; an index outside the list
        // gives null.
        VM_SetStringTable([](int32_t i) -> const char* { return i >= 0 && i < 6 ? kStrings[i] : nullptr; });
    }
};

using Emit = std::function<void(BytecodeAssembler&)>;

// One row is one small program: push left, push right, apply op to the operand types lt and rt,
// then return the slot as retType. retType has to match the type the operator leaves on the stack.
struct TypedCase
{
    const char* name;
    Emit left, right;
    uint8_t op;
    uint32_t lt, rt;
    uint32_t low; // bits of the word's low half besides the kind (bit 15 of shr)
    uint32_t retType;
    // Returned int, long and double slots come back as KIND_REAL and bools as KIND_BOOL. A
    // variable slot keeps the kind it holds, so "int variable keeps int" expects KIND_INT64.
    uint32_t kind; // expected result kind
    double value;
};

// The helpers do not push at once but return a function that does, so a row can be emitted into
// several assemblers. The argument is captured by value because the function outlives the call.
Emit D(double d)
{
    return [d](BytecodeAssembler& a) { a.PushD(d); };
}
Emit I(int32_t i)
{
    return [i](BytecodeAssembler& a) { a.PushI(i); };
}
Emit L(int64_t l)
{
    return [l](BytecodeAssembler& a) { a.PushL(l); };
}
Emit B(bool b)
{
    return [b](BytecodeAssembler& a) { a.PushB(b); };
}
Emit S(int32_t index)
{
    return [index](BytecodeAssembler& a) { a.PushS(index); };
}
// A variable holding the pushed typed value.
Emit V(Emit typed, uint32_t type)
{
    // Pushes the typed value and then converts it on the stack, so the operator sees a variable
    // whose kind comes from the original type.
    return [typed, type](BytecodeAssembler& a) {
        typed(a);
        a.Conv(type, BytecodeAssembler::T_V);
    };
}

TEST_F(InterpreterArithmetic, TypedPairsGiveTheirResultTypes)
{
    using A = BytecodeAssembler;
    // Some results worked out: rem is the truncated quotient, so -7 by 2 gives -3, while mod is
    // the remainder with the sign of the left side, so -5 by 3 gives -2. A shift count wraps at
    // 32, so 3 shl 33 is 3 shl 1 = 6. Real operands of and lose their fraction, so 6.9 and 3
    // become 6 & 3 = 2. A left real plus "3.5" is 1 + 3.5 = 4.5, cut to 4.
    const TypedCase cases[] = {
        {"int div truncates", I(7), I(2), VM_OP_DIV, A::T_I, A::T_I, 0, A::T_I, KIND_REAL, 3},
        {"int by int add", I(2), I(3), VM_OP_ADD, A::T_I, A::T_I, 0, A::T_I, KIND_REAL, 5},
        {"int with long gives long", I(2), L(1ll << 40), VM_OP_ADD, A::T_I, A::T_L, 0, A::T_L, KIND_REAL,
         double((1ll << 40) + 2)},
        {"rem of -7 by 2", I(-7), I(2), VM_OP_REM, A::T_I, A::T_I, 0, A::T_I, KIND_REAL, -3},
        {"rem of reals truncates", D(9.9), D(2.2), VM_OP_REM, A::T_D, A::T_D, 0, A::T_D, KIND_REAL, 4},
        {"mod of 5.5 by 2", D(5.5), I(2), VM_OP_MOD, A::T_D, A::T_I, 0, A::T_D, KIND_REAL, 1.5},
        {"mod of -5 by 3", I(-5), I(3), VM_OP_MOD, A::T_I, A::T_I, 0, A::T_I, KIND_REAL, -2},
        {"most negative int by -1 wraps", I(INT32_MIN), I(-1), VM_OP_DIV, A::T_I, A::T_I, 0, A::T_I, KIND_REAL,
         double(INT32_MIN)},
        {"sub in a variable", V(I(10), A::T_I), D(0.5), VM_OP_SUB, A::T_V, A::T_D, 0, A::T_V, KIND_REAL, 9.5},
        {"int variable keeps int", V(L(6), A::T_L), I(7), VM_OP_MUL, A::T_V, A::T_I, 0, A::T_V, KIND_INT64, 42},
        {"string variable parsed for sub", V(S(3), A::T_S), I(3), VM_OP_SUB, A::T_V, A::T_I, 0, A::T_V, KIND_REAL,
         7},
        {"right string added to a left int", I(3), S(0), VM_OP_ADD, A::T_I, A::T_S, 0, A::T_I, KIND_REAL, 15},
        {"right string added to a left real truncates", D(1), S(5), VM_OP_ADD, A::T_D, A::T_S, 0, A::T_D,
         KIND_REAL, 4},
        {"bool and bool", B(true), B(false), VM_OP_AND, A::T_B, A::T_B, 0, A::T_B, KIND_BOOL, 0},
        {"bool or bool", B(true), B(false), VM_OP_OR, A::T_B, A::T_B, 0, A::T_B, KIND_BOOL, 1},
        {"bool xor bool", B(true), B(true), VM_OP_XOR, A::T_B, A::T_B, 0, A::T_B, KIND_BOOL, 0},
        {"real and", D(6.9), D(3), VM_OP_AND, A::T_D, A::T_D, 0, A::T_D, KIND_REAL, 2},
        {"shl of ints", I(3), I(33), VM_OP_SHL, A::T_I, A::T_I, 0, A::T_I, KIND_REAL, 6},
        {"shr arithmetic", I(-8), I(1), VM_OP_SHR, A::T_I, A::T_I, 0, A::T_I, KIND_REAL, -4},
        {"shr with bit 15 clears the sign", I(-8), I(0), VM_OP_SHR, A::T_I, A::T_I, 0x8000, A::T_I, KIND_REAL,
         double(0x7FFFFFF8)},
        {"xor of longs", L(0xF0), L(0xFF), VM_OP_XOR, A::T_L, A::T_L, 0, A::T_L, KIND_REAL, 0x0F},
    };
    for (const TypedCase& c : cases) {
        A a;
        c.left(a);
        c.right(a);
        a.Binary(c.op, c.lt, c.rt, 0, c.low).Ret(c.retType);
        RValue r = Run(a);
        EXPECT_EQ(RValue_Kind(&r), c.kind) << c.name;
        // An int64 result has to be read from its integer member; the other kinds in the table,
        // bools included, are read as a real.
        const double got = RValue_Kind(&r) == KIND_INT64 ? double(r.v64) : r.real;
        EXPECT_DOUBLE_EQ(got, c.value) << c.name;
    }
}

// The typed add, sub and mul of a value holding a real below and a value holding a real, a 32-bit integer or a
// double on top take a short path, in the loop over the prepared tables and in the handlers (which the
// debugger's loop calls for every word): each row runs under both loops. The result is the general path's: a
// real value in the 16-byte slot that replaces both operands, the integer read as a signed 32-bit number; the
// double pushed below the operands stays in place. The last rows hold other kinds, which the general path takes.
TEST_F(InterpreterArithmetic, TheRealShortPathsGiveTheTypedResults)
{
    using A = BytecodeAssembler;
    // The left operand is a variable in every row, so just the right type is stored. One row holds
    // the expected results of all three operators.
    struct Row
    {
        const char* name;
        Emit left, right;
        uint32_t rt;
        uint32_t kind;
        double add, sub, mul;
    };
    // INT32_MIN is -two31 and INT32_MAX is two31 - 1, so -1.5 plus the largest int is two31 - 2.5.
    // An integer read as unsigned would miss these values.
    const double two31 = 2147483648.0;
    const double two40 = 1099511627776.0;
    const Row rows[] = {
        {"real value with real value", V(D(2.5), A::T_D), V(D(0.25), A::T_D), A::T_V, KIND_REAL, 2.75, 2.25, 0.625},
        {"real value with a negative int", V(D(0.5), A::T_D), I(-7), A::T_I, KIND_REAL, -6.5, 7.5, -3.5},
        {"real value with the most negative int", V(D(0.5), A::T_D), I(INT32_MIN), A::T_I, KIND_REAL, 0.5 - two31,
         0.5 + two31, -0.5 * two31},
        {"real value with the largest int", V(D(-1.5), A::T_D), I(INT32_MAX), A::T_I, KIND_REAL, two31 - 2.5,
         -two31 - 0.5, -1.5 * (two31 - 1)},
        {"real value with a double", V(D(0.1), A::T_D), D(0.2), A::T_D, KIND_REAL, 0.1 + 0.2, 0.1 - 0.2, 0.1 * 0.2},
        {"real value with a large double", V(D(-3), A::T_D), D(1e300), A::T_D, KIND_REAL, -3 + 1e300, -3 - 1e300,
         -3 * 1e300},
        // Left to the general path: a 64-bit value gives a 64-bit result beside an int, a real one beside a real.
        {"int64 value with an int", V(L(6), A::T_L), I(-7), A::T_I, KIND_INT64, -1, 13, -42},
        {"real value with an int64 value", V(D(2.5), A::T_D), V(L(4), A::T_L), A::T_V, KIND_REAL, 6.5, -1.5, 10},
        {"int64 value with a double", V(L(1ll << 40), A::T_L), D(0.5), A::T_D, KIND_REAL, two40 + 0.5, two40 - 0.5,
         two40 / 2},
    };
    // Pairs each opcode with the Row column that holds its result; row.*op.expected below picks
    // that column.
    const struct
    {
        uint8_t op;
        double Row::*expected;
    } ops[] = {{VM_OP_ADD, &Row::add}, {VM_OP_SUB, &Row::sub}, {VM_OP_MUL, &Row::mul}};
    for (bool debugLoop : {false, true}) {
        // This global flag selects the debugger's loop. It is cleared again after the rows, as
        // later tests would otherwise run under that loop too.
        g_VMDebugger.connected = debugLoop;
        for (const Row& row : rows) {
            for (const auto& op : ops) {
                SCOPED_TRACE(std::string(row.name) + ", operator " + std::to_string(op.op) +
                             (debugLoop ? ", debug loop" : ""));
                A a;
                row.left(a);
                row.right(a);
                a.Binary(op.op, A::T_V, row.rt).Ret(A::T_V);
                const RValue r = Run(a);
                EXPECT_EQ(RValue_Kind(&r), row.kind);
                // Compared exactly and not within a tolerance, so the short path must give the
                // same double as plain arithmetic, even for 0.1 + 0.2.
                EXPECT_EQ(RValue_Kind(&r) == KIND_INT64 ? double(r.v64) : r.real, row.*op.expected);
                // The operands' slots and nothing more are taken.
                A below;
                // 77.25 lies below the operands. Popz drops the operator's result, so Ret must
                // find 77.25 on top; an operator that took too many or too few bytes would return
                // something else.
                below.PushD(77.25);
                row.left(below);
                row.right(below);
                below.Binary(op.op, A::T_V, row.rt).Popz(A::T_V).Ret(A::T_D);
                EXPECT_EQ(Run(below).real, 77.25);
            }
        }
    }
    g_VMDebugger.connected = false;
}

TEST_F(InterpreterArithmetic, RealDivisionByZeroIsAnInfinityWithoutAMessage)
{
    A a;
    // Both operands are doubles. With two ints, the same division raises "DoDiv :: Divide by
    // zero", as the error table below shows.
    a.PushD(1).PushD(0).Div(A::T_D, A::T_D).Ret(A::T_D);
    RValue r = Run(a);
    EXPECT_TRUE(std::isinf(r.real));
}

TEST_F(InterpreterArithmetic, StringsConcatenateAndRepeat)
{
    A cat;
    cat.PushS(1).PushS(2).Add(A::T_S, A::T_S).Ret(A::T_S);
    EXPECT_EQ(Text(Run(cat)), "abx");

    // mul of a string variable (right) by a real variable (left).
    for (auto [count, expected] : {std::pair{3.0, "ababab"}, {0.0, ""}, {-1.0, ""}}) {
        A rep;
        // The count is pushed first and is therefore the left operand; the string on top is the
        // right one. "ab" times 3 gives "ababab".
        rep.PushD(count).Conv(A::T_D, A::T_V).PushS(1).Conv(A::T_S, A::T_V).Mul(A::T_V, A::T_V).Ret(A::T_V);
        RValue r = Run(rep);
        EXPECT_EQ(RValue_Kind(&r), KIND_STRING);
        // An empty result may have no string object or no text at all, so both are read as "". The
        // kind must still be a string.
        EXPECT_EQ(r.str != nullptr && r.str->m_text != nullptr ? std::string(r.str->m_text) : "", expected);
    }
}

struct ErrorCase
{
    Emit left, right;
    uint8_t op;
    uint32_t lt, rt;
    const char* message;
};

TEST_F(InterpreterArithmetic, OperandAndPairErrorsNameTheOperator)
{
    using A = BytecodeAssembler;
    // The function index is worked out when the row is emitted, by which time make_array has been
    // added below and is the last function. Registering another function after it would make this
    // call the wrong one.
    auto array = [](BytecodeAssembler& a) {
        a.Call(Code_Function_Count() - 1, 0); // makes an empty array value
    };
    Code_Function_Add("make_array", [](RValue& r, CInstance*, CInstance*, int32_t, RValue*) { RValue_MakeNewArray(&r); },
                      0, 0);
    // Messages are compared in full, so their uneven spacing matters. Rem cuts its operands to
    // integers first, so 0.9 counts as zero, and mod treats 1e-11 as zero too. A typed string on
    // the left of sub fails even when it reads as a number ("10"), whereas a string in a variable
    // is parsed and fails just for text such as "ab".
    const ErrorCase cases[] = {
        {D(7.9), D(0.9), VM_OP_REM, A::T_D, A::T_D, "DoRem :: Divide by zero"},
        {I(1), I(0), VM_OP_MOD, A::T_I, A::T_I, "DoMod :: Divide by zero"},
        {D(1), D(1e-11), VM_OP_MOD, A::T_D, A::T_D, "DoMod :: Divide by zero"},
        {I(1), I(0), VM_OP_DIV, A::T_I, A::T_I, "DoDiv :: Divide by zero"},
        {array, I(1), VM_OP_SUB, A::T_V, A::T_I, "DoSub :2: illegal array use"},
        {I(1), array, VM_OP_ADD, A::T_I, A::T_V, "DoAdd :1: illegal array use"},
        {array, I(2), VM_OP_MUL, A::T_V, A::T_I, "Variable is malformed"},
        {I(1), array, VM_OP_SHL, A::T_I, A::T_V, "DoShl :: illegal array use"},
        {S(1), I(1), VM_OP_ADD, A::T_S, A::T_I, "DoAdd :: Execution Error"},
        {S(3), D(1), VM_OP_SUB, A::T_S, A::T_D, "DoSub:: Execution Error"},
        {B(true), B(true), VM_OP_SHL, A::T_B, A::T_B, "DoShl :: Execution Error"},
        {V(S(1), A::T_S), I(1), VM_OP_SUB, A::T_V, A::T_I, "unable to convert string \"ab\" to float"},
    };
    for (const ErrorCase& c : cases) {
        A a;
        c.left(a);
        c.right(a);
        a.Binary(c.op, c.lt, c.rt).Ret(A::T_V);
        EXPECT_EQ(RunError(a), c.message);
    }
}

TEST_F(InterpreterArithmetic, WithErrorsSilencedTheOperatorStillLeavesItsSlotAndTheRunEnds)
{
    A a;
    a.PushI(5).PushI(0).Binary(VM_OP_MOD, A::T_I, A::T_I).Ret(A::T_I);
    // The buffer is given a pointer and a size, so the bytes are kept in a named variable that
    // lives as long as the buffer does.
    std::vector<uint8_t> bytes = a.Finish();
    VMBuffer buffer(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    RValue out = RValue_MakeUndefined();
    // 5 mod 0 fails here without an exception reaching the test: the call returns false and out
    // stays undefined.
    EXPECT_FALSE(VM_EvaluateBuffer(&buffer, nullptr, 0, nullptr, nullptr, &out));
    EXPECT_EQ(RValue_Kind(&out), KIND_UNDEFINED);
}

TEST_F(InterpreterArithmetic, UnaryOperatorsOfEachType)
{
    struct UnaryCase
    {
        Emit push;
        uint8_t op;
        uint32_t type;
        uint32_t kind;
        uint32_t retType;
        double value;
    };
    // Real operands of not lose their fraction, so 5.7 gives ~5 = -6. Negating a typed string
    // parses it and leaves a variable, hence T_V for "10". On a variable the kind field changes
    // the operator: neg of 4 gives -4 with kind 1 but 4 with kind 2, and not with kind 1 is a
    // logical not that leaves a bool.
    const UnaryCase cases[] = {
        {D(2.5), VM_OP_NEG, A::T_D, 0, A::T_D, -2.5},
        {I(7), VM_OP_NEG, A::T_I, 0, A::T_I, -7},
        {I(7), VM_OP_NOT, A::T_I, 0, A::T_I, ~7},
        {B(true), VM_OP_NOT, A::T_B, 0, A::T_B, 0},
        {D(5.7), VM_OP_NOT, A::T_D, 0, A::T_D, double(~int64_t{5})},
        {S(3), VM_OP_NEG, A::T_S, 0, A::T_V, -10},
        {V(S(5), A::T_S), VM_OP_NEG, A::T_V, 0, A::T_V, -3.5},
        {V(I(4), A::T_I), VM_OP_NEG, A::T_V, 1, A::T_V, -4},
        {V(I(4), A::T_I), VM_OP_NEG, A::T_V, 2, A::T_V, 4},
        {V(I(4), A::T_I), VM_OP_NOT, A::T_V, 2, A::T_V, ~4},
        {V(I(0), A::T_I), VM_OP_NOT, A::T_V, 1, A::T_B, 1},
    };
    for (const UnaryCase& c : cases) {
        A a;
        c.push(a);
        a.Unary(c.op, c.type, c.kind).Ret(c.retType);
        RValue r = Run(a);
        EXPECT_DOUBLE_EQ(r.real, c.value) << int(c.op) << " " << c.type << " " << c.kind;
    }
}

TEST_F(InterpreterArithmetic, StrictFormsFollowTheObjectModel)
{
    A cat;
    // The fourth argument of Binary selects the strict form. With 1, a string plus a number joins
    // them as text.
    cat.PushS(1).Conv(A::T_S, A::T_V).PushI(1).Conv(A::T_I, A::T_V).Binary(VM_OP_ADD, A::T_V, A::T_V, 1).Ret(A::T_V);
    EXPECT_EQ(Text(Run(cat)), "ab1");

    A sum;
    // With 2, the same pair is added as numbers: "12" + 1 = 13.
    sum.PushS(0).Conv(A::T_S, A::T_V).PushI(1).Conv(A::T_I, A::T_V).Binary(VM_OP_ADD, A::T_V, A::T_V, 2).Ret(A::T_V);
    EXPECT_EQ(Run(sum).real, 13.0);

    A mod;
    // The strict mod by zero gives NaN, where the plain form raises "DoMod :: Divide by zero".
    mod.PushI(5).Conv(A::T_I, A::T_V).PushI(0).Conv(A::T_I, A::T_V).Binary(VM_OP_MOD, A::T_V, A::T_V, 1).Ret(A::T_V);
    EXPECT_TRUE(std::isnan(Run(mod).real));

    A shr;
    // Bit 15 makes the shift unsigned: -8 is read as 0xFFFFFFF8 and halved to 0x7FFFFFFC, where
    // the signed shift gives -4.
    shr.PushI(-8).Conv(A::T_I, A::T_V).PushI(1).Conv(A::T_I, A::T_V).Binary(VM_OP_SHR, A::T_V, A::T_V, 1, 0x8000)
        .Ret(A::T_V);
    EXPECT_EQ(Run(shr).real, double(0xFFFFFFF8u >> 1));

    // An unset operand (readable without a report in the script-object mode) raises the ReferenceError.
    JS_SetScriptErrorObjects(true);
    A unset;
    // The unset variable is the left operand of sub, and the message is expected to name the
    // operator by its sign, '-'.
    unset.PushV(-14).PushI(1).Conv(A::T_I, A::T_V).Binary(VM_OP_SUB, A::T_V, A::T_V, 1).Ret(A::T_V);
    const std::string error = RunError(unset);
    EXPECT_NE(error.find("could not find variable before '-'"), std::string::npos) << error;
}

} // namespace
