// Sequence elements drawn on their layers: a whole frame of a room whose asset layer plays a sequence, headless on
// the OpenGL device and read back, and the frame a graphic key shows for the cases of the frame choice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>
#include <vector>

#include "SequenceLayerRoom.h"
#include "datapack/GraphicsChunks.h"
#include "datapack/LayerRecords.h"
#include "datapack/SequenceChunks.h"
#include "render/PngImage.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "render/GRDevice.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "sequence/Keyframes.h"
#include "sequence/SequenceDrawing.h"
#include "sequence/SequenceInstance.h"
#include "SequenceFixture.h"
#include "SpriteSequenceRecords.h"
#include "support/FrameDriver.h"
#include "support/GraphicsFixtures.h"

namespace {

constexpr int W = 64;
constexpr int H = 48;
constexpr uint32_t RED_PX = 0xFF0000FF, GREEN_PX = 0xFF00FF00, BLUE_PX = 0xFFFF0000, WHITE_PX = 0xFFFFFFFF;
constexpr uint32_t GREY_PX = 0xFF404040;

class SequenceDrawingTest : public graphicstest::HeadlessGraphicsTest
{
protected:
    void TearDown() override
    {
        driver.reset();
        HeadlessGraphicsTest::TearDown();
    }

    // A room of W x H with a grey background and an asset layer playing sequence 0 at (x, y).
    void BuildRoom(FrameDriver& d, const datapack::LayerSequenceRec& element)
    {
        const int32_t room = d.AddRoom("rm_sequence", {});
        datapack::Room& r = d.rooms[static_cast<size_t>(room)];
        r.width = W;
        r.height = H;
        r.format = 2;
        r.colour = 0x404040;
        r.showColour = true;
        SetSequenceLayer(r, element, 100);
    }

    // A looping sequence of 60 frames with one graphic track whose key shows sprite 0 all through.
    static datapack::SeqRecord GraphicSequence(const char* name, float speed, int32_t speedType)
    {
        datapack::SeqRecord s;
        s.name = name;
        s.length = 60.0f;
        s.playbackSpeed = speed;
        s.playbackSpeedType = speedType;
        s.loopmode = 1;
        datapack::SeqTrackRecord graphic;
        graphic.model = "GraphicTrack";
        graphic.name = "sprite";
        datapack::SeqKeyRecord key;
        key.ints[0] = 0; // the sprite
        datapack::SeqKeyframeRecord k;
        k.frame = 0;
        k.length = 60;
        k.channels = {key};
        graphic.keyframes = {k};
        s.tracks = {graphic};
        return s;
    }
    // The element of the room's asset layer that plays sequence 0 at (16, 8).
    static datapack::LayerSequenceRec Element()
    {
        datapack::LayerSequenceRec element;
        element.name = "seq_element";
        element.sequenceIndex = 0;
        element.x = 16;
        element.y = 8;
        return element;
    }
    // Compares the back buffer with grey and an 8 x 8 square of the colour at (16, 8); with
    // TAVRINE_KEEP_SEQUENCE_FRAMES set, the frame is kept as a PNG in that folder.
    void ExpectSquare(uint32_t colour, const std::string& name)
    {
        graphicstest::ExpectedImage expected(W, H, GREY_PX);
        expected.Fill(16, 8, 23, 15, colour);
        const std::vector<uint32_t> got = BackBufferPixels();
        graphicstest::ExpectImage(got, expected, name.c_str());
        if (const char* keep = std::getenv("TAVRINE_KEEP_SEQUENCE_FRAMES")) {
            std::vector<uint8_t> png = PNG_Encode(got.data(), W, H);
            const std::string path = std::string(keep) + "/" + name + ".png";
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(png.data(), 1, png.size(), f);
                std::fclose(f);
            }
        }
    }

    std::unique_ptr<FrameDriver> driver;
};

