// Argument fetchers of built-ins: one table per fetcher of (argument -> value, or exact message and fallback),
// the argument text area keeping every handed-out text valid, and object arguments converting by their valueOf.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ValueTestUtil.h"
#include "core/ArgumentFetch.h"
#include "core/CScriptRef.h"
#include "support/HeapFixture.h"

using namespace valuetest;

namespace {


// Drives the Arg_Get routines with hand-made arguments and compares what comes back. A table row
// builds its argument through a callable, RunTable passes it at index 1, and the routine must
// either return the value with no error or raise the exact text and, with errors silenced, return
// a fallback. The messages begin with the global g_CurrentBuiltinName, so both fixtures set it
// before a test and clear it afterwards. The second fixture stands on the heap fixture because its
// arguments are structs that carry native valueOf routines.
template <typename T> struct FetchCase
{
    const char* name;
    // A callable rather than a finished value, so a string or array is made when its row runs and
    // can be freed at the end of that row.
    std::function<RValue()> make;
    T expected;
    // Null means the fetch must succeed without a message. Otherwise this is the whole message,
    // and expected holds the fallback returned after it.
    const char* error;
};

class ArgumentFetchTest : public ::testing::Test
{
protected:
    void SetUp() override { g_CurrentBuiltinName = "test_builtin"; }
    void TearDown() override
    {
        // Texts handed out by GetString pile up in a shared area until it is reset, so this keeps
        // one test's texts out of the next.
        Arg_ResetStringBuffer();
        g_CurrentBuiltinName = nullptr;
    }

    // Runs each case as argument 2 (index 1) of a built-in call.
    template <typename T, typename Fetch> void RunTable(const std::vector<FetchCase<T>>& cases, Fetch fetch)
    {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The undefined value at index 0 is a decoy: a fetcher that ignored its index would
            // read it. Messages count from one, so index 1 is reported as argument 2.
            RValue args[2] = {RValue_MakeUndefined(), c.make()};
            if (c.error != nullptr) {
                // An error row fetches twice. This call yields the message alone; the second, made
                // under the silence scope, shows which value the fetcher falls back to.
                EXPECT_EQ(ErrorOf([&] { fetch(args, 1); }), c.error);
                ErrorSilenceScope silence;
                Expect(fetch(args, 1), c.expected);
            } else {
                // Starts from the type's zero value, so the comparison below stays defined even if
                // the fetch raises an error before assigning.
                T got{};
                EXPECT_EQ(ErrorOf([&] { got = fetch(args, 1); }), "");
                Expect(got, c.expected);
            }
            // Just the tested argument is freed, since the undefined one holds nothing. Results
            // that point into an argument must be copied before this, as the GetString table does.
            RValue_Free(&args[1]);
        }
    }
    template <typename T> static void Expect(T got, T expected)
    {
        // NaN is unequal to itself, so EXPECT_EQ could not confirm it. The constexpr test keeps
        // std::isnan from being compiled for the pointer, string and integer tables.
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(got));
                return;
            }
        }
        EXPECT_EQ(got, expected);
    }
};

// The numeric rows fit a limit of "above 0.5": 0.6 is true, 0.5 and -1 are false. NaN fails that
// comparison, so a bool holding NaN comes out true by a different test. Undefined and a null
// object are quietly false, while the text "1" is refused.
TEST_F(ArgumentFetchTest, GetBool)
{
    RunTable<bool>(
        {
            {"real 0.6", [] { return R(0.6); }, true, nullptr},
            {"real 0.5", [] { return R(0.5); }, false, nullptr},
            {"bool NaN is true", [] { return B(std::nan("")); }, true, nullptr},
            {"bool 0", [] { return B(0); }, false, nullptr},
            {"int32 -1", [] { return RValue_MakeInt32(-1); }, false, nullptr},
            {"int64 3", [] { return RValue_MakeInt64(3); }, true, nullptr},
            {"null object", [] { return RValue_MakeOfKind(KIND_OBJECT); }, false, nullptr},
            {"undefined", [] { return RValue_MakeUndefined(); }, false, nullptr},
            {"string", [] { return Str("1"); }, false,
             "test_builtin argument 2 incorrect type (string) expecting a Boolean (ZBGB)"},
            {"pointer", [] { return P(1); }, false,
             "test_builtin argument 2 incorrect type (ptr) expecting a Boolean (ZBGB)"},
        },
        Arg_GetBool);
}

