// Drawing particle systems: the vertices of shape particles and the blend switches on the recording device, the
// drawing order and depth queries, and a whole frame drawn headless on OpenGL and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Random.h"
#include "datafile/GeneralInfo.h"
#include "graphics/PrimitiveDrawing.h"
#include "particles/Particles.h"
#include "render/PngImage.h"
#include "render/RenderClear.h"
#include "render/TextureBlocks.h"
#include "render/View2D.h"
#include "support/GraphicsFixtures.h"

namespace {

// These tests check what drawing a particle system puts out, first as recorded vertices, textures
// and blend calls, then as pixels. The recorded tests place particles by hand, draw the system,
// flush the batch and compare the vertices with worked-out corners. The last test renders through
// the headless device and compares the frame with one computed from the stored shape textures.
// Both fixtures call this function once their graphics are up, so that they start from the same
// empty particle module, built-in textures and random seed, and they shut the module down before
// the graphics.
void StartParticles()
{
    GeneralInfo_Mutable().newerTool = false;
    TextureBlock_SetTable(TextureBlock_BuiltinTable());
    Particle_ResetAll();
    Particle_CreateShapeTextures();
    Random_Seed(99);
}

// One particle of a fresh type at a point, with its motion and randomness switched off.
int32_t Place(int32_t system, int32_t type, float x, float y, uint32_t colour)
{
    ParticleSystem_CreateParticlesColour(system, x, y, type, colour, 1);
    // A new particle goes to the end of the system's list, so its index is the count less one.
    return ParticleSystem_ParticleCount(system) - 1;
}

class ParticleRecordedDrawTest : public graphicstest::RecordedGraphicsTest
{
protected:
    void SetUp() override
    {
        RecordedGraphicsTest::SetUp();
        StartParticles();
        system = ParticleSystem_Create(-1, true);
        type = ParticleType_Create();
        ParticleType_SetShape(type, 1);
    }
    void TearDown() override
    {
        Particle_Shutdown();
        RecordedGraphicsTest::TearDown();
    }

    // For each draw call, how many blend states were bound since the draw before it.
    std::vector<int> BlendChangesBeforeDraws() const
    {
        // The counter restarts at each draw, so entry i holds the binds between draw i-1 and draw
        // i. Entry 0 also takes in what was bound between the start of the recording and the first
        // draw.
        std::vector<int> out;
        int changes = 0;
        for (const auto& c : rec->Calls()) {
            if (c.name == "OMSetBlendState") ++changes;
            if (c.name == "Draw") {
                out.push_back(changes);
                changes = 0;
            }
        }
        return out;
    }

    int32_t system = -1;
    int32_t type = -1;
};

TEST_F(ParticleRecordedDrawTest, AShapeParticleIsOneTexturedQuadCentredOnItsTruncatedPosition)
{
    ParticleType_SetAlpha1(type, 0.5f);
    Place(system, type, 100.7f, 50.2f, 0x00FF00);
    // The draw depth set here must come back as the z of each vertex.
    GR_SetDrawDepth(7.0f);
    ParticleSystem_Draw(system);
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].topology, 4u) << "a triangle list";
    EXPECT_EQ(draws[0].texture, ViewOf(Particle_ShapeTexture(1)));
    auto v = draws[0].Vertices<TexturedVertex>();
    ASSERT_EQ(v.size(), 6u);
    // The position (100.7, 50.2) is cut to (100, 50), and the 64 x 64 quad reaches 32 to each
    // side: x from 68 to 132, y from 18 to 82. The first triangle runs top left, top right, bottom
    // right; the second runs bottom right, bottom left, top left.
    const float want[6][4] = {{68, 18, 0, 0},  {132, 18, 1, 0}, {132, 82, 1, 1},
                              {132, 82, 1, 1}, {68, 82, 0, 1},  {68, 18, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].u, want[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, want[i][3]) << i;
        EXPECT_FLOAT_EQ(v[i].z, 7.0f);
        // 0.5 x 255 is 127.5, which is cut to 127 and sits in the top byte above the colour.
        EXPECT_EQ(v[i].colour, (127u << 24) | 0x00FF00u) << "alpha byte truncated from 0.5 x 255";
    }
}

