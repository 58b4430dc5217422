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
    Value sign = CALL_BUILTIN(choose)(-1, 1);
    return CALL_BUILTIN(choose)(0, 0.125, 0.125, 0.25, 0.5, 0.75, 1, 1) * sign;
}

// A random twist of the tunnel: the sign is drawn before the magnitude.
Value RandomTwist(CInstance* self, CInstance* other)
{
    Value sign = CALL_BUILTIN(choose)(-1, 1);
    return CALL_BUILTIN(choose)(0, 0, 0.125, 0.25, 1) * sign;
}

Value RingCounterStart(CInstance* self, CInstance* other)
{
    return (GLOBAL_VAR(difficulty) < Value(3) ? Value(600) : Value(1200)) * (Value(1) + GLOBAL_VAR(sector) / Value(96));
}

// The controller's methods, and a game without score or level yet.
void ControllerCreate_Methods(CInstance* self, CInstance* other)
{
    SELF_VAR(next_wave) =
        game::Method(qil_Script_anon_qil_Object_obj_controller_Create_0_3941_qil_Object_obj_controller_Create_0, self);
    SELF_VAR(set_state) = game::Method(
        qil_Script_anon_qil_Object_obj_controller_Create_0_114042_qil_Object_obj_controller_Create_0, self);
    SELF_VAR(next_sector) = game::Method(
        qil_Script_anon_qil_Object_obj_controller_Create_0_120443_qil_Object_obj_controller_Create_0, self);
    SELF_VAR(set_multiplied_score) = game::Method(
        qil_Script_anon_qil_Object_obj_controller_Create_0_164544_qil_Object_obj_controller_Create_0, self);
    SELF_VAR(multiplier) = 1;
    SELF_VAR(multiplied_score) = 0;
    GLOBAL_VAR(level) = 0;
}

// The first sector: the endless game plays sector 0 in a tunnel of random sides and colour (up to the furthest
// sector reached); a sector game starts where the player chose, in that sector's sides and colour.
void ControllerCreate_Sector(CInstance* self, CInstance* other)
{
    if (GLOBAL_VAR(game_mode)) {
        GLOBAL_VAR(sector) = 0;
        GLOBAL_VAR(starting_sector) = 0;
        GLOBAL_VAR(tunnel_sides) = GLOBAL_VAR(sector_sides).At(CALL_BUILTIN(irandom)(13).I32());
        GLOBAL_VAR(current_color) = CALL_BUILTIN(irandom)(CALL_BUILTIN(min)(GLOBAL_VAR(max_sector), 31));
    } else {
        GLOBAL_VAR(sector) = GLOBAL_VAR(starting_sector);
        GLOBAL_VAR(tunnel_sides) = GLOBAL_VAR(sector_sides).At((GLOBAL_VAR(sector) % Value(16)).I32());
        GLOBAL_VAR(current_color) = GLOBAL_VAR(sector);
    }
    GLOBAL_VAR(endless_speed) = 0;
}

// The opening: the first sector of a sector game starts straight, other starts with random bends; the controls
// help shows in a challenge and in the first sector. A timer ends the opening (state 3): after 3000 ms in a
// challenge, 2000 ms with the help, else at once.
void ControllerCreate_Opening(CInstance* self, CInstance* other)
{
    bool firstSector = !GLOBAL_VAR(game_mode) && GLOBAL_VAR(starting_sector) <= Value(0);
    if (GLOBAL_VAR(challenge_type)) {
        SELF_VAR(controls_state) = 1;
        CALL_SCRIPT(timer_ms)(SELF_VAR(set_state), 3000, false, 3);
        if (firstSector) {
            GLOBAL_VAR(curve) = 0;
            GLOBAL_VAR(twist) = 0;
        } else {
            GLOBAL_VAR(curve) = RandomBend(self, other);
            GLOBAL_VAR(twist) = RandomTwist(self, other);
        }
    } else if (firstSector) {
        GLOBAL_VAR(curve) = 0;
        GLOBAL_VAR(twist) = 0;
        SELF_VAR(controls_state) = 1;
        CALL_SCRIPT(timer_ms)(SELF_VAR(set_state), 2000, false, 3);
    } else {
        GLOBAL_VAR(curve) = RandomBend(self, other);
        GLOBAL_VAR(twist) = RandomTwist(self, other);
        SELF_VAR(controls_state) = 0;
        SELF_VAR(controls_counter) = 0;
        CALL_SCRIPT(timer_ms)(SELF_VAR(set_state), 50, false, 3);
    }
}

// The view over the tunnel, the waves' counters, the displays, the results' name entry and the instance layer.
void ControllerCreate_GameState(CInstance* self, CInstance* other)
{
    GLOBAL_VAR(view_x) = 0;
    GLOBAL_VAR(view_y) = CALL_BUILTIN(min)(GLOBAL_VAR(tunnel_sides), 8) * Value(4);
    GLOBAL_VAR(view_rot) = 0;
    SELF_VAR(controls_counter) = 0;
    SELF_VAR(game_time) = 0;
    SELF_VAR(maintain_counter) = 0;
    SELF_VAR(pause_cooldown) = 0;
    GLOBAL_VAR(game_score) = 0;
    SELF_VAR(current_wave) = -1;
    SELF_VAR(current_wave_index) = -1;
    SELF_VAR(obstacle_counter) = 240;
    SELF_VAR(ring_counter) = RingCounterStart(self, other);
    SELF_VAR(enemy_counter) = 360;
    SELF_VAR(wait_for_next_wave) = false;
    SELF_VAR(player_x) = 0;
    SELF_VAR(state) = 0;
    SELF_VAR(curve_goal) = 0;
    SELF_VAR(twist_goal) = 0;
    SELF_VAR(level_display) = GLOBAL_VAR(level);
    SELF_VAR(boss_display) = 0;
    SELF_VAR(results_counter) = 0;
    SELF_VAR(cursor_flash) = false;
    SELF_VAR(flash_cursor) = game::Method(
        qil_Script_anon_qil_Object_obj_controller_Create_0_361845_qil_Object_obj_controller_Create_0, self);
    SELF_VAR(flash_timer) = -1;
    SELF_VAR(name) = "";
    SELF_VAR(can_reset_values) = false;
    GLOBAL_VAR(layer) = CALL_BUILTIN(layer_get_id)("Instances");
}

