/*
 * Indexes integer rectangles so that the items overlapping a rectangle, or touched by a line, are
 * found without testing them all. Insertion descends to the child that grows least, and full nodes
 * split on the way back up, so the tree gains height at the root alone. Removal tightens the
 * covers above the item, sets aside nodes left with fewer than two entries, inserts their entries
 * again at the same level and then lowers the root. Nodes live in pool blocks that do not move, so
 * node pointers stay valid during these changes.
 */
#include "room/RTree.h"

#include <cmath>
#include <cstring>

#include "core/MemoryManager.h"

namespace {

constexpr int32_t kSplitTotal = RTREE_MAX_ENTRIES + 1;
// A split shares out 7 entries, and a group closes at 7 - 2 = 5, which leaves the required 2 for
// the other.
constexpr int32_t kGroupLimit = kSplitTotal - RTREE_MIN_ENTRIES;
// Deeper than any tree can grow: every non-root node holds at least two entries.
constexpr int32_t kMaxKept = 64;

float Area(const RTreeRect& r)
{
    // The sides are subtracted as doubles because an int32_t difference can overflow: -2000000000
    // and 2000000000 lie 4000000000 apart.
    return static_cast<float>(static_cast<double>(r.maxX) - r.minX) *
           static_cast<float>(static_cast<double>(r.maxY) - r.minY);
}

RTreeRect Combine(const RTreeRect& a, const RTreeRect& b)
{
    return RTreeRect{a.minX < b.minX ? a.minX : b.minX, a.minY < b.minY ? a.minY : b.minY,
                     a.maxX > b.maxX ? a.maxX : b.maxX, a.maxY > b.maxY ? a.maxY : b.maxY};
}

bool Contains(const RTreeRect& outer, const RTreeRect& inner)
{
    return outer.minX <= inner.minX && outer.minY <= inner.minY && outer.maxX >= inner.maxX && outer.maxY >= inner.maxY;
}

struct SearchState
{
    RTreeVisitor visit;
    void* context;
    int32_t visited;
    bool stopped;
};

// All levels share the stop flag, so one false from the visitor also ends the callers' loops. The
// visitor must not insert into or remove from this tree, since the walk holds a node and an index
// while entries would move.
void SearchNode(const RTreeNode* node, const RTreeRect& rect, SearchState* state)
{
    for (int32_t i = 0; i < node->count && !state->stopped; ++i) {
        const RTreeEntry& e = node->entries[i];
        if (!RTree_Overlaps(e.rect, rect)) continue;
        if (node->level > 0) {
            SearchNode(e.child, rect, state);
        } else {
            ++state->visited;
            if (!state->visit(e.item, state->context)) state->stopped = true;
        }
    }
}

struct LineQuery
{
    double x0, y0, w, dy;
};

void SearchLineNode(const RTreeNode* node, const LineQuery& line, SearchState* state)
{
    for (int32_t i = 0; i < node->count && !state->stopped; ++i) {
        const RTreeEntry& e = node->entries[i];
        if (!RTree_LineHitsRect(line.x0, line.y0, line.w, line.dy, e.rect)) continue;
        if (node->level > 0) {
            SearchLineNode(e.child, line, state);
        } else {
            ++state->visited;
            if (!state->visit(e.item, state->context)) state->stopped = true;
        }
    }
}

} // namespace

struct RTree::KeptNodes
{
    RTreeNode* nodes[kMaxKept];
    int32_t count = 0;
};

bool RTree_LineHitsRect(double x0, double y0, double w, double dy, const RTreeRect& rect)
{
    const double minX = rect.minX, maxX = static_cast<double>(rect.maxX) + 1.0;
    const double minY = rect.minY, maxY = static_cast<double>(rect.maxY) + 1.0;
    const double left = x0, right = x0 + w;
    const double ya = y0, yb = y0 + dy;
    if (left > maxX || right < minX) return false;
    if (ya > maxY && yb > maxY) return false;
    if (ya < minY && yb < minY) return false;
    // The line is clipped to the box's x range and judged by its y values there. From (0, 0) with
    // w 10 and dy 10 against the box {4, 0, 5, 2}, the x range is 4 to 6, so start is 4 and end is
    // 6; both exceed maxY 3 and the line misses.
    double start = ya, end = yb;
    // Both clips need w > 0: a line with left < minX reaches minX, one with right > maxX starts at or left of maxX.
    if (left < minX) start = ya + dy * (minX - left) / w;
    if (right > maxX) end = ya + dy * (maxX - left) / w;
    // Ends on opposite sides of the box count as a hit. With a negative dy the end is the smaller
    // value, so both are tested against both limits.
    return (start >= minY || end >= minY) && (start <= maxY || end <= maxY);
}

