// Function.prototype (call, apply with its bound length, bind and calls of bound functions, toString) and the
// global functions and values (parseInt's 32-bit accumulator, parseFloat, isNaN/isFinite, the URI stubs).
#include <cmath>
#include <cstdio>

#include "StandardFixture.h"
#include "core/GCCollect.h"
#include "core/VariableNames.h"
#include "script/BuiltinFunctions.h"
#include "script/Constants.h"
#include "script/GlobalObject.h"
#include "script/GlobalVariables.h"
#include "script/Scripts.h"

namespace {

struct SeenCall
{
    ZBObjectBase* self = nullptr;
    std::vector<std::string> args;
};
SeenCall g_seen;

void Recorder(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    g_seen.self = AsObjectArg(self);
    g_seen.args.clear();
    for (int32_t i = 0; i < argc; ++i) {
        RValue t = RValue_MakeOfKind(KIND_UNSET);
        F_JS_ToString(&t, &args[i]);
        g_seen.args.emplace_back(t.str != nullptr && t.str->m_text != nullptr ? t.str->m_text : "");
        RValue_Free(&t);
    }
    result = RValue_MakeReal(argc);
}

class FunctionAndGlobalsTest : public StandardFixture
{
protected:
    void SetUp() override
    {
        StandardFixture::SetUp();
        g_seen = SeenCall{};
        m_recorder = JS_NewBuiltinFunction(Recorder, 3, false);
    }
    RValue Global(const char* name, std::initializer_list<RValue> args)
    {
        return CallFunction(StandardFixture::Global(name), m_global, args);
    }
    std::string GlobalText(const char* name, std::initializer_list<RValue> args) { return Text(Global(name, args)); }
    CScriptRef* m_recorder = nullptr;
};

TEST_F(FunctionAndGlobalsTest, FunctionPrototypeSitsUnderObjectPrototype)
{
    ASSERT_NE(g_JSFunctionPrototype, nullptr);
    EXPECT_EQ(g_JSFunctionPrototype->m_prototype, g_JSObjectPrototype);
    EXPECT_EQ(m_recorder->m_prototype, g_JSFunctionPrototype);
    EXPECT_STREQ(g_JSFunctionPrototype->m_className, "[[Function]]");
    // JSON's members have length 0; the Function constructor changes nothing of the result it is given.
    EXPECT_EQ(Get(Member(StandardFixture::Global("JSON"), "parse"), "length").real, 0);
    RValue prepared = Num(42);
    static_cast<CScriptRef*>(StandardFixture::Global("Function"))
        ->m_nativeRoutine(prepared, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(prepared.real, 42);
}

TEST_F(FunctionAndGlobalsTest, CallAndApplyChooseTheirThis)
{
    RValue f = Obj(m_recorder);
    Call(f, "call");
    EXPECT_EQ(g_seen.self, m_global);
    EXPECT_TRUE(g_seen.args.empty());
    Call(f, "call", {Num(5), Str("x")});
    ASSERT_NE(g_seen.self, nullptr);
    EXPECT_STREQ(g_seen.self->m_className, "Number");
    EXPECT_EQ(g_seen.args, std::vector<std::string>{"x"});

    ZBObjectBase* arrayLike = JS_NewPlainObject();
    JS_Put(arrayLike, "length", KeepPtr(Num(2)), false);
    JS_Put(arrayLike, "0", StrPtr("a"), false);
    JS_Put(arrayLike, "1", StrPtr("b"), false);
    Call(f, "apply", {RValue_MakeOfKind(KIND_NULL), Obj(arrayLike)});
    EXPECT_EQ(g_seen.args, (std::vector<std::string>{"a", "b"}));
    Call(f, "apply", {RValue_MakeUndefined(), Array({Num(1), Num(2), Num(3)})});
    EXPECT_EQ(g_seen.args.size(), 3u);
    EXPECT_EQ(Raised([&] { Call(f, "apply", {RValue_MakeUndefined(), Num(3)}); }),
              "TypeError: Second argument to Function.prototype.apply is not an object");
    ZBObjectBase* apply = Member(g_JSFunctionPrototype, "apply");
    EXPECT_EQ(Raised([&] { CallFunction(apply, JS_NewPlainObject(), {}); }),
              "TypeError: Using Function.prototype.apply on a non-callable object");
}

TEST_F(FunctionAndGlobalsTest, ApplyRefusesAHugeLengthAndIgnoresABadOne)
{
    RValue f = Obj(m_recorder);
    for (double length : {4294967295.0, 1e300, static_cast<double>(INFINITY)}) {
        ZBObjectBase* arrayLike = JS_NewPlainObject();
        JS_Put(arrayLike, "length", KeepPtr(Num(length)), false);
        EXPECT_EQ(Raised([&] { Call(f, "apply", {RValue_MakeUndefined(), Obj(arrayLike)}); }),
                  "RangeError: Function.prototype.apply: too many arguments");
    }
    for (double length : {-5.0, JS_NaN()}) {
        ZBObjectBase* arrayLike = JS_NewPlainObject();
        JS_Put(arrayLike, "length", KeepPtr(Num(length)), false);
        g_seen.args = {"stale"};
        Call(f, "apply", {RValue_MakeUndefined(), Obj(arrayLike)});
        EXPECT_TRUE(g_seen.args.empty());
    }
}

void RaisesTypeError(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    JS_ThrowTypeError("getter refused");
}

// A getter of apply's list that raises an error a try record takes ends apply: the function is not called with
// what the failed read left, and the script's error stays the one pending.
TEST_F(FunctionAndGlobalsTest, ApplyEndsAtAGetterThatRaises)
{
    TryRecordScope scope;
    RValue f = Obj(m_recorder);
    for (const char* raising : {"length", "0", "1"}) {
        SCOPED_TRACE(raising);
        ZBObjectBase* arrayLike = JS_NewPlainObject();
        if (std::string(raising) != "length") JS_Put(arrayLike, "length", KeepPtr(Num(2)), false);
        if (std::string(raising) != "0") JS_Put(arrayLike, "0", StrPtr("a"), false);
        arrayLike->AddObject(raising, JS_NewBuiltinAccessorPair(RaisesTypeError, RaisesTypeError), 0);
        g_seen = SeenCall{};
        g_PendingException.handlerFound = false;
        Call(f, "apply", {RValue_MakeUndefined(), Obj(arrayLike)});
        EXPECT_TRUE(g_PendingException.handlerFound);
        EXPECT_EQ(g_seen.self, nullptr) << "the function ran";
        ASSERT_EQ(Kind(g_PendingException.value), KIND_OBJECT);
        EXPECT_EQ(StringMember(g_PendingException.value.obj, "message"), "getter refused");
    }
}

TEST_F(FunctionAndGlobalsTest, BindLengthArgumentsAndCalls)
{
    RValue f = Obj(m_recorder); // length 3
    RValue bound = Call(f, "bind", {Obj(JS_NewPlainObject()), Num(7)});
    ASSERT_EQ(Kind(bound), KIND_OBJECT);
    EXPECT_EQ(Get(bound.obj, "length").real, 2);
    RValue two = Call(f, "bind", {RValue_MakeUndefined(), Num(1), Num(2)});
    EXPECT_EQ(Get(two.obj, "length").real, 1);
    RValue many = Call(f, "bind", {RValue_MakeUndefined(), Num(1), Num(2), Num(3), Num(4), Num(5)});
    EXPECT_EQ(Get(many.obj, "length").real, 0);
    ZBObjectBase* boundArgs = Member(bound.obj, "[[BoundArgs]]");
    ASSERT_NE(boundArgs, nullptr);
    EXPECT_EQ(Length(Obj(boundArgs)), 1);

    // A call of the bound function reaches the target with the bound self and the bound arguments first.
    ZBObjectBase* thisArg = JS_NewPlainObject();
    RValue withThis = Call(f, "bind", {Obj(thisArg), Num(7)});
    RValue r = CallFunction(withThis.obj, nullptr, {Str("x")});
    EXPECT_EQ(r.real, 2);
    EXPECT_EQ(g_seen.self, thisArg);
    EXPECT_EQ(g_seen.args, (std::vector<std::string>{"7", "x"}));
    // Bound twice: both argument lists, outer last.
    // (A bound function has no prototype: bind is reached through Function.prototype.)
    RValue twice = CallFunction(Member(g_JSFunctionPrototype, "bind"), withThis.obj, {RValue_MakeUndefined(), Num(8)});
    CallFunction(twice.obj, nullptr, {});
    EXPECT_EQ(g_seen.args, (std::vector<std::string>{"7", "8"}));
    EXPECT_EQ(Raised([&] { Get(bound.obj, "caller"); }), "TypeError: NoMessage");
}

// A target that lets go of its bound function's first bound argument (the list is a member of the function, which
// script code can reach), makes a text of the same length, then reads the argument it was given.
ZBObjectBase* g_droppingBound = nullptr;
std::string g_argumentAfterDrop;
void DropsItsBoundArgument(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue list = RValue_MakeOfKind(KIND_UNSET);
    JS_Get(g_droppingBound, &list, "[[BoundArgs]]");
    if (RValue_Kind(&list) == KIND_OBJECT) {
        RValue zero = RValue_MakeReal(0);
        JS_Put(list.obj, "0", &zero, false);
    }
    RValue lookalike = RValue_MakeUndefined();
    RValue_SetString(&lookalike, "zzzzzzzzzzzz");
    g_argumentAfterDrop = argc > 0 && RValue_Kind(&args[0]) == KIND_STRING
                              ? std::string(args[0].str->m_text, static_cast<size_t>(args[0].str->m_length))
                              : "<not a text>";
    RValue_Free(&lookalike);
    result = RValue_MakeUndefined();
}

// The bound arguments a call passes stay the call's own while the target changes the bound list.
TEST_F(FunctionAndGlobalsTest, BoundArgumentsOutliveAChangeOfTheBoundList)
{
    RValue target = Obj(JS_NewBuiltinFunction(DropsItsBoundArgument, 1, false));
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "bound-text-1");
    RValue bound = Call(target, "bind", {RValue_MakeUndefined(), text});
    RValue_Free(&text); // the bound list holds the only reference
    ASSERT_EQ(Kind(bound), KIND_OBJECT);
    g_droppingBound = bound.obj;
    CallFunction(bound.obj, nullptr, {});
    g_droppingBound = nullptr;
    EXPECT_EQ(g_argumentAfterDrop, "bound-text-1");
}

TEST_F(FunctionAndGlobalsTest, FunctionToStringNamesTheRoutine)
{
    char expected[64];
    std::snprintf(expected, sizeof expected, "function %p() {}", reinterpret_cast<void*>(Recorder));
    EXPECT_EQ(Text(Call(Obj(m_recorder), "toString")), expected);
    ZBObjectBase* toString = Member(g_JSFunctionPrototype, "toString");
    EXPECT_EQ(Raised([&] { CallFunction(toString, g_JSFunctionPrototype, {}); }), "TypeError: NoMessage");
}

const char* FixedScriptName(const CScript*)
{
    return "qil_Script_fire";
}

TEST_F(FunctionAndGlobalsTest, AScriptFunctionsTextCarriesTheNameTheInstalledQueryGives)
{
    CScript script("unused");
    m_recorder->m_script = &script;
    JS_SetScriptNameQuery(FixedScriptName);
    EXPECT_EQ(Text(Call(Obj(m_recorder), "toString")), "function qil_Script_fire() {}");
    // Without a query (the interpreter not installed) the name reads as empty, never as a stray pointer.
    JS_SetScriptNameQuery(nullptr);
    EXPECT_EQ(Text(Call(Obj(m_recorder), "toString")), "function () {}");
    EXPECT_STREQ(JS_ScriptName(&script), "");
    m_recorder->m_script = nullptr;
}

TEST_F(FunctionAndGlobalsTest, ParseIntAndParseFloatTable)
{
    struct Row
    {
        const char* text;
        RValue radix;
        const char* expected;
    };
    const RValue none = RValue_MakeUndefined();
    const Row rows[] = {
        {"  -0x1A", none, "-26"},         {"  -0x1A", Num(16), "-26"}, {"  -0x1A", Num(10), "0"},
        {"08", none, "8"},                {"z", Num(36), "35"},        {"z", Num(37), "NaN"},
        {"1", Num(1), "NaN"},             {"4294967296", none, "0"},   {"2147483648", none, "-2147483648"},
        {"12abc", none, "12"},            {"abc", none, "NaN"},        {"\t\n 42", none, "42"},
        {"ff", Num(16.9), "255"},
        // The radix wraps to 32 bits exactly, beyond the 64-bit range as well: 4294967299 is radix 3, 1e19 and
        // 1e20 wrap to no radix at all, 2^64 + 4096 to 4096.
        {"12", Num(4294967299.0), "5"},   {"12", Num(1e19), "NaN"},    {"12", Num(1e20), "NaN"},
        {"12", Num(-1e19), "NaN"},        {"12", Num(18446744073709555712.0), "NaN"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        RValue text = Str(row.text);
        EXPECT_EQ(RValue_Kind(&row.radix) == KIND_UNDEFINED ? GlobalText("parseInt", {text})
                                                             : GlobalText("parseInt", {text, row.radix}),
                  row.expected);
    }
    EXPECT_EQ(GlobalText("parseInt", {}), "NaN");
    const struct
    {
        const char* text;
        const char* expected;
    } floats[] = {{"  3.5e2xyz", "350"}, {"x1", "NaN"}, {"1e999", "NaN"},   {"-.5", "-0.5"},
                  {"Infinity", "Infinity"}, {"0x10", "16"}, {"", "NaN"},
                  // Only tab, line feed, form feed, carriage return and space lead a number.
                  {"\v5", "NaN"}, {" \t\v5", "NaN"}, {"\f\r 5", "5"}};
    for (const auto& row : floats) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(GlobalText("parseFloat", {Str(row.text)}), row.expected);
    }
}

// A radix whose conversion raises an error a try record takes ends parseInt without a result.
TEST_F(FunctionAndGlobalsTest, ParseIntEndsAtARadixThatRaises)
{
    ZBObjectBase* radix = JS_NewPlainObject();
    JS_AddMethod(
        radix, "valueOf",
        [](RValue&, CInstance*, CInstance*, int32_t, RValue*) { JS_ThrowTypeError("valueOf refused"); }, 0, 6);
    RValue r;
    bool taken = false;
    {
        TryRecordScope scope;
        g_PendingException.handlerFound = false;
        r = Global("parseInt", {Str("12"), Obj(radix)});
        taken = g_PendingException.handlerFound;
    }
    EXPECT_TRUE(taken);
    EXPECT_EQ(Kind(r), KIND_UNDEFINED);
    ASSERT_EQ(Kind(g_PendingException.value), KIND_OBJECT);
    EXPECT_EQ(StringMember(g_PendingException.value.obj, "message"), "valueOf refused");
}

TEST_F(FunctionAndGlobalsTest, GlobalValuesAndTests)
{
    EXPECT_TRUE(Global("isNaN", {Str("not a number")}).real != 0);
    EXPECT_TRUE(Global("isFinite", {Str("12")}).real != 0);
    EXPECT_TRUE(Global("isNaN", {}).real != 0);
    EXPECT_FALSE(Global("isFinite", {}).real != 0);
    EXPECT_FALSE(Global("isFinite", {Num(INFINITY)}).real != 0);
    for (const char* name : {"decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"})
        EXPECT_EQ(Raised([&] { Global(name, {Str("x")}); }), "ReferenceError: unimplemented function") << name;
    EXPECT_EQ(Kind(Get(m_global, "undefined")), KIND_UNDEFINED);
    EXPECT_TRUE(std::isnan(Get(m_global, "NaN").real));
    EXPECT_TRUE(std::isinf(Get(m_global, "Infinity").real));
    EXPECT_EQ(Member(m_global, "global"), m_global);
    ASSERT_NE(g_JSQmObject, nullptr);
    EXPECT_EQ(Member(m_global, "qm"), g_JSQmObject);
    EXPECT_STREQ(m_global->m_className, "Object");
    EXPECT_TRUE(JS_IsGlobalBuiltinVariableName("room_speed"));
    EXPECT_FALSE(JS_IsGlobalBuiltinVariableName("x"));
}

void ReturnsSeven(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = RValue_MakeReal(7);
}

// The global scope's outer scope is the qm object: a name interpreted code does not find in the global object is
// looked up among the built-in functions and named constants; the global object's own members still win, writes
// of new names still land in the global object, and qm's own chain ends there.
TEST_F(FunctionAndGlobalsTest, ScopeLookupsFallThroughToTheQmObject)
{
    Code_Constant_AddReal("scope_test_constant", 42);
    Code_Function_Add("scope_test_builtin", ReturnsSeven, 0, 0);
    JS_InitGlobals(); // the qm object reflects the tables as they stand
    m_global = GC_GetGlobalObject();
    ASSERT_NE(g_JSQmObject, nullptr);
    EXPECT_EQ(m_global->m_outerScope, g_JSQmObject);
    EXPECT_EQ(g_JSQmObject->m_outerScope, nullptr);
    Variable_SetScopeHead(m_global);

    const int32_t constantId = Code_Variable_GetId("scope_test_constant");
    RValue value = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetInScopeChain(constantId, ARRAY_INDEX_NONE, &value));
    ASSERT_EQ(Kind(value), KIND_REAL);
    EXPECT_EQ(value.real, 42);
    EXPECT_EQ(m_global->FindVar(constantId) == nullptr || Kind(*m_global->FindVar(constantId)) == KIND_UNSET, true);

