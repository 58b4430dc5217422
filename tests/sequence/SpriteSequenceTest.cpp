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
#include "core/CInstance.h"
#include "datafile/ChunkReading.h"
#include "datapack/GraphicsChunks.h"
#include "datapack/LayerRecords.h"
#include "datapack/SequenceChunks.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "runner/InstanceVariables.h"
#include "sequence/Keyframes.h"
#include "sequence/SequenceDrawing.h"
#include "sequence/SequenceInstance.h"
#include "sequence/SequenceServices.h"
#include "sequence/SpriteSequences.h"
#include "support/FrameDriver.h"
#include "support/GraphicsFixtures.h"

namespace {

constexpr uint32_t SPR_RED = 0xFF0000FF, SPR_GREEN = 0xFF00FF00, SPR_BLUE = 0xFFFF0000;

// Frames track keys (frame, length, image) and message keys (frame, texts) of a sprite's sequence.
datapack::SeqRecord TimedSequence(std::vector<std::tuple<float, float, int32_t>> keys,
                                  std::vector<std::pair<float, std::vector<std::string>>> messages, float length,
                                  int32_t loopmode)
{
    datapack::SeqRecord s;
    s.name = "spr_timed";
    s.length = length;
    s.playbackSpeed = 1.0f;
    s.playbackSpeedType = 1; // frames per step
    s.loopmode = loopmode;
    s.xorigin = 4;
    s.yorigin = -3;
    datapack::SeqTrackRecord frames;
    frames.model = "SpriteFramesTrack";
    frames.name = "frames";
    for (auto [frame, keyLength, image] : keys) {
        datapack::SeqKeyRecord key;
        key.ints[0] = image;
        datapack::SeqKeyframeRecord k;
        k.frame = frame;
        k.length = keyLength;
        k.channels = {key};
        frames.keyframes.push_back(k);
    }
    s.tracks = {frames};
    for (auto& [frame, texts] : messages) {
        datapack::SeqKeyRecord key;
        key.messages = texts;
        datapack::SeqKeyframeRecord k;
        k.frame = frame;
        k.length = 0;
        k.channels = {key};
        s.messages.push_back(k);
    }
    return s;
}

// A 3-frame 8 x 8 sprite (red, green, blue) with the given sequence, or none.
datapack::SpriteRecord TimedSprite(std::optional<datapack::SeqRecord> sequence)
{
    datapack::SpriteRecord r;
    r.name = "spr_timed";
    r.width = r.height = 8;
    r.bboxRight = r.bboxBottom = 7;
    r.version = 3;
    r.frames = {0, 1, 2};
    r.playbackSpeed = 1.0f;
    r.playbackSpeedType = 1;
    r.sequence = std::move(sequence);
    return r;
}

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

} // namespace
