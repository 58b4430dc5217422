/*
 * Draws one frame of the current room. DrawRoom prepares the application surface, runs the Pre
 * Draw event on the window, draws the views or the whole room into the surface, runs Post Draw,
 * stretches the surface over the window and finally draws the GUI events and the cursor. Sizes,
 * scales and GUI settings are shared through g_state, and the active cull rectangle through the
 * display record, so the order of steps matters: each one reads what the last view setup left
 * there. Events can change the room, which is why Run_Room is read again after them.
 */
#include "room/FrameDrawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/BuiltinVariables.h"
#include "core/CInstance.h"
#include "core/RunTimeError.h"
#include "core/ValueText.h"
#include "datafile/GeneralInfo.h"
#include "render/GRDevice.h"
#include "render/GRStateManager.h"
#include "render/MatrixStore.h"
#include "render/RenderClear.h"
#include "render/RenderStateManager.h"
#include "render/Surfaces.h"
#include "render/VertexBuilder.h"
#include "render/View2D.h"
#include "render/WindowMapping.h"
#include "render/WindowOperations.h"
#include "room/Cameras.h"
#include "room/EventDispatch.h"
#include "room/EventLists.h"
#include "room/LayerBuiltins.h"
#include "room/LayerDrawing.h"
#include "room/Layers.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "room/RoomDrawServices.h"

