/*
 * Checks that a room survives being saved and read back. Fill builds a room with distinctive
 * values in its settings, backgrounds, views, tiles, layers and instances; Room_Serialise writes
 * it into a byte buffer, and Room_ReadSaveState rebuilds it in a second, fresh room that is
 * compared field by field. Other tests feed the reader cut or altered bytes and expect a refusal,
 * or expect the writer itself to raise. The rooms share global state, such as the tile id counter
 * and the layer script instance, so the fixture resets it around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/CInstance.h"
#include "core/RunTimeError.h"
#include "core/ValueSave.h"
#include "datafile/GeneralInfo.h"
#include "room/LayerDrawing.h"
#include "room/LayerSaveState.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomSaveState.h"
#include "support/InstanceFixture.h"

namespace {

// Gives the room's char* text fields a writable heap copy instead of a literal. strlen leaves out
// the terminator, hence the extra byte: "x = 1;" has 6 characters and takes 7 bytes. The argument
// must not be null.
char* Text(const char* s)
{
    char* copy = static_cast<char*>(MM_ALLOC(std::strlen(s) + 1, false));
    std::strcpy(copy, s);
    return copy;
}

class RoomSaveStateTest : public InstanceFixture
{
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        GeneralInfo_Reset();
        Layer_Init();
        // Fill numbers its tiles by hand from 10000001, just above this value, so the counter
        // itself shows whether reading a room draws new ids.
        Room_LastTileId = 10000000;
        room = std::make_unique<CRoom>();
    }
    void TearDown() override
    {
        // Both rooms go before the layer script instance and the base fixture, so they are
        // destroyed while what SetUp prepared is still in place.
        room.reset();
        loaded.reset();
        Layer_ReleaseScriptInstance();
        InstanceFixture::TearDown();
    }

    // A room with something in every part of the form.
    void Fill()
    {
        room->m_caption = Text("Great hall");
        room->m_width = 800;
        room->m_height = 600;
        room->m_speed = 60;
        room->m_persistent = true;
        room->m_colour = 0x123456;
        room->m_showColour = false;
        room->m_creationCodeText = Text("x = 1;");
        CRoomBackground& b = *room->m_backgrounds[2];
        b.visible = true;
        b.foreground = true;
        // The float values here, such as 1.5, -2 and 0.25, are exact in binary, so the round trip
        // can be compared with EXPECT_EQ and needs no tolerance.
        b.backgroundIndex = 7;
        b.x = 1.5f;
        b.hspeed = -2.0f;
        b.yscale = 3.0f;
        b.blend = 0xFF00FF;
        b.alpha = 0.25f;
        room->m_viewsEnabled = true;
        CRoomView& v = *room->m_views[1];
        v.visible = true;
        // These fractions tell truncation from other conversions: 10.7 would round to 11, and -3.9
        // would become -4 by rounding or by floor, while truncation gives 10 and -3.
        v.viewX = 10.7f;
        v.viewY = -3.9f;
        v.portWidth = 320;
        v.angle = 12.5f;
        v.followedObject = 4;
        v.surfaceId = 2;
        v.cameraId = 9;
        // ASSERT returns from the enclosing function, so Fill has to return void. The capacity
        // must be there before the loop below writes to m_tiles.
        ASSERT_TRUE(room->SetTileCapacity(3));
        room->m_tileCount = 3;
        for (int i = 0; i < 3; ++i) {
            CRoomTile& t = room->m_tiles[i];
            t = CRoomTile{};
            t.x = 16.0f * i;
            t.depth = 100.0f - i;
            t.id = 10000001 + i;
            t.backgroundIndex = i;
            // Only the middle tile is hidden, so a visible flag read for the wrong tile would show
            // up.
            t.visible = i != 1;
        }

        CRoomLayer* layer = Layer_Create(&room->m_layers, 50, "Ground");
        layer->m_x = 4;
        layer->m_visible = 0;
        layer->SetBeginScript(RValue_MakeReal(3));
        auto* background = static_cast<CLayerBackgroundElement*>(Layer_NewElement(LAYER_ELEMENT_BACKGROUND));
        background->m_data = new LayerBackgroundData();
        background->m_data->visible = 1;
        background->m_data->spriteIndex = 5;
        background->m_data->alpha = 0.5f;
        Layer_AddElement(&room->m_layers, layer, background, false);
        auto* sprite = static_cast<CLayerSpriteElement*>(Layer_NewElement(LAYER_ELEMENT_SPRITE));
        sprite->m_spriteIndex = 6;
        // Deliberately not 0: the test expects the read-back sprite at frame 0, which proves
        // something only if the saved one was elsewhere.
        sprite->m_imageIndex = 3;
        sprite->m_x = 20;
        Layer_AddElement(&room->m_layers, layer, sprite, false);
        auto* map = static_cast<CLayerTilemapElement*>(Layer_NewElement(LAYER_ELEMENT_TILEMAP));
        map->m_tilesetIndex = 1;
        map->m_width = 3;
        map->m_height = 2;
        // Room for 3 x 2 cells of 4 bytes each, which must agree with m_width and m_height above.
        map->m_cells = static_cast<uint32_t*>(MM_ALLOC(6 * 4, true));
        map->m_ownsCells = true;
        // Each cell gets bits at both ends of its 32-bit value, for example 0x50000005 for cell 5,
        // so a cell cut to fewer bits would not compare equal.
        for (uint32_t i = 0; i < 6; ++i)
            map->m_cells[i] = i * 0x10000001u;
        Layer_AddElement(&room->m_layers, layer, map, false);
        auto* tile = static_cast<CLayerTileElement*>(Layer_NewElement(LAYER_ELEMENT_TILE));
        tile->m_backgroundIndex = 8;
        tile->m_width = 32;
        Layer_AddElement(&room->m_layers, layer, tile, false);
        // A layer with a null name and no elements covers the empty case. With depth -10 it comes
        // before "Ground" in the list, which is why the test finds "Ground" at m_last.
        Layer_Create(&room->m_layers, -10, nullptr);

        // Instance 100001 gets depth 5 and 100002 gets depth 4, so depth order is the reverse of
        // creation order and the test can tell the two apart.
        for (int i = 0; i < 2; ++i) {
            CInstance* instance = new CInstance(10.0f * i, 5, 100001 + i, -1, false);
            instance->m_depth = 5.0f - i;
            room->InsertByDepth(instance);
        }
        // The deactivated list is linked by hand: with a single instance, head and tail are the
        // same pointer and count must be set to match. It stays out of InsertByDepth, so the
        // active count remains 2.
        CInstance* sleeping = new CInstance(1, 2, 100009, -1, false);
        sleeping->m_instanceFlags |= INSTANCE_DEACTIVATED;
        room->m_deactivated.head = room->m_deactivated.tail = sleeping;
        room->m_deactivated.count = 1;
    }

    std::unique_ptr<CRoom> room;
    std::unique_ptr<CRoom> loaded;
};

TEST_F(RoomSaveStateTest, RoundTripKeepsEveryPartOfTheForm)
{
    Fill();
    CValueByteBuffer buffer;
    Room_Serialise(room.get(), &buffer);
    // Writing leaves the buffer's position behind the last byte, so it has to go back to the start
    // before reading.
    buffer.Rewind();
    loaded = std::make_unique<CRoom>();
    int32_t tileCounter = Room_LastTileId;
    ASSERT_TRUE(Room_ReadSaveState(loaded.get(), &buffer, false));
    // The reader must use up exactly what the writer produced. A trailing part that is written but
    // not read would show here even if the compared fields all match.
    EXPECT_EQ(buffer.Remaining(), 0u);

    EXPECT_STREQ(loaded->m_caption, "Great hall");
    EXPECT_EQ(loaded->m_width, 800);
    EXPECT_EQ(loaded->m_height, 600);
    EXPECT_EQ(loaded->m_speed, 60);
    EXPECT_TRUE(loaded->m_persistent);
    EXPECT_EQ(loaded->m_colour, 0x123456u);
    EXPECT_FALSE(loaded->m_showColour);
    EXPECT_STREQ(loaded->m_creationCodeText, "x = 1;");
    const CRoomBackground& b = *loaded->m_backgrounds[2];
    EXPECT_TRUE(b.visible);
    EXPECT_TRUE(b.foreground);
    EXPECT_EQ(b.backgroundIndex, 7);
    EXPECT_EQ(b.x, 1.5f);
    EXPECT_EQ(b.hspeed, -2.0f);
    EXPECT_EQ(b.yscale, 3.0f);
    EXPECT_EQ(b.blend, 0xFF00FFu);
    EXPECT_EQ(b.alpha, 0.25f);
    EXPECT_TRUE(loaded->m_viewsEnabled);
    const CRoomView& v = *loaded->m_views[1];
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.viewX, 10.0f) << "view positions are saved as whole numbers";
    EXPECT_EQ(v.viewY, -3.0f) << "truncated toward zero";
    EXPECT_EQ(v.portWidth, 320);
    EXPECT_EQ(v.angle, 12.5f);
    EXPECT_EQ(v.followedObject, 4);
    EXPECT_EQ(v.surfaceId, 2);
    EXPECT_EQ(v.cameraId, 9);

    ASSERT_EQ(loaded->m_tileCount, 3);
    EXPECT_EQ(loaded->m_lastTileIndex, 2);
    EXPECT_EQ(Room_LastTileId, tileCounter) << "reading tiles takes no tile ids";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded->m_tiles[i].id, 10000001 + i);
        EXPECT_EQ(loaded->m_tiles[i].x, 16.0f * i);
        EXPECT_EQ(loaded->m_tiles[i].depth, 100.0f - i);
        EXPECT_EQ(loaded->m_tiles[i].visible, i != 1);
    }

    ASSERT_EQ(loaded->m_layers.m_layers.m_count, 2);
    CRoomLayer* deep = loaded->m_layers.m_layers.m_last;
    EXPECT_EQ(deep->m_depth, 50);
    EXPECT_STREQ(deep->m_name, "Ground");
    EXPECT_EQ(deep->m_x, 4.0f);
    EXPECT_EQ(deep->m_visible, 0);
    EXPECT_EQ(RValue_ToInt32(&deep->m_beginScript), 3);
    EXPECT_NE(Layer_ExistingScriptInstance(), nullptr) << "a layer with a script needs its self instance";
    std::vector<uint32_t> kinds;
    for (CLayerElement* e = deep->m_elements.m_first; e != nullptr; e = e->m_next) {
        kinds.push_back(e->m_type);
        EXPECT_GE(e->m_id, 0);
        // Walking the list is not enough: each element must also be reachable by its id through
        // the room's layer lookup.
        EXPECT_NE(Layer_FindElementById(&loaded->m_layers, e->m_id), nullptr);
        if (e->m_type == LAYER_ELEMENT_SPRITE) {
            auto* s = static_cast<CLayerSpriteElement*>(e);
            EXPECT_EQ(s->m_spriteIndex, 6);
            EXPECT_EQ(s->m_x, 20.0f);
            EXPECT_EQ(s->m_imageIndex, 0.0f) << "a read-back sprite starts at frame 0";
        }
        if (e->m_type == LAYER_ELEMENT_TILEMAP) {
            auto* m = static_cast<CLayerTilemapElement*>(e);
            // ASSERT stops the test before the loop would read cells that a wrongly sized map does
            // not have.
            ASSERT_EQ(m->m_width * m->m_height, 6);
            for (uint32_t i = 0; i < 6; ++i)
                EXPECT_EQ(m->m_cells[i], i * 0x10000001u);
        }
    }
    EXPECT_EQ(kinds.size(), 4u);

    ASSERT_EQ(loaded->m_active.count, 2);
    EXPECT_EQ(loaded->m_active.head->m_id, 100002) << "inserted by depth, the lowest first";
    EXPECT_EQ(loaded->m_active.tail->m_id, 100001);
    ASSERT_EQ(loaded->m_deactivated.count, 1);
    EXPECT_EQ(loaded->m_deactivated.head->m_id, 100009);
    // Fill sets only INSTANCE_DEACTIVATED by hand, but the loaded instance must also carry the
    // applied flag.
    EXPECT_TRUE(loaded->m_deactivated.head->Has(INSTANCE_DEACTIVATED_APPLIED));
}

// The caption is never set here, so a null one is saved and has to come back as an empty string,
// not as null. The empty active list must not keep the reader from the deactivated one.
TEST_F(RoomSaveStateTest, NullCaptionAndARoomOfOnlyDeactivatedInstances)
{
    CInstance* sleeping = new CInstance(1, 2, 100009, -1, false);
    sleeping->m_instanceFlags |= INSTANCE_DEACTIVATED;
    room->m_deactivated.head = room->m_deactivated.tail = sleeping;
    room->m_deactivated.count = 1;
    CValueByteBuffer buffer;
    Room_Serialise(room.get(), &buffer);
    buffer.Rewind();
    loaded = std::make_unique<CRoom>();
    ASSERT_TRUE(Room_ReadSaveState(loaded.get(), &buffer, false));
    ASSERT_NE(loaded->m_caption, nullptr);
    EXPECT_STREQ(loaded->m_caption, "");
    EXPECT_EQ(loaded->m_active.count, 0);
    EXPECT_EQ(loaded->m_deactivated.count, 1);
}

TEST_F(RoomSaveStateTest, DamagedSavesAreRefusedWithoutCrashingOrHugeAllocations)
{
    Fill();
    CValueByteBuffer whole;
    Room_Serialise(room.get(), &whole);
    // Cuts fall at 0, 41, 82 and so on, and the bound keeps at least two bytes missing. The target
    // is new on each pass, so its destructor also runs on whatever a refused read left in it.
    for (size_t cut = 0; cut + 1 < whole.Size(); cut += 41) {
        CValueByteBuffer part(whole.Data(), cut);
        CRoom target;
        EXPECT_FALSE(Room_ReadSaveState(&target, &part, false)) << "cut at " << cut;
    }

    // A tile count far beyond the bytes that follow.
    CValueByteBuffer liar;
    CRoom empty;
    Room_Serialise(&empty, &liar);
    {
        // The unaltered bytes must load first; otherwise the refusal further down could have some
        // cause other than the changed count.
        CValueByteBuffer intact(liar.Data(), liar.Size());
        CRoom target;
        ASSERT_TRUE(Room_ReadSaveState(&target, &intact, false));
    }
    std::vector<uint8_t> bytes(liar.Data(), liar.Data() + liar.Size());
    // The tile count follows the caption, the settings, the code text, backgrounds, the views flag and views.
    size_t tileCountAt = 1 + 6 * 4 + 1 + 8 * 13 * 4 + 4 + 8 * 17 * 4;
    int32_t huge = 0x7FFFFFFF;
    int32_t stored;
    // For an empty room the offset is 1 + 24 + 1 + 416 + 4 + 544 = 990, each empty text taking one
    // byte. That is not a multiple of 4, so the count is copied with memcpy rather than through an
    // int32_t pointer.
    std::memcpy(&stored, &bytes[tileCountAt], 4);
    ASSERT_EQ(stored, 0) << "the offset names the tile count";
    std::memcpy(&bytes[tileCountAt], &huge, 4);
    CValueByteBuffer damaged(bytes.data(), bytes.size());
    CRoom target;
    EXPECT_FALSE(Room_ReadSaveState(&target, &damaged, false));
    // A capacity still at 0 shows that the count was refused before any tile array was made for
    // it.
    EXPECT_EQ(target.m_tileCapacity, 0);
}

TEST_F(RoomSaveStateTest, ARoomWithAPhysicsWorldCannotBeSaved)
{
    room->m_physicsWorld = true;
    CValueByteBuffer buffer;
    std::string error;
    try {
        Room_Serialise(room.get(), &buffer);
    } catch (const ZBQILException&) {
        error = "raised";
    }
    EXPECT_EQ(error, "raised");
    // An empty buffer shows that the physics check comes before the first byte is written, so no
    // half-written save is left behind.
    EXPECT_EQ(buffer.Size(), 0u);
    // Only the flag was set, with no world behind it, so it is cleared before TearDown destroys
    // the room. The checks above use EXPECT so that this line is reached even when they fail.
    room->m_physicsWorld = false;
}

} // namespace
