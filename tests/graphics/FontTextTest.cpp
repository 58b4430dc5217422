// Fonts from FONT records and from sprites, glyph and kerning lookups, splitting and placing lines of text, and the
// quads a line of text becomes; the built-in font drawn with a sprite on the headless device.
#include "GraphicsDataFixture.h"

#include "core/ValueTestUtil.h"
#include "graphics/AssetDrawingBuiltins.h"
#include "graphics/BuiltinFontData.h"
#include "graphics/Font.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "graphics/Text.h"
#include "render/PngImage.h"
#include "render/RenderClear.h"
#include "render/RenderStateManager.h"
#include "render/TextureTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace graphicstest;

namespace {

// A glyph record whose top row in the page is fixed at 1. A kerning pair holds the preceding
// character and the adjustment, so {'V', -2} given to A concerns the text "VA", not "AV".
datapack::FontGlyphRecord Glyph(uint16_t c, int16_t x, int16_t w, int16_t h, int16_t shift,
                                std::vector<std::pair<int16_t, int16_t>> kerning = {})
{
    datapack::FontGlyphRecord g;
    g.character = c;
    g.x = x;
    g.y = 1;
    g.w = w;
    g.h = h;
    g.shift = shift;
    g.kerning = std::move(kerning);
    return g;
}

class FontTextTest : public GraphicsDataTest
{
protected:
    void TearDown() override
    {
        // Text state is dropped before the base fixture takes down the data its fonts were loaded
        // from.
        Text_Free();
        GraphicsDataTest::TearDown();
    }
    // A font of A (kerned after V and after U+9000), V and U+25AF on a 64 x 16 page image.
    GraphicsFile FontFile(uint8_t bytecode)
    {
        GraphicsFile file;
        file.bytecode = bytecode;
        file.images = {SolidImage(64, 16, 0xFFFFFFFF)};
        datapack::FontRecord f;
        f.assetName = "fnt_main";
        f.fontName = "Main";
        // From bytecode 17 the size goes in as a negative fraction and must come back as its
        // magnitude, -14.5 as 14.5. Older records get a whole number.
        f.size = bytecode >= 17 ? -14.5f : 14.0f;
        // Three fields share this word: first character 32 in the low half, charset 1 in the third
        // byte and 3 in the top byte. The loaded antialias value is one less than the stored byte,
        // hence 2 in the test below.
        f.rangeWord = 32u | (1u << 16) | (3u << 24);
        f.last = 127;
        f.entry = 0;
        f.ascenderOffset = 2;
        // 0x9000 does not fit int16_t and is stored as -28672, so a lookup with the positive code
        // 0x9000 finds no equal entry. The fallback glyph U+25AF stands last, which lets a test
        // remove it with pop_back.
        f.glyphs = {Glyph('A', 1, 6, 10, 7, {{'V', -2}, {static_cast<int16_t>(0x9000), -5}}), Glyph('V', 9, 6, 12, 7),
                    Glyph(0x25AF, 17, 5, 9, 6)};
        // Slot 0 is left empty so that the font sits at index 1: an absent record must keep its
        // place and not shift the ones after it.
        file.fonts = {std::nullopt, f};
        return file;
    }
};

TEST_F(FontTextTest, RecordsGiveSizesRangesGlyphsAndTheFallbackGlyph)
{
    GraphicsFile file = FontFile(17);
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    EXPECT_FALSE(Font_Exists(0));
    EXPECT_STREQ(Font_GetName(0), "<undefined>");
    ASSERT_TRUE(Font_Exists(1));
    EXPECT_STREQ(Font_GetName(1), "fnt_main");
    EXPECT_EQ(Font_FindByName("fnt_main"), 1);
    CFontQM* f = Font_Get(1);
    EXPECT_EQ(f->m_name, "Main");
    EXPECT_FLOAT_EQ(f->m_size, 14.5f);
    EXPECT_EQ(f->m_first, 32u);
    EXPECT_EQ(f->m_charset, 1);
    EXPECT_EQ(f->m_antialias, 2);
    EXPECT_EQ(f->m_ascenderOffset, 2);
    // 12 is the height of V, the tallest of the three glyphs (10, 12 and 9).
    EXPECT_EQ(f->LineHeight(), 12);
    EXPECT_TRUE(Texture_IsValid(f->m_entry->texture));

    ASSERT_NE(f->GetGlyph('A'), nullptr);
    EXPECT_EQ(f->GetGlyph('A')->shift, 7);
    EXPECT_EQ(f->GetGlyph('Q'), f->GetGlyph(0x25AF)) << "a missing character takes the fallback glyph";
    // The result points at a pair, with the adjustment in its second element. The first argument
    // is the character before the glyph.
    const int16_t* k = CFontQM::FindKerning('V', f->GetGlyph('A'));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k[1], -2);
    EXPECT_EQ(CFontQM::FindKerning(0x9000, f->GetGlyph('A')), nullptr) << "preceding characters from U+8000 never match";
    EXPECT_EQ(CFontQM::FindKerning('B', f->GetGlyph('A')), nullptr);
    const uint32_t av[] = {'A', 'V', 'Q', 0};
    // No kerning enters the sum, since the pair is V before A and here A comes first. Q has no
    // glyph and counts the fallback's advance of 6, giving 20.
    EXPECT_EQ(f->TextWidth(av), 7 + 7 + 6);
}

