// Vector sprites: streams written by the data packer read back (head word, items, gradients, masks), sprite records
// of kind 1 in data files, and drawing on the recording device: the transform, untextured solids, the stencil
// sequence of clipping layers, and meshes over the vertex limit.
#include "GraphicsDataFixture.h"

#include "core/MemoryManager.h"
#include "datapack/VectorSprites.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "graphics/VectorSprite.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/DrawingFlags.h"
#include "render/PngImage.h"
#include "render/RenderClear.h"
#include "render/Surfaces.h"
#include "render/TextureTable.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace graphicstest;

namespace {

// A unit square of 20 x 20 pixels (400 twentieths) at the origin, one solid fill.
datapack::VectorItemRec Square(int32_t id, uint32_t colour)
{
    datapack::VectorMeshRec mesh;
    mesh.fill = 0;
    mesh.fillVertices = {0, 0, 400, 0, 0, 400, 400, 400};
    mesh.fillTriangles = {0, 1, 2, 2, 1, 3};
    datapack::VectorSubShapeRec sub;
    datapack::VectorFillRec fill;
    fill.type = 1;
    fill.colour = colour;
    sub.fills = {fill};
    sub.meshes = {mesh};
    datapack::VectorItemRec item;
    item.kind = 1;
    item.id = id;
    item.subShapes = {sub};
    return item;
}

datapack::VectorObjectRec Placed(int32_t item, int32_t depth, int32_t clipDepth = 0)
{
    datapack::VectorObjectRec o;
    o.item = item;
    o.depth = depth;
    o.clipDepth = clipDepth;
    return o;
}

datapack::VectorStreamRec OneFrame(std::vector<datapack::VectorObjectRec> objects)
{
    datapack::VectorStreamRec s;
    s.items = {Square(1, 0xFF0000FFu), Square(2, 0xFF00FF00u)};
    s.bounds[0] = 0;
    s.bounds[1] = 400;
    s.bounds[2] = 0;
    s.bounds[3] = 400;
    datapack::VectorFrameRec f;
    f.objects = std::move(objects);
    s.frames = {f};
    return s;
}

bool Parse(const std::vector<uint8_t>& bytes, VectorSpriteData* out)
{
    return VectorData_Parse(bytes.data(), bytes.size(), out, nullptr);
}

TEST(VectorDataTest, HeadWordsGiveTheVersionAndTheSharedTables)
{
    datapack::VectorStreamRec old = OneFrame({Placed(0, 1)});
    old.version = 4;
    const std::vector<uint8_t> oldBytes = datapack::EncodeVectorStream(old);
    EXPECT_EQ(oldBytes[0] | oldBytes[1] | oldBytes[2] | oldBytes[3], 0) << "a head word of 0";
    VectorSpriteData a;
    ASSERT_TRUE(Parse(oldBytes, &a));
    EXPECT_EQ(a.version, 4);
    ASSERT_EQ(a.items.size(), 2u);
    EXPECT_EQ(a.items[0].subShapes[0].meshes[0].fillTriangles.size(), 6u);

    datapack::VectorStreamRec tables = OneFrame({Placed(0, 1)});
    tables.version = 9;
    tables.sharedTables.assign(16, 0xAB);
    const std::vector<uint8_t> bytes = datapack::EncodeVectorStream(tables);
    EXPECT_EQ(bytes[0], 16);
    EXPECT_EQ(bytes[3], 0x80);
    VectorSpriteData b;
    ASSERT_TRUE(Parse(bytes, &b));
    EXPECT_EQ(b.version, 9);
    ASSERT_EQ(b.frameCount, 1);
    EXPECT_FLOAT_EQ(b.right, 20) << "bounds in pixels";
    ASSERT_EQ(b.frames[0].objects.size(), 1u);
    EXPECT_TRUE(b.frames[0].objects[0].drawn);

    // Every cut of the stream is refused, none read past it.
    for (size_t cut = 1; cut < bytes.size(); cut += 7) {
        VectorSpriteData c;
        EXPECT_FALSE(VectorData_Parse(bytes.data(), cut, &c, nullptr)) << "cut at " << cut;
    }
}

TEST(VectorDataTest, MasksAreRunLengthCodedAndGradientRampsBlendTheirStops)
{
    uint8_t mask[9] = {};
    const uint8_t codes[2] = {0x85, 0x02};
    EXPECT_TRUE(VectorMask_Decode(codes, 2, mask, 9));
    EXPECT_EQ(std::vector<uint8_t>(mask, mask + 9), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 0, 0, 0}));

    VectorFillStyle ramp;
    ramp.stops = {{0, 0xFF0000FFu}, {255, 0xFFFF0000u}};
    EXPECT_EQ(ramp.RampColour(128), 0xFE7F007Fu) << "red 127, green 0, blue 127, alpha 254";
    EXPECT_EQ(ramp.RampColour(-5), 0xFF0000FFu);
    VectorFillStyle single;
    single.stops = {{100, 0x80112233u}};
    EXPECT_EQ(single.RampColour(0), 0x80112233u);
    EXPECT_EQ(single.RampColour(255), 0x80112233u);
    EXPECT_EQ(VectorFillStyle{}.RampColour(10), 0u);
}

