/*
 * Open-addressing hash table from variable id to value-cell pointer, probed linearly in Robin Hood
 * order: an entry further from its home slot displaces one nearer to its own. Lookups and deletes
 * rely on that order to stop early, and Delete closes the gap it makes to keep it. Insert grows a
 * table that is too full before placing the entry, and Grow sends the old entries through the same
 * placement routine. The capacity must be a power of two, because slots are found with a mask.
 */
#include "core/VariableMap.h"

#include "core/MemoryManager.h"

namespace {

int32_t ThresholdFor(int32_t capacity)
{
    // Rounds down: capacity 8 gives 4, so five entries fit and the sixth insert doubles the table
    // first.
    return static_cast<int32_t>(static_cast<float>(capacity) * 0.6f);
}

}  // namespace

int32_t CVariableMap::HashKey(int32_t key)
{
    // Dropping the top bit keeps hashes positive but lets two keys share one, hence the key
    // comparison on every match.
    uint32_t h = (static_cast<uint32_t>(key) * 0x9E3779B1u + 1u) & 0x7FFFFFFFu;
    // 0 marks an empty slot: the one key hashing to it is moved to the top value (keys are compared anyway).
    return h == 0 ? 0x7FFFFFFF : static_cast<int32_t>(h);
}

CVariableMap::CVariableMap(int32_t capacity)
    : m_capacity(capacity), m_mask(capacity - 1), m_growThreshold(ThresholdFor(capacity))
{
    m_slots = static_cast<Entry*>(MM_ALLOC(sizeof(Entry) * static_cast<size_t>(capacity), true));
}

CVariableMap::~CVariableMap()
{
    MM_FREE(m_slots);
}

RValue* CVariableMap::Find(int32_t key) const
{
    int32_t h = HashKey(key);
    int32_t slot = h & m_mask;
    for (int32_t dist = 0;; ++dist) {
        const Entry& e = m_slots[slot];
        if (e.hash == 0) return nullptr;
        if (e.hash == h && e.key == key) return e.value;
        // The resident's distance from home, across the wrap: with 8 slots, home 6 and slot 1 give
        // (1 + 8 - 6) & 7 = 3.
        int32_t residentDist = (slot + m_capacity - (e.hash & m_mask)) & m_mask;
        // An insert of this key would have displaced a resident nearer its home, so the key is
        // absent.
        if (residentDist < dist) return nullptr;
        slot = (slot + 1) & m_mask;
    }
}

void CVariableMap::InsertNoGrow(int32_t key, RValue* value, int32_t hash)
{
    // Counted up front, and taken back below when the key was already present.
    ++m_count;
    Entry carried{value, key, hash};
    int32_t slot = hash & m_mask;
    int32_t dist = 0;
    for (;;) {
        Entry& e = m_slots[slot];
        if (e.hash == 0) {
            e = carried;
            return;
        }
        if (e.hash == carried.hash && e.key == carried.key) {
            e.value = carried.value;
            --m_count;
            return;
        }
        int32_t residentDist = (slot + m_capacity - (e.hash & m_mask)) & m_mask;
        if (residentDist < dist) {
            Entry tmp = e;
            e = carried;
            carried = tmp;
            dist = residentDist;
        }
        slot = (slot + 1) & m_mask;
        ++dist;
    }
}

void CVariableMap::Grow()
{
    Entry* old = m_slots;
    int32_t oldCapacity = m_capacity;
    m_capacity *= 2;
    m_mask = m_capacity - 1;
    m_growThreshold = ThresholdFor(m_capacity);
    m_slots = static_cast<Entry*>(MM_ALLOC(sizeof(Entry) * static_cast<size_t>(m_capacity), true));
    // InsertNoGrow counts each entry again; stored hashes are reused, as they do not depend on the
    // capacity.
    m_count = 0;
    for (int32_t i = 0; i < oldCapacity; ++i)
        if (old[i].hash > 0) InsertNoGrow(old[i].key, old[i].value, old[i].hash);
    MM_FREE(old);
}

void CVariableMap::Insert(int32_t key, RValue* value)
{
    if (m_count > m_growThreshold) Grow();
    InsertNoGrow(key, value, HashKey(key));
}

bool CVariableMap::Delete(int32_t key)
{
    int32_t h = HashKey(key);
    int32_t slot = h & m_mask;
    for (int32_t dist = 0;; ++dist) {
        const Entry& e = m_slots[slot];
        if (e.hash == 0) return false;
        if (e.hash == h && e.key == key) break;
        int32_t residentDist = (slot + m_capacity - (e.hash & m_mask)) & m_mask;
        if (residentDist < dist) return false;
        slot = (slot + 1) & m_mask;
    }
    // Backward shift: pull displaced followers one slot back.
    for (;;) {
        int32_t next = (slot + 1) & m_mask;
        Entry& n = m_slots[next];
        // An entry already at home must stay: one slot back, a probe starting at its home would
        // miss it.
        if (n.hash == 0 || ((next + m_capacity - (n.hash & m_mask)) & m_mask) == 0) break;
        m_slots[slot] = n;
        slot = next;
    }
    m_slots[slot] = Entry{nullptr, 0, 0};
    --m_count;
    return true;
}

void CVariableMap::ClearSlot(int32_t slot)
{
    if (m_slots[slot].hash != 0) {
        m_slots[slot] = Entry{nullptr, 0, 0};
        --m_count;
    }
}
