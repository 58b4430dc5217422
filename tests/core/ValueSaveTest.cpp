// The value save format: byte-exact writing of each kind, round trips, and rejection of damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ValueTestUtil.h"
#include "core/ValueSave.h"

using namespace valuetest;

namespace {

// Copies the whole buffer from its start. Reading from the buffer does not shorten this, so a test
// can take the bytes after it has read the value back.
std::vector<uint8_t> Bytes(const CValueByteBuffer& b)
{
    return std::vector<uint8_t>(b.Data(), b.Data() + b.Size());
}

// Little-endian byte builders for the expected layouts.
void U32(std::vector<uint8_t>& out, uint32_t v)
{
    // Shifting puts the lowest byte first whatever the byte order of the machine, so 13 becomes 0D
    // 00 00 00 and the expected bytes do not depend on where the test runs.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void U64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void F64(std::vector<uint8_t>& out, double d)
{
    uint64_t bits;
    // The bits are copied with memcpy, since reading a double through an integer pointer is
    // undefined in C++. The number 1.5 has the bits 3FF8000000000000, so its bytes end in F8 3F.
    memcpy(&bits, &d, 8);
    U64(out, bits);
}
void Text(std::vector<uint8_t>& out, const char* t)
{
    // The + 1 takes in the terminating NUL, which is the only mark of a text's end in the format:
    // hi becomes 68 69 00, and an empty text is a single 0.
    out.insert(out.end(), t, t + strlen(t) + 1);
}

struct WriteCase
{
    const char* name;
    std::function<RValue()> make;
    // Written out by hand with the builders above instead of being taken from the writer, so that
    // a change to the format cannot slip through unnoticed.
    std::function<std::vector<uint8_t>()> bytes;
};

// A record is a 4-byte kind followed by what that kind needs. An array adds a 4-byte count and
// then whole records, so the array of 1 and a takes 4 + 4 + 12 + 6 = 26 bytes. The kinds are
// spelled as numbers here because saved data depends on them: renumbering a kind would make
// existing saves unreadable.
const WriteCase kWriteCases[] = {
    {"real 1.5 is 12 bytes", [] { return RValue_MakeReal(1.5); },
     [] {
         std::vector<uint8_t> b;
         U32(b, 0);
         F64(b, 1.5);
         return b;
     }},
    {"bool",
     [] {
         RValue v = RValue_MakeReal(1);
         // A bool keeps its number in the real member, so changing the kind of a real is enough to
         // make one, and it is saved as eight bytes like a real.
         v.kind = KIND_BOOL;
         return v;
     },
     [] {
         std::vector<uint8_t> b;
         U32(b, 13);
         F64(b, 1.0);
         return b;
     }},
    {"string", [] { return Str("hi"); },
     [] {
         std::vector<uint8_t> b;
         U32(b, 1);
         Text(b, "hi");
         return b;
     }},
    {"string without text", [] { return NullStr(); },
     [] {
         std::vector<uint8_t> b;
         U32(b, 1);
         // A string without text is written like an empty one, so the two can no longer be told
         // apart after loading.
         b.push_back(0);
         return b;
     }},
    {"empty array is 8 bytes", [] { return Arr({}); },
     [] {
         std::vector<uint8_t> b;
         U32(b, 2);
         U32(b, 0);
         return b;
     }},
    {"array of 1 and a",
     [] {
         return Arr({RValue_MakeReal(1), Str("a")});
     },
     [] {
         std::vector<uint8_t> b;
         U32(b, 2);
         U32(b, 2);
         U32(b, 0);
         F64(b, 1.0);
         U32(b, 1);
         Text(b, "a");
         return b;
     }},
    {"null array writes count 0", [] { return RValue_MakeOfKind(KIND_ARRAY); },
     [] {
         std::vector<uint8_t> b;
         U32(b, 2);
         U32(b, 0);
         return b;
     }},
    {"int32 -1", [] { return RValue_MakeInt32(-1); },
     [] {
         std::vector<uint8_t> b;
         U32(b, 7);
         U32(b, 0xFFFFFFFFu);
         return b;
     }},
    {"int64 2^40", [] { return RValue_MakeInt64(1LL << 40); },
     [] {
         std::vector<uint8_t> b;
         U32(b, 10);
         U64(b, 1ULL << 40);
         return b;
     }},
    {"pointer: the kind and no address", [] { return RValue_MakePtr(reinterpret_cast<void*>(0x1234)); },
     [] {
         std::vector<uint8_t> b;
         U32(b, 3);
         // Eight zero bytes take the place of the address, which would mean nothing in another
         // run. They keep the record the same length as one that holds an address.
         U64(b, 0);
         return b;
     }},
    {"undefined is the kind alone", [] { return RValue_MakeUndefined(); },
     [] {
         std::vector<uint8_t> b;
         U32(b, 5);
         return b;
     }},
    {"null object is the kind alone", [] { return RValue_MakeOfKind(KIND_OBJECT); },
     [] {
         std::vector<uint8_t> b;
         U32(b, 6);
         return b;
     }},
    {"container flag bits are not written",
     [] {
         RValue v = RValue_MakeOfKind(KIND_NULL);
         // Sets a bit far above the kind number. The expected bytes hold a plain 12, so the writer
         // has to mask the field before writing it.
         v.kind |= 1u << 30;
         return v;
     },
     [] {
         std::vector<uint8_t> b;
         U32(b, 12);
         return b;
     }},
};

TEST(ValueSave, EachKindWritesItsExactBytes)
{
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        Held v(c.make());
        CValueByteBuffer b;
        EXPECT_TRUE(RValue_WriteToBuffer(&v.v, &b));
        EXPECT_EQ(Bytes(b), c.bytes());
    }
}

// The reloaded value is compared by writing it again, which works alike for numbers, texts and
// arrays without a comparison for each kind. What the format drops, such as a pointer's address,
// does not count as a difference.
TEST(ValueSave, RoundTripReadsBackEqualValuesAndRewritesTheSameBytes)
{
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        Held v(c.make());
        CValueByteBuffer b;
        ASSERT_TRUE(RValue_WriteToBuffer(&v.v, &b));
        Held back(RValue_MakeUndefined());
        ASSERT_TRUE(RValue_ReadFromBuffer(&back.v, &b));
        // The reader must stop exactly at the end of the record, as a following value in the same
        // buffer would otherwise be read from the wrong place.
        EXPECT_EQ(b.Remaining(), 0u);
        EXPECT_EQ(RValue_Kind(&back.v), RValue_Kind(&v.v));
        CValueByteBuffer again;
        ASSERT_TRUE(RValue_WriteToBuffer(&back.v, &again));
        EXPECT_EQ(Bytes(again), Bytes(b));
    }
}

