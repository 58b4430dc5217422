// The vocabulary of the game's compiled code on a started game: the language's operators and comparisons, variables
// by name across loads, struct literals, arrays, method values and with-loops.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "GameFunctions.h"
#include "GameScript.h"
#include "core/CInstance.h"
#include "core/RunTimeError.h"
#include "support/GameDriver.h"

using game::Value;

namespace {

// The message of the run-time error that `body` raises ("" when it raises none).
template <typename Body> std::string ErrorOf(Body&& body)
{
    try {
        body();
    } catch (const ZBQILException& e) {
        Value v(e.Value());
        if (v.IsString()) return v.Text();
        game::Var message{"message"};
        return v.Get(message).Text();
    }
    return "";
}

RValue* ReturnSelfId(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("ReturnSelfId");
    // The first argument added to the self's own `base`.
    return game::Return(result, SELF_VAR(base) + ARG(0));
}

class GameScriptTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(driver.Start()) << driver.Error(); }
    GameDriver driver;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};

// A pointer that is not a text must not turn into the value true: instances are passed by their id.
static_assert(!std::is_constructible_v<game::Value, CInstance*>);
static_assert(!std::is_constructible_v<game::Value, int*>);
static_assert(std::is_constructible_v<game::Value, const char*>);

TEST_F(GameScriptTest, OperatorsFollowTheLanguage)
{
    EXPECT_EQ((Value(2) + Value(3)).Real(), 5.0);
    EXPECT_EQ((Value(7) % Value(3)).Real(), 1.0);
    EXPECT_EQ((Value(-7.5) % Value(2)).Real(), -1.5);
    EXPECT_EQ(game::Div(Value(-7), Value(2)).Real(), -3.0);
    EXPECT_STREQ((Value("ab") + Value("cd")).Text(), "abcd");
    EXPECT_EQ((-Value(true)).Real(), -1.0);
    Value i = Value::Int64(5);
    i += Value::Int64(2);
    EXPECT_EQ(i.Kind(), static_cast<uint32_t>(KIND_INT64));
    EXPECT_NE(ErrorOf([] { (void)(Value("a") + Value(1)); }).find("unable to add a number to string"),
              std::string::npos);
    EXPECT_NE(ErrorOf([] { (void)(Value(1) % Value(0)); }).find("unable to mod by 0"), std::string::npos);
}

TEST_F(GameScriptTest, ComparisonsUseTheMathEpsilon)
{
    EXPECT_TRUE(Value(1.000005) == Value(1));
    EXPECT_FALSE(Value(1) < Value(1.000005));
    EXPECT_TRUE(Value(1) < Value(1.0001));
    EXPECT_TRUE(Value(2) >= Value(1.999995));
    // undefined is neither equal to, below nor above a number
    EXPECT_FALSE(Value() == Value(0));
    EXPECT_FALSE(Value() < Value(0));
    EXPECT_FALSE(Value() > Value(0));
    EXPECT_TRUE(Value() == Value());
    EXPECT_NE(ErrorOf([] { (void)(Value::Unset() == Value(0)); }).find("Cannot compare unset variables"),
              std::string::npos);
    // a condition is true above 0.5
    EXPECT_FALSE(static_cast<bool>(Value(0.5)));
    EXPECT_TRUE(static_cast<bool>(Value(0.51)));
}

TEST_F(GameScriptTest, GlobalsAndStructMembersByName)
{
    GLOBAL_VAR(test_counter) = 3;
    GLOBAL_VAR(test_counter) += 1.5;
    EXPECT_EQ(driver.Global("test_counter").Real(), 4.5);
    EXPECT_EQ(GLOBAL_VAR(test_counter).PostIncrement().Real(), 4.5);
    EXPECT_EQ(driver.Global("test_counter").Real(), 5.5);
    EXPECT_TRUE(GLOBAL_VAR(never_set_anywhere).Get().IsUnset());

    Value s = game::Struct({MEMBER(alpha, 1), MEMBER(beta, "two")});
    EXPECT_TRUE(s.IsStruct());
    EXPECT_EQ(s.Get(VAR_NAME(alpha)).Real(), 1.0);
    EXPECT_STREQ(s.Get(VAR_NAME(beta)).Text(), "two");
    TARGET_VAR(s, alpha) += 2;
    EXPECT_EQ(s.Get(VAR_NAME(alpha)).Real(), 3.0);
    // a struct held in a global is the same struct, not a copy
    GLOBAL_VAR(test_struct) = s;
    TARGET_VAR(GLOBAL_VAR(test_struct), alpha) = 10;
    EXPECT_EQ(s.Get(VAR_NAME(alpha)).Real(), 10.0);
}

// A global name remembers the global's cell across reads and writes: removing the variable must not leave the name
// on the freed cell, which the next new variable takes over.
TEST_F(GameScriptTest, AGlobalRemovedBetweenAccessesIsLookedUpAgain)
{
    const game::Var& name = VAR_NAME(remembered_global);
    auto ref = [&] { return game::Ref(game::Global(), name); };
    ref() = 1;
    EXPECT_EQ(ref().Get().Real(), 1.0);
    ref() += 1; // read and write through the remembered cell
    EXPECT_EQ(driver.Global("remembered_global").Real(), 2.0);

    CALL_BUILTIN(variable_struct_remove)(game::kGlobal, "remembered_global");
    GLOBAL_VAR(newcomer_global) = 99; // may be given the cell the removed variable had
    EXPECT_TRUE(ref().Get().IsUnset());
    ref() = 5;
    EXPECT_EQ(driver.Global("remembered_global").Real(), 5.0);
    EXPECT_EQ(driver.Global("newcomer_global").Real(), 99.0);
    EXPECT_EQ(ref().Get().Real(), 5.0);

    // a value held by reference (an array) is read and written through the runner's full access
    ref() = game::Array({7, 8});
    EXPECT_EQ(ref().Get().At(1).Real(), 8.0);
    ref() = "text";
    EXPECT_STREQ(ref().Get().Text(), "text");
}

