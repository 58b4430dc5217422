// The variable map of a script object: variable id -> pointer to a value cell. Open addressing with
// Robin-Hood probing over the integer-key hash; ids whose hashes collide in 31 bits count as one key, as
// for every int-keyed map of the runner. Cells are owned by the object, not by the map.
#pragma once

#include <cstdint>

struct RValue;

class CVariableMap {
public:
    struct Entry {
        RValue* value;
        int32_t key;
        int32_t hash;  // key hash with bit 31 cleared; 0 marks an empty slot
    };

    explicit CVariableMap(int32_t capacity = 8);
    ~CVariableMap();
    CVariableMap(const CVariableMap&) = delete;
    CVariableMap& operator=(const CVariableMap&) = delete;

    RValue* Find(int32_t key) const;
    void Insert(int32_t key, RValue* value);  // replaces the value of an equal key
    bool Delete(int32_t key);
    // Empties one slot in place (used while visiting with clearing); no backward shift, so only valid when
    // every slot is being cleared.
    void ClearSlot(int32_t slot);

    int32_t Capacity() const { return m_capacity; }
    int32_t Count() const { return m_count; }
    const Entry* Slots() const { return m_slots; }

    template <typename Fn>
    void ForEach(Fn&& fn) const
    {
        for (int32_t i = 0; i < m_capacity; ++i)
            if (m_slots[i].hash > 0)
                fn(m_slots[i].key, m_slots[i].value);
    }

    static int32_t HashKey(int32_t key);

private:
    void Grow();
    void InsertNoGrow(int32_t key, RValue* value, int32_t hash);

    int32_t m_capacity;
    int32_t m_count = 0;
    int32_t m_mask;
    int32_t m_growThreshold;
    Entry* m_slots;
};
