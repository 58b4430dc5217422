/*
 * Carries out the grid calls of scripts and of compiled game code on CDS_Grid objects, which live
 * in DS_GridTable and are named by their slot number. A script call arrives as an array of
 * RValues; a thin F_ function passes it to a shared helper, which looks up the grid, unpacks the
 * remaining arguments and calls the matching CDS_Grid method. If the lookup fails, no cell is read
 * or written. Creation fills a table slot and destruction empties it. Single cells can be read and
 * written in a checked form, which reports bad coordinates, and in an unchecked one, which stays
 * silent.
 */
#include <cmath>
#include <cstdint>

#include "core/Console.h"
#include "core/RunTimeError.h"
#include "library/DsBuiltinSupport.h"
#include "library/DsBuiltins.h"
#include "library/DsGrid.h"

// Grids belong to script code on the main thread: no lock.

namespace {

CDS_Grid* GridArg(RValue* args, int32_t n)
{
    return DS_CheckGrid(Arg_GetInt32(args, n));
}

// Result is left untouched when the grid is missing or the cell lies outside it, so the caller
// must hand in an initialised value.
void CheckedGet(RValue& result, int32_t index, int32_t x, int32_t y)
{
    CDS_Grid* grid = DS_CheckGrid(index);
    if (grid == nullptr) return;
    if (grid->Inside(x, y)) {
        DsResult_Copy(result, grid->Cell(x, y));
        return;
    }
    OutputConsole.Output("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n", index, x, y, grid->m_width,
                         grid->m_height);
}

// Selects what a checked write hands back: Plain nothing, Pre the value just written, Post the
// value the cell held before. Writing 7 over 3 therefore answers 7 with Pre and 3 with Post.
enum class SetForm
{
    Plain,
    Pre,
    Post
};

// A write outside the grid is reported and dropped, and result then stays as it was, whichever
// form was asked for.
void CheckedSet(RValue& result, int32_t index, int32_t x, int32_t y, const RValue* value, SetForm form)
{
    CDS_Grid* grid = DS_CheckGrid(index);
    if (grid == nullptr) return;
    if (!grid->Inside(x, y)) {
        OutputConsole.Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, x, y,
                             grid->m_width, grid->m_height);
        return;
    }
    // The old content has to be taken here, because StoreCell replaces it on the next line.
    if (form == SetForm::Post) DsResult_Copy(result, grid->Cell(x, y));
    grid->StoreCell(x, y, value);
    if (form == SetForm::Pre) DS_CopyOut(&result, value);
}

// The unchecked forms report nothing; a grid or cell that does not exist gives undefined and stores nothing,
// so a broken promise of the caller never reaches memory outside the grid.
void UncheckedGet(RValue& result, int32_t index, int32_t x, int32_t y)
{
    // The table is asked directly instead of through DS_CheckGrid, and a null answer simply ends
    // the call.
    CDS_Grid* grid = DS_GridTable().Get(index);
    if (grid != nullptr && grid->Inside(x, y)) DsResult_Copy(result, grid->Cell(x, y));
}

// A size a script asks for: a whole number of cells from 0 up, at most CDS_Grid::kMaxCells cells in all. A
// negative, not-a-number, infinite or too large size raises a run-time error naming the built-in and is
// refused; true when it was.
bool GridSizeRefused(const char* name, double width, double height)
{
    // Truncation comes before the sign test, so -0.5 counts as 0 and passes while -1.0 is refused.
    // The finite test is needed because a not-a-number compares false with everything and would
    // slip past the sign tests.
    if (!std::isfinite(width) || !std::isfinite(height) || std::trunc(width) < 0 || std::trunc(height) < 0) {
        VM_ThrowError("%s :: size %g x %g is not a number of cells of 0 or more", name, width, height);
        return true;
    }
    const double w = std::trunc(width), h = std::trunc(height);
    // The limits are tested on doubles, before a caller narrows to int32: 70000 x 70000 is
    // 4,900,000,000, more than a 32-bit product can hold. A side of 0 skips the product test, yet
    // the other side must still fit an int32.
    if (w > INT32_MAX || h > INT32_MAX || (w > 0 && h > 0 && w * h > static_cast<double>(CDS_Grid::kMaxCells))) {
        VM_ThrowError("%s :: size %.0f x %.0f is too large (at most %lld cells)", name, w, h,
                      static_cast<long long>(CDS_Grid::kMaxCells));
        return true;
    }
    return false;
}

