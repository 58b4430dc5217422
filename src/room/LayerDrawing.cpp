/*
 * Draws the current room for one view and holds the drawing helpers that scripts and layers share.
 * DrawTheRoom stores the cull rectangle, clears, runs the event before the room, then either walks
 * the layers or, in a room without layers, merges instances, tiles and particles by depth, and
 * ends with the event after the room. Sprites, backgrounds, tilesets, particles and sequences are
 * reached through one table of service functions, where an entry may be null and its drawing is
 * then skipped. Plain tilemap tiles and colour fills are written straight into the vertex builder,
 * so flushes and matrix changes must keep their order.
 */
#include "room/LayerDrawing.h"

#include "platform/SeamRegistry.h"

#include <algorithm>
#include <cmath>

#include "core/CInstance.h"
#include "core/GCHeap.h"
#include "core/GCObjectContainer.h"
#include "core/RoutineTypes.h"
#include "datafile/GeneralInfo.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/TypeConversion.h"
#include "render/Effects.h"
#include "render/GRDevice.h"
#include "render/MatrixStore.h"
#include "render/PlatformTextures.h"
#include "render/RenderClear.h"
#include "render/RenderStateManager.h"
#include "render/ShaderBuiltins.h"
#include "render/VertexBuilder.h"
#include "render/View2D.h"
#include "room/Cameras.h"
#include "room/EventDispatch.h"
#include "room/FrameDrawing.h"
#include "room/LayerBuiltins.h"
#include "room/Layers.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "room/RoomDrawServices.h"
#include "script/Scripts.h"

