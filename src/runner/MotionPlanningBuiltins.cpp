// Built-in shells of the motion planners and the motion grids.
#include <cstdint>

#include "core/CInstance.h"
#include "core/RunTimeError.h"
#include "graphics/Path.h"
#include "library/DsGrid.h"
#include "library/DsTables.h"
#include "room/InstanceIterator.h"
#include "runner/GameBuiltins.h"
#include "runner/MotionGrid.h"
#include "runner/MotionPlanning.h"

namespace {

// The path of a path form, or null after the run-time error for an index that holds no path.
CPath* PathArgument(RValue* args, int index)
{
    // Shared by the path shells, which must stop on null without writing a result.
    const int32_t path = GameArg_Int(args, index);
    if (!Path_Exists(path)) {
        VM_ThrowError("Trying to assign to a non-existing path.");
        return nullptr;
    }
    return Path_Get(path);
}

// The -3 only fills the field: without a target flag, the planner looks at the last value alone,
// true for all instances and false for solid ones.
PlanObstacles AllOrSolid(RValue* args, int index)
{
    return PlanObstacles{false, -3, GameArg_Bool(args, index)};
}

// The target flag decides here, so the planner doesn't read the final true.
PlanObstacles Target(RValue* args, int index)
{
    return PlanObstacles{true, GameArg_Int(args, index), true};
}

// Gives scripts a truth value as the real number 1 or 0.
void SetFlag(RValue& result, bool value)
{
    Game_SetReal(result, value ? 1.0 : 0.0);
}

// ---- planners ----

void F_MpLinearStep(BUILTIN_ARGS)
{
    // A null self makes the planner return false, so the script gets 0 and no error is raised
    // here.
    SetFlag(result, Plan_LinearStep(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1),
                                    GameArg_Float(args, 2), AllOrSolid(args, 3)));
}

void F_MpLinearStepObject(BUILTIN_ARGS)
{
    // Argument 3 is a target here, where the plain form reads a flag for all or solid; the rest is
    // the same.
    SetFlag(result, Plan_LinearStep(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1),
                                    GameArg_Float(args, 2), Target(args, 3)));
}

void F_MpLinearPath(BUILTIN_ARGS)
{
    // The path comes first and shifts the other arguments by one compared with the step form. It
    // is checked before the planner runs, so a bad index moves nothing.
    CPath* path = PathArgument(args, 0);
    if (path == nullptr) return;
    SetFlag(result, Plan_LinearPath(Game_SelfInstance(self), path, GameArg_Float(args, 1), GameArg_Float(args, 2),
                                    GameArg_Float(args, 3), AllOrSolid(args, 4)));
}

void F_MpLinearPathObject(BUILTIN_ARGS)
{
    CPath* path = PathArgument(args, 0);
    if (path == nullptr) return;
    SetFlag(result, Plan_LinearPath(Game_SelfInstance(self), path, GameArg_Float(args, 1), GameArg_Float(args, 2),
                                    GameArg_Float(args, 3), Target(args, 4)));
}

void F_MpPotentialSettings(BUILTIN_ARGS)
{
    // The settings are shared by the whole game, not kept per instance: a call made for one
    // instance changes the potential steps of the others too.
    Plan_SetPotential(GameArg_Float(args, 0), GameArg_Float(args, 1), GameArg_Float(args, 2),
                      GameArg_Bool(args, 3));
}

void F_MpPotentialStep(BUILTIN_ARGS)
{
    // The result is 1 once the goal is within one step and 0 while the instance is still on its
    // way, so a script can call this every step until it gives 1.
    SetFlag(result, Plan_PotentialStep(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1),
                                       GameArg_Float(args, 2), AllOrSolid(args, 3)));
}

void F_MpPotentialStepObject(BUILTIN_ARGS)
{
    SetFlag(result, Plan_PotentialStep(Game_SelfInstance(self), GameArg_Float(args, 0), GameArg_Float(args, 1),
                                       GameArg_Float(args, 2), Target(args, 3)));
}

void F_MpPotentialPath(BUILTIN_ARGS)
{
    CPath* path = PathArgument(args, 0);
    if (path == nullptr) return;
    // Argument 4 is the length factor, which the linear form lacks; the obstacle argument
    // therefore moves to 5. A factor below 1 gives 0 and leaves the path as it was.
    SetFlag(result, Plan_PotentialPath(Game_SelfInstance(self), path, GameArg_Float(args, 1),
                                       GameArg_Float(args, 2), GameArg_Float(args, 3), GameArg_Float(args, 4),
                                       AllOrSolid(args, 5)));
}

