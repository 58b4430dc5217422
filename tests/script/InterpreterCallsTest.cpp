// The interpreter's calls (built-ins, scripts by id and through 499999, extension functions, function values)
// and with-blocks over instances and structs.
#include <vector>

#include "InterpreterFixture.h"
#include "core/CScriptRef.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/FunctionObjects.h"
#include "script/IntrinsicBuiltins.h"

namespace {

// Assembles small bytecode programs, runs them in the interpreter, and checks the returned value
// and what the native callbacks recorded. The fixture registers three native functions, and the
// programs call them by the ids kept in its members. Two of them report through these globals,
// because the lambdas capture nothing, so SetUp must reset the globals before a test runs. Scripts
// from MakeScripts are called by 100000 plus their index. The with-block tests put instances into
// m_world and read the order of the passes back from g_visits.
std::vector<ZBObjectBase*> g_visits;
int32_t g_lastArgc = -1;
int32_t g_extensionIndex = -1;

class InterpreterCalls : public InterpreterFixture
{
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        g_visits.clear();
        g_lastArgc = -1;
        g_extensionIndex = -1;
        Code_Function_Add("count_args", [](RValue& r, CInstance*, CInstance*, int32_t argc, RValue*) {
            g_lastArgc = argc;
            r = RValue_MakeReal(argc);
        }, -1, 0);
        // A new function goes to the end of the table, so its id is the count less one. This must
        // be read before the next Code_Function_Add, which moves the end.
        m_countArgs = Code_Function_Count() - 1;
        Code_Function_Add("visit", [](RValue&, CInstance* self, CInstance*, int32_t, RValue*) {
            g_visits.push_back(AsObjectArg(self));
        }, 0, 0);
        m_visit = Code_Function_Count() - 1;
        // Hands the current self back as an object value, so a program can end with this call and
        // show which self was in force at that point.
        Code_Function_Add("self_of", [](RValue& r, CInstance* self, CInstance*, int32_t, RValue*) {
            r = RValue_MakeUndefined();
            r.obj = AsObjectArg(self);
            r.kind = KIND_OBJECT;
        }, 0, 0);
        m_selfOf = Code_Function_Count() - 1;
        Instance_SetWorld(&m_world);
        // The position in this list is the object index that m_world.Add and pushenv use. No test
        // here adds an instance of index 2, so it serves as an object type without instances.
        m_world.objectNames = {"obj_a", "obj_b", "obj_none"};
    }
    void TearDown() override
    {
        // The caller is set globally and would otherwise stay in place for tests that run later.
        VM_SetExtensionCaller(nullptr);
        InterpreterFixture::TearDown();
    }
    FakeWorld m_world;
    int32_t m_countArgs = 0, m_visit = 0, m_selfOf = 0;
};

TEST_F(InterpreterCalls, ACallReplacesItsArgumentsWithOneResult)
{
    A a;
    a.PushI(99).Conv(A::T_I, A::T_V); // a marker below the call
    for (int i = 0; i < 3; ++i)
        a.PushI(i).Conv(A::T_I, A::T_V);
    // Each call must leave exactly one value for its popz, with three arguments and with none. If
    // a call took too few or too many values, the ret would not find the 99.
    a.Call(m_countArgs, 3).Popz(A::T_V).Call(m_countArgs, 0).Popz(A::T_V).Ret(A::T_V);
    EXPECT_EQ(Run(a).real, 99.0);
    EXPECT_EQ(g_lastArgc, 0);
}

