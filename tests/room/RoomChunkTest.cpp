// The ROOM chunk reader and the room order of GEN8, over files written with the datapack ROOM writer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datafile/GeneralInfo.h"
#include "datapack/FormWriter.h"
#include "datapack/RoomChunks.h"
#include "datapack/RunnerChunks.h"
#include "room/Cameras.h"
#include "room/Room.h"
#include "room/RoomChunks.h"
#include "room/RoomOwnRoutines.h"
#include "room/RoomServices.h"
#include "room/RoomTable.h"
#include "runner/GameData.h"
#include "runner/GeneralInfoChunks.h"
#include "script/CodeTable.h"
#include "support/InstanceFixture.h"

namespace {

// Shares state between a test and the layer hook the fixture installs. The hook is a lambda
// without captures, so it cannot hold the fixture and reaches the log through Current(). It
// appends the offset it was called with and answers with result.
struct LayerHookLog
{
    // One entry per hook call, in call order; the size is therefore the number of rooms whose
    // layers were read.
    std::vector<uint32_t> offsets;
    // What the hook returns. A test sets it to false to act out a layer list that cannot be read.
    bool result = true;
    // Returns a reference to the pointer, so SetUp can assign through it; the static lives inside
    // the function because a class-level one would need its own definition.
    static LayerHookLog*& Current()
    {
        static LayerHookLog* current = nullptr;
        return current;
    }
};

// A test builds a file in memory with Build, may patch its bytes with PutU32, then runs the reader
// with Load. Patching has to come between the two, since Build replaces the bytes and Load parses
// them.
class RoomChunkTest : public InstanceFixture
{
protected:
    // The complete file, not just the chunk. payloadAt and payloadLength locate the ROOM payload
    // in it; payloadAt stays 0 until the chunk is found, which cannot be a real position because
    // the file header sits there.
    std::vector<uint8_t> file;
    uint32_t payloadAt = 0;
    uint32_t payloadLength = 0;
    LayerHookLog layers;

    void SetUp() override
    {
        InstanceFixture::SetUp();
        GeneralInfo_Reset();
        // Version-dependent fields are read at this level. A test that wants an older layout
        // lowers the number before it calls Load.
        GeneralInfo_Mutable().bytecodeVersion = 17;
        // The error text is global, so a message left by an earlier test would satisfy the checks
        // for a non-empty message.
        GameData_ClearLoadError();
        Room_Init();
        // The log must be in place before a load can call the hook, which dereferences the pointer
        // without a test for null.
        LayerHookLog::Current() = &layers;
        RoomOwnRoutines s;
        // Stands in for the real layer reader: it notes the offset and parses nothing, so these
        // tests cover the decision to call it and the handling of its answer.
        s.loadRoomLayers = [](CRoom*, uint32_t offset) {
            LayerHookLog::Current()->offsets.push_back(offset);
            return LayerHookLog::Current()->result;
        };
        Room_ReplaceOwnRoutines(&s);
    }
    void TearDown() override
    {
        // The rooms go first, while the hooks, the code table and the cameras they were loaded
        // with still exist. The base fixture is torn down last, mirroring SetUp.
        Room_Free();
        Room_ReplaceOwnRoutines(nullptr);
        Code_ResetTable();
        g_CameraManager.FreeAll();
        // Withdraws the registered image while the vector behind it is still alive; the vector
        // dies with the fixture.
        GameData_SetImage(nullptr, 0);
        GeneralInfo_Reset();
        InstanceFixture::TearDown();
    }

    // Writes the rooms into a complete file and then searches the chunk list for ROOM, because the
    // payload position depends on what the writer puts in front of it.
    void Build(const std::vector<datapack::Room>& rooms)
    {
        datapack::FormWriter form;
        datapack::WriteROOM(form, rooms);
        file = form.Build();
        for (const auto& chunk : datapack::ListChunks(file)) {
            if (chunk.tag == "ROOM") {
                payloadAt = chunk.offset;
                payloadLength = chunk.length;
            }
        }
        ASSERT_NE(payloadAt, 0u);
    }

