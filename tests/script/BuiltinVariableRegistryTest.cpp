/*
 * Exercises the table of built-in variables: their fixed numbering, lookup by name, reads and
 * writes through their getters and setters, and the separate name table that gives other variables
 * ids from 100000 up. SetUp registers the whole standard set, so each test starts with 213 entries
 * and addresses them by id or through Variable_BuiltIn_Find. Values travel as RValue. Failures
 * show up as -1, as false, or as a raised error whose text ErrorOf returns for comparison.
 */
#include <cmath>
#include <cstring>

#include "ScriptFixture.h"
#include "core/HashFunctions.h"
#include "core/WindowMessages.h"
#include "script/BuiltinVariableList.h"
#include "script/VariableAccess.h"

namespace {

std::vector<std::string> g_messages;
// Installed as the message box by the test that overfills the table, so that refusals can be
// counted and their text compared.
void CollectMessage(const char* text)
{
    g_messages.emplace_back(text);
}

// Ignores the instance and the array index, so a result of 7 can only mean that this getter was
// the one called.
bool GetSeven(CInstance*, int32_t, RValue* result)
{
    *result = RValue_MakeReal(7);
    return true;
}

class BuiltinVariables : public ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        Variable_BuiltIn_Init();
        g_messages.clear();
    }
    void TearDown() override
    {
        // Removes CollectMessage after every test, so it does not stay installed beyond the test
        // that set it.
        WindowMessages_SetBox(nullptr);
        ScriptFixture::TearDown();
    }
};

// An id is simply the position of the registration. Adding or removing a variable in the middle
// shifts all later ids; for example argument0 is 91, so argument15 must be 91 + 15 = 106.
TEST_F(BuiltinVariables, IdsFollowTheRegistrationOrder)
{
    struct Case
    {
        const char* name;
        int32_t id;
    } cases[] = {{"x", 0},
                 {"y", 1},
                 {"depth", 20},
                 {"sequence_instance", 88},
                 {"argument_relative", 89},
                 {"argument", 90},
                 {"argument0", 91},
                 {"argument15", 106},
                 {"argument_count", 107},
                 {"room", 114},
                 {"room_speed", 134},
                 {"view_camera", 173},
                 {"font_texture_page_size", 206},
                 {"os_type", 207},
                 {"browser_height", 212}};
    for (const Case& c : cases) {
        EXPECT_EQ(Variable_BuiltIn_Find(c.name), c.id) << c.name;
        EXPECT_STREQ(Variable_BuiltIn_Name(c.id), c.name);
    }
    // The instance variables come first and end with sequence_instance at id 88, which makes 89 of
    // them. The total of 213 likewise follows from the last id, 212.
    EXPECT_EQ(Variable_BuiltIn_InstanceCount(), 89);
    EXPECT_EQ(Variable_BuiltIn_Count(), 213);
}

TEST_F(BuiltinVariables, LookupIsCaseSensitiveAndComparesTheText)
{
    EXPECT_EQ(Variable_BuiltIn_Find("X"), -1);
    EXPECT_EQ(Variable_BuiltIn_Find("Depth"), -1);
    // A trailing space is enough to make it a different name; nothing is trimmed.
    EXPECT_EQ(Variable_BuiltIn_Find("x "), -1);
    EXPECT_EQ(Variable_BuiltIn_Find("not_a_builtin"), -1);
    // Out-of-range ids, here -1 and the first one past the end, give a placeholder text and not a
    // null pointer.
    EXPECT_STREQ(Variable_BuiltIn_Name(-1), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_BuiltIn_Name(Variable_BuiltIn_Count()), "<unknown built-in variable>");
}

