// HashMap: an open-addressing hash map with Robin Hood probing, for hot lookups
// (variable maps, remembered sets, name maps, room and event maps). Int keys hash with Hash_Int, whose slot
// order scripts see through the maps they walk; a map no script or file walks passes HashMapMixedKeyOps.
//
// - The slot array has a power-of-two capacity and lives in memory-manager memory.
// - Each slot holds {value, key, stored hash}; the stored hash is the key hash with
//   bit 31 cleared, and 0 marks an empty slot.
// - Before an insertion finds the count above the grow threshold (capacity x 0.6,
//   truncated), the capacity doubles and every entry is inserted again in slot order.
//   A map of capacity 8 (threshold 4) therefore holds 5 entries and doubles at the 6th.
// - Deletion shifts the following displaced entries one slot back (no tombstones).
// - Lookups compare stored hashes first and stop as soon as the probe distance passes
//   the resident entry's distance from its home slot.
//
// Keys are compared in full once the stored hashes match, for every key type. With
// int keys, comparing the 31-bit stored hash alone would make k and k + 2^31 (that is,
// a negative key and a non-negative one) the same key; comparing the keys themselves
// costs one integer compare on a hit and keeps them apart.
//
// Keys and values must be trivially copyable: slots are cleared and moved as raw memory.
// A text key is stored as the caller's pointer, not a copy: the caller keeps the text
// alive (and unchanged) while it is in the map.
#pragma once

#include "core/HashFunctions.h"
#include "core/MemoryManager.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// Hash and equality of a key type. Specialise (or pass another Ops type) for other keys.
template <typename K, typename Enable = void> struct HashMapKeyOps;

// 32-bit (and narrower) integers: Hash_Int.
template <typename K> struct HashMapKeyOps<K, std::enable_if_t<std::is_integral_v<K> && (sizeof(K) <= 4)>>
{
    static uint32_t Hash(K key) { return Hash_Int(static_cast<int32_t>(key)); }
    static bool Equal(K a, K b) { return a == b; }
};

// 32-bit integer keys of maps whose slot order no script or file sees (ids, indices): Hash_MixInt. Pass as the
// map's Ops: HashMap<int32_t, V, HashMapMixedKeyOps<int32_t>>.
template <typename K> struct HashMapMixedKeyOps
{
    static_assert(std::is_integral_v<K> && sizeof(K) <= 4, "HashMapMixedKeyOps is for 32-bit keys");
    static uint32_t Hash(K key) { return Hash_MixInt(static_cast<uint32_t>(key)); }
    static bool Equal(K a, K b) { return a == b; }
};

// 64-bit integers (event keys): Hash_Int64.
template <typename K> struct HashMapKeyOps<K, std::enable_if_t<std::is_integral_v<K> && (sizeof(K) == 8)>>
{
    static uint32_t Hash(K key) { return Hash_Int64(static_cast<uint64_t>(key)); }
    static bool Equal(K a, K b) { return a == b; }
};

// Pointers: Hash_Pointer, equal addresses.
template <typename T> struct HashMapKeyOps<T*, void>
{
    static uint32_t Hash(T* key) { return Hash_Pointer(key); }
    static bool Equal(T* a, T* b) { return a == b; }
};

// C texts: MurmurHash3, byte-wise equal texts.
template <> struct HashMapKeyOps<const char*, void>
{
    static uint32_t Hash(const char* key) { return Hash_CString(key); }
    static bool Equal(const char* a, const char* b) { return Equal_CString(a, b); }
};

template <> struct HashMapKeyOps<char*, void>
{
    static uint32_t Hash(const char* key) { return Hash_CString(key); }
    static bool Equal(const char* a, const char* b) { return Equal_CString(a, b); }
};