// 16777217 is 2^24 + 1, one more than a float can hold exactly, so it rounds to 16777216. A minus
// sign before digits is accepted here, though GetInt32 and GetReal refuse it; a minus alone is
// still a type error.
TEST_F(ArgumentFetchTest, GetFloat)
{
    RunTable<float>(
        {
            {"real", [] { return R(0.1); }, 0.1f, nullptr},
            {"int64", [] { return RValue_MakeInt64(16777217); }, 16777216.0f, nullptr},
            {"digit string", [] { return Str("2.5"); }, 2.5f, nullptr},
            {"minus digit string", [] { return Str("-5"); }, -5.0f, nullptr},
            {"lone minus", [] { return Str("-"); }, 0.0f,
             "test_builtin argument 2 incorrect type (string) expecting a Number (ZBGF)"},
            {"undefined", [] { return RValue_MakeUndefined(); }, 0.0f,
             "test_builtin argument 2 incorrect type (undefined) expecting a Number (ZBGF)"},
        },
        Arg_GetFloat);
}

// Reals lose their fraction toward zero and then keep the low 32 bits: 3000000000 becomes
// 3000000000 - 4294967296 = -1294967296. A text has to begin with a digit, so "-5" and " 5" fail
// as a wrong type, while "12abc" gets past that test, fails in the conversion and gives the other
// message.
TEST_F(ArgumentFetchTest, GetInt32)
{
    RunTable<int32_t>(
        {
            {"real 3000000000 keeps low 32 bits", [] { return R(3000000000.0); },
             static_cast<int32_t>(3000000000LL - 4294967296LL), nullptr},
            {"real -2.7", [] { return R(-2.7); }, -2, nullptr},
            {"int64 2^32+9", [] { return RValue_MakeInt64((1LL << 32) + 9); }, 9, nullptr},
            {"digit string", [] { return Str("42"); }, 42, nullptr},
            {"hex digit string", [] { return Str("0x10"); }, 16, nullptr},
            {"digit string with junk is nan", [] { return Str("12abc"); }, 0,
             "test_builtin argument 2 unable to convert to integer from provided string (12abc), result is nan"},
            {"minus string refused", [] { return Str("-5"); }, 0,
             "test_builtin argument 2 incorrect type (string) expecting a Number (ZBGI32)"},
            {"blank-led string refused", [] { return Str(" 5"); }, 0,
             "test_builtin argument 2 incorrect type (string) expecting a Number (ZBGI32)"},
            {"array", [] { return Arr({}); }, 0,
             "test_builtin argument 2 incorrect type (array) expecting a Number (ZBGI32)"},
            {"unset", [] { return RValue_MakeOfKind(KIND_UNSET); }, 0,
             "test_builtin argument 2 incorrect type (unknown) expecting a Number (ZBGI32)"},
        },
        Arg_GetInt32);
    // The conversion of values differs: it saturates where the fetcher keeps the low bits.
    RValue big = R(3000000000.0);
    // The same 3000000000 gives the lowest int32 here although it is positive, so swapping one
    // conversion for the other would change results for large numbers.
    EXPECT_EQ(RValue_ToInt32(&big), INT32_MIN);
}

// Negative and oversized numbers wrap modulo 2^32: -1 gives 4294967295 and 2^32 gives 0, while 3e9
// fits and is unchanged.
TEST_F(ArgumentFetchTest, GetUInt32)
{
    RunTable<uint32_t>(
        {
            {"real -1", [] { return R(-1.0); }, 4294967295u, nullptr},
            {"real 2^32", [] { return R(4294967296.0); }, 0u, nullptr},
            {"real 3e9", [] { return R(3e9); }, 3000000000u, nullptr},
            {"int32 -2", [] { return RValue_MakeInt32(-2); }, 4294967294u, nullptr},
            {"digit string", [] { return Str("7"); }, 7u, nullptr},
            {"pointer", [] { return P(1); }, 0u,
             "test_builtin argument 2 incorrect type (ptr) expecting a Number (ZBGU32)"},
        },
        Arg_GetUInt32);
}