TEST_F(ParticleRecordedDrawTest, AShapeParticleFarBeyondTheIntegerRangeIsCentredOnItsOwnPosition)
{
    // The particle stays at the origin, so the system's position alone decides the centre.
    Place(system, type, 0.0f, 0.0f, 0xFFFFFF);
    // Truncation goes towards zero: -100.7 gives -100, where rounding down would give -101. The
    // next two rows lie outside int32 and must come through unchanged. The last row holds the
    // greatest float below 2^31 and -2^31 itself, the two ends of what still fits.
    const struct
    {
        float x, y;   // the system's position
        float cx, cy; // the truncated centre
    } cases[] = {{-100.7f, 50.5f, -100.0f, 50.0f},
                 {3e9f, -3e9f, 3e9f, -3e9f},
                 {-1e20f, 1e20f, -1e20f, 1e20f},
                 {2147483520.0f, -2147483648.0f, 2147483520.0f, -2147483648.0f}};
    for (const auto& c : cases) {
        // Dropping the calls of the previous round makes draw 0 the draw of this case.
        rec->ClearCalls();
        ParticleSystem_SetPosition(system, c.x, c.y);
        ParticleSystem_Draw(system);
        auto v = FlushAndDraws().at(0).Vertices<TexturedVertex>();
        ASSERT_EQ(v.size(), 6u);
        // Near 3e9 neighbouring floats are 256 apart, so the 32 is lost in rounding. The expected
        // value is computed in float as well and loses it in the same way.
        EXPECT_FLOAT_EQ(v[0].x, c.cx - 32.0f) << c.x;
        EXPECT_FLOAT_EQ(v[0].y, c.cy - 32.0f) << c.y;
        EXPECT_FLOAT_EQ(v[2].x, c.cx + 32.0f) << c.x;
        EXPECT_FLOAT_EQ(v[2].y, c.cy + 32.0f) << c.y;
    }
}

TEST_F(ParticleRecordedDrawTest, ScaleSizeAndOrientationShapeTheQuad)
{
    // Size and scale multiply: 64 x 0.5 x 2 makes the quad 64 wide, and 64 x 0.5 x 1 makes it 32
    // high.
    ParticleType_SetSize(type, 0.5f, 0.5f, 0, 0);
    ParticleType_SetScale(type, 2.0f, 1.0f);
    ParticleType_SetOrientation(type, 90, 90, 0, 0, false);
    // The system's position is added to the particle's: (10, 20) + (30, 30) puts the centre at
    // (40, 50).
    ParticleSystem_SetPosition(system, 10, 20);
    Place(system, type, 30, 30, 0xFFFFFF);
    ParticleSystem_Draw(system);
    auto v = FlushAndDraws().at(0).Vertices<TexturedVertex>();
    ASSERT_EQ(v.size(), 6u);
    // Corner (-32, -16) of a 64 x 32 quad turned by 90 degrees about (40, 50): (40 + dy, 50 - dx).
    EXPECT_NEAR(v[0].x, 40.0f - 16.0f, 1e-3);
    EXPECT_NEAR(v[0].y, 50.0f + 32.0f, 1e-3);
    EXPECT_NEAR(v[2].x, 40.0f + 16.0f, 1e-3);
    EXPECT_NEAR(v[2].y, 50.0f - 32.0f, 1e-3);
}

TEST_F(ParticleRecordedDrawTest, AnAdditiveParticleBetweenNormalOnesSwitchesTheBlendTwiceAndEndsNormal)
{
    int32_t glow = ParticleType_Create();
    ParticleType_SetShape(glow, 1);
    ParticleType_SetBlend(glow, true);
    Place(system, type, 10, 10, 0xFFFFFF);
    Place(system, glow, 20, 10, 0xFFFFFF);
    Place(system, type, 30, 10, 0xFFFFFF);
    ParticleSystem_Draw(system);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_DestBlend), 6u) << "normal after the system";
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 3u) << "one batch per blend mode run";
    std::vector<int> changes = BlendChangesBeforeDraws();
    ASSERT_EQ(changes.size(), 3u);
    // Entry 0 is left unchecked, since it also counts binds made before the first particle.
    EXPECT_EQ(changes[1], 1) << "into additive";
    EXPECT_EQ(changes[2], 1) << "back to normal";
    // Whether the switched mode is additive shows in the pixel test, where the glow adds to what lies below.
    EXPECT_FLOAT_EQ(draws[1].Vertices<TexturedVertex>()[0].x, 20.0f - 32.0f);
}

