// obj_persistent: the persistent manager. Its Create event is the scripts' start-up (input bindings, settings from
// "data.json", frame rate, first theme colours); every step it computes the frame time and play speed, eases the
// theme colours, updates the timer and input libraries, toggles full screen on Alt+Enter and runs the room
// transitions; it draws the transition bars and puts the application surface on screen through the distortion
// shader.
#include <cmath>

#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

namespace {

// A setting read from the save file is used only when it has the kind and range the game can use: an edited or
// damaged file gives the default instead of failing at every step.
bool IsNumberIn(const Value& v, double lo, double hi)
{
    return v.IsNumber() && v.Real() >= lo && v.Real() <= hi;
}

// A number that is neither NaN nor infinite (the save's JSON may hold either).
bool IsFiniteNumber(const Value& v)
{
    return v.IsNumber() && std::isfinite(v.Real());
}

void CheckNumber(const game::Ref& setting, double lo, double hi, const Value& fallback)
{
    if (!IsNumberIn(setting.Get(), lo, hi)) setting = fallback;
}

} // namespace

void qil_Object_obj_persistent_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
}

namespace {

// The platform (version 2 on the browser, else 0), a new random seed and the drawing settings.
void PersistentCreate_SetUp(CInstance* self, CInstance* other)
{
    GLOBAL_VAR(version) = SELF_VAR(os_type) == Value(24) ? Value::Int64(2) : Value::Int64(0);
    CALL_BUILTIN(randomize)();
    CALL_BUILTIN(draw_set_circle_precision)(8);
    CALL_BUILTIN(application_surface_draw_enable)(false);
    CALL_BUILTIN(surface_depth_disable)(true);
    CALL_BUILTIN(draw_set_font)(GLOBAL_VAR(font));
}

// One action of a player: its key (none: -4) and gamepad input; no mouse button.
struct ControlBinding
{
    int32_t player, action, key, button;
};

const ControlBinding kControls[] = {
    // Player 0: actions 0 to 12.
    {0, 0, 37, 32783},  // action_left
    {0, 1, 39, 32784},  // action_right
    {0, 2, 38, 32781},  // action_up
    {0, 3, 40, 32782},  // action_down
    {0, 4, -4, 32779},  // action_stick_button
    {0, 5, 32, 32769},  // action_confirm
    {0, 6, 27, 32770},  // action_back
    {0, 7, 13, 32778},  // action_pause
    {0, 8, 82, 32777},  // action_retry
    {0, 9, -4, 100},    // action_previous
    {0, 10, -4, 101},   // action_next
    {0, 11, -4, 102},   // action_stick_up
    {0, 12, -4, 103},   // action_stick_down
    // Player 1: actions 0 to 7.
    {1, 0, 65, 32783},
    {1, 1, 68, 32784},
    {1, 2, 87, 32781},
    {1, 3, 83, 32782},
    {1, 4, -4, 32779},
    {1, 5, 32, 32769},
    {1, 6, 27, 32770},
    {1, 7, 13, 32778},
};

// Links (source, target): the stick's up and down and the arrows count as the previous and next actions.
const int32_t kControlLinks[][2] = {{11, 9}, {12, 10}, {0, 9}, {1, 10}, {2, 9}, {3, 10}};

// The input library for two players, their actions and links.
void PersistentCreate_BindControls(CInstance* self, CInstance* other)
{
    CALL_SCRIPT(input_system_init)(2);
    Value noMouse;
    for (const ControlBinding& b : kControls)
        CALL_SCRIPT(input_action_add)(b.player, b.action, b.key, b.button, noMouse);
    for (const auto& link : kControlLinks)
        CALL_SCRIPT(input_action_link)(link[0], link[1]);
    CALL_SCRIPT(input_system_start)();
}

// The screen size: a full screen on the desktop unless the save chose a size; elsewhere always 0.
void PersistentCreate_ScreenSize(CInstance* self, CInstance* other, const Value& save)
{
    if (GLOBAL_VAR(version) != Value(0)) {
        GLOBAL_VAR(screen_size) = 0;
        return;
    }
    GLOBAL_VAR(screen_size) = CALL_SCRIPT(struct_get)(save, "screen_size", 0);
    CheckNumber(GLOBAL_VAR(screen_size), 0, 4, 0);
    CALL_BUILTIN(window_set_fullscreen)(GLOBAL_VAR(screen_size) == Value(0));
}

// The options page's settings.
void PersistentCreate_Options(CInstance* self, CInstance* other, const Value& save)
{
    GLOBAL_VAR(play_music) = CALL_SCRIPT(struct_get)(save, "music", 1);
    CheckNumber(GLOBAL_VAR(play_music), 0, 1, 1);
    GLOBAL_VAR(play_sounds) = CALL_SCRIPT(struct_get)(save, "sounds", 1);
    CheckNumber(GLOBAL_VAR(play_sounds), 0, 1, 1);
    GLOBAL_VAR(difficulty) = CALL_SCRIPT(struct_get)(save, "difficulty", 1);
    CheckNumber(GLOBAL_VAR(difficulty), 0, 4, 1);
    GLOBAL_VAR(forced_color) = CALL_SCRIPT(struct_get)(save, "theme", -1);
    // Automatic (-1 or less) or a theme index from 0 on; between the two there is no theme.
    if (!IsFiniteNumber(GLOBAL_VAR(forced_color).Get()) ||
        (GLOBAL_VAR(forced_color) > Value(-1) && GLOBAL_VAR(forced_color) < Value(0)))
        GLOBAL_VAR(forced_color) = -1;
    GLOBAL_VAR(enable_shake) = CALL_SCRIPT(struct_get)(save, "shake", true);
    if (!IsFiniteNumber(GLOBAL_VAR(enable_shake).Get())) GLOBAL_VAR(enable_shake) = true;
    GLOBAL_VAR(slow_transitions) = CALL_SCRIPT(struct_get)(save, "slow_transitions", false);
    if (!IsFiniteNumber(GLOBAL_VAR(slow_transitions).Get())) GLOBAL_VAR(slow_transitions) = false;
    GLOBAL_VAR(colorblind) = CALL_SCRIPT(struct_get)(save, "colorblind_mode", -1);
    // Off (-1 or less) or one of the four palettes.
    if (!IsFiniteNumber(GLOBAL_VAR(colorblind).Get()) || GLOBAL_VAR(colorblind) > Value(3) ||
        (GLOBAL_VAR(colorblind) > Value(-1) && GLOBAL_VAR(colorblind) < Value(0)))
        GLOBAL_VAR(colorblind) = -1;
    GLOBAL_VAR(framerate) = CALL_SCRIPT(struct_get)(save, "framerate", 1);
    if (!IsFiniteNumber(GLOBAL_VAR(framerate).Get())) GLOBAL_VAR(framerate) = 1;
}

// A high-score table from the save's text of it (a text of another kind counts as none).
Value PersistentCreate_ScoreTable(CInstance* self, CInstance* other, const Value& save, const char* key)
{
    Value text = CALL_SCRIPT(struct_get)(save, key, "");
    return CALL_SCRIPT(create_high_score_table)(text.IsString() ? text : Value(""));
}

// What the player has reached: the furthest sector, the last name entered, the score tables and the best scores.
void PersistentCreate_Records(CInstance* self, CInstance* other, const Value& save)
{
    GLOBAL_VAR(max_sector) = CALL_SCRIPT(struct_get)(save, "sector", 0);
    CheckNumber(GLOBAL_VAR(max_sector), 0, 1e9, 0);
    GLOBAL_VAR(last_name) = CALL_SCRIPT(struct_get)(save, "last_name", "");
    if (!GLOBAL_VAR(last_name).Get().IsString()) GLOBAL_VAR(last_name) = "";
    GLOBAL_VAR(scores_1p) = PersistentCreate_ScoreTable(self, other, save, "scores_1p");
    GLOBAL_VAR(scores_2p) = PersistentCreate_ScoreTable(self, other, save, "scores_2p");
    GLOBAL_VAR(scores_endless) = PersistentCreate_ScoreTable(self, other, save, "scores_endless");
    GLOBAL_VAR(max_score_1p) = CALL_SCRIPT(struct_get)(save, "max_score_1p", 0);
    CheckNumber(GLOBAL_VAR(max_score_1p), 0, 1e300, 0);
    GLOBAL_VAR(max_score_2p) = CALL_SCRIPT(struct_get)(save, "max_score_2p", 0);
    CheckNumber(GLOBAL_VAR(max_score_2p), 0, 1e300, 0);
    GLOBAL_VAR(max_score_endless) = CALL_SCRIPT(struct_get)(save, "max_score_endless", 0);
    CheckNumber(GLOBAL_VAR(max_score_endless), 0, 1e300, 0);
}

// The settings and records from "data.json" (a missing or damaged member gives its default).
void PersistentCreate_LoadSave(CInstance* self, CInstance* other)
{
    Value save = CALL_SCRIPT(load_save)();
    PersistentCreate_ScreenSize(self, other, save);
    PersistentCreate_Options(self, other, save);
    PersistentCreate_Records(self, other, save);
}

// The play speed, the first theme colours, no transition, the distortion uniform, the web challenge, and the
// debug overlay in debug mode.
void PersistentCreate_FirstState(CInstance* self, CInstance* other)
{
    CALL_SCRIPT(set_game_speed)();
    GLOBAL_VAR(color_light) = CALL_SCRIPT(get_light_color)();
    GLOBAL_VAR(color_dark) = CALL_SCRIPT(get_dark_color)();
    GLOBAL_VAR(color_alt) = CALL_SCRIPT(get_alt_color)();
    GLOBAL_VAR(color_alt2) = CALL_SCRIPT(get_alt2_color)();
    SELF_VAR(transition) = Value::Int64(0);
    SELF_VAR(position) = 0;
    SELF_VAR(myroom) = 0;
    SELF_VAR(last_width) = 0;
    SELF_VAR(last_height) = 0;
    SELF_VAR(dis_u) = CALL_BUILTIN(shader_get_uniform)(0, "u_uDistortion");
    GLOBAL_VAR(current_challenge) =
        GLOBAL_VAR(version) == Value(2) ? CALL_SCRIPT(kzp_get_query_param)("challenge") : Value("");
    if (SELF_VAR(debug_mode)) CALL_BUILTIN(show_debug_overlay)(true);
}

} // namespace

