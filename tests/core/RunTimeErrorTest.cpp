// Run-time errors: header texts per event kind, the error struct, the call stack, silencing, the report
// console, debug_get_callstack and the uncaught-exception exits.
#include <gtest/gtest.h>

#include <string>

#include "core/CScriptRef.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "support/HeapFixture.h"

namespace {

// Each test sets up an error context and a chain of stack records, raises an error inside a lambda
// and reads the members of the struct that the thrown exception carries. The functions at the top
// supply fixed event, object, room, timeline and shader names, so whole header texts can be
// compared. The context, the name providers and the head of the record chain are process-wide, so
// they must be set before the raise, and scope objects put the chain back. Tests of uncaught
// errors run in a child process and check its exit code and its stderr text.
const char* EventName(int32_t type, int32_t number)
{
    return type == 3 && number == 0 ? "Step Event" : "Other Event";
}
const char* ObjectName(int32_t index)
{
    return index == 7 ? "obj_player" : "obj_other";
}
const char* RoomName()
{
    return "rm_title";
}
const char* TimelineName(int32_t index)
{
    return index == 2 ? "tl_intro" : "tl_other";
}
// Chooses the shader kind that the next header names: two rows of the header table share one
// context and differ only in this flag, which ShaderName passes on through its out parameter.
bool g_fragment = false;
const char* ShaderName(bool* fragment)
{
    *fragment = g_fragment;
    return "sh_glow";
}

class RunTimeErrorTest : public HeapFixture
{
protected:
    void SetUp() override
    {
        HeapFixture::SetUp();
        // The interpreter position is left at its default here, so errors in tests that keep these
        // providers carry no " at ..." line after the message.
        ErrorNameProviders names;
        names.eventName = EventName;
        names.objectName = ObjectName;
        names.roomName = RoomName;
        names.timelineName = TimelineName;
        names.shaderName = ShaderName;
        Error_SetNameProviders(names);
    }
    void TearDown() override
    {
        // Default providers replace the test's own before the base fixture tears down, which also
        // undoes the sets that single tests install.
        Error_SetNameProviders(ErrorNameProviders{});
        HeapFixture::TearDown();
    }

    // Raises the error and returns the thrown error struct.
    template <typename Fn> static ZBObjectBase* Catch(Fn&& raise)
    {
        // A raise that returns normally records a failure and gives null, which is why callers
        // assert on the result before they read members. The pointer is used after the exception
        // object is gone, so the tests rely on the struct staying on the heap.
        try {
            raise();
        } catch (const ZBQILException& e) {
            EXPECT_EQ(e.Value().kind, KIND_OBJECT);
            return e.Value().obj;
        }
        ADD_FAILURE() << "no exception";
        return nullptr;
    }

