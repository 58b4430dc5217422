// The interpreter's variable access: scopes of push and pop, arguments, locals, globals, array element
// stores and nested writes, the break sub-codes for arrays, statics and null tests, and the swap form.
#include "InterpreterFixture.h"
#include "core/GCHeap.h"
#include "objectmodel/FunctionObjects.h"
#include "script/BuiltinVariableList.h"
#include "support/FreedTextProbe.h"

namespace {

constexpr int32_t kX = 100010;
constexpr int32_t kCounter = 100011;

class InterpreterVariables : public InterpreterFixture
{
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        Variable_BuiltIn_Init();
        Code_Variable_AddName("x", kX);
        Code_Variable_AddName("counter", kCounter);
        Code_Function_Add("make_array", [](RValue& r, CInstance*, CInstance*, int32_t, RValue*) { RValue_MakeNewArray(&r); },
                          0, 0);
        m_makeArray = Code_Function_Count() - 1;
    }
    int32_t m_makeArray = 0;
};

TEST_F(InterpreterVariables, ArgumentNReadsTheCurrentLevelsArguments)
{
    const int32_t argument2 = Variable_BuiltIn_Find("argument2");
    ASSERT_GE(argument2, 0);
    A s, three, two;
    s.PushVar(-15, A::Ref(argument2)).Ret(A::T_V);
    MakeScripts({&s});
    for (int i = 3; i >= 1; --i)
        three.PushI(i).Conv(A::T_I, A::T_V);
    three.Call(100000, 3).Ret(A::T_V);
    EXPECT_EQ(Run(three).real, 3.0);

    two.PushI(2).Conv(A::T_I, A::T_V).PushI(1).Conv(A::T_I, A::T_V).Call(100000, 2).Ret(A::T_V);
    EXPECT_EQ(RunError(two), "Push :: Execution Error - Variable Get -15.argument2(" + std::to_string(argument2) +
                                 ", -2147483648)");
}

TEST_F(InterpreterVariables, ReadingALocalNeverWrittenNamesIt)
{
    A a;
    a.PushLocal(kCounter).Ret(A::T_V);
    EXPECT_EQ(RunError(a), "local variable counter(100011) not set before reading it.");
}

TEST_F(InterpreterVariables, LocalsSelfAndGlobalsRoundTrip)
{
    ZBObjectBase* self = NewStruct();
    A a;
    // local x = 4; self.x = x * 2; global.x = self.x + 1; return global.x + x
    a.PushI(4).Conv(A::T_I, A::T_V).PopLocal(kX);
    a.PushLocal(kX).PushI(2).Mul(A::T_V, A::T_I).Pop(-1, A::Ref(kX));
    a.PushVar(-1, A::Ref(kX)).PushI(1).Add(A::T_V, A::T_I).Pop(-5, A::Ref(kX));
    a.PushGlobal(kX).PushVar(-7, A::Ref(kX)).Add(A::T_V, A::T_V).Ret(A::T_V);
    RValue r = Run(a, self);
    EXPECT_EQ(r.real, 13.0);
    RValue* cell = self->FindVar(kX);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->real, 8.0);
}

// A struct on the stack names the target of a read or a store (scope -9); over a 4-byte slot its value slot is
// only 4-byte aligned, and the member is found the same.
TEST_F(InterpreterVariables, AStackTargetOverAFourByteSlotIsReadWhereItLies)
{
    ZBObjectBase* self = NewStruct();
    *self->FindOrAllocVar(kX) = RValue_MakeReal(7);
    RValue* holder = self->FindOrAllocVar(kCounter);
    holder->kind = KIND_OBJECT;
    holder->obj = self;
    for (int under = 0; under <= 1; ++under) {
        A read, store;
        for (int i = 0; i < under; ++i) {
            read.PushB(true);
            store.PushB(true);
        }
        read.PushVar(-1, A::Ref(kCounter)).PushVar(-9, A::Ref(kX)).Ret(A::T_V);
        EXPECT_EQ(Run(read, self).real, 7.0) << "over " << under;
        store.PushD(9 + under).Conv(A::T_D, A::T_V).PushVar(-1, A::Ref(kCounter)).Pop(-9, A::Ref(kX));
        store.PushVar(-1, A::Ref(kX)).Ret(A::T_V);
        EXPECT_EQ(Run(store, self).real, 9.0 + under) << "over " << under;
        *self->FindOrAllocVar(kX) = RValue_MakeReal(7);
    }
}

