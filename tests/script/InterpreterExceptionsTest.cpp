// Exceptions inside the interpreter (try records across call levels) and breakpoints (the table, conditions,
// the debug loop's stop).
#include "InterpreterFixture.h"
#include "script/IntrinsicBuiltins.h"

namespace {

// Runs programs that throw, fail or hit breakpoints, and checks where control goes on and what
// state is left behind. The exception tests wrap a body with TryCatch, which registers a handler
// position through the try intrinsics and returns the caught value. The breakpoint tests patch
// code bytes in place: a breakpoint is set, then armed, and the program is run. The break loop
// callback only counts its calls in this global, which SetUp resets.
int g_breakLoops = 0;

class InterpreterExceptions : public InterpreterFixture
{
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        // The lookups below find these functions by name, so they must be registered first.
        JS_RegisterIntrinsics();
        ASSERT_TRUE(Code_Function_Find("@@try_hook@@", &m_tryHook));
        ASSERT_TRUE(Code_Function_Find("@@try_unhook@@", &m_tryUnhook));
        ASSERT_TRUE(Code_Function_Find("@@throw@@", &m_throw));
        ASSERT_TRUE(Code_Function_Find("@@finish_catch@@", &m_finishCatch));
        g_breakLoops = 0;
    }
    // try { body } catch (e) { return e }
    void TryCatch(A& a, const std::function<void(A&)>& body, bool withHandler = true)
    {
        // A body that completes runs the unhook and returns the integer -7, so a test can tell
        // this from a catch. After a throw, control goes to the handler label with the exception
        // on the stack; finish_catch runs, its result is dropped, and the ret hands back the
        // exception. Without a handler both positions are -1.
        auto handler = a.NewLabel();
        a.PushI(-1).Conv(A::T_I, A::T_V);
        if (withHandler)
            a.PushPosition(handler).Conv(A::T_I, A::T_V);
        else
            a.PushI(-1).Conv(A::T_I, A::T_V);
        a.Call(m_tryHook, 2).Popz(A::T_V);
        body(a);
        a.Call(m_tryUnhook, 0).Popz(A::T_V).PushI(-7).Ret(A::T_I);
        a.Bind(handler).Call(m_finishCatch, 0).Popz(A::T_V).Ret(A::T_V);
    }
    int32_t m_tryHook = -1, m_tryUnhook = -1, m_throw = -1, m_finishCatch = -1;
};

TEST_F(InterpreterExceptions, AThrowTwoCallsDeepIsCaughtByTheOuterLevel)
{
    A s0, s1, main;
    // 100001 has two meanings here: for the store it is a local variable's id, for the call it is
    // script 1. The local gives this level some state to unwind.
    s0.PushI(5).Conv(A::T_I, A::T_V).PopLocal(100001).Call(100001, 0).Ret(A::T_V);
    s1.PushI(42).Conv(A::T_I, A::T_V).Call(m_throw, 1).Ret(A::T_V);
    MakeScripts({&s0, &s1});
    TryCatch(main, [](A& a) { a.Call(100000, 0).Popz(A::T_V); });
    RValue r = Run(main);
    EXPECT_EQ(RValue_Kind(&r), KIND_REAL);
    EXPECT_EQ(r.real, 42.0);
    // Both script levels and the main program must be gone from the chain of running code, and the
    // pending exception must not stay marked as handled for the next one.
    EXPECT_EQ(VM_CurrentExec(), nullptr);
    EXPECT_FALSE(g_PendingException.handlerFound);
}

TEST_F(InterpreterExceptions, ARunTimeErrorDeepInsideIsCaughtAsAValue)
{
    A s0, main;
    // Dividing 1 by 0 as integers raises an error inside the interpreter. It arrives in the
    // handler as an object with a message, whereas a thrown 42 arrives as the plain number.
    s0.PushI(1).PushI(0).Binary(VM_OP_DIV, A::T_I, A::T_I).Ret(A::T_I);
    MakeScripts({&s0});
    TryCatch(main, [](A& a) { a.Call(100000, 0).Popz(A::T_V); });
    RValue r = Run(main);
    ASSERT_EQ(RValue_Kind(&r), KIND_OBJECT);
    RValue* message = r.obj->FindOrAllocVarByName("message");
    EXPECT_EQ(Text(*message), "DoDiv :: Divide by zero");
}

