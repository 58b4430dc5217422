// Particles drawn with the game data's images: the embedded image of a shape's exact name, and a type's sprite.
#include <gtest/gtest.h>

#include "graphics/GraphicsDataFixture.h"
#include "graphics/TextureGroups.h"
#include "particles/Particles.h"
#include "render/TextureBlocks.h"

namespace {

// These tests check which image a particle is drawn with when game data is loaded: an embedded
// image bearing the shape's name, a sprite set on the type, or the built-in shape texture when
// neither is found. The set-up creates the built-in textures first, so the fallback is there in
// each test. A test then loads the small data file built by File, draws a system and reads the
// recorded draws.
class ParticleImagesTest : public graphicstest::GraphicsDataTest
{
protected:
    void SetUp() override
    {
        GraphicsDataTest::SetUp();
        TextureBlock_SetTable(TextureBlock_BuiltinTable());
        Particle_ResetAll();
        Particle_CreateShapeTextures();
    }
    void TearDown() override
    {
        Particle_Shutdown();
        GraphicsDataTest::TearDown();
    }

    graphicstest::GraphicsFile File()
    {
        // Embedded images and sprite frames refer to this list by index: 0 is the 64 x 64 disk
        // image and 2 the sprite's 10 x 6 frame. The ring's -1 gives it a name without an image.
        graphicstest::GraphicsFile file;
        file.images = {graphicstest::SolidImage(64, 64, 0xFFFFFFFF), graphicstest::SolidImage(4, 4, 0xFF0000FF),
                       graphicstest::SolidImage(10, 6, 0xFF00FF00)};
        // Only exact names count: "pt_shape_square_old" is not the square's image.
        file.embedded = {{"pt_shape_disk", 0}, {"pt_shape_square_old", 1}, {"pt_shape_ring", -1}};
        datapack::SpriteRecord sprite;
        sprite.name = "spr_spark";
        sprite.width = 10;
        sprite.height = 6;
        // The origin (5, 3) is the middle of the 10 x 6 frame, so the sprite is drawn centred on
        // its particle.
        sprite.originX = 5;
        sprite.originY = 3;
        sprite.frames = {2};
        file.sprites = {sprite};
        return file;
    }
};

TEST_F(ParticleImagesTest, ShapesTakeTheEmbeddedImageOfTheirExactName)
{
    ASSERT_TRUE(Load(File().Build())) << GameData_LastError();
    const EmbeddedImage* disk = Particle_ShapeImage(1);
    ASSERT_NE(disk, nullptr);
    EXPECT_STREQ(disk->name, "pt_shape_disk");
    EXPECT_EQ(Particle_ShapeImage(2), nullptr) << "a longer name does not match";
    EXPECT_EQ(Particle_ShapeImage(6), nullptr) << "an image without a page entry is none";
    EXPECT_EQ(Particle_ShapeImage(0), nullptr);

    int32_t system = ParticleSystem_Create(-1, true);
    int32_t type = ParticleType_Create();
    ParticleType_SetShape(type, 1);
    int32_t square = ParticleType_Create();
    ParticleType_SetShape(square, 2);
    ParticleSystem_CreateParticles(system, 100, 50, type, 1);
    ParticleSystem_CreateParticles(system, 200, 50, square, 1);
    ParticleSystem_Draw(system);
    auto draws = FlushAndDraws();
    // The two particles use different textures, which splits them into two draws in order of
    // creation.
    ASSERT_EQ(draws.size(), 2u) << "the page's texture, then the built-in square";
    EXPECT_EQ(draws[1].texture, ViewOf(Particle_ShapeTexture(2)));
    auto v = draws[0].Vertices<TexturedVertex>();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 100.0f - 32.0f) << "the 64 x 64 image centred on the particle";
    EXPECT_FLOAT_EQ(v[0].y, 50.0f - 32.0f);
    EXPECT_FLOAT_EQ(v[2].x, 100.0f + 32.0f);
}

TEST_F(ParticleImagesTest, ASpriteTypeDrawsItsFrameAboutTheSpritesOrigin)
{
    ASSERT_TRUE(Load(File().Build())) << GameData_LastError();
    int32_t system = ParticleSystem_Create(-1, true);
    int32_t type = ParticleType_Create();
    ParticleType_SetSprite(type, 0, true, false, false);
    ParticleType_SetSize(type, 2.0f, 2.0f, 0.0f, 0.0f);
    ParticleSystem_CreateParticles(system, 40, 30, type, 1);
    ParticleSystem_Draw(system);
    auto v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    // At size 2 the frame is 20 x 12 and its origin (10, 6), so the corners are (30, 24) and (50,
    // 36).
    EXPECT_FLOAT_EQ(v[0].x, 40.0f - 10.0f) << "origin 5 at twice the size";
    EXPECT_FLOAT_EQ(v[0].y, 30.0f - 6.0f);
    EXPECT_FLOAT_EQ(v[2].x, 40.0f + 10.0f);
    EXPECT_FLOAT_EQ(v[2].y, 30.0f + 6.0f);

    // A sprite that does not exist leaves the type drawing its shape.
    rec->ClearCalls();
    // The file has one sprite, index 0, so 7 names none. The particle already alive is drawn again
    // and follows its type's new setting.
    ParticleType_SetSprite(type, 7, true, false, false);
    ParticleSystem_Draw(system);
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    // The type was never given a shape, so it falls back to shape 0.
    EXPECT_EQ(draws[0].texture, ViewOf(Particle_ShapeTexture(0)));
}

} // namespace
