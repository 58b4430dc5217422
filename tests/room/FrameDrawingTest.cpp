/*
 * Tests the drawing of a room's frame: layers, tilemaps, tiles, the depth-merged legacy order,
 * application surface size and placement, the GUI transform, and the matrices in force after a
 * surface target is reset. Drawing that goes out through the room's draw services lands in DrawLog
 * as text, while geometry submitted directly is read back as recorded vertices. The main fixture
 * builds a room by hand, publishes it through Run_Room, and takes it apart again after the test,
 * since services, layer state and builtins are shared between tests. A derived fixture adds a real
 * surface and the view hooks to check what is restored after a surface is reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/CInstance.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "datafile/GeneralInfo.h"
#include "graphics/AssetDrawingBuiltins.h"
#include "graphics/PrimitiveDrawing.h"
#include "render/MatrixStore.h"
#include "render/Surfaces.h"
#include "render/View2D.h"
#include "render/WindowOperations.h"
#include "room/Cameras.h"
#include "room/FrameDrawing.h"
#include "room/LayerBuiltins.h"
#include "room/LayerDrawing.h"
#include "room/Layers.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "room/RoomDrawServices.h"
#include "script/BuiltinFunctions.h"
#include "support/GraphicsFixtures.h"

namespace {

using graphicstest::RecordedDraw;

// What the drawing asked of the sprite, background, tileset and particle owners, in order, with the draw depth
// at the time.
struct DrawLog
{
    // Runs parallel to depths: Note appends to both, so entry i of one belongs to entry i of the
    // other. A test that clears one between two draws must clear the other too.
    std::vector<std::string> calls;
    std::vector<float> depths;
    // An identity table: tile n shows frame n at one frame per tile. Its 8 entries are the limit
    // that makes tile index 100 draw nothing.
    std::vector<int32_t> tilesetAnimation = {0, 1, 2, 3, 4, 5, 6, 7};
    GRTexture* tilesetTexture = nullptr;
    // Must be listed from deepest to nearest: particleMaxDepth takes the front entry, and
    // particleMaxDepthBelow takes the first entry under the given depth.
    std::vector<float> particleLevels;

    // The service lambdas capture nothing, so they find the log through this one static pointer.
    // It is null until Install runs and again after TearDown, so no service may be called outside
    // that span.
    static DrawLog*& Current()
    {
        static DrawLog* log = nullptr;
        return log;
    }
    void Note(const std::string& call)
    {
        // The depth is sampled at the moment of the call, so a test sees the depth the drawing had
        // set for that item and not the one left at the end.
        calls.push_back(call);
        depths.push_back(GR_GetDrawDepth());
    }
    void Install()
    {
        Current() = this;
        RoomDrawServices s;
        // Sprites 0 to 99 exist. Index 500 in the background test relies on this upper bound to
        // count as missing.
        s.spriteExists = [](int32_t sprite) { return sprite >= 0 && sprite < 100; };
        s.drawInstance = [](CInstance* instance, bool) {
            Current()->Note("instance " + std::to_string(instance->m_id));
        };
        s.drawSprite = [](int32_t sprite, int32_t, float, float, float, float, float, uint32_t, float) {
            Current()->Note("sprite " + std::to_string(sprite));
        };
        // Only the x position is logged, cut to an integer, which is enough to tell apart two
        // tiles that share an index.
        s.drawSpritePart = [](int32_t sprite, int32_t, int32_t, int32_t, int32_t, int32_t, float x, float, float, float,
                              uint32_t, float) {
            Current()->Note("part " + std::to_string(sprite) + " at " + std::to_string(static_cast<int>(x)));
        };
        s.backgroundExists = [](int32_t background) { return background >= 0; };
        s.drawBackgroundPart = [](int32_t background, int32_t, int32_t, int32_t, int32_t, float, float, float, float,
                                  uint32_t, float) { Current()->Note("tile " + std::to_string(background)); };
        s.tileset = [](int32_t tileset, TilesetDrawInfo* out) {
            // Tileset 0 is the only one; returning false reports that there is no such tileset and
            // leaves out untouched.
            if (tileset != 0) return false;
            out->tileWidth = 16;
            out->tileHeight = 16;
            out->columns = 4;
            out->framesPerTile = 1;
            out->animation = Current()->tilesetAnimation.data();
            out->animationLength = static_cast<int32_t>(Current()->tilesetAnimation.size());
            out->texture = Current()->tilesetTexture;
            // Four columns of 16 pixels make a 64-pixel row, so 1/64 per pixel maps the row onto u
            // from 0 to 1. Tile 1 starts at 16/64 = 0.25.
            out->uPerPixel = 1.0f / 64.0f;
            out->vPerPixel = 1.0f / 64.0f;
            return true;
        };
        s.particleMaxDepth = [] {
            // With no particle levels the answer is -1e9f, far below the depths used here, and
            // particleMaxDepthBelow gives the same value once the levels run out.
            return Current()->particleLevels.empty() ? -1e9f : Current()->particleLevels.front();
        };
        s.particleMaxDepthBelow = [](float depth) {
            for (float level : Current()->particleLevels)
                if (level < depth) return level;
            return -1e9f;
        };
        s.particleDrawAtDepth = [](float depth) {
            Current()->Note("particles " + std::to_string(static_cast<int>(depth)));
        };
        RoomDraw_SetServices(s);
    }
};

// Owns the room, the log and the instances made by NewInstance. A test that points an element at
// its own local data must clear that pointer before it ends, because TearDown releases the
// elements afterwards.
class FrameDrawingTest : public graphicstest::RecordedGraphicsTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because the steps below, such as fetching the white
        // texture, use the graphics it sets up.
        RecordedGraphicsTest::SetUp();
        Layer_Init();
        Layer_ResetBuiltinState();
        m_log.Install();
        m_log.tilesetTexture = GR_GetWhiteTexture();
        Run_Room = &m_room;
        m_room.m_showColour = false;
        // One object type serves all instances; NewInstance looks it up by this index.
        m_typeIndex = Object_Add();
    }
    void TearDown() override
    {
        // The room does not own these instances: forget the list before the room goes.
        m_room.m_active = RoomInstanceChain{};
        // Links and type pointer are cleared before the delete so that the destructor finds
        // neither a neighbour that may already be gone nor an object type to work with.
        for (CInstance* instance : m_instances) {
            instance->m_roomPrev = instance->m_roomNext = nullptr;
            instance->m_objectType = nullptr;
            delete instance;
        }
        m_instances.clear();
        // Takes the first layer afresh on each round instead of stepping along the list, as the
        // node in hand is released. A layer's elements go before the layer itself.
        while (CRoomLayer* layer = m_room.m_layers.m_layers.m_first) {
            while (CLayerElement* element = layer->m_elements.m_first) {
                layer->m_elements.Remove(element);
                Layer_ReleaseElement(element);
            }
            m_room.m_layers.m_layers.Remove(layer);
            Layer_ReleaseLayer(layer);
        }
        Run_Room = nullptr;
        // Empty services replace the lambdas before Current() is cleared, so none of them stays
        // installed with a null log behind it.
        RoomDraw_SetServices(RoomDrawServices{});
        DrawLog::Current() = nullptr;
        Object_Free();
        Code_Function_Free();
        Draw_ResetState();
        Layer_ResetBuiltinState(); // a forced draw depth would hold for every later test's layers
        RecordedGraphicsTest::TearDown();
    }

    // Creates a layer with the next free id and enters it both in the room's ordered list and in
    // the lookup by id.
    CRoomLayer* AddLayer(int32_t depth)
    {
        CRoomLayer* layer = Layer_TakeLayer();
        layer->m_id = m_nextLayerId++;
        layer->m_depth = depth;
        // Kept in ascending depth: the drawing walks from the last (deepest) to the first.
        CRoomLayer* after = nullptr;
        // Stops at the first layer that is not shallower, so after is the last one with a smaller
        // depth, or null when the new layer belongs at the front. A layer of equal depth goes
        // before those already there.
        for (CRoomLayer* l = m_room.m_layers.m_layers.m_first; l != nullptr && l->m_depth < depth; l = l->m_next)
            after = l;
        m_room.m_layers.m_layers.InsertAfter(after, layer);
        m_room.m_layers.m_layerMap.Insert(layer->m_id, layer);
        return layer;
    }
    // Elements are appended, so the order of the calls in a test is the order in the layer. The
    // caller casts the result to the class that matches type and fills in the rest.
    CLayerElement* AddElement(CRoomLayer* layer, uint32_t type)
    {
        CLayerElement* element = Layer_NewElement(type);
        element->m_layer = layer;
        layer->m_elements.PushBack(element);
        return element;
    }
    // Gives an instance that is ready to be drawn: visible, with a type, and with sprite 1, which
    // spriteExists accepts. It joins neither a layer nor the room's list; the test does that. The
    // fixture deletes it.
    CInstance* NewInstance(int32_t id, float depth)
    {
        CInstance* instance = new CInstance(0, 0, id, -1, false);
        instance->m_objectType = Object_FindByIndex(m_typeIndex);
        instance->m_instanceFlags |= INSTANCE_VISIBLE;
        instance->m_spriteIndex = 1;
        // The depth has to be set before InsertByDepth is called, since that call places the
        // instance by it.
        instance->m_depth = depth;
        m_instances.push_back(instance);
        return instance;
    }
    // Links both ways: the element holds the instance and its id, and the instance holds the
    // layer's id.
    void AddInstanceElement(CRoomLayer* layer, CInstance* instance)
    {
        auto* element = static_cast<CLayerInstanceElement*>(AddElement(layer, LAYER_ELEMENT_INSTANCE));
        element->m_instance = instance;
        element->m_instanceId = instance->m_id;
        instance->m_layer = layer->m_id;
    }

    DrawLog m_log;
    CRoom m_room;
    int32_t m_typeIndex = -1;
    int32_t m_nextLayerId = 1;
    std::vector<CInstance*> m_instances;
    // Left, top, right and bottom of the visible area, here the whole 320 x 200 window.
    const int32_t m_cull[4] = {0, 0, 320, 200};
};

// The expected values are left, top, right and bottom. A 640 x 480 surface in 1000 x 600 is
// limited by height: it becomes 800 wide, leaving 100 on each side. A 640 x 240 surface is limited
// by width: it becomes 375 high, leaving 112.5 above and below.
TEST(FrameDrawingPlacement, KeepAspectLetterboxesTheApplicationSurface)
{
    struct Case
    {
        int32_t surfaceWidth, surfaceHeight;
        float width, height;
        bool keepAspect;
        float expected[4];
    };
    const Case cases[] = {
        {640, 480, 1000, 600, true, {100, 0, 900, 600}},
        {640, 240, 1000, 600, true, {0, 112.5f, 1000, 487.5f}},
        {640, 480, 1000, 600, false, {0, 0, 1000, 600}},
        {640, 480, 800, 600, true, {0, 0, 800, 600}},
    };
    for (const Case& c : cases) {
        float out[4];
        Draw_ApplicationSurfacePlacement(c.surfaceWidth, c.surfaceHeight, c.width, c.height, c.keepAspect, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(out[i], c.expected[i]) << c.surfaceWidth << "x" << c.surfaceHeight << " edge " << i;
    }
}

TEST_F(FrameDrawingTest, LayersDrawFromTheDeepestAndAForcedDepthAppliesToAll)
{
    CRoomLayer* front = AddLayer(-100);
    CRoomLayer* back = AddLayer(100);
    static_cast<CLayerSpriteElement*>(AddElement(front, LAYER_ELEMENT_SPRITE))->m_spriteIndex = 1;
    static_cast<CLayerSpriteElement*>(AddElement(back, LAYER_ELEMENT_SPRITE))->m_spriteIndex = 2;

    Draw_Layers(m_cull);
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"sprite 2", "sprite 1"}));
    EXPECT_EQ(m_log.depths, (std::vector<float>{100, -100}));

    // The builtins must be registered before Code_Function_Find can look one up by name; TearDown
    // frees the table again.
    InitLayerFunctions();
    InitTilesetTextureFunctions();
    InitLayerFunctionsAfterTilesets();
    int32_t index = -1;
    ASSERT_TRUE(Code_Function_Find("layer_force_draw_depth", &index));
    // The first argument switches forcing on and the second is the depth, so both layers report 50
    // in place of 100 and -100.
    RValue args[2] = {RValue_MakeReal(1), RValue_MakeReal(50)};
    RValue result = RValue_MakeUndefined();
    VM_CallBuiltinArray(nullptr, nullptr, &result, 2, index, args);
    m_log.calls.clear();
    m_log.depths.clear();
    Draw_Layers(m_cull);
    EXPECT_EQ(m_log.depths, (std::vector<float>{50, 50}));
}

// Separates two cases: an invisible instance is passed over and sprite 7 after it still draws,
// while a deactivated instance stops the walk, so sprite 8 never appears.
TEST_F(FrameDrawingTest, ADeactivatedInstanceElementEndsTheLayersWalk)
{
    CRoomLayer* layer = AddLayer(0);
    CInstance* active = NewInstance(100001, 0);
    CInstance* hidden = NewInstance(100002, 0);
    hidden->m_instanceFlags &= ~INSTANCE_VISIBLE;
    CInstance* deactivated = NewInstance(100003, 0);
    deactivated->m_instanceFlags |= INSTANCE_DEACTIVATED;
    AddInstanceElement(layer, active);
    AddInstanceElement(layer, hidden);
    static_cast<CLayerSpriteElement*>(AddElement(layer, LAYER_ELEMENT_SPRITE))->m_spriteIndex = 7;
    AddInstanceElement(layer, deactivated);
    static_cast<CLayerSpriteElement*>(AddElement(layer, LAYER_ELEMENT_SPRITE))->m_spriteIndex = 8;

    Draw_Layers(m_cull);
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"instance 100001", "sprite 7"}));
}

TEST_F(FrameDrawingTest, ABackgroundWithoutSpriteFillsTheTargetWithItsColourAndAlpha)
{
    CRoomLayer* layer = AddLayer(0);
    auto* element = static_cast<CLayerBackgroundElement*>(AddElement(layer, LAYER_ELEMENT_BACKGROUND));
    LayerBackgroundData data;
    data.visible = 1;
    data.spriteIndex = 500; // no such sprite
    data.blend = 0x0000FF;
    data.alpha = 0.5f;
    // The element borrows a local of this test, so the pointer is cleared at the end, before
    // TearDown releases the element.
    element->m_data = &data;

    Draw_Layers(m_cull);
    std::vector<RecordedDraw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 4u);
    for (const TexturedVertex& v : draws[0].Vertices<TexturedVertex>()) {
        // Alpha sits in the top byte: 0.5 * 255 = 127.5 is cut to 127, or 0x7F, above the
        // unchanged blend colour.
        EXPECT_EQ(v.colour, 0x7F0000FFu);
        // Corners at plus and minus 1 cover the whole target in clip space, whatever the layer's
        // position or the cull rectangle.
        EXPECT_EQ(std::abs(v.x), 1.0f);
        EXPECT_EQ(std::abs(v.y), 1.0f);
    }
    element->m_data = nullptr;
}

TEST_F(FrameDrawingTest, TileWordBitsChooseTheTextureCorners)
{
    // Tile frame 1 lies in column 1: u from 0.25 to 0.5, v from 0 to 0.25.
    struct Case
    {
        uint32_t bits;
        float lt[2], rt[2], lb[2], rb[2];
    };
    // Corners are left-top, right-top, left-bottom and right-bottom. The last row fixes the order
    // of the bits: the mirror applies first, then a quarter turn clockwise, so the left-top corner
    // takes (0.5, 0.25), which the mirrored tile had at its left-bottom.
    const Case cases[] = {
        {0, {0.25f, 0}, {0.5f, 0}, {0.25f, 0.25f}, {0.5f, 0.25f}},
        {TILE_MIRROR, {0.5f, 0}, {0.25f, 0}, {0.5f, 0.25f}, {0.25f, 0.25f}},
        {TILE_FLIP, {0.25f, 0.25f}, {0.5f, 0.25f}, {0.25f, 0}, {0.5f, 0}},
        {TILE_MIRROR | TILE_ROTATE, {0.5f, 0.25f}, {0.5f, 0}, {0.25f, 0.25f}, {0.25f, 0}},
    };
    for (const Case& c : cases) {
        rec->ClearCalls();
        Tile_Draw(0, 1u | c.bits, 0, 10, 20, 0.5f);
        std::vector<RecordedDraw> draws = FlushAndDraws();
        ASSERT_EQ(draws.size(), 1u);
        std::vector<TexturedVertex> v = draws[0].Vertices<TexturedVertex>();
        ASSERT_EQ(v.size(), 6u);
        // Two triangles share the edge from left-bottom to right-top, so those corners occur
        // twice. Both arrays use the same vertex order, with positions running from (10, 20) to
        // (26, 36) for a 16-pixel tile.
        const float* expected[6] = {c.lt, c.rt, c.lb, c.lb, c.rt, c.rb};
        const float corners[6][2] = {{10, 20}, {26, 20}, {10, 36}, {10, 36}, {26, 20}, {26, 36}};
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(v[i].u, expected[i][0]) << "bits " << c.bits << " vertex " << i;
            EXPECT_FLOAT_EQ(v[i].v, expected[i][1]) << "bits " << c.bits << " vertex " << i;
            EXPECT_EQ(v[i].x, corners[i][0]);
            EXPECT_EQ(v[i].y, corners[i][1]);
            EXPECT_EQ(v[i].z, 0.5f);
        }
    }
    // Tile index 0 and a frame beyond the table draw nothing; a negative frame is taken modulo.
    rec->ClearCalls();
    Tile_Draw(0, 0, 0, 0, 0, 0);
    Tile_Draw(0, 100, 0, 0, 0, 0);
    EXPECT_TRUE(FlushAndDraws().empty());
    // With one frame per tile every frame number reduces to 0, so -3 draws tile 2 as usual.
    Tile_Draw(0, 2, -3, 0, 0, 0);
    EXPECT_EQ(FlushAndDraws().size(), 1u);
}

TEST_F(FrameDrawingTest, TilemapsDrawOnlyTheVisibleCellsInOneRun)
{
    CRoomLayer* layer = AddLayer(0);
    layer->m_x = -40; // two 16-pixel columns lie left of the view
    auto* map = static_cast<CLayerTilemapElement*>(AddElement(layer, LAYER_ELEMENT_TILEMAP));
    // A cell of 0 is empty. The one at column 3 lies inside the visible range, so the count below
    // also shows that a gap does not split the run.
    std::vector<uint32_t> cells = {1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    map->m_tilesetIndex = 0;
    map->m_width = static_cast<int32_t>(cells.size());
    map->m_height = 1;
    map->m_cells = cells.data();
    const int32_t cull[4] = {0, 0, 100, 16};

    Draw_Layers(cull);
    std::vector<RecordedDraw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u) << "one run of quads";
    // Columns 2 (x -8) to 8 (x 88 to 104) are visible; column 3 is empty.
    EXPECT_EQ(draws[0].count, 6u * 6u);
    std::vector<TexturedVertex> v = draws[0].Vertices<TexturedVertex>();
    // The first vertex is the left-top corner of column 2, at -40 + 32 = -8, and the last is the
    // right-bottom corner of column 8, at 88 + 16 = 104.
    EXPECT_EQ(v.front().x, -8.0f);
    EXPECT_EQ(v.back().x, 104.0f);
    map->m_cells = nullptr;
}

TEST_F(FrameDrawingTest, TileElementsAreCulledByTheirRectangle)
{
    CRoomLayer* layer = AddLayer(0);
    // At 32 pixels wide, the first tile ends at -8 and lies wholly outside, while the second ends
    // at 12 and is partly visible, so only the second is drawn.
    for (float x : {-40.0f, -20.0f}) {
        auto* tile = static_cast<CLayerTileElement*>(AddElement(layer, LAYER_ELEMENT_TILE));
        tile->m_backgroundIndex = 3;
        tile->m_x = x;
        tile->m_width = 32;
        tile->m_height = 32;
    }
    Draw_Layers(m_cull);
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"part 3 at -20"}));
}

TEST_F(FrameDrawingTest, LegacyMergeOrdersInstancesParticlesAndTilesByDepth)
{
    CInstance* instance = NewInstance(100001, 0);
    m_room.InsertByDepth(instance);
    CInstance* deeper = NewInstance(100002, 10);
    m_room.InsertByDepth(deeper);
    // The tile array needs its capacity before any entry is written, and m_tileCount is set
    // separately. Both go back to 0 at the end.
    ASSERT_TRUE(m_room.SetTileCapacity(2));
    m_room.m_tileCount = 2;
    m_room.m_tiles[0] = CRoomTile{};
    m_room.m_tiles[0].backgroundIndex = 4;
    m_room.m_tiles[0].width = 8;
    m_room.m_tiles[0].height = 8;
    m_room.m_tiles[0].depth = 0;
    m_room.m_tiles[1] = m_room.m_tiles[0];
    m_room.m_tiles[1].depth = 20;
    m_room.m_tiles[1].backgroundIndex = 5;
    // The tiles were entered in ascending depth; sorting puts the one at depth 20 first, the
    // deepest-first order that the merge is given here.
    Room_SortTilesByDepth(&m_room);
    EXPECT_EQ(m_room.m_tiles[0].backgroundIndex, 5);
    m_log.particleLevels = {0};

    Draw_LegacyMerged(m_cull);
    // Depths 20 and 10 come first. At depth 0 all three kinds meet, and the tie is settled as
    // instance, then particles, then tile.
    EXPECT_EQ(m_log.calls,
              (std::vector<std::string>{"tile 5", "instance 100002", "instance 100001", "particles 0", "tile 4"}));
    EXPECT_EQ(m_log.depths, (std::vector<float>{20, 10, 0, 0, 0}));
    m_room.SetTileCapacity(0);
    m_room.m_tileCount = 0;
}

TEST_F(FrameDrawingTest, TileSortIsStableAndDescending)
{
    ASSERT_TRUE(m_room.SetTileCapacity(5));
    m_room.m_tileCount = 5;
    // Equal depths keep their order of entry: ids 1 and 3 at depth 5, then 4 at depth 3, then 0
    // and 2 at depth 1.
    const float depths[5] = {1, 5, 1, 5, 3};
    for (int i = 0; i < 5; ++i) {
        m_room.m_tiles[i] = CRoomTile{};
        m_room.m_tiles[i].depth = depths[i];
        m_room.m_tiles[i].id = i;
    }
    Room_SortTilesByDepth(&m_room);
    std::vector<int32_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(m_room.m_tiles[i].id);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 3, 4, 0, 2}));
    m_room.SetTileCapacity(0);
    m_room.m_tileCount = 0;
}

TEST_F(FrameDrawingTest, ApplicationSurfaceSizeFollowsTheVisiblePorts)
{
    GR_SetFrameTargetSize(1024, 768);
    CRoomView* const* views = m_room.m_views; // the room's own views (all hidden)
    m_room.m_viewsEnabled = true;
    views[0]->visible = true;
    views[0]->portX = 0;
    views[0]->portWidth = 320;
    views[0]->portHeight = 240;
    views[2]->visible = true;
    views[2]->portX = 320;
    views[2]->portWidth = 320;
    views[2]->portHeight = 240;
    // The ports lie side by side, so the right edge is 320 + 320 = 640 and the bottom edge 240.
    // Hidden views do not count.
    Draw_SizeApplicationSurface();
    EXPECT_EQ(Window_GetRenderWidth(), 640);
    EXPECT_EQ(Window_GetRenderHeight(), 240);

    // A data file's port fields are any 32-bit values: a far edge past the int range is still the widest.
    views[2]->portX = 1025533806;
    // The right edge is 1025533806 + 1718185589 = 2743719395, above the int maximum of 2147483647.
    // A sum that wrapped would turn negative and lose to the first view's 320; the result must
    // instead be held to the 1024 x 768 frame target.
    views[2]->portWidth = 1718185589;
    views[2]->portY = 2147483647;
    Draw_SizeApplicationSurface();
    EXPECT_EQ(Window_GetRenderWidth(), 1024);
    EXPECT_EQ(Window_GetRenderHeight(), 768);

    views[0]->visible = false;
    views[2]->visible = false;
    Draw_SizeApplicationSurface();
    // With views enabled but none visible there is no port to measure, and the size becomes 8 x 8
    // rather than zero.
    EXPECT_EQ(Window_GetRenderWidth(), 8);
    EXPECT_EQ(Window_GetRenderHeight(), 8);

    m_room.m_viewsEnabled = false;
    m_room.m_width = 2000;
    m_room.m_height = 300;
    // With views disabled the room's own size counts, and each side is limited separately: 2000
    // becomes 1024 while 300 stays.
    Draw_SizeApplicationSurface();
    EXPECT_EQ(Window_GetRenderWidth(), 1024) << "limited to the frame target";
    EXPECT_EQ(Window_GetRenderHeight(), 300);
}

TEST_F(FrameDrawingTest, GuiSizeScalesToTheLetterboxAndSetsItsCullRectangle)
{
    // The 320 x 200 window without an application surface: the letterbox is the whole window.
    Draw_State().guiWidth = 160;
    Draw_State().guiHeight = 100;
    Matrix44 view, inverse;
    float sx, sy, ox, oy;
    Draw_GUITransform(&view, &inverse, &sx, &sy, &ox, &oy);
    EXPECT_FLOAT_EQ(sx, 2.0f);
    EXPECT_FLOAT_EQ(sy, 2.0f);
    int32_t cull[4];
    // The cull rectangle is in GUI units: the window size divided by the scale, 320 / 2 = 160 by
    // 200 / 2 = 100, with no offset.
    Draw_GUICullRect(320, 200, sx, sy, ox, oy, cull);
    EXPECT_EQ(cull[0], 0);
    EXPECT_EQ(cull[1], 0);
    EXPECT_EQ(cull[2], 160);
    EXPECT_EQ(cull[3], 100);
    // GUI point (80, 50) lands on the window centre (0, 0 in view space) and the inverse takes it back.
    Vector3 p = Matrix44_TransformPoint(view, 80, 50, 0);
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    // The inverse is given the window pixel (160, 100), not the view-space point (0, 0): dividing
    // by the scale of 2 gives GUI point (80, 50).
    Vector3 back = Matrix44_TransformPoint(inverse, 160, 100, 0);
    EXPECT_FLOAT_EQ(back.x, 80.0f);
    EXPECT_FLOAT_EQ(back.y, 50.0f);
}

TEST_F(FrameDrawingTest, AnUnbalancedSurfaceStackStopsTheFrameWithItsError)
{
    Draw_State().appSurfaceEnabled = false;
    int32_t surface = Surface_Create(16, 16, -1);
    ASSERT_GE(surface, 0);
    // This target is deliberately left set, so DrawRoom meets a surface stack that is not empty
    // and raises. It is reset only after the checks, before the surfaces are freed.
    ASSERT_TRUE(Surface_SetTarget(0, surface));
    std::string error;
    try {
        DrawRoom();
    } catch (const ZBQILException&) {
        error = "raised";
    }
    EXPECT_EQ(error, "raised");
    EXPECT_FALSE(Draw_State().drawingGUI) << "no GUI pass after the error";
    Surface_ResetTarget();
    Surface_FreeAll();
}

// The surface stack with the hooks the frame drawing installs: what a script draws after surface_reset_target
// goes through the matrices it had before surface_set_target.
class FrameDrawingSurfaceViewTest : public FrameDrawingTest
{
protected:
    void SetUp() override
    {
        // The base fixture resets graphics and layer state first; only then are the drawing's own
        // services and hooks installed and the surface created.
        FrameDrawingTest::SetUp();
        Draw_InstallServices();
        Surface_ResetPass();
        surface = Surface_Create(40, 30, -1);
        ASSERT_GE(surface, 0);
    }
    void TearDown() override
    {
        Surface_ResetPass();
        // Hooks, cameras and the newerTool flag outlive the fixture object, so they are undone
        // here before the base takes the room and graphics down.
        Surface_SetViewHooks(nullptr);
        g_CameraManager.FreeAll();
        GeneralInfo_Mutable().newerTool = false;
        FrameDrawingTest::TearDown();
    }
    static void ExpectMatrix(int slot, const Matrix44& expected, const char* what)
    {
        Matrix44 m;
        GR_GetMatrix(slot, &m);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(m.m[i], expected.m[i], 1e-5f) << what << " element " << i;
    }
    static Matrix44 Current(int slot)
    {
        Matrix44 m;
        GR_GetMatrix(slot, &m);
        return m;
    }
    // Sets the surface as target, checks that its view replaced the one in force, and resets.
    void SetAndReset(const Matrix44& view)
    {
        ASSERT_TRUE(Surface_SetTarget(0, surface));
        Matrix44 onSurface = Current(MATRIX_VIEW);
        bool differs = false;
        for (int i = 0; i < 16; ++i)
            differs = differs || std::fabs(onSurface.m[i] - view.m[i]) > 1e-4f;
        EXPECT_TRUE(differs) << "the surface has a view of its own";
        ASSERT_TRUE(Surface_ResetTarget());
    }

    int32_t surface = -1;
};

TEST_F(FrameDrawingSurfaceViewTest, TheActiveRoomCameraIsBackAfterTheSurfaceIsReset)
{
    GeneralInfo_Mutable().newerTool = true;
    Camera_InitGame();
    CViewCamera* camera = g_CameraManager.CreateCamera();
    // Position, size and angle are all unusual values, so a default camera or a plain rectangle
    // view put back by mistake would not match.
    camera->MoveView(100, 50);
    camera->ResizeView(160, 100);
    camera->TurnView(20);
    g_CameraManager.SetActiveCamera(camera->GetId());
    // Apply puts the camera's matrices in force, and they are captured just after, as the
    // reference for the comparison.
    camera->Apply();
    Graphics_SetViewport(0, 0, 320, 200);
    const Matrix44 view = Current(MATRIX_VIEW), projection = Current(MATRIX_PROJECTION);

    SetAndReset(view);
    ExpectMatrix(MATRIX_VIEW, view, "view");
    ExpectMatrix(MATRIX_PROJECTION, projection, "projection");
    const GRDisplay& d = GR_Display();
    // The surface is 40 x 30, so a viewport of 320 x 200 shows that this too was restored and not
    // only the matrices.
    EXPECT_EQ(d.viewportW, 320);
    EXPECT_EQ(d.viewportH, 200);
    CViewCamera* active = g_CameraManager.GetActiveCamera();
    ASSERT_NE(active, nullptr);
    EXPECT_FLOAT_EQ(active->GetViewX(), 100.0f);
    EXPECT_FLOAT_EQ(active->GetViewWidth(), 160.0f);
    EXPECT_FLOAT_EQ(active->GetViewAngle(), 20.0f);
}

TEST_F(FrameDrawingSurfaceViewTest, TheGuiViewIsBackAfterASurfaceIsResetInTheGuiEvents)
{
    // The GUI view must return both with and without the newer flag; cameras are initialised only
    // for the newer case.
    for (bool newer : {false, true}) {
        SCOPED_TRACE(newer ? "newer file" : "older file");
        GeneralInfo_Mutable().newerTool = newer;
        if (newer) Camera_InitGame();
        // A GUI of half the window's size: its view scales by 2, unlike any default view of a rectangle.
        Draw_State().guiWidth = 160;
        Draw_State().guiHeight = 100;
        // The flag marks the GUI events as running, so that the reset is expected to bring back
        // the GUI view and not a room view. It is cleared at the end of each pass so the next one
        // starts outside them.
        Draw_State().drawingGUI = true;
        Draw_RestoreGUIView();
        const Matrix44 view = Current(MATRIX_VIEW), projection = Current(MATRIX_PROJECTION);

        SetAndReset(view);
        ExpectMatrix(MATRIX_VIEW, view, "view");
        ExpectMatrix(MATRIX_PROJECTION, projection, "projection");
        const GRDisplay& d = GR_Display();
        EXPECT_EQ(d.viewportX, 0);
        EXPECT_EQ(d.viewportW, 320);
        EXPECT_EQ(d.viewportH, 200);
        Draw_State().drawingGUI = false;
    }
}

} // namespace