// 0x123456789A is 78187493530, too large for 32 bits, so this row fails if the text is cut to an
// int32 on the way. The refusal message here ends without a bracketed tag.
TEST_F(ArgumentFetchTest, GetInt64)
{
    RunTable<int64_t>(
        {
            {"real", [] { return R(-1e12); }, -1000000000000LL, nullptr},
            {"int32 sign-extended", [] { return RValue_MakeInt32(-3); }, -3, nullptr},
            {"hex text keeps an integer", [] { return Str("0x10"); }, 16, nullptr},
            {"big hex text", [] { return Str("0x123456789A"); }, 0x123456789ALL, nullptr},
            {"string refused", [] { return Str("x"); }, 0,
             "test_builtin argument 2 incorrect type (string) expecting a Number"},
        },
        Arg_GetInt64);
}

// "12abc" turns into NaN without an error here, where GetInt32 raises one. A bool keeps its stored
// number, so 2 stays 2.0 and is not reduced to 1.
TEST_F(ArgumentFetchTest, GetReal)
{
    RunTable<double>(
        {
            {"bool 2", [] { return B(2); }, 2.0, nullptr},
            {"int64", [] { return RValue_MakeInt64(5); }, 5.0, nullptr},
            {"string 12abc gives NaN", [] { return Str("12abc"); }, std::nan(""), nullptr},
            {"string with blanks around", [] { return Str("12 "); }, 12.0, nullptr},
            {"string -5 refused", [] { return Str("-5"); }, 0.0,
             "test_builtin argument 2 incorrect type (string) expecting a Number (ZBGR)"},
            {"undefined", [] { return RValue_MakeUndefined(); }, 0.0,
             "test_builtin argument 2 incorrect type (undefined) expecting a Number (ZBGR)"},
        },
        Arg_GetReal);
}

TEST_F(ArgumentFetchTest, GetPointerAndNumberOrPointer)
{
    // The address 0x1234 is made up; it is compared as bits and must not be dereferenced.
    RunTable<void*>(
        {
            {"pointer", [] { return P(0x1234); }, reinterpret_cast<void*>(0x1234), nullptr},
            {"real refused", [] { return R(1); }, nullptr,
             "test_builtin argument 2 incorrect type (number) expecting a Pointer"},
        },
        Arg_GetPointer);
    // The 64-bit result has room for a number or an address. The fallback is -1, not the 0 of the
    // numeric fetchers, and a bool is refused although GetReal takes one.
    RunTable<int64_t>(
        {
            {"real truncated", [] { return R(-3.7); }, -3, nullptr},
            {"pointer", [] { return P(0x1234); }, 0x1234, nullptr},
            {"int32", [] { return RValue_MakeInt32(-9); }, -9, nullptr},
            {"bool refused", [] { return B(1); }, -1,
             "test_builtin argument 2 incorrect type (bool) expecting a Number or Pointer"},
            {"string refused", [] { return Str("1"); }, -1,
             "test_builtin argument 2 incorrect type (string) expecting a Number or Pointer"},
        },
        Arg_GetNumberOrPointer);
}

TEST_F(ArgumentFetchTest, GetString)
{
    // A real with a fraction prints two decimals, so 2.5 is "2.50", while a whole real prints
    // none. The lambda copies the text into a std::string at once, which lets RunTable compare
    // contents and free the argument afterwards.
    RunTable<std::string>(
        {
            {"string", [] { return Str("abc"); }, "abc", nullptr},
            {"null string", [] { return NullStr(); }, "", nullptr},
            {"real 2.5", [] { return R(2.5); }, "2.50", nullptr},
            {"real 7", [] { return R(7.0); }, "7", nullptr},
            {"bool", [] { return B(1); }, "1", nullptr},
            {"int64", [] { return RValue_MakeInt64(-5); }, "-5", nullptr},
            {"undefined", [] { return RValue_MakeUndefined(); }, "",
             "test_builtin argument 2 incorrect type (undefined) expecting a String (ZBGS)"},
            {"array", [] { return Arr({}); }, "",
             "test_builtin argument 2 incorrect type (array) expecting a String (ZBGS)"},
        },
        [](const RValue* args, int i) { return std::string(Arg_GetString(args, i)); });
}

