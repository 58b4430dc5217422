// Particle systems inside the running game: a system made by an instance's Create event on a layer of the room is
// advanced by the game step and drawn by the room's layer pass, between the layers above and below it, into the
// frame read back from the headless OpenGL device; a persistent system follows the game into the next room.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "datapack/LayerRecords.h"
#include "graphics/PrimitiveDrawing.h"
#include "particles/Particles.h"
#include "render/PngImage.h"
#include "room/LayerServices.h"
#include "room/Layers.h"
#include "runner/RoomFlow.h"
#include "support/FrameDriver.h"
#include "support/GraphicsFixtures.h"

namespace {

constexpr int W = 64;
constexpr int H = 48;
constexpr uint32_t GREY = 0x404040, BLUE = 0xFF0000, RED = 0x0000FF;
constexpr uint32_t GREY_PX = 0xFF404040, BLUE_PX = 0xFFFF0000, RED_PX = 0xFF0000FF, WHITE_PX = 0xFFFFFFFF;

int32_t g_system = -1;

// Create event of the emitting instance: a system on the layer "Sparks" and one square particle of scale 0.25
// (16 x 16 pixels) moving right by one pixel a step.
void CreateSparks(CInstance*, CInstance*)
{
    CRoomLayer* layer = Layer_FindByName(Layer_GetTargetRoom(), "Sparks");
    g_system = ParticleSystem_Create(layer != nullptr ? layer->m_id : -2, false);
    int32_t type = ParticleType_Create();
    ParticleType_SetShape(type, 2);
    ParticleType_SetSize(type, 0.25f, 0.25f, 0.0f, 0.0f);
    ParticleType_SetSpeed(type, 1.0f, 1.0f, 0.0f, 0.0f);
    ParticleSystem_CreateParticles(g_system, 20.0f, 24.0f, type, 1);
}

// Draw event of the emitting instance, on the back layer: a red strip at the left of the room.
void DrawBack(CInstance*, CInstance*)
{
    Graphics_DrawRectangleColour(0, 0, 20, 47, RED, RED, RED, RED, false);
}

// Draw event of the instance on the front layer: a blue bar over the right of the room.
void DrawFront(CInstance*, CInstance*)
{
    Graphics_DrawRectangleColour(26, 0, 63, 47, BLUE, BLUE, BLUE, BLUE, false);
}

class ParticleRoomFrameTest : public graphicstest::HeadlessGraphicsTest
{
protected:
    void TearDown() override
    {
        Particle_FreeShapeTextures();
        driver.reset();
        HeadlessGraphicsTest::TearDown();
    }

