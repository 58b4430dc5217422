#include "render/DisplayReset.h"

#include "datafile/GeneralInfo.h"
#include "platform/window/Window.h"
#include "render/DisplayTiming.h"
#include "render/GRDevice.h"
#include "render/PlatformTextures.h"
#include "render/RenderClear.h"
#include "render/RenderLog.h"
#include "render/RenderStateManager.h"
#include "render/Surfaces.h"

#include <cstring>

namespace {
DisplayResetState g_reset;

// Forgets the `count` oldest sizes the display gave the window.
void DropOldestOwnSizes(int32_t count)
{
    const int32_t rest = g_reset.ownSizeCount - count;
    std::memmove(g_reset.ownSizes, g_reset.ownSizes + count, sizeof(g_reset.ownSizes[0]) * static_cast<size_t>(rest));
    g_reset.ownSizeCount = rest;
}

// Gives the window a client size, remembering it as the display's own until the window reports it.
void GiveWindowClientSize(platform::window::Window* w, int32_t width, int32_t height)
{
    w->SetClientSize(width, height);
    if (width == g_reset.lastGivenWidth && height == g_reset.lastGivenHeight) return;
    g_reset.lastGivenWidth = width;
    g_reset.lastGivenHeight = height;
    constexpr int32_t capacity = static_cast<int32_t>(sizeof(g_reset.ownSizes) / sizeof(g_reset.ownSizes[0]));
    if (g_reset.ownSizeCount == capacity) DropOldestOwnSizes(1);
    g_reset.ownSizes[g_reset.ownSizeCount][0] = width;
    g_reset.ownSizes[g_reset.ownSizeCount][1] = height;
    ++g_reset.ownSizeCount;
}
} // namespace

DisplayResetState& Display_ResetState() { return g_reset; }

int32_t Display_GetResetCountdown() { return GR_Display().displayResetCountdown; }
void Display_SetResetCountdown(int32_t frames) { GR_Display().displayResetCountdown = frames; }

bool Display_TakeOwnWindowSize(int32_t w, int32_t h)
{
    for (int32_t i = 0; i < g_reset.ownSizeCount; ++i) {
        if (g_reset.ownSizes[i][0] != w || g_reset.ownSizes[i][1] != h) continue;
        DropOldestOwnSizes(i + 1);
        return true;
    }
    return false;
}

void Display_NoteUserWindowSize()
{
    g_reset.lastGivenWidth = g_reset.lastGivenHeight = -1;
    g_reset.ownSizeCount = 0;
}

void GR_D3D_ApplyWindowSize()
{
    GRDisplay& d = GR_Display();
    platform::window::Window* w = d.window;
    if (!w || d.fullScreenNow || g_reset.pendingWidth <= 0 || g_reset.pendingHeight <= 0) return;
    int32_t left = 0, top = 0;
    w->GetPosition(&left, &top);
    GiveWindowClientSize(w, g_reset.pendingWidth, g_reset.pendingHeight);
    w->SetPosition(left, top);
    Graphics_SetScreenSize(g_reset.pendingWidth, g_reset.pendingHeight);
}

void Display_ResetStep() { GR_D3D_ApplyWindowSize(); }

void Display_RunResetCountdown()
{
    const int32_t countdown = Display_GetResetCountdown();
    if (countdown > 1) {
        Display_ResetStep();
        Display_SetResetCountdown(countdown - 1);
    } else if (countdown == 1) {
        Display_Reset();
        Display_SetResetCountdown(0);
    }
}

