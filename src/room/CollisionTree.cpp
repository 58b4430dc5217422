/*
 * Keeps the tree of instance boxes current and, in the game step, finds the instance pairs that
 * touch and performs their Collision events. Instances wait on two intrusive lists: the update
 * list feeds the refresh of tree entries, the check list names those whose surroundings must be
 * searched. HandleCollision drains both lists first and gathers the pairs in an array; the events
 * run afterwards, so scripts that move instances do not disturb a search in progress. A pass
 * number stamped into each searched instance keeps a pair from being gathered twice.
 */
#include "room/CollisionTree.h"

#include "platform/SeamRegistry.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "core/CInstance.h"
#include "core/InstanceServices.h"
#include "core/MemoryManager.h"
#include "room/EventDispatch.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"

bool g_CollisionAllTypesInTree = false;

namespace {

constexpr int32_t kTreeBlockSize = 1024;
constexpr int32_t kUpdateSlot = 0; // CInstance::m_links slot of the tree-update list
constexpr int32_t kCheckSlot = 1;  // slot of the collision-check list

// An intrusive circular list through one CInstance link slot; a link's owner is the list it is on.
struct IntrusiveList
{
    CInstanceListLink head;
    int32_t count;
    int32_t slot;
};

// An empty list's head points at itself, so linking and unlinking need no null tests. The links
// hold the addresses of the head and of the list, so these objects must not be copied or moved.
IntrusiveList g_updateList{{&g_updateList.head, &g_updateList.head, nullptr}, 0, kUpdateSlot};
IntrusiveList g_checkList{{&g_checkList.head, &g_checkList.head, nullptr}, 0, kCheckSlot};

// The distance from an instance to each of its link slots, taken from the first instance linked (every instance
// has the same layout).
ptrdiff_t g_linkOffset[3] = {-1, -1, -1};

// Steps back from the link to the instance that contains it. The offset is known once PushFront
// has run for the slot, which any non-empty list guarantees.
CInstance* FromLink(CInstanceListLink* link, int32_t slot)
{
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(link) - g_linkOffset[slot]);
}

bool IsOn(const CInstance* instance, const IntrusiveList& list)
{
    return instance->m_links[list.slot].owner == &list;
}

void Unlink(CInstance* instance, IntrusiveList& list)
{
    CInstanceListLink* link = &instance->m_links[list.slot];
    if (link->owner != &list) return;
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->next = link->prev = link;
    link->owner = nullptr;
    --list.count;
}

void PushFront(CInstance* instance, IntrusiveList& list)
{
    // An instance already on the list is taken off first: queuing it again moves it to the front
    // and leaves the count unchanged instead of linking it twice.
    Unlink(instance, list);
    CInstanceListLink* link = &instance->m_links[list.slot];
    if (g_linkOffset[list.slot] < 0)
        g_linkOffset[list.slot] = reinterpret_cast<char*>(link) - reinterpret_cast<char*>(instance);
    link->next = list.head.next;
    link->prev = &list.head;
    list.head.next->prev = link;
    list.head.next = link;
    link->owner = &list;
    ++list.count;
}

CInstance* First(IntrusiveList& list)
{
    return list.head.next == &list.head ? nullptr : FromLink(list.head.next, list.slot);
}

void Clear(IntrusiveList& list)
{
    while (CInstance* instance = First(list))
        Unlink(instance, list);
}

RTree* g_tree = nullptr;
int32_t g_passNumber = 0;
CollisionPathAdvance g_pathAdvance = nullptr;
SEAM_REGISTER(g_pathAdvance);

struct CollisionPair
{
    CInstance* checker;
    CInstance* found;
};

struct PairArray
{
    CollisionPair* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    void Append(CInstance* checker, CInstance* found)
    {
        if (count == capacity) {
            capacity = capacity == 0 ? 64 : capacity * 2;
            items =
                static_cast<CollisionPair*>(MM_REALLOC(items, sizeof(CollisionPair) * static_cast<size_t>(capacity)));
        }
        items[count++] = CollisionPair{checker, found};
    }
};

PairArray g_pairs;

// Instances whose animated precise shape keeps them on the check list; reused from step to step.
struct HoldingList
{
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    void Append(CInstance* instance)
    {
        if (count == capacity) {
            capacity = capacity == 0 ? 16 : capacity * 2;
            items = static_cast<CInstance**>(MM_REALLOC(items, sizeof(CInstance*) * static_cast<size_t>(capacity)));
        }
        items[count++] = instance;
    }
};

HoldingList g_holding;

