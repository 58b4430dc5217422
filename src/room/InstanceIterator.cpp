/*
 * Walks the instances that a target value stands for, one at a time. Init picks the starting
 * stage, Current returns the instance at the present position or null at the end, and Next steps
 * past it. For an object index the walk goes through the object's own list, then pending changes,
 * pending activations and, on request, the room's deactivated instances. Current is not a plain
 * read: it skips entries that don't match and moves to later stages, so callers should alternate
 * it with Next.
 */
#include "room/InstanceIterator.h"

#include "core/CInstance.h"
#include "core/GCHeap.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"

void CInstanceIterator::Init(int32_t target, ZBObjectBase* self, ZBObjectBase* other, bool includeDeactivated)
{
    m_node = 0;
    m_all = nullptr;
    m_deactivated = nullptr;
    m_type = nullptr;
    m_single = nullptr;
    m_target = target;
    // Stages: -1 a single object, -2 the room's active chain, 0 the object's instance list, 1
    // pending changes, 2 pending activations, 3 the deactivated chain, 4 finished.
    m_stage = -1;
    m_index = 0;
    m_includeDeactivated = includeDeactivated;
    if (target == -1) {
        m_single = self;
    } else if (target == -2) {
        m_single = other;
    } else if (target == -3) {
        // Without a room the stage stays -1 with a null m_single, so the walk is simply empty.
        if (Run_Room != nullptr) {
            m_all = Run_Room->ActiveHead();
            m_stage = -2;
        }
    } else if (target == -5) {
        m_single = GC_GetGlobalObject();
    } else if (target < 100000) {
        m_stage = 0;
        m_type = Object_FindByIndex(target);
        if (m_type == nullptr) {
            m_stage = 4; // nothing to walk
            return;
        }
        const auto& list = m_type->m_instancesWithDescendants;
        // An empty list does not end the walk, since matching instances may still be waiting in
        // the pending lists.
        if (list.empty() || list[0] == nullptr) m_stage = 1;
    } else {
        m_single = CInstance_FindById(target);
    }
}

ZBObjectBase* CInstanceIterator::Current()
{
    switch (m_stage) {
    case -1:
        return m_single;
    case -2:
        return m_all;
    case 0: {
        const auto& list = m_type->m_instancesWithDescendants;
        return m_node < list.size() ? list[m_node] : nullptr;
    }
    default:
        break;
    }
    if (m_stage == 1) {
        // The index stays on a match, so calling Current again returns the same instance. With
        // target 7 and pending object indexes 7, 3, 7, Current returns entry 0; after Next it
        // skips entry 1 and returns entry 2; after another Next it finds nothing and goes on to
        // stage 2 from index 0.
        for (; m_index < Instance_PendingChangeCount(); ++m_index) {
            CInstance* instance = Instance_PendingChange(m_index);
            if (instance->m_objectIndex == m_target) return instance;
        }
        m_index = 0;
        m_stage = 2;
    }
    if (m_stage == 2) {
        for (; m_index < Instance_PendingActivationCount(); ++m_index) {
            CInstance* instance = Instance_PendingActivation(m_index);
            if (instance->m_objectIndex == m_target) return instance;
        }
        m_index = 0;
        m_stage = 3;
        if (!m_includeDeactivated) {
            m_stage = 4;
            return nullptr;
        }
        m_deactivated = Run_Room != nullptr ? Run_Room->DeactivatedHead() : nullptr;
    }
    if (m_stage == 3) {
        for (; m_deactivated != nullptr; m_deactivated = m_deactivated->m_roomNext) {
            if (m_deactivated->m_objectIndex == m_target) return m_deactivated;
            CObjectDef* def = Object_FindByIndex(m_deactivated->m_objectIndex);
            // Instances of objects descending from the target match here too, not just exact ones.
            if (def != nullptr && def->HasAncestor(m_target)) return m_deactivated;
        }
    }
    return nullptr;
}

void CInstanceIterator::Next()
{
    switch (m_stage) {
    case -1:
        // A single target is returned until the first Next, then the walk is over.
        m_single = nullptr;
        break;
    case -2:
        // The link is read now, not when Current returned the instance, so the walk follows
        // whatever m_roomNext holds by this time.
        if (m_all != nullptr) m_all = m_all->m_roomNext;
        break;
    case 0: {
        ++m_node;
        const auto& list = m_type->m_instancesWithDescendants;
        // A null entry ends the list just as its size does, matching the test in Init.
        if (m_node >= list.size() || list[m_node] == nullptr) {
            m_stage = 1;
            m_index = 0;
        }
        break;
    }
    case 1:
    case 2: {
        int32_t count = m_stage == 1 ? Instance_PendingChangeCount() : Instance_PendingActivationCount();
        if (m_index < count) {
            ++m_index;
        } else {
            ++m_stage;
            m_index = 0;
        }
        break;
    }
    case 3:
        if (m_deactivated != nullptr) m_deactivated = m_deactivated->m_roomNext;
        break;
    default:
        break;
    }
}

// Gives the first match without looking at deactivated instances, or null when there is none.
ZBObjectBase* Instance_FirstOfTarget(ZBObjectBase* self, ZBObjectBase* other, int32_t target)
{
    CInstanceIterator it;
    it.Init(target, self, other, false);
    return it.Current();
}
