#include "core/Console.h"
#include "library/DsBuiltinSupport.h"
#include "library/DsBuiltins.h"
#include "library/DsGrid.h"

// Grids belong to script code on the main thread: no lock.

namespace {

CDS_Grid* GridArg(RValue* args, int32_t n)
{
    return DS_CheckGrid(Arg_GetInt32(args, n));
}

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

enum class SetForm
{
    Plain,
    Pre,
    Post
};

void CheckedSet(RValue& result, int32_t index, int32_t x, int32_t y, const RValue* value, SetForm form)
{
    CDS_Grid* grid = DS_CheckGrid(index);
    if (grid == nullptr) return;
    if (!grid->Inside(x, y)) {
        OutputConsole.Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, x, y,
                             grid->m_width, grid->m_height);
        return;
    }
    if (form == SetForm::Post) DsResult_Copy(result, grid->Cell(x, y));
    grid->StoreCell(x, y, value);
    if (form == SetForm::Pre) DS_CopyOut(&result, value);
}

// The unchecked forms report nothing; a grid or cell that does not exist gives undefined and stores nothing,
// so a broken promise of the caller never reaches memory outside the grid.
void UncheckedGet(RValue& result, int32_t index, int32_t x, int32_t y)
{
    CDS_Grid* grid = DS_GridTable().Get(index);
    if (grid != nullptr && grid->Inside(x, y)) DsResult_Copy(result, grid->Cell(x, y));
}

void UncheckedSet(int32_t index, int32_t x, int32_t y, const RValue* value)
{
    CDS_Grid* grid = DS_GridTable().Get(index);
    if (grid != nullptr && grid->Inside(x, y)) grid->StoreCell(x, y, value);
}

void CellOp(RValue* args, int32_t op)
{
    int32_t index = Arg_GetInt32(args, 0);
    if (CDS_Grid* grid = DS_CheckGrid(index))
        grid->CellOp(index, op, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &args[3]);
}

void RegionOp(RValue* args, int32_t op)
{
    if (CDS_Grid* grid = GridArg(args, 0))
        grid->RegionOp(op, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4),
                       &args[5]);
}

void DiskOp(RValue* args, int32_t op)
{
    if (CDS_Grid* grid = GridArg(args, 0))
        grid->DiskOp(op, Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3), &args[4]);
}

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

void Stat(RValue& result, RValue* args, RegionStat fn)
{
    if (CDS_Grid* grid = GridArg(args, 0))
        (grid->*fn)(&result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                    Arg_GetInt32(args, 4));
    result.kind &= RVALUE_KIND_MASK;
}

void Stat(RValue& result, RValue* args, DiskStat fn)
{
    if (CDS_Grid* grid = GridArg(args, 0))
        (grid->*fn)(&result, Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3));
    result.kind &= RVALUE_KIND_MASK;
}

void Find(RValue& result, RValue* args, RegionFind fn)
{
    if (CDS_Grid* grid = GridArg(args, 0))
        (grid->*fn)(&result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4),
                    &args[5]);
}

void Find(RValue& result, RValue* args, DiskFind fn)
{
    if (CDS_Grid* grid = GridArg(args, 0))
        (grid->*fn)(&result, Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3), &args[4]);
}

} // namespace

DS_BUILTIN(F_DsGridCreate)
{
    DsResult_Real(result, DsGrid_Create(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1)));
}

DS_BUILTIN(F_DsGridDestroy)
{
    int32_t index = Arg_GetInt32(args, 0);
    CDS_Grid* grid = DS_CheckGrid(index);
    if (grid == nullptr) return;
    DS_GridTable().slots[index] = nullptr;
    delete grid;
}

DS_BUILTIN(F_DsGridCopy)
{
    CDS_Grid* destination = GridArg(args, 0);
    if (destination == nullptr) return;
    CDS_Grid* source = GridArg(args, 1);
    if (source == nullptr) return;
    destination->Copy(source);
}

