/*
 * Finds which instances a shape, a point or a moved instance would meet, and holds distance,
 * snapping and plain geometry tests. A query with two forms asks CollisionTree_PrepareTarget how
 * to search: the tree form collects rough candidates by box and filters them in TreeQuery, the
 * list form walks instances through ListQuery. Both forms take the exact test as a lambda and
 * share one convention: with a null hit list the first hit is returned, otherwise hits are
 * appended and the result is null. Preparation must come before the search, since it inserts
 * instances and applies pending tree updates. Queries that move self to the tested place must put
 * its position back before they return.
 */
#include "room/CollisionQueries.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/CInstance.h"
#include "core/InstanceServices.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "library/DsList.h"
#include "library/DsTables.h"
#include "room/CollisionTree.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"

namespace {

constexpr const char* kNotAnInstance = "current self is not an instance";

// A negative index means no sprite, and the lookup service itself may be unset. The sprite info is
// fetched only to learn whether the lookup succeeds; its contents are dropped.
bool HasCollisionSprite(const CInstance* instance)
{
    const InstanceServices& services = Instance_Services();
    InstanceSpriteInfo info;
    int32_t sprite = instance->CollisionSprite();
    return sprite >= 0 && services.getSprite != nullptr && services.getSprite(sprite, &info);
}

// Puts an instance into the tree under its current box.
void InsertIntoTree(CInstance* instance)
{
    RTree* tree = CollisionTree_Ensure();
    // A dirty box must be recomputed before it is used as the tree key. That step can insert the
    // instance itself, so the in-tree flag is tested after it, not before, or the instance would
    // be entered twice.
    if (instance->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(instance, true);
    if (instance->Has(INSTANCE_IN_TREE)) return; // the recomputation inserted it
    tree->Insert(CollisionTree_BoxRect(instance->m_bbox), instance);
    // The flag goes with the insertion: it is what stops later preparation from inserting the same
    // instance again.
    instance->m_instanceFlags |= INSTANCE_IN_TREE;
}

// Candidates found by a tree search, taken out before any of them is tested: a test may recompute a box, which
// changes the tree. Buffers are reused; a nested query takes the next one.
class TreeCandidates
{
public:
    // Clearing drops the items of the previous query that used this buffer but keeps its capacity.
    TreeCandidates() : m_list(Take()) { m_list->clear(); }
    // Gives the buffer back by depth alone, so these objects must be destroyed in the reverse
    // order of their creation, as locals are.
    ~TreeCandidates() { --Depth(); }
    TreeCandidates(const TreeCandidates&) = delete;
    TreeCandidates& operator=(const TreeCandidates&) = delete;

    // Without a tree the list simply stays empty. Results are appended, so a second search on the
    // same object would add to the first.
    void SearchRect(const RTreeRect& rect)
    {
        if (RTree* tree = CollisionTree_Get()) tree->Search(rect, Collect, m_list);
    }
    // Takes the left end of the line, its width and its signed change in y, not two end points.
    void SearchLine(double x0, double y0, double w, double dy)
    {
        if (RTree* tree = CollisionTree_Get()) tree->SearchLine(x0, y0, w, dy, Collect, m_list);
    }
    const std::vector<CInstance*>& Items() const { return *m_list; }

private:
    static bool Collect(CInstance* instance, void* context)
    {
        static_cast<std::vector<CInstance*>*>(context)->push_back(instance);
        return true;
    }
    static int32_t& Depth()
    {
        static int32_t depth = 0;
        return depth;
    }
    static std::vector<CInstance*>* Take()
    {
        static std::vector<std::vector<CInstance*>> pool(8);
        // The depth before the increment is the buffer's index: an outermost query uses buffer 0,
        // a query started while it is alive uses buffer 1.
        int32_t depth = Depth()++;
        if (depth >= static_cast<int32_t>(pool.size())) pool.resize(static_cast<size_t>(depth) + 1);
        return &pool[static_cast<size_t>(depth)];
    }
    std::vector<CInstance*>* m_list;
};

// Applies the target to a tree candidate, because the tree search knows only boxes. A target of
// 100005 accepts just that instance id; a target of 7 accepts instances of object 7 and of objects
// that have 7 as an ancestor.
bool MatchesTarget(const CInstance* candidate, int32_t target)
{
    if (target == TARGET_ALL) return true;
    if (target >= INSTANCE_ID_FIRST) return candidate->m_id == target;
    if (candidate->m_objectIndex == target) return true;
    CObjectDef* type = Object_FindByIndex(candidate->m_objectIndex);
    return type != nullptr && type->HasAncestor(target);
}

// Offers every candidate of the list form, in list order, to `visit`; stops when it returns false.
template <typename Visit> void WalkCandidates(int32_t target, Visit visit)
{
    if (Run_Room == nullptr) return;
    if (target == TARGET_ALL) {
        for (CInstance* i = Run_Room->ActiveHead(); i != nullptr;) {
            // The successor is read before the visit, so the walk does not depend on the links of
            // an instance that has been visited.
            CInstance* next = i->m_roomNext;
            if (!visit(i)) return;
            i = next;
        }
        return;
    }
    // An id names at most one instance, so the visitor's result does not matter here.
    if (target >= INSTANCE_ID_FIRST) {
        if (CInstance* i = CInstance_FindById(target)) visit(i);
        return;
    }
    // The other negative targets (-1, -2 and -4) name nothing at this level; callers that accept
    // self or other must turn them into ids first.
    if (target < 0) return;
    CObjectDef* type = Object_FindByIndex(target);
    if (type == nullptr) return;
    // Taken by index: the list does not change during a query, but a test must not invalidate the walk.
    for (size_t k = 0; k < type->m_instancesWithDescendants.size(); ++k) {
        CInstance* instance = type->m_instancesWithDescendants[k];
        if (instance != nullptr && !visit(instance)) return;
    }
}

// The shared list-form query: live candidates, not me skipping self, the first hit or every hit.
template <typename Test>
CInstance* ListQuery(CInstance* self, int32_t target, bool notMe, CollisionHits* hits, Test test)
{
    // Self is the only instance this target could name and it is to be skipped, so nothing can be
    // found.
    if (notMe && self != nullptr && target == self->m_id) return nullptr;
    CInstance* found = nullptr;
    WalkCandidates(target, [&](CInstance* c) {
        // Inside the visitor, true means go on with the next candidate and false means stop.
        if (!c->IsLive() || (notMe && c == self)) return true;
        if (!test(c)) return true;
        // When collecting, the walk never stops early and `found` stays null, so callers must look
        // at the list, not at the result.
        if (hits != nullptr) {
            hits->push_back(c);
            return true;
        }
        found = c;
        return false;
    });
    return found;
}

// The shared tree-form filter over the candidates of a search.
template <typename Test>
CInstance* TreeQuery(const TreeCandidates& candidates, CInstance* self, int32_t target, bool notMe, CollisionHits* hits,
                     Test test)
{
    // Candidates come in tree search order, so with several hits the one returned can differ from
    // the one the list form would return.
    for (CInstance* c : candidates.Items()) {
        // The cheap checks run before the shape test. Liveness and target are checked here because
        // the search selected by box only.
        if (!c->IsLive() || c->m_kind != OBJECT_KIND_INSTANCE || !MatchesTarget(c, target)) continue;
        if (notMe && c == self) continue;
        if (!test(c)) continue;
        if (hits == nullptr) return c;
        hits->push_back(c);
    }
    return nullptr;
}

// Accepts the corners in any order: (30, 5) and (10, 9) give left 10, top 5, right 30, bottom 9.
// The result is only a search area; the exact test still uses the caller's float corners.
RTreeRect CornersRect(float x1, float y1, float x2, float y2)
{
    return RTreeRect{Real_ToInt32(std::min(x1, x2)), Real_ToInt32(std::min(y1, y2)), Real_ToInt32(std::max(x1, x2)),
                     Real_ToInt32(std::max(y1, y2))};
}

// Places self at (x, y) for a test and puts its position, box and dirty state back afterwards.
class PlacedSelf
{
public:
    // The old position and dirty state are taken in the initialiser list and the box before
    // SetPosition, as moving and recomputing overwrite them. There is no restoring destructor: the
    // user must call the restore methods on the way out.
    PlacedSelf(CInstance* self, float x, float y)
        : m_self(self), m_x(self->m_x), m_y(self->m_y), m_dirty(self->Has(INSTANCE_BBOX_DIRTY))
    {
        std::memcpy(m_box, self->m_bbox, sizeof(m_box));
        self->SetPosition(x, y);
        // The tree keeps the entry of the real position: the box is computed without telling it.
        if (self->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(self, false);
    }
    // Goes through SetPosition, which can change the dirty flag, so it must come before RestoreBox
    // when both are used.
    void RestorePosition() { m_self->SetPosition(m_x, m_y); }
    // Puts back the box together with its dirty flag, so that a box that was stale before the test
    // is still marked stale and a current one is not recomputed.
    void RestoreBox()
    {
        std::memcpy(m_self->m_bbox, m_box, sizeof(m_box));
        if (m_dirty)
            m_self->m_instanceFlags |= INSTANCE_BBOX_DIRTY;
        else
            m_self->m_instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    }

private:
    CInstance* m_self;
    float m_x, m_y;
    bool m_dirty;
    int32_t m_box[4];
};

} // namespace

// Returns the search mode and leaves the tree ready when that mode is QUERY_TREE. It may change
// type flags, the tree and instance boxes, so callers run it before they place self or collect
// candidates.
int32_t CollisionTree_PrepareTarget(int32_t target, CObjectDef** outType)
{
    if (outType != nullptr) *outType = nullptr;
    // A single id is found by lookup, which needs no tree.
    if (target >= INSTANCE_ID_FIRST) return QUERY_LISTS;
    if (target == TARGET_ALL) {
        // The scan over all object types runs once, until the global flag is cleared elsewhere;
        // later queries for all instances skip straight to the pending updates.
        if (!g_CollisionAllTypesInTree) {
            for (int32_t t = 0; t < Object_Count(); ++t) {
                CObjectDef* type = Object_FindByIndex(t);
                // Types that already carry either collision flag are passed over, on the rule that
                // their instances are entered into the tree without this scan.
                if (type == nullptr || (type->m_flags & (OBJECT_COLLISIONS | OBJECT_COLLISIONS_QUERY)) != 0) continue;
                type->m_flags |= OBJECT_COLLISIONS_QUERY;
                for (CInstance* instance : type->m_instances)
                    if (instance != nullptr && instance->IsLive() && !instance->Has(INSTANCE_IN_TREE) &&
                        HasCollisionSprite(instance))
                        InsertIntoTree(instance);
            }
            g_CollisionAllTypesInTree = true;
        }
        // The tree may still not exist if nothing was inserted, and a search must see the moves
        // that are waiting to be applied.
        CollisionTree_Ensure();
        CollisionTree_ApplyUpdates();
        return QUERY_TREE;
    }
    if (target < 0) return QUERY_NOTHING;
    CObjectDef* type = Object_FindByIndex(target);
    // The list includes instances of descendant objects, so an empty one means no instance can
    // match.
    if (type == nullptr || type->m_instancesWithDescendants.empty()) return QUERY_NOTHING;
    if (outType != nullptr) *outType = type;
    RTree* tree = CollisionTree_Get();
    int32_t rootLevel = tree != nullptr ? tree->RootLevel() : 0;
    // Walking a handful of instances is cheaper than descending the tree. With a root level of 3,
    // two instances use the lists and three go to the tree. With no tree yet the level is 0, so a
    // non-empty type always goes on to the tree.
    if (static_cast<int32_t>(type->m_instancesWithDescendants.size()) < rootLevel) return QUERY_LISTS;
    if ((type->m_flags & (OBJECT_COLLISIONS | OBJECT_COLLISIONS_QUERY)) == 0 && !g_CollisionAllTypesInTree) {
        // The instances inserted below include those of descendants, so the derived types are
        // handled together with this one.
        type->FlagCollisionDerived();
        for (size_t k = 0; k < type->m_instancesWithDescendants.size(); ++k) {
            CInstance* instance = type->m_instancesWithDescendants[k];
            if (instance != nullptr && instance->IsLive() && !instance->Has(INSTANCE_IN_TREE)) InsertIntoTree(instance);
        }
    }
    CollisionTree_Ensure();
    CollisionTree_ApplyUpdates();
    return QUERY_TREE;
}

// ---------------------------------------------------------------- shape queries

CInstance* Collision_PointQuery(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                                CollisionHits* hits)
{
    if (Run_Room == nullptr) return nullptr;
    // No preparation is needed, since this query walks the lists for any target.
    return ListQuery(self, target, notMe, hits, [&](CInstance* c) { return c->CollidePoint(x, y, precise); });
}

CInstance* Collision_RectangleQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, CollisionHits* hits)
{
    if (Run_Room == nullptr) return nullptr;
    // Repeated from ListQuery so that the tree is not prepared for a query that cannot find
    // anything.
    if (notMe && self != nullptr && target == self->m_id) return nullptr;
    auto test = [&](CInstance* c) { return c->CollideRectangle(x1, y1, x2, y2, precise); };
    int32_t mode = CollisionTree_PrepareTarget(target, nullptr);
    if (mode == QUERY_NOTHING) return nullptr;
    if (mode == QUERY_LISTS) return ListQuery(self, target, notMe, hits, test);
    TreeCandidates candidates;
    // The search area uses whole numbers while the lambda keeps the float corners, so the tree
    // narrows the choice and the shape test decides.
    candidates.SearchRect(CornersRect(x1, y1, x2, y2));
    return TreeQuery(candidates, self, target, notMe, hits, test);
}

CInstance* Collision_EllipseQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                  bool notMe, CollisionHits* hits)
{
    if (Run_Room == nullptr) return nullptr;
    return ListQuery(self, target, notMe, hits,
                     [&](CInstance* c) { return c->CollideEllipse(x1, y1, x2, y2, precise); });
}