namespace {

// Answer used when the particle services are not set. It lies below ParticlesExhausted, so loops
// testing for depths above that limit stop on it.
constexpr float NoParticles = -1e9f;
constexpr float ParticlesExhausted = -1e8f;

RoomDrawServices g_services;
SEAM_REGISTER(g_services);
// Set by Draw_Instance only while an instance's Draw event runs, and null outside such an event.
CInstance* g_currentDrawInstance = nullptr;
// Created on first use by Layer_ScriptInstance and null again after Layer_ReleaseScriptInstance.
CInstance* g_layerScriptInstance = nullptr;

bool Drawable(const CInstance* instance)
{
    return instance->Has(INSTANCE_VISIBLE) && !instance->Has(INSTANCE_DOOMED) && !instance->Has(INSTANCE_DEACTIVATED);
}

bool SpriteExists(int32_t sprite)
{
    return g_services.spriteExists != nullptr && g_services.spriteExists(sprite);
}

bool BackgroundExists(int32_t background)
{
    return g_services.backgroundExists != nullptr && g_services.backgroundExists(background);
}

// Whether the rectangle from (x, y) to (x + width x xscale, y + height x yscale) meets the cull rectangle.
bool MeetsCull(const int32_t cull[4], float x, float y, int32_t width, int32_t height, float xscale, float yscale)
{
    // A negative scale puts the second corner before the first, so the edges are sorted before the
    // test. With x 100, width 32 and xscale -1 the span is 68 to 100. A rectangle that only
    // touches the cull edge still counts as meeting it.
    float x2 = x + static_cast<float>(width) * xscale;
    float y2 = y + static_cast<float>(height) * yscale;
    float left = std::min(x, x2), right = std::max(x, x2);
    float top = std::min(y, y2), bottom = std::max(y, y2);
    return !(right < static_cast<float>(cull[0]) || left > static_cast<float>(cull[2]) ||
             bottom < static_cast<float>(cull[1]) || top > static_cast<float>(cull[3]));
}

float ParticleMaxDepth()
{
    return g_services.particleMaxDepth != nullptr ? g_services.particleMaxDepth() : NoParticles;
}

// Steps the particle loops from one depth to the next lower one. Those loops end only when the
// answer is no longer above ParticlesExhausted, so the service must return falling depths.
float ParticleNextDepth(float depth)
{
    return g_services.particleMaxDepthBelow != nullptr ? g_services.particleMaxDepthBelow(depth) : NoParticles;
}

void DrawParticlesAt(float depth)
{
    if (g_services.particleDrawAtDepth != nullptr) g_services.particleDrawAtDepth(depth);
}

void SetLayerDepth(const CRoomLayer* layer)
{
    if (Layer_IsDrawDepthForced()) {
        GR_SetDrawDepth(Layer_ForcedDrawDepth());
    } else {
        GR_SetDrawDepth(static_cast<float>(layer->m_depth));
    }
}

// Previous instance in the active list (towards the head), skipping what cannot be drawn.
CInstance* PreviousDrawable(CInstance* instance)
{
    // An instance that can be drawn is returned itself, so a caller must pass its m_roomPrev to
    // move on. Null passes through and marks the end of the list.
    while (instance != nullptr && !Drawable(instance))
        instance = instance->m_roomPrev;
    return instance;
}

// The texture coordinates of a tile frame and the four corners its data word asks for.
struct TileCorners
{
    float lt[2], rt[2], lb[2], rb[2];
};

// Frames lie in a grid, row by row, each with a border on all four sides. With 8 columns, 16 by 16
// tiles and borders of 2, frame 10 is column 2, row 1, so left is 2 * 20 + 2 = 42 and top is 1 *
// 20 + 2 = 22.
TileCorners CornersFor(const TilesetDrawInfo& info, int32_t frame, uint32_t data)
{
    // At least one column, so that the division and remainder below never divide by zero.
    int32_t columns = std::max(1, info.columns);
    int32_t column = frame % columns;
    int32_t row = frame / columns;
    float left = static_cast<float>(column * (info.tileWidth + 2 * info.borderX) + info.borderX);
    float top = static_cast<float>(row * (info.tileHeight + 2 * info.borderY) + info.borderY);
    float uL = info.u0 + left * info.uPerPixel;
    float uR = info.u0 + (left + static_cast<float>(info.tileWidth)) * info.uPerPixel;
    float vT = info.v0 + top * info.vPerPixel;
    float vB = info.v0 + (top + static_cast<float>(info.tileHeight)) * info.vPerPixel;
    // Mirror and flip are applied before the turn. Swapping the coordinates after choosing the
    // rotated corners would give another picture when only one of the two is set.
    if (data & TILE_MIRROR) std::swap(uL, uR);
    if (data & TILE_FLIP) std::swap(vT, vB);
    TileCorners c;
    if (data & TILE_ROTATE) {
        // A quarter turn clockwise: the picture's bottom left goes to the top left corner and its
        // top left to the top right. The quad itself keeps the tile's width and height, so a tile
        // that is not square is stretched to fit.
        c = TileCorners{{uL, vB}, {uL, vT}, {uR, vB}, {uR, vT}};
    } else {
        c = TileCorners{{uL, vT}, {uR, vT}, {uL, vB}, {uR, vB}};
    }
    return c;
}

void PutVertex(TexturedVertex& v, float x, float y, float z, const float uv[2])
{
    v.x = x;
    v.y = y;
    v.z = z;
    // Opaque white leaves the texture's own colours and alpha unchanged.
    v.colour = 0xFFFFFFFFu;
    v.u = uv[0];
    v.v = uv[1];
}

// Writes two triangles that share the edge from top right to bottom left. The caller must have
// room for six vertices at v.
void WriteTileQuad(TexturedVertex* v, const TilesetDrawInfo& info, int32_t frame, uint32_t data, float x, float y,
                   float depth)
{
    TileCorners c = CornersFor(info, frame, data);
    float x2 = x + static_cast<float>(info.tileWidth);
    float y2 = y + static_cast<float>(info.tileHeight);
    PutVertex(v[0], x, y, depth, c.lt);
    PutVertex(v[1], x2, y, depth, c.rt);
    PutVertex(v[2], x, y2, depth, c.lb);
    PutVertex(v[3], x, y2, depth, c.lb);
    PutVertex(v[4], x2, y, depth, c.rt);
    PutVertex(v[5], x2, y2, depth, c.rb);
}

// The tile frame of a data word at an animation frame; 0 (nothing to draw) for an empty tile or a frame outside
// the tileset's table.
int32_t TileFrame(const TilesetDrawInfo& info, uint32_t data, int32_t animationFrame)
{
    // Held in 64 bits so that the product with the frames per tile cannot overflow before the
    // range check.
    int64_t index = data & TILE_INDEX_MASK;
    if (index == 0 || info.animation == nullptr) return 0;
    int32_t perTile = std::max(1, info.framesPerTile);
    int32_t frame = animationFrame % perTile;
    if (frame < 0) frame += perTile; // a negative frame must not index before the tile's entries
    // With 4 frames per tile, tile 5 at animation frame -1 gives remainder -1, corrected to 3, and
    // slot 5 * 4 + 3 = 23, which needs a table of at least 24 entries.
    int64_t slot = index * perTile + frame;
    if (slot < 0 || slot >= info.animationLength) return 0;
    return info.animation[slot];
}

// One tile of a trimmed tileset image through the tileset's owner: mirrored, flipped and turned as the word asks.
void DrawTrimmedTile(int32_t tileset, const TilesetDrawInfo& info, int32_t frame, uint32_t data, float x, float y)
{
    if (g_services.drawTilePart == nullptr) return;
    int32_t columns = std::max(1, info.columns);
    float left = static_cast<float>((frame % columns) * (info.tileWidth + 2 * info.borderX) + info.borderX);
    float top = static_cast<float>((frame / columns) * (info.tileHeight + 2 * info.borderY) + info.borderY);
    bool mirror = (data & TILE_MIRROR) != 0, flip = (data & TILE_FLIP) != 0, rotate = (data & TILE_ROTATE) != 0;
    // Negative scales and the turn act around the draw position and would move the tile out of its
    // cell, so the offset brings it back. Turned clockwise, a 16 by 24 tile reaches 24 to the left
    // of that point, so offsetX is 24. A flip already sends it to the right and needs 0, while a
    // mirror sends it upwards and needs offsetY 16.
    float offsetX, offsetY;
    if (!rotate) {
        offsetX = mirror ? static_cast<float>(info.tileWidth) : 0.0f;
        offsetY = flip ? static_cast<float>(info.tileHeight) : 0.0f;
    } else {
        offsetX = flip ? 0.0f : static_cast<float>(info.tileHeight);
        offsetY = mirror ? static_cast<float>(info.tileWidth) : 0.0f;
    }
    g_services.drawTilePart(tileset, left, top, static_cast<float>(info.tileWidth),
                            static_cast<float>(info.tileHeight), x + offsetX, y + offsetY, mirror ? -1.0f : 1.0f,
                            flip ? -1.0f : 1.0f, rotate ? -90.0f : 0.0f);
}

// DrawTheRoom calls this twice, for the slots behind the room's contents and later for those in
// front. Run_Room must be set. The cull corners are passed on as a position and a size.
void DrawLegacyBackgrounds(const int32_t cull[4], bool foregrounds)
{
    if (g_services.drawBackgroundTiled == nullptr) return;
    for (CRoomBackground* slot : Run_Room->m_backgrounds) {
        if (slot == nullptr || !slot->visible || slot->foreground != foregrounds) continue;
        if (!BackgroundExists(slot->backgroundIndex)) continue;
        g_services.drawBackgroundTiled(slot->backgroundIndex, slot->x, slot->y, slot->tileHorizontally,
                                       slot->tileVertically, static_cast<float>(cull[0]), static_cast<float>(cull[1]),
                                       static_cast<float>(cull[2] - cull[0]), static_cast<float>(cull[3] - cull[1]),
                                       slot->xscale, slot->yscale, slot->blend, slot->alpha);
    }
}

// Draws one element by its m_type. The casts are unchecked, so m_type must match the element's
// real class. The caller must end its walk over the layer once stop is set.
void DrawLayerElement(const int32_t cull[4], CRoomLayer* layer, CLayerElement* element, bool* stop)
{
    switch (element->m_type) {
    case LAYER_ELEMENT_BACKGROUND:
        Layer_DrawBackgroundElement(cull, layer, element);
        break;
    case LAYER_ELEMENT_INSTANCE: {
        CInstance* instance = static_cast<CLayerInstanceElement*>(element)->m_instance;
        if (instance == nullptr) break;
        if (instance->Has(INSTANCE_DEACTIVATED)) {
            *stop = true; // the deactivated instance elements form the tail of the list
            break;
        }
        // A hidden or doomed instance is only passed over. Unlike a deactivated one it does not
        // end the walk, because drawable instances may follow it.
        if (Drawable(instance) && !instance->Has(INSTANCE_BY_SEQUENCE) && instance->m_objectType != nullptr)
            Draw_Instance(instance);
        break;
    }
    case LAYER_ELEMENT_OLD_TILEMAP: {
        auto* old = static_cast<CLayerOldTilemapElement*>(element);
        for (LayerTileBlock* block = old->m_firstBlock; block != nullptr; block = block->m_next) {
            // The second limit keeps the loop inside the entries array even if count is larger
            // than the block can hold.
            for (int32_t i = 0; i < block->count && i < LAYER_TILE_BLOCK_ENTRIES; ++i) {
                const LayerTileEntry& t = block->entries[i];
                if (!t.visible || !MeetsCull(cull, t.x, t.y, t.sourceWidth, t.sourceHeight, t.xscale, t.yscale))
                    continue;
                // On layers the tile's background index is looked up among the sprites, whereas
                // Draw_LegacyMerged looks it up among the backgrounds.
                if (!SpriteExists(t.backgroundIndex) || g_services.drawSpritePart == nullptr) continue;
                g_services.drawSpritePart(t.backgroundIndex, 0, t.sourceLeft, t.sourceTop, t.sourceWidth,
                                          t.sourceHeight, layer->m_x + t.x, layer->m_y + t.y, t.xscale, t.yscale,
                                          t.blend, t.alpha);
            }
        }
        break;
    }
    case LAYER_ELEMENT_SPRITE: {
        auto* sprite = static_cast<CLayerSpriteElement*>(element);
        if (!SpriteExists(sprite->m_spriteIndex) || g_services.drawSprite == nullptr) break;
        // The image index is cut to a whole number, so 1.9 still shows image 1. No cull test is
        // made here.
        g_services.drawSprite(sprite->m_spriteIndex, static_cast<int32_t>(sprite->m_imageIndex),
                              sprite->m_x + layer->m_x, sprite->m_y + layer->m_y, sprite->m_xscale, sprite->m_yscale,
                              sprite->m_angle, sprite->m_blend, sprite->m_alpha);
        break;
    }
    case LAYER_ELEMENT_TILEMAP:
        // The zeros are placeholders: with a layer given, Layer_DrawTilemap works out position and
        // depth itself.
        Layer_DrawTilemap(cull, layer, static_cast<CLayerTilemapElement*>(element), 0.0f, 0.0f, 0.0f);
        break;
    case LAYER_ELEMENT_PARTICLE_SYSTEM:
        if (g_services.particleDrawSystem != nullptr)
            g_services.particleDrawSystem(static_cast<CLayerParticleElement*>(element)->m_systemId);
        break;
    case LAYER_ELEMENT_TILE: {
        auto* tile = static_cast<CLayerTileElement*>(element);
        if (!tile->m_visible || !MeetsCull(cull, tile->m_x, tile->m_y, tile->m_width, tile->m_height, tile->m_xscale,
                                           tile->m_yscale))
            break;
        if (!SpriteExists(tile->m_backgroundIndex) || g_services.drawSpritePart == nullptr) break;
        g_services.drawSpritePart(tile->m_backgroundIndex, 0, tile->m_sourceLeft, tile->m_sourceTop, tile->m_width,
                                  tile->m_height, layer->m_x + tile->m_x, layer->m_y + tile->m_y, tile->m_xscale,
                                  tile->m_yscale, tile->m_blend, tile->m_alpha);
        break;
    }
    case LAYER_ELEMENT_SEQUENCE:
        if (g_services.drawSequenceElement != nullptr)
            g_services.drawSequenceElement(cull, layer, static_cast<CLayerSequenceElement*>(element));
        break;
    default:
        break;
    }
}

} // namespace