void GR_D3D_ResetDisplay()
{
    GRDisplay& d = GR_Display();
    platform::window::Window* w = d.window;
    DisplayTiming_ClearFallback();
    const bool full = d.fullScreenWanted;
    const bool leaving = !full && (d.fullScreenNow || (w && w->IsFullscreen()));

    // The current window size is the one the display last applied (the swap chain's), not the client
    // rectangle: the countdown's steps have already given the window the pending size, and comparing that would
    // leave the frame target at the old size under a window drawn for the new one.
    int32_t curW = d.swapChainWidth, curH = d.swapChainHeight;
    if (g_reset.windowedWidth <= 0 || g_reset.windowedHeight <= 0) {
        g_reset.windowedWidth = curW;
        g_reset.windowedHeight = curH;
    }

    if (!full && g_reset.returnWidth > 0 && g_reset.returnHeight > 0) {
        if (g_reset.pendingWidth <= 0) {
            g_reset.pendingWidth = g_reset.returnWidth;
            g_reset.pendingHeight = g_reset.returnHeight;
        }
        g_reset.returnWidth = g_reset.returnHeight = -1;
    }
    const bool pending = g_reset.pendingWidth > 0 && g_reset.pendingHeight > 0;
    // The pending size is the applied one only if the window was last given it too: a request back to the applied
    // size made while the countdown of another size runs finds the window at that other size once the countdown's
    // steps have run (in its last frame none is left to give the window the request), and the reset must resize it.
    const bool windowGivenOther =
        pending && g_reset.lastGivenWidth > 0 &&
        (g_reset.lastGivenWidth != g_reset.pendingWidth || g_reset.lastGivenHeight != g_reset.pendingHeight);
    const bool same =
        !pending || (curW == g_reset.pendingWidth && curH == g_reset.pendingHeight && !windowGivenOther);
    if (same) g_reset.rectangleSet = true;

    int32_t winW = curW, winH = curH;
    int32_t screenW = Display_GetWidth(), screenH = Display_GetHeight();
    if (w) {
        platform::window::Bounds b = w->GetDisplayBounds();
        screenW = b.width;
        screenH = b.height;
    }
    if (full) {
        if (w) w->SetFullscreen(true);
        winW = screenW;
        winH = screenH;
        GR_SetFrameTargetSize(screenW, screenH);
    } else {
        if (w && leaving) w->SetFullscreen(false);
        if (!pending && leaving) GR_SetFrameTargetSize(g_reset.windowedWidth, g_reset.windowedHeight);
    }

    if (pending && !full) {
        g_reset.windowedWidth = g_reset.pendingWidth;
        g_reset.windowedHeight = g_reset.pendingHeight;
        winW = g_reset.pendingWidth;
        winH = g_reset.pendingHeight;
        if (!same) GR_SetFrameTargetSize(winW, winH);
    } else if (pending && full) {
        g_reset.windowedWidth = g_reset.pendingWidth;
        g_reset.windowedHeight = g_reset.pendingHeight;
    } else if (!pending && !full && !same) {
        winW = g_reset.windowedWidth;
        winH = g_reset.windowedHeight;
        GR_SetFrameTargetSize(winW, winH);
    }

    auto centre = [&]() {
        Render_Log(full ? "Resizing fullscreen window...\n" : "Resizing window...\n");
        if (!w) return;
        GiveWindowClientSize(w, winW, winH);
        w->SetPosition((screenW - winW) / 2, (screenH - winH) / 2);
    };
    if (full && !g_reset.rectangleSet) centre();
    GR_D3D_SetupSwapChain(w, winW, winH, d.initFlags);
    if (!full && !g_reset.rectangleSet) centre();
    // An explicit rectangle keeps its place, and its size still reaches a window the countdown gave another.
    if (!full && g_reset.rectangleSet && windowGivenOther && w) GiveWindowClientSize(w, winW, winH);

    g_reset.rectangleSet = false;
    GR_RecreateFrameTarget();
    Graphics_SetScreenSize(winW, winH);
    GR_D3D_Clear(0, 1.0f, 0, GRClear_Colour | GRClear_DepthStencil);
    g_reset.pendingWidth = g_reset.pendingHeight = -1;
}

void Graphics_ResetDisplay()
{
    Surface_FreeAll();
    GR_D3D_ResetDisplay();
    GR_D3D_Clear(0, 1.0f, 0, GRClear_Colour | GRClear_DepthStencil);
    if (GeneralInfo_Get().newerTool)
        RenderStateManager::ForceApply();
    else
        Graphics_ResetRenderStates();
}

void Display_Reset() { Graphics_ResetDisplay(); }
