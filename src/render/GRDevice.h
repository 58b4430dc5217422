// The device, its immediate context and the swap chain of the main window, and the life of
// one rendered frame: start-up, Start_Frame, End_Frame with present, device loss, the drawing
// size, the viewport, the default 2D view and the view cull rectangle.
#pragma once

#include "platform/gfx/Device.h"
#include "render/Matrix44.h"

#include <cstdint>

namespace platform::window {
class Window;
}

// Init flags of the general chunk read here.
enum GRInitFlag : uint32_t
{
    GRInit_FullScreen = 0x1,
    GRInit_VSync = 0x2,
    GRInit_Interpolate = 0x8,
    GRInit_KeepAspect = 0x10,
    GRInit_ShowOnce = 0x4000,
};

// The display state record.
struct GRDisplay
{
    platform::gfx::Device* device;
    uint32_t featureLevel;
    platform::gfx::SwapChain* swapChain;
    platform::gfx::TextureHandle backBuffer;
    platform::gfx::RenderTargetView backBufferView;
    platform::window::Window* window;
    uint32_t initFlags;
    bool fullScreenWanted, fullScreenNow;
    int32_t swapChainWidth, swapChainHeight;
    int32_t frameTargetWidth, frameTargetHeight;
    int32_t drawingWidth, drawingHeight;
    int32_t displayWidth, displayHeight;
    int32_t viewportX, viewportY, viewportW, viewportH;
    int32_t d3dViewportX, d3dViewportY, d3dViewportW, d3dViewportH;
    float viewX, viewY, viewW, viewH, viewAngle;
    int32_t cullRect[4];
    int32_t cullBounds[4];
    bool cullDirty;
    int32_t multisampleCount;
    uint32_t multisampleSupport;
    bool vsync;
    bool interpolate;
    bool keepAspect;
    int64_t vsyncWaitTime, presentTime;
    int32_t frameBegun;
    bool firstShowPending;
    bool deviceLostReported;
    bool resizing;
    bool orthoProjection;
    float projNear, projFar;
    int32_t swapInterval;
    int32_t displayResetCountdown;
};

GRDisplay& GR_Display();
platform::gfx::Device* GR_D3D_Device();

// The device is OpenGL underneath; GR_D3D_Init and the GR_D3D_ names are this system's own (the start-up log
// prints "GR_D3D_Init()"), not a description of the back end: keep them.
bool GR_D3D_Init(platform::window::Window* window, int32_t width, int32_t height, uint32_t flags);
bool GR_D3D_InitDevice(platform::window::Window* window, int32_t width, int32_t height, uint32_t flags);
bool GR_D3D_CreateDevice();
void GR_D3D_SetupSwapChain(platform::window::Window* window, int32_t width, int32_t height, uint32_t flags);
void GR_D3D_RecreateDevice();
void GR_D3D_ReleaseDevice();
bool Start_Frame();
bool End_Frame(bool present);
void GR_D3D_BeginFrame();
void GR_D3D_EndFrame();
void GR_D3D_Present();
void GR_D3D_BlitFrameTarget();
void Graphics_Shutdown();

void Graphics_SetScreenSize(int32_t w, int32_t h);
void Graphics_GetScreenSize(int32_t* w, int32_t* h);
void Graphics_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
void Graphics_SetDefaultView(float x, float y, float w, float h, float angle);
void Graphics_SetCullView(float x, float y, float w, float h, float angle);
void Graphics_DirtyCullRect();
void Graphics_UpdateCullRect();
bool Graphics_GetInterpolation();
void Graphics_ResetRenderStates();
void GR_SetMultisampleCount(int32_t n);
void GR_SetVSync(bool on);
bool GR_ShadersSupported();
int32_t Display_GetWidth();
int32_t Display_GetHeight();
int32_t GR_GetFrameTargetWidth();
int32_t GR_GetFrameTargetHeight();
// The frame-target size that start-up uses (the window's client size once it exists).
void GR_SetFrameTargetSize(int32_t w, int32_t h);
int32_t Display_GetCursorX();
int32_t Display_GetCursorY();
void Display_SetCursorPos(int32_t x, int32_t y);
bool Window_HasFocus();
void Timing_Wait(int64_t microseconds, bool precise);
void Graphics_ModalDialogHook();
void Graphics_PostInitHook();
void Graphics_ShutdownHook();

// The cull rectangle of a view (x, y, w, h, angle in degrees): left, top, right, bottom.
void Graphics_ComputeCullRect(float x, float y, float w, float h, float angle, int32_t out[4]);

// Failure reporter of every device call with a result.
void GR_D3D_CheckResult(platform::gfx::Result hr, const char* call, const char* file, int line);
#define GR_CHECK(hr, call) GR_D3D_CheckResult((hr), (call), __FILE__, __LINE__)

// Shows a formatted text the way failure reports are shown: in the program's message box
// (WindowMessages_ShowBox), or in the render log when none is installed. The first present of the
// window pumps the window's messages (WindowMessages_Pump) while it shows the window.
void GR_D3D_ShowMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