TEST_F(FontTextTest, OlderRecordsHaveWholeSizesAndNoAscenderOffset)
{
    // The same record fields as in the test above, including an ascender offset of 2, which must
    // load as 0 at this bytecode.
    GraphicsFile file = FontFile(16);
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    CFontQM* f = Font_Get(1);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->m_size, 14.0f);
    EXPECT_EQ(f->m_ascenderOffset, 0);
    EXPECT_EQ(f->m_glyphs.size(), 3u);
}

TEST_F(FontTextTest, AFontWithoutTheFallbackGlyphFindsNothingForMissingCharacters)
{
    GraphicsFile file = FontFile(17);
    // Takes away U+25AF. Asking for that character directly must then fail just as a missing
    // letter does.
    file.fonts[1]->glyphs.pop_back();
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    EXPECT_EQ(Font_Get(1)->GetGlyph('Q'), nullptr);
    EXPECT_EQ(Font_Get(1)->GetGlyph(0x25AF), nullptr);
}

TEST_F(FontTextTest, DamagedFontRecordsFailTheLoad)
{
    GraphicsFile file = FontFile(17);
    std::vector<uint8_t> bytes = file.Build();
    for (auto& ch : datapack::ListChunks(bytes))
        if (ch.tag == "FONT") {
            // The word read here is a position counted from the start of the file, so the patch
            // below is applied to the whole image and not relative to the chunk.
            const uint32_t record = GameData_U32(bytes.data() + ch.offset + 8);
            // 0x10000000 is 268,435,456 glyphs, far more than the file has bytes for. The loader
            // has to refuse the count and name the chunk in its error.
            GameData_PutU32(bytes.data() + record + 44, 0x10000000); // glyph count
        }
    EXPECT_FALSE(Load(bytes));
    EXPECT_NE(GameData_LastError().find("FONT"), std::string::npos) << GameData_LastError();
}

// A 10-frame sprite of 8 x 12 frames whose pixels are 2..5 wide in frame A, 1..6 in B, 0..7 in C.
int32_t GlyphSprite(GraphicsFile& file)
{
    for (int i = 0; i < 10; ++i) {
        datapack::Image frame(8, 12, 0);
        // The right edge is exclusive: frame 0 fills columns 2 to 5, which is 4 pixels wide, frame
        // 1 is 6 wide and the others fill all 8.
        const int left = i == 0 ? 2 : (i == 1 ? 1 : 0), right = i == 0 ? 6 : (i == 1 ? 7 : 8);
        for (int y = 0; y < 12; ++y)
            for (int x = left; x < right; ++x)
                frame.At(x, y) = 0xFF00FF00u + static_cast<uint32_t>(i);
        file.images.push_back(frame);
    }
    datapack::SpriteRecord s;
    s.name = "spr_glyphs";
    s.width = 8;
    s.height = 12;
    // Frame i refers to image i, which holds because the callers pass a file without images. With
    // images already in the file these indices would point at the wrong ones.
    for (int i = 0; i < 10; ++i)
        s.frames.push_back(i);
    file.sprites = {s};
    // The proportional font tests depend on the bounds of the visible pixels, 4, 6 and 8 wide,
    // rather than on the common frame width of 8.
    file.trim = true;
    return 0;
}

