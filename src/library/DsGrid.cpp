/*
 * Keeps a grid of script values in one block and reads, changes, searches, sorts and copies it.
 * Region and disk calls first turn their bounds into a clipped inclusive range, then Scan walks it
 * column by column and hands the cells to a callback. Stores that need a collector proxy create it
 * before copying and hold it as owner during the copy. An empty grid has a null cell pointer,
 * which the range helpers turn into an empty range.
 */
#include "library/DsGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "library/DsGCProxy.h"
#include "library/DsTables.h"

namespace {

double NumberOf(const RValue* v)
{
    return (v->kind & RVALUE_KIND_MASK) == KIND_REAL ? v->real : RValue_ToReal(v);
}

// Clamps a real bound into the int32 range before it becomes a cell coordinate.
int32_t ClampCoordinate(double d)
{
    // Casting NaN or an out-of-range real to an integer is undefined in C++, so these cases are
    // settled before the cast.
    if (std::isnan(d)) return 0;
    if (d < -2147483648.0) return INT32_MIN;
    if (d > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(d);
}

} // namespace

// Add joins two strings, sums when neither side is a string or object, and otherwise replaces the
// cell: "ab" and "c" give "abc", 2 and 3 give 5, but 2 and "c" give "c". Multiply leaves the cell
// alone when either side is a string. An unknown op changes nothing.
void DS_ApplyCellOp(int32_t op, RValue* destination, const RValue* source)
{
    switch (op) {
    case DS_OP_SET:
        RValue_Copy(destination, source);
        break;
    case DS_OP_ADD: {
        uint32_t dk = destination->kind;
        uint32_t sk = source->kind;
        if (dk == KIND_STRING && sk == KIND_STRING) {
            // The joined text is built in full, whatever its length.
            std::string joined;
            if (destination->str != nullptr && destination->str->m_text != nullptr)
                joined.append(destination->str->m_text, static_cast<size_t>(destination->str->m_length));
            if (source->str != nullptr && source->str->m_text != nullptr)
                joined.append(source->str->m_text, static_cast<size_t>(source->str->m_length));
            RefString* s = RefString::Create(joined.c_str(), static_cast<int32_t>(joined.size()));
            RValue_TakeString(destination, s);
            destination->kind = KIND_STRING;
            destination->flags = 0;
        } else if ((dk & RVALUE_KIND_MASK) != KIND_OBJECT && (sk & RVALUE_KIND_MASK) != KIND_OBJECT &&
                   dk != KIND_STRING && sk != KIND_STRING) {
            double sum = NumberOf(destination) + NumberOf(source);
            RValue_Free(destination);
            *destination = RValue_MakeReal(sum);
        } else {
            RValue_Copy(destination, source);
        }
        break;
    }
    case DS_OP_MULTIPLY: {
        if (destination->kind == KIND_STRING || source->kind == KIND_STRING) break;
        double product = NumberOf(destination) * NumberOf(source);
        RValue_Free(destination);
        *destination = RValue_MakeReal(product);
        break;
    }
    default:
        break;
    }
}

CDS_Grid::CDS_Grid(int32_t width, int32_t height)
{
    SetSize(width, height);
}

CDS_Grid::~CDS_Grid()
{
    // Values go first, while the pointer and sizes still give CellCount its loop bound. The proxy
    // is detached last, when no cells are left to visit.
    ReleaseCells();
    if (m_cells != nullptr) MM_FREE(m_cells);
    m_cells = nullptr;
    m_width = m_height = 0;
    DS_DetachProxy(m_proxy);
}

void CDS_Grid::ReleaseCells()
{
    int64_t n = CellCount();
    for (int64_t i = 0; i < n; ++i)
        DS_ReleaseValue(&m_cells[i]);
}

bool CDS_Grid::SetSize(int32_t width, int32_t height)
{
    ReleaseCells();
    if (width <= 0 || height <= 0) {
        if (m_cells != nullptr) MM_FREE(m_cells);
        m_cells = nullptr;
        // A zero or negative size is kept as given and counts as success; the null pointer is what
        // makes CellCount and Inside treat the grid as empty.
        m_width = width;
        m_height = height;
        return true;
    }
    int64_t cells = int64_t{width} * height;
    if (cells > kMaxCells) {
        OutputConsole.Output("Grid of %d x %d cells is too large\n", width, height);
        if (m_cells != nullptr) MM_FREE(m_cells);
        m_cells = nullptr;
        m_width = m_height = 0;
        return false;
    }
    m_cells = static_cast<RValue*>(MM_REALLOC(m_cells, sizeof(RValue) * static_cast<size_t>(cells)));
    std::memset(static_cast<void*>(m_cells), 0, sizeof(RValue) * static_cast<size_t>(cells)); // real 0
    m_width = width;
    m_height = height;
    return true;
}

bool CDS_Grid::Resize(int32_t width, int32_t height)
{
    // A size past the limit is refused before anything changes: the grid keeps its cells.
    if (width > 0 && height > 0 && int64_t{width} * height > kMaxCells) {
        OutputConsole.Output("Grid of %d x %d cells is too large\n", width, height);
        return false;
    }
    // Taking the old block out of the members makes SetSize see no cells, so it leaves that block
    // alone and builds a fresh one of real 0. Going from 3 x 2 to 2 x 4 then copies columns 0 and
    // 1 of rows 0 and 1, and the other cells stay 0.
    RValue* oldCells = m_cells;
    int32_t oldWidth = m_width, oldHeight = m_height;
    int64_t oldCount = CellCount();
    m_cells = nullptr;
    m_width = m_height = 0;
    bool sized = SetSize(width, height);
    if (oldCells != nullptr) {
        int32_t w = oldWidth < m_width ? oldWidth : m_width;
        int32_t h = oldHeight < m_height ? oldHeight : m_height;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const RValue* old = &oldCells[x + int64_t{y} * oldWidth];
                StoreCell(x, y, old);
            }
        }
        // StoreCell copies, so the old values still have to be freed, including those cut off by a
        // smaller size.
        for (int64_t i = 0; i < oldCount; ++i)
            RValue_Free(&oldCells[i]);
        MM_FREE(oldCells);
    }
    return sized;
}

