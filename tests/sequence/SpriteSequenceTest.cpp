// Sprites whose frames are timed by a sequence of their own: the sequence a sprite record carries (and damaged
// ones), instances playing it in the image step with its messages broadcast, the reset on a sprite change, sprite
// elements on a layer, and the frame a graphic key of another sequence shows of such a sprite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SequenceFixture.h"
#include "SpriteSequenceRecords.h"
#include "core/CInstance.h"
#include "core/ZBObjectBase.h"
#include "datafile/ChunkReading.h"
#include "datapack/GraphicsChunks.h"
#include "datapack/LayerRecords.h"
#include "datapack/SequenceChunks.h"
#include "graphics/AssetDrawingBuiltins.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "room/InstanceVariables.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "sequence/Keyframes.h"
#include "sequence/SequenceDrawing.h"
#include "sequence/SequenceInstance.h"
#include "sequence/SequenceServices.h"
#include "sequence/SpriteSequences.h"
#include "support/FrameDriver.h"
#include "support/GraphicsFixtures.h"

namespace {

using spritetest::TimedSequence;
using spritetest::TimedSprite;

constexpr uint32_t SPR_RED = 0xFF0000FF, SPR_GREEN = 0xFF00FF00, SPR_BLUE = 0xFFFF0000;

// The default sequence of the tests: three keys of 2 frames (images 0, 1, 2), a message at 3, looping over 6.
datapack::SeqRecord LoopingSequence()
{
    return TimedSequence({{0, 2, 0}, {2, 2, 1}, {4, 2, 2}}, {{3.0f, {"mid", "point"}}}, 6.0f, 1);
}

// ---------------------------------------------------------------- the record

class SpriteSequenceRecordTest : public SequenceFixture
{
protected:
    void SetUp() override
    {
        SequenceFixture::SetUp();
        Sequence_InstallServices();
    }
    static std::vector<uint8_t> File(std::vector<std::optional<datapack::SpriteRecord>> sprites)
    {
        return Build([&](datapack::FormWriter& f) {
            datapack::PackedPage page = datapack::PackImages(
                {datapack::Image(8, 8, SPR_RED), datapack::Image(8, 8, SPR_GREEN), datapack::Image(8, 8, SPR_BLUE)},
                64, 0);
            std::vector<datapack::Label> entries = datapack::WriteTPAGRecords(f, page.entries);
            datapack::WriteSPRT(f, sprites, entries, true);
        });
    }
    // The byte position of the sequence offset word of sprite 0 (extended record of a newer data file).
    static size_t SequenceSlot(const std::vector<uint8_t>& bytes)
    {
        const uint8_t* tag = static_cast<const uint8_t*>(memmem(bytes.data(), bytes.size(), "SPRT", 4));
        EXPECT_NE(tag, nullptr);
        const size_t payload = static_cast<size_t>(tag - bytes.data()) + 8;
        return GameData_U32(bytes.data() + payload + 4) + 76;
    }
};

TEST_F(SpriteSequenceRecordTest, ASpriteKeepsTheSequenceOfItsRecord)
{
    ASSERT_TRUE(Load(File({TimedSprite(LoopingSequence()), TimedSprite(std::nullopt)}))) << GameData_LastError();
    const CSprite* timed = Sprite_Get(0);
    ASSERT_NE(timed, nullptr);
    ASSERT_TRUE(timed->HasSequence());
    const CSequence* s = timed->m_sequence;
    EXPECT_EQ(timed->m_xorigin, 4) << "the origin comes from the sequence";
    EXPECT_EQ(timed->m_yorigin, -3);
    EXPECT_EQ(s->m_length, 6.0f);
    EXPECT_EQ(s->m_loopmode, 1);
    EXPECT_EQ(s->m_playbackSpeedType, 1);
    CSequenceBaseTrack* frames = SpriteSequence_KeyedFramesTrack(s);
    ASSERT_NE(frames, nullptr);
    const CKeyFrameStore* store = frames->GetResolvedKeyframeStore();
    ASSERT_EQ(store->GetKeyframeCount(), 3);
    EXPECT_EQ(store->At(1)->m_frame, 2.0f);
    EXPECT_EQ(static_cast<CSpriteFramesTrackKey*>(store->At(2)->FirstKey())->m_imageIndex, 2);
    ASSERT_EQ(s->m_messageEventKeyframes->GetKeyframeCount(), 1);
    auto* message = static_cast<CMessageEventKey*>(s->m_messageEventKeyframes->At(0)->FirstKey());
    ASSERT_EQ(message->m_events.size(), 2u);
    EXPECT_STREQ(message->m_events[1], "point");
    EXPECT_EQ(Sequence_Get(0), nullptr) << "a sprite's sequence is not in the sequence table";
    EXPECT_FALSE(Sprite_Get(1)->HasSequence());
    // The frame of a head: the key whose span holds it; the sequence's end is the last key's.
    EXPECT_EQ(SpriteSequence_KeyImageAt(s, 2.5f), 1.0f);
    EXPECT_EQ(SpriteSequence_KeyImageAt(s, 6.0f), 2.0f);
    EXPECT_EQ(SpriteSequence_KeyImageAt(s, 7.0f), -1.0f);
}

TEST_F(SpriteSequenceRecordTest, SpriteInfoTellsTheSequencesSpeedMessagesAndFrameKeys)
{
    // The sequence counts 12 frames per second while the sprite record says 1 per step: the description follows
    // the sequence. The message key at 2 holds no message and adds none.
    datapack::SeqRecord sequence = TimedSequence({{0, 2, 2}, {2, 1, 0}, {3, 3, 1}},
                                                 {{1.0f, {"start"}}, {2.0f, {}}, {4.5f, {"mid", "point"}}}, 6.0f, 1,
                                                 12.0f, 0);
    ASSERT_TRUE(Load(File({TimedSprite(sequence), TimedSprite(std::nullopt)}))) << GameData_LastError();
    int32_t id = -1;
    if (!Code_Function_Find("sprite_get_info", &id)) InitGraphicsAssetFunctions();

    bool found = false;
    const auto member = [&found](const RValue& v, const char* name) -> RValue* {
        found = false;
        if (RValue_Kind(&v) != KIND_OBJECT) return nullptr;
        RValue* cell = Object_FindMemberIfPresent(v.obj, name, &found);
        return found ? cell : nullptr;
    };
    const auto text = [](const RValue* v) -> std::string {
        if (v == nullptr || RValue_Kind(v) != KIND_STRING || v->str == nullptr || v->str->m_text == nullptr)
            return "<not a string>";
        return v->str->m_text;
    };

    RValue info = Call("sprite_get_info", {RValue_MakeReal(0)});
    ASSERT_EQ(RValue_Kind(&info), KIND_OBJECT);
    ASSERT_NE(member(info, "frame_speed"), nullptr);
    EXPECT_EQ(RValue_ToReal(member(info, "frame_speed")), 12.0);
    EXPECT_EQ(RValue_ToReal(member(info, "frame_type")), 0.0);
    EXPECT_EQ(RValue_ToReal(member(info, "xoffset")), 4.0) << "the origin is the sequence's";

    const RValue* messages = member(info, "messages");
    ASSERT_NE(messages, nullptr);
    ASSERT_EQ(RValue_Kind(messages), KIND_ARRAY);
    struct Message
    {
        double frame;
        const char* text;
    };
    const std::vector<Message> expectedMessages = {{1.0, "start"}, {4.5, "mid"}, {4.5, "point"}};
    ASSERT_EQ(messages->arr->m_length, static_cast<int32_t>(expectedMessages.size()));
    for (size_t i = 0; i < expectedMessages.size(); ++i) {
        const RValue& m = messages->arr->m_elements[i];
        ASSERT_NE(member(m, "frame"), nullptr) << i;
        EXPECT_EQ(RValue_Kind(member(m, "frame")), KIND_REAL) << i;
        EXPECT_EQ(RValue_ToReal(member(m, "frame")), expectedMessages[i].frame) << i;
        EXPECT_EQ(text(member(m, "message")), expectedMessages[i].text) << i;
    }

    const RValue* frames = member(info, "frame_info");
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(RValue_Kind(frames), KIND_ARRAY);
    const std::vector<std::pair<double, double>> expectedFrames = {{0.0, 2.0}, {2.0, 0.0}, {3.0, 1.0}};
    ASSERT_EQ(frames->arr->m_length, static_cast<int32_t>(expectedFrames.size()));
    for (size_t i = 0; i < expectedFrames.size(); ++i) {
        const RValue& f = frames->arr->m_elements[i];
        ASSERT_NE(member(f, "frame"), nullptr) << i;
        EXPECT_EQ(RValue_ToReal(member(f, "frame")), expectedFrames[i].first) << i;
        ASSERT_NE(member(f, "image_index"), nullptr) << i;
        EXPECT_EQ(RValue_ToReal(member(f, "image_index")), expectedFrames[i].second) << i;
    }
    RValue_Free(&info);

    // A sprite without a sequence: speed and type -1, neither array.
    RValue plain = Call("sprite_get_info", {RValue_MakeReal(1)});
    ASSERT_EQ(RValue_Kind(&plain), KIND_OBJECT);
    EXPECT_EQ(RValue_ToReal(member(plain, "frame_speed")), -1.0);
    EXPECT_EQ(RValue_ToReal(member(plain, "frame_type")), -1.0);
    EXPECT_EQ(member(plain, "messages"), nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(member(plain, "frame_info"), nullptr);
    EXPECT_FALSE(found);
    RValue_Free(&plain);
}

TEST_F(SpriteSequenceRecordTest, DamagedSequenceRecordsAreRefusedWithTheirReason)
{
    const std::vector<uint8_t> good = File({TimedSprite(LoopingSequence())});
    const size_t slot = SequenceSlot(good);
    const uint32_t size = static_cast<uint32_t>(good.size());
    struct Case
    {
        const char* what;
        uint32_t offset;
    };
    // The record's offset word moved past the end, onto the end, and onto the last word of the file (whose
    // record then runs past it).
    for (const Case& c : {Case{"past the end", size + 100}, Case{"at the end", size - 4}, Case{"last word", size - 8},
                          Case{"wrapping", 0xFFFFFFFEu}}) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + slot, &c.offset, 4);
        Reset();
        Sequence_InstallServices();
        GameData_ClearLoadError();
        EXPECT_FALSE(Load(bytes)) << c.what;
        EXPECT_NE(GameData_LastError().find("SPRT: sprite 0: the sequence"), std::string::npos)
            << c.what << ": " << GameData_LastError();
    }
}

