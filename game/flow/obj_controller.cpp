// obj_controller: runs one game in the gameplay room: its Create event sets up the sector, the tunnel and the
// music; its methods pick and start waves and move from sector to sector; its End Step eases the screen bars,
// runs the level down, drives the tunnel through sector changes, opens the pause and runs the results with the
// name entry and the score saving.
#include "GameFunctions.h"
#include "GameScript.h"
#include "flow/flow_actions.h"

using game::Value;

namespace {

// A random bend of the tunnel: the sign is drawn before the magnitude.
Value RandomBend(CInstance* self, CInstance* other)
{
    Value sign = B(choose)(-1, 1);
    return B(choose)(0, 0.125, 0.125, 0.25, 0.5, 0.75, 1, 1) * sign;
}

// A random twist of the tunnel: the sign is drawn before the magnitude.
Value RandomTwist(CInstance* self, CInstance* other)
{
    Value sign = B(choose)(-1, 1);
    return B(choose)(0, 0, 0.125, 0.25, 1) * sign;
}

Value RingCounterStart(CInstance* self, CInstance* other)
{
    return (G(difficulty) < Value(3) ? Value(600) : Value(1200)) * (Value(1) + G(sector) / Value(96));
}

} // namespace

void qil_Object_obj_controller_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_controller_Create_0");
    LINE(1);
    I(next_wave) =
        game::Method(qil_Script_anon_qil_Object_obj_controller_Create_0_3941_qil_Object_obj_controller_Create_0, self);
    I(set_state) =
        game::Method(qil_Script_anon_qil_Object_obj_controller_Create_0_114042_qil_Object_obj_controller_Create_0, self);
    I(next_sector) = game::Method(
        qil_Script_anon_qil_Object_obj_controller_Create_0_120443_qil_Object_obj_controller_Create_0, self);
    I(set_multiplied_score) = game::Method(
        qil_Script_anon_qil_Object_obj_controller_Create_0_164544_qil_Object_obj_controller_Create_0, self);
    I(multiplier) = 1;
    I(multiplied_score) = 0;
    G(level) = 0;

    LINE(40);
    if (G(game_mode)) {
        G(sector) = 0;
        G(starting_sector) = 0;
        G(tunnel_sides) = G(sector_sides).At(B(irandom)(13).I32());
        G(current_color) = B(irandom)(B(min)(G(max_sector), 31));
    } else {
        G(sector) = G(starting_sector);
        G(tunnel_sides) = G(sector_sides).At((G(sector) % Value(16)).I32());
        G(current_color) = G(sector);
    }
    G(endless_speed) = 0;

    LINE(55);
    bool firstSector = !G(game_mode) && G(starting_sector) <= Value(0);
    if (G(challenge_type)) {
        I(controls_state) = 1;
        S(timer_ms)(I(set_state), 3000, false, 3);
        if (firstSector) {
            G(curve) = 0;
            G(twist) = 0;
        } else {
            G(curve) = RandomBend(self, other);
            G(twist) = RandomTwist(self, other);
        }
    } else if (firstSector) {
        G(curve) = 0;
        G(twist) = 0;
        I(controls_state) = 1;
        S(timer_ms)(I(set_state), 2000, false, 3);
    } else {
        G(curve) = RandomBend(self, other);
        G(twist) = RandomTwist(self, other);
        I(controls_state) = 0;
        I(controls_counter) = 0;
        S(timer_ms)(I(set_state), 50, false, 3);
    }

    LINE(80);
    G(view_x) = 0;
    G(view_y) = B(min)(G(tunnel_sides), 8) * Value(4);
    G(view_rot) = 0;
    I(controls_counter) = 0;
    I(game_time) = 0;
    I(maintain_counter) = 0;
    I(pause_cooldown) = 0;
    G(game_score) = 0;
    I(current_wave) = -1;
    I(current_wave_index) = -1;
    I(obstacle_counter) = 240;
    I(ring_counter) = RingCounterStart(self, other);
    I(enemy_counter) = 360;
    I(wait_for_next_wave) = false;
    I(player_x) = 0;
    I(state) = 0;
    I(curve_goal) = 0;
    I(twist_goal) = 0;
    I(level_display) = G(level);
    I(boss_display) = 0;
    I(results_counter) = 0;
    I(cursor_flash) = false;
    I(flash_cursor) = game::Method(
        qil_Script_anon_qil_Object_obj_controller_Create_0_361845_qil_Object_obj_controller_Create_0, self);
    I(flash_timer) = -1;
    I(name) = "";
    I(can_reset_values) = false;
    G(layer) = B(layer_get_id)("Instances");

    LINE(110);
    B(audio_stop_sound)(10);
    // After a restart the play music still runs: it comes back to the music volume the player chose.
    if (B(audio_is_playing)(15))
        B(audio_sound_gain)(G(music), G(play_music), 2);
    else
        G(music) = S(sfx_play)(15, 1);
}

