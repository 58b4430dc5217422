// Script arrays: copy-on-write by owner token and count, growth, stores of an element into its own array
// across the move of the storage, immutable arrays, index errors and native property objects.
#include <gtest/gtest.h>

#include "ValueTestUtil.h"
#include "core/StackTrace.h"

using namespace valuetest;

namespace {

// Reads and writes elements of script arrays held in RValue variables, then inspects lengths,
// owners, reference counts and storage directly. Two globals carry state between the calls:
// VM_ArrayOwner is the token a write compares with the array's m_owner when it decides whether to
// copy, and g_PendingIndexError records a bad index where no error is raised. The fixture clears
// both before a test, and tests set the token at chosen points because copying a value and writing
// an element both look at it. Towards the end property objects take the place of arrays, and
// element access then calls native routines.
class ArrayElementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VM_ArrayOwner = 0;
        Array_ClearPendingIndexError();
    }
    void TearDown() override { VM_ArrayOwner = 0; }
};

// Copy-on-write matrix: (writer token equals the array's owner or not) x (reference count 1 or 2).
TEST_F(ArrayElementTest, WriteCopiesOnlyForAForeignTokenWithSharedArray)
{
    // Of the four combinations just foreign and shared copies. An array with one holder can be
    // changed without anyone else noticing, and the owner's writes are meant to be seen by the
    // other holders.
    struct Case
    {
        const char* name;
        bool writerIsOwner;
        bool shared;
        bool expectCopy;
    } cases[] = {
        {"owner, shared", true, true, false},
        {"owner, single", true, false, false},
        {"foreign, shared", false, true, true},
        {"foreign, single", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VM_ArrayOwner = 100;
        RValue a = Arr({RValue_MakeReal(5), RValue_MakeReal(6)});
        a.arr->m_owner = 100;
        RefDynamicArrayOfRValue* original = a.arr;
        RValue b = RValue_MakeUndefined();
        // Made while the token still equals the owner. It shares the array and raises its count to
        // 2; no elements are duplicated.
        if (c.shared) RValue_Copy(&b, &a);
        // The token changes only now, so the write below is the first step that can see a foreign
        // writer.
        VM_ArrayOwner = c.writerIsOwner ? 100 : 200;

        RValue one = RValue_MakeReal(1);
        RValue_SetArrayElement(&a, &one, nullptr, 0);

        EXPECT_EQ(a.arr != original, c.expectCopy);
        EXPECT_EQ(a.arr->m_elements[0].real, 1.0);
        // Element 1 was not written, so after a copy this shows that the remaining contents came
        // along.
        EXPECT_EQ(a.arr->m_elements[1].real, 6.0);
        if (c.expectCopy) {
            EXPECT_EQ(original->m_elements[0].real, 5.0); // b keeps the old contents
            EXPECT_EQ(original->m_refCount, 1);           // the copy gave back a's reference
            EXPECT_EQ(a.arr->m_refCount, 1);
            EXPECT_EQ(a.arr->m_owner, 200);
        } else if (c.shared) {
            EXPECT_EQ(b.arr->m_elements[0].real, 1.0); // written in place: both see it
        }
        RValue_Free(&a);
        RValue_Free(&b);
    }
}

// Writing index 5 of an empty array makes the length 6. The gap at 0 to 4 is filled with real
// zeros, not undefined, and the stored value keeps its int32 kind.
TEST_F(ArrayElementTest, WriteBeyondTheEndGrowsWithZeroReals)
{
    RValue a = Arr({});
    RValue v = RValue_MakeInt32(9);
    RValue_SetArrayElement(&a, &v, nullptr, 5);
    ASSERT_EQ(a.arr->m_length, 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(RValue_Kind(&a.arr->m_elements[i]), KIND_REAL);
        EXPECT_EQ(a.arr->m_elements[i].real, 0.0);
    }
    EXPECT_EQ(a.arr->m_elements[5].v32, 9);
    RValue_Free(&a);
}

TEST_F(ArrayElementTest, AppendingOneAtATimeReallocatesRarely)
{
    // Held looks after the value to the end of the test, so the early return of a failing ASSERT
    // needs no RValue_Free.
    Held a(Arr({}));
    int reallocations = 0;
    int32_t capacity = a.v.arr->m_capacity;
    for (int32_t i = 0; i < 10000; ++i) {
        RValue v = RValue_MakeInt32(i);
        RValue_SetArrayElement(&a.v, &v, nullptr, i);
        if (a.v.arr->m_capacity != capacity) {
            ++reallocations;
            capacity = a.v.arr->m_capacity;
        }
        ASSERT_GE(capacity, a.v.arr->m_length);
    }
    // Growing by half each time, 1 reaches 10000 in about 23 steps, so 30 leaves some room for
    // small first capacities. Growth by a fixed amount would soon pass the limit.
    EXPECT_LE(reallocations, 30); // half-again growth, not one resize per append
    // A stride of 997 samples eleven elements, from 0 to 9970, enough to notice contents lost in a
    // move.
    for (int32_t i = 0; i < 10000; i += 997)
        EXPECT_EQ(a.v.arr->m_elements[i].v32, i);
    // Shrinking and growing again gives zero reals, not stale elements.
    a.v.arr->Resize(2);
    // Element 3 held the int32 3 before the shrink, so both its kind and its value would give away
    // a slot that was not cleared.
    a.v.arr->Resize(5);
    EXPECT_EQ(RValue_Kind(&a.v.arr->m_elements[3]), KIND_REAL);
    EXPECT_EQ(a.v.arr->m_elements[3].real, 0.0);
}

TEST_F(ArrayElementTest, StoringAnElementIntoItsOwnArrayAcrossTheGrowKeepsItsValue)
{
    // a[1] = a[0] on an array of length 1: the storage moves while the source points into it.
    RValue a = Arr({Str("first")});
    // Borrowed without taking a reference, so the count checked below belongs to the array's
    // elements alone.
    RefString* s = a.arr->m_elements[0].str;
    // The source pointer aims into the storage that this call replaces. The value has to be
    // secured before the move, or the store would read freed memory.
    RValue_SetArrayElement(&a, &a.arr->m_elements[0], nullptr, 1);
    ASSERT_EQ(a.arr->m_length, 2);
    EXPECT_EQ(TextOf(a.arr->m_elements[0]), "first");
    EXPECT_EQ(TextOf(a.arr->m_elements[1]), "first");
    // One reference for each of the two elements; the text itself is shared, not duplicated.
    EXPECT_EQ(s->m_refCount.load(), 2);
    RValue_Free(&a);
}

// The real 3 is dropped rather than kept as element 0. Index 2 gives a new array of length 3 with
// this variable as its one holder.
TEST_F(ArrayElementTest, StoringIntoANonArrayVariableMakesAnArray)
{
    Held v(RValue_MakeReal(3));
    RValue x = RValue_MakeReal(8);
    RValue_SetArrayElement(&v.v, &x, nullptr, 2);
    ASSERT_EQ(RValue_Kind(&v.v), KIND_ARRAY);
    EXPECT_EQ(v.v.arr->m_length, 3);
    EXPECT_EQ(v.v.arr->m_elements[2].real, 8.0);
    EXPECT_EQ(v.v.arr->m_refCount, 1);
}

// ARRAY_INDEX_NONE turns the element store into a plain assignment: both variables name one array,
// whose count rises from 1 to 2.
TEST_F(ArrayElementTest, NoIndexAssignsTheWholeVariable)
{
    Held a(Arr({RValue_MakeReal(1)}));
    Held b(Arr({RValue_MakeReal(2)}));
    RValue_SetArrayElement(&a.v, &b.v, nullptr, ARRAY_INDEX_NONE);
    EXPECT_EQ(a.v.arr, b.v.arr);
    EXPECT_EQ(b.v.arr->m_refCount, 2);
}

TEST_F(ArrayElementTest, ImmutableArrayRefusesWritesAndStaysUnchanged)
{
    Held a(Arr({RValue_MakeReal(1)}));
    a.v.arr->m_arrayFlags |= ARRAY_FLAG_IMMUTABLE;
    RValue two = RValue_MakeReal(2);
    EXPECT_EQ(ErrorOf([&] { RValue_SetArrayElement(&a.v, &two, nullptr, 0); }), "Unable to write to immutable array");
    // Index 3 lies past the end, where this call would normally grow the array. The refusal has to
    // come before the growth, which the unchanged length of 1 confirms.
    EXPECT_EQ(ErrorOf([&] { RValue_ArrayElementForWrite(&a.v, 3); }), "Unable to write to immutable array");
    EXPECT_EQ(a.v.arr->m_length, 1);
    EXPECT_EQ(a.v.arr->m_elements[0].real, 1.0);
}

TEST_F(ArrayElementTest, ReadOutsideTheArrayLeavesThePendingIndexError)
{
    Held a(Arr({RValue_MakeReal(1), RValue_MakeReal(2), RValue_MakeReal(3)}));
    // The nearest bad index on either side of a three-element array, whose valid range is 0 to 2.
    for (int32_t index : {-1, 3}) {
        SCOPED_TRACE(index);
        Array_ClearPendingIndexError();
        // Starts as a string, so finding a real 0 afterwards proves that the failed read overwrote
        // the result instead of leaving old data there.
        Held result(Str("stale"));
        EXPECT_FALSE(RValue_GetArrayElement(&result.v, &a.v, nullptr, index, false, false));
        EXPECT_EQ(RValue_Kind(&result.v), KIND_REAL);
        EXPECT_EQ(result.v.real, 0.0);
        EXPECT_TRUE(g_PendingIndexError.pending);
        EXPECT_EQ(g_PendingIndexError.index, index);
        EXPECT_EQ(g_PendingIndexError.length, 3u);
        EXPECT_EQ(g_PendingIndexError.word3, -1);
    }
    Held result(RValue_MakeUndefined());
    // The error from index 3 is still pending here. A good read works regardless, so callers must
    // clear the record themselves if they want to tell failures apart.
    EXPECT_TRUE(RValue_GetArrayElement(&result.v, &a.v, nullptr, 1, false, false));
    EXPECT_EQ(result.v.real, 2.0);
}

// A write past the end grows the array, but a negative index has no place to grow to. It is
// recorded as pending, not raised, so the caller carries on with the array unchanged.
TEST_F(ArrayElementTest, NegativeWriteIndexStoresNothingAndLeavesTheError)
{
    Held a(Arr({RValue_MakeReal(1)}));
    RValue v = RValue_MakeReal(5);
    RValue_SetArrayElement(&a.v, &v, nullptr, -2);
    EXPECT_EQ(a.v.arr->m_length, 1);
    EXPECT_TRUE(g_PendingIndexError.pending);
    EXPECT_EQ(g_PendingIndexError.index, -2);
}

// The checked lookup raises an error for a bad index or a non-array, where the plain one returns
// null. An unset variable is an error even for the plain one.
TEST_F(ArrayElementTest, CheckedAndPlainElementLookups)
{
    Held a(Arr({RValue_MakeReal(1), RValue_MakeReal(2), RValue_MakeReal(3)}));
    Held notArray(RValue_MakeReal(1));
    Held unset(RValue_MakeOfKind(KIND_UNSET));
    EXPECT_EQ(ErrorOf([&] { RValue_ArrayElementChecked(&a.v, 3); }), "index out of bounds request 3 maximum size is 3");
    EXPECT_EQ(ErrorOf([&] { RValue_ArrayElementChecked(&notArray.v, 0); }),
              "trying to index variable that is not an array");
    // The result points into the array's own storage, so it is good only until that storage moves
    // or is freed.
    EXPECT_EQ(RValue_ArrayElementChecked(&a.v, 2), &a.v.arr->m_elements[2]);
    EXPECT_EQ(RValue_ArrayElement(&a.v, 3), nullptr);
    EXPECT_EQ(RValue_ArrayElement(&a.v, -1), nullptr);
    EXPECT_EQ(RValue_ArrayElement(&notArray.v, 0), nullptr);
    EXPECT_EQ(ErrorOf([&] { RValue_ArrayElement(&unset.v, 0); }), "ARRAY argument is unset");
    // Reading through RValue_GetArrayElement words the same mistake differently from the checked
    // lookup, so the two texts are not interchangeable.
    EXPECT_EQ(ErrorOf([&] {
                  Held r(RValue_MakeUndefined());
                  RValue_GetArrayElement(&r.v, &notArray.v, nullptr, 0, false, false);
              }),
              "trying to index a variable which is not an array");
}

// A write inside the array follows the copy-on-write rule as one past its end does: a foreign array another
// value holds too is copied; one the writer owns, or holds alone, is written in place. A read gives an array
// without an owner the current token.
TEST_F(ArrayElementTest, ElementForWriteInsideTheArrayCopiesOnlyASharedForeignArray)
{
    const struct
    {
        int64_t arrayOwner;
        bool shared;
        bool copied;
    } rows[] = {
        {10, true, true},   // foreign and shared
        {20, true, false},  // the writer's own
        {10, false, false}, // foreign, held alone
        {0, false, false},  // no owner yet, held alone: takes the writer's token
        {0, true, true},    // no owner, shared
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arrayOwner);
        SCOPED_TRACE(row.shared);
        RValue a = Arr({RValue_MakeReal(1), RValue_MakeReal(2)});
        a.arr->m_owner = row.arrayOwner;
        RValue b = RValue_MakeUndefined();
        VM_ArrayOwner = 0; // a copy made with no token leaves the owner as it is
        if (row.shared) RValue_Copy(&b, &a);
        RefDynamicArrayOfRValue* before = a.arr;
        VM_ArrayOwner = 20;
        // Index 1 already exists, so no growth is involved and a changed array pointer can come
        // only from the ownership rule.
        RValue* e = RValue_ArrayElementForWrite(&a, 1);
        ASSERT_NE(e, nullptr);
        *e = RValue_MakeReal(9);
        EXPECT_EQ(a.arr != before, row.copied);
        // A copy belongs to the writer, 20, and an array without an owner is claimed with the same
        // token. The foreign array with a single holder is written in place and keeps 10.
        EXPECT_EQ(a.arr->m_owner, row.copied || row.arrayOwner == 0 ? 20 : row.arrayOwner);
        EXPECT_EQ(a.arr->m_elements[1].real, 9.0);
        if (row.shared) {
            // b shows which path was taken: it keeps 2 if a received its own copy, and reads 9 if
            // both still share one array.
            EXPECT_EQ(b.arr->m_elements[1].real, row.copied ? 2.0 : 9.0);
        }
        RValue_Free(&a);
        RValue_Free(&b);
    }
    RValue c = Arr({RValue_MakeReal(1)});
    c.arr->m_owner = 0;
    VM_ArrayOwner = 30;
    EXPECT_EQ(RValue_ArrayElementChecked(&c, 0), &c.arr->m_elements[0]);
    EXPECT_EQ(c.arr->m_owner, 30);
    RValue_Free(&c);
}

