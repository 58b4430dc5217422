/*
 * Checks CDS_Grid on small grids whose contents are known in advance. A typical test fills cells
 * with StoreCell or a bulk operation, runs the operation under test and compares sizes, sums or
 * cells. Cells are compared through Describe, whose text names the kind along with the value. The
 * tests that compare sums rely on fresh cells holding real 0. Messages are captured from stdout,
 * and one capture must end before the next begins.
 */
#include <string>

#include "DsTestSupport.h"
#include "library/DsGrid.h"

using dstest::Describe;
using dstest::Val;

namespace {

class DsGridTest : public DsFixture
{
protected:
    // Reads m_width at the time of the call, so after a Resize it covers the new width. A
    // semicolon follows each cell, the last included.
    static std::string Row(const CDS_Grid& g, int32_t y)
    {
        std::string s;
        for (int32_t x = 0; x < g.m_width; ++x)
            s += Describe(g.Cell(x, y)) + ";";
        return s;
    }
};

TEST_F(DsGridTest, CellsAreStoredRowAfterRowAndResizeKeepsTheCorner)
{
    CDS_Grid g(3, 2);
    Val v("c");
    // A cell sits at y * width + x, so (2, 1) in a grid 3 wide is element 1 * 3 + 2 = 5.
    g.StoreCell(2, 1, &v);
    EXPECT_EQ(g.Cell(2, 1), &g.m_cells[5]);
    Val a(1.0), b(2.0), c(3.0), d(4.0);
    g.StoreCell(0, 0, &a);
    g.StoreCell(1, 0, &b);
    g.StoreCell(0, 1, &c);
    g.StoreCell(1, 1, &d);
    // Going from width 3 to 2 means cells must move: (0, 1) was element 3 and becomes element 2.
    // Keeping the storage order as it was would start row 1 at the wrong cell. The text at (2, 1)
    // falls outside and is dropped.
    g.Resize(2, 3);
    EXPECT_EQ(g.m_width, 2);
    EXPECT_EQ(g.m_height, 3);
    EXPECT_EQ(Row(g, 0), "real 1.000000;real 2.000000;");
    EXPECT_EQ(Row(g, 1), "real 3.000000;real 4.000000;");
    EXPECT_EQ(Row(g, 2), "real 0.000000;real 0.000000;");
}

TEST_F(DsGridTest, SizeBeyondTheCellLimitIsRefusedWithoutStorage)
{
    // 100000 x 100000 does not fit in 32 bits; 46341 x 46341 just overflows a signed 32-bit product.
    for (auto size : {std::pair<int32_t, int32_t>{100000, 100000}, {46341, 46341}, {0x7FFFFFFF, 2}}) {
        testing::internal::CaptureStdout();
        CDS_Grid g(size.first, size.second);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g.m_cells, nullptr);
        EXPECT_EQ(g.m_width, 0);
        EXPECT_EQ(g.m_height, 0);
        EXPECT_NE(printed.find("too large"), std::string::npos);
        Val v(1.0);
        testing::internal::CaptureStdout();
        g.CellOp(0, DS_OP_SET, 5, 5, &v); // still safe to use: every cell is outside
        testing::internal::GetCapturedStdout();
        g.RegionOp(DS_OP_SET, 0, 0, 100, 100, &v);
        g.DiskOp(DS_OP_ADD, 3, 3, 10, &v);
    }
}

// A resize past the limit is refused and the grid keeps its size and cells.
TEST_F(DsGridTest, ARefusedResizeKeepsTheGrid)
{
    CDS_Grid g(2, 2);
    Val v("kept");
    g.StoreCell(1, 1, &v);
    testing::internal::CaptureStdout();
    // A refused constructor ends at 0 by 0, but a refused Resize returns false and must do so
    // before it touches size or cells.
    EXPECT_FALSE(g.Resize(100000, 100000));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("too large"), std::string::npos);
    EXPECT_EQ(g.m_width, 2);
    EXPECT_EQ(g.m_height, 2);
    EXPECT_EQ(Describe(g.Cell(1, 1)), "\"kept\"");
}

