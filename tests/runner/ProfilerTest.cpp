// The profiler: the call tree under a fake clock, rows merged by section, suspension, the streamed samples
// and the dump's text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/Profiler.h"
#include "support/FakeClock.h"

namespace {

// Drives the static Profiler through hand-made frames and compares its results with exact numbers.
// Time passes only where a test advances the fake clock, so the expected times are plain sums of
// those advances. A test calls Init and SetEnabled, brackets its sections with BeginFrame and
// EndFrame, then reads the tree, the merged rows, the samples or the text. The Profiler's state
// outlives a test object, so TearDown clears it.
class ProfilerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        Profiler::SetNameLookups(nullptr, nullptr);
        Profiler::Free();
    }
    // One section of the given length (microseconds) inside the innermost open one.
    void Section(int32_t kind, int32_t id, int64_t micros)
    {
        Profiler::Push(kind, id);
        // The clock moves between Push and Pop, so these microseconds count for this section and
        // also for the sections open around it.
        clock.Advance(micros);
        Profiler::Pop();
    }
    FakeClock clock;
};

TEST_F(ProfilerTest, OneScriptUnderTwoSectionsIsTwoNodesAndOneRow)
{
    Profiler::Init(nullptr, 0);
    Profiler::SetEnabled(true);
    Profiler::BeginFrame();
    Profiler::Push(Profiler::KIND_RUNNER, Profiler::HANDLE_STEP);
    Section(Profiler::KIND_CODE, 3, 100);
    Section(Profiler::KIND_CODE, 3, 20);
    Profiler::Pop();
    Profiler::Push(Profiler::KIND_RUNNER, Profiler::DRAW_ROOM);
    Section(Profiler::KIND_CODE, 3, 50);
    Section(Profiler::KIND_BUILTIN, 7, 10);
    Profiler::Pop();
    Profiler::EndFrame();

    // root, step, script under step, draw, script under draw, built-in under draw
    ASSERT_EQ(Profiler::Nodes().size(), 6u);
    // Both calls under the step share one node: 100 + 20 = 120. The call under the draw section
    // has a node of its own, since a node belongs to its parent.
    EXPECT_EQ(Profiler::Nodes()[2].calls, 2u);
    EXPECT_EQ(Profiler::Nodes()[2].time, 120u);
    const auto rows = Profiler::MergedRows();
    // Rows come in order of falling time: 170, 120, 60, 10. The root has no row.
    ASSERT_EQ(rows.size(), 4u);
    // A key holds the kind from bit 28 up and the id below it. This row joins the script's two
    // nodes: 2 + 1 calls and 120 + 50 microseconds.
    EXPECT_EQ(rows[0].key, (1u << 28) | 3u);
    EXPECT_EQ(rows[0].calls, 3u);
    EXPECT_EQ(rows[0].time, 170u);
    EXPECT_EQ(rows[1].key, (6u << 28) | Profiler::HANDLE_STEP);
    EXPECT_EQ(rows[1].time, 120u);
    EXPECT_EQ(rows[2].time, 60u);
    EXPECT_EQ(rows[3].key, 7u);
    EXPECT_EQ(Profiler::FrameCount(), 1);
    // Step 120 plus draw 60; nested sections are not added a second time.
    EXPECT_EQ(Profiler::TotalFrameTime(), 180u);
}

TEST_F(ProfilerTest, NothingIsRecordedWhileSuspendedOrDisabled)
{
    Profiler::Init(nullptr, 0);
    Profiler::BeginFrame(); // not enabled
    EXPECT_FALSE(Profiler::IsOn());
    Section(Profiler::KIND_CODE, 1, 10);
    Profiler::EndFrame();
    Profiler::SetEnabled(true);
    Profiler::SetSuspended(true);
    Profiler::BeginFrame();
    Section(Profiler::KIND_CODE, 1, 10);
    Profiler::EndFrame();
    // Only the root is there: neither the disabled nor the suspended frame added a node or counted
    // as a frame.
    EXPECT_EQ(Profiler::Nodes().size(), 1u);
    EXPECT_EQ(Profiler::FrameCount(), 0);
    Profiler::SetSuspended(false);
    Profiler::BeginFrame();
    EXPECT_TRUE(Profiler::IsOn());
    Section(Profiler::KIND_CODE, 1, 10);
    Profiler::EndFrame();
    EXPECT_EQ(Profiler::Nodes().size(), 2u);
}

TEST_F(ProfilerTest, StreamedSamplesDescribeEachFrame)
{
    Profiler::Init(nullptr, 0, true);
    Profiler::SetEnabled(true);
    Profiler::BeginFrame();
    Profiler::BeginStep();
    Section(Profiler::KIND_CODE, 2, 40);
    Profiler::EndStep();
    // These 5 microseconds lie inside the frame but outside the step, hence 45 against 40 below.
    clock.Advance(5);
    Profiler::EndFrame();
    const auto& s = Profiler::Samples();
    // frame time, step time, node count, then (kind * 100000 + id, time this frame, sibling << 16 | child) per node
    ASSERT_EQ(s.size(), 3u + 3u * 3u);
    EXPECT_EQ(s[0], 45);
    EXPECT_EQ(s[1], 40);
    EXPECT_EQ(s[2], 3);
    EXPECT_EQ(s[3], 0);
    // The high half 0xFFFF means no sibling and the low half 1 is the index of the first child.
    // The script's node, the last one, has neither, so its word is all ones.
    EXPECT_EQ(s[5], static_cast<int32_t>(0xFFFF0001u));
    EXPECT_EQ(s[6], 600000 + Profiler::DO_A_STEP);
    EXPECT_EQ(s[7], 40);
    EXPECT_EQ(s[9], 100002);
    EXPECT_EQ(s[11], static_cast<int32_t>(0xFFFFFFFFu));
}

