/*
 * Keeps the table of backgrounds read from the BGND chunk and passes their draws to the TPE
 * functions through each record's page entry. Background_LoadChunk replaces the whole table, and
 * its records point into the loaded image for page entries and tile ids, so that image must
 * outlive them. A record that holds a bitmap gets its entry another way: CreateTextureFromBitmap
 * first, then BuildOwnTexturePageEntry, which copies the texture number. Both kinds draw through
 * the same entry pointer.
 */
#include "graphics/Background.h"

#include "datafile/ChunkReading.h"
#include "graphics/TexturePageQuads.h"
#include "render/TextureTable.h"

#include <memory>
#include <vector>

namespace {

// The position is the background's index, so empty slots stay in place as null and every user of
// the table has to expect them.
std::vector<std::unique_ptr<CBackground>> g_backgrounds;

constexpr float DegToRad = 3.1415927f / 180.0f;

} // namespace

void CBackground::Free()
{
    FreeTexture();
    bitmap.reset();
    // Has to come before the reset below: afterwards the comparison could no longer match, and
    // entry would be left pointing at freed memory. An entry in the game data is not owned and
    // stays set.
    if (ownEntry != nullptr && entry == ownEntry.get()) entry = nullptr;
    ownEntry.reset();
}

void CBackground::FreeTexture()
{
    // A texture of -1 means none, which makes a repeated call harmless. The owned entry carries
    // its own copy of the number, so that is cleared too.
    if (texture >= 0) Texture_Free(texture);
    texture = -1;
    if (ownEntry != nullptr) ownEntry->texture = -1;
}

void CBackground::CreateTextureFromBitmap()
{
    FreeTexture();
    if (bitmap == nullptr || bitmap->width <= 0 || bitmap->height <= 0) return;
    // The last argument is a size in bytes, at four per pixel: 2048 pixels give 8192.
    texture = Texture_CreateFromData(bitmap->width, bitmap->height, bitmap->pixels.data(),
                                     static_cast<int32_t>(bitmap->pixels.size() * 4));
    if (preload && texture >= 0) Texture_Preload(texture);
}

void CBackground::BuildOwnTexturePageEntry()
{
    if (entry != nullptr && entry != ownEntry.get()) return; // an entry of the game data stays
    // If the bitmap turns out to be missing or unusable, the background is left without an entry,
    // while width and height keep their earlier values.
    entry = nullptr;
    ownEntry.reset();
    if (bitmap == nullptr) return;
    // Page entries hold 16-bit sizes: a larger bitmap gets no entry rather than a wrapped one.
    if (bitmap->width <= 0 || bitmap->height <= 0 || bitmap->width > 0x7FFF || bitmap->height > 0x7FFF) return;
    const int16_t w = static_cast<int16_t>(bitmap->width), h = static_cast<int16_t>(bitmap->height);
    // The texture number is copied, narrowed to 16 bits, so a texture made later does not reach
    // this entry until it is built again.
    ownEntry = std::make_unique<TexturePageEntry>(TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h,
                                                                   static_cast<int16_t>(texture)});
    entry = ownEntry.get();
    width = bitmap->width;
    height = bitmap->height;
}

void CBackground_Delete(CBackground* background)
{
    if (background == nullptr) return;
    // The destructor runs Free a second time, which finds nothing left to release.
    background->Free();
    delete background;
}

void Background_InitTextures()
{
    for (auto& b : g_backgrounds)
        if (b != nullptr) {
            // For a record without a bitmap both calls change nothing that matters: no texture is
            // made, and an entry from the game data is kept.
            b->CreateTextureFromBitmap();
            b->BuildOwnTexturePageEntry();
        }
}

bool CBackground::DrawGeneral(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                              float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const
{
    // The quad code takes radians, so 90 degrees arrives as about 1.5708.
    return TPE_DrawGeneral(entry, left, top, w, h, x, y, xscale, yscale, angle * DegToRad, c1, c2, c3, c4, alpha);
}

bool CBackground::DrawPart(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                           uint32_t colour, float alpha) const
{
    return TPE_DrawPart(entry, left, top, w, h, x, y, xscale, yscale, 0, colour, alpha);
}

bool CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool horizontal, bool vertical, float,
                            float, float, float, uint32_t colour, float alpha) const
{
    return TPE_DrawTiled(entry, 0, 0, x, y, xscale, yscale, horizontal, vertical, colour, alpha);
}