DS_BUILTIN(F_DsGridResize)
{
    if (CDS_Grid* grid = GridArg(args, 0)) grid->Resize(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

DS_BUILTIN(F_DsGridWidth)
{
    DsResult_Real(result, 0);
    if (CDS_Grid* grid = GridArg(args, 0)) result.real = grid->m_width;
}

DS_BUILTIN(F_DsGridHeight)
{
    DsResult_Real(result, 0);
    if (CDS_Grid* grid = GridArg(args, 0)) result.real = grid->m_height;
}

DS_BUILTIN(F_DsGridClear)
{
    if (CDS_Grid* grid = GridArg(args, 0)) grid->Clear(&args[1]);
}

DS_BUILTIN(F_DsGridGet)
{
    CheckedGet(result, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

DS_BUILTIN(F_DsGridSet)
{
    CheckedSet(result, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &args[3], SetForm::Plain);
}

DS_BUILTIN(F_DsGridGetUnchecked)
{
    UncheckedGet(result, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

DS_BUILTIN(F_DsGridSetUnchecked)
{
    UncheckedSet(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &args[3]);
}

DS_BUILTIN(F_DsGridSetPre)
{
    CheckedSet(result, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &args[3], SetForm::Pre);
}

DS_BUILTIN(F_DsGridSetPost)
{
    CheckedSet(result, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &args[3], SetForm::Post);
}

DS_BUILTIN(F_DsGridAdd)
{
    CellOp(args, DS_OP_ADD);
}
DS_BUILTIN(F_DsGridMultiply)
{
    CellOp(args, DS_OP_MULTIPLY);
}
DS_BUILTIN(F_DsGridSetRegion)
{
    RegionOp(args, DS_OP_SET);
}
DS_BUILTIN(F_DsGridAddRegion)
{
    RegionOp(args, DS_OP_ADD);
}
DS_BUILTIN(F_DsGridMultiplyRegion)
{
    RegionOp(args, DS_OP_MULTIPLY);
}
DS_BUILTIN(F_DsGridSetDisk)
{
    DiskOp(args, DS_OP_SET);
}
DS_BUILTIN(F_DsGridAddDisk)
{
    DiskOp(args, DS_OP_ADD);
}
DS_BUILTIN(F_DsGridMultiplyDisk)
{
    DiskOp(args, DS_OP_MULTIPLY);
}
DS_BUILTIN(F_DsGridSetGridRegion)
{
    GridRegionOp(args, DS_OP_SET);
}
DS_BUILTIN(F_DsGridAddGridRegion)
{
    GridRegionOp(args, DS_OP_ADD);
}
DS_BUILTIN(F_DsGridMultiplyGridRegion)
{
    GridRegionOp(args, DS_OP_MULTIPLY);
}
DS_BUILTIN(F_DsGridGetSum)
{
    Stat(result, args, &CDS_Grid::GetSum);
}
DS_BUILTIN(F_DsGridGetMax)
{
    Stat(result, args, &CDS_Grid::GetMax);
}
DS_BUILTIN(F_DsGridGetMin)
{
    Stat(result, args, &CDS_Grid::GetMin);
}
DS_BUILTIN(F_DsGridGetMean)
{
    Stat(result, args, &CDS_Grid::GetMean);
}
DS_BUILTIN(F_DsGridGetDiskSum)
{
    Stat(result, args, &CDS_Grid::GetDiskSum);
}
DS_BUILTIN(F_DsGridGetDiskMax)
{
    Stat(result, args, &CDS_Grid::GetDiskMax);
}
DS_BUILTIN(F_DsGridGetDiskMin)
{
    Stat(result, args, &CDS_Grid::GetDiskMin);
}
DS_BUILTIN(F_DsGridGetDiskMean)
{
    Stat(result, args, &CDS_Grid::GetDiskMean);
}
DS_BUILTIN(F_DsGridValueExists)
{
    Find(result, args, &CDS_Grid::ValueExists);
}
DS_BUILTIN(F_DsGridValueX)
{
    Find(result, args, &CDS_Grid::ValueX);
}
DS_BUILTIN(F_DsGridValueY)
{
    Find(result, args, &CDS_Grid::ValueY);
}
DS_BUILTIN(F_DsGridValueDiskExists)
{
    Find(result, args, &CDS_Grid::ValueDiskExists);
}
DS_BUILTIN(F_DsGridValueDiskX)
{
    Find(result, args, &CDS_Grid::ValueDiskX);
}
DS_BUILTIN(F_DsGridValueDiskY)
{
    Find(result, args, &CDS_Grid::ValueDiskY);
}

DS_BUILTIN(F_DsGridShuffle)
{
    if (CDS_Grid* grid = GridArg(args, 0)) grid->Shuffle();
}

DS_BUILTIN(F_DsGridWrite)
{
    if (CDS_Grid* grid = GridArg(args, 0)) DsResult_TakeText(result, grid->WriteText());
}

DS_BUILTIN(F_DsGridRead)
{
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    if (!grid->ReadText(text, DsArg_LegacyInt(argc, args))) OutputConsole_DsReadFailed("ds_grid_read");
}

DS_BUILTIN(F_DsGridSort)
{
    if (CDS_Grid* grid = GridArg(args, 0)) grid->SortColumn(Arg_GetInt32(args, 1), Arg_GetBool(args, 2) ? 1 : -1);
}

// ---- entry points of compiled game code ----

int32_t DsGrid_Create(int32_t width, int32_t height)
{
    CDS_Grid* grid = new CDS_Grid(width, height);
    int32_t index = DS_GridTable().AllocIndex();
    DS_GridTable().slots[index] = grid;
    return index;
}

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
        RValue unused = RValue_MakeUndefined();
        CheckedSet(unused, grid, x, y, value, SetForm::Plain);
        RValue_Free(&unused);
    } else {
        UncheckedSet(grid, x, y, value);
    }
}