// next_wave(first): picks the next wave (the sector's opening wave when first is true, else a random other one),
// makes it current and spawns its first group.
RValue* qil_Script_anon_qil_Object_obj_controller_Create_0_3941_qil_Object_obj_controller_Create_0(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_controller_Create_0_3941_qil_Object_obj_controller_Create_0");
    Value first = Arg(0);
    I(player_x) = S(get_player_x)();
    Value index = I(current_wave_index);
    if (G(game_mode) == Value(3)) {
        index = first ? Value(8) : Value(9);
    } else if (G(game_mode) == Value(2)) {
        index = 10;
    } else {
        while (index == I(current_wave_index)) {
            Value list;
            if (G(game_mode))
                list = G(endless_wave);
            else if (G(sector) <= Value(8))
                list = G(sector_waves).At(G(sector).Get().I32());
            else
                list = G(repeating_waves).At(((G(sector) - Value(9)) % Value(6)).I32());
            if (first) {
                index = list.At(0);
                break;
            }
            index = list.At(B(irandom)(B(array_length)(list) - Value(1)).I32());
        }
    }
    I(current_wave_index) = index;
    I(current_wave) = G(waves).At(index.I32());
    Value wave = I(current_wave);
    wave.Set(V(counter), S(return_value)(wave.Get(V(delay))));
    wave.Set(V(position), S(return_value)(wave.Get(V(enemies))));
    M(wave.Get(V(spawn)))(wave, I(player_x));
    wave.Set(V(position), wave.Get(V(position)) - Value(1));
    return result;
}

// set_state(new_state)
RValue* qil_Script_anon_qil_Object_obj_controller_Create_0_114042_qil_Object_obj_controller_Create_0(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_controller_Create_0_114042_qil_Object_obj_controller_Create_0");
    I(state) = Arg(0);
    // The results open a while after the last ship's death, and shots still flying meanwhile score: the final score
    // is taken again here so the results' sum and the score saved count every point shown.
    if (I(state) == Value(4)) M(I(set_multiplied_score))();
    return result;
}

// next_sector(): clears the enemies and obstacles, moves to the next sector and starts the tunnel's change.
RValue* qil_Script_anon_qil_Object_obj_controller_Create_0_120443_qil_Object_obj_controller_Create_0(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_controller_Create_0_120443_qil_Object_obj_controller_Create_0");
    WITH(obj_enemyparent)
    {
        M(I(die))(false);
    }
    B(instance_destroy)(obj_obstacle);
    B(instance_destroy)(obj_enemybullet);
    G(sector) += Value(1);
    G(level) = 0;
    I(state) = 1;
    I(current_wave) = -1;
    I(current_wave_index) = -1;
    I(curve_goal) = RandomBend(self, other);
    I(twist_goal) = RandomTwist(self, other);
    S(timer_ms)(I(set_state), 1000, false, 2);
    return result;
}

// set_multiplied_score(): the final score, a tenth more for every sector passed in a sector game.
RValue* qil_Script_anon_qil_Object_obj_controller_Create_0_164544_qil_Object_obj_controller_Create_0(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_controller_Create_0_164544_qil_Object_obj_controller_Create_0");
    if (G(game_mode))
        I(multiplier) = 1;
    else
        I(multiplier) = Value(1) + (G(sector) - G(starting_sector)) / Value(10);
    I(multiplied_score) = B(floor)(G(game_score) * I(multiplier));
    return result;
}

