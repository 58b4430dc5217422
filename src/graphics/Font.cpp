/*
 * Builds font objects from a record of the game's data image, from the frames of a sprite or from
 * an image built into the program, and keeps them in a table addressed by index. Whatever the
 * source, a font ends up with a list of glyph records ordered by character, which lookup,
 * measuring and kerning then search. Records either lie inside the data image or in blocks the
 * font owns, so that image has to stay in place while fonts loaded from it exist. The table is two
 * parallel vectors, fonts and names, which grow together; a deleted font leaves an empty slot, so
 * the other indexes stay valid.
 */
#include "graphics/Font.h"

#include "datafile/ChunkReading.h"
#include "graphics/BuiltinFontData.h"
#include "graphics/GlyphCache.h"
#include "graphics/PrimitiveDrawing.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "library/Utf8.h"
#include "render/TextureTable.h"
#include "render/VertexBuilder.h"
#include "render/View2D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

std::vector<std::unique_ptr<CFontQM>> g_fonts;
std::vector<std::string> g_fontNames;

// Copies the bits through memcpy because a record may lie at an address not aligned for a float.
float LEFloat(const uint8_t* p)
{
    uint32_t v = GameData_U32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// The code point GetGlyph tries when the wanted character has no glyph.
constexpr uint32_t kFallbackGlyph = 0x25AF;

} // namespace

// ---------------------------------------------------------------- the font object

CFontQM::CFontQM() = default;

CFontQM::~CFontQM()
{
    Clear();
}

// Every loader shown here calls this first and the destructor calls it last, so it has to work on
// a fresh, a full and a half-loaded font alike.
void CFontQM::Clear()
{
    if (m_cache) {
        // The face pointer lives in the cache, so it is copied out before the cache is destroyed
        // and closed afterwards.
        FT_Face face = m_cache->face;
        m_cache.reset();
        if (face) FT_Done_Face(face);
    }
    // FreeType reads an in-memory font from the caller's buffer until the face is closed, so the
    // bytes may only go after FT_Done_Face.
    m_fileData.clear();
    m_fileData.shrink_to_fit();
    m_cells.clear();
    m_name.clear();
    m_entry = nullptr;
    m_ownedEntry.reset();
    // These pointers may refer to the owned blocks freed on the next line, so both lists are
    // emptied together.
    m_glyphs.clear();
    m_ownedGlyphs.clear();
    // Only a texture the font owns is freed here; one reached through a page entry in the data
    // image is left alone.
    if (m_texture >= 0) Texture_Free(m_texture);
    m_texture = -1;
    m_spriteIndex = -1;
    m_first = 32;
    m_last = 128;
    m_size = 12.0f;
    m_xscale = m_yscale = 1.0f;
    m_ascenderOffset = 0;
    m_edgeOutset = 0.0f;
    m_lineHeight = 0;
    m_bold = m_italic = false;
    m_pageWidth = m_pageHeight = 0;
}

// Stores a copy of the record with its kerning directly behind it, the layout FontGlyph::Kerning()
// reads. Six kerning values make three pairs and a block of 16 + 12 = 28 bytes. The count comes
// from the vector, whatever the passed glyph says.
const FontGlyph* CFontQM::AddOwnedGlyph(const FontGlyph& glyph, const std::vector<int16_t>& kerning)
{
    std::vector<uint8_t> block(sizeof(FontGlyph) + kerning.size() * sizeof(int16_t));
    FontGlyph g = glyph;
    g.kerningCount = static_cast<int16_t>(kerning.size() / 2);
    std::memcpy(block.data(), &g, sizeof g);
    if (!kerning.empty()) std::memcpy(block.data() + sizeof g, kerning.data(), kerning.size() * sizeof(int16_t));
    // Moving a block keeps its heap buffer, so pointers returned earlier stay valid when the outer
    // vector grows.
    m_ownedGlyphs.push_back(std::move(block));
    return reinterpret_cast<const FontGlyph*>(m_ownedGlyphs.back().data());
}