// The menu music stops; after a restart the play music still runs and comes back to the music volume the player
// chose, else it starts.
void ControllerCreate_Music(CInstance* self, CInstance* other)
{
    CALL_BUILTIN(audio_stop_sound)(10);
    if (CALL_BUILTIN(audio_is_playing)(15))
        CALL_BUILTIN(audio_sound_gain)(GLOBAL_VAR(music), GLOBAL_VAR(play_music), 2);
    else
        GLOBAL_VAR(music) = CALL_SCRIPT(sfx_play)(15, 1);
}

} // namespace

void qil_Object_obj_controller_Create_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_controller_Create_0");
    LINE(1);
    ControllerCreate_Methods(self, other);
    LINE(40);
    ControllerCreate_Sector(self, other);
    LINE(55);
    ControllerCreate_Opening(self, other);
    LINE(80);
    ControllerCreate_GameState(self, other);
    LINE(110);
    ControllerCreate_Music(self, other);
}

// next_wave(first): picks the next wave (the sector's opening wave when first is true, else a random other one),
// makes it current and spawns its first group.
RValue* qil_Script_anon_qil_Object_obj_controller_Create_0_3941_qil_Object_obj_controller_Create_0(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_controller_Create_0_3941_qil_Object_obj_controller_Create_0");
    Value first = ARG(0);
    SELF_VAR(player_x) = CALL_SCRIPT(get_player_x)();
    Value index = SELF_VAR(current_wave_index);
    if (GLOBAL_VAR(game_mode) == Value(3)) {
        index = first ? Value(8) : Value(9);
    } else if (GLOBAL_VAR(game_mode) == Value(2)) {
        index = 10;
    } else {
        while (index == SELF_VAR(current_wave_index)) {
            Value list;
            if (GLOBAL_VAR(game_mode))
                list = GLOBAL_VAR(endless_wave);
            else if (GLOBAL_VAR(sector) <= Value(8))
                list = GLOBAL_VAR(sector_waves).At(GLOBAL_VAR(sector).Get().I32());
            else
                list = GLOBAL_VAR(repeating_waves).At(((GLOBAL_VAR(sector) - Value(9)) % Value(6)).I32());
            if (first) {
                index = list.At(0);
                break;
            }
            index = list.At(CALL_BUILTIN(irandom)(CALL_BUILTIN(array_length)(list) - Value(1)).I32());
        }
    }
    SELF_VAR(current_wave_index) = index;
    SELF_VAR(current_wave) = GLOBAL_VAR(waves).At(index.I32());
    Value wave = SELF_VAR(current_wave);
    wave.Set(VAR_NAME(counter), CALL_SCRIPT(return_value)(wave.Get(VAR_NAME(delay))));
    wave.Set(VAR_NAME(position), CALL_SCRIPT(return_value)(wave.Get(VAR_NAME(enemies))));
    CALL_METHOD(wave.Get(VAR_NAME(spawn)))(wave, SELF_VAR(player_x));
    wave.Set(VAR_NAME(position), wave.Get(VAR_NAME(position)) - Value(1));
    return result;
}

// set_state(new_state)
RValue* qil_Script_anon_qil_Object_obj_controller_Create_0_114042_qil_Object_obj_controller_Create_0(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_controller_Create_0_114042_qil_Object_obj_controller_Create_0");
    SELF_VAR(state) = ARG(0);
    // The results open a while after the last ship's death, and shots still flying meanwhile score: the final score
    // is taken again here so the results' sum and the score saved count every point shown.
    if (SELF_VAR(state) == Value(4)) CALL_METHOD(SELF_VAR(set_multiplied_score))();
    return result;
}

// next_sector(): clears the enemies and obstacles, moves to the next sector and starts the tunnel's change.
RValue* qil_Script_anon_qil_Object_obj_controller_Create_0_120443_qil_Object_obj_controller_Create_0(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_controller_Create_0_120443_qil_Object_obj_controller_Create_0");
    WITH(obj_enemyparent)
    {
        CALL_METHOD(SELF_VAR(die))(false);
    }
    CALL_BUILTIN(instance_destroy)(obj_obstacle);
    CALL_BUILTIN(instance_destroy)(obj_enemybullet);
    GLOBAL_VAR(sector) += Value(1);
    GLOBAL_VAR(level) = 0;
    SELF_VAR(state) = 1;
    SELF_VAR(current_wave) = -1;
    SELF_VAR(current_wave_index) = -1;
    SELF_VAR(curve_goal) = RandomBend(self, other);
    SELF_VAR(twist_goal) = RandomTwist(self, other);
    CALL_SCRIPT(timer_ms)(SELF_VAR(set_state), 1000, false, 2);
    return result;
}

