/*
 * Runs the string built-ins by name and checks the texts, numbers and error messages they give,
 * then calls the UTF-8 and case-mapping routines directly. Most cases sit in tables: a row's
 * texts, then its numbers, become the argument list, and the result is compared with the row's
 * expected value. Many texts are spelled as raw UTF-8 bytes, because the built-ins differ in
 * whether they count characters or bytes. The case-mapping test switches the process locale and
 * has to put it back.
 */
#include <clocale>
#include <cstring>
#include <cwctype>
#include <string>

#include "LibraryFixture.h"
#include "library/StringFunctions.h"
#include "library/Utf8.h"

namespace {

class StringBuiltins : public LibraryFixture
{
};

// The argument order is fixed as texts, then numbers, so a call that needs a number before a text,
// or another kind of value, has to be written out beside the table.
struct TextCase
{
    const char* name;
    std::vector<const char*> texts; // text arguments first
    std::vector<double> numbers;    // then numbers
    const char* expected;
};

TEST_F(StringBuiltins, TextResultsFollowTheCharacterRules)
{
    // Positions count characters from 1: character 4 of the first text is the four-byte one at
    // byte offset 6. Positions below 1 are not treated alike: string_char_at reads the first
    // character, string_copy starts at the first, and string_delete changes nothing. In the row
    // with the stray 0x80, the pair 0x80 0x41 decodes to 0x41 & 0x3F = 1, hence "\x01"; a lone
    // 0xE2 at the end decodes to 0x2000, which is written as E2 80 80.
    const TextCase cases[] = {
        {"string_char_at", {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}, {4}, "\xF0\x9F\x98\x80"},
        {"string_char_at", {"abc"}, {0}, "a"},
        {"string_char_at", {"abc"}, {-3}, "a"},
        {"string_char_at", {"abc"}, {4}, ""},
        {"string_copy", {"hello"}, {2, 3}, "ell"},
        {"string_copy", {"hello"}, {0, 2}, "he"},
        {"string_copy", {"hello"}, {9, 2}, ""},
        {"string_copy", {"hello"}, {4, -1}, ""},
        {"string_copy", {"h\xC3\xA9llo"}, {2, 2}, "\xC3\xA9l"},
        {"string_delete", {"hello"}, {2, 2}, "hlo"},
        {"string_delete", {"hello"}, {0, 2}, "hello"},
        {"string_delete", {"hello"}, {6, 1}, "hello"},
        {"string_delete", {"h\xC3\xA9llo"}, {2, 100}, "h"},
        // The tail is decoded and encoded again: the stray continuation byte takes the next byte with it.
        {"string_delete",
         {"xy\x80"
          "A"},
         {1, 1},
         "y\x01"},
        {"string_delete", {"xy\xE2"}, {1, 1}, "y\xE2\x80\x80"},
        {"string_insert", {"XY", "abc"}, {0}, "XYabc"},
        {"string_insert", {"XY", "abc"}, {10}, "abcXY"},
        {"string_insert", {"XY", "\xC3\xA9\xC3\xA9"}, {2}, "\xC3\xA9XY\xC3\xA9"},
        {"string_replace", {"a.b.c", ".", ""}, {}, "ab.c"},
        {"string_replace_all", {"aaa", "aa", "b"}, {}, "ba"},
        {"string_replace_all", {"abc", "", "x"}, {}, "abc"},
        {"string_repeat", {"ab"}, {3}, "ababab"},
        {"string_repeat", {"ab"}, {-1}, ""},
        {"string_hash_to_newline", {"a#b\\#c"}, {}, "a\r\nb\\#c"},
        {"string_letters", {"a1-B\xC3\xA9z"}, {}, "aBz"},
        {"string_digits", {"a1-B2"}, {}, "12"},
        {"string_lettersdigits", {"a1-B2!"}, {}, "a1B2"},
        {"string_upper",
         {"stra\xC3\x9F"
          "e"},
         {},
         "STRA\xC3\x9F"
         "E"},
        {"string_upper", {"\xC3\xA9t\xC3\xA9"}, {}, "\xC3\x89T\xC3\x89"},
        {"string_lower", {"\xD0\x9F\xD0\xA0\xD0\x98"}, {}, "\xD0\xBF\xD1\x80\xD0\xB8"},
        // Simple case mappings across scripts; a mapping beyond 16 bits and characters above U+FFFF stay.
        {"string_upper", {"tiếng việt"}, {}, "TIẾNG VIỆT"},
        {"string_upper", {"µ ǆ ı"}, {}, "Μ Ǆ I"},
        {"string_upper", {"ａｂｃ"}, {}, "ＡＢＣ"},
        {"string_upper", {"𐐨"}, {}, "𐐨"},
        {"string_lower", {"ԱԲԳ ΣΑΣ İ"}, {}, "աբգ σασ i"},
        {"string_lower", {"ＡＢＣ Ǆ"}, {}, "ａｂｃ ǆ"},
        {"string_lower", {"𐐀"}, {}, "𐐀"},
        // Characters with a case partner that are not plain letters: circled letters, Roman numerals, the
        // title-case digraphs and the Greek capitals with prosgegrammeni.
        {"string_upper", {"ⓐ ⅰ ǅ ǈ ǋ ǲ ᾀ"}, {}, "Ⓐ Ⅰ Ǆ Ǉ Ǌ Ǳ ᾈ"},
        {"string_lower", {"Ⓐ Ⅰ ǅ ǈ ǋ ǲ ᾈ"}, {}, "ⓐ ⅰ ǆ ǉ ǌ ǳ ᾀ"},
        {"string_set_byte_at", {"abc"}, {2, 90}, "aZc"},
        {"chr", {}, {8364}, "\xE2\x82\xAC"},
        {"chr", {}, {0}, ""},
        {"ansi_char", {}, {233}, "\xE9"},
        {"string_format", {}, {3.14159, 5, 2}, "    3.14"},
        {"string_format", {}, {7, 3, 0}, "  7"},
        {"string_format", {}, {-2.5, 0, 1}, "-2.5"},
        {"string", {}, {1.5}, "1.50"},
        {"string", {}, {42}, "42"},
    };
    for (const TextCase& c : cases) {
        std::vector<RValue> args;
        for (const char* t : c.texts)
            args.push_back(S(t));
        for (double n : c.numbers)
            args.push_back(R(n));
        RValue r = CallWith(c.name, args);
        // Rows such as those of chr have no text, so the message must not read texts[0] unchecked.
        EXPECT_EQ(TextOf(r), c.expected) << c.name << "(" << (c.texts.empty() ? "" : c.texts[0]) << ")";
    }
    // A first argument that is no number comes back as its text, without the padding to width 5.
    EXPECT_EQ(Text("string_format", {S("x"), R(5), R(2)}), "x");
    EXPECT_EQ(Text("string", {RValue_MakeUndefined()}), "undefined");
}

struct NumberCase
{
    const char* name;
    // Needs at least one entry in each row, because the failure message reads texts[0] without a
    // check.
    std::vector<const char*> texts;
    std::vector<double> numbers;
    double expected;
};

TEST_F(StringBuiltins, PositionsCountsAndCodes)
{
    // Four characters of 1, 2, 3 and 4 bytes: length 4, byte length 10, and character 3 is U+20AC,
    // which is 8364.
    const char* mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    // An empty search text has its own result in each built-in: string_pos gives 0, while
    // string_last_pos and string_count give the length 3. Matches may overlap, so "aa" is counted
    // at positions 1, 2 and 3 of "aaaa". string_pos_ext looks only after its start: from 1, the
    // "a" of "aXa" is found at 3. string_last_pos_ext from 0 gives -1 for "b" in "abc", but a miss
    // from 3 gives 0. string_byte_at clamps its position, so 10 reads the last byte, 99.
    const NumberCase cases[] = {
        {"string_length", {mixed}, {}, 4},
        {"string_byte_length", {mixed}, {}, 10},
        {"string_ord_at", {mixed}, {5}, -1},
        {"string_ord_at", {mixed}, {3}, 8364},
        {"string_byte_at", {"abc"}, {10}, 99},
        {"string_byte_at", {"abc"}, {0}, 97},
        {"string_byte_at", {""}, {1}, 0},
        {"ord", {""}, {}, 0},
        {"ord", {"\xE2\x82\xAC"}, {}, 8364},
        {"string_pos", {"", "abc"}, {}, 0},
        {"string_pos", {"c", "abc"}, {}, 3},
        {"string_pos", {"\xC3\xA9", "a\xC3\xA9"}, {}, 2},
        {"string_pos_ext", {"a", "aXa"}, {1}, 3},
        {"string_pos_ext", {"a", "aXa"}, {-1}, 0},
        {"string_pos_ext", {"", "abc"}, {1}, 2},
        {"string_last_pos", {"a", "aXa"}, {}, 3},
        {"string_last_pos", {"", "abc"}, {}, 3},
        {"string_last_pos", {"q", "abc"}, {}, 0},
        {"string_last_pos_ext", {"a", "aXa"}, {2}, 1},
        {"string_last_pos_ext", {"b", "abc"}, {0}, -1},
        {"string_last_pos_ext", {"a", "abc"}, {0}, 0},
        {"string_last_pos_ext", {"z", "abc"}, {3}, 0},
        {"string_last_pos_ext", {"abcd", "abc"}, {3}, 0},
        {"string_count", {"aa", "aaaa"}, {}, 3},
        {"string_count", {"\xC3\xA9", "\xC3\xA9\xC3\xA9"}, {}, 2},
        {"string_count", {"", "abc"}, {}, 3},
    };
    for (const NumberCase& c : cases) {
        std::vector<RValue> args;
        for (const char* t : c.texts)
            args.push_back(S(t));
        for (double n : c.numbers)
            args.push_back(R(n));
        RValue r = CallWith(c.name, args);
        // Stops the test on another kind, since the next line reads the real field directly.
        ASSERT_EQ(RValue_Kind(&r), KIND_REAL) << c.name;
        EXPECT_EQ(r.real, c.expected) << c.name << "(" << c.texts[0] << ")";
    }
}

TEST_F(StringBuiltins, ErrorsAndArgumentConversion)
{
    EXPECT_EQ(ErrorOf("string_set_byte_at", {S("abc"), R(4), R(65)}),
              "string_set_byte_at : index beyond end of string");
    // Position 0 is refused here, although string_byte_at and string_char_at accept it.
    EXPECT_EQ(ErrorOf("string_set_byte_at", {S("abc"), R(0), R(65)}),
              "string_set_byte_at : index beyond end of string");
    // Numbers are read as their text.
    EXPECT_EQ(Real("string_length", {R(12345)}), 5);
    EXPECT_EQ(Text("string_hash_to_newline", {R(7)}), "7");
}

// A field width far beyond any buffer is built safely, and the limits cap what a script can ask for.
TEST_F(StringBuiltins, FormatBuildsLongTextsSafely)
{
    // The width covers the part before the point: 300 characters, the point and 2 decimals make
    // 303.
    std::string wide = Text("string_format", {R(1), R(300), R(2)});
    EXPECT_EQ(wide.size(), 303u);
    EXPECT_EQ(wide.substr(wide.size() - 4), "1.00");
    // Width and decimals are both at the 32-bit maximum, yet the whole text ends at exactly the
    // limit.
    std::string huge = Text("string_format", {R(1), R(2147483647), R(2147483647)});
    EXPECT_EQ(huge.size(), static_cast<size_t>(STRING_FORMAT_MAX_WIDTH));
    // 1e300 has 301 digits before the point, and a width of 0 does not cut them.
    std::string big = String_Format(1e300, 0, 0);
    EXPECT_EQ(big.size(), 301u);
}

TEST_F(StringBuiltins, RepeatRefusesTextsBeyondTheStringLimit)
{
    // 4 bytes times 2^30 is 2^32, which would be 0 in 32-bit arithmetic and slip under the limit.
    EXPECT_EQ(ErrorOf("string_repeat", {S("abcd"), R(1 << 30)}), "string_repeat :: result too large");
}

TEST_F(StringBuiltins, Utf8Routines)
{
    EXPECT_EQ(UTF8_Width(0x41), 1);
    EXPECT_EQ(UTF8_Width(0xC3), 2);
    EXPECT_EQ(UTF8_Width(0xE2), 3);
    EXPECT_EQ(UTF8_Width(0xF0), 4);
    EXPECT_EQ(UTF8_Width(0x80), 2); // a stray continuation byte starts a two-byte sequence
    EXPECT_EQ(UTF8_StrNCmp("abc", "abd", 2), 0);
    EXPECT_EQ(UTF8_StrNCmp("abc", "abd", 3), 'c' - 'd');
    // The text that ends first counts as 0 at that place, so the result is 0 - 'c'.
    EXPECT_EQ(UTF8_StrNCmp("ab", "abc", 3), -'c');
    EXPECT_EQ(UTF8_StrNCmp("x", "y", 0), 0);
    EXPECT_EQ(UTF8_StrICmp("ABC", "abc"), 0);
    // Letters are matched without case, but the difference uses them as written: 68 - 99 = -31,
    // where folded letters would give 1.
    EXPECT_EQ(UTF8_StrICmp("ABD", "abc"), 'D' - 'c');
    const char* hay = "x\xC3\xA9y";
    EXPECT_EQ(UTF8_StrStr(hay, "y"), hay + 3);
    EXPECT_EQ(UTF8_StrStr(hay, ""), hay);
    EXPECT_EQ(UTF8_StrStr("", "a"), nullptr);
    const char* path = "a/b\\c";
    EXPECT_EQ(UTF8_FindLastOf(path, '/', '\\'), path + 3);
    // Searching for 0 finds the terminator itself, at offset 5.
    EXPECT_EQ(UTF8_FindLastOf(path, 0, 0), path + 5);
    EXPECT_EQ(UTF8_FindLastOf("abc", 'z', 'y'), nullptr);
    // The start counts from 0 here, unlike string_delete: characters 1 and 2 are the two-byte one
    // and the first l.
    EXPECT_EQ(UTF8_DeleteChars("h\xC3\xA9llo", 1, 2), "hlo");
    // A sequence cut short by the end of the text stops at the terminator.
    const char cut[] = "a\xE2";
    EXPECT_EQ(UTF8_Length(cut), 2);
    const char* cursor = cut + 1;
    // 0xE2 announces three bytes, but only the terminator follows. A full step would leave the
    // cursor at cut + 4, outside the three-byte array.
    UTF8_DecodeChar(&cursor);
    EXPECT_EQ(cursor, cut + 2);
    char out[8];
    char* w = out;
    UTF8_EncodeChar(&w, 0x1F600);
    EXPECT_EQ(w - out, 4);
    const char* r = out;
    EXPECT_EQ(UTF8_DecodeChar(&r), 0x1F600u);
}

} // namespace

