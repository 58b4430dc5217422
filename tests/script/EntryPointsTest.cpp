/*
 * Drives the runtime calls that compiled scripts make: with-loops, calls through values, class
 * naming, and intrinsics found by name. The fixture builds a small world of fake objects and a
 * compiled-code table, then loads matching script records, so that a script id leads to one of the
 * routines below. Tests either step a with-loop through a helper that records its visits, or
 * resolve a builtin's id and call it with pointers to argument values, then check the result
 * value, the error text or the global exception state. The recording lists and the run counter are
 * file-wide state that is cleared before each test body.
 */
#include "script/EntryPoints.h"
#include "ScriptFixture.h"
#include "core/CScriptRef.h"
#include "datapack/ScriptChunks.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "script/CompiledCode.h"
#include "script/IntrinsicBuiltins.h"

namespace {

// Visit appends to these two lists in step, so entry i of both belongs to the same pass through a
// loop body. They are cleared in SetUp and not between Visit calls, so a test that calls Visit
// twice sees the visits of both.
std::vector<CInstance*> g_visited;
std::vector<CInstance*> g_others;
int g_scriptRuns = 0;

// Counts the call and hands back the result pointer untouched, so g_scriptRuns shows whether a
// call reached the script body. It is also the plain, non-constructor script of the table.
RValue* CountRuns(CInstance*, CInstance*, RValue* result, int32_t, RValue**)
{
    ++g_scriptRuns;
    return result;
}

// A parent constructor called from a derived one: the derived class name stays.
RValue* qil_Script_Base(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    VM_SetClassName(AsObjectArg(self), "qil_Script_Base");
    return result;
}

RValue* qil_Script_Derived(CInstance* self, CInstance* other, RValue* result, int32_t, RValue**)
{
    // The name is set before the base runs, so the base's own VM_SetClassName meets a struct that
    // is already named. That is the situation ConstructorMethodsAndClassNames checks.
    VM_SetClassName(AsObjectArg(self), "qil_Script_Derived");
    qil_Script_Base(self, other, result, 0, nullptr);
    return result;
}

// The names and positions agree with the script records written in SetUp: 0, 1 and 2 are the low
// bits stored there. A new row needs a record there and a higher codeEntryCount.
CompiledCodeEntry g_table[3] = {
    {"qil_Script_Count", CountRuns, nullptr, nullptr},
    {"qil_Script_Base", qil_Script_Base, nullptr, nullptr},
    {"qil_Script_Derived", qil_Script_Derived, nullptr, nullptr},
};

class EntryPoints : public ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        g_visited.clear();
        g_others.clear();
        g_scriptRuns = 0;
        m_world.objectNames = {"obj_a", "obj_b"};
        // Object 1 (obj_b) has object 0 (obj_a) as its parent, so a target of 0 also reaches
        // instances of 1.
        m_world.parents = {{1, 0}};
        Instance_SetWorld(&m_world);
        // Has to equal the number of rows in g_table, since the table is passed on as a bare
        // pointer.
        m_info.codeEntryCount = 3;
        m_info.codeTable = g_table;
        CompiledGame_SetInfo(&m_info);
        datapack::FormWriter w;
        // The top bit of the second field marks a constructor: 1u | 0x80000000u is 0x80000001,
        // entry 1 as a constructor. Count is written without it, and
        // NewQILObjectRequiresAConstructor relies on that.
        datapack::WriteSCPT(w, {{std::string("qil_Script_Count"), 0},
                                {std::string("qil_Script_Base"), 1u | 0x80000000u},
                                {std::string("qil_Script_Derived"), 2u | 0x80000000u}});
        m_image = GameImage{w.Build()};
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against
        // scripts that failed to load or prepare.
        ASSERT_TRUE(m_image.LoadScripts());
        ASSERT_TRUE(Script_PrepareAll());
        // Builtin finds the intrinsics by name, so they have to be registered before a test body
        // starts.
        JS_RegisterIntrinsics();
    }

    // Runs a with-loop over a target the way compiled code does, recording self and other per visit.
    int32_t Visit(CInstance* self, CInstance* other, const RValue& target)
    {
        // The loop rewrites the variables it is given on each step, so it works on copies and the
        // parameters stay as the reference for the checks after it.
        CInstance* s = self;
        CInstance* o = other;
        int32_t count = 0;
        {
            // The inner braces destroy the loop object before s and o are compared, so its cleanup
            // has already run when the checks expect the starting values back.
            CompiledWithLoop with(s, o, target);
            // Read before the first Next, so it is the size of the whole target. The tests below
            // expect -1 for some special targets and 0 for a target that matched no instance.
            count = with.Count();
            while (with.Next()) {
                g_visited.push_back(s);
                g_others.push_back(o);
            }
        }
        EXPECT_EQ(s, self);
        EXPECT_EQ(o, other);
        return count;
    }

    // A failed lookup is reported but does not stop the test: the id stays -1 and is returned, so
    // errors that follow such a report come from the bad id.
    int32_t Builtin(const char* name)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        return id;
    }

    // The runtime is handed the addresses of m_world and m_info in SetUp, so both have to stay in
    // place for as long as a test runs.
    FakeWorld m_world;
    CompiledGameInfo m_info;
    GameImage m_image;
};

