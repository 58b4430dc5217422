// Array objects: the store and its holes, the index hooks, "length", the constructor's guards and the members
// of Array.prototype, with the rows of the Array rules (holes in join and concat, byte order of the default
// sort, reduce of an empty array).
#include <cmath>
#include <limits>

#include "StandardFixture.h"

namespace {

// Adds a readable picture of an array's cells and short forms for construction and writing.
// Comparing one text such as "1|<hole>|undefined" checks the length, the order and the difference
// between a hole and a stored undefined at once.
class ArrayObjectTest : public StandardFixture
{
protected:
    // The elements as texts, holes as "<hole>", joined with "|".
    static std::string Cells(const RValue& a)
    {
        // An object without an element store gives the empty text, the same as an array of length
        // 0, so tests that care check Length too.
        ZBObjectBase* store = JS_ElementStoreOf(a.obj);
        std::string s;
        for (uint32_t i = 0; store != nullptr && i < store->m_slotCount; ++i) {
            if (i > 0) s += "|";
            const RValue& c = store->m_slots[i];
            s += RValue_Kind(&c) == KIND_UNSET ? "<hole>" : Text(c);
        }
        return s;
    }
    // Runs the script-side constructor, where a single number is a length. The fixture's Array
    // helper takes elements instead: Array({Num(3)}) has one cell, NewArray({Num(3)}) three holes.
    RValue NewArray(std::initializer_list<RValue> args) { return Construct(Global("Array"), args); }
    // Writes by property name, as a script would, so "5" and "length" pass through the array's own
    // hooks.
    void Put(const RValue& a, const char* name, const RValue& v) { JS_Put(a.obj, name, &v, false); }
    static void PutOn(ZBObjectBase* o, const char* name, const RValue& v) { JS_Put(o, name, &v, false); }
};

// Returns a quarter of the difference: 5 and 1 give 1, 5 and 3 give 0.5. Pairs less than 4 apart
// therefore lie strictly between -1 and 1.
void Comparator(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // a - b scaled to a half: every pair closer than 2 compares equal.
    result = RValue_MakeReal(argc == 2 ? (args[0].real - args[1].real) * 0.25 : 0);
}
// Reads two real fields without checking count or kind, so it suits only arrays of numbers.
void Adder(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(args[0].real + args[1].real);
}
// Used both as a comparator and as a conversion method, to raise an error in the middle of a sort
// or a join.
void Refuses(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    JS_ThrowTypeError("refused");
}
// Shared by the whole file and never reset by the callback, so a test sets it to 0 just before it
// counts.
int g_visits = 0;
void CountingIsOdd(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    ++g_visits;
    result = RValue_MakeBool(std::fmod(args[0].real, 2) != 0);
}

TEST_F(ArrayObjectTest, WritingPastTheEndFillsWithUndefined)
{
    RValue a = Array({});
    // Writing index 5 of an empty array makes the length 6, and the five cells before it hold real
    // undefined values, not holes.
    Put(a, "5", Num(7));
    EXPECT_EQ(Length(a), 6);
    EXPECT_EQ(Cells(a), "undefined|undefined|undefined|undefined|undefined|7");
    // Index writes carry flags 6, whatever the descriptor said.
    EXPECT_EQ(JS_ElementStoreOf(a.obj)->m_slots[5].flags, 6u);
}

TEST_F(ArrayObjectTest, ReadsPastTheLengthAreUndefinedAndHolesConsultThePrototype)
{
    // Three holes, so that index 1 lies inside the length without having a value of its own.
    RValue a = NewArray({Num(3)});
    RValue inherited = Str("from prototype");
    JS_Put(g_JSArrayPrototype, "1", &inherited, false);
    EXPECT_EQ(Text(Get(a.obj, "1")), "from prototype"); // a hole
    const RValue past = Get(a.obj, "7");
    EXPECT_EQ(RValue_Kind(&past), KIND_UNDEFINED); // past the length: not the prototype's
    RValue own = RValue_MakeOfKind(KIND_UNSET);
    // A hole is not an own property, so the lookup leaves the value unset even though the
    // prototype has a "1".
    JS_GetOwnProperty(a.obj, &own, "1");
    EXPECT_EQ(RValue_Kind(&own), KIND_UNSET);
}

TEST_F(ArrayObjectTest, ConstructorTable)
{
    // One number, real or int32, is a length. One text, or two numbers, are the elements.
    EXPECT_EQ(Cells(NewArray({Num(3)})), "<hole>|<hole>|<hole>");
    EXPECT_EQ(Cells(NewArray({RValue_MakeInt32(2)})), "<hole>|<hole>");
    EXPECT_EQ(Cells(NewArray({Str("3")})), "3");
    EXPECT_EQ(Cells(NewArray({Num(1), Num(2)})), "1|2");
    EXPECT_EQ(Length(NewArray({})), 0);
    // Called without new it makes an array too.
    EXPECT_EQ(Cells(CallFunction(Global("Array"), nullptr, {Num(4), Str("x")})), "4|x");
    // Negative, fractional, 2^32 and NaN: none of them is a whole number from 0 to 2^32 - 1.
    for (double bad : {-1.0, 1.5, 4294967296.0, JS_NaN()}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Raised([&] { NewArray({Num(bad)}); }), "RangeError: NoMessage");
    }
    // The same limit for a 64-bit integer; cut to 32 bits this value would be 0 and make an empty
    // array.
    EXPECT_EQ(Raised([&] { NewArray({RValue_MakeInt64(4294967296LL)}); }), "RangeError: NoMessage");
}