TEST_F(SpriteSequenceRecordTest, TracksNestedDeeperThanAnySequenceAreRefused)
{
    datapack::SeqRecord s = LoopingSequence();
    datapack::SeqTrackRecord group;
    group.model = "GroupTrack";
    for (int depth = 0; depth < 400; ++depth) {
        datapack::SeqTrackRecord outer;
        outer.model = "GroupTrack";
        outer.subTracks = {group};
        group = std::move(outer);
    }
    s.tracks.push_back(group);
    EXPECT_FALSE(Load(File({TimedSprite(s)})));
    EXPECT_NE(GameData_LastError().find("the sequence record is damaged"), std::string::npos) << GameData_LastError();
}

// ---------------------------------------------------------------- playing the sequence

// A value of the event_data map through the built-in, as text ("<none>" when absent).
std::string EventDataValue(const char* key)
{
    int32_t id = -1;
    if (!Code_Function_Find("ds_map_find_value", &id)) return "<no built-in>";
    RValue args[2] = {RValue_MakeReal(InstanceVariables_EventData()), RValue_MakeUndefined()};
    RValue_SetString(&args[1], key);
    RValue result = RValue_MakeUndefined();
    VM_CallBuiltinArray(nullptr, nullptr, &result, 2, id, args);
    std::string text = "<none>";
    if (RValue_Kind(&result) == KIND_STRING && result.str != nullptr && result.str->m_text != nullptr)
        text = result.str->m_text;
    else if (RValue_Kind(&result) == KIND_REAL)
        text = std::to_string(static_cast<int64_t>(result.real));
    RValue_Free(&result);
    RValue_Free(&args[1]);
    return text;
}

