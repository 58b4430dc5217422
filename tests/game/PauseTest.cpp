// The pause screen: what it freezes, its two ways out, and its drawing.
#include <gtest/gtest.h>

#include "DrawRecorder.h"
#include "GameplayRoomFixture.h"
#include "ScriptErrors.h"

using game::Value;

namespace {

// Each test begins on an open pause screen: the fixture plays three frames, taps Enter, runs one
// more frame and requires a single pause object. The tests then run further frames and read
// instance counts, the pause's counter or the recorded draw calls.
constexpr int32_t kEnter = 13;
constexpr int32_t kR = 82;

class Pause : public GameplayRoomTest
{
protected:
    void SetUp() override
    {
        GameplayRoomTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this line
        // the frames would run on a room that was not set up.
        if (HasFatalFailure()) return;
        d.RunFrames(3);
        d.Tap(kEnter);
        d.RunFrames(1);
        ASSERT_EQ(d.Count(obj_pause), 1);
    }
};

TEST_F(Pause, FreezesAllButItselfTheManagerAndTheBackground)
{
    EXPECT_EQ(d.Count(obj_controller), 0);
    EXPECT_EQ(d.Count(obj_tunnel), 0);
    EXPECT_EQ(d.Count(obj_player), 0);
    EXPECT_EQ(d.Count(obj_persistent), 1);
    EXPECT_EQ(d.Count(obj_background), 1);
    // Its intro counter climbs a sixtieth per sixtieth of a second and ends at exactly 1.
    d.RunFrames(70);
    // Sixty steps reach 1 and the other ten show that the counter stays there.
    EXPECT_EQ(d.Variable(d.First(obj_pause), "counter").Real(), 1);
    EXPECT_EQ(d.Count(obj_controller), 0);
}

TEST_F(Pause, ReturnAndRetryPressedTogetherRunBoth)
{
    d.RunFrames(2);
    d.KeyDown(kEnter);
    d.KeyDown(kR);
    // Both keys are down for this single frame, so the pause meets the two presses in the same
    // step.
    d.RunFrames(1);
    d.KeyUp(kEnter);
    d.KeyUp(kR);
    EXPECT_EQ(d.Count(obj_pause), 0);
    EXPECT_EQ(d.Count(obj_controller), 1);
    // The players died: the run ends through the results.
    d.RunFrames(1);
    EXPECT_EQ(d.Count(obj_player), 0);
}

TEST_F(Pause, DrawsTheOverlayTitleAndPromptAndLeavesItsTextState)
{
    DrawRecorder rec;
    d.RunFrames(1);
    auto rects = rec.Named("draw_rectangle");
    ASSERT_GE(rects.size(), 1u);
    std::string prompt = std::string("Press ") + CALL_SCRIPT(input_action_get_name)(7, true).Text() +
                         " to return.\nPress " + CALL_SCRIPT(input_action_get_name)(8, true).Text() + " to retry.";
    bool found = false;
    for (const auto& c : rec.Named("draw_text_ext"))
        if (!c.texts.empty() && c.texts[0] == prompt) found = true;
    EXPECT_TRUE(found) << prompt;
    auto halign = rec.Named("draw_set_halign");
    auto valign = rec.Named("draw_set_valign");
    ASSERT_FALSE(halign.empty());
    ASSERT_FALSE(valign.empty());
    // The last call counts, since its alignment is what later drawing inherits.
    EXPECT_EQ(halign.back().args[0], 1);
    EXPECT_EQ(valign.back().args[0], 0);
}

} // namespace