TEST_F(ParticleRecordedDrawTest, ANewToOldSystemDrawsItsNewestParticleFirst)
{
    Place(system, type, 10, 10, 0xFFFFFF);
    Place(system, type, 200, 10, 0xFFFFFF);
    ParticleSystem_SetDrawOrder(system, false);
    ParticleSystem_Draw(system);
    auto v = FlushAndDraws().at(0).Vertices<TexturedVertex>();
    ASSERT_EQ(v.size(), 12u);
    // Both quads share one draw of six vertices each, so vertex 0 belongs to the particle drawn
    // first and vertex 6 to the second.
    EXPECT_FLOAT_EQ(v[0].x, 200.0f - 32.0f);
    EXPECT_FLOAT_EQ(v[6].x, 10.0f - 32.0f);
}

TEST_F(ParticleRecordedDrawTest, AParticleOfABadShapeEndsTheSystemsDrawingAndAMissingTypeIsSkipped)
{
    int32_t gone = ParticleType_Create();
    int32_t bad = ParticleType_Create();
    ParticleType_SetShape(bad, 14);
    Place(system, type, 10, 10, 0xFFFFFF);
    Place(system, gone, 20, 10, 0xFFFFFF);
    Place(system, type, 30, 10, 0xFFFFFF);
    Place(system, bad, 40, 10, 0xFFFFFF);
    Place(system, type, 50, 10, 0xFFFFFF);
    // The type is destroyed after its particle was made, which leaves a living particle whose type
    // id leads nowhere.
    ParticleType_Destroy(gone);
    ParticleSystem_Draw(system);
    auto v = FlushAndDraws().at(0).Vertices<TexturedVertex>();
    // The particles at 10 and 30 give two quads. The one at 20 is passed over, and the bad shape
    // at 40 stops the loop before the good particle at 50 is reached.
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[6].x, 30.0f - 32.0f);
}

TEST_F(ParticleRecordedDrawTest, OnlyAutomaticallyDrawnSystemsTakePartInTheDepthQueries)
{
    EXPECT_FLOAT_EQ(Particle_GetMaxDepth(), 0.0f);
    ParticleSystem_SetDepth(system, 100.0f);
    int32_t b = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(b, -20.0f);
    int32_t hidden = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(hidden, 500.0f);
    ParticleSystem_SetAutomaticDraw(hidden, false);
    EXPECT_FLOAT_EQ(Particle_GetMaxDepth(), 100.0f);
    // The bound itself is excluded: asking below 100 passes over the system at 100 and finds -20.
    // Asking below -20 finds nothing, and -1e9 is the answer for that.
    EXPECT_FLOAT_EQ(Particle_GetMaxDepthBelow(100.0f), -20.0f);
    EXPECT_FLOAT_EQ(Particle_GetMaxDepthBelow(-20.0f), -1e9f);

    Place(system, type, 10, 10, 0xFFFFFF);
    Place(b, type, 20, 10, 0xFFFFFF);
    Place(hidden, type, 30, 10, 0xFFFFFF);
    // The depth is matched with a small tolerance, so 100.005 still picks the system at 100 but
    // not the one at -20.
    Particle_DrawSystemsAtDepth(100.005f);
    ParticleSystem_DrawIfAutomatic(hidden);
    auto v = FlushAndDraws().at(0).Vertices<TexturedVertex>();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 10.0f - 32.0f);
}

// ---- a whole frame on the OpenGL device ------------------------------------------------------------------------

class ParticlePixelTest : public graphicstest::HeadlessGraphicsTest
{
protected:
    void SetUp() override
    {
        HeadlessGraphicsTest::SetUp();
        Graphics_ResetDrawState();
        ASSERT_TRUE(Start_Frame());
        StartParticles();
    }
    void TearDown() override
    {
        // The particle module goes first, while the graphics it was set up on still exist.
        Particle_Shutdown();
        HeadlessGraphicsTest::TearDown();
    }
};

