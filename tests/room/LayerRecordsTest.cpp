// Layer records of a ROOM chunk written with the datapack writer: the layers and elements of a template room,
// effect parameters, refused damaged records, and the run-time copy of a room's layers.
#include "room/LayerFixture.h"

#include <cmath>
#include <functional>

#include "datapack/FormWriter.h"
#include "datapack/LayerRecords.h"
#include "runner/GameData.h"

using namespace datapack;

namespace {

// The fixture keeps the bytes of the built file for as long as the test runs, because loaded
// layers point into them for their names and tilemap cells. Write fills the file and the span, and
// Load then reads the list at listOffset.
class LayerRecordsTest : public LayerFixture
{
protected:
    std::vector<uint8_t> file;
    LayerDataSpan span;
    uint32_t listOffset = 0;
    LayerListLabels labels;

    // Writes the layers into a ROOM chunk; `damage` may change the laid-out file (given the chunk's offset).
    void Write(const std::vector<LayerRec>& layers,
               const std::function<void(std::vector<uint8_t>&, uint32_t)>& damage = nullptr)
    {
        FormWriter form;
        ChunkWriter& room = form.Chunk("ROOM");
        labels = WriteLayerList(room, layers);
        file = form.Build();
        for (const ChunkInfo& c : ListChunks(file)) {
            if (c.tag != "ROOM") continue;
            span.image = file.data();
            span.imageSize = static_cast<uint32_t>(file.size());
            span.chunkBegin = c.offset;
            span.chunkEnd = c.offset + c.length;
            // The labels count from the start of the chunk and the loader wants a position in the
            // file, hence the sum.
            listOffset = c.offset + labels.list.offset;
            // Runs last, on the finished bytes. The callback may overwrite bytes but must not
            // resize the vector, since the span already holds its address and size.
            if (damage) damage(file, c.offset);
        }
    }

    // Writes the value with its lowest byte first: 0x40000000 becomes the bytes 00 00 00 40.
    static void Put(std::vector<uint8_t>& f, uint32_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    bool Load(CRoomLayers* into)
    {
        // Drops the message of an earlier load, so that the error a test reads belongs to this
        // one.
        GameData_ClearLoadError();
        return Layer_LoadRoomLayers(into, span, listOffset);
    }
};

// Loading puts each tile at the head of its list, so tiles 1, 2, 3 stand as 3, 2, 1 in the
// template. The run-time copy walks that list and again adds at the head, which restores 1, 2, 3.
// A change to the insertion order on one side alone would turn the running room around.
TEST_F(LayerRecordsTest, TileLayerStandsReversedInTheTemplateAndInFileOrderWhenRunning)
{
    LayerRec assets;
    assets.name = "Tiles";
    assets.id = 7;
    assets.kind = 3;
    assets.depth = 100;
    for (int i = 1; i <= 3; ++i) {
        LayerTileRec t;
        t.x = i * 10;
        t.backgroundIndex = 4;
        t.sourceLeft = i;
        t.colour = 0x80112233;
        assets.tiles.push_back(t);
    }
    Write({assets});
    CRoomLayers source;
    ASSERT_TRUE(Load(&source)) << GameData_LastError();
    CRoomLayer* layer = Layer_FindById(&source, 7);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->m_name, "Tiles");
    EXPECT_FALSE(layer->m_ownsName); // points into the game data
    auto elements = Elements(layer);
    ASSERT_EQ(elements.size(), 3u);
    std::vector<int32_t> order;
    for (CLayerElement* e : elements)
        order.push_back(static_cast<CLayerTileElement*>(e)->m_sourceLeft);
    EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 1}));
    auto* t1 = static_cast<CLayerTileElement*>(elements[2]);
    EXPECT_EQ(t1->m_type, LAYER_ELEMENT_TILE);
    EXPECT_EQ(t1->m_x, 10.0f);
    // The colour splits into the low 24 bits for the blend and the top byte for alpha: 0x80112233
    // gives 0x112233 and 128 / 255.
    EXPECT_EQ(t1->m_blend, 0x112233u);
    EXPECT_FLOAT_EQ(t1->m_alpha, 128.0f / 255.0f);
    EXPECT_EQ(t1->m_visible, 1);
    EXPECT_EQ(t1->m_name, nullptr);
    // The first tile read stands last in the list and has the lowest id, so the head is two ids
    // above the tail.
    EXPECT_EQ(elements[0]->m_id, elements[2]->m_id + 2); // ids taken in file order

    Layer_BuildRoomLayers(room, &source);
    CRoomLayer* running = Layer_FindById(room, 7);
    ASSERT_NE(running, nullptr);
    order.clear();
    for (CLayerElement* e : Elements(running))
        order.push_back(static_cast<CLayerTileElement*>(e)->m_sourceLeft);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3}));
    // The copies keep the element ids of their source.
    EXPECT_EQ(Elements(running)[0]->m_id, t1->m_id);
    EXPECT_EQ(Layer_FindElementById(room, t1->m_id)->m_layer, running);
}

