/*
 * Owns the graphics device and the swap chain, and takes each frame from its beginning to the
 * present. Start-up makes the device, then the swap chain, then the built-in textures and the
 * vertex builder, and last the default states and view. Drawing goes to the frame target, which
 * the present copies to the back buffer as one quad before swapping. When a present or a resize
 * reports the device removed, what lives on the device is released before the device itself, and
 * then everything is built again in start-up order. The functions share g_display, g_device and
 * g_swapChain.
 */
#include "render/GRDevice.h"

#include "core/Timing.h"
#include "core/WindowMessages.h"
#include "platform/window/Window.h"
#include "render/DisplayTiming.h"
#include "render/GRStateManager.h"
#include "render/MatrixStore.h"
#include "render/PlatformTextures.h"
#include "render/RenderLog.h"
#include "render/RenderStateManager.h"
#include "render/Shaders.h"
#include "render/Surfaces.h"
#include "render/VertexBuilder.h"
#include "render/VertexBuffers.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>

using namespace platform::gfx;

namespace {

// The braces zero every field first. The sizes need real values because GR_D3D_Init clamps the
// drawing size to the frame target's: zeros here would leave nothing to draw on unless
// GR_SetFrameTargetSize had been called before.
GRDisplay MakeInitialDisplay()
{
    GRDisplay d{};
    d.frameTargetWidth = 640;
    d.frameTargetHeight = 480;
    d.displayWidth = 640;
    d.displayHeight = 480;
    return d;
}

GRDisplay g_display = MakeInitialDisplay();
// Declared before the swap chain on purpose: statics are destroyed in reverse order, so at exit
// the swap chain goes before the device that made it.
std::unique_ptr<Device> g_device;
std::unique_ptr<SwapChain> g_swapChain;

// Pi / 180: 90 degrees times this is about 1.5708 radians.
constexpr float DegToRad = 0.017453292f;

// Taken from the steady clock, so a change of the system time can't make a measured span negative.
// Only the difference of two readings means anything.
int64_t NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ShowMessage(const char* text)
{
    // The text is passed through "%s", so a percent sign in it is not read as a format.
    if (!WindowMessages_ShowBox(text)) Render_Log("%s", text);
}

void SetDeviceViewport(float x, float y, float w, float h)
{
    if (g_device) g_device->RSSetViewport(Viewport{x, y, w, h, 0.0f, 1.0f});
}

} // namespace

GRDisplay& GR_Display() { return g_display; }
Device* GR_D3D_Device() { return g_device.get(); }

void GR_D3D_ShowMessage(const char* format, ...)
{
    // A longer text is cut to 1023 characters and still ends in a zero.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ShowMessage(text);
}

// Negative results are failures. The first device loss sets deviceLostReported, which silences
// every later failure until GR_D3D_CreateDevice clears it; otherwise each call made on the dead
// device would raise its own message.
void GR_D3D_CheckResult(Result hr, const char* call, const char* file, int line)
{
    if (hr >= 0 || g_display.deviceLostReported) return;
    const char* name = file ? file : "";
    const char* slash = std::strrchr(name, '/');
    const char* back = std::strrchr(name, '\\');
    // With both kinds of separator in the path the later one wins. The name then starts at the
    // separator itself: "src/render/GRDevice.cpp" is reported as "/GRDevice.cpp".
    if (back && (!slash || back > slash)) slash = back;
    if (slash) name = slash;
    char text[1024];
    std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                  static_cast<uint32_t>(hr), call ? call : "", line, name);
    if (hr == result::DeviceRemoved) {
        g_display.deviceLostReported = true;
        Result reason = g_device ? g_device->GetDeviceRemovedReason() : result::Ok;
        // The reason is appended to the report. The first snprintf leaves at most 1023 characters,
        // so at least one byte remains for the terminating zero.
        size_t len = std::strlen(text);
        std::snprintf(text + len, sizeof text - len, "\nDevice lost - reason: 0x%x\n", static_cast<uint32_t>(reason));
        // A plain removal goes to the log alone, since the caller can rebuild the device without
        // troubling the user. Any other reason falls through to the message box.
        if (reason == result::DeviceRemoved) {
            Render_Log("%s", text);
            return;
        }
    }
    ShowMessage(text);
}