void LogBroadcast(CInstance*, CInstance*)
{
    FrameDriver::Current()->Log(EventDataValue("event_type") + ":" + EventDataValue("message") + "@" +
                                EventDataValue("element_id"));
}
void LogAnimationEnd(CInstance*, CInstance*)
{
    FrameDriver::Current()->Log("end");
}
// Logs the image index; when the global "jump" is set, a script's change of image_index.
float g_spriteSeqJump = -1.0f;
void LogImageIndex(CInstance* self, CInstance*)
{
    char text[32];
    std::snprintf(text, sizeof text, "i%g", static_cast<double>(self->m_imageIndex));
    FrameDriver::Current()->Log(text);
    if (g_spriteSeqJump >= 0.0f) {
        self->m_imageIndex = g_spriteSeqJump;
        g_spriteSeqJump = -1.0f;
    }
}

class SpriteSequencePlayTest : public SequenceFixture
{
protected:
    void TearDown() override
    {
        driver.reset();
        SequenceFixture::TearDown();
    }
    // A room with an instance of an object drawn with the timed sprite (sprite 0) and, on an asset layer, a
    // sprite element of it; sprite 1 is a plain 3-frame sprite.
    FrameDriver& Start(bool withElement)
    {
        driver = std::make_unique<FrameDriver>();
        FrameDriver& d = *driver;
        d.gen8.majorToolVersion = 2;
        d.images = {datapack::Image(8, 8, SPR_RED), datapack::Image(8, 8, SPR_GREEN), datapack::Image(8, 8, SPR_BLUE)};
        d.sprites = {TimedSprite(LoopingSequence()), TimedSprite(std::nullopt)};
        const int32_t object = d.AddObject("obj_timed", {{7, 76, d.Code("qil_Object_obj_timed_Other_76", LogBroadcast)},
                                                         {7, 7, d.Code("qil_Object_obj_timed_Other_7", LogAnimationEnd)},
                                                         {3, 0, d.Code("qil_Object_obj_timed_Step_0", LogImageIndex)}});
        d.objects[static_cast<size_t>(object)].sprite = 0;
        const int32_t room = d.AddRoom("rm_timed", {{object, 16, 16}});
        datapack::Room& r = d.rooms[static_cast<size_t>(room)];
        r.format = 2;
        std::vector<datapack::LayerRec> layers(2);
        layers[0].name = "Instances";
        layers[0].id = 1;
        layers[0].kind = 2;
        layers[0].instances = {d.nextInstanceId - 1};
        layers[1].name = "Assets";
        layers[1].id = 2;
        layers[1].kind = 3;
        layers[1].depth = 100;
        if (withElement) {
            datapack::LayerSpriteRec element;
            element.name = "timed_element";
            element.spriteIndex = 0;
            element.x = 4;
            element.y = 4;
            layers[1].sprites = {element};
        }
        r.layers = [layers](datapack::ChunkWriter& chunk) { datapack::WriteLayerList(chunk, layers); };
        EXPECT_TRUE(d.Start()) << d.Error();
        return d;
    }
    static CLayerSpriteElement* SpriteElement()
    {
        for (CRoomLayer* layer = Run_Room->m_layers.m_layers.m_first; layer != nullptr; layer = layer->m_next)
            for (CLayerElement* e = layer->m_elements.m_first; e != nullptr; e = e->m_next)
                if (e->m_type == LAYER_ELEMENT_SPRITE) return static_cast<CLayerSpriteElement*>(e);
        return nullptr;
    }
    static int32_t InstanceElementId(const CInstance* instance)
    {
        CLayerInstanceElement** found = Run_Room->m_layers.m_instanceMap.FindValue(instance->m_id);
        return found != nullptr ? (*found)->m_id : -100;
    }

