// The sprite members of the Resource group: queries of sizes, origins, boxes and speeds; settings of the origin,
// the box, masks, alpha, speed and nine-slice; sprites made from files and surfaces, copied, merged, replaced,
// deleted and saved as PNG files; frame textures made resident or flushed. The work lies in the sprite and the
// sprite table; these are the argument shells.
#include "graphics/SpriteBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "datafile/GeneralInfo.h"
#include "graphics/NineSlice.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteSaving.h"
#include "graphics/SpriteTable.h"
#include "render/PlatformTextures.h"
#include "render/Surfaces.h"
#include "render/TextureTable.h"
#include "render/VertexBuilder.h"
#include "script/BuiltinResults.h"
#include "script/BuiltinTable.h"

#include <algorithm>
#include <vector>

namespace {

int32_t IntArg(RValue* args, int i)
{
    return Arg_GetInt32(args, i);
}

// ---- queries

void F_SpriteExists(BUILTIN_ARGS)
{
    // Sprite_Exists decides this rather than a null test on Sprite_Get, and a missing index is an
    // ordinary 0 with no console line.
    Builtin_SetReal(result, Sprite_Exists(IntArg(args, 0)) ? 1 : 0);
}

void F_SpriteGetName(BUILTIN_ARGS)
{
    Builtin_SetText(result, Sprite_GetName(IntArg(args, 0)));
}

// One body serves every plain integer query: the table below instantiates it with a pointer to the
// CSprite member to read, so a new int32_t query needs only a new row. A missing sprite gives -1
// silently, unlike F_SpritePlayback, which also writes to the console.
template <int32_t CSprite::*Field> void F_SpriteField(BUILTIN_ARGS)
{
    const CSprite* s = Sprite_Get(IntArg(args, 0));
    // Both arms must share one type: the member is an int32_t, so -1 needs no cast.
    Builtin_SetReal(result, s ? s->*Field : -1);
}

// The playback speed or its type; -1 and a console line for no sprite.
template <typename T, T CSprite::*Field> void F_SpritePlayback(BUILTIN_ARGS)
{
    // The index is kept apart from the lookup because the console line names it. The type
    // parameter T exists because the speed is a float while its type is an int32_t.
    const int32_t index = IntArg(args, 0);
    const CSprite* s = Sprite_Get(index);
    if (!s) {
        DiagnosticConsole.Output("Sprite id %d not found\n", index);
        Builtin_SetReal(result, -1);
        return;
    }
    Builtin_SetReal(result, s->*Field);
}

// ---- settings

void F_SpriteSetOffset(BUILTIN_ARGS)
{
    const int32_t index = IntArg(args, 0);
    CSprite* s = Sprite_Get(index);
    if (!s) return;
    s->m_xorigin = IntArg(args, 1);
    s->m_yorigin = IntArg(args, 2);
    // The cull radius is recomputed only after both origin values are in place, and the bounding
    // boxes of the instances are marked dirty last, once the sprite is complete. Moving either
    // call above the writes would leave values derived from the old origin.
    s->ComputeCullRadius();
    Sprite_DirtyInstanceBBoxes(index);
}

void F_SpriteSetBBoxMode(BUILTIN_ARGS)
{
    const int32_t index = IntArg(args, 0);
    CSprite* s = Sprite_Get(index);
    if (!s) return;
    s->SetBBoxMode(IntArg(args, 1));
    // The instances' boxes depend on the sprite's box, so they are marked dirty after the change
    // and not before it. F_SpriteSetBBox keeps the same order.
    Sprite_DirtyInstanceBBoxes(index);
}

void F_SpriteSetBBox(BUILTIN_ARGS)
{
    const int32_t index = IntArg(args, 0);
    CSprite* s = Sprite_Get(index);
    if (!s) return;
    // The arguments go through in the script's order; no range or left-to-right ordering is
    // checked in this function.
    s->SetBBox(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4));
    Sprite_DirtyInstanceBBoxes(index);
}

