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

std::vector<uint8_t> Bytes(const CValueByteBuffer& b)
{
    return std::vector<uint8_t>(b.Data(), b.Data() + b.Size());
}

// Little-endian byte builders for the expected layouts.
void U32(std::vector<uint8_t>& out, uint32_t v)
{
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
    memcpy(&bits, &d, 8);
    U64(out, bits);
}
void Text(std::vector<uint8_t>& out, const char* t)
{
    out.insert(out.end(), t, t + strlen(t) + 1);
}

struct WriteCase
{
    const char* name;
    std::function<RValue()> make;
    std::function<std::vector<uint8_t>()> bytes;
};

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
    {"pointer", [] { return RValue_MakePtr(reinterpret_cast<void*>(0x1234)); },
     [] {
         std::vector<uint8_t> b;
         U32(b, 3);
         U64(b, 0x1234);
         return b;
     }},
    {"undefined is the kind alone", [] { return RValue_MakeUndefined(); },
     [] {
         std::vector<uint8_t> b;
         U32(b, 5);
         return b;
     }},
    {"struct is the kind alone", [] { return RValue_MakeOfKind(KIND_OBJECT); },
     [] {
         std::vector<uint8_t> b;
         U32(b, 6);
         return b;
     }},
    {"container flag bits are not written",
     [] {
         RValue v = RValue_MakeOfKind(KIND_NULL);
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

TEST(ValueSave, RoundTripReadsBackEqualValuesAndRewritesTheSameBytes)
{
    for (const WriteCase& c : kWriteCases) {
        if (strcmp(c.name, "pointer") == 0) continue; // pointers are refused on reading (below)
        SCOPED_TRACE(c.name);
        Held v(c.make());
        CValueByteBuffer b;
        ASSERT_TRUE(RValue_WriteToBuffer(&v.v, &b));
        Held back(RValue_MakeUndefined());
        ASSERT_TRUE(RValue_ReadFromBuffer(&back.v, &b));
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
    EXPECT_EQ(e0->arr->m_refCount, 1);

    Held s(RValue_MakeUndefined());
    CValueByteBuffer strings;
    Held text(Str("abc"));
    RValue_WriteToBuffer(&text.v, &strings);
    ASSERT_TRUE(RValue_ReadFromBuffer(&s.v, &strings));
    EXPECT_EQ(TextOf(s.v), "abc");
    EXPECT_EQ(s.v.str->m_length, 3);
}

TEST(ValueSave, SelfContainingArrayIsRefusedOnWriting)
{
    Held a(Arr({RValue_MakeReal(1)}));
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
         U32(b, 0x80000000u);
         return b;
     },
     "damaged saved value: an unknown value kind"},
    {"pointer kind",
     [] {
         std::vector<uint8_t> b;
         U32(b, 3);
         U64(b, 0x7fff0000);
         return b;
     },
     "damaged saved value: a native pointer, which a saved value cannot restore"},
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
         for (int i = 0; i < 100; ++i) {
             U32(b, 2);
             U32(b, 1);
         }
         U32(b, 5);
         return b;
     },
     "damaged saved value: arrays nested too deeply"},
};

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

TEST(ValueSave, EveryTruncationOfAValidSaveIsRefused)
{
    Held v(Arr({RValue_MakeReal(1), Str("text"), Arr({RValue_MakeInt64(5), RValue_MakeInt32(-2)})}));
    CValueByteBuffer full;
    ASSERT_TRUE(RValue_WriteToBuffer(&v.v, &full));
    ErrorSilenceScope silence;
    for (size_t n = 0; n < full.Size(); ++n) {
        CValueByteBuffer cut(full.Data(), n);
        RValue back;
        EXPECT_FALSE(RValue_ReadFromBuffer(&back, &cut)) << n;
        EXPECT_EQ(RValue_Kind(&back), KIND_UNDEFINED);
    }
}

} // namespace

// Function values saved by name, through hooks that stand for the script table.
#include "core/CScriptRef.h"
#include "support/HeapFixture.h"