// The whole table is copied, so later changes to the caller's struct have no effect here. A
// reference got earlier from RoomDraw_Services sees the new entries.
void RoomDraw_SetServices(const RoomDrawServices& services)
{
    g_services = services;
}

const RoomDrawServices& RoomDraw_Services()
{
    return g_services;
}

CInstance* Draw_CurrentInstance()
{
    return g_currentDrawInstance;
}

// Self for layer scripts in games without INFO_SCRIPT_OBJECTS. It is added to the object container
// when created, and Layer_ReleaseScriptInstance takes it out again.
CInstance* Layer_ScriptInstance()
{
    if (g_layerScriptInstance == nullptr) {
        g_layerScriptInstance = new CInstance(0.0f, 0.0f, 0, Object_InternalIndex(), false);
        GCObjectContainer_Add(g_layerScriptInstance);
    }
    return g_layerScriptInstance;
}

// Never creates the instance, so the result may be null, unlike that of Layer_ScriptInstance.
CInstance* Layer_ExistingScriptInstance()
{
    return g_layerScriptInstance;
}

// Only takes the instance out of the container and forgets it, without deleting it here. A second
// call does nothing, and the next Layer_ScriptInstance makes a new one.
void Layer_ReleaseScriptInstance()
{
    if (g_layerScriptInstance == nullptr) return;
    GCObjectContainer_Remove(g_layerScriptInstance);
    g_layerScriptInstance = nullptr;
}