    std::unique_ptr<FrameDriver> driver;
};

TEST_F(ParticleRoomFrameTest, ASystemOnARoomLayerIsSteppedAndDrawnBetweenTheLayersAroundIt)
{
    driver = std::make_unique<FrameDriver>();
    FrameDriver& d = *driver;
    d.gen8.majorToolVersion = 2;
    int32_t emitter = d.AddObject("obj_emitter", {{0, 0, d.Code("qil_Object_obj_emitter_Create_0", CreateSparks)},
                                                  {8, 0, d.Code("qil_Object_obj_emitter_Draw_0", DrawBack)}});
    int32_t front = d.AddObject("obj_front", {{8, 0, d.Code("qil_Object_obj_front_Draw_0", DrawFront)}});
    int32_t room = d.AddRoom("rm_sparks", {{emitter, 0, 0}, {front, 0, 0}});
    datapack::Room& r = d.rooms[static_cast<size_t>(room)];
    r.width = W;
    r.height = H;
    r.colour = GREY;
    r.showColour = true;
    r.format = 2;
    std::vector<datapack::LayerRec> layers(3);
    layers[0].name = "Front";
    layers[0].id = 1;
    layers[0].depth = -100;
    layers[0].instances = {r.instances[1].id};
    layers[1].name = "Sparks";
    layers[1].id = 2;
    layers[1].depth = 0;
    layers[2].name = "Back";
    layers[2].id = 3;
    layers[2].depth = 100;
    layers[2].instances = {r.instances[0].id};
    r.layers = [layers](datapack::ChunkWriter& chunk) { datapack::WriteLayerList(chunk, layers); };

    g_system = -1;
    ASSERT_TRUE(d.Start()) << d.Error();
    Particle_CreateShapeTextures();
    ASSERT_GE(g_system, 0);
    ASSERT_EQ(ParticleSystem_GetLayer(g_system), 2) << "on the layer named in the Create event";

    ASSERT_EQ(d.RunFrames(3), 3);
    ASSERT_EQ(ParticleSystem_ParticleCount(g_system), 1);
    const CParticle& p = *ParticleSystem_Get(g_system)->particles[0];
    EXPECT_EQ(p.age, 3) << "one step of the particle pass a frame";
    EXPECT_FLOAT_EQ(p.x, 23.0f);

    // The square (inside 80% of its 16 x 16 quad: about 13 x 13 pixels from x 17, y 18) is drawn white over the
    // back layer's red strip and the grey room, and the front layer's blue bar covers its right part.
    std::vector<uint32_t> got = BackBufferPixels();
    auto at = [&](int x, int y) { return got[static_cast<size_t>(y) * W + x]; };
    EXPECT_EQ(at(18, 24), WHITE_PX) << "over the back layer";
    EXPECT_EQ(at(23, 20), WHITE_PX);
    EXPECT_EQ(at(23, 28), WHITE_PX);
    EXPECT_EQ(at(28, 24), BLUE_PX) << "under the front layer";
    EXPECT_EQ(at(10, 24), RED_PX);
    EXPECT_EQ(at(23, 10), GREY_PX);
    EXPECT_EQ(at(23, 40), GREY_PX);
    int white = 0;
    for (uint32_t px : got)
        white += px == WHITE_PX ? 1 : 0;
    EXPECT_NEAR(white, 13 * 9, 20) << "the square's pixels left of the bar";
    if (const char* keep = std::getenv("TAVRINE_KEEP_PARTICLE_FRAMES")) {
        std::vector<uint8_t> png = PNG_Encode(got.data(), W, H);
        std::string path = std::string(keep) + "/particles_room_frame.png";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }
    // A system created to end with the room is gone after the game ends.
    d.EndGame();
    EXPECT_FALSE(ParticleSystem_Exists(g_system));
}

// Create event of the first room's instance: a persistent system on the layer "Sparks", and one that ends with
// the room.
int32_t g_kept = -1;
int32_t g_lost = -1;
void CreateTwoSystems(CInstance*, CInstance*)
{
    CRoomLayer* layer = Layer_FindByName(Layer_GetTargetRoom(), "Sparks");
    g_kept = ParticleSystem_Create(layer->m_id, true);
    g_lost = ParticleSystem_Create(layer->m_id, false);
}

TEST_F(ParticleRoomFrameTest, APersistentSystemFollowsTheGameToTheLayerOfItsNameInTheNextRoom)
{
    driver = std::make_unique<FrameDriver>();
    FrameDriver& d = *driver;
    d.gen8.majorToolVersion = 2;
    int32_t maker = d.AddObject("obj_maker", {{0, 0, d.Code("qil_Object_obj_maker_Create_0", CreateTwoSystems)}});
    int32_t first = d.AddRoom("rm_first", {{maker, 0, 0}});
    int32_t second = d.AddRoom("rm_second", {});
    for (int32_t room : {first, second}) {
        datapack::Room& r = d.rooms[static_cast<size_t>(room)];
        r.format = 2;
        std::vector<datapack::LayerRec> layers(1);
        layers[0].name = "Sparks";
        layers[0].id = 10 + room;
        layers[0].depth = room == first ? 0 : 250;
        if (room == first) layers[0].instances = {r.instances[0].id};
        r.layers = [layers](datapack::ChunkWriter& chunk) { datapack::WriteLayerList(chunk, layers); };
    }
    ASSERT_TRUE(d.Start()) << d.Error();
    ASSERT_GE(g_kept, 0);
    ASSERT_GE(g_lost, 0);
    ASSERT_EQ(d.RunFrames(1), 1);

    SwitchRoom(second);
    EXPECT_TRUE(ParticleSystem_Exists(g_kept));
    EXPECT_FALSE(ParticleSystem_Exists(g_lost));
    EXPECT_EQ(ParticleSystem_GetLayer(g_kept), 10 + second) << "the second room's layer of the same name";
    ASSERT_EQ(d.RunFrames(1), 1);
    EXPECT_EQ(ParticleSystem_GetLayer(g_kept), 10 + second);
}

} // namespace
