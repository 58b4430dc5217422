// Texture-page entries: where an image lies on a texture page (22 bytes, signed 16-bit
// fields, used in place inside the loaded game data), and the texture values that drawing
// built-ins take: a texture-table index, -1 for none, or a reference to a page entry.
//
// A reference is only ever used when it names an entry that was registered as live (the
// page entries of the loaded data and the entries that sprites and backgrounds own); any
// other number is never dereferenced, so a script cannot make the runner read memory it
// chose.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct TexturePageEntry
{
    int16_t sourceX, sourceY, sourceWidth, sourceHeight;
    int16_t targetX, targetY, targetWidth, targetHeight;
    int16_t fullWidth, fullHeight;
    int16_t texture; // texture-table index of the page once loaded
};
#pragma pack(pop)
static_assert(sizeof(TexturePageEntry) == 22, "page entries are 22-byte records");

void TexturePageEntry_Register(const TexturePageEntry* entry);
void TexturePageEntry_Unregister(const TexturePageEntry* entry);
// Registers every entry of a TPAG payload (count, then file offsets of the entries) whose
// record lies inside the data image.
void TexturePageEntry_RegisterTable(const uint8_t* tpagPayload, const uint8_t* image, uint64_t imageSize);
bool TexturePageEntry_IsKnown(const TexturePageEntry* entry);
void TexturePageEntry_ClearRegistry();

// The 64-bit texture value of the drawing built-ins.
using TextureHandle = int64_t;

enum class TextureHandleKind
{
    None,    // -1
    Index,   // a valid texture-table index
    Entry,   // a registered page entry
    Illegal, // anything else
};
TextureHandleKind TextureHandle_Classify(TextureHandle handle, int32_t* index, const TexturePageEntry** entry);
inline TextureHandle TextureHandle_FromEntry(const TexturePageEntry* entry)
{
    return static_cast<TextureHandle>(reinterpret_cast<uintptr_t>(entry));
}
