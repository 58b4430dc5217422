// A set of object pointers (key and value the same pointer): the remembered sets of the collector's
// generations and the set of a GCObjectContainer. Open addressing with Robin-Hood probing over the
// pointer hash ((address >> 6) x 7 + 1, bit 31 cleared).
#pragma once

#include <cstdint>

class ZBObjectBase;

class CPointerSet {
public:
    struct Entry {
        ZBObjectBase* value;
        ZBObjectBase* key;
        int32_t hash;  // 0 marks an empty slot
    };

    explicit CPointerSet(int32_t capacity);
    ~CPointerSet();
    CPointerSet(const CPointerSet&) = delete;
    CPointerSet& operator=(const CPointerSet&) = delete;

    bool Contains(const ZBObjectBase* object) const;
    void Insert(ZBObjectBase* object);
    bool Remove(const ZBObjectBase* object);
    void Clear();                       // empties every slot, keeps the capacity
    void Rehash(int32_t newCapacity);   // re-inserts every entry into a table of newCapacity slots

    int32_t Capacity() const { return m_capacity; }
    int32_t Count() const { return m_count; }
    int32_t GrowThreshold() const { return m_growThreshold; }

    template <typename Fn>
    void ForEach(Fn&& fn) const
    {
        for (int32_t i = 0; i < m_capacity; ++i)
            if (m_slots[i].hash > 0)
                fn(m_slots[i].key);
    }

    static int32_t HashPointer(const void* pointer);

private:
    void InsertNoGrow(ZBObjectBase* object, int32_t hash);
    int32_t FindSlot(const ZBObjectBase* object) const;

    int32_t m_capacity;
    int32_t m_count = 0;
    int32_t m_mask;
    int32_t m_growThreshold;
    Entry* m_slots;
};