// --- start-up ------------------------------------------------------------------------

bool GR_D3D_CreateDevice()
{
    // A new device must be able to report its own loss.
    g_display.deviceLostReported = false;
    // Ordered from highest to lowest, because the device takes the first level it can support.
    static const uint32_t levels[7] = {feature::Level_11_1, feature::Level_11_0, feature::Level_10_1,
                                       feature::Level_10_0, feature::Level_9_3,  feature::Level_9_2,
                                       feature::Level_9_1};
    // The software driver is tried only when no hardware device could be made.
    const DriverType drivers[2] = {DriverType::Hardware, DriverType::Warp};
    Result r = result::Fail;
    DriverType used = DriverType::Hardware;
    for (DriverType driver : drivers) {
        uint32_t chosen = 0;
        r = CreateDevice(driver, levels, 7, g_display.window, &g_device, &chosen);
        // A runtime that doesn't know level 11.1 rejects the whole list as an invalid argument, so
        // the call is repeated with the six levels from 11.0 down.
        if (r == result::InvalidArg) r = CreateDevice(driver, levels + 1, 6, g_display.window, &g_device, &chosen);
        if (Succeeded(r) && g_device) {
            g_display.featureLevel = chosen;
            used = driver;
            break;
        }
    }
    // This is the result of the last attempt: a hardware failure followed by a working software
    // device is not reported.
    GR_D3D_CheckResult(r, "", __FILE__, __LINE__);
    if (!g_device) {
        g_display.device = nullptr;
        return false;
    }
    g_display.device = g_device.get();
    // The system's own log lines, word for word, although the device is OpenGL.
    Render_Log(used == DriverType::Hardware ? "DirectX11: Using hardware device\n" : "DirectX11: Using warp device\n");
    return true;
}

// Resizes the existing swap chain or creates the first one; both paths then fetch the back buffer,
// make its view, bind it and clear it. The arguments are recorded before the device is tested,
// because GR_D3D_RecreateDevice calls back with the recorded values.
void GR_D3D_SetupSwapChain(platform::window::Window* window, int32_t width, int32_t height, uint32_t flags)
{
    GRDisplay& d = g_display;
    d.window = window;
    d.initFlags = flags;
    d.swapChainWidth = width;
    d.swapChainHeight = height;
    if (!g_device) return;
    Device* dev = g_device.get();

    if (g_swapChain) {
        Render_Log("Resizing swap chain...\n");
        d.resizing = true;
        // The buffers can't be resized while anything still refers to them, so the target is
        // unbound, its view released and the handle dropped first.
        dev->OMSetRenderTargets(0, nullptr, DepthStencilView{});
        dev->Release(d.backBufferView);
        d.backBuffer = {};
        Result r = g_swapChain->ResizeBuffers(2, width, height, Format::B8G8R8A8_Unorm);
        if (Succeeded(r)) {
            if (d.fullScreenWanted) {
                Result fs = g_swapChain->SetFullscreenState(true);
                // fullScreenWanted stays set here, so the next set-up of the swap chain tries full
                // screen again.
                if (fs == result::NotCurrentlyAvailable) {
                    Render_Log("Couldn't set app to fullscreen as it's occluded by something. Will try again "
                               "later...\n");
                    d.fullScreenNow = false;
                } else {
                    d.fullScreenNow = true;
                }
            } else {
                g_swapChain->SetFullscreenState(false);
                d.fullScreenNow = false;
            }
            // Switching between window and full screen can change the presentation mode, so the
            // buffers are resized once more afterwards. It is this second result that is checked
            // below, unless the first resize failed.
            r = g_swapChain->ResizeBuffers(2, width, height, Format::B8G8R8A8_Unorm);
        }
        d.resizing = false;
        // The rebuild resets g_swapChain and calls this function again, which then takes the
        // creating path with the sizes recorded above. Everything below has been done by then,
        // hence the return.
        if (r == result::DeviceRemoved) {
            GR_D3D_RecreateDevice();
            return;
        }
        GR_CHECK(r, "g_SwapChain->ResizeBuffers");
    } else {
        dev->OMSetRenderTargets(0, nullptr, DepthStencilView{});
        d.backBuffer = {};
        d.backBufferView = {};
        // Destruction of device objects may be deferred. Flushing finishes it, so that an earlier
        // swap chain no longer holds the window when the new one is made for it.
        dev->Flush();
        if (window) {
            platform::window::Bounds b = window->GetDisplayBounds();
            d.displayWidth = b.x + b.width;
            d.displayHeight = b.y + b.height;
        }
        SwapChainDesc sd;
        sd.width = static_cast<uint32_t>(width);
        sd.height = static_cast<uint32_t>(height);
        sd.format = Format::B8G8R8A8_Unorm;
        // Two buffers from the start: the resize path uses two as well.
        sd.bufferCount = 2;
        sd.windowed = !d.fullScreenWanted;
        Result r = dev->CreateSwapChain(window, sd, &g_swapChain);
        GR_CHECK(r, "pDXGIFactory->CreateSwapChain");
        // An occluded window starts out windowed, although full screen remains the wish.
        d.fullScreenNow = d.fullScreenWanted && r != result::Occluded;
        if (r == result::Occluded)
            Render_Log("Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n");
        // The back buffer handle is still empty here, and GR_D3D_InitDevice turns that into a
        // failed start-up.
        if (!g_swapChain) return;
    }

    GR_CHECK(g_swapChain->GetBuffer(&d.backBuffer), "g_SwapChain->GetBuffer");
    if (!d.backBuffer) return;
    GR_CHECK(dev->CreateRenderTargetView(d.backBuffer, &d.backBufferView), "GR_D3D_Device->CreateRenderTargetView");
    // The viewport follows the real size of the buffer, which need not be the size asked for.
    TextureDesc td;
    if (Succeeded(dev->GetTextureDesc(d.backBuffer, &td)))
        SetDeviceViewport(0, 0, static_cast<float>(td.width), static_cast<float>(td.height));
    dev->OMSetRenderTargets(1, &d.backBufferView, DepthStencilView{});
    const float black[4] = {0, 0, 0, 1};
    if (d.backBufferView) dev->ClearRenderTargetView(d.backBufferView, black);
}

