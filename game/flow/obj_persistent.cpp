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
    B(event_inherited)();
}

void qil_Object_obj_persistent_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Create_0");
    LINE(1);
    G(version) = I(os_type) == Value(24) ? Value::Int64(2) : Value::Int64(0);
    B(randomize)();
    B(draw_set_circle_precision)(8);
    B(application_surface_draw_enable)(false);
    B(surface_depth_disable)(true);
    B(draw_set_font)(G(font));

    LINE(10);
    S(input_system_init)(2);
    Value none = -4;
    Value noMouse;
    // Player 0: actions 0 to 12.
    S(input_action_add)(0, 0, 37, 32783, noMouse);   // action_left
    S(input_action_add)(0, 1, 39, 32784, noMouse);   // action_right
    S(input_action_add)(0, 2, 38, 32781, noMouse);   // action_up
    S(input_action_add)(0, 3, 40, 32782, noMouse);   // action_down
    S(input_action_add)(0, 4, none, 32779, noMouse); // action_stick_button
    S(input_action_add)(0, 5, 32, 32769, noMouse);   // action_confirm
    S(input_action_add)(0, 6, 27, 32770, noMouse);   // action_back
    S(input_action_add)(0, 7, 13, 32778, noMouse);   // action_pause
    S(input_action_add)(0, 8, 82, 32777, noMouse);   // action_retry
    S(input_action_add)(0, 9, none, 100, noMouse);   // action_previous
    S(input_action_add)(0, 10, none, 101, noMouse);  // action_next
    S(input_action_add)(0, 11, none, 102, noMouse);  // action_stick_up
    S(input_action_add)(0, 12, none, 103, noMouse);  // action_stick_down
    // Player 1: actions 0 to 7.
    S(input_action_add)(1, 0, 65, 32783, noMouse);
    S(input_action_add)(1, 1, 68, 32784, noMouse);
    S(input_action_add)(1, 2, 87, 32781, noMouse);
    S(input_action_add)(1, 3, 83, 32782, noMouse);
    S(input_action_add)(1, 4, none, 32779, noMouse);
    S(input_action_add)(1, 5, 32, 32769, noMouse);
    S(input_action_add)(1, 6, 27, 32770, noMouse);
    S(input_action_add)(1, 7, 13, 32778, noMouse);
    S(input_action_link)(11, 9);
    S(input_action_link)(12, 10);
    S(input_action_link)(0, 9);
    S(input_action_link)(1, 10);
    S(input_action_link)(2, 9);
    S(input_action_link)(3, 10);
    S(input_system_start)();

    LINE(50);
    Value save = S(load_save)();
    if (G(version) != Value(0)) {
        G(screen_size) = 0;
    } else {
        G(screen_size) = S(struct_get)(save, "screen_size", 0);
        CheckNumber(G(screen_size), 0, 4, 0);
        B(window_set_fullscreen)(G(screen_size) == Value(0));
    }
    G(play_music) = S(struct_get)(save, "music", 1);
    CheckNumber(G(play_music), 0, 1, 1);
    G(play_sounds) = S(struct_get)(save, "sounds", 1);
    CheckNumber(G(play_sounds), 0, 1, 1);
    G(difficulty) = S(struct_get)(save, "difficulty", 1);
    CheckNumber(G(difficulty), 0, 4, 1);
    G(forced_color) = S(struct_get)(save, "theme", -1);
    // Automatic (-1 or less) or a theme index from 0 on; between the two there is no theme.
    if (!IsFiniteNumber(G(forced_color).Get()) || (G(forced_color) > Value(-1) && G(forced_color) < Value(0)))
        G(forced_color) = -1;
    G(enable_shake) = S(struct_get)(save, "shake", true);
    if (!IsFiniteNumber(G(enable_shake).Get())) G(enable_shake) = true;
    G(slow_transitions) = S(struct_get)(save, "slow_transitions", false);
    if (!IsFiniteNumber(G(slow_transitions).Get())) G(slow_transitions) = false;
    G(colorblind) = S(struct_get)(save, "colorblind_mode", -1);
    // Off (-1 or less) or one of the four palettes.
    if (!IsFiniteNumber(G(colorblind).Get()) || G(colorblind) > Value(3) ||
        (G(colorblind) > Value(-1) && G(colorblind) < Value(0)))
        G(colorblind) = -1;
    G(framerate) = S(struct_get)(save, "framerate", 1);
    if (!IsFiniteNumber(G(framerate).Get())) G(framerate) = 1;
    G(max_sector) = S(struct_get)(save, "sector", 0);
    CheckNumber(G(max_sector), 0, 1e9, 0);
    G(last_name) = S(struct_get)(save, "last_name", "");
    if (!G(last_name).Get().IsString()) G(last_name) = "";
    Value text = S(struct_get)(save, "scores_1p", "");
    G(scores_1p) = S(create_high_score_table)(text.IsString() ? text : Value(""));
    text = S(struct_get)(save, "scores_2p", "");
    G(scores_2p) = S(create_high_score_table)(text.IsString() ? text : Value(""));
    text = S(struct_get)(save, "scores_endless", "");
    G(scores_endless) = S(create_high_score_table)(text.IsString() ? text : Value(""));
    G(max_score_1p) = S(struct_get)(save, "max_score_1p", 0);
    CheckNumber(G(max_score_1p), 0, 1e300, 0);
    G(max_score_2p) = S(struct_get)(save, "max_score_2p", 0);
    CheckNumber(G(max_score_2p), 0, 1e300, 0);
    G(max_score_endless) = S(struct_get)(save, "max_score_endless", 0);
    CheckNumber(G(max_score_endless), 0, 1e300, 0);
    save = Value();

    LINE(90);
    S(set_game_speed)();
    G(color_light) = S(get_light_color)();
    G(color_dark) = S(get_dark_color)();
    G(color_alt) = S(get_alt_color)();
    G(color_alt2) = S(get_alt2_color)();
    I(transition) = Value::Int64(0);
    I(position) = 0;
    I(myroom) = 0;
    I(last_width) = 0;
    I(last_height) = 0;
    I(dis_u) = B(shader_get_uniform)(0, "u_uDistortion");
    G(current_challenge) = G(version) == Value(2) ? S(kzp_get_query_param)("challenge") : Value("");
    if (I(debug_mode)) B(show_debug_overlay)(true);
}

