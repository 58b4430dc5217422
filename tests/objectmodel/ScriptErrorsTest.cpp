// Error objects, their text, the throwers and exception dispatch under compiled code.
#include <gtest/gtest.h>

#include <string>

#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "support/HeapFixture.h"

namespace {

// Checks how script error objects are built, turned into text, thrown and dispatched to handlers.
// SetUp puts the property layer and error prototypes on a fresh heap and turns the error-object
// option on. Construct reaches a constructor through its prototype, Text calls the ToString
// routine directly, and MessageOf reduces a thrown ZBQILException to its message. The option,
// handler search, pending exception and prototype table are globals shared by the tests, so
// TearDown resets them before the heap goes.
class ScriptErrorsTest : public HeapFixture
{
protected:
    void SetUp() override
    {
        HeapFixture::SetUp();
        JS_InitPropertyLayer();
        // With no global object given, the constructors can be reached only through the
        // "constructor" member of each prototype, which is how Construct finds them.
        JS_InitErrorObjects(nullptr);
        JS_SetScriptErrorObjects(true);
    }
    void TearDown() override
    {
        JS_SetScriptErrorObjects(false);
        JS_SetHandlerSearch(nullptr);
        g_PendingException = PendingException{};
        // These pointers refer to objects of the heap torn down next, so leaving them set would
        // hand the next test dangling prototypes.
        for (ZBObjectBase*& p : g_JSErrorPrototypes)
            p = nullptr;
        HeapFixture::TearDown();
    }

    // Returns a copy, because the result's string is released before returning. A result that is
    // no string, or has no text, gives "". Errors raised by the conversion pass through to the
    // caller, which MessageOf relies on.
    static std::string Text(ZBObjectBase* error)
    {
        RValue result = RValue_MakeUndefined();
        JS_ErrorToString(result, AsInstanceArg(error), nullptr, 0, nullptr);
        std::string s = result.kind == KIND_STRING && result.str->m_text != nullptr ? result.str->m_text : "";
        RValue_Free(&result);
        return s;
    }

    // A null message means a call with no arguments, not with an undefined one. The object comes
    // back as a bare pointer, with no reference for the caller to release.
    static ZBObjectBase* Construct(JSErrorType type, const char* message, bool withNew)
    {
        RValue arg = RValue_MakeUndefined();
        if (message != nullptr) RValue_SetString(&arg, message);
        RValue result = RValue_MakeUndefined();
        const RValue* ctorCell = g_JSErrorPrototypes[type]->FindOrAllocVarByName("constructor");
        CScriptRef* ctor = static_cast<CScriptRef*>(ctorCell->obj);
        if (withNew) {
            ctor->m_constructHook(result, AsInstanceArg(ctor), nullptr, message ? 1 : 0, &arg);
        } else {
            JS_CallFunctionObject(nullptr, nullptr, &result, ctor, message ? 1 : 0, &arg);
        }
        RValue_Free(&arg);
        return result.obj;
    }

    // Catches ZBQILException alone; another exception type escapes and fails the test. The thrown
    // value must hold an object, since its "message" member is read without a check.
    template <typename Fn> static std::string MessageOf(Fn&& fn)
    {
        try {
            fn();
        } catch (const ZBQILException& e) {
            return StringMember(e.Value().obj, "message");
        }
        return "<no error>";
    }
};

TEST_F(ScriptErrorsTest, ConstructedErrorsConvertToNameAndMessage)
{
    ZBObjectBase* withNew = Construct(JS_TYPE_ERROR, "bad thing", true);
    ZBObjectBase* plainCall = Construct(JS_TYPE_ERROR, "bad thing", false);
    for (ZBObjectBase* e : {withNew, plainCall}) {
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->m_className, "Error");
        EXPECT_EQ(e->m_prototype, g_JSErrorPrototypes[JS_TYPE_ERROR]);
        EXPECT_EQ(StringMember(e, "name"), "TypeError");
        EXPECT_EQ(StringMember(e, "callstack"), "");
        EXPECT_EQ(Text(e), "TypeError: bad thing");
    }
    // Without a message the separator goes too: "Error", not "Error: ".
    EXPECT_EQ(Text(Construct(JS_ERROR, nullptr, true)), "Error");
}

