// Sequences that play one another through several keys: the first playback step walks every path through the
// nested tracks to set up their instances and sounds, and a chain or cycle of such sequences branches at every
// level. The walk's work is bounded: it ends within the step, says so on the debug console, and a nesting of
// ordinary size is set up whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SequenceLayerRoom.h"
#include "core/Console.h"
#include "datapack/LayerRecords.h"
#include "datapack/SequenceChunks.h"
#include "room/LayerServices.h"
#include "room/Layers.h"
#include "sequence/SequenceInstance.h"
#include "support/FrameDriver.h"

namespace {

std::vector<std::string>* g_walkLines = nullptr;

class NestedSequenceWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_walkLines = &m_lines;
        Console_SetDebuggerHook([](const char* text) { g_walkLines->emplace_back(text); });
    }
    void TearDown() override
    {
        Console_SetDebuggerHook(nullptr);
        g_walkLines = nullptr;
    }

    // `count` sequences; sequence i plays sequence next(i) through `keys` keys of a sequence track (a next of -1:
    // none). Sequences without a next hold an instance track of the object. The room shows sequence 0.
    template <typename Next> void Build(int32_t count, int32_t keys, Next next, int32_t object)
    {
        d.gen8.majorToolVersion = 2;
        std::vector<datapack::SeqRecord> sequences;
        for (int32_t i = 0; i < count; ++i) {
            datapack::SeqTrackRecord track;
            const int32_t played = next(i);
            track.model = played >= 0 ? "SequenceTrack" : "InstanceTrack";
            track.name = "t" + std::to_string(i);
            for (int32_t k = 0; k < (played >= 0 ? keys : 1); ++k) {
                datapack::SeqKeyRecord key;
                key.ints[0] = played >= 0 ? played : object;
                datapack::SeqKeyframeRecord keyframe;
                keyframe.frame = static_cast<float>(k);
                keyframe.length = 50;
                keyframe.channels = {key};
                track.keyframes.push_back(keyframe);
            }
            datapack::SeqRecord s;
            s.name = "seq_" + std::to_string(i);
            s.length = 60.0f;
            s.playbackSpeed = 1.0f;
            s.playbackSpeedType = 1;
            s.tracks = {track};
            sequences.push_back(s);
        }
        d.extraChunks = [sequences](datapack::FormWriter& f) { datapack::WriteSEQN(f, sequences); };
        const int32_t room = d.AddRoom("rm_nested", {});
        datapack::Room& r = d.rooms[static_cast<size_t>(room)];
        r.format = 2;
        datapack::LayerSequenceRec element;
        element.name = "nested";
        element.sequenceIndex = 0;
        SetSequenceLayer(r, element);
    }
    static CSequenceInstance* Instance()
    {
        CLayerSequenceElement* element = FirstSequenceElement();
        return element != nullptr ? SequenceInstance_Get(element->m_instanceIndex) : nullptr;
    }
    // The walks that said they stopped, by their names, in order.
    std::vector<std::string> StoppedWalks() const
    {
        std::vector<std::string> walks;
        for (const std::string& line : m_lines)
            if (line.rfind("Sequence ", 0) == 0 && line.find("the walk stopped there") != std::string::npos)
                walks.push_back(line.substr(9, line.find(':') - 9));
        return walks;
    }

    FrameDriver d;
    std::vector<std::string> m_lines;
};

// 200 distinct sequences, each playing the next through two keys: 2^199 paths. The step ends, each of the two
// set-up walks (instance and audio tracks) reports once, and the walks leave the track path empty.
TEST_F(NestedSequenceWalkTest, AChainOfTwoHundredSequencesEndsWithinTheFirstStep)
{
    const int32_t object = d.AddObject("obj_actor", {});
    Build(200, 2, [](int32_t i) { return i + 1 < 200 ? i + 1 : -1; }, object);
    ASSERT_TRUE(d.Start()) << d.Error();
    ASSERT_EQ(d.RunFrames(2), 2);
    CSequenceInstance* instance = Instance();
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->m_started);
    std::vector<std::string> walks = StoppedWalks();
    std::sort(walks.begin(), walks.end());
    EXPECT_EQ(walks, (std::vector<std::string>{"audio tracks", "instance tracks"}))
        << ::testing::PrintToString(m_lines);
    EXPECT_EQ(SequenceTrackStack_Count(), 0);
}

// Four sequences in a cycle, each playing the next through six keys: no path enters a sequence twice, so the
// walks end well inside their budget.
TEST_F(NestedSequenceWalkTest, ACycleOfFourWithSixKeysEndsWithinTheFirstStep)
{
    Build(4, 6, [](int32_t i) { return (i + 1) % 4; }, 0);
    ASSERT_TRUE(d.Start()) << d.Error();
    ASSERT_EQ(d.RunFrames(2), 2);
    ASSERT_NE(Instance(), nullptr);
    EXPECT_TRUE(StoppedWalks().empty()) << ::testing::PrintToString(m_lines);
    EXPECT_EQ(SequenceTrackStack_Count(), 0);
}

// A chain of four sequences with two keys each reaches its instance key through 2^3 paths: every path gets
// its instance, and nothing is reported.
TEST_F(NestedSequenceWalkTest, AnOrdinaryNestingIsSetUpWhole)
{
    const int32_t object = d.AddObject("obj_actor", {});
    Build(4, 2, [](int32_t i) { return i + 1 < 4 ? i + 1 : -1; }, object);
    ASSERT_TRUE(d.Start()) << d.Error();
    ASSERT_EQ(d.RunFrames(2), 2);
    CSequenceInstance* instance = Instance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->m_instanceMap.Count(), 8);
    EXPECT_TRUE(StoppedWalks().empty());
}

} // namespace
