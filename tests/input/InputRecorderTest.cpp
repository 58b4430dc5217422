// The input recorder through its built-ins (recording into the save area, playing a recording back over live
// input, the random generator repeating) and the raw input dump of the command line.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "InputFixture.h"
#include "core/Console.h"
#include "core/Random.h"
#include "extension/DeviceInputBuiltins.h"
#include "input/InputRecorder.h"
#include "io/AsyncRequests.h"
#include "io/BufferTable.h"
#include "io/LoadSave.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "support/SaveAreaScope.h"

namespace {

// Checks that input can be recorded, written, read back and played in place of live input, in two
// forms: the compressed recording of the built-ins and the raw frame dump. The tests send events
// through the base fixture, step, save, then play and compare the input state step by step.
// Refusals are seen as console lines, which the hook set in SetUp collects in this list; it is
// global because the hook lambda captures nothing. The recorder state and the request queue are
// global too, so both are reset before and after each test.
std::vector<std::string> g_console;

class InputRecorderTest : public InputFixture
{
protected:
    // The base comes first, since it empties the function table that the playback built-ins are
    // then added to. The hook is set last, after the list is cleared, so the list holds lines from
    // the test body.
    void SetUp() override
    {
        InputFixture::SetUp();
        ASSERT_TRUE(area.Enter("recordertest"));
        InitInputPlaybackFunctions();
        InputRecorder_Reset();
        AsyncRequest_FreeAll();
        g_console.clear();
        Console_SetDebuggerHook([](const char* text) { g_console.emplace_back(text); });
    }
    void TearDown() override
    {
        // The hook goes first, so nothing printed by the resets below is collected.
        Console_SetDebuggerHook(nullptr);
        InputRecorder_Reset();
        AsyncRequest_FreeAll();
        EXPECT_TRUE(area.Leave());
        InputFixture::TearDown();
    }
    // Compares the whole line, so expected texts must carry their trailing spaces and newlines
    // exactly.
    bool Printed(const std::string& text) const
    {
        for (const std::string& line : g_console)
            if (line == text) return true;
        return false;
    }
    // The saved file, inflated into its 32-bit values (the text after the header is skipped by the caller).
    std::vector<uint8_t> Inflated(const char* name)
    {
        std::vector<uint8_t> packed;
        EXPECT_TRUE(LoadSave_ReadSaveFile(name, packed));
        std::vector<uint8_t> out(1 << 20);
        // Goes in as the capacity, 1 MiB, and comes out as the real length; data that inflates to
        // more fails the Z_OK check.
        uLongf n = out.size();
        EXPECT_EQ(uncompress(out.data(), &n, packed.data(), packed.size()), Z_OK);
        out.resize(n);
        return out;
    }
    // Reads a little-endian value by word index, not byte offset: index 1 starts at byte 4. The
    // top byte is made unsigned before the shift, as 0x80 or more shifted by 24 does not fit an
    // int. Bytes 0x51 0x51 0 0 give 81 + 81 * 256 = 20817.
    static int32_t Word(const std::vector<uint8_t>& bytes, size_t index)
    {
        size_t at = index * 4;
        return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                    static_cast<uint32_t>(bytes[at + 3]) << 24);
    }
    // The "type" of every queued system event, emptying the list.
    std::vector<std::string> SystemEvents()
    {
        std::vector<std::string> out;
        for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next) {
            int32_t map = -1;
            // Running the completion gives the event kind and fills in map; requests without one,
            // or for another event, are passed over.
            if (r->completion == nullptr || r->completion(r, r->userData, &map) != INPUT_SYSTEM_EVENT) continue;
            std::string type = "?";
            if (CDS_Map* m = DsMap_Get(map)) {
                RValue key = RValue_MakeUndefined();
                RValue_SetString(&key, "type");
                if (DsMapEntry* e = m->Find(&key))
                    if (RValue_Kind(&e->value) == KIND_STRING) type = e->value.str->m_text;
                RValue_Free(&key);
            }
            out.push_back(type);
            // Destroyed only after type has been copied out of it.
            DS_DestroyMap(map);
        }
        AsyncRequest_FreeAll();
        return out;
    }
    // Three steps with mouse device 0 at a new place each step and button 1 held in the second.
    void RecordThreeSteps()
    {
        for (int32_t i = 0; i < 3; ++i) {
            Move(10 * (i + 1), 20 * (i + 1));
            // The places are (10, 20), (20, 40) and (30, 60), the same for move and button. The
            // button event is an up in steps one and three, but only the third follows a press, so
            // the release shows there.
            Button(1, i == 1, 10 * (i + 1), 20 * (i + 1));
            Step();
        }
    }

    SaveAreaScope area;
};