TEST(ValueSave, NestedArraysReadBackAsFreshArrays)
{
    Held inner(Arr({RValue_MakeInt32(7)}));
    Held outer(Arr({}));
    // The same inner array goes into both slots. The format has no reference record for arrays, so
    // its content is written twice and comes back as two arrays.
    RValue_SetArrayElement(&outer.v, &inner.v, nullptr, 0);
    RValue_SetArrayElement(&outer.v, &inner.v, nullptr, 1);
    CValueByteBuffer b;
    ASSERT_TRUE(RValue_WriteToBuffer(&outer.v, &b));
    Held back(RValue_MakeUndefined());
    ASSERT_TRUE(RValue_ReadFromBuffer(&back.v, &b));
    ASSERT_EQ(back.v.arr->m_length, 2);
    RValue* e0 = &back.v.arr->m_elements[0];
    RValue* e1 = &back.v.arr->m_elements[1];
    EXPECT_NE(back.v.arr, outer.v.arr);
    EXPECT_NE(e0->arr, inner.v.arr);
    EXPECT_NE(e0->arr, e1->arr); // no sharing between levels or siblings
    EXPECT_EQ(e1->arr->m_elements[0].v32, 7);
    // One reference, held by the slot of the outer array; a higher count would keep the array
    // alive after its owner is gone.
    EXPECT_EQ(e0->arr->m_refCount, 1);

    Held s(RValue_MakeUndefined());
    CValueByteBuffer strings;
    Held text(Str("abc"));
    RValue_WriteToBuffer(&text.v, &strings);
    ASSERT_TRUE(RValue_ReadFromBuffer(&s.v, &strings));
    EXPECT_EQ(TextOf(s.v), "abc");
    // The length leaves out the NUL, although the saved text takes four bytes.
    EXPECT_EQ(s.v.str->m_length, 3);
}

TEST(ValueSave, SelfContainingArrayIsRefusedOnWriting)
{
    Held a(Arr({RValue_MakeReal(1)}));
    // The array becomes its own second element. The writer follows it down level by level, and
    // only the depth limit of 64 ends the descent.
    RValue_SetArrayElement(&a.v, &a.v, nullptr, 1);
    CValueByteBuffer b;
    EXPECT_EQ(ErrorOf([&] { RValue_WriteToBuffer(&a.v, &b); }),
              "unable to save value: arrays nested deeper than 64 (or containing themselves)");
}

struct DamageCase
{
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    const char* error;
};

