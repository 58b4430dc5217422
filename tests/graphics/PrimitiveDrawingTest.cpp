// The vertex lists that the primitive drawing and its built-ins hand to the batcher.
#include "support/GraphicsFixtures.h"

#include "core/ValueTestUtil.h"
#include "graphics/GraphicsBuiltins.h"
#include "graphics/PrimitiveDrawing.h"
#include "render/DrawingFlags.h"
#include "render/TextureTable.h"
#include "render/View2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

using namespace graphicstest;
using namespace platform::gfx;

namespace {

// Runs drawing calls into a recording device and checks what the batcher hands over: topology,
// vertex count, and vertex positions and colours. Shapes wait in the batcher until a flush, so a
// test draws first, then flushes and reads the recorded draws. The record has to be cleared
// between two reads in one test, or the earlier draws would be counted again. Some tests read the
// shared draw state instead, where user vertices, alpha and the circle table are kept.
class PrimitiveDrawingTest : public RecordedGraphicsTest
{
protected:
    void SetUp() override
    {
        RecordedGraphicsTest::SetUp();
        // Colour, alpha and circle precision live in shared state. The expected counts need the
        // starting precision of 24: a filled ellipse is 24 triangles, or 72 vertices.
        Graphics_ResetDrawState();
        GR_SetDrawDepth(0);
    }
    // (topology, vertex count) of each draw after a flush.
    std::vector<std::pair<uint32_t, uint32_t>> Shape()
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const RecordedDraw& d : FlushAndDraws())
            out.push_back({d.topology, d.count});
        // Without this the next case in a loop would also see the draws of this one.
        rec->ClearCalls();
        return out;
    }
    static BuiltinRoutine Builtin(const char* name)
    {
        size_t n = 0;
        const BuiltinTableEntry* t = Graphics_ShapeBuiltinTable(&n);
        for (size_t i = 0; i < n; ++i)
            if (std::string(t[i].name) == name) return t[i].routine;
        // The fatal gtest macros need a function that returns void, so a missing name is recorded
        // as a non-fatal failure.
        ADD_FAILURE() << "no built-in " << name;
        return nullptr;
    }
    // Calls a built-in; the result is a real (NaN when undefined).
    static double Call(const char* name, std::vector<double> args, std::string* error = nullptr)
    {
        std::vector<RValue> values;
        for (double a : args)
            values.push_back(RValue_MakeReal(a));
        RValue result = RValue_MakeUndefined();
        BuiltinRoutine f = Builtin(name);
        // ErrorOf runs the call and gives back the text of a script error, or an empty text when
        // there was none, so an error can be compared like a result.
        std::string e = valuetest::ErrorOf(
            [&] { f(result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data()); });
        if (error) *error = e;
        // NaN is equal to nothing, so an EXPECT_EQ on a result that is not a real fails instead of
        // matching by chance.
        double r = RValue_Kind(&result) == KIND_REAL ? result.real : std::nan("");
        RValue_Free(&result);
        return r;
    }
};

// RecordedDraw holds the topology as a plain number, so the enum values are cast once here for the
// tables below.
constexpr uint32_t Points = static_cast<uint32_t>(Topology::PointList);
constexpr uint32_t Lines = static_cast<uint32_t>(Topology::LineList);
constexpr uint32_t Strip = static_cast<uint32_t>(Topology::LineStrip);
constexpr uint32_t Tris = static_cast<uint32_t>(Topology::TriangleList);