// set_multiplied_score(): the final score, a tenth more for every sector passed in a sector game.
RValue* qil_Script_anon_qil_Object_obj_controller_Create_0_164544_qil_Object_obj_controller_Create_0(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_controller_Create_0_164544_qil_Object_obj_controller_Create_0");
    if (GLOBAL_VAR(game_mode))
        SELF_VAR(multiplier) = 1;
    else
        SELF_VAR(multiplier) = Value(1) + (GLOBAL_VAR(sector) - GLOBAL_VAR(starting_sector)) / Value(10);
    SELF_VAR(multiplied_score) = CALL_BUILTIN(floor)(GLOBAL_VAR(game_score) * SELF_VAR(multiplier));
    return result;
}

// flash_cursor(): the name-entry cursor's blink.
RValue* qil_Script_anon_qil_Object_obj_controller_Create_0_361845_qil_Object_obj_controller_Create_0(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_anon_qil_Object_obj_controller_Create_0_361845_qil_Object_obj_controller_Create_0");
    SELF_VAR(cursor_flash) = SELF_VAR(cursor_flash) ? Value(0) : Value(1);
    return result;
}

// The members of a high-score entry, from the literal's six values in order. The Endless and the sector game
// each have a literal of their own with the same members.
static void SetHighScoreEntry(CInstance* self, CInstance* other, RValue** args, int32_t argc)
{
    SELF_VAR(name) = ARG(0);
    SELF_VAR(points) = ARG(1);
    SELF_VAR(starting_sector) = ARG(2);
    SELF_VAR(ending_sector) = ARG(3);
    SELF_VAR(time) = ARG(4);
    SELF_VAR(chains) = ARG(5);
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
    Value nameValue = GLOBAL_VAR(difficulty) ? SELF_VAR(name).Get() : SELF_VAR(name) + Value("*");
    Value entry;
    if (GLOBAL_VAR(game_mode)) {
        entry = NEW(___struct___19_qil_Object_obj_controller_Step_2, nameValue, SELF_VAR(multiplied_score), -2, -2,
                    SELF_VAR(game_time), SELF_VAR(maintain_counter));
    } else {
        entry = NEW(___struct___20_qil_Object_obj_controller_Step_2, nameValue, SELF_VAR(multiplied_score),
                    GLOBAL_VAR(starting_sector), GLOBAL_VAR(sector), SELF_VAR(game_time), -1);
        GLOBAL_VAR(max_sector) = CALL_BUILTIN(max)(GLOBAL_VAR(max_sector), GLOBAL_VAR(sector));
    }
    Value table = GLOBAL_VAR(game_mode)                 ? GLOBAL_VAR(scores_endless).Get()
                  : GLOBAL_VAR(player_count) > Value(1) ? GLOBAL_VAR(scores_2p)
                                                        : GLOBAL_VAR(scores_1p);
    CALL_BUILTIN(ds_priority_add)(table, CALL_BUILTIN(json_stringify)(entry), SELF_VAR(multiplied_score));
    entry = Value();
    GLOBAL_VAR(last_name) = SELF_VAR(name);
    Value data = CALL_SCRIPT(load_save)();
    if (GLOBAL_VAR(game_mode)) {
        data.Set(VAR_NAME(scores_endless), CALL_BUILTIN(ds_priority_write)(GLOBAL_VAR(scores_endless)));
        GLOBAL_VAR(max_score_endless) = CALL_BUILTIN(max)(SELF_VAR(multiplied_score), GLOBAL_VAR(max_score_endless));
        data.Set(VAR_NAME(max_score_endless), GLOBAL_VAR(max_score_endless));
    } else if (GLOBAL_VAR(player_count) > Value(1)) {
        data.Set(VAR_NAME(scores_2p), CALL_BUILTIN(ds_priority_write)(GLOBAL_VAR(scores_2p)));
        GLOBAL_VAR(max_score_2p) = CALL_BUILTIN(max)(SELF_VAR(multiplied_score), GLOBAL_VAR(max_score_2p));
        data.Set(VAR_NAME(max_score_2p), GLOBAL_VAR(max_score_2p));
    } else {
        data.Set(VAR_NAME(scores_1p), CALL_BUILTIN(ds_priority_write)(GLOBAL_VAR(scores_1p)));
        GLOBAL_VAR(max_score_1p) = CALL_BUILTIN(max)(SELF_VAR(multiplied_score), GLOBAL_VAR(max_score_1p));
        data.Set(VAR_NAME(max_score_1p), GLOBAL_VAR(max_score_1p));
    }
    data.Set(VAR_NAME(sector), GLOBAL_VAR(max_sector));
    data.Set(VAR_NAME(last_name), GLOBAL_VAR(last_name));
    CALL_SCRIPT(save_save)(data);
    if (SELF_VAR(os_type) == Value(24)) {
        Value type = GLOBAL_VAR(challenge_type);
        if (type == Value(1))
            CALL_SCRIPT(kzp_submit_challenge_score)(SELF_VAR(multiplied_score), Value());
        else if (type == Value(4))
            CALL_SCRIPT(kzp_submit_challenge_score)(GLOBAL_VAR(sector) - GLOBAL_VAR(starting_sector), Value());
        else if (type == Value(2))
            CALL_SCRIPT(kzp_submit_challenge_score)(SELF_VAR(game_time), Value());
        else if (type == Value(3))
            CALL_SCRIPT(kzp_submit_challenge_score)(SELF_VAR(maintain_counter), Value());
    }
}

