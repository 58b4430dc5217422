// Buffer sounds, play queues and their playback events, streams, recording and audio groups loaded from their
// files.
#include "AudioFixture.h"

#include <filesystem>
#include <fstream>

#include "audio/OggAudio.h"
#include "core/CommandLine.h"
#include "io/BufferTable.h"
#include "io/Folders.h"
#include "io/LoadSave.h"
#include "support/SaveAreaScope.h"
#include "support/WaitFor.h"

// These are declared by hand, so they have to follow the definitions: a parameter changed on one
// side only ends in a link error.
int32_t Audio_CreateBufferSound(int32_t bufferIndex, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels, const char** error);
int32_t Audio_FreeBufferSound(int32_t id);
int32_t Audio_QueueSound(int32_t queueId, int32_t bufferIndex, int32_t offset, int32_t length, const char** error);
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels, const char** error);
int32_t Audio_FreePlayQueue(int32_t id);
int32_t Audio_GetRecorderCount();
int32_t Audio_GetRecorderInfo(int32_t device);
int32_t Audio_StartRecording(int32_t device);
int32_t Audio_StopRecording(int32_t recorder);
int32_t Audio_CreateStream(const char* name);
int32_t Audio_DestroyStream(int32_t id);

namespace {

class BufferSoundsTest : public AudioFixture
{
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        // There are no assets to load, but the call is still needed because it starts audio.
        LoadSounds({}, {});
        Tick();
    }
    void TearDown() override
    {
        // Audio goes first because queues hold references on the script buffers; the buffers are
        // freed once nothing plays from them.
        AudioFixture::TearDown();
        Buffer_FreeAll();
    }
    // Makes a buffer with every byte set to value. The default 0x40 reads as the 16-bit sample
    // 0x4040, a constant level that is not silence.
    int32_t Filled(int32_t bytes, int32_t kind = BUFFER_FIXED, uint8_t value = 0x40)
    {
        int32_t index = Buffer_Create(bytes, kind, 1);
        std::vector<uint8_t> data(static_cast<size_t>(bytes), value);
        Buffer_WriteBytes(index, data.data(), bytes);
        return index;
    }
    const char* error = nullptr;
};

TEST_F(BufferSoundsTest, LengthsRatesAndRefusals)
{
    int32_t b = Filled(44100);
    // The channel argument is a code, not a count: 1 means two channels. So 44100 bytes are 11025
    // frames of 4 bytes, one second at 11025 Hz.
    int32_t stereo = Audio_CreateBufferSound(b, BUFFER_S16, 11025, 0, 0, 1, &error);
    EXPECT_EQ(stereo, 100000);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(stereo), 1.0f);
    int32_t mono8 = Audio_CreateBufferSound(b, BUFFER_U8, 44100, -10, 0, 0, &error);
    EXPECT_FLOAT_EQ(Audio_GetSound(mono8)->length, 1.0f); // offset -10 is 0: the whole buffer
    // Rates outside 1000 to 48000 are moved to the nearer limit and not refused: 500 becomes 1000,
    // and 96000 becomes 48000.
    int32_t slow = Audio_CreateBufferSound(b, BUFFER_U8, 500, 0, 1000, 0, &error);
    EXPECT_EQ(Audio_GetSound(slow)->sampleRate, 1000);
    int32_t fast = Audio_CreateBufferSound(b, BUFFER_U8, 96000, 0, 1000, 0, &error);
    EXPECT_EQ(Audio_GetSound(fast)->sampleRate, 48000);
    // A growing buffer is refused even though it has enough data.
    EXPECT_EQ(Audio_CreateBufferSound(Filled(100, BUFFER_GROW), BUFFER_U8, 8000, 0, 0, 0, &error), -1);
    // The range must fit in the buffer: 44000 + 200 is 44200, past its 44100 bytes.
    EXPECT_EQ(Audio_CreateBufferSound(b, BUFFER_U8, 8000, 44000, 200, 0, &error), -1);
    EXPECT_EQ(Audio_CreateBufferSound(999, BUFFER_U8, 8000, 0, 0, 0, &error), -1);
    // The three refusals above answer -1 and set no error text. A wrong format or channel code, as
    // below, sets one.
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(Audio_CreateBufferSound(b, BUFFER_F32, 8000, 0, 0, 0, &error), -1);
    EXPECT_NE(error, nullptr);
    EXPECT_EQ(Audio_CreateBufferSound(b, BUFFER_U8, 8000, 0, 0, 5, &error), -1);
    // The pointer was already set by the format error, so the text is searched to show that this
    // call put its own message there.
    EXPECT_NE(std::string(error).find("channels"), std::string::npos);
    // A buffer sound does not count as existing, even while it is there and can be freed. Queue
    // ids behave the other way round.
    EXPECT_FALSE(Audio_Exists(stereo));
    EXPECT_EQ(Audio_FreeBufferSound(stereo), 1);
    EXPECT_EQ(Audio_FreeBufferSound(stereo), 0);
}