CInstance* Collision_LineQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                               bool notMe, CollisionHits* hits)
{
    if (Run_Room == nullptr) return nullptr;
    if (notMe && self != nullptr && target == self->m_id) return nullptr;
    auto test = [&](CInstance* c) { return c->CollideLine(x1, y1, x2, y2, precise); };
    int32_t mode = CollisionTree_PrepareTarget(target, nullptr);
    if (mode == QUERY_NOTHING) return nullptr;
    if (mode == QUERY_LISTS) return ListQuery(self, target, notMe, hits, test);
    // The line from its left end. The tree is searched with the exact end points: truncated ones can pass a box
    // corner that the exact line touches, and the tree would then miss an instance that the list walk finds.
    double ax = x1, ay = y1, bx = x2, by = y2;
    // Both coordinates are swapped together, so it stays the same line and only its direction
    // changes.
    if (bx < ax) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    TreeCandidates candidates;
    // The width is now never negative, but the y change may be. A line from (10, 2) to (4, 8) is
    // searched from (4, 8) with width 6 and y change -6.
    candidates.SearchLine(ax, ay, bx - ax, by - ay);
    return TreeQuery(candidates, self, target, notMe, hits, test);
}

// ---------------------------------------------------------------- place and position

CInstance* Instance_PlaceQuery(CInstance* self, float x, float y, int32_t target, CollisionHits* hits)
{
    // Checked before the room, so a missing self raises the error even when no room is running.
    if (self == nullptr) {
        VM_ThrowErrorText(kNotAnInstance);
        return nullptr;
    }
    if (Run_Room == nullptr) return nullptr;
    int32_t mode = CollisionTree_PrepareTarget(target, nullptr);
    if (mode == QUERY_NOTHING) return nullptr;
    if (mode == QUERY_TREE) {
        PlacedSelf placed(self, x, y);
        TreeCandidates candidates;
        // Self has been moved by now, so its box describes the tested place and the search finds
        // what lies around it.
        candidates.SearchRect(CollisionTree_BoxRect(self->m_bbox));
        CInstance* found = TreeQuery(candidates, self, target, true, hits,
                                     [&](CInstance* c) { return Collision_Instance(c, self, true, false); });
        // The position goes back first and the box second; the other way round, SetPosition could
        // disturb the restored dirty state.
        placed.RestorePosition();
        placed.RestoreBox();
        return found;
    }
    float oldX = self->m_x, oldY = self->m_y;
    self->SetPosition(x, y);
    CInstance* found =
        ListQuery(self, target, true, hits, [&](CInstance* c) { return Collision_Instance(c, self, true, true); });
    // Restored whether or not something was hit, before the caller sees the result.
    self->SetPosition(oldX, oldY);
    return found;
}

