// CDS_Grid: the two-dimensional array of script values behind the ds_grid built-ins and the fast grid entry
// points of compiled code. Cells are stored row after row; cell (x, y) is element x + y * width.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class DS_GCProxy;

// Operation of the set, add and multiply families.
enum DsCellOp : int32_t
{
    DS_OP_SET = 1,
    DS_OP_ADD = 2,
    DS_OP_MULTIPLY = 3
};

// Applies op to the destination cell with the source value.
void DS_ApplyCellOp(int32_t op, RValue* destination, const RValue* source);

class CDS_Grid
{
public:
    // Most cells a grid may have (512 MB of values): width x height beyond it is refused, so a product that
    // does not fit in 32 bits never sizes the storage.
    static constexpr int64_t kMaxCells = int64_t{1} << 25;

    CDS_Grid(int32_t width, int32_t height);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Releases every cell; new cells hold real 0. A size of more than kMaxCells cells is refused: the grid is
    // left 0 x 0 without cells and false is returned.
    bool SetSize(int32_t width, int32_t height);
    // Keeps the overlapping corner. False (grid 0 x 0) when the size is refused.
    bool Resize(int32_t width, int32_t height);
    void Clear(const RValue* value);
    // One cell; a cell outside the grid is reported on the output console and nothing changes.
    void CellOp(int32_t gridIndex, int32_t op, int32_t x, int32_t y, const RValue* value);
    void RegionOp(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void DiskOp(int32_t op, double xm, double ym, double r, const RValue* value);
    // The source rectangle applied to this grid at (xpos, ypos); safe when the source is this grid.
    void GridRegionOp(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t xpos,
                      int32_t ypos);

    void GetMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetDiskMax(RValue* out, double xm, double ym, double r) const;
    void GetDiskMin(RValue* out, double xm, double ym, double r) const;
    void GetDiskMean(RValue* out, double xm, double ym, double r) const;
    void GetDiskSum(RValue* out, double xm, double ym, double r) const;
    void ValueExists(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) const;
    void ValueX(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) const;
    void ValueY(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) const;
    void ValueDiskExists(RValue* out, double xm, double ym, double r, const RValue* value) const;
    void ValueDiskX(RValue* out, double xm, double ym, double r, const RValue* value) const;
    void ValueDiskY(RValue* out, double xm, double ym, double r, const RValue* value) const;
    // Reorders whole rows by the column (sign +1 ascending, -1 descending); nothing for a column outside.
    void SortColumn(int32_t column, int32_t sign);
    void Shuffle();
    void Copy(const CDS_Grid* source);

    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

    int64_t CellCount() const
    {
        return (m_cells != nullptr && m_width > 0 && m_height > 0) ? int64_t{m_width} * m_height : 0;
    }
    bool Inside(int32_t x, int32_t y) const
    {
        return m_cells != nullptr && x >= 0 && x < m_width && y >= 0 && y < m_height;
    }
    RValue* Cell(int32_t x, int32_t y) const { return &m_cells[x + int64_t{y} * m_width]; }
    // Stores a copy of the value into cell (x, y) inside the grid, creating the proxy when needed.
    void StoreCell(int32_t x, int32_t y, const RValue* value);

    RValue* m_cells = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    DS_GCProxy* m_proxy = nullptr;

private:
    struct Range
    {
        int32_t x0, x1, y0, y1; // inclusive; empty when x0 > x1 or y0 > y1
    };
    Range RegionRange(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    Range DiskRange(double xm, double ym, double r) const;
    void Extreme(RValue* out, const Range& range, const double* disk, bool max, const char* builtinName) const;
    void FindValue(RValue* out, const Range& range, const double* disk, const RValue* value, int what) const;
    void ReleaseCells();
};