    // A built-in function found through qm is its function object there, callable.
    const int32_t builtinId = Code_Variable_GetId("scope_test_builtin");
    ASSERT_TRUE(Variable_GetInScopeChain(builtinId, ARRAY_INDEX_NONE, &value));
    ASSERT_EQ(Kind(value), KIND_OBJECT);
    EXPECT_EQ(value.obj, Member(g_JSQmObject, "scope_test_builtin"));
    EXPECT_EQ(CallFunction(value.obj, m_global).real, 7);

    // The global object's own member shadows qm's.
    RValue shadow = RValue_MakeReal(5);
    m_global->AddValue("scope_test_constant", &shadow, 7);
    ASSERT_TRUE(Variable_GetInScopeChain(constantId, ARRAY_INDEX_NONE, &value));
    EXPECT_EQ(value.real, 5);
    // Deleting the global's member shows qm's again; qm's member itself is not deletable (flags 1).
    EXPECT_TRUE(Variable_DeleteInScopeChain(constantId, ARRAY_INDEX_NONE));
    ASSERT_TRUE(Variable_GetInScopeChain(constantId, ARRAY_INDEX_NONE, &value));
    EXPECT_EQ(value.real, 42);
    EXPECT_FALSE(Variable_DeleteInScopeChain(constantId, ARRAY_INDEX_NONE));

