// The verification walk over code from outside the game: a table of code that the interpreter would have read
// out of bounds, read as the wrong slot type or sent astray, each refused with its reason; well-formed
// expressions of every accepted shape pass; refused code does not run at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InterpreterFixture.h"
#include "script/CodeVerifier.h"

namespace {

// Prepares the names and tables that the programs refer to, since the walk checks ids and string
// indexes against what is registered. Programs are built with the assembler A, and most are only
// walked, not run.
class CodeVerifier : public InterpreterFixture
{
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        // Adds up whatever number of arguments it gets. The tests call it with two, and the random
        // programs with zero to three.
        Code_Function_Add("verify_sum", [](RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
            double sum = 0;
            for (int32_t i = 0; i < argc; ++i)
                sum += RValue_ToReal(&args[i]);
            r = RValue_MakeReal(sum);
        }, -1, 0);
        // Registered last on purpose: the table of refused code takes the hook's id to be the
        // function count minus one. A function added after it would make that row test something
        // else.
        Code_Function_Add("@@try_hook@@", [](RValue&, CInstance*, CInstance*, int32_t, RValue*) {}, 2, 0);
        m_x = Code_Variable_GetId("verify_x");
        // Only index 0 has a text. Every other index gives null, which is how the walk learns that
        // game string 7 does not exist.
        VM_SetStringTable([](int32_t i) -> const char* { return i == 0 ? "game text" : nullptr; });
    }

    // Gives the reason for a refusal, or an empty string when the code passes. With the default of
    // two debugger strings, indexes 0 and 1 are valid, while 2 and -1 are refused.
    static std::string Why(const std::vector<uint8_t>& code, int32_t strings = 2)
    {
        std::string why;
        if (VM_VerifyCode(code.data(), static_cast<int32_t>(code.size()), strings, &why)) return "";
        return why;
    }

    int32_t m_x = -1;
};