// The full-screen wish must be recorded before the swap chain is set up, because
// GR_D3D_SetupSwapChain reads it. In full screen the display's size replaces the requested one and
// also becomes the frame target's size.
bool GR_D3D_InitDevice(platform::window::Window* window, int32_t width, int32_t height, uint32_t flags)
{
    GRDisplay& d = g_display;
    d.window = window;
    if (flags & GRInit_FullScreen) {
        d.fullScreenWanted = d.fullScreenNow = true;
        platform::window::Bounds b = window ? window->GetDisplayBounds() : platform::window::Bounds{0, 0, width, height};
        width = b.width;
        height = b.height;
        d.frameTargetWidth = width;
        d.frameTargetHeight = height;
    } else {
        d.fullScreenWanted = d.fullScreenNow = false;
    }
    d.multisampleCount = 0;
    d.vsync = (flags & GRInit_VSync) != 0;
    d.swapInterval = d.vsync ? 1 : 0;

    if (!GR_D3D_CreateDevice()) return false;
    GR_D3D_SetupSwapChain(window, width, height, flags);
    // Without a swap chain and its back buffer nothing drawn could ever be shown.
    if (!g_swapChain || !d.backBuffer) return false;

    // These need a live device, so they come after its creation, in the same order as in
    // GR_D3D_RecreateDevice.
    GR_CreateBuiltinTextures();
    VertexBuilder_Init();
    GR_SetDirty(GRDirty_All);
    d.interpolate = (flags & GRInit_Interpolate) != 0;
    d.keepAspect = (flags & GRInit_KeepAspect) != 0;

    // Each supported count is its own bit: the first loop adds those the colour format can do, the
    // second removes those the depth format can't. Colour with 2, 4 and 8 gives 14; depth with
    // only 2 and 4 then takes away 8 and leaves 6.
    d.multisampleSupport = 0;
    for (uint32_t n = 2; n <= 16; n <<= 1) {
        uint32_t levels = 0;
        GR_CHECK(g_device->CheckMultisampleQualityLevels(Format::R8G8B8A8_Unorm, n, &levels),
                 "GR_D3D_Device->CheckMultisampleQualityLevels");
        if (levels) d.multisampleSupport |= n;
    }
    for (uint32_t n = 2; n <= 16; n <<= 1) {
        uint32_t levels = 0;
        GR_CHECK(g_device->CheckMultisampleQualityLevels(Format::D24_Unorm_S8_Uint, n, &levels),
                 "GR_D3D_Device->CheckMultisampleQualityLevels");
        if (!levels) d.multisampleSupport &= ~n;
    }
    return true;
}

