/*
 * Checks the open-addressing hash map and its hash functions. The tests compare hashes with fixed
 * values, pin the slots and capacities the map must reach, and run long random sequences against
 * std::unordered_map. ExpectConsistent walks the raw slots and looks each key up again, so it
 * catches an entry that is present but can no longer be found. Several tests depend on exact
 * rules: a stored hash of 0 marks a free slot, the capacity is a power of two, and the map doubles
 * when the count before an insertion is above the growth threshold.
 */
#include "core/HashMap.h"
#include "core/HashFunctions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Every occupied slot must be reachable by a lookup of its own key, and the number
// of occupied slots must match the count.
template <typename Map> void ExpectConsistent(const Map& map)
{
    int32_t occupied = 0;
    for (int32_t i = 0; i < map.Capacity(); ++i) {
        const auto& e = map.SlotAt(i);
        if (e.hash == 0) continue;
        ++occupied;
        EXPECT_GT(e.hash, 0);
        // Comparing the index, not just presence, also catches a key stored twice: the lookup can
        // return only one of the two slots.
        EXPECT_EQ(map.FindSlot(e.key), i) << "slot " << i;
    }
    EXPECT_EQ(occupied, map.Count());
}

// The multiplicative inverse of an odd number modulo 2^32 (Newton iteration).
uint32_t InverseOdd(uint32_t a)
{
    // An odd number is its own inverse modulo 8, so the start is right in 3 bits. Each step
    // doubles that to 6, 12, 24 and 48, so five steps more than cover 32 bits. An even argument
    // has no inverse.
    uint32_t x = a;
    for (int i = 0; i < 5; ++i)
        x *= 2u - a * x;
    return x;
}

// Keys (from `start` upwards) whose home slot in a map of `capacity` is `home`.
std::vector<int32_t> KeysWithHome(int32_t home, int32_t capacity, int count, int32_t start = 1)
{
    std::vector<int32_t> keys;
    for (int32_t k = start; static_cast<int>(keys.size()) < count; ++k) {
        // The mask picks the home slot only if the capacity is a power of two. The home must lie
        // below the capacity, or no key would match and the search would not end.
        if ((HashMap_StoredHash(Hash_Int(k)) & (capacity - 1)) == home) keys.push_back(k);
    }
    return keys;
}

// Record is a static function with no object behind it, so it writes to a static list. The list
// outlives the maps, and a test has to clear it before counting calls.
struct CallbackLog
{
    static std::vector<std::pair<int32_t, int32_t>> calls;
    static void Record(int32_t* key, int32_t* value) { calls.emplace_back(*key, *value); }
};
std::vector<std::pair<int32_t, int32_t>> CallbackLog::calls;

} // namespace

TEST(HashFunctions, MurmurHash3KnownValues)
{
    struct Case
    {
        const char* data;
        // Given apart from the text because one case is four NUL bytes, which strlen would measure
        // as 0.
        size_t length;
        uint32_t seed;
        uint32_t expected;
    };
    // The lengths cover whole 4-byte blocks and leftover bytes: 4 is one block, 13 is three blocks
    // and one byte, 43 is ten blocks and three bytes, and 3 has no whole block.
    const Case cases[] = {
        {"", 0, 0, 0u},
        {"", 0, 1, 0x514E28B7u},
        {"", 0, 0xFFFFFFFFu, 0x81F16F39u},
        {"abc", 3, 0, 0xB3DD93FAu},
        {"\0\0\0\0", 4, 0, 0x2362F9DEu},
        {"aaaa", 4, 0x9747B28Cu, 0x5A97808Au},
        {"Hello, world!", 13, 0x9747B28Cu, 0x24884CBAu},
        {"The quick brown fox jumps over the lazy dog", 43, 0x9747B28Cu, 0x2FA826CDu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MurmurHash3_x86_32(c.data, c.length, c.seed), c.expected) << '"' << c.data << "\" seed " << c.seed;
    }
}