void F_SpriteCollisionMask(BUILTIN_ARGS)
{
    CSprite* s = Sprite_Get(IntArg(args, 0));
    // A sprite without frames leaves quietly, and this test comes before the kind test, so a
    // vector sprite with no frames raises no error here.
    if (!s || s->m_frameCount <= 0) return;
    if (s->m_kind != SPRITE_BITMAP) VM_ThrowErrorText("sprite_collision_mask: not supported for vector sprites");
    // The box is left, top, right, bottom, the order in which SetCollisionMask reads it. The
    // tolerance that follows is moved to the top byte to compare with masked pixels: 128 becomes
    // 0x80000000, so a pixel needs an alpha of 129 or more to be solid. Unclamped, 300 would shift
    // to 0x2C000000 and act as 44.
    const int32_t box[4] = {IntArg(args, 3), IntArg(args, 4), IntArg(args, 5), IntArg(args, 6)};
    // The tolerance is an alpha value: it is kept to 0..255 so that it stays inside the alpha byte.
    const auto tolerance = static_cast<uint32_t>(std::clamp(IntArg(args, 8), 0, 255)) << 24;
    // Shape 0 of the mask is cut from the pixels, yet the sprite is marked precise for every
    // shape, because the rectangle, ellipse and diamond are stored as per-pixel masks too.
    s->m_precise = true;
    s->SetCollisionMask(IntArg(args, 1) > 0, IntArg(args, 2), box, IntArg(args, 7), tolerance);
}

void F_SpriteSetAlphaFromSprite(BUILTIN_ARGS)
{
    CSprite* s = Sprite_Get(IntArg(args, 0));
    const CSprite* source = Sprite_Get(IntArg(args, 1));
    // Either sprite missing makes the call a quiet no-op; only an existing sprite of the wrong
    // kind raises an error. The two kind checks are separate so that the message tells which
    // sprite was at fault.
    if (!s || !source) return;
    if (s->m_kind != SPRITE_BITMAP)
        VM_ThrowErrorText(
            "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
    if (source->m_kind != SPRITE_BITMAP)
        VM_ThrowErrorText("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
                          "transparency from is a vector sprite");
    s->SetAlphaFromSprite(*source);
}

void F_SpriteSetSpeed(BUILTIN_ARGS)
{
    const int32_t index = IntArg(args, 0);
    CSprite* s = Sprite_Get(index);
    if (!s) {
        DiagnosticConsole.Output("Sprite id %d not found\n", index);
        return;
    }
    // The speed and its type are stored as given, with no range check, and are read back by the
    // two F_SpritePlayback rows.
    s->m_playbackSpeed = Arg_GetFloat(args, 1);
    s->m_playbackSpeedType = IntArg(args, 2);
}

// Shared by the names that are accepted for scripts but do nothing; the arguments are not read,
// and the result is 0.
void F_SpriteNoEffect(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0);
}

// ---- nine-slice

void SetObjectResult(RValue& result, ZBObjectBase* object)
{
    // The old value is released before the slot is overwritten, since afterwards nothing would
    // point to it. The slot is then reset to undefined so that no stale field remains, and the
    // kind is set last, when the object pointer is already in place.
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    result.obj = object;
    result.kind = KIND_OBJECT;
}

