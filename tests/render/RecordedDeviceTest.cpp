// The device, frame and platform state code against the recording device: exact state
// descriptions, constant-buffer bytes and the device-loss paths.
#include "core/WindowMessages.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/window/HeadlessWindow.h"
#include "render/GRDevice.h"
#include "render/GRStateManager.h"
#include "render/MatrixStore.h"
#include "render/PlatformLights.h"
#include "render/PlatformTextures.h"
#include "render/RenderLog.h"
#include "render/RenderStateManager.h"
#include "render/VertexBuilder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

using namespace platform::gfx;

namespace {

// Holds each text that CaptureMessage receives through the message-box hook. SetUp empties it, so
// a test can check both the wording of a failure report and how many reports were made.
std::vector<std::string> g_messages;
void CaptureMessage(const char* text) { g_messages.emplace_back(text); }
void Quiet(const char*) {}

class RecordedDeviceTest : public ::testing::Test
{
protected:
    // The factory and the options must be in place before Start, because GR_D3D_Init creates the
    // device and the recording device is configured through NextOptions. Starting is left to the
    // tests: several change the options first, and some need to run code while no device exists.
    void SetUp() override
    {
        g_messages.clear();
        Render_SetLogSink(Quiet);
        WindowMessages_SetBox(CaptureMessage);
        SetDeviceFactory(CreateRecordingDevice);
        RecordingDevice::NextOptions() = RecordingDevice::Options{};
    }
    // Sets the frame target size before GR_D3D_Init and fetches the recording device after it,
    // since Last can only return the new device once the factory has run. The ASSERT macros return
    // from Start alone, not from the test that called it.
    void Start(uint32_t flags = 0, int32_t w = 320, int32_t h = 200)
    {
        platform::window::WindowDesc wd;
        wd.width = w;
        wd.height = h;
        window = platform::window::CreateHeadlessWindow(wd);
        GR_SetFrameTargetSize(w, h);
        ASSERT_TRUE(GR_D3D_Init(window.get(), w, h, flags));
        rec = RecordingDevice::Last();
        ASSERT_NE(rec, nullptr);
    }
    // Shuts the device down while its window still exists, then resets states, lights, matrices
    // and hooks, which are global and would otherwise carry over into the next test. Clearing
    // deviceLostReported matters because a reported device loss silences later failure reports,
    // and FailureReportTextAndDeviceLoss ends in that condition.
    void TearDown() override
    {
        Graphics_Shutdown();
        RenderStateManager::Reset();
        GR_ResetLights();
        GR_ResetMatrices();
        SetDeviceFactory(nullptr);
        WindowMessages_SetBox(nullptr);
        Render_SetLogSink(nullptr);
        RecordingDevice::NextOptions() = RecordingDevice::Options{};
        GR_Display().deviceLostReported = false;
    }

    // Sends pending engine states and applies the platform state as a built-in draw would.
    void ApplyStates(bool builtIn = true)
    {
        // Flush has to come first: it moves changed engine values into the mirror from which Apply
        // builds the state objects. With builtIn false the constant buffers are not updated and
        // their dirty bits stay set for a later built-in draw.
        RenderStateManager::Flush();
        GRStateManager::Apply(builtIn);
    }

    // Copies a T out of the recorded bytes at a byte offset; memcpy avoids any alignment demand on
    // that offset. An unknown buffer or a read past its end gives a zero T instead of failing, so
    // an expected zero alone doesn't prove that the buffer was written.
    template <typename T>
    T ReadBuffer(BufferHandle b, size_t offset)
    {
        const std::vector<uint8_t>* bytes = rec->GetBufferBytes(b);
        T v{};
        if (bytes && offset + sizeof(T) <= bytes->size()) std::memcpy(&v, bytes->data() + offset, sizeof(T));
        return v;
    }

