// A whole frame of a room drawn from its assets, headless on the OpenGL device and read back: a background layer
// tiling a sprite, a tilemap layer cutting a tile from a tileset, and an instance without a Draw event drawn with
// its sprite.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "datapack/GraphicsChunks.h"
#include "datapack/LayerRecords.h"
#include "render/GRDevice.h"
#include "support/FrameDriver.h"
#include "support/GraphicsFixtures.h"

namespace {

constexpr int W = 64;
constexpr int H = 48;
constexpr uint32_t RED_PX = 0xFF0000FF, GREEN_PX = 0xFF00FF00, BLUE_PX = 0xFFFF0000, WHITE_PX = 0xFFFFFFFF;

class RoomAssetFramePixelTest : public graphicstest::HeadlessGraphicsTest
{
protected:
    void TearDown() override
    {
        driver.reset();
        HeadlessGraphicsTest::TearDown();
    }
    std::unique_ptr<FrameDriver> driver;
};

TEST_F(RoomAssetFramePixelTest, BackgroundTilesAndAnInstanceSpriteMakeTheFrame)
{
    driver = std::make_unique<FrameDriver>();
    FrameDriver& d = *driver;
    d.gen8.majorToolVersion = 2;
    // Image 0: a 16 x 16 background, red left half and green right half. Image 1: a 32 x 16 tileset of two tiles
    // (tile 1 blue). Image 2: an 8 x 8 white square.
    datapack::Image back(16, 16, GREEN_PX);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            back.At(x, y) = RED_PX;
    datapack::Image tiles(32, 16, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x)
            tiles.At(x, y) = BLUE_PX;
    d.images = {back, datapack::Image(8, 8, WHITE_PX), tiles};
    datapack::SpriteRecord bgSprite;
    bgSprite.name = "spr_back";
    bgSprite.width = bgSprite.height = 16;
    bgSprite.frames = {0};
    datapack::SpriteRecord square;
    square.name = "spr_square";
    square.width = square.height = 8;
    square.bboxRight = square.bboxBottom = 7;
    square.frames = {1};
    d.sprites = {bgSprite, square};
    datapack::BackgroundRecord tileset;
    tileset.name = "ts_blue";
    tileset.entry = 2;
    tileset.tileWidth = tileset.tileHeight = 16;
    tileset.columns = 2;
    tileset.tiles = {0, 1};
    d.backgrounds = {tileset};

    const int32_t object = d.AddObject("obj_square", {});
    d.objects[static_cast<size_t>(object)].sprite = 1;
    const int32_t room = d.AddRoom("rm_assets", {{object, 40, 8}});
    datapack::Room& r = d.rooms[static_cast<size_t>(room)];
    r.width = W;
    r.height = H;
    r.format = 2;
    std::vector<datapack::LayerRec> layers(3);
    layers[0].name = "Instances";
    layers[0].id = 1;
    layers[0].depth = 100;
    layers[0].instances = {r.instances[0].id};
    layers[1].name = "Tiles";
    layers[1].id = 2;
    layers[1].kind = 4;
    layers[1].depth = 200;
    layers[1].tileset = 0;
    layers[1].width = 4;
    layers[1].height = 3;
    layers[1].cells.assign(12, 0);
    layers[1].cells[1 * 4 + 1] = 1; // the cell at (16, 16)
    layers[2].name = "Background";
    layers[2].id = 3;
    layers[2].kind = 1;
    layers[2].depth = 300;
    layers[2].bgSprite = 0;
    layers[2].bgHtiled = layers[2].bgVtiled = 1;
    r.layers = [layers](datapack::ChunkWriter& chunk) { datapack::WriteLayerList(chunk, layers); };

    ASSERT_TRUE(d.Start()) << d.Error();
    ASSERT_EQ(d.RunFrames(1), 1);

    graphicstest::ExpectedImage expected(W, H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            expected.px[static_cast<size_t>(y) * W + x] = (x % 16) < 8 ? RED_PX : GREEN_PX;
    expected.Fill(16, 16, 31, 31, BLUE_PX);
    expected.Fill(40, 8, 47, 15, WHITE_PX);
    graphicstest::ExpectImage(BackBufferPixels(), expected, "the frame");
}

} // namespace
