// The save form of a layer: a round trip through a byte buffer, new element ids, and refused damaged data.
#include "room/LayerFixture.h"

#include "core/ValueSave.h"
#include "room/LayerSaveState.h"

namespace {

// Builds a layer named "Saved" with distinctive settings and four elements of different types,
// writes it with Layer_Serialise and checks what Layer_ReadSaved makes of the bytes. SetUp runs
// before each test, so a test starts with its own source layer in the fixture's room. The accepted
// read goes into a separate CRoomLayers, because the saved layer keeps its id and a room that
// already holds that id refuses it. A buffer that was just written must be rewound before it is
// read, while buffers built from copied bytes are read as they are.
class LayerSaveTest : public LayerFixture
{
protected:
    CRoomLayer* source = nullptr;
    int32_t tileId = -1, spriteId = -1, mapId = -1, bgId = -1;

    void SetUp() override
    {
        LayerFixture::SetUp();
        source = Layer_Create(room, 30, "Saved");
        source->m_x = 1.5f;
        source->m_vspeed = -2.0f;
        source->m_visible = 0;
        source->m_shader = 3;
        source->SetBeginScript(RValue_MakeReal(7));
        auto* bg = static_cast<CLayerBackgroundElement*>(Layer_NewElement(LAYER_ELEMENT_BACKGROUND));
        // A background keeps its settings in a separate object, which has to be in place before
        // the lines below write through m_data.
        bg->m_data = new LayerBackgroundData();
        bg->m_data->spriteIndex = 4;
        bg->m_data->blend = 0xFF00FF;
        bg->m_data->alpha = 0.5f;
        bgId = Layer_AddElement(room, source, bg, false);
        auto* map = static_cast<CLayerTilemapElement*>(Layer_NewElement(LAYER_ELEMENT_TILEMAP));
        map->m_name = source->m_name;
        EXPECT_TRUE(Layer_SetTilemapSize(map, 3, 2));
        // The size is set first, since that decides how many cells there are. Index 5 is the last
        // of the 3 x 2 = 6 cells, so a round trip that lost the end of the map would show.
        map->m_cells[5] = 0x10000009;
        map->m_mask = 0xFF;
        mapId = Layer_AddElement(room, source, map, false);
        auto* s = static_cast<CLayerSpriteElement*>(Layer_NewElement(LAYER_ELEMENT_SPRITE));
        s->m_spriteIndex = 8;
        s->m_imageIndex = 3.0f;
        s->m_x = 100.0f;
        spriteId = Layer_AddElement(room, source, s, false);
        auto* t = static_cast<CLayerTileElement*>(Layer_NewElement(LAYER_ELEMENT_TILE));
        t->m_sourceLeft = 16;
        t->m_blend = 0x123456;
        tileId = Layer_AddElement(room, source, t, false);
    }

    // Walks the layer's element list and returns the last element of the given type, or null if
    // there is none. T must be the class that belongs to the type number, as the cast is
    // unchecked.
    template <typename T> static T* Only(CRoomLayer* layer, uint32_t type)
    {
        T* found = nullptr;
        for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next)
            if (e->m_type == type) found = static_cast<T*>(e);
        return found;
    }
};

