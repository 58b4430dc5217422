// Picking while paused: only the poll in which mouse button 1 goes down picks, the mouse position is mapped to
// the room, and the first live instance of the room's active list whose precise collision contains the point
// is taken (-1 when none); the picked-instance command answers its id.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/CInstance.h"
#include "debug/DebugLink.h"
#include "debug/DebugLinkState.h"
#include "debug/DebugProtocol.h"
#include "debug/DebugWire.h"
#include "input/InputState.h"
#include "render/WindowMapping.h"
#include "render/WindowState.h"
#include "runner/RunnerFixture.h"
#include "support/FrameDriver.h"

namespace {

class DebugPick : public RunnerFixture
{
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        Debug_ResetLinkState();
        const int32_t square = D().AddSquareSprite("spr_square", 16);
        m_crate = D().AddObject("obj_crate", {});
        D().objects[static_cast<size_t>(m_crate)].sprite = square;
        m_ghost = D().AddObject("obj_ghost", {});
        D().AddRoom("room_pick", {{m_crate, 100, 50}, {m_crate, 108, 50}, {m_crate, 200, 50}, {m_ghost, 300, 50}});
        ASSERT_TRUE(D().Start()) << D().Error();
        ASSERT_EQ(D().Instances(m_crate).size(), 3u);
    }
    void TearDown() override
    {
        Debug_ResetLinkState();
        driver.reset(); // the game ends before the fixture frees what it ran on
        RunnerFixture::TearDown();
    }

    // Puts the mouse over the room point (the window position that maps to it) with button 1 up or down, and
    // polls the pick once.
    void Mouse(int32_t roomX, int32_t roomY, bool down)
    {
        int32_t wx = roomX, wy = roomY;
        // Find the window pixel that maps onto the room point (the mapping may scale).
        for (int32_t y = 0; y < 2000; ++y) {
            int32_t rx = 0, ry = 0;
            Window_ToRoomCoords(0.0f, static_cast<float>(y), &rx, &ry);
            if (ry >= roomY) {
                wy = y;
                break;
            }
        }
        for (int32_t x = 0; x < 2000; ++x) {
            int32_t rx = 0, ry = 0;
            Window_ToRoomCoords(static_cast<float>(x), 0.0f, &rx, &ry);
            if (rx >= roomX) {
                wx = x;
                break;
            }
        }
        Window_State().mouseX = static_cast<int16_t>(wx);
        Window_State().mouseY = static_cast<int16_t>(wy);
        IO_State().frame.mouseHeld[0][0] = down ? 1 : 0;
        Debug_PickInstanceUnderMouse();
    }
    int32_t Crate(size_t n) const { return D().Instances(m_crate)[n]->m_id; }

    FrameDriver& D() const { return *driver; }
    std::unique_ptr<FrameDriver> driver = std::make_unique<FrameDriver>();
    int32_t m_crate = -1, m_ghost = -1;
};

TEST_F(DebugPick, OnlyThePressPicksTheFirstInstanceUnderTheMouse)
{
    Mouse(204, 58, false);
    EXPECT_EQ(Debug_PickedInstance(), -1);
    EXPECT_EQ(Debug_PickedInstance(), -1) << "no press";
    Mouse(204, 58, true);
    EXPECT_EQ(Debug_PickedInstance(), Crate(2));
    Mouse(102, 58, true);
    EXPECT_EQ(Debug_PickedInstance(), Crate(2)) << "held, not pressed: nothing changes";
    Mouse(112, 58, false);
    Mouse(112, 58, true);
    EXPECT_EQ(Debug_PickedInstance(), Crate(0)) << "two overlap there: the first of the active list";
    Mouse(150, 58, false);
    Mouse(150, 58, true);
    EXPECT_EQ(Debug_PickedInstance(), -1) << "nothing under the mouse";
    Mouse(302, 52, false);
    Mouse(302, 52, true);
    EXPECT_EQ(Debug_PickedInstance(), -1) << "an instance without a sprite or mask covers nothing";
}

TEST_F(DebugPick, DeactivatedAndDestroyedInstancesAreSkippedAndTheCommandAnswersTheId)
{
    CInstance* first = D().Instances(m_crate)[0];
    const int32_t second = Crate(1);
    Mouse(112, 58, false);
    first->SetDeactivated(true);
    Mouse(112, 58, true);
    EXPECT_EQ(Debug_PickedInstance(), second) << "the deactivated one before it is passed over";
    first->SetDeactivated(false);
    Mouse(112, 58, false);
    first->m_instanceFlags |= INSTANCE_DOOMED;
    Mouse(112, 58, true);
    EXPECT_EQ(Debug_PickedInstance(), second) << "so is one being destroyed";
    first->m_instanceFlags &= ~INSTANCE_DOOMED;

    std::vector<uint8_t> request, reply;
    DebugWriter out(request);
    for (uint32_t w : {DEBUG_PACKET_MAGIC, DEBUG_PACKET_HEADER_WORD, 16u, uint32_t{DEBUG_CMD_PICKED_INSTANCE}})
        out.U32(w);
    Debug_HandlePacket(request.data(), static_cast<int32_t>(request.size()), &reply);
    DebugReader in(reply.data(), reply.size());
    in.Skip(12);
    EXPECT_EQ(in.U32(), static_cast<uint32_t>(second));
}

} // namespace
