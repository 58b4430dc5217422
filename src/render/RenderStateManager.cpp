/*
 * Keeps wanted render and sampler states beside the values last sent, with one dirty bit per
 * state, so that Flush passes on just the states marked dirty. Setters and PopState change wanted
 * values only; nothing reaches the device layer until Flush or ForceApply. The state stack saves
 * wanted values, and a pop runs them through the same dirty rule as the setters. Code that changes
 * dirty bits must also refresh g_RenderStatesDirty, the summary kept outside the state struct.
 */
#include "render/RenderStateManager.h"

#include "render/GRStateManager.h"
#include "render/RenderLog.h"

#include <cstring>

namespace {

// Sampler states are numbered stage * SamplerStateCount + state. The dirty bits fill two 64-bit
// words, so this product must not exceed 128.
constexpr int SamplerBits = SamplerStageCount * SamplerStateCount;

const uint32_t kRenderDefaults[RenderStateCount] = {
    0,          0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, 0 /* 0.0f */, 0x3F800000 /* 1.0f */,
    0,          0, 0, 0, 3, 15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 5, 6,
};

const uint32_t kSamplerDefaults[SamplerStateCount] = {1, 1, 1, 1, 1, 0 /* 0.0f */, 0x41800000 /* 16.0f */,
                                                      0 /* 0.0f */, 16, 2};

struct State
{
    uint64_t renderDirty;
    uint64_t samplerDirty[2];
    uint32_t appliedRender[RenderStateCount];
    uint32_t appliedSampler[SamplerBits];
    uint32_t wantedRender[RenderStateCount];
    uint32_t wantedSampler[SamplerBits];
    GPUStateStackEntry stack[GPUStateStackSize];
    int32_t depth;
};

State g; // zero-filled with the program

} // namespace

// Only zero or non-zero is meaningful: sampler changes are folded into bit 0, which is also the
// bit of render state 0.
uint64_t g_RenderStatesDirty = 0;

namespace {

void UpdateAnyDirty()
{
    g_RenderStatesDirty = g.renderDirty | ((g.samplerDirty[0] | g.samplerDirty[1]) ? 1u : 0u);
}

void SetSamplerBit(int j, bool on)
{
    // The low six bits of j pick the bit and the rest the word: j = 70 is bit 6 of word 1.
    uint64_t bit = 1ull << (j & 63);
    if (on)
        g.samplerDirty[j >> 6] |= bit;
    else
        g.samplerDirty[j >> 6] &= ~bit;
}

// Stores a wanted render value with the dirty rule; any dirty is not recomputed.
void StoreRender(int index, uint32_t value)
{
    // An unchanged value must leave the dirty bit alone: after Init wanted and applied are equal,
    // yet the bits are set because nothing has been sent.
    if (value == g.wantedRender[index]) return;
    // Going back to the applied value cancels the change: with 5 applied, setting 6 marks the
    // state dirty and setting 5 again clears the bit, so nothing is sent.
    if (value != g.appliedRender[index])
        g.renderDirty |= 1ull << index;
    else
        g.renderDirty &= ~(1ull << index);
    g.wantedRender[index] = value;
}

void StoreSampler(int j, uint32_t value)
{
    if (value == g.wantedSampler[j]) return;
    SetSamplerBit(j, value != g.appliedSampler[j]);
    g.wantedSampler[j] = value;
}

void SendSampler(int j)
{
    // Splits the flat index again: with ten states per stage, j = 23 is state 3 of stage 2. The
    // dirty bit stays set; the callers clear both words after their loop.
    GR_SetSamplerState(j / SamplerStateCount, j % SamplerStateCount, g.wantedSampler[j]);
    g.appliedSampler[j] = g.wantedSampler[j];
}

} // namespace

void RenderStateManager::Init()
{
    // Everything is marked dirty so that the first Flush sends the complete set, even though the
    // applied values already read as the defaults.
    g.renderDirty = ~0ull;
    g.samplerDirty[0] = g.samplerDirty[1] = ~0ull;
    // State 0 has no default applied here; its wanted value is set to whatever is stored as
    // applied.
    for (int i = 1; i < RenderStateCount; ++i) g.appliedRender[i] = g.wantedRender[i] = kRenderDefaults[i];
    g.wantedRender[0] = g.appliedRender[0];
    for (int j = 0; j < SamplerBits; ++j) g.appliedSampler[j] = g.wantedSampler[j] = kSamplerDefaults[j % SamplerStateCount];
    UpdateAnyDirty();
}

void RenderStateManager::Reset()
{
    // Dirty bits and stack depth go to zero as well, so a Flush right after this sends nothing;
    // Init is what marks the states for sending.
    std::memset(&g, 0, sizeof g);
    g_RenderStatesDirty = 0;
}

void RenderStateManager::SetRenderState(int index, uint32_t value)
{
    if (index < 0 || index >= RenderStateCount) return;
    if (value == g.wantedRender[index]) return;
    StoreRender(index, value);
    UpdateAnyDirty();
}

void RenderStateManager::SetSamplerState(uint32_t stage, uint32_t state, uint32_t value)
{
    if (stage >= SamplerStageCount || state >= SamplerStateCount) return;
    int j = static_cast<int>(stage * SamplerStateCount + state);
    if (value == g.wantedSampler[j]) return;
    StoreSampler(j, value);
    UpdateAnyDirty();
}

uint32_t RenderStateManager::GetRenderState(uint32_t index)
{
    // Returns the wanted value, which may still be waiting for a Flush; an index out of range
    // reads as 0.
    return index < RenderStateCount ? g.wantedRender[index] : 0;
}

