// Sprites read from SPRT records of data files made with the data packer: layouts, frames, masks, cull radius,
// damaged records; bounding boxes and frames of sprites made from pixels.
#include "GraphicsDataFixture.h"

#include "graphics/NineSlice.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "render/TextureTable.h"

#include <gtest/gtest.h>

using namespace graphicstest;

namespace {

// Builds the part the tests share: the box edges are inclusive, so a 10 x 10 sprite gets right and
// bottom 9. The numbers in frames pick images of the file by position. Version, masks, origin and
// speed keep the record's defaults until a test sets them.
datapack::SpriteRecord Record(const char* name, int32_t w, int32_t h, std::vector<int32_t> frames)
{
    datapack::SpriteRecord r;
    r.name = name;
    r.width = w;
    r.height = h;
    r.bboxRight = w - 1;
    r.bboxBottom = h - 1;
    r.frames = std::move(frames);
    return r;
}

class SpriteResourceTest : public GraphicsDataTest
{
};

TEST_F(SpriteResourceTest, RecordsOfEachLayoutGiveTheirFramesAndFlags)
{
    GraphicsFile file;
    file.images = {SolidImage(10, 10, 0xFF0000FF), SolidImage(10, 10, 0xFF00FF00), SolidImage(10, 10, 0xFFFF0000),
                   SolidImage(10, 10, 0xFFFFFFFF)};
    // An unversioned record with one mask for each of its three frames. Collision kind 1 is what
    // makes the loaded sprite precise below, while kind 2 on spr_shared makes it a rotated box
    // instead.
    auto old = Record("spr_old", 10, 10, {0, 1, 2});
    old.versioned = false;
    old.collisionKind = 1;
    for (int i = 0; i < 3; ++i)
        old.masks.push_back(datapack::PackMask(file.images[0]));
    auto none = Record("spr_none", 10, 10, {});
    none.version = 3;
    none.masks = {datapack::PackMask(file.images[0])}; // read as the mask count after the zero frame count
    auto shared = Record("spr_shared", 10, 10, {0, 1, 2, 3});
    shared.version = 3;
    shared.collisionKind = 2;
    shared.originX = shared.originY = 5;
    shared.masks = {datapack::PackMask(file.images[0])};
    // The third number comes back as the right edge, 3, and the fifth, 1, as the enabled flag.
    shared.nineSlice = std::vector<int32_t>{1, 2, 3, 4, 1, 0, 0, 0, 0, 0};
    shared.playbackSpeed = 12.5f;
    shared.playbackSpeedType = 1;
    // Position in this list is the sprite index. The nullopt keeps slot 1 occupied but empty, so
    // the count is 4 while only three sprites exist, and spr_shared is found at 3.
    file.sprites = {old, std::nullopt, none, shared};
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();

    ASSERT_EQ(Sprite_GetCount(), 4);
    EXPECT_EQ(Sprite_CountExisting(), 3);
    EXPECT_FALSE(Sprite_Exists(1)) << "offset 0 leaves the slot empty";
    EXPECT_STREQ(Sprite_GetName(1), "<undefined>");
    EXPECT_STREQ(Sprite_GetName(-1), "<undefined>");
    EXPECT_STREQ(Sprite_GetName(4), "<undefined>");
    EXPECT_EQ(Sprite_Find("spr_shared"), 3);
    EXPECT_EQ(Sprite_Find("nothing"), -1);

    CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_frameCount, 3);
    EXPECT_TRUE(s->m_precise);
    EXPECT_TRUE(s->m_masksPerFrame);
    EXPECT_EQ(s->m_cullRadius, 15) << "the rounded-up diagonal of 10 x 10 from (0, 0)";
    ASSERT_NE(s->FrameEntry(1), nullptr);
    EXPECT_EQ(s->FrameEntry(1)->sourceX, file.packed.entries[1].sourceX);
    EXPECT_TRUE(Texture_IsValid(s->FrameEntry(1)->texture)) << "the page number became a texture index";
    // With three frames, -1 wraps to 2, so callers get an entry for a negative frame too.
    EXPECT_EQ(s->FrameEntry(-1), s->FrameEntry(2)) << "frames wrap";

