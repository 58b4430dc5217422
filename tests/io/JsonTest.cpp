/*
 * Checks JSON writing and parsing, the decoding of JSON into maps and lists, secure map files and
 * CSV loading. Values are built by hand or read from text, then compared as exact text, as
 * described values or against the tree json-c builds. Maps, lists and grids are reached by index
 * through their tables, and a value refers to a map or list as a real holding that index plus a
 * flag in its kind. Built-ins are looked up by name, so a test needs the right set registered
 * before it calls one.
 */
#include <json-c/json.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "IoFixture.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/StringValues.h"
#include "io/Csv.h"
#include "io/DataBuiltins.h"
#include "io/FileAreaInstall.h"
#include "io/Json.h"
#include "library/DsBuiltins.h"
#include "library/DsGrid.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/FileAreaServices.h"
#include "objectmodel/Properties.h"
#include "script/BuiltinFunctions.h"

using dstest::Describe;
using dstest::ErrorOf;
using dstest::Val;

namespace {

class JsonTest : public IoFixture
{
protected:
    // The function table is emptied before the data file functions are registered. A test that
    // needs other built-ins has to swap the table itself, as the secure map test does.
    void SetUp() override
    {
        IoFixture::SetUp();
        Code_Function_Free();
        InitDataFileFunctions();
    }
    // Takes back the services the secure map test installs, so they do not carry over into the
    // next test.
    void TearDown() override
    {
        FileArea_InstallServices(nullptr);
        Code_Function_Free();
        IoFixture::TearDown();
    }

    static std::string Stringify(const RValue& v) { return Json_Stringify(&v); }

    // Runs json_parse on the text; the run-time error text, or "" with the value in *out.
    static std::string Parse(const std::string& text, Val& out)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find("json_parse", &id));
        Val arg(text.c_str());
        // The routine is entered directly, with no self or other instance and one argument;
        // ErrorOf turns a raised run-time error into text.
        return ErrorOf([&] { Code_Function_Entry(id)->routine(out.v, nullptr, nullptr, 1, &arg.v); });
    }

    // Wraps the pointer by setting the fields directly, so the value is just another reference to
    // the same object.
    static RValue ObjectValue(ZBObjectBase* o)
    {
        RValue v;
        v.obj = o;
        v.flags = 0;
        v.kind = KIND_OBJECT;
        return v;
    }

    static RValue* Member(const RValue& object, const char* name)
    {
        bool found = false;
        return Object_FindMemberIfPresent(object.obj, name, &found);
    }
};

TEST_F(JsonTest, StringifyGoldenTexts)
{
    ZBObjectBase* o = JS_NewPlainObject();
    Val list;
    RValue_MakeNewArray(&list.v);
    // One element for each way a scalar is written here: a real gets ".0", a bool is a word,
    // undefined becomes null and a 32-bit integer stays without a decimal point.
    RValue elements[] = {RValue_MakeReal(1), RValue_MakeBool(true), RValue_MakeUndefined(), RValue_MakeInt32(-4)};
    for (int i = 0; i < 4; ++i)
        RValue_SetArrayElementNoCopy(&list.v, &elements[i], nullptr, i);
    {
        GCOwnerScope owner(o);
        o->AddValue("list", &list.v, 7);
    }
    RValue object = ObjectValue(o);
    EXPECT_EQ(Stringify(object), "{ \"list\": [ 1.0, true, null, -4 ] }");

    // Reals are written with up to 32 significant digits, which is why 0.1 shows the digits of its
    // nearest double. JSON has no number for infinities and NaN, so they become quoted words.
    const std::pair<double, const char*> numbers[] = {
        {1, "1.0"},
        {2.5, "2.5"},
        {0.1, "0.10000000000000000555111512312578"},
        {1e21, "1000000000000000000000.0"},
        {INFINITY, "\"infinity\""},
        {-INFINITY, "\"-infinity\""},
        {NAN, "\"nan\""},
    };
    for (const auto& [d, text] : numbers)
        EXPECT_EQ(Stringify(RValue_MakeReal(d)), text) << d;
    // A 64-bit integer takes one of three forms. 2147483646 and -1 fit in 32 bits and stay plain
    // integers; 2^40 does not, but a double holds it exactly, so it is written as a real; 2^62 + 1
    // needs more than a double's 53 bits, so it becomes a tagged text with its hexadecimal digits.
    EXPECT_EQ(Stringify(RValue_MakeInt64(int64_t{1} << 40)), "1099511627776.0");
    EXPECT_EQ(Stringify(RValue_MakeInt64((int64_t{1} << 62) + 1)), "\"@i64@4000000000000001$i64$\"");
    EXPECT_EQ(Stringify(RValue_MakeInt64(2147483646)), "2147483646");
    EXPECT_EQ(Stringify(RValue_MakeInt64(-1)), "-1");
    Val text("tab\there/\"q\"\x01");
    EXPECT_EQ(Stringify(text.v), "\"tab\\there\\/\\\"q\\\"\\u0001\"");
    EXPECT_EQ(Stringify(RValue_MakeUndefined()), "null");

    ZBObjectBase* empty = JS_NewPlainObject();
    EXPECT_EQ(Stringify(ObjectValue(empty)), "{ }");
    Val none;
    RValue_MakeNewArray(&none.v);
    EXPECT_EQ(Stringify(none.v), "[ ]");
}

