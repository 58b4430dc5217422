/*
 * Keeps the table of named constants: two parallel arrays, one of names and one of values, plus an
 * index from each name to its last entry. Header flags and the extra registration hook have to be
 * set before the built-ins are entered, since that step reads them while it runs through the
 * groups. Every entry, built-in or checked macro, ends up in Code_Constant_Add, which appends and
 * does not look for duplicates, so a later entry hides an earlier one of the same name. An exact
 * lookup asks the asset finder before the table, while the lookup that ignores case searches the
 * table alone. Freeing empties the arrays and the index together, because the index borrows the
 * names' memory.
 */
#include "script/Constants.h"

#include "platform/SeamRegistry.h"

#include <cstring>
#include <strings.h>

#include "core/CStringRoutines.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/HashMap.h"
#include "core/MemoryManager.h"
#include "core/WindowMessages.h"

namespace {

// g_names[i] and g_values[i] describe the same constant for each i below g_count; both arrays have
// to grow and be freed together.
char** g_names = nullptr;
RValue* g_values = nullptr;
int32_t g_count = 0;
// The two header flags are read only while the built-ins are being registered, so changing them
// later does not alter entries already in the table.
bool g_newerTool = false;
bool g_infoFlag1000 = false;
void (*g_extra)() = nullptr;
SEAM_REGISTER(g_extra);
// Maps an asset name to its index; a negative answer means that no asset has the name.
int32_t (*g_assetFinder)(const char*) = nullptr;
SEAM_REGISTER(g_assetFinder);

// The last constant of each name (the one a name finds), by name: the global scope's set-up looks up every
// constant's name in a table of thousands. The keys are the table's own copies of the names (g_names), kept until
// Code_Constant_Free, which empties the index with them.
HashMap<const char*, int32_t>& LastIndexByName()
{
    // Built on the first call and never deleted, so it is usable whenever a constant is added,
    // whatever the order in which globals are set up.
    static auto* index = new HashMap<const char*, int32_t>(1024);
    return *index;
}

void ShowInvalid(const char* name)
{
    char text[600];
    // A long name is cut to fit the buffer; the message goes to the console only when the box
    // reports that it was not shown.
    std::snprintf(text, sizeof(text), "Constant name %s  is not valid.", name);
    if (!WindowMessages_ShowBox(text)) DiagnosticConsole.Output("%s\n", text);
}

// Trims and checks a macro or extension constant name; adds it with the value 0 when it passes.
bool AddChecked(const char* name)
{
    char* trimmed = nullptr;
    String_SetTrimmed(&trimmed, name);
    // A null result from trimming is checked as empty text, which fails the name test and is
    // reported like any other bad name.
    const char* text = trimmed != nullptr ? trimmed : "";
    bool ok = Code_Constant_IsValidName(text);
    if (ok)
        Code_Constant_AddReal(text, 0.0);
    else
        ShowInvalid(text);
    // The trimmed text can be released even after a successful add, because Code_Constant_Add
    // stores its own copy.
    MM_FREE(trimmed);
    return ok;
}

// Appends without looking for the name, so entering it twice leaves two entries, of which a lookup
// finds the later.
void R(const char* name, double value)
{
    Code_Constant_AddReal(name, value);
}

void AddAudio()
{
    R("audio_falloff_none", 0);
    R("audio_falloff_inverse_distance", 1);
    R("audio_falloff_inverse_distance_clamped", 2);
    R("audio_falloff_linear_distance", 3);
    R("audio_falloff_linear_distance_clamped", 4);
    R("audio_falloff_exponent_distance", 5);
    R("audio_falloff_exponent_distance_clamped", 6);
    R("audio_old_system", 0);
    R("audio_new_system", 1);
    R("audio_mono", 0);
    R("audio_stereo", 1);
    R("audio_3d", 2);
}

// Gives names[i] the value first + i, so the order of a list is part of its meaning: inserting a
// name in the middle renumbers those after it. The count is passed by hand and must not exceed the
// length of the array, as nothing here checks it.
void AddNumbered(const char* const* names, int count, double first)
{
    for (int i = 0; i < count; ++i)
        R(names[i], first + i);
}

// Both ends are included, and the number in the name is independent of the value: ("vk_f", 1, 12,
// 112) gives vk_f1 = 112 up to vk_f12 = 123. Names longer than 63 characters would be cut.
void AddRange(const char* prefix, int from, int to, double firstValue)
{
    char name[64];
    for (int i = from; i <= to; ++i) {
        std::snprintf(name, sizeof(name), "%s%d", prefix, i);
        R(name, firstValue + (i - from));
    }
}

void AddTargetsAndBasics()
{
    // The targets are negative, which keeps them apart from ids that count up from 0; -6 is not
    // given a name here.
    R("self", -1);
    R("other", -2);
    R("all", -3);
    R("noone", -4);
    R("global", -5);
    R("local", -7);
    R("true", 1);
    R("false", 0);
    // The cast rounds pi to float precision first, so the stored double is about 3.14159274 and
    // not 3.14159265. Dropping the cast would change the value that games see.
    R("pi", static_cast<double>(3.14159265358979323846f));
    static const char* const primitives[] = {"pr_pointlist",    "pr_linelist",      "pr_linestrip",
                                             "pr_trianglelist", "pr_trianglestrip", "pr_trianglefan"};
    // Numbering starts at 1 here, so pr_pointlist is 1 and pr_trianglefan is 6.
    AddNumbered(primitives, 6, 1);
}

// Colours hold red in the lowest byte, then green, then blue: c_red is 255 and c_blue is 255 *
// 65536 = 16711680. For example, c_orange is 64 * 65536 + 160 * 256 + 255 = 4235519, that is red
// 255, green 160, blue 64.
void AddColoursAndBlends()
{
    R("c_aqua", 16776960);
    R("c_black", 0);
    R("c_blue", 16711680);
    R("c_dkgray", 4210752);
    R("c_fuchsia", 16711935);
    R("c_gray", 8421504);
    R("c_green", 32768);
    R("c_lime", 65280);
    R("c_ltgray", 12632256);
    R("c_maroon", 128);
    R("c_navy", 8388608);
    R("c_olive", 32896);
    R("c_purple", 8388736);
    R("c_red", 255);
    R("c_silver", 12632256);
    R("c_teal", 8421376);
    R("c_white", 16777215);
    R("c_yellow", 65535);
    R("c_orange", 4235519);
    // The four simple modes and the factors that follow are separate numberings that overlap:
    // bm_add and bm_zero are both 1, bm_max and bm_one both 2. A number alone therefore does not
    // tell which of the two was meant.
    R("bm_normal", 0);
    R("bm_add", 1);
    R("bm_max", 2);
    R("bm_subtract", 3);
    R("bm_zero", 1);
    R("bm_one", 2);
    R("bm_src_color", 3);
    R("bm_src_colour", 3);
    R("bm_inv_src_color", 4);
    R("bm_inv_src_colour", 4);
    R("bm_src_alpha", 5);
    R("bm_inv_src_alpha", 6);
    R("bm_dest_alpha", 7);
    R("bm_inv_dest_alpha", 8);
    R("bm_dest_color", 9);
    R("bm_dest_colour", 9);
    R("bm_inv_dest_colour", 10);
    R("bm_src_alpha_sat", 11);
    // These names exist only under the newer-tool flag; without it they are left free and a lookup
    // does not find them.
    if (g_newerTool) {
        R("tf_point", 0);
        R("tf_linear", 1);
        R("tf_anisotropic", 2);
        R("mip_off", 0);
        R("mip_on", 1);
        R("mip_markedonly", 2);
    }
}

void AddInput()
{
    // Horizontal and vertical alignment each count from 0, so fa_left equals fa_top and fa_center
    // equals fa_middle.
    R("fa_left", 0);
    R("fa_center", 1);
    R("fa_right", 2);
    R("fa_top", 0);
    R("fa_middle", 1);
    R("fa_bottom", 2);
    R("mb_any", -1);
    R("mb_none", 0);
    R("mb_left", 1);
    R("mb_right", 2);
    R("mb_middle", 3);
    // Apart from vk_nokey and vk_anykey, the values are the Windows virtual-key codes, on every
    // platform, so input code elsewhere has to report keys in the same numbering.
    R("vk_nokey", 0);
    R("vk_anykey", 1);
    R("vk_enter", 13);
    R("vk_return", 13);
    R("vk_shift", 16);
    R("vk_control", 17);
    R("vk_alt", 18);
    R("vk_escape", 27);
    R("vk_space", 32);
    R("vk_backspace", 8);
    R("vk_tab", 9);
    R("vk_pause", 19);
    R("vk_printscreen", 44);
    // The arrow codes run left 37, up 38, right 39, down 40, which is not the order of these
    // lines.
    R("vk_left", 37);
    R("vk_right", 39);
    R("vk_up", 38);
    R("vk_down", 40);
    R("vk_home", 36);
    R("vk_end", 35);
    R("vk_delete", 46);
    R("vk_insert", 45);
    R("vk_pageup", 33);
    R("vk_pagedown", 34);
    AddRange("vk_f", 1, 12, 112);
    // The digits take 96 to 105, directly below vk_multiply at 106.
    AddRange("vk_numpad", 0, 9, 96);
    R("vk_divide", 111);
    R("vk_multiply", 106);
    R("vk_subtract", 109);
    R("vk_add", 107);
    R("vk_decimal", 110);
    R("vk_lshift", 160);
    R("vk_lcontrol", 162);
    R("vk_lalt", 164);
    R("vk_rshift", 161);
    R("vk_rcontrol", 163);
    R("vk_ralt", 165);
    static const char* const gamepad[] = {"gp_face1",
                                          "gp_face2",
                                          "gp_face3",
                                          "gp_face4",
                                          "gp_shoulderl",
                                          "gp_shoulderr",
                                          "gp_shoulderlb",
                                          "gp_shoulderrb",
                                          "gp_select",
                                          "gp_start",
                                          "gp_stickl",
                                          "gp_stickr",
                                          "gp_padu",
                                          "gp_padd",
                                          "gp_padl",
                                          "gp_padr",
                                          "gp_axislh",
                                          "gp_axislv",
                                          "gp_axisrh",
                                          "gp_axisrv",
                                          "gp_axis_acceleration_x",
                                          "gp_axis_acceleration_y",
                                          "gp_axis_acceleration_z",
                                          "gp_axis_angular_velocity_x",
                                          "gp_axis_angular_velocity_y",
                                          "gp_axis_angular_velocity_z",
                                          "gp_axis_orientation_x",
                                          "gp_axis_orientation_y",
                                          "gp_axis_orientation_z",
                                          "gp_axis_orientation_w"};
    // Values run from gp_face1 = 32769 to gp_axis_orientation_w = 32798, far above the key and
    // mouse button codes, so the ranges do not meet.
    AddNumbered(gamepad, 30, 32769);
}

// Registers event types first and then the numbers used within a type. The second kind restarts
// for different groups, so equal values are normal: 60 is both ev_mouse_wheel_up and
// ev_web_image_load, and 0 is both ev_left_button and ev_outside. Such a number has a meaning only
// together with its event type.
void AddEvents()
{
    R("ev_create", 0);
    R("ev_destroy", 1);
    R("ev_clean_up", 12);
    R("ev_step", 3);
    R("ev_alarm", 2);
    R("ev_keyboard", 5);
    R("ev_mouse", 6);
    R("ev_collision", 4);
    R("ev_other", 7);
    R("ev_draw", 8);
    R("ev_keypress", 9);
    R("ev_keyrelease", 10);
    R("ev_trigger", 11);
    if (g_newerTool) {
        // A second spelling of ev_clean_up with the same value, 12; the older spelling stays
        // available in both cases.
        R("ev_cleanup", 12);
        R("ev_gesture", 13);
        R("ev_pre_create", 14);
    }
    static const char* const mouse[] = {"ev_left_button",   "ev_right_button",   "ev_middle_button", "ev_no_button",
                                        "ev_left_press",    "ev_right_press",    "ev_middle_press",  "ev_left_release",
                                        "ev_right_release", "ev_middle_release", "ev_mouse_enter",   "ev_mouse_leave",
                                        "ev_global_press",  "ev_global_release"};
    AddNumbered(mouse, 14, 0);
    R("ev_joystick1_left", 16);
    R("ev_joystick1_right", 17);
    R("ev_joystick1_up", 18);
    R("ev_joystick1_down", 19);
    // Buttons 1 to 8 take 21 to 28, so 20 stays without a name between the directions and the
    // buttons.
    AddRange("ev_joystick1_button", 1, 8, 21);
    R("ev_joystick2_left", 31);
    R("ev_joystick2_right", 32);
    R("ev_joystick2_up", 33);
    R("ev_joystick2_down", 34);
    // The second joystick repeats the layout 15 higher: left is 31 instead of 16, and buttons 1 to
    // 8 are 36 to 43 instead of 21 to 28.
    AddRange("ev_joystick2_button", 1, 8, 36);
    static const char* const globalMouse[] = {
        "ev_global_left_button",  "ev_global_right_button",  "ev_global_middle_button",
        "ev_global_left_press",   "ev_global_right_press",   "ev_global_middle_press",
        "ev_global_left_release", "ev_global_right_release", "ev_global_middle_release"};
    // Takes 50 to 58; the wheel events follow at 60, leaving 59 unnamed among the mouse events.
    AddNumbered(globalMouse, 9, 50);
    R("ev_mouse_wheel_up", 60);
    R("ev_mouse_wheel_down", 61);
    static const char* const other[] = {"ev_outside",     "ev_boundary",      "ev_game_start",    "ev_game_end",
                                        "ev_room_start",  "ev_room_end",      "ev_no_more_lives", "ev_animation_end",
                                        "ev_end_of_path", "ev_no_more_health"};
    AddNumbered(other, 10, 0);
    // The sixteen user events continue straight after the ten names above: ev_user0 is 10 and
    // ev_user15 is 25.
    AddRange("ev_user", 0, 15, 10);
    R("ev_close_button", 30);
    AddRange("ev_outside_view", 0, 7, 40);
    // The eight views take 50 to 57, so ev_animation_update at 58 is the next number in this
    // group.
    AddRange("ev_boundary_view", 0, 7, 50);
    R("ev_animation_update", 58);
    R("ev_animation_event", 59);
    R("ev_web_image_load", 60);
    R("ev_web_sound_load", 61);
    R("ev_web_async", 62);
    R("ev_dialog_async", 63);
    R("ev_web_iap", 66);
    R("ev_web_cloud", 67);
    R("ev_web_networking", 68);
    R("ev_web_steam", 69);
    R("ev_social", 70);
    R("ev_push_notification", 71);
    R("ev_async_save_load", 72);
    R("ev_audio_recording", 73);
    R("ev_audio_playback", 74);
    R("ev_system_event", 75);
    R("ev_broadcast_message", 76);
    // These three are numbers within the step event, not event types, which is why they start
    // again at 0.
    R("ev_step_normal", 0);
    R("ev_step_begin", 1);
    R("ev_step_end", 2);
    // One list of 13 suffixes serves two ranges: ev_gesture_tap is 0 and ev_global_gesture_tap is
    // 64, so a global gesture is its plain partner plus 64. Reordering the list would renumber
    // both ranges.
    if (g_newerTool) {
        static const char* const gestures[] = {"tap",          "double_tap",  "drag_start", "dragging",  "drag_end",
                                               "flick",        "pinch_start", "pinch_in",   "pinch_out", "pinch_end",
                                               "rotate_start", "rotating",    "rotate_end"};
        // The buffer can be reused for each name because the table copies the text.
        char name[64];
        for (int i = 0; i < 13; ++i) {
            std::snprintf(name, sizeof(name), "ev_gesture_%s", gestures[i]);
            R(name, i);
        }
        for (int i = 0; i < 13; ++i) {
            std::snprintf(name, sizeof(name), "ev_global_gesture_%s", gestures[i]);
            R(name, 64 + i);
        }
    }
    // Mostly shorter names for numbers registered above, such as ev_async for ev_web_async (62).
    // Five names, among them ev_social, are entered again with the value they already had, so
    // lookups give the same answer.
    R("ev_async", 62);
    R("ev_dialog", 63);
    R("ev_gui", 64);
    R("ev_iap", 66);
    R("ev_cloud", 67);
    R("ev_networking", 68);
    R("ev_steam", 69);
    R("ev_social", 70);
    R("ev_push_notification", 71);
    R("ev_save_load", 72);
    R("ev_audio_recording", 73);
    R("ev_audio_playback", 74);
    R("ev_system_event", 75);
}

void AddSystem()
{
    R("ty_real", 0);
    R("ty_string", 1);
    // Both calling-convention names are left out when the header flag is set, so code naming them
    // finds no constant.
    if (!g_infoFlag1000) {
        R("dll_cdecl", 0);
        R("dll_stdcall", 1);
    }
    // File attributes are single bits and can be added together: fa_readonly + fa_hidden is 3.
    // They share only the prefix with the alignment names, whose values are plain counters.
    R("fa_readonly", 1);
    R("fa_hidden", 2);
    R("fa_sysfile", 4);
    R("fa_volumeid", 8);
    R("fa_directory", 16);
    R("fa_archive", 32);
    // Cursor shapes count downwards from 0, with no name for -5; positive numbers are not used by
    // this set.
    R("cr_default", 0);
    R("cr_none", -1);
    R("cr_arrow", -2);
    R("cr_cross", -3);
    R("cr_beam", -4);
    R("cr_size_nesw", -6);
    R("cr_size_ns", -7);
    R("cr_size_nwse", -8);
    R("cr_size_we", -9);
    R("cr_uparrow", -10);
    R("cr_hourglass", -11);
    R("cr_drag", -12);
    R("cr_nodrop", -13);
    R("cr_hsplit", -14);
    R("cr_vsplit", -15);
    R("cr_multidrag", -16);
    R("cr_sqlwait", -17);
    R("cr_no", -18);
    R("cr_appstart", -19);
    R("cr_help", -20);
    R("cr_handpoint", -21);
    R("cr_size_all", -22);
}

// Every list here counts from 0 independently, so a value is only meaningful to the function that
// expects that list: 1 is a disk as a particle shape but a ring as an effect.
void AddParticlesAndDisplay()
{
    static const char* const shapes[] = {"pt_shape_pixel", "pt_shape_disk",   "pt_shape_square",    "pt_shape_line",
                                         "pt_shape_star",  "pt_shape_circle", "pt_shape_ring",      "pt_shape_sphere",
                                         "pt_shape_flare", "pt_shape_spark",  "pt_shape_explosion", "pt_shape_cloud",
                                         "pt_shape_smoke", "pt_shape_snow"};
    AddNumbered(shapes, 14, 0);
    static const char* const distr[] = {"ps_distr_linear", "ps_distr_gaussian", "ps_distr_invgaussian"};
    AddNumbered(distr, 3, 0);
    static const char* const emitter[] = {"ps_shape_rectangle", "ps_shape_ellipse", "ps_shape_diamond",
                                          "ps_shape_line"};
    AddNumbered(emitter, 4, 0);
    static const char* const force[] = {"ps_force_constant", "ps_force_linear", "ps_force_quadratic"};
    AddNumbered(force, 3, 0);
    static const char* const deflect[] = {"ps_deflect_vertical", "ps_deflect_horizontal"};
    AddNumbered(deflect, 2, 0);
    static const char* const change[] = {"ps_change_all", "ps_change_shape", "ps_change_motion"};
    AddNumbered(change, 3, 0);
    static const char* const effects[] = {"ef_explosion", "ef_ring",    "ef_ellipse", "ef_firework",
                                          "ef_smoke",     "ef_smokeup", "ef_star",    "ef_spark",
                                          "ef_flare",     "ef_cloud",   "ef_rain",    "ef_snow"};
    AddNumbered(effects, 12, 0);
    static const char* const display[] = {"display_landscape", "display_portrait", "display_landscape_flipped",
                                          "display_portrait_flipped"};
    AddNumbered(display, 4, 0);
}

void AddOperatingSystems()
{
    // The unknown system is -1 because 0 already belongs to Windows, under two names. The numbers
    // are written out one by one since they have gaps, such as 19.
    R("os_unknown", -1);
    R("os_win32", 0);
    R("os_windows", 0);
    R("os_macosx", 1);
    // The only name here that the newer-tool flag removes instead of adding; 2 then stays unnamed
    // and later systems keep their numbers.
    if (!g_newerTool) R("os_psp", 2);
    R("os_ios", 3);
    R("os_android", 4);
    R("os_symbian", 5);
    R("os_linux", 6);
    R("os_winphone", 7);
    R("os_tizen", 8);
    R("os_win8native", 9);
    R("os_wiiu", 10);
    R("os_3ds", 11);
    R("os_psvita", 12);
    R("os_bb10", 13);
    R("os_ps4", 14);
    R("os_xboxone", 15);
    R("os_ps3", 16);
    R("os_xbox360", 17);
    R("os_uwp", 18);
    R("os_tvos", 20);
    R("os_switch", 21);
    R("os_ps5", 22);
    R("os_xboxseriesxs", 23);
    R("os_operagx", 24);
}

void AddPhysics()
{
    R("phy_joint_anchor_1_x", 0);
    R("phy_joint_anchor_1_y", 1);
    R("phy_joint_anchor_2_x", 2);
    R("phy_joint_anchor_2_y", 3);
    R("phy_joint_reaction_force_x", 4);
    R("phy_joint_reaction_force_y", 5);
    R("phy_joint_reaction_torque", 6);
    // Angle is 8 and motor speed is 7, so the values do not follow the order of the lines; turning
    // this run into a numbered list would swap the two.
    R("phy_joint_angle", 8);
    R("phy_joint_motor_speed", 7);
    R("phy_joint_motor_torque", 9);
    R("phy_joint_max_motor_torque", 10);
    R("phy_joint_translation", 11);
    R("phy_joint_speed", 12);
    R("phy_joint_motor_force", 13);
    R("phy_joint_max_motor_force", 14);
    R("phy_joint_length_1", 15);
    R("phy_joint_length_2", 16);
    R("phy_joint_damping_ratio", 17);
    R("phy_joint_frequency", 18);
    // Debug drawing options are single bits that can be combined: shapes plus bounding boxes is 1
    // + 8 = 9.
    R("phy_debug_render_shapes", 1);
    R("phy_debug_render_joints", 2);
    R("phy_debug_render_coms", 4);
    R("phy_debug_render_aabb", 8);
    R("phy_debug_render_obb", 16);
    R("phy_debug_render_core_shapes", 32);
    R("phy_debug_render_collision_pairs", 64);
}

void AddServices()
{
    R("matrix_view", 0);
    R("matrix_projection", 1);
    R("matrix_world", 2);
    static const char* const overlay[] = {"ov_friends",  "ov_community", "ov_players",
                                          "ov_settings", "ov_gamegroup", "ov_achievements"};
    AddNumbered(overlay, 6, 0);
    static const char* const sort[] = {"lb_sort_none", "lb_sort_ascending", "lb_sort_descending"};
    AddNumbered(sort, 3, 0);
    static const char* const disp[] = {"lb_disp_none", "lb_disp_numeric", "lb_disp_time_sec", "lb_disp_time_ms"};
    AddNumbered(disp, 4, 0);
    // Success is 1 here, so 0 must not be taken as the good result.
    R("ugc_result_success", 1);
    static const char* const filetype[] = {"ugc_filetype_community", "ugc_filetype_microtrans"};
    AddNumbered(filetype, 2, 0);
    static const char* const visibility[] = {"ugc_visibility_public", "ugc_visibility_friends_only",
                                             "ugc_visibility_private"};
    AddNumbered(visibility, 3, 0);
    static const char* const query[] = {"ugc_query_RankedByVote",
                                        "ugc_query_RankedByPublicationDate",
                                        "ugc_query_AcceptedForGameRankedByAcceptanceDate",
                                        "ugc_query_RankedByTrend",
                                        "ugc_query_FavoritedByFriendsRankedByPublicationDate",
                                        "ugc_query_CreatedByFriendsRankedByPublicationDate",
                                        "ugc_query_RankedByNumTimesReported",
                                        "ugc_query_CreatedByFollowedUsersRankedByPublicationDate",
                                        "ugc_query_NotYetRated",
                                        "ugc_query_RankedByTotalVotesAsc",
                                        "ugc_query_RankedByVotesUp",
                                        "ugc_query_RankedByTextSearch"};
    AddNumbered(query, 12, 0);
    static const char* const sortorder[] = {
        "ugc_sortorder_CreationOrderDesc", "ugc_sortorder_CreationOrderAsc",     "ugc_sortorder_TitleAsc",
        "ugc_sortorder_LastUpdatedDesc",   "ugc_sortorder_SubscriptionDateDesc", "ugc_sortorder_VoteScoreDesc",
        "ugc_sortorder_ForModeration"};
    AddNumbered(sortorder, 7, 0);
    static const char* const list[] = {"ugc_list_Published",  "ugc_list_VotedOn",       "ugc_list_VotedUp",
                                       "ugc_list_VotedDown",  "ugc_list_WillVoteLater", "ugc_list_Favorited",
                                       "ugc_list_Subscribed", "ugc_list_UsedOrPlayed",  "ugc_list_Followed"};
    AddNumbered(list, 9, 0);
    static const char* const match[] = {"ugc_match_Items",
                                        "ugc_match_Items_Mtx",
                                        "ugc_match_Items_ReadyToUse",
                                        "ugc_match_Collections",
                                        "ugc_match_Artwork",
                                        "ugc_match_Videos",
                                        "ugc_match_Screenshots",
                                        "ugc_match_AllGuides",
                                        "ugc_match_WebGuides",
                                        "ugc_match_IntegratedGuides",
                                        "ugc_match_UsableInGame",
                                        "ugc_match_ControllerBindings"};
    AddNumbered(match, 12, 0);
    R("timezone_local", 0);
    R("timezone_utc", 1);
    static const char* const kinds[] = {"buffer_fixed", "buffer_grow", "buffer_wrap", "buffer_fast", "buffer_vbuffer"};
    AddNumbered(kinds, 5, 0);
    static const char* const types[] = {"buffer_u8",     "buffer_s8",  "buffer_u16", "buffer_s16", "buffer_u32",
                                        "buffer_s32",    "buffer_f16", "buffer_f32", "buffer_f64", "buffer_bool",
                                        "buffer_string", "buffer_u64", "buffer_text"};
    // Buffer types start at 1, unlike the buffer kinds above: buffer_u8 is 1 and buffer_text is
    // 13, and 0 names no type.
    AddNumbered(types, 13, 1);
    static const char* const seek[] = {"buffer_seek_start", "buffer_seek_relative", "buffer_seek_end"};
    AddNumbered(seek, 3, 0);
}

} // namespace

