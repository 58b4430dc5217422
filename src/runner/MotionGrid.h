// Motion grids: a rectangle of the room cut into equal cells, each free (0) or forbidden (-1), and the shortest
// path between two points through free cells (breadth first, with or without diagonal moves), written into a
// path resource. The search keeps its step counts in the cells themselves and one ring-buffer queue serves
// every grid.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CPath;

class CGrid
{
public:
    CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight);
    virtual ~CGrid() = default;

    // A grid with no cell count or cell size above zero holds no cells: it is never searched nor drawn.
    bool HasCells() const { return m_cellTotal > 0; }
    int32_t Get(int32_t h, int32_t v) const; // -1 outside
    void Set(int32_t h, int32_t v, int32_t value);
    void Clear();
    // Marks (-1) or frees (0) the block of cells under a rectangle of room coordinates (corners in any order).
    void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    void AddInstance(CInstance* instance, bool precise);
    bool FindPath(CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal);
    void Draw() const;

    int32_t m_left, m_top, m_cellWidth, m_cellHeight, m_hcells, m_vcells;
    std::vector<int32_t> m_cells; // cell (h, v) at v + h * vertical cells
    int32_t m_cellTotal;

private:
    int32_t Index(int32_t h, int32_t v) const { return v + h * m_vcells; }
    bool Inside(int32_t x, int32_t y) const;
    // The first and last cell of a span of coordinates along one axis, inside the grid.
    void Span(int32_t a, int32_t b, int32_t origin, int32_t size, int32_t count, int32_t* first, int32_t* last) const;
    void BuildPath(CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, int32_t goal, bool diagonal) const;
};

// The largest number of cells one grid may hold (a grid beyond it is refused at creation).
constexpr int64_t MOTION_GRID_MAX_CELLS = int64_t{1} << 26;

// The grid table: ids are slots; the first empty slot is reused. -1 when the grid would be too large.
int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                          int32_t cellHeight);
void MotionGrid_Destroy(int32_t id);
CGrid* MotionGrid_Get(int32_t id);
void MotionGrid_FreeAll();
int32_t MotionGrid_CountUsed();
// Slots handed out (used or freed).
int32_t MotionGrid_SlotCount();
// The capacity of the shared search queue (0 before the first search).
int32_t MotionGrid_QueueCapacity();
