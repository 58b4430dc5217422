// Layers of rooms read from a ROOM chunk written with the datapack room and layer writers, through the room
// hooks the layer system installs: the template's layers, the run-time copy, instances placed on layers.
#include "room/LayerFixture.h"

#include <memory>

#include "core/InstanceServices.h"
#include "datapack/FormWriter.h"
#include "datapack/LayerRecords.h"
#include "datapack/RoomChunks.h"
#include "room/Cameras.h"
#include "room/LayerRoomHooks.h"
#include "room/Room.h"
#include "room/RoomChunks.h"
#include "room/RoomServices.h"
#include "room/RoomTable.h"
#include "runner/GameData.h"
#include "script/CodeTable.h"

namespace {

class LayerRoomTest : public LayerFixture
{
protected:
    std::vector<uint8_t> file;
    std::unique_ptr<CRoom> running;

    void SetUp() override
    {
        LayerFixture::SetUp();
        GeneralInfo_Mutable().bytecodeVersion = 17;
        GameData_ClearLoadError();
        Room_Init();
        Room_LastInstanceId = 100000;
        Layer_InstallRoomServices();
    }
    void TearDown() override
    {
        Run_Room = nullptr;
        running.reset();
        Room_Free();
        Room_SetServices(nullptr);
        Code_ResetTable();
        g_CameraManager.FreeAll();
        GameData_SetImage(nullptr, 0);
        // The fixture's instance services without the layer routines; the fixture's tear-down then takes them
        // away (installed after it, they outlived this test and its world).
        world.Install();
        LayerFixture::TearDown();
    }

    bool Load(const std::vector<datapack::Room>& rooms)
    {
        datapack::FormWriter form;
        datapack::WriteROOM(form, rooms);
        file = form.Build();
        GameData_SetImage(file.data(), static_cast<uint32_t>(file.size()));
        for (const auto& chunk : datapack::ListChunks(file))
            if (chunk.tag == "ROOM") return Room_Load(file.data() + chunk.offset, chunk.length, file.data());
        return false;
    }
};

datapack::Room RoomWithLayers(std::vector<datapack::LayerRec> layers)
{
    datapack::Room r;
    r.name = "level";
    r.format = 2;
    r.layers = [layers](datapack::ChunkWriter& c) { datapack::WriteLayerList(c, layers); };
    return r;
}

TEST_F(LayerRoomTest, TemplateLayersAreReadAndCopiedIntoTheRunningRoom)
{
    datapack::LayerRec instances;
    instances.name = "Instances";
    instances.id = 3;
    instances.kind = 2;
    instances.depth = 0;
    instances.instances = {100001};
    datapack::LayerRec map;
    map.name = "Ground";
    map.id = 4;
    map.kind = 4;
    map.depth = 100;
    map.tileset = 1;
    map.width = 2;
    map.height = 1;
    map.cells = {5, 6};
    datapack::Room r = RoomWithLayers({instances, map});
    datapack::RoomInstance record;
    record.id = 100001;
    record.objectIndex = 0;
    r.instances = {record};
    ASSERT_TRUE(Load({r})) << GameData_LastError();

    CRoom* tmpl = Room_Data(0);
    ASSERT_NE(tmpl, nullptr);
    EXPECT_EQ(LayerTable(&tmpl->m_layers), (std::vector<std::vector<int32_t>>{{0, 0, 3}, {100, 0, 4}}));
    auto* cells = static_cast<CLayerTilemapElement*>(Elements(Layer_FindById(&tmpl->m_layers, 4))[0]);
    EXPECT_EQ(cells->m_cells[1], 6u);
    EXPECT_STREQ(Layer_FindById(&tmpl->m_layers, 4)->m_name, "Ground");

    running = std::make_unique<CRoom>();
    Run_Room = running.get();
    running->CopyFrom(tmpl, true, true);
    EXPECT_EQ(running->m_layers.m_layers.m_count, 2);
    CInstance* made = CInstance_FindById(100001);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_layer, 3); // its record's layer
    Layer_PrepareRoom(&running->m_layers);
    EXPECT_TRUE(made->Has(INSTANCE_ON_LAYER));
    EXPECT_EQ(Layer_GetInstanceLayerId(&running->m_layers, 100001), 3);