// Has to run before Code_Constant_InitBuiltIns, which chooses the optional names by these flags.
void Code_Constant_SetHeaderFlags(bool newerTool, bool infoFlag1000Seen)
{
    g_newerTool = newerTool;
    g_infoFlag1000 = infoFlag1000Seen;
}

bool Code_Constant_NewerTool()
{
    return g_newerTool;
}

// Stores one hook, replacing any earlier one; null turns it off.
void Code_Constant_SetExtraRegistration(void (*registration)())
{
    g_extra = registration;
}

// Stores one finder, replacing any earlier one. With null, Code_Constant_Find goes straight to the
// table.
void Code_Constant_SetAssetFinder(int32_t (*finder)(const char* name))
{
    g_assetFinder = finder;
}

// Appends to whatever the table holds, so calling it twice without Code_Constant_Free in between
// enters every built-in again.
void Code_Constant_InitBuiltIns()
{
    AddTargetsAndBasics();
    AddColoursAndBlends();
    AddAudio();
    AddInput();
    AddEvents();
    AddSystem();
    AddParticlesAndDisplay();
    AddOperatingSystems();
    AddPhysics();
    // Enters the same twelve audio names with the same values once more. Lookups are unaffected,
    // but Code_Constant_Count and the index of each later entry are 12 higher than with one call.
    AddAudio();
    AddServices();
    // Runs last, so a name that the hook registers takes precedence over a built-in of the same
    // name.
    if (g_extra != nullptr) g_extra();
}