TEST_F(InterpreterExceptions, ATryRecordWithoutPositionsIsNoHandler)
{
    A main;
    TryCatch(main, [this](A& a) { a.PushI(1).Conv(A::T_I, A::T_V).Call(m_throw, 1).Popz(A::T_V); }, false);
    // With both positions at -1 the record is passed over, and the throw ends the run as an error.
    const std::string error = RunError(main);
    EXPECT_NE(error.find("Unable to find a handler for exception"), std::string::npos) << error;
}

TEST_F(InterpreterExceptions, TryPositionsOutsideTheCodeAreRefused)
{
    A main;
    // Position 6 falls inside the first push, whose opcode word and operand fill bytes 0 to 7, so
    // no instruction starts there.
    main.PushI(-1).Conv(A::T_I, A::T_V).PushI(6).Conv(A::T_I, A::T_V).Call(m_tryHook, 2).Popz(A::T_V);
    main.PushI(0).Ret(A::T_I);
    EXPECT_NE(RunError(main).find("not instructions"), std::string::npos);
}

TEST_F(InterpreterExceptions, TheTableHoldsTwoHundredFiftyFiveBreakpoints)
{
    std::vector<uint8_t> code(4 * 300, 0);
    for (int i = 0; i < 255; ++i)
        EXPECT_TRUE(Debug_SetBreakpoint(&code[static_cast<size_t>(4 * i)], 0, nullptr));
    // All 255 places are taken, so a further address is refused until one is cleared; clearing
    // number 7 below makes room for it.
    EXPECT_FALSE(Debug_SetBreakpoint(&code[4 * 255], 0, nullptr));
    EXPECT_FALSE(Debug_SetBreakpoint(&code[0], 0, nullptr)); // already set
    EXPECT_EQ(VM_BreakpointCount(), 255);
    VM_ClearBreakpoint(&code[4 * 7]);
    EXPECT_TRUE(Debug_SetBreakpoint(&code[4 * 255], 0, nullptr));
    VM_ArmBreakpoints();
    // Arming overwrites the fourth byte of the instruction word with 0xFF, and disarming puts the
    // saved byte back, here the 0 the buffer was filled with.
    EXPECT_EQ(code[4 * 255 + 3], 0xFF);
    VM_DisarmBreakpoints();
    EXPECT_EQ(code[4 * 255 + 3], 0x00);
}

TEST_F(InterpreterExceptions, BreakpointConditionsDecideWhetherTheGameStops)
{
    g_VMDebugger.connected = true;
    g_VMDebugger.conditionsEnabled = true;
    g_VMDebugger.breakLoop = [] { ++g_breakLoops; };
    A a;
    a.PushI(20).PushI(22).Add(A::T_I, A::T_I).Ret(A::T_I);
    CCode* code = MakeCode(a);
    // The address must lie in the buffer the interpreter runs, which MakeCode has just added to
    // m_bytes. Each push.i takes 8 bytes, so the add starts at 16.
    uint8_t* add = &m_bytes.back()[16];
    A half, failing;
    // As a bool, 0.5 is false because only values above 0.5 count as true, so this condition lets
    // the game run on. The failing one divides by zero, and a condition that cannot be evaluated
    // stops the game.
    half.PushD(0.5).Ret(A::T_D);
    failing.PushI(1).PushI(0).Binary(VM_OP_DIV, A::T_I, A::T_I).Ret(A::T_I);
    std::vector<uint8_t> halfCode = half.Finish(), failingCode = failing.Finish();

    ASSERT_TRUE(Debug_SetBreakpoint(add, static_cast<int32_t>(halfCode.size()), halfCode.data()));
    VM_ArmBreakpoints();
    EXPECT_EQ(Run(code).real, 42.0);
    EXPECT_EQ(g_breakLoops, 0);
    EXPECT_EQ(add[3], 0xFF); // armed again after the hit

    // An address that is already set is refused, so the old breakpoint must go before the same
    // instruction gets a new condition.
    VM_ClearBreakpoint(add);
    ASSERT_TRUE(Debug_SetBreakpoint(add, static_cast<int32_t>(failingCode.size()), failingCode.data()));
    VM_ArmBreakpoints();
    EXPECT_EQ(Run(code).real, 42.0);
    EXPECT_EQ(g_breakLoops, 1);
    VM_DisarmBreakpoints();

    // A condition comparing two of its own string constants reads them from the list given with it.
    A differ;
    differ.PushDS(0).PushDS(1).Set(A::CMP_EQ, A::T_S, A::T_S).Ret(A::T_B);
    std::vector<uint8_t> differCode = differ.Finish();
    const char* strings[] = {"boss", "minion"};
    VM_ClearBreakpoint(add);
    ASSERT_TRUE(Debug_SetBreakpoint(add, static_cast<int32_t>(differCode.size()), differCode.data(), strings, 2));
    VM_ArmBreakpoints();
    EXPECT_EQ(Run(code).real, 42.0);
    EXPECT_EQ(g_breakLoops, 1) << "\"boss\" == \"minion\" is false: no stop";
    // The list is read at each hit, not copied when the breakpoint is set: this change alone turns
    // the condition true. The array must therefore live as long as the breakpoint.
    strings[1] = "boss";
    EXPECT_EQ(Run(code).real, 42.0);
    EXPECT_EQ(g_breakLoops, 2);
    VM_DisarmBreakpoints();
}