CInstance* Instance_PositionQuery(float x, float y, int32_t target, CollisionHits* hits)
{
    if (Run_Room == nullptr) return nullptr;
    // There is no self to leave out, so an instance that asks about its own position can find
    // itself.
    return ListQuery(nullptr, target, false, hits, [&](CInstance* c) { return c->CollidePoint(x, y, true); });
}

bool Place_Empty(CInstance* self, float x, float y, int32_t target)
{
    // Here the room is checked before self: without a room the place counts as empty and no error
    // is raised for a null self.
    if (Run_Room == nullptr) return true;
    if (self == nullptr) {
        VM_ThrowErrorText(kNotAnInstance);
        return true;
    }
    int32_t mode = CollisionTree_PrepareTarget(target, nullptr);
    if (mode == QUERY_NOTHING) return true;
    if (mode == QUERY_TREE) {
        PlacedSelf placed(self, x, y);
        TreeCandidates candidates;
        candidates.SearchRect(CollisionTree_BoxRect(self->m_bbox));
        CInstance* found = TreeQuery(candidates, self, target, true, nullptr, [&](CInstance* c) {
            return c->m_id != self->m_id && Collision_Instance(c, self, true, false);
        });
        // The box is recomputed when next needed.
        placed.RestorePosition();
        // The inverse sense of Instance_PlaceQuery: a target that names nothing, like a search
        // without hits, gives true.
        return found == nullptr;
    }
    float oldX = self->m_x, oldY = self->m_y;
    self->SetPosition(x, y);
    CInstance* found =
        ListQuery(self, target, true, nullptr, [&](CInstance* c) { return Collision_Instance(c, self, true, true); });
    self->SetPosition(oldX, oldY);
    return found == nullptr;
}