// Reads the record in place: m_entry and the glyph pointers refer into the image, nothing of them
// is copied. Each offset is checked against imageSize before it is followed, and a failure part
// way clears the font again.
bool CFontQM::LoadFromChunk(const uint8_t* image, uint32_t imageSize, uint32_t offset, bool version17,
                            std::string* error)
{
    auto fail = [&](const char* why) {
        if (error) *error = why;
        Clear();
        return false;
    };
    Clear();
    // The newer record has one more word, the ascender offset at 40, which moves the glyph count
    // from 40 to 44.
    const uint32_t header = version17 ? 48 : 44;
    // The sum is made in 64 bits, since an offset near the top of the 32-bit range would otherwise
    // wrap and pass the test.
    if (uint64_t(offset) + header > imageSize) return fail("the record lies outside the file");
    const uint8_t* r = image + offset;
    const uint32_t nameOffset = GameData_U32(r + 4);
    // The newer form stores the size as a float whose sign is dropped; the older one stores an
    // integer.
    if (version17) {
        m_size = std::fabs(LEFloat(r + 8));
        m_ascenderOffset = static_cast<int32_t>(GameData_U32(r + 40));
    } else {
        m_size = static_cast<float>(static_cast<int32_t>(GameData_U32(r + 8)));
    }
    m_bold = GameData_U32(r + 12) != 0;
    m_italic = GameData_U32(r + 16) != 0;
    // One word packs three values: the first character in the low 16 bits, the charset above it
    // and the antialias level plus one in the top byte. 0x02010020 gives first 32, charset 1 and
    // antialias 1; a zero byte leaves its field as it was.
    const uint32_t range = GameData_U32(r + 20);
    if ((range >> 16) & 0xFF) m_charset = static_cast<int32_t>((range >> 16) & 0xFF);
    if (range >> 24) m_antialias = static_cast<int32_t>(range >> 24) - 1;
    m_first = range & 0xFFFF;
    m_last = static_cast<int32_t>(GameData_U32(r + 24));
    const uint32_t entryOffset = GameData_U32(r + 28);
    if (entryOffset != 0) {
        if (uint64_t(entryOffset) + sizeof(TexturePageEntry) > imageSize)
            return fail("the page entry lies outside the file");
        m_entry = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(image) + entryOffset);
        m_pageWidth = m_entry->sourceWidth;
        m_pageHeight = m_entry->sourceHeight;
    }
    m_xscale = LEFloat(r + 32);
    m_yscale = LEFloat(r + 36);
    const uint32_t countAt = version17 ? 44 : 40;
    const uint32_t count = GameData_U32(r + countAt);
    // With 100 glyphs in the newer form, 44 + 4 + 400 = 448 bytes from the record's start must lie
    // inside the image.
    if (uint64_t(offset) + countAt + 4 + uint64_t(count) * 4 > imageSize) return fail("the glyph list runs past the file");
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = GameData_U32(r + countAt + 4 + 4 * i);
        if (at == 0 || uint64_t(at) + sizeof(FontGlyph) > imageSize) return fail("a glyph lies outside the file");
        const auto* g = reinterpret_cast<const FontGlyph*>(image + at);
        // A kerning pair takes 4 bytes, so the pairs behind the record are checked too before
        // FindKerning can walk them.
        if (g->kerningCount < 0 || uint64_t(at) + sizeof(FontGlyph) + uint64_t(g->kerningCount) * 4 > imageSize)
            return fail("a glyph's kerning runs past the file");
        // The order of the file is kept, so FindGlyph relies on the file listing its glyphs by
        // ascending character.
        m_glyphs.push_back(g);
        m_lineHeight = std::max<int32_t>(m_lineHeight, g->h);
    }
    // A name that cannot be read leaves m_name empty and does not fail the load.
    const char* name = nullptr;
    if (nameOffset != 0 && GameData_ReadString(nameOffset, &name) && name) m_name = name;
    return true;
}

