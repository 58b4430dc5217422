// Fixtures for drawing tests: the render back end started on the recording device (exact
// draw calls and vertex bytes) or on the headless OpenGL device (pixels read back).
#pragma once

#include "core/WindowMessages.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/window/HeadlessWindow.h"
#include "render/GRDevice.h"
#include "render/Lights.h"
#include "render/MatrixStore.h"
#include "render/PlatformLights.h"
#include "render/PlatformTextures.h"
#include "render/RenderLog.h"
#include "render/RenderStateManager.h"
#include "render/VertexBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace graphicstest {

inline std::vector<std::string>& LogLines()
{
    static std::vector<std::string> lines;
    return lines;
}
inline void CaptureLog(const char* text)
{
    LogLines().emplace_back(text);
}

// One draw call as the device saw it, with the vertex bytes it read.
struct RecordedDraw
{
    uint32_t topology = 0;
    uint32_t count = 0;
    uint32_t stride = 0;
    uint32_t offset = 0;
    uint32_t buffer = 0;
    uint32_t texture = 0; // shader-resource view bound to stage 0
    std::vector<uint8_t> bytes;

    template <typename V> std::vector<V> Vertices() const
    {
        std::vector<V> out(bytes.size() / sizeof(V));
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(V));
        return out;
    }
};

// The display record outlives a shut-down; the next start-up in the same process should
// begin from the viewport a fresh process has.
inline void ForgetViewport()
{
    GRDisplay& d = GR_Display();
    d.viewportX = d.viewportY = d.viewportW = d.viewportH = 0;
    d.d3dViewportX = d.d3dViewportY = d.d3dViewportW = d.d3dViewportH = 0;
}

class RecordedGraphicsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogLines().clear();
        Render_SetLogSink(CaptureLog);
        WindowMessages_SetBox(CaptureLog);
        platform::gfx::SetDeviceFactory(platform::gfx::CreateRecordingDevice);
        platform::gfx::RecordingDevice::NextOptions() = platform::gfx::RecordingDevice::Options{};
        platform::window::WindowDesc wd;
        wd.width = 320;
        wd.height = 200;
        window = platform::window::CreateHeadlessWindow(wd);
        GR_SetFrameTargetSize(320, 200);
        ASSERT_TRUE(GR_D3D_Init(window.get(), 320, 200, 0));
        rec = platform::gfx::RecordingDevice::Last();
        ASSERT_NE(rec, nullptr);
        ASSERT_TRUE(Start_Frame());
        VertexBuilder_Flush();
        rec->ClearCalls();
        VertexBuilder_ResetStats();
    }
    void TearDown() override
    {
        Graphics_Shutdown();
        RenderStateManager::Reset();
        GR_ResetLights();
        Light_Reset();
        GR_ResetMatrices();
        platform::gfx::SetDeviceFactory(nullptr);
        WindowMessages_SetBox(nullptr);
        Render_SetLogSink(nullptr);
        GR_Display().deviceLostReported = false;
        ForgetViewport();
    }

    // Every draw call recorded since the last ClearCalls, with the bytes it read.
    std::vector<RecordedDraw> Draws() const
    {
        std::vector<RecordedDraw> out;
        RecordedDraw state;
        for (const auto& c : rec->Calls()) {
            if (c.name == "IASetVertexBuffer") {
                state.buffer = static_cast<uint32_t>(c.args[0]);
                state.stride = static_cast<uint32_t>(c.args[1]);
                state.offset = static_cast<uint32_t>(c.args[2]);
            } else if (c.name == "IASetPrimitiveTopology") {
                state.topology = static_cast<uint32_t>(c.args[0]);
            } else if (c.name == "PSSetShaderResources" && c.args[0] == 0 && c.args[1] >= 1) {
                state.texture = static_cast<uint32_t>(c.args[2]);
            } else if (c.name == "Draw") {
                RecordedDraw d = state;
                d.count = static_cast<uint32_t>(c.args[0]);
                const std::vector<uint8_t>* b = rec->GetBufferBytes(platform::gfx::BufferHandle{d.buffer});
                size_t n = static_cast<size_t>(d.count) * d.stride;
                if (b && d.offset + n <= b->size()) d.bytes.assign(b->begin() + d.offset, b->begin() + d.offset + n);
                out.push_back(d);
            }
        }
        return out;
    }

    // Submits what is pending and returns the draws since the last ClearCalls.
    std::vector<RecordedDraw> FlushAndDraws()
    {
        VertexBuilder_Flush();
        return Draws();
    }

    uint32_t ViewOf(GRTexture* t) const { return (t && t->gpu) ? t->gpu->srv.id : 0; }

    std::unique_ptr<platform::window::HeadlessWindow> window;
    platform::gfx::RecordingDevice* rec = nullptr;
};

