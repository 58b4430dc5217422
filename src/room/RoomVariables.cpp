/*
 * Implements the built-in script variables for the current room, its background slots and its
 * views. Most are a GV_ getter and SV_ setter pair stamped out by a macro, and the table at the
 * end ties each script name to its pair. The routines look up Run_Room on every call, so they
 * follow a room change without being told. Without a room, setters change no room field and
 * getters return a fixed value, mostly -1. Setters convert the script value first and test for the
 * room afterwards.
 */
#include "room/RoomVariables.h"

#include <cmath>
#include <cstring>

#include "core/CInstance.h"
#include "core/FrameTimer.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefString.h"
#include "core/RunTimeError.h"
#include "datafile/GeneralInfo.h"
#include "render/GRDevice.h"
#include "room/Room.h"
#include "room/RoomServices.h"
#include "room/RoomTable.h"
#include "script/BuiltinVariableValues.h"
#include "core/BuiltinVariables.h"

namespace {

using namespace BuiltinVarValues;

// Slot of an array-valued variable: indexes outside 0 to 7 (no index included) select slot 0.
int32_t Slot(int32_t index)
{
    // Index 7 is the last real slot; 8 and -1 both give 0. This keeps the array accesses of
    // Background and View in bounds for any script index.
    return index >= 0 && index < 8 ? index : 0;
}

// Null means there is no current room, or that the slot itself is empty. Callers test the one
// pointer and so cover both cases.
CRoomBackground* Background(int32_t index)
{
    return Run_Room != nullptr ? Run_Room->m_backgrounds[Slot(index)] : nullptr;
}

// Follows the same rule as Background: the index is forced into 0 to 7 and the result may be null.
CRoomView* View(int32_t index)
{
    return Run_Room != nullptr ? Run_Room->m_views[Slot(index)] : nullptr;
}

// ---- room fields

bool GV_RoomFirst(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, Room_First());
}

bool GV_RoomLast(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, Room_Last());
}

bool GV_InstanceCount(CInstance*, int32_t, RValue* result)
{
    // Counts the active list only; deactivated instances are held in a separate chain. Without a
    // room the result is -1, so a script can tell that from an empty room, which gives 0.
    return SetReal(result, Run_Room != nullptr ? Run_Room->ActiveCount() : -1);
}

bool GV_InstanceId(CInstance*, int32_t index, RValue* result)
{
    // Unlike the background and view arrays, a bad index is not turned into slot 0: it gives -4.
    // With three active instances, indexes 0 to 2 are valid and 3 gives -4.
    if (Run_Room == nullptr || index < 0 || index >= Run_Room->ActiveCount()) return SetReal(result, -4);
    // Walks the list from its head, so a read costs as many steps as the index, and a script loop
    // over all instances grows with the square of their number. The null test ends the walk if the
    // chain is shorter than its count.
    CInstance* instance = Run_Room->ActiveHead();
    for (int32_t i = 0; i < index && instance != nullptr; ++i)
        instance = instance->m_roomNext;
    return SetReal(result, instance != nullptr ? instance->m_id : -4);
}

// Fields of the current room: getters give -1 and setters do nothing without a room.
#define ROOM_FLAG(NAME, FIELD)                                                                                         \
    bool GV_##NAME(CInstance*, int32_t, RValue* result)                                                                \
    {                                                                                                                  \
        return SetReal(result, Run_Room != nullptr ? (Run_Room->FIELD ? 1 : 0) : -1);                                  \
    }                                                                                                                  \
    bool SV_##NAME(CInstance*, int32_t, const RValue* value)                                                           \
    {                                                                                                                  \
        bool on = ToFlag(value);                                                                                       \
        if (Run_Room != nullptr) Run_Room->FIELD = on;                                                                 \
        return true;                                                                                                   \
    }