TEST_F(BufferSoundsTest, ASoundKeepsItsSamplesWhenItsBufferChanges)
{
    // 9600 bytes are 4800 samples, 100 ms, well beyond the two blocks of 480 frames pumped here.
    // Every sample is 0x1010, so equal output before and after means the sound did not see the
    // change.
    int32_t b = Filled(9600, BUFFER_FIXED, 0x10);
    int32_t id = Audio_CreateBufferSound(b, BUFFER_S16, 48000, 0, 0, 0, &error);
    int32_t voice = Audio_PlaySimpleSound(id, 1.0f, 1);
    ASSERT_GT(voice, 0);
    Tick();
    std::vector<int16_t> before = backend.PumpS16(480);
    // The script resizes and overwrites its buffer while the sound plays.
    Buffer_Get(b)->Resize(64);
    RValue zero = RValue_MakeReal(0.0);
    // Shrinking and clearing the buffer covers both ways of sharing it: a sound that kept a
    // pointer or read the bytes again would change or go silent.
    Buffer_Get(b)->Fill(0, 64, BUFFER_U8, &zero, 1, true);
    std::vector<int16_t> after = backend.PumpS16(480);
    // Sample 200 is far enough into the block for the sound to have started.
    EXPECT_NE(before[200], 0);
    EXPECT_EQ(after[200], before[200]);
}

TEST_F(BufferSoundsTest, QueuedBuffersRaiseOnePlaybackEventEach)
{
    int32_t q = Audio_CreatePlayQueue(BUFFER_S16, 48000, 0, &error);
    ASSERT_EQ(q, 200000);
    // Each buffer is 960 bytes, 480 samples, so one pumped block plays one buffer.
    int32_t buffers[3] = {Filled(960), Filled(960), Filled(960)};
    int32_t voice = -1;
    for (int32_t b : buffers)
        voice = Audio_QueueSound(q, b, 0, 0, &error);
    ASSERT_GT(voice, 0);
    // Only the id of a queue that was created is accepted; one that is merely in the same range
    // gives -1.
    EXPECT_EQ(Audio_QueueSound(q + 5, buffers[0], 0, 0, &error), -1);
    // Whatever was posted during the setup is dropped, so the count below covers playback alone.
    TakePostedEvents();
    // The play takes the queue's own voice, under a new id.
    int32_t played = Audio_PlaySimpleSound(q, 1.0f, 0);
    EXPECT_GT(played, voice);
    EXPECT_EQ(Audio_FindVoice(played), Audio_GetSound(q)->queueVoice);
    EXPECT_EQ(Audio_PlaySimpleSound(q, 1.0f, 0), -1); // already playing
    // Three blocks hold the three buffers. The fourth allows for a play that starts partway into
    // the first block.
    for (int i = 0; i < 4; ++i) {
        backend.Pump(480);
        Tick();
    }
    std::vector<PostedEvent> events = TakePostedEvents();
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].number, 74);
        EXPECT_EQ(events[i].Get("queue_id"), "200000");
        // The events come in the order in which the buffers were queued.
        EXPECT_EQ(events[i].Get("buffer_id"), std::to_string(buffers[i]));
        // 0 means that the buffer was played to its end. Freeing the queue returns buffers with 1,
        // as the next test shows.
        EXPECT_EQ(events[i].Get("queue_shutdown"), "0");
    }
}

