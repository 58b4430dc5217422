// Paths: computed polylines, positions along them, the path table and its built-ins, instances following a
// path with each end action, and the PATH chunk read back from the writer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RunnerFixture.h"
#include "core/ValueTestUtil.h"
#include "datapack/PathChunks.h"
#include "graphics/Path.h"
#include "runner/PathBuiltins.h"
#include "script/BuiltinFunctions.h"
#include "support/InstanceFixture.h"

namespace {

CPath* MakePath(std::vector<PathPoint> points, int32_t kind, bool closed, int32_t precision = 4)
{
    int32_t index = Path_Add();
    CPath* path = Path_Get(index);
    path->SetKind(kind);
    path->SetClosed(closed);
    path->SetPrecision(precision);
    for (const PathPoint& p : points)
        path->AddPoint(p.x, p.y, p.speed);
    return path;
}

class PathTest : public ::testing::Test
{
protected:
    void SetUp() override { Path_Init(); }
    void TearDown() override { Path_Free(); }
};

TEST_F(PathTest, ClosedStraightSquareRepeatsItsFirstPointAndMeasuresItsPerimeter)
{
    CPath* p = MakePath({{0, 0, 100}, {10, 0, 100}, {10, 10, 100}, {0, 10, 100}}, 0, true);
    ASSERT_EQ(p->ComputedCount(), 5);
    EXPECT_EQ(p->Computed(4).x, p->Computed(0).x);
    EXPECT_EQ(p->Computed(4).y, p->Computed(0).y);
    EXPECT_FLOAT_EQ(p->GetLength(), 40.0f);
    EXPECT_FLOAT_EQ(p->Computed(2).distance, 20.0f);
}

struct SmoothCase
{
    bool closed;
    int32_t precision;
    std::vector<PathPoint> points;
    int32_t computed;
};

TEST_F(PathTest, SmoothCurvePointCounts)
{
    const std::vector<PathPoint> triangle = {{0, 0, 100}, {400, 0, 100}, {400, 400, 100}};
    const SmoothCase cases[] = {
        // Open, precision 0: only the first and last control points.
        {false, 0, triangle, 2},
        // Closed with long edges: 2^4 - 1 points per control point plus the closing copy.
        {true, 4, triangle, 3 * 15 + 1},
        // Open, precision 4: first point, one piece of 15, last point.
        {false, 4, triangle, 1 + 15 + 1},
        // Control points within 4 pixels: a piece is not refined past its midpoint.
        {false, 8, {{0, 0, 100}, {3, 0, 100}, {3, 3, 100}}, 3},
    };
    for (const SmoothCase& c : cases) {
        CPath* p = MakePath(c.points, 1, c.closed, c.precision);
        EXPECT_EQ(p->ComputedCount(), c.computed) << "closed " << c.closed << " precision " << c.precision;
    }
}

TEST_F(PathTest, OpenSmoothPathStartsAndEndsOnItsControlPoints)
{
    CPath* p = MakePath({{0, 0, 50}, {400, 0, 100}, {400, 400, 150}}, 1, false, 4);
    EXPECT_EQ(p->Computed(0).x, 0.0f);
    EXPECT_EQ(p->Computed(p->ComputedCount() - 1).y, 400.0f);
    // The piece's middle point is the curve at one half: (mid01 + 2 q + mid12) / 4, speed likewise.
    const PathComputedPoint& middle = p->Computed(8);
    EXPECT_FLOAT_EQ(middle.x, (200.0f + 800.0f + 400.0f) / 4.0f);
    EXPECT_FLOAT_EQ(middle.y, (0.0f + 0.0f + 200.0f) / 4.0f);
    EXPECT_FLOAT_EQ(middle.speed, (75.0f + 200.0f + 125.0f) / 4.0f);
}

TEST_F(PathTest, PositionAlongAnOpenStraightPath)
{
    CPath* p = MakePath({{0, 0, 100}, {100, 0, 50}, {100, 100, 20}}, 0, false);
    float x, y, s;
    p->GetPosition(0.25f, &x, &y, &s);
    EXPECT_FLOAT_EQ(x, 50.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
    EXPECT_FLOAT_EQ(s, 75.0f);
    p->GetPosition(0.75f, &x, &y, &s);
    EXPECT_FLOAT_EQ(x, 100.0f);
    EXPECT_FLOAT_EQ(y, 50.0f);
    p->GetPosition(-3.0f, &x, &y, &s);
    EXPECT_EQ(x, 0.0f);
    p->GetPosition(7.0f, &x, &y, &s);
    EXPECT_EQ(y, 100.0f);
    EXPECT_EQ(s, 20.0f);
    p->GetPosition(std::nanf(""), &x, &y, &s);
    EXPECT_EQ(x, 0.0f) << "NaN reads as the start";

    CPath* empty = MakePath({}, 0, false);
    empty->GetPosition(0.5f, &x, &y, &s);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(s, 100.0f);
    CPath* single = MakePath({{7, 8, 30}}, 0, false);
    single->GetPosition(0.5f, &x, &y, &s);
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(s, 30.0f);
}

TEST_F(PathTest, EditsRecomputeAndOutOfRangeIndicesDoNothing)
{
    CPath* p = MakePath({{0, 0, 100}, {10, 0, 100}}, 0, false);
    p->InsertPoint(1, 5, 5, 100);
    EXPECT_EQ(p->GetNumber(), 3);
    EXPECT_EQ(p->GetPoint(1).y, 5.0f);
    p->InsertPoint(9, 1, 1, 1);
    p->ChangePoint(3, 1, 1, 1);
    p->DeletePoint(-1);
    EXPECT_EQ(p->GetNumber(), 3);
    EXPECT_EQ(p->GetPoint(7).x, 0.0f);
    EXPECT_EQ(p->GetPoint(7).speed, 1.0f);
    p->DeletePoint(1);
    EXPECT_FLOAT_EQ(p->GetLength(), 10.0f);
    p->Shift(3, 4);
    EXPECT_EQ(p->GetPoint(0).x, 3.0f);
    EXPECT_FLOAT_EQ(p->GetLength(), 10.0f);
    p->Reverse();
    EXPECT_EQ(p->GetPoint(0).x, 13.0f);
    p->Mirror();
    EXPECT_EQ(p->GetPoint(0).x, 3.0f);
    p->Scale(2, 1);
    EXPECT_FLOAT_EQ(p->GetLength(), 20.0f);
    p->Clear();
    EXPECT_EQ(p->GetNumber(), 0);
    EXPECT_EQ(p->GetLength(), 0.0f);
    EXPECT_FALSE(p->GetClosed());
}

TEST_F(PathTest, RotatingASquareKeepsItAndItsCentre)
{
    CPath* p = MakePath({{0, 0, 100}, {10, 0, 100}, {10, 10, 100}, {0, 10, 100}}, 0, true);
    p->Rotate(90);
    float cx, cy;
    p->GetCentre(&cx, &cy);
    EXPECT_NEAR(cx, 5.0f, 1e-4);
    EXPECT_NEAR(cy, 5.0f, 1e-4);
    // (0, 0) relative (-5, -5) goes to (cos·x + sin·y, cos·y - sin·x) = (-5, 5): the corner (0, 10).
    EXPECT_NEAR(p->GetPoint(0).x, 0.0f, 1e-4);
    EXPECT_NEAR(p->GetPoint(0).y, 10.0f, 1e-4);
    EXPECT_NEAR(p->GetLength(), 40.0f, 1e-3);
    p->Flip();
    EXPECT_NEAR(p->GetPoint(0).y, 0.0f, 1e-4);
}

TEST_F(PathTest, SettersClampKindAndPrecision)
{
    CPath* p = MakePath({}, 0, false);
    p->SetKind(5);
    EXPECT_EQ(p->GetKind(), 0);
    p->SetKind(1);
    EXPECT_EQ(p->GetKind(), 1);
    p->SetPrecision(20);
    EXPECT_EQ(p->GetPrecision(), 8);
    p->SetPrecision(-2);
    EXPECT_EQ(p->GetPrecision(), 0);
}

TEST_F(PathTest, TableNamesSlotsAndCopies)
{
    EXPECT_EQ(Path_Add(), 0);
    EXPECT_EQ(Path_Add(), 1);
    EXPECT_STREQ(Path_GetName(1), "__newpath1");
    EXPECT_EQ(Path_Find("__newpath1"), 1);
    EXPECT_EQ(Path_Find("missing"), -1);
    Path_Get(0)->AddPoint(1, 2, 3);
    int32_t copy = Path_Duplicate(0);
    EXPECT_EQ(copy, 2);
    EXPECT_STREQ(Path_GetName(2), "__newpath2");
    EXPECT_EQ(Path_Get(2)->GetPoint(0).y, 2.0f);
    EXPECT_EQ(Path_Duplicate(17), -1);
    EXPECT_TRUE(Path_Delete(1));
    EXPECT_FALSE(Path_Delete(1));
    EXPECT_STREQ(Path_GetName(1), "<undefined>");
    EXPECT_STREQ(Path_GetName(-4), "<undefined>");
    EXPECT_EQ(Path_Count(), 3);
    EXPECT_EQ(Path_CountUsed(), 2);
    EXPECT_TRUE(Path_Assign(1, 0)); // an empty destination slot gets a path
    EXPECT_EQ(Path_Get(1)->GetNumber(), 1);
    EXPECT_FALSE(Path_Assign(5, 0));
    EXPECT_FALSE(Path_Assign(0, 9));
    for (int i = 0; i < 40; ++i)
        Path_Add();
    EXPECT_EQ(Path_Count(), 43);
    EXPECT_STREQ(Path_GetName(42), "__newpath42");
}

// ---------------------------------------------------------------- built-ins

double CallPath(BuiltinRoutine f, std::vector<double> args, std::string* error = nullptr, CInstance* self = nullptr)
{
    std::vector<RValue> values;
    for (double a : args)
        values.push_back(RValue_MakeReal(a));
    RValue result = RValue_MakeUndefined();
    std::string e = valuetest::ErrorOf(
        [&] { f(result, self, nullptr, static_cast<int32_t>(values.size()), values.data()); });
    if (error != nullptr) *error = e;
    double r = RValue_Kind(&result) == KIND_REAL ? result.real : std::nan("");
    RValue_Free(&result);
    return r;
}

BuiltinRoutine Routine(const char* name)
{
    int32_t index = -1;
    if (!Code_Function_Find(name, &index)) {
        InitPathFunctions();
        if (!Code_Function_Find(name, &index)) ADD_FAILURE() << "no built-in " << name;
    }
    const BuiltinFunctionDef* def = Code_Function_Entry(index);
    return def != nullptr ? def->routine : nullptr;
}

class PathBuiltinsTest : public PathTest
{
protected:
    void SetUp() override
    {
        PathTest::SetUp();
        Code_Function_Free();
    }
    void TearDown() override
    {
        Code_Function_Free();
        PathTest::TearDown();
    }
};

TEST_F(PathBuiltinsTest, MembersReadEditAndReportMissingPaths)
{
    double p = CallPath(Routine("path_add"), {});
    ASSERT_EQ(p, 0.0);
    CallPath(Routine("path_add_point"), {p, 0, 0, 100});
    CallPath(Routine("path_add_point"), {p, 30, 40, 100});
    // A new path is closed: out and back again.
    EXPECT_EQ(CallPath(Routine("path_get_closed"), {p}), 1.0);
    EXPECT_EQ(CallPath(Routine("path_get_length"), {p}), 100.0);
    EXPECT_EQ(CallPath(Routine("path_get_number"), {p}), 2.0);
    EXPECT_EQ(CallPath(Routine("path_get_x"), {p, 0.25}), 15.0);
    EXPECT_EQ(CallPath(Routine("path_get_point_y"), {p, 1}), 40.0);
    CallPath(Routine("path_set_kind"), {p, 5});
    EXPECT_EQ(CallPath(Routine("path_get_kind"), {p}), 0.0);
    CallPath(Routine("path_set_precision"), {p, 20});
    EXPECT_EQ(CallPath(Routine("path_get_precision"), {p}), 8.0);

    // Missing paths: getters give their defaults, setters do nothing.
    EXPECT_EQ(CallPath(Routine("path_get_length"), {9}), -1.0);
    EXPECT_EQ(CallPath(Routine("path_get_closed"), {9}), 0.0);
    EXPECT_EQ(CallPath(Routine("path_exists"), {9}), 0.0);
    CallPath(Routine("path_shift"), {9, 1, 1});

    std::string error;
    CallPath(Routine("path_append"), {p, 9}, &error);
    EXPECT_NE(error.find("Appending a non-existing path."), std::string::npos) << error;
    EXPECT_EQ(CallPath(Routine("path_get_number"), {p}), 2.0);
    CallPath(Routine("path_append"), {9, p}, &error);
    EXPECT_NE(error.find("Appending to non-existing path."), std::string::npos) << error;
    CallPath(Routine("path_append"), {p, p});
    EXPECT_EQ(CallPath(Routine("path_get_number"), {p}), 4.0);
    CallPath(Routine("path_assign"), {p, p}, &error);
    EXPECT_NE(error.find("ERROR: Can not assign a path to itself!"), std::string::npos) << error;
    CallPath(Routine("path_assign"), {p, 9}, &error);
    EXPECT_NE(error.find("Error assigning a path."), std::string::npos) << error;
    CallPath(Routine("path_duplicate"), {9}, &error);
    EXPECT_NE(error.find("Trying to duplicate non-existing path."), std::string::npos) << error;
    EXPECT_EQ(CallPath(Routine("path_delete"), {p}), 1.0);
    CallPath(Routine("path_delete"), {p}, &error);
    EXPECT_NE(error.find("Trying to delete non-existing path."), std::string::npos) << error;
}

// ---------------------------------------------------------------- following

class PathFollowTest : public InstanceFixture
{
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        Path_Init();
        // 100 pixels to the right, then 100 down.
        line = Path_Add();
        Path_Get(line)->SetClosed(false);
        Path_Get(line)->AddPoint(10, 20, 100);
        Path_Get(line)->AddPoint(110, 20, 100);
        Path_Get(line)->AddPoint(110, 120, 100);
    }
    void TearDown() override
    {
        Path_Free();
        InstanceFixture::TearDown();
    }
    static CInstancePathTimeline& Record(CInstance* i) { return *i->PathTimeline(); }
    int32_t line = -1;
};

TEST_F(PathFollowTest, RelativeStartLeavesTheInstanceAndAbsoluteJumpsToTheStartingEnd)
{
    CInstance* a = Make(300, 300);
    CallPath(F_PathStart, {double(line), 4, 0, 0}, nullptr, a);
    EXPECT_EQ(a->m_x, 300.0f);
    EXPECT_EQ(Record(a).pathIndex, line);
    EXPECT_EQ(Record(a).pathXOrigin, 300.0f);

    CInstance* b = Make(300, 300, -1, 100002);
    CallPath(F_PathStart, {double(line), 4, 0, 1}, nullptr, b);
    EXPECT_EQ(b->m_x, 10.0f);
    EXPECT_EQ(b->m_y, 20.0f);
    CInstance* c = Make(300, 300, -1, 100003);
    CallPath(F_PathStart, {double(line), -4, 0, 1}, nullptr, c);
    EXPECT_EQ(c->m_x, 110.0f);
    EXPECT_EQ(c->m_y, 120.0f);
    EXPECT_EQ(Record(c).pathPosition, 1.0f);

    CallPath(F_PathEnd, {}, nullptr, b);
    EXPECT_EQ(Record(b).pathIndex, -1);
    CallPath(F_PathStart, {99, 4, 0, 1}, nullptr, b);
    EXPECT_EQ(Record(b).pathIndex, -1) << "a missing path stops following";
}

TEST_F(PathFollowTest, StepsMoveAlongThePathWithSpeedZeroedAndFacingTheTravel)
{
    CInstance* a = Make(0, 0);
    a->StartPath(line, 50, 1, 0, false, 0);
    EXPECT_FALSE(a->AdvancePath());
    EXPECT_FLOAT_EQ(Record(a).pathPosition, 0.25f);
    EXPECT_FLOAT_EQ(a->m_x, 60.0f);
    EXPECT_FLOAT_EQ(a->m_y, 20.0f);
    EXPECT_EQ(a->m_speed, 0.0f);
    EXPECT_EQ(a->m_hspeed, 0.0f);
    EXPECT_NEAR(a->m_direction, 0.0f, 1e-4);
}

struct EndCase
{
    int32_t action;
    float speed;
    float position;    // before the step
    bool ended;
    float positionAfter;
    int32_t indexAfter; // -2: still the path
    float speedAfter;
};

TEST_F(PathFollowTest, EndActions)
{
    const EndCase cases[] = {
        {0, 100, 0.8f, true, 1.0f, -1, 100},    // stop at the far end
        {0, -100, 0.2f, true, 0.0f, -1, -100},  // stop at the start end
        {1, 100, 0.9f, true, 0.0f, -2, 100},    // restart: an overshoot lands exactly on 0
        {1, -100, 0.1f, true, 1.0f, -2, -100},  // restart backwards lands on 1
        {2, 100, 0.9f, true, 0.0f, -2, 100},    // continue
        {3, 100, 0.9f, true, 1.0f, -2, -100},   // reverse at the far end
        {3, -100, 0.1f, true, 0.0f, -2, 100},   // reverse at the start end
        {7, 100, 0.9f, true, 1.0f, -1, 100},    // unknown action: to the end and stop
        {1, 0, 0.0f, false, 0.0f, -2, 0},       // speed 0 never raises the end, even at 0
        {0, 0, 1.0f, false, 1.0f, -2, 0},
    };
    int id = 100010;
    for (const EndCase& c : cases) {
        CInstance* a = Make(0, 0, -1, id++);
        a->StartPath(line, c.speed, 1, 0, true, c.action);
        a->SetPathPosition(c.position);
        bool ended = a->AdvancePath();
        SCOPED_TRACE("action " + std::to_string(c.action) + " speed " + std::to_string(c.speed));
        EXPECT_EQ(ended, c.ended);
        EXPECT_FLOAT_EQ(Record(a).pathPosition, c.positionAfter);
        EXPECT_EQ(Record(a).pathIndex, c.indexAfter == -2 ? line : c.indexAfter);
        EXPECT_EQ(Record(a).pathSpeed, c.speedAfter);
        EXPECT_TRUE(std::isfinite(a->m_x) && std::isfinite(a->m_y));
    }
}

TEST_F(PathFollowTest, ContinueMovesTheOriginByTheEndToEndOffset)
{
    CInstance* a = Make(0, 0);
    a->StartPath(line, 100, 2, 90, true, 2);
    a->SetPathPosition(0.9f);
    EXPECT_TRUE(a->AdvancePath());
    // Offset (100, 100) turned by 90 degrees, (dx cos + dy sin, dy cos - dx sin) = (100, -100), scaled by 2.
    EXPECT_NEAR(Record(a).pathXOrigin, 200.0f, 1e-3);
    EXPECT_NEAR(Record(a).pathYOrigin, -200.0f, 1e-3);
    EXPECT_NEAR(a->m_x, 200.0f, 1e-3);
    EXPECT_NEAR(a->m_y, -200.0f, 1e-3);
}

TEST_F(PathFollowTest, ScaleZeroIsRefusedAndNeverDividesBy)
{
    CInstance* a = Make(5, 6);
    a->StartPath(line, 10, 0, 0, true, 0);
    EXPECT_EQ(Record(a).pathIndex, -1) << "a zero scale is refused like a negative one";
    CInstance* b = Make(5, 6, -1, 100002);
    b->StartPath(line, 10, -1, 0, true, 0);
    EXPECT_EQ(Record(b).pathIndex, -1);

    // A scale set to 0 while following (the path_scale variable) leaves the instance where it is.
    CInstance* c = Make(5, 6, -1, 100003);
    c->StartPath(line, 10, 1, 0, true, 0);
    Record(c).pathScale = 0.0f;
    EXPECT_FALSE(c->AdvancePath());
    EXPECT_EQ(Record(c).pathPosition, 0.0f);
    EXPECT_EQ(c->m_x, 5.0f);
    EXPECT_EQ(c->m_y, 6.0f);
}

TEST_F(PathFollowTest, EmptyOrDeletedPathsAreNotFollowed)
{
    int32_t empty = Path_Add();
    CInstance* a = Make(1, 2);
    a->StartPath(empty, 10, 1, 0, false, 0);
    EXPECT_EQ(Record(a).pathIndex, -1);
    CInstance* b = Make(1, 2, -1, 100002);
    b->StartPath(line, 10, 1, 0, true, 0);
    Path_Delete(line);
    EXPECT_FALSE(b->AdvancePath());
    EXPECT_EQ(b->m_x, 1.0f);
}

// ---------------------------------------------------------------- the PATH chunk

class PathChunkTest : public RunnerFixture
{
protected:
    void TearDown() override
    {
        Path_Free();
        RunnerFixture::TearDown();
    }
    static std::vector<uint8_t> Build(const std::vector<datapack::Path>& paths)
    {
        datapack::FormWriter f;
        datapack::Gen8 g;
        datapack::WriteGEN8(f, g);
        datapack::WritePATH(f, paths);
        return f.Build();
    }
};

TEST_F(PathChunkTest, RoundTripWithAnEmptySlot)
{
    datapack::Path square;
    square.name = "pth_square";
    square.closed = true;
    square.precision = 3;
    square.points = {{0, 0, 100}, {10, 0, 50}, {10, 10, 100}, {0, 10, 100}};
    datapack::Path hole;
    hole.present = false;
    datapack::Path curve;
    curve.name = "pth_curve";
    curve.kind = 1;
    curve.precision = 12; // stored as read, not clamped
    curve.points = {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}};
    datapack::Path odd;
    odd.name = "pth_odd";
    odd.kind = 7; // neither straight nor smooth: straight
    odd.points = {{1, 1, 100}, {4, 5, 100}};
    ASSERT_TRUE(Load(Build({square, hole, curve, odd}))) << GameData_LastError();