TEST_F(PrimitiveDrawingTest, EachShapeBuiltInEmitsItsVertexList)
{
    using Draws = std::vector<std::pair<uint32_t, uint32_t>>;
    // A fan of n vertices becomes n - 2 triangles in a list: 5 vertices give 9, and 30 give 84. An
    // ellipse outline has 25 vertices because the strip repeats its first one to close. The
    // outline argument is not cut to a whole number, since 0.5 gives an outline, and it is not a
    // test for non-zero, since -1 fills. An empty list means that nothing reaches the device.
    const struct
    {
        const char* name;
        std::vector<double> args;
        Draws draws;
    } cases[] = {
        {"draw_point", {1, 2}, {{Points, 1}}},
        {"draw_line", {0, 0, 5, 5}, {{Lines, 2}}},
        {"draw_line_width", {0, 0, 5, 5, 3}, {{Tris, 6}}}, // a fan of 4 as a list
        {"draw_line_width", {5, 5, 5, 5, 3}, {}},          // zero length
        {"draw_rectangle", {0, 0, 9, 9, 0}, {{Tris, 9}}},  // a fan of 5 as a list
        {"draw_rectangle", {0, 0, 9, 9, 1}, {{Strip, 5}, {Points, 4}}},
        {"draw_roundrect", {0, 0, 40, 30, 0}, {{Tris, 3 * 28}}}, // a fan of 30
        {"draw_roundrect_ext", {0, 0, 40, 30, 5, 5, 0.5}, {{Strip, 30}}},
        {"draw_roundrect_ext", {0, 0, 40, 30, 5, 5, -1}, {{Tris, 3 * 28}}},
        {"draw_ellipse", {0, 0, 40, 30, 1}, {{Strip, 25}}},
        {"draw_ellipse", {0, 0, 40, 30, 0}, {{Tris, 72}}},
        {"draw_circle", {20, 20, 5, 0}, {{Tris, 72}}},
        {"draw_triangle", {0, 0, 5, 0, 0, 5, 0}, {{Tris, 3}}},
        {"draw_triangle", {0, 0, 5, 0, 0, 5, 0.5}, {{Strip, 4}}},
        {"draw_arrow", {0, 0, 20, 0, 5}, {{Lines, 2}, {Tris, 3}}},
        {"draw_arrow", {3, 3, 3, 3, 5}, {}},
        {"draw_button", {0, 0, 20, 20, 1}, {{Tris, 15}}}, // its two fans share one draw
        {"draw_healthbar", {0, 0, 20, 5, 0, 0, 0xFF, 0xFF00, 0, 0, 1}, {}},
        {"draw_healthbar",
         {0, 0, 20, 5, 50, 0, 0xFF, 0xFF00, 0, 1, 1},
         {{Tris, 9}, {Strip, 5}, {Points, 4}, {Tris, 9}, {Strip, 5}, {Points, 4}}},
    };
    for (const auto& c : cases) {
        Call(c.name, c.args);
        // Draws are compared in order, so a bar's fill has to come before its outline and corner
        // points.
        EXPECT_EQ(Shape(), c.draws) << c.name;
    }
}

TEST_F(PrimitiveDrawingTest, TheRectangleOffsetsItsSecondCornerBeforeOrdering)
{
    // One is added to the second corner first, turning (0, 0) into (1, 1), and the corners are
    // ordered afterwards. The rectangle therefore runs from 1 to 10, and the far edge gets a
    // further 0.01. Ordering first would give 0 to 11.
    Graphics_DrawRectangle(10, 10, 0, 0, false);
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    auto v = draws[0].Vertices<TexturedVertex>();
    ASSERT_EQ(v.size(), 9u);
    EXPECT_FLOAT_EQ(v[0].x, 1.0f);
    EXPECT_FLOAT_EQ(v[0].y, 1.0f);
    EXPECT_FLOAT_EQ(v[1].x, 10.01f);
    EXPECT_FLOAT_EQ(v[2].y, 10.01f);
    rec->ClearCalls();
    // The far edges become 20.5 and 21. The whole number gains the 0.01 and the fraction does not.
    Graphics_DrawRectangle(0, 0, 19.5f, 20, false);
    v = FlushAndDraws()[0].Vertices<TexturedVertex>();
    EXPECT_FLOAT_EQ(v[1].x, 20.5f);
    EXPECT_FLOAT_EQ(v[2].y, 21.01f);
}