// The headless OpenGL device with a 64 x 48 window; every frame is read back from the
// back buffer after it is presented.
// Compiles and links a GLSL pair on the running device: the check the data-file writer runs on shader entries.
inline bool CompileShadersOnDevice(const std::string& vs, const std::string& fs, std::string* vertexError,
                                   std::string* fragmentError)
{
    platform::gfx::Device* dev = GR_D3D_Device();
    platform::gfx::VertexShader v;
    platform::gfx::PixelShader p;
    if (platform::gfx::Failed(dev->CreateVertexShader(vs.c_str(), &v))) {
        *vertexError = dev->GetLastError();
        return false;
    }
    if (platform::gfx::Failed(dev->CreatePixelShader(fs.c_str(), &p))) {
        *fragmentError = dev->GetLastError();
        dev->Release(v);
        return false;
    }
    bool linked = platform::gfx::Succeeded(dev->LinkShaders(v, p));
    if (!linked) *fragmentError = dev->GetLastError();
    dev->Release(v);
    dev->Release(p);
    return linked;
}

class HeadlessGraphicsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Render_SetLogSink(CaptureLog);
        platform::gfx::SetDeviceFactory(nullptr);
        platform::window::WindowDesc wd;
        wd.width = 64;
        wd.height = 48;
        window = platform::window::CreateHeadlessWindow(wd);
        GR_SetFrameTargetSize(64, 48);
        ASSERT_TRUE(GR_D3D_Init(window.get(), 64, 48, 0)) << "the headless OpenGL device (EGL surfaceless) must start";
    }
    void TearDown() override
    {
        Graphics_Shutdown();
        RenderStateManager::Reset();
        GR_ResetLights();
        Light_Reset();
        GR_ResetMatrices();
        Render_SetLogSink(nullptr);
        ForgetViewport();
    }

    // Presents the frame and reads the whole back buffer (RGBA, top row first).
    std::vector<uint8_t> PresentAndRead()
    {
        EXPECT_TRUE(End_Frame(true));
        const GRDisplay& d = GR_Display();
        std::vector<uint8_t> px(static_cast<size_t>(d.swapChainWidth) * d.swapChainHeight * 4);
        EXPECT_EQ(GR_D3D_Device()->ReadPixels(d.backBuffer, 0, 0, d.swapChainWidth, d.swapChainHeight, px.data()),
                  platform::gfx::result::Ok);
        return px;
    }
    static uint32_t Pixel(const std::vector<uint8_t>& px, int x, int y)
    {
        const uint8_t* p = &px[(static_cast<size_t>(y) * GR_Display().swapChainWidth + x) * 4];
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }

    // The whole back buffer as it stands, one RGBA word per pixel (red in the low byte), top row first.
    static std::vector<uint32_t> BackBufferPixels()
    {
        const GRDisplay& d = GR_Display();
        std::vector<uint32_t> px(static_cast<size_t>(d.swapChainWidth) * d.swapChainHeight);
        EXPECT_EQ(GR_D3D_Device()->ReadPixels(d.backBuffer, 0, 0, d.swapChainWidth, d.swapChainHeight,
                                              reinterpret_cast<uint8_t*>(px.data())),
                  platform::gfx::result::Ok);
        return px;
    }

    std::unique_ptr<platform::window::HeadlessWindow> window;
};

// An expected image of read-back pixels (RGBA words, red in the low byte).
struct ExpectedImage
{
    ExpectedImage(int width, int height, uint32_t background)
        : w(width), h(height), px(static_cast<size_t>(width) * height, background)
    {
    }
    // Fills the pixels x1..x2, y1..y2 inclusive, as a filled rectangle with those corners covers them.
    void Fill(int x1, int y1, int x2, int y2, uint32_t colour)
    {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                px[static_cast<size_t>(y) * w + x] = colour;
    }
    int w, h;
    std::vector<uint32_t> px;
};

// Every pixel must match; the message names the count of differing pixels and the first of them.
inline void ExpectImage(const std::vector<uint32_t>& got, const ExpectedImage& expected, const char* what)
{
    ASSERT_EQ(got.size(), expected.px.size()) << what;
    int wrong = 0;
    std::string first;
    for (int y = 0; y < expected.h; ++y)
        for (int x = 0; x < expected.w; ++x) {
            uint32_t g = got[static_cast<size_t>(y) * expected.w + x];
            uint32_t want = expected.px[static_cast<size_t>(y) * expected.w + x];
            if (g != want && wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "first at %d,%d: %08X, expected %08X", x, y, g, want);
                first = text;
            }
        }
    EXPECT_EQ(wrong, 0) << what << ": " << first;
}

} // namespace graphicstest