namespace {

RValue* SavedFnA(CInstance*, CInstance*, RValue* r, int32_t, RValue**)
{
    return r;
}
RValue* SavedFnB(CInstance*, CInstance*, RValue* r, int32_t, RValue**)
{
    return r;
}

const char* SavedFnName(const CScriptRef* m)
{
    if (m->m_compiledRoutine == SavedFnA) return "fn_a";
    if (m->m_compiledRoutine == SavedFnB) return "fn_b";
    return nullptr;
}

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

class ValueSaveMethods : public HeapFixture
{
protected:
    void SetUp() override
    {
        HeapFixture::SetUp();
        ValueSaveMethodHooks hooks;
        hooks.nameOf = SavedFnName;
        hooks.make = MakeSavedFn;
        ValueSave_SetMethodHooks(hooks);
    }
    void TearDown() override
    {
        ValueSave_SetMethodHooks(ValueSaveMethodHooks{});
        HeapFixture::TearDown();
    }
    static RValue Method(CompiledScriptRoutine routine)
    {
        CScriptRef* m = CScriptRef_New();
        m->m_compiledRoutine = routine;
        return ObjectValue(m);
    }
    static std::vector<uint8_t> Record(const char* name, int32_t bound)
    {
        std::vector<uint8_t> b;
        U32(b, VALUE_SAVE_METHOD_KIND);
        Text(b, name);
        U32(b, static_cast<uint32_t>(bound));
        return b;
    }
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
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(expected.size())), expected);

    RValue readA, readArray;
    ASSERT_TRUE(RValue_ReadFromBuffer(&readA, &b));
    ASSERT_TRUE(RValue_ReadFromBuffer(&readArray, &b));
    ASSERT_EQ(RValue_Kind(&readA), KIND_OBJECT);
    ASSERT_NE(readA.obj, nullptr);
    ASSERT_EQ(readA.obj->m_kind, OBJECT_KIND_SCRIPTREF);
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

TEST_F(ValueSaveMethods, OtherObjectsStayTheObjectKindAloneAndReadBackNull)
{
    RValue structValue = ObjectValue(NewStruct());
    RValue native = ObjectValue(CScriptRef_NewNative(nullptr, 0, false));
    RValue boundToStruct = Method(SavedFnA);
    ZBObjectBase* owner = NewStruct();
    static_cast<CScriptRef*>(boundToStruct.obj)->m_boundSelf = ObjectValue(owner);
    for (const RValue* v : {&structValue, &native, &boundToStruct}) {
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
    RValue inArray = Arr({RValue_MakeReal(1)});
    ASSERT_TRUE(inArray.arr->Resize(2));
    inArray.arr->m_elements[1] = structValue;
    EXPECT_FALSE(RValue_CanSaveWhole(&inArray));
    RValue_Free(&inArray);
}

TEST_F(ValueSaveMethods, BoundMethodsAreBoundWhenTheScopeCloses)
{
    g_bindTarget = NewStruct();
    std::vector<uint8_t> bytes = Record("fn_a", 7);
    std::vector<uint8_t> other = Record("fn_b", 8);
    bytes.insert(bytes.end(), other.begin(), other.end());
    std::vector<uint8_t> unknown = Record("gone", 7);
    bytes.insert(bytes.end(), unknown.begin(), unknown.end());

    CValueByteBuffer b(bytes.data(), bytes.size());
    ValueSave_BeginMethodBinding();
    RValue bound, orphan, missing;
    ASSERT_TRUE(RValue_ReadFromBuffer(&bound, &b));
    ASSERT_TRUE(RValue_ReadFromBuffer(&orphan, &b));
    ASSERT_TRUE(RValue_ReadFromBuffer(&missing, &b));
    auto* m = static_cast<CScriptRef*>(bound.obj);
    EXPECT_EQ(RValue_Kind(&m->m_boundSelf), KIND_UNSET) << "not before the scope closes";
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
    ValueSave_EndMethodBinding(nullptr);
    EXPECT_EQ(RValue_Kind(&static_cast<CScriptRef*>(dropped.obj)->m_boundSelf), KIND_UNSET);

    std::vector<uint8_t> cut = Record("fn_a", 7);
    cut.resize(cut.size() - 2);
    CValueByteBuffer damaged(cut.data(), cut.size());
    RValue broken;
    EXPECT_EQ(ErrorOf([&] { RValue_ReadFromBuffer(&broken, &damaged); }), "damaged saved value: the data ends inside a method");
    EXPECT_EQ(RValue_Kind(&broken), KIND_UNDEFINED);
}

} // namespace
