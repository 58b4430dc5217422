// The interpreter machine: runs, results, calls and returns, block growth, missing arguments, the call-depth
// bound, the window pump, and code that preparation rejects.
#include "InterpreterFixture.h"
#include "core/GCHeap.h"
#include "core/WindowMessages.h"

namespace {

class InterpreterMachine : public InterpreterFixture
{
protected:
    // Pushes argument slot n of the current level (argument scope, depth 0).
    static void PushArg(A& a, int32_t n) { a.PushVar(-13, A::Ref(n)); }
};

TEST_F(InterpreterMachine, RetAtBaseLevelIsTheResult)
{
    A a;
    a.PushD(2.5).Ret(A::T_D).PushD(7).Ret(A::T_D);
    RValue r = Run(a);
    EXPECT_EQ(RValue_Kind(&r), KIND_REAL);
    EXPECT_DOUBLE_EQ(r.real, 2.5);
}

// The value left on top when the base level ends is the run's result, however it ends: the end of the code, or
// an exit at depth 0 (a watch expression ends either way, never with ret).
TEST_F(InterpreterMachine, TheValueLeftOnTopWhenTheRunEndsIsItsResult)
{
    A offEnd, exits, typedOnly;
    offEnd.PushD(4.5).Conv(A::T_D, A::T_V);
    exits.PushI(3).Conv(A::T_I, A::T_V).Exit().PushI(9).Conv(A::T_I, A::T_V);
    RValue a = Run(offEnd);
    EXPECT_EQ(RValue_Kind(&a), KIND_REAL);
    EXPECT_EQ(a.real, 4.5);
    RValue b = Run(exits);
    EXPECT_EQ(RValue_Kind(&b), KIND_REAL);
    EXPECT_EQ(b.real, 3.0);
    // Less than one value left: no result.
    typedOnly.PushI(3);
    RValue c = Run(typedOnly);
    EXPECT_EQ(RValue_Kind(&c), KIND_UNDEFINED);

    // The same through the debugger's evaluation.
    std::vector<uint8_t> bytes = offEnd.Finish();
    VMBuffer buffer(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(VM_EvaluateBuffer(&buffer, nullptr, 0, nullptr, nullptr, &out));
    EXPECT_EQ(RValue_Kind(&out), KIND_REAL);
    EXPECT_EQ(out.real, 4.5);
}

TEST_F(InterpreterMachine, RunningOffTheEndOfAScriptGivesZeroAndExitGivesUndefined)
{
    A offEnd, exits, main;
    offEnd.PushI(5).Popz(A::T_I);
    exits.PushI(5).Popz(A::T_I).Exit().PushI(1).Ret(A::T_I);
    MakeScripts({&offEnd, &exits});
    main.Call(100000, 0).Call(100001, 0).Ret(A::T_V);
    // The second result is on top; the first stays below it.
    RValue second = Run(main);
    EXPECT_EQ(RValue_Kind(&second), KIND_UNDEFINED);

    A first;
    first.Call(100000, 0).Ret(A::T_V);
    RValue zero = Run(first);
    EXPECT_EQ(RValue_Kind(&zero), KIND_REAL);
    EXPECT_EQ(zero.real, 0.0);
}

TEST_F(InterpreterMachine, MissingArgumentsAreUndefinedAndExtraOnesStay)
{
    // Script 0 declares three arguments and returns argument 2; script 1 returns argument 3.
    A third, fourth, fewer, more;
    PushArg(third, 2);
    third.Ret(A::T_V);
    PushArg(fourth, 3);
    fourth.Ret(A::T_V);
    MakeScripts({&third, &fourth}, {3, 3});
    fewer.PushI(7).Conv(A::T_I, A::T_V).Call(100000, 1).Ret(A::T_V);
    RValue r = Run(fewer);
    EXPECT_EQ(RValue_Kind(&r), KIND_UNDEFINED);

    for (int i = 4; i >= 1; --i)
        more.PushI(i * 10).Conv(A::T_I, A::T_V);
    more.Call(100001, 4).Ret(A::T_V);
    RValue r2 = Run(more);
    EXPECT_EQ(RValue_Kind(&r2), KIND_REAL);
    EXPECT_EQ(r2.real, 40.0);
}

TEST_F(InterpreterMachine, DeepRecursionGrowsTheBlockAndKeepsEveryLevelsArguments)
{
    // s(n) = n <= 0 ? 0 : s(n - 1) + n, reading n again after the inner call returned.
    A s, main;
    auto recurse = s.NewLabel();
    PushArg(s, 0);
    s.PushI(0).Set(A::CMP_LE, A::T_V, A::T_I).Bf(recurse).PushD(0).Ret(A::T_D).Bind(recurse);
    PushArg(s, 0);
    s.PushI(1).Sub(A::T_V, A::T_I).Call(100000, 1);
    PushArg(s, 0);
    s.Add(A::T_V, A::T_V).Ret(A::T_V);
    MakeScripts({&s}, {1});
    main.PushI(600).Conv(A::T_I, A::T_V).Call(100000, 1).Ret(A::T_V);
    RValue r = Run(main);
    EXPECT_EQ(r.real, 600.0 * 601.0 / 2.0);
}

// A level's locals object is made at its first use: a called script that never reads or writes a local makes
// none, one that stores a local makes its own at each call, and each call still sees only its own locals.
TEST_F(InterpreterMachine, ALevelMakesItsLocalsObjectOnlyWhenItUsesOne)
{
    A noLocals, storesALocal;
    noLocals.PushVar(-13, A::Ref(0)).PushI(1).Add(A::T_V, A::T_I).Ret(A::T_V);
    // local t = argument0 * 2 (a local never set before in this call: read back unset would fail)
    storesALocal.PushVar(-13, A::Ref(0)).PushI(2).Mul(A::T_V, A::T_I).PopLocal(100001).PushLocal(100001);
    storesALocal.Ret(A::T_V);
    MakeScripts({&noLocals, &storesALocal}, {1, 1});
    constexpr int kCalls = 50;
    auto calls = [](int32_t script) {
        A main;
        main.PushI(0).Conv(A::T_I, A::T_V);
        for (int i = 0; i < kCalls; ++i)
            main.PushI(i).Conv(A::T_I, A::T_V).Call(script, 1).Add(A::T_V, A::T_V);
        main.Ret(A::T_V);
        return main;
    };
    const A first = calls(100000), second = calls(100001);
    const uint32_t before = GC_ObjectTable().m_addedTotal;
    EXPECT_EQ(Run(first).real, kCalls * (kCalls - 1) / 2.0 + kCalls);
    const uint32_t afterFirst = GC_ObjectTable().m_addedTotal;
    EXPECT_EQ(Run(second).real, double(kCalls * (kCalls - 1)));
    const uint32_t afterSecond = GC_ObjectTable().m_addedTotal;
    EXPECT_LE(afterFirst - before, 1u) << "the calls of a script without locals made locals objects";
    EXPECT_GE(afterSecond - afterFirst, uint32_t{kCalls}) << "each call that stores a local has its own object";
}

TEST_F(InterpreterMachine, UnboundedRecursionIsStoppedWithAnError)
{
    A s, main;
    s.Call(100000, 0).Ret(A::T_V);
    MakeScripts({&s});
    main.Call(100000, 0).Ret(A::T_V);
    EXPECT_NE(RunError(main).find("Stack overflow detected"), std::string::npos);
}

TEST_F(InterpreterMachine, PushesWithinOneLevelGrowTheBlock)
{
    // 3000 values on one level need 48 KB: more than the 32 KB block.
    A a;
    a.PushD(1.5).Conv(A::T_D, A::T_V);
    for (int i = 0; i < 2999; ++i)
        a.Dup(A::T_V);
    for (int i = 0; i < 2999; ++i)
        a.Add(A::T_V, A::T_V);
    a.Ret(A::T_V);
    RValue r = Run(a);
    EXPECT_EQ(r.real, 1.5 * 3000);
}

// A run lays every argument out at the top of its block, as many as are given or as the code entry declares
// (up to 8,191): the code reads the first and the 256th of them, also after its pushes grew the block, and the
// values given come back to the caller unchanged.
TEST_F(InterpreterMachine, ARunHoldsEveryArgumentGivenOrDeclared)
{
    struct Case
    {
        int32_t given, declared;
    };
    const Case cases[] = {{2039, 0},   {2040, 0},    {3000, 0}, {300, 2040},
                          {300, 8191}, {8191, 8191}, {0, 2040}, {0, 8191}};
    // arg.0 + arg.255, then 3000 pushes (48 KB of values) before the sum is returned.
    A sum;
    PushArg(sum, 0);
    PushArg(sum, 255);
    sum.Add(A::T_V, A::T_V);
    for (int i = 0; i < 3000; ++i)
        sum.Dup(A::T_V);
    for (int i = 0; i < 3000; ++i)
        sum.Popz(A::T_V);
    sum.Ret(A::T_V);
    A first;
    PushArg(first, 0);
    first.Ret(A::T_V);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.given) + " given, " + std::to_string(c.declared) + " declared");
        std::vector<RValue> args(static_cast<size_t>(c.given));
        for (int32_t i = 0; i < c.given; ++i)
            args[static_cast<size_t>(i)] = RValue_MakeReal(i + 1);
        CCode* code = MakeCode(c.given > 255 ? sum : first, c.declared);
        const RValue r = Run(code, nullptr, c.given, args.data());
        if (c.given > 255) {
            EXPECT_EQ(RValue_Kind(&r), KIND_REAL);
            EXPECT_EQ(r.real, 1.0 + 256.0);
        } else {
            EXPECT_EQ(RValue_Kind(&r), KIND_UNDEFINED) << "an argument declared and not given is undefined";
        }
        for (int32_t i = 0; i < c.given; ++i) {
            ASSERT_EQ(RValue_Kind(&args[static_cast<size_t>(i)]), KIND_REAL) << i;
            ASSERT_EQ(args[static_cast<size_t>(i)].real, i + 1.0) << i;
        }
        EXPECT_EQ(Script_CurrentArgumentCount(), 0);
    }
}

