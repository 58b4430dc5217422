// The vertex batcher on the recording device: merging, fans, the buffer ring, clears, and
// custom vertex formats.
#include "support/GraphicsFixtures.h"

#include "graphics/PrimitiveDrawing.h"
#include "render/GRStateManager.h"
#include "render/RenderClear.h"
#include "render/VertexFormat.h"

#include <gtest/gtest.h>

using namespace graphicstest;
using namespace platform::gfx;

namespace {

// Sixteen bytes with no padding: three floats at 0, 4 and 8 and the colour word at 12. That
// matches the stride of 16 passed to VertexBuilder_Alloc, so the same struct writes a request and
// reads a recorded draw back.
struct V16
{
    float x, y, z;
    uint32_t c;
};

class VertexBatcherTest : public RecordedGraphicsTest
{
protected:
    // Leaves a request of six vertices pending without flushing, so the caller decides what
    // happens between requests. Only x varies, counting up from the argument, which lets a test
    // tell which request a drawn vertex came from: Quad(a, 10) gives x = 10 to 15.
    void Quad(GRTexture* texture, float x)
    {
        auto* v = static_cast<V16*>(VertexBuilder_Alloc(pr_trianglelist, texture, 16, 6));
        for (int i = 0; i < 6; ++i)
            v[i] = {x + i, 0, 0, 0xFFFFFFFFu};
    }
    // Formats a test registered are released while the base fixture is still up, so they do not
    // carry over into the next test.
    void TearDown() override
    {
        VertexFormat_FreeAll();
        RecordedGraphicsTest::TearDown();
    }
};

TEST_F(VertexBatcherTest, SameTextureTwiceIsOneDrawAndATextureChangeIsTwo)
{
    GRTexture* a = GR_Texture_Create(4, 4, 0, 0, GRFormat_RGBA8);
    GRTexture* b = GR_Texture_Create(4, 4, 0, 0, GRFormat_RGBA8);
    Quad(a, 0);
    Quad(a, 10);
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 12u);
    EXPECT_EQ(draws[0].texture, ViewOf(a));
    // Index 6 is the first vertex of the second request, so x = 10 shows that the second six were
    // appended behind the first six.
    EXPECT_EQ(draws[0].Vertices<V16>()[6].x, 10.0f);

    // The recorder keeps earlier draws until told otherwise; without this the merged draw above
    // would be counted again below.
    rec->ClearCalls();
    Quad(b, 0);
    Quad(a, 10);
    draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].texture, ViewOf(b));
    EXPECT_EQ(draws[1].texture, ViewOf(a));
    EXPECT_EQ(draws[1].Vertices<V16>()[0].x, 10.0f);
    // The textures go after the flush, because freeing one that a pending batch uses would itself
    // submit that batch.
    GR_Texture_Free(a);
    GR_Texture_Free(b);
}

TEST_F(VertexBatcherTest, PointLineAndTriangleListsAndFansMergeWhileStripsNeverDo)
{
    const struct
    {
        // The expected number of draws for two requests of this kind with the same texture and
        // stride. Two strips stay apart because joining their vertices would add triangles or a
        // line between them; a fan can join because it is rewritten as separate triangles.
        int kind;
        size_t draws;
    } cases[] = {{pr_pointlist, 1}, {pr_linelist, 1},      {pr_trianglelist, 1},
                 {pr_linestrip, 2}, {pr_trianglestrip, 2}, {pr_trianglefan, 1}};
    for (const auto& c : cases) {
        rec->ClearCalls();
        for (int k = 0; k < 2; ++k) {
            auto* v = static_cast<V16*>(VertexBuilder_Alloc(c.kind, nullptr, 16, 6));
            for (int i = 0; i < 6; ++i)
                v[i] = {float(i), float(k), 0, 0xFF0000FFu};
        }
        EXPECT_EQ(FlushAndDraws().size(), c.draws) << "kind " << c.kind;
    }
}

TEST_F(VertexBatcherTest, AStateChangeBetweenRequestsSubmitsTheFirstWithTheOldState)
{
    Quad(nullptr, 0);
    // The first quad is still pending here, so the state change has to push it out before the new
    // value takes effect.
    RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 0);
    Quad(nullptr, 10);
    VertexBuilder_Flush();
    // Two draws, and the new blend state is bound only after the first one.
    std::vector<std::string> order;
    for (const auto& call : rec->Calls())
        if (call.name == "Draw" || call.name == "OMSetBlendState") order.push_back(call.name);
    EXPECT_EQ(order, (std::vector<std::string>{"OMSetBlendState", "Draw", "OMSetBlendState", "Draw"}));
    // The bound state is read after both draws, so it is the one the second quad used, with
    // blending off.
    const BlendDesc* last = rec->GetBlendDesc(rec->GetBound().blend);
    ASSERT_NE(last, nullptr);
    EXPECT_FALSE(last->target[0].blendEnable);
}