TEST_F(ScriptErrorsTest, ToStringFallsBackToThePrototypeAndDropsAnEmptyName)
{
    ZBObjectBase* e = Construct(JS_RANGE_ERROR, "out", true);
    RValue out;
    JS_DeleteProperty(e, &out, "name", false); // own "name" has flags 0: not configurable
    EXPECT_EQ(out.real, 0.0);
    // Make it configurable, then delete: the prototype's name shows.
    e->FindOrAllocVarByName("name")->flags = PROPERTY_CONFIGURABLE;
    JS_DeleteProperty(e, &out, "name", false);
    EXPECT_EQ(Text(e), "RangeError: out");
    // An own empty name still hides the prototype's "RangeError", and the separator is dropped
    // with it, leaving "out" rather than ": out".
    e->AddString("name", "", 0);
    EXPECT_EQ(Text(e), "out");
}

TEST_F(ScriptErrorsTest, ToStringOnANonErrorRaisesTypeError)
{
    ZBObjectBase* plain = JS_NewPlainObject();
    EXPECT_EQ(MessageOf([&] { Text(plain); }), "Unable to find a handler for exception TypeError: NoMessage\n\n");
    // The prototype's class name is "[[Error]]", not the "Error" of constructed instances, and it
    // is refused like a plain object.
    EXPECT_EQ(MessageOf([&] { Text(g_JSErrorPrototypes[JS_TYPE_ERROR]); }),
              "Unable to find a handler for exception TypeError: NoMessage\n\n");
}

TEST_F(ScriptErrorsTest, TypeErrorUnderCompiledCodeFollowsTheOption)
{
    // The text is the error's own text, a newline, the callstack and a newline. The callstack is
    // empty here, hence two newlines in a row.
    EXPECT_EQ(MessageOf([] { JS_ThrowTypeError("M"); }), "Unable to find a handler for exception TypeError: M\n\n");
    EXPECT_TRUE(g_PendingException.exceptionPending);
    EXPECT_FALSE(g_PendingException.handlerFound);
    JS_SetScriptErrorObjects(false);
    EXPECT_EQ(MessageOf([] { JS_ThrowTypeError("M"); }), "M");
    // The other throwers do not look at the option.
    EXPECT_EQ(MessageOf([] { JS_ThrowRangeError("R"); }), "Unable to find a handler for exception RangeError: R\n\n");
}

TEST_F(ScriptErrorsTest, ThrownNonErrorValuesHaveNoCallstack)
{
    RValue n = RValue_MakeReal(7);
    // A real has no callstack member to print, so the fixed words stand where an error object's
    // callstack would.
    EXPECT_EQ(MessageOf([&] { JS_ThrowValue(&n); }), "Unable to find a handler for exception 7\nNO CALLSTACK\n");
}

// Used as the handler search: answering true means that some try record takes the error.
bool AlwaysHandled()
{
    return true;
}

// A native function that calls back into script code which throws.
void ThrowsTypeError(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    // The scope's destructor unlinks the record on a normal return and also when an exception
    // unwinds through this frame.
    StackTraceScope frame("thrower", -1);
    JS_ThrowTypeError("inner");
}

void CallsThrower(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    StackTraceScope frame("caller", -1);
    CScriptRef* inner = JS_NewBuiltinFunction(ThrowsTypeError, 0, false);
    int status = JS_CallFunctionObject(AsObjectArg(self), AsObjectArg(self), &result, inner, 0, nullptr);
    // Reached only when the inner call returns, that is, when the error was taken. The status
    // replaces the result so that the test can read it.
    result = RValue_MakeReal(status);
}