int g_pumps = 0;

TEST_F(InterpreterMachine, EveryFourThousandNinetySixthBranchPumpsTheWindow)
{
    g_pumps = 0;
    WindowMessages_SetPump([] { ++g_pumps; });
    // A loop of 5000 passes: one not-taken bf and one b per pass.
    A a;
    auto top = a.NewLabel(), done = a.NewLabel();
    a.PushI(0).Conv(A::T_I, A::T_V).PopLocal(100001).Bind(top);
    a.PushLocal(100001).PushI(5000).Set(A::CMP_LT, A::T_V, A::T_I).Bf(done);
    a.PushLocal(100001).PushI(1).Add(A::T_V, A::T_I).PopLocal(100001).B(top).Bind(done).PushLocal(100001).Ret(A::T_V);
    const uint32_t before = VM_BranchCount();
    RValue r = Run(a);
    const uint32_t after = VM_BranchCount();
    EXPECT_EQ(r.real, 5000.0);
    EXPECT_EQ(after - before, 10001u);
    EXPECT_EQ(g_pumps, static_cast<int>(after / 4096 - before / 4096));
    EXPECT_GE(g_pumps, 2);
}

// A value slot pushed over a 4-byte slot (a bool, an int) is only 4-byte aligned; the typed operators and
// comparisons on values read it wherever it lies. Each program runs over nothing, over one 4-byte slot (the values
// misaligned) and over two (aligned again), with the same result.
TEST_F(InterpreterMachine, ValueSlotsOverFourByteSlotsAreReadWhereverTheyLie)
{
    struct Case
    {
        const char* name;
        void (*operands)(A&);
        void (*op)(A&);
        uint32_t resultType;
        double result;
    };
    const Case cases[] = {
        {"set.v.v ==", [](A& a) { a.PushD(2).Conv(A::T_D, A::T_V).PushD(2).Conv(A::T_D, A::T_V); },
         [](A& a) { a.Set(A::CMP_EQ, A::T_V, A::T_V); }, A::T_B, 1},
        {"set.d.v <", [](A& a) { a.PushD(1).Conv(A::T_D, A::T_V).PushD(2); },
         [](A& a) { a.Set(A::CMP_LT, A::T_V, A::T_D); }, A::T_B, 1},
        {"set.i.v >", [](A& a) { a.PushD(3).Conv(A::T_D, A::T_V).PushI(2); },
         [](A& a) { a.Set(A::CMP_GT, A::T_V, A::T_I); }, A::T_B, 1},
        {"set.d.v !=", [](A& a) { a.PushD(1).Conv(A::T_D, A::T_V).PushD(1); },
         [](A& a) { a.Set(A::CMP_NE, A::T_V, A::T_D); }, A::T_B, 0},
        {"add.v.v", [](A& a) { a.PushD(1).Conv(A::T_D, A::T_V).PushD(2).Conv(A::T_D, A::T_V); },
         [](A& a) { a.Add(A::T_V, A::T_V); }, A::T_V, 3},
        {"sub.d.v", [](A& a) { a.PushD(5).Conv(A::T_D, A::T_V).PushD(2); }, [](A& a) { a.Sub(A::T_V, A::T_D); },
         A::T_V, 3},
        {"mul.i.v", [](A& a) { a.PushD(3).Conv(A::T_D, A::T_V).PushI(4); }, [](A& a) { a.Mul(A::T_V, A::T_I); },
         A::T_V, 12},
    };
    for (const Case& c : cases) {
        for (int under = 0; under <= 2; ++under) {
            A a;
            for (int i = 0; i < under; ++i)
                a.PushB(true);
            c.operands(a);
            c.op(a);
            a.Ret(c.resultType);
            RValue r = Run(a);
            EXPECT_EQ(r.real, c.result) << c.name << " over " << under << " four-byte slots";
        }
    }
}