    CSprite* n = Sprite_Get(2);
    EXPECT_EQ(n->m_frameCount, 0);
    EXPECT_EQ(n->m_dataMaskCount, 1);

    CSprite* sh = Sprite_Get(3);
    EXPECT_EQ(sh->m_frameCount, 4);
    EXPECT_FALSE(sh->m_masksPerFrame) << "one mask for four frames is shared";
    EXPECT_TRUE(sh->m_rotatedBox);
    EXPECT_FALSE(sh->m_precise);
    // The origin (5, 5) leaves the farthest corner 5 away on both axes: sqrt(50) is about 7.07,
    // rounded up to 8. With the origin at (0, 0) the same size gave sqrt(200), about 14.14, so 15.
    EXPECT_EQ(sh->m_cullRadius, 8);
    ASSERT_NE(sh->m_nineSlice, nullptr);
    EXPECT_EQ(sh->m_nineSlice->right, 3);
    EXPECT_TRUE(sh->m_nineSlice->enabled);
    const uint8_t* m0 = sh->FrameMask(0);
    ASSERT_NE(m0, nullptr);
    EXPECT_EQ(sh->FrameMask(3), m0);
    EXPECT_EQ(m0[0], 1);

    // The image animation of the game step reads the sprite's playback.
    float speed = 0;
    // Starts at a value the sprite doesn't have, so the check on the type passes only if
    // Sprite_Playback really writes it.
    int32_t type = -1;
    ASSERT_TRUE(Sprite_Playback(3, &speed, &type));
    EXPECT_FLOAT_EQ(speed, 12.5f);
    EXPECT_EQ(type, 1);
    EXPECT_FALSE(Sprite_Playback(1, &speed, &type));
}

TEST_F(SpriteResourceTest, OlderFilesReadVersionedRecordsWithoutSpeedWordsOrFrames)
{
    GraphicsFile file;
    // Both records name one frame, but only the unversioned one gets it back in this older format.
    // The versioned one loads with no frames and a playback speed of 30.
    file.newerTool = false;
    file.images = {SolidImage(4, 4, 0xFFFFFFFF)};
    auto versioned = Record("spr_v", 4, 4, {0});
    versioned.version = 3; // no speed words, no offsets, no frame count in older data
    auto old = Record("spr_old", 4, 4, {0});
    old.versioned = false;
    file.sprites = {versioned, old};
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    EXPECT_EQ(Sprite_Get(0)->m_frameCount, 0);
    EXPECT_FLOAT_EQ(Sprite_Get(0)->m_playbackSpeed, 30.0f);
    EXPECT_EQ(Sprite_Get(1)->m_frameCount, 1);
}