    // Registers the image before reading, since offsets in the chunk count from the start of the
    // file and not from the payload. It can be called again on the same bytes, for example after
    // changing the bytecode version.
    bool Load()
    {
        GameData_SetImage(file.data(), static_cast<uint32_t>(file.size()));
        return Room_Load(file.data() + payloadAt, payloadLength, file.data());
    }

    // Positions are file offsets. Entry(1), for instance, reads at payloadAt + 8: four bytes for
    // the room count and four for the slot of room 0.
    uint32_t U32At(uint32_t at) const { return GameData_U32(file.data() + at); }
    void PutU32(uint32_t at, uint32_t v) { GameData_PutU32(file.data() + at, v); }
    // File offset of room i's entry.
    uint32_t Entry(uint32_t i) const { return U32At(payloadAt + 4 + 4 * i); }
};

// Gives a room whose fields differ from the defaults of a new CRoom where that matters, so that a
// field the reader skips shows up as a wrong value. Width 800 and showColour false, for example,
// stand against 640 and true.
datapack::Room SampleRoom(const std::string& name)
{
    datapack::Room r;
    r.name = name;
    r.caption = "Caption of " + name;
    r.width = 800;
    r.height = 600;
    r.speed = 60;
    r.persistent = true;
    r.colour = 0x123456;
    r.showColour = false;
    r.flags = 1 | 4; // views enabled; keep the display buffer
    datapack::RoomBackground b;
    b.visible = true;
    b.index = 3;
    b.x = -7;
    b.hspeed = 2;
    // The default background comes first, so the visible one must land in slot 1: a reader that
    // packed or reordered the list would fail.
    r.backgrounds = {datapack::RoomBackground{}, b};
    datapack::RoomView v;
    v.visible = true;
    v.viewX = 10;
    v.viewWidth = 320;
    v.portHeight = 240;
    v.followedObject = 4;
    r.views = {v};
    datapack::RoomInstance i;
    i.x = 16;
    i.y = 32;
    i.objectIndex = 2;
    i.id = 100005;
    // This is a code index as stored in the file. The reader turns it into a slot of the code
    // table, so the record later holds a different kind of number.
    i.creationCode = 7;
    r.instances = {i};
    datapack::RoomTile t;
    t.x = 48;
    t.depth = 1000;
    // Two equal tiles; tests alter the second to tell them apart.
    r.tiles = {t, t};
    return r;
}

// Follows one entry through the reader into the template at index 0: plain fields, then
// backgrounds, views, instance records and tiles.
TEST_F(RoomChunkTest, EntryFieldsBecomeTheTemplate)
{
    Build({SampleRoom("rm_title")});
    ASSERT_TRUE(Load()) << GameData_LastError();
    CRoom* room = Room_Data(0);
    ASSERT_NE(room, nullptr);
    EXPECT_STREQ(Room_Name(0), "rm_title");
    EXPECT_STREQ(room->m_name, "rm_title");
    EXPECT_STREQ(room->m_caption, "Caption of rm_title");
    EXPECT_EQ(room->m_width, 800);
    EXPECT_EQ(room->m_height, 600);
    EXPECT_EQ(room->m_speed, 60);
    EXPECT_TRUE(room->m_persistent);
    EXPECT_EQ(room->m_colour, 0x123456u);
    EXPECT_FALSE(room->m_showColour);
    // The flags are 1 | 4 = 5. Bit 0 enables the views, bit 1 is clear, and bit 2 works in
    // reverse: being set, it turns the clearing of the display buffer off.
    EXPECT_TRUE(room->m_viewsEnabled);
    EXPECT_FALSE(room->m_clearViewBackground);
    EXPECT_FALSE(room->m_clearDisplayBuffer);
    EXPECT_EQ(room->m_creationCode, nullptr);
    ASSERT_NE(room->m_creationCodeText, nullptr);
    EXPECT_STREQ(room->m_creationCodeText, "");

    EXPECT_FALSE(room->m_backgrounds[0]->visible);
    EXPECT_TRUE(room->m_backgrounds[1]->visible);
    EXPECT_EQ(room->m_backgrounds[1]->backgroundIndex, 3);
    EXPECT_EQ(room->m_backgrounds[1]->x, -7.0f);
    EXPECT_EQ(room->m_backgrounds[1]->hspeed, 2.0f);
    EXPECT_EQ(room->m_backgrounds[2]->backgroundIndex, -1); // not in the list: default

    EXPECT_TRUE(room->m_views[0]->visible);
    EXPECT_EQ(room->m_views[0]->viewX, 10.0f);
    EXPECT_EQ(room->m_views[0]->viewWidth, 320.0f);
    EXPECT_EQ(room->m_views[0]->portHeight, 240);
    EXPECT_EQ(room->m_views[0]->followedObject, 4);
    EXPECT_EQ(room->m_views[0]->cameraId, -1); // older tool: no cameras

    ASSERT_NE(room->m_instanceList, nullptr);
    ASSERT_EQ(room->m_instanceList->count, 1);
    const RoomInstanceRecord& rec = *room->m_instanceList->records[0];
    EXPECT_EQ(rec.x, 16);
    EXPECT_EQ(rec.y, 32);
    EXPECT_EQ(rec.id, 100005);
    // The record holds a table slot and not the file's number, so the index 7 is found by going
    // through Code_GetEntry.
    ASSERT_NE(Code_GetEntry(rec.creationCode), nullptr);
    EXPECT_EQ(Code_GetEntry(rec.creationCode)->m_codeIndex, 7);
    // Absence is a sentinel of its own, because 0 is a valid slot; looking the sentinel up yields
    // null.
    EXPECT_EQ(rec.preCreateCode, ROOM_NO_CODE);
    EXPECT_EQ(Code_GetEntry(rec.preCreateCode), nullptr);
    EXPECT_EQ(room->m_tileCount, 2);
    EXPECT_EQ(room->m_tileList->records[1]->depth, 1000);
    EXPECT_EQ(Room_FindByName("rm_title"), 0);
}

// Goes one step past loading: CopyFrom turns the template's records into live instances and
// drawable tiles.
TEST_F(RoomChunkTest, RunTimeCopyMakesInstancesAndTilesFromTheRecords)
{
    datapack::Room r = SampleRoom("rm");
    // One word carries both values: the top byte 0x40 is 64, giving alpha 64 / 255, about 0.251,
    // and the low three bytes 0xABCDEF become the blend colour.
    r.tiles[1].colour = 0x40ABCDEFu;
    r.tiles[1].id = 77;
    Build({r});
    ASSERT_TRUE(Load()) << GameData_LastError();
    auto running = std::make_unique<CRoom>();
    running->CopyFrom(Room_Data(0), true, true);
    // The lists are shared by pointer, so the template has to outlive the running room.
    EXPECT_EQ(running->m_instanceList, Room_Data(0)->m_instanceList);
    ASSERT_EQ(running->m_createdIdCount, 1);
    CInstance* made = CInstance_FindById(100005);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_x, 16.0f);
    EXPECT_EQ(made->m_objectIndex, 2);
    ASSERT_NE(made->m_creationCode, nullptr);
    EXPECT_EQ(made->m_creationCode->m_codeIndex, 7);
    ASSERT_EQ(running->m_tileCount, 2);
    EXPECT_EQ(running->m_tiles[0].x, 48.0f);
    EXPECT_EQ(running->m_tiles[1].depth, 1000.0f);
    EXPECT_EQ(running->m_tiles[1].blend, 0xABCDEFu);
    EXPECT_FLOAT_EQ(running->m_tiles[1].alpha, 64.0f / 255.0f);
    EXPECT_EQ(running->m_tiles[1].id, 77);
    EXPECT_TRUE(running->m_tiles[1].visible);
    // Destroying the running room destroys the instances it made and takes their ids out of the
    // lookup.
    running.reset();
    EXPECT_EQ(CInstance_FindById(100005), nullptr);
}

