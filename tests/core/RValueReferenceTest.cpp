// References held by script values: copies, frees and assignments of strings, arrays and owned native
// objects, and the string reference count across threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ValueTestUtil.h"
#include "core/MemoryManager.h"
#include "core/StackTrace.h"

using namespace valuetest;

namespace {

TEST(RValueReference, LayoutIsSixteenBytesWithKindInLow24Bits)
{
    RValue v = RValue_MakeInt32(3);
    v.kind |= RVALUE_KIND_NESTED_MAP; // container flag bits do not change the kind readers see
    EXPECT_EQ(sizeof(RValue), 16u);
    EXPECT_EQ(RValue_Kind(&v), KIND_INT32);
    EXPECT_EQ(RValue_ToInt32(&v), 3);
}

TEST(RValueReference, StringCopiesShareOneRecordAndTheLastFreeReleasesIt)
{
    RValue a = Str("hello");
    RefString* s = a.str;
    RValue b = RValue_MakeUndefined();
    RValue_Copy(&b, &a);
    EXPECT_EQ(b.str, s);
    EXPECT_EQ(s->m_refCount.load(), 2);
    RValue_Free(&a);
    EXPECT_EQ(a.str, nullptr);
    EXPECT_EQ(s->m_refCount.load(), 1);
    EXPECT_STREQ(b.str->m_text, "hello");
    RValue_Free(&b); // frees text and record; AddressSanitizer sees a double free or leak if the count is wrong
}

TEST(RValueReference, CopyIntoAStringFreesTheOldString)
{
    Held a(Str("old"));
    Held b(Str("new"));
    RefString* old = a.v.str;
    old->AddRef(); // keep it observable
    RValue_Copy(&a.v, &b.v);
    EXPECT_EQ(old->m_refCount.load(), 1);
    EXPECT_EQ(TextOf(a.v), "new");
    old->Release();
}

TEST(RValueReference, ArrayFreeLowersCountAndGivesOwnerlessArrayTheCurrentToken)
{
    VM_ArrayOwner = 0;
    RValue a = Arr({RValue_MakeReal(1)});
    RefDynamicArrayOfRValue* arr = a.arr;
    ASSERT_EQ(arr->m_owner, 0);
    RValue b = RValue_MakeUndefined();
    RValue_Copy(&b, &a);
    EXPECT_EQ(arr->m_refCount, 2);
    VM_ArrayOwner = 77;
    RValue_Free(&b);
    EXPECT_EQ(arr->m_refCount, 1);
    VM_ArrayOwner = 0;
    // The copy took the owner token that was current then (0 at the time), the free kept an existing owner.
    RValue_Free(&a);
    EXPECT_EQ(arr->m_refCount, 0);
    EXPECT_EQ(arr->m_length, 1); // the collector, not the free, destroys the array
}

TEST(RValueReference, FreeOfOwnerlessArrayTakesTheToken)
{
    RValue a = Arr({});
    a.arr->m_owner = 0;
    VM_ArrayOwner = 1234;
    RValue_Free(&a);
    EXPECT_EQ(a.arr->m_owner, 1234);
    VM_ArrayOwner = 0;
}

TEST(RValueReference, AssignOfAnElementIntoItsOwnContainerKeepsTheElementValid)
{
    // a = a[0] where a[0] is an array: the destination holds the only reference to the outer array.
    RValue inner = Arr({Str("x")});
    RValue a = Arr({inner}); // the element takes over inner's reference
    RefDynamicArrayOfRValue* innerArr = a.arr->m_elements[0].arr;
    ASSERT_EQ(innerArr->m_refCount, 1);
    RValue_Assign(&a, &a.arr->m_elements[0]);
    ASSERT_EQ(RValue_Kind(&a), KIND_ARRAY);
    EXPECT_EQ(a.arr, innerArr);
    EXPECT_EQ(innerArr->m_refCount, 2); // held by a and by the old outer array's element
    EXPECT_EQ(TextOf(a.arr->m_elements[0]), "x");
    RValue_Free(&a);
}

TEST(RValueReference, AssignToItselfChangesNothing)
{
    Held a(Str("same"));
    RValue_Assign(&a.v, &a.v);
    EXPECT_EQ(a.v.str->m_refCount.load(), 1);
    EXPECT_EQ(TextOf(a.v), "same");
}

struct CountedNative : CNativeObject
{
    static int alive;
    CountedNative() { ++alive; }
    ~CountedNative() override { --alive; }
};
int CountedNative::alive = 0;

TEST(RValueReference, OwnedNativeIsDeletedOnceAndPlainPointerNeverTouched)
{
    CountedNative::alive = 0;
    RValue owning = RValue_MakePtr(new CountedNative);
    owning.flags = RVALUE_FLAG_OWNS_NATIVE;
    RValue copy = RValue_MakeUndefined();
    RValue_Copy(&copy, &owning);
    EXPECT_EQ(copy.flags & RVALUE_FLAG_OWNS_NATIVE, 0u); // a copy never owns
    RValue_Free(&copy);
    EXPECT_EQ(CountedNative::alive, 1);
    RValue_Free(&owning);
    EXPECT_EQ(CountedNative::alive, 0);

    CountedNative stackObject;
    RValue plain = RValue_MakePtr(&stackObject);
    RValue_Free(&plain);
    EXPECT_EQ(CountedNative::alive, 1);
}

TEST(RValueReference, StringCountsStayExactUnderConcurrentCopiesAndReleases)
{
    RValue shared = Str("shared");
    RefString* s = shared.str;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            RValue local = RValue_MakeUndefined();
            for (int i = 0; i < kRounds; ++i) {
                RValue_Copy(&local, &shared);
                RValue_Free(&local);
                local = RValue_MakeUndefined();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(s->m_refCount.load(), 1);
    RValue_Free(&shared);
}

TEST(RValueReference, SetStringCopiesTheTextOrMakesAnEmptyString)
{
    Held v(RValue_MakeReal(1));
    RValue_SetString(&v.v, "abc");
    EXPECT_EQ(v.v.str->m_length, 3);
    RValue_SetString(&v.v, nullptr);
    EXPECT_EQ(v.v.str->m_text, nullptr);
    EXPECT_EQ(v.v.str->m_length, 0);
}

} // namespace