void F_MpPotentialPathObject(BUILTIN_ARGS)
{
    CPath* path = PathArgument(args, 0);
    if (path == nullptr) return;
    SetFlag(result, Plan_PotentialPath(Game_SelfInstance(self), path, GameArg_Float(args, 1),
                                       GameArg_Float(args, 2), GameArg_Float(args, 3), GameArg_Float(args, 4),
                                       Target(args, 5)));
}

// ---- grids ----

void F_MpGridCreate(BUILTIN_ARGS)
{
    // The counts are kept in variables because the error message needs them again.
    const int32_t hcells = GameArg_Int(args, 2), vcells = GameArg_Int(args, 3);
    const int32_t id = MotionGrid_Create(GameArg_Int(args, 0), GameArg_Int(args, 1), hcells, vcells,
                                         GameArg_Int(args, 4), GameArg_Int(args, 5));
    // A negative id comes only from a grid with too many cells. Counts or cell sizes of zero or
    // less still give an id, whose grid has no cells.
    if (id < 0) {
        VM_ThrowError("mp_grid_create() - a grid of %d x %d cells is too large", hcells, vcells);
        return;
    }
    Game_SetReal(result, id);
}

void F_MpGridDestroy(BUILTIN_ARGS)
{
    MotionGrid_Destroy(GameArg_Int(args, 0));
}

void F_MpGridClearAll(BUILTIN_ARGS)
{
    // An id without a grid is ignored, here and in the other shells that change or draw a grid.
    if (CGrid* grid = MotionGrid_Get(GameArg_Int(args, 0))) grid->Clear();
}

void F_MpGridClearCell(BUILTIN_ARGS)
{
    // Cells outside the grid are ignored by Set, so the caller needs no range check.
    if (CGrid* grid = MotionGrid_Get(GameArg_Int(args, 0))) grid->Set(GameArg_Int(args, 1), GameArg_Int(args, 2), 0);
}

void F_MpGridAddCell(BUILTIN_ARGS)
{
    if (CGrid* grid = MotionGrid_Get(GameArg_Int(args, 0))) grid->Set(GameArg_Int(args, 1), GameArg_Int(args, 2), -1);
}

void F_MpGridGetCell(BUILTIN_ARGS)
{
    const CGrid* grid = MotionGrid_Get(GameArg_Int(args, 0));
    // The value -1 stands for a forbidden cell, a cell outside the grid and an id without a grid
    // alike.
    Game_SetReal(result, grid != nullptr ? grid->Get(GameArg_Int(args, 1), GameArg_Int(args, 2)) : -1);
}

// Shared by the clear and add shells, which differ only in the value written. The arguments are
// room coordinates, not cell numbers.
void RectangleArguments(RValue* args, int32_t value)
{
    if (CGrid* grid = MotionGrid_Get(GameArg_Int(args, 0)))
        grid->SetRectangle(GameArg_Int(args, 1), GameArg_Int(args, 2), GameArg_Int(args, 3), GameArg_Int(args, 4),
                           value);
}

void F_MpGridClearRectangle(BUILTIN_ARGS)
{
    RectangleArguments(args, 0);
}

void F_MpGridAddRectangle(BUILTIN_ARGS)
{
    RectangleArguments(args, -1);
}

void F_MpGridAddInstances(BUILTIN_ARGS)
{
    // All arguments are read before the null test, so they are evaluated the same way whether or
    // not the grid exists.
    CGrid* grid = MotionGrid_Get(GameArg_Int(args, 0));
    const int32_t target = GameArg_Int(args, 1);
    const bool precise = GameArg_Bool(args, 2);
    if (grid == nullptr) return;
    CInstanceIterator it;
    // Self and other are passed along so that the iterator can resolve targets that depend on the
    // caller.
    it.Init(target, self, other, false);
    for (ZBObjectBase* o = it.Current(); o != nullptr; it.Next(), o = it.Current())
        if (o->m_kind == OBJECT_KIND_INSTANCE) {
            auto* instance = static_cast<CInstance*>(o);
            // Instances marked as doomed are left out, so they don't block cells. Adding only ever
            // forbids cells: when an instance moves, its old cells stay forbidden until they are
            // cleared.
            if (!instance->Has(INSTANCE_DOOMED)) grid->AddInstance(instance, precise);
        }
}