TEST_F(InterpreterMachine, CodeThatBranchesIntoAnOperandIsNeverRun)
{
    int32_t calls = 0;
    static int32_t* s_calls;
    s_calls = &calls;
    Code_Function_Add("count_call", [](RValue&, CInstance*, CInstance*, int32_t, RValue*) { ++*s_calls; }, 0, 0);
    A a;
    a.Call(0, 0).Popz(A::T_V).Word(0xB6000000u | 3u); // b +3 words: into the double's operand
    a.Word(0xC0000000u).U64(0).Ret(A::T_V);
    const std::string error = RunError(a);
    EXPECT_NE(error.find("malformed bytecode"), std::string::npos) << error;
    EXPECT_EQ(calls, 0);
}

TEST_F(InterpreterMachine, OperandSizesFollowTypeOne)
{
    // push.e with the operand flag carries nothing; type 7 carries 4 bytes; a truncated operand is malformed.
    A a;
    a.PushE(3).PushDS(0).Popz(A::T_DS).Popz(A::T_I);
    std::vector<uint8_t> bytes = a.Finish();
    VMBuffer buffer(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    ASSERT_TRUE(buffer.Prepare());
    EXPECT_EQ(buffer.m_instructionCount, 4);
    EXPECT_EQ(buffer.m_offsetMap[0], 0);
    EXPECT_EQ(buffer.m_offsetMap[1], 1);
    EXPECT_EQ(buffer.m_offsetMap[2], -1);
    EXPECT_EQ(buffer.m_handlers[4], nullptr);
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 8);
    VMBuffer truncated(cut.data(), 8, false);
    EXPECT_FALSE(truncated.Prepare());
}

