/*
 * Adapts script calls to the window layer: a routine reads its arguments by index, forwards them
 * to a window operation or the platform window, and writes any answer into result. The routines
 * are private to this unit and reach scripts only through two static tables of name, routine and
 * argument count. InitWindowFunctions adds the first table as new entries, while
 * BindWindowServiceFunctions swaps routines into entries found by name, so those names have to be
 * registered before it runs. Routines that need the platform window fetch it on each call and
 * handle a null one.
 */
#include "graphics/WindowBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "platform/window/Window.h"
#include "render/GRDevice.h"
#include "render/WindowMapping.h"
#include "render/WindowOperations.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

#include <string>

namespace {

// Frees the old value before overwriting it, since anything it held could no longer be reached
// afterwards. The undefined value in between gives RValue_SetString a valid value that owns
// nothing. A null text is stored as an empty string, so callers may pass a getter's pointer
// unchecked.
void SetText(RValue& result, const char* text)
{
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    RValue_SetString(&result, text ? text : "");
}

void F_WindowSetFullscreen(BUILTIN_ARGS)
{
    Window_SetFullscreen(Arg_GetBool(args, 0));
}
void F_WindowGetFullscreen(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Window_GetFullscreen() ? 1 : 0);
}
void F_WindowSetCaption(BUILTIN_ARGS)
{
    Window_SetCaption(Arg_GetString(args, 0));
}
void F_WindowGetCaption(BUILTIN_ARGS)
{
    SetText(result, Window_GetCaption());
}
void F_WindowSetCursor(BUILTIN_ARGS)
{
    Window_SetCursor(Arg_GetInt32(args, 0));
}
void F_WindowGetCursor(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Window_GetCursor());
}
void F_WindowSetColour(BUILTIN_ARGS)
{
    // The argument is read as a signed 32-bit number and its bits are kept by the cast: -1 arrives
    // as 0xFFFFFFFF.
    Window_SetColour(static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}
void F_WindowGetColour(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Window_GetColour());
}
void F_WindowSetMinWidth(BUILTIN_ARGS)
{
    Window_SetMinWidth(Arg_GetInt32(args, 0));
}
void F_WindowSetMaxWidth(BUILTIN_ARGS)
{
    Window_SetMaxWidth(Arg_GetInt32(args, 0));
}
void F_WindowSetMinHeight(BUILTIN_ARGS)
{
    Window_SetMinHeight(Arg_GetInt32(args, 0));
}
void F_WindowSetMaxHeight(BUILTIN_ARGS)
{
    Window_SetMaxHeight(Arg_GetInt32(args, 0));
}
void F_WindowSetPosition(BUILTIN_ARGS)
{
    // Read in its own statement because C++ does not fix the order in which call arguments are
    // evaluated; this way argument 0 is converted before argument 1.
    int32_t x = Arg_GetInt32(args, 0);
    Window_SetPosition(x, Arg_GetInt32(args, 1));
}
void F_WindowSetSize(BUILTIN_ARGS)
{
    int32_t w = Arg_GetInt32(args, 0);
    Window_SetSize(w, Arg_GetInt32(args, 1));
}
void F_WindowSetRectangle(BUILTIN_ARGS)
{
    // Declarators are evaluated left to right, so the four arguments are converted in index order
    // before the window is touched.
    int32_t x = Arg_GetInt32(args, 0), y = Arg_GetInt32(args, 1);
    int32_t w = Arg_GetInt32(args, 2), h = Arg_GetInt32(args, 3);
    Window_SetRectangle(x, y, w, h);
}
void F_WindowCenter(BUILTIN_ARGS)
{
    Window_Center();
}
void F_WindowGetX(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Window_GetX());
}
void F_WindowGetY(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Window_GetY());
}
void F_WindowGetWidth(BUILTIN_ARGS)
{
    // The size reported is that of the client area.
    Builtin_SetReal(result, Window_GetClientWidth());
}
void F_WindowGetHeight(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Window_GetClientHeight());
}
void F_WindowGetVisibleRects(BUILTIN_ARGS)
{
    double x1 = Arg_GetReal(args, 0), y1 = Arg_GetReal(args, 1);
    double x2 = Arg_GetReal(args, 2), y2 = Arg_GetReal(args, 3);
    double* values = nullptr;
    // Returns the number of outputs and points values at a buffer holding eight doubles for each
    // of them.
    int32_t outputs = Window_GetVisibleRects(x1, y1, x2, y2, &values);
    // The array is made before the loop, so the script gets an array even when there are no
    // outputs.
    RValue_MakeNewArray(&result);
    // Flattens the records into one array: two outputs fill elements 0 to 15, and the second
    // output starts at element 8.
    for (int32_t i = 0; i < outputs * 8; ++i) {
        RValue v = RValue_MakeReal(values[i]);
        RValue_SetArrayElement(&result, &v, nullptr, i);
    }
    // The buffer belongs to this routine once the call returns. It is released only after the loop
    // has read it, and stays null if none was handed over.
    if (values) MM_FREE(values);
}
void F_WindowMouseGetX(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Window_GetMouseX());
}
void F_WindowMouseGetY(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Window_GetMouseY());
}
void F_WindowMouseSet(BUILTIN_ARGS)
{
    int32_t x = Arg_GetInt32(args, 0);
    Window_SetMousePosition(x, Arg_GetInt32(args, 1));
}
void F_WindowViewMouseGetX(BUILTIN_ARGS)
{
    // The view index becomes unsigned, so -1 is passed on as 4294967295 and not as a negative
    // index.
    Builtin_SetReal(result, Window_GetViewMouseX(static_cast<uint32_t>(Arg_GetInt32(args, 0))));
}
void F_WindowViewMouseGetY(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Window_GetViewMouseY(static_cast<uint32_t>(Arg_GetInt32(args, 0))));
}
void F_WindowViewsMouseGetX(BUILTIN_ARGS)
{
    // Takes no arguments and reads device 0, unlike the view form above, which takes a view index.
    Builtin_SetReal(result, Window_GetDeviceMouseX(0));
}
void F_WindowViewsMouseGetY(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Window_GetDeviceMouseY(0));
}
void F_WindowGetVisible(BUILTIN_ARGS)
{
    // A constant answer: the window is not asked.
    Builtin_SetReal(result, 1);
}
// Shared by the getters for border, icons, sizeable and stay-on-top, which answer 0 whatever was
// passed to the matching setters.
void F_WindowGetZero(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0);
}
// Accepts a call and does nothing. It reads no arguments and leaves result as the caller set it,
// so one routine can serve table entries with zero to three arguments.
void F_WindowNothing(BUILTIN_ARGS) {}

