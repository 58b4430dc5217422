// Registration of the interaction group in its fixed order.
#include <cstring>

#include "core/MemoryManager.h"
#include "datafile/GeneralInfo.h"
#include "input/GestureSettings.h"
#include "input/InputBuiltins.h"
#include "script/BuiltinFunctions.h"

namespace {

// The group's order; names that no table offers are left out.
const char* const kOrder[] = {
    "splash_set_caption", "splash_set_fullscreen", "splash_set_border", "splash_set_size", "splash_set_adapt",
    "splash_set_top", "splash_set_color", "splash_set_main", "splash_set_scale", "splash_set_cursor",
    "splash_set_interrupt", "splash_set_stop_key", "splash_set_stop_mouse", "splash_show_video", "splash_show_image",
    "splash_show_text", "show_image", "show_video", "show_text", "show_message", "show_question", "show_message_async",
    "show_question_async", "show_error", "show_info", "load_info", "highscore_clear", "highscore_add",
    "highscore_value", "highscore_name", "draw_highscore", "get_integer", "get_integer_async", "get_string",
    "get_string_async", "get_login_async", "get_open_filename", "get_save_filename", "get_open_filename_ext",
    "get_save_filename_ext", "keyboard_get_numlock", "keyboard_set_numlock", "keyboard_key_press",
    "keyboard_key_release", "keyboard_set_map", "keyboard_get_map", "keyboard_unset_map", "keyboard_check",
    "keyboard_check_pressed", "keyboard_check_released", "keyboard_check_direct", "mouse_check_button",
    "mouse_check_button_pressed", "mouse_check_button_released", "mouse_wheel_up", "mouse_wheel_down",
    // Only for game data of the newer tool version:
    "keyboard_virtual_show", "keyboard_virtual_hide", "keyboard_virtual_status", "keyboard_virtual_height",
    // Then:
    "keyboard_clear", "mouse_clear", "io_clear", "device_mouse_dbclick_enable", "browser_input_capture"};

// The 17 is the length of the prefix, so the two must change together. Any name that starts this
// way is held back, whatever follows the prefix.
bool NewerToolOnly(const char* name)
{
    return std::strncmp(name, "keyboard_virtual_", 17) == 0;
}

// Searches the tables one after the other and returns the first exact match, so a name offered by
// two tables is taken from the earlier one. The result points into the table itself, not to a
// copy, and is null when no table has the name.
const BuiltinTableEntry* FindEntry(const char* name)
{
    for (auto table : {KeyboardMouseBuiltins_Table, InfoBuiltins_Table, DialogBuiltins_Table}) {
        size_t count = 0;
        const BuiltinTableEntry* entries = table(&count);
        for (size_t i = 0; i < count; ++i)
            if (std::strcmp(entries[i].name, name) == 0) return &entries[i];
    }
    return nullptr;
}

} // namespace

// Reads the tool version from the general info, so that must be filled in before this call. The
// gesture functions are added last, after the whole group.
void InitInteractionFunctions()
{
    bool newer = GeneralInfo_Get().newerTool;
    for (const char* name : kOrder) {
        if (NewerToolOnly(name) && !newer) continue;
        // Adding one entry at a time makes kOrder decide the sequence, not the tables:
        // keyboard_get_numlock is the first row of its table but still comes after the dialog
        // names. A built-in that is added to a table also needs its name in kOrder, or it is not
        // registered here.
        if (const BuiltinTableEntry* entry = FindEntry(name))
            Code_Function_AddTable(entry, 1);
    }
    // The gesture built-ins exist only for game data of the newer tool version.
    if (newer) InitGestureFunctions();
}