// A missing room keeps its index, so the rooms after it do not shift. Room_Number gives the slots,
// 5 here, and Room_Count the rooms present, 4.
TEST_F(RoomChunkTest, ASlotWithOffsetZeroIsAnEmptyRoom)
{
    std::vector<datapack::Room> rooms(5, SampleRoom("r"));
    rooms[3].present = false;
    rooms[4].name = "last";
    Build(rooms);
    ASSERT_TRUE(Load()) << GameData_LastError();
    EXPECT_EQ(Room_Number(), 5);
    EXPECT_EQ(Room_Count(), 4);
    EXPECT_EQ(Room_Data(3), nullptr);
    EXPECT_FALSE(Room_Exists(3));
    EXPECT_STREQ(Room_Name(3), "<undefined>");
    EXPECT_STREQ(Room_Name(4), "last");
    EXPECT_EQ(Room_FindByName("last"), 4);
}

TEST_F(RoomChunkTest, LayerListIsHandedOnOnlyFromFormatTwo)
{
    datapack::Room one = SampleRoom("one");
    one.format = 1;
    datapack::Room two = SampleRoom("two");
    two.format = 2;
    Build({one, two});
    PutU32(Entry(0) + datapack::ROOM_ENTRY_LAYERS, 12345); // ignored by format 1
    ASSERT_TRUE(Load()) << GameData_LastError();
    // Two rooms were loaded but one call arrived, from the format 2 room.
    ASSERT_EQ(layers.offsets.size(), 1u);
    // The hook gets the value exactly as the entry stores it, a file offset.
    EXPECT_EQ(layers.offsets[0], U32At(Entry(1) + datapack::ROOM_ENTRY_LAYERS));
    EXPECT_NE(layers.offsets[0], 0u);
}