// An object with a Draw event is drawn by that event alone. The plain sprite drawing is used only
// when there is no such event and the sprite exists.
void Draw_Instance(CInstance* instance)
{
    auto* type = static_cast<CObjectDef*>(instance->m_objectType);
    if (type != nullptr && type->HasEvent(EVENT_DRAW, 0)) {
        // The destructor puts the previous instance back, so a Draw event that draws another
        // instance gets its own back as current afterwards, even if the inner event leaves by an
        // exception.
        struct Current
        {
            CInstance* previous;
            explicit Current(CInstance* now) : previous(g_currentDrawInstance) { g_currentDrawInstance = now; }
            ~Current() { g_currentDrawInstance = previous; }
        } current(instance);
        PerformEventSafe(instance, instance, EVENT_DRAW, 0);
        return;
    }
    if (SpriteExists(instance->m_spriteIndex) && g_services.drawInstance != nullptr)
        g_services.drawInstance(instance, instance->Has(INSTANCE_SIMPLE_DRAW));
}

// Runs a layer's begin or end script, given as a function object or a script index. Undefined,
// unset and null values, objects that are not functions, and index -1 mean that nothing runs.
void Layer_RunScript(int32_t layerId, const RValue& value, int32_t type, int32_t number)
{
    uint32_t kind = RValue_Kind(&value);
    if (kind == KIND_UNDEFINED || kind == KIND_UNSET || kind == KIND_NULL) return;
    // Must live until the script has returned, since it supplies the event's layer, type and
    // number for the duration of the call.
    EventVariablesScope scope(layerId, type, number);
    RValue result = RValue_MakeUndefined();
    if (kind == KIND_OBJECT) {
        if (value.obj == nullptr || !JS_IsFunctionObject(value.obj)) return;
        JS_CallValue(AsObjectArg(g_CameraManager.ScriptInstance()), &result, &value, 0, nullptr);
    } else {
        int32_t index = RValue_ToInt32(&value);
        if (index == -1) return;
        // With this flag the script runs on the global object. Otherwise it runs on the shared
        // helper instance, which carries the layer's id in m_layer during the call.
        if ((GeneralInfo_Get().infoFlags & INFO_SCRIPT_OBJECTS) != 0) {
            CInstance* global = AsInstanceArg(GC_GetGlobalObject());
            Script_Execute(index, global, global, 0, &result, nullptr);
        } else {
            CInstance* self = Layer_ScriptInstance();
            self->m_instanceFlags |= INSTANCE_ON_LAYER;
            self->m_layer = layerId;
            // Resets m_layer however the call ends, so the shared instance does not keep the id of
            // a layer that is no longer being drawn.
            struct Restore
            {
                CInstance* self;
                ~Restore() { self->m_layer = -1; }
            } restore{self};
            Script_Execute(index, self, self, 0, &result, nullptr);
        }
    }
    RValue_Free(&result);
}

