/*
 * Checks the map and list containers, mostly as local objects and, where one structure owns
 * another, through the global tables. The map tests build on the key hash: it picks the bucket,
 * the buckets fix the iteration order, and a match needs equal hash and equal value. The list
 * tests follow the element count apart from the capacity, since slots past the count still exist.
 * Ownership is a flag added to the kind of a value that holds a table index, and Clear follows
 * such flags.
 */
#include <cstring>
#include <string>
#include <vector>

#include "DsTestSupport.h"
#include "library/DsList.h"
#include "library/DsMap.h"

using dstest::Describe;
using dstest::Val;

namespace {

class DsMapTest : public DsFixture
{
};
class DsListTest : public DsFixture
{
};

TEST_F(DsMapTest, KeyHashIsCrc32WithoutFinalInversion)
{
    // The usual CRC-32 of "abc" is 0x352441C2; leaving out the final inversion gives its
    // complement, 0xCADBBE3D. The low byte 0x3D is 61, the bucket that the iteration test relies
    // on, so a change to the hash also changes the order in which maps are walked.
    Val abc("abc");
    EXPECT_EQ(CDS_Map::HashKey(&abc), 0xCADBBE3Du);
    // The real, the int32 and the bool must share one hash, or a key stored as one numeric kind
    // could not be found through another.
    RValue one = RValue_MakeReal(1.0);
    RValue oneInt = RValue_MakeInt32(1);
    RValue yes = RValue_MakeBool(true);
    EXPECT_EQ(CDS_Map::HashKey(&one), 0x3807EC16u);
    EXPECT_EQ(CDS_Map::HashKey(&oneInt), 0x3807EC16u);
    EXPECT_EQ(CDS_Map::HashKey(&yes), 0x3807EC16u);
    RValue undef = RValue_MakeUndefined();
    EXPECT_EQ(CDS_Map::HashKey(&undef), 0u);
}

TEST_F(DsMapTest, IterationRunsBucketsInOrderThenInsertionOrder)
{
    // "abc" lives in bucket 61, the real 1 in bucket 22: the real comes first whatever the insertion order.
    CDS_Map map;
    Val abc("abc"), one(1.0), value(0.0);
    map.Add(&abc, &value);
    map.Add(&one, &value);
    ASSERT_EQ(map.Size(), 2);
    EXPECT_EQ(Describe(map.FindFirst()), "real 1.000000");
    EXPECT_EQ(Describe(map.FindNext(map.FindFirst())), "\"abc\"");
    EXPECT_EQ(map.FindNext(&abc), nullptr);
    EXPECT_EQ(map.FindPrevious(&one), nullptr);
    EXPECT_EQ(Describe(map.FindLast()), "\"abc\"");
    EXPECT_EQ(Describe(map.FindPrevious(&abc)), "real 1.000000");
    Val absent("absent");
    EXPECT_EQ(map.FindNext(&absent), nullptr);

    // Two keys of one bucket keep their insertion order.
    std::string second;
    // Searches for a second key whose hash ends in 61, the bucket of "abc", instead of hard-coding
    // one. The loop stops at the first hit, and the assertion after it catches a search that found
    // none.
    for (int i = 0; i < 10000 && second.empty(); ++i) {
        Val candidate(("k" + std::to_string(i)).c_str());
        if ((CDS_Map::HashKey(&candidate) & 255u) == 61u) second = "k" + std::to_string(i);
    }
    ASSERT_FALSE(second.empty());
    Val other(second.c_str());
    map.Add(&other, &value);
    EXPECT_EQ(Describe(map.FindNext(&abc)), "\"" + second + "\"");
    EXPECT_EQ(Describe(map.FindLast()), "\"" + second + "\"");
}

TEST_F(DsMapTest, KeysMatchOnlyWithEqualHashAndValue)
{
    CDS_Map map;
    Val v(0.0);
    Val one(1.0), oneText("1"), nearOne(1.000000001);
    RValue oneInt = RValue_MakeInt32(1);
    EXPECT_TRUE(map.Add(&one, &v));
    EXPECT_TRUE(map.Add(&oneText, &v));
    EXPECT_TRUE(map.Add(&nearOne, &v)); // equal within the precision, but another hash
    EXPECT_FALSE(map.Add(&oneInt, &v)); // same hash, equal value
    EXPECT_EQ(map.Size(), 3);
    EXPECT_TRUE(map.Exists(&oneInt));
}

TEST_F(DsMapTest, SetReplacesKeyOfEqualEntryAndRefusesIllegalKeys)
{
    CDS_Map map;
    Val five(5.0), old("old"), fresh("new");
    map.Add(&five, &old);
    RValue fiveInt = RValue_MakeInt32(5);
    Val out;
    // The int32 5 equals the stored real 5, so no entry is added. The entry takes over the new key
    // as well as the new value, which is why the first key then reads as int32.
    map.Set(&fiveInt, &fresh, &out);
    EXPECT_EQ(Describe(&out), "\"old\"");
    ASSERT_EQ(map.Size(), 1);
    EXPECT_EQ(Describe(map.FindFirst()), "int32 5");
    EXPECT_EQ(Describe(&map.Find(&five)->value), "\"new\"");

    Val absent("k");
    map.Set(&absent, &fresh, &out);
    EXPECT_EQ(Describe(&out), "\"new\""); // an absent key hands out the new value

    RValue vec = RValue_MakeOfKind(KIND_VEC3);
    EXPECT_EQ(dstest::ErrorOf([&] { map.Set(&vec, &fresh, nullptr); }), "Illegal key type for ds_map");
    EXPECT_EQ(map.Size(), 2);
}

TEST_F(DsMapTest, ReplaceAndDelete)
{
    CDS_Map map;
    Val k("k"), a(1.0), b(2.0);
    // The return value tells whether the key was already there. The first call returns false yet
    // still adds the entry, so the second returns true.
    EXPECT_FALSE(map.Replace(&k, &a));
    EXPECT_TRUE(map.Replace(&k, &b));
    EXPECT_EQ(Describe(&map.Find(&k)->value), "real 2.000000");
    map.Delete(&k);
    EXPECT_EQ(map.Size(), 0);
    EXPECT_EQ(map.FindFirst(), nullptr);
    map.Delete(&k); // absent: nothing
}

TEST_F(DsMapTest, ClearOfMapsNamingEachOtherDestroysEachOnce)
{
    int32_t a = DsMap_CreateWithPairs(0);
    int32_t b = DsMap_CreateWithPairs(0);
    CDS_Map* mapA = DsMap_Get(a);
    CDS_Map* mapB = DsMap_Get(b);
    Val key("child");
    RValue toB = RValue_MakeReal(b);
    toB.kind |= DS_VALUE_FLAG_MAP;
    RValue toA = RValue_MakeReal(a);
    toA.kind |= DS_VALUE_FLAG_MAP;
    RValue self = toA;
    // Map a owns b, b owns a, and a also owns itself. Clearing a must destroy b without following
    // b's flag back into a, which is still being cleared. Afterwards a keeps its place in the
    // table, now empty.
    mapA->Add(&key, &toB);
    mapB->Add(&key, &toA);
    Val selfKey("self");
    mapA->Add(&selfKey, &self);
    mapA->Clear();
    EXPECT_EQ(DsMap_Get(b), nullptr);
    EXPECT_EQ(DsMap_Get(a), mapA);
    EXPECT_EQ(mapA->Size(), 0);
}

TEST_F(DsMapTest, CopyKeepsTheDestinationBucketCount)
{
    CDS_Map source;
    CDS_Map destination(4);
    for (int i = 0; i < 10; ++i) {
        Val k(static_cast<double>(i)), v(("v" + std::to_string(i)).c_str());
        source.Add(&k, &v);
    }
    Val stale("stale");
    destination.Add(&stale, &stale);
    // Ten entries have to be spread anew over the destination's 4 buckets; taking over the
    // source's bucket positions would not fit. The entry that was there before is dropped.
    destination.Copy(&source);
    EXPECT_EQ(destination.m_table.bucketCount, 4);
    EXPECT_EQ(destination.Size(), 10);
    EXPECT_FALSE(destination.Exists(&stale));
    Val seven(7.0);
    EXPECT_EQ(Describe(&destination.Find(&seven)->value), "\"v7\"");
}

TEST_F(DsMapTest, CreateWithPairsKeepsTheFirstOfRepeatedKeysAndPrefersText)
{
    // Each pair is a key, a double and a text, and a text that is not null wins over the number.
    // The arguments are variadic, so nothing converts them: the number has to be written as a
    // double and the null as a typed pointer. The second "id" is ignored, so 4 stays and 9 is
    // lost.
    int32_t index = DsMap_CreateWithPairs(3, "id", 4.0, static_cast<const char*>(nullptr), "id", 9.0,
                                          static_cast<const char*>(nullptr), "url", 1.0, "http://x");
    CDS_Map* map = DsMap_Get(index);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 2);
    Val id("id"), url("url");
    EXPECT_EQ(Describe(&map->Find(&id)->value), "real 4.000000");
    EXPECT_EQ(Describe(&map->Find(&url)->value), "\"http://x\"");
}