uint32_t TypeFlags(const CInstance* instance)
{
    CObjectDef* type = Object_FindByIndex(instance->m_objectIndex);
    return type != nullptr ? type->m_flags : 0;
}

bool KeepsTreeEntry(const CInstance* instance)
{
    return (TypeFlags(instance) & (OBJECT_COLLISIONS | OBJECT_COLLISIONS_QUERY)) != 0 || instance->Has(INSTANCE_SOLID);
}

void ClampPassNumber()
{
    // Wrapping back to 0 (not to negative numbers) keeps the pass number apart from the initial stamp -1.
    if (g_passNumber == INT32_MAX) g_passNumber = 0;
}

struct PairSearch
{
    CInstance* checker;
    CObjectDef* checkerType;
};

// Two queued instances that overlap would each find the other. If A is searched first, the pair
// (A, B) is stored and A gets this pass's stamp; when B's search meets A, the stamp equals
// g_passNumber and the pair is not stored again.
bool CollectPair(CInstance* found, void* context)
{
    auto* search = static_cast<PairSearch*>(context);
    CInstance* r = search->checker;
    if (found == r || found->m_collisionPass == g_passNumber) return true;
    CObjectDef* foundType = Object_FindByIndex(found->m_objectIndex);
    // One handler on either side is enough, because HandleCollision later performs the event in
    // both directions.
    bool answers = (search->checkerType != nullptr &&
                    search->checkerType->FindEvent(EVENT_COLLISION, found->m_objectIndex) != nullptr) ||
                   (foundType != nullptr && foundType->FindEvent(EVENT_COLLISION, r->m_objectIndex) != nullptr);
    if (answers) g_pairs.Append(r, found);
    return true;
}

// The path position goes back together with x and y; otherwise the instance would stand at its old
// place while its path had already moved on.
void ReturnToPrevious(CInstance* instance)
{
    instance->SetPosition(instance->m_xPrevious, instance->m_yPrevious);
    if (instance->m_pathTimeline != nullptr) instance->SetPathPosition(instance->m_pathTimeline->pathPositionPrevious);
}

// With more than one frame the precise shape can change while the instance stands still, so a
// check after moves alone would miss new overlaps.
bool HasAnimatedPreciseShape(const CInstance* instance)
{
    if (!instance->Has(INSTANCE_PRECISE)) return false;
    const InstanceServices& services = Instance_Services();
    InstanceSpriteInfo info;
    int32_t sprite = instance->CollisionSprite();
    return sprite >= 0 && services.getSprite != nullptr && services.getSprite(sprite, &info) && info.frameCount > 1;
}

// Rebuild step for one instance of the room's active list.
void RebuildActive(CInstance* instance)
{
    // The old tree is gone, so the in-tree flag must go too: with it still set,
    // CollisionTree_UpdateInstance would return early on an unchanged box and the new tree would
    // lack the instance.
    instance->m_instanceFlags |= INSTANCE_BBOX_DIRTY;
    instance->m_instanceFlags &= ~INSTANCE_IN_TREE;
    if (KeepsTreeEntry(instance)) {
        PushFront(instance, g_updateList);
        CollisionTree_QueueCollisionCheck(instance);
    }
    if (instance->IsLive() && (TypeFlags(instance) & OBJECT_TREE_ALLOWED) != 0) Compute_BoundingBox(instance, true);
}

} // namespace

// The corners may come in either order on each axis: the box {10, 5, 2, 8} gives x from 2 to 10
// and y from 5 to 8.
RTreeRect CollisionTree_BoxRect(const int32_t* box)
{
    RTreeRect r;
    r.minX = box[0] < box[2] ? box[0] : box[2];
    r.maxX = box[0] < box[2] ? box[2] : box[0];
    r.minY = box[1] < box[3] ? box[1] : box[3];
    r.maxY = box[1] < box[3] ? box[3] : box[1];
    return r;
}

RTree* CollisionTree_Get()
{
    return g_tree;
}

RTree* CollisionTree_Ensure()
{
    if (g_tree == nullptr) g_tree = new RTree(kTreeBlockSize);
    return g_tree;
}

int32_t CollisionTree_Search(const RTreeRect& rect, RTreeVisitor visit, void* context)
{
    return g_tree != nullptr ? g_tree->Search(rect, visit, context) : 0;
}

int32_t CollisionTree_SearchLine(double x0, double y0, double w, double dy, RTreeVisitor visit, void* context)
{
    return g_tree != nullptr ? g_tree->SearchLine(x0, y0, w, dy, visit, context) : 0;
}