// A count is checked against the bytes left before elements are read, with at least 4 bytes needed
// for each. A count of 3 with 8 bytes left fails, as it needs 12. In the row with the short
// element, a count of 2 passes with 12 bytes left, and the error comes later, when the second
// int32 has a kind but no number.
const DamageCase kDamageCases[] = {
    {"empty data", [] { return std::vector<uint8_t>{}; }, "damaged saved value: the data ends before a value's kind"},
    {"unknown kind",
     [] {
         std::vector<uint8_t> b;
         U32(b, 99);
         return b;
     },
     "damaged saved value: an unknown value kind"},
    {"negative kind",
     [] {
         std::vector<uint8_t> b;
         // This has the top bit set and so is negative as a signed number; a check against the
         // highest kind alone would let it through.
         U32(b, 0x80000000u);
         return b;
     },
     "damaged saved value: an unknown value kind"},
    {"pointer cut short",
     [] {
         std::vector<uint8_t> b;
         U32(b, 3);
         U32(b, 0x7fff0000);
         return b;
     },
     "damaged saved value: the data ends inside a pointer"},
    {"truncated real",
     [] {
         std::vector<uint8_t> b;
         U32(b, 0);
         b.push_back(1);
         return b;
     },
     "damaged saved value: the data ends inside a number"},
    {"text without NUL",
     [] {
         std::vector<uint8_t> b;
         U32(b, 1);
         b.push_back('a');
         return b;
     },
     "damaged saved value: a text without its terminating NUL"},
    {"negative count",
     [] {
         std::vector<uint8_t> b;
         U32(b, 2);
         U32(b, 0xFFFFFFFFu);
         return b;
     },
     "damaged saved value: an array count that does not fit the data"},
    {"huge count",
     [] {
         std::vector<uint8_t> b;
         U32(b, 2);
         U32(b, 0x7FFFFFFFu);
         U32(b, 5);
         return b;
     },
     "damaged saved value: an array count that does not fit the data"},
    {"count beyond the elements present",
     [] {
         std::vector<uint8_t> b;
         U32(b, 2);
         U32(b, 3);
         U32(b, 5);
         U32(b, 5);
         return b;
     },
     "damaged saved value: an array count that does not fit the data"},
    {"element cut short",
     [] {
         std::vector<uint8_t> b;
         U32(b, 2);
         U32(b, 2);
         U32(b, 7);
         U32(b, 1);
         U32(b, 7);
         return b;
     },
     "damaged saved value: the data ends inside an integer"},
    {"nesting beyond the limit",
     [] {
         std::vector<uint8_t> b;
         // A hundred arrays, each holding the next, around one undefined value. The counts fit and
         // the data is complete, so depth is the only thing wrong.
         for (int i = 0; i < 100; ++i) {
             U32(b, 2);
             U32(b, 1);
         }
         U32(b, 5);
         return b;
     },
     "damaged saved value: arrays nested too deeply"},
};

// Each row is read twice from a fresh buffer, because the first read has already moved the
// position: once to catch the message, once with errors silenced to see the false result. The
// value must be undefined both times, so a caller is not left with a half-read array.
TEST(ValueSave, DamagedInputIsRefusedWithAClearErrorAndLeavesUndefined)
{
    for (const DamageCase& c : kDamageCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.bytes();
        {
            CValueByteBuffer b(bytes.data(), bytes.size());
            RValue v;
            EXPECT_EQ(ErrorOf([&] { RValue_ReadFromBuffer(&v, &b); }), c.error);
            EXPECT_EQ(RValue_Kind(&v), KIND_UNDEFINED);
        }
        CValueByteBuffer b(bytes.data(), bytes.size());
        RValue v;
        ErrorSilenceScope silence;
        EXPECT_FALSE(RValue_ReadFromBuffer(&v, &b));
        EXPECT_EQ(RValue_Kind(&v), KIND_UNDEFINED);
    }
}

// Every proper prefix of a written value is refused and reads as undefined.
void ExpectEveryTruncationRefused(const CValueByteBuffer& full)
{
    ErrorSilenceScope silence;
    // Runs from no bytes at all to one byte short of the full size; the full save is left out
    // because it must read. A failure prints the length of the cut.
    for (size_t n = 0; n < full.Size(); ++n) {
        CValueByteBuffer cut(full.Data(), n);
        RValue back;
        EXPECT_FALSE(RValue_ReadFromBuffer(&back, &cut)) << n;
        EXPECT_EQ(RValue_Kind(&back), KIND_UNDEFINED);
    }
}

TEST(ValueSave, EveryTruncationOfAValidSaveIsRefused)
{
    // Mixes fixed-size numbers, a text and a nested array, so the cuts fall inside each sort of
    // field, including the counts and the kinds of inner elements.
    Held v(Arr({RValue_MakeReal(1), Str("text"), Arr({RValue_MakeInt64(5), RValue_MakeInt32(-2)})}));
    CValueByteBuffer full;
    ASSERT_TRUE(RValue_WriteToBuffer(&v.v, &full));
    ExpectEveryTruncationRefused(full);
}

} // namespace

