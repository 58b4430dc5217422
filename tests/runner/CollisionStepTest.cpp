// Collision events in the running game: a data file whose ball moves into a solid wall, run frame by frame. The
// game start marks the two types as colliding, the step's collision pass finds the pair once the boxes meet, and
// the solid wall keeps the ball at its last free place. An instance whose precise shape changes from frame to frame is
// checked again every step although nothing moves.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RunnerFixture.h"
#include "core/CInstance.h"
#include "core/InstanceServices.h"
#include "room/EventDispatch.h"
#include "support/FrameDriver.h"

namespace {

class CollisionStepTest : public RunnerFixture
{
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        D().AddSquareSprite("spr_square", 16); // sprite 0
    }
    void TearDown() override
    {
        driver.reset();
        RunnerFixture::TearDown();
    }
    FrameDriver& D() { return *driver; }
    std::unique_ptr<FrameDriver> driver = std::make_unique<FrameDriver>();
};

TEST_F(CollisionStepTest, BallStopsAtTheSolidWallAndHitsEveryStep)
{
    int32_t create = D().Code("qil_Object_obj_ball_Create_0", [](CInstance* self, CInstance*) { self->SetHSpeed(4); });
    int32_t hit = D().Code("qil_Object_obj_ball_Collision_0", [](CInstance* self, CInstance* other) {
        FrameDriver::Current()->Log("hit@" + std::to_string(static_cast<int>(self->m_x)) + "/" +
                                    std::to_string(other->m_id));
    });
    int32_t wall = D().AddObject("obj_wall", {});
    int32_t ball = D().AddObject("obj_ball", {{EVENT_CREATE, 0, create}, {EVENT_COLLISION, wall, hit}});
    D().objects[wall].sprite = 0;
    D().objects[wall].solid = true;
    D().objects[ball].sprite = 0;
    D().AddRoom("room_a", {{wall, 40, 0}, {ball, 0, 0}});
    ASSERT_TRUE(D().Start()) << D().Error();
    CInstance* b = D().First(ball);
    ASSERT_NE(b, nullptr);
    D().ClearLog();

    // Steps 1 to 6 move the ball to 24 (box 24..39, free); step 7 takes it to 28, into the wall at 40.
    D().RunFrames(6);
    EXPECT_TRUE(D().Events().empty()) << D().Joined();
    EXPECT_FLOAT_EQ(b->m_x, 24.0f);
    D().RunFrames(1);
    EXPECT_EQ(D().Joined(), "hit@24/100001");
    EXPECT_FLOAT_EQ(b->m_x, 24.0f);
    // Every later step moves it in, the pass puts it back: one hit per step.
    D().ClearLog();
    D().RunFrames(3);
    EXPECT_EQ(D().Joined(), "hit@24/100001 hit@24/100001 hit@24/100001");
    EXPECT_FLOAT_EQ(b->m_x, 24.0f);
}

TEST_F(CollisionStepTest, AnAnimatedPreciseShapeIsCheckedAgainEveryStepWithoutMoving)
{
    // Sprite 1: 16 x 16, two frames with their own masks: frame 0 solid on its left half, frame 1 on its right half.
    D().images.push_back(datapack::Image(16, 16, 0xFFFFFFFFu));
    datapack::SpriteRecord blinker;
    blinker.name = "spr_blinker";
    blinker.width = blinker.height = 16;
    blinker.bboxRight = blinker.bboxBottom = 15;
    blinker.collisionKind = 1;
    blinker.versioned = false;
    blinker.frames = {1, 1};
    blinker.masks = {std::vector<uint8_t>(32), std::vector<uint8_t>(32)};
    for (int row = 0; row < 16; ++row) {
        blinker.masks[0][size_t(row) * 2] = 0xFF;
        blinker.masks[1][size_t(row) * 2 + 1] = 0xFF;
    }
    D().sprites.push_back(blinker);

    int32_t hit = D().Code("qil_Object_obj_blinker_Collision_0", [](CInstance* self, CInstance*) {
        FrameDriver::Current()->Log("hit@" + std::to_string(static_cast<int>(self->GetImageIndex())));
    });
    int32_t probe = D().AddObject("obj_probe", {});
    int32_t blinkerType = D().AddObject("obj_blinker", {{EVENT_COLLISION, probe, hit}});
    D().objects[probe].sprite = 0;
    D().objects[blinkerType].sprite = 1;
    // The probe's square covers x 12..27: only the blinker's right half (x 8..15) can touch it.
    D().AddRoom("room_a", {{probe, 12, 0}, {blinkerType, 0, 0}});
    ASSERT_TRUE(D().Start()) << D().Error();
    CInstance* b = D().First(blinkerType);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->Has(INSTANCE_PRECISE));
    D().ClearLog();

    // Neither instance moves: only the holding list brings the blinker back to the check, and only its frame 1
    // touches the probe, so it is hit every other step.
    D().RunFrames(6);
    EXPECT_EQ(D().Events().size(), 3u) << D().Joined();
    for (const std::string& e : D().Events())
        EXPECT_EQ(e, "hit@1");
    EXPECT_FLOAT_EQ(b->m_x, 0.0f);
}

} // namespace