// Numbers are written as "%.32g" writes them (".0" added when there is no '.'), exponent forms included.
TEST_F(JsonTest, NumbersAreWrittenAsThePrintfForm)
{
    // Chosen around the edges: both zeros, the smallest subnormal, the largest double, and powers
    // of ten where "%g" changes form. With 32 digits the exponent form starts at exponent 32 and
    // below -4, so 1e31 is written out while 1e32 and 1e-5 are not.
    std::vector<double> values = {0.0,      -0.0,    1.0,     -1.0,   0.1,     1.0 / 3,  2.5e-5,  1e-5,
                                  1e-7,     1e-300,  5e-324,  2.2250738585072014e-308, 1.7976931348623157e308,
                                  1e15,     1e16,    1e21,    1e22,   1e31,    1e32,     1e33,    123456.789,
                                  -9.87e-12, 4503599627370496.5, 999999999999999.0, -999999999999999.0, -42.0, 12345.0, 0.999999, 9007199254740993.0, 0.5,   65536.0, 1e100};
    // A xorshift generator with a fixed start, so each run tests the same values. It must not
    // start at zero, which it would never leave. Using the bits as a double spreads the values
    // over the whole exponent range; infinities and NaN are skipped because they are not written
    // as numbers.
    uint64_t bits = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 4000; ++i) {
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) values.push_back(d);
    }
    for (double d : values) {
        // The longest form, with a sign, 32 digits, a point and a three-digit exponent, takes 39
        // characters, so 64 are enough.
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.32g", d);
        std::string text = expected;
        if (text.find('.') == std::string::npos) text += ".0";
        ASSERT_EQ(Json_WriteDouble(d), text) << expected;
    }
    // Literal texts, so these cases do not depend on the platform's snprintf. The double nearest
    // 1e33 lies just below it, which is why its exponent reads 32.
    EXPECT_EQ(Json_WriteDouble(1e-5), "1.0000000000000000818030539140313e-05");
    EXPECT_EQ(Json_WriteDouble(1e33), "9.9999999999999994557523098704282e+32");
    EXPECT_EQ(Json_WriteDouble(1e22), "10000000000000000000000.0");
    EXPECT_EQ(Json_WriteDouble(1e32), "1.0000000000000000536616220439347e+32");
}

