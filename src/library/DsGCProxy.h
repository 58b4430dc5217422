// DS_GCProxy: the collectable companion of a data-structure container that holds arrays, structs, methods or
// accessors. A container creates it on its first collectable store; the global object container keeps it
// reachable while the container lives, and its marking visit reports every value of the container to the
// collector. Clear or destruction of the container detaches it: it then visits nothing and is collected.
#pragma once

#include <cstdint>

#include "core/GCHeap.h"
#include "core/ZBObjectBase.h"

class DS_GCProxy : public ZBObjectBase
{
public:
    // Registers the proxy (object kind 7) and roots it in the global object container.
    DS_GCProxy(int32_t containerKind, void* container);
    ~DS_GCProxy() override;

    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
    void Free(bool recycle) override;
    void ThreadFree(bool recycle, GCReleaseRecord* record) override;

    // Pushes every value of the container to the collector's grey list (through GC_PushGreyValue).
    void VisitContainer();

    int32_t m_containerKind; // DsKind, or -1 once detached
    void* m_container;
};

// The container's proxy, created when it has none and one of the values is collectable. Returns the proxy
// (possibly null) so the caller can push it as the owner of its store.
DS_GCProxy* DS_EnsureProxy(DS_GCProxy*& proxy, int32_t kind, void* container, const RValue* a,
                           const RValue* b = nullptr);
// The proxy of a copy: created when the source container has one.
DS_GCProxy* DS_EnsureProxyLike(DS_GCProxy*& proxy, int32_t kind, void* container, const DS_GCProxy* source);
// Brackets a store into a container with its proxy as the collector's owner. Without a proxy (nothing
// collectable is stored) nothing is pushed, so worker threads that fill maps with numbers and texts never touch
// the main thread's owner stack.
class DsOwnerScope
{
public:
    explicit DsOwnerScope(DS_GCProxy* proxy) : m_pushed(proxy != nullptr)
    {
        if (m_pushed) GC_PushOwner(proxy);
    }
    ~DsOwnerScope()
    {
        if (m_pushed) GC_PopOwners(1);
    }
    DsOwnerScope(const DsOwnerScope&) = delete;
    DsOwnerScope& operator=(const DsOwnerScope&) = delete;

private:
    bool m_pushed;
};

// Detaches and forgets the proxy: kind -1, removed from the global object container.
void DS_DetachProxy(DS_GCProxy*& proxy);