// The requested size is clamped to the frame target and kept as the drawing size.
// GR_D3D_InitDevice works on its own copies of width and height, so full screen changes the swap
// chain and frame target but not the drawing size recorded here.
bool GR_D3D_Init(platform::window::Window* window, int32_t width, int32_t height, uint32_t flags)
{
    GRDisplay& d = g_display;
    if (width > d.frameTargetWidth) width = d.frameTargetWidth;
    if (height > d.frameTargetHeight) height = d.frameTargetHeight;
    d.drawingWidth = width;
    d.drawingHeight = height;
    // The window is created hidden; the first present shows it.
    d.firstShowPending = true;

    // A failure doesn't stop the steps below; it is carried to the return value. The steps that
    // need the device test for it themselves.
    bool ok = GR_D3D_InitDevice(window, width, height, flags);

    GR_SetMatrix(MATRIX_WORLD, Matrix44::Identity());
    RenderStateManager::Init();
    Graphics_ResetRenderStates();
    // No clear here: the swap chain's set-up has cleared the back buffer to opaque black. A clear made before the
    // viewport and scissor rectangle below are set is drawn as a quad that the empty scissor rectangle hides: it
    // changes no pixel of any target, and only makes the software rasteriser build a program for it.
    if (g_device) {
        VertexBuilder_Flush();
        Graphics_SetViewport(0, 0, d.swapChainWidth, d.swapChainHeight);
        GR_D3D_SetViewport(0, 0, d.swapChainWidth, d.swapChainHeight);
    }
    Graphics_SetDefaultView(0, 0, static_cast<float>(d.swapChainWidth), static_cast<float>(d.swapChainHeight), 0);
    // The view's cull rectangle is new: the bounds drawing is culled against are worked out from it at the first draw.
    Graphics_DirtyCullRect();
    // A start-up without a device or a swap chain is a failure: every frame would go nowhere.
    return ok && g_device != nullptr && g_swapChain != nullptr;
}

// --- frames ---------------------------------------------------------------------------

void GR_D3D_BeginFrame()
{
    // A second call within the same frame does nothing, so the target set by drawing in between is
    // not replaced.
    if (g_display.frameBegun) return;
    // The last present read the frame target as a texture. It has to be unbound before it becomes
    // the target again, since one texture can't be read and drawn to at once.
    GR_UnbindAllTextures();
    GR_SetRenderTarget(0, GR_GetFrameTarget());
    g_display.frameBegun = 1;
}

bool Start_Frame()
{
    if (!g_device) return false;
    GR_D3D_BeginFrame();
    return true;
}

void GR_D3D_EndFrame()
{
    if (!g_display.frameBegun) return;
    // Batched vertices belong to this frame and its current target, so they are drawn before the
    // builder closes the frame.
    VertexBuilder_Flush();
    VertexBuilder_EndFrame();
    g_display.frameBegun = 0;
}

bool End_Frame(bool present)
{
    if (!g_device) return false;
    GR_D3D_EndFrame();
    if (present) {
        // Measured in microseconds, without the time spent waiting for the refresh: a present of
        // 16000 with a recorded wait of 12000 counts as 4000. GR_D3D_Present zeroes the wait each
        // time, so an old one is not subtracted.
        int64_t before = NowMicroseconds();
        GR_D3D_Present();
        g_display.presentTime = NowMicroseconds() - before - g_display.vsyncWaitTime;
    } else {
        Display_WaitWithoutPresent();
        g_display.presentTime = 0;
    }
    return true;
}

