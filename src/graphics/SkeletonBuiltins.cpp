// The skeleton built-ins of the Graphic group: thin shells over the skeleton sprites and the calling instance's
// skeleton instance. With no skeleton instance (self's sprite is no skeleton sprite, or its skeleton did not
// load) every member gives its documented no-skeleton result.
#include "graphics/SkeletonBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "graphics/SkeletonErrors.h"
#include "graphics/SkeletonSprite.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "library/DsTables.h"
#include "script/BuiltinResults.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Folds both cases of a missing skeleton into one null, so each member has a single pointer to
// test. F_DrawSkeletonInstance passes the instance it looked up by id here instead of the calling
// one.
CSkeletonInstance* SelfSkeleton(CInstance* self)
{
    CSkeletonInstance* si = Skeleton_InstanceOf(self);
    return (si != nullptr && si->HasSkeleton()) ? si : nullptr;
}

// Arguments past those passed read as neutral values (0, empty text).
const char* SkeletonText(RValue* args, int32_t argc, int index)
{
    // The index is tested against argc before the fetch, so args is not read past its end: with 4
    // arguments passed, index 4 already gives the neutral value.
    return index < argc ? Arg_GetString(args, index) : "";
}
float SkeletonFloat(RValue* args, int32_t argc, int index)
{
    return index < argc ? Arg_GetFloat(args, index) : 0.0f;
}
int32_t SkeletonInt(RValue* args, int32_t argc, int index)
{
    return index < argc ? Arg_GetInt32(args, index) : 0;
}
// An empty name stands for no name (the first animation, the default skin).
const char* OrNull(const char* name)
{
    // Hands back the same pointer it was given, so the text must live until the call that uses it
    // is over. The draw members keep their names in local strings for that purpose.
    return (name == nullptr || *name == '\0') ? nullptr : name;
}

// Turns result into a new array holding the values from index 0 up. F_SkeletonGetBounds relies on
// this to start its array with one element and then appends the rest itself.
void SetRealArray(RValue& result, const std::vector<double>& values)
{
    // The old content is released before the array is made, since result may still hold a value
    // that owns memory.
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    int32_t i = 0;
    for (double v : values) {
        RValue e = RValue_MakeReal(v);
        RValue_SetArrayElement(&result, &e, nullptr, i++);
    }
}

// skeleton_animation_set and the track-0 form of skeleton_animation_set_ext: an animation that starts without a
// mix restarts the instance's frames.
void RestartFramesUnlessMixed(CInstance* self, CSkeletonInstance* si, bool mixed)
{
    // The image index and the frame of track 0 go back together. The box and collision functions
    // pose by the image index, so resetting only one of the two would leave them out of step with
    // the track.
    if (mixed) return;
    self->m_imageIndex = 0;
    si->SetFrame(0, 0);
}

// Gives 0 without a skeleton, unlike the extended form, which gives -1.
void F_SkeletonAnimationSet(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    if (si == nullptr) return Builtin_SetReal(result, 0);
    // SetAnimation runs first, as an argument of this call, and its result tells whether the new
    // animation is being mixed in. Only an unmixed start goes back to frame 0; a mix keeps the
    // image index as it is.
    RestartFramesUnlessMixed(self, si, si->SetAnimation(Arg_GetString(args, 0)));
    Builtin_SetReal(result, 1);
}

// Reads track 0. Without a skeleton the result is empty text rather than a number, so scripts can
// treat it as a string in both cases.
void F_SkeletonAnimationGet(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    Builtin_SetText(result, si != nullptr ? si->GetAnimationName(0) : std::string());
}

void F_SkeletonAnimationGetExt(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    Builtin_SetText(result, si != nullptr ? si->GetAnimationName(Arg_GetInt32(args, 0)) : std::string());
}