// A number stored over a number keeps what the cell was: a global its property flags, a member of the struct on
// top its place; a store of any other value takes the general store with the same result.
TEST_F(InterpreterVariables, StoresOfNumbersIntoGlobalsAndMembersKeepTheCell)
{
    ZBObjectBase* global = GC_GetGlobalObject();
    ASSERT_NE(global, nullptr);
    RValue* cell = global->FindOrAllocVar(kX);
    *cell = RValue_MakeReal(1);
    cell->flags = 5;
    A number, text;
    number.PushD(2.5).Conv(A::T_D, A::T_V).Pop(-5, A::Ref(kX)).PushGlobal(kX).Ret(A::T_V);
    EXPECT_EQ(Run(number).real, 2.5);
    cell = global->FindVar(kX);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->flags, 5u);
    EXPECT_EQ(cell->real, 2.5);
    // A string over the number: the general store, which keeps the flags too.
    text.PushI(7).Conv(A::T_I, A::T_S).Conv(A::T_S, A::T_V).Pop(-5, A::Ref(kX)).PushGlobal(kX).Ret(A::T_V);
    RValue r = Run(text);
    ASSERT_EQ(RValue_Kind(&r), KIND_STRING);
    EXPECT_STREQ(r.str->m_text, "7");
    EXPECT_EQ(global->FindVar(kX)->flags, 5u);
}

TEST_F(InterpreterVariables, ElementStoresGrowAndNegativeIndicesAreNamed)
{
    ZBObjectBase* self = NewStruct();
    A make;
    make.Call(m_makeArray, 0).Pop(-1, A::Ref(kX));
    // self.x[1] = 5 (value, then the index on top)
    make.PushI(5).Conv(A::T_I, A::T_V).PushI(1).Pop(-1, A::Ref(kX, true));
    make.PushI(7).Conv(A::T_I, A::T_V).PushI(3).Pop(-1, A::Ref(kX, true));
    make.PushI(3).PushVar(-1, A::Ref(kX, true)).Ret(A::T_V);
    RValue r = Run(make, self);
    EXPECT_EQ(r.real, 7.0);
    RValue* cell = self->FindVar(kX);
    ASSERT_EQ(RValue_Kind(cell), KIND_ARRAY);
    EXPECT_EQ(cell->arr->m_length, 4);

    A negative;
    negative.PushI(5).Conv(A::T_I, A::T_V).PushI(-1).Pop(-1, A::Ref(kX, true));
    const std::string error = RunError(negative, self);
    EXPECT_NE(error.find("[-1]"), std::string::npos) << "[" << error << "]";
}

TEST_F(InterpreterVariables, NestedWritesMakeInnerArraysOnTheWay)
{
    ZBObjectBase* self = NewStruct();
    A a;
    a.Call(m_makeArray, 0).Pop(-1, A::Ref(kX));
    // self.x[1][2] = 9
    a.PushI(9).Conv(A::T_I, A::T_V).PushVar(-1, A::Ref(kX)).PushI(1).Break(VM_BREAK_PUSHAC).PushI(2);
    a.Break(VM_BREAK_POPAF).PushI(0).Ret(A::T_I);
    Run(a, self);
    RValue* cell = self->FindVar(kX);
    ASSERT_EQ(RValue_Kind(cell), KIND_ARRAY);
    ASSERT_EQ(cell->arr->m_length, 2);
    RValue* inner = &cell->arr->m_elements[1];
    ASSERT_EQ(RValue_Kind(inner), KIND_ARRAY);
    ASSERT_EQ(inner->arr->m_length, 3);
    EXPECT_EQ(inner->arr->m_elements[2].real, 9.0);
}

