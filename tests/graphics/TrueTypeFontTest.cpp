// Fonts opened from font files: the glyph records, the cache texture's size and cells, rendering on first use in
// antialiased and mono modes, reuse of the oldest cell (sending the batch first when the cell serves this frame),
// and the font built-ins that read glyphs.
#include "GraphicsDataFixture.h"

#include "core/BuiltinVariables.h"
#include "core/Console.h"
#include "core/ValueTestUtil.h"
#include "core/ZBObjectBase.h"
#include "graphics/AssetDrawingBuiltins.h"
#include "graphics/Font.h"
#include "graphics/FontBuiltins.h"
#include "graphics/GlyphCache.h"
#include "io/LoadSave.h"
#include "render/PlatformTextures.h"
#include "render/TextureTable.h"
#include "render/VertexBuilder.h"
#include "script/BuiltinVariableList.h"
#include "script/VariableAccess.h"
#include "support/SaveAreaScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

using namespace graphicstest;

namespace {

const char* const kSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

BuiltinRoutine FontBuiltin(const char* name)
{
    size_t n = 0;
    const BuiltinTableEntry* t = Graphics_FontResourceTable(&n);
    for (size_t i = 0; i < n; ++i)
        if (std::string(t[i].name) == name) return t[i].routine;
    t = Graphics_AssetBuiltinTable(&n);
    for (size_t i = 0; i < n; ++i)
        if (std::string(t[i].name) == name) return t[i].routine;
    ADD_FAILURE() << "no built-in " << name;
    return nullptr;
}

// A member of a struct value as a real (NaN when missing or not a number).
double MemberReal(const RValue& value, const char* name)
{
    if (RValue_Kind(&value) != KIND_OBJECT) return std::nan("");
    RValue* m = value.obj->FindOrAllocVarByName(name);
    if (!m) return std::nan("");
    const uint32_t kind = RValue_Kind(m);
    if (kind != KIND_REAL && kind != KIND_INT32 && kind != KIND_INT64 && kind != KIND_BOOL) return std::nan("");
    return RValue_Kind(m) == KIND_REAL ? m->real : static_cast<double>(RValue_ToInt64(m));
}

class TrueTypeFontTest : public GraphicsDataTest
{
protected:
    void SetUp() override
    {
        GraphicsDataTest::SetUp();
        ASSERT_TRUE(area.Enter("truetypefonttest"));
        std::ifstream in(kSystemFont, std::ios::binary);
        ASSERT_TRUE(in) << kSystemFont << " is installed by the setup script";
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(LoadSave_WriteSaveFile("mono.ttf", bytes.data(), bytes.size()));
        ConsoleText().clear();
        Console_SetDebuggerHook(CaptureConsole);
        Variable_BuiltIn_Init();
    }
    void TearDown() override
    {
        Console_SetDebuggerHook(nullptr);
        Font_SetAddAntialias(true);
        SetPageSize(1024);
        Variable_FreeBuiltIns();
        GraphicsDataTest::TearDown();
        EXPECT_TRUE(area.Leave());
    }
    static void SetPageSize(int32_t size)
    {
        RValue v = RValue_MakeReal(size);
        ASSERT_TRUE(
            Variable_SetBuiltIn(nullptr, Variable_BuiltIn_Find("font_texture_page_size"), ARRAY_INDEX_NONE, &v));
        ASSERT_EQ(Variable_FontTexturePageSize(), size);
    }
    // The cache texture's pixel at (x, y).
    static uint32_t Pixel(const CFontQM& f, int32_t x, int32_t y)
    {
        const GRTexture* t = Texture_GetGRTexture(f.m_texture);
        return t->pixels[static_cast<size_t>(y) * t->width + x];
    }
    // The alpha values of the cell at (x, y).
    static std::set<uint32_t> CellAlphas(const CFontQM& f, int32_t x, int32_t y)
    {
        std::set<uint32_t> alphas;
        for (int32_t r = 0; r < f.m_cache->cellHeight; ++r)
            for (int32_t c = 0; c < f.m_cache->cellWidth; ++c)
                alphas.insert(Pixel(f, x + c, y + r) >> 24);
        return alphas;
    }