// Glyph j stands for frame j, and its w field holds that frame number, not a width. The font gets
// neither a page entry nor a texture of its own; m_spriteIndex leads to the images.
bool CFontQM::MakeFromSprite(int32_t spriteIndex, const char* map, bool proportional, int32_t separation)
{
    Clear();
    const CSprite* sprite = Sprite_Get(spriteIndex);
    if (!sprite || sprite->m_frameCount <= 0 || sprite->FrameEntry(0) == nullptr || !map) return false;
    m_name = sprite->m_name;
    m_spriteIndex = spriteIndex;
    std::vector<uint32_t> codes;
    bool hasSpace = false;
    for (const char* p = map; *p;) {
        uint32_t c = UTF8_DecodeChar(&p);
        hasSpace |= c == 0x20;
        codes.push_back(c);
    }
    // Characters beyond the last frame are dropped, and frames beyond the last character get no
    // glyph from the map.
    size_t n = std::min(codes.size(), static_cast<size_t>(sprite->m_frameCount));
    codes.resize(n);
    const bool addedSpace = !hasSpace;
    // A map without a space gets one appended; its advance is set further down, once the others
    // are known.
    if (addedSpace) {
        codes.push_back(0x20);
        ++n;
    }
    std::vector<FontGlyph> glyphs;
    for (size_t j = 0; j < n; ++j) {
        int32_t left = 0, right = sprite->m_width;
        // Proportional glyphs use the horizontal extent of the frame's page entry. With targetX 3,
        // targetWidth 8 and separation 2, the shift is 2 + 11 - 3 = 10 and the offset -3; without
        // proportional, a sprite 16 wide gives shift 18 and offset 0.
        if (j < static_cast<size_t>(sprite->m_frameCount) && proportional) {
            const TexturePageEntry* e = sprite->FrameEntry(static_cast<int32_t>(j));
            if (e) {
                left = e->targetX;
                right = e->targetX + e->targetWidth;
            }
        }
        FontGlyph g{};
        g.character = static_cast<uint16_t>(codes[j]);
        g.w = static_cast<int16_t>(j);
        g.h = static_cast<int16_t>(sprite->m_height);
        g.shift = static_cast<int16_t>(separation + right - left);
        g.offset = static_cast<int16_t>(-left);
        glyphs.push_back(g);
    }
    // The added space advances as far as the widest other glyph. It is still the last element
    // here, so this has to come before the sort.
    if (addedSpace) {
        int32_t widest = -999;
        for (size_t j = 0; j + 1 < glyphs.size(); ++j)
            if (glyphs[j].character != 0x20) widest = std::max<int32_t>(widest, glyphs[j].shift);
        glyphs.back().shift = static_cast<int16_t>(widest);
    }
    // FindGlyph needs ascending characters. Sorting does not disturb the frame numbers, as each
    // glyph carries its own in w.
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const FontGlyph& a, const FontGlyph& b) { return a.character < b.character; });
    for (const FontGlyph& g : glyphs)
        m_glyphs.push_back(AddOwnedGlyph(g));
    m_lineHeight = sprite->m_height;
    m_first = glyphs.empty() ? 0 : glyphs.front().character;
    m_last = static_cast<int32_t>(m_first + n);
    return true;
}

// Both variants turn their PNG into a texture owned by the font and make a page entry covering all
// of it, so the glyph positions are positions in the image. If the texture cannot be made, the
// font stays cleared.
bool CFontQM::MakeBuiltin(bool legacy)
{
    Clear();
    const uint8_t* png = legacy ? kLegacyFontImage : kBuiltinFontImage;
    const size_t size = legacy ? kLegacyFontImageSize : kBuiltinFontImageSize;
    m_texture = Texture_CreateFromFontImage(png, static_cast<int32_t>(size));
    if (m_texture < 0) return false;
    const CTexture* t = Texture_Get(m_texture);
    m_ownedEntry = std::make_unique<TexturePageEntry>(TexturePageEntry{
        0, 0, t->width, t->height, 0, 0, t->width, t->height, t->width, t->height, static_cast<int16_t>(m_texture)});
    m_entry = m_ownedEntry.get();
    m_pageWidth = t->width;
    m_pageHeight = t->height;
    if (legacy) {
        m_name = "debug";
        m_size = 10;
        m_charset = 0;
        m_antialias = 3;
        m_first = 32;
        m_last = 136;
        m_edgeOutset = 0.5f;
        // The table has no character codes, so row i is character 32 + i, and row 33 is 65, 'A'.
        // The width serves as the advance too.
        for (int32_t i = 0; i < kLegacyFontGlyphCount; ++i) {
            const uint8_t* e = kLegacyFontGlyphs[i];
            FontGlyph g{static_cast<uint16_t>(32 + i), e[0], e[1], e[2], e[3], e[2], 0, 0};
            m_glyphs.push_back(AddOwnedGlyph(g));
            m_lineHeight = std::max<int32_t>(m_lineHeight, e[3]);
        }
    } else {
        m_name = "Roboto Mono";
        m_size = 11;
        m_bold = true;
        m_first = 32;
        m_charset = 1;
        m_antialias = 2;
        m_last = 127;
        // These rows carry their own character codes and must be in ascending order for FindGlyph.
        for (int32_t i = 0; i < kBuiltinFontGlyphCount; ++i) {
            const BuiltinGlyph& b = kBuiltinFontGlyphs[i];
            FontGlyph g{static_cast<uint16_t>(b.character), b.x, b.y, b.w, b.h, b.shift, b.offset, 0};
            m_glyphs.push_back(AddOwnedGlyph(g));
            m_lineHeight = std::max<int32_t>(m_lineHeight, b.h);
        }
    }
    return true;
}