TEST(HashFunctions, KeyHashes)
{
    EXPECT_EQ(Hash_CString("abc"), 0xB3DD93FAu);
    EXPECT_EQ(Hash_CString(""), 0u);
    EXPECT_EQ(Hash_CString(nullptr), 0u);
    EXPECT_EQ(Hash_Int(0), 1u);
    // The key times 0x9E3779B1, plus 1.
    EXPECT_EQ(Hash_Int(1), 0x9E3779B2u);
    // The same as 1 - key * 0x61C8864F.
    for (int32_t k : {-7, 3, 100000, 2147483647})
        EXPECT_EQ(Hash_Int(k), 1u - static_cast<uint32_t>(k) * 0x61C8864Fu);
    // The two halves of 0x9E3779B97F4A7C15 xor-ed.
    EXPECT_EQ(Hash_MixInt(1), 0x7F4A7C15u ^ 0x9E3779B9u);
    EXPECT_EQ(Hash_Pointer(reinterpret_cast<void*>(uintptr_t{1})), 0x7F4A7C15u ^ 0x9E3779B9u);
    EXPECT_EQ(Hash_Int64(0), 1u);
    // For a key of 1 this is the upper half of 0x9E3779B97F4A7C15 plus 1; the lower half does not
    // show in the result.
    EXPECT_EQ(Hash_Int64(1), 0x9E3779B9u + 1u);
    // The std::string holds its own copy of the text at another address, so the match must come
    // from the content. The temporary outlives the call.
    EXPECT_TRUE(Equal_CString("name", std::string("name").c_str()));
    EXPECT_FALSE(Equal_CString("name", "names"));
    EXPECT_FALSE(Equal_CString("name", nullptr));
    EXPECT_TRUE(Equal_CString(nullptr, nullptr));
}

TEST(HashMap, InitSetsThresholdAndRoundsCapacity)
{
    struct Case
    {
        int32_t asked, capacity, threshold;
    };
    // The thresholds equal six tenths of the capacity, rounded down: 16 gives 9.6 and so 9, 128
    // gives 76.8 and so 76. The capacity used is the rounded one, so asking for 5 gives 8 slots
    // and a threshold of 4.
    for (Case c : {Case{8, 8, 4}, Case{16, 16, 9}, Case{128, 128, 76}, Case{5, 8, 4}, Case{0, 1, 0}, Case{1, 1, 0}}) {
        HashMap<int32_t, int32_t> map(c.asked);
        EXPECT_EQ(map.Capacity(), c.capacity) << c.asked;
        EXPECT_EQ(map.Mask(), c.capacity - 1) << c.asked;
        EXPECT_EQ(map.GrowThreshold(), c.threshold) << c.asked;
        EXPECT_EQ(map.Count(), 0);
    }
}

TEST(HashMap, DoublesAtTheInsertionAfterTheThreshold)
{
    HashMap<int32_t, int32_t> map(8);
    // The threshold is 4. The fifth insertion still finds a count of 4, which is not above it, so
    // the map stays at 8 slots. The sixth finds 5 and doubles first.
    for (int32_t k = 1; k <= 5; ++k) {
        map.Insert(k * 10, k);
        EXPECT_EQ(map.Capacity(), 8) << "after " << k << " insertions";
    }
    map.Insert(60, 6);
    EXPECT_EQ(map.Capacity(), 16);
    EXPECT_EQ(map.GrowThreshold(), 9);
    EXPECT_EQ(map.Count(), 6);
    for (int32_t k = 1; k <= 6; ++k) {
        auto* e = map.Find(k * 10);
        ASSERT_NE(e, nullptr) << k;
        EXPECT_EQ(e->value, k);
    }
    ExpectConsistent(map);
    // 16 slots hold 10 entries; the 11th insertion doubles again.
    for (int32_t k = 7; k <= 10; ++k)
        map.Insert(k * 10, k);
    EXPECT_EQ(map.Capacity(), 16);
    // The count is now 10, above the threshold of 9; the tenth insertion found exactly 9 and did
    // not double.
    map.Insert(110, 11);
    EXPECT_EQ(map.Capacity(), 32);
}