// Draws the frame target over the whole swap chain with one textured quad. Targets, matrices and
// the state mirror are set aside before and put back after, so the next frame doesn't inherit the
// set-up of this copy.
void GR_D3D_BlitFrameTarget()
{
    GRDisplay& d = g_display;
    GRTexture* frame = GR_GetFrameTarget();
    if (!frame) return;
    GR_PushRenderTargets();
    for (int slot = 0; slot < 4; ++slot) GR_SetRenderTarget(slot, nullptr);
    Matrix44 world, view, projection;
    GR_GetMatrix(MATRIX_WORLD, &world);
    GR_GetMatrix(MATRIX_VIEW, &view);
    GR_GetMatrix(MATRIX_PROJECTION, &projection);
    const Matrix44 identity = Matrix44::Identity();
    // With three identity matrices the quad's corners from -1 to 1 are already clip coordinates
    // and cover the viewport exactly.
    GR_SetMatrices(&identity, &identity, &identity);
    GR_SaveStateMirror();
    // By GR_SetRenderState's numbering: blending off, all four channels written, alpha test off,
    // culling off and depth test off. The copy thus replaces every pixel, including those whose
    // alpha is zero.
    GR_SetRenderState(12, 0);
    GR_SetRenderState(24, 15);
    GR_SetRenderState(5, 0);
    GR_SetRenderState(8, 0);
    GR_SetRenderState(1, 0);
    GR_D3D_SetViewport(0, 0, d.swapChainWidth, d.swapChainHeight);
    // Two floats, one colour and three floats make the 24 bytes passed as the vertex size below; a
    // change here must be matched there.
    struct V
    {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    // A strip from the left edge to the right. The v coordinate runs against y: the bottom at y =
    // -1 reads v = 1, the top at y = 1 reads v = 0.
    const V quad[4] = {{0, 1, 0xFFFFFFFF, -1, -1, 0},
                       {0, 0, 0xFFFFFFFF, -1, 1, 0},
                       {1, 1, 0xFFFFFFFF, 1, -1, 0},
                       {1, 0, 0xFFFFFFFF, 1, 1, 0}};
    VertexBuilder_Submit(pr_trianglestrip, frame, 24, quad, 4);
    // The quad may still be waiting in the batch; it has to be drawn before the matrices and
    // states are put back, or it would be drawn with those.
    VertexBuilder_Flush();
    GR_SetMatrices(&world, &view, &projection);
    GR_RestoreStateMirror();
    // Comes after the restore, so blending is on for what follows, whatever the saved mirror held.
    GR_SetRenderState(12, 1);
    GR_D3D_SetViewport(0, 0, d.swapChainWidth, d.swapChainHeight);
    GR_PopRenderTargets();
}

void GR_D3D_Present()
{
    GRDisplay& d = g_display;
    if (d.firstShowPending) {
        // The window is shown and its messages pumped ten times over, or once when the flag asks
        // for it. This happens at the first present only.
        int times = (d.initFlags & GRInit_ShowOnce) ? 1 : 10;
        for (int i = 0; i < times; ++i) {
            if (d.window) d.window->Show();
            WindowMessages_Pump();
        }
        d.firstShowPending = false;
    }
    GR_D3D_BlitFrameTarget();
    d.vsyncWaitTime = 0;
    // The frame has been copied by now, but in these cases it is not shown, and the refresh update
    // at the end is left out too.
    if (d.displayResetCountdown == 1 || !g_swapChain) return;
    Result r = g_swapChain->Present(Display_ChooseSyncInterval());
    // The rebuild also frees the surfaces, so this frame is lost and drawing resumes on new
    // objects.
    if (r == result::DeviceRemoved || r == result::DeviceReset) {
        GR_D3D_RecreateDevice();
    } else if (r == result::Occluded) {
        // A window that has the focus and is still occluded has probably lost full screen: setting
        // up the swap chain again retries it if it is wanted. The wait of 1000000 microseconds,
        // one second, keeps this from being repeated at every frame.
        if (d.window && d.window->HasFocus()) {
            GR_D3D_SetupSwapChain(d.window, d.swapChainWidth, d.swapChainHeight, d.initFlags);
            GR_RecreateFrameTarget();
            Timing_Wait(1000000, false);
        }
    } else {
        GR_CHECK(r, "g_SwapChain->Present");
    }
    Display_UpdateRefresh();
}

// --- device loss and shutdown -------------------------------------------------------

void GR_D3D_RecreateDevice()
{
    GRDisplay& d = g_display;
    // Surface contents live on the device only: the scripts re-create them.
    Surface_FreeAll();
    // Every release below goes through the live device, so g_device itself is reset last.
    // GRStateManager::Release, for one, would only drop its handles if the device were already
    // gone.
    if (g_device) g_device->OMSetRenderTargets(0, nullptr, DepthStencilView{});
    if (g_device) {
        g_device->Release(d.backBufferView);
        g_device->Flush();
    }
    g_swapChain.reset();
    d.backBuffer = {};
    GR_FreeBuiltinTextures();
    VertexBuilder_Free();
    VertexBuffer_ReleaseAllGPU();
    // Releases the programs so that GRShaderProgram_RecreateAll can make them again below;
    // shutdown calls Shader_FreeAll instead, as nothing follows it.
    GRShaderProgram_ReleaseAll();
    GR_Texture_ReleaseAll();
    GRStateManager::Release();
    g_device.reset();
    d.device = nullptr;
    // On failure g_device stays null: Start_Frame and End_Frame then return false and nothing is
    // drawn.
    if (!GR_D3D_CreateDevice()) return;
    GR_D3D_SetupSwapChain(d.window, d.swapChainWidth, d.swapChainHeight, d.initFlags);
    GR_CreateBuiltinTextures();
    VertexBuilder_Init();
    GRShaderProgram_RecreateAll();
    // The new device knows none of the states set so far. With every group marked, the next draw
    // builds them again from the mirror, which has survived the loss.
    GR_SetDirty(GRDirty_All);
}

void GR_D3D_ReleaseDevice()
{
    GRDisplay& d = g_display;
    GR_FreeBuiltinTextures();
    VertexBuilder_Free();
    VertexBuffer_ReleaseAllGPU();
    Shader_FreeAll();
    GRStateManager::Release();
    if (g_device) {
        g_device->OMSetRenderTargets(0, nullptr, DepthStencilView{});
        g_device->Release(d.backBufferView);
        g_device->Flush();
    }
    g_swapChain.reset();
    d.backBuffer = {};
    GR_Texture_ReleaseAll();
    g_device.reset();
    d.device = nullptr;
    // A frame cut short by the shutdown must not make the next GR_D3D_BeginFrame believe it has
    // already begun.
    d.frameBegun = 0;
}

void Graphics_Shutdown()
{
    Graphics_ShutdownHook();
    // Surfaces live on the device, so they are freed while it still exists.
    Surface_FreeAll();
    GR_D3D_ReleaseDevice();
}

// --- sizes, viewport and views ------------------------------------------------------

void Graphics_SetScreenSize(int32_t w, int32_t h)
{
    GRDisplay& d = g_display;
    if (w > d.frameTargetWidth) w = d.frameTargetWidth;
    if (h > d.frameTargetHeight) h = d.frameTargetHeight;
    if (w == d.drawingWidth && h == d.drawingHeight) return;
    d.drawingWidth = w;
    d.drawingHeight = h;
    if (g_device) {
        VertexBuilder_Flush();
        Graphics_SetViewport(0, 0, w, h);
    }
    Graphics_SetDefaultView(0, 0, static_cast<float>(w), static_cast<float>(h), 0);
}

void Graphics_GetScreenSize(int32_t* w, int32_t* h)
{
    if (w) *w = g_display.drawingWidth;
    if (h) *h = g_display.drawingHeight;
}

// Records the viewport the program asked for and passes it on. GR_D3D_SetViewport called alone, as
// by the frame copy, changes only the device's record and leaves this one intact.
void Graphics_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!g_device) return;
    // Vertices batched so far were meant for the old viewport.
    VertexBuilder_Flush();
    g_display.viewportX = x;
    g_display.viewportY = y;
    g_display.viewportW = w;
    g_display.viewportH = h;
    GR_D3D_SetViewport(x, y, w, h);
}

