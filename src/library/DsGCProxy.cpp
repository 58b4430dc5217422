/*
 * Ties a data-structure container to the garbage collector through a proxy object. The Ensure
 * functions create the proxy when needed, and the collector then calls Mark, which walks the
 * container and pushes its values. Detaching clears the link but leaves the proxy object to the
 * collector, so the proxy can outlive its container and the null check in VisitContainer matters.
 */
#include "library/DsGCProxy.h"

#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/RValue.h"
#include "library/DsGrid.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/DsPriority.h"
#include "library/DsQueue.h"
#include "library/DsStack.h"
#include "library/DsTables.h"

DS_GCProxy::DS_GCProxy(int32_t containerKind, void* container)
    : ZBObjectBase(0, KIND_UNSET), m_containerKind(containerKind), m_container(container)
{
    m_kind = OBJECT_KIND_CONTAINER;
    GC_RegisterObject(this);
    GCObjectContainer_Add(this);
}

DS_GCProxy::~DS_GCProxy() = default;

void DS_GCProxy::VisitContainer()
{
    if (m_container == nullptr) return;
    switch (m_containerKind) {
    case DS_KIND_MAP:
        static_cast<CDS_Map*>(m_container)->ForEachEntry([](RValue* key, RValue* value) {
            GC_PushGreyValue(key);
            GC_PushGreyValue(value);
        });
        break;
    case DS_KIND_LIST: {
        CDS_List* list = static_cast<CDS_List*>(m_container);
        for (int32_t i = 0; i < list->m_count; ++i)
            GC_PushGreyValue(&list->m_elements[i]);
        break;
    }
    case DS_KIND_STACK: {
        CDS_Stack* stack = static_cast<CDS_Stack*>(m_container);
        for (int32_t i = 0; i < stack->m_count; ++i)
            GC_PushGreyValue(&stack->m_elements[i]);
        break;
    }
    case DS_KIND_QUEUE: {
        // Every slot: dequeued values before the head stay until compaction and are part of the state.
        CDS_Queue* queue = static_cast<CDS_Queue*>(m_container);
        for (int32_t i = 0; i < queue->m_capacity; ++i)
            GC_PushGreyValue(&queue->m_elements[i]);
        break;
    }
    case DS_KIND_GRID: {
        CDS_Grid* grid = static_cast<CDS_Grid*>(m_container);
        int64_t cells = grid->CellCount();
        for (int64_t i = 0; i < cells; ++i)
            GC_PushGreyValue(&grid->m_cells[i]);
        break;
    }
    case DS_KIND_PRIORITY: {
        CDS_Priority* priority = static_cast<CDS_Priority*>(m_container);
        // The loops run over the full capacities and not the entries in use, so spare slots must
        // also hold valid values.
        for (int32_t i = 0; i < priority->m_valueCapacity; ++i)
            GC_PushGreyValue(&priority->m_values[i]);
        for (int32_t i = 0; i < priority->m_priorityCapacity; ++i)
            GC_PushGreyValue(&priority->m_priorities[i]);
        break;
    }
    default:
        break;
    }
}

bool DS_GCProxy::Mark(uint32_t* liveBits, int32_t bitCount)
{
    // The container is walked only when the base Mark returns true; a false result goes straight
    // back to the caller.
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    VisitContainer();
    return true;
}

void DS_GCProxy::Free(bool recycle)
{
    FreeVariables(recycle, nullptr);
    // The proxy does not own the container, so only the proxy itself is destroyed.
    delete this;
}

void DS_GCProxy::ThreadFree(bool recycle, GCReleaseRecord* record)
{
    FreeVariables(recycle, record);
    delete this;
}

DS_GCProxy* DS_EnsureProxy(DS_GCProxy*& proxy, int32_t kind, void* container, const RValue* a, const RValue* b)
{
    // An existing proxy is returned even for a plain number, so later stores still run under it.
    if (proxy == nullptr && ((a != nullptr && DS_IsCollectable(a)) || (b != nullptr && DS_IsCollectable(b))))
        proxy = new DS_GCProxy(kind, container);
    return proxy;
}

DS_GCProxy* DS_EnsureProxyLike(DS_GCProxy*& proxy, int32_t kind, void* container, const DS_GCProxy* source)
{
    if (proxy == nullptr && source != nullptr) proxy = new DS_GCProxy(kind, container);
    return proxy;
}

void DS_DetachProxy(DS_GCProxy*& proxy)
{
    if (proxy == nullptr) return;
    // The fields are cleared first because the object lives on after this call. Nulling the
    // caller's pointer lets a later collectable store create a new proxy.
    proxy->m_containerKind = -1;
    proxy->m_container = nullptr;
    GCObjectContainer_Remove(proxy);
    proxy = nullptr;
}