// Begin Step: window watch, frame time, play speed, theme colours, library updates, Alt+Enter, transitions.
void qil_Object_obj_persistent_Step_1(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Step_1");
    LINE(1);
    if (G(version) == Value(0)) {
        Value window_width = B(window_get_width)();
        Value window_height = B(window_get_height)();
        if (I(last_width) != window_width || I(last_height) != window_height) {
            S(resize_game)(Value());
            I(last_width) = window_width;
            I(last_height) = window_height;
        }
    }
    G(dt) = B(min)(4, I(delta_time) / Value(1000000) * Value(60));
    G(game_speed) = G(dt) * B(min)(Value(1) + G(sector) / Value(64), 2) * (Value(1) + G(level) / Value(12)) *
                    (Value(0.6875) + G(difficulty) / Value(4)) * B(min)(Value(1) + G(endless_speed) / Value(7200), 3);
    G(color_light) = S(merge_color_safe)(G(color_light), S(get_light_color)());
    G(color_dark) = S(merge_color_safe)(G(color_dark), S(get_dark_color)());
    G(color_alt) = S(merge_color_safe)(G(color_alt), S(get_alt_color)());
    G(color_alt2) = S(merge_color_safe)(G(color_alt2), S(get_alt2_color)());
    S(timer_system_update)();
    S(input_system_update)();

    LINE(20);
    if (B(keyboard_check)(18) && G(version) == Value(0) && B(keyboard_check_pressed)(13)) {
        G(screen_size) = G(screen_size) ? Value(0) : Value(3);
        S(resize_game)(true);
        Value save = S(load_save)();
        save.Set(V(screen_size), G(screen_size));
        S(save_save)(save);
    }

    LINE(30);
    if (I(transition)) {
        I(position) -= G(slow_transitions) ? G(dt) / Value(38) : G(dt) / Value(28);
        if (I(position) < Value(0)) {
            Value transition = I(transition);
            if (transition == Value(1))
                B(room_goto_next)();
            else if (transition == Value(2))
                B(room_restart)();
            else if (transition == Value(3))
                B(game_restart)();
            else if (transition == Value(4))
                B(room_goto)(I(myroom));
            I(position) = 0;
            I(transition) = 0;
        }
    } else {
        I(position) = B(min)(1, I(position) + (G(slow_transitions) ? G(dt) / Value(32) : G(dt) / Value(24)));
    }
}

// End Step: the screen shake dies away.
void qil_Object_obj_persistent_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Step_2");
    if (G(enable_shake) && G(shake) > Value(0))
        G(shake) -= G(dt) * Value(0.75);
    else
        G(shake) = 0;
}

// Room Start: the window and the logical size for the new room.
void qil_Object_obj_persistent_Other_4(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Other_4");
    if (I(room) != Value(4)) {
        S(resize_game)(Value());
        I(last_width) = B(window_get_width)() * Value(4);
        I(last_height) = B(window_get_height)() * Value(4);
    } else {
        S(resize_game)(true);
    }
}

// Room End: the room's timers end.
void qil_Object_obj_persistent_Other_5(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Other_5");
    S(timer_system_room_end)();
}

// Game Start: the first room is left two steps later.
void qil_Object_obj_persistent_Other_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Other_2");
    S(timer)(BF(room_goto_next), 2, Value());
    G(intro_played) = false;
}

// Draw: the two bars that cover and uncover the screen around a room change.
void qil_Object_obj_persistent_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Draw_0");
    B(draw_set_colour)(G(color_dark));
    Value cover_height = S(ease_in_quad)(I(room_height) / Value(2), 0, I(position));
    Value uncover_height = S(ease_out_quad)(I(room_height) / Value(2), 0, I(position));
    if (I(transition) != Value(0)) {
        B(draw_rectangle)(0, 0, I(room_width), cover_height, false);
        B(draw_rectangle)(0, I(room_height) - cover_height, I(room_width), I(room_height), false);
    } else if (I(position) < Value(1)) {
        B(draw_rectangle)(0, 0, I(room_width), uncover_height, false);
        B(draw_rectangle)(0, I(room_height) - uncover_height, I(room_width), I(room_height), false);
    }
    B(draw_set_colour)(16777215);
}

// Draw GUI: the room's picture through the distortion shader, whose strength follows the shake.
void qil_Object_obj_persistent_Draw_64(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_persistent_Draw_64");
    B(draw_clear)(G(color_dark));
    B(shader_set)(0);
    B(shader_set_uniform_f)(I(dis_u), B(min)(G(shake), 24) / Value(8));
    B(draw_surface)(I(application_surface), 0, 0);
    B(shader_reset)();
}