TEST_F(SequenceDrawingTest, AGraphicTrackShowsTheSpriteFrameOfTheHeadAtTheElement)
{
    driver = std::make_unique<FrameDriver>();
    FrameDriver& d = *driver;
    d.gen8.majorToolVersion = 2;
    // A 4-frame 8 x 8 sprite: red, green, blue, white; one frame per step.
    d.images = {datapack::Image(8, 8, RED_PX), datapack::Image(8, 8, GREEN_PX), datapack::Image(8, 8, BLUE_PX),
                datapack::Image(8, 8, WHITE_PX)};
    datapack::SpriteRecord frames;
    frames.name = "spr_frames";
    frames.width = frames.height = 8;
    frames.bboxRight = frames.bboxBottom = 7;
    frames.frames = {0, 1, 2, 3};
    frames.playbackSpeed = 1.0f;
    frames.playbackSpeedType = 1;
    d.sprites = {frames};

    const datapack::SeqRecord s = GraphicSequence("seq_frames", 1.0f, 1); // frames per step
    d.extraChunks = [s](datapack::FormWriter& f) { datapack::WriteSEQN(f, {s}); };
    BuildRoom(d, Element());

    ASSERT_TRUE(d.Start()) << d.Error();
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(d.RunFrames(1), 1);
        ASSERT_EQ(SequenceInstance_Count(), 1);
        const CSequenceInstance* instance = SequenceInstance_Get(0);
        ASSERT_NE(instance, nullptr);
        const int shown = static_cast<int>(std::trunc(instance->m_headPosition)) % 4;
        const uint32_t colours[4] = {RED_PX, GREEN_PX, BLUE_PX, WHITE_PX};
        ExpectSquare(colours[shown], "sequence_frame_" + std::to_string(frame));
    }
    EXPECT_GE(SequenceInstance_Get(0)->m_headPosition, 2.0f) << "the head moved on each step";
}

TEST_F(SequenceDrawingTest, AGraphicKeyShowsASpriteAtTheFrameOfItsOwnSequence)
{
    driver = std::make_unique<FrameDriver>();
    FrameDriver& d = *driver;
    d.gen8.majorToolVersion = 2;
    d.images = {datapack::Image(8, 8, RED_PX), datapack::Image(8, 8, GREEN_PX), datapack::Image(8, 8, BLUE_PX)};
    // A 3-frame sprite timed by its own looping sequence: two frames each of red, green and blue at 60 frames a
    // second.
    datapack::SeqRecord own = spritetest::TimedSequence({{0, 2, 0}, {2, 2, 1}, {4, 2, 2}}, {}, 6.0f, 1, 60.0f, 0);
    own.xorigin = own.yorigin = 0;
    datapack::SpriteRecord sprite = spritetest::TimedSprite(own);
    sprite.playbackSpeed = 60.0f;
    sprite.playbackSpeedType = 0;
    d.sprites = {sprite};

    // The drawn sequence also runs at 60 frames a second: the sprite's frames pass one for one with its head.
    const datapack::SeqRecord s = GraphicSequence("seq_shows_timed", 60.0f, 0);
    d.extraChunks = [s](datapack::FormWriter& f) { datapack::WriteSEQN(f, {s}); };
    BuildRoom(d, Element());

    ASSERT_TRUE(d.Start()) << d.Error();
    std::vector<int> shownFrames;
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_EQ(d.RunFrames(1), 1);
        const CSequenceInstance* instance = SequenceInstance_Get(0);
        ASSERT_NE(instance, nullptr);
        // The sprite's own sequence is at the drawn head (key from 0), looped over its 6 frames.
        const int shown = static_cast<int>(std::fmod(instance->m_headPosition, 6.0f) / 2.0f);
        shownFrames.push_back(shown);
        const uint32_t colours[3] = {RED_PX, GREEN_PX, BLUE_PX};
        ExpectSquare(colours[shown], "sprite_sequence_frame_" + std::to_string(frame));
    }
    // The drawn head moves 2 frames a step at 30 steps a second, so every frame shows the next colour.
    EXPECT_EQ(shownFrames, (std::vector<int>{1, 2, 0, 1}));
}