// A game restart within the run: a global read or written through a name used before the restart is the global the
// restarted game sees by name.
TEST_F(GameScriptTest, AGlobalAccessAfterAGameRestartIsTheRestartedGamesGlobal)
{
    const game::Var& name = VAR_NAME(restart_global);
    auto ref = [&] { return game::Ref(game::Global(), name); };
    ref() = 3;
    EXPECT_EQ(ref().Get().Real(), 3.0);
    CALL_BUILTIN(game_restart)();
    ASSERT_EQ(driver.RunFrames(3), 3);
    const Value byName = CALL_BUILTIN(variable_global_get)("restart_global");
    const Value byRef = ref().Get();
    EXPECT_EQ(byRef.Kind(), byName.Kind());
    if (byName.IsNumber()) { EXPECT_EQ(byRef.Real(), byName.Real()); }
    ref() = 4;
    EXPECT_EQ(CALL_BUILTIN(variable_global_get)("restart_global").Real(), 4.0);
}

RValue* ScoreBody(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("ScoreBody");
    game::SetMember(self, VAR_NAME(track), ARG(0));
    game::SetMember(self, VAR_NAME(score), ARG(1));
    return result;
}

// A literal's key named like a built-in of the whole game is a member of the struct; the built-in keeps its value.
TEST_F(GameScriptTest, StructLiteralKeysNamedLikeGameBuiltInsAreMembers)
{
    CALL_BUILTIN(variable_global_set)("score", 7);
    Value s = game::Struct({MEMBER(alpha, 1), MEMBER(score, 1234)});
    Value made = game::New(ScoreBody, self, other, "t1", 55);
    EXPECT_EQ(CALL_BUILTIN(variable_global_get)("score").Real(), 7);
    EXPECT_EQ(CALL_BUILTIN(variable_struct_get)(s, "score").Real(), 1234);
    EXPECT_EQ(CALL_BUILTIN(variable_struct_names_count)(s).Real(), 2);
    EXPECT_EQ(CALL_BUILTIN(variable_struct_get)(made, "score").Real(), 55);
    EXPECT_STREQ(CALL_BUILTIN(variable_struct_get)(made, "track").Text(), "t1");
    Value text = CALL_BUILTIN(json_stringify)(made);
    EXPECT_NE(std::string(text.Text()).find("\"score\""), std::string::npos) << text.Text();
}

TEST_F(GameScriptTest, ArraysGrowOnWriteAndCheckReads)
{
    Value a;
    a.SetAt(2, Value("c"));
    EXPECT_TRUE(a.IsArray());
    EXPECT_EQ(a.Length(), 3);
    EXPECT_STREQ(a.At(2).Text(), "c");
    EXPECT_NE(ErrorOf([&] { (void)a.At(3); }).find("index out of bounds request 3"), std::string::npos);
    EXPECT_NE(ErrorOf([] { (void)Value(4).At(0); }).find("trying to index variable that is not an array"),
              std::string::npos);
    Value b = game::Array({1, 2, 3});
    EXPECT_EQ(b.Length(), 3);
    EXPECT_EQ(b.At(1).Real(), 2.0);
    // an element of a global array
    GLOBAL_VAR(test_array) = b;
    GLOBAL_VAR(test_array)[Value(1)] = 20;
    EXPECT_EQ(GLOBAL_VAR(test_array).At(1).Real(), 20.0);
}

TEST_F(GameScriptTest, MethodValuesRunWithTheirBoundSelfOrTheCallersSelf)
{
    Value owner = game::Struct({MEMBER(base, 100)});
    Value bound = game::Method(ReturnSelfId, owner.raw().obj);
    EXPECT_TRUE(bound.IsMethod());
    EXPECT_EQ(CALL_METHOD(bound)(5).Real(), 105.0);
    // unbound: the caller's self (here the persistent instance with its own base)
    CInstance* persistent = driver.First(obj_persistent);
    ASSERT_NE(persistent, nullptr);
    driver.SetVariable(persistent, "base", 7);
    Value unbound = game::Method(ReturnSelfId, static_cast<ZBObjectBase*>(nullptr));
    self = persistent;
    EXPECT_EQ(CALL_METHOD(unbound)(1).Real(), 8.0);
}

TEST_F(GameScriptTest, WithVisitsEveryInstanceAndRestoresSelf)
{
    CInstance* persistent = driver.First(obj_persistent);
    ASSERT_NE(persistent, nullptr);
    int visits = 0;
    WITH(obj_persistent)
    {
        ++visits;
        EXPECT_EQ(self, persistent);
        SELF_VAR(visited) = 1;
    }
    EXPECT_EQ(visits, 1);
    EXPECT_EQ(self, nullptr);
    EXPECT_EQ(driver.Variable(persistent, "visited").Real(), 1.0);
    EXPECT_EQ(CALL_BUILTIN(instance_number)(obj_persistent).Real(), 1.0);
}

TEST(GameScriptLoads, NamesAreLookedUpAgainInEveryLoadedGame)
{
    // A name first used in one run keeps no stale id in the next, whatever order the names come in there.
    for (int run = 0; run < 2; ++run) {
        GameDriver d;
        ASSERT_TRUE(d.Start()) << d.Error();
        if (run == 1) GLOBAL_VAR(load_first) = 1; // a different first name takes a different id in the second run
        GLOBAL_VAR(load_second) = 2;
        EXPECT_EQ(d.Global("load_second").Real(), 2.0) << "run " << run;
    }
}

} // namespace
