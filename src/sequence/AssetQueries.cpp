/*
 * Translates between asset names and pairs of index and type, across the separate tables of the
 * resource kinds. One direction switches on the type and asks that table for the name; the other
 * tries the tables one after another until one knows the name. The name search is also handed to
 * the constant lookup, so that script code can resolve asset names as constants.
 */
#include "sequence/AssetQueries.h"

#include "audio/AudioSystem.h"
#include "datafile/GeneralInfo.h"
#include "graphics/Background.h"
#include "graphics/Font.h"
#include "graphics/Path.h"
#include "graphics/SpriteTable.h"
#include "render/Shaders.h"
#include "room/ObjectTypes.h"
#include "room/RoomTable.h"
#include "script/Constants.h"
#include "script/Scripts.h"
#include "script/VariableAccess.h"
#include "sequence/AnimCurve.h"
#include "sequence/SequenceModel.h"
#include "sequence/TimeLine.h"

const char* Asset_GetName(int32_t index, int32_t type)
{
    switch (type) {
    case ASSET_OBJECT: return Object_Exists(index) ? Object_GetName(index) : nullptr;
    case ASSET_SPRITE: return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr;
    // Sounds have no existence test here; the index goes straight to the audio system, which gives
    // the answer.
    case ASSET_SOUND: return Audio_GetSoundName(index);
    case ASSET_ROOM: return Room_Exists(index) ? Room_Name(index) : nullptr;
    case ASSET_BACKGROUND:
    case ASSET_TILESET: return Background_Exists(index) ? Background_GetName(index) : nullptr;
    case ASSET_PATH: return Path_Exists(index) ? Path_GetName(index) : nullptr;
    case ASSET_SCRIPT: return Script_Exists(index) ? Script_GetShortName(index) : nullptr;
    case ASSET_FONT: return Font_Exists(index) ? Font_GetName(index) : nullptr;
    case ASSET_TIMELINE: return TimeLine_Exists(index) ? TimeLine_Name(index) : nullptr;
    case ASSET_SHADER: return Shader_Exists(index) ? Shader_GetName(index) : nullptr;
    case ASSET_SEQUENCE: return Sequence_Exists(index) ? Sequence_GetName(index) : nullptr;
    case ASSET_ANIMCURVE: return AnimCurve_Exists(index) ? AnimCurve_GetName(index) : nullptr;
    default: return nullptr;
    }
}

// Returns -1 for a null or unknown name and then leaves *type untouched, so callers preset it.
// type may be null when only the index is wanted.
int32_t Asset_FindByName(const char* name, int32_t* type)
{
    if (name == nullptr) return -1;
    struct Trial
    {
        int32_t type;
        int32_t (*find)(const char*);
    };
    // The order decides between assets that share a name: a sprite and a room of the same name
    // give the sprite.
    const Trial trials[] = {
        {ASSET_OBJECT, Object_FindByName},
        {ASSET_SPRITE, Sprite_Find},
        {ASSET_SOUND, Audio_FindSoundByName},
        {ASSET_BACKGROUND, Background_Find},
        {ASSET_PATH, Path_Find},
        {ASSET_FONT, Font_FindByName},
        {ASSET_TIMELINE, TimeLine_Find},
        {ASSET_SCRIPT, Script_FindByShortName},
        {ASSET_ROOM, Room_FindByName},
        {ASSET_SHADER, Shader_Find},
        {ASSET_SEQUENCE, Sequence_FindByName},
        {ASSET_ANIMCURVE, AnimCurve_Find},
    };
    for (const Trial& t : trials) {
        const int32_t index = t.find(name);
        if (index < 0) continue;
        if (type != nullptr) {
            *type = t.type;
            // With newerTool set, a match in the background table is reported as a tileset.
            // Asset_GetName accepts either type for that table.
            if (t.type == ASSET_BACKGROUND && GeneralInfo_Get().newerTool) *type = ASSET_TILESET;
        }
        return index;
    }
    return -1;
}

namespace {

// Adapts the search to the one-argument form the constant lookup calls; the type is dropped.
int32_t FindAssetForConstants(const char* name)
{
    return Asset_FindByName(name, nullptr);
}

} // namespace

void Asset_InstallConstantLookup()
{
    Code_Constant_SetAssetFinder(FindAssetForConstants);
}