TEST_F(ArrayElementTest, ElementForWriteCopiesSharedForeignArrayAndGrows)
{
    RValue a = Arr({RValue_MakeReal(1)});
    a.arr->m_owner = 10;
    RValue b = RValue_MakeUndefined();
    RValue_Copy(&b, &a);
    VM_ArrayOwner = 20;
    // Copy and growth happen in one call. The order matters to b: growing the shared array first
    // would have lengthened b's array to 5 as well.
    RValue* e = RValue_ArrayElementForWrite(&a, 4);
    ASSERT_NE(e, nullptr);
    *e = RValue_MakeReal(9);
    EXPECT_NE(a.arr, b.arr);
    EXPECT_EQ(a.arr->m_length, 5);
    EXPECT_EQ(b.arr->m_length, 1);
    // A negative index gives null, so a caller must test the pointer before storing through it.
    EXPECT_EQ(RValue_ArrayElementForWrite(&a, -1), nullptr);
    RValue_Free(&a);
    RValue_Free(&b);
}

TEST_F(ArrayElementTest, ReferenceReadMakesNestedArrayAndRecordsTheContainer)
{
    Held a(Arr({RValue_MakeReal(1)}));
    Held ref(RValue_MakeUndefined());
    // Matching the owner rules out a copy, so the reference must point into the original array.
    VM_ArrayOwner = a.v.arr->m_owner;
    // With the fifth argument true the result is a KIND_PTR holding the element's address, not the
    // element's value. The real 1 stored there gives way to an array, ready for the next index.
    ASSERT_TRUE(RValue_GetArrayElement(&ref.v, &a.v, nullptr, 0, true, false));
    ASSERT_EQ(RValue_Kind(&ref.v), KIND_PTR);
    RValue* element = static_cast<RValue*>(ref.v.ptr);
    EXPECT_EQ(element, &a.v.arr->m_elements[0]);
    EXPECT_EQ(RValue_Kind(element), KIND_ARRAY); // a[0][..] makes a[0] an array
    EXPECT_EQ(VM_CurrentArrayContainer, a.v.arr);
}

