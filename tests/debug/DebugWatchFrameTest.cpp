// Watches and breakpoint conditions evaluated while the game is held at a breakpoint see the paused frame: its
// locals as well as its self and other.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "debug/DebugLinkState.h"
#include "debug/DebugProtocol.h"
#include "debug/DebugReferences.h"
#include "debug/DebugWire.h"
#include "script/InterpreterFixture.h"

namespace {

std::vector<uint8_t>& HeldReply()
{
    static std::vector<uint8_t> reply;
    return reply;
}
std::vector<uint8_t>& HeldWatch()
{
    static std::vector<uint8_t> request;
    return request;
}

class DebugWatchFrame : public InterpreterFixture
{
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        Debug_ResetLinkState();
        Debug_ResetReferences();
        HeldReply().clear();
        m_local = Code_Variable_GetId("held_count");
    }
    void TearDown() override
    {
        VM_DisarmBreakpoints();
        Debug_ClearBreakpoints();
        Debug_ResetLinkState();
        Debug_ResetReferences();
        InterpreterFixture::TearDown();
    }

    // A watch request (command 10) of one watch with id 5 over the code.
    static std::vector<uint8_t> WatchRequest(const std::vector<uint8_t>& code)
    {
        std::vector<uint8_t> bytes;
        DebugWriter out(bytes);
        for (uint32_t w : {DEBUG_PACKET_MAGIC, DEBUG_PACKET_HEADER_WORD, 0u, uint32_t{DEBUG_CMD_WATCHES}, 1u, 5u, 0u})
            out.U32(w);
        out.U32(static_cast<uint32_t>(code.size()));
        out.Raw(code.data(), code.size());
        for (int i = 0; i < 4; ++i)
            out.U32(0); // no variable or function patches, no strings, no string pushes
        out.PatchU32(8, static_cast<uint32_t>(bytes.size()));
        return bytes;
    }

    int32_t m_local = -1;
};

TEST_F(DebugWatchFrame, AWatchAtABreakpointReadsThePausedFramesLocals)
{
    // held_count = 41; then a breakpoint on the next instruction.
    A game;
    game.PushI(41).Pop(-7, A::Ref(m_local), A::T_I, true).PushE(1).Popz(A::T_I).PushLocal(m_local).Ret(A::T_V);
    CCode* code = MakeCode(game);
    uint8_t* held = &m_bytes.back()[16];
    A watch;
    watch.PushLocal(m_local).PushE(1).Binary(VM_OP_ADD, A::T_V, A::T_I).Ret(A::T_V);
    HeldWatch() = WatchRequest(watch.Finish());

    g_VMDebugger.connected = true;
    g_VMDebugger.breakLoop = [] {
        Debug_HandlePacket(HeldWatch().data(), static_cast<int32_t>(HeldWatch().size()), &HeldReply());
    };
    ASSERT_TRUE(Debug_SetBreakpoint(held, 0, nullptr));
    VM_ArmBreakpoints();
    EXPECT_EQ(Real(Run(code)), 41.0);
    VM_DisarmBreakpoints();

    DebugReader r(HeldReply().data(), HeldReply().size());
    ASSERT_EQ(HeldReply().size(), 12u + 4 + 4 + 4 + 8);
    r.Skip(12);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 5u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(KIND_REAL));
    EXPECT_EQ(r.F64(), 42.0) << "held_count + 1 with the paused frame's held_count";

    // Outside a paused frame the same watch has no such local.
    HeldReply().clear();
    Debug_HandlePacket(HeldWatch().data(), static_cast<int32_t>(HeldWatch().size()), &HeldReply());
    DebugReader idle(HeldReply().data(), HeldReply().size());
    idle.Skip(12 + 8);
    EXPECT_EQ(idle.U32(), static_cast<uint32_t>(KIND_STRING));
}

TEST_F(DebugWatchFrame, AConditionReadsThePausedFramesLocals)
{
    A game;
    game.PushI(41).Pop(-7, A::Ref(m_local), A::T_I, true).PushE(1).Popz(A::T_I).PushLocal(m_local).Ret(A::T_V);
    CCode* code = MakeCode(game);
    uint8_t* held = &m_bytes.back()[16];
    static int stops;
    stops = 0;
    g_VMDebugger.connected = true;
    g_VMDebugger.conditionsEnabled = true;
    g_VMDebugger.breakLoop = [] { ++stops; };
    for (const int16_t limit : {40, 41}) {
        A condition; // held_count > limit
        condition.PushLocal(m_local).PushE(limit).Set(A::CMP_GT, A::T_V, A::T_I).Ret(A::T_B);
        const std::vector<uint8_t> bytes = condition.Finish();
        VM_ClearBreakpoint(held);
        ASSERT_TRUE(Debug_SetBreakpoint(held, static_cast<int32_t>(bytes.size()), bytes.data()));
        VM_ArmBreakpoints();
        EXPECT_EQ(Real(Run(code)), 41.0);
        VM_DisarmBreakpoints();
        // 41 > 40 stops; 41 > 41 does not (an unreadable local would have stopped: an error breaks).
        EXPECT_EQ(stops, 1) << "after the condition with " << limit;
    }
}

} // namespace