TEST_F(RoomChunkTest, AFailedLayerReadFailsTheLoad)
{
    datapack::Room two = SampleRoom("two");
    two.format = 2;
    Build({two});
    layers.result = false;
    EXPECT_FALSE(Load());
    // The hook sets no message itself, so the text has to come from the loader.
    EXPECT_NE(GameData_LastError(), "");
}

TEST_F(RoomChunkTest, GravityIsTruncatedAndReadFromVersionSix)
{
    datapack::Room r = SampleRoom("phys");
    r.gravityX = -2.7f;
    r.gravityY = 9.8f;
    r.pixelsToMetres = 0.25f;
    r.physicsWorld = true;
    Build({r});
    ASSERT_TRUE(Load()) << GameData_LastError();
    EXPECT_TRUE(Room_Data(0)->m_physicsWorld);
    // The fraction is dropped towards zero: -2.7 gives -2, where rounding down would give -3, and
    // 9.8 gives 9.
    EXPECT_EQ(Room_Data(0)->m_gravityX, -2);
    EXPECT_EQ(Room_Data(0)->m_gravityY, 9);
    EXPECT_EQ(Room_Data(0)->m_pixelsToMetres, 0.25f);

    // The same bytes are read a second time below version 6; the physics fields, though present in
    // the file, must stay at their defaults.
    GeneralInfo_Mutable().bytecodeVersion = 5;
    ASSERT_TRUE(Load()) << GameData_LastError();
    EXPECT_FALSE(Room_Data(0)->m_physicsWorld);
    EXPECT_EQ(Room_Data(0)->m_gravityY, 0);
}