void F_SpriteGetNineSlice(BUILTIN_ARGS)
{
    // The -1 is stored before any check, so each early exit below leaves a defined result.
    Builtin_SetReal(result, -1);
    if (argc != 1) VM_ThrowErrorText("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
    const int32_t index = IntArg(args, 0);
    CSprite* s = Sprite_Get(index);
    if (!s) {
        DiagnosticConsole.Output("Sprite id %d not found\n", index);
        return;
    }
    // The nine-slice object is made on the first query, so a query can change the sprite. Later
    // queries hand out the object the sprite already holds instead of making another.
    if (s->m_nineSlice == nullptr) s->SetNineSlice(new CNineSliceData());
    // The pointer is read from the sprite after SetNineSlice and not kept from the new expression,
    // so the script receives the object the sprite really holds.
    SetObjectResult(result, s->m_nineSlice);
}

void F_SpriteSetNineSlice(BUILTIN_ARGS)
{
    // Nothing below replaces this value, so -1 is the result on success as well as on failure; a
    // script cannot tell them apart by it.
    Builtin_SetReal(result, -1);
    if (argc != 2)
        VM_ThrowErrorText("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
    const int32_t index = IntArg(args, 0);
    CSprite* s = Sprite_Get(index);
    if (!s) {
        DiagnosticConsole.Output("Sprite id %d not found\n", index);
        return;
    }
    const RValue* value = &args[1];
    const uint32_t kind = RValue_Kind(value);
    // The null test must precede the read of m_kind, and the m_kind test must precede the
    // static_cast, which checks nothing itself: an object of another class would otherwise be
    // treated as nine-slice data.
    if (kind == KIND_OBJECT && value->obj != nullptr && value->obj->m_kind == OBJECT_KIND_NINESLICE) {
        s->SetNineSlice(static_cast<CNineSliceData*>(value->obj));
    } else if ((kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL) &&
               RValue_ToInt32(value) == -1) {
        // The number -1, in any of the four numeric kinds, takes the nine-slice away. Any other
        // number, such as 0, falls through to the console line and leaves the sprite as it was.
        s->SetNineSlice(nullptr);
    } else {
        DiagnosticConsole.Output(
            "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
    }
}

void F_SpriteNineSliceCreate(BUILTIN_ARGS)
{
    // The new object belongs to no sprite yet; it takes effect when the script passes it to
    // F_SpriteSetNineSlice.
    SetObjectResult(result, new CNineSliceData());
}

// ---- making sprites

void F_SpriteAdd(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    int32_t index = -1;
    // The list is chosen by the count actually passed, not by the registered one. Six arguments
    // are file, count, remove background, smooth and the origin, with precise off; seven fit
    // neither list and give -1.
    if (argc == 6) {
        index = Sprite_Add(Arg_GetString(args, 0), IntArg(args, 1), Arg_GetBool(args, 2), Arg_GetBool(args, 3),
                           IntArg(args, 4), IntArg(args, 5), false);
    } else if (argc >= 8) {
        // The older list: file, count, precise, remove background, smooth, preload, origin.
        index = Sprite_Add(Arg_GetString(args, 0), IntArg(args, 1), Arg_GetBool(args, 3), Arg_GetBool(args, 4),
                           IntArg(args, 6), IntArg(args, 7), Arg_GetBool(args, 2));
    } else {
        return; // fits neither list: nothing is read past the arguments given
    }
    Builtin_SetReal(result, index);
}

// The w x h rectangle of a surface at (x, y) as a bitmap; false when it cannot be read.
bool SurfaceBitmap(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h, CBitmap32* out)
{
    // Surface_GetPixels hands over a buffer that this function must release; null means there is
    // nothing to free.
    uint32_t* pixels = Surface_GetPixels(surface, x, y, w, h);
    if (!pixels) return false;
    *out = CBitmap32(pixels, w, h);
    // The buffer goes back to the memory manager that it came from. The order relies on the bitmap
    // having taken its own copy of the pixels in the line above.
    MemoryManager_Free(pixels);
    return true;
}

void F_SpriteCreateFromSurface(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    // Exactly 11 arguments select the older list; any other count from 9 up is read as the newer
    // one, and fewer than 9 return -1 before a sprite is added.
    const bool older = argc == 11;
    if (!older && argc < 9) return;
    const int32_t index = Sprite_AddEmpty();
    // The index is reported before the surface is read, so when the surface cannot be read the
    // script still receives the index of the new, empty sprite.
    Builtin_SetReal(result, index);
    CBitmap32 bitmap;
    if (!SurfaceBitmap(IntArg(args, 0), IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4), &bitmap))
        return;
    // The sprite is looked up by index only now, so no pointer into the sprite table is held while
    // the surface is read.
    CSprite* s = Sprite_Get(index);
    if (older) {
        // The older list carries two more flags, at positions 5 and 8, which pushes the origin to
        // positions 9 and 10.
        s->CreateFromBitmap(bitmap, Arg_GetBool(args, 5), Arg_GetBool(args, 6), Arg_GetBool(args, 7),
                            Arg_GetBool(args, 8), IntArg(args, 9), IntArg(args, 10), true);
    } else {
        // This flag is used twice: as itself and, inverted, as the last argument, which the older
        // list always passes as true. The origin sits at positions 7 and 8.
        const bool removeBackground = Arg_GetBool(args, 5);
        s->CreateFromBitmap(bitmap, true, removeBackground, Arg_GetBool(args, 6), false, IntArg(args, 7),
                            IntArg(args, 8), !removeBackground);
    }
}

void F_SpriteAddFromSurface(BUILTIN_ARGS)
{
    CSprite* s = Sprite_Get(IntArg(args, 0));
    if (!s) return;
    if (s->m_kind != SPRITE_BITMAP) VM_ThrowErrorText("sprite_add_from_surface: not supported with vector sprites");
    // A new frame can only join a sprite whose frames all have a bitmap in memory. With 4 frames
    // and no bitmaps the call throws; with 4 and 4, or with no frames yet, it goes on.
    if (s->m_frameCount > 0 && s->m_bitmaps.size() != static_cast<size_t>(s->m_frameCount))
        VM_ThrowErrorText("sprite_add_from_surface() requires the destination sprite to have been duplicated");
    // The older registration takes 6 arguments: the two flags are then off unless given.
    const bool removeBackground = argc > 6 && Arg_GetBool(args, 6);
    // The count is tested first, so the && keeps args[7] from being read when it was not passed.
    const bool smooth = argc > 7 && Arg_GetBool(args, 7);
    CBitmap32 bitmap;
    if (!SurfaceBitmap(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4), IntArg(args, 5), &bitmap))
        return;
    s->AddFrameFromBitmap(bitmap, removeBackground, smooth, !removeBackground);
}

void F_SpriteReplace(BUILTIN_ARGS)
{
    // The result stays -1 for a missing sprite or a count other than 7 or 9; 0 is kept for a
    // replacement that was tried and failed.
    Builtin_SetReal(result, -1);
    const int32_t index = IntArg(args, 0);
    if (!Sprite_Exists(index)) return;
    bool loaded;
    // Seven arguments have no precise flag, so true is passed for it. With nine, position 6 is
    // skipped and the origin follows at 7 and 8.
    if (argc == 7) {
        loaded = Sprite_Replace(index, Arg_GetString(args, 1), IntArg(args, 2), true, Arg_GetBool(args, 3),
                                Arg_GetBool(args, 4), IntArg(args, 5), IntArg(args, 6));
    } else if (argc == 9) {
        loaded = Sprite_Replace(index, Arg_GetString(args, 1), IntArg(args, 2), Arg_GetBool(args, 3),
                                Arg_GetBool(args, 4), Arg_GetBool(args, 5), IntArg(args, 7), IntArg(args, 8));
    } else {
        return;
    }
    Builtin_SetReal(result, loaded ? 1 : 0);
}

void F_SpriteDelete(BUILTIN_ARGS)
{
    const int32_t index = IntArg(args, 0);
    // Three results are possible: -1 when there was no such sprite, 1 when it was deleted and 0
    // when Sprite_Delete refused.
    if (!Sprite_Exists(index)) {
        Builtin_SetReal(result, -1);
        return;
    }
    Builtin_SetReal(result, Sprite_Delete(index) ? 1 : 0);
}

void F_SpriteDuplicate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    const int32_t index = IntArg(args, 0);
    const CSprite* s = Sprite_Get(index);
    if (!s) return;
    if (s->m_kind == SPRITE_VECTOR) VM_ThrowErrorText("sprite_duplicate: not supported for vector sprites");
    if (s->m_kind == SPRITE_SKELETON) VM_ThrowErrorText("sprite_duplicate: not supported for skeleton based sprites");
    // The result is whatever index Sprite_Duplicate gives; the -1 set above stands only for a
    // missing source.
    Builtin_SetReal(result, Sprite_Duplicate(index));
}