// For whole-number fields. The getter goes through double in both branches: with an unsigned
// field, a plain -1 would be converted to 4294967295. It also keeps a large colour positive, so
// 0xFF0000FF reads as 4278190335. The setter rounds to a signed 32-bit number and then casts to
// the field's type.
#define ROOM_ROUNDED(NAME, FIELD, TYPE)                                                                                \
    bool GV_##NAME(CInstance*, int32_t, RValue* result)                                                                \
    {                                                                                                                  \
        return SetReal(result, Run_Room != nullptr ? static_cast<double>(Run_Room->FIELD) : -1.0);                     \
    }                                                                                                                  \
    bool SV_##NAME(CInstance*, int32_t, const RValue* value)                                                           \
    {                                                                                                                  \
        int32_t v = ToRounded(value);                                                                                  \
        if (Run_Room != nullptr) Run_Room->FIELD = static_cast<TYPE>(v);                                               \
        return true;                                                                                                   \
    }

// These change the size fields alone; nothing else is told about a new width or height, neither
// the views nor the cull rectangle.
ROOM_ROUNDED(RoomWidth, m_width, int32_t)
ROOM_ROUNDED(RoomHeight, m_height, int32_t)

bool GV_RoomCaption(CInstance*, int32_t, RValue* result)
{
    // The result may still hold an earlier value, so that is released and the slot reset before
    // the caption goes in. Skipping this could leave the old string's reference behind.
    RValue_Free(result);
    *result = RValue_MakeUndefined();
    // A missing room and a missing caption both read as empty text, so a script gets a string in
    // every case and never the -1 of the number variables.
    const char* caption = Run_Room != nullptr && Run_Room->m_caption != nullptr ? Run_Room->m_caption : "";
    RValue_SetString(result, caption);
    return true;
}

bool SV_RoomCaption(CInstance*, int32_t, const RValue* value)
{
    if (Run_Room == nullptr) return true;
    // The old caption goes first and the pointer is nulled at once, so any way out below leaves
    // either a valid copy or null. A value that is not a string therefore clears the caption,
    // which the getter then shows as empty text.
    MM_FREE(Run_Room->m_caption);
    Run_Room->m_caption = nullptr;
    if (RValue_Kind(value) == KIND_STRING && value->str != nullptr && value->str->m_text != nullptr) {
        // The length includes the closing zero byte: "Hall" takes 5 bytes. The room needs a copy
        // of its own because it frees its caption itself, while the script string has its own
        // lifetime.
        size_t n = std::strlen(value->str->m_text) + 1;
        char* copy = static_cast<char*>(MM_ALLOC(n, false));
        if (copy != nullptr) std::memcpy(copy, value->str->m_text, n);
        Run_Room->m_caption = copy;
    }
    return true;
}

// The game speed: the frame timer's with the newer tool, else the current room's (-1 without a room).
bool GV_RoomSpeed(CInstance*, int32_t, RValue* result)
{
    // Reads the same source that SV_RoomSpeed writes for this tool version, so a value set by a
    // script is the one read back. The room's m_speed is not looked at in this case.
    if (GeneralInfo_Get().newerTool) return SetReal(result, g_FrameTimer.GetFPS());
    return SetReal(result, Run_Room != nullptr ? Run_Room->m_speed : -1);
}

bool SV_RoomSpeed(CInstance*, int32_t, const RValue* value)
{
    const double speed = ToReal(value);
    // NaN needs its own test, because a comparison with NaN is false and would let it through.
    // Rounding comes before the comparison, so 0.3 counts as 0 and is refused just like -5.
    if (std::nearbyint(speed) <= 0.0 || std::isnan(speed)) {
        VM_ThrowErrorText("Trying to set the room speed to a value <= 0.");
        // False tells the caller that the assignment failed; the speed in force stays as it was.
        return false;
    }
    if (GeneralInfo_Get().newerTool) {
        // The frame timer takes the speed with its fraction, for example 59.94, and works without
        // a current room.
        g_FrameTimer.SetFPS(speed);
    } else if (Run_Room != nullptr) {
        // The room's speed is a whole number, so 30.9 is stored as 30. The limit is tested on the
        // double, because converting a value outside the int32_t range is undefined behaviour;
        // 3000000000 becomes INT32_MAX.
        const double t = std::trunc(speed);
        Run_Room->m_speed = t >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(t);
    }
    return true;
}