TEST_F(CodeVerifier, CodeThatWouldReadOutOfBoundsOrJumpWildIsRefused)
{
    using B = std::vector<uint8_t>;
    auto code = [](const A& a) { return a.Finish(); };
    // Builds code from raw words, for instructions that are cut short, branch to odd places or
    // have an opcode the walk does not take.
    auto words = [](std::initializer_list<uint32_t> list) {
        A a;
        for (uint32_t w : list)
            a.Word(w);
        return a.Finish();
    };
    // Ids start at 0, so the count is the first id past the table. It is read after SetUp has
    // added its two functions.
    const int32_t builtinCount = Code_Function_Count();
    struct Row
    {
        const char* what;
        B bytes;
        const char* reason; // a part of the reason given
    };
    A pastOperand;
    pastOperand.PushI(1).Word(0xC0000000u); // push.d whose 8-byte operand is missing
    // One push more than the limit, and nothing is popped, so only the depth can be the reason for
    // the refusal.
    A deep;
    for (int i = 0; i < VM_VERIFY_MAX_DEPTH + 1; ++i)
        deep.PushE(1);
    A uneven;
    {
        // Falling through pushes one int, while the taken branch pushes nothing, so the label is
        // reached with depth 1 and with depth 0.
        auto l = uneven.NewLabel();
        uneven.PushB(true).Bt(l).PushE(1).Bind(l).Ret(A::T_E);
    }
    A mixed;
    {
        // Both ways arrive with exactly one slot, a 4-byte int or an 8-byte double. The depths
        // agree, so only the comparison of slot types can catch it.
        auto other = mixed.NewLabel(), join = mixed.NewLabel();
        mixed.PushB(true).Bt(other).PushE(1).B(join).Bind(other).PushD(2.0).Bind(join).Ret(A::T_E);
    }
    A computedScope;
    // The scope would be 7, but it comes out of an add. The walk follows constants that are
    // pushed, not results of operators, so it can't tell which scope would be read.
    computedScope.PushI(3).PushI(4).Binary(VM_OP_ADD, A::T_I, A::T_I).PushVar(0, A::Ref(m_x, false, false, true))
        .Ret(A::T_V);
    A joinedScope; // a scope constant that differs on two ways in is no longer a constant
    {
        auto other = joinedScope.NewLabel(), join = joinedScope.NewLabel();
        joinedScope.PushB(true).Bt(other).PushE(-1).B(join).Bind(other).PushE(-2).Bind(join);
        joinedScope.PushVar(0, A::Ref(m_x, false, false, true)).Ret(A::T_V);
    }
    A loop;
    {
        // Each round pushes one int and pops it again, so the stack is the same every time round.
        // Only the direction of the branch is at fault.
        auto top = loop.NewLabel();
        loop.Bind(top).PushE(1).Popz(A::T_I).B(top);
    }
    A valueTest;
    {
        // The branch goes to the very next instruction, so both ways are alike and only the type
        // of the tested slot is wrong. The variable push takes two words, which puts bt at byte 8,
        // the position the expected reason names.
        auto l = valueTest.NewLabel();
        valueTest.PushVar(-1, A::Ref(m_x)).Bt(l).Bind(l).Exit();
    }
    // Branch offsets count words from the branch itself: 0xB6000002 at byte 0 goes to byte 8,
    // which is an operand in one row and past the end in another. The low bits 0x7FFFFF mean -1.
    // The dup operand is one less than the number of slots, so 3 is reported as a dup of 4. A pop
    // swap drops units of its type: 3 ints are 12 bytes. Dropping 2 ints, 8 bytes, from an int
    // above a double would cut the double in half.
    const std::vector<Row> rows = {
        {"a zero word (dispatched to push, which reads an 8-byte operand)", words({0u}), "not one that sent code"},
        {"a push whose operand runs past the end", code(pastOperand), "runs past the end"},
        {"a call whose operand runs past the end", words({0xD9020000u}), "runs past the end"},
        {"a branch into an operand", words({0xB6000002u, 0xC0000000u, 0u, 0u}), "not an instruction"},
        {"a branch before the code", words({0xB6000000u | 0x7FFFFFu}), "goes back"},
        {"a branch past the end", words({0xB6000002u}), "not an instruction"},
        {"a debugger string past the list", code(A().PushDS(2).Ret(A::T_S)), "string 2"},
        {"a negative debugger string", code(A().PushDS(-1).Ret(A::T_S)), "string -1"},
        {"a game string past its table", code(A().PushS(7).Ret(A::T_S)), "string 7"},
        {"a built-in variable past the registry", code(A().PushBuiltin(5).Ret(A::T_V)), "variable 5"},
        {"a variable id no table gave out", code(A().PushVar(-1, A::Ref(0x07FFFFFF)).Ret(A::T_V)), "variable"},
        {"a global past the user ids", code(A().PushGlobal(m_x + 50).Ret(A::T_V)), "variable"},
        {"a built-in function past the table", code(A().Call(builtinCount, 0).Ret(A::T_V)), "function"},
        {"a script that does not exist", code(A().Call(FUNCTION_ID_SCRIPT_BASE + 3, 0).Ret(A::T_V)), "function"},
        {"a function id below the built-ins", code(A().Call(-2, 0).Ret(A::T_V)), "function -2"},
        {"a call of the script whose id is argument 0, without arguments",
         code(A().Call(FUNCTION_ID_EXTENSION_BASE - 1, 0).Ret(A::T_V)), "no arguments"},
        {"the try hook, which takes code positions", code(A().PushE(0).Conv(A::T_I, A::T_V).PushE(0)
             .Conv(A::T_I, A::T_V).Call(builtinCount - 1, 2).Ret(A::T_V)), "may not be called"},
        {"an operator on an empty stack", code(A().Binary(VM_OP_ADD, A::T_V, A::T_V).Ret(A::T_V)), "empty stack"},
        {"a call taking more arguments than the stack holds", code(A().PushE(1).Conv(A::T_I, A::T_V)
             .Call(0, 1000).Ret(A::T_V)), "empty stack"},
        {"a pop into a variable with nothing to pop", code(A().Pop(-1, A::Ref(m_x))), "empty stack"},
        {"a double read back as a string", code(A().PushD(1.0).Ret(A::T_S)),
         "ret.s expects a string (type s) on top of the stack, and finds an 8-byte number (type d or l) there"},
        {"a double read as a full value", code(A().PushD(1.0).PushD(2.0).Popz(A::T_V)),
         "popz.v expects a value (type v) on top of the stack, and finds an 8-byte number (type d or l) there "
         "(conv.d.v or conv.l.v makes a value of it)"},
        {"a branch test of a full value", code(valueTest),
         "at 8: bt expects a 4-byte slot (type i, f or b) on top of the stack, and finds a value (type v) there "
         "(conv.v.b"},
        {"a dup of more slots than there are", code(A().PushE(1).Dup(A::T_I, 3)), "dup of 4"},
        {"a swap of mixed slots", code(A().PushE(1).PushD(1.0).DupSwap(A::T_I, 1, 1)),
         "dup.i swaps slots, each a 4-byte slot (type i, f or b), and finds an 8-byte number"},
        {"a dup of mixed slots", code(A().PushD(1.0).PushE(1).Dup(A::T_I, 1)),
         "dup.i copies 2 slots, each a 4-byte slot (type i, f or b), and finds an 8-byte number"},
        {"a pop swap of a slot of another width", code(A().PushE(1).PushD(1.0).PopSwap(A::T_I, 1, 0)),
         "pop.e.i moves 4 bytes from the top of the stack, and finds an 8-byte number"},
        {"a pop swap that splits a slot", code(A().PushD(1.0).PushE(1).PopSwap(A::T_I, 1, 0)),
         "end inside a stack slot"},
        {"a pop swap below the stack", code(A().PushE(1).PushE(2).PopSwap(A::T_I, 2, 0)),
         "more than the stack holds"},
        {"a pop swap that moves the top above the last value", code(A().PushE(1).PushE(2).PopSwap(A::T_I, 1, -1)),
         "must not be negative"},
        {"a pop swap that drops more than the stack holds", code(A().PushE(1).PushE(2).PopSwap(A::T_I, 1, 3)),
         "drops 12 bytes"},
        {"a pop swap that drops part of a slot", code(A().PushD(1.0).PushE(2).PopSwap(A::T_I, 0, 2)),
         "drops 8 bytes, which end inside a stack slot"},
        {"a delete with nothing for its scope", words({0x45850000u, 0x80000000u | 5u}), "empty stack"},
        {"a variable whose scope is computed", code(computedScope), "computed"},
        {"a scope that differs on two ways in", code(joinedScope), "computed"},
        {"a loop, which could hold the game for ever", code(loop), "goes back"},
        {"a branch to itself", words({0xB6000000u}), "goes back"},
        {"two ways in with different depths", code(uneven), "depth"},
        {"two ways in with different slot types", code(mixed), "type on two ways"},
        {"a stack deeper than the walk follows", code(deep), "deeper"},
        {"a breakpoint word", words({VM_BREAK_WORD}), "break 0"},
        {"popaf, which stores through a pointer from the stack", code(A().Break(VM_BREAK_POPAF)), "break -3"},
        {"a with-block", words({0xBA000001u}), "not one that sent code"},
        {"a method call", code(A().PushVar(-1, A::Ref(m_x)).CallV(0).Ret(A::T_V)), "not one that sent code"},
        {"a push of the delete type", words({0xC0080000u}), "push of type 8"},
        {"a part of a word", B{0xC0, 0x0F, 0x00}, "whole number of words"},
        {"no code at all", B{}, "empty"},
        {"more code than a watch needs", B(static_cast<size_t>(VM_VERIFY_MAX_CODE) + 4, 0x84), "bytes long"},
    };
    for (const Row& row : rows) {
        // Accepted code gives an empty text, which contains no reason, so the row fails. Code
        // refused for another reason than the expected one fails too, which keeps each row tied to
        // its own check.
        const std::string why = Why(row.bytes);
        EXPECT_NE(why.find(row.reason), std::string::npos) << row.what << ": " << (why.empty() ? "accepted" : why);
    }
}