// A fan of n vertices becomes n - 2 triangles that share its first vertex, so it needs 3 * (n - 2)
// list vertices: for five, 3 * 3 = 9. The x values then spell out which source vertex each list
// vertex was copied from.
TEST_F(VertexBatcherTest, AFanOfFiveIsDrawnAsANineVertexTriangleList)
{
    auto* v = static_cast<V16*>(VertexBuilder_Alloc(pr_trianglefan, nullptr, 16, 5));
    for (int i = 0; i < 5; ++i)
        v[i] = {float(i), 0, 0, 0xFFFFFFFFu};
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].topology, static_cast<uint32_t>(Topology::TriangleList));
    ASSERT_EQ(draws[0].count, 9u);
    std::vector<float> xs;
    for (const V16& p : draws[0].Vertices<V16>())
        xs.push_back(p.x);
    EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
}

TEST_F(VertexBatcherTest, FansAndTriangleListsOfOneTextureShareOneDrawInRequestOrder)
{
    // Each request writes vertices whose x counts on from `next`, so the drawn list shows
    // which vertex of which request landed where.
    float next = 0;
    auto request = [&](int kind, int n) {
        auto* v = static_cast<V16*>(VertexBuilder_Alloc(kind, nullptr, 16, n));
        for (int i = 0; i < n; ++i)
            v[i] = {next + i, 0, 0, 0xFFFFFFFFu};
        // The step is 100 whatever n is, so request number k, counted from 0, starts at 100 * k.
        // The two-vertex fan uses up 200, and the absence of 200 and 201 from the result shows
        // that it left nothing behind.
        next += 100;
    };
    request(pr_trianglefan, 4);  // 0..3     -> (0 1 2) (0 2 3)
    request(pr_trianglelist, 3); // 100..102
    request(pr_trianglefan, 2);  // too short for a triangle: nothing
    request(pr_trianglefan, 3);  // 300..302 -> (300 301 302)
    request(pr_trianglefan, 6);  // 400..405 -> four triangles
    request(pr_trianglelist, 3); // 500..502
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].topology, static_cast<uint32_t>(Topology::TriangleList));
    std::vector<float> xs;
    for (const V16& p : draws[0].Vertices<V16>())
        xs.push_back(p.x);
    // The 27 values are 6 + 3 + 0 + 3 + 12 + 3, in the order of the requests. Each expanded fan
    // has to stay in its own place, since a later triangle may cover an earlier one.
    EXPECT_EQ(xs, (std::vector<float>{0,   1,   2,   0,   2,   3,   100, 101, 102, 300, 301, 302, 400, 401, 402,
                                      400, 402, 403, 400, 403, 404, 400, 404, 405, 500, 501, 502}));
}

TEST_F(VertexBatcherTest, AThousandFilledRectanglesOfOneColourAreOneDraw)
{
    Graphics_ResetDrawState();
    Graphics_SetColour(0x3366CC);
    auto thousand = [] {
        // A grid of 40 columns by 25 rows, one unit apart, with rectangles five units wide, so
        // neighbours overlap. No state changes between them, which is what allows a single batch.
        for (int i = 0; i < 1000; ++i)
            Graphics_DrawRectangle(float(i % 40), float(i / 40), float(i % 40 + 5), float(i / 40 + 5), false);
    };
    // The batch memory grows when a batch overflows it; after that a thousand fit at once.
    thousand();
    VertexBuilder_Flush();
    rec->ClearCalls();
    thousand();
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].topology, static_cast<uint32_t>(Topology::TriangleList));
    EXPECT_EQ(draws[0].count, 1000u * 9u); // a five-vertex fan is three triangles
    // One Map means the whole batch was copied to the vertex buffer in one piece, not once per
    // rectangle.
    EXPECT_EQ(rec->CountCalls("Map"), 1u);
}

// Three requests, each of which must end the one before: an untextured fan, a fan with texture a,
// then a strip with texture a. The last boundary comes from the primitive kind alone, since the
// texture stays the same. Each four-vertex fan gives two triangles, hence the counts of 6.
TEST_F(VertexBatcherTest, AFanStillEndsTheBatchOnATextureChangeAndBeforeAStrip)
{
    GRTexture* a = GR_Texture_Create(4, 4, 0, 0, GRFormat_RGBA8);
    for (int k = 0; k < 2; ++k)
        std::memset(VertexBuilder_Alloc(pr_trianglefan, k == 0 ? nullptr : a, 16, 4), 0, 4 * 16);
    std::memset(VertexBuilder_Alloc(pr_trianglestrip, a, 16, 4), 0, 4 * 16);
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].count, 6u);
    EXPECT_EQ(draws[1].count, 6u);
    EXPECT_EQ(draws[1].texture, ViewOf(a));
    EXPECT_EQ(draws[2].topology, static_cast<uint32_t>(Topology::TriangleStrip));
    GR_Texture_Free(a);
}