RTreeRect RTree_NodeCover(const RTreeNode* node)
{
    // The result for an empty node is the real point (0, 0), so a caller that may hold an empty
    // node tests the count first.
    if (node->count == 0) return RTreeRect{0, 0, 0, 0};
    RTreeRect cover = node->entries[0].rect;
    for (int32_t i = 1; i < node->count; ++i)
        cover = Combine(cover, node->entries[i].rect);
    return cover;
}

RTree::RTree(int32_t blockSize) : m_blockSize(blockSize > 0 ? blockSize : 1024)
{
    m_blocks = static_cast<RTreeNode**>(MM_ALLOC(sizeof(RTreeNode*), true));
    m_blocks[0] = static_cast<RTreeNode*>(MM_ALLOC(sizeof(RTreeNode) * static_cast<size_t>(m_blockSize), true));
    m_blockCount = 1;
    m_root = NewNode();
    m_root->level = 0;
}

RTree::~RTree()
{
    for (int32_t i = 0; i < m_blockCount; ++i)
        MM_FREE(m_blocks[i]);
    MM_FREE(m_blocks);
}

RTreeNode* RTree::NewNode()
{
    RTreeNode* node;
    if (m_freeList != nullptr) {
        node = m_freeList;
        // The link is stored inside the node and must be read before the memset below wipes it.
        m_freeList = node->entries[0].child;
    } else {
        if (m_usedInNewest == m_blockSize) {
            // Only the array of block pointers may move here. The nodes stay put, which InsertInto
            // needs because it holds references into them across a split.
            m_blocks = static_cast<RTreeNode**>(
                MM_REALLOC(m_blocks, sizeof(RTreeNode*) * static_cast<size_t>(m_blockCount + 1)));
            m_blocks[m_blockCount++] =
                static_cast<RTreeNode*>(MM_ALLOC(sizeof(RTreeNode) * static_cast<size_t>(m_blockSize), true));
            m_usedInNewest = 0;
        }
        node = &m_blocks[m_blockCount - 1][m_usedInNewest++];
    }
    std::memset(static_cast<void*>(node), 0, sizeof(RTreeNode));
    node->level = -1;
    ++m_nodesInUse;
    return node;
}

void RTree::ReleaseNode(RTreeNode* node)
{
    node->count = 0;
    node->level = -1;
    // The link overwrites the first entry, so the node's entries must be dealt with before it is
    // released.
    node->entries[0].child = m_freeList;
    m_freeList = node;
    --m_nodesInUse;
}

void RTree::Insert(const RTreeRect& rect, CInstance* item)
{
    RTreeEntry entry;
    entry.rect = rect;
    entry.item = item;
    InsertEntry(entry, 0);
}

void RTree::InsertEntry(const RTreeEntry& entry, int32_t level)
{
    RTreeNode* sibling = nullptr;
    if (!InsertInto(m_root, entry, level, &sibling)) return;
    // The root itself split. Putting both halves under a new root keeps the leaves at equal depth.
    RTreeNode* root = NewNode();
    root->level = m_root->level + 1;
    root->count = 2;
    root->entries[0].rect = RTree_NodeCover(m_root);
    root->entries[0].child = m_root;
    root->entries[1].rect = RTree_NodeCover(sibling);
    root->entries[1].child = sibling;
    m_root = root;
}