// Header: version, seed, index, 16 state words, header value, frame count, flags; then the text.
constexpr size_t kFrameCountWord = 20;
// Version, seed, index, 16 state words and the header value fill words 0 to 19, so the frame count
// is word 20 and the flags word 21: 22 words, or 88 bytes.
constexpr size_t kHeaderWords = 22;

TEST_F(InputRecorderTest, ARecordingOfMouseDeviceZeroHoldsTheHeaderAndOneBlockPerStep)
{
    // Seeded before recording starts, so the seed word of the header can be checked.
    Random_Seed(1234);
    Call("kzp_record_input_playback", {R(INPUT_RECORD_MOUSE0)});
    RecordThreeSteps();
    Call("kzp_save_input_playback", {S("replay.dat")});
    EXPECT_FALSE(InputRecorder_State().recording);
    EXPECT_EQ(InputRecorder_State().recordBuffer, -1) << "the buffer is freed once saved";

    std::vector<uint8_t> bytes = Inflated("replay.dat");
    // 88 header bytes, 1 text byte and 3 blocks of 21 words (252 bytes) make 341.
    ASSERT_EQ(bytes.size(), kHeaderWords * 4 + 1 + 3 * 21 * 4); // the empty text is its NUL
    EXPECT_EQ(Word(bytes, 0), INPUT_RECORDING_VERSION);
    EXPECT_EQ(Word(bytes, 1), 1234);
    EXPECT_EQ(Word(bytes, kFrameCountWord), 3);
    EXPECT_EQ(Word(bytes, kFrameCountWord + 1), INPUT_RECORD_MOUSE0);
    // The text byte puts the blocks at byte 89, off the 4-byte grid, so they are copied out to let
    // Word count from the first block. Block n, counted from 0, then starts at word n * 21.
    std::vector<uint8_t> frames(bytes.begin() + kHeaderWords * 4 + 1, bytes.end());
    EXPECT_EQ(Word(frames, 0), 10);               // raw x of the first step
    EXPECT_EQ(Word(frames, 21 + 1), 40);          // raw y of the second
    EXPECT_EQ(Word(frames, 21 + 4), 1);           // button 1 held in the second
    EXPECT_EQ(Word(frames, 21 + 6), 1);           // and pressed there
    EXPECT_EQ(Word(frames, 2 * 21 + 5), 1);       // released in the third
}

TEST_F(InputRecorderTest, PlaybackReplacesTheRecordedDeviceKeepsTheKeyboardLiveAndEndsWithOneEvent)
{
    Call("kzp_record_input_playback", {R(INPUT_RECORD_MOUSE0)});
    RecordThreeSteps();
    Call("kzp_save_input_playback", {S("replay.dat")});
    // Drops the state left by recording, so what the steps below show comes from the playback or
    // from new live events.
    IO_Clear();
    Step();

    Call("kzp_input_playback", {S("replay.dat")});
    EXPECT_TRUE(Printed("Found input playback of 3 frames \n"));
    ASSERT_TRUE(InputRecorder_State().playing);
    // Sent once, before the first played step; the last check finds this 500 again when playback
    // is over.
    Move(500, 400); // live mouse, overridden by the recording
    KeyDown(65);    // live keyboard, kept
    Step();
    EXPECT_EQ(IO_GetDeviceRawX(0), 10);
    EXPECT_TRUE(IO_KeyPressed(65));
    Step();
    EXPECT_EQ(IO_GetDeviceRawY(0), 40);
    EXPECT_TRUE(IO_MouseButtonPressed(1, 0));
    EXPECT_TRUE(IO_KeyDown(65));
    Step();
    EXPECT_TRUE(IO_MouseButtonReleased(1, 0));
    EXPECT_TRUE(SystemEvents().empty());
    // The three recorded frames are used up, so this fourth step stops the playback and queues the
    // event.
    Step();
    EXPECT_FALSE(InputRecorder_State().playing);
    EXPECT_EQ(SystemEvents(), std::vector<std::string>{"ReplayPlaybackStopped"});
    Step();
    EXPECT_TRUE(SystemEvents().empty()) << "the end is announced once";
    EXPECT_EQ(IO_GetDeviceRawX(0), 500) << "live input again";
}