TEST_F(BufferSoundsTest, FreeingAQueueReturnsItsPendingBuffers)
{
    int32_t q = Audio_CreatePlayQueue(BUFFER_S16, 48000, 1, &error);
    // The queue is never played, so both buffers are still waiting when it is freed, and each must
    // come back with an event of its own.
    int32_t buffers[2] = {Filled(1920), Filled(1920)};
    Audio_QueueSound(q, buffers[0], 0, 0, &error);
    Audio_QueueSound(q, buffers[1], 0, 0, &error);
    TakePostedEvents();
    EXPECT_EQ(Audio_FreePlayQueue(q), 1);
    std::vector<PostedEvent> events = TakePostedEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Get("queue_shutdown"), "1");
    EXPECT_EQ(events[1].Get("buffer_id"), std::to_string(buffers[1]));
    EXPECT_EQ(events[1].Get("queue_id"), "200000");
    EXPECT_EQ(Audio_FreePlayQueue(q), 0);
    EXPECT_TRUE(Audio_Exists(q)); // any queue id counts as existing
}

// Every way a queued buffer comes back (played out, or returned by freeing the queue) gives up the queue's hold
// on the script buffer, so that the script can delete it.
TEST_F(BufferSoundsTest, ReturnedQueueBuffersCanBeDeleted)
{
    int32_t q = Audio_CreatePlayQueue(BUFFER_S16, 48000, 0, &error);
    int32_t played = Filled(960), pending = Filled(960);
    ASSERT_GT(Audio_QueueSound(q, played, 0, 0, &error), 0);
    // Queuing takes one reference on the script buffer, and it is held for as long as the buffer
    // waits or plays.
    EXPECT_EQ(Buffer_Get(played)->RefCount(), 1);
    ASSERT_GT(Audio_PlaySimpleSound(q, 1.0f, 0), 0);
    for (int i = 0; i < 3; ++i) {
        backend.Pump(480);
        Tick();
    }
    ASSERT_EQ(TakePostedEvents().size(), 1u);
    EXPECT_EQ(Buffer_Get(played)->RefCount(), 0);
    // The same queue is used again after it has run dry, this time to return a buffer by freeing
    // the queue, with nothing played.
    ASSERT_GT(Audio_QueueSound(q, pending, 0, 0, &error), 0);
    EXPECT_EQ(Audio_FreePlayQueue(q), 1);
    ASSERT_EQ(TakePostedEvents().size(), 1u);
    EXPECT_EQ(Buffer_Get(pending)->RefCount(), 0);
}