// Depth 50 comes first although it was written last, and the two layers at 100 keep their order in
// the file, which gives the ids 3, 1, 2.
TEST_F(LayerRecordsTest, LayersOfEqualDepthKeepFileOrderAndKindsGiveTheirElements)
{
    LayerRec a;
    a.name = "A";
    a.id = 1;
    a.kind = 2;
    a.depth = 100;
    a.instances = {100005, 100006};
    LayerRec b;
    b.name = "B";
    b.id = 2;
    b.kind = 1;
    b.depth = 100;
    b.bgSprite = 3;
    b.bgColour = 0xFF00FF00;
    b.bgStretch = 5;
    b.bgSpeedType = 1;
    LayerRec c;
    c.id = 3;
    c.kind = 5; // no elements
    c.depth = 50;
    c.visible = 0;
    c.x = 2.5f;
    Write({a, b, c});
    CRoomLayers source;
    ASSERT_TRUE(Load(&source)) << GameData_LastError();
    auto table = LayerTable(&source);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0][2], 3);
    EXPECT_EQ(table[1][2], 1);
    EXPECT_EQ(table[2][2], 2);
    CRoomLayer* lc = Layer_FindById(&source, 3);
    EXPECT_EQ(lc->m_elements.m_count, 0);
    EXPECT_EQ(lc->m_visible, 0);
    EXPECT_EQ(lc->m_x, 2.5f);
    EXPECT_EQ(lc->m_name, nullptr);
    auto inst = Elements(Layer_FindById(&source, 1));
    ASSERT_EQ(inst.size(), 2u);
    // Instance elements are reversed in the template just as tiles are, so the second id of the
    // record stands first.
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(inst[0])->m_instanceId, 100006);
    // The map counts these elements although no instance is bound to them yet; the id alone enters
    // them.
    EXPECT_EQ(source.m_instanceMap.Count(), 2);
    auto bg = Elements(Layer_FindById(&source, 2));
    ASSERT_EQ(bg.size(), 1u);
    auto* data = static_cast<CLayerBackgroundElement*>(bg[0])->m_data;
    ASSERT_NE(data, nullptr);
    // The background has no name of its own in the record, so its element carries the name of the
    // layer.
    EXPECT_STREQ(bg[0]->m_name, "B");
    EXPECT_EQ(data->spriteIndex, 3);
    EXPECT_EQ(data->blend, 0x00FF00u);
    EXPECT_FLOAT_EQ(data->alpha, 1.0f);
    // The record holds 5 and the element holds 1: any nonzero value here would do for "on", but
    // only 1 is stored.
    EXPECT_EQ(data->stretch, 1);
    EXPECT_EQ(data->speedType, 1);
    EXPECT_EQ(data->xscale, 1.0f);
    // The highest id is kept for the process and never goes down, so other tests may have left it
    // above 3.
    EXPECT_GE(Layer_HighestLoadedId(), 3);
}