    SaveAreaScope area;
};

TEST(GlyphCacheSizeTest, TheTextureHalvesWhileItHoldsMoreThanFourCellsPerGlyph)
{
    // 41 glyphs, cells of 14 x 16 with their margins: 4,681, 1,170 and 292 cells fit 1024, 512 and 256, 73 fit 128.
    EXPECT_EQ(FontGlyphCache_TextureSide(41, 14, 16, 1024), 128);
    EXPECT_EQ(FontGlyphCache_TextureSide(4000, 14, 16, 1024), 1024);
    EXPECT_EQ(FontGlyphCache_TextureSide(300, 14, 16, 1024), 512);
    struct Case
    {
        int32_t W, H, cw, ch, n, cells;
    } cases[] = {
        {128, 128, 10, 12, 41, 41},   // 8 x 10 fit, limited to the glyphs
        {128, 128, 10, 12, 500, 80},  // all that fit
        {40, 40, 10, 20, 500, 3},     // one row of three
        {40, 40, 10, 16, 500, 6},     // two rows of three
        {8, 8, 10, 12, 500, 1},       // none fit: still one cell
    };
    for (const Case& c : cases)
        EXPECT_EQ(FontGlyphCache_CellCount(c.W, c.H, c.cw, c.ch, c.n), c.cells) << c.W << " " << c.cw << " " << c.n;
}

TEST(GlyphCacheCopyTest, EveryPixelModeGivesFullCoverageAtItsTopValueAndIsClippedToTheCell)
{
    struct Case
    {
        unsigned char mode;
        uint8_t row[2];
        uint32_t expected[3];
    } cases[] = {
        {FT_PIXEL_MODE_MONO, {0xA0, 0}, {255, 0, 255}},
        {FT_PIXEL_MODE_GRAY, {0xFF, 0x40}, {255, 0x40, 0}},
        {FT_PIXEL_MODE_GRAY2, {0xE4, 0}, {255, 170, 85}},  // 3, 2, 1 (, 0)
        {FT_PIXEL_MODE_GRAY4, {0xF8, 0x10}, {255, 136, 17}}, // 15, 8, 1
    };
    for (const Case& c : cases) {
        // Two rows of the same bytes, copied into a 2 x 2 cell one row down: only one row and two columns fit.
        uint8_t bits[4] = {c.row[0], c.row[1], c.row[0], c.row[1]};
        FT_Bitmap b{};
        b.rows = 2;
        b.width = 3;
        b.pitch = 2;
        b.buffer = bits;
        b.pixel_mode = c.mode;
        uint32_t pixels[3 * 3];
        std::fill(std::begin(pixels), std::end(pixels), 0x00FFFFFFu);
        FontGlyphCache_CopyBitmap(b, pixels, 3, 2, 2, 1);
        EXPECT_EQ(pixels[3], (c.expected[0] << 24) | 0xFFFFFF) << int(c.mode);
        EXPECT_EQ(pixels[4], (c.expected[1] << 24) | 0xFFFFFF) << int(c.mode);
        for (int i : {0, 1, 2, 5, 6, 7, 8})
            EXPECT_EQ(pixels[i], 0x00FFFFFFu) << int(c.mode) << " pixel " << i;
    }
}

TEST_F(TrueTypeFontTest, AMissingOrDamagedFileIsReportedAndAddsNothing)
{
    EXPECT_EQ(Font_Add("absent.ttf", 12, false, false, 32, 127), -1);
    EXPECT_NE(ConsoleText().find("FreeType :: unable to find font file absent.ttf\n"), std::string::npos)
        << ConsoleText();
    const char junk[] = "this is no font file at all";
    ASSERT_TRUE(LoadSave_WriteSaveFile("junk.ttf", junk, sizeof junk));
    EXPECT_EQ(Font_Add("junk.ttf", 12, false, false, 32, 127), -1);
    EXPECT_NE(ConsoleText().find(":: Unable to open font file junk.ttf\n"), std::string::npos) << ConsoleText();
    EXPECT_EQ(Font_Count(), 0);
}

TEST_F(TrueTypeFontTest, GlyphRecordsWaitForTheirFirstLookupToBeRendered)
{
    const int32_t index = Font_Add("mono.ttf", 12, true, false, -5, 300);
    ASSERT_EQ(index, 0) << ConsoleText();
    EXPECT_STREQ(Font_GetName(index), "__newfont0");
    CFontQM* f = Font_Get(index);
    EXPECT_EQ(f->m_name, "mono.ttf");
    EXPECT_EQ(f->m_first, 0u);
    EXPECT_EQ(f->m_last, 255);
    EXPECT_TRUE(f->m_bold);
    EXPECT_EQ(f->m_antialias, 3);
    ASSERT_TRUE(f->IsTrueType());
    ASSERT_GE(f->m_texture, 0);
    EXPECT_EQ(f->GetTexture(), f->m_texture);
    // The records are sorted; a fresh one is not in the cache.
    for (size_t i = 1; i < f->m_glyphs.size(); ++i)
        ASSERT_LE(f->m_glyphs[i - 1]->character, f->m_glyphs[i]->character);
    const FontGlyph* w = nullptr;
    for (const FontGlyph* g : f->m_glyphs)
        if (g->character == 'W') w = g;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->x, -1);
    EXPECT_EQ(w->y, -1);
    EXPECT_GT(w->w, 0);