    std::unique_ptr<FrameDriver> driver;
};

TEST_F(SpriteSequencePlayTest, AnInstancePlaysItsSpritesSequenceWithItsMessages)
{
    FrameDriver& d = Start(false);
    ASSERT_TRUE(d.Running());
    CInstance* instance = d.First(0);
    ASSERT_NE(instance, nullptr);
    const std::string element = std::to_string(InstanceElementId(instance));
    d.ClearLog();
    ASSERT_EQ(d.RunFrames(7), 7);
    // One frame of the sequence per step: the image index follows the frames track between its keys; the
    // message at 3 is crossed from 3 to 4 and broadcast in that step with the instance's layer element; the head
    // wraps at 6 (Animation End).
    EXPECT_EQ(d.Joined(), "i0.5 i1 i1.5 i2 sprite event:mid@" + element + " sprite event:point@" + element +
                              " i2.5 end i0 i0.5");
    EXPECT_EQ(instance->m_sequencePosition, 1.0f);
    EXPECT_TRUE(Sequence_PendingSpriteMessages().empty()) << "delivered messages are forgotten";

    // A script sets image_index 2: the head moves to the third key, then advances.
    g_spriteSeqJump = 2.0f;
    d.ClearLog();
    ASSERT_EQ(d.RunFrames(1), 1); // logs 1, then jumps
    ASSERT_EQ(d.RunFrames(1), 1);
    EXPECT_EQ(d.Joined(), "i1 i2.5");
    EXPECT_FLOAT_EQ(instance->m_sequencePosition, 5.0f);
}