// Calls the named method on the layer's effect with the layer id as its one argument. A layer
// without an effect host is left alone.
void Layer_CallEffectMethod(const CRoomLayer* layer, const char* name, int32_t type, int32_t number)
{
    if (layer == nullptr) return;
    ZBObjectBase* host = Effect_GetHost(layer->m_effect);
    if (host == nullptr) return;
    EventVariablesScope scope(layer->m_id, type, number);
    RValue argument = RValue_MakeInt32(layer->m_id);
    Effect_CallHostMethod(host, name, 1, &argument);
}

// -1 means no shader. Pass the same value to Layer_ResetShader afterwards, so that a layer without
// a shader does not reset one it never set.
void Layer_ApplyShader(int32_t shader)
{
    if (shader != -1) Graphics_ShaderSet(shader);
}

void Layer_ResetShader(int32_t shader)
{
    if (shader != -1) Graphics_ShaderReset();
}

void Layer_DrawBackgroundElement(const int32_t cull[4], CRoomLayer* layer, CLayerElement* element)
{
    const LayerBackgroundData* data = static_cast<CLayerBackgroundElement*>(element)->m_data;
    if (data == nullptr || !data->visible) return;
    if (SpriteExists(data->spriteIndex)) {
        if (g_services.drawSpriteTiled == nullptr) return;
        float xscale = data->xscale, yscale = data->yscale;
        int32_t width = 0, height = 0;
        // Stretching replaces the element's own scales: a 683 wide sprite in a 1366 wide room gets
        // xscale 2. If the size is unavailable or not positive, the own scales stay and nothing is
        // divided by zero.
        if (data->stretch && Run_Room != nullptr && g_services.spriteSize != nullptr &&
            g_services.spriteSize(data->spriteIndex, &width, &height) && width > 0 && height > 0) {
            xscale = static_cast<float>(Run_Room->m_width) / static_cast<float>(width);
            yscale = static_cast<float>(Run_Room->m_height) / static_cast<float>(height);
        }
        g_services.drawSpriteTiled(data->spriteIndex, static_cast<int32_t>(data->imageIndex), layer->m_x, layer->m_y,
                                   xscale, yscale, data->htiled != 0, data->vtiled != 0, static_cast<float>(cull[0]),
                                   static_cast<float>(cull[1]), static_cast<float>(cull[2] - cull[0]),
                                   static_cast<float>(cull[3] - cull[1]), data->blend, data->alpha);
        return;
    }

    // No sprite: the whole target is filled with the colour.
    float scaled = data->alpha * 255.0f;
    // Clamped before the conversion, because a float outside the integer's range has no defined
    // result. An alpha of 0.5 gives 127.5, cut to 127, so blend 0xFF8040 becomes 0x7FFF8040.
    uint32_t alpha = scaled > 255.0f ? 255u : scaled < 0.0f ? 0u : static_cast<uint32_t>(scaled);
    uint32_t colour = (alpha << 24) | (data->blend & 0xFFFFFF);
    // With identity matrices the corners from -1 to 1 cover the whole target, whatever the view.
    // The old matrices are kept because the following elements need them.
    Matrix44 saved[3];
    for (int slot = 0; slot < 3; ++slot)
        GR_GetMatrix(slot, &saved[slot]);
    Matrix44 identity = Matrix44::Identity();
    GR_SetMatrices(&identity, &identity, &identity);
    RenderStateManager::PushState();
    RenderStateManager::SetRenderState(8, 0);
    const float corners[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
    GRTexture* white = GR_GetWhiteTexture();
    if (white != nullptr) {
        auto* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglestrip, white, 24, 4));
        for (int i = 0; i < 4; ++i)
            v[i] = TexturedVertex{0.0f, 0.0f, colour, corners[i][0], corners[i][1], 1.0f};
    } else {
        auto* v = static_cast<ColourVertex*>(VertexBuilder_Alloc(pr_trianglestrip, nullptr, 16, 4));
        for (int i = 0; i < 4; ++i)
            v[i] = ColourVertex{corners[i][0], corners[i][1], 1.0f, colour};
    }
    // The quad must be sent while the identity matrices and the pushed state still hold. Flushed
    // later, it would be drawn through the room's view.
    VertexBuilder_Flush();
    GR_SetMatrices(&saved[MATRIX_WORLD], &saved[MATRIX_VIEW], &saved[MATRIX_PROJECTION]);
    RenderStateManager::PopState();
}

