/*
 * Each routine here takes an asset index, looks the asset up, and either copies facts out of it or
 * forwards a draw call to it. A missing asset is not an error: queries answer false or zeros, and
 * draws do nothing. Graphics_InstallServices puts these routines into the service tables of the
 * effects, instances, room drawing, layers and rooms, so it has to run before those areas ask for
 * an asset. Graphics_FreeAssets is the other end, dropping the assets first and the textures they
 * refer to last.
 */
#include "graphics/GraphicsServices.h"

#include "core/CInstance.h"
#include "core/InstanceServices.h"
#include "datafile/ChunkReading.h"
#include "graphics/Background.h"
#include "graphics/Font.h"
#include "graphics/PreciseCollision.h"
#include "graphics/SkeletonSprite.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "graphics/Text.h"
#include "graphics/TextureGroups.h"
#include "render/TexturePageEntry.h"
#include "graphics/TexturePageQuads.h"
#include "graphics/TextureDebugLog.h"
#include "render/TextureTable.h"
#include "render/Effects.h"
#include "room/Cameras.h"
#include "room/LayerServices.h"
#include "room/RoomDrawServices.h"
#include "room/RoomServices.h"

#include <climits>

namespace {

// The byte count is capped because the texture call takes it signed: 3,000,000,000 available bytes
// are passed as 2,147,483,647, where a plain cast would give a negative bound. Any non-zero
// scalable counts as true.
int32_t CreatePage(const uint8_t* data, uint32_t available, uint32_t scalable, uint32_t mipCount)
{
    const int32_t bound = available > INT32_MAX ? INT32_MAX : static_cast<int32_t>(available);
    return Texture_CreateFromImageBlock(data, bound, scalable != 0, static_cast<int32_t>(mipCount));
}

// On a missing sprite the result is false and *out keeps what it held, so callers must test the
// result before reading it.
bool GetSpriteInfo(int32_t index, InstanceSpriteInfo* out)
{
    const CSprite* s = Sprite_Get(index);
    if (!s) return false;
    out->frameCount = s->m_frameCount;
    out->width = s->m_width;
    out->height = s->m_height;
    out->originX = s->m_xorigin;
    out->originY = s->m_yorigin;
    out->bboxLeft = s->m_bboxLeft;
    out->bboxTop = s->m_bboxTop;
    out->bboxRight = s->m_bboxRight;
    out->bboxBottom = s->m_bboxBottom;
    out->precise = s->m_precise;
    out->rotated = s->m_rotatedBox;
    out->nineSliceEnabled = s->NineSliceEnabled();
    return true;
}

void ScaledBBox(int32_t index, float xs, float ys, int32_t* l, int32_t* t, int32_t* r, int32_t* b)
{
    const CSprite* s = Sprite_Get(index);
    // There is no result to test here, so a missing sprite is reported as a box of four zeros.
    if (!s) {
        *l = *t = *r = *b = 0;
        return;
    }
    s->GetScaledBBox(xs, ys, l, t, r, b);
}

void DrawInstance(CInstance* instance, bool simple)
{
    CSprite* s = Sprite_Get(instance->m_spriteIndex);
    if (!s) return;
    if (simple)
        s->DrawInstanceSimple(instance);
    else
        s->DrawInstance(instance);
}

void DrawSprite(int32_t sprite, int32_t frame, float x, float y, float xs, float ys, float angle, uint32_t blend,
                float alpha)
{
    if (CSprite* s = Sprite_Get(sprite)) s->Draw(static_cast<float>(frame), x, y, xs, ys, angle, blend, alpha);
}

void DrawSpritePart(int32_t sprite, int32_t frame, int32_t left, int32_t top, int32_t width, int32_t height, float x,
                    float y, float xs, float ys, uint32_t blend, float alpha)
{
    if (CSprite* s = Sprite_Get(sprite))
        s->DrawPart(frame, static_cast<float>(left), static_cast<float>(top), static_cast<float>(width),
                    static_cast<float>(height), x, y, xs, ys, blend, alpha);
}

// Layer backgrounds tile with the sprite's origin taken as (0, 0).
void DrawSpriteTiled(int32_t sprite, int32_t frame, float x, float y, float xs, float ys, bool htiled, bool vtiled,
                     float areaX, float areaY, float areaWidth, float areaHeight, uint32_t blend, float alpha)
{
    CSprite* s = Sprite_Get(sprite);
    if (!s) return;
    // The origin lives in the sprite that every user of this index shares, so it is saved, zeroed
    // for this one draw and put back.
    const int32_t ox = s->m_xorigin, oy = s->m_yorigin;
    s->m_xorigin = s->m_yorigin = 0;
    if (!htiled && !vtiled)
        s->Draw(static_cast<float>(frame), x, y, xs, ys, 0, blend, alpha);
    else
        s->DrawTiled(frame, x, y, xs, ys, htiled, vtiled, areaX, areaY, areaWidth, areaHeight, blend, alpha);
    // Must be reached on every path after the zeroing: a return in between would leave later users
    // of the sprite working from origin (0, 0).
    s->m_xorigin = ox;
    s->m_yorigin = oy;
}

bool SpriteSize(int32_t sprite, int32_t* width, int32_t* height)
{
    const CSprite* s = Sprite_Get(sprite);
    if (!s) return false;
    *width = s->m_width;
    *height = s->m_height;
    return true;
}

void DrawBackgroundTiled(int32_t background, float x, float y, bool htiled, bool vtiled, float areaX, float areaY,
                         float areaWidth, float areaHeight, float xs, float ys, uint32_t blend, float alpha)
{
    if (const CBackground* b = Background_Get(background))
        b->DrawTiled(x, y, xs, ys, htiled, vtiled, areaX, areaY, areaWidth, areaHeight, blend, alpha);
}

void DrawBackgroundPart(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, float x, float y,
                        float xs, float ys, uint32_t blend, float alpha)
{
    if (const CBackground* b = Background_Get(background))
        b->DrawPart(static_cast<float>(left), static_cast<float>(top), static_cast<float>(width),
                    static_cast<float>(height), x, y, xs, ys, blend, alpha);
}

bool TilesetInfo(int32_t tileset, TilesetDrawInfo* out)
{
    const CBackground* b = Background_Get(tileset);
    // A tileset without a page entry or a texture cannot be drawn, so it is reported like a
    // missing one, with *out untouched.
    if (!b || !b->entry) return false;
    const TexturePageEntry* e = b->entry;
    const CTexture* t = Texture_Get(e->texture);
    if (!t) return false;
    *out = TilesetDrawInfo{};
    out->tileWidth = b->tileWidth;
    out->tileHeight = b->tileHeight;
    out->borderX = b->borderX;
    out->borderY = b->borderY;
    // Zero or negative counts are reported as 1, so a reader may divide by them.
    out->columns = b->columns > 0 ? b->columns : 1;
    out->framesPerTile = b->framesPerTile > 0 ? b->framesPerTile : 1;
    out->animation = b->tileIds;
    // Counted in table entries: 48 tiles of 4 frames give 192. The stored frame count is used
    // here, not the raised one above, and without a table the length is 0.
    out->animationLength = b->tileIds ? b->tileCount * b->framesPerTile : 0;
    out->texture = t->texture;
    out->trimmed = e->targetX != 0 || e->targetY != 0 || e->targetWidth != e->fullWidth ||
                   e->targetHeight != e->fullHeight;
    // Page pixels per tileset pixel: a 1024-wide area stored as 512 gives 0.5. An empty width
    // falls back to 1 instead of dividing by zero.
    const float rx = e->targetWidth > 0 ? static_cast<float>(e->sourceWidth) / e->targetWidth : 1.0f;
    const float ry = e->targetHeight > 0 ? static_cast<float>(e->sourceHeight) / e->targetHeight : 1.0f;
    // Coordinates of the stored rectangle's corner; the trim offset is not part of them, only
    // flagged in trimmed.
    out->u0 = e->sourceX * t->texelWidth;
    out->v0 = e->sourceY * t->texelHeight;
    // The step for one tileset pixel, so x pixels into the stored area lies at u0 + x * uPerPixel.
    out->uPerPixel = t->texelWidth * rx;
    out->vPerPixel = t->texelHeight * ry;
    return true;
}

void DrawTilePart(int32_t tileset, float left, float top, float width, float height, float x, float y, float xs,
                  float ys, float angle)
{
    // The angle arrives in degrees and goes on in radians, so 90 becomes about 1.5708; the tile is
    // drawn with a white blend at full alpha, as no colour is passed in.
    if (const CBackground* b = Background_Get(tileset))
        TPE_DrawPart(b->entry, left, top, width, height, x, y, xs, ys, angle * 3.1415927f / 180.0f, 0xFFFFFF, 1.0f);
}

// The animation facts of a tileset for the layers' per-step animation: frames per tile and the time of one.
bool LayerTileset(int32_t tileset, LayerTilesetInfo* out)
{
    const CBackground* b = Background_Get(tileset);
    if (b == nullptr) return false;
    *out = LayerTilesetInfo{};
    out->tileWidth = b->tileWidth;
    out->tileHeight = b->tileHeight;
    out->tileCount = b->tileCount;
    out->frameCount = b->framesPerTile;
    out->frameTimeMicros = b->frameValue;
    return true;
}

bool BackgroundSize(int32_t index, int32_t* width, int32_t* height)
{
    const CBackground* b = Background_Get(index);
    if (b == nullptr) return false;
    *width = b->width;
    *height = b->height;
    return true;
}

} // namespace