TEST_F(CodeVerifier, WellFormedExpressionsPass)
{
    int32_t sum = -1;
    // The id depends on how many functions were registered before, so it is looked up by name.
    ASSERT_TRUE(Code_Function_Find("verify_sum", &sum));
    std::vector<std::pair<const char*, A>> programs;
    {
        A a; // self.verify_x + 1
        // The variable is a full value and the constant an int, and the operator names both types
        // in that order. Its result is a value again, which ret.v needs.
        a.PushVar(-1, A::Ref(m_x)).PushI(1).Binary(VM_OP_ADD, A::T_V, A::T_I).Ret(A::T_V);
        programs.emplace_back("variable plus constant", a);
    }
    {
        A a; // a > 2 ? "big" : "small", through both ways of a branch
        auto other = a.NewLabel(), join = a.NewLabel();
        // Each way pushes one string, so depth and type agree at the join. The conversion to a
        // value comes once, after the join, and serves both.
        a.PushVar(-1, A::Ref(m_x)).PushE(2).Set(A::CMP_GT, A::T_V, A::T_I).Bf(other).PushDS(0).B(join);
        a.Bind(other).PushDS(1).Bind(join).Conv(A::T_S, A::T_V).Ret(A::T_V);
        programs.emplace_back("conditional", a);
    }
    {
        A a; // verify_sum(1, 2) with a dup and a string join on the side
        // The call takes two values and leaves one. The dup makes it two and popz brings it back
        // to one.
        a.PushE(1).Conv(A::T_I, A::T_V).PushE(2).Conv(A::T_I, A::T_V).Call(sum, 2).Dup(A::T_V).Popz(A::T_V);
        // The strings are joined and dropped above the call's result, which must still be there,
        // untouched, for the return.
        a.PushDS(0).PushDS(1).Binary(VM_OP_ADD, A::T_S, A::T_S).Popz(A::T_S).Ret(A::T_V);
        programs.emplace_back("call, dup and join", a);
    }
    {
        A a; // an element of self.verify_x[3] and the struct form of a target (scope -9 from a constant)
        // The array form takes two ints from the stack, the scope -1 and above it the index 3. The
        // scope is a pushed constant, so the walk can follow it.
        a.PushE(-1).PushE(3).PushVar(0, A::Ref(m_x, true, false, true)).Popz(A::T_V);
        // With scope -9 the target is the value below the constant, so that value has to be pushed
        // first.
        a.PushVar(-1, A::Ref(m_x)).PushE(-9).PushVar(0, A::Ref(m_x, false, false, true)).Ret(A::T_V);
        programs.emplace_back("array element and stack target", a);
    }
    {
        A a; // a local stored and tested, a swap and a null test
        auto done = a.NewLabel();
        // At run time 3 is stored, the test 3 > 0 holds and 2 is written back. The walk follows
        // the other way as well, and both reach the label with an empty stack.
        a.PushI(3).Pop(-7, A::Ref(m_x), A::T_I, true);
        a.PushLocal(m_x).PushE(0).Set(A::CMP_GT, A::T_V, A::T_I).Bf(done);
        a.PushLocal(m_x).PushE(1).Binary(VM_OP_SUB, A::T_V, A::T_I).PopLocal(m_x);
        a.Bind(done).PushE(1).PushE(2).DupSwap(A::T_I, 1, 1).Popz(A::T_I).Popz(A::T_I);
        // The null test leaves its boolean above the value and does not take the value away. So
        // popz.b removes the boolean and ret.v finds the value.
        a.PushLocal(m_x).Break(VM_BREAK_ISNULLISH).Popz(A::T_B).Ret(A::T_V);
        programs.emplace_back("locals", a);
    }
    {
        A a; // an extension function (an index no extension gives calls nothing), then a script by an id argument
        a.PushI(1).Conv(A::T_I, A::T_V).Call(FUNCTION_ID_EXTENSION_BASE + 3, 1).Popz(A::T_V);
        a.PushI(FUNCTION_ID_SCRIPT_BASE).Conv(A::T_I, A::T_V).Call(FUNCTION_ID_EXTENSION_BASE - 1, 1).Ret(A::T_V);
        programs.emplace_back("extension call and script by id", a);
    }
    {
        A a; // the pop swap form: the top int below the next int, then one dropped; then a value below a double
        // From 1, 2, 3 the swap makes 1, 3, 2 and drops the top, which leaves two ints for the
        // subtraction and one for popz.
        a.PushE(1).PushE(2).PushE(3).PopSwap(A::T_I, 1, 1).Binary(VM_OP_SUB, A::T_I, A::T_I).Popz(A::T_I);
        // The value goes below the double, so the double is now on top and has to be popped first.
        a.PushD(1.0).PushVar(-1, A::Ref(m_x)).PopSwap(A::T_V, 2, 0).Popz(A::T_D).Ret(A::T_V);
        programs.emplace_back("pop swap", a);
    }
    {
        A a; // the delete form leaves a value
        a.Word(0x4585FFFFu).Word(0xA0000000u | static_cast<uint32_t>(m_x)).Ret(A::T_V);
        programs.emplace_back("delete", a);
    }
    for (const auto& [what, program] : programs)
        EXPECT_EQ(Why(program.Finish()), "") << what;
}