TEST_F(FontTextTest, SpriteFontsAddASpaceAsWideAsTheWidestGlyph)
{
    GraphicsFile file;
    const int32_t sprite = GlyphSprite(file);
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    // Proportional, with a separation of 1 added to every advance. The map string gives frame 0 to
    // A, frame 1 to B and frame 2 to C.
    const int32_t font = Font_AddSpriteExt(sprite, "ABC", true, 1);
    ASSERT_GE(font, 0);
    CFontQM* f = Font_Get(font);
    ASSERT_EQ(f->m_glyphs.size(), 4u);
    EXPECT_EQ(f->m_first, 32u);
    // The last value is 32 plus the 4 glyphs, not the code of C, so it must not be read as the
    // highest character in the font.
    EXPECT_EQ(f->m_last, 36);
    EXPECT_EQ(f->GetGlyph('A')->shift, 1 + 4);
    // The offset cancels the two empty columns at the left of frame A, so the visible pixels start
    // at the pen.
    EXPECT_EQ(f->GetGlyph('A')->offset, -2);
    EXPECT_EQ(f->GetGlyph('C')->shift, 1 + 8);
    EXPECT_EQ(f->GetGlyph(' ')->shift, 9) << "the added space advances like the widest glyph";
    EXPECT_EQ(f->GetGlyph('B')->w, 1) << "w holds the frame";
    EXPECT_STREQ(Font_GetName(font), ("__newfont" + std::to_string(font)).c_str());

    // Without proportional spacing an advance is the full frame width plus the separation, 8 + 2 =
    // 10, and the offset stays 0.
    const int32_t mono = Font_AddSprite(sprite, 'a', false, 2);
    EXPECT_EQ(Font_Get(mono)->GetGlyph('c')->shift, 8 + 2);
    EXPECT_EQ(Font_Get(mono)->GetGlyph('c')->offset, 0);
    EXPECT_EQ(Font_AddSpriteExt(99, "A", true, 0), -1);
    EXPECT_TRUE(Font_Delete(mono));
    EXPECT_FALSE(Font_Exists(mono));
    EXPECT_STREQ(Font_GetName(mono), "<undefined>");
    EXPECT_EQ(Font_AddSprite(sprite, 'a', false, 2), mono + 1) << "slots are not reused";
}

TEST_F(FontTextTest, SpriteFontTextBecomesOneSpriteQuadPerVisibleGlyph)
{
    GraphicsFile file;
    const int32_t sprite = GlyphSprite(file);
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    const int32_t font = Font_AddSpriteExt(sprite, "ABC", true, 1);
    Text_SetFont(font);
    Graphics_SetColour(0x204060);
    // Drops the draws recorded so far, so that Vertices() returns those of the next call alone.
    rec->ClearCalls();
    Text_Draw(100, 50, "A B", -1, -1);
    std::vector<TexturedVertex> v = Vertices();
    // Six vertices make a glyph's quad. Index 0 is its top left corner and index 2 the opposite
    // one, so the second glyph begins at index 6.
    ASSERT_EQ(v.size(), 12u) << "the space draws nothing";
    // A: pen 100, offset -2, its pixels 2..5 of the frame: the quad covers 100..104.
    EXPECT_FLOAT_EQ(v[0].x, 100);
    EXPECT_FLOAT_EQ(v[2].x, 104);
    EXPECT_FLOAT_EQ(v[0].y, 50);
    EXPECT_FLOAT_EQ(v[2].y, 62);
    // Then the pen moves 5 for A and 9 for the space; B (offset -1) starts at 114.
    EXPECT_FLOAT_EQ(v[6].x, 114);
    EXPECT_FLOAT_EQ(v[8].x, 120);
    EXPECT_EQ(v[0].colour & 0xFFFFFF, 0x204060u);
    // The separation after the last letter is counted too: B adds 6 + 1, for a total of 21.
    EXPECT_EQ(Text_Width("A B", -1, -1), 5 + 9 + 7);
    EXPECT_EQ(Text_Height("A\nB\nC", -1, -1), 36);
    // Two line steps of 15 and the 12 pixels of the last line give 42. Vertical alignment counts
    // differently: it takes three whole steps, 45, as the alignment test shows.
    EXPECT_EQ(Text_Height("A\nB\nC", 15, -1), 12 + 30);
}