// The kind checks of sprite_assign and sprite_merge, in their order.
void RefuseOtherKinds(const CSprite* destination, const CSprite* source, const char* name)
{
    // The order decides which message appears when both sprites are unsuitable: with a skeleton
    // destination and a vector source, the source's vector message is the one thrown.
    if (destination->m_kind == SPRITE_VECTOR)
        VM_ThrowError("%s: not supported for vector sprites - destination sprite is a vector sprite", name);
    if (source->m_kind == SPRITE_VECTOR)
        VM_ThrowError("%s: not supported for vector sprites - source sprite is a vector sprite", name);
    if (destination->m_kind == SPRITE_SKELETON)
        VM_ThrowError("%s: not supported for skeleton based sprites - destination sprite is a skeleton sprite", name);
    if (source->m_kind == SPRITE_SKELETON)
        VM_ThrowError("%s: not supported for skeleton based sprites - source sprite is a skeleton sprite", name);
}

void F_SpriteAssign(BUILTIN_ARGS)
{
    const int32_t destination = IntArg(args, 0), source = IntArg(args, 1);
    const CSprite* to = Sprite_Get(destination);
    const CSprite* from = Sprite_Get(source);
    // This must come before RefuseOtherKinds, which dereferences both pointers. The code depends
    // on the throwing call not returning.
    if (!to || !from) VM_ThrowErrorText("Cannot assign to or from non-existing sprite");
    RefuseOtherKinds(to, from, "sprite_assign");
    if (!Sprite_Assign(destination, source)) VM_ThrowErrorText("Error assigning a sprite.");
}

