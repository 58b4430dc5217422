// The R-tree behind the collision tree: integer rectangles, at most 6 and at least 2 entries per node, the
// quadratic split, removal with reinsertion of underfull nodes, and nodes taken from a pool of fixed-size blocks
// that reuses released nodes first. The tree never dereferences its items.
#pragma once

#include <cstdint>

class CInstance;

struct RTreeRect
{
    int32_t minX, minY, maxX, maxY;
};

constexpr int32_t RTREE_MAX_ENTRIES = 6;
constexpr int32_t RTREE_MIN_ENTRIES = 2;

struct RTreeNode;

struct RTreeEntry
{
    RTreeRect rect;
    union {
        RTreeNode* child; // inner nodes
        CInstance* item;  // leaves
    };
};

struct RTreeNode
{
    int32_t count;
    int32_t level; // 0 for leaves; -1 for a node not yet given a level
    RTreeEntry entries[RTREE_MAX_ENTRIES];
};

// Returns false to end the whole search.
using RTreeVisitor = bool (*)(CInstance* item, void* context);

// True when the two rectangles overlap or touch (inclusive on all sides).
inline bool RTree_Overlaps(const RTreeRect& a, const RTreeRect& b)
{
    return a.maxX >= b.minX && b.maxX >= a.minX && a.maxY >= b.minY && b.maxY >= a.minY;
}

// The line test of the line search: the line runs from its left end (x0, y0) over a width w >= 0 to
// (x0 + w, y0 + dy). A rectangle covers its pixels, up to max + 1 on each axis (closed, so that the test never
// rejects a box that an exact test of the line against the pixels would touch).
bool RTree_LineHitsRect(double x0, double y0, double w, double dy, const RTreeRect& rect);

class RTree
{
public:
    explicit RTree(int32_t blockSize = 1024);
    ~RTree();
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    // Inserts an item entry at level 0 (instances) or, for reinsertion, a child entry at a higher level.
    void Insert(const RTreeRect& rect, CInstance* item);
    // Removes the item's entry, searching the entries that overlap `rect`; with searchEverywhere a miss is
    // searched again under the cover of the whole tree. False when the item was not found (tree unchanged).
    bool Remove(const RTreeRect& rect, CInstance* item, bool searchEverywhere);
    // Depth-first in entry order; visits every leaf entry whose rectangle overlaps `rect`. Returns the number of
    // leaf entries visited.
    int32_t Search(const RTreeRect& rect, RTreeVisitor visit, void* context) const;
    // The same walk with the line test in place of the rectangle overlap.
    int32_t SearchLine(double x0, double y0, double w, double dy, RTreeVisitor visit, void* context) const;

    const RTreeNode* Root() const { return m_root; }
    int32_t RootLevel() const { return m_root->level; }
    int32_t BlockCount() const { return m_blockCount; }
    int32_t NodesInUse() const { return m_nodesInUse; }
    // Checks the invariants (every entry covers its child, levels fall by one, non-root nodes hold at least 2
    // entries) and returns the number of leaf entries, or -1 when an invariant is broken.
    int32_t Validate() const;

private:
    RTreeNode* NewNode();
    void ReleaseNode(RTreeNode* node);
    void InsertEntry(const RTreeEntry& entry, int32_t level);
    bool InsertInto(RTreeNode* node, const RTreeEntry& entry, int32_t level, RTreeNode** split);
    bool AddEntry(RTreeNode* node, const RTreeEntry& entry, RTreeNode** split);
    void SplitNode(RTreeNode* node, const RTreeEntry& entry, RTreeNode** split);
    struct KeptNodes;
    bool RemoveFrom(RTreeNode* node, const RTreeRect& rect, CInstance* item, KeptNodes* kept);
    int32_t ValidateNode(const RTreeNode* node, int32_t level, bool isRoot) const;

    int32_t m_blockSize;
    RTreeNode** m_blocks = nullptr;
    int32_t m_blockCount = 0;
    int32_t m_usedInNewest = 0;
    RTreeNode* m_freeList = nullptr; // linked through entries[0].child
    int32_t m_nodesInUse = 0;
    RTreeNode* m_root = nullptr;
};

RTreeRect RTree_NodeCover(const RTreeNode* node);