// Surplus entries are dropped without failing the load. Of the indices 100 to 110, those from 100
// to 107 are kept; a reader that trusted the count would write past the eight slots.
TEST_F(RoomChunkTest, MoreThanEightBackgroundsOrViewsFillOnlyTheEightSlots)
{
    datapack::Room r = SampleRoom("many");
    r.backgrounds.assign(11, datapack::RoomBackground{});
    for (int k = 0; k < 11; ++k)
        r.backgrounds[static_cast<size_t>(k)].index = 100 + k;
    r.views.assign(9, datapack::RoomView{});
    for (int k = 0; k < 9; ++k)
        r.views[static_cast<size_t>(k)].borderX = k;
    Build({r});
    ASSERT_TRUE(Load()) << GameData_LastError();
    CRoom* room = Room_Data(0);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(room->m_backgrounds[k]->backgroundIndex, 100 + k);
        EXPECT_EQ(room->m_views[k]->borderX, k);
    }
}

TEST_F(RoomChunkTest, NewerToolMakesOneCameraPerView)
{
    // Has to be set before Load, because the cameras are made while the views are read.
    GeneralInfo_Mutable().newerTool = true;
    datapack::Room r = SampleRoom("cams");
    r.views.assign(8, datapack::RoomView{});
    r.views[2].viewWidth = 256;
    Build({r});
    ASSERT_TRUE(Load()) << GameData_LastError();
    CRoom* room = Room_Data(0);
    for (int k = 0; k < 8; ++k)
        EXPECT_GE(room->m_views[k]->cameraId, 0) << k;
    EXPECT_NE(room->m_views[0]->cameraId, room->m_views[1]->cameraId);
    // A non-negative id is not enough; it must also resolve to a camera in the manager.
    CViewCamera* camera = g_CameraManager.GetCamera(room->m_views[2]->cameraId);
    ASSERT_NE(camera, nullptr);

    // The run-time copy gets cameras of its own, cloned from the template's.
    auto running = std::make_unique<CRoom>();
    running->CopyFrom(room, true, false);
    for (int k = 0; k < 8; ++k) {
        EXPECT_GE(running->m_views[k]->cameraId, 0) << k;
        EXPECT_NE(running->m_views[k]->cameraId, room->m_views[k]->cameraId) << k;
    }
    // The clone is registered with the manager too, under its own id.
    EXPECT_NE(g_CameraManager.GetCamera(running->m_views[2]->cameraId), nullptr);
}

// Damage applied to a well-formed file, each of which the reader must refuse with a message.
struct Damage
{
    // Printed when the damaged file is accepted, to tell the cases apart.
    const char* name;
    // Takes the base fixture because RoomChunkDamageTest is declared later and needs this type for
    // its parameter. The cast down in each lambda holds because IsRefusedWithAMessage, which calls
    // it, runs on that derived class.
    void (*apply)(RoomChunkTest& t);
};

// Opens the protected helpers of the base to the damage lambdas, which are not members and could
// not call them otherwise.
class RoomChunkDamageTest : public RoomChunkTest, public ::testing::WithParamInterface<Damage>
{
public:
    uint32_t EntryOf(uint32_t i) const { return Entry(i); }
    uint32_t At(uint32_t at) const { return U32At(at); }
    void Put(uint32_t at, uint32_t v) { PutU32(at, v); }
    uint32_t Payload() const { return payloadAt; }
    uint32_t Size() const { return static_cast<uint32_t>(file.size()); }
};