// The writer goes straight from values to text; the text is the one the json-c tree of the same value writes,
// for maps and lists nested in each other, maps whose keys give the same text, and every scalar form.
TEST_F(JsonTest, StringifyWritesWhatTheJsonTreeWrites)
{
    const int32_t nested = Json_DecodeToDsMap(
        "{ \"name\": \"tab\\there\\/\\\"q\\\"\\u0001\", \"list\": [ 1, 2.5, null, true, { \"k\": [ ] } ], "
        "\"inner\": { \"x\": -0.125, \"big\": 1e300 }, \"empty\": { } }",
        -1);
    // A negative index means the text did not decode, and the references built below would then
    // name no map.
    ASSERT_GE(nested, 0);

    // A map with a number key and a text key that read the same: json-c keeps one member for them.
    auto* clashing = new CDS_Map();
    {
        // The real 1 and the text "1" are different keys in the map but give the same member name
        // in JSON.
        Val one(1.0), oneText("1"), two(2.0), a("a"), b("b");
        clashing->Add(&one.v, &a.v);
        clashing->Add(&oneText.v, &b.v);
        clashing->Add(&two.v, &two.v);
    }
    const int32_t clashIndex = DsMap_AllocIndex();
    DS_MapTable().Set(clashIndex, clashing);

    ZBObjectBase* o = JS_NewPlainObject();
    RValue self = ObjectValue(o);
    // The kind flag is what makes this real a reference to a map; without it the index would be
    // written as a number.
    RValue nestedRef = RValue_MakeReal(nested);
    nestedRef.kind |= DS_VALUE_FLAG_MAP;
    RValue clashRef = RValue_MakeReal(clashIndex);
    clashRef.kind |= DS_VALUE_FLAG_MAP;
    // The tables start empty, so this index names no list. The writer and the tree have to agree
    // on a dangling reference too.
    RValue missingList = RValue_MakeReal(987654);
    missingList.kind |= DS_VALUE_FLAG_LIST;
    Val list;
    RValue_MakeNewArray(&list.v);
    RValue elements[] = {RValue_MakeInt64(int64_t{1} << 40), RValue_MakeInt64((int64_t{1} << 62) + 1),
                         RValue_MakeInt64(-7), RValue_MakeInt32(-4), RValue_MakeBool(false), RValue_MakeReal(NAN),
                         RValue_MakeReal(-INFINITY), RValue_MakePtr(nullptr), RValue_MakeUndefined(), missingList};
    for (int i = 0; i < 10; ++i)
        RValue_SetArrayElementNoCopy(&list.v, &elements[i], nullptr, i);
    {
        GCOwnerScope owner(o);
        // The object holds itself, so both ways of writing also have to end on a cycle.
        o->AddValue("me", &self, 7);
        o->AddValue("map", &nestedRef, 7);
        o->AddValue("clash", &clashRef, 7);
        o->AddValue("values", &list.v, 7);
    }
    const RValue* cases[] = {&self, &nestedRef, &clashRef, &list.v};
    for (const RValue* c : cases) {
        // The tree is a reference of the test's own and is given back once its text has been
        // taken.
        json_object* tree = Json_FromValue(c);
        const std::string expected = Json_Write(tree);
        json_object_put(tree);
        EXPECT_EQ(Stringify(*c), expected);
    }
    // Encoding by index and writing a flagged reference to the same map must give the same text.
    EXPECT_EQ(Json_Encode(clashIndex), Stringify(clashRef));
}

// The outer object is written normally; when the writer meets the same object again inside it, it
// writes null instead of descending, which ends the recursion.
TEST_F(JsonTest, AStructHoldingItselfEndsInNull)
{
    ZBObjectBase* o = JS_NewPlainObject();
    RValue self = ObjectValue(o);
    {
        GCOwnerScope owner(o);
        o->AddValue("me", &self, 7);
    }
    EXPECT_EQ(Stringify(self), "{ \"me\": null }");
}