// A map made over storage its owner keeps works in it until it grows, then leaves it alone; moving such a map and
// starting it over never frees the storage (the address sanitizer would catch a free of this stack array).
TEST(HashMap, StorageKeptByTheOwnerIsUsedUntilTheMapGrowsAndNeverFreed)
{
    using Map = HashMap<int32_t, int32_t>;
    // The empty braces leave each hash at 0, the mark of a free slot.
    Map::Element storage[8] = {};
    {
        // The inner block ends the map's life while the array still exists, so its destructor runs
        // after the map has moved to slots of its own.
        Map map(storage, 8);
        for (int32_t k = 1; k <= 5; ++k)
            map.Insert(k * 10, k);
        EXPECT_EQ(map.Slots(), storage);
        ExpectConsistent(map);
        map.Insert(60, 6);
        EXPECT_EQ(map.Capacity(), 16);
        EXPECT_NE(map.Slots(), storage);
        // Copied after the growth, so a difference found later can only come from the 34
        // insertions that follow.
        const Map::Element before[8] = {storage[0], storage[1], storage[2], storage[3],
                                        storage[4], storage[5], storage[6], storage[7]};
        for (int32_t k = 7; k <= 40; ++k)
            map.Insert(k * 10, k);
        EXPECT_EQ(std::memcmp(before, storage, sizeof storage), 0) << "the old storage is not written any more";
        for (int32_t k = 1; k <= 40; ++k)
            EXPECT_EQ(map.Find(k * 10)->value, k);
    }
    Map::Element second[4] = {};
    // This map and the two it is moved into are declared after the array, so their destructors run
    // while it is still alive.
    Map moved(second, 4);
    moved.Insert(1, 1);
    Map target(std::move(moved));
    EXPECT_EQ(target.Slots(), second);
    EXPECT_EQ(target.Find(1)->value, 1);
    // Starts with slots of its own, so the move assignment also has to replace existing storage.
    Map assigned(8);
    assigned = std::move(target);
    EXPECT_EQ(assigned.Slots(), second);
    assigned.Init(8);
    EXPECT_NE(assigned.Slots(), second);
    EXPECT_EQ(assigned.Count(), 0);
}

TEST(HashMap, ReplacingKeepsCountAndCallsTheCallbackWithTheOldEntry)
{
    CallbackLog::calls.clear();
    HashMap<int32_t, int32_t> map(8, &CallbackLog::Record);
    map.Insert(7, 70);
    map.Insert(8, 80);
    auto* e = map.Insert(7, 71);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, 71);
    EXPECT_EQ(map.Count(), 2);
    ASSERT_EQ(CallbackLog::calls.size(), 1u);
    // The callback sees the value being replaced, 70, and not the new 71.
    EXPECT_EQ(CallbackLog::calls[0], std::make_pair(7, 70));
    EXPECT_EQ(map.Find(7)->value, 71);

    EXPECT_TRUE(map.Delete(8));
    ASSERT_EQ(CallbackLog::calls.size(), 2u);
    EXPECT_EQ(CallbackLog::calls[1], std::make_pair(8, 80));
    // A failed deletion must not reach the callback, so the number of calls stays at 2.
    EXPECT_FALSE(map.Delete(8));
    EXPECT_EQ(CallbackLog::calls.size(), 2u);
    EXPECT_EQ(map.Count(), 1);
}

TEST(HashMap, DeletingShiftsDisplacedEntriesBack)
{
    HashMap<int32_t, int32_t> map(16);
    // Four keys sharing home slot 3 and one key homed at 4 that they push along.
    std::vector<int32_t> same = KeysWithHome(3, 16, 4);
    std::vector<int32_t> next = KeysWithHome(4, 16, 1);
    for (int32_t k : same)
        map.Insert(k, k + 1);
    // The first four keys fill slots 3 to 6, so the key homed at 4 ends up in slot 7, three past
    // its home.
    map.Insert(next[0], -1);
    // The slot numbers below hold only for 16 slots, so the test stops here if the map has grown.
    ASSERT_EQ(map.Capacity(), 16);
    EXPECT_EQ(map.FindSlot(same[0]), 3);
    EXPECT_EQ(map.FindSlot(same[3]), 6);
    EXPECT_EQ(map.FindSlot(next[0]), 7);

    ASSERT_TRUE(map.Delete(same[0]));
    EXPECT_EQ(map.Find(same[0]), nullptr);
    for (size_t i = 1; i < same.size(); ++i) {
        ASSERT_NE(map.Find(same[i]), nullptr) << i;
        EXPECT_EQ(map.Find(same[i])->value, same[i] + 1);
        // Each key moves down by one: the second key goes from slot 4 to 3, the fourth from 6 to
        // 5.
        EXPECT_EQ(map.FindSlot(same[i]), static_cast<int32_t>(3 + i - 1));
    }
    EXPECT_EQ(map.FindSlot(next[0]), 6);
    // Deletion leaves no marker behind. The slot at the end of the shifted run becomes free, which
    // is what ends a later lookup.
    EXPECT_EQ(map.SlotAt(7).hash, 0);
    ExpectConsistent(map);
}

