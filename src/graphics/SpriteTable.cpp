/*
 * Keeps the sprite table: slots addressed by index that own the CSprite objects, names in a
 * parallel vector, and a map from name to index. Loading the data chunk fills slots by position;
 * run-time sprites go on the end, and a delete empties its slot without moving the others. Adds
 * from files or pixels append a slot, load into it and only then enter its name in the map, or
 * give the slot back on failure. Web addresses go through the download routines, which find the
 * sprite again by index.
 */
#include "graphics/SpriteTable.h"

#include "core/CInstance.h"
#include "datafile/ChunkReading.h"
#include "graphics/NineSlice.h"
#include "graphics/SkeletonBuiltins.h"
#include "graphics/SkeletonSprite.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteDownload.h"
#include "io/HttpClient.h"
#include "io/LoadSave.h"
#include "render/ImageDecoding.h"

#include <cstdio>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The three vectors run in step, one element per slot, and a null sprite marks an empty slot. The
// sprites are held by pointer, so a CSprite keeps its address when the vector grows, but a
// reference to a slot does not.
std::vector<std::unique_ptr<CSprite>> g_sprites;
std::vector<std::string> g_names;
std::vector<bool> g_named;
// One index per name: when two sprites share a name, the one entered last is found.
std::unordered_map<std::string, int32_t> g_byName;

// Appends a slot with a made name and returns its index, which is the old slot count. The name is
// not entered in g_byName, so GiveBackLastSlot has no map entry to undo; callers enter it once the
// sprite is good.
int32_t AppendSlot()
{
    const int32_t index = static_cast<int32_t>(g_sprites.size());
    char name[32];
    std::snprintf(name, sizeof name, "__newsprite%d", index);
    auto sprite = std::make_unique<CSprite>();
    sprite->m_index = index;
    sprite->m_name = name;
    g_sprites.push_back(std::move(sprite));
    g_names.emplace_back(name);
    g_named.push_back(true);
    return index;
}

// Gives back the last slot of a failed add: its sprite is destroyed, not left reachable.
void GiveBackLastSlot()
{
    g_sprites.pop_back();
    g_names.pop_back();
    g_named.pop_back();
}

} // namespace

void Sprite_Init()
{
    // The NineSlice prototype lives in the global container of the pass that made it.
    NineSlice_ForgetPrototype();
    g_sprites.clear();
    g_names.clear();
    g_named.clear();
    g_byName.clear();
}

// Fills the table from the chunk: a count, then that many 4-byte offsets. The table is emptied
// first. On failure it returns false with the load error set, and the sprites read before the bad
// one stay in their slots.
bool Sprite_LoadChunk(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                      bool newerTool)
{
    Sprite_Init();
    if (length < 4) {
        GameData_SetLoadError("SPRT: the chunk is shorter than its count");
        return false;
    }
    const uint32_t count = GameData_U32(payload);
    // Computed in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass the
    // test.
    if (uint64_t(count) * 4 + 4 > length) {
        GameData_SetLoadError("SPRT: the offset table runs past the chunk");
        return false;
    }
    // Sized up front so that a sprite's index is its place in the offset table, gaps included.
    g_sprites.resize(count);
    g_names.resize(count);
    g_named.assign(count, false);
    for (uint32_t i = 0; i < count; ++i) {
        // Offsets count from the start of the image, not of the chunk; zero leaves the slot empty.
        const uint32_t offset = GameData_U32(payload + 4 + 4 * uint64_t(i));
        if (offset == 0) continue;
        // Widened for the same reason: 0xFFFFFFF0 + 60 would wrap to 44.
        if (uint64_t(offset) + 60 > imageSize) {
            GameData_SetLoadError("SPRT: sprite %u lies outside the file", i);
            return false;
        }
        auto sprite = std::make_unique<CSprite>();
        std::string error;
        if (!sprite->LoadFromData(SpriteRecordSource{image, imageSize, offset, newerTool}, &error)) {
            GameData_SetLoadError("SPRT: sprite %u: %s", i, error.c_str());
            return false;
        }
        // The record's first word is the offset of its name. A name that is absent or cannot be
        // read is replaced by one made from the index.
        const uint32_t nameOffset = GameData_U32(image + offset);
        const char* name = nullptr;
        if (nameOffset != 0 && GameData_ReadString(nameOffset, &name) && name != nullptr) {
            g_names[i] = name;
        } else {
            char made[32];
            std::snprintf(made, sizeof made, "__newsprite%u", i);
            g_names[i] = made;
        }
        g_named[i] = true;
        g_byName[g_names[i]] = static_cast<int32_t>(i);
        sprite->m_index = static_cast<int32_t>(i);
        sprite->m_name = g_names[i];
        // A broken skeleton is reported but does not stop the load: the sprite still takes its
        // slot.
        if (sprite->m_kind == SPRITE_SKELETON && (sprite->m_skeleton == nullptr || !sprite->m_skeleton->IsValid()))
            Sprite_ReportSkeletonError(g_names[i].c_str(),
                                       sprite->m_skeleton != nullptr ? sprite->m_skeleton->Error().c_str() : "");
        g_sprites[i] = std::move(sprite);
    }
    return true;
}