// Function values saved by name, through hooks that stand for the script table.
#include "core/CScriptRef.h"
#include "support/HeapFixture.h"

namespace {

// The two routines do nothing of their own. The hooks and tests tell them apart by address alone.
RValue* SavedFnA(CInstance*, CInstance*, RValue* r, int32_t, RValue**)
{
    return r;
}
RValue* SavedFnB(CInstance*, CInstance*, RValue* r, int32_t, RValue**)
{
    return r;
}

// Turns a routine into the name that is saved. Null means the routine has no name to save it
// under.
const char* SavedFnName(const CScriptRef* m)
{
    if (m->m_compiledRoutine == SavedFnA) return "fn_a";
    if (m->m_compiledRoutine == SavedFnB) return "fn_b";
    return nullptr;
}

// The way back from a saved name to a method. An unknown name returns false before the output is
// touched, and the reader then yields a null object instead of an error.
bool MakeSavedFn(const char* name, RValue* out)
{
    CompiledScriptRoutine routine = std::string(name) == "fn_a" ? SavedFnA : std::string(name) == "fn_b" ? SavedFnB : nullptr;
    if (routine == nullptr) return false;
    CScriptRef* m = CScriptRef_New();
    m->m_compiledRoutine = routine;
    out->obj = m;
    out->flags = 0;
    out->kind = KIND_OBJECT;
    return true;
}

// Installs the two name hooks around each test. They are shared by the whole program, so they are
// set after the heap is ready and cleared before it is torn down; left in place, they would also
// act on tests outside this fixture.
class ValueSaveMethods : public HeapFixture
{
protected:
    void SetUp() override
    {
        HeapFixture::SetUp();
        ValueSaveHooks hooks;
        hooks.nameOf = SavedFnName;
        hooks.make = MakeSavedFn;
        ValueSave_SetHooks(hooks);
    }
    void TearDown() override
    {
        ValueSave_SetHooks(ValueSaveHooks{});
        HeapFixture::TearDown();
    }
    static RValue Method(CompiledScriptRoutine routine)
    {
        CScriptRef* m = CScriptRef_New();
        m->m_compiledRoutine = routine;
        return ObjectValue(m);
    }
    // The expected bytes of a method: its kind, its name with the NUL, and the id of the instance
    // it is bound to, where -1 stands for unbound.
    static std::vector<uint8_t> Record(const char* name, int32_t bound)
    {
        std::vector<uint8_t> b;
        U32(b, VALUE_SAVE_METHOD_KIND);
        Text(b, name);
        U32(b, static_cast<uint32_t>(bound));
        return b;
    }
    // The resolver is a static function and cannot reach the fixture object, so its target has to
    // be static too. Id 7 is the only one it resolves.
    static ZBObjectBase* g_bindTarget;
    static ZBObjectBase* BindTarget(int32_t id) { return id == 7 ? g_bindTarget : nullptr; }
};
ZBObjectBase* ValueSaveMethods::g_bindTarget = nullptr;

TEST_F(ValueSaveMethods, NamedMethodsReadBackAsMethodsOfTheSameFunction)
{
    RValue array = Arr({RValue_MakeReal(2)});
    RValue inner = Method(SavedFnB);
    ASSERT_TRUE(array.arr->Resize(2));
    array.arr->m_elements[1] = inner;
    RValue a = Method(SavedFnA);
    CValueByteBuffer b;
    ASSERT_TRUE(RValue_WriteToBuffer(&a, &b));
    ASSERT_TRUE(RValue_WriteToBuffer(&array, &b));
    std::vector<uint8_t> bytes = Bytes(b);
    std::vector<uint8_t> expected = Record("fn_a", -1);
    // The size is checked first, because the range taken on the next line would run past the end
    // of a shorter buffer.
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(expected.size())), expected);

    RValue readA, readArray;
    ASSERT_TRUE(RValue_ReadFromBuffer(&readA, &b));
    ASSERT_TRUE(RValue_ReadFromBuffer(&readArray, &b));
    ASSERT_EQ(RValue_Kind(&readA), KIND_OBJECT);
    ASSERT_NE(readA.obj, nullptr);
    ASSERT_EQ(readA.obj->m_kind, OBJECT_KIND_SCRIPTREF);
    // The routine must be the same but the object must not: loading makes a new method instead of
    // handing back the one that was saved.
    EXPECT_NE(readA.obj, a.obj) << "a new method";
    EXPECT_EQ(static_cast<CScriptRef*>(readA.obj)->m_compiledRoutine, SavedFnA);
    ASSERT_EQ(RValue_Kind(&readArray), KIND_ARRAY);
    ASSERT_EQ(readArray.arr->m_length, 2);
    const RValue& e = readArray.arr->m_elements[1];
    ASSERT_TRUE(RValue_Kind(&e) == KIND_OBJECT && e.obj != nullptr);
    EXPECT_EQ(static_cast<CScriptRef*>(e.obj)->m_compiledRoutine, SavedFnB);
    EXPECT_TRUE(RValue_CanSaveWhole(&array));
    RValue_Free(&readArray);
    RValue_Free(&array);
}

