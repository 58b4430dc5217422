// The built-ins of services that exist only on other platforms (consoles, phones, the store shell): registered so
// that a game naming them runs unchanged, each answering with a fixed value and, for some groups, a console line.
#include "extension/PlatformStubs.h"

#include <cstring>

#include "core/Console.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "extension/BuiltinEntries.h"
#include "library/LibrarySupport.h"
#include "render/VertexFormat.h"
#include "script/BuiltinFunctions.h"

namespace {

// Printed by the plain notice stub, the wide-content stub and, once their arguments pass the
// check, the tile stubs. It reaches Output as the value for a %s, so a percent sign in this text
// would print as written. The other messages here are format strings themselves, where a literal
// percent sign has to be doubled.
constexpr const char* kWindowsPhoneText = "Windows Phone functionality not supported on this platform\n";

// The shared stub: -1 and no message.
void F_PlatformUnsupported(BUILTIN_ARGS)
{
    // The answer is the real -1, while the Windows 8, UWP and tile stubs that write a result
    // answer 0. A script that compares with an exact number sees the difference, so moving a name
    // from one stub to another changes what games read.
    Builtins_SetReal(result, -1.0);
}

// Serves the win8_ names of kStoreFunctions. It reads no argument: win8_share_text with three
// texts drops them, answers 0 and prints one line. Nothing remembers that the line was already
// printed, so a game calling such a name in each step gets the line in each step.
void F_Windows8Unsupported(BUILTIN_ARGS)
{
    // With 0 as the answer, win8_device_touchscreen_available reports that there is no touch
    // screen, and the calls that would hand back a value, such as
    // win8_settingscharm_get_xaml_property, give the number 0 and not a text.
    Builtins_SetReal(result, 0.0);
    DiagnosticConsole.Output("Windows8 functionality not supported\n");
}

// The UWP counterpart of the Windows 8 stub, with the same answer and its own line. Only the uwp_
// names in kStoreFunctions come here; uwp_suspend, uwp_check_privilege and four more stand in
// kSharedStubNames and so answer -1 without a line.
void F_UwpUnsupported(BUILTIN_ARGS)
{
    Builtins_SetReal(result, 0.0);
    DiagnosticConsole.Output("Windows UWP functionality not supported\n");
}

// Used by push_local_notification alone. The other names of the push group go to the shared stub,
// so posting a notification gives 0 and a console line, while asking for the first one afterwards
// gives -1 and prints nothing.
void F_PushLocalNotification(BUILTIN_ARGS)
{
    Builtins_SetReal(result, 0.0);
    DiagnosticConsole.Output("Push notification functionality not supported on this platform\n");
}

// Leaves result untouched, so the script receives whatever the caller had put there before the
// call. Code that needs a definite number from a phone stub has to go through one that writes it,
// as F_WinPhoneWideContent does.
void F_WinPhoneNotice(BUILTIN_ARGS)
{
    DiagnosticConsole.Output("%s", kWindowsPhoneText);
}

// Prints the same text as F_WinPhoneNotice but also sets the result to 0. That is the whole
// difference between the two, and the reason winphone_tile_wide_content has a function of its own.
void F_WinPhoneWideContent(BUILTIN_ARGS)
{
    Builtins_SetReal(result, 0.0);
    DiagnosticConsole.Output("%s", kWindowsPhoneText);
}

// A tile text or image setter: one string argument, else its own message naming the argument.
struct TileSetter
{
    // Used for the message only. The name a game calls is the one in kWindowsPhoneFunctions, so a
    // changed name has to be changed in both tables, or the message names a function that the game
    // did not call.
    const char* name;
    // The word shown between the brackets of the message: the entry for winphone_tile_back_content
    // gives "incorrect arguments to winphone_tile_back_content( content )".
    const char* argument;
};

// The position of an entry is its identity: F_WinPhoneTileSetter<I> reads entry I, and
// kWindowsPhoneFunctions binds the numbers 0 to 11 to the same names in the same order. An entry
// inserted in the middle shifts the ones after it, and their messages then name the wrong
// function; a new one belongs at the end, with the next number in the function table.
const TileSetter kTileSetters[] = {
    {"winphone_tile_title", "title"},
    {"winphone_tile_back_title", "title"},
    {"winphone_tile_back_content", "content"},
    {"winphone_tile_back_content_wide", "content"},
    {"winphone_tile_front_image", "filename"},
    {"winphone_tile_front_image_small", "filename"},
    {"winphone_tile_front_image_wide", "filename"},
    {"winphone_tile_back_image", "filename"},
    {"winphone_tile_back_image_wide", "filename"},
    {"winphone_tile_icon_image", "filename"},
    {"winphone_tile_small_icon_image", "filename"},
    {"winphone_tile_small_background_image", "filename"},
};

template <int I> void F_WinPhoneTileSetter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Set before the check so that both ways out answer 0. A script cannot tell from the result
    // whether its arguments were accepted; only the console line differs.
    Builtins_SetReal(result, 0.0);
    // The count is tested first, so args[0] is not read when the call has no arguments.
    // winphone_tile_title("Hi") passes; winphone_tile_title(5) fails on the kind, and
    // winphone_tile_title("Hi", "there") fails on the count.
    if (argc == 1 && RValue_Kind(&args[0]) == KIND_STRING) {
        DiagnosticConsole.Output("%s", kWindowsPhoneText);
        // Leaves here so that a correct call does not also get the message about incorrect
        // arguments below.
        return;
    }
    // Reached for a wrong count and for a wrong kind alike. It only prints: the game goes on with
    // the result 0, unlike winphone_tile_cycle_images, which raises a script error at this point.
    DiagnosticConsole.Output("incorrect arguments to %s( %s )\n", kTileSetters[I].name, kTileSetters[I].argument);
}

