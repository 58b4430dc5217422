/*
 * Checks how an instance collides with points, rectangles, lines, ellipses and other instances.
 * The fixture supplies a world in which each test registers sprites, places instances and then
 * asks for a collision. A query is decided by the plain box, by the oriented box for
 * rotated-rectangle sprites, or by a precise stage whose answer the test sets through the world.
 * The expected values rest on exact edges: a plain 10 x 10 box at the origin ends just before 10,
 * while its oriented form is shifted by half a pixel and spans -0.5 to 9.5.
 */
#include <gtest/gtest.h>

#include "core/CInstance.h"
#include "core/OrientedBox.h"
#include "support/InstanceFixture.h"

namespace {

// Sprite 1: a 10 x 10 axis-aligned box with origin (0, 0), so an instance at (0, 0) has the box 0..9 x 0..9.
// Sprite 2: the same as a rotated rectangle. Sprite 3: the same, precise.
class InstanceCollision : public InstanceFixture
{
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        world.AddSprite(1, 10, 10, 0, 0);
        world.AddSprite(2, 10, 10, 0, 0, false, true);
        world.AddSprite(3, 10, 10, 0, 0, true);
    }
    // Makes a new instance on each call, so the rows of a table do not affect one another.
    CInstance* WithSprite(int32_t sprite, float x = 0, float y = 0)
    {
        CInstance* inst = Make(x, y);
        inst->SetSpriteIndex(sprite);
        return inst;
    }
};

// One row of a shape table. A point uses only x1 and y1, and its x2 and y2 are left at 0.
struct ShapeCase
{
    const char* name;
    int32_t sprite;
    float x1, y1, x2, y2;
    bool expected;
};

TEST_F(InstanceCollision, PointTable)
{
    const ShapeCase cases[] = {
        {"inside", 1, 5, 5, 0, 0, true},
        {"just before right + 1", 1, 9.999f, 5, 0, 0, true},
        {"at right + 1", 1, 10, 5, 0, 0, false},
        {"top left pixel", 1, 0, 0, 0, 0, true},
        {"left of the box", 1, -0.001f, 5, 0, 0, false},
        {"at bottom + 1", 1, 5, 10, 0, 0, false},
        {"on the edge of an oriented box", 2, 9.5f, 5, 0, 0, false},
        {"inside an oriented box", 2, 5, 5, 0, 0, true},
    };
    for (const ShapeCase& c : cases)
        EXPECT_EQ(WithSprite(c.sprite)->CollidePoint(c.x1, c.y1, false), c.expected) << c.name;
    EXPECT_TRUE(WithSprite(1)->CollidePoint(9.5f, 5, false)); // the same point without the oriented test
}

TEST_F(InstanceCollision, RectangleTable)
{
    // Sharing an edge is not a collision: the oriented box ends at 9.5, so a rectangle starting
    // there misses and one starting at 9.4 hits.
    const ShapeCase cases[] = {
        {"overlapping", 1, 5, 5, 20, 20, true},
        {"touching the right edge", 1, 10, 0, 20, 5, false},
        {"corners in any order", 1, 20, 20, 9, 9, true},
        {"left of the box", 1, -5, -5, -0.5f, 5, false},
        {"touching an oriented box", 2, 9.5f, 0, 20, 5, false},
        {"overlapping an oriented box", 2, 9.4f, 0, 20, 5, true},
    };
    for (const ShapeCase& c : cases)
        EXPECT_EQ(WithSprite(c.sprite)->CollideRectangle(c.x1, c.y1, c.x2, c.y2, false), c.expected) << c.name;
}

TEST_F(InstanceCollision, LineTable)
{
    // The clipping rows have bounding rectangles that reach the box. The line from (-10, 0) to
    // (20, -10) is already at y = -3.3 when it gets to x = 0, so it passes above. The oriented
    // corner is at (9.5, 9.5), where x + y = 19: the line with sum 19.5 passes outside it and the
    // one with sum 18.5 cuts it.
    const ShapeCase cases[] = {
        {"crossing", 1, -5, 5, 15, 5, true},
        {"reversed ends", 1, 15, 5, -5, 5, true},
        {"vertical through the box", 1, 5, -10, 5, 20, true},
        {"vertical above the box", 1, 5, -10, 5, -1, false},
        {"above the box after clipping", 1, -10, 0, 20, -10, false},
        {"below the box after clipping", 1, -10, 10, 20, 20, false},
        {"diagonal through the corner", 1, -5, -5, 15, 15, true},
        {"zero length inside an oriented box", 2, 5, 5, 5, 5, true},
        {"passing an oriented box's corner", 2, 9, 10.5f, 10.5f, 9, false},
        {"cutting an oriented box's corner", 2, 8, 10.5f, 10.5f, 8, true},
    };
    for (const ShapeCase& c : cases)
        EXPECT_EQ(WithSprite(c.sprite)->CollideLine(c.x1, c.y1, c.x2, c.y2, false), c.expected) << c.name;
}