TEST_F(PrimitiveDrawingTest, VerticesCarryTheDrawColourAlphaAndDepth)
{
    // Half of 255 is 127.5, which is cut to 127, so 0x7F ends up in the top byte of the vertex
    // colours below.
    Graphics_SetAlpha(0.5f);
    Graphics_SetColour(0x123456);
    // Beyond the depth limit on purpose: the vertex comes out at 16000.
    GR_SetDrawDepth(20000);
    Graphics_DrawPoint(3, 4);
    // Explicit end colours replace the draw colour but still take the alpha of the draw state. A
    // line cannot join the point's batch, hence two draws.
    Graphics_DrawLineColour(0, 0, 1, 1, 0xAABBCC, 0x010203);
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 2u);
    auto p = draws[0].Vertices<ColourVertex>();
    EXPECT_EQ(p[0].colour, 0x7F123456u);
    // The point is moved one unit to the right, from 3 to 4.
    EXPECT_FLOAT_EQ(p[0].x, 4.0f);
    EXPECT_FLOAT_EQ(p[0].z, 16000.0f);
    auto l = draws[1].Vertices<ColourVertex>();
    EXPECT_EQ(l[0].colour, 0x7FAABBCCu);
    EXPECT_EQ(l[1].colour, 0x7F010203u);
    // Untextured shapes are drawn with the white texture bound.
    EXPECT_EQ(draws[0].texture, ViewOf(GR_GetWhiteTexture()));
}

TEST_F(PrimitiveDrawingTest, CirclePrecisionIsAMultipleOfFourFromFourToSixtyFour)
{
    // Values are held to 4 to 64 and rounded down, so 30 gives 28. Keep 24 last: the table check
    // after the loop reads the cosines of the precision set last.
    const std::pair<int, int> cases[] = {{0, 4}, {7, 4}, {30, 28}, {65, 64}, {64, 64}, {24, 24}};
    for (auto [in, out] : cases) {
        Graphics_SetCirclePrecision(in);
        EXPECT_EQ(Graphics_GetCirclePrecision(), out) << in;
    }
    // Entry 6 of 24 is a quarter turn, where the cosine is almost zero and the float comparison
    // allows next to no difference. The angle is therefore computed in float, in this order of
    // operations.
    EXPECT_FLOAT_EQ(Graphics_State().cosTable[6], std::cos(2.0f * 6 * 3.1415927f / 24));
}

TEST_F(PrimitiveDrawingTest, UserPrimitivesKeepAThousandAndOneVertices)
{
    // Four vertices make one triangle and one left over. The alpha of 2.0 is limited to 1, which
    // gives the 0xFF in the colour.
    Graphics_PrimitiveBegin(pr_trianglelist, -1);
    for (int i = 0; i < 4; ++i)
        Graphics_PrimitiveVertexColour(float(i), 0, 0x0000FF, 2.0f);
    Graphics_PrimitiveEnd();
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 3u); // one triangle: the leftover vertex is not handed over
    EXPECT_EQ(draws[0].Vertices<TexturedVertex>()[0].colour, 0xFF0000FFu);
    Graphics_PrimitiveBegin(pr_pointlist, -1);
    // The store stops at 1001, so the last of these 1002 vertices is dropped.
    for (int i = 0; i < 1002; ++i)
        Graphics_PrimitiveVertex(float(i), 0);
    EXPECT_EQ(Graphics_State().store.count, 1001);
    // A new begin empties the store, and the points above, which had no end call, are never drawn.
    // A single vertex makes no line, so this primitive yields nothing either.
    Graphics_PrimitiveBegin(pr_linelist, -1);
    Graphics_PrimitiveVertex(0, 0);
    Graphics_PrimitiveEnd();
    rec->ClearCalls();
    EXPECT_TRUE(FlushAndDraws().empty());
}