// Flags read as 1 or 0, or -1 without a room, so a script that tests only for non-zero would take
// a missing room for true. The colour uses the rounded form with an unsigned field.
ROOM_FLAG(RoomPersistent, m_persistent)
ROOM_ROUNDED(BackgroundColour, m_colour, uint32_t)
ROOM_FLAG(BackgroundShowColour, m_showColour)

// ---- background slots

#define BACKGROUND_FLAG(NAME, FIELD)                                                                                   \
    bool GV_##NAME(CInstance*, int32_t index, RValue* result)                                                          \
    {                                                                                                                  \
        CRoomBackground* b = Background(index);                                                                        \
        return SetReal(result, b != nullptr ? (b->FIELD ? 1 : 0) : -1);                                                \
    }                                                                                                                  \
    bool SV_##NAME(CInstance*, int32_t index, const RValue* value)                                                     \
    {                                                                                                                  \
        bool on = ToFlag(value);                                                                                       \
        if (CRoomBackground* b = Background(index)) b->FIELD = on;                                                     \
        return true;                                                                                                   \
    }

#define BACKGROUND_FLOAT(NAME, FIELD)                                                                                  \
    bool GV_##NAME(CInstance*, int32_t index, RValue* result)                                                          \
    {                                                                                                                  \
        CRoomBackground* b = Background(index);                                                                        \
        return SetReal(result, b != nullptr ? static_cast<double>(b->FIELD) : -1.0);                                   \
    }                                                                                                                  \
    bool SV_##NAME(CInstance*, int32_t index, const RValue* value)                                                     \
    {                                                                                                                  \
        float v = static_cast<float>(ToReal(value));                                                                   \
        if (CRoomBackground* b = Background(index)) b->FIELD = v;                                                      \
        return true;                                                                                                   \
    }

#define BACKGROUND_ROUNDED(NAME, FIELD, TYPE)                                                                          \
    bool GV_##NAME(CInstance*, int32_t index, RValue* result)                                                          \
    {                                                                                                                  \
        CRoomBackground* b = Background(index);                                                                        \
        return SetReal(result, b != nullptr ? static_cast<double>(b->FIELD) : -1.0);                                   \
    }                                                                                                                  \
    bool SV_##NAME(CInstance*, int32_t index, const RValue* value)                                                     \
    {                                                                                                                  \
        int32_t v = ToRounded(value);                                                                                  \
        if (CRoomBackground* b = Background(index)) b->FIELD = static_cast<TYPE>(v);                                   \
        return true;                                                                                                   \
    }

BACKGROUND_FLAG(BackgroundVisible, visible)
BACKGROUND_FLAG(BackgroundForeground, foreground)
BACKGROUND_ROUNDED(BackgroundIndex, backgroundIndex, int32_t)
BACKGROUND_FLOAT(BackgroundX, x)
BACKGROUND_FLOAT(BackgroundY, y)
BACKGROUND_FLAG(BackgroundHTiled, tileHorizontally)
BACKGROUND_FLAG(BackgroundVTiled, tileVertically)
BACKGROUND_FLOAT(BackgroundXScale, xscale)
BACKGROUND_FLOAT(BackgroundYScale, yscale)
BACKGROUND_FLOAT(BackgroundHSpeed, hspeed)
BACKGROUND_FLOAT(BackgroundVSpeed, vspeed)
BACKGROUND_ROUNDED(BackgroundBlend, blend, uint32_t)
BACKGROUND_FLOAT(BackgroundAlpha, alpha)

// Size of the background a slot names; 0 when it names none (or the backgrounds are not loaded).
bool BackgroundSize(int32_t index, int32_t* width, int32_t* height)
{
    *width = *height = 0;
    // Width and height are already 0 at this point, so both getters can ignore the returned bool
    // and still give a defined number.
    CRoomBackground* b = Background(index);
    const RoomServices& services = Room_Services();
    // The size routine is installed from outside and may be null; the variables then read 0 and no
    // call is made.
    if (b == nullptr || services.backgroundSize == nullptr) return false;
    // The routine may have written to its outputs before reporting failure, so both are set back
    // to 0.
    if (!services.backgroundSize(b->backgroundIndex, width, height)) *width = *height = 0;
    return true;
}