TEST_F(CodeVerifier, RefusedCodeRunsNothing)
{
    // A store into a global, then an operator that would read below the stack: nothing of it may run.
    A a;
    // The store comes first and is valid by itself. If the walk went along with the run, and not
    // before it, the global would already be written when the fault is found.
    a.PushI(5).Pop(-5, A::Ref(m_x), A::T_I, true).Binary(VM_OP_ADD, A::T_V, A::T_V).Ret(A::T_V);
    std::vector<uint8_t> bytes = a.Finish();
    VMBuffer buffer(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    RValue out = RValue_MakeUndefined();
    EXPECT_FALSE(VM_EvaluateBuffer(&buffer, nullptr, 0, nullptr, nullptr, &out));
    EXPECT_EQ(RValue_Kind(&out), KIND_UNDEFINED);
    RValue* cell = GC_GetGlobalObject()->FindVar(m_x);
    // Looking up the variable may find no cell or one that was never set. Both mean that the store
    // did not happen.
    EXPECT_TRUE(cell == nullptr || RValue_Kind(cell) == KIND_UNSET);

    // The same store without the fault runs.
    A good;
    good.PushI(5).Pop(-5, A::Ref(m_x), A::T_I, true).PushGlobal(m_x).Ret(A::T_V);
    std::vector<uint8_t> goodBytes = good.Finish();
    VMBuffer goodBuffer(goodBytes.data(), static_cast<int32_t>(goodBytes.size()), false);
    // The counterpart to the refusal: it shows that the store is encoded correctly, so the
    // untouched global above is due to the refusal and not to a store that never works.
    ASSERT_TRUE(VM_EvaluateBuffer(&goodBuffer, nullptr, 0, nullptr, nullptr, &out));
    EXPECT_EQ(RValue_ToReal(&out), 5.0);
    RValue_Free(&out);
}

} // namespace