// States 4 and 5: the results, the name entry and the final choice.
void Results(CInstance* self, CInstance* other)
{
    if (SELF_VAR(results_counter) == Value(0) && GLOBAL_VAR(game_mode) <= Value(1))
        SELF_VAR(keyboard_string) = GLOBAL_VAR(last_name);
    if (SELF_VAR(results_counter) < Value(1))
        SELF_VAR(results_counter) += Value(0.0625) * GLOBAL_VAR(dt);
    else
        SELF_VAR(results_counter) = 1;
    if (SELF_VAR(state) == Value(4) && GLOBAL_VAR(game_mode) <= Value(1)) {
        SELF_VAR(name) =
            CALL_BUILTIN(string_copy)(CALL_BUILTIN(string_replace_all)(SELF_VAR(keyboard_string), " ", ""), 0, 4);
        SELF_VAR(keyboard_string) = SELF_VAR(name);
        if (FlowActionPressed(self, other, 5) || FlowActionPressed(self, other, 7)) {
            SaveScore(self, other);
            SELF_VAR(state) += Value(1);
            CALL_SCRIPT(sfx_play)(7);
            CALL_SCRIPT(timer_destroy)(SELF_VAR(flash_timer));
            SELF_VAR(cursor_flash) = false;
        } else if (FlowActionPressed(self, other, 6)) {
            SELF_VAR(state) += Value(1);
            if (!GLOBAL_VAR(game_mode))
                GLOBAL_VAR(max_sector) = CALL_BUILTIN(max)(GLOBAL_VAR(max_sector), GLOBAL_VAR(sector));
            CALL_SCRIPT(sfx_play)(2);
            CALL_SCRIPT(timer_destroy)(SELF_VAR(flash_timer));
            SELF_VAR(cursor_flash) = false;
        }
    } else {
        if (FlowActionPressed(self, other, 5) || FlowActionPressed(self, other, 7)) {
            CALL_SCRIPT(transition_restart)();
            CALL_SCRIPT(sfx_play)(7);
        }
        if (FlowActionPressed(self, other, 6)) {
            CALL_SCRIPT(transition_goto)(2);
            CALL_SCRIPT(sfx_play)(2);
            CALL_BUILTIN(audio_stop_sound)(GLOBAL_VAR(music));
            GLOBAL_VAR(music) = CALL_SCRIPT(sfx_play)(10, true);
            SELF_VAR(can_reset_values) = true;
        }
    }
}

// The display's level and boss bars eased towards the level and the first boss's share of its 200 life points.
void ControllerEndStep_EaseDisplay(CInstance* self, CInstance* other)
{
    SELF_VAR(level_display) = CALL_BUILTIN(lerp)(SELF_VAR(level_display), GLOBAL_VAR(level),
                                                 Value(1) - CALL_BUILTIN(power)(0.875, GLOBAL_VAR(game_speed)));
    Value b = CALL_BUILTIN(instance_exists)(obj_bossparent)
                  ? TARGET_VAR(CALL_BUILTIN(instance_find)(obj_bossparent, 0), life).Get() / Value(200)
                  : Value(0);
    SELF_VAR(boss_display) = CALL_BUILTIN(lerp)(SELF_VAR(boss_display), b,
                                                Value(1) - CALL_BUILTIN(power)(0.96875, GLOBAL_VAR(game_speed)));
}

// The level runs down over time in a sector game while it is being played (slower on the hardest difficulties
// and in later sectors); each whole level lost is told over the players' ships. It never goes below 0.
void ControllerEndStep_RunLevelDown(CInstance* self, CInstance* other)
{
    if (!(GLOBAL_VAR(level) > Value(0))) {
        GLOBAL_VAR(level) = 0;
        return;
    }
    if (!(SELF_VAR(state) < Value(4) && GLOBAL_VAR(game_mode) == Value(0))) return;
    Value level_before = CALL_BUILTIN(floor)(GLOBAL_VAR(level));
    Value k = GLOBAL_VAR(difficulty) < Value(3) ? Value(1050) : Value(2100);
    GLOBAL_VAR(level) -= GLOBAL_VAR(dt) / (k * (Value(1) + GLOBAL_VAR(sector) / Value(96)));
    if (level_before == CALL_BUILTIN(ceil)(GLOBAL_VAR(level))) {
        CALL_SCRIPT(sfx_play)(3);
        WITH(obj_player)
        {
            Value inst = CALL_BUILTIN(instance_create_layer)(SELF_VAR(x), SELF_VAR(y), GLOBAL_VAR(layer), obj_score);
            TARGET_VAR(inst, z) = SELF_VAR(z);
            TARGET_VAR(inst, text) = "LV LOST";
            TARGET_VAR(inst, color) = 2;
        }
    }
}

// State 1: the tunnel fades out at the end of a sector.
void ControllerEndStep_TunnelFadeOut(CInstance* self, CInstance* other)
{
    if (TARGET_VAR(obj_tunnel, tunnel_alpha).Get() > Value(0))
        TARGET_VAR(obj_tunnel, tunnel_alpha) -= Value(0.0625) * GLOBAL_VAR(game_speed);
    else
        TARGET_VAR(obj_tunnel, tunnel_alpha) = 0;
}