// A queue that has run dry gives its voice up to other plays; buffers queued afterwards play on a voice of the
// queue's own, never on the voice of the sound that took it.
TEST_F(BufferSoundsTest, AQueueWhoseVoiceWasTakenQueuesOnAVoiceOfItsOwn)
{
    int32_t q = Audio_CreatePlayQueue(BUFFER_S16, 48000, 0, &error);
    ASSERT_GT(Audio_QueueSound(q, Filled(960), 0, 0, &error), 0);
    ASSERT_GT(Audio_PlaySimpleSound(q, 1.0f, 0), 0);
    // The single buffer lasts one block, so after three blocks and ticks the queue is dry but
    // still exists.
    for (int i = 0; i < 3; ++i) {
        backend.Pump(480);
        Tick();
    }
    TakePostedEvents();
    // 96000 bytes are one second of sound, far longer than the blocks pumped below, so this sound
    // cannot end by itself before the last check.
    int32_t other = Audio_CreateBufferSound(Filled(96000), BUFFER_S16, 48000, 0, 0, 0, &error);
    int32_t otherVoice = Audio_PlaySimpleSound(other, 1.0f, 1);
    ASSERT_GT(otherVoice, 0);
    CAudioVoice* taken = Audio_FindVoice(otherVoice);
    // This makes sure that the queue's old voice really was taken over. If the pool had given out
    // another voice, the checks after it would pass without testing anything.
    ASSERT_EQ(taken, Audio_State().voices[0]); // the queue's voice, reused
    int32_t queueVoice = Audio_QueueSound(q, Filled(960), 0, 0, &error);
    ASSERT_GT(queueVoice, 0);
    EXPECT_NE(queueVoice, otherVoice);
    // The queue must have dropped its pointer to the old voice. Queuing through it would put the
    // buffer on the other sound's source.
    EXPECT_NE(Audio_GetSound(q)->queueVoice, taken);
    EXPECT_TRUE(Audio_IsPlaying(otherVoice));
    ASSERT_GT(Audio_PlaySimpleSound(q, 1.0f, 0), 0);
    for (int i = 0; i < 3; ++i) {
        backend.Pump(480);
        Tick();
    }
    std::vector<PostedEvent> events = TakePostedEvents();
    // One event shows that the new buffer played through on the queue's new voice, and that the
    // other sound raised none for the queue.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Get("queue_shutdown"), "0");
    // Freeing the queue leaves the other sound playing.
    EXPECT_EQ(Audio_FreePlayQueue(q), 1);
    EXPECT_TRUE(Audio_IsPlaying(otherVoice));
}

TEST_F(BufferSoundsTest, RecordingTurnsCapturedFramesIntoEvents)
{
    backend.captureNames = {"Mic A", "Mic B"};
    EXPECT_EQ(Audio_GetRecorderCount(), 2);
    EXPECT_GE(Audio_GetRecorderInfo(1), 0);
    // With two devices the valid indices are 0 and 1, so 2 is the first one refused.
    EXPECT_EQ(Audio_GetRecorderInfo(2), -1);
    EXPECT_EQ(Audio_GetRecorderInfo(3), -1);
    int32_t r = Audio_StartRecording(0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Audio_StartRecording(0), -1); // already recording
    TakePostedEvents();
    // 1600 frames are exactly at the limit. An event needs more than that, so these frames are
    // kept until the next packet.
    std::vector<float> packet(1600, 0.25f);
    backend.FeedCapture(packet, 1600);
    Tick();
    EXPECT_TRUE(TakePostedEvents().empty()); // exactly a tenth of a second: no event
    std::vector<float> more(100, 0.25f);
    backend.FeedCapture(more, 100);
    Tick();
    // The buffer is made when the event is posted and lives until the event has been handled, so a
    // script has to copy what it wants to keep.
    EXPECT_EQ(Buffer_CountLive(nullptr), 1); // the event's buffer
    std::vector<PostedEvent> events = TakePostedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].number, 73);
    EXPECT_EQ(events[0].Get("channel_index"), "0");
    // 1600 + 100 frames at 2 bytes each are 3400 bytes: the event carries the first packet as
    // well, and the float input arrives as 16-bit samples.
    EXPECT_EQ(events[0].Get("data_len"), "3400");
    EXPECT_EQ(Buffer_CountLive(nullptr), 0); // freed with its event
    EXPECT_EQ(Audio_StopRecording(r), 0);
    EXPECT_EQ(Audio_StopRecording(r), -1);
    // A stopped recorder gives its slot back, so the next start gets number 0 again.
    EXPECT_EQ(Audio_StartRecording(0), 0); // the freed slot again
}

