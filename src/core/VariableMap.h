// The variable map of a script object: variable id -> pointer to a value cell, on the runner's open-addressing
// HashMap. Cells are owned by the object, not by the map, so a cell stays put when the map grows.
//
// Every map carries a stamp, unique in the process, that changes whenever a cell may leave the map (a delete, a
// clear, a key given another cell); a new map takes a new one. A cell pointer found in a map stays good as long as
// the map (reached again through its object) still shows the stamp it had when the cell was found.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/HashMap.h"

struct RValue;

class CVariableMap
{
public:
    using Map = HashMap<int32_t, RValue*>;
    using Entry = Map::Element;

    // A map of up to kInlineCapacity slots keeps them inside itself (one block with the map, so reaching an
    // entry costs no second block); a larger one, or one that grows, has them apart.
    static constexpr int32_t kInlineCapacity = 8;
    explicit CVariableMap(int32_t capacity = 8)
        : m_map(capacity <= kInlineCapacity ? Map(m_inline, Map::RoundCapacity(capacity)) : Map(capacity)),
          m_stamp(NextStamp())
    {
    }
    CVariableMap(const CVariableMap&) = delete;
    CVariableMap& operator=(const CVariableMap&) = delete;

    RValue* Find(int32_t key) const
    {
        RValue* const* value = m_map.FindValue(key);
        return value != nullptr ? *value : nullptr;
    }
    void Insert(int32_t key, RValue* value)
    {
        const int32_t before = m_map.Count();
        m_map.Insert(key, value);
        if (m_map.Count() == before) m_stamp = NextStamp(); // a present key gave up its cell
    }
    bool Delete(int32_t key)
    {
        m_stamp = NextStamp();
        return m_map.Delete(key);
    }
    void Clear() // keeps the capacity
    {
        m_stamp = NextStamp();
        m_map.Clear();
    }
    // Calls fn(cell) for every entry and leaves the map empty with its capacity, as ForEach and Clear would,
    // in one pass over the slots. fn must not change the map.
    template <typename Fn> void DrainCells(Fn&& fn)
    {
        if (m_map.Count() == 0) return; // no cell to leave it: the stamp stays
        m_stamp = NextStamp();
        m_map.DrainEach([&fn](int32_t, RValue* cell) { fn(cell); });
    }
    uint64_t Stamp() const { return m_stamp; }

    // Where a run of keys lands in an empty map of the default capacity (kInlineCapacity) when they are inserted
    // one by one in that order. A maker of objects whose members are always the same fills each new map from it
    // in one go (FillEmptyWith), and the map comes out slot for slot as the inserts would have laid it out: walks
    // see the same order.
    struct Layout
    {
        static constexpr int32_t kMaxKeys = 5; // what the default map holds before an insert grows it
        int32_t count = 0;
        int32_t keys[kMaxKeys] = {};
        int32_t hashes[kMaxKeys] = {};
        int32_t slots[kMaxKeys] = {};

        bool Holds(const int32_t* runKeys, int32_t runCount) const
        {
            if (runCount != count) return false;
            for (int32_t k = 0; k < count; ++k)
                if (keys[k] != runKeys[k]) return false;
            return true;
        }
        // False (the layout left empty) for a run the default map cannot take without growing, or with a key
        // given twice.
        bool Prepare(const int32_t* runKeys, int32_t runCount)
        {
            count = 0;
            if (runCount <= 0 || runCount > kMaxKeys) return false;
            CVariableMap scratch(kInlineCapacity);
            for (int32_t k = 0; k < runCount; ++k)
                scratch.Insert(runKeys[k], nullptr);
            if (scratch.Count() != runCount || scratch.Capacity() != kInlineCapacity) return false;
            for (int32_t k = 0; k < runCount; ++k) {
                keys[k] = runKeys[k];
                slots[k] = scratch.m_map.FindSlot(runKeys[k]);
                hashes[k] = scratch.m_map.SlotAt(slots[k]).hash;
            }
            count = runCount;
            return true;
        }
    };
    // Fills an empty map of the default capacity from a layout: the layout's key k takes the cell cellOf(k) makes,
    // called in key order once the map is known to take them. False, with nothing done, for a map that holds
    // entries or has another capacity. Like inserts of new keys, it keeps the stamp.
    template <typename CellOf> bool FillEmptyWith(const Layout& layout, CellOf&& cellOf)
    {
        if (m_map.Count() != 0 || m_map.Capacity() != kInlineCapacity || layout.count == 0) return false;
        for (int32_t k = 0; k < layout.count; ++k)
            m_map.FillSlot(layout.slots[k], layout.keys[k], cellOf(k), layout.hashes[k]);
        return true;
    }

    int32_t Capacity() const { return m_map.Capacity(); }
    int32_t Count() const { return m_map.Count(); }
    const Entry* Slots() const { return m_map.Slots(); }
    // Where the map's own fields are (the slots' address, capacity and count): past the inline slots, on a
    // cache line of their own, which every reader passes through on its way to the slots.
    const void* Fields() const { return &m_map; }

    // Calls fn(id, cell) for every entry in table order. The map must not change during the walk.
    template <typename Fn> void ForEach(Fn&& fn) const
    {
        const Entry* slots = m_map.Slots();
        for (int32_t i = 0; i < m_map.Capacity(); ++i)
            if (slots[i].hash > 0) fn(slots[i].key, slots[i].value);
    }

private:
    // Stamps start at 1, so 0 never matches a map. Each thread takes them from a block of its own, and only a
    // new block costs an atomic step: freeing a struct clears its map, and a locked instruction there waited for
    // every store before it (the sweep's writes to the cells it frees), which cost the sweep a third of its time.
    static uint64_t NextStamp()
    {
        constexpr uint64_t kBlock = 4096;
        static std::atomic<uint64_t> nextBlock{1};
        thread_local uint64_t next = 0;
        thread_local uint64_t end = 0;
        if (next == end) {
            next = nextBlock.fetch_add(kBlock, std::memory_order_relaxed);
            end = next + kBlock;
        }
        return next++;
    }

    // First, so that it is in place (zero-filled) before the map that may use it is made.
    Entry m_inline[kInlineCapacity] = {};
    Map m_map;
    uint64_t m_stamp;
};