// flash_cursor(): the name-entry cursor's blink.
RValue* qil_Script_anon_qil_Object_obj_controller_Create_0_361845_qil_Object_obj_controller_Create_0(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_controller_Create_0_361845_qil_Object_obj_controller_Create_0");
    I(cursor_flash) = I(cursor_flash) ? Value(0) : Value(1);
    return result;
}

// The members of a high-score entry, from the literal's six values in order. The Endless and the sector game
// each have a literal of their own with the same members.
static void SetHighScoreEntry(CInstance* self, CInstance* other, RValue** args, int32_t argc)
{
    I(name) = Arg(0);
    I(points) = Arg(1);
    I(starting_sector) = Arg(2);
    I(ending_sector) = Arg(3);
    I(time) = Arg(4);
    I(chains) = Arg(5);
}

// The high-score entry of an Endless game.
RValue* qil_Script____struct___19_qil_Object_obj_controller_Step_2(CInstance* self, CInstance* other, RValue* result,
                                                                    int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script____struct___19_qil_Object_obj_controller_Step_2");
    game::ConstructorPrologue(self, "qil_Script____struct___19_qil_Object_obj_controller_Step_2",
                              qil_Script____struct___19_qil_Object_obj_controller_Step_2);
    SetHighScoreEntry(self, other, args, argc);
    return result;
}

// The high-score entry of a sector game.
RValue* qil_Script____struct___20_qil_Object_obj_controller_Step_2(CInstance* self, CInstance* other, RValue* result,
                                                                    int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script____struct___20_qil_Object_obj_controller_Step_2");
    game::ConstructorPrologue(self, "qil_Script____struct___20_qil_Object_obj_controller_Step_2",
                              qil_Script____struct___20_qil_Object_obj_controller_Step_2);
    SetHighScoreEntry(self, other, args, argc);
    return result;
}

namespace {

// The score of the game goes into its table and, with the best score, the highest sector and the name, into the
// save file.
void SaveScore(CInstance* self, CInstance* other)
{
    Value nameValue = G(difficulty) ? I(name).Get() : I(name) + Value("*");
    Value entry;
    if (G(game_mode)) {
        entry = NEW(___struct___19_qil_Object_obj_controller_Step_2, nameValue, I(multiplied_score), -2, -2,
                    I(game_time), I(maintain_counter));
    } else {
        entry = NEW(___struct___20_qil_Object_obj_controller_Step_2, nameValue, I(multiplied_score),
                    G(starting_sector), G(sector), I(game_time), -1);
        G(max_sector) = B(max)(G(max_sector), G(sector));
    }
    Value table = G(game_mode) ? G(scores_endless).Get() : G(player_count) > Value(1) ? G(scores_2p) : G(scores_1p);
    B(ds_priority_add)(table, B(json_stringify)(entry), I(multiplied_score));
    entry = Value();
    G(last_name) = I(name);
    Value data = S(load_save)();
    if (G(game_mode)) {
        data.Set(V(scores_endless), B(ds_priority_write)(G(scores_endless)));
        G(max_score_endless) = B(max)(I(multiplied_score), G(max_score_endless));
        data.Set(V(max_score_endless), G(max_score_endless));
    } else if (G(player_count) > Value(1)) {
        data.Set(V(scores_2p), B(ds_priority_write)(G(scores_2p)));
        G(max_score_2p) = B(max)(I(multiplied_score), G(max_score_2p));
        data.Set(V(max_score_2p), G(max_score_2p));
    } else {
        data.Set(V(scores_1p), B(ds_priority_write)(G(scores_1p)));
        G(max_score_1p) = B(max)(I(multiplied_score), G(max_score_1p));
        data.Set(V(max_score_1p), G(max_score_1p));
    }
    data.Set(V(sector), G(max_sector));
    data.Set(V(last_name), G(last_name));
    S(save_save)(data);
    if (I(os_type) == Value(24)) {
        Value type = G(challenge_type);
        if (type == Value(1))
            S(kzp_submit_challenge_score)(I(multiplied_score), Value());
        else if (type == Value(4))
            S(kzp_submit_challenge_score)(G(sector) - G(starting_sector), Value());
        else if (type == Value(2))
            S(kzp_submit_challenge_score)(I(game_time), Value());
        else if (type == Value(3))
            S(kzp_submit_challenge_score)(I(maintain_counter), Value());
    }
}

// States 4 and 5: the results, the name entry and the final choice.
void Results(CInstance* self, CInstance* other)
{
    if (I(results_counter) == Value(0) && G(game_mode) <= Value(1)) I(keyboard_string) = G(last_name);
    if (I(results_counter) < Value(1))
        I(results_counter) += Value(0.0625) * G(dt);
    else
        I(results_counter) = 1;
    if (I(state) == Value(4) && G(game_mode) <= Value(1)) {
        I(name) = B(string_copy)(B(string_replace_all)(I(keyboard_string), " ", ""), 0, 4);
        I(keyboard_string) = I(name);
        if (FlowActionPressed(self, other, 5) || FlowActionPressed(self, other, 7)) {
            SaveScore(self, other);
            I(state) += Value(1);
            S(sfx_play)(7);
            S(timer_destroy)(I(flash_timer));
            I(cursor_flash) = false;
        } else if (FlowActionPressed(self, other, 6)) {
            I(state) += Value(1);
            if (!G(game_mode)) G(max_sector) = B(max)(G(max_sector), G(sector));
            S(sfx_play)(2);
            S(timer_destroy)(I(flash_timer));
            I(cursor_flash) = false;
        }
    } else {
        if (FlowActionPressed(self, other, 5) || FlowActionPressed(self, other, 7)) {
            S(transition_restart)();
            S(sfx_play)(7);
        }
        if (FlowActionPressed(self, other, 6)) {
            S(transition_goto)(2);
            S(sfx_play)(2);
            B(audio_stop_sound)(G(music));
            G(music) = S(sfx_play)(10, true);
            I(can_reset_values) = true;
        }
    }
}

} // namespace