void F_SpriteMerge(BUILTIN_ARGS)
{
    CSprite* to = Sprite_Get(IntArg(args, 0));
    const CSprite* from = Sprite_Get(IntArg(args, 1));
    if (!to || !from) VM_ThrowErrorText("Cannot merge to or from non-existing sprite");
    // The kinds are refused before Merge runs, so a rejected call leaves the destination
    // unchanged.
    RefuseOtherKinds(to, from, "sprite_merge");
    to->Merge(*from);
}

void F_SpriteSave(BUILTIN_ARGS)
{
    const CSprite* s = Sprite_Get(IntArg(args, 0));
    if (!s) return;
    if (s->m_kind != SPRITE_BITMAP) VM_ThrowErrorText("sprite_save: not supported for vector sprites");
    Sprite_SaveFrame(*s, IntArg(args, 1), Arg_GetString(args, 2));
}

void F_SpriteSaveStrip(BUILTIN_ARGS)
{
    const CSprite* s = Sprite_Get(IntArg(args, 0));
    const char* file = Arg_GetString(args, 1);
    // A missing sprite, an empty file name or a sprite without frames ends quietly. These tests
    // come before the kind test, so a vector sprite with an empty name raises no error.
    if (!s || !file || !*file || s->m_frameCount <= 0) return;
    if (s->m_kind != SPRITE_BITMAP) VM_ThrowErrorText("sprite_save_strip: not supported for vector sprites");
    Sprite_SaveStrip(*s, file);
}

// ---- residency

enum class FrameTextureAction
{
    Prefetch,
    Flush,
};

void ApplyToTexture(int32_t index, FrameTextureAction action)
{
    GRTexture* texture = Texture_GetGRTexture(index);
    // A frame without a texture is skipped, and the remaining frames are still handled.
    if (!texture) return;
    if (action == FrameTextureAction::Prefetch)
        GR_Texture_Prefetch(texture);
    else
        GR_Texture_Flush(texture);
}

// Handles one sprite of a prefetch or flush; false when the walk over several sprites stops at it (vector and
// skeleton sprites). *handled tells whether the sprite's frames were handled (the single member's result).
bool HandleSprite(const char* name, int32_t index, FrameTextureAction action, bool* handled)
{
    *handled = false;
    const CSprite* s = Sprite_Get(index);
    if (!s) {
        DiagnosticConsole.Output("%s: Sprite id %d not found\n", name, index);
        // A missing sprite does not stop a walk over several: the function returns true while
        // *handled stays false, which is how the callers tell the two cases apart.
        return true;
    }
    if (s->m_kind == SPRITE_VECTOR) {
        DiagnosticConsole.Output("%s: not supported for vector sprites (sprite id %d)\n", name, index);
        return false;
    }
    if (s->m_kind == SPRITE_SKELETON) {
        // Skeleton sprites keep their images on atlas pages; a sprite whose skeleton did not load has none.
        DiagnosticConsole.Output("%s: spine sprite does not have skeleton (sprite id %d)\n", name, index);
        return false;
    }
    // Each frame is resolved to its texture separately, so a texture shared by several frames is
    // acted on once per frame. A sprite with no frames still counts as handled.
    for (int32_t f = 0; f < s->m_frameCount; ++f)
        ApplyToTexture(s->FrameTextureIndex(f), action);
    *handled = true;
    return true;
}