    EXPECT_EQ(Path_Count(), 4);
    EXPECT_EQ(Path_CountUsed(), 3);
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_EQ(Path_Find("pth_curve"), 2);
    const CPath* p = Path_Get(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->GetClosed());
    EXPECT_EQ(p->GetPrecision(), 3);
    EXPECT_EQ(p->GetNumber(), 4);
    EXPECT_EQ(p->GetPoint(1).speed, 50.0f);
    EXPECT_FLOAT_EQ(p->GetLength(), 40.0f);
    EXPECT_EQ(Path_Get(2)->GetKind(), 1);
    EXPECT_EQ(Path_Get(2)->GetPrecision(), 12);
    EXPECT_GT(Path_Get(2)->ComputedCount(), 2);
    EXPECT_EQ(Path_Get(3)->GetKind(), 0);
    EXPECT_FLOAT_EQ(Path_Get(3)->GetLength(), 5.0f);
}

TEST_F(PathChunkTest, DamagedCountsAreRefusedWithAMessage)
{
    datapack::Path line;
    line.name = "pth_line";
    line.points = {{0, 0, 100}, {10, 0, 100}};
    std::vector<uint8_t> good = Build({line});
    datapack::ChunkInfo chunk{};
    for (const auto& c : datapack::ListChunks(good))
        if (c.tag == "PATH") chunk = c;
    ASSERT_GT(chunk.length, 8u);
    const uint32_t entry = GameData_U32(good.data() + chunk.offset + 4);

    struct Damage
    {
        const char* what;
        uint32_t at;
        uint32_t value;
    };
    const Damage damages[] = {
        {"slot count", chunk.offset, 0x10000000u},
        {"entry offset", chunk.offset + 4, 0xFFFFFFF0u},
        {"point count", entry + 16, 0x40000000u},
        {"point count just past the file", entry + 16, 3 + static_cast<uint32_t>(good.size())},
        {"name offset", entry, 0x7FFFFFF0u},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        ResetAll();
        std::vector<uint8_t> bad = good;
        GameData_PutU32(bad.data() + d.at, d.value);
        EXPECT_FALSE(Load(bad));
        EXPECT_FALSE(GameData_LastError().empty());
        Path_Free();
    }
}

} // namespace
