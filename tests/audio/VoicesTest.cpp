// Voices, sound control, emitters and the tick, driven through the pumped test device and the fake clock.
#include "AudioFixture.h"

#include <cmath>

#include "audio/OggAudio.h"

namespace {

class VoicesTest : public AudioFixture
{
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        datapack::Sound a;
        a.name = "beep";
        a.fileName = "beep.wav";
        a.audioIndex = 0;
        datapack::Sound b = a;
        b.name = "music";
        b.gain = 0.8f;
        b.audioIndex = 1;
        // Half a second of beep and two seconds of music at the device's rate.
        LoadSounds({a, b}, {datapack::BuildWav(1, 48000, 16, Pcm16(24000, 16000)),
                            datapack::BuildWav(1, 48000, 16, Pcm16(96000, 8000))});
    }
    CAudioVoice* Voice(int32_t id)
    {
        for (CAudioVoice* v : Audio_State().voices)
            if (static_cast<int32_t>(v->id) == id) return v;
        return nullptr;
    }
    float SourceGain(int32_t voiceId)
    {
        ALsource* s = AL_FindSource(alcGetCurrentContext(), Audio_SourceOf(Voice(voiceId)));
        return s != nullptr ? s->gain : -1.0f;
    }
    // Fills every voice with a looping play of `priority`.
    void FillVoices(float priority)
    {
        for (int i = 0; i < 128; ++i)
            ASSERT_GT(Audio_PlaySimpleSound(0, priority, 1), 0);
    }
};

TEST_F(VoicesTest, PlaysGetGrowingVoiceIdsAndSoundOnTheDevice)
{
    int32_t first = Audio_PlaySimpleSound(0, 1.0f, 0);
    EXPECT_GE(first, 400001);
    EXPECT_EQ(Audio_PlaySimpleSound(1, 1.0f, 1), first + 1);
    EXPECT_TRUE(Audio_IsPlaying(0));
    EXPECT_TRUE(Audio_IsPlaying(first));
    std::vector<int16_t> out = backend.PumpS16(480);
    // Two head-on sources: (0.48828 + 0.8 x 0.24414) x 0.7071 on each side.
    const float expected = (16000.0f / 32768.0f + 0.8f * 8000.0f / 32768.0f) * 0.70710677f * 32768.0f;
    EXPECT_NEAR(out[100], expected, 2.0f);
    EXPECT_NEAR(out[101], expected, 2.0f);
    EXPECT_EQ(Audio_PlaySimpleSound(77, 1.0f, 0), 0); // no such sound
}

TEST_F(VoicesTest, AFinishedOneShotStopsPlayingAndItsVoiceIsReused)
{
    int32_t id = Audio_PlaySimpleSound(0, 1.0f, 0);
    for (int i = 0; i < 51; ++i)
        backend.Pump(480); // half a second and a bit
    EXPECT_EQ(SourceState(id), AL_STOPPED);
    EXPECT_FALSE(Audio_IsPlaying(0));
    EXPECT_TRUE(Voice(id)->active); // until an allocation finds it
    int32_t next = Audio_PlaySimpleSound(1, 1.0f, 0);
    EXPECT_EQ(Voice(next), Audio_State().voices[0]);
    EXPECT_EQ(Audio_State().voices.size(), 1u);
}

TEST_F(VoicesTest, StealingTakesTheLowestPriorityBelowTheRequest)
{
    FillVoices(5.0f);
    EXPECT_EQ(Audio_PlaySimpleSound(1, 5.0f, 0), -1);
    CAudioVoice* firstVoice = Audio_State().voices[0];
    int32_t oldId = static_cast<int32_t>(firstVoice->id);
    int32_t id = Audio_PlaySimpleSound(1, 6.0f, 0);
    EXPECT_GT(id, oldId);
    EXPECT_EQ(Voice(id), firstVoice);
    EXPECT_EQ(Audio_FindVoice(oldId), nullptr);

    // Among priorities 3, 1 and 1 a request of 2 takes the first voice of priority 1.
    Audio_State().voices[10]->priority = 3.0f;
    Audio_State().voices[11]->priority = 1.0f;
    Audio_State().voices[12]->priority = 1.0f;
    id = Audio_PlaySimpleSound(1, 2.0f, 0);
    EXPECT_EQ(Voice(id), Audio_State().voices[11]);

    // A soft-stopped voice goes first, whatever the request.
    int32_t victim = static_cast<int32_t>(Audio_State().voices[40]->id);
    Audio_StopSound(victim);
    id = Audio_PlaySimpleSound(1, -5.0f, 0);
    EXPECT_EQ(Voice(id), Audio_State().voices[40]);
}