// --- clipboard and handles -------------------------------------------------------------

void F_ClipboardHasText(BUILTIN_ARGS)
{
    platform::window::Window* w = Window_Platform();
    // Without a platform window the answer is 0; the null test has to come before the clipboard
    // call.
    Builtin_SetReal(result, (w && w->HasClipboardText()) ? 1 : 0);
}
void F_ClipboardGetText(BUILTIN_ARGS)
{
    platform::window::Window* w = Window_Platform();
    // Held in a local so that the characters outlive the SetText call below.
    std::string text = w ? w->GetClipboardText() : std::string();
    SetText(result, text.c_str());
}
void F_ClipboardSetText(BUILTIN_ARGS)
{
    // Set before the early return so that result is a real on every path. It stays 0 after a
    // successful copy too, so scripts cannot use it to detect success.
    Builtin_SetReal(result, 0);
    const char* text = Arg_GetString(args, 0);
    if (!text) return;
    if (platform::window::Window* w = Window_Platform()) w->SetClipboardText(text);
}
void F_WindowHandle(BUILTIN_ARGS)
{
    platform::window::Window* w = Window_Platform();
    RValue_Free(&result);
    // With no platform window the script receives a null pointer value. As in SetText, the old
    // value is freed first.
    result = RValue_MakePtr(w ? w->NativeHandle() : nullptr);
}
void F_WindowDevice(BUILTIN_ARGS)
{
    RValue_Free(&result);
    result = RValue_MakePtr(GR_D3D_Device());
}

} // namespace