TEST_F(DsGridTest, CellOpOutsideTheGridPrintsAndChangesNothing)
{
    CDS_Grid g(3, 2);
    Val v(9.0);
    testing::internal::CaptureStdout();
    g.CellOp(7, DS_OP_SET, 3, 0, &v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Grid 7, index out of bounds writing [3,0] - size is [3,2]\n");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Describe(&g.m_cells[i]), "real 0.000000");
}

TEST_F(DsGridTest, AddAndMultiplyFollowTheKindsOfBothValues)
{
    struct Case
    {
        int32_t op;
        RValue start;
        RValue operand;
        const char* expected;
    };
    Val a("a"), b("b");
    RValue t = RValue_MakeBool(true);
    // The kinds of both values pick the result. Two texts join on add. For a text and a number,
    // add takes over the operand while multiply keeps the stored text. Numbers give a real, as in
    // true + 2 = 3. The unknown op 9 leaves the 1 alone.
    Case cases[] = {
        {DS_OP_ADD, a.v, b.v, "\"ab\""},
        {DS_OP_ADD, a.v, RValue_MakeReal(2), "real 2.000000"},
        {DS_OP_MULTIPLY, a.v, RValue_MakeReal(2), "\"a\""},
        {DS_OP_ADD, t, RValue_MakeReal(2), "real 3.000000"},
        {DS_OP_MULTIPLY, RValue_MakeReal(3), RValue_MakeInt32(4), "real 12.000000"},
        {DS_OP_ADD, RValue_MakeReal(1), b.v, "\"b\""},
        {9, RValue_MakeReal(1), RValue_MakeReal(5), "real 1.000000"},
    };
    for (const Case& c : cases) {
        CDS_Grid g(1, 1);
        g.StoreCell(0, 0, &c.start);
        g.CellOp(0, c.op, 0, 0, &c.operand);
        EXPECT_EQ(Describe(g.Cell(0, 0)), c.expected) << Describe(&c.start) << " op " << c.op;
    }
}

TEST_F(DsGridTest, AddJoinsLongTextsInFull)
{
    std::string big(3000, 'x');
    Val first(big.c_str()), second("end");
    CDS_Grid g(1, 1);
    g.StoreCell(0, 0, &first);
    g.CellOp(0, DS_OP_ADD, 0, 0, &second);
    EXPECT_EQ(Describe(g.Cell(0, 0)), "\"" + big + "end\"");
}

TEST_F(DsGridTest, RegionCopyOntoItselfShiftsWithoutRepeating)
{
    CDS_Grid g(4, 1);
    for (int x = 0; x < 3; ++x) {
        Val v(static_cast<double>(x + 1));
        g.StoreCell(x, 0, &v);
    }
    // Source and target overlap. From 1, 2, 3, 0 a plain left-to-right copy would reread its own
    // writes and give 1, 1, 1, 1. The second call shifts the other way, so a fixed right-to-left
    // copy would fail there.
    g.GridRegionOp(DS_OP_SET, &g, 0, 0, 2, 0, 1, 0);
    EXPECT_EQ(Row(g, 0), "real 1.000000;real 1.000000;real 2.000000;real 3.000000;");
    g.GridRegionOp(DS_OP_SET, &g, 1, 0, 3, 0, 0, 0);
    EXPECT_EQ(Row(g, 0), "real 1.000000;real 2.000000;real 3.000000;real 3.000000;");
}

TEST_F(DsGridTest, RegionsAndDisksAreClipped)
{
    CDS_Grid g(5, 5);
    Val one(1.0);
    g.RegionOp(DS_OP_SET, 3, 3, -10, 99, &one); // corners in any order, clipped
    Val sum;
    g.GetSum(&sum, 0, 0, 4, 4);
    EXPECT_EQ(sum.v.real, 4 * 2); // columns 0..3, rows 3..4
    CDS_Grid d(5, 5);
    d.DiskOp(DS_OP_SET, 2, 2, 1, &one);
    d.GetDiskSum(&sum, 2, 2, 10);
    EXPECT_EQ(sum.v.real, 5); // the centre and its four neighbours
    d.DiskOp(DS_OP_SET, 2, 2, -1, &one);
    d.GetSum(&sum, 0, 0, 4, 4);
    EXPECT_EQ(sum.v.real, 5);
}

TEST_F(DsGridTest, MaxOfMixedKindsWarnsOnlyWithChecksOn)
{
    CDS_Grid g(2, 1);
    Val one(1.0), x("x");
    g.StoreCell(0, 0, &one);
    g.StoreCell(1, 0, &x);
    Val out;
    testing::internal::CaptureStdout();
    g.GetMax(&out, 0, 0, 1, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
    // The cells stay mixed; with the switch off, the same kind of query prints nothing.
    g_DsRunTimeChecks = false;
    testing::internal::CaptureStdout();
    g.GetMin(&out, 0, 0, 1, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(DsGridTest, MeanAndDiskSumSkipTextsWhileSumRejectsThem)
{
    CDS_Grid g(3, 1);
    Val one(1.0), two(2.0), x("x");
    g.StoreCell(0, 0, &one);
    g.StoreCell(1, 0, &two);
    g.StoreCell(2, 0, &x);
    Val out;
    // The text is left out of the divisor too: (1 + 2) / 2 = 1.5, not 3 / 3 = 1.
    g.GetMean(&out, 0, 0, 2, 0);
    EXPECT_EQ(out.v.real, 1.5);
    g.GetDiskSum(&out, 1, 0, 1);
    EXPECT_EQ(out.v.real, 3);
    EXPECT_NE(dstest::ErrorOf([&] { g.GetSum(&out, 0, 0, 2, 0); }), "");
}

TEST_F(DsGridTest, ValueSearchesScanColumnsFirst)
{
    CDS_Grid g(3, 3);
    Val target("t");
    g.StoreCell(2, 0, &target);
    g.StoreCell(1, 2, &target);
    Val out;
    // The target is at (2, 0) and (1, 2). Going column by column meets (1, 2) first; going row by
    // row would meet (2, 0).
    g.ValueX(&out, 0, 0, 2, 2, &target);
    EXPECT_EQ(out.v.real, 1);
    g.ValueY(&out, 0, 0, 2, 2, &target);
    EXPECT_EQ(out.v.real, 2);
    Val missing("m");
    g.ValueExists(&out, 0, 0, 2, 2, &missing);
    EXPECT_EQ(out.v.real, 0);
    // Radius 0.5 around (0, 0) covers that one cell, which holds real 0, so nothing matches.
    g.ValueDiskX(&out, 0, 0, 0.5, &target);
    EXPECT_EQ(out.v.real, -1);
}

TEST_F(DsGridTest, SortColumnReordersWholeRows)
{
    CDS_Grid g(2, 3);
    double keys[] = {2, 3, 1};
    for (int y = 0; y < 3; ++y) {
        Val k(keys[y]), tag(("row" + std::to_string(y)).c_str());
        g.StoreCell(0, y, &k);
        g.StoreCell(1, y, &tag);
    }
    // Keys 2, 3, 1 carry tags row0, row1, row2. Ascending order is therefore row2, row0, row1, and
    // the tags prove that column 1 moved with the keys.
    g.SortColumn(0, 1);
    EXPECT_EQ(Row(g, 0), "real 1.000000;\"row2\";");
    EXPECT_EQ(Row(g, 2), "real 3.000000;\"row1\";");
    g.SortColumn(0, -1);
    EXPECT_EQ(Row(g, 0), "real 3.000000;\"row1\";");
    std::string before = Row(g, 0) + Row(g, 1) + Row(g, 2);
    g.SortColumn(2, 1);
    g.SortColumn(-1, 1);
    EXPECT_EQ(Row(g, 0) + Row(g, 1) + Row(g, 2), before);
}

TEST_F(DsGridTest, CopyTakesSizeAndCells)
{
    CDS_Grid source(2, 2), destination(5, 1);
    Val v("v");
    source.StoreCell(1, 1, &v);
    destination.Copy(&source);
    EXPECT_EQ(destination.m_width, 2);
    EXPECT_EQ(destination.m_height, 2);
    EXPECT_EQ(Describe(destination.Cell(1, 1)), "\"v\"");
}

} // namespace
