// Function objects: native, compiled, interpreted (through a recording runner) and bound calls, padded
// arguments, instanceof, construction and accessor halves.
#include <gtest/gtest.h>

#include <vector>

#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "support/HeapFixture.h"

namespace {

// What the recording runner saw of the last interpreted call.
struct SeenCall
{
    // Counts calls since SetUp put a fresh record in place. The test of non-callable values relies
    // on it to show that the runner was not entered.
    int calls = 0;
    ZBObjectBase* self = nullptr;
    std::vector<uint32_t> argumentKinds;
    // Minus one is no possible length, so it shows that no call has yet brought an arguments
    // object.
    double argumentsLength = -1;
    // Handed back as the result of every recorded call; a test sets it before calling to choose
    // what the script returns.
    RValue returns = RValue_MakeUndefined();
};
// Global because the runner is installed as a plain function and gets no parameter through which a
// test could pass its own record.
SeenCall g_seen;

// Takes the interpreter's place: it notes what the call machinery passed in, then answers with the
// prepared value.
void RecordingRunner(const ScriptCallInfo& call, ZBObjectBase* self, ZBObjectBase*, RValue* result, int32_t argc,
                     RValue* args)
{
    ++g_seen.calls;
    g_seen.self = self;
    // The kinds describe the last call alone, while the call count keeps adding up.
    g_seen.argumentKinds.clear();
    for (int32_t i = 0; i < argc; ++i)
        g_seen.argumentKinds.push_back(args[i].kind);
    // Without an arguments object the length noted by an earlier call stays.
    if (call.arguments != nullptr) {
        RValue length;
        JS_GetOwnProperty(call.arguments, &length, "length");
        g_seen.argumentsLength = length.real;
    }
    *result = g_seen.returns;
}

char g_scriptToken; // stands for a script resource: the recording runner never looks inside
CScript* FakeScript()
{
    return reinterpret_cast<CScript*>(&g_scriptToken);
}

// Answers yes for every script, so interpreted calls are given an arguments object whose length
// the runner can read.
bool UsesArguments(CScript*)
{
    return true;
}

class FunctionObjectsTest : public HeapFixture
{
protected:
    void SetUp() override
    {
        HeapFixture::SetUp();
        JS_InitPropertyLayer();
        JS_SetScriptRunner(RecordingRunner, UsesArguments);
        // Also resets the prepared return value, so one test's choice does not reach the next.
        g_seen = SeenCall{};
    }
    void TearDown() override
    {
        // The runner is global state; clearing both functions keeps later fixtures from calling
        // into this record.
        JS_SetScriptRunner(nullptr, nullptr);
        HeapFixture::TearDown();
    }