// End Step: the screen bars, the level's run-down, the sector change, the play time, the controls help, the pause
// and the results.
void qil_Object_obj_controller_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_controller_Step_2");
    LINE(1);
    if (I(state) < Value(4)) {
        I(level_display) = B(lerp)(I(level_display), G(level), Value(1) - B(power)(0.875, G(game_speed)));
        Value b = B(instance_exists)(obj_bossparent)
                      ? Of(B(instance_find)(obj_bossparent, 0), V(life)).Get() / Value(200)
                      : Value(0);
        I(boss_display) = B(lerp)(I(boss_display), b, Value(1) - B(power)(0.96875, G(game_speed)));
    }

    LINE(10);
    if (G(level) > Value(0)) {
        if (I(state) < Value(4) && G(game_mode) == Value(0)) {
            Value level_before = B(floor)(G(level));
            Value k = G(difficulty) < Value(3) ? Value(1050) : Value(2100);
            G(level) -= G(dt) / (k * (Value(1) + G(sector) / Value(96)));
            if (level_before == B(ceil)(G(level))) {
                S(sfx_play)(3);
                WITH(obj_player)
                {
                    Value inst = B(instance_create_layer)(I(x), I(y), G(layer), obj_score);
                    Of(inst, V(z)) = I(z);
                    Of(inst, V(text)) = "LV LOST";
                    Of(inst, V(color)) = 2;
                }
            }
        }
    } else {
        G(level) = 0;
    }

    LINE(30);
    Value state = I(state);
    if (state == Value(0)) {
        I(game_time) += I(delta_time) / Value(1000);
    } else if (state == Value(1)) {
        if (Of(obj_tunnel, V(tunnel_alpha)).Get() > Value(0))
            Of(obj_tunnel, V(tunnel_alpha)) -= Value(0.0625) * G(game_speed);
        else
            Of(obj_tunnel, V(tunnel_alpha)) = 0;
    } else if (state == Value(2)) {
        if (G(current_color) < G(sector))
            G(current_color) += Value(0.015625) * G(game_speed);
        else
            G(current_color) = G(sector);
        Value s = G(sector_sides).At((G(sector) % Value(16)).I32());
        G(tunnel_sides) = B(lerp)(G(tunnel_sides), s, Value(1) - B(power)(0.96875, G(game_speed)));
        G(twist) = B(lerp)(G(twist), I(twist_goal), Value(1) - B(power)(0.9375, G(game_speed)));
        G(curve) = B(lerp)(G(curve), I(curve_goal), Value(1) - B(power)(0.9375, G(game_speed)));
        if (B(round)(G(tunnel_sides) * Value(32)) == s * Value(32)) {
            I(state) += Value(1);
            G(tunnel_sides) = s;
        }
    } else if (state == Value(3)) {
        if (Of(obj_tunnel, V(tunnel_alpha)).Get() < Value(1)) {
            Of(obj_tunnel, V(tunnel_alpha)) += Value(0.0625) * G(game_speed);
        } else {
            Of(obj_tunnel, V(tunnel_alpha)) = 1;
            I(state) = 0;
            G(tunnel_sides) = B(round)(G(tunnel_sides));
            S(timer_ms)(I(next_wave), 2000, false, true);
            I(obstacle_counter) = 240;
            I(ring_counter) = RingCounterStart(self, other);
            I(enemy_counter) = 360;
        }
    } else if (state == Value(4) || state == Value(5)) {
        Results(self, other);
    }

    LINE(70);
    if (I(controls_state) == Value(1)) {
        if (I(controls_counter) < Value(32))
            I(controls_counter) += G(dt) / Value(15);
        else
            I(controls_state) = 0;
    }
    if (I(pause_cooldown) > Value(0))
        I(pause_cooldown) -= G(dt) / Value(30);
    else
        I(pause_cooldown) = 0;
    if ((B(os_is_paused)() || (FlowActionPressed(self, other, 7) && I(pause_cooldown) == Value(0))) &&
        I(state) < Value(4)) {
        I(pause_cooldown) = 1;
        B(instance_create_depth)(0, 0, I(depth), obj_pause);
    }
}
// ---- Step, Room End, PreCreate and Draw -----------------------------------------------------------------------