TEST_F(InstanceCollision, EllipseTable)
{
    // In the corner rows the box corner near (10, 10) decides. From a centre of (15, 15) with
    // radius 10 it is about 7.1 away, so inside. From (19, 19) with radius 11 it is about 12.7
    // away, so outside, although the bounding rectangles overlap.
    const ShapeCase cases[] = {
        {"centre inside", 1, 2, 2, 8, 8, true},
        {"same nearest x: tested as a rectangle", 1, 2, 2, 2.2f, 8, true},
        {"corner region, corner inside", 1, 5, 5, 25, 25, true},
        {"corner region, corner outside", 1, 8, 8, 30, 30, false},
        {"half-axis of zero", 1, 9.6f, 9.6f, 10.6f, 10.6f, false},
        {"centre row reaches the box", 1, 8, 2, 30, 8, true},
    };
    for (const ShapeCase& c : cases)
        EXPECT_EQ(WithSprite(c.sprite)->CollideEllipse(c.x1, c.y1, c.x2, c.y2, false), c.expected) << c.name;
}

TEST_F(InstanceCollision, RotatedBoxRejectsItsCorners)
{
    world.AddSprite(4, 10, 10, 5, 5, false, true);
    CInstance* inst = WithSprite(4, 50, 50);
    // The turned box is a diamond around (49.5, 49.5) whose tips are about 7.07 away. The point
    // (49.5, 44) is 5.5 from the centre along an axis and is inside. For (45, 45) the two
    // distances add up to 9, more than 7.07, so it is outside.
    inst->SetImageAngle(45);
    EXPECT_TRUE(inst->CollidePoint(49.5f, 49.5f, false));
    EXPECT_TRUE(inst->CollidePoint(49.5f, 44, false));
    EXPECT_FALSE(inst->CollidePoint(45, 45, false)); // inside the bounding box, outside the diamond
    EXPECT_LE(inst->m_bbox[0], 45);
    EXPECT_FALSE(inst->CollideRectangle(43, 43, 45, 45, false));
    EXPECT_TRUE(inst->CollideRectangle(43, 49, 45, 50, false));
    EXPECT_FALSE(inst->CollideEllipse(40, 40, 45.5f, 45.5f, false));
}