TEST_F(VoicesTest, OggLayerVoicesAreOnlyTakenForOggLayerSounds)
{
    FillVoices(5.0f);
    Audio_State().voices[3]->oggPlayback = true;
    Audio_State().voices[3]->priority = 0.0f;
    Audio_State().voices[9]->priority = 4.0f;
    int32_t id = Audio_PlaySimpleSound(1, 6.0f, 0);
    EXPECT_EQ(Voice(id), Audio_State().voices[9]);
    Audio_State().voices[3]->oggPlayback = false;
}

TEST_F(VoicesTest, SoftStopSilencesAtOnceAndFreesTwoTicksLater)
{
    int32_t id = Audio_PlaySimpleSound(1, 1.0f, 1);
    CAudioVoice* v = Voice(id);
    Audio_StopSound(id);
    EXPECT_FLOAT_EQ(SourceGain(id), 0.0f);
    EXPECT_FALSE(Audio_IsPlaying(1));
    EXPECT_FLOAT_EQ(v->priority, -1e9f);
    Tick();
    EXPECT_TRUE(v->active);
    EXPECT_EQ(v->stopping, 2);
    Tick();
    EXPECT_FALSE(v->active);
    EXPECT_EQ(v->stopping, 0);
    int32_t state = 0;
    alGetSourcei(Audio_SourceOf(v), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
}

TEST_F(VoicesTest, ChannelCountsRoundUpToTheRule)
{
    // A count past the largest pool is that pool (the rule would wrap past 2^31, and the pool is one mixer
    // source per channel).
    const std::pair<int32_t, int32_t> cases[] = {{5, 6},       {1, 4},          {7, 10},         {8, 8},
                                                 {128, 128},   {4096, 4096},    {100000000, 4096},
                                                 {INT32_MAX, 4096}, {-5, 4}};
    for (auto [asked, got] : cases) {
        Audio_SetChannelCount(asked);
        EXPECT_EQ(Audio_State().channelCount, got) << asked;
        EXPECT_EQ(Audio_State().sources.size(), static_cast<size_t>(got));
    }
    Audio_SetChannelCount(4);
    for (int i = 0; i < 4; ++i)
        Audio_PlaySimpleSound(0, 1.0f, 1);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0f, 1), -1);
}

TEST_F(VoicesTest, GainFadesMoveInAStraightLineOfTheClock)
{
    int32_t id = Audio_PlaySimpleSound(1, 1.0f, 1);
    Audio_SetSoundGain(1, 1.0f, 0);
    Audio_SetSoundGain(1, 0.0f, 1000);
    Tick(500000);
    EXPECT_NEAR(Audio_GetSoundGain(1), 0.5f, 1e-6);
    EXPECT_NEAR(SourceGain(id), 0.5f, 1e-6);
    Tick(500000); // exactly at the end: still on the line
    EXPECT_NEAR(Audio_GetSoundGain(1), 0.0f, 1e-6);
    EXPECT_GT(Audio_GetSound(1)->fadeEndTime, 0);
    Tick(1);
    EXPECT_EQ(Audio_GetSound(1)->fadeEndTime, 0);
    EXPECT_FLOAT_EQ(Audio_GetSoundGain(1), 0.0f);
    // A negative gain is 0; time 0 sets at once.
    Audio_SetSoundGain(1, -2.0f, 0);
    EXPECT_FLOAT_EQ(Audio_GetSoundGain(1), 0.0f);
    Audio_SetSoundGain(1, 0.6f, 0);
    EXPECT_NEAR(SourceGain(id), 0.6f, 1e-6);
    // A voice's own gain: the product with the sound's, read back alone.
    Audio_SetSoundGain(id, 0.5f, 0);
    EXPECT_FLOAT_EQ(Audio_GetSoundGain(id), 0.5f);
    EXPECT_NEAR(SourceGain(id), 0.3f, 1e-6);
    // A fade with a negative duration ends at the next tick with its target.
    Audio_SetSoundGain(1, 0.2f, -50);
    Tick();
    EXPECT_FLOAT_EQ(Audio_GetSoundGain(1), 0.2f);
}