TEST_F(LayerSaveTest, RoundTripKeepsSettingsAndGivesNewIds)
{
    CValueByteBuffer buffer;
    Layer_Serialise(source, &buffer);
    CRoomLayers loaded;
    buffer.Rewind();
    // Taken before the load, so an id at or above this value was given out by the load itself.
    int32_t before = Layer_PeekNextElementId();
    ASSERT_TRUE(Layer_ReadSaved(&loaded, &buffer, false));
    CRoomLayer* layer = loaded.m_layers.m_first;
    ASSERT_NE(layer, nullptr);
    // Nothing left over means the reader consumed exactly the bytes the writer produced, with no
    // field skipped.
    EXPECT_EQ(buffer.Remaining(), 0u);
    EXPECT_EQ(layer->m_id, source->m_id);
    EXPECT_STREQ(layer->m_name, "Saved");
    EXPECT_EQ(layer->m_depth, 30);
    EXPECT_EQ(layer->m_x, 1.5f);
    EXPECT_EQ(layer->m_vspeed, -2.0f);
    EXPECT_EQ(layer->m_visible, 0);
    EXPECT_EQ(layer->m_shader, 3);
    EXPECT_EQ(RValue_ToReal(&layer->m_beginScript), 7.0);
    EXPECT_EQ(Layer_FindById(&loaded, source->m_id), layer);
    EXPECT_EQ(layer->m_elements.m_count, 4);

    auto* bg = Only<CLayerBackgroundElement>(layer, LAYER_ELEMENT_BACKGROUND);
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->m_data->spriteIndex, 4);
    EXPECT_EQ(bg->m_data->blend, 0xFF00FFu);
    EXPECT_EQ(bg->m_data->alpha, 0.5f);
    auto* map = Only<CLayerTilemapElement>(layer, LAYER_ELEMENT_TILEMAP);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->m_width, 3);
    EXPECT_EQ(map->m_cells[5], 0x10000009u);
    EXPECT_EQ(map->m_mask, 0xFFu);
    EXPECT_STREQ(map->m_name, "Saved");
    auto* s = Only<CLayerSpriteElement>(layer, LAYER_ELEMENT_SPRITE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_spriteIndex, 8);
    EXPECT_EQ(s->m_x, 100.0f);
    EXPECT_EQ(s->m_imageIndex, 0.0f); // a read-back sprite starts at image 0
    auto* t = Only<CLayerTileElement>(layer, LAYER_ELEMENT_TILE);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_sourceLeft, 16);
    EXPECT_EQ(t->m_blend, 0x123456u);
    EXPECT_GE(t->m_id, before); // every element takes a new id
    EXPECT_NE(t->m_id, tileId);
    EXPECT_EQ(Layer_FindElementById(&loaded, t->m_id), t);
}

TEST_F(LayerSaveTest, DamagedOrTruncatedDataIsRefused)
{
    CValueByteBuffer buffer;
    Layer_Serialise(source, &buffer);
    std::vector<uint8_t> bytes(buffer.Data(), buffer.Data() + buffer.Size());
    // Every truncation is refused.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        SCOPED_TRACE(cut);
        // Lengths 0, 7, 14 and so on cut the data inside different fields. The loop stops below
        // the full size, so the complete data is not among them.
        CValueByteBuffer truncated(bytes.data(), cut);
        CRoomLayers loaded;
        EXPECT_FALSE(Layer_ReadSaved(&loaded, &truncated, false));
    }
    // A huge tilemap size is refused before any allocation.
    CValueByteBuffer again;
    Layer_Serialise(source, &again);
    std::vector<uint8_t> damaged(again.Data(), again.Data() + again.Size());
    // The first tilemap's width follows the header, the background record and the tilemap's tileset and name.
    size_t header = 4 + 6 + 4 + 16 + 4 + 4 + 4 + 4 + 4 + 4;
    // The sum is 54 + 4 + 52 + 4 + 4 + 6 + 8 = 132. It depends on the layer's name and on the
    // background being added before the tilemap, so a change to either in SetUp moves the offset.
    size_t widthAt = header + 4 + 13 * 4 + 4 + 4 + 6 + 8;
    ASSERT_LT(widthAt + 4, damaged.size());
    // The width becomes 0x7F7F7F7F, which is 2139062143: still positive as a signed number, so it
    // is the size and not the sign that must be refused.
    for (int i = 0; i < 4; ++i)
        damaged[widthAt + i] = 0x7F;
    CValueByteBuffer huge(damaged.data(), damaged.size());
    CRoomLayers loaded;
    EXPECT_FALSE(Layer_ReadSaved(&loaded, &huge, false));
}

} // namespace

namespace {

TEST_F(LayerSaveTest, ASavedLayerWhoseIdTheRoomHasIsRefused)
{
    CValueByteBuffer buffer;
    Layer_Serialise(source, &buffer);
    buffer.Rewind();
    int32_t layers = room->m_layers.m_count;
    // Reads back into the room that still holds the source layer. The refusal must leave the layer
    // count as it was and the id must still lead to the original layer.
    EXPECT_FALSE(Layer_ReadSaved(room, &buffer, false));
    EXPECT_EQ(room->m_layers.m_count, layers);
    EXPECT_EQ(Layer_FindById(room, source->m_id), source);
}

} // namespace