    static RefDynamicArrayOfRValue* StackTrace(ZBObjectBase* error)
    {
        // FindVar looks the member up without creating it, so a missing trace shows up as null and
        // not as a fresh unset cell.
        const RValue* cell = error->FindVar(Code_Variable_Find(nullptr, "stacktrace"));
        EXPECT_NE(cell, nullptr);
        EXPECT_EQ(cell->kind, KIND_ARRAY);
        return cell->arr;
    }
};

TEST_F(RunTimeErrorTest, HeaderTextPerEventKind)
{
    struct Case
    {
        ErrorContext context;
        bool fragment;
        const char* header;
    };
    // The first context value picks the header form and the last number is a zero-based action:
    // {8, 1, 9, 4} reads "action number 5" and object 9 becomes obj_other. For 100000 the second
    // and third values are the time step and the timeline, giving step 30 of tl_intro. For -3 the
    // name comes from the string, with "qil_GlobalScript_" removed if it is there. The texts that
    // start with "FATAL ERROR" end in a newline, the others do not.
    const Case cases[] = {
        {{3, 0, 7, 0}, false, "ERROR in\naction number 1\nof Step Event\nfor object obj_player:\n\n\nboom 5"},
        {{8, 1, 9, 4}, false, "ERROR in\naction number 5\nof Other Event\nfor object obj_other:\n\n\nboom 5"},
        {{-2, 0, 0, 0}, false, "FATAL ERROR in Room Creation Code for room rm_title\n\n\nboom 5\n"},
        {{-1, 0, 0, 0}, false, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_glow\n\n\nboom 5\n"},
        {{-1, 0, 0, 0}, true, "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nboom 5\n"},
        {{100000, 30, 2, 1}, false, "ERROR in\naction number 2\nat time step30\nof time line tl_intro:\n\n\nboom 5"},
        {{-3, -1, -1, 0, "qil_GlobalScript_scr_init"},
         false,
         "ERROR in\nthe body of script file scr_init (global-init code):\n\n\nboom 5"},
        {{-3, -1, -1, 0, "top_level_code"},
         false,
         "ERROR in\nthe body of script file top_level_code (global-init code):\n\n\nboom 5"},
    };
    for (const Case& c : cases) {
        // Both globals are set before the raise because the header is already in the struct when
        // it is caught.
        g_ErrorContext = c.context;
        g_fragment = c.fragment;
        ZBObjectBase* error = Catch([] { VM_ThrowError("boom %d", 5); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(StringMember(error, "longMessage"), c.header);
        EXPECT_EQ(StringMember(error, "message"), "boom 5");
        EXPECT_STREQ(error->m_className, "ZBQILException");
        // The prototype chain is exactly one step long: the error struct, then the shared class
        // object, then null.
        ASSERT_NE(error->m_prototype, nullptr);
        EXPECT_STREQ(error->m_prototype->m_className, "[[ZBQILException]]");
        EXPECT_EQ(error->m_prototype->m_prototype, nullptr);
    }
}

TEST_F(RunTimeErrorTest, StacktraceListsFramesInnermostFirst)
{
    ZBObjectBase* error = nullptr;
    {
        StackTraceScope event("qil_Object_obj_player_Step_0");
        event.SetLine(12);
        StackTraceScope script("qil_Script_Damage");
        script.SetLine(4);
        // A record with line -1 is listed by its name alone, and the error's "line" member then
        // reads 0 and not -1.
        StackTraceScope builtin("array_get", -1);
        error = Catch([] { VM_ThrowError("bad"); });
    }
    ASSERT_NE(error, nullptr);
    RefDynamicArrayOfRValue* stack = StackTrace(error);
    ASSERT_EQ(stack->m_length, 3);
    EXPECT_STREQ(stack->m_elements[0].str->m_text, "array_get");
    EXPECT_STREQ(stack->m_elements[1].str->m_text, "qil_Script_Damage (line 4)");
    EXPECT_STREQ(stack->m_elements[2].str->m_text, "qil_Object_obj_player_Step_0 (line 12)");
    EXPECT_EQ(StringMember(error, "script"), "array_get");
    EXPECT_EQ(error->FindOrAllocVarByName("line")->real, 0.0);
    EXPECT_EQ(VM_StackTraceHead, nullptr);
}

TEST_F(RunTimeErrorTest, WithoutRunningCodeScriptIsUnknownAndStackEmpty)
{
    // No context is set here, so the header falls to the names for anything but event 3/0 and
    // object 7. With no record on the chain "script" still gets a text, and the trace is an empty
    // array and not a missing member.
    ZBObjectBase* error = Catch([] { VM_ThrowErrorText("plain"); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(StringMember(error, "script"), "unknown");
    EXPECT_EQ(StackTrace(error)->m_length, 0);
    EXPECT_EQ(StringMember(error, "longMessage"),
              "ERROR in\naction number 1\nof Other Event\nfor object obj_other:\n\n\nplain");
}

// Plays an interpreter that is in the middle of running code: it fills all four outputs and
// returns true.
bool InterpreterAt(const char** codeName, bool* hasLine, int32_t* line, const char** sourceLine)
{
    *codeName = "qil_Object_obj_enemy_Step_3";
    *hasLine = true;
    *line = 9;
    *sourceLine = "x = y / 0;";
    return true;
}

TEST_F(RunTimeErrorTest, InterpretedCodeAddsItsPositionAndActionNumber)
{
    ErrorNameProviders names;
    names.eventName = EventName;
    names.objectName = ObjectName;
    names.interpreterPosition = InterpreterAt;
    Error_SetNameProviders(names);
    // The same context gives action number 1 when no interpreter position is provided. Here the
    // header says 3, matching the end of the code entry's name, while the object is still the
    // context's obj_player and not obj_enemy.
    g_ErrorContext = ErrorContext{3, 0, 7, 0};
    ZBObjectBase* error = Catch([] { VM_ThrowError("div"); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(StringMember(error, "longMessage"),
              "ERROR in\naction number 3\nof Step Event\nfor object obj_player:\n\n\ndiv\n"
              " at qil_Object_obj_enemy_Step_3 (line 9) - x = y / 0;\n");
    EXPECT_EQ(StringMember(error, "script"), "qil_Object_obj_enemy_Step_3");
    EXPECT_EQ(error->FindOrAllocVarByName("line")->real, 9.0);
}

// A built-in the interpreter called is no code to fix: without a compiled function running, the position names the
// interpreter's code entry; with one running, its innermost record names the code as before.
TEST_F(RunTimeErrorTest, TheInterpretersBuiltInFrameGivesWayToItsCodeEntry)
{
    ErrorNameProviders names;
    names.eventName = EventName;
    names.objectName = ObjectName;
    names.interpreterPosition = InterpreterAt;
    Error_SetNameProviders(names);
    g_ErrorContext = ErrorContext{3, 0, 7, 0};
    const std::string header = "ERROR in\naction number 3\nof Step Event\nfor object obj_player:\n\n\ncount\n";
    {
        // The built-in's record is listed in the trace, yet it does not count as a compiled
        // function, so "script" and the position line skip it.
        InterpreterBuiltinFrame builtin("draw_text");
        EXPECT_FALSE(VM_CompiledFunctionRunning());
        ZBObjectBase* error = Catch([] { VM_ThrowError("count"); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(StringMember(error, "longMessage"),
                  header + " at qil_Object_obj_enemy_Step_3 (line 9) - x = y / 0;\n");
        EXPECT_EQ(StringMember(error, "script"), "qil_Object_obj_enemy_Step_3");
        RefDynamicArrayOfRValue* stack = StackTrace(error);
        ASSERT_EQ(stack->m_length, 1);
        EXPECT_STREQ(stack->m_elements[0].str->m_text, "draw_text");
    }
    {
        StackTraceScope compiled("qil_Script_Draw");
        compiled.SetLine(2);
        InterpreterBuiltinFrame builtin("draw_text");
        EXPECT_TRUE(VM_CompiledFunctionRunning());
        ZBObjectBase* error = Catch([] { VM_ThrowError("count"); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(StringMember(error, "longMessage"), header + " at draw_text (line 9) - x = y / 0;\n");
        EXPECT_EQ(StringMember(error, "script"), "draw_text");
    }
    EXPECT_EQ(VM_InterpreterFrameCount, 0);
    EXPECT_EQ(VM_StackTraceHead, nullptr);
}

TEST_F(RunTimeErrorTest, TextIsTakenVerbatimAndMessagesAreCut)
{
    // VM_ThrowErrorText does no formatting, so percent signs in text from elsewhere are not read
    // as conversions.
    ZBObjectBase* verbatim = Catch([] { VM_ThrowErrorText("100% sure %s"); });
    ASSERT_NE(verbatim, nullptr);
    EXPECT_EQ(StringMember(verbatim, "message"), "100% sure %s");

    // The long text goes in through "%s", so the limit applies to the formatted result: 3000
    // characters come out as 1023.
    std::string longText(3000, 'z');
    ZBObjectBase* cut = Catch([&] { VM_ThrowError("%s", longText.c_str()); });
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(StringMember(cut, "message"), std::string(1023, 'z'));
}

TEST_F(RunTimeErrorTest, SilencedErrorsOnlySetTheNotedFlag)
{
    {
        // Inside the scope both calls return to the caller instead of throwing, so code after a
        // raise can run. The flag is read before the scope ends, and afterwards errors throw
        // again.
        ErrorSilenceScope silence;
        VM_ThrowError("ignored %d", 1);
        VM_ThrowErrorText("ignored");
        EXPECT_TRUE(VM_IsErrorNoted());
    }
    EXPECT_FALSE(VM_AreErrorsSilenced());
    EXPECT_THROW(VM_ThrowError("loud"), ZBQILException);
}

// Native frames between the throw and the catch: each unlinks its record while the exception passes.
void InnerNative(int depth)
{
    StackTraceScope frame("native_inner");
    if (depth == 0) {
        VM_ThrowError("deep");
        // Needed because VM_ThrowError returns while errors are silenced; without it the recursion
        // would go on to depth -1 and never meet its end condition.
        return;
    }
    InnerNative(depth - 1);
}

TEST_F(RunTimeErrorTest, ExceptionsPassNestedNativeFramesAndRestoreTheChain)
{
    StackTraceScope outer("qil_Script_Outer");
    StackTraceFrame* head = VM_StackTraceHead;
    ZBObjectBase* error = nullptr;
    try {
        InnerNative(3);
    } catch (const ZBQILException& e) {
        error = e.Value().obj;
        // Checked inside the handler, since the inner records have been unlinked by the time it is
        // entered.
        EXPECT_EQ(VM_StackTraceHead, head);
    }
    ASSERT_NE(error, nullptr);
    // Depths 3, 2, 1 and 0 give four records and the outer scope a fifth. They are all in the
    // trace although the inner four are already gone from the chain.
    EXPECT_EQ(StackTrace(error)->m_length, 5);
    // The thrown value survives copies of the exception.
    ZBQILException copy(ObjectValue(error));
    ZBQILException second = copy;
    EXPECT_EQ(second.Value().obj, error);
}

TEST_F(RunTimeErrorTest, DebugGetCallstackCutsAtTheMaximumAndEndsWithZero)
{
    StackTraceScope a("qil_Object_obj_a_Step_0");
    a.SetLine(1);
    StackTraceScope b("qil_Script_b");
    b.SetLine(64);
    StackTraceScope c("qil_Script_c", -1);

    RValue result = RValue_MakeUndefined();
    RValue one = RValue_MakeReal(1);
    // A maximum of 1 keeps the innermost record only, and the closing zero comes on top of it, so
    // the array has two elements.
    F_DebugGetCallstack(result, nullptr, nullptr, 1, &one);
    ASSERT_EQ(result.kind, KIND_ARRAY);
    ASSERT_EQ(result.arr->m_length, 2);
    EXPECT_STREQ(result.arr->m_elements[0].str->m_text, "qil_Script_c");
    EXPECT_EQ(result.arr->m_elements[1].kind, KIND_REAL);
    EXPECT_EQ(result.arr->m_elements[1].real, 0.0);

    // Without an argument all three records are listed, plus the zero. Lines are printed one
    // higher than they were set, 64 as ":65" and 1 as ":2", unlike the error's stacktrace, which
    // prints them as set.
    F_DebugGetCallstack(result, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(result.arr->m_length, 4);
    EXPECT_STREQ(result.arr->m_elements[1].str->m_text, "qil_Script_b:65");
    EXPECT_STREQ(result.arr->m_elements[2].str->m_text, "qil_Object_obj_a_Step_0:2");
    EXPECT_EQ(result.arr->m_elements[3].real, 0.0);
    RValue_Free(&result);
}

TEST(TErrStreamConsoleTest, KeepsEverythingPastTheFirstCapacity)
{
    TErrStreamConsole console;
    EXPECT_EQ(console.Capacity(), 102400u);
    std::string chunk(1000, 'a');
    // 150 chunks of 1000 characters make 150000, past the first 102400, so the buffer has to grow
    // on the way. The last piece "[42]" adds the 4 in the final size.
    for (int i = 0; i < 150; ++i)
        console.Output("%s", chunk.c_str());
    console.Output("[%d]", 42);
    EXPECT_STREQ(console.LastAppended(), "[42]");
    EXPECT_GT(console.Capacity(), 102400u);
    EXPECT_EQ(std::string(console.GetText()).size(), 150u * 1000u + 4u);
}

// ---- uncaught exceptions (each ends the process, so they run as death tests)

using RunTimeErrorDeathTest = RunTimeErrorTest;

TEST_F(RunTimeErrorDeathTest, UncaughtErrorStructReportsAndExitsWithOne)
{
    // The threadsafe style starts the test again in a new process, so the fixture's setup runs
    // there too. GoogleTest restores its flags after each test, so every death test sets this for
    // itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto raiseAndReport = [] {
        try {
            StackTraceScope frame("qil_Script_Fail");
            frame.SetLine(3);
            VM_ThrowError("kaput");
        } catch (const ZBQILException& e) {
            // The frame is already unlinked when the report runs, so the call stack it prints has
            // to come from the error struct and not from the live chain.
            VM_ReportUncaughtException(e.Value());
        }
    };
    // The expected text is a regular expression, which is why the parentheses around the line are
    // escaped. This header form ends without a newline, so the closing hashes follow "kaput"
    // directly.
    std::string hashes(92, '#');
    EXPECT_EXIT(raiseAndReport(), testing::ExitedWithCode(1),
                hashes + "\nERROR in\naction number 1\nof Other Event\nfor object obj_other:\n\n\nkaput" + hashes +
                    "\nqil_Script_Fail \\(line 3\\)\n");
}

TEST_F(RunTimeErrorDeathTest, UncaughtNumberPrintsItsTextAndExitsWithOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A thrown value that is no error struct is printed as bare text; the anchors make sure that
    // no hashes or header surround it.
    EXPECT_EXIT(VM_ReportUncaughtException(RValue_MakeReal(42)), testing::ExitedWithCode(1), "^42\n$");
}

// Gives 3 only if exactly one real argument of 8 arrives and 9 otherwise, so a wrongly passed
// value shows up as a different exit code.
void HandlerReturningThree(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The handler gets the thrown value as its one argument.
    result = RValue_MakeReal(argc == 1 && args[0].kind == KIND_REAL && args[0].real == 8 ? 3 : 9);
}

TEST_F(RunTimeErrorDeathTest, HandlerResultBecomesTheExitCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GC_BeginGameLoad(0);
    GC_EndGameLoad();
    RValue handler = ObjectValue(CScriptRef_NewNative(HandlerReturningThree, 1, false));
    VM_SetUnhandledExceptionHandler(handler);
    EXPECT_EXIT(VM_ReportUncaughtException(RValue_MakeReal(8)), testing::ExitedWithCode(3), "");
}

// A type of its own, so that the handler in the test catches only what the exit routine threw.
struct PassTakenBack
{
    int code;
};

TEST_F(RunTimeErrorDeathTest, AnExitRoutineGetsTheCodeAfterTheReportAndTheProcessEndsWhenItReturns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Throwing from the routine brings the call back to a harness, with the code the process would end with.
    VM_SetUncaughtExitRoutine([](int code) { throw PassTakenBack{code}; });
    // Starts at 0, so the later check for 1 fails if the routine is never called.
    int code = 0;
    testing::internal::CaptureStderr();
    try {
        VM_ReportUncaughtException(RValue_MakeReal(42));
    } catch (const PassTakenBack& e) {
        code = e.code;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "42\n") << "the report comes first";
    EXPECT_EQ(code, 1);
    // A routine that returns leaves the end as it was.
    VM_SetUncaughtExitRoutine([](int) {});
    // The child process runs this test from its start, including the captured part above, before
    // it reaches this call and exits.
    EXPECT_EXIT(VM_ReportUncaughtException(RValue_MakeReal(42)), testing::ExitedWithCode(1), "^42\n$");
    // The routine is process-wide, so it is removed before other tests run.
    VM_SetUncaughtExitRoutine(nullptr);
}

TEST_F(RunTimeErrorDeathTest, RunReportingUncaughtEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern may match anywhere in stderr, so only the message and the exit code are checked
    // here, not the layout of the report.
    EXPECT_EXIT(VM_RunReportingUncaught([] { VM_ThrowError("escaped"); }), testing::ExitedWithCode(1), "escaped");
}

} // namespace