TEST_F(SpriteResourceTest, DamagedRecordsFailTheLoadWithAMessage)
{
    // One way to break a good file: damage changes the built bytes in place, given the offset of
    // the sprite's record, and message is a piece of text the load error must contain.
    struct Case
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&, uint32_t record)> damage;
        const char* message;
    };
    // The offsets fit a version 3 record with exactly one frame: frame count at 84, its single
    // entry at 88, then the mask count at 92. A second frame would move the mask count to 96. The
    // size case overwrites the width at 4, where 0xFFFFFFFF reads as -1.
    const std::vector<Case> cases = {
        {"frame count past the file", [](auto& b, uint32_t r) { GameData_PutU32(b.data() + r + 84, 0x3FFFFFFF); },
         "frame list"},
        {"entry outside the file", [](auto& b, uint32_t r) { GameData_PutU32(b.data() + r + 88, 0xFFFFFF00u); },
         "page entry"},
        {"mask count past the file", [](auto& b, uint32_t r) { GameData_PutU32(b.data() + r + 92, 1000000); },
         "masks"},
        {"negative size", [](auto& b, uint32_t r) { GameData_PutU32(b.data() + r + 4, 0xFFFFFFFFu); }, "size"},
        {"record offset outside", [](auto& b, uint32_t) {
             // This case ignores the record offset it is given and breaks the pointer to the
             // record instead, which sits in the SPRT chunk just after the sprite count.
             auto c = datapack::ListChunks(b);
             for (auto& ch : c)
                 if (ch.tag == "SPRT") GameData_PutU32(b.data() + ch.offset + 4, 0xFFFFFFF0u);
         },
         "outside"},
    };
    for (const Case& c : cases) {
        GraphicsFile file;
        file.images = {SolidImage(4, 4, 0xFFFFFFFF)};
        auto r = Record("spr", 4, 4, {0});
        r.version = 3;
        file.sprites = {r};
        std::vector<uint8_t> bytes = file.Build();
        // Zero stands for "no SPRT chunk found". The assertion below stops the test then, before a
        // damage function could write near the start of the file.
        uint32_t record = 0;
        for (auto& ch : datapack::ListChunks(bytes))
            if (ch.tag == "SPRT") record = GameData_U32(bytes.data() + ch.offset + 4);
        ASSERT_NE(record, 0u);
        c.damage(bytes, record);
        EXPECT_FALSE(Load(bytes)) << c.what;
        EXPECT_NE(GameData_LastError().find(c.message), std::string::npos) << c.what << ": " << GameData_LastError();
        // Each case loads its own file, so whatever the refused load left behind is dropped before
        // the next round.
        Graphics_FreeAssets();
        Runner_FreeGameData();
    }
}

TEST_F(SpriteResourceTest, ScaledBoundingBoxesFollowTheScalesAndTheirSigns)
{
    // Relative to the origin (4, 4) the box runs from (-2, -1) to (5, 8), with both ends included.
    CSprite s;
    s.m_width = 12;
    s.m_height = 14;
    s.m_bboxLeft = 2;
    s.m_bboxTop = 3;
    s.m_bboxRight = 9;
    s.m_bboxBottom = 12;
    s.m_xorigin = s.m_yorigin = 4;
    struct Case
    {
        float xs, ys;
        int32_t l, t, r, b;
    };
    // The far edge is scaled one past the inclusive pixel, then one is taken off again. For x
    // scale -2 the edges -2 and 6 become 4 and -12; they swap, giving -12 to 3. For y scale -1, -1
    // and 9 become 1 and -9, giving -9 to 0. At half scale the top, -0.5, ends at 0.
    const Case cases[] = {
        {1, 1, -2, -1, 5, 8},
        {-2, 1, -12, -1, 3, 8},
        {2, -1, -4, -9, 11, 0},
        {0.5f, 0.5f, -1, 0, 2, 3},
    };
    for (const Case& c : cases) {
        int32_t l, t, r, b;
        s.GetScaledBBox(c.xs, c.ys, &l, &t, &r, &b);
        EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{c.l, c.t, c.r, c.b}))
            << "scales " << c.xs << ", " << c.ys;
    }
}

TEST_F(SpriteResourceTest, FloatWrapKeepsValuesInRange)
{
    EXPECT_FLOAT_EQ(FloatWrap(-1, 4), 3);
    // A range of 0 returns the value unchanged. The other two show a negative value moving up by
    // one range and 9.5 losing two ranges of 4.
    EXPECT_FLOAT_EQ(FloatWrap(5, 0), 5);
    EXPECT_FLOAT_EQ(FloatWrap(9.5f, 4), 1.5f);
}