bool Background_LoadChunk(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                          bool newerTool)
{
    // The old table goes first, so a failed load does not bring it back; the records read before
    // the failure stay in the new one.
    Background_FreeAll();
    // The sum is done in 64 bits because a count of 0x40000000 would wrap to 4 in 32 bits and pass
    // the check.
    if (length < 4 || uint64_t(GameData_U32(payload)) * 4 + 4 > length) {
        GameData_SetLoadError("BGND: the offset table runs past the chunk");
        return false;
    }
    const uint32_t count = GameData_U32(payload);
    g_backgrounds.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = GameData_U32(payload + 4 + 4 * i);
        if (offset == 0) continue;
        // Offsets count from the start of the image, not of the payload. The 24 bytes cover the
        // six words up to r + 20, which are read for newer data.
        if (uint64_t(offset) + 24 > imageSize) {
            GameData_SetLoadError("BGND: background %u lies outside the file", i);
            return false;
        }
        const uint8_t* r = image + offset;
        auto b = std::make_unique<CBackground>();
        const char* name = nullptr;
        if (GameData_ReadString(GameData_U32(r), &name) && name) b->name = name;
        b->transparent = GameData_U32(r + 4) != 0;
        b->smooth = GameData_U32(r + 8) != 0;
        b->preload = GameData_U32(r + 12) != 0;
        const uint32_t entryOffset = GameData_U32(r + 16);
        if (entryOffset != 0) {
            if (uint64_t(entryOffset) + sizeof(TexturePageEntry) > imageSize) {
                GameData_SetLoadError("BGND: the page entry of background %u lies outside the file", i);
                return false;
            }
            // Points into the image without copying, so the entry is shared with the game data and
            // must not be freed here.
            b->entry = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(image) + entryOffset);
            b->width = b->entry->fullWidth;
            b->height = b->entry->fullHeight;
        }
        // Read as signed, so a word of 0xFFFFFFFF counts as -1 and the tileset fields keep their
        // defaults.
        if (newerTool && static_cast<int32_t>(GameData_U32(r + 20)) >= 2) {
            if (uint64_t(offset) + 64 > imageSize) {
                GameData_SetLoadError("BGND: the tileset of background %u lies outside the file", i);
                return false;
            }
            b->tileWidth = static_cast<int32_t>(GameData_U32(r + 24));
            b->tileHeight = static_cast<int32_t>(GameData_U32(r + 28));
            b->borderX = static_cast<int32_t>(GameData_U32(r + 32));
            b->borderY = static_cast<int32_t>(GameData_U32(r + 36));
            b->columns = static_cast<int32_t>(GameData_U32(r + 40));
            b->framesPerTile = static_cast<int32_t>(GameData_U32(r + 44));
            b->tileCount = static_cast<int32_t>(GameData_U32(r + 48));
            b->frameValue = static_cast<int64_t>(GameData_U64(r + 56));
            // 64-bit arithmetic again: 100 tiles of 2 frames need 200 ids, or 800 bytes after the
            // 64-byte record. Negative counts are refused before the unsigned cast, and even the
            // largest positive ones do not wrap.
            const int64_t ids = int64_t(b->tileCount) * b->framesPerTile;
            if (b->tileCount < 0 || b->framesPerTile < 0 || uint64_t(offset) + 64 + uint64_t(ids) * 4 > imageSize) {
                GameData_SetLoadError("BGND: the tile table of background %u runs past the file", i);
                return false;
            }
            b->tileIds = reinterpret_cast<const int32_t*>(r + 64);
        }
        // The slot is filled once all checks have passed; an early return above destroys the
        // partial record and leaves the slot null.
        g_backgrounds[i] = std::move(b);
    }
    return true;
}

CBackground* Background_Get(int32_t index)
{
    // Null comes back both for an index outside the table and for an empty slot.
    if (index < 0 || index >= static_cast<int32_t>(g_backgrounds.size())) return nullptr;
    return g_backgrounds[static_cast<size_t>(index)].get();
}

bool Background_Exists(int32_t index)
{
    return Background_Get(index) != nullptr;
}

int32_t Background_Count()
{
    return static_cast<int32_t>(g_backgrounds.size());
}

int32_t Background_Number()
{
    return Background_Count();
}

int32_t Background_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_backgrounds.size(); ++i)
        if (g_backgrounds[i] != nullptr && g_backgrounds[i]->name == name) return static_cast<int32_t>(i);
    return -1;
}

const char* Background_GetName(int32_t index)
{
    const CBackground* b = Background_Get(index);
    // The pointer belongs to the record's string, so it must not be kept past the freeing of the
    // background.
    return b != nullptr ? b->name.c_str() : "<undefined>";
}

void Background_FreeAll()
{
    // release gives up ownership first, so the record is not deleted twice; empty slots pass null,
    // which CBackground_Delete ignores.
    for (auto& b : g_backgrounds)
        CBackground_Delete(b.release());
    g_backgrounds.clear();
}