TEST_F(InterpreterVariables, ChkindexBoundsTheIndex)
{
    A ok, high, low;
    ok.PushI(31999).Break(VM_BREAK_CHKINDEX).Ret(A::T_I);
    EXPECT_EQ(Run(ok).real, 31999.0);
    high.PushI(32000).Break(VM_BREAK_CHKINDEX).Ret(A::T_I);
    EXPECT_EQ(RunError(high), "Array index must be < 32000");
    low.PushI(-1).Break(VM_BREAK_CHKINDEX).Ret(A::T_I);
    EXPECT_EQ(RunError(low), "Array index must be positive");
}

TEST_F(InterpreterVariables, StaticInitialisationRunsOncePerCodeEntry)
{
    A a;
    auto done = a.NewLabel();
    a.Break(VM_BREAK_ISSTATICOK).Bt(done).Break(VM_BREAK_SETSTATIC).PushB(false).Ret(A::T_B).Bind(done);
    a.PushB(true).Ret(A::T_B);
    CCode* code = MakeCode(a);
    EXPECT_EQ(Run(code).real, 0.0);
    EXPECT_EQ(Run(code).real, 1.0);
    EXPECT_EQ(Run(code).real, 1.0);
}

TEST_F(InterpreterVariables, TheNullTestLeavesTheValue)
{
    A a;
    a.PushI(3).Conv(A::T_I, A::T_V).Break(VM_BREAK_ISNULLISH).Popz(A::T_B).Ret(A::T_V);
    EXPECT_EQ(Run(a).real, 3.0);
    Code_Function_Add("nothing", [](RValue&, CInstance*, CInstance*, int32_t, RValue*) {}, 0, 0);
    A b;
    b.Call(Code_Function_Count() - 1, 0).Break(VM_BREAK_ISNULLISH).Ret(A::T_B);
    EXPECT_EQ(Run(b).real, 1.0);
}

TEST_F(InterpreterVariables, ScriptObjectModeReadsUnsetAndRefusesToStoreIt)
{
    ZBObjectBase* self = NewStruct();
    A read;
    read.PushVar(-1, A::Ref(kX)).Ret(A::T_V);
    const std::string unsetError = RunError(read, self);
    EXPECT_NE(unsetError.find("not set before reading it"), std::string::npos) << unsetError;
    JS_SetScriptErrorObjects(true);
    RValue r = RValue_MakeUndefined();
    EXPECT_EQ(ErrorOf([&] { r = Run(read, self); }), "");
    EXPECT_EQ(RValue_Kind(&r), KIND_UNSET);
    A store;
    store.PushVar(-1, A::Ref(kCounter)).Pop(-1, A::Ref(kX)).PushI(0).Ret(A::T_I);
    const std::string error = RunError(store, self);
    EXPECT_NE(error.find("Attempting to set variable x to an invalid value"), std::string::npos) << error;
}

TEST_F(InterpreterVariables, PopSwapMovesTheTopBelowOtherSlots)
{
    // Stack from the top: int 1, int 2, int 3. Swap the top below the next two words.
    A a;
    a.PushI(3).PushI(2).PushI(1).PopSwap(A::T_I, 2, 0);
    a.Popz(A::T_I).Popz(A::T_I).Ret(A::T_I);
    EXPECT_EQ(Run(a).real, 1.0);
}