TEST_F(InterpreterExceptions, APauseRequestStopsAtTheNextInstruction)
{
    g_VMDebugger.connected = true;
    g_VMDebugger.pauseRequested = true;
    g_VMDebugger.breakLoop = [] { ++g_breakLoops; };
    A a;
    a.PushI(2).PushI(3).Mul(A::T_I, A::T_I).Ret(A::T_I);
    EXPECT_EQ(Run(a).real, 6.0);
    // The first stop clears the request, so the remaining instructions run without stopping and
    // the count stays at 1.
    EXPECT_EQ(g_breakLoops, 1);
    EXPECT_FALSE(g_VMDebugger.pauseRequested);
}

} // namespace

namespace {

// A breakpoint on an instruction that has an operand, hit without a debugger (the plain loop runs on the prepared
// tables): the instruction runs once, with its operand, and the code goes on after it. Once with the tables made
// before the breakpoint was armed, once with them made while it was armed.
TEST_F(InterpreterExceptions, ABreakpointOnAnInstructionWithAnOperandRunsItOnceInThePlainLoop)
{
    for (const bool armedBeforePreparing : {false, true}) {
        A a;
        a.PushD(2.5).PushD(4.0).Add(A::T_D, A::T_D).Ret(A::T_D);
        CCode* code = MakeCode(a);
        // A push.d is a 4-byte word with an 8-byte operand, so the second one starts at byte 12.
        uint8_t* push = &m_bytes.back()[12]; // the second push.d
        // This run prepares the tables from the unpatched code. In the other case the first run
        // comes after arming, so the tables are made while the byte is 0xFF.
        if (!armedBeforePreparing) EXPECT_EQ(Run(code).real, 6.5);
        ASSERT_TRUE(Debug_SetBreakpoint(push, 0, nullptr));
        VM_ArmBreakpoints();
        // The second pass shows that the breakpoint survives a hit. Skipping the push, running it
        // twice or losing its operand would upset the sum 2.5 + 4.0 = 6.5.
        for (int pass = 0; pass < 2; ++pass) {
            RValue r = Run(code);
            EXPECT_EQ(RValue_Kind(&r), KIND_REAL) << armedBeforePreparing;
            EXPECT_EQ(r.real, 6.5) << armedBeforePreparing;
            EXPECT_EQ(push[3], 0xFF) << "armed again after the hit";
        }
        VM_DisarmBreakpoints();
        EXPECT_EQ(Run(code).real, 6.5) << "disarmed, the prepared tables run the push itself again";
        VM_ClearBreakpoint(push);
    }
}

// A condition the debugger sends ends with its value on top, without a ret: that value decides.
TEST_F(InterpreterExceptions, AConditionWithoutARetDecidesByTheValueItLeaves)
{
    A greater, smaller;
    // 5 > 3 leaves true and 2 > 3 leaves false. The code simply ends after the conv, so the check
    // must take the value on top of the stack as the result.
    greater.PushD(5).PushD(3).Set(A::CMP_GT, A::T_D, A::T_D).Conv(A::T_B, A::T_V);
    smaller.PushD(2).PushD(3).Set(A::CMP_GT, A::T_D, A::T_D).Conv(A::T_B, A::T_V);
    const std::vector<uint8_t> yes = greater.Finish(), no = smaller.Finish();
    EXPECT_TRUE(Debug_CheckCondition(yes.data(), static_cast<int32_t>(yes.size()), nullptr, nullptr));
    EXPECT_FALSE(Debug_CheckCondition(no.data(), static_cast<int32_t>(no.size()), nullptr, nullptr));
}

} // namespace
