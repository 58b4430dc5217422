// The skeleton built-ins of the Graphic group. A skeleton sprite here never holds skeleton data (its loading
// reports the framed skeleton error, the skeletal-animation runtime not being part of this build), so no instance
// has a skeleton instance: every member gives its documented no-skeleton result, the sprite-list members check
// their sprite and list, and the drawing members draw nothing.
#include "graphics/SkeletonBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "library/DsTables.h"
#include "script/BuiltinResults.h"
#include "script/RunTimeError.h"

namespace {

void F_SkeletonZero(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0);
}

void F_SkeletonMinusOne(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
}

void F_SkeletonEmptyText(BUILTIN_ARGS)
{
    Builtin_SetText(result, "");
}

void SetRealArray(RValue& result, std::initializer_list<double> values)
{
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    int32_t i = 0;
    for (double v : values) {
        RValue e = RValue_MakeReal(v);
        RValue_SetArrayElement(&result, &e, nullptr, i++);
    }
}

void F_SkeletonEventFrames(BUILTIN_ARGS)
{
    SetRealArray(result, {-1});
}

void F_SkeletonGetMinMax(BUILTIN_ARGS)
{
    SetRealArray(result, {0, 0, 0, 0});
}

void F_SkeletonGetBounds(BUILTIN_ARGS)
{
    SetRealArray(result, {0});
    RValue name = RValue_MakeUndefined();
    RValue_SetString(&name, "");
    RValue_SetArrayElement(&result, &name, nullptr, 1);
    RValue_Free(&name);
}

// The sprite-list members: the sprite must be a skeleton sprite and the list must exist; a sprite without
// skeleton data lists nothing.
void CheckSkeletonList(RValue* args, const char* notSkeleton)
{
    const CSprite* s = Sprite_Get(Arg_GetInt32(args, 0));
    if (s == nullptr || s->m_kind != SPRITE_SKELETON) VM_ThrowErrorText(notSkeleton);
    DS_CheckList(Arg_GetInt32(args, 1));
}

void F_SkeletonAnimationList(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    CheckSkeletonList(args, "skeleton_animation_list: Sprite is not a Skeleton");
}

void F_SkeletonSkinList(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    CheckSkeletonList(args, "skeleton_skin_list: Sprite is not a Skeleton");
}

void F_SkeletonBoneList(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    CheckSkeletonList(args, "skeleton_bone_list: Sprite is not a Skeleton");
}

void F_SkeletonSlotList(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    CheckSkeletonList(args, "skeleton_slot_list: Sprite is not a Skeleton");
}

void F_SkeletonSlotData(BUILTIN_ARGS)
{
    CheckSkeletonList(args, "skeleton_slot_map: Sprite is not a Skeleton");
    Builtin_SetReal(result, 1);
}

void F_SkeletonDrawNothing(BUILTIN_ARGS) {}

void F_DrawSkeletonInstance(BUILTIN_ARGS)
{
    if (argc < 1) return;
    const int32_t id = Arg_GetInt32(args, 0);
    if (CInstance_FindById(id) == nullptr) {
        OutputConsole.Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    OutputConsole.Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
}

const BuiltinTableEntry kSkeletonBuiltins[] = {
    {"skeleton_animation_set", F_SkeletonZero, 1},
    {"skeleton_animation_get", F_SkeletonEmptyText, 0},
    {"skeleton_animation_mix", F_SkeletonMinusOne, 3},
    {"skeleton_animation_set_ext", F_SkeletonMinusOne, 2},
    {"skeleton_animation_get_ext", F_SkeletonEmptyText, 1},
    {"skeleton_animation_get_duration", F_SkeletonZero, 1},
    {"skeleton_animation_get_frames", F_SkeletonZero, 1},
    {"skeleton_animation_clear", F_SkeletonZero, 1},
    {"skeleton_skin_set", F_SkeletonMinusOne, 2},
    {"skeleton_skin_get", F_SkeletonEmptyText, 2},
    {"skeleton_attachment_set", F_SkeletonMinusOne, 2},
    {"skeleton_attachment_get", F_SkeletonEmptyText, 2},
    {"skeleton_attachment_create", F_SkeletonMinusOne, 8},
    {"skeleton_attachment_create_colour", F_SkeletonMinusOne, 10},
    {"skeleton_attachment_create_color", F_SkeletonMinusOne, 10},
    {"skeleton_collision_draw_set", F_SkeletonMinusOne, 1},
    {"skeleton_bone_data_get", F_SkeletonMinusOne, 2},
    {"skeleton_bone_data_set", F_SkeletonMinusOne, 2},
    {"skeleton_bone_state_get", F_SkeletonMinusOne, 2},
    {"skeleton_bone_state_set", F_SkeletonMinusOne, 2},
    {"draw_skeleton", F_SkeletonDrawNothing, 11},
    {"draw_skeleton_time", F_SkeletonDrawNothing, 11},
    {"draw_skeleton_instance", F_DrawSkeletonInstance, 4},
    {"draw_skeleton_collision", F_SkeletonDrawNothing, 9},
    {"skeleton_animation_list", F_SkeletonAnimationList, 2},
    {"skeleton_skin_list", F_SkeletonSkinList, 2},
    {"skeleton_bone_list", F_SkeletonBoneList, 2},
    {"skeleton_slot_list", F_SkeletonSlotList, 2},
    {"skeleton_slot_data", F_SkeletonSlotData, 2},
    {"skeleton_slot_data_instance", F_SkeletonMinusOne, 1},
    {"skeleton_slot_colour_set", F_SkeletonMinusOne, 3},
    {"skeleton_slot_color_set", F_SkeletonMinusOne, 3},
    {"skeleton_slot_colour_get", F_SkeletonMinusOne, 1},
    {"skeleton_slot_color_get", F_SkeletonMinusOne, 1},
    {"skeleton_slot_alpha_get", F_SkeletonMinusOne, 1},
    {"skeleton_animation_get_frame", F_SkeletonMinusOne, 1},
    {"skeleton_animation_set_frame", F_SkeletonZero, 2},
    {"skeleton_animation_get_event_frames", F_SkeletonEventFrames, 2},
    {"skeleton_get_minmax", F_SkeletonGetMinMax, 0},
    {"skeleton_get_num_bounds", F_SkeletonZero, 0},
    {"skeleton_get_bounds", F_SkeletonGetBounds, 1},
    {"skeleton_find_slot", F_SkeletonZero, 3},
};

} // namespace

const BuiltinTableEntry* Graphics_SkeletonBuiltinTable(size_t* count)
{
    *count = sizeof kSkeletonBuiltins / sizeof kSkeletonBuiltins[0];
    return kSkeletonBuiltins;
}

void Sprite_ReportSkeletonError(const char* spriteName, const char* error)
{
    const std::string bar(77, '!');
    DiagnosticConsole.Output("%s\n%s\n", bar.c_str(), bar.c_str());
    DiagnosticConsole.Output("Spine Error Detected: %s - %s\n", spriteName ? spriteName : "", error ? error : "");
    DiagnosticConsole.Output("%s\n%s\n", bar.c_str(), bar.c_str());
}