TEST_F(ArrayObjectTest, AHugeLengthIsRefusedInsteadOfStoppingTheProcess)
{
    // 2^32 - 1 cells would ask for 64 GB: refused with a RangeError, and so is a length write that large.
    EXPECT_EQ(Raised([&] { NewArray({Num(4294967295.0)}); }), "RangeError: NoMessage");
    EXPECT_EQ(Raised([&] { NewArray({RValue_MakeInt64(4294967295LL)}); }), "RangeError: NoMessage");
    // The bound is 2^26 elements (1 GB of cells).
    EXPECT_EQ(Raised([&] { NewArray({Num(67108865.0)}); }), "RangeError: NoMessage");
    // 67108865 above is 2^26 + 1, the first length past the bound. This one lies well inside it.
    EXPECT_EQ(Length(NewArray({Num(100000)})), 100000);
    RValue a = Array({Num(1)});
    EXPECT_EQ(Raised([&] { Put(a, "length", Num(4294967295.0)); }), "RangeError: NoMessage");
    EXPECT_EQ(Raised([&] { Put(a, "4000000000", Num(1)); }), "RangeError: NoMessage");
    // Both refused writes must leave the array as it was, with its one element.
    EXPECT_EQ(Length(a), 1);
}

TEST_F(ArrayObjectTest, LengthAssignmentGrowsAndEmpties)
{
    RValue a = Array({Num(1), Num(2)});
    Put(a, "length", Num(4));
    // Growing by length stores undefined in the new cells, unlike the constructor, which leaves
    // holes.
    EXPECT_EQ(Cells(a), "1|2|undefined|undefined");
    Put(a, "length", Num(0));
    EXPECT_EQ(Length(a), 0);
    EXPECT_EQ(Cells(a), "");
    // Length reads as an accessor with flags 6; Array.isArray tells Array objects from everything else.
    RValue length = RValue_MakeOfKind(KIND_UNSET);
    JS_GetOwnProperty(a.obj, &length, "length");
    // The property is handed out as an accessor and not as a plain number, so the kind of the raw
    // value must not be taken for the length.
    EXPECT_TRUE(JS_IsAccessorProperty(&length));
    EXPECT_EQ(length.flags, 6u);
    ZBObjectBase* array = Global("Array");
    EXPECT_TRUE(Call(Obj(array), "isArray", {a}).real != 0);
    EXPECT_FALSE(Call(Obj(array), "isArray", {Obj(JS_NewPlainObject())}).real != 0);
    EXPECT_FALSE(Call(Obj(array), "isArray", {}).real != 0);
}

