// Motion grids and the linear and potential planners, through their built-ins, over instances of the collision
// fixture (sprite 0 is a 16 x 16 box with its origin at the top left).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "graphics/Path.h"
#include "library/DsBuiltins.h"
#include "library/DsGrid.h"
#include "library/DsTables.h"
#include "room/CollisionFixture.h"
#include "room/ObjectTypes.h"
#include "runner/MotionGrid.h"
#include "runner/MotionPlanning.h"

namespace {

class MotionPlanning : public CollisionFixture
{
protected:
    void SetUp() override
    {
        CollisionFixture::SetUp();
        m_path = Path_Add();
        Plan_SetPotential(30, 10, 3, true);
    }
    void TearDown() override
    {
        MotionGrid_FreeAll();
        Path_Init();
        CollisionFixture::TearDown();
    }
    std::vector<std::pair<float, float>> Points() const
    {
        std::vector<std::pair<float, float>> out;
        const CPath* path = Path_Get(m_path);
        for (int32_t i = 0; i < path->GetNumber(); ++i)
            out.emplace_back(path->GetPoint(i).x, path->GetPoint(i).y);
        return out;
    }
    std::vector<double> Cells(double grid, int32_t h, int32_t v)
    {
        std::vector<double> out;
        for (int32_t x = 0; x < h; ++x)
            for (int32_t y = 0; y < v; ++y)
                out.push_back(Call("mp_grid_get_cell", {R(grid), R(x), R(y)}));
        return out;
    }
    int32_t m_path = -1;
};

using Pts = std::vector<std::pair<float, float>>;

TEST_F(MotionPlanning, GridPathsGoRoundForbiddenCellsThroughCellCentres)
{
    // 5 x 3 cells of 10 x 10 from (100, 50); a wall down column 2 leaves only its bottom cell open.
    const double g = Call("mp_grid_create", {R(100), R(50), R(5), R(3), R(10), R(10)});
    Call("mp_grid_add_cell", {R(g), R(2), R(0)});
    Call("mp_grid_add_rectangle", {R(g), R(129), R(69), R(121), R(60)}); // corners swapped: cell (2, 1)
    EXPECT_EQ(Call("mp_grid_get_cell", {R(g), R(2), R(1)}), -1.0);
    EXPECT_EQ(Call("mp_grid_get_cell", {R(g), R(9), R(9)}), -1.0);

    ASSERT_EQ(Call("mp_grid_path", {R(g), R(m_path), R(101), R(51), R(148), R(52), R(0)}), 1.0);
    // The walk back from the goal takes the first neighbour one step nearer: left, right, up, down.
    EXPECT_EQ(Points(), (Pts{{101, 51}, {105, 65}, {105, 75}, {115, 75}, {125, 75}, {135, 75}, {135, 65},
                             {135, 55}, {148, 52}}));
    // Search values never stay in the cells.
    for (double c : Cells(g, 5, 3))
        EXPECT_TRUE(c == 0.0 || c == -1.0);

    // With diagonals the corners are cut where both cells beside the step were free.
    ASSERT_EQ(Call("mp_grid_path", {R(g), R(m_path), R(101), R(51), R(148), R(52), R(1)}), 1.0);
    EXPECT_EQ(Points(), (Pts{{101, 51}, {115, 65}, {115, 75}, {125, 75}, {135, 75}, {145, 65}, {148, 52}}));

    // The same cell: start and goal; a forbidden or outside end: 0 and the path left alone.
    ASSERT_EQ(Call("mp_grid_path", {R(g), R(m_path), R(101), R(51), R(108), R(58), R(0)}), 1.0);
    EXPECT_EQ(Points(), (Pts{{101, 51}, {108, 58}}));
    EXPECT_EQ(Call("mp_grid_path", {R(g), R(m_path), R(101), R(51), R(125), R(55), R(0)}), 0.0);
    EXPECT_EQ(Call("mp_grid_path", {R(g), R(m_path), R(101), R(51), R(150), R(55), R(0)}), 0.0);
    EXPECT_EQ(Points(), (Pts{{101, 51}, {108, 58}}));
    // Walled off entirely: no path.
    Call("mp_grid_add_cell", {R(g), R(2), R(2)});
    EXPECT_EQ(Call("mp_grid_path", {R(g), R(m_path), R(101), R(51), R(148), R(52), R(1)}), 0.0);
}

TEST_F(MotionPlanning, ALargeSearchGrowsTheSharedQueueAndStillFindsThePath)
{
    // From the middle of an open grid the search front grows past 4096 cells at once.
    const double g = Call("mp_grid_create", {R(0), R(0), R(2200), R(2200), R(1), R(1)});
    ASSERT_EQ(Call("mp_grid_path", {R(g), R(m_path), R(1100), R(1100), R(0), R(0), R(0)}), 1.0);
    EXPECT_EQ(MotionGrid_QueueCapacity(), 8192);
    // 2200 steps: the start point, 2199 cell centres and the goal point.
    EXPECT_EQ(Path_Get(m_path)->GetNumber(), 2201);
    EXPECT_EQ(Call("mp_grid_get_cell", {R(g), R(1100), R(1099)}), 0.0);
}

TEST_F(MotionPlanning, BadGridsAreRefusedOrHoldNoCells)
{
    // No cells or no cell size: a grid that is never searched, edited nor divided by.
    const double flat = Call("mp_grid_create", {R(0), R(0), R(4), R(4), R(0), R(8)});
    Call("mp_grid_add_rectangle", {R(flat), R(0), R(0), R(100), R(100)});
    EXPECT_EQ(Call("mp_grid_get_cell", {R(flat), R(0), R(0)}), -1.0);
    EXPECT_EQ(Call("mp_grid_path", {R(flat), R(m_path), R(1), R(1), R(2), R(2), R(0)}), 0.0);
    const double negative = Call("mp_grid_create", {R(0), R(0), R(-5), R(3), R(8), R(8)});
    EXPECT_EQ(Call("mp_grid_path", {R(negative), R(m_path), R(1), R(1), R(2), R(2), R(0)}), 0.0);
    // A grid past the cell limit is an error, not an allocation without bound.
    VM_SetErrorsSilenced(true);
    Call("mp_grid_create", {R(0), R(0), R(1 << 20), R(1 << 20), R(1), R(1)});
    EXPECT_TRUE(VM_IsErrorNoted());
    VM_SetErrorsSilenced(false);
    VM_SetErrorNoted(false);
    EXPECT_EQ(MotionGrid_CountUsed(), 2);
    // A missing path is the run-time error.
    VM_SetErrorsSilenced(true);
    Call("mp_grid_path", {R(flat), R(99), R(1), R(1), R(2), R(2), R(0)});
    EXPECT_TRUE(VM_IsErrorNoted());
    VM_SetErrorsSilenced(false);
}

TEST_F(MotionPlanning, InstancesForbidTheCellsTheirBoxesTouch)
{
    const int32_t type = AddType({});
    Spawn(12, 12, type); // box 12..27
    const double g = Call("mp_grid_create", {R(0), R(0), R(4), R(4), R(10), R(10)});
    Call("mp_grid_add_instances", {R(g), R(type), R(0)});
    EXPECT_EQ(Cells(g, 4, 4), (std::vector<double>{0, 0, 0, 0, 0, -1, -1, 0, 0, -1, -1, 0, 0, 0, 0, 0}));
    const int32_t ds = DsGrid_Create(4, 4);
    Call("mp_grid_to_ds_grid", {R(g), R(ds)});
    DS_Lock lock;
    int32_t count = 0;
    CDS_Grid* grid = DS_GetGridTable(&count)[ds];
    EXPECT_EQ(grid->Cell(1, 2)->real, -1.0);
    EXPECT_EQ(grid->Cell(0, 2)->real, 0.0);
}

TEST_F(MotionPlanning, TheLinearPlannerStopsAtObstaclesAndItsPathPutsTheInstanceBack)
{
    const int32_t mover = AddType({}, 1);
    const int32_t wall = AddType({}, 0, OBJECT_SOLID);
    CInstance* me = Spawn(0, 0, mover);
    // Within one step: onto the goal, 1.
    EXPECT_EQ(Call("mp_linear_step", {R(3), R(0), R(5), R(0)}, me), 1.0);
    EXPECT_FLOAT_EQ(me->m_x, 3.0f);
    // A solid wall at 40..55: the path ends before it with 0, and the instance is back where it was.
    Spawn(40, 0, wall);
    EXPECT_EQ(Call("mp_linear_path", {R(m_path), R(100), R(0), R(10), R(0)}, me), 0.0);
    const Pts points = Points();
    ASSERT_GE(points.size(), 2u);
    EXPECT_FLOAT_EQ(points.back().first, 23.0f); // 23 + 8 reaches 31, 33 would meet the wall
    EXPECT_FLOAT_EQ(me->m_x, 3.0f);
    // Blocked one step short of the goal: no move, still 1.
    me->SetPosition(27, 0);
    EXPECT_EQ(Call("mp_linear_step_object", {R(35), R(0), R(10), R(wall)}, me), 1.0);
    EXPECT_FLOAT_EQ(me->m_x, 27.0f);
}

TEST_F(MotionPlanning, PotentialSettingsAndTheTurnOnTheSpot)
{
    Call("mp_potential_settings", {R(0), R(0), R(0), R(1)});
    EXPECT_EQ(Plan_Potential().maxRotation, 1.0f);
    EXPECT_EQ(Plan_Potential().rotationStep, 1.0f);
    EXPECT_EQ(Plan_Potential().lookAhead, 1.0f);
    Call("mp_potential_settings", {R(30), R(10), R(3), R(1)});

    const int32_t mover = AddType({}, 1);
    const int32_t wall = AddType({}, 0, OBJECT_SOLID);
    CInstance* me = Spawn(0, 100, mover);
    // A wall across the way, tall enough that no direction within 30 degrees is free.
    for (int32_t y = 0; y <= 208; y += 16)
        Spawn(20, static_cast<float>(y), wall);
    EXPECT_EQ(Call("mp_potential_step", {R(200), R(108), R(5), R(0)}, me), 0.0);
    EXPECT_FLOAT_EQ(me->m_x, 0.0f);
    EXPECT_FLOAT_EQ(me->m_direction, 30.0f);
    // Path forms: a factor below 1 at once, and giving up when the path grows longer than allowed.
    EXPECT_EQ(Call("mp_potential_path", {R(m_path), R(200), R(108), R(5), R(0.5), R(0)}, me), 0.0);
    EXPECT_EQ(Call("mp_potential_path", {R(m_path), R(200), R(108), R(5), R(1), R(0)}, me), 0.0);
    EXPECT_FLOAT_EQ(me->m_x, 0.0f);
    EXPECT_FLOAT_EQ(me->m_y, 100.0f);
    // In the open the potential path reaches its goal.
    me->SetPosition(100, 300);
    me->SetDirection(0);
    EXPECT_EQ(Call("mp_potential_path", {R(m_path), R(160), R(300), R(5), R(2), R(0)}, me), 1.0);
    EXPECT_EQ(Points().back(), (std::pair<float, float>{160, 300}));
}

} // namespace
