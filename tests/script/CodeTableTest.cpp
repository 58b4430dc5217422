// The code entry table and running entries.
#include <gtest/gtest.h>

#include "core/CScriptRef.h"
#include "core/GCObjectContainer.h"
#include "core/ValueText.h"
#include "script/CodeTable.h"
#include "support/HeapFixture.h"

namespace {

class CodeTableTest : public HeapFixture
{
protected:
    void SetUp() override
    {
        // The heap comes up before the table is reset, and TearDown resets the table before the
        // heap goes down. Entries hold heap data, such as a string constant or a static object, so
        // keep this order in both.
        HeapFixture::SetUp();
        Code_ResetTable();
        Code_SetGameEntryCount(2);
        Code_SetExecutionEnabled(true);
    }
    void TearDown() override
    {
        Code_ResetTable();
        HeapFixture::TearDown();
    }
};

TEST_F(CodeTableTest, PositionsStartAtZeroAndEmptySlotsCount)
{
    EXPECT_EQ(Code_AddEntry(5, CODE_KIND_CODE), 0);
    // A code index of -1 still uses up a position, although its slot reads back as null. Later
    // entries therefore keep the position they had in the game's list.
    EXPECT_EQ(Code_AddEntry(-1, CODE_KIND_CODE), 1);
    EXPECT_EQ(Code_AddEntry(6, CODE_KIND_SCRIPT), 2); // grows past the game's entry count
    EXPECT_EQ(Code_EntryCount(), 3);
    ASSERT_NE(Code_GetEntry(0), nullptr);
    EXPECT_EQ(Code_GetEntry(0)->m_codeIndex, 5);
    EXPECT_EQ(Code_GetEntry(1), nullptr);
    EXPECT_EQ(Code_GetEntry(2)->m_codeIndex, 6);
    EXPECT_EQ(Code_GetEntry(3), nullptr);
    EXPECT_EQ(Code_GetEntry(-1), nullptr);
}

TEST_F(CodeTableTest, AnEmptyGameStillGetsPositions)
{
    // With a count of zero, the first entry already needs the table to grow, and positions still
    // run 0, 1.
    Code_SetGameEntryCount(0);
    EXPECT_EQ(Code_AddEntry(1, CODE_KIND_CODE), 0);
    EXPECT_EQ(Code_AddEntry(2, CODE_KIND_CODE), 1);
}

ZBObjectBase* g_seenSelf = nullptr;
ZBObjectBase* g_seenOther = nullptr;
int g_eventRuns = 0;

// Stores its arguments in globals, because an event routine returns nothing the test could look
// at. The tests reset only the counter, so compare the pointers right after a run.
void EventRoutine(CInstance* self, CInstance* other)
{
    g_seenSelf = AsObjectArg(self);
    g_seenOther = AsObjectArg(other);
    ++g_eventRuns;
}

// The 77 shows two things at once: the script form was run, and it was given an argument count of
// zero. Any other count gives -1.
RValue* ScriptRoutine(CInstance*, CInstance*, RValue* result, int32_t argc, RValue**)
{
    *result = RValue_MakeReal(argc == 0 ? 77 : -1);
    return result;
}

TEST_F(CodeTableTest, ExecuteRunsCompiledFormsAndHonoursTheSwitch)
{
    ZBObjectBase* self = NewStruct();
    ZBObjectBase* other = NewStruct();
    CCode* event = Code_GetEntry(Code_AddEntry(1, CODE_KIND_CODE));
    event->m_eventRoutine = EventRoutine;
    CCode* script = Code_GetEntry(Code_AddEntry(2, CODE_KIND_SCRIPT));
    script->m_scriptRoutine = ScriptRoutine;

    g_eventRuns = 0;
    RValue result = RValue_MakeUndefined();
    EXPECT_TRUE(Code_Execute(self, other, event, &result, 0));
    EXPECT_EQ(g_eventRuns, 1);
    EXPECT_EQ(g_seenSelf, self);
    EXPECT_EQ(g_seenOther, other);
    EXPECT_TRUE(Code_ExecuteChecked(self, other, script, &result, 3));
    EXPECT_EQ(result.real, 77.0);

    Code_SetExecutionEnabled(false);
    Code_SetLastError("stale");
    // With the switch off the call still reports success, so a true result does not prove that
    // code ran. Only the counter, which stays at 1, shows it.
    EXPECT_TRUE(Code_Execute(self, other, event, &result, 0));
    EXPECT_EQ(g_eventRuns, 1);
    EXPECT_TRUE(Code_IsErrorPending()); // nothing ran, nothing was cleared
    Code_SetExecutionEnabled(true);
    // A run that really takes place clears the error left from before.
    Code_Execute(self, other, event, &result, 0);
    EXPECT_FALSE(Code_IsErrorPending());
}

TEST_F(CodeTableTest, ConstantEntryReplacesAStringResult)
{
    CCode* constant = Code_GetEntry(Code_AddEntry(3, CODE_KIND_CONSTANT));
    RValue_SetString(&constant->m_constant, "value");
    RefString* held = RefString::Create("old");
    RValue result = RValue_MakeUndefined();
    // The result takes over the one reference that Create gave. With the extra one below the count
    // is 2, and overwriting the result drops it to 1, which shows that the old string is released
    // exactly once.
    RValue_TakeString(&result, held);
    held->AddRef(); // keep it observable
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, constant, &result, 0));
    EXPECT_EQ(held->m_refCount.load(), 1);
    held->Release();
    ASSERT_EQ(result.kind, KIND_STRING);
    EXPECT_EQ(result.str, constant->m_constant.str);
    // One reference belongs to the entry's constant and one to the result: the text is shared, not
    // copied. Freeing the result leaves the entry's own reference.
    EXPECT_EQ(result.str->m_refCount.load(), 2);
    RValue_Free(&result);
}

