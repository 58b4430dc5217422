// Surfaces: off-screen render targets that scripts draw into and then draw like images, each
// a texture-table entry under an integer id; and the surface target stack, which saves and
// restores the viewport, the view with its matrices and the four target slots around every
// redirection of drawing to a surface. One surface is the application surface, into which the
// room is drawn.
#pragma once

#include "render/Matrix44.h"

#include <cstddef>
#include <cstdint>

struct CSurface
{
    int32_t id;
    int32_t texture; // texture-table index; -1 while the texture is being re-created
    int32_t width, height;
};

// One saved redirection of target slot 0.
struct SurfaceStackEntry
{
    int32_t viewportX, viewportY, viewportW, viewportH;
    float viewX, viewY, viewW, viewH, viewAngle;
    Matrix44 viewMatrix, projectionMatrix;
    bool cameraSaved; // the matrices above hold the active camera's
    uint8_t spriteCullOff;
    int32_t targets[4];
};

constexpr int32_t SurfaceStack_Capacity = 17;
constexpr int32_t SurfaceTable_Buckets = 128;
constexpr int32_t Surface_NoApplicationSurface = static_cast<int32_t>(0xFEEEDEADu);
// Largest side a surface may have; larger sizes are refused before any texture is made.
constexpr int32_t Surface_MaxSide = 16384;

// What the surface stack needs of the rooms, cameras and room drawing. Each entry may be null:
// without them the data file counts as one of the older tool version (the default 2D view is
// set directly), no camera is active and the GUI is never being drawn.
struct SurfaceViewHooks
{
    bool (*newerTool)();
    // The active camera's view rectangle, angle and matrices; false when no camera is active.
    bool (*activeCamera)(float* x, float* y, float* w, float* h, float* angle, Matrix44* view, Matrix44* projection);
    // Points the default camera at (0, 0, w, h) with angle 0 and makes it the active camera.
    void (*setDefaultView)(int32_t w, int32_t h);
    // Points the active camera at a saved view; with matrices (camera saved) gives them to it and applies it.
    void (*restoreCameraView)(float x, float y, float w, float h, float angle, const Matrix44* view,
                              const Matrix44* projection);
    bool (*drawingGUI)();
    void (*restoreGUIView)();
};
void Surface_SetViewHooks(const SurfaceViewHooks* hooks);

// id < 0 makes a new surface; id >= 0 re-creates the texture of an existing one. -1 on failure
// (a size outside 1 .. Surface_MaxSide is a failure).
int32_t Surface_Create(int32_t width, int32_t height, int32_t id);
void Surface_Free(int32_t id, bool force);
void Surface_FreeAll();
// The end of a program pass: every surface freed, ids counted from 0 again, no application
// surface and no pending size.
void Surface_ResetPass();
bool Surface_Resize(int32_t id, int32_t width, int32_t height);
// Frees a surface's texture (resetting the target once first when it is a current target);
// returns the record, or null for an unknown id.
CSurface* Surface_FreeTexture(int32_t id);

bool Surface_Exists(int32_t id);
CSurface* Surface_Get(int32_t id);
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
int32_t Surface_GetTexture(int32_t id);
int32_t Surface_Count();
// Visits every surface (in no particular order).
void Surface_ForEach(void (*visit)(const CSurface& surface, void* context), void* context);

bool Surface_IsTargetOrStacked(int32_t id);
int32_t Surface_GetTarget(int32_t slot);
int32_t Surface_GetCurrentTarget();
int32_t Surface_StackDepth();
bool Surface_SetTarget(int32_t slot, int32_t id);
bool Surface_ResetTarget();

// Reads (x, y, w, h) of a surface into a w x h block of RGBA words (MemoryManager block, the
// caller frees it); parts outside the surface are zero and announced on the console. Null for
// no device, no surface, no texture, or a size that is not positive or too large.
uint32_t* Surface_GetPixels(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h);
// Writes a whole surface from `size` bytes of RGBA words (for buffer and save-data restores):
// false, and nothing written, unless the bytes cover width x height pixels exactly or more.
bool Surface_SetPixels(int32_t id, const void* data, size_t size);

// Drawing a surface like an image; nothing for a missing surface unless said. Surface_Draw takes the four corner
// colours as Texture_Draw does.
void Surface_Draw(int32_t id, float x, float y, const uint32_t colours[4]);
void Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                     float alpha);
// Raises "Trying to use non-existing surface." and returns false for a missing surface.
bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha);
void Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);
void Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha);

void Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool horizontal, bool vertical,
                       float regionLeft, float regionTop, float regionWidth, float regionHeight, uint32_t colour,
                       float alpha);

// The application surface (Surface_NoApplicationSurface when none) and its stored size.
void Surface_SetApplicationSurface(int32_t id);
int32_t Surface_GetApplicationSurface();
// The size surface_resize asked for the application surface; true (and the request cleared)
// when one is pending.
void Surface_SetApplicationPendingSize(int32_t w, int32_t h);
bool Surface_TakeApplicationPendingSize(int32_t* w, int32_t* h);

// The view-culling switch of sprite drawing (1: sprites are not culled against the view),
// saved and restored with every stack entry.
void Surface_SetSpriteCullOff(uint8_t off);
uint8_t Surface_GetSpriteCullOff();
