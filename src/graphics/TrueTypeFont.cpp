// Fonts opened from font files at run time: the glyph records of every character the file maps (rendered only
// when a lookup first needs them, into the font's glyph cache), their kerning pairs, and the font table's entry
// point.
#include "graphics/Font.h"
#include "graphics/GlyphCache.h"

#include "core/BuiltinVariables.h"
#include "core/Console.h"
#include "io/LoadSave.h"
#include "render/PlatformTextures.h"
#include "script/BuiltinVariableList.h"

#include <algorithm>
#include <cmath>

namespace {

FT_Library g_library = nullptr;
bool g_addAntialias = true;

// Kerning pairs (preceding character, amount) of the glyph `right` against every mapped character in
// [first, last], in ascending order of the preceding character. The range is walked, not the character map: a
// small file can map every code point, and walking them all for each glyph of the range took seconds.
std::vector<int16_t> KerningPairs(FT_Face face, FT_UInt right, uint32_t first, int32_t last)
{
    std::vector<int16_t> pairs;
    pairs.reserve(256);
    for (int64_t p = first; p <= last; ++p) {
        const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(p));
        if (index == 0) continue;
        FT_Vector kerning{};
        if (FT_Get_Kerning(face, index, right, FT_KERNING_DEFAULT, &kerning) == 0 && kerning.x != 0) {
            pairs.push_back(static_cast<int16_t>(p));
            pairs.push_back(static_cast<int16_t>(FontMetric_Ceil(kerning.x)));
        }
    }
    return pairs;
}

} // namespace

FT_Library Font_FreeTypeLibrary()
{
    if (!g_library) {
        const FT_Error e = FT_Init_FreeType(&g_library);
        if (e != 0) {
            DiagnosticConsole.Output("Error while initialising FreeType %d\n", e);
            g_library = nullptr;
        }
    }
    return g_library;
}

void Font_RestartFreeType()
{
    if (g_library) FT_Done_FreeType(g_library);
    g_library = nullptr;
    Font_FreeTypeLibrary();
}

void Font_SetAddAntialias(bool on)
{
    g_addAntialias = on;
}

bool Font_GetAddAntialias()
{
    return g_addAntialias;
}

bool CFontQM::LoadTrueType(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last,
                           bool antialias)
{
    Clear();
    m_name = fileName ? fileName : "";
    m_size = size;
    m_bold = bold;
    m_italic = italic;
    m_first = static_cast<uint32_t>(std::max(first, 0));
    m_last = std::min(last, 255);
    m_charset = 0;
    m_antialias = antialias ? 3 : 0;

    const char* name = m_name.c_str();
    if (!(LoadSave_ExistsInSaveArea(name) && LoadSave_ReadSaveFile(name, m_fileData)) &&
        !(LoadSave_ExistsInBundle(name) && LoadSave_ReadBundleFile(name, m_fileData))) {
        DiagnosticConsole.Output("FreeType :: unable to find font file %s\n", name);
        Clear();
        return false;
    }
    FT_Library library = Font_FreeTypeLibrary();
    if (!library) {
        Clear();
        return false;
    }
    FT_Face face = nullptr;
    FT_Error e = FT_New_Memory_Face(library, m_fileData.data(), static_cast<FT_Long>(m_fileData.size()), 0, &face);
    if (e != 0) {
        DiagnosticConsole.Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", e, e, name);
        Clear();
        return false;
    }
    // The face lives in the cache from here on, so that Clear closes it.
    m_cache = std::make_unique<FontGlyphCache>();
    m_cache->face = face;
    // A size no font can have (negative, not a number, beyond FreeType's range) is left to FreeType to refuse.
    const float points = std::isfinite(size) ? std::clamp(size, -1.0e6f, 1.0e6f) : 0.0f;
    e = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(points * 64.0f), 96, 96);
    if (e != 0) {
        DiagnosticConsole.Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", e, e);
        Clear();
        return false;
    }
    e = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (e != 0) {
        DiagnosticConsole.Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", e,
                                 e);
        Clear();
        return false;
    }

    // Every mapped code below U+10000 gets a record, after the space record of slot 0.
    int32_t mapped = 0, below = 0;
    FT_UInt index = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index)) {
        ++mapped;
        if (c < 0x10000) ++below;
    }
    m_glyphs.reserve(static_cast<size_t>(below) + 1);
    const FT_Size_Metrics& metrics = face->size->metrics;

    FontGlyph space{};
    space.character = 0x20;
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 0x20), 0) == 0)
        space.shift = static_cast<int16_t>(FontMetric_Ceil(face->glyph->advance.x));
    m_glyphs.push_back(AddOwnedGlyph(space));

    const bool kerning = FT_HAS_KERNING(face);
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index)) {
        if (c >= 0x10000) continue;
        FontGlyph g{};
        g.character = static_cast<uint16_t>(c);
        g.x = g.y = -1;
        std::vector<int16_t> pairs;
        if (FT_Load_Glyph(face, index, 0) == 0) {
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            if (kerning && c >= m_first && static_cast<int64_t>(c) <= m_last)
                pairs = KerningPairs(face, index, m_first, m_last);
            g.w = static_cast<int16_t>(FontMetric_Ceil(m.width));
            g.h = static_cast<int16_t>(FontMetric_Ceil(metrics.ascender + m.height - m.horiBearingY));
            g.shift = static_cast<int16_t>(FontMetric_Ceil(m.horiAdvance));
            g.offset = static_cast<int16_t>(FontMetric_Ceil(m.horiBearingX));
        }
        m_glyphs.push_back(AddOwnedGlyph(g, pairs));
    }
    std::stable_sort(m_glyphs.begin(), m_glyphs.end(),
                     [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
    m_lineHeight = FontMetric_Ceil(metrics.height);

    // A cache texture no device can hold is never asked for.
    const int32_t page = std::min(Variable_FontTexturePageSize(), GR_GetMaxTextureSize());
    const int32_t n = 1 + mapped;
    const int32_t side = FontGlyphCache_TextureSide(n, FontMetric_Ceil(metrics.max_advance) + 4,
                                                    FontMetric_Ceil(metrics.height) + 4, page);
    if (side <= 0 || !m_cache->Init(side, side, face, n)) {
        Clear();
        return false;
    }
    m_cells.assign(m_glyphs.size(), nullptr);
    m_texture = m_cache->textureIndex;
    m_edgeOutset = 0.0f;
    m_xscale = m_yscale = 1.0f;
    m_ascenderOffset = 0;
    m_spriteIndex = -1;
    return true;
}