// Grows both arrays by one slot and raises g_count only at the very end. If the second growth
// fails, the names array merely has a spare slot, and the count still describes both arrays
// correctly.
void Code_Constant_Add(const char* name, const RValue* value)
{
    size_t n = static_cast<size_t>(g_count) + 1;
    auto* names = static_cast<char**>(MemoryManager_Realloc(g_names, sizeof(char*) * n, "Files/Code/Code_Constant", 1));
    if (names == nullptr) return;
    g_names = names;
    auto* values =
        static_cast<RValue*>(MemoryManager_Realloc(g_values, sizeof(RValue) * n, "Files/Code/Code_Constant", 2));
    if (values == nullptr) return;
    g_values = values;
    size_t length = std::strlen(name);
    // The name gets a block of its own, so growing g_names moves only the pointers; the text stays
    // in place and the index keys remain valid.
    g_names[g_count] = static_cast<char*>(MemoryManager_Alloc(length + 1, "Files/Code/Code_Constant", 3, false));
    std::memcpy(g_names[g_count], name, length + 1);
    // The new slot comes from the reallocation with arbitrary bytes, so it must hold a proper
    // value before RValue_Copy writes over it.
    g_values[g_count] = RValue_MakeUndefined();
    // The table is not an object of the collector, so null is made the owner while the value is
    // stored; the pop takes off exactly this one entry.
    GC_PushOwner(nullptr);
    RValue_Copy(&g_values[g_count], value);
    GC_PopOwners(1);
    // The key is the table's copy and not the caller's text, which may be gone after the call.
    LastIndexByName().Insert(g_names[g_count], g_count);
    ++g_count;
}