TEST_F(FontTextTest, LinesSplitAtBreaksAndAtSpacesWithinTheWidth)
{
    GraphicsFile file;
    const int32_t sprite = GlyphSprite(file);
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    // Every letter of a monospaced sprite font advances 10.
    Text_SetFont(Font_AddSprite(sprite, 'a', false, 2));
    Text_ActiveFont();
    // Returns the lines as plain strings. Lines are zero-terminated arrays of 32-bit characters,
    // and narrowing them to char is good for the ASCII used here.
    auto split = [](const char* text, int32_t width) {
        Text_Draw(0, 0, "", -1, -1); // makes the font active
        TextLines lines;
        Text_SplitLines(text, width, &lines);
        std::vector<std::string> out;
        for (size_t i = 0; i < lines.Count(); ++i) {
            std::string s;
            for (const uint32_t* c = lines.Line(i); *c; ++c)
                s += static_cast<char>(*c);
            out.push_back(s);
        }
        return out;
    };
    using L = std::vector<std::string>;
    EXPECT_EQ(split("a\n\nb", -1), (L{"a", "", "b"}));
    // A carriage return and a line feed next to each other are one break in either order, while
    // two line feeds are two breaks with an empty line between them.
    EXPECT_EQ(split("a\r\nb", -1), (L{"a", "b"}));
    EXPECT_EQ(split("a\n\rb", -1), (L{"a", "b"}));
    // A break at the very end opens no further line, and an empty text has no lines at all.
    EXPECT_EQ(split("a\n", -1), (L{"a"}));
    EXPECT_EQ(split("", -1), (L{}));
    // Ten letters alone fill the 100, so the text with its space is too wide and breaks there. The
    // space that causes the break goes into neither line.
    EXPECT_EQ(split("abcde fghij", 100), (L{"abcde", "fghij"}));
    EXPECT_EQ(split("abcdefghijkl ab", 100), (L{"abcdefghijkl", "ab"})) << "a long word stays whole";
    EXPECT_EQ(split("abcde  fg", 50), (L{"abcde", " fg"})) << "a second space starts the next line";
    LogLines().clear();
    // Compare the long word above, whose first letter fits and which is then kept whole. Here the
    // first letter needs 10 of a width of 5, and the result is no line rather than an overlong
    // one.
    EXPECT_EQ(split("abc", 5), (L{})) << "a first character wider than the width draws nothing";
    // The ideographic space U+3000 counts as whitespace, but the no-break space U+00A0 does not,
    // so a line cannot split there.
    EXPECT_TRUE(Text_IsWhitespace(0x3000));
    EXPECT_FALSE(Text_IsWhitespace(0xA0));
}