TEST_F(EntryPoints, WithTargetsThatVisitNothing)
{
    // A struct serves as self and is not added to m_world, so the room is really empty when -3 is
    // looked up below.
    CInstance* self = AsInstanceArg(NewStruct());
    EXPECT_EQ(Visit(self, nullptr, RValue_MakeReal(-4)), -1);
    EXPECT_EQ(Visit(self, nullptr, RValue_MakeReal(-5)), -1);
    EXPECT_EQ(Visit(self, nullptr, RValue_MakeReal(-7)), -1);
    EXPECT_EQ(Visit(self, nullptr, RValue_MakeReal(55)), 0); // unknown object index
    EXPECT_EQ(Visit(self, nullptr, RValue_MakeReal(-3)), 0); // empty room
    EXPECT_EQ(Visit(self, nullptr, RValue_MakeReal(-9)), 0);
    EXPECT_TRUE(g_visited.empty());
    RValue text = RValue_MakeUndefined();
    // A string target is read as a number: "-4" has to give the same -1 as the real -4 above.
    RValue_SetString(&text, "-4");
    EXPECT_EQ(Visit(self, nullptr, text), -1);
    RValue_Free(&text);
    // A null value is an error and not an empty target, so it must raise a message instead of
    // returning -1 or 0.
    RValue bad = RValue_MakeOfKind(KIND_NULL);
    EXPECT_EQ(ErrorOf([&] { Visit(self, nullptr, bad); }), "invalid with reference");
}

TEST_F(EntryPoints, WithOtherSwapsSelfAndOther)
{
    CInstance* self = m_world.Add(0);
    CInstance* other = m_world.Add(1);
    // Target -2 picks the current other. Inside the body the two change places: self is the old
    // other, and other is the old self.
    EXPECT_EQ(Visit(self, other, RValue_MakeReal(-2)), 1);
    EXPECT_EQ(g_visited, (std::vector<CInstance*>{other}));
    EXPECT_EQ(g_others, (std::vector<CInstance*>{self}));
}

TEST_F(EntryPoints, WithAStructVisitsItOnce)
{
    // The struct is not part of m_world, so this visit comes from the object reference itself and
    // not from a search of the room.
    ZBObjectBase* s = NewStruct();
    CInstance* self = m_world.Add(0);
    EXPECT_EQ(Visit(self, nullptr, ObjectValue(s)), 1);
    EXPECT_EQ(g_visited, (std::vector<CInstance*>{AsInstanceArg(s)}));
}