// Sets an animation on the given track and gives 1, or -1 without a skeleton.
void F_SkeletonAnimationSetExt(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    if (si == nullptr) return Builtin_SetReal(result, -1);
    const int32_t track = Arg_GetInt32(args, 1);
    const bool mixed = si->SetAnimationExt(Arg_GetString(args, 0), track);
    // The instance has one image index, and it goes with track 0. An animation started on track 1
    // or above must leave it alone, or it would throw back the animation playing on track 0.
    if (track == 0) RestartFramesUnlessMixed(self, si, mixed);
    Builtin_SetReal(result, 1);
}

// Hands two animation names and a float to SetMix, whose outcome is not looked at: the result is 1
// whenever there is a skeleton.
void F_SkeletonAnimationMix(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    if (si == nullptr) return Builtin_SetReal(result, -1);
    si->SetMix(Arg_GetString(args, 0), Arg_GetString(args, 1), Arg_GetFloat(args, 2));
    Builtin_SetReal(result, 1);
}

// The result is 0 whether or not a track was cleared.
void F_SkeletonAnimationClear(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0);
    CSkeletonInstance* si = SelfSkeleton(self);
    const int32_t track = Arg_GetInt32(args, 0);
    // The track number comes from the script, so it is held to the tracks in use: with a
    // TrackCount of 2, only 0 and 1 reach ClearTrack, and any other number is ignored.
    if (si != nullptr && track >= 0 && track < si->State()->TrackCount()) si->ClearTrack(track);
}

void F_SkeletonAnimationGetDuration(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    Builtin_SetReal(result, si != nullptr ? si->GetAnimationDuration(Arg_GetString(args, 0)) : 0.0);
}

// Without a skeleton this and the duration give 0, while the frame getter gives -1, because 0 is a
// valid current frame.
void F_SkeletonAnimationGetFrames(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    Builtin_SetReal(result, si != nullptr ? si->GetAnimationFrameCount(Arg_GetString(args, 0)) : 0);
}

void F_SkeletonAnimationGetFrame(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    Builtin_SetReal(result, si != nullptr ? si->GetFrame(Arg_GetInt32(args, 0)) : -1.0);
}

// Track and frame go straight to SetFrame; the image index of the instance is not changed here, in
// contrast to an unmixed animation start. The result is 0 in both cases.
void F_SkeletonAnimationSetFrame(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0);
    if (CSkeletonInstance* si = SelfSkeleton(self)) si->SetFrame(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1));
}

// The result is an array in every case. A missing skeleton and a failed search both give the
// one-element array [-1], which also replaces anything the search may have put in the vector.
void F_SkeletonAnimationGetEventFrames(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    std::vector<double> frames;
    if (si == nullptr || !si->GetEventFrames(Arg_GetString(args, 0), Arg_GetString(args, 1), &frames))
        frames = {-1};
    SetRealArray(result, frames);
}

// Passes the name as it stands: empty text is not turned into a null here, as OrNull does for the
// draw members.
void F_SkeletonSkinSet(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    if (si == nullptr) return Builtin_SetReal(result, -1);
    si->SetSkin(Arg_GetString(args, 0));
    Builtin_SetReal(result, 1);
}

void F_SkeletonSkinGet(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    Builtin_SetText(result, si != nullptr ? si->GetSkinName() : std::string());
}