    // A name no scope holds is written to the head, the global object.
    const int32_t freshId = Code_Variable_GetId("scope_test_fresh");
    RValue three = RValue_MakeReal(3);
    ASSERT_TRUE(Variable_SetInScopeChain(freshId, ARRAY_INDEX_NONE, &three));
    ASSERT_NE(m_global->FindVar(freshId), nullptr);
    EXPECT_EQ(m_global->FindVar(freshId)->real, 3);
    EXPECT_EQ(g_JSQmObject->FindVar(freshId) == nullptr || Kind(*g_JSQmObject->FindVar(freshId)) == KIND_UNSET,
              true);

    // The link survives a collection: qm stays reachable through it.
    GC_CollectAll();
    ASSERT_TRUE(Variable_GetInScopeChain(constantId, ARRAY_INDEX_NONE, &value));
    EXPECT_EQ(value.real, 42);
    RValue_Free(&value);
    Variable_SetScopeHead(nullptr);
}

// A getter that hands out a text held here: each call takes one reference, so the text's count says how many
// of the getter's results are still held by someone.
RValue g_heldByGetter = RValue_MakeUndefined();
void HandsOutTheHeldText(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = RValue_MakeUndefined();
    RValue_Copy(&result, &g_heldByGetter);
}

// An array-like {length: 2, 0: <getter>, 1: <getter>} whose elements read the held text.
ZBObjectBase* ListOfGetterTexts(ZBObjectBase* prototype)
{
    ZBObjectBase* o = JS_NewPlainObject();
    if (prototype != nullptr) o->m_prototype = prototype;
    RValue two = RValue_MakeReal(2);
    JS_Put(o, "length", &two, false);
    for (const char* name : {"0", "1"}) {
        RValue accessor = JS_ObjectValue(JS_NewBuiltinAccessorPair(HandsOutTheHeldText, nullptr), PROPERTY_ALL);
        JS_DefineOwnProperty(o, name, &accessor, false);
    }
    return o;
}