TEST_F(LayerRecordsTest, TilemapCellsAndSpriteRecords)
{
    LayerRec map;
    map.name = "Ground";
    map.id = 11;
    map.kind = 4;
    map.tileset = 2;
    map.width = 3;
    map.height = 2;
    map.cells = {1, 2, 3, 4, 5, 0x90000006};
    LayerRec assets;
    assets.id = 12;
    assets.kind = 3;
    LayerSpriteRec s;
    s.name = "tree";
    s.spriteIndex = 9;
    s.x = -4;
    s.y = 8;
    s.imageIndex = 2.5f;
    s.colour = 0x7F0000FF;
    assets.sprites.push_back(s);
    Write({map, assets});
    CRoomLayers source;
    ASSERT_TRUE(Load(&source)) << GameData_LastError();
    auto* tm = static_cast<CLayerTilemapElement*>(Elements(Layer_FindById(&source, 11))[0]);
    EXPECT_EQ(tm->m_type, LAYER_ELEMENT_TILEMAP);
    EXPECT_STREQ(tm->m_name, "Ground");
    EXPECT_EQ(tm->m_width, 3);
    EXPECT_EQ(tm->m_height, 2);
    // The last of the 3 * 2 cells also has high bits set; the whole 32-bit value must come through
    // unchanged.
    EXPECT_EQ(tm->m_cells[5], 0x90000006u);
    // The template reads its cells straight from the file bytes, while the running copy owns a
    // separate array, so changing a cell in the running room leaves the template as it was.
    EXPECT_FALSE(tm->m_ownsCells);
    auto* sp = static_cast<CLayerSpriteElement*>(Elements(Layer_FindById(&source, 12))[0]);
    EXPECT_STREQ(sp->m_name, "tree");
    EXPECT_EQ(sp->m_spriteIndex, 9);
    EXPECT_EQ(sp->m_x, -4.0f);
    EXPECT_EQ(sp->m_headPosition, 2.5f);
    EXPECT_EQ(sp->m_blend, 0xFFu);

    // The value 3 differs from the default, so the check on the copy can tell a fresh mask from a
    // copied one.
    tm->m_mask = 3; // a changed mask is not copied
    Layer_BuildRoomLayers(room, &source);
    auto* copy = static_cast<CLayerTilemapElement*>(Elements(Layer_FindById(room, 11))[0]);
    EXPECT_EQ(copy->m_mask, 0x7FFFFFFFu);
    EXPECT_TRUE(copy->m_ownsCells);
    EXPECT_NE(copy->m_cells, tm->m_cells);
    EXPECT_EQ(copy->m_cells[4], 5u);
}

// The two colour entries share one name and become one parameter of 2 * 4 = 8 numbers. The texture
// entry and the entry with an empty value give none, so five entries leave two parameters.
TEST_F(LayerRecordsTest, EffectParametersOfOneNameFillOneParameter)
{
    LayerRec fx;
    fx.id = 20;
    fx.kind = 6;
    fx.effectType = "_filter_tint";
    fx.effectParams = {{1, "colour", "#FF000080"},
                       {1, "colour", "#00000000"},
                       {0, "scale", "2.5"},
                       {2, "texture", "noise.png"},
                       {0, "unset", ""}};
    Write({fx});
    CRoomLayers source;
    ASSERT_TRUE(Load(&source)) << GameData_LastError();
    LayerEffectRecord* record = Layer_FindById(&source, 20)->m_effectRecord;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->typeName, "_filter_tint");
    ASSERT_EQ(record->params.size(), 2u);
    EXPECT_EQ(record->params[0].name, "colour");
    EXPECT_EQ(record->params[0].type, EFFECT_PARAM_FLOAT);
    ASSERT_EQ(record->params[0].valueCount, 8);
    // The last pair of digits is read first: #FF000080 gives 0x80 / 255 as the first number and
    // the leading FF as the fourth, 1.0.
    EXPECT_NEAR(record->params[0].numbers[0], 0x80 / 255.0f, 1e-6);
    EXPECT_EQ(record->params[0].numbers[1], 0.0f);
    EXPECT_EQ(record->params[0].numbers[2], 0.0f);
    EXPECT_EQ(record->params[0].numbers[3], 1.0f);
    EXPECT_EQ(record->params[1].name, "scale");
    ASSERT_EQ(record->params[1].valueCount, 1);
    EXPECT_EQ(record->params[1].numbers[0], 2.5f);

    // The run-time copy gets its own copy of the record.
    Layer_BuildRoomLayers(room, &source);
    LayerEffectRecord* copy = Layer_FindById(room, 20)->m_effectRecord;
    ASSERT_NE(copy, nullptr);
    // Each layer needs a record of its own, since the template and the running room are released
    // separately.
    EXPECT_NE(copy, record);
    EXPECT_EQ(copy->params.size(), 2u);
}

