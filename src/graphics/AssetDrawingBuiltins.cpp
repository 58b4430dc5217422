/*
 * Script built-ins that draw text, sprites and surfaces and report texture coordinates, texture
 * handles and a sprite's full description. A built-in reads its arguments by position through
 * small typed helpers, turns an asset id into its object, and hands the numbers to the text,
 * sprite or surface code. Plain and extended variants usually end in the same call, the plain one
 * filling in neutral values such as scale 1, white and the current draw alpha. Tables pair script
 * names with functions and argument counts, and the Init functions register them. A few functions
 * at the end offer some of the same drawing to native callers.
 */
#include "graphics/AssetDrawingBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/ValueText.h"
#include "core/ZBObjectBase.h"
#include "datafile/GeneralInfo.h"
#include "graphics/Background.h"
#include "graphics/Font.h"
#include "graphics/FontBuiltins.h"
#include "graphics/NineSlice.h"
#include "graphics/PrimitiveDrawing.h"
#include "graphics/SkeletonBuiltins.h"
#include "graphics/SkeletonSprite.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteBuiltins.h"
#include "graphics/SpriteSequence.h"
#include "graphics/SpriteTable.h"
#include "graphics/Text.h"
#include "graphics/TextureGroupBuiltins.h"
#include "render/PlatformTextures.h"
#include "render/PngImage.h"
#include "render/Surfaces.h"
#include "render/TextureTable.h"
#include "room/Room.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Args = RValue*;

float F(Args a, int i)
{
    return Arg_GetFloat(a, i);
}
int32_t I(Args a, int i)
{
    return Arg_GetInt32(a, i);
}
// Colours arrive as signed integers and are reinterpreted bit for bit, so -1 becomes 0xFFFFFFFF.
// No masking happens here; any bits above the low 24 go on to the drawing call.
uint32_t C(Args a, int i)
{
    return static_cast<uint32_t>(Arg_GetInt32(a, i));
}

// A negative sub-image means the calling instance's image index, rounded down.
int32_t SubImage(CInstance* self, Args args, int i)
{
    int32_t frame = I(args, i);
    // For example, -1 with an image index of 2.7 gives frame 2. Without a calling instance the
    // negative number is returned unchanged, so the receiving call has to cope with it.
    if (frame < 0 && self != nullptr) frame = static_cast<int32_t>(std::floor(self->GetImageIndex()));
    return frame;
}

// Looks up the sprite id in argument i and raises a script error when there is none. Callers use
// the result without a null test, so they depend on the error leaving the built-in.
CSprite* DrawableSprite(Args args, int i)
{
    CSprite* s = Sprite_Get(I(args, i));
    if (!s) VM_ThrowErrorText("Trying to draw non-existing sprite.");
    return s;
}

// Raises an error naming the built-in for vector and skeleton sprites. It must run before the draw
// call, as the callers below do, because it is the call's one filter on the sprite's kind.
void RefuseKinds(const CSprite* s, const char* name)
{
    if (s->m_kind == SPRITE_VECTOR) VM_ThrowError("%s: not supported for vector sprites", name);
    if (s->m_kind == SPRITE_SKELETON) VM_ThrowError("%s: not supported for skeleton based sprites", name);
}

// The text of any value, as the text-drawing built-ins draw it.
std::string TextOf(const RValue* value)
{
    // The buffer is local, so its text is copied into the returned string. Callers take c_str() of
    // that temporary inside the drawing call, which is valid because the temporary lives until the
    // whole call expression ends.
    GrowableText text;
    text.Init(1024);
    RValue_AppendText(&text, value);
    return std::string(text.Text());
}