// The one tile stub with a variable number of arguments, which is why it stands outside
// kTileSetters and has its own message. The names result, argc and args used in the body come from
// BUILTIN_ARGS, the parameter list that the template above spells out.
void F_WinPhoneCycleImages(BUILTIN_ARGS)
{
    // Written first so that the result already holds 0 on each path, the one that ends in
    // VM_ThrowError included.
    Builtins_SetReal(result, 0.0);
    // Accepts one to nine arguments and looks at the kind of the first only: ("a.png", 5) passes,
    // because the second is not examined. With no arguments the test stops at argc >= 1, before
    // args[0] is read; ten arguments stop at argc <= 9.
    if (argc >= 1 && argc <= 9 && RValue_Kind(&args[0]) == KIND_STRING) {
        DiagnosticConsole.Output("%s", kWindowsPhoneText);
        return;
    }
    // The line goes out before the error is raised, so the console shows the expected form of the
    // call even if VM_ThrowError does not come back here.
    DiagnosticConsole.Output(
        "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
    // The only place in these stubs where a call ends in a script error. Both failed conditions
    // lead here: a count outside 1 to 9, and a first argument that is no string.
    VM_ThrowError("Illegal argument count");
}

// The names of the shared stub, in registration order. The stub reads no argument, so every name takes any
// number of them: a call is never refused for its count.
const char* const kSharedStubNames[] = {
    "ps4_share_screenshot_enable",
    "ps4_share_video_enable",
    "ps4_touchpad_mouse_enable",
    "ps4_gamepad_reset_color",
    "ps4_gamepad_reset_colour",
    "ps5_share_features_enable",
    "ps5_share_features_disable",
    "ps5_gamepad_reset_color",
    "ps5_gamepad_reset_colour",
    "ps5_gamepad_set_vibration_mode",
    "ps5_gamepad_set_trigger_effect_off",
    "ps5_gamepad_set_trigger_effect_feedback",
    "ps5_gamepad_set_trigger_effect_weapon",
    "ps5_gamepad_set_trigger_effect_vibration",
    "ps5_gamepad_get_trigger_effect_state",
    "ps5_set_high_frame_rate",
    "psn_save_data_backup",
    "psn_get_leaderboard_score_range",
    "psn_default_user_name",
    "psn_name_for_pad",
    "psn_account_id_for_pad",
    "psn_unlock_trophy",
    "psn_get_trophy_unlock_state",
    "psn_init_np_libs",
    "psn_exit_np_libs",
    "psn_get_leaderboard_score",
    "psn_post_leaderboard_score",
    "psn_post_leaderboard_score_comment",
    "psn_check_np_availability",
    "psn_tick_error_dialog",
    "psn_get_friends_scores",
    "psn_name_for_user",
    "psn_default_user",
    "psn_user_for_pad",
    "psn_matchmaking_create_game_session",
    "psn_set_content_restriction",
    "psn_load_modules",
    "psn_get_avatar_url",
    "psn_get_tus_data",
    "psn_set_tus_data",
    "psn_get_tus_variable",
    "psn_set_tus_variable",
    "psn_delete_tus_data",
    "psn_content_restriction_add",
    "psn_mask_profanity",
    "psn_tick",
    "psn_init_trophy",
    "psn_init_leaderboard",
    "psn_np_status",
    "psn_show_error_dialog",
    "psn_communication_restriction_status",
    "psn_post_uds_event",
    "matchmaking_reset_create_params",
    "matchmaking_add_create_param",
    "matchmaking_session_create",
    "matchmaking_session_get_users",
    "matchmaking_session_get_owner",
    "matchmaking_session_set_closed",
    "matchmaking_session_set_open",
    "matchmaking_session_set_hidden",
    "matchmaking_reset_find_params",
    "matchmaking_add_find_param",
    "matchmaking_session_find",
    "matchmaking_session_join",
    "matchmaking_session_leave",
    "matchmaking_session_update",
    "matchmaking_start",
    "matchmaking_stop",
    "matchmaking_session_invite_start",
    "matchmaking_send_invites_no_ui",
    "matchmaking_send_invites",
    "matchmaking_tick_invites",
    "matchmaking_join_invite",
    "xboxone_get_user_count",
    "xboxone_get_user",
    "xboxone_get_activating_user",
    "xboxone_user_is_active",
    "xboxone_user_is_guest",
    "xboxone_user_is_signed_in",
    "xboxone_user_is_remote",
    "xboxone_gamedisplayname_for_user",
    "xboxone_appdisplayname_for_user",
    "xboxone_user_id_for_user",
    "xboxone_agegroup_for_user",
    "xboxone_gamerscore_for_user",
    "xboxone_reputation_for_user",
    "xboxone_user_for_pad",
    "xboxone_pad_count_for_user",
    "xboxone_pad_for_user",
    "xboxone_sponsor_for_user",
    "xboxone_show_account_picker",
    "xboxone_sprite_add_from_gamerpicture",
    "xboxone_show_profile_card_for_user",
    "xboxone_verify_string_async",
    "xboxone_generate_player_session_id",
    "xboxone_set_savedata_user",
    "xboxone_get_savedata_user",
    "xboxone_get_file_error",
    "xboxone_was_terminated",
    "xboxone_is_suspending",
    "xboxone_is_constrained",
    "xboxone_suspend",
    "xboxone_show_help",
    "xboxone_check_privilege",
    "xboxone_fire_event",
    "xboxone_get_stats_for_user",
    "xboxone_stats_setup",
    "xboxone_stats_set_stat_real",
    "xboxone_stats_set_stat_int",
    "xboxone_stats_set_stat_string",
    "xboxone_stats_delete_stat",
    "xboxone_stats_get_stat",
    "xboxone_stats_get_stat_names",
    "xboxone_stats_add_user",
    "xboxone_stats_remove_user",
    "xboxone_stats_flush_user",
    "xboxone_stats_get_leaderboard",
    "xboxone_stats_get_social_leaderboard",
    "xboxone_achievements_set_progress",
    "xboxone_set_rich_presence",
    "xboxone_matchmaking_create",
    "xboxone_matchmaking_find",
    "xboxone_matchmaking_start",
    "xboxone_matchmaking_stop",
    "xboxone_matchmaking_session_get_users",
    "xboxone_matchmaking_session_leave",
    "xboxone_matchmaking_send_invites",
    "xboxone_matchmaking_set_joinable_session",
    "xboxone_matchmaking_join_invite",
    "xboxone_matchmaking_join_session",
    "xboxone_matchmaking_set_find_timeout",
    "xboxone_chat_add_user_to_channel",
    "xboxone_chat_remove_user_from_channel",
    "xboxone_chat_set_muted",
    "xboxone_chat_get_muted",
    "xboxone_chat_add_user",
    "xboxone_chat_remove_user",
    "xboxone_chat_set_communication_relationship",
    "xboxone_set_service_configuration_id",
    "xboxone_read_player_leaderboard",
    "xboxlive_get_user_count",
    "xboxlive_get_user",
    "xboxlive_get_activating_user",
    "xboxlive_user_is_active",
    "xboxlive_user_is_guest",
    "xboxlive_user_is_signed_in",
    "xboxlive_user_is_signing_in",
    "xboxlive_user_is_remote",
    "xboxlive_gamedisplayname_for_user",
    "xboxlive_appdisplayname_for_user",
    "xboxlive_gamertag_for_user",
    "xboxlive_user_id_for_user",
    "xboxlive_agegroup_for_user",
    "xboxlive_gamerscore_for_user",
    "xboxlive_reputation_for_user",
    "xboxlive_user_for_pad",
    "xboxlive_pad_count_for_user",
    "xboxlive_pad_for_user",
    "xboxlive_sponsor_for_user",
    "xboxlive_show_account_picker",
    "xboxlive_sprite_add_from_gamerpicture",
    "xboxlive_show_profile_card_for_user",
    "xboxlive_verify_string_async",
    "xboxlive_get_token_and_signature",
    "xboxlive_generate_player_session_id",
    "xboxlive_read_player_leaderboard",
    "xboxlive_set_savedata_user",
    "xboxlive_get_savedata_user",
    "xboxlive_get_file_error",
    "xboxlive_fire_event",
    "xboxlive_get_stats_for_user",
    "xboxlive_stats_setup",
    "xboxlive_stats_set_stat_real",
    "xboxlive_stats_set_stat_int",
    "xboxlive_stats_set_stat_string",
    "xboxlive_stats_delete_stat",
    "xboxlive_stats_get_stat",
    "xboxlive_stats_get_stat_names",
    "xboxlive_stats_add_user",
    "xboxlive_stats_remove_user",
    "xboxlive_stats_flush_user",
    "xboxlive_stats_get_leaderboard",
    "xboxlive_stats_get_social_leaderboard",
    "xboxlive_achievements_set_progress",
    "xboxlive_set_rich_presence",
    "xboxlive_matchmaking_create",
    "xboxlive_matchmaking_find",
    "xboxlive_matchmaking_start",
    "xboxlive_matchmaking_stop",
    "xboxlive_matchmaking_session_get_users",
    "xboxlive_matchmaking_session_leave",
    "xboxlive_matchmaking_send_invites",
    "xboxlive_matchmaking_set_joinable_session",
    "xboxlive_matchmaking_join_invite",
    "xboxlive_matchmaking_join_session",
    "xboxlive_matchmaking_set_find_timeout",
    "xboxlive_chat_add_user_to_channel",
    "xboxlive_chat_remove_user_from_channel",
    "xboxlive_chat_set_muted",
    "xboxlive_chat_get_muted",
    "xboxlive_chat_add_user",
    "xboxlive_chat_remove_user",
    "xboxlive_chat_set_communication_relationship",
    "xboxlive_set_service_configuration_id",
    "uwp_was_terminated",
    "uwp_is_suspending",
    "uwp_is_constrained",
    "uwp_suspend",
    "uwp_show_help",
    "uwp_check_privilege",
    "switch_get_operation_mode",
    "switch_get_performance_mode",
    "switch_set_performance_config",
    "switch_set_cpu_boost_mode",
    "switch_get_performance_config",
    "switch_language_get_desired_language",
    "switch_set_local_network_mode",
    "switch_screenshot_disable",
    "switch_screenshot_enable",
    "switch_screenshot_set_orientation",
    "switch_recording_enable",
    "switch_recording_disable",
    "switch_save_data_mount",
    "switch_save_data_commit",
    "switch_save_data_unmount",
    "switch_theme_set",
    "switch_add_ssl_certificate",
    "switch_bnvib_load",
    "switch_bnvib_unload",
    "switch_bnvib_get_value",
    "switch_bnvib_is_looping",
    "switch_bnvib_get_loop_end_position",
    "switch_bnvib_get_loop_interval",
    "switch_bnvib_get_loop_start_position",
    "switch_bnvib_get_length",
    "switch_bnvib_get_sampling_rate",
    "switch_matchmaking_start",
    "switch_matchmaking_stop",
    "switch_matchmaking_session_create",
    "switch_matchmaking_session_leave",
    "switch_matchmaking_session_find",
    "switch_matchmaking_session_join",
    "switch_matchmaking_session_autojoin",
    "switch_gameserver_login_user",
    "switch_gameserver_logout_user",
    "switch_leaderboard_get_scores",
    "switch_leaderboard_post_score",
    "switch_leaderboard_post_common_data",
    "switch_error_show_os_code",
    "switch_error_get_os_code_info",
    "switch_error_begin",
    "switch_error_end",
    "switch_error_set_application_code",
    "switch_error_set_dialog_message",
    "switch_error_set_fullscreen_message",
    "switch_error_set_language_code",
    "switch_free_communication_start",
    "switch_free_communication_end",
    "switch_free_communication_available",
    "switch_check_profanity",
    "switch_mask_profanity",
    "switch_controller_vibration_permitted",
    "switch_controller_show_strap_guide",
    "switch_controller_support_show",
    "switch_controller_support_set_defaults",
    "switch_controller_support_set_all",
    "switch_controller_support_set_identification_color",
    "switch_controller_support_set_identification_colour",
    "switch_controller_support_set_show_explain_text",
    "switch_controller_support_set_show_identification_colors",
    "switch_controller_support_set_show_identification_colours",
    "switch_controller_support_set_left_justify",
    "switch_controller_support_set_permit_joycon_dual",
    "switch_controller_support_set_singleplayer_only",
    "switch_controller_support_set_maintain_connections",
    "switch_controller_support_set_player_min",
    "switch_controller_support_set_player_max",
    "switch_controller_support_set_explain_text",
    "switch_controller_support_get_player_count",
    "switch_controller_support_get_selected_id",
    "switch_controller_joycon_set_holdtype",
    "switch_controller_joycon_get_holdtype",
    "switch_controller_joycon_left_connected",
    "switch_controller_joycon_right_connected",
    "switch_controller_set_supported_styles",
    "switch_controller_get_supported_styles",
    "switch_controller_set_handheld_activation_mode",
    "switch_controller_get_handheld_activation_mode",
    "switch_controller_vibrate_hd",
    "switch_controller_acceleration",
    "switch_controller_angular_velocity",
    "switch_controller_direction",
    "switch_controller_angle",
    "switch_controller_is_at_rest",
    "switch_controller_get_sixaxis_handle_count",
    "switch_controller_set_gyro_zero_drift_mode",
    "switch_controller_get_gyro_zero_drift_mode",
    "switch_controller_is_sensor_fusion_enabled",
    "switch_controller_enable_sensor_fusion",
    "switch_controller_set_sensor_fusion_params",
    "switch_controller_get_sensor_fusion_params",
    "switch_controller_reset_sensor_fusion_params",
    "switch_controller_get_default joycon_assignment",
    "switch_controller_set_default_joycon_assignment",
    "switch_controller_start_lr_assignment",
    "switch_controller_stop_lr_assignment",
    "switch_accounts_get_accounts",
    "switch_accounts_get_nickname",
    "switch_accounts_get_handle",
    "switch_accounts_open_preselected_user",
    "switch_accounts_open_user",
    "switch_accounts_close_user",
    "switch_accounts_login_user",
    "switch_accounts_is_user_open",
    "switch_accounts_is_user_online",
    "switch_accounts_select_account",
    "switch_accounts_get_online_token",
    "switch_accounts_network_service_available",
    "switch_accounts_get_netid",
    "switch_irsensor_get_mode",
    "switch_irsensor_set_mode",
    "switch_irsensor_common_config_set_all",
    "switch_irsensor_common_config_set_exposure_time",
    "switch_irsensor_common_config_set_light_target",
    "switch_irsensor_common_config_set_gain",
    "switch_irsensor_common_config_is_negative_image_used",
    "switch_irsensor_cluster_config_set_defaults",
    "switch_irsensor_cluster_config_set_window_of_interest",
    "switch_irsensor_cluster_config_set_object_pixel_count_min",
    "switch_irsensor_cluster_config_set_object_pixel_count_max",
    "switch_irsensor_cluster_config_set_object_intensity_min",
    "switch_irsensor_cluster_config_set_external_light_filtering",
    "switch_irsensor_cluster_create_state_buffer",
    "switch_irsensor_moment_config_set_defaults",
    "switch_irsensor_moment_config_set_window_of_interest",
    "switch_irsensor_moment_config_set_preprocess",
    "switch_irsensor_moment_config_set_preprocess_intensity_threshold",
    "switch_irsensor_moment_create_state_buffer",
    "switch_irsensor_image_config_set_defaults",
    "switch_irsensor_image_config_set_format",
    "switch_irsensor_image_config_set_orig_format",
    "switch_irsensor_image_config_set_trimming_format",
    "switch_irsensor_image_config_set_trimming_start",
    "switch_irsensor_image_config_set_external_light_filtering",
    "switch_irsensor_image_create_state_buffers",
    "switch_irsensor_hand_config_set_mode",
    "switch_irsensor_hand_create_state_buffers",
    "video_open",
    "video_close",
    "video_draw",
    "video_set_volume",
    "kzp_start_movie_recording",
    "kzp_stop_movie_recording",
    "kzp_pause_movie_recording",
    "kzp_resume_movie_recording",
};

// The third column is the number of arguments a call takes, with -1 for any number. The tile
// setters and winphone_tile_cycle_images also check argc themselves, so a changed count here has
// to agree with the test in the function. The index in each F_WinPhoneTileSetter<I> must be the
// position of the same name in kTileSetters. The clickable names share Builtin_Nothing and print
// none of the texts defined here.
const BuiltinTableEntry kWindowsPhoneFunctions[] = {
    {"winphone_tile_count", F_WinPhoneNotice, 1},
    {"winphone_tile_background_color", F_WinPhoneNotice, 1},
    {"winphone_tile_background_colour", F_WinPhoneNotice, 1},
    {"winphone_tile_wide_content", F_WinPhoneWideContent, 2},
    {"winphone_tile_title", F_WinPhoneTileSetter<0>, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"winphone_tile_back_title", F_WinPhoneTileSetter<1>, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"winphone_tile_back_content", F_WinPhoneTileSetter<2>, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"winphone_tile_back_content_wide", F_WinPhoneTileSetter<3>, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"winphone_tile_front_image", F_WinPhoneTileSetter<4>, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"winphone_tile_front_image_small", F_WinPhoneTileSetter<5>, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"winphone_tile_front_image_wide", F_WinPhoneTileSetter<6>, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"winphone_tile_back_image", F_WinPhoneTileSetter<7>, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"winphone_tile_back_image_wide", F_WinPhoneTileSetter<8>, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"winphone_tile_icon_image", F_WinPhoneTileSetter<9>, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"winphone_tile_small_icon_image", F_WinPhoneTileSetter<10>, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"winphone_tile_small_background_image", F_WinPhoneTileSetter<11>, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"winphone_tile_cycle_images", F_WinPhoneCycleImages, -1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"clickable_add", Builtin_Nothing, 6},
    {"clickable_add_ext", Builtin_Nothing, 8},
    {"clickable_change", Builtin_Nothing, 4},
    {"clickable_change_ext", Builtin_Nothing, 5},
    {"clickable_delete", Builtin_Nothing, 1},
    {"clickable_exists", Builtin_Nothing, 1},
    {"clickable_set_style", Builtin_Nothing, 2},
};

// Unlike the names in kSharedStubNames, these have fixed argument counts, although five of the six
// end in the same stub. That is why they stand in a table here: moved to the shared list they
// would still answer -1, but would take any number of arguments.
const BuiltinTableEntry kPushFunctions[] = {
    {"push_local_notification", F_PushLocalNotification, 4},
    {"push_get_first_local_notification", F_PlatformUnsupported, 1},
    {"push_get_next_local_notification", F_PlatformUnsupported, 1},
    {"push_cancel_local_notification", F_PlatformUnsupported, 1},
    {"push_get_application_badge_number", F_PlatformUnsupported, 0},
    {"push_set_application_badge_number", F_PlatformUnsupported, 1},
};

// The prefix decides the stub: win8_ names go to F_Windows8Unsupported and uwp_ names to
// F_UwpUnsupported, which differ only in the line they print. The two halves are not copies of
// each other: win8_appbar_add_element takes 6 arguments and uwp_appbar_add_element 7, and the
// share, settings and search names exist for win8_ only. Check the count for each prefix when
// adding a pair.
const BuiltinTableEntry kStoreFunctions[] = {
    {"win8_livetile_tile_notification", F_Windows8Unsupported, 4},
    {"win8_livetile_tile_clear", F_Windows8Unsupported, 0},
    {"win8_livetile_badge_notification", F_Windows8Unsupported, 1},
    {"win8_livetile_badge_clear", F_Windows8Unsupported, 0},
    {"win8_livetile_queue_enable", F_Windows8Unsupported, 1},
    {"win8_appbar_enable", F_Windows8Unsupported, 1},
    {"win8_appbar_add_element", F_Windows8Unsupported, 6},
    {"win8_appbar_remove_element", F_Windows8Unsupported, 1},
    {"win8_share_image", F_Windows8Unsupported, 3},
    {"win8_share_screenshot", F_Windows8Unsupported, 2},
    {"win8_share_file", F_Windows8Unsupported, 3},
    {"win8_share_url", F_Windows8Unsupported, 3},
    {"win8_share_text", F_Windows8Unsupported, 3},
    {"win8_settingscharm_add_entry", F_Windows8Unsupported, 2},
    {"win8_settingscharm_add_html_entry", F_Windows8Unsupported, 3},
    {"win8_settingscharm_add_xaml_entry", F_Windows8Unsupported, 4},
    {"win8_settingscharm_set_xaml_property", F_Windows8Unsupported, 4},
    {"win8_settingscharm_get_xaml_property", F_Windows8Unsupported, 3},
    {"win8_settingscharm_remove_entry", F_Windows8Unsupported, 1},
    {"win8_search_enable", F_Windows8Unsupported, 1},
    {"win8_search_disable", F_Windows8Unsupported, 0},
    {"win8_search_add_suggestions", F_Windows8Unsupported, 1},
    {"win8_device_touchscreen_available", F_Windows8Unsupported, 0},
    {"win8_secondarytile_pin", F_Windows8Unsupported, 8},
    {"win8_secondarytile_delete", F_Windows8Unsupported, 1},
    {"win8_secondarytile_badge_notification", F_Windows8Unsupported, 2},
    {"win8_livetile_notification_begin", F_Windows8Unsupported, 1},
    {"win8_livetile_notification_secondary_begin", F_Windows8Unsupported, 2},
    {"win8_livetile_notification_expiry", F_Windows8Unsupported, 1},
    {"win8_livetile_notification_tag", F_Windows8Unsupported, 1},
    {"win8_livetile_notification_text_add", F_Windows8Unsupported, 1},
    {"win8_livetile_notification_image_add", F_Windows8Unsupported, 1},
    {"win8_livetile_notification_end", F_Windows8Unsupported, 0},
    {"uwp_livetile_tile_clear", F_UwpUnsupported, 0},
    {"uwp_livetile_badge_notification", F_UwpUnsupported, 1},
    {"uwp_livetile_badge_clear", F_UwpUnsupported, 0},
    {"uwp_livetile_queue_enable", F_UwpUnsupported, 1},
    {"uwp_secondarytile_pin", F_UwpUnsupported, 8},
    {"uwp_secondarytile_delete", F_UwpUnsupported, 1},
    {"uwp_secondarytile_badge_notification", F_UwpUnsupported, 2},
    {"uwp_secondarytile_tile_clear", F_UwpUnsupported, 1},
    {"uwp_secondarytile_badge_clear", F_UwpUnsupported, 1},
    {"uwp_livetile_notification_begin", F_UwpUnsupported, 1},
    {"uwp_livetile_notification_secondary_begin", F_UwpUnsupported, 2},
    {"uwp_livetile_notification_expiry", F_UwpUnsupported, 1},
    {"uwp_livetile_notification_tag", F_UwpUnsupported, 1},
    {"uwp_livetile_notification_text_add", F_UwpUnsupported, 1},
    {"uwp_livetile_notification_image_add", F_UwpUnsupported, 1},
    {"uwp_livetile_notification_end", F_UwpUnsupported, 0},
    {"uwp_livetile_notification_template_add", F_UwpUnsupported, 1},
    {"uwp_appbar_enable", F_UwpUnsupported, 1},
    {"uwp_appbar_add_element", F_UwpUnsupported, 7},
    {"uwp_appbar_remove_element", F_UwpUnsupported, 1},
    {"uwp_device_touchscreen_available", F_UwpUnsupported, 0},
};

} // namespace

