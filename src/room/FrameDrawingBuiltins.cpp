// The application-surface and GUI-size built-ins, and what frame drawing installs for the surface stack, the
// window-to-room mapping and the view_current variable.
#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "datafile/GeneralInfo.h"
#include "render/GRDevice.h"
#include "render/Surfaces.h"
#include "render/WindowMapping.h"
#include "room/Cameras.h"
#include "room/FrameDrawing.h"
#include "room/Room.h"
#include "script/BuiltinFunctions.h"
#include "core/BuiltinVariables.h"

namespace {

// Lets the GUI setters recompute bounds at once only when a graphics device exists; without one
// they just store the settings.
bool DisplayUp()
{
    return GR_Display().device != nullptr;
}

void F_ApplicationSurfaceEnable(BUILTIN_ARGS)
{
    FrameDrawState& s = Draw_State();
    // The size is saved only while the surface is still enabled, so disabling twice keeps the size
    // from the first call. Enabling an already enabled surface saves the current size again.
    if (s.appSurfaceEnabled) {
        s.rememberedWidth = s.appSurfaceWidth;
        s.rememberedHeight = s.appSurfaceHeight;
    }
    // Values above 0.5 count as true, so exactly 0.5 disables. Only the request is recorded here:
    // appSurfaceInUse, which the window mapping reads, is left as it was.
    s.appSurfaceEnabled = Arg_GetReal(args, 0) > 0.5;
}

void F_ApplicationSurfaceDrawEnable(BUILTIN_ARGS)
{
    Draw_State().appSurfaceDrawEnabled = Arg_GetReal(args, 0) > 0.5;
}

void F_ApplicationSurfaceIsEnabled(BUILTIN_ARGS)
{
    RValue_Free(&result);
    result = RValue_MakeReal(Draw_State().appSurfaceEnabled ? 1.0 : 0.0);
}

void F_DisplaySetGuiSize(BUILTIN_ARGS)
{
    FrameDrawState& s = Draw_State();
    s.guiWidth = Arg_GetInt32(args, 0);
    s.guiHeight = Arg_GetInt32(args, 1);
    // A fixed size and maximise exclude each other, and the later call wins. Scale and offsets go
    // back to their defaults so nothing from an earlier maximise call carries over.
    s.guiMaximise = false;
    s.guiScaleX = 1.0f;
    s.guiScaleY = 1.0f;
    s.guiOffsetX = GUI_OFFSET_UNSET;
    s.guiOffsetY = GUI_OFFSET_UNSET;
    // A change made in the middle of GUI drawing takes effect for what is drawn next. At other
    // times only the stored settings change.
    if (DisplayUp() && s.drawingGUI) Draw_ComputeGUIBounds();
    RValue_Free(&result);
    result = RValue_MakeReal(0.0);
}

void F_DisplaySetGuiMaximise(BUILTIN_ARGS)
{
    FrameDrawState& s = Draw_State();
    s.guiMaximise = true;
    // -1 marks the size as not set, dropping one given earlier through display_set_gui_size.
    s.guiWidth = -1;
    s.guiHeight = -1;
    // Each argument is optional and argc is tested before the fetch. A call with only 2 gives
    // scaleX 2, scaleY 1 and both offsets unset: the vertical scale does not follow the horizontal
    // one.
    s.guiScaleX = argc > 0 ? Arg_GetFloat(args, 0) : 1.0f;
    s.guiScaleY = argc > 1 ? Arg_GetFloat(args, 1) : 1.0f;
    s.guiOffsetX = argc > 2 ? Arg_GetFloat(args, 2) : GUI_OFFSET_UNSET;
    s.guiOffsetY = argc > 3 ? Arg_GetFloat(args, 3) : GUI_OFFSET_UNSET;
    if (DisplayUp() && s.drawingGUI) Draw_ComputeGUIBounds();
}

void F_DisplayGetGuiWidth(BUILTIN_ARGS)
{
    int32_t width, height;
    Draw_GUISize(&width, &height);
    RValue_Free(&result);
    result = RValue_MakeReal(width);
}

void F_DisplayGetGuiHeight(BUILTIN_ARGS)
{
    int32_t width, height;
    Draw_GUISize(&width, &height);
    RValue_Free(&result);
    result = RValue_MakeReal(height);
}

// ---- surface stack hooks

bool NewerTool()
{
    return GeneralInfo_Get().newerTool;
}

// Reads out the active camera's rectangle, angle and both matrices, in the form RestoreCameraView
// takes back. With no active camera it returns false and writes none of the outputs.
bool ActiveCamera(float* x, float* y, float* w, float* h, float* angle, Matrix44* view, Matrix44* projection)
{
    CViewCamera* camera = g_CameraManager.GetActiveCamera();
    if (camera == nullptr) return false;
    *x = camera->GetViewX();
    *y = camera->GetViewY();
    *w = camera->GetViewWidth();
    *h = camera->GetViewHeight();
    *angle = camera->GetViewAngle();
    camera->GetViewMat(view);
    camera->GetProjMat(projection);
    return true;
}

void SetDefaultView(int32_t w, int32_t h)
{
    Draw_SetDefaultView(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f);
}

void RestoreCameraView(float x, float y, float w, float h, float angle, const Matrix44* view,
                       const Matrix44* projection)
{
    CViewCamera* camera = g_CameraManager.GetActiveCamera();
    // The rectangle and angle go in first and the given matrices last, so matrices that the
    // rectangle alone could not reproduce have the final say. If either matrix is null, or no
    // camera is active, only the rectangle and angle are used.
    Draw_SetDefaultCameraView(x, y, w, h, angle, camera);
    if (camera != nullptr && view != nullptr && projection != nullptr) {
        camera->SetViewMat(*view);
        camera->SetProjMat(*projection);
        // Must follow both setters, so that the camera is applied with the new pair of matrices.
        camera->Apply();
    }
}

bool DrawingGUI()
{
    return Draw_State().drawingGUI;
}

// Filled by position, so the order has to match the members of SurfaceViewHooks. It has static
// lifetime because Draw_InstallServices hands out its address.
const SurfaceViewHooks g_surfaceHooks = {NewerTool,         ActiveCamera, SetDefaultView,
                                         RestoreCameraView, DrawingGUI,   Draw_RestoreGUIView};

// ---- window-to-room mapping sources

bool ApplicationSurface(int32_t* width, int32_t* height)
{
    const FrameDrawState& s = Draw_State();
    // Tests the in-use flag rather than the enabled flag a script sets. On false the outputs stay
    // unwritten.
    if (!s.appSurfaceInUse) return false;
    *width = s.appSurfaceWidth;
    *height = s.appSurfaceHeight;
    return true;
}

void PortScale(float* x, float* y)
{
    *x = Draw_State().viewScaleX;
    *y = Draw_State().viewScaleY;
}

bool CurrentRoom(int32_t* width, int32_t* height)
{
    if (Run_Room == nullptr) return false;
    *width = Run_Room->m_width;
    *height = Run_Room->m_height;
    return true;
}

bool ViewVisible(int32_t view)
{
    // The order of the tests matters: the room and the range 0 to 7 are checked before the array
    // is indexed, and the view pointer before it is read.
    return Run_Room != nullptr && view >= 0 && view < 8 && Run_Room->m_views[view] != nullptr &&
           Run_Room->m_views[view]->visible;
}

bool CameraMatrices(int32_t cameraId, bool rebuild, Matrix44* viewProjection, Matrix44* inverse)
{
    CViewCamera* camera = g_CameraManager.GetCamera(cameraId);
    if (camera == nullptr) return false;
    // A rebuild happens only when asked for and only for a dirty camera. With rebuild false, this
    // function leaves even a dirty camera as it is and reads the matrices from it directly.
    if (rebuild && camera->IsViewDirty()) camera->RebuildMatrices();
    camera->GetViewProjMat(viewProjection);
    camera->GetInvViewProjMat(inverse);
    return true;
}

// ---- view_current

bool GetViewCurrent(CInstance*, int32_t, RValue* result)
{
    *result = RValue_MakeReal(Draw_State().currentView);
    return true;
}

} // namespace