// Does no bounds check, so (x, y) must already be inside the grid. The proxy comes before the copy
// so that it can be the owner during it.
void CDS_Grid::StoreCell(int32_t x, int32_t y, const RValue* value)
{
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_GRID, this, value);
    DsOwnerScope owner(proxy);
    RValue_Copy(Cell(x, y), value);
}

void CDS_Grid::Clear(const RValue* value)
{
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_GRID, this, value);
    DsOwnerScope owner(proxy);
    int64_t n = CellCount();
    for (int64_t i = 0; i < n; ++i)
        RValue_Copy(&m_cells[i], value);
}

void CDS_Grid::CellOp(int32_t gridIndex, int32_t op, int32_t x, int32_t y, const RValue* value)
{
    if (!Inside(x, y)) {
        OutputConsole.Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", gridIndex, x, y,
                             m_width, m_height);
        return;
    }
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_GRID, this, value);
    DsOwnerScope owner(proxy);
    DS_ApplyCellOp(op, Cell(x, y), value);
}

// Corners may come in either order and lie outside. On a grid 10 wide, x from 12 to -3 becomes 0
// to 9, while 12 to 15 becomes 12 to 9, which is empty. Without cells x1 is forced to -1, below
// the lowest possible x0 of 0.
CDS_Grid::Range CDS_Grid::RegionRange(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    Range r;
    r.x0 = std::max(0, std::min(x1, x2));
    r.x1 = std::min(m_width - 1, std::max(x1, x2));
    r.y0 = std::max(0, std::min(y1, y2));
    r.y1 = std::min(m_height - 1, std::max(y1, y2));
    if (m_cells == nullptr) r.x1 = -1;
    return r;
}

CDS_Grid::Range CDS_Grid::DiskRange(double xm, double ym, double r) const
{
    Range range;
    range.x0 = std::max(0, ClampCoordinate(std::floor(xm - r)));
    range.x1 = std::min(m_width - 1, ClampCoordinate(std::ceil(xm + r)));
    range.y0 = std::max(0, ClampCoordinate(std::floor(ym - r)));
    range.y1 = std::min(m_height - 1, ClampCoordinate(std::ceil(ym + r)));
    if (m_cells == nullptr || std::isnan(r) || r < 0) range.x1 = -1;
    return range;
}