bool CollisionTree_TakesPart(const CInstance* instance)
{
    uint32_t flags = TypeFlags(instance);
    if ((flags & OBJECT_TREE_ALLOWED) == 0) return false;
    return g_CollisionAllTypesInTree || (flags & (OBJECT_COLLISIONS | OBJECT_COLLISIONS_QUERY)) != 0 ||
           instance->Has(INSTANCE_SOLID);
}

void CollisionTree_Reset()
{
    delete g_tree;
    g_tree = new RTree(kTreeBlockSize);
    // Emptying a list writes to the link of each instance on it, so those instances must still be
    // allocated here.
    Clear(g_updateList);
    Clear(g_checkList);
}

void CollisionTree_Free()
{
    Clear(g_updateList);
    Clear(g_checkList);
    delete g_tree;
    g_tree = nullptr;
    MM_FREE(g_pairs.items);
    g_pairs = PairArray{};
    MM_FREE(g_holding.items);
    g_holding = HoldingList{};
}

void CollisionTree_Rebuild(bool clearDerivedFlags)
{
    delete g_tree;
    g_tree = new RTree(kTreeBlockSize);
    if (Run_Room == nullptr) return;
    if (clearDerivedFlags) {
        for (int32_t i = 0; i < Object_Count(); ++i)
            if (CObjectDef* type = Object_FindByIndex(i)) type->m_flags &= ~OBJECT_COLLISIONS_QUERY;
        // The types lost the flag that keeps their moving instances' entries fresh: the queries must add them
        // again, or instances of those types would sit in the tree under stale boxes.
        g_CollisionAllTypesInTree = false;
    }
    for (CInstance* instance = Run_Room->ActiveHead(); instance != nullptr; instance = instance->m_roomNext)
        RebuildActive(instance);
    // Deactivated instances are not entered into the new tree; clearing the flag keeps a later
    // removal from looking for an entry that went with the old one.
    for (CInstance* instance = Run_Room->DeactivatedHead(); instance != nullptr; instance = instance->m_roomNext)
        instance->m_instanceFlags &= ~INSTANCE_IN_TREE;
}

void CollisionTree_AddInstance(CInstance* instance)
{
    CollisionTree_Ensure();
    Compute_BoundingBox(instance, true);
    CollisionTree_QueueCollisionCheck(instance);
}

void CollisionTree_RemoveInstance(CInstance* instance)
{
    if (g_tree != nullptr && instance->Has(INSTANCE_IN_TREE)) {
        g_tree->Remove(CollisionTree_BoxRect(instance->m_bbox), instance, true);
        instance->m_instanceFlags &= ~INSTANCE_IN_TREE;
    }
    // Leaving either link in place would make the neighbours point at an instance that may be
    // about to be deleted.
    Unlink(instance, g_updateList);
    Unlink(instance, g_checkList);
}

void CollisionTree_UpdateInstance(CInstance* instance, const int32_t* oldBox)
{
    bool inTree = instance->Has(INSTANCE_IN_TREE);
    if (!inTree && !instance->IsLive()) return;
    if (!CollisionTree_TakesPart(instance)) return;
    CollisionTree_Ensure();
    RTreeRect before = CollisionTree_BoxRect(oldBox);
    RTreeRect now = CollisionTree_BoxRect(instance->m_bbox);
    if (inTree) {
        if (before.minX == now.minX && before.minY == now.minY && before.maxX == now.maxX && before.maxY == now.maxY)
            return;
        // The entry is filed under the old box, so that box is used to find it, and it must be
        // gone before the insert or the instance would stand in the tree twice.
        g_tree->Remove(before, instance, true);
    }
    g_tree->Insert(now, instance);
    instance->m_instanceFlags |= INSTANCE_IN_TREE;
}

void CollisionTree_ApplyUpdates()
{
    while (CInstance* instance = First(g_updateList)) {
        Unlink(instance, g_updateList);
        if (!instance->IsLive()) continue;
        // An instance with a skeleton stands in the tree under its posed skeleton's box.
        int32_t oldBox[4];
        // Kept because taking the skeleton's box replaces m_bbox, while the tree entry has to be
        // found under the old one.
        std::memcpy(oldBox, instance->m_bbox, sizeof(oldBox));
        if (Instance_TakeSkeletonBox(instance))
            CollisionTree_UpdateInstance(instance, oldBox);
        else
            Compute_BoundingBox(instance, true);
    }
}

