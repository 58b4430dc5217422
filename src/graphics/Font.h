// Fonts: glyph records (16 bytes, then the kerning pairs) placed on a texture page, made from a sprite's frames, or
// built into the runner; the font table of the FONT chunk and of fonts scripts add at run time.
#pragma once

#include "render/TexturePageEntry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FontGlyphCache;
struct FontGlyphCell;

#pragma pack(push, 1)
struct FontGlyph
{
    uint16_t character;
    int16_t x, y, w, h;
    int16_t shift, offset;
    int16_t kerningCount;
    // kerningCount pairs (preceding character, amount) follow, sorted by the preceding character.
    const int16_t* Kerning() const { return reinterpret_cast<const int16_t*>(this + 1); }
};
#pragma pack(pop)
static_assert(sizeof(FontGlyph) == 16, "glyph records are 16 bytes");

class CFontQM
{
public:
    CFontQM();
    ~CFontQM();
    CFontQM(const CFontQM&) = delete;
    CFontQM& operator=(const CFontQM&) = delete;

    // From a FONT record at `offset` of the data image; false (with the reason) when it lies outside.
    bool LoadFromChunk(const uint8_t* image, uint32_t imageSize, uint32_t offset, bool version17, std::string* error);
    // The glyphs are frames of a sprite, one per character of the UTF-8 map.
    bool MakeFromSprite(int32_t sprite, const char* map, bool proportional, int32_t separation);
    // The current built-in font (generated image and glyph table) or the legacy one.
    bool MakeBuiltin(bool legacy);
    // A font file (save area first, then the bundle) rendered at `size` points through the glyph cache; false
    // (with the reason on the diagnostic console) when it cannot be opened.
    bool LoadTrueType(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last,
                      bool antialias);
    bool IsTrueType() const { return m_cache != nullptr; }
    void Clear();

    const FontGlyph* GetGlyph(uint32_t code) const;
    static const int16_t* FindKerning(int32_t preceding, const FontGlyph* glyph);
    int32_t GetShift(uint32_t code) const;
    int32_t LineHeight() const;
    int32_t TextWidth(const uint32_t* codes) const;
    // The page entry as a texture value when there is one, else the texture index.
    TextureHandle GetTexture() const;
    bool IsSpriteFont() const { return m_spriteIndex >= 0; }

    // Drawing one line of code points (0-terminated); angles in degrees.
    void DrawText(float x, float y, const uint32_t* codes, uint32_t colour, float alpha) const;
    void DrawTextColour(float x, float y, const uint32_t* codes, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha) const;
    void DrawTextTransformed(float x, float y, const uint32_t* codes, float xscale, float yscale, float angle,
                             uint32_t colour, float alpha) const;
    void DrawTextTransformedColour(float x, float y, const uint32_t* codes, float xscale, float yscale, float angle,
                                   uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;

    std::string m_name;
    TexturePageEntry* m_entry = nullptr;
    std::unique_ptr<TexturePageEntry> m_ownedEntry;
    std::vector<const FontGlyph*> m_glyphs; // sorted by character
    std::vector<std::vector<uint8_t>> m_ownedGlyphs;
    float m_size = 12.0f;
    int32_t m_ascenderOffset = 0;
    int32_t m_charset = 0;
    int32_t m_antialias = 0;
    uint32_t m_first = 32;
    int32_t m_last = 128;
    int32_t m_spriteIndex = -1;
    int32_t m_pageWidth = 0, m_pageHeight = 0;
    int32_t m_lineHeight = 0;
    int32_t m_texture = -1; // a texture this font owns (built-in image), -1 when none
    float m_xscale = 1.0f, m_yscale = 1.0f;
    float m_edgeOutset = 0.0f;
    bool m_bold = false, m_italic = false;
    // Fonts from font files: the file's bytes (kept while its face is open), the glyph cache holding the face, and
    // the cache cell of each glyph-table position.
    std::vector<uint8_t> m_fileData;
    std::unique_ptr<FontGlyphCache> m_cache;
    mutable std::vector<FontGlyphCell*> m_cells;

private:
    const FontGlyph* AddOwnedGlyph(const FontGlyph& glyph, const std::vector<int16_t>& kerning = {});
    int32_t FindGlyph(uint32_t code) const;
    void DrawGlyphQuad(const FontGlyph* g, float L, float T, float R, float B, uint32_t colour, float alpha) const;
};

// The font table.
void Font_Init();
bool Font_LoadChunk(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize, bool version17);
CFontQM* Font_Get(int32_t index);
bool Font_Exists(int32_t index);
const char* Font_GetName(int32_t index);
int32_t Font_FindByName(const char* name);
int32_t Font_Count();
// A sprite font of the characters first, first + 1, ... (one per frame); -1 when the sprite cannot make one.
int32_t Font_AddSprite(int32_t sprite, uint32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* map, bool proportional, int32_t separation);
// A sprite font in place of the font at `index` (which keeps its name); false, leaving the slot as it was, when the
// font does not exist or the sprite cannot make one.
bool Font_ReplaceSprite(int32_t index, int32_t sprite, uint32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* map, bool proportional, int32_t separation);
// A font from a font file; -1 when it cannot be opened.
int32_t Font_Add(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last);
// Whether fonts added from files are antialiased (initially on).
void Font_SetAddAntialias(bool on);
bool Font_GetAddAntialias();
bool Font_Delete(int32_t index);
void Font_FreeAll();