void PrefetchOrFlush(RValue& result, RValue* args, const char* name, FrameTextureAction action)
{
    Builtin_SetReal(result, -1);
    // The vertex builder is flushed before any texture is, so that vertices already gathered are
    // not left waiting on a texture about to go. Prefetching needs no such step.
    if (action == FrameTextureAction::Flush) VertexBuilder_Flush();
    bool handled = false;
    const int32_t index = IntArg(args, 0);
    HandleSprite(name, index, action, &handled);
    // Sprites that were handled and indices that do not exist both give 0; the -1 remains for an
    // existing sprite that HandleSprite refused, such as a vector one.
    if (handled || !Sprite_Exists(index)) Builtin_SetReal(result, 0);
}

void F_SpritePrefetch(BUILTIN_ARGS)
{
    PrefetchOrFlush(result, args, "sprite_prefetch", FrameTextureAction::Prefetch);
}

void F_SpriteFlush(BUILTIN_ARGS)
{
    PrefetchOrFlush(result, args, "sprite_flush", FrameTextureAction::Flush);
}

void PrefetchOrFlushMany(RValue& result, RValue* args, const char* name, FrameTextureAction action)
{
    Builtin_SetReal(result, -1);
    const RValue* list = &args[0];
    // The kind is tested before list->arr is read, since the field means an array only for
    // KIND_ARRAY.
    if (RValue_Kind(list) != KIND_ARRAY || list->arr == nullptr) {
        DiagnosticConsole.Output("%s: parameter should be array of sprite indices\n", name);
        return;
    }
    const RefDynamicArrayOfRValue* array = list->arr;
    if (array->m_elements == nullptr || array->m_length <= 0) {
        DiagnosticConsole.Output("%s: array parameter invalid\n", name);
        return;
    }
    // Done once for the whole list, and only after the array has been accepted.
    if (action == FrameTextureAction::Flush) VertexBuilder_Flush();
    // The elements are copied first: nothing a sprite's handling does may move the array under the walk.
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < array->m_length; ++i)
        indices.push_back(RValue_ToInt32(&array->m_elements[i]));
    for (int32_t index : indices) {
        bool handled = false;
        // The first vector or skeleton sprite ends the walk with -1, but the sprites before it
        // keep their new state. Missing indices do not: for 5, 999, 7 with no sprite 999, sprites
        // 5 and 7 are handled and the result is 0.
        if (!HandleSprite(name, index, action, &handled)) return;
    }
    Builtin_SetReal(result, 0);
}

void F_SpritePrefetchMulti(BUILTIN_ARGS)
{
    PrefetchOrFlushMany(result, args, "sprite_prefetch_multi", FrameTextureAction::Prefetch);
}

void F_SpriteFlushMulti(BUILTIN_ARGS)
{
    PrefetchOrFlushMany(result, args, "sprite_flush_multi", FrameTextureAction::Flush);
}