TEST_F(EntryPoints, WithObjectIndexIncludesDerivedAndPendingInstancesOnce)
{
    CInstance* a1 = m_world.Add(0);
    CInstance* b1 = m_world.Add(1);
    CInstance* a2 = m_world.Add(0);
    CInstance* asleep = m_world.Add(0, INSTANCE_FLAG_DEACTIVATED);
    CInstance* waiting = m_world.Add(0, 0, false);
    CInstance* waitingB = m_world.Add(1, 0, false); // pending lists take only the exact object
    // Six instances give four visits. The sleeping one is skipped for its flag and waitingB for
    // being object 1, while a1 is both active and pending. It counts once, and its pending
    // position moves it to the end of the collected order, which makes it the first one visited.
    m_world.pendingActivation = {waiting, waitingB, a1};
    CInstance* self = AsInstanceArg(NewStruct());
    EXPECT_EQ(Visit(self, nullptr, RValue_MakeReal(0)), 4);
    // Collected: b1, a2, waiting, a1 (moved to the end); visited from the end back.
    EXPECT_EQ(g_visited, (std::vector<CInstance*>{a1, waiting, a2, b1}));
    // In every pass other is the self from outside the loop, not the instance visited before.
    for (CInstance* o : g_others)
        EXPECT_EQ(o, self);
    (void)asleep;
}

TEST_F(EntryPoints, WithAnIdVisitsOnlyAnActiveInstance)
{
    CInstance* live = m_world.Add(0);
    CInstance* asleep = m_world.Add(0, INSTANCE_FLAG_DEACTIVATED);
    CInstance* self = AsInstanceArg(NewStruct());
    // The id of a deactivated instance gives an empty loop (0) and no error. Nothing is recorded
    // here, so the list checked below holds just the live one.
    EXPECT_EQ(Visit(self, nullptr, RValue_MakeInt32(m_world.IdOf(asleep))), 0);
    EXPECT_EQ(Visit(self, nullptr, RValue_MakeInt64(m_world.IdOf(live))), 1);
    EXPECT_EQ(g_visited, (std::vector<CInstance*>{live}));
}

TEST_F(EntryPoints, WithLoopRestoresSelfWhenTheBodyThrows)
{
    // Two instances are needed: the throw comes in the first pass with one still to go, so the
    // values are restored by unwinding and not by Next reaching its end.
    m_world.Add(0);
    m_world.Add(0);
    CInstance* original = AsInstanceArg(NewStruct());
    CInstance* self = original;
    CInstance* other = nullptr;
    EXPECT_THROW(
        {
            CompiledWithLoop with(self, other, RValue_MakeReal(-3));
            while (with.Next())
                VM_ThrowError("stop");
        },
        ZBQILException);
    EXPECT_EQ(self, original);
    EXPECT_EQ(other, nullptr);
}

TEST_F(EntryPoints, CallingNumbersAsFunctionIds)
{
    RValue result = RValue_MakeUndefined();
    // Script ids start at 100000, so this is script 0, CountRuns.
    RValue script = RValue_MakeReal(100000);
    VM_CallMethod(nullptr, nullptr, &result, 0, &script, nullptr);
    EXPECT_EQ(g_scriptRuns, 1);
    // None of these is callable: 99999 lies just under the first script id, 100011 is past the
    // three loaded scripts (100000 to 100002), and -1 is negative. The message prints the id as an
    // integer, hence the cast.
    for (double id : {99999.0, 100001.0 + 10, -1.0}) {
        RValue callee = RValue_MakeReal(id);
        EXPECT_EQ(ErrorOf([&] { VM_CallMethod(nullptr, nullptr, &result, 0, &callee, nullptr); }),
                  "attempting to call invalid function with script index " + std::to_string(static_cast<int>(id)));
    }
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "not callable");
    EXPECT_EQ(ErrorOf([&] { VM_CallMethod(nullptr, nullptr, &result, 0, &text, nullptr); }),
              "argument is not a method, unable to call");
    RValue_Free(&text);
    // A built-in index becomes a native method.
    RValue typeOf = RValue_MakeReal(Builtin("@@typeof@@"));
    RValue arg = RValue_MakeReal(1);
    RValue* args[] = {&arg};
    VM_CallMethod(nullptr, nullptr, &result, 1, &typeOf, args);
    EXPECT_EQ(Text(result), "number");
    RValue_Free(&result);
}

