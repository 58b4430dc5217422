/*
 * Checks how string values and their counted records are created, shared, copied and freed. The
 * tests read the reference count after a step to show who still holds a record. Functions that
 * fill fresh storage are handed garbage, because they must not read or release what was there,
 * while the setters are given live values whose old contents they must give back.
 */
#include "core/StringValues.h"
#include "core/MemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Storage that holds no value yet: filled with a pattern that would crash a release.
RValue Garbage()
{
    RValue v;
    std::memset(static_cast<void*>(&v), 0xAB, sizeof v);
    return v;
}

int32_t Count(const RefString* s)
{
    return s->m_refCount.load();
}

// Counts deletions through the pointer, so a test can tell whether a free destroyed the object.
// The counter must outlive the object.
struct Native : CNativeObject
{
    explicit Native(int* deleted) : deleted(deleted) {}
    ~Native() override { ++*deleted; }
    int* deleted;
};

} // namespace

TEST(StringValues, InitStringFillsUninitialisedStorage)
{
    const char* text = "h\xC3\xA9llo";
    RValue v = Garbage();
    RValue_InitString(&v, text);
    EXPECT_EQ(RValue_Kind(&v), KIND_STRING);
    EXPECT_EQ(v.flags, 0u);
    ASSERT_NE(v.str, nullptr);
    EXPECT_STREQ(v.str->Text(), text);
    EXPECT_NE(v.str->Text(), text) << "the value holds a copy";
    // Length counts bytes: the accented letter takes two, so five characters give 6.
    EXPECT_EQ(v.str->Length(), 6);
    EXPECT_EQ(Count(v.str), 1);
    RValue_Free(&v);

    RValue n = Garbage();
    RValue_InitString(&n, nullptr);
    EXPECT_EQ(RValue_Kind(&n), KIND_STRING);
    ASSERT_NE(n.str, nullptr);
    // A null text stays null inside a string value of length 0; it does not turn into an empty
    // text.
    EXPECT_EQ(n.str->Text(), nullptr);
    EXPECT_EQ(n.str->Length(), 0);
    RValue_Free(&n);
}

TEST(StringValues, InitCopyFillsARecord)
{
    auto* record = static_cast<RefString*>(MM_ALLOC(sizeof(RefString), false));
    RefString_InitCopy(record, "abc");
    EXPECT_STREQ(record->Text(), "abc");
    EXPECT_EQ(record->Length(), 3);
    EXPECT_EQ(Count(record), 1);
    record->Release(); // frees text and record

    auto* empty = static_cast<RefString*>(MM_ALLOC(sizeof(RefString), false));
    RefString_InitCopy(empty, nullptr);
    EXPECT_EQ(empty->Text(), nullptr);
    EXPECT_EQ(empty->Length(), 0);
    EXPECT_EQ(Count(empty), 1);
    empty->Release();
}

TEST(StringValues, SetStringSharedTakesItsOwnReference)
{
    RefString* caption = RefString::Create("Score: ");
    RValue v = RValue_MakeReal(3);
    RValue_SetStringShared(&v, caption);
    EXPECT_EQ(RValue_Kind(&v), KIND_STRING);
    EXPECT_EQ(v.str, caption);
    EXPECT_EQ(Count(caption), 2);

    // Replacing a string value gives back its old reference.
    RValue w = RValue_MakeUndefined();
    RValue_SetString(&w, "old");
    RefString* old = w.str;
    // This extra reference keeps the record alive once w drops its own, so the count can still be
    // read: 2 before the call, 1 after.
    old->AddRef();
    RValue_SetStringShared(&w, caption);
    EXPECT_EQ(Count(old), 1);
    old->Release();
    EXPECT_EQ(Count(caption), 3);

    // A value that already holds the record keeps it alive.
    RValue_Free(&w);
    // Freeing w and releasing the creator's reference take the count from 3 to 1, which leaves v
    // as the last holder. Setting the same record again must not release it before taking the new
    // reference, or the count would reach 0 and the text would be freed.
    caption->Release();
    ASSERT_EQ(Count(caption), 1);
    RValue_SetStringShared(&v, caption);
    EXPECT_EQ(Count(caption), 1);
    EXPECT_STREQ(v.str->Text(), "Score: ");

    RValue_SetStringShared(&v, nullptr);
    EXPECT_EQ(RValue_Kind(&v), KIND_STRING);
    EXPECT_EQ(v.str->Length(), 0);
    RValue_Free(&v);
}

TEST(StringValues, CopyIntoTakesReferencesAndNeverOwnership)
{
    RValue s = RValue_MakeUndefined();
    RValue_SetString(&s, "shared");
    RValue d = Garbage();
    RValue_CopyInto(&d, &s);
    EXPECT_EQ(RValue_Kind(&d), KIND_STRING);
    EXPECT_EQ(d.str, s.str);
    EXPECT_EQ(Count(s.str), 2);
    RValue_Free(&d);
    EXPECT_EQ(Count(s.str), 1);
    RValue_Free(&s);

    RValue r = RValue_MakeInt64(-5);
    RValue rd = Garbage();
    RValue_CopyInto(&rd, &r);
    EXPECT_EQ(RValue_Kind(&rd), KIND_INT64);
    EXPECT_EQ(rd.v64, -5);

    int deleted = 0;
    RValue owner = RValue_MakePtr(new Native(&deleted));
    owner.flags |= RVALUE_FLAG_OWNS_NATIVE;
    RValue copy = Garbage();
    RValue_CopyInto(&copy, &owner);
    EXPECT_EQ(copy.ptr, owner.ptr);
    // If the copy carried the ownership flag too, freeing both values would delete the same object
    // twice.
    EXPECT_EQ(copy.flags & RVALUE_FLAG_OWNS_NATIVE, 0u);
    RValue_Free(&copy);
    EXPECT_EQ(deleted, 0);
    RValue_Free(&owner);
    EXPECT_EQ(deleted, 1);
}

// A text is copied whole at every length, zero bytes and all, and no byte before or past the given length is
// read (the source is a block of exactly that length, which the address sanitizer guards) or written.
TEST(StringValues, ATextOfEveryLengthIsCopiedWhole)
{
    for (int32_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        std::vector<char> source(static_cast<size_t>(length));
        // Index 3 of each group of five is a zero byte, and the letters shift with the length:
        // length 5 gives f, m, t, zero, h. A copy that stopped at the first zero would lose the h.
        for (int32_t i = 0; i < length; ++i)
            source[static_cast<size_t>(i)] = static_cast<char>(i % 5 == 3 ? 0 : 'a' + (i * 7 + length) % 26);
        // data() of an empty vector may be null, so length 0 passes a literal instead.
        RefString* s = RefString::Create(length > 0 ? source.data() : "", length);
        ASSERT_EQ(s->Length(), length);
        EXPECT_TRUE(std::equal(source.begin(), source.end(), s->Text()));
        EXPECT_EQ(s->Text()[length], '\0');
        EXPECT_EQ(Count(s), 1);
        s->Release();
    }
}
