// Drawing a frame: the current room into the application surface through each visible view, with the Pre Draw and
// Post Draw events around it; the application surface copied to the window; then the GUI events and the cursor on
// top. Also the sizing of the application surface, the GUI transform, the per-draw update of the views, the
// whole-room draw events and the default view camera with its cache.
#pragma once

#include <cstdint>

#include "render/Matrix44.h"

class CViewCamera;

constexpr float GUI_OFFSET_UNSET = 2147483648.0f;

struct FrameDrawState
{
    bool appSurfaceEnabled = true;
    bool appSurfaceInUse = true;
    bool appSurfaceDrawEnabled = true;
    int32_t appSurfaceWidth = 0;
    int32_t appSurfaceHeight = 0;
    int32_t rememberedWidth = 0; // 0: the window size
    int32_t rememberedHeight = 0;
    float viewScaleX = 1.0f;
    float viewScaleY = 1.0f;
    int32_t currentView = 0;
    bool drawingGUI = false;
    int32_t guiWidth = -1;
    int32_t guiHeight = -1;
    bool guiMaximise = false;
    float guiScaleX = 1.0f;
    float guiScaleY = 1.0f;
    float guiOffsetX = GUI_OFFSET_UNSET;
    float guiOffsetY = GUI_OFFSET_UNSET;
    Matrix44 guiInverse = Matrix44::Identity();
};

FrameDrawState& Draw_State();
// A window point through the 2D part of the window-to-GUI transform, as floats without rounding.
void Display_WindowToGui(float x, float y, float* guiX, float* guiY);
// The GUI settings and the view scale factors back to their defaults (room initialisation).
void Draw_ResetGUISettings();
// Everything back to the program-start state (a new program pass).
void Draw_ResetState();

// The frame sequence of the Draw phase.
void DrawRoom();
// Room start and after a game load: the drawing size from the views (or the room).
void Draw_SizeApplicationSurface();
void Draw_UpdateViews();
// Performs a draw event over the room's instances (layer by layer when the room has layers).
void Draw_PerformDrawEvent(const int32_t cull[4], int32_t type, int32_t number);
// As Draw_PerformDrawEvent without setting draw depths; with clearFirst the current target is cleared to the
// window colour once, before the first event that runs. True when any event ran.
bool Draw_PerformPreDrawEvent(const int32_t cull[4], int32_t type, int32_t number, bool clearFirst);

// The size of the GUI space: the GUI size when set, else the application surface's size (the window's when there
// is no application surface).
void Draw_GUISize(int32_t* width, int32_t* height);
// The window's client size (the back buffer's without a window), as the frame draws into it.
int32_t Draw_WindowClientWidth();
int32_t Draw_WindowClientHeight();
void Draw_GUITransform(Matrix44* view, Matrix44* inverse, float* scaleX, float* scaleY, float* offsetX, float* offsetY);
// The GUI cull rectangle (left, top, right, bottom) for a window size and GUI transform.
void Draw_GUICullRect(int32_t windowWidth, int32_t windowHeight, float scaleX, float scaleY, float offsetX,
                      float offsetY, int32_t out[4]);
void Draw_ComputeGUIBounds();
void Draw_RestoreGUIView();

void Draw_SetDefaultView(float x, float y, float width, float height, float angle);
void Draw_SetDefaultCameraView(float x, float y, float width, float height, float angle, CViewCamera* camera);
void Draw_CreateDefaultCamera();

// Where the application surface lands in a window area: left, top, right, bottom relative to (x, y).
void Draw_ApplicationSurfacePlacement(int32_t surfaceWidth, int32_t surfaceHeight, float width, float height,
                                      bool keepAspect, float out[4]);
void Draw_ApplicationSurfaceToWindow(int32_t surface, float x, float y, float width, float height, bool keepAspect,
                                     bool resetStates);

// Registers the application-surface switches (application_surface_enable, application_surface_draw_enable,
// application_surface_is_enabled) and the GUI size built-ins (display_set_gui_size, display_set_gui_maximise with
// its other spelling, display_get_gui_width, display_get_gui_height).
void InitFrameDrawingFunctions();
// Installs what areas below read from frame drawing: the surface view hooks (render's surface stack) and the
// window-mapping sources (render's window mapping), which need the room's views and cameras.
void Draw_InstallServices();
// Gives view_current its routine (after the built-in variable table exists).
void Draw_ProvideVariables();
