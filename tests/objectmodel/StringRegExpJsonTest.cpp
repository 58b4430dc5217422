// String (UTF-16 positions, wrappers and their index members, case mapping, trim, fromCharCode), RegExp over
// PCRE (flags, byte offsets, lastIndex, a search without a compiled pattern ends), the pattern members (byte
// offsets, the replacement templates, split) and JSON (parse into objects and Array objects, its
// SyntaxErrors, stringify as json_stringify).
#include <json-c/json.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

#include "StandardFixture.h"
#include "core/MemoryManager.h"
#include "io/Json.h"
#include "library/VariableFunctions.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/RegExpObject.h"
#include "platform/Threads.h"
#include "support/ConsoleCapture.h"

namespace {

class StringRegExpJsonTest : public StandardFixture
{
protected:
    RValue Wrapper(const char* text) { return Construct(StandardFixture::Global("String"), {Str(text)}); }
    // 'text'.member(args...) as the interpreter calls it: on the wrapper ToObject makes.
    RValue On(const char* text, const char* member, std::initializer_list<RValue> args = {})
    {
        RValue s = Str(text);
        RValue o = RValue_MakeOfKind(KIND_UNSET);
        F_JS_ToObject(&o, &s);
        return Call(o, member, args);
    }
    std::string OnText(const char* text, const char* member, std::initializer_list<RValue> args = {})
    {
        return Text(On(text, member, args));
    }
    RValue Re(const char* pattern, const char* flags = nullptr)
    {
        return flags != nullptr ? Construct(StandardFixture::Global("RegExp"), {Str(pattern), Str(flags)})
                                : Construct(StandardFixture::Global("RegExp"), {Str(pattern)});
    }
    static std::string Elements(const RValue& array)
    {
        if (Kind(array) == KIND_NULL) return "null";
        std::string s;
        ZBObjectBase* store = JS_ElementStoreOf(array.obj);
        for (uint32_t i = 0; store != nullptr && i < store->m_slotCount; ++i) {
            if (i > 0) s += "|";
            s += Text(store->m_slots[i]);
        }
        return s;
    }
    RValue Parse(const char* text) { return Call(Obj(StandardFixture::Global("JSON")), "parse", {Str(text)}); }
};

const char* const kEmojiText = "a\xF0\x9F\x98\x80"
                               "b"; // 'a😀b'

void ReturnsUndefined(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = RValue_MakeUndefined();
}
std::vector<std::string> g_replacerArgs;
void Replacer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    g_replacerArgs.clear();
    for (int32_t i = 0; i < argc; ++i) {
        RValue t = RValue_MakeOfKind(KIND_UNSET);
        F_JS_ToString(&t, &args[i]);
        g_replacerArgs.emplace_back(t.str->m_text != nullptr ? t.str->m_text : "");
        RValue_Free(&t);
    }
    RValue_SetString(&result, "<>");
}