bool Place_Free(CInstance* self, float x, float y)
{
    if (self == nullptr) {
        VM_ThrowErrorText(kNotAnInstance);
        return true;
    }
    // There is no target and so no call to CollisionTree_PrepareTarget; only instances already in
    // the tree, or put there by the pending updates, can block the place.
    CollisionTree_Ensure();
    CollisionTree_ApplyUpdates();
    PlacedSelf placed(self, x, y);
    TreeCandidates candidates;
    candidates.SearchRect(CollisionTree_BoxRect(self->m_bbox));
    bool hit = false;
    // A loop of its own rather than TreeQuery, because it filters by the solid flag instead of a
    // target. It ends at the first blocking instance, and both restore steps below still run.
    for (CInstance* c : candidates.Items()) {
        if (!c->IsLive() || c->m_kind != OBJECT_KIND_INSTANCE || c->m_id == self->m_id || !c->Has(INSTANCE_SOLID))
            continue;
        if (Collision_Instance(c, self, true, false)) {
            hit = true;
            break;
        }
    }
    placed.RestorePosition();
    placed.RestoreBox();
    return !hit;
}

bool Place_Meeting(CInstance* self, int32_t target, float x, float y)
{
    // The null hit list is essential: with a list the query would return null even when it found
    // something.
    return Instance_PlaceQuery(self, x, y, target, nullptr) != nullptr;
}