// The number in each row is the argument count it is registered with. The handlers in this table
// index args without looking at argc, so a count lowered here would let them read past the
// arguments.
const BuiltinTableEntry kSpriteQueryTable[] = {
    {"sprite_exists", F_SpriteExists, 1},
    {"sprite_get_name", F_SpriteGetName, 1},
    {"sprite_get_number", F_SpriteField<&CSprite::m_frameCount>, 1},
    {"sprite_get_width", F_SpriteField<&CSprite::m_width>, 1},
    {"sprite_get_height", F_SpriteField<&CSprite::m_height>, 1},
    {"sprite_get_xoffset", F_SpriteField<&CSprite::m_xorigin>, 1},
    {"sprite_get_yoffset", F_SpriteField<&CSprite::m_yorigin>, 1},
    {"sprite_get_bbox_mode", F_SpriteField<&CSprite::m_bboxMode>, 1},
    {"sprite_get_bbox_left", F_SpriteField<&CSprite::m_bboxLeft>, 1},
    {"sprite_get_bbox_right", F_SpriteField<&CSprite::m_bboxRight>, 1},
    {"sprite_get_bbox_top", F_SpriteField<&CSprite::m_bboxTop>, 1},
    {"sprite_get_bbox_bottom", F_SpriteField<&CSprite::m_bboxBottom>, 1},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9},
    {"sprite_set_cache_size", F_SpriteNoEffect, 2},
    {"sprite_set_cache_size_ext", F_SpriteNoEffect, 3},
    {"font_set_cache_size", F_SpriteNoEffect, 2},
    {"sprite_get_tpe", F_SpriteNoEffect, 2},
    {"sprite_set_offset", F_SpriteSetOffset, 3},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2},
    {"sprite_set_bbox", F_SpriteSetBBox, 5},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2},
};

const BuiltinTableEntry kSpriteOperationTable[] = {
    {"sprite_delete", F_SpriteDelete, 1},
    {"sprite_duplicate", F_SpriteDuplicate, 1},
    {"sprite_assign", F_SpriteAssign, 2},
    {"sprite_merge", F_SpriteMerge, 2},
    {"sprite_save", F_SpriteSave, 3},
    {"sprite_prefetch", F_SpritePrefetch, 1},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti, 1},
    {"sprite_flush", F_SpriteFlush, 1},
    {"sprite_flush_multi", F_SpriteFlushMulti, 1},
};

const BuiltinTableEntry kSpriteSpeedTable[] = {
    {"sprite_set_speed", F_SpriteSetSpeed, 3},
    {"sprite_get_speed_type", F_SpritePlayback<int32_t, &CSprite::m_playbackSpeedType>, 1},
    {"sprite_get_speed", F_SpritePlayback<float, &CSprite::m_playbackSpeed>, 1},
};

// The first two handlers check argc themselves and throw their own wording, which is why their
// rows carry BUILTIN_OWN_COUNT_TEXT.
const BuiltinTableEntry kSpriteNineSliceTable[] = {
    {"sprite_get_nineslice", F_SpriteGetNineSlice, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"sprite_set_nineslice", F_SpriteSetNineSlice, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"sprite_nineslice_create", F_SpriteNineSliceCreate, 0},
};

void AddRows(std::vector<BuiltinTableEntry>& out, const BuiltinTableEntry* rows, size_t count)
{
    out.insert(out.end(), rows, rows + count);
}

} // namespace

// Rows are appended in registration order, so moving a line here changes that order. The four
// pushed rows with a conditional count use handlers that accept both lists by looking at argc; the
// count and the handler's branches must be changed together.
std::vector<BuiltinTableEntry> Graphics_SpriteResourceTable(bool headerFormat800, bool newerTool)
{
    std::vector<BuiltinTableEntry> rows;
    AddRows(rows, kSpriteQueryTable, std::size(kSpriteQueryTable));
    rows.push_back({"sprite_add", F_SpriteAdd, headerFormat800 ? 6 : 8});
    rows.push_back({"sprite_create_from_surface", F_SpriteCreateFromSurface, headerFormat800 ? 9 : 11});
    rows.push_back({"sprite_add_from_surface", F_SpriteAddFromSurface, headerFormat800 ? 8 : 6});
    rows.push_back({"sprite_replace", F_SpriteReplace, headerFormat800 ? 7 : 9});
    if (headerFormat800) rows.push_back({"sprite_save_strip", F_SpriteSaveStrip, 2});
    AddRows(rows, kSpriteOperationTable, std::size(kSpriteOperationTable));
    if (newerTool) AddRows(rows, kSpriteSpeedTable, std::size(kSpriteSpeedTable));
    AddRows(rows, kSpriteNineSliceTable, std::size(kSpriteNineSliceTable));
    return rows;
}