// With a layer, position comes from element plus layer and depth from the current draw depth, so
// the last three arguments are ignored. Without one, the caller's values are used.
void Layer_DrawTilemap(const int32_t cull[4], CRoomLayer* layer, CLayerTilemapElement* element, float x, float y,
                       float depth)
{
    TilesetDrawInfo info;
    if (g_services.tileset == nullptr || !g_services.tileset(element->m_tilesetIndex, &info)) return;
    if (info.tileWidth <= 0 || info.tileHeight <= 0 || element->m_cells == nullptr) return;
    if (layer != nullptr) {
        x = element->m_x + layer->m_x;
        y = element->m_y + layer->m_y;
        depth = GR_GetDrawDepth();
    }
    uint32_t mask = element->m_mask & Layer_GlobalTileMask;
    int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
    // Limits the loops to cells that can meet the cull rectangle. With 32 wide tiles, a map at 0
    // and a cull from 100 to 740, the first column is 100 / 32 = 3 and the bound is 772 / 32 = 24,
    // so columns 3 to 23 are drawn if the map is that wide.
    int32_t firstColumn = std::max(0, (cull[0] - ix) / info.tileWidth);
    int32_t columnBound = std::min(element->m_width, (cull[2] - ix + info.tileWidth) / info.tileWidth);
    int32_t firstRow = std::max(0, (cull[1] - iy) / info.tileHeight);
    int32_t rowBound = std::min(element->m_height, (cull[3] - iy + info.tileHeight) / info.tileHeight);
    if (columnBound <= firstColumn || rowBound <= firstRow) return;
    int32_t animationFrame = static_cast<int32_t>(element->m_animationFrame);

    // These tiles go one by one through the service, and no depth is passed along.
    if (info.trimmed) {
        for (int32_t row = firstRow; row < rowBound; ++row) {
            for (int32_t column = firstColumn; column < columnBound; ++column) {
                uint32_t data = element->m_cells[static_cast<int64_t>(row) * element->m_width + column] & mask;
                int32_t frame = TileFrame(info, data, animationFrame);
                if (frame == 0) continue;
                DrawTrimmedTile(element->m_tilesetIndex, info, frame, data,
                                x + static_cast<float>(column * info.tileWidth),
                                y + static_cast<float>(row * info.tileHeight));
            }
        }
        return;
    }

    // Counts the cells still to visit, the current one included. It falls for empty cells too, so
    // a run never reserves more quads than the rest of the map could fill.
    int64_t remaining = static_cast<int64_t>(rowBound - firstRow) * (columnBound - firstColumn);
    int32_t perRun = std::max(1, VertexBuilder_GetMaxVerts() / 6);
    TexturedVertex* run = nullptr;
    int32_t left = 0;
    for (int32_t row = firstRow; row < rowBound; ++row) {
        for (int32_t column = firstColumn; column < columnBound; ++column, --remaining) {
            uint32_t data = element->m_cells[static_cast<int64_t>(row) * element->m_width + column] & mask;
            int32_t frame = TileFrame(info, data, animationFrame);
            if (frame == 0) continue;
            if (left == 0) {
                // With 200 cells and room for 100 tiles per run, the first run reserves 100. If
                // that is used up with 70 cells to go, the next reserves only 70.
                left = static_cast<int32_t>(std::min<int64_t>(remaining, perRun));
                run = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglelist, info.texture, 24, left * 6));
                if (run == nullptr) return;
            }
            WriteTileQuad(run, info, frame, data, x + static_cast<float>(column * info.tileWidth),
                          y + static_cast<float>(row * info.tileHeight), depth);
            run += 6;
            --left;
        }
    }
    // Empty cells leave reserved quads unwritten, and these must go back or they would be drawn
    // with stale contents. Only the last run can have any, as a new one starts only when the
    // previous is full.
    if (left > 0) VertexBuilder_ReturnVerts(left * 6);
}

