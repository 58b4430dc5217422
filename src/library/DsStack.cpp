/*
 * Keeps script values in a growing block in which m_count separates live slots from spare ones.
 * Stores run with the stack's collector proxy as owner, so the proxy is fetched before values are
 * copied in.
 */
#include "library/DsStack.h"

#include "core/GCHeap.h"
#include "library/DsGCProxy.h"
#include "library/DsSlots.h"
#include "library/DsTables.h"

CDS_Stack::~CDS_Stack()
{
    Clear();
}

void CDS_Stack::Push(const RValue* value)
{
    // Grows by 16 slots beyond the count, so one resize serves the next 16 pushes.
    if (m_count >= m_capacity) DS_ResizeSlots(m_elements, m_capacity, m_count + 16);
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_STACK, this, value);
    DsOwnerScope owner(proxy);
    RValue_Copy(&m_elements[m_count], value);
    ++m_count;
}

RValue* CDS_Stack::Pop()
{
    if (m_count == 0) return nullptr;
    // Only the count drops; the value stays in its slot. Clear still releases it, because it
    // shrinks the whole capacity and not just the counted part.
    --m_count;
    return &m_elements[m_count];
}

void CDS_Stack::Clear()
{
    m_count = 0;
    DS_ResizeSlots(m_elements, m_capacity, 0);
    DS_DetachProxy(m_proxy);
}

void CDS_Stack::Copy(const CDS_Stack* source)
{
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    DS_ResizeSlots(m_elements, m_capacity, source->m_capacity);
    DS_GCProxy* proxy = DS_EnsureProxyLike(m_proxy, DS_KIND_STACK, this, source->m_proxy);
    DsOwnerScope owner(proxy);
    // The resize above made both capacities equal, so whole blocks are copied, spare slots
    // included.
    for (int32_t i = 0; i < m_capacity; ++i)
        RValue_Copy(&m_elements[i], &source->m_elements[i]);
    m_count = source->m_count;
}