TEST(VectorDataTest, AStreamsMasksReadBackAndMasksTheirCodesDoNotFillAreRefused)
{
    datapack::VectorStreamRec s = OneFrame({Placed(0, 1)});
    s.width = 16;
    s.height = 8;
    std::vector<uint8_t> first(16 * 8, 0), second(16 * 8, 1);
    for (size_t i = 0; i < first.size(); i += 3)
        first[i] = 1;
    s.masks = {datapack::EncodeVectorMask(first), datapack::EncodeVectorMask(second)};
    VectorSpriteData whole;
    ASSERT_TRUE(Parse(datapack::EncodeVectorStream(s), &whole));
    ASSERT_EQ(whole.masks.size(), 2u);
    EXPECT_EQ(whole.masks[0], first);
    EXPECT_EQ(whole.masks[1], second);

    // Codes that stop short of width x height: the last run is cut off, or there are no codes at all for masks
    // of the largest size (a stream of a few hundred bytes asking for gigabytes).
    datapack::VectorStreamRec shortCodes = s;
    shortCodes.masks[1].pop_back();
    datapack::VectorStreamRec empty = s;
    empty.width = 8192;
    empty.height = 8192;
    empty.masks.assign(200, {});
    for (const datapack::VectorStreamRec* damaged : {&shortCodes, &empty}) {
        VectorSpriteData d;
        const char* reason = nullptr;
        const std::vector<uint8_t> bytes = datapack::EncodeVectorStream(*damaged);
        EXPECT_FALSE(VectorData_Parse(bytes.data(), bytes.size(), &d, &reason));
        EXPECT_STREQ(reason, "a mask's codes do not fill it");
    }
}

TEST(VectorDataTest, DamagedStopRatiosGiveAColourOfTheirStopsWithoutOverflow)
{
    // A damaged stream's ratios are any words: the blend step stays between the two stops (this overflowed).
    struct Case
    {
        int32_t r0, r1;
        int32_t position;
        uint32_t expected;
    };
    const Case cases[] = {
        {-16777087, 255, 128, 0xFEFE0000u}, // far below: the position lies next to the second stop
        {0, 2147483647, 255, 0xFF0000FFu},  // far above: the position lies next to the first stop
        {200, 100, 150, 0xFF0000FFu},       // out of order: the first stop's colour
    };
    for (const Case& c : cases) {
        VectorFillStyle ramp;
        ramp.stops = {{c.r0, 0xFF0000FFu}, {c.r1, 0xFFFF0000u}};
        EXPECT_EQ(ramp.RampColour(c.position), c.expected) << c.r0 << " " << c.r1;
    }
}

class VectorSpriteTest : public GraphicsDataTest
{
protected:
    int32_t LoadVectorSprite(const datapack::VectorStreamRec& stream)
    {
        GraphicsFile file;
        file.images = {SolidImage(4, 4, 0xFFFFFFFF)};
        datapack::SpriteRecord r;
        r.name = "spr_vector";
        r.kind = 1;
        r.version = 3;
        r.vector = stream;
        r.vectorEntries = {0};
        file.sprites = {r};
        EXPECT_TRUE(Load(file.Build())) << GameData_LastError();
        return Sprite_Find("spr_vector");
    }
    // Each draw with the stencil state and colour write mask it ran under.
    struct StencilDraw
    {
        bool stencil;
        uint32_t func, pass, ref, writeMask, count;
    };
    std::vector<StencilDraw> StencilDraws()
    {
        VertexBuilder_Flush();
        std::vector<StencilDraw> out;
        const platform::gfx::DepthStencilDesc* depth = nullptr;
        uint32_t ref = 0, writeMask = 0xF;
        for (const auto& c : rec->Calls()) {
            if (c.name == "OMSetDepthStencilState") {
                depth = rec->DepthStencilDescMade(platform::gfx::DepthStencilState{static_cast<uint32_t>(c.args[0])});
                ref = static_cast<uint32_t>(c.args[1]);
            } else if (c.name == "OMSetBlendState") {
                const auto* blend = rec->BlendDescMade(platform::gfx::BlendState{static_cast<uint32_t>(c.args[0])});
                if (blend) writeMask = blend->target[0].writeMask;
            } else if (c.name == "Draw") {
                StencilDraw d{depth && depth->stencilEnable,
                              depth ? static_cast<uint32_t>(depth->frontFace.func) : 0,
                              depth ? static_cast<uint32_t>(depth->frontFace.passOp) : 0,
                              ref,
                              writeMask,
                              static_cast<uint32_t>(c.args[0])};
                out.push_back(d);
            }
        }
        return out;
    }
};