TEST(HashMap, IntKeysDifferingOnlyInBit31AreDistinct)
{
    // k and k + 2^31 have the same 31-bit stored hash.
    const int32_t a = 5;
    const int32_t b = static_cast<int32_t>(0x80000005u);
    // The multiplier is odd, so adding 2^31 to the key changes only bit 31 of the product, and the
    // stored hash drops that bit. The map therefore has to compare keys as well as hashes.
    ASSERT_EQ(HashMap_StoredHash(Hash_Int(a)), HashMap_StoredHash(Hash_Int(b)));
    HashMap<int32_t, int32_t> map(8);
    map.Insert(a, 1);
    EXPECT_EQ(map.Find(b), nullptr);
    map.Insert(b, 2);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(map.Find(a)->value, 1);
    EXPECT_EQ(map.Find(b)->value, 2);
    EXPECT_TRUE(map.Delete(a));
    EXPECT_EQ(map.Find(a), nullptr);
    EXPECT_EQ(map.Find(b)->value, 2);
}

TEST(HashMap, KeyWhoseHashWouldStoreAsZeroIsKept)
{
    // key * 0x9E3779B1 + 1 == 0 (mod 2^32): its stored hash would read as an empty slot.
    const int32_t key = static_cast<int32_t>(0u - InverseOdd(0x9E3779B1u));
    ASSERT_EQ(Hash_Int(key), 0u);
    HashMap<int32_t, int32_t> map(8);
    map.Insert(key, 42);
    map.Insert(1, 1);
    ASSERT_NE(map.Find(key), nullptr);
    EXPECT_EQ(map.Find(key)->value, 42);
    EXPECT_EQ(map.Count(), 2);
    // The slot walk skips a hash of 0, so its count would come out one short if this key were
    // stored that way.
    ExpectConsistent(map);
    for (int32_t k = 2; k < 40; ++k)
        map.Insert(k, k); // survives growth
    ASSERT_NE(map.Find(key), nullptr);
    EXPECT_EQ(map.Find(key)->value, 42);
    EXPECT_TRUE(map.Delete(key));
    EXPECT_EQ(map.Find(key), nullptr);
}

TEST(HashMap, TextKeysCompareByContent)
{
    // Four slots cannot hold seven names, so the text keys also have to survive growth.
    HashMap<const char*, int32_t> map(4);
    std::string names[] = {"x", "image_index", "speed", "", "direction", "hspeed", "vspeed"};
    for (int32_t i = 0; i < 7; ++i)
        map.Insert(names[i].c_str(), i);
    EXPECT_EQ(map.Count(), 7);
    for (int32_t i = 0; i < 7; ++i) {
        std::string probe = names[i]; // a different pointer with the same text
        auto* e = map.Find(probe.c_str());
        ASSERT_NE(e, nullptr) << names[i];
        EXPECT_EQ(e->value, i);
        EXPECT_EQ(e->hash, HashMap_StoredHash(Hash_CString(names[i].c_str())));
    }
    EXPECT_EQ(map.Find("y"), nullptr);
    EXPECT_EQ(map.Find("image_inde"), nullptr);
    // Another string object with the same text must replace the entry and not add an eighth.
    std::string again = "speed";
    map.Insert(again.c_str(), 99);
    EXPECT_EQ(map.Count(), 7);
    EXPECT_EQ(map.Find("speed")->value, 99);
}

TEST(HashMap, PointerKeys)
{
    // The vector is not resized after this, so the addresses used as keys stay valid.
    std::vector<int> objects(200);
    HashMap<int*, int*> set(16);
    for (int& o : objects)
        set.Insert(&o, &o);
    EXPECT_EQ(set.Count(), 200);
    for (size_t i = 0; i < objects.size(); i += 2)
        EXPECT_TRUE(set.Delete(&objects[i]));
    for (size_t i = 0; i < objects.size(); ++i) {
        auto* e = set.Find(&objects[i]);
        if (i % 2 == 0) {
            EXPECT_EQ(e, nullptr) << i;
        } else {
            ASSERT_NE(e, nullptr) << i;
            EXPECT_EQ(e->value, &objects[i]);
        }
    }
    ExpectConsistent(set);
}