TEST_F(CodeTableTest, StaticObjectIsMadeOnceAsAMethodPrototype)
{
    GC_BeginGameLoad(0);
    GC_EndGameLoad();
    CCode* entry = Code_GetEntry(Code_AddEntry(4, CODE_KIND_SCRIPT));
    ZBObjectBase* first = entry->GetStaticObject();
    // The second call must return the same pointer, since structs made by the constructor use this
    // object as their prototype.
    EXPECT_EQ(entry->GetStaticObject(), first);
    EXPECT_STREQ(first->m_className, "[[Method]]");
    EXPECT_EQ(first->m_prototype, nullptr);
    EXPECT_TRUE(GC_GetGlobalContainer()->m_set.Contains(first));
    const RValue* toString = first->FindOrAllocVarByName("toString");
    ASSERT_TRUE(ScriptRef_IsCallable(*toString));
    EXPECT_EQ(toString->flags, 6u);

    // The member is added after toString was found, so the text has to be built from the members
    // present at the time of the call.
    first->AddReal("hits", 2, 0);
    RValue text = RValue_MakeUndefined();
    ScriptRef_Call(first, nullptr, &text, *toString, 0, nullptr);
    ASSERT_EQ(text.kind, KIND_STRING);
    EXPECT_NE(std::string(text.str->m_text).find("hits : 2"), std::string::npos) << text.str->m_text;
    RValue_Free(&text);
}

TEST_F(CodeTableTest, TextOfAStructListsItsOwnMembersOnly)
{
    // A struct made by a constructor has the constructor's static struct as prototype: its text shows neither the
    // prototype's toString nor its static members, and the struct's own map gets nothing from the text.
    GC_BeginGameLoad(0);
    GC_EndGameLoad();
    ZBObjectBase* statics = Code_GetEntry(Code_AddEntry(4, CODE_KIND_SCRIPT))->GetStaticObject();
    statics->AddReal("count", 1, 0);
    ZBObjectBase* object = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    object->m_prototype = statics;
    object->AddReal("v", 1, 7);
    RValue value = RValue_MakeUndefined();
    value.obj = object;
    value.kind = KIND_OBJECT;
    GrowableText text;
    text.Init(64);
    RValue_AppendText(&text, &value);
    EXPECT_STREQ(text.Text(), "{ v : 1 }");
    text.Free();
    int32_t members = 0;
    // Counted after the text was made: only v may be there, so the search for toString left no new
    // slot behind.
    object->ForEachVariable([&](int32_t, RValue*) { ++members; });
    EXPECT_EQ(members, 1);
}

TEST_F(CodeTableTest, MethodToStringNamesTheMethodWhenItHasAName)
{
    CScriptRef* anonymous = CScriptRef_New();
    CScriptRef* named = CScriptRef_New();
    named->m_name = "fire";
    RValue result = RValue_MakeUndefined();
    // The method itself is passed as self, and its m_name decides the text. Without a name the
    // word stands alone, with no blank after it.
    Code_MethodToString(result, AsInstanceArg(anonymous), nullptr, 0, nullptr);
    EXPECT_STREQ(result.str->m_text, "function");
    Code_MethodToString(result, AsInstanceArg(named), nullptr, 0, nullptr);
    EXPECT_STREQ(result.str->m_text, "function fire");
    RValue_Free(&result);
}

TEST(VariableNamesTest, IdsAreStableNamedAndResetByInit)
{
    Code_Variable_Init(0, 0, 0);
    int32_t a = Code_Variable_GetId("alpha");
    EXPECT_EQ(a, 100000);
    EXPECT_EQ(Code_Variable_GetId("alpha"), a);
    int32_t b = Code_Variable_GetId("beta");
    EXPECT_EQ(b, 100001);
    EXPECT_STREQ(Code_Variable_GetName(nullptr, 0, a), "alpha");
    // The id after beta, 100002, was never given out. It yields a placeholder text and not null,
    // so callers can print the answer.
    EXPECT_STREQ(Code_Variable_GetName(nullptr, 0, b + 1), "<unknown variable>");
    const char* kept = Code_Variable_GetName(nullptr, 0, a);
    for (int i = 0; i < 1000; ++i)
        Code_Variable_GetId(("v" + std::to_string(i)).c_str());
    EXPECT_STREQ(kept, "alpha"); // names handed out stay valid as the table grows
    Code_Variable_Init(0, 0, 0);
    // LookUp only searches and answers -1 for an unknown name. GetId would add the name, and the
    // check could not fail.
    EXPECT_EQ(Code_Variable_LookUp("alpha"), -1);
}

} // namespace
