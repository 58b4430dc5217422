/*
 * Keeps a table of cell grids and finds shortest routes over them with a breadth-first flood.
 * Cells are forbidden by rectangles or by the boxes of instances; FindPath then numbers free cells
 * outwards from the start, BuildPath walks those numbers back from the goal into the path, and the
 * numbers are wiped before FindPath returns. One queue serves every grid, so a search must finish
 * before another starts. Callers hold slot ids and turn them into grids through MotionGrid_Get,
 * which gives null for an empty slot.
 */
#include "runner/MotionGrid.h"

#include <algorithm>
#include <cstring>

#include "core/CInstance.h"
#include "graphics/Path.h"
#include "graphics/PrimitiveDrawing.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"

namespace {

// The position is the id handed to callers. The table owns its grids, and an entry is null once
// its grid is destroyed.
std::vector<CGrid*> g_grids;

// The breadth-first queue every search shares: a power-of-two ring of cell indices, kept for the whole run.
struct SearchQueue
{
    // The size is zero or a power of two, because positions are wrapped by masking with the size
    // minus one.
    std::vector<int32_t> ring;
    int32_t head = 0, tail = 0, count = 0;

    // Resets only the positions and keeps the memory, so entries left behind by a search that
    // reached its goal are dropped.
    void Empty() { head = tail = count = 0; }
    void Push(int32_t index)
    {
        const int32_t capacity = static_cast<int32_t>(ring.size());
        // One slot always stays unused: a ring of 4096 holds 4095 entries and grows on the next
        // push. The zero test comes first because a ring without slots has nothing to write to.
        if (capacity == 0 || ((tail + 1) & (capacity - 1)) == head) Grow();
        ring[static_cast<size_t>(tail)] = index;
        tail = (tail + 1) & (static_cast<int32_t>(ring.size()) - 1);
        ++count;
    }
    // The count must be above zero; FindPath tests it before each call.
    int32_t Pop()
    {
        const int32_t index = ring[static_cast<size_t>(head)];
        head = (head + 1) & (static_cast<int32_t>(ring.size()) - 1);
        --count;
        return index;
    }
    void Grow()
    {
        const size_t capacity = ring.empty() ? 4096 : ring.size() * 2;
        std::vector<int32_t> grown(capacity);
        // Copies oldest first and unrolls the ring to start at 0, so the order of the queue, on
        // which the shortest route depends, survives. On the first growth the count is 0 and the
        // old ring is not read.
        for (int32_t i = 0; i < count; ++i)
            grown[static_cast<size_t>(i)] = ring[(static_cast<size_t>(head) + i) & (ring.size() - 1)];
        ring.swap(grown);
        head = 0;
        tail = count;
    }
};

SearchQueue g_queue;

// The size must not be zero, which HasCells ensures. With origin 0 and size 32, both 5 and -5 give
// cell 0, so FindPath rejects points outside the grid with Inside before it converts them.
int32_t CellOf(int32_t coordinate, int32_t origin, int32_t size)
{
    return (coordinate - origin) / size; // truncating toward zero
}

} // namespace

CGrid::CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight)
    : m_left(left), m_top(top), m_cellWidth(cellWidth), m_cellHeight(cellHeight), m_hcells(hcells),
      m_vcells(vcells), m_cellTotal(0)
{
    if (hcells > 0 && vcells > 0 && cellWidth > 0 && cellHeight > 0) {
        // The product fits in 32 bits because MotionGrid_Create refuses larger grids before it
        // gets here.
        m_cellTotal = hcells * vcells;
        m_cells.assign(static_cast<size_t>(m_cellTotal), 0);
    }
}

int32_t CGrid::Get(int32_t h, int32_t v) const
{
    // The caller can't tell a place outside the grid from a forbidden cell, as both give -1.
    if (!HasCells() || h < 0 || h >= m_hcells || v < 0 || v >= m_vcells) return -1;
    return m_cells[static_cast<size_t>(Index(h, v))];
}

void CGrid::Set(int32_t h, int32_t v, int32_t value)
{
    if (!HasCells() || h < 0 || h >= m_hcells || v < 0 || v >= m_vcells) return;
    m_cells[static_cast<size_t>(Index(h, v))] = value;
}

void CGrid::Clear()
{
    std::fill(m_cells.begin(), m_cells.end(), 0);
}

// With origin 0, size 32 and 10 cells, the coordinates 70 and 20 give cells 0 to 2. A span wholly
// past the end, such as 400 to 500, gives first 12 and last 9, so the callers' loops do not run.
void CGrid::Span(int32_t a, int32_t b, int32_t origin, int32_t size, int32_t count, int32_t* first,
                 int32_t* last) const
{
    *first = std::max(0, CellOf(std::min(a, b), origin, size));
    *last = std::min(count - 1, CellOf(std::max(a, b), origin, size));
}

void CGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    // Must come before Span, which divides by the cell size.
    if (!HasCells()) return;
    int32_t h0, h1, v0, v1;
    Span(x1, x2, m_left, m_cellWidth, m_hcells, &h0, &h1);
    Span(y1, y2, m_top, m_cellHeight, m_vcells, &v0, &v1);
    for (int32_t h = h0; h <= h1; ++h)
        for (int32_t v = v0; v <= v1; ++v)
            m_cells[static_cast<size_t>(Index(h, v))] = value;
}