// PreCreate: only the parent's variable definitions.
void qil_Object_obj_controller_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_controller_PreCreate_0");
    B(event_inherited)();
}

// Step: in state 0 only, the waves, the obstacle timer, the ring timer and the stray-saucer timer.
void qil_Object_obj_controller_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_controller_Step_0");
    if (I(state)) return;
    if (G(game_mode)) G(endless_speed) += G(dt);

    if (I(wait_for_next_wave)) {
        Value enemies = B(instance_number)(obj_enemyparent) - B(instance_number)(obj_ufo_random);
        Value blockers =
            B(instance_number)(obj_ring) + B(instance_number)(obj_cow) + B(instance_number)(obj_obstacle_wave);
        if (enemies < Value(1) + B(floor)((G(sector) + 1) / 32) && blockers <= 0) {
            I(wait_for_next_wave) = false;
            M(I(next_wave))(false);
        }
    } else if (I(current_wave) != -1) {
        Value wave = I(current_wave);
        if (wave.Get(V(counter)) > 0) wave.Set(V(counter), wave.Get(V(counter)) - G(game_speed));
        if (wave.Get(V(counter)) <= 0) {
            wave.Set(V(counter), S(return_value)(wave.Get(V(delay))));
            wave.Set(V(position), wave.Get(V(position)) - 1);
            if (wave.Get(V(position)) <= 0 && G(game_mode) != 2) {
                wave.Set(V(position), S(return_value)(wave.Get(V(enemies))));
                I(wait_for_next_wave) = true;
            } else {
                // The spawn runs with the wave as its calling scope.
                CInstance* scope = AsInstanceArg(wave.raw().obj);
                game::MethodCall(wave.Get(V(spawn)), scope, self)(wave, I(player_x));
            }
        }
    }

    if (I(obstacle_counter) > 0) I(obstacle_counter) -= G(game_speed);
    if (I(obstacle_counter) <= 0) {
        I(obstacle_counter) = 240;
        if (I(current_wave_index) < 8) {
            Value x = (B(irandom)(G(tunnel_sides)) + 0.5) * 256 / G(tunnel_sides);
            B(instance_create_layer)(x, 1024, G(layer), obj_obstacle);
        }
    }

    if (I(ring_counter) > 0) I(ring_counter) -= G(dt);
    if (I(ring_counter) <= 0) {
        Value rate = G(difficulty) < 3 ? Value(600) : Value(1200);
        I(ring_counter) = (Value(1) + G(sector) / 96) * rate;
        Value x = S(get_player_x)() + B(random_range)(Value(-256) / 3, Value(256) / 3);
        B(instance_create_layer)(x, 1024, G(layer), obj_ring);
    }

    if (I(enemy_counter) > 0) I(enemy_counter) -= G(game_speed);
    if (I(enemy_counter) <= 0) {
        I(enemy_counter) = 360;
        Value index = I(current_wave_index);
        if (G(sector) > 10 && index < 10 && index != 0 && index != 1) {
            Value saucer = B(instance_create_layer)(B(random)(256), 1024, G(layer), obj_ufo_random);
            WITH(saucer) { I(dir) = B(choose)(-1, 1); }
        }
    }
}