class AudioGroupFileTest : public AudioFixture
{
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        ASSERT_TRUE(m_scope.Enter("AudioGroups"));
        m_dir = m_scope.work;
        m_previousGame = g_CommandLine.gameFile;
        // Group files and streams are looked for beside the game file, so it is moved into this
        // test's own folder. The directory is reset after each change of the path, here and in
        // TearDown, so that one worked out from the old path is not kept.
        g_CommandLine.gameFile = m_scope.work + "/game.win";
        GameDirectory_Reset();
    }
    void TearDown() override
    {
        // Audio is shut down before the folder is left, so that loading threads and open streams
        // are finished with its files.
        AudioFixture::TearDown();
        g_CommandLine.gameFile = m_previousGame;
        GameDirectory_Reset();
        EXPECT_TRUE(m_scope.Leave());
    }
    SaveAreaScope m_scope;
    std::string m_previousGame;
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before a test asks for it to be loaded.
        std::ofstream(m_dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::path m_dir;
};

TEST_F(AudioGroupFileTest, AGroupLoadsOnItsThreadAndReportsOnce)
{
    std::vector<datapack::Sound> sounds(4);
    for (int i = 0; i < 4; ++i) {
        sounds[i].name = "s" + std::to_string(i);
        sounds[i].fileName = sounds[i].name + ".wav";
        sounds[i].group = i == 0 ? 0 : 1;
        // The index counts within the group's own file: sounds 1, 2 and 3 are entries 0, 1 and 2
        // of audiogroup1.dat, while sound 0 is entry 0 of the main file.
        sounds[i].audioIndex = i == 0 ? 0 : i - 1;
    }
    LoadSounds(sounds, {datapack::BuildWav(1, 22050, 16, Pcm16(100, 1))}, {"default", "music"});
    std::vector<std::vector<uint8_t>> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(datapack::BuildWav(1, 48000, 16, Pcm16(4800, static_cast<int16_t>(1000 * (i + 1)))));
    WriteFile("audiogroup1.dat", datapack::BuildAudioGroupFile(files));
    // Two groups are defined, 0 and 1, so 2 is out of range.
    EXPECT_FALSE(AudioGroup::LoadGroup(2));
    EXPECT_TRUE(AudioGroup::LoadGroup(1));
    EXPECT_FALSE(AudioGroup::LoadGroup(1)); // loading
    // A group that is still loading cannot be unloaded; it has to finish first.
    EXPECT_FALSE(AudioGroup::UnloadGroup(1));
    EXPECT_FALSE(AudioGroup::IsLoaded(1));
    // Sounds of a group that is not loaded give -1 and no voice.
    EXPECT_EQ(Audio_PlaySimpleSound(1, 1.0f, 0), -1);
    // Wait for the thread, then the next tick makes the group loaded and posts its event once.
    EXPECT_TRUE(WaitFor([] { return AudioGroup::GetLoadProgress(1) >= 100.0; }));
    EXPECT_EQ(AudioGroup::GetLoadProgress(1), 100.0);
    // Full progress only says that the thread is done. The group counts as loaded once a tick on
    // the main thread has taken over the result.
    EXPECT_TRUE(WaitFor([&] {
        Tick();
        return AudioGroup::IsLoaded(1);
    }));
    ASSERT_TRUE(AudioGroup::IsLoaded(1));
    // One tick more than needed, to show that the load event is not posted a second time.
    Tick();
    std::vector<PostedEvent> events = TakePostedEvents();
    int loads = 0;
    for (const PostedEvent& e : events)
        if (e.number == 72) {
            ++loads;
            EXPECT_EQ(e.Get("type"), "audiogroup_load");
            EXPECT_EQ(e.Get("group_id"), "1");
        }
    EXPECT_EQ(loads, 1);
    // Sound 3 is the last entry of the file, with level 3000, so the output also shows that the
    // right entry was used.
    int32_t voice = Audio_PlaySimpleSound(3, 1.0f, 1);
    ASSERT_GT(voice, 0);
    Tick();
    std::vector<int16_t> out = backend.PumpS16(480);
    // A mono sound in the middle goes to each side at 0.7071: 3000 becomes about 2121. The margin
    // of 2 allows for rounding.
    EXPECT_NEAR(out[100], 3000 * 0.70710677f, 2.0f);
    // Unloading waits for the group's last voice.
    EXPECT_TRUE(AudioGroup::UnloadGroup(1));
    Tick();
    EXPECT_FALSE(AudioGroup::IsLoaded(1));
    Tick();
    Tick();
    Tick();
    EXPECT_EQ(Audio_GetSound(3)->mixerBuffer, -1);
    // After a full unload the group can be loaded again.
    EXPECT_TRUE(AudioGroup::LoadGroup(1));
}

