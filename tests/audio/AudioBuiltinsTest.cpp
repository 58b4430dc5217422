// The audio built-ins through the registry: their order and argument counts, results, and a sound played by a
// script reaching the device.
#include "AudioFixture.h"

#include "audio/AudioBuiltins.h"
#include "core/ArgumentFetch.h"
#include "script/BuiltinFunctions.h"

namespace {

// The function table is emptied and refilled around every test, so it holds the sound functions
// alone and an entry's index is also its place in the order of registration.
class AudioBuiltinsTest : public AudioFixture
{
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        // The free must come before the registration. The order test compares entry i with
        // expected[i], and anything left in the table would shift those positions.
        Code_Function_Free();
        InitSoundFunctions();
    }
    void TearDown() override
    {
        Code_Function_Free();
        AudioFixture::TearDown();
    }
    // Finds the routine by name and runs it with null for both instance arguments. The count
    // passed is that of the arguments given here, not the registered one, so
    // audio_free_play_queue, registered with 0, can still be handed its id. A string result
    // belongs to the caller, who frees it with RValue_Free.
    RValue Call(const char* name, std::vector<RValue> args = {})
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        const char* found = nullptr;
        BuiltinRoutine routine = nullptr;
        int32_t count = 0;
        Code_Function_Get(id, &found, &routine, &count);
        // Starting from undefined makes a routine that sets no result visible: the tests for
        // audio_play_music and for no audio rely on this.
        RValue result = RValue_MakeUndefined();
        if (routine != nullptr) routine(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    static RValue N(double v) { return RValue_MakeReal(v); }
};

TEST_F(AudioBuiltinsTest, RegisteredInTheirOrderWithTheirArgumentCounts)
{
    // Only these first 24 entries are pinned to an exact index. The names after them are checked
    // further down by their relative order.
    const std::pair<const char*, int32_t> expected[] = {
        {"MCI_command", 1},           {"audio_listener_position", 3}, {"audio_listener_velocity", 3},
        {"audio_listener_orientation", 6}, {"audio_emitter_position", 4}, {"audio_emitter_velocity", 4},
        {"audio_system", 0},          {"audio_emitter_create", 0},    {"audio_emitter_free", 1},
        {"audio_play_sound", 3},      {"audio_play_sound_on", 4},     {"audio_play_sound_at", 9},
        {"audio_falloff_set_model", 1}, {"audio_stop_sound", 1},      {"audio_pause_sound", 1},
        {"audio_resume_sound", 1},    {"audio_pause_all", 0},         {"audio_resume_all", 0},
        {"audio_is_playing", 1},      {"audio_is_paused", 1},         {"audio_exists", 1},
        {"audio_system_is_available", 0}, {"audio_sound_is_playable", 1}, {"audio_master_gain", 1},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const BuiltinFunctionDef* e = Code_Function_Entry(static_cast<int32_t>(i));
        // This has to be an ASSERT, because the next two lines read through the pointer.
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, expected[i].first);
        EXPECT_EQ(e->argumentCount, expected[i].second) << expected[i].first;
    }
    // Later names keep their relative order; the two that read an argument they do not declare are registered
    // without arguments.
    auto index = [](const char* name) {
        int32_t id = -1;
        Code_Function_Find(name, &id);
        return id;
    };
    EXPECT_LT(index("audio_sound_gain"), index("audio_stop_all"));
    EXPECT_LT(index("audio_group_set_gain"), index("audio_create_play_queue"));
    EXPECT_LT(index("audio_sync_group_is_playing"), index("audio_create_stream"));
    // audio_debug has to stay the last registration: a function added after it makes this check
    // fail.
    EXPECT_EQ(index("audio_debug"), Code_Function_Count() - 1);
    EXPECT_EQ(Code_Function_Entry(index("audio_get_listener_info"))->argumentCount, 0);
    EXPECT_EQ(Code_Function_Entry(index("audio_free_play_queue"))->argumentCount, 0);
}