// The second argument may be text or a number. Text is the attachment's name; a number is a sprite
// index, and the sprite's own name then serves as the attachment's name.
void F_SkeletonAttachmentSet(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    if (si == nullptr) return Builtin_SetReal(result, -1);
    const std::string slot = Arg_GetString(args, 0);
    std::string name;
    bool named = false;
    // The kind is tested before any number is fetched, so a text argument is not read as a sprite
    // index. A number that matches no sprite leaves named false, which ends in a null name below.
    if (RValue_Kind(&args[1]) == KIND_STRING) {
        name = Arg_GetString(args, 1);
        named = true;
    } else if (const CSprite* sprite = Sprite_Get(Arg_GetInt32(args, 1))) {
        name = sprite->m_name;
        named = true;
        // The attachment is made on first use only; later calls with the same sprite find it by
        // name. It uses frame 0, the sprite's origin, scale 1, white (0xFFFFFF) and alpha 1, so
        // the sprite appears unchanged.
        if (!si->HasAttachment(slot.c_str(), name.c_str()))
            si->CreateAttachmentFromSprite(name.c_str(), sprite, 0, float(sprite->m_xorigin), float(sprite->m_yorigin),
                                           1, 1, 0, 0xFFFFFF, 1);
    }
    // A null name and empty text are kept apart here: null means that no attachment was named at
    // all, while an empty string given by the script is passed on as a name.
    si->SetAttachment(slot.c_str(), named ? name.c_str() : nullptr, false);
    Builtin_SetReal(result, 1);
}

void F_SkeletonAttachmentGet(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    Builtin_SetText(result, si != nullptr ? si->GetAttachment(Arg_GetString(args, 0)) : std::string());
}

// Shared body of the plain and the coloured form. The result starts as -1 and turns to 1 only when
// the attachment has been made, so each early return already carries the failure value.
void AttachmentCreate(RValue& result, CInstance* self, RValue* args, uint32_t colour, float alpha)
{
    Builtin_SetReal(result, -1);
    CSkeletonInstance* si = SelfSkeleton(self);
    const std::string name = Arg_GetString(args, 0);
    const CSprite* sprite = Sprite_Get(Arg_GetInt32(args, 1));
    const int32_t frame = Arg_GetInt32(args, 2);
    if (si == nullptr || sprite == nullptr || frame < 0) return;
    // Only bitmap sprites can supply the picture of an attachment. Another kind is reported on the
    // diagnostic console with the sprite's name and the script goes on with -1.
    if (sprite->m_kind != SPRITE_BITMAP) {
        DiagnosticConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                                 sprite->m_name.c_str());
        return;
    }
    if (si->CreateAttachmentFromSprite(name.c_str(), sprite, frame, Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                                       Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), colour,
                                       alpha))
        Builtin_SetReal(result, 1);
}

// Registered with 8 arguments (0 to 7), so colour and alpha are filled in here; reading them at 8
// and 9 would go past the arguments of this form.
void F_SkeletonAttachmentCreate(BUILTIN_ARGS)
{
    AttachmentCreate(result, self, args, 0xFFFFFF, 1.0f);
}

void F_SkeletonAttachmentCreateColour(BUILTIN_ARGS)
{
    AttachmentCreate(result, self, args, Arg_GetUInt32(args, 8), Arg_GetFloat(args, 9));
}

// Sets a flag on the skeleton instance which CSkeletonSprite::DrawFrame reads: while it is set,
// the collision bounds are drawn over the skeleton after it.
void F_SkeletonCollisionDrawSet(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    if (si == nullptr) return Builtin_SetReal(result, -1);
    si->m_drawCollision = Arg_GetBool(args, 0);
    Builtin_SetReal(result, 1);
}

// One body for the four bone members. The table picks the CSkeletonInstance method as a template
// argument, so a new bone member of the same shape needs only a table line. The result is -1
// without a skeleton, 0 when the method reports failure and 1 when it succeeds.
template <bool (CSkeletonInstance::*Op)(const char*, int32_t)> void F_SkeletonBoneMap(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    if (si == nullptr) return Builtin_SetReal(result, -1);
    const std::string bone = Arg_GetString(args, 0);
    Builtin_SetReal(result, (si->*Op)(bone.c_str(), Arg_GetInt32(args, 1)) ? 1 : 0);
}

// Colour and alpha are two separate settings of the slot, so both are written in each call. A
// script that wants to change one must pass the present value of the other, which the two getters
// below supply.
void F_SkeletonSlotColourSet(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    if (si == nullptr) return Builtin_SetReal(result, -1);
    const std::string slot = Arg_GetString(args, 0);
    si->SetSlotColour(slot.c_str(), Arg_GetUInt32(args, 1));
    si->SetSlotAlpha(slot.c_str(), Arg_GetFloat(args, 2));
    Builtin_SetReal(result, 1);
}