void Code_Constant_AddReal(const char* name, double value)
{
    RValue v = RValue_MakeReal(value);
    Code_Constant_Add(name, &v);
}

// Accepts an ASCII letter or underscore, then letters, digits and underscores: "_x1" passes, while
// "1x", "a-b" and the empty text fail. Fixed ranges make the result independent of the locale, and
// bytes of non-ASCII letters are refused. Spaces fail too, so callers trim first.
bool Code_Constant_IsValidName(const char* text)
{
    if (text == nullptr || text[0] == '\0') return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(text[0])) return false;
    for (const char* p = text + 1; *p != '\0'; ++p)
        if (!letter(*p) && !(*p >= '0' && *p <= '9')) return false;
    return true;
}

// The second argument is ignored: the constant starts as 0 whatever text comes with it.
bool Code_Constant_AddExtension(const char* name, const char*)
{
    return AddChecked(name);
}

// Stops at the first bad name, and names added before it stay in the table. A count of 0 succeeds.
bool Code_Constant_Prepare(const char* const* names, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (!AddChecked(names[i])) return false;
    return true;
}

bool Code_Constant_Find(const char* name, RValue* result)
{
    // The result must already hold a valid value, since it is released first. It then becomes -1,
    // which is what the caller sees with every false return.
    RValue_Free(result);
    *result = RValue_MakeReal(-1);
    if (name == nullptr) return false;
    if (g_assetFinder != nullptr) {
        int32_t asset = g_assetFinder(name);
        // An asset hides a constant of the same name, and index 0 is a valid asset, so only
        // negative answers go on to the table.
        if (asset >= 0) {
            *result = RValue_MakeReal(asset);
            return true;
        }
    }
    const int32_t* index = LastIndexByName().FindValue(name);
    if (index == nullptr) return false;
    GC_PushOwner(nullptr);
    RValue_Copy(result, &g_values[*index]);
    GC_PopOwners(1);
    return true;
}