TEST_F(SpriteSequencePlayTest, MessagesOfADeletedSpriteAreNotBroadcast)
{
    FrameDriver& d = Start(false);
    ASSERT_EQ(d.RunFrames(3), 3);
    const CSequence* timed = Sprite_Get(0)->m_sequence;
    const CSequence* other = Sprite_Get(1)->m_sequence;
    ASSERT_NE(timed, nullptr);
    ASSERT_EQ(other, nullptr);
    // Gathered but not broadcast (as over a room change), then the sprite goes.
    Sequence_QueueBroadcastMessages(timed, 7, 1.0f, 1.0f, 2.5f, 3.5f);
    ASSERT_EQ(Sequence_PendingSpriteMessages().size(), 1u);
    ASSERT_TRUE(Sprite_Delete(0));
    EXPECT_TRUE(Sequence_PendingSpriteMessages().empty());
    d.ClearLog();
    ASSERT_EQ(d.RunFrames(2), 2);
    for (const std::string& line : d.Events())
        EXPECT_NE(line.rfind("sprite event", 0), 0u) << line;
}

TEST_F(SpriteSequencePlayTest, ChangingToATimedSpriteRestartsItsSequenceWhenTheFrameIsOutOfRange)
{
    FrameDriver& d = Start(false);
    CInstance* instance = d.First(0);
    ASSERT_NE(instance, nullptr);
    struct Case
    {
        float imageIndex;
        float expectedPosition;
        float expectedIndex;
    };
    for (const Case& c : {Case{5.0f, 0.0f, 0.0f}, Case{3.0f, 0.0f, 0.0f}, Case{1.5f, 3.5f, 1.5f}}) {
        instance->SetSpriteIndex(1);
        instance->m_imageIndex = c.imageIndex;
        instance->m_sequencePosition = 3.5f;
        instance->SetSpriteIndex(0);
        EXPECT_EQ(instance->m_sequencePosition, c.expectedPosition) << c.imageIndex;
        EXPECT_EQ(instance->m_imageIndex, c.expectedIndex) << c.imageIndex;
    }
    // A plain sprite has no sequence to restart.
    instance->m_imageIndex = 7.0f;
    instance->m_sequencePosition = 3.5f;
    instance->SetSpriteIndex(1);
    EXPECT_EQ(instance->m_sequencePosition, 3.5f);
    EXPECT_EQ(instance->m_imageIndex, 0.0f);
}