void Sprite_InitTextures()
{
    for (auto& s : g_sprites)
        if (s) {
            // A page entry refers to a texture, so the textures are made first.
            s->CreateTexturesFromBitmaps();
            s->BuildOwnTexturePageEntries();
        }
}

// Null for an index out of range and for an emptied slot. The table keeps ownership, so the
// pointer is good only until that sprite is deleted or the table cleared.
CSprite* Sprite_Get(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(g_sprites.size())) return nullptr;
    return g_sprites[static_cast<size_t>(index)].get();
}

bool Sprite_Exists(int32_t index)
{
    return Sprite_Get(index) != nullptr;
}

// For a skeleton the count is the length of its first animation, or 1 when there is no data,
// animation or pose to measure. A missing sprite has 0 frames.
int32_t Sprite_GetFrameCount(int32_t index)
{
    const CSprite* s = Sprite_Get(index);
    if (s == nullptr) return 0;
    if (s->m_kind != SPRITE_SKELETON) return s->FrameCount();
    if (s->m_skeleton == nullptr || s->m_skeleton->Data() == nullptr) return 1;
    const platform::skeleton::SkeletonData* data = s->m_skeleton->Data();
    if (data->animations.empty() || data->animations[0] == nullptr) return 1;
    // A pose of the first animation, asked for its length on track 0, then thrown away.
    CSkeletonInstance pose(*s->m_skeleton);
    if (!pose.HasSkeleton()) return 1;
    pose.SetAnimation(data->animations[0]->name.c_str());
    return static_cast<int32_t>(pose.GetAnimationFrames(s, 0));
}

bool Sprite_Playback(int32_t index, float* speed, int32_t* speedType)
{
    const CSprite* s = Sprite_Get(index);
    if (!s) return false;
    *speed = s->m_playbackSpeed;
    *speedType = s->m_playbackSpeedType;
    return true;
}

// The text belongs to the table: use it before sprites are added, renamed or deleted.
const char* Sprite_GetName(int32_t index)
{
    if (!Sprite_Exists(index)) return "<undefined>";
    return g_names[static_cast<size_t>(index)].c_str();
}

int32_t Sprite_Find(const char* name)
{
    if (!name) return -1;
    auto it = g_byName.find(name);
    return it == g_byName.end() ? -1 : it->second;
}

// Counts slots, emptied ones included, so it is the bound for indexes; Sprite_CountExisting leaves
// the empty ones out.
int32_t Sprite_GetCount()
{
    return static_cast<int32_t>(g_sprites.size());
}

int32_t Sprite_CountExisting()
{
    int32_t n = 0;
    for (const auto& s : g_sprites)
        n += s != nullptr;
    return n;
}

int32_t Sprite_AddEmpty()
{
    const int32_t index = AppendSlot();
    g_byName[g_names.back()] = index;
    return index;
}

void Sprite_GiveBackLast(int32_t index)
{
    // Only the last slot can go, since removing another would shift the indexes after it.
    if (index < 0 || index + 1 != Sprite_GetCount()) return;
    auto it = g_byName.find(g_names.back());
    // The name may by now lead to another sprite, whose entry must stay.
    if (it != g_byName.end() && it->second == index) g_byName.erase(it);
    GiveBackLastSlot();
}