void Tile_Draw(int32_t tileset, uint32_t data, int32_t frame, float x, float y, float depth)
{
    TilesetDrawInfo info;
    if (g_services.tileset == nullptr || !g_services.tileset(tileset, &info)) return;
    if (info.tileWidth <= 0 || info.tileHeight <= 0) return;
    if (info.trimmed) {
        data &= Layer_GlobalTileMask;
        int32_t tileFrame = TileFrame(info, data, frame);
        if (tileFrame != 0) DrawTrimmedTile(tileset, info, tileFrame, data, x, y);
        return;
    }
    int32_t tileFrame = TileFrame(info, data, frame);
    if (tileFrame == 0) return;
    auto* v = static_cast<TexturedVertex*>(VertexBuilder_Alloc(pr_trianglelist, info.texture, 24, 6));
    if (v != nullptr) WriteTileQuad(v, info, tileFrame, data, x, y, depth);
}

// Insertion sort in place, greatest depth first, as Draw_LegacyMerged expects. Only a strictly
// greater depth moves forward, so tiles of equal depth keep their order: 10, 30a, 30b, 20 becomes
// 30a, 30b, 20, 10.
void Room_SortTilesByDepth(CRoom* room)
{
    if (room == nullptr || room->m_tileCount < 2 || room->m_tiles == nullptr) return;
    CRoomTile* tiles = room->m_tiles;
    for (int32_t i = 1; i < room->m_tileCount; ++i) {
        if (!(tiles[i].depth > tiles[i - 1].depth)) continue;
        CRoomTile moving = tiles[i];
        int32_t j = i;
        while (j > 0 && moving.depth > tiles[j - 1].depth) {
            tiles[j] = tiles[j - 1];
            --j;
        }
        tiles[j] = moving;
    }
}

void Draw_Layers(const int32_t cull[4])
{
    if (Run_Room == nullptr) return;
    // Runs from the tail to the head, so layers nearer the head are drawn later.
    for (CRoomLayer* layer = Run_Room->m_layers.m_layers.m_last; layer != nullptr; layer = layer->m_prev) {
        if (!layer->m_visible) continue;
        SetLayerDepth(layer);
        // The calls nest: effect begin, shader, begin script, elements, then end script, shader
        // reset and effect end. Both scripts thus run under the layer's shader, while the effect's
        // methods run outside it.
        Layer_CallEffectMethod(layer, "layer_begin", EVENT_DRAW, 0);
        Layer_ApplyShader(layer->m_shader);
        Layer_RunScript(layer->m_id, layer->m_beginScript, EVENT_DRAW, 0);
        bool stop = false;
        for (CLayerElement* element = layer->m_elements.m_first; element != nullptr && !stop;
             element = element->m_next)
            DrawLayerElement(cull, layer, element, &stop);
        Layer_RunScript(layer->m_id, layer->m_endScript, EVENT_DRAW, 0);
        Layer_ResetShader(layer->m_shader);
        Layer_CallEffectMethod(layer, "layer_end", EVENT_DRAW, 0);
    }
    VertexBuilder_Flush();
}