// State 2: the next sector's colour, sides, twist and curve eased in; once the sides have arrived, state 3.
void ControllerEndStep_SectorChange(CInstance* self, CInstance* other)
{
    if (GLOBAL_VAR(current_color) < GLOBAL_VAR(sector))
        GLOBAL_VAR(current_color) += Value(0.015625) * GLOBAL_VAR(game_speed);
    else
        GLOBAL_VAR(current_color) = GLOBAL_VAR(sector);
    Value s = GLOBAL_VAR(sector_sides).At((GLOBAL_VAR(sector) % Value(16)).I32());
    GLOBAL_VAR(tunnel_sides) = CALL_BUILTIN(lerp)(GLOBAL_VAR(tunnel_sides), s,
                                                  Value(1) - CALL_BUILTIN(power)(0.96875, GLOBAL_VAR(game_speed)));
    GLOBAL_VAR(twist) = CALL_BUILTIN(lerp)(GLOBAL_VAR(twist), SELF_VAR(twist_goal),
                                           Value(1) - CALL_BUILTIN(power)(0.9375, GLOBAL_VAR(game_speed)));
    GLOBAL_VAR(curve) = CALL_BUILTIN(lerp)(GLOBAL_VAR(curve), SELF_VAR(curve_goal),
                                           Value(1) - CALL_BUILTIN(power)(0.9375, GLOBAL_VAR(game_speed)));
    if (CALL_BUILTIN(round)(GLOBAL_VAR(tunnel_sides) * Value(32)) == s * Value(32)) {
        SELF_VAR(state) += Value(1);
        GLOBAL_VAR(tunnel_sides) = s;
    }
}

// State 3: the tunnel fades back in; once it is whole, play resumes (state 0) with the first wave two seconds
// later and the obstacle, ring and enemy counters started again.
void ControllerEndStep_TunnelFadeIn(CInstance* self, CInstance* other)
{
    if (TARGET_VAR(obj_tunnel, tunnel_alpha).Get() < Value(1)) {
        TARGET_VAR(obj_tunnel, tunnel_alpha) += Value(0.0625) * GLOBAL_VAR(game_speed);
        return;
    }
    TARGET_VAR(obj_tunnel, tunnel_alpha) = 1;
    SELF_VAR(state) = 0;
    GLOBAL_VAR(tunnel_sides) = CALL_BUILTIN(round)(GLOBAL_VAR(tunnel_sides));
    CALL_SCRIPT(timer_ms)(SELF_VAR(next_wave), 2000, false, true);
    SELF_VAR(obstacle_counter) = 240;
    SELF_VAR(ring_counter) = RingCounterStart(self, other);
    SELF_VAR(enemy_counter) = 360;
}

// The controls help's counter while it shows, the pause's cool-down, and the pause opened by the platform or
// the pause action (not during the results).
void ControllerEndStep_ControlsAndPause(CInstance* self, CInstance* other)
{
    if (SELF_VAR(controls_state) == Value(1)) {
        if (SELF_VAR(controls_counter) < Value(32))
            SELF_VAR(controls_counter) += GLOBAL_VAR(dt) / Value(15);
        else
            SELF_VAR(controls_state) = 0;
    }
    if (SELF_VAR(pause_cooldown) > Value(0))
        SELF_VAR(pause_cooldown) -= GLOBAL_VAR(dt) / Value(30);
    else
        SELF_VAR(pause_cooldown) = 0;
    if ((CALL_BUILTIN(os_is_paused)() || (FlowActionPressed(self, other, 7) && SELF_VAR(pause_cooldown) == Value(0))) &&
        SELF_VAR(state) < Value(4)) {
        SELF_VAR(pause_cooldown) = 1;
        CALL_BUILTIN(instance_create_depth)(0, 0, SELF_VAR(depth), obj_pause);
    }
}

} // namespace

// End Step: the screen bars, the level's run-down, the sector change, the play time, the controls help, the pause
// and the results.
void qil_Object_obj_controller_Step_2(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_controller_Step_2");
    LINE(1);
    if (SELF_VAR(state) < Value(4)) ControllerEndStep_EaseDisplay(self, other);

    LINE(10);
    ControllerEndStep_RunLevelDown(self, other);

    LINE(30);
    Value state = SELF_VAR(state);
    if (state == Value(0))
        SELF_VAR(game_time) += SELF_VAR(delta_time) / Value(1000);
    else if (state == Value(1))
        ControllerEndStep_TunnelFadeOut(self, other);
    else if (state == Value(2))
        ControllerEndStep_SectorChange(self, other);
    else if (state == Value(3))
        ControllerEndStep_TunnelFadeIn(self, other);
    else if (state == Value(4) || state == Value(5))
        Results(self, other);

    LINE(70);
    ControllerEndStep_ControlsAndPause(self, other);
}
// ---- Step, Room End, PreCreate and Draw -----------------------------------------------------------------------

// PreCreate: only the parent's variable definitions.
void qil_Object_obj_controller_PreCreate_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_controller_PreCreate_0");
    CALL_BUILTIN(event_inherited)();
}