// Each case spoils one number in a file of two sound rooms. Together they go down the structure
// from room count to entries, names, lists and records.
const Damage kDamage[] = {
    {"room count beyond the chunk",
     [](RoomChunkTest& t) {
         // A million rooms would need 4,000,000 bytes of offsets alone.
         auto& d = static_cast<RoomChunkDamageTest&>(t);
         d.Put(d.Payload(), 1000000);
     }},
    {"entry outside the file",
     [](RoomChunkTest& t) {
         // The entry starts inside the file but has 8 bytes before the end, so checking its start
         // is not enough.
         auto& d = static_cast<RoomChunkDamageTest&>(t);
         d.Put(d.Payload() + 4, d.Size() - 8);
     }},
    {"name outside the file",
     [](RoomChunkTest& t) {
         // The name offset is the first field of an entry. This value lies so high that adding 16
         // to it wraps to 0 in 32 bits.
         auto& d = static_cast<RoomChunkDamageTest&>(t);
         d.Put(d.EntryOf(0), 0xFFFFFFF0u);
     }},
    {"background count beyond the file",
     [](RoomChunkTest& t) {
         // At four bytes per offset this count gives exactly 2^32, which is 0 in 32-bit arithmetic
         // and would pass a careless size check.
         auto& d = static_cast<RoomChunkDamageTest&>(t);
         d.Put(d.At(d.EntryOf(0) + datapack::ROOM_ENTRY_BACKGROUNDS), 0x40000000u);
     }},
    {"view list outside the file",
     [](RoomChunkTest& t) {
         auto& d = static_cast<RoomChunkDamageTest&>(t);
         d.Put(d.EntryOf(0) + datapack::ROOM_ENTRY_VIEWS, d.Size() + 100);
     }},
    {"instance list inside the file but in another chunk",
     [](RoomChunkTest& t) {
         // A check against the file size alone lets this pass; the list must be held to the bounds
         // of the ROOM chunk.
         auto& d = static_cast<RoomChunkDamageTest&>(t);
         d.Put(d.EntryOf(1) + datapack::ROOM_ENTRY_INSTANCES, d.Size() - 8); // the string table comes last
     }},
    {"instance record outside the file",
     [](RoomChunkTest& t) {
         auto& d = static_cast<RoomChunkDamageTest&>(t);
         // Goes through the list to the first record offset, which follows the four-byte count.
         // The record would begin 20 bytes before the end of the file.
         uint32_t list = d.At(d.EntryOf(0) + datapack::ROOM_ENTRY_INSTANCES);
         d.Put(list + 4, d.Size() - 20);
     }},
    {"tile count wrapping the offset",
     [](RoomChunkTest& t) {
         // In 32 bits, 4 * 0xFFFFFFFF + 4 is 0, so the computed end of the list would fall back
         // onto its start.
         auto& d = static_cast<RoomChunkDamageTest&>(t);
         d.Put(d.At(d.EntryOf(0) + datapack::ROOM_ENTRY_TILES), 0xFFFFFFFFu);
     }},
};

TEST_P(RoomChunkDamageTest, IsRefusedWithAMessage)
{
    Build({SampleRoom("a"), SampleRoom("b")});
    GetParam().apply(*this);
    EXPECT_FALSE(Load()) << GetParam().name;
    // The message must name the chunk, so an error from elsewhere does not count as a refusal.
    EXPECT_NE(GameData_LastError().find("ROOM"), std::string::npos) << GameData_LastError();
}

INSTANTIATE_TEST_SUITE_P(Files, RoomChunkDamageTest, ::testing::ValuesIn(kDamage));

// ---------------------------------------------------------------- room order

std::vector<uint8_t> Gen8Payload(uint8_t version, uint32_t at, const std::vector<int32_t>& order, uint32_t pad = 0)
{
    // The filler makes a misplaced read obvious: a count taken from it would be 0xEEEEEEEE. With
    // at = 128 and three rooms the payload is 128 + 4 + 12 = 144 bytes.
    std::vector<uint8_t> bytes(at + 4 + 4 * order.size() + pad, 0xEE);
    bytes[1] = version;
    GameData_PutU32(bytes.data() + at, static_cast<uint32_t>(order.size()));
    for (size_t i = 0; i < order.size(); ++i)
        GameData_PutU32(bytes.data() + at + 4 + 4 * i, static_cast<uint32_t>(order[i]));
    return bytes;
}