// The colour is returned as a double, so -1 for a missing skeleton cannot be confused with an
// unsigned colour value.
void F_SkeletonSlotColourGet(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    Builtin_SetReal(result, si != nullptr ? double(si->GetSlotColour(Arg_GetString(args, 0))) : -1.0);
}

void F_SkeletonSlotAlphaGet(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    Builtin_SetReal(result, si != nullptr ? si->GetSlotAlpha(Arg_GetString(args, 0)) : -1.0);
}

// The list is checked only once a skeleton is known to exist: without one the result is -1
// whatever the list argument holds. F_SkeletonFindSlot checks its list first.
void F_SkeletonSlotDataInstance(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    if (si == nullptr) return Builtin_SetReal(result, -1);
    const int32_t list = Arg_GetInt32(args, 0);
    DS_CheckList(list);
    si->ListSlotData(list);
    Builtin_SetReal(result, 1);
}

// The sprite-list members: the sprite must be a skeleton sprite and the list must exist.
const CSkeletonSprite* CheckSkeletonList(RValue* args, const char* notSkeleton)
{
    const CSprite* s = Sprite_Get(Arg_GetInt32(args, 0));
    // The sprite is judged before the list, so when both are wrong the script sees the message
    // about the sprite, which each caller words with its own text.
    if (s == nullptr || s->m_kind != SPRITE_SKELETON) VM_ThrowErrorText(notSkeleton);
    DS_CheckList(Arg_GetInt32(args, 1));
    // A sprite of the skeleton kind passes the test above even when its skeleton did not load. The
    // result is then null, and callers must test it before filling the list.
    return s != nullptr ? s->m_skeleton.get() : nullptr;
}

// Works on a sprite passed by index, so the calling instance needs no skeleton of its own. The
// skin, bone and slot lists below follow the same steps and differ only in the method that fills
// the list.
void F_SkeletonAnimationList(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    if (const CSkeletonSprite* s = CheckSkeletonList(args, "skeleton_animation_list: Sprite is not a Skeleton"))
        s->ListAnimations(Arg_GetInt32(args, 1));
}

void F_SkeletonSkinList(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    if (const CSkeletonSprite* s = CheckSkeletonList(args, "skeleton_skin_list: Sprite is not a Skeleton"))
        s->ListSkins(Arg_GetInt32(args, 1));
}

void F_SkeletonBoneList(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    if (const CSkeletonSprite* s = CheckSkeletonList(args, "skeleton_bone_list: Sprite is not a Skeleton"))
        s->ListBones(Arg_GetInt32(args, 1));
}

void F_SkeletonSlotList(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    if (const CSkeletonSprite* s = CheckSkeletonList(args, "skeleton_slot_list: Sprite is not a Skeleton"))
        s->ListSlots(Arg_GetInt32(args, 1));
}

// Reads the slot data of the sprite; skeleton_slot_data_instance asks the calling instance's own
// skeleton instead. The result is written after the check and does not depend on the skeleton
// having loaded.
void F_SkeletonSlotData(BUILTIN_ARGS)
{
    if (const CSkeletonSprite* s = CheckSkeletonList(args, "skeleton_slot_map: Sprite is not a Skeleton"))
        s->ListSlotData(Arg_GetInt32(args, 1));
    Builtin_SetReal(result, 1);
}

// The result has four elements in every case, in the order left, top, right, bottom. Without a
// skeleton or without bounding boxes all four are 0.
void F_SkeletonGetMinMax(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    float box[4] = {0, 0, 0, 0};
    if (si == nullptr || !si->GetMinMax(box)) box[0] = box[1] = box[2] = box[3] = 0;
    SetRealArray(result, {box[0], box[1], box[2], box[3]});
}