TEST_F(ArrayObjectTest, JoinAndConcatAroundHoles)
{
    // The cells are 1, a hole and 2; the second array has an undefined in the hole's place, so any
    // difference in the results comes from the hole alone.
    RValue holey = NewArray({Num(3)});
    Put(holey, "0", Num(1));
    Put(holey, "2", Num(2));
    RValue withUndefined = Array({Num(1), RValue_MakeUndefined(), Num(2)});
    // A hole suppresses the separator after it; undefined appends nothing but keeps it.
    EXPECT_EQ(Text(Call(holey, "join", {Str("-")})), "1-2");
    EXPECT_EQ(Text(Call(withUndefined, "join", {Str("-")})), "1--2");
    EXPECT_EQ(Text(Call(withUndefined, "join")), "1,,2");
    // A separator passed as undefined is used as the text "undefined"; only a call without an
    // argument falls back to the comma.
    EXPECT_EQ(Text(Call(Array({Num(1), Num(2)}), "join", {RValue_MakeUndefined()})), "1undefined2");
    EXPECT_EQ(Text(Call(Array({Num(1), RValue_MakeOfKind(KIND_NULL), Str("a")}), "toString")), "1,,a");

    RValue joined = Call(holey, "concat", {Num(5)});
    // Two elements and the argument make 3, because the hole is dropped and not copied.
    EXPECT_EQ(Length(joined), 3);
    EXPECT_EQ(Cells(joined), "1|2|5");
    // The number 5 passed to concat arrives as a text, which the output of Cells alone would not
    // show.
    EXPECT_EQ(RValue_Kind(&JS_ElementStoreOf(joined.obj)->m_slots[2]), KIND_STRING);
    // Array arguments are spread into their elements, other values are added as they come.
    EXPECT_EQ(Cells(Call(Array({Num(1)}), "concat", {Array({Num(2), Num(3)}), Str("x")})), "1|2|3|x");
}

TEST_F(ArrayObjectTest, DefaultSortOrdersByTextBytesWithUndefinedLast)
{
    // As texts, "10" comes before "9" because '1' is below '9', and "B" (0x42) before "a" (0x61).
    RValue a = Array({Num(10), RValue_MakeUndefined(), Num(9), Str("B"), Str("a"), Num(1), RValue_MakeBool(true)});
    RValue sorted = Call(a, "sort");
    // The array is sorted in place and returned, not copied.
    EXPECT_EQ(sorted.obj, a.obj);
    EXPECT_EQ(Cells(a), "1|10|9|B|a|true|undefined");

    // With equal elements left on one side of the pivot, each pass would remove one element: about
    // 20000 * 20000 / 2, or 200 million comparisons.
    RValue same = Array({});
    const RValue seven = Num(7);
    for (uint32_t i = 0; i < 20000; ++i)
        JS_ArraySetElement(JS_ElementStoreOf(same.obj), i, &seven);
    Call(same, "sort"); // equal elements are gathered with the pivot: this ends at once
    EXPECT_EQ(Length(same), 20000);

    // An undefined that is passed explicitly counts as a comparator that cannot be called; leaving
    // the argument out selects the default order.
    EXPECT_EQ(Raised([&] { Call(a, "sort", {RValue_MakeUndefined()}); }),
              "TypeError: Could not call comparison function from Array.prototype.sort");
}

TEST_F(ArrayObjectTest, UserComparatorTruncatesItsResult)
{
    RValue a = Array({Num(5), Num(1), Num(4), Num(3), Num(9)});
    RValue compare = Obj(JS_NewBuiltinFunction(Comparator, 2, false));
    Call(a, "sort", {compare});
    // Differences below 4 give results between -1 and 1, which count as equal: only 9 moves past the others'
    // group, and 1 before 5.
    std::string cells = Cells(a);
    // Only these two facts are certain. With this comparator 1 equals 4 and 4 equals 5, yet 1 is
    // below 5, so the places of the middle elements depend on how the sort proceeds.
    EXPECT_EQ(cells.substr(cells.size() - 1), "9");
    EXPECT_LT(cells.find('1'), cells.find('5'));
}