    std::unique_ptr<platform::window::HeadlessWindow> window;
    // Borrowed, not owned. It keeps pointing at the device made by the latest Start, so a test
    // that forces a device rebuild must ask RecordingDevice::Last() again.
    RecordingDevice* rec = nullptr;
};

TEST_F(RecordedDeviceTest, StartUpRetriesWithoutTheNewestLevelAndFallsBackToWarp)
{
    // The two options force two separate fallbacks: the level list has to be offered again without
    // the entry the device doesn't know, and the driver has to change from hardware to Warp. The
    // single CreateSwapChain call shows that only the surviving device got a swap chain.
    RecordingDevice::NextOptions().refuseUnknownLevels = true;
    RecordingDevice::NextOptions().failHardware = true;
    Start();
    EXPECT_EQ(rec->Driver(), DriverType::Warp);
    EXPECT_EQ(GR_Display().featureLevel, feature::Level_11_0);
    EXPECT_EQ(rec->CountCalls("CreateSwapChain"), 1u);
    EXPECT_EQ(GR_Display().swapChainWidth, 320);
    EXPECT_EQ(GR_Display().drawingWidth, 320);
}

TEST_F(RecordedDeviceTest, AStartUpWithoutADeviceOrSwapChainFails)
{
    // Neither driver gives a device, or the device gives no swap chain: nothing drawn could ever be shown, so
    // the start-up reports failure instead of running on without one.
    struct Case
    {
        const char* what;
        DeviceFactory factory;
        bool failSwapChain;
    };
    const Case cases[] = {
        {"no device",
         [](DriverType, const uint32_t*, uint32_t, platform::window::Window*, std::unique_ptr<Device>* out,
            uint32_t*) {
             // Fails for whatever driver type is asked for, so the fallback to the second driver
             // can't succeed either.
             out->reset();
             return result::Fail;
         },
         false},
        {"no swap chain", CreateRecordingDevice, true},
        {"both made", CreateRecordingDevice, false},
    };
    // The third case is the control: the same steps with nothing failing must succeed, which shows
    // that the first two fail for the stated reason and not because of the set-up.
    for (const Case& c : cases) {
        SetDeviceFactory(c.factory);
        RecordingDevice::NextOptions().failSwapChain = c.failSwapChain;
        platform::window::WindowDesc wd;
        wd.width = 320;
        wd.height = 200;
        window = platform::window::CreateHeadlessWindow(wd);
        GR_SetFrameTargetSize(320, 200);
        // The lambda converts to a plain function pointer, so comparing it with
        // CreateRecordingDevice tells whether this case can produce a device at all.
        const bool expected = c.factory == CreateRecordingDevice && !c.failSwapChain;
        EXPECT_EQ(GR_D3D_Init(window.get(), 320, 200, 0), expected) << c.what;
        // Needed after failed start-ups too, so that the next round begins with no device left and
        // the old window is replaced only after shutdown. Resetting the options keeps
        // failSwapChain from leaking into the next case.
        Graphics_Shutdown();
        RecordingDevice::NextOptions() = RecordingDevice::Options{};
    }
    SetDeviceFactory(CreateRecordingDevice);
}

TEST_F(RecordedDeviceTest, StateDescriptionsFollowTheMappingTable)
{
    Start();
    // Applies the defaults first, so the objects examined below come from the changes that follow
    // and not from the initial state where everything is dirty.
    ApplyStates();
    RenderStateManager::SetRenderState(RS_SrcBlendAlpha, 3);  // source colour: alpha uses source alpha
    RenderStateManager::SetRenderState(RS_DestBlendAlpha, 10); // inverse dest colour -> inverse dest alpha
    RenderStateManager::SetRenderState(RS_DestBlend, 12);      // not a factor -> zero
    // Only four channel bits exist in the write mask, so 0x1F must arrive as 0xF. The comparison
    // and stencil values below are chosen the same way: 0 and 9 lie just outside the accepted
    // range and must map to a fixed fallback.
    RenderStateManager::SetRenderState(RS_ColorWriteEnable, 0x1F);
    RenderStateManager::SetRenderState(RS_ZFunc, 0);
    RenderStateManager::SetRenderState(RS_StencilFunc, 9);
    RenderStateManager::SetRenderState(RS_StencilPass, 9);
    RenderStateManager::SetRenderState(RS_StencilFail, 3);
    RenderStateManager::SetRenderState(RS_StencilMask, 0x1234);
    RenderStateManager::SetRenderState(RS_StencilRef, 7);
    RenderStateManager::SetRenderState(RS_CullMode, 3);
    RenderStateManager::SetRenderState(RS_FillMode, 2);
    ApplyStates();
    const BlendDesc* b = rec->GetBlendDesc(GRStateManager::BlendStateObject());
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->target[0].blendEnable);
    // RS_SrcBlend was not set here, so this is the default factor 5, source alpha. It shows that
    // changing the alpha factors leaves the colour factor alone.
    EXPECT_EQ(b->target[0].srcBlend, Blend::SrcAlpha);
    EXPECT_EQ(b->target[0].destBlend, Blend::Zero);
    EXPECT_EQ(b->target[0].srcBlendAlpha, Blend::SrcAlpha);
    EXPECT_EQ(b->target[0].destBlendAlpha, Blend::InvDestAlpha);
    EXPECT_EQ(b->target[0].writeMask, 0xF);
    const DepthStencilDesc* d = rec->GetDepthStencilDesc(GRStateManager::DepthStencilStateObject());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->depthFunc, Comparison::Always);
    // One set of stencil states feeds both faces, so function and pass operation are read from the
    // front face and the fail operation from the back face. Function 9 falls back to Always and
    // operation 9 to Keep.
    EXPECT_EQ(d->frontFace.func, Comparison::Always);
    EXPECT_EQ(d->frontFace.passOp, StencilOp::Keep);
    EXPECT_EQ(d->backFace.failOp, StencilOp::Replace);
    // The description has room for eight mask bits, so only the low byte of 0x1234 remains. The
    // reference value is not part of the description and is therefore checked in the bound state.
    EXPECT_EQ(d->stencilReadMask, 0x34);
    EXPECT_EQ(rec->GetBound().stencilRef, 7u);
    const RasterizerDesc* r = rec->GetRasterizerDesc(GRStateManager::RasterizerStateObject());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->cullMode, CullMode::None);
    EXPECT_EQ(r->fillMode, FillMode::Wireframe);
    EXPECT_FALSE(r->frontCounterClockwise);
    // Scissoring is on although no state above asked for it, since the cull and screen rectangles
    // rely on the scissor being in effect.
    EXPECT_TRUE(r->scissorEnable);

    // Covers the upper end of the depth function range, where 9 falls back to Always just as 0
    // did. Source factor 14 selects the constant blend factor, which is bound as four zeros.
    RenderStateManager::SetRenderState(RS_ZFunc, 9);
    RenderStateManager::SetRenderState(RS_CullMode, 1);
    RenderStateManager::SetRenderState(RS_SrcBlend, 14);
    ApplyStates();
    EXPECT_EQ(rec->GetDepthStencilDesc(GRStateManager::DepthStencilStateObject())->depthFunc, Comparison::Always);
    EXPECT_EQ(rec->GetRasterizerDesc(GRStateManager::RasterizerStateObject())->cullMode, CullMode::Front);
    EXPECT_EQ(rec->GetBlendDesc(GRStateManager::BlendStateObject())->target[0].srcBlend, Blend::BlendFactor);
    for (float f : rec->GetBound().blendFactor) EXPECT_EQ(f, 0.0f);
}