TEST_F(VertexBatcherTest, VerticesReturnedFromAFanLeaveTheShorterFan)
{
    std::memset(VertexBuilder_Alloc(pr_trianglelist, nullptr, 16, 3), 0, 3 * 16);
    auto* v = static_cast<V16*>(VertexBuilder_Alloc(pr_trianglefan, nullptr, 16, 6));
    for (int i = 0; i < 6; ++i)
        v[i] = {float(10 + i), 0, 0, 0};
    // Returning vertices has to shorten the fan before it is expanded. Dropping two list vertices
    // after expansion would leave a broken triangle instead of a smaller fan.
    VertexBuilder_ReturnVerts(2); // a fan of four remains: two triangles
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].count, 9u);
    auto p = draws[0].Vertices<V16>();
    // Indices 0 to 2 belong to the list request. The fan follows as (10 11 12) (10 12 13), so
    // index 3 holds 10 and index 8 holds 13, with 14 and 15 gone.
    EXPECT_EQ(p[3].x, 10.0f);
    EXPECT_EQ(p[8].x, 13.0f);
}

// Two vertices give n - 2 = 0 triangles. The request still returns memory that can be written, so
// callers need no special case, but the flush must not issue an empty draw.
TEST_F(VertexBatcherTest, AFanOfTwoVerticesDrawsNothing)
{
    auto* v = static_cast<V16*>(VertexBuilder_Alloc(pr_trianglefan, nullptr, 16, 2));
    v[0] = v[1] = {0, 0, 0, 0};
    EXPECT_TRUE(FlushAndDraws().empty());
}

TEST_F(VertexBatcherTest, ARequestBeyondTheCurrentNodeTakesANewNodeOfAtLeastTheRingSize)
{
    ASSERT_EQ(VertexBuilder_GetRingBufferSize(), 0x90000u);
    // Walks the linked list from its head, so the last entry is the node added most recently in
    // this test.
    auto nodes = [] {
        std::vector<const DynamicVertexBuffer*> out;
        for (const DynamicVertexBuffer* n = VertexBuilder_RingHead(); n; n = n->next)
            out.push_back(n);
        return out;
    };
    // Something in the current node first: more than the 72 bytes that 16382 vertices leave free.
    std::memset(VertexBuilder_Alloc(pr_pointlist, nullptr, 36, 4), 0, 4 * 36);
    VertexBuilder_Flush();
    const size_t before = nodes().size();
    ASSERT_GE(before, 1u);
    // 16382 vertices of 36 bytes fit an empty ring node (589824 bytes) but not the used one.
    const int big = VertexBuilder_GetMaxVerts() - 2;
    std::memset(VertexBuilder_Alloc(pr_trianglelist, nullptr, 36, big), 0, static_cast<size_t>(big) * 36);
    VertexBuilder_Flush();
    auto after = nodes();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back()->size, 0x90000);
    EXPECT_EQ(after.back()->used, big * 36);
    EXPECT_EQ(after.back()->flags, 2);
    // In the next frame a node of the last frame is rewritten with write-discard instead of growing the ring.
    ASSERT_TRUE(End_Frame(false));
    ASSERT_TRUE(Start_Frame());
    rec->ClearCalls();
    // Each request nearly fills a node, so the two need one each. The ring holds at least two by
    // now, and both can be reused from their start because a new frame has begun.
    for (int k = 0; k < 2; ++k) {
        std::memset(VertexBuilder_Alloc(pr_trianglelist, nullptr, 36, big), 0, static_cast<size_t>(big) * 36);
        VertexBuilder_Flush();
    }
    EXPECT_EQ(nodes().size(), before + 1);
    EXPECT_EQ(rec->CountCalls("CreateBuffer"), 0u);
    size_t discards = 0;
    for (const auto& c : rec->Calls())
        if (c.name == "Map" && c.args[1] == static_cast<uint64_t>(MapKind::WriteDiscard)) ++discards;
    EXPECT_EQ(discards, 2u);
}