void F_SkeletonGetNumBounds(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    Builtin_SetReal(result, si != nullptr ? si->GetNumBounds() : 0);
}

// The array is laid out as point count, name, then x and y in turn. A triangle has 6 floats, so it
// gives 3 at index 0, the name at 1 and the coordinates at 2 to 7. When nothing is found the array
// is [0, ""].
void F_SkeletonGetBounds(BUILTIN_ARGS)
{
    CSkeletonInstance* si = SelfSkeleton(self);
    std::string name;
    std::vector<float> points;
    const bool found = si != nullptr && si->GetBounds(Arg_GetInt32(args, 0), &name, &points);
    SetRealArray(result, {found ? double(points.size() / 2) : 0.0});
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, found ? name.c_str() : "");
    RValue_SetArrayElement(&result, &text, nullptr, 1);
    // The text value made here is released once it has been stored. The reals in the loop below
    // need no such step.
    RValue_Free(&text);
    // Needs no test of found: points is filled only when GetBounds succeeds, so the loop does
    // nothing otherwise.
    for (size_t i = 0; i < points.size(); ++i) {
        RValue v = RValue_MakeReal(points[i]);
        RValue_SetArrayElement(&result, &v, nullptr, static_cast<int32_t>(i + 2));
    }
}

// The answer is delivered in the list, not in the result, which stays 0. The list is checked
// before the skeleton, so a bad list is noticed even for an instance without one.
void F_SkeletonFindSlot(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0);
    const int32_t list = Arg_GetInt32(args, 2);
    DS_CheckList(list);
    CSkeletonInstance* si = SelfSkeleton(self);
    CSprite* sprite = self != nullptr ? Sprite_Get(self->m_spriteIndex) : nullptr;
    if (si == nullptr || sprite == nullptr || sprite->m_skeleton == nullptr) return;
    const float frames = si->GetAnimationFrames(sprite, 0);
    const float frame = FloatWrap(self->GetImageIndex(), frames);
    // The two null names tell FindSlotsAt to keep the animation and skin the instance is showing,
    // so the search sees the same slots. Arguments 0 and 1 are the point, and the instance
    // supplies the placement.
    sprite->m_skeleton->FindSlotsAt(sprite, self, nullptr, nullptr, frame, self->m_x, self->m_y, self->m_imageXScale,
                                    self->m_imageYScale, self->m_imageAngle, Arg_GetFloat(args, 0),
                                    Arg_GetFloat(args, 1), list);
}

// The draw members use this instead of CheckSkeletonList: a wrong sprite gives null and the draw
// is silently skipped rather than stopping the script.
CSprite* SkeletonSpriteArg(RValue* args)
{
    CSprite* s = Sprite_Get(Arg_GetInt32(args, 0));
    return (s != nullptr && s->m_kind == SPRITE_SKELETON && s->m_skeleton != nullptr) ? s : nullptr;
}

void F_DrawSkeleton(BUILTIN_ARGS)
{
    CSprite* s = SkeletonSpriteArg(args);
    if (s == nullptr) return;
    const std::string animation = Arg_GetString(args, 1), skin = Arg_GetString(args, 2);
    // The caller's own skeleton is used only when its sprite is the one being drawn; for another
    // sprite its bones and animations would not fit. Null makes Draw build a temporary skeleton
    // instance.
    CInstance* instance = (self != nullptr && self->m_spriteIndex == s->m_index) ? self : nullptr;
    s->m_skeleton->Draw(s, OrNull(animation.c_str()), OrNull(skin.c_str()), float(Arg_GetInt32(args, 3)),
                        Arg_GetFloat(args, 4), Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7),
                        Arg_GetFloat(args, 8), Arg_GetUInt32(args, 9), Arg_GetFloat(args, 10), instance);
}

