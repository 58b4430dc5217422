// Audio tracks of playing sequences through the audio system: a key's voice starts on its own emitter at the
// offset the head implies, keeps playing while the head moves on through the key, stops when the head leaves it,
// and pauses and resumes with its sequence instance.
#include "AudioFixture.h"

#include "sequence/Keyframes.h"
#include "sequence/SequenceInstance.h"
#include "support/HeapReset.h"

namespace {

class SequenceAudioTrackTest : public AudioFixture
{
protected:
    void SetUp() override
    {
        HeapReset_Start();
        AudioFixture::SetUp();
        datapack::Sound a;
        a.name = "beep";
        a.fileName = "beep.wav";
        a.audioIndex = 0;
        LoadSounds({a}, {datapack::BuildWav(1, 48000, 16, Pcm16(96000, 16000))});
        sequence = new CSequence();
        sequence->m_length = 60.0f;
        sequence->m_playbackSpeed = 30.0f; // frames per second
        Sequence_AddToTable(sequence);
        track = SequenceTrack_Create(SEQ_TRACK_AUDIO);
        auto* map = new KeyChannelMap(1);
        auto* key = new CAudioTrackKey();
        key->m_channel = 0;
        key->m_soundIndex = 0;
        key->m_playbackMode = 1; // once
        map->Insert(0, key);
        track->GetKeyframeStore()->AddKeyframe(10.0f, 20.0f, false, false, map);
        sequence->PushTrackFront(track);
        instance = SequenceInstance_Create();
        instance->m_sequence = sequence->m_index;
        SequenceTrackStack_Push(sequence);
        instance->ActivateAudioTracks(sequence->m_firstTrack);
        SequenceTrackStack_Pop();
    }
    void TearDown() override
    {
        SequenceInstance_Destroy(instance);
        SequenceInstance_Shutdown();
        Sequence_Shutdown();
        AudioFixture::TearDown();
        // The sequence objects go with the collector's heap.
        HeapFixture_FreeEverything();
        GC_ResetHeap();
    }
    // One playback step from the previous head to the head.
    void Step(float previous, float head, float direction = 1.0f)
    {
        SequenceTrackStack_Push(sequence);
        Matrix44 m = Matrix44::Identity();
        m.m[12] = 40.0f;
        Sequence_EvaluateTracks(nullptr, sequence, instance, &instance->m_rootNode, instance, &m, nullptr,
                                sequence->m_firstTrack, head, previous, direction, false);
        SequenceTrackStack_Pop();
    }
    int32_t Voice() const { return instance->m_rootNode != nullptr ? instance->m_rootNode->m_soundIndex : -1; }

    CSequence* sequence = nullptr;
    CSequenceBaseTrack* track = nullptr;
    CSequenceInstance* instance = nullptr;
};

TEST_F(SequenceAudioTrackTest, AVoiceStartsAtTheHeadsOffsetAndPlaysOnThroughTheKey)
{
    ASSERT_EQ(instance->m_audioMap.Count(), 1) << "one emitter per audio key";
    const int32_t emitter = instance->m_audioMap.Entries()[0].value.emitter;
    EXPECT_TRUE(Audio_EmitterExists(emitter));

    Step(8.5f, 9.5f);
    EXPECT_EQ(Voice(), -1) << "before the key";
    Step(9.5f, 10.5f);
    const int32_t voice = Voice();
    ASSERT_GT(voice, 0);
    EXPECT_EQ(instance->m_rootNode->m_emitterIndex, emitter);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    EXPECT_NEAR(Audio_GetTrackPos(voice), 0.5f / 30.0f, 1e-3) << "0.5 frames into the key at 30 frames a second";
    float position[3];
    Audio_EmitterGetPosition(emitter, position);
    EXPECT_EQ(position[0], 40.0f) << "the emitter follows the world position";

    Step(10.5f, 11.5f);
    EXPECT_EQ(Voice(), voice) << "moving on through the key keeps the voice";

    instance->Pause();
    EXPECT_TRUE(Audio_IsPaused(voice));
    instance->Play();
    EXPECT_FALSE(Audio_IsPaused(voice));

    Step(11.5f, 5.0f);
    EXPECT_EQ(Voice(), -1);
    EXPECT_FALSE(Audio_IsPlaying(voice)) << "leaving the key stops the voice";

    // Played backwards into the key: the offset counts from the key's end.
    Step(31.0f, 25.0f, -1.0f);
    const int32_t back = Voice();
    ASSERT_GT(back, 0);
    EXPECT_NEAR(Audio_GetTrackPos(back), (20.0f - 1.0f + 10.0f - 25.0f) / 30.0f, 1e-3);

    SequenceInstance_Destroy(instance);
    EXPECT_FALSE(Audio_IsPlaying(back));
    EXPECT_FALSE(Audio_EmitterExists(emitter)) << "the emitter goes with the instance";
}

} // namespace