// Three objects the format cannot hold: a native function, a native object, and a method bound to
// that native object. Writing them still succeeds but keeps just the kind, so RValue_CanSaveWhole
// is the way to learn beforehand that something would be lost.
TEST_F(ValueSaveMethods, OtherObjectsStayTheObjectKindAloneAndReadBackNull)
{
    RValue native = ObjectValue(CScriptRef_NewNative(nullptr, 0, false));
    RValue nativeObject = ObjectValue(ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_NATIVEPROPERTY, false));
    RValue boundToNative = Method(SavedFnA);
    static_cast<CScriptRef*>(boundToNative.obj)->m_boundSelf = nativeObject;
    for (const RValue* v : {&native, &nativeObject, &boundToNative}) {
        EXPECT_FALSE(RValue_CanSaveWhole(v));
        CValueByteBuffer b;
        ASSERT_TRUE(RValue_WriteToBuffer(v, &b));
        std::vector<uint8_t> expected;
        U32(expected, KIND_OBJECT);
        EXPECT_EQ(Bytes(b), expected) << "what saves read today";
        RValue read;
        ASSERT_TRUE(RValue_ReadFromBuffer(&read, &b));
        EXPECT_EQ(RValue_Kind(&read), KIND_OBJECT);
        EXPECT_EQ(read.obj, nullptr);
    }
    RValue inStruct = ObjectValue(NewStruct());
    inStruct.obj->AddValue("f", &native, 7);
    // The check has to look inside containers as well, here a struct and below an array, since the
    // loss may sit at any level.
    EXPECT_FALSE(RValue_CanSaveWhole(&inStruct)) << "a struct holding a native function";
    RValue inArray = Arr({RValue_MakeReal(1)});
    ASSERT_TRUE(inArray.arr->Resize(2));
    inArray.arr->m_elements[1] = native;
    EXPECT_FALSE(RValue_CanSaveWhole(&inArray));
    RValue_Free(&inArray);
}

// A struct's member by name, or null.
RValue* MemberOf(const RValue& v, const char* name)
{
    // Returns null for a value that is no object or holds none, so the result of one lookup can be
    // tested before it is used for the next.
    if (RValue_Kind(&v) != KIND_OBJECT || v.obj == nullptr) return nullptr;
    bool found = false;
    return Object_FindMemberIfPresent(v.obj, name, &found);
}

TEST_F(ValueSaveMethods, StructsReadBackWithTheirMembers)
{
    RValue inner = ObjectValue(NewStruct());
    RValue seven = RValue_MakeInt32(7);
    inner.obj->AddValue("k", &seven, 7);
    RValue outer = ObjectValue(NewStruct());
    RValue hp = RValue_MakeReal(3.5);
    RValue name = Str("knight");
    RValue list = Arr({RValue_MakeReal(1)});
    ASSERT_TRUE(list.arr->Resize(2));
    list.arr->m_elements[1] = inner;
    RValue fn = Method(SavedFnB);
    outer.obj->AddValue("hp", &hp, 7);
    outer.obj->AddValue("name", &name, 7);
    outer.obj->AddValue("list", &list, 7);
    outer.obj->AddValue("fn", &fn, 7);
    EXPECT_TRUE(RValue_CanSaveWhole(&outer));

    CValueByteBuffer b;
    ASSERT_TRUE(RValue_WriteToBuffer(&outer, &b));
    std::vector<uint8_t> bytes = Bytes(b);
    std::vector<uint8_t> head;
    U32(head, VALUE_SAVE_STRUCT_KIND);
    ASSERT_GE(bytes.size(), head.size());
    // Only the kind is compared by hand; the content is covered by the lookups below and by
    // writing the loaded struct again.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), head);

    RValue back;
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b));
    EXPECT_EQ(b.Remaining(), 0u);
    ASSERT_EQ(RValue_Kind(&back), KIND_OBJECT);
    ASSERT_NE(back.obj, nullptr);
    EXPECT_NE(back.obj, outer.obj) << "a new struct";
    EXPECT_EQ(back.obj->m_kind, OBJECT_KIND_STRUCT);
    ASSERT_NE(MemberOf(back, "hp"), nullptr);
    EXPECT_EQ(MemberOf(back, "hp")->real, 3.5);
    ASSERT_NE(MemberOf(back, "name"), nullptr);
    EXPECT_EQ(TextOf(*MemberOf(back, "name")), "knight");
    RValue* backList = MemberOf(back, "list");
    // The tests are joined so that each one guards the next: the array is not touched unless the
    // member exists and is an array.
    ASSERT_TRUE(backList != nullptr && RValue_Kind(backList) == KIND_ARRAY && backList->arr->m_length == 2);
    RValue* k = MemberOf(backList->arr->m_elements[1], "k");
    ASSERT_NE(k, nullptr) << "a struct inside an array inside a struct";
    EXPECT_EQ(k->v32, 7);
    RValue* backFn = MemberOf(back, "fn");
    ASSERT_TRUE(backFn != nullptr && RValue_Kind(backFn) == KIND_OBJECT && backFn->obj != nullptr);
    EXPECT_EQ(static_cast<CScriptRef*>(backFn->obj)->m_compiledRoutine, SavedFnB);

    CValueByteBuffer again;
    ASSERT_TRUE(RValue_WriteToBuffer(&back, &again));
    // Equal bytes also mean that the members are written in the same order after loading as
    // before.
    EXPECT_EQ(Bytes(again), bytes) << "written again, the same bytes";
    RValue_Free(&list);
    RValue_Free(&name);
}