// Step: in state 0 only, the waves, the obstacle timer, the ring timer and the stray-saucer timer.
void qil_Object_obj_controller_Step_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_controller_Step_0");
    if (SELF_VAR(state)) return;
    if (GLOBAL_VAR(game_mode)) GLOBAL_VAR(endless_speed) += GLOBAL_VAR(dt);

    if (SELF_VAR(wait_for_next_wave)) {
        Value enemies = CALL_BUILTIN(instance_number)(obj_enemyparent) - CALL_BUILTIN(instance_number)(obj_ufo_random);
        Value blockers = CALL_BUILTIN(instance_number)(obj_ring) + CALL_BUILTIN(instance_number)(obj_cow) +
                         CALL_BUILTIN(instance_number)(obj_obstacle_wave);
        if (enemies < Value(1) + CALL_BUILTIN(floor)((GLOBAL_VAR(sector) + 1) / 32) && blockers <= 0) {
            SELF_VAR(wait_for_next_wave) = false;
            CALL_METHOD(SELF_VAR(next_wave))(false);
        }
    } else if (SELF_VAR(current_wave) != -1) {
        Value wave = SELF_VAR(current_wave);
        if (wave.Get(VAR_NAME(counter)) > 0)
            wave.Set(VAR_NAME(counter), wave.Get(VAR_NAME(counter)) - GLOBAL_VAR(game_speed));
        if (wave.Get(VAR_NAME(counter)) <= 0) {
            wave.Set(VAR_NAME(counter), CALL_SCRIPT(return_value)(wave.Get(VAR_NAME(delay))));
            wave.Set(VAR_NAME(position), wave.Get(VAR_NAME(position)) - 1);
            if (wave.Get(VAR_NAME(position)) <= 0 && GLOBAL_VAR(game_mode) != 2) {
                wave.Set(VAR_NAME(position), CALL_SCRIPT(return_value)(wave.Get(VAR_NAME(enemies))));
                SELF_VAR(wait_for_next_wave) = true;
            } else {
                // The spawn runs with the wave as its calling scope.
                CInstance* scope = AsInstanceArg(wave.raw().obj);
                game::MethodCall(wave.Get(VAR_NAME(spawn)), scope, self)(wave, SELF_VAR(player_x));
            }
        }
    }

    if (SELF_VAR(obstacle_counter) > 0) SELF_VAR(obstacle_counter) -= GLOBAL_VAR(game_speed);
    if (SELF_VAR(obstacle_counter) <= 0) {
        SELF_VAR(obstacle_counter) = 240;
        if (SELF_VAR(current_wave_index) < 8) {
            Value x = (CALL_BUILTIN(irandom)(GLOBAL_VAR(tunnel_sides)) + 0.5) * 256 / GLOBAL_VAR(tunnel_sides);
            CALL_BUILTIN(instance_create_layer)(x, 1024, GLOBAL_VAR(layer), obj_obstacle);
        }
    }

    if (SELF_VAR(ring_counter) > 0) SELF_VAR(ring_counter) -= GLOBAL_VAR(dt);
    if (SELF_VAR(ring_counter) <= 0) {
        Value rate = GLOBAL_VAR(difficulty) < 3 ? Value(600) : Value(1200);
        SELF_VAR(ring_counter) = (Value(1) + GLOBAL_VAR(sector) / 96) * rate;
        Value x = CALL_SCRIPT(get_player_x)() + CALL_BUILTIN(random_range)(Value(-256) / 3, Value(256) / 3);
        CALL_BUILTIN(instance_create_layer)(x, 1024, GLOBAL_VAR(layer), obj_ring);
    }

    if (SELF_VAR(enemy_counter) > 0) SELF_VAR(enemy_counter) -= GLOBAL_VAR(game_speed);
    if (SELF_VAR(enemy_counter) <= 0) {
        SELF_VAR(enemy_counter) = 360;
        Value index = SELF_VAR(current_wave_index);
        if (GLOBAL_VAR(sector) > 10 && index < 10 && index != 0 && index != 1) {
            Value saucer =
                CALL_BUILTIN(instance_create_layer)(CALL_BUILTIN(random)(256), 1024, GLOBAL_VAR(layer), obj_ufo_random);
            WITH(saucer) { SELF_VAR(dir) = CALL_BUILTIN(choose)(-1, 1); }
        }
    }
}

// Room End: leaving for the main menu from the results hands the reached sector to the menu and ends the
// challenge; a restart keeps both.
void qil_Object_obj_controller_Other_5(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_controller_Other_5");
    if (SELF_VAR(can_reset_values)) {
        GLOBAL_VAR(starting_sector) = GLOBAL_VAR(sector);
        GLOBAL_VAR(current_challenge) = "";
        GLOBAL_VAR(challenge_type) = 0;
    }
}

namespace {

// The two top corner wedges, riding on the display offset `Y`.
void ControllerDraw_CornerWedges(CInstance* self, CInstance* other, const Value& W, const Value& Y)
{
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_dark));
    CALL_BUILTIN(draw_primitive_begin)(4);
    CALL_BUILTIN(draw_vertex)(0, Y);
    CALL_BUILTIN(draw_vertex)(64, Y);
    CALL_BUILTIN(draw_vertex)(0, Y + 64);
    CALL_BUILTIN(draw_vertex)(W, Y);
    CALL_BUILTIN(draw_vertex)(W - 64, Y);
    CALL_BUILTIN(draw_vertex)(W, Y + 64);
    CALL_BUILTIN(draw_primitive_end)();
}