void qil_Object_obj_persistent_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Create_0");
    LINE(1);
    PersistentCreate_SetUp(self, other);
    LINE(10);
    PersistentCreate_BindControls(self, other);
    LINE(50);
    PersistentCreate_LoadSave(self, other);
    LINE(90);
    PersistentCreate_FirstState(self, other);
}

// Begin Step: window watch, frame time, play speed, theme colours, library updates, Alt+Enter, transitions.
void qil_Object_obj_persistent_Step_1(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Step_1");
    LINE(1);
    if (GLOBAL_VAR(version) == Value(0)) {
        Value window_width = CALL_BUILTIN(window_get_width)();
        Value window_height = CALL_BUILTIN(window_get_height)();
        if (SELF_VAR(last_width) != window_width || SELF_VAR(last_height) != window_height) {
            CALL_SCRIPT(resize_game)(Value());
            SELF_VAR(last_width) = window_width;
            SELF_VAR(last_height) = window_height;
        }
    }
    GLOBAL_VAR(dt) = CALL_BUILTIN(min)(4, SELF_VAR(delta_time) / Value(1000000) * Value(60));
    GLOBAL_VAR(game_speed) = GLOBAL_VAR(dt) * CALL_BUILTIN(min)(Value(1) + GLOBAL_VAR(sector) / Value(64), 2) *
                             (Value(1) + GLOBAL_VAR(level) / Value(12)) *
                             (Value(0.6875) + GLOBAL_VAR(difficulty) / Value(4)) *
                             CALL_BUILTIN(min)(Value(1) + GLOBAL_VAR(endless_speed) / Value(7200), 3);
    GLOBAL_VAR(color_light) = CALL_SCRIPT(merge_color_safe)(GLOBAL_VAR(color_light), CALL_SCRIPT(get_light_color)());
    GLOBAL_VAR(color_dark) = CALL_SCRIPT(merge_color_safe)(GLOBAL_VAR(color_dark), CALL_SCRIPT(get_dark_color)());
    GLOBAL_VAR(color_alt) = CALL_SCRIPT(merge_color_safe)(GLOBAL_VAR(color_alt), CALL_SCRIPT(get_alt_color)());
    GLOBAL_VAR(color_alt2) = CALL_SCRIPT(merge_color_safe)(GLOBAL_VAR(color_alt2), CALL_SCRIPT(get_alt2_color)());
    CALL_SCRIPT(timer_system_update)();
    CALL_SCRIPT(input_system_update)();

    LINE(20);
    if (CALL_BUILTIN(keyboard_check)(18) && GLOBAL_VAR(version) == Value(0) &&
        CALL_BUILTIN(keyboard_check_pressed)(13)) {
        GLOBAL_VAR(screen_size) = GLOBAL_VAR(screen_size) ? Value(0) : Value(3);
        CALL_SCRIPT(resize_game)(true);
        Value save = CALL_SCRIPT(load_save)();
        save.Set(VAR_NAME(screen_size), GLOBAL_VAR(screen_size));
        CALL_SCRIPT(save_save)(save);
    }

    LINE(30);
    if (SELF_VAR(transition)) {
        SELF_VAR(position) -= GLOBAL_VAR(slow_transitions) ? GLOBAL_VAR(dt) / Value(38) : GLOBAL_VAR(dt) / Value(28);
        if (SELF_VAR(position) < Value(0)) {
            Value transition = SELF_VAR(transition);
            if (transition == Value(1))
                CALL_BUILTIN(room_goto_next)();
            else if (transition == Value(2))
                CALL_BUILTIN(room_restart)();
            else if (transition == Value(3))
                CALL_BUILTIN(game_restart)();
            else if (transition == Value(4))
                CALL_BUILTIN(room_goto)(SELF_VAR(myroom));
            SELF_VAR(position) = 0;
            SELF_VAR(transition) = 0;
        }
    } else {
        SELF_VAR(position) =
            CALL_BUILTIN(min)(1, SELF_VAR(position) + (GLOBAL_VAR(slow_transitions) ? GLOBAL_VAR(dt) / Value(32)
                                                                                    : GLOBAL_VAR(dt) / Value(24)));
    }
}