// Entries of one name have to follow each other: a, b, a is refused because the second a is cut
// off from the first. Entries of one name must also agree in type, so a number and a colour under
// one name are refused with a different message.
TEST_F(LayerRecordsTest, EffectParametersThatDoNotStandTogetherAreRefused)
{
    LayerRec fx;
    fx.id = 21;
    fx.kind = 6;
    fx.effectType = "_filter";
    fx.effectParams = {{0, "a", "1"}, {0, "b", "2"}, {0, "a", "3"}};
    Write({fx});
    CRoomLayers source;
    EXPECT_FALSE(Load(&source));
    EXPECT_NE(GameData_LastError().find("does not stand with the other entries"), std::string::npos);

    fx.effectParams = {{0, "a", "1"}, {1, "a", "#FFFFFFFF"}};
    Write({fx});
    CRoomLayers mixed;
    EXPECT_FALSE(Load(&mixed));
    EXPECT_NE(GameData_LastError().find("mixes value types"), std::string::npos);

    // A skipped image entry of a name does not leave the following entry of that name uncounted.
    fx.effectParams = {{2, "a", "a.png"}, {0, "a", "4"}};
    Write({fx});
    CRoomLayers skipped;
    ASSERT_TRUE(Load(&skipped)) << GameData_LastError();
    LayerEffectRecord* record = Layer_FindById(&skipped, 21)->m_effectRecord;
    ASSERT_EQ(record->params.size(), 1u);
    EXPECT_EQ(record->params[0].numbers, std::vector<float>{4.0f});
}

// Each damage, applied to a one-layer list, is refused with a load error and no read outside the chunk.
TEST_F(LayerRecordsTest, DamagedCountsAndOffsetsAreRefused)
{
    // Names one damage: the layer kind to write, the place of the word to overwrite, counted from
    // the start of the chunk, and its new value. The lambdas below capture nothing, so they fit a
    // plain function pointer.
    struct Case
    {
        const char* what;
        int32_t kind;
        uint32_t (*at)(const LayerListLabels&);
        uint32_t value;
    };
    // The meaning of a word depends on the kind: at offset 36 a layer of kind 2 has its instance
    // count and one of kind 3 its tile list offset. The values include counts far beyond the file
    // and 0xFFFFFFFF and 0xFFFFFFFE, which are -1 and -2 when read as signed, so a check against
    // an upper limit alone is not enough.
    std::vector<Case> cases = {
        {"layer count", 2, [](const LayerListLabels& l) { return l.list.offset; }, 0x40000000},
        {"record offset", 2, [](const LayerListLabels& l) { return l.list.offset + 4; }, 0x7FFFFFF0},
        {"instance count", 2, [](const LayerListLabels& l) { return l.layers[0].offset + 36; }, 1000000},
        {"negative instance count", 2, [](const LayerListLabels& l) { return l.layers[0].offset + 36; }, 0xFFFFFFFF},
        {"tilemap size", 4, [](const LayerListLabels& l) { return l.layers[0].offset + 40; }, 0x10000},
        {"negative tilemap size", 4, [](const LayerListLabels& l) { return l.layers[0].offset + 44; }, 0xFFFFFFFE},
        {"tile list offset", 3, [](const LayerListLabels& l) { return l.layers[0].offset + 36; }, 3},
        {"effect count", 6, [](const LayerListLabels& l) { return l.layers[0].offset + 40; }, 0x20000000},
        {"name offset", 2, [](const LayerListLabels& l) { return l.layers[0].offset; }, 0xFFFFFF00},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // One record is filled for all the kinds used; the kind decides which part is written. The
        // size of 1 by 1 fits the single cell, so the damaged word is the only thing wrong.
        LayerRec layer;
        layer.name = "L";
        layer.id = 30;
        layer.kind = k.kind;
        layer.instances = {100001};
        layer.width = layer.height = 1;
        layer.cells = {1};
        layer.tiles.resize(1);
        layer.effectParams = {{0, "p", "1"}};
        // Write sets the labels before it calls this, so the place is worked out from the layout
        // of the file just built.
        Write({layer}, [&](std::vector<uint8_t>& f, uint32_t chunk) { Put(f, chunk + k.at(labels), k.value); });
        CRoomLayers source;
        EXPECT_FALSE(Load(&source));
        EXPECT_FALSE(GameData_LastError().empty());
    }
}

