// The game's generated sprites: every record's frames have the record's size and a mask each, the pictures are
// white ink the game can tint, the masks give the collision boxes the objects rely on, and the glyph strips become
// proportional fonts through the runner's own sprite-font constructor once packed with trimmed borders.
#include "graphics/GraphicsDataFixture.h"

#include "gameassets/GameAssets.h"
#include "graphics/Font.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using namespace graphicstest;

namespace {

// The first call builds the sprites and later calls reuse them. The set is static, so references
// into it, such as those from Record, hold until the program ends.
const gameassets::SpriteSet& GameSprites()
{
    static gameassets::SpriteSet set;
    static bool built = false;
    if (!built) {
        std::string error;
        EXPECT_TRUE(gameassets::BuildSprites(TAVRINE_GAME_ASSETS_DIR, &set, &error)) << error;
        built = true;
    }
    return set;
}

// Looks a sprite up by its number. A number out of range or an empty slot adds a failure but
// doesn't stop the test, which goes on with an empty record.
const datapack::SpriteRecord& Record(int index)
{
    const auto& sprites = GameSprites().sprites;
    // Static because a reference to it is returned.
    static const datapack::SpriteRecord none;
    if (index < 0 || static_cast<size_t>(index) >= sprites.size() || !sprites[index]) {
        ADD_FAILURE() << "sprite " << index << " is missing";
        return none;
    }
    return *sprites[index];
}

TEST(GameSprites, EveryFrameHasTheRecordsSizeAndAMask)
{
    const gameassets::SpriteSet& set = GameSprites();
    ASSERT_EQ(set.sprites.size(), set.names.size());
    int present = 0;
    for (size_t i = 0; i < set.sprites.size(); ++i) {
        // An empty slot keeps its place in both lists, so that sprite numbers hold, and must have
        // an empty name.
        if (!set.sprites[i]) {
            EXPECT_EQ(set.names[i], "") << i;
            continue;
        }
        ++present;
        const datapack::SpriteRecord& r = *set.sprites[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(set.names[i], r.name);
        ASSERT_FALSE(r.frames.empty());
        ASSERT_EQ(r.masks.size(), r.frames.size());
        for (size_t f = 0; f < r.frames.size(); ++f) {
            // Asserted before the frame number is used to index the images.
            ASSERT_GE(r.frames[f], 0);
            ASSERT_LT(static_cast<size_t>(r.frames[f]), set.images.size());
            const datapack::Image& image = set.images[r.frames[f]];
            EXPECT_EQ(image.width, r.width);
            EXPECT_EQ(image.height, r.height);
            // Each mask row fills whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes, so 12
            // rows take 24.
            EXPECT_EQ(r.masks[f].size(), size_t(r.height) * size_t((r.width + 7) / 8));
            EXPECT_EQ(r.masks[f], datapack::PackMask(image)) << "the mask is the frame's ink";
            for (uint32_t p : image.pixels) {
                // The top byte is the alpha. Pixels with alpha 0 may hold any colour, since they
                // show nothing.
                if (p >> 24) {
                    ASSERT_EQ(p & 0xFFFFFFu, 0xFFFFFFu) << "ink is white, the game tints it";
                }
            }
        }
        EXPECT_LE(0, r.bboxLeft);
        EXPECT_LE(r.bboxLeft, r.bboxRight);
        // The box edges are inclusive, so the right one has to stay below the width, and the
        // smallest box allowed is one pixel.
        EXPECT_LT(r.bboxRight, r.width);
        EXPECT_LE(0, r.bboxTop);
        EXPECT_LE(r.bboxTop, r.bboxBottom);
        EXPECT_LT(r.bboxBottom, r.height);
    }
    EXPECT_GE(present, 7);
    std::set<int32_t> used;
    for (const auto& s : set.sprites)
        if (s) {
            // insert() reports false for a number already in the set, which shows an image shared
            // between sprites or repeated within one.
            for (int32_t f : s->frames)
                EXPECT_TRUE(used.insert(f).second) << "frame image " << f << " belongs to two sprites";
        }
    // The frame numbers were checked to be in range above, so equal counts mean that no image is
    // left over.
    EXPECT_EQ(used.size(), set.images.size()) << "every image is some sprite's frame";
}

TEST(GameSprites, ThePicturesTheGameDrawsByNumberAreThereWithInk)
{
    struct Case
    {
        int index;
        size_t minFrames;
    } cases[] = {{3, 1}, {7, 1}, {8, 3}, {10, 2}};
    for (const Case& c : cases) {
        const datapack::SpriteRecord& r = Record(c.index);
        SCOPED_TRACE(r.name);
        EXPECT_GE(r.frames.size(), c.minFrames);
        // Drawn by draw_sprite_3d about the origin: it sits near the middle of the picture.
        EXPECT_NEAR(r.originX, r.width / 2.0, 1.0);
        // A picture 33 high has its middle at 16.5, so an origin of 16 or 17 passes.
        EXPECT_NEAR(r.originY, r.height / 2.0, 1.0);
        for (int32_t f : r.frames) {
            const datapack::Image& image = GameSprites().images[f];
            int inked = 0;
            for (uint32_t p : image.pixels)
                inked += (p >> 24) > 128;
            // The ink has to cover between a twentieth and a half of the picture: of 32 by 32
            // pixels, more than 51 and fewer than 512.
            EXPECT_GT(inked, image.width * image.height / 20) << "frame image " << f << " is nearly empty";
            EXPECT_LT(inked, image.width * image.height / 2) << "a wire picture, not a filled block";
        }
        // Each later frame is compared with frame 0, not with its neighbours. A sprite of one
        // frame skips the loop.
        for (size_t f = 1; f < r.frames.size(); ++f)
            EXPECT_NE(GameSprites().images[r.frames[f]].pixels, GameSprites().images[r.frames[0]].pixels)
                << "frame " << f << " of an animation repeats frame 0";
    }
    const datapack::SpriteRecord& particle = Record(0);
    EXPECT_EQ(particle.name, "spr_particle");
}

// Looks the masks up by name, so their numbers may change as long as each box keeps its extents
// about the origin.
TEST(GameSprites, MasksGiveTheBoxesTheObjectsExpect)
{
    // Box extents about the origin, in tunnel units at scale 1: left, right (exclusive), top, bottom (exclusive).
    struct Case
    {
        const char* name;
        int left, right, top, bottom;
    } cases[] = {
        {"msk_obstacle", -8, 8, -8, 8},       {"msk_player", -4, 4, -8, 8},      {"msk_playerbullet", -1, 1, -16, 16},
        {"msk_saucer", -10, 10, -10, 10},     {"msk_boss", -6, 6, -12, 12},      {"msk_cow", -4, 4, -4, 4},
        {"msk_enemybullet", -2, 2, -2, 2},    {"msk_invader", -8, 8, -8, 8},     {"msk_ring", -16, 16, -8, 8},
        {"msk_swirl", -12, 12, -8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gameassets::SpriteSet& set = GameSprites();
        auto at = std::find(set.names.begin(), set.names.end(), c.name);
        ASSERT_NE(at, set.names.end());
        // names and sprites run in parallel, so the position of the name is the number of the
        // sprite.
        const datapack::SpriteRecord& r = *set.sprites[at - set.names.begin()];
        EXPECT_EQ(r.collisionKind, 0) << "a box test";
        EXPECT_EQ(r.bboxLeft - r.originX, c.left);
        // The stored edge is inclusive, hence the + 1. For msk_player with its origin at 4, a
        // right edge of 7 gives 7 + 1 - 4 = 4.
        EXPECT_EQ(r.bboxRight + 1 - r.originX, c.right);
        EXPECT_EQ(r.bboxTop - r.originY, c.top);
        EXPECT_EQ(r.bboxBottom + 1 - r.originY, c.bottom);
    }
}

TEST(GameSprites, TheGlyphStripsHoldACharacterAFrameOnTheLineHeightsOfTheLayout)
{
    // global.font (6) is laid out with lines 12 apart, global.font_small (5) with lines 8 apart.
    struct Case
    {
        int index;
        int lineHeight;
    } cases[] = {{6, 12}, {5, 8}};
    for (const Case& c : cases) {
        const datapack::SpriteRecord& r = Record(c.index);
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.frames.size(), 96u) << "characters 32 to 127";
        EXPECT_EQ(r.height, c.lineHeight);
        // Every printable character but the space has ink; the space and DEL carry only their faint advance marks.
        for (int code = 32; code < 128; ++code) {
            // The strip starts at the space, so 'A' (65) is frame 33.
            const datapack::Image& image = GameSprites().images[r.frames[code - 32]];
            uint32_t strongest = 0;
            for (uint32_t p : image.pixels)
                strongest = std::max(strongest, p >> 24);
            // Alpha 1 can't be seen but isn't zero, so the marks still count as pixels when the
            // runner measures the space.
            if (code == 32 || code == 127)
                EXPECT_LE(strongest, 1u) << "character " << code << " shows nothing";
            else
                EXPECT_GT(strongest, 128u) << "character " << code << " has no ink";
        }
    }
}

// Packs the generated sprites into a data file and has the runner load it before each test, so the
// tests see the sprites as the runner does, not as the builder left them.
class GameFontTest : public GraphicsDataTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up before anything is loaded through it.
        GraphicsDataTest::SetUp();
        file.images = GameSprites().images;
        file.sprites = GameSprites().sprites;
        file.pageWidth = 512;
        // Cuts the transparent borders off when packing, the condition under which the
        // proportional glyph widths are checked.
        file.trim = true;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on data
        // that didn't load.
        ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    }
    GraphicsFile file;
};