void F_MpGridPath(BUILTIN_ARGS)
{
    CGrid* grid = MotionGrid_Get(GameArg_Int(args, 0));
    // A missing path raises an error, while a missing grid only gives 0 below.
    CPath* path = PathArgument(args, 1);
    if (path == nullptr) return;
    // The null test must stay first, as it keeps FindPath from being called without a grid. A
    // result of 0 also leaves the path unchanged.
    const bool found = grid != nullptr && grid->FindPath(path, GameArg_Int(args, 2), GameArg_Int(args, 3),
                                                         GameArg_Int(args, 4), GameArg_Int(args, 5),
                                                         GameArg_Bool(args, 6));
    SetFlag(result, found);
}

void F_MpGridDraw(BUILTIN_ARGS)
{
    if (const CGrid* grid = MotionGrid_Get(GameArg_Int(args, 0))) grid->Draw();
}

void F_MpGridToDsGrid(BUILTIN_ARGS)
{
    const CGrid* grid = MotionGrid_Get(GameArg_Int(args, 0));
    const int32_t dsIndex = GameArg_Int(args, 1);
    // Declared before the table is fetched and alive until the function returns, so it spans both
    // the lookup and the writes.
    DS_Lock lock;
    int32_t count = 0;
    CDS_Grid** table = DS_GetGridTable(&count);
    // The index is checked against the table size before it is used; a slot in range may still be
    // null, which the next test catches.
    CDS_Grid* target = dsIndex >= 0 && dsIndex < count ? table[dsIndex] : nullptr;
    if (grid == nullptr || target == nullptr) {
        VM_ThrowError("Invalid source or destination grid");
        return;
    }
    // Width must equal the horizontal cells and height the vertical ones. With equal sizes, the
    // loops below stay inside both grids, so a -1 copied there always means a forbidden cell.
    if (target->m_width != grid->m_hcells || target->m_height != grid->m_vcells || !grid->HasCells()) {
        VM_ThrowError("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
        return;
    }
    for (int32_t x = 0; x < grid->m_hcells; ++x)
        for (int32_t y = 0; y < grid->m_vcells; ++y) {
            RValue* cell = target->Cell(x, y);
            // The old value is released before it is overwritten, or whatever it holds would be
            // lost.
            RValue_Free(cell);
            *cell = RValue_MakeReal(grid->Get(x, y));
        }
}

// The number in each row is one more than the highest argument index its shell reads: mp_grid_path
// reads 0 to 6 and has 7. A shell that gains an argument needs its row changed too.
const BuiltinTableEntry kTable[] = {
    {"mp_linear_step", F_MpLinearStep, 4},
    {"mp_linear_path", F_MpLinearPath, 5},
    {"mp_linear_step_object", F_MpLinearStepObject, 4},
    {"mp_linear_path_object", F_MpLinearPathObject, 5},
    {"mp_potential_settings", F_MpPotentialSettings, 4},
    {"mp_potential_step", F_MpPotentialStep, 4},
    {"mp_potential_path", F_MpPotentialPath, 6},
    {"mp_potential_step_object", F_MpPotentialStepObject, 4},
    {"mp_potential_path_object", F_MpPotentialPathObject, 6},
    {"mp_grid_create", F_MpGridCreate, 6},
    {"mp_grid_destroy", F_MpGridDestroy, 1},
    {"mp_grid_clear_all", F_MpGridClearAll, 1},
    {"mp_grid_clear_cell", F_MpGridClearCell, 3},
    {"mp_grid_clear_rectangle", F_MpGridClearRectangle, 5},
    {"mp_grid_add_cell", F_MpGridAddCell, 3},
    {"mp_grid_get_cell", F_MpGridGetCell, 3},
    {"mp_grid_add_rectangle", F_MpGridAddRectangle, 5},
    {"mp_grid_add_instances", F_MpGridAddInstances, 3},
    {"mp_grid_path", F_MpGridPath, 7},
    {"mp_grid_draw", F_MpGridDraw, 1},
    {"mp_grid_to_ds_grid", F_MpGridToDsGrid, 2},
};

} // namespace

// The count is worked out from the array, so a new row needs no other change here.
const BuiltinTableEntry* MotionPlanningBuiltins_Table(size_t* count)
{
    *count = sizeof(kTable) / sizeof(kTable[0]);
    return kTable;
}