TEST_F(VoicesTest, PauseResumeAndTheStateTests)
{
    int32_t a = Audio_PlaySimpleSound(1, 1.0f, 1);
    int32_t b = Audio_PlaySimpleSound(1, 1.0f, 1);
    Audio_PauseSound(1);
    EXPECT_EQ(SourceState(a), AL_PAUSED);
    EXPECT_EQ(SourceState(b), AL_PAUSED);
    EXPECT_TRUE(Audio_IsPlaying(1)); // paused counts as playing
    EXPECT_TRUE(Audio_IsPaused(1));
    EXPECT_TRUE(Audio_IsPaused(a));
    Audio_ResumeSound(a);
    EXPECT_EQ(SourceState(a), AL_PLAYING);
    EXPECT_EQ(SourceState(b), AL_PAUSED);
    Audio_ResumeAll();
    EXPECT_EQ(SourceState(b), AL_PLAYING);
    EXPECT_FALSE(Audio_IsPaused(1));
    EXPECT_TRUE(Audio_Exists(250000));
    EXPECT_TRUE(Audio_Exists(a));
    EXPECT_TRUE(Audio_Exists(0));
    EXPECT_FALSE(Audio_Exists(100000));
    EXPECT_FALSE(Audio_Exists(400000 + 999));
}

TEST_F(VoicesTest, PitchIsClampedAndCarriedToTheVoices)
{
    int32_t id = Audio_PlaySimpleSound(1, 1.0f, 1);
    Audio_SetSoundPitch(1, 1000.0f);
    EXPECT_FLOAT_EQ(Audio_GetSoundPitch(1), 256.0f);
    Audio_SetSoundPitch(1, 0.0f);
    EXPECT_FLOAT_EQ(Audio_GetSoundPitch(1), 0.0039f);
    Audio_SetSoundPitch(id, 2.0f);
    EXPECT_FLOAT_EQ(Audio_GetSoundPitch(id), 2.0f);
    float pitch = 0.0f;
    alGetSourcef(Audio_SourceOf(Voice(id)), AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 2.0f);
    EXPECT_FLOAT_EQ(Audio_GetSoundPitch(999), 1.0f);
}

TEST_F(VoicesTest, TrackPositions)
{
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(1), 0.0f);
    Audio_SetTrackPos(1, 2.5f); // beyond the two-second sound: nothing
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(1), 0.0f);
    Audio_SetTrackPos(1, 1.0f);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(1), 1.0f);
    int32_t id = Audio_PlaySimpleSound(1, 1.0f, 0);
    EXPECT_NEAR(Audio_GetTrackPos(id), 1.0f, 1e-4);
    for (int i = 0; i < 10; ++i)
        backend.Pump(480);
    EXPECT_NEAR(Audio_GetTrackPos(id), 1.1f, 1e-4);
    Audio_SetTrackPos(id, 0.25f);
    EXPECT_NEAR(Audio_GetTrackPos(id), 0.25f, 1e-4);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(1), 1.0f); // the sound's start offset, not a voice's position
}

// A fade of any negative duration, however long, ends at the next tick with its target, for sounds and voices.
TEST_F(VoicesTest, AFadeOfALongNegativeDurationEndsAtTheNextTick)
{
    int32_t id = Audio_PlaySimpleSound(1, 1.0f, 1);
    const int32_t durations[] = {-50, -100000, INT32_MIN};
    for (int32_t ms : durations) {
        Audio_SetSoundGain(1, 0.25f, 0);
        Audio_SetSoundGain(id, 1.0f, 0);
        Audio_SetSoundGain(1, 0.5f, ms);
        Audio_SetSoundGain(id, 0.4f, ms);
        Tick();
        EXPECT_FLOAT_EQ(Audio_GetSoundGain(1), 0.5f) << ms;
        EXPECT_EQ(Audio_GetSound(1)->fadeEndTime, 0) << ms;
        EXPECT_FLOAT_EQ(Audio_GetSoundGain(id), 0.4f) << ms;
        EXPECT_NEAR(SourceGain(id), 0.2f, 1e-6) << ms;
    }
}

// A pitch that is not a number changes nothing, on a sound or a voice.
TEST_F(VoicesTest, APitchThatIsNotANumberChangesNothing)
{
    int32_t id = Audio_PlaySimpleSound(1, 1.0f, 1);
    Audio_SetSoundPitch(1, 2.0f);
    Audio_SetSoundPitch(id, 3.0f);
    Audio_SetSoundPitch(1, std::nanf(""));
    Audio_SetSoundPitch(id, std::nanf(""));
    EXPECT_FLOAT_EQ(Audio_GetSoundPitch(1), 2.0f);
    EXPECT_FLOAT_EQ(Audio_GetSoundPitch(id), 3.0f);
    float pitch = 0.0f;
    alGetSourcef(Audio_SourceOf(Voice(id)), AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 3.0f);
    Audio_SetSoundPitch(1, -INFINITY);
    EXPECT_FLOAT_EQ(Audio_GetSoundPitch(1), 0.0039f);
}

