/*
 * Appends at m_tail and takes from m_head, moving the positions and leaving the elements in place.
 * Enqueue grows the array once the tail reaches the capacity, even if slots before the head are
 * spent; those are reused after Dequeue compacts. Copy carries over both positions together with
 * all slots, so the spent ones come along.
 */
#include "library/DsQueue.h"

#include "core/GCHeap.h"
#include "library/DsGCProxy.h"
#include "library/DsSlots.h"
#include "library/DsTables.h"

CDS_Queue::~CDS_Queue()
{
    Clear();
}

void CDS_Queue::Enqueue(const RValue* value)
{
    if (m_tail >= m_capacity) DS_ResizeSlots(m_elements, m_capacity, m_tail + 16);
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_QUEUE, this, value);
    DsOwnerScope owner(proxy);
    RValue_Copy(&m_elements[m_tail], value);
    ++m_tail;
}

RValue* CDS_Queue::Dequeue()
{
    if (m_head >= m_tail) return nullptr;
    int32_t taken = m_head;
    ++m_head;
    // With m_head 17 and m_tail 33, slots 17 to 32 move to 0 to 15, and slot 16, just taken, is
    // left alone. With m_tail 34 nothing moves, as 17 is not above 34 / 2.
    if (m_head > 16 && m_head > m_tail / 2) {
        // Compaction: the remaining elements move to the bottom; the taken slot lies at or beyond the new tail.
        int32_t remaining = m_tail - m_head;
        DsOwnerScope owner(m_proxy);
        for (int32_t i = 0; i < remaining; ++i)
            RValue_Copy(&m_elements[i], &m_elements[m_head + i]);
        m_tail = remaining;
        m_head = 0;
    }
    return &m_elements[taken];
}

void CDS_Queue::Clear()
{
    m_head = m_tail = 0;
    DS_ResizeSlots(m_elements, m_capacity, 0);
    DS_DetachProxy(m_proxy);
}

void CDS_Queue::Copy(const CDS_Queue* source)
{
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    DS_ResizeSlots(m_elements, m_capacity, source->m_capacity);
    DS_GCProxy* proxy = DS_EnsureProxyLike(m_proxy, DS_KIND_QUEUE, this, source->m_proxy);
    DsOwnerScope owner(proxy);
    for (int32_t i = 0; i < m_capacity; ++i)
        RValue_Copy(&m_elements[i], &source->m_elements[i]);
    m_tail = source->m_tail;
    m_head = source->m_head;
}
