/*
 * These routines let scripts read the mouse devices, manage on-screen virtual keys and drive input
 * recording. Each one takes its arguments by position, calls the window, input, virtual-key or
 * recorder module and stores a real where there is an answer. Three tables pair script names with
 * routines and argument counts, and the Init functions at the end hand one table each to the
 * function registry. The Zubo_ and device_ names share routines, so a change to a shared routine
 * shows under both names. The state lives in the called modules.
 */
#include "extension/DeviceInputBuiltins.h"

#include <cmath>

#include "core/ArgumentFetch.h"
#include "core/RunTimeError.h"
#include "extension/BuiltinEntries.h"
#include "input/InputRecorder.h"
#include "input/InputState.h"
#include "input/VirtualKeys.h"
#include "render/WindowMapping.h"
#include "room/FrameDrawing.h"

namespace {

// ---- mouse devices

template <void (*Check)(double*, int32_t, int32_t)> void F_DeviceMouseCheck(BUILTIN_ARGS)
{
    // Check wants the script's arguments in reverse, argument 1 before argument 0. The zero is the
    // answer if Check leaves value alone.
    double value = 0.0;
    Check(&value, Arg_GetInt32(args, 1), Arg_GetInt32(args, 0));
    Builtins_SetReal(result, value);
}

void F_DeviceMouseX(BUILTIN_ARGS)
{
    // The cast turns a negative device into a large number: -1 arrives as 4294967295.
    Builtins_SetReal(result, Window_GetDeviceMouseX(static_cast<uint32_t>(Arg_GetInt32(args, 0))));
}

void F_DeviceMouseY(BUILTIN_ARGS)
{
    Builtins_SetReal(result, Window_GetDeviceMouseY(static_cast<uint32_t>(Arg_GetInt32(args, 0))));
}

void F_DeviceMouseRawX(BUILTIN_ARGS)
{
    Builtins_SetReal(result, IO_GetDeviceRawX(Arg_GetInt32(args, 0)));
}

void F_DeviceMouseRawY(BUILTIN_ARGS)
{
    Builtins_SetReal(result, IO_GetDeviceRawY(Arg_GetInt32(args, 0)));
}

// A device's raw window position through the window-to-GUI transform; another device leaves the result.
template <int Axis> void F_DeviceMouseToGui(BUILTIN_ARGS)
{
    int32_t device = Arg_GetInt32(args, 0);
    if (device < 0 || device >= IO_MOUSE_DEVICES) return;
    int32_t rx = 0, ry = 0;
    IO_GetDeviceRawPosition(device, &rx, &ry);
    // The transform works on the pair, so both axes are computed and Axis picks one.
    float gui[2] = {0.0f, 0.0f};
    Display_WindowToGui(static_cast<float>(rx), static_cast<float>(ry), &gui[0], &gui[1]);
    // Rounds towards minus infinity, so -0.5 becomes -1 and not 0.
    Builtins_SetReal(result, std::floor(gui[Axis]));
}

// ---- virtual keys

void F_VirtualKeyAdd(BUILTIN_ARGS)
{
    // Stored first so that the early return without a free slot leaves -1 as the failure answer.
    Builtins_SetReal(result, -1.0);
    int32_t x = Arg_GetInt32(args, 0), y = Arg_GetInt32(args, 1);
    int32_t w = Arg_GetInt32(args, 2), h = Arg_GetInt32(args, 3), key = Arg_GetInt32(args, 4);
    VirtualKey* k = VirtualKey_Alloc();
    if (k == nullptr) return;
    k->left = x;
    k->top = y;
    k->width = w;
    k->height = h;
    // The far edges are derived once: x 10 with w 20 gives right 30. Code that moves or resizes a
    // key has to renew them too.
    k->right = x + w;
    k->bottom = y + h;
    k->u = 0;
    k->v = 0;
    k->key = key;
    k->button = 0;
    // Assigned rather than or-ed in, so flags from an earlier use of the slot are gone. The key
    // stays hidden until virtual_key_show sets the visible bit.
    k->flags = VIRTUAL_KEY_IN_USE;
    // Handles start at 1: slot 0 is handle 1, and SlotOfHandle takes the 1 off again.
    Builtins_SetReal(result, k->slot + 1);
}

// The slot of a script handle; a handle outside the table is a run-time error.
int32_t SlotOfHandle(RValue* args)
{
    // Handle 0 and the failure answer -1 become slots -1 and -2, which the range test turns into
    // the error.
    int32_t slot = Arg_GetInt32(args, 0) - 1;
    if (slot < 0 || slot >= VirtualKey_TableSize()) VM_ThrowError("Illegal virtual key handle");
    return slot;
}

void F_VirtualKeyDelete(BUILTIN_ARGS)
{
    VirtualKey_Free(SlotOfHandle(args));
}

void F_VirtualKeyShow(BUILTIN_ARGS)
{
    VirtualKey_Table()[SlotOfHandle(args)].flags |= VIRTUAL_KEY_VISIBLE;
}

void F_VirtualKeyHide(BUILTIN_ARGS)
{
    // The complement is computed at int width; the cast brings it back to the 16 bits of flags,
    // and the other bits stay set.
    VirtualKey_Table()[SlotOfHandle(args)].flags &= static_cast<int16_t>(~VIRTUAL_KEY_VISIBLE);
}

// ---- input playback

void F_InputPlayback(BUILTIN_ARGS)
{
    // Playback starts only after a successful load; the result is left alone either way.
    if (InputRecorder_Load(Arg_GetString(args, 0))) InputRecorder_StartPlayback();
}

void F_RecordInputPlayback(BUILTIN_ARGS)
{
    InputRecorder_StartRecording(Arg_GetInt32(args, 0));
}

void F_SaveInputPlayback(BUILTIN_ARGS)
{
    InputRecorder_Save(Arg_GetString(args, 0));
}

const BuiltinTableEntry kAliasFunctions[] = {
    {"Zubo_MouseCheckButton", F_DeviceMouseCheck<IO_MouseCheckButton>, 2},
    {"Zubo_MouseCheckButtonPressed", F_DeviceMouseCheck<IO_MouseCheckButtonPressed>, 2},
    {"Zubo_MouseCheckButtonReleased", F_DeviceMouseCheck<IO_MouseCheckButtonReleased>, 2},
    {"Zubo_MouseX", F_DeviceMouseX, 1},
    {"Zubo_MouseY", F_DeviceMouseY, 1},
    {"Zubo_MouseXRaw", F_DeviceMouseRawX, 1},
    {"Zubo_MouseYRaw", F_DeviceMouseRawY, 1},
    {"Zubo_AddVirtualKey", F_VirtualKeyAdd, 5},
};

// The last number of a row has to cover the highest argument its routine reads: virtual_key_add
// reads 0 to 4, hence 5.
const BuiltinTableEntry kDeviceMouseFunctions[] = {
    {"device_mouse_x_to_gui", F_DeviceMouseToGui<0>, 1},
    {"device_mouse_y_to_gui", F_DeviceMouseToGui<1>, 1},
    {"device_mouse_check_button", F_DeviceMouseCheck<IO_MouseCheckButton>, 2},
    {"device_mouse_check_button_pressed", F_DeviceMouseCheck<IO_MouseCheckButtonPressed>, 2},
    {"device_mouse_check_button_released", F_DeviceMouseCheck<IO_MouseCheckButtonReleased>, 2},
    {"device_mouse_x", F_DeviceMouseX, 1},
    {"device_mouse_y", F_DeviceMouseY, 1},
    {"device_mouse_raw_x", F_DeviceMouseRawX, 1},
    {"device_mouse_raw_y", F_DeviceMouseRawY, 1},
    {"virtual_key_add", F_VirtualKeyAdd, 5},
    {"virtual_key_delete", F_VirtualKeyDelete, 1},
    {"virtual_key_show", F_VirtualKeyShow, 1},
    {"virtual_key_hide", F_VirtualKeyHide, 1},
};

const BuiltinTableEntry kInputPlaybackFunctions[] = {
    {"kzp_input_playback", F_InputPlayback, 1},
    {"kzp_record_input_playback", F_RecordInputPlayback, 1},
    {"kzp_save_input_playback", F_SaveInputPlayback, 1},
};

} // namespace

void InitDeviceMouseAliasFunctions()
{
    Code_Function_AddTable(kAliasFunctions);
}

void InitDeviceMouseFunctions()
{
    Code_Function_AddTable(kDeviceMouseFunctions);
}

void InitInputPlaybackFunctions()
{
    Code_Function_AddTable(kInputPlaybackFunctions);
}
