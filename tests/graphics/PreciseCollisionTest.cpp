// Per-pixel tests on masks read from SPRT records: mask expansion, two placed sprites (plain, scaled, turned) and
// one sprite against points, rectangles, ellipses and lines.
#include "GraphicsDataFixture.h"

#include "graphics/PreciseCollision.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"

#include <gtest/gtest.h>

using namespace graphicstest;

namespace {

// Builds a two-sprite data file in memory and loads it, so the tests work on masks that were
// packed into records and read back. One test looks at an expanded mask directly. The others pass
// sprite numbers with boxes, positions, scales and angles to the two collision calls. Sprite
// numbers follow the order of the records.
class PreciseCollisionTest : public GraphicsDataTest
{
protected:
    void SetUp() override
    {
        GraphicsDataTest::SetUp();
        // Sprite 0: 10 x 10, solid only in its top-left 2 x 2 block and at pixel (9, 0). Sprite 1: 10 x 10, all solid.
        datapack::Image corner(10, 10, 0);
        corner.At(0, 0) = corner.At(1, 0) = corner.At(0, 1) = corner.At(1, 1) = corner.At(9, 0) = 0xFFFFFFFFu;
        GraphicsFile file;
        file.images = {corner, SolidImage(10, 10, 0xFFFFFFFF)};
        for (int i = 0; i < 2; ++i) {
            datapack::SpriteRecord r;
            r.name = i == 0 ? "spr_corner" : "spr_full";
            r.width = r.height = 10;
            // Box edges name the last covered pixel, so a width of 10 gives 9.
            r.bboxRight = r.bboxBottom = 9;
            r.collisionKind = 1;
            r.frames = {i};
            r.masks = {datapack::PackMask(file.images[size_t(i)])};
            file.sprites.push_back(r);
        }
        ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    }
};

TEST_F(PreciseCollisionTest, PackedRowsExpandBitByBit)
{
    const uint8_t* mask = Sprite_Get(0)->FrameMask(0);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask[9], 1) << "pixel 9 of row 0 is bit 6 of the second byte";
    EXPECT_EQ(mask[8], 0);
    // The expanded mask has one byte per pixel and no padding between rows: index 11 is row 1
    // times width 10 plus column 1, inside the block, and 12 is the empty pixel beside it.
    EXPECT_EQ(mask[11], 1);
    EXPECT_EQ(mask[12], 0);
    EXPECT_EQ(Sprite_Get(0)->FrameMask(-1), mask) << "one mask serves every frame";
}

TEST_F(PreciseCollisionTest, TwoPlacedSpritesMeetOnlyWhereBothAreSolid)
{
    struct Case
    {
        const char* what;
        float bx, by, axs, ays, angle;
        bool hit;
    };
    // Sprite 0 at (0, 0) with the given scales and angle; the full sprite 1 at (bx, by).
    const Case cases[] = {
        {"boxes overlap, corner block far away", 5, 5, 1, 1, 0, false},
        {"the full square covers the corner block", -8, -8, 1, 1, 0, true},
        {"the lone pixel at (9, 0) is met", 9, -9, 1, 1, 0, true},
        {"scaled by 3 the block reaches (5, 5)", 5, 5, 3, 3, 0, true},
        {"turned a half circle the block lies left and above", -9, -9, 1, 1, 180, true},
        {"turned a half circle nothing is right and below", 1, 1, 1, 1, 180, false},
        {"a zero scale never collides", -8, -8, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        int32_t l, t, r, b;
        // For the zero-scale case the box is taken at scale 1. The boxes then still overlap, so
        // the expected miss has to come from the scale itself.
        Sprite_Get(0)->GetScaledBBox(c.axs == 0 ? 1 : c.axs, c.ays, &l, &t, &r, &b);
        int32_t boxA[4] = {l, t, r, b};
        // GetScaledBBox takes no angle, so the turned box is set by hand. It spans both the turned
        // and the unturned area, which makes the boxes overlap in both half-circle cases and
        // leaves the answer to the pixels.
        if (c.angle == 180) {
            boxA[0] = -10;
            boxA[1] = -10;
            boxA[2] = 9;
            boxA[3] = 9;
        }
        const int32_t boxB[4] = {static_cast<int32_t>(c.bx), static_cast<int32_t>(c.by), static_cast<int32_t>(c.bx) + 9,
                                 static_cast<int32_t>(c.by) + 9};
        PreciseInstanceSide a{0, 0, boxA, 0, 0, c.axs, c.ays, c.angle};
        PreciseInstanceSide bside{1, 0, boxB, c.bx, c.by, 1, 1, 0};
        // The scaled case meets at one corner: the 2 x 2 block times 3 covers 0 to 5 and the full
        // square starts at 5. Unscaled, the block ends at 1.
        EXPECT_EQ(Sprite_PreciseCollision(a, bside), c.hit) << c.what;
    }
}

TEST_F(PreciseCollisionTest, ShapesAgainstOneSprite)
{
    const int32_t box[4] = {20, 30, 29, 39}; // sprite 0 at (20, 30)
    // The last four numbers are room positions. A point uses the first two; the other shapes take
    // two corners or end points.
    auto query = [&](int32_t shape, int32_t a, int32_t b, int32_t c, int32_t d, float scale = 1) {
        PreciseShapeQuery q{0, 0, box, 20, 30, scale, scale, 0, shape, a, b, c, d};
        return Sprite_PreciseShape(q);
    };
    EXPECT_TRUE(query(0, 29, 30, 0, 0)) << "the lone pixel";
    EXPECT_FALSE(query(0, 28, 30, 0, 0));
    // Columns 25 to 29 of row 30 are shared, which are sprite pixels 5 to 9 of row 0, so the hit
    // rests on the lone pixel.
    EXPECT_TRUE(query(1, 25, 25, 35, 30)) << "a rectangle over the top row";
    EXPECT_FALSE(query(1, 22, 32, 28, 39)) << "a rectangle over empty pixels";
    EXPECT_TRUE(query(3, 16, 26, 24, 34)) << "an ellipse around the corner block";
    EXPECT_FALSE(query(3, 24, 34, 28, 38));
    EXPECT_TRUE(query(2, 10, 20, 30, 40)) << "a diagonal through the corner block";
    EXPECT_FALSE(query(2, 22, 39, 29, 33)) << "a line across empty pixels";
    EXPECT_TRUE(query(2, 20, 25, 20, 35)) << "a vertical line is a rectangle";
    EXPECT_FALSE(query(0, 22, 33, 0, 0, 1.0f));
}

} // namespace
