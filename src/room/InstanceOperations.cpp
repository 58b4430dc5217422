/*
 * Creates, copies, converts, destroys, counts, finds, deactivates and reactivates instances of the
 * current room. Operations on a target go through ForEachTarget or a direct lookup, while
 * positional and bulk ones walk the room's lists or a cached snapshot, and then apply one step per
 * instance. Destruction here is a mark: events run first, then Doom sets the flag, raises
 * Room_RemovalCount and dirties a snapshot, and the object stays allocated. The two snapshot
 * arrays are refilled on request when their dirty flag is set, so code that changes which
 * instances belong in them has to set that flag. Creation functions share FinishCreation, which
 * must run before the new instance is handed to the caller.
 */
#include "room/InstanceOperations.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/InstanceServices.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "room/CollisionQueries.h"
#include "room/EventDispatch.h"
#include "room/InstanceIterator.h"
#include "room/LayerServices.h"
#include "room/Layers.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"

namespace {

// These two values index g_snapshots, g_snapshotsBuilt and the shared g_InstanceSnapshotDirty
// alike, so the three arrays must keep the same order.
constexpr int32_t kSnapshotActive = 0;
constexpr int32_t kSnapshotDeactivated = 1;

// A cached array of instance pointers: room for 32 at first, doubled when full.
struct Snapshot
{
    // Owned block, null until the first Append and released by Instance_FreeSnapshots.
    CInstance** items = nullptr;
    int32_t count = 0;
    // Counted in pointers, not bytes; Append multiplies by the pointer size when it allocates.
    int32_t capacity = 0;