TEST_F(RecordedDeviceTest, OnlyDirtyGroupsAreRecreated)
{
    Start();
    ApplyStates();
    rec->ClearCalls();
    // Calls Apply without a Flush and with no pending changes: not one device call may result, not
    // even a repeated bind.
    GRStateManager::Apply(true);
    EXPECT_TRUE(rec->Calls().empty());
    // Blending is enabled by default, so writing 0 is a real change. A value equal to the applied
    // one would leave the group clean and no blend state would be created.
    RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 0);
    ApplyStates();
    EXPECT_EQ(rec->CountCalls("CreateBlendState"), 1u);
    EXPECT_EQ(rec->CountCalls("CreateDepthStencilState"), 0u);
    EXPECT_EQ(rec->CountCalls("CreateRasterizerState"), 0u);
    EXPECT_EQ(rec->CountCalls("UpdateSubresource"), 0u);
}

TEST_F(RecordedDeviceTest, FogBuffersCarryScaleColourAndAlphaReference)
{
    Start();
    RenderStateManager::SetRenderState(RS_FogEnable, 1);
    RenderStateManager::SetRenderState(RS_FogColor, 0x00FF8040);
    RenderStateManager::SetRenderState(RS_AlphaTestEnable, 1);
    RenderStateManager::SetRenderState(RS_AlphaRef, 51);
    float start = 10.0f, end = 10.0f;
    uint32_t bits;
    // Render states are stored as 32-bit integers, so a float is passed by its bit pattern. A
    // numeric cast would store 10 instead of the bits of 10.0f.
    std::memcpy(&bits, &start, 4);
    RenderStateManager::SetRenderState(RS_FogStart, bits);
    std::memcpy(&bits, &end, 4);
    RenderStateManager::SetRenderState(RS_FogEnd, bits);
    ApplyStates();
    // The vertex fog buffer sits in slot 1, behind the matrices in slot 0, with the enable flag at
    // byte 4, the start at 8 and the scale at 12. The scale is 1 / (end - start), which equal
    // distances would turn into a division by zero, hence the fixed value 1.
    BufferHandle vfog = GRStateManager::VertexFogBuffer();
    EXPECT_EQ(rec->GetBound().vsBuffers[1], vfog);
    EXPECT_EQ(ReadBuffer<uint32_t>(vfog, 4), 1u);
    EXPECT_FLOAT_EQ(ReadBuffer<float>(vfog, 8), 10.0f);
    EXPECT_FLOAT_EQ(ReadBuffer<float>(vfog, 12), 1.0f) << "fog end equal to fog start gives a scale of 1";
    BufferHandle pfog = GRStateManager::PixelFogBuffer();
    EXPECT_EQ(rec->GetBound().psBuffers[0], pfog);
    EXPECT_EQ(rec->GetBufferDesc(pfog)->byteWidth, 32u);
    EXPECT_EQ(ReadBuffer<uint32_t>(pfog, 0), 1u);
    // Red is the lowest byte of the packed colour: 0x00FF8040 gives red 0x40, green 0x80 and blue
    // 0xFF, each divided by 255. The alpha reference is scaled likewise, so 51 becomes 51 / 255 =
    // 0.2.
    EXPECT_FLOAT_EQ(ReadBuffer<float>(pfog, 4), 0x40 / 255.0f);
    EXPECT_FLOAT_EQ(ReadBuffer<float>(pfog, 8), 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(ReadBuffer<float>(pfog, 12), 1.0f);
    EXPECT_EQ(ReadBuffer<uint32_t>(pfog, 16), 1u);
    EXPECT_FLOAT_EQ(ReadBuffer<float>(pfog, 20), 0.2f);

    // With start 10 and end 30 the distance is 20, so the normal path gives 1 / 20. Changing only
    // the end must be enough to refresh the buffer.
    end = 30.0f;
    std::memcpy(&bits, &end, 4);
    RenderStateManager::SetRenderState(RS_FogEnd, bits);
    ApplyStates();
    EXPECT_FLOAT_EQ(ReadBuffer<float>(vfog, 12), 1.0f / 20.0f);
}

// Fog off, the built-in pairs pass no fog factor between their stages (the pixel stage then takes what textured
// drawing usually takes, and the software rasteriser shares its triangle set-up); fog on, both stages carry it.
TEST_F(RecordedDeviceTest, BuiltInDrawsCarryTheFogFactorOnlyWhileFogIsOn)
{
    Start();
    const struct
    {
        int stride; // 16: the position-colour pair, 24: the textured one
        bool fog;
    } cases[] = {{16, false}, {16, true}, {24, false}, {24, true}, {16, false}};
    // The cases run on one device, so each must undo the choice of the one before. The last
    // repeats the first after fog was on, which would expose a shader pair that stays selected.
    for (const auto& c : cases) {
        RenderStateManager::SetRenderState(RS_FogEnable, c.fog ? 1u : 0u);
        VertexBuilder_Flush(); // the state takes effect
        rec->ClearCalls();
        void* v = VertexBuilder_Alloc(pr_trianglelist, nullptr, c.stride, 3);
        ASSERT_NE(v, nullptr);
        // Zeroed vertices are enough, because only the chosen shaders and the fog flag are
        // examined, not what is drawn.
        std::memset(v, 0, static_cast<size_t>(c.stride) * 3);
        VertexBuilder_Flush();
        // Exactly one draw must have happened, otherwise the shaders bound now need not be the
        // ones used for these vertices.
        ASSERT_EQ(rec->CountCalls("Draw"), 1u) << c.stride;
        const std::string vs = rec->GetShaderSource(rec->GetBound().vs.id);
        const std::string ps = rec->GetShaderSource(rec->GetBound().ps.id);
        EXPECT_EQ(vs.find("out float v_fog;") != std::string::npos, c.fog) << c.stride << vs;
        EXPECT_EQ(ps.find("in float v_fog;") != std::string::npos, c.fog) << c.stride << ps;
        EXPECT_EQ(ps.find("sampler2D") != std::string::npos, c.stride == 24) << "the pair the stride chooses";
        EXPECT_EQ(ReadBuffer<uint32_t>(GRStateManager::PixelFogBuffer(), 0), c.fog ? 1u : 0u);
    }
}

TEST_F(RecordedDeviceTest, MatricesBufferHoldsWorldWorldViewAndTheFullProduct)
{
    Start();
    Matrix44 world, view, projection, wv, wvp;
    // The world matrix combines translation, rotation and scale, and the view adds an offset. With
    // such unlike matrices, a product taken in the wrong order gives different numbers.
    Matrix44_BuildTransform(&world, 1, 2, 3, 0, 0, 30, 2, 2, 2);
    Matrix44_BuildTransform(&view, -5, 0, 0, 0, 0, 0, 1, 1, 1);
    Matrix44_BuildOrtho(&projection, 320, -200, 1, 32000);
    GR_SetMatrices(&world, &view, &projection);
    ApplyStates();
    Matrix44_Multiply(&wv, world, view);
    Matrix44_Multiply(&wvp, wv, projection);
    BufferHandle m = GRStateManager::MatricesBuffer();
    // Three matrices of 16 floats make 3 * 64 = 192 bytes: world at byte 0, world-view at 64 and
    // the full product at 128.
    ASSERT_EQ(rec->GetBufferDesc(m)->byteWidth, 192u);
    EXPECT_EQ(rec->GetBound().vsBuffers[0], m);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(ReadBuffer<float>(m, i * 4), world.m[i]);
        EXPECT_FLOAT_EQ(ReadBuffer<float>(m, 64 + i * 4), wv.m[i]);
        // The full product is compared with a tolerance because a different grouping of the
        // multiplications may round differently.
        EXPECT_NEAR(ReadBuffer<float>(m, 128 + i * 4), wvp.m[i], 1e-6f);
    }
    // Only the projection: world-view stays, the product follows.
    Matrix44 p2;
    Matrix44_BuildOrtho(&p2, 100, 100, 1, 10);
    // A null pointer leaves that matrix as it is. World-view doesn't depend on the projection, so
    // it must stay equal bit for bit, while the full product has to be recalculated from it.
    GR_SetMatrices(nullptr, nullptr, &p2);
    Matrix44_Multiply(&wvp, wv, p2);
    EXPECT_EQ(std::memcmp(&GR_GetStoredMatrix(MATRIX_WORLD_VIEW), &wv, sizeof wv), 0);
    EXPECT_NEAR(GR_GetStoredMatrix(MATRIX_WORLD_VIEW_PROJECTION).m[0], wvp.m[0], 1e-6f);
}