TEST_F(StringRegExpJsonTest, Utf16Positions)
{
    EXPECT_EQ(Get(Wrapper(kEmojiText).obj, "length").real, 4);
    EXPECT_EQ(On(kEmojiText, "charCodeAt", {Num(1)}).real, 0xD83D);
    EXPECT_EQ(On(kEmojiText, "charCodeAt", {Num(2)}).real, 0xDE00);
    EXPECT_EQ(OnText(kEmojiText, "charAt", {Num(1)}), "\xED\xA0\xBD");
    EXPECT_EQ(OnText(kEmojiText, "slice", {Num(1), Num(3)}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(On(kEmojiText, "indexOf", {Str("b")}).real, 3);
    EXPECT_EQ(OnText("abc", "charAt", {Num(5)}), "");
    EXPECT_EQ(On("abc", "charCodeAt", {Num(5)}).real, 0);
    EXPECT_EQ(On("abc", "charCodeAt", {Num(-1)}).real, 0);
    EXPECT_EQ(On("abcabc", "indexOf", {Str("c"), Num(3)}).real, 5);
    EXPECT_EQ(On("abc", "indexOf", {Str(""), Num(9)}).real, 3);
    EXPECT_EQ(On("abcax", "lastIndexOf", {Str("ab")}).real, 0);
    EXPECT_EQ(On("abc", "lastIndexOf", {Str("a"), Num(-5)}).real, -1);
    EXPECT_EQ(On("abc", "lastIndexOf", {Str("")}).real, 3);
    EXPECT_EQ(OnText("abcdef", "slice", {Num(-2)}), "ef");
    EXPECT_EQ(OnText("abcdef", "slice", {Num(4), Num(1)}), "");
    EXPECT_EQ(OnText("abcdef", "substring", {Num(4), Num(1)}), "bcd");
    EXPECT_EQ(OnText("abcdef", "substring", {Num(-3), Num(2)}), "ab");
    EXPECT_EQ(OnText("a", "concat", {Num(1), RValue_MakeOfKind(KIND_NULL)}), "a1null");
    EXPECT_EQ(On("b", "localeCompare", {Str("a")}).real, 1);
}

TEST_F(StringRegExpJsonTest, CaseTrimAndFromCharCode)
{
    EXPECT_EQ(OnText("\xC3\x89"
                     "COLE",
                     "toLowerCase"),
              "\xC3\xA9"
              "cole");
    EXPECT_EQ(OnText("\xC3\x9F", "toUpperCase"), "\xC3\x9F");
    EXPECT_EQ(OnText(" \t x \x0B", "trim"), "x \x0B");
    EXPECT_EQ(OnText("\xE2\x80\xA9x\xC2\xA0", "trim"), "x");
    EXPECT_EQ(Raised([&] { On("a", "toLocaleUpperCase"); }), "ReferenceError: unimplemented function");
    ZBObjectBase* string = StandardFixture::Global("String");
    EXPECT_EQ(Text(Call(Obj(string), "fromCharCode", {Num(0xD83D), Num(0xDE00)})), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Text(Call(Obj(string), "fromCharCode", {Num(65), Num(0), Num(66)})), "A");
    EXPECT_EQ(Text(Call(Obj(string), "fromCharCode", {Num(0x10041)})), "A");
    for (uint32_t cp : {0x0Bu, 0x2028u, 0x2029u, 0x3000u, 0xFEFFu, 0x200Bu, 0x0903u})
        EXPECT_TRUE(JS_IsWhiteSpace(cp)) << cp;
    for (uint32_t cp : {0x85u, static_cast<uint32_t>('A')})
        EXPECT_FALSE(JS_IsWhiteSpace(cp)) << cp;
}

TEST_F(StringRegExpJsonTest, WrappersAndTheirIndexMembers)
{
    RValue w = Wrapper("ab");
    EXPECT_EQ(Text(Get(w.obj, "1")), "b");
    EXPECT_EQ(Kind(Get(w.obj, "2")), KIND_UNDEFINED);
    EXPECT_EQ(Kind(Get(w.obj, "01")), KIND_UNSET);
    EXPECT_EQ(Get(w.obj, "length").real, 2);
    EXPECT_EQ(Text(Call(w, "toString")), "ab");
    EXPECT_EQ(Raised([&] { Call(Obj(g_JSStringPrototype), "toString"); }), "TypeError: NoMessage");
    EXPECT_EQ(Text(CallFunction(StandardFixture::Global("String"), nullptr, {Num(12)})), "12");
}

TEST_F(StringRegExpJsonTest, RegExpConstructionAndFlags)
{
    for (const char* bad : {"gg", "x", "G"})
        EXPECT_EQ(Raised([&] { Re("a", bad); }), "SyntaxError: malformed flags in RegExp") << bad;
    RValue all = Re("a", "mig");
    EXPECT_EQ(Text(Call(all, "toString")), "/a/gim");
    EXPECT_EQ(Raised([&] {
                  Construct(StandardFixture::Global("RegExp"), {all, Str("g")});
              }),
              "TypeError: flags is not undefined at RegExp construction");
    RValue copy = Construct(StandardFixture::Global("RegExp"), {all});
    EXPECT_NE(copy.obj, all.obj);
    EXPECT_EQ(Text(Call(copy, "toString")), "/a/gim");
    RValue empty = Construct(StandardFixture::Global("RegExp"), {});
    EXPECT_EQ(Get(Call(empty, "exec", {Str("xyz")}).obj, "index").real, 0);
    std::string error = Raised([&] { Re("("); });
    EXPECT_EQ(error.substr(0, 13), "SyntaxError: ");
    EXPECT_GT(error.size(), 14u); // PCRE's own message
}

// A flag or lastIndex member holding a script array is an error when a RegExp reads it (for its text, a match
// or the start of a search); raising it leaves the array's references as they were.
TEST_F(StringRegExpJsonTest, ReadingAMemberThatRaisesLeavesItsReferencesAsTheyWere)
{
    const struct
    {
        const char* member;
        std::function<void()> reader;
    } cases[] = {
        {"global", [&] { Call(Obj(g_JSRegExpPrototype), "toString"); }},
        {"global", [&] { On("abc", "match", {Obj(g_JSRegExpPrototype)}); }},
        {"lastIndex", [&] { Call(Obj(g_JSRegExpPrototype), "test", {Str("abc")}); }},
        {"lastIndex", [&] { Call(Obj(g_JSRegExpPrototype), "exec", {Str("abc")}); }},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        RValue array = RValue_MakeUndefined();
        RValue_MakeNewArray(&array);
        Keep(array);
        ASSERT_EQ(JS_Put(g_JSRegExpPrototype, cases[i].member, &array, false), 1);
        const int32_t before = array.arr->m_refCount;
        bool raised = false;
        try {
            cases[i].reader();
        } catch (const ZBQILException&) {
            raised = true;
        }
        EXPECT_TRUE(raised) << i;
        EXPECT_EQ(array.arr->m_refCount, before) << i;
        RValue none = RValue_MakeUndefined();
        JS_Put(g_JSRegExpPrototype, cases[i].member, &none, false);
    }
}

// An object with no primitive value: its valueOf and toString are no routines.
ZBObjectBase* NoPrimitive()
{
    ZBObjectBase* o = JS_NewPlainObject();
    o->AddReal("valueOf", 1, PROPERTY_ALL);
    o->AddReal("toString", 1, PROPERTY_ALL);
    return o;
}

void RaisesWhenCalled(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    JS_ThrowTypeError("refused");
}

// A call that raises an error lets go of the texts it made for itself (a copy of the subject, of the this value):
// a subject of 256 KB kept four times over shows in the heap's use after a collection.
TEST_F(StringRegExpJsonTest, ARaisingCallLetsGoOfTheTextsItMade)
{
    ZBObjectBase* raising = JS_NewPlainObject(); // its valueOf raises
    raising->AddObject("valueOf", JS_NewBuiltinFunction(RaisesWhenCalled, 0, false), 0);
    m_global->AddObject("test_raising", raising, 0); // kept through the collections
    RValue lastRaises = Re("a");
    JS_Put(lastRaises.obj, "lastIndex", KeepPtr(Obj(raising)), false);
    m_global->AddObject("test_lastRaises", lastRaises.obj, 0);
    RValue getter = JS_ObjectValue(JS_NewBuiltinAccessorPair(RaisesWhenCalled, nullptr), PROPERTY_ALL);
    ASSERT_EQ(JS_DefineOwnProperty(g_JSRegExpPrototype, "global", &getter, false), 1);
    const RValue large = Str(std::string(1 << 18, 'a').c_str());
    auto on = [&](const char* member, std::initializer_list<RValue> args) {
        RValue wrapper = RValue_MakeOfKind(KIND_UNSET);
        F_JS_ToObject(&wrapper, &large);
        Call(wrapper, member, args);
    };
    const struct
    {
        const char* call;
        std::function<void()> raise;
    } cases[] = {
        {"match, a global flag whose getter raises", [&] { on("match", {Obj(g_JSRegExpPrototype)}); }},
        {"match, a lastIndex whose valueOf raises", [&] { on("match", {lastRaises}); }},
        {"charAt, a position whose valueOf raises", [&] { on("charAt", {Obj(raising)}); }},
        {"charCodeAt, a position whose valueOf raises", [&] { on("charCodeAt", {Obj(raising)}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_THROW(c.raise(), ZBQILException); // once first: what a first call makes for good is not counted
        GC_Collect(4);
        long long before = 0, after = 0;
        MemoryManager_MeasureHeap(&before, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_THROW(c.raise(), ZBQILException);
        GC_Collect(4);
        MemoryManager_MeasureHeap(&after, nullptr);
        EXPECT_LT(after - before, 1 << 19);
    }
}

// The String constructor's text is let go of when the conversion of its argument raises (a text of a few bytes:
// counted in its size class).
TEST_F(StringRegExpJsonTest, TheStringConstructorLetsGoOfItsTextWhenTheConversionRaises)
{
    if (!MemoryManager_PoolsEnabled()) GTEST_SKIP() << "counted by the pools' statistics";
    ZBObjectBase* raising = JS_NewPlainObject(); // its toString raises
    raising->AddObject("toString", JS_NewBuiltinFunction(RaisesWhenCalled, 0, false), 0);
    m_global->AddObject("test_raising", raising, 0);
    GC_Collect(4);
    MemoryPoolStats before{}, after{};
    ASSERT_TRUE(MemoryManager_GetPoolStats(sizeof(RefString) + 1, &before));
    for (int i = 0; i < 1000; ++i)
        EXPECT_THROW(Construct(StandardFixture::Global("String"), {Obj(raising)}), ZBQILException);
    GC_Collect(4);
    ASSERT_TRUE(MemoryManager_GetPoolStats(sizeof(RefString) + 1, &after));
    EXPECT_LT(after.blocksInUse - before.blocksInUse, 100);
}

RValue g_keptByReplacer[2] = {RValue_MakeUndefined(), RValue_MakeUndefined()};
// Keeps the first and the last argument it is handed, then raises.
void KeepsItsArgumentsAndRaises(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    for (int k = 0; k < 2 && argc > 0; ++k) {
        RValue_Free(&g_keptByReplacer[k]);
        g_keptByReplacer[k] = RValue_MakeUndefined();
        RValue_Copy(&g_keptByReplacer[k], &args[k == 0 ? 0 : argc - 1]);
    }
    JS_ThrowTypeError("refused");
}

// A replacer that raises: the texts replace handed it (the match and the subject) are let go of by replace, in both
// the regular-expression and the text form.
TEST_F(StringRegExpJsonTest, AReplacerThatRaisesLeavesItsArgumentsToItsOwnReferences)
{
    RValue replacer = Obj(JS_NewBuiltinFunction(KeepsItsArgumentsAndRaises, 0, false));
    const RValue patterns[] = {Re("a(b)"), Re("b", "g"), Str("ab")};
    for (const RValue& pattern : patterns) {
        SCOPED_TRACE(Text(pattern));
        EXPECT_EQ(Raised([&] { On("xaby", "replace", {pattern, replacer}); }), "TypeError: refused");
        for (RValue& kept : g_keptByReplacer) {
            ASSERT_EQ(Kind(kept), KIND_STRING);
            EXPECT_EQ(kept.str->m_refCount.load(), 1) << Text(kept);
            RValue_Free(&kept);
            kept = RValue_MakeUndefined();
        }
    }
}

// An error a try record takes ends the scan that raised it: the interpreter goes on at the record, and the routine
// must not go on either. A lastIndex that cannot be written (as a frozen RegExp's) makes exec raise after each
// match; match must not search on from it for good, and replace must not call its replacer after the error.
TEST_F(StringRegExpJsonTest, AScanEndsAtAnErrorATryRecordTakes)
{
    TryRecordScope scope;
    static int replacerCalls;
    replacerCalls = 0;
    RValue counting = Obj(JS_NewBuiltinFunction(
        [](RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
            ++replacerCalls;
            RValue_SetString(&result, "-");
        },
        0, false));
    for (const char* member : {"match", "replace"}) {
        SCOPED_TRACE(member);
        RValue re = Re("a", "g");
        bool found = false;
        RValue* last = Object_FindMemberIfPresent(re.obj, "lastIndex", &found);
        ASSERT_TRUE(found);
        last->flags &= ~PROPERTY_WRITABLE;
        g_PendingException.handlerFound = false;
        if (std::string(member) == "match")
            On("xaxa", member, {re});
        else
            On("xaxa", member, {re, counting});
        EXPECT_TRUE(g_PendingException.handlerFound);
        ASSERT_EQ(Kind(g_PendingException.value), KIND_OBJECT);
        EXPECT_EQ(StringMember(g_PendingException.value.obj, "name"), "TypeError");
    }
    EXPECT_EQ(replacerCalls, 0);
}

TEST_F(StringRegExpJsonTest, ExecCountsBytesAndKeepsLastIndex)
{
    RValue b = Re("b");
    RValue m = Call(b, "exec", {Str("ab")});
    EXPECT_EQ(Get(m.obj, "index").real, 1);
    EXPECT_EQ(Get(b.obj, "lastIndex").real, 2); // written although not global
    EXPECT_EQ(Get(Call(b, "exec", {Str("ab")}).obj, "index").real, 1);
    RValue two = Re("2");
    EXPECT_EQ(Get(Call(two, "exec",
                       {Str("\xC3\xA9"
                            "2")})
                      .obj,
                  "index")
                  .real,
              2);
    EXPECT_EQ(Get(two.obj, "lastIndex").real, 3);

    RValue groups = Call(Re("a(x)?(b)?"), "exec", {Str("a")});
    EXPECT_EQ(Length(groups), 3);
    EXPECT_EQ(Elements(groups), "a|undefined|undefined");
    EXPECT_EQ(Elements(Call(Re("a(x)?(b)"), "exec", {Str("ab")})), "ab||b");

    RValue g = Re("a", "g");
    for (double index : {0.0, 1.0, 2.0})
        EXPECT_EQ(Get(Call(g, "exec", {Str("aaa")}).obj, "index").real, index);
    EXPECT_EQ(Kind(Call(g, "exec", {Str("aaa")})), KIND_NULL);
    EXPECT_EQ(Get(g.obj, "lastIndex").real, 0);

    JS_Put(g.obj, "lastIndex", KeepPtr(Num(2)), false);
    EXPECT_TRUE(Call(g, "test", {Str("aaa")}).real != 0);
    EXPECT_EQ(Get(g.obj, "lastIndex").real, 2); // test leaves it
    EXPECT_EQ(Raised([&] { CallFunction(Member(g_JSRegExpPrototype, "exec"), JS_NewPlainObject(), {Str("a")}); }),
              "TypeError: NoMessage");
}

// A pattern with more groups than the match vector holds still matches: the whole match and the groups the vector
// holds are filled (33 pairs in exec's 100 ints), the rest are undefined, in exec, split and replace alike.
TEST_F(StringRegExpJsonTest, MoreGroupsThanTheVectorHoldsStillMatch)
{
    std::string pattern, subject(40, 'a');
    for (int i = 0; i < 40; ++i)
        pattern += "(a)";
    std::string filled = subject;
    for (int i = 1; i < 33; ++i)
        filled += "|a";
    std::string expected = filled;
    for (int i = 33; i <= 40; ++i)
        expected += "|undefined";
    RValue m = Call(Re(pattern.c_str()), "exec", {Str(subject.c_str())});
    ASSERT_EQ(Kind(m), KIND_OBJECT);
    EXPECT_EQ(Length(m), 41);
    EXPECT_EQ(Elements(m), expected);
    EXPECT_EQ(Get(m.obj, "index").real, 0);

    std::string pieces = "x";
    for (int i = 1; i < 33; ++i)
        pieces += "|a";
    EXPECT_EQ(Elements(On(("x" + subject + "y").c_str(), "split", {Re(pattern.c_str())})), pieces + "|y");
    EXPECT_EQ(OnText(("<" + subject + ">").c_str(), "replace", {Re(pattern.c_str()), Str("[$&]")}),
              "<[" + subject + "]>");
}

// The result is built in place: its members carry the flags the definitions give them, "input" shares the
// subject's string, a group's text ends at a zero byte as PCRE's substring copy does, and a lastIndex that is no
// plain writable number is read and written through the property layer.
TEST_F(StringRegExpJsonTest, ExecResultMembersAndLastIndexPaths)
{
    RValue subject = RValue_MakeUndefined();
    subject.kind = KIND_STRING;
    subject.flags = 0;
    subject.str = RefString::Create("xx-a\0b-yy", 10);
    Keep(subject);
    RValue re = Re("-(a.b)-", "g");
    RValue m = Call(re, "exec", {subject});
    ASSERT_EQ(Kind(m), KIND_OBJECT);
    bool found = false;
    const RValue* input = Object_FindMemberIfPresent(m.obj, "input", &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(input->str, subject.str);
    EXPECT_EQ(input->flags, PROPERTY_ALL);
    const RValue* index = Object_FindMemberIfPresent(m.obj, "index", &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(index->real, 2);
    EXPECT_EQ(index->flags, PROPERTY_ALL);
    EXPECT_EQ(Length(m), 2);
    ZBObjectBase* store = JS_ElementStoreOf(m.obj);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->m_slots[0].str->m_length, 2); // "-a" and the zero byte ends it
    EXPECT_EQ(store->m_slots[1].str->m_length, 1);
    EXPECT_EQ(store->m_slots[1].flags, PROPERTY_ALL);
    EXPECT_EQ(Get(re.obj, "lastIndex").real, 7);

    // A lastIndex holding a text is converted, and the end of the match replaces it.
    JS_Put(re.obj, "lastIndex", StrPtr("1"), false);
    m = Call(re, "exec", {subject});
    ASSERT_EQ(Kind(m), KIND_OBJECT);
    EXPECT_EQ(Get(m.obj, "index").real, 2);
    EXPECT_EQ(Kind(Get(re.obj, "lastIndex")), KIND_REAL);
    EXPECT_EQ(Get(re.obj, "lastIndex").real, 7);

    // A lastIndex that is no longer writable refuses the end of a match: the Put with throw raises.
    RValue* last = re.obj->FindOrAllocVarIfNameKnown("lastIndex");
    ASSERT_NE(last, nullptr);
    last->real = 0;
    last->flags &= ~PROPERTY_WRITABLE;
    EXPECT_EQ(Raised([&] { Call(re, "exec", {subject}); }).rfind("TypeError", 0), 0u);
    EXPECT_EQ(Get(re.obj, "lastIndex").real, 0);
}

// A match and its group end at their first zero byte, wherever it lies, for every length of match: the match is
// "<", the payload and ">", the group the payload.
TEST_F(StringRegExpJsonTest, ExecTextsEndAtTheirFirstZeroByteAtEveryLength)
{
    RValue re = Re("<([^>]*)>");
    for (int payload = 0; payload <= 20; ++payload) {
        for (int zero = -1; zero < payload; ++zero) {
            SCOPED_TRACE(testing::Message() << "payload " << payload << ", zero at " << zero);
            std::string text = "ab<";
            for (int i = 0; i < payload; ++i) text += i == zero ? '\0' : static_cast<char>('c' + i % 20);
            text += ">yz";
            RValue subject = RValue_MakeUndefined();
            subject.kind = KIND_STRING;
            subject.flags = 0;
            subject.str = RefString::Create(text.data(), static_cast<int32_t>(text.size()));
            Keep(subject);
            RValue m = Call(re, "exec", {subject});
            ASSERT_EQ(Kind(m), KIND_OBJECT);
            ZBObjectBase* store = JS_ElementStoreOf(m.obj);
            ASSERT_NE(store, nullptr);
            const int whole = zero < 0 ? payload + 2 : zero + 1;
            const int group = zero < 0 ? payload : zero;
            EXPECT_EQ(store->m_slots[0].str->m_length, whole);
            EXPECT_EQ(std::string(store->m_slots[0].str->m_text, static_cast<size_t>(whole)),
                      text.substr(2, static_cast<size_t>(whole)));
            EXPECT_EQ(store->m_slots[1].str->m_length, group);
            EXPECT_EQ(std::string(store->m_slots[1].str->m_text, static_cast<size_t>(group)),
                      text.substr(3, static_cast<size_t>(group)));
        }
    }
}

// The bound function whose first bound argument a conversion of lastIndex replaces, and the text made in its
// place (the same length as the subject, so that a block the subject let go would hold it).
ZBObjectBase* g_reBoundExec = nullptr;
RValue g_reLookalike = RValue_MakeOfKind(KIND_UNSET);
void ReplacesBoundSubject(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    RValue list = RValue_MakeOfKind(KIND_UNSET);
    JS_Get(g_reBoundExec, &list, "[[BoundArgs]]");
    if (RValue_Kind(&list) == KIND_OBJECT) {
        RValue zero = RValue_MakeReal(0);
        JS_Put(list.obj, "0", &zero, false);
    }
    RValue_Free(&g_reLookalike);
    g_reLookalike = RValue_MakeUndefined();
    RValue_SetString(&g_reLookalike, "qqqqqqqqqqqqqqqqqqqqqqqq");
    result = RValue_MakeReal(0);
}

// A bound exec whose subject only the bound arguments hold: the conversion of lastIndex lets go of that
// argument before the search, and the search still reads the subject it was given.
TEST_F(StringRegExpJsonTest, ExecKeepsItsSubjectWhileLastIndexIsConverted)
{
    RValue re = Re("q", "g");
    RValue subject = RValue_MakeUndefined();
    RValue_SetString(&subject, "abcdefghijklmnopabcdefgh");
    RValue bound = Call(Obj(Member(g_JSRegExpPrototype, "exec")), "bind", {re, subject});
    RValue_Free(&subject);
    ASSERT_EQ(Kind(bound), KIND_OBJECT);
    g_reBoundExec = bound.obj;
    ZBObjectBase* last = JS_NewPlainObject();
    last->AddObject("valueOf", JS_NewBuiltinFunction(ReplacesBoundSubject, 0, false), 0);
    RValue lastValue = Obj(last);
    JS_Put(re.obj, "lastIndex", &lastValue, false);
    RValue m = CallFunction(bound.obj, nullptr);
    EXPECT_EQ(Kind(m), KIND_NULL) << Text(m);
    g_reBoundExec = nullptr;
    RValue_Free(&g_reLookalike);
    g_reLookalike = RValue_MakeOfKind(KIND_UNSET);
}

// A conversion of lastIndex that runs exec on a RegExp of three groups, then gives 0.
ZBObjectBase* g_reOther = nullptr;
void RunsAnotherExec(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    RValue subject = RValue_MakeUndefined();
    RValue_SetString(&subject, "xyz");
    RValue inner = RValue_MakeUndefined();
    JS_RegExpExec(inner, g_reOther, &subject);
    RValue_Free(&inner);
    RValue_Free(&subject);
    result = RValue_MakeReal(0);
}

// exec's result has its own RegExp's groups when converting lastIndex ran exec on another one.
TEST_F(StringRegExpJsonTest, ExecKeepsItsGroupsWhenLastIndexRunsAnotherExec)
{
    RValue re = Re("(c)", "g");
    RValue other = Re("(x)(y)(z)");
    g_reOther = other.obj;
    RValue subject = Str("abcabc");
    EXPECT_EQ(Elements(Call(re, "exec", {subject})), "c|c");
    ZBObjectBase* last = JS_NewPlainObject();
    last->AddObject("valueOf", JS_NewBuiltinFunction(RunsAnotherExec, 0, false), 0);
    RValue lastValue = Obj(last);
    JS_Put(re.obj, "lastIndex", &lastValue, false);
    RValue m = Call(re, "exec", {subject});
    g_reOther = nullptr;
    EXPECT_EQ(Elements(m), "c|c");
    EXPECT_EQ(Get(re.obj, "lastIndex").real, 3);
}

void ThrowsFromValueOf(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    JS_ThrowTypeError("no number");
}

// A conversion of lastIndex that throws leaves the subject's text with the references it had.
TEST_F(StringRegExpJsonTest, ExecLetsGoOfItsSubjectWhenLastIndexThrows)
{
    RValue re = Re("q", "g");
    RValue subject = Str("abcdefgh");
    ZBObjectBase* last = JS_NewPlainObject();
    last->AddObject("valueOf", JS_NewBuiltinFunction(ThrowsFromValueOf, 0, false), 0);
    RValue lastValue = Obj(last);
    JS_Put(re.obj, "lastIndex", &lastValue, false);
    const int32_t before = subject.str->m_refCount.load();
    EXPECT_EQ(Raised([&] { Call(re, "exec", {subject}); }), "TypeError: no number");
    EXPECT_EQ(subject.str->m_refCount.load(), before);
}

// A RegExp whose lastIndex is read-only (frozen, or defined so) refuses the end of a match: exec raises from the
// Put of lastIndex, and the subject's text (held for the result's "input") is let go of as the error leaves exec.
TEST_F(StringRegExpJsonTest, ExecWithAReadOnlyLastIndexLetsGoOfItsSubjectWhenThePutRaises)
{
    for (const char* flags : {"g", ""}) {
        SCOPED_TRACE(flags);
        RValue re = Re("c", flags);
        ZBObjectBase* readOnly = JS_NewPlainObject();
        readOnly->AddReal("value", 0, PROPERTY_ALL);
        readOnly->AddBool("writable", false, PROPERTY_ALL);
        Call(Obj(StandardFixture::Global("Object")), "defineProperty", {re, Str("lastIndex"), Obj(readOnly)});
        bool found = false;
        const RValue* last = Object_FindMemberIfPresent(re.obj, "lastIndex", &found);
        ASSERT_TRUE(found);
        ASSERT_EQ(last->flags & PROPERTY_WRITABLE, 0u);
        RValue subject = Str("abcdefgh");
        const int32_t before = subject.str->m_refCount.load();
        EXPECT_EQ(Raised([&] { Call(re, "exec", {subject}); }).rfind("TypeError", 0), 0u);
        EXPECT_EQ(subject.str->m_refCount.load(), before);
        EXPECT_EQ(Get(re.obj, "lastIndex").real, 0);
    }
}

void ReturnsXyzText(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    RValue_SetString(&result, "xyz");
}

// What exec answers at the edges of a match, on the direct way (a text subject, lastIndex a writable whole number)
// and the general one (a subject that is not a text, or lastIndex given as a text): the elements, index, input,
// length and the lastIndex left, alike on both ways.
TEST_F(StringRegExpJsonTest, ExecAnswersAtTheEdgesOfAMatch)
{
    ZBObjectBase* withToString = JS_NewPlainObject();
    withToString->AddObject("toString", JS_NewBuiltinFunction(ReturnsXyzText, 0, false), PROPERTY_ALL);
    Keep(Obj(withToString));
    struct Row
    {
        const char* pattern;
        const char* flags;
        RValue subject;
        double lastIndex;
        const char* elements; // "null": no match
        double index;
        const char* input;
        double lastIndexAfter;
    };
    const Row rows[] = {
        {"x*", "g", Str("abc"), 0, "", 0, "abc", 0},            // an empty match leaves lastIndex where it was
        {"$", "g", Str("abc"), 3, "", 3, "abc", 3},             // an empty match at the end
        {"c", "g", Str("abc"), 0, "c", 2, "abc", 3},            // a match at the end
        {"c", "g", Str("abc"), 3, "null", 0, "", 0},            // lastIndex at the end
        {"a", "g", Str("abc"), 9, "null", 0, "", 0},            // lastIndex past the end
        {"(a)|(b)", "g", Str("b"), 0, "b||b", 0, "b", 1},      // a group before the last that took no part
        {"(a)|(b)", "g", Str("a"), 0, "a|a|undefined", 0, "a", 1}, // the groups past the last that took part
        {"b", "", Str("abcb"), 3, "b", 1, "abcb", 2},           // not global: from the start, lastIndex written
        {"^b", "m", Str("a\nb"), 0, "b", 2, "a\nb", 3},
        {"B", "gi", Str("ab"), 0, "b", 1, "ab", 2},
        {"\\d", "g", Num(42), 1, "2", 1, "42", 2},             // a number's text
        {"y", "g", Obj(withToString), 0, "y", 1, "xyz", 2},     // an object's toString
        {"n", "g", RValue_MakeUndefined(), 0, "n", 1, "undefined", 2},
        {"", "g", Str(""), 0, "", 0, "", 0},                    // an empty subject
    };
    for (const Row& row : rows) {
        for (bool lastIndexAsText : {false, true}) {
            SCOPED_TRACE(std::string("/") + row.pattern + "/" + row.flags + " on " + Text(row.subject) +
                         (lastIndexAsText ? ", lastIndex a text" : ""));
            RValue re = Re(row.pattern, row.flags);
            RValue last = lastIndexAsText ? Str(std::to_string(static_cast<int>(row.lastIndex)).c_str())
                                          : Num(row.lastIndex);
            JS_Put(re.obj, "lastIndex", &last, false);
            RValue m = Call(re, "exec", {row.subject});
            EXPECT_EQ(Elements(m), row.elements);
            if (Kind(m) == KIND_OBJECT) {
                EXPECT_EQ(Get(m.obj, "index").real, row.index);
                EXPECT_EQ(Text(Get(m.obj, "input")), row.input);
                EXPECT_EQ(Length(m), static_cast<double>(std::count(row.elements, row.elements + strlen(row.elements),
                                                                    '|') + 1));
                EXPECT_EQ(Text(Call(m, "join", {Str(",")})), [&] {
                    std::string joined = row.elements;
                    std::replace(joined.begin(), joined.end(), '|', ',');
                    size_t at;
                    while ((at = joined.find("undefined")) != std::string::npos) joined.erase(at, 9);
                    return joined;
                }());
            }
            EXPECT_EQ(Kind(Get(re.obj, "lastIndex")), KIND_REAL);
            EXPECT_EQ(Get(re.obj, "lastIndex").real, row.lastIndexAfter);
        }
    }
}

// exec's results keep their members while other makers' runs of members take every array layout in turn (exec's
// own layout is prepared again for another run in between), and while names are added to the name table.
TEST_F(StringRegExpJsonTest, ExecResultsKeepTheirMembersWhileOtherRunsTakeTheLayouts)
{
    RValue re = Re("(\\d)", "g");
    RValue subject = Str("a1b2c3d4e5f6g7h8i9");
    for (int round = 0; round < 9; ++round) {
        SCOPED_TRACE(round);
        RValue m = Call(re, "exec", {subject});
        ASSERT_EQ(Kind(m), KIND_OBJECT);
        EXPECT_EQ(Elements(m), std::to_string(round + 1) + "|" + std::to_string(round + 1));
        EXPECT_EQ(Get(m.obj, "index").real, 2 * round + 1);
        EXPECT_EQ(Text(Get(m.obj, "input")), Text(subject));
        EXPECT_EQ(Length(m), 2);
        // Runs of one or two members of other names, as many as there are layouts and more.
        for (int other = 0; other < 5; ++other) {
            const std::string name = "run" + std::to_string(round % 3) + "_" + std::to_string(other);
            const int32_t ids[2] = {Code_Variable_GetId(name.c_str()), Code_Variable_GetId("index")};
            RValue values[2] = {Num(other), Num(round)};
            values[0].flags = values[1].flags = PROPERTY_ALL;
            RValue array = RValue_MakeUndefined();
            JS_NewArrayWithMembers(&array, 1, ids, values, 1 + other % 2);
            Keep(array);
            EXPECT_EQ(Get(array.obj, name.c_str()).real, other);
        }
    }
}

// Where exec starts, by the kind and value of lastIndex and the global flag: whole numbers in range are read
// directly, everything else through the conversions (a fraction, a negative or an out-of-range number, a text).
TEST_F(StringRegExpJsonTest, ExecStartsAtLastIndexByItsKindAndValue)
{
    struct Row
    {
        const char* flags;
        RValue lastIndex;
        double index; // -1: no match
    };
    RValue subject = Str("aXaXa");
    const Row rows[] = {
        {"g", Num(0), 0},      {"g", Num(1), 2},         {"g", Num(2), 2},      {"g", Num(4), 4},
        {"g", Num(5), -1},     {"g", Num(6), -1},        {"g", Num(-1), -1},    {"g", Num(2.5), 2},
        {"g", Num(4e9), -1},   {"g", Num(2147483647), -1}, {"g", Str("3"), 4}, {"", Num(3), 0},
        {"", Num(-1), 0},      {"", Num(2.5), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.flags) + " lastIndex " + Text(row.lastIndex));
        RValue re = Re("a", row.flags);
        JS_Put(re.obj, "lastIndex", &row.lastIndex, false);
        RValue m = Call(re, "exec", {subject});
        if (row.index < 0) {
            EXPECT_EQ(Kind(m), KIND_NULL);
            EXPECT_EQ(Get(re.obj, "lastIndex").real, 0);
        } else {
            ASSERT_EQ(Kind(m), KIND_OBJECT);
            EXPECT_EQ(Get(m.obj, "index").real, row.index);
            EXPECT_EQ(Get(re.obj, "lastIndex").real, row.index + 1);
        }
    }
}

// exec remembers the cells of the RegExp it last ran: RegExps taking turns, a lastIndex removed from the
// object, and a RegExp made after the previous one was collected (possibly in its place) each get their own.
TEST_F(StringRegExpJsonTest, ExecOfRegExpsTakingTurnsAndRemadeOnes)
{
    RValue subject = Str("a1 b22 c333");
    RValue digits = Re("(\\d+)", "g");
    RValue pairs = Re("(\\d) ([a-z])(\\d)", "g");
    EXPECT_EQ(Elements(Call(digits, "exec", {subject})), "1|1");
    EXPECT_EQ(Elements(Call(pairs, "exec", {subject})), "1 b2|1|b|2");
    EXPECT_EQ(Elements(Call(digits, "exec", {subject})), "22|22");
    EXPECT_EQ(Get(digits.obj, "lastIndex").real, 6);
    EXPECT_EQ(Get(pairs.obj, "lastIndex").real, 5);
    EXPECT_EQ(Elements(Call(pairs, "exec", {subject})), "2 c3|2|c|3");
    EXPECT_EQ(Kind(Call(pairs, "exec", {subject})), KIND_NULL);
    EXPECT_EQ(Get(pairs.obj, "lastIndex").real, 0);

    // Without its own lastIndex the search starts at 0 and the end of the match is put back as a new member.
    // The cell it gave back is free to hold another object's member, which exec must leave alone.
    EXPECT_EQ(Elements(Call(digits, "exec", {subject})), "333|333");
    Variable_ObjectRemove(digits.obj, "lastIndex");
    EXPECT_EQ(Kind(Get(digits.obj, "lastIndex")), KIND_UNSET);
    ZBObjectBase* other = JS_NewPlainObject();
    JS_Put(other, "five", KeepPtr(Num(5)), false);
    JS_Put(m_global, "exec_test_other", KeepPtr(Obj(other)), false);
    EXPECT_EQ(Elements(Call(digits, "exec", {subject})), "1|1");
    EXPECT_EQ(Get(digits.obj, "lastIndex").real, 2);
    EXPECT_EQ(Get(other, "five").real, 5);
    EXPECT_EQ(Elements(Call(digits, "exec", {subject})), "22|22");

    // RegExps of other group counts made after a collection.
    for (int round = 0; round < 3; ++round) {
        GC_CollectAll();
        RValue fresh = round % 2 == 0 ? Re("([a-z])(\\d)", "g") : Re("\\d", "g");
        EXPECT_EQ(Elements(Call(fresh, "exec", {subject})), round % 2 == 0 ? "a1|a|1" : "1") << round;
        EXPECT_EQ(Get(fresh.obj, "lastIndex").real, 2) << round;
    }
}

TEST_F(StringRegExpJsonTest, SearchesWithoutAPatternEnd)
{
    // RegExp.prototype passes the class test but has no compiled pattern: exec and test end with no match.
    RValue proto = Obj(g_JSRegExpPrototype);
    EXPECT_EQ(Kind(Call(proto, "exec", {Str("anything")})), KIND_NULL);
    EXPECT_FALSE(Call(proto, "test", {Str("anything")}).real != 0);
    // A start past the text ends at once as well.
    RValue g = Re("a", "g");
    JS_Put(g.obj, "lastIndex", KeepPtr(Num(99)), false);
    EXPECT_EQ(Kind(Call(g, "exec", {Str("aaa")})), KIND_NULL);
    int vector[30];
    EXPECT_EQ(JS_RegExpSearch(g.obj, "aaa", 3, -1, vector, 30), -1);
}

// Calls `then` once fewer than `leave` bytes of the thread's stack are left below a frame of this recursion (or
// at a depth of 2,048 frames, where a build that keeps locals off the stack stops).
[[gnu::noinline]] int WithLittleStackLeft(size_t leave, const std::function<void()>& then, int depth = 0)
{
    volatile char pad[16384];
    pad[0] = 1;
    if (depth < 2048 && platform::StackBytesBelow(__builtin_frame_address(0)) > leave)
        return WithLittleStackLeft(leave, then, depth + 1) + pad[0];
    then();
    return pad[0];
}

// The matcher recurses once or more for each repetition of a group: over a long text such a pattern ends at its
// recursion limit as no match, with a line on the debug console, wherever on the stack exec is called from.
TEST_F(StringRegExpJsonTest, APatternRecursingPerLetterEndsAsNoMatchOverLongTexts)
{
    for (size_t letters : {size_t{10000}, size_t{1} << 20}) {
        SCOPED_TRACE(letters);
        const std::string text(letters, 'a');
        for (const char* member : {"exec", "test"}) {
            SCOPED_TRACE(member);
            ConsoleCapture console;
            RValue answer = Call(Re("(a|b)*c"), member, {Str(text.c_str())});
            EXPECT_TRUE(Kind(answer) == KIND_NULL || (Kind(answer) == KIND_BOOL && answer.real == 0));
            EXPECT_EQ(console.text, "unkown error\n");
        }
    }
    // With a quarter of a megabyte of stack left the same search still ends, within what is left.
    const std::string text(size_t{1} << 20, 'a');
    RValue re = Re("(a|b)*c");
    RValue subject = Str(text.c_str());
    uint32_t kind = KIND_UNSET;
    WithLittleStackLeft(256 * 1024, [&] { kind = Kind(Call(re, "exec", {subject})); });
    EXPECT_EQ(kind, KIND_NULL);
    // Texts within the limits match as ever.
    EXPECT_EQ(Elements(Call(Re("(a|b)*c"), "exec", {Str("xxabac")})), "abac|a");
    const std::string matched = std::string(200, 'a') + "c";
    EXPECT_EQ(Text(Get(Call(Re("(a|b)*c"), "exec", {Str(matched.c_str())}).obj, "0")), matched);
}

TEST_F(StringRegExpJsonTest, SplitTable)
{
    EXPECT_EQ(Elements(On("a,b,,c", "split", {Str(",")})), "a|b||c");
    EXPECT_EQ(Elements(On("abc", "split", {Str("")})), "a|b|c");
    EXPECT_EQ(Length(On("\xC3\xA9", "split", {Str("")})), 2);
    EXPECT_EQ(Length(On("", "split", {Str(",")})), 1);
    EXPECT_EQ(Length(On("", "split", {Str("")})), 0);
    EXPECT_EQ(Elements(On("a,b,c", "split", {Str(","), Num(2)})), "a|b");
    EXPECT_EQ(Elements(On("abc", "split", {RValue_MakeUndefined(), Num(0)})), "abc");
    EXPECT_EQ(Elements(On("A1B2", "split", {Re("(\\d)")})), "A|1|B|2|");
    EXPECT_EQ(Length(On("", "split", {Re("x")})), 1);
    EXPECT_EQ(Length(On("", "split", {Re("x*")})), 0);
    // A limit that has no primitive value is a TypeError, not a limit of 0.
    EXPECT_EQ(Raised([&] { On("a,b", "split", {Str(","), Obj(NoPrimitive())}); }), "TypeError: NoMessage");
}

// A match whose reported start lies before the end of the previous piece (a \K inside a lookbehind moves the
// start back over text already taken): the text before it is empty, and the separator's text appears in no
// piece.
TEST_F(StringRegExpJsonTest, SplitByAMatchStartingBeforeThePreviousPiece)
{
    const struct
    {
        const char* subject;
        const char* pattern;
        const char* pieces;
    } rows[] = {
        {"axx", "(?<=\\K.)x", "||"},
        {"axxb", "(?<=\\K.)x", "||b"},
        {"a12b", "(?<=\\K\\d)\\d|(?<=a)1", "a||b"},
        {"axx", "(?<=\\K.)(x)", "|x||x|"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Elements(On(row.subject, "split", {Re(row.pattern)})), row.pieces) << row.subject << " " << row.pattern;
}

TEST_F(StringRegExpJsonTest, ReplaceTable)
{
    EXPECT_EQ(OnText("aaa", "replace", {Str("a"), Str("[$&$$]")}), "[a$]aa");
    EXPECT_EQ(OnText("abc", "replace", {Str("b"), Str("$1")}), "a$1c");
    EXPECT_EQ(OnText("abc", "replace", {Str("x"), Str("y")}), "abc");
    EXPECT_EQ(OnText("abc", "replace", {Str(""), Str("-")}), "-abc");
    EXPECT_EQ(OnText("", "replace", {Str(""), Str("-")}), "");
    EXPECT_EQ(OnText("abc", "replace", {Re("x", "g"), Str("y")}), "abc");
    EXPECT_EQ(OnText("abc", "replace", {Re("x"), Str("y")}), "abc");
    EXPECT_EQ(OnText("aXbX", "replace", {Re("X", "g"), Str("-")}), "a-b-");
    EXPECT_EQ(OnText("abc", "replace", {Re("(b)"), Str("[$1$0$2]")}), "a[bb]c");
    EXPECT_EQ(OnText("abc", "replace", {Str("b"), RValue_MakeUndefined()}), "aundefinedc");
    EXPECT_EQ(OnText("abc", "replace", {Re("b"), Num(1.5)}), "a1.50c");
    EXPECT_EQ(OnText("abc", "replace", {Str("b"), Num(1.5)}), "a1.5c");
    EXPECT_THROW(On("abc", "replace", {Re("b"), RValue_MakeUndefined()}), ZBQILException);
    RValue undefinedFn = Obj(JS_NewBuiltinFunction(ReturnsUndefined, 0, false));
    EXPECT_THROW(On("abc", "replace", {Re("b"), undefinedFn}), ZBQILException);

    RValue replacer = Obj(JS_NewBuiltinFunction(Replacer, 0, false));
    EXPECT_EQ(OnText("a", "replace", {Re("(a)(b)?"), replacer}), "<>");
    EXPECT_EQ(g_replacerArgs, (std::vector<std::string>{"a", "a", "0", "a"}));
    OnText("a", "replace", {Re("(x)?(a)"), replacer});
    EXPECT_EQ(g_replacerArgs, (std::vector<std::string>{"a", "", "a", "0", "a"}));

    // 101 matches: the first 100 are replaced, the last stays.
    std::string many(101, 'x');
    std::string replaced = OnText(many.c_str(), "replace", {Re("x", "g"), Str("y")});
    EXPECT_EQ(replaced, std::string(100, 'y') + "x");
}

TEST_F(StringRegExpJsonTest, MatchAndSearch)
{
    EXPECT_EQ(Kind(On("x", "match", {Re("y", "g")})), KIND_NULL);
    EXPECT_EQ(Elements(On("a1b22", "match", {Re("\\d", "g")})), "1|2|2");
    EXPECT_EQ(Elements(On("a1b22", "match", {Str("b")})), "b");
    EXPECT_EQ(On("12", "search", {Re("2")}).real, 1);
    EXPECT_EQ(On("\xC3\xA9"
                 "2",
                 "search", {Re("2")})
                  .real,
              2);
    EXPECT_EQ(On("abc", "search", {Str("z")}).real, -1);
}

TEST_F(StringRegExpJsonTest, JsonParse)
{
    RValue v = Parse("{\"a\": 1, \"b\": [true, \"x\"]}");
    ASSERT_EQ(Kind(v), KIND_OBJECT);
    EXPECT_EQ(Get(v.obj, "a").real, 1);
    RValue b = Get(v.obj, "b");
    EXPECT_STREQ(b.obj->m_className, "Array");
    EXPECT_EQ(Length(b), 2);
    EXPECT_EQ(Elements(b), "1|x");
    EXPECT_EQ(JS_ElementStoreOf(b.obj)->m_slots[0].flags, 6u);
    EXPECT_EQ(Length(Call(Obj(StandardFixture::Global("Object")), "keys", {v})), 2);
    EXPECT_EQ(Kind(Parse("null")), KIND_PTR);
    EXPECT_EQ(Parse("null").ptr, nullptr);
    EXPECT_EQ(Kind(Get(Parse("{\"n\": null}").obj, "n")), KIND_PTR);
    EXPECT_EQ(Raised([&] { Parse(""); }), "SyntaxError: JSON.parse - error parsing input data");
    EXPECT_EQ(Raised([&] { Parse("{"); }), "SyntaxError: JSON.parse - error parsing input data");
    EXPECT_EQ(Raised([&] { Parse("1 x"); }),
              "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 2 of input");
}

TEST_F(StringRegExpJsonTest, JsonStringifyIsTheBuiltinsText)
{
    RValue v = Parse("{\"a\": 1.5, \"b\": [1, \"x\"], \"c\": {\"d\": true}}");
    const RValue values[] = {v, Num(3), Str("q\"uote"), RValue_MakeUndefined(), Array({Num(1), Str("y")})};
    for (const RValue& value : values) {
        std::string ours = Text(Call(Obj(StandardFixture::Global("JSON")), "stringify", {value}));
        EXPECT_EQ(ours, Json_Stringify(&value));
    }
    // Array objects are written as arrays of their elements.
    EXPECT_EQ(Text(Call(Obj(StandardFixture::Global("JSON")), "stringify", {Array({Num(1), Str("y")})})),
              "[ 1.0, \"y\" ]");
}

} // namespace