TEST_F(InputRecorderTest, RandomNumbersAfterLoadingRepeatTheRecordedRun)
{
    Random_Seed(99);
    // Five draws move the generator on from its seed, so restoring the seed alone would not repeat
    // the run; its position has to come back too.
    for (int32_t i = 0; i < 5; ++i)
        Random_Next();
    Call("kzp_record_input_playback", {R(INPUT_RECORD_KEYBOARD)});
    std::vector<uint32_t> recorded;
    for (int32_t i = 0; i < 4; ++i)
        recorded.push_back(Random_Next());
    Step();
    Call("kzp_save_input_playback", {S("rng.dat")});

    // Another seed, so a match cannot come from the generator simply carrying on. No step runs
    // before the draws below, which shows that the generator is restored without one.
    Random_Seed(7);
    Call("kzp_input_playback", {S("rng.dat")});
    std::vector<uint32_t> replayed;
    for (int32_t i = 0; i < 4; ++i)
        replayed.push_back(Random_Next());
    EXPECT_EQ(replayed, recorded);
}

TEST_F(InputRecorderTest, RefusalsAndFailuresAreLogLines)
{
    Call("kzp_record_input_playback", {R(1)});
    Call("kzp_record_input_playback", {R(1)});
    EXPECT_TRUE(Printed("Input already recording, can't record\n"));
    Call("kzp_input_playback", {S("missing.dat")});
    EXPECT_TRUE(Printed("Unable to load file unable to playback input missing.dat\n"));
    // Recording is still on, so an attempt to start after the failed load would have printed this
    // line, as the direct call below does.
    EXPECT_FALSE(Printed("Input already recording, can't playback\n")) << "a failed load starts nothing";
    InputRecorder_StartPlayback();
    EXPECT_TRUE(Printed("Input already recording, can't playback\n"));
    Call("kzp_save_input_playback", {S("one.dat")});
    // The first save ended the recording and freed its buffer, so the second has nothing to write.
    Call("kzp_save_input_playback", {S("two.dat")});
    EXPECT_TRUE(Printed("Unable to find RecordBuffer, can't save recording\n"));

    // Bytes that are not a recording, and a recording of another version: nothing is played.
    const char junk[] = "not a recording at all";
    // Plain text rather than a zlib stream; it is reported with the same line as a missing file.
    ASSERT_TRUE(LoadSave_WriteSaveFile("junk.dat", junk, sizeof junk));
    Call("kzp_input_playback", {S("junk.dat")});
    EXPECT_TRUE(Printed("Unable to load file unable to playback input junk.dat\n"));
    EXPECT_FALSE(InputRecorder_State().playing) << "an unreadable file starts no playback";
    // The first four bytes are the version word, 1 in little-endian order.
    uint8_t raw[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    uint8_t packed[64];
    uLongf n = sizeof packed;
    ASSERT_EQ(compress(packed, &n, raw, sizeof raw), Z_OK);
    ASSERT_TRUE(LoadSave_WriteSaveFile("old.dat", packed, n));
    Call("kzp_input_playback", {S("old.dat")});
    EXPECT_TRUE(Printed("Version mismatch in input playback 1 to 20817 \n"));
    EXPECT_FALSE(InputRecorder_State().playing) << "another version's data is never played";
    EXPECT_EQ(InputRecorder_State().playbackBuffer, -1) << "nor kept as the playback buffer";
    // A step is where kept data would be played; the 8 in the line below is the size of the raw
    // bytes.
    Step();
    EXPECT_FALSE(Printed("Ending playback as we have reached the end of the buffer 8\n"));
}

TEST_F(InputRecorderTest, AMismatchedRecordingLeavesTheLoadedOneInPlace)
{
    Call("kzp_record_input_playback", {R(INPUT_RECORD_MOUSE0)});
    RecordThreeSteps();
    Call("kzp_save_input_playback", {S("good.dat")});
    // Loads without starting, so a buffer is in place while playing stays false.
    ASSERT_TRUE(InputRecorder_Load("good.dat"));
    int32_t loaded = InputRecorder_State().playbackBuffer;
    ASSERT_GE(loaded, 0);

    // Word 0 is 82 + 81 * 256 = 20818. The 96 bytes cover the 88-byte header, and their frame
    // count word is 0, so taking it over would show as a frameCount other than 3.
    uint8_t raw[96] = {0x52, 0x51, 0, 0}; // 20818: one past the version
    uint8_t packed[160];
    uLongf n = sizeof packed;
    ASSERT_EQ(compress(packed, &n, raw, sizeof raw), Z_OK);
    ASSERT_TRUE(LoadSave_WriteSaveFile("next.dat", packed, n));
    Call("kzp_input_playback", {S("next.dat")});
    EXPECT_TRUE(Printed("Version mismatch in input playback 20818 to 20817 \n"));
    EXPECT_EQ(InputRecorder_State().playbackBuffer, loaded);
    EXPECT_EQ(InputRecorder_State().frameCount, 3);
    EXPECT_FALSE(InputRecorder_State().playing);
}

TEST_F(InputRecorderTest, TheDumpWritesWholeFramesAndPlaysThemBackInPlaceOfLiveInput)
{
    std::string path = area.dir + "/input.dump";
    // The second argument asks for recording, the third for playback.
    ASSERT_TRUE(InputDump_Open(path, true, false));
    KeyDown(66);
    Char('q');
    Move(7, 8);
    Step();
    KeyUp(66);
    Step();
    // Closed before the size is read, so buffered frames have been written. Two steps give two
    // frames.
    InputDump_Close();
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<int64_t>(file.tellg()), 2 * INPUT_DUMP_FRAME_SIZE);

    IO_Clear();
    ASSERT_TRUE(InputDump_Open(path, true, true)) << "playback wins over record";
    EXPECT_TRUE(InputDump_Playing());
    KeyDown(70); // live input is not read while the dump plays
    Step();
    EXPECT_TRUE(IO_KeyPressed(66));
    EXPECT_FALSE(IO_KeyDown(70));
    EXPECT_EQ(IO_State().frame.mouseX, 7);
    EXPECT_EQ(IO_State().frame.keyString[0], static_cast<uint32_t>('q'));
    // Plays the second frame, recorded after the key-up of 66.
    Step();
    EXPECT_TRUE(IO_KeyReleased(66));
    Step(); // past the end: held state stays, the edges are cleared
    EXPECT_FALSE(IO_KeyReleased(66));
    EXPECT_EQ(IO_State().frame.mouseX, 7);
    InputDump_Close();
}