TEST_F(VectorSpriteTest, RecordsOfKindOneLoadTheirStreamSizeAndBox)
{
    const int32_t index = LoadVectorSprite(OneFrame({Placed(0, 1)}));
    ASSERT_GE(index, 0);
    CSprite* s = Sprite_Get(index);
    EXPECT_EQ(s->m_kind, SPRITE_VECTOR);
    EXPECT_EQ(s->m_frameCount, 1);
    ASSERT_NE(s->m_vector, nullptr);
    EXPECT_EQ(s->m_vector->entries.size(), 1u);
    EXPECT_NE(s->m_vector->entries[0], nullptr);
    EXPECT_EQ(s->m_width, 20) << "without masks the width is the right bound";
    EXPECT_EQ(s->GetTexture(0), -1) << "vector sprites have no frame textures";
}

TEST_F(VectorSpriteTest, SolidsDrawUntexturedWithTheSpriteTransform)
{
    const int32_t index = LoadVectorSprite(OneFrame({Placed(0, 1)}));
    CSprite* s = Sprite_Get(index);
    VertexBuilder_Flush();
    rec->ClearCalls();
    s->Draw(0, 100, 50, 2, 1, 0, 0xFFFFFF, 1);
    const std::vector<RecordedDraw> draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].stride, 16u) << "untextured vertices without a user shader";
    const std::vector<ColourVertex> v = draws[0].Vertices<ColourVertex>();
    ASSERT_EQ(v.size(), 6u);
    std::set<float> xs, ys;
    for (const ColourVertex& p : v) {
        xs.insert(p.x);
        ys.insert(p.y);
    }
    EXPECT_EQ(xs, (std::set<float>{100, 140})) << "20 pixels scaled by 2 from x";
    EXPECT_EQ(ys, (std::set<float>{50, 70}));
    EXPECT_EQ(v[0].colour, 0xFE0000FEu) << "each channel times the draw colour's, over 256";
}

// A square whose one fill is a gradient or a bitmap fill of the given matrix.
datapack::VectorStreamRec FilledSquare(const datapack::VectorFillRec& fill, int32_t version)
{
    datapack::VectorStreamRec s = OneFrame({Placed(0, 1)});
    s.version = version;
    s.items[0].subShapes[0].fills = {fill};
    return s;
}

