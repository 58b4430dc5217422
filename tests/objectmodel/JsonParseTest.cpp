// JSON.parse reads standard JSON straight into objects and Array objects and hands every other text to json-c's
// tree: every text gives, through JSON.parse, the value (bit for bit, member for member, flags and prototypes
// included) or the SyntaxError that the tree's conversion alone gives; the texts of the plain form are read
// without the tree.
#include <cstring>
#include <string>
#include <vector>

#include "StandardFixture.h"
#include "core/VariableNames.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/JsonDirect.h"
#include "objectmodel/JsonObject.h"
#include "support/CanonicalScalar.h"
#include "support/EditedTexts.h"

namespace {

class JsonParseTest : public StandardFixture
{
protected:
    // A text naming a value completely: kinds, the bits of numbers, the bytes of strings, members in map order
    // with their flags, an object's class and prototype, an Array's elements with their flags.
    static std::string Canonical(const RValue* v, int depth = 0)
    {
        if (depth > 64) return "<deep>";
        std::string scalar;
        if (CanonicalScalar(v, &scalar)) return scalar;
        switch (RValue_Kind(v)) {
        case KIND_OBJECT: {
            ZBObjectBase* o = v->obj;
            std::string s = "{";
            s += o->m_className != nullptr ? o->m_className : "?";
            s += o->m_prototype == g_JSArrayPrototype    ? " <Array.prototype>"
                 : o->m_prototype == g_JSObjectPrototype ? " <Object.prototype>"
                                                         : " <other>";
            s += o->IsExtensible() ? " ext" : " fixed";
            if (ZBObjectBase* store = JS_ElementStoreOf(o); store != nullptr && JS_HasClass(o, "Array")) {
                s += " members " + std::to_string(o->VariableCount()) + " [";
                for (uint32_t i = 0; i < store->m_slotCount; ++i)
                    s += std::to_string(store->m_slots[i].flags) + ":" + Canonical(&store->m_slots[i], depth + 1) + ",";
                return s + "]}";
            }
            o->ForEachVariable([&](int32_t id, RValue* cell) {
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

    // The text through json-c's tree alone: the value or the error raised.
    std::string ThroughTree(const std::string& text)
    {
        RValue v = RValue_MakeUndefined();
        const std::string raised =
            Raised([&] { JS_JsonParseThroughTree(v, text.c_str(), static_cast<int>(text.size())); });
        return raised != "<no error>" ? raised : Canonical(&v);
    }
    // The text read directly, or "not plain".
    static std::string Directly(const std::string& text)
    {
        RValue v = RValue_MakeUndefined();
        if (JS_JsonParseDirect(text.data(), text.size(), &v) != JsonDirectResult::Value) return "not plain";
        return Canonical(&v);
    }
    // JSON.parse of a script string holding the text.
    std::string Parsed(const std::string& text)
    {
        RValue s = RValue_MakeUndefined();
        RValue_SetString(&s, text.c_str());
        Keep(s);
        RValue v = RValue_MakeUndefined();
        const std::string raised = Raised([&] { v = Call(Obj(Global("JSON")), "parse", {s}); });
        return raised != "<no error>" ? raised : Canonical(&v);
    }
};

std::string Nested(int depth, const char* inner)
{
    return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

struct JsonCase
{
    std::string text;
    bool direct; // read without the tree
};

TEST_F(JsonParseTest, EveryTextReadsAsTheTreeReadsIt)
{
    const std::vector<JsonCase> cases = {
        {"{\"id\": 7, \"name\": \"enemy_3\", \"x\": 8.75, \"tags\": [1, 2, 3], \"alive\": true}", true},
        {" [ ] ", true},
        {"{}", true},
        {"null", true},
        {"{\"n\": null, \"a\": [null]}", true},
        {"[true, false, null, 0, -0, -0.0, 0.5e-3, 1E+2, 123456789012345678]", true},
        {"\t\r\n 42 \n", true},
        {"\"text\"", true},
        {"[1e999, -1e999, 1e-400, 4.9e-324, 0.1, 1.7976931348623157e308, 9007199254740993]", true},
        // Integers past 18 digits: held at the end of json-c's signed range when negative, of its unsigned range
        // else.
        {"[1234567890123456789, 9223372036854775807, 9223372036854775808, 12345678901234567890]", true},
        {"[18446744073709551615, 18446744073709551616, 99999999999999999999, 123456789012345678901234567890]", true},
        {"[-9223372036854775808, -9223372036854775809, -99999999999999999999]", true},
        {"[\"escapes \\\" \\\\ \\/ \\b \\f \\n \\r \\t\", \"\\u0041\\u00e9\\u20ac\\uD83D\\uDE00\"]", true},
        {"[\"zero \\u0000 inside\"]", true},
        {"[\"@i64@4000000000000001$i64$\", \"@i64@$i64$\", \"@i64@ff$i64\"]", true},
        // Names as the define-own hook takes them: repeated ones (the last value in the first place), the empty
        // name, names of built-in variables, of prototypes and of an Array's members.
        {"{\"a\": 1, \"b\": 2, \"a\": 3}", true},
        {"{\"a\": {\"deep\": [1]}, \"a\": [2], \"a\": {}}", true},
        {"{\"\": 1, \"k\\u00e9y\": {\"deep\": [[], {}]}}", true},
        {"{\"x\": 1, \"y\": [2], \"depth\": 3, \"score\": {\"x\": 4}}", true},
        {"{\"__proto__\": {\"a\": 1}, \"constructor\": 2, \"prototype\": 3, \"length\": 4, \"0\": 5}", true},
        {"[{\"length\": 9}, [[\"x\"], {\"0\": [1]}]]", true},
        {Nested(31, "1"), true},
        {Nested(32, ""), true},
        // json-c's own readings and the errors: the tree decides.
        {"NULL", false},
        {"[NaN, Infinity, -infinity]", false},
        {"['single', 'a\"b']", false},
        {"{'k': 1}", false},
        {"[1, 2,]", false},
        {"[1 /* note */, 2] // end\n", false},
        {"[01, 1., -01]", false},
        {"[0000000000000000000001, 12345678901234567890123]", false},
        {"[\"\\uD800\"]", false},
        {"[1] trailing", false},
        {"1 x", false},
        {"truex", false},
        {"", false},
        {" ", false},
        {"[", false},
        {"{", false},
        {"{\"a\": ", false},
        {"[1 2]", false},
        {"[-]", false},
        {"\xEF\xBB\xBF[1]", false},
        {Nested(32, "1"), false},
    };
    for (const JsonCase& row : cases) {
        SCOPED_TRACE(row.text);
        const std::string tree = ThroughTree(row.text);
        const std::string direct = Directly(row.text);
        EXPECT_EQ(direct != "not plain", row.direct);
        if (row.direct) {
            EXPECT_EQ(direct, tree);
        }
        EXPECT_EQ(Parsed(row.text), tree);
    }
}

// The bytes after a zero byte are the tree's to read (the direct reader takes no text holding one).
TEST_F(JsonParseTest, TextsHoldingAZeroByteAreTheTreesToRead)
{
    for (const std::string& text : {std::string("[1,\0 2]", 7), std::string("\"a\0b\"", 5), std::string("1\0", 2)})
        EXPECT_EQ(Directly(text), "not plain");
}

// A document of the benchmark's shape, large enough to grow every table on the way, reads the same both ways;
// the names its objects repeat are the same members in every object.
TEST_F(JsonParseTest, ALargeDocumentReadsTheSameBothWays)
{
    std::string text = "[";
    for (int i = 0; i < 3000; ++i) {
        if (i > 0) text += ",";
        text += "{\"id\": " + std::to_string(i) + ", \"name\": \"enemy_" + std::to_string(i % 97) +
                "\", \"x\": " + std::to_string(i * 1.25) + ", \"tags\": [1, 2, {\"k" + std::to_string(i % 113) +
                "\": -" + std::to_string(i) + "e-3}], \"alive\": " + (i % 2 ? "true" : "false") + "}";
    }
    text += "]";
    const std::string direct = Directly(text);
    ASSERT_NE(direct, "not plain");
    EXPECT_EQ(direct, ThroughTree(text));
}

// Texts a few edits away from plain and extended ones read the same both ways: the border between the direct
// reader's form and json-c's is where they could part.
TEST_F(JsonParseTest, EditedTextsReadTheSameBothWays)
{
    const std::vector<std::string> seeds = {
        "{\"id\": 7, \"name\": \"e\\u00e9\", \"x\": -8.75e-2, \"tags\": [1, 2, [3]], \"alive\": true, \"n\": null}",
        "[0, -0, 12345678901234567890, -99999999999999999999, 1e999, \"\\uD83D\\uDE00\", {\"a\": {\"b\": []}}]",
        "{\"a\": 1, \"a\": [2, {\"x\": 3, \"x\": 4}], \"__proto__\": {}}",
    };
    const std::string alphabet = "{}[],:\"'\\/*-+.0123456789eEuUnNtTfFaAlLsrIixy \t\n\r\v\x01\x80";
    for (const std::string& text : EditedTexts(seeds, alphabet, 54321u, 3000)) {
        ASSERT_EQ(Parsed(text), ThroughTree(text)) << text;
    }
}

} // namespace