// Binds the whole list to one function. A name that needs a different answer, a message or a fixed
// argument count has to leave kSharedStubNames and get an entry in one of the tables, or it would
// be registered twice.
void InitSharedStubFunctions()
{
    // Goes through the array in its written order. The -1 stands for any number of arguments. The
    // names are string literals and live as long as the program, so the pointers handed over here
    // stay valid.
    for (const char* name : kSharedStubNames)
        Code_Function_Add(name, F_PlatformUnsupported, -1, 1);
}

// Registers the phone-tile names together with the clickable names, which share the table; a
// program that skips this call leaves out both.
void InitWindowsPhoneFunctions()
{
    // No length is passed and the table has no closing entry, so its size comes from the array
    // itself. A new row is picked up without any other change, but the table has to stay an array
    // here: a plain pointer to it would lose the length.
    Code_Function_AddTable(kWindowsPhoneFunctions);
}

// Registers names only. The push stubs keep no state between calls, so nothing has to be set up
// before the first of them runs.
void InitPushFunctions()
{
    Code_Function_AddTable(kPushFunctions);
}

// Covers both the win8_ and the uwp_ table rows. The uwp_ names that answer -1 come from
// InitSharedStubFunctions instead, so the full uwp_ set needs both calls.
void InitStoreFunctions()
{
    Code_Function_AddTable(kStoreFunctions);
}

// Does not undo InitPushFunctions: the registered names stay as they are, and the push stubs hold
// nothing that would need releasing.
void Push_Shutdown()
{
    // The call concerns vertex formats and not notifications, so its place in the shutdown order
    // follows from drawing: it has to come after the last use of a custom vertex format. Dropping
    // it because the push functions are stubs would leave those formats unreleased.
    VertexFormat_FreeAll();
}