// Sprite 5: a rotated rectangle of 16 x 16 around the origin (8, 8) whose nine-slice box, scaled, is (-20, -10)..(39,
// 29) inclusive: the oriented box spans -20..40 by -10..30 around the position, shifted by half a pixel.
TEST_F(InstanceCollision, NineSliceOrientedBoxTable)
{
    world.AddSprite(5, 16, 16, 8, 8, false, true);
    world.SetNineSlice(5, -20, -10, 39, 29);
    struct Case
    {
        const char* name;
        float x, y, xscale, yscale, angle;
        bool nineSlice;
        // Each corner is the position plus the turned offset, less half a pixel. Unrotated, the
        // left edge is 100 - 20 - 0.5 = 79.5. A quarter turn makes (x, y) into (y, -x), so (-20,
        // -10) becomes (-10, 20) and the first corner lands at (89.5, 69.5).
        double corners[4][2];
    } cases[] = {
        {"unrotated", 100, 50, 1, 1, 0, true, {{79.5, 39.5}, {139.5, 39.5}, {139.5, 79.5}, {79.5, 79.5}}},
        {"scales are the box's own",
         100,
         50,
         2,
         3,
         0,
         true,
         {{79.5, 39.5}, {139.5, 39.5}, {139.5, 79.5}, {79.5, 79.5}}},
        {"quarter turn", 100, 50, 1, 1, 90, true, {{89.5, 69.5}, {89.5, 9.5}, {129.5, 9.5}, {129.5, 69.5}}},
        {"thirty degrees",
         100,
         50,
         1,
         1,
         30,
         true,
         {{77.179492, 50.839746}, {129.141016, 20.839746}, {149.141016, 55.480762}, {97.179492, 85.480762}}},
        {"nine-slice not enabled", 100, 50, 1, 1, 0, false, {{91.5, 41.5}, {107.5, 41.5}, {107.5, 57.5}, {91.5, 57.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.sprites[5].nineSliceEnabled = c.nineSlice;
        // Emptied for each row, so the entry read below comes from this row's query.
        world.nineSliceScales.clear();
        CInstance* inst = WithSprite(5, c.x, c.y);
        inst->SetImageXScale(c.xscale);
        inst->SetImageYScale(c.yscale);
        inst->SetImageAngle(c.angle);
        OrientedBox box = CInstance_GetOrientedBox(inst);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(box.corners[i][0], c.corners[i][0], 1e-3) << "corner " << i;
            EXPECT_NEAR(box.corners[i][1], c.corners[i][1], 1e-3) << "corner " << i;
        }
        if (c.nineSlice) {
            ASSERT_FALSE(world.nineSliceScales.empty());
            // The instance's scales are passed to the nine-slice query and not applied again
            // afterwards: at 2 and 3 the corners equal those at scale 1.
            EXPECT_FLOAT_EQ(world.nineSliceScales.back().first, c.xscale);
            EXPECT_FLOAT_EQ(world.nineSliceScales.back().second, c.yscale);
        }
    }

    // The shape tests see the nine-slice extents: inside them but far outside the plain box collides; inside the
    // bounding box of the turned rectangle but outside the rectangle does not.
    world.sprites[5].nineSliceEnabled = true;
    CInstance* turned = WithSprite(5, 100, 50);
    turned->SetImageAngle(30);
    // At any angle the plain 16 x 16 box reaches no further than about x = 110.8, so a hit here
    // can only come from the nine-slice extents.
    EXPECT_TRUE(turned->CollidePoint(120, 60, false));
    EXPECT_TRUE(turned->CollidePoint(100, 50, false));
    EXPECT_EQ(turned->m_bbox[0], 78);
    EXPECT_EQ(turned->m_bbox[1], 21);
    EXPECT_FALSE(turned->CollidePoint(79, 22, false));
    // The rightmost corner is near (149.1, 55.5). By y = 60 the side has moved in to about x =
    // 141, so 148 is outside.
    EXPECT_FALSE(turned->CollidePoint(148, 60, false));
    EXPECT_TRUE(turned->CollideRectangle(119, 59, 121, 61, false));
    EXPECT_FALSE(turned->CollideRectangle(78, 21, 80, 23, false));
}

TEST_F(InstanceCollision, OrientedBoxesThatOnlyTouchDoNotOverlap)
{
    // b starts exactly where a ends, at x = 10, and c starts 0.01 earlier, which is enough to
    // overlap.
    OrientedBox a{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    OrientedBox b{{{10, 0}, {20, 0}, {20, 10}, {10, 10}}};
    OrientedBox c{{{9.99, 0}, {20, 0}, {20, 10}, {9.99, 10}}};
    EXPECT_FALSE(a.Overlaps(b));
    EXPECT_TRUE(a.Overlaps(c));
    EXPECT_FALSE(a.OverlapsLine(10, -5, 10, 15));
    EXPECT_TRUE(a.OverlapsLine(9, -5, 9, 15));
    OrientedBox d = a;
    EXPECT_FALSE(d.OverlapsEllipse(15, 5, 5, 5)); // circle touching the right edge
    OrientedBox e = a;
    // With the centre at 14 and a radius of 5 the circle reaches x = 9, one unit into the box.
    EXPECT_TRUE(e.OverlapsEllipse(14, 5, 5, 5));
}

TEST_F(InstanceCollision, MissingSpriteAndDoomedInstancesNeverCollide)
{
    CInstance* bare = Make(5, 5);
    EXPECT_FALSE(bare->CollidePoint(5, 5, false));
    world.AddSprite(9, 10, 10, 0, 0, false, false, 0); // no frames
    EXPECT_FALSE(WithSprite(9)->CollideRectangle(0, 0, 5, 5, false));
    CInstance* doomed = WithSprite(1);
    // The sprite's box covers (5, 5), so the flag alone makes the queries return false.
    doomed->m_instanceFlags |= INSTANCE_DOOMED;
    EXPECT_FALSE(doomed->CollidePoint(5, 5, false));
    EXPECT_FALSE(doomed->CollideLine(0, 5, 10, 5, false));
}

TEST_F(InstanceCollision, PreciseStageRunsOnlyWhenAskedAndThePreciseFlagIsSet)
{
    // The precise stage now answers no whenever it is reached, so a collision proves that the box
    // alone decided.
    world.preciseResult = false;
    CInstance* plain = WithSprite(1);
    EXPECT_TRUE(plain->CollidePoint(5, 5, true)); // not a precise sprite: the box decides
    EXPECT_EQ(world.preciseCalls, 0);
    CInstance* precise = WithSprite(3, 0.4f, 0);
    EXPECT_TRUE(precise->CollidePoint(5, 5, false));
    EXPECT_FALSE(precise->CollidePoint(5.5f, 6.5f, true));
    EXPECT_EQ(world.lastQuery.shape, 0);
    EXPECT_EQ(world.lastQuery.a, 6); // nearest, halves to even
    EXPECT_EQ(world.lastQuery.b, 6);
    // The instance's x of 0.4 is rounded to 0 for the precise query as well.
    EXPECT_EQ(world.lastQuery.x, 0);
    EXPECT_FALSE(precise->CollideEllipse(1, 1, 8, 8, true));
    EXPECT_EQ(world.lastQuery.shape, 3);
    EXPECT_EQ(world.lastQuery.c, 8);
    // Only the point and the ellipse asked for the precise test; the earlier query on the same
    // instance passed false.
    EXPECT_EQ(world.preciseCalls, 2);
}

TEST_F(InstanceCollision, InstanceAgainstInstance)
{
    CInstance* a = WithSprite(1, 0, 0);
    CInstance* touching = WithSprite(1, 10, 0);
    CInstance* overlapping = WithSprite(1, 9, 9);
    // An instance does not collide with itself, even though its box covers itself.
    EXPECT_FALSE(Collision_Instance(a, a, false, true));
    EXPECT_FALSE(Collision_Instance(a, touching, false, true));
    EXPECT_TRUE(Collision_Instance(a, overlapping, false, true));
    overlapping->m_instanceFlags |= INSTANCE_DOOMED;
    EXPECT_FALSE(Collision_Instance(a, overlapping, false, true));

    CInstance* r1 = WithSprite(2, 0, 0);
    world.AddSprite(4, 10, 10, 5, 5, false, true);
    CInstance* r2 = WithSprite(4, 16, 16);
    r2->SetImageAngle(45); // its box reaches r1's box corner, its diamond does not
    // Computed here so that m_bbox can be read before a collision test refreshes it.
    Compute_BoundingBox(r2, false);
    EXPECT_LE(r2->m_bbox[0], 9);
    EXPECT_LE(r2->m_bbox[1], 9);
    // The corner of r1 at (9.5, 9.5) is 6 away from r2's centre (15.5, 15.5) on both axes. That
    // adds up to 12, beyond the diamond's 7.07.
    EXPECT_FALSE(Collision_Instance(r1, r2, false, true));

    world.preciseResult = false;
    CInstance* p = WithSprite(3, 5, 5);
    EXPECT_TRUE(Collision_Instance(a, p, false, true));
    // One precise sprite in the pair is enough to bring in the precise stage, since a has a plain
    // one.
    EXPECT_FALSE(Collision_Instance(a, p, true, true));
    EXPECT_EQ(world.preciseCalls, 1);
}

TEST_F(InstanceCollision, StaleBoxesAreUsedWithoutRefresh)
{
    CInstance* a = WithSprite(1, 0, 0);
    CInstance* b = WithSprite(1, 5, 5);
    // Brings both boxes up to date; the call without refresh below relies on them.
    ASSERT_TRUE(Collision_Instance(a, b, false, true));
    b->SetPosition(100, 100);
    // Moving b does not update its stored box, so without the refresh it still collides at its old
    // place.
    EXPECT_TRUE(Collision_Instance(a, b, false, false));
    EXPECT_FALSE(Collision_Instance(a, b, false, true));
}

} // namespace