template <typename K, typename V, typename Ops = HashMapKeyOps<K>> class HashMap
{
    static_assert(std::is_trivially_copyable_v<K>, "HashMap keys are moved as raw memory");
    static_assert(std::is_trivially_copyable_v<V>, "HashMap values are moved as raw memory");

public:
    struct Element
    {
        V value;
        K key;
        int32_t hash; // stored hash; 0 = empty slot
    };

    // Called with the old entry's key and value when an insert replaces an equal key
    // and when a key is deleted.
    using DeleteCallback = void (*)(K* key, V* value);

    static constexpr int32_t kMaxCapacity = 1 << 30;

    explicit HashMap(int32_t capacity = 8, DeleteCallback onDelete = nullptr) : m_deleteCallback(onDelete)
    {
        Init(capacity);
    }

    // A map whose first slots are `storage` (capacity a power of two, zero-filled), which its owner keeps (an
    // object that carries its map's first slots inside itself): they are never freed by the map, and once the
    // map grows past them they are no longer used.
    HashMap(Element* storage, int32_t capacity, DeleteCallback onDelete = nullptr) : m_deleteCallback(onDelete)
    {
        SetSlots(storage, capacity);
        m_ownsSlots = false;
    }

    ~HashMap() { FreeSlots(); }

    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;

    HashMap(HashMap&& other) noexcept { Take(other); }
    HashMap& operator=(HashMap&& other) noexcept
    {
        if (this != &other) {
            FreeSlots();
            Take(other);
        }
        return *this;
    }

    // Drops every entry (without calling the delete callback) and starts over with
    // `capacity` empty slots, rounded up to a power of two (at least 1).
    void Init(int32_t capacity)
    {
        FreeSlots();
        m_slots = nullptr;
        m_capacity = 0;
        m_count = 0;
        m_mask = 0;
        m_growThreshold = 0;
        int32_t cap = RoundCapacity(capacity);
        Element* slots = static_cast<Element*>(MM_ALLOC(sizeof(Element) * static_cast<size_t>(cap), true));
        if (!slots) return;
        SetSlots(slots, cap);
        m_ownsSlots = true;
    }

    // Inserts the key with the value, or replaces the value of an equal key (calling the
    // delete callback with the old key and value first). Returns the key's slot, or null
    // when the map could not make room (allocation failure).
    Element* Insert(K key, V value)
    {
        if (!m_slots || m_count > m_growThreshold) Grow();
        if (!m_slots) return nullptr;
        int32_t hash = HashMap_StoredHash(Ops::Hash(key));
        if (m_count >= m_capacity) {
            // Full and unable to grow: only a replacement fits.
            int32_t slot = FindSlotHashed(key, hash);
            if (slot < 0) return nullptr;
            ReplaceAt(m_slots[slot], key, value);
            return &m_slots[slot];
        }
        return Place(key, value, hash);
    }

    // The entry of the key, or null.
    Element* Find(const K& key) const
    {
        int32_t slot = FindSlot(key);
        return slot < 0 ? nullptr : &m_slots[slot];
    }

    // The value of the key, or null.
    V* FindValue(const K& key) const
    {
        Element* e = Find(key);
        return e ? &e->value : nullptr;
    }

    // The slot index of the key, or -1.
    int32_t FindSlot(const K& key) const { return FindSlotHashed(key, HashMap_StoredHash(Ops::Hash(key))); }

    bool Contains(const K& key) const { return FindSlot(key) >= 0; }

    // Removes the key's entry, calling the delete callback first. False when absent.
    bool Delete(const K& key)
    {
        int32_t slot = FindSlot(key);
        if (slot < 0) return false;
        if (m_deleteCallback) m_deleteCallback(&m_slots[slot].key, &m_slots[slot].value);
        int32_t next = (slot + 1) & m_mask;
        while (m_slots[next].hash != 0 && Distance(next) > 0) {
            std::memcpy(static_cast<void*>(&m_slots[slot]), &m_slots[next], sizeof(Element));
            slot = next;
            next = (next + 1) & m_mask;
        }
        std::memset(static_cast<void*>(&m_slots[slot]), 0, sizeof(Element));
        --m_count;
        return true;
    }

    // Empties every slot without calling the delete callback; the capacity stays.
    void Clear()
    {
        if (m_slots) std::memset(static_cast<void*>(m_slots), 0, sizeof(Element) * static_cast<size_t>(m_capacity));
        m_count = 0;
    }

    // Calls fn(key, value) for every entry in slot order, emptying each slot as it passes it (without calling the
    // delete callback); the capacity stays. A walk followed by Clear, in one pass that writes only the slots in
    // use. fn must not change the map.
    template <typename Fn> void DrainEach(Fn&& fn)
    {
        // The walk ends at the last entry in use.
        for (int32_t i = 0, left = m_count; left > 0; ++i) {
            Element& e = m_slots[i];
            if (e.hash == 0) continue;
            e.hash = 0;
            --left;
            fn(e.key, e.value);
        }
        m_count = 0;
    }

    // Writes an entry into an empty slot, without probing: the slot a Robin Hood insertion of the key would
    // give it, which the caller has worked out on a map of the same capacity holding the same keys (see
    // CVariableMap::Layout). storedHash is the key's stored hash, as read from that map's slot.
    void FillSlot(int32_t slot, K key, V value, int32_t storedHash)
    {
        Element& e = m_slots[slot];
        e.value = value;
        e.key = key;
        e.hash = storedHash;
        ++m_count;
    }

    void SetDeleteCallback(DeleteCallback onDelete) { m_deleteCallback = onDelete; }

    int32_t Capacity() const { return m_capacity; }
    int32_t Count() const { return m_count; }
    int32_t Mask() const { return m_mask; }
    int32_t GrowThreshold() const { return m_growThreshold; }
    bool Empty() const { return m_count == 0; }

    // Raw slot access (slot < Capacity()); a slot with hash 0 is empty.
    Element* Slots() const { return m_slots; }
    Element& SlotAt(int32_t slot) const { return m_slots[slot]; }

    // Distance of the entry in an occupied slot from its home slot.
    int32_t Distance(int32_t slot) const { return (slot + m_capacity - (m_slots[slot].hash & m_mask)) & m_mask; }

    // Walks the occupied slots in slot order. The map must not change during the walk.
    class Iterator
    {
    public:
        Iterator(Element* slots, int32_t slot, int32_t capacity) : m_slots(slots), m_slot(slot), m_end(capacity)
        {
            Skip();
        }
        Element& operator*() const { return m_slots[m_slot]; }
        Element* operator->() const { return &m_slots[m_slot]; }
        Iterator& operator++()
        {
            ++m_slot;
            Skip();
            return *this;
        }
        bool operator==(const Iterator& o) const { return m_slot == o.m_slot; }
        bool operator!=(const Iterator& o) const { return m_slot != o.m_slot; }

    private:
        void Skip()
        {
            while (m_slot < m_end && m_slots[m_slot].hash == 0)
                ++m_slot;
        }
        Element* m_slots;
        int32_t m_slot;
        int32_t m_end;
    };

    Iterator begin() const { return Iterator(m_slots, 0, m_capacity); }
    Iterator end() const { return Iterator(m_slots, m_capacity, m_capacity); }

    // The capacity a map asked for `capacity` slots has: the next power of two (at least 1).
    static int32_t RoundCapacity(int32_t capacity)
    {
        if (capacity <= 1) return 1;
        if (capacity >= kMaxCapacity) return kMaxCapacity;
        int32_t cap = 1;
        while (cap < capacity)
            cap <<= 1;
        return cap;
    }

private:
    void SetSlots(Element* slots, int32_t capacity)
    {
        m_slots = slots;
        m_capacity = capacity;
        m_mask = capacity - 1;
        m_growThreshold = static_cast<int32_t>(static_cast<float>(capacity) * 0.6f);
    }

    void Take(HashMap& other)
    {
        m_capacity = other.m_capacity;
        m_count = other.m_count;
        m_mask = other.m_mask;
        m_growThreshold = other.m_growThreshold;
        m_slots = other.m_slots;
        m_ownsSlots = other.m_ownsSlots;
        m_deleteCallback = other.m_deleteCallback;
        other.m_slots = nullptr;
        other.m_ownsSlots = true;
        other.m_capacity = 0;
        other.m_count = 0;
        other.m_mask = 0;
        other.m_growThreshold = 0;
    }

    // Doubles the capacity and re-inserts every entry in slot order. On allocation
    // failure the old slots stay as they are.
    void Grow()
    {
        if (!m_slots) {
            Init(8);
            return;
        }
        if (m_capacity >= kMaxCapacity) return;
        int32_t newCapacity = m_capacity * 2;
        Element* fresh = static_cast<Element*>(MM_ALLOC(sizeof(Element) * static_cast<size_t>(newCapacity), true));
        if (!fresh) return;
        Element* old = m_slots;
        int32_t oldCapacity = m_capacity;
        const bool ownedOld = m_ownsSlots;
        SetSlots(fresh, newCapacity);
        m_ownsSlots = true;
        m_count = 0;
        for (int32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].hash > 0) Place(old[i].key, old[i].value, old[i].hash);
        }
        if (ownedOld) MM_FREE(old);
    }

    void FreeSlots()
    {
        if (m_ownsSlots) MM_FREE(m_slots);
    }

    void ReplaceAt(Element& e, const K& key, const V& value)
    {
        if (m_deleteCallback) m_deleteCallback(&e.key, &e.value);
        e.key = key;
        e.value = value;
    }

    // Robin Hood insertion of a key known to fit (count < capacity).
    Element* Place(K key, V value, int32_t hash)
    {
        ++m_count;
        Element* placed = nullptr;
        int32_t slot = hash & m_mask;
        int32_t dist = 0;
        for (;;) {
            Element& e = m_slots[slot];
            if (e.hash == 0) {
                e.value = value;
                e.key = key;
                e.hash = hash;
                return placed ? placed : &e;
            }
            int32_t residentDist = Distance(slot);
            if (!placed && residentDist == dist && e.hash == hash && Ops::Equal(e.key, key)) {
                ReplaceAt(e, key, value);
                --m_count;
                return &e;
            }
            if (residentDist < dist) {
                std::swap(e.value, value);
                std::swap(e.key, key);
                std::swap(e.hash, hash);
                dist = residentDist;
                if (!placed) placed = &e;
            }
            slot = (slot + 1) & m_mask;
            ++dist;
        }
    }

    int32_t FindSlotHashed(const K& key, int32_t hash) const
    {
        if (!m_slots) return -1;
        int32_t slot = hash & m_mask;
        for (int32_t dist = 0; dist < m_capacity; ++dist) {
            const Element& e = m_slots[slot];
            if (e.hash == 0) return -1;
            if (e.hash == hash && Ops::Equal(e.key, key)) return slot;
            if (Distance(slot) < dist) return -1;
            slot = (slot + 1) & m_mask;
        }
        return -1;
    }

    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_mask = 0;
    int32_t m_growThreshold = 0;
    Element* m_slots = nullptr;
    DeleteCallback m_deleteCallback = nullptr;
    bool m_ownsSlots = true; // false while the slots are storage the owner keeps
};