TEST_F(GameFontTest, TheRunnerLoadsEverySpriteAsTheRecordSays)
{
    const gameassets::SpriteSet& set = GameSprites();
    for (size_t i = 0; i < set.sprites.size(); ++i) {
        if (!set.sprites[i]) {
            // Empty slots have to stay empty in the runner too; otherwise the sprites after them
            // would move to other numbers.
            EXPECT_FALSE(Sprite_Exists(static_cast<int32_t>(i))) << i;
            continue;
        }
        const datapack::SpriteRecord& r = *set.sprites[i];
        SCOPED_TRACE(r.name);
        const CSprite* s = Sprite_Get(static_cast<int32_t>(i));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->m_name, r.name);
        EXPECT_EQ(s->m_width, r.width);
        EXPECT_EQ(s->m_height, r.height);
        EXPECT_EQ(s->m_frameCount, static_cast<int32_t>(r.frames.size()));
        EXPECT_EQ(s->m_xorigin, r.originX);
        EXPECT_EQ(s->m_yorigin, r.originY);
        EXPECT_EQ(s->m_bboxRight, r.bboxRight);
        EXPECT_EQ(s->m_bboxBottom, r.bboxBottom);
    }
}

TEST_F(GameFontTest, TheGlyphStripsBecomeProportionalFonts)
{
    struct Case
    {
        int sprite;
        int lineHeight;
        int spaceShift;
    } cases[] = {{6, 12, 5}, {5, 8, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sprite);
        // The strip starts at character 32, the widths are proportional, and one pixel separates
        // the glyphs.
        const int32_t font = Font_AddSprite(c.sprite, 32, true, 1);
        ASSERT_GE(font, 0);
        CFontQM* f = Font_Get(font);
        EXPECT_EQ(f->LineHeight(), c.lineHeight);
        EXPECT_EQ(f->m_first, 32u);
        // Leaves out the space, which is checked on its own below, and DEL.
        for (uint32_t code = 33; code < 127; ++code) {
            const FontGlyph* g = f->GetGlyph(code);
            ASSERT_NE(g, nullptr) << code;
            EXPECT_GE(g->shift, 2) << "character " << code;
            // The widest glyph fills its whole frame, and the separation adds one pixel.
            EXPECT_LE(g->shift, Record(c.sprite).width + 1) << "character " << code;
        }
        // With a separation of 1, the expected 5 and 4 mean marks that span 4 and 3 pixels.
        EXPECT_EQ(f->GetGlyph(' ')->shift, c.spaceShift) << "the space advances by its marks and the separation";
        auto width = [&](const std::u32string& text) {
            std::vector<uint32_t> codes(text.begin(), text.end());
            // TextWidth takes no length, so the codes end with a zero. The copy is needed because
            // char32_t and uint32_t are distinct types.
            codes.push_back(0);
            return f->TextWidth(codes.data());
        };
        EXPECT_LT(width(U"iiii"), width(U"WWWW")) << "proportional, not monospaced";
        EXPECT_LT(width(U"i"), width(U"m"));
        // The widths add up exactly, so no pair of characters is drawn closer or wider than its
        // advances say.
        EXPECT_EQ(width(U"A B"), width(U"A") + width(U" ") + width(U"B"));
    }
    // The layout's widest texts fit the room they are drawn in (426 pixels wide at most, scale 3 for titles).
    const int32_t font = Font_AddSprite(6, 32, true, 1);
    std::vector<uint32_t> paused = {'P', 'A', 'U', 'S', 'E', 'D', 0};
    // At scale 3 the word has to measure 34 to 106 font pixels: less than 320 and more than 100
    // once scaled.
    EXPECT_LT(Font_Get(font)->TextWidth(paused.data()) * 3, 320);
    EXPECT_GT(Font_Get(font)->TextWidth(paused.data()) * 3, 100);
}

// Compares the pixels of each image in order, so both a changed drawing and a changed order of
// images fail.
TEST(GameSprites, BuildingTwiceGivesTheSamePixels)
{
    gameassets::SpriteSet again;
    std::string error;
    ASSERT_TRUE(gameassets::BuildSprites(TAVRINE_GAME_ASSETS_DIR, &again, &error)) << error;
    ASSERT_EQ(again.images.size(), GameSprites().images.size());
    for (size_t i = 0; i < again.images.size(); ++i)
        EXPECT_EQ(again.images[i].pixels, GameSprites().images[i].pixels) << i;
}

} // namespace