TEST_F(RecordedDeviceTest, LightsBufferFillsEnabledSlotsOnly)
{
    Start();
    GR_SetAmbientLight(0x0000FF);
    GR_SetDirectionalLight(1, 0, 0, 1, 0x00FF00);
    GR_EnableLight(1, true);
    GR_SetPointLight(2, 10, 20, 30, 50, 0xFF0000);
    GR_EnableLight(2, true);
    GR_SetPointLight(3, 1, 1, 1, 5, 0xFFFFFF); // not enabled
    ApplyStates();
    BufferHandle l = GRStateManager::LightsBuffer();
    // The layout is 16 bytes of ambient colour, eight directional slots of 32 bytes and eight
    // point slots of 32 bytes: 16 + 256 + 256 = 528. The point lights therefore start at byte 272,
    // and point slot 2 lies at 272 + 64 = 336.
    ASSERT_EQ(rec->GetBufferDesc(l)->byteWidth, 528u);
    EXPECT_FLOAT_EQ(ReadBuffer<float>(l, 0), 1.0f);
    EXPECT_FLOAT_EQ(ReadBuffer<float>(l, 12), 1.0f);
    const size_t dir1 = 16 + 1 * 32, point2 = 272 + 2 * 32, point3 = 272 + 3 * 32, dir0 = 16;
    // In a directional slot the direction comes first and the colour starts 16 bytes in, so green
    // is at 20. In a point slot the position comes first, the range follows at 12, and blue is at
    // 24.
    EXPECT_FLOAT_EQ(ReadBuffer<float>(l, dir1 + 8), 1.0f);
    EXPECT_FLOAT_EQ(ReadBuffer<float>(l, dir1 + 20), 1.0f); // green
    EXPECT_FLOAT_EQ(ReadBuffer<float>(l, point2 + 0), 10.0f);
    EXPECT_FLOAT_EQ(ReadBuffer<float>(l, point2 + 12), 50.0f);
    EXPECT_FLOAT_EQ(ReadBuffer<float>(l, point2 + 24), 1.0f); // blue
    // Slots that aren't enabled still get defined contents. Point slot 3 has parameters but was
    // never enabled, and directional slot 0 was never set; both must hold the same filler.
    const float unused[8] = {0, 1, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(ReadBuffer<float>(l, point3 + i * 4), unused[i]);
        EXPECT_FLOAT_EQ(ReadBuffer<float>(l, dir0 + i * 4), unused[i]);
    }
}