int32_t Sprite_AddFromPixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t frameCount,
                             bool removeBackground, bool smooth, int32_t xorigin, int32_t yorigin)
{
    const int32_t index = AppendSlot();
    CSprite* sprite = g_sprites.back().get();
    if (!sprite->LoadFromImage(pixels, width, height, frameCount, false, removeBackground, smooth, xorigin, yorigin,
                               !removeBackground)) {
        GiveBackLastSlot();
        return -1;
    }
    g_byName[g_names.back()] = index;
    return index;
}

namespace {

// The path ends in the extension (a dot and at least one letter), whatever the letter case.
bool HasExtension(const char* path, const char* extension)
{
    // Only the path is lowered before comparing, so the extension must be given in lower case.
    const size_t n = std::strlen(path), e = std::strlen(extension);
    if (n < e) return false;
    for (size_t i = 0; i < e; ++i)
        if (std::tolower(static_cast<unsigned char>(path[n - e + i])) != extension[i]) return false;
    return true;
}

// Reads an image file from the save area, else the bundle, into the sprite; false (the sprite unchanged) when
// neither has it or it does not decode. A ".json" file is first tried as a skeleton with its atlas beside it.
bool LoadSpriteFile(CSprite* sprite, const char* path, int32_t frameCount, bool precise, bool removeBackground,
                    bool smooth, int32_t xorigin, int32_t yorigin)
{
    // A ".json" file that does not load as a skeleton goes on to be tried as an image.
    if (HasExtension(path, ".json") && sprite->LoadSkeletonFile(path)) return true;
    std::vector<uint8_t> data;
    // Each place must both have the file and yield it, so a failed read from the save area still
    // falls back to the bundle.
    if (!(LoadSave_ExistsInSaveArea(path) && LoadSave_ReadSaveFile(path, data)) &&
        !(LoadSave_ExistsInBundle(path) && LoadSave_ReadBundleFile(path, data)))
        return false;
    DecodedImage image;
    if (!Image_Decode(data.data(), data.size(), &image)) return false;
    return sprite->LoadFromImage(image.pixels.data(), image.width, image.height, frameCount, precise,
                                 removeBackground, smooth, xorigin, yorigin, !removeBackground);
}

int32_t AddFlags(bool precise, bool removeBackground, bool smooth)
{
    return (precise ? SPRITE_ADD_PRECISE : 0) | (removeBackground ? SPRITE_ADD_REMOVE_BACKGROUND : 0) |
           (smooth ? SPRITE_ADD_SMOOTH : 0);
}

} // namespace

int32_t Sprite_Add(const char* path, int32_t frameCount, bool removeBackground, bool smooth, int32_t xorigin,
                   int32_t yorigin, bool precise)
{
    if (!path || !*path) return -1;
    // Tested before a slot is appended, because Sprite_AddFromWeb appends its own.
    if (Sprite_IsWebAddress(path))
        return Sprite_AddFromWeb(path, frameCount, AddFlags(precise, removeBackground, smooth), xorigin, yorigin);
    const int32_t index = AppendSlot();
    const bool loaded = HasExtension(path, ".zbs") ? g_sprites.back()->LoadVectorFile(path, xorigin, yorigin)
                                                 : LoadSpriteFile(g_sprites.back().get(), path, frameCount, precise,
                                                                  removeBackground, smooth, xorigin, yorigin);
    if (!loaded) {
        GiveBackLastSlot();
        return -1;
    }
    g_byName[g_names.back()] = index;
    return index;
}