TEST_F(EntryPoints, ConstructorMethodsAndClassNames)
{
    RValue method = RValue_MakeUndefined();
    VM_MakeMethod(&method, qil_Script_Base, nullptr);
    auto* ref = static_cast<CScriptRef*>(method.obj);
    EXPECT_NE(ref->m_flags & OBJECT_FLAG_CONSTRUCTOR, 0u);
    ASSERT_NE(ref->m_staticObject, nullptr);
    EXPECT_STREQ(ref->m_staticObject->m_className, "qil_Script_Base");
    // 100001 is script 1, qil_Script_Base. The method and the lookup by id must share one static
    // object, not hold two equal ones.
    EXPECT_EQ(ref->m_staticObject, VM_GetStaticObject(100001));
    // An id below the script range gives null here, whereas calling such an id raises an error.
    EXPECT_EQ(VM_GetStaticObject(99999), nullptr);
    ZBObjectBase* s = NewStruct();
    // Passing method as the result slot is harmless, since both constructors return it unwritten.
    // It still holds the function reference freed at the end.
    qil_Script_Derived(AsInstanceArg(s), nullptr, &method, 0, nullptr);
    EXPECT_STREQ(s->m_className, "qil_Script_Derived");
    // A null object has to be accepted without effect; reaching the next line is the whole check.
    VM_SetClassName(nullptr, "ignored");
    RValue_Free(&method);
}

TEST_F(EntryPoints, TypeOfWords)
{
    RValue method = RValue_MakeUndefined();
    VM_MakeMethod(&method, CountRuns, nullptr);
    RValue str = RValue_MakeUndefined();
    RValue_SetString(&str, "s");
    RValue array = RValue_MakeUndefined();
    RValue_MakeNewArray(&array);
    // As with typeof in JavaScript, null counts as "object", and so does an object value with a
    // null pointer. Arrays and raw pointers have no word of their own here and give "[[unknown]]".
    // The rows holding str, method and array are released through those variables after the loop,
    // not through the rows.
    struct Case
    {
        RValue value;
        const char* word;
    } cases[] = {
        {RValue_MakeReal(1), "number"},
        {RValue_MakeInt64(1), "number"},
        {str, "string"},
        {RValue_MakeUndefined(), "undefined"},
        {RValue_MakeOfKind(KIND_UNSET), "undefined"},
        {method, "function"},
        {ObjectValue(NewStruct()), "object"},
        {ObjectValue(nullptr), "object"},
        {RValue_MakeOfKind(KIND_NULL), "object"},
        {RValue_MakeBool(true), "boolean"},
        {array, "[[unknown]]"},
        {RValue_MakePtr(nullptr), "[[unknown]]"},
    };
    int32_t typeOf = Builtin("@@typeof@@");
    for (Case& c : cases) {
        RValue result = RValue_MakeUndefined();
        CompiledCallBuiltin(nullptr, nullptr, &result, typeOf, {&c.value});
        EXPECT_EQ(Text(result), c.word);
        RValue_Free(&result);
    }
    RValue_Free(&str);
    RValue_Free(&array);
    RValue_Free(&method);
}

TEST_F(EntryPoints, ArrayLiteralKeepsItsOrder)
{
    RValue a = RValue_MakeReal(1), b = RValue_MakeReal(2), c = RValue_MakeReal(3);
    RValue result = RValue_MakeUndefined();
    // 4242 is an arbitrary marker. Building the literal must leave VM_ArrayOwner as it found it,
    // which is compared after the call.
    int64_t owner = VM_ArrayOwner = 4242;
    CompiledCallBuiltin(nullptr, nullptr, &result, Builtin("@@NewQILArray@@"), {&a, &b, &c});
    ASSERT_EQ(RValue_Kind(&result), KIND_ARRAY);
    ASSERT_EQ(result.arr->m_length, 3);
    // Arguments 1, 2, 3 must land in elements 0, 1, 2; checking the first and last is enough to
    // notice a reversed fill.
    EXPECT_EQ(result.arr->m_elements[0].real, 1.0);
    EXPECT_EQ(result.arr->m_elements[2].real, 3.0);
    EXPECT_EQ(VM_ArrayOwner, owner);
    RValue_Free(&result);
}