    // 12 points at 96 dpi are 16 pixels: a monospaced face advances every character alike.
    EXPECT_GT(f->m_lineHeight, 14);
    EXPECT_EQ(f->GetShift('i'), f->GetShift('M'));
    EXPECT_GT(f->GetShift(' '), 0);

    // The lookup places it in a cell and renders it there: antialiased coverage, nothing outside the cell.
    const FontGlyph* g = f->GetGlyph('W');
    ASSERT_EQ(g, w);
    EXPECT_GE(g->x, 2);
    EXPECT_GE(g->y, 2);
    const std::set<uint32_t> alphas = CellAlphas(*f, g->x, g->y);
    EXPECT_TRUE(alphas.count(0));
    EXPECT_TRUE(std::any_of(alphas.begin(), alphas.end(), [](uint32_t a) { return a > 0 && a < 255; }));
    EXPECT_EQ(Pixel(*f, g->x - 1, g->y), 0x00FFFFFFu);
    EXPECT_EQ(Pixel(*f, g->x + f->m_cache->cellWidth, g->y), 0x00FFFFFFu);

    // A character the file does not map draws as the file's U+25AF, in its own cell.
    const FontGlyph* missing = f->GetGlyph(0xE000);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->character, 0x25AF);
    EXPECT_NE(missing->x, -1);
    EXPECT_FALSE(missing->x == g->x && missing->y == g->y);
}

TEST_F(TrueTypeFontTest, WithoutAntialiasingGlyphsAreRenderedInMono)
{
    Font_SetAddAntialias(false);
    const int32_t index = Font_Add("mono.ttf", 14, false, false, 32, 127);
    ASSERT_GE(index, 0);
    CFontQM* f = Font_Get(index);
    EXPECT_EQ(f->m_antialias, 0);
    for (uint32_t c : {'W', 'g', '@'}) {
        const FontGlyph* g = f->GetGlyph(c);
        const std::set<uint32_t> alphas = CellAlphas(*f, g->x, g->y);
        EXPECT_EQ(alphas, (std::set<uint32_t>{0, 255})) << char(c);
    }
}

TEST_F(TrueTypeFontTest, TheOldestCellIsReusedAndTheBatchSentFirstWhenItServesThisFrame)
{
    // A page that fits one row of three cells.
    const int32_t probe = Font_Add("mono.ttf", 12, false, false, 32, 127);
    ASSERT_GE(probe, 0);
    const int32_t cw = Font_Get(probe)->m_cache->cellWidth, ch = Font_Get(probe)->m_cache->cellHeight;
    const int32_t side = 4 + 3 * (cw + 2);
    ASSERT_LT(side - 4, 2 * (ch + 2)) << "a second row would fit";
    SetPageSize(side);
    const int32_t index = Font_Add("mono.ttf", 12, false, false, 32, 127);
    ASSERT_GE(index, 0);
    CFontQM* f = Font_Get(index);
    ASSERT_EQ(f->m_cache->cellCount, 3);

    rec->ClearCalls();
    const uint32_t abc[] = {'A', 'B', 'C', 0};
    f->DrawText(10, 10, abc, 0xFFFFFF, 1);
    const FontGlyph* a = f->GetGlyph('A');
    const FontGlyph* b = f->GetGlyph('B');
    const int32_t ax = a->x, ay = a->y, bx = b->x, by = b->y;
    const uint32_t d[] = {'D', 0};
    f->DrawText(40, 10, d, 0xFFFFFF, 1);
    // D took A's cell, after the three quads of A, B and C were sent.
    std::vector<RecordedDraw> draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].count, 18u);
    EXPECT_EQ(draws[1].count, 6u);
    const FontGlyph* dg = f->GetGlyph('D');
    EXPECT_EQ(dg->x, ax);
    EXPECT_EQ(dg->y, ay);

    // In the next frame A comes back into B's cell, the oldest now, without sending anything first.
    VertexBuilder_EndFrame();
    rec->ClearCalls();
    for (const FontGlyph* g : f->m_glyphs) {
        if (g->character == 'A') {
            EXPECT_EQ(g->x, -1) << "A left the cache";
        }
    }
    const uint32_t again[] = {'C', 'A', 0};
    f->DrawText(10, 40, again, 0xFFFFFF, 1);
    draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 12u);
    EXPECT_EQ(f->GetGlyph('A')->x, bx);
    EXPECT_EQ(f->GetGlyph('A')->y, by);
    EXPECT_EQ(b->x, -1);
}