// A voice sent to a position at or past the end of its sound: a looping voice wraps into the sound, a one-shot
// ends; a position that is not a finite number leaves the voice where it is. A sound's start offset stays as it
// is for all of them.
TEST_F(VoicesTest, AVoicePositionPastItsSoundWrapsOrEnds)
{
    int32_t id = Audio_PlaySimpleSound(0, 1.0f, 1); // half a second, looping
    for (int i = 0; i < 10; ++i)
        backend.Pump(480);
    ASSERT_NEAR(Audio_GetTrackPos(id), 0.1f, 1e-4);
    const std::pair<float, float> cases[] = {{0.75f, 0.25f}, {0.5f, 0.0f},     {1e9f, 0.0f},
                                             {0.3f, 0.3f},   {INFINITY, 0.3f}, {std::nanf(""), 0.3f}};
    for (auto [seconds, expected] : cases) {
        Audio_SetTrackPos(id, seconds);
        EXPECT_NEAR(Audio_GetTrackPos(id), expected, 1e-4) << seconds;
        if (seconds == 0.3f) continue;
        Audio_SetTrackPos(0, seconds);
        EXPECT_FLOAT_EQ(Audio_GetTrackPos(0), 0.0f) << seconds;
    }
    Audio_SetTrackPos(id, -INFINITY); // negative: the start
    EXPECT_NEAR(Audio_GetTrackPos(id), 0.0f, 1e-4);
    int32_t once = Audio_PlaySimpleSound(0, 1.0f, 0);
    Audio_SetTrackPos(once, 1e9f);
    backend.Pump(480);
    EXPECT_FALSE(Audio_IsPlaying(once));
}

TEST_F(VoicesTest, EmittersCarryPositionGainAndPitchToTheirVoices)
{
    EXPECT_EQ(Audio_CreateEmitter(), 0);
    EXPECT_EQ(Audio_CreateEmitter(), 1);
    EXPECT_EQ(Audio_CreateEmitter(), 2);
    EXPECT_EQ(Audio_State().emitters.size(), 8u);
    Audio_FreeEmitter(1);
    EXPECT_FALSE(Audio_EmitterExists(1));
    EXPECT_EQ(Audio_CreateEmitter(), 1);
    for (int i = 3; i < 9; ++i)
        Audio_CreateEmitter();
    EXPECT_EQ(Audio_State().emitters.size(), 16u);

    Audio_EmitterGain(0, -1.0f);
    EXPECT_FLOAT_EQ(Audio_EmitterGetGain(0), 1.0f);
    EXPECT_FLOAT_EQ(Audio_EmitterGetGain(99), 0.0f);
    EXPECT_FLOAT_EQ(Audio_EmitterGetPitch(99), 1.0f);

    Audio_SetSoundPitch(1, 1.5f);
    Audio_EmitterPosition(0, 10.0f, 0.0f, 0.0f);
    Audio_EmitterGain(0, 0.5f);
    int32_t id = Audio_PlaySound(0, 1, 1, 1.0f);
    ASSERT_GT(id, 0);
    Audio_EmitterPitch(0, 2.0f);
    float pitch = 0.0f;
    alGetSourcef(Audio_SourceOf(Voice(id)), AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 3.0f);
    // Voice gain 0.5 x emitter gain 0.5 x sound gain 0.8.
    Audio_SetSoundGain(id, 0.5f, 0);
    Tick();
    EXPECT_NEAR(SourceGain(id), 0.2f, 1e-6);
    Audio_EmitterPosition(0, 3.0f, 4.0f, 5.0f);
    Tick();
    ALsource* s = AL_FindSource(alcGetCurrentContext(), Audio_SourceOf(Voice(id)));
    EXPECT_FLOAT_EQ(s->position[1], 4.0f);
    EXPECT_EQ(Audio_PlaySound(5, 1, 0, 1.0f) > 0, true);
    Audio_FreeEmitter(6);
    EXPECT_EQ(Audio_PlaySound(6, 1, 0, 1.0f), -1);
    EXPECT_EQ(Audio_PlaySound(500, 1, 0, 1.0f), -1);
    // Freeing the emitter silences its voices at once and frees them two ticks later.
    Audio_FreeEmitter(0);
    EXPECT_FLOAT_EQ(SourceGain(id), 0.0f);
    CAudioVoice* v = Voice(id);
    Tick();
    Tick();
    EXPECT_FALSE(v->active);
}