TEST_F(EntryPoints, ObjectLiteralFromPairs)
{
    RValue name = RValue_MakeUndefined(), other = RValue_MakeUndefined();
    RValue_SetString(&name, "lives");
    RValue_SetString(&other, "dangling");
    RValue three = RValue_MakeReal(3);
    RValue result = RValue_MakeUndefined();
    // An unpaired last name gets undefined instead of a read past the arguments.
    CompiledCallBuiltin(nullptr, nullptr, &result, Builtin("@@NewObject@@"), {&name, &three, &other});
    ASSERT_EQ(RValue_Kind(&result), KIND_OBJECT);
    RValue* lives = result.obj->FindVar(Code_Variable_GetId("lives"));
    ASSERT_NE(lives, nullptr);
    EXPECT_EQ(lives->real, 3.0);
    EXPECT_EQ(lives->flags, 7u);
    RValue* dangling = result.obj->FindVar(Code_Variable_GetId("dangling"));
    // The member must exist and hold undefined. Without this check, a name that was dropped
    // altogether would lead to a null read on the next line.
    ASSERT_NE(dangling, nullptr);
    EXPECT_EQ(RValue_Kind(dangling), KIND_UNDEFINED);
    RValue_Free(&name);
    RValue_Free(&other);
}

TEST_F(EntryPoints, NewQILObjectRequiresAConstructor)
{
    RValue plain = RValue_MakeUndefined();
    VM_MakeMethod(&plain, CountRuns, nullptr);
    RValue result = RValue_MakeUndefined();
    int32_t newObject = Builtin("@@NewQILObject@@");
    EXPECT_EQ(ErrorOf([&] { CompiledCallBuiltin(nullptr, nullptr, &result, newObject, {&plain}); }),
              "target function for 'new' must be a constructor");
    // The constructor check has to come before the call: a count of 1 would mean the plain
    // function ran and was rejected afterwards.
    EXPECT_EQ(g_scriptRuns, 0);
    RValue unset = RValue_MakeOfKind(KIND_UNSET);
    // A missing constructor is a script error (a reference error, followed by the type error when that one is
    // not thrown), and nothing runs.
    EXPECT_NE(ErrorOf([&] { CompiledCallBuiltin(nullptr, nullptr, &result, newObject, {&unset}); }), "");
    EXPECT_EQ(g_scriptRuns, 0);
    RValue_Free(&plain);
}

TEST_F(EntryPoints, SelfOtherGlobalAndNullIntrinsics)
{
    ZBObjectBase* self = NewStruct();
    ZBObjectBase* other = NewStruct();
    RValue result = RValue_MakeUndefined();
    CompiledCallBuiltin(AsInstanceArg(self), AsInstanceArg(other), &result, Builtin("@@This@@"), {});
    EXPECT_EQ(result.obj, self);
    CompiledCallBuiltin(AsInstanceArg(self), AsInstanceArg(other), &result, Builtin("@@Other@@"), {});
    EXPECT_EQ(result.obj, other);
    CompiledCallBuiltin(AsInstanceArg(self), AsInstanceArg(other), &result, Builtin("@@Global@@"), {});
    // The global object must come back even though a different self and other are passed.
    EXPECT_EQ(result.obj, GC_GetGlobalObject());
    CompiledCallBuiltin(nullptr, nullptr, &result, Builtin("@@Null@@"), {});
    EXPECT_EQ(RValue_Kind(&result), KIND_NULL);
}