// The table is static, so the returned pointer stays valid for the whole run. count is written
// unconditionally and must not be null. A routine may appear under several names, as with the
// colour and color spellings; the last field must cover the highest argument index its routine
// reads.
const BuiltinTableEntry* Graphics_WindowBuiltinTable(size_t* count)
{
    static const BuiltinTableEntry table[] = {
        {"window_set_fullscreen", F_WindowSetFullscreen, 1},
        {"window_get_fullscreen", F_WindowGetFullscreen, 0},
        {"window_set_caption", F_WindowSetCaption, 1},
        {"window_get_caption", F_WindowGetCaption, 0},
        {"window_set_cursor", F_WindowSetCursor, 1},
        {"window_get_cursor", F_WindowGetCursor, 0},
        {"window_set_colour", F_WindowSetColour, 1},
        {"window_set_color", F_WindowSetColour, 1},
        {"window_get_colour", F_WindowGetColour, 0},
        {"window_get_color", F_WindowGetColour, 0},
        {"window_set_min_width", F_WindowSetMinWidth, 1},
        {"window_set_max_width", F_WindowSetMaxWidth, 1},
        {"window_set_min_height", F_WindowSetMinHeight, 1},
        {"window_set_max_height", F_WindowSetMaxHeight, 1},
        {"window_set_position", F_WindowSetPosition, 2},
        {"window_set_size", F_WindowSetSize, 2},
        {"window_set_rectangle", F_WindowSetRectangle, 4},
        {"window_center", F_WindowCenter, 0},
        {"window_get_x", F_WindowGetX, 0},
        {"window_get_y", F_WindowGetY, 0},
        {"window_get_width", F_WindowGetWidth, 0},
        {"window_get_height", F_WindowGetHeight, 0},
        {"window_get_visible_rects", F_WindowGetVisibleRects, 4},
        {"window_mouse_get_x", F_WindowMouseGetX, 0},
        {"window_mouse_get_y", F_WindowMouseGetY, 0},
        {"window_mouse_set", F_WindowMouseSet, 2},
        {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1},
        {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1},
        {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0},
        {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0},
        {"window_get_visible", F_WindowGetVisible, 0},
        {"window_get_showborder", F_WindowGetZero, 0},
        {"window_get_showicons", F_WindowGetZero, 0},
        {"window_get_sizeable", F_WindowGetZero, 0},
        {"window_get_stayontop", F_WindowGetZero, 0},
        {"window_set_visible", F_WindowNothing, 1},
        {"window_set_showborder", F_WindowNothing, 1},
        {"window_set_showicons", F_WindowNothing, 1},
        {"window_set_sizeable", F_WindowNothing, 1},
        {"window_set_stayontop", F_WindowNothing, 1},
        {"window_default", F_WindowNothing, 0},
        {"window_view_mouse_set", F_WindowNothing, 3},
        {"window_views_mouse_set", F_WindowNothing, 2},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

void InitWindowFunctions()
{
    size_t count = 0;
    const BuiltinTableEntry* table = Graphics_WindowBuiltinTable(&count);
    Code_Function_AddTable(table, count);
}

// Kept apart from the window table because these entries replace existing ones instead of being
// added.
const BuiltinTableEntry* Graphics_WindowServiceTable(size_t* count)
{
    static const BuiltinTableEntry table[] = {
        {"clipboard_has_text", F_ClipboardHasText, 0}, {"clipboard_get_text", F_ClipboardGetText, 0},
        {"clipboard_set_text", F_ClipboardSetText, 1}, {"window_handle", F_WindowHandle, 0},
        {"window_device", F_WindowDevice, 0},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

void BindWindowServiceFunctions()
{
    size_t count = 0;
    const BuiltinTableEntry* table = Graphics_WindowServiceTable(&count);
    // Only the name and the routine are passed on; the argument counts in this table are not used
    // here.
    for (size_t i = 0; i < count; ++i)
        Code_Function_Replace(table[i].name, table[i].routine);
}