TEST_F(ScriptErrorsTest, DispatchPassesNestedNativeFrames)
{
    CScriptRef* outer = JS_NewBuiltinFunction(CallsThrower, 0, false);
    ZBObjectBase* self = NewStruct();
    RValue result = RValue_MakeUndefined();
    // No interpreter frame takes it: the run-time error leaves through both native frames, each unlinking its
    // stack-trace record.
    std::string message = MessageOf([&] { JS_CallFunctionObject(self, self, &result, outer, 0, nullptr); });
    EXPECT_EQ(message, "Unable to find a handler for exception TypeError: inner\n\n");
    // A null head proves that both scopes ran their destructors during the unwinding.
    EXPECT_EQ(VM_StackTraceHead, nullptr);

    // A try record somewhere takes it: the inner call reports 2 and the native caller goes on.
    JS_SetHandlerSearch(AlwaysHandled);
    // The outer call reports 2 as well, although CallsThrower itself returns normally: nothing
    // here clears the pending exception in between. The 2.0 below is the inner status that
    // CallsThrower stored.
    EXPECT_EQ(JS_CallFunctionObject(self, self, &result, outer, 0, nullptr), 2);
    EXPECT_EQ(result.real, 2.0);
}

TEST_F(ScriptErrorsTest, ConstructorsAreInstalledOnTheGlobalObject)
{
    GC_BeginGameLoad(0);
    GC_EndGameLoad();
    ZBObjectBase_InstallDefaultHooks(GC_GetGlobalObject());
    // Runs again after SetUp, this time with a global object to install on, so the checks below
    // compare against the prototype table as this call leaves it.
    JS_InitErrorObjects(GC_GetGlobalObject());
    for (int t = 0; t < JS_ERROR_TYPE_COUNT; ++t) {
        const char* name = JS_ErrorTypeName(static_cast<JSErrorType>(t));
        RValue ctor;
        JS_GetOwnProperty(GC_GetGlobalObject(), &ctor, name);
        ASSERT_EQ(ctor.kind, KIND_OBJECT) << name;
        EXPECT_EQ(JS_InternalSlot(ctor.obj, 0)->obj, g_JSErrorPrototypes[t]) << name;
        EXPECT_STREQ(g_JSErrorPrototypes[t]->m_className, "[[Error]]");
        // JS_ERROR is the parent of the other types, so it is left out of the parent check.
        if (t != JS_ERROR) {
            EXPECT_EQ(g_JSErrorPrototypes[t]->m_prototype, g_JSErrorPrototypes[JS_ERROR]) << name;
        }
    }
}

TEST_F(ScriptErrorsTest, AnErrorWhoseTextLeadsBackToItselfConvertsOnce)
{
    // Where an error's text is asked for again inside its own, it gives the empty text.
    ZBObjectBase* namedByItself = Construct(JS_RANGE_ERROR, "out", true);
    // Converting the name asks for the same error's text again, which gives "". An empty name is
    // dropped with its separator, leaving "out".
    namedByItself->AddObject("name", namedByItself, 0);
    EXPECT_EQ(Text(namedByItself), "out");
    ZBObjectBase* toldByItself = Construct(JS_RANGE_ERROR, "out", true);
    toldByItself->AddObject("message", toldByItself, 0);
    EXPECT_EQ(Text(toldByItself), "RangeError");
    ZBObjectBase* first = Construct(JS_RANGE_ERROR, "first", true);
    ZBObjectBase* second = Construct(JS_TYPE_ERROR, "second", true);
    first->AddObject("message", second, 0);
    second->AddObject("message", first, 0);
    // The message of first is the text of second, whose own message leads back to first and gives
    // "". So second becomes "TypeError" and the whole "RangeError: TypeError".
    EXPECT_EQ(Text(first), "RangeError: TypeError");
    // Starting from the other end also shows that the previous conversion left neither error
    // marked as still being converted.
    EXPECT_EQ(Text(second), "TypeError: RangeError");
}

} // namespace