// Descends to a node of the wanted level: 0 for items, the old node's level for entries that
// Remove puts back. True means this node split, and the caller must link in the sibling left in
// *split.
bool RTree::InsertInto(RTreeNode* node, const RTreeEntry& entry, int32_t level, RTreeNode** split)
{
    if (node->level > level) {
        int32_t best = 0;
        float bestGrowth = 0.0f, bestArea = 0.0f;
        for (int32_t i = 0; i < node->count; ++i) {
            const RTreeRect& r = node->entries[i].rect;
            float area = Area(r);
            // To take in {12, 0, 14, 10}, the box {0, 0, 10, 10} grows from 100 to 140, while {0,
            // 0, 20, 10} grows by 0 and wins. Equal growth goes to the smaller box, then to the
            // earlier entry.
            float growth = Area(Combine(r, entry.rect)) - area;
            if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
                best = i;
                bestGrowth = growth;
                bestArea = area;
            }
        }
        RTreeEntry& chosen = node->entries[best];
        RTreeNode* childSplit = nullptr;
        if (!InsertInto(chosen.child, entry, level, &childSplit)) {
            chosen.rect = Combine(chosen.rect, entry.rect);
            return false;
        }
        // The child gave entries to its sibling, so its cover may have shrunk and is computed
        // afresh.
        chosen.rect = RTree_NodeCover(chosen.child);
        RTreeEntry added;
        added.rect = RTree_NodeCover(childSplit);
        added.child = childSplit;
        return AddEntry(node, added, split);
    }
    return AddEntry(node, entry, split);
}

bool RTree::AddEntry(RTreeNode* node, const RTreeEntry& entry, RTreeNode** split)
{
    if (node->count < RTREE_MAX_ENTRIES) {
        node->entries[node->count++] = entry;
        return false;
    }
    SplitNode(node, entry, split);
    return true;
}

void RTree::SplitNode(RTreeNode* node, const RTreeEntry& entry, RTreeNode** split)
{
    RTreeEntry all[kSplitTotal];
    for (int32_t i = 0; i < RTREE_MAX_ENTRIES; ++i)
        all[i] = node->entries[i];
    all[RTREE_MAX_ENTRIES] = entry;

    // Seeds: the pair that would waste the most area together.
    int32_t seed0 = 0, seed1 = 1;
    float worst = 0.0f;
    // Waste can be negative: two equal boxes of area 4 give 4 - 4 - 4 = -4. The flag makes the
    // first pair count even then.
    bool first = true;
    for (int32_t i = 0; i < kSplitTotal; ++i) {
        for (int32_t j = i + 1; j < kSplitTotal; ++j) {
            float waste = Area(Combine(all[i].rect, all[j].rect)) - Area(all[i].rect) - Area(all[j].rect);
            if (first || waste > worst) {
                worst = waste;
                seed0 = i;
                seed1 = j;
                first = false;
            }
        }
    }
    int32_t group[kSplitTotal];
    for (int32_t& g : group)
        g = -1;
    int32_t count[2] = {1, 1};
    RTreeRect cover[2] = {all[seed0].rect, all[seed1].rect};
    group[seed0] = 0;
    group[seed1] = 1;
    int32_t assigned = 2;

    // Each round settles the entry whose two possible growths differ most, and puts it where the
    // cover grows less, in group 0 on a tie. The covers change with each pick, so the growths are
    // computed again every round.
    while (assigned < kSplitTotal && count[0] < kGroupLimit && count[1] < kGroupLimit) {
        int32_t pick = -1, pickGroup = 0;
        float pickAbs = -1.0f;
        for (int32_t k = 0; k < kSplitTotal; ++k) {
            if (group[k] >= 0) continue;
            float g0 = Area(Combine(cover[0], all[k].rect)) - Area(cover[0]);
            float g1 = Area(Combine(cover[1], all[k].rect)) - Area(cover[1]);
            float diff = g1 - g0;
            float magnitude = std::fabs(diff);
            int32_t preferred = diff >= 0.0f ? 0 : 1;
            if (pick < 0 || magnitude > pickAbs || (magnitude == pickAbs && count[preferred] < count[pickGroup])) {
                pick = k;
                pickAbs = magnitude;
                pickGroup = preferred;
            }
        }
        group[pick] = pickGroup;
        cover[pickGroup] = Combine(cover[pickGroup], all[pick].rect);
        ++count[pickGroup];
        ++assigned;
    }
    // When one group has 5, the other has at least 1, so at most 1 of the 7 is left here. It
    // brings the smaller group up to 2.
    for (int32_t k = 0; k < kSplitTotal; ++k) {
        if (group[k] >= 0) continue;
        group[k] = count[0] >= kGroupLimit ? 1 : 0;
        ++count[group[k]];
    }

    RTreeNode* sibling = NewNode();
    sibling->level = node->level;
    node->count = 0;
    for (int32_t k = 0; k < kSplitTotal; ++k) {
        if (group[k] == 0)
            node->entries[node->count++] = all[k];
        else
            sibling->entries[sibling->count++] = all[k];
    }
    *split = sibling;
}

