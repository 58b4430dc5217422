/*
 * Keeps one process-wide state with two maps: tag text to its interned copy, and packed asset key
 * to a heap-allocated tag list. Texts pass through Intern before they reach a list or a search, so
 * lists are compared by pointer and not by characters. Adding and loading may intern new texts,
 * while queries and removal look up known ones and drop the rest. Tag_Load first empties both maps
 * and then fills them from the chunk, so whatever was tagged before a load is gone even when the
 * load fails.
 */
#include "sequence/TagManager.h"

#include <cstring>
#include <memory>
#include <string>

#include "core/Console.h"
#include "core/HashMap.h"
#include "datafile/ChunkReading.h"
#include "sequence/AssetQueries.h"
#include "sequence/SequenceChunks.h"

namespace {

// The asset map holds raw pointers that this struct owns, so a list must be deleted before its
// entry is dropped or overwritten. Lists refer to the characters in texts and never free them.
struct TagState
{
    HashMap<const char*, const char*> names{128};
    HashMap<int32_t, TagList*> assets{128};
    // The interned texts: owned copies that live for the run (the maps refer to them).
    std::vector<std::unique_ptr<char[]>> texts;

    ~TagState() { ClearAssets(); }
    // The lists are deleted first because Init knows nothing of what the values point to; the
    // other order would lose the pointers.
    void ClearAssets()
    {
        for (auto& e : assets)
            delete e.value;
        assets.Init(128);
    }
};

TagState& Tags()
{
    static TagState state;
    return state;
}

// The type takes the top 8 bits and the index the low 24: index 5 of type 2 gives 0x02000005.
// Higher index bits are cut off, so indices that differ by 0x1000000 share a key. The shift is
// done unsigned so that a type of 128 or more does not shift into a sign bit.
int32_t TagKey(int32_t index, int32_t type)
{
    return static_cast<int32_t>((static_cast<uint32_t>(type) << 24) | (static_cast<uint32_t>(index) & 0xFFFFFFu));
}

// Gives the one pointer that stands for a text, or null when the text is null, or is unknown and
// may not be added. A new text is copied, since the caller's buffer may not last as long as the
// maps, and the copy serves as both key and value.
const char* Intern(const char* text, bool add)
{
    TagState& s = Tags();
    if (text == nullptr) return nullptr;
    if (const char** known = s.names.FindValue(text)) return *known;
    if (!add || text[0] == '\0') return nullptr;
    const size_t n = std::strlen(text) + 1;
    s.texts.emplace_back(new char[n]);
    char* copy = s.texts.back().get();
    std::memcpy(copy, text, n);
    s.names.Insert(copy, copy);
    return copy;
}

// Compares pointers, so the tag must already be interned; a caller's own buffer with the same
// characters would not match.
bool Holds(const TagList& list, const char* tag)
{
    for (const char* t : list.tags)
        if (t == tag) return true;
    return false;
}

// The interned query tags (unknown ones dropped).
std::vector<const char*> Query(const char** texts, int32_t n)
{
    // The pointers are copied because InternTags overwrites its array, and the caller's array must
    // stay as it was. A count of zero or less gives an empty query.
    std::vector<const char*> tags(texts, texts + (n > 0 ? n : 0));
    tags.resize(static_cast<size_t>(TagManager::InternTags(tags.data(), static_cast<int32_t>(tags.size()), false)));
    return tags;
}

bool HoldsAny(const TagList& list, const std::vector<const char*>& tags)
{
    for (const char* t : tags)
        if (Holds(list, t)) return true;
    return false;
}

} // namespace