TEST_F(VertexBatcherTest, AppendsWithinANodeUseNoOverwriteAndAStrideAlignedOffset)
{
    auto* a = static_cast<V16*>(VertexBuilder_Alloc(pr_pointlist, nullptr, 16, 1));
    *a = {1, 2, 3, 4};
    VertexBuilder_Flush();
    std::memset(VertexBuilder_Alloc(pr_pointlist, nullptr, 36, 1), 0, 36);
    auto draws = FlushAndDraws();
    // With a first offset of 0 the second is (0 + 16 + 35) / 36 * 36 = 36: the integer division
    // drops the remainder, and bytes 16 to 35 are skipped.
    ASSERT_EQ(draws.size(), 2u);
    // The second starts after the first, rounded up to a multiple of its own stride.
    EXPECT_EQ(draws[1].offset, (draws[0].offset + 16 + 35) / 36 * 36);
    std::vector<uint64_t> kinds;
    for (const auto& c : rec->Calls())
        if (c.name == "Map") kinds.push_back(c.args[1]);
    ASSERT_EQ(kinds.size(), 2u);
    // No-overwrite promises the driver that data already queued for drawing is left alone, which
    // holds because the append starts past the first vertex.
    EXPECT_EQ(kinds[1], static_cast<uint64_t>(MapKind::WriteNoOverwrite));
}

TEST_F(VertexBatcherTest, ReturnedVerticesAreNotDrawn)
{
    std::memset(VertexBuilder_Alloc(pr_trianglelist, nullptr, 16, 6), 0, 6 * 16);
    VertexBuilder_ReturnVerts(3);
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 3u);
}

// A direct view clear ignores the viewport, so a clear limited to part of the target has to be
// drawn as geometry. The quad's corners are in clip space, from -1 to 1, and its z carries the
// clear depth.
TEST_F(VertexBatcherTest, AClearWithAPartialViewportDrawsAQuadThatAlsoClearsStencil)
{
    GR_D3D_SetViewport(10, 10, 50, 50);
    rec->ClearCalls();
    GR_D3D_Clear(0xFF112233u, 0.5f, 0, GRClear_Colour | GRClear_DepthStencil);
    EXPECT_EQ(rec->CountCalls("ClearRenderTargetView"), 0u);
    // Read without a flush: the clear issues its draw itself and leaves nothing pending in the
    // batcher.
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].topology, static_cast<uint32_t>(Topology::TriangleStrip));
    auto v = draws[0].Vertices<V16>();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].x, -1.0f);
    EXPECT_EQ(v[3].y, 1.0f);
    EXPECT_EQ(v[2].z, 0.5f);
    EXPECT_EQ(v[1].c, 0xFF112233u);
    // The depth-stencil state of the quad writes depth and replaces stencil with 0.
    DepthStencilState at;
    // Starts at a value that cannot pass, so the final check for 0 fails if no depth-stencil state
    // was bound at all.
    uint32_t ref = 99;
    for (const auto& c : rec->Calls()) {
        if (c.name == "OMSetDepthStencilState") {
            at = DepthStencilState{static_cast<uint32_t>(c.args[0])};
            ref = static_cast<uint32_t>(c.args[1]);
        }
        // Stopping at the draw keeps the state that was in force for the quad, not the one put
        // back afterwards.
        if (c.name == "Draw") break;
    }
    const DepthStencilDesc* ds = rec->GetDepthStencilDesc(at);
    ASSERT_NE(ds, nullptr);
    // Direct3D writes depth only while the depth test is enabled, so the test stays on and its
    // comparison is made to pass for each pixel.
    EXPECT_TRUE(ds->depthEnable);
    EXPECT_EQ(ds->depthFunc, Comparison::Always);
    EXPECT_TRUE(ds->stencilEnable);
    EXPECT_EQ(ds->frontFace.passOp, StencilOp::Replace);
    EXPECT_EQ(ds->frontFace.func, Comparison::Always);
    EXPECT_NE(ds->stencilWriteMask, 0u);
    EXPECT_EQ(ref, 0u);
    // The states are back afterwards: the next draw has no stencil.
    rec->ClearCalls();
    Quad(nullptr, 0);
    VertexBuilder_Flush();
    EXPECT_FALSE(rec->GetDepthStencilDesc(rec->GetBound().depthStencil)->stencilEnable);
}