TEST(HashMap, IterationVisitsEveryEntryOnce)
{
    HashMap<int32_t, int32_t> map(8);
    std::unordered_map<int32_t, int32_t> model;
    for (int32_t k = -50; k < 50; k += 3) {
        map.Insert(k, k * 2);
        model[k] = k * 2;
    }
    std::unordered_map<int32_t, int32_t> seen;
    // emplace reports false for a key seen before, which catches an entry visited twice. Comparing
    // with the model afterwards catches one that was left out.
    for (auto& e : map)
        EXPECT_TRUE(seen.emplace(e.key, e.value).second) << e.key;
    EXPECT_EQ(seen, model);
}

namespace {

// Random inserts, replacements, deletions and lookups against std::unordered_map.
template <typename K, typename MakeKey>
void RunAgainstModel(uint32_t seed, int operations, int keySpace, MakeKey makeKey)
{
    // The same seed repeats the same run, though the standard leaves the distributions' algorithm
    // to the library, so another library may pick other operations.
    std::mt19937 rng(seed);
    HashMap<K, int64_t> map(8);
    // Works only if makeKey gives equal keys for equal numbers and different keys for different
    // ones; otherwise the map and the model would disagree.
    std::unordered_map<int, int64_t> model; // by key number
    std::uniform_int_distribution<int> pickKey(0, keySpace - 1);
    std::uniform_int_distribution<int> pickOp(0, 9);
    int32_t lastCapacity = map.Capacity();
    for (int i = 0; i < operations; ++i) {
        int n = pickKey(rng);
        K key = makeKey(n);
        int op = pickOp(rng);
        // Of the ten values, five insert or replace, three delete and two look up, so the map
        // fills while deletions keep opening gaps.
        if (op < 5) {
            int64_t value = static_cast<int64_t>(rng());
            // The capacity doubles exactly when the count is above the threshold before the insertion.
            bool mustGrow = map.Count() > map.GrowThreshold();
            auto* e = map.Insert(key, value);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->value, value);
            model[n] = value;
            EXPECT_EQ(map.Capacity(), mustGrow ? lastCapacity * 2 : lastCapacity) << "op " << i;
            lastCapacity = map.Capacity();
        } else if (op < 8) {
            bool had = model.erase(n) > 0;
            ASSERT_EQ(map.Delete(key), had) << "op " << i << " key " << n;
        } else {
            auto* e = map.Find(key);
            auto it = model.find(n);
            if (it == model.end()) {
                ASSERT_EQ(e, nullptr) << "op " << i << " key " << n;
            } else {
                ASSERT_NE(e, nullptr) << "op " << i << " key " << n;
                ASSERT_EQ(e->value, it->second);
            }
        }
        ASSERT_EQ(map.Count(), static_cast<int32_t>(model.size()));
        // The full walk looks up every entry again, so it runs only once in 997 operations.
        if (i % 997 == 0) ExpectConsistent(map);
    }
    // Goes over the whole key space, so keys that must be absent are checked as well as those that
    // must be present.
    for (int n = 0; n < keySpace; ++n) {
        auto* e = map.Find(makeKey(n));
        auto it = model.find(n);
        ASSERT_EQ(e != nullptr, it != model.end()) << n;
        if (e) {
            EXPECT_EQ(e->value, it->second);
        }
    }
    ExpectConsistent(map);
}

} // namespace

TEST(HashMap, IntKeysMatchModel)
{
    // Keys spread over negatives, positives and both signs of bit 31.
    RunAgainstModel<int32_t>(12345, 60000, 3000,
                             [](int n) { return static_cast<int32_t>(static_cast<uint32_t>(n) * 2654435761u); });
}

TEST(HashMap, SmallIntKeySpaceMatchesModel)
{
    // Few keys, many collisions of home slots and constant churn.
    RunAgainstModel<int32_t>(777, 40000, 40, [](int n) { return n; });
}