// Merges three sources that each run from high to low depth: instances from the tail, sorted tiles
// and particles. Each round draws the deepest candidate and advances only its source. Run_Room
// must be set.
void Draw_LegacyMerged(const int32_t cull[4])
{
    CInstance* instance = PreviousDrawable(Run_Room->m_active.tail);
    int32_t tileIndex = 0;
    while (tileIndex < Run_Room->m_tileCount && !Run_Room->m_tiles[tileIndex].visible)
        ++tileIndex;
    float particles = ParticleMaxDepth();
    for (;;) {
        const CRoomTile* tile = tileIndex < Run_Room->m_tileCount ? &Run_Room->m_tiles[tileIndex] : nullptr;
        bool particlesLeft = particles > ParticlesExhausted;
        if (instance == nullptr && tile == nullptr && !particlesLeft) break;
        // Ties are settled by the comparisons: particles must be strictly deeper than the instance
        // but may equal the tile. If all three stand at 100, the instance is drawn first, then the
        // particles, then the tile.
        if (particlesLeft && (instance == nullptr || particles > instance->m_depth) &&
            (tile == nullptr || particles >= tile->depth)) {
            // Only the depth given to the device is capped, while the order still follows the real
            // one. The cap stays below the 12000 that DrawTheRoom sets for the backgrounds.
            GR_SetDrawDepth(std::min(11000.0f, particles));
            DrawParticlesAt(particles);
            particles = ParticleNextDepth(particles);
        } else if (instance != nullptr && (tile == nullptr || tile->depth <= instance->m_depth)) {
            GR_SetDrawDepth(std::min(11000.0f, instance->m_depth));
            Draw_Instance(instance);
            // The link is read after the drawing, so changes the Draw event makes to the active
            // list are seen here.
            instance = PreviousDrawable(instance->m_roomPrev);
        } else {
            GR_SetDrawDepth(std::min(11000.0f, tile->depth));
            if (BackgroundExists(tile->backgroundIndex) && g_services.drawBackgroundPart != nullptr &&
                MeetsCull(cull, tile->x, tile->y, tile->width, tile->height, tile->xscale, tile->yscale))
                g_services.drawBackgroundPart(tile->backgroundIndex, tile->sourceLeft, tile->sourceTop, tile->width,
                                              tile->height, tile->x, tile->y, tile->xscale, tile->yscale, tile->blend,
                                              tile->alpha);
            // Advances even when the tile was culled or its background is missing, since otherwise
            // the loop would never end.
            ++tileIndex;
            while (tileIndex < Run_Room->m_tileCount && !Run_Room->m_tiles[tileIndex].visible)
                ++tileIndex;
        }
    }
    VertexBuilder_Flush();
}

// Used when there are instances and particles but no tiles. Before each instance it draws the
// particles lying strictly deeper: with instances at 100 and 0 and particles at 50, the order is
// 100, 50, 0.
void Draw_LegacyInstancesAndParticles(const int32_t*)
{
    float particles = ParticleMaxDepth();
    for (CInstance* instance = PreviousDrawable(Run_Room->m_active.tail); instance != nullptr;
         instance = PreviousDrawable(instance->m_roomPrev)) {
        while (particles > ParticlesExhausted && particles > instance->m_depth) {
            DrawParticlesAt(particles);
            particles = ParticleNextDepth(particles);
        }
        Draw_Instance(instance);
    }
    // Whatever is left lies at or in front of the last instance's depth, or there was no drawable
    // instance at all.
    while (particles > ParticlesExhausted) {
        DrawParticlesAt(particles);
        particles = ParticleNextDepth(particles);
    }
}

void DrawTheRoom(const int32_t cull[4])
{
    GRDisplay& display = GR_Display();
    for (int i = 0; i < 4; ++i)
        display.cullRect[i] = cull[i];
    Graphics_DirtyCullRect();
    if (Run_Room == nullptr) return;

    // Without a buffer clear or a room colour nothing is cleared. Otherwise bits 2 and 4 are both
    // sent, and bit 1 only with a colour: a colour alone gives 7, a buffer clear alone gives 6.
    uint32_t flags = Run_Room->m_clearDisplayBuffer ? 2u : 0u;
    uint32_t colour = 0;
    if (Run_Room->m_showColour) {
        // The alpha byte is forced to full, so a room colour of 0x804020 clears with 0xFF804020.
        colour = (Run_Room->m_colour & 0xFFFFFF) | 0xFF000000u;
        flags |= 1u;
    }
    if (flags != 0) GR_D3D_Clear(colour, 1.0f, 0, flags | 6u);

    Draw_PerformDrawEvent(cull, EVENT_DRAW, 72);
    // Tested again because the event just run may have left no current room.
    if (Run_Room == nullptr) return;
    if (Run_Room->m_layers.m_layers.m_count > 0) {
        Draw_Layers(cull);
    } else {
        GR_SetDrawDepth(12000.0f);
        DrawLegacyBackgrounds(cull, false);
        float particles = ParticleMaxDepth();
        // The merge also serves a room with no active instances, where it draws any particles
        // alone. The other two branches therefore have at least one active instance and no tiles.
        if (Run_Room->m_tileCount > 0 || Run_Room->m_active.count == 0) {
            Draw_LegacyMerged(cull);
        } else if (particles > NoParticles) {
            Draw_LegacyInstancesAndParticles(cull);
        } else {
            for (CInstance* instance = PreviousDrawable(Run_Room->m_active.tail); instance != nullptr;
                 instance = PreviousDrawable(instance->m_roomPrev))
                Draw_Instance(instance);
        }
        // Foregrounds get a depth at the opposite end from the 12000 of the backgrounds. The step
        // to -13000 afterwards puts the closing event beyond them.
        GR_SetDrawDepth(-12000.0f);
        DrawLegacyBackgrounds(cull, true);
        GR_SetDrawDepth(-13000.0f);
    }
    Draw_PerformDrawEvent(cull, EVENT_DRAW, 73);
}