TEST_F(InputRecorderTest, DumpFramesKeepEveryFieldOfTheLayout)
{
    // A reference to the live frame state, which Encode reads and Decode writes, so the checks
    // after decoding go through f as well. Several values sit at the end of an array, need more
    // than 16 bits (0x1F600, 70000) or are negative, so a wrong offset, a narrow field or a lost
    // sign shows.
    InputFrameCopy& f = IO_State().frame;
    f.lastChar = 0x1F600;
    f.keyString[0] = 'x';
    f.keyString[1] = 0;
    f.lastKey = 12;
    f.currentKey = 13;
    f.keyHeld[255] = 1;
    f.keyReleased[3] = 1;
    f.keyPressed[4] = 1;
    f.mouseLastButton[9] = 3;
    f.mouseButton[1] = 2;
    f.mouseHeld[9][4] = 1;
    f.mouseReleased[0][1] = 1;
    f.mousePressed[5][2] = 1;
    f.wheelUp[9] = 1;
    f.wheelDown[1] = 1;
    f.cursorScreenX = -5;
    f.cursorScreenY = 70000;
    f.mouseX = 640;
    f.mouseY = -1;
    uint8_t frame[INPUT_DUMP_FRAME_SIZE];
    InputDump_Encode(frame);
    EXPECT_EQ(frame[4112 + 255], 1) << "key held at its offset";
    EXPECT_EQ(frame[5010 + 1], 1) << "mouse released, device-major";
    InputFrameCopy before = f;
    IO_Clear();
    // Blanked, so the values checked below must come from the encoded bytes.
    f = InputFrameCopy{};
    InputDump_Decode(frame);
    EXPECT_EQ(std::memcmp(&before.keyHeld, &f.keyHeld, sizeof f.keyHeld), 0);
    EXPECT_EQ(f.lastChar, 0x1F600);
    EXPECT_EQ(f.keyString[0], static_cast<uint32_t>('x'));
    EXPECT_EQ(f.currentKey, 13);
    EXPECT_EQ(f.keyReleased[3], 1);
    EXPECT_EQ(f.keyPressed[4], 1);
    EXPECT_EQ(f.mouseLastButton[9], 3);
    EXPECT_EQ(f.mouseButton[1], 2);
    EXPECT_EQ(f.mouseHeld[9][4], 1);
    EXPECT_EQ(f.mousePressed[5][2], 1);
    EXPECT_EQ(f.wheelUp[9], 1);
    EXPECT_EQ(f.wheelDown[1], 1);
    EXPECT_EQ(f.cursorScreenX, -5);
    EXPECT_EQ(f.cursorScreenY, 70000);
    EXPECT_EQ(f.mouseX, 640);
    EXPECT_EQ(f.mouseY, -1);
}

} // namespace