// The level bar: up to four trapezoid blocks, the last one filled by the fraction.
void ControllerDraw_LevelBar(CInstance* self, CInstance* other, const Value& W, const Value& Y)
{
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_alt2));
    const Value level = SELF_VAR(level_display);
    const Value A = (W - 160 + 16) / 4, Bw = (W - 160) / 4;
    if (!(level > 0.0625)) return;
    const Value limit = CALL_BUILTIN(min)(level, 4);
    for (Value i = 0; i < limit; i += 1) {
        Value w = 1;
        if (i < level && i > level - 1) w = level - CALL_BUILTIN(floor)(level);
        if (w > 0.0625) {
            CALL_BUILTIN(draw_primitive_begin)(5);
            CALL_BUILTIN(draw_vertex)(Value(72) + i * A + 2, Y + 20);
            CALL_BUILTIN(draw_vertex)(Value(72) + (i + w) * A - 2, Y + 20);
            CALL_BUILTIN(draw_vertex)(Value(80) + i * Bw + 2, Y + 12);
            CALL_BUILTIN(draw_vertex)(Value(80) + (i + w) * Bw - 2, Y + 12);
            CALL_BUILTIN(draw_primitive_end)();
        }
    }
}

// The boss bar along the bottom, growing from the left with the boss's life.
void ControllerDraw_BossBar(CInstance* self, CInstance* other, const Value& W, const Value& H, const Value& Y)
{
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_alt));
    const Value boss = SELF_VAR(boss_display);
    if (!(boss > 0.005)) return;
    CALL_BUILTIN(draw_primitive_begin)(5);
    CALL_BUILTIN(draw_vertex)(16, Y + H - 8);
    CALL_BUILTIN(draw_vertex)(Value(16) + (W - 32) * boss, Y + H - 8);
    CALL_BUILTIN(draw_vertex)(8, Y + H - 16);
    CALL_BUILTIN(draw_vertex)(Value(8) + (W - 16) * boss, Y + H - 16);
    CALL_BUILTIN(draw_primitive_end)();
}

// Time, sector or chains at the top left; the score at the top right.
void ControllerDraw_Counters(CInstance* self, CInstance* other, const Value& W, const Value& Y)
{
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_light));
    CALL_BUILTIN(draw_set_halign)(0);
    if (GLOBAL_VAR(challenge_type) == 3) {
        CALL_SCRIPT(draw_text_fix)(16, Y + 9, "CHAINS");
        CALL_SCRIPT(draw_text_transformed_fix)(
            16, Y + 18, CALL_BUILTIN(string)(CALL_BUILTIN(ceil)(SELF_VAR(maintain_counter))), 2, 2, 0);
    } else {
        const bool timed = static_cast<bool>(GLOBAL_VAR(game_mode));
        CALL_SCRIPT(draw_text_fix)(16, Y + 9, timed ? "TIME" : "SECTOR");
        Value shown = timed ? CALL_SCRIPT(format_time)(SELF_VAR(game_time))
                            : CALL_SCRIPT(number_add_zeroes)(GLOBAL_VAR(sector) + 1, 3);
        CALL_SCRIPT(draw_text_transformed_fix)(16, Y + 18, shown, 2, 2, 0);
    }
    CALL_BUILTIN(draw_set_halign)(2);
    CALL_SCRIPT(draw_text_fix)(W - 15, Y + 9, "SCORE");
    CALL_SCRIPT(draw_text_transformed_fix)(W - 14, Y + 18, CALL_SCRIPT(number_add_zeroes)(GLOBAL_VAR(game_score), 3), 2,
                                           2, 0);
}

// The controls help flying in over the first seconds of a game started at sector 0.
void ControllerDraw_ControlsHelp(CInstance* self, CInstance* other, const Value& H)
{
    const Value help = SELF_VAR(controls_counter);
    if (!(help > 0 && help < 32 && GLOBAL_VAR(sector) == 0)) return;
    const char* text;
    if (GLOBAL_VAR(challenge_type))
        text = "Challenge has been accepted!\nGood luck!";
    else if (GLOBAL_VAR(player_count) > 1)
        text = "PLAYER 1: Use the <ARROW KEYS> to move.\nPLAYER 2: Use the <WASD KEYS> to move.\nYou can also use a "
               "controller!";
    else if (CALL_SCRIPT(input_get_type)() == 1)
        text = "Use the (Analog Stick) or (D-Pad) to move.\nGood luck!";
    else
        text = "Use the <WASD> or <ARROW KEYS> to move.\nGood luck!";
    CALL_SCRIPT(draw_text_fly)(0, -H / 5, text, help);
}

// The two result lines about the centre (Cx, Cy): time and final score of a timed game, sectors passed and the
// multiplied score of a sector game.
void ControllerDraw_ResultLines(CInstance* self, CInstance* other, const Value& Cx, const Value& Cy)
{
    if (GLOBAL_VAR(game_mode)) {
        CALL_SCRIPT(draw_text_transformed_fix)(
            Cx, Cy - 40, Value("TIME: ") + CALL_SCRIPT(format_time)(SELF_VAR(game_time)), 2, 2, 0);
        CALL_SCRIPT(draw_text_transformed_fix)(
            Cx, Cy - 16, Value("FINAL SCORE: ") + CALL_BUILTIN(string)(GLOBAL_VAR(game_score)), 2, 2, 0);
    } else {
        CALL_SCRIPT(draw_text_transformed_fix)(
            Cx, Cy - 40,
            Value("SECTORS PASSED: ") + CALL_BUILTIN(string)(GLOBAL_VAR(sector) - GLOBAL_VAR(starting_sector)), 2, 2,
            0);
        Value line = Value("SCORE: ") + CALL_BUILTIN(string)(GLOBAL_VAR(game_score)) + " x " +
                     CALL_BUILTIN(string_format)(SELF_VAR(multiplier), 1, 1) + " = " +
                     CALL_BUILTIN(string)(SELF_VAR(multiplied_score));
        CALL_SCRIPT(draw_text_transformed_fix)(Cx, Cy - 16, line, 2, 2, 0);
    }
}