namespace TagManager {

int32_t InternTags(const char** texts, int32_t n, bool add)
{
    int32_t m = 0;
    // Kept entries are packed to the front. Since m never exceeds i, no text is overwritten before
    // it is read: a known, an unknown and a known text without add leave the two known ones in
    // places 0 and 1, and 2 is returned. Repeats are kept.
    for (int32_t i = 0; i < n; ++i)
        if (const char* interned = Intern(texts[i], add)) texts[m++] = interned;
    return m;
}

// Returns whether the list grew, so adding only tags the asset already has gives false. The asset
// gets a list even when no text is kept, and GetTags then finds an empty list, not null.
bool AddTags(int32_t index, int32_t type, const char** texts, int32_t n)
{
    if (index < 0) return false;
    TagState& s = Tags();
    const int32_t key = TagKey(index, type);
    TagList** found = s.assets.FindValue(key);
    TagList* list = found != nullptr ? *found : nullptr;
    if (list == nullptr) {
        list = new TagList();
        s.assets.Insert(key, list);
    }
    std::vector<const char*> tags(texts, texts + (n > 0 ? n : 0));
    tags.resize(static_cast<size_t>(InternTags(tags.data(), static_cast<int32_t>(tags.size()), true)));
    const size_t before = list->tags.size();
    list->tags.reserve(before + tags.size());
    // Testing the growing list also filters repeats within the same call.
    for (const char* t : tags)
        if (!Holds(*list, t)) list->tags.push_back(t);
    return list->tags.size() > before;
}

bool RemoveTags(int32_t index, int32_t type, const char** texts, int32_t n)
{
    if (index < 0) return false;
    TagList** found = Tags().assets.FindValue(TagKey(index, type));
    if (found == nullptr) return false;
    TagList& list = **found;
    bool removed = false;
    for (const char* t : Query(texts, n)) {
        for (size_t i = 0; i < list.tags.size(); ++i) {
            if (list.tags[i] != t) continue;
            // The last tag fills the gap, so removal does not keep the order: removing a from a,
            // b, c leaves c, b. Stopping at the first match is enough because a list holds each
            // tag at most once.
            list.tags[i] = list.tags.back();
            list.tags.pop_back();
            removed = true;
            break;
        }
    }
    return removed;
}

// Empties the list but leaves it in the map, so true means that the asset had a list, not that
// tags were removed.
bool ClearTags(int32_t index, int32_t type)
{
    if (index < 0) return false;
    TagList** found = Tags().assets.FindValue(TagKey(index, type));
    if (found == nullptr) return false;
    (*found)->tags.clear();
    return true;
}

bool HasTags(int32_t index, int32_t type, const char** texts, int32_t n, bool all)
{
    const TagList* list = GetTags(index, type);
    if (list == nullptr) return false;
    const std::vector<const char*> tags = Query(texts, n);
    // With no query tag left after the lookup, the answer is the value of all itself. An asset
    // without a list has already answered false.
    if (tags.empty()) return all;
    // The loop stops at the first tag that settles the answer. For an asset holding a but not b, a
    // query of both fails at b with all set, and succeeds at a otherwise.
    for (const char* t : tags) {
        const bool held = Holds(*list, t);
        if (all && !held) return false;
        if (!all && held) return true;
    }
    return all;
}

const TagList* GetTags(int32_t index, int32_t type)
{
    TagList** found = Tags().assets.FindValue(TagKey(index, type));
    return found != nullptr ? *found : nullptr;
}

std::vector<const char*> GetAssetNames(const char** texts, int32_t n)
{
    std::vector<const char*> names;
    const std::vector<const char*> tags = Query(texts, n);
    if (tags.empty()) return names;
    names.reserve(256);
    for (auto& e : Tags().assets) {
        if (!HoldsAny(*e.value, tags)) continue;
        // The key is split as unsigned so that the shift brings in zeros; a signed shift would
        // turn a type of 128 or more negative.
        const uint32_t key = static_cast<uint32_t>(e.key);
        const char* name = Asset_GetName(static_cast<int32_t>(key & 0xFFFFFFu), static_cast<int32_t>(key >> 24));
        if (name != nullptr) names.push_back(name);
    }
    return names;
}

std::vector<int32_t> GetAssetIds(const char** texts, int32_t type, int32_t n)
{
    std::vector<int32_t> ids;
    const std::vector<const char*> tags = Query(texts, n);
    if (tags.empty()) return ids;
    ids.reserve(256);
    for (auto& e : Tags().assets) {
        const uint32_t key = static_cast<uint32_t>(e.key);
        if (type != -1 && static_cast<int32_t>(key >> 24) != type) continue;
        if (HoldsAny(*e.value, tags)) ids.push_back(static_cast<int32_t>(key & 0xFFFFFFu));
    }
    return ids;
}

// The stored characters are not freed, so pointers handed out earlier stay readable. A text
// interned again afterwards gets a new copy, so such old pointers no longer match by identity.
void Reset()
{
    TagState& s = Tags();
    s.names.Init(128);
    s.ClearAssets();
}

} // namespace TagManager