TEST_F(FontTextTest, AlignmentsMoveLinesByHalfAndWholeSizes)
{
    GraphicsFile file;
    const int32_t sprite = GlyphSprite(file);
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    Text_SetFont(Font_AddSprite(sprite, 'a', false, -3)); // advance 5
    Text_SetHAlign(1);
    Text_SetVAlign(1);
    rec->ClearCalls();
    Text_Draw(100, 100, "a\nb\nc", 15, -1);
    std::vector<TexturedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 18u);
    // The block height is three steps of the separation 15, not the 12-pixel lines.
    EXPECT_FLOAT_EQ(v[0].y, 100 - 22) << "45 / 2 truncated";
    // A line 5 wide moves left by 2; the frame's pixels start 2 into it.
    EXPECT_FLOAT_EQ(v[0].x, 100 - 2 + 2);
    Text_SetHAlign(2);
    // An alignment outside the known range is not kept: 7 reads back as 0, and the text below
    // starts at y = 100 as top-aligned text does.
    Text_SetVAlign(7);
    EXPECT_EQ(Text_GetVAlign(), 0);
    rec->ClearCalls();
    Text_Draw(100, 100, "ab", -1, -1);
    v = Vertices();
    ASSERT_EQ(v.size(), 12u);
    // Two advances of 5 put the right-aligned line at 100 - 10 = 90, and the first visible pixel
    // of the frame is 2 further in.
    EXPECT_FLOAT_EQ(v[0].x, 90 + 2);
    EXPECT_FLOAT_EQ(v[0].y, 100);
}

TEST_F(FontTextTest, ColouredTextSpreadsTheGradientOverTheAdvances)
{
    GraphicsFile file = FontFile(17);
    ASSERT_TRUE(Load(file.Build())) << GameData_LastError();
    Text_SetFont(1);
    rec->ClearCalls();
    // The colours go round the corners from the top left: red, blue, blue, red, with red in the
    // low byte. The gradient therefore runs from left to right across the line.
    Text_DrawColour(10, 10, "AV", -1, -1, 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 1);
    std::vector<TexturedVertex> v = Vertices();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0].colour, 0xFF0000FFu) << "the first glyph starts red";
    EXPECT_EQ(v[7].colour, 0xFFFF0000u) << "the last glyph ends blue";
    // The advances are 7 and 7, so the end of A is at 7 / 14 of the way, where red and blue both
    // come out as 0x80.
    EXPECT_EQ(v[1].colour & 0xFFFFFF, 0x800080u) << "half way at the end of the first of two equal advances";
    // A glyph line of advances 0 only would divide by zero: colours stay the first ones.
}

// ---- the headless device: a sprite and a line of text against an expected image

class TextPixelTest : public HeadlessGraphicsTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, so the draw state is reset with the headless device
        // already up.
        HeadlessGraphicsTest::SetUp();
        Graphics_ResetDrawState();
        Graphics_InstallServices();
    }
    void TearDown() override
    {
        // Text goes first, then the assets, then the game data they were loaded from, and the base
        // fixture last.
        Text_Free();
        Graphics_FreeAssets();
        Runner_FreeGameData();
        HeadlessGraphicsTest::TearDown();
    }
};