TEST_F(ArrayElementTest, FreeingTheRecordedContainerForgetsIt)
{
    RValue a = Arr({RValue_MakeReal(1)});
    RefDynamicArrayOfRValue* arr = a.arr;
    Held ref(RValue_MakeUndefined());
    VM_ArrayOwner = arr->m_owner;
    ASSERT_TRUE(RValue_GetArrayElement(&ref.v, &a, nullptr, 0, true, false));
    ASSERT_EQ(VM_CurrentArrayContainer, arr);
    // The array is taken off the collector's books before it is deleted by hand, so the collector
    // is not left with a dead entry. The variable a is a bare RValue, not a Held, and is not freed
    // again.
    GC_UnregisterObject(arr);
    delete arr;
    // A stale container pointer would let a later nested write touch freed memory, so deleting the
    // array has to clear it.
    EXPECT_EQ(VM_CurrentArrayContainer, nullptr);
}

TEST_F(ArrayElementTest, ReferenceReadForWriteGrowsAndCopiesAForeignArray)
{
    Held a(Arr({RValue_MakeReal(1)}));
    a.v.arr->m_owner = 10;
    RefDynamicArrayOfRValue* original = a.v.arr;
    // Stands in for a second holder without a second RValue. Together with the foreign owner 10 it
    // makes the call below copy.
    original->m_refCount = 2; // also held elsewhere
    VM_ArrayOwner = 20;
    Held ref(RValue_MakeUndefined());
    // The last argument marks the reference as meant for writing, which allows index 2 on an array
    // of length 1: the copy grows to 3, where a plain read would report an index error.
    ASSERT_TRUE(RValue_GetArrayElement(&ref.v, &a.v, nullptr, 2, true, true));
    EXPECT_NE(a.v.arr, original); // copied for the writer
    EXPECT_EQ(a.v.arr->m_owner, 20);
    EXPECT_EQ(a.v.arr->m_length, 3);  // the copy grown to the index
    EXPECT_EQ(original->m_length, 1); // the other holder's array keeps its length
    EXPECT_EQ(original->m_refCount, 1);
    EXPECT_EQ(ref.v.ptr, &a.v.arr->m_elements[2]);
    // After the copy no variable names the original, so the count set by hand is brought back to
    // zero.
    original->m_refCount = 0;
}

