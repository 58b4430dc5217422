#include "graphics/WindowBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "platform/window/Window.h"
#include "render/GRDevice.h"
#include "render/WindowMapping.h"
#include "render/WindowOperations.h"
#include "script/BuiltinResults.h"
#include "script/BuiltinFunctions.h"

#include <string>

namespace {

void SetText(RValue& result, const char* text)
{
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    RValue_SetString(&result, text ? text : "");
}

#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
#define UNUSED_ARGS (void)result, (void)argc, (void)args

BUILTIN(F_WindowSetFullscreen)
{
    UNUSED_ARGS;
    Window_SetFullscreen(Arg_GetBool(args, 0));
}
BUILTIN(F_WindowGetFullscreen)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Window_GetFullscreen() ? 1 : 0);
}
BUILTIN(F_WindowSetCaption)
{
    UNUSED_ARGS;
    Window_SetCaption(Arg_GetString(args, 0));
}
BUILTIN(F_WindowGetCaption)
{
    UNUSED_ARGS;
    SetText(result, Window_GetCaption());
}
BUILTIN(F_WindowSetCursor)
{
    UNUSED_ARGS;
    Window_SetCursor(Arg_GetInt32(args, 0));
}
BUILTIN(F_WindowGetCursor)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Window_GetCursor());
}
BUILTIN(F_WindowSetColour)
{
    UNUSED_ARGS;
    Window_SetColour(static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}
BUILTIN(F_WindowGetColour)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Window_GetColour());
}
BUILTIN(F_WindowSetMinWidth)
{
    UNUSED_ARGS;
    Window_SetMinWidth(Arg_GetInt32(args, 0));
}
BUILTIN(F_WindowSetMaxWidth)
{
    UNUSED_ARGS;
    Window_SetMaxWidth(Arg_GetInt32(args, 0));
}
BUILTIN(F_WindowSetMinHeight)
{
    UNUSED_ARGS;
    Window_SetMinHeight(Arg_GetInt32(args, 0));
}
BUILTIN(F_WindowSetMaxHeight)
{
    UNUSED_ARGS;
    Window_SetMaxHeight(Arg_GetInt32(args, 0));
}
BUILTIN(F_WindowSetPosition)
{
    UNUSED_ARGS;
    int32_t x = Arg_GetInt32(args, 0);
    Window_SetPosition(x, Arg_GetInt32(args, 1));
}
BUILTIN(F_WindowSetSize)
{
    UNUSED_ARGS;
    int32_t w = Arg_GetInt32(args, 0);
    Window_SetSize(w, Arg_GetInt32(args, 1));
}
BUILTIN(F_WindowSetRectangle)
{
    UNUSED_ARGS;
    int32_t x = Arg_GetInt32(args, 0), y = Arg_GetInt32(args, 1);
    int32_t w = Arg_GetInt32(args, 2), h = Arg_GetInt32(args, 3);
    Window_SetRectangle(x, y, w, h);
}
BUILTIN(F_WindowCenter)
{
    UNUSED_ARGS;
    Window_Center();
}
BUILTIN(F_WindowGetX)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Window_GetX());
}
BUILTIN(F_WindowGetY)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Window_GetY());
}
BUILTIN(F_WindowGetWidth)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Window_GetClientWidth());
}
BUILTIN(F_WindowGetHeight)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Window_GetClientHeight());
}
BUILTIN(F_WindowGetVisibleRects)
{
    UNUSED_ARGS;
    double x1 = Arg_GetReal(args, 0), y1 = Arg_GetReal(args, 1);
    double x2 = Arg_GetReal(args, 2), y2 = Arg_GetReal(args, 3);
    double* values = nullptr;
    int32_t outputs = Window_GetVisibleRects(x1, y1, x2, y2, &values);
    RValue_MakeNewArray(&result);
    for (int32_t i = 0; i < outputs * 8; ++i) {
        RValue v = RValue_MakeReal(values[i]);
        RValue_SetArrayElement(&result, &v, nullptr, i);
    }
    if (values) MM_FREE(values);
}
BUILTIN(F_WindowMouseGetX)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Window_GetMouseX());
}
BUILTIN(F_WindowMouseGetY)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Window_GetMouseY());
}
BUILTIN(F_WindowMouseSet)
{
    UNUSED_ARGS;
    int32_t x = Arg_GetInt32(args, 0);
    Window_SetMousePosition(x, Arg_GetInt32(args, 1));
}
BUILTIN(F_WindowViewMouseGetX)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Window_GetViewMouseX(static_cast<uint32_t>(Arg_GetInt32(args, 0))));
}
BUILTIN(F_WindowViewMouseGetY)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Window_GetViewMouseY(static_cast<uint32_t>(Arg_GetInt32(args, 0))));
}
BUILTIN(F_WindowViewsMouseGetX)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Window_GetDeviceMouseX(0));
}
BUILTIN(F_WindowViewsMouseGetY)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, Window_GetDeviceMouseY(0));
}
BUILTIN(F_WindowGetVisible)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, 1);
}
BUILTIN(F_WindowGetZero)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, 0);
}
BUILTIN(F_WindowNothing)
{
    UNUSED_ARGS;
}

// --- clipboard and handles -------------------------------------------------------------

BUILTIN(F_ClipboardHasText)
{
    UNUSED_ARGS;
    platform::window::Window* w = Window_Platform();
    Builtin_SetReal(result, (w && w->HasClipboardText()) ? 1 : 0);
}
BUILTIN(F_ClipboardGetText)
{
    UNUSED_ARGS;
    platform::window::Window* w = Window_Platform();
    std::string text = w ? w->GetClipboardText() : std::string();
    SetText(result, text.c_str());
}
BUILTIN(F_ClipboardSetText)
{
    UNUSED_ARGS;
    Builtin_SetReal(result, 0);
    const char* text = Arg_GetString(args, 0);
    if (!text) return;
    if (platform::window::Window* w = Window_Platform()) w->SetClipboardText(text);
}
BUILTIN(F_WindowHandle)
{
    UNUSED_ARGS;
    platform::window::Window* w = Window_Platform();
    RValue_Free(&result);
    result = RValue_MakePtr(w ? w->NativeHandle() : nullptr);
}
BUILTIN(F_WindowDevice)
{
    UNUSED_ARGS;
    RValue_Free(&result);
    result = RValue_MakePtr(GR_D3D_Device());
}

#undef BUILTIN
#undef UNUSED_ARGS

} // namespace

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
    for (size_t i = 0; i < count; ++i)
        Code_Function_Add(table[i].name, table[i].routine, table[i].argumentCount, 1);
}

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
    for (size_t i = 0; i < count; ++i)
        Code_Function_Replace(table[i].name, table[i].routine);
}