namespace {

// A sampler parameter's sprite: the texture of its first frame and its size (bitmap sprites only).
bool EffectSpriteTexture(int32_t index, GRTexture** texture, int32_t* width, int32_t* height)
{
    const CSprite* s = Sprite_Get(index);
    if (s == nullptr || s->m_kind == SPRITE_VECTOR || s->m_kind == SPRITE_SKELETON) return false;
    *texture = Texture_GetGRTexture(s->FrameTextureIndex(0));
    *width = s->m_width;
    *height = s->m_height;
    return true;
}

void ActiveCameraOffset(float* x, float* y)
{
    // Without an active camera the offset is (0, 0), the same as a view at the room's corner.
    const CViewCamera* camera = g_CameraManager.GetActiveCamera();
    *x = camera != nullptr ? camera->GetViewX() : 0.0f;
    *y = camera != nullptr ? camera->GetViewY() : 0.0f;
}

} // namespace

void Graphics_InstallServices()
{
    GameData_SetTextureCreator(CreatePage);
    Texture_InstallDebugLog();
    // Built new rather than fetched, so setting it replaces the effects' whole table.
    EffectServices effects;
    effects.spriteFind = Sprite_Find;
    effects.spriteTexture = EffectSpriteTexture;
    effects.cameraOffset = ActiveCameraOffset;
    Effects_SetServices(effects);

    // The current table is fetched, only the entries named here are replaced, and the result is
    // set again, so entries filled in by other areas survive. The room drawing, layer and room
    // tables below are handled the same way.
    InstanceServices instances = Instance_Services();
    instances.getSprite = GetSpriteInfo;
    instances.scaledBBox = ScaledBBox;
    instances.preciseShape = Sprite_PreciseShape;
    instances.preciseInstances = Sprite_PreciseCollision;
    instances.freeSkeleton = Skeleton_FreeInstance;
    instances.skeletonBox = Skeleton_InstanceBox;
    instances.skeletonShape = Skeleton_InstanceShape;
    instances.hasSkeleton = Skeleton_InstanceHasSkeleton;
    instances.skeletonInstances = Skeleton_InstancesCollide;
    instances.copySkeleton = Skeleton_CopyInstance;
    Instance_SetServices(&instances);

    RoomDrawServices draw = RoomDraw_Services();
    draw.spriteExists = Sprite_Exists;
    draw.drawInstance = DrawInstance;
    draw.drawSprite = DrawSprite;
    draw.drawSpritePart = DrawSpritePart;
    draw.drawSpriteTiled = DrawSpriteTiled;
    draw.spriteSize = SpriteSize;
    draw.backgroundExists = Background_Exists;
    draw.drawBackgroundTiled = DrawBackgroundTiled;
    draw.drawBackgroundPart = DrawBackgroundPart;
    draw.tileset = TilesetInfo;
    draw.drawTilePart = DrawTilePart;
    RoomDraw_SetServices(draw);

    LayerServices layers = Layer_Services();
    layers.spriteFrameCount = Sprite_GetFrameCount;
    layers.tileset = LayerTileset;
    Layer_SetServices(&layers);

    RoomServices rooms = Room_Services();
    rooms.backgroundSize = BackgroundSize;
    Room_SetServices(&rooms);
}

void Graphics_FreeAssets()
{
    Text_Free();
    Font_FreeAll();
    Sprite_FreeAll();
    Background_FreeAll();
    TextureGroup_FreeAll();
    EmbeddedImage_FreeAll();
    // Sprites and backgrounds refer to page entries, so the entry registry is cleared only after
    // they are gone.
    TexturePageEntry_ClearRegistry();
    // The pages' textures go while the device that made them is still there; the next pass starts its table
    // afresh.
    Texture_FreeAll();
}