// An accessor pair's halves hold function objects: a value of another kind (a number, a string) leaves the half
// empty rather than storing its bits where the collector and the getter call look for an object.
TEST_F(EntryPoints, NewPropertyKeepsOnlyObjectHalves)
{
    ZBObjectBase* function = CScriptRef_NewNative([](BUILTIN_ARGS) {}, 0, false);
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "not a function");
    const RValue fn = JS_ObjectValue(function);
    // The setter is the first argument and the getter the second, but the pair stores them the
    // other way round: slot 0 is the getter and slot 1 the setter. For "a function and undefined",
    // slot 1 holds the function and slot 0 is empty.
    struct Case
    {
        const char* what;
        RValue setter, getter;
        ZBObjectBase *setterHalf, *getterHalf;
    } cases[] = {
        {"two functions", fn, fn, function, function},
        {"a number and a string", RValue_MakeReal(2), text, nullptr, nullptr},
        {"a function and undefined", fn, RValue_MakeUndefined(), function, nullptr},
        {"a bool and a function", RValue_MakeBool(true), fn, nullptr, function},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        RValue result = RValue_MakeUndefined();
        CompiledCallBuiltin(nullptr, nullptr, &result, Builtin("@@NewProperty@@"), {&c.setter, &c.getter});
        ASSERT_EQ(RValue_Kind(&result), KIND_OBJECT);
        ZBObjectBase* pair = result.obj;
        ASSERT_EQ(pair->m_kind, OBJECT_KIND_ACCESSOR);
        for (int32_t slot = 0; slot < 2; ++slot) {
            const RValue* half = pair->FindVar(slot);
            ASSERT_NE(half, nullptr);
            // An empty half still has the accessor kind with a null object, so readers have to
            // test the pointer and not the kind.
            EXPECT_EQ(RValue_Kind(half), KIND_ACCESSOR);
            EXPECT_EQ(half->obj, slot == 0 ? c.getterHalf : c.setterHalf) << "slot " << slot;
        }
        RValue_Free(&result);
    }
    RValue_Free(&text);
}

TEST_F(EntryPoints, TryHooksDoNothingWithoutAnInterpreterFrame)
{
    // Starts as a real 5 so that the final undefined proves the hooks wrote the result and did not
    // just leave it alone.
    RValue result = RValue_MakeReal(5);
    RValue catchAt = RValue_MakeReal(10), finallyAt = RValue_MakeReal(-1);
    EXPECT_EQ(ErrorOf([&] {
                  CompiledCallBuiltin(nullptr, nullptr, &result, Builtin("@@try_hook@@"), {&catchAt, &finallyAt});
                  CompiledCallBuiltin(nullptr, nullptr, &result, Builtin("@@try_unhook@@"), {});
              }),
              "");
    EXPECT_EQ(RValue_Kind(&result), KIND_UNDEFINED);
}

TEST_F(EntryPoints, ThrowGoesThroughExceptionDispatch)
{
    // No try record can take the value: dispatch raises the run-time error that names it.
    RValue value = RValue_MakeReal(42);
    RValue result = RValue_MakeUndefined();
    // Caught by hand instead of through ErrorOf because two members of the exception are checked.
    // FAIL ends the test if the call returns normally.
    try {
        CompiledCallBuiltin(nullptr, nullptr, &result, Builtin("@@throw@@"), {&value});
        FAIL() << "nothing was thrown";
    } catch (const ZBQILException& e) {
        EXPECT_EQ(Member(e, "message"), "Unable to find a handler for exception 42\nNO CALLSTACK\n");
        EXPECT_NE(Member(e, "longMessage").find("Unable to find a handler for exception 42"), std::string::npos);
    }
    // Raising the "no handler" error does not use up the thrown value: it stays pending as 42,
    // which the finally and catch steps below depend on.
    EXPECT_TRUE(g_PendingException.exceptionPending);
    EXPECT_EQ(g_PendingException.value.real, 42.0);

    // A finally block left with the exception pending passes it on again; a catch block ends it.
    EXPECT_NE(ErrorOf([&] { CompiledCallBuiltin(nullptr, nullptr, &result, Builtin("@@finish_finally@@"), {}); }), "");
    CompiledCallBuiltin(nullptr, nullptr, &result, Builtin("@@finish_catch@@"), {});
    EXPECT_FALSE(g_PendingException.exceptionPending);
    EXPECT_EQ(ErrorOf([&] { CompiledCallBuiltin(nullptr, nullptr, &result, Builtin("@@finish_finally@@"), {}); }), "");
    EXPECT_EQ(RValue_Kind(&result), KIND_UNDEFINED) << "no exception pending: nothing is passed on";
    // finish_catch cleared just the flag. The record is global, so its value is freed and the
    // record reset, or later tests would start with this one's exception.
    RValue_Free(&g_PendingException.value);
    g_PendingException = PendingException{};
}

} // namespace