// Searches backwards so that the latest entry wins, as in the exact lookup, but walks the whole
// table when nothing matches. The pointer leads into g_values, so it must not be kept across an
// add, which may move the array, or a free.
const RValue* Code_Constant_FindNoCase(const char* name)
{
    if (name == nullptr) return nullptr;
    for (int32_t i = g_count - 1; i >= 0; --i)
        if (strcasecmp(g_names[i], name) == 0) return &g_values[i];
    return nullptr;
}

int32_t Code_Constant_Count()
{
    return g_count;
}

// Indices follow the order of registration and include duplicates. The text stays valid until
// Code_Constant_Free.
const char* Code_Constant_Name(int32_t index)
{
    return (index >= 0 && index < g_count) ? g_names[index] : nullptr;
}

// Leaves the table empty and ready for new entries; the flags, the hook and the finder keep their
// settings.
void Code_Constant_Free()
{
    for (int32_t i = 0; i < g_count; ++i) {
        MM_FREE(g_names[i]);
        RValue_Free(&g_values[i]);
        g_values[i] = RValue_MakeUndefined();
    }
    MM_FREE(g_names);
    MM_FREE(g_values);
    g_names = nullptr;
    g_values = nullptr;
    g_count = 0;
    // The index still holds pointers to the names just released, so it has to be emptied before
    // the next lookup or add.
    LastIndexByName().Clear();
}