TEST_F(ArrayElementTest, FreeingAnArrayGivesBackItsStringsButLeavesNestedArraysUntouched)
{
    // The collector frees unreachable arrays in table order: an inner array may already be gone when the outer
    // one that still names it is freed, so freeing an array must not reach into the arrays it holds.
    RValue inner = Arr({});
    // The outer array's element 0 and the variable inner name the same array, which is why its
    // count can be watched through innerArr.
    RValue outer = Arr({inner, Str("out")});
    RefDynamicArrayOfRValue* innerArr = inner.arr;
    RefDynamicArrayOfRValue* outerArr = outer.arr;
    RefString* s = outerArr->m_elements[1].str;
    // An extra reference keeps the string alive past the delete. The count goes from 2 to 1, and
    // reading it would otherwise touch freed memory.
    s->AddRef();
    innerArr->m_refCount = 7;  // a value the free must leave alone
    GC_UnregisterObject(outerArr);
    delete outerArr;
    EXPECT_EQ(innerArr->m_refCount, 7);
    EXPECT_EQ(s->m_refCount.load(), 1);  // the outer array's reference was given back
    s->Release();
}

// Native property objects redirect element reads and writes to native routines.
RValue g_lastSet;
// Overwritten by whichever routine ran last, so a test has to check it before the next element
// access.
int64_t g_lastIndex;
CInstance* g_lastSelf;
// Expects the element index as its one argument, in 64-bit form. Any other argument count records
// -99, which makes the index check in the test fail.
void PropGetter(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    g_lastSelf = self;
    g_lastIndex = argc == 1 ? args[0].v64 : -99;
    result = RValue_MakeReal(42);
}
// The arguments arrive as value first, then index, unlike the getter, where the index comes first.
void PropSetter(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    g_lastSelf = self;
    g_lastSet = args[0];
    g_lastIndex = args[1].v64;
}

