/*
 * Checks how RenderStateManager tracks wanted values against applied ones, without creating a
 * device. Setters change the wanted values and mark a dirty bit where they differ from what was
 * applied; Flush sends just those and clears the bits. Render states arrive in the GRStateManager
 * mirror, which some tests alter directly to reveal a value that should not have been sent. Push
 * and pop save and restore the wanted values under the same dirty rule. The manager is global, so
 * the fixture resets it around each test.
 */
#include "render/GRStateManager.h"
#include "render/RenderLog.h"
#include "render/RenderStateManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;
void Capture(const char* text) { g_log.emplace_back(text); }

class RenderStateManagerTest : public ::testing::Test
{
protected:
    // Init leaves everything dirty, so the Flush is needed to make applied and wanted values
    // equal. After it, the dirty bits a test sees are its own.
    void SetUp() override
    {
        g_log.clear();
        Render_SetLogSink(Capture);
        RenderStateManager::Reset();
        RenderStateManager::Init();
        RenderStateManager::Flush();
    }
    void TearDown() override
    {
        Render_SetLogSink(nullptr);
        RenderStateManager::Reset();
    }
};

TEST_F(RenderStateManagerTest, InitSetsDefaultsAndEverythingDirty)
{
    // Repeats Reset and Init without the Flush, because the fixture's Flush has already cleared
    // the dirty bits this test is about.
    RenderStateManager::Reset();
    RenderStateManager::Init();
    EXPECT_EQ(RenderStateManager::RenderDirty(), ~0ull);
    EXPECT_NE(RenderStateManager::AnyDirty(), 0u);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_ZFunc), 4u);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_SrcBlend), 5u);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_DestBlend), 6u);
    // Float states are kept as bit patterns: 0x3F800000 is 1.0f, and the 0x41800000 below is
    // 16.0f.
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_FogEnd), 0x3F800000u);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_StencilMask), 0xFFFFFFFFu);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_ColorWriteEnable), 15u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(7, SS_MaxMip), 0x41800000u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(3, SS_MaxAniso), 16u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, SS_MipEnable), 2u);
}

TEST_F(RenderStateManagerTest, FlushSendsOnlyWhatChanged)
{
    EXPECT_EQ(RenderStateManager::AnyDirty(), 0u);
    RenderStateManager::SetRenderState(RS_CullMode, 2);
    EXPECT_EQ(RenderStateManager::RenderDirty(), 1ull << RS_CullMode);
    // Poke the mirror so a stray send would show.
    GR_SetRenderState(RS_ZFunc, 99);
    RenderStateManager::Flush();
    EXPECT_EQ(GR_GetStateMirror().cullMode, 2u);
    EXPECT_EQ(GR_GetStateMirror().depthFunc, 99u);
    EXPECT_EQ(RenderStateManager::AnyDirty(), 0u);
    // ForceApply ignores the dirty bits and sends every state, so the altered depth function
    // returns to the wanted value 4.
    RenderStateManager::ForceApply();
    EXPECT_EQ(GR_GetStateMirror().depthFunc, 4u);
}

TEST_F(RenderStateManagerTest, SettingAValueBackCancelsThePendingChange)
{
    RenderStateManager::SetRenderState(RS_ZFunc, 2);
    EXPECT_NE(RenderStateManager::AnyDirty(), 0u);
    // 4 is the applied default. The dirty bit is decided by comparing with the applied value, so
    // returning to it clears the bit instead of marking a second change.
    RenderStateManager::SetRenderState(RS_ZFunc, 4);
    EXPECT_EQ(RenderStateManager::RenderDirty(), 0u);
    EXPECT_EQ(RenderStateManager::AnyDirty(), 0u);
    GR_SetRenderState(RS_ZFunc, 77);
    RenderStateManager::Flush();
    EXPECT_EQ(GR_GetStateMirror().depthFunc, 77u) << "nothing may be sent";
}

TEST_F(RenderStateManagerTest, SamplerBitsOfOtherStagesSurvive)
{
    RenderStateManager::SetSamplerState(0, SS_MagFilter, 0);
    RenderStateManager::SetSamplerState(4, SS_MagFilter, 0);
    // Restoring stage 4 must clear that stage's bit alone. The change on stage 0 stays pending,
    // which a clear of the whole word would lose.
    RenderStateManager::SetSamplerState(4, SS_MagFilter, 1);
    EXPECT_EQ(RenderStateManager::SamplerDirty(0), 1ull << 0);
    EXPECT_EQ(RenderStateManager::SamplerDirty(1), 0u);
    EXPECT_EQ(RenderStateManager::AnyDirty(), 1u);
    // Each stage has ten states, so the bit is stage * 10 + state: 7 * 10 + 8 = 78. That passes
    // the first 64-bit word and lands on bit 14 of the second.
    RenderStateManager::SetSamplerState(7, SS_MaxAniso, 4); // bit 78 in the second word
    EXPECT_EQ(RenderStateManager::SamplerDirty(1), 1ull << (78 - 64));
    RenderStateManager::Flush();
    EXPECT_EQ(RenderStateManager::GetAppliedSamplerState(0, SS_MagFilter), 0u);
    EXPECT_EQ(RenderStateManager::GetAppliedSamplerState(7, SS_MaxAniso), 4u);
    EXPECT_EQ(RenderStateManager::AnyDirty(), 0u);
}