TEST_F(InterpreterVariables, FastLocalStoreIsPreparedForPopsOfVariablesIntoLocals)
{
    A a;
    a.PushI(6).Conv(A::T_I, A::T_V).PopLocal(kX).PushLocal(kX).Ret(A::T_V);
    std::vector<uint8_t> bytes = a.Finish();
    VMBuffer buffer(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    ASSERT_TRUE(buffer.Prepare());
    EXPECT_NE(buffer.m_handlers[2], VM_OpTable[5]);
    EXPECT_NE(buffer.m_handlers[1], VM_OpTable[7]);
    EXPECT_EQ(Run(a).real, 6.0);
}

TEST_F(InterpreterVariables, BuiltinAndGlobalReadsReportMissingOnes)
{
    A builtin, global;
    builtin.PushBuiltin(Variable_BuiltIn_Count() + 5).Ret(A::T_V);
    EXPECT_EQ(RunError(builtin), "DoPushBuiltin :: variable index is out of range " +
                                     std::to_string(Variable_BuiltIn_Count() + 5) + " max is " +
                                     std::to_string(Variable_BuiltIn_Count()));
    global.PushGlobal(kCounter).Ret(A::T_V);
    EXPECT_EQ(RunError(global), "global variable name 'counter' index (100011) not set before reading it.");
}

// A plain object whose member "1" holds the only reference to a text, and whose member "2" is an accessor with
// the given setter; self.x holds the object.
ZBObjectBase* g_memberHolder = nullptr;
std::string g_setterSaw;

void NoGetter(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

// Overwrites the holder's member "1", makes a text of the same length, then reads the value it was given.
void SetterOverwritingTheSource(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue zero = RValue_MakeReal(0);
    JS_Put(g_memberHolder, "1", &zero, false);
    g_setterSaw = argc > 0 ? TextAfterALookalike(&args[0], 13) : "<no argument>";
}

ZBObjectBase* MemberHolderOn(ZBObjectBase* self)
{
    ZBObjectBase* o = JS_NewPlainObject();
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "member-text-1");
    JS_Put(o, "1", &text, false);
    RValue_Free(&text); // the member holds the only reference
    RValue accessor = JS_ObjectValue(JS_NewBuiltinAccessorPair(NoGetter, SetterOverwritingTheSource), 6);
    JS_DefineOwnProperty(o, "2", &accessor, false);
    RValue ov = JS_ObjectValue(o);
    RValue_Copy(self->FindOrAllocVar(kX), &ov);
    return o;
}

std::string MemberText(ZBObjectBase* o, const char* name)
{
    RValue v = RValue_MakeOfKind(KIND_UNSET);
    JS_GetOwnProperty(o, &v, name);
    if (RValue_Kind(&v) != KIND_STRING || v.str == nullptr) return "<not a text>";
    return std::string(v.str->m_text, static_cast<size_t>(v.str->m_length));
}

// Reading a member by key and dropping the value leaves the member's text with the object.
TEST_F(InterpreterVariables, AKeyedMemberReadTakesAReferenceOfItsOwn)
{
    ZBObjectBase* self = NewStruct();
    g_memberHolder = MemberHolderOn(self);
    A a;
    // x[1] read twice and dropped each time, then returned
    for (int i = 0; i < 2; ++i)
        a.PushI(1).Conv(A::T_I, A::T_V).PushVar(-1, A::Ref(kX)).PushVar(-10, A::Ref(0)).Popz(A::T_V);
    a.PushI(1).Conv(A::T_I, A::T_V).PushVar(-1, A::Ref(kX)).PushVar(-10, A::Ref(0)).Ret(A::T_V);
    RValue r = Run(a, self);
    ASSERT_EQ(RValue_Kind(&r), KIND_STRING);
    EXPECT_EQ(std::string(r.str->m_text, static_cast<size_t>(r.str->m_length)), "member-text-1");
    EXPECT_EQ(MemberText(g_memberHolder, "1"), "member-text-1");
    g_memberHolder = nullptr;
}

// x[2] = x[1] where x[2]'s setter overwrites x[1]: the setter still reads the text it was handed.
TEST_F(InterpreterVariables, ASetterHandedAMemberOutlivesTheMembersOverwrite)
{
    ZBObjectBase* self = NewStruct();
    g_memberHolder = MemberHolderOn(self);
    g_setterSaw.clear();
    A a;
    a.PushI(1).Conv(A::T_I, A::T_V).PushVar(-1, A::Ref(kX)).PushVar(-10, A::Ref(0));
    a.PushI(2).Conv(A::T_I, A::T_V).PushVar(-1, A::Ref(kX)).Pop(-10, A::Ref(0));
    a.PushI(0).Ret(A::T_I);
    EXPECT_EQ(ErrorOf([&] { Run(a, self); }), "");
    EXPECT_EQ(g_setterSaw, "member-text-1");
    RValue member = RValue_MakeOfKind(KIND_UNSET);
    JS_GetOwnProperty(g_memberHolder, &member, "1");
    EXPECT_EQ(RValue_Kind(&member), KIND_REAL);
    g_memberHolder = nullptr;
}

} // namespace
