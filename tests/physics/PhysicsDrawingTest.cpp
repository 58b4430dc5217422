// Drawing on the recording device: the world's debug output in room pixels with the library's colours, and the
// physics particles as sprite quads (which particles, where, in which colour).
#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <algorithm>
#include <vector>

#include "graphics/GraphicsDataFixture.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsParticles.h"
#include "physics/PhysicsWorld.h"

using namespace graphicstest;

namespace {

class PhysicsDrawing : public GraphicsDataTest
{
protected:
    void SetUp() override
    {
        GraphicsDataTest::SetUp();
        world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    }
    void TearDown() override
    {
        world.reset();
        GraphicsDataTest::TearDown();
    }
    std::unique_ptr<CPhysicsWorld> world;
};

TEST_F(PhysicsDrawing, TheDebugShapesAreDrawnInRoomPixelsInTheLibrarysColours)
{
    b2BodyDef def;
    def.position.Set(5.0f, 4.0f); // (50, 40) pixels
    b2Body* body = world->World()->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(1.0f, 0.5f);
    b2FixtureDef f;
    f.shape = &box;
    body->CreateFixture(&f);
    VertexBuilder_Flush();
    rec->ClearCalls();
    world->DrawDebug(16 | 32); // oriented boxes and core shapes: nothing by themselves
    EXPECT_TRUE(Vertices().empty());
    rec->ClearCalls();
    world->DrawDebug(1);
    std::vector<TexturedVertex> v = Vertices(); // primitives use the textured format
    ASSERT_FALSE(v.empty());
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const TexturedVertex& p : v) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // The primitives add the draw state's pixel offset.
    const float ox = Graphics_State().offsetX, oy = Graphics_State().offsetY;
    EXPECT_NEAR(minX - ox, 40.0f, 0.01f);
    EXPECT_NEAR(maxX - ox, 60.0f, 0.01f);
    EXPECT_NEAR(minY - oy, 35.0f, 0.01f);
    EXPECT_NEAR(maxY - oy, 45.0f, 0.01f);
    // A static body's colour (0.5, 0.9, 0.5): bytes 128, 230, 128 through the runner's colour packing.
    EXPECT_EQ(Physics_DebugColour(b2Color(0.5f, 0.9f, 0.5f)), 0x80E680u);
    EXPECT_EQ(v[0].colour & 0xFFFFFFu, 0x80E680u);
}

TEST_F(PhysicsDrawing, ParticlesBecomeQuadsOfTheSpriteFrameInTheirOwnColours)
{
    std::vector<uint32_t> px(16 * 16, 0xFFFFFFFFu);
    const int32_t sprite = Sprite_AddFromPixels(px.data(), 16, 16, 1, false, false, 8, 8);
    ASSERT_GE(sprite, 0);
    world->CreateParticle(0, 50, 60, 0, 0, 0x0000FF, 1.0f, 0);      // flags 0: drawn with any mask
    world->CreateParticle(1u << 5, 80, 60, 0, 0, 0x00FF00, 0.5f, 2); // viscous: only with a mask that has it
    VertexBuilder_Flush();
    rec->ClearCalls();
    world->DrawParticleSprites(0, 0, sprite, 0);
    std::vector<TexturedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    const TexturePageEntry* e = Sprite_Get(sprite)->FrameEntry(0);
    const float left = 50.0f + e->targetX - 8.0f, top = 60.0f + e->targetY - 8.0f;
    EXPECT_FLOAT_EQ(v[0].x, left);
    EXPECT_FLOAT_EQ(v[0].y, top);
    EXPECT_FLOAT_EQ(v[2].x, left + e->targetWidth);
    EXPECT_FLOAT_EQ(v[2].y, top + e->targetHeight);
    EXPECT_EQ(v[0].colour, 0xFF0000FFu); // alpha, blue, green, red: pure red
    rec->ClearCalls();
    world->DrawParticleSprites(1u << 5, 2, sprite, 0);
    v = Vertices();
    ASSERT_EQ(v.size(), 6u); // the viscous one by its mask and category; the other is not of category 2
    EXPECT_EQ(v[0].colour, 0x7F00FF00u);
    rec->ClearCalls();
    world->DrawParticleSprites(1u << 5, 0, sprite, 0);
    EXPECT_EQ(Vertices().size(), 12u);
    rec->ClearCalls();
    world->DrawParticleSprites(1u << 5, 3, sprite, 0);
    EXPECT_EQ(Vertices().size(), 0u); // a category neither has
    // The extended form: scaled, one colour with the alpha given.
    rec->ClearCalls();
    world->DrawParticleSpritesExt(0, 0, sprite, 0, 2.0f, 2.0f, 0.0f, 0x123456, 0.5f);
    v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 50.0f + (e->targetX - 8.0f) * 2.0f);
    EXPECT_EQ(v[0].colour, (127u << 24) | 0x123456u);
}

} // namespace