// Binary search returning a position in m_glyphs, which also indexes m_cells, or -1. Among 32, 65,
// 66, 67, a search for 66 looks at position 1, then finds it at 2. An empty list gives -1 at once.
int32_t CFontQM::FindGlyph(uint32_t code) const
{
    int32_t lo = 0, hi = static_cast<int32_t>(m_glyphs.size()) - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const uint32_t c = m_glyphs[static_cast<size_t>(mid)]->character;
        if (c == code) return mid;
        if (c < code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// Falls back to the substitute glyph and returns null only if that is absent too, so callers must
// test the result. Although const, it can render a glyph and change its record.
const FontGlyph* CFontQM::GetGlyph(uint32_t code) const
{
    int32_t at = FindGlyph(code);
    if (at < 0 && code != kFallbackGlyph) at = FindGlyph(kFallbackGlyph);
    if (at < 0) return nullptr;
    const FontGlyph* g = m_glyphs[static_cast<size_t>(at)];
    if (m_cache && static_cast<size_t>(at) < m_cells.size()) {
        // A font-file glyph is rendered into a cache cell when first needed; every lookup stamps the cell.
        const auto frame = static_cast<int32_t>(VertexBuilder_FrameCounter());
        // A position of -1, -1 marks a glyph that has no place in the cache at present.
        if (g->x == -1 && g->y == -1) {
            // Glyph records of font-file fonts are this font's own allocations.
            auto* owned = const_cast<FontGlyph*>(g);
            m_cells[static_cast<size_t>(at)] = m_cache->Acquire(owned, frame, m_antialias != 0);
        }
        // Acquire's result is tested because the cell pointer can be null.
        if (FontGlyphCell* cell = m_cells[static_cast<size_t>(at)]) cell->frame = frame;
    }
    return g;
}

// Returns a pointer to the matching pair, so element 1 is the amount, or null if there is none.
// The preceding character is compared as a signed 16-bit value, and the pairs must be sorted that
// way.
const int16_t* CFontQM::FindKerning(int32_t preceding, const FontGlyph* glyph)
{
    if (!glyph || glyph->kerningCount <= 0) return nullptr;
    const int16_t p = static_cast<int16_t>(preceding);
    const int16_t* pairs = glyph->Kerning();
    int32_t lo = 0, hi = glyph->kerningCount - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int16_t c = pairs[mid * 2];
        if (c == p) return pairs + mid * 2;
        if (c < p)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// The advance before scaling. It goes through GetGlyph, so measuring text also renders missing
// font-file glyphs.
int32_t CFontQM::GetShift(uint32_t code) const
{
    const FontGlyph* g = GetGlyph(code);
    return g ? g->shift : 0;
}

// The fraction is cut off: a height of 15 at scale 1.5 gives 22.
int32_t CFontQM::LineHeight() const
{
    return static_cast<int32_t>(m_lineHeight * m_yscale);
}

int32_t CFontQM::TextWidth(const uint32_t* codes) const
{
    if (!codes) return 0;
    int32_t w = 0;
    // The sum is cut to an integer after each character: two shifts of 5 at scale 1.5 give 7, then
    // 14, not 15. Kerning is not counted.
    for (; *codes; ++codes)
        w = static_cast<int32_t>(w + GetShift(*codes) * m_xscale);
    return w;
}

TextureHandle CFontQM::GetTexture() const
{
    if (m_entry) return TextureHandle_FromEntry(m_entry);
    return m_texture;
}

// ---------------------------------------------------------------- the font table

void Font_Init()
{
    // The fonts go before FreeType is restarted, because their destructors close faces that belong
    // to the running library.
    g_fonts.clear();
    g_fontNames.clear();
    Font_RestartFreeType();
}

// The payload is a count followed by that many record offsets into the image, and a font's index
// is its position in this list. The first bad record stops the load, with the fonts before it left
// in the table.
bool Font_LoadChunk(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize, bool version17)
{
    Font_Init();
    // A count of 3 needs 4 + 12 = 16 bytes.
    if (length < 4 || uint64_t(GameData_U32(payload)) * 4 + 4 > length) {
        GameData_SetLoadError("FONT: the offset table runs past the chunk");
        return false;
    }
    const uint32_t count = GameData_U32(payload);
    g_fonts.resize(count);
    g_fontNames.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = GameData_U32(payload + 4 + 4 * i);
        // A zero offset leaves an empty slot, so later fonts keep their indexes.
        if (offset == 0) continue;
        auto font = std::make_unique<CFontQM>();
        std::string error;
        if (!font->LoadFromChunk(image, imageSize, offset, version17, &error)) {
            GameData_SetLoadError("FONT: font %u: %s", i, error.c_str());
            return false;
        }
        const char* name = nullptr;
        // The record's first word leads to the resource name, distinct from the font name at
        // offset 4. LoadFromChunk has already checked that the record lies inside the image.
        if (GameData_ReadString(GameData_U32(image + offset), &name) && name) g_fontNames[i] = name;
        g_fonts[i] = std::move(font);
    }
    return true;
}

// Null for an index out of range and for an empty slot. The table keeps ownership, so the pointer
// dies when the font is replaced or deleted.
CFontQM* Font_Get(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(g_fonts.size())) return nullptr;
    return g_fonts[static_cast<size_t>(index)].get();
}

bool Font_Exists(int32_t index)
{
    return Font_Get(index) != nullptr;
}

const char* Font_GetName(int32_t index)
{
    return Font_Exists(index) ? g_fontNames[static_cast<size_t>(index)].c_str() : "<undefined>";
}

int32_t Font_FindByName(const char* name)
{
    if (!name) return -1;
    // Empty slots are skipped, so the cleared name of a deleted font cannot match an empty search
    // text. The lowest matching index wins.
    for (size_t i = 0; i < g_fonts.size(); ++i)
        if (g_fonts[i] && g_fontNames[i] == name) return static_cast<int32_t>(i);
    return -1;
}

// Counts slots, including empty ones, so it is a bound for indexes.
int32_t Font_Count()
{
    return static_cast<int32_t>(g_fonts.size());
}

namespace {

// Appends without reusing empty slots, so the index of a deleted font does not come to mean
// another one. With five slots present the new font is number 5, "__newfont5".
int32_t AddFont(std::unique_ptr<CFontQM> font)
{
    const int32_t index = static_cast<int32_t>(g_fonts.size());
    char name[32];
    std::snprintf(name, sizeof name, "__newfont%d", index);
    g_fonts.push_back(std::move(font));
    g_fontNames.emplace_back(name);
    return index;
}

} // namespace

int32_t Font_AddSpriteExt(int32_t sprite, const char* map, bool proportional, int32_t separation)
{
    auto font = std::make_unique<CFontQM>();
    if (!font->MakeFromSprite(sprite, map, proportional, separation)) return -1;
    return AddFont(std::move(font));
}

int32_t Font_Add(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last)
{
    auto font = std::make_unique<CFontQM>();
    // The antialias setting is read at this moment; changing it later does not reach this font.
    if (!font->LoadTrueType(fileName, size, bold, italic, first, last, Font_GetAddAntialias())) return -1;
    return AddFont(std::move(font));
}

namespace {

// The UTF-8 text of the characters first, first + 1, ... one per frame of the sprite.
std::string SpriteCharacterMap(const CSprite* s, uint32_t first)
{
    std::string map;
    for (int32_t i = 0; i < s->m_frameCount; ++i) {
        // A UTF-8 character takes at most four bytes. The text is not terminated here, so its
        // length comes from how far the cursor moved.
        char buffer[4];
        char* cursor = buffer;
        UTF8_EncodeChar(&cursor, first + static_cast<uint32_t>(i));
        map.append(buffer, static_cast<size_t>(cursor - buffer));
    }
    return map;
}

} // namespace

int32_t Font_AddSprite(int32_t sprite, uint32_t first, bool proportional, int32_t separation)
{
    const CSprite* s = Sprite_Get(sprite);
    if (!s) return -1;
    // The temporary map lives until the call returns, which is as long as its c_str() pointer is
    // needed.
    return Font_AddSpriteExt(sprite, SpriteCharacterMap(s, first).c_str(), proportional, separation);
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* map, bool proportional, int32_t separation)
{
    if (!Font_Exists(index)) return false;
    // The new font is built aside and moved in only on success; the move destroys the old font,
    // and pointers to it become invalid.
    auto font = std::make_unique<CFontQM>();
    if (!font->MakeFromSprite(sprite, map, proportional, separation)) return false;
    g_fonts[static_cast<size_t>(index)] = std::move(font);
    return true;
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, uint32_t first, bool proportional, int32_t separation)
{
    const CSprite* s = Sprite_Get(sprite);
    if (!s) return false;
    return Font_ReplaceSpriteExt(index, sprite, SpriteCharacterMap(s, first).c_str(), proportional, separation);
}

// Empties the slot but keeps it, so the indexes of the other fonts do not shift.
bool Font_Delete(int32_t index)
{
    if (!Font_Exists(index)) return false;
    g_fonts[static_cast<size_t>(index)].reset();
    g_fontNames[static_cast<size_t>(index)].clear();
    return true;
}

void Font_FreeAll()
{
    Font_Init();
}
