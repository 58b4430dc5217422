// A set of object pointers (key and value the same pointer) on the runner's HashMap: the remembered sets of
// the collector's generations and the set of a GCObjectContainer.
#pragma once

#include <cstdint>

#include "core/HashMap.h"

class ZBObjectBase;

class CPointerSet
{
public:
    using Map = HashMap<ZBObjectBase*, ZBObjectBase*>;

    explicit CPointerSet(int32_t capacity) : m_map(capacity) {}

    bool Contains(const ZBObjectBase* object) const
    {
        return object != nullptr && m_map.Contains(const_cast<ZBObjectBase*>(object));
    }
    void Insert(ZBObjectBase* object) { m_map.Insert(object, object); }
    bool Remove(const ZBObjectBase* object)
    {
        return object != nullptr && m_map.Delete(const_cast<ZBObjectBase*>(object));
    }
    void Clear() { m_map.Clear(); } // keeps the capacity
    // Re-inserts every entry into a table of newCapacity slots (a power of two).
    void Rehash(int32_t newCapacity);

    int32_t Capacity() const { return m_map.Capacity(); }
    int32_t Count() const { return m_map.Count(); }
    int32_t GrowThreshold() const { return m_map.GrowThreshold(); }

    template <typename Fn> void ForEach(Fn&& fn) const
    {
        const Map::Element* slots = m_map.Slots();
        for (int32_t i = 0; i < m_map.Capacity(); ++i)
            if (slots[i].hash > 0) fn(slots[i].key);
    }

private:
    Map m_map;
};