uint32_t RenderStateManager::GetAppliedRenderState(uint32_t index)
{
    return index < RenderStateCount ? g.appliedRender[index] : 0;
}

uint32_t RenderStateManager::GetSamplerState(uint32_t stage, uint32_t state)
{
    if (stage >= SamplerStageCount || state >= SamplerStateCount) return 0;
    return g.wantedSampler[stage * SamplerStateCount + state];
}

uint32_t RenderStateManager::GetAppliedSamplerState(uint32_t stage, uint32_t state)
{
    if (stage >= SamplerStageCount || state >= SamplerStateCount) return 0;
    return g.appliedSampler[stage * SamplerStateCount + state];
}

void RenderStateManager::SetAllTextureFilters(bool linear)
{
    for (uint32_t stage = 0; stage < SamplerStageCount; ++stage) {
        SetSamplerState(stage, SS_MagFilter, linear ? 1 : 0);
        SetSamplerState(stage, SS_MinFilter, linear ? 1 : 0);
    }
}

void RenderStateManager::SetBlendMode(int mode)
{
    // Modes outside 1 to 3 keep this pair. The alpha factors below get the same pair as the colour
    // factors.
    uint32_t src = 5, dst = 6;
    switch (mode) {
    case 1: dst = 2; break;          // add
    case 2: dst = 4; break;          // max
    case 3: src = 1, dst = 4; break; // subtract
    default: break;                  // normal
    }
    SetRenderState(RS_SrcBlend, src);
    SetRenderState(RS_DestBlend, dst);
    SetRenderState(RS_SrcBlendAlpha, src);
    SetRenderState(RS_DestBlendAlpha, dst);
}

void RenderStateManager::SetLighting(bool on) { SetRenderState(RS_Lighting, on ? 1 : 0); }

void RenderStateManager::Flush()
{
    if (g.renderDirty) {
        for (int i = 0; i < RenderStateCount; ++i)
            if (g.renderDirty & (1ull << i)) {
                GR_SetRenderState(i, g.wantedRender[i]);
                g.appliedRender[i] = g.wantedRender[i];
            }
        // Clearing the whole word also drops the bits above the last state, which Init sets with
        // ~0.
        g.renderDirty = 0;
    }
    if (!g.samplerDirty[0] && !g.samplerDirty[1]) {
        g_RenderStatesDirty = 0;
        return;
    }
    for (int j = 0; j < SamplerBits; ++j)
        if (g.samplerDirty[j >> 6] & (1ull << (j & 63))) SendSampler(j);
    g.samplerDirty[0] = g.samplerDirty[1] = 0;
    g_RenderStatesDirty = 0;
}

void RenderStateManager::ForceApply()
{
    // Sends every state without looking at the dirty bits, for when the applied values no longer
    // describe what the device holds.
    g.renderDirty = ~0ull;
    g.samplerDirty[0] = g.samplerDirty[1] = ~0ull;
    for (int i = 0; i < RenderStateCount; ++i) {
        GR_SetRenderState(i, g.wantedRender[i]);
        g.appliedRender[i] = g.wantedRender[i];
    }
    for (int j = 0; j < SamplerBits; ++j) SendSampler(j);
    g.renderDirty = 0;
    g.samplerDirty[0] = g.samplerDirty[1] = 0;
    g_RenderStatesDirty = 0;
}

void RenderStateManager::PushState()
{
    // depth is the next slot to write. It stops at GPUStateStackSize - 1, so this index stays
    // inside the array even when pushes continue on a full stack.
    GPUStateStackEntry& e = g.stack[g.depth];
    std::memcpy(e.render, g.wantedRender, sizeof e.render);
    std::memcpy(e.sampler, g.wantedSampler, sizeof e.sampler);
    if (g.depth >= GPUStateStackSize - 1) {
        Render_Log("GPU state stack has run out of space\n");
        g.depth = GPUStateStackSize - 1;
    } else {
        ++g.depth;
    }
}

void RenderStateManager::PopState()
{
    if (g.depth < 1) {
        Render_Log("Attempting to drop below bottom of GPU state stack\n");
        g.depth = 0;
    } else {
        --g.depth;
    }
    const GPUStateStackEntry& e = g.stack[g.depth];
    // Values are compared with what was applied, not with what was pushed: a push, a change and a
    // pop without a Flush between them leave a previously clean state clean.
    for (int i = 0; i < RenderStateCount; ++i)
        if (e.render[i] != g.wantedRender[i]) StoreRender(i, e.render[i]);
    for (int j = 0; j < SamplerBits; ++j)
        if (e.sampler[j] != g.wantedSampler[j]) StoreSampler(j, e.sampler[j]);
    // StoreRender and StoreSampler leave the summary alone, so it is computed once here, after
    // both loops.
    UpdateAnyDirty();
}

// Forgets the saved levels without restoring them; the wanted values stay as they are.
void RenderStateManager::ClearStack() { g.depth = 0; }

int RenderStateManager::StackDepth() { return g.depth; }
uint64_t RenderStateManager::RenderDirty() { return g.renderDirty; }
uint64_t RenderStateManager::SamplerDirty(int word) { return (word == 0 || word == 1) ? g.samplerDirty[word] : 0; }

void RenderStateManager::WriteRenderStates(uint8_t out[35 * 4])
{
    // State 0 is left out, so state i starts at byte (i - 1) * 4, lowest byte first: 0x01020304 in
    // state 2 fills bytes 4 to 7 with 04 03 02 01.
    for (int i = 1; i < RenderStateCount; ++i) {
        uint32_t v = g.wantedRender[i];
        for (int b = 0; b < 4; ++b) out[(i - 1) * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
    }
}
