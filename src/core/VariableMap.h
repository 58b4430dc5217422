// The variable map of a script object: variable id -> pointer to a value cell, on the runner's open-addressing
// HashMap. Cells are owned by the object, not by the map, so a cell stays put when the map grows.
#pragma once

#include <cstdint>

#include "core/HashMap.h"

struct RValue;

class CVariableMap
{
public:
    using Map = HashMap<int32_t, RValue*>;
    using Entry = Map::Element;

    explicit CVariableMap(int32_t capacity = 8) : m_map(capacity) {}

    RValue* Find(int32_t key) const
    {
        RValue* const* value = m_map.FindValue(key);
        return value != nullptr ? *value : nullptr;
    }
    void Insert(int32_t key, RValue* value) { m_map.Insert(key, value); }
    bool Delete(int32_t key) { return m_map.Delete(key); }
    void Clear() { m_map.Clear(); } // keeps the capacity

    int32_t Capacity() const { return m_map.Capacity(); }
    int32_t Count() const { return m_map.Count(); }
    const Entry* Slots() const { return m_map.Slots(); }

    // Calls fn(id, cell) for every entry in table order. The map must not change during the walk.
    template <typename Fn> void ForEach(Fn&& fn) const
    {
        const Entry* slots = m_map.Slots();
        for (int32_t i = 0; i < m_map.Capacity(); ++i)
            if (slots[i].hash > 0) fn(slots[i].key, slots[i].value);
    }

private:
    Map m_map;
};