void CollisionTree_QueueUpdate(CInstance* instance)
{
    if (!KeepsTreeEntry(instance)) return;
    PushFront(instance, g_updateList);
    CollisionTree_QueueCollisionCheck(instance);
}

void CollisionTree_QueueCollisionCheck(CInstance* instance)
{
    if ((TypeFlags(instance) & OBJECT_COLLISIONS) != 0) PushFront(instance, g_checkList);
}

int32_t CollisionTree_PassNumber()
{
    return g_passNumber;
}

void CollisionTree_SetPassNumber(int32_t pass)
{
    g_passNumber = pass < 0 ? 0 : pass;
    ClampPassNumber();
}

bool CollisionTree_OnUpdateList(const CInstance* instance)
{
    return IsOn(instance, g_updateList);
}

bool CollisionTree_OnCheckList(const CInstance* instance)
{
    return IsOn(instance, g_checkList);
}

int32_t CollisionTree_CheckListCount()
{
    return g_checkList.count;
}

void CollisionTree_SetPathAdvance(CollisionPathAdvance advance)
{
    g_pathAdvance = advance;
}

void HandleCollision()
{
    g_pairs.count = 0;
    g_holding.count = 0;
    if (g_tree != nullptr) {
        CollisionTree_ApplyUpdates();
        while (CInstance* r = First(g_checkList)) {
            if (!r->IsLive()) {
                Unlink(r, g_checkList);
                continue;
            }
            if (r->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(r, true);
            PairSearch search{r, Object_FindByIndex(r->m_objectIndex)};
            g_tree->Search(CollisionTree_BoxRect(r->m_bbox), CollectPair, &search);
            Unlink(r, g_checkList);
            if (HasAnimatedPreciseShape(r)) g_holding.Append(r);
            r->m_collisionPass = g_passNumber;
        }
    }
    // Raised before the events run, so the stamps just written no longer match. From INT32_MAX - 1
    // the increment gives INT32_MAX, which the clamp turns into 0.
    ++g_passNumber;
    ClampPassNumber();
    // Also empties the list when there is no tree and nothing was searched. The held instances go
    // back on it for the next step; pushing them inside the loop above would keep it from ending.
    Clear(g_checkList);
    for (int32_t i = 0; i < g_holding.count; ++i)
        PushFront(g_holding.items[i], g_checkList);
    g_holding.count = 0;

    for (int32_t i = 0; i < g_pairs.count; ++i) {
        CInstance* q = g_pairs.items[i].checker;
        CInstance* p = g_pairs.items[i].found;
        // The pair was found by overlapping boxes, and events of earlier pairs may since have
        // moved or deactivated either instance, so both conditions are tested again.
        if (!Collision_Instance(q, p, true, true) || q->Has(INSTANCE_DEACTIVATED) || p->Has(INSTANCE_DEACTIVATED))
            continue;
        // Keeps a touching pair under watch: p is searched in the next step, finds q, and q is
        // queued in turn, even if neither moves.
        CollisionTree_QueueCollisionCheck(p);
        if (q->Has(INSTANCE_SOLID) || p->Has(INSTANCE_SOLID)) {
            ReturnToPrevious(q);
            ReturnToPrevious(p);
        }
        PerformEventSafe(q, p, EVENT_COLLISION, p->m_objectIndex);
        PerformEventSafe(p, q, EVENT_COLLISION, q->m_objectIndex);
        // Asked again because the events may have changed the solid flag. Example without a path:
        // x was 100 and m_hspeed is 4, so the instance was put back from 104 to 100; it now tries
        // 104 again and returns to 100 if the two still overlap.
        if (q->Has(INSTANCE_SOLID) || p->Has(INSTANCE_SOLID)) {
            for (CInstance* moved : {q, p}) {
                if (g_pathAdvance != nullptr) g_pathAdvance(moved);
                moved->SetPosition(moved->m_x + moved->m_hspeed, moved->m_y + moved->m_vspeed);
            }
            if (Collision_Instance(q, p, true, true)) {
                ReturnToPrevious(q);
                ReturnToPrevious(p);
            }
        }
    }
    g_pairs.count = 0;
}

void CollisionTree_InstallServices()
{
    // Starts from a copy of the installed table, so the entries not set here keep their values.
    InstanceServices services = Instance_Services();
    services.treeHoldsAll = []() { return g_CollisionAllTypesInTree; };
    services.treeRemove = CollisionTree_RemoveInstance;
    services.treeQueueUpdate = CollisionTree_QueueUpdate;
    services.treeUpdate = CollisionTree_UpdateInstance;
    Instance_SetServices(&services);
}
