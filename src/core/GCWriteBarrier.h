// The write barrier's test of its common store, inline for the hot makers that store into objects they have just
// made (GC_WriteBarrier is the same test and the same full barrier behind it).
#pragma once

#include "core/GCHeap.h"
#include "core/ZBObjectBase.h"

// Everything of the barrier past its common store: a part involved, a plain-data container, the object being
// disposed, a collection in progress, a reference from an older generation or promotion under way.
void GC_WriteBarrierFull(ZBObjectBase* container, ZBObjectBase* stored);

// GC_WriteBarrier. The common store is tested first, without a call: no part on either side, a container that is
// not plain data, no collection in progress and no promotion under way, a reference to an object of the same
// generation or an older one, and not to the object being disposed. Such a store changes nothing the collector
// keeps (each of those conditions is a case the full barrier acts on), so it is done.
[[gnu::always_inline]] inline void GC_WriteBarrierInline(ZBObjectBase* a, ZBObjectBase* b)
{
    if (a == nullptr || b == nullptr) return;
    // The generations first: a store from an older object (the full barrier's most common case) leaves at once.
    if (a->m_generation <= b->m_generation &&
        (((a->m_flags & (OBJECT_FLAG_PART | OBJECT_FLAG_PLAIN_DATA)) | (b->m_flags & OBJECT_FLAG_PART)) == 0) &&
        !g_GCState.collectionInProgress && g_GCState.promotingBelow <= 0 && b != g_GCState.disposingObject) [[likely]]
        return;
    GC_WriteBarrierFull(a, b);
}