namespace {

constexpr int32_t DRAW_GUI = 64;
constexpr int32_t DRAW_GUI_BEGIN = 74;
constexpr int32_t DRAW_GUI_END = 75;
constexpr int32_t PRE_DRAW = 76;
// Also the highest Draw number that EventLists.cpp lists. A larger one would get an empty list
// from EventList_Get, and the shortcut in DrawEventPass would take it for an event nobody has.
constexpr int32_t POST_DRAW = 77;
constexpr int32_t CAMERA_CACHE_SIZE = 16;

FrameDrawState g_state;
// Raised at the start of each DrawRoom. It dates the entries of the camera cache, where -1 marks a
// free one, and is passed to the cursor's sprite drawing.
int64_t g_frameNumber = 0;

// One 2D view already turned into a camera: the five values it was built from and the finished
// copy. Draw_SetDefaultCameraView compares the values to reuse the matrices.
struct CachedCamera
{
    int64_t lastUsed = -1; // -1: free
    float x = 0, y = 0, width = 0, height = 0, angle = 0;
    // Owned by the cache. The struct has no destructor, so Draw_ResetState must delete the copy
    // before overwriting the entry; a recycled entry keeps its allocation.
    CViewCamera* copy = nullptr;
};
CachedCamera g_cameraCache[CAMERA_CACHE_SIZE];

// Chooses between the two view systems: camera objects when true, the view rectangles stored in
// the room when false.
bool NewerTool()
{
    return GeneralInfo_Get().newerTool;
}

// The window size the frame is drawn for: the swap chain's, which the display reset keeps in step with the
// frame target. The client rectangle runs ahead of both while a resize is pending (and stays as the user left
// it after a resize from outside, which the present stretches to): drawing for it would draw past the frame
// target's edge.
int32_t WindowWidth()
{
    return GR_Display().swapChainWidth;
}

int32_t WindowHeight()
{
    return GR_Display().swapChainHeight;
}

// The window's client size; the back buffer's without a window.
int32_t ClientWidth()
{
    int32_t w = Window_Platform() != nullptr ? Window_GetClientWidth() : 0;
    // A client width of zero or less also falls back to the swap chain, so callers do not divide
    // by an empty window's size.
    return w > 0 ? w : GR_Display().swapChainWidth;
}

int32_t ClientHeight()
{
    int32_t h = Window_Platform() != nullptr ? Window_GetClientHeight() : 0;
    return h > 0 ? h : GR_Display().swapChainHeight;
}

// The rectangle is left, top, right, bottom. Changing it and marking it dirty belong together, so
// go through here rather than writing the display's fields.
void StoreCull(const int32_t cull[4])
{
    GRDisplay& display = GR_Display();
    for (int i = 0; i < 4; ++i)
        display.cullRect[i] = cull[i];
    Graphics_DirtyCullRect();
}

// Gives the caller its own copy, since events and view changes alter the display's rectangle. Take
// it after setting up a view, not before.
void CurrentCull(int32_t out[4])
{
    const GRDisplay& display = GR_Display();
    for (int i = 0; i < 4; ++i)
        out[i] = display.cullRect[i];
}

void ClearToWindowColour()
{
    // Drops the top byte of the window colour and makes the clear opaque: 0x00336699 becomes
    // 0xFF336699.
    Graphics_Clear((Window_GetColour() & 0xFFFFFF) | 0xFF000000u);
}

bool HasEvent(const CInstance* instance, int32_t type, int32_t number)
{
    auto* def = static_cast<const CObjectDef*>(instance->m_objectType);
    return def != nullptr && def->HasEvent(type, number);
}

bool Flagged(const CInstance* instance)
{
    return instance->Has(INSTANCE_DOOMED);
}

// One whole-room draw event. setDepth: the layer pass sets each layer's draw depth; clearFirst: the target is
// cleared to the window colour just before the first event that runs. Returns whether any event ran.
bool DrawEventPass(const int32_t cull[4], int32_t type, int32_t number, bool setDepth, bool clearFirst)
{
    StoreCull(cull);
    bool ran = false;
    // Starts as done when no clear is wanted, so perform needs only one test.
    bool cleared = !clearFirst;
    auto perform = [&](CInstance* instance) {
        if (!cleared) {
            ClearToWindowColour();
            cleared = true;
        }
        ran = true;
        PerformEventSafe(instance, instance, type, number);
    };
    CRoom* room = Run_Room;
    // No type has the event: no instance can run it (the layers' scripts and effects below still run).
    const bool anyInstance = CObjectEventMap::MayAnyAnswer(type, number);
    if (room == nullptr || room->m_layers.m_layers.m_count == 0) {
        if (room == nullptr || !anyInstance) return false;
        // The previous link is read before the event runs, so the walk does not depend on the
        // links of an instance that its own event may have removed.
        for (CInstance* instance = room->m_active.tail; instance != nullptr;) {
            CInstance* previous = instance->m_roomPrev;
            if (instance->Has(INSTANCE_VISIBLE) && !instance->Has(INSTANCE_DEACTIVATED) && !Flagged(instance) &&
                HasEvent(instance, type, number))
                perform(instance);
            instance = previous;
        }
        return ran;
    }

    // Null when the instance's layer id is not in the room's map; the caller then draws nothing.
    auto layerOf = [&](const CInstance* instance) -> CRoomLayer* {
        CRoomLayer** layer = room->m_layers.m_layerMap.FindValue(instance->m_layer);
        return layer != nullptr ? *layer : nullptr;
    };
    auto layerDepth = [&](const CRoomLayer* layer) {
        if (!setDepth) return;
        // A forced depth overrides the layer's own for as long as it is in force.
        GR_SetDrawDepth(Layer_IsDrawDepthForced() ? Layer_ForcedDrawDepth() : static_cast<float>(layer->m_depth));
    };

    if (Layer_ExistingScriptInstance() == nullptr) {
        // No layer script can run: an event that only one instance has needs no walk over the layers.
        const std::vector<int32_t>& types = EventList_Get(type, number);
        CObjectDef* only = nullptr;
        int32_t candidates = 0;
        for (int32_t index : types) {
            CObjectDef* def = Object_FindByIndex(index);
            if (def == nullptr || def->m_instances.empty()) continue;
            CInstance* first = def->m_instances.front();
            if (first == nullptr || Flagged(first)) continue;
            ++candidates;
            only = def;
        }
        if (candidates == 0) return false;
        // The three tests together mean one listed type with one instance. If types 4 and 9 have
        // the event but only 9 has an instance, candidates is 1 while the list holds 2, so the
        // full walk below is used.
        if (types.size() == 1 && candidates == 1 && only->m_instances.size() == 1) {
            CInstance* instance = only->m_instances.front();
            CRoomLayer* layer = layerOf(instance);
            if (layer == nullptr || !layer->m_visible) return false;
            // Begin calls run as effect, shader, script, and the end calls undo them in reverse.
            // The full walk below keeps the same order; change both together.
            Layer_CallEffectMethod(layer, "layer_begin", type, number);
            Layer_ApplyShader(layer->m_shader);
            Layer_RunScript(layer->m_id, layer->m_beginScript, type, number);
            // Tested after the begin calls, so a visibility change or a destruction made by them
            // still counts.
            if (instance->Has(INSTANCE_VISIBLE) && !instance->Has(INSTANCE_DEACTIVATED) && !Flagged(instance) &&
                HasEvent(instance, type, number)) {
                layerDepth(layer);
                perform(instance);
            }
            Layer_RunScript(layer->m_id, layer->m_endScript, type, number);
            Layer_ResetShader(layer->m_shader);
            Layer_CallEffectMethod(layer, "layer_end", type, number);
            return ran;
        }
    }

    // Starts at the list's last layer and works back, so the first layer in the list is drawn
    // last, over the others.
    for (CRoomLayer* layer = room->m_layers.m_layers.m_last; layer != nullptr; layer = layer->m_prev) {
        if (!layer->m_visible) continue;
        Layer_CallEffectMethod(layer, "layer_begin", type, number);
        Layer_ApplyShader(layer->m_shader);
        Layer_RunScript(layer->m_id, layer->m_beginScript, type, number);
        // Set after the begin script, so a depth the script gave the layer applies to its
        // instances in this pass.
        layerDepth(layer);
        // Without a type that has the event the element walk starts at null, while the layer's
        // scripts, shader and effects around it still run.
        for (CLayerElement* element = anyInstance ? layer->m_elements.m_first : nullptr; element != nullptr;
             element = element->m_next) {
            // Relies on the order of the element list: instances come before other kinds of
            // element, and active instances before deactivated ones. The first element that breaks
            // either rule ends the layer's walk instead of being skipped.
            if (element->m_type != LAYER_ELEMENT_INSTANCE) break;
            CInstance* instance = static_cast<CLayerInstanceElement*>(element)->m_instance;
            if (instance == nullptr) continue;
            if (instance->Has(INSTANCE_DEACTIVATED)) break;
            if (instance->Has(INSTANCE_VISIBLE) && !Flagged(instance) && HasEvent(instance, type, number))
                perform(instance);
        }
        Layer_RunScript(layer->m_id, layer->m_endScript, type, number);
        Layer_ResetShader(layer->m_shader);
        Layer_CallEffectMethod(layer, "layer_end", type, number);
    }
    return ran;
}

void SetDefaultViewForVersion(float x, float y, float w, float h, float angle)
{
    if (NewerTool()) {
        Draw_SetDefaultView(x, y, w, h, angle);
    } else {
        Graphics_SetDefaultView(x, y, w, h, angle);
    }
}

// Step 2 of the frame: create, resize or free the application surface.
void PrepareApplicationSurface()
{
    FrameDrawState& s = g_state;
    if (s.appSurfaceEnabled) {
        // Only while no surface is in use is the size chosen here: the remembered size if there is
        // one, else the window's. A surface in use keeps its size.
        if (!s.appSurfaceInUse) {
            s.appSurfaceWidth = s.rememberedWidth > 0 ? s.rememberedWidth : WindowWidth();
            s.appSurfaceHeight = s.rememberedHeight > 0 ? s.rememberedHeight : WindowHeight();
        }
        if (s.appSurfaceWidth <= 0 || s.appSurfaceHeight <= 0) {
            // Last resort for an empty size, such as a window with no area: the render size, then
            // the window's, and never less than 1, so that a surface can be created.
            s.appSurfaceWidth = std::max(1, Window_GetRenderWidth() > 0 ? Window_GetRenderWidth() : WindowWidth());
            s.appSurfaceHeight = std::max(1, Window_GetRenderHeight() > 0 ? Window_GetRenderHeight() : WindowHeight());
        }
        int32_t id = Surface_GetApplicationSurface();
        // The id can outlive its surface, so existence is tested as well. If creation fails, the
        // special id is stored and the last line of this function leaves the surface out of use.
        if (id < 0 || !Surface_Exists(id)) {
            id = Surface_Create(s.appSurfaceWidth, s.appSurfaceHeight, -1);
            Surface_SetApplicationSurface(id >= 0 ? id : Surface_NoApplicationSurface);
        }
        int32_t w, h;
        if (Surface_TakeApplicationPendingSize(&w, &h) && id >= 0) Surface_Resize(id, w, h);
        if (id >= 0 && Surface_Exists(id)) {
            // The size is read back from the surface itself, so g_state also follows a resize that
            // has just been applied.
            s.appSurfaceWidth = Surface_GetWidth(id);
            s.appSurfaceHeight = Surface_GetHeight(id);
        }
    } else {
        // Without the surface the views are drawn straight to the window. The size fields take the
        // window's size, since Draw_UpdateViews and DrawViews still scale by them.
        s.appSurfaceWidth = WindowWidth();
        s.appSurfaceHeight = WindowHeight();
        int32_t id = Surface_GetApplicationSurface();
        if (id >= 0 && Surface_Exists(id)) Surface_Free(id, true);
        Surface_SetApplicationSurface(Surface_NoApplicationSurface);
    }
    // The rest of the frame tests this flag rather than the setting, so a failed creation falls
    // back to drawing on the window.
    s.appSurfaceInUse = s.appSurfaceEnabled && Surface_Exists(Surface_GetApplicationSurface());
}

// Steps 16 and 17 of the frame without the events: viewport, projection, GUI view and its cull rectangle.
void SetUpGUIView()
{
    int32_t w = WindowWidth(), h = WindowHeight();
    Graphics_SetViewport(0, 0, w, h);
    Matrix44 projection;
    // The sign of the height sets which way is up: with a flip factor of 1 and a window 720 high
    // it is -720, with -1 it is 720.
    Matrix44_BuildOrtho(&projection, static_cast<float>(w), -static_cast<float>(RenderTargetFlipFactor * h), 1.0f,
                        32000.0f);
    GR_SetMatrix(MATRIX_PROJECTION, projection);
    Matrix44 view;
    float sx, sy, ox, oy;
    // Also refreshes guiInverse, which Display_WindowToGui uses, so window positions convert by
    // the GUI view last set up.
    Draw_GUITransform(&view, &g_state.guiInverse, &sx, &sy, &ox, &oy);
    GR_SetMatrix(MATRIX_VIEW, view);
    int32_t cull[4];
    Draw_GUICullRect(w, h, sx, sy, ox, oy, cull);
    StoreCull(cull);
}

// Draws the sprite held by cursor_sprite at the mouse position. It sets only the view matrix and
// uses the projection SetUpGUIView left, so it has to follow the GUI pass. A missing variable,
// getter or drawing service means no cursor.
void DrawCursor()
{
    const RoomDrawServices& services = RoomDraw_Services();
    const BuiltinVariableDef* def = Variable_BuiltIn_Entry(Variable_BuiltIn_Find("cursor_sprite"));
    if (def == nullptr || def->getter == nullptr || services.spriteExists == nullptr || services.drawSprite == nullptr)
        return;
    RValue value = RValue_MakeUndefined();
    def->getter(nullptr, ARRAY_INDEX_NONE, &value);
    int32_t sprite = RValue_ToInt32(&value);
    RValue_Free(&value);
    if (!services.spriteExists(sprite)) return;
    int32_t w = WindowWidth(), h = WindowHeight();
    Matrix44 view = Matrix44::Identity();
    // Moves the origin from the centre of the window to its top left corner, so one unit is one
    // window pixel: a 1280 by 720 window gives -640 and -360.
    view.at(3, 0) = -(static_cast<float>(w) * 0.5f);
    view.at(3, 1) = -(static_cast<float>(h) * 0.5f);
    view.at(3, 2) = 16000.0f;
    GR_SetMatrix(MATRIX_VIEW, view);
    uint8_t cullOff = Surface_GetSpriteCullOff();
    // The stored cull rectangle still belongs to the GUI view and would be tested in the wrong
    // coordinates, so culling is off for this one sprite and then put back.
    Surface_SetSpriteCullOff(1);
    services.drawSprite(sprite, static_cast<int32_t>(g_frameNumber), static_cast<float>(Window_GetDeviceMouseX(0)),
                        static_cast<float>(Window_GetDeviceMouseY(0)), 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    Surface_SetSpriteCullOff(cullOff);
}

// Draws the visible views (or the whole room) into the current target.
void DrawViews(CRoom* room)
{
    FrameDrawState& s = g_state;
    if (room->m_viewsEnabled) {
        // One clear before the first view. Clearing inside the loop would wipe out the views
        // already drawn to the same target.
        if (room->m_clearViewBackground) ClearToWindowColour();
        for (int32_t index = 0; index < 8; ++index) {
            s.currentView = index;
            CRoomView* view = room->m_views[index];
            if (view == nullptr || !view->visible) continue;
            // Restored after the view, so scales changed while it is drawn do not carry over to
            // the next one.
            float savedScaleX = s.viewScaleX, savedScaleY = s.viewScaleY;
            bool toSurface = view->surfaceId != -1 && Surface_Exists(view->surfaceId);
            if (toSurface) {
                // Vertices still waiting belong to the old target and must be sent before the
                // switch.
                VertexBuilder_Flush();
                if (NewerTool()) g_CameraManager.SetActiveCamera(view->cameraId);
                // From here the flag means that a target was really set. If setting it fails, the
                // view uses its port on the current target and nothing is popped afterwards.
                toSurface = Surface_SetTarget(0, view->surfaceId);
            }
            if (toSurface) {
                Graphics_SetViewport(0, 0, Surface_GetWidth(view->surfaceId), Surface_GetHeight(view->surfaceId));
            } else {
                // Ports are in room-designer pixels and are scaled to the application surface,
                // then cut to whole pixels: a port at 100 with a scale of 1.5 starts at 150.
                Graphics_SetViewport(static_cast<int32_t>(static_cast<float>(view->portX) * s.viewScaleX),
                                     static_cast<int32_t>(static_cast<float>(view->portY) * s.viewScaleY),
                                     static_cast<int32_t>(static_cast<float>(view->portWidth) * s.viewScaleX),
                                     static_cast<int32_t>(static_cast<float>(view->portHeight) * s.viewScaleY));
            }
            CViewCamera* camera = nullptr;
            if (NewerTool()) {
                camera = g_CameraManager.SetActiveCamera(view->cameraId);
                if (camera != nullptr) {
                    // Runs before Apply, so a camera moved by its begin script is drawn at its new
                    // place in this frame.
                    camera->RunBeginScript();
                    camera->Apply();
                }
            } else {
                Graphics_SetDefaultView(view->viewX, view->viewY, view->viewWidth, view->viewHeight, view->angle);
            }
            int32_t cull[4];
            // Read only now, because setting the camera or the view changes the cull rectangle.
            CurrentCull(cull);
            DrawTheRoom(cull);
            if (Run_Room == nullptr) return;
            if (NewerTool()) {
                // Looked up again by id: the events may have destroyed the camera, and the earlier
                // pointer would then be stale.
                camera = g_CameraManager.GetCamera(view->cameraId);
                if (camera != nullptr) camera->RunEndScript();
                g_CameraManager.SetActiveCamera(-1);
            }
            if (toSurface) Surface_ResetTarget();
            s.viewScaleX = savedScaleX;
            s.viewScaleY = savedScaleY;
        }
        VertexBuilder_Flush();
    } else {
        s.currentView = 0;
        VertexBuilder_Flush();
        // The viewport is the whole surface and the view the whole room, so the room is stretched
        // to fit: a 640 by 480 room fills a 1280 by 960 surface at twice its size.
        Graphics_SetViewport(0, 0, s.appSurfaceWidth, s.appSurfaceHeight);
        SetDefaultViewForVersion(0.0f, 0.0f, static_cast<float>(room->m_width), static_cast<float>(room->m_height),
                                 0.0f);
        int32_t cull[4];
        CurrentCull(cull);
        DrawTheRoom(cull);
    }
}

} // namespace

// Applies the inverse of the last GUI transform to a window position. With a 1280 wide window
// filled by a 640 wide GUI, the scale is 0.5 and the shift 0, so x = 100 gives 50.
void Display_WindowToGui(float x, float y, float* guiX, float* guiY)
{
    const Matrix44& m = g_state.guiInverse;
    *guiX = x * m.at(0, 0) + y * m.at(1, 0) + m.at(3, 0);
    *guiY = x * m.at(0, 1) + y * m.at(1, 1) + m.at(3, 1);
}

FrameDrawState& Draw_State()
{
    return g_state;
}

// A size of -1 means automatic (see Draw_GUISize), and GUI_OFFSET_UNSET leaves the maximised GUI's
// origin at the window's corner.
void Draw_ResetGUISettings()
{
    g_state.guiWidth = -1;
    g_state.guiHeight = -1;
    g_state.guiMaximise = false;
    g_state.guiScaleX = 1.0f;
    g_state.guiScaleY = 1.0f;
    g_state.guiOffsetX = GUI_OFFSET_UNSET;
    g_state.guiOffsetY = GUI_OFFSET_UNSET;
    g_state.viewScaleX = 1.0f;
    g_state.viewScaleY = 1.0f;
}

void Draw_ResetState()
{
    for (CachedCamera& entry : g_cameraCache) {
        delete entry.copy;
        entry = CachedCamera{};
    }
    g_state = FrameDrawState{};
    // May restart at zero only because the cache was emptied above: entries with old, higher
    // stamps would look newer than those of the coming frames.
    g_frameNumber = 0;
}

// Sets each layer's draw depth and does no clearing; whether an event ran is not reported.
void Draw_PerformDrawEvent(const int32_t cull[4], int32_t type, int32_t number)
{
    DrawEventPass(cull, type, number, true, false);
}

// Leaves the draw depth alone. With clearFirst, a false result means no event ran and so no clear
// took place, which DrawRoom makes up for later.
bool Draw_PerformPreDrawEvent(const int32_t cull[4], int32_t type, int32_t number, bool clearFirst)
{
    return DrawEventPass(cull, type, number, false, clearFirst);
}

// Fills the GUI view matrix, its inverse for window positions, and the scale and offset that
// Draw_GUICullRect needs. The view's origin is the centre of the window, so offsets are negative
// half sizes.
void Draw_GUITransform(Matrix44* view, Matrix44* inverse, float* scaleX, float* scaleY, float* offsetX, float* offsetY)
{
    const FrameDrawState& s = g_state;
    int32_t gw, gh;
    Draw_GUISize(&gw, &gh);
    int32_t x0, y0, x1, y1;
    Window_GetLetterboxRect(&x0, &y0, &x1, &y1);
    float lw = static_cast<float>(x1 - x0), lh = static_cast<float>(y1 - y0);
    float ww = static_cast<float>(WindowWidth()), wh = static_cast<float>(WindowHeight());
    float sx, sy, ox, oy;
    // Maximised: the GUI starts at the window's top left corner plus any offset set, and uses the
    // scale that was set. The GUI size plays no part.
    if (s.guiMaximise) {
        ox = -std::floor(ww * 0.5f);
        oy = -std::floor(wh * 0.5f);
        if (s.guiOffsetX != GUI_OFFSET_UNSET) ox += s.guiOffsetX;
        if (s.guiOffsetY != GUI_OFFSET_UNSET) oy += s.guiOffsetY;
        sx = s.guiScaleX;
        sy = s.guiScaleY;
    } else {
        // Otherwise the GUI is stretched over the letterbox rectangle and centred, and the offsets
        // and scales that were set are ignored.
        sx = gw != 0 ? lw / static_cast<float>(gw) : 1.0f;
        sy = gh != 0 ? lh / static_cast<float>(gh) : 1.0f;
        ox = -(lw * 0.5f);
        oy = -(lh * 0.5f);
    }
    // The inverse below and Draw_GUICullRect both divide by the scale, so an empty letterbox must
    // not leave it at zero.
    if (sx == 0.0f) sx = 1.0f;
    if (sy == 0.0f) sy = 1.0f;
    *view = Matrix44::Identity();
    view->at(0, 0) = sx;
    view->at(1, 1) = sy;
    view->at(3, 0) = ox;
    view->at(3, 1) = oy;
    view->at(3, 2) = 16000.0f;
    *inverse = Matrix44::Identity();
    inverse->at(0, 0) = 1.0f / sx;
    inverse->at(1, 1) = 1.0f / sy;
    // Maps the window's corner to GUI coordinates. A 1280 wide window with a 960 wide letterbox
    // and a 480 wide GUI has scale 2 and offset -480, giving -(640 - 480) / 2 = -80. Window x =
    // 160, the end of the left bar, then becomes 80 - 80 = 0.
    inverse->at(3, 0) = -(ww * 0.5f + ox) / sx;
    inverse->at(3, 1) = -(wh * 0.5f + oy) / sy;
    inverse->at(3, 2) = -1.0f;
    *scaleX = sx;
    *scaleY = sy;
    *offsetX = ox;
    *offsetY = oy;
}

// Takes the window's edges back through the GUI transform. With width 1280, scale 2 and offset
// -480, left is (-640 + 480) / 2 = -80 and right is (640 + 480) / 2 = 560. Rounding goes outwards,
// so a partly visible pixel is kept. The scales must not be zero, which Draw_GUITransform ensures.
void Draw_GUICullRect(int32_t windowWidth, int32_t windowHeight, float scaleX, float scaleY, float offsetX,
                      float offsetY, int32_t out[4])
{
    float w = static_cast<float>(windowWidth), h = static_cast<float>(windowHeight);
    out[0] = static_cast<int32_t>(std::floor((-(w * 0.5f) - offsetX) / scaleX));
    out[2] = static_cast<int32_t>(std::ceil((w * 0.5f - offsetX) / scaleX));
    out[1] = static_cast<int32_t>(std::floor((-(h * 0.5f) - offsetY) / scaleY));
    out[3] = static_cast<int32_t>(std::ceil((h * 0.5f - offsetY) / scaleY));
}

int32_t Draw_WindowClientWidth()
{
    return ClientWidth();
}

int32_t Draw_WindowClientHeight()
{
    return ClientHeight();
}

// Each axis is settled on its own: a size set by the game, else the application surface's, else
// the window's. Zero counts as set, and Draw_GUITransform then uses scale 1.
void Draw_GUISize(int32_t* width, int32_t* height)
{
    const FrameDrawState& s = g_state;
    bool surface = Surface_Exists(Surface_GetApplicationSurface());
    *width = s.guiWidth >= 0 ? s.guiWidth : (surface ? s.appSurfaceWidth : WindowWidth());
    *height = s.guiHeight >= 0 ? s.guiHeight : (surface ? s.appSurfaceHeight : WindowHeight());
}

// Does the work of SetUpGUIView without touching the viewport or the projection, for use when
// those are already right.
void Draw_ComputeGUIBounds()
{
    Matrix44 view;
    float sx, sy, ox, oy;
    Draw_GUITransform(&view, &g_state.guiInverse, &sx, &sy, &ox, &oy);
    GR_SetMatrix(MATRIX_VIEW, view);
    int32_t cull[4];
    Draw_GUICullRect(WindowWidth(), WindowHeight(), sx, sy, ox, oy, cull);
    StoreCull(cull);
}

void Draw_RestoreGUIView()
{
    SetUpGUIView();
}

// Has no effect until Draw_CreateDefaultCamera has made the default camera: without one, both
// steps do nothing.
void Draw_SetDefaultView(float x, float y, float width, float height, float angle)
{
    CViewCamera* camera = g_CameraManager.GetCamera(g_DefaultCameraId);
    Draw_SetDefaultCameraView(x, y, width, height, angle, camera);
    if (camera != nullptr) g_CameraManager.SetActiveCamera(camera->GetId());
}

void Draw_SetDefaultCameraView(float x, float y, float width, float height, float angle, CViewCamera* camera)
{
    if (camera == nullptr) return;
    // A camera that is not 2D gets a perspective view of the same rectangle. Its eye stands
    // `width` units in front of the centre, so the rectangle at z = 0 fills the picture. This path
    // does not use the cache.
    if (!camera->Is2D()) {
        float a = -angle * 0.017453292f;
        Matrix44 view, projection;
        Matrix44_BuildLookAt(&view, Vector3{x + width / 2, y + height / 2, -width},
                             Vector3{x + width / 2, y + height / 2, 0}, Vector3{std::sin(a), std::cos(a), 0});
        // The guard avoids dividing by an empty view's width; a 640 by 480 view gives a height of
        // -0.75.
        Matrix44_BuildPerspective(&projection, 1.0f, width != 0.0f ? -height / width : 0.0f, 1.0f, 32000.0f);
        camera->SetViewMat(view);
        camera->SetProjMat(projection);
        camera->Apply();
        Graphics_SetCullView(x, y, width, height, angle);
        return;
    }
    double epsilon = g_MathEpsilon;
    auto near = [epsilon](float a, float b) { return std::fabs(static_cast<double>(a) - b) <= epsilon; };
    for (CachedCamera& entry : g_cameraCache) {
        if (entry.lastUsed < 0 || entry.copy == nullptr) continue;
        // All five values must agree within the math epsilon. A hit copies the finished matrices
        // and renews the stamp, which keeps a view used in each frame from being evicted.
        if (near(entry.height, height) && near(entry.width, width) && near(entry.x, x) && near(entry.y, y) &&
            near(entry.angle, angle)) {
            entry.lastUsed = g_frameNumber;
            camera->CopyFrom(*entry.copy);
            camera->Apply();
            return;
        }
    }
    camera->m_viewX = x;
    camera->m_viewY = y;
    camera->m_viewWidth = width;
    camera->m_viewHeight = height;
    camera->m_angle = angle;
    // The 2D matrices are built around the centre of the view: x = 100 with width 640 gives 420.
    camera->Build2DMatrices(x + width / 2, y + height / 2);
    camera->Apply();
    CachedCamera* slot = nullptr;
    for (CachedCamera& entry : g_cameraCache) {
        if (entry.lastUsed < 0) {
            slot = &entry;
            break;
        }
    }
    if (slot == nullptr) {
        // No entry is free, so the one unused for longest is taken: of the stamps 5, 3 and 9 the
        // entry with 3 goes. Equal stamps keep the earlier entry.
        slot = &g_cameraCache[0];
        for (CachedCamera& entry : g_cameraCache)
            if (entry.lastUsed < slot->lastUsed) slot = &entry;
    }
    if (slot->copy == nullptr) slot->copy = new CViewCamera();
    // Copied after Build2DMatrices, so the entry holds finished matrices and a hit needs no
    // rebuilding.
    slot->copy->CopyFrom(*camera);
    slot->lastUsed = g_frameNumber;
    slot->x = x;
    slot->y = y;
    slot->width = width;
    slot->height = height;
    slot->angle = angle;
}

void Draw_CreateDefaultCamera()
{
    g_DefaultCameraId = g_CameraManager.CreateCamera()->GetId();
}

void Draw_SizeApplicationSurface()
{
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    // A port's far edge is summed in 64 bits: a game data file's port fields are any 32-bit values.
    int64_t width, height;
    if (room->m_viewsEnabled) {
        // A floor of 8 pixels, so a room with views enabled but none visible still gives a usable
        // size. Two visible ports at 0 and 640, each 640 wide, give 1280.
        width = 8;
        height = 8;
        for (CRoomView* view : room->m_views) {
            if (view == nullptr || !view->visible) continue;
            width = std::max(width, int64_t{view->portX} + view->portWidth);
            height = std::max(height, int64_t{view->portY} + view->portHeight);
        }
    } else {
        width = room->m_width;
        height = room->m_height;
    }
    // Capped at the frame target's size, which also brings the 64-bit sum back into the range of
    // the cast below.
    width = std::min<int64_t>(width, GR_GetFrameTargetWidth());
    height = std::min<int64_t>(height, GR_GetFrameTargetHeight());
    if (width != Window_GetRenderWidth() || height != Window_GetRenderHeight())
        Graphics_SetScreenSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

// Moves the views for this frame, records how window positions map to them and works out the scale
// from ports to the application surface. It must run after PrepareApplicationSurface, whose size
// it reads, and before DrawViews, which uses the scales.
void Draw_UpdateViews()
{
    CRoom* room = Run_Room;
    FrameDrawState& s = g_state;
    if (room == nullptr) return;
    if (!room->m_viewsEnabled) {
        for (uint32_t slot = 0; slot < 8; ++slot)
            Window_ClearViewMapping(slot);
        return;
    }
    for (int32_t index = 0; index < 8; ++index) {
        CRoomView* view = room->m_views[index];
        if (view == nullptr || !view->visible) continue;
        if (NewerTool()) {
            // Set around the update so that code run by the camera sees the view being updated,
            // then put back to 0.
            s.currentView = index;
            if (CViewCamera* camera = g_CameraManager.GetCamera(view->cameraId)) camera->Update();
            s.currentView = 0;
            continue;
        }
        // The legacy view follows its object.
        CInstance* target = nullptr;
        // One field holds two kinds of reference: values below 100000 are object indices, larger
        // ones instance ids, and negative ones mean that nothing is followed.
        if (view->followedObject >= 0 && view->followedObject < 100000) {
            if (CObjectDef* def = Object_FindByIndex(view->followedObject)) {
                // Follows the first live instance of the type or of a type derived from it. A null
                // entry ends the list.
                for (CInstance* candidate : def->m_instancesWithDescendants) {
                    if (candidate == nullptr) break;
                    if (!candidate->Has(INSTANCE_DOOMED) && !candidate->Has(INSTANCE_DEACTIVATED)) {
                        target = candidate;
                        break;
                    }
                }
            }
        } else if (view->followedObject >= 100000) {
            target = CInstance_FindById(view->followedObject);
        }
        // Needed for the lookup by id, which has not tested these flags; the object branch already
        // has.
        if (target == nullptr || target->Has(INSTANCE_DOOMED) || target->Has(INSTANCE_DEACTIVATED)) continue;
        if (target->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(target, true);
        float ix = std::floor(target->m_x), iy = std::floor(target->m_y);
        // Gives the new view edge on one axis. The view moves only when the target comes within
        // `border` of an edge: with position 0, size 640, border 100 and the target at 600, 700
        // passes 640 and next is 60. A speed of 8 then limits the step to 8.
        auto follow = [](float position, float size, float border, float speed, float at, int32_t roomSize) {
            float next;
            // The borders meet or overlap, leaving no free zone between them, so the view centres
            // on the target.
            if (2.0f * border >= size) {
                next = at - size * 0.5f;
            } else if (position > at - border) {
                next = at - border;
            } else if (at + border > position + size) {
                next = at + border - size;
            } else {
                next = position;
            }
            // Keeps the view inside the room. The far edge is tested last and wins when the room
            // is smaller than the view: size 640 in a room of 320 gives -320.
            if (next < 0.0f) next = 0.0f;
            if (next + size > static_cast<float>(roomSize)) next = static_cast<float>(roomSize) - size;
            // A negative speed means no limit. The limit comes after the clamping, so the view
            // glides towards a position that is already valid.
            if (speed >= 0.0f) {
                if (next < position && position - next > speed) next = position - speed;
                if (next > position && next - position > speed) next = position + speed;
            }
            return next;
        };
        view->viewX = follow(view->viewX, view->viewWidth, static_cast<float>(view->borderX),
                             static_cast<float>(view->speedX), ix, room->m_width);
        view->viewY = follow(view->viewY, view->viewHeight, static_cast<float>(view->borderY),
                             static_cast<float>(view->speedY), iy, room->m_height);
    }
    // Start values turned inside out, so the first visible port replaces them all. With no visible
    // view right stays below left, and the scales keep their old values.
    float left = 999999.0f, top = 999999.0f, right = -999999.0f, bottom = -999999.0f;
    for (int32_t index = 0; index < 8; ++index) {
        // Cleared before the visibility test, so a view that has been hidden loses its old
        // mapping.
        Window_ClearViewMapping(static_cast<uint32_t>(index));
        CRoomView* view = room->m_views[index];
        if (view == nullptr || !view->visible) continue;
        Window_SetViewMapping(static_cast<uint32_t>(index), static_cast<float>(view->portX),
                              static_cast<float>(view->portY), static_cast<float>(view->portWidth),
                              static_cast<float>(view->portHeight), view->viewX, view->viewY, view->viewWidth,
                              view->viewHeight, view->angle, view->surfaceId, view->cameraId);
        left = std::min(left, static_cast<float>(view->portX));
        top = std::min(top, static_cast<float>(view->portY));
        right = std::max(right, static_cast<float>(view->portX + view->portWidth));
        bottom = std::max(bottom, static_cast<float>(view->portY + view->portHeight));
    }
    // Stretches the area covered by all visible ports over the application surface: ports from 0
    // to 1280 on a surface 1920 wide give 1.5.
    if (right > left) s.viewScaleX = static_cast<float>(s.appSurfaceWidth) / (right - left);
    if (bottom > top) s.viewScaleY = static_cast<float>(s.appSurfaceHeight) / (bottom - top);
}

// Writes left, top, right and bottom edges, not a position and size. Without keepAspect, or with
// an empty surface whose aspect could not be computed, the whole area is used.
void Draw_ApplicationSurfacePlacement(int32_t surfaceWidth, int32_t surfaceHeight, float width, float height,
                                      bool keepAspect, float out[4])
{
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = width;
    out[3] = height;
    if (!keepAspect || surfaceWidth <= 0 || surfaceHeight <= 0) return;
    float aspect = static_cast<float>(surfaceWidth) / static_cast<float>(surfaceHeight);
    // The height the picture needs at full width. For 640 by 480 in 1280 by 720 it is 960, more
    // than there is, so the width shrinks to 960 and the edges become 160 and 1120. For 1280 by
    // 720 in 1280 by 1024 it is 720, and the bars go above and below, 152 each.
    float fitting = width / aspect;
    if (height > fitting) {
        float imageHeight = static_cast<float>(surfaceHeight) / static_cast<float>(surfaceWidth) * width;
        out[1] = (height - imageHeight) * 0.5f;
        out[3] = out[1] + imageHeight;
    } else if (height < fitting) {
        float imageWidth = aspect * height;
        out[0] = (width - imageWidth) * 0.5f;
        out[2] = out[0] + imageWidth;
    }
}

void Draw_ApplicationSurfaceToWindow(int32_t surface, float x, float y, float width, float height, bool keepAspect,
                                     bool resetStates)
{
    // Comes before the early return, so earlier drawing is sent even when there is no surface to
    // show.
    VertexBuilder_Flush();
    if (!Surface_Exists(surface) || Surface_GetTexture(surface) < 0) return;
    if (resetStates) {
        for (int state : {8, 1, 21, 13, 12, 5, 25})
            GR_SetRenderState(state, 0);
    }
    float place[4];
    Draw_ApplicationSurfacePlacement(Surface_GetWidth(surface), Surface_GetHeight(surface), width, height, keepAspect,
                                     place);
    Surface_DrawStretched(surface, x + place[0], y + place[1], place[2] - place[0], place[3] - place[1], 0xFFFFFF,
                          1.0f);
    // The stretched picture must be sent while the states set above still hold, so the flush comes
    // before the managed states are put back.
    VertexBuilder_Flush();
    if (resetStates) RenderStateManager::ForceApply();
}

void DrawRoom()
{
    FrameDrawState& s = g_state;
    // Raised before any view is set, so that cameras used in this frame carry its stamp.
    ++g_frameNumber;
    PrepareApplicationSurface();
    int32_t ww = WindowWidth(), wh = WindowHeight();
    // The Pre Draw event draws on the window itself, so viewport and view match it pixel for pixel
    // and the view scales are 1.
    Graphics_SetViewport(0, 0, ww, wh);
    SetDefaultViewForVersion(0.0f, 0.0f, static_cast<float>(ww), static_cast<float>(wh), 0.0f);
    s.viewScaleX = 1.0f;
    s.viewScaleY = 1.0f;

    int32_t cull[4];
    CurrentCull(cull);
    bool windowStillToClear = false;
    CRoom* room = Run_Room;
    // Only with the application surface may the clear be put off until later. Without it the views
    // are drawn straight to the window, and a late clear would erase them.
    if (room != nullptr && room->m_clearDisplayBuffer && s.appSurfaceInUse) {
        windowStillToClear = !Draw_PerformPreDrawEvent(cull, EVENT_DRAW, PRE_DRAW, true);
    } else {
        Draw_PerformPreDrawEvent(cull, EVENT_DRAW, PRE_DRAW, false);
    }

    // Without a device nothing can be bound: the events still run, and nothing is popped later.
    bool appSurfaceSet = s.appSurfaceInUse && Surface_SetTarget(0, Surface_GetApplicationSurface());
    // Before DrawViews, which needs this frame's view positions and scales.
    Draw_UpdateViews();
    // The Pre Draw event may have changed or ended the room, so the earlier pointer is not used
    // again.
    room = Run_Room;
    if (room != nullptr) {
        // Only rooms without layers draw their tiles by depth order, so only they need the sort.
        if (room->m_layers.m_layers.m_count == 0) Room_SortTilesByDepth(room);
        DrawViews(room);
    }
    if (appSurfaceSet) Surface_ResetTarget();

    Graphics_SetViewport(0, 0, ww, wh);
    Graphics_SetDefaultView(0.0f, 0.0f, static_cast<float>(ww), static_cast<float>(wh), 0.0f);
    // Post Draw works in window pixels, so the scales are 1 while it runs and then return to the
    // values found by Draw_UpdateViews.
    float savedScaleX = s.viewScaleX, savedScaleY = s.viewScaleY;
    s.viewScaleX = 1.0f;
    s.viewScaleY = 1.0f;
    // No Pre Draw event ran, so the window has not been cleared yet. It has to happen before Post
    // Draw, whose output it would otherwise erase.
    if (windowStillToClear) ClearToWindowColour();

    CurrentCull(cull);
    Draw_PerformDrawEvent(cull, EVENT_DRAW, POST_DRAW);
    // Targets set by the engine have been popped by now, so a remaining one was left by the game.
    // The surface and the GUI would be drawn into it instead of the window.
    if (Surface_StackDepth() > 0) {
        VM_ThrowError("Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
        return;
    }
    s.viewScaleX = savedScaleX;
    s.viewScaleY = savedScaleY;
    // The layer passes leave the depth of the last layer drawn, which must not carry over to the
    // surface and the GUI.
    if (NewerTool()) GR_SetDrawDepth(0.0f);

    if (s.appSurfaceDrawEnabled && s.appSurfaceInUse)
        Draw_ApplicationSurfaceToWindow(Surface_GetApplicationSurface(), 0.0f, 0.0f, static_cast<float>(ww),
                                        static_cast<float>(wh), GR_Display().keepAspect, true);

    s.drawingGUI = true;
    // Clears the flag on every way out of the function, including an exception from a GUI event.
    struct GUIScope
    {
        ~GUIScope() { g_state.drawingGUI = false; }
    } guiScope;
    SetUpGUIView();
    // Taken after SetUpGUIView, so the three GUI events get the cull rectangle in GUI coordinates.
    CurrentCull(cull);
    Draw_PerformDrawEvent(cull, EVENT_DRAW, DRAW_GUI_BEGIN);
    Draw_PerformDrawEvent(cull, EVENT_DRAW, DRAW_GUI);
    Draw_PerformDrawEvent(cull, EVENT_DRAW, DRAW_GUI_END);
    // Cleared here as well as by the scope, because the cursor is drawn in window pixels and is
    // not part of the GUI.
    s.drawingGUI = false;
    DrawCursor();
    s.currentView = 0;
}