class SequenceFrameChoiceTest : public SequenceFixture
{
};

TEST_F(SequenceFrameChoiceTest, FrameChoiceOfGraphicKeys)
{
    // Deleted as the test ends (each leaves the collector's table as it goes).
    auto sequence = std::make_unique<CSequence>();
    auto keyframe = std::make_unique<Keyframe>(SEQ_KEY_GRAPHIC);
    auto evalNode = std::make_unique<TrackEvalNode>();
    CSequence* s = sequence.get();
    s->m_playbackSpeed = 1.0f;
    s->m_playbackSpeedType = 1;
    Keyframe* key = keyframe.get();
    key->m_frame = 10;
    key->m_length = 20;
    TrackEvalNode* node = evalNode.get();
    CSprite one, four;
    one.m_frameCount = 1;
    four.m_frameCount = 4;
    four.m_playbackSpeed = 2.0f;
    four.m_playbackSpeedType = 1; // frames per step
    struct Case
    {
        const CSprite* sprite;
        float head;
        uint8_t overrides;
        float imageIndex, imageSpeed;
        int32_t frame;
        const char* what;
    };
    const Case cases[] = {
        {&one, 17.0f, 0, 0, 0, 0, "a one-frame sprite always shows frame 0"},
        {&four, 11.5f, 0, 0, 0, 3, "speed 2 x 1.5 frames into the key"},
        {&four, 12.5f, 0, 0, 0, 1, "5 wraps to 1"},
        {&four, 5.0f, 0, 0, 0, 0, "a head before the key counts from the key's start"},
        {&four, 11.0f, 0x08, 9, 0, 3, "an image index beyond the frames is clamped"},
        {&four, 11.0f, 0x08, -2, 0, 0, "and below 0 too"},
        {&four, 11.0f, 0x04, 0, 1.5f, 3, "the node's image speed replaces the time"},
        {&four, 11.0f, 0x04, 0, -1.0f, 2, "a negative image speed is not used"},
    };
    for (const Case& c : cases) {
        node->m_overrides = c.overrides;
        node->m_imageIndex = c.imageIndex;
        node->m_imageSpeed = c.imageSpeed;
        EXPECT_EQ(SequenceGraphic_Frame(c.sprite, node, key, key->m_length, c.head, s, c.head), c.frame) << c.what;
    }
    // Speeds in frames per second are divided by the drawn sequence's speed.
    four.m_playbackSpeedType = 0;
    four.m_playbackSpeed = 30.0f;
    s->m_playbackSpeed = 10.0f;
    node->m_overrides = 0;
    EXPECT_EQ(SequenceGraphic_Frame(&four, node, key, key->m_length, 10.5f, s, 10.5f), 1) << "3 x 0.5";
}

} // namespace