TEST_F(ValueSaveMethods, SharedAndSelfContainingStructsKeepTheirShape)
{
    RValue shared = ObjectValue(NewStruct());
    RValue one = RValue_MakeReal(1);
    shared.obj->AddValue("v", &one, 7);
    shared.obj->AddValue("self", &shared, 7); // a cycle
    RValue holder = ObjectValue(NewStruct());
    holder.obj->AddValue("a", &shared, 7);
    holder.obj->AddValue("b", &shared, 7);
    // A method bound to the struct that holds it.
    RValue bound = Method(SavedFnA);
    static_cast<CScriptRef*>(bound.obj)->m_boundSelf = holder;
    holder.obj->AddValue("m", &bound, 7);
    EXPECT_TRUE(RValue_CanSaveWhole(&holder));

    CValueByteBuffer b;
    ASSERT_TRUE(RValue_WriteToBuffer(&holder, &b));
    // A struct met again is written as a short reference to the first one. Without that, the
    // member that points back to its own struct would be followed until the depth limit stopped
    // it.
    EXPECT_LT(b.Size(), 200u) << "each struct is written once";
    RValue back;
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b));
    RValue* a = MemberOf(back, "a");
    RValue* second = MemberOf(back, "b");
    ASSERT_TRUE(a != nullptr && second != nullptr && a->obj != nullptr);
    EXPECT_EQ(a->obj, second->obj) << "one struct, shared";
    EXPECT_NE(a->obj, shared.obj);
    RValue* self = MemberOf(*a, "self");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->obj, a->obj) << "the cycle comes back";
    EXPECT_EQ(MemberOf(*a, "v")->real, 1.0);
    RValue* m = MemberOf(back, "m");
    ASSERT_TRUE(m != nullptr && m->obj != nullptr && m->obj->m_kind == OBJECT_KIND_SCRIPTREF);
    const RValue& boundSelf = static_cast<CScriptRef*>(m->obj)->m_boundSelf;
    ASSERT_EQ(RValue_Kind(&boundSelf), KIND_OBJECT);
    // The struct must be known to the reader before its members are read, as this method refers to
    // a struct that is still being loaded.
    EXPECT_EQ(boundSelf.obj, back.obj) << "the method is bound to the loaded struct";
}

TEST_F(ValueSaveMethods, StructNestingIsBounded)
{
    // A chain deeper than the limit is refused with an error, not a stack overflow.
    RValue head = ObjectValue(NewStruct());
    // A copy of the value still points to the same struct, so adding through the cursor extends
    // the chain that starts at the head.
    RValue cursor = head;
    for (int i = 0; i < VALUE_SAVE_MAX_STRUCT_DEPTH + 4; ++i) {
        RValue next = ObjectValue(NewStruct());
        cursor.obj->AddValue("next", &next, 7);
        cursor = next;
    }
    // The check has a depth limit too, so it gives the same answer as the writer does below.
    EXPECT_FALSE(RValue_CanSaveWhole(&head));
    CValueByteBuffer b;
    EXPECT_EQ(ErrorOf([&] { RValue_WriteToBuffer(&head, &b); }),
              "unable to save value: structs nested deeper than 256");

    // A chain of 200 is fine.
    RValue shortHead = ObjectValue(NewStruct());
    cursor = shortHead;
    for (int i = 0; i < 200; ++i) {
        RValue next = ObjectValue(NewStruct());
        cursor.obj->AddValue("next", &next, 7);
        cursor = next;
    }
    CValueByteBuffer fine;
    ASSERT_TRUE(RValue_WriteToBuffer(&shortHead, &fine));
    RValue back;
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &fine));
    int length = 0;
    // The last struct has no next member, so the lookup returns null and ends the walk. The head
    // and the 200 added structs give 201.
    for (RValue* at = &back; at != nullptr && at->obj != nullptr; at = MemberOf(*at, "next"))
        ++length;
    EXPECT_EQ(length, 201);
}

