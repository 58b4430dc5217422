/*
 * Reads two tables of the game file into two program-wide lists and answers lookups on them by
 * name or texture number. Each loader empties its own list first, checks the table against the
 * chunk length, then follows offsets into the whole file image, and empties the list again when a
 * record fails. Pointers returned by the finders lead into these lists, so they go stale at the
 * next load or free. Groups hold page numbers until TextureGroup_RemapTextures has run, which
 * therefore has to follow loading.
 */
#include "graphics/TextureGroups.h"

#include "datafile/ChunkReading.h"

#include <cstring>

namespace {

std::vector<TextureGroup> g_groups;
std::vector<EmbeddedImage> g_images;

// The counted list of 32-bit numbers at `offset` of the image; false when it runs outside.
bool ReadList(const uint8_t* image, uint32_t imageSize, uint32_t offset, std::vector<int32_t>* out)
{
    out->clear();
    // Offset 0 stands for an absent list and counts as success.
    if (offset == 0) return true;
    if (uint64_t(offset) + 4 > imageSize) return false;
    const uint32_t count = GameData_U32(image + offset);
    // The sum is made in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
    // pass the check.
    if (uint64_t(offset) + 4 + uint64_t(count) * 4 > imageSize) return false;
    out->reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        out->push_back(static_cast<int32_t>(GameData_U32(image + offset + 4 + 4 * i)));
    return true;
}

// Null for offset 0 or an unreadable name; the finders by name skip such a record instead of
// comparing it.
const char* NameAt(uint32_t offset)
{
    const char* name = nullptr;
    if (offset == 0 || !GameData_ReadString(offset, &name)) return nullptr;
    return name;
}

} // namespace

bool TextureGroup_LoadChunk(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize)
{
    TextureGroup_FreeAll();
    if (length < 8) return true;
    // Later versions of the chunk are not read: the file still loads, without groups.
    if (GameData_U32(payload) > 1) return true;
    const uint32_t count = GameData_U32(payload + 4);
    if (uint64_t(count) * 4 + 8 > length) {
        GameData_SetLoadError("TGIN: the group table runs past the chunk");
        return false;
    }
    g_groups.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = GameData_U32(payload + 8 + 4 * i);
        // A record is six words, 24 bytes: the name offset, then the five list offsets in the
        // order they are read below.
        if (at == 0 || uint64_t(at) + 24 > imageSize) {
            GameData_SetLoadError("TGIN: group %u lies outside the file", i);
            TextureGroup_FreeAll();
            return false;
        }
        const uint8_t* r = image + at;
        TextureGroup& g = g_groups[i];
        g.name = NameAt(GameData_U32(r));
        if (!ReadList(image, imageSize, GameData_U32(r + 4), &g.textures) ||
            !ReadList(image, imageSize, GameData_U32(r + 8), &g.sprites) ||
            !ReadList(image, imageSize, GameData_U32(r + 12), &g.skeletonSprites) ||
            !ReadList(image, imageSize, GameData_U32(r + 16), &g.fonts) ||
            !ReadList(image, imageSize, GameData_U32(r + 20), &g.tilesets)) {
            GameData_SetLoadError("TGIN: a list of group %u runs past the file", i);
            TextureGroup_FreeAll();
            return false;
        }
        // Skeleton sprites would add their atlas pages here; sprites of this runner carry no atlas pages.
    }
    return true;
}

void TextureGroup_RemapTextures(const std::vector<int32_t>& remap)
{
    // Numbers are replaced in place, so a second run would map indices that are already mapped.
    // With remap {5, 7}, page 1 becomes 7, while page 2 lies outside the table and stays 2.
    for (TextureGroup& g : g_groups)
        for (int32_t& t : g.textures)
            if (t >= 0 && static_cast<size_t>(t) < remap.size()) t = remap[static_cast<size_t>(t)];
}

const TextureGroup* TextureGroup_Find(const char* name)
{
    if (!name) return nullptr;
    for (const TextureGroup& g : g_groups)
        if (g.name && std::strcmp(g.name, name) == 0) return &g;
    return nullptr;
}

const TextureGroup* TextureGroup_FindByTexture(int32_t texture)
{
    for (const TextureGroup& g : g_groups)
        for (int32_t t : g.textures)
            if (t == texture) return &g;
    return nullptr;
}

int32_t TextureGroup_Count()
{
    return static_cast<int32_t>(g_groups.size());
}

void TextureGroup_FreeAll()
{
    g_groups.clear();
}

bool EmbeddedImage_LoadChunk(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize)
{
    EmbeddedImage_FreeAll();
    // Other versions of the chunk are not read: the file still loads, without embedded images.
    if (length < 8 || GameData_U32(payload) != 1) return true;
    const uint32_t count = GameData_U32(payload + 4);
    if (uint64_t(count) * 8 + 8 > length) {
        GameData_SetLoadError("EMBI: the image table runs past the chunk");
        return false;
    }
    g_images.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        // After the 8-byte header each image takes 8 bytes: its name offset, then its page entry
        // offset.
        const uint32_t entry = GameData_U32(payload + 12 + 8 * i);
        if (entry != 0 && uint64_t(entry) + sizeof(TexturePageEntry) > imageSize) {
            GameData_SetLoadError("EMBI: the page entry of image %u lies outside the file", i);
            EmbeddedImage_FreeAll();
            return false;
        }
        g_images[i].name = NameAt(GameData_U32(payload + 8 + 8 * i));
        // The entry is not copied but points into the file image, which must outlive the list; a
        // write through it changes the image. Offset 0 leaves a named image without an entry.
        g_images[i].entry = entry ? reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(image) + entry) : nullptr;
    }
    return true;
}

const EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring)
{
    if (!name) return nullptr;
    for (const EmbeddedImage& e : g_images) {
        if (!e.name) continue;
        if (substring ? std::strstr(e.name, name) != nullptr : std::strcmp(e.name, name) == 0) return &e;
    }
    return nullptr;
}

void EmbeddedImage_FreeAll()
{
    g_images.clear();
}