TEST_F(VectorSpriteTest, GradientFillsMapTheShapeIntoTheirRampOrPageEntry)
{
    // The gradient square spans -16384..16384: this matrix maps the 400-twentieth square onto it.
    datapack::VectorFillRec g;
    g.type = 2;
    g.gradientKind = 0;
    const float m[6] = {81.92f, 0, -16384, 0, 81.92f, -16384};
    std::copy(m, m + 6, g.m);
    g.stops = {{0, 0xFF0000FFu}, {255, 0xFFFF0000u}};
    // Version 7: the ramp is a texture of its own (256 x 1 for linear gradients).
    const int32_t index = LoadVectorSprite(FilledSquare(g, 7));
    CSprite* s = Sprite_Get(index);
    const VectorFillStyle& style = s->m_vector->items[0].subShapes[0].fills[0];
    ASSERT_GE(style.rampTexture, 0);
    EXPECT_EQ(Texture_Get(style.rampTexture)->width, 256);
    EXPECT_EQ(Texture_Get(style.rampTexture)->height, 1);
    VertexBuilder_Flush();
    rec->ClearCalls();
    s->Draw(0, 100, 50, 1, 1, 0, 0xFFFFFF, 1);
    std::vector<RecordedDraw> draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].stride, 24u) << "textured by the ramp";
    std::vector<TexturedVertex> v = draws[0].Vertices<TexturedVertex>();
    ASSERT_EQ(v.size(), 6u);
    for (const TexturedVertex& p : v) {
        EXPECT_NEAR(p.u, (p.x - 100) / 20, 1e-4) << "left edge at the ramp's start, right edge at its end";
        EXPECT_NEAR(p.v, (p.y - 50) / 20, 1e-4);
    }

    // Version 9 with a page entry: the ramp lies on the page, inside the entry (less its last texel).
    g.entry = 0;
    Graphics_FreeAssets();
    Runner_FreeGameData();
    const int32_t paged = LoadVectorSprite(FilledSquare(g, 9));
    CSprite* p = Sprite_Get(paged);
    VertexBuilder_Flush();
    rec->ClearCalls();
    p->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    v = draws[0].Vertices<TexturedVertex>();
    const TexturePageEntry* e = p->m_vector->entries[0];
    const CTexture* page = Texture_Get(e->texture);
    ASSERT_NE(page, nullptr);
    float maxU = 0;
    for (const TexturedVertex& q : v)
        maxU = std::max(maxU, q.u);
    EXPECT_NEAR(maxU, (e->sourceX + e->sourceWidth - 1) / float(page->width), 1e-4);
}

TEST_F(VectorSpriteTest, BitmapFillsTakeTheirBitmapsEntryThroughTheFillMatrix)
{
    datapack::VectorFillRec b;
    b.type = 3;
    b.bitmapKind = 1;
    b.bitmapId = 9;
    // Twentieths to pixels of the bitmap: the 20-pixel square covers the 4-pixel bitmap five times over.
    const float m[6] = {0.01f, 0, 0, 0, 0.01f, 0};
    std::copy(m, m + 6, b.m);
    datapack::VectorStreamRec stream = FilledSquare(b, 9);
    datapack::VectorItemRec bitmap;
    bitmap.kind = 2;
    bitmap.id = 9;
    bitmap.width = bitmap.height = 4;
    bitmap.entry = 0;
    // The bitmap comes before the shapes that fill with it; the frame places the square, now item 1.
    stream.items.insert(stream.items.begin(), bitmap);
    stream.frames[0].objects[0].item = 1;
    const int32_t index = LoadVectorSprite(stream);
    CSprite* s = Sprite_Get(index);
    ASSERT_EQ(s->m_vector->items[1].subShapes[0].fills[0].bitmapItem, 0) << "found by its id";
    VertexBuilder_Flush();
    rec->ClearCalls();
    s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<RecordedDraw> draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    const std::vector<TexturedVertex> v = draws[0].Vertices<TexturedVertex>();
    const TexturePageEntry* e = s->m_vector->entries[0];
    const CTexture* page = Texture_Get(e->texture);
    ASSERT_NE(page, nullptr);
    for (const TexturedVertex& q : v) {
        // x pixels = 20 x twentieths / 400; bitmap pixels = twentieths / 100 = x / 5.
        EXPECT_NEAR(q.u, (e->sourceX + q.x / 5) / float(page->width), 1e-4);
        EXPECT_NEAR(q.v, (e->sourceY + q.y / 5) / float(page->height), 1e-4);
    }
    // A fill naming a bitmap id no item has draws nothing.
    Graphics_FreeAssets();
    Runner_FreeGameData();
    b.bitmapId = 77;
    const int32_t missing = LoadVectorSprite(FilledSquare(b, 9));
    VertexBuilder_Flush();
    rec->ClearCalls();
    Sprite_Get(missing)->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(FlushAndDraws().empty());
}