// A count past the size limit raises the built-in's error at once, before any conversion could wrap it.
TEST_F(StringBuiltins, CountsPastTheLimitAreRefusedAsTheNumbersTheyAre)
{
    // Cut to 32 bits, 4294967297 would become 1 and the call would succeed with "a".
    for (double count : {1e10, 4294967297.0, 2147483647.0, double(STRING_MAX_BYTES) + 1}) {
        EXPECT_EQ(ErrorOf("string_repeat", {S("a"), R(count)}), "string_repeat :: result too large") << count;
    }
    EXPECT_EQ(ErrorOf("string_repeat", {S("ab"), R(double(STRING_MAX_BYTES) / 2 + 1)}),
              "string_repeat :: result too large");
    // An empty text repeated any number of times stays empty, so this count raises no error.
    EXPECT_EQ(Text("string_repeat", {S(""), R(1e10)}), "");
    EXPECT_EQ(Text("string_repeat", {S("xyz"), R(5)}), "xyzxyzxyzxyzxyz");
    EXPECT_NE(ErrorOf("array_create", {R(1e10)}).find("too large"), std::string::npos);
}

// The case mappings agree with the C library's wide-character mapping for every character of the 16-bit range
// (under its UTF-8 locale), apart from the sharp s, which has no simple upper case.
TEST(CaseMapping, AgreesWithTheWideCharacterMappingOfTheCLibrary)
{
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    // Copied at once, because the next setlocale call may overwrite the text that the pointer
    // refers to.
    const std::string saved = before != nullptr ? before : "C";
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    int upperDiffer = 0, lowerDiffer = 0;
    for (uint32_t c = 1; c <= 0xFFFF; ++c) {
        // Surrogates are halves of UTF-16 pairs and not characters, so there is no mapping to
        // compare.
        if (c >= 0xD800 && c < 0xE000) continue;
        const uint32_t upper = static_cast<uint32_t>(std::towupper(static_cast<wint_t>(c)));
        const uint32_t lower = static_cast<uint32_t>(std::towlower(static_cast<wint_t>(c)));
        // A C library result above 0xFFFF is taken as "unchanged". The counter moves only on a
        // difference, and only the first five in each direction are reported.
        if (c != 0xDF && Case_ToUpper(c) != (upper <= 0xFFFF ? upper : c) && upperDiffer++ < 5)
            ADD_FAILURE() << std::hex << "upper of U+" << c << ": " << Case_ToUpper(c) << ", the C library " << upper;
        if (Case_ToLower(c) != (lower <= 0xFFFF ? lower : c) && lowerDiffer++ < 5)
            ADD_FAILURE() << std::hex << "lower of U+" << c << ": " << Case_ToLower(c) << ", the C library " << lower;
    }
    EXPECT_EQ(Case_ToUpper(0xDF), 0xDFu);
    // The locale belongs to the whole process, so later tests would otherwise run under C.UTF-8.
    // ADD_FAILURE does not leave the function, so this line is reached after differences too.
    std::setlocale(LC_CTYPE, saved.c_str());
}
