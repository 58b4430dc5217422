// The sound-effect player on the game's own sounds: which voices it leaves playing, whether they loop, and the gain
// each new voice gets from the volume settings. The test's audio device does not run by itself, so a started voice
// stays playing until something stops it.
#include <gtest/gtest.h>

#include "GameFunctions.h"
#include "audio/AudioRecords.h"
#include "audio/AudioSystem.h"
#include "support/GameDriver.h"
#include "support/TestAudioBackend.h"

using game::Value;

namespace {

constexpr int32_t kConfirm = 7;
constexpr int32_t kLevelLost = 3;

class SoundEffects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(d.Start()) << d.Error();
        CALL_BUILTIN(audio_stop_all)();
        GLOBAL_VAR(play_music) = 1;
        GLOBAL_VAR(play_sounds) = 1;
    }
    bool Playing(const Value& voice) { return CALL_BUILTIN(audio_is_playing)(voice).Bool(); }
    bool Loops(const Value& voice)
    {
        const CAudioVoice* v = Audio_FindVoice(voice.I32());
        return v != nullptr && v->loop;
    }
    TestAudioBackend audio; // in force before the driver opens the output
    GameDriver d;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};

TEST_F(SoundEffects, AnEffectRestartsUnlessItMayOverlap)
{
    GLOBAL_VAR(play_sounds) = 0.3;
    Value first = CALL_SCRIPT(sfx_play)(kConfirm);
    ASSERT_GE(first.Real(), 0);
    EXPECT_TRUE(Playing(first));
    EXPECT_FALSE(Loops(first));
    EXPECT_NEAR(CALL_BUILTIN(audio_sound_get_gain)(first).Real(), 0.3, 1e-6);
    // Started again with the default stop_first: the earlier voice stops, one plays.
    Value second = CALL_SCRIPT(sfx_play)(kConfirm);
    EXPECT_NE(second.Real(), first.Real());
    EXPECT_FALSE(Playing(first));
    EXPECT_TRUE(Playing(second));
    // Shots and deaths pass stop_first false: their voices overlap.
    Value third = CALL_SCRIPT(sfx_play)(kConfirm, false, false);
    EXPECT_TRUE(Playing(second));
    EXPECT_TRUE(Playing(third));
    // Another sound's voices are not touched.
    Value lost = CALL_SCRIPT(sfx_play)(kLevelLost);
    EXPECT_TRUE(Playing(second));
    EXPECT_TRUE(Playing(third));
    EXPECT_TRUE(Playing(lost));
}

TEST_F(SoundEffects, MusicLoopsAtTheMusicVolumeAndVolumeZeroStartsAndStopsNothing)
{
    GLOBAL_VAR(play_music) = 0.7;
    GLOBAL_VAR(play_sounds) = 0.2;
    Value music = CALL_SCRIPT(sfx_play)(kConfirm, true);
    ASSERT_GE(music.Real(), 0);
    EXPECT_TRUE(Loops(music));
    EXPECT_NEAR(CALL_BUILTIN(audio_sound_get_gain)(music).Real(), 0.7, 1e-6);
    // A volume read when the voice starts: changing it later leaves the playing voice as it was.
    GLOBAL_VAR(play_music) = 0.1;
    EXPECT_NEAR(CALL_BUILTIN(audio_sound_get_gain)(music).Real(), 0.7, 1e-6);

    // Music switched off: -1, and the playing voice of that sound is left alone.
    GLOBAL_VAR(play_music) = 0;
    EXPECT_EQ(CALL_SCRIPT(sfx_play)(kConfirm, true).Real(), -1);
    EXPECT_TRUE(Playing(music));
    // Effects switched off: -1 even while music would play, and nothing is stopped either.
    GLOBAL_VAR(play_music) = 1;
    GLOBAL_VAR(play_sounds) = 0;
    EXPECT_EQ(CALL_SCRIPT(sfx_play)(kConfirm).Real(), -1);
    EXPECT_TRUE(Playing(music));
    EXPECT_EQ(CALL_SCRIPT(sfx_play)(-4).Real(), -1);
}

// A restarted game finds its music still playing: the music stays at the player's music volume instead of
// going to full gain.
TEST_F(SoundEffects, ARestartKeepsThePlayMusicAtTheMusicVolume)
{
    constexpr int32_t kPlayMusic = 15;
    ASSERT_TRUE(d.RunUntil([&] { return d.RoomIndex() == rm_menu; }, 10));
    GLOBAL_VAR(play_music) = 0.4;
    CALL_BUILTIN(room_goto)(rm_gameplay);
    ASSERT_TRUE(d.RunUntil([&] { return d.RoomIndex() == rm_gameplay; }, 5));
    Value music = d.Global("music");
    ASSERT_TRUE(Playing(music));
    EXPECT_TRUE(Loops(music));
    EXPECT_NEAR(CALL_BUILTIN(audio_sound_get_gain)(music).Real(), 0.4, 1e-6);

    d.SetVariable(d.First(obj_controller), "from_before_the_restart", true);
    CALL_BUILTIN(room_restart)();
    ASSERT_TRUE(d.RunUntil(
        [&] {
            CInstance* c = d.First(obj_controller);
            return c != nullptr && d.Variable(c, "from_before_the_restart").IsUnset();
        },
        5));
    d.RunFrames(3);
    // The same voice plays on, once and at the music volume.
    EXPECT_EQ(d.Global("music").Real(), music.Real());
    EXPECT_TRUE(Playing(music));
    EXPECT_NEAR(CALL_BUILTIN(audio_sound_get_gain)(music).Real(), 0.4, 1e-6);
    EXPECT_TRUE(CALL_BUILTIN(audio_is_playing)(kPlayMusic).Bool());
}

} // namespace