TEST_F(RenderStateManagerTest, OutOfRangeIndicesAreIgnored)
{
    EXPECT_EQ(RenderStateManager::GetRenderState(36), 0u);
    RenderStateManager::SetSamplerState(8, 0, 7);
    // State 10 needs its own check: with ten states per stage, an unchecked index would reach
    // state 0 of stage 1. Bad reads give 0, and bad writes leave no dirty bit.
    RenderStateManager::SetSamplerState(0, 10, 7);
    EXPECT_EQ(RenderStateManager::AnyDirty(), 0u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(8, 0), 0u);
    EXPECT_EQ(RenderStateManager::GetAppliedSamplerState(0, 10), 0u);
}

TEST_F(RenderStateManagerTest, StackOverflowLogsAndKeepsTheLastEntry)
{
    // The stack has room for 31 pushes, so the 32nd is the one that logs and leaves the depth at
    // 31. The pop then restores 31, the value saved by the last push that fitted, and not 32 or
    // 999.
    for (uint32_t i = 1; i <= 32; ++i) {
        RenderStateManager::SetRenderState(RS_AlphaRef, i);
        RenderStateManager::PushState();
    }
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], "GPU state stack has run out of space\n");
    EXPECT_EQ(RenderStateManager::StackDepth(), 31);
    RenderStateManager::SetRenderState(RS_AlphaRef, 999);
    RenderStateManager::PopState();
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_AlphaRef), 31u);
    EXPECT_EQ(RenderStateManager::StackDepth(), 30);
}

TEST_F(RenderStateManagerTest, PopBelowTheBottomLogsAndReloadsTheBottomEntry)
{
    RenderStateManager::SetRenderState(RS_AlphaRef, 7);
    RenderStateManager::PushState();
    RenderStateManager::PopState();
    EXPECT_TRUE(g_log.empty());
    RenderStateManager::SetRenderState(RS_AlphaRef, 9);
    RenderStateManager::SetSamplerState(2, SS_AddressU, 0);
    // The depth is already 0, yet the bottom entry still holds what was pushed. It is loaded
    // again, so the alpha reference returns to 7 and the address mode to its default 1.
    RenderStateManager::PopState();
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], "Attempting to drop below bottom of GPU state stack\n");
    EXPECT_EQ(RenderStateManager::StackDepth(), 0);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_AlphaRef), 7u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(2, SS_AddressU), 1u);
}

TEST_F(RenderStateManagerTest, PopMarksRestoredValuesWithTheDirtyRule)
{
    RenderStateManager::PushState(); // applied = wanted = defaults
    RenderStateManager::SetRenderState(RS_CullMode, 1);
    RenderStateManager::Flush(); // cull 1 applied
    RenderStateManager::PopState();
    // Restored values are compared with the applied ones: cull mode 1 was applied and 0 is wanted
    // again, so just that state is dirty. All others match and stay clean.
    EXPECT_EQ(RenderStateManager::RenderDirty(), 1ull << RS_CullMode);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_CullMode), 0u);
}

TEST_F(RenderStateManagerTest, BlendModes)
{
    struct Case
    {
        int mode;
        uint32_t src, dst;
    };
    // Mode 17 is unknown and gives the same factors as mode 0.
    const Case cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {17, 5, 6}};
    // Set beforehand to show that SetBlendMode writes the alpha factors along with the colour
    // factors but leaves this switch untouched.
    RenderStateManager::SetRenderState(RS_SeparateAlphaBlendEnable, 1);
    for (const Case& c : cases) {
        RenderStateManager::SetBlendMode(c.mode);
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_SrcBlend), c.src) << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_DestBlend), c.dst) << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_SrcBlendAlpha), c.src) << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_DestBlendAlpha), c.dst) << c.mode;
    }
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_SeparateAlphaBlendEnable), 1u);
}

TEST_F(RenderStateManagerTest, TextureFiltersOfAllStages)
{
    RenderStateManager::SetAllTextureFilters(false);
    for (uint32_t s = 0; s < 8; ++s) {
        EXPECT_EQ(RenderStateManager::GetSamplerState(s, SS_MagFilter), 0u);
        EXPECT_EQ(RenderStateManager::GetSamplerState(s, SS_MinFilter), 0u);
        // The mip filter becomes 1, not 0 like the other two, so turning filtering off doesn't
        // switch mip selection off with it.
        EXPECT_EQ(RenderStateManager::GetSamplerState(s, SS_MipFilter), 1u);
    }
}

TEST_F(RenderStateManagerTest, WriteRenderStatesGivesStatesOneTo35LittleEndian)
{
    RenderStateManager::SetRenderState(RS_StencilRef, 0x11223344);
    // 35 states of 4 bytes need 140 bytes, which the caller provides. Numbering starts at 1, so a
    // state's bytes begin at (state - 1) * 4, lowest byte first: 0x11223344 starts with 0x44 and
    // ends with 0x11.
    uint8_t out[140];
    RenderStateManager::WriteRenderStates(out);
    EXPECT_EQ(out[0], 0); // state 1: ztestenable 0
    EXPECT_EQ(out[(RS_ZFunc - 1) * 4], 4);
    EXPECT_EQ(out[(RS_StencilRef - 1) * 4 + 0], 0x44);
    EXPECT_EQ(out[(RS_StencilRef - 1) * 4 + 3], 0x11);
    EXPECT_EQ(out[(RS_DestBlendAlpha - 1) * 4], 6);
}

} // namespace