void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h)
{
    g_display.d3dViewportX = x;
    g_display.d3dViewportY = y;
    g_display.d3dViewportW = w;
    g_display.d3dViewportH = h;
    if (!g_device) return;
    SetDeviceViewport(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
    // The scissor rectangle takes edges, not a size: 10, 20, 100, 50 becomes 10, 20, 110, 70. It
    // must follow the viewport because the rasterizer states built in GRStateManager::Apply have
    // the scissor test on; an outdated rectangle would cut the drawing.
    g_device->RSSetScissorRect(platform::gfx::Rect{x, y, x + w, y + h});
}

void Graphics_ComputeCullRect(float x, float y, float w, float h, float angle, int32_t out[4])
{
    // Without rotation the edges are widened by almost one pixel and then truncated, so partly
    // covered pixels count as inside: x = 10.5 with w = 100 gives 9 and 111.
    if (std::fabs(angle) < 0.001f) {
        out[0] = static_cast<int32_t>(x - 0.999f);
        out[1] = static_cast<int32_t>(y - 0.999f);
        out[2] = static_cast<int32_t>(x + w + 0.999f);
        out[3] = static_cast<int32_t>(y + h + 0.999f);
        return;
    }
    float a = angle * DegToRad;
    float s = std::fabs(std::sin(a)), c = std::fabs(std::cos(a));
    // The size of the upright box around the rotated view, which keeps the view's centre. A 200 x
    // 100 view at the origin turned by 90 degrees gives W = 100 and H = 200, so the edges lie at
    // about 50, -50, 150 and 150.
    float W = c * w + s * h, H = s * w + c * h;
    out[0] = static_cast<int32_t>((w - W) / 2 + x);
    out[1] = static_cast<int32_t>((h - H) / 2 + y);
    out[2] = static_cast<int32_t>((W + w) / 2 + x);
    out[3] = static_cast<int32_t>((H + h) / 2 + y);
}

// Changes the cull rectangle alone; the view and its matrices stay. The bounds in cullBounds are
// not refreshed until Graphics_DirtyCullRect has been called.
void Graphics_SetCullView(float x, float y, float w, float h, float angle)
{
    Graphics_ComputeCullRect(x, y, w, h, angle, g_display.cullRect);
}

void Graphics_SetDefaultView(float x, float y, float w, float h, float angle)
{
    GRDisplay& d = g_display;
    d.viewX = x;
    d.viewY = y;
    d.viewW = w;
    d.viewH = h;
    d.viewAngle = angle;
    Graphics_ComputeCullRect(x, y, w, h, angle, d.cullRect);
    float a = angle * DegToRad;
    Matrix44 view, projection;
    // The camera stands over the view's centre, 16000 before the z = 0 plane. With the near and
    // far planes at 1 and 32000, depths from -15999 to 16000 are visible. The up vector turns with
    // the angle: (0, 1, 0) at 0 degrees, (-1, 0, 0) at 90.
    Matrix44_BuildLookAt(&view, Vector3{x + w / 2, y + h / 2, -16000.0f}, Vector3{x + w / 2, y + h / 2, 0.0f},
                         Vector3{std::sin(-a), std::cos(-a), 0.0f});
    d.orthoProjection = true;
    d.projNear = 1.0f;
    d.projFar = 32000.0f;
    Matrix44_BuildOrtho(&projection, w, -h * RenderTargetFlipFactor, 1.0f, 32000.0f);
    GR_SetMatrices(nullptr, &view, &projection);
}

void Graphics_DirtyCullRect() { g_display.cullDirty = true; }

// Carries the view's cull rectangle back through the inverse world matrix, so objects can be
// tested in their own coordinates. With a world matrix that moves by 100 in x, a rectangle from 0
// to 640 becomes bounds from -100 to 540. Work is done only after the dirty flag was set.
void Graphics_UpdateCullRect()
{
    GRDisplay& d = g_display;
    if (!d.cullDirty) return;
    d.cullDirty = false;
    Matrix44 m;
    GR_GetMatrix(MATRIX_WORLD, &m);
    m.Invert(); // a matrix without an inverse is used unchanged
    const float corners[4][2] = {{static_cast<float>(d.cullRect[0]), static_cast<float>(d.cullRect[1])},
                                 {static_cast<float>(d.cullRect[2]), static_cast<float>(d.cullRect[1])},
                                 {static_cast<float>(d.cullRect[2]), static_cast<float>(d.cullRect[3])},
                                 {static_cast<float>(d.cullRect[0]), static_cast<float>(d.cullRect[3])}};
    for (int i = 0; i < 4; ++i) {
        float cx = corners[i][0], cy = corners[i][1];
        int32_t x = static_cast<int32_t>(cx * m.at(0, 0) + cy * m.at(1, 0) + m.at(3, 0));
        int32_t y = static_cast<int32_t>(cx * m.at(0, 1) + cy * m.at(1, 1) + m.at(3, 1));
        // The first corner sets all four bounds, so nothing of the old ones remains. The others
        // widen them, which also covers a rotated or mirrored world.
        if (i == 0 || x < d.cullBounds[0]) d.cullBounds[0] = x;
        if (i == 0 || y < d.cullBounds[1]) d.cullBounds[1] = y;
        if (i == 0 || x > d.cullBounds[2]) d.cullBounds[2] = x;
        if (i == 0 || y > d.cullBounds[3]) d.cullBounds[3] = y;
    }
}

bool Graphics_GetInterpolation() { return RenderStateManager::GetSamplerState(0, SS_MagFilter) == 1; }

void Graphics_ResetRenderStates()
{
    if (!g_device) return;
    // Comes first because it turns blending off in the mirror; the settings after it are the ones
    // meant to last. ForceApply stands last so that it includes them all.
    GR_ResetStateMirror();
    RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 1);
    GR_Texture_SetStage(0, nullptr, true);
    RenderStateManager::SetAllTextureFilters(g_display.interpolate);
    VertexBuilder_Flush();
    RenderStateManager::ForceApply();
}