TEST_F(RecordedDeviceTest, UserShaderDrawsLeaveTheBuiltInBuffersPending)
{
    Start();
    ApplyStates();
    // Four bits are set here, and the built-in apply below answers them with four buffer updates.
    // The cull change adds a group that user-shader draws do need, so that one is handled at once
    // and its bit cleared, leaving exactly 0x7001.
    GR_SetDirty(0x7001);
    RenderStateManager::SetRenderState(RS_CullMode, 2);
    rec->ClearCalls();
    ApplyStates(false);
    EXPECT_EQ(rec->CountCalls("UpdateSubresource"), 0u);
    EXPECT_EQ(rec->CountCalls("CreateRasterizerState"), 1u);
    EXPECT_EQ(GR_GetDirty(), 0x7001u);
    ApplyStates(true);
    EXPECT_EQ(rec->CountCalls("UpdateSubresource"), 4u);
    EXPECT_EQ(GR_GetDirty(), 0u);
}

// A kept draw holds the vertices it read and both stages' first constant buffers as they were at the draw, so a
// replay draws with a user shader's own uniforms even when the buffers change afterwards.
TEST_F(RecordedDeviceTest, AKeptDrawHoldsItsVerticesAndBothStagesConstantsAsTheyWere)
{
    Start();
    const float vertices[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t vertexBlock[4] = {1, 2, 3, 4}, pixelBlock[4] = {9, 8, 7, 6}, later[4] = {0, 0, 0, 0};
    BufferHandle vb, vc, pc;
    ASSERT_EQ(rec->CreateBuffer(BufferDesc{sizeof vertices, Usage::Default, Bind_VertexBuffer, 0}, vertices, &vb),
              result::Ok);
    ASSERT_EQ(rec->CreateBuffer(BufferDesc{4, Usage::Default, Bind_ConstantBuffer, 0}, vertexBlock, &vc), result::Ok);
    ASSERT_EQ(rec->CreateBuffer(BufferDesc{4, Usage::Default, Bind_ConstantBuffer, 0}, pixelBlock, &pc), result::Ok);
    // The stride and the offset are both 8 bytes. Starting at vertex 1, the draw reads from 8 + 1
    // * 8 = 16 and takes 2 * 8 = 16 bytes, which are the last four floats.
    rec->IASetVertexBuffer(vb, 8, 8);
    rec->VSSetConstantBuffers(0, 1, &vc);
    rec->PSSetConstantBuffers(0, 1, &pc);
    rec->ClearKeptDraws();
    rec->KeepDraws(true);
    rec->Draw(2, 1); // vertices 1 and 2 after the 8-byte offset: bytes 16 to 32
    rec->KeepDraws(false);
    // Overwriting both buffers after the draw is the real check: a record that merely referred to
    // the buffers would now show zeros.
    rec->UpdateSubresource(vc.id, 0, nullptr, later, 0);
    rec->UpdateSubresource(pc.id, 0, nullptr, later, 0);
    rec->Draw(2, 0); // not kept
    ASSERT_EQ(rec->KeptDraws().size(), 1u);
    const RecordingDevice::DrawRecord& d = rec->KeptDraws()[0];
    ASSERT_EQ(d.vertices.size(), 16u);
    EXPECT_EQ(std::memcmp(d.vertices.data(), &vertices[4], 16), 0);
    EXPECT_EQ(d.vertexConstants, std::vector<uint8_t>(vertexBlock, vertexBlock + 4));
    EXPECT_EQ(d.pixelConstants, std::vector<uint8_t>(pixelBlock, pixelBlock + 4));
}

TEST_F(RecordedDeviceTest, SamplersWaitForABoundTextureAndAreMadeOnce)
{
    Start(GRInit_Interpolate);
    ApplyStates();
    RenderStateManager::SetSamplerState(1, SS_AddressU, 0);
    // Mip filter 0 removes the mip part of the combined filter, which is why only the two linear
    // flags for minifying and magnifying are expected later. Both come from starting with
    // GRInit_Interpolate.
    RenderStateManager::SetSamplerState(1, SS_MipFilter, 0);
    rec->ClearCalls();
    ApplyStates();
    EXPECT_EQ(rec->CountCalls("CreateSamplerState"), 0u) << "no texture on stage 1 yet";

    GRTexture* tex = GR_Texture_Create(4, 4, 0, 0, GRFormat_RGBA8);
    // Binding the texture releases the pending sampler of stage 1, although no sampler state has
    // changed since the last apply.
    GR_Texture_Set(1, tex);
    ApplyStates();
    ASSERT_EQ(rec->CountCalls("CreateSamplerState"), 1u);
    const SamplerDesc* s = rec->GetSamplerDesc(GRStateManager::SamplerObject(1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->filter, filter::MinLinear | filter::MagLinear);
    EXPECT_EQ(s->addressU, AddressMode::Wrap);
    EXPECT_EQ(s->addressV, AddressMode::Clamp);
    EXPECT_EQ(s->addressW, AddressMode::Clamp);
    EXPECT_FLOAT_EQ(s->maxLod, 16.0f);
    EXPECT_EQ(s->maxAnisotropy, 16u);
    EXPECT_EQ(rec->GetBound().samplers[1], GRStateManager::SamplerObject(1));
    EXPECT_EQ(rec->Calls().back().name, "PSSetSamplers");
    EXPECT_EQ(rec->Calls().back().args[1], 2u) << "bound up to the highest processed stage";

    // Done stages are clean: the next draws create nothing, also after a failed creation.
    rec->ClearCalls();
    ApplyStates();
    EXPECT_EQ(rec->CountCalls("CreateSamplerState"), 0u);
    // A failed creation must still clear the stage's dirty bit. Otherwise every following draw
    // would try again and report again. The mip filter is changed only to make the stage dirty,
    // and the single message shows that the failure was reported once.
    rec->FailNext("CreateSamplerState", result::OutOfMemory);
    RenderStateManager::SetSamplerState(1, SS_MipFilter, 2);
    ApplyStates();
    EXPECT_EQ(rec->CountCalls("CreateSamplerState"), 1u);
    EXPECT_EQ(GR_GetDirty() & GRDirty_Samplers, 0u);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_NE(g_messages[0].find("HRESULT: 0x8007000e"), std::string::npos);
    ApplyStates();
    EXPECT_EQ(rec->CountCalls("CreateSamplerState"), 1u);
    GR_Texture_Free(tex);
}

TEST_F(RecordedDeviceTest, FeatureLevel93SamplersHaveNoMaximumLevel)
{
    // The level must be limited before Start, since it is negotiated while the device is created.
    // At level 9.3 the sampler's default maximum of 16 is replaced by FLT_MAX.
    RecordingDevice::NextOptions().highestLevel = feature::Level_9_3;
    Start();
    EXPECT_EQ(GR_Display().featureLevel, feature::Level_9_3);
    GRTexture* tex = GR_Texture_Create(4, 4, 0, 0, GRFormat_RGBA8);
    GR_Texture_Set(0, tex);
    ApplyStates();
    const SamplerDesc* s = rec->GetSamplerDesc(GRStateManager::SamplerObject(0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->maxLod, FLT_MAX);
    GR_Texture_Free(tex);
}

TEST_F(RecordedDeviceTest, PresentDeviceResetOrRemovedRebuildsTheDevice)
{
    for (Result failure : {result::DeviceReset, result::DeviceRemoved}) {
        Start();
        ASSERT_TRUE(Start_Frame());
        // Only the next present fails. End_Frame handles that by rebuilding the device and still
        // returns true, so the caller sees no error.
        rec->FailNext("SwapChain.Present", failure);
        ASSERT_TRUE(End_Frame(true));
        // Last is asked again because rec still refers to the device that was replaced. The failed
        // present was recorded there, so the new device starts with a count of 0.
        RecordingDevice* fresh = RecordingDevice::Last();
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->CountCalls("SwapChain.Present"), 0u) << "a new device was made";
        EXPECT_EQ(fresh->CountCalls("CreateSwapChain"), 1u);
        EXPECT_EQ(fresh->CountCalls("CreateVertexShader"), 8u) << "every built-in pair again, in both its forms";
        EXPECT_NE(GR_GetFrameTarget(), nullptr);
        EXPECT_EQ(GR_GetDirty(), static_cast<uint32_t>(GRDirty_All)) << "every state group is dirty again";
        ASSERT_TRUE(Start_Frame());
        EXPECT_TRUE(End_Frame(true));
        EXPECT_EQ(fresh->CountCalls("SwapChain.Present"), 1u);
        // Shuts down inside the loop so that the second failure code starts from nothing instead
        // of from the device rebuilt for the first.
        Graphics_Shutdown();
    }
}

TEST_F(RecordedDeviceTest, FrameBindsTheFrameTargetAndBlitsIt)
{
    Start(GRInit_VSync);
    ASSERT_TRUE(Start_Frame());
    const RecordingDevice::Bound& b = rec->GetBound();
    // A view and its texture have different ids, so the bound view is traced back to the texture
    // it shows before comparing.
    EXPECT_EQ(rec->GetViewTarget(b.targets[0].id), GR_GetFrameTarget()->gpu->texture.id);
    rec->ClearCalls();
    ASSERT_TRUE(End_Frame(true));
    EXPECT_EQ(rec->CountCalls("Draw"), 1u);
    // The state at the blit's draw call.
    const auto& calls = rec->Calls();
    size_t draw = 0;
    while (draw < calls.size() && calls[draw].name != "Draw") ++draw;
    ASSERT_LT(draw, calls.size());
    // Finds the last call of a given name before the draw, which is the one in effect when it
    // runs. The test i-- > 0 compares before decrementing, so the unsigned index never wraps, and
    // a draw at index 0 yields null.
    auto lastBefore = [&](const char* name) -> const RecordingDevice::Call* {
        for (size_t i = draw; i-- > 0;)
            if (calls[i].name == name) return &calls[i];
        return nullptr;
    };
    const RecordingDevice::Call* topo = lastBefore("IASetPrimitiveTopology");
    const RecordingDevice::Call* vb = lastBefore("IASetVertexBuffer");
    const RecordingDevice::Call* srv = lastBefore("PSSetShaderResources");
    const RecordingDevice::Call* rt = lastBefore("OMSetRenderTargets");
    ASSERT_TRUE(topo && vb && srv && rt);
    EXPECT_EQ(topo->args[0], static_cast<uint64_t>(Topology::TriangleStrip));
    // Vertices of 24 bytes are the textured format. The blit reads the frame target through slot 0
    // and writes to the back buffer, so source and destination are never the same texture.
    EXPECT_EQ(vb->args[1], 24u);
    EXPECT_EQ(srv->args[0], 0u);
    EXPECT_EQ(rec->GetViewTarget(static_cast<uint32_t>(srv->args[2])), GR_GetFrameTarget()->gpu->texture.id);
    EXPECT_EQ(rt->args[1], GR_Display().backBufferView.id);
    // Afterwards the frame target is the colour target again.
    EXPECT_EQ(rec->GetViewTarget(rec->GetBound().targets[0].id), GR_GetFrameTarget()->gpu->texture.id);
    const auto& present = rec->Calls().back();
    EXPECT_EQ(present.name, "SwapChain.Present");
    EXPECT_EQ(present.args[0], 1u) << "vsync gives a sync interval of 1";
    // The frame's own state survives the blit.
    EXPECT_TRUE(GR_GetStateMirror().blendEnable);
    EXPECT_TRUE(End_Frame(false));
}

// Lives at namespace scope so that the pump lambda can count without a capture and still convert
// to a plain function pointer.
int g_pumps = 0;

TEST_F(RecordedDeviceTest, FirstPresentShowsTheWindowTenTimesOrOnce)
{
    Start();
    g_pumps = 0;
    WindowMessages_SetPump([] { ++g_pumps; });
    GR_Display().firstShowPending = true;
    Start_Frame();
    End_Frame(true);
    EXPECT_EQ(window->ShowCount(), 10);
    EXPECT_EQ(g_pumps, 10) << "pending messages are processed after each show";
    // TearDown doesn't clear the pump, so it is removed here. The second frame then shows that the
    // pending flag was used up: the count stays at 10.
    WindowMessages_SetPump(nullptr);
    Start_Frame();
    End_Frame(true);
    EXPECT_EQ(window->ShowCount(), 10);
    // The new Start creates another window, whose show count begins at 0, so the 1 below is due to
    // GRInit_ShowOnce alone.
    Graphics_Shutdown();
    Start(GRInit_ShowOnce);
    GR_Display().firstShowPending = true;
    Start_Frame();
    End_Frame(true);
    EXPECT_EQ(window->ShowCount(), 1);
}

TEST_F(RecordedDeviceTest, NoDeviceMeansFrameFunctionsReturnFalse)
{
    // Start is deliberately not called: the frame functions must cope with having no device at
    // all, both before any start-up and after a failed one.
    EXPECT_EQ(GR_D3D_Device(), nullptr);
    EXPECT_FALSE(Start_Frame());
    EXPECT_FALSE(End_Frame(true));
    RecordingDevice::NextOptions().highestLevel = 0x1000; // supports no level
    platform::window::WindowDesc wd;
    window = platform::window::CreateHeadlessWindow(wd);
    EXPECT_FALSE(GR_D3D_Init(window.get(), 640, 480, 0)) << "a start-up without a device must fail";
    EXPECT_FALSE(Start_Frame());
}

TEST_F(RecordedDeviceTest, MultisampleCountMustBeASupportedCount)
{
    // The support mask uses the count itself as the bit, so 2 and 4 give 6. A plain mask test
    // would wrongly accept 3, 6, 12 and -2, which all share bits with 6 but are not supported
    // counts. Anything refused sets the count to 0.
    RecordingDevice::NextOptions().multisampleCounts = 2 | 4;
    Start();
    EXPECT_EQ(GR_Display().multisampleSupport, 6u);
    struct Case
    {
        int32_t n, expect;
    };
    for (Case c : {Case{4, 4}, Case{2, 2}, Case{3, 0}, Case{6, 0}, Case{12, 0}, Case{8, 0}, Case{0, 0}, Case{-2, 0}}) {
        GR_SetMultisampleCount(c.n);
        EXPECT_EQ(GR_Display().multisampleCount, c.expect) << c.n;
    }
}

TEST_F(RecordedDeviceTest, ScreenSizeIsClampedAndASecondEqualCallDoesNothing)
{
    Start(0, 320, 200);
    // Each axis is clamped separately to the size given at start-up: 1000 becomes 320, while 100
    // fits. Viewport and scissor follow immediately. The later call asks for 320 by 100, which is
    // already the current size, so no viewport is sent.
    Graphics_SetScreenSize(1000, 100);
    int32_t w, h;
    Graphics_GetScreenSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(rec->GetBound().viewport.height, 100.0f);
    EXPECT_EQ(rec->GetBound().scissor.bottom, 100);
    rec->ClearCalls();
    Graphics_SetScreenSize(320, 100);
    EXPECT_EQ(rec->CountCalls("RSSetViewport"), 0u);
}

TEST_F(RecordedDeviceTest, CullRectangles)
{
    struct Case
    {
        float x, y, w, h, angle;
        int32_t rect[4];
    };
    // Unrotated rectangles are widened outwards: 10.5 to 110.5 becomes 9 to 111. An angle of
    // 0.0005 still counts as none. Rotated ones use the box around the turned rectangle, cut
    // towards zero: for 200 by 100 at 30 degrees, half the width is 100 * 0.866 + 50 * 0.5 =
    // 111.6, so around centre 100 it runs from -11.6 to 211.6, giving -11 and 211.
    const Case cases[] = {
        {10.5f, 20.25f, 100, 50, 0.0f, {9, 19, 111, 71}},
        {10.5f, 20.25f, 100, 50, 0.0005f, {9, 19, 111, 71}},
        {0, 0, 100, 100, 90.0f, {0, 0, 100, 100}},
        {0, 0, 200, 100, 30.0f, {-11, -43, 211, 143}},
        {5, 5, 200, 100, -30.0f, {-6, -38, 216, 148}},
    };
    for (const Case& c : cases) {
        int32_t r[4];
        Graphics_ComputeCullRect(c.x, c.y, c.w, c.h, c.angle, r);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i], c.rect[i]) << "angle " << c.angle << " edge " << i;
    }
}