// Both spellings of maximise share one handler. Their count is -1 instead of a fixed number, and
// the handler looks at argc itself.
const BuiltinTableEntry kFrameDrawingBuiltins[] = {
    {"application_surface_enable", F_ApplicationSurfaceEnable, 1},
    {"application_surface_draw_enable", F_ApplicationSurfaceDrawEnable, 1},
    {"application_surface_is_enabled", F_ApplicationSurfaceIsEnabled, 0},
    {"display_set_gui_size", F_DisplaySetGuiSize, 2},
    {"display_set_gui_maximise", F_DisplaySetGuiMaximise, -1},
    {"display_set_gui_maximize", F_DisplaySetGuiMaximise, -1},
    {"display_get_gui_width", F_DisplayGetGuiWidth, 0},
    {"display_get_gui_height", F_DisplayGetGuiHeight, 0},
};

void InitFrameDrawingFunctions()
{
    Code_Function_AddTable(kFrameDrawingBuiltins);
}

void Draw_InstallServices()
{
    Surface_SetViewHooks(&g_surfaceHooks);
    // Static because its address is passed on and must outlive this call. Assigning a fresh value
    // first means a repeated call starts from defaults and leaves nothing stale in members not set
    // below.
    static WindowMappingSources sources;
    sources = WindowMappingSources{};
    sources.applicationSurface = ApplicationSurface;
    sources.portScale = PortScale;
    sources.currentRoom = CurrentRoom;
    sources.viewVisible = ViewVisible;
    sources.cameraMatrices = CameraMatrices;
    sources.newerToolVersion = NewerTool;
    Window_SetMappingSources(&sources);
}

void Draw_ProvideVariables()
{
    Variable_BuiltIn_Provide("view_current", GetViewCurrent, nullptr);
}