// Takes a time where draw_skeleton takes a frame, and takes no instance: DrawTime poses a skeleton
// of its own, so the caller's animation is not disturbed.
void F_DrawSkeletonTime(BUILTIN_ARGS)
{
    CSprite* s = SkeletonSpriteArg(args);
    if (s == nullptr) return;
    const std::string animation = Arg_GetString(args, 1), skin = Arg_GetString(args, 2);
    s->m_skeleton->DrawTime(s, OrNull(animation.c_str()), OrNull(skin.c_str()), Arg_GetFloat(args, 3),
                            Arg_GetFloat(args, 4), Arg_GetFloat(args, 5), Arg_GetFloat(args, 6),
                            Arg_GetFloat(args, 7), Arg_GetFloat(args, 8), Arg_GetUInt32(args, 9),
                            Arg_GetFloat(args, 10));
}

void F_DrawSkeletonCollision(BUILTIN_ARGS)
{
    CSprite* s = SkeletonSpriteArg(args);
    if (s == nullptr) return;
    const std::string animation = Arg_GetString(args, 1);
    s->m_skeleton->DrawCollision(s, OrNull(animation.c_str()), float(Arg_GetInt32(args, 2)), Arg_GetFloat(args, 3),
                                 Arg_GetFloat(args, 4), Arg_GetFloat(args, 5), Arg_GetFloat(args, 6),
                                 Arg_GetFloat(args, 7));
}