TEST_F(ProfilerTest, TheDebuggersPartCarriesTheTreeAndSamplesAndStartsAgain)
{
    Profiler::Init(nullptr, 0, true);
    Profiler::SetEnabled(true);
    Profiler::BeginFrame();
    std::vector<uint8_t> inside;
    // Writing in mid-frame must leave the running frame alone: the figures checked after EndFrame
    // still cover all of it.
    Profiler::WriteToDebugger(inside);
    EXPECT_EQ(inside, std::vector<uint8_t>(4, 0)) << "inside a frame: only a zero";
    Profiler::BeginStep();
    Section(Profiler::KIND_CODE, 2, 1500);
    Profiler::EndStep();
    clock.Advance(500);
    Profiler::EndFrame();
    // Taken now because WriteToDebugger empties the samples, and the size check below needs their
    // number.
    const size_t samples = Profiler::Samples().size();
    ASSERT_GT(samples, 0u);

    std::vector<uint8_t> out;
    Profiler::WriteToDebugger(out);
    // Copies the bytes out, as a byte buffer may not be read through a uint32_t pointer; real does
    // the same to view the word's bits as a float.
    auto word = [&out](size_t i) {
        uint32_t w;
        std::memcpy(&w, out.data() + 4 * i, 4);
        return w;
    };
    auto real = [&](size_t i) {
        const uint32_t w = word(i);
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    };
    const size_t nodes = 3; // root, the step, the script
    // Five header words, five words per node, one word telling whether samples follow, then the
    // samples. Node i therefore starts at word 5 + 5 * i, so the script, node 2, starts at word
    // 15.
    ASSERT_EQ(out.size(), 4 * (5 + 5 * nodes + 1) + 4 * samples);
    EXPECT_EQ(word(0), 1u) << "frames";
    EXPECT_FLOAT_EQ(real(1), 2.0f) << "frame milliseconds";
    EXPECT_FLOAT_EQ(real(2), 1.5f) << "step milliseconds";
    EXPECT_EQ(word(4), nodes);
    EXPECT_EQ(word(5 + 5), 600000u + Profiler::DO_A_STEP) << "node 1: kind x 100000 + id";
    EXPECT_EQ(word(5 + 5 + 1), 1u) << "its calls";
    EXPECT_EQ(word(5 + 10), 100002u);
    EXPECT_EQ(word(5 + 10 + 2), 1500u) << "the script's time";
    EXPECT_EQ(word(5 + 5 * nodes), 1u) << "samples follow";
    // The write has already emptied Samples(), so 2000 is expected: the first sample, the frame
    // time of 1500 + 500 microseconds. Had the samples been kept, -1 would be expected and the
    // check would fail.
    EXPECT_EQ(static_cast<int32_t>(word(5 + 5 * nodes + 1)), Profiler::Samples().empty() ? 2000 : -1);
    // Sent once: the statistics start again.
    EXPECT_EQ(Profiler::FrameCount(), 0);
    EXPECT_TRUE(Profiler::Samples().empty());
    EXPECT_EQ(Profiler::Nodes().size(), 1u);
    std::vector<uint8_t> again;
    Profiler::WriteToDebugger(again);
    EXPECT_EQ(again, std::vector<uint8_t>(4, 0)) << "no frame since";
}

TEST_F(ProfilerTest, TheDumpListsMergedRowsWithTheirNames)
{
    Profiler::Init(nullptr, 0);
    Profiler::SetEnabled(true);
    // Only script 4 gets a name; script 9 gets null and appears in the dump as <?>. [HandleStep]
    // appears although neither lookup supplies it.
    Profiler::SetNameLookups([](int32_t i) -> const char* { return i == 4 ? "qil_Script_move" : nullptr; },
                             [](int32_t) -> const char* { return nullptr; });
    // Two equal frames tell averages from totals: script 4 has 2 calls and 2 milliseconds in all,
    // yet its row shows 1.000 in each column.
    for (int frame = 0; frame < 2; ++frame) {
        Profiler::BeginFrame();
        Profiler::Push(Profiler::KIND_RUNNER, Profiler::HANDLE_STEP);
        Section(Profiler::KIND_CODE, 4, 1000);
        Section(Profiler::KIND_CODE, 9, 500);
        Profiler::Pop();
        Profiler::EndFrame();
    }
    const std::string text = Profiler::DumpText();
    EXPECT_NE(text.find(std::string("Frame Count:") + std::string(19, ' ') + "2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[HandleStep]"), std::string::npos);
    const size_t move = text.find("qil_Script_move");
    ASSERT_NE(move, std::string::npos);
    // The name is padded to 50 characters (15 + 35) and the first two figures to 12, with a space
    // between columns; the last figure is compared for its 5 characters only.
    EXPECT_EQ(text.substr(move, 50 + 1 + 12 + 1 + 12 + 1 + 5),
              std::string("qil_Script_move") + std::string(35, ' ') + " 1.000        1.000        1.000");
    EXPECT_NE(text.find("<?>"), std::string::npos);
}

} // namespace