    // Keeps the block and its capacity, so a refill of similar size needs no new allocation.
    void Clear() { count = 0; }
    void Append(CInstance* instance)
    {
        // Growth comes before the write, so the slot at count exists. The 33rd append finds count
        // 32 equal to capacity 32 and grows the block to 64.
        if (count == capacity) {
            capacity = capacity == 0 ? 32 : capacity * 2;
            // The block may move here, so a pointer handed out by an earlier snapshot call must
            // not be kept across a refill.
            items = static_cast<CInstance**>(MM_REALLOC(items, sizeof(CInstance*) * static_cast<size_t>(capacity)));
        }
        items[count++] = instance;
    }
};

Snapshot g_snapshots[2];
// Kept apart from the dirty flags so that the first request, or the first after
// Instance_FreeSnapshots, fills the array even when nothing has marked it dirty.
bool g_snapshotsBuilt[2] = {false, false};

// Picks the array from the instance's deactivated flag at the moment of the call, so the flag must
// already say which snapshot is affected.
void MarkSnapshotDirty(CInstance* instance)
{
    g_InstanceSnapshotDirty[instance->Has(INSTANCE_DEACTIVATED) ? kSnapshotDeactivated : kSnapshotActive] = true;
}

// PreCreate runs before Create, and the created flag is set after both, so code inside these
// events still sees the instance without it.
void PerformCreateEvents(CInstance* instance)
{
    PerformEventSafe(instance, instance, EVENT_PRECREATE, 0);
    PerformEventSafe(instance, instance, EVENT_CREATE, 0);
    instance->m_instanceFlags |= INSTANCE_CREATED;
}

// Common tail of the creation functions. A null instance passes straight through, so callers need
// not test the result of the room's create call.
CInstance* FinishCreation(CInstance* instance, ZBObjectBase* owner)
{
    if (instance == nullptr) return nullptr;
    // A new live instance belongs in the active snapshot: without this a snapshot taken while nothing was active
    // would stay clean and instance_deactivate_all would miss the instance.
    g_InstanceSnapshotDirty[kSnapshotActive] = true;
    // The owner is linked before the events run, so PreCreate and Create code can already read it
    // through sequence_instance.
    if (owner != nullptr) {
        instance->m_sequenceInstance = owner;
        // The instance now refers to another collected object, and the collector has to be told of
        // each such store.
        GC_WriteBarrier(instance, owner);
        instance->m_instanceFlags |= INSTANCE_BY_SEQUENCE | INSTANCE_IN_SEQUENCE;
    }
    PerformCreateEvents(instance);
    return instance;
}

// Raises the error with the number appended, so index 7 ends the message in "object: 7". Callers
// must also stop on false.
bool CheckObject(int32_t objectIndex, const char* message)
{
    if (Object_FindByIndex(objectIndex) != nullptr) return true;
    VM_ThrowError("%s%d", message, objectIndex);
    return false;
}

// Marks an instance doomed, once.
void Doom(CInstance* instance)
{
    // This guard keeps Room_RemovalCount at one step per instance, however many paths try to doom
    // it.
    if (instance->Has(INSTANCE_DOOMED)) return;
    instance->m_instanceFlags |= INSTANCE_DOOMED;
    ++Room_RemovalCount;
    MarkSnapshotDirty(instance);
}

// Walks the instances a target names, taking each before it is used.
template <typename Visit> void ForEachTarget(CInstance* self, CInstance* other, int32_t target, Visit visit)
{
    CInstanceIterator it;
    it.Init(target, self, other, false);
    while (ZBObjectBase* object = it.Current()) {
        it.Next();
        // Target -5 yields the global object, which is not a CInstance, so it must be dropped
        // before the cast.
        if (object->m_kind != OBJECT_KIND_INSTANCE) continue;
        // A visitor returns true to go on and false to end the walk early, as Instance_Exists and
        // Instance_Find do.
        if (!visit(static_cast<CInstance*>(object))) return;
    }
}

template <typename Visit> void ForEachActive(Visit visit)
{
    if (Run_Room == nullptr) return;
    for (CInstance* i = Run_Room->ActiveHead(); i != nullptr;) {
        // The link is read before the visit because the visitor may deactivate or otherwise relink
        // the instance, which would change m_roomNext.
        CInstance* next = i->m_roomNext;
        visit(i);
        i = next;
    }
}

template <typename Visit> void ForEachDeactivated(Visit visit)
{
    if (Run_Room == nullptr) return;
    for (CInstance* i = Run_Room->DeactivatedHead(); i != nullptr;) {
        CInstance* next = i->m_roomNext;
        visit(i);
        i = next;
    }
}

// The exact match comes first and needs no type lookup; after that the instance's own type is
// asked whether objectIndex is among its ancestors.
bool IsDescendantOf(const CInstance* instance, int32_t objectIndex)
{
    if (instance->m_objectIndex == objectIndex) return true;
    CObjectDef* type = Object_FindByIndex(instance->m_objectIndex);
    return type != nullptr && type->HasAncestor(objectIndex);
}

// With events, Destroy and CleanUp run while the instance still has its old type, then the type is
// switched, then PreCreate and Create run. Swapping these steps would run the events against the
// wrong object type.
void ChangeOne(CInstance* instance, int32_t objectIndex, bool performEvents)
{
    // Changing to the type it already has does nothing at all, so no events run even when they
    // were asked for.
    if (instance->m_objectIndex == objectIndex) return;
    if (!performEvents) {
        instance->ChangeObject(objectIndex);
        return;
    }
    // Once destruction has started, the destroy path is in charge of the closing events, so they
    // are not run a second time here.
    if (!instance->Has(INSTANCE_DESTROY_STARTED)) {
        PerformEventSafe(instance, instance, EVENT_DESTROY, 0);
        PerformEventSafe(instance, instance, EVENT_CLEANUP, 0);
    }
    instance->ChangeObject(objectIndex);
    PerformCreateEvents(instance);
}

// Walks the room's active list, which destroying or changing instances does not reorder until the phase ends.
template <typename Visit> void ForEachContaining(float x, float y, Visit visit)
{
    ForEachActive([&](CInstance* instance) {
        // Liveness is tested when the instance is reached, not beforehand, because events run by
        // an earlier visit can change the instances that follow.
        if (instance->IsLive() && instance->CollidePoint(x, y, true)) visit(instance);
    });
}

// Rectangle in room coordinates. Callers build it from a corner and a size, so left 10 with width
// 50 gives right 60.
struct RegionTest
{
    float left, top, right, bottom;