// Loads a new picture into an existing index. For a web address it returns false even when the
// download was queued, and the sprite keeps its present picture until the answer arrives.
bool Sprite_Replace(int32_t index, const char* path, int32_t frameCount, bool precise, bool removeBackground,
                    bool smooth, int32_t xorigin, int32_t yorigin)
{
    if (index < 0 || index >= Sprite_GetCount() || !path) return false;
    auto& slot = g_sprites[static_cast<size_t>(index)];
    if (Sprite_IsWebAddress(path)) {
        // The completion skips a null sprite, so an emptied slot needs an object before the
        // request is made.
        if (!slot) slot = std::make_unique<CSprite>();
        slot->m_index = index;
        slot->m_name = g_names[static_cast<size_t>(index)];
        auto* record = new SpriteAddRequest{index, frameCount, xorigin, yorigin,
                                            AddFlags(precise, removeBackground, smooth)};
        // A queued request owns the record and frees it through the clean-up; a refused one leaves
        // it to be freed here.
        if (Http_Get(path, Sprite_AddCompleted, Sprite_AddRequestCleanup, record) < 0) delete record;
        return false;
    }
    // Checked before the slot is touched, so a missing file does not turn an emptied slot into an
    // existing sprite.
    if (!LoadSave_ExistsInSaveArea(path) && !LoadSave_ExistsInBundle(path)) return false;
    if (!slot) slot = std::make_unique<CSprite>();
    // A slot emptied by a delete has lost its name: it takes a made one again.
    if (g_names[static_cast<size_t>(index)].empty()) {
        char made[32];
        std::snprintf(made, sizeof made, "__newsprite%d", index);
        g_names[static_cast<size_t>(index)] = made;
    }
    g_named[static_cast<size_t>(index)] = true;
    slot->m_index = index;
    slot->m_name = g_names[static_cast<size_t>(index)];
    const bool loaded =
        LoadSpriteFile(slot.get(), path, frameCount, precise, removeBackground, smooth, xorigin, yorigin);
    // Set again so that the index and name hold whatever the loader did to them.
    slot->m_index = index;
    slot->m_name = g_names[static_cast<size_t>(index)];
    g_byName[g_names[static_cast<size_t>(index)]] = index;
    Sprite_DirtyInstanceBBoxes(index);
    return loaded;
}

bool Sprite_Assign(int32_t destination, int32_t source)
{
    CSprite* from = Sprite_Get(source);
    if (!from || destination < 0 || destination >= Sprite_GetCount()) return false;
    auto& slot = g_sprites[static_cast<size_t>(destination)];
    if (!slot) slot = std::make_unique<CSprite>();
    slot->m_index = destination;
    slot->m_name = g_names[static_cast<size_t>(destination)];
    slot->AssignFrom(*from);
    return true;
}

// Appends a copy under a made name and returns its index, or -1 without a source.
int32_t Sprite_Duplicate(int32_t index)
{
    CSprite* from = Sprite_Get(index);
    if (!from) return -1;
    const int32_t copy = Sprite_AddEmpty();
    CSprite* sprite = Sprite_Get(copy);
    from = Sprite_Get(index); // the table may have moved
    sprite->AssignFrom(*from);
    // A copy of a bitmap sprite without bitmaps of its own fetches them, which merging and alpha
    // changes require. Its entries are then dropped, and textures, entries and masks rebuilt from
    // the bitmaps. If the fetch fails, the copy stays as assigned.
    if (sprite->m_bitmaps.empty() && sprite->m_kind == SPRITE_BITMAP && sprite->GrabBitmaps()) {
        sprite->m_entries.clear();
        sprite->m_entriesOwned = false;
        sprite->CreateTexturesFromBitmaps();
        sprite->BuildOwnTexturePageEntries();
        sprite->BuildPreciseMasks();
    }
    return copy;
}

// Empties the slot but keeps it, so later indexes do not shift. The map entry goes only if it
// leads to this sprite, and is looked up before the name is cleared.
bool Sprite_Delete(int32_t index)
{
    if (!Sprite_Exists(index)) return false;
    g_sprites[static_cast<size_t>(index)].reset();
    auto it = g_byName.find(g_names[static_cast<size_t>(index)]);
    if (it != g_byName.end() && it->second == index) g_byName.erase(it);
    g_names[static_cast<size_t>(index)].clear();
    g_named[static_cast<size_t>(index)] = false;
    return true;
}

void Sprite_DirtyInstanceBBoxes(int32_t index)
{
    CInstance_ForEachInIdMap(
        [](CInstance* instance, void* context) {
            const int32_t sprite = *static_cast<int32_t*>(context);
            // An instance is concerned when it uses the sprite as its picture or as its mask,
            // since either can shape its box.
            if (instance->m_spriteIndex != sprite && instance->m_maskIndex != sprite) return;
            instance->m_instanceFlags |= INSTANCE_BBOX_DIRTY;
            instance->SetBBoxDirty();
        },
        &index);
}

void Sprite_FreeAll()
{
    // Textures are freed while the sprites can still be walked; Sprite_Init then empties the
    // table.
    for (auto& s : g_sprites)
        if (s) s->FreeTextures();
    Sprite_Init();
}