// Fills result with eight numbers: left, top, right and bottom in texture fractions, the entry's
// target offset, then the share of the full width and height that the source covers. A null entry
// is allowed and gives the defaults.
void UvArray(RValue& result, const TexturePageEntry* e)
{
    // These defaults describe a whole, untrimmed texture. They stay in place when there is no
    // entry, when the texture lookup fails or when the texture has no platform texture behind it,
    // since no size is then known to divide by.
    double v[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    const CTexture* t = e ? Texture_Get(e->texture) : nullptr;
    if (e && t && t->texture) {
        // Doubles make the divisions below fractional. With a texture 1024 wide, sourceX 256 and
        // targetWidth 128, v[0] is 0.25 and v[2] is (256 + 128) / 1024 = 0.375.
        const double W = t->texture->width, H = t->texture->height;
        v[0] = e->sourceX / W;
        v[1] = e->sourceY / H;
        v[2] = (e->sourceX + e->targetWidth) / W;
        v[3] = (e->sourceY + e->targetHeight) / H;
        v[4] = e->targetX;
        v[5] = e->targetY;
        // A source width of 48 in a full width of 64 gives 0.75. The cast prevents an integer
        // division, which would give 0 here, and a full size of zero keeps the ratio at 1 instead
        // of dividing by zero.
        v[6] = e->fullWidth ? static_cast<double>(e->sourceWidth) / e->fullWidth : 1;
        v[7] = e->fullHeight ? static_cast<double>(e->sourceHeight) / e->fullHeight : 1;
    }
    // The value already held by result is released before the array takes its place.
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    for (int i = 0; i < 8; ++i) {
        RValue r = RValue_MakeReal(v[i]);
        RValue_SetArrayElement(&result, &r, nullptr, i);
    }
}

// The tiled drawing built-ins take the area to cover from the current room, so they test this
// first and draw nothing without one.
bool InRoom()
{
    return Run_Room != nullptr;
}

// ---- sprite, font and texture queries

void F_SpriteGetUvs(BUILTIN_ARGS)
{
    const int32_t frame = SubImage(self, args, 1);
    CSprite* s = Sprite_Get(I(args, 0));
    if (!s) VM_ThrowErrorText("Trying to get texture from non-existing sprite.");
    // Bitmap sprites alone pass this test, so skeleton sprites stop here as well. The page entries
    // read below belong to bitmap frames.
    if (s->m_kind != SPRITE_BITMAP) VM_ThrowErrorText("sprite_get_uvs: not supported for vector sprites");
    // A sprite with no page entries skips the frame lookup, and UvArray then returns its
    // whole-texture defaults.
    UvArray(result, s->m_entries.empty() ? nullptr : s->FrameEntry(frame));
}
// Works like UvArray but returns four numbers, without trim offsets or ratios. A font with no page
// entry, or whose texture is not available, gives 0, 0, 1, 1.
void F_FontGetUvs(BUILTIN_ARGS)
{
    CFontQM* f = Font_Get(I(args, 0));
    if (!f) VM_ThrowErrorText("trying to get texture from non-existing font");
    double v[4] = {0, 0, 1, 1};
    const CTexture* t = f->m_entry ? Texture_Get(f->m_entry->texture) : nullptr;
    if (t && t->texture) {
        const double W = t->texture->width, H = t->texture->height;
        const TexturePageEntry* e = f->m_entry;
        v[0] = e->sourceX / W;
        v[1] = e->sourceY / H;
        v[2] = (e->sourceX + e->targetWidth) / W;
        v[3] = (e->sourceY + e->targetHeight) / H;
    }
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    for (int i = 0; i < 4; ++i) {
        RValue r = RValue_MakeReal(v[i]);
        RValue_SetArrayElement(&result, &r, nullptr, i);
    }
}
void F_SpriteGetTexture(BUILTIN_ARGS)
{
    const int32_t frame = SubImage(self, args, 1);
    CSprite* s = Sprite_Get(I(args, 0));
    if (!s) VM_ThrowErrorText("Trying to get texture from non-existing sprite.");
    if (s->m_kind == SPRITE_VECTOR) {
        // The result is written before the error is raised, so it already holds -1 when the error
        // leaves the function.
        Builtin_SetReal(result, -1);
        VM_ThrowErrorText("sprite_get_texture: not supported for vector sprites");
    }
    if (s->m_kind == SPRITE_SKELETON) {
        Builtin_SetReal(result, -1);
        VM_ThrowErrorText("sprite_get_texture: not supported for skeleton based sprites");
    }
    RValue_Free(&result);
    // The handle travels to the script as a pointer value. The texture_ built-ins read it back
    // with Arg_GetNumberOrPointer and let TextureHandle_Classify decide what it refers to.
    result = RValue_MakePtr(reinterpret_cast<void*>(static_cast<intptr_t>(s->GetTexture(frame))));
}
// Adds member `name` to the struct: an array of one element per item, made by make(element, item).
template <typename Item, typename Make>
void SpriteInfo_AddArray(ZBObjectBase* owner, const char* name, const std::vector<Item>& items, Make make)
{
    RValue array = RValue_MakeUndefined();
    RValue_MakeNewArray(&array);
    // The position advances once per item, so array order equals vector order, and an empty vector
    // still adds the member as an empty array.
    int32_t at = 0;
    for (const Item& item : items) {
        // The element starts as undefined so that make can put a string, a struct or any other
        // value in it.
        RValue element = RValue_MakeUndefined();
        make(element, item);
        RValue_SetArrayElement(&array, &element, nullptr, at++);
        RValue_Free(&element);
    }
    owner->AddValue(name, &array, 0);
    RValue_Free(&array);
}
// An array of one new struct per item, filled by fill(struct, item).
template <typename Item, typename Fill>
void SpriteInfo_AddStructArray(ZBObjectBase* owner, const char* name, const std::vector<Item>& items, Fill fill)
{
    // Graphics_NewStruct places a new struct in the element and returns it, so fill just adds
    // members. The array handling stays in SpriteInfo_AddArray.
    SpriteInfo_AddArray(owner, name, items, [&](RValue& element, const Item& item) {
        fill(Graphics_NewStruct(element), item);
    });
}
// An array of the items' names, in order.
template <typename Item, typename NameOf>
void SpriteInfo_AddNameArray(ZBObjectBase* owner, const char* name, const std::vector<Item>& items, NameOf nameOf)
{
    SpriteInfo_AddArray(owner, name, items, [&](RValue& element, const Item& item) {
        RValue_SetString(&element, nameOf(item).c_str());
    });
}
// The skeleton members of a skeleton sprite's description: its atlas pages and, once its skeleton data is read,
// the names of its animations and skins and the setup of its bones and slots.
void SpriteInfo_AddSkeleton(ZBObjectBase* info, const CSkeletonSprite& skeleton)
{
    namespace sk = platform::skeleton;
    // The atlas members come before the test for skeleton data, so they are reported even when
    // that data has not been read.
    const int32_t pages = skeleton.GetAtlasPageCount();
    info->AddInt("num_atlas", pages, 0);
    RValue textures = RValue_MakeUndefined();
    RValue_MakeNewArray(&textures);
    for (int32_t p = 0; p < pages; ++p) {
        RValue id = RValue_MakeReal(skeleton.GetAtlasPageTexture(p));
        RValue_SetArrayElement(&textures, &id, nullptr, p);
    }
    info->AddValue("atlas_textures", &textures, 0);
    RValue_Free(&textures);
    info->AddBool("premultiplied", skeleton.m_premultiplied, 0);
    const sk::SkeletonData* data = skeleton.Data();
    // Without data the members below are absent rather than empty, so a script has to check that
    // they exist before reading them.
    if (data == nullptr) return;
    SpriteInfo_AddNameArray(info, "animation_names", data->animations,
                            [](const std::unique_ptr<sk::Animation>& a) -> const std::string& { return a->name; });
    SpriteInfo_AddNameArray(info, "skin_names", data->skins,
                            [](const std::unique_ptr<sk::Skin>& k) -> const std::string& { return k->Name(); });
    // Returns the bone's name, or null for an index outside the list. The negative test comes
    // first because a negative index cast to size_t would turn into a huge number. The pointer
    // refers into the skeleton data and is used at once.
    const auto boneName = [data](int32_t index) -> const std::string* {
        if (index < 0 || static_cast<size_t>(index) >= data->bones.size()) return nullptr;
        return &data->bones[static_cast<size_t>(index)].name;
    };
    SpriteInfo_AddStructArray(info, "bones", data->bones, [&](ZBObjectBase* o, const sk::BoneData& b) {
        // A bone without a valid parent index still gets a "parent" member, set to undefined, so
        // scripts can read it on each bone without testing whether it exists.
        if (const std::string* parent = boneName(b.parent)) {
            o->AddString("parent", parent->c_str(), 0);
        } else {
            RValue none = RValue_MakeUndefined();
            o->AddValue("parent", &none, 0);
        }
        o->AddString("name", b.name.c_str(), 0);
        o->AddInt("index", b.index, 0);
        o->AddReal("length", b.length, 0);
        o->AddReal("x", b.x, 0);
        o->AddReal("y", b.y, 0);
        o->AddReal("rotation", b.angle, 0);
        o->AddReal("scale_x", b.xscale, 0);
        o->AddReal("scale_y", b.yscale, 0);
        // The skeleton runtime keeps no shear and inherits every transform normally (mode 0).
        o->AddReal("shear_x", 0, 0);
        o->AddReal("shear_y", 0, 0);
        o->AddInt("transform_mode", 0, 0);
    });
    SpriteInfo_AddStructArray(info, "slots", data->slots, [&](ZBObjectBase* o, const sk::SlotData& slot) {
        o->AddString("name", slot.name.c_str(), 0);
        o->AddInt("index", slot.index, 0);
        // A slot whose bone index is out of range reports the text "(none)", unlike a bone's
        // missing parent, which is undefined.
        const std::string* bone = boneName(slot.bone);
        o->AddString("bone", bone != nullptr ? bone->c_str() : "(none)", 0);
        o->AddString("attachment", slot.attachment.c_str(), 0);
        o->AddReal("red", slot.colour.r, 0);
        o->AddReal("green", slot.colour.g, 0);
        o->AddReal("blue", slot.colour.b, 0);
        o->AddReal("alpha", slot.colour.a, 0);
        // The blend mode goes out as the enum's numeric value, so reordering that enum would
        // change what scripts see.
        o->AddInt("blend_mode", static_cast<int32_t>(slot.blend), 0);
        // The four dark_ members exist just for slots that have a dark colour. Their absence is
        // how a script can tell the two cases apart.
        if (slot.hasDark) {
            o->AddReal("dark_red", slot.dark.r, 0);
            o->AddReal("dark_green", slot.dark.g, 0);
            o->AddReal("dark_blue", slot.dark.b, 0);
            o->AddReal("dark_alpha", slot.dark.a, 0);
        }
    });
}
void F_SpriteGetInfo(BUILTIN_ARGS)
{
    const CSprite* s = Sprite_Get(I(args, 0));
    // An unknown sprite is no error here: the function returns without writing result, while the
    // texture queries above raise an error.
    if (!s) return;
    ZBObjectBase* info = Graphics_NewStruct(result);
    info->AddInt("width", s->m_width, 0);
    info->AddInt("height", s->m_height, 0);
    info->AddInt("xoffset", s->m_xorigin, 0);
    info->AddInt("yoffset", s->m_yorigin, 0);
    info->AddBool("transparent", s->m_transparent, 0);
    info->AddBool("smooth", s->m_smooth, 0);
    info->AddBool("preload", s->m_preload, 0);
    // This is the numeric value of the sprite kind, the same field that decides below whether
    // frames or skeleton members are added.
    info->AddInt("type", s->m_kind, 0);
    info->AddInt("bbox_left", s->m_bboxLeft, 0);
    info->AddInt("bbox_top", s->m_bboxTop, 0);
    info->AddInt("bbox_right", s->m_bboxRight, 0);
    info->AddInt("bbox_bottom", s->m_bboxBottom, 0);
    info->AddString("name", s->m_name.c_str(), 0);
    info->AddInt("num_subimages", s->m_frameCount, 0);
    // Playback speed and its type belong to the sprite's sequence: -1 without one.
    SpriteSequenceInfo timing;
    // Both a sequence on the sprite and a registered describe service are needed. The flag is used
    // again at the end, so messages and frame_info appear under the same condition as real timing
    // values.
    const bool described = s->HasSequence() && Sprite_SequenceServices().describe != nullptr;
    if (described) Sprite_SequenceServices().describe(s->m_sequence, &timing);
    info->AddReal("frame_speed", timing.playbackSpeed, 0);
    info->AddInt("frame_type", timing.playbackSpeedType, 0);
    info->AddBool("use_mask", s->m_precise, 0);
    // Once the masks are expanded their actual number is counted; until then the count stored in
    // the sprite's data is reported.
    info->AddInt("num_masks", s->m_masksExpanded ? static_cast<int32_t>(s->m_masks.size()) : s->m_dataMaskCount, 0);
    if (s->m_kind == SPRITE_BITMAP) {
        RValue frames = RValue_MakeUndefined();
        RValue_MakeNewArray(&frames);
        // Both limits apply: with a frame count of 4 but 3 page entries, three frames are visited
        // and the vector is not read past its end.
        for (int32_t f = 0; f < s->m_frameCount && f < static_cast<int32_t>(s->m_entries.size()); ++f) {
            const TexturePageEntry* e = s->m_entries[static_cast<size_t>(f)];
            // A frame without a page entry is skipped, but later frames keep their own index. If
            // entry 1 of three is null, the struct for frame 2 still goes to position 2, so
            // positions match sub-images.
            if (!e) continue;
            RValue frame = RValue_MakeUndefined();
            ZBObjectBase* o = Graphics_NewStruct(frame);
            // These are the entry's raw page measurements, not the fractions that sprite_get_uvs
            // returns.
            o->AddInt("x", e->sourceX, 0);
            o->AddInt("y", e->sourceY, 0);
            o->AddInt("w", e->sourceWidth, 0);
            o->AddInt("h", e->sourceHeight, 0);
            o->AddInt("x_offset", e->targetX, 0);
            o->AddInt("y_offset", e->targetY, 0);
            o->AddInt("crop_width", e->targetWidth, 0);
            o->AddInt("crop_height", e->targetHeight, 0);
            o->AddInt("original_width", e->fullWidth, 0);
            o->AddInt("original_height", e->fullHeight, 0);
            o->AddInt("texture", e->texture, 0);
            RValue_SetArrayElement(&frames, &frame, nullptr, f);
            RValue_Free(&frame);
        }
        info->AddValue("frames", &frames, 0);
        RValue_Free(&frames);
    }
    // The kind alone is not enough: a skeleton sprite whose skeleton object is absent gets the
    // common members and nothing more.
    if (s->m_kind == SPRITE_SKELETON && s->m_skeleton != nullptr) SpriteInfo_AddSkeleton(info, *s->m_skeleton);
    // The sprite's own nine-slice object (shared, not copied), or undefined when it has none.
    RValue nineSlice = RValue_MakeUndefined();
    if (s->m_nineSlice != nullptr) {
        // The value borrows the sprite's object by setting pointer and kind directly. It is
        // therefore not freed after AddValue, unlike the arrays built above.
        nineSlice.obj = s->m_nineSlice;
        nineSlice.kind = KIND_OBJECT;
    }
    info->AddValue("nineslice", &nineSlice, 0);
    if (described) {
        // Like frame_speed above, these lists come from the sequence, so a sprite without one has
        // neither member.
        SpriteInfo_AddStructArray(info, "messages", timing.messages, [](ZBObjectBase* o, const SpriteSequenceInfo::Message& m) {
            o->AddReal("frame", m.frame, 0);
            o->AddString("message", m.text, 0);
        });
        SpriteInfo_AddStructArray(info, "frame_info", timing.frames, [](ZBObjectBase* o, const SpriteSequenceInfo::Frame& f) {
            o->AddReal("frame", f.frame, 0);
            o->AddInt("image_index", f.imageIndex, 0);
        });
    }
}
void F_TilesetGetTexture(BUILTIN_ARGS)
{
    const CBackground* b = Background_Get(I(args, 0));
    if (!b) VM_ThrowErrorText("Trying to get texture from non-existing background.");
    // A tileset without a page entry yields handle -1 instead of an error; an unknown tileset id
    // does raise one.
    const TextureHandle handle = b->entry ? TextureHandle_FromEntry(b->entry) : -1;
    RValue_Free(&result);
    result = RValue_MakePtr(reinterpret_cast<void*>(static_cast<intptr_t>(handle)));
}
void F_TilesetGetUvs(BUILTIN_ARGS)
{
    const CBackground* b = Background_Get(I(args, 0));
    if (!b) VM_ThrowErrorText("Trying to get texture from non-existing background.");
    // A missing page entry is passed on as null, which UvArray answers with its whole-texture
    // defaults.
    UvArray(result, b->entry);
}
void F_TilesetGetName(BUILTIN_ARGS)
{
    const CBackground* b = Background_Get(I(args, 0));
    // An unknown id gives the text "<undefined>" here, where the other two tileset queries raise
    // an error.
    Builtin_SetText(result, b ? b->name : std::string("<undefined>"));
}
void F_FontGetTexture(BUILTIN_ARGS)
{
    CFontQM* f = Font_Get(I(args, 0));
    if (!f) VM_ThrowErrorText("trying to get texture from non-existing font");
    RValue_Free(&result);
    result = RValue_MakePtr(reinterpret_cast<void*>(static_cast<intptr_t>(f->GetTexture())));
}
// Accepts a plain texture number or a pointer made by one of the get_texture built-ins.
// Classification reduces either to a texture index, which starts at -1, and the size query uses
// that index alone.
void F_TextureGetWidth(BUILTIN_ARGS)
{
    int32_t index = -1;
    const TexturePageEntry* entry = nullptr;
    TextureHandle_Classify(Arg_GetNumberOrPointer(args, 0), &index, &entry);
    Builtin_SetReal(result, Texture_GetWidthUV(index));
}
void F_TextureGetHeight(BUILTIN_ARGS)
{
    int32_t index = -1;
    const TexturePageEntry* entry = nullptr;
    TextureHandle_Classify(Arg_GetNumberOrPointer(args, 0), &index, &entry);
    Builtin_SetReal(result, Texture_GetHeightUV(index));
}
void F_TexturePreload(BUILTIN_ARGS)
{
    int32_t index = -1;
    // Preloading and priority work on a whole texture, so the page entry is not asked for and null
    // is passed in its place.
    TextureHandle_Classify(Arg_GetNumberOrPointer(args, 0), &index, nullptr);
    Texture_Preload(index);
}
void F_TextureSetPriority(BUILTIN_ARGS)
{
    int32_t index = -1;
    TextureHandle_Classify(Arg_GetNumberOrPointer(args, 0), &index, nullptr);
    Texture_SetPriority(index, I(args, 1));
}
void F_TextureGlobalScale(BUILTIN_ARGS)
{
    const int32_t scale = I(args, 0);
    // A power of two has one bit set, so it shares none with the number below it: 4 & 3 is 0 and
    // passes, 6 & 5 is 4 and is refused. The sign test must come first, because 0 would pass the
    // bit test and the smallest integer would overflow on subtraction.
    if (scale <= 0 || (scale & (scale - 1)) != 0)
        VM_ThrowErrorText("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    PNG_SetGlobalTextureScale(scale);
}
void F_TextureGetUvs(BUILTIN_ARGS)
{
    // Only a registered page entry is ever followed; any other number gives the whole-texture array.
    const TexturePageEntry* entry = nullptr;
    // The entry is dropped unless the handle is classified as an entry, so UvArray never reads
    // through a pointer made from an arbitrary number.
    if (TextureHandle_Classify(Arg_GetNumberOrPointer(args, 0), nullptr, &entry) != TextureHandleKind::Entry)
        entry = nullptr;
    UvArray(result, entry);
}

// ---- text

void F_DrawGetFont(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Text_GetFont());
}
// The font and alignment setters pass the number on without checking it here. The state belongs to
// the text code and applies to later drawing and measuring until it is changed.
void F_DrawSetFont(BUILTIN_ARGS)
{
    Text_SetFont(I(args, 0));
}
void F_DrawGetHAlign(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Text_GetHAlign());
}
void F_DrawSetHAlign(BUILTIN_ARGS)
{
    Text_SetHAlign(I(args, 0));
}
void F_DrawGetVAlign(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Text_GetVAlign());
}
void F_DrawSetVAlign(BUILTIN_ARGS)
{
    Text_SetVAlign(I(args, 0));
}
void F_StringWidth(BUILTIN_ARGS)
{
    // The -1 pair stands where string_width_ext passes the script's separation and width.
    // draw_text uses the same pair, so measuring and drawing are asked for the same layout.
    Builtin_SetReal(result, Text_Width(Arg_GetString(args, 0), -1, -1));
}
void F_StringHeight(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Text_Height(Arg_GetString(args, 0), -1, -1));
}
void F_StringWidthExt(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Text_Width(Arg_GetString(args, 0), I(args, 1), I(args, 2)));
}
void F_StringHeightExt(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Text_Height(Arg_GetString(args, 0), I(args, 1), I(args, 2)));
}
void F_DrawText(BUILTIN_ARGS)
{
    // Argument 2 goes through TextOf, so numbers and other values can be drawn directly, while the
    // measuring built-ins above fetch their argument as a string.
    Text_Draw(F(args, 0), F(args, 1), TextOf(&args[2]).c_str(), -1, -1);
}
void F_DrawTextExt(BUILTIN_ARGS)
{
    Text_Draw(F(args, 0), F(args, 1), TextOf(&args[2]).c_str(), I(args, 3), I(args, 4));
}
void F_DrawTextTransformed(BUILTIN_ARGS)
{
    // Arguments 3 to 5 are the two scales and the angle. With no separation or width in this form,
    // -1 fills both places.
    Text_DrawTransformed(F(args, 0), F(args, 1), TextOf(&args[2]).c_str(), -1, -1, F(args, 3), F(args, 4), F(args, 5));
}
void F_DrawTextExtTransformed(BUILTIN_ARGS)
{
    // Separation and width take positions 3 and 4 here, which moves the scales and the angle two
    // places along, to 5, 6 and 7.
    Text_DrawTransformed(F(args, 0), F(args, 1), TextOf(&args[2]).c_str(), I(args, 3), I(args, 4), F(args, 5),
                         F(args, 6), F(args, 7));
}
void F_DrawTextColour(BUILTIN_ARGS)
{
    // Four colours follow the text, one for each corner, and the alpha comes last. The script
    // passes this alpha explicitly, so the current draw alpha is not read here.
    Text_DrawColour(F(args, 0), F(args, 1), TextOf(&args[2]).c_str(), -1, -1, C(args, 3), C(args, 4), C(args, 5),
                    C(args, 6), F(args, 7));
}
void F_DrawTextTransformedColour(BUILTIN_ARGS)
{
    Text_DrawTransformedColour(F(args, 0), F(args, 1), TextOf(&args[2]).c_str(), -1, -1, F(args, 3), F(args, 4),
                               F(args, 5), C(args, 6), C(args, 7), C(args, 8), C(args, 9), F(args, 10));
}
void F_DrawTextExtColour(BUILTIN_ARGS)
{
    Text_DrawColour(F(args, 0), F(args, 1), TextOf(&args[2]).c_str(), I(args, 3), I(args, 4), C(args, 5), C(args, 6),
                    C(args, 7), C(args, 8), F(args, 9));
}
void F_DrawTextExtTransformedColour(BUILTIN_ARGS)
{
    // This is the fullest text form: layout in 3 and 4, scales and angle in 5 to 7, colours in 8
    // to 11 and alpha in 12. Its table row must therefore declare 13 arguments.
    Text_DrawTransformedColour(F(args, 0), F(args, 1), TextOf(&args[2]).c_str(), I(args, 3), I(args, 4), F(args, 5),
                               F(args, 6), F(args, 7), C(args, 8), C(args, 9), C(args, 10), C(args, 11), F(args, 12));
}