TEST_F(RecordedDeviceTest, CullBoundsUseTheInverseWorldOrTheSingularWorldItself)
{
    Start(0, 320, 200);
    Graphics_SetCullView(0, 0, 100, 50, 0);
    Matrix44 world;
    Matrix44_BuildTransform(&world, 10, 0, 0, 0, 0, 0, 2, 2, 1);
    GR_SetMatrixDirtyCull(MATRIX_WORLD, world);
    Graphics_UpdateCullRect();
    // Points into the display record itself, so the same pointer shows the result of each later
    // update.
    const int32_t* b = GR_Display().cullBounds;
    // The rectangle (0, 0, 100, 50) mapped back: x' = (x - 10) / 2, y' = y / 2.
    EXPECT_EQ(b[0], -5);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 45);
    EXPECT_EQ(b[3], 25);
    // A y scale of 0 makes the matrix impossible to invert, so the rectangle is mapped forwards
    // through the world matrix: x runs from 0 to 100 * 2 = 200, and both y edges become 0.
    Matrix44 singular = Matrix44::Identity();
    singular.at(0, 0) = 2;
    singular.at(1, 1) = 0;
    GR_SetMatrixDirtyCull(MATRIX_WORLD, singular);
    Graphics_UpdateCullRect();
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[2], 200);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[3], 0);
    // Without the dirty flag nothing is recomputed.
    GR_Display().cullBounds[0] = 12345;
    Graphics_UpdateCullRect();
    EXPECT_EQ(b[0], 12345);
}