TEST_F(SpriteResourceTest, StripsAreCutIntoFramesWithTheirOwnTexturesAndBoxes)
{
    std::vector<uint32_t> px(100 * 20, 0);
    for (int y = 5; y < 10; ++y)
        for (int x = 40; x < 45; ++x)
            px[size_t(y) * 100 + x] = 0xFF00FF00u; // inside frame 1 (33..65) at 7..11
    // Three frames from 100 columns are 33 wide each, which uses 99 columns and leaves out column
    // 99. Frame 1 starts at column 33, so the block at 40..44 lands at 7..11 inside it.
    const int32_t index = Sprite_AddFromPixels(px.data(), 100, 20, 3, false, false, 2, 3);
    ASSERT_GE(index, 0);
    CSprite* s = Sprite_Get(index);
    EXPECT_EQ(s->m_frameCount, 3);
    EXPECT_EQ(s->m_width, 33) << "the last pixel column is dropped";
    EXPECT_EQ(s->m_height, 20);
    EXPECT_TRUE(s->m_entriesOwned);
    ASSERT_NE(s->FrameEntry(2), nullptr);
    EXPECT_EQ(s->FrameEntry(2)->targetWidth, 33);
    EXPECT_TRUE(Texture_IsValid(s->FrameEntry(2)->texture));
    // The box is in frame coordinates and comes from the one frame with visible pixels; the two
    // fully transparent frames do not widen it.
    EXPECT_EQ((std::vector<int32_t>{s->m_bboxLeft, s->m_bboxTop, s->m_bboxRight, s->m_bboxBottom}),
              (std::vector<int32_t>{7, 5, 11, 9}));
    EXPECT_STREQ(Sprite_GetName(index), ("__newsprite" + std::to_string(index)).c_str());
    EXPECT_EQ(Sprite_Find(Sprite_GetName(index)), index);

    const int32_t one = Sprite_AddFromPixels(px.data(), 100, 20, 0, false, false, 0, 0);
    EXPECT_EQ(Sprite_Get(one)->m_frameCount, 1) << "a frame count of 0 gives one frame";
    EXPECT_TRUE(Sprite_Delete(one));
    EXPECT_FALSE(Sprite_Exists(one));
    EXPECT_EQ(Sprite_Find(("__newsprite" + std::to_string(one)).c_str()), -1);
    EXPECT_FALSE(Sprite_Delete(one));
    EXPECT_EQ(Sprite_AddFromPixels(nullptr, 0, 0, 1, false, false, 0, 0), -1);
    // Deleting a sprite does not shrink the count: the slot of the deleted one is still included.
    EXPECT_EQ(Sprite_GetCount(), one + 1) << "a failed add gives its slot back";
}

TEST_F(SpriteResourceTest, BackgroundRemovalClearsTheCornerColourAndBleedsNeighbours)
{
    // Colours hold alpha in the top byte and red in the lowest. The rows are magenta, red, magenta
    // and magenta, magenta, red, so magenta is the background and two red pixels remain.
    CBitmap32 b(3, 2);
    const uint32_t magenta = 0xFFFF00FFu, red = 0xFF0000FFu;
    b.pixels = {magenta, red, magenta, magenta, magenta, red};
    // RemoveBackground changes the bitmap in place, so the copy is taken first to run both modes
    // on the same pixels.
    CBitmap32 plain = b;
    plain.RemoveBackground(false);
    EXPECT_EQ(plain.At(0, 0), 0x000000FFu) << "takes the red of its right neighbour at alpha 0";
    EXPECT_EQ(plain.At(1, 0), red);
    EXPECT_EQ(plain.At(1, 1), 0x000000FFu);
    b.RemoveBackground(true);
    // With true, a remaining pixel loses 32 alpha for each transparent neighbour, diagonals
    // included. Pixel (1, 0) touches four, so 255 - 128 = 127; pixel (2, 1) touches two, so 255 -
    // 64 = 191.
    EXPECT_EQ(b.At(1, 0) >> 24, 0xFFu - 32 * 4) << "four transparent pixels around it";
    EXPECT_EQ(b.At(2, 1) >> 24, 0xFFu - 32 * 2);
}

} // namespace