// The texts run from "0.25" to "1999.25", 14890 bytes with their terminators, so an area that
// moved its contents while growing would leave early pointers stale.
TEST_F(ArgumentFetchTest, EarlierTextsStayValidWhileTheAreaGrows)
{
    // Starts from an empty area, which makes texts[0] its first text; the address check at the end
    // depends on that.
    Arg_ResetStringBuffer();
    std::vector<const char*> texts;
    std::vector<std::string> expected;
    for (int i = 0; i < 2000; ++i) {
        // A quarter is exact in binary and needs just two decimals, so no rounding can upset the
        // expected text.
        RValue arg = RValue_MakeReal(i + 0.25);
        texts.push_back(Arg_GetString(&arg, 0));
        char buf[32];
        snprintf(buf, sizeof buf, "%d.25", i);
        expected.push_back(buf);
    }
    // Compared after the last fetch, because a check inside the first loop would miss damage done
    // by later growth.
    for (size_t i = 0; i < texts.size(); ++i)
        ASSERT_STREQ(texts[i], expected[i].c_str()) << i;
    // Two fetches in one call give two distinct texts.
    RValue two[2] = {R(2.5), R(7.0)};
    const char* a = Arg_GetString(two, 0);
    const char* b = Arg_GetString(two, 1);
    EXPECT_NE(a, b);
    EXPECT_STREQ(a, "2.50");
    EXPECT_STREQ(b, "7");
    // After a reset the area is reused from its start.
    Arg_ResetStringBuffer();
    const char* again = Arg_GetString(two, 0);
    // Compares addresses, not text. The reset ends the life of the earlier texts, so nothing in
    // the vector may be read as a string from here on.
    EXPECT_EQ(again, texts[0]);
}


// An object argument converts the way the object model converts it (core reaches that through its object
// hooks): by its valueOf, a text result read as a number text (an integer kept for the 64-bit fetcher), and an
// object with nothing to convert by gives NaN.
class ArgumentFetchObjectTest : public HeapFixture
{
protected:
    void SetUp() override
    {
        // The heap is set up before the name and torn down after it, so a test's structs are made
        // while the heap fixture is in place.
        HeapFixture::SetUp();
        g_CurrentBuiltinName = "test_builtin";
    }
    void TearDown() override
    {
        g_CurrentBuiltinName = nullptr;
        HeapFixture::TearDown();
    }
    // The hooks are installed even when no routine is given, so the object without a valueOf takes
    // the same conversion path and shows what happens when that finds nothing.
    static ZBObjectBase* WithValueOf(BuiltinRoutine valueOf)
    {
        ZBObjectBase* o = NewStruct();
        ZBObjectBase_InstallDefaultHooks(o);
        if (valueOf != nullptr) o->AddObject("valueOf", CScriptRef_NewNative(valueOf, 0, false), 6);
        return o;
    }
};

void ValueOfTwelveAndAHalf(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = RValue_MakeReal(12.5);
}

// Returns text instead of a number, so the fetcher has to convert twice: object to "0x10", then
// "0x10" to 16.
void ValueOfHexText(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = Str("0x10");
}

// 12.5 is exact in both double and float, so plain equality works for both fetchers.
TEST_F(ArgumentFetchObjectTest, ObjectsConvertByTheirValueOf)
{
    RValue args[3] = {ObjectValue(WithValueOf(ValueOfTwelveAndAHalf)), ObjectValue(WithValueOf(ValueOfHexText)),
                      ObjectValue(WithValueOf(nullptr))};
    EXPECT_EQ(Arg_GetReal(args, 0), 12.5);
    EXPECT_EQ(Arg_GetFloat(args, 0), 12.5f);
    EXPECT_EQ(Arg_GetReal(args, 1), 16.0);
    EXPECT_EQ(Arg_GetInt64(args, 1), 16);
    EXPECT_EQ(Arg_GetUInt32(args, 1), 16u);
    EXPECT_TRUE(std::isnan(Arg_GetReal(args, 2)));
    // The object that gives GetReal a quiet NaN raises an error here, as an integer cannot hold
    // NaN. Index 2 is reported as argument 3.
    EXPECT_EQ(ErrorOf([&] { Arg_GetInt32(args, 2); }),
              "test_builtin argument 3 unable to convert to integer, result is nan");
}

} // namespace
