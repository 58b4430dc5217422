// UTF-16 views of UTF-8 texts: unit counts, surrogate pairs, code units read in place, and the way back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/ValueText.h"
#include "objectmodel/Utf16String.h"
#include "support/HeapFixture.h"

namespace {

class Utf16StringTest : public HeapFixture
{
protected:
    static std::string Back(const C_UTF16String& units, int32_t first, int32_t count)
    {
        RValue out = RValue_MakeUndefined();
        units.ToString(&out, first, count);
        std::string s = out.str != nullptr && out.str->m_text != nullptr ? out.str->m_text : "";
        RValue_Free(&out);
        return s;
    }
};

TEST_F(Utf16StringTest, SupplementaryCharacterTakesTwoUnits)
{
    const char* emoji = "\xF0\x9F\x98\x80"; // U+1F600
    C_UTF16String units(emoji);
    ASSERT_EQ(units.Count(), 2);
    EXPECT_EQ(units.Units()[0], 0xD83D);
    EXPECT_EQ(units.Units()[1], 0xDE00);
    RValue s = RValue_MakeUndefined();
    RValue_SetString(&s, emoji);
    EXPECT_EQ(UTF8_CodeUnitAt(&s, 0), 0xD83D);
    EXPECT_EQ(UTF8_CodeUnitAt(&s, 1), 0xDE00);
    EXPECT_EQ(UTF8_CodeUnitAt(&s, 2), 0);
    EXPECT_EQ(UTF8_CodeUnitAt(&s, -1), 0);
    RValue_Free(&s);
    EXPECT_EQ(Back(units, 0, 2), emoji);
    EXPECT_EQ(Back(units, 0, 1), "\xED\xA0\xBD"); // the lone high surrogate as three bytes
    EXPECT_EQ(Back(units, 1, 1), "\xED\xB8\x80"); // the lone low surrogate likewise
}

TEST_F(Utf16StringTest, RoundTripTable)
{
    const struct
    {
        const char* text;
        int32_t units;
    } rows[] = {
        {"\x7F", 1},                         // U+007F: one byte
        {"\xDF\xBF", 1},                     // U+07FF: two bytes
        {"\xEF\xBF\xBF", 1},                 // U+FFFF: three bytes
        {"\xEE\x80\x80", 1},                 // U+E000: an ordinary character
        {"\xD0\x96\xD0\xB8\xD0\xBA", 3},     // Cyrillic, lead bytes 0xD0
        {"a\xF0\x9F\x98\x80" "b", 4},        // the emoji between two letters
        {"", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        C_UTF16String units(row.text);
        EXPECT_EQ(units.Count(), row.units);
        EXPECT_EQ(UTF8_CodeUnitCount(row.text), row.units);
        EXPECT_EQ(Back(units, 0, units.Count()), row.text);
    }
}

TEST_F(Utf16StringTest, BrokenPairsAndCutTextsStayInBounds)
{
    // A text cut inside a sequence ends there; ranges past the text are clamped.
    C_UTF16String cut("ab\xF0\x9F");
    EXPECT_EQ(cut.Count(), 2);
    EXPECT_EQ(Back(cut, 1, 50), "b");
    EXPECT_EQ(Back(cut, -3, 1), "a");
    // A high surrogate followed by something else than a low one is dropped.
    C_UTF16String pair("\xF0\x9F\x98\x80");
    EXPECT_EQ(Back(pair, 5, 2), "");

    TextBuffer buffer;
    char* at = buffer.Reserve(10);
    ASSERT_NE(at, nullptr);
    EXPECT_GE(buffer.capacity, 11);
    std::memcpy(at, "0123456789", 10);
    buffer.length = 10;
    EXPECT_EQ(buffer.Reserve(1), buffer.data + 10);
    buffer.Free();
}

} // namespace
