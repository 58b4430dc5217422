// json_parse's direct reader against json-c: every text read both ways (the direct reader with json-c behind it,
// and json-c's tree alone) gives the same value, bit for bit and member for member, or the same refusal; the
// texts of the plain form are read by the direct reader itself.
#include <cstring>
#include <string>
#include <vector>

#include "IoFixture.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "io/Json.h"
#include "objectmodel/JsonDirect.h"
#include "support/CanonicalScalar.h"
#include "support/EditedTexts.h"

namespace {

// A text naming a value completely: kinds, the bits of numbers, the bytes of strings, members in map order.
std::string Canonical(const RValue* v, int depth = 0)
{
    if (depth > 64) return "<deep>";
    std::string scalar;
    if (CanonicalScalar(v, &scalar)) return scalar;
    switch (RValue_Kind(v)) {
    case KIND_ARRAY: {
        std::string s = "[";
        for (int32_t i = 0; v->arr != nullptr && i < v->arr->m_length; ++i)
            s += Canonical(&v->arr->m_elements[i], depth + 1) + ",";
        return s + "]";
    }
    case KIND_OBJECT: {
        std::string s = "{";
        s += v->obj->m_className != nullptr ? v->obj->m_className : "?";
        v->obj->ForEachVariable([&](int32_t id, RValue* cell) {
            s += " ";
            s += Code_Variable_GetName(nullptr, -1, id);
            s += "/" + std::to_string(cell->flags) + ":" + Canonical(cell, depth + 1);
        });
        return s + "}";
    }
    default:
        return "kind" + std::to_string(RValue_Kind(v));
    }
}

// The outcome of one way of reading: "refused" or the canonical value.
template <typename Reader> std::string Outcome(const std::string& text, Reader&& read)
{
    RValue value = RValue_MakeUndefined();
    const bool ok = read(text.c_str(), text.size(), &value);
    std::string outcome = ok ? Canonical(&value) : "refused";
    RValue_Free(&value);
    return outcome;
}

class JsonDirectTest : public IoFixture
{
protected:
    static std::string Both(const std::string& text, std::string* tree)
    {
        *tree = Outcome(text, Json_ParseThroughTree);
        return Outcome(text, Json_Parse);
    }
    static bool TakenDirectly(const std::string& text)
    {
        RValue value = RValue_MakeUndefined();
        const JsonDirectResult result = Json_ParseDirect(text.c_str(), text.size(), &value);
        RValue_Free(&value);
        return result != JsonDirectResult::NotPlain;
    }
};

std::string Nested(int depth, const char* inner)
{
    return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

struct JsonCase
{
    std::string text;
    bool direct; // read by the direct reader itself
};

TEST_F(JsonDirectTest, EveryTextReadsAsJsonCReadsIt)
{
    const std::vector<JsonCase> cases = {
        // The plain form.
        {"{\"id\": 7, \"name\": \"enemy_3\", \"x\": 8.75, \"tags\": [1, 2, 3], \"alive\": true}", true},
        {" [ ] ", true},
        {"{}", true},
        {"[true, false, null, 0, -0, -0.0, 0.5e-3, 1E+2, 123456789012345678]", true},
        {"\t\r\n 42 \n", true},
        {"\"text\"", true},
        {"-12.5e3", true},
        {"1e999", true},  // an infinity, as strtod reads it
        {"-1e999", true},
        {"1e-400", true}, // underflow to 0
        {"4.9e-324", true},
        {"2.2250738585072011e-308", true},
        {"0.1", true},
        {"[1.7976931348623157e308, 9007199254740993]", true},
        // Integers past 64 bits are the doubles they stand for.
        {"[1234567890123456789, 12345678901234567890, -99999999999999999999, 0000000000000000000001]", false},
        {"[12345678901234567890, -99999999999999999999]", true},
        {"[\"escapes \\\" \\\\ \\/ \\b \\f \\n \\r \\t\", \"\\u0041\\u00e9\\u20ac\\uD83D\\uDE00\"]", true},
        {"[\"zero \\u0000 inside\"]", true},
        {"[\"raw\x01\x1f control\"]", true},
        {"\"@i64@4000000000000001$i64$\"", true},
        {"\"@i64@$i64$\"", true},
        {"{\"a\": 1, \"b\": 2, \"a\": 3}", true}, // the last value in the first place
        {"{\"\": 1, \"k\\u00e9y\": {\"deep\": [[], {}]}}", true},
        {Nested(31, "1"), true},
        {Nested(32, ""), true},
        {"{\"doc\": null}", true},
        // json-c's extensions and its own readings: json-c decides.
        {"null", true}, // read directly: a document that is JSON null
        {"NULL", false},
        {"[TRUE, False, Null]", false},
        {"[NaN, nan, Infinity, -infinity, iNfInItY]", false},
        {"['single', 'a\"b']", false},
        {"['12345678901234567890']", false},
        {"{'k': 1}", false},
        {"[1, 2,]", false},
        {"{\"a\": 1,}", false},
        {"[1 /* note */, 2] // end\n", false},
        {"/* lead */ [1]", false},
        {"/* a **/ 1", false},
        {"1 // c", false},
        {"[01, 00.5, 1., 1.e5, -01]", false},
        {"[1e]", false},
        {"[\"\\uD800\"]", false},
        {"[\"\\uD800x\", \"\\uD800\\n\", \"\\uDC00\", \"\\uD800\\uD800\\uDC00\"]", false},
        {"{\"a\\u0000b\": 1}", false},
        {"[1] trailing", false},
        {"truex", false},
        {"-Infinity", false},
        {"12345678901234567890x", false},
        // Refused both ways.
        {"", false},
        {" ", false},
        {"[", false},
        {"[1, 2", false},
        {"{\"a\": ", false},
        {"{\"a\"}", false},
        {"{1: 2}", false},
        {"[,]", false},
        {"{,}", false},
        {"[1 2]", false},
        {"[\"a\"\"b\"]", false},
        {"[\"\\x\"]", false},
        {"['a\\'b']", false},
        {"[\"\\u12\"]", false},
        {"\"unterminated", false},
        {"[-]", false},
        {"[.5]", false},
        {"[+1]", false},
        {"[0x10]", false},
        {"[1.-5]", false},
        {"\v1", false},
        {"\xEF\xBB\xBF[1]", false},
        {"1 /x", false},
        {"nul", false},
        {Nested(32, "1"), false},
        {Nested(40, "[]"), false},
        {std::string("[1,\0 2]", 7), false},
        {std::string("\"a\0b\"", 5), false},
    };
    for (const JsonCase& row : cases) {
        SCOPED_TRACE(row.text);
        std::string tree;
        const std::string ours = Both(row.text, &tree);
        EXPECT_EQ(ours, tree);
        EXPECT_EQ(TakenDirectly(row.text), row.direct);
    }
}

// Integers too long for 64 bits are widened to doubles before json-c reads the text; digits in strings of
// either quote and in comments are left alone (a single-quoted text once had ".0" put into it).
TEST_F(JsonDirectTest, LongIntegersWidenOutsideStringsAndCommentsOnly)
{
    const struct
    {
        const char* text;
        const char* expected;
    } rows[] = {
        {"['12345678901234567890', 12345678901234567890]", "[s\"12345678901234567890\"20,r43e56a95319d63e1,]"},
        {"[\"a'b\", 12345678901234567890, 'c\"d']", "[s\"a'b\"3,r43e56a95319d63e1,s\"c\"d\"3,]"},
        {"[/* 12345678901234567890 */ 1, // 99999999999999999999\n 2]", "[r3ff0000000000000,r4000000000000000,]"},
        {"/* x *//* y */[12345678901234567890]", "[r43e56a95319d63e1,]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        std::string tree;
        EXPECT_EQ(Both(row.text, &tree), row.expected);
        EXPECT_EQ(tree, row.expected);
    }
}

// A document of the benchmark's shape, large enough to grow every table on the way, reads the same both ways.
TEST_F(JsonDirectTest, ALargeDocumentReadsTheSameBothWays)
{
    std::string text = "[";
    for (int i = 0; i < 3000; ++i) {
        if (i > 0) text += ",";
        text += "{\"id\": " + std::to_string(i) + ", \"name\": \"enemy_" + std::to_string(i % 97) +
                "\", \"x\": " + std::to_string(i * 1.25) + ", \"tags\": [1, 2, {\"k" + std::to_string(i % 13) +
                "\": -" + std::to_string(i) + "e-3}], \"alive\": " + (i % 2 ? "true" : "false") + "}";
    }
    text += "]";
    ASSERT_TRUE(TakenDirectly(text));
    std::string tree;
    EXPECT_EQ(Both(text, &tree), tree);
}

// A text that turns out not to be plain deep inside lets go of everything read so far (the sanitizer builds
// see a leak) and is read by json-c whole.
TEST_F(JsonDirectTest, ATextThatIsNotPlainLateIsReadWholeByJsonC)
{
    const std::string text = "[{\"a\": [\"kept\", {\"b\": \"text\"}]}, [1, 2, [3, 'four']]]";
    EXPECT_FALSE(TakenDirectly(text));
    std::string tree;
    const std::string ours = Both(text, &tree);
    EXPECT_EQ(ours, tree);
    EXPECT_NE(ours, "refused");
}

// Texts a few edits away from plain and extended ones (bytes changed, put in or taken out, a fixed sequence)
// read the same both ways: the border between the direct reader's form and json-c's is where they could part.
TEST_F(JsonDirectTest, EditedTextsReadTheSameBothWays)
{
    const std::vector<std::string> seeds = {
        "{\"id\": 7, \"name\": \"e\\u00e9\", \"x\": -8.75e-2, \"tags\": [1, 2, [3]], \"alive\": true, \"n\": null}",
        "[0, -0, 12345678901234567890, 1e999, \"\\uD83D\\uDE00\", {\"a\": {\"b\": []}}]",
        "['x', NaN, -Infinity, TRUE, 01, 1., [1,], {\"a\": 1,}] // c\n",
    };
    const std::string alphabet = "{}[],:\"'\\/*-+.0123456789eEuUdDnNtTfFaAlLsrIi \t\n\r\v\x01\x80";
    for (const std::string& text : EditedTexts(seeds, alphabet, 12345u, 6000)) {
        std::string tree;
        const std::string ours = Both(text, &tree);
        ASSERT_EQ(ours, tree) << text;
    }
}

} // namespace