bool GV_BackgroundWidth(CInstance*, int32_t index, RValue* result)
{
    int32_t w, h;
    // Fetches both sizes though one is needed, as the service gives them together. A missing room
    // gives 0 here, not the -1 of the other background variables.
    BackgroundSize(index, &w, &h);
    return SetReal(result, w);
}

bool GV_BackgroundHeight(CInstance*, int32_t index, RValue* result)
{
    int32_t w, h;
    BackgroundSize(index, &w, &h);
    return SetReal(result, h);
}

// ---- views

ROOM_FLAG(ViewEnabled, m_viewsEnabled)

bool GV_ViewVisible(CInstance*, int32_t index, RValue* result)
{
    // Views use the same slot rule as backgrounds: view_visible[9] reads slot 0. The result is 1
    // or 0, or -1 when there is no view.
    CRoomView* v = View(index);
    return SetReal(result, v != nullptr ? (v->visible ? 1 : 0) : -1);
}

bool SV_ViewVisible(CInstance*, int32_t index, const RValue* value)
{
    // The cull rectangle is not marked as changed here, unlike in the setters for the view's
    // position, size and angle.
    bool on = ToFlag(value);
    if (CRoomView* v = View(index)) v->visible = on;
    return true;
}

// View rectangle and angle: stored as they are; the cull rectangle is recomputed afterwards.
#define VIEW_FLOAT(NAME, FIELD)                                                                                        \
    bool GV_##NAME(CInstance*, int32_t index, RValue* result)                                                          \
    {                                                                                                                  \
        CRoomView* v = View(index);                                                                                    \
        return SetReal(result, v != nullptr ? static_cast<double>(v->FIELD) : -1.0);                                   \
    }                                                                                                                  \
    bool SV_##NAME(CInstance*, int32_t index, const RValue* value)                                                     \
    {                                                                                                                  \
        float f = static_cast<float>(ToReal(value));                                                                   \
        if (CRoomView* v = View(index)) v->FIELD = f;                                                                  \
        Graphics_DirtyCullRect();                                                                                      \
        return true;                                                                                                   \
    }

// For the view's int fields. CULL is given as a literal per variable: true marks the cull
// rectangle for recomputing after the store, and it does so even when no view was found. Fractions
// do not survive, as the value is rounded before it is stored.
#define VIEW_ROUNDED(NAME, FIELD, CULL)                                                                                \
    bool GV_##NAME(CInstance*, int32_t index, RValue* result)                                                          \
    {                                                                                                                  \
        CRoomView* v = View(index);                                                                                    \
        return SetReal(result, v != nullptr ? v->FIELD : -1);                                                          \
    }                                                                                                                  \
    bool SV_##NAME(CInstance*, int32_t index, const RValue* value)                                                     \
    {                                                                                                                  \
        int32_t r = ToRounded(value);                                                                                  \
        if (CRoomView* v = View(index)) v->FIELD = r;                                                                  \
        if (CULL) Graphics_DirtyCullRect();                                                                            \
        return true;                                                                                                   \
    }

// The rectangle in the room and the angle keep fractions, while the port on screen is whole
// pixels. A script that sets view_xview to 10.25 reads 10.25 back, but a saved game keeps only 10,
// because SerialiseView writes the rectangle as whole numbers. Borders, speeds, followed object
// and surface id pass false, so setting them leaves the cull rectangle alone.
VIEW_FLOAT(ViewXView, viewX)
VIEW_FLOAT(ViewYView, viewY)
VIEW_FLOAT(ViewWView, viewWidth)
VIEW_FLOAT(ViewHView, viewHeight)
VIEW_ROUNDED(ViewXPort, portX, true)
VIEW_ROUNDED(ViewYPort, portY, true)
VIEW_ROUNDED(ViewWPort, portWidth, true)
VIEW_ROUNDED(ViewHPort, portHeight, true)
VIEW_FLOAT(ViewAngle, angle)
VIEW_ROUNDED(ViewHBorder, borderX, false)
VIEW_ROUNDED(ViewVBorder, borderY, false)
VIEW_ROUNDED(ViewHSpeed, speedX, false)
VIEW_ROUNDED(ViewVSpeed, speedY, false)
VIEW_ROUNDED(ViewObject, followedObject, false)
VIEW_ROUNDED(ViewSurfaceId, surfaceId, false)