TEST_F(VectorSpriteTest, ClippingLayersDrawTheirContentWhereTheStencilCountsThem)
{
    // Object 1 clips objects 2 and 3; before object 4 the layer is taken out again and stencil testing ends.
    const int32_t index = LoadVectorSprite(OneFrame({Placed(0, 1, 3), Placed(1, 2), Placed(1, 3), Placed(1, 4)}));
    CSprite* s = Sprite_Get(index);
    Graphics_Flags().swfAntialias = true;
    VertexBuilder_Flush();
    rec->ClearCalls();
    s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<StencilDraw> d = StencilDraws();
    Graphics_Flags().swfAntialias = false;
    ASSERT_GE(d.size(), 4u);
    // The layer: always, increment, nothing written to colour.
    EXPECT_TRUE(d[0].stencil);
    EXPECT_EQ(d[0].func, 8u);
    EXPECT_EQ(d[0].pass, 7u);
    EXPECT_EQ(d[0].writeMask, 0u);
    // The clipped content (objects 2 and 3 share one draw): where the stencil equals 1, kept.
    EXPECT_TRUE(d[1].stencil);
    EXPECT_EQ(d[1].func, 3u);
    EXPECT_EQ(d[1].pass, 1u);
    EXPECT_EQ(d[1].ref, 1u);
    EXPECT_EQ(d[1].writeMask, 0xFu);
    EXPECT_EQ(d[1].count, 12u);
    // The layer again, decrementing.
    EXPECT_EQ(d[2].func, 8u);
    EXPECT_EQ(d[2].pass, 8u);
    EXPECT_EQ(d[2].writeMask, 0u);
    // Object 4 without stencil.
    EXPECT_FALSE(d[3].stencil);
    EXPECT_EQ(d[3].writeMask, 0xFu);
    EXPECT_EQ(d[3].count, 6u);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_StencilEnable), 0u) << "the saved states are back";
}

TEST_F(VectorSpriteTest, MeshesOverTheVertexLimitAreLeftOutWithAMessage)
{
    datapack::VectorStreamRec stream = OneFrame({Placed(0, 1), Placed(1, 2)});
    datapack::VectorMeshRec& big = stream.items[0].subShapes[0].meshes[0];
    big.fillVertices.assign(70000 * 2, 0.0f);
    const int32_t index = LoadVectorSprite(stream);
    CSprite* s = Sprite_Get(index);
    ConsoleCapture console;
    VertexBuilder_Flush();
    rec->ClearCalls();
    s->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<RecordedDraw> draws = FlushAndDraws();
    EXPECT_NE(console.text.find("SWF subshape has too many verts!!"), std::string::npos);
    ASSERT_EQ(draws.size(), 1u) << "the other shape is drawn";
    EXPECT_EQ(draws[0].Vertices<ColourVertex>()[0].colour, 0xFE00FE00u);
}

// The headless OpenGL device: a clipping layer keeps a larger shape inside its own outline.
class VectorSpritePixelTest : public HeadlessGraphicsTest
{
protected:
    void SetUp() override
    {
        HeadlessGraphicsTest::SetUp();
        Graphics_ResetDrawState();
        ASSERT_TRUE(Start_Frame());
        Graphics_Clear(0xFF000000u);
    }
};

TEST_F(VectorSpritePixelTest, ContentUnderAClippingLayerShowsOnlyInsideIt)
{
    datapack::VectorObjectRec big = Placed(1, 2);
    big.m[0] = big.m[4] = 2; // the green square at twice its size: 40 x 40 pixels
    const std::vector<uint8_t> bytes = datapack::EncodeVectorStream(OneFrame({Placed(0, 1, 3), big}));
    CSprite sprite;
    ASSERT_TRUE(sprite.LoadVectorData(bytes.data(), bytes.size(), 0, 0, false));
    sprite.m_kind = SPRITE_VECTOR;
    // Drawn into a surface with a depth and stencil buffer, cleared with it.
    Texture_SetSurfaceDepthDisabled(false);
    const int32_t target = Surface_Create(64, 48, -1);
    ASSERT_GE(target, 0);
    ASSERT_TRUE(Surface_SetTarget(0, target));
    Graphics_Clear(0xFF000000u);
    sprite.DrawVector(0, 0, 0, 4, 4, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    ASSERT_TRUE(Surface_ResetTarget());
    uint32_t* px = Surface_GetPixels(target, 0, 0, 64, 48);
    ASSERT_NE(px, nullptr);
    auto at = [&](int x, int y) { return px[y * 64 + x] & 0xFFFFFFu; };
    EXPECT_GE((at(10, 10) >> 8) & 0xFF, 0xFDu) << "inside the layer: green";
    EXPECT_EQ(at(30, 30), 0u) << "outside the layer";
    EXPECT_EQ(at(30, 10), 0u);
    EXPECT_EQ(at(2, 2), 0u) << "the layer itself is not drawn";
    KeepFrameIfAsked("TAVRINE_KEEP_VECTOR_FRAME", px, 64, 48);
    MM_FREE(px);
    Surface_Free(target, true);
}

} // namespace
