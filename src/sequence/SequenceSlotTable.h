// The slot tables of the sequence area (sequences, curves, sequence instances): an entry's index is its slot, an
// added entry takes the first empty slot, the slot array doubles when full, and every held entry is kept alive by
// the global object container until it leaves the table.
#pragma once

#include <cstdint>
#include <vector>

#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"

template <typename T> struct SequenceSlotTable
{
    std::vector<T*> slots;
    int32_t count = 0;

    int32_t Add(T* object)
    {
        if (count == static_cast<int32_t>(slots.size())) slots.resize(slots.empty() ? 1 : slots.size() * 2);
        size_t slot = 0;
        while (slots[slot] != nullptr)
            ++slot;
        slots[slot] = object;
        ++count;
        GCObjectContainer_Add(object);
        return static_cast<int32_t>(slot);
    }
    T* Get(int32_t index) const
    {
        return index >= 0 && index < static_cast<int32_t>(slots.size()) ? slots[static_cast<size_t>(index)] : nullptr;
    }
    int32_t SlotCount() const { return static_cast<int32_t>(slots.size()); }
    // Empties the slot; the entry leaves the container. False for an empty slot.
    bool Remove(int32_t index)
    {
        T* object = Get(index);
        if (object == nullptr) return false;
        Forget(index);
        GCObjectContainer_Remove(object);
        return true;
    }
    // Empties the slot of an entry that is being freed (the container no longer holds it).
    void Forget(int32_t index)
    {
        slots[static_cast<size_t>(index)] = nullptr;
        --count;
    }
    // Every entry leaves the container (while it exists) and the table is emptied.
    void Clear()
    {
        if (GC_GetGlobalContainer() != nullptr)
            for (T* object : slots)
                if (object != nullptr) GCObjectContainer_Remove(object);
        slots.clear();
        slots.shrink_to_fit();
        count = 0;
    }
};