bool GV_ViewCamera(CInstance*, int32_t index, RValue* result)
{
    // Without a view this gives 0, where the other view variables give -1, so 0 alone does not
    // prove that a camera is set.
    CRoomView* v = View(index);
    return SetReal(result, v != nullptr ? v->cameraId : 0);
}

bool SV_ViewCamera(CInstance*, int32_t index, const RValue* value)
{
    // Stores the rounded id as it comes, without asking whether such a camera exists. Code that
    // uses the id must be ready for a lookup that finds nothing, as Room_CameraSetKept is.
    int32_t r = ToRounded(value);
    if (CRoomView* v = View(index)) v->cameraId = r;
    return true;
}

// Short names that keep the table below to one line per variable. RW entries need both a GV_ and
// an SV_ routine of the given name; RO entries have only the getter.
#define RW BUILTIN_VAR_RW
#define RO BUILTIN_VAR_RO

// One row per script name. The color and colour spellings share one pair of routines, so they are
// the same variable and a write through one is seen through the other. A new variable needs its
// routines above and a row here; without the row, scripts cannot reach it.
const Provision kProvisions[] = {
    RO("room_first", RoomFirst),
    RO("room_last", RoomLast),
    RO("instance_count", InstanceCount),
    RO("instance_id", InstanceId),
    RW("room_width", RoomWidth),
    RW("room_height", RoomHeight),
    RW("room_caption", RoomCaption),
    RW("room_speed", RoomSpeed),
    RW("room_persistent", RoomPersistent),
    RW("background_color", BackgroundColour),
    RW("background_showcolor", BackgroundShowColour),
    RW("background_colour", BackgroundColour),
    RW("background_showcolour", BackgroundShowColour),
    RW("background_visible", BackgroundVisible),
    RW("background_foreground", BackgroundForeground),
    RW("background_index", BackgroundIndex),
    RW("background_x", BackgroundX),
    RW("background_y", BackgroundY),
    RO("background_width", BackgroundWidth),
    RO("background_height", BackgroundHeight),
    RW("background_htiled", BackgroundHTiled),
    RW("background_vtiled", BackgroundVTiled),
    RW("background_xscale", BackgroundXScale),
    RW("background_yscale", BackgroundYScale),
    RW("background_hspeed", BackgroundHSpeed),
    RW("background_vspeed", BackgroundVSpeed),
    RW("background_blend", BackgroundBlend),
    RW("background_alpha", BackgroundAlpha),
    RW("view_enabled", ViewEnabled),
    RW("view_visible", ViewVisible),
    RW("view_xview", ViewXView),
    RW("view_yview", ViewYView),
    RW("view_wview", ViewWView),
    RW("view_hview", ViewHView),
    RW("view_xport", ViewXPort),
    RW("view_yport", ViewYPort),
    RW("view_wport", ViewWPort),
    RW("view_hport", ViewHPort),
    RW("view_angle", ViewAngle),
    RW("view_hborder", ViewHBorder),
    RW("view_vborder", ViewVBorder),
    RW("view_hspeed", ViewHSpeed),
    RW("view_vspeed", ViewVSpeed),
    RW("view_object", ViewObject),
    RW("view_surface_id", ViewSurfaceId),
    RW("view_camera", ViewCamera),
};

} // namespace

// Registers the whole table in one call. No room has to exist yet, because the routines look at
// Run_Room only when a variable is read or written.
void RoomVariables_Provide()
{
    ProvideAll(kProvisions);
}
