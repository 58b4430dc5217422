// The interpreter's conversions, comparisons (typed and strict) and stack operations.
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "InterpreterFixture.h"
#include "core/ValueText.h"

namespace {

const char* const kTexts[] = {"TRUE", "abc", "", "a", "12", "B", "yes"};

class InterpreterConversions : public InterpreterFixture
{
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        VM_SetStringTable([](int32_t i) -> const char* { return i >= 0 && i < 7 ? kTexts[i] : nullptr; });
        Code_Function_Add("make_array", [](RValue& r, CInstance*, CInstance*, int32_t, RValue*) { RValue_MakeNewArray(&r); },
                          0, 0);
        m_makeArray = Code_Function_Count() - 1;
    }
    bool Compare(const std::function<void(A&)>& operands, uint32_t kind, uint32_t lt, uint32_t rt)
    {
        A a;
        operands(a);
        a.Set(kind, lt, rt).Ret(A::T_B);
        return Run(a).real != 0;
    }
    int32_t m_makeArray = 0;
};

TEST_F(InterpreterConversions, TypedConversions)
{
    struct Case
    {
        std::function<void(A&)> push;
        uint32_t from, to;
        double expected;
    };
    const Case cases[] = {
        {[](A& a) { a.PushD(0.5); }, A::T_D, A::T_B, 0},
        {[](A& a) { a.PushD(0.51); }, A::T_D, A::T_B, 1},
        {[](A& a) { a.PushS(0); }, A::T_S, A::T_B, 1},
        {[](A& a) { a.PushI(3); }, A::T_I, A::T_V, 3},
        {[](A& a) { a.PushF(2.5f); }, A::T_F, A::T_D, 2.5},
        {[](A& a) { a.PushD(-7.9); }, A::T_D, A::T_I, -7},
        {[](A& a) { a.PushS(4); }, A::T_S, A::T_L, 12},
        {[](A& a) { a.PushL(1ll << 33 | 5); }, A::T_L, A::T_I, 5},
    };
    for (const Case& c : cases) {
        A a;
        c.push(a);
        a.Conv(c.from, c.to).Ret(c.to);
        RValue r = Run(a);
        EXPECT_DOUBLE_EQ(RValue_Kind(&r) == KIND_INT64 ? double(r.v64) : r.real, c.expected) << c.from << c.to;
    }
    A text;
    text.PushI(-12).Conv(A::T_I, A::T_S).Ret(A::T_S);
    EXPECT_EQ(Text(Run(text)), "-12");
    A bad;
    bad.PushS(1).Conv(A::T_S, A::T_D).Ret(A::T_D);
    EXPECT_EQ(RunError(bad), "unable to convert string \"abc\" to float");
    // A text that is no bool is an error, not false (the reporter is in place without any set-up).
    A notBool;
    notBool.PushS(6).Conv(A::T_S, A::T_B).Ret(A::T_B);
    EXPECT_EQ(RunError(notBool), "unable to convert string \"yes\" to bool");
    A array;
    array.Call(m_makeArray, 0).Conv(A::T_V, A::T_D).Ret(A::T_D);
    EXPECT_EQ(RunError(array), "DoConv :1: illegal array use");
}

TEST_F(InterpreterConversions, TypedComparisonsUseTheEpsilon)
{
    using A = BytecodeAssembler;
    EXPECT_TRUE(Compare([](A& a) { a.PushD(0.1).PushD(0.2).Add(A::T_D, A::T_D).PushD(0.3); }, A::CMP_EQ, A::T_D, A::T_D));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(Compare([nan](A& a) { a.PushD(nan).PushD(nan); }, A::CMP_EQ, A::T_D, A::T_D));
    EXPECT_TRUE(Compare([inf](A& a) { a.PushD(inf).PushD(inf); }, A::CMP_EQ, A::T_D, A::T_D));
    EXPECT_FALSE(Compare([nan](A& a) { a.PushD(nan).PushD(1); }, A::CMP_NE, A::T_D, A::T_D));
    EXPECT_TRUE(Compare([](A& a) { a.PushI(3).PushL(4); }, A::CMP_LT, A::T_I, A::T_L));
    // Strings: byte order; an empty text and no text at all are the same.
    EXPECT_TRUE(Compare([](A& a) { a.PushS(2).PushS(3); }, A::CMP_LT, A::T_S, A::T_S));
    EXPECT_TRUE(Compare([](A& a) { a.PushS(99).PushS(3); }, A::CMP_LT, A::T_S, A::T_S));
    EXPECT_TRUE(Compare([](A& a) { a.PushS(5).PushS(3); }, A::CMP_LT, A::T_S, A::T_S));
    // A string against a number: == is false silently, < reports the parse.
    EXPECT_FALSE(Compare([](A& a) { a.PushS(1).PushD(1); }, A::CMP_EQ, A::T_S, A::T_D));
    EXPECT_TRUE(Compare([](A& a) { a.PushS(4).PushI(12); }, A::CMP_EQ, A::T_S, A::T_I));
    A lt;
    lt.PushS(1).PushD(1).Set(A::CMP_LT, A::T_S, A::T_D).Ret(A::T_B);
    EXPECT_EQ(RunError(lt), "unable to convert string \"abc\" to float");
}