// Under the result lines: the consolation of a game without a table, the name entry (state 4) with its cursor, or
// the closing line of state 5 (the challenge's time or chains, else the mode's best score).
void ControllerDraw_ResultsClosing(CInstance* self, CInstance* other, const Value& Cx, const Value& Cy,
                                   const Value& wobble)
{
    if (GLOBAL_VAR(game_mode) > 1) {
        CALL_SCRIPT(draw_text_transformed_fix)(Cx, Cy + 16 + wobble, "Better luck next time!", 2, 2, 0);
    } else if (SELF_VAR(state) != 5) {
        CALL_SCRIPT(draw_text_fix)(Cx, Cy + 6, "Please enter your name:");
        CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_alt2));
        CALL_BUILTIN(draw_set_halign)(0);
        Value shown = SELF_VAR(name) + (SELF_VAR(cursor_flash) ? Value("_") : Value(""));
        CALL_SCRIPT(draw_text_transformed_fix)(Cx - CALL_BUILTIN(string_width)(SELF_VAR(name) + "_"), Cy + 24, shown, 2,
                                               2, 0);
        CALL_BUILTIN(draw_set_halign)(1);
    } else {
        Value closing;
        if (GLOBAL_VAR(challenge_type) == 2) {
            closing = Value("TIME: ") + CALL_SCRIPT(format_time)(SELF_VAR(game_time));
        } else if (GLOBAL_VAR(challenge_type) == 3) {
            closing = Value("CHAINS: ") + CALL_BUILTIN(string)(SELF_VAR(maintain_counter));
        } else {
            Value best = GLOBAL_VAR(game_mode) ? GLOBAL_VAR(max_score_endless).Get()
                                               : (GLOBAL_VAR(player_count) > 1 ? GLOBAL_VAR(max_score_2p).Get()
                                                                               : GLOBAL_VAR(max_score_1p).Get());
            closing = Value("BEST SCORE: ") + CALL_BUILTIN(string)(best);
        }
        CALL_SCRIPT(draw_text_transformed_fix)(Cx, Cy + 16 + wobble, closing, 2, 2, 0);
    }
}

// States 4 and 5, with `R` the offset the results slide in by: the darkened field, the two result lines, the
// closing under them, and the prompt naming the keys of the screen.
void ControllerDraw_Results(CInstance* self, CInstance* other, const Value& W, const Value& H, const Value& R)
{
    const Value Cx = W / 2, Cy = R + H / 2;
    const Value wobble = 2 * CALL_BUILTIN(sin)(SELF_VAR(current_time) * game::kPi / 1024);
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_dark));
    CALL_BUILTIN(draw_set_alpha)(SELF_VAR(results_counter) * 0.75);
    CALL_BUILTIN(draw_rectangle)(0, 0, W, H, false);
    CALL_BUILTIN(draw_set_alpha)(1);
    CALL_BUILTIN(draw_set_colour)(GLOBAL_VAR(color_light));
    CALL_BUILTIN(draw_set_halign)(1);
    CALL_BUILTIN(draw_set_valign)(1);
    ControllerDraw_ResultLines(self, other, Cx, Cy);
    ControllerDraw_ResultsClosing(self, other, Cx, Cy, wobble);
    CALL_BUILTIN(draw_set_colour)(CALL_BUILTIN(merge_color)(GLOBAL_VAR(color_light), GLOBAL_VAR(color_dark), 0.25));
    Value n5 = CALL_SCRIPT(input_action_get_name)(5, true), n6 = CALL_SCRIPT(input_action_get_name)(6, true);
    Value prompt = (SELF_VAR(state) == 4 && GLOBAL_VAR(game_mode) <= 1)
                       ? Value("Press ") + n5 + " to save your score.\nPress " + n6 + " to discard."
                       : Value("Press ") + n5 + " to restart.\nPress " + n6 + " to go back to the main menu.";
    CALL_SCRIPT(draw_text_fix)(Cx, R + H - 24, prompt);
}

} // namespace

// Draw: the heads-up display in every state, sliding up as the results open; the results and the name entry in
// states 4 and 5, sliding in from below.
void qil_Object_obj_controller_Draw_0(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_Object_obj_controller_Draw_0");
    const Value W = SELF_VAR(room_width), H = SELF_VAR(room_height);
    const Value Y = CALL_SCRIPT(ease_out_quad)(0, -H, SELF_VAR(results_counter));

    ControllerDraw_CornerWedges(self, other, W, Y);
    ControllerDraw_LevelBar(self, other, W, Y);
    ControllerDraw_BossBar(self, other, W, H, Y);
    ControllerDraw_Counters(self, other, W, Y);
    ControllerDraw_ControlsHelp(self, other, H);
    if (SELF_VAR(state) < 4) return;

    const Value R = CALL_SCRIPT(ease_out_quad)(H, 0, SELF_VAR(results_counter));
    ControllerDraw_Results(self, other, W, H, R);
    CALL_BUILTIN(draw_set_colour)(16777215);
    CALL_BUILTIN(draw_set_valign)(0);
}
