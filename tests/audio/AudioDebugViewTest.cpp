// The audio panels of the debug overlay, drawn on a canvas that records every text and rectangle: the mixer's
// sources with their queued buffers and cursors, sources without a live voice, and the sync-group panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioFixture.h"
#include "MixerFixture.h"
#include "audio/AudioDebugView.h"
#include "audio/AudioRecords.h"
#include "audio/AudioSystem.h"
#include "audio/OggAudio.h"
#include "audio/SyncGroups.h"
#include "support/WaitFor.h"

namespace {

// Fixed metrics: every character 10 pixels wide, lines 15 high.
class RecordingCanvas : public AudioDebugCanvas
{
public:
    struct Text
    {
        float x, y;
        uint32_t outline, colour;
        std::string text;
    };
    struct Rect
    {
        float x, y, width, height;
        uint32_t colour;
    };
    // Appends in drawing order, so tests can rely on texts[0] being the first thing drawn. The
    // returned width is the text's own plus 2: "abc" gives 32.
    int32_t PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* text) override
    {
        texts.push_back({x, y, outline, colour, text});
        return TextWidth(text) + 2;
    }
    void DrawRect(float x, float y, float width, float height, uint32_t colour) override
    {
        rects.push_back({x, y, width, height, colour});
    }
    int32_t TextWidth(const char* text) override { return static_cast<int32_t>(std::string(text).size()) * 10; }
    float LineHeight() override { return 15.0f; }

    // The texts of one line (same y), left to right.
    std::vector<std::string> Line(float y) const
    {
        std::vector<std::string> out;
        // The outline colour picks out the cells of the source rows; a text with another outline
        // at the same height is left out. Comparing y for equality works because the positions are
        // small whole numbers, which a float holds exactly.
        for (const Text& t : texts)
            if (t.y == y && t.outline == 0x0FF00000u) out.push_back(t.text);
        return out;
    }
    std::vector<Text> texts;
    std::vector<Rect> rects;
};

class AudioDebugViewTest : public MixerFixture
{
protected:
    void TearDown() override
    {
        // The list points at liveVoice, a member of this fixture, so it has to be emptied before
        // the fixture and its member are destroyed.
        Audio_State().voices.clear();
        Audio_State().debugFlags = 0;
        COggAudio::Get().SetDebugSyncGroup(-1);
        MixerFixture::TearDown();
    }
    CAudioVoice liveVoice;
};

