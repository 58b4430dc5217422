/*
 * Answers the script layer's questions about instances and object types from the running game's
 * own tables. The walks hand each instance to a visitor together with the caller's context, and a
 * visitor that returns false ends the walk. The adapter holds no data of its own, so one static
 * object serves every room and stays valid after its address is installed.
 */
#include "runner/RunnerInstanceWorld.h"

#include "core/CInstance.h"
#include "core/InstanceWorld.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"

#include <vector>

namespace {

// The world of the running game: the current room's lists, the instance-id table and the object types.
class RunnerInstanceWorld final : public IInstanceWorld
{
public:
    bool HasRoom() override { return Run_Room != nullptr; }
    void ForEachRoomInstance(InstanceVisitor visit, void* context) override
    {
        if (Run_Room == nullptr) return;
        CInstance* next = nullptr;
        for (CInstance* i = Run_Room->ActiveHead(); i != nullptr; i = next) {
            // The next link is read before the visit, because the visitor may unlink or destroy
            // the current instance.
            next = i->m_roomNext;
            if (!visit(i, context)) return;
        }
    }
    CInstance* FindById(int32_t id) override { return CInstance_FindById(id); }
    // This and the two getters below read the instance directly, so the caller must pass a
    // non-null one.
    uint32_t Flags(CInstance* instance) override { return instance->m_instanceFlags; }
    int32_t IdOf(CInstance* instance) override { return instance->m_id; }
    int32_t ObjectIndexOf(CInstance* instance) override { return instance->m_objectIndex; }
    bool ObjectExists(int32_t objectIndex) override { return Object_FindByIndex(objectIndex) != nullptr; }
    const char* ObjectName(int32_t objectIndex) override
    {
        CObjectDef* def = Object_FindByIndex(objectIndex);
        return def != nullptr ? def->m_name : nullptr;
    }
    bool ObjectIsA(int32_t objectIndex, int32_t ancestor) override
    {
        CObjectDef* def = Object_FindByIndex(objectIndex);
        // An object counts as its own ancestor, but only if it exists: asking whether 7 is a 7
        // gives false when there is no object 7.
        return def != nullptr && (objectIndex == ancestor || def->HasAncestor(ancestor));
    }
    void ForEachWithDescendants(int32_t objectIndex, InstanceVisitor visit, void* context) override
    {
        CObjectDef* def = Object_FindByIndex(objectIndex);
        if (def == nullptr) return;
        // Visitors may create or destroy instances: walk the list as it was.
        std::vector<CInstance*> list = def->m_instancesWithDescendants;
        for (CInstance* i : list) {
            // A null entry ends the walk, and entries after it are not visited.
            if (i == nullptr) break;
            if (!visit(i, context)) return;
        }
    }
    void ForEachPendingObjectChange(InstanceVisitor visit, void* context) override
    {
        // The count is read again on every step, so changes queued by a visitor during the walk
        // are visited too, unlike with the copied list above.
        for (int32_t i = 0; i < Instance_PendingChangeCount(); ++i)
            if (!visit(Instance_PendingChange(i), context)) return;
    }
    void ForEachPendingActivation(InstanceVisitor visit, void* context) override
    {
        for (int32_t i = 0; i < Instance_PendingActivationCount(); ++i)
            if (!visit(Instance_PendingActivation(i), context)) return;
    }
};

RunnerInstanceWorld g_runnerWorld;

} // namespace

void Runner_InstallInstanceWorld()
{
    Instance_SetWorld(&g_runnerWorld);
}