// The built layer holds 100001, 100002, 100077 in file order. Preparing binds the first two and
// moves the deactivated 100001 behind the rest, which gives 100002, 100077, 100001. The instance
// at depth 55 is on no layer of the record and so gets an automatic one.
TEST_F(LayerRecordsTest, PreparingTheRoomBindsInstancesAndPlacesTheRest)
{
    LayerRec a;
    a.name = "Instances";
    a.id = 40;
    a.kind = 2;
    a.depth = 0;
    a.instances = {100001, 100002, 100077}; // 100077 does not exist
    Write({a});
    CRoomLayers source;
    ASSERT_TRUE(Load(&source));
    Layer_BuildRoomLayers(room, &source);
    CInstance* i1 = MakeInstance(100001, 0.0f);
    CInstance* i2 = MakeInstance(100002, 0.0f);
    CInstance* loose = MakeInstance(100003, 55.0f);
    // Must come before Layer_PrepareRoom, which chooses the place of the element from these flags.
    Deactivate(i1);
    Layer_PrepareRoom(room);
    CRoomLayer* layer = Layer_FindById(room, 40);
    auto elements = Elements(layer);
    ASSERT_EQ(elements.size(), 3u);
    // File order, then the deactivated instance moved to the end; the missing one stays unprepared.
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(elements[0])->m_instance, i2);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(elements[1])->m_instanceId, 100077);
    EXPECT_EQ(elements[1]->m_prepared, 0);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(elements[2])->m_instance, i1);
    EXPECT_EQ(i1->m_layer, 40);
    EXPECT_TRUE(i2->Has(INSTANCE_ON_LAYER));
    EXPECT_TRUE(loose->Has(INSTANCE_ON_LAYER));
    CRoomLayer* autoLayer = Layer_FindById(room, loose->m_layer);
    ASSERT_NE(autoLayer, nullptr);
    EXPECT_EQ(autoLayer->m_automatic, 1);
    EXPECT_EQ(autoLayer->m_depth, 55);

    // Takes the binding apart on both sides: the instance loses its flag and layer id, and the
    // element loses its instance pointer. The elements themselves stay, so the list fetched
    // earlier can still be read.
    Layer_ReleaseRoomRuntime(room);
    EXPECT_FALSE(i2->Has(INSTANCE_ON_LAYER));
    EXPECT_EQ(i2->m_layer, -1);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(elements[0])->m_instance, nullptr);
}

// Write was not called, so there is no file behind the span. Offset 0 means a room without a layer
// list, which counts as success and has to be answered before anything is read.
TEST_F(LayerRecordsTest, ListOffsetZeroReadsNothing)
{
    CRoomLayers source;
    EXPECT_TRUE(Layer_LoadRoomLayers(&source, span, 0));
    EXPECT_EQ(source.m_layers.m_count, 0);
}

// The cells lie row by row: 1 2 3, then 4 5 6. Shrinking to one column and growing to three rows
// keeps the first cell of each old row and fills the new row with 0, giving 1, 4, 0. The 4 moves
// from index 3 to index 1, so copying the array straight across would be wrong.
TEST_F(LayerRecordsTest, TilemapResizeKeepsTheOverlap)
{
    CLayerTilemapElement* tm = static_cast<CLayerTilemapElement*>(Layer_NewElement(LAYER_ELEMENT_TILEMAP));
    ASSERT_TRUE(Layer_SetTilemapSize(tm, 3, 2));
    for (int i = 0; i < 6; ++i)
        tm->m_cells[i] = static_cast<uint32_t>(i + 1);
    ASSERT_TRUE(Layer_SetTilemapSize(tm, 0, 3)); // width 0 becomes 1
    EXPECT_EQ(tm->m_width, 1);
    EXPECT_EQ(tm->m_height, 3);
    EXPECT_EQ(tm->m_cells[0], 1u);
    EXPECT_EQ(tm->m_cells[1], 4u);
    EXPECT_EQ(tm->m_cells[2], 0u);
    // The size asked for is 10,000,000,000 cells, more than 32 bits can count. The call must
    // refuse before it touches the element, which keeps its width of 1.
    EXPECT_FALSE(Layer_SetTilemapSize(tm, 100000, 100000)); // refused, unchanged
    EXPECT_EQ(tm->m_width, 1);
    // The element was never added to a layer, so no room will release it.
    Layer_ReleaseElement(tm);
}

} // namespace