namespace {

TEST_F(EntryPoints, UnhandledExceptionHandlerIsSwappedAndKeptAlive)
{
    int32_t install = Builtin("exception_unhandled_handler");
    RValue method = RValue_MakeUndefined();
    VM_MakeMethod(&method, CountRuns, nullptr);
    RValue previous = RValue_MakeUndefined();
    CompiledCallBuiltin(nullptr, nullptr, &previous, install, {&method});
    // The first install returns undefined because no handler was set, so any test that installs
    // one has to remove it again.
    EXPECT_EQ(RValue_Kind(&previous), KIND_UNDEFINED);
    // A value that is already a method is installed as it is: the handler is the same object, not
    // a new wrapper.
    EXPECT_EQ(VM_GetUnhandledExceptionHandler().obj, method.obj);
    RValue undefined = RValue_MakeUndefined();
    CompiledCallBuiltin(nullptr, nullptr, &previous, install, {&undefined});
    EXPECT_EQ(previous.obj, method.obj); // the old handler comes back
    EXPECT_EQ(RValue_Kind(&VM_GetUnhandledExceptionHandler()), KIND_UNDEFINED);
    RValue bad = RValue_MakeReal(99999);
    EXPECT_EQ(ErrorOf([&] { CompiledCallBuiltin(nullptr, nullptr, &previous, install, {&bad}); }),
              "attempting to call invalid function with script index 99999");
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "nope");
    EXPECT_EQ(ErrorOf([&] { CompiledCallBuiltin(nullptr, nullptr, &previous, install, {&text}); }),
              "argument needs to be callable");
    RValue_Free(&text);
    RValue_Free(&previous);
    RValue_Free(&method);
}

// A script id whose script has no compiled routine (interpreted code) installs a method value for that script;
// it left no handler at all, and gave the previous one back as if the swap had been made.
TEST_F(EntryPoints, UnhandledExceptionHandlerOfAnInterpretedScriptId)
{
    CScript* script = Script_Get(0);
    ASSERT_NE(script, nullptr);
    const auto* compiled = script->m_compiledEntry;
    // Without a compiled entry, script 0 looks like interpreted code. The entry is put back right
    // after the call and before the ASSERT lines, since a failing ASSERT leaves the test at once
    // and would skip the restore.
    script->m_compiledEntry = nullptr;
    int32_t install = Builtin("exception_unhandled_handler");
    RValue id = RValue_MakeReal(FUNCTION_ID_SCRIPT_BASE);
    RValue previous = RValue_MakeUndefined();
    CompiledCallBuiltin(nullptr, nullptr, &previous, install, {&id});
    script->m_compiledEntry = compiled;
    const RValue& handler = VM_GetUnhandledExceptionHandler();
    ASSERT_EQ(RValue_Kind(&handler), KIND_OBJECT);
    ASSERT_NE(handler.obj, nullptr);
    // The kind is checked before the downcast, because static_cast does not verify that the object
    // really is a CScriptRef.
    ASSERT_EQ(handler.obj->m_kind, OBJECT_KIND_SCRIPTREF);
    EXPECT_EQ(static_cast<CScriptRef*>(handler.obj)->m_script, script);
    // Installing undefined removes the handler, so the next test starts with none.
    RValue undefined = RValue_MakeUndefined();
    CompiledCallBuiltin(nullptr, nullptr, &previous, install, {&undefined});
    RValue_Free(&previous);
}

TEST_F(EntryPoints, GetInstanceGivesTheFirstInstanceOfATarget)
{
    CInstance* asleep = m_world.Add(1, INSTANCE_FLAG_DEACTIVATED);
    CInstance* b = m_world.Add(1);
    RValue result = RValue_MakeUndefined();
    int32_t getInstance = Builtin("@@GetInstance@@");
    // The sleeping instance was added first and must be passed over, so b is the answer for its
    // own object 1, for parent object 0 and for -3. Object 2 does not exist: the result is still
    // an object value, with a null pointer.
    for (auto [target, expected] : {std::pair<double, CInstance*>{1, b}, {0, b}, {-3, b}, {2, nullptr}}) {
        RValue t = RValue_MakeReal(target);
        CompiledCallBuiltin(nullptr, nullptr, &result, getInstance, {&t});
        ASSERT_EQ(RValue_Kind(&result), KIND_OBJECT);
        EXPECT_EQ(result.obj, AsObjectArg(expected)) << target;
    }
    (void)asleep;
}

} // namespace