// The chunk holds a version, a tag count with that many text offsets, then an asset count with
// that many entry offsets. An entry holds the packed key, a tag count and text offsets. False
// means a load error; what was read before it stays in the maps.
bool Tag_Load(const uint8_t* payload, uint32_t length, const uint8_t* image)
{
    (void)image;
    TagManager::Reset();
    if (length < 4) {
        GameData_SetLoadError("TAGS: the chunk is too short");
        return false;
    }
    const int32_t version = static_cast<int32_t>(GameData_U32(payload));
    if (version != 1) {
        OutputConsole.Output("unknown TAGS_VERSION:%d expected:%d\n", version, 1);
        return true; // the maps stay empty and the walk goes on
    }
    uint32_t tagCount = 0;
    if (!GameData_CheckCountedTable("TAGS", length - 4, payload + 4, 4, &tagCount)) return false;
    for (uint32_t i = 0; i < tagCount; ++i) {
        const char* text = nullptr;
        if (!GameData_ReadString(GameData_U32(payload + 8 + 4 * i), &text)) {
            GameData_SetLoadError("TAGS: tag %u lies outside the file", i);
            return false;
        }
        Intern(text, true);
    }
    // Eight bytes of version and tag count come before the tag offsets: with 3 tags the asset
    // count is at 20 and the first entry offset at 24.
    const uint32_t assetsAt = 8 + 4 * tagCount;
    uint32_t assetCount = 0;
    if (!GameData_CheckCountedTable("TAGS", length - assetsAt, payload + assetsAt, 4, &assetCount)) return false;
    TagState& s = Tags();
    for (uint32_t i = 0; i < assetCount; ++i) {
        const uint32_t entry = GameData_U32(payload + assetsAt + 4 + 4 * i);
        if (!GameData_RangeValid(entry, 8)) {
            GameData_SetLoadError("TAGS: asset entry %u lies outside the file", i);
            return false;
        }
        const uint8_t* e = GameData_Image() + entry;
        const int32_t key = static_cast<int32_t>(GameData_U32(e));
        const uint32_t count = GameData_U32(e + 4);
        // Computed in 64 bits, as a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
        // pass. This comes before the reserve, which trusts the count.
        if (!GameData_RangeValid(entry + 8ull, uint64_t(count) * 4)) {
            GameData_SetLoadError("TAGS: the tags of asset entry %u run past the file", i);
            return false;
        }
        auto* list = new TagList();
        list->tags.reserve(count);
        for (uint32_t t = 0; t < count; ++t) {
            const char* text = nullptr;
            if (!GameData_ReadString(GameData_U32(e + 8 + 4 * t), &text)) {
                // The list is not in the map yet, so nothing else would free it.
                delete list;
                GameData_SetLoadError("TAGS: a tag of asset entry %u lies outside the file", i);
                return false;
            }
            const char* tag = Intern(text, true);
            if (tag != nullptr && !Holds(*list, tag)) list->tags.push_back(tag);
        }
        // When a key comes twice, the later entry replaces the earlier one; the tags are not
        // merged.
        if (TagList** old = s.assets.FindValue(key)) {
            delete *old;
            *old = list;
        } else {
            s.assets.Insert(key, list);
        }
    }
    return true;
}

bool Tags_Load(const uint8_t* payload, uint32_t length, const uint8_t* image)
{
    return Tag_Load(payload, length, image);
}