TEST_F(ArrayElementTest, NativePropertyReadsAndWritesGoToItsRoutines)
{
    // The owner is a separate object from the property: the routines receive it as self, while the
    // property merely stands where an array would.
    ZBObjectBase* owner = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    RValue prop = RValue_MakeOfKind(KIND_OBJECT);
    prop.obj = NativeProperty_Create(owner, PropGetter, PropSetter);
    EXPECT_STREQ(prop.obj->m_className, "Property");

    Held result(RValue_MakeUndefined());
    EXPECT_TRUE(RValue_GetArrayElement(&result.v, &prop, nullptr, 3, false, false));
    EXPECT_EQ(result.v.real, 42.0);
    EXPECT_EQ(g_lastIndex, 3);
    EXPECT_EQ(g_lastSelf, AsInstanceArg(owner));

    RValue seven = RValue_MakeReal(7);
    RValue_SetArrayElement(&prop, &seven, nullptr, 5);
    EXPECT_EQ(g_lastSet.real, 7.0);
    EXPECT_EQ(g_lastIndex, 5);

    // With neither owner nor routines the message is about the property, not the missing self, so
    // the routine is looked for before the owner.
    RValue ownerless = RValue_MakeOfKind(KIND_OBJECT);
    ownerless.obj = NativeProperty_Create(nullptr, nullptr, nullptr);
    EXPECT_EQ(ErrorOf([&] { RValue_SetElement(&ownerless, &seven, nullptr, 0); }), "Unable to set property");
    EXPECT_EQ(ErrorOf([&] { RValue_GetArrayElement(&result.v, &ownerless, nullptr, 0, false, false); }),
              "Unable to get property");
    // Here both routines exist but there is no object to call them on, which leads to the error
    // about self.
    RValue unbound = RValue_MakeOfKind(KIND_OBJECT);
    unbound.obj = NativeProperty_Create(nullptr, PropGetter, PropSetter);
    EXPECT_EQ(ErrorOf([&] { RValue_SetElement(&unbound, &seven, nullptr, 0); }),
              "Dynamically bound property called with NULL self");
}

TEST_F(ArrayElementTest, ArrayCopyTakesElementReferencesAndGivesBackTheSource)
{
    RValue src = Arr({Str("s"), RValue_MakeReal(2)});
    RefString* s = src.arr->m_elements[0].str;
    // Raised by hand so that giving back one reference leaves the source alive with a count of 1.
    src.arr->m_refCount = 2;
    RefDynamicArrayOfRValue* copy = Array_Copy(src.arr, 55);
    EXPECT_EQ(copy->m_owner, 55);
    EXPECT_EQ(copy->m_refCount, 1);
    EXPECT_EQ(copy->m_length, 2);
    EXPECT_EQ(copy->m_elements[0].str, s);
    // The copy is shallow: both arrays name the same string, and the copy took its own reference
    // to it, so either array can be freed first.
    EXPECT_EQ(s->m_refCount.load(), 2);
    EXPECT_EQ(src.arr->m_refCount, 1);
    // The bare array pointer is wrapped in an RValue so that RValue_Free can release the copy in
    // the usual way.
    RValue c = RValue_MakeOfKind(KIND_ARRAY);
    c.arr = copy;
    RValue_Free(&c);
    RValue_Free(&src);
}

} // namespace