bool Position_Meeting(CInstance* self, CInstance* other, double x, double y, int32_t target)
{
    // Must happen before the preparation, which treats both special values as naming nothing. A
    // missing self or other becomes TARGET_NOONE, which leads to QUERY_NOTHING and false.
    if (target == TARGET_SELF)
        target = self != nullptr ? self->m_id : TARGET_NOONE;
    else if (target == TARGET_OTHER)
        target = other != nullptr ? other->m_id : TARGET_NOONE;
    if (Run_Room == nullptr) return false;
    int32_t mode = CollisionTree_PrepareTarget(target, nullptr);
    if (mode == QUERY_NOTHING) return false;
    if (mode == QUERY_LISTS)
        return Instance_PositionQuery(static_cast<float>(x), static_cast<float>(y), target, nullptr) != nullptr;
    // The whole-number point serves both as a search area of one point and as the tested point, so
    // (10.75, 4.5) is tested as (10, 4). The list form above keeps the fraction, and the two forms
    // can therefore differ near an edge.
    int32_t ix = Real_ToInt32(x), iy = Real_ToInt32(y);
    TreeCandidates candidates;
    candidates.SearchRect(RTreeRect{ix, iy, ix, iy});
    return TreeQuery(candidates, nullptr, target, false, nullptr, [&](CInstance* c) {
               return c->CollidePoint(static_cast<float>(ix), static_cast<float>(iy), true);
           }) != nullptr;
}

