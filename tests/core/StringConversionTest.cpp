/*
 * Checks the conversions from text to bool, real and integer, in the form that returns a value and
 * sets a failed flag and in the VM_Try form that returns success and writes through a pointer. The
 * fixture swaps the failure reporter for one that appends to g_reported and afterwards puts the
 * previous one back, so a test can read what was reported.
 */
#include "core/StringConversion.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_reported;

// The reporter receives a format and its arguments, not finished text. Anything past 1023
// characters is cut by vsnprintf, which still terminates the buffer.
void RecordReport(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_reported.emplace_back(text);
}

class StringConversion : public testing::Test
{
protected:
    void SetUp() override
    {
        g_reported.clear();
        m_previous = StringConversion_Reporter();
        StringConversion_SetReporter(&RecordReport);
    }
    void TearDown() override { StringConversion_SetReporter(m_previous); }
    StringConversionReporter m_previous = nullptr;
};

} // namespace

TEST_F(StringConversion, ToBool)
{
    struct Case
    {
        const char* text;
        bool value;
        bool failed;
    };
    // Numbers are true above 0.5, so 0.5 itself gives false and 0.51 true. A leading blank is
    // accepted before a number but not before a word: " 0.7" converts, " true" fails.
    const Case cases[] = {
        {"TRUE", true, false},  {"true", true, false},  {"False", false, false}, {"0.5", false, false},
        {"0.51", true, false},  {" 0.7", true, false},  {"1", true, false},      {"-3", false, false},
        {"2abc", true, false},  {"yes", false, true},   {"", false, true},       {" true", false, true},
        {"truex", false, true}, {nullptr, false, true},
    };
    for (const Case& c : cases) {
        bool failed = !c.failed; // must be overwritten
        EXPECT_EQ(VM_StringToBool(c.text, false, &failed), c.value) << (c.text ? c.text : "(null)");
        EXPECT_EQ(failed, c.failed) << (c.text ? c.text : "(null)");
        bool out = !c.value;
        EXPECT_EQ(VM_TryStringToBool(c.text, &out), !c.failed);
        if (!c.failed) {
            EXPECT_EQ(out, c.value);
        }
    }
    EXPECT_TRUE(g_reported.empty()) << "nothing is reported without the report flag";
}

TEST_F(StringConversion, ToReal)
{
    struct Case
    {
        const char* text;
        double value;
        bool failed;
    };
    const Case cases[] = {
        {"abc", 0, true}, {"1e3x", 1000, false}, {"12abc", 12, false}, {"  -2.5", -2.5, false},
        {"", 0, true},    {"0x10", 16, false},   {".5", 0.5, false},
    };
    for (const Case& c : cases) {
        bool failed = !c.failed;
        EXPECT_DOUBLE_EQ(VM_StringToReal(c.text, false, &failed), c.value) << c.text;
        EXPECT_EQ(failed, c.failed) << c.text;
        // No row converts to -99, so finding it afterwards shows that a failed call left the
        // output alone.
        double out = -99;
        EXPECT_EQ(VM_TryStringToReal(c.text, &out), !c.failed) << c.text;
        EXPECT_DOUBLE_EQ(out, c.failed ? -99 : c.value) << c.text;
    }
}

TEST_F(StringConversion, ToIntegers)
{
    bool failed = true;
    // This is 2^53 + 1, which a double cannot hold; going through a real would give
    // 9007199254740992.
    EXPECT_EQ(VM_StringToInt64("9007199254740993", false, &failed), 9007199254740993LL);
    EXPECT_FALSE(failed);
    EXPECT_EQ(VM_StringToInt64(" -42xyz", false, &failed), -42);
    EXPECT_FALSE(failed);
    EXPECT_EQ(VM_StringToInt64("x42", false, &failed), 0);
    EXPECT_TRUE(failed);
    // Parsing stops at the x after one digit, so the 0 counts as a success, whereas
    // VM_StringToReal gives 16 for the same text.
    EXPECT_EQ(VM_StringToInt64("0x10", false, &failed), 0) << "base 10 only";
    EXPECT_FALSE(failed);

    int32_t i32 = 7;
    EXPECT_TRUE(VM_TryStringToInt32("123", &i32));
    EXPECT_EQ(i32, 123);
    EXPECT_TRUE(VM_TryStringToInt32("-2147483648", &i32));
    EXPECT_EQ(i32, INT32_MIN);
    // The low 32 bits of 2^32 are zero, so a plain cast would give 0 here.
    EXPECT_TRUE(VM_TryStringToInt32("4294967296", &i32)) << "out of range saturates, it does not wrap";
    EXPECT_EQ(i32, INT32_MAX);
    EXPECT_TRUE(VM_TryStringToInt32("-99999999999", &i32));
    EXPECT_EQ(i32, INT32_MIN);
    i32 = 7;
    EXPECT_FALSE(VM_TryStringToInt32("abc", &i32));
    EXPECT_EQ(i32, 7);

    int64_t i64 = 0;
    EXPECT_TRUE(VM_TryStringToInt64("-9223372036854775808", &i64));
    EXPECT_EQ(i64, INT64_MIN);
    EXPECT_FALSE(VM_TryStringToInt64("", &i64));
}

TEST_F(StringConversion, ReportsFailuresWithTheText)
{
    bool failed = false;
    VM_StringToBool("yes", true, &failed);
    VM_StringToReal("abc", true, &failed);
    VM_StringToInt64("x1", true, &failed);
    // The failures before it left the flag true, so false below shows that this call cleared it,
    // and the count of three shows that it reported nothing.
    VM_StringToReal("1.5", true, &failed);
    EXPECT_FALSE(failed);
    ASSERT_EQ(g_reported.size(), 3u);
    EXPECT_EQ(g_reported[0], "unable to convert string \"yes\" to bool");
    EXPECT_EQ(g_reported[1], "unable to convert string \"abc\" to float");
    EXPECT_EQ(g_reported[2], "unable to convert string \"x1\" to int64");
}