// End Step: the screen shake dies away.
void qil_Object_obj_persistent_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Step_2");
    if (GLOBAL_VAR(enable_shake) && GLOBAL_VAR(shake) > Value(0))
        GLOBAL_VAR(shake) -= GLOBAL_VAR(dt) * Value(0.75);
    else
        GLOBAL_VAR(shake) = 0;
}

// Room Start: the window and the logical size for the new room.
void qil_Object_obj_persistent_Other_4(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Other_4");
    if (SELF_VAR(room) != Value(4)) {
        CALL_SCRIPT(resize_game)(Value());
        SELF_VAR(last_width) = CALL_BUILTIN(window_get_width)() * Value(4);
        SELF_VAR(last_height) = CALL_BUILTIN(window_get_height)() * Value(4);
    } else {
        CALL_SCRIPT(resize_game)(true);
    }
}

// Room End: the room's timers end.
void qil_Object_obj_persistent_Other_5(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Other_5");
    CALL_SCRIPT(timer_system_room_end)();
}

// Game Start: the first room is left two steps later.
void qil_Object_obj_persistent_Other_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Other_2");
    CALL_SCRIPT(timer)(BUILTIN_FN(room_goto_next), 2, Value());
    GLOBAL_VAR(intro_played) = false;
}

// Draw: the two bars that cover and uncover the screen around a room change.
void qil_Object_obj_persistent_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Draw_0");
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_dark));
    Value cover_height = CALL_SCRIPT(ease_in_quad)(SELF_VAR(room_height) / Value(2), 0, SELF_VAR(position));
    Value uncover_height = CALL_SCRIPT(ease_out_quad)(SELF_VAR(room_height) / Value(2), 0, SELF_VAR(position));
    if (SELF_VAR(transition) != Value(0)) {
        CALL_BUILTIN(draw_rectangle)(0, 0, SELF_VAR(room_width), cover_height, false);
        CALL_BUILTIN(draw_rectangle)(0, SELF_VAR(room_height) - cover_height, SELF_VAR(room_width),
                                     SELF_VAR(room_height), false);
    } else if (SELF_VAR(position) < Value(1)) {
        CALL_BUILTIN(draw_rectangle)(0, 0, SELF_VAR(room_width), uncover_height, false);
        CALL_BUILTIN(draw_rectangle)(0, SELF_VAR(room_height) - uncover_height, SELF_VAR(room_width),
                                     SELF_VAR(room_height), false);
    }
    CALL_BUILTIN(draw_set_colour)(16777215);
}

// Draw GUI: the room's picture through the distortion shader, whose strength follows the shake.
void qil_Object_obj_persistent_Draw_64(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Draw_64");
    CALL_BUILTIN(draw_clear)(GLOBAL_VAR(color_dark));
    CALL_BUILTIN(shader_set)(0);
    CALL_BUILTIN(shader_set_uniform_f)(SELF_VAR(dis_u), CALL_BUILTIN(min)(GLOBAL_VAR(shake), 24) / Value(8));
    CALL_BUILTIN(draw_surface)(SELF_VAR(application_surface), 0, 0);
    CALL_BUILTIN(shader_reset)();
}