TEST(HashMap, Int64KeysMatchModel)
{
    // For n = 35 the key has 3 in its upper half and 2 in its lower half. Many keys agree in one
    // half, so the map has to tell them apart by all 64 bits.
    RunAgainstModel<uint64_t>(
        4242, 40000, 2000, [](int n) { return (static_cast<uint64_t>(n % 16) << 32) | static_cast<uint64_t>(n / 16); });
}

TEST(HashMap, TextKeysMatchModel)
{
    // Filled completely before the run. Growing the vector later could move the strings and leave
    // the map with pointers to old text.
    std::vector<std::string> texts;
    for (int n = 0; n < 1500; ++n)
        texts.push_back("var_" + std::to_string(n * 7919));
    RunAgainstModel<const char*>(99, 40000, 1500, [&](int n) { return texts[n].c_str(); });
}

// The mixing hashes spread keys that are multiples of a power of two over the home slots of a map sized for
// them; the script-order hash (kept for the maps scripts walk) piles them onto a few.
TEST(HashFunctions, MixingHashesSpreadStridedKeys)
{
    constexpr uint32_t kMask = 32767; // the capacity a map of 20,000 keys grows to
    struct Case
    {
        const char* name;
        // The lambdas capture nothing, so they convert to a plain function pointer; kMask needs no
        // capture because it is constexpr.
        uint32_t (*home)(uint32_t key);
    };
    const Case cases[] = {
        {"Hash_MixInt", [](uint32_t k) { return static_cast<uint32_t>(HashMap_StoredHash(Hash_MixInt(k))) & kMask; }},
        {"Hash_Pointer",
         [](uint32_t k) {
             // The address is made up: it is only hashed and never read through.
             const void* p = reinterpret_cast<const void*>(uintptr_t{0x7f0000000000} + uintptr_t{k} * 4);
             return static_cast<uint32_t>(HashMap_StoredHash(Hash_Pointer(p))) & kMask;
         }},
    };
    for (const Case& c : cases) {
        for (uint32_t stride : {1u, 4096u, 65536u}) {
            std::vector<bool> used(kMask + 1, false);
            int32_t distinct = 0;
            for (uint32_t i = 0; i < 20000; ++i) {
                // The largest product, 19999 * 65536, is below 2^32, so the keys stay distinct.
                const uint32_t h = c.home(i * stride);
                if (!used[h]) ++distinct;
                used[h] = true;
            }
            // Uniform placement of 20,000 keys on 32,768 slots leaves about 14,000 of them distinct.
            EXPECT_GT(distinct, 12000) << c.name << " stride " << stride;
        }
    }
    std::vector<bool> used(kMask + 1, false);
    int32_t distinct = 0;
    for (uint32_t i = 0; i < 20000; ++i) {
        const uint32_t h = static_cast<uint32_t>(HashMap_StoredHash(Hash_Int(static_cast<int32_t>(i * 4096)))) & kMask;
        if (!used[h]) ++distinct;
        used[h] = true;
    }
    // In a multiple of 4096 times the multiplier the low 12 bits are 0. The mask keeps 15 bits, so
    // only 3 can vary, which gives at most 8 home slots.
    EXPECT_LE(distinct, 8);
}

// A map with the mixing ops finds, replaces and deletes strided keys like any others.
TEST(HashMap, MixedOpsKeepStridedKeysApart)
{
    HashMap<int32_t, int32_t, HashMapMixedKeyOps<int32_t>> map(8);
    for (int32_t i = 0; i < 5000; ++i)
        map.Insert(i * 4096, i);
    // A negative multiple of the stride, outside the range of the loop, makes 5001 entries.
    map.Insert(-4096, -1);
    EXPECT_EQ(map.Count(), 5001);
    for (int32_t i = 0; i < 5000; i += 7)
        ASSERT_TRUE(map.Delete(i * 4096));
    for (int32_t i = 0; i < 5000; ++i) {
        // FindValue returns a pointer to the value, or null if the key is absent.
        const int32_t* v = map.FindValue(i * 4096);
        if (i % 7 == 0) {
            EXPECT_EQ(v, nullptr) << i;
        } else {
            ASSERT_NE(v, nullptr) << i;
            EXPECT_EQ(*v, i);
        }
    }
    ASSERT_NE(map.FindValue(-4096), nullptr);
    // One stride past the last key inserted, so it must not be found.
    EXPECT_EQ(map.FindValue(4096 * 5000), nullptr);
}