TEST_F(PrimitiveDrawingTest, AnUnfinishedLineOrTriangleDoesNotJoinTheNextPrimitive)
{
    struct Case
    {
        int32_t kind;
        int first, second;
        uint32_t topology, count;
    };
    // A line list of 3 vertices (a 1001-vertex cut is odd as well) then one of 2: two lines, each with its own
    // vertices; likewise triangle lists of 5 and 3 vertices.
    const Case cases[] = {{pr_linelist, 3, 2, Lines, 4u}, {pr_trianglelist, 5, 3, Tris, 6u}};
    for (const Case& c : cases) {
        rec->ClearCalls();
        // There is no flush between the two primitives, so both land in one draw. The y values 1
        // and 2 mark which primitive a vertex came from.
        Graphics_PrimitiveBegin(c.kind, -1);
        for (int i = 0; i < c.first; ++i)
            Graphics_PrimitiveVertex(float(i), 1);
        Graphics_PrimitiveEnd();
        Graphics_PrimitiveBegin(c.kind, -1);
        for (int i = 0; i < c.second; ++i)
            Graphics_PrimitiveVertex(float(i), 2);
        Graphics_PrimitiveEnd();
        auto draws = FlushAndDraws();
        ASSERT_EQ(draws.size(), 1u) << c.kind;
        EXPECT_EQ(draws[0].topology, c.topology);
        ASSERT_EQ(draws[0].count, c.count) << c.kind;
        const std::vector<TexturedVertex> v = draws[0].Vertices<TexturedVertex>();
        const uint32_t split = c.count - static_cast<uint32_t>(c.second);
        for (uint32_t i = 0; i < c.count; ++i)
            EXPECT_FLOAT_EQ(v[i].y, i < split ? 1.0f : 2.0f) << "kind " << c.kind << " vertex " << i;
    }
}