TEST_F(AudioGroupFileTest, MissingOrDamagedGroupFilesAreRefused)
{
    datapack::Sound s;
    s.name = "x";
    s.group = 1;
    LoadSounds({s, s, s, s}, {}, {"default", "g1", "g2", "g3"});
    // All four sounds were written into group 1. Two are moved so that groups 2 and 3 have a
    // member too, and a refusal comes from the file and not from an empty group.
    Audio_GetSound(1)->group = 2;
    Audio_GetSound(2)->group = 3;
    EXPECT_FALSE(AudioGroup::LoadGroup(3)); // no file
    std::vector<uint8_t> bad = datapack::BuildAudioGroupFile({datapack::BuildWav(1, 8000, 16, Pcm16(10, 1))});
    // The file is there but one byte near its start is wrong. LoadGroup itself answers false, so
    // this is found before any loading begins.
    bad[8] = 'X';
    WriteFile("audiogroup1.dat", bad);
    EXPECT_FALSE(AudioGroup::LoadGroup(1));
    std::vector<uint8_t> lying = datapack::BuildAudioGroupFile({datapack::BuildWav(1, 8000, 16, Pcm16(10, 1))});
    lying[12] = 0xFF;
    lying[13] = 0xFF;
    // The second damaged file goes to group 2, so its refusal cannot be an after-effect of the
    // failed load of group 1.
    WriteFile("audiogroup2.dat", lying);
    EXPECT_FALSE(AudioGroup::LoadGroup(2));
    EXPECT_FALSE(AudioGroup::IsLoaded(1));
}

// Streams read from a file beside the game.
class StreamFileTest : public AudioGroupFileTest
{
};

// A destroyed stream that a sync group holds keeps its record until the group is gone: the group's thread opens
// the member again at each start and the tick reads its gain.
TEST_F(StreamFileTest, ADestroyedStreamOfASyncGroupLivesAsLongAsTheGroup)
{
    WriteFile("song.ogg", EncodeOgg(1, 48000, 4800));
    LoadSounds({}, {});
    Tick();
    int32_t stream = Audio_CreateStream("song.ogg");
    ASSERT_EQ(stream, 300000);
    COggAudio& ogg = COggAudio::Get();
    int32_t group = ogg.CreateSyncGroup(false);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, stream), 0);
    // The destroy succeeds although the group still holds the stream. From here on the id finds no
    // sound, while the record behind it stays.
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
    EXPECT_EQ(Audio_GetSound(stream), nullptr);
    Tick();
    Tick();
    // The answer of a repeated destroy shows whether the record still exists: 1 while it does, -1
    // once it is gone. The two ticks before it prove that ticking alone does not remove a record
    // in use.
    EXPECT_EQ(Audio_DestroyStream(stream), 1); // the record is still there
    ogg.DestroySyncGroup(group);
    // Destroying the group only lets go of the stream; the record is removed by the tick that
    // follows.
    Tick();
    EXPECT_EQ(Audio_DestroyStream(stream), -1);
    EXPECT_EQ(Audio_CreateStream("song.ogg"), stream); // the slot again
}

} // namespace
