/*
 * Checks the text helpers for file paths, hash line breaks, powers of two, wide text and
 * environment variables, mostly with tables of inputs and expected results. Several helpers return
 * a buffer that the caller must give back with MM_FREE; Take does this for the path tests, the
 * others free it themselves.
 */
#include "core/Environment.h"
#include "core/MemoryManager.h"
#include "core/SupportText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Copies the buffer into a std::string and frees it. Null becomes "<null>", which keeps it apart
// from an empty result.
std::string Take(char* text)
{
    std::string s = text ? text : "<null>";
    MM_FREE(text);
    return s;
}

TEST(SupportText, ExtractFilePath)
{
    // The cut falls at the last separator of either kind, so "dir/sub\file.txt" is split at the
    // backslash.
    struct Case
    {
        const char* path;
        const char* without;
        const char* with;
    } cases[] = {
        {"dir/sub\\file.txt", "dir/sub", "dir/sub\\"},
        {"file.txt", "", ""},
        {"/file", "", "/"},
        {"C:\\games\\tavrine\\data.win", "C:\\games\\tavrine", "C:\\games\\tavrine\\"},
        {"caf\xC3\xA9/men\xC3\xBC.ini", "caf\xC3\xA9", "caf\xC3\xA9/"},
        {"a/b/", "a/b", "a/b/"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Take(Support_ExtractFilePath(c.path, false)), c.without) << c.path;
        EXPECT_EQ(Take(Support_ExtractFilePath(c.path, true)), c.with) << c.path;
    }
    EXPECT_EQ(Take(Support_ExtractFilePath(nullptr, true)), "");
}

// The format switch outlives a test, so it is put back to newer after each one.
class HashToNewline : public testing::Test
{
protected:
    void TearDown() override { Support_SetNewerDataFormat(true); }
};

TEST_F(HashToNewline, OlderDataRewritesHashes)
{
    Support_SetNewerDataFormat(false);
    // A bare # becomes a newline and \# becomes a plain #, so the six characters a#b\#c turn into
    // five.
    struct Case
    {
        const char* in;
        const char* out;
        int count;
    } cases[] = {
        {"a#b\\#c", "a\nb#c", 5},
        {"#", "\n", 1},
        {"no hashes", "no hashes", 9},
        {"\\#\\#", "##", 2},
        {"\xC3\xA9#\xE2\x82\xAC", "\xC3\xA9\n\xE2\x82\xAC", 3}, // counts characters, not bytes
        {"", "", 0},
    };
    for (const Case& c : cases) {
        std::string buffer = c.in;
        EXPECT_EQ(Support_HashToNewline(buffer.data()), c.count) << c.in;
        // Compared as a C string, since the rewrite can shorten the text in place while the
        // std::string keeps its old size.
        EXPECT_STREQ(buffer.c_str(), c.out) << c.in;
    }
    EXPECT_EQ(Support_HashToNewline(nullptr), 0);
}

TEST_F(HashToNewline, NewerDataOnlyCounts)
{
    Support_SetNewerDataFormat(true);
    std::string buffer = "a#b\\#c\xC3\xA9";
    // Seven characters in eight bytes; the backslash counts as one because nothing is rewritten.
    EXPECT_EQ(Support_HashToNewline(buffer.data()), 7);
    EXPECT_EQ(buffer, "a#b\\#c\xC3\xA9");
}

TEST(SupportText, NextPowerOfTwo)
{
    // 0x80000001 gives 0 because the next power, 2^32, does not fit in 32 bits.
    struct Case
    {
        uint32_t n, expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {64, 64}, {65, 128}, {0x80000000u, 0x80000000u},
                 {0x80000001u, 0}};
    for (const Case& c : cases) EXPECT_EQ(NextPowerOfTwo(c.n), c.expected) << c.n;
}

TEST(SupportText, WideToByteStringKeepsTheLowBytes)
{
    // 0x20AC loses its high byte and becomes 0xAC, while 0x00E9 fits in one byte.
    const char16_t text[] = {u'A', u'b', 0x00E9, 0x20AC, u'!', 0};
    char* bytes = Common_WideToByteString(text);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes), std::string("Ab\xE9\xAC!"));
    MM_FREE(bytes);
    EXPECT_EQ(Common_WideToByteString(nullptr), nullptr);
}

TEST(SupportText, NoByteSwapOnThisPlatform) { EXPECT_FALSE(Platform_NeedsByteSwap()); }

TEST(Environment, GetEnvCopiesTheValue)
{
    ::setenv("TAVRINE_TEST_VARIABLE", "value \xC3\xA9", 1);
    char* value = Platform_GetEnv("TAVRINE_TEST_VARIABLE");
    ASSERT_NE(value, nullptr);
    ::setenv("TAVRINE_TEST_VARIABLE", "changed", 1);
    EXPECT_STREQ(value, "value \xC3\xA9"); // a copy, not the environment's own text
    MM_FREE(value);
    ::unsetenv("TAVRINE_TEST_VARIABLE");
    EXPECT_EQ(Platform_GetEnv("TAVRINE_TEST_VARIABLE"), nullptr);
    EXPECT_EQ(Platform_GetEnv(nullptr), nullptr);
}

} // namespace