TEST_F(InterpreterCalls, CallThroughTheScriptIdOnTheStack)
{
    // Script 3 returns its argument 0 plus its argument count.
    A s0, s1, s2, s3, main;
    // Scripts 0 to 2 return their own index, so calling the wrong one gives 0, 1 or 2 instead of
    // 30.
    s0.PushI(0).Ret(A::T_I);
    s1.PushI(1).Ret(A::T_I);
    s2.PushI(2).Ret(A::T_I);
    // Adds the values at argument positions 0 and 1. Once the script id is taken off the stack,
    // these are the 10 and the 20 pushed below it, which gives 30.
    s3.PushVar(-13, A::Ref(0)).PushVar(-13, A::Ref(1)).Add(A::T_V, A::T_V).Ret(A::T_V);
    MakeScripts({&s0, &s1, &s2, &s3}, {0, 0, 0, 2});
    // The id goes on last because 499999 takes the script from the top of the stack. It counts
    // among the three arguments of the call, and 100003 is script 3.
    main.PushI(20).Conv(A::T_I, A::T_V).PushI(10).Conv(A::T_I, A::T_V).PushI(100003).Conv(A::T_I, A::T_V);
    main.Call(499999, 3).Ret(A::T_V);
    EXPECT_EQ(Run(main).real, 30.0);
    // 499999 keeps the general handler; so do extension ids.
    std::vector<uint8_t> bytes = main.Finish();
    VMBuffer buffer(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    ASSERT_TRUE(buffer.Prepare());
    // Handlers are counted by instruction, not by byte: three pairs of push and conv come first,
    // so the call has index 6.
    EXPECT_EQ(buffer.m_handlers[6], VM_OpTable[0x19]);
}

TEST_F(InterpreterCalls, IdFiveHundredThousandIsExtensionFunctionZero)
{
    // The index passed on is the id less 500000, so 500000 arrives here as 0. Returning 5 tells
    // this path apart from the script below, which returns -1.
    VM_SetExtensionCaller([](CInstance*, CInstance*, int32_t index, int32_t, RValue*, RValue* result) {
        g_extensionIndex = index;
        *result = RValue_MakeReal(5);
        return true;
    });
    A s, main;
    s.PushI(-1).Ret(A::T_I);
    MakeScripts({&s});
    main.Call(500000, 0).Ret(A::T_V);
    EXPECT_EQ(Run(main).real, 5.0);
    EXPECT_EQ(g_extensionIndex, 0);
    std::vector<uint8_t> bytes = main.Finish();
    VMBuffer buffer(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    ASSERT_TRUE(buffer.Prepare());
    EXPECT_EQ(buffer.m_handlers[0], VM_OpTable[0x19]);
}

TEST_F(InterpreterCalls, ANumberNamingABuiltinIsCalledWithTheStacksSelf)
{
    ZBObjectBase* target = NewStruct();
    // callv: the function value on top, then self, then the arguments.
    A call;
    // Variable 100050 holds the target struct and is pushed first, so it lies in the self position
    // under the function id. The builtin must then report the target, not the struct the program
    // itself runs on.
    call.PushVar(-1, A::Ref(100050)).PushI(m_selfOf).Conv(A::T_I, A::T_V).CallV(0).Ret(A::T_V);
    ZBObjectBase* self = NewStruct();
    RValue object = ObjectValue(target);
    RValue_Copy(self->FindOrAllocVar(100050), &object);
    RValue r = Run(call, self);
    EXPECT_EQ(RValue_Kind(&r), KIND_OBJECT);
    EXPECT_EQ(r.obj, target);
}

TEST_F(InterpreterCalls, AScriptFunctionPadsItsArgumentsToItsLength)
{
    // Script 0 returns whether its argument 2 is undefined.
    A s, main;
    // Position 2 is the third argument, but the call passes only one. The read works only if the
    // missing positions were filled with undefined before the script started.
    s.PushVar(-13, A::Ref(2)).Break(VM_BREAK_ISNULLISH).Ret(A::T_B);
    MakeScripts({&s});
    CScriptRef* f = CScriptRef_New();
    f->m_script = Script_Get(0);
    ZBObjectBase_InstallDefaultHooks(f);
    RValue length = RValue_MakeReal(3);
    // The call pads up to this number: with a length of 3 and one argument given, positions 1 and
    // 2 become undefined.
    f->AddValue("length", &length, 0);
    ZBObjectBase* self = NewStruct();
    RValue fv = ObjectValue(f);
    RValue_Copy(self->FindOrAllocVar(100051), &fv);
    // Pushed from the bottom up: the argument 1, the self -1, then the function value that callv
    // expects on top.
    main.PushI(1).Conv(A::T_I, A::T_V).PushI(-1).Conv(A::T_I, A::T_V).PushVar(-1, A::Ref(100051)).CallV(1);
    main.Ret(A::T_V);
    RValue r = RValue_MakeUndefined();
    EXPECT_EQ(ErrorOf([&] { r = Run(main, self); }), "");
    EXPECT_EQ(RValue_Kind(&r), KIND_BOOL);
    EXPECT_EQ(r.real, 1.0);
}

TEST_F(InterpreterCalls, TheInstalledInterpreterNamesAFunctionsScriptForItsText)
{
    A s;
    s.PushI(0).Conv(A::T_I, A::T_V).Ret(A::T_V);
    // The same code is given twice, so the two names can differ only by the position in the list.
    MakeScripts({&s, &s});
    EXPECT_STREQ(JS_ScriptName(Script_Get(0)), "qil_Script_s0");
    EXPECT_STREQ(JS_ScriptName(Script_Get(1)), "qil_Script_s1");
    EXPECT_STREQ(JS_ScriptName(nullptr), "");
}

// for each count of instances of object 0: with (obj_a) visit(); and the order of the visits.
TEST_F(InterpreterCalls, WithBlocksVisitInCollectionOrderUpToTwoAndInReverseFromThree)
{
    for (int count : {0, 1, 2, 3, 5}) {
        // The world outlives the loop pass, so instances of the previous count must go before the
        // new ones are added.
        m_world.room.clear();
        std::vector<CInstance*> made;
        for (int i = 0; i < count; ++i)
            made.push_back(m_world.Add(0));
        m_world.Add(1); // another object type
        g_visits.clear();
        ZBObjectBase* self = NewStruct();
        ZBObjectBase* other = NewStruct();
        A a;
        auto body = a.NewLabel(), end = a.NewLabel();
        // The end label sits on the popenv itself, so a block without instances skips the body but
        // still goes through the instruction that closes it. The popenv jumps back to body while
        // instances remain.
        a.PushI(0).PushEnv(end).Bind(body).Call(m_visit, 0).Popz(A::T_V).Bind(end).PopEnv(body);
        a.Call(m_selfOf, 0).Ret(A::T_V);
        RValue result = RValue_MakeUndefined();
        VM_RunCode(MakeCode(a), self, other, &result, nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(result.obj, self) << count;
        ASSERT_EQ(g_visits.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            // With 5 instances the first visit is number 4 and the last is number 0; with 2 the
            // visits are 0, then 1.
            const int expected = count >= 3 ? count - 1 - i : i;
            EXPECT_EQ(g_visits[static_cast<size_t>(i)], AsObjectArg(made[static_cast<size_t>(expected)])) << count;
        }
    }
}

TEST_F(InterpreterCalls, BreakingOutOfAWithBlockRestoresSelfAndOther)
{
    for (int i = 0; i < 5; ++i)
        m_world.Add(0);
    ZBObjectBase* self = NewStruct();
    A a;
    auto body = a.NewLabel(), end = a.NewLabel(), out = a.NewLabel();
    // Leaving early branches past the normal popenv, so the leave form must come first to drop the
    // with-block's state. Without it, self_of after the out label would still see the first
    // instance instead of self.
    a.PushI(0).PushEnv(end).Bind(body).Call(m_visit, 0).Popz(A::T_V).PopEnvLeave().B(out).Bind(end).PopEnv(body);
    a.Bind(out).Call(m_selfOf, 0).Ret(A::T_V);
    RValue r = Run(MakeCode(a), self);
    EXPECT_EQ(r.obj, self);
    EXPECT_EQ(g_visits.size(), 1u);
}

TEST_F(InterpreterCalls, WithOnNooneOrAMissingInstanceRunsNoPass)
{
    m_world.Add(0);
    // The instance of object 0 added above must stay unvisited for each target: -4, object 2,
    // which has no instances, and -9999, which matches nothing in the world.
    for (int16_t target : {int16_t{-4}, int16_t{2}, int16_t{-9999}}) {
        g_visits.clear();
        A a;
        auto body = a.NewLabel(), end = a.NewLabel();
        a.PushI(target).PushEnv(end).Bind(body).Call(m_visit, 0).Popz(A::T_V).Bind(end).PopEnv(body);
        a.PushI(1).Ret(A::T_I);
        Run(a, NewStruct());
        EXPECT_TRUE(g_visits.empty()) << target;
    }
    // A struct: one pass with the struct as self.
    ZBObjectBase* s = NewStruct();
    ZBObjectBase* self = NewStruct();
    RValue sv = ObjectValue(s);
    RValue_Copy(self->FindOrAllocVar(100052), &sv);
    A a;
    auto body = a.NewLabel(), end = a.NewLabel();
    a.PushVar(-1, A::Ref(100052)).PushEnv(end, true).Bind(body).Call(m_visit, 0).Popz(A::T_V).Bind(end);
    a.PopEnv(body).Call(m_selfOf, 0).Ret(A::T_V);
    g_visits.clear();
    RValue r = Run(a, self);
    ASSERT_EQ(g_visits.size(), 1u);
    EXPECT_EQ(g_visits[0], s);
    EXPECT_EQ(r.obj, self);
}

} // namespace

namespace {

TEST_F(InterpreterCalls, AClosureKeepsTheLocalsOfTheCallThatMadeIt)
{
    // The property layer and the intrinsics must be set up first, or the lookup of @@script_ref@@
    // below has nothing to find.
    JS_InitPropertyLayer();
    JS_RegisterIntrinsics();
    int32_t scriptRef = -1;
    ASSERT_TRUE(Code_Function_Find("@@script_ref@@", &scriptRef));
    // s0: local x = 5; return function s1; s1: return x through the locals chain.
    A s0, s1, main;
    // The 5 is stored before the function value is made, and 100001 names script 1 as the function
    // to wrap.
    s0.PushI(5).Conv(A::T_I, A::T_V).PopLocal(100060).PushI(100001).Conv(A::T_I, A::T_V).Call(scriptRef, 1);
    s0.Ret(A::T_V);
    s1.PushVar(-12, A::Ref(100060)).Ret(A::T_V);
    MakeScripts({&s0, &s1});
    // The -1 is the self for callv, and the call to script 0 leaves the function value above it.
    // Script 0 has already returned when script 1 reads the local, so the closure must keep those
    // locals alive.
    main.PushI(-1).Conv(A::T_I, A::T_V).Call(100000, 0).CallV(0).Ret(A::T_V);
    RValue r = Run(main, NewStruct());
    EXPECT_EQ(r.real, 5.0);
}

} // namespace

namespace {

std::vector<std::string> g_names;

TEST_F(InterpreterCalls, ForInLoopsWalkTheEnumerableNamesAndArrayLiteralsMakeArrayObjects)
{
    JS_InitPropertyLayer();
    JS_RegisterIntrinsics();
    JS_InitArrayObjects(nullptr);
    int32_t forIn = -1, next = -1, done = -1, newArray = -1;
    ASSERT_TRUE(Code_Function_Find("@@ForInIterator@@", &forIn));
    ASSERT_TRUE(Code_Function_Find("@@ForInIteratorGetNext@@", &next));
    ASSERT_TRUE(Code_Function_Find("@@ForInIteratorDelete@@", &done));
    ASSERT_TRUE(Code_Function_Find("@@NewArray@@", &newArray));
    g_names.clear();
    Code_Function_Add("note_name", [](RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
        // A missing string or text is noted as an empty name, so it shows up as a mismatch in the
        // list instead of a null access.
        g_names.emplace_back(args[0].str != nullptr && args[0].str->m_text != nullptr ? args[0].str->m_text : "");
    }, 1, 0);
    const int32_t note = Code_Function_Count() - 1;

    ZBObjectBase* self = NewStruct();
    ZBObjectBase* object = NewStruct();
    object->AddReal("alpha", 1, 7);
    object->AddReal("beta", 2, 7);
    RValue ov = ObjectValue(object);
    RValue_Copy(self->FindOrAllocVar(100070), &ov);
    A a;
    auto top = a.NewLabel(), end = a.NewLabel();
    a.PushVar(-1, A::Ref(100070)).Call(forIn, 1).PopLocal(100071).Bind(top);
    // The nullish test pushes its bool above the name without removing the name. In the loop the
    // name then goes into local 100072; when the branch is taken it is still on the stack, and the
    // popz at the end label removes it.
    a.PushLocal(100071).Call(next, 1).Break(VM_BREAK_ISNULLISH).Bt(end).PopLocal(100072);
    a.PushLocal(100072).Call(note, 1).Popz(A::T_V).B(top);
    a.Bind(end).Popz(A::T_V).PushLocal(100071).Call(done, 1).Popz(A::T_V);
    // [10, 20, 30][1]
    a.PushI(1).Conv(A::T_I, A::T_V);
    // Arguments are pushed last first, so 10 becomes element 0 and index 1 gives 20.
    for (int v : {30, 20, 10})
        a.PushI(v).Conv(A::T_I, A::T_V);
    a.Call(newArray, 3).PushVar(-10, A::Ref(0)).Ret(A::T_V);
    RValue r = Run(a, self);
    EXPECT_EQ(r.real, 20.0);
    EXPECT_EQ(g_names, (std::vector<std::string>{"alpha", "beta"}));
}

} // namespace