namespace {

// The walk over the game's own code: what whole games hold (loops, with-blocks, method calls, element writes, try
// blocks) passes, with the catch code walked like any other; what would still read astray is refused.
TEST_F(CodeVerifier, GameCodeMayLoopUseWithBlocksAndCatchButNotReadAstray)
{
    int32_t tryHook = -1;
    ASSERT_TRUE(Code_Function_Find("@@try_hook@@", &tryHook));
    // Like Why, but with the options for game code and no debugger strings. The facts are optional
    // and are looked at only after a walk that passed.
    auto game = [](const A& a, VMVerifyFacts* facts = nullptr) {
        const std::vector<uint8_t> bytes = a.Finish();
        std::string why;
        if (VM_VerifyCode(bytes.data(), static_cast<int32_t>(bytes.size()), 0, &why, VM_GameCodeVerifyOptions(),
                          facts))
            return std::string();
        return why;
    };
    A loop; // for (i = 0; i < 10; i++) {}
    {
        auto top = loop.NewLabel(), done = loop.NewLabel();
        // The label is reached from above and from the branch at the end of the body, with an
        // empty stack both times. A slot left over in the body would change the depth at the
        // label.
        loop.PushI(0).Pop(-7, A::Ref(0), A::T_I, true).Bind(top);
        loop.PushLocal(0).PushE(10).Set(A::CMP_LT, A::T_V, A::T_I).Bf(done);
        loop.PushLocal(0).PushE(1).Binary(VM_OP_ADD, A::T_V, A::T_I).PopLocal(0).B(top).Bind(done).Exit();
    }
    EXPECT_EQ(game(loop), "");
    // The same bytes are refused under the default options, so the right to branch back comes from
    // the options and not from the shape of the loop.
    EXPECT_NE(Why(loop.Finish()).find("goes back"), std::string::npos) << "an expression still may not loop";

    A with; // with (object 0) { verify_x = 1 } and an exit from inside the block
    VMVerifyFacts facts;
    {
        auto body = with.NewLabel(), end = with.NewLabel(), leave = with.NewLabel();
        // The block's body ends in a popenv that goes back to its start, so this is also a branch
        // backwards.
        with.PushE(0).PushEnv(end).Bind(body).PushI(1).Pop(-1, A::Ref(m_x), A::T_I, true);
        // This branch leaves the block without passing popenv, so the exit it reaches still has
        // the block's record on the stack.
        with.PushVar(-1, A::Ref(m_x)).PushE(1).Set(A::CMP_GT, A::T_V, A::T_I).Bt(leave);
        with.Bind(end).PopEnv(body).Exit().Bind(leave).Exit();
    }
    EXPECT_EQ(game(with, &facts), "");
    EXPECT_FALSE(facts.resultOnTop) << "an exit inside the block would hand on the block's record";
    A plain;
    plain.PushI(1).Conv(A::T_I, A::T_V).Exit();
    EXPECT_EQ(game(plain, &facts), "");
    // One value is on top at the only exit, so it can be taken as the result. The pair of programs
    // shows the fact both false and true.
    EXPECT_TRUE(facts.resultOnTop);

    // try { } catch (e) { e + "" }: the hook's positions are constants; the catch code starts with the exception.
    auto tryBlock = [&](bool faultInCatch, bool computedPosition) {
        A a;
        auto catchAt = a.NewLabel(), after = a.NewLabel();
        // The hook takes two values, this -1 and the position of the catch code.
        a.PushE(-1).Conv(A::T_I, A::T_V);
        if (computedPosition)
            a.PushE(4).PushE(4).Binary(VM_OP_ADD, A::T_I, A::T_I).Conv(A::T_I, A::T_V);
        else
            a.PushPosition(catchAt).Conv(A::T_I, A::T_V);
        // The normal way jumps over the catch code. It is reached only through the position given
        // to the hook, so a walk that followed branches alone would never see it.
        a.Call(tryHook, 2).Popz(A::T_V).B(after);
        a.Bind(catchAt);
        // The catch code starts with one value, the exception. This popz uses it up and the next
        // one finds an empty stack.
        if (faultInCatch) a.Popz(A::T_V);
        a.Popz(A::T_V).Bind(after).Exit();
        return a;
    };
    EXPECT_EQ(game(tryBlock(false, false)), "");
    EXPECT_NE(game(tryBlock(true, false)).find("empty stack"), std::string::npos) << "the catch code is walked";
    EXPECT_NE(game(tryBlock(false, true)).find("computed"), std::string::npos);

    A method; // a method value called with a self and one argument
    // The order is argument, self, method, with the method on top. callv with one argument takes
    // all three and leaves one result, which popz removes.
    method.PushI(1).Conv(A::T_I, A::T_V).PushVar(-1, A::Ref(m_x)).PushVar(-1, A::Ref(m_x)).CallV(1).Popz(A::T_V)
        .Exit();
    EXPECT_EQ(game(method), "");
    A shortCall; // callv with fewer values on the stack than it takes
    // Even without arguments callv takes a self and a method, two values, and only one is there.
    shortCall.PushVar(-1, A::Ref(m_x)).CallV(0).Popz(A::T_V).Exit();
    EXPECT_NE(game(shortCall).find("empty stack"), std::string::npos);
    A strayEnv;
    strayEnv.PushE(1).PopEnvLeave().Exit();
    EXPECT_NE(game(strayEnv).find("popenv outside"), std::string::npos);
    A typedEnd; // a run that would hand an int and a double on as a value
    // The slots are 4, 8 and 4 bytes wide and none was converted to a value, so the caller must
    // not read the top as one.
    typedEnd.PushI(1).PushD(2).PushI(3).Exit();
    EXPECT_NE(game(typedEnd).find("typed slot on top"), std::string::npos);
}

} // namespace