TEST_F(InterpreterMachine, StringsOfTheGameTableAndOfDebuggerCode)
{
    VM_SetStringTable([](int32_t i) -> const char* { return i == 1 ? "table text" : nullptr; });
    A a;
    a.PushS(1).Conv(A::T_S, A::T_V).Ret(A::T_V);
    RValue r = Run(a);
    EXPECT_EQ(Text(r), "table text");

    A d;
    d.PushDS(1).PushDS(0).Add(A::T_S, A::T_S).Conv(A::T_S, A::T_V).Ret(A::T_V);
    std::vector<uint8_t> bytes = d.Finish();
    VMBuffer buffer(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    const char* strings[] = {"watch", "ed"};
    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(VM_EvaluateBuffer(&buffer, strings, 2, nullptr, nullptr, &out));
    EXPECT_EQ(Text(out), "edwatch");
    RValue_Free(&out);
}

TEST_F(InterpreterMachine, AnErrorInADebuggerEvaluationEndsOnlyThatRun)
{
    A d;
    d.PushI(1).PushI(0).Binary(VM_OP_DIV, A::T_I, A::T_I).Ret(A::T_I);
    std::vector<uint8_t> bytes = d.Finish();
    VMBuffer buffer(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    RValue out = RValue_MakeUndefined();
    EXPECT_FALSE(VM_EvaluateBuffer(&buffer, nullptr, 0, nullptr, nullptr, &out));
    EXPECT_EQ(RValue_Kind(&out), KIND_UNDEFINED);
    EXPECT_FALSE(VM_AreErrorsSilenced());
    EXPECT_EQ(VM_CurrentExec(), nullptr);
}

} // namespace

namespace {

TEST_F(InterpreterMachine, BuffersOverOneCodeShareTheirTablesUntilTheOwnerGoes)
{
    A a;
    a.PushI(1).Conv(A::T_I, A::T_V).Conv(A::T_I, A::T_V, 2).Ret(A::T_V);
    std::vector<uint8_t> bytes = a.Finish();
    const int32_t size = static_cast<int32_t>(bytes.size());
    const int32_t before = VMBuffer_CacheCount();
    auto owner = std::make_unique<VMBuffer>(bytes.data(), size, false);
    ASSERT_TRUE(owner->Prepare());
    VMBuffer sharer(bytes.data(), size, false);
    ASSERT_TRUE(sharer.Prepare());
    EXPECT_EQ(sharer.m_handlers, owner->m_handlers);
    EXPECT_EQ(VMBuffer_CacheCount(), before + 1);
    // The fast path for int to variable; the strict form keeps the general handler.
    EXPECT_NE(owner->m_handlers[1], VM_OpTable[7]);
    EXPECT_EQ(owner->m_handlers[2], VM_OpTable[7]);
    sharer.FreePrepared(); // frees nothing it does not own
    EXPECT_EQ(VMBuffer_CacheCount(), before + 1);
    owner.reset();
    EXPECT_EQ(VMBuffer_CacheCount(), before);
    VMBuffer fresh(bytes.data(), size, false);
    ASSERT_TRUE(fresh.Prepare());
    EXPECT_EQ(VMBuffer_CacheCount(), before + 1);
}

} // namespace
