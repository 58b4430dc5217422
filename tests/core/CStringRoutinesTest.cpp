/*
 * Tests the C string helpers: copying and joining into buffers released with VM_Free, bounded
 * length, integer formatting and trimmed assignment. Most run from tables in which a null expected
 * value stands for a null result, kept distinct from an empty string.
 */
#include "core/CStringRoutines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(CStringRoutines, DupAndConcat)
{
    char* copy = VM_StrDup("name");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "name");
    VM_Free(copy);
    EXPECT_EQ(VM_StrDup(nullptr), nullptr);

    struct Case
    {
        const char* first;
        const char* second;
        const char* expected; // null: null result
    };
    const Case cases[] = {
        {"ab", "cd", "abcd"},        {nullptr, "cd", "cd"}, {"ab", nullptr, "ab"},
        {nullptr, nullptr, nullptr}, {"", "", ""},          {"h\xC3\xA9", "llo", "h\xC3\xA9llo"},
    };
    for (const Case& c : cases) {
        char* joined = VM_StrConcat(c.first, c.second);
        if (!c.expected) {
            EXPECT_EQ(joined, nullptr);
        } else {
            ASSERT_NE(joined, nullptr);
            EXPECT_STREQ(joined, c.expected);
            // The result is a new buffer even when the other operand is null, so the caller can
            // free it without touching its inputs.
            EXPECT_NE(joined, c.first);
            EXPECT_NE(joined, c.second);
        }
        // Also runs for the null result of joining two nulls.
        VM_Free(joined);
    }
}

TEST(CStringRoutines, NLenAndEmpty)
{
    EXPECT_EQ(VM_StrNLen("abc", 10), 3u);
    EXPECT_EQ(VM_StrNLen("abcdef", 4), 4u);
    EXPECT_EQ(VM_StrNLen("", 4), 0u);
    EXPECT_EQ(VM_StrNLen(nullptr, 4), 0u);
    // With no terminator in the array, the limit alone must stop the scan.
    const char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(VM_StrNLen(unterminated, 3), 3u);
    EXPECT_STREQ(VM_EmptyString(), "");
    // Compares addresses, not text: each call must return the same pointer.
    EXPECT_EQ(VM_EmptyString(), VM_EmptyString());
}

TEST(CStringRoutines, IToA)
{
    struct Case
    {
        int32_t value;
        int radix;
        const char* expected;
    };
    // Base 10 writes a minus sign, while -1 in base 16 comes out as its unsigned 32-bit pattern.
    // INT32_MIN is listed because its magnitude does not fit in an int32_t. Radix 1 and 37, just
    // outside 2 to 36, give an empty string.
    const Case cases[] = {
        {0, 10, "0"},  {123, 10, "123"},     {-45, 10, "-45"}, {INT32_MIN, 10, "-2147483648"}, {255, 16, "ff"},
        {5, 2, "101"}, {-1, 16, "ffffffff"}, {35, 36, "z"},    {INT32_MAX, 8, "17777777777"},  {7, 1, ""},
        {7, 37, ""},
    };
    for (const Case& c : cases) {
        // Large enough for 32 binary digits, a sign and the terminator.
        char buffer[34];
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(VM_IToA(c.value, buffer, c.radix), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.value << " radix " << c.radix;
    }
}

TEST(CStringRoutines, SetTrimmed)
{
    struct Case
    {
        const char* text;
        const char* expected; // null: holder left null
    };
    // Spaces and control characters go from both ends, and inner spaces stay. The UTF-8 bytes are
    // negative where char is signed, so a plain signed comparison with the space character would
    // trim them too.
    const Case cases[] = {
        {"  name\t", "name"},
        {"   ", ""},
        {"", ""},
        {"a b", "a b"},
        {"\r\n\x01value\x1F ", "value"},
        // Non-ASCII characters at either end are kept whole.
        {" caf\xC3\xA9 ", "caf\xC3\xA9"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"\t\xE2\x82\xAC\t", "\xE2\x82\xAC"},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Starting from a held string shows that the old value is replaced, and that null text
        // clears the holder.
        char* holder = VM_StrDup("old");
        String_SetTrimmed(&holder, c.text);
        if (!c.expected) {
            EXPECT_EQ(holder, nullptr);
        } else {
            ASSERT_NE(holder, nullptr) << c.expected;
            EXPECT_STREQ(holder, c.expected);
        }
        VM_Free(holder);
    }
}

TEST(CStringRoutines, SetTrimmedFromTheHeldTextItself)
{
    char* holder = VM_StrDup("  self  ");
    // Source and destination are the same buffer, so the trimmed copy must be made before the old
    // text is released.
    String_SetTrimmed(&holder, holder);
    ASSERT_NE(holder, nullptr);
    EXPECT_STREQ(holder, "self");
    VM_Free(holder);
}