// Alpha of shape texture `shape` at texel (x, y).
uint32_t ShapeAlpha(int32_t shape, int x, int y)
{
    // The block of a shape has the index shape + 1. Its texels start after 16 bytes, 64 to a row
    // and four bytes each with alpha last, so texel (2, 1) has its alpha at 16 + 66 x 4 + 3 = 283.
    // The caller keeps x and y within 0..63.
    int32_t size = 0;
    const uint8_t* block = TextureBlock_Get(shape + 1, &size);
    return block[16 + (static_cast<size_t>(y) * 64 + x) * 4 + 3];
}

// Channel 0 is the lowest byte, which holds red; 1 is green and 2 is blue.
uint32_t Channel(uint32_t word, int c)
{
    return (word >> (8 * c)) & 0xFF;
}

TEST_F(ParticlePixelTest, ADiskAndAnAdditiveSquareMatchTheirExpectedFrame)
{
    constexpr int W = 64, H = 48;
    int32_t system = ParticleSystem_Create(-1, true);
    int32_t disk = ParticleType_Create();
    ParticleType_SetShape(disk, 1);
    ParticleType_SetAlpha1(disk, 0.75f);
    int32_t square = ParticleType_Create();
    ParticleType_SetShape(square, 2);
    ParticleType_SetBlend(square, true);
    // Scale 1 puts every pixel centre on a texel centre: the texture shows exactly as stored.
    Place(system, disk, 32.0f, 24.0f, 0x0000FF);   // red
    Place(system, square, 48.0f, 24.0f, 0x00FF00); // green, added
    // On opaque black, whatever colour ends up in the frame comes from the particles alone.
    Graphics_Clear(0xFF000000u);
    ParticleSystem_Draw(system);
    std::vector<uint8_t> bytes = PresentAndRead();
    std::vector<uint32_t> got(static_cast<size_t>(W) * H);
    for (size_t i = 0; i < got.size(); ++i)
        got[i] = Pixel(bytes, static_cast<int>(i % W), static_cast<int>(i / W));

    // The expected frame: black, the disk blended over it, the square added on top.
    std::vector<uint32_t> want(got.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The disk is pure red and the square pure green, so the two can be computed apart
            // even where they overlap.
            float red = 0.0f, green = 0.0f;
            // The disk's quad starts at (0, -8), so row 0 of the frame shows texture row 8. The
            // square's quad starts at (16, -8) and runs off the right edge.
            const int dx = x - (32 - 32), dy = y - (24 - 32);
            // Where the texture is opaque, red is 255 x 0.75 = 191.25, stored as 191.
            if (dx >= 0 && dx < 64 && dy >= 0 && dy < 64) red = 255.0f * 0.75f * ShapeAlpha(1, dx, dy) / 255.0f;
            const int sx = x - (48 - 32), sy = y - (24 - 32);
            if (sx >= 0 && sx < 64 && sy >= 0 && sy < 64) green = 255.0f * ShapeAlpha(2, sx, sy) / 255.0f;
            want[static_cast<size_t>(y) * W + x] = 0xFF000000u | static_cast<uint32_t>(std::lround(red)) |
                                                   (static_cast<uint32_t>(std::lround(green)) << 8);
        }

    int wrong = 0;
    // A difference of up to 3 per channel is allowed for rounding in the blending. The alpha byte
    // is not compared.
    for (size_t i = 0; i < got.size(); ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(static_cast<int>(Channel(got[i], c)) - static_cast<int>(Channel(want[i], c))) > 3) {
                // One message is enough, because a frame that is wrong throughout would otherwise
                // print 64 x 48 x 3 of them.
                if (wrong++ == 0)
                    ADD_FAILURE() << "first difference at " << i % W << "," << i / W << ": " << std::hex << got[i]
                                  << " expected " << want[i];
            }
    EXPECT_EQ(wrong, 0);
    // The expected frame is built from the same textures as the drawn one, so blank textures would
    // make two black frames agree. These two checks rule that out.
    EXPECT_GT(Channel(got[24 * W + 32], 0), 150u) << "the disk's centre is red";
    EXPECT_EQ(Channel(got[24 * W + 50], 1), 255u) << "the square's inside is green";

    // With the variable set to a directory, the frame is also saved there for viewing. A file that
    // cannot be opened does not fail the test.
    if (const char* keep = std::getenv("TAVRINE_KEEP_PARTICLE_FRAMES")) {
        std::vector<uint8_t> png = PNG_Encode(got.data(), W, H);
        std::string path = std::string(keep) + "/particles_frame.png";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }
}

} // namespace