TEST_F(ArrayObjectTest, IndexOfAndLastIndexOfUseStrictEquality)
{
    RValue a = Array({Num(1), Str("1"), RValue_MakeBool(true), Num(1)});
    EXPECT_EQ(Call(a, "indexOf", {Str("1")}).real, 1);
    EXPECT_EQ(Call(a, "indexOf", {RValue_MakeBool(true)}).real, 0); // true === 1 in this system
    EXPECT_EQ(Call(a, "indexOf", {Num(1), Num(-1)}).real, -1);      // negative fromIndex finds nothing
    // From index 1 the text "1" is passed over, and true at index 2 matches the number 1.
    EXPECT_EQ(Call(a, "indexOf", {Num(1), Num(1)}).real, 2);
    EXPECT_EQ(Call(a, "lastIndexOf", {Num(1)}).real, 3);
    EXPECT_EQ(Call(a, "lastIndexOf", {Num(1), Num(99)}).real, 3); // beyond the length: from the last element
    // A negative start is not counted from the end here either, so nothing is found.
    EXPECT_EQ(Call(a, "lastIndexOf", {Num(1), Num(-2)}).real, -1);
    EXPECT_EQ(Call(Array({}), "indexOf", {Num(1)}).real, -1);
}

TEST_F(ArrayObjectTest, StackAndQueueMembers)
{
    RValue a = Array({Num(1)});
    // push and unshift return the new length, pop and shift the element they removed.
    EXPECT_EQ(Call(a, "push", {Num(2)}).real, 2);
    EXPECT_EQ(Call(a, "push", {Num(3), Num(4)}).real, 4);
    EXPECT_EQ(Text(Call(a, "pop")), "4");
    EXPECT_EQ(Text(Call(a, "shift")), "1");
    EXPECT_EQ(Cells(a), "2|3");
    // Several arguments keep their order in front: 0 and 1, then the old 2 and 3.
    EXPECT_EQ(Call(a, "unshift", {Num(0), Num(1)}).real, 4);
    EXPECT_EQ(Cells(a), "0|1|2|3");
    Call(a, "reverse");
    EXPECT_EQ(Cells(a), "3|2|1|0");
    RValue empty = Array({});
    // Taking from an empty array gives undefined and raises no error.
    EXPECT_EQ(Kind(Call(empty, "pop")), KIND_UNDEFINED);
    EXPECT_EQ(Kind(Call(empty, "shift")), KIND_UNDEFINED);
}

TEST_F(ArrayObjectTest, SliceAndSplice)
{
    RValue a = Array({Num(0), Num(1), Num(2), Num(3), Num(4)});
    // The end is exclusive. A negative start counts from the end, so -2 of 5 elements is index 3,
    // and a start past the end gives an empty array.
    EXPECT_EQ(Cells(Call(a, "slice", {Num(1), Num(3)})), "1|2");
    EXPECT_EQ(Cells(Call(a, "slice", {Num(-2)})), "3|4");
    EXPECT_EQ(Cells(Call(a, "slice", {Num(3), Num(1)})), "");
    // splice returns what it removed. Two elements leave and three enter, so the tail moves up by
    // one and the length becomes 5 - 2 + 3 = 6.
    EXPECT_EQ(Cells(Call(a, "splice", {Num(1), Num(2), Str("a"), Str("b"), Str("c")})), "1|2");
    EXPECT_EQ(Cells(a), "0|a|b|c|3|4");
    // -2 of 6 elements is index 4, and the count of 5 is cut to the 2 that remain.
    EXPECT_EQ(Cells(Call(a, "splice", {Num(-2), Num(5)})), "3|4");
    EXPECT_EQ(Cells(a), "0|a|b|c");
    EXPECT_EQ(Cells(Call(a, "splice", {Num(1), Num(2)})), "a|b");
    EXPECT_EQ(Cells(a), "0|c");
}