void GR_SetMultisampleCount(int32_t n)
{
    // Only a count the device supports is taken: a value that merely shares a bit with the
    // supported set (3, 6, 12 ...) is refused.
    bool single = n > 0 && (n & (n - 1)) == 0;
    // A power of two has one bit, which n & (n - 1) clears: 4 & 3 is 0, but 6 & 5 is 4. The
    // supported set starts at 2, so a count of 1 also ends up as 0, no multisampling.
    g_display.multisampleCount = (single && (static_cast<uint32_t>(n) & g_display.multisampleSupport)) ? n : 0;
}

void GR_SetVSync(bool on)
{
    g_display.vsync = on;
    g_display.swapInterval = on ? 1 : 0;
}

bool GR_ShadersSupported() { return true; }
int32_t Display_GetWidth() { return g_display.displayWidth; }
int32_t Display_GetHeight() { return g_display.displayHeight; }
int32_t GR_GetFrameTargetWidth() { return g_display.frameTargetWidth; }
int32_t GR_GetFrameTargetHeight() { return g_display.frameTargetHeight; }

// Only records the size: no texture is resized here. Later clamping of the drawing size uses it.
void GR_SetFrameTargetSize(int32_t w, int32_t h)
{
    g_display.frameTargetWidth = w;
    g_display.frameTargetHeight = h;
}

int32_t Display_GetCursorX()
{
    int32_t x = 0;
    // Just the coordinate needed is asked for; without a window the answer is 0.
    if (g_display.window) g_display.window->GetCursorScreenPos(&x, nullptr);
    return x;
}

int32_t Display_GetCursorY()
{
    int32_t y = 0;
    if (g_display.window) g_display.window->GetCursorScreenPos(nullptr, &y);
    return y;
}

void Display_SetCursorPos(int32_t x, int32_t y)
{
    // Without the focus the pointer is left alone, so it isn't pulled away from another program.
    if (g_display.window && g_display.window->HasFocus()) g_display.window->SetCursorScreenPos(x, y);
}

bool Window_HasFocus() { return g_display.window && g_display.window->HasFocus(); }

void Timing_Wait(int64_t microseconds, bool precise) { Timing_Sleep(microseconds, precise); }

void Graphics_ModalDialogHook() {}
void Graphics_PostInitHook() {}
// Called first in Graphics_Shutdown, so code put here would still find the surfaces and the device
// alive.
void Graphics_ShutdownHook() {}