namespace {

// One draw of the recording device with the stencil state it was made with.
struct StencilDraw
{
    bool enabled;
    uint32_t ref;
    platform::gfx::Comparison func;
    platform::gfx::StencilOp pass;
    bool operator==(const StencilDraw& o) const
    {
        return enabled == o.enabled && ref == o.ref && func == o.func && pass == o.pass;
    }
};
std::ostream& operator<<(std::ostream& out, const StencilDraw& d)
{
    return out << "{" << d.enabled << ", ref " << d.ref << ", func " << static_cast<uint32_t>(d.func) << ", pass "
               << static_cast<uint32_t>(d.pass) << "}";
}

class SequenceClipMaskTest : public ::testing::Test
{
protected:
    static datapack::SeqTrackRecord Track(const std::string& model, std::vector<datapack::SeqTrackRecord> subTracks = {})
    {
        datapack::SeqTrackRecord t;
        t.model = model;
        t.name = model;
        t.subTracks = std::move(subTracks);
        return t;
    }
    // A graphic track showing sprite 0 over the whole sequence.
    static datapack::SeqTrackRecord Graphic()
    {
        datapack::SeqTrackRecord g = Track("GraphicTrack");
        datapack::SeqKeyRecord key;
        key.ints[0] = 0;
        datapack::SeqKeyframeRecord k;
        k.length = 60;
        k.channels = {key};
        g.keyframes = {k};
        return g;
    }
    // The stencil-enabled draws of the recording device, in order.
    static std::vector<StencilDraw> StencilDraws(platform::gfx::RecordingDevice* device)
    {
        std::vector<StencilDraw> out;
        uint64_t state = 0, ref = 0;
        for (const auto& call : device->Calls()) {
            if (call.name == "OMSetDepthStencilState") {
                state = call.args[0];
                ref = call.args[1];
            } else if (call.name == "Draw" || call.name == "DrawIndexed") {
                platform::gfx::DepthStencilState s;
                s.id = static_cast<uint32_t>(state);
                const platform::gfx::DepthStencilDesc* desc = device->DepthStencilDescMade(s);
                if (desc == nullptr || !desc->stencilEnable) continue;
                out.push_back({true, static_cast<uint32_t>(ref), desc->frontFace.func, desc->frontFace.passOp});
            }
        }
        return out;
    }
};

TEST_F(SequenceClipMaskTest, ANestedClipMaskGivesTheEnclosingSubjectItsStencilStateBack)
{
    FrameDriver d;
    d.gen8.majorToolVersion = 2;
    d.images = {datapack::Image(8, 8, RED_PX)};
    datapack::SpriteRecord square;
    square.name = "spr_square";
    square.width = square.height = 8;
    square.bboxRight = square.bboxBottom = 7;
    square.frames = {0};
    d.sprites = {square};

    // Records list sub-tracks last first: the outer subject holds the inner clip mask, then a graphic track.
    datapack::SeqTrackRecord inner = Track("ClipMaskTrack", {Track("ClipMask_Subject", {Graphic()}),
                                                             Track("ClipMask_Mask", {Graphic()})});
    datapack::SeqTrackRecord outer =
        Track("ClipMaskTrack", {Track("ClipMask_Subject", {Graphic(), inner}), Track("ClipMask_Mask", {Graphic()})});
    datapack::SeqRecord s;
    s.name = "seq_masks";
    s.length = 60.0f;
    s.playbackSpeed = 1.0f;
    s.playbackSpeedType = 1;
    s.tracks = {outer};
    d.extraChunks = [s](datapack::FormWriter& f) { datapack::WriteSEQN(f, {s}); };

    const int32_t room = d.AddRoom("rm_masks", {});
    datapack::Room& r = d.rooms[static_cast<size_t>(room)];
    r.width = W;
    r.height = H;
    r.format = 2;
    r.showColour = false;
    datapack::LayerSequenceRec element;
    element.sequenceIndex = 0;
    SetSequenceLayer(r, element);

    ASSERT_TRUE(d.Start()) << d.Error();
    auto* device = dynamic_cast<platform::gfx::RecordingDevice*>(GR_D3D_Device());
    ASSERT_NE(device, nullptr);
    device->ClearCalls();
    ASSERT_EQ(d.RunFrames(1), 1);

    using platform::gfx::Comparison;
    using platform::gfx::StencilOp;
    const std::vector<StencilDraw> expected = {
        {true, 1, Comparison::Greater, StencilOp::Replace},   // outer mask
        {true, 2, Comparison::Greater, StencilOp::Replace},   // inner mask
        {true, 2, Comparison::Equal, StencilOp::Incr},        // inner subject
        {true, 2, Comparison::Equal, StencilOp::Zero},        // inner mask cleared
        {true, 1, Comparison::LessEqual, StencilOp::Incr},    // the rest of the outer subject
        {true, 1, Comparison::Equal, StencilOp::Zero},        // outer mask cleared
    };
    EXPECT_EQ(StencilDraws(device), expected);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_StencilEnable), 0u) << "the stencil is off again";
}

} // namespace