    bool BoxOutside(CInstance* instance) const
    {
        // The stored box may be out of date after a move or a sprite change, so it is recomputed
        // before its edges are compared.
        if (instance->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(instance, true);
        const int32_t* b = instance->m_bbox;
        // The box holds left, top, right, bottom in that order. Comparisons are strict, so
        // touching counts as overlap: a region ending at 100 and a box starting at 100 give 100 <
        // 100, which is false, and the box is not outside. A partly covered box is not outside
        // either.
        return bottom < static_cast<float>(b[1]) || top > static_cast<float>(b[3]) ||
               right < static_cast<float>(b[0]) || left > static_cast<float>(b[2]);
    }
};

} // namespace

// ---------------------------------------------------------------- creation

CInstance* Instance_CreateAtDepth(int32_t objectIndex, float x, float y, float depth, ZBObjectBase* owner)
{
    if (Run_Room == nullptr) return nullptr;
    if (!CheckObject(objectIndex, "Creating instance for non-existing object: ")) return nullptr;
    return FinishCreation(Run_Room->CreateInstance(x, y, depth, objectIndex), owner);
}

CInstance* Instance_CreateOnLayer(int32_t objectIndex, float x, float y, int32_t layerId, ZBObjectBase* owner)
{
    // Without a room the layer stays null, so both failures take the same exit below and Run_Room
    // is known to be set afterwards.
    CRoomLayer* layer = Run_Room != nullptr ? Layer_FindById(&Run_Room->m_layers, layerId) : nullptr;
    if (layer == nullptr) {
        // An unknown layer id is reported on the console and the script goes on, whereas the
        // lookup by name raises a run-time error.
        DiagnosticConsole.Output("Specified layer does not exist\n");
        return nullptr;
    }
    if (!CheckObject(objectIndex, "Creating instance for non-existing object: ")) return nullptr;
    return FinishCreation(Run_Room->CreateInstanceOnLayer(x, y, layer, objectIndex), owner);
}

CInstance* Instance_CreateOnLayerNamed(int32_t objectIndex, float x, float y, const char* layerName,
                                       ZBObjectBase* owner)
{
    CRoomLayer* layer = Run_Room != nullptr ? Layer_FindByName(&Run_Room->m_layers, layerName) : nullptr;
    if (layer == nullptr) {
        VM_ThrowError("instance_create_layer :: specified layer \"%s\" does not exist", layerName);
        return nullptr;
    }
    if (!CheckObject(objectIndex, "Creating instance for non-existing object: ")) return nullptr;
    return FinishCreation(Run_Room->CreateInstanceOnLayer(x, y, layer, objectIndex), owner);
}

int32_t Instance_Copy(CInstance* self, bool performEvents)
{
    if (Run_Room == nullptr || self == nullptr) return -1;
    int32_t id = Room_NextInstanceId();
    auto* copy = new CInstance(self->m_x, self->m_y, id, self->m_objectIndex, false);
    copy->CopyFrom(self, true);
    // Set again after CopyFrom, so the copy keeps the fresh id whatever that call carried over
    // from the source.
    copy->m_id = id;
    // These flags describe the source's membership of a layer and of the collision tree. The copy
    // has joined neither, so it must not claim them when it enters the room.
    copy->m_instanceFlags &= ~(INSTANCE_ON_LAYER | INSTANCE_IN_TREE);
    Run_Room->AddInstance(copy);
    g_InstanceSnapshotDirty[kSnapshotActive] = true;
    // Without events the copy gets no created flag from this function.
    if (performEvents) PerformCreateEvents(copy);
    return id;
}

void Instance_ChangeTo(CInstance* instance, int32_t objectIndex, bool performEvents)
{
    // The object is checked before the instance, so when both are bad the object error is the one
    // raised.
    if (!CheckObject(objectIndex, "Asking to change into non-existing object: ")) return;
    if (instance == nullptr) {
        VM_ThrowErrorText("not an instance");
        return;
    }
    ChangeOne(instance, objectIndex, performEvents);
}

// ---------------------------------------------------------------- destruction

void Instance_Destroy(CInstance* instance)
{
    if (instance == nullptr) {
        VM_ThrowErrorText("not an instance");
        return;
    }
    if (instance->Has(INSTANCE_DESTROY_STARTED)) return;
    // Set before the events, so a destroy call made from inside the Destroy or CleanUp event
    // returns at once instead of recursing.
    instance->m_instanceFlags |= INSTANCE_DESTROY_STARTED;
    PerformEventSafe(instance, instance, EVENT_DESTROY, 0);
    PerformEventSafe(instance, instance, EVENT_CLEANUP, 0);
    // Dooming comes last: while the events run, the instance is started but not yet doomed.
    Doom(instance);
}

// With executeEvent false the Destroy event is skipped, but CleanUp still runs. The visitor
// returns true throughout, so the walk covers the whole target.
void Instance_DestroyTarget(CInstance* self, CInstance* other, int32_t target, bool executeEvent)
{
    ForEachTarget(self, other, target, [&](CInstance* instance) {
        if (!instance->IsLive()) return true;
        if (executeEvent) {
            Instance_Destroy(instance);
        } else if (!instance->Has(INSTANCE_DESTROY_STARTED)) {
            // Marked as started too, so a later destroy of the same instance does not run CleanUp again.
            instance->m_instanceFlags |= INSTANCE_DESTROY_STARTED;
            PerformEventSafe(instance, instance, EVENT_CLEANUP, 0);
            Doom(instance);
        }
        return true;
    });
}

void Position_DestroyAt(float x, float y)
{
    ForEachContaining(x, y, [](CInstance* instance) { Instance_Destroy(instance); });
}

void Position_ChangeAt(float x, float y, int32_t objectIndex, bool performEvents)
{
    // Checked once before the walk, so a bad index raises one error even when no instance lies at
    // the point.
    if (!CheckObject(objectIndex, "Asking to change into non-existing object: ")) return;
    ForEachContaining(x, y, [&](CInstance* instance) { ChangeOne(instance, objectIndex, performEvents); });
}

// ---------------------------------------------------------------- counting and finding

bool Instance_Exists(CInstance* self, CInstance* other, int32_t target)
{
    bool found = false;
    ForEachTarget(self, other, target, [&](CInstance* instance) {
        // The walk goes on past entries that are not live and ends at the first live one. The
        // global object is dropped by ForEachTarget, so that target gives false.
        found = instance->IsLive();
        return !found;
    });
    return found;
}

int32_t Instance_Number(CInstance* self, CInstance* other, int32_t target)
{
    // Other and self are settled here because Instance_Count receives neither instance.
    if (target == TARGET_OTHER) return other != nullptr && other->IsLive() ? 1 : 0;
    if (target == TARGET_SELF) return self != nullptr && self->IsLive() ? 1 : 0;
    return Instance_Count(target);
}

int32_t Instance_Count(int32_t target)
{
    if (target == TARGET_ALL) {
        int32_t n = 0;
        ForEachActive([&](CInstance* instance) { n += instance->IsLive() ? 1 : 0; });
        return n;
    }
    if (target >= INSTANCE_ID_FIRST) {
        CInstance* instance = CInstance_FindById(target);
        return instance != nullptr && instance->IsLive() ? 1 : 0;
    }
    // The remaining negative targets have no object type and count as 0.
    CObjectDef* type = target >= 0 ? Object_FindByIndex(target) : nullptr;
    if (type == nullptr) return 0;
    int32_t n = 0;
    // Instances waiting for an object change are left out here and picked up from the pending list
    // below, so they are not counted twice.
    for (CInstance* instance : type->m_instancesWithDescendants)
        if (instance != nullptr && instance->IsLive() && !instance->Has(INSTANCE_CHANGE_PENDING)) ++n;
    // The pending lists are matched by exact type: an instance waiting to become object 8 counts
    // for 8, but not yet for a parent of 8.
    for (int32_t i = 0; i < Instance_PendingChangeCount(); ++i) {
        CInstance* instance = Instance_PendingChange(i);
        if (instance->m_objectIndex == target && instance->IsLive()) ++n;
    }
    for (int32_t i = 0; i < Instance_PendingActivationCount(); ++i) {
        CInstance* instance = Instance_PendingActivation(i);
        if (instance->m_objectIndex == target && instance->IsLive()) ++n;
    }
    return n;
}

// Here n counts live instances from zero. With A live, B not live and C live, n = 1 passes A
// (count becomes 1), skips B and returns C.
CInstance* Instance_Find(CInstance* self, CInstance* other, int32_t target, int32_t n)
{
    if (n < 0) return nullptr;
    CInstance* found = nullptr;
    int32_t count = 0;
    ForEachTarget(self, other, target, [&](CInstance* instance) {
        if (!instance->IsLive()) return true;
        if (count == n) {
            found = instance;
            return false;
        }
        ++count;
        return true;
    });
    return found;
}

namespace {

// Keeps the candidate for which better holds against the best so far; start must be a value that a
// real distance beats. Null comes back when nothing qualifies.
template <typename Better>
CInstance* SearchByDistance(float x, float y, int32_t objectIndex, float start, Better better)
{
    CInstance* best = nullptr;
    float bestDistance = start;
    auto consider = [&](CInstance* instance) {
        if (instance == nullptr || !instance->IsLive()) return;
        float dx = instance->m_x - x, dy = instance->m_y - y;
        // Squared distances order the same way as real ones, so no root is needed: offsets 3 and 4
        // compare as 25.
        float d = dx * dx + dy * dy;
        // Both callers pass a strict comparison, so on a tie the instance met first is kept.
        if (better(d, bestDistance)) {
            bestDistance = d;
            best = instance;
        }
    };
    // Instance ids and negative targets other than -3 match neither branch and give null.
    if (objectIndex == TARGET_ALL) {
        ForEachActive(consider);
    } else if (objectIndex >= 0 && objectIndex < INSTANCE_ID_FIRST) {
        if (CObjectDef* type = Object_FindByIndex(objectIndex))
            for (CInstance* instance : type->m_instancesWithDescendants)
                consider(instance);
    }
    return best;
}

} // namespace

CInstance* Instance_Nearest(float x, float y, int32_t objectIndex)
{
    return SearchByDistance(x, y, objectIndex, FLT_MAX, [](float d, float best) { return d < best; });
}

CInstance* Instance_Furthest(float x, float y, int32_t objectIndex)
{
    // The start lies below every square, so an instance exactly at the point, with distance 0, can
    // still be chosen.
    return SearchByDistance(x, y, objectIndex, -1.0f, [](float d, float best) { return d > best; });
}

double Distance_ToObject(CInstance* self, CInstance* other, int32_t target)
{
    // Doubles as the upper limit: a gap of 1000000 or more does not replace it.
    float best = 1000000.0f;
    if (self == nullptr) return best;
    if (self->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(self, true);
    CInstanceIterator it;
    it.Init(target, self, other, false);
    while (ZBObjectBase* object = it.Current()) {
        it.Next();
        if (object->m_kind != OBJECT_KIND_INSTANCE) continue;
        auto* c = static_cast<CInstance*>(object);
        if (!c->IsLive()) continue;
        float d;
        if (c == self) {
            // Self may be among the target's instances; giving it the limit keeps its zero gap to
            // itself from winning.
            d = 1000000.0f;
        } else {
            if (c->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(c, true);
            const int32_t* s = self->m_bbox;
            const int32_t* o = c->m_bbox;
            // Each axis gives the gap between the facing edges, or 0 where the boxes overlap; a
            // negative gap is harmless because it is squared. With self spanning 0 to 10 on both
            // axes and the other box starting at 13 and 14, dx is 3, dy is 4 and the distance is
            // 5.
            float dx =
                o[2] < s[0] ? static_cast<float>(o[2] - s[0]) : (s[2] < o[0] ? static_cast<float>(o[0] - s[2]) : 0.0f);
            float dy =
                o[3] < s[1] ? static_cast<float>(o[3] - s[1]) : (s[3] < o[1] ? static_cast<float>(o[1] - s[3]) : 0.0f);
            d = std::sqrt(dx * dx + dy * dy);
        }
        if (d < best) best = d;
    }
    return best;
}

// ---------------------------------------------------------------- snapshots

CInstance* const* Instance_ActiveSnapshot(int32_t* count)
{
    // The returned array is the shared cache itself, valid until the next refill or
    // Instance_FreeSnapshots. It can be null when the count is 0.
    Snapshot& s = g_snapshots[kSnapshotActive];
    if (g_InstanceSnapshotDirty[kSnapshotActive] || !g_snapshotsBuilt[kSnapshotActive]) {
        s.Clear();
        ForEachActive([&](CInstance* instance) {
            if (instance->IsLive()) s.Append(instance);
        });
        // While activation changes wait, a live instance can still be linked in the deactivated
        // list, so that list is searched as well.
        if (Instance_PendingActivationCount() > 0)
            ForEachDeactivated([&](CInstance* instance) {
                if (instance->IsLive()) s.Append(instance);
            });
        g_InstanceSnapshotDirty[kSnapshotActive] = false;
        g_snapshotsBuilt[kSnapshotActive] = true;
    }
    *count = s.count;
    return s.items;
}

CInstance* const* Instance_DeactivatedSnapshot(int32_t* count)
{
    Snapshot& s = g_snapshots[kSnapshotDeactivated];
    if (g_InstanceSnapshotDirty[kSnapshotDeactivated] || !g_snapshotsBuilt[kSnapshotDeactivated]) {
        s.Clear();
        auto take = [&](CInstance* instance) {
            // Masks both flags and expects just the deactivated one, so a doomed instance stays
            // out.
            if ((instance->m_instanceFlags & (INSTANCE_DEACTIVATED | INSTANCE_DOOMED)) == INSTANCE_DEACTIVATED)
                s.Append(instance);
        };
        if (Instance_PendingActivationCount() > 0) ForEachActive(take);
        ForEachDeactivated(take);
        g_InstanceSnapshotDirty[kSnapshotDeactivated] = false;
        g_snapshotsBuilt[kSnapshotDeactivated] = true;
    }
    *count = s.count;
    return s.items;
}

void Instance_FreeSnapshots()
{
    for (int32_t i = 0; i < 2; ++i) {
        MM_FREE(g_snapshots[i].items);
        // Resetting the pointer and capacity along with the block makes the next Append start
        // again from 32.
        g_snapshots[i] = Snapshot{};
        g_snapshotsBuilt[i] = false;
    }
}

// ---------------------------------------------------------------- deactivation and activation

namespace {

// A snapshot copy: activation and deactivation mark the snapshots dirty while the walk goes on.
template <typename Visit> void ForEachInSnapshot(bool deactivated, Visit visit)
{
    int32_t count = 0;
    CInstance* const* items = deactivated ? Instance_DeactivatedSnapshot(&count) : Instance_ActiveSnapshot(&count);
    std::vector<CInstance*> copy(items, items + count);
    // Entries may have changed since the copy was taken, so each visitor tests the instance's
    // state again before acting.
    for (CInstance* instance : copy)
        visit(instance);
}

// True for an instance that is deactivated and not doomed, the condition the activation functions
// require before they call Activate.
bool Deactivatable(const CInstance* instance)
{
    return (instance->m_instanceFlags & (INSTANCE_DEACTIVATED | INSTANCE_DOOMED)) == INSTANCE_DEACTIVATED;
}

} // namespace

void Instance_DeactivateObject(CInstance* self, CInstance* other, int32_t target)
{
    ForEachTarget(self, other, target, [](CInstance* instance) {
        if (instance->IsLive()) instance->Deactivate();
        return true;
    });
}

void Instance_DeactivateAll(CInstance* self, bool notMe)
{
    ForEachInSnapshot(false, [](CInstance* instance) {
        if (instance->IsLive()) instance->Deactivate();
    });
    // Self is deactivated with the rest and then brought back, rather than skipped during the
    // walk. A doomed self stays as it is.
    if (notMe && self != nullptr && !self->Has(INSTANCE_DOOMED) && self->Has(INSTANCE_DEACTIVATED)) self->Activate();
}

void Instance_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                               bool notMe)
{
    RegionTest region{left, top, left + width, top + height};
    auto consider = [&](CInstance* instance) {
        if (!instance->IsLive()) return;
        // With inside true this picks boxes that touch or overlap the region (outside is false,
        // which differs from true); with inside false it picks those wholly outside.
        if (region.BoxOutside(instance) != inside) instance->Deactivate();
    };
    // The instances are collected first because Deactivate may change the lists being walked.
    std::vector<CInstance*> walk;
    ForEachActive([&](CInstance* instance) { walk.push_back(instance); });
    if (Instance_PendingActivationCount() > 0)
        ForEachDeactivated([&](CInstance* instance) { walk.push_back(instance); });
    for (CInstance* instance : walk)
        consider(instance);
    if (notMe && self != nullptr && !self->Has(INSTANCE_DOOMED) && self->Has(INSTANCE_DEACTIVATED)) self->Activate();
}

void Instance_ActivateAll()
{
    ForEachInSnapshot(true, [](CInstance* instance) {
        if (Deactivatable(instance)) instance->Activate();
    });
}

void Instance_ActivateObject(CInstance* self, CInstance* other, int32_t target)
{
    // Self and other are handled directly because the instance to wake is deactivated, and
    // ForEachTarget leaves such instances out.
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        CInstance* instance = target == TARGET_SELF ? self : other;
        if (instance != nullptr && Deactivatable(instance)) instance->Activate();
        return;
    }
    if (target == TARGET_ALL) {
        Instance_ActivateAll();
        return;
    }
    if (target >= INSTANCE_ID_FIRST) {
        CInstance* instance = CInstance_FindById(target);
        if (instance != nullptr && Deactivatable(instance)) instance->Activate();
        return;
    }
    if (target < 0) return;
    // Matching by type runs over the deactivated snapshot, so descendants of the target are woken
    // too.
    ForEachInSnapshot(true, [&](CInstance* instance) {
        if (Deactivatable(instance) && IsDescendantOf(instance, target)) instance->Activate();
    });
}

void Instance_ActivateRegion(float left, float top, float width, float height, bool inside)
{
    RegionTest region{left, top, left + width, top + height};
    const InstanceServices& services = Instance_Services();
    ForEachInSnapshot(true, [&](CInstance* instance) {
        if (!Deactivatable(instance)) return;
        InstanceSpriteInfo info;
        // The sprite is tried first and the mask second. Just the success of the lookup matters;
        // without either, the instance is tested as a point at its position.
        bool hasShape = services.getSprite != nullptr && (services.getSprite(instance->m_spriteIndex, &info) ||
                                                          services.getSprite(instance->m_maskIndex, &info));
        bool outside;
        if (hasShape)
            outside = region.BoxOutside(instance);
        else
            outside = instance->m_y > region.bottom || region.top > instance->m_y || instance->m_x > region.right ||
                      instance->m_x < region.left;
        if (outside != inside) instance->Activate();
    });
}

// ---------------------------------------------------------------- direct entries

void Compiled_InstanceDestroy(CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    if (argc <= 0) {
        Instance_Destroy(self);
        return;
    }
    int32_t target = Arg_GetInt32(args, 0);
    // A missing second argument means the Destroy event runs.
    bool execute = argc < 2 || RValue_ToBool(&args[1]);
    Instance_DestroyTarget(self, other, target, execute);
}

bool Compiled_InstanceExists(CInstance* self, CInstance* other, int32_t target)
{
    return Instance_Exists(self, other, target);
}

int32_t Compiled_InstanceNumber(CInstance* self, CInstance* other, int32_t target)
{
    return Instance_Number(self, other, target);
}

void Compiled_InstanceActivateObject(CInstance* self, CInstance* other, int32_t target)
{
    Instance_ActivateObject(self, other, target);
}

void InstanceOperations_InstallServices()
{
    // Starts from the current table and replaces one entry, so services installed earlier by
    // others survive the call.
    LayerServices services = Layer_Services();
    services.destroyInstance = Instance_Destroy;
    Layer_SetServices(&services);
}