TEST_F(SpriteSequencePlayTest, ASpriteElementPlaysTheSequenceAndLayerSpriteIndexMovesItsHead)
{
    FrameDriver& d = Start(true);
    CLayerSpriteElement* e = SpriteElement();
    ASSERT_NE(e, nullptr);
    CInstance* instance = d.First(0);
    instance->m_imageSpeed = 0.0f; // only the element plays
    d.ClearLog();
    std::vector<float> images;
    for (int step = 0; step < 6; ++step) {
        ASSERT_EQ(d.RunFrames(1), 1);
        images.push_back(e->m_imageIndex);
    }
    // The element shows the image of the key its head is in (not a blend between keys).
    EXPECT_EQ(images, (std::vector<float>{0, 1, 1, 2, 2, 0}));
    const std::string id = std::to_string(e->m_id);
    std::vector<std::string> broadcasts;
    for (const std::string& line : d.Events())
        if (line.rfind("sprite event", 0) == 0) broadcasts.push_back(line);
    EXPECT_EQ(broadcasts, (std::vector<std::string>{"sprite event:mid@" + id, "sprite event:point@" + id}));

    struct Case
    {
        double index;
        float head, image;
    };
    // 2.5: halfway through the third key; 4 wraps to the second key; -0.5 wraps to halfway through the third.
    for (const Case& c : {Case{2.5, 5.0f, 2.5f}, Case{4.0, 2.0f, 1.0f}, Case{-0.5, 5.0f, 2.5f}}) {
        EXPECT_EQ(SequenceFixture::Real("layer_sprite_index", {N(e->m_id), N(c.index)}), 0.0);
        EXPECT_EQ(e->m_headPosition, c.head) << c.index;
        EXPECT_EQ(e->m_imageIndex, c.image) << c.index;
    }
}

class SpriteSequenceFrameTest : public SequenceFixture
{
protected:
    void SetUp() override
    {
        SequenceFixture::SetUp();
        Sequence_InstallServices();
        Sequence_SetGameSpeedSource([]() { return 60.0; });
    }
    void TearDown() override
    {
        Sequence_SetGameSpeedSource(nullptr);
        SequenceFixture::TearDown();
    }
};

TEST_F(SpriteSequenceFrameTest, AGraphicKeyShowsTheFrameOfTheSpritesOwnSequence)
{
    ASSERT_TRUE(Load(Build([](datapack::FormWriter& f) {
        datapack::PackedPage page = datapack::PackImages(
            {datapack::Image(8, 8, SPR_RED), datapack::Image(8, 8, SPR_GREEN), datapack::Image(8, 8, SPR_BLUE)}, 64, 0);
        std::vector<datapack::Label> entries = datapack::WriteTPAGRecords(f, page.entries);
        // Sprite 0 loops its 6 frames at 30 per second; sprite 1 plays once, with a gap after its second key;
        // sprite 2's sequence has no frames track.
        datapack::SeqRecord looping = LoopingSequence();
        looping.playbackSpeed = 30.0f;
        looping.playbackSpeedType = 0;
        datapack::SeqRecord once = TimedSequence({{0, 2, 0}, {2, 1, 1}, {4, 2, 2}}, {}, 6.0f, 0);
        once.playbackSpeed = 30.0f;
        once.playbackSpeedType = 0;
        datapack::SeqRecord bare = once;
        bare.tracks.clear();
        datapack::WriteSPRT(f, {TimedSprite(looping), TimedSprite(once), TimedSprite(bare)}, entries, true);
    })));
    // The drawn sequence runs at 15 frames per second: the sprites' sequences move 2 frames per frame of it.
    auto* drawn = new CSequence();
    drawn->m_playbackSpeed = 15.0f;
    drawn->m_length = 100.0f;
    Sequence_AddToTable(drawn);
    auto* key = new Keyframe(SEQ_KEY_GRAPHIC);
    key->m_frame = 10.0f;
    key->m_length = 50.0f;
    auto* node = new TrackEvalNode();
    struct Case
    {
        int32_t sprite;
        float head, previousHead;
        int32_t frame;
        const char* what;
    };
    const Case cases[] = {
        {0, 10.5f, 10.0f, 0, "1 frame into the sprite's sequence: the first key"},
        {0, 12.0f, 11.0f, 2, "frame 4: the third key"},
        {0, 13.5f, 13.0f, 0, "frame 7 loops to 1"},
        {1, 11.6f, 11.0f, -1, "frame 3.2 lies in the gap after the second key: nothing shown"},
        {1, 40.0f, 39.0f, 2, "past the end of a play-once sequence: its last key"},
        {2, 11.0f, 10.0f, 0, "a sequence without a frames track shows frame 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SequenceGraphic_Frame(Sprite_Get(c.sprite), node, key, key->m_length, c.head, drawn,
                                        c.previousHead),
                  c.frame)
            << c.what;
}

} // namespace