// A struct record: class, count, then the members the caller appends.
std::vector<uint8_t> StructHead(uint32_t count)
{
    std::vector<uint8_t> b;
    U32(b, VALUE_SAVE_STRUCT_KIND);
    // An empty class name still takes its NUL, so this head is 4 + 1 + 4 = 9 bytes long.
    Text(b, "");
    U32(b, count);
    return b;
}

// Each case breaks one rule and keeps the rest of its bytes well formed up to that point, so the
// message shows which check refused it. The value must end up undefined here too.
TEST_F(ValueSaveMethods, DamagedStructsAreRefusedWithAClearError)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> b = StructHead(1000);
        U32(b, 5);
        cases.push_back({"a member count beyond the data", b,
                         "damaged saved value: a struct member count that does not fit the data"});
    }
    {
        std::vector<uint8_t> b = StructHead(1);
        b.push_back(0); // an empty name
        U32(b, 5);
        cases.push_back({"a member without its name", b, "damaged saved value: a struct member without its name"});
    }
    {
        std::vector<uint8_t> b;
        U32(b, VALUE_SAVE_STRUCT_REF_KIND);
        // References count the structs read so far from 0, so even index 0 is out of range when no
        // struct came before it.
        U32(b, 0);
        cases.push_back({"a reference before any struct", b, "damaged saved value: a reference to a struct not saved"});
    }
    {
        std::vector<uint8_t> b = StructHead(1);
        Text(b, "x");
        U32(b, VALUE_SAVE_STRUCT_REF_KIND);
        // One struct has been opened here, so index 0 would lead back to it, while 5 lies past the
        // end.
        U32(b, 5);
        cases.push_back({"a reference past the structs read", b,
                         "damaged saved value: a reference to a struct not saved"});
    }
    {
        std::vector<uint8_t> b;
        U32(b, VALUE_SAVE_STRUCT_KIND);
        b.push_back('c');
        cases.push_back({"a class name without its NUL", b,
                         "damaged saved value: a struct's class without its terminating NUL"});
    }
    {
        std::vector<uint8_t> b;
        // Each level is a struct with one member, named n, whose value is the next level. The
        // undefined value at the end completes the data, so only the depth is wrong.
        for (int i = 0; i < VALUE_SAVE_MAX_STRUCT_DEPTH + 2; ++i) {
            std::vector<uint8_t> h = StructHead(1);
            b.insert(b.end(), h.begin(), h.end());
            Text(b, "n");
        }
        U32(b, 5);
        cases.push_back({"nesting beyond the limit", b, "damaged saved value: structs nested too deeply"});
    }
    {
        std::vector<uint8_t> b;
        U32(b, VALUE_SAVE_STRUCT_METHOD_KIND);
        Text(b, "fn_a");
        U32(b, 0);
        // This kind of method record carries a full value after its name as the thing it is bound
        // to. A real is a valid record by itself but cannot be a method's self.
        F64(b, 1);
        cases.push_back({"a method bound to a number", b,
                         "damaged saved value: a method bound to something other than a struct"});
    }
    for (const Case& c : cases) {
        CValueByteBuffer b(c.bytes.data(), c.bytes.size());
        RValue v;
        EXPECT_EQ(ErrorOf([&] { RValue_ReadFromBuffer(&v, &b); }), c.error) << c.what;
        EXPECT_EQ(RValue_Kind(&v), KIND_UNDEFINED) << c.what;
    }

    // Every truncation of a save with structs is refused.
    RValue s = ObjectValue(NewStruct());
    RValue text = Str("text");
    s.obj->AddValue("t", &text, 7);
    // The struct holds itself, and below it holds a method bound to it, so the cuts also fall
    // inside reference records and inside the record of a bound method.
    s.obj->AddValue("me", &s, 7);
    RValue fn = Method(SavedFnA);
    static_cast<CScriptRef*>(fn.obj)->m_boundSelf = s;
    s.obj->AddValue("fn", &fn, 7);
    CValueByteBuffer full;
    ASSERT_TRUE(RValue_WriteToBuffer(&s, &full));
    ExpectEveryTruncationRefused(full);
    RValue_Free(&text);
}

