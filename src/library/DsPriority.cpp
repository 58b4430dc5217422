/*
 * Keeps each value and its priority at the same index of two arrays and searches them linearly on
 * request. The public methods get an index from IndexOfValue or BestIndex, where -1 means none,
 * and then read, change or remove that pair. Stores run inside an owner scope for the queue's
 * proxy, which has to be obtained first. Removal reorders the pairs and growth may move the
 * arrays, so do not keep an index or a returned slot pointer across changes.
 */
#include "library/DsPriority.h"

#include "core/GCHeap.h"
#include "library/DsGCProxy.h"
#include "library/DsSlots.h"
#include "library/DsTables.h"

CDS_Priority::~CDS_Priority()
{
    Clear();
}

void CDS_Priority::Add(const RValue* value, const RValue* priority)
{
    if (m_count >= m_valueCapacity) DS_ResizeSlots(m_values, m_valueCapacity, m_count + 16);
    // The two arrays have separate capacities, so each is checked on its own. A full array of 16
    // grows to 32.
    if (m_count >= m_priorityCapacity) DS_ResizeSlots(m_priorities, m_priorityCapacity, m_count + 16);
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_PRIORITY, this, value, priority);
    DsOwnerScope owner(proxy);
    RValue_Copy(&m_values[m_count], value);
    RValue_Copy(&m_priorities[m_count], priority);
    ++m_count;
}

int32_t CDS_Priority::BestIndex(bool max) const
{
    if (m_count <= 0) return -1;
    int32_t best = 0;
    for (int32_t i = 1; i < m_count; ++i) {
        int32_t c = DS_Compare(&m_priorities[i], &m_priorities[best]);
        // The comparison is strict: with priorities 3, 7, 7 the maximum is index 1 and the minimum
        // is index 0.
        if (max ? c > 0 : c < 0) best = i;
    }
    return best;
}

// With duplicate values the first match wins, so deleting or changing a value affects one pair
// only.
int32_t CDS_Priority::IndexOfValue(const RValue* value) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (DS_Compare(&m_values[i], value) == 0) return i;
    return -1;
}

RValue* CDS_Priority::FindMax() const
{
    int32_t i = BestIndex(true);
    return i >= 0 ? &m_values[i] : nullptr;
}

RValue* CDS_Priority::FindMin() const
{
    int32_t i = BestIndex(false);
    return i >= 0 ? &m_values[i] : nullptr;
}

RValue* CDS_Priority::FindPriority(const RValue* value) const
{
    int32_t i = IndexOfValue(value);
    return i >= 0 ? &m_priorities[i] : nullptr;
}

void CDS_Priority::RemoveAt(int32_t index)
{
    // The last pair moves into the gap; the two last slots become real 0.
    int32_t last = m_count - 1;
    RValue_Free(&m_values[index]);
    RValue_Free(&m_priorities[index]);
    if (index != last) {
        // Plain assignment moves the pair without a second reference, which is why the old slots
        // are overwritten below and not freed. Removing index 1 of A, B, C, D leaves A, D, C.
        m_values[index] = m_values[last];
        m_priorities[index] = m_priorities[last];
    }
    m_values[last] = RValue_MakeReal(0.0);
    m_priorities[last] = RValue_MakeReal(0.0);
    --m_count;
}

void CDS_Priority::DeleteBest(RValue* out, bool max)
{
    RValue_Free(out);
    *out = RValue_MakeReal(0.0);
    int32_t i = BestIndex(max);
    if (i < 0) return;
    {
        // The copy belongs to the caller, so it is made with a null owner, and before RemoveAt
        // frees the slot.
        GCOwnerScope local(nullptr);
        RValue_Copy(out, &m_values[i]);
    }
    RemoveAt(i);
}

void CDS_Priority::DeleteMax(RValue* out)
{
    DeleteBest(out, true);
}

void CDS_Priority::DeleteMin(RValue* out)
{
    DeleteBest(out, false);
}

void CDS_Priority::DeleteValue(const RValue* value)
{
    int32_t i = IndexOfValue(value);
    if (i >= 0) RemoveAt(i);
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority)
{
    int32_t i = IndexOfValue(value);
    if (i < 0) return;
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_PRIORITY, this, priority);
    DsOwnerScope owner(proxy);
    RValue_Copy(&m_priorities[i], priority);
}

void CDS_Priority::Clear()
{
    m_count = 0;
    DS_ResizeSlots(m_values, m_valueCapacity, 0);
    DS_ResizeSlots(m_priorities, m_priorityCapacity, 0);
    DS_DetachProxy(m_proxy);
}

void CDS_Priority::Copy(const CDS_Priority* source)
{
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    // Both capacities are matched to the source first, so the loops below stay in range of both
    // queues.
    DS_ResizeSlots(m_values, m_valueCapacity, source->m_valueCapacity);
    DS_ResizeSlots(m_priorities, m_priorityCapacity, source->m_priorityCapacity);
    DS_GCProxy* proxy = DS_EnsureProxyLike(m_proxy, DS_KIND_PRIORITY, this, source->m_proxy);
    DsOwnerScope owner(proxy);
    for (int32_t i = 0; i < m_valueCapacity; ++i)
        RValue_Copy(&m_values[i], &source->m_values[i]);
    for (int32_t i = 0; i < m_priorityCapacity; ++i)
        RValue_Copy(&m_priorities[i], &source->m_priorities[i]);
    m_count = source->m_count;
}
