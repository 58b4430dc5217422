// The "resource" struct of the script layer: the names of the game's assets with their indices, published
// on the global object once the game data has been read.
#include "runner/ResourceStruct.h"

#include "audio/AudioSystem.h"
#include "core/CommandLine.h"
#include "graphics/Background.h"
#include "graphics/Font.h"
#include "graphics/Path.h"
#include "graphics/SpriteTable.h"
#include "objectmodel/StandardObjects.h"
#include "render/Shaders.h"
#include "room/ObjectTypes.h"
#include "room/RoomTable.h"
#include "script/Scripts.h"
#include "sequence/TimeLine.h"

namespace {

bool ObjectSlotExists(int32_t index)
{
    return Object_FindByIndex(index) != nullptr;
}

// Sounds are listed only when the game runs with audio.
int32_t SoundSlots()
{
    return g_CommandLine.audio ? Audio_GetSoundCount() : 0;
}

bool SoundSlotExists(int32_t index)
{
    return Audio_GetSound(index) != nullptr;
}

} // namespace

void Runner_PublishResourceStruct()
{
    // The kinds in their fixed order; a later asset with an earlier one's name replaces its value.
    const ResourceKind kinds[] = {
        {Object_Count, ObjectSlotExists, Object_GetName},
        {Sprite_GetCount, Sprite_Exists, Sprite_GetName},
        {SoundSlots, SoundSlotExists, Audio_GetSoundName},
        {Background_Count, Background_Exists, Background_GetName},
        {Path_Count, Path_Exists, Path_GetName},
        {Font_Count, Font_Exists, Font_GetName},
        {TimeLine_Number, TimeLine_Exists, TimeLine_Name},
        {Script_Count, Script_Exists, Script_GetName},
        {Room_Number, Room_Exists, Room_Name},
        {Shader_Count, Shader_Exists, Shader_GetName},
    };
    JS_MakeResourceStruct(kinds, static_cast<int32_t>(sizeof kinds / sizeof kinds[0]));
}
