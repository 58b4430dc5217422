// The texture residency and texture-group built-ins of the Resource group: a texture index or a group's name is
// made resident, dropped from the device or asked about; a group lists its textures, sprites, fonts and tilesets.
#include "graphics/TextureGroupBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "graphics/TextureDebugLog.h"
#include "graphics/TextureGroups.h"
#include "render/PlatformTextures.h"
#include "render/TextureTable.h"
#include "script/BuiltinResults.h"

#include <vector>

namespace {

// The loaded platform texture of a texture index, or null.
GRTexture* Loaded(int32_t index)
{
    // An entry that is not loaded counts as no texture, so callers have a single null check to
    // make.
    const CTexture* t = Texture_Get(index);
    return t && t->loaded ? t->texture : nullptr;
}

// An index without a loaded texture counts as not resident.
bool Resident(int32_t index)
{
    const GRTexture* t = Loaded(index);
    return t && (t->flags & GRTex_Resident) != 0;
}

// Applies `action` to the texture the argument names, or to every texture of the group it names.
template <typename Action> void ForTextures(RValue* args, const char* name, Action action)
{
    // A string is taken as a group name, any other kind of value as a texture index.
    if (RValue_Kind(&args[0]) == KIND_STRING) {
        const char* group = Arg_GetString(args, 0);
        const TextureGroup* g = TextureGroup_Find(group);
        // An unknown group is reported under the built-in's name and nothing is applied.
        if (!g) {
            DiagnosticConsole.Output("%s(): Texture group %s not found\n", name, group);
            return;
        }
        // Textures of the group that are not loaded are skipped without a message.
        for (int32_t t : g->textures)
            if (GRTexture* texture = Loaded(t)) action(texture);
        return;
    }
    if (GRTexture* texture = Loaded(Arg_GetInt32(args, 0))) action(texture);
}

void F_TextureIsReady(BUILTIN_ARGS)
{
    bool ready = false;
    if (RValue_Kind(&args[0]) == KIND_STRING) {
        const char* group = Arg_GetString(args, 0);
        if (const TextureGroup* g = TextureGroup_Find(group)) {
            // Starts true and is cleared by the first texture that is not resident: with two of
            // three resident the answer is 0, and a group without textures is ready. After that,
            // && skips the remaining lookups.
            ready = true;
            for (int32_t t : g->textures)
                ready = ready && Resident(t);
        } else {
            DiagnosticConsole.Output("texture_is_ready(): Texture group %s not found\n", group);
        }
    } else {
        ready = Resident(Arg_GetInt32(args, 0));
    }
    // An unknown group or an index without a loaded texture gives 0.
    Builtin_SetReal(result, ready ? 1 : 0);
}
void F_TexturePrefetch(BUILTIN_ARGS)
{
    // The name is passed along only for the message about an unknown group.
    ForTextures(args, "texture_prefetch", [](GRTexture* t) { GR_Texture_Prefetch(t); });
    Builtin_SetReal(result, -1);
}
void F_TextureFlush(BUILTIN_ARGS)
{
    ForTextures(args, "texture_flush", [](GRTexture* t) { GR_Texture_Flush(t); });
    Builtin_SetReal(result, -1);
}

// An array of the numbers of one list of the named group (empty for an unknown group).
void GroupList(RValue& result, int32_t argc, RValue* args, const char* name,
               const std::vector<int32_t> TextureGroup::*list)
{
    // The count is checked before args[0] is read, with a message that names the calling built-in.
    if (argc != 1) VM_ThrowError("%s() - needs the name of the texture group", name);
    const TextureGroup* g = TextureGroup_Find(Arg_GetString(args, 0));
    // Releases what result held before the array replaces it. The array is made before the test of
    // g, so an unknown group still returns an array, just an empty one.
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    if (!g) return;
    // The member pointer selects which of the group's lists is copied, so the four built-ins below
    // share this code.
    const std::vector<int32_t>& values = g->*list;
    for (size_t i = 0; i < values.size(); ++i) {
        RValue v = RValue_MakeReal(values[i]);
        // Elements keep the order of the group's list, with indices from 0.
        RValue_SetArrayElement(&result, &v, nullptr, static_cast<int32_t>(i));
    }
}
void F_TextureGroupGetTextures(BUILTIN_ARGS)
{
    GroupList(result, argc, args, "texturegroup_get_textures", &TextureGroup::textures);
}
void F_TextureGroupGetSprites(BUILTIN_ARGS)
{
    GroupList(result, argc, args, "texturegroup_get_sprites", &TextureGroup::sprites);
}
void F_TextureGroupGetFonts(BUILTIN_ARGS)
{
    GroupList(result, argc, args, "texturegroup_get_fonts", &TextureGroup::fonts);
}
void F_TextureGroupGetTilesets(BUILTIN_ARGS)
{
    GroupList(result, argc, args, "texturegroup_get_tilesets", &TextureGroup::tilesets);
}
void F_TextureDebugMessages(BUILTIN_ARGS)
{
    // The level takes effect from the next logged event, as LogTexture reads it each time.
    Texture_SetDebugLevel(Arg_GetInt32(args, 0));
    Builtin_SetReal(result, -1);
}

// The four group lists check argc themselves in GroupList, with their own error text, hence
// BUILTIN_OWN_COUNT_TEXT on their rows.
const BuiltinTableEntry kTable[] = {
    {"texture_is_ready", F_TextureIsReady, 1},
    {"texture_prefetch", F_TexturePrefetch, 1},
    {"texture_flush", F_TextureFlush, 1},
    {"texturegroup_get_textures", F_TextureGroupGetTextures, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"texturegroup_get_sprites", F_TextureGroupGetSprites, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"texturegroup_get_fonts", F_TextureGroupGetFonts, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"texturegroup_get_tilesets", F_TextureGroupGetTilesets, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"texture_debug_messages", F_TextureDebugMessages, 1},
};

} // namespace

// The count is derived from the array, so a new row needs no other change here. The table is
// static and the caller must not free it.
const BuiltinTableEntry* Graphics_TextureGroupBuiltinTable(size_t* count)
{
    *count = sizeof kTable / sizeof kTable[0];
    return kTable;
}