TEST_F(ArrayObjectTest, CallbackMembers)
{
    RValue a = Array({Num(1), Num(2), Num(3)});
    RValue isOdd = Obj(JS_NewBuiltinFunction(CountingIsOdd, 1, false));
    g_visits = 0;
    // 1 is odd and 2 is not, so the answer is known after two calls.
    EXPECT_FALSE(Call(a, "every", {isOdd}).real != 0);
    EXPECT_EQ(g_visits, 2); // stops at the first false
    EXPECT_TRUE(Call(a, "some", {isOdd}).real != 0);
    EXPECT_EQ(Cells(Call(a, "filter", {isOdd})), "1|3");
    EXPECT_EQ(Cells(Call(a, "map", {isOdd})), "true|false|true");
    EXPECT_EQ(Kind(Call(a, "forEach", {isOdd})), KIND_UNDEFINED);
    RValue add = Obj(JS_NewBuiltinFunction(Adder, 2, false));
    // Without an initial value the first element starts the sum: 1 + 2 + 3 = 6.
    EXPECT_EQ(Call(a, "reduce", {add}).real, 6);
    EXPECT_EQ(Call(a, "reduce", {add, Num(10)}).real, 16);
    // Runs from the last element: 0.5 + 3 + 2 + 1 = 6.5.
    EXPECT_EQ(Call(a, "reduceRight", {add, Num(0.5)}).real, 6.5);
    // These members all reject a number in place of the function, and the message ends in the
    // member's own name.
    for (const char* member : {"every", "some", "forEach", "map", "filter", "reduce", "reduceRight"}) {
        SCOPED_TRACE(member);
        EXPECT_EQ(Raised([&] { Call(a, member, {Num(1)}); }),
                  std::string("TypeError: Could not call comparison function from Array.prototype.") + member);
    }
}

TEST_F(ArrayObjectTest, ReduceOfAnEmptyArrayGivesUnsetWithoutReadingACell)
{
    RValue add = Obj(JS_NewBuiltinFunction(Adder, 2, false));
    for (const char* member : {"reduce", "reduceRight"}) {
        RValue empty = Array({});
        EXPECT_EQ(Kind(Call(empty, member, {add})), KIND_UNSET) << member;
        // With nothing to visit, the initial value is returned as it came and Adder is not called
        // with a text.
        EXPECT_EQ(Text(Call(empty, member, {add, Str("seed")})), "seed") << member;
    }
    // A holey array of length 2 without an initial value starts from the hole as it is.
    RValue holes = NewArray({Num(2)});
    // Adder would return a real number, so an unset result shows that it was not called for the
    // second hole.
    EXPECT_EQ(Kind(Call(holes, "reduce", {add})), KIND_UNSET);
}

TEST_F(ArrayObjectTest, ArgumentsObjectsReadAndWriteTheirStore)
{
    RValue args[2] = {Num(1), Str("two")};
    // The function declares three parameters but the call passes two values, so one cell has to be
    // filled in.
    CScriptRef* f = JS_NewBuiltinFunction(Adder, 3, false);
    RValue out = RValue_MakeUndefined();
    JS_CreateArgumentsObject(&out, f, 2, args, false);
    EXPECT_EQ(Text(Get(out.obj, "1")), "two");
    EXPECT_EQ(Kind(Get(out.obj, "2")), KIND_UNDEFINED); // padded to the declared count
    Put(out, "0", Str("one"));
    EXPECT_EQ(Text(Get(out.obj, "0")), "one");
}

} // namespace