TEST_F(AudioDebugViewTest, SourcesShowTheirQueueWithTheCursorInTheCurrentBuffer)
{
    int32_t playing = Source();
    // This source is never given a buffer or played. It is there to show that a source in its
    // initial state gets no row.
    int32_t idle = Source();
    int32_t paused = Source();
    (void)idle;
    int32_t buffers[3];
    for (int32_t i = 0; i < 3; ++i) {
        // A length of 1000 samples keeps the cursor sum simple: ten samples to each pixel of a box
        // 100 wide.
        buffers[i] = Buffer16(std::vector<int16_t>(1000, 1000), 1, 48000);
        alBufferSetName(buffers[i], ("part" + std::to_string(i)).c_str());
    }
    alSourceQueueBuffers(playing, 3, buffers);
    alSourcePlay(playing);
    {
        ALCcontext* context = alcGetCurrentContext();
        // The position is written straight into the source, so the context's lock is held for it.
        // The inner block gives the lock back before the AL calls that follow.
        MutexLock lock(context->lock);
        AL_FindSource(context, playing)->readPosition = 250; // a quarter into the first buffer
    }
    int32_t single = Buffer16(std::vector<int16_t>(10, 0), 1, 48000);
    alSourceQueueBuffers(paused, 1, &single);
    alSourcePlay(paused);
    alSourcePause(paused);
    // Voice 0 owns source 1, the playing one; the paused source has no voice.
    liveVoice.active = true;
    Audio_State().voices = {&liveVoice};

    RecordingCanvas canvas;
    AudioDebug_Draw(canvas);
    ASSERT_GE(canvas.texts.size(), 2u);
    EXPECT_EQ(canvas.texts[0].text, "Audio Debug!");
    EXPECT_EQ(canvas.texts[1].text, "Active Sources");
    EXPECT_EQ(canvas.texts[1].y, 115.0f);

    // Rows are one line height of 15 apart: the "Active Sources" heading is at 115, so the rows
    // are at 130 and 145.
    const float first = 130.0f, second = 145.0f;
    // The second cell is the current buffer, the fourth the number queued, and the sixth the
    // buffer's name padded to ten characters. The last is the read position in hexadecimal: 250 is
    // 0xfa.
    EXPECT_EQ(canvas.Line(first), (std::vector<std::string>{std::to_string(playing), std::to_string(buffers[0]), "0",
                                                             "3", "65536", "part0     ", "000000fa"}));
    // Without a voice the row shows -1 and "none" where the current buffer and its name would be,
    // although its one queued buffer is still counted.
    EXPECT_EQ(canvas.Line(second),
              (std::vector<std::string>{std::to_string(paused), "-1", "0", "1", "65536", "none      ", "00000000"}));
    EXPECT_TRUE(canvas.Line(160.0f).empty()) << "the initial source is not listed";
    for (const RecordingCanvas::Text& t : canvas.texts)
        if (t.y == second && t.outline == 0x0FF00000u) { EXPECT_EQ(t.colour, 0xFF00FFFFu) << "paused colour"; }

    // Boxes start after the columns: 10 + (30 + 10) + 3 x 30 + 50 + 2 x 80 + 80 = 430.
    std::vector<RecordingCanvas::Rect> boxes, cursors;
    // Rectangles in the first row are sorted by width: those 100 wide are buffer boxes, the rest
    // are cursors.
    for (const RecordingCanvas::Rect& r : canvas.rects)
        if (r.y == first) (r.width == 100.0f ? boxes : cursors).push_back(r);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].x, 430.0f);
    // Each box starts 105 after the one before, which is its width of 100 and a gap of 5: 430,
    // 535, 640.
    EXPECT_EQ(boxes[1].x, 535.0f);
    EXPECT_EQ(boxes[2].x, 640.0f);
    // Three buffers are queued but only the one being read has a cursor.
    ASSERT_EQ(cursors.size(), 1u);
    // Position 250 of 1000 samples is a quarter of the box, so 25 of its 100 pixels.
    EXPECT_EQ(cursors[0].x, 430.0f + 25.0f);
    EXPECT_EQ(cursors[0].width, 1.0f);
    EXPECT_EQ(cursors[0].colour, 0xFFFF0000u);
}

TEST_F(AudioDebugViewTest, TheFlagsChooseThePanelsAndAMissingGroupShowsOnlyTheCount)
{
    // TearDown leaves debugFlags at 0, and with no flag set nothing may be drawn at all.
    RecordingCanvas canvas;
    Audio_DrawDebugView(canvas);
    EXPECT_TRUE(canvas.texts.empty());

    Audio_State().debugFlags = AUDIO_DEBUG_SYNC_GROUP;
    COggAudio::Get().SetDebugSyncGroup(-1);
    Audio_DrawDebugView(canvas);
    EXPECT_TRUE(canvas.texts.empty()) << "no group chosen";

    // No group 12 has been created here. The panel must cope with such an id and print the count
    // line alone.
    COggAudio::Get().SetDebugSyncGroup(12);
    Audio_DrawDebugView(canvas);
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0].text, "Audio Sync Count " + std::to_string(COggAudio::Get().SyncGroupHighWater()));

    // The canvas keeps everything drawn on it, so it is emptied before the first text of the next
    // panel is checked.
    canvas.texts.clear();
    Audio_State().debugFlags = AUDIO_DEBUG_MIXER;
    Audio_DrawDebugView(canvas);
    ASSERT_FALSE(canvas.texts.empty());
    EXPECT_EQ(canvas.texts[0].text, "Audio Debug!");
}

} // namespace

