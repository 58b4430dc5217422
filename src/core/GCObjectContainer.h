// A set of objects held alive by the container. The one global container (member "ObjectContainer" of the
// global object) keeps room instances, shared prototypes and native proxies alive without a script reference.
#pragma once

#include "core/PointerSet.h"
#include "core/ZBObjectBase.h"

class GCObjectContainer : public ZBObjectBase
{
public:
    GCObjectContainer();
    ~GCObjectContainer() override;

    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
    void Free(bool recycle) override;
    void ThreadFree(bool recycle, GCReleaseRecord* record) override;

    CPointerSet m_set;
};

// Instance-variable count of the game data: the slot count of containers (set by the data loader).
void GCObjectContainer_SetDefaultSlotCount(uint32_t count);

// Inserts into the global container (nothing while it does not exist), with the write barrier.
void GCObjectContainer_Add(ZBObjectBase* object);
// Removes from the global container and shrinks its set when count x 4 < capacity.
void GCObjectContainer_Remove(ZBObjectBase* object);

// Called for an instance (kind 1) leaving the container, before removal: the physics area installs the
// routine that destroys the instance's physics object.
void GCObjectContainer_SetInstanceRemovalHook(void (*hook)(ZBObjectBase* instance));