void UncheckedSet(int32_t index, int32_t x, int32_t y, const RValue* value)
{
    CDS_Grid* grid = DS_GridTable().Get(index);
    if (grid != nullptr && grid->Inside(x, y)) grid->StoreCell(x, y, value);
}

// The operand is args[3], after the grid and two whole numbers. Unlike the region and disk
// helpers, this one also passes the grid's index to the method.
void CellOp(RValue* args, int32_t op)
{
    int32_t index = Arg_GetInt32(args, 0);
    if (CDS_Grid* grid = DS_CheckGrid(index))
        grid->CellOp(index, op, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &args[3]);
}

// Four whole numbers describe the region, so the operand sits at args[5]; reading it from another
// position would take a coordinate for the value.
void RegionOp(RValue* args, int32_t op)
{
    if (CDS_Grid* grid = GridArg(args, 0))
        grid->RegionOp(op, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4),
                       &args[5]);
}

// The three disk numbers are read as reals, so 2.5 reaches the method as 2.5, and the operand
// follows them at args[4].
void DiskOp(RValue* args, int32_t op)
{
    if (CDS_Grid* grid = GridArg(args, 0))
        grid->DiskOp(op, Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3), &args[4]);
}

// The grid that is changed comes first in args and the grid read from second. Both are looked up
// before the operation starts, so a bad source leaves the target unchanged.
void GridRegionOp(RValue* args, int32_t op)
{
    CDS_Grid* target = GridArg(args, 0);
    if (target == nullptr) return;
    CDS_Grid* source = GridArg(args, 1);
    if (source == nullptr) return;
    target->GridRegionOp(op, source, Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4),
                         Arg_GetInt32(args, 5), Arg_GetInt32(args, 6), Arg_GetInt32(args, 7));
}

using RegionStat = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t) const;
using DiskStat = void (CDS_Grid::*)(RValue*, double, double, double) const;
using RegionFind = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t, const RValue*) const;
using DiskFind = void (CDS_Grid::*)(RValue*, double, double, double, const RValue*) const;

// Runs the region statistic that fn points at with four whole numbers. The type of the member
// pointer picks the overload, so GetSum comes here and GetDiskSum goes to the one that reads three
// reals.
void Stat(RValue& result, RValue* args, RegionStat fn)
{
    if (CDS_Grid* grid = GridArg(args, 0))
        (grid->*fn)(&result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                    Arg_GetInt32(args, 4));
    // Bits outside the kind mask are dropped from the answer. This also runs after a failed
    // lookup, so result.kind must already be initialised.
    result.kind &= RVALUE_KIND_MASK;
}

void Stat(RValue& result, RValue* args, DiskStat fn)
{
    if (CDS_Grid* grid = GridArg(args, 0))
        (grid->*fn)(&result, Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3));
    result.kind &= RVALUE_KIND_MASK;
}

// Works like the region form of Stat, with the value searched for at args[5]; the kind bits of the
// answer are left as the method set them.
void Find(RValue& result, RValue* args, RegionFind fn)
{
    if (CDS_Grid* grid = GridArg(args, 0))
        (grid->*fn)(&result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4),
                    &args[5]);
}

// A disk takes three numbers, not four, so the value searched for is args[4].
void Find(RValue& result, RValue* args, DiskFind fn)
{
    if (CDS_Grid* grid = GridArg(args, 0))
        (grid->*fn)(&result, Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3), &args[4]);
}

} // namespace

void F_DsGridCreate(BUILTIN_ARGS)
{
    const double width = Arg_GetReal(args, 0), height = Arg_GetReal(args, 1);
    // The check must come before the casts below, since converting a double outside the int32
    // range is undefined in C++.
    if (GridSizeRefused("ds_grid_create", width, height)) return;
    // DsGrid_Create runs the same check again on the truncated sizes, which pass it, so a size is
    // refused with one error and not two. A width of 3.9 creates 3 columns.
    DsResult_Real(result, DsGrid_Create(static_cast<int32_t>(width), static_cast<int32_t>(height)));
}