namespace {

class SyncGroupDebugViewTest : public AudioFixture
{
protected:
    void TearDown() override
    {
        // COggAudio is one object shared by all tests, so a chosen group would carry over into the
        // next test if it were not reset.
        COggAudio::Get().SetDebugSyncGroup(-1);
        AudioFixture::TearDown();
    }
    // Returns the first text that begins with the prefix, or null: rfind with position 0 can match
    // only at the start. The pointer goes into the canvas's own vector, so it holds only until
    // something more is drawn on that canvas.
    static const RecordingCanvas::Text* Starting(const RecordingCanvas& canvas, const std::string& prefix)
    {
        for (const RecordingCanvas::Text& t : canvas.texts)
            if (t.text.rfind(prefix, 0) == 0) return &t;
        return nullptr;
    }
};

TEST_F(SyncGroupDebugViewTest, MembersAreListedWithTheirStateColourAndLength)
{
    datapack::Sound a;
    a.name = "drums";
    a.fileName = "drums.ogg";
    a.kind = 102;
    datapack::Sound b = a;
    b.name = "bass";
    b.fileName = "bass.ogg";
    b.audioIndex = 1;
    // This is below the 0.01 at which the panel changes a member's colour, so bass must look
    // different from drums although both play.
    b.gain = 0.005f;
    // The drums are 48000 frames of one channel and the bass 6000 frames of two. Different
    // lengths, rates and channel counts show that each line takes its numbers from its own member.
    LoadSounds({a, b}, {EncodeOgg(1, 48000, 48000, 500.0f), EncodeOgg(2, 44100, 6000, 700.0f)});
    Tick();
    COggAudio& ogg = COggAudio::Get();
    int32_t group = ogg.CreateSyncGroup(true);
    // The result is the member's position in the group, 0 and then 1, which is also the channel
    // number on the panel.
    ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, 1), 1);
    ogg.SetDebugSyncGroup(group);

    RecordingCanvas before;
    AudioDebug_DrawSyncGroup(before);
    ASSERT_FALSE(before.texts.empty());
    EXPECT_EQ(before.texts[0].text, "Audio Sync Count " + std::to_string(ogg.SyncGroupHighWater()) + " Debug " +
                                        std::to_string(group) + ", 2 channels, 0 fails");
    const RecordingCanvas::Text* drums = Starting(before, "Channel 0 : drums.ogg : 0 bytes 1 channels 48000 hz");
    ASSERT_NE(drums, nullptr) << "a group not yet started shows no length";
    EXPECT_EQ(drums->colour, 0xFF00FFFFu);
    EXPECT_EQ(drums->y, 160.0f) << "below the buffer row and its count";

    ogg.StartSyncGroup(group);
    // The group's thread decodes in the background: run until its source plays queued buffers.
    const int32_t source = ogg.SyncGroup(group)->source;
    int32_t queued = 0, state = AL_INITIAL;
    // Every turn moves both sides on: 480 frames are 10 ms at 48000 Hz, and the fake clock
    // advances by the same 10000 microseconds. The two values are read again each time, since the
    // decoding thread decides when the first buffers arrive.
    EXPECT_TRUE(WaitFor([&] {
        backend.Pump(480);
        Tick(10000);
        alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return queued > 0 && state == AL_PLAYING;
    }));
    // A wait that ran out fails its EXPECT but lets the test go on, so the state is asserted
    // before the panel is drawn.
    ASSERT_EQ(state, AL_PLAYING);
    RecordingCanvas playing;
    AudioDebug_DrawSyncGroup(playing);
    // Once the group has started, the figure is the number of frames encoded above, 48000 here and
    // 6000 for the bass, whatever the number of channels.
    drums = Starting(playing, "Channel 0 : drums.ogg : 48000 bytes 1 channels 48000 hz");
    const RecordingCanvas::Text* bass = Starting(playing, "Channel 1 : bass.ogg : 6000 bytes 2 channels 44100 hz");
    ASSERT_NE(drums, nullptr);
    ASSERT_NE(bass, nullptr);
    EXPECT_EQ(drums->colour, 0xFF00FF00u);
    EXPECT_EQ(bass->colour, 0xFF0000FFu) << "a member below 0.01 gain";
    // How many buffers are queued depends on how far the thread has got, so no fixed number can be
    // expected. The boxes are counted instead and the same number must appear in the text.
    int32_t boxes = 0;
    for (const RecordingCanvas::Rect& r : playing.rects)
        boxes += r.width == 100.0f ? 1 : 0;
    EXPECT_NE(Starting(playing, std::to_string(boxes) + " buffers queued"), nullptr);

    ogg.StopSyncGroup(group);
    ogg.DestroySyncGroup(group);
}

} // namespace