namespace {

TEST_F(ArrayObjectTest, UnshiftedElementsStayWritable)
{
    RValue a = Array({Num(2)});
    Call(a, "unshift", {Num(1)});
    // An element added at the front must carry the same flags as one written by index. The write
    // below would not take if the cell were read-only.
    EXPECT_EQ(JS_ElementStoreOf(a.obj)->m_slots[0].flags, 6u);
    Put(a, "0", Num(5));
    EXPECT_EQ(Cells(a), "5|2");
}

TEST_F(ArrayObjectTest, NumberNamesPastTheLargestIndexAreOrdinaryNames)
{
    // A name of digits past 2^32 - 2 names no element: it must not wrap around onto a low one.
    struct Row
    {
        const char* name;
        double value;
    };
    // In 32 bits the first name would become 0 and the second 1. The third, 2^32 - 1, is the first
    // number past the largest index, 2^64 would become 0 in 64 bits, and the last is larger still.
    const Row rows[] = {{"4294967296", 5}, {"4294967297", 6}, {"4294967295", 7}, {"18446744073709551616", 8},
                        {"99999999999999999999999", 9}};
    RValue a = Array({Num(1), Num(2)});
    for (const Row& row : rows) {
        EXPECT_EQ(Raised([&] { Put(a, row.name, Num(row.value)); }), "<no error>") << row.name;
        // Checked after each write, so a name that wrapped onto element 0 or 1 would be caught at
        // its own row.
        EXPECT_EQ(Cells(a), "1|2") << row.name;
        EXPECT_EQ(Text(Get(a.obj, row.name)), Text(Num(row.value))) << row.name;
    }
    EXPECT_EQ(Length(a), 2);
    RValue out = RValue_MakeUndefined();
    // Removes only the ordinary property; its neighbour 4294967297 and the elements must remain.
    JS_DeleteProperty(a.obj, &out, "4294967296", true);
    EXPECT_EQ(Kind(Get(a.obj, "4294967296")), KIND_UNSET);
    EXPECT_EQ(Text(Get(a.obj, "4294967297")), "6");
    EXPECT_EQ(Cells(a), "1|2");

    // The same rule for a String object's characters.
    RValue text = Construct(Global("String"), {Str("ab")});
    EXPECT_EQ(Text(Get(text.obj, "1")), "b");
    // Wrapped to 0 the name would give "a", so it must read exactly as an unknown member does.
    EXPECT_EQ(Text(Get(text.obj, "4294967296")), Text(Get(text.obj, "no such member")));
}

TEST_F(ArrayObjectTest, GenericMembersCountPastTheLargestIndexOfAnArrayLike)
{
    // An array-like object at length 2^32 - 1: the positions past it keep their own names.
    ZBObjectBase* push = Member(g_JSArrayPrototype, "push");
    // A plain object with only a length: the members of Array.prototype work on it by property
    // name, without an element store.
    ZBObjectBase* pushed = JS_NewPlainObject();
    PutOn(pushed, "length", Num(4294967295.0));
    // 4294967295 + 2 = 4294967297. In 32 bits the new length would be 1 and the second value would
    // land on position 0.
    EXPECT_EQ(Text(CallFunction(push, pushed, {Num(1), Num(2)})), "4294967297");
    EXPECT_EQ(Text(Get(pushed, "4294967295")), "1");
    EXPECT_EQ(Text(Get(pushed, "4294967296")), "2");
    EXPECT_EQ(Kind(Get(pushed, "0")), KIND_UNSET);
    EXPECT_EQ(Text(Get(pushed, "length")), "4294967297");

    ZBObjectBase* splice = Member(g_JSArrayPrototype, "splice");
    ZBObjectBase* spliced = JS_NewPlainObject();
    PutOn(spliced, "length", Num(4294967295.0));
    PutOn(spliced, "4294967294", Str("x"));
    // -1 counts from the length and gives position 4294967294. Nothing is removed and two values
    // go in, so "x" moves up by two to 4294967296.
    CallFunction(splice, spliced, {Num(-1), Num(0), Str("a"), Str("b")});
    EXPECT_EQ(Text(Get(spliced, "4294967294")), "a");
    EXPECT_EQ(Text(Get(spliced, "4294967295")), "b");
    EXPECT_EQ(Text(Get(spliced, "4294967296")), "x");
    EXPECT_EQ(Kind(Get(spliced, "0")), KIND_UNSET);
    EXPECT_EQ(Text(Get(spliced, "length")), "4294967297");
}

TEST_F(ArrayObjectTest, IndexedReadsWithRealKeysOutsideEveryCount)
{
    RValue a = Array({Num(10), Num(20)});
    struct Row
    {
        double key;
        const char* read;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The fraction is cut toward zero, so 1.9 reads index 1 and -0.5 index 0, and NaN reads index
    // 0 as well. 4294967296 must not wrap to 0. The last key is 2^63, one past the largest 64-bit
    // integer.
    const Row rows[] = {{1.9, "20"},        {-0.5, "10"},         {std::nan(""), "10"},       {-1, "undefined"},
                        {2, "undefined"},   {4294967296.0, "undefined"}, {1e300, "undefined"},
                        {-1e300, "undefined"}, {inf, "undefined"},   {-inf, "undefined"},
                        {9223372036854775808.0, "undefined"}};
    for (const Row& row : rows) {
        RValue key = Num(row.key);
        RValue out = RValue_MakeUndefined();
        // The call returns 1 for keys outside the array too: undefined is its answer and not a
        // failure.
        EXPECT_EQ(JS_ArrayGetIndexed(&a, &key, &out), 1) << row.key;
        EXPECT_EQ(Text(out), row.read) << row.key;
        // The function is called directly here, so the test gives up the value it received itself.
        RValue_Free(&out);
    }
}

TEST_F(ArrayObjectTest, AnErrorInsideSortOrJoinLetsGoOfWhatTheyHeld)
{
    // The sort's copies of the elements, the default comparator's first text and join's separator text are let
    // go of when a comparator or an element's conversion raises an error that no try record takes.
    RValue text = Str("held-by-the-array");
    // The reference count is the measure: a copy that is still held after the error shows as a
    // higher number.
    const int32_t alone = text.str->m_refCount.load();
    ZBObjectBase* refusing = JS_NewPlainObject();
    RValue refuses = JS_ObjectValue(JS_NewBuiltinFunction(Refuses, 0, false), PROPERTY_ALL);
    // Both conversions refuse, so the object cannot become a text whichever of them is tried
    // first.
    JS_DefineOwnProperty(refusing, "toString", &refuses, false);
    JS_DefineOwnProperty(refusing, "valueOf", &refuses, false);
    RValue comparator = Obj(JS_NewBuiltinFunction(Refuses, 0, false));

    RValue a = Array({text, text, text});
    // One reference for each of the three cells. After the failed sort the count must be back at
    // this number.
    ASSERT_EQ(text.str->m_refCount.load(), alone + 3);
    EXPECT_EQ(Raised([&] { Call(a, "sort", {comparator}); }), "TypeError: refused");
    EXPECT_EQ(text.str->m_refCount.load(), alone + 3) << "sort with a comparator";

    // The array adds a fourth reference for its own cell, so alone + 4 is the resting count from
    // here on.
    RValue b = Array({Obj(refusing), text});
    EXPECT_EQ(Raised([&] { Call(b, "sort"); }), "TypeError: refused");
    EXPECT_EQ(text.str->m_refCount.load(), alone + 4) << "sort without a comparator";

    RValue c = Array({Num(1), Obj(refusing)});
    // The separator is the counted text itself, and the second element fails once join already
    // holds it. A separator left behind would make the count alone + 5.
    EXPECT_EQ(Raised([&] { Call(c, "join", {text}); }), "TypeError: refused");
    EXPECT_EQ(text.str->m_refCount.load(), alone + 4) << "join";
}

TEST_F(ArrayObjectTest, AnArrayThatHoldsItselfJoinsAsTheEmptyTextWhereItMeetsItself)
{
    RValue a = Array({Num(1)});
    // The array now holds 1, itself and, after the next line, 2.
    JS_ArraySetElement(JS_ElementStoreOf(a.obj), 1, &a);
    JS_ArraySetElement(JS_ElementStoreOf(a.obj), 2, KeepPtr(Num(2)));
    RValue b = Array({Str("b")});
    RValue c = Array({b, Str("c")});
    JS_ArraySetElement(JS_ElementStoreOf(b.obj), 1, &c); // b holds c, which holds b
    struct Row
    {
        const RValue* array;
        const char* member;
        const char* text;
    };
    // For b: "b", then c, in which b is met again and gives the empty text before ",c"; together
    // "b,,c". For c: b gives "b," because c is met again inside it, then ",c" follows, which is
    // the same text.
    const Row rows[] = {{&a, "join", "1,,2"},      {&a, "toString", "1,,2"}, {&a, "toLocaleString", "1,,2"},
                        {&b, "join", "b,,c"},      {&c, "join", "b,,c"},     {&c, "toLocaleString", "b,,c"}};
    for (const Row& row : rows)
        EXPECT_EQ(Text(Call(*row.array, row.member)), row.text) << row.member << " " << row.text;
    // The walk is over: the same arrays join again as before.
    EXPECT_EQ(Text(Call(a, "join", {Str("-")})), "1--2");
}

} // namespace