// The typed comparisons of a value holding a real below with a value holding a real, a 32-bit integer or a double
// on top take a short path, in the loop over the prepared tables and in the handler (which the debugger's loop
// calls): each pair, at differences inside and outside the epsilon on both sides, under both loops. The bool
// takes the operands' place; the double pushed below them stays.
TEST_F(InterpreterConversions, TheRealShortPathComparesWithinTheEpsilon)
{
    using A = BytecodeAssembler;
    auto value = [](double d) { return [d](A& a) { a.PushD(d).Conv(A::T_D, A::T_V); }; };
    using Emit = std::function<void(A&)>;
    struct Pair
    {
        const char* name;
        uint32_t rt;
        double base;
        std::function<Emit(double)> right;
    };
    const Pair pairs[] = {
        {"real value", A::T_V, 0.3, value},
        {"int", A::T_I, -2, [](double d) -> Emit { return [d](A& a) { a.PushI(static_cast<int32_t>(d)); }; }},
        {"double", A::T_D, 1000.25, [](double d) -> Emit { return [d](A& a) { a.PushD(d); }; }},
    };
    // lt, le, eq, ne, ge, gt of left = base + offset against right = base, the default epsilon 1e-5.
    struct Offset
    {
        double offset;
        bool expected[6];
    };
    const Offset offsets[] = {
        {0, {false, true, true, false, true, false}},
        {4e-6, {false, true, true, false, true, false}},
        {-4e-6, {false, true, true, false, true, false}},
        {3e-5, {false, false, false, true, true, true}},
        {-3e-5, {true, true, false, true, false, false}},
    };
    struct Row
    {
        std::string name;
        Emit left, right;
        uint32_t rt;
        double epsilon;
        bool expected[6];
    };
    std::vector<Row> rows;
    for (const Pair& p : pairs)
        for (const Offset& o : offsets)
            rows.push_back({std::string(p.name) + " at " + std::to_string(o.offset), value(p.base + o.offset),
                            p.right(p.base), p.rt, 1e-5,
                            {o.expected[0], o.expected[1], o.expected[2], o.expected[3], o.expected[4],
                             o.expected[5]}});
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row special[] = {
        {"0.1 + 0.2 against 0.3", value(0.1 + 0.2), [](A& a) { a.PushD(0.3); }, A::T_D, 1e-5,
         {false, true, true, false, true, false}},
        // The int is signed: -2 is not 2^32 - 2.
        {"a real of 2^32 - 2 against the int -2", value(4294967294.0), [](A& a) { a.PushI(-2); }, A::T_I, 1e-5,
         {false, false, false, true, true, true}},
        // The epsilon math_set_epsilon gives.
        {"1.4 against 1 within 0.5", value(1.4), [](A& a) { a.PushI(1); }, A::T_I, 0.5,
         {false, true, true, false, true, false}},
        {"0.4 against 1 beyond 0.5", value(0.4), [](A& a) { a.PushD(1); }, A::T_D, 0.5,
         {true, true, false, true, false, false}},
        // Differences that are no number keep the general rules: two infinities are equal, two NaNs unequal with
        // the left greater, a NaN against a number makes every kind false.
        {"infinity against infinity", value(inf), value(inf), A::T_V, 1e-5, {false, true, true, false, true, false}},
        {"NaN against NaN", value(nan), [nan](A& a) { a.PushD(nan); }, A::T_D, 1e-5,
         {false, false, false, true, true, true}},
        {"NaN against an int", value(nan), [](A& a) { a.PushI(1); }, A::T_I, 1e-5,
         {false, false, false, false, false, false}},
    };
    rows.insert(rows.end(), std::begin(special), std::end(special));
    const double savedEpsilon = g_MathEpsilon;
    for (bool debugLoop : {false, true}) {
        g_VMDebugger.connected = debugLoop;
        for (const Row& row : rows) {
            g_MathEpsilon = row.epsilon;
            for (uint32_t kind = A::CMP_LT; kind <= A::CMP_GT; ++kind) {
                SCOPED_TRACE(row.name + ", kind " + std::to_string(kind) + (debugLoop ? ", debug loop" : ""));
                A a;
                row.left(a);
                row.right(a);
                a.Set(kind, A::T_V, row.rt).Ret(A::T_B);
                EXPECT_EQ(Run(a).real != 0, row.expected[kind - 1]);
                A below;
                below.PushD(77.25);
                row.left(below);
                row.right(below);
                below.Set(kind, A::T_V, row.rt).Popz(A::T_B).Ret(A::T_D);
                EXPECT_EQ(Run(below).real, 77.25);
            }
        }
    }
    g_MathEpsilon = savedEpsilon;
    g_VMDebugger.connected = false;
}