// Whatever reads a getter's result lets go of it when done: the held text is back to its one reference after
// reverse and join (which read elements through getters), apply (which reads its argument list so) and an
// error's toString (which reads its message so).
TEST_F(FunctionAndGlobalsTest, AGettersResultReadByABuiltinIsLetGoOfAfterwards)
{
    RValue_SetString(&g_heldByGetter, "held-by-the-getter");
    ZBObjectBase* arrayPrototype = g_JSArrayPrototype;
    ASSERT_NE(arrayPrototype, nullptr);
    RValue list = Obj(ListOfGetterTexts(arrayPrototype));
    Call(list, "reverse");
    EXPECT_EQ(g_heldByGetter.str->m_refCount.load(), 1) << "reverse";
    EXPECT_EQ(Text(Call(list, "join", {Str("+")})), "held-by-the-getter+held-by-the-getter");
    EXPECT_EQ(g_heldByGetter.str->m_refCount.load(), 1) << "join";
    Call(Obj(m_recorder), "apply", {RValue_MakeUndefined(), Obj(ListOfGetterTexts(nullptr))});
    EXPECT_EQ(g_seen.args, (std::vector<std::string>{"held-by-the-getter", "held-by-the-getter"}));
    EXPECT_EQ(g_heldByGetter.str->m_refCount.load(), 1) << "apply";
    RValue made = Construct(StandardFixture::Global("Error"), {});
    ASSERT_EQ(Kind(made), KIND_OBJECT);
    ZBObjectBase* error = JS_NewPlainObject(); // an error whose message is read through a getter
    error->m_className = made.obj->m_className;
    error->m_prototype = made.obj->m_prototype;
    RValue message = JS_ObjectValue(JS_NewBuiltinAccessorPair(HandsOutTheHeldText, nullptr), PROPERTY_ALL);
    ASSERT_EQ(JS_DefineOwnProperty(error, "message", &message, false), 1);
    EXPECT_EQ(Text(Call(Obj(error), "toString")), "Error: held-by-the-getter");
    EXPECT_EQ(g_heldByGetter.str->m_refCount.load(), 1) << "Error toString";
    RValue_Free(&g_heldByGetter);
    g_heldByGetter = RValue_MakeUndefined();
}

void ThrowsWhenCalled(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    JS_ThrowTypeError("the callee refused");
}

// The arguments apply reads from its list are let go of also when the call throws.
TEST_F(FunctionAndGlobalsTest, ApplyLetsGoOfItsArgumentsWhenTheCallThrows)
{
    RValue throwing = Obj(JS_NewBuiltinFunction(ThrowsWhenCalled, 0, false));
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "an-applied-argument");
    ZBObjectBase* list = JS_NewPlainObject();
    JS_Put(list, "length", KeepPtr(Num(2)), false);
    JS_Put(list, "0", &text, false);
    JS_Put(list, "1", &text, false);
    ASSERT_EQ(text.str->m_refCount.load(), 3); // this test's and the list's two
    EXPECT_EQ(Raised([&] { Call(throwing, "apply", {RValue_MakeUndefined(), Obj(list)}); }),
              "TypeError: the callee refused");
    EXPECT_EQ(text.str->m_refCount.load(), 3);
    RValue_Free(&text);
}

} // namespace