TEST_F(BuiltinVariables, NameWhoseHashCollidesWithABuiltInIsNotThatBuiltIn)
{
    // "v7839359" has the stored hash of "caption_health": a lookup by hash alone would take one for the other.
    ASSERT_EQ(HashMap_StoredHash(Hash_CString("v7839359")), HashMap_StoredHash(Hash_CString("caption_health")));
    EXPECT_EQ(Variable_BuiltIn_Find("v7839359"), -1);
    EXPECT_EQ(Variable_BuiltIn_Find("caption_health"), 188);
    // Being no built-in, the name gets an ordinary variable id, and those start at 100000.
    EXPECT_GE(Code_Variable_GetId("v7839359"), 100000);
}

TEST_F(BuiltinVariables, ErrorStateAndEventContext)
{
    int32_t occurred = Variable_BuiltIn_Find("error_occurred");
    int32_t last = Variable_BuiltIn_Find("error_last");
    RValue v = RValue_MakeUndefined();
    RValue half = RValue_MakeReal(0.5);
    // The value is kept as a truth value: 0.5 goes in and 1 comes back, where cutting it to an
    // integer would have given 0.
    ASSERT_TRUE(Variable_SetBuiltIn(nullptr, occurred, ARRAY_INDEX_NONE, &half));
    ASSERT_TRUE(Variable_GetBuiltIn(nullptr, occurred, ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(v.real, 1.0);
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "it broke");
    ASSERT_TRUE(Variable_SetBuiltIn(nullptr, last, ARRAY_INDEX_NONE, &text));
    RValue_Free(&text); // the variable keeps its own reference
    ASSERT_TRUE(Variable_GetBuiltIn(nullptr, last, ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(Text(v), "it broke");
    // Reading the variable gave v a reference of its own, which must be released before v is used
    // again for a number.
    RValue_Free(&v);
    // The error state and the event context are global, so both are reset here and at the end of
    // the test.
    Variable_SetErrorState(false, "");
    g_ErrorContext.eventType = 7;
    g_ErrorContext.eventNumber = 10;
    ASSERT_TRUE(Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find("event_type"), ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(v.real, 7.0);
    ASSERT_TRUE(Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find("event_number"), ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(v.real, 10.0);
    g_ErrorContext = ErrorContext{};
}

TEST_F(BuiltinVariables, SecondPassAfterReleaseGivesTheSameIds)
{
    std::vector<std::string> first;
    // The names are copied into strings because the table they come from is released before the
    // comparison.
    for (int32_t i = 0; i < Variable_BuiltIn_Count(); ++i)
        first.emplace_back(Variable_BuiltIn_Name(i));
    Variable_FreeBuiltIns();
    EXPECT_EQ(Variable_BuiltIn_Count(), 0);
    Variable_BuiltIn_Init();
    ASSERT_EQ(Variable_BuiltIn_Count(), static_cast<int32_t>(first.size()));
    for (int32_t i = 0; i < Variable_BuiltIn_Count(); ++i) {
        EXPECT_EQ(first[static_cast<size_t>(i)], Variable_BuiltIn_Name(i));
        EXPECT_EQ(Variable_BuiltIn_Find(first[static_cast<size_t>(i)].c_str()), i);
    }
}

TEST_F(BuiltinVariables, RegistrationsBeyondTheTableAreRefusedWithAMessageEach)
{
    WindowMessages_SetBox(CollectMessage);
    char name[32];
    // Fills the free places from id 213 up to the capacity of 500, which takes 287 additions. The
    // last of them must still pass without a message.
    for (int32_t i = Variable_BuiltIn_Count(); i < BUILTIN_VARIABLE_CAPACITY; ++i) {
        std::snprintf(name, sizeof(name), "extra_%d", i);
        Variable_BuiltIn_Add(name, GetSeven, nullptr, 0);
    }
    EXPECT_TRUE(g_messages.empty());
    Variable_BuiltIn_Add("one_too_many", GetSeven, nullptr, 0);
    Variable_BuiltIn_Add("two_too_many", GetSeven, nullptr, 0);
    EXPECT_EQ(g_messages, (std::vector<std::string>{"INTERNAL ERROR: Adding too many variables",
                                                    "INTERNAL ERROR: Adding too many variables"}));
    // The refused additions leave the count at the capacity, and their names cannot be found.
    EXPECT_EQ(Variable_BuiltIn_Count(), 500);
    EXPECT_EQ(Variable_BuiltIn_Find("one_too_many"), -1);
}

TEST_F(BuiltinVariables, ReadOnlyInstanceBuiltInOnAnInstanceRaisesButIsAMemberOfAStruct)
{
    int32_t objectIndex = Variable_BuiltIn_Find("object_index");
    // The entry has no setter, and that is what makes it read-only on an instance.
    const BuiltinVariableDef* entry = Variable_BuiltIn_Entry(objectIndex);
    EXPECT_EQ(entry->setter, nullptr);
    EXPECT_FALSE(entry->settable);
    ZBObjectBase* instance = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_INSTANCE, false);
    RValue three = RValue_MakeReal(3);
    EXPECT_EQ(ErrorOf([&] { Variable_SetOfObject(instance, objectIndex, ARRAY_INDEX_NONE, &three); }),
              "unable to set built in variable object_index\n");
    ZBObjectBase* s = NewStruct();
    // The same id that raised an error on the instance is stored in the struct as an ordinary
    // member and reads back as 3.
    EXPECT_TRUE(Variable_SetOfObject(s, objectIndex, ARRAY_INDEX_NONE, &three));
    RValue back = RValue_MakeUndefined();
    EXPECT_TRUE(Variable_GetOfObject(s, objectIndex, ARRAY_INDEX_NONE, &back, false, false));
    EXPECT_EQ(back.real, 3.0);
}

TEST_F(BuiltinVariables, ProvidedRoutinesServeTheVariableAndUnprovidedOnesSaySo)
{
    ZBObjectBase* instance = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_INSTANCE, false);
    // Id 0 is x. Until a getter is provided, reading it raises an error that names the variable.
    RValue value = RValue_MakeUndefined();
    EXPECT_EQ(ErrorOf([&] { Variable_GetOfObject(instance, 0, ARRAY_INDEX_NONE, &value, false, false); }),
              "built-in variable x is not available");
    ASSERT_TRUE(Variable_BuiltIn_Provide("x", GetSeven, nullptr));
    EXPECT_TRUE(Variable_GetOfObject(instance, 0, ARRAY_INDEX_NONE, &value, false, false));
    EXPECT_EQ(value.real, 7.0);
    // A null setter was provided along with the getter, so the variable can be read but not
    // written.
    EXPECT_FALSE(Variable_BuiltIn_Entry(0)->settable);
    EXPECT_FALSE(Variable_BuiltIn_Provide("no_such_variable", GetSeven, nullptr));
}

TEST_F(BuiltinVariables, ArgumentVariablesReadTheCallInProgress)
{
    RValue args[2] = {RValue_MakeReal(10), RValue_MakeReal(20)};
    // Makes args the arguments of the current call for as long as this object lives, here until
    // the end of the test.
    ScriptArgumentsScope call(2, args);
    RValue v = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find("argument_count"), ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(v.real, 2.0);
    ASSERT_TRUE(Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find("argument1"), ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(v.real, 20.0);
    // Only two arguments were given. Reading argument2 by its own name yields undefined, whereas
    // the array form further down raises an error for the same position.
    ASSERT_TRUE(Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find("argument2"), ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(RValue_Kind(&v), KIND_UNDEFINED);
    ASSERT_TRUE(Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find("argument"), 1, &v));
    EXPECT_EQ(v.real, 20.0);
    // Covers the first index past the two arguments, a negative one, and the array read without
    // any index.
    for (int32_t index : {2, -1, ARRAY_INDEX_NONE}) {
        EXPECT_EQ(ErrorOf([&] { Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find("argument"), index, &v); }),
                  "illegal access of argument, argument is not provided to script")
            << index;
    }
    RValue five = RValue_MakeReal(5);
    ASSERT_TRUE(Variable_SetBuiltIn(nullptr, Variable_BuiltIn_Find("argument0"), ARRAY_INDEX_NONE, &five));
    // The write lands in the caller's own array, not in a copy.
    EXPECT_EQ(args[0].real, 5.0);
    // Writing to an argument that was not given raises an error, unlike reading it. Only the
    // presence of a text is checked, not its wording.
    EXPECT_NE(
        ErrorOf([&] { Variable_SetBuiltIn(nullptr, Variable_BuiltIn_Find("argument3"), ARRAY_INDEX_NONE, &five); }),
        "");
}

TEST_F(BuiltinVariables, SpecialValues)
{
    RValue v = RValue_MakeUndefined();
    // The array index 3 has no effect on a variable that is not an array.
    ASSERT_TRUE(Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find("NaN"), 3, &v));
    EXPECT_TRUE(std::isnan(v.real));
    // The isnan check accepts many bit patterns. This one pins the exact value: sign bit set,
    // exponent all ones and only the top mantissa bit set.
    EXPECT_EQ(static_cast<uint64_t>(v.v64), 0xFFF8000000000000ull);
    ASSERT_TRUE(Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find("infinity"), ARRAY_INDEX_NONE, &v));
    EXPECT_TRUE(std::isinf(v.real) && v.real > 0);
    ASSERT_TRUE(Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find("pointer_invalid"), ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(RValue_Kind(&v), KIND_PTR);
    EXPECT_EQ(v.v64, -1);
    ASSERT_TRUE(Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find("font_texture_page_size"), ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(v.real, 1024.0);
    EXPECT_FALSE(Variable_GetBuiltIn(nullptr, 10000, ARRAY_INDEX_NONE, &v));
    // After the failed read the result is unset; it does not keep the 1024 from the read before.
    EXPECT_EQ(RValue_Kind(&v), KIND_UNSET);
}

TEST_F(BuiltinVariables, VariableNameTableAnswersForBuiltIns)
{
    EXPECT_EQ(Code_Variable_GetId("x"), 0);
    EXPECT_EQ(Code_Variable_LookUp("x"), -1); // nothing was created
    EXPECT_STREQ(Code_Variable_GetName(nullptr, 0, 20), "depth");
    int32_t id = Code_Variable_GetId("fresh");
    EXPECT_EQ(Code_Variable_GetId("fresh"), id);
    // The id after the newest one has not been handed out yet, so it has no name.
    EXPECT_STREQ(Code_Variable_GetName(nullptr, 0, id + 1), "<unknown variable>");
    // Initialising again empties the table of created names, so "fresh" is no longer known.
    Code_Variable_Init(0, 0, 0);
    EXPECT_EQ(Code_Variable_LookUp("fresh"), -1);
}

TEST_F(BuiltinVariables, VariRecordsOfGlobalsCarryTheUserIdOffset)
{
    Code_Variable_AddGlobalName("g_first");
    Code_Variable_AddGlobalName("g_second");
    // It is the second global added, index 1, and so resolves to 100000 + 1. A built-in such as
    // depth keeps its plain id instead.
    EXPECT_EQ(Code_Variable_ResolveVariEntry("g_second", 0), 100001);
    EXPECT_EQ(Code_Variable_ResolveVariEntry("depth", 0), 20);
    int32_t other = Code_Variable_ResolveVariEntry("plain", 1);
    EXPECT_GE(other, 100000);
    // 100000 and 100001 belong to the two globals, so a variable of another kind must not share
    // them.
    EXPECT_NE(other, 100000);
    EXPECT_NE(other, 100001);
    EXPECT_EQ(Code_Variable_FindForKind("plain", 1), other);
    // "plain" was resolved for kind 1 only, so a search under kind 3 finds nothing, while the
    // built-in x is found under that kind too.
    EXPECT_EQ(Code_Variable_FindForKind("plain", 3), -1);
    EXPECT_EQ(Code_Variable_FindForKind("x", 3), 0);
}

} // namespace