namespace {

// Random programs from the instruction set's pieces, with random operands and counts: every one that the walk over
// game code passes runs to its end (or to the run-time error it raises) without reading astray.
TEST_F(CodeVerifier, RandomProgramsThatPassTheGameWalkRunWithoutCrashing)
{
    int32_t sum = -1;
    ASSERT_TRUE(Code_Function_Find("verify_sum", &sum));
    ZBObjectBase* self = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // Hung on the global object so that the struct stays reachable while thousands of programs
    // run.
    GC_GetGlobalObject()->AddObject("verify_self", self, 0);
    // A fixed start value gives the same programs on the next run of the same build, so a failure
    // can be repeated.
    uint32_t state = 12345;
    auto next = [&state](uint32_t n) {
        // The unsigned arithmetic wraps by design. The low eight bits are dropped because they
        // repeat after few steps in a generator of this kind. The result is from 0 to n - 1, so n
        // must not be zero.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    // The draws below use the lengths of these lists as plain numbers, 8 types and 11 operators.
    // Change both together when adding to a list.
    const uint32_t types[] = {A::T_D, A::T_I, A::T_L, A::T_B, A::T_V, A::T_S, A::T_E, 9};
    const uint8_t binary[] = {VM_OP_ADD, VM_OP_SUB, VM_OP_MUL, VM_OP_DIV, VM_OP_REM, VM_OP_MOD, VM_OP_AND,
                              VM_OP_OR,  VM_OP_XOR, VM_OP_SHL, VM_OP_SHR};
    int passed = 0;
    for (int program = 0; program < 3000; ++program) {
        A a;
        std::vector<A::Label> labels;
        const int length = 1 + static_cast<int>(next(14));
        for (int k = 0; k < length; ++k) {
            const uint32_t t = types[next(8)], u = types[next(8)];
            switch (next(16)) {
            case 0: a.PushD(static_cast<double>(next(7))); break;
            case 1: a.PushI(static_cast<int32_t>(next(7)) - 3); break;
            case 2: a.PushE(static_cast<int16_t>(next(5)) - 2); break;
            // Index 1 has no text in the fixture's table, so about half of these pushes ask for a
            // string that isn't there.
            case 3: a.PushS(static_cast<int32_t>(next(2))); break;
            case 4: a.PushVar(-1, A::Ref(m_x, next(2) == 0)); break;
            case 5: a.Pop(-1, A::Ref(m_x, next(2) == 0), t, next(2) == 0); break;
            case 6: a.Conv(t, u, next(4) == 0 ? 1 + next(2) : 0); break;
            case 7: a.Binary(binary[next(11)], t, u); break;
            case 8: a.Set(1 + next(6), t, u); break;
            case 9: a.Popz(t); break;
            case 10:
                if (next(2) == 0)
                    a.Dup(t, static_cast<int32_t>(next(3)));
                else
                    a.PopSwap(t, static_cast<int8_t>(next(6)), static_cast<int8_t>(next(4)));
                break;
            case 11: {
                // A built-in, an id anywhere below the scripts, the script named by argument 0, an extension's.
                const int32_t ids[] = {sum, static_cast<int32_t>(next(70000)), FUNCTION_ID_EXTENSION_BASE - 1,
                                       FUNCTION_ID_EXTENSION_BASE + static_cast<int32_t>(next(3))};
                a.Call(ids[next(4)], static_cast<int32_t>(next(4)));
                break;
            }
            case 12: {
                auto l = a.NewLabel();
                // The label is only queued here and bound after a later instruction, so these
                // branches go forward.
                labels.push_back(l);
                if (next(2) == 0) a.Bt(l); else a.Bf(l);
                break;
            }
            case 13: a.Break(static_cast<int16_t>(-static_cast<int32_t>(next(11)))); break;
            case 14:
                if (next(2) == 0) {
                    a.Word(state); // anything at all
                } else {
                    a.Word(0x4585FFFFu).Word(0xA0000000u | static_cast<uint32_t>(m_x)); // delete self.verify_x
                }
                break;
            default: a.Ret(t); break;
            }
            // Branches go forward, to a later instruction start.
            if (!labels.empty() && next(3) == 0) {
                a.Bind(labels.back());
                labels.pop_back();
            }
        }
        // A branch whose label was not bound on the way gets the final exit as its target, which
        // keeps every label defined before Finish.
        for (A::Label l : labels)
            a.Bind(l);
        a.Exit();
        const std::vector<uint8_t> bytes = a.Finish();
        std::string why;
        // Only code that passes goes to the interpreter. What is refused is skipped without a
        // check, since either answer is fine for random code.
        if (!VM_VerifyCode(bytes.data(), static_cast<int32_t>(bytes.size()), 0, &why, VM_GameCodeVerifyOptions()))
            continue;
        ++passed;
        CCode* code = MakeCode(a);
        // A run-time error is an accepted end for a program that passed, so it is caught here and
        // its text is not looked at.
        ErrorOf([&] {
            RValue r = RValue_MakeUndefined();
            VM_RunCode(code, self, self, &r, nullptr, 0, nullptr, nullptr);
            RValue_Free(&r);
        });
        // An exception left pending by one program would otherwise still be there when the next
        // one starts.
        g_PendingException.exceptionPending = false;
        g_PendingException.handlerFound = false;
    }
    // Without a lower bound the test would also succeed if the walk refused all 3000 programs and
    // nothing ever ran.
    EXPECT_GT(passed, 100) << "the programs exercise the interpreter, not only the walk";
}

} // namespace
