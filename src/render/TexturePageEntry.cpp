/*
 * Keeps a process-wide set of the addresses of live page entries and uses it to sort a 64-bit
 * texture value into none, table index, entry reference or illegal. Addresses are added singly or
 * by walking a table in the loaded data, and classification looks a number up in the set before
 * reading through it. An entry has to be unregistered before its memory goes away, or its old
 * address would still pass as a reference.
 */
#include "render/TexturePageEntry.h"

#include "datafile/ChunkReading.h"
#include "render/TextureTable.h"

#include <unordered_set>

namespace {
std::unordered_set<uintptr_t>& Known()
{
    // Built on the first call, so registration also works during static initialisation.
    static std::unordered_set<uintptr_t> set;
    return set;
}
} // namespace

void TexturePageEntry_Register(const TexturePageEntry* entry)
{
    if (entry) Known().insert(reinterpret_cast<uintptr_t>(entry));
}

void TexturePageEntry_Unregister(const TexturePageEntry* entry)
{
    Known().erase(reinterpret_cast<uintptr_t>(entry));
}

void TexturePageEntry_RegisterTable(const uint8_t* payload, const uint8_t* image, uint64_t imageSize)
{
    if (!payload || !image) return;
    uint32_t count = GameData_U32(payload);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = GameData_U32(payload + 4 + 4 * static_cast<uint64_t>(i));
        // Summed in 64 bits so that a large offset cannot wrap: in a 100-byte image 78 is the last
        // offset accepted (78 + 22 = 100).
        if (offset != 0 && uint64_t(offset) + sizeof(TexturePageEntry) <= imageSize)
            TexturePageEntry_Register(reinterpret_cast<const TexturePageEntry*>(image + offset));
    }
}

bool TexturePageEntry_IsKnown(const TexturePageEntry* entry)
{
    return entry && Known().count(reinterpret_cast<uintptr_t>(entry)) != 0;
}

void TexturePageEntry_ClearRegistry()
{
    Known().clear();
}

TextureHandleKind TextureHandle_Classify(TextureHandle handle, int32_t* index, const TexturePageEntry** entry)
{
    if (index) *index = -1;
    if (entry) *entry = nullptr;
    if (handle == -1) return TextureHandleKind::None;
    // The range test comes before the cast, which would otherwise cut a 64-bit address down to
    // some small index.
    if (handle >= 0 && handle <= 0x7FFFFFFF && Texture_IsValid(static_cast<int32_t>(handle))) {
        if (index) *index = static_cast<int32_t>(handle);
        return TextureHandleKind::Index;
    }
    // Only the address of a registered entry is a reference; the number is compared, never
    // followed, before it is known.
    const auto* e = reinterpret_cast<const TexturePageEntry*>(static_cast<uintptr_t>(handle));
    if (handle > 0 && TexturePageEntry_IsKnown(e)) {
        if (entry) *entry = e;
        if (index) *index = e->texture;
        return TextureHandleKind::Entry;
    }
    return TextureHandleKind::Illegal;
}
