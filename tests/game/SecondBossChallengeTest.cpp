// The second boss's end in the challenge of kind 6: whatever destroys it, the first ship goes with it, and off the
// web game service's browser platform nothing is sent; in any other challenge, or without a ship, nothing happens.
#include <gtest/gtest.h>

#include <memory>

#include "FakeHttpTransport.h"
#include "GameplayRoomFixture.h"

using game::Value;

namespace {

class SecondBossChallenge : public GameplayRoomTest
{
protected:
    void SetUp() override
    {
        transport = std::make_unique<FakeHttpTransport>();
        transport->Answer(200, "{}");
        GameplayRoomTest::SetUp();
        if (HasFatalFailure()) return;
        GLOBAL_VAR(play_sounds) = 0;
        GLOBAL_VAR(play_music) = 0;
    }
    // A second boss destroyed at once with the challenge kind set.
    void DestroyABoss(double challenge)
    {
        GLOBAL_VAR(challenge_type) = challenge;
        Value boss = CALL_BUILTIN(instance_create_layer)(100, 1024, GLOBAL_VAR(layer), obj_boss2);
        CALL_BUILTIN(instance_destroy)(boss);
    }

    std::unique_ptr<FakeHttpTransport> transport;
};

TEST_F(SecondBossChallenge, OnlyChallengeSixTakesTheShipAndNothingIsSentHere)
{
    ASSERT_NE(Var("os_type").Real(), 24);
    ASSERT_EQ(d.Count(obj_player), 1);
    for (double challenge : {0.0, 1.0, 5.0}) {
        DestroyABoss(challenge);
        EXPECT_EQ(d.Count(obj_player), 1) << challenge;
    }
    DestroyABoss(6);
    EXPECT_EQ(d.Count(obj_player), 0);
    // Without a ship the same end does nothing more.
    DestroyABoss(6);
    EXPECT_EQ(d.Count(obj_boss2), 0);
    d.RunFrames(30);
    EXPECT_TRUE(transport->Requests().empty());
}

} // namespace