TEST_F(JsonTest, ParseRoundTripsAndErrors)
{
    Val doc;
    // The tagged text in the list comes back as the 64-bit integer 2^62 + 1, undoing the form
    // Stringify uses for integers a double cannot hold.
    ASSERT_EQ(Parse("{ \"name\": \"Ada\", \"scores\": [ 3, 2.5, \"@i64@4000000000000001$i64$\" ], \"off\": null }",
                    doc),
              "");
    ASSERT_EQ(RValue_Kind(&doc.v), KIND_OBJECT);
    EXPECT_STREQ(doc.v.obj->m_className, "___struct___");
    EXPECT_EQ(Describe(Member(doc.v, "name")), "\"Ada\"");
    // A null member is present with the pointer kind, so it can be told from a member that does
    // not exist.
    EXPECT_EQ(RValue_Kind(Member(doc.v, "off")), KIND_PTR);
    RValue* scores = Member(doc.v, "scores");
    ASSERT_EQ(RValue_Kind(scores), KIND_ARRAY);
    ASSERT_EQ(scores->arr->m_length, 3);
    EXPECT_EQ(Describe(&scores->arr->m_elements[0]), "real 3.000000");
    EXPECT_EQ(Describe(&scores->arr->m_elements[1]), "real 2.500000");
    EXPECT_EQ(Describe(&scores->arr->m_elements[2]), "int64 4611686018427387905");
    // Written back, the document reads the same.
    Val again;
    // The two documents are separate objects, so they are compared by the text they write.
    ASSERT_EQ(Parse(Stringify(doc.v), again), "");
    EXPECT_EQ(Stringify(again.v), Stringify(doc.v));

    Val value;
    // A bare true at the top level is described as the real 1, not as a bool.
    EXPECT_EQ(Parse("true", value), "");
    EXPECT_EQ(Describe(&value.v), "real 1.000000");
    // The words written for infinities are not turned back into numbers; they stay texts.
    EXPECT_EQ(Parse("\"infinity\"", value), "");
    EXPECT_EQ(Describe(&value.v), "\"infinity\"");
    EXPECT_EQ(Parse("12345678901", value), "");
    EXPECT_EQ(Describe(&value.v), "real 12345678901.000000");
    // Integers that do not fit in 64 bits read as the doubles they stand for, never saturated; inside texts and
    // after a decimal point nothing changes.
    EXPECT_EQ(Parse("123456789012345678901234567890", value), "");
    ASSERT_EQ(RValue_Kind(&value.v), KIND_REAL);
    EXPECT_DOUBLE_EQ(value.v.real, 1.2345678901234568e29);
    EXPECT_EQ(Parse("-99999999999999999999", value), "");
    EXPECT_DOUBLE_EQ(value.v.real, -1e20);
    // The same long digits stay a text when quoted, and the long fraction and the exponent form
    // are read as ordinary doubles.
    EXPECT_EQ(Parse("[\"123456789012345678901234567890\", 0.123456789012345678901, 1e300]", value), "");
    ASSERT_EQ(RValue_Kind(&value.v), KIND_ARRAY);
    EXPECT_EQ(Describe(&value.v.arr->m_elements[0]), "\"123456789012345678901234567890\"");
    EXPECT_DOUBLE_EQ(value.v.arr->m_elements[1].real, 0.123456789012345678901);
    EXPECT_DOUBLE_EQ(value.v.arr->m_elements[2].real, 1e300);
    // "null" is well-formed JSON, yet json_parse reports it as an error like the broken texts.
    for (const char* bad : {"null", "", "{ \"a\": ", "[1, 2", "nul"}) {
        Val out;
        EXPECT_EQ(Parse(bad, out), "JSON parse error") << bad;
    }
    Val out;
    // An argument that is not a string raises a message of its own rather than the parse error.
    Val number(3.0);
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("json_parse", &id));
    EXPECT_EQ(ErrorOf([&] { Code_Function_Entry(id)->routine(out.v, nullptr, nullptr, 1, &number.v); }),
              "json_parse : expects a string argument");
}

TEST_F(JsonTest, DecodeIntoMapsAndLists)
{
    struct Case
    {
        const char* text;
        const char* defaultValue;
    };
    // A text that is not an object is kept under the key "default": " 12 " stays a text with its
    // spaces instead of becoming a number. An object decodes to its own members, so the last row
    // finds its own "default".
    const Case cases[] = {{"hello", "\"hello\""}, {" 12 ", "\" 12 \""}, {"{ \"default\": 2 }", "real 2.000000"}};
    for (const Case& c : cases) {
        Val arg(c.text);
        int32_t map = Json_Decode(&arg.v);
        ASSERT_GE(map, 0) << c.text;
        CDS_Map* m = DS_MapTable().Get(map);
        Val key("default");
        DsMapEntry* e = m->Find(&key.v);
        ASSERT_NE(e, nullptr) << c.text;
        EXPECT_EQ(Describe(&e->value), c.defaultValue);
    }
    // A quoted text cannot be wrapped into a string member either way: nothing decodes.
    Val quoted("\"quoted\"");
    EXPECT_EQ(Json_Decode(&quoted.v), -1);
    // A real argument is first turned into text with two decimals, then wrapped like any other
    // text.
    Val three(3.0);
    int32_t numberMap = Json_Decode(&three.v);
    Val key("default");
    EXPECT_EQ(Describe(&DS_MapTable().Get(numberMap)->Find(&key.v)->value), "\"3.00\"");

    // A top-level array is stored under "default" as a list reference. The flag in its kind marks
    // it as a list, its real is the index in the list table, and the object inside the array
    // becomes a map reference in turn.
    Val array("[ 1, null, { \"k\": \"v\" } ]");
    int32_t arrayMap = Json_Decode(&array.v);
    RValue& inner = DS_MapTable().Get(arrayMap)->Find(&key.v)->value;
    ASSERT_NE(inner.kind & DS_VALUE_FLAG_LIST, 0u);
    CDS_List* list = DS_ListTable().Get(static_cast<int32_t>(inner.real));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Size(), 3);
    EXPECT_EQ(Describe(list->Get(1)), "undefined");
    EXPECT_NE(list->Get(2)->kind & DS_VALUE_FLAG_MAP, 0u);

    Val withNull("{ \"gone\": null }");
    int32_t nullMap = Json_Decode(&withNull.v);
    Val gone("gone");
    EXPECT_EQ(RValue_Kind(&DS_MapTable().Get(nullMap)->Find(&gone.v)->value), KIND_PTR);

    // The map writes back as the object it came from.
    EXPECT_EQ(Json_Encode(nullMap), "{ \"gone\": null }");
    // An index without a map encodes to an empty text. Json_DecodeToDsMap returns -1 for broken
    // text, where Json_Decode wraps a text such as "hello".
    EXPECT_EQ(Json_Encode(-1), "");
    EXPECT_EQ(Json_DecodeToDsMap("{ broken", -1), -1);
}

