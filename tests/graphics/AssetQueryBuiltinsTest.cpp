// The built-ins that describe sprites, fonts and tilesets, build collision masks from a sprite's frames, and draw
// paths.
#include "GraphicsDataFixture.h"

#include "core/RefDynamicArrayOfRValue.h"
#include "core/ValueTestUtil.h"
#include "core/ZBObjectBase.h"
#include "graphics/AssetDrawingBuiltins.h"
#include "graphics/Background.h"
#include "graphics/Font.h"
#include "graphics/GraphicsBuiltins.h"
#include "graphics/NineSlice.h"
#include "graphics/Path.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "script/BuiltinFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace graphicstest;

namespace {

// Registration is lazy: the four Init calls run only when the first lookup misses, then the name
// is looked up again. A second miss is recorded as a test failure and gives null.
BuiltinRoutine Routine(const char* name)
{
    int32_t id = -1;
    if (!Code_Function_Find(name, &id)) {
        InitShapeFunctions();
        InitGraphicsAssetFunctions();
        InitSpriteFontResourceFunctions();
        InitTilesetTextureFunctions();
    }
    if (!Code_Function_Find(name, &id)) {
        ADD_FAILURE() << "no built-in " << name;
        return nullptr;
    }
    const char* n = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t count = 0;
    Code_Function_Get(id, &n, &routine, &count);
    return routine;
}

// Calls a built-in with real arguments; the error text it raises goes to *error.
RValue Call(const char* name, std::vector<double> args, std::string* error = nullptr)
{
    // Numbers go in as reals even where a test means an index or a flag, so the built-ins have to
    // convert them on their own side.
    std::vector<RValue> values;
    for (double a : args)
        values.push_back(RValue_MakeReal(a));
    // Starting from undefined makes a built-in that writes no result visible; the tests for
    // missing sprites and fonts expect exactly this kind.
    RValue result = RValue_MakeUndefined();
    BuiltinRoutine f = Routine(name);
    const std::string e = valuetest::ErrorOf(
        [&] { f(result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data()); });
    // Overwritten on each call that passes a string, so one variable can serve several calls
    // without keeping an earlier message.
    if (error) *error = e;
    return result;
}

RValue* Member(const RValue& value, const char* name)
{
    // Checking the kind first keeps obj from being read out of a value that holds something else.
    // A member that was not set comes back as a KIND_UNSET value, which the kerning and shift
    // checks rely on.
    if (RValue_Kind(&value) != KIND_OBJECT) return nullptr;
    return value.obj->FindOrAllocVarByName(name);
}

double Number(const RValue* v)
{
    // NaN compares unequal to everything, itself included, so a missing or non-numeric value fails
    // an EXPECT_EQ instead of passing as 0 or dereferencing null.
    if (!v) return std::nan("");
    const uint32_t kind = RValue_Kind(v);
    if (kind != KIND_REAL && kind != KIND_INT32 && kind != KIND_INT64 && kind != KIND_BOOL) return std::nan("");
    return RValue_ToReal(v);
}

double NumberAt(const RValue& value, const char* name)
{
    // Null from Member passes straight into Number, so asking a non-object for a member also ends
    // as NaN.
    return Number(Member(value, name));
}

// The elements of an array value as reals.
std::vector<double> Reals(const RValue* array)
{
    // A null or non-array value gives an empty vector. An element that is not a number becomes NaN
    // and keeps its position, so a comparison with the expected list still fails at the right
    // place.
    std::vector<double> out;
    if (!array || RValue_Kind(array) != KIND_ARRAY) return out;
    for (int32_t i = 0; i < array->arr->m_length; ++i)
        out.push_back(Number(&array->arr->m_elements[i]));
    return out;
}

// The tests share one small sprite whose frames have no solid pixel in common, so a mask taken
// from the wrong frame shows up at once.
class AssetQueryBuiltinsTest : public GraphicsDataTest
{
protected:
    // An 8 x 8 sprite of two frames: frame 0 solid at (1..2, 1..2) with a faint pixel (alpha 40) at (6, 6), frame 1
    // solid at (4..5, 4..5).
    int32_t TwoFrameSprite()
    {
        // Both frames lie side by side in one 16-pixel-wide strip stored row by row. Frame 1
        // starts at column 8, so its pixel (4, 4) is element 4 * 16 + 12 = 76.
        std::vector<uint32_t> strip(16 * 8, 0);
        auto at = [&](int x, int y) -> uint32_t& { return strip[size_t(y) * 16 + size_t(x)]; };
        for (int y = 1; y <= 2; ++y)
            for (int x = 1; x <= 2; ++x)
                at(x, y) = 0xFF0000FF;
        // The top byte is the alpha: 0x28 is 40, below the tolerance of 50 used later but above 0,
        // so this one pixel tells the two tolerances apart.
        at(6, 6) = 0x280000FF;
        for (int y = 4; y <= 5; ++y)
            for (int x = 4; x <= 5; ++x)
                at(8 + x, y) = 0xFF00FF00;
        return Sprite_AddFromPixels(strip.data(), 16, 8, 2, false, false, 0, 0);
    }
    // A frame's mask holds one element per pixel, row after row, with the sprite's full width as
    // the row length even when the page entry is cropped. The coordinates are not checked, so
    // callers stay inside the frame.
    static int Bit(CSprite* s, int frame, int x, int y) { return s->FrameMask(frame)[y * s->m_width + x]; }
};

// The arguments after the sprite are the separate-masks flag, the box mode, left, top, right,
// bottom, the mask kind and the tolerance. Kind 0 follows the pixels, and box mode 0 computes the
// box, so the four zeros in between have no effect here.
TEST_F(AssetQueryBuiltinsTest, PreciseMasksFollowTheToleranceAndCropTheFrames)
{
    const int32_t index = TwoFrameSprite();
    ASSERT_GE(index, 0);
    CSprite* s = Sprite_Get(index);
    // Separate masks, box from the pixels above alpha 50.
    Call("sprite_collision_mask", {double(index), 1, 0, 0, 0, 0, 0, 0, 50});
    EXPECT_TRUE(s->m_precise);
    EXPECT_EQ(s->m_bboxMode, 0);
    // There is one box for the whole sprite, even with separate masks: frame 0 covers 1..2 and
    // frame 1 covers 4..5, which joins to 1..5. The right and bottom edges are inclusive.
    EXPECT_EQ((std::vector<int>{s->m_bboxLeft, s->m_bboxTop, s->m_bboxRight, s->m_bboxBottom}),
              (std::vector<int>{1, 1, 5, 5}));
    EXPECT_EQ(Bit(s, 0, 1, 1), 1);
    EXPECT_EQ(Bit(s, 0, 6, 6), 0);
    // This pixel is solid in frame 1 only, so finding it clear here shows that the masks were not
    // merged.
    EXPECT_EQ(Bit(s, 0, 4, 4), 0);
    EXPECT_EQ(Bit(s, 1, 4, 4), 1);
    EXPECT_EQ(Bit(s, 1, 1, 1), 0);
    // Each frame's own page entry now covers its visible pixels (the faint one included).
    const TexturePageEntry* e0 = s->FrameEntry(0);
    // The visible columns run from 1 to 6, hence a width of 6. The crop does not use the
    // tolerance, otherwise the faint pixel would be lost from the drawn image and the width would
    // be 2.
    EXPECT_EQ((std::vector<int>{e0->sourceX, e0->sourceY, e0->sourceWidth, e0->sourceHeight, e0->targetX}),
              (std::vector<int>{1, 1, 6, 6, 1}));
    const TexturePageEntry* e1 = s->FrameEntry(1);
    // The source starts at 4, not at 12 as in the strip, so the frame's coordinates count from its
    // own left edge.
    EXPECT_EQ((std::vector<int>{e1->sourceX, e1->targetY, e1->targetWidth, e1->targetHeight}),
              (std::vector<int>{4, 4, 2, 2}));

    // One shared mask of both frames; tolerance 0 counts every pixel with some alpha.
    Call("sprite_collision_mask", {double(index), 0, 0, 0, 0, 0, 0, 0, 0});
    // With the flag at 0 both frame numbers must give the same bits, the union of the two frames.
    for (int f : {0, 1}) {
        EXPECT_EQ(Bit(s, f, 1, 1), 1) << f;
        EXPECT_EQ(Bit(s, f, 4, 4), 1) << f;
        EXPECT_EQ(Bit(s, f, 6, 6), 1) << f;
        // Inside the box but transparent in both frames, so a mask that merely filled the box
        // would fail here.
        EXPECT_EQ(Bit(s, f, 3, 3), 0) << f;
    }
    // The faint pixel now counts, which moves the right edge from 5 to 6.
    EXPECT_EQ(s->m_bboxRight, 6);
}

TEST_F(AssetQueryBuiltinsTest, ShapeMasksFillTheBox)
{
    const int32_t index = TwoFrameSprite();
    CSprite* s = Sprite_Get(index);
    // Rectangle in a given box, clamped into the frame.
    Call("sprite_collision_mask", {double(index), 1, 2, -3, 2, 20, 6, 1, 0});
    // Left -3 is raised to 0 and right 20 is lowered to 7, the last column of the frame; top and
    // bottom were already within it.
    EXPECT_EQ((std::vector<int>{s->m_bboxLeft, s->m_bboxTop, s->m_bboxRight, s->m_bboxBottom}),
              (std::vector<int>{0, 2, 7, 6}));
    // Transparent in the image yet set in the mask: a rectangle depends on the box alone.
    EXPECT_EQ(Bit(s, 1, 0, 2), 1);
    EXPECT_EQ(Bit(s, 1, 7, 6), 1);
    // Row 1 is just above the box and row 7, checked next, just below it, so both inclusive edges
    // are pinned down.
    EXPECT_EQ(Bit(s, 1, 3, 1), 0);
    EXPECT_EQ(Bit(s, 1, 3, 7), 0);

    // Ellipse and diamond in the box 0..6: centre 3, radii 3.5.
    struct Case
    {
        // Kind 2 is the ellipse and 3 the diamond. At (1, 1) each offset is 2 / 3.5 = 0.571: the
        // squares add up to 0.65, inside the ellipse, but the plain sum is 1.14, outside the
        // diamond. At (0, 0) the squares add up to 1.47, outside the ellipse.
        int kind, x, y, bit;
    } cases[] = {
        {2, 3, 3, 1}, {2, 0, 3, 1}, {2, 0, 0, 0}, {2, 1, 1, 1}, {2, 7, 3, 0},
        {3, 3, 3, 1}, {3, 0, 3, 1}, {3, 1, 1, 0}, {3, 2, 2, 1}, {3, 6, 6, 0},
    };
    // The same sprite is used for each case, so every call also has to replace the mask left by
    // the one before.
    for (const Case& c : cases) {
        Call("sprite_collision_mask", {double(index), 1, 2, 0, 0, 6, 6, double(c.kind), 0});
        EXPECT_EQ(Bit(s, 0, c.x, c.y), c.bit) << "kind " << c.kind << " at " << c.x << "," << c.y;
    }
    // The full frame in mode 1.
    Call("sprite_collision_mask", {double(index), 1, 1, 0, 0, 0, 0, 1, 0});
    // The box arguments are zeros, yet the far corner is set, so mode 1 ignores them and takes the
    // frame's own size.
    EXPECT_EQ(Bit(s, 0, 7, 7), 1);
    EXPECT_EQ(s->m_bboxBottom, 7);
}

TEST_F(AssetQueryBuiltinsTest, MasksOfDataSpritesAndOtherKindsAreLeftAlone)
{
    GraphicsFile file;
    file.images = {SolidImage(4, 4, 0xFFFFFFFF)};
    datapack::SpriteRecord sprite;
    sprite.width = sprite.height = 4;
    // Inclusive edges, so a sprite 4 pixels wide ends at 3.
    sprite.bboxRight = sprite.bboxBottom = 3;
    sprite.frames = {0};
    file.sprites = {sprite};
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    CSprite* s = Sprite_Get(0);
    Call("sprite_collision_mask", {0, 1, 1, 0, 0, 0, 0, 1, 0});
    // The call asked for a full rectangle, so an empty list means that a sprite loaded from the
    // data was skipped, not that its mask came out blank.
    EXPECT_TRUE(s->m_masks.empty());

    const int32_t added = TwoFrameSprite();
    // The kind is forced by hand to reach the refusal without building a real vector sprite, and
    // is put back after the call.
    Sprite_Get(added)->m_kind = SPRITE_VECTOR;
    std::string error;
    Call("sprite_collision_mask", {double(added), 1, 1, 0, 0, 0, 0, 1, 0}, &error);
    EXPECT_EQ(error, "sprite_collision_mask: not supported for vector sprites");
    Sprite_Get(added)->m_kind = SPRITE_BITMAP;
    // A missing sprite does nothing.
    Call("sprite_collision_mask", {99, 1, 1, 0, 0, 0, 0, 1, 0}, &error);
    // The variable still held the vector message before this call, so the empty text proves that
    // no error was raised this time.
    EXPECT_EQ(error, "");
}

TEST_F(AssetQueryBuiltinsTest, SpriteInfoDescribesTheSpriteAndItsFrames)
{
    GraphicsFile file;
    // The last argument leaves a transparent border of one pixel around the first image; the
    // second one fills its frame.
    file.images = {SolidImage(6, 5, 0xFF00FF00, 1), SolidImage(6, 5, 0xFFFF0000)};
    datapack::SpriteRecord sprite;
    sprite.name = "spr_player";
    sprite.width = 6;
    sprite.height = 5;
    sprite.originX = 3;
    sprite.originY = 2;
    sprite.bboxLeft = 1;
    sprite.bboxTop = 1;
    sprite.bboxRight = 4;
    sprite.bboxBottom = 3;
    sprite.frames = {0, 1};
    // Trimming cuts that border off on the page: 6 less one pixel on each side gives the crop
    // width 4 and the offset 1 checked at the end.
    file.trim = true;
    file.sprites = {sprite};
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();

    RValue info = Call("sprite_get_info", {0});
    ASSERT_EQ(RValue_Kind(&info), KIND_OBJECT);
    EXPECT_EQ(NumberAt(info, "width"), 6);
    EXPECT_EQ(NumberAt(info, "height"), 5);
    EXPECT_EQ(NumberAt(info, "xoffset"), 3);
    EXPECT_EQ(NumberAt(info, "yoffset"), 2);
    EXPECT_EQ(NumberAt(info, "bbox_right"), 4);
    EXPECT_EQ(NumberAt(info, "num_subimages"), 2);
    // The record sets neither a type nor a speed, so these two lines fix what is reported for a
    // sprite without them.
    EXPECT_EQ(NumberAt(info, "type"), 0);
    EXPECT_EQ(NumberAt(info, "frame_speed"), -1);
    EXPECT_EQ(valuetest::TextOf(*Member(info, "name")), "spr_player");
    const RValue* frames = Member(info, "frames");
    ASSERT_NE(frames, nullptr);
    // An ASSERT, because the lines after it read arr, which is only meaningful for an array value.
    ASSERT_EQ(RValue_Kind(frames), KIND_ARRAY);
    ASSERT_EQ(frames->arr->m_length, 2);
    const CSprite* s = Sprite_Get(0);
    for (int f = 0; f < 2; ++f) {
        const RValue& frame = frames->arr->m_elements[f];
        const TexturePageEntry* e = s->FrameEntry(f);
        // Compared with the live page entry rather than with fixed numbers, since the position on
        // the page is decided by the packing.
        EXPECT_EQ(NumberAt(frame, "x"), e->sourceX) << f;
        EXPECT_EQ(NumberAt(frame, "y"), e->sourceY) << f;
        EXPECT_EQ(NumberAt(frame, "w"), e->sourceWidth) << f;
        EXPECT_EQ(NumberAt(frame, "x_offset"), e->targetX) << f;
        EXPECT_EQ(NumberAt(frame, "crop_width"), e->targetWidth) << f;
        // The untrimmed width of the sprite, the same for both frames although the first is
        // cropped.
        EXPECT_EQ(NumberAt(frame, "original_width"), 6) << f;
        EXPECT_EQ(NumberAt(frame, "texture"), e->texture) << f;
    }
    // The trimmed first frame lies one pixel in.
    EXPECT_EQ(NumberAt(frames->arr->m_elements[0], "x_offset"), 1);
    EXPECT_EQ(NumberAt(frames->arr->m_elements[0], "crop_width"), 4);
    // Released only now because frames points into this value.
    RValue_Free(&info);

    RValue none = Call("sprite_get_info", {5});
    EXPECT_EQ(RValue_Kind(&none), KIND_UNDEFINED);
}

TEST_F(AssetQueryBuiltinsTest, SpriteInfoHandsOverTheSpritesOwnNineSlice)
{
    std::vector<uint32_t> px(16 * 16, 0xFFFFFFFFu);
    const int32_t index = Sprite_AddFromPixels(px.data(), 16, 16, 1, false, false, 0, 0);
    ASSERT_GE(index, 0);
    CSprite* sprite = Sprite_Get(index);

    RValue plain = Call("sprite_get_info", {static_cast<double>(index)});
    const RValue* none = Member(plain, "nineslice");
    ASSERT_NE(none, nullptr);
    // The member exists but is undefined when the sprite has no nine-slice, which is a different
    // kind from the KIND_UNSET of a member never written.
    EXPECT_EQ(RValue_Kind(none), KIND_UNDEFINED);
    RValue_Free(&plain);

    auto* slice = new CNineSliceData();
    slice->left = 3;
    slice->enabled = true;
    sprite->SetNineSlice(slice);
    RValue info = Call("sprite_get_info", {static_cast<double>(index)});
    const RValue* given = Member(info, "nineslice");
    ASSERT_NE(given, nullptr);
    ASSERT_EQ(RValue_Kind(given), KIND_OBJECT);
    // The very object the sprite draws with, so changes made through it reach the sprite.
    EXPECT_EQ(given->obj, slice);
    EXPECT_EQ(given->obj->m_kind, OBJECT_KIND_NINESLICE);
    RValue_Free(&info);
    // Detaches the slice after the info value that also refers to it has been released.
    sprite->SetNineSlice(nullptr);
}

TEST_F(AssetQueryBuiltinsTest, FontInfoListsGlyphsWithTheirKerning)
{
    GraphicsFile file;
    file.images = {SolidImage(32, 16, 0xFFFFFFFF), SolidImage(4, 6, 0xFFFFFFFF), SolidImage(4, 6, 0xFFFFFFFF)};
    datapack::FontRecord font;
    font.assetName = "fnt_ui";
    font.fontName = "Ui";
    // Stored negative but reported as 9 below, so scripts see the size without its sign.
    font.size = -9;
    // Image 0 is the font's page; images 1 and 2 are the frames of the sprite used for the sprite
    // font further down.
    font.entry = 0;
    datapack::FontGlyphRecord a;
    a.character = 'A';
    a.x = 3;
    a.y = 2;
    a.w = 5;
    a.h = 9;
    a.shift = 6;
    a.kerning = {{'V', -2}};
    // Copied from the first glyph, so only the character, the x position and the kerning differ.
    datapack::FontGlyphRecord v = a;
    v.character = 'V';
    v.x = 10;
    v.kerning = {};
    font.glyphs = {a, v};
    file.fonts = {font};
    datapack::SpriteRecord glyphs;
    glyphs.width = 4;
    glyphs.height = 6;
    glyphs.frames = {1, 2};
    file.sprites = {glyphs};
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    const TexturePageEntry* page = Font_Get(0)->m_entry;
    ASSERT_NE(page, nullptr);

    RValue info = Call("font_get_info", {0});
    EXPECT_EQ(NumberAt(info, "size"), 9);
    EXPECT_EQ(NumberAt(info, "spriteIndex"), -1);
    EXPECT_EQ(NumberAt(info, "texture"), page->texture);
    EXPECT_EQ(valuetest::TextOf(*Member(info, "name")), "Ui");
    const RValue* table = Member(info, "glyphs");
    const RValue* ga = Member(*table, "A");
    ASSERT_NE(ga, nullptr);
    EXPECT_EQ(NumberAt(*ga, "char"), 'A');
    // Glyph positions are stored relative to the font's own image; the built-in adds the place of
    // that image on the texture page.
    EXPECT_EQ(NumberAt(*ga, "x"), 3 + page->sourceX);
    EXPECT_EQ(NumberAt(*ga, "y"), 2 + page->sourceY);
    EXPECT_EQ(NumberAt(*ga, "shift"), 6);
    // Kerning is a flat list of pairs, the other character followed by the offset: 'V' is 86, so
    // the array reads 86, -2.
    EXPECT_EQ(Reals(Member(*ga, "kerning")), (std::vector<double>{'V', -2}));
    // A glyph without kerning leaves the member unset instead of giving an empty array.
    EXPECT_EQ(RValue_Kind(Member(*Member(*table, "V"), "kerning")), KIND_UNSET);
    RValue_Free(&info);

    // The glyph's place on the page through font_cache_glyph.
    RValue place = Call("font_cache_glyph", {0, 'V'});
    EXPECT_EQ(NumberAt(place, "x"), 10 + page->sourceX);
    RValue_Free(&place);

    // A sprite font names each character's frame.
    const int32_t spriteFont = Font_AddSpriteExt(0, "xy", false, 0);
    RValue sprite = Call("font_get_info", {double(spriteFont)});
    EXPECT_EQ(NumberAt(sprite, "spriteIndex"), 0);
    const RValue* y = Member(*Member(sprite, "glyphs"), "y");
    // For a sprite font this is a frame number, not a character code: "y" is the second letter of
    // the string, hence frame 1.
    EXPECT_EQ(NumberAt(*y, "char"), 1);
    EXPECT_EQ(RValue_Kind(Member(*y, "shift")), KIND_UNSET);
    RValue_Free(&sprite);

    RValue none = Call("font_get_info", {7});
    EXPECT_EQ(RValue_Kind(&none), KIND_UNDEFINED);
}

TEST_F(AssetQueryBuiltinsTest, TilesetQueriesReadTheBackgroundTable)
{
    GraphicsFile file;
    file.images = {SolidImage(8, 8, 0xFFFFFFFF), SolidImage(32, 16, 0xFF00FF00)};
    datapack::BackgroundRecord bg;
    bg.name = "ts_ground";
    // Points at the second image, the 32 x 16 one, which is where the 32 and 16 in the expected
    // coordinates come from.
    bg.entry = 1;
    file.backgrounds = {bg};
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    const TexturePageEntry* e = Background_Get(0)->entry;
    ASSERT_NE(e, nullptr);

    RValue name = Call("tileset_get_name", {0});
    EXPECT_EQ(valuetest::TextOf(name), "ts_ground");
    RValue_Free(&name);
    name = Call("tileset_get_name", {4});
    // A missing tileset yields this text as an ordinary result, whereas the coordinate and texture
    // queries below raise an error.
    EXPECT_EQ(valuetest::TextOf(name), "<undefined>");
    RValue_Free(&name);

    RValue uvs = Call("tileset_get_uvs", {0});
    // Held as doubles so that the divisions below keep their fractions; integer sizes would round
    // the coordinates down.
    const double W = file.packed.page.width, H = file.packed.page.height;
    EXPECT_EQ(Reals(&uvs), (std::vector<double>{e->sourceX / W, e->sourceY / H, (e->sourceX + 32) / W,
                                                (e->sourceY + 16) / H, 0, 0, 1, 1}));
    RValue_Free(&uvs);
    RValue texture = Call("tileset_get_texture", {0});
    EXPECT_EQ(RValue_Kind(&texture), KIND_PTR);
    // The handle travels inside the pointer field, so it is converted back through an integer
    // before comparing and never dereferenced.
    EXPECT_EQ(static_cast<TextureHandle>(reinterpret_cast<intptr_t>(texture.ptr)), TextureHandle_FromEntry(e));

    std::string error;
    Call("tileset_get_uvs", {3}, &error);
    EXPECT_EQ(error, "Trying to get texture from non-existing background.");
    Call("tileset_get_texture", {3}, &error);
    EXPECT_EQ(error, "Trying to get texture from non-existing background.");
}

TEST_F(AssetQueryBuiltinsTest, DrawPathDrawsAtItsOwnPlaceOrMovedToAPoint)
{
    Path_Init();
    const int32_t index = Path_Add();
    CPath* path = Path_Get(index);
    // Left open, so the length is just the 40 pixels from x 10 to x 50, without a way back to the
    // first point.
    path->SetClosed(false);
    path->AddPoint(10, 10, 100);
    path->AddPoint(50, 10, 100);
    // Drops the calls recorded so far, so the draws counted after the flush come from this path
    // alone.
    rec->ClearCalls();
    Call("draw_path", {double(index), 100, 200, 1});
    std::vector<RecordedDraw> draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    struct Vertex
    {
        // Mirrors the layout of the recorded vertex buffer, three floats and a colour; a different
        // field order or size would misread the vertices.
        float x, y, z;
        uint32_t colour;
    };
    std::vector<Vertex> v = draws[0].Vertices<Vertex>();
    // Length 40: ten vertices, every 4 pixels from the start.
    ASSERT_EQ(v.size(), 10u);
    EXPECT_FLOAT_EQ(v[0].x, 10);
    EXPECT_FLOAT_EQ(v[1].x, 14);
    EXPECT_FLOAT_EQ(v[0].y, 10);
    rec->ClearCalls();
    Call("draw_path", {double(index), 100, 200, 0});
    v = FlushAndDraws()[0].Vertices<Vertex>();
    // With the last argument at 0 the path's first point is moved to the given position; with 1
    // the same 100 and 200 were ignored.
    EXPECT_FLOAT_EQ(v[0].x, 100);
    EXPECT_FLOAT_EQ(v[0].y, 200);
    // Nine steps of 4 pixels from 100. The last vertex therefore stops 4 pixels short of the
    // path's end.
    EXPECT_FLOAT_EQ(v[9].x, 136);

    std::string error;
    Call("draw_path", {double(index + 5), 0, 0, 0}, &error);
    // The text is compared whole, so a change of wording in the built-in has to be made here as
    // well.
    EXPECT_EQ(error, "Trying to drawn non-existing path.");
    Path_Init();
}

} // namespace