int32_t Collision_FillList(const CollisionHits& hits, int32_t listIndex, float refX, float refY, bool ordered)
{
    CDS_List* list = DsList_Get(listIndex);
    if (list == nullptr) return -1;
    if (!ordered) {
        for (CInstance* c : hits) {
            RValue id = RValue_MakeReal(c->m_id);
            list->Add(&id);
        }
        return static_cast<int32_t>(hits.size());
    }
    std::vector<std::pair<int32_t, float>> sorted;
    sorted.reserve(hits.size());
    for (CInstance* c : hits) {
        // Measured from the instance's position, not from its box. The squared distance gives the
        // same order without a square root: seen from (0, 0), an instance at (3, 4) has 25 and
        // comes before one at (6, 0) with 36.
        float dx = c->m_x - refX, dy = c->m_y - refY;
        sorted.emplace_back(c->m_id, dx * dx + dy * dy);
    }
    // The sort is not stable, so hits at equal distances may end up in either order.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& entry : sorted) {
        RValue id = RValue_MakeReal(entry.first);
        list->Add(&id);
    }
    return static_cast<int32_t>(hits.size());
}

// ---------------------------------------------------------------- snapping and distances

bool Place_Snapped(CInstance* self, float hs, float vs)
{
    // No instance counts as snapped.
    if (self == nullptr) return true;
    // A step of zero or less leaves this axis unchecked.
    if (hs > 0.0f) {
        double n = std::nearbyint(static_cast<double>(self->m_x) / hs);
        if (std::fabs(self->m_x - n * hs) >= 0.001) return false;
    }
    if (vs > 0.0f) {
        double n = std::nearbyint(static_cast<double>(self->m_y) / vs);
        if (std::fabs(self->m_y - n * vs) >= 0.001) return false;
    }
    return true;
}

double Distance_ToPoint(CInstance* self, double x, double y)
{
    if (self == nullptr) return 0.0;
    // The distance is taken to the box, so a stale box must be brought up to date first.
    if (self->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(self, true);
    const int32_t* b = self->m_bbox;
    // Each axis gives the gap to the nearer side, or 0 between the sides, so a point within the
    // box has distance 0. For a box from 10 to 20 on both axes, the point (23, 6) gives 3 and -4,
    // hence 5.
    double dx = x < b[0] ? x - b[0] : (x > b[2] ? x - b[2] : 0.0);
    double dy = y < b[1] ? y - b[1] : (y > b[3] ? y - b[3] : 0.0);
    return std::sqrt(dx * dx + dy * dy);
}

// ---------------------------------------------------------------- geometry

bool Point_InRectangle(float px, float py, float x1, float y1, float x2, float y2)
{
    // The edges belong to the rectangle. The corners must be given in order: with x1 above x2 or
    // y1 above y2 no point passes.
    return x1 <= px && px <= x2 && y1 <= py && py <= y2;
}

// Expresses the point as shares of the two edges that leave the first vertex: w along the edge to
// the second, u along the edge to the third. For (0, 0), (10, 0), (0, 10), the point (2, 3) gives
// w = 0.2 and u = 0.3 and is inside.
bool Point_InTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3)
{
    float ax = x2 - x1, ay = y2 - y1, bx = x3 - x1, by = y3 - y1, cx = px - x1, cy = py - y1;
    float aa = ax * ax + ay * ay, ab = ax * bx + ay * by, bb = bx * bx + by * by;
    float ca = cx * ax + cy * ay, cb = cx * bx + cy * by;
    float denominator = aa * bb - ab * ab;
    if (denominator == 0.0f) return false; // a degenerate triangle holds no point
    float k = 1.0f / denominator;
    float u = (aa * cb - ca * ab) * k;
    float w = (ca * bb - cb * ab) * k;
    // The two edges at the first vertex count as inside, but the edge opposite it does not: in the
    // same triangle (5, 5) has a sum of 1 and is refused. The order of the vertices therefore
    // matters for points on an edge.
    return u >= 0.0f && w >= 0.0f && u + w < 1.0f;
}