TEST_F(PrimitiveDrawingTest, AnUnknownTextureValueIsAnErrorAndIsNeverFollowed)
{
    Texture_ClearTable();
    std::string error;
    // The table was just emptied, so even the small number 5 names no texture. The value -1 is
    // absent because it means drawing without a texture.
    for (double bad : {5.0, 20000.0, 123456789.0, -2.0}) {
        std::vector<RValue> args = {RValue_MakeReal(pr_trianglelist), RValue_MakeReal(bad)};
        RValue result = RValue_MakeUndefined();
        BuiltinRoutine f = Builtin("draw_primitive_begin_texture");
        error = valuetest::ErrorOf([&] { f(result, nullptr, nullptr, 2, args.data()); });
        EXPECT_EQ(error, "Illegal texture supplied.") << bad;
    }
    // A registered page entry maps UVs onto its image on the page.
    const uint32_t px[16 * 16] = {};
    int32_t page = Texture_CreateFromData(16, 16, px, sizeof px);
    TexturePageEntry entry{};
    // At UV (1, 1) the page position is source plus target size: (4 + 8) / 16 across and (8 + 4) /
    // 16 down, both 0.75.
    entry.sourceX = 4;
    entry.sourceY = 8;
    entry.targetWidth = 8;
    entry.targetHeight = 4;
    entry.texture = static_cast<int16_t>(page);
    TexturePageEntry_Register(&entry);
    Graphics_PrimitiveBegin(pr_pointlist, TextureHandle_FromEntry(&entry));
    Graphics_PrimitiveVertexTexture(0, 0, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(Graphics_State().store.vertices[0].u, 12.0f / 16.0f);
    EXPECT_FLOAT_EQ(Graphics_State().store.vertices[0].v, 12.0f / 16.0f);
    // The entry is a local registered by its address, so the registry is cleared before the
    // function returns.
    TexturePageEntry_ClearRegistry();
    Texture_FreeAll();
}

TEST_F(PrimitiveDrawingTest, ColourAndStateBuiltIns)
{
    // Channels are added without a limit. 300 is 0x12C, so the excess spills into green and red
    // reads back as 0x2C, which is 44.
    EXPECT_EQ(Call("make_colour_rgb", {300, 0, 0}), 300);
    EXPECT_EQ(Call("colour_get_red", {300}), 44);
    EXPECT_EQ(Call("make_color_hsv", {0, 0, 128}), 0x808080);
    EXPECT_EQ(Call("make_colour_hsv", {255, 255, 255}), 0x0000FF);
    // Halfway between 0 and 255 is 127.5, which is rounded up to 0x80 here, while the alpha byte
    // is cut down to 127.
    EXPECT_EQ(Call("merge_colour", {0, 0xFFFFFF, 0.5}), 0x808080);
    // Hue runs over 0 to 255 instead of degrees, so green, a third of the way round, is 85.
    EXPECT_EQ(Call("colour_get_hue", {0x00FF00}), 85);
    Call("draw_set_alpha", {0.5});
    Call("draw_set_colour", {0x123456});
    EXPECT_EQ(Call("draw_get_colour", {}), 0x123456);
    // The internal colour carries alpha in its top byte; the built-in above returns just the lower
    // 24 bits.
    EXPECT_EQ(Graphics_GetColour(), 0x7F123456u);
    // Alpha is read back from its stored byte, so 0.5 returns as about 0.498.
    EXPECT_NEAR(Call("draw_get_alpha", {}), 127.0 / 255.0, 1e-6);
    EXPECT_EQ(Call("draw_enable_skeleton_blendmodes", {1}), -1);
    EXPECT_EQ(Call("draw_get_enable_skeleton_blendmodes", {}), 1);
    Call("display_set_timing_method", {0});
    // An unaccepted method leaves the earlier one in place, so 0 is read back.
    Call("display_set_timing_method", {2});
    EXPECT_EQ(Call("display_get_timing_method", {}), 0);
    EXPECT_EQ(Call("display_get_orientation", {}), 0);
    Call("draw_set_swf_aa_level", {3});
    EXPECT_EQ(Call("draw_get_swf_aa_level", {}), 1);
    // The flags are shared state that outlives this test, so they go back to their defaults.
    Graphics_Flags() = DrawingFlags{};
}

TEST_F(PrimitiveDrawingTest, SetAlphaClampsAndQuadColoursCarryCornerIds)
{
    Graphics_SetAlpha(2.0f);
    EXPECT_EQ(Graphics_State().alphaByte, 255u);
    Graphics_SetAlpha(0.5f);
    EXPECT_EQ(Graphics_State().alphaByte, 127u);
    Graphics_SetCornerId(true);
    // The corner number replaces two colour bits: its low bit goes to bit 0 and its high bit to
    // bit 16. White shows that the bits are cleared where needed, and black shows that they are
    // set.
    const uint32_t* c = Graphics_GetQuadColours(0xFFFFFF, 1.0f);
    EXPECT_EQ(std::vector<uint32_t>(c, c + 4),
              (std::vector<uint32_t>{0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu}));
    c = Graphics_GetQuadColours(0x000000, 0.5f);
    EXPECT_EQ(std::vector<uint32_t>(c, c + 4),
              (std::vector<uint32_t>{0x7F000000u, 0x7F000001u, 0x7F010000u, 0x7F010001u}));
    // With corner ids off the colour passes unchanged. This also keeps the setting from reaching
    // later tests.
    Graphics_SetCornerId(false);
    c = Graphics_GetQuadColours(0xFFFFFF, 0.5f);
    EXPECT_EQ(c[2], 0x7FFFFFFFu);
}

TEST_F(PrimitiveDrawingTest, ConsecutiveFlatShapesShareOneBatch)
{
    for (int i = 0; i < 10; ++i)
        Graphics_DrawEllipse(0, 0, 10, 10, false);
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    // Ten ellipses of 72 vertices. Triangle lists can simply be appended to one another, which
    // fans could not.
    EXPECT_EQ(draws[0].count, 720u);
}

} // namespace