TEST_F(VoicesTest, AOneShotOnAnEmitterIsFreedByTheFirstTickAfterItEnds)
{
    int32_t e = Audio_CreateEmitter();
    int32_t id = Audio_PlaySound(e, 0, 0, 1.0f);
    CAudioVoice* v = Voice(id);
    Tick();
    EXPECT_TRUE(v->active);
    for (int i = 0; i < 51; ++i)
        backend.Pump(480);
    Tick();
    EXPECT_FALSE(v->active);
    EXPECT_EQ(v->emitter, nullptr);
}

TEST_F(VoicesTest, ListenerAndFalloff)
{
    Audio_SetMasterGain(0, -3.0f);
    EXPECT_FLOAT_EQ(Audio_GetMasterGain(0), 0.0f);
    Audio_SetMasterGain(1, 0.5f);
    EXPECT_FLOAT_EQ(Audio_GetMasterGain(0), 0.0f);
    Audio_SetMasterGain(0, 0.7f);
    EXPECT_FLOAT_EQ(alcGetCurrentContext()->listenerGain, 0.7f);
    EXPECT_EQ(Audio_GetListenerInfo(1), -1);
    TakePostedEvents();
    Audio_SetFalloffModel(3);
    EXPECT_EQ(alcGetCurrentContext()->distanceModel, AL_LINEAR_DISTANCE);
    EXPECT_EQ(Audio_FalloffToAL(), AL_LINEAR_DISTANCE);
    Audio_SetFalloffModel(9);
    EXPECT_EQ(alcGetCurrentContext()->distanceModel, AL_LINEAR_DISTANCE);
    EXPECT_EQ(Audio_FalloffToAL(), -1);
    Audio_SetListenerPosition(0, 1.0f, 2.0f, 3.0f);
    Tick();
    EXPECT_FLOAT_EQ(alcGetCurrentContext()->listenerPosition[2], 3.0f);
    EXPECT_FLOAT_EQ(alcGetCurrentContext()->at[2], 1.0f); // set by the start-up
}

TEST_F(VoicesTest, StopAllAtTheEndOfTheGameIsImmediate)
{
    int32_t a = Audio_PlaySimpleSound(0, 1.0f, 1);
    int32_t b = Audio_PlaySimpleSound(1, 1.0f, 1);
    Audio_StopAll(true);
    EXPECT_FALSE(Voice(a)->active);
    EXPECT_FALSE(Voice(b)->active);
    std::vector<int16_t> out = backend.PumpS16(480);
    for (int16_t v : out)
        ASSERT_EQ(v, 0);
}

TEST_F(VoicesTest, PlayAtAPositionUsesTheFalloffModel)
{
    Audio_SetFalloffModel(2);
    Tick(); // the listener's orientation reaches the mixer
    int32_t id = Audio_PlaySoundAt(1, 100.0f, 0.0f, 0.0f, 50.0f, 500.0f, 1.0f, 0, 1.0f);
    ASSERT_GT(id, 0);
    ALsource* s = AL_FindSource(alcGetCurrentContext(), Audio_SourceOf(Voice(id)));
    EXPECT_EQ(s->distanceModel, AL_INVERSE_DISTANCE_CLAMPED);
    EXPECT_FLOAT_EQ(s->referenceDistance, 50.0f);
    EXPECT_FALSE(s->relative);
    std::vector<int16_t> out = backend.PumpS16(480);
    EXPECT_EQ(out[201], 0);
    EXPECT_NEAR(out[200], 0.5f * 0.8f * 8000.0f, 2.0f);
    // Inverse clamped at twice the reference distance: half the gain; the listener faces +z with +y up, so +x
    // is on the left.
    EXPECT_GT(std::abs(out[200]), std::abs(out[201]));
}

TEST(AudioOffTest, NoAudioLeavesEverythingNeutral)
{
    TestAudioBackend backend;
    Audio_SetNoAudio(true);
    Audio_SetEnabled(true);
    Audio_Init();
    EXPECT_FALSE(backend.OutputOpen());
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0f, 0), -1);
    EXPECT_EQ(Audio_CreateEmitter(), -1);
    EXPECT_FALSE(Audio_Exists(250000));
    EXPECT_STREQ(Audio_GetName(0), "<undefined>");
    Audio_Shutdown();
    Audio_SetNoAudio(false);
}

TEST(AudioOffTest, NoSoundServerFallsBackToTheSilentDevice)
{
    TestAudioBackend backend;
    backend.failOutput = true;
    Audio_SetNoAudio(false);
    Audio_SetEnabled(true);
    Audio_Init();
    ASSERT_NE(alcGetCurrentContext(), nullptr);
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(alcGetCurrentContext()->device), nullptr);
    EXPECT_EQ(Audio_State().sources.size(), 128u);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    Audio_Shutdown();
}

} // namespace