namespace {
// Calls fn(x, y, cell) over the range (x outer, y inner), inside the disk when one is given; fn returns true
// to stop the scan.
template <typename Fn>
void Scan(const CDS_Grid* grid, int32_t x0, int32_t x1, int32_t y0, int32_t y1, const double* disk, Fn&& fn)
{
    for (int32_t x = x0; x <= x1; ++x) {
        for (int32_t y = y0; y <= y1; ++y) {
            if (disk != nullptr) {
                double dx = x - disk[0], dy = y - disk[1];
                // A cell exactly on the edge is inside: with centre (2,2) and radius 1, cell (3,2)
                // stays because 1 > 1 is false, and (3,3) is skipped because 2 > 1.
                if (dx * dx + dy * dy > disk[2] * disk[2]) continue;
            }
            if (fn(x, y, grid->Cell(x, y))) return;
        }
    }
}
} // namespace

void CDS_Grid::RegionOp(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value)
{
    Range r = RegionRange(x1, y1, x2, y2);
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_GRID, this, value);
    DsOwnerScope owner(proxy);
    Scan(this, r.x0, r.x1, r.y0, r.y1, nullptr, [&](int32_t, int32_t, RValue* cell) {
        DS_ApplyCellOp(op, cell, value);
        return false;
    });
}

void CDS_Grid::DiskOp(int32_t op, double xm, double ym, double radius, const RValue* value)
{
    Range r = DiskRange(xm, ym, radius);
    double disk[3] = {xm, ym, radius};
    DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_GRID, this, value);
    DsOwnerScope owner(proxy);
    Scan(this, r.x0, r.x1, r.y0, r.y1, disk, [&](int32_t, int32_t, RValue* cell) {
        DS_ApplyCellOp(op, cell, value);
        return false;
    });
}

// A negative xpos or ypos drops that many leading source columns or rows: with xpos -2 and source
// columns 0 to 4, sx0 becomes 2 and column 2 lands on column 0. Targets past the right or bottom
// edge are skipped in the loops. The 64-bit coordinates keep these sums from overflowing on
// extreme arguments.
void CDS_Grid::GridRegionOp(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t xpos, int32_t ypos)
{
    if (source == nullptr || source->m_cells == nullptr || m_cells == nullptr) return;
    int64_t sx0 = std::max(0, std::min(x1, x2));
    int64_t sx1 = std::min(source->m_width - 1, std::max(x1, x2));
    int64_t sy0 = std::max(0, std::min(y1, y2));
    int64_t sy1 = std::min(source->m_height - 1, std::max(y1, y2));
    int64_t dx = std::max(0, xpos);
    int64_t dy = std::max(0, ypos);
    if (xpos < 0) sx0 -= xpos;
    if (ypos < 0) sy0 -= ypos;
    if (sx0 > sx1 || sy0 > sy1) return;
    DS_GCProxy* proxy = DS_EnsureProxyLike(m_proxy, DS_KIND_GRID, this, source->m_proxy);
    DsOwnerScope owner(proxy);
    // When the grid is its own source, a move right or down must start at the far end. Copying
    // columns 0 to 3 to xpos 1 goes 3, 2, 1, 0; in the other order column 0 would overwrite column
    // 1 before it was read.
    const bool xDown = dx > sx0;
    const bool yDown = dy > sy0;
    for (int64_t i = 0; i <= sx1 - sx0; ++i) {
        int64_t x = xDown ? sx1 - i : sx0 + i;
        int64_t tx = dx + x - sx0;
        if (tx < 0 || tx >= m_width) continue;
        for (int64_t j = 0; j <= sy1 - sy0; ++j) {
            int64_t y = yDown ? sy1 - j : sy0 + j;
            int64_t ty = dy + y - sy0;
            if (ty < 0 || ty >= m_height) continue;
            const RValue* from = source->Cell(static_cast<int32_t>(x), static_cast<int32_t>(y));
            RValue* to = Cell(static_cast<int32_t>(tx), static_cast<int32_t>(ty));
            // Setting a cell to itself can be skipped, but add and multiply must still run: adding
            // a grid onto itself doubles its numbers.
            if (from == to && op == DS_OP_SET) continue;
            // A copy of the source value guards against reading a cell that this very store releases.
            RValue tmp = RValue_MakeUndefined();
            {
                // The temporary is not a cell, so it is filled under a null owner. The braces end
                // that scope before the real store, which runs under the proxy.
                GCOwnerScope local(nullptr);
                RValue_Copy(&tmp, from);
            }
            DS_ApplyCellOp(op, to, &tmp);
            RValue_Free(&tmp);
        }
    }
}