TEST_F(DsMapTest, TryAddReportsMissingMapsAndNullKeys)
{
    int32_t index = DsMap_CreateWithPairs(0);
    EXPECT_TRUE(DsMap_TryAddReal(index, "x", 1.0));
    EXPECT_TRUE(DsMap_TryAddReal(index, "x", 2.0)); // true even though the key existed
    EXPECT_TRUE(DsMap_TryAddBool(index, "flag", true));
    EXPECT_FALSE(DsMap_TryAddReal(index, nullptr, 1.0));
    EXPECT_FALSE(DsMap_TryAddReal(index + 5, "x", 1.0));
    EXPECT_FALSE(DsMap_TryAddBool(-1, "x", true));
    Val x("x"), flag("flag");
    EXPECT_EQ(Describe(&DsMap_Get(index)->Find(&x)->value), "real 1.000000");
    EXPECT_EQ(Describe(&DsMap_Get(index)->Find(&flag)->value), "bool true");
}

TEST_F(DsListTest, AppendCapacitiesGrowBySixteenThenByAnEighth)
{
    CDS_List list;
    std::vector<int32_t> capacities;
    Val v(1.0);
    for (int i = 0; i < 200; ++i) {
        list.Add(&v);
        if (capacities.empty() || capacities.back() != list.m_capacity) capacities.push_back(list.m_capacity);
    }
    // The steps fit an eighth of the capacity, rounded down, but at least 16. From 128 the eighth
    // is 16, giving 144; then 144 + 18 = 162, 162 + 20 = 182 and 182 + 22 = 204, enough for 200
    // elements.
    EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182, 204}));
}