TEST_F(InterpreterConversions, ArraysCompareByIdentityForEqualityOnly)
{
    A same;
    same.Call(m_makeArray, 0).Dup(A::T_V).Set(A::CMP_EQ, A::T_V, A::T_V).Ret(A::T_B);
    EXPECT_EQ(Run(same).real, 1.0);
    A different;
    different.Call(m_makeArray, 0).Call(m_makeArray, 0).Set(A::CMP_EQ, A::T_V, A::T_V).Ret(A::T_B);
    EXPECT_EQ(Run(different).real, 0.0);
    A ordered;
    ordered.Call(m_makeArray, 0).PushI(1).Set(A::CMP_LT, A::T_V, A::T_I).Ret(A::T_B);
    EXPECT_EQ(RunError(ordered), "illegal array use");
}

TEST_F(InterpreterConversions, StrictComparisons)
{
    auto v = [](A& a, int32_t i) { a.PushI(i).Conv(A::T_I, A::T_V); };
    auto s = [](A& a, int32_t i) { a.PushS(i).Conv(A::T_S, A::T_V); };
    // '12' == 12, '12' !== 12, 'B' < 'a', 1 > 0, 'a' <= ''.
    EXPECT_TRUE(Compare([&](A& a) { s(a, 4); v(a, 12); }, 12, A::T_V, A::T_V));
    EXPECT_TRUE(Compare([&](A& a) { s(a, 4); v(a, 12); }, 15, A::T_V, A::T_V));
    EXPECT_TRUE(Compare([&](A& a) { s(a, 5); s(a, 3); }, 7, A::T_V, A::T_V));
    EXPECT_TRUE(Compare([&](A& a) { v(a, 1); v(a, 0); }, 8, A::T_V, A::T_V));
    EXPECT_FALSE(Compare([&](A& a) { s(a, 3); s(a, 2); }, 9, A::T_V, A::T_V));
    EXPECT_TRUE(Compare([&](A& a) { v(a, 5); v(a, 5); }, 14, A::T_V, A::T_V));
}

TEST_F(InterpreterConversions, DupAndItsSwapForm)
{
    A one;
    one.PushI(4).Dup(A::T_I, 0).Add(A::T_I, A::T_I).Ret(A::T_I);
    EXPECT_EQ(Run(one).real, 8.0);
    // x on top of y on top of z: the swap of one below two leaves y, z, x.
    A swap;
    swap.PushI(3).Conv(A::T_I, A::T_V).PushI(2).Conv(A::T_I, A::T_V).PushI(1).Conv(A::T_I, A::T_V);
    swap.DupSwap(A::T_V, 1, 2).Ret(A::T_V);
    EXPECT_EQ(Run(swap).real, 2.0);
    A third;
    third.PushI(3).Conv(A::T_I, A::T_V).PushI(2).Conv(A::T_I, A::T_V).PushI(1).Conv(A::T_I, A::T_V);
    third.DupSwap(A::T_V, 1, 2).Popz(A::T_V).Popz(A::T_V).Ret(A::T_V);
    EXPECT_EQ(Run(third).real, 1.0);
    A bad;
    bad.PushD(1).DupSwap(A::T_D, 1, 1).Ret(A::T_D);
    EXPECT_EQ(RunError(bad), "Argument type 0 currently unhandled by DoDup swap mode");
}

TEST_F(InterpreterConversions, PopzReleasesStringsAndArrays)
{
    ZBObjectBase* self = NewStruct();
    A a;
    a.Call(m_makeArray, 0).Dup(A::T_V).Pop(-1, A::Ref(100020)).Popz(A::T_V).PushS(1).Popz(A::T_S).PushI(0)
        .Ret(A::T_I);
    Run(a, self);
    RValue* cell = self->FindVar(100020);
    ASSERT_EQ(RValue_Kind(cell), KIND_ARRAY);
    EXPECT_EQ(cell->arr->m_refCount, 1);
}

} // namespace