// Keeps a pointer to the best cell and copies it out once after the scan. The comparison is
// strict, so among equal cells the first in scan order wins. An empty range leaves out as the
// caller passed it.
void CDS_Grid::Extreme(RValue* out, const Range& r, const double* disk, bool max, const char* name) const
{
    const RValue* best = nullptr;
    bool mixed = false;
    Scan(this, r.x0, r.x1, r.y0, r.y1, disk, [&](int32_t, int32_t, RValue* cell) {
        if (best == nullptr) {
            best = cell;
            return false;
        }
        if (g_DsRunTimeChecks && ((best->kind == KIND_STRING) != (cell->kind == KIND_STRING))) mixed = true;
        int32_t c = DS_Compare(best, cell);
        if (max ? c < 0 : c > 0) best = cell;
        return false;
    });
    if (mixed) OutputConsole.Output("Warning:: %s called on grid with mix of strings and numerical values\n", name);
    if (best != nullptr) {
        GCOwnerScope local(nullptr);
        RValue_Copy(out, best);
    }
}

void CDS_Grid::GetMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    Extreme(out, RegionRange(x1, y1, x2, y2), nullptr, true, "ds_grid_get_max");
}

void CDS_Grid::GetMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    Extreme(out, RegionRange(x1, y1, x2, y2), nullptr, false, "ds_grid_get_min");
}

void CDS_Grid::GetDiskMax(RValue* out, double xm, double ym, double r) const
{
    double disk[3] = {xm, ym, r};
    Extreme(out, DiskRange(xm, ym, r), disk, true, "ds_grid_get_disk_max");
}

void CDS_Grid::GetDiskMin(RValue* out, double xm, double ym, double r) const
{
    double disk[3] = {xm, ym, r};
    Extreme(out, DiskRange(xm, ym, r), disk, false, "ds_grid_get_disk_min");
}

namespace {
// Averages the cells whose kind is exactly KIND_REAL; others enter neither sum nor count. Cells 2,
// "a" and 4 give 6 / 2 = 3. With no such cell the result stays at the preset 0, and the division
// is skipped.
void MeanOf(const CDS_Grid* grid, RValue* out, int32_t x0, int32_t x1, int32_t y0, int32_t y1, const double* disk)
{
    RValue_Free(out);
    *out = RValue_MakeReal(0.0);
    double sum = 0;
    int64_t count = 0;
    Scan(grid, x0, x1, y0, y1, disk, [&](int32_t, int32_t, RValue* cell) {
        if (cell->kind == KIND_REAL) {
            sum += cell->real;
            ++count;
        }
        return false;
    });
    if (count > 0) out->real = sum / static_cast<double>(count);
}
} // namespace

void CDS_Grid::GetMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    Range r = RegionRange(x1, y1, x2, y2);
    MeanOf(this, out, r.x0, r.x1, r.y0, r.y1, nullptr);
}

void CDS_Grid::GetDiskMean(RValue* out, double xm, double ym, double radius) const
{
    Range r = DiskRange(xm, ym, radius);
    double disk[3] = {xm, ym, radius};
    MeanOf(this, out, r.x0, r.x1, r.y0, r.y1, disk);
}

void CDS_Grid::GetSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    Range r = RegionRange(x1, y1, x2, y2);
    double sum = 0;
    Scan(this, r.x0, r.x1, r.y0, r.y1, nullptr, [&](int32_t, int32_t, RValue* cell) {
        // Each cell is taken as a number argument: the argument fetcher's conversions and its wrong-kind error.
        sum += Arg_GetReal(cell, 0);
        return false;
    });
    RValue_Free(out);
    *out = RValue_MakeReal(sum);
}

void CDS_Grid::GetDiskSum(RValue* out, double xm, double ym, double radius) const
{
    Range r = DiskRange(xm, ym, radius);
    double disk[3] = {xm, ym, radius};
    double sum = 0;
    Scan(this, r.x0, r.x1, r.y0, r.y1, disk, [&](int32_t, int32_t, RValue* cell) {
        // Cells of other kinds are skipped here, whereas GetSum passes them to Arg_GetReal.
        if (cell->kind == KIND_REAL) sum += cell->real;
        return false;
    });
    RValue_Free(out);
    *out = RValue_MakeReal(sum);
}