TEST_F(RoomChunkTest, OrderSitsWhereTheVersionByteSays)
{
    struct Case
    {
        uint8_t version;
        uint32_t at;
    } cases[] = {{7, 44}, {8, 100}, {9, 100}, {10, 104}, {11, 112}, {12, 120}, {13, 124}, {14, 128}, {17, 128}};
    // The order from the previous round is still stored, so a load has to replace it; appending
    // would give 6 rooms in the second round.
    for (const Case& c : cases) {
        auto payload = Gen8Payload(c.version, c.at, {5, 2, 9});
        ASSERT_TRUE(Room_LoadOrder(payload.data(), static_cast<uint32_t>(payload.size()))) << int(c.version);
        ASSERT_EQ(Room_OrderCount(), 3) << int(c.version);
        EXPECT_EQ(Room_OrderAt(0), 5);
        EXPECT_EQ(Room_OrderAt(2), 9);
    }
    // Version 13 read at 128 would see the first index as the count.
    auto v13 = Gen8Payload(13, 124, {1, 0, 2});
    // A count of 1 read at 128 would fit the payload and the load would succeed, so the check on
    // the count is what exposes a wrong offset.
    ASSERT_TRUE(Room_LoadOrder(v13.data(), static_cast<uint32_t>(v13.size())));
    EXPECT_EQ(Room_OrderCount(), 3);
    auto empty = Gen8Payload(14, 128, {});
    ASSERT_TRUE(Room_LoadOrder(empty.data(), static_cast<uint32_t>(empty.size())));
    EXPECT_EQ(Room_OrderCount(), 0);
    EXPECT_EQ(Room_First(), -1);
}

TEST_F(RoomChunkTest, OrderThatDoesNotFitIsRefused)
{
    auto payload = Gen8Payload(14, 128, {1, 2, 3});
    // Four rooms need 128 + 4 + 16 = 148 bytes and the payload has 144.
    GameData_PutU32(payload.data() + 128, 4); // one more than written
    EXPECT_FALSE(Room_LoadOrder(payload.data(), static_cast<uint32_t>(payload.size())));
    EXPECT_NE(GameData_LastError(), "");
    GameData_ClearLoadError();
    // Here even the count is out of reach: version 14 keeps it at 128, in a payload of 60 bytes.
    std::vector<uint8_t> tiny(60, 0);
    tiny[1] = 14;
    EXPECT_FALSE(Room_LoadOrder(tiny.data(), static_cast<uint32_t>(tiny.size())));
}

// Runs the path from a written GEN8 chunk through GEN8_Load into the room table, for versions on
// both sides of the layout changes.
TEST_F(RoomChunkTest, GeneralChunkHandsItsOrderToTheRoomTable)
{
    for (uint8_t version : {7, 8, 13, 14, 17}) {
        datapack::FormWriter form;
        datapack::Gen8 g;
        g.bytecodeVersion = version;
        g.roomOrder = {5, 2, 9, 11, 0, 3, 8, 1}; // long enough to reach past the fixed fields
        g.lastInstanceId = 100123;
        datapack::WriteGEN8(form, g);
        file = form.Build();
        uint32_t at = 0, length = 0;
        for (const auto& chunk : datapack::ListChunks(file))
            if (chunk.tag == "GEN8") {
                at = chunk.offset;
                length = chunk.length;
            }
        ASSERT_NE(at, 0u);
        // Checks the writer before the reader: the count has to be where the version puts it, or a
        // failure below would say nothing about the loader.
        EXPECT_EQ(U32At(at + datapack::Gen8RoomOrderOffset(version)), 8u) << int(version);
        GameData_SetImage(file.data(), static_cast<uint32_t>(file.size()));
        ASSERT_TRUE(GEN8_Load(file.data() + at, length, file.data())) << int(version) << GameData_LastError();
        ASSERT_EQ(Room_OrderCount(), 8) << int(version);
        EXPECT_EQ(Room_First(), 5);
        EXPECT_EQ(Room_Last(), 1);
        EXPECT_EQ(Room_Next(2), 9);
        // The order is kept twice, in the general info and in the room table, and both must be
        // filled.
        EXPECT_EQ(GeneralInfo_Get().roomOrder.size(), 8u);
        // New instances take their ids after this one, so it has to come from the file.
        EXPECT_EQ(Room_LastInstanceId, 100123);
    }
}

} // namespace