// With the viewport covering the whole target the direct clear reaches exactly the same pixels, so
// no quad is needed.
TEST_F(VertexBatcherTest, AFullViewportClearClearsTheViewsDirectly)
{
    GR_D3D_Clear(0xFF000000u, 1.0f, 0, GRClear_Colour);
    EXPECT_EQ(rec->CountCalls("ClearRenderTargetView"), 1u);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(VertexBatcherTest, TheFormatTableGivesStrideOffsetsMaskAndTheTexturedPair)
{
    ASSERT_TRUE(VertexFormat_Begin());
    VertexFormat_Append(VET_Float3, VU_Position);
    VertexFormat_Append(VET_Colour, VU_Colour);
    VertexFormat_Append(VET_Float2, VU_TexCoord);
    int32_t id = VertexFormat_End();
    EXPECT_EQ(id & VertexFormat_IdBit, VertexFormat_IdBit);
    const VertexFormat* f = VertexFormat_Find(id);
    ASSERT_NE(f, nullptr);
    // 12 bytes of position, 4 of colour and 8 of texture coordinates; each offset is the sum of
    // the sizes before it.
    EXPECT_EQ(f->stride, 24);
    EXPECT_EQ(f->elements[0].offset, 0);
    EXPECT_EQ(f->elements[1].offset, 12);
    EXPECT_EQ(f->elements[2].offset, 16);
    // 22 is 2 + 4 + 16, three bits for three different usages, while 7 has one low bit for each of
    // the three elements.
    EXPECT_EQ(f->usageMask, 22);
    EXPECT_EQ(f->elementMask, 7);
    EXPECT_EQ(VertexBuilder_ResolveStride(id), 24);

    // Drawn with the textured pair's vertex shader and a layout made for this format.
    std::memset(VertexBuilder_Alloc(pr_trianglelist, nullptr, id, 3), 0, 3 * 24);
    VertexBuilder_Flush();
    ASSERT_EQ(rec->CountCalls("Draw"), 1u);
    const std::vector<InputElementDesc>* layout = rec->GetInputElements(rec->GetBound().layout);
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->size(), 3u);
    EXPECT_STREQ((*layout)[0].semanticName, "POSITION");
    EXPECT_EQ((*layout)[2].alignedByteOffset, 16u);
    EXPECT_NE(rec->GetShaderSource(rec->GetBound().vs.id).find("TEXCOORD0"), std::string::npos);
}

TEST_F(VertexBatcherTest, AnUnknownFormatIdIsReportedAndUsesStrideOne)
{
    EXPECT_EQ(VertexBuilder_ResolveStride(VertexFormat_IdBit | 0x777), 1);
    ASSERT_FALSE(LogLines().empty());
    EXPECT_EQ(LogLines().back(), "Invalid vertex format: 0x1000777\n");
}

// A format with position alone matches none of the built-in layouts. The draw keeps the format's
// own stride of 12 even though the layout bound with it describes 36-byte vertices.
TEST_F(VertexBatcherTest, AFormatWithAnUnusualMaskIsDrawnWithTheFallbackLayout)
{
    ASSERT_TRUE(VertexFormat_Begin());
    VertexFormat_Append(VET_Float3, VU_Position);
    int32_t id = VertexFormat_End();
    std::memset(VertexBuilder_Alloc(pr_pointlist, nullptr, id, 1), 0, 12);
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].stride, 12u);
    const std::vector<InputElementDesc>* layout = rec->GetInputElements(rec->GetBound().layout);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->size(), 4u); // the 36-byte layout
}

// The pending batch refers to the texture, so it has to be drawn before the texture goes;
// afterwards the batcher must not hold on to the pointer either.
TEST_F(VertexBatcherTest, FreeingATextureSubmitsTheBatchThatUsesIt)
{
    GRTexture* t = GR_Texture_Create(4, 4, 0, 0, GRFormat_RGBA8);
    Quad(t, 0);
    GR_Texture_Free(t);
    EXPECT_EQ(rec->CountCalls("Draw"), 1u);
    EXPECT_EQ(VertexBuilder_PendingTexture(), nullptr);
}

// A null argument leaves that stored matrix alone, but the combined matrix must still be rebuilt.
// The 10 also fixes the multiplication order: the translation of 5 is scaled by the projection's
// 2, whereas the opposite order would leave it at 5.
TEST_F(VertexBatcherTest, SetMatricesWithOnlyAProjectionKeepsWorldView)
{
    Matrix44 view = Matrix44::Identity();
    view.m[12] = 5.0f; // a translation
    GR_SetMatrices(nullptr, &view, nullptr);
    Matrix44 projection = Matrix44::Identity();
    projection.m[0] = 2.0f;
    GR_SetMatrices(nullptr, nullptr, &projection);
    EXPECT_EQ(GR_GetStoredMatrix(MATRIX_WORLD_VIEW).m[12], 5.0f);
    EXPECT_EQ(GR_GetStoredMatrix(MATRIX_WORLD_VIEW_PROJECTION).m[12], 10.0f);
}

} // namespace
