/*
 * Keeps a set of objects alive by greying every member when the container itself is marked. Adding
 * and removing work on the single global container and leave no trace in a set while none exists.
 * The default slot count has to be set before a container is constructed, because the constructor
 * reads it once.
 */
#include "core/GCObjectContainer.h"

#include "platform/SeamRegistry.h"

#include "core/GCHeap.h"
#include "core/RValue.h"

namespace {

uint32_t g_containerSlotCount = 0;
void (*g_instanceRemovalHook)(ZBObjectBase*) = nullptr;
SEAM_REGISTER(g_instanceRemovalHook);

int32_t NextPowerOfTwo(int32_t value)
{
    int32_t p = 1;
    while (p < value)
        p <<= 1;
    return p;
}

} // namespace

GCObjectContainer::GCObjectContainer() : ZBObjectBase(g_containerSlotCount, KIND_UNSET), m_set(8)
{
    GC_RegisterObject(this);
    m_kind = OBJECT_KIND_CONTAINER;
}

GCObjectContainer::~GCObjectContainer() = default;

bool GCObjectContainer::Mark(uint32_t* liveBits, int32_t bitCount)
{
    if (!ZBObjectBase::Mark(liveBits, bitCount)) return false;
    m_set.ForEach([](ZBObjectBase* member) { GC_PushGrey(member, false); });
    return true;
}

void GCObjectContainer::Free(bool recycle)
{
    FreeVariables(recycle, nullptr);
    delete this;
}

void GCObjectContainer::ThreadFree(bool recycle, GCReleaseRecord* record)
{
    FreeVariables(recycle, record);
    delete this;
}

void GCObjectContainer_SetDefaultSlotCount(uint32_t count)
{
    g_containerSlotCount = count;
}

void GCObjectContainer_SetInstanceRemovalHook(void (*hook)(ZBObjectBase* instance))
{
    g_instanceRemovalHook = hook;
}

void GCObjectContainer_Add(ZBObjectBase* object)
{
    GCObjectContainer* container = GC_GetGlobalContainer();
    if (container == nullptr || object == nullptr) return;
    container->m_set.Insert(object);
    // The barrier follows the insert because a container older than the object must be remembered,
    // or a collection of the younger generation could miss this reference.
    GC_WriteBarrier(container, object);
}

void GCObjectContainer_Remove(ZBObjectBase* object)
{
    // The hook runs ahead of the container test, so an instance reaches it even when no global
    // container exists.
    if (object != nullptr && object->m_kind == OBJECT_KIND_INSTANCE && g_instanceRemovalHook != nullptr)
        g_instanceRemovalHook(object);
    GCObjectContainer* container = GC_GetGlobalContainer();
    if (container == nullptr) return;
    container->m_set.Remove(object);
    int32_t count = container->m_set.Count();
    int32_t capacity = container->m_set.Capacity();
    // With 15 members in 64 slots, 60 < 64 holds, wanted is 24 and the set shrinks to 32.
    if (count * 4 < capacity) {
        int32_t wanted = static_cast<int32_t>(count * 1.6666666);
        int32_t newCapacity = NextPowerOfTwo(wanted > 8 ? wanted : 8);
        if (newCapacity <= capacity) container->m_set.Rehash(newCapacity);
    }
}