void CGrid::AddInstance(CInstance* instance, bool precise)
{
    if (!HasCells() || instance == nullptr) return;
    // The box is brought up to date first, or the cells of an earlier position would be marked.
    if (instance->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(instance, true);
    int32_t h0, h1, v0, v1;
    Span(instance->m_bbox[0], instance->m_bbox[2], m_left, m_cellWidth, m_hcells, &h0, &h1);
    Span(instance->m_bbox[1], instance->m_bbox[3], m_top, m_cellHeight, m_vcells, &v0, &v1);
    // Without precise checking a whole box is forbidden, unless the shape is a rotated rectangle of the sprite.
    bool wholeBox = false;
    if (!precise) {
        // An instance with its own mask forbids its whole box without a look at the sprite, and so
        // does one whose sprite doesn't exist.
        if (instance->m_maskIndex >= 0) {
            wholeBox = true;
        } else {
            const CSprite* sprite = Sprite_Get(instance->m_spriteIndex);
            wholeBox = sprite == nullptr || !sprite->m_rotatedBox;
        }
    }
    for (int32_t h = h0; h <= h1; ++h)
        for (int32_t v = v0; v <= v1; ++v) {
            int32_t& cell = m_cells[static_cast<size_t>(Index(h, v))];
            if (wholeBox) {
                cell = -1;
            } else if (cell != -1) {
                const float x1 = static_cast<float>(m_left + h * m_cellWidth);
                const float y1 = static_cast<float>(m_top + v * m_cellHeight);
                // The last pixel is size minus one, so a cell of 32 tests 0 to 31 and doesn't
                // reach into its neighbour. Cells already forbidden skip this test.
                if (instance->CollideRectangle(x1, y1, x1 + static_cast<float>(m_cellWidth - 1),
                                               y1 + static_cast<float>(m_cellHeight - 1), precise))
                    cell = -1;
            }
        }
}

// The right and bottom edges are outside: 10 cells of 32 from 0 accept 0 to 319, as 320 would fall
// in cell 10.
bool CGrid::Inside(int32_t x, int32_t y) const
{
    return x >= m_left && x < m_left + m_cellWidth * m_hcells && y >= m_top && y < m_top + m_cellHeight * m_vcells;
}

bool CGrid::FindPath(CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal)
{
    if (path == nullptr || !HasCells()) return false;
    g_queue.Empty();
    if (!Inside(xs, ys) || !Inside(xg, yg)) return false;
    const int32_t start = Index(CellOf(xs, m_left, m_cellWidth), CellOf(ys, m_top, m_cellHeight));
    const int32_t goal = Index(CellOf(xg, m_left, m_cellWidth), CellOf(yg, m_top, m_cellHeight));
    // A forbidden start or goal ends the search before any cell or the path is touched.
    if (m_cells[static_cast<size_t>(start)] < 0 || m_cells[static_cast<size_t>(goal)] < 0) return false;

    // The start counts as 1, not 0, so that it no longer looks free and is not entered again.
    m_cells[static_cast<size_t>(start)] = 1;
    g_queue.Push(start);
    bool found = false;
    // Free means exactly 0: forbidden cells and cells already numbered both fail.
    auto freeAt = [&](int32_t h, int32_t v) {
        return h >= 0 && h < m_hcells && v >= 0 && v < m_vcells && m_cells[static_cast<size_t>(Index(h, v))] == 0;
    };
    while (g_queue.count > 0) {
        const int32_t index = g_queue.Pop();
        // Undoes Index: with 10 vertical cells, index 23 is h 2, v 3.
        const int32_t h = index / m_vcells, v = index % m_vcells;
        if (index == goal) {
            // The path is written only here, so a search that finds no route leaves its old points
            // in place. It must run before the numbers are wiped below.
            BuildPath(path, xs, ys, xg, yg, goal, diagonal);
            found = true;
            break;
        }
        const int32_t n = m_cells[static_cast<size_t>(index)] + 1;
        // Every answer is taken before any neighbour changes.
        const bool left = freeAt(h - 1, v), right = freeAt(h + 1, v), up = freeAt(h, v - 1), down = freeAt(h, v + 1);
        const bool downLeft = freeAt(h - 1, v + 1), upLeft = freeAt(h - 1, v - 1);
        const bool downRight = freeAt(h + 1, v + 1), upRight = freeAt(h + 1, v - 1);
        // The number is stored when the cell is queued, not when it is popped, so no cell is
        // queued twice.
        auto visit = [&](int32_t nh, int32_t nv) {
            m_cells[static_cast<size_t>(Index(nh, nv))] = n;
            g_queue.Push(Index(nh, nv));
        };
        if (left) visit(h - 1, v);
        if (right) visit(h + 1, v);
        if (up) visit(h, v - 1);
        if (down) visit(h, v + 1);
        // A diagonal needs both straight cells beside it free as well, so a route doesn't squeeze
        // past the corner of a forbidden cell. It counts as one step, like a straight move.
        if (diagonal) {
            if (downLeft && down && left) visit(h - 1, v + 1);
            if (upLeft && up && left) visit(h - 1, v - 1);
            if (downRight && down && right) visit(h + 1, v + 1);
            if (upRight && up && right) visit(h + 1, v - 1);
        }
    }
    // Removes the step counts whether or not a route was found; forbidden cells are negative and
    // stay.
    for (int32_t& cell : m_cells)
        if (cell > 0) cell = 0;
    return found;
}

// Walks from the goal to the start, each time to a neighbour numbered one lower, and reverses the
// points at the end. With a goal numbered 4, the centres of cells 3 and 2 are added between the
// exact goal and start points; when both points share a cell, only those two remain.
void CGrid::BuildPath(CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, int32_t goal,
                      bool diagonal) const
{
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(static_cast<float>(xg), static_cast<float>(yg), 100.0f);
    int32_t h = goal / m_vcells, v = goal % m_vcells;
    // Outside the grid gives -2, which never matches, since the wanted number is at least 1.
    auto value = [&](int32_t ch, int32_t cv) {
        return ch >= 0 && ch < m_hcells && cv >= 0 && cv < m_vcells ? m_cells[static_cast<size_t>(Index(ch, cv))]
                                                                     : -2;
    };
    const int32_t straight[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    const int32_t diagonals[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    while (value(h, v) > 1) {
        const int32_t want = value(h, v) - 1;
        bool moved = false;
        // Straight neighbours are tried before diagonal ones, so they win when both carry the
        // wanted number.
        for (const auto& d : straight)
            if (!moved && value(h + d[0], v + d[1]) == want) {
                h += d[0];
                v += d[1];
                moved = true;
            }
        if (diagonal)
            for (const auto& d : diagonals)
                if (!moved && value(h + d[0], v + d[1]) == want) {
                    h += d[0];
                    v += d[1];
                    moved = true;
                }
        if (!moved) break; // cannot happen on a grid the search filled; never loop
        if (value(h, v) == 1) break; // the start cell adds the exact start point below
        // The centre of a cell: column 2 of a grid at 0 with width 32 gives 80.
        path->AddPoint(static_cast<float>(m_left + h * m_cellWidth + m_cellWidth / 2),
                       static_cast<float>(m_top + v * m_cellHeight + m_cellHeight / 2), 100.0f);
    }
    path->AddPoint(static_cast<float>(xs), static_cast<float>(ys), 100.0f);
    path->Reverse();
}

void CGrid::Draw() const
{
    if (!HasCells()) return;
    for (int32_t h = 0; h < m_hcells; ++h)
        for (int32_t v = 0; v < m_vcells; ++v) {
            // Every cell that isn't negative gets the second colour.
            const uint32_t colour = m_cells[static_cast<size_t>(Index(h, v))] < 0 ? 255u : 32768u;
            const float x1 = static_cast<float>(m_left + h * m_cellWidth);
            const float y1 = static_cast<float>(m_top + v * m_cellHeight);
            Graphics_DrawRectangleColour(x1, y1, x1 + static_cast<float>(m_cellWidth),
                                         y1 + static_cast<float>(m_cellHeight), colour, colour, colour, colour,
                                         false);
        }
}

int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                          int32_t cellHeight)
{
    // Multiplied in 64 bits so that huge counts can't overflow before the comparison. Counts of
    // zero or less pass and give a grid without cells that still takes an id.
    if (hcells > 0 && vcells > 0 && int64_t{hcells} * vcells > MOTION_GRID_MAX_CELLS) return -1;
    auto* grid = new CGrid(left, top, hcells, vcells, cellWidth, cellHeight);
    for (size_t i = 0; i < g_grids.size(); ++i)
        if (g_grids[i] == nullptr) {
            g_grids[i] = grid;
            return static_cast<int32_t>(i);
        }
    g_grids.push_back(grid);
    return static_cast<int32_t>(g_grids.size() - 1);
}

// The slot is emptied, not erased, so the other ids stay valid; a later grid may get this id. An
// unknown id does nothing.
void MotionGrid_Destroy(int32_t id)
{
    if (CGrid* grid = MotionGrid_Get(id)) {
        delete grid;
        g_grids[static_cast<size_t>(id)] = nullptr;
    }
}

CGrid* MotionGrid_Get(int32_t id)
{
    return id >= 0 && static_cast<size_t>(id) < g_grids.size() ? g_grids[static_cast<size_t>(id)] : nullptr;
}

// Drops the slots as well, so ids start again from 0.
void MotionGrid_FreeAll()
{
    for (CGrid* grid : g_grids)
        delete grid;
    g_grids.clear();
}

int32_t MotionGrid_CountUsed()
{
    return static_cast<int32_t>(std::count_if(g_grids.begin(), g_grids.end(), [](CGrid* g) { return g != nullptr; }));
}

int32_t MotionGrid_SlotCount()
{
    return static_cast<int32_t>(g_grids.size());
}

int32_t MotionGrid_QueueCapacity()
{
    return static_cast<int32_t>(g_queue.ring.size());
}