TEST_F(ValueSaveMethods, OlderSavesReadOnPointersIncluded)
{
    // As earlier versions wrote them: a struct as the object kind alone, a pointer with its address.
    std::vector<uint8_t> bytes;
    U32(bytes, KIND_ARRAY);
    U32(bytes, 3);
    U32(bytes, KIND_OBJECT);
    U32(bytes, KIND_PTR);
    // The reader has to step over these eight bytes even though it discards them; the real 9 after
    // them comes out right only if exactly that many were consumed.
    U64(bytes, 0x7ffdeadbeef0ull);
    U32(bytes, KIND_REAL);
    F64(bytes, 9.0);
    CValueByteBuffer b(bytes.data(), bytes.size());
    RValue back;
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b)) << "a saved pointer no longer fails the read";
    ASSERT_EQ(RValue_Kind(&back), KIND_ARRAY);
    ASSERT_EQ(back.arr->m_length, 3);
    EXPECT_EQ(RValue_Kind(&back.arr->m_elements[0]), KIND_OBJECT);
    EXPECT_EQ(back.arr->m_elements[0].obj, nullptr);
    EXPECT_EQ(RValue_Kind(&back.arr->m_elements[1]), KIND_PTR);
    EXPECT_EQ(back.arr->m_elements[1].ptr, nullptr) << "a null pointer, never the old address";
    EXPECT_EQ(back.arr->m_elements[2].real, 9.0) << "the rest reads on";
    RValue_Free(&back);
}

// Three method records lie in one buffer: one bound to id 7, which the resolver knows, one to id
// 8, which it does not, and one whose function name is unknown. All three reads succeed, so an
// unresolved method does not spoil the save around it.
TEST_F(ValueSaveMethods, BoundMethodsAreBoundWhenTheScopeCloses)
{
    g_bindTarget = NewStruct();
    std::vector<uint8_t> bytes = Record("fn_a", 7);
    std::vector<uint8_t> other = Record("fn_b", 8);
    bytes.insert(bytes.end(), other.begin(), other.end());
    std::vector<uint8_t> unknown = Record("gone", 7);
    bytes.insert(bytes.end(), unknown.begin(), unknown.end());

    CValueByteBuffer b(bytes.data(), bytes.size());
    // Must be called before the reads, as the scope collects the methods that wait for their
    // instance. Binding is put off because an instance may not exist yet while values are being
    // read.
    ValueSave_BeginMethodBinding();
    RValue bound, orphan, missing;
    ASSERT_TRUE(RValue_ReadFromBuffer(&bound, &b));
    ASSERT_TRUE(RValue_ReadFromBuffer(&orphan, &b));
    ASSERT_TRUE(RValue_ReadFromBuffer(&missing, &b));
    auto* m = static_cast<CScriptRef*>(bound.obj);
    EXPECT_EQ(RValue_Kind(&m->m_boundSelf), KIND_UNSET) << "not before the scope closes";
    // Closing the scope asks the resolver for each collected id and binds the method if it gets an
    // object back. The values read must still be alive at this point.
    ValueSave_EndMethodBinding(BindTarget);
    ASSERT_EQ(RValue_Kind(&m->m_boundSelf), KIND_OBJECT);
    EXPECT_EQ(m->m_boundSelf.obj, g_bindTarget);
    EXPECT_EQ(RValue_Kind(&static_cast<CScriptRef*>(orphan.obj)->m_boundSelf), KIND_UNSET)
        << "no instance of that id: unbound";
    EXPECT_EQ(RValue_Kind(&missing), KIND_OBJECT);
    EXPECT_EQ(missing.obj, nullptr) << "a function the game does not have reads as a null object";

    // A scope closed without a resolver binds nothing (the values read were thrown away).
    CValueByteBuffer again(bytes.data(), bytes.size());
    ValueSave_BeginMethodBinding();
    RValue dropped;
    ASSERT_TRUE(RValue_ReadFromBuffer(&dropped, &again));
    // Passing null still closes the scope, so no waiting method is carried over into a later one.
    ValueSave_EndMethodBinding(nullptr);
    EXPECT_EQ(RValue_Kind(&static_cast<CScriptRef*>(dropped.obj)->m_boundSelf), KIND_UNSET);

    std::vector<uint8_t> cut = Record("fn_a", 7);
    // Takes off half of the 4-byte id, so the kind and the name are whole and the data ends inside
    // the last field.
    cut.resize(cut.size() - 2);
    CValueByteBuffer damaged(cut.data(), cut.size());
    RValue broken;
    EXPECT_EQ(ErrorOf([&] { RValue_ReadFromBuffer(&broken, &damaged); }), "damaged saved value: the data ends inside a method");
    EXPECT_EQ(RValue_Kind(&broken), KIND_UNDEFINED);
}

} // namespace