// The record of character `c` (before any lookup renders it).
const FontGlyph* RecordOf(const CFontQM& f, uint32_t c)
{
    for (const FontGlyph* g : f.m_glyphs)
        if (g->character == c) return g;
    return nullptr;
}

TEST_F(TrueTypeFontTest, KerningPairsAreTheFilesPairsAmongTheCharactersOfTheRange)
{
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is installed by the setup script";
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(LoadSave_WriteSaveFile("sans.ttf", bytes.data(), bytes.size()));
    // The amounts FreeType gives for the same face at the same size.
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(Font_FreeTypeLibrary(), reinterpret_cast<const FT_Byte*>(bytes.data()),
                                 static_cast<FT_Long>(bytes.size()), 0, &face),
              0);
    ASSERT_EQ(FT_Set_Char_Size(face, 0, 24 * 64, 96, 96), 0);
    auto amount = [&](uint32_t left, uint32_t right) {
        FT_Vector k{};
        FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right), FT_KERNING_DEFAULT, &k);
        return FontMetric_Ceil(k.x);
    };
    ASSERT_LT(amount('A', 'V'), 0) << "the face kerns A before V";

    for (int32_t first : {'A', 'B'}) {
        const int32_t index = Font_Add("sans.ttf", 24, false, false, first, 'Z');
        ASSERT_GE(index, 0) << ConsoleText();
        const CFontQM& f = *Font_Get(index);
        for (uint32_t right : {'V', 'T', 'Y'}) {
            const FontGlyph* g = RecordOf(f, right);
            ASSERT_NE(g, nullptr);
            std::vector<int16_t> expected;
            for (int32_t left = first; left <= 'Z'; ++left)
                if (amount(left, right) != 0) {
                    expected.push_back(static_cast<int16_t>(left));
                    expected.push_back(static_cast<int16_t>(amount(left, right)));
                }
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(std::vector<int16_t>(g->Kerning(), g->Kerning() + 2 * g->kerningCount), expected)
                << char(right) << " from " << char(first);
        }
        // Only the characters of the range: A before V is kerned only when A is in it; a glyph outside the
        // range has no pairs.
        EXPECT_EQ(CFontQM::FindKerning('A', RecordOf(f, 'V')) != nullptr, first == 'A');
        ASSERT_NE(RecordOf(f, 'v'), nullptr);
        EXPECT_EQ(RecordOf(f, 'v')->kerningCount, 0);
    }
    FT_Done_Face(face);
}

TEST_F(TrueTypeFontTest, TheBuiltInsAddFontsAndReadTheirGlyphs)
{
    RValue result = RValue_MakeUndefined();
    RValue aa[] = {RValue_MakeReal(0)};
    FontBuiltin("font_add_enable_aa")(result, nullptr, nullptr, 1, aa);
    FontBuiltin("font_add_get_enable_aa")(result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.real, 0);
    RValue args[6] = {valuetest::Str("mono.ttf"), RValue_MakeReal(10), RValue_MakeReal(0),
                      RValue_MakeReal(1), RValue_MakeReal(32), RValue_MakeReal(127)};
    FontBuiltin("font_add")(result, nullptr, nullptr, 6, args);
    ASSERT_EQ(result.real, 0);
    EXPECT_EQ(Font_Get(0)->m_antialias, 0);
    EXPECT_TRUE(Font_Get(0)->m_italic);
    RValue_Free(&args[0]);

    // The glyph's cell position once cached.
    RValue glyph[2] = {RValue_MakeReal(0), RValue_MakeReal('Q')};
    FontBuiltin("font_cache_glyph")(result, nullptr, nullptr, 2, glyph);
    const FontGlyph* q = Font_Get(0)->GetGlyph('Q');
    EXPECT_EQ(MemberReal(result, "x"), q->x);
    EXPECT_EQ(MemberReal(result, "y"), q->y);
    EXPECT_GE(q->x, 2);
    RValue_Free(&result);

    RValue missing[2] = {RValue_MakeReal(7), RValue_MakeReal('Q')};
    EXPECT_EQ(valuetest::ErrorOf([&] { FontBuiltin("font_cache_glyph")(result, nullptr, nullptr, 2, missing); }),
              "trying to get texture from non-existing font");
    RValue_Free(&result);
}

} // namespace