// The what argument picks the answer: 0 for found or not, 1 for the x and 2 for the y of the
// match. The result is preset to the not-found value, 0 or -1. The scan stops at the first match
// in column order, so ValueX and ValueY describe the same cell: with matches at (2,0) and (1,5)
// they give 1 and 5.
void CDS_Grid::FindValue(RValue* out, const Range& r, const double* disk, const RValue* value, int what) const
{
    RValue_Free(out);
    *out = RValue_MakeReal(what == 0 ? 0.0 : -1.0);
    Scan(this, r.x0, r.x1, r.y0, r.y1, disk, [&](int32_t x, int32_t y, RValue* cell) {
        if (DS_Compare(cell, value) != 0) return false;
        out->real = what == 0 ? 1.0 : (what == 1 ? x : y);
        return true;
    });
}

void CDS_Grid::ValueExists(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* v) const
{
    FindValue(out, RegionRange(x1, y1, x2, y2), nullptr, v, 0);
}
void CDS_Grid::ValueX(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* v) const
{
    FindValue(out, RegionRange(x1, y1, x2, y2), nullptr, v, 1);
}
void CDS_Grid::ValueY(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* v) const
{
    FindValue(out, RegionRange(x1, y1, x2, y2), nullptr, v, 2);
}
void CDS_Grid::ValueDiskExists(RValue* out, double xm, double ym, double r, const RValue* v) const
{
    double disk[3] = {xm, ym, r};
    FindValue(out, DiskRange(xm, ym, r), disk, v, 0);
}
void CDS_Grid::ValueDiskX(RValue* out, double xm, double ym, double r, const RValue* v) const
{
    double disk[3] = {xm, ym, r};
    FindValue(out, DiskRange(xm, ym, r), disk, v, 1);
}
void CDS_Grid::ValueDiskY(RValue* out, double xm, double ym, double r, const RValue* v) const
{
    double disk[3] = {xm, ym, r};
    FindValue(out, DiskRange(xm, ym, r), disk, v, 2);
}

// Sorts row indexes first and moves rows afterwards, so the comparisons read an unchanged grid.
// Entry j of rows is the old row that ends up at row j: column values 3, 1, 2 in ascending order
// give 1, 2, 0.
void CDS_Grid::SortColumn(int32_t column, int32_t sign)
{
    if (column < 0 || column >= m_width || m_cells == nullptr) return;
    std::vector<int32_t> rows(static_cast<size_t>(m_height));
    for (int32_t i = 0; i < m_height; ++i)
        rows[i] = i;
    DS_MergeSort(rows.data(), m_height, [this, column, sign](int32_t a, int32_t b) {
        return DS_Compare(Cell(column, a), Cell(column, b)) * sign < 0;
    });
    // Values move as raw records: nothing is copied or released twice.
    std::vector<RValue> old(m_cells, m_cells + CellCount());
    for (int32_t j = 0; j < m_height; ++j) {
        int32_t s = rows[j];
        if (s == j) continue;
        // Rows come from the snapshot because a row already overwritten may still be needed: with
        // the order 1, 2, 0, old row 0 goes to row 2 after row 0 has been replaced.
        std::memcpy(static_cast<void*>(m_cells + int64_t{j} * m_width), old.data() + int64_t{s} * m_width,
                    sizeof(RValue) * static_cast<size_t>(m_width));
    }
}

// Swaps random pairs of cells, eight rounds per cell, so 10 cells take 80 rounds. A round draws
// four numbers even when both picks are the same cell and the swap is skipped. Values stay inside
// the grid, so no proxy step is needed.
void CDS_Grid::Shuffle()
{
    int64_t cells = CellCount();
    if (cells == 0) return;
    for (int64_t n = cells * 8; n > 0; --n) {
        int32_t x1 = static_cast<int32_t>(Random_Int(m_width));
        int32_t x2 = static_cast<int32_t>(Random_Int(m_width));
        int32_t y1 = static_cast<int32_t>(Random_Int(m_height));
        int32_t y2 = static_cast<int32_t>(Random_Int(m_height));
        if (x1 == x2 && y1 == y2) continue;
        std::swap(*Cell(x1, y1), *Cell(x2, y2));
    }
}

void CDS_Grid::Copy(const CDS_Grid* source)
{
    // A self copy must stop here, because SetSize would release the cells about to be read. If
    // SetSize refuses the size, this grid is already empty and nothing is copied.
    if (source == this || source == nullptr) return;
    if (!SetSize(source->m_width, source->m_height)) return;
    DS_GCProxy* proxy = DS_EnsureProxyLike(m_proxy, DS_KIND_GRID, this, source->m_proxy);
    DsOwnerScope owner(proxy);
    int64_t n = CellCount();
    for (int64_t i = 0; i < n; ++i)
        RValue_Copy(&m_cells[i], &source->m_cells[i]);
}