TEST_F(RecordedDeviceTest, FailureReportTextAndDeviceLoss)
{
    // Reported before any device exists, so the text has no device-loss part. The path is cut down
    // to its last separator, which stays in the text; the later call checks the same for
    // backslashes.
    GR_D3D_CheckResult(result::Fail, "GR_D3D_Device->CreateBuffer", "/src/render/Some.cpp", 42);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0],
              "Win32 function failed: HRESULT: 0x80004005\n\nCall: GR_D3D_Device->CreateBuffer at line 42 in file "
              "/Some.cpp");
    GR_D3D_CheckResult(result::Ok, "x", "y", 1);
    EXPECT_EQ(g_messages.size(), 1u);
    Start();
    // The removal reason differs from the failing result on purpose: 0x887a0007 in the text can
    // only have come from asking the device, not from the DeviceRemoved code passed in.
    rec->SetRemovedReason(result::DeviceReset);
    GR_D3D_CheckResult(result::DeviceRemoved, "g_SwapChain->Present", "C:\\code\\GR.cpp", 7);
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_NE(g_messages[1].find("in file \\GR.cpp\nDevice lost - reason: 0x887a0007\n"), std::string::npos);
    GR_D3D_CheckResult(result::Fail, "later", "f", 1);
    EXPECT_EQ(g_messages.size(), 2u) << "after a device loss further failures are silent";
}

} // namespace