bool Point_InCircle(float px, float py, float cx, float cy, float radius)
{
    float dx = px - cx, dy = py - cy;
    // A point exactly on the circle is inside; a negative radius contains nothing.
    return std::sqrt(dx * dx + dy * dy) <= radius;
}

int32_t Rectangle_InRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2, float dy2)
{
    // Both rectangles are put in order first, so callers may pass opposite corners either way
    // round.
    float sl = std::min(sx1, sx2), sr = std::max(sx1, sx2), st = std::min(sy1, sy2), sb = std::max(sy1, sy2);
    float dl = std::min(dx1, dx2), dr = std::max(dx1, dx2), dt = std::min(dy1, dy2), db = std::max(dy1, dy2);
    // Shared edges still count as inside, so two equal rectangles give 1. A destination that lies
    // within a larger source fails this test and gives 2.
    if (sl >= dl && sr <= dr && st >= dt && sb <= db) return 1;
    // Any corner of either inside the other or any edge crossing amounts to the closed rectangles meeting.
    if (sl <= dr && sr >= dl && st <= db && sb >= dt) return 2;
    return 0;
}

int32_t Rectangle_InCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float radius)
{
    // Clamps the centre to the rectangle, which gives the rectangle's point nearest to it. This
    // relies on sx1 <= sx2 and sy1 <= sy2.
    float nx = cx < sx1 ? sx1 : (sx2 < cx ? sx2 : cx);
    float ny = cy < sy1 ? sy1 : (sy2 < cy ? sy2 : cy);
    float r2 = radius * radius;
    auto d2 = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); };
    // If even the nearest point is beyond the radius, the two are apart. For a rectangle from 0 to
    // 10 and a centre at (13, 14), the nearest point is (10, 10) at squared distance 25, so a
    // radius of 5 just touches and the result is 2.
    if (r2 < d2(nx, ny)) return 0;
    // A circle is convex, so when it holds all four corners it holds the whole rectangle. A circle
    // lying inside the rectangle gives 2 instead.
    if (d2(sx1, sy1) <= r2 && d2(sx2, sy1) <= r2 && d2(sx1, sy2) <= r2 && d2(sx2, sy2) <= r2) return 1;
    return 2;
}

int32_t Rectangle_InTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                             float x3, float y3)
{
    const float corners[4][2] = {{sx1, sy1}, {sx2, sy1}, {sx1, sy2}, {sx2, sy2}};
    int inside = 0;
    for (const auto& c : corners)
        inside += Point_InTriangle(c[0], c[1], x1, y1, x2, y2, x3, y3) ? 1 : 0;
    if (inside == 4) return 1;
    // One to three corners inside already prove an overlap. With none inside the shapes can still
    // cross, or the triangle can lie within the rectangle, so the axes below decide.
    if (inside > 0) return 2;
    // The separating axis test: two convex shapes are apart if their projections on some axis do
    // not overlap. The candidates are the rectangle's two directions and the normals of the
    // triangle's three edges. They need no unit length, since both shapes are projected on the
    // same axis.
    const float axes[5][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {y1 - y2, x2 - x1}, {y2 - y3, x3 - x2}, {y3 - y1, x1 - x3}};
    const float tri[3][2] = {{x1, y1}, {x2, y2}, {x3, y3}};
    for (const auto& axis : axes) {
        float tmin = tri[0][0] * axis[0] + tri[0][1] * axis[1], tmax = tmin;
        for (int i = 1; i < 3; ++i) {
            float p = tri[i][0] * axis[0] + tri[i][1] * axis[1];
            tmin = std::min(tmin, p);
            tmax = std::max(tmax, p);
        }
        float rmin = corners[0][0] * axis[0] + corners[0][1] * axis[1], rmax = rmin;
        for (int i = 1; i < 4; ++i) {
            float p = corners[i][0] * axis[0] + corners[i][1] * axis[1];
            rmin = std::min(rmin, p);
            rmax = std::max(rmax, p);
        }
        // Projections that merely touch count as apart here, unlike in the other rectangle tests:
        // a rectangle ending at x = 10 and a triangle starting there give 0, unless a corner was
        // already counted as inside.
        if (tmin >= rmax || rmin >= tmax) return 0;
    }
    return 2;
}