void F_DsGridDestroy(BUILTIN_ARGS)
{
    int32_t index = Arg_GetInt32(args, 0);
    CDS_Grid* grid = DS_CheckGrid(index);
    if (grid == nullptr) return;
    // The slot is emptied before the object is deleted, so the table does not keep a pointer to
    // freed memory.
    DS_GridTable().Clear(index);
    delete grid;
}

void F_DsGridCopy(BUILTIN_ARGS)
{
    CDS_Grid* destination = GridArg(args, 0);
    if (destination == nullptr) return;
    CDS_Grid* source = GridArg(args, 1);
    if (source == nullptr) return;
    destination->Copy(source);
}

void F_DsGridResize(BUILTIN_ARGS)
{
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const double width = Arg_GetReal(args, 1), height = Arg_GetReal(args, 2);
    // A refused size returns before Resize, and the grid keeps its cells and dimensions.
    if (GridSizeRefused("ds_grid_resize", width, height)) return;
    grid->Resize(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

void F_DsGridWidth(BUILTIN_ARGS)
{
    // Preset so that a failed lookup answers 0; on success just the number is replaced, as the
    // kind is already real.
    DsResult_Real(result, 0);
    if (CDS_Grid* grid = GridArg(args, 0)) result.real = grid->m_width;
}

void F_DsGridHeight(BUILTIN_ARGS)
{
    DsResult_Real(result, 0);
    if (CDS_Grid* grid = GridArg(args, 0)) result.real = grid->m_height;
}

void F_DsGridClear(BUILTIN_ARGS)
{
    if (CDS_Grid* grid = GridArg(args, 0)) grid->Clear(&args[1]);
}

void F_DsGridGet(BUILTIN_ARGS)
{
    CheckedGet(result, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

void F_DsGridSet(BUILTIN_ARGS)
{
    CheckedSet(result, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &args[3], SetForm::Plain);
}

// Skips the bounds message whatever g_DsRunTimeChecks says; that switch affects DsGrid_Get and
// DsGrid_Set below, not the script built-ins.
void F_DsGridGetUnchecked(BUILTIN_ARGS)
{
    UncheckedGet(result, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

void F_DsGridSetUnchecked(BUILTIN_ARGS)
{
    UncheckedSet(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &args[3]);
}

void F_DsGridSetPre(BUILTIN_ARGS)
{
    CheckedSet(result, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &args[3], SetForm::Pre);
}

void F_DsGridSetPost(BUILTIN_ARGS)
{
    CheckedSet(result, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &args[3], SetForm::Post);
}

// The built-ins from here to the grid-region group differ in two choices: the helper fixes the
// argument layout, and the DS_OP_ constant fixes what happens to the cells.
void F_DsGridAdd(BUILTIN_ARGS)
{
    CellOp(args, DS_OP_ADD);
}
void F_DsGridMultiply(BUILTIN_ARGS)
{
    CellOp(args, DS_OP_MULTIPLY);
}
void F_DsGridSetRegion(BUILTIN_ARGS)
{
    RegionOp(args, DS_OP_SET);
}
void F_DsGridAddRegion(BUILTIN_ARGS)
{
    RegionOp(args, DS_OP_ADD);
}
void F_DsGridMultiplyRegion(BUILTIN_ARGS)
{
    RegionOp(args, DS_OP_MULTIPLY);
}
void F_DsGridSetDisk(BUILTIN_ARGS)
{
    DiskOp(args, DS_OP_SET);
}
void F_DsGridAddDisk(BUILTIN_ARGS)
{
    DiskOp(args, DS_OP_ADD);
}
void F_DsGridMultiplyDisk(BUILTIN_ARGS)
{
    DiskOp(args, DS_OP_MULTIPLY);
}
void F_DsGridSetGridRegion(BUILTIN_ARGS)
{
    GridRegionOp(args, DS_OP_SET);
}
void F_DsGridAddGridRegion(BUILTIN_ARGS)
{
    GridRegionOp(args, DS_OP_ADD);
}
void F_DsGridMultiplyGridRegion(BUILTIN_ARGS)
{
    GridRegionOp(args, DS_OP_MULTIPLY);
}
void F_DsGridGetSum(BUILTIN_ARGS)
{
    Stat(result, args, &CDS_Grid::GetSum);
}
void F_DsGridGetMax(BUILTIN_ARGS)
{
    Stat(result, args, &CDS_Grid::GetMax);
}
void F_DsGridGetMin(BUILTIN_ARGS)
{
    Stat(result, args, &CDS_Grid::GetMin);
}
void F_DsGridGetMean(BUILTIN_ARGS)
{
    Stat(result, args, &CDS_Grid::GetMean);
}
void F_DsGridGetDiskSum(BUILTIN_ARGS)
{
    Stat(result, args, &CDS_Grid::GetDiskSum);
}
void F_DsGridGetDiskMax(BUILTIN_ARGS)
{
    Stat(result, args, &CDS_Grid::GetDiskMax);
}
void F_DsGridGetDiskMin(BUILTIN_ARGS)
{
    Stat(result, args, &CDS_Grid::GetDiskMin);
}
void F_DsGridGetDiskMean(BUILTIN_ARGS)
{
    Stat(result, args, &CDS_Grid::GetDiskMean);
}
void F_DsGridValueExists(BUILTIN_ARGS)
{
    Find(result, args, &CDS_Grid::ValueExists);
}
void F_DsGridValueX(BUILTIN_ARGS)
{
    Find(result, args, &CDS_Grid::ValueX);
}
void F_DsGridValueY(BUILTIN_ARGS)
{
    Find(result, args, &CDS_Grid::ValueY);
}
void F_DsGridValueDiskExists(BUILTIN_ARGS)
{
    Find(result, args, &CDS_Grid::ValueDiskExists);
}
void F_DsGridValueDiskX(BUILTIN_ARGS)
{
    Find(result, args, &CDS_Grid::ValueDiskX);
}
void F_DsGridValueDiskY(BUILTIN_ARGS)
{
    Find(result, args, &CDS_Grid::ValueDiskY);
}

void F_DsGridShuffle(BUILTIN_ARGS)
{
    if (CDS_Grid* grid = GridArg(args, 0)) grid->Shuffle();
}

void F_DsGridWrite(BUILTIN_ARGS)
{
    if (CDS_Grid* grid = GridArg(args, 0)) DsResult_TakeText(result, grid->WriteText());
}

void F_DsGridRead(BUILTIN_ARGS)
{
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    // Nothing is returned to the script on bad text; the failure shows up as a console message
    // under the built-in's name.
    if (!grid->ReadText(text, DsArg_LegacyInt(argc, args))) OutputConsole_DsReadFailed("ds_grid_read");
}

void F_DsGridSort(BUILTIN_ARGS)
{
    // The script's ascending flag becomes a direction for SortColumn: true gives 1, false gives
    // -1.
    if (CDS_Grid* grid = GridArg(args, 0)) grid->SortColumn(Arg_GetInt32(args, 1), Arg_GetBool(args, 2) ? 1 : -1);
}

// ---- entry points of compiled game code ----

int32_t DsGrid_Create(int32_t width, int32_t height)
{
    // Compiled code reaches this without going through F_DsGridCreate, so the size is checked here
    // as well; a refusal answers -1 and takes no table slot.
    if (GridSizeRefused("ds_grid_create", width, height)) return -1;
    CDS_Grid* grid = new CDS_Grid(width, height);
    int32_t index = DS_GridTable().AllocIndex();
    DS_GridTable().Set(index, grid);
    return index;
}

// Returns the pointer it was given so that the call can be used inside an expression. On a miss
// *result is not written, so it must be initialised beforehand.
RValue* DsGrid_Get(RValue* result, int32_t grid, int32_t x, int32_t y)
{
    if (g_DsRunTimeChecks)
        CheckedGet(*result, grid, x, y);
    else
        UncheckedGet(*result, grid, x, y);
    return result;
}

void DsGrid_Set(int32_t grid, int32_t x, int32_t y, const RValue* value)
{
    if (g_DsRunTimeChecks) {
        // CheckedSet needs somewhere to put an answer; the Plain form writes none, so this
        // placeholder stays undefined.
        RValue unused = RValue_MakeUndefined();
        CheckedSet(unused, grid, x, y, value, SetForm::Plain);
        RValue_Free(&unused);
    } else {
        UncheckedSet(grid, x, y, value);
    }
}
