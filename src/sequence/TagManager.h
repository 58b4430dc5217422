// Asset tags: any asset (by index and asset type) can carry a set of text tags. Every tag text is interned once
// in the tag-name map, so tags compare by identity; each tagged asset has a tag list in the asset-tag map under
// the key (type << 24) | (index & 0xFFFFFF). Both maps exist from the start: a data file without a TAGS chunk
// simply has no tags.
#pragma once

#include <cstdint>
#include <vector>

struct TagList
{
    std::vector<const char*> tags; // interned texts, each at most once
};

namespace TagManager {

// Turns the texts into their interned texts in place; unknown texts are dropped, or (add) interned when not
// empty. The count kept.
int32_t InternTags(const char** texts, int32_t n, bool add);
bool AddTags(int32_t index, int32_t type, const char** texts, int32_t n);
bool RemoveTags(int32_t index, int32_t type, const char** texts, int32_t n);
bool ClearTags(int32_t index, int32_t type);
bool HasTags(int32_t index, int32_t type, const char** texts, int32_t n, bool all);
const TagList* GetTags(int32_t index, int32_t type); // null when the asset has no list
// Names of the assets whose lists hold any of the tags (assets that no longer exist are left out).
std::vector<const char*> GetAssetNames(const char** texts, int32_t n);
// Indices of the assets of the type (-1: any) whose lists hold any of the tags.
std::vector<int32_t> GetAssetIds(const char** texts, int32_t type, int32_t n);
// Both maps emptied (interned texts are kept for the run).
void Reset();

} // namespace TagManager

// "TAGS": the tags of the data file and the tag lists of its assets.
bool Tag_Load(const uint8_t* payload, uint32_t length, const uint8_t* image);