TEST_F(DsListTest, SetGrowsWithZerosAndRefusesNegativeAndHugeIndices)
{
    CDS_List list;
    Val v("x");
    list.Set(5, &v, nullptr);
    ASSERT_EQ(list.Size(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Describe(list.Get(i)), "real 0.000000") << i;
    EXPECT_EQ(Describe(list.Get(5)), "\"x\"");

    EXPECT_EQ(dstest::ErrorOf([&] { list.Set(-1, &v, nullptr); }), "DS_LIST index is negative (-1)\n");
    // A count of index + 1 would overflow for 0x7FFFFFFF. The last value is the smallest index
    // that is refused, so it tests the limit itself.
    for (int32_t huge : {0x7FFFFFFF, 0x40000000, CDS_List::kMaxIndex + 1}) {
        std::string expected = "DS_LIST index is too large (" + std::to_string(huge) + ")\n";
        EXPECT_EQ(dstest::ErrorOf([&] { list.Set(huge, &v, nullptr); }), expected);
    }
    EXPECT_EQ(list.Size(), 6);
    // The list is still usable after the refusals.
    list.Set(7, &v, nullptr);
    EXPECT_EQ(list.Size(), 8);
}

TEST_F(DsListTest, SetHandsOutTheOldContent)
{
    CDS_List list;
    Val a("a"), b("b"), out;
    list.Add(&a);
    list.Set(0, &b, &out);
    EXPECT_EQ(Describe(&out), "\"a\"");
    EXPECT_EQ(Describe(list.Get(0)), "\"b\"");
}

TEST_F(DsListTest, InsertDeleteReplaceIgnoreOutsidePositions)
{
    CDS_List list;
    Val a("a"), b("b"), c("c"), z("z");
    list.Add(&a);
    list.Add(&c);
    list.Insert(1, &b);
    list.Insert(5, &z);
    list.Insert(-1, &z);
    // With three elements, position 3 is one past the end, so neither Replace nor Delete may touch
    // it.
    list.Replace(3, &z);
    list.Delete(3);
    ASSERT_EQ(list.Size(), 3);
    EXPECT_EQ(list.FindIndex(&b), 1);
    EXPECT_EQ(list.FindIndex(&z), -1);
    list.Delete(0);
    EXPECT_EQ(Describe(list.Get(0)), "\"b\"");
    EXPECT_EQ(Describe(&list.m_elements[2]), "real 0.000000"); // the freed tail slot
    EXPECT_EQ(list.Get(2), nullptr);
}

TEST_F(DsListTest, SortOrdersByValueComparison)
{
    CDS_List list;
    for (double d : {3.0, -1.0, 2.5, 10.0, 0.0}) {
        Val v(d);
        list.Add(&v);
    }
    list.Sort(true);
    std::string ascending;
    for (int i = 0; i < list.Size(); ++i)
        ascending += Describe(list.Get(i)) + ";";
    EXPECT_EQ(ascending, "real -1.000000;real 0.000000;real 2.500000;real 3.000000;real 10.000000;");
    list.Sort(false);
    EXPECT_EQ(Describe(list.Get(0)), "real 10.000000");
    EXPECT_EQ(Describe(list.Get(4)), "real -1.000000");
}

TEST_F(DsListTest, SortOfValuesThatDoNotOrderStaysInsideTheList)
{
    // Strings against numbers and arrays compare as "unequal" both ways; the sort must still end.
    CDS_List list;
    // The list mixes 100 reals, 100 texts and 100 undefined values. A sort that trusts its
    // comparison to be consistent, as std::sort does, may run past the ends on such input. The
    // order is left unchecked because none is defined.
    for (int i = 0; i < 300; ++i) {
        Val v = Val(i % 3 == 0 ? RValue_MakeReal(i) : RValue_MakeUndefined());
        if (i % 3 == 1) RValue_SetString(&v, "s");
        list.Add(&v);
    }
    list.Sort(true);
    EXPECT_EQ(list.Size(), 300);
}

TEST_F(DsListTest, ShuffleKeepsTheElements)
{
    CDS_List list;
    for (int i = 0; i < 50; ++i) {
        Val v(static_cast<double>(i));
        list.Add(&v);
    }
    list.Shuffle();
    double sum = 0;
    for (int i = 0; i < 50; ++i)
        sum += list.Get(i)->real;
    EXPECT_EQ(sum, 49 * 50 / 2);
}

TEST_F(DsListTest, CopyCarriesSlotsPastTheCount)
{
    CDS_List source, destination;
    Val a("a"), b("b");
    source.Add(&a);
    source.Add(&b);
    source.Delete(1);
    // Capacity is copied along with the count, so the destination matches the source's storage and
    // not just its one live element. Copying from null empties the list.
    destination.Copy(&source);
    EXPECT_EQ(destination.Size(), 1);
    EXPECT_EQ(destination.m_capacity, source.m_capacity);
    destination.Copy(nullptr);
    EXPECT_EQ(destination.Size(), 0);
}

TEST_F(DsListTest, ClearDestroysOwnedStructuresOnceAndKeepsStorage)
{
    int32_t listIndex = dstest::Put(DS_ListTable(), new CDS_List());
    int32_t inner = dstest::Put(DS_ListTable(), new CDS_List());
    int32_t map = DsMap_CreateWithPairs(0);
    CDS_List* outer = DS_ListTable().slots[listIndex];
    RValue ownsList = RValue_MakeReal(inner);
    ownsList.kind |= DS_VALUE_FLAG_LIST;
    RValue ownsMap = RValue_MakeReal(map);
    ownsMap.kind |= DS_VALUE_FLAG_MAP;
    RValue ownsItself = RValue_MakeReal(listIndex);
    ownsItself.kind |= DS_VALUE_FLAG_LIST;
    outer->Add(&ownsList);
    outer->Add(&ownsMap);
    outer->Add(&ownsItself);
    outer->Add(&ownsList); // a second flag naming the same list
    int32_t capacity = outer->m_capacity;
    // The first flag destroys the inner list, so the repeated one names an index that is already
    // empty and must do nothing. The flag naming the outer list itself must be skipped, or the
    // list would be deleted while it is being cleared. Cleared slots become undefined, unlike the
    // real 0 that Delete leaves.
    outer->Clear();
    EXPECT_EQ(DS_ListTable().Get(inner), nullptr);
    EXPECT_EQ(DsMap_Get(map), nullptr);
    EXPECT_EQ(DS_ListTable().Get(listIndex), outer);
    EXPECT_EQ(outer->Size(), 0);
    EXPECT_EQ(outer->m_capacity, capacity);
    EXPECT_EQ(Describe(&outer->m_elements[0]), "undefined");
}

} // namespace