    // An instance made while the room runs goes on an automatic layer of its depth.
    Room_LastInstanceId = 100100;
    CInstance* fresh = running->CreateInstance(0, 0, 50.0f, 0);
    ASSERT_NE(fresh, nullptr);
    CRoomLayer* autoLayer = Layer_FindById(&running->m_layers, fresh->m_layer);
    ASSERT_NE(autoLayer, nullptr);
    EXPECT_EQ(autoLayer->m_automatic, 1);
    EXPECT_EQ(autoLayer->m_depth, 50);

    // The built-ins see the running room.
    EXPECT_EQ(Layer_GetTargetRoom(), &running->m_layers);
    Layer_SetTargetRoom(0);
    EXPECT_EQ(Layer_GetTargetRoom(), &tmpl->m_layers);
    Layer_SetTargetRoom(-1);
}

TEST_F(LayerRoomTest, DamagedLayerRecordsFailTheLoad)
{
    datapack::LayerRec inst;
    inst.id = 1;
    inst.kind = 2;
    inst.instances = {100001, 100002};
    datapack::Room r = RoomWithLayers({inst});
    r.layers = [inst](datapack::ChunkWriter& c) {
        datapack::LayerListLabels labels = datapack::WriteLayerList(c, {inst});
        c.PatchU32(labels.layers[0].offset + 36, 0x3FFFFFFF); // instance count far past the chunk
    };
    EXPECT_FALSE(Load({r}));
    EXPECT_NE(GameData_LastError().find("outside the chunk"), std::string::npos);
}

TEST_F(LayerRoomTest, SpriteElementsAnimateAndWrapOncePerStep)
{
    spriteFrames[2] = 4;
    LayerTilesetInfo tiles;
    tiles.frameCount = 3;
    tiles.frameTimeMicros = 500000; // two frames a second
    tilesets[1] = tiles;
    running = std::make_unique<CRoom>();
    CRoomLayers* rl = &running->m_layers;
    CRoomLayer* layer = Layer_Create(rl, 0, "anim");
    layer->m_hspeed = 1.5f;
    auto* s = static_cast<CLayerSpriteElement*>(Layer_NewElement(LAYER_ELEMENT_SPRITE));
    s->m_spriteIndex = 2;
    s->m_imageIndex = 7.5f;
    s->m_speedType = 1;
    Layer_AddElement(rl, layer, s, true);
    auto* t = static_cast<CLayerTilemapElement*>(Layer_NewElement(LAYER_ELEMENT_TILEMAP));
    t->m_tilesetIndex = 1;
    Layer_AddElement(rl, layer, t, true);
    Layer_UpdateSpriteElements(running.get(), 30.0);
    EXPECT_FLOAT_EQ(s->m_imageIndex, 4.5f); // 8.5 loses one period only
    EXPECT_FLOAT_EQ(layer->m_x, 1.5f);
    EXPECT_NEAR(t->m_animationFrame, 2.0 / 30.0, 1e-6);

    // A deactivated instance element ends the pass for its layer.
    CRoomLayer* second = Layer_Create(rl, 5, "second");
    auto* late = static_cast<CLayerSpriteElement*>(Layer_NewElement(LAYER_ELEMENT_SPRITE));
    late->m_spriteIndex = 2;
    late->m_speedType = 1;
    Layer_AddElement(rl, second, late, true);
    CInstance* d = MakeInstance(100050, 5.0f);
    Deactivate(d);
    Layer_AddInstance(rl, second, d);
    // Put the deactivated element first to show that the walk stops there.
    second->m_elements.Remove(second->m_elements.m_last);
    second->m_elements.PushFront(static_cast<CLayerElement*>(rl->m_instanceMap.FindValue(100050)[0]));
    Layer_UpdateSpriteElements(running.get(), 30.0);
    EXPECT_EQ(late->m_imageIndex, 0.0f);
    EXPECT_FLOAT_EQ(s->m_imageIndex, 1.5f); // 5.5 wraps on a 4-frame sprite
}

} // namespace