    // Builds an interpreted function by hand: the script pointer selects the runner, and the
    // "length" member is the declared parameter count that padding follows.
    static CScriptRef* Interpreted(int32_t length)
    {
        CScriptRef* f = CScriptRef_New();
        ZBObjectBase_InstallDefaultHooks(f);
        f->m_script = FakeScript();
        f->AddInt("length", length, 0);
        return f;
    }
};

TEST_F(FunctionObjectsTest, MissingParametersArePaddedWithUndefined)
{
    CScriptRef* f = Interpreted(3);
    ZBObjectBase* self = NewStruct();
    RValue one = RValue_MakeReal(1);
    RValue result = RValue_MakeUndefined();
    EXPECT_EQ(JS_CallFunctionObject(self, self, &result, f, 1, &one), 0);
    // One argument for three declared parameters arrives as three: the real number, then two
    // undefined values.
    ASSERT_EQ(g_seen.argumentKinds.size(), 3u);
    EXPECT_EQ(g_seen.argumentKinds[0], KIND_REAL);
    EXPECT_EQ(g_seen.argumentKinds[1], KIND_UNDEFINED);
    EXPECT_EQ(g_seen.argumentKinds[2], KIND_UNDEFINED);
    // The arguments object counts the padding too: 3, though the caller passed 1.
    EXPECT_EQ(g_seen.argumentsLength, 3.0);

    // More arguments than declared pass unchanged.
    RValue four[4] = {one, one, one, one};
    JS_CallFunctionObject(self, self, &result, f, 4, four);
    EXPECT_EQ(g_seen.argumentKinds.size(), 4u);
}

TEST_F(FunctionObjectsTest, BoundMethodRunsWithItsBoundSelf)
{
    ZBObjectBase* bound = NewStruct();
    ZBObjectBase* caller = NewStruct();
    CScriptRef* f = Interpreted(0);
    f->m_boundSelf = JS_ObjectValue(bound);
    RValue result = RValue_MakeUndefined();
    RValue callee = JS_ObjectValue(f);
    // The caller is offered as self, but the bound object must win.
    EXPECT_EQ(JS_CallValue(caller, &result, &callee, 0, nullptr), 0);
    EXPECT_EQ(g_seen.self, bound);
    RValue notAFunction = RValue_MakeReal(3);
    // A value that cannot be called gives 1 instead of 0, and the count below stays at 1 because
    // no script ran.
    EXPECT_EQ(JS_CallValue(caller, &result, &notAFunction, 0, nullptr), 1);
    EXPECT_EQ(g_seen.calls, 1);
}

TEST_F(FunctionObjectsTest, InstanceofAnswersZeroOneOrTwo)
{
    ZBObjectBase* prototype = NewStruct();
    CScriptRef* constructor = JS_NewBuiltinFunction([](RValue&, CInstance*, CInstance*, int32_t, RValue*) {}, 0, true);
    *JS_InternalSlot(constructor, 0) = JS_ObjectValue(prototype, 6);
    ZBObjectBase* made = NewStruct();
    ZBObjectBase* middle = NewStruct();
    middle->m_prototype = prototype;
    // The chain is made, middle, prototype, so the hook finds the match only by walking past the
    // first link.
    made->m_prototype = middle;
    ZBObjectBase* stranger = NewStruct();

    RValue madeValue = JS_ObjectValue(made), strangerValue = JS_ObjectValue(stranger), number = RValue_MakeReal(1);
    EXPECT_EQ(constructor->m_hasInstanceHook(constructor, &madeValue), 1);
    EXPECT_EQ(constructor->m_hasInstanceHook(constructor, &strangerValue), 0);
    // A number has no prototype chain and answers 0, without an error.
    EXPECT_EQ(constructor->m_hasInstanceHook(constructor, &number), 0);
    CScriptRef* native = JS_NewBuiltinFunction([](RValue&, CInstance*, CInstance*, int32_t, RValue*) {}, 0, false);
    // The answer 2 keeps a function built without the constructor flag and prototype apart from a
    // plain "no".
    EXPECT_EQ(native->m_hasInstanceHook(native, &madeValue), 2);
}

TEST_F(FunctionObjectsTest, NewOnAnInterpretedClosureReturnsTheNewObject)
{
    ZBObjectBase* prototype = NewStruct();
    CScriptRef* f = Interpreted(0);
    *JS_InternalSlot(f, 0) = JS_ObjectValue(prototype);
    g_seen.returns = RValue_MakeReal(12345); // the script returns something else
    RValue result = RValue_MakeUndefined();
    JS_ConstructScriptObject(result, AsInstanceArg(f), nullptr, 0, nullptr);
    ASSERT_EQ(result.kind, KIND_OBJECT);
    EXPECT_EQ(result.obj->m_prototype, prototype);
    // The script ran with the new object as self, and that same object comes back in place of
    // 12345.
    EXPECT_EQ(g_seen.self, result.obj);
    EXPECT_EQ(g_seen.calls, 1);
}

ZBObjectBase* g_accessorSelf = nullptr;
void NativeGetter(ZBObjectBase* self, void* unused, RValue* value)
{
    // Records null if the second argument is ever set, which makes the test's comparison with the
    // read object fail.
    g_accessorSelf = unused == nullptr ? self : nullptr;
    *value = RValue_MakeReal(21);
}

// The compiled calling form: arguments come as an array of pointers and the result pointer is
// returned. A getter must get no arguments, so any count but zero gives -1.
RValue* CompiledGetter(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue**)
{
    g_accessorSelf = AsObjectArg(self);
    *result = RValue_MakeReal(argc == 0 ? 33 : -1);
    return result;
}

TEST_F(FunctionObjectsTest, AccessorHalvesRunWithTheReadObject)
{
    ZBObjectBase* pair = JS_NewNativeAccessorPair(NativeGetter, nullptr);
    ZBObjectBase* o = NewStruct();
    RValue accessor = JS_ObjectValue(pair, 7);
    RValue result = RValue_MakeUndefined();
    JS_CallGetter(o, &result, &accessor);
    EXPECT_EQ(result.real, 21.0);
    EXPECT_EQ(g_accessorSelf, o);

    // No setter: the write is ignored and the accessor value stays as it was.
    RValue v = RValue_MakeReal(5);
    JS_CallSetter(o, &v, &accessor);
    EXPECT_EQ(accessor.kind, KIND_OBJECT);
    EXPECT_EQ(accessor.obj, pair);

    // A getter made by compiled code runs.
    ZBObjectBase* compiledPair = JS_NewAccessorPair();
    CScriptRef* getter = CScriptRef_New();
    getter->m_compiledRoutine = CompiledGetter;
    RValue* slot = JS_InternalSlot(compiledPair, 0);
    *slot = JS_ObjectValue(getter);
    // Must follow the assignment above, which sets the kind to object; slot 0 holds the getter
    // half.
    slot->kind = KIND_ACCESSOR;
    RValue compiledAccessor = JS_ObjectValue(compiledPair);
    ZBObjectBase* other = NewStruct();
    JS_CallGetter(other, &result, &compiledAccessor);
    EXPECT_EQ(result.real, 33.0);
    EXPECT_EQ(g_accessorSelf, other);
}

TEST_F(FunctionObjectsTest, ArgumentsObjectHoldsCopiesAndTheCallee)
{
    CScriptRef* f = Interpreted(4);
    RValue args[2] = {RValue_MakeReal(1), RValue_MakeUndefined()};
    RValue_SetString(&args[1], "two");
    RValue out = RValue_MakeUndefined();
    JS_CreateArgumentsObject(&out, f, 2, args, false);
    ASSERT_EQ(out.kind, KIND_OBJECT);
    ZBObjectBase* arguments = out.obj;
    EXPECT_STREQ(arguments->m_className, "Arguments");
    RValue length, callee;
    JS_GetOwnProperty(arguments, &length, "length");
    // Two arguments were passed to a function declaring four, and here length gives the passed
    // count.
    EXPECT_EQ(length.real, 2.0);
    EXPECT_EQ(length.flags, 6u);
    JS_GetOwnProperty(arguments, &callee, "callee");
    EXPECT_EQ(callee.obj, f);
    ZBObjectBase* store = JS_InternalSlot(arguments, 1)->obj;
    // The store has four slots although length is 2, so the slot count does not tell how many
    // arguments were passed.
    EXPECT_EQ(store->m_slotCount, 4u);
    EXPECT_EQ(JS_InternalSlot(store, 0)->real, 1.0);
    EXPECT_EQ(JS_InternalSlot(store, 1)->str, args[1].str);
    // The string is shared, not duplicated: one reference belongs to the local array, the other to
    // the store.
    EXPECT_EQ(args[1].str->m_refCount.load(), 2);
    EXPECT_EQ(JS_InternalSlot(store, 1)->flags, PROPERTY_ALL);
    // Gives back the local array's reference only; the store keeps its own.
    RValue_Free(&args[1]);

    RValue strict = RValue_MakeUndefined();
    JS_CreateArgumentsObject(&strict, f, 0, nullptr, true);
    RValue none;
    JS_GetOwnProperty(strict.obj, &none, "callee");
    // A strict arguments object has no "callee" member, and reading the missing member leaves the
    // kind unset.
    EXPECT_EQ(none.kind, static_cast<uint32_t>(KIND_UNSET));
}

} // namespace