// ---- sprite drawing

void F_DrawSelf(BUILTIN_ARGS)
{
    // Without a calling instance there is nothing to draw, and the built-in returns without an
    // error.
    if (!self) return;
    CSprite* s = Sprite_Get(self->m_spriteIndex);
    if (!s) VM_ThrowErrorText("Trying to draw non-existing sprite.");
    // The image index is passed on without rounding, unlike the built-ins that go through
    // SubImage, and the transform, blend and alpha all come from the instance's own fields.
    s->Draw(self->GetImageIndex(), self->m_x, self->m_y, self->m_imageXScale, self->m_imageYScale, self->m_imageAngle,
            self->m_imageBlend, self->m_imageAlpha);
}
void F_DrawSprite(BUILTIN_ARGS)
{
    const int32_t frame = SubImage(self, args, 1);
    DrawableSprite(args, 0)->DrawSimple(frame, F(args, 2), F(args, 3));
}
void F_DrawSpriteExt(BUILTIN_ARGS)
{
    const int32_t frame = SubImage(self, args, 1);
    // Draw takes its frame as a float, but the value is already whole after SubImage.
    DrawableSprite(args, 0)->Draw(static_cast<float>(frame), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                  C(args, 7), F(args, 8));
}
void F_DrawSpritePos(BUILTIN_ARGS)
{
    CSprite* s = DrawableSprite(args, 0);
    RefuseKinds(s, "draw_sprite_pos");
    // Arguments 2 to 9 are four x and y pairs, one for each corner of the drawn shape, so no scale
    // or angle is passed. The blend is fixed and argument 10 is the alpha.
    s->DrawPos(I(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), F(args, 8),
               F(args, 9), 0xFFFFFFFFu, F(args, 10));
}
void F_DrawSpriteStretched(BUILTIN_ARGS)
{
    const int32_t frame = SubImage(self, args, 1);
    // White leaves the sprite's colours unchanged, and the current draw alpha replaces the
    // argument that the _ext form takes. Neither form refuses vector or skeleton sprites.
    DrawableSprite(args, 0)->DrawStretched(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), 0xFFFFFF,
                                           Graphics_GetAlpha());
}
void F_DrawSpriteStretchedExt(BUILTIN_ARGS)
{
    const int32_t frame = SubImage(self, args, 1);
    DrawableSprite(args, 0)->DrawStretched(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                                           F(args, 7));
}
void F_DrawSpritePart(BUILTIN_ARGS)
{
    const int32_t frame = SubImage(self, args, 1);
    CSprite* s = DrawableSprite(args, 0);
    RefuseKinds(s, "draw_sprite_part");
    // Arguments 2 to 5 select the part of the sprite and 6 and 7 its position. The plain form
    // fixes both scales at 1.
    s->DrawPart(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), 1, 1, 0xFFFFFF,
                Graphics_GetAlpha());
}
void F_DrawSpritePartExt(BUILTIN_ARGS)
{
    const int32_t frame = SubImage(self, args, 1);
    CSprite* s = DrawableSprite(args, 0);
    RefuseKinds(s, "draw_sprite_part_ext");
    s->DrawPart(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), F(args, 8), F(args, 9),
                C(args, 10), F(args, 11));
}
void F_DrawSpriteGeneral(BUILTIN_ARGS)
{
    const int32_t frame = SubImage(self, args, 1);
    CSprite* s = DrawableSprite(args, 0);
    RefuseKinds(s, "draw_sprite_general");
    // After the part, position, scales and angle come four corner colours in 11 to 14 and the
    // alpha in 15.
    s->DrawGeneral(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), F(args, 8),
                   F(args, 9), F(args, 10), C(args, 11), C(args, 12), C(args, 13), C(args, 14), F(args, 15));
}
void F_DrawSpriteTiled(BUILTIN_ARGS)
{
    // The room test comes before the sprite lookup, so outside a room even an unknown sprite id
    // raises no error.
    if (!InRoom()) return;
    const int32_t frame = SubImage(self, args, 1);
    // Both true flags ask for tiling across and down, and the area runs from 0, 0 to the room's
    // width and height.
    DrawableSprite(args, 0)->DrawTiled(frame, F(args, 2), F(args, 3), 1, 1, true, true, 0, 0,
                                       static_cast<float>(Run_Room->m_width), static_cast<float>(Run_Room->m_height),
                                       0xFFFFFF, Graphics_GetAlpha());
}
void F_DrawSpriteTiledExt(BUILTIN_ARGS)
{
    if (!InRoom()) return;
    const int32_t frame = SubImage(self, args, 1);
    DrawableSprite(args, 0)->DrawTiled(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), true, true, 0, 0,
                                       static_cast<float>(Run_Room->m_width), static_cast<float>(Run_Room->m_height),
                                       C(args, 6), F(args, 7));
}

