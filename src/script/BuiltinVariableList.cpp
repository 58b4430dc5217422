// The built-in variables in registration order: the order fixes every id, so entries are never reordered and
// a variable whose routines belong to another area is registered here all the same (with the routines that
// report it unavailable until that area provides its own).
#include <cmath>
#include <cstring>
#include <limits>

#include "core/RefDynamicArrayOfRValue.h"
#include "core/RefString.h"
#include "core/RunTimeError.h"
#include "core/Timing.h"
#include "script/BuiltinVariableList.h"
#include "script/Scripts.h"

namespace {

// Placeholder routines for variables whose real getter and setter come from another area. The row
// still claims its id here, and Variable_BuiltIn_Provide later installs the real routines by name,
// so the name must match exactly.
constexpr BuiltinVarGetter kGet = Variable_BuiltIn_Unavailable;
constexpr BuiltinVarSetter kSet = Variable_BuiltIn_UnavailableSet;
// A null setter is how a row says read-only. This differs from SetNothing, which accepts a write
// and discards it.
constexpr BuiltinVarSetter kReadOnly = nullptr;

// One row of the lists below. The row's place in its list decides the id, so a new variable can
// only go at the very end of the last list without shifting the ids after it.
struct Registration
{
    const char* name;
    BuiltinVarGetter getter;
    BuiltinVarSetter setter;
};

// ---- instance built-ins (ids 0 to 88) -------------------------------------------------------------------------

const Registration kInstanceVariables[] = {
    {"x", kGet, kSet},
    {"y", kGet, kSet},
    {"xprevious", kGet, kSet},
    {"yprevious", kGet, kSet},
    {"xstart", kGet, kSet},
    {"ystart", kGet, kSet},
    {"hspeed", kGet, kSet},
    {"vspeed", kGet, kSet},
    {"direction", kGet, kSet},
    {"speed", kGet, kSet},
    {"friction", kGet, kSet},
    {"gravity", kGet, kSet},
    {"gravity_direction", kGet, kSet},
    {"in_collision_tree", kGet, kReadOnly},
    {"object_index", kGet, kReadOnly},
    {"id", kGet, kReadOnly},
    {"alarm", kGet, kSet},
    {"solid", kGet, kSet},
    {"visible", kGet, kSet},
    {"persistent", kGet, kSet},
    {"depth", kGet, kSet},
    {"bbox_left", kGet, kReadOnly},
    {"bbox_right", kGet, kReadOnly},
    {"bbox_top", kGet, kReadOnly},
    {"bbox_bottom", kGet, kReadOnly},
    {"sprite_index", kGet, kSet},
    {"image_index", kGet, kSet},
    {"image_single", kGet, kSet},
    {"image_number", kGet, kReadOnly},
    {"sprite_width", kGet, kReadOnly},
    {"sprite_height", kGet, kReadOnly},
    {"sprite_xoffset", kGet, kReadOnly},
    {"sprite_yoffset", kGet, kReadOnly},
    {"image_xscale", kGet, kSet},
    {"image_yscale", kGet, kSet},
    {"image_angle", kGet, kSet},
    {"image_alpha", kGet, kSet},
    {"image_blend", kGet, kSet},
    {"image_speed", kGet, kSet},
    {"mask_index", kGet, kSet},
    {"path_index", kGet, kReadOnly},
    {"path_position", kGet, kSet},
    {"path_positionprevious", kGet, kSet},
    {"path_speed", kGet, kSet},
    {"path_scale", kGet, kSet},
    {"path_orientation", kGet, kSet},
    {"path_endaction", kGet, kSet},
    {"timeline_index", kGet, kSet},
    {"timeline_position", kGet, kSet},
    {"timeline_speed", kGet, kSet},
    {"timeline_running", kGet, kSet},
    {"timeline_loop", kGet, kSet},
    {"async_load", kGet, kReadOnly},
    {"event_data", kGet, kReadOnly},
    {"iap_data", kGet, kReadOnly},
    {"phy_rotation", kGet, kSet},
    {"phy_position_x", kGet, kSet},
    {"phy_position_y", kGet, kSet},
    {"phy_angular_velocity", kGet, kSet},
    {"phy_linear_velocity_x", kGet, kSet},
    {"phy_linear_velocity_y", kGet, kSet},
    {"phy_speed_x", kGet, kSet},
    {"phy_speed_y", kGet, kSet},
    {"phy_angular_damping", kGet, kSet},
    {"phy_linear_damping", kGet, kSet},
    {"phy_bullet", kGet, kSet},
    {"phy_fixed_rotation", kGet, kSet},
    {"phy_active", kGet, kSet},
    {"phy_mass", kGet, kReadOnly},
    {"phy_inertia", kGet, kReadOnly},
    {"phy_com_x", kGet, kReadOnly},
    {"phy_com_y", kGet, kReadOnly},
    {"phy_speed", kGet, kReadOnly},
    {"phy_dynamic", kGet, kReadOnly},
    {"phy_kinematic", kGet, kReadOnly},
    {"phy_sleeping", kGet, kReadOnly},
    {"phy_position_xprevious", kGet, kReadOnly},
    {"phy_position_yprevious", kGet, kReadOnly},
    {"phy_collision_points", kGet, kReadOnly},
    {"phy_collision_x", kGet, kReadOnly},
    {"phy_collision_y", kGet, kReadOnly},
    {"phy_col_normal_x", kGet, kReadOnly},
    {"phy_col_normal_y", kGet, kReadOnly},
    {"display_aa", kGet, kReadOnly},
    {"delta_time", kGet, kReadOnly},
    {"webgl_enabled", kGet, kReadOnly},
    {"layer", kGet, kSet},
    {"in_sequence", kGet, kReadOnly},
    {"sequence_instance", kGet, kReadOnly},
};

// ---- global built-ins served by the script layer -------------------------------------------------------------

constexpr const char* kIllegalArgument = "illegal access of argument, argument is not provided to script";

// Frees what the result held before overwriting it, since a plain assignment would leak a string
// or array. The result must therefore already be a valid RValue when a getter is called.
void SetReal(RValue* result, double value)
{
    RValue_Free(result);
    *result = RValue_MakeReal(value);
}

// Serves argument[index] from the arguments of the script now running. Unlike the argumentN
// getters, which give undefined for a missing argument, this one raises an error.
bool GetArgument(CInstance*, int32_t index, RValue* result)
{
    int32_t count = Script_CurrentArgumentCount();
    RValue* args = Script_CurrentArguments();
    // With two arguments passed, argument[1] is read, while argument[2] fails because 2 >= 2. The
    // null test covers the case where no argument array is in place.
    if (index < 0 || index >= count || args == nullptr) {
        VM_ThrowErrorText(kIllegalArgument);
        return false;
    }
    RValue_Copy(result, &args[index]);
    return true;
}

// Writes straight into the running script's argument array, so a later read through argument[n] or
// argumentN sees the new value.
bool SetArgument(CInstance*, int32_t index, const RValue* value)
{
    // An index outside 0 to 15 falls back to slot 0: argument[16] = v overwrites the first
    // argument. The getter has no such fallback and tests the index as given.
    int32_t slot = (index >= 0 && index <= 15) ? index : 0;
    // The count is tested against the slot after the fallback, so a script called without
    // arguments gets the error even for slot 0.
    if (slot >= Script_CurrentArgumentCount() || Script_CurrentArguments() == nullptr) {
        VM_ThrowErrorText(kIllegalArgument);
        return false;
    }
    RValue_Assign(&Script_CurrentArguments()[slot], value);
    return true;
}

// One copy is compiled for each N, because a getter receives no hint of which variable it serves.
// N picks the argument, and the index is left free to pick an element when that argument holds an
// array.
template <int N> bool GetArgumentN(CInstance* self, int32_t index, RValue* result)
{
    // With two arguments, argument1 passes (2 <= 1 is false) and argument2 reads as undefined.
    // Scripts can thus test for an optional argument without raising an error.
    if (Script_CurrentArgumentCount() <= N || Script_CurrentArguments() == nullptr) {
        RValue_Free(result);
        *result = RValue_MakeUndefined();
        return true;
    }
    // The lookup is handed the argument itself rather than a copy, and its outcome becomes the
    // getter's own.
    return RValue_GetArrayElement(result, &Script_CurrentArguments()[N], self, index, false, false);
}

// The counterpart of GetArgumentN, with a stricter rule: a missing argument can be read as
// undefined but not written, as there is no slot to hold the value.
template <int N> bool SetArgumentN(CInstance* self, int32_t index, const RValue* value)
{
    // N is fixed at compile time and cannot be negative, so the upper bound and the null array are
    // the only cases to refuse.
    if (Script_CurrentArgumentCount() <= N || Script_CurrentArguments() == nullptr) {
        VM_ThrowErrorText(kIllegalArgument);
        return false;
    }
    RValue_SetArrayElement(&Script_CurrentArguments()[N], value, self, index);
    return true;
}

// Reports how many arguments the running script was given. This is the same count the argument
// getters and setters test against, so every n from 0 up to one below it passes their count test.
bool GetArgumentCount(CInstance*, int32_t, RValue* result)
{
    SetReal(result, Script_CurrentArgumentCount());
    return true;
}

// Gives a pointer with all bits set, which keeps it distinct from the null pointer of
// pointer_null. Going through intptr_t widens -1 to the full pointer width before the cast.
bool GetPointerInvalid(CInstance*, int32_t, RValue* result)
{
    RValue_Free(result);
    *result = RValue_MakePtr(reinterpret_cast<void*>(static_cast<intptr_t>(-1)));
    return true;
}

bool GetPointerNull(CInstance*, int32_t, RValue* result)
{
    RValue_Free(result);
    *result = RValue_MakePtr(nullptr);
    return true;
}

// Builds a fresh undefined value on each read, so the variable has no stored state that a script
// could change.
bool GetUndefined(CInstance*, int32_t, RValue* result)
{
    RValue_Free(result);
    *result = RValue_MakeUndefined();
    return true;
}

// Starts from an ordinary real so that the kind is set properly, then replaces only the payload
// bits.
bool GetNaN(CInstance*, int32_t, RValue* result)
{
    RValue_Free(result);
    *result = RValue_MakeReal(0);
    // These bits are a quiet NaN with the sign bit set: sign 1, all exponent bits 1, top fraction
    // bit 1. Writing them through v64 fixes the exact pattern, which a computed NaN could vary
    // between platforms.
    result->v64 = static_cast<int64_t>(0xFFF8000000000000ull);
    return true;
}

bool GetInfinity(CInstance*, int32_t, RValue* result)
{
    SetReal(result, std::numeric_limits<double>::infinity());
    return true;
}

// Paired with SetNothing for transition_steps: the variable reads as 0 whatever was written to it.
bool GetZero(CInstance*, int32_t, RValue* result)
{
    SetReal(result, 0);
    return true;
}

// Reports success without storing anything, so a script that assigns the variable carries on. A
// null setter would make the same variable read-only.
bool SetNothing(CInstance*, int32_t, const RValue*)
{
    return true;
}

// Written by scripts through font_texture_page_size and read by the rest of the program through
// Variable_FontTexturePageSize.
int32_t g_fontTexturePageSize = 1024;

bool GetFontTexturePageSize(CInstance*, int32_t, RValue* result)
{
    SetReal(result, g_fontTexturePageSize);
    return true;
}

bool SetFontTexturePageSize(CInstance*, int32_t, const RValue* value)
{
    // Stores the converted integer without a range check, so whoever reads the page size must be
    // ready for any int32 value.
    g_fontTexturePageSize = RValue_ToInt32(value);
    return true;
}

// The event being performed, as the error context records it.
bool GetEventType(CInstance*, int32_t, RValue* result)
{
    SetReal(result, g_ErrorContext.eventType);
    return true;
}

// Like its three neighbours, this reads g_ErrorContext at the moment of the call and keeps no
// copy. The answer changes as soon as the context is updated for another event.
bool GetEventNumber(CInstance*, int32_t, RValue* result)
{
    SetReal(result, g_ErrorContext.eventNumber);
    return true;
}

bool GetEventObject(CInstance*, int32_t, RValue* result)
{
    SetReal(result, g_ErrorContext.eventObject);
    return true;
}

bool GetEventAction(CInstance*, int32_t, RValue* result)
{
    SetReal(result, g_ErrorContext.eventAction);
    return true;
}

bool GetCurrentTime(CInstance*, int32_t, RValue* result)
{
    // The division comes before the conversion to double, so an integer clock loses its remainder:
    // 12999 reads as 12, not 12.999.
    SetReal(result, static_cast<double>(Timing_Time() / 1000));
    return true;
}

// The error state, shared by the script-side getters and setters and by Variable_SetErrorState.
// The flag and the text are set independently, so clearing the flag leaves the last text readable.
// g_errorLast owns one reference and is null until a first text arrives.
bool g_errorOccurred = false;
RefString* g_errorLast = nullptr;

bool GetErrorOccurred(CInstance*, int32_t, RValue* result)
{
    SetReal(result, g_errorOccurred ? 1.0 : 0.0);
    return true;
}

bool SetErrorOccurred(CInstance*, int32_t, const RValue* value)
{
    // 0.5 already sets the flag and 0.4 does not. ToFlag in BuiltinVariableValues.h rounds first
    // and would turn 0.5 into false, so the two are not interchangeable.
    g_errorOccurred = value->real >= 0.5; // the payload is read as a real, whatever the kind
    return true;
}

// Hands out the stored text by sharing its reference-counted string instead of copying the
// characters.
bool GetErrorLast(CInstance*, int32_t, RValue* result)
{
    RValue_Free(result);
    if (g_errorLast == nullptr) {
        *result = RValue_MakeUndefined();
        // The result was just made undefined, so the string routine starts from a valid value with
        // nothing left to release.
        RValue_SetString(result, "");
        return true;
    }
    // The result needs a reference of its own: freeing it later gives one back, and without this
    // the string could vanish while g_errorLast still points to it.
    g_errorLast->AddRef();
    // Clears the whole 64-bit payload before the pointer goes in. Where pointers are 32 bits wide,
    // the upper half would otherwise keep old bits, and doing this after the next line would wipe
    // the pointer.
    result->v64 = 0;
    result->str = g_errorLast;
    result->flags = 0;
    result->kind = KIND_STRING;
    return true;
}

bool SetErrorLast(CInstance*, int32_t, const RValue* value)
{
    // Only a string is kept; the text held before is released.
    if (RValue_Kind(value) != KIND_STRING || value->str == nullptr) return true;
    // The new string is retained before the old one is released. With error_last = error_last both
    // are the same object, and releasing first could destroy it while it is still needed.
    value->str->AddRef();
    if (g_errorLast != nullptr) g_errorLast->Release();
    g_errorLast = value->str;
    return true;
}

// ARGUMENT_N(3) becomes {"argument3", GetArgumentN<3>, SetArgumentN<3>}. The # operator takes its
// operand unexpanded, so n has to be a plain number and not another macro.
#define ARGUMENT_N(n)                                                                                                  \
    {                                                                                                                  \
        "argument" #n, GetArgumentN<n>, SetArgumentN<n>                                                                \
    }

// ---- global built-ins (ids 89 to 206), then the operating-system variables ------------------------------------

const Registration kGlobalVariables[] = {
    {"argument_relative", kGet, kReadOnly},
    {"argument", GetArgument, SetArgument},
    ARGUMENT_N(0),
    ARGUMENT_N(1),
    ARGUMENT_N(2),
    ARGUMENT_N(3),
    ARGUMENT_N(4),
    ARGUMENT_N(5),
    ARGUMENT_N(6),
    ARGUMENT_N(7),
    ARGUMENT_N(8),
    ARGUMENT_N(9),
    ARGUMENT_N(10),
    ARGUMENT_N(11),
    ARGUMENT_N(12),
    ARGUMENT_N(13),
    ARGUMENT_N(14),
    ARGUMENT_N(15),
    {"argument_count", GetArgumentCount, kReadOnly},
    {"debug_mode", kGet, kReadOnly},
    {"pointer_invalid", GetPointerInvalid, kReadOnly},
    {"pointer_null", GetPointerNull, kReadOnly},
    {"undefined", GetUndefined, kReadOnly},
    {"NaN", GetNaN, kReadOnly},
    {"infinity", GetInfinity, kReadOnly},
    {"room", kGet, kSet},
    {"room_first", kGet, kReadOnly},
    {"room_last", kGet, kReadOnly},
    {"transition_kind", kGet, kSet},
    {"transition_steps", GetZero, SetNothing},
    {"score", kGet, kSet},
    {"lives", kGet, kSet},
    {"health", kGet, kSet},
    {"game_id", kGet, kReadOnly},
    {"game_display_name", kGet, kReadOnly},
    {"game_project_name", kGet, kReadOnly},
    {"game_save_id", kGet, kReadOnly},
    {"working_directory", kGet, kReadOnly},
    {"temp_directory", kGet, kReadOnly},
    {"program_directory", kGet, kReadOnly},
    {"instance_count", kGet, kReadOnly},
    {"instance_id", kGet, kReadOnly},
    {"room_width", kGet, kSet},
    {"room_height", kGet, kSet},
    {"room_caption", kGet, kSet},
    {"room_speed", kGet, kSet},
    {"room_persistent", kGet, kSet},
    {"background_color", kGet, kSet},
    {"background_showcolor", kGet, kSet},
    {"background_colour", kGet, kSet},
    {"background_showcolour", kGet, kSet},
    {"background_visible", kGet, kSet},
    {"background_foreground", kGet, kSet},
    {"background_index", kGet, kSet},
    {"background_x", kGet, kSet},
    {"background_y", kGet, kSet},
    {"background_width", kGet, kReadOnly},
    {"background_height", kGet, kReadOnly},
    {"background_htiled", kGet, kSet},
    {"background_vtiled", kGet, kSet},
    {"background_xscale", kGet, kSet},
    {"background_yscale", kGet, kSet},
    {"background_hspeed", kGet, kSet},
    {"background_vspeed", kGet, kSet},
    {"background_blend", kGet, kSet},
    {"background_alpha", kGet, kSet},
    {"view_enabled", kGet, kSet},
    {"view_current", kGet, kReadOnly},
    {"view_visible", kGet, kSet},
    {"view_xview", kGet, kSet},
    {"view_yview", kGet, kSet},
    {"view_wview", kGet, kSet},
    {"view_hview", kGet, kSet},
    {"view_xport", kGet, kSet},
    {"view_yport", kGet, kSet},
    {"view_wport", kGet, kSet},
    {"view_hport", kGet, kSet},
    {"view_angle", kGet, kSet},
    {"view_hborder", kGet, kSet},
    {"view_vborder", kGet, kSet},
    {"view_hspeed", kGet, kSet},
    {"view_vspeed", kGet, kSet},
    {"view_object", kGet, kSet},
    {"view_surface_id", kGet, kSet},
    {"view_camera", kGet, kSet},
    {"mouse_x", kGet, kReadOnly},
    {"mouse_y", kGet, kReadOnly},
    {"mouse_button", kGet, kSet},
    {"mouse_lastbutton", kGet, kSet},
    {"keyboard_key", kGet, kSet},
    {"keyboard_lastkey", kGet, kSet},
    {"keyboard_lastchar", kGet, kSet},
    {"keyboard_string", kGet, kSet},
    {"cursor_sprite", kGet, kSet},
    {"show_score", kGet, kSet},
    {"show_lives", kGet, kSet},
    {"show_health", kGet, kSet},
    {"caption_score", kGet, kSet},
    {"caption_lives", kGet, kSet},
    {"caption_health", kGet, kSet},
    {"fps", kGet, kReadOnly},
    {"fps_real", kGet, kReadOnly},
    {"current_time", GetCurrentTime, kReadOnly},
    {"current_year", kGet, kReadOnly},
    {"current_month", kGet, kReadOnly},
    {"current_day", kGet, kReadOnly},
    {"current_weekday", kGet, kReadOnly},
    {"current_hour", kGet, kReadOnly},
    {"current_minute", kGet, kReadOnly},
    {"current_second", kGet, kReadOnly},
    {"event_type", GetEventType, kReadOnly},
    {"event_number", GetEventNumber, kReadOnly},
    {"event_object", GetEventObject, kReadOnly},
    {"event_action", GetEventAction, kReadOnly},
    {"error_occurred", GetErrorOccurred, SetErrorOccurred},
    {"error_last", GetErrorLast, SetErrorLast},
    {"application_surface", kGet, kReadOnly},
    {"font_texture_page_size", GetFontTexturePageSize, SetFontTexturePageSize},
};

// The operating-system and browser variables registered at the end of the global list.
const Registration kSystemVariables[] = {
    {"os_type", kGet, kReadOnly},    {"os_device", kGet, kReadOnly},     {"os_version", kGet, kReadOnly},
    {"os_browser", kGet, kReadOnly}, {"browser_width", kGet, kReadOnly}, {"browser_height", kGet, kReadOnly},
};

// Takes the list by array reference so that its length is deduced and no row can be missed through
// a wrong count. Rows are entered front to back, which is what turns list order into ids.
template <size_t N> void RegisterAll(const Registration (&list)[N])
{
    for (const Registration& r : list)
        Variable_BuiltIn_Add(r.name, r.getter, r.setter, 0);
}

} // namespace

