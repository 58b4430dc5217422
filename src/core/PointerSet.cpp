#include "core/PointerSet.h"

#include "core/MemoryManager.h"

namespace {

int32_t ThresholdFor(int32_t capacity)
{
    return static_cast<int32_t>(static_cast<float>(capacity) * 0.6f);
}

}  // namespace

int32_t CPointerSet::HashPointer(const void* pointer)
{
    uint64_t a = reinterpret_cast<uintptr_t>(pointer);
    uint32_t h = (static_cast<uint32_t>(a >> 6) * 7u + 1u) & 0x7FFFFFFFu;
    return h == 0 ? 0x7FFFFFFF : static_cast<int32_t>(h);
}

CPointerSet::CPointerSet(int32_t capacity)
    : m_capacity(capacity), m_mask(capacity - 1), m_growThreshold(ThresholdFor(capacity))
{
    m_slots = static_cast<Entry*>(MM_ALLOC(sizeof(Entry) * static_cast<size_t>(capacity), true));
}

CPointerSet::~CPointerSet()
{
    MM_FREE(m_slots);
}

int32_t CPointerSet::FindSlot(const ZBObjectBase* object) const
{
    int32_t h = HashPointer(object);
    int32_t slot = h & m_mask;
    for (int32_t dist = 0;; ++dist) {
        const Entry& e = m_slots[slot];
        if (e.hash == 0) return -1;
        if (e.hash == h && e.key == object) return slot;
        int32_t residentDist = (slot + m_capacity - (e.hash & m_mask)) & m_mask;
        if (residentDist < dist) return -1;
        slot = (slot + 1) & m_mask;
    }
}

bool CPointerSet::Contains(const ZBObjectBase* object) const
{
    return object != nullptr && FindSlot(object) >= 0;
}

void CPointerSet::InsertNoGrow(ZBObjectBase* object, int32_t hash)
{
    ++m_count;
    Entry carried{object, object, hash};
    int32_t slot = hash & m_mask;
    int32_t dist = 0;
    for (;;) {
        Entry& e = m_slots[slot];
        if (e.hash == 0) {
            e = carried;
            return;
        }
        if (e.hash == carried.hash && e.key == carried.key) {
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

void CPointerSet::Insert(ZBObjectBase* object)
{
    if (m_count > m_growThreshold) Rehash(m_capacity * 2);
    InsertNoGrow(object, HashPointer(object));
}

bool CPointerSet::Remove(const ZBObjectBase* object)
{
    if (object == nullptr) return false;
    int32_t slot = FindSlot(object);
    if (slot < 0) return false;
    for (;;) {
        int32_t next = (slot + 1) & m_mask;
        Entry& n = m_slots[next];
        if (n.hash == 0 || ((next + m_capacity - (n.hash & m_mask)) & m_mask) == 0) break;
        m_slots[slot] = n;
        slot = next;
    }
    m_slots[slot] = Entry{nullptr, nullptr, 0};
    --m_count;
    return true;
}

void CPointerSet::Clear()
{
    for (int32_t i = 0; i < m_capacity; ++i) m_slots[i] = Entry{nullptr, nullptr, 0};
    m_count = 0;
}

void CPointerSet::Rehash(int32_t newCapacity)
{
    Entry* old = m_slots;
    int32_t oldCapacity = m_capacity;
    m_capacity = newCapacity;
    m_mask = newCapacity - 1;
    m_growThreshold = ThresholdFor(newCapacity);
    m_slots = static_cast<Entry*>(MM_ALLOC(sizeof(Entry) * static_cast<size_t>(newCapacity), true));
    m_count = 0;
    for (int32_t i = 0; i < oldCapacity; ++i)
        if (old[i].hash > 0) InsertNoGrow(old[i].key, old[i].hash);
    MM_FREE(old);
}