TEST_F(JsonTest, SecureMapFilesRoundTripAndRefuseDamage)
{
    // The secure map calls need the file services, and they are registered with the data structure
    // functions, so the table set up by the fixture is replaced.
    FileArea_InstallOwnServices();
    Code_Function_Free();
    InitDSFunctions();
    // A pair is given as key, number and text; a null text leaves the number as the value, so
    // "best" is 42 and "name" is "Ada".
    int32_t map = DsMap_CreateWithPairs(2, "best", 42.0, nullptr, "name", 0.0, "Ada");
    // Takes over the arguments and frees them after the call, so callers pass fresh values. A
    // result that is not a real gives -999, which cannot be mistaken for an index or for the -1 of
    // a refused load.
    auto call = [](const char* name, std::vector<RValue> args) {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        Val result;
        Code_Function_Entry(id)->routine(result.v, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        for (auto& a : args)
            RValue_Free(&a);
        return RValue_Kind(&result.v) == KIND_REAL ? result.v.real : -999;
    };
    auto text = [](const char* t) {
        RValue v;
        RValue_InitString(&v, t);
        return v;
    };
    call("ds_map_secure_save", {RValue_MakeReal(map), text("secure.dat")});
    std::string stored = ReadFile(m_save + "secure.dat");
    // Stops here if the file is too short for the edits below, which change the byte at 3 and keep
    // the first 40 bytes.
    ASSERT_GT(stored.size(), 80u);
    double loaded = call("ds_map_secure_load", {text("secure.dat")});
    ASSERT_GE(loaded, 0);
    // The loaded map is compared by its JSON text, since its index says nothing about its
    // contents.
    EXPECT_EQ(Json_Encode(static_cast<int32_t>(loaded)), Json_Encode(map));

    // Another machine's key, or a cut-short file, is refused.
    std::string damaged = stored;
    // The replacement always differs from the stored character: 'a' becomes 'b', and anything else
    // becomes 'a'.
    damaged[3] = damaged[3] == 'a' ? 'b' : 'a';
    PutSaveFile("damaged.dat", damaged);
    EXPECT_EQ(call("ds_map_secure_load", {text("damaged.dat")}), -1);
    PutSaveFile("short.dat", stored.substr(0, 40));
    EXPECT_EQ(call("ds_map_secure_load", {text("short.dat")}), -1);
    EXPECT_EQ(call("ds_map_secure_load", {text("missing.dat")}), -1);
}

TEST_F(JsonTest, CsvIntoGrids)
{
    // Mixes both line endings, a comma inside quotes and doubled quotes that stand for one. The
    // line break at the end adds no row, so the grid is 2 wide and 3 high.
    PutBundleFile("table.csv", "name,score\r\n\"Doe, J\",\"say \"\"hi\"\"\"\nlast,1\n");
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("load_csv", &id));
    Val result;
    Val name("table.csv");
    Code_Function_Entry(id)->routine(result.v, nullptr, nullptr, 1, &name.v);
    // The built-in returns the grid's index as a real.
    CDS_Grid* grid = DS_GridTable().Get(static_cast<int32_t>(result.v.real));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->m_width, 2);
    EXPECT_EQ(grid->m_height, 3);
    // Cells are addressed by column, then row, and the heading line is row 0.
    EXPECT_EQ(Describe(grid->Cell(0, 1)), "\"Doe, J\"");
    EXPECT_EQ(Describe(grid->Cell(1, 1)), "\"say \"hi\"\"");
    // Digits are kept as text; nothing is converted to a real.
    EXPECT_EQ(Describe(grid->Cell(1, 2)), "\"1\"");
    EXPECT_EQ(Support_LoadCSV("missing.csv"), -1);
    Val number(1.0);
    EXPECT_EQ(ErrorOf([&] { Code_Function_Entry(id)->routine(result.v, nullptr, nullptr, 1, &number.v); }),
              "load_csv - parameter should be a filename");
}

} // namespace