// The order matters: the reset empties the registry so that ids start afresh, and the instance
// variables must be in before the globals, which follow on from them. Calling the two halves the
// other way round would shift every id.
void Variable_BuiltIn_Init()
{
    Variable_BuiltIn_Reset();
    Variable_BuiltIn_RegisterInstance();
    Variable_BuiltIn_RegisterGlobals();
}

// Has to run on a freshly reset registry, since the first row, x, is meant to receive id 0.
void Variable_BuiltIn_RegisterInstance()
{
    RegisterAll(kInstanceVariables);
}

void Variable_BuiltIn_RegisterGlobals()
{
    // Marks the border between instance and global variables, so it must come before any global is
    // added. After the 89 instance rows the count is 89: layer (86) lies below the border,
    // argument_relative (89) on the global side.
    Variable_BuiltIn_SetInstanceCount(Variable_BuiltIn_Count());
    RegisterAll(kGlobalVariables);
    // Goes last so that these six follow font_texture_page_size (206) and take ids 207 to 212.
    RegisterAll(kSystemVariables);
}

// The program's own way to set what scripts see in error_occurred and error_last.
void Variable_SetErrorState(bool occurred, const char* lastText)
{
    g_errorOccurred = occurred;
    // The flag has already been updated here, so passing null changes the flag alone.
    if (lastText == nullptr) return;
    if (g_errorLast != nullptr) g_errorLast->Release();
    // The newly created string's reference belongs to g_errorLast and is given back when the next
    // text replaces it.
    g_errorLast = RefString::Create(lastText);
}

int32_t Variable_FontTexturePageSize()
{
    return g_fontTexturePageSize;
}