TEST_F(AudioBuiltinsTest, AScriptPlayReachesTheDevice)
{
    datapack::Sound s;
    s.name = "snd_shot";
    s.fileName = "shot.wav";
    // One second of mono sound at the constant level 12000. A constant, non-zero level lets the
    // test tell playing from silence by counting the samples that are not zero.
    LoadSounds({s}, {datapack::BuildWav(1, 44100, 16, Pcm16(44100, 12000))});
    Tick();
    RValue voice = Call("audio_play_sound", {N(0), N(1), N(0)});
    ASSERT_EQ(RValue_Kind(&voice), static_cast<uint32_t>(KIND_REAL));
    // Only a lower bound is checked for the first voice id, while the second play must get exactly
    // the next one.
    EXPECT_GE(voice.real, 400001.0);
    RValue second = Call("audio_play_sound", {N(0), N(1), N(1)});
    EXPECT_EQ(second.real, voice.real + 1);
    Call("audio_stop_sound", {N(second.real)});
    // The question is asked with the sound's index, not a voice id. The second voice has been
    // stopped, so the answer 1 comes from the first, which still plays.
    RValue playing = Call("audio_is_playing", {N(0)});
    EXPECT_EQ(playing.real, 1.0);
    Tick(); // the play is stamped with the tick's time and starts inside the next block
    std::vector<int16_t> out = backend.PumpS16(480);
    int nonSilent = 0;
    for (int16_t v : out)
        nonSilent += v != 0 ? 1 : 0;
    // The limit is 400 and not the whole block because the sound may begin some samples into it,
    // and the samples before that are zero.
    EXPECT_GT(nonSilent, 400);
    Call("audio_sound_gain", {N(0), N(0), N(0)});
    // The gain was set with a time of 0, so the getter must see the new value without a tick in
    // between.
    RValue gain = Call("audio_sound_get_gain", {N(0)});
    EXPECT_EQ(gain.real, 0.0);
    // The pause and resume go by sound index and the result is read back by voice id, which shows
    // that acting on a sound reaches the voices playing it.
    Call("audio_pause_sound", {N(0)});
    EXPECT_EQ(Call("audio_is_paused", {N(voice.real)}).real, 1.0);
    Call("audio_resume_sound", {N(0)});
    EXPECT_EQ(Call("audio_is_paused", {N(voice.real)}).real, 0.0);
    // A voice id is accepted here too and gives the name of the sound it plays.
    RValue name = Call("audio_get_name", {N(voice.real)});
    EXPECT_STREQ(Arg_GetString(&name, 0), "snd_shot");
    RValue_Free(&name);
    EXPECT_EQ(Call("audio_system").real, 1.0);
    EXPECT_EQ(Call("audio_music_is_playing").real, 0.0);
    // The result is stored in voice first because RValue_Kind takes an address, and the value
    // returned by Call is a temporary.
    EXPECT_EQ(RValue_Kind(&(voice = Call("audio_play_music", {N(0), N(0)}))), static_cast<uint32_t>(KIND_UNDEFINED));
    Call("audio_debug", {N(1)});
    // The argument 1 does not land in debugFlags as 1: it turns into the flag 0x10.
    EXPECT_EQ(Audio_State().debugFlags, 0x10u);
    RValue info = Call("audio_get_listener_info");
    EXPECT_EQ(info.real, -1.0);
    RValue mci = Call("MCI_command", {N(0)});
    EXPECT_STREQ(Arg_GetString(&mci, 0), "");
    RValue_Free(&mci);
}

TEST_F(AudioBuiltinsTest, WithNoAudioResultsStayUndefined)
{
    Audio_SetNoAudio(true);
    LoadSounds({datapack::Sound{}}, {datapack::BuildWav(1, 44100, 16, Pcm16(100, 1))});
    RValue voice = Call("audio_play_sound", {N(0), N(1), N(0)});
    EXPECT_EQ(RValue_Kind(&voice), static_cast<uint32_t>(KIND_UNDEFINED));
    // The system still reports itself available in this mode. What changes is that the sound is
    // not playable and that the play leaves its result undefined.
    EXPECT_EQ(Call("audio_system_is_available").real, 1.0);
    EXPECT_EQ(Call("audio_sound_is_playable", {N(0)}).real, 0.0);
    // Cleared here so that TearDown shuts audio down in the normal mode. SetUp clears it as well,
    // which covers a test that ended early.
    Audio_SetNoAudio(false);
}

TEST_F(AudioBuiltinsTest, PlayQueuesAndStreamsAnswerTheirIds)
{
    LoadSounds({}, {});
    RValue q = Call("audio_create_play_queue", {N(4), N(96000), N(1)});
    EXPECT_EQ(q.real, 200000.0);
    // The rate asked for was 96000, and the queue holds it down to 48000.
    EXPECT_EQ(Audio_GetSound(200000)->sampleRate, 48000);
    EXPECT_EQ(Call("audio_free_play_queue", {N(200000)}).real, 1.0);
    // The first free answers 1 and a repeated one 0, so a script can free a queue twice and tell
    // the difference.
    EXPECT_EQ(Call("audio_free_play_queue", {N(200000)}).real, 0.0);
    EXPECT_EQ(Call("audio_create_stream", {N(0)}).real, -1.0); // no such file
    EXPECT_EQ(Call("audio_destroy_stream", {N(5)}).real, -1.0);
}

} // namespace