// ---- surfaces

int32_t ExistingSurface(Args args)
{
    // Checks the surface id in argument 0 and returns it, so the call can sit directly in a
    // drawing call's argument list. A missing surface raises the error before the drawing function
    // is entered.
    const int32_t id = I(args, 0);
    if (!Surface_Exists(id)) VM_ThrowErrorText("Trying to use non-existing surface.");
    return id;
}
void F_DrawSurface(BUILTIN_ARGS)
{
    // Surface_Draw takes a set of corner colours rather than one colour and an alpha, so white and
    // the current draw alpha are combined first.
    Surface_Draw(ExistingSurface(args), F(args, 1), F(args, 2),
                 Graphics_GetQuadColours(0xFFFFFF, Graphics_GetAlpha()));
}
void F_DrawSurfaceExt(BUILTIN_ARGS)
{
    Surface_DrawExt(ExistingSurface(args), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                    F(args, 7));
}
void F_DrawSurfaceStretched(BUILTIN_ARGS)
{
    Surface_DrawStretched(ExistingSurface(args), F(args, 1), F(args, 2), F(args, 3), F(args, 4), 0xFFFFFF,
                          Graphics_GetAlpha());
}
void F_DrawSurfaceStretchedExt(BUILTIN_ARGS)
{
    Surface_DrawStretched(ExistingSurface(args), F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5),
                          F(args, 6));
}
void F_DrawSurfacePart(BUILTIN_ARGS)
{
    Surface_DrawPart(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), 1, 1, 0xFFFFFF,
                     Graphics_GetAlpha());
}
void F_DrawSurfacePartExt(BUILTIN_ARGS)
{
    Surface_DrawPart(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                     F(args, 8), C(args, 9), F(args, 10));
}
void F_DrawSurfaceGeneral(BUILTIN_ARGS)
{
    // The order matches draw_sprite_general without the sub-image, so each later argument sits one
    // place earlier: colours in 10 to 13 and alpha in 14.
    Surface_DrawGeneral(ExistingSurface(args), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                        F(args, 7), F(args, 8), F(args, 9), C(args, 10), C(args, 11), C(args, 12), C(args, 13),
                        F(args, 14));
}
void F_DrawSurfaceTiled(BUILTIN_ARGS)
{
    if (!InRoom()) return;
    // The tiled area is the room's, not that of the surface or the view, which is why a room is
    // required above.
    Surface_DrawTiled(ExistingSurface(args), F(args, 1), F(args, 2), 1, 1, true, true, 0, 0,
                      static_cast<float>(Run_Room->m_width), static_cast<float>(Run_Room->m_height), 0xFFFFFF,
                      Graphics_GetAlpha());
}
void F_DrawSurfaceTiledExt(BUILTIN_ARGS)
{
    if (!InRoom()) return;
    Surface_DrawTiled(ExistingSurface(args), F(args, 1), F(args, 2), F(args, 3), F(args, 4), true, true, 0, 0,
                      static_cast<float>(Run_Room->m_width), static_cast<float>(Run_Room->m_height), C(args, 5),
                      F(args, 6));
}

} // namespace