// Covers can overlap, so a miss below one entry moves on to the next. The rectangle only guides
// the descent; in a leaf the item pointer decides. Changes are made after a hit, so a miss leaves
// the tree and the kept list as they were.
bool RTree::RemoveFrom(RTreeNode* node, const RTreeRect& rect, CInstance* item, KeptNodes* kept)
{
    if (node->level > 0) {
        for (int32_t i = 0; i < node->count; ++i) {
            RTreeEntry& e = node->entries[i];
            if (!RTree_Overlaps(e.rect, rect)) continue;
            if (!RemoveFrom(e.child, rect, item, kept)) continue;
            if (e.child->count >= RTREE_MIN_ENTRIES) {
                e.rect = RTree_NodeCover(e.child);
            } else {
                if (kept->count < kMaxKept) kept->nodes[kept->count++] = e.child;
                node->entries[i] = node->entries[node->count - 1];
                --node->count;
            }
            return true;
        }
        return false;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        if (node->entries[i].item != item) continue;
        // The last entry fills the gap, so a removal can change the order in which searches visit
        // entries.
        node->entries[i] = node->entries[node->count - 1];
        --node->count;
        return true;
    }
    return false;
}

bool RTree::Remove(const RTreeRect& rect, CInstance* item, bool searchEverywhere)
{
    KeptNodes kept;
    bool found = RemoveFrom(m_root, rect, item, &kept);
    // Helps when `rect` is no longer the rectangle the item was stored with.
    if (!found && searchEverywhere && m_root->count > 0)
        found = RemoveFrom(m_root, RTree_NodeCover(m_root), item, &kept);
    if (!found) return false;
    // Entries return to a node of their old level, which keeps the leaves at equal depth. The node
    // is released only afterwards, because a split during the insertion could take it from the
    // free list and wipe the entries still to be read.
    for (int32_t k = 0; k < kept.count; ++k) {
        RTreeNode* node = kept.nodes[k];
        for (int32_t i = 0; i < node->count; ++i)
            InsertEntry(node->entries[i], node->level);
        ReleaseNode(node);
    }
    // The child must be read before the release, which overwrites that very field with the
    // free-list link.
    while (m_root->level > 0 && m_root->count == 1) {
        RTreeNode* child = m_root->entries[0].child;
        ReleaseNode(m_root);
        m_root = child;
    }
    return true;
}

int32_t RTree::Search(const RTreeRect& rect, RTreeVisitor visit, void* context) const
{
    SearchState state{visit, context, 0, false};
    SearchNode(m_root, rect, &state);
    return state.visited;
}

int32_t RTree::SearchLine(double x0, double y0, double w, double dy, RTreeVisitor visit, void* context) const
{
    SearchState state{visit, context, 0, false};
    SearchLineNode(m_root, LineQuery{x0, y0, w, dy}, &state);
    return state.visited;
}

int32_t RTree::ValidateNode(const RTreeNode* node, int32_t level, bool isRoot) const
{
    if (node->level != level || node->count > RTREE_MAX_ENTRIES) return -1;
    if (!isRoot && node->count < RTREE_MIN_ENTRIES) return -1;
    if (level == 0) return node->count;
    int32_t leaves = 0;
    for (int32_t i = 0; i < node->count; ++i) {
        const RTreeEntry& e = node->entries[i];
        if (e.child == nullptr || e.child->count == 0) return -1;
        if (!Contains(e.rect, RTree_NodeCover(e.child))) return -1;
        int32_t below = ValidateNode(e.child, level - 1, false);
        if (below < 0) return -1;
        leaves += below;
    }
    return leaves;
}

int32_t RTree::Validate() const
{
    // A root that is a leaf may hold any number of entries up to 6, even none; an inner root needs
    // two children.
    if (m_root->level > 0 && m_root->count < 2) return -1;
    return ValidateNode(m_root, m_root->level, true);
}
