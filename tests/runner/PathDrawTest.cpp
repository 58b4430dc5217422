// Drawing a path: one line strip of vertices spaced about 4 pixels along it, placed relative to its start or
// absolutely, in the current drawing colour and depth.
#include "support/GraphicsFixtures.h"

#include <gtest/gtest.h>

#include "graphics/Path.h"
#include "graphics/PrimitiveDrawing.h"
#include "render/View2D.h"

using namespace graphicstest;
using namespace platform::gfx;

namespace {

constexpr uint32_t Strip = static_cast<uint32_t>(Topology::LineStrip);

class PathDrawTest : public RecordedGraphicsTest
{
protected:
    void SetUp() override
    {
        RecordedGraphicsTest::SetUp();
        Graphics_ResetDrawState();
        GR_SetDrawDepth(0);
        Path_Init();
    }
    void TearDown() override
    {
        Path_Free();
        RecordedGraphicsTest::TearDown();
    }
    CPath* Line(float length, bool closed)
    {
        CPath* p = Path_Get(Path_Add());
        p->SetClosed(closed);
        p->AddPoint(10, 10, 100);
        p->AddPoint(10 + length, 10, 100);
        return p;
    }
};

TEST_F(PathDrawTest, VertexCountFollowsTheLength)
{
    struct Case
    {
        float length;
        bool closed;
        uint32_t vertices; // 0: nothing drawn
    } const cases[] = {
        {10, false, 2},  // 10 / 4 = 2.5 goes to the even 2
        {2, false, 0},   // 0.5 goes to 0
        {6, false, 2},   // 1.5 goes to 2
        {40, false, 10},
        {20, true, 11},  // out and back, 40 long: 10 steps and the closing vertex at the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Line(c.length, c.closed)->Draw(0, 0, true);
        auto draws = FlushAndDraws();
        rec->ClearCalls();
        if (c.vertices == 0) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].topology, Strip);
        EXPECT_EQ(draws[0].count, c.vertices);
    }
}

TEST_F(PathDrawTest, RelativeDrawingPutsTheStartAtThePositionAndAbsoluteOffsetsEveryPoint)
{
    CPath* p = Line(40, false);
    Graphics_State().colourWord = 0xFF123456u;
    GR_SetDrawDepth(7);
    p->Draw(100, 200, false);
    auto draws = FlushAndDraws();
    rec->ClearCalls();
    ASSERT_EQ(draws.size(), 1u);
    auto v = draws[0].Vertices<ColourVertex>();
    ASSERT_EQ(v.size(), 10u);
    EXPECT_FLOAT_EQ(v[0].x, 100.0f);
    EXPECT_FLOAT_EQ(v[0].y, 200.0f);
    EXPECT_FLOAT_EQ(v[1].x, 104.0f);
    EXPECT_FLOAT_EQ(v[9].x, 136.0f) << "the point at t = 1 is not drawn";
    EXPECT_EQ(v[3].colour, 0xFF123456u);

    p->Draw(100, 200, true);
    v = FlushAndDraws()[0].Vertices<ColourVertex>();
    EXPECT_FLOAT_EQ(v[0].x, 110.0f);
    EXPECT_FLOAT_EQ(v[0].y, 210.0f);
}

} // namespace