TEST_F(TextPixelTest, ASpriteAndALineOfTheBuiltInFontMatchTheExpectedImage)
{
    GraphicsFile file;
    datapack::Image sprite(8, 6, 0xFF0000FFu); // red, with a blue right half
    for (int y = 0; y < 6; ++y)
        for (int x = 4; x < 8; ++x)
            sprite.At(x, y) = 0xFFFF0000u;
    file.images = {sprite};
    datapack::SpriteRecord s;
    s.name = "spr_box";
    s.width = 8;
    s.height = 6;
    s.originX = 4;
    s.originY = 3;
    s.frames = {0};
    file.sprites = {s};
    // The image is stored in the global before loading, and both calls read it there, so the bytes
    // outlive this function's local file object.
    g_LoadedGame.image = file.Build();
    ASSERT_TRUE(LoadGameHeader(g_LoadedGame.image.data(), static_cast<uint32_t>(g_LoadedGame.image.size())));
    ASSERT_TRUE(ProcessChunks(g_LoadedGame.image.data(), static_cast<uint32_t>(g_LoadedGame.image.size())))
        << GameData_LastError();

    ASSERT_TRUE(Start_Frame());
    Graphics_Clear(0xFF000000u);
    Graphics_DrawSpriteExt(nullptr, 0, 0, 10, 8, 2, 2, 0, 0xFFFFFF, 1); // 16 x 12 about (10, 8)
    Graphics_SetColour(0xFFFFFF);
    // No font has been set, so the built-in one is used; the expected image below gets the same
    // font from Text_ActiveFont.
    Text_Draw(4, 24, "Hi!", -1, -1);
    const std::vector<uint8_t> bytes = PresentAndRead();
    std::vector<uint32_t> px(bytes.size() / 4);
    std::memcpy(px.data(), bytes.data(), bytes.size());
    ASSERT_EQ(px.size(), 64u * 48u);

    // Expected: the scaled sprite, then each glyph's coverage from the built-in font's image, white on black.
    std::vector<uint32_t> expected(64 * 48, 0xFF000000u);
    // Origin (4, 3) at scale 2 puts the corner at (10 - 8, 8 - 6) = (2, 2). The colour change at
    // source column 4 lands at x = 10.
    for (int y = 2; y < 14; ++y)
        for (int x = 2; x < 18; ++x)
            expected[size_t(y) * 64 + x] = x < 10 ? 0xFF0000FFu : 0xFFFF0000u;
    CFontQM* font = Text_ActiveFont();
    ASSERT_NE(font, nullptr);
    int32_t w = 0, h = 0;
    const uint32_t* decoded = PNG_Decode(kBuiltinFontImage, kBuiltinFontImageSize, &w, &h, false);
    ASSERT_NE(decoded, nullptr);
    std::vector<uint32_t> glyphs(decoded, decoded + size_t(w) * h);
    float pen = 4;
    for (char c : std::string("Hi!")) {
        const FontGlyph* g = font->GetGlyph(static_cast<uint8_t>(c));
        ASSERT_NE(g, nullptr);
        // Goes one pixel beyond the glyph's box on each side, so coverage stored just outside the
        // box in the font image is expected on screen too.
        for (int y = -1; y <= g->h; ++y)
            for (int x = -1; x <= g->w; ++x) {
                const int sx = g->x + x, sy = g->y + y, dx = static_cast<int>(pen) + g->offset + x, dy = 24 + y;
                // The rim can fall outside the font image or the 64 x 48 frame, and either index
                // would then be out of range.
                if (sx < 0 || sy < 0 || sx >= w || sy >= h || dx < 0 || dy < 0 || dx >= 64 || dy >= 48) continue;
                const uint32_t a = glyphs[size_t(sy) * w + sx] >> 24;
                uint32_t& e = expected[size_t(dy) * 64 + dx];
                const uint32_t grey = a; // white over black
                e = 0xFF000000u | grey | (grey << 8) | (grey << 16);
            }
        pen += g->shift;
    }
    int wrong = 0;
    std::string first;
    // Compares red, green and blue separately and leaves alpha out. A difference of 1 passes as
    // rounding; wrong counts channels, not pixels.
    for (size_t i = 0; i < px.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int got = (px[i] >> shift) & 0xFF, want = (expected[i] >> shift) & 0xFF;
            // The increment runs only when the difference is too large, so the text is written for
            // the first mismatch alone.
            if (std::abs(got - want) > 1 && wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "first at %zu,%zu: %08X, expected %08X", i % 64, i / 64, px[i],
                              expected[i]);
                first = text;
            }
        }
    EXPECT_EQ(wrong, 0) << first;
    // Runs after a mismatch as well, because EXPECT_EQ does not end the test, so the frame can be
    // looked at. A file that cannot be opened is skipped and leaves the result unchanged.
    if (const char* dir = std::getenv("TAVRINE_FRAME_DIR")) {
        const std::string path = std::string(dir) + "/sprite-and-text.png";
        datapack::Image image(64, 48);
        image.pixels = px;
        std::vector<uint8_t> png = datapack::EncodePNG(image);
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }
}

} // namespace