// Registered with 4 arguments: the ones past those passed read as neutral values.
void F_DrawSkeletonInstance(BUILTIN_ARGS)
{
    if (argc < 1) return;
    const int32_t id = Arg_GetInt32(args, 0);
    CInstance* target = CInstance_FindById(id);
    if (target == nullptr) {
        OutputConsole.Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    // The skeleton is that of the instance named in argument 0, not of the caller. A missing
    // instance or skeleton is only noted on the console and nothing is drawn.
    CSkeletonInstance* si = SelfSkeleton(target);
    if (si == nullptr) {
        OutputConsole.Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    CSprite* s = Sprite_Get(target->m_spriteIndex);
    if (s == nullptr || s->m_skeleton == nullptr) return;
    const std::string animation = SkeletonText(args, argc, 1), skin = SkeletonText(args, argc, 2);
    // Scale, colour and alpha left out get 1, 1, white and 1 instead of the neutral 0, because a
    // scale or alpha of 0 would make the drawing vanish.
    const float xscale = argc > 6 ? Arg_GetFloat(args, 6) : 1.0f, yscale = argc > 7 ? Arg_GetFloat(args, 7) : 1.0f;
    const uint32_t colour = argc > 9 ? Arg_GetUInt32(args, 9) : 0xFFFFFF;
    const float alpha = argc > 10 ? Arg_GetFloat(args, 10) : 1.0f;
    s->m_skeleton->DrawInstance(s, *si, OrNull(animation.c_str()), OrNull(skin.c_str()),
                                float(SkeletonInt(args, argc, 3)), SkeletonFloat(args, argc, 4),
                                SkeletonFloat(args, argc, 5), xscale, yscale, SkeletonFloat(args, argc, 8), colour,
                                alpha);
}

// Each line gives the script name, the function and the argument count. The colour and color
// spellings point to the same function, so a change to one covers both; their counts must be kept
// equal.
const BuiltinTableEntry kSkeletonBuiltins[] = {
    {"skeleton_animation_set", F_SkeletonAnimationSet, 1},
    {"skeleton_animation_get", F_SkeletonAnimationGet, 0},
    {"skeleton_animation_mix", F_SkeletonAnimationMix, 3},
    {"skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2},
    {"skeleton_animation_get_ext", F_SkeletonAnimationGetExt, 1},
    {"skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, 1},
    {"skeleton_animation_get_frames", F_SkeletonAnimationGetFrames, 1},
    {"skeleton_animation_clear", F_SkeletonAnimationClear, 1},
    {"skeleton_skin_set", F_SkeletonSkinSet, 2},
    {"skeleton_skin_get", F_SkeletonSkinGet, 2},
    {"skeleton_attachment_set", F_SkeletonAttachmentSet, 2},
    {"skeleton_attachment_get", F_SkeletonAttachmentGet, 2},
    {"skeleton_attachment_create", F_SkeletonAttachmentCreate, 8},
    {"skeleton_attachment_create_colour", F_SkeletonAttachmentCreateColour, 10},
    {"skeleton_attachment_create_color", F_SkeletonAttachmentCreateColour, 10},
    {"skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1},
    {"skeleton_bone_data_get", F_SkeletonBoneMap<&CSkeletonInstance::GetBoneData>, 2},
    {"skeleton_bone_data_set", F_SkeletonBoneMap<&CSkeletonInstance::SetBoneData>, 2},
    {"skeleton_bone_state_get", F_SkeletonBoneMap<&CSkeletonInstance::GetBoneState>, 2},
    {"skeleton_bone_state_set", F_SkeletonBoneMap<&CSkeletonInstance::SetBoneState>, 2},
    {"draw_skeleton", F_DrawSkeleton, 11},
    {"draw_skeleton_time", F_DrawSkeletonTime, 11},
    {"draw_skeleton_instance", F_DrawSkeletonInstance, 4},
    {"draw_skeleton_collision", F_DrawSkeletonCollision, 9},
    {"skeleton_animation_list", F_SkeletonAnimationList, 2},
    {"skeleton_skin_list", F_SkeletonSkinList, 2},
    {"skeleton_bone_list", F_SkeletonBoneList, 2},
    {"skeleton_slot_list", F_SkeletonSlotList, 2},
    {"skeleton_slot_data", F_SkeletonSlotData, 2},
    {"skeleton_slot_data_instance", F_SkeletonSlotDataInstance, 1},
    {"skeleton_slot_colour_set", F_SkeletonSlotColourSet, 3},
    {"skeleton_slot_color_set", F_SkeletonSlotColourSet, 3},
    {"skeleton_slot_colour_get", F_SkeletonSlotColourGet, 1},
    {"skeleton_slot_color_get", F_SkeletonSlotColourGet, 1},
    {"skeleton_slot_alpha_get", F_SkeletonSlotAlphaGet, 1},
    {"skeleton_animation_get_frame", F_SkeletonAnimationGetFrame, 1},
    {"skeleton_animation_set_frame", F_SkeletonAnimationSetFrame, 2},
    {"skeleton_animation_get_event_frames", F_SkeletonAnimationGetEventFrames, 2},
    {"skeleton_get_minmax", F_SkeletonGetMinMax, 0},
    {"skeleton_get_num_bounds", F_SkeletonGetNumBounds, 0},
    {"skeleton_get_bounds", F_SkeletonGetBounds, 1},
    {"skeleton_find_slot", F_SkeletonFindSlot, 3},
};

} // namespace

// The count is worked out from the array itself, so adding a line to the table is enough. The
// table has static storage: the caller must not free it.
const BuiltinTableEntry* Graphics_SkeletonBuiltinTable(size_t* count)
{
    *count = sizeof kSkeletonBuiltins / sizeof kSkeletonBuiltins[0];
    return kSkeletonBuiltins;
}

// Prints the framed message and then passes the error on to be counted. Null texts are printed as
// empty ones, because a null for %s is undefined.
void Sprite_ReportSkeletonError(const char* spriteName, const char* error)
{
    const std::string bar(77, '!');
    DiagnosticConsole.Output("%s\n%s\n", bar.c_str(), bar.c_str());
    DiagnosticConsole.Output("Spine Error Detected: %s - %s\n", spriteName ? spriteName : "", error ? error : "");
    DiagnosticConsole.Output("%s\n%s\n", bar.c_str(), bar.c_str());
    Skeleton_NoteError(error);
}