// Returns the table and writes its row count. The table is static, so the pointer stays valid
// after the return. Each row's number is the argument count, and it must cover the highest
// position the function reads: draw_sprite_general reads args[15] and declares 16. The color and
// colour spellings share one function.
const BuiltinTableEntry* Graphics_AssetBuiltinTable(size_t* count)
{
    static const BuiltinTableEntry table[] = {
        {"sprite_get_uvs", F_SpriteGetUvs, 2},
        {"font_get_uvs", F_FontGetUvs, 2},
        {"font_get_info", Builtin_FontGetInfo, 1},
        {"font_cache_glyph", Builtin_FontCacheGlyph, 2},
        {"sprite_get_texture", F_SpriteGetTexture, 2},
        {"sprite_get_info", F_SpriteGetInfo, 1},
        {"font_get_texture", F_FontGetTexture, 1},
        {"texture_get_width", F_TextureGetWidth, 1},
        {"texture_get_height", F_TextureGetHeight, 1},
        {"texture_preload", F_TexturePreload, 1},
        {"texture_set_priority", F_TextureSetPriority, 2},
        {"texture_global_scale", F_TextureGlobalScale, 1},
        {"texture_get_uvs", F_TextureGetUvs, 1},
        {"draw_get_font", F_DrawGetFont, 0},
        {"draw_set_font", F_DrawSetFont, 1},
        {"draw_get_halign", F_DrawGetHAlign, 0},
        {"draw_set_halign", F_DrawSetHAlign, 1},
        {"draw_get_valign", F_DrawGetVAlign, 0},
        {"draw_set_valign", F_DrawSetVAlign, 1},
        {"string_width", F_StringWidth, 1},
        {"string_height", F_StringHeight, 1},
        {"string_width_ext", F_StringWidthExt, 3},
        {"string_height_ext", F_StringHeightExt, 3},
        {"draw_text", F_DrawText, 3},
        {"draw_text_ext", F_DrawTextExt, 5},
        {"draw_text_transformed", F_DrawTextTransformed, 6},
        {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8},
        {"draw_text_color", F_DrawTextColour, 8},
        {"draw_text_colour", F_DrawTextColour, 8},
        {"draw_text_transformed_color", F_DrawTextTransformedColour, 11},
        {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11},
        {"draw_text_ext_color", F_DrawTextExtColour, 10},
        {"draw_text_ext_colour", F_DrawTextExtColour, 10},
        {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13},
        {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13},
        {"draw_self", F_DrawSelf, 0},
        {"draw_sprite", F_DrawSprite, 4},
        {"draw_sprite_ext", F_DrawSpriteExt, 9},
        {"draw_sprite_pos", F_DrawSpritePos, 11},
        {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
        {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
        {"draw_sprite_part", F_DrawSpritePart, 8},
        {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
        {"draw_sprite_general", F_DrawSpriteGeneral, 16},
        {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
        {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
        {"draw_surface", F_DrawSurface, 3},
        {"draw_surface_ext", F_DrawSurfaceExt, 8},
        {"draw_surface_stretched", F_DrawSurfaceStretched, 5},
        {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7},
        {"draw_surface_part", F_DrawSurfacePart, 7},
        {"draw_surface_part_ext", F_DrawSurfacePartExt, 11},
        {"draw_surface_general", F_DrawSurfaceGeneral, 15},
        {"draw_surface_tiled", F_DrawSurfaceTiled, 3},
        {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

void InitGraphicsAssetFunctions()
{
    size_t count = 0;
    const BuiltinTableEntry* table = Graphics_AssetBuiltinTable(&count);
    // The same count variable is overwritten by the next table call, so this table has to be
    // registered before that call is made.
    Code_Function_AddTable(table, count);
    // The skeleton group follows the surface drawing.
    const BuiltinTableEntry* skeletons = Graphics_SkeletonBuiltinTable(&count);
    Code_Function_AddTable(skeletons, count);
}

void InitSpriteFontResourceFunctions()
{
    const GeneralInfo& info = GeneralInfo_Get();
    // The sprite table is built to suit the game's settings, which is why it is a vector and not a
    // fixed array. It is destroyed when this function returns, so registration must not keep a
    // pointer to its rows.
    const std::vector<BuiltinTableEntry> sprites = Graphics_SpriteResourceTable(info.compatibility != 700, info.newerTool);
    Code_Function_AddTable(sprites.data(), sprites.size());
    size_t count = 0;
    // Texture group built-ins are registered just when the newerTool flag is set. Otherwise their
    // names are not added here.
    if (GeneralInfo_Get().newerTool) {
        const BuiltinTableEntry* textures = Graphics_TextureGroupBuiltinTable(&count);
        Code_Function_AddTable(textures, count);
    }
    const BuiltinTableEntry* fonts = Graphics_FontResourceTable(&count);
    Code_Function_AddTable(fonts, count);
}

// Kept apart from the main table so that these three names are registered by their own Init
// function. Calling InitGraphicsAssetFunctions does not add them.
const BuiltinTableEntry kTilesetTextureBuiltins[] = {
    {"tileset_get_texture", F_TilesetGetTexture, 1},
    {"tileset_get_uvs", F_TilesetGetUvs, 1},
    {"tileset_get_name", F_TilesetGetName, 1},
};

void InitTilesetTextureFunctions()
{
    Code_Function_AddTable(kTilesetTextureBuiltins);
}

// Native counterpart of draw_sprite_ext, with typed parameters in place of script values. A
// negative sub-image again means the instance's image index, here cut toward zero by the cast, and
// an unknown sprite raises an error that includes its id.
void Graphics_DrawSpriteExt(CInstance* self, int32_t sprite, int32_t subImage, float x, float y, float xscale,
                            float yscale, float angle, uint32_t colour, float alpha)
{
    if (subImage < 0 && self != nullptr) subImage = static_cast<int32_t>(self->GetImageIndex());
    CSprite* s = Sprite_Get(sprite);
    if (!s) VM_ThrowError("Unable to render sprite %d\n", sprite);
    // The mask keeps the low 24 bits, so 0xFF123456 is drawn as 0x123456. Opacity comes from the
    // separate alpha parameter.
    s->Draw(static_cast<float>(subImage), x, y, xscale, yscale, angle, colour & 0xFFFFFF, alpha);
}

// This and the two alignment setters below use the same text calls as the script built-ins, so a
// native caller changes the state that scripts draw with. A caller that needs the script's
// settings kept has to restore them itself.
void Graphics_DrawSetFont(int32_t font)
{
    Text_SetFont(font);
}
void Graphics_DrawSetHAlign(int32_t align)
{
    Text_SetHAlign(align);
}
void Graphics_DrawSetVAlign(int32_t align)
{
    Text_SetVAlign(align);
}