// Room End: leaving for the main menu from the results hands the reached sector to the menu and ends the
// challenge; a restart keeps both.
void qil_Object_obj_controller_Other_5(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_controller_Other_5");
    if (I(can_reset_values)) {
        G(starting_sector) = G(sector);
        G(current_challenge) = "";
        G(challenge_type) = 0;
    }
}

// Draw: the heads-up display in every state, sliding up as the results open; the results and the name entry in
// states 4 and 5, sliding in from below.
void qil_Object_obj_controller_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_controller_Draw_0");
    const Value W = I(room_width), H = I(room_height);
    const Value Y = S(ease_out_quad)(0, -H, I(results_counter));
    const Value R = S(ease_out_quad)(H, 0, I(results_counter));

    // Corner wedges.
    B(draw_set_colour)(G(color_dark));
    B(draw_primitive_begin)(4);
    B(draw_vertex)(0, Y);
    B(draw_vertex)(64, Y);
    B(draw_vertex)(0, Y + 64);
    B(draw_vertex)(W, Y);
    B(draw_vertex)(W - 64, Y);
    B(draw_vertex)(W, Y + 64);
    B(draw_primitive_end)();

    // Level bar: up to four trapezoid blocks, the last one filled by the fraction.
    B(draw_set_colour)(G(color_alt2));
    const Value level = I(level_display);
    const Value A = (W - 160 + 16) / 4, Bw = (W - 160) / 4;
    if (level > 0.0625) {
        const Value limit = B(min)(level, 4);
        for (Value i = 0; i < limit; i += 1) {
            Value w = 1;
            if (i < level && i > level - 1) w = level - B(floor)(level);
            if (w > 0.0625) {
                B(draw_primitive_begin)(5);
                B(draw_vertex)(Value(72) + i * A + 2, Y + 20);
                B(draw_vertex)(Value(72) + (i + w) * A - 2, Y + 20);
                B(draw_vertex)(Value(80) + i * Bw + 2, Y + 12);
                B(draw_vertex)(Value(80) + (i + w) * Bw - 2, Y + 12);
                B(draw_primitive_end)();
            }
        }
    }

    // Boss bar along the bottom.
    B(draw_set_colour)(G(color_alt));
    const Value boss = I(boss_display);
    if (boss > 0.005) {
        B(draw_primitive_begin)(5);
        B(draw_vertex)(16, Y + H - 8);
        B(draw_vertex)(Value(16) + (W - 32) * boss, Y + H - 8);
        B(draw_vertex)(8, Y + H - 16);
        B(draw_vertex)(Value(8) + (W - 16) * boss, Y + H - 16);
        B(draw_primitive_end)();
    }

    // Time, sector or chains at the top left; the score at the top right.
    B(draw_set_colour)(G(color_light));
    B(draw_set_halign)(0);
    if (G(challenge_type) == 3) {
        S(draw_text_fix)(16, Y + 9, "CHAINS");
        S(draw_text_transformed_fix)(16, Y + 18, B(string)(B(ceil)(I(maintain_counter))), 2, 2, 0);
    } else {
        const bool timed = static_cast<bool>(G(game_mode));
        S(draw_text_fix)(16, Y + 9, timed ? "TIME" : "SECTOR");
        Value shown = timed ? S(format_time)(I(game_time)) : S(number_add_zeroes)(G(sector) + 1, 3);
        S(draw_text_transformed_fix)(16, Y + 18, shown, 2, 2, 0);
    }
    B(draw_set_halign)(2);
    S(draw_text_fix)(W - 15, Y + 9, "SCORE");
    S(draw_text_transformed_fix)(W - 14, Y + 18, S(number_add_zeroes)(G(game_score), 3), 2, 2, 0);

    // The controls help of the first seconds of a game started at sector 0.
    const Value help = I(controls_counter);
    if (help > 0 && help < 32 && G(sector) == 0) {
        const char* text;
        if (G(challenge_type))
            text = "Challenge has been accepted!\nGood luck!";
        else if (G(player_count) > 1)
            text = "PLAYER 1: Use the <ARROW KEYS> to move.\nPLAYER 2: Use the <WASD KEYS> to move.\nYou can also use a "
                   "controller!";
        else if (S(input_get_type)() == 1)
            text = "Use the (Analog Stick) or (D-Pad) to move.\nGood luck!";
        else
            text = "Use the <WASD> or <ARROW KEYS> to move.\nGood luck!";
        S(draw_text_fly)(0, -H / 5, text, help);
    }

    if (I(state) < 4) return;

    // Results: the darkened field, the two result lines, then the name entry, the closing line or the
    // consolation, and the prompt naming the keys of the screen.
    const Value Cx = W / 2, Cy = R + H / 2;
    const Value wobble = 2 * B(sin)(I(current_time) * 3.141592653589793 / 1024);
    B(draw_set_colour)(G(color_dark));
    B(draw_set_alpha)(I(results_counter) * 0.75);
    B(draw_rectangle)(0, 0, W, H, false);
    B(draw_set_alpha)(1);
    B(draw_set_colour)(G(color_light));
    B(draw_set_halign)(1);
    B(draw_set_valign)(1);
    if (G(game_mode)) {
        S(draw_text_transformed_fix)(Cx, Cy - 40, Value("TIME: ") + S(format_time)(I(game_time)), 2, 2, 0);
        S(draw_text_transformed_fix)(Cx, Cy - 16, Value("FINAL SCORE: ") + B(string)(G(game_score)), 2, 2, 0);
    } else {
        S(draw_text_transformed_fix)(Cx, Cy - 40,
                                     Value("SECTORS PASSED: ") + B(string)(G(sector) - G(starting_sector)), 2, 2, 0);
        Value line = Value("SCORE: ") + B(string)(G(game_score)) + " x " + B(string_format)(I(multiplier), 1, 1) +
                     " = " + B(string)(I(multiplied_score));
        S(draw_text_transformed_fix)(Cx, Cy - 16, line, 2, 2, 0);
    }
    if (G(game_mode) > 1) {
        S(draw_text_transformed_fix)(Cx, Cy + 16 + wobble, "Better luck next time!", 2, 2, 0);
    } else if (I(state) != 5) {
        S(draw_text_fix)(Cx, Cy + 6, "Please enter your name:");
        B(draw_set_colour)(G(color_alt2));
        B(draw_set_halign)(0);
        Value shown = I(name) + (I(cursor_flash) ? Value("_") : Value(""));
        S(draw_text_transformed_fix)(Cx - B(string_width)(I(name) + "_"), Cy + 24, shown, 2, 2, 0);
        B(draw_set_halign)(1);
    } else {
        Value closing;
        if (G(challenge_type) == 2) {
            closing = Value("TIME: ") + S(format_time)(I(game_time));
        } else if (G(challenge_type) == 3) {
            closing = Value("CHAINS: ") + B(string)(I(maintain_counter));
        } else {
            Value best = G(game_mode) ? G(max_score_endless).Get()
                                      : (G(player_count) > 1 ? G(max_score_2p).Get() : G(max_score_1p).Get());
            closing = Value("BEST SCORE: ") + B(string)(best);
        }
        S(draw_text_transformed_fix)(Cx, Cy + 16 + wobble, closing, 2, 2, 0);
    }
    B(draw_set_colour)(B(merge_color)(G(color_light), G(color_dark), 0.25));
    Value n5 = S(input_action_get_name)(5, true), n6 = S(input_action_get_name)(6, true);
    Value prompt = (I(state) == 4 && G(game_mode) <= 1)
                       ? Value("Press ") + n5 + " to save your score.\nPress " + n6 + " to discard."
                       : Value("Press ") + n5 + " to restart.\nPress " + n6 + " to go back to the main menu.";
    S(draw_text_fix)(Cx, R + H - 24, prompt);
    B(draw_set_colour)(16777215);
    B(draw_set_valign)(0);
}
